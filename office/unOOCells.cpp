/*
 * Wraps office spreadsheet cells, cell ranges, table cells of text documents, rows and columns,
 * and converts between the bridge's nested Variant arrays and the office's row sequences. Each
 * wrapper holds an office object reference (FCellObj, FTTCursor or FRowColObj) and reads or writes
 * its properties by name. Owned sub-objects such as the font, paragraph and border are created
 * once and re-pointed at that reference on every request, so a pointer kept earlier follows the
 * latest object. Spreadsheet cells hand the cell object to font and paragraph, while text-table
 * cells hand over their table cursor.
 */
#include "office/unOOCells.h"

#include "office/unOpenOffice.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellHoriJustify.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/CellVertJustify.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XTextTableCursor.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <com/sun/star/util/XSortable.hpp>

using namespace css;
using uno::Any;

// ---------------------------------------------------------------------------
// Arrays

uno::Sequence<uno::Sequence<Any>> OOArrayToUno(const Variant& AValue)
{
    // The input must be exactly two levels deep, rows then cells. For example,
    // [[1,"a"],[true,null]] becomes the doubles and strings 1.0 and "a", then true and an empty
    // string.
    if (!AValue.IsArray())
        throw EOleException(QStringLiteral("Type mismatch: an array of rows is expected."));
    // The outer sequence is sized first and then filled by index through getArray, so each row is
    // placed at its own position.
    uno::Sequence<uno::Sequence<Any>> rows(AValue.ArrayLength());
    auto* r = rows.getArray();
    for (int i = 0; i < AValue.ArrayLength(); ++i) {
        const Variant& row = AValue.ArrayItem(i);
        if (!row.IsArray())
            throw EOleException(QStringLiteral("Type mismatch: an array of rows is expected."));
        uno::Sequence<Any> cells(row.ArrayLength());
        auto* c = cells.getArray();
        for (int j = 0; j < row.ArrayLength(); ++j) {
            const Variant& v = row.ArrayItem(j);
            switch (v.Kind()) {
            case vkEmpty:
            case vkNull:
                // A void element ends the office (it crashes): empty text
                // is what an empty cell reads as.
                c[j] <<= OUString();
                break;
            case vkBoolean:
                c[j] <<= v.AsBoolean();
                break;
            case vkString:
                c[j] <<= OOStr(v.AsString());
                break;
            case vkArray:
                throw EOleException(QStringLiteral("Type mismatch: a cell value is an array."));
            // Every other kind, such as integers or dates, goes through AsDouble, so a date is
            // written as its floating day value.
            default:
                c[j] <<= v.AsDouble();
                break;
            }
        }
        r[i] = cells;
    }
    return rows;
}

// Maps each office element back by its type class: void becomes an empty Variant, strings and
// booleans keep their kind, and everything else is read as a double, so integer cells return as
// doubles.
Variant OOArrayFromUno(const uno::Sequence<uno::Sequence<Any>>& AValue)
{
    Variant::TArray rows;
    rows.reserve(AValue.getLength());
    for (const auto& row : AValue) {
        Variant::TArray cells;
        cells.reserve(row.getLength());
        for (const Any& a : row) {
            switch (a.getValueTypeClass()) {
            case uno::TypeClass_VOID:
                cells.emplace_back();
                break;
            case uno::TypeClass_STRING:
                cells.emplace_back(OOAnyToString(a));
                break;
            case uno::TypeClass_BOOLEAN:
                cells.emplace_back(OOAnyToBool(a));
                break;
            default:
                cells.emplace_back(OOAnyToDouble(a));
                break;
            }
        }
        rows.emplace_back(std::move(cells));
    }
    return Variant(std::move(rows));
}

// ---------------------------------------------------------------------------
// TOOBaseCell

TOOBaseCell::TOOBaseCell()
    : FFont(std::make_unique<TOOCharProperties>())
    , FPara(std::make_unique<TOOParaProperties>())
    , FBorder(std::make_unique<TOOBorder>())
{
}

// Releases the border, the paragraph and then the font, in the reverse of the order the
// constructor created them.
TOOBaseCell::~TOOBaseCell()
{
    FBorder.reset();
    FPara.reset();
    FFont.reset();
}

// After Reset the wrapper points at nothing, and property calls use the cleared reference until a
// caller assigns FCellObj again.
void TOOBaseCell::Reset()
{
    FCellObj.clear();
    FFont->Reset();
    FPara->Reset();
    FBorder->Reset();
}

// The font object is re-pointed at the current cell on each call, so two callers holding this
// pointer always see the latest cell.
TOOCharProperties* TOOBaseCell::GetFont()
{
    FFont->FCharPropertiesObj = FCellObj;
    return FFont.get();
}

TOOParaProperties* TOOBaseCell::GetPara()
{
    FPara->FParaPropertiesObj = FCellObj;
    return FPara.get();
}

TOOBorder* TOOBaseCell::Border()
{
    FBorder->FBorderObj = FCellObj;
    return FBorder.get();
}

// Reads the NumberFormat key as an integer, and the setter writes it back as a 32-bit value.
int TOOBaseCell::Format() const
{
    return static_cast<int>(OOAnyToInt(OOGetProp(FCellObj, "NumberFormat")));
}

void TOOBaseCell::SetFormat(int AValue)
{
    OOSetProp(FCellObj, "NumberFormat", Any(static_cast<sal_Int32>(AValue)));
}

// ---------------------------------------------------------------------------
// TOOCalcBaseCell

void TOOCalcBaseCell::Reset()
{
    TOOBaseCell::Reset();
    FDocument.clear();
    FParentSheetObj.clear();
}

// Registers a document-level named range for this cell or range. The content is the start cell's
// name, followed by ':' and the end cell's name only when the range spans more than one cell. The
// reference position is the top-left cell, and the type flag passed is 0. FDocument must already
// be set, because NamedRanges is read from it.
void TOOCalcBaseCell::SetCellName(const QString& AName)
{
    const auto addressable = OOQuery<sheet::XCellRangeAddressable>(FCellObj, "XCellRangeAddressable");
    const table::CellRangeAddress a = OOCall([&] { return addressable->getRangeAddress(); });
    table::CellAddress position;
    position.Sheet = a.Sheet;
    position.Column = a.StartColumn;
    position.Row = a.StartRow;
    QString content = OOCellName(a.StartColumn, a.StartRow);
    if (a.StartColumn != a.EndColumn || a.StartRow != a.EndRow)
        content += QLatin1Char(':') + OOCellName(a.EndColumn, a.EndRow);
    const auto ranges
        = OOQuery<sheet::XNamedRanges>(OOObject(OOGetProp(FDocument, "NamedRanges")), "XNamedRanges");
    OOCall([&] { ranges->addNewByName(OOStr(AName), OOStr(content), position, 0); });
}

// The office color integer is converted to a TColor here, and the setter converts it back the
// other way.
TColor TOOCalcBaseCell::BackColor() const
{
    return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(OOGetProp(FCellObj, "CellBackColor"))));
}

void TOOCalcBaseCell::SetBackColor(TColor AValue)
{
    OOSetProp(FCellObj, "CellBackColor", Any(OOColorToUno(AValue)));
}

bool TOOCalcBaseCell::BackColorTransparent() const
{
    return OOAnyToBool(OOGetProp(FCellObj, "IsCellBackgroundTransparent"));
}

void TOOCalcBaseCell::SetBackColorTransparent(bool AValue)
{
    OOSetProp(FCellObj, "IsCellBackgroundTransparent", Any(AValue));
}

int TOOCalcBaseCell::Rotate() const
{
    return static_cast<int>(OOAnyToInt(OOGetProp(FCellObj, "RotateAngle")));
}

void TOOCalcBaseCell::SetRotate(int AValue)
{
    OOSetProp(FCellObj, "RotateAngle", Any(static_cast<sal_Int32>(AValue)));
}

// The office enum ordinal is cast straight to TOpenHA, while the setter goes through OOEnum to
// build the typed CellHoriJustify value.
TOpenHA TOOCalcBaseCell::HoriAlignment() const
{
    return static_cast<TOpenHA>(OOAnyToInt(OOGetProp(FCellObj, "HoriJustify")));
}

void TOOCalcBaseCell::SetHoriAlignment(TOpenHA AValue)
{
    OOSetProp(FCellObj, "HoriJustify", OOEnum<table::CellHoriJustify>(AValue));
}

TOpenVA TOOCalcBaseCell::VertAlignment() const
{
    return static_cast<TOpenVA>(OOAnyToInt(OOGetProp(FCellObj, "VertJustify")));
}

void TOOCalcBaseCell::SetVertAlignment(TOpenVA AValue)
{
    // The property is a long in the office (CellVertJustify2 constants).
    OOSetProp(FCellObj, "VertJustify", Any(static_cast<sal_Int32>(AValue)));
}

bool TOOCalcBaseCell::TextWrap() const
{
    return OOAnyToBool(OOGetProp(FCellObj, "IsTextWrapped"));
}

void TOOCalcBaseCell::SetTextWrap(bool AValue)
{
    OOSetProp(FCellObj, "IsTextWrapped", Any(AValue));
}

// Reports whether the range is merged. SetMerge(true) merges the range and SetMerge(false)
// unmerges it.
bool TOOCalcBaseCell::Merge() const
{
    const auto m = OOQuery<util::XMergeable>(FCellObj, "XMergeable");
    return OOCall([&] { return m->getIsMerged(); });
}

void TOOCalcBaseCell::SetMerge(bool AValue)
{
    const auto m = OOQuery<util::XMergeable>(FCellObj, "XMergeable");
    OOCall([&] { m->merge(AValue); });
}

// Returns the zero-based start and end column and row, together with the sheet index, of whatever
// FCellObj covers; a single cell gives equal start and end values.
TOpenRangeAddress TOOCalcBaseCell::Address() const
{
    const auto addressable = OOQuery<sheet::XCellRangeAddressable>(FCellObj, "XCellRangeAddressable");
    const table::CellRangeAddress a = OOCall([&] { return addressable->getRangeAddress(); });
    return TOpenRangeAddress { a.Sheet, a.StartColumn, a.StartRow, a.EndColumn, a.EndRow };
}

// ---------------------------------------------------------------------------
// TOOCalcCellRange

TOOCalcCellRange::TOOCalcCellRange()
    : FTableBorder(std::make_unique<TOOTableBorder>())
{
}

TOOCalcCellRange::~TOOCalcCellRange() = default;

void TOOCalcCellRange::Reset()
{
    TOOCalcBaseCell::Reset();
    FTableBorder->Reset();
}

TOOTableBorder* TOOCalcCellRange::TableBorder()
{
    FTableBorder->FTableBorderObj = FCellObj;
    return FTableBorder.get();
}

// Reads all values of the range as rows of cells through OOArrayFromUno.
Variant TOOCalcCellRange::AsArray() const
{
    const auto d = OOQuery<sheet::XCellRangeData>(FCellObj, "XCellRangeData");
    return OOArrayFromUno(OOCall([&] { return d->getDataArray(); }));
}

// The array is converted before the office call, so a type mismatch throws before the range is
// touched.
void TOOCalcCellRange::SetAsArray(const Variant& AValue)
{
    const auto d = OOQuery<sheet::XCellRangeData>(FCellObj, "XCellRangeData");
    const auto rows = OOArrayToUno(AValue);
    OOCall([&] { d->setDataArray(rows); });
}

// Each cell's formula text is returned as a string, so the result never holds numbers or booleans
// and skips OOArrayFromUno.
Variant TOOCalcCellRange::AsFormulaArray() const
{
    const auto f = OOQuery<sheet::XCellRangeFormula>(FCellObj, "XCellRangeFormula");
    const auto rows = OOCall([&] { return f->getFormulaArray(); });
    Variant::TArray r;
    for (const auto& row : rows) {
        Variant::TArray cells;
        for (const OUString& s : row)
            cells.emplace_back(OOQStr(s));
        r.emplace_back(std::move(cells));
    }
    return Variant(std::move(r));
}

// The interface is queried before the outer array is checked. Each element is turned into text by
// ToFileText and written as a formula string.
void TOOCalcCellRange::SetAsFormulaArray(const Variant& AValue)
{
    const auto f = OOQuery<sheet::XCellRangeFormula>(FCellObj, "XCellRangeFormula");
    if (!AValue.IsArray())
        throw EOleException(QStringLiteral("Type mismatch: an array of rows is expected."));
    uno::Sequence<uno::Sequence<OUString>> rows(AValue.ArrayLength());
    for (int i = 0; i < AValue.ArrayLength(); ++i) {
        const Variant& row = AValue.ArrayItem(i);
        uno::Sequence<OUString> cells(row.ArrayLength());
        for (int j = 0; j < row.ArrayLength(); ++j)
            cells.getArray()[j] = OOStr(row.ArrayItem(j).ToFileText());
        rows.getArray()[i] = cells;
    }
    OOCall([&] { f->setFormulaArray(rows); });
}

// Searches the sort descriptor for MaxFieldCount and returns 0 when the descriptor has no such
// entry.
int TOOCalcCellRange::MaxSortFieldsCount() const
{
    const auto s = OOQuery<util::XSortable>(FCellObj, "XSortable");
    const auto descriptor = OOCall([&] { return s->createSortDescriptor(); });
    for (const beans::PropertyValue& p : descriptor)
        if (p.Name == "MaxFieldCount")
            return static_cast<int>(OOAnyToInt(p.Value));
    return 0;
}

// ---------------------------------------------------------------------------
// TOOWriterBaseCell

void TOOWriterBaseCell::Reset()
{
    // Clears the table cursor as well, so font and paragraph access have no target until FTTCursor
    // is set again.
    TOOBaseCell::Reset();
    FTTCursor.clear();
}

// Character properties go to the table cursor rather than the cell, so they apply to the cursor's
// current selection.
TOOCharProperties* TOOWriterBaseCell::GetFont()
{
    FFont->FCharPropertiesObj = FTTCursor;
    return FFont.get();
}

TOOParaProperties* TOOWriterBaseCell::GetPara()
{
    FPara->FParaPropertiesObj = FTTCursor;
    return FPara.get();
}

// Text-table cells use the BackColor and BackTransparent property names, not the spreadsheet's
// CellBackColor names.
TColor TOOWriterBaseCell::BackColor() const
{
    return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(OOGetProp(FCellObj, "BackColor"))));
}

void TOOWriterBaseCell::SetBackColor(TColor AValue)
{
    OOSetProp(FCellObj, "BackColor", Any(OOColorToUno(AValue)));
}

bool TOOWriterBaseCell::BackColorTransparent() const
{
    return OOAnyToBool(OOGetProp(FCellObj, "BackTransparent"));
}

void TOOWriterBaseCell::SetBackColorTransparent(bool AValue)
{
    OOSetProp(FCellObj, "BackTransparent", Any(AValue));
}

// Returns the name of the range the cursor currently spans.
QString TOOWriterBaseCell::RangeName() const
{
    const auto c = OOQuery<text::XTextTableCursor>(FTTCursor, "XTextTableCursor");
    return OOQStr(OOCall([&] { return c->getRangeName(); }));
}

TOpenFVO TOOWriterBaseCell::VertAlignment() const
{
    return static_cast<TOpenFVO>(OOAnyToInt(OOGetProp(FCellObj, "VertOrient")));
}

// VertOrient is a 16-bit value in the office, so the enum is narrowed to sal_Int16.
void TOOWriterBaseCell::SetVertAlignment(TOpenFVO AValue)
{
    OOSetProp(FCellObj, "VertOrient", Any(static_cast<sal_Int16>(AValue)));
}

// Unlike the spreadsheet getter, this merges the cursor's range and returns the office's result,
// which is why it is not const.
bool TOOWriterBaseCell::Merge()
{
    const auto c = OOQuery<text::XTextTableCursor>(FTTCursor, "XTextTableCursor");
    return OOCall([&] { return c->mergeRange(); });
}

// Uses the same two-level conversion as spreadsheet ranges, so the same type rules and the
// empty-string handling apply.
Variant TOOWriterCellRange::AsArray() const
{
    const auto d = OOQuery<sheet::XCellRangeData>(FCellObj, "XCellRangeData");
    return OOArrayFromUno(OOCall([&] { return d->getDataArray(); }));
}

void TOOWriterCellRange::SetAsArray(const Variant& AValue)
{
    const auto d = OOQuery<sheet::XCellRangeData>(FCellObj, "XCellRangeData");
    const auto rows = OOArrayToUno(AValue);
    OOCall([&] { d->setDataArray(rows); });
}

// ---------------------------------------------------------------------------
// Rows and columns

bool TOOCalcRowCol::IsVisible() const
{
    // Rows and columns share these visibility and page-break properties through FRowColObj.
    return OOAnyToBool(OOGetProp(FRowColObj, "IsVisible"));
}

void TOOCalcRowCol::SetIsVisible(bool AValue)
{
    OOSetProp(FRowColObj, "IsVisible", Any(AValue));
}

bool TOOCalcRowCol::IsStartOfNewPage() const
{
    return OOAnyToBool(OOGetProp(FRowColObj, "IsStartOfNewPage"));
}

void TOOCalcRowCol::SetIsStartOfNewPage(bool AValue)
{
    OOSetProp(FRowColObj, "IsStartOfNewPage", Any(AValue));
}

// The width is read in the office's own units, and SetWidth writes a 32-bit value.
int TOOCalcColumn::Width() const
{
    return static_cast<int>(OOAnyToInt(OOGetProp(FRowColObj, "Width")));
}

void TOOCalcColumn::SetWidth(int AValue)
{
    OOSetProp(FRowColObj, "Width", Any(static_cast<sal_Int32>(AValue)));
}

bool TOOCalcColumn::OptimalWidth() const
{
    return OOAnyToBool(OOGetProp(FRowColObj, "OptimalWidth"));
}

void TOOCalcColumn::SetOptimalWidth(bool AValue)
{
    OOSetProp(FRowColObj, "OptimalWidth", Any(AValue));
}

int TOOCalcRow::Height() const
{
    return static_cast<int>(OOAnyToInt(OOGetProp(FRowColObj, "Height")));
}

void TOOCalcRow::SetHeight(int AValue)
{
    OOSetProp(FRowColObj, "Height", Any(static_cast<sal_Int32>(AValue)));
}

bool TOOCalcRow::OptimalHeight() const
{
    return OOAnyToBool(OOGetProp(FRowColObj, "OptimalHeight"));
}

void TOOCalcRow::SetOptimalHeight(bool AValue)
{
    OOSetProp(FRowColObj, "OptimalHeight", Any(AValue));
}

namespace {
// Fetches the sheet's row collection anew on each call, so inserts and deletes always act on the
// live sheet.
uno::Reference<table::XTableRows> RowsOf(const TOOVar& ASheet)
{
    const auto r = OOQuery<table::XColumnRowRange>(ASheet, "XColumnRowRange");
    return OOCall([&] { return r->getRows(); });
}
} // namespace

// Fetches the column collection on each call and re-points the single owned column object. An
// index out of range fails inside the office call.
TOOCalcColumn* TOOCalcColumns::GetColumn(int AIndex)
{
    const auto r = OOQuery<table::XColumnRowRange>(FParentSheetObj, "XColumnRowRange");
    const auto columns = OOCall([&] { return r->getColumns(); });
    FColumn->FRowColObj = OOObject(OOCall([&] { return columns->getByIndex(AIndex); }));
    return FColumn.get();
}

// A zero or negative count returns early without calling the office.
void TOOCalcRows::Insert(int AIndex, int ACount)
{
    if (ACount <= 0)
        return;
    const auto rows = RowsOf(FParentSheetObj);
    OOCall([&] { rows->insertByIndex(AIndex, ACount); });
}

void TOOCalcRows::Delete(int AIndex, int ACount)
{
    if (ACount <= 0)
        return;
    const auto rows = RowsOf(FParentSheetObj);
    OOCall([&] { rows->removeByIndex(AIndex, ACount); });
}

// Re-points the one owned row object, so a previously returned pointer now refers to this row.
TOOCalcRow* TOOCalcRows::GetRow(int AIndex)
{
    const auto rows = RowsOf(FParentSheetObj);
    FRow->FRowColObj = OOObject(OOCall([&] { return rows->getByIndex(AIndex); }));
    return FRow.get();
}
