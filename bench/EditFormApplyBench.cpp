// bench-library: quorvin_card
//
// One record card's round on a database table: open the card on a stored
// record (locate, read check, show), change one editor, apply (one
// transaction file, one journal entry) and free the card. Run against a
// table of 1,000 and of 100,000 records: the figure is the time per apply
// (real time, as the apply writes a file); the ratio of the two shows what
// the table's size costs one apply.
#include "card/unCardHooks.h"
#include "card/unEditForm.h"
#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "model/unModelTables.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

class TBenchCardTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchCardTable"); }
    TQelStringField* Name = nullptr;
    TQelStringField* Note = nullptr;

protected:
    TBenchCardTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name"));
        Note = AddStringField(QStringLiteral("Note"), QStringLiteral("Note"));
    }
};

class TBenchSession : public IQelUserSession
{
public:
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

TBenchSession BenchSession;

void BM_EditFormApply(benchmark::State& AState)
{
    const int count = int(AState.range(0));
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("State.ini")));
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("B01"));
    SetApplicationSession(&session);
    TableHooks().UserSession = []() -> IQelUserSession* { return &BenchSession; };
    {
        std::unique_ptr<TQelDataBase> dataBase
            = TQelDataBase::CreateEx(dir.path(), QStringLiteral("Data"), &ini);
        auto* table = dataBase->CreateTable<TBenchCardTable>(QStringLiteral("B"), QStringLiteral("BenchCard"));
        table->IncRefCount();
        TIDs ids;
        {
            TUpdateBracket update(table);
            for (int i = 0; i < count; ++i) {
                table->Append();
                table->Name->SetAsVariant(QStringLiteral("Room %1").arg(i));
                ids.append(table->Cur());
                table->Post();
            }
            update.End();
        }
        int round = 0;
        for (auto _ : AState) {
            auto* card = new TEditForm();
            card->Initialize(nullptr, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            card->AddWrapper(QStringLiteral("Main"));
            QLineEdit* edit = card->Wrapper()->AddEdit(table->Name)->Edit();
            card->ExecuteEdit(TEditFormParams::Create(table, ids[(round * 7919) % count]), QStringLiteral("Room"));
            edit->setText(QStringLiteral("Renamed %1").arg(round++));
            card->ApplyValues();
            card->SetForceClose(true);
            delete card;
        }
        AState.counters["records"] = count;
    }
    TableHooks().UserSession = nullptr;
    SetApplicationSession(nullptr);
}

BENCHMARK(BM_EditFormApply)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterModelTableDescriptors();
    InstallModelTableHooks();
    InstallCardHooks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
