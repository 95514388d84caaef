// bench-library: quorvin_lists
//
// The record grid over a shared database folder while another process
// commits into the same folder every 10 ms: this process scrolls the grid
// and changes its text filter for a few seconds and measures the longest
// stall of its event loop (the gap between two 1-ms timer ticks). Loaded
// tables are not refreshed from the other computers' files, so the other
// process's commits must cause no refill: the counter "foreign_refills"
// must stay 0.
//
// Run from a Release build: build/release/bench/GridStallBench. The same
// executable, started with "--committer <folder>", is the committing peer.
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableSaveFormats.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace {

constexpr int kRecords = 20000;

const TQelTableSlot BenchStallSlot { "BenchStall" };

class TBenchStallTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchStallTable"); }
    TQelStringField* Title = nullptr;
    TQelIntegerField* Number = nullptr;

protected:
    TBenchStallTable() = default;
    void CreateFields() override
    {
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"));
        Number = AddIntegerField(QStringLiteral("Number"), QStringLiteral("Number"), {}, 0, 1000000000);
    }
};

const TQelTableDescriptors& BenchDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&BenchStallSlot, TQelTableClass::Of<TBenchStallTable>(), QStringLiteral("S"),
            QStringLiteral("Stall"), {});
        return d;
    }();
    return descriptors;
}

QString GFolder;
char* GProgram = nullptr;

// The peer: commits one new record every 10 ms until killed.
int RunCommitter(const QString& AFolder)
{
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("2B3"));
    session.SetSilent(true);
    SetApplicationSession(&session);
    RegisterTableSaveFormats();
    auto dataBase = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), nullptr, &BenchDescriptors());
    auto* table = static_cast<TBenchStallTable*>(dataBase->Table(&BenchStallSlot));
    table->IncRefCount();
    for (int i = 0;; ++i) {
        table->BeginUpdate();
        table->Append();
        table->Title->SetValue(QStringLiteral("Peer %1").arg(i));
        table->Number->SetValue(i);
        table->Post();
        table->EndUpdate();
        QThread::msleep(10);
    }
}

void BM_GridStallWhileAPeerCommits(benchmark::State& AState)
{
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("1A2"));
    session.SetSilent(true);
    SetApplicationSession(&session);
    RegisterTableSaveFormats();
    QTemporaryDir folder;
    auto dataBase
        = TQelDataBase::CreateEx(folder.path(), QStringLiteral("Data"), nullptr, &BenchDescriptors());
    auto* table = static_cast<TBenchStallTable*>(dataBase->Table(&BenchStallSlot));
    table->IncRefCount();
    table->BeginLoading();
    for (int i = 0; i < kRecords; ++i) {
        table->Append();
        table->Title->SetValue(QStringLiteral("Guest %1").arg(i));
        table->Number->SetValue(i);
        table->Post();
    }
    table->EndLoading();
    auto grid = std::make_unique<TGridSubForm>();
    grid->resize(800, 600);
    grid->Initialize(table, { gfoWaitForRecordsFilled });
    grid->show();
    grid->SetFormShowing(true);

    QProcess peer;
    peer.start(QString::fromLocal8Bit(GProgram), { QStringLiteral("--committer"), folder.path() });
    peer.waitForStarted();

    qint64 longest = 0;
    int foreignRefills = 0;
    for (auto _ : AState) {
        const int fillsBefore = grid->FillCount();
        int ownFills = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        QScrollBar* bar = grid->TreeList->verticalScrollBar();
        int step = 0;
        while (clock.elapsed() < 3000) {
            bar->setValue((bar->value() + 37) % std::max(1, bar->maximum()));
            if (++step % 20 == 0) {
                const int before = grid->FillCount();
                grid->SearchBox()->setText(step % 40 == 0 ? QStringLiteral("Guest 1") : QString());
                // The text filter refills 550 ms later; count it as ours.
                QElapsedTimer wait;
                wait.start();
                while (grid->FillCount() == before && wait.elapsed() < 800)
                    QApplication::processEvents(QEventLoop::AllEvents, 5);
                ownFills += grid->FillCount() - before;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        tick.stop();
        foreignRefills += grid->FillCount() - fillsBefore - ownFills;
    }
    peer.kill();
    peer.waitForFinished();
    AState.counters["longest_stall_ms"] = double(longest);
    AState.counters["foreign_refills"] = foreignRefills;
    grid.reset();
    table->DecRefCount();
    dataBase.reset();
    SetApplicationSession(nullptr);
}
BENCHMARK(BM_GridStallWhileAPeerCommits)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    GProgram = argv[0];
    if (argc == 3 && std::strcmp(argv[1], "--committer") == 0) {
        QCoreApplication app(argc, argv);
        return RunCommitter(QString::fromLocal8Bit(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
