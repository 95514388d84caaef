// Charts embedded in a sheet: one collection per kind (bar, line, pie,
// area), each counting the charts of its kind and owning one chart object
// with its titles, legend, data row and data point.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOShapes.h"

#include <memory>

// Declares a getter and setter pair; the setter takes Type by value.
#define OO_DECL(Type, Name)                                                                                  \
    Type Name() const;                                                                                       \
    void Set##Name(Type AValue);

// Base of titles and legends: a chart shape held in FObj, with a position read through XShape and
// font and line wrappers pointed at the same shape on request.
class TOOBaseChartObj
{
public:
    TOOBaseChartObj();
    virtual ~TOOBaseChartObj();
    virtual void Reset();
    TOpenPoint Position() const;
    void SetPosition(const TOpenPoint& AValue);
    TOOCharProperties* Font();
    TOOBaseShLine* Line();
    // Set by TOOBaseChart::MainTitle, SubTitle or Legend; cleared by Reset.
    TOOVar FObj;

private:
    std::unique_ptr<TOOCharProperties> FFont;
    std::unique_ptr<TOOBaseShLine> FLine;
};

class TOOChartTitle : public TOOBaseChartObj
{
public:
    OO_DECL(QString, Text)
    OO_DECL(int, Rotation)
};

class TOOChartLegend : public TOOBaseChartObj
{
public:
    OO_DECL(TOpenCLP, Alignment)
};

// Properties of a chart data point; through TOOChartDataRow::DataPoints it can stand for a whole
// row's property set.
class TOOChartDataPoint
{
public:
    TOOChartDataPoint();
    ~TOOChartDataPoint();
    void Reset();
    OO_DECL(int, DataCaption)
    OO_DECL(QString, LabelSeparator)
    OO_DECL(int, NumberFormat)
    OO_DECL(int, PercentNumberFormat)
    OO_DECL(TOpenDLP, LabelPlacement)
    OO_DECL(int, LabelRotation)
    OO_DECL(int, SymbolType)
    OO_DECL(int, SegmentOffset)
    OO_DECL(TOpenCST, Bar3DType)
    TOOCharProperties* Font();
    TOOBaseShLine* Line();
    TOOShFill* Fill();
    TOOVar FObj;

private:
    std::unique_ptr<TOOCharProperties> FFont;
    std::unique_ptr<TOOBaseShLine> FLine;
    std::unique_ptr<TOOShFill> FFill;
};

// A data row's property set, as TOOBaseChart::DataRow fetches it by index from the diagram.
class TOOChartDataRow
{
public:
    TOOChartDataRow()
        : FDataPoint(std::make_unique<TOOChartDataPoint>())
    {
    }
    // The data point wrapper is reset before this row's reference is cleared.
    void Reset()
    {
        FDataPoint->Reset();
        FObj.clear();
    }
    // The data point wrapper acting on this row's properties.
    TOOChartDataPoint* DataPoints();
    TOOVar FObj;

private:
    std::unique_ptr<TOOChartDataPoint> FDataPoint;
};

// One chart document held in FObj, with the diagram reached through it on each access. It owns one
// wrapper each for the titles, legend, data row and data point, and each accessor re-points the
// wrapper it returns. The kind subclasses set FDType in their constructors.
class TOOBaseChart
{
public:
    TOOBaseChart();
    virtual ~TOOBaseChart();
    TOOBaseChart(const TOOBaseChart&) = delete;
    TOOBaseChart& operator=(const TOOBaseChart&) = delete;
    virtual void Reset();

    OO_DECL(bool, HasMainTitle)
    TOOChartTitle* MainTitle();
    OO_DECL(bool, HasSubTitle)
    TOOChartTitle* SubTitle();
    OO_DECL(bool, HasLegend)
    TOOChartLegend* Legend();
    QString DiagramType() const;
    OO_DECL(int, DataCaption)
    OO_DECL(TOpenCDS, DataSource)
    // The data row object pointed at the diagram's properties of that row.
    TOOChartDataRow* DataRow(int AIndex);

    // The diagram service name of this kind; TOOCharts copies it into the collection, which
    // filters the sheet's charts by it.
    QString FDType;
    // Copied in from the collection by TOOCharts::GetChart.
    TOOVar FDocument;
    // The embedded chart document that TOOCharts::GetChart found by kind and index.
    TOOVar FObj;

protected:
    // Fetched from the chart document again on every call.
    TOOVar Diagram() const;
    bool GetDiagramBool(const char* AName) const;
    void SetDiagramBool(const char* AName, bool AValue);
    int GetDiagramInt(const char* AName) const;
    void SetDiagramInt(const char* AName, int AValue);

private:
    std::unique_ptr<TOOChartTitle> FMainTitle;
    std::unique_ptr<TOOChartTitle> FSubTitle;
    std::unique_ptr<TOOChartLegend> FLegend;
    std::unique_ptr<TOOChartDataRow> FDataRow;
    std::unique_ptr<TOOChartDataPoint> FDataPoint;
};

// Kind properties on the diagram, fetched again for every access.
#define OO_DIAGRAM_BOOL(Name)                                                                                \
    bool Name() const                                                                                        \
    {                                                                                                        \
        return GetDiagramBool(#Name);                                                                        \
    }                                                                                                        \
    void Set##Name(bool AValue)                                                                              \
    {                                                                                                        \
        SetDiagramBool(#Name, AValue);                                                                       \
    }
// As with the bool macro, the property name is the method name, so SplineOrder acts on the
// diagram's "SplineOrder".
#define OO_DIAGRAM_INT(Name)                                                                                 \
    int Name() const                                                                                         \
    {                                                                                                        \
        return GetDiagramInt(#Name);                                                                         \
    }                                                                                                        \
    void Set##Name(int AValue)                                                                               \
    {                                                                                                        \
        SetDiagramInt(#Name, AValue);                                                                        \
    }

// Its constructor sets FDType before TOOCharts reads it to name its collection's kind.
class TOOBarChart : public TOOBaseChart
{
public:
    TOOBarChart() { FDType = QStringLiteral("com.sun.star.chart.BarDiagram"); }
    OO_DIAGRAM_BOOL(Dim3D)
    OO_DIAGRAM_INT(Perspective)
    OO_DIAGRAM_INT(RotationHorizontal)
    OO_DIAGRAM_INT(RotationVertical)
    OO_DIAGRAM_BOOL(Percent)
    OO_DIAGRAM_BOOL(Stacked)
    OO_DIAGRAM_BOOL(Deep)
    // Inverted both ways.
    bool Vertical() const { return !GetDiagramBool("Vertical"); }
    void SetVertical(bool AValue) { SetDiagramBool("Vertical", !AValue); }
};

class TOOLineChart : public TOOBaseChart
{
public:
    TOOLineChart() { FDType = QStringLiteral("com.sun.star.chart.LineDiagram"); }
    OO_DIAGRAM_BOOL(Dim3D)
    OO_DIAGRAM_INT(Perspective)
    OO_DIAGRAM_INT(RotationHorizontal)
    OO_DIAGRAM_INT(RotationVertical)
    OO_DIAGRAM_BOOL(Percent)
    OO_DIAGRAM_BOOL(Stacked)
    OO_DIAGRAM_INT(SymbolType)
    TOpenSize SymbolSize() const;
    void SetSymbolSize(const TOpenSize& AValue);
    // The method name differs from the diagram property: it acts on "Lines".
    bool ShowLines() const { return GetDiagramBool("Lines"); }
    void SetShowLines(bool AValue) { SetDiagramBool("Lines", AValue); }
    // Read as an integer and cast to TOpenSPT; the setter writes it through SetL as a sal_Int32.
    TOpenSPT SplineType() const { return static_cast<TOpenSPT>(GetDiagramInt("SplineType")); }
    void SetSplineType(TOpenSPT AValue) { SetDiagramInt("SplineType", AValue); }
    OO_DIAGRAM_INT(SplineOrder)
    OO_DIAGRAM_INT(SplineResolution)
};

// Offers no Perspective, Percent, Deep or Vertical properties, unlike the bar, line and area
// kinds.
class TOOPieChart : public TOOBaseChart
{
public:
    TOOPieChart() { FDType = QStringLiteral("com.sun.star.chart.PieDiagram"); }
    OO_DIAGRAM_BOOL(Dim3D)
    OO_DIAGRAM_INT(RotationHorizontal)
    OO_DIAGRAM_INT(RotationVertical)
    OO_DIAGRAM_BOOL(Stacked)
};

class TOOAreaChart : public TOOBaseChart
{
public:
    TOOAreaChart() { FDType = QStringLiteral("com.sun.star.chart.AreaDiagram"); }
    OO_DIAGRAM_BOOL(Dim3D)
    OO_DIAGRAM_INT(Perspective)
    OO_DIAGRAM_INT(RotationHorizontal)
    OO_DIAGRAM_INT(RotationVertical)
    OO_DIAGRAM_BOOL(Percent)
    OO_DIAGRAM_BOOL(Stacked)
    OO_DIAGRAM_BOOL(Deep)
    bool Vertical() const { return !GetDiagramBool("Vertical"); }
    void SetVertical(bool AValue) { SetDiagramBool("Vertical", !AValue); }
};

#undef OO_DIAGRAM_BOOL
#undef OO_DIAGRAM_INT
#undef OO_DECL

// Filters a sheet's embedded charts to one diagram type, held in FDType; Count and ChartAt number
// only the charts of that type.
class TOOBaseCharts
{
public:
    virtual ~TOOBaseCharts() = default;
    virtual void Reset()
    {
        FDocument.clear();
        FSheetObj.clear();
    }
    // The sheet's charts whose diagram type is the collection's.
    int Count() const;

    // Copied from the chart kind's own FDType by the TOOCharts constructor.
    QString FDType;
    TOOVar FDocument;
    // The sheet whose XTableChartsSupplier lists the charts.
    TOOVar FSheetObj;

protected:
    // The chart document of the Index-th chart of this kind.
    TOOVar ChartAt(int AIndex) const;
};

// Joins a collection to one chart wrapper of kind C, which GetChart re-points on every call.
template <typename C> class TOOCharts : public TOOBaseCharts
{
public:
    TOOCharts()
        : FChart(std::make_unique<C>())
    {
        // FChart is built in the initializer list before this body runs, so the chart kind's
        // constructor has already set the FDType copied here.
        FDType = FChart->FDType;
    }
    void Reset() override
    {
        TOOBaseCharts::Reset();
        FChart->Reset();
    }
    // The one chart object pointed at the Index-th chart of this kind.
    C* GetChart(int AIndex)
    {
        // If ChartAt throws, nothing is assigned, and the chart keeps whatever FObj and FDocument
        // it held before.
        FChart->FObj = ChartAt(AIndex);
        FChart->FDocument = FDocument;
        return FChart.get();
    }

private:
    std::unique_ptr<C> FChart;
};

class TOOBarCharts : public TOOCharts<TOOBarChart>
{
};
class TOOLineCharts : public TOOCharts<TOOLineChart>
{
};
class TOOPieCharts : public TOOCharts<TOOPieChart>
{
};
class TOOAreaCharts : public TOOCharts<TOOAreaChart>
{
};
