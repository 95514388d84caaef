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
// rose during the run. Also the XML import of a database tool (every table
// from a file of its own) at the largest file it takes: a guest list of
// 120 MiB read into the clients table whole, as a knot tree, and record by
// record, with the peak memory of the reading and of the whole import.
#include "bench/ModelUiBench.h"
#include "bench/ResidentMemory.h"
#include "card/unCardHooks.h"
#include "card/unFillByValueForm.h"
#include "card/unFillByValueSubForm.h"
#include "common/cuKnot.h"
#include "common/cuUtils.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "lists/unImportUtils.h"
#include "model/unModelTables.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <functional>
#include <malloc.h>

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

// A guest list of about AMiB mebibytes as the database tool exports the
// clients table (Table.xml, UTF-8 with its byte-order mark): records with a
// name, a phone, an e-mail address, a birthday, a passport and, for a
// third of them, a note, the identifiers numbered. Made from the export of
// a thousand records, repeated with new identifiers, so that making it
// takes little memory. Answers the number of records.
int WriteGuestList(const QString& AFileName, int AMiB)
{
    QString text;
    {
        TBenchFolder folder(QStringLiteral("B05"));
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        TQelTable* table = dataBase->Table(&ClientsTableSlot);
        table->IncRefCount();
        const QStringList last
            = { QStringLiteral("Иванов"), QStringLiteral("Петрова"), QStringLiteral("Сидоренко"),
                  QStringLiteral("Кузнецов"), QStringLiteral("Smith"), QStringLiteral("Müller") };
        const QStringList first = { QStringLiteral("Пётр Сергеевич"), QStringLiteral("Анна Ивановна"),
            QStringLiteral("Олег Петрович"), QStringLiteral("John"), QStringLiteral("Мария Олеговна") };
        const auto set = [table](const QString& AName, const Variant& AValue) {
            if (TQelField* field = table->FieldByName(AName)) {
                try {
                    field->SetAsVariant(AValue);
                } catch (const std::exception&) {
                }
            }
        };
        {
            TUpdateBracket update(table);
            for (int i = 0; i < 1000; ++i) {
                table->Append();
                set(QStringLiteral("Name"),
                    Variant(
                        last[i % last.size()] + u' ' + first[i % first.size()] + u' ' + QString::number(i)));
                set(QStringLiteral("Phone"),
                    Variant(QStringLiteral("+7 916 %1").arg(1000000 + i * 7919 % 8999999)));
                set(QStringLiteral("Email"), Variant(QStringLiteral("guest%1@mail.example").arg(i)));
                set(QStringLiteral("Birthday"), Variant(20000.0 + i * 37 % 15000));
                set(QStringLiteral("PassportNumber"),
                    Variant(QStringLiteral("45 0%1 %2").arg(i % 10).arg(100000 + i)));
                set(QStringLiteral("PassportGivenBy"),
                    Variant(QStringLiteral("ОВД района Хамовники г. Москвы, код %1").arg(770 + i % 30)));
                set(QStringLiteral("PassportFrom"), Variant(40000.0 + i * 13 % 6000));
                if (i % 3 == 0)
                    set(QStringLiteral("Notes"),
                        Variant(QStringLiteral("Prefers a quiet room, arrives late, visit %1").arg(i)));
                table->Post();
            }
            update.End();
        }
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        table->ExportToXML(knot.get());
        const QString templateFile = AFileName + QStringLiteral(".template");
        knot->SaveToFile(templateFile, TTextEncoding::teUtf8);
        QFile file(templateFile);
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
        QFile::remove(templateFile);
        table->DecRefCount();
    }
    const qsizetype from = text.lastIndexOf(u'\n', text.indexOf(QStringLiteral("<Record"))) + 1;
    const qsizetype to = text.lastIndexOf(u'\n', text.lastIndexOf(QStringLiteral("</Table>"))) + 1;
    const QString records = text.mid(from, to - from);
    static const QRegularExpression id(QStringLiteral("(\\s)ID=\"[^\"]*\""));
    QFile out(AFileName);
    if (!out.open(QIODevice::WriteOnly))
        return 0;
    out.write(text.left(from).toUtf8());
    int count = 0;
    const qint64 target = qint64(AMiB) << 20;
    while (out.size() + (text.size() - to) < target) {
        QString part;
        qsizetype at = 0;
        for (auto match = id.globalMatch(records); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            part += QStringView(records).mid(at, m.capturedStart() - at);
            part += m.captured(1) + QStringLiteral("ID=\"G%1\"").arg(count++, 21, 10, QChar(u'0'));
            at = m.capturedEnd();
        }
        part += QStringView(records).mid(at);
        out.write(part.toUtf8());
    }
    out.write(text.mid(to).toUtf8());
    return count;
}

// The XML import of a guest list of 120 MiB (the largest the tool takes is
// 128 MiB) into an empty clients table, one commit, read whole into a knot
// tree (0) or record by record, checked whole first (1), as the tool
// reads it. Reports the peak memory added by reading the file (the tree
// whole; the checking pass) and by the whole import (the records then
// live in the table, its journal and the commit's transaction), each also
// as a multiple of the file; and on the way the peak until every record is
// posted and what is held then, before the commit, the peak during the
// commit, and what stays held after the import (the table's records, with
// the tree freed).
void BM_XmlImport(benchmark::State& AState)
{
    const bool streaming = AState.range(0) == 1;
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Clients.xml"));
    const int records = WriteGuestList(fileName, 120);
    const double fileBytes = double(QFileInfo(fileName).size());
    double readPeak = 0, postedPeak = 0, postedHeld = 0, commitPeak = 0, importPeak = 0, heldAfter = 0;
    double readSeconds = 0, heapUsed = 0, heapFree = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        TBenchFolder folder(QStringLiteral("B06"));
        std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
        TQelTable* table = dataBase->Table(&ClientsTableSlot);
        table->IncRefCount();
        // What making the file freed goes back first, so that the import
        // cannot grow into it unseen.
        malloc_trim(0);
        ResetPeakResident();
        const double before = ResidentBytes();
        QElapsedTimer timer;
        timer.start();
        AState.ResumeTiming();
        int written = 0;
        QStringList refused;
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        if (streaming) {
            TKnotChildSink check;
            check.Child = [](TKnot&) {};
            knot->LoadFromFile(fileName, check);
        } else {
            knot->LoadFromFile(fileName);
        }
        if (knot->State().testFlag(ksInvalidStructure) || knot->Name() != QLatin1String("Table"))
            AState.SkipWithError("the file did not read as a table");
        readPeak = std::max(readPeak, PeakResidentBytes() - before);
        readSeconds = double(timer.nsecsElapsed()) / 1e9;
        // The records are all posted when their source returns; the
        // commit writes them after.
        const auto posted = [&] {
            postedPeak = std::max(postedPeak, PeakResidentBytes() - before);
            postedHeld = ResidentBytes() - before;
            ResetPeakResident();
        };
        table->ImportFromXML(
            [&](const std::function<void(TKnot&)>& AOnRecord) {
                if (streaming) {
                    TKnotChildSink sink;
                    sink.Child = AOnRecord;
                    knot->LoadFromFile(fileName, sink);
                } else {
                    for (TKnot* child = knot->FirstKnot(); child; child = child->NextSiblingKnot())
                        AOnRecord(*child);
                }
                posted();
            },
            &written, &refused);
        AState.PauseTiming();
        commitPeak = std::max(commitPeak, PeakResidentBytes() - before);
        importPeak = std::max({ importPeak, postedPeak, commitPeak });
        if (written != records || table->RecordCount() != records || !refused.isEmpty())
            AState.SkipWithError("not every record was imported");
        knot.reset();
        malloc_trim(0);
        heldAfter = ResidentBytes() - before;
        const struct mallinfo2 heap = mallinfo2();
        heapUsed = double(heap.uordblks + heap.hblkhd);
        heapFree = double(heap.fordblks);
        table->DecRefCount();
        dataBase.reset();
        AState.ResumeTiming();
    }
    AState.counters["records"] = records;
    AState.counters["file_MB"] = fileBytes / (1024 * 1024);
    AState.counters["read_s"] = readSeconds;
    AState.counters["read_peak_MB"] = readPeak / (1024 * 1024);
    AState.counters["read_x_file"] = readPeak / fileBytes;
    AState.counters["posted_peak_MB"] = postedPeak / (1024 * 1024);
    AState.counters["posted_held_MB"] = postedHeld / (1024 * 1024);
    AState.counters["commit_peak_MB"] = commitPeak / (1024 * 1024);
    AState.counters["import_peak_MB"] = importPeak / (1024 * 1024);
    AState.counters["held_after_MB"] = heldAfter / (1024 * 1024);
    // Of the allocator's memory then: in use, and free but kept.
    AState.counters["heap_used_MB"] = heapUsed / (1024 * 1024);
    AState.counters["heap_free_MB"] = heapFree / (1024 * 1024);
    AState.counters["import_x_file"] = importPeak / fileBytes;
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

// Whole (0) and record by record (1).
BENCHMARK(BM_XmlImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
