// bench-library: quorvin_card
//
// Filling a column and importing, over 100,000 records of a database
// table: reading a CSV file of 100,000 lines into the wizard's temporary
// table and adding them to the table (one transaction), and filling a
// number column of 100,000 selected records (one transaction). The figures
// are items per second, that is records per second; their inverse is the
// cost per record.
#include "bench/ModelUiBench.h"
#include "card/unCardHooks.h"
#include "card/unFillByValueForm.h"
#include "card/unFillByValueSubForm.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "lists/unImportUtils.h"

#include <benchmark/benchmark.h>

namespace {

class TBenchGuestsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchGuestsTable"); }
    TQelStringField* Name = nullptr;
    TQelStringField* City = nullptr;
    TQelIntegerField* Count = nullptr;

protected:
    TBenchGuestsTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(
            QStringLiteral("Name"), QStringLiteral("Name"), { foRequired, foShowInEditFormCaption });
        City = AddStringField(QStringLiteral("City"), QStringLiteral("City"));
        Count
            = AddIntegerField(QStringLiteral("Count"), QStringLiteral("Count"), {}, -2000000000, 2000000000);
    }
};

constexpr int RecordCount = 100000;

void BM_ImportReadAndAdd(benchmark::State& AState)
{
    QString text = QStringLiteral("Name;City;Count\r\n");
    for (int i = 0; i < RecordCount; ++i)
        text += QStringLiteral("Guest %1;\"Town; %2\";%3\r\n").arg(i).arg(i % 97).arg(i % 10);
    const TQelTableClass* cls = TQelTableClass::Of<TBenchGuestsTable>();
    for (auto _ : AState) {
        TBenchFolder folder(QStringLiteral("B02"));
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        auto* table
            = dataBase->CreateTable<TBenchGuestsTable>(QStringLiteral("G"), QStringLiteral("BenchGuests"));
        table->IncRefCount();
        TOwnedPtr<TQelTable> temp = cls->CreateIndependent({}, nullptr);
        QStringList remarks;
        TImportReadResult read;
        ImportReadRecords(table, temp.get(), text, true, remarks, &read);
        TIDs added;
        QStringList refused;
        ImportAddRecords(table, temp.get(), added, refused, &read);
        if (added.size() != RecordCount)
            AState.SkipWithError("not every record was added");
        temp.reset();
        table->DecRefCount();
    }
    AState.SetItemsProcessed(int64_t(AState.iterations()) * RecordCount);
}

void BM_FillByValue(benchmark::State& AState)
{
    TBenchFolder folder(QStringLiteral("B03"));
    std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
    auto* table
        = dataBase->CreateTable<TBenchGuestsTable>(QStringLiteral("G"), QStringLiteral("BenchGuests"));
    table->IncRefCount();
    TIDs ids;
    {
        TUpdateBracket update(table);
        for (int i = 0; i < RecordCount; ++i) {
            table->Append();
            table->Name->SetValue(QStringLiteral("Guest %1").arg(i));
            table->Count->SetValue(i);
            ids.append(table->Cur());
            table->Post();
        }
        update.End();
    }
    for (auto _ : AState) {
        TFillByValueForm form;
        form.Initialize(table->Count, ids);
        form.SubForm->SetMode(fbvfmNumberAdd);
        form.SubForm->FNumberDelta->SetValue(QStringLiteral("1"));
        form.accept();
        if (form.result() != QDialog::Accepted)
            AState.SkipWithError("the fill did not run");
    }
    AState.SetItemsProcessed(int64_t(AState.iterations()) * RecordCount);
    table->DecRefCount();
}

BENCHMARK(BM_ImportReadAndAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FillByValue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallCardHooks);
}
