// Cells, ranges, rows and columns of real spreadsheets and text tables.
#include "OfficeTestRows.h"
#include "support/OfficeTestSupport.h"

#include "office/unOOCalc.h"
#include "office/unOOCells.h"
#include "office/unOOWriter.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextTableCursor.hpp>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace css;

namespace {

// Reaches sheet 0 through the office API directly, without the wrappers. Each cast is
// UNO_QUERY_THROW, so a document without the interface throws instead of giving a null reference.
uno::Reference<sheet::XSpreadsheet> FirstSheet(TOOCalc& ACalc)
{
    uno::Reference<sheet::XSpreadsheetDocument> doc(ACalc.Document(), uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> sheets(doc->getSheets(), uno::UNO_QUERY_THROW);
    return uno::Reference<sheet::XSpreadsheet>(sheets->getByIndex(0), uno::UNO_QUERY_THROW);
}

// Sets the three fields a TOOCalcCellRange works from, so a range can be used without a sheet
// wrapper. Calling it again on the same object re-binds that object to another range.
void PointAt(TOOCalcCellRange& ARange, TOOCalc& ACalc, const char* AName)
{
    const auto sheet = FirstSheet(ACalc);
    ARange.FCellObj = sheet->getCellRangeByName(OUString::createFromAscii(AName));
    ARange.FParentSheetObj = sheet;
    ARange.FDocument = ACalc.Document();
}

// initialize takes rows before columns, which is the reverse of this helper's parameters. The
// table is appended at the end of the document's text, and false inserts it there without
// replacing that position.
uno::Reference<text::XTextTable> InsertTable(TOOWriter& AWriter, int ACols, int ARows)
{
    uno::Reference<lang::XMultiServiceFactory> factory(AWriter.Document(), uno::UNO_QUERY_THROW);
    const auto text
        = uno::Reference<text::XTextDocument>(AWriter.Document(), uno::UNO_QUERY_THROW)->getText();
    uno::Reference<text::XTextTable> table(
        factory->createInstance("com.sun.star.text.TextTable"), uno::UNO_QUERY_THROW);
    table->initialize(ARows, ACols);
    text->insertTextContent(
        text->getEnd(), uno::Reference<text::XTextContent>(table, uno::UNO_QUERY_THROW), false);
    return table;
}

using R = TOOCalcCellRange;

} // namespace

TEST(OOCells, CalcRangePropertiesRoundTrip)
{
    auto calc = NewCalcDocument();
    R range;
    PointAt(range, *calc, "B2:C3");
    const std::vector<TPropertyRow<R>> rows = {
        OO_ROW(R, BackColor, TColor(0x0000FF)),
        OO_ROW(R, BackColorTransparent, true),
        OO_ROW(R, Rotate, 4500),
        OO_ROW(R, HoriAlignment, ohaRight),
        OO_ROW(R, VertAlignment, ovaCenter),
        OO_ROW(R, TextWrap, true),
        OO_ROW(R, Format, 4),
    };
    // The raw property set shows the value the wrapper actually stores.
    uno::Reference<beans::XPropertySet> raw(range.FCellObj, uno::UNO_QUERY_THROW);
    range.SetBackColor(0x0000FF);
    // 0x0000FF given to the wrapper is stored as 0xFF0000: the red and blue bytes are swapped
    // between TColor and the office's colour value.
    EXPECT_EQ(OOAnyToInt(raw->getPropertyValue("CellBackColor")), 0xFF0000) << "red is exchanged";
    // Each row writes its value through the wrapper and reads it back. SCOPED_TRACE names the
    // property when a check fails.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        row.Write(&range);
        EXPECT_EQ(row.Read(&range), row.Expected);
    }
    EXPECT_EQ(range.Address(), (TOpenRangeAddress { 0, 1, 1, 2, 2 }));

    EXPECT_FALSE(range.Merge());
    range.SetMerge(true);
    EXPECT_TRUE(range.Merge());
    range.SetMerge(false);
    EXPECT_FALSE(range.Merge());

    // The third argument is the outer line width; the TableBorder test reads it back as
    // OuterLineWidth 35.
    const TOpenBorderLine line = MakeBorderLine(0xFF0000, 0, 35, 0);
    range.Border()->SetTop(line);
    EXPECT_EQ(range.Border()->Top(), line);
    // Font() keeps one wrapper. After PointAt re-binds the range to E5, the same pointer is
    // returned, and its property object is now the new cell range.
    TOOCharProperties* font = range.Font();
    PointAt(range, *calc, "E5:E5");
    EXPECT_EQ(range.Font(), font) << "the same wrapper, now bound to the other cell";
    EXPECT_TRUE(font->FCharPropertiesObj == range.FCellObj);
}

TEST(OOCells, TableBorderSetAllDrawsTheAskedLines)
{
    auto calc = NewCalcDocument();
    R range;
    PointAt(range, *calc, "A1:C3");
    const TOpenBorderLine line = MakeBorderLine(0x00FF00, 0, 35, 0);
    const TOpenBorderLine none;
    const struct
    {
        TOpenTB Lines;
        bool Outer, Hori, Vert;
    } cases[] = { { otbOuter, true, false, false }, { otbOuterHori, true, true, false },
        { otbOuterVert, true, false, true }, { otbOuterHoriVert, true, true, true },
        { otbNone, false, false, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Lines));
        TOOTableBorder* border = range.TableBorder();
        border->SetAll(line, c.Lines);
        // A line counts as drawn when its outer width is not zero.
        for (const TOpenBorderLine& l : { border->Left(), border->Right(), border->Top(), border->Bottom() })
            EXPECT_EQ(l.OuterLineWidth != 0, c.Outer);
        EXPECT_EQ(border->Horizontal().OuterLineWidth != 0, c.Hori);
        EXPECT_EQ(border->Vertical().OuterLineWidth != 0, c.Vert);
        if (c.Outer) {
            EXPECT_EQ(border->Left().Color, TColor(0x00FF00));
        }
    }
    // After otbNone every line is empty. SetBottom writes only the bottom line, so the top still
    // equals a default TOpenBorderLine.
    range.TableBorder()->SetBottom(line);
    EXPECT_EQ(range.TableBorder()->Bottom().OuterLineWidth, 35);
    EXPECT_EQ(range.TableBorder()->Top(), none) << "one line written, the others left as they were";
}

TEST(OOCells, CalcArraysAndSortFields)
{
    auto calc = NewCalcDocument();
    R range;
    PointAt(range, *calc, "A1:C2");
    // Two rows of three values, matching the shape of A1:C2. The third value of the first row is
    // an empty Variant.
    const Variant rows(Variant::TArray {
        Variant(Variant::TArray { Variant(1.5), Variant(QStringLiteral("text")), Variant() }),
        Variant(Variant::TArray { Variant(2), Variant(QStringLiteral("Ж")), Variant(-3.25) }) });
    range.SetAsArray(rows);
    const Variant read = range.AsArray();
    ASSERT_EQ(read.ArrayLength(), 2);
    EXPECT_EQ(read.ArrayItem(0).ArrayItem(0), Variant(1.5));
    EXPECT_EQ(read.ArrayItem(0).ArrayItem(1), Variant(QStringLiteral("text")));
    EXPECT_EQ(read.ArrayItem(0).ArrayItem(2), Variant(QString())) << "Empty is sent as empty text";
    // The integer 2 comes back as the double 2.0: numbers read back as floating values.
    EXPECT_EQ(read.ArrayItem(1).ArrayItem(0), Variant(2.0));
    EXPECT_EQ(read.ArrayItem(1).ArrayItem(1), Variant(QStringLiteral("Ж")));

    R formulas;
    PointAt(formulas, *calc, "D1:D1");
    // A1 holds 1.5, so the array formula in D1 gives 3.0, which the raw cell read confirms.
    formulas.SetAsFormulaArray(
        Variant(Variant::TArray { Variant(Variant::TArray { Variant(QStringLiteral("=A1*2")) }) }));
    EXPECT_EQ(formulas.AsFormulaArray().ArrayItem(0).ArrayItem(0), Variant(QStringLiteral("=A1*2")));
    EXPECT_EQ(FirstSheet(*calc)->getCellByPosition(3, 0)->getValue(), 3.0);
    EXPECT_GT(range.MaxSortFieldsCount(), 0);
    // A single value instead of an array of rows raises EOleException.
    EXPECT_THROW(range.SetAsArray(Variant(1)), EOleException);
}

TEST(OOCells, RowsInsertAndDeleteOnlyPositiveCounts)
{
    auto calc = NewCalcDocument();
    const auto sheet = FirstSheet(*calc);
    sheet->getCellByPosition(0, 0)->setValue(7);
    TOOCalcRows rows;
    rows.FParentSheetObj = sheet;
    // OOCallCount counts calls to the office. A count of zero or below returns before making any
    // call, so the total does not change.
    const int64_t before = OOCallCount();
    rows.Insert(5, 0);
    rows.Delete(5, -1);
    EXPECT_EQ(OOCallCount(), before) << "no call at all";
    // Inserting two rows at 0 moves the 7 from row 0 to row 2, and deleting row 0 moves it up to
    // row 1.
    rows.Insert(0, 2);
    EXPECT_EQ(sheet->getCellByPosition(0, 2)->getValue(), 7.0);
    rows.Delete(0, 1);
    EXPECT_EQ(sheet->getCellByPosition(0, 1)->getValue(), 7.0);

    TOOCalcRow* row = rows.GetRow(1);
    row->SetHeight(1016);
    EXPECT_EQ(row->Height(), 1016);
    row->SetOptimalHeight(true);
    EXPECT_TRUE(row->OptimalHeight());
    row->SetIsStartOfNewPage(true);
    row->SetIsVisible(false);
    EXPECT_FALSE(row->IsVisible());

    TOOCalcColumns columns;
    columns.FParentSheetObj = sheet;
    TOOCalcColumn* column = columns.GetColumn(2);
    column->SetWidth(5080);
    EXPECT_EQ(column->Width(), 5080);
    column->SetOptimalWidth(true);
    EXPECT_TRUE(column->OptimalWidth());
    // GetColumn, like GetSheet and GetCell, returns one object re-pointed at the asked column.
    EXPECT_EQ(columns.GetColumn(3), column) << "one column object, re-pointed";
}

TEST(OOCells, CellNameDefinesNamedRanges)
{
    auto calc = NewCalcDocument();
    R range;
    const struct
    {
        const char* Range;
        const char* Name;
        const char* Content;
    } cases[] = { { "C1:C1", "OneCell", "C1" }, { "A1:B2", "Block", "A1:B2" } };
    for (const auto& c : cases) {
        PointAt(range, *calc, c.Range);
        range.SetCellName(QLatin1String(c.Name));
    }
    uno::Reference<beans::XPropertySet> doc(calc->Document(), uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> names(doc->getPropertyValue("NamedRanges"), uno::UNO_QUERY_THROW);
    for (const auto& c : cases) {
        uno::Reference<sheet::XNamedRange> named(
            names->getByName(OUString::createFromAscii(c.Name)), uno::UNO_QUERY_THROW);
        // The dollar signs of absolute references are removed from the stored content before it is
        // compared with the plain range text.
        EXPECT_EQ(OOQStr(named->getContent()).remove(QLatin1Char('$')), QLatin1String(c.Content)) << c.Name;
    }
    PointAt(range, *calc, "D4:D4");
    // "Block" was defined in the loop above, so naming D4 with it throws EOleException instead of
    // moving the name.
    EXPECT_THROW(range.SetCellName(QStringLiteral("Block")), EOleException) << "a name that exists";
}

TEST(OOCells, WriterCellsTakeTextPropertiesFromTheirCursor)
{
    QTemporaryDir dir;
    auto writer = NewWriterDocument();
    const auto table = InsertTable(*writer, 3, 2);
    TOOWriterCellRange range;
    range.FCellObj
        = uno::Reference<table::XCellRange>(table, uno::UNO_QUERY_THROW)->getCellRangeByName("A1:B1");
    // Selecting from A1 to B1 makes the cursor cover the same cells as the range. The wrapper
    // takes its text properties from the cursor, not from the cell range.
    const auto cursor = table->createCursorByCellName("A1");
    cursor->gotoCellByName("B1", true);
    range.FTTCursor = cursor;

    EXPECT_TRUE(range.Font()->FCharPropertiesObj == range.FTTCursor);
    EXPECT_TRUE(range.Para()->FParaPropertiesObj == range.FTTCursor);
    range.SetAsArray(Variant(Variant::TArray {
        Variant(Variant::TArray { Variant(QStringLiteral("left")), Variant(QStringLiteral("right")) }) }));
    EXPECT_EQ(range.AsArray().ArrayItem(0).ArrayItem(1), Variant(QStringLiteral("right")));
    // The file check at the end expects this weight to be saved as a bold font weight.
    range.Font()->SetWeight(150);
    EXPECT_EQ(range.Font()->Weight(), 150);
    range.SetBackColor(0x00FFFF);
    EXPECT_EQ(range.BackColor(), TColor(0x00FFFF));
    EXPECT_EQ(range.RangeName(), QLatin1String("A1:B1"));

    TOOWriterCellRange cell;
    cell.FCellObj = table->getCellByName("C2");
    cell.FTTCursor = table->createCursorByCellName("C2");
    cell.SetVertAlignment(ofvoCenter);
    EXPECT_EQ(cell.VertAlignment(), ofvoCenter);
    cell.SetBackColorTransparent(false);
    EXPECT_FALSE(cell.BackColorTransparent());

    // After this call returns true, the saved file is expected to show A1 and B1 joined into one
    // cell that spans two columns.
    EXPECT_TRUE(range.Merge());
    const QString file = dir.filePath(QStringLiteral("merged.odt"));
    writer->SaveDocument(file, QString());
    const QByteArray content = UnzipMember(file, QStringLiteral("content.xml"));
    EXPECT_TRUE(content.contains("table:number-columns-spanned=\"2\"")) << "the saved table joins A1 and B1";
    EXPECT_TRUE(content.contains("fo:font-weight=\"bold\""));
}
