// The fixture of the order card tests: the bookings fixture with rooms, an
// order lines table in use, a fixed clock on 10.03.2025 10:00 and helpers
// that store orders and lines and find the open order cards.
#pragma once

#include "BookingsTestSupport.h"

#include "bookings/unOrderForm.h"
#include "card/unEditForm.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "model/unModelTables.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"

#include <QApplication>
#include <QDate>
#include <QPushButton>
#include <QTemporaryDir>

inline void SettleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class OrderFormFixture : public BookingsFixture
{
protected:
    void SetUp() override
    {
        // The program's painters and styles; the fixture's clock, session
        // and hooks, installed after it, stay in force.
        TGlobalParams params;
        params.Arguments = { QStringLiteral("WorkPath=") + Work.path() };
        GlobalModule = std::make_unique<TGlobal>(std::move(params));
        BookingsFixture::SetUp();
        SetTime(2025, 3, 10, 10, 0, 0, 0);
    }
    void TearDown() override
    {
        CloseOrderDataBase();
        BookingsFixture::TearDown();
        GlobalModule.reset();
    }

    // The database with rooms R1..R3 and the orders table's card hooks.
    void OpenOrders(const TQelTableDescriptors* ADescriptors = nullptr)
    {
        CloseOrderDataBase();
        if (ADescriptors) {
            CloseDataBase();
            Db = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get(), ADescriptors);
            UserSession.Db = Db.get();
            Db->SetEnabledModules({ ModuleClients, BookingsModuleCompanyPersons });
            Db->UserDefined();
            Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
            Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
            Rooms = static_cast<TRoomsTable*>(Db->Table(&RoomsTableSlot));
            for (TQelTable* table : Tables())
                table->IncRefCount();
        } else {
            OpenDataBase();
        }
        Lines = static_cast<TOrderLivingTable*>(Db->Table(&OrderLivingTableSlot));
        Lines->IncRefCount();
        Orders->SetAddFormExecute(OrderFormExecuteAdd);
        Orders->SetEditFormExecute(OrderFormExecuteEdit);
        for (const char* name : { "R1", "R2", "R3" })
            AddRoom(QString::fromLatin1(name));
    }
    void CloseOrderDataBase()
    {
        CloseUserSessionForms(true);
        SettleEvents();
        if (Lines) {
            Lines->DecRefCount();
            Lines = nullptr;
        }
    }

    void AddRoom(const QString& AID)
    {
        TUpdateBracket update(Rooms);
        Rooms->AppendWithID(AID);
        Rooms->Name()->SetValue(QStringLiteral("Номер ") + AID);
        Rooms->Post();
        update.End();
    }

    static TDateTime Day(int ADay, int AMonth = 3) { return EncodeDate(2025, AMonth, ADay); }

    TID AddOrder(const TID& AID, int AFrom, int ATo, const TIDs& ARooms, int AState = OrderStateReservation,
        const TIDs& AClients = {})
    {
        TUpdateBracket update(Orders);
        Orders->AppendWithID(AID);
        Orders->Key->SetValue(QStringLiteral("1000") + AID.right(2).rightJustified(2, u'0'));
        Orders->DateFrom->SetValue(Day(AFrom));
        Orders->DateTo->SetValue(Day(ATo));
        Orders->Locations->SetValue(ARooms);
        Orders->State->SetValue(AState);
        if (!AClients.isEmpty())
            Orders->Clients->SetValue(AClients);
        Orders->Post();
        update.End();
        return AID;
    }

    TID AddLine(const TID& AOrder, const QString& AName, int APrice, double ACount, double ADays)
    {
        TUpdateBracket update(Lines);
        Lines->Append();
        Lines->OrderID->SetValue(AOrder);
        Lines->CustomName->SetValue(AName);
        Lines->Price->SetValue(Currency::FromInt(APrice));
        Lines->Count->SetValue(ACount);
        Lines->Times->SetValue(ADays);
        Lines->Post();
        const TID id = Lines->Cur();
        update.End();
        return id;
    }

    // The lines of the order as "name price x count x days", in table order.
    QStringList LinesOf(const TID& AOrder)
    {
        QStringList result;
        Lines->ForEachRead([&] {
            if (Lines->OrderID->Value() == AOrder)
                result << QStringLiteral("%1 %2x%3x%4")
                              .arg(Lines->CustomName->Value(), Lines->Price->Value().ToString())
                              .arg(Lines->Count->Value())
                              .arg(Lines->Times->Value());
        });
        return result;
    }

    // The visible order cards (their satellite forms).
    static std::vector<TOrderForm*> OpenOrderForms()
    {
        std::vector<TOrderForm*> result;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* card = qobject_cast<TEditForm*>(widget); card && card->isVisible())
                if (auto* form = qobject_cast<TOrderForm*>(card->SatelliteForm()))
                    result.push_back(form);
        return result;
    }
    static TOrderForm* OpenOrderForm()
    {
        const std::vector<TOrderForm*> forms = OpenOrderForms();
        return forms.size() == 1 ? forms.front() : nullptr;
    }

    // A modeless card of a new order for the room and the days of March.
    TOrderForm* OpenNew(const TID& ARoom, int AFrom, int ATo)
    {
        EXPECT_FALSE(OrderFormExecuteAddEx(TAddFormParams::Create(Orders), ARoom, { Day(AFrom), Day(ATo) }));
        return OpenOrderForm();
    }
    TOrderForm* OpenEdit(const TID& AID)
    {
        OrderFormExecuteEdit(TEditFormParams::Create(Orders, AID));
        return OpenOrderForm();
    }
    // OK on the card; true when it closed.
    static bool Ok(TOrderForm* AForm)
    {
        QPointer<TEditForm> card = AForm->EditForm();
        card->OKButton()->click();
        SettleEvents();
        return card.isNull();
    }

    TOrderLivingTable* Lines = nullptr;
    QTemporaryDir Work;
    std::unique_ptr<TGlobal> GlobalModule;
};

// The main window of a page test, installed while it lives: records the
// tables with one record the page asks it to show ("<table> <id>").
class TShownTablesServices : public IMainFormServices
{
public:
    TShownTablesServices() { FBefore = SetMainFormServices(this); }
    ~TShownTablesServices() override { SetMainFormServices(FBefore); }
    QWidget* ShowTable(
        TQelTable* ATable, const TID& AID, const QString&, const TGridFieldToShowProc&) override
    {
        Shown << ATable->TableName() + u' ' + AID;
        return nullptr;
    }
    QWidget* ShowTable(TQelTable*, const TIDs&, int, const QString&, const TGridFieldToShowProc&) override
    {
        return nullptr;
    }
    ITabFormMatrix* ShowMatrix(bool, bool) override { return nullptr; }
    bool ShowInMatrix(TQelTable*, const TID&, const TID&, bool, bool, bool) override { return false; }
    void NavigateItem(bool, bool, const TID&, const TID&, TViewItem*) override { }
    TViewItem* FindItem(const TQelTable*) override { return nullptr; }
    TViewItem* FindItem(const QString&) override { return nullptr; }
    QWidget* ActivePage() override { return nullptr; }
    QStringList Shown;

private:
    IMainFormServices* FBefore = nullptr;
};
