// bench-library: quorvin_engine
// A listing of the data folder (what a load takes before it reads a table:
// the table files' stamps and the change files' names, in name order) in a
// folder of four table files and n change files. The change files are
// empty: a listing reads no file, only the folder. Each iteration takes a
// fresh listing (RenewLoadedTransactions). Run from a Release build.
#include "common/cuFileSystem.h"
#include "common/unApplicationSession.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

const TQelTableSlot BenchNotesSlot { "BenchNotes" };

class TBenchNotesTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchNotesTable"); }
    TQelStringField* Text = nullptr;

protected:
    TBenchNotesTable() = default;
    void CreateFields() override { Text = AddStringField(QStringLiteral("Text"), QString()); }
};

const TQelTableDescriptors& BenchDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&BenchNotesSlot, TQelTableClass::Of<TBenchNotesTable>(), QStringLiteral("N"),
            QStringLiteral("Notes"), {});
        return d;
    }();
    return descriptors;
}

struct TListedFolder
{
    QTemporaryDir Dir;
    TApplicationSession Session;
    std::unique_ptr<TQelDataBase> DataBase;

    explicit TListedFolder(int AFiles)
    {
        Session.SetMachineID(QStringLiteral("1A2"));
        Session.SetSilent(true);
        SetApplicationSession(&Session);
        DataBase = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr, &BenchDescriptors());
        const QString data = DataBase->DataPath();
        for (const char* name : { "Notes.dat", "Users.dat", "General.dat", "Journal.dat" }) {
            QFile file(data + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
            file.write("table");
        }
        for (int i = 0; i < AFiles; ++i) {
            // yyyymmdd_hhnnsszzz{N}1A2.ts, one a millisecond from noon on.
            const int ms = i % 1000, s = i / 1000 % 60, m = i / 60000;
            QFile file(data
                + QStringLiteral("20261217_12%1%2%3{N}1A2.ts")
                      .arg(m, 2, 10, QLatin1Char('0'))
                      .arg(s, 2, 10, QLatin1Char('0'))
                      .arg(ms, 3, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
        }
    }
};

TListedFolder& Folder(int AFiles)
{
    static std::map<int, std::unique_ptr<TListedFolder>> folders;
    auto& folder = folders[AFiles];
    if (!folder)
        folder = std::make_unique<TListedFolder>(AFiles);
    return *folder;
}

void BM_Listing(benchmark::State& AState)
{
    const int files = int(AState.range(0));
    TListedFolder& folder = Folder(files);
    for (auto _ : AState) {
        folder.DataBase->RenewLoadedTransactions();
        if (folder.DataBase->TransactionCount() != files)
            AState.SkipWithError("the listing lacks change files");
    }
    AState.counters["files"] = files;
}

} // namespace

BENCHMARK(BM_Listing)->ArgName("files")->Arg(3000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
