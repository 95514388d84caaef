// bench-library: quorvin_engine
// The table's bulk delete (DeleteRecords, one commit, what the list's
// delete command does for a selection) of every owner record but the first
// of a table whose sub table holds three records for each owner, as an
// order holds its lines: the owners and their sub records go together.
// The argument is the number of owners deleted; "per_owner_us" is the time
// of the delete per owner. Each iteration starts from tables filled anew
// (not timed). Run from a Release build.
#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableSaveFormats.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

// Used both to fill the lines and to check, after the delete, that only the kept owner's lines
// remain.
constexpr int kLinesPerOwner = 3;

const TQelTableSlot BenchOwnersSlot { "BenchOwners" };
const TQelTableSlot BenchLinesSlot { "BenchLines" };

class TBenchOwnersTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchOwnersTable"); }
    TQelStringField* Name = nullptr;

protected:
    TBenchOwnersTable() = default;
    void CreateFields() override { Name = AddStringField(QStringLiteral("Name"), QString()); }
};

class TBenchLinesTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchLinesTable"); }
    TQelRefField* Owner = nullptr;
    TQelStringField* Name = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelCurrencyField* Price = nullptr;

protected:
    TBenchLinesTable() = default;
    void CreateFields() override
    {
        auto* dataBase = static_cast<TQelDataBase*>(DataBase());
        // CheckTableCreated makes sure the owners table exists before the reference field points
        // at it; the flags tie each line to its owner.
        Owner = AddRefField(QStringLiteral("OwnerID"), QString(),
            dataBase->CheckTableCreated(&BenchOwnersSlot), { foRequired, foLinkToOwnerTable });
        Name = AddStringField(QStringLiteral("Name"), QString());
        Count = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Count"));
        Price = AddCurrencyField(QStringLiteral("Price"), QString());
    }
};

const TQelTableDescriptors& BenchDescriptors()
{
    // Built once on first use; the owners are added before the lines, which refer to them.
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&BenchOwnersSlot, TQelTableClass::Of<TBenchOwnersTable>(), QStringLiteral("O"),
            QStringLiteral("Owners"), {});
        d.Add(&BenchLinesSlot, TQelTableClass::Of<TBenchLinesTable>(), QStringLiteral("L"),
            QStringLiteral("Lines"), {});
        return d;
    }();
    return descriptors;
}

void BM_DeleteOwnersWithTheirLines(benchmark::State& AState)
{
    const int deleted = int(AState.range(0));
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("1A2"));
    session.SetSilent(true);
    SetApplicationSession(&session);
    RegisterTableSaveFormats();
    // Accumulated with its own clock around DeleteRecords alone, so the pause and resume calls do
    // not enter per_owner_us.
    double seconds = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        QTemporaryDir folder;
        auto dataBase
            = TQelDataBase::CreateEx(folder.path(), QStringLiteral("Data"), nullptr, &BenchDescriptors());
        dataBase->SetDataBaseID(QStringLiteral("BenchDataBase000000001"));
        dataBase->SetBackupTransactions(false);
        auto* owners = static_cast<TBenchOwnersTable*>(dataBase->Table(&BenchOwnersSlot));
        auto* lines = static_cast<TBenchLinesTable*>(dataBase->Table(&BenchLinesSlot));
        owners->IncRefCount();
        lines->IncRefCount();
        // Filled as a load fills them: no transaction.
        owners->BeginLoading();
        lines->BeginLoading();
        TIDs ids;
        for (int i = 0; i <= deleted; ++i) {
            // Six-digit zero padding, e.g. i = 42 gives "own000042".
            const TID owner = QStringLiteral("own%1").arg(i, 6, 10, QLatin1Char('0'));
            owners->AppendWithID(owner);
            owners->Name->SetValue(QStringLiteral("Order %1").arg(i));
            owners->Post();
            for (int k = 0; k < kLinesPerOwner; ++k) {
                lines->AppendWithID(QStringLiteral("line%1_%2").arg(i).arg(k));
                lines->Owner->SetValue(owner);
                lines->Name->SetValue(QStringLiteral("Line %1").arg(k));
                lines->Count->SetValue(k + 1);
                lines->Price->SetValue(Currency::FromInt(100 * (k + 1)));
                lines->Post();
            }
            // Owner 0 stays out of the list, so one owner and its lines must survive.
            if (i > 0)
                ids.append(owner);
        }
        lines->EndLoading();
        owners->EndLoading();
        AState.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        owners->DeleteRecords(ids);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        AState.PauseTiming();
        // The check needs exactly one owner and kLinesPerOwner lines, so the deleted owners' lines
        // must go with them.
        if (owners->RecordCount() != 1 || lines->RecordCount() != kLinesPerOwner)
            AState.SkipWithError("records left");
        lines->DecRefCount();
        owners->DecRefCount();
        // The database is freed while the temporary folder still exists; the folder goes at the
        // end of the iteration's scope.
        dataBase.reset();
        AState.ResumeTiming();
    }
    // Average seconds per iteration, in microseconds, divided by the owners deleted; e.g. 0.5 s in
    // one iteration over 2,500 owners gives 200.
    AState.counters["per_owner_us"] = seconds * 1e6 / double(AState.iterations()) / deleted;
    AState.counters["owners"] = deleted;
    AState.counters["lines"] = double(deleted) * kLinesPerOwner;
    // The session is cleared before the local it points to goes out of scope.
    SetApplicationSession(nullptr);
}

} // namespace

// One iteration per argument, since each one fills and frees a whole database folder.
BENCHMARK(BM_DeleteOwnersWithTheirLines)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
