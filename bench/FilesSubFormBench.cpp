// bench-library: quorvin_card
//
// The attached-files panel filling its list: a folder of 10,000 files in the
// table view, and a folder of 1,000 photos (640 x 480 JPEGs) in the icon
// view, each photo decoded and shrunk into its thumbnail. The figures are
// per fill; the photo fill uses a new panel each time (thumbnails are
// cached per panel). Then the memory one large picture stored as it is
// costs while its thumbnail is made. The folders lie in a database's
// folder, as attached files do (a thumbnail is read only there).
#include "bench/BenchDataBase.h"
#include "bench/BenchMain.h"
#include "bench/ResidentMemory.h"
#include "card/unFilesSubForm.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// A database in a temporary folder, for the panel's store folders.
struct TBenchPanelDataBase : TBenchDataBase
{
    // A new store folder of the database, its path.
    QString Folder(const QString& AName) const
    {
        QDir().mkpath(Dir.filePath(AName));
        return Dir.filePath(AName);
    }
};

// The panel shows the store folder AFolder of the database.
std::unique_ptr<TCardFilesSubForm> MakePanel(
    TBenchPanelDataBase& ADataBase, const QString& AFolder, TFilesSubFormIconSize ASize)
{
    TFilesSubFormParams params;
    params.Table = ADataBase.Gen;
    params.Path = AFolder + u'/';
    auto panel = std::make_unique<TCardFilesSubForm>(nullptr, params);
    panel->resize(800, 600);
    panel->SetIconSize(ASize);
    return panel;
}

void BM_FillTenThousandFilesTable(benchmark::State& AState)
{
    TBenchPanelDataBase dataBase;
    const QString folder = dataBase.Folder(QStringLiteral("Files"));
    for (int i = 0; i < 10000; ++i) {
        QFile file(folder + QStringLiteral("/file %1.txt").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    auto panel = MakePanel(dataBase, QStringLiteral("Files"), fis16);
    panel->SetFormShowing(true);
    for (auto _ : AState) {
        panel->Fill();
        benchmark::DoNotOptimize(panel->Model()->Count());
    }
    AState.counters["lines"] = panel->Model()->Count();
}
BENCHMARK(BM_FillTenThousandFilesTable)->Unit(benchmark::kMillisecond);

// A 640 x 480 photo as a JPEG.
QByteArray PhotoJpeg()
{
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x / 4) % 256, (y / 3) % 256, int(random.bounded(32))));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return jpeg;
}

void BM_FillThousandPhotosWithThumbnails(benchmark::State& AState)
{
    TBenchPanelDataBase dataBase;
    const QString folder = dataBase.Folder(QStringLiteral("Photos"));
    const QByteArray jpeg = PhotoJpeg();
    for (int i = 0; i < 1000; ++i) {
        QFile file(folder + QStringLiteral("/photo %1.jpg").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
    }
    for (auto _ : AState) {
        auto panel = MakePanel(dataBase, QStringLiteral("Photos"), fis52);
        panel->SetFormShowing(true);
        benchmark::DoNotOptimize(panel->Model()->Count());
    }
}
BENCHMARK(BM_FillThousandPhotosWithThumbnails)->Unit(benchmark::kMillisecond)->Iterations(2);

// One large picture stored as it is, in the icon view: the peak resident
// memory its thumbnail adds, in MiB and as a multiple of the file's size.
// Argument 0: a file of 256 MiB, the largest a thumbnail is made of (the
// photo followed by padding, so the decoded picture is small); 1: a real
// picture of 8000 x 8000 pixels (a 24-bit BMP of 183 MiB, 244 MiB decoded).
// The file is read once and decoded from the bytes read, so about one copy
// of the file beside the decoded picture.
void BM_ThumbnailOfLargePicture(benchmark::State& AState)
{
    TBenchPanelDataBase dataBase;
    const QString name = dataBase.Folder(QStringLiteral("Pictures"))
        + QLatin1String(AState.range(0) == 0 ? "/large.jpg" : "/large.bmp");
    {
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        if (AState.range(0) == 0) {
            file.write(PhotoJpeg());
            file.resize(qint64(1) << 28);
        } else {
            QImage picture(8000, 8000, QImage::Format_RGB888);
            picture.fill(QColor(90, 140, 200));
            picture.save(&file, "BMP");
        }
    }
    const double size = double(QFileInfo(name).size());
    double added = 0;
    for (auto _ : AState) {
        ResetPeakResident();
        const double before = ResidentBytes();
        auto panel = MakePanel(dataBase, QStringLiteral("Pictures"), fis52);
        panel->SetFormShowing(true);
        benchmark::DoNotOptimize(panel->Model()->Count());
        added = std::max(added, PeakResidentBytes() - before);
    }
    AState.counters["file MiB"] = size / 1048576;
    AState.counters["peak added MiB"] = added / 1048576;
    AState.counters["peak added / file"] = added / size;
}
BENCHMARK(BM_ThumbnailOfLargePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
