// bench-library: quorvin_bookings
//
// The order summary page over 100,000 orders (spread over two years, every
// state) and 50,000 clients (each with a phone; every order has one or two
// clients): one refill of the five counters (one pass over the orders and
// the five filter lists rebuilt), and one search as a keystroke triggers it
// (the clients' and the orders' global search, the client hits turned into
// orders), for an order key and for a phone number. The figures are the
// time per refill and per keystroke.
#include "bench/BookingsBench.h"
#include "bookings/unSummarySubForm.h"
#include "common/cuDateUtils.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "model/unClients.h"
#include "model/unOrders.h"
#include "shell/base/unGlobal.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int OrderCount = 100000;
constexpr int ClientCount = 50000;

class TBenchUserSession : public IQelUserSession
{
public:
    TQelDataBase* Db = nullptr;
    TQelDataBase* DataBase() const override { return Db; }
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

struct TSummaryBenchData
{
    TBenchFolder Folder { QStringLiteral("B08") };
    TBenchUserSession Session;
    std::unique_ptr<TQelDataBase> DataBase;
    TOrdersTable* Orders = nullptr;
    TClientsTable* Clients = nullptr;
    std::unique_ptr<TSummarySubForm> Page;
    QString Key;

    TSummaryBenchData()
    {
        DataBase = Folder.CreateDataBase();
        Session.Db = DataBase.get();
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        Orders = static_cast<TOrdersTable*>(DataBase->Table(&OrdersTableSlot));
        Clients = static_cast<TClientsTable*>(DataBase->Table(&ClientsTableSlot));
        Orders->IncRefCount();
        Clients->IncRefCount();
        std::mt19937 random(11);
        TIDs clients;
        {
            TUpdateBracket update(Clients);
            for (int i = 0; i < ClientCount; ++i) {
                Clients->Append();
                Clients->Name()->SetValue(QStringLiteral("Client %1").arg(i));
                Clients->Phone->SetAsVariant(QStringLiteral("+7 (9%1)").arg(100000000 + i));
                Clients->Post();
                clients.append(Clients->Cur());
            }
            update.End();
        }
        const TDateTime start = Date() - 365;
        {
            TUpdateBracket update(Orders);
            for (int i = 0; i < OrderCount; ++i) {
                Orders->Append();
                Orders->Key->SetValue(QString::number(100000 + i));
                const TDateTime from = start + int(random() % 730);
                Orders->DateFrom->SetValue(from);
                Orders->DateTo->SetValue(from + 1 + int(random() % 7));
                Orders->State->SetValue(int(random() % 5));
                TIDs ids { clients[int(random() % ClientCount)] };
                if (random() % 2)
                    ids.append(clients[int(random() % ClientCount)]);
                Orders->Clients->SetValue(ids);
                Orders->Post();
            }
            update.End();
        }
        Key = QString::number(100000 + OrderCount / 2);
        Page = std::make_unique<TSummarySubForm>();
        Page->resize(1200, 800);
        Page->show();
        Page->SetFormShowing(true);
    }
    ~TSummaryBenchData()
    {
        Page.reset();
        Orders->DecRefCount();
        Clients->DecRefCount();
        TableHooks().UserSession = nullptr;
    }
};

TSummaryBenchData& Data()
{
    static TSummaryBenchData data;
    return data;
}

void BM_SummaryRefill(benchmark::State& AState)
{
    TSummarySubForm* page = Data().Page.get();
    for (auto _ : AState)
        page->FillCounters();
    AState.counters["orders"] = OrderCount;
}

void BM_SummarySearchKey(benchmark::State& AState)
{
    TSummarySubForm* page = Data().Page.get();
    const QString key = Data().Key;
    int64_t hits = 0;
    for (auto _ : AState)
        hits += page->SearchOrders(key).size();
    benchmark::DoNotOptimize(hits);
    AState.counters["orders"] = OrderCount;
    AState.counters["clients"] = ClientCount;
}

void BM_SummarySearchPhone(benchmark::State& AState)
{
    TSummarySubForm* page = Data().Page.get();
    int64_t hits = 0;
    for (auto _ : AState)
        hits += page->SearchOrders(QStringLiteral("8 (9100012345)")).size();
    benchmark::DoNotOptimize(hits);
    AState.counters["orders"] = OrderCount;
    AState.counters["clients"] = ClientCount;
}

BENCHMARK(BM_SummaryRefill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarySearchKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarySearchPhone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBookingsBenchmarks(argc, argv);
}
