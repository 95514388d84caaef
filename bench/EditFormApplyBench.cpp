// bench-library: quorvin_card
//
// One record card's round on a database table: open the card on a stored
// record (locate, read check, show), change one editor, apply (one
// transaction file, one journal entry) and free the card. Run against a
// table of 1,000 and of 100,000 records: the figure is the time per apply
// (real time, as the apply writes a file); the ratio of the two shows what
// the table's size costs one apply.
#include "bench/ModelUiBench.h"
#include "card/unCardHooks.h"
#include "card/unEditForm.h"
#include "common/cuDateUtils.h"
#include "common/unDateTime.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelStringFields.h"

#include <QLineEdit>
#include <benchmark/benchmark.h>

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

void BM_EditFormApply(benchmark::State& AState)
{
    const int count = int(AState.range(0));
    TBenchFolder folder(QStringLiteral("B01"));
    {
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        auto* table
            = dataBase->CreateTable<TBenchCardTable>(QStringLiteral("B"), QStringLiteral("BenchCard"));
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
            card->ExecuteEdit(
                TEditFormParams::Create(table, ids[(round * 7919) % count]), QStringLiteral("Room"));
            edit->setText(QStringLiteral("Renamed %1").arg(round++));
            card->ApplyValues();
            card->SetForceClose(true);
            delete card;
        }
        AState.counters["records"] = count;
    }
}

BENCHMARK(BM_EditFormApply)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallCardHooks);
}
