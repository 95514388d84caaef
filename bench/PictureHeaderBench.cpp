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
#include "bench/BenchMain.h"
#include "bench/ResidentMemory.h"
#include "controls/umUniversalImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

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

void BM_HeaderRefused(benchmark::State& AState)
{
    QByteArray bytes = Header(int(AState.range(0)));
    const double before = ResidentBytes();
    ResetPeakResident();
    for (auto _ : AState) {
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        TUniversalImage image;
        try {
            image.LoadFromStream(stream);
            AState.SkipWithError("loaded");
            return;
        } catch (const std::exception&) {
            benchmark::DoNotOptimize(image.ImageCount());
        }
    }
    const double peak = PeakResidentBytes();
    AState.counters["bytes"] = double(bytes.size());
    AState.counters["peak_MB"] = peak / (1024 * 1024);
    AState.counters["peak_added_MB"] = (peak - before) / (1024 * 1024);
}
BENCHMARK(BM_HeaderRefused)
    ->ArgName("kind")
    ->Arg(0) // Targa, 24 bits
    ->Arg(1) // Targa, run-length encoded
    ->Arg(2) // Targa, no image data
    ->Arg(3) // icon overstating its bytes
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
