// bench-library: quorvin_bookings
//
// The booking chart page over 200 rooms: one full refill (FillMatrix: the
// rows from the rooms table, then the bars from the orders table with the
// overlaps coloured and the text limits set) with 20,000 and with 40,000
// orders spread over a year around today (every state, one or two rooms
// each). The figure is the time per refill; 40,000 orders should take
// about twice as long as 20,000.
#include "bench/BookingsBench.h"
#include "bookings/unMatrixSubForm.h"
#include "model/unModelTables.h"
#include "model/unRooms.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int RoomCount = 200;

struct TMatrixBenchData : TOrdersBenchData
{
    TRoomsTable* Rooms = nullptr;
    std::unique_ptr<TMatrixSubForm> Page;
    int BarCount = 0;

    TMatrixBenchData(const QString& AMachineID, int AOrderCount)
        : TOrdersBenchData(AMachineID)
    {
        Rooms = Reference<TRoomsTable>(&RoomsTableSlot);
        std::mt19937 random(7);
        TIDs rooms;
        {
            TUpdateBracket update(Rooms);
            for (int i = 0; i < RoomCount; ++i) {
                Rooms->Append();
                Rooms->Name()->SetValue(QString::number(100 + i));
                Rooms->Post();
                rooms.append(Rooms->Cur());
            }
            update.End();
        }
        AppendOrders(random, AOrderCount, Date() - 180, 360, Orders->Locations, rooms,
            [](std::mt19937& ARandom) { return ARandom() % 4 == 0; });
        Page = ShowPage<TMatrixSubForm>(1600, 900);
        BarCount = Page->Matrix()->Layers()->Count();
    }
};

std::unique_ptr<TMatrixBenchData> GData;
int GDataOrderCount = 0;

// Frees the data set while the application still exists.
void FreeData()
{
    GData.reset();
}

// One data set at a time (each has its own folder and session).
TMatrixBenchData& Data(int AOrderCount)
{
    if (!GData || GDataOrderCount != AOrderCount) {
        if (!GData)
            qAddPostRoutine(FreeData);
        GData.reset();
        GData = std::make_unique<TMatrixBenchData>(QStringLiteral("B21"), AOrderCount);
        GDataOrderCount = AOrderCount;
    }
    return *GData;
}

void BM_MatrixFill(benchmark::State& AState)
{
    const int orders = int(AState.range(0));
    TMatrixBenchData& data = Data(orders);
    TOrderMatrixEx* matrix = data.Page->Matrix();
    for (auto _ : AState)
        matrix->FillMatrix();
    AState.counters["orders"] = orders;
    AState.counters["rooms"] = RoomCount;
    AState.counters["bars"] = matrix->Layers()->Count();
}

BENCHMARK(BM_MatrixFill)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBookingsBenchmarks(argc, argv);
}
