// bench-library: quorvin_card
//
// The image editor taking a 4000 x 3000 photo (a JPEG of noisy gradients)
// into the limits 512 x 512: decoding, resampling, encoding both as PNG and
// as JPEG and keeping the smaller. The figure is per call.
#include "bench/BenchMain.h"
#include "card/unImageSubForm.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

namespace {

QByteArray BenchPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(16));
            line[x] = qRgb((x / 16 + noise) % 256, (y / 12 + noise) % 256, (x / 32 + y / 24) % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

void BM_SetFromStreamReduces(benchmark::State& AState)
{
    QByteArray bytes = BenchPhoto();
    TImageSubForm form;
    form.Initialize(true, 512, 512);
    for (auto _ : AState) {
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        form.SetFromStream(stream, false, 0, 0);
        benchmark::DoNotOptimize(form.Stream().size());
    }
    AState.counters["stored_bytes"] = double(form.Stream().size());
}
BENCHMARK(BM_SetFromStreamReduces)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
