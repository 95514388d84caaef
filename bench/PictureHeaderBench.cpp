// bench-library: quorvin_images
//
// Pictures whose headers declare far more than their bytes hold, loaded by
// the universal image and refused: a 22-byte Targa header of 65535 x 1023
// pixels of 24 bits (two frames of 268 MB each, were they reserved), the
// same run-length encoded with one packet, the same of type 0 (no image
// data), and an icon whose directory overstates its frame's bytes (its
// first bytes read as a Targa header of 4 x 304 pixels). Reports the time
// per refusal and the process's peak resident memory while refusing
// ("peak_MB", the kernel's high-water mark, set back to the memory in use
// before the first load) and how far the refusals raised it
// ("peak_added_MB").
//
// Then files that cost time or memory by their number of parts, loaded
// from a file: TIFFs of 65,535 image directories laid 4 bytes apart (8 in a
// BigTIFF) over the same bytes, each claiming the entries the file holds
// after it (1 MiB, 2.4 MiB, 10 MiB, 48 MiB), beside files of as many zero
// bytes (what reading the file costs by itself), and an icon of 8 PNG
// frames of 8192 x 8192 grey pixels (676 KB).
#include "bench/BenchMain.h"
#include "bench/ResidentMemory.h"
#include "controls/umUniversalImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

void Put(QByteArray& AB, int ASize, quint32 AValue)
{
    char x[4];
    qToLittleEndian<quint32>(AValue, x);
    AB.append(x, ASize);
}

QByteArray TargaHeader(int AType, int AWidth, int AHeight, int ADepth)
{
    QByteArray b;
    Put(b, 1, 0); // no identifier
    Put(b, 1, 0); // no colour map
    Put(b, 1, quint32(AType));
    Put(b, 2, 0);
    Put(b, 2, 0);
    Put(b, 1, 0);
    Put(b, 2, 0);
    Put(b, 2, 0);
    Put(b, 2, quint32(AWidth));
    Put(b, 2, quint32(AHeight));
    Put(b, 1, quint32(ADepth));
    Put(b, 1, 0);
    return b;
}

// A 16 x 16 icon of 16 colours whose directory declares 8 bytes more than
// its frame holds.
QByteArray OverstatedIcon()
{
    QByteArray frame;
    Put(frame, 4, 40);
    Put(frame, 4, 16);
    Put(frame, 4, 32);
    Put(frame, 2, 1);
    Put(frame, 2, 4);
    frame += QByteArray(24 + 16 * 4 + 16 * 8 + 16 * 4, '\0');
    QByteArray b;
    Put(b, 2, 0);
    Put(b, 2, 1);
    Put(b, 2, 1);
    Put(b, 1, 16);
    Put(b, 1, 16);
    Put(b, 2, 0);
    Put(b, 2, 1);
    Put(b, 2, 4);
    Put(b, 4, quint32(frame.size() + 8));
    Put(b, 4, 22);
    return b + frame;
}

QByteArray Header(int AKind)
{
    switch (AKind) {
    case 0:
        return TargaHeader(2, 65535, 1023, 24) + QByteArray(4, '\0');
    case 1:
        return TargaHeader(10, 65535, 1023, 24) + QByteArray("\xFF\1\2\3", 4);
    case 2:
        return TargaHeader(0, 65535, 1023, 24) + QByteArray(4, '\0');
    default:
        return OverstatedIcon();
    }
}

// Runs ALoad, which is to be refused, as often as the benchmark asks, and
// reports the peaks.
void MeasureRefusals(
    benchmark::State& AState, double ABytes, const std::function<void(TUniversalImage&)>& ALoad)
{
    const double before = ResidentBytes();
    ResetPeakResident();
    for (auto _ : AState) {
        TUniversalImage image;
        try {
            ALoad(image);
            AState.SkipWithError("loaded");
            return;
        } catch (const std::exception&) {
            benchmark::DoNotOptimize(image.ImageCount());
        }
    }
    const double peak = PeakResidentBytes();
    AState.counters["bytes"] = ABytes;
    AState.counters["peak_MB"] = peak / (1024 * 1024);
    AState.counters["peak_added_MB"] = (peak - before) / (1024 * 1024);
}

void BM_HeaderRefused(benchmark::State& AState)
{
    QByteArray bytes = Header(int(AState.range(0)));
    MeasureRefusals(AState, double(bytes.size()), [&bytes](TUniversalImage& AImage) {
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        AImage.LoadFromStream(stream);
    });
}
BENCHMARK(BM_HeaderRefused)
    ->ArgName("kind")
    ->Arg(0) // Targa, 24 bits
    ->Arg(1) // Targa, run-length encoded
    ->Arg(2) // Targa, no image data
    ->Arg(3) // icon overstating its bytes
    ->Unit(benchmark::kMicrosecond);

// A TIFF of about ABytes bytes: 65,535 directories, one every 4 bytes (8 in
// a BigTIFF), each of the same count of entries, and their links to the
// next one together after the last entries of the first. Classic up to
// 1 MiB (a count is at most 65,535 there), BigTIFF above.
QByteArray OverlappingTiff(qint64 ABytes)
{
    constexpr int directories = 65535;
    const bool big = ABytes > (qint64(1) << 20);
    const int step = big ? 8 : 4; // a link's bytes, and the step between directories
    const int countBytes = big ? 8 : 2;
    const int entryBytes = big ? 20 : 12;
    const qint64 first = big ? 16 : 8;
    const qint64 entries = std::min<qint64>(
        (ABytes - qint64(step) * directories - first - countBytes) / entryBytes, big ? INT64_MAX : 65535);
    const qint64 links = first + countBytes + entryBytes * entries;
    QByteArray b(links + qint64(step) * directories, '\0');
    const auto put = [&b](qint64 AAt, int ASize, quint64 AValue) {
        for (int i = 0; i < ASize; ++i)
            b[AAt + i] = char(AValue >> 8 * i);
    };
    b[0] = b[1] = 'I';
    put(2, 2, big ? 43 : 42);
    if (big)
        put(4, 2, 8);
    put(big ? 8 : 4, step, quint64(first));
    for (int k = 0; k < directories; ++k) {
        put(first + qint64(step) * k, countBytes, quint64(entries));
        put(links + qint64(step) * k, step,
            k + 1 < directories ? quint64(first + qint64(step) * (k + 1)) : 0);
    }
    return b;
}

// With tiff:0 a file of as many zero bytes, no picture: what reading the
// file costs by itself.
void BM_OverlappingTiffRefused(benchmark::State& AState)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("passport.jpg"));
    const QByteArray bytes = AState.range(1) ? OverlappingTiff(AState.range(0))
                                             : QByteArray(OverlappingTiff(AState.range(0)).size(), '\0');
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            AState.SkipWithError("cannot write the file");
            return;
        }
    }
    MeasureRefusals(
        AState, double(bytes.size()), [&name](TUniversalImage& AImage) { AImage.LoadFromFile(name); });
}
BENCHMARK(BM_OverlappingTiffRefused)
    ->ArgNames({ "bytes", "tiff" })
    ->ArgsProduct(
        { { qint64(1) << 20, 2516582 /* 2.4 MiB */, qint64(10) << 20, qint64(48) << 20 }, { 1, 0 } })
    ->Unit(benchmark::kMillisecond);

// An icon of eight PNG frames, each of 8192 x 8192 grey pixels, loaded from
// its file as a picture chosen for a card's image box is: the time per
// load (or refusal), the frames kept and the peaks as above.
void BM_IconOfLargeFrames(benchmark::State& AState)
{
    QByteArray png;
    {
        QImage grey(8192, 8192, QImage::Format_Grayscale8);
        grey.fill(200);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(grey);
    }
    constexpr int frames = 8;
    QByteArray icon;
    Put(icon, 2, 0);
    Put(icon, 2, 1);
    Put(icon, 2, frames);
    for (int i = 0; i < frames; ++i) {
        Put(icon, 4, 0); // 256 x 256 as far as the directory says
        Put(icon, 2, 1);
        Put(icon, 2, 32);
        Put(icon, 4, quint32(png.size()));
        Put(icon, 4, quint32(6 + 16 * frames + i * png.size()));
    }
    for (int i = 0; i < frames; ++i)
        icon += png;
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("picture.ico"));
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(icon) != icon.size()) {
            AState.SkipWithError("cannot write the file");
            return;
        }
    }
    const double before = ResidentBytes();
    ResetPeakResident();
    int loaded = 0;
    for (auto _ : AState) {
        TUniversalImage image;
        try {
            image.LoadFromFile(name);
        } catch (const std::exception&) {
        }
        loaded = image.ImageCount();
    }
    const double peak = PeakResidentBytes();
    AState.counters["bytes"] = double(icon.size());
    AState.counters["frames_kept"] = loaded;
    AState.counters["peak_MB"] = peak / (1024 * 1024);
    AState.counters["peak_added_MB"] = (peak - before) / (1024 * 1024);
}
BENCHMARK(BM_IconOfLargeFrames)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
