// What the benchmarks of the booking pages share: their main() with the
// list and card hooks installed, and a database of orders for a page.
#pragma once

#include "bench/ModelUiBench.h"
#include "card/unCardHooks.h"
#include "common/cuDateUtils.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unListHooks.h"
#include "model/unOrders.h"

#include <functional>
#include <random>
#include <vector>

inline void InstallBookingsBenchHooks()
{
    InstallListHooks();
    InstallCardHooks();
}

inline int RunBookingsBenchmarks(int& argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallBookingsBenchHooks);
}

// A user session that may do everything in the page's database.
class TBookingsBenchUserSession : public IQelUserSession
{
public:
    TQelDataBase* Db = nullptr;
    TQelDataBase* DataBase() const override { return Db; }
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

// The database of a booking page's benchmark: its own folder and user
// session, the orders table and the tables added with Reference held
// until it goes.
struct TOrdersBenchData
{
    TBenchFolder Folder;
    TBookingsBenchUserSession Session;
    std::unique_ptr<TQelDataBase> DataBase;
    TOrdersTable* Orders = nullptr;
    std::vector<TQelTable*> Referenced;

    explicit TOrdersBenchData(const QString& AMachineID)
        : Folder(AMachineID)
    {
        DataBase = Folder.CreateDataBase();
        Session.Db = DataBase.get();
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        Orders = Reference<TOrdersTable>(&OrdersTableSlot);
    }
    ~TOrdersBenchData()
    {
        for (TQelTable* table : Referenced)
            table->DecRefCount();
        TableHooks().UserSession = nullptr;
    }
    template <class TTable> TTable* Reference(const TQelTableSlot* ASlot)
    {
        auto* table = static_cast<TTable*>(DataBase->Table(ASlot));
        table->IncRefCount();
        Referenced.push_back(table);
        return table;
    }
    // ACount orders with keys from 100000 on, arriving on one of ASpanDays
    // days from AFirstDay for 1 to 7 nights, in any of the five states,
    // each linked through ALinks to one of AIDs and, where ASecondLink
    // says so, to another.
    void AppendOrders(std::mt19937& ARandom, int ACount, TDateTime AFirstDay, int ASpanDays,
        TQelRefsField* ALinks, const TIDs& AIDs, const std::function<bool(std::mt19937&)>& ASecondLink)
    {
        TUpdateBracket update(Orders);
        for (int i = 0; i < ACount; ++i) {
            Orders->Append();
            Orders->Key->SetValue(QString::number(100000 + i));
            const TDateTime from = AFirstDay + int(ARandom() % uint32_t(ASpanDays));
            Orders->DateFrom->SetValue(from);
            Orders->DateTo->SetValue(from + 1 + int(ARandom() % 7));
            Orders->State->SetValue(int(ARandom() % 5));
            TIDs ids { AIDs[int(ARandom() % uint32_t(AIDs.size()))] };
            if (ASecondLink(ARandom))
                ids.append(AIDs[int(ARandom() % uint32_t(AIDs.size()))]);
            ALinks->SetValue(ids);
            Orders->Post();
        }
        update.End();
    }
    // The page shown at its size, as the program shows it.
    template <class TPage> static std::unique_ptr<TPage> ShowPage(int AWidth, int AHeight)
    {
        auto page = std::make_unique<TPage>();
        page->resize(AWidth, AHeight);
        page->show();
        page->SetFormShowing(true);
        return page;
    }
};
