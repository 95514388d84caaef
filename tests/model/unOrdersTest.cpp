/*
 * Tests for the orders table and its line table, run against a database folder that the fixture
 * opens. Each test opens the folder through OpenDb, which takes a reference on the rooms, orders,
 * lines and clients tables, and it pairs that call with Release, which drops those references.
 * SetUp installs a scripted key source so that order keys can be predicted, and TearDown removes
 * it. The tests cover the transaction files and journal entries written by a booking, key
 * generation, the rules applied on posting, money fields, display names, line sums, web links,
 * facade search and the field layout.
 */
#include "model/unOrders.h"

#include "ModelDataBaseSupport.h"
#include "ModelTestTables.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "common/cuKnot.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelTransactions.h"
#include "engine/unQelVariants.h"
#include "model/unClients.h"
#include "model/unLog.h"
#include "model/unRooms.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// A fixed sequence of draws; Randomize is counted.
class TFixedKeyRandom : public IOrderKeyRandom
{
public:
    // Values returned by Random in turn, cycling through the list. Next counts the draws taken;
    // tests reset it to zero when they load a new list.
    QList<int64_t> Draws;
    int Next = 0;
    int Seeds = 0;
    // Counts seeding calls. The key test expects exactly one per generated key.
    void Randomize() override { ++Seeds; }
    int64_t Random(int64_t ARange) override
    {
        // Indexing uses Next modulo the list size, so Draws {100, 200} yields 100, 200, 100 and so
        // on. An empty list returns 0 and, through the short-circuit, leaves Next unchanged.
        const int64_t value = Draws.isEmpty() ? 0 : Draws[Next++ % Draws.size()];
        // Each scripted draw must fall within [0, ARange). A draw outside the range the generator
        // asks for fails the test here, at the draw itself.
        EXPECT_GE(value, 0);
        EXPECT_LT(value, ARange);
        return value;
    }
};

// A table of the job kind: collects the order IDs handed to it.
class TJobTestTable : public TQelTable, public IQelJobTable
{
    // The constructor is protected, so only friends such as this factory can build the table. The
    // posting test creates it through the database.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TJobTestTable"); }
    TIDs Orders;
    // Records the IDs in call order. The posting test compares the whole list, so a duplicate hook
    // call would show up as a second entry.
    void JobHook(const TID& AOrderID) override { Orders << AOrderID; }

protected:
    TJobTestTable() = default;
};

// Counts notifications of a table.
struct TListenerProbe
{
    int Calls = 0;
    // Stays at -1 until a counted notification arrives.
    int FilesWhenTold = -1;
    QString DataPath;
    void Notify(TItfObject*, intptr_t ANotify, intptr_t, intptr_t)
    {
        // Only notification code 1 is counted; every other code is ignored.
        if (ANotify != 1)
            return;
        ++Calls;
        // Counts the .ts files in the data folder at the moment of notification. The booking test
        // compares this count with the count taken before the transaction, which shows that
        // listeners are told before the transaction file is written.
        FilesWhenTold = QDir(DataPath).entryList({ QStringLiteral("*.ts") }, QDir::Files).size();
    }
};

class OrdersTest : public ModelDataBaseFixture
{
protected:
    // The base fixture comes first because the hooks and the key source are installed into the
    // database environment it prepares.
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        InstallModelTestHooks(&UserSession);
        SetOrderKeyRandom(&Random);
    }
    // Random is a member of the fixture, so the global pointer to it is cleared before the fixture
    // goes away. The notification host is also reset, so a later test starts without it.
    void TearDown() override
    {
        SetOrderKeyRandom(nullptr);
        SetInformNotificationHost(QString());
        ModelDataBaseFixture::TearDown();
    }
    // Opens the folder as one more computer would: every table referenced.
    std::unique_ptr<TQelDataBase> OpenDb()
    {
        std::unique_ptr<TQelDataBase> db = Open();
        // Backup transactions must be on: the booking test checks that the new transaction file
        // also appears among the backup files.
        db->SetBackupTransactions(true);
        // Only the clients module is enabled. The web-link test widens this set later.
        db->SetEnabledModules({ ModuleClients });
        db->UserDefined();
        // A slot whose table the database lacks is skipped, so Referenced holds only tables that
        // really exist.
        for (const TQelTableSlot* slot :
            { &RoomsTableSlot, &OrdersTableSlot, &OrderLivingTableSlot, &ClientsTableSlot })
            if (TQelTable* table = db->Table(slot)) {
                // Each reference taken here is balanced by one DecRefCount in Release.
                table->IncRefCount();
                Referenced.append(table);
            }
        return db;
    }
    // Drops the references and clears the list, so a second call does nothing. The payments test
    // swaps the list to release two databases separately.
    void Release()
    {
        for (TQelTable* table : Referenced)
            table->DecRefCount();
        Referenced.clear();
    }
    // The static_cast relies on the orders slot holding a TOrdersTable. The same holds for the
    // three helpers below with their own slots.
    static TOrdersTable* Orders(TQelDataBase& ADb)
    {
        return static_cast<TOrdersTable*>(ADb.Table(&OrdersTableSlot));
    }
    static TOrderLivingTable* Lines(TQelDataBase& ADb)
    {
        return static_cast<TOrderLivingTable*>(ADb.Table(&OrderLivingTableSlot));
    }
    static TRoomsTable* Rooms(TQelDataBase& ADb)
    {
        return static_cast<TRoomsTable*>(ADb.Table(&RoomsTableSlot));
    }
    static TClientsTable* Clients(TQelDataBase& ADb)
    {
        return static_cast<TClientsTable*>(ADb.Table(&ClientsTableSlot));
    }
    // Adds a record with a name.
    static void AddNamed(TQelTable* ATable, const TID& AID, const QString& AName)
    {
        ATable->BeginUpdate();
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName);
        ATable->Post();
        ATable->EndUpdate();
    }
    // Appends and posts an order in its own update bracket.
    static void AddOrder(TOrdersTable* AOrders, const TID& AID, const QString& AKey, int AState,
        const TIDs& AClients, double APrice, double AReceived = -1)
    {
        AOrders->BeginUpdate();
        AOrders->AppendWithID(AID);
        AOrders->Key->SetValue(AKey);
        AOrders->State->SetValue(AState);
        AOrders->DateFrom->SetValue(EncodeDate(2024, 3, 1));
        AOrders->DateTo->SetValue(EncodeDate(2024, 3, 4));
        AOrders->Locations->SetValue({ QStringLiteral("R1") });
        AOrders->Clients->SetValue(AClients);
        if (APrice >= 0)
            AOrders->Price->SetValue(Currency::FromDouble(APrice));
        if (AReceived >= 0)
            AOrders->PriceReceived->SetValue(Currency::FromDouble(AReceived));
        AOrders->Post();
        AOrders->EndUpdate(false);
    }
    // Locates, edits with AChange and posts in one update bracket.
    static void EditOrder(TOrdersTable* AOrders, const TID& AID, const std::function<void()>& AChange)
    {
        AOrders->BeginUpdate();
        // ASSERT_TRUE returns only from this helper, not from the calling test. If the order is
        // not found, AChange is never run and the test carries on.
        ASSERT_TRUE(AOrders->Locate(AID));
        AOrders->Edit();
        AChange();
        AOrders->Post();
        AOrders->EndUpdate(false);
    }
    // Room names 101 and "102 люкс" and the client names are the texts the later tests expect to
    // find in full names, location lists and search results.
    void Fill(TQelDataBase& ADb)
    {
        AddNamed(Rooms(ADb), QStringLiteral("R1"), QStringLiteral("101"));
        AddNamed(Rooms(ADb), QStringLiteral("R2"), QStringLiteral("102 люкс"));
        AddNamed(Clients(ADb), QStringLiteral("C1"), QStringLiteral("Иванов Иван"));
        AddNamed(Clients(ADb), QStringLiteral("C2"), QStringLiteral("Петров Пётр"));
    }

    TTestUserSession UserSession;
    TFixedKeyRandom Random;
    QList<TQelTable*> Referenced;
};

} // namespace

TEST_F(OrdersTest, BookingARoomWritesOneTransactionThatAnotherComputerReads)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    TOrdersTable* orders = Orders(*db);
    TOrderLivingTable* lines = Lines(*db);
    const QStringList before = DataFiles();
    TListenerProbe probe;
    probe.DataPath = DataPath();
    orders->RegisterListener(MakeNotifyEvent(&probe, &TListenerProbe::Notify));
    // A draw of 4241 becomes the key "004242": the generator adds one and pads to six digits, as
    // the key test confirms with its extreme draws.
    Random.Draws = { 4241 };
    // The fixed clock is what makes the creation date read back as 10 February 2024.
    SetTime(2024, 2, 10, 9, 30, 0, 0);

    // One transaction brackets the order and both of its lines, so together they produce exactly
    // one new data file.
    db->BeginTransaction(qtpNormal);
    orders->BeginUpdate();
    orders->Append();
    const TID orderID = orders->Cur();
    orders->Key->SetValue(orders->GenerateNextOrderKey());
    orders->State->SetValue(OrderStateReservation);
    orders->DateFrom->SetValue(EncodeDate(2024, 3, 1));
    orders->DateTo->SetValue(EncodeDate(2024, 3, 4));
    orders->Locations->SetValue({ QStringLiteral("R1"), QStringLiteral("R2") });
    // The clients are given as C2, C1, and the full name lists them in that same order, so the
    // names are not sorted.
    orders->Clients->SetValue({ QStringLiteral("C2"), QStringLiteral("C1") });
    orders->Price->SetValue(Currency::FromInt(9000));
    orders->Post();
    orders->EndUpdate();
    // First line: 2 × 3 days × 1500 = 9000, less 10% = 8100. Second line: 1 × 3 × 300 = 900. These
    // are the sums the other database reads back.
    for (int i = 0; i < 2; ++i) {
        lines->BeginUpdate();
        lines->Append();
        lines->OrderID->SetValue(orderID);
        lines->CustomName->SetValue(i == 0 ? QStringLiteral("Проживание") : QStringLiteral("Завтрак"));
        lines->Count->SetValue(i == 0 ? 2 : 1);
        lines->Times->SetValue(3);
        lines->Price->SetValue(Currency::FromInt(i == 0 ? 1500 : 300));
        if (i == 0)
            lines->Discount->SetValue(10);
        lines->Post();
        lines->EndUpdate();
    }
    // By now the listener has been called once, during the transaction and before EndTransaction.
    // FilesWhenTold therefore still equals the count taken beforehand.
    EXPECT_EQ(probe.Calls, 1);
    EXPECT_EQ(probe.FilesWhenTold, before.size()); // told before the file exists
    db->EndTransaction();
    orders->UnregisterListener(MakeNotifyEvent(&probe, &TListenerProbe::Notify));

    // Removes each file that existed before, one name at a time, which leaves only the files this
    // transaction created.
    QStringList added = DataFiles();
    for (const QString& name : before)
        added.removeOne(name);
    ASSERT_EQ(added.size(), 1);
    // The name ends in the machine ID 1A2, the same ID the journal entry reports further down.
    EXPECT_TRUE(added[0].endsWith(QStringLiteral("{OO1}1A2.ts"))) << added[0].toStdString();
    EXPECT_TRUE(BackupFiles().contains(added[0]));
    TQelTransaction transaction;
    transaction.LoadFromFile(DataPath() + added[0]);
    QStringList actions;
    // Collects the names of the top-level actions in the transaction, in the order they were
    // stored.
    for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
        actions << action->Name();
    // The journal entry goes into the same file although the log is not loaded.
    ASSERT_NE(db->TableByName(QStringLiteral("Log")), nullptr);
    // The log table exists but none of its files are loaded, and its entry is still written into
    // this transaction.
    EXPECT_FALSE(db->Table(&LogTableSlot)->Files()->IsAnyLoaded());
    // The journal entry directly follows the order's addition. The lines produce no journal
    // entries, which matches the line table's LogChanges being false in the field test.
    EXPECT_EQ(actions,
        QStringList({ QStringLiteral("Orders.Add"), QStringLiteral("Log.Add"),
            QStringLiteral("OrderLiving.Add"), QStringLiteral("OrderLiving.Add") }));

    ASSERT_TRUE(orders->Locate(orderID));
    const QString fullName = QStringLiteral(
        "Заказ 004242 номер 101, 102 люкс с 01.03.2024 по 04.03.2024 Петров Пётр, Иванов Иван");
    EXPECT_EQ(orders->FullName->Value(), fullName);
    // The references are dropped before a second database is opened on the same folder.
    Release();

    std::unique_ptr<TQelDataBase> other = OpenDb();
    TOrdersTable* seen = Orders(*other);
    ASSERT_TRUE(seen->Locate(orderID));
    EXPECT_EQ(seen->Key->Value(), QStringLiteral("004242"));
    EXPECT_EQ(seen->FullName->Value(), fullName);
    EXPECT_EQ(seen->LocationNames->Value(), QStringLiteral("101, 102 люкс"));
    // Nothing has been received yet, so the amount to pay is the whole price: 9000 − 0.
    EXPECT_EQ(seen->PriceNeed->Value(), Currency::FromInt(9000));
    // The owner is the employee of the test session.
    EXPECT_EQ(seen->OwnerEmployee()->ID()->Value(), QStringLiteral("E1"));
    EXPECT_EQ(seen->CreateDateTime()->Date()->Value(), EncodeDate(2024, 2, 10));
    TOrderLivingTable* seenLines = Lines(*other);
    ASSERT_EQ(seenLines->RecordCount(), 2);
    QStringList sums;
    for (int i = 0; i < 2; ++i) {
        seenLines->SetCurrentRecordIndex(i);
        sums << seenLines->Summ->Value().ToString();
        // A line's display name uses the order ID, not the order key.
        EXPECT_EQ(seenLines->CurrentDisplayName(), QStringLiteral("Заказ ") + orderID);
    }
    sums.sort();
    EXPECT_EQ(sums, QStringList({ QStringLiteral("8100"), QStringLiteral("900") }));
    // The other computer's journal holds the booking, naming its file.
    auto* log = static_cast<TLogTable*>(other->Table(&LogTableSlot));
    log->IncRefCount();
    Referenced.append(log);
    int entries = 0;
    // Other entries, such as those for the rooms and clients added by Fill, are skipped. Exactly
    // one entry must name this order.
    for (int i = 0; i < log->RecordCount(); ++i) {
        log->SetCurrentRecordIndex(i);
        if (log->ChangedRecord->Value() != orderID)
            continue;
        ++entries;
        EXPECT_EQ(log->Table->Value(), QStringLiteral("Orders"));
        EXPECT_EQ(log->MachineID->Value(), QStringLiteral("1A2"));
        EXPECT_EQ(log->Transaction->Value(), added[0]);
    }
    EXPECT_EQ(entries, 1);
    Release();
}

// Copying an order copies its lines under the copy, with a new key and
// without the money received; one transaction file holds it all.
TEST_F(OrdersTest, DuplicatingAnOrderCopiesItsLines)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    TOrdersTable* orders = Orders(*db);
    TOrderLivingTable* lines = Lines(*db);
    // O1 is given its key explicitly, so the first draw, 100, is used by the copy and becomes the
    // key "000101".
    Random.Draws = { 100, 200 };
    AddOrder(orders, QStringLiteral("O1"), QStringLiteral("000100"), OrderStateReservation,
        { QStringLiteral("C1") }, 3000, 500);
    for (int i = 0; i < 2; ++i) {
        lines->BeginUpdate();
        lines->Append();
        lines->OrderID->SetValue(QStringLiteral("O1"));
        lines->CustomName->SetValue(i == 0 ? QStringLiteral("Проживание") : QStringLiteral("Завтрак"));
        lines->Count->SetValue(1);
        lines->Times->SetValue(3);
        lines->Price->SetValue(Currency::FromInt(i == 0 ? 1000 : 200));
        lines->Post();
        lines->EndUpdate();
    }
    const int files = DataFiles().size();

    ASSERT_TRUE(orders->Locate(QStringLiteral("O1")));
    // Copying the order writes exactly one more data file for the order and its copied lines.
    orders->DuplicateCurrentAndSubRecords();
    EXPECT_EQ(DataFiles().size(), files + 1);
    const TID copy = orders->Cur();
    EXPECT_NE(copy, QStringLiteral("O1"));
    EXPECT_EQ(orders->RecordCount(), 2);
    EXPECT_EQ(orders->Key->Value(), QStringLiteral("000101"));
    EXPECT_EQ(orders->Clients->Value(), TIDs({ QStringLiteral("C1") }));
    EXPECT_EQ(orders->Price->Value(), Currency::FromInt(3000));
    // The amount received is not copied. The field test lists foNoDuplicate on PriceReceived.
    EXPECT_TRUE(orders->PriceReceived->IsNull());
    ASSERT_EQ(lines->RecordCount(), 4);
    QStringList copied;
    for (int i = 0; i < lines->RecordCount(); ++i) {
        lines->SetCurrentRecordIndex(i);
        if (lines->OrderID->Value() == copy)
            copied << lines->CustomName->Value() + u' ' + lines->Summ->Value().ToString();
    }
    copied.sort();
    // Each copied line's sum is recomputed: 1 × 3 × 1000 = 3000 and 1 × 3 × 200 = 600.
    EXPECT_EQ(copied, QStringList({ QStringLiteral("Завтрак 600"), QStringLiteral("Проживание 3000") }));
    Release();
}

TEST_F(OrdersTest, PaymentsOfTwoComputersAddUp)
{
    {
        std::unique_ptr<TQelDataBase> db = OpenDb();
        Fill(*db);
        AddOrder(
            Orders(*db), QStringLiteral("O1"), QStringLiteral("100001"), 0, { QStringLiteral("C1") }, 100, 0);
        Release();
    }
    std::unique_ptr<TQelDataBase> first = OpenDb();
    // The first database's references are set aside, so the second OpenDb fills a list of its own.
    QList<TQelTable*> firstTables = Referenced;
    Referenced.clear();
    std::unique_ptr<TQelDataBase> second = OpenDb();
    // Both computers edit from the same loaded value of 0 and each one sets 30.
    for (TQelDataBase* db : { first.get(), second.get() }) {
        TOrdersTable* orders = Orders(*db);
        EditOrder(orders, QStringLiteral("O1"), [orders]() {
            EXPECT_EQ(orders->PriceReceived->Value(), Currency());
            EXPECT_EQ(orders->PrevPriceReceived->Value(), Currency());
            orders->PriceReceived->SetValue(Currency::FromInt(30));
        });
        // Moves the clock before the second computer's edit.
        SetTime(2024, 2, 9, 13, 45, 2, 0);
    }
    // Releases the second database's tables first, then restores and releases the first's.
    Release();
    Referenced = firstTables;
    Release();
    std::unique_ptr<TQelDataBase> third = OpenDb();
    TOrdersTable* orders = Orders(*third);
    ASSERT_TRUE(orders->Locate(QStringLiteral("O1")));
    // Each transaction carries its own change of 30, so a third computer sees 0 + 30 + 30 = 60
    // received and 100 − 60 = 40 still to pay. If the last write simply won, it would see 30.
    EXPECT_EQ(orders->PriceReceived->Value(), Currency::FromInt(60));
    EXPECT_EQ(orders->PriceNeed->Value(), Currency::FromInt(40));
    Release();
}

TEST_F(OrdersTest, KeysHaveSixDigitsAndNeverRepeatALoadedKey)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    TOrdersTable* orders = Orders(*db);
    // The extremes of the source and a fixed sequence over the range.
    Random.Draws = { 0, 999998 };
    EXPECT_EQ(orders->GenerateNextOrderKey(), QStringLiteral("000001"));
    EXPECT_EQ(orders->GenerateNextOrderKey(), QStringLiteral("999999"));
    EXPECT_EQ(Random.Seeds, 2);
    Random.Draws.clear();
    Random.Next = 0;
    for (int i = 0; i < 100000; ++i)
        Random.Draws << (int64_t(i) * 7919 + 13) % 999999;
    for (int i = 0; i < 100000; ++i) {
        const QString key = orders->GenerateNextOrderKey();
        ASSERT_EQ(key.size(), 6);
        ASSERT_NE(key, QStringLiteral("000000"));
    }
    // A source repeating a held key draws again.
    AddOrder(orders, QStringLiteral("O1"), QStringLiteral("000011"), 0, {}, 10);
    // The first two draws give the held key and are rejected. The third, 41, gives "000042", which
    // leaves Next at 3.
    Random.Draws = { 10, 10, 41 };
    Random.Next = 0;
    // Captures the log so the chosen key can be found in its lines.
    TTestLog log;
    EXPECT_EQ(orders->GenerateNextOrderKey(), QStringLiteral("000042"));
    EXPECT_EQ(Random.Next, 3);
    EXPECT_TRUE(log.Lines().join(u'\n').contains(QStringLiteral("Orders.GenerateNextOrderKey 000042")));
    // A copy gets a fresh key.
    Random.Draws = { 76 };
    Random.Next = 0;
    // Duplicating the key field replaces the value with a fresh key: draw 76 becomes "000077".
    Variant key(QStringLiteral("000011"));
    orders->DuplicateFieldValue(orders->Key, key);
    EXPECT_EQ(key, Variant(QStringLiteral("000077")));
    // Fields other than the key come through duplication unchanged.
    Variant price(12.5);
    orders->DuplicateFieldValue(orders->Price, price);
    EXPECT_EQ(price, Variant(12.5));
    Release();
}

TEST_F(OrdersTest, PostingRulesOnEdits)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    TOrdersTable* orders = Orders(*db);
    // The job table receives the hooks that posting sends for orders.
    auto* jobs = db->CreateTable<TJobTestTable>(QStringLiteral("J"), QStringLiteral("Jobs"));
    // The clock date is the cancellation date that the cancelling case expects.
    SetTime(2024, 2, 12, 23, 10, 0, 0);
    AddOrder(orders, QStringLiteral("O1"), QStringLiteral("100001"), 0, {}, 100);
    AddOrder(orders, QStringLiteral("O2"), QStringLiteral("100002"), OrderStateCancelled, {}, 100);
    // CancelledOn is set only when an edit changes an order into the cancelled state, not when the
    // order is appended already cancelled.
    EXPECT_TRUE(orders->CancelledOn->IsNull()); // appended in state 3: no edit
    EXPECT_TRUE(jobs->Orders.isEmpty());

    struct Case
    {
        const char* Name;
        TID Order;
        std::function<void()> Change;
        bool Cancelled;
        TIDs Jobs;
    };
    // The cases run in sequence on the same records, so each one sees the state the earlier ones
    // left. "3 to 3" finds O2 cancelled since its append, and the date stays null. Leaving the
    // cancelled state ("3 to 1") sends a job but sets no date.
    const Case cases[] = {
        { "price only", QStringLiteral("O1"), [&]() { orders->Price->SetValue(Currency::FromInt(120)); },
            false, {} },
        { "0 to 3", QStringLiteral("O1"), [&]() { orders->State->SetValue(OrderStateCancelled); }, true,
            { QStringLiteral("O1") } },
        { "3 to 3", QStringLiteral("O2"), [&]() { orders->State->SetValue(OrderStateCancelled); }, false,
            {} },
        { "3 to 1", QStringLiteral("O2"), [&]() { orders->State->SetValue(OrderStateLiving); }, false,
            { QStringLiteral("O2") } },
    };
    for (const Case& c : cases) {
        // Cleared per case, so only the hooks sent by this edit are compared.
        jobs->Orders.clear();
        EditOrder(orders, c.Order, c.Change);
        ASSERT_TRUE(orders->Locate(c.Order));
        EXPECT_EQ(orders->CancelledOn->IsNull(), !c.Cancelled) << c.Name;
        if (c.Cancelled) {
            EXPECT_EQ(orders->CancelledOn->Value(), EncodeDate(2024, 2, 12)) << c.Name;
        }
        EXPECT_EQ(jobs->Orders, c.Jobs) << c.Name;
    }
    Release();
}

TEST_F(OrdersTest, FictiveSellerIsReplacedOnTheFirstEdit)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    TOrdersTable* orders = Orders(*db);
    // F1 is registered as a fictive creator to be replaced.
    SetGenSetting(
        *db, QStringLiteral("OrdersReplaceFictiveCreatorsIDs"), IDsToVariant({ QStringLiteral("F1") }));
    struct Case
    {
        TID Seller;
        TID Expected;
    };
    const Case cases[]
        = { { QStringLiteral("F1"), QStringLiteral("E1") }, { QStringLiteral("E7"), QStringLiteral("E7") } };
    int n = 0;
    for (const Case& c : cases) {
        const TID id = QStringLiteral("O%1").arg(++n);
        // The seller is the session employee at the moment the order is created.
        UserSession.EmployeeID = c.Seller;
        AddOrder(orders, id, QStringLiteral("10000%1").arg(n), 0, {}, 100);
        EXPECT_EQ(orders->OwnerEmployee()->ID()->Value(), c.Seller);
        // The edit is made as E1. F1 is replaced by the editor, while a real seller such as E7 is
        // kept.
        UserSession.EmployeeID = QStringLiteral("E1");
        EditOrder(orders, id, [&]() { orders->Notes()->SetValue(QStringLiteral("x")); });
        EXPECT_EQ(orders->OwnerEmployee()->ID()->Value(), c.Expected);
    }
    Release();
}

TEST_F(OrdersTest, MoneyFieldsColouringAndDepositMode)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    TOrdersTable* orders = Orders(*db);
    struct Case
    {
        double Price, Received;
        const char* Need;
        bool Full;
        TQelTableColoring Coloring;
    };
    // Amount to pay is price minus received: 100 − 30 = 70, and overpayment gives 100 − 120 = −20.
    // Both get important colouring. Only an exact payment, 0, counts as fully paid and gets no
    // colouring.
    const Case cases[] = {
        { 100, 30, "70", false, tclImportant },
        { 100, 120, "-20", false, tclImportant },
        { 100, 100, "0", true, tclNone },
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        AddOrder(orders, QStringLiteral("O%1").arg(n), QStringLiteral("20000%1").arg(n), 0, {}, c.Price,
            c.Received);
        EXPECT_EQ(orders->PriceNeed->Value().ToString(), QLatin1String(c.Need));
        EXPECT_EQ(orders->FullPriceReceived->Value(), c.Full);
        EXPECT_EQ(orders->CurrentColoring(nullptr), c.Coloring);
    }
    EXPECT_EQ(orders->PriceNeed->Caption(), QStringLiteral("К оплате"));
    // Deposit mode flips the sign and the caption: O1 now shows −70 as its balance instead of 70
    // to pay.
    SetGenSetting(*db, QStringLiteral("OrdersDepositMode"), Variant(true));
    EXPECT_TRUE(OrdersDepositMode());
    EXPECT_EQ(orders->PriceNeed->Caption(), QStringLiteral("Баланс"));
    // Locates O1 again so that its value is read under the new setting.
    ASSERT_TRUE(orders->Locate(QStringLiteral("O1")));
    EXPECT_EQ(orders->PriceNeed->Value(), Currency::FromInt(-70));
    SetGenSetting(*db, QStringLiteral("OrdersDepositMode"), Variant(false));
    EXPECT_EQ(orders->PriceNeed->Caption(), QStringLiteral("К оплате"));
    ASSERT_TRUE(orders->Locate(QStringLiteral("O1")));
    EXPECT_EQ(orders->PriceNeed->Value(), Currency::FromInt(70));
    Release();
}

TEST_F(OrdersTest, FullNameImagesAndPeriod)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    TOrdersTable* orders = Orders(*db);
    // A price of −1 leaves the price null. The state decides the first word of the full name.
    AddOrder(orders, QStringLiteral("O1"), QStringLiteral("123456"), OrderStateRepair, {}, -1);
    EXPECT_EQ(
        orders->FullName->Value(), QStringLiteral("Ремонт 123456 номер 101 с 01.03.2024 по 04.03.2024"));
    EXPECT_EQ(orders->CurrentImageIndex(), 52);
    EXPECT_EQ(orders->CurrentDisplayName(), orders->FullName->Value());
    EditOrder(orders, QStringLiteral("O1"), [&]() {
        orders->State->SetValue(OrderStateLiving);
        orders->Locations->SetValue({ QStringLiteral("R2") });
    });
    EXPECT_EQ(
        orders->FullName->Value(), QStringLiteral("Заказ 123456 номер 102 люкс с 01.03.2024 по 04.03.2024"));
    // The period runs from noon of the arrival date to noon of the departure date.
    const TDateTimePeriod period = orders->CurrentPeriod();
    EXPECT_DOUBLE_EQ(period.Start, EncodeDate(2024, 3, 1) + 0.5);
    EXPECT_DOUBLE_EQ(period.Finish, EncodeDate(2024, 3, 4) + 0.5);
    // States outside the enum, 9 and −1, get the same image as state 1.
    const std::pair<int, int> images[]
        = { { 0, 57 }, { 1, 42 }, { 2, 52 }, { 3, 63 }, { 4, 64 }, { 9, 42 }, { -1, 42 } };
    for (const auto& [state, image] : images)
        EXPECT_EQ(TOrdersTable::GetImageIndexEx(state), image) << state;
    // The list starts non-empty to show that the call clears it when no orders are bound.
    TIDs binded { QStringLiteral("x") };
    orders->GetBindedOrdersForCurrent(binded);
    EXPECT_TRUE(binded.isEmpty());
    // Room names follow the order of the IDs given, not the order of the rooms.
    EXPECT_EQ(orders->CalcLocationNames({ QStringLiteral("R2"), QStringLiteral("R1") }),
        QStringLiteral("102 люкс, 101"));
    Release();
}

TEST_F(OrdersTest, LineSums)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    TOrderLivingTable* lines = Lines(*db);
    struct Case
    {
        double Price, Count;
        std::optional<double> Days;
        std::optional<int> Discount;
        const char* Expected; // "" for an empty sum
    };
    // Sum = price × count × days × (1 − discount/100), rounded to cents with halves away from
    // zero. For example, 10.37 × 1.5 × 0.67 = 10.42185 becomes 10.42, and 0.005 becomes 0.01. A
    // zero price or count, or an overflow, gives an empty sum, while missing days count as one.
    const Case cases[] = {
        { 1500, 2, 3, 10, "8100" }, { 0, 2, 3, 10, "" }, { 1500, 0, 3, std::nullopt, "" },
        { 1500, 2, std::nullopt, std::nullopt, "3000" }, { 1500, 2, 0, std::nullopt, "0" },
        { 1500, 2, 3, 100, "0" }, { 0.0001, 1, 0.5, std::nullopt, "0" }, { 0.0049, 1, 1, std::nullopt, "0" },
        { 0.005, 1, 1, std::nullopt, "0.01" }, { -0.005, 1, 1, std::nullopt, "-0.01" },
        { 10.37, 1.5, 1, 33, "10.42" },
        { 900000000000000, 1e6, 1, std::nullopt, "" }, // beyond the 64-bit range
    };
    TTestLog log;
    int n = 0;
    for (const Case& c : cases) {
        lines->BeginUpdate();
        lines->AppendWithID(QStringLiteral("L%1").arg(++n));
        lines->OrderID->SetValue(QStringLiteral("O1"));
        lines->Price->SetValue(Currency::FromDouble(c.Price));
        lines->Count->SetValue(c.Count);
        if (c.Days)
            lines->Times->SetValue(*c.Days);
        if (c.Discount)
            lines->Discount->SetValue(*c.Discount);
        lines->Post();
        lines->EndUpdate(false);
        // Ensures the calculated sum exists before IsNull and Value are read.
        lines->Summ->BeforeValueAccess();
        EXPECT_EQ(
            lines->Summ->IsNull() ? QString() : lines->Summ->Value().ToString(), QLatin1String(c.Expected))
            << c.Price << " x " << c.Count;
        Variant direct;
        // Called with only a price and a count, the sum is null when either is zero or when their
        // product passes 1e15. For the last case, 9e14 × 1e6 = 9e20.
        CalcOrderLineSumm(lines->Price, lines->Count, nullptr, direct, nullptr);
        EXPECT_EQ(direct.IsNull(), c.Price == 0 || c.Count == 0 || c.Price * c.Count > 1e15) << n;
    }
    // The overflow case writes a log line naming the line table.
    EXPECT_TRUE(log.Lines().join(u'\n').contains(QStringLiteral("CalcOrderLineSumm Overflow OrderLiving")));
    Release();
}

TEST_F(OrdersTest, WebLinks)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    // The spaces, "&" and "#" of the account name must appear percent-encoded in every link.
    db->SetAccount(QStringLiteral("Hotel & Spa #1"));
    TOrdersTable* orders = Orders(*db);
    AddOrder(orders, QStringLiteral("AbC09"), QStringLiteral("000123"), 0, {}, 100);
    // Without the modules, and without a host, the links stay empty.
    SetInformNotificationHost(QStringLiteral("example.org"));
    EXPECT_TRUE(orders->CancelLink->Value().isEmpty());
    db->SetEnabledModules({ ModuleClients, 1, 6 });
    // Calculated values are cached, so each link is reset before it is read again under the new
    // settings.
    orders->CancelLink->ResetAllValuesCalculated();
    orders->PayLink->ResetAllValuesCalculated();
    orders->PrePayLink->ResetAllValuesCalculated();
    ASSERT_TRUE(orders->Locate(QStringLiteral("AbC09")));
    // Only the cancel link carries the order key. The order ID keeps its letter case.
    EXPECT_EQ(orders->CancelLink->Value(),
        QStringLiteral("https://example.org/qelcommon/cancelorder/cancelorder.php?global_order_id=Quorvin:"
                       "Hotel%20%26%20Spa%20%231:AbC09&order_key=000123"));
    EXPECT_EQ(orders->PrePayLink->Value(),
        QStringLiteral("https://example.org/qelpayment/paylink.php?kind=prepay&global_order_id=Quorvin:"
                       "Hotel%20%26%20Spa%20%231:AbC09"));
    EXPECT_EQ(orders->PayLink->Value(),
        QStringLiteral("https://example.org/qelpayment/"
                       "paylink.php?global_order_id=Quorvin:Hotel%20%26%20Spa%20%231:AbC09"));
    // Turning off link display in the session empties the cancel link.
    Session->SetShowWebLinks(false);
    orders->CancelLink->ResetAllValuesCalculated();
    ASSERT_TRUE(orders->Locate(QStringLiteral("AbC09")));
    EXPECT_TRUE(orders->CancelLink->Value().isEmpty());
    Session->SetShowWebLinks(true);
    // Without a host the pay link is empty again.
    SetInformNotificationHost(QString());
    orders->PayLink->ResetAllValuesCalculated();
    ASSERT_TRUE(orders->Locate(QStringLiteral("AbC09")));
    EXPECT_TRUE(orders->PayLink->Value().isEmpty());
    Release();
}

TEST_F(OrdersTest, FacadeSubSearchAddsTheOrdersOfFoundClientsOnce)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    Fill(*db);
    TOrdersTable* orders = Orders(*db);
    TClientsTable* clients = Clients(*db);
    // O1 has both clients, O2 only C2, and O3 none.
    AddOrder(orders, QStringLiteral("O1"), QStringLiteral("100001"), 0,
        { QStringLiteral("C1"), QStringLiteral("C2") }, 10);
    AddOrder(orders, QStringLiteral("O2"), QStringLiteral("100002"), 0, { QStringLiteral("C2") }, 10);
    AddOrder(orders, QStringLiteral("O3"), QStringLiteral("100003"), 0, {}, 10);
    TFacadeSearchResultItems found;
    found.push_back(New<TFacadeSearchResultItem>(QStringLiteral("C1")));
    found.push_back(New<TFacadeSearchResultItem>(QStringLiteral("C2")));
    TFacadeSearchResultItems results;
    results.push_back(New<TFacadeSearchResultItem>(QStringLiteral("O2"))); // already found
    // O1 matches both found clients but is added once. O2 is already present and is not added
    // again, and O3 has no clients.
    orders->FacadeSubSearch(clients, found, results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->ID(), QStringLiteral("O1"));
    // Shown under the caption of the clients' names, not the captionless list.
    EXPECT_EQ(results[1]->Field, orders->ClientNames);
    EXPECT_EQ(results[1]->Field->Caption(), QStringLiteral("Клиенты"));
    // The found text is the first matching client's name.
    EXPECT_EQ(results[1]->Found, QStringLiteral("Иванов Иван"));
    EXPECT_EQ(results[1]->ImageIndex, 57);
    EXPECT_TRUE(results[1]->DisplayName.startsWith(QStringLiteral("Заказ 100001")));
    // Another table, or no hits: nothing.
    orders->FacadeSubSearch(Rooms(*db), found, results);
    orders->FacadeSubSearch(clients, {}, results);
    EXPECT_EQ(results.size(), 2u);
    Release();
}

TEST_F(OrdersTest, FieldsAgainstTheirDescription)
{
    std::unique_ptr<TQelDataBase> db = OpenDb();
    TOrdersTable* orders = Orders(*db);
    TOrderLivingTable* lines = Lines(*db);
    auto names = [](TQelTable* ATable) {
        QStringList list;
        for (int i = 0; i < ATable->FieldCount(); ++i)
            list << ATable->Fields(i)->FieldName();
        return list.join(u' ');
    };
    // Line fields must match exactly and in this order. The days field is named Days.
    EXPECT_EQ(names(lines), QStringLiteral("ID ACH OrderID Name Count Days Price Discount Summ"));
    const QString orderFields = names(orders);
    const QStringList expectedOrder { "ID", "ACH", "FullName", "Key", "State", "PrevState", "CancelledOn",
        "CancelledOnWD", "DateFrom", "DateFromWD", "DateTo", "DateToWD", "RoomID", "LocationNames", "Clients",
        "ClientNames", "Price", "PriceReceived", "PrevPriceReceived", "PriceNeed", "CancelLink", "PrePayLink",
        "PayLink", "FullPriceReceived", "Notes" };
    // Only relative order is checked: each listed field must come after the previous one, so other
    // fields may sit between them.
    int at = -1;
    for (const QString& name : expectedOrder) {
        const int index = orders->FieldIndex(name);
        EXPECT_GT(index, at) << name.toStdString() << " in " << orderFields.toStdString();
        at = std::max(at, index);
    }
    // The creation, owner and editor fields all come after the order's own fields.
    for (TQelField* field : std::initializer_list<TQelField*> { orders->CreateDateTime()->Date(),
             orders->CreateDateTime()->Time(), orders->OwnerEmployee()->ID(), orders->OwnerName(),
             orders->Editors()->IDs(), orders->LastEditor() }) {
        const int index = orders->FieldIndex(field);
        EXPECT_GT(index, at) << field->FieldName().toStdString() << " in " << orderFields.toStdString();
        at = std::max(at, index);
    }
    struct Case
    {
        const char* Name;
        const char* Caption;
        TQelFieldOptions Options;
        const char* Macro;
    };
    const Case cases[] = {
        { "FullName", "Наименование", { foHideByDefault, foWidthLong }, "NAME" },
        { "Key", "Номер заказа",
            { foReadOnly, foRequired, foKey, foFixed, foUseInFacadeSearch, foShowInEditFormCaption,
                foWidthSmall, foShowInSelectForm },
            "ORDERKEY" },
        { "State", "Статус", { foHideByDefault, foRequired, foFilter }, "STATE" },
        { "PrevState", "Предыдущий статус", { foHideByDefault, foRequired, foNoLogChanges, foNoStore },
            "STATE.PREV" },
        { "CancelledOn", "Дата отмены заказа", { foHideByDefault }, "CANCELLEDON" },
        { "DateFrom", "Дата заезда", { foRequired, foFilter, foDateFuture, foShowInSelectForm }, "" },
        { "DateTo", "Дата выезда", { foRequired, foFilter, foDateFuture, foShowInSelectForm }, "" },
        { "RoomID", "Позиции", { foHidden, foRequired, foFilter }, "" },
        { "Clients", "", { foHidden }, "" },
        { "Price", "Стоимость", { foFooterSummary, foShowInSelectForm }, "SUMM" },
        { "PriceReceived", "Оплачено",
            { foFooterSummary, foTransactionDifference, foNoDuplicate, foPositiveNegativeColoring,
                foShowInSelectForm },
            "SUMMRECEIVED" },
        { "PrevPriceReceived", "Предыдущая оплаченная сумма", { foHidden, foNoLogChanges, foNoStore },
            "SUMMRECEIVED.PREV" },
        { "PriceNeed", "К оплате", { foFooterSummary }, "SUMMTOPAY" },
        { "CancelLink", "Страница отмены заказа", { foHideByDefault, foWebAddress }, "WEBCANCEL" },
        { "PrePayLink", "Страница внесения предоплаты", { foHideByDefault, foWebAddress }, "PREPAYLINK" },
        { "PayLink", "Страница полной оплаты заказа", { foHideByDefault, foWebAddress }, "PAYLINK" },
        { "FullPriceReceived", "Оплачен", { foHidden, foFilter, foRequired }, "" },
    };
    for (const Case& c : cases) {
        TQelField* field = orders->FieldByName(QLatin1String(c.Name));
        ASSERT_NE(field, nullptr) << c.Name;
        EXPECT_EQ(field->Caption(), QString::fromUtf8(c.Caption)) << c.Name;
        EXPECT_EQ(field->Macro(), QLatin1String(c.Macro)) << c.Name;
        // Every listed option is there (calculated fields may add read-only).
        for (int option = 0; option < 98; ++option) {
            // Only one direction is checked: every listed option must be present, while extra
            // options, such as read-only on calculated fields, are allowed.
            const bool listed = c.Options.Contains(TQelFieldOption(option));
            EXPECT_TRUE(!listed || field->HasOption(TQelFieldOption(option)))
                << c.Name << " option " << option;
        }
    }
    EXPECT_EQ(
        orders->Key->Description(), QStringLiteral("6-значный номер заказа генерируется случайным образом."));
    QStringList states;
    for (const auto& item : orders->State->Enum()->Items())
        states << QStringLiteral("%1:%2:%3").arg(item->ID()).arg(item->ImageIndex()).arg(item->Caption());
    EXPECT_EQ(states.join(u' '),
        QStringLiteral("0:57:Бронь 1:42:Проживание 4:64:Выезд 3:63:Аннулированный 2:52:Ремонт"));
    // PrevState has the same five states as State.
    EXPECT_EQ(orders->PrevState->Enum()->Count(), 5);
    EXPECT_EQ(orders->SortFieldsByDefault(), std::vector<TQelField*>({ orders->DateFrom }));
    EXPECT_EQ(orders->SelectRecordOnFirstShowing(), srfsLastAdded);
    EXPECT_EQ(orders->TableCaption(), QStringLiteral("Заказы"));
    EXPECT_EQ(orders->ImageIndex(), 42);
    EXPECT_EQ(orders->GetClientsField(), orders->Clients);
    TQelDateTimeFields* sale = orders->CreateDateTime();
    EXPECT_EQ(sale->Date()->Caption(), QStringLiteral("Дата оформления"));
    EXPECT_EQ(sale->Time()->Caption(), QStringLiteral("Время оформления"));
    EXPECT_TRUE(sale->Date()->HasOption(foFilter));
    EXPECT_EQ(orders->OwnerEmployee()->Name()->FieldName(), QStringLiteral("SaleEmployee"));
    EXPECT_EQ(orders->OwnerEmployee()->Name()->Caption(), QStringLiteral("Реализатор сотрудник"));
    EXPECT_EQ(orders->OwnerEmployee()->ID()->GroupingCaption(), QStringLiteral("Реализатор"));
    EXPECT_TRUE(orders->OwnerEmployee()->ID()->HasOption(foNoLogChanges));
    EXPECT_EQ(orders->OwnerName()->Caption(), QStringLiteral("Реализатор"));
    EXPECT_EQ(lines->TableCaption(), QStringLiteral("Данные по проживанию"));
    EXPECT_FALSE(lines->LogChanges());
    EXPECT_TRUE(lines->OrderID->HasOption(foLinkToOwnerTable));
    EXPECT_EQ(lines->Times->Caption(), QStringLiteral("Сутки"));
    EXPECT_EQ(orders->SubTableCount(), 1);
    Release();
}
