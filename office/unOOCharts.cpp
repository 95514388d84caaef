/*
 * Wraps the office's chart API for charts embedded in a sheet. Each wrapper holds an office object
 * in FObj and works on it in one of two ways: it queries the interface it needs with OOQuery and
 * calls it inside OOCall, or it reads and writes a named property with OOGetProp and OOSetProp.
 * Titles, legend, data row, data point, font, line and fill wrappers are each allocated once and
 * pointed at the office object again on every request, so a pointer handed out earlier follows the
 * latest request. The diagram is fetched again from the chart document on every access. The
 * collections walk the sheet's embedded charts and count or index only those whose diagram type
 * equals FDType.
 */
#include "office/unOOCharts.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/chart/ChartDataRowSource.hpp>
#include <com/sun/star/chart/ChartLegendPosition.hpp>
#include <com/sun/star/chart/XChartDocument.hpp>
#include <com/sun/star/chart/XDiagram.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>

using namespace css;
using uno::Any;

namespace {

// The chart document interface of AObj; every title, legend and diagram access in this file starts
// here.
uno::Reference<chart::XChartDocument> ChartDoc(const TOOVar& AObj)
{
    return OOQuery<chart::XChartDocument>(AObj, "XChartDocument");
}

// Fetched anew on each call and never cached, so every diagram property read or written goes to
// the diagram the chart has at that moment.
TOOVar DiagramOf(const TOOVar& AChart)
{
    const auto doc = ChartDoc(AChart);
    return OOCall([&] { return doc->getDiagram(); });
}

// The property value is converted by OOAnyToInt, then narrowed to int.
int GetI(const TOOVar& AObj, const char* AName)
{
    return static_cast<int>(OOAnyToInt(OOGetProp(AObj, AName)));
}

// Always sends a sal_Int32 Any, whatever enum or int the caller passes; the setters for label
// placement, solid type and the diagram integers all write through here.
void SetL(const TOOVar& AObj, const char* AName, int AValue)
{
    OOSetProp(AObj, AName, Any(static_cast<sal_Int32>(AValue)));
}

} // namespace

// ---------------------------------------------------------------------------
// Titles and legend

TOOBaseChartObj::TOOBaseChartObj()
    : FFont(std::make_unique<TOOCharProperties>())
    , FLine(std::make_unique<TOOBaseShLine>())
{
}

TOOBaseChartObj::~TOOBaseChartObj() = default;

// Only drops the office references; the owned font and line wrappers stay allocated for reuse.
void TOOBaseChartObj::Reset()
{
    FObj.clear();
    FFont->Reset();
    FLine->Reset();
}

// Copied field by field from the shape's awt::Point into TOpenPoint, with no unit conversion.
TOpenPoint TOOBaseChartObj::Position() const
{
    const auto s = OOQuery<drawing::XShape>(FObj, "XShape");
    const awt::Point p = OOCall([&] { return s->getPosition(); });
    return TOpenPoint { p.X, p.Y };
}

void TOOBaseChartObj::SetPosition(const TOpenPoint& AValue)
{
    const auto s = OOQuery<drawing::XShape>(FObj, "XShape");
    OOCall([&] { s->setPosition(awt::Point(AValue.X, AValue.Y)); });
}

// Re-points the one font wrapper at the current FObj on every call, so it follows a title or
// legend that was pointed elsewhere since.
TOOCharProperties* TOOBaseChartObj::Font()
{
    FFont->FCharPropertiesObj = FObj;
    return FFont.get();
}

TOOBaseShLine* TOOBaseChartObj::Line()
{
    FLine->FObj = FObj;
    return FLine.get();
}

QString TOOChartTitle::Text() const
{
    return OOAnyToString(OOGetProp(FObj, "String"));
}

void TOOChartTitle::SetText(QString AValue)
{
    OOSetProp(FObj, "String", Any(OOStr(AValue)));
}

int TOOChartTitle::Rotation() const
{
    return GetI(FObj, "TextRotation");
}

void TOOChartTitle::SetRotation(int AValue)
{
    SetL(FObj, "TextRotation", AValue);
}

// The integer read is cast to TOpenCLP, while the setter writes through
// OOEnum<ChartLegendPosition>; both directions take TOpenCLP's values as that enum's own numbers.
TOpenCLP TOOChartLegend::Alignment() const
{
    return static_cast<TOpenCLP>(OOAnyToInt(OOGetProp(FObj, "Alignment")));
}

void TOOChartLegend::SetAlignment(TOpenCLP AValue)
{
    OOSetProp(FObj, "Alignment", OOEnum<chart::ChartLegendPosition>(AValue));
}

// ---------------------------------------------------------------------------
// Data rows and points

TOOChartDataPoint::TOOChartDataPoint()
    : FFont(std::make_unique<TOOCharProperties>())
    , FLine(std::make_unique<TOOBaseShLine>())
    , FFill(std::make_unique<TOOShFill>())
{
}

TOOChartDataPoint::~TOOChartDataPoint() = default;

// Clears the office reference and resets the three owned wrappers; none of them is freed.
void TOOChartDataPoint::Reset()
{
    FObj.clear();
    FLine->Reset();
    FFont->Reset();
    FFill->Reset();
}

// Defines a getter and setter for an integer property, with the office property name given
// separately because it can differ from the method name: LabelRotation acts on "TextRotation" and
// PercentNumberFormat on "PercentageNumberFormat".
#define OO_DP_INT(Name, Uno)                                                                                 \
    int TOOChartDataPoint::Name() const                                                                      \
    {                                                                                                        \
        return GetI(FObj, Uno);                                                                              \
    }                                                                                                        \
    void TOOChartDataPoint::Set##Name(int AValue)                                                            \
    {                                                                                                        \
        SetL(FObj, Uno, AValue);                                                                             \
    }
OO_DP_INT(DataCaption, "DataCaption")
OO_DP_INT(NumberFormat, "NumberFormat")
OO_DP_INT(PercentNumberFormat, "PercentageNumberFormat")
OO_DP_INT(LabelRotation, "TextRotation")
OO_DP_INT(SymbolType, "SymbolType")
OO_DP_INT(SegmentOffset, "SegmentOffset")
#undef OO_DP_INT

QString TOOChartDataPoint::LabelSeparator() const
{
    return OOAnyToString(OOGetProp(FObj, "LabelSeparator"));
}

void TOOChartDataPoint::SetLabelSeparator(QString AValue)
{
    OOSetProp(FObj, "LabelSeparator", Any(OOStr(AValue)));
}

// Handled as a plain integer property, not as an office enum; the value is cast to and from
// TOpenDLP.
TOpenDLP TOOChartDataPoint::LabelPlacement() const
{
    return static_cast<TOpenDLP>(GetI(FObj, "LabelPlacement"));
}

void TOOChartDataPoint::SetLabelPlacement(TOpenDLP AValue)
{
    SetL(FObj, "LabelPlacement", AValue);
}

TOpenCST TOOChartDataPoint::Bar3DType() const
{
    return static_cast<TOpenCST>(GetI(FObj, "SolidType"));
}

void TOOChartDataPoint::SetBar3DType(TOpenCST AValue)
{
    SetL(FObj, "SolidType", AValue);
}

TOOCharProperties* TOOChartDataPoint::Font()
{
    FFont->FCharPropertiesObj = FObj;
    return FFont.get();
}

TOOBaseShLine* TOOChartDataPoint::Line()
{
    FLine->FObj = FObj;
    return FLine.get();
}

TOOShFill* TOOChartDataPoint::Fill()
{
    FFill->FObj = FObj;
    return FFill.get();
}

// Points the data point wrapper at this row's own property set, so its setters change the whole
// row, not one point.
TOOChartDataPoint* TOOChartDataRow::DataPoints()
{
    FDataPoint->FObj = FObj;
    return FDataPoint.get();
}

// ---------------------------------------------------------------------------
// TOOBaseChart

TOOBaseChart::TOOBaseChart()
    : FMainTitle(std::make_unique<TOOChartTitle>())
    , FSubTitle(std::make_unique<TOOChartTitle>())
    , FLegend(std::make_unique<TOOChartLegend>())
    , FDataRow(std::make_unique<TOOChartDataRow>())
    , FDataPoint(std::make_unique<TOOChartDataPoint>())
{
}

// Releases the wrappers in the reverse of their construction order, the same order member
// destruction would take.
TOOBaseChart::~TOOBaseChart()
{
    FDataPoint.reset();
    FDataRow.reset();
    FLegend.reset();
    FSubTitle.reset();
    FMainTitle.reset();
}

// Leaves the chart and every wrapper it owns without an office reference, ready to be pointed at
// another chart.
void TOOBaseChart::Reset()
{
    FDocument.clear();
    FObj.clear();
    FMainTitle->Reset();
    FSubTitle->Reset();
    FLegend->Reset();
    FDataRow->Reset();
    FDataPoint->Reset();
}

// The property name is the stringized method name, so HasLegend reads and writes "HasLegend" on
// the chart document.
#define OO_CH_BOOL(Name)                                                                                     \
    bool TOOBaseChart::Name() const                                                                          \
    {                                                                                                        \
        return OOAnyToBool(OOGetProp(FObj, #Name));                                                          \
    }                                                                                                        \
    void TOOBaseChart::Set##Name(bool AValue)                                                                \
    {                                                                                                        \
        OOSetProp(FObj, #Name, Any(AValue));                                                                 \
    }
OO_CH_BOOL(HasMainTitle)
OO_CH_BOOL(HasSubTitle)
OO_CH_BOOL(HasLegend)
#undef OO_CH_BOOL

TOOChartTitle* TOOBaseChart::MainTitle()
{
    // getTitle is asked again on every call, and the shared title wrapper is re-pointed at its
    // answer.
    const auto doc = ChartDoc(FObj);
    FMainTitle->FObj = OOCall([&] { return doc->getTitle(); });
    return FMainTitle.get();
}

TOOChartTitle* TOOBaseChart::SubTitle()
{
    const auto doc = ChartDoc(FObj);
    FSubTitle->FObj = OOCall([&] { return doc->getSubTitle(); });
    return FSubTitle.get();
}

TOOChartLegend* TOOBaseChart::Legend()
{
    const auto doc = ChartDoc(FObj);
    FLegend->FObj = OOCall([&] { return doc->getLegend(); });
    return FLegend.get();
}

TOOVar TOOBaseChart::Diagram() const
{
    return DiagramOf(FObj);
}

// The diagram's service name, such as "com.sun.star.chart.BarDiagram"; the collections compare
// this against FDType.
QString TOOBaseChart::DiagramType() const
{
    const auto d = OOQuery<chart::XDiagram>(Diagram(), "XDiagram");
    return OOQStr(OOCall([&] { return d->getDiagramType(); }));
}

int TOOBaseChart::DataCaption() const
{
    return GetI(Diagram(), "DataCaption");
}

void TOOBaseChart::SetDataCaption(int AValue)
{
    SetL(Diagram(), "DataCaption", AValue);
}

// Read as an integer and cast to TOpenCDS; the setter writes through OOEnum<ChartDataRowSource>.
TOpenCDS TOOBaseChart::DataSource() const
{
    return static_cast<TOpenCDS>(OOAnyToInt(OOGetProp(Diagram(), "DataRowSource")));
}

void TOOBaseChart::SetDataSource(TOpenCDS AValue)
{
    OOSetProp(Diagram(), "DataRowSource", OOEnum<chart::ChartDataRowSource>(AValue));
}

// AIndex goes unchecked to getDataRowProperties, and the one row wrapper is re-pointed at the
// property set it returns.
TOOChartDataRow* TOOBaseChart::DataRow(int AIndex)
{
    const auto d = OOQuery<chart::XDiagram>(Diagram(), "XDiagram");
    FDataRow->FObj = OOCall([&] { return d->getDataRowProperties(AIndex); });
    return FDataRow.get();
}

// Helpers for the kind classes' property macros; each one fetches the diagram again.
bool TOOBaseChart::GetDiagramBool(const char* AName) const
{
    return OOAnyToBool(OOGetProp(Diagram(), AName));
}

void TOOBaseChart::SetDiagramBool(const char* AName, bool AValue)
{
    OOSetProp(Diagram(), AName, Any(AValue));
}

int TOOBaseChart::GetDiagramInt(const char* AName) const
{
    return GetI(Diagram(), AName);
}

void TOOBaseChart::SetDiagramInt(const char* AName, int AValue)
{
    SetL(Diagram(), AName, AValue);
}

// The >>= extraction fails when the property does not hold an awt::Size, for example when it is
// void, and that raises EOleException instead of returning a zero size.
TOpenSize TOOLineChart::SymbolSize() const
{
    awt::Size s;
    if (!(OOGetProp(Diagram(), "SymbolSize") >>= s))
        throw EOleException(QStringLiteral("Type mismatch: SymbolSize is not a Size."));
    return TOpenSize { s.Width, s.Height };
}

void TOOLineChart::SetSymbolSize(const TOpenSize& AValue)
{
    OOSetProp(Diagram(), "SymbolSize", Any(awt::Size(AValue.Width, AValue.Height)));
}

// ---------------------------------------------------------------------------
// Collections

namespace {
// The sheet's table charts as an indexed container; Count and ChartAt ask for it again at each
// index.
uno::Reference<container::XIndexAccess> ChartsOf(const TOOVar& ASheet)
{
    const auto s = OOQuery<table::XTableChartsSupplier>(ASheet, "XTableChartsSupplier");
    return OOQuery<container::XIndexAccess>(OOCall([&] { return s->getCharts(); }), "XIndexAccess");
}
// The table chart at AIndex holds its chart document as an embedded object; that document is what
// ChartDoc and DiagramOf query.
TOOVar EmbeddedChart(const uno::Reference<container::XIndexAccess>& ACharts, int AIndex)
{
    const auto supplier = OOQuery<document::XEmbeddedObjectSupplier>(
        OOObject(OOCall([&] { return ACharts->getByIndex(AIndex); })), "XEmbeddedObjectSupplier");
    return OOCall([&] { return supplier->getEmbeddedObject(); });
}
QString TypeOf(const TOOVar& AChart)
{
    const auto d = OOQuery<chart::XDiagram>(DiagramOf(AChart), "XDiagram");
    return OOQStr(OOCall([&] { return d->getDiagramType(); }));
}
} // namespace

int TOOBaseCharts::Count() const
{
    // n is the last index, so n < 0 means the sheet has no charts. For example, with charts of
    // type Bar, Line, Bar, the bar collection gets n = 2, checks i = 0 to 2 and counts 2.
    const int n = OOCall([&] { return ChartsOf(FSheetObj)->getCount(); }) - 1;
    if (n < 0)
        return 0;
    int count = 0;
    for (int i = 0; i <= n; ++i)
        if (TypeOf(EmbeddedChart(ChartsOf(FSheetObj), i)) == FDType)
            ++count;
    return count;
}

// Walks all of the sheet's charts and counts matches in seen. With Bar, Line, Bar and AIndex 1: at
// i = 0, seen is 0 and not 1, so seen becomes 1; at i = 1 the Line is skipped; at i = 2, seen is
// 1, so the third chart is returned. A negative index or one past the last match throws.
TOOVar TOOBaseCharts::ChartAt(int AIndex) const
{
    const int n = OOCall([&] { return ChartsOf(FSheetObj)->getCount(); });
    int seen = 0;
    for (int i = 0; i < n; ++i) {
        const TOOVar chart = EmbeddedChart(ChartsOf(FSheetObj), i);
        // && stops at the type test, so charts of another kind never advance seen.
        if (TypeOf(chart) == FDType && seen++ == AIndex)
            return chart;
    }
    throw EOleException(QStringLiteral("There is no chart %1 of the kind %2.").arg(AIndex).arg(FDType));
}
