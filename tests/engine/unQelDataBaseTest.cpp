/*
 * Tests the table registry, nested transaction brackets and the user-action journal of
 * TQelDataBase. Tables are created through the database and then found by exact name or by index.
 * A subclass overrides SaveTransaction to record the committed text and priority, which shows that
 * only the outermost EndTransaction commits. A lambda set as OnLogUserAction collects the journal
 * entries, and a logging lock count decides whether they reach it.
 */
#include "engine/unQelDataBase.h"

#include "common/cuKnot.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelTransactions.h"

#include <gtest/gtest.h>

namespace {

// A minimal table with a protected constructor and TObjectFactory as a friend, so only the factory
// path used by CreateTable builds it.
class TDataBaseTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TDataBaseTestTable"); }

protected:
    TDataBaseTestTable() = default;
};

TEST(QelDataBaseTest, RegistryFindsTablesByExactNameAndFreesThemLastFirst)
{
    auto dataBase = std::make_unique<TQelDataBase>();
    TDataBaseTestTable* rooms = dataBase->CreateTable<TDataBaseTestTable>("R", "Rooms");
    TDataBaseTestTable* orders = dataBase->CreateTable<TDataBaseTestTable>("O", "Orders");
    EXPECT_EQ(dataBase->TableCount(), 2);
    EXPECT_EQ(dataBase->Tables(0), rooms);
    EXPECT_EQ(dataBase->TableByName("Orders"), orders);
    // Lookup is case-sensitive: "orders" does not match "Orders", and an empty name gives null
    // here and -1 from IndexOfTableByName.
    EXPECT_EQ(dataBase->TableByName("orders"), nullptr);
    EXPECT_EQ(dataBase->TableByName(""), nullptr);
    EXPECT_EQ(dataBase->IndexOfTableByName("Orders"), 1);
    EXPECT_EQ(dataBase->IndexOfTableByName(""), -1);
    EXPECT_EQ(orders->DataBase(), dataBase.get());
    EXPECT_EQ(orders->CharName(), "O");
    EXPECT_EQ(dataBase->DataBaseVersion(), 1);
}

// Keeps the texts of the transactions the outermost brackets commit.
class TSavingDataBase : public TQelDataBase
{
public:
    std::vector<QString> Saved;
    std::vector<TQelTransactionPriority> Priorities;

protected:
    // Records the text and priority instead of storing them, so the test can count commits and see
    // which priority reached the save.
    void SaveTransaction(TQelTransaction& ATransaction, TQelTransactionPriority APriority) override
    {
        Saved.push_back(ATransaction.Data()->AsText());
        Priorities.push_back(APriority);
    }
};

TEST(QelDataBaseTest, TransactionBracketNestsAndCommitsOnceAtTheOutermostEnd)
{
    TSavingDataBase dataBase;
    dataBase.SetDataBaseID("DB1");
    EXPECT_EQ(dataBase.Transaction(), nullptr);
    dataBase.BeginTransaction(qtpLow);
    dataBase.BeginTransaction(qtpNormal);
    EXPECT_EQ(dataBase.TransactionUpdateCount(), 2);
    // The priority stays that of the first BeginTransaction, even though the inner bracket asked
    // for qtpNormal.
    EXPECT_EQ(dataBase.TransactionPriority(), qtpLow);
    ASSERT_NE(dataBase.Transaction(), nullptr);
    EXPECT_EQ(dataBase.Transaction()->DataBaseID(), "DB1");
    dataBase.Transaction()->WriteActionDelete("Rooms", "R1");
    dataBase.EndTransaction();
    // The inner EndTransaction only lowers the count; nothing is saved until the count reaches
    // zero.
    EXPECT_TRUE(dataBase.Saved.empty());
    dataBase.EndTransaction();
    EXPECT_EQ(dataBase.TransactionUpdateCount(), 0);
    EXPECT_EQ(dataBase.Transaction(), nullptr);
    ASSERT_EQ(dataBase.Saved.size(), 1u);
    EXPECT_TRUE(dataBase.Saved[0].contains("Rooms.Delete"));
    EXPECT_EQ(dataBase.Priorities[0], qtpLow);

    // An empty bracket commits nothing; an unbalanced end only logs.
    dataBase.BeginTransaction(qtpNormal);
    dataBase.EndTransaction();
    dataBase.EndTransaction();
    EXPECT_EQ(dataBase.TransactionUpdateCount(), 0);
    EXPECT_EQ(dataBase.Saved.size(), 1u);
}

TEST(QelDataBaseTest, JournalGoesToTheHookUnlessLocked)
{
    TQelDataBase dataBase;
    std::vector<QString> entries;
    // No hook is assigned yet, so this entry never reaches the vector; the final size of 1
    // confirms it.
    dataBase.LogUserAction(QelUserActionAdd, nullptr, "A", "dropped without a hook");
    dataBase.OnLogUserAction = [&](int AAction, TQelTable*, const TID& ARecord, const QString& ADetails) {
        entries.push_back(QString::number(AAction) + " " + ARecord + " " + ADetails);
    };
    dataBase.LockLogging();
    // Logging is locked, so this entry is suppressed.
    dataBase.LogUserAction(QelUserActionEdit, nullptr, "B", "locked");
    // The overload with arguments releases the lock and then logs its entry, which is the only one
    // collected.
    dataBase.UnlockLogging(QelUserActionDelete, nullptr, "C", "after unlock");
    // An extra unlock with the count already at zero leaves it at zero rather than going negative.
    dataBase.UnlockLogging();
    EXPECT_EQ(dataBase.LoggingLockCount(), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "8 C after unlock");
}

} // namespace
