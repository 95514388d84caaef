// The text document writer: running text with a current font, paragraphs,
// tables, pictures, PDF export, printing and the template operations. Here
// the work is done by the private LibreOffice Writer of the office bridge;
// Microsoft Word is not available and choosing it fails with the "not
// installed" text.
//
// Writes go to the end of the document, or inside a table (WriteTable ..
// ExitTable) to the end of the active cell's text. The document is made
// hidden; freeing the writer shows it (ShowAtFinish) or closes it unsaved.
//
// A table is written as the spreadsheet writer writes a sheet: writes and
// alignments of its cells are kept by the writer and reach the document in
// blocks (the texts as arrays over cell ranges, fonts and alignments per
// run of equal cells of a column), with the view locked, when the table is
// written out: at TableSetFontSize, TableAutoFit, ExitTable, any write or
// read outside the table and at freeing. A cell written with more than one
// font or with paragraph ends is written out alone, step by step. The
// table is made with its head and first row; its other rows are added at
// the first write-out, a block at a time, each filled before the next. The
// document keeps no undo steps from WriteTable to ExitTable.
//
// Ownership: the writer owns its Writer document, the cell cursor, the
// table's pending cells and the placeholder buffer.
// Thread-safety: the user interface thread only.
#pragma once

#include "common/cuFontStyles.h"
#include "office/unOfficeWriter.h"

#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TOOWriter;
class TOOTable;
class TOOTextCursor;
class TOOWriterPageStyle;
class TOOWriterCellRange;
class TOOBaseTextCursor;
class TGeneralValuesTable;
class TGenTable;

enum TWordWriterMode { wwmMSWord, wwmLibreOpenOfficeWriter };
enum TWordAlignment { waLeft, waCenter, waRight, waJustify };
enum TWordVerticalAlignment { wvaTop, wvaCenter, wvaBottom };

// A colour as Word takes it: $00BBGGRR, or the automatic colour.
using TOleEnum = uint32_t;
// The automatic colour ($FF000000): the text keeps the document's colour.
// TColor's clDefault and clNone mean the same to this writer.
constexpr TOleEnum wdColorAutomatic = 0xFF000000u;

// By the setting PrintEngine: 1 Word, 2 Writer, otherwise Word when it is
// installed, else Writer when the office is, else Word.
TWordWriterMode DefaultWordWriterMode();
// The text of the Word back end, which cannot be used here.
QString MSWordNotInstalledText();

class TWordWriter : public TOfficeWriter
{
public:
    // Opens ALoadFromFileName when given, else a new document from
    // ATemplateFileName when given, else a new empty document; hidden. The
    // two tables are accepted and not used. Word raises its "not installed"
    // text (LibreOffice's when the automatic choice fell to Word for want of
    // the office), an office that cannot be reached
    // LibreOfficeNotConnectedText. A cancellation of the progress window stops early: the writer then does
    // nothing, reads empty or False, and frees safely.
    TWordWriter(TWordWriterMode AMode, const QString& ATemplateFileName = QString(),
        const QString& ALoadFromFileName = QString(), TGeneralValuesTable* AGeneralValues = nullptr,
        TGenTable* AGen = nullptr);
    // Shows the document (ShowAtFinish) or closes it without saving.
    ~TWordWriter() override;

    // One-based active cell of the current table; 0 outside a table.
    int ActiveCol() const { return FActiveCol; }
    int ActiveRow() const { return FActiveRow; }
    // True (the default): writes go to the end of the document or of the
    // active cell; False: outside a table to the model cursor.
    bool AutoMoveCursor() const { return FAutoMoveCursor; }
    void SetAutoMoveCursor(bool AValue) { FAutoMoveCursor = AValue; }
    TOOWriter* OpenOffice() const { return FOpenOffice.get(); }
    // The current table; what was written to it since the last write-out
    // may not be in it yet.
    TOOTable* OpenOfficeTable() const { return FOpenOfficeTable; }

    // Writes the text in the current font.
    void Write(const QString& S);
    // The same with this style and colour for S only.
    void Write(const QString& S, const TFontStyles& AFontStyle, TOleEnum AColor);
    // A paragraph end.
    void Writeln();
    void Writeln(const QString& S);

    // The font of following writes (an empty name keeps the document's).
    void SetFontName(const QString& AFontName) { FFontName = AFontName; }
    void SetFontStyle(const TFontStyles& AFontStyle) { FFontStyle = AFontStyle; }
    void SetSize(float ASize) { FSize = ASize; }
    void SetColor(TOleEnum AColor) { FColor = AColor; }
    QString FontName() const { return FFontName; }
    TFontStyles FontStyle() const { return FFontStyle; }
    float Size() const { return FSize; }
    TOleEnum Color() const { return FColor; }

    // Paragraph alignment at the write position.
    void SetAlignment(TWordAlignment AAlignment);
    // Landscape pages: the page style in use at the write position turns.
    void SetLandscapeOrientation();

    // A table of ACols x ARows at the write position (the first row plain
    // weight and left-aligned); its first cell becomes active.
    void WriteTable(int ACols, int ARows, bool AWidthToPage, bool ABorders);
    void EnterCell(int ACol, int ARow);
    void NextCol() { ++FActiveCol; }
    void NextRow(bool AResetCol);
    // Leaves the table: writes go to the end of the document again, and
    // the document keeps undo steps again.
    void ExitTable();
    // The whole current table's font size.
    void TableSetFontSize(float ASize);
    // Fits the current table's columns to their content; a table not
    // spanning the page that comes out wider than its page's text area is
    // then made as wide as that area, its wide columns narrowed (their
    // texts wrap) and its narrow ones kept.
    void TableAutoFit();

    // Inserts a picture file at the write position; a failure is logged
    // and passes unnoticed.
    void WriteBitmap(const QString& AFileName);
    // ".pdf" is appended unless the name has it.
    void SaveToPDF(const QString& AFileName);
    // Prints one copy of the whole document; a job the office does not
    // report done raises.
    void SendToPrinter() override;

    bool ContainsText(const QString& AText) override;
    TMacrosTarget GetMacrosTarget() override { return mtWord; }
    // Condition blocks are not resolved in Writer documents.
    void ProcessConditions() override { }
    void ReplaceMacroByPicture(const QString& AMacro, const QString& AFileName) override;
    void ReplaceRowsMacro(TMacro* AMacro, TMacroRows* ARows, const QStringList& AFieldNames) override;
    void ReplaceMacroText(const QString& AFind, const QString& AReplace) override;
    bool GoToMacro(const QString& AMacro, POfficeWriterTextFormatting ATextFormatting) override;

    // Writes the current table's pending cells into the document.
    void FlushTable();
    // True: tables are written cell by cell, each write and alignment
    // crossing to the office at once (the way before the block writes,
    // kept for the test that compares the two).
    static void SetTablesCellByCell(bool AValue);

private:
    // The font of a write: the name (empty: the document's), the rounded
    // size, the styles and the office's colour (-1 automatic).
    struct TCharFormat
    {
        QString Name;
        int Size = 12;
        bool Bold = false;
        bool Italic = false;
        bool Underline = false;
        int32_t Color = -1;
        bool operator==(const TCharFormat&) const = default;
    };
    // One write or alignment of a table cell, in the order given.
    struct TCellStep
    {
        bool Align = false;
        TWordAlignment Alignment = waLeft;
        QString Text;
        TCharFormat Format;
    };
    // A pending cell: its steps since the last write-out.
    using TPendingCell = std::vector<TCellStep>;

    bool Ready() const;
    // Holds the office's layout while a table is written; the pending
    // cells are written out before it is released.
    void SetViewLocked(bool ALocked);
    // Stops the document's undo steps while a table is written: the undo
    // step of each added block of rows goes over the whole table's boxes,
    // which makes the blocks cost rows x rows.
    void SetUndoLocked(bool ALocked);
    // The page style in use at the cursor.
    TOOWriterPageStyle* PageStyleAt(TOOBaseTextCursor* ACursor);
    // A fitted table wider than its page's text area spans that area.
    void FitTableToPage();
    // The head's font and alignment, the table's orientation and borders.
    void SetUpTable();
    // Adds rows to the end of the table until it has that many.
    void AddTableRows(int ARows);
    TCharFormat CurrentFormat() const;
    // The pending cell of the active cell, or null when it lies outside
    // the table as made (then the office is asked directly).
    TPendingCell* ActivePendingCell();
    void WriteDirect(const QString& S, const TCharFormat& AFormat);
    void AlignDirect(TWordAlignment AAlignment);
    // The font of a write on the cursor, or on the cells of the range.
    void ApplyFormat(TOOBaseTextCursor* ACursor, TOOWriterCellRange* ARange, const TCharFormat& AFormat);
    TOOBaseTextCursor* InsertionCursor();
    TOOBaseTextCursor* WriteCursor();
    const QStringList& Buffer();
    void ApplyMergeRules(TOOTable* ATable, const TMacroCellRules& ARules);

    std::unique_ptr<TOOWriter> FOpenOffice;
    TOOTable* FOpenOfficeTable = nullptr;
    std::unique_ptr<TOOTextCursor> FOpenOfficeTableCursor;
    std::unique_ptr<QStringList> FBuffer;
    // The cells of the current table as made, row by row; their count;
    // which of them were written out (a later write adds to their text).
    std::vector<TPendingCell> FPendingCells;
    std::vector<bool> FCellWritten;
    int FTableCols = 0;
    int FTableRows = 0;
    bool FPending = false;
    bool FDocumentReady = false;
    bool FViewLocked = false;
    bool FUndoLocked = false;
    bool FAutoMoveCursor = true;
    bool FTableWidthToPage = false;
    bool FTableBorders = false;
    // The rows the table has in the office so far.
    int FTableMadeRows = 0;
    // The whole table's font size while TableSetFontSize writes it out
    // (0: none), and whether that write-out gave it to all the cells.
    int FTableFontSize = 0;
    bool FTableFontSizeTaken = false;
    TOleEnum FColor = wdColorAutomatic;
    QString FFontName;
    TFontStyles FFontStyle;
    float FSize = 12;
    int FActiveCol = 0;
    int FActiveRow = 0;
};
