#include "office/unWordWriter.h"

#include "card/base/unFiles.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "office/unOOUno.h"
#include "office/unOOWriter.h"
#include "office/unOpenOffice.h"

#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XMultiPropertyStates.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

using namespace css;

namespace {
inline constexpr TLocalizedText SMSWordNotInstalled {
    u"Microsoft Word is not installed, or the installed version does not support automation through COM",
    u"Microsoft Word не установлен или установленная версия не поддерживает автоматизацию через COM"
};

int RoundSize(float ASize)
{
    return static_cast<int>(std::nearbyint(ASize));
}

// Without the characters below 33 at both ends.
QString TrimControls(const QString& AText)
{
    qsizetype from = 0;
    qsizetype to = AText.size();
    while (from < to && AText.at(from).unicode() < 33)
        ++from;
    while (to > from && AText.at(to - 1).unicode() < 33)
        --to;
    return AText.mid(from, to - from);
}

// Tables are written cell by cell (the comparison with the block writes).
bool GTablesCellByCell = false;

// The most cells one array write carries. The office makes an object for
// each cell of an array write, and each new one is announced to all the
// others the write made before it: the cost of a write grows with the
// square of its cells.
constexpr int kMaxBlockCells = 2048;
// The most rows added and written at a time: a couple of pages. Many more
// at once leave the office's layout of a long table in a state that makes
// every later pass over it several times dearer (2 columns x 10,000 rows:
// 9 s with blocks of 128 rows, 49 s with blocks of 512).
constexpr int kMaxBlockRows = 128;
// The space (1/100 mm) between a table cell's side borders and its text.
constexpr int kCellSideDistance = 100;

// A rectangle of table cells (zero-based, inclusive) sharing one key.
struct TCellRect
{
    int Col1, Row1, Col2, Row2, Key;
};

// The rectangles of the cells with a key (-1: none): the runs of equal keys
// down each column, a run equal to one of the column before (same rows,
// same key) widening that one's rectangle.
template <typename F> std::vector<TCellRect> KeyRects(int ACols, int ARows, F AKey)
{
    std::vector<TCellRect> rects;
    std::map<std::tuple<int, int, int>, size_t> open; // (first row, last row, key) -> rectangle
    for (int c = 0; c < ACols; ++c) {
        std::map<std::tuple<int, int, int>, size_t> current;
        for (int r = 0; r < ARows;) {
            const int key = AKey(c, r);
            int last = r;
            while (last + 1 < ARows && AKey(c, last + 1) == key)
                ++last;
            if (key >= 0) {
                const auto run = std::make_tuple(r, last, key);
                const auto found = open.find(run);
                if (found != open.end()) {
                    rects[found->second].Col2 = c;
                    current[run] = found->second;
                } else {
                    current[run] = rects.size();
                    rects.push_back({ c, r, c, last, key });
                }
            }
            r = last + 1;
        }
        open = std::move(current);
    }
    return rects;
}

// Column widths that sum to AAvailable, less than theirs: the columns up
// to a common bound keep their widths, the wider ones take the bound, as
// large as the sum allows (a table fitted to its content and then to its
// page keeps its narrow columns whole; the long texts wrap).
std::vector<int> WidthsWithin(const std::vector<int>& AWidths, int AAvailable)
{
    if (AWidths.empty())
        return {};
    std::vector<int> sorted = AWidths;
    std::sort(sorted.begin(), sorted.end());
    long long rest = AAvailable;
    size_t kept = 0;
    while (kept < sorted.size()
        && static_cast<long long>(sorted[kept]) * static_cast<long long>(sorted.size() - kept) <= rest) {
        rest -= sorted[kept];
        ++kept;
    }
    if (kept == sorted.size())
        return AWidths;
    const size_t capped = sorted.size() - kept;
    const int bound = static_cast<int>(rest / static_cast<long long>(capped));
    int extra = static_cast<int>(rest % static_cast<long long>(capped));
    std::vector<int> result;
    result.reserve(AWidths.size());
    for (const int width : AWidths) {
        // The kept columns are exactly those up to the bound.
        if (width <= bound) {
            result.push_back(width);
            continue;
        }
        result.push_back(bound + (extra > 0 ? 1 : 0));
        if (extra > 0)
            --extra;
    }
    return result;
}

// The font of a template cell, noted before its row is repeated.
struct TCellFont
{
    QString Text;
    QString Name;
    QString StyleName;
    int Height = 0;
    int Weight = 0;
    TOpenFP Posture = ofpNone;
    TOpenFU Underline = ofuNone;
};
} // namespace

QString MSWordNotInstalledText()
{
    return GetLocalizedString(SMSWordNotInstalled);
}

TWordWriterMode DefaultWordWriterMode()
{
    return ChooseMicrosoftEngine(QStringLiteral("Word.Application")) ? wwmMSWord : wwmLibreOpenOfficeWriter;
}

TWordWriter::TWordWriter(TWordWriterMode AMode, const QString& ATemplateFileName,
    const QString& ALoadFromFileName, TGeneralValuesTable* /*AGeneralValues*/, TGenTable* /*AGen*/)
{
    WriteLog(QStringLiteral("WordWriter.Mode ") + QString::number(static_cast<int>(AMode)));
    WriteLog(QStringLiteral("WordWriter.Template ") + ATemplateFileName);
    WriteLog(QStringLiteral("WordWriter.LoadFrom ") + ALoadFromFileName);
    if (AMode == wwmMSWord) {
        const Exception failure(QStringLiteral("Microsoft Word automation is not available on this system"));
        WriteLogException(failure);
        throw Exception(MicrosoftEngineNotInstalledText(MSWordNotInstalledText()));
    }
    FOpenOffice = std::make_unique<TOOWriter>();
    FOpenOffice->SetConnect(true);
    if (!TProgress::Ping())
        return;
    if (!FOpenOffice->Connect())
        throw Exception(LibreOfficeNotConnectedText(FOpenOffice->ConnectError()));
    WriteLog(QStringLiteral("WordWriter.OpenOfficeCreated"));
    if (!ALoadFromFileName.isEmpty())
        FOpenOffice->OpenDocument(ALoadFromFileName, { oomHidden }, ommNever);
    else if (!ATemplateFileName.isEmpty())
        FOpenOffice->OpenDocument(ATemplateFileName, { oomHidden, oomAsTemplate }, ommNever);
    else
        FOpenOffice->OpenDocument(QString(), { oomHidden }, ommNever);
    WriteLog(QStringLiteral("WordWriter.DocumentCreated"));
    FDocumentReady = true;
    FColor = wdColorAutomatic;
    FSize = 12;
}

TWordWriter::~TWordWriter()
{
    WriteLog(QStringLiteral("WordWriter.Destroy.Begin"));
    try {
        FlushTable();
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("WordWriter.Destroy"), E);
    }
    FBuffer.reset();
    FOpenOfficeTableCursor.reset();
    FOpenOfficeTable = nullptr;
    if (FOpenOffice) {
        try {
            SetViewLocked(false);
            SetUndoLocked(false);
            if (FOpenOffice->Connect() && FOpenOffice->Document().is()) {
                // A writer whose construction was cancelled shows nothing.
                if (ShowAtFinish() && FDocumentReady)
                    TellShownDocument(FOpenOffice->ShowDocument(), true);
                else
                    FOpenOffice->CloseDocument();
            }
        } catch (const EDocumentNotShown& E) {
            // The user is told where the document is.
            WriteLogException(QStringLiteral("WordWriter.Destroy"), E);
            TellShownDocument(E.FileName(), false);
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("WordWriter.Destroy"), E);
        }
        FOpenOffice.reset();
    }
    WriteLog(QStringLiteral("WordWriter.Destroy.End"));
}

bool TWordWriter::Ready() const
{
    return FDocumentReady && FOpenOffice != nullptr;
}

void TWordWriter::SetViewLocked(bool ALocked)
{
    if (!ALocked)
        FlushTable();
    if (ALocked == FViewLocked || !Ready())
        return;
    const auto model = OOQuery<frame::XModel>(FOpenOffice->Document(), "XModel");
    if (ALocked)
        OOCall([&] { model->lockControllers(); });
    else
        OOCall([&] { model->unlockControllers(); });
    FViewLocked = ALocked;
}

void TWordWriter::SetUndoLocked(bool ALocked)
{
    if (ALocked == FUndoLocked || !Ready())
        return;
    const auto undo = OOCall([&] {
        return OOQuery<document::XUndoManagerSupplier>(FOpenOffice->Document(), "XUndoManagerSupplier")
            ->getUndoManager();
    });
    if (ALocked)
        OOCall([&] { undo->lock(); });
    else
        OOCall([&] { undo->unlock(); });
    FUndoLocked = ALocked;
}

TOOBaseTextCursor* TWordWriter::InsertionCursor()
{
    if (FActiveCol > 0 && FOpenOfficeTable) {
        // What is written at the cursor follows what was written before.
        FlushTable();
        // A new cursor per write: the cell's text may have changed since.
        FOpenOfficeTableCursor.reset();
        const auto range = OOQuery<table::XCellRange>(FOpenOfficeTable->FTableObj, "XCellRange");
        const TOOVar cell = OOCall([&] { return range->getCellByPosition(FActiveCol - 1, FActiveRow - 1); });
        const auto text = OOQuery<text::XText>(cell, "XText");
        auto cursor = std::make_unique<TOOTextCursor>();
        cursor->FDocument = FOpenOffice->Document();
        cursor->SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
        cursor->GotoEnd(false);
        FOpenOfficeTableCursor = std::move(cursor);
        return FOpenOfficeTableCursor.get();
    }
    SetViewLocked(false);
    TOOBaseTextCursor* cursor = FOpenOffice->ViewCursor();
    cursor->GotoEnd(false);
    return cursor;
}

TOOBaseTextCursor* TWordWriter::WriteCursor()
{
    if (FAutoMoveCursor || FActiveCol > 0)
        return InsertionCursor();
    SetViewLocked(false);
    return FOpenOffice->ModelCursor();
}

void TWordWriter::SetTablesCellByCell(bool AValue)
{
    GTablesCellByCell = AValue;
}

TWordWriter::TCharFormat TWordWriter::CurrentFormat() const
{
    TCharFormat format;
    format.Name = FFontName;
    format.Size = RoundSize(FSize);
    format.Bold = FFontStyle.Contains(fsBold);
    format.Italic = FFontStyle.Contains(fsItalic);
    format.Underline = FFontStyle.Contains(fsUnderline);
    // The automatic colour is the office's -1; TColor's "default" and
    // "none" mean the same here.
    const bool automatic = FColor == wdColorAutomatic || FColor == clDefault || FColor == clNone;
    format.Color = automatic ? -1 : OOColorToUno(static_cast<TColor>(FColor & 0x00FFFFFFu));
    return format;
}

TWordWriter::TPendingCell* TWordWriter::ActivePendingCell()
{
    if (GTablesCellByCell || FActiveCol < 1 || !FOpenOfficeTable || FActiveCol > FTableCols || FActiveRow < 1
        || FActiveRow > FTableRows)
        return nullptr;
    return &FPendingCells[static_cast<size_t>(FActiveRow - 1) * FTableCols + (FActiveCol - 1)];
}

void TWordWriter::ApplyFormat(
    TOOBaseTextCursor* ACursor, TOOWriterCellRange* ARange, const TCharFormat& AFormat)
{
    // The names in alphabetical order, as the office wants them.
    std::vector<OUString> names;
    std::vector<uno::Any> values;
    auto put = [&](const char* AName, const uno::Any& AValue) {
        names.push_back(OUString::createFromAscii(AName));
        values.push_back(AValue);
    };
    put("CharColor", uno::Any(sal_Int32(AFormat.Color)));
    if (!AFormat.Name.isEmpty())
        put("CharFontName", uno::Any(OOStr(AFormat.Name)));
    put("CharHeight", uno::Any(static_cast<float>(AFormat.Size)));
    put("CharPosture", OOEnum<awt::FontSlant>(AFormat.Italic ? ofpItalic : ofpNone));
    put("CharUnderline", uno::Any(static_cast<sal_Int16>(AFormat.Underline ? ofuSingle : ofuNone)));
    put("CharWeight", uno::Any(static_cast<float>(AFormat.Bold ? 150 : 100)));
    const TOOVar target = ACursor ? ACursor->CursorObj() : ARange->FTTCursor;
    // In one call where the object takes them so (the view cursor takes
    // them one by one).
    const uno::Reference<beans::XMultiPropertySet> properties(target, uno::UNO_QUERY);
    if (properties.is())
        OOCall([&] {
            properties->setPropertyValues(
                uno::Sequence<OUString>(names.data(), static_cast<sal_Int32>(names.size())),
                uno::Sequence<uno::Any>(values.data(), static_cast<sal_Int32>(values.size())));
        });
    else
        for (size_t i = 0; i < names.size(); ++i)
            OOSetProp(target, names[i].toUtf8().getStr(), values[i]);
}

void TWordWriter::WriteDirect(const QString& S, const TCharFormat& AFormat)
{
    TOOBaseTextCursor* cursor = WriteCursor();
    ApplyFormat(cursor, nullptr, AFormat);
    cursor->SetText(S);
    cursor->CollapseToEnd();
}

void TWordWriter::Write(const QString& S)
{
    if (!Ready())
        return;
    if (TPendingCell* cell = ActivePendingCell()) {
        cell->push_back({ false, waLeft, S, CurrentFormat() });
        FPending = true;
        return;
    }
    WriteDirect(S, CurrentFormat());
}

void TWordWriter::Write(const QString& S, const TFontStyles& AFontStyle, TOleEnum AColor)
{
    const TFontStyles savedStyle = FFontStyle;
    const TOleEnum savedColor = FColor;
    FFontStyle = AFontStyle;
    FColor = AColor;
    try {
        Write(S);
    } catch (...) {
        FFontStyle = savedStyle;
        FColor = savedColor;
        throw;
    }
    FFontStyle = savedStyle;
    FColor = savedColor;
}

void TWordWriter::Writeln()
{
    Write(QString(QChar(13)));
    if (TProgress::Visible())
        TProgress::Ping();
}

void TWordWriter::Writeln(const QString& S)
{
    Write(S);
    Writeln();
}

namespace {
constexpr TOpenPHA kAlignments[] = { ophLeft, ophCenter, ophRight, ophStretch };
}

void TWordWriter::SetAlignment(TWordAlignment AAlignment)
{
    if (!Ready())
        return;
    if (TPendingCell* cell = ActivePendingCell()) {
        TCellStep step;
        step.Align = true;
        step.Alignment = AAlignment;
        cell->push_back(std::move(step));
        FPending = true;
        return;
    }
    AlignDirect(AAlignment);
}

void TWordWriter::AlignDirect(TWordAlignment AAlignment)
{
    WriteCursor()->Para()->SetHoriAlignment(kAlignments[AAlignment]);
}

TOOWriterPageStyle* TWordWriter::PageStyleAt(TOOBaseTextCursor* ACursor)
{
    QString style = ACursor->Para()->PageStyleName();
    if (style.isEmpty())
        style = QStringLiteral("Standard");
    return FOpenOffice->PageStyles()->GetStyleByName(style);
}

void TWordWriter::SetLandscapeOrientation()
{
    if (!Ready())
        return;
    SetViewLocked(false);
    PageStyleAt(WriteCursor())->SetLandscape(true);
}

void TWordWriter::WriteTable(int ACols, int ARows, bool AWidthToPage, bool ABorders)
{
    if (!Ready())
        return;
    WriteLog(QStringLiteral("WordWriter.WriteTable.Begin"));
    FTableWidthToPage = AWidthToPage;
    FTableBorders = ABorders;
    SetUndoLocked(true);
    // The table is made with its head and first row, and set up; the first
    // write-out adds the other rows as copies of the last one (its borders
    // with them), a block at a time, each block's texts written before the
    // next block is added. A new table's cells share a few cell formats,
    // and so do the rows added in one go; a cell given a format of its own
    // (by its text, its borders, its font) visits every cell and laid-out
    // cell still sharing the old one. Made whole, a table of n rows costs
    // n x n; made a block at a time, n x the block's rows.
    FTableMadeRows = GTablesCellByCell ? ARows : std::min(ARows, 2);
    TOOTables* tables = FOpenOffice->Tables();
    tables->Insert(ACols, FTableMadeRows, QString(), WriteCursor());
    FOpenOfficeTable = tables->GetTable(tables->Count() - 1);
    FTableCols = std::max(ACols, 0);
    FTableRows = std::max(ARows, 0);
    FPendingCells.assign(static_cast<size_t>(FTableCols) * FTableRows, TPendingCell());
    FCellWritten.assign(FPendingCells.size(), false);
    SetUpTable();
    // The rows still to add are added at the write-out, written or not.
    if (FTableMadeRows < FTableRows)
        FPending = true;
    EnterCell(1, 1);
    // The office lays the document out again only when the table is left.
    SetViewLocked(true);
    WriteLog(QStringLiteral("WordWriter.WriteTable.End"));
}

void TWordWriter::SetUpTable()
{
    TOOWriterCellRange* head = FOpenOfficeTable->GetCellRange(0, 0, FTableCols - 1, 0);
    head->Font()->SetWeight(100);
    head->Para()->SetHoriAlignment(ophLeft);
    // Writer makes a new table page-wide; one that is not stays at the left
    // so that fitting its columns narrows it.
    FOpenOfficeTable->SetHoriOrient(FTableWidthToPage ? ofhoFull : ofhoLeft);
    if (FTableBorders)
        FOpenOfficeTable->TableBorder()->SetAll(MakeBorderLine(clSilver, 0, 10, 0), otbOuterHoriVert);
    else
        FOpenOfficeTable->TableBorder()->SetAll(MakeBorderLine(clBlack, 0, 0, 0), otbNone);
    // A text never touches the next column's (the fitting counts the space
    // in); the rows keep their height.
    FOpenOfficeTable->SetCellSideDistance(kCellSideDistance);
}

void TWordWriter::AddTableRows(int ARows)
{
    if (FTableMadeRows >= ARows)
        return;
    FOpenOfficeTable->Rows()->Insert(FTableMadeRows, ARows - FTableMadeRows);
    FTableMadeRows = ARows;
}

void TWordWriter::EnterCell(int ACol, int ARow)
{
    FActiveCol = ACol;
    FActiveRow = ARow;
}

void TWordWriter::NextRow(bool AResetCol)
{
    ++FActiveRow;
    if (AResetCol)
        FActiveCol = 1;
}

void TWordWriter::ExitTable()
{
    FOpenOfficeTableCursor.reset();
    FActiveCol = 0;
    FActiveRow = 0;
    SetViewLocked(false);
    SetUndoLocked(false);
}

void TWordWriter::FlushTable()
{
    if (!FPending)
        return;
    FPending = false;
    if (!Ready() || !FOpenOfficeTable)
        return;
    WriteLog(QStringLiteral("WordWriter.FlushTable.Begin"));
    std::vector<TPendingCell> cells(FPendingCells.size());
    cells.swap(FPendingCells);
    const int cols = FTableCols;
    const int rows = FTableRows;
    const auto index = [cols](int ACol, int ARow) { return static_cast<size_t>(ARow) * cols + ACol; };

    // A plain cell: empty before, written in one font, without empty writes
    // or paragraph ends. Its text goes in an array, its font and alignment
    // over a range; any other written cell is written out step by step.
    std::vector<TCharFormat> formats;
    std::vector<int> formatOf(cells.size(), -1);
    std::vector<int> alignmentOf(cells.size(), -1);
    std::vector<QString> textOf(cells.size());
    std::vector<size_t> stepwise;
    for (size_t i = 0; i < cells.size(); ++i) {
        const TPendingCell& cell = cells[i];
        if (cell.empty())
            continue;
        bool plain = !FCellWritten[i];
        const TCharFormat* format = nullptr;
        QString text;
        int alignment = -1;
        for (const TCellStep& step : cell) {
            if (step.Align) {
                alignment = step.Alignment;
                continue;
            }
            if (step.Text.isEmpty() || step.Text.contains(QChar(13)) || (format && !(*format == step.Format)))
                plain = false;
            format = &step.Format;
            text += step.Text;
        }
        if (!plain || !format) {
            stepwise.push_back(i);
            continue;
        }
        const auto found = std::find(formats.begin(), formats.end(), *format);
        formatOf[i] = static_cast<int>(found - formats.begin());
        if (found == formats.end())
            formats.push_back(*format);
        alignmentOf[i] = alignment;
        textOf[i] = std::move(text);
    }

    // The whole table's font size, given at its first write-out with no
    // cell to write step by step, goes onto the rows the others are copied
    // from and into every font set here: a range over the whole table
    // would lay out all its pages again.
    const bool foldFontSize
        = FTableFontSize > 0 && stepwise.empty() && FTableMadeRows >= 1 && FTableMadeRows < rows;
    if (foldFontSize)
        for (TCharFormat& format : formats)
            format.Size = FTableFontSize;

    // The fonts and the alignments of ARows rows from AFirstRow, per
    // rectangle of cells with equal keys (-1: none).
    const auto applyRects = [&](int AFirstRow, int ARows, const auto& AFontKey, const auto& AAlignmentKey) {
        for (const TCellRect& rect : KeyRects(cols, ARows, AFontKey))
            ApplyFormat(nullptr,
                FOpenOfficeTable->GetCellRange(
                    rect.Col1, AFirstRow + rect.Row1, rect.Col2, AFirstRow + rect.Row2),
                formats[static_cast<size_t>(rect.Key)]);
        for (const TCellRect& rect : KeyRects(cols, ARows, AAlignmentKey))
            FOpenOfficeTable->GetCellRange(rect.Col1, AFirstRow + rect.Row1, rect.Col2, AFirstRow + rect.Row2)
                ->Para()
                ->SetHoriAlignment(kAlignments[rect.Key]);
    };
    const auto cellFormat = [&](int ACol, int ARow) { return formatOf[index(ACol, ARow)]; };
    const auto cellAlignment = [&](int ACol, int ARow) { return alignmentOf[index(ACol, ARow)]; };

    const bool wasLocked = FViewLocked;
    SetViewLocked(true);
    try {
        const auto range = OOQuery<table::XCellRange>(FOpenOfficeTable->FTableObj, "XCellRange");
        // The rows still to add are copies of the last row made, and take
        // its cells' fonts and alignments with them. A font or an alignment
        // that all of a column's cells take from that row on is set on that
        // row's cell alone, before it is copied: a range's cursor formats
        // the table's layout up to its cells first, over all the table's
        // pages once it is long.
        std::vector<bool> lastFontDiffers;
        std::vector<bool> lastAlignmentDiffers;
        if (FTableMadeRows >= 1 && FTableMadeRows < rows) {
            const int model = FTableMadeRows - 1;
            const auto columnKey = [&](const std::vector<int>& AKeys, int ACol) {
                const int key = AKeys[index(ACol, model)];
                for (int r = model + 1; r < rows - 1 && key >= 0; ++r)
                    if (AKeys[index(ACol, r)] != key)
                        return -1;
                return key;
            };
            std::vector<int> fontOfColumn(cols);
            std::vector<int> alignmentOfColumn(cols);
            lastFontDiffers.assign(cols, false);
            lastAlignmentDiffers.assign(cols, false);
            for (int c = 0; c < cols; ++c) {
                fontOfColumn[c] = columnKey(formatOf, c);
                alignmentOfColumn[c] = columnKey(alignmentOf, c);
                // The last row (a total) may differ: it is then set back
                // once made, and takes its own below.
                lastFontDiffers[c] = fontOfColumn[c] >= 0 && formatOf[index(c, rows - 1)] != fontOfColumn[c];
                lastAlignmentDiffers[c]
                    = alignmentOfColumn[c] >= 0 && alignmentOf[index(c, rows - 1)] != alignmentOfColumn[c];
            }
            applyRects(
                model, 1, [&](int ACol, int) { return fontOfColumn[ACol]; },
                [&](int ACol, int) { return alignmentOfColumn[ACol]; });
            // The rows above it (the head) are not copied: theirs too while
            // the table is small.
            applyRects(0, model, cellFormat, cellAlignment);
            if (foldFontSize)
                FOpenOfficeTable->GetCellRange(0, 0, cols - 1, model)->Font()->SetHeight(FTableFontSize);
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < model; ++r) {
                    formatOf[index(c, r)] = -1;
                    alignmentOf[index(c, r)] = -1;
                }
            for (int c = 0; c < cols; ++c)
                for (int r = model; r < rows; ++r) {
                    if (fontOfColumn[c] >= 0 && !(r == rows - 1 && lastFontDiffers[c]))
                        formatOf[index(c, r)] = -1;
                    if (alignmentOfColumn[c] >= 0 && !(r == rows - 1 && lastAlignmentDiffers[c]))
                        alignmentOf[index(c, r)] = -1;
                }
        }
        // The texts, in arrays of up to kMaxBlockCells: every cell without
        // text yet, so that each cell of the table goes through an array write
        // once (the office then keeps a format of its own for it, which
        // names the cells' styles in a saved document alike); the plain
        // cells get theirs, the others are empty and written out below.
        for (const TCellRect& rect : KeyRects(
                 cols, rows, [&](int ACol, int ARow) { return FCellWritten[index(ACol, ARow)] ? -1 : 0; })) {
            const int width = rect.Col2 - rect.Col1 + 1;
            const int step = std::clamp(kMaxBlockCells / width, 1, kMaxBlockRows);
            for (int first = rect.Row1; first <= rect.Row2; first += step) {
                const int last = std::min(rect.Row2, first + step - 1);
                uno::Sequence<uno::Sequence<uno::Any>> data(last - first + 1);
                auto* dataRows = data.getArray();
                for (int r = first; r <= last; ++r) {
                    uno::Sequence<uno::Any> row(width);
                    auto* values = row.getArray();
                    for (int c = rect.Col1; c <= rect.Col2; ++c)
                        values[c - rect.Col1] <<= OOStr(textOf[index(c, r)]);
                    dataRows[r - first] = std::move(row);
                }
                AddTableRows(last + 1);
                const auto block = OOQuery<sheet::XCellRangeData>(
                    OOCall([&] { return range->getCellRangeByPosition(rect.Col1, first, rect.Col2, last); }),
                    "XCellRangeData");
                OOCall([&] { block->setDataArray(data); });
            }
        }
        AddTableRows(rows);
        // The last row's cells that differ from its column are set back and
        // take their own through their text, which needs no layout.
        for (int c = 0; c < static_cast<int>(lastFontDiffers.size()); ++c) {
            const size_t i = index(c, rows - 1);
            if (!lastFontDiffers[c] && !lastAlignmentDiffers[c])
                continue;
            TOOTextCursor cursor;
            cursor.FDocument = FOpenOffice->Document();
            const auto text = OOQuery<text::XText>(
                OOCall([&] { return range->getCellByPosition(c, rows - 1); }), "XText");
            cursor.SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
            cursor.GotoStart(false);
            cursor.GotoEnd(true);
            std::vector<OUString> names;
            if (lastFontDiffers[c]) {
                for (const char* name :
                    { "CharColor", "CharFontName", "CharPosture", "CharUnderline", "CharWeight" })
                    names.push_back(OUString::createFromAscii(name));
                // The table's size it keeps.
                if (!foldFontSize)
                    names.push_back(OUString::createFromAscii("CharHeight"));
            }
            if (lastAlignmentDiffers[c])
                names.push_back(OUString::createFromAscii("ParaAdjust"));
            const auto states
                = OOQuery<beans::XMultiPropertyStates>(cursor.CursorObj(), "XMultiPropertyStates");
            OOCall([&] {
                states->setPropertiesToDefault(
                    uno::Sequence<OUString>(names.data(), static_cast<sal_Int32>(names.size())));
            });
            if (formatOf[i] >= 0)
                ApplyFormat(&cursor, nullptr, formats[static_cast<size_t>(formatOf[i])]);
            if (alignmentOf[i] >= 0)
                cursor.Para()->SetHoriAlignment(kAlignments[alignmentOf[i]]);
            formatOf[i] = -1;
            alignmentOf[i] = -1;
        }
        // The fonts and the alignments of the other cells.
        applyRects(0, rows, cellFormat, cellAlignment);
        // The other cells as they were written.
        const int activeCol = FActiveCol;
        const int activeRow = FActiveRow;
        try {
            for (const size_t i : stepwise) {
                FActiveCol = static_cast<int>(i % cols) + 1;
                FActiveRow = static_cast<int>(i / cols) + 1;
                for (const TCellStep& step : cells[i])
                    if (step.Align)
                        AlignDirect(step.Alignment);
                    else
                        WriteDirect(step.Text, step.Format);
            }
        } catch (...) {
            FActiveCol = activeCol;
            FActiveRow = activeRow;
            throw;
        }
        FActiveCol = activeCol;
        FActiveRow = activeRow;
        FOpenOfficeTableCursor.reset();
    } catch (...) {
        if (!wasLocked)
            SetViewLocked(false);
        throw;
    }
    if (!wasLocked)
        SetViewLocked(false);
    if (foldFontSize)
        FTableFontSizeTaken = true;
    for (size_t i = 0; i < cells.size(); ++i)
        if (!cells[i].empty())
            FCellWritten[i] = true;
    WriteLog(QStringLiteral("WordWriter.FlushTable.End"));
}

void TWordWriter::TableSetFontSize(float ASize)
{
    if (!Ready() || !FOpenOfficeTable)
        return;
    // Before the table's first write-out the size goes out with it.
    FTableFontSize = RoundSize(ASize);
    FTableFontSizeTaken = false;
    try {
        FlushTable();
    } catch (...) {
        FTableFontSize = 0;
        throw;
    }
    FTableFontSize = 0;
    if (FTableFontSizeTaken)
        return;
    const int cols = FOpenOfficeTable->Columns()->Count();
    const int rows = FOpenOfficeTable->Rows()->Count();
    FOpenOfficeTable->GetCellRange(0, 0, cols - 1, rows - 1)->Font()->SetHeight(RoundSize(ASize));
}

void TWordWriter::TableAutoFit()
{
    WriteLog(QStringLiteral("WordWriter.TableAutoFit"));
    if (!Ready() || !FOpenOfficeTable)
        return;
    SetViewLocked(false);
    FOpenOffice->AutoFitTable(FOpenOfficeTable);
    if (FTableWidthToPage)
        FOpenOfficeTable->SetHoriOrient(ofhoFull);
    else
        FitTableToPage();
}

void TWordWriter::FitTableToPage()
{
    // The page style of the table's first cell.
    TOOTextCursor cursor;
    cursor.FDocument = FOpenOffice->Document();
    const auto range = OOQuery<table::XCellRange>(FOpenOfficeTable->FTableObj, "XCellRange");
    const auto text = OOQuery<text::XText>(OOCall([&] { return range->getCellByPosition(0, 0); }), "XText");
    cursor.SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
    TOOWriterPageStyle* page = PageStyleAt(&cursor);
    const int available = page->Width() - page->Margin()->Left() - page->Margin()->Right();
    const int width = FOpenOfficeTable->Width();
    if (available <= 0 || width <= available)
        return;
    const std::vector<int> widths = WidthsWithin(FOpenOfficeTable->ColumnWidths(), available);
    WriteLog(QStringLiteral("WordWriter.FitTableToPage %1 %2").arg(width).arg(available));
    // One layout of the table for both changes. The table stays at the
    // left with the text area's width as its own: the document then holds
    // the fitted widths themselves. (A table aligned to the margins is
    // saved at the width its layout last had, which is still the unfitted
    // one when the office has not laid it out again by then.)
    SetViewLocked(true);
    try {
        FOpenOfficeTable->SetWidth(available);
        if (!widths.empty())
            FOpenOfficeTable->SetColumnWidths(widths);
    } catch (...) {
        SetViewLocked(false);
        throw;
    }
    SetViewLocked(false);
}

namespace {
// A graphic object at the cursor (replacing what it spans) showing the
// file. A file the office cannot show leaves no empty object behind.
void InsertPicture(TOOWriter* AWriter, TOOBaseTextCursor* ACursor, const QString& AFileName)
{
    TOOGraphicFrames* frames = AWriter->GraphicFrames();
    frames->Append(QString(), ACursor);
    TOOGraphicFrame* frame = frames->GetGraphicFrame(frames->Count() - 1);
    try {
        // In the line, where the text stands, at the picture's own size.
        OOSetProp(frame->FFrameObj, "AnchorType",
            OOEnum<text::TextContentAnchorType>(text::TextContentAnchorType_AS_CHARACTER));
        frame->LoadFromFile(AFileName);
        const TOpenSize size = frame->ActualSize();
        if (size.Width > 0 && size.Height > 0) {
            frame->SetWidth(size.Width);
            frame->SetHeight(size.Height);
        }
    } catch (...) {
        try {
            OOQuery<lang::XComponent>(frame->FFrameObj, "XComponent")->dispose();
        } catch (...) {
        }
        throw;
    }
}
} // namespace

void TWordWriter::WriteBitmap(const QString& AFileName)
{
    WriteLog(QStringLiteral("WordWriter.WriteBitmapFile"));
    if (!Ready())
        return;
    try {
        InsertPicture(FOpenOffice.get(), WriteCursor(), AFileName);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("WordWriter.WriteBitmapFile"), E);
    }
}

void TWordWriter::SaveToPDF(const QString& AFileName)
{
    WriteLog(QStringLiteral("WordWriter.SaveToPDF"));
    if (!Ready())
        return;
    SetViewLocked(false);
    FOpenOffice->ExportToPDF(AFileName);
}

void TWordWriter::SendToPrinter()
{
    WriteLog(QStringLiteral("WordWriter.SendToPrinter"));
    if (!Ready())
        return;
    SetViewLocked(false);
    TOOWriterPrinter* printer = FOpenOffice->Printer();
    // Without any printer the office starts a job that never ends: say so
    // at once rather than after the wait for the job's end.
    if (printer->Name().isEmpty())
        throw EOleException(QStringLiteral("No printer is set up."));
    printer->SetCopyCount(1);
    printer->Print({ optCopyCount, optPages });
}

const QStringList& TWordWriter::Buffer()
{
    if (FBuffer)
        return *FBuffer;
    FBuffer = std::make_unique<QStringList>();
    if (Ready()) {
        SetViewLocked(false);
        TOOBaseTextCursor* cursors[] = { FOpenOffice->ViewCursor(), FOpenOffice->ModelCursor() };
        for (TOOBaseTextCursor* cursor : cursors) {
            try {
                cursor->GotoStart(false);
                cursor->GotoEnd(true);
                const QString text = TrimControls(cursor->Text());
                cursor->CollapseToStart();
                if (!text.isEmpty())
                    FBuffer->append(text);
            } catch (const std::exception& E) {
                WriteLogException(QStringLiteral("WordWriter.LoadMacroBuffer"), E);
            }
        }
    }
    WriteLog(QStringLiteral("WordWriter.LoadMacroBuffer ") + QString::number(FBuffer->size()));
    return *FBuffer;
}

bool TWordWriter::ContainsText(const QString& AText)
{
    for (const QString& line : Buffer())
        if (line.contains(AText))
            return true;
    return false;
}

bool TWordWriter::GoToMacro(const QString& AMacro, POfficeWriterTextFormatting ATextFormatting)
{
    if (ATextFormatting)
        *ATextFormatting = TOfficeWriterTextFormatting();
    if (!Ready())
        return false;
    SetViewLocked(false);
    const QString placeholder = QStringLiteral("{") + AMacro + QStringLiteral("}");
    if (!FOpenOffice->FindFirst(placeholder, { ospCaseSensitive }))
        return false;
    if (ATextFormatting) {
        TOOCharProperties* font = FOpenOffice->ModelCursor()->Font();
        ATextFormatting->FontName = font->FontName();
        ATextFormatting->FontSize = static_cast<float>(font->Height());
    }
    FOpenOffice->ReplaceAll(placeholder, QString(), { orpCaseSensitive });
    return true;
}

void TWordWriter::ReplaceMacroText(const QString& AFind, const QString& AReplace)
{
    if (!Ready())
        return;
    SetViewLocked(false);
    FOpenOffice->ReplaceAll(AFind, AReplace, { orpCaseSensitive });
}

void TWordWriter::ReplaceMacroByPicture(const QString& AMacro, const QString& AFileName)
{
    if (!Ready())
        return;
    SetViewLocked(false);
    QString file = AFileName;
    QString temporary;
    const TQelDataBase* base = CurrentUserSession().DataBase();
    const QString folder = base ? base->Path() : QString();
    // An attached file of the database is decoded into a plain copy.
    if (!folder.isEmpty() && AFileName.startsWith(folder, Qt::CaseInsensitive)
        && (folder.endsWith(QLatin1Char('/')) || AFileName.mid(folder.size(), 1) == QLatin1String("/"))) {
        EnsureDataBaseFileByPath(AFileName);
        std::unique_ptr<QFile> stream;
        CreateUniqueTempFile(QStringLiteral("Pic%s"), ExtractFileExtNoDot(AFileName), temporary, stream);
        stream.reset();
        try {
            CopyFileDecode(*CurrentUserSession().DataBase(), AFileName, temporary);
        } catch (...) {
            QFile::remove(temporary);
            throw;
        }
        file = temporary;
    }
    try {
        for (int pass = 0; pass < 10; ++pass) {
            if (!FOpenOffice->FindFirst(AMacro, { ospCaseSensitive }))
                break;
            try {
                InsertPicture(FOpenOffice.get(), FOpenOffice->ModelCursor(), file);
            } catch (const std::exception& E) {
                WriteLogException(QStringLiteral("WordWriter.WriteBitmapFile"), E);
            }
        }
    } catch (...) {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        throw;
    }
    if (!temporary.isEmpty())
        QFile::remove(temporary);
}

void TWordWriter::ReplaceRowsMacro(TMacro* AMacro, TMacroRows* ARows, const QStringList& AFieldNames)
{
    if (!Ready())
        return;
    SetViewLocked(false);
    const QString name = AMacro->Name();
    const QString prefix = QStringLiteral("{") + name + QLatin1Char('.');
    bool replaced = false;
    for (int pass = 0; pass < 32; ++pass) {
        bool found = false;
        try {
            found = FOpenOffice->FindFirst(prefix, { ospCaseSensitive });
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("WordWriter.ReplaceRowsMacro"), E);
            break;
        }
        if (!found)
            break;
        TOOTable table;
        table.FTableObj = OOObject(OOGetProp(FOpenOffice->ModelCursor()->CursorObj(), "TextTable"));
        if (!table.FTableObj.is() || table.Rows()->Count() < 2) {
            // A hit outside a table keeps the last pass's outcome.
            if (!replaced)
                break;
            continue;
        }
        replaced = false;
        int templateRow = 1;
        const int cols = table.Rows()->GetRow(templateRow)->ColumnCount();
        std::vector<TCellFont> fonts(cols);
        for (int c = 0; c < cols; ++c) {
            TOOWriterCell* cell = table.GetCell(c, templateRow);
            TOOCharProperties* font = cell->Font();
            fonts[c].Text = cell->AsText();
            fonts[c].Name = font->FontName();
            fonts[c].StyleName = font->FontStyleName();
            fonts[c].Height = font->Height();
            fonts[c].Weight = font->Weight();
            fonts[c].Posture = font->Posture();
            fonts[c].Underline = font->Underline();
        }
        ARows->BeforeGetSumm();
        ARows->First();
        while (!ARows->Eof() && TProgress::Ping()) {
            table.Rows()->Insert(templateRow, 1);
            ++templateRow;
            for (int c = 0; c < cols; ++c) {
                QString text = fonts[c].Text;
                for (const QString& field : AFieldNames) {
                    const QString placeholder = prefix + field + QLatin1Char('}');
                    const qsizetype at = text.indexOf(placeholder);
                    if (at < 0)
                        continue;
                    text.replace(at, placeholder.size(), ARows->GetValueEx(c + 1, templateRow, field));
                    replaced = true;
                }
                TOOWriterCell* cell = table.GetCell(c, templateRow - 1);
                cell->SetAsText(text);
                TOOCharProperties* font = cell->Font();
                font->SetFontName(fonts[c].Name);
                font->SetFontStyleName(fonts[c].StyleName);
                font->SetHeight(fonts[c].Height);
                font->SetWeight(fonts[c].Weight);
                if (fonts[c].Posture != ofpNone)
                    font->SetPosture(fonts[c].Posture);
                if (fonts[c].Underline != ofuNone)
                    font->SetUnderline(fonts[c].Underline);
            }
            ARows->Next();
        }
        TMacroCellRules rules;
        ARows->AfterGetSumm(rules);
        table.Rows()->Delete(templateRow, 1);
        ApplyMergeRules(&table, rules);
        if (!replaced)
            break;
    }
}

void TWordWriter::ApplyMergeRules(TOOTable* ATable, const TMacroCellRules& ARules)
{
    for (auto rule = ARules.rbegin(); rule != ARules.rend(); ++rule) {
        int col = 0, row = 0, farCol = 0, farRow = 0;
        if (rule->MergeMode == mcrmmNone || rule->FarCell == rule->Cell
            || !ParseMacroCellName(rule->Cell, col, row) || !ParseMacroCellName(rule->FarCell, farCol, farRow)
            || (col != farCol && row != farRow))
            continue;
        const QString farText = ATable->GetCell(farCol - 1, farRow - 1)->AsText();
        const QString thisText = ATable->GetCell(col - 1, row - 1)->AsText();
        ATable
            ->GetCellRange(std::min(col, farCol) - 1, std::min(row, farRow) - 1, std::max(col, farCol) - 1,
                std::max(row, farRow) - 1)
            ->Merge();
        ATable->GetCell(std::min(col, farCol) - 1, std::min(row, farRow) - 1)
            ->SetAsText(MergedRuleText(rule->MergeMode, farText, thisText));
    }
}
