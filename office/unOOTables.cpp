/*
 * Wraps Writer text tables through UNO. TOOTables reaches the document's tables by index and hands
 * out one reused TOOTable item, repointed at the table asked for. That item in turn owns reused
 * sub-items: rows, columns, a cell, a cell range, the border, the margin and a table cursor. Each
 * sub-item is rebound to the current table object whenever it is fetched, so a pointer from an
 * earlier Get call follows the latest one. Properties are read and written by name through
 * OOGetProp and OOSetProp, while interface methods are queried with OOQuery and called inside
 * OOCall. Insert creates a new table and places it at a Writer cursor.
 */
#include "office/unOOTables.h"

#include "office/unOpenOffice.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/style/BreakType.hpp>
#include <com/sun/star/table/TableBorderDistances.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/TableColumnSeparator.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextTableCursor.hpp>
#include <com/sun/star/text/XTextTablesSupplier.hpp>

#include <algorithm>
#include <cmath>

using namespace css;
using uno::Any;

// ---------------------------------------------------------------------------
// TOOWriterCell

TOpenDT TOOWriterCell::DataType() const
{
    // "Type" is the cell's getType (CellContentType).
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    // The UNO content type is cast straight to TOpenDT, so the two enumerations must keep the same
    // order of values.
    return static_cast<TOpenDT>(OOCall([&] { return c->getType(); }));
}

QString TOOWriterCell::AsText() const
{
    // Reads the cell's whole text as one string; SetAsText replaces that content in the same way.
    const auto r = OOQuery<text::XTextRange>(FCellObj, "XTextRange");
    return OOQStr(OOCall([&] { return r->getString(); }));
}

void TOOWriterCell::SetAsText(const QString& AValue)
{
    const auto r = OOQuery<text::XTextRange>(FCellObj, "XTextRange");
    OOCall([&] { r->setString(OOStr(AValue)); });
}

QString TOOWriterCell::AsFormula() const
{
    // Returns the formula text of the cell, whether or not the cell actually holds a formula.
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    return OOQStr(OOCall([&] { return c->getFormula(); }));
}

void TOOWriterCell::SetAsFormula(const QString& AValue)
{
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    OOCall([&] { c->setFormula(OOStr(AValue)); });
}

double TOOWriterCell::AsNumber() const
{
    // Reads the cell's numeric value through XCell, whatever the cell's content type.
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    return OOCall([&] { return c->getValue(); });
}

void TOOWriterCell::SetAsNumber(double AValue)
{
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    OOCall([&] { c->setValue(AValue); });
}

// ---------------------------------------------------------------------------
// Rows and columns

TColor TOOWriterTableRow::BackColor() const
{
    // Read as an integer, narrowed to sal_Int32, then converted to TColor; SetBackColor converts
    // the other way.
    return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(OOGetProp(FRowObj, "BackColor"))));
}

void TOOWriterTableRow::SetBackColor(TColor AValue)
{
    OOSetProp(FRowObj, "BackColor", Any(OOColorToUno(AValue)));
}

bool TOOWriterTableRow::BackColorTransparent() const
{
    return OOAnyToBool(OOGetProp(FRowObj, "BackTransparent"));
}

void TOOWriterTableRow::SetBackColorTransparent(bool AValue)
{
    OOSetProp(FRowObj, "BackTransparent", Any(AValue));
}

int TOOWriterTableRow::Height() const
{
    // The Height property, read as an integer; SetHeight writes it back as sal_Int32.
    return static_cast<int>(OOAnyToInt(OOGetProp(FRowObj, "Height")));
}

void TOOWriterTableRow::SetHeight(int AValue)
{
    OOSetProp(FRowObj, "Height", Any(static_cast<sal_Int32>(AValue)));
}

bool TOOWriterTableRow::AutoHeight() const
{
    return OOAnyToBool(OOGetProp(FRowObj, "IsAutoHeight"));
}

void TOOWriterTableRow::SetAutoHeight(bool AValue)
{
    OOSetProp(FRowObj, "IsAutoHeight", Any(AValue));
}

int TOOWriterTableRow::ColumnCount() const
{
    uno::Sequence<text::TableColumnSeparator> separators;
    // If the property cannot be extracted as a separator sequence, separators stays empty; for
    // example, three separators give four columns.
    OOGetProp(FRowObj, "TableColumnSeparators") >>= separators;
    // High bound - low bound + 2: an empty list gives 1.
    return separators.getLength() + 1;
}

namespace {
// Looks up the rows object afresh on every call; nothing is cached between calls.
uno::Reference<table::XTableRows> RowsOf(const TOOVar& ATable)
{
    const auto t = OOQuery<text::XTextTable>(ATable, "XTextTable");
    return OOCall([&] { return t->getRows(); });
}
} // namespace

int TOOWriterTableRows::Count() const
{
    const auto rows = RowsOf(FParentTableObj);
    return OOCall([&] { return rows->getCount(); });
}

void TOOWriterTableRows::Insert(int AIndex, int ACount)
{
    // A zero or negative count does nothing; AIndex is passed on unchecked.
    if (ACount <= 0)
        return;
    const auto rows = RowsOf(FParentTableObj);
    OOCall([&] { rows->insertByIndex(AIndex, ACount); });
}

void TOOWriterTableRows::Delete(int AIndex, int ACount)
{
    // As with Insert, a count of zero or less returns before any UNO call.
    if (ACount <= 0)
        return;
    const auto rows = RowsOf(FParentTableObj);
    OOCall([&] { rows->removeByIndex(AIndex, ACount); });
}

TOOWriterTableRow* TOOWriterTableRows::GetRow(int AIndex)
{
    const auto rows = RowsOf(FParentTableObj);
    // Repoints the single reused row item, so earlier row pointers now see this row.
    FRow->FRowObj = OOObject(OOCall([&] { return rows->getByIndex(AIndex); }));
    return FRow.get();
}

int TOOWriterTableColumns::Count() const
{
    // Counts through the table's columns object, not through a row's separators, so merged rows do
    // not change the result.
    const auto t = OOQuery<text::XTextTable>(FParentTableObj, "XTextTable");
    const auto columns = OOCall([&] { return t->getColumns(); });
    return OOCall([&] { return columns->getCount(); });
}

// ---------------------------------------------------------------------------
// TOOTable

TOOTable::TOOTable()
    : FRows(std::make_unique<TOOWriterTableRows>())
    , FColumns(std::make_unique<TOOWriterTableColumns>())
    , FCell(std::make_unique<TOOWriterCell>())
    , FCellRange(std::make_unique<TOOWriterCellRange>())
    , FTableBorder(std::make_unique<TOOTableBorder>())
    , FTextTableCursor(std::make_unique<TOOTextTableCursor>())
    , FMargin(std::make_unique<TOOMargin>())
{
}

TOOTable::~TOOTable() = default;

void TOOTable::Reset()
{
    // Clears the table reference and remembered name, then every sub-item, so none keeps a
    // reference to the old table.
    FTableObj.clear();
    FOldName.clear();
    FRows->Reset();
    FColumns->Reset();
    FCell->Reset();
    FCellRange->Reset();
    FTableBorder->Reset();
    FTextTableCursor->Reset();
    FMargin->Reset();
}

TOOWriterCell* TOOTable::GetCell(int ACol, int ARow)
{
    const auto range = OOQuery<table::XCellRange>(FTableObj, "XCellRange");
    const auto table = OOQuery<text::XTextTable>(FTableObj, "XTextTable");
    // Both the cell object and a table cursor named after the cell are replaced on each call;
    // FIsNewCell is raised every time.
    FCell->FCellObj = OOCall([&] { return range->getCellByPosition(ACol, ARow); });
    FCell->FTTCursor
        = OOCall([&] { return table->createCursorByCellName(OOStr(OOTextTableCellName(ACol, ARow))); });
    FCell->FIsNewCell = true;
    return FCell.get();
}

TOOWriterCellRange* TOOTable::GetCellRange(int AStartCol, int AStartRow, int AEndCol, int AEndRow)
{
    const auto range = OOQuery<table::XCellRange>(FTableObj, "XCellRange");
    const auto table = OOQuery<text::XTextTable>(FTableObj, "XTextTable");
    FCellRange->FCellObj
        = OOCall([&] { return range->getCellRangeByPosition(AStartCol, AStartRow, AEndCol, AEndRow); });
    const QString start = OOTextTableCellName(AStartCol, AStartRow);
    const QString end = OOTextTableCellName(AEndCol, AEndRow);
    const auto cursor
        = OOCall([&] { return table->createCursorByCellName(OOStr(start + QLatin1Char(':') + end)); });
    FCellRange->FTTCursor = cursor;
    OOCall([&] { cursor->gotoCellByName(OOStr(end), true); });
    FCellRange->FIsNewCell = true;
    return FCellRange.get();
}

TOOWriterTableRows* TOOTable::Rows()
{
    // Each accessor below rebinds its sub-item to the current table before returning it.
    FRows->FParentTableObj = FTableObj;
    return FRows.get();
}

TOOWriterTableColumns* TOOTable::Columns()
{
    FColumns->FParentTableObj = FTableObj;
    return FColumns.get();
}

TOOTableBorder* TOOTable::TableBorder()
{
    FTableBorder->FTableBorderObj = FTableObj;
    return FTableBorder.get();
}

TOOMargin* TOOTable::Margin()
{
    FMargin->FMarginObj = FTableObj;
    return FMargin.get();
}

TOOTextTableCursor* TOOTable::TextTableCursor()
{
    const QString name = Name();
    // A new cursor at A1 is made only when the table's name differs from the last name seen, so
    // switching to an equally named table keeps the old cursor.
    if (name != FOldName) {
        const auto table = OOQuery<text::XTextTable>(FTableObj, "XTextTable");
        FTextTableCursor->SetCursorObj(OOCall([&] { return table->createCursorByCellName("A1"); }));
        FOldName = name;
    }
    return FTextTableCursor.get();
}

QString TOOTable::Name() const
{
    const auto n = OOQuery<container::XNamed>(FTableObj, "XNamed");
    return OOQStr(OOCall([&] { return n->getName(); }));
}

void TOOTable::SetName(const QString& AValue)
{
    const auto n = OOQuery<container::XNamed>(FTableObj, "XNamed");
    OOCall([&] { n->setName(OOStr(AValue)); });
}

// Name is the C++ accessor, Uno the property string; BackColorTransparent maps to
// "BackTransparent".
#define OO_TB_BOOL(Name, Uno)                                                                                \
    bool TOOTable::Name() const                                                                              \
    {                                                                                                        \
        return OOAnyToBool(OOGetProp(FTableObj, Uno));                                                       \
    }                                                                                                        \
    void TOOTable::Set##Name(bool AValue)                                                                    \
    {                                                                                                        \
        OOSetProp(FTableObj, Uno, Any(AValue));                                                              \
    }
OO_TB_BOOL(RepeatHeadline, "RepeatHeadline")
OO_TB_BOOL(KeepTogether, "KeepTogether")
OO_TB_BOOL(Split, "Split")
OO_TB_BOOL(IsWidthRelative, "IsWidthRelative")
OO_TB_BOOL(BackColorTransparent, "BackTransparent")
#undef OO_TB_BOOL

#define OO_TB_INT(Name, Type)                                                                                \
    int TOOTable::Name() const                                                                               \
    {                                                                                                        \
        return static_cast<int>(OOAnyToInt(OOGetProp(FTableObj, #Name)));                                    \
    }                                                                                                        \
    void TOOTable::Set##Name(int AValue)                                                                     \
    {                                                                                                        \
        OOSetProp(FTableObj, #Name, Any(static_cast<Type>(AValue)));                                         \
    }
OO_TB_INT(PageNumberOffset, sal_Int16)
OO_TB_INT(HeaderRowCount, sal_Int32)
OO_TB_INT(Width, sal_Int32)
OO_TB_INT(RelativeWidth, sal_Int16)
#undef OO_TB_INT

TColor TOOTable::BackColor() const
{
    return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(OOGetProp(FTableObj, "BackColor"))));
}

void TOOTable::SetBackColor(TColor AValue)
{
    OOSetProp(FTableObj, "BackColor", Any(OOColorToUno(AValue)));
}

TOpenShadowFormat TOOTable::ShadowFormat() const
{
    return OOReadShadowFormat(FTableObj, "ShadowFormat");
}

void TOOTable::SetShadowFormat(const TOpenShadowFormat& AValue)
{
    OOSetProp(FTableObj, "ShadowFormat", OOShadowFormatAny(AValue));
}

TOpenBT TOOTable::BreakType() const
{
    // Read as a plain integer but written through OOEnum as style::BreakType.
    return static_cast<TOpenBT>(OOAnyToInt(OOGetProp(FTableObj, "BreakType")));
}

void TOOTable::SetBreakType(TOpenBT AValue)
{
    OOSetProp(FTableObj, "BreakType", OOEnum<style::BreakType>(AValue));
}

TOpenFHO TOOTable::HoriOrient() const
{
    return static_cast<TOpenFHO>(OOAnyToInt(OOGetProp(FTableObj, "HoriOrient")));
}

void TOOTable::SetHoriOrient(TOpenFHO AValue)
{
    // Written as sal_Int16.
    OOSetProp(FTableObj, "HoriOrient", Any(static_cast<sal_Int16>(AValue)));
}

QString TOOTable::PageDescName() const
{
    return OOAnyToString(OOGetProp(FTableObj, "PageDescName"));
}

void TOOTable::SetPageDescName(const QString& AValue)
{
    OOSetProp(FTableObj, "PageDescName", Any(OOStr(AValue)));
}

// Separator positions run from 0 to TableColumnRelativeSum and are scaled to the table's Width.
// For example, with a sum of 10000, a width of 17000 and separators at 2500 and 7500, the result
// is 4250, 8500, 4250. Each width is rounded on its own, so the total can differ from Width by a
// little.
std::vector<int> TOOTable::ColumnWidths() const
{
    const Any value = OOGetProp(FTableObj, "TableColumnSeparators");
    uno::Sequence<text::TableColumnSeparator> separators;
    if (!(value >>= separators))
        return {};
    const double sum = static_cast<double>(OOAnyToInt(OOGetProp(FTableObj, "TableColumnRelativeSum")));
    const double width = Width();
    // A zero or negative sum would divide by zero below, so it gives an empty list.
    if (sum <= 0)
        return {};
    std::vector<int> widths;
    widths.reserve(static_cast<size_t>(separators.getLength()) + 1);
    double from = 0;
    for (const text::TableColumnSeparator& separator : separators) {
        widths.push_back(static_cast<int>(std::lround((separator.Position - from) * width / sum)));
        from = separator.Position;
    }
    // The last column runs from the final separator up to the relative sum.
    widths.push_back(static_cast<int>(std::lround((sum - from) * width / sum)));
    return widths;
}

// Only proportions are set; the table's width is left unchanged. Exactly one more width than there
// are separators is required, otherwise the call does nothing. Negative widths count as zero, and
// an all-zero list is ignored. For example, widths 1, 2, 1 with a sum of 10000 and a total of 4
// give positions (10000+2)/4 = 2500 and (30000+2)/4 = 7500.
void TOOTable::SetColumnWidths(const std::vector<int>& AWidths)
{
    uno::Sequence<text::TableColumnSeparator> separators;
    OOGetProp(FTableObj, "TableColumnSeparators") >>= separators;
    if (AWidths.size() != static_cast<size_t>(separators.getLength()) + 1)
        return;
    long long total = 0;
    for (const int width : AWidths)
        total += std::max(width, 0);
    if (total <= 0)
        return;
    const long long sum = OOAnyToInt(OOGetProp(FTableObj, "TableColumnRelativeSum"));
    auto* items = separators.getArray();
    long long done = 0;
    for (sal_Int32 i = 0; i < separators.getLength(); ++i) {
        done += std::max(AWidths[static_cast<size_t>(i)], 0);
        // The running total never exceeds total, so each position stays between 0 and sum; adding
        // total/2 rounds half up.
        items[i].Position = static_cast<sal_Int16>((done * sum + total / 2) / total);
    }
    OOSetProp(FTableObj, "TableColumnSeparators", Any(separators));
}

void TOOTable::SetCellSideDistance(int AValue)
{
    table::TableBorderDistances distances;
    distances.LeftDistance = static_cast<sal_Int16>(AValue);
    distances.RightDistance = static_cast<sal_Int16>(AValue);
    distances.IsLeftDistanceValid = true;
    distances.IsRightDistanceValid = true;
    // Top and bottom are flagged not valid, so only the side distances carry a value.
    distances.IsTopDistanceValid = false;
    distances.IsBottomDistanceValid = false;
    OOSetProp(FTableObj, "TableBorderDistances", Any(distances));
}

// ---------------------------------------------------------------------------
// TOOTables

namespace {
uno::Reference<container::XIndexAccess> TablesOf(const TOOVar& ADocument)
{
    const auto s = OOQuery<text::XTextTablesSupplier>(ADocument, "XTextTablesSupplier");
    // The tables supplier's container is queried for index access before counting or indexing.
    return OOQuery<container::XIndexAccess>(OOCall([&] { return s->getTextTables(); }), "XIndexAccess");
}
} // namespace

int TOOTables::Count() const
{
    const auto tables = TablesOf(FDocument);
    return OOCall([&] { return tables->getCount(); });
}

TOOTable* TOOTables::GetTable(int AIndex)
{
    const auto tables = TablesOf(FDocument);
    // Repoints the single reused table item; its sub-items rebind when they are next fetched.
    FTable->FTableObj = OOObject(OOCall([&] { return tables->getByIndex(AIndex); }));
    return FTable.get();
}

void TOOTables::Insert(int ACols, int ARows, const QString& ATableName, TOOBaseCursor* ACursor)
{
    // A null cursor, or one whose type is octOther, throws before anything is created.
    if (!ACursor || ACursor->CursorType() == octOther)
        throw Exception(QStringLiteral("Cursor must be a Writer property."));
    const auto factory = OOQuery<lang::XMultiServiceFactory>(FDocument, "XMultiServiceFactory");
    const auto table = OOQuery<text::XTextTable>(
        OOCall([&] { return factory->createInstance("com.sun.star.text.TextTable"); }), "XTextTable");
    // initialize takes rows first, so ARows and ACols appear here in the opposite order to the
    // parameter list.
    OOCall([&] { table->initialize(ARows, ACols); });
    const auto doc = OOQuery<text::XTextDocument>(FDocument, "XTextDocument");
    const auto text = OOCall([&] { return doc->getText(); });
    const auto at = OOQuery<text::XTextRange>(ACursor->CursorObj(), "XTextRange");
    // Throws at once if the new table cannot be queried as text content.
    const uno::Reference<text::XTextContent> content(table, uno::UNO_QUERY_THROW);
    // With absorb false, the table is inserted at the cursor without replacing any selected text.
    OOCall([&] { text->insertTextContent(at, content, false); });
    // The name is set only after insertion and only when one is given; otherwise the table keeps
    // the name the document assigns.
    if (!ATableName.isEmpty()) {
        const auto n = OOQuery<container::XNamed>(table, "XNamed");
        OOCall([&] { n->setName(OOStr(ATableName)); });
    }
}
