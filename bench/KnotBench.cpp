// bench-library: quorvin_common
// Reading and writing knot text of the size of a large table file (50 MB of
// UTF-8): records with identifiers, numbers, dates, Cyrillic text and the
// occasional escaped character.
#include "common/cuKnot.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kTargetBytes = 50 * 1000 * 1000;

// Returns 22 characters, each drawn uniformly from the 62-character alphabet, so every ID has the
// same length and only ASCII letters and digits.
QString MakeId(QRandomGenerator& ARandom)
{
    static const QString alphabet
        = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString id(22, Qt::Uninitialized);
    for (QChar& c : id)
        c = alphabet[int(ARandom.bounded(alphabet.size()))];
    return id;
}

// The knot text, generated once (fixed seed).
const QString& SampleText()
{
    // A static local, so the text is built on the first call only and shared by all three
    // benchmarks; with the fixed seed it is the same on every run.
    static const QString text = [] {
        QRandomGenerator random(20240209);
        static const QString names[] = { QStringLiteral(u"Иванов Пётр"), QStringLiteral(u"Smith & Sons"),
            QStringLiteral(u"ООО \"Ромашка\""), QStringLiteral("Room 101"),
            QStringLiteral(u"Сидорова Анна") };
        TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Orders"));
        root->WriteStr(QStringLiteral("AppVersion"), QStringLiteral("8.01"));
        root->SetDynamicChildren();
        // batches of records until the text reaches the target size
        qsizetype batchBytes = 0;
        // Before the first batch batchBytes is 0, so batch 0 always runs. If the first batch gave
        // 5,000,000 bytes, batches 1 to 9 pass (9 × 5,000,000 < 50,000,000) and batch 10 stops,
        // giving about 50 MB in ten batches.
        for (int batch = 0; batchBytes == 0 || batch * batchBytes < kTargetBytes; ++batch) {
            for (int i = 0; i < 10000; ++i) {
                TKnot* r = root->AddKnot(QStringLiteral("R"));
                r->WriteStr(QStringLiteral("ID"), MakeId(random));
                r->WriteStr(QStringLiteral("Room"), MakeId(random));
                r->WriteStr(QStringLiteral("Client"), names[random.bounded(5)]);
                r->WriteInt(QStringLiteral("State"), int(random.bounded(5)));
                r->WriteFloat(QStringLiteral("Sum"), random.bounded(100000000) / 100.0);
                r->WriteDate(QStringLiteral("DateIn"), 45000 + random.bounded(1000));
                r->WriteDate(QStringLiteral("DateOut"), 46000 + random.bounded(1000));
                r->WriteTime(QStringLiteral("TimeIn"), random.bounded(1440) / 1440.0, false);
                r->WriteBool(QStringLiteral("Paid"), random.bounded(2) == 1);
                if (random.bounded(4) == 0)
                    r->AddKnot(QStringLiteral("Note"))
                        ->SetKnotValue(QStringLiteral(u"Поздний заезд, ключ <у> охраны"));
            }
            if (batchBytes == 0)
                batchBytes = root->AsText().toUtf8().size();
        }
        root->SetTreeStyle(nsNoIndents);
        return root->AsText();
    }();
    return text;
}

void BM_KnotReadText(benchmark::State& state)
{
    const QString& text = SampleText();
    // The UTF-8 size is computed outside the timed loop and only feeds the bytes-per-second
    // figure.
    const qsizetype utf8Bytes = text.toUtf8().size();
    for (auto _ : state) {
        TOwnedPtr<TKnot> knot = New<TKnot>();
        knot->SetTextBuf(text.constData(), text.size());
        // The structure check runs on every iteration, so a text that parses badly stops the run
        // with an error instead of reporting a time.
        if (knot->State() & ksInvalidStructure)
            state.SkipWithError("invalid structure");
        benchmark::DoNotOptimize(knot.get());
        state.PauseTiming();
        knot.reset(); // freeing is not reading
        state.ResumeTiming();
    }
    // Reported throughput is the UTF-8 size per iteration, although the parser is given the UTF-16
    // buffer.
    state.SetBytesProcessed(state.iterations() * utf8Bytes);
    state.counters["MB"] = double(utf8Bytes) / 1e6;
}
BENCHMARK(BM_KnotReadText)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_KnotLoadFromUtf8Buffer(benchmark::State& state)
{
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + SampleText().toUtf8();
    for (auto _ : state) {
        TOwnedPtr<TKnot> knot = New<TKnot>();
        knot->LoadFromBuffer(bytes);
        benchmark::DoNotOptimize(knot.get());
        state.PauseTiming();
        knot.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_KnotLoadFromUtf8Buffer)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_KnotWriteText(benchmark::State& state)
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    // Parsed once, untimed, so the loop measures only turning the tree back into text.
    knot->SetAsText(SampleText());
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = knot->AsText();
        // The size is in QChar units of the produced text, not UTF-8 bytes.
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_KnotWriteText)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    // The application object is created before any benchmark runs and lives until they end;
    // benchmark::Initialize then takes the benchmark flags from the arguments.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
