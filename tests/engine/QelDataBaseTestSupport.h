// The fixture of the database tests: a temporary database folder, a fixed
// clock at UTC, a session with machine identifier 1A2 and the test schema.
#pragma once

#include "QelDataBaseTestTables.h"
#include "support/DataBaseTestClock.h"

#include "common/cuIniFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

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

class DataBaseFixture : public DataBaseClockFixture
{
protected:
    void SetUp() override
    {
        DataBaseClockFixture::SetUp();
        FreedTestTables().clear();
    }
    std::unique_ptr<TQelDataBase> Open(int ASkipLastTransactions = 0)
    {
        return TQelDataBase::CreateEx(
            Dir.path(), QStringLiteral("Data"), Ini.get(), &TestTableDescriptors(), ASkipLastTransactions);
    }
};
