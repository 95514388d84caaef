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
#include "model/unClients.h"
#include "shell/base/unGlobal.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int OrderCount = 100000;
constexpr int ClientCount = 50000;

struct TSummaryBenchData : TOrdersBenchData
{
    TClientsTable* Clients = nullptr;
    std::unique_ptr<TSummarySubForm> Page;
    QString Key;

    TSummaryBenchData()
        : TOrdersBenchData(QStringLiteral("B08"))
    {
        Clients = Reference<TClientsTable>(&ClientsTableSlot);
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
        AppendOrders(random, OrderCount, Date() - 365, 730, Orders->Clients, clients,
            [](std::mt19937& ARandom) { return ARandom() % 2 != 0; });
        Key = QString::number(100000 + OrderCount / 2);
        Page = ShowPage<TSummarySubForm>(1200, 800);
    }
};

TSummaryBenchData& Data()
{
    return BenchFixture<TSummaryBenchData>();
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
