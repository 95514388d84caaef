// bench-library: quorvin_engine
//
// Computing a lookup column: 100,000 orders whose lookup field shows the
// name of the room their reference points to (1,000 rooms). Each run
// forgets the computed values and computes the whole column again through
// BeforeAllValuesAccess (a read bracket and an indexed Locate per record).
// The peer joins the same column through a QHash from room ID to name.
#include "engine/cuTable.h"
#include "engine/unQelCommon.h"
#include "engine/unQelFieldFactories.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"

#include <QHash>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

// The referenced table: one string field, Name, which the orders' lookup field shows.
class TBenchRooms : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchRooms"); }
    TQelStringField* Name = nullptr;

protected:
    TBenchRooms() = default;
    void CreateFields() override { Name = AddStringField(QStringLiteral("Name"), QString()); }
};

class TBenchOrders : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchOrders"); }
    // CreateFields reads Rooms->Name, so this must point at a filled rooms table before any orders
    // table is created; Fixture assigns it just before creating the orders.
    static inline TBenchRooms* Rooms = nullptr;
    TQelLookupField* Room = nullptr;

protected:
    TBenchOrders() = default;
    void CreateFields() override
    {
        // The lookup field's ID subfield holds the room reference, and Rooms->Name is the value it
        // shows.
        Room = AddLookupField(QStringLiteral("Room"), QStringLiteral("Room"), Rooms->Name);
    }
};

constexpr int RoomCount = 1000;

struct TFixture
{
    TOwnedPtr<TBenchRooms> Rooms;
    TOwnedPtr<TBenchOrders> Orders;
    // RoomIDs[i] is the identifier of room row i, whose name is "Room i".
    std::vector<TID> RoomIDs;
    // OrderRooms[i] is the room identifier order row i refers to; its size equals the order count
    // and serves as the fixture's key.
    std::vector<TID> OrderRooms;
};

TFixture& Fixture(int AOrderCount)
{
    // A single fixture, reused while the same order count is asked for; otherwise it is reset
    // first, so the old tables are freed before the new ones are built.
    static std::unique_ptr<TFixture> fixture;
    if (fixture && int(fixture->OrderRooms.size()) == AOrderCount)
        return *fixture;
    fixture.reset();
    fixture = std::make_unique<TFixture>();
    fixture->Rooms = TQelTable::CreateIndependent<TBenchRooms>();
    TBenchRooms* rooms = fixture->Rooms.get();
    rooms->ColumnStore()->AddRecords(RoomCount);
    for (int i = 0; i < RoomCount; ++i) {
        rooms->SetCurrentRecordIndex(i);
        fixture->RoomIDs.push_back(GenerateUniqueID());
        rooms->ID()->SetValue(fixture->RoomIDs.back());
        rooms->Name->SetValue(QStringLiteral("Room %1").arg(i));
    }
    TBenchOrders::Rooms = rooms;
    fixture->Orders = TQelTable::CreateIndependent<TBenchOrders>();
    TBenchOrders* orders = fixture->Orders.get();
    orders->LockNotifies();
    orders->ColumnStore()->AddRecords(AOrderCount);
    // A fixed seed, so every build gives each order the same room.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pick(0, RoomCount - 1);
    for (int i = 0; i < AOrderCount; ++i) {
        orders->SetCurrentRecordIndex(i);
        fixture->OrderRooms.push_back(fixture->RoomIDs[size_t(pick(random))]);
        // Writes the reference into the lookup's ID subfield; the shown name is left to be
        // computed.
        orders->Room->ID()->SetValue(fixture->OrderRooms.back());
        orders->ID()->SetValue(GenerateUniqueID());
    }
    orders->UnlockNotifies(false);
    return *fixture;
}

void BM_LookupColumn(benchmark::State& state)
{
    TFixture& f = Fixture(int(state.range(0)));
    // The lookup's string column, the one whose values are computed from the rooms.
    TQelStringField* name = f.Orders->Room->Name();
    for (auto _ : state) {
        // Forgetting the computed values makes BeforeAllValuesAccess compute the whole column
        // again on every iteration; without it, only the first iteration would do the work.
        name->ResetAllValuesCalculated();
        name->BeforeAllValuesAccess();
    }
    // Checked after the loop, outside the timing, so row 0 must have received a room name.
    if (name->StringValueAt(0).isEmpty())
        state.SkipWithError("no value");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LookupColumnQHashPeer(benchmark::State& state)
{
    TFixture& f = Fixture(int(state.range(0)));
    // Built outside the timed loop, with the same "Room i" names the rooms table holds.
    QHash<QString, QString> names;
    for (int i = 0; i < RoomCount; ++i)
        names.insert(f.RoomIDs[size_t(i)], QStringLiteral("Room %1").arg(i));
    // Sized once, so the timed loop pays only for the hash lookups and the string assignments.
    std::vector<QString> column(f.OrderRooms.size());
    for (auto _ : state) {
        for (size_t i = 0; i < f.OrderRooms.size(); ++i)
            column[i] = names.value(f.OrderRooms[i]);
        benchmark::DoNotOptimize(column.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Both run at 100,000 orders and so share one fixture.
BENCHMARK(BM_LookupColumn)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupColumnQHashPeer)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
