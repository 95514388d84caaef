// bench-library: quorvin_lists
// Deleting k of 100,000 guests (the clients table of the hotel's tables, in
// a database folder of its own; every tenth guest names the next one among
// its relations, none of them a guest chosen), the chosen ones every
// (100,000 / k)-th:
//   - BM_LinksToChosenGuests/<k>: what the delete form asks before its
//     question: whether a record of the database refers to the guests
//     chosen (TQelDataBase::HasLinksTo without a list; no record does, so
//     every record is read); "listing_ms" the same with the list of links,
//     as the form asks when the receptionist lists them.
//   - BM_SelectAfterRefusedDelete/<k>: the list of the guests (a grid of
//     800 x 600, offscreen) with the k guests selected deletes them in a
//     transaction whose commit is refused (the change file's creation
//     fails: ENOSPC), as the list's delete command does; the manual time is
//     from the end of the take-back until the list shows the same
//     selection again (ReturnToRecordsAsked, then the events that follow);
//     "take_back_ms" the take-back (the refused end), "delete_ms" the
//     delete. The run fails unless the same k rows are selected again, the
//     same row current.
// Run from a Release build: build/release/bench/DeleteManyBench (QUORVIN_BENCH_GUESTS
// gives fewer guests for a quick look).
#include "bench/ModelUiBench.h"
#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelIDs.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridCommands.h"
#include "lists/unGridSubForm.h"
#include "lists/unListHooks.h"
#include "model/unClients.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <memory>

namespace {

constexpr int kGuests = 100000;

int FolderGuests()
{
    const int guests = qEnvironmentVariableIntValue("QUORVIN_BENCH_GUESTS");
    return guests > 0 && guests < kGuests ? guests : kGuests;
}

// The file system of the whole run, where a refused commit's write fails.
TFaultFileSystem& BenchFaults()
{
    static TFaultFileSystem faults(DefaultFileSystem());
    return faults;
}

struct TGuestsBase
{
    TGuestsBase()
        : Folder(QStringLiteral("B0D"))
    {
        DataBase = Folder.CreateDataBase();
        Clients = dynamic_cast<TClientsTable*>(DataBase->Table(&ClientsTableSlot));
        Clients->IncRefCount();
        const int guests = FolderGuests();
        for (int i = 0; i < guests; ++i)
            IDs.append(GenerateUniqueID());
        TTransactionScope scope(DataBase.get(), qtpNormal);
        for (int i = 0; i < guests; ++i) {
            Clients->AppendWithID(IDs[i]);
            Clients->Name()->SetValue(QStringLiteral("Guest %1").arg(i));
            if (i % 10 == 0 && i + 1 < guests)
                Clients->Relations->SetValue({ IDs[i + 1] });
            Clients->Post();
        }
        scope.End();
    }
    ~TGuestsBase()
    {
        Grid.reset();
        Clients->DecRefCount();
        DataBase.reset();
    }
    TGuestsBase(const TGuestsBase&) = delete;
    TGuestsBase& operator=(const TGuestsBase&) = delete;

    // Every (guests / ACount)-th guest, from the first (none of them named
    // among another's relations).
    TIDs Chosen(int ACount) const
    {
        TIDs chosen;
        const int step = std::max(1, int(IDs.size()) / ACount);
        for (int i = 0; i < IDs.size() && chosen.size() < ACount; i += step)
            chosen.append(IDs[i]);
        return chosen;
    }
    TGridSubForm* ShownGrid()
    {
        if (!Grid) {
            Grid = std::make_unique<TGridSubForm>();
            Grid->resize(800, 600);
            Grid->Initialize(Clients, { gfoWaitForRecordsFilled });
            Grid->show();
            Grid->SetFormShowing(true);
            QCoreApplication::processEvents();
        }
        return Grid.get();
    }

    TBenchFolder Folder;
    std::unique_ptr<TQelDataBase> DataBase;
    TClientsTable* Clients = nullptr;
    TIDs IDs;
    std::unique_ptr<TGridSubForm> Grid;
};

double Milliseconds(const QElapsedTimer& ATimer)
{
    return double(ATimer.nsecsElapsed()) / 1e6;
}

void BM_LinksToChosenGuests(benchmark::State& AState)
{
    TGuestsBase& base = BenchFixture<TGuestsBase>();
    const TIDs chosen = base.Chosen(int(AState.range(0)));
    double listing = 0;
    for (auto _ : AState) {
        QElapsedTimer timer;
        timer.start();
        if (base.DataBase->HasLinksTo(base.Clients, chosen, nullptr, false))
            AState.SkipWithError("a chosen guest is referred to");
        AState.SetIterationTime(Milliseconds(timer) / 1e3);
        TQelLinks links;
        timer.start();
        base.DataBase->HasLinksTo(base.Clients, chosen, &links, true);
        listing += Milliseconds(timer);
        if (!links.empty())
            AState.SkipWithError("links listed");
    }
    AState.counters["chosen"] = double(chosen.size());
    AState.counters["guests"] = double(base.IDs.size());
    AState.counters["listing_ms"] = listing / double(AState.iterations());
}
BENCHMARK(BM_LinksToChosenGuests)
    ->Arg(kGuests / 25)
    ->Arg(kGuests / 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SelectAfterRefusedDelete(benchmark::State& AState)
{
    TGuestsBase& base = BenchFixture<TGuestsBase>();
    TGridSubForm* grid = base.ShownGrid();
    const TIDs chosen = base.Chosen(int(AState.range(0)));
    double deleteMs = 0, takeBackMs = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        grid->SetSelectedIDs(chosen);
        const TIDs asked = grid->SelectedIDs();
        const TID current = base.Clients->Cur();
        AState.ResumeTiming();
        QElapsedTimer timer;
        {
            TTransactionScope scope(base.DataBase.get(), qtpNormal);
            timer.start();
            grid->GridCommands()->DeleteRecordsReal(asked);
            deleteMs += Milliseconds(timer);
            if (base.Clients->RecordCount() != base.IDs.size() - chosen.size())
                AState.SkipWithError("the guests were not deleted");
            BenchFaults().SetFaultError(ENOSPC);
            BenchFaults().SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
            timer.start();
            try {
                scope.End();
                AState.SkipWithError("the commit was saved");
            } catch (const std::exception&) {
            }
            BenchFaults().ClearFault();
        }
        takeBackMs += Milliseconds(timer);
        timer.start();
        grid->GridCommands()->ReturnToRecordsAsked(asked, true, current);
        QCoreApplication::processEvents();
        AState.SetIterationTime(Milliseconds(timer) / 1e3);
        TIDs again = grid->SelectedIDs();
        TIDs before = asked;
        std::sort(again.begin(), again.end());
        std::sort(before.begin(), before.end());
        if (again != before || base.Clients->Cur() != current)
            AState.SkipWithError("not the same selection");
    }
    const double runs = double(AState.iterations());
    AState.counters["chosen"] = double(chosen.size());
    AState.counters["guests"] = double(base.IDs.size());
    AState.counters["delete_ms"] = deleteMs / runs;
    AState.counters["take_back_ms"] = takeBackMs / runs;
}
BENCHMARK(BM_SelectAfterRefusedDelete)
    ->Arg(kGuests / 25)
    ->Arg(kGuests / 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    TFileSystemInstaller installed(&BenchFaults());
    return RunModelUiBenchmarks(argc, argv, InstallListHooks);
}
