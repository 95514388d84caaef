// bench-library: quorvin_model
// Opening a table whose table file was extended by a hole (as `truncate -s
// 1900M Data/Clients.dat` extends it: nothing on the disk), beside the same
// file without the hole: the guests' table (the clients table, eight of its
// columns set) of 100 and of 100,000 guests, loaded on its first reference
// in a database opened anew. The figures: the time of one open and load,
// "file_MB" the table file's size, "data_MB" its data, and "peak_MB" how far
// the process's peak resident memory rose above what it held before the
// open (the most of all iterations; the memory freed before is given back
// to the system first). Run from a Release build.
#include "bench/ResidentMemory.h"
#include "common/cuFileSystem.h"
#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactions.h"
#include "model/unModelTables.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <map>
#include <memory>

namespace {

constexpr int64_t kHoleSize = int64_t(1900) << 20;

// A database folder whose guests' table holds ACount guests in its table
// file (no change files).
struct TGuestsFolder
{
    QTemporaryDir Dir;
    TApplicationSession Session;
    TQelTableDescriptors Descriptors;
    QString FileName;
    int64_t Size = 0;

    explicit TGuestsFolder(int ACount)
    {
        Session.SetMachineID(QStringLiteral("1A2"));
        Session.SetSilent(true);
        SetApplicationSession(&Session);
        InstallModelTableHooks();
        RegisterModelTableDescriptors(Descriptors);
        std::unique_ptr<TQelDataBase> dataBase = Open();
        dataBase->SetDataBaseID(QStringLiteral("BenchDataBase000000001"));
        TQelTable* table = dataBase->Table(&ClientsTableSlot);
        table->IncRefCount();
        const auto set = [table](const QString& AName, const Variant& AValue) {
            if (TQelField* field = table->FieldByName(AName))
                field->SetAsVariant(AValue);
        };
        const QStringList last
            = { QStringLiteral("Иванов"), QStringLiteral("Петрова"), QStringLiteral("Сидоренко"),
                  QStringLiteral("Кузнецов"), QStringLiteral("Smith"), QStringLiteral("Müller") };
        const QStringList first = { QStringLiteral("Пётр Сергеевич"), QStringLiteral("Анна Ивановна"),
            QStringLiteral("Олег Петрович"), QStringLiteral("John"), QStringLiteral("Мария Олеговна") };
        table->BeginLoading();
        for (int i = 0; i < ACount; ++i) {
            table->AppendWithID(QStringLiteral("G%1").arg(i, 21, 10, QLatin1Char('0')));
            set(QStringLiteral("Name"),
                Variant(last[i % last.size()] + u' ' + first[i % first.size()] + u' ' + QString::number(i)));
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
        table->EndLoading();
        FileName = table->Files()->Files(0)->LocalFileName();
        Size = table->SaveKnotFile(FileName, 0);
        table->DecRefCount();
    }
    ~TGuestsFolder() { SetApplicationSession(nullptr); }

    std::unique_ptr<TQelDataBase> Open()
    {
        return TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr, &Descriptors);
    }
};

TGuestsFolder& Folder(int ACount)
{
    static std::map<int, std::unique_ptr<TGuestsFolder>> folders;
    std::unique_ptr<TGuestsFolder>& folder = folders[ACount];
    if (!folder)
        folder = std::make_unique<TGuestsFolder>(ACount);
    return *folder;
}

// Arguments: the guests, and 1 for a table file extended by a hole.
void BM_OpenGuestsTable(benchmark::State& AState)
{
    const int count = int(AState.range(0));
    const bool hole = AState.range(1) != 0;
    TGuestsFolder& folder = Folder(count);
    if (!QFile::resize(folder.FileName, hole ? kHoleSize : folder.Size)) {
        AState.SkipWithError("the table file could not be extended");
        return;
    }
    double peak = 0;
    for (auto _ : AState) {
        // What the last load freed goes back to the system first, so that
        // the peak shows what this one takes.
        AState.PauseTiming();
        malloc_trim(0);
        ResetPeakResident();
        const double before = ResidentBytes();
        AState.ResumeTiming();
        std::unique_ptr<TQelDataBase> dataBase = folder.Open();
        TQelTable* table = dataBase->Table(&ClientsTableSlot);
        table->IncRefCount();
        const int loaded = table->RecordCount();
        table->DecRefCount();
        dataBase.reset();
        peak = std::max(peak, PeakResidentBytes() - before);
        if (loaded != count) {
            AState.SkipWithError("the guests did not load");
            break;
        }
    }
    QFile::resize(folder.FileName, folder.Size);
    AState.counters["file_MB"] = double(hole ? kHoleSize : folder.Size) / (1 << 20);
    AState.counters["data_MB"] = double(folder.Size) / (1 << 20);
    AState.counters["peak_MB"] = peak / (1 << 20);
}

// The reading aside alone, of the table file of 100,000 guests without a
// hole: the argument 0 reads it whole (as a load read it before it looked
// for the end of the data), 1 as far as its data goes (ReadKnotFileData,
// which inflates its stream into a scratch buffer to find its end).
void BM_ReadGuestsFileAside(benchmark::State& AState)
{
    TGuestsFolder& folder = Folder(100000);
    const bool toItsEnd = AState.range(0) != 0;
    qsizetype bytes = 0;
    for (auto _ : AState) {
        const QByteArray data = toItsEnd ? ReadKnotFileData(folder.FileName)
                                         : DefaultFileSystem().ReadFile(folder.FileName, KnotFileMaxSize);
        bytes = data.size();
    }
    AState.counters["data_MB"] = double(bytes) / (1 << 20);
}

} // namespace

BENCHMARK(BM_ReadGuestsFileAside)->ArgName("to_its_end")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGuestsTable)
    ->ArgNames({ "guests", "hole" })
    ->ArgsProduct({ { 100, 100000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
