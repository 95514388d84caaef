// bench-library: quorvin_model
//
// "OrdersPrice" of the clients: 10,000 clients over 50,000 orders (each
// order's first client one of the clients, a price on every order). Each
// run forgets the computed values and computes the whole column again: one
// pass over the orders, one over the clients. The per-record rule (every
// client walks every order) is measured on 100 clients for the cost per
// client; the peer sums the same column through a QHash.
#include "common/cuDateUtils.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "model/unClients.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"

#include <QHash>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

class TBenchSession : public IQelUserSession
{
public:
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

// A table with only a name field, created by the employees hook when the database has no such
// table.
class TBenchEmployees : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchEmployees"); }

protected:
    TBenchEmployees() = default;
    void CreateFields() override { AddNameField(); }
};

struct TBenchData
{
    QTemporaryDir Dir;
    TBenchSession Session;
    std::unique_ptr<TQelDataBase> DataBase;
    TClientsTable* Clients = nullptr;
    TOrdersTable* Orders = nullptr;

    TBenchData(int AClients, int AOrders)
    {
        RegisterModelTableDescriptors();
        // The lambda captures this, so it stays valid only while the object lives; the destructor
        // resets the hooks after the database is gone.
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        // Looks first for the table in its slot, then for one named "Persons", and only then
        // creates one, so repeated calls never make a second table.
        TableHooks().EmployeesTable = [](TQelDataBase* ADataBase) -> TQelTable* {
            if (TQelTable* table = ADataBase->CheckTableCreated(&EmployeesTableSlot))
                return table;
            if (TQelTable* table = ADataBase->TableByName(QStringLiteral("Persons")))
                return table;
            return ADataBase->CreateTable<TBenchEmployees>(QStringLiteral("P"), QStringLiteral("Persons"));
        };
        DataBase = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr);
        DataBase->UserDefined();
        Clients = static_cast<TClientsTable*>(DataBase->Table(&ClientsTableSlot));
        Orders = static_cast<TOrdersTable*>(DataBase->Table(&OrdersTableSlot));
        // The reference counts keep both tables alive for the fixture's life; they are released in
        // the destructor before the database is reset.
        Clients->IncRefCount();
        Orders->IncRefCount();
        // Loading: no transactions, no journal.
        Clients->BeginLoading();
        for (int i = 0; i < AClients; ++i) {
            // IDs run "C0" to "C9999", so orders can refer to clients by building the same
            // strings.
            Clients->AppendWithID(QStringLiteral("C%1").arg(i));
            Clients->Name()->SetValue(QStringLiteral("Client %1").arg(i));
            Clients->Post();
        }
        Clients->EndLoading();
        std::mt19937 random(42);
        Orders->BeginLoading();
        for (int i = 0; i < AOrders; ++i) {
            Orders->AppendWithID(QStringLiteral("O%1").arg(i));
            // Each of the two IDs is random() modulo the client count, e.g. 123457 % 10000 gives
            // "C3457"; both may name the same client.
            Orders->Clients->SetValue({ QStringLiteral("C%1").arg(random() % uint32_t(AClients)),
                QStringLiteral("C%1").arg(random() % uint32_t(AClients)) });
            Orders->Price->SetValue(Currency::FromRaw(int64_t(random() % 10000000)));
            Orders->Post();
        }
        Orders->EndLoading();
    }
    ~TBenchData()
    {
        Orders->DecRefCount();
        Clients->DecRefCount();
        DataBase.reset();
        ResetTableHooks();
    }
};

TBenchData& Data()
{
    // Built on the first call and shared by all three benchmarks, so filling 10,000 clients and
    // 50,000 orders is not timed.
    static TBenchData data(10000, 50000);
    return data;
}

void BM_OrdersPriceWholeColumn(benchmark::State& state)
{
    TBenchData& data = Data();
    for (auto _ : state) {
        // Forgetting the values first makes each iteration compute the whole column again, rather
        // than returning cached values.
        data.Clients->OrdersPrice->ResetAllValuesCalculated();
        data.Clients->OrdersPrice->BeforeAllValuesAccess();
    }
    // The 10,000 clients per iteration, taken as a rate and inverted, give the seconds per client.
    state.counters["per_client"] = benchmark::Counter(
        10000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OrdersPriceWholeColumn)->Unit(benchmark::kMillisecond);

void BM_OrdersPricePerRecord100(benchmark::State& state)
{
    TBenchData& data = Data();
    for (auto _ : state) {
        data.Clients->OrdersPrice->ResetAllValuesCalculated();
        // Only the first 100 clients are read; each Value() computes that client's sum after the
        // reset.
        for (int row = 0; row < 100; ++row) {
            data.Clients->SetCurrentRecordIndex(row);
            benchmark::DoNotOptimize(data.Clients->OrdersPrice->Value());
        }
    }
    state.counters["per_client"] = benchmark::Counter(
        100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OrdersPricePerRecord100)->Unit(benchmark::kMillisecond);

void BM_OrdersPricePeerHash(benchmark::State& state)
{
    TBenchData& data = Data();
    // The pairs are gathered outside the loop and hold only each order's first client, so the loop
    // times only the hash sums.
    std::vector<std::pair<QString, int64_t>> orders;
    for (int row = 0; row < data.Orders->RecordCount(); ++row) {
        data.Orders->SetCurrentRecordIndex(row);
        orders.emplace_back(data.Orders->Clients->GetFirstID(), data.Orders->Price->Value().Raw());
    }
    for (auto _ : state) {
        // A new hash each iteration keeps sums from piling up across iterations.
        QHash<QString, int64_t> sums;
        for (const auto& [client, price] : orders)
            sums[client] += price;
        benchmark::DoNotOptimize(sums);
    }
}
BENCHMARK(BM_OrdersPricePeerHash)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
