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
#include "common/cuDateUtils.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "model/unRooms.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int RoomCount = 200;

class TBenchUserSession : public IQelUserSession
{
public:
    TQelDataBase* Db = nullptr;
    TQelDataBase* DataBase() const override { return Db; }
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

struct TMatrixBenchData
{
    TBenchFolder Folder;
    TBenchUserSession Session;
    std::unique_ptr<TQelDataBase> DataBase;
    TOrdersTable* Orders = nullptr;
    TRoomsTable* Rooms = nullptr;
    std::unique_ptr<TMatrixSubForm> Page;
    int BarCount = 0;

    TMatrixBenchData(const QString& AMachineID, int AOrderCount) : Folder(AMachineID)
    {
        DataBase = Folder.CreateDataBase();
        Session.Db = DataBase.get();
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        Orders = static_cast<TOrdersTable*>(DataBase->Table(&OrdersTableSlot));
        Rooms = static_cast<TRoomsTable*>(DataBase->Table(&RoomsTableSlot));
        Orders->IncRefCount();
        Rooms->IncRefCount();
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
        const TDateTime start = Date() - 180;
        {
            TUpdateBracket update(Orders);
            for (int i = 0; i < AOrderCount; ++i) {
                Orders->Append();
                Orders->Key->SetValue(QString::number(100000 + i));
                const TDateTime from = start + int(random() % 360);
                Orders->DateFrom->SetValue(from);
                Orders->DateTo->SetValue(from + 1 + int(random() % 7));
                Orders->State->SetValue(int(random() % 5));
                TIDs ids{rooms[int(random() % RoomCount)]};
                if (random() % 4 == 0)
                    ids.append(rooms[int(random() % RoomCount)]);
                Orders->Locations->SetValue(ids);
                Orders->Post();
            }
            update.End();
        }
        Page = std::make_unique<TMatrixSubForm>();
        Page->resize(1600, 900);
        Page->show();
        Page->SetFormShowing(true);
        BarCount = Page->Matrix()->Layers()->Count();
    }
    ~TMatrixBenchData()
    {
        Page.reset();
        Orders->DecRefCount();
        Rooms->DecRefCount();
        TableHooks().UserSession = nullptr;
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
