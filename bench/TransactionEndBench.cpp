// bench-library: quorvin_model
// One transaction that edits one field of n guests (the clients table of
// the hotel's tables, in a database folder of its own), as fill by value
// does:
//   - BM_TransactionEnd/<n>: the end of the transaction alone (the commit
//     and what follows it: the journal's entries learn the name of the file
//     written), with the journal loaded, for n = 12,500 and 100,000;
//     "per_guest_us" is its time divided by n (flat when the end costs in
//     proportion to its changes).
//   - BM_HeldWhileOpen/100000/<saved 0, refused 1>: what the transaction
//     holds while it is open and at its end, saved or refused (the commit's
//     write fails, and the edits are taken back): "heap_open_MiB", the heap
//     in use just before the end above what it was before the first edit;
//     "peak_rise_MiB", the process's peak resident memory from before the
//     first edit to after the end above the resident memory before it;
//     "resident_open_MiB", the same of the resident memory; "edit_us", an
//     edit's time. The journal is not loaded there: its entries go into the
//     transaction.
//   - BM_RefusedDelete/<k>: the list's delete of k of the guests at once
//     (every (guests / k)-th, all for k = guests) inside a transaction whose
//     commit is then refused, so that the deleted guests are taken back:
//     the manual time is the take-back (the end of the refused
//     transaction), "delete_ms" the delete itself and "take_back_ratio" the
//     take-back's time over the delete's; "delete_cpu_ms" and
//     "take_back_cpu_ms" the processor time of the process for each (what
//     a shared machine's load leaves of them). The run fails unless every
//     guest is back at its row.
// Run from a Release build.
#include "bench/BenchMain.h"
#include "bench/ResidentMemory.h"
#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "model/unClients.h"
#include "model/unLog.h"
#include "model/unModelTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kGuests = 100000;

// The guests a folder holds: kGuests, fewer with QUORVIN_BENCH_GUESTS (a
// quick look; the benchmarks then edit at most that many).
int FolderGuests()
{
    const int guests = qEnvironmentVariableIntValue("QUORVIN_BENCH_GUESTS");
    return guests > 0 && guests < kGuests ? guests : kGuests;
}

// A user session that may read and write every table.
class TRightsSession : public IQelUserSession
{
public:
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

TRightsSession RightsSession;

// A database folder holding kGuests guests, the journal loaded or not.
class TGuestsFolder
{
public:
    explicit TGuestsFolder(bool ALoadLog)
        : FIni(FDir.filePath(QStringLiteral("State.ini")))
    {
        FSession.SetMachineID(QStringLiteral("B08"));
        SetApplicationSession(&FSession);
        TableHooks().UserSession = []() -> IQelUserSession* { return &RightsSession; };
        DataBase = TQelDataBase::CreateEx(FDir.path(), QStringLiteral("Data"), &FIni);
        Clients = dynamic_cast<TClientsTable*>(DataBase->Table(&ClientsTableSlot));
        Clients->IncRefCount();
        Log = LogTableOf(DataBase.get());
        if (ALoadLog)
            Log->IncRefCount();
        FLogLoaded = ALoadLog;
        TTransactionScope scope(DataBase.get(), qtpNormal);
        for (int i = 0; i < FolderGuests(); ++i) {
            Clients->Append();
            Clients->Name()->SetValue(QStringLiteral("Guest %1").arg(i));
            Clients->Post();
            IDs.append(Clients->Cur());
        }
        scope.End();
    }
    ~TGuestsFolder()
    {
        if (FLogLoaded)
            Log->DecRefCount();
        Clients->DecRefCount();
        DataBase.reset();
        TableHooks().UserSession = nullptr;
        SetApplicationSession(nullptr);
    }
    TGuestsFolder(const TGuestsFolder&) = delete;
    TGuestsFolder& operator=(const TGuestsFolder&) = delete;

    // Edits the discount of the first ACount guests to AValue inside the
    // open transaction.
    void Edit(int ACount, int AValue)
    {
        for (int i = 0; i < ACount; ++i) {
            Clients->Locate(IDs[i]);
            Clients->Edit();
            Clients->Discount->SetValue(AValue);
            Clients->Post();
        }
    }

    std::unique_ptr<TQelDataBase> DataBase;
    TClientsTable* Clients = nullptr;
    TLogTable* Log = nullptr;
    TIDs IDs;

private:
    QTemporaryDir FDir;
    TIniFile FIni;
    TApplicationSession FSession;
    bool FLogLoaded = false;
};

struct TLoggedFolder : TGuestsFolder
{
    TLoggedFolder()
        : TGuestsFolder(true)
    {
    }
};

struct TPlainFolder : TGuestsFolder
{
    TPlainFolder()
        : TGuestsFolder(false)
    {
    }
};

// The file system of the whole run, where a refused commit's write fails.
TFaultFileSystem& BenchFaults()
{
    static TFaultFileSystem faults(DefaultFileSystem());
    return faults;
}

double HeapInUse()
{
    return double(mallinfo2().uordblks) + double(mallinfo2().hblkhd);
}

// The processor time the process has used, in seconds.
double ProcessSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double MiB(double ABytes)
{
    return ABytes / (1024 * 1024);
}

void BM_TransactionEnd(benchmark::State& AState)
{
    TGuestsFolder& folder = BenchFixture<TLoggedFolder>();
    const int guests = std::min(int(AState.range(0)), int(folder.IDs.size()));
    int value = 1;
    for (auto _ : AState) {
        TTransactionScope scope(folder.DataBase.get(), qtpNormal);
        folder.Edit(guests, value++ % 90 + 1);
        QElapsedTimer timer;
        timer.start();
        scope.End();
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!folder.Log->LogRecords().isEmpty())
            AState.SkipWithError("the journal's entries were not stamped");
    }
    AState.counters["guests"] = guests;
    AState.counters["per_guest_us"] = benchmark::Counter(double(guests) * double(AState.iterations()) / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TransactionEnd)
    ->Arg(12500)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_HeldWhileOpen(benchmark::State& AState)
{
    TGuestsFolder& folder = BenchFixture<TPlainFolder>();
    const int guests = std::min(int(AState.range(0)), int(folder.IDs.size()));
    const bool refused = AState.range(1) != 0;
    // Another value each time, also after a refused edit put the last back.
    static int value = 1;
    double heapOpen = 0, residentOpen = 0, peakRise = 0, editSeconds = 0;
    for (auto _ : AState) {
        malloc_trim(0);
        const double heapBefore = HeapInUse();
        const double residentBefore = ResidentBytes();
        ResetPeakResident();
        const int set = value++ % 90 + 1;
        QElapsedTimer timer;
        timer.start();
        {
            TTransactionScope scope(folder.DataBase.get(), qtpNormal);
            folder.Edit(guests, set);
            editSeconds += double(timer.nsecsElapsed()) / 1e9;
            heapOpen = std::max(heapOpen, HeapInUse() - heapBefore);
            residentOpen = std::max(residentOpen, ResidentBytes() - residentBefore);
            if (refused) {
                BenchFaults().SetFaultError(ENOSPC);
                BenchFaults().SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
            }
            try {
                scope.End();
                if (refused)
                    AState.SkipWithError("the commit was saved");
            } catch (const std::exception&) {
                if (!refused)
                    AState.SkipWithError("the commit was refused");
            }
            BenchFaults().ClearFault();
        }
        peakRise = std::max(peakRise, PeakResidentBytes() - residentBefore);
        folder.Clients->Locate(folder.IDs[guests - 1]);
        if ((folder.Clients->Discount->Value() == set) == refused)
            AState.SkipWithError("the last guest's discount is not what the commit left");
    }
    AState.counters["guests"] = guests;
    AState.counters["heap_open_MiB"] = MiB(heapOpen);
    AState.counters["resident_open_MiB"] = MiB(residentOpen);
    AState.counters["peak_rise_MiB"] = MiB(peakRise);
    AState.counters["edit_us"] = editSeconds * 1e6 / (double(guests) * double(AState.iterations()));
}
BENCHMARK(BM_HeldWhileOpen)
    ->Args({ kGuests, 0 })
    ->Args({ kGuests, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_RefusedDelete(benchmark::State& AState)
{
    TGuestsFolder& folder = BenchFixture<TPlainFolder>();
    const int guests = int(folder.IDs.size());
    const int count = std::min(int(AState.range(0)), guests);
    TIDs deleted;
    for (int i = 0; i < guests && deleted.size() < count; i += guests / count)
        deleted.append(folder.IDs[i]);
    double deleteSeconds = 0, takeBackSeconds = 0, deleteCpu = 0, takeBackCpu = 0;
    for (auto _ : AState) {
        QElapsedTimer timer;
        {
            TTransactionScope scope(folder.DataBase.get(), qtpNormal);
            timer.start();
            double cpu = ProcessSeconds();
            folder.Clients->DeleteRecords(deleted, { feoNoSetWaitCursor });
            deleteSeconds += double(timer.nsecsElapsed()) / 1e9;
            deleteCpu += ProcessSeconds() - cpu;
            if (folder.Clients->RecordCount() != guests - int(deleted.size()))
                AState.SkipWithError("the guests were not deleted");
            BenchFaults().SetFaultError(ENOSPC);
            BenchFaults().SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
            timer.start();
            cpu = ProcessSeconds();
            try {
                scope.End();
                AState.SkipWithError("the commit was saved");
            } catch (const std::exception&) {
            }
            takeBackCpu += ProcessSeconds() - cpu;
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            takeBackSeconds += seconds;
            AState.SetIterationTime(seconds);
            BenchFaults().ClearFault();
        }
        bool inPlace = folder.Clients->RecordCount() == guests;
        for (int i = 0; inPlace && i < guests; ++i)
            inPlace = folder.Clients->ID()->ValueAt(i) == folder.IDs[i];
        if (!inPlace)
            AState.SkipWithError("a guest is not back at its row");
    }
    const double runs = double(AState.iterations());
    AState.counters["deleted"] = double(deleted.size());
    AState.counters["guests"] = guests;
    AState.counters["delete_ms"] = deleteSeconds * 1e3 / runs;
    AState.counters["take_back_ratio"] = takeBackSeconds / deleteSeconds;
    AState.counters["delete_cpu_ms"] = deleteCpu * 1e3 / runs;
    AState.counters["take_back_cpu_ms"] = takeBackCpu * 1e3 / runs;
}
BENCHMARK(BM_RefusedDelete)
    ->Arg(kGuests / 5)
    ->Arg(kGuests / 2)
    ->Arg(kGuests)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    ReadLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    RegisterModelTableDescriptors();
    InstallModelTableHooks();
    TFileSystemInstaller installed(&BenchFaults());
    return RunBenchmarks(argc, argv);
}
