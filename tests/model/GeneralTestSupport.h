// The fixture of the model's database tests: a temporary database folder
// opened with the model's table kinds and hooks, a fixed clock at UTC, a
// session with machine identifier 1A2, and a user session that names the
// open database (the empty session otherwise grants nothing).
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "model/unModelTables.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TGeneralFixedClock : public IClockProvider
{
public:
    TDateTime Value = 0;
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

class TGeneralUtcClock : public TDateTimeObject
{
protected:
    int UtcOffsetSeconds() const override { return 0; }
};

// A session that grants everything and names a database.
class TGeneralTestSession : public IQelUserSession
{
public:
    TQelDataBase* Base = nullptr;
    TQelDataBase* DataBase() const override { return Base; }
    bool HasReadAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
};

class GeneralDataBaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetTableHooks();
        InstallModelTableHooks();
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &UserSession; };
        TableHooks().EnabledModules = [](TQelDataBase* ADataBase) {
            return ADataBase ? ADataBase->EnabledModules() : QList<int>();
        };
        SetClockProvider(&Clock);
        SetDateTimeObject(&ProgramClock);
        Session = std::make_unique<TApplicationSession>();
        Session->SetMachineID(QStringLiteral("1A2"));
        SetApplicationSession(Session.get());
        SetLastTransactionStamp(0);
        Clock.Value = EncodeDate(2024, 2, 9) + EncodeTime(13, 45, 1, 7);
        Ini = std::make_unique<TIniFile>(Dir.filePath(QStringLiteral("State.ini")));
        RegisterModelTableDescriptors(Descriptors);
        SavedLanguage = Localization().ActiveLanguage();
    }
    void TearDown() override
    {
        Close();
        if (SavedLanguage != LangNone)
            Localization().SetActiveLanguage(SavedLanguage);
        SetApplicationSession(nullptr);
        SetDateTimeObject(nullptr);
        SetClockProvider(nullptr);
        SetCurrTextSettingsHook(nullptr);
        ResetTableHooks();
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
    QString DataPath() const { return Dir.filePath(QStringLiteral("Data")) + u'/'; }
    QStringList TransactionFiles() const { return QDir(DataPath()).entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name); }

    QTemporaryDir Dir;
    TGeneralFixedClock Clock;
    TGeneralUtcClock ProgramClock;
    std::unique_ptr<TApplicationSession> Session;
    std::unique_ptr<TIniFile> Ini;
    TQelTableDescriptors Descriptors;
    TGeneralTestSession UserSession;
    std::unique_ptr<TQelDataBase> Base;
    std::vector<TQelTable*> Referenced;
    uint16_t SavedLanguage = LangNone;
};
