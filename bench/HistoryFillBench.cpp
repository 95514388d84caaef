// bench-library: quorvin_card
//
// The history tab of a record card: one fill reads the whole journal and
// keeps the rows of the card's record. The journal holds 100,000 rows
// (adds, edits and deletions of 10,000 records of two tables, log-ins in
// between); the card's record has 10 of them. The figure is the time of
// one fill and its cost per journal row read.
#include "bench/ModelUiBench.h"
#include "card/unCardHooks.h"
#include "card/unHistorySubForm.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "model/unLog.h"

#include <benchmark/benchmark.h>

namespace {

class TBenchHistoryTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchHistoryTable"); }
    TQelStringField* Name = nullptr;

protected:
    TBenchHistoryTable() = default;
    void CreateFields() override { Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name")); }
};

void BM_HistoryFill(benchmark::State& AState)
{
    const int rows = int(AState.range(0));
    TBenchFolder folder(QStringLiteral("B02"));
    {
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        auto* table
            = dataBase->CreateTable<TBenchHistoryTable>(QStringLiteral("H"), QStringLiteral("BenchHistory"));
        auto* other
            = dataBase->CreateTable<TBenchHistoryTable>(QStringLiteral("O"), QStringLiteral("BenchOther"));
        table->IncRefCount();
        other->IncRefCount();
        TLogTable* log = LogTableOf(dataBase.get());
        log->IncRefCount();
        const TID target = QStringLiteral("TARGET");
        {
            TUpdateBracket update(log);
            const int actions[] = { QelUserActionAdd, QelUserActionEdit, QelUserActionEdit,
                QelUserActionDelete, QelUserActionEnter };
            for (int i = 0; i < rows; ++i) {
                log->Append();
                const int action = actions[i % 5];
                log->UserAction->SetValue(action);
                if (action != QelUserActionEnter) {
                    log->Table->SetValue((i / 5) % 2 ? other->TableName() : table->TableName());
                    log->ChangedRecord->SetValue(
                        i % (rows / 10) == 1 ? target : QStringLiteral("R%1").arg((i * 7919) % 10000));
                }
                log->Post();
            }
            update.End();
        }
        THistorySubFormParams params;
        params.Table = table;
        params.IDs = { target };
        TCardHistorySubForm history(nullptr, params);
        history.resize(600, 300);
        history.show();
        history.SetFormShowing(true);
        for (auto _ : AState)
            history.Fill();
        AState.counters["journal_rows"] = rows;
        AState.counters["per_row"] = benchmark::Counter(
            rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        log->DecRefCount();
    }
}

BENCHMARK(BM_HistoryFill)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallCardHooks);
}
