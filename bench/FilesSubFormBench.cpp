// bench-library: quorvin_card
//
// The attached-files panel filling its list: a folder of 10,000 files in the
// table view, and a folder of 1,000 photos (640 x 480 JPEGs) in the icon
// view, each photo decoded and shrunk into its thumbnail. The figures are
// per fill; the photo fill uses a new panel each time (thumbnails are
// cached per panel).
#include "bench/BenchMain.h"
#include "card/unFilesSubForm.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// The panel shows the folder by its absolute path (no database: the
// store root is then empty).
std::unique_ptr<TCardFilesSubForm> MakePanel(const QString& AFolder, TFilesSubFormIconSize ASize)
{
    TFilesSubFormParams params;
    params.Path = AFolder + u'/';
    auto panel = std::make_unique<TCardFilesSubForm>(nullptr, params);
    panel->resize(800, 600);
    panel->SetIconSize(ASize);
    return panel;
}

void BM_FillTenThousandFilesTable(benchmark::State& AState)
{
    QTemporaryDir folder;
    for (int i = 0; i < 10000; ++i) {
        QFile file(folder.filePath(QStringLiteral("file %1.txt").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    auto panel = MakePanel(folder.path(), fis16);
    panel->SetFormShowing(true);
    for (auto _ : AState) {
        panel->Fill();
        benchmark::DoNotOptimize(panel->Model()->Count());
    }
    AState.counters["lines"] = panel->Model()->Count();
}
BENCHMARK(BM_FillTenThousandFilesTable)->Unit(benchmark::kMillisecond);

void BM_FillThousandPhotosWithThumbnails(benchmark::State& AState)
{
    QTemporaryDir folder;
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x / 4) % 256, (y / 3) % 256, int(random.bounded(32))));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    for (int i = 0; i < 1000; ++i) {
        QFile file(folder.filePath(QStringLiteral("photo %1.jpg").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
    }
    for (auto _ : AState) {
        auto panel = MakePanel(folder.path(), fis52);
        panel->SetFormShowing(true);
        benchmark::DoNotOptimize(panel->Model()->Count());
    }
}
BENCHMARK(BM_FillThousandPhotosWithThumbnails)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
