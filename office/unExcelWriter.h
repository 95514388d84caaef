// The spreadsheet writer: fills one workbook cell by cell. Here the work is
// done by the private LibreOffice Calc of the office bridge; Microsoft Excel
// is not available and choosing it fails with the "not installed" text.
//
// The writer keeps the active sheet's values in a buffer (column c - 1,
// record r - 1 for cell (c, r), one-based). Cell writes only change the
// buffer and mark the cell; the marked cells reach the document as blocks
// (one array write per rectangle of marked cells) when the buffer is written
// out: at freeing, TableAutoFit, a sheet change and before the document is
// shown. Template operations work on the buffer.
//
// Ownership: the writer owns its Calc document and buffer.
// Thread-safety: the user interface thread only.
#pragma once

#include "common/cuFontStyles.h"
#include "common/cuVariant.h"
#include "office/unOfficeWriter.h"

#include <memory>
#include <vector>

class TOOCalc;
class TOOCalcSheet;
class TTable;

enum TExcelWriterMode { ewmMSExcel, ewmLibreOpenOfficeCalc };
enum TExcelAlignment { eaLeft, eaCenter, eaRight, eaJustify };
enum TExcelVerticalAlignment { evaTop, evaCenter, evaBottom };

// By the setting PrintEngine: 1 Excel, 2 Calc, otherwise Excel when it is
// installed, else Calc when the office is, else Excel.
TExcelWriterMode DefaultExcelWriterMode();
// The text of the Excel back end, which cannot be used here.
QString MSExcelNotInstalledText();

class TExcelWriter : public TOfficeWriter
{
public:
    // Opens a new workbook (from ATemplateFileName when given) and loads its
    // first sheet. Excel raises its "not installed" text (LibreOffice's when
    // the automatic choice fell to Excel for want of the office), an office
    // that cannot be reached LibreOfficeNotConnectedText. A cancellation of the progress window stops early:
    // the writer then does nothing, reads Null, 0 or False, and frees safely.
    TExcelWriter(TExcelWriterMode AMode, const QString& ATemplateFileName = QString());
    // Writes out the buffer, then shows the document or closes it by
    // ShowAtFinish.
    ~TExcelWriter() override;

    int ActiveCol() const { return FActiveCol; }
    void SetActiveCol(int AValue) { FActiveCol = AValue; }
    int ActiveRow() const { return FActiveRow; }
    void SetActiveRow(int AValue) { FActiveRow = AValue; }
    int ActiveSheetIndex() const { return FActiveSheetIndex; }
    void SetActiveSheetIndex(int AValue);
    int UsedCols() const { return FUsedCols; }
    int UsedRows() const { return FUsedRows; }
    int SheetCount();
    TOOCalc* OpenOffice() const { return FOpenOffice.get(); }
    TOOCalcSheet* OpenOfficeSheet() const { return FOpenOfficeSheet; }

    // One-based; Null outside the buffer.
    Variant CellValues(int ACol, int ARow) const;
    void SetCellValues(int ACol, int ARow, const Variant& AValue);
    QString CellText(int ACol, int ARow) const;
    // An empty text writes Null.
    void SetCellText(int ACol, int ARow, const QString& AValue);

    void Put(const Variant& AValue) { SetCellValues(FActiveCol, FActiveRow, AValue); }
    void NextCol() { ++FActiveCol; }
    void NextRow(bool AResetCol);

    // "A".."Z", "AA".."ZZ" (1..702); "A1".
    static QString ColName(int ACol);
    static QString CellName(int ACol, int ARow);

    void MergeCell(int ARightAdd, int ABottomAdd);
    void MergeCellRight(int AAdd) { MergeCell(AAdd, 0); }
    void SetRangeAlignment(int ACol1, int ARow1, int ACol2, int ARow2, TExcelAlignment AAlignment);
    void SetCellAlignment(TExcelAlignment AAlignment);
    void SetRangeFontName(int ACol1, int ARow1, int ACol2, int ARow2, const QString& AFontName);
    // With AFontSizeInc the size is added to the current one.
    void SetRangeFontSize(int ACol1, int ARow1, int ACol2, int ARow2, float AFontSize, bool AFontSizeInc);
    void SetCellFontSize(float AFontSize, bool AFontSizeInc);
    void SetRangeFontStyle(int ACol1, int ARow1, int ACol2, int ARow2, const TFontStyles& AFontStyle);
    void SetCellFontStyle(const TFontStyles& AFontStyle);
    // A row below the active one (a copy of its texts from the active
    // column on with ACopyContent); the active row is deleted.
    void InsertRowAfter(bool ACopyContent);
    void DeleteRow();
    // Writes out the buffer and fits the used columns' widths.
    void TableAutoFit();
    // Only logs: the spreadsheet writer prints nothing.
    void SendToPrinter() override;
    // Writes the marked cells into the sheet.
    void FlushData();

    bool ContainsText(const QString& AText) override;
    TMacrosTarget GetMacrosTarget() override { return mtExcel; }
    void ProcessConditions() override;
    // The spreadsheet writer places no pictures.
    void ReplaceMacroByPicture(const QString& /*AMacro*/, const QString& /*AFileName*/) override { }
    void ReplaceRowsMacro(TMacro* AMacro, TMacroRows* ARows, const QStringList& AFieldNames) override;
    void ReplaceMacroText(const QString& AFind, const QString& AReplace) override;
    bool GoToMacro(const QString& AMacro, POfficeWriterTextFormatting ATextFormatting) override;

private:
    bool Ready() const { return FOpenOfficeSheet != nullptr && FBuffer != nullptr; }
    void LoadSheet(int AIndex);
    void BufferPut(int ACol, int ARow, const Variant& AValue);
    void Mark(int ACol, int ARow);
    void GrowUsed(int ACol, int ARow);
    QString RangeName(int ACol1, int ARow1, int ACol2, int ARow2) const;
    void FillTemplateRow(TMacro* AMacro, TMacroRows* ARows, const QStringList& AFieldNames);
    void ApplyCellRules(const TMacroCellRules& ARules);

    std::unique_ptr<TOOCalc> FOpenOffice;
    TOOCalcSheet* FOpenOfficeSheet = nullptr;
    std::unique_ptr<TTable> FBuffer;
    // Cells written since the last write-out: [row - 1][col - 1].
    std::vector<std::vector<bool>> FMarks;
    int FActiveSheetIndex = 0;
    int FActiveCol = 1;
    int FActiveRow = 1;
    int FUsedCols = 0;
    int FUsedRows = 0;
};
