// bench-library: quorvin_card
//
// Importing and filling a column at the sizes of a hotel's history, so
// that the growth shows in one run: reading a CSV file of N lines into the
// wizard's temporary table and adding them to a database table (one
// transaction), and filling a number column of N selected records (one
// transaction), for N from 12,500 to 100,000 (and 1,000,000 lines of import
// with --million). The figures per size: the time, "per_record" (the cost
// of one record; flat when the cost grows as the records), and for the
// import the file's size and how far the process's peak resident memory
// rose during the run.
#include "bench/ModelUiBench.h"
#include "card/unCardHooks.h"
#include "card/unFillByValueForm.h"
#include "card/unFillByValueSubForm.h"
#include "common/cuUtils.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "lists/unImportUtils.h"
#include "model/unModelTables.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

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

// The CSV file of ALines guests, as a spreadsheet writes it.
QString GuestsFile(int ALines)
{
    QString text = QStringLiteral("Name;City;Count\r\n");
    text.reserve(qsizetype(ALines) * 36);
    for (int i = 0; i < ALines; ++i)
        text += QStringLiteral("Guest %1;\"Town; %2\";%3\r\n").arg(i).arg(i % 97).arg(i % 10);
    return text;
}

// The process's resident memory now and at its peak, in bytes.
double ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}
double PeakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024;
}

void SetPerRecord(benchmark::State& AState, int ARecords)
{
    AState.counters["records"] = ARecords;
    AState.counters["per_record"] = benchmark::Counter(double(ARecords) * double(AState.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ImportReadAndAdd(benchmark::State& AState)
{
    const int lines = int(AState.range(0));
    const QString text = GuestsFile(lines);
    const TQelTableClass* cls = TQelTableClass::Of<TBenchGuestsTable>();
    double peakRise = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        TBenchFolder folder(QStringLiteral("B02"));
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        auto* table
            = dataBase->CreateTable<TBenchGuestsTable>(QStringLiteral("G"), QStringLiteral("BenchGuests"));
        table->IncRefCount();
        TOwnedPtr<TQelTable> temp = cls->CreateIndependent({}, nullptr);
        const double before = ResidentBytes();
        AState.ResumeTiming();
        QStringList remarks;
        TImportReadResult read;
        ImportReadRecords(table, temp.get(), text, true, remarks, &read);
        TIDs added;
        QStringList refused;
        ImportAddRecords(table, temp.get(), added, refused, &read);
        AState.PauseTiming();
        peakRise = std::max(peakRise, PeakResidentBytes() - before);
        if (added.size() != lines || table->RecordCount() != lines || temp->RecordCount() != 0)
            AState.SkipWithError("not every record was added");
        temp.reset();
        table->DecRefCount();
        dataBase.reset();
        AState.ResumeTiming();
    }
    SetPerRecord(AState, lines);
    AState.counters["file_MB"] = double(text.toUtf8().size()) / (1024 * 1024);
    AState.counters["peak_rise_MB"] = peakRise / (1024 * 1024);
}

void BM_FillByValue(benchmark::State& AState)
{
    const int records = int(AState.range(0));
    TBenchFolder folder(QStringLiteral("B03"));
    std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
    auto* table
        = dataBase->CreateTable<TBenchGuestsTable>(QStringLiteral("G"), QStringLiteral("BenchGuests"));
    table->IncRefCount();
    TIDs ids;
    {
        TUpdateBracket update(table);
        for (int i = 0; i < records; ++i) {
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
    SetPerRecord(AState, records);
    table->DecRefCount();
}

// The largest transaction the program writes: 100,000 records added to the
// widest of the model's tables in one transaction, every data field the
// record can hold given a value (texts of 40 letters, the most a form
// shows on a line; numbers and dates where a text does not fit), as an
// import of a full guest list writes them. Reports the transaction
// file's size and the text it inflates to, per table.
void BM_WidestImportTransaction(benchmark::State& AState)
{
    const int records = int(AState.range(0));
    const TQelTableSlot* slot = AState.range(1) == 0 ? &ClientsTableSlot : &OrdersTableSlot;
    double text = 0, file = 0, filled = 0;
    for (auto _ : AState) {
        TBenchFolder folder(QStringLiteral("B04"));
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        TQelTable* table = dataBase->Table(slot);
        table->IncRefCount();
        const QString letters = QStringLiteral(u"Константинопольская набережная, дом 123");
        int set = 0;
        {
            TUpdateBracket update(table);
            for (int i = 0; i < records; ++i) {
                table->Append();
                set = 0;
                for (int f = 0; f < table->DataFieldCount(); ++f) {
                    TQelField* field = table->DataFields(f);
                    if (field == static_cast<TQelField*>(table->ID()) || field->ReadOnly()
                        || !field->IsNull())
                        continue;
                    for (const Variant& value : { Variant(letters + QString::number(i % 10)),
                             Variant(double(i % 100000) + 0.25), Variant(45000.5 + i % 300) }) {
                        try {
                            field->SetAsVariant(value);
                        } catch (const std::exception&) {
                            continue;
                        }
                        if (!field->IsNull())
                            break;
                    }
                    set += field->IsNull() ? 0 : 1;
                }
                table->Post();
            }
            update.End();
        }
        filled = set;
        AState.PauseTiming();
        for (const QFileInfo& info : QDir(dataBase->DataPath()).entryInfoList({ QStringLiteral("*.ts") })) {
            QFile ts(info.filePath());
            if (!ts.open(QIODevice::ReadOnly) || info.size() < 4)
                continue;
            ts.seek(4);
            QByteArray inflated;
            QBuffer target(&inflated);
            target.open(QIODevice::WriteOnly);
            DecompressStream(ts, target, qint64(4) << 30);
            if (double(inflated.size()) > text) {
                text = double(inflated.size());
                file = double(info.size());
            }
        }
        table->DecRefCount();
        dataBase.reset();
        AState.ResumeTiming();
    }
    AState.counters["fields_set"] = filled;
    AState.counters["file_MB"] = file / (1024 * 1024);
    AState.counters["text_MB"] = text / (1024 * 1024);
    AState.counters["text_per_record"] = text / records;
}

// The sizes: 12,500 to 100,000, each twice the last.
void Sizes(benchmark::internal::Benchmark* ABench)
{
    for (int n = 12500; n <= 100000; n *= 2)
        ABench->Arg(n);
}

BENCHMARK(BM_ImportReadAndAdd)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FillByValue)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Clients (0) and orders (1).
BENCHMARK(BM_WidestImportTransaction)
    ->Args({ 100000, 0 })
    ->Args({ 100000, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // --million adds an import of 1,000,000 lines (about a minute and some
    // hundred megabytes).
    bool million = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--million") == 0)
            million = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (million)
        benchmark::RegisterBenchmark("BM_ImportReadAndAdd", BM_ImportReadAndAdd)
            ->Arg(1000000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    return RunModelUiBenchmarks(argc, argv, InstallCardHooks);
}
