// The fixture of the database tests: a temporary database folder, a fixed
// clock at UTC, a session with machine identifier 1A2 and the test schema.
#pragma once

#include "QelDataBaseTestTables.h"

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "engine/unQelTransactions.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TDbFixedClock : public IClockProvider
{
public:
    TDateTime Value = 0;
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

// The program clock at UTC: its GMT time is the provider's time.
class TDbUtcClock : public TDateTimeObject
{
protected:
    int UtcOffsetSeconds() const override { return 0; }
};

// The accounts table's first load, held for the database's lifetime: the
// first reference reads the table's files and replays the transaction
// files naming it; where the table files layer does not do that, the
// replay is called directly.
inline void LoadAccounts(TQelDataBase& ADataBase, TAccountsTable* AAccounts)
{
    AAccounts->IncRefCount();
    if (AAccounts->ActionsLoaded.isEmpty())
        ADataBase.ApplyTransactions(AAccounts);
}

class DataBaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetTableHooks();
        SetClockProvider(&Clock);
        SetDateTimeObject(&ProgramClock);
        Session = std::make_unique<TApplicationSession>();
        Session->SetMachineID(QStringLiteral("1A2"));
        SetApplicationSession(Session.get());
        SetLastTransactionStamp(0);
        FreedTestTables().clear();
        SetTime(2024, 2, 9, 13, 45, 1, 7);
        Ini = std::make_unique<TIniFile>(Dir.filePath(QStringLiteral("State.ini")));
    }
    void TearDown() override
    {
        SetApplicationSession(nullptr);
        SetDateTimeObject(nullptr);
        SetClockProvider(nullptr);
        OnDataBaseTransactionSaved() = nullptr;
        ResetTableHooks();
    }
    void SetTime(int y, int mo, int d, int h, int mi, int s, int ms)
    {
        Clock.Value = EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
    }
    std::unique_ptr<TQelDataBase> Open(int ASkipLastTransactions = 0)
    {
        return TQelDataBase::CreateEx(
            Dir.path(), QStringLiteral("Data"), Ini.get(), &TestTableDescriptors(), ASkipLastTransactions);
    }
    QString DataPath() const { return Dir.filePath(QStringLiteral("Data")) + u'/'; }
    QStringList DataFiles(const QString& AMask = QStringLiteral("*.ts")) const
    {
        return QDir(DataPath()).entryList({ AMask }, QDir::Files, QDir::Name);
    }
    QStringList BackupFiles() const
    {
        return QDir(Dir.filePath(QStringLiteral("Backups"))).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir Dir;
    TDbFixedClock Clock;
    TDbUtcClock ProgramClock;
    std::unique_ptr<TApplicationSession> Session;
    std::unique_ptr<TIniFile> Ini;
};
