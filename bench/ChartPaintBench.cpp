// bench-library: quorvin_bookings
// Painting the order chart: a full 1920 x 1080 repaint of the client pane
// through the chart's own Paint (grid, texts and a selected bar included)
// with 3,000 bars in view and with 20,000 bars in the chart; and one scroll
// step (a full repaint at the next position) with 1,000 bars in view and
// 0, 20,000 or 200,000 bars outside it, which should cost the same.
// Targets: under 16 ms and under 50 ms; the scroll steps within 10 %.
// Run from a Release build.
#include "bookings/unOrderMatrix.h"
#include "common/cuDateUtils.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const TDateTime kStart = EncodeDate(2024, 1, 1);
constexpr int kCellWidth = 40;
constexpr int kCellHeight = 20;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

// A chart of ARows rooms and ADays days.
class TChartWorld
{
public:
    TChartWorld(int ARows, int ADays)
    {
        Host.resize(kViewWidth + 200, kViewHeight + 120);
        Matrix = TCustomMatrix::CreateEx<TOrderMatrix>(&Host);
        Matrix->BeginNodesUpdate();
        for (int i = 0; i < ARows; ++i)
            Rows.push_back(Matrix->AddNode(nullptr, nullptr, false, QString::number(100 + i),
                QString::number(i), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))));
        Matrix->EndNodesUpdate();
        Matrix->SetDateRange(skDayPerCol, kStart);
        Matrix->SetTableRange(130, 68, ADays, ARows, kCellWidth, kCellHeight);
        Matrix->SetDatePaintOptions({ dpoDarkNight, dpoDarkWeekend });
    }

    // APerRow bars of ADays days each, one after another, on the rows
    // [AFirstRow, ALastRow) from day AFirstDay.
    void Fill(int AFirstRow, int ALastRow, double AFirstDay, double ALength, int APerRow)
    {
        Matrix->Layers()->BeginUpdate();
        for (int r = AFirstRow; r < ALastRow; ++r)
            for (int k = 0; k < APerRow; ++k) {
                const double from = AFirstDay + k * ALength;
                TCustomOrderLayer* bar = Matrix->AddOrderLayer(QStringLiteral("%1.%2").arg(r).arg(k),
                    Rows[size_t(r)], TDateTimePeriod { kStart + from, kStart + from + ALength * 0.9 });
                bar->SetText(QStringLiteral("Order %1 Ivanov").arg(k));
                bar->SetBrushColor(0x80C080 + (k % 5) * 0x101010);
                bar->SetTextRightLimit(bar->BoundsRect().Right + kCellWidth);
            }
        Matrix->Layers()->EndUpdate();
        Matrix->SelectOrder(nullptr, QStringLiteral("%1.0").arg(AFirstRow));
    }

    void Repaint(benchmark::State& AState, int AScrollLeft, int AScrollTop, const QString& APicture)
    {
        QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
        const TRect area { AScrollLeft, AScrollTop, AScrollLeft + kViewWidth, AScrollTop + kViewHeight };
        for (auto _ : AState) {
            TCanvas dc(&target);
            dc.Painter().translate(-AScrollLeft, -AScrollTop);
            Matrix->Paint(false, false, true, dc, 0, 0, area);
        }
        // QUORVIN_BENCH_PICTURES=<folder>: the last frame of each case is
        // written there to be looked at.
        const QString folder = qEnvironmentVariable("QUORVIN_BENCH_PICTURES");
        if (!folder.isEmpty())
            target.save(QStringLiteral("%1/%2.png").arg(folder, APicture));
    }

    QWidget Host;
    std::unique_ptr<TOrderMatrix> Matrix;
    std::vector<TMatrixNode*> Rows;
};

// 54 rows in view, 56 bars of 0.8 day on each: 3,024 bars.
void BM_FullRepaint3000InView(benchmark::State& AState)
{
    TChartWorld world(54, 48);
    world.Fill(0, 54, 0, 0.85, 56);
    world.Repaint(AState, 0, 0, QStringLiteral("repaint-3000-in-view"));
    AState.counters["bars"] = double(world.Matrix->Layers()->Count());
    AState.counters["text masks"] = double(world.Matrix->Canvas().TextMaskCount());
    AState.counters["mask bytes"] = double(world.Matrix->Canvas().TextMaskBytes());
}

// 200 rooms, a year, 100 orders each: 20,000 bars, the first screen painted.
void BM_FullRepaint20000InChart(benchmark::State& AState)
{
    TChartWorld world(200, 366);
    world.Fill(0, 200, 0, 3.6, 100);
    world.Repaint(AState, 0, 0, QStringLiteral("repaint-20000-in-chart"));
    AState.counters["bars"] = double(world.Matrix->Layers()->Count());
}

// 1,000 bars in view (50 rows x 20 bars of two days) and AState.range(0)
// bars outside the view, below it; a step of 26 pixels down.
void BM_ScrollStep(benchmark::State& AState)
{
    const int outside = int(AState.range(0));
    const int outsideRows = outside == 0 ? 0 : 1000;
    TChartWorld world(60 + outsideRows, 400);
    world.Fill(0, 50, 0, 2.4, 20);
    if (outside > 0)
        world.Fill(60, 60 + outsideRows, 0, 400.0 / (outside / outsideRows), outside / outsideRows);
    world.Repaint(AState, 0, 26, QStringLiteral("scroll-step-%1").arg(outside));
    AState.counters["bars"] = double(world.Matrix->Layers()->Count());
}

BENCHMARK(BM_FullRepaint3000InView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaint20000InChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Arg(0)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
