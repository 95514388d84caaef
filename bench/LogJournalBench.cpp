// bench-library: quorvin_model
// Journaling user actions while the log table is not loaded: each action
// becomes one small transaction file in a temporary database folder, and
// the log is never read. The figure is the cost per action
// (items_per_second over 10,000 actions per iteration). Run from a Release
// build; the folder's file system dominates the figure.
#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "model/unLog.h"
#include "model/unUserSession.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kActions = 10000;

void BM_JournalWithLogNotLoaded(benchmark::State& AState)
{
    ResetTableHooks();
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("1A2"));
    SetApplicationSession(&session);
    CreateUserSession();
    TQelTableDescriptors descriptors;
    RegisterLogTable(descriptors);
    for (auto _ : AState) {
        AState.PauseTiming();
        QTemporaryDir folder;
        auto dataBase = TQelDataBase::CreateEx(folder.path(), QStringLiteral("Data"), nullptr, &descriptors);
        dataBase->SetBackupTransactions(false);
        AState.ResumeTiming();
        for (int i = 0; i < kActions; ++i)
            dataBase->LogUserAction(5, nullptr, QStringLiteral("RECORD%1").arg(i), QStringLiteral("Details"));
        AState.PauseTiming();
        if (LogTableOf(dataBase.get())->Files()->IsAnyLoaded())
            AState.SkipWithError("the log was loaded");
        dataBase.reset();
        AState.ResumeTiming();
    }
    AState.SetItemsProcessed(AState.iterations() * kActions);
    FreeUserSession();
    SetApplicationSession(nullptr);
    ResetTableHooks();
}
BENCHMARK(BM_JournalWithLogNotLoaded)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
