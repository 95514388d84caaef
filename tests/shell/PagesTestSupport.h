// The fixture of the start and search page tests: a real database folder
// with the model's tables (clients, orders, rooms), a session whose god
// mode and read rights the test sets, the model's modules, and a views
// container built by a test view whose cells each test describes.
#pragma once

#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"

#include "common/cuUiServices.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelStringFields.h"
#include "model/unClients.h"
#include "model/unModules.h"
#include "model/unOrders.h"
#include "model/unRooms.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"
#include "shell/base/unViews.h"
#include "support/ViewRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>

// God mode and read rights as the test sets them.
class TPagesSession : public IQelUserSession
{
public:
    TQelDataBase* Db = nullptr;
    bool God = false;
    QStringList Unreadable;
    TQelDataBase* DataBase() const override { return Db; }
    bool HasReadAccess(TQelCustomTable* ATable) const override
    {
        return !Unreadable.contains(ATable->TableName());
    }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
    bool GodMode() const override { return God; }
    bool HasReadAccess(const QString&) const override { return true; }
    bool HasWriteAccess(const QString&) const override { return true; }
    TID UserEmployee() const override { return QStringLiteral("E1"); }
};

// The view of the tests: its CreateNodes runs the builder the test set.
inline std::function<void(TViewsContainer*)>& PagesViewBuilder()
{
    static std::function<void(TViewsContainer*)> builder;
    return builder;
}

class TPagesTestView : public TView
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPagesTestView"); }
    void CreateNodes() override
    {
        if (PagesViewBuilder())
            PagesViewBuilder()(Container());
    }

protected:
    TPagesTestView() = default;
};

// A folder dialog that answers the folder the test set ("" : cancelled).
class TScriptedFolderDialog : public IFolderDialogService
{
public:
    TScriptedFolderDialog() { FBefore = SetFolderDialogService(this); }
    ~TScriptedFolderDialog() override { SetFolderDialogService(FBefore); }
    bool BrowseForFolder(const QString& title, const QString&, QString& folder) override
    {
        Titles << title;
        if (Folder.isEmpty())
            return false;
        folder = Folder;
        return true;
    }
    QString Folder;
    QStringList Titles;

private:
    IFolderDialogService* FBefore = nullptr;
};

// Modules whose captions the hints name.
constexpr int PagesModuleForeign = 22;
constexpr int PagesModuleOwnCompanies = 40;

class PagesFixture : public ModelDataBaseFixture
{
protected:
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        static std::once_flag modules;
        std::call_once(modules, [] { RegisterModelModules(); });
        ASSERT_TRUE(Work.isValid());
        TGlobalParams params;
        params.Arguments = { QStringLiteral("WorkPath=") + Work.path() };
        GlobalModule = std::make_unique<TGlobal>(std::move(params));
        // the fixture's clock and session stay in force
        SetDateTimeObject(&ProgramClock);
        SetApplicationSession(Session.get());

        TableHooks().UserSession = [this]() -> IQelUserSession* { return &UserSession; };
        TableHooks().EmployeesTable = [](TQelDataBase* ADataBase) -> TQelTable* {
            if (TQelTable* table = ADataBase->TableByName(QStringLiteral("Persons")))
                return table;
            return ADataBase->CreateTable<TEmployeesStandIn>(QStringLiteral("P"), QStringLiteral("Persons"));
        };
        Db = Open();
        Db->SetEnabledModules({ ModuleClients });
        Db->UserDefined();
        UserSession.Db = Db.get();
        Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
        Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
        Rooms = static_cast<TRoomsTable*>(Db->Table(&RoomsTableSlot));
        for (TQelTable* table : { static_cast<TQelTable*>(Orders), static_cast<TQelTable*>(Clients),
                 static_cast<TQelTable*>(Rooms) })
            table->IncRefCount();
        ViewDescriptors().Clear();
        ViewDescriptors().Add(0, ViewClassOf<TPagesTestView>(QStringLiteral("TPagesTestView")));
    }
    void TearDown() override
    {
        Container.reset();
        PagesViewBuilder() = nullptr;
        ViewDescriptors().Clear();
        for (TQelTable* table : { static_cast<TQelTable*>(Orders), static_cast<TQelTable*>(Clients),
                 static_cast<TQelTable*>(Rooms) })
            table->DecRefCount();
        Db.reset();
        GlobalModule.reset();
        ResetAppSettings();
        ModelDataBaseFixture::TearDown();
    }

    // The navigation as the builder describes it.
    TViewsContainer* MakeContainer(std::function<void(TViewsContainer*)> ABuilder)
    {
        PagesViewBuilder() = std::move(ABuilder);
        Container = std::make_unique<TViewsContainer>(nullptr, nullptr);
        Container->CreateViewsAndForms();
        return Container.get();
    }

    void AddClient(const TID& AID, const QString& AName, const QString& APhone = QString())
    {
        Clients->BeginUpdate();
        Clients->AppendWithID(AID);
        Clients->Name()->SetValue(AName);
        if (!APhone.isEmpty())
            Clients->Phone->SetValue(APhone);
        Clients->Post();
        Clients->EndUpdate();
    }
    void AddOrder(const TID& AID, const TIDs& AClients)
    {
        Orders->BeginUpdate();
        Orders->AppendWithID(AID);
        Orders->Key->SetValue(AID);
        Orders->Clients->SetValue(AClients);
        Orders->Post();
        Orders->EndUpdate();
    }
    void AddRoom(const TID& AID, const QString& AName)
    {
        Rooms->BeginUpdate();
        Rooms->AppendWithID(AID);
        Rooms->Name()->SetValue(AName);
        Rooms->Post();
        Rooms->EndUpdate();
    }

    // Where grab() pictures go (the test's working folder).
    static QString ScreenshotPath(const QString& AName)
    {
        QDir().mkpath(QStringLiteral("screenshots"));
        return QDir(QStringLiteral("screenshots")).absoluteFilePath(AName);
    }

    // The views the program had before, again after the test.
    TViewRegistryRestorer ViewsBefore;
    QTemporaryDir Work;
    std::unique_ptr<TGlobal> GlobalModule;
    TPagesSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TOrdersTable* Orders = nullptr;
    TClientsTable* Clients = nullptr;
    TRoomsTable* Rooms = nullptr;
    std::unique_ptr<TViewsContainer> Container;
};
