// bench-library: quorvin_lists
//
// Opening and closing the single-record selection dialog over a database
// table of 1,000 and of 100,000 records that have neither marks nor notes,
// so that both column scans (marks, notes) read every record before the
// grid fills. The dialog is closed as soon as it shows. The figure to
// compare is the time per record ("per_record"): the ratio of the two runs
// shows how the dialog's cost grows with the table.
// Run from a Release build: build/release/bench/GridFormBench.
#include "bench/ModelUiBench.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridForm.h"
#include "lists/unListHooks.h"

#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

class TBenchSelectTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchSelectTable"); }
    TQelStringField* City = nullptr;

protected:
    TBenchSelectTable() = default;
    void CreateFields() override
    {
        AddNameField();
        City = AddStringField(QStringLiteral("City"), QStringLiteral("City"), { foShowInSelectForm });
        AddNotesField();
    }
};

// Closes every selection dialog as soon as it shows.
class TDialogCloser : public QObject
{
protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Show)
            if (auto* form = qobject_cast<TGridForm*>(AObject))
                QTimer::singleShot(0, form, [form] { form->done(mrCancel); });
        return false;
    }
};

void BM_SelectRecordFormOpenClose(benchmark::State& AState)
{
    const int count = int(AState.range(0));
    TBenchFolder folder(QStringLiteral("B02"));
    TDialogCloser closer;
    qApp->installEventFilter(&closer);
    {
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        auto* table = dataBase->CreateTable<TBenchSelectTable>(
            QStringLiteral("B"), QStringLiteral("BenchSelect"), { qtoUseMarksTable });
        dataBase->UserDefined();
        table->IncRefCount();
        {
            TUpdateBracket update(table);
            for (int i = 0; i < count; ++i) {
                table->Append();
                table->Name()->SetValue(QStringLiteral("Guest %1").arg(i));
                table->City->SetValue(i % 2 ? QStringLiteral("Москва") : QStringLiteral("Казань"));
                table->Post();
            }
            update.End();
        }
        for (auto _ : AState) {
            TID id;
            const bool chosen = SelectRecordFormExecute(QStringLiteral("Guest"), table, id);
            benchmark::DoNotOptimize(chosen);
        }
        AState.counters["records"] = count;
        AState.counters["per_record"] = benchmark::Counter(
            double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        table->DecRefCount();
    }
    qApp->removeEventFilter(&closer);
}

BENCHMARK(BM_SelectRecordFormOpenClose)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallListHooks);
}
