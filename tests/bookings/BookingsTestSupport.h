// The fixture of the booking views tests: a real database folder with the
// model's tables (clients, orders, rooms), a session whose rights the test
// sets, the three views of the bookings registered and built, and a grid
// page of a navigation item.
#pragma once

#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"

#include "bookings/unClientsView.h"
#include "bookings/unForms.h"
#include "bookings/unSummaryView.h"
#include "card/unCardHooks.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "controls/baButtonsControl.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTransactions.h"
#include "lists/unGridCommands.h"
#include "lists/unGridSubForm.h"
#include "lists/unListHooks.h"
#include "model/unClients.h"
#include "model/unModules.h"
#include "model/unOrders.h"
#include "model/unRooms.h"
#include "shell/base/unSessionForms.h"
#include "shell/base/unViews.h"
#include "support/TestLog.h"
#include "support/ViewRegistry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <memory>
#include <mutex>

constexpr int BookingsModuleCompanyPersons = 8192;

// How many lines of the log read AText (or begin with it).
inline int LogCount(const TTestLog& ALog, const QString& AText, bool APrefix = false)
{
    int count = 0;
    for (const QString& line : ALog.Lines()) {
        const QString text = line.mid(line.indexOf(u';') + 1);
        if (APrefix ? text.startsWith(AText) : text == AText)
            ++count;
    }
    return count;
}

// Rights as the test sets them.
class TBookingsSession : public IQelUserSession
{
public:
    TQelDataBase* Db = nullptr;
    bool God = false;
    bool ReadOrders = true;
    bool WriteClients = true;
    bool WriteOrders = true;
    QStringList ReadItems;
    // The write conditions of the clients (nullptr: none).
    std::unique_ptr<TAccessItemAddits> ClientsWriteAddits;
    // The read conditions of the orders (nullptr: none).
    std::unique_ptr<TAccessItemAddits> OrdersReadAddits;

    TQelDataBase* DataBase() const override { return Db; }
    bool HasReadAccess(TQelCustomTable* ATable) const override
    {
        return God || ReadOrders || ATable->TableName() != QLatin1String("Orders");
    }
    bool HasWriteAccess(TQelCustomTable* ATable) const override
    {
        if (ATable->TableName() == QLatin1String("Orders"))
            return God || WriteOrders;
        return God || WriteClients || ATable->TableName() != QLatin1String("Clients");
    }
    const TAccessItemAddits* GetReadAccessItemAddits(TQelCustomTable* ATable) const override
    {
        return ATable->TableName() == QLatin1String("Orders") ? OrdersReadAddits.get() : nullptr;
    }
    const TAccessItemAddits* GetWriteAccessItemAddits(TQelCustomTable* ATable) const override
    {
        return ATable->TableName() == QLatin1String("Clients") ? ClientsWriteAddits.get() : nullptr;
    }
    bool GodMode() const override { return God; }
    bool HasReadAccess(const QString& AItemName) const override
    {
        return God || ReadItems.contains(AItemName);
    }
    bool HasWriteAccess(const QString&) const override { return true; }
    TID UserEmployee() const override { return QStringLiteral("E1"); }
    bool IsUser(const TID& AUserEmployee, const TID&) const override
    {
        return AUserEmployee == QLatin1String("E1");
    }
};

// Answers the message boxes as the test says and keeps their texts.
class TBookingsBox : public IMessageBoxService
{
public:
    TBookingsBox() { FBefore = SetMessageBoxService(this); }
    ~TBookingsBox() override { SetMessageBoxService(FBefore); }
    int ShowMessageBox(const QString& AText, const QString& ACaption, unsigned AFlags) override
    {
        Texts << AText;
        Captions << ACaption;
        Flags.push_back(AFlags);
        return Answer;
    }
    int Answer = IDYES;
    QStringList Texts;
    QStringList Captions;
    std::vector<unsigned> Flags;

private:
    IMessageBoxService* FBefore = nullptr;
};

class BookingsFixture : public ModelDataBaseFixture
{
protected:
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        static std::once_flag modules;
        std::call_once(modules, [] { RegisterModelModules(); });
        FLanguageBefore = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangRussian);
        InstallListHooks();
        InstallCardHooks();
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &UserSession; };
        TableHooks().EmployeesTable = [](TQelDataBase* ADataBase) -> TQelTable* {
            if (TQelTable* table = ADataBase->TableByName(QStringLiteral("Persons")))
                return table;
            return ADataBase->CreateTable<TEmployeesStandIn>(QStringLiteral("P"), QStringLiteral("Persons"));
        };
        ViewDescriptors().Clear();
        ViewDescriptors().Add(0, SummaryViewClass());
        ViewDescriptors().Add(100, FormsViewClass());
        ViewDescriptors().Add(6000, ClientsViewClass());
    }
    void TearDown() override
    {
        CloseUserSessionForms(true);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Grid.reset();
        Container.reset();
        CloseDataBase();
        ViewDescriptors().Clear();
        Localization().SetActiveLanguage(FLanguageBefore);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ModelDataBaseFixture::TearDown();
    }

    // The database with the modules (clients always) and the session's
    // rights in force.
    void OpenDataBase(bool ACompanies = true)
    {
        CloseDataBase();
        Db = Open();
        UserSession.Db = Db.get();
        QList<int> modules { ModuleClients };
        if (ACompanies)
            modules << BookingsModuleCompanyPersons;
        Db->SetEnabledModules(modules);
        Db->UserDefined();
        Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
        Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
        Rooms = static_cast<TRoomsTable*>(Db->Table(&RoomsTableSlot));
        for (TQelTable* table : Tables())
            table->IncRefCount();
    }
    void CloseDataBase()
    {
        Grid.reset();
        Container.reset();
        if (!Db)
            return;
        for (TQelTable* table : Tables())
            table->DecRefCount();
        Db.reset();
        UserSession.Db = nullptr;
    }
    std::vector<TQelTable*> Tables() const { return { Orders, Clients, Rooms }; }

    TViewsContainer* BuildViews()
    {
        Grid.reset();
        Container = std::make_unique<TViewsContainer>(nullptr, nullptr);
        Container->CreateViewsAndForms();
        return Container.get();
    }
    TViewItem* ClientsItem() const { return Container->FindItem(Clients); }

    // The grid page of the item, shown and filled.
    TGridSubForm* MakeGrid(TViewItem* AItem)
    {
        Grid = std::make_unique<TGridSubForm>();
        Grid->resize(900, 500);
        Grid->Initialize(AItem, nullptr, TID(), { gfoWaitForRecordsFilled });
        Grid->show();
        Grid->SetFormShowing(true);
        return Grid.get();
    }
    // The grid's command of the caption (nullptr when not offered).
    const TCommand* Command(const QString& ACaption) const
    {
        for (const TCommand& command : Grid->Commands())
            if (command.Caption == ACaption)
                return &command;
        return nullptr;
    }
    // The index of the grid's command of the caption, -1 when none.
    int CommandIndex(const QString& ACaption) const
    {
        for (size_t i = 0; i < Grid->Commands().size(); ++i)
            if (Grid->Commands()[i].Caption == ACaption)
                return int(i);
        return -1;
    }
    // What a click on the command's control sends: its menu item, or the
    // command bar of its button.
    QObject* CommandControl(int AIndex) const
    {
        if (QAction* item = Grid->GridCommands()->CommandMenuItem(AIndex))
            return item;
        return Grid->GridCommands()->CommandBar();
    }
    bool CommandEnabled(const QString& ACaption) const
    {
        const int index = CommandIndex(ACaption);
        if (QAction* item = Grid->GridCommands()->CommandMenuItem(index))
            return item->isVisible() && item->isEnabled();
        TDifButton* button = Grid->GridCommands()->CommandButton(index);
        return button && button->Visible() && button->Enabled();
    }
    // Runs the command as the grid does when its control is clicked.
    void Click(const QString& ACaption)
    {
        const int index = CommandIndex(ACaption);
        ASSERT_GE(index, 0) << ACaption.toStdString();
        Grid->GridCommands()->CommandClick(index, CommandControl(index));
    }

    TID AddClient(const QString& AName, bool AIsCompany = false)
    {
        TUpdateBracket update(Clients);
        Clients->Append();
        Clients->Name()->SetValue(AName);
        if (AIsCompany)
            Clients->IsCompany->SetValue(true);
        Clients->Post();
        const TID id = Clients->Cur();
        update.End();
        return id;
    }

    // The action names of every transaction file, in file order.
    QStringList AllActions()
    {
        QStringList names;
        for (const QString& file : DataFiles()) {
            TQelTransaction transaction;
            transaction.LoadFromFile(DataPath() + file);
            for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
                names.append(action->Name());
        }
        return names;
    }

    // The views the program had before, again after the test.
    TViewRegistryRestorer ViewsBefore;
    TBookingsSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TOrdersTable* Orders = nullptr;
    TClientsTable* Clients = nullptr;
    TRoomsTable* Rooms = nullptr;
    std::unique_ptr<TViewsContainer> Container;
    std::unique_ptr<TGridSubForm> Grid;

private:
    uint16_t FLanguageBefore = 0;
};
