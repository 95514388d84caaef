/*
 * Wraps a Calc document reached over the office bridge's UNO interfaces. TOOCalc owns one cell,
 * one sheets collection, one page-style helper and one printer helper, and copies its document
 * reference into each one before handing it out. TOOCalcSheets owns a single TOOCalcSheet that it
 * re-points at whichever sheet is asked for. Each sheet in turn owns a single cell, range, row,
 * column, shape and chart helper, which it re-points on every request. Because each helper is one
 * reused object, a pointer returned earlier follows the next request: asking for a second cell
 * moves the first. Every office call is wrapped in OOCall, and every interface is obtained with
 * OOQuery under its interface name.
 */
#include "office/unOOCalc.h"

#include "office/unOOConnection.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XActionLockable.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetAnnotation.hpp>
#include <com/sun/star/sheet/XSheetAnnotations.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

using namespace css;
using uno::Any;

// ---------------------------------------------------------------------------
// TOOCalcCell

TOOCalcCell::TOOCalcCell()
    : FTextCursor(std::make_unique<TOOBaseTextCursor>())
{
}

TOOCalcCell::~TOOCalcCell() = default;

// Resets the inherited cell state and the owned text cursor together, so a later TextCursor call
// starts from a cleared cursor.
void TOOCalcCell::Reset()
{
    TOOCalcBaseCell::Reset();
    FTextCursor->Reset();
}

// The CellContentType value the office returns is cast number for number into TOpenDT.
TOpenDT TOOCalcCell::DataType() const
{
    // "Type" is the cell's getType (CellContentType).
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    return static_cast<TOpenDT>(OOCall([&] { return c->getType(); }));
}

// Reads the cell through XTextRange, so a number cell yields its displayed text, not its stored
// value.
QString TOOCalcCell::AsText() const
{
    const auto r = OOQuery<text::XTextRange>(FCellObj, "XTextRange");
    return OOQStr(OOCall([&] { return r->getString(); }));
}

// setString stores AValue as text content; unlike SetAsFormula, the office does not parse it into
// a number or formula.
void TOOCalcCell::SetAsText(const QString& AValue)
{
    const auto r = OOQuery<text::XTextRange>(FCellObj, "XTextRange");
    OOCall([&] { r->setString(OOStr(AValue)); });
}

QString TOOCalcCell::AsFormula() const
{
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    return OOQStr(OOCall([&] { return c->getFormula(); }));
}

// setFormula parses AValue, so a text such as "=A1+1" becomes a formula and "12" becomes a number.
void TOOCalcCell::SetAsFormula(const QString& AValue)
{
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    OOCall([&] { c->setFormula(OOStr(AValue)); });
}

double TOOCalcCell::AsNumber() const
{
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    return OOCall([&] { return c->getValue(); });
}

void TOOCalcCell::SetAsNumber(double AValue)
{
    const auto c = OOQuery<table::XCell>(FCellObj, "XCell");
    OOCall([&] { c->setValue(AValue); });
}

// A date is the cell's number as it stands; the conversion to TDateTime adds no shift for the
// document's null date.
TDateTime TOOCalcCell::AsDate() const
{
    return AsNumber();
}

// Writes the date's serial number; the cell shows a date only if it has a date number format.
void TOOCalcCell::SetAsDate(TDateTime AValue)
{
    SetAsNumber(AValue);
}

// Position is in 1/100 mm; if the property cannot be extracted, the default-constructed point
// leaves 0.
int TOOCalcCell::Left() const
{
    awt::Point p;
    OOGetProp(FCellObj, "Position") >>= p;
    return p.X;
}

int TOOCalcCell::Top() const
{
    awt::Point p;
    OOGetProp(FCellObj, "Position") >>= p;
    return p.Y;
}

// Size is in 1/100 mm, and it is 0 when the extraction fails.
int TOOCalcCell::Width() const
{
    awt::Size s;
    OOGetProp(FCellObj, "Size") >>= s;
    return s.Width;
}

int TOOCalcCell::Height() const
{
    awt::Size s;
    OOGetProp(FCellObj, "Size") >>= s;
    return s.Height;
}

// Builds a new text cursor only when GetCell reported a different cell or none exists yet.
// Repeated calls on the same cell return the same cursor, with its position kept. The document
// reference is refreshed on every call.
TOOBaseTextCursor* TOOCalcCell::TextCursor()
{
    FTextCursor->FDocument = FDocument;
    if (FIsNewCell || !FTextCursor->CursorObj().is()) {
        const auto t = OOQuery<text::XTextRange>(FCellObj, "XTextRange");
        const auto text = OOCall([&] { return t->getText(); });
        // A cell that yields no XText raises here, before any cursor is created.
        if (!text.is())
            OORaiseNoInterface("XText");
        FTextCursor->SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
    }
    return FTextCursor.get();
}

namespace {
table::CellAddress CellAddressOf(const TOOVar& ACell)
{
    const auto a = OOQuery<sheet::XCellAddressable>(ACell, "XCellAddressable");
    return OOCall([&] { return a->getCellAddress(); });
}
uno::Reference<sheet::XSheetAnnotations> AnnotationsOf(const TOOVar& ASheet)
{
    const auto s = OOQuery<sheet::XSheetAnnotationsSupplier>(ASheet, "XSheetAnnotationsSupplier");
    return OOCall([&] { return s->getAnnotations(); });
}
} // namespace

// Scans every note of the parent sheet and compares its sheet, column and row with this cell's
// address, so each call costs one round trip per note. It needs FParentSheetObj, which GetCell
// sets.
QString TOOCalcCell::Annotation() const
{
    const auto annotations = AnnotationsOf(FParentSheetObj);
    const int count = OOCall([&] { return annotations->getCount(); });
    const table::CellAddress cell = CellAddressOf(FCellObj);
    for (int i = 0; i < count; ++i) {
        const auto a = OOQuery<sheet::XSheetAnnotation>(
            OOObject(OOCall([&] { return annotations->getByIndex(i); })), "XSheetAnnotation");
        const table::CellAddress at = OOCall([&] { return a->getPosition(); });
        if (at.Sheet == cell.Sheet && at.Column == cell.Column && at.Row == cell.Row) {
            const auto r = OOQuery<text::XTextRange>(a, "XTextRange");
            return OOQStr(OOCall([&] { return r->getString(); }));
        }
    }
    // When no note sits at the cell, the literal text "null" is returned, not an empty string.
    return QStringLiteral("null");
}

// insertNew places a note at the cell's address on the parent sheet given by FParentSheetObj.
void TOOCalcCell::SetAnnotation(const QString& AValue)
{
    const table::CellAddress cell = CellAddressOf(FCellObj);
    const auto annotations = AnnotationsOf(FParentSheetObj);
    OOCall([&] { annotations->insertNew(cell, OOStr(AValue)); });
}

// ---------------------------------------------------------------------------
// TOOCalcSheet

TOOCalcSheet::TOOCalcSheet()
    : FColumns(std::make_unique<TOOCalcColumns>())
    , FRows(std::make_unique<TOOCalcRows>())
    , FCell(std::make_unique<TOOCalcCell>())
    , FCellRange(std::make_unique<TOOCalcCellRange>())
    , FTextShapes(std::make_unique<TOOTextShapes>())
    , FLineShapes(std::make_unique<TOOLineShapes>())
    , FGraphicShapes(std::make_unique<TOOGraphicShapes>())
    , FEllipseShapes(std::make_unique<TOOEllipseShapes>())
    , FRectangleShapes(std::make_unique<TOORectangleShapes>())
    , FMeasureShapes(std::make_unique<TOOMeasureShapes>())
    , FBarCharts(std::make_unique<TOOBarCharts>())
    , FLineCharts(std::make_unique<TOOLineCharts>())
    , FPieCharts(std::make_unique<TOOPieCharts>())
    , FAreaCharts(std::make_unique<TOOAreaCharts>())
{
}

// Frees the helpers in the reverse of their construction order.
TOOCalcSheet::~TOOCalcSheet()
{
    FAreaCharts.reset();
    FPieCharts.reset();
    FLineCharts.reset();
    FBarCharts.reset();
    FMeasureShapes.reset();
    FRectangleShapes.reset();
    FEllipseShapes.reset();
    FGraphicShapes.reset();
    FLineShapes.reset();
    FTextShapes.reset();
    FCellRange.reset();
    FCell.reset();
    FRows.reset();
    FColumns.reset();
}

// Drops the office references FSD, FSF, the sheet and the document, then resets every owned helper
// so none keeps an object of the old sheet.
void TOOCalcSheet::Reset()
{
    FSD.clear();
    FSF.clear();
    FSheetObj.clear();
    FDocument.clear();
    FColumns->Reset();
    FRows->Reset();
    FCell->Reset();
    FCellRange->Reset();
    FTextShapes->Reset();
    FLineShapes->Reset();
    FGraphicShapes->Reset();
    FEllipseShapes->Reset();
    FRectangleShapes->Reset();
    FMeasureShapes->Reset();
    FBarCharts->Reset();
    FLineCharts->Reset();
    FPieCharts->Reset();
    FAreaCharts->Reset();
}

// Re-points the shape helper at this sheet's draw page and document on every request, so a helper
// taken before a sheet change follows the new sheet.
template <typename T> T* TOOCalcSheet::OnDrawPage(T* AShapes)
{
    const auto supplier = OOQuery<drawing::XDrawPageSupplier>(FSheetObj, "XDrawPageSupplier");
    // The office marks getDrawPage deprecated but still answers it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    AShapes->FDrawPageObj = OOCall([&] { return supplier->getDrawPage(); });
#pragma GCC diagnostic pop
    AShapes->FDocument = FDocument;
    return AShapes;
}

// Chart helpers get the sheet object itself rather than its draw page.
template <typename T> T* TOOCalcSheet::OnSheet(T* ACharts)
{
    ACharts->FSheetObj = FSheetObj;
    ACharts->FDocument = FDocument;
    return ACharts;
}

TOOTextShapes* TOOCalcSheet::TextShapes()
{
    return OnDrawPage(FTextShapes.get());
}

TOOLineShapes* TOOCalcSheet::LineShapes()
{
    return OnDrawPage(FLineShapes.get());
}

TOOGraphicShapes* TOOCalcSheet::GraphicShapes()
{
    return OnDrawPage(FGraphicShapes.get());
}

TOOEllipseShapes* TOOCalcSheet::EllipseShapes()
{
    return OnDrawPage(FEllipseShapes.get());
}

TOORectangleShapes* TOOCalcSheet::RectangleShapes()
{
    return OnDrawPage(FRectangleShapes.get());
}

TOOMeasureShapes* TOOCalcSheet::MeasureShapes()
{
    return OnDrawPage(FMeasureShapes.get());
}

TOOBarCharts* TOOCalcSheet::BarCharts()
{
    return OnSheet(FBarCharts.get());
}

TOOLineCharts* TOOCalcSheet::LineCharts()
{
    return OnSheet(FLineCharts.get());
}

TOOPieCharts* TOOCalcSheet::PieCharts()
{
    return OnSheet(FPieCharts.get());
}

TOOAreaCharts* TOOCalcSheet::AreaCharts()
{
    return OnSheet(FAreaCharts.get());
}

// Positions are zero-based, as getCellByPosition takes them. The previous cell's absolute name and
// position are kept so FIsNewCell can tell TextCursor whether its cursor is stale.
TOOCalcCell* TOOCalcSheet::GetCell(int ACol, int ARow)
{
    QString oldName;
    int oldX = -1, oldY = -1;
    if (FCell->FCellObj.is()) {
        oldName = OOAnyToString(OOGetProp(FCell->FCellObj, "AbsoluteName"));
        // With no name for the old cell, oldX and oldY stay at -1, which no real position matches,
        // so the fetched cell always counts as new.
        if (!oldName.isEmpty()) {
            awt::Point p;
            OOGetProp(FCell->FCellObj, "Position") >>= p;
            oldX = p.X;
            oldY = p.Y;
        }
    }
    const auto range = OOQuery<table::XCellRange>(FSheetObj, "XCellRange");
    FCell->FCellObj = OOCall([&] { return range->getCellByPosition(ACol, ARow); });
    const QString name = OOAnyToString(OOGetProp(FCell->FCellObj, "AbsoluteName"));
    awt::Point p;
    OOGetProp(FCell->FCellObj, "Position") >>= p;
    // Only an identical name and position count as the same cell; for example, asking for (0, 0)
    // twice leaves FIsNewCell false the second time.
    FCell->FIsNewCell = name != oldName || p.X != oldX || p.Y != oldY;
    FCell->FParentSheetObj = FSheetObj;
    FCell->FDocument = FDocument;
    return FCell.get();
}

// The range is stored in FCellObj of the range helper and is always flagged new, because no
// comparison with the previous range is made.
TOOCalcCellRange* TOOCalcSheet::GetCellRangeByName(const QString& AName)
{
    const auto range = OOQuery<table::XCellRange>(FSheetObj, "XCellRange");
    FCellRange->FCellObj = OOCall([&] { return range->getCellRangeByName(OOStr(AName)); });
    FCellRange->FIsNewCell = true;
    FCellRange->FParentSheetObj = FSheetObj;
    FCellRange->FDocument = FDocument;
    return FCellRange.get();
}

// Rows and Columns only re-point their single helper at the current sheet.
TOOCalcRows* TOOCalcSheet::Rows()
{
    FRows->FParentSheetObj = FSheetObj;
    return FRows.get();
}

TOOCalcColumns* TOOCalcSheet::Columns()
{
    FColumns->FParentSheetObj = FSheetObj;
    return FColumns.get();
}

// Moves a fresh cursor to the start of the used area, reads the sheet and start fields there, then
// moves it to the end and reads the end fields. For a used area B2:D5 this gives start column 1,
// start row 1, end column 3 and end row 4, all zero-based. Each field costs a separate
// getRangeAddress call.
TOpenRangeAddress TOOCalcSheet::UsedArea() const
{
    const auto sheet = OOQuery<sheet::XSpreadsheet>(FSheetObj, "XSpreadsheet");
    const auto cursor = OOCall([&] { return sheet->createCursor(); });
    const auto used = OOQuery<sheet::XUsedAreaCursor>(cursor, "XUsedAreaCursor");
    const auto address = OOQuery<sheet::XCellRangeAddressable>(cursor, "XCellRangeAddressable");
    TOpenRangeAddress r;
    OOCall([&] { used->gotoStartOfUsedArea(false); });
    r.Sheet = OOCall([&] { return address->getRangeAddress(); }).Sheet;
    r.StartColumn = OOCall([&] { return address->getRangeAddress(); }).StartColumn;
    r.StartRow = OOCall([&] { return address->getRangeAddress(); }).StartRow;
    OOCall([&] { used->gotoEndOfUsedArea(false); });
    r.EndColumn = OOCall([&] { return address->getRangeAddress(); }).EndColumn;
    r.EndRow = OOCall([&] { return address->getRangeAddress(); }).EndRow;
    return r;
}

QString TOOCalcSheet::Name() const
{
    // "Name" is the sheet's getName/setName.
    const auto n = OOQuery<container::XNamed>(FSheetObj, "XNamed");
    return OOQStr(OOCall([&] { return n->getName(); }));
}

void TOOCalcSheet::SetName(const QString& AValue)
{
    const auto n = OOQuery<container::XNamed>(FSheetObj, "XNamed");
    OOCall([&] { n->setName(OOStr(AValue)); });
}

// The page style is addressed by its name through the sheet's PageStyle property.
QString TOOCalcSheet::PageStyle() const
{
    return OOAnyToString(OOGetProp(FSheetObj, "PageStyle"));
}

void TOOCalcSheet::SetPageStyle(const QString& AValue)
{
    OOSetProp(FSheetObj, "PageStyle", Any(OOStr(AValue)));
}

// Reports whether the print title columns repeat on every printed page.
bool TOOCalcSheet::RepeatTitleColumns() const
{
    const auto p = OOQuery<sheet::XPrintAreas>(FSheetObj, "XPrintAreas");
    return OOCall([&] { return p->getPrintTitleColumns(); });
}

void TOOCalcSheet::SetRepeatTitleColumns(bool AValue)
{
    const auto p = OOQuery<sheet::XPrintAreas>(FSheetObj, "XPrintAreas");
    OOCall([&] { p->setPrintTitleColumns(AValue); });
}

bool TOOCalcSheet::RepeatTitleRows() const
{
    const auto p = OOQuery<sheet::XPrintAreas>(FSheetObj, "XPrintAreas");
    return OOCall([&] { return p->getPrintTitleRows(); });
}

void TOOCalcSheet::SetRepeatTitleRows(bool AValue)
{
    const auto p = OOQuery<sheet::XPrintAreas>(FSheetObj, "XPrintAreas");
    OOCall([&] { p->setPrintTitleRows(AValue); });
}

// Visibility is the sheet's IsVisible property.
bool TOOCalcSheet::Visible() const
{
    return OOAnyToBool(OOGetProp(FSheetObj, "IsVisible"));
}

void TOOCalcSheet::SetVisible(bool AValue)
{
    OOSetProp(FSheetObj, "IsVisible", Any(AValue));
}

namespace {
uno::Reference<container::XIndexAccess> SheetsOf(const TOOVar& ADocument)
{
    const auto d = OOQuery<sheet::XSpreadsheetDocument>(ADocument, "XSpreadsheetDocument");
    return OOQuery<container::XIndexAccess>(OOCall([&] { return d->getSheets(); }), "XIndexAccess");
}
QString NameOf(const TOOVar& ASheet)
{
    const auto n = OOQuery<container::XNamed>(ASheet, "XNamed");
    return OOQStr(OOCall([&] { return n->getName(); }));
}
// Reaches the view through the model's current controller, so it needs a document that has a view.
uno::Reference<sheet::XSpreadsheetView> ViewOf(const TOOVar& ADocument)
{
    const auto model = OOQuery<frame::XModel>(ADocument, "XModel");
    return OOQuery<sheet::XSpreadsheetView>(
        OOCall([&] { return model->getCurrentController(); }), "XSpreadsheetView");
}
} // namespace

// Finds the index by comparing sheet names one by one; sheet names are unique in a spreadsheet
// document, and -1 means no sheet carries this name.
int TOOCalcSheet::SheetIndex() const
{
    const auto sheets = SheetsOf(FDocument);
    const QString name = Name();
    const int count = OOCall([&] { return sheets->getCount(); });
    for (int i = 0; i < count; ++i)
        if (NameOf(OOObject(OOCall([&] { return sheets->getByIndex(i); }))) == name)
            return i;
    return -1;
}

// Reads the current selection as a range address; any std::exception raised along the way yields
// an address whose Sheet is -1, with the other fields left at their defaults.
TOpenRangeAddress TOOCalcSheet::SelectedCellRange() const
{
    try {
        const auto model = OOQuery<frame::XModel>(FDocument, "XModel");
        const auto selection = OOCall([&] { return model->getCurrentSelection(); });
        const auto a = OOQuery<sheet::XCellRangeAddressable>(selection, "XCellRangeAddressable");
        const table::CellRangeAddress r = OOCall([&] { return a->getRangeAddress(); });
        return TOpenRangeAddress { r.Sheet, r.StartColumn, r.StartRow, r.EndColumn, r.EndRow };
    } catch (const std::exception&) {
        TOpenRangeAddress r;
        r.Sheet = -1;
        return r;
    }
}

// ---------------------------------------------------------------------------
// TOOCalcSheets

TOOCalcSheets::TOOCalcSheets()
    : FSheet(std::make_unique<TOOCalcSheet>())
{
}

TOOCalcSheets::~TOOCalcSheets() = default;

void TOOCalcSheets::Reset()
{
    FDocument.clear();
    FSheet->Reset();
}

int TOOCalcSheets::Count() const
{
    const auto sheets = SheetsOf(FDocument);
    return OOCall([&] { return sheets->getCount(); });
}

// The held sheet reference is replaced only when the name differs, so a sheet with the same name
// keeps its existing reference; the document reference is refreshed either way.
void TOOCalcSheets::PointAt(const TOOVar& ASheet)
{
    if (!FSheet->FSheetObj.is() || NameOf(FSheet->FSheetObj) != NameOf(ASheet))
        FSheet->FSheetObj = ASheet;
    FSheet->FDocument = FDocument;
}

// AIndex is zero-based; the single sheet helper is re-pointed and returned, so earlier
// TOOCalcSheet pointers move with it.
TOOCalcSheet* TOOCalcSheets::GetSheet(int AIndex)
{
    const auto sheets = SheetsOf(FDocument);
    const TOOVar sheet = OOObject(OOCall([&] { return sheets->getByIndex(AIndex); }));
    if (!FSheet->FSheetObj.is())
        FSheet->FSheetObj = sheet;
    else
        PointAt(sheet);
    FSheet->FDocument = FDocument;
    return FSheet.get();
}

// Re-points the single sheet helper at the sheet the view currently shows.
TOOCalcSheet* TOOCalcSheets::Active()
{
    const auto view = ViewOf(FDocument);
    const TOOVar sheet = OOCall([&] { return view->getActiveSheet(); });
    PointAt(sheet);
    return FSheet.get();
}

// The view gives back a sheet, not an index, so the index is found by matching the active sheet's
// name against each sheet in order; -1 when none matches.
int TOOCalcSheets::ActiveByIndex() const
{
    const auto view = ViewOf(FDocument);
    const QString active = NameOf(OOCall([&] { return view->getActiveSheet(); }));
    const auto sheets = SheetsOf(FDocument);
    const int count = OOCall([&] { return sheets->getCount(); });
    for (int i = 0; i < count; ++i)
        if (NameOf(OOObject(OOCall([&] { return sheets->getByIndex(i); }))) == active)
            return i;
    return -1;
}

// Switches the sheet the view shows, which changes what Active and ActiveByIndex report
// afterwards.
void TOOCalcSheets::SetActiveByIndex(int AValue)
{
    const auto sheets = SheetsOf(FDocument);
    const auto sheet = OOQuery<sheet::XSpreadsheet>(
        OOObject(OOCall([&] { return sheets->getByIndex(AValue); })), "XSpreadsheet");
    const auto view = ViewOf(FDocument);
    OOCall([&] { view->setActiveSheet(sheet); });
}

QString TOOCalcSheets::ActiveByName() const
{
    const auto view = ViewOf(FDocument);
    return NameOf(OOCall([&] { return view->getActiveSheet(); }));
}

// Looks the sheet up by name through getByName and shows it in the view.
void TOOCalcSheets::SetActiveByName(const QString& AValue)
{
    const auto d = OOQuery<sheet::XSpreadsheetDocument>(FDocument, "XSpreadsheetDocument");
    const auto sheets = OOCall([&] { return d->getSheets(); });
    const auto sheet = OOQuery<sheet::XSpreadsheet>(
        OOObject(OOCall([&] { return sheets->getByName(OOStr(AValue)); })), "XSpreadsheet");
    const auto view = ViewOf(FDocument);
    OOCall([&] { view->setActiveSheet(sheet); });
}

// ---------------------------------------------------------------------------
// TOOCalc

TOOCalc::TOOCalc()
    : FCell(std::make_unique<TOOCalcCell>())
    , FSheets(std::make_unique<TOOCalcSheets>())
    , FPageStyles(std::make_unique<TOOCalcPageStyles>())
    , FPrinter(std::make_unique<TOOCalcPrinter>())
{
    // A factory URL for a new, empty Calc document, plus the program kind "calc".
    FNewName = QStringLiteral("private:factory/scalc");
    FProgType = QStringLiteral("calc");
}

// Frees the helpers explicitly, the sheets helper last.
TOOCalc::~TOOCalc()
{
    FPrinter.reset();
    FPageStyles.reset();
    FCell.reset();
    FSheets.reset();
}

void TOOCalc::Reset()
{
    TOpenOffice::Reset();
    FCell->Reset();
    FSheets->Reset();
    FPageStyles->Reset();
    FPrinter->Reset();
}

// Hands SaveWithFilter calc8 with .ods, together with a table of three file types. For example,
// the "Excel97" entry pairs the extension .XLS with the filter "MS Excel 97" and .xls, and the
// "CSV" entry pairs .CSV with "Text - txt - csv (StarCalc)" and .csv.
void TOOCalc::SaveDocument(const QString& AFileName, const QString& AFileType)
{
    SaveWithFilter(AFileName, AFileType, "calc8", ".ods",
        { { "Excel97", { QStringLiteral(".XLS") }, "MS Excel 97", ".xls" },
            { "Calc", { QStringLiteral(".ODS") }, "calc8", ".ods" },
            { "CSV", { QStringLiteral(".CSV") }, "Text - txt - csv (StarCalc)", ".csv" } });
}

// Sheets, PageStyles and Printer copy the current document into their helper before returning it,
// so a helper taken before a new document was opened follows the new one.
TOOCalcSheets* TOOCalc::Sheets()
{
    FSheets->FDocument = FDocument;
    return FSheets.get();
}

TOOCalcPageStyles* TOOCalc::PageStyles()
{
    FPageStyles->FDocument = FDocument;
    return FPageStyles.get();
}

TOOCalcPrinter* TOOCalc::Printer()
{
    FPrinter->FDocument = FDocument;
    return FPrinter.get();
}

// Pairs the controller lock with the action lock. Each false adds one level of both locks and each
// true removes one, and the office counts these levels, so the calls must pair for the view to
// redraw.
void TOOCalc::SetScreenUpdating(bool AValue)
{
    const auto model = OOQuery<frame::XModel>(FDocument, "XModel");
    const auto lockable = OOQuery<document::XActionLockable>(FDocument, "XActionLockable");
    if (AValue) {
        OOCall([&] { model->unlockControllers(); });
        OOCall([&] { lockable->removeActionLock(); });
    } else {
        OOCall([&] { model->lockControllers(); });
        OOCall([&] { lockable->addActionLock(); });
    }
    FScreenUpdating = AValue;
}

namespace {
// Creates a new GlobalSheetSettings service on every call; these settings apply to the whole
// office, not to this document.
TOOVar GlobalSheetSettings()
{
    auto& connection = TOfficeConnection::Instance();
    const auto ctx = connection.Context();
    const auto manager = connection.ServiceManager();
    return OOCall(
        [&] { return manager->createInstanceWithContext("com.sun.star.sheet.GlobalSheetSettings", ctx); });
}
} // namespace

// Whether references expand when rows or columns are inserted next to them, read from the global
// settings.
bool TOOCalc::ExpandReferences() const
{
    return OOAnyToBool(OOGetProp(GlobalSheetSettings(), "ExpandReferences"));
}

void TOOCalc::SetExpandReferences(bool AValue)
{
    OOSetProp(GlobalSheetSettings(), "ExpandReferences", Any(AValue));
}

// Whether formatting is extended to newly entered adjacent data, read from the global settings.
bool TOOCalc::ExtendFormat() const
{
    return OOAnyToBool(OOGetProp(GlobalSheetSettings(), "ExtendFormat"));
}

void TOOCalc::SetExtendFormat(bool AValue)
{
    OOSetProp(GlobalSheetSettings(), "ExtendFormat", Any(AValue));
}
