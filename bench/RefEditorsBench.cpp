// bench-library: quorvin_card
//
// The reference editors on a table of many records:
// - a typed name matched against 100,000 display names, per keystroke (the
//   reference editor's lookup in the cached name list, the list built once
//   before the loop);
// - the reference list editor filled with 10,000 identifiers (one list
//   update and one read bracket), kept in order and sorted by name;
// - the check-box tree of a reference list over 10,000 records (one read
//   pass, one tree update), made and freed.
// The figures are per keystroke, per fill and per tree.
#include "bench/ModelUiBench.h"
#include "card/unCardHooks.h"
#include "card/unRefFieldControls.h"
#include "card/unRefsSubForm.h"
#include "controls/baEdits.h"
#include "controls/baTreeViewEx.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"

#include <benchmark/benchmark.h>

namespace {

TQelTable* RefTarget = nullptr;

class TBenchRoomsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchRoomsTable"); }
    TQelStringField* Name = nullptr;

protected:
    TBenchRoomsTable() = default;
    void CreateFields() override { Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name")); }
};

class TBenchHolderTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchHolderTable"); }
    TQelRefField* Ref = nullptr;
    TQelRefsField* Refs = nullptr;
    TQelRefsField* RefsCheck = nullptr;

protected:
    TBenchHolderTable() = default;
    void CreateFields() override
    {
        Ref = AddRefField(QStringLiteral("Ref"), QStringLiteral("Room"), RefTarget);
        Refs = AddRefsField(QStringLiteral("Refs"), QStringLiteral("Rooms"), RefTarget);
        RefsCheck
            = AddRefsField(QStringLiteral("RefsCheck"), QStringLiteral("Rooms"), RefTarget, { foRefsCheck });
    }
};

// A database folder with a rooms table of ACount records.
class TBenchData
{
public:
    explicit TBenchData(int ACount)
    {
        DataBase = Folder.CreateDataBase();
        Rooms = DataBase->CreateTable<TBenchRoomsTable>(QStringLiteral("R"), QStringLiteral("BenchRooms"));
        Rooms->IncRefCount();
        RefTarget = Rooms;
        Holder = DataBase->CreateTable<TBenchHolderTable>(QStringLiteral("H"), QStringLiteral("BenchHolder"));
        RefTarget = nullptr;
        Holder->IncRefCount();
        TUpdateBracket update(Rooms);
        for (int i = 0; i < ACount; ++i) {
            Rooms->Append();
            Rooms->Name->SetAsVariant(QStringLiteral("Room %1").arg((i * 7919) % ACount));
            IDs.append(Rooms->Cur());
            Rooms->Post();
        }
        update.End();
    }

    // First, so that the database is freed before the folder.
    TBenchFolder Folder { QStringLiteral("B01") };
    std::unique_ptr<TQelDataBase> DataBase;
    TBenchRoomsTable* Rooms = nullptr;
    TBenchHolderTable* Holder = nullptr;
    TIDs IDs;
};

void BM_RefTypedNameLookup(benchmark::State& AState)
{
    TBenchData data(int(AState.range(0)));
    QWidget parent;
    auto* edit = new TComEdit(&parent);
    TOwnedPtr<TCardFieldControls> controls = TCardFieldControls::CreateEx();
    auto* fc = static_cast<TRefFieldControl*>(controls->Assoc(data.Holder->Ref, edit, nullptr, {}));
    // What a user types: the keystrokes of a few names, each a lookup.
    QStringList keystrokes;
    for (const QString& name : { QStringLiteral("Room 12345"), QStringLiteral("Room 99999"),
             QStringLiteral("Room 5"), QStringLiteral("Room x") })
        for (int i = 1; i <= name.size(); ++i)
            keystrokes << name.left(i);
    data.Rooms->NamesAll();
    int found = 0;
    int index = 0;
    for (auto _ : AState) {
        edit->setText(keystrokes[index]);
        found += fc->SelectedRecord().isEmpty() ? 0 : 1;
        index = (index + 1) % keystrokes.size();
    }
    benchmark::DoNotOptimize(found);
    AState.counters["names"] = double(data.IDs.size());
}

void BM_RefsAddItems(benchmark::State& AState)
{
    TBenchData data(int(AState.range(0)));
    TCardRefsSubForm form;
    const bool sorted = AState.range(1) != 0;
    form.InitializeEx(data.Rooms, nullptr,
        sorted ? TEditRefsFormOptions {} : TEditRefsFormOptions { erfArrangeImportant }, QString(), {});
    for (auto _ : AState)
        form.SetValue(data.IDs);
    AState.counters["rows"] = form.Count();
}

void BM_CheckRefsTree(benchmark::State& AState)
{
    TBenchData data(int(AState.range(0)));
    QWidget parent;
    for (auto _ : AState) {
        auto* tree = new TTreeViewEx(&parent);
        TOwnedPtr<TCardFieldControls> controls = TCardFieldControls::CreateEx();
        controls->Assoc(data.Holder->RefsCheck, tree, nullptr, {});
        benchmark::DoNotOptimize(tree->topLevelItemCount());
        controls.reset();
        delete tree;
    }
    AState.counters["records"] = double(data.IDs.size());
}

BENCHMARK(BM_RefTypedNameLookup)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefsAddItems)->Args({ 10000, 0 })->Args({ 10000, 1 })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRefsTree)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallCardHooks);
}
