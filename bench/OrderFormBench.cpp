// bench-library: quorvin_bookings
//
// The order card's two walks over the orders: the free-room walk of a
// click on the rooms button and the overlap check of an apply, over
// 100,000 orders (one to three rooms each, a tenth cancelled, spread over
// two years) and 500 rooms. The card is a new order of two nights in the
// middle of the range on one room; the free-room walk stops early only
// when every room is busy, so it visits every order here. The figure is
// the time per click and per apply, and per order visited.
#include "bench/BookingsBench.h"
#include "bookings/unOrderForm.h"
#include "card/unEditForm.h"
#include "common/cuDateUtils.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "model/unOrders.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int RoomCount = 500;
constexpr int OrderCount = 100000;

struct TOrderBenchData
{
    TBenchFolder Folder { QStringLiteral("B07") };
    std::unique_ptr<TQelDataBase> DataBase;
    TOrdersTable* Orders = nullptr;
    TQelTable* Rooms = nullptr;
    TQelTable* Lines = nullptr;
    TOrderForm* Form = nullptr;

    TOrderBenchData()
    {
        DataBase = Folder.CreateDataBase();
        Orders = static_cast<TOrdersTable*>(DataBase->Table(&OrdersTableSlot));
        Rooms = DataBase->Table(&RoomsTableSlot);
        Lines = DataBase->Table(&OrderLivingTableSlot);
        for (TQelTable* table : { static_cast<TQelTable*>(Orders), Rooms, Lines })
            table->IncRefCount();
        TIDs rooms;
        {
            TUpdateBracket update(Rooms);
            // The last room is the card's own and no order's: the overlap
            // check walks every order, as an apply that passes does.
            for (int i = 0; i <= RoomCount; ++i) {
                Rooms->Append();
                Rooms->Name()->SetValue(QStringLiteral("Room %1").arg(i));
                Rooms->Post();
                rooms.append(Rooms->Cur());
            }
            update.End();
        }
        std::mt19937 random(7);
        const TDateTime start = EncodeDate(2024, 1, 1);
        {
            TUpdateBracket update(Orders);
            for (int i = 0; i < OrderCount; ++i) {
                Orders->Append();
                const TDateTime from = start + int(random() % 730);
                Orders->DateFrom->SetValue(from);
                Orders->DateTo->SetValue(from + 1 + int(random() % 7));
                TIDs locations;
                for (int r = int(random() % 3); r >= 0; --r)
                    locations.append(rooms[int(random() % RoomCount)]);
                Orders->Locations->SetValue(locations);
                Orders->State->SetValue(random() % 10 == 0 ? OrderStateCancelled : OrderStateReservation);
                Orders->Post();
            }
            update.End();
        }
        OrderFormExecuteAddEx(
            TAddFormParams::Create(Orders), rooms[RoomCount], { start + 365 + 0.5, start + 367 + 0.5 });
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* card = qobject_cast<TEditForm*>(widget))
                if (auto* form = qobject_cast<TOrderForm*>(card->SatelliteForm()))
                    Form = form;
    }
    ~TOrderBenchData()
    {
        if (Form)
            delete Form;
        for (TQelTable* table : { static_cast<TQelTable*>(Orders), Rooms, Lines })
            table->DecRefCount();
    }
};

TOrderBenchData& Data()
{
    return BenchFixture<TOrderBenchData>();
}

void BM_OrderFormFreeRooms(benchmark::State& AState)
{
    TOrderForm* form = Data().Form;
    int64_t free = 0;
    for (auto _ : AState)
        free += form->CalcFreeLocations().size();
    benchmark::DoNotOptimize(free);
    AState.counters["orders"] = OrderCount;
    AState.counters["per_order"] = benchmark::Counter(double(OrderCount) * double(AState.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OrderFormOverlapCheck(benchmark::State& AState)
{
    TOrderForm* form = Data().Form;
    int found = 0;
    for (auto _ : AState)
        found += form->FindOverlappingOrder().isEmpty() ? 0 : 1;
    benchmark::DoNotOptimize(found);
    AState.counters["orders"] = OrderCount;
    AState.counters["per_order"] = benchmark::Counter(double(OrderCount) * double(AState.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_OrderFormFreeRooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderFormOverlapCheck)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBookingsBenchmarks(argc, argv);
}
