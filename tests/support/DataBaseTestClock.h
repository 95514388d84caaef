// The process state every database test starts from: a fixed clock at UTC,
// a session with machine identifier 1A2, no table hooks and no transaction
// stamp yet, and a temporary folder with its state file for the database.
// A fixture derives from DataBaseClockFixture and calls its SetUp and
// TearDown around its own.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactionNames.h"
#include "engine/unQelTransactions.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TTestFixedClock : public IClockProvider
{
public:
    TDateTime Value = 0;
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

// The program clock at UTC: its GMT time is the provider's time.
class TTestUtcClock : public TDateTimeObject
{
protected:
    int UtcOffsetSeconds() const override { return 0; }
};

class DataBaseClockFixture : public ::testing::Test
{
protected:
    // Fresh table hooks, the clocks at 2024-02-09 13:45:01.007, the session
    // and the state file.
    void SetUp() override
    {
        ResetTableHooks();
        SetClockProvider(&Clock);
        SetDateTimeObject(&ProgramClock);
        Session = std::make_unique<TApplicationSession>();
        Session->SetMachineID(QStringLiteral("1A2"));
        SetApplicationSession(Session.get());
        SetLastTransactionStamp(0);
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
    // The database folder "Data" with its slash, its transaction files (or
    // those of AMask) and the files of the backups folder, by name.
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
    std::unique_ptr<TIniFile> Ini;
    TTestFixedClock Clock;
    TTestUtcClock ProgramClock;
    std::unique_ptr<TApplicationSession> Session;
};
