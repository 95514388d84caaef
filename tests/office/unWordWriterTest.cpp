// The text document writer: engine choice and texts without an office; the
// grid's text sequence, styled writes, templates with tables and pictures,
// PDF export and printing with the private office, read back from the
// document the writer showed or wrote.
#include "office/unWordWriter.h"
#include "OfficeTestPriceRows.h"
#include "card/base/unFiles.h"
#include "common/cuLocalization.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "model/GeneralTestSupport.h"
#include "office/unExcelWriter.h"
#include "office/unOOConnection.h"
#include "office/unOOPageStyles.h"
#include "office/unOOUno.h"
#include "office/unOOWriter.h"
#include "support/OfficeTestSupport.h"
#include "support/PrivateCups.h"
#include "support/TestLog.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace css;

// The engine choice is tested with the spreadsheet writer's.
TEST(WordWriter, TheWordModeLogsAndRaisesItsNotInstalledText)
{
    const QString russian = QStringLiteral(
        "Microsoft Word не установлен или установленная версия не поддерживает автоматизацию через COM");
    const QString english = QStringLiteral(
        "Microsoft Word is not installed, or the installed version does not support automation through COM");
    const uint16_t language = Localization().ActiveLanguage();
    const uint16_t defaultLanguage = Localization().DefaultLanguage();
    Localization().SetDefaultLanguage(LangRussian);
    for (const uint16_t lang : { LangEnglishUS, LangRussian }) {
        Localization().SetActiveLanguage(lang);
        TTestLog log;
        try {
            TWordWriter writer(wwmMSWord);
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), lang == LangRussian ? russian : english) << lang;
        }
        const QStringList lines = log.Lines();
        ASSERT_GE(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("I;WordWriter.Mode 0"));
        EXPECT_EQ(lines[1], QStringLiteral("I;WordWriter.Template "));
        EXPECT_EQ(lines[2], QStringLiteral("I;WordWriter.LoadFrom "));
        EXPECT_TRUE(lines[3].startsWith(QLatin1String("E;"))) << lines[3].toStdString();
    }
    Localization().SetActiveLanguage(language);
    Localization().SetDefaultLanguage(defaultLanguage);
}

namespace {
// A member of the copy a writer freed with ShowAtFinish showed; the copy is
// removed after the last member asked for.
QByteArray ShownMember(const QString& AMember, bool ARemove = true)
{
    if (OfficeShellLauncher().Urls.size() != 1)
        return QByteArray();
    const QString file = OfficeShellLauncher().Urls[0].toLocalFile();
    const QByteArray content = UnzipMember(file, AMember);
    if (ARemove) {
        QFile::remove(file);
        OfficeShellLauncher().Urls.clear();
    }
    return content;
}

// The paragraph texts of a content.xml, in document order ("|" between
// the cells of a table row, a table row per entry).
QStringList Paragraphs(const QByteArray& AContent)
{
    QString xml = QString::fromUtf8(AContent);
    xml.replace(QRegularExpression(QStringLiteral("<text:s/>")), QStringLiteral(" "));
    QStringList r;
    static const QRegularExpression re(QStringLiteral("<text:p[^>]*/>|<text:p[^>]*>(.*?)</text:p>"));
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        QString text = it.next().captured(1);
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        r << text;
    }
    return r;
}
} // namespace

TEST(WordWriterOffice, TheGridSequenceReadsBackFromTheShownCopy)
{
    EnsureOfficeRunning();
    OfficeShellLauncher().Urls.clear();
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        EXPECT_TRUE(writer.AutoMoveCursor());
        EXPECT_EQ(writer.Size(), 12.0f);
        EXPECT_EQ(writer.Color(), wdColorAutomatic);
        writer.SetLandscapeOrientation();
        writer.SetFontName(QStringLiteral("DejaVu Serif"));
        writer.SetSize(20);
        writer.Writeln(QStringLiteral("Rooms"));
        writer.SetSize(12);
        writer.WriteTable(3, 3, false, true);
        EXPECT_EQ(writer.ActiveCol(), 1);
        EXPECT_EQ(writer.ActiveRow(), 1);
        for (const char* head : { "No", "Name", "Price" }) {
            writer.Write(QString::fromUtf8(head), { fsBold }, clDefault);
            writer.NextCol();
        }
        const char* rows[][3] = { { "1", "Sea view", "12.50" }, { "2", "", "9.00" } };
        for (const auto& row : rows) {
            writer.NextRow(true);
            for (const char* text : row) {
                writer.SetAlignment(*text >= '0' && *text <= '9' ? waRight : waLeft);
                if (*text)
                    writer.Write(QString::fromUtf8(text));
                writer.NextCol();
            }
        }
        writer.TableSetFontSize(10);
        writer.TableAutoFit();
        writer.ExitTable();
        EXPECT_EQ(writer.ActiveCol(), 0);
        writer.Writeln();
        writer.Write(QStringLiteral("Итого:  21.50"));
        writer.Writeln();
        writer.Write(QStringLiteral("Red"), { fsItalic, fsUnderline }, 0x0000FF);
        writer.Write(QStringLiteral("Plain"));
        EXPECT_TRUE(writer.FontStyle().IsEmpty());
        EXPECT_EQ(writer.Color(), wdColorAutomatic);
    }
    const QByteArray styles = ShownMember(QStringLiteral("styles.xml"), false);
    const QByteArray content = ShownMember(QStringLiteral("content.xml"));
    ASSERT_FALSE(content.isEmpty());
    const QStringList paragraphs = Paragraphs(content);
    EXPECT_EQ(paragraphs,
        QStringList({ "Rooms", "No", "Name", "Price", "1", "Sea view", "12.50", "2", "", "9.00", "",
            "Итого:  21.50", "RedPlain" }))
        << paragraphs.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(styles.contains("style:print-orientation=\"landscape\"")) << "the page style turned";
    EXPECT_TRUE(content.contains("fo:font-size=\"20pt\""));
    EXPECT_TRUE(content.contains("fo:font-size=\"10pt\"")) << "the table's size";
    EXPECT_TRUE(content.contains("fo:font-weight=\"bold\""));
    EXPECT_TRUE(content.contains("fo:text-align=\"end\"")) << "right-aligned numbers";
    EXPECT_TRUE(content.contains("#c0c0c0")) << "silver borders";
    EXPECT_TRUE(content.contains("table:align=\"left\"")) << "not page-wide, so fitting narrows it";
    EXPECT_TRUE(content.contains("fo:color=\"#ff0000\"")) << "the styled write's colour";
    EXPECT_TRUE(content.contains("fo:font-style=\"italic\""));
    EXPECT_TRUE(content.contains("DejaVu Serif"));
}

// Fitted tables and the page: one that fits stays at its content's width
// and at the left; one that comes out wider than the page's text area
// spans that area, its narrow columns as wide as in the table that fits
// and its wide ones narrowed, their texts wrapping; one asked to span the
// page spans it. The document declares those widths themselves, for any
// reader of its absolute widths, however late the office lays the table
// out again (once here not before the document is saved: its view held
// locked); every cell keeps its text off its side borders.
TEST(WordWriterOffice, AFittedTableStaysWithinItsPage)
{
    EnsureOfficeRunning();
    OfficeShellLauncher().Urls.clear();
    const QString longText = QStringLiteral("Acme Trading Company of the Northern Riverside, main office");
    const QStringList wideCells = { QStringLiteral("42"), QStringLiteral("Sea view"), longText, longText,
        longText, QStringLiteral("info@acme-trading-riverside.example.com") };
    const auto writeTable = [](TWordWriter& AWriter, const QStringList& ACells, bool AWidthToPage) {
        AWriter.WriteTable(int(ACells.size()), 2, AWidthToPage, true);
        for (const QString& cell : ACells) {
            AWriter.Write(cell.left(4), { fsBold }, clDefault);
            AWriter.NextCol();
        }
        AWriter.NextRow(true);
        for (const QString& cell : ACells) {
            AWriter.Write(cell);
            AWriter.NextCol();
        }
        AWriter.TableSetFontSize(10);
        AWriter.TableAutoFit();
        AWriter.ExitTable();
        AWriter.Writeln();
    };
    // The widths a table declares: within the area, its columns' summing
    // to its own; its cells padded at their sides.
    const auto expectDeclaredWithin = [](const TSavedTextTable& ATable, int AArea, const char* AWhat) {
        EXPECT_GT(ATable.Width, 0) << AWhat;
        EXPECT_LE(ATable.Width, AArea) << AWhat;
        int sum = 0;
        for (const int width : ATable.Columns)
            sum += width;
        EXPECT_NEAR(sum, ATable.Width, ATable.Columns.size()) << AWhat;
        EXPECT_GE(ATable.CellSidePadding, 50) << AWhat;
    };
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writeTable(writer, { QStringLiteral("42"), QStringLiteral("Sea view") }, false);
        writeTable(writer, wideCells, false);
        writeTable(writer, { QStringLiteral("42"), QStringLiteral("Sea view") }, true);
    }
    QByteArray styles = ShownMember(QStringLiteral("styles.xml"), false);
    QByteArray content = ShownMember(QStringLiteral("content.xml"));
    int area = SavedTextAreaWidth(styles);
    ASSERT_GT(area, 15000);
    QList<TSavedTextTable> tables = SavedTextTables(content);
    ASSERT_EQ(tables.size(), 3);
    const TSavedTextTable& fits = tables[0];
    const TSavedTextTable& wide = tables[1];
    ASSERT_EQ(fits.Columns.size(), 2);
    ASSERT_EQ(wide.Columns.size(), 6);
    EXPECT_EQ(fits.Align, QStringLiteral("left"));
    EXPECT_LT(fits.Width, area / 2);
    EXPECT_GE(wide.Width, area - 10);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(wide.Columns[i], fits.Columns[i], 20) << i << ": a narrow column kept";
    for (int i = 2; i < 6; ++i)
        EXPECT_GT(wide.Columns[i], wide.Columns[1]) << i;
    EXPECT_GE(tables[2].Width, area - 10) << "asked to span the page";
    expectDeclaredWithin(fits, area, "fits");
    expectDeclaredWithin(wide, area, "wide");
    expectDeclaredWithin(tables[2], area, "asked to span the page");
    EXPECT_TRUE(Paragraphs(content).contains(longText));

    // The view held locked from the start.
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        HoldViewLocked(writer.OpenOffice());
        writeTable(writer, wideCells, false);
    }
    styles = ShownMember(QStringLiteral("styles.xml"), false);
    content = ShownMember(QStringLiteral("content.xml"));
    area = SavedTextAreaWidth(styles);
    tables = SavedTextTables(content);
    ASSERT_EQ(tables.size(), 1);
    ASSERT_EQ(tables[0].Columns.size(), 6);
    EXPECT_GE(tables[0].Width, area - 10) << "laid out late";
    expectDeclaredWithin(tables[0], area, "laid out late");
}

// A table of 62 columns, more than a landscape page holds side by side:
// its cells are named as the text document names them (a-z after Z, then
// AA), so the fonts and alignments given by ranges reach the cells they
// were written to, from the 27th column on too; it is fitted to its page
// without an error, and the document holds every row and cell.
TEST(WordWriterOffice, ATableOfSixtyTwoColumnsIsWrittenAndFittedWhole)
{
    EnsureOfficeRunning();
    OfficeShellLauncher().Urls.clear();
    constexpr int cols = 62;
    constexpr int rows = 4;
    const auto cellText = [](int ACol, int ARow) {
        return ARow == 0 ? QStringLiteral("Caption %1").arg(ACol)
                         : QStringLiteral("Value %1 of row %2").arg(ACol).arg(ARow);
    };
    // Right-aligned from the 40th column: the rows' alignments come in
    // ranges that begin past Z.
    const auto alignmentOf = [](int ACol) { return ACol >= 39 ? waRight : waLeft; };
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writer.SetLandscapeOrientation();
        writer.WriteTable(cols, rows, false, true);
        for (int c = 0; c < cols; ++c) {
            writer.Write(cellText(c, 0), { fsBold }, clDefault);
            writer.NextCol();
        }
        for (int r = 1; r < rows; ++r) {
            writer.NextRow(true);
            for (int c = 0; c < cols; ++c) {
                writer.SetAlignment(alignmentOf(c));
                writer.Write(cellText(c, r));
                writer.NextCol();
            }
        }
        ASSERT_NO_THROW(writer.TableSetFontSize(8));
        TOOTable* table = writer.OpenOfficeTable();
        for (const auto& [col, name] : { std::pair { 25, "Z1" }, std::pair { 26, "a1" },
                 std::pair { 51, "z1" }, std::pair { 52, "AA1" }, std::pair { 61, "AJ1" } }) {
            EXPECT_EQ(table->GetCell(col, 0)->RangeName(), QLatin1String(name)) << col;
            EXPECT_EQ(table->GetCell(col, 0)->AsText(), cellText(col, 0)) << col;
        }
        EXPECT_EQ(table->GetCellRange(0, 1, cols - 1, rows - 1)->RangeName(), QStringLiteral("A2:AJ4"));
        for (const int c : { 0, 26, 38, 39, 45, 52, 61 })
            for (int r = 1; r < rows; ++r)
                EXPECT_EQ(table->GetCellRange(c, r, c, r)->Para()->HoriAlignment(),
                    alignmentOf(c) == waRight ? ophRight : ophLeft)
                    << c << ", " << r;
        for (const int c : { 30, 61 })
            EXPECT_GT(table->GetCellRange(c, 0, c, 0)->Font()->Weight(), 100) << c << ": the bold head";
        TTestLog log;
        ASSERT_NO_THROW(writer.TableAutoFit());
        EXPECT_TRUE(log.Lines().filter(QStringLiteral("OpenOffice.Error")).isEmpty())
            << log.Lines().join(u'\n').toStdString();
        writer.ExitTable();
    }
    const QByteArray styles = ShownMember(QStringLiteral("styles.xml"), false);
    const QByteArray content = ShownMember(QStringLiteral("content.xml"));
    const int area = SavedTextAreaWidth(styles);
    ASSERT_GT(area, 20000) << "landscape";
    const QList<TSavedTextTable> tables = SavedTextTables(content);
    ASSERT_EQ(tables.size(), 1);
    ASSERT_EQ(tables[0].Columns.size(), cols);
    EXPECT_LE(tables[0].Width, area);
    EXPECT_GE(tables[0].Width, area - 10) << "fitted to the page";
    for (const int width : tables[0].Columns)
        EXPECT_GT(width, 2 * 100) << "wider than the cells' side spaces";
    const QStringList paragraphs = Paragraphs(content);
    QStringList expected;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            expected << cellText(c, r);
    EXPECT_EQ(paragraphs.mid(paragraphs.indexOf(cellText(0, 0)), cols * rows), expected);
}

namespace {
// content.xml without the edit session marks, which differ between two
// documents made alike.
QByteArray ComparableContent(const QByteArray& AContent)
{
    QString xml = QString::fromUtf8(AContent);
    xml.remove(QRegularExpression(QStringLiteral(" officeooo:(paragraph-)?rsid=\"[0-9a-f]*\"")));
    return xml.toUtf8();
}

// The shown content.xml of what AWrite writes, made comparable: cell by
// cell, then in blocks (the writer's way from then on).
struct TBothWays
{
    QByteArray CellByCell;
    QByteArray Blocks;
};

TBothWays WrittenBothWays(const std::function<void(TWordWriter&)>& AWrite)
{
    TBothWays result;
    for (const bool cellByCell : { true, false }) {
        TWordWriter::SetTablesCellByCell(cellByCell);
        OfficeShellLauncher().Urls.clear();
        {
            TWordWriter writer(wwmLibreOpenOfficeWriter);
            AWrite(writer);
        }
        (cellByCell ? result.CellByCell : result.Blocks)
            = ComparableContent(ShownMember(QStringLiteral("content.xml")));
    }
    return result;
}

// A table of every kind of cell write: a bold head, aligned cells, empty
// cells, a cell in two fonts, a cell with a paragraph end, an empty write,
// a coloured one, cells written again after the table was written out, and
// a write past the table's end (refused). The table starts a paragraph,
// or follows text in one (ABeforeLine: "Before" without its line end).
void WriteMixedTable(TWordWriter& AWriter, bool ABeforeLine)
{
    AWriter.SetFontName(QStringLiteral("DejaVu Sans"));
    AWriter.Write(QStringLiteral("Before"));
    if (ABeforeLine)
        AWriter.Writeln();
    AWriter.WriteTable(4, 5, false, true);
    for (const char* head : { "No", "Name", "Price", "Notes" }) {
        AWriter.Write(QString::fromUtf8(head), { fsBold }, clDefault);
        AWriter.NextCol();
    }
    for (int r = 1; r <= 3; ++r) {
        AWriter.NextRow(true);
        AWriter.SetAlignment(waRight);
        AWriter.Write(QString::number(r));
        AWriter.NextCol();
        if (r != 2) {
            AWriter.SetAlignment(r == 1 ? waCenter : waJustify);
            AWriter.Write(QStringLiteral("Room %1").arg(r));
        }
        AWriter.NextCol();
        AWriter.SetAlignment(waRight);
        AWriter.Write(QStringLiteral("%1.50").arg(r * 10));
        AWriter.NextCol();
        if (r == 1) {
            AWriter.Write(QStringLiteral("plain "));
            AWriter.Write(QStringLiteral("red"), { fsItalic, fsUnderline }, 0x0000FF);
        } else if (r == 2) {
            AWriter.Writeln(QStringLiteral("first"));
            AWriter.SetAlignment(waRight);
            AWriter.Write(QStringLiteral("second"));
        } else {
            AWriter.Write(QString());
            AWriter.SetColor(0x00FF00);
            AWriter.Write(QStringLiteral("green"));
            AWriter.SetColor(wdColorAutomatic);
        }
    }
    AWriter.TableSetFontSize(10);
    AWriter.EnterCell(2, 3);
    AWriter.Write(QStringLiteral("late"));
    AWriter.EnterCell(1, 5);
    AWriter.SetSize(14);
    AWriter.Write(QStringLiteral("Total"));
    AWriter.SetSize(12);
    AWriter.EnterCell(1, 6);
    EXPECT_THROW(AWriter.Write(QStringLiteral("outside")), EOleException);
    AWriter.TableAutoFit();
    AWriter.ExitTable();
    AWriter.Writeln(QStringLiteral("After"));
}
} // namespace

// The table written in blocks is the table the cell-by-cell writes made.
TEST(WordWriterOffice, ATableWrittenInBlocksIsTheCellByCellOne)
{
    EnsureOfficeRunning();
    const auto [cellByCell, blocks]
        = WrittenBothWays([](TWordWriter& AWriter) { WriteMixedTable(AWriter, true); });
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(Paragraphs(blocks),
        QStringList({ "Before", "No", "Name", "Price", "Notes", "1", "Room 1", "10.50", "plain red", "2",
            "late", "20.50", "first", "second", "3", "Room 3", "30.50", "green", "Total", "", "", "", "After",
            "" }))
        << Paragraphs(blocks).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(blocks.toStdString(), cellByCell.toStdString());

    // A table written in the middle of a line splits it as the cell-by-cell
    // one does.
    const auto [lineCellByCell, lineBlocks]
        = WrittenBothWays([](TWordWriter& AWriter) { WriteMixedTable(AWriter, false); });
    EXPECT_EQ(Paragraphs(lineBlocks).mid(0, 2), QStringList({ "Before", "No" }))
        << Paragraphs(lineBlocks).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lineBlocks.toStdString(), lineCellByCell.toStdString());
}

namespace {
// A table whose rows but the last are alike column by column (each column
// in one font and alignment) and whose last row, a total, differs: empty
// cells, a cell in another font and alignment, a cell in another alignment
// only.
void WriteTotalTable(TWordWriter& AWriter)
{
    AWriter.WriteTable(3, 9, false, true);
    for (const char* head : { "No", "Name", "Price" }) {
        AWriter.Write(QString::fromUtf8(head), { fsBold }, clDefault);
        AWriter.NextCol();
    }
    for (int r = 1; r <= 7; ++r) {
        AWriter.NextRow(true);
        AWriter.SetAlignment(waRight);
        AWriter.Write(QString::number(r));
        AWriter.NextCol();
        AWriter.SetAlignment(waLeft);
        AWriter.Write(QStringLiteral("Room %1").arg(r), { fsItalic }, clDefault);
        AWriter.NextCol();
        AWriter.SetAlignment(waRight);
        AWriter.Write(QStringLiteral("%1.50").arg(r * 10));
        AWriter.NextCol();
    }
    AWriter.NextRow(true);
    AWriter.NextCol();
    AWriter.SetAlignment(waRight);
    AWriter.Write(QStringLiteral("Total"), { fsBold }, clDefault);
    AWriter.NextCol();
    AWriter.SetAlignment(waCenter);
    AWriter.Write(QStringLiteral("280.00"));
    AWriter.TableSetFontSize(10);
    AWriter.TableAutoFit();
    AWriter.ExitTable();
    AWriter.Writeln(QStringLiteral("After"));
}
} // namespace

// A total row unlike the rows above it keeps its own fonts and alignments.
TEST(WordWriterOffice, ATableWithATotalWrittenInBlocksIsTheCellByCellOne)
{
    EnsureOfficeRunning();
    const auto [cellByCell, blocks] = WrittenBothWays(WriteTotalTable);
    const QStringList paragraphs = Paragraphs(blocks);
    ASSERT_EQ(paragraphs.size(), 3 * 9 + 2);
    EXPECT_EQ(paragraphs.mid(3 * 8, 4), QStringList({ "", "Total", "280.00", "After" }));
    EXPECT_EQ(blocks.toStdString(), cellByCell.toStdString());
}

namespace {
// A table of two columns longer than one array write (its rows are added a
// block at a time), bordered, a bold head, aligned cells, sized and fitted.
void WriteLongTable(TWordWriter& AWriter)
{
    AWriter.WriteTable(2, 1101, false, true);
    for (const char* head : { "No", "Name" }) {
        AWriter.Write(QString::fromUtf8(head), { fsBold }, clDefault);
        AWriter.NextCol();
    }
    for (int r = 1; r <= 1100; ++r) {
        AWriter.NextRow(true);
        AWriter.SetAlignment(waRight);
        AWriter.Write(QString::number(r));
        AWriter.NextCol();
        AWriter.SetAlignment(r % 3 ? waLeft : waCenter);
        AWriter.Write(QStringLiteral("Room %1").arg(r));
        AWriter.NextCol();
    }
    AWriter.TableSetFontSize(10);
    AWriter.TableAutoFit();
    AWriter.ExitTable();
    AWriter.Writeln(QStringLiteral("After"));
}
} // namespace

// A table of more rows than one block is the cell-by-cell one too.
TEST(WordWriterOffice, ALongTableWrittenInBlocksIsTheCellByCellOne)
{
    EnsureOfficeRunning();
    const auto [cellByCell, blocks] = WrittenBothWays(WriteLongTable);
    const QStringList paragraphs = Paragraphs(blocks);
    ASSERT_EQ(paragraphs.size(), 2 + 2 * 1100 + 2);
    EXPECT_EQ(paragraphs.mid(0, 4), QStringList({ "No", "Name", "1", "Room 1" }));
    EXPECT_EQ(paragraphs.mid(2 * 1100, 3), QStringList({ "1100", "Room 1100", "After" }));
    EXPECT_EQ(blocks.toStdString(), cellByCell.toStdString());
}

// The calls crossing to the office for a table grow with its blocks of
// rows (a few calls each), not with its rows.
TEST(WordWriterOffice, TheOfficeCallsOfATableGrowWithItsBlocksNotItsRows)
{
    EnsureOfficeRunning();
    int64_t calls[2] = {};
    const int rows[2] = { 20, 400 };
    for (int i = 0; i < 2; ++i) {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writer.SetShowAtFinish(false);
        const int64_t before = OOCallCount();
        writer.WriteTable(3, rows[i] + 1, false, true);
        for (const char* head : { "No", "Name", "Price" }) {
            writer.Write(QString::fromUtf8(head), { fsBold }, clDefault);
            writer.NextCol();
        }
        for (int r = 1; r <= rows[i]; ++r) {
            writer.NextRow(true);
            writer.SetAlignment(waRight);
            writer.Write(QString::number(r));
            writer.NextCol();
            writer.SetAlignment(waLeft);
            writer.Write(QStringLiteral("Room %1").arg(r));
            writer.NextCol();
            writer.SetAlignment(waRight);
            writer.Write(QStringLiteral("%1.00").arg(r));
            writer.NextCol();
        }
        writer.TableSetFontSize(10);
        writer.ExitTable();
        calls[i] = OOCallCount() - before;
    }
    EXPECT_LT(calls[0], 100);
    EXPECT_GE(calls[1], calls[0]);
    EXPECT_LT(calls[1] - calls[0], (rows[1] - rows[0]) / 20);
}

namespace {
// How many of the office's open documents keep no undo steps.
int DocumentsWithUndoLocked()
{
    auto& connection = TOfficeConnection::Instance();
    const auto desktop = OOQuery<frame::XDesktop>(connection.ServiceManager()->createInstanceWithContext(
                                                      "com.sun.star.frame.Desktop", connection.Context()),
        "XDesktop");
    const auto documents = desktop->getComponents()->createEnumeration();
    int locked = 0;
    while (documents->hasMoreElements()) {
        const uno::Reference<document::XUndoManagerSupplier> undo(documents->nextElement(), uno::UNO_QUERY);
        if (undo.is() && undo->getUndoManager()->isLocked())
            ++locked;
    }
    return locked;
}
} // namespace

// The document keeps no undo steps while a table is written, and keeps them
// again once it is left: what the user does in the shown document can be
// undone.
TEST(WordWriterOffice, ATableIsWrittenWithoutUndoStepsAndLeavesUndoOn)
{
    EnsureOfficeRunning();
    const int before = DocumentsWithUndoLocked();
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writer.SetShowAtFinish(false);
        writer.WriteTable(2, 301, false, true);
        EXPECT_EQ(DocumentsWithUndoLocked(), before + 1);
        for (int r = 1; r <= 300; ++r) {
            writer.NextRow(true);
            writer.Write(QString::number(r));
            writer.NextCol();
            writer.Write(QStringLiteral("Room %1").arg(r));
        }
        writer.TableSetFontSize(10);
        writer.TableAutoFit();
        writer.ExitTable();
        EXPECT_EQ(DocumentsWithUndoLocked(), before);
        writer.Writeln(QStringLiteral("After"));
    }
    // A writer freed inside its table leaves none locked either.
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writer.SetShowAtFinish(false);
        writer.WriteTable(2, 3, false, true);
        writer.Write(QStringLiteral("No"));
    }
    EXPECT_EQ(DocumentsWithUndoLocked(), before);
}

namespace {
// A text document with the paragraphs and, after them, a table of the
// rows (cells split at "|"), saved under the name with the filter.
void MakeDocument(const QString& AFileName, const QStringList& AParagraphs, const QStringList& ATableRows,
    const char* AFilter = "writer8")
{
    auto doc = NewWriterDocument();
    const auto text = uno::Reference<text::XTextDocument>(doc->Document(), uno::UNO_QUERY_THROW)->getText();
    text->setString(OOStr(AParagraphs.join(QLatin1Char('\r'))));
    if (!ATableRows.isEmpty()) {
        doc->ModelCursor()->GotoEnd(false);
        const int cols = static_cast<int>(ATableRows[0].split(QLatin1Char('|')).size());
        doc->Tables()->Insert(cols, static_cast<int>(ATableRows.size()), QString(), doc->ModelCursor());
        TOOTable* table = doc->Tables()->GetTable(0);
        for (int r = 0; r < ATableRows.size(); ++r) {
            const QStringList cells = ATableRows[r].split(QLatin1Char('|'));
            for (int c = 0; c < cells.size(); ++c)
                table->GetCell(c, r)->SetAsText(cells[c]);
        }
    }
    uno::Sequence<beans::PropertyValue> args(1);
    args.getArray()[0].Name = "FilterName";
    args.getArray()[0].Value <<= OUString::createFromAscii(AFilter);
    uno::Reference<frame::XStorable>(doc->Document(), uno::UNO_QUERY_THROW)
        ->storeToURL(OOStr(FileNameToURL(AFileName)), args);
}
} // namespace

TEST(WordWriterOffice, ATemplateWithTablesPicturesAndPlaceholders)
{
    EnsureOfficeRunning();
    QTemporaryDir dir;
    const QString templ = dir.filePath(QStringLiteral("t.odt"));
    MakeDocument(templ,
        { QStringLiteral("Hotel {NAME}"), QStringLiteral("Logo {PIC} and {PIC}"),
            QStringLiteral("Broken {BAD}."), QStringLiteral("Stamp {NONE}."), QStringLiteral("Here: {HERE}"),
            QStringLiteral("Count {COUNT(T)}") },
        { QStringLiteral("No|Price"), QStringLiteral("{T.#}|{T.N} EUR"),
            QStringLiteral("Total|{SUMM(T.N)}") });
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    OfficeShellLauncher().Urls.clear();
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter, templ);
        EXPECT_TRUE(writer.ContainsText(QStringLiteral("{T.N}"))) << "the table's text is searched too";
        writer.Macros()->Add(QStringLiteral("NAME"), QStringLiteral("Seaside"));
        auto* macros = static_cast<TOfficeWriterMacros*>(writer.Macros());
        macros->AddPicture(QStringLiteral("PIC"), picture);
        macros->AddPicture(QStringLiteral("BAD"), broken);
        macros->AddPicture(QStringLiteral("NONE"), QString());
        macros->AddObject(
            QStringLiteral("T"), std::make_unique<TPriceRows>(QStringLiteral("B5"), QStringLiteral("A5")));
        writer.ReplaceMacros(false, QString(), 0, 0);

        TOfficeWriterTextFormatting format;
        EXPECT_FALSE(writer.GoToMacro(QStringLiteral("MISSING"), &format));
        ASSERT_TRUE(writer.GoToMacro(QStringLiteral("HERE"), &format));
        EXPECT_FALSE(format.FontName.isEmpty());
        EXPECT_EQ(format.FontSize, 12.0f);
        writer.SetAutoMoveCursor(false);
        writer.Write(QStringLiteral("inserted"));
    }
    const QByteArray content = ShownMember(QStringLiteral("content.xml"));
    ASSERT_FALSE(content.isEmpty());
    const QStringList paragraphs = Paragraphs(content);
    EXPECT_EQ(paragraphs,
        QStringList({ "Hotel Seaside", "Logo  and ", "Broken .", "Stamp .", "Here: inserted", "Count 3", "No",
            "Price", "1", "10 EUR", "2", "20 EUR", "3", "30 EUR", "Total, 60", "" }))
        << paragraphs.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(content.count("<draw:image"), 2) << "each picture placeholder, the broken one leaving nothing";
    EXPECT_TRUE(content.contains("table:number-columns-spanned=\"2\"")) << "the total row's cells merged";
}

namespace {
class WordWriterDataBase : public GeneralDataBaseFixture
{
};
} // namespace

// A picture attached to a record (stored encoded in the database folder) is
// decoded into a temporary copy for the office, which is gone afterwards.
TEST_F(WordWriterDataBase, APictureOfTheDatabaseFolderIsDecodedFirst)
{
    EnsureOfficeRunning();
    OpenNew();
    const QString store = Base->Path() + QStringLiteral("ClientsFiles/");
    QDir().mkpath(store);
    const QString source = Dir.filePath(QStringLiteral("photo.png"));
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(source));
    CopyFileEncode(*Base, false, source, store + QStringLiteral("r1-photo.png"), false);
    ASSERT_TRUE(IsEncodedFile(store + QStringLiteral("r1-photo.png")));
    const QString templ = Dir.filePath(QStringLiteral("t.odt"));
    MakeDocument(templ, { QStringLiteral("Photo {PHOTO}") }, {});
    const QDir temp(GetTempFolder());
    const QStringList before = temp.entryList({ QStringLiteral("*.png") }, QDir::Files);
    OfficeShellLauncher().Urls.clear();
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter, templ);
        static_cast<TOfficeWriterMacros*>(writer.Macros())
            ->AddPicture(QStringLiteral("PHOTO"), store + QStringLiteral("r1-photo.png"));
        writer.ReplaceMacros(false, QString(), 0, 0);
    }
    EXPECT_EQ(temp.entryList({ QStringLiteral("*.png") }, QDir::Files), before)
        << "the decoded copy is removed";
    const QByteArray content = ShownMember(QStringLiteral("content.xml"));
    EXPECT_EQ(content.count("<draw:image"), 1);
    EXPECT_FALSE(content.contains("{PHOTO}"));
}

// The attached-files panel's PDF copy: a DOCX opened, exported, and the
// writer freed with ShowAtFinish False leaves no document open.
TEST(WordWriterOffice, ADocxBecomesAPdfAndNothingStaysOpen)
{
    EnsureOfficeRunning();
    QTemporaryDir dir;
    const QString docx = dir.filePath(QStringLiteral("letter.docx"));
    MakeDocument(
        docx, { QStringLiteral("Dear guest,"), QStringLiteral("Ваш номер готов.") }, {}, "MS Word 2007 XML");
    const QString pdf = dir.filePath(QStringLiteral("letter.PDF"));
    const int open = OpenOfficeDocumentCount();
    OfficeShellLauncher().Urls.clear();
    TTestLog log;
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter, QString(), docx);
        writer.SaveToPDF(pdf);
        writer.SetShowAtFinish(false);
    }
    EXPECT_EQ(OpenOfficeDocumentCount(), open);
    EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Dear guest,"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ваш номер готов.")));
    const QStringList lines = log.Lines();
    for (const char* tag :
        { "I;WordWriter.Mode 1", "I;WordWriter.OpenOfficeCreated", "I;WordWriter.DocumentCreated",
            "I;WordWriter.SaveToPDF", "I;WordWriter.Destroy.Begin", "I;WordWriter.Destroy.End" })
        EXPECT_TRUE(lines.contains(QString::fromUtf8(tag))) << tag;
    EXPECT_TRUE(lines.contains(QStringLiteral("I;WordWriter.LoadFrom ") + docx));
}

// Each writer freed with ShowAtFinish False closes its own document.
TEST(WordWriterOffice, EachWriterFreedUnshownLeavesNoDocumentOpen)
{
    EnsureOfficeRunning();
    const int open = OpenOfficeDocumentCount();
    OfficeShellLauncher().Urls.clear();
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writer.Writeln(QStringLiteral("text"));
        writer.WriteTable(2, 2, true, false);
        writer.Write(QStringLiteral("cell"));
        writer.TableAutoFit();
        EXPECT_EQ(writer.OpenOfficeTable()->HoriOrient(), ofhoFull) << "a page-wide table stays page-wide";
        EXPECT_EQ(OpenOfficeDocumentCount(), open + 1);
        writer.SetShowAtFinish(false);
    }
    EXPECT_EQ(OpenOfficeDocumentCount(), open);
    {
        TExcelWriter writer(ewmLibreOpenOfficeCalc);
        writer.Put(QStringLiteral("cell"));
        EXPECT_EQ(OpenOfficeDocumentCount(), open + 1);
        writer.SetShowAtFinish(false);
    }
    EXPECT_EQ(OpenOfficeDocumentCount(), open);
    EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
}

// The writer prints to the office's printer: the private CUPS's PDF printer
// gets the text. An office without a print system has no printer (a job
// would never report its end): the caller gets the writer's error at once,
// never a print done.
TEST(WordWriterOffice, SendToPrinterPrintsOrRaises)
{
    EnsureOfficeRunning();
    TTestLog log;
    {
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writer.SetFontName(QStringLiteral("Nimbus Sans"));
        writer.Writeln(QStringLiteral("Printed page"));
        const int before = int(PrivateCups::PdfFiles().size());
        if (!PrivateCups::Running()
            || !PrivateCups::OfficePrinterProblem(writer.OpenOffice()->Printer()).isEmpty()) {
            TOOPrinter::SetPrintTimeout(1500);
            try {
                writer.SendToPrinter();
                ADD_FAILURE() << "a print without a printer passed as done";
            } catch (const EOleException& E) {
                EXPECT_EQ(E.Message(), QStringLiteral("No printer is set up."));
            }
            TOOPrinter::SetPrintTimeout(120000);
        } else {
            writer.SendToPrinter();
            ASSERT_TRUE(PrivateCups::WaitForPdfFiles(before + 1));
            EXPECT_EQ(PdfText(PrivateCups::PdfFiles().last()).simplified(), QStringLiteral("Printed page"));
        }
        writer.SetShowAtFinish(false);
    }
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;WordWriter.SendToPrinter")));
}

TEST(WordWriterOffice, ACancelledConstructionLeavesAWriterThatDoesNothing)
{
    EnsureOfficeRunning();
    const int open = OpenOfficeDocumentCount();
    OfficeShellLauncher().Urls.clear();
    {
        TProgressRun run(QString(), { poAllowCancel, poNoInformCancelled });
        ASSERT_TRUE(TProgress::RequestCancel());
        TWordWriter writer(wwmLibreOpenOfficeWriter);
        writer.Writeln(QStringLiteral("x"));
        writer.WriteTable(2, 2, false, true);
        writer.Write(QStringLiteral("y"));
        writer.TableSetFontSize(10);
        writer.TableAutoFit();
        writer.SetLandscapeOrientation();
        writer.WriteBitmap(QStringLiteral("/nonexistent.png"));
        writer.SendToPrinter();
        EXPECT_FALSE(writer.ContainsText(QStringLiteral("x")));
        EXPECT_FALSE(writer.GoToMacro(QStringLiteral("x"), nullptr));
    }
    EXPECT_EQ(OpenOfficeDocumentCount(), open);
    EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
}
