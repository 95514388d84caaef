// bench-library: quorvin_lists
//
// Opening and closing the single-record selection dialog over a database
// table of 1,000 and of 100,000 records that have neither marks nor notes,
// so that both column scans (marks, notes) read every record before the
// grid fills. The dialog is closed as soon as it shows. The figure to
// compare is the time per record ("per_record"): the ratio of the two runs
// shows how the dialog's cost grows with the table.
// Run from a Release build: build/release/bench/GridFormBench.
#include "common/cuIniFiles.h"
#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "lists/unGridForm.h"
#include "lists/unListHooks.h"
#include "model/unModelTables.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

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

class TBenchSession : public IQelUserSession
{
public:
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

TBenchSession BenchSession;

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
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("State.ini")));
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("B02"));
    SetApplicationSession(&session);
    TableHooks().UserSession = []() -> IQelUserSession* { return &BenchSession; };
    TDialogCloser closer;
    qApp->installEventFilter(&closer);
    {
        std::unique_ptr<TQelDataBase> dataBase
            = TQelDataBase::CreateEx(dir.path(), QStringLiteral("Data"), &ini);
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
    TableHooks().UserSession = nullptr;
    SetApplicationSession(nullptr);
}

BENCHMARK(BM_SelectRecordFormOpenClose)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterModelTableDescriptors();
    InstallModelTableHooks();
    InstallListHooks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
