// The fixture of the model's database tests: a temporary database folder
// opened with the model's table kinds and hooks, a fixed clock at UTC, a
// session with machine identifier 1A2, and a user session that names the
// open database (the empty session otherwise grants nothing).
#pragma once

#include "support/DataBaseTestClock.h"

#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "engine/unQelDataBase.h"
#include "model/unModelTables.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A session that grants everything and names a database.
class TGeneralTestSession : public IQelUserSession
{
public:
    TQelDataBase* Base = nullptr;
    TQelDataBase* DataBase() const override { return Base; }
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

class GeneralDataBaseFixture : public DataBaseClockFixture
{
protected:
    void SetUp() override
    {
        DataBaseClockFixture::SetUp();
        InstallModelTableHooks();
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &UserSession; };
        TableHooks().EnabledModules
            = [](TQelDataBase* ADataBase) { return ADataBase ? ADataBase->EnabledModules() : QList<int>(); };
        RegisterModelTableDescriptors(Descriptors);
        SavedLanguage = Localization().ActiveLanguage();
    }
    void TearDown() override
    {
        Close();
        if (SavedLanguage != LangNone)
            Localization().SetActiveLanguage(SavedLanguage);
        SetCurrTextSettingsHook(nullptr);
        DataBaseClockFixture::TearDown();
    }
    // Opens (again) the database folder; the session names it.
    TQelDataBase& Open(const TQelTableDescriptors* ADescriptors = nullptr)
    {
        Close();
        Base = TQelDataBase::CreateEx(
            Dir.path(), QStringLiteral("Data"), Ini.get(), ADescriptors ? ADescriptors : &Descriptors);
        Base->SetDataBaseID(QStringLiteral("TESTDB"));
        UserSession.Base = Base.get();
        return *Base;
    }
    // Opens a new database and fills its initial records as the program
    // does for a new database.
    TQelDataBase& OpenNew()
    {
        Open();
        return FillInitialRecords();
    }
    TQelDataBase& FillInitialRecords()
    {
        const TQelTableInitialValues values = TQelTableInitialValues::Create();
        for (const TQelTableSlot* slot : { &GeneralValuesTableSlot, &GenTableSlot, &EmployeesTableSlot })
            Reference(Base->Table(slot))->LoadInitialRecords(values);
        return *Base;
    }
    // Takes a reference on a table of the open database (it loads), given
    // back when the database closes.
    TQelTable* Reference(TQelTable* ATable)
    {
        ATable->IncRefCount();
        Referenced.push_back(ATable);
        return ATable;
    }
    void Close()
    {
        for (TQelTable* table : Referenced)
            table->DecRefCount();
        Referenced.clear();
        UserSession.Base = nullptr;
        Base.reset();
    }
    QStringList TransactionFiles() const
    {
        return QDir(DataPath()).entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name);
    }

    TQelTableDescriptors Descriptors;
    TGeneralTestSession UserSession;
    std::unique_ptr<TQelDataBase> Base;
    std::vector<TQelTable*> Referenced;
    uint16_t SavedLanguage = LangNone;
};
