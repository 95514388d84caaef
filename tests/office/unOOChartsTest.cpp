// Charts made on a sheet through the office: counts per kind, the inverted
// Vertical, titles, legend, spline settings and a data row, read back from
// the office and from the saved file.
#include "support/OfficeTestSupport.h"

#include "office/unOOCalc.h"

#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/chart/XChartDocument.hpp>
#include <com/sun/star/chart/XDiagram.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace css;

namespace {

// A chart over A1:B3 of the sheet, its diagram replaced by the kind given.
void AddChart(TOOCalcSheet* ASheet, const char* AName, const char* ADiagram)
{
    // The chart container is reached through the sheet object's chart supplier.
    uno::Reference<table::XTableChartsSupplier> supplier(ASheet->FSheetObj, uno::UNO_QUERY_THROW);
    const auto charts = supplier->getCharts();
    // Sheet 0, columns 0 to 1, rows 0 to 2: the A1:B3 that the tests fill.
    table::CellRangeAddress range(0, 0, 0, 1, 2);
    // The first flag makes the top row the column headers and the second says there are no row
    // headers. The chart is then looked up by name to reach its embedded chart document.
    charts->addNewByName(OUString::createFromAscii(AName), awt::Rectangle(1000, 1000, 8000, 6000),
        uno::Sequence<table::CellRangeAddress>(&range, 1), true, false);
    TOOVar chart = OOObject(uno::Reference<container::XNameAccess>(charts, uno::UNO_QUERY_THROW)
                                ->getByName(OUString::createFromAscii(AName)));
    uno::Reference<document::XEmbeddedObjectSupplier> embedded(chart, uno::UNO_QUERY_THROW);
    uno::Reference<chart::XChartDocument> doc(embedded->getEmbeddedObject(), uno::UNO_QUERY_THROW);
    // With nullptr the chart keeps the default diagram, which the counts report as a bar chart
    // whose type is BarDiagram.
    if (ADiagram) {
        uno::Reference<lang::XMultiServiceFactory> factory(doc, uno::UNO_QUERY_THROW);
        doc->setDiagram(uno::Reference<chart::XDiagram>(
            factory->createInstance(OUString::createFromAscii(ADiagram)), uno::UNO_QUERY_THROW));
    }
}

// The order is bar, line, pie, area, which is how the expected vectors are read.
std::vector<int> Counts(TOOCalcSheet* ASheet)
{
    return { ASheet->BarCharts()->Count(), ASheet->LineCharts()->Count(), ASheet->PieCharts()->Count(),
        ASheet->AreaCharts()->Count() };
}

} // namespace

TEST(OOCharts, CountsPerKindAndTheInvertedVertical)
{
    auto calc = NewCalcDocument();
    TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
    sheet->GetCellRangeByName(QStringLiteral("A1:B3"))
        ->SetAsArray(Variant(Variant::TArray {
            Variant(Variant::TArray { Variant(QStringLiteral("Room")), Variant(QStringLiteral("Nights")) }),
            Variant(Variant::TArray { Variant(QStringLiteral("12")), Variant(3) }),
            Variant(Variant::TArray { Variant(QStringLiteral("14")), Variant(5) }) }));
    EXPECT_EQ(Counts(sheet), (std::vector<int> { 0, 0, 0, 0 }));
    AddChart(sheet, "Bars", nullptr);
    AddChart(sheet, "Pie", "com.sun.star.chart.PieDiagram");
    EXPECT_EQ(Counts(sheet), (std::vector<int> { 1, 0, 1, 0 }));

    TOOBarChart* bar = sheet->BarCharts()->GetChart(0);
    EXPECT_EQ(bar->DiagramType(), QLatin1String("com.sun.star.chart.BarDiagram"));
    // The wrapper inverts Vertical: SetVertical(true) stores false in the diagram's Vertical
    // property, and reading through the wrapper inverts it back to true.
    bar->SetVertical(true);
    EXPECT_FALSE(OOAnyToBool(OOGetProp(
        uno::Reference<chart::XChartDocument>(bar->FObj, uno::UNO_QUERY_THROW)->getDiagram(), "Vertical")));
    EXPECT_TRUE(bar->Vertical());
    bar->SetVertical(false);
    EXPECT_FALSE(bar->Vertical());
    bar->SetStacked(true);
    EXPECT_TRUE(bar->Stacked());
    bar->SetDim3D(true);
    EXPECT_TRUE(bar->Dim3D());
    bar->SetDataSource(ocdsRows);
    EXPECT_EQ(bar->DataSource(), ocdsRows);
    EXPECT_EQ(sheet->PieCharts()->GetChart(0)->DiagramType(), QLatin1String("com.sun.star.chart.PieDiagram"));
}

TEST(OOCharts, TitlesLegendSplinesAndDataRowsAreSaved)
{
    QTemporaryDir dir;
    auto calc = NewCalcDocument();
    TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
    sheet->GetCellRangeByName(QStringLiteral("A1:B3"))
        ->SetAsArray(Variant(Variant::TArray {
            Variant(Variant::TArray { Variant(QStringLiteral("Day")), Variant(QStringLiteral("Guests")) }),
            Variant(Variant::TArray { Variant(QStringLiteral("Mon")), Variant(7) }),
            Variant(Variant::TArray { Variant(QStringLiteral("Tue")), Variant(9) }) }));
    AddChart(sheet, "Lines", "com.sun.star.chart.LineDiagram");
    AddChart(sheet, "Areas", "com.sun.star.chart.AreaDiagram");
    EXPECT_EQ(Counts(sheet), (std::vector<int> { 0, 1, 0, 1 }));
    TOOLineChart* line = sheet->LineCharts()->GetChart(0);
    line->SetHasMainTitle(true);
    EXPECT_TRUE(line->HasMainTitle());
    line->MainTitle()->SetText(QStringLiteral("Guests per day"));
    line->MainTitle()->SetRotation(0);
    EXPECT_EQ(line->MainTitle()->Text(), QLatin1String("Guests per day"));
    EXPECT_EQ(line->MainTitle()->Rotation(), 0);
    line->SetHasLegend(true);
    line->Legend()->SetAlignment(olpBottom);
    EXPECT_EQ(line->Legend()->Alignment(), olpBottom);
    line->SetSplineType(osptCubic);
    line->SetSplineOrder(4);
    EXPECT_EQ(line->SplineType(), osptCubic);
    EXPECT_EQ(line->SplineOrder(), 4);
    line->SetShowLines(true);
    EXPECT_TRUE(line->ShowLines());
    // DataRow(1) is the row at index 1. Its DataPoints hold the caption and fill settings checked
    // below.
    TOOChartDataPoint* row = line->DataRow(1)->DataPoints();
    row->SetDataCaption(1);
    EXPECT_EQ(row->DataCaption(), 1);
    // As with cell colours, the red and blue bytes are swapped, so 0x0000FF is expected in the
    // saved chart as #ff0000.
    row->Fill()->SetColor(0x0000FF);
    EXPECT_EQ(row->Fill()->Color(), TColor(0x0000FF));

    TOOAreaChart* area = sheet->AreaCharts()->GetChart(0);
    // The area chart takes the same inverted Vertical setting as the bar chart.
    area->SetVertical(true);
    EXPECT_TRUE(area->Vertical());

    const QString ods = dir.filePath(QStringLiteral("charts.ods"));
    calc->SaveDocument(ods, QString());
    // The embedded chart is stored under its object's name.
    const QByteArray charts = UnzipMember(ods, QStringLiteral("Lines/content.xml"));
    EXPECT_TRUE(charts.contains("Guests per day"));
    EXPECT_TRUE(charts.contains("chart:legend-position=\"bottom\""));
    EXPECT_TRUE(charts.contains("chart:interpolation=\"cubic-spline\""));
    EXPECT_TRUE(charts.contains("#ff0000")) << "the data row's fill colour";
}
