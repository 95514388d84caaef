// bench-library: quorvin_engine
// Compaction of a folder holding a table of 100,000 records (its knot table
// file) and 3,000 transaction files of one Edit each. The figure is the
// time of one compaction and its cost per transaction file
// ("per_file_ms"). BM_CompoundKeepingFiles: the same with the table in use
// (loaded before the compaction) and one more transaction file, first in
// name order, that cannot be read (it names no table), so that the
// compaction keeps it and reads the table again afterwards. Each iteration
// starts from a fresh copy of the folder (copying, and the load of the
// table in use, are not timed). Run from a Release build.
#include "common/cuFileSystem.h"
#include "common/unApplicationSession.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableSaveFormats.h"
#include "engine/unQelTransactions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRecords = 100000;
constexpr int kFiles = 3000;

const TQelTableSlot BenchAccountsSlot { "BenchAccounts" };

class TBenchAccountsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchAccountsTable"); }
    TQelStringField* Name = nullptr;
    TQelIntegerField* Visits = nullptr;
    TQelCurrencyField* Balance = nullptr;

protected:
    TBenchAccountsTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QString());
        Visits = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Visits"));
        Balance = AddCurrencyField(QStringLiteral("Balance"), QString(), { foTransactionDifference });
    }
};

const TQelTableDescriptors& BenchDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&BenchAccountsSlot, TQelTableClass::Of<TBenchAccountsTable>(), QStringLiteral("A"),
            QStringLiteral("Accounts"), {});
        return d;
    }();
    return descriptors;
}

struct TPrepared
{
    QTemporaryDir Folder;
    TApplicationSession Session;

    TPrepared()
    {
        Session.SetMachineID(QStringLiteral("1A2"));
        Session.SetSilent(true);
        SetApplicationSession(&Session);
        RegisterTableSaveFormats();
        auto dataBase
            = TQelDataBase::CreateEx(Folder.path(), QStringLiteral("Data"), nullptr, &BenchDescriptors());
        dataBase->SetDataBaseID(QStringLiteral("BenchDataBase000000001"));
        dataBase->SetBackupTransactions(false);
        auto* table = static_cast<TBenchAccountsTable*>(dataBase->Table(&BenchAccountsSlot));
        table->IncRefCount();
        table->BeginLoading();
        for (int i = 0; i < kRecords; ++i) {
            table->AppendWithID(QStringLiteral("acc%1").arg(i, 6, 10, QLatin1Char('0')));
            table->Name->SetValue(QStringLiteral("Guest %1").arg(i % 7000));
            table->Visits->SetValue(i % 13);
            table->Balance->SetValue(Currency::FromInt(i % 1000));
            table->Post();
        }
        table->EndLoading();
        table->SaveKnotFile(dataBase->DataPath() + QStringLiteral("Accounts.dat"), 0);
        table->LockLogging();
        for (int i = 0; i < kFiles; ++i) {
            table->BeginUpdate();
            table->Locate(QStringLiteral("acc%1").arg(i * 33 % kRecords, 6, 10, QLatin1Char('0')));
            table->Edit();
            table->Balance->SetValue(table->Balance->Value() + Currency::FromInt(5));
            table->Post();
            table->EndUpdate();
        }
        table->UnlockLogging();
        table->DecRefCount();
    }
};

TPrepared& Prepared()
{
    static TPrepared* prepared = new TPrepared;
    return *prepared;
}

void CopyFolder(const QString& AFrom, const QString& ATo)
{
    QDirIterator it(AFrom, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(ATo);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = ATo + path.mid(AFrom.size());
        if (QFileInfo(path).isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

void RunCompound(benchmark::State& AState, bool AKeepingFiles)
{
    TPrepared& prepared = Prepared();
    double seconds = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        QTemporaryDir copy;
        CopyFolder(prepared.Folder.path(), copy.path());
        auto dataBase
            = TQelDataBase::CreateEx(copy.path(), QStringLiteral("Data"), nullptr, &BenchDescriptors());
        dataBase->SetBackupDataFiles(false);
        TQelTable* inUse = nullptr;
        const QString unreadableName = dataBase->DataPath() + QStringLiteral("20000101_000000000{}1A2.ts");
        if (AKeepingFiles) {
            QFile unreadable(unreadableName);
            unreadable.open(QIODevice::WriteOnly);
            unreadable.write("not a transaction file");
            unreadable.close();
            inUse = dataBase->Table(&BenchAccountsSlot);
            inUse->IncRefCount();
        }
        AState.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // A compaction that keeps a file is no success; it still folds the
        // others.
        if (!dataBase->Compound(false, false, 0) && !AKeepingFiles)
            AState.SkipWithError("compaction failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        AState.PauseTiming();
        if (AKeepingFiles && (!QFile::exists(unreadableName) || inUse->RecordCount() != kRecords))
            AState.SkipWithError("the compaction did not keep the file, or the table lacks records");
        if (inUse)
            inUse->DecRefCount();
        dataBase.reset();
        AState.ResumeTiming();
    }
    AState.counters["per_file_ms"] = seconds * 1000 / double(AState.iterations()) / kFiles;
    AState.counters["files"] = kFiles;
    AState.counters["records"] = kRecords;
}

void BM_Compound(benchmark::State& AState)
{
    RunCompound(AState, false);
}

void BM_CompoundKeepingFiles(benchmark::State& AState)
{
    RunCompound(AState, true);
}

} // namespace

BENCHMARK(BM_Compound)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CompoundKeepingFiles)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
