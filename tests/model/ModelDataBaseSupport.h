// The fixture of the model's database tests: the model's tables registered
// once per process, a temporary database folder, a fixed clock at UTC and a
// session with machine identifier 1A2.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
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
#include <mutex>

class TModelFixedClock : public IClockProvider
{
public:
    TDateTime Value = 0;
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

// The program clock at UTC: its GMT time is the provider's time.
class TModelUtcClock : public TDateTimeObject
{
protected:
    int UtcOffsetSeconds() const override { return 0; }
};

inline void EnsureModelTablesRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterModelTableDescriptors(); });
}

class ModelDataBaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureModelTablesRegistered();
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
    std::unique_ptr<TQelDataBase> Open()
    {
        return TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get());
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
    TModelFixedClock Clock;
    TModelUtcClock ProgramClock;
    std::unique_ptr<TApplicationSession> Session;
    std::unique_ptr<TIniFile> Ini;
};
