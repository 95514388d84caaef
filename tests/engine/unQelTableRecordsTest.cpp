/*
 * Tests record handling on engine tables: moving the cursor, locating, posting with the actions
 * and journal entries it writes, editing and cancelling, transaction scopes, cascade deletes,
 * change notifications, read and update brackets, iteration, calculated and invited fields,
 * clearing, and single-record tables. The fixture builds a recording database that keeps each
 * committed transaction as lines of action text and each journal entry. It holds a rooms table and
 * a parts table owned by it. The database and a table listener can append to one shared event
 * list, so a test can check whether a notification came before or after the commit. SetUp opens a
 * log file that tests read back to confirm that misuse is logged rather than thrown, and TearDown
 * releases the table references and frees the log.
 */
#include "engine/unQelTable.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/cuTable.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactions.h"
#include "support/TestUtils.h"

#include "common/unApplicationSession.h"
#include "engine/unQelTableDescriptors.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Rooms: a name, a number, a required count, a balance written as a
// difference, a field never stored, a validity period.
class TRoomsTestTable : public TQelTable
{
    // The constructor is protected, so the table is built only through the befriended factory that
    // CreateTable uses.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRoomsTestTable"); }

    // Set by CreateFields; the fields stay null until the table has been created.
    TQelIntegerField* Num = nullptr;
    TQelIntegerField* Beds = nullptr;
    TQelIntegerField* Balance = nullptr;
    TQelStringField* Scratch = nullptr;
    TQelStringField* Label = nullptr; // calculated from Num
    // LabelCalcs counts every calculation of Label; LabelCalcsOutsideReading counts those made
    // with no read bracket open, which the whole-column test expects to be zero.
    int LabelCalcs = 0;
    int LabelCalcsOutsideReading = 0;

protected:
    TRoomsTestTable() = default;
    // Beds is required and limited to 0..10. Balance is written to transactions as a difference.
    // Scratch is never written to a transaction. The period fields fill new records with the
    // current time.
    void CreateFields() override
    {
        AddNameField();
        Num = AddIntegerField("Num", "Number", {}, -1000, 1000);
        Beds = AddIntegerField("Beds", "Beds", { foRequired }, 0, 10);
        Balance = AddIntegerField("Balance", "Balance", { foTransactionDifference }, -1000, 1000);
        Scratch = AddStringField("Scratch", "Scratch", { foNoStore });
        AddActualPeriodFields({}, {}, {}, { foFillNewByNow });
        Label = AddStringField("Label", "Label");
        // Recalculated whenever Num changes: it counts the call, checks ReadLockCount to detect a
        // calculation outside a read bracket, and writes "No " plus the number, so Num 3 gives "No
        // 3".
        Label->InitCalcByEvent({ Num }, [this]() {
            ++LabelCalcs;
            if (ReadLockCount() == 0)
                ++LabelCalcsOutsideReading;
            Label->SetValue("No " + QString::number(Num->Value()));
        });
    }
};

// Records owned by a room.
class TRoomPartsTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRoomPartsTestTable"); }
    // Must be set before CreateTable, because CreateFields reads it to make the owner reference;
    // the fixture points it at Rooms.
    static inline TQelTable* OwnerTable = nullptr;
    TQelRefField* Room = nullptr;

protected:
    TRoomPartsTestTable() = default;
    void CreateFields() override
    {
        AddNameField();
        // Owner link: the cascade test expects that deleting a room also deletes every part whose
        // Room names it, within the same transaction.
        Room = AddRefField("Room", "Room", OwnerTable, { foLinkToOwnerTable });
    }
};

// Shows the rooms' fields through its reference.
class TBookingsTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBookingsTestTable"); }
    // Must be set before this table is created, because CreateFields reads it.
    static inline TQelTable* RoomsTable = nullptr;
    TQelRefField* Room = nullptr;

protected:
    TBookingsTestTable() = default;
    void CreateFields() override
    {
        Room = AddRefField("Room", "Room", RoomsTable);
        // The invited-fields test expects this reference to expose the rooms' Name as a field
        // named Room_Name, captioned "Room: " followed by the source caption.
        Room->SetMacro("ROOM");
    }
};

// With qtoSingleRecordTable, the single-record test expects the record with ID SETTINGS to exist
// as soon as the table is created, with Level at its default of 7.
class TSettingsTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TSettingsTestTable"); }
    QString SingleRecordID() const override { return QStringLiteral("SETTINGS"); }
    TQelIntegerField* Level = nullptr;

protected:
    TSettingsTestTable() = default;
    void CreateFields() override
    {
        Level = AddIntegerField("Level", "Level", {}, 0, 100);
        Level->SetNewRecordDefaultValue(Variant(7));
    }
};

// Keeps what the database commits and journals, and the order of events.
class TRecordingDataBase : public TQelDataBase
{
public:
    // One entry per SaveTransaction call, in commit order; tests clear it to ignore the setup
    // records.
    std::vector<QStringList> Saved; // per transaction: one line per action
    QStringList Journal;
    QStringList* Events = nullptr;
    // When set, SaveTransaction throws before recording anything, so Saved keeps no trace of the
    // failed commit.
    bool FailSave = false; // the commit raises, as on a full disk

    // Each journal entry becomes "action record details"; for example, adding R1 gives "2 R1 Blue,
    // Number: 12".
    TRecordingDataBase()
    {
        OnLogUserAction = [this](int AAction, TQelTable*, const TID& ARecord, const QString& ADetails) {
            Journal << QString::number(AAction) + " " + ARecord + " " + ADetails;
        };
    }
    // Joins the lines of every transaction in commit order.
    QStringList AllActions() const
    {
        QStringList result;
        for (const QStringList& actions : Saved)
            result << actions;
        return result;
    }

protected:
    // Walks the transaction's top-level knots. Each action becomes its name followed by "
    // name=value" for each parameter, as in "Rooms.Add ID=R1 Name=Blue Num=12 Beds=". The event
    // "saved" plus the transaction's character names is added only after the lines are stored.
    void SaveTransaction(TQelTransaction& ATransaction, TQelTransactionPriority) override
    {
        if (FailSave)
            throw std::runtime_error("disk full");
        QStringList actions;
        for (TKnot* action = ATransaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot()) {
            QString line = action->Name();
            for (TKnotParam* param = action->FirstParam(); param; param = param->Next())
                line += " " + param->Name() + "=" + param->GetStringValue();
            actions << line;
        }
        Saved.push_back(actions);
        if (Events)
            *Events << "saved " + ATransaction.CharNames();
    }
};

// Counts the table notifications and keeps the order of events.
struct TTableListener
{
    std::vector<TQelTableChanges> Changes;
    QStringList* Events = nullptr;

    // Ignores notifications other than table-changed, and decodes the bit set passed in AParam1
    // into a change set.
    static void Listen(void* AContext, TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
    {
        auto* self = static_cast<TTableListener*>(AContext);
        if (ANotify != QelNotifyTableChanged)
            return;
        self->Changes.push_back(TQelTableChanges::FromBits(quint64(AParam1)));
        if (self->Events)
            *self->Events << "notified";
    }
    // Builds a fresh event on each call; tests pass a separately built one to UnregisterListener.
    TItfNotifyEvent Event() { return MakeNotifyEvent(this, &TTableListener::Listen); }
};

class QelTableRecordsTest : public ::testing::Test
{
public:
    // Rooms is created first and OwnerTable is set before Parts, because Parts' CreateFields reads
    // it. Both tables take a reference here, and the misuse test drops Parts' reference to see the
    // table take one back.
    void SetUp() override
    {
        ResetTableHooks();
        LogName = LogDir.filePath("records.log");
        TLog::CreateMajor(LogName, 1 << 22, 1);
        Rooms = DataBase.CreateTable<TRoomsTestTable>("R", "Rooms");
        TRoomPartsTestTable::OwnerTable = Rooms;
        Parts = DataBase.CreateTable<TRoomPartsTestTable>("R1", "RoomParts");
        Rooms->IncRefCount();
        Parts->IncRefCount();
    }
    // Releases exactly the references SetUp took, then frees the log that SetUp created.
    void TearDown() override
    {
        Rooms->DecRefCount();
        Parts->DecRefCount();
        FreeGlobalLog();
    }
    // Reads the whole file on each call, so the text includes everything logged up to that point.
    QString LogText() const { return QString::fromUtf8(ReadWholeFile(LogName)); }

    // Appends and posts a room.
    void AddRoom(const TID& AID, const QString& AName, int ANum)
    {
        // Outside an open transaction, each Post commits a transaction of its own, so each call
        // adds one entry to Saved.
        Rooms->AppendWithID(AID);
        Rooms->Name()->SetValue(AName);
        Rooms->Num->SetValue(ANum);
        Rooms->Post();
    }
    void AddPart(const TID& AID, const TID& ARoom)
    {
        Parts->AppendWithID(AID);
        Parts->Name()->SetValue("Part " + AID);
        Parts->Room->SetValue(ARoom);
        Parts->Post();
    }
    QStringList RoomIDs()
    {
        QStringList ids;
        // Row order, so the tests can check where records were inserted and which ones remain.
        for (int row = 0; row < Rooms->RecordCount(); ++row)
            ids << Rooms->ID()->ValueAt(row);
        return ids;
    }

    QTemporaryDir LogDir;
    // The log file lives in LogDir, which is removed with the fixture.
    QString LogName;
    TRecordingDataBase DataBase;
    TRoomsTestTable* Rooms = nullptr;
    TRoomPartsTestTable* Parts = nullptr;
};

TEST_F(QelTableRecordsTest, CursorMovesAndStopsAtTheEnds)
{
    // On an empty table First leaves the index at -1, with Bof and Eof both true.
    Rooms->First();
    EXPECT_EQ(Rooms->CurrentRecordIndex(), -1);
    EXPECT_TRUE(Rooms->Bof() && Rooms->Eof());
    AddRoom("A", "One", 1);
    AddRoom("B", "Two", 2);
    AddRoom("C", "Three", 3);

    Rooms->First();
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 0);
    EXPECT_TRUE(Rooms->Bof());
    // Prior on row 0 stays on row 0 and keeps Bof set.
    Rooms->Prior();
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 0);
    EXPECT_TRUE(Rooms->Bof());
    Rooms->Next();
    EXPECT_EQ(Rooms->Cur(), "B");
    EXPECT_FALSE(Rooms->Bof() || Rooms->Eof());
    Rooms->Last();
    EXPECT_TRUE(Rooms->Eof());
    // Next on the last row stays on row 2 and keeps Eof set.
    Rooms->Next();
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 2);
    EXPECT_TRUE(Rooms->Eof());

    // A locate of the current record's own ID answers at once, even on Eof.
    EXPECT_TRUE(Rooms->Locate("C", { qtloFromCurrent }));
    // From row 2 with qtloFromCurrent, A on row 0 is not found.
    EXPECT_FALSE(Rooms->Locate("A", { qtloFromCurrent }));
    // Found, but the cursor stays on C.
    EXPECT_TRUE(Rooms->Locate("A", { qtloNoChangeCurrentRecordIndex }));
    EXPECT_EQ(Rooms->Cur(), "C");
    // An empty ID is not found.
    EXPECT_FALSE(Rooms->Locate(""));
    // With qtloRaiseException a missing ID throws, and the log records the table name with
    // "RecordNotFound" and the ID.
    EXPECT_THROW(Rooms->Locate("Z", { qtloRaiseException }), Exception);
    EXPECT_TRUE(LogText().contains("Rooms.RecordNotFound Z"));

    // Deleting row 0 of several makes the next record row 0; deleting the
    // last of several moves back; deleting the only record leaves none.
    Rooms->First();
    // Row 0 of three is deleted.
    Rooms->Delete();
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 0);
    EXPECT_EQ(Rooms->Cur(), "B");
    Rooms->Last();
    Rooms->Delete();
    EXPECT_EQ(Rooms->Cur(), "B");
    // The only record left is deleted.
    Rooms->Delete();
    EXPECT_EQ(Rooms->CurrentRecordIndex(), -1);
    EXPECT_TRUE(Rooms->Bof() && Rooms->Eof());
    EXPECT_FALSE(Rooms->Locate("B"));
}

TEST_F(QelTableRecordsTest, LocateByFieldsChecksEarlierFieldsAgainAtTheNewRow)
{
    // The rows hold (Num, Balance, Beds) = (1,5,0), (1,2,1), (3,2,2).
    const int a[] = { 1, 1, 3 };
    const int b[] = { 5, 2, 2 };
    for (int i = 0; i < 3; ++i) {
        Rooms->Append();
        Rooms->Num->SetValue(a[i]);
        Rooms->Balance->SetValue(b[i]);
        Rooms->Beds->SetValue(i);
        Rooms->Post();
    }
    // Row 0 matches Num 1 but has Balance 5. At row 1 both fields match again, so the result is
    // row 1, not a row where only the second field matches.
    EXPECT_TRUE(Rooms->Locate2(Rooms->Num, Variant(1), Rooms->Balance, Variant(2)));
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 1);
    EXPECT_TRUE(Rooms->Locate3(Rooms->Num, Variant(3), Rooms->Balance, Variant(2), Rooms->Beds, Variant(2)));
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 2);
    // No row has Num 3 with Balance 5; the failed search leaves the cursor on row 2.
    EXPECT_FALSE(Rooms->LocateEx({ Rooms->Num, Rooms->Balance }, { Variant(3), Variant(5) }));
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 2);
    // The first row with Num 1 is row 0.
    EXPECT_TRUE(Rooms->Locate1(Rooms->Num, Variant(1)));
    EXPECT_EQ(Rooms->CurrentRecordIndex(), 0);
}

TEST_F(QelTableRecordsTest, PostWritesTheActionsAndTheJournal)
{
    // AppendWithID puts the table into inserting state until Post.
    Rooms->AppendWithID("R1");
    EXPECT_TRUE(Rooms->IsInserting());
    Rooms->Name()->SetValue("Blue");
    Rooms->Num->SetValue(12);
    Rooms->Scratch->SetValue("never stored");
    Rooms->Post();
    EXPECT_FALSE(Rooms->IsInserting());
    ASSERT_EQ(DataBase.Saved.size(), 1u);
    // The required count is written although it is empty; the unstored
    // field never is.
    EXPECT_EQ(DataBase.Saved[0], QStringList { "Rooms.Add ID=R1 Name=Blue Num=12 Beds=" });
    ASSERT_EQ(DataBase.Journal.size(), 1);
    // Action 2 is the add. Its details are the name followed by "Caption: value" for the other
    // written fields.
    EXPECT_EQ(DataBase.Journal[0], "2 R1 Blue, Number: 12");

    // An edit that changes nothing writes nothing.
    Rooms->Edit();
    // Setting the value it already has.
    Rooms->Num->SetValue(12);
    Rooms->Post();
    EXPECT_EQ(DataBase.Saved.size(), 1u);
    EXPECT_EQ(DataBase.Journal.size(), 1);

    // Only the changed fields; a difference only from a value to a value.
    Rooms->Edit();
    // From empty to 5 is written as the plain value.
    Rooms->Balance->SetValue(5);
    Rooms->Post();
    Rooms->Edit();
    Rooms->Balance->SetValue(3);
    // Balance 5 to 3 is written as Difference=-2, that is 3 minus 5. Num is written as a plain
    // value.
    Rooms->Num->SetValue(14);
    Rooms->Post();
    ASSERT_EQ(DataBase.Saved.size(), 3u);
    EXPECT_EQ(DataBase.Saved[1], QStringList { "Rooms.Edit ID=R1 Balance=5" });
    EXPECT_EQ(DataBase.Saved[2], QStringList { "Rooms.Edit ID=R1 Num=14 Balance.Difference=-2" });
    ASSERT_EQ(DataBase.Journal.size(), 3);
    // Builds the localized "(was …)" suffix that the edit journal puts after each changed value.
    auto was = [](const QString& AText) {
        return FormatLocalizedString(TLocalizedText { u"(was %1)", u"(было %1)" }, { AText });
    };
    // Action 5 is the edit; it lists only the changed fields, each with its old value.
    EXPECT_EQ(DataBase.Journal[2], "5 R1 Blue, Number: 14 " + was("12") + ", Balance: 3 " + was("5"));

    // Nothing is journaled while the table's journal is locked, but the
    // change still reaches the transaction.
    Rooms->LockLogging();
    Rooms->Edit();
    Rooms->Num->SetValue(15);
    Rooms->Post();
    Rooms->UnlockLogging();
    // The fourth transaction was still committed.
    EXPECT_EQ(DataBase.Saved.size(), 4u);
    EXPECT_EQ(DataBase.Journal.size(), 3);
}

TEST_F(QelTableRecordsTest, ASecondEditKeepsTheChangesMadeSoFar)
{
    AddRoom("R1", "Blue", 1);
    Rooms->Edit();
    Rooms->Num->SetValue(2);
    // A second Edit while already editing is logged as AlreadyEditing; it keeps Num at 2 instead
    // of reloading the record.
    Rooms->Edit();
    Rooms->Name()->SetValue("Green");
    Rooms->Post();
    ASSERT_EQ(DataBase.Saved.size(), 2u);
    EXPECT_EQ(DataBase.Saved[1], QStringList { "Rooms.Edit ID=R1 Name=Green Num=2" });
    EXPECT_TRUE(LogText().contains("TRoomsTestTable.Edit AlreadyEditing"));

    // Cancel after the second Edit still goes back to the values before the first.
    Rooms->Edit();
    Rooms->Num->SetValue(3);
    Rooms->Edit();
    // Num returns to 2, the value before the first of the two Edits, not 3.
    Rooms->Cancel();
    EXPECT_EQ(Rooms->Num->Value(), 2);
}

TEST_F(QelTableRecordsTest, CancelDropsAnInsertAndRestoresAnEdit)
{
    AddRoom("R1", "Blue", 1);
    AddRoom("R2", "Red", 2);
    Rooms->AppendWithID("R3");
    Rooms->Num->SetValue(3);
    // Cancelling an insert removes the appended record and puts the cursor back on R2.
    Rooms->Cancel();
    EXPECT_EQ(RoomIDs(), (QStringList { "R1", "R2" }));
    EXPECT_EQ(Rooms->Cur(), "R2");
    EXPECT_FALSE(Rooms->IsInserting());
    EXPECT_FALSE(Rooms->Locate("R3"));

    Rooms->Locate("R1");
    Rooms->Edit();
    Rooms->Num->SetValue(10);
    Rooms->Balance->SetValue(4); // was empty
    // Cancel restores every changed field, including Balance, which returns to null.
    Rooms->Cancel();
    EXPECT_FALSE(Rooms->IsEditing());
    EXPECT_EQ(Rooms->Num->Value(), 1);
    EXPECT_TRUE(Rooms->Balance->IsNull());
    EXPECT_EQ(Rooms->Name()->Value(), "Blue");
    // Only the two adds were ever committed.
    EXPECT_EQ(DataBase.Saved.size(), 2u);
}

TEST_F(QelTableRecordsTest, AScopeLeftByAnExceptionCancelsTheEditAndClosesTheTransaction)
{
    AddRoom("R1", "Blue", 1);
    const size_t savedBefore = DataBase.Saved.size();
    // Each case opens an insert or an edit, sets Num to 5 and throws, so the guard and the scope
    // unwind with the change still pending.
    struct TCase
    {
        const char* Name;
        std::function<void(TRoomsTestTable*)> Open; // opens an edit and fails before Post
    };
    const std::vector<TCase> cases {
        { "append", [](TRoomsTestTable* ATable) { ATable->AppendWithID("R2"); } },
        { "edit",
            [](TRoomsTestTable* ATable) {
                ATable->Locate("R1");
                ATable->Edit();
            } },
        { "append inside an update bracket",
            [](TRoomsTestTable* ATable) {
                // The inner throw unwinds this update bracket before the outer guard and scope
                // run.
                TUpdateBracket update(ATable);
                ATable->AppendWithID("R2");
                ATable->Num->SetValue(7);
                throw std::runtime_error("inner");
            } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(
            {
                TTransactionScope transaction(&DataBase, qtpNormal);
                TEditGuard edit(Rooms);
                c.Open(Rooms);
                Rooms->Num->SetValue(5);
                throw std::runtime_error("failed before Post");
            },
            std::runtime_error);
        // After each case the guard has cancelled the insert or edit, the scope has closed the
        // transaction, and R1 still holds Num 1.
        EXPECT_FALSE(Rooms->IsInserting() || Rooms->IsEditing());
        EXPECT_EQ(DataBase.TransactionUpdateCount(), 0);
        EXPECT_EQ(RoomIDs(), QStringList { "R1" });
        Rooms->Locate("R1");
        EXPECT_EQ(Rooms->Num->Value(), 1);
    }
    // No case committed anything.
    EXPECT_EQ(DataBase.Saved.size(), savedBefore);

    // A normal end leaves the edit to its owner, and End commits.
    {
        TTransactionScope transaction(&DataBase, qtpNormal);
        TEditGuard edit(Rooms);
        Rooms->Locate("R1");
        Rooms->Edit();
        Rooms->Num->SetValue(2);
    }
    // The guard left the edit open because the block ended normally, so the Post below is still
    // needed.
    EXPECT_TRUE(Rooms->IsEditing());
    Rooms->Post();
    // After the Post the transaction count is back to 0 and one more transaction is saved.
    EXPECT_EQ(DataBase.TransactionUpdateCount(), 0);
    EXPECT_EQ(DataBase.Saved.size(), savedBefore + 1);
}

TEST_F(QelTableRecordsTest, AFailedCommitRaisesFromEndAndIsLoggedWhileUnwinding)
{
    DataBase.FailSave = true;
    {
        TTransactionScope transaction(&DataBase, qtpNormal);
        AddRoom("R1", "Blue", 1);
        // The commit's exception comes out of End; the scope destructor then leaves the
        // transaction count at 0.
        EXPECT_THROW(transaction.End(), std::runtime_error);
    }
    EXPECT_EQ(DataBase.TransactionUpdateCount(), 0);

    // While unwinding the first failure passes on and the commit's is logged.
    try {
        TTransactionScope transaction(&DataBase, qtpNormal);
        AddRoom("R2", "Red", 2);
        throw std::logic_error("first");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(DataBase.TransactionUpdateCount(), 0);
    // The commit failure during unwinding is logged under EndTransaction while the logic_error
    // reaches the catch block.
    EXPECT_TRUE(LogText().contains("EndTransaction")) << LogText().toStdString();
    TTransactionScope transaction(&DataBase, qtpNormal);
    AddRoom("R3", "Green", 3);
    // FailSave is still set, so the commit fails and EndQuietly returns false instead of throwing.
    // The second call returns true because the scope has already ended.
    EXPECT_FALSE(transaction.EndQuietly());
    EXPECT_TRUE(transaction.EndQuietly()); // ended once only
    EXPECT_EQ(DataBase.TransactionUpdateCount(), 0);

    // With no database there is no transaction to close, so EndQuietly returns true.
    TTransactionScope none(nullptr, qtpNormal); // an independent table's: nothing to close
    EXPECT_TRUE(none.EndQuietly());
}

TEST(QelTableNoCancelTest, CancelOnATableThatCannotCancelEndsTheEditAndKeepsTheValues)
{
    TRecordingDataBase dataBase;
    // qtoNoCancel makes Cancel end the edit without restoring the values.
    auto* table = dataBase.CreateTable<TRoomsTestTable>("R", "Rooms", { qtoNoCancel });
    table->IncRefCount();
    table->AppendWithID("R1");
    table->Name()->SetValue("Blue");
    table->Num->SetValue(1);
    table->Post();
    table->Edit();
    table->Num->SetValue(2);
    table->Cancel();
    EXPECT_FALSE(table->IsEditing());
    EXPECT_EQ(table->Name()->Value(), "Blue");
    // Num stays at the cancelled value 2.
    EXPECT_EQ(table->Num->Value(), 2);
    table->DecRefCount();
}

TEST_F(QelTableRecordsTest, CascadeDeleteWritesOneDeletePerRecordAndOneJournalEntry)
{
    AddRoom("R1", "Blue", 1);
    AddRoom("R2", "Red", 2);
    AddPart("P1", "R1");
    AddPart("P2", "R2");
    AddPart("P3", "R1");
    // Drops the setup commits so that only the delete's output is checked.
    DataBase.Saved.clear();
    DataBase.Journal.clear();

    // Parts P1 and P3 point to R1, so they go too. The room's delete comes first, then the parts
    // in row order, all in one transaction with one journal entry, where action 8 is the delete.
    Rooms->DeleteRecords({ "R1" });
    ASSERT_EQ(DataBase.Saved.size(), 1u);
    EXPECT_EQ(DataBase.Saved[0],
        (QStringList { "Rooms.Delete ID=R1", "RoomParts.Delete ID=P1", "RoomParts.Delete ID=P3" }));
    EXPECT_EQ(DataBase.Journal, QStringList { "8 R1 Blue" });
    EXPECT_EQ(RoomIDs(), QStringList { "R2" });
    ASSERT_EQ(Parts->RecordCount(), 1);
    EXPECT_TRUE(Parts->Locate("P2"));
    // The cascade is logged under the table name with DeleteSubRecords.
    EXPECT_TRUE(LogText().contains("Rooms.DeleteSubRecords"));
}

TEST_F(QelTableRecordsTest, OneNotificationPerUpdateBracketBeforeTheTransactionIsCommitted)
{
    QStringList events;
    DataBase.Events = &events;
    TTableListener listener;
    listener.Events = &events;
    Rooms->RegisterListener(listener.Event());
    const int version = DataBase.DataBaseVersion();

    // The bracket holds back notifications until EndUpdate.
    Rooms->BeginUpdate();
    Rooms->AppendWithID("R1");
    Rooms->Name()->SetValue("Blue");
    Rooms->Post();
    Rooms->EndUpdate(true);

    // The single notification arrives before the commit, whose transaction is named after the
    // table's character name R.
    EXPECT_EQ(events, (QStringList { "notified", "saved R" }));
    ASSERT_EQ(listener.Changes.size(), 1u);
    const TQelTableChanges& changes = listener.Changes[0];
    EXPECT_TRUE(changes.Contains(qtcRecordCount) && changes.Contains(qtcState)
        && changes.Contains(qtcCurrentRecordData));
    // The commit raises the database version.
    EXPECT_GT(DataBase.DataBaseVersion(), version);
    Rooms->UnregisterListener(listener.Event());
}

TEST_F(QelTableRecordsTest, UpdateBracketRestoresThePositionUnlessTheRecordWentAway)
{
    AddRoom("R1", "Blue", 1);
    AddRoom("R2", "Red", 2);
    AddRoom("R3", "Green", 3);
    Rooms->Locate("R1");
    Rooms->BeginUpdate();
    // Moves inside the bracket; EndUpdate moves the cursor back to R1.
    Rooms->Last();
    Rooms->EndUpdate(true);
    EXPECT_EQ(Rooms->Cur(), "R1");

    Rooms->Locate("R2");
    Rooms->BeginUpdate();
    // R2 is gone, so EndUpdate cannot go back to it and keeps the cursor where the bracket left
    // it.
    Rooms->Delete();
    Rooms->Last();
    Rooms->EndUpdate(true);
    EXPECT_EQ(Rooms->Cur(), "R3"); // where the bracket left it

    // A saved index of -1 is restored as well.
    Rooms->SetCurrentRecordIndex(-1);
    Rooms->BeginUpdate();
    Rooms->First();
    Rooms->EndUpdate(true);
    EXPECT_EQ(Rooms->CurrentRecordIndex(), -1);
}

TEST_F(QelTableRecordsTest, BracketsNest512DeepAndUnbalancedEndsOnlyLog)
{
    AddRoom("R1", "Blue", 1);
    // 512 is the deepest nesting allowed: the 513th BeginRead throws and the count stays at 512.
    for (int i = 0; i < 512; ++i)
        Rooms->BeginRead();
    try {
        Rooms->BeginRead();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Table read cycle error");
    }
    EXPECT_EQ(Rooms->ReadLockCount(), 512);
    for (int i = 0; i < 512; ++i)
        Rooms->EndRead();
    EXPECT_TRUE(LogText().contains("Rooms.TableReadCycleError"));

    // Each open update bracket adds one to the database's transaction update count.
    for (int i = 0; i < 512; ++i)
        Rooms->BeginUpdate();
    try {
        Rooms->BeginUpdate();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Table update cycle error");
    }
    EXPECT_EQ(DataBase.TransactionUpdateCount(), 512);
    // The matching EndUpdate calls bring the update count and the notify lock count back to 0.
    for (int i = 0; i < 512; ++i)
        Rooms->EndUpdate(true);
    EXPECT_EQ(DataBase.TransactionUpdateCount(), 0);
    EXPECT_EQ(Rooms->NotifyLockCount(), 0);

    // The unbalanced EndRead and EndUpdate below only log; the reference count and the other
    // counts do not change.
    const int refCount = Rooms->RefCount();
    Rooms->EndRead();
    Rooms->EndUpdate(true);
    EXPECT_EQ(Rooms->NotifyLockCount(), 0);
    EXPECT_EQ(Rooms->RefCount(), refCount);
    EXPECT_EQ(DataBase.TransactionUpdateCount(), 0);
    const QString log = LogText();
    EXPECT_TRUE(log.contains("TRoomsTestTable.EndRead ReadLockCount"));
    EXPECT_TRUE(log.contains("TRoomsTestTable.EndUpdate IDStackCount"));
}

TEST_F(QelTableRecordsTest, MisuseOnlyLogsAndGoesOn)
{
    AddRoom("R1", "Blue", 1);
    // Editing inside a read bracket is logged, but the edit still goes through and Num becomes 5.
    Rooms->BeginRead();
    Rooms->Edit();
    Rooms->Num->SetValue(5);
    Rooms->Post();
    Rooms->EndRead();
    EXPECT_EQ(Rooms->Num->Value(), 5);

    // With no current record, Edit, Post and Delete each log and do nothing, so the one record
    // remains.
    Rooms->SetCurrentRecordIndex(-1);
    Rooms->Edit();
    Rooms->Post();
    Rooms->Delete();
    EXPECT_EQ(Rooms->RecordCount(), 1);

    // A table of a database that nobody referenced takes a reference.
    Parts->DecRefCount();
    // Access by a table with no references is logged under CheckReferenced, and the table takes
    // one reference.
    Parts->First();
    EXPECT_EQ(Parts->RefCount(), 1);

    const QString log = LogText();
    for (const char* line : { "TRoomsTestTable.Edit ReadLockCount", "TRoomsTestTable.Edit RecordIndex",
             "TRoomsTestTable.Post RecordIndex", "TRoomsTestTable.Delete CurrentRecordIndex",
             "Rooms.AfterPostNoIndex", "TRoomPartsTestTable.CheckReferenced RefCount" })
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(QelTableRecordsTest, ForEachVisitsEachRecordOfTheStartAtMostOnce)
{
    struct TCase
    {
        const char* Name;
        std::function<void(QelTableRecordsTest&, QStringList&)> Body;
        QStringList Visited;
        QStringList Left;
    };
    // Each case starts from the rows A, B, C, D. The case lists the records visited and those left
    // afterwards.
    const std::vector<TCase> cases = {
        { "delete every record",
            [](QelTableRecordsTest& T, QStringList& V) {
                T.Rooms->ForEach([&]() {
                    V << T.Rooms->Cur();
                    T.Rooms->Delete();
                });
            },
            { "A", "B", "C", "D" }, {} },
        { "delete the next record",
            [](QelTableRecordsTest& T, QStringList& V) {
                T.Rooms->ForEach([&]() {
                    const TID id = T.Rooms->Cur();
                    V << id;
                    // At A the body deletes B and at C it deletes D, so only A and C are visited
                    // and only they remain.
                    if (id == "A" || id == "C") {
                        const int row = T.Rooms->CurrentRecordIndex() + 1;
                        T.Rooms->SetCurrentRecordIndex(row);
                        T.Rooms->Delete();
                    }
                });
            },
            { "A", "C" }, { "A", "C" } },
        { "delete an earlier record",
            [](QelTableRecordsTest& T, QStringList& V) {
                T.Rooms->ForEach([&]() {
                    V << T.Rooms->Cur();
                    // Deleting A, which was already visited, shifts the rows, yet D is still
                    // visited once.
                    if (T.Rooms->Cur() == "C" && T.Rooms->Locate("A"))
                        T.Rooms->Delete();
                });
            },
            { "A", "B", "C", "D" }, { "B", "C", "D" } },
        { "append",
            [](QelTableRecordsTest& T, QStringList& V) {
                T.Rooms->ForEach([&]() {
                    V << T.Rooms->Cur();
                    // Records appended during the pass are not visited. Each visited record gets a
                    // "+" copy.
                    T.AddRoom(T.Rooms->Cur() + "+", "New", 0);
                });
            },
            { "A", "B", "C", "D" }, { "A", "B", "C", "D", "A+", "B+", "C+", "D+" } },
    };
    for (const TCase& c : cases) {
        Rooms->Clear();
        for (const char* id : { "A", "B", "C", "D" })
            AddRoom(id, id, 0);
        QStringList visited;
        c.Body(*this, visited);
        EXPECT_EQ(visited, c.Visited) << c.Name;
        EXPECT_EQ(RoomIDs(), c.Left) << c.Name;
    }

    // Setting stop inside the body ends the pass after the second record.
    bool stop = false;
    QStringList visited;
    Rooms->ForEach(
        [&]() {
            visited << Rooms->Cur();
            stop = visited.size() == 2;
        },
        {}, &stop);
    EXPECT_EQ(visited.size(), 2);
}

TEST_F(QelTableRecordsTest, ForEachReadSkipsRecordsNotActualOnTheDate)
{
    const TDateTime day = EncodeDate(2024, 3, 10);
    struct TRow
    {
        const char* ID;
        TDateTime From;
        TDateTime To;
    };
    // A zero bound counts as open, and To includes its own day: "always" and "now" are actual on
    // the day, while "ended" and "later" are not.
    for (const TRow& row : { TRow { "always", 0, 0 }, TRow { "ended", 0, day - 1 },
             TRow { "later", day + 1, 0 }, TRow { "now", day - 5, day } }) {
        Rooms->AppendWithID(row.ID);
        Rooms->ActualFrom()->SetValue(row.From);
        Rooms->ActualTo()->SetValue(row.To);
        Rooms->Post();
    }
    QStringList visited;
    Rooms->ForEachRead([&]() { visited << Rooms->Cur(); }, {}, day);
    EXPECT_EQ(visited, (QStringList { "always", "now" }));
    visited.clear();
    Rooms->ForEachRead(
        { "now", "gone" }, [&]() { visited << Rooms->Cur(); },
        [&](const TID& AID) { visited << "missing " + AID; });
    EXPECT_EQ(visited, (QStringList { "now", "missing gone" }));
}

TEST_F(QelTableRecordsTest, AWholeColumnPassReadsEveryRecordOnceInsideAReadBracket)
{
    AddRoom("R1", "Blue", 1);
    AddRoom("R2", "Red", 2);
    AddRoom("R3", "Green", 3);
    Rooms->Locate("R2");
    TTableListener listener;
    Rooms->RegisterListener(listener.Event());
    Rooms->LabelCalcs = 0;
    Rooms->LabelCalcsOutsideReading = 0;
    // Searching the calculated column from row 0 computes Label once for each of the three
    // records, all inside a read bracket, and finds "No 3" at row 2.
    EXPECT_EQ(Rooms->Label->IndexOf(Variant("No 3"), 0), 2);
    EXPECT_EQ(Rooms->LabelCalcs, 3);
    EXPECT_EQ(Rooms->LabelCalcsOutsideReading, 0);
    // The pass leaves the cursor on R2, and no notification reports a change of current index.
    EXPECT_EQ(Rooms->Cur(), "R2");
    for (const TQelTableChanges& changes : listener.Changes)
        EXPECT_FALSE(changes.Contains(qtcCurrentIndex));
    Rooms->UnregisterListener(listener.Event());
}

TEST_F(QelTableRecordsTest, InvitedFieldsFollowTheirSourceAfterTheNotification)
{
    TBookingsTestTable::RoomsTable = Rooms;
    auto* bookings = DataBase.CreateTable<TBookingsTestTable>("B", "Bookings");
    // The reference created this field from the rooms' Name field.
    TQelField* invited = bookings->FieldByName("Room_Name");
    ASSERT_NE(invited, nullptr);
    TTableListener listener;
    bookings->RegisterListener(listener.Event());

    const QString before = invited->Caption();
    EXPECT_EQ(before, "Room: " + Rooms->Name()->Caption());
    // With notifications locked, the caption change does not reach the invited field.
    Rooms->LockNotifies();
    Rooms->Name()->SetCaption("Title");
    EXPECT_EQ(invited->Caption(), before); // nothing before the notification
    // Unlocking sends one notification marked qtcFieldAttribs, and the invited caption follows
    // only then.
    Rooms->UnlockNotifies(true);
    EXPECT_EQ(invited->Caption(), "Room: Title");
    ASSERT_EQ(listener.Changes.size(), 1u);
    EXPECT_TRUE(listener.Changes[0].Contains(qtcFieldAttribs));

    // Making the source inactive also makes the invited field inactive.
    Rooms->Name()->SetCustomActive(false);
    EXPECT_FALSE(invited->Active());
    bookings->UnregisterListener(listener.Event());
}

TEST_F(QelTableRecordsTest, ClearDeletesEveryRecordWithItsAction)
{
    AddRoom("R1", "Blue", 1);
    AddRoom("R2", "Red", 2);
    DataBase.Saved.clear();
    // Clear deletes from the last row to the first in one transaction.
    Rooms->Clear();
    EXPECT_EQ(Rooms->RecordCount(), 0);
    ASSERT_EQ(DataBase.Saved.size(), 1u);
    EXPECT_EQ(DataBase.Saved[0], (QStringList { "Rooms.Delete ID=R2", "Rooms.Delete ID=R1" }));
    // The ID index stays in use, so a record added afterwards can still be located.
    EXPECT_TRUE(Rooms->ID()->AllowIndexes());
    AddRoom("R3", "Green", 3);
    EXPECT_TRUE(Rooms->Locate("R3"));
}

TEST(QelTableFolderTest, ListenersHearOfAnAppliedCardBeforeTheTransactionFileExists)
{
    ResetTableHooks();
    QTemporaryDir dir;
    TApplicationSession session;
    session.SetMachineID("1A2");
    SetApplicationSession(&session);
    const TQelTableDescriptors none;
    // A database backed by files in a temporary folder, created with an empty set of table
    // descriptors.
    std::unique_ptr<TQelDataBase> dataBase = TQelDataBase::CreateEx(dir.path() + "/", "Data", nullptr, &none);
    auto* rooms = dataBase->CreateTable<TRoomsTestTable>("R", "Rooms");
    rooms->IncRefCount();
    const QDir dataFolder(dataBase->DataPath());
    auto transactionFiles = [&]() { return dataFolder.entryList({ "*.ts" }, QDir::Files).size(); };

    // Counts the transaction files in the data folder at the moment each table-changed
    // notification arrives.
    struct TFileWatch
    {
        std::function<int()> Count;
        int Seen = -1;
        int Calls = 0;
        static void Listen(void* AContext, TItfObject*, intptr_t ANotify, intptr_t, intptr_t)
        {
            auto* self = static_cast<TFileWatch*>(AContext);
            if (ANotify != QelNotifyTableChanged)
                return;
            ++self->Calls;
            self->Seen = self->Count();
        }
    } watch { transactionFiles };
    rooms->RegisterListener(MakeNotifyEvent(&watch, &TFileWatch::Listen));

    // A record card's apply.
    dataBase->BeginTransaction(qtpNormal);
    rooms->BeginUpdate();
    rooms->AppendWithID("R1");
    rooms->Name()->SetValue("Blue");
    rooms->Post();
    rooms->EndUpdate(true);
    dataBase->EndTransaction();

    EXPECT_EQ(watch.Calls, 1);
    // The one notification came while no transaction file existed yet; the commit then wrote
    // exactly one.
    EXPECT_EQ(watch.Seen, 0);
    EXPECT_EQ(transactionFiles(), 1);
    rooms->UnregisterListener(MakeNotifyEvent(&watch, &TFileWatch::Listen));
    rooms->DecRefCount();
    // The database is released before the session is cleared.
    dataBase.reset();
    SetApplicationSession(nullptr);
}

TEST(QelTableSingleRecordTest, TheOneRecordExistsFromCreation)
{
    TQelDataBase dataBase;
    auto* settings = dataBase.CreateTable<TSettingsTestTable>("G", "Settings", { qtoSingleRecordTable });
    // The record exists from creation, and the table already holds one reference.
    EXPECT_EQ(settings->RecordCount(), 1);
    EXPECT_EQ(settings->RefCount(), 1);
    EXPECT_EQ(settings->Cur(), "SETTINGS");
    EXPECT_EQ(settings->Level->Value(), 7);
    EXPECT_FALSE(settings->IsInserting());
    EXPECT_EQ(settings->CurrentDisplayName(), "");
}

} // namespace
