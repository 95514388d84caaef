// bench-library: quorvin_shell
// The global search page over 100,000 clients and 100,000 orders (each
// order has one client): one Search for a name, for the same name typed in
// the wrong keyboard layout and for a phone number, the list built as the
// page shows it. The target is under 100 ms per 100,000 records searched;
// the counter "s_per_100k" gives that figure in seconds (200,000 records
// per search).
// Run from a Release build.
#include "bench/BenchMain.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "controls/baEdits.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "lists/unSearchText.h"
#include "model/unClients.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "shell/base/unViews.h"
#include "shell/unSearchResultSheetSubForm.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRecords = 100000;

const QStringList kSurnames { QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Смирнов"),
    QStringLiteral("Кузнецов"), QStringLiteral("Попов"), QStringLiteral("Васильев"),
    QStringLiteral("Соколов"), QStringLiteral("Михайлов"), QStringLiteral("Новиков"),
    QStringLiteral("Фёдоров") };

// The searching user may read everything.
class TSearchSession : public IQelUserSession
{
public:
    TQelDataBase* Base = nullptr;
    TQelDataBase* DataBase() const override { return Base; }
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

// A database folder with the clients and orders, and the navigation of both.
class TSearchWorld
{
public:
    TSearchWorld()
    {
        Session.SetMachineID(QStringLiteral("1A2"));
        SetApplicationSession(&Session);
        SetLastTransactionStamp(0);
        RegisterModelTableDescriptors();
        InstallModelTableHooks();
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &User; };
        Db = TQelDataBase::CreateEx(Folder.path(), QStringLiteral("Data"), nullptr);
        User.Base = Db.get();
        Db->SetBackupTransactions(false);
        Db->SetEnabledModules({ ModuleClients });
        Db->UserDefined();
        Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
        Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
        Clients->IncRefCount();
        Orders->IncRefCount();
        Clients->BeginUpdate();
        for (int i = 0; i < kRecords; ++i) {
            Clients->AppendWithID(QStringLiteral("C%1").arg(i));
            // one client in a thousand is a "Сидоров"
            Clients->Name()->SetValue(
                (i % 1000 == 7 ? QStringLiteral("Сидоров") : kSurnames[i % kSurnames.size()])
                + QStringLiteral(" %1").arg(i));
            Clients->Phone->SetValue(QStringLiteral("+7 9%1").arg(i, 9, 10, QChar(u'0')));
            Clients->Post();
        }
        Clients->EndUpdate();
        Orders->BeginUpdate();
        for (int i = 0; i < kRecords; ++i) {
            Orders->AppendWithID(QStringLiteral("O%1").arg(i));
            Orders->Key->SetValue(QStringLiteral("O%1").arg(i));
            Orders->Clients->SetValue({ QStringLiteral("C%1").arg(i) });
            Orders->Post();
        }
        Orders->EndUpdate();

        Container = std::make_unique<TViewsContainer>(nullptr, nullptr);
        Container->Columns(0)->AddCell()->Add(Clients);
        Container->Columns(1)->AddCell()->Add(Orders);
        Page = std::make_unique<TSearchResultSheetSubForm>();
        Page->resize(1000, 800);
        Page->Initialize(Container.get());
    }
    ~TSearchWorld()
    {
        Page.reset();
        Container.reset();
        Clients->DecRefCount();
        Orders->DecRefCount();
        Db.reset();
        SetApplicationSession(nullptr);
        ResetTableHooks();
    }

    QTemporaryDir Folder;
    TApplicationSession Session;
    TSearchSession User;
    std::unique_ptr<TQelDataBase> Db;
    TClientsTable* Clients = nullptr;
    TOrdersTable* Orders = nullptr;
    std::unique_ptr<TViewsContainer> Container;
    std::unique_ptr<TSearchResultSheetSubForm> Page;
};

TSearchWorld& World()
{
    return BenchFixture<TSearchWorld>();
}

void RunSearch(benchmark::State& AState, const QString& AText)
{
    TSearchResultSheetSubForm* page = World().Page.get();
    page->ceSearch->setText(AText);
    size_t hits = 0;
    for (auto _ : AState) {
        page->Search();
        hits = page->ResultItems().size();
    }
    if (hits == 0)
        AState.SkipWithError("nothing found: the searched world is wrong");
    AState.counters["results"] = double(hits);
    // Two units of 100,000 records per search: seconds per unit.
    AState.counters["s_per_100k"] = benchmark::Counter(
        2.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SearchName(benchmark::State& AState)
{
    RunSearch(AState, QStringLiteral("Сидоров"));
}
void BM_SearchNameWrongLayout(benchmark::State& AState)
{
    RunSearch(AState, TSearchText::TextToLatinKeyboardLayout(QStringLiteral("Сидоров")));
}
void BM_SearchPhone(benchmark::State& AState)
{
    RunSearch(AState, QStringLiteral("8 900 005 00 07"));
}
BENCHMARK(BM_SearchName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNameWrongLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPhone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
