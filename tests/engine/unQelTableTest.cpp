/*
 * Tests the behaviour of a TFieldTestTable created independently: its name, options and empty
 * cursor state, reference counting, batching of change notifications, copying a record's data
 * through a TRowData snapshot, and the notifications sent when the table is freed. SetUp gives
 * each test a fresh table owned by the fixture.
 */
#include "engine/unQelTable.h"

#include "common/cuLog.h"
#include "engine/QelFieldTestTable.h"
#include "support/TestUtils.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class QelTableTest : public ::testing::Test
{
protected:
    // Ownership is held in a TOwnedPtr, so resetting it (as one test does) frees the table and all
    // its fields.
    void SetUp() override { Table = TQelTable::CreateIndependent<TFieldTestTable>(); }

    TOwnedPtr<TFieldTestTable> Table;
};

TEST_F(QelTableTest, IndependentTablesHaveUniqueNamesAndOneReference)
{
    TOwnedPtr<TFieldTestTable> other = TQelTable::CreateIndependent<TFieldTestTable>({ qtoNoCancel });
    EXPECT_TRUE(Table->TableName().startsWith("IndpTbl"));
    EXPECT_NE(Table->TableName(), other->TableName());
    EXPECT_TRUE(other->Options().Contains(qtoNoCancel));
    EXPECT_TRUE(Table->IsIndependent());
    EXPECT_EQ(Table->RefCount(), 1);
    // A new table has no current record: the index is -1 and it is at both Bof and Eof.
    EXPECT_EQ(Table->CurrentRecordIndex(), -1);
    EXPECT_TRUE(Table->Bof());
    EXPECT_TRUE(Table->Eof());
    EXPECT_FALSE(Table->IsInserting());
    EXPECT_TRUE(Table->ID()->AllowIndexes());
    EXPECT_EQ(Table->DataFieldCount(), Table->FieldCount());
}

TEST_F(QelTableTest, UnbalancedReferencesOnlyLog)
{
    QTemporaryDir dir;
    const QString logName = dir.filePath("test.log");
    // The log must exist for the unbalanced decrement below to leave a trace that the test can
    // read.
    TLog::CreateMajor(logName, 1 << 20, 1);
    Table->DecRefCount();
    // This second decrement takes the count below zero: the count stays at 0 and the log gets an
    // entry instead of an exception.
    Table->DecRefCount();
    EXPECT_EQ(Table->RefCount(), 0);
    Table->IncRefCount();
    // The log is freed before its file is read.
    FreeGlobalLog();
    EXPECT_TRUE(QString::fromUtf8(ReadWholeFile(logName)).contains("TFieldTestTable.DecRefCount RefCount"));
}

TEST_F(QelTableTest, NotificationsAreCollectedUntilTheOutermostUnlock)
{
    Table->AddRecords(2);
    TNotifyCounter counter;
    Table->RegisterListener(counter.Event());
    // Notifications are locked twice, so the first unlock still leaves them held and nothing
    // reaches the listener until the second.
    Table->LockNotifies();
    Table->LockNotifies();
    Table->Num->SetValue(1);
    Table->SetCurrentRecordIndex(0);
    Table->Num->SetCaption("Other");
    Table->UnlockNotifies(true);
    EXPECT_EQ(counter.Count(), 0);
    Table->UnlockNotifies(true);
    ASSERT_EQ(counter.Count(), 1);
    // One notification carries all four kinds of change gathered while locked: the value, the
    // cursor move and the caption change.
    EXPECT_EQ(counter.LastChanges(),
        (TQelTableChanges { qtcCurrentRecordData, qtcCurrentIndex, qtcData, qtcFieldAttribs }));

    // Moving the cursor alone does not count as a data change.
    const int version = Table->TableVersion();
    Table->SetCurrentRecordIndex(1);
    EXPECT_EQ(Table->TableVersion(), version);
    // Count reaches 2: one from the batch and one from this cursor move.
    EXPECT_EQ(counter.LastChanges(), TQelTableChanges { qtcCurrentIndex });

    // Discarded changes reach nobody.
    Table->LockNotifies();
    Table->Num->SetValue(2);
    // Passing false drops the gathered change, so the count stays at 2.
    Table->UnlockNotifies(false);
    EXPECT_EQ(counter.Count(), 2);
    Table->UnregisterListener(counter.Event());
}

TEST_F(QelTableTest, RowDataSnapshotsAndCopies)
{
    Table->AddRecords(2);
    Table->SetCurrentRecordIndex(0);
    Table->Num->SetValue(4);
    Table->Ref->SetValue("A");
    TRowData row;
    // The snapshot holds one item for each data field of the current record, record 0 here.
    row.CopyFrom(Table.get());
    ASSERT_EQ(int(row.Items.size()), Table->DataFieldCount());
    Table->SetCurrentRecordIndex(1);
    // Copies the snapshot's values into record 1, which gets 4 and "A".
    Table->Num->Copy(row);
    Table->Ref->Copy(row);
    EXPECT_EQ(Table->Num->Value(), 4);
    EXPECT_EQ(Table->Ref->Value(), "A");
    // This field was created after the snapshot, so the row has no item for it, and GetValue
    // replaces the 1 with null.
    auto* late = TQelField::CreateEx<TQelIntegerField>(Table.get(), "Late");
    Variant value(1);
    row.GetValue(late, value);
    EXPECT_TRUE(value.IsNull());
}

TEST_F(QelTableTest, FreeingTheTableFreesItsFieldsAndTellsOnce)
{
    TNotifyCounter counter;
    Table->RegisterListener(counter.Event());
    const int fields = Table->FieldCount();
    // Freeing the table sends one FieldDestroying per field, counted before the reset, and a
    // single TableChanged whose changes are layout only.
    Table.reset();
    int destroying = 0, changed = 0;
    for (intptr_t code : counter.Codes) {
        destroying += code == QelNotifyFieldDestroying;
        changed += code == QelNotifyTableChanged;
    }
    EXPECT_EQ(destroying, fields);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(counter.LastChanges(), TQelTableChanges { qtcLayout });
}

} // namespace
