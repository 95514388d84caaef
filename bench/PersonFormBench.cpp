// bench-library: quorvin_bookings
//
// Opening the client card of a client with relations in a table of 100,000
// clients: the card is built, the record shown and every client scanned for
// the ones that name this client among their relations (the union of the
// relations), then the card is freed. The figure is per open.
#include "bench/ModelUiBench.h"
#include "bookings/unPersonForm.h"
#include "card/unCardHooks.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "model/unClients.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PersonCardOpenWithRelations(benchmark::State& AState)
{
    const int count = int(AState.range(0));
    TBenchFolder folder(QStringLiteral("B02"));
    std::unique_ptr<TQelDataBase> dataBase = folder.CreateDataBase();
    dataBase->SetEnabledModules({ ModuleClients });
    dataBase->UserDefined();
    auto* clients = static_cast<TClientsTable*>(dataBase->Table(&ClientsTableSlot));
    clients->IncRefCount();
    TID first;
    {
        TUpdateBracket update(clients);
        for (int i = 0; i < count; ++i) {
            clients->Append();
            clients->Name()->SetValue(QStringLiteral("Клиент %1").arg(i));
            if (i == 0)
                first = clients->Cur();
            // Every hundredth client names the first one.
            else if (i % 100 == 0)
                clients->Relations->SetValue(TIDs { first });
            clients->Post();
        }
        update.End();
    }
    for (auto _ : AState) {
        PersonFormExecuteEdit(TEditFormParams::Create(clients, first), QStringLiteral("Клиент"));
        CloseUserSessionForms(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    clients->DecRefCount();
}
BENCHMARK(BM_PersonCardOpenWithRelations)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallCardHooks);
}
