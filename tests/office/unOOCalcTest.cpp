// Spreadsheets through the bridge: sheets, the one sheet and cell objects,
// used areas, values as stored in the file, notes, active sheets.
#include "support/OfficeTestSupport.h"

#include "office/unOOCalc.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace css;

namespace {

// Inserts each name after the sheets already there: the position starts at the wrapper's current
// count and goes up by one per name, so on a new document with one sheet "Second" goes to 1 and
// "Third" to 2. The position is narrowed to short because that is the type insertNewByName takes.
void AddSheets(TOOCalc& ACalc, std::initializer_list<const char*> ANames)
{
    uno::Reference<sheet::XSpreadsheetDocument> doc(ACalc.Document(), uno::UNO_QUERY_THROW);
    const auto sheets = doc->getSheets();
    short at = static_cast<short>(ACalc.Sheets()->Count());
    for (const char* name : ANames)
        sheets->insertNewByName(OUString::createFromAscii(name), at++);
}

} // namespace

// GetSheet hands back one TOOCalcSheet that is re-pointed at whichever index is asked, and GetCell
// does the same with one cell object, so a pointer kept from an earlier call follows the latest
// request.
TEST(OOCalc, SheetAndCellObjectsAreRepointed)
{
    auto calc = NewCalcDocument();
    AddSheets(*calc, { "Second", "Third" });
    TOOCalcSheets* sheets = calc->Sheets();
    EXPECT_EQ(sheets->Count(), 3);
    TOOCalcSheet* first = sheets->GetSheet(0);
    // A copy of the raw sheet object, so the next lines can show that asking for the same index
    // again leaves the held sheet in place.
    const TOOVar held = first->FSheetObj;
    EXPECT_EQ(sheets->GetSheet(0), first);
    EXPECT_TRUE(first->FSheetObj == held) << "equal names leave the held sheet";
    TOOCalcSheet* second = sheets->GetSheet(1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->Name(), QLatin1String("Second")) << "a kept pointer sees the latest sheet";
    EXPECT_EQ(sheets->GetSheet(2)->SheetIndex(), 2);

    // FIsNewCell is true after GetCell moves the cell object to other coordinates and false when
    // the same coordinates are asked again; GetCell(2, 1) below moves it and sets the flag again.
    TOOCalcCell* cell = first->GetCell(1, 1);
    EXPECT_TRUE(cell->FIsNewCell);
    EXPECT_EQ(first->GetCell(1, 1), cell);
    EXPECT_FALSE(cell->FIsNewCell) << "the same cell again";
    first->GetCell(2, 1);
    EXPECT_TRUE(cell->FIsNewCell);
    // GetCell takes the column first and then the row, so (2, 1) is C2: neither the first column
    // nor the first row, which is why all four sizes are expected to be above zero.
    EXPECT_GT(cell->Left(), 0);
    EXPECT_GT(cell->Width(), 0);
    EXPECT_GT(cell->Height(), 0);
    EXPECT_GT(cell->Top(), 0);

    // The text cursor is kept while the cell object stays on C2. GotoEnd(false) moves it without
    // selecting, so SetText appends: "Old" then " and new". Moving the cell to (3, 3) gives it a
    // new cursor.
    cell->SetAsText(QStringLiteral("Old"));
    TOOBaseTextCursor* cursor = cell->TextCursor();
    const TOOVar kept = cursor->CursorObj();
    first->GetCell(2, 1);
    EXPECT_TRUE(cell->TextCursor()->CursorObj() == kept) << "kept while the cell is the same";
    cursor->GotoEnd(false);
    cursor->SetText(QStringLiteral(" and new"));
    EXPECT_EQ(cell->AsText(), QLatin1String("Old and new"));
    first->GetCell(3, 3);
    EXPECT_FALSE(cell->TextCursor()->CursorObj() == kept) << "rebuilt for a new cell";
}

TEST(OOCalc, UsedAreaAsATable)
{
    auto calc = NewCalcDocument();
    AddSheets(*calc, { "Block", "Far" });
    TOOCalcSheets* sheets = calc->Sheets();
    TOOCalcSheet* sheet = sheets->GetSheet(1);
    // Fills B2:D5 with the value c * 10 + r, for example 23 in column 2, row 3.
    for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 4; ++r)
            sheet->GetCell(c, r)->SetAsNumber(c * 10 + r);
    sheets->GetSheet(2)->GetCell(25, 99)->SetAsText(QStringLiteral("far"));
    // Each TOpenRangeAddress is sheet, start column, start row, end column, end row. Sheet 0 is
    // empty and reads as all zeros. Sheet 1 is the filled block, from (1, 1) to (3, 4). Sheet 2
    // holds only the cell at column 25, row 99, so its start and end are the same cell.
    const struct
    {
        int Sheet;
        TOpenRangeAddress Used;
    } cases[] = { { 0, { 0, 0, 0, 0, 0 } }, { 1, { 1, 1, 1, 3, 4 } }, { 2, { 2, 25, 99, 25, 99 } } };
    for (const auto& c : cases)
        EXPECT_EQ(sheets->GetSheet(c.Sheet)->UsedArea(), c.Used) << c.Sheet;
}

TEST(OOCalc, ValuesAreStoredAsStringAndFloatAndNotesReadBack)
{
    QTemporaryDir dir;
    auto calc = NewCalcDocument();
    TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
    sheet->GetCell(0, 0)->SetAsText(QStringLiteral("Room 12"));
    sheet->GetCell(0, 1)->SetAsNumber(12.5);
    TOOCalcCell* date = sheet->GetCell(0, 2);
    // The date goes in as a plain number, reads back unchanged and gives the cell the type
    // odtNumber, not a separate date type.
    date->SetAsDate(45000.25);
    EXPECT_EQ(date->AsDate(), 45000.25);
    EXPECT_EQ(date->DataType(), odtNumber);
    // A2 is GetCell(0, 1) and holds 12.5, so the formula gives 25.0. The date is written again
    // afterwards so that the saved file holds 45000.25 as a float.
    date->SetAsFormula(QStringLiteral("=A2*2"));
    EXPECT_EQ(date->DataType(), odtFormula);
    EXPECT_EQ(date->AsNumber(), 25.0);
    date->SetAsDate(45000.25);

    TOOCalcCell* cell = sheet->GetCell(0, 0);
    // A cell with no note reads as the text "null", not as an empty string.
    EXPECT_EQ(cell->Annotation(), QLatin1String("null"));
    cell->SetAnnotation(QStringLiteral("Late arrival"));
    EXPECT_EQ(cell->Annotation(), QLatin1String("Late arrival"));
    EXPECT_EQ(sheet->GetCell(0, 1)->Annotation(), QLatin1String("null"));
    // Naming C1 makes a document named range, which the saved file is expected to list at the last
    // check.
    sheet->GetCell(2, 0)->SetCellName(QStringLiteral("Total"));

    const QString file = dir.filePath(QStringLiteral("values.ods"));
    calc->SaveDocument(file, QString());
    const QByteArray content = UnzipMember(file, QStringLiteral("content.xml"));
    const qsizetype text = content.indexOf("<text:p>Room 12");
    // ASSERT rather than EXPECT, because the position found here is used to search backwards in
    // the next line.
    ASSERT_GT(text, 0);
    // Goes back from the paragraph to the opening tag of the table cell that holds it and takes
    // 120 bytes, enough to see that cell's value-type attribute.
    const QByteArray cellStart = content.mid(content.lastIndexOf("<table:table-cell", text), 120);
    EXPECT_TRUE(cellStart.contains("office:value-type=\"string\"")) << cellStart.toStdString();
    EXPECT_TRUE(content.contains("office:value-type=\"float\" office:value=\"12.5\""));
    EXPECT_TRUE(content.contains("office:value-type=\"float\" office:value=\"45000.25\""));
    EXPECT_TRUE(content.contains("Late arrival"));
    EXPECT_TRUE(content.contains("table:named-range table:name=\"Total\""));
}

TEST(OOCalc, ActiveSheetsSelectionAndSettings)
{
    auto calc = NewCalcDocument();
    AddSheets(*calc, { "Second", "Third" });
    TOOCalcSheets* sheets = calc->Sheets();
    EXPECT_EQ(sheets->ActiveByIndex(), 0);
    sheets->SetActiveByIndex(2);
    EXPECT_EQ(sheets->ActiveByIndex(), 2);
    EXPECT_EQ(sheets->ActiveByName(), QLatin1String("Third"));
    sheets->SetActiveByName(QStringLiteral("Second"));
    EXPECT_EQ(sheets->ActiveByIndex(), 1);
    EXPECT_EQ(sheets->Active()->Name(), QLatin1String("Second"));

    TOOCalcSheet* sheet = sheets->GetSheet(0);
    // The selection belongs to the view, not to the sheet object, so sheet 0 reports sheet 1, the
    // one made active by name just above.
    EXPECT_EQ(sheet->SelectedCellRange().Sheet, 1) << "the view's selection is on the active sheet";
    sheet->SetRepeatTitleRows(true);
    EXPECT_TRUE(sheet->RepeatTitleRows());
    sheet->SetRepeatTitleColumns(true);
    EXPECT_TRUE(sheet->RepeatTitleColumns());
    sheet->SetName(QStringLiteral("Renamed"));
    EXPECT_EQ(sheet->Name(), QLatin1String("Renamed"));
    EXPECT_TRUE(sheet->Visible());
    EXPECT_FALSE(sheet->PageStyle().isEmpty());
    sheet->Rows()->Insert(0, 1);
    sheet->Columns()->GetColumn(0)->SetWidth(3048);
    EXPECT_EQ(sheet->Columns()->GetColumn(0)->Width(), 3048);
    EXPECT_EQ(
        sheet->GetCellRangeByName(QStringLiteral("B2:C3"))->Address(), (TOpenRangeAddress { 0, 1, 1, 2, 2 }));

    calc->SetScreenUpdating(false);
    EXPECT_FALSE(calc->ScreenUpdating());
    calc->SetScreenUpdating(true);
    EXPECT_TRUE(calc->ScreenUpdating());
    // The setting is flipped, checked and then put back, so the document keeps its first value.
    const bool expand = calc->ExpandReferences();
    calc->SetExpandReferences(!expand);
    EXPECT_EQ(calc->ExpandReferences(), !expand);
    calc->SetExpandReferences(expand);
    EXPECT_GT(calc->PageStyles()->Count(), 0);

    // A sheet wrapper bound to no office object: SelectedCellRange returns sheet -1 instead of
    // throwing.
    TOOCalcSheet detached;
    EXPECT_EQ(detached.SelectedCellRange().Sheet, -1) << "errors read as sheet -1";
}
