/*
 * Writes spreadsheet documents through LibreOffice or OpenOffice Calc and fills templates whose
 * cells hold "{...}" macros. Cell contents of the active sheet are kept in a buffer table; writes
 * go to the buffer and mark the cell, and FlushData later sends the marked cells to the sheet in
 * rectangular array writes. Switching sheets, auto-fitting and destruction flush first.
 * Formatting, merges and row insertion or deletion act on the sheet at once while keeping the
 * buffer, the marks and the used size in step. Public coordinates are 1-based; Calc calls take
 * 0-based indexes.
 */
#include "office/unExcelWriter.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuSysUtils.h"
#include "engine/cuTable.h"
#include "office/unOOCalc.h"
#include "office/unOOCells.h"
#include "office/unOOProperties.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {
inline constexpr TLocalizedText SMSExcelNotInstalled {
    u"Microsoft Excel is not installed, or the installed version does not support automation through COM",
    u"Microsoft Excel не установлен или установленная версия не поддерживает автоматизацию через COM"
};

// The loaded part of a sheet.
constexpr int kMaxLoadCols = 250;
constexpr int kMaxLoadRows = 500;
// The most cells one array write carries.
constexpr int kMaxBlockCells = 65536;

QString TextOf(const Variant& AValue)
{
    // Empty and null both give ""; strings are returned as they are; every other kind goes through
    // ToFileText.
    if (AValue.IsEmptyOrNull())
        return QString();
    if (AValue.Kind() == vkString)
        return AValue.AsString();
    return AValue.ToFileText();
}
} // namespace

QString MSExcelNotInstalledText()
{
    return GetLocalizedString(SMSExcelNotInstalled);
}

TExcelWriterMode DefaultExcelWriterMode()
{
    // The Microsoft mode is the default only when ChooseMicrosoftEngine picks the Excel automation
    // name; otherwise Calc is used.
    return ChooseMicrosoftEngine(QStringLiteral("Excel.Application")) ? ewmMSExcel : ewmLibreOpenOfficeCalc;
}

TExcelWriter::TExcelWriter(TExcelWriterMode AMode, const QString& ATemplateFileName)
{
    WriteLog(QStringLiteral("ExcelWriter ") + QString::number(static_cast<int>(AMode)) + QLatin1Char(' ')
        + ATemplateFileName);
    // The Microsoft Excel mode logs and raises with the not-installed message, so only the Calc
    // path yields a writer.
    if (AMode == ewmMSExcel) {
        WriteLog(QStringLiteral("ExcelApplication.Begin"));
        const Exception failure(QStringLiteral("Microsoft Excel automation is not available on this system"));
        WriteLogException(failure);
        throw Exception(MicrosoftEngineNotInstalledText(MSExcelNotInstalledText()));
    }
    FOpenOffice = std::make_unique<TOOCalc>();
    FOpenOffice->SetConnect(true);
    // A cancel through TProgress::Ping ends construction early: here with no buffer, below with no
    // sheet loaded. The destructor then closes the document instead of showing it, since
    // FOpenOfficeSheet is still null.
    if (!TProgress::Ping())
        return;
    // A failed connection raises with Calc's connect error. The document opens hidden, from the
    // template when one is given, else empty.
    if (!FOpenOffice->Connect())
        throw Exception(LibreOfficeNotConnectedText(FOpenOffice->ConnectError()));
    if (!ATemplateFileName.isEmpty())
        FOpenOffice->OpenDocument(ATemplateFileName, { oomHidden, oomAsTemplate }, ommNever);
    else
        FOpenOffice->OpenDocument(QString(), { oomHidden }, ommNever);
    FBuffer = std::make_unique<TTable>();
    if (!TProgress::Ping())
        return;
    // Loads the first sheet; the flush inside it finds no marks yet.
    LoadSheet(0);
}

TExcelWriter::~TExcelWriter()
{
    WriteLog(QStringLiteral("ExcelWriter.Destroy.Begin"));
    try {
        // Pending marked cells are written before the document is shown or closed. A flush failure
        // is only logged, so destruction always goes on to release the document.
        FlushData();
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("ExcelWriter.Destroy"), E);
    }
    FBuffer.reset();
    if (FOpenOffice) {
        try {
            // The document is touched only while connected and while a document exists.
            if (FOpenOffice->Connect() && FOpenOffice->Document().is()) {
                // A writer whose construction was cancelled shows nothing.
                if (ShowAtFinish() && FOpenOfficeSheet)
                    TellShownDocument(FOpenOffice->ShowDocument(), true);
                else
                    FOpenOffice->CloseDocument();
            }
        } catch (const EDocumentNotShown& E) {
            // The user is told where the document is.
            WriteLogException(QStringLiteral("ExcelWriter.Destroy"), E);
            TellShownDocument(E.FileName(), false);
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("ExcelWriter.Destroy"), E);
        }
        // Cleared before the Calc object is destroyed so no sheet pointer outlives it.
        FOpenOfficeSheet = nullptr;
        FOpenOffice.reset();
    }
    WriteLog(QStringLiteral("ExcelWriter.Destroy.End"));
}

void TExcelWriter::SetActiveSheetIndex(int AValue)
{
    // Selecting the current sheet again does nothing, so buffered edits are not reloaded over.
    if (AValue != FActiveSheetIndex && FOpenOffice && FBuffer)
        LoadSheet(AValue);
}

void TExcelWriter::LoadSheet(int AIndex)
{
    WriteLog(QStringLiteral("SetActiveSheetIndex.Begin ") + QString::number(AIndex));
    // The flush runs only when the sheet changes, so the old sheet's marked cells reach the old
    // sheet before FOpenOfficeSheet is replaced.
    if (AIndex != FActiveSheetIndex)
        FlushData();
    FActiveSheetIndex = AIndex;
    FOpenOfficeSheet = FOpenOffice->Sheets()->GetSheet(AIndex);
    const TOpenRangeAddress area = FOpenOfficeSheet->UsedArea();
    // Example: a used area ending at column index 300 and row index 9 gives FUsedCols 250 and
    // FUsedRows 10. Cells beyond 250 columns or 500 rows are never buffered, so macro searches do
    // not see them.
    FUsedCols = std::min(area.EndColumn + 1, kMaxLoadCols);
    FUsedRows = std::min(area.EndRow + 1, kMaxLoadRows);
    FActiveCol = 1;
    FActiveRow = 1;
    FBuffer = std::make_unique<TTable>();
    FMarks.clear();
    WriteLog(QStringLiteral("ExcelValues.Load"));
    // One read of the whole area finds the filled cells; a number's shown
    // text is then read from its cell.
    const Variant rows
        = FOpenOfficeSheet->GetCellRangeByName(RangeName(1, 1, FUsedCols, FUsedRows))->AsArray();
    for (int r = 0; r < rows.ArrayLength() && r < FUsedRows; ++r) {
        const Variant& row = rows.ArrayItem(r);
        for (int c = 0; c < row.ArrayLength() && c < FUsedCols; ++c) {
            const Variant& value = row.ArrayItem(c);
            QString text;
            // Strings are taken as they are; numbers, dates and other filled values are read again
            // as the cell's shown text (0-based c, r), so the buffer holds the formatted form.
            // Empty cells add nothing.
            if (value.Kind() == vkString)
                text = value.AsString();
            else if (!value.IsEmptyOrNull())
                text = FOpenOfficeSheet->GetCell(c, r)->AsText();
            if (!text.isEmpty())
                BufferPut(c + 1, r + 1, text);
        }
    }
    WriteLog(QStringLiteral("SetActiveSheetIndex.End"));
}

int TExcelWriter::SheetCount()
{
    return FOpenOffice && Ready() ? FOpenOffice->Sheets()->Count() : 0;
}

void TExcelWriter::BufferPut(int ACol, int ARow, const Variant& AValue)
{
    // A null value beyond the buffer's size does nothing: the buffer never grows just to hold an
    // empty cell.
    if (AValue.IsEmptyOrNull()) {
        if (FBuffer->ColumnCount() >= ACol && FBuffer->RecordCount() >= ARow)
            static_cast<TVariantColumn*>(FBuffer->Columns(ACol - 1))->SetValues(ARow - 1, Variant::Null());
        return;
    }
    // Columns and rows are added until (ACol, ARow) exists; the buffer is 0-based inside.
    while (FBuffer->ColumnCount() < ACol)
        FBuffer->AddVariantColumn();
    if (FBuffer->RecordCount() < ARow)
        FBuffer->AddRecords(ARow - FBuffer->RecordCount());
    static_cast<TVariantColumn*>(FBuffer->Columns(ACol - 1))->SetValues(ARow - 1, AValue);
}

void TExcelWriter::Mark(int ACol, int ARow)
{
    // FMarks is row-major and each row grows on its own, so rows can differ in length; a missing
    // entry counts as unmarked.
    if (static_cast<int>(FMarks.size()) < ARow)
        FMarks.resize(ARow);
    auto& row = FMarks[ARow - 1];
    if (static_cast<int>(row.size()) < ACol)
        row.resize(ACol);
    row[ACol - 1] = true;
}

void TExcelWriter::GrowUsed(int ACol, int ARow)
{
    // The used size only grows here; DeleteRow is what shrinks it.
    FUsedCols = std::max(FUsedCols, ACol);
    FUsedRows = std::max(FUsedRows, ARow);
}

Variant TExcelWriter::CellValues(int ACol, int ARow) const
{
    // Out-of-range cells, or a missing buffer, give Null rather than raising.
    if (!FBuffer || ACol < 1 || ARow < 1 || ACol > FBuffer->ColumnCount() || ARow > FBuffer->RecordCount())
        return Variant::Null();
    return static_cast<TVariantColumn*>(FBuffer->Columns(ACol - 1))->GetValues(ARow - 1);
}

void TExcelWriter::SetCellValues(int ACol, int ARow, const Variant& AValue)
{
    // Coordinates below 1 are ignored. An empty value is still marked, so the flush writes an
    // empty cell and clears any template text there.
    if (!Ready() || ACol < 1 || ARow < 1)
        return;
    BufferPut(ACol, ARow, AValue);
    Mark(ACol, ARow);
    GrowUsed(ACol, ARow);
}

QString TExcelWriter::CellText(int ACol, int ARow) const
{
    return TextOf(CellValues(ACol, ARow));
}

void TExcelWriter::SetCellText(int ACol, int ARow, const QString& AValue)
{
    // Empty text is stored as Null, so the buffer does not grow for it.
    SetCellValues(ACol, ARow, AValue.isEmpty() ? Variant::Null() : Variant(AValue));
}

void TExcelWriter::NextRow(bool AResetCol)
{
    ++FActiveRow;
    if (AResetCol)
        FActiveCol = 1;
}

// Example: 1 gives "A", 26 "Z", 27 "AA", 52 "AZ" and 53 "BA", since (53−1)/26−1 = 1 is 'B' and 52
// % 26 = 0 is 'A'. At most two letters are produced.
QString TExcelWriter::ColName(int ACol)
{
    if (ACol <= 26)
        return QString(QChar('A' + ACol - 1));
    return QString(QChar('A' + (ACol - 1) / 26 - 1)) + QChar('A' + (ACol - 1) % 26);
}

QString TExcelWriter::CellName(int ACol, int ARow)
{
    return ColName(ACol) + QString::number(ARow);
}

// Example: RangeName(1, 1, 3, 2) gives "A1:C2".
QString TExcelWriter::RangeName(int ACol1, int ARow1, int ACol2, int ARow2) const
{
    return CellName(ACol1, ARow1) + QLatin1Char(':') + CellName(ACol2, ARow2);
}

void TExcelWriter::FlushData()
{
    if (!Ready() || FMarks.empty())
        return;
    WriteLog(QStringLiteral("FlushData.Begin"));
    // Per row the runs of marked cells; a run equal to one of the row above
    // extends its rectangle.
    struct TRect
    {
        int Col1, Row1, Col2, Row2;
    };
    std::vector<TRect> rects;
    std::map<std::pair<int, int>, int> open; // run -> first row
    const int rowCount = static_cast<int>(FMarks.size());
    // The extra pass at rowCount + 1 has no marks, so every rectangle still open is closed there.
    // Example: cols 1–3 marked in rows 1 and 2 and col 2 in row 3 give A1:C2 and B3:B3.
    for (int r = 1; r <= rowCount + 1; ++r) {
        std::map<std::pair<int, int>, int> current;
        if (r <= rowCount) {
            const auto& marks = FMarks[r - 1];
            for (int c = 1; c <= static_cast<int>(marks.size()); ++c) {
                if (!marks[c - 1])
                    continue;
                const int first = c;
                // On leaving the loop, c is the 1-based index of the run's last marked cell,
                // because marks[c] is the cell after c. Example: marks T,T,F,T give the runs (1,2)
                // and (4,4).
                while (c < static_cast<int>(marks.size()) && marks[c])
                    ++c;
                const auto run = std::make_pair(first, c);
                const auto found = open.find(run);
                // A run continues a rectangle only when the row above has a run with exactly the
                // same first and last column; otherwise it starts a new one at row r.
                current[run] = found != open.end() ? found->second : r;
            }
        }
        // An open run not continued in row r is closed as a rectangle ending at row r − 1.
        for (const auto& [run, first] : open)
            if (!current.count(run) || current[run] != first)
                rects.push_back({ run.first, first, run.second, r - 1 });
        open = std::move(current);
    }
    for (const TRect& rect : rects) {
        const int width = rect.Col2 - rect.Col1 + 1;
        // Rows per write are bounded so that width × rows stays within kMaxBlockCells. Example:
        // width 300 gives 218 rows per slice; a width above the limit still writes one row at a
        // time.
        const int sliceRows = std::max(1, kMaxBlockCells / width);
        for (int top = rect.Row1; top <= rect.Row2; top += sliceRows) {
            const int bottom = std::min(rect.Row2, top + sliceRows - 1);
            Variant::TArray rows;
            for (int r = top; r <= bottom; ++r) {
                Variant::TArray cells;
                for (int c = rect.Col1; c <= rect.Col2; ++c) {
                    const Variant value = CellValues(c, r);
                    // An empty cell is written as an empty string, which clears it on the sheet.
                    if (value.IsEmptyOrNull())
                        cells.push_back(QString());
                    else if (value.Kind() == vkString) {
                        // A leading apostrophe means "keep as text" (the
                        // grid print relies on it); Calc would store it.
                        const QString& text = value.AsString();
                        cells.push_back(text.startsWith(QLatin1Char('\'')) ? text.mid(1) : text);
                    } else if (value.IsNumeric() || value.Kind() == vkDate)
                        cells.push_back(
                            value.Kind() == vkBoolean ? (value.AsBoolean() ? 1.0 : 0.0) : value.AsDouble());
                    else
                        cells.push_back(TextOf(value));
                }
                rows.push_back(Variant::FromArray(std::move(cells)));
            }
            FOpenOfficeSheet->GetCellRangeByName(RangeName(rect.Col1, top, rect.Col2, bottom))
                ->SetAsArray(Variant::FromArray(std::move(rows)));
        }
    }
    // Marks are cleared only after every rectangle is written; a write that raises leaves them for
    // a later flush.
    FMarks.clear();
    WriteLog(QStringLiteral("FlushData.End"));
}

void TExcelWriter::MergeCell(int ARightAdd, int ABottomAdd)
{
    if (!Ready())
        return;
    const int col2 = FActiveCol + ARightAdd;
    const int row2 = FActiveRow + ABottomAdd;
    // ARightAdd and ABottomAdd extend the merge beyond the active cell, so (0, 0) covers the
    // active cell alone.
    FOpenOfficeSheet->GetCellRangeByName(RangeName(FActiveCol, FActiveRow, col2, row2))->SetMerge(true);
    for (int r = FActiveRow; r <= row2; ++r)
        for (int c = FActiveCol; c <= col2; ++c)
            if (c != FActiveCol || r != FActiveRow) {
                // Marked too: a template's text under the merge is cleared.
                BufferPut(c, r, Variant::Null());
                Mark(c, r);
            }
    GrowUsed(col2, row2);
}

void TExcelWriter::SetRangeAlignment(int ACol1, int ARow1, int ACol2, int ARow2, TExcelAlignment AAlignment)
{
    if (!Ready())
        return;
    // Indexed by the TExcelAlignment value; the fourth kind also maps to left.
    static const TOpenHA kinds[] = { ohaLeft, ohaCenter, ohaRight, ohaLeft };
    FOpenOfficeSheet->GetCellRangeByName(RangeName(ACol1, ARow1, ACol2, ARow2))
        ->SetHoriAlignment(kinds[AAlignment]);
    GrowUsed(ACol2, ARow2);
}

void TExcelWriter::SetCellAlignment(TExcelAlignment AAlignment)
{
    SetRangeAlignment(FActiveCol, FActiveRow, FActiveCol, FActiveRow, AAlignment);
}

void TExcelWriter::SetRangeFontName(int ACol1, int ARow1, int ACol2, int ARow2, const QString& AFontName)
{
    if (!Ready())
        return;
    FOpenOfficeSheet->GetCellRangeByName(RangeName(ACol1, ARow1, ACol2, ARow2))
        ->Font()
        ->SetFontName(AFontName);
    GrowUsed(ACol2, ARow2);
}

void TExcelWriter::SetRangeFontSize(
    int ACol1, int ARow1, int ACol2, int ARow2, float AFontSize, bool AFontSizeInc)
{
    if (!Ready())
        return;
    TOOCharProperties* font
        = FOpenOfficeSheet->GetCellRangeByName(RangeName(ACol1, ARow1, ACol2, ARow2))->Font();
    // The size is rounded to whole points. With AFontSizeInc the rounded value is added to the
    // current height: height 10 with 1.6 gives 12.
    const int size = static_cast<int>(std::lround(AFontSize));
    font->SetHeight(AFontSizeInc ? font->Height() + size : size);
    GrowUsed(ACol2, ARow2);
}

void TExcelWriter::SetCellFontSize(float AFontSize, bool AFontSizeInc)
{
    SetRangeFontSize(FActiveCol, FActiveRow, FActiveCol, FActiveRow, AFontSize, AFontSizeInc);
}

void TExcelWriter::SetRangeFontStyle(
    int ACol1, int ARow1, int ACol2, int ARow2, const TFontStyles& AFontStyle)
{
    if (!Ready())
        return;
    TOOCharProperties* font
        = FOpenOfficeSheet->GetCellRangeByName(RangeName(ACol1, ARow1, ACol2, ARow2))->Font();
    // Every style is set or cleared, so a style missing from AFontStyle is removed from the range,
    // not kept.
    font->SetWeight(AFontStyle.Contains(fsBold) ? 150 : 100);
    font->SetPosture(AFontStyle.Contains(fsItalic) ? ofpItalic : ofpNone);
    font->SetUnderline(AFontStyle.Contains(fsUnderline) ? ofuSingle : ofuNone);
    font->SetStrikeout(AFontStyle.Contains(fsStrikeOut) ? ofsSingle : ofsNone);
    GrowUsed(ACol2, ARow2);
}

void TExcelWriter::SetCellFontStyle(const TFontStyles& AFontStyle)
{
    SetRangeFontStyle(FActiveCol, FActiveRow, FActiveCol, FActiveRow, AFontStyle);
}

void TExcelWriter::InsertRowAfter(bool ACopyContent)
{
    if (!Ready())
        return;
    const int row = FActiveRow;
    // The new empty buffer record goes at 0-based index row, directly after the active 1-based
    // row; a buffer or mark list shorter than that is not padded.
    if (row <= FBuffer->RecordCount())
        FBuffer->InsertRecord(row);
    if (row <= static_cast<int>(FMarks.size()))
        FMarks.insert(FMarks.begin() + row, std::vector<bool>());
    // Calc's 0-based index row is the position just after the active row.
    FOpenOfficeSheet->Rows()->Insert(row, 1);
    ++FUsedRows;
    // Copies only the non-empty cells from FActiveCol onward and marks them, so the flush writes
    // them. The active row does not move.
    if (ACopyContent)
        for (int c = FActiveCol; c <= FUsedCols; ++c) {
            const Variant value = CellValues(c, row);
            if (!value.IsEmptyOrNull()) {
                BufferPut(c, row + 1, value);
                Mark(c, row + 1);
            }
        }
}

void TExcelWriter::DeleteRow()
{
    if (!Ready())
        return;
    const int row = FActiveRow;
    // Deletes the active row at its 0-based index. The active row then moves up one unless it is
    // the first, so a following NextRow reaches the row that slid into place.
    FOpenOfficeSheet->Rows()->Delete(row - 1, 1);
    if (row <= FBuffer->RecordCount())
        FBuffer->DeleteRecord(row - 1);
    if (row <= static_cast<int>(FMarks.size()))
        FMarks.erase(FMarks.begin() + (row - 1));
    if (FActiveRow > 1)
        --FActiveRow;
    --FUsedRows;
}

void TExcelWriter::TableAutoFit()
{
    if (!Ready())
        return;
    WriteLog(QStringLiteral("ExcelWriter.TableAutoFit.Begin"));
    // Flushing first lets the widths fit the written values.
    FlushData();
    for (int c = 0; c < FUsedCols; ++c)
        FOpenOfficeSheet->Columns()->GetColumn(c)->SetOptimalWidth(true);
    WriteLog(QStringLiteral("ExcelWriter.TableAutoFit.End"));
}

void TExcelWriter::SendToPrinter()
{
    WriteLog(QStringLiteral("ExcelWriter.SendToPrinter"));
}

bool TExcelWriter::ContainsText(const QString& AText)
{
    // Searches the whole buffer, not just the used size, and matches substrings.
    if (!FBuffer)
        return false;
    for (int c = 1; c <= FBuffer->ColumnCount(); ++c)
        for (int r = 1; r <= FBuffer->RecordCount(); ++r)
            if (CellText(c, r).contains(AText))
                return true;
    return false;
}

void TExcelWriter::ReplaceMacroText(const QString& AFind, const QString& AReplace)
{
    // Changed cells go through SetCellText and are marked; a replacement that empties a cell
    // clears it.
    for (int r = 1; r <= FUsedRows; ++r)
        for (int c = 1; c <= FUsedCols; ++c) {
            QString text = CellText(c, r);
            if (text.contains(AFind))
                SetCellText(c, r, text.replace(AFind, AReplace));
        }
}

bool TExcelWriter::GoToMacro(const QString& AMacro, POfficeWriterTextFormatting ATextFormatting)
{
    if (ATextFormatting)
        *ATextFormatting = TOfficeWriterTextFormatting();
    const QString placeholder = QStringLiteral("{") + AMacro + QStringLiteral("}");
    // A quick buffer-wide test before the cell walk.
    if (!ContainsText(placeholder))
        return false;
    // Every cell holding the placeholder is emptied completely, not only the placeholder text. The
    // last such cell in row-major order becomes the active cell.
    for (int r = 1; r <= FUsedRows; ++r)
        for (int c = 1; c <= FUsedCols; ++c)
            if (CellText(c, r).contains(placeholder)) {
                SetCellValues(c, r, Variant::Null());
                FActiveCol = c;
                FActiveRow = r;
            }
    return true;
}

void TExcelWriter::ProcessConditions()
{
    if (!Ready())
        return;
    const QString rowPrefix = QStringLiteral("{СТРОКАЕСЛИ(");
    const QString end = QStringLiteral(")}");
    // Rows are walked from the bottom, so a deleted row does not shift rows still to be visited;
    // only column 1 is checked. Example: "{СТРОКАЕСЛИ(X>0)}Total" gives the formula "X>0"; a true
    // condition leaves "Total" in the cell, a false one deletes the row. An empty formula leaves
    // the row untouched.
    for (int r = FUsedRows; r >= 1; --r) {
        const QString text = CellText(1, r);
        if (!text.startsWith(rowPrefix) || !text.contains(end))
            continue;
        const int endPos = text.indexOf(end);
        const QString formula = text.mid(rowPrefix.size(), endPos - rowPrefix.size());
        if (formula.isEmpty())
            continue;
        if (Macros()->IsTrueCondition(formula)) {
            SetCellText(1, r, text.mid(endPos + end.size()));
        } else {
            FActiveCol = 1;
            FActiveRow = r;
            DeleteRow();
        }
    }
    for (int r = 1; r <= FUsedRows; ++r)
        for (int c = 1; c <= FUsedCols; ++c) {
            const QString original = CellText(c, r);
            if (!original.contains(QStringLiteral("{ЕСЛИ(")))
                continue;
            QString text = original;
            // The macro engine edits a local copy through three callbacks (find from a position,
            // take a slice, remove a slice); the cell is written back only when the text changed.
            Macros()->ProcessConditions(
                [&](int AFrom, const QString& AText) { return text.indexOf(AText, AFrom); },
                [&](int AFrom, int ATo) { return text.mid(AFrom, ATo - AFrom); },
                [&](int AFrom, int ATo) { text.remove(AFrom, ATo - AFrom); });
            if (text != original)
                SetCellText(c, r, text);
        }
}

void TExcelWriter::ReplaceRowsMacro(TMacro* AMacro, TMacroRows* ARows, const QStringList& AFieldNames)
{
    if (!Ready())
        return;
    const QString prefix = QStringLiteral("{") + AMacro->Name() + QStringLiteral(".");
    FActiveCol = 1;
    FActiveRow = 1;
    while (FActiveRow <= FUsedRows) {
        // NextRow(true) has reset FActiveCol to 1, so every column is searched; the first cell
        // with the prefix fills the row, and the walk moves on.
        for (int c = FActiveCol; c <= FUsedCols; ++c)
            if (CellText(c, FActiveRow).contains(prefix)) {
                FillTemplateRow(AMacro, ARows, AFieldNames);
                break;
            }
        NextRow(true);
    }
}

void TExcelWriter::FillTemplateRow(TMacro* AMacro, TMacroRows* ARows, const QStringList& AFieldNames)
{
    const QString name = AMacro->Name();
    ARows->BeforeGetSumm();
    ARows->First();
    // Each pass copies the template row below, fills the current row in place, then advances, so
    // the copy becomes the next template. A cancelled progress stops early.
    while (!ARows->Eof() && TProgress::Ping()) {
        InsertRowAfter(true);
        for (int c = 1; c <= FUsedCols; ++c) {
            const QString original = CellText(c, FActiveRow);
            if (original.isEmpty())
                continue;
            QString text = original;
            for (const QString& field : AFieldNames) {
                const QString placeholder
                    = QStringLiteral("{") + name + QLatin1Char('.') + field + QLatin1Char('}');
                // The cheap field-name test comes first; the field loop ends once no "{" remains.
                if (text.contains(field) && text.contains(placeholder))
                    text.replace(placeholder, ARows->GetValueEx(c, FActiveRow, field));
                if (!text.contains(QLatin1Char('{')))
                    break;
            }
            if (text != original)
                SetCellText(c, FActiveRow, text);
        }
        ARows->Next();
        NextRow(true);
    }
    TMacroCellRules rules;
    ARows->AfterGetSumm(rules);
    // The leftover template copy is deleted, leaving the active row on the last filled row. With
    // no data, the template itself goes and the caller's NextRow revisits its position.
    DeleteRow();
    ApplyCellRules(rules);
}

void TExcelWriter::ApplyCellRules(const TMacroCellRules& ARules)
{
    const int savedRow = FActiveRow;
    // Rules are applied in reverse order; a rule whose cell name does not parse is skipped.
    for (auto rule = ARules.rbegin(); rule != ARules.rend(); ++rule) {
        int col = 0, row = 0;
        if (!ParseMacroCellName(rule->Cell, col, row))
            continue;
        int farCol = 0, farRow = 0;
        // The merge spans from the far cell to the rule's cell using their offsets, and the
        // combined text goes into the far cell, which then receives the rule's formatting.
        if (rule->MergeMode != mcrmmNone && rule->FarCell != rule->Cell
            && ParseMacroCellName(rule->FarCell, farCol, farRow)) {
            const QString farText = CellText(farCol, farRow);
            const QString thisText = CellText(col, row);
            FActiveCol = farCol;
            FActiveRow = farRow;
            MergeCell(col - farCol, row - farRow);
            SetRangeAlignment(farCol, farRow, col, row, eaLeft);
            SetCellText(farCol, farRow, MergedRuleText(rule->MergeMode, farText, thisText));
            col = farCol;
            row = farRow;
        }
        if (rule->AlignLeft)
            SetRangeAlignment(col, row, col, row, eaLeft);
        else if (rule->AlignCenter)
            SetRangeAlignment(col, row, col, row, eaCenter);
        else if (rule->AlignRight)
            SetRangeAlignment(col, row, col, row, eaRight);
        if (rule->FontSize != 0)
            SetRangeFontSize(col, row, col, row, static_cast<float>(rule->FontSize), rule->FontSizeInc != 0);
        if (rule->AddFontStyle != 0) {
            TFontStyles styles;
            // Bit flags: 1 bold, 2 italic, 4 underline, 8 strikeout; for example 5 gives bold and
            // underline.
            if (rule->AddFontStyle & 1)
                styles += TFontStyles { fsBold };
            if (rule->AddFontStyle & 2)
                styles += TFontStyles { fsItalic };
            if (rule->AddFontStyle & 4)
                styles += TFontStyles { fsUnderline };
            if (rule->AddFontStyle & 8)
                styles += TFontStyles { fsStrikeOut };
            SetRangeFontStyle(col, row, col, row, styles);
        }
    }
    // The caller's active row is restored and the column reset to 1, since merging moved them.
    FActiveRow = savedRow;
    FActiveCol = 1;
}
