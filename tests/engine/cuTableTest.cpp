/*
 * Exercises the in-memory table engine through gtest cases. A TTable owns a list of typed columns
 * that share its record count, and each record operation (add, insert, delete, set-based insert
 * and delete, clear) is expected to resize every column in step. The cases check several column
 * rules: lazy storage, where defaults are readable with no storage until a non-default value is
 * written; refusal of out-of-range indexes with EListError; type-specific search and counting;
 * string interning and packing; object ownership; and virtual callbacks. Two tests replay
 * operations against a plain std::vector<int> in which 0 means a default cell, so each column's
 * expected contents follow from the model value.
 */
#include "engine/cuTable.h"

#include "common/cuClasses.h"
#include "common/cuVariant.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

// A table that counts its change calls.
class TCountingTable : public TTable
{
public:
    // Incremented by the ColumnsChanged override; tests compare it before and after an operation
    // to see whether the table announced a change of its column list.
    int ColumnsCalls = 0;
    // Incremented by the RecordsChanged override; only operations that really change the record
    // count are expected to raise it.
    int RecordsCalls = 0;

protected:
    void ColumnsChanged() override { ++ColumnsCalls; }
    void RecordsChanged() override { ++RecordsCalls; }
};

// An object that writes its tag to a shared log when it is freed.
class TTagged : public TItfObject
{
    friend struct ::TObjectFactory;

public:
    TTagged(std::vector<int>* ALog, int ATag)
        : FLog(ALog)
        , FTag(ATag)
    {
    }
    // Appends the tag on destruction, so the log's order is the order in which a column freed its
    // objects; the log vector must outlive every tagged object.
    ~TTagged() override { FLog->push_back(FTag); }

private:
    std::vector<int>* FLog;
    int FTag;
};

// Returns a raw pointer released from New<>, so whoever receives it must free it: an owning object
// column, or FreeObject in the test itself.
TItfObject* NewTagged(std::vector<int>& ALog, int ATag)
{
    return New<TTagged>(&ALog, ATag).release();
}

} // namespace

// Every typed column reads defaults without storage, and writing a default
// value does not create it; the first other value does.
TEST(cuTable, ColumnsAreLazy)
{
    TTable t;
    // Records are added before the columns, so each AddXColumn call must size its column to the
    // existing 1000 records, which the loop below checks.
    t.AddRecords(1000);
    auto* b = t.AddBooleanColumn();
    auto* i = t.AddIntegerColumn();
    auto* f = t.AddFloatColumn();
    auto* c = t.AddCurrencyColumn();
    auto* d = t.AddDateTimeColumn();
    auto* s = t.AddStringColumn();
    auto* ds = t.AddDuplicatedStringColumn();
    auto* o = t.AddObjectColumn();
    auto* v = t.AddVariantColumn();
    // TPackedStringColumn has no AddX helper; Attach takes the unique_ptr and returns the typed
    // pointer.
    auto* p = t.Attach(std::make_unique<TPackedStringColumn>());
    ASSERT_EQ(t.ColumnCount(), 10);
    for (int k = 0; k < t.ColumnCount(); ++k)
        EXPECT_EQ(t.Columns(k)->Count(), 1000);
    // Each write stores the column's own default (false, zero, empty Currency, null string, null
    // pointer, null variant), so none of them may allocate storage.
    b->SetValues(5, false);
    i->SetValues(5, 0);
    f->SetValues(5, 0.0);
    c->SetValues(5, Currency());
    d->SetValues(5, 0);
    s->SetValues(5, QString());
    ds->SetValues(5, QString());
    o->SetValues(5, nullptr);
    v->SetValues(5, Variant::Null());
    p->SetValues(5, QString());
    EXPECT_FALSE(b->HasStorage() || i->HasStorage() || f->HasStorage() || c->HasStorage() || d->HasStorage()
        || s->HasStorage() || ds->HasStorage() || o->HasStorage() || v->HasStorage() || p->HasStorage());
    // Reading the last record of a column without storage yields the default instead of throwing.
    EXPECT_FALSE(b->GetValues(999));
    EXPECT_EQ(i->GetValues(999), 0);
    EXPECT_TRUE(v->GetValues(999).IsNull());
    EXPECT_EQ(s->GetValues(999), QString());
    EXPECT_EQ(o->GetValues(999), nullptr);

    // These are the first non-default writes; they create storage, while a neighbouring record
    // such as 6 still reads as the default.
    i->SetValues(7, 42);
    f->SetValues(7, -0.5);
    s->SetValues(7, QStringLiteral("x"));
    v->SetValues(7, Variant(3));
    EXPECT_TRUE(i->HasStorage() && f->HasStorage() && s->HasStorage() && v->HasStorage());
    EXPECT_EQ(i->GetValues(7), 42);
    EXPECT_EQ(i->GetValues(6), 0);
    EXPECT_EQ(v->GetValues(7), Variant(3));
    EXPECT_TRUE(v->GetValues(6).IsNull());

    // deleting all but one record keeps storage; deleting all releases it
    t.DeleteRecords(0, 999);
    EXPECT_TRUE(i->HasStorage());
    // RecordCount() is 1 here, so this deletes the last record, and every column that had storage
    // must release it.
    t.DeleteRecords(0, t.RecordCount());
    EXPECT_FALSE(i->HasStorage() || f->HasStorage() || s->HasStorage() || v->HasStorage());
    EXPECT_EQ(i->Count(), 0);
}

// AddRecords returns the index of the first new record. Trace: AddRecords(3) returns 0 and
// notifies, and AddRecord returns 3 and notifies, for 2 calls. Zero or negative counts return the
// current count 4 and do not notify.
TEST(cuTable, RecordOperationsNotifyOnlyOnChange)
{
    TCountingTable t;
    EXPECT_EQ(t.AddRecords(3), 0);
    EXPECT_EQ(t.AddRecord(), 3);
    EXPECT_EQ(t.RecordsCalls, 2);
    EXPECT_EQ(t.AddRecords(0), 4);
    EXPECT_EQ(t.AddRecords(-1), 4);
    // Inserting or deleting zero records at a valid position changes nothing and sends no
    // notification.
    t.InsertRecords(2, 0);
    t.DeleteRecords(1, 0);
    EXPECT_EQ(t.RecordsCalls, 2);
    // Setting the current count of 4 is silent; 6 and then 1 each change the count, which brings
    // the calls to 4.
    t.SetRecordCount(4);
    EXPECT_EQ(t.RecordsCalls, 2);
    t.SetRecordCount(6);
    t.SetRecordCount(1);
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.RecordsCalls, 4);
    // Clearing a non-empty table notifies once; clearing the already empty table does not.
    t.ClearRecords();
    EXPECT_EQ(t.RecordsCalls, 5);
    t.ClearRecords();
    EXPECT_EQ(t.RecordsCalls, 5);
}

TEST(cuTable, AttachingFitsTheColumnAndNotifies)
{
    TCountingTable t4, t0;
    t4.AddRecords(4);
    auto column = std::make_unique<TIntegerColumn>();
    // The column arrives with 10 items. Attaching it to a 4-record table cuts it to 4, which keeps
    // the 5 at index 2 and drops the 1 written at index 9.
    column->AddItems(10);
    column->SetValues(9, 1);
    column->SetValues(2, 5);
    TIntegerColumn* c = t4.Attach(std::move(column));
    EXPECT_EQ(c->Count(), 4);
    EXPECT_EQ(c->GetValues(2), 5);
    EXPECT_EQ(t4.ColumnsCalls, 1);
    c->SetTable(&t4); // the same table: nothing
    EXPECT_EQ(t4.ColumnsCalls, 1);
    c->SetTable(&t0); // moves: detached from one, cleared for the other
    EXPECT_EQ(t4.ColumnsCalls, 2);
    EXPECT_EQ(t0.ColumnsCalls, 1);
    // t0 has no records, so the moved column is emptied and its storage is released.
    EXPECT_EQ(c->Count(), 0);
    EXPECT_FALSE(c->HasStorage());
    EXPECT_EQ(t4.ColumnCount(), 0);

    // c is already column 0 of t0, so a becomes index 1 and b index 2; each add raises
    // ColumnsCalls, taking it from 1 to 3.
    auto* a = t0.AddStringColumn();
    auto* b = t0.AddFloatColumn();
    EXPECT_EQ(t0.ColumnsCalls, 3);
    EXPECT_EQ(a->ColumnIndex(), 1);
    // Moving b from index 2 to 0 shifts c to 1 and notifies once; moving it again to the index it
    // already has does not notify.
    b->SetColumnIndex(0);
    EXPECT_EQ(t0.Columns(0), b);
    EXPECT_EQ(t0.Columns(1), c);
    EXPECT_EQ(t0.ColumnsCalls, 4);
    b->SetColumnIndex(0);
    EXPECT_EQ(t0.ColumnsCalls, 4);
    // Only three columns exist, so index 3 is refused for both reading and moving.
    EXPECT_THROW(t0.Columns(3), EListError);
    EXPECT_THROW(b->SetColumnIndex(3), EListError);

    // a detached column belongs to its caller again
    std::unique_ptr<TColumn> detached(a);
    // Detaching with nullptr hands the column to the unique_ptr created above. Its index becomes
    // -1 and the table drops it, so resetting the pointer afterwards leaves ColumnCount at 2 (b
    // and c).
    a->SetTable(nullptr);
    EXPECT_EQ(a->ColumnIndex(), -1);
    EXPECT_EQ(t0.ColumnCount(), 2);
    detached.reset();
    EXPECT_EQ(t0.ColumnCount(), 2);
    // freeing an attached column detaches it
    delete b;
    // Deleting b removed it from t0 and left only c; Clear then leaves no columns.
    EXPECT_EQ(t0.ColumnCount(), 1);
    t0.Clear();
    EXPECT_EQ(t0.ColumnCount(), 0);
}

TEST(cuTable, IndexesOutsideTheTableAreRefused)
{
    TTable t;
    t.AddRecords(3);
    auto* i = t.AddIntegerColumn();
    auto* s = t.AddDuplicatedStringColumn();
    auto* b = t.AddBooleanColumn();
    // Index 3 equals the record count, one past the end. Refused writes, even of non-default
    // values, must not create storage or raise the boolean column's true count.
    EXPECT_THROW(i->SetValues(3, 1), EListError);
    EXPECT_THROW(i->SetValues(-1, 1), EListError);
    EXPECT_THROW(s->SetValues(3, QStringLiteral("x")), EListError);
    EXPECT_THROW(b->SetValues(7, true), EListError);
    EXPECT_THROW(i->GetValues(3), EListError);
    EXPECT_FALSE(i->HasStorage() || s->HasStorage() || b->HasStorage());
    EXPECT_EQ(b->TrueCount(), 0);
    // (2, 2) runs past the end of 3 records, and (3, 1) starts at the end. InsertRecords accepts
    // positions up to the count, 3, but not 4, and a negative count is refused. Afterwards the
    // table and the column still hold 3 records.
    EXPECT_THROW(t.DeleteRecords(2, 2), EListError);
    EXPECT_THROW(t.DeleteRecords(3, 1), EListError);
    EXPECT_THROW(t.InsertRecords(4, 1), EListError);
    EXPECT_THROW(t.SetRecordCount(-1), EListError);
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(i->Count(), 3);
}

TEST(cuTable, BooleanColumnCounts)
{
    TTable t;
    t.AddRecords(5);
    auto* b = t.AddBooleanColumn();
    // without storage
    EXPECT_EQ(b->IndexOf(false, 2), 2);
    EXPECT_EQ(b->IndexOf(false, 5), -1);
    EXPECT_EQ(b->IndexOf(true, 0), -1);
    b->SetValues(1, true);
    b->SetValues(3, true);
    // Writing true twice to record 3 must not count it twice, so TrueCount stays 2.
    b->SetValues(3, true);
    EXPECT_EQ(b->TrueCount(), 2);
    EXPECT_EQ(b->FalseCount(), 3);
    EXPECT_EQ(b->IndexOf(true, 2), 3);
    EXPECT_EQ(b->IndexOf(false, 1), 2);
    b->DeleteItems(0, 2); // the column alone, as a field does with its cells
    // Deleting records 0 and 1 removes the true at 1, leaving one true (old record 3, now 1) among
    // 3 items.
    EXPECT_EQ(b->TrueCount(), 1);
    EXPECT_EQ(b->Count(), 3);
    // Two new false items make 5 in all; filling with true then makes the whole column true.
    b->AddItems(2);
    b->FillByValue(true);
    EXPECT_TRUE(b->IsAll(true));
    EXPECT_EQ(b->CountOf(true), 5);
    EXPECT_EQ(b->IndexOf(true, 4), 4);
    EXPECT_EQ(b->IndexOf(false, 0), -1);
    // Filling with the default false releases storage and resets the true count to zero.
    b->FillByValue(false);
    EXPECT_FALSE(b->HasStorage());
    EXPECT_EQ(b->TrueCount(), 0);
    EXPECT_TRUE(b->IsAll(false));
    // An empty column is all true and all false at once, since it has no cell to contradict
    // either.
    b->ClearItems();
    EXPECT_TRUE(b->IsAll(true) && b->IsAll(false));
}

TEST(cuTable, SearchRules)
{
    TTable t;
    t.AddRecords(4);
    auto* d = t.AddDateTimeColumn();
    // One day is 1.0, so 0.5 is noon. A search that differs from the stored value by 0.4 ms
    // matches, while one that differs by 1.6 ms (0.002 s minus 0.0004 s) does not.
    d->SetValues(2, 0.5 + 0.0004 / 86400.0); // 12:00:00.0004
    EXPECT_EQ(d->IndexOf(0.5, 0), 2);
    EXPECT_EQ(d->IndexOf(0.5 + 0.002 / 86400.0, 0), -1);
    // Searching for 0 from record 2 skips the stored noon value and finds the default at 3.
    EXPECT_EQ(d->IndexOf(0, 2), 3);
    auto* c = t.AddCurrencyColumn();
    // Currency cells compare by raw value. From index 2 the only raw-5 cell, at 1, lies behind the
    // start; a search for the default Currency() from 1 lands on 2.
    c->SetValues(1, Currency::FromRaw(5));
    EXPECT_EQ(c->IndexOf(Currency::FromRaw(5), 0), 1);
    EXPECT_EQ(c->IndexOf(Currency::FromRaw(5), 2), -1);
    EXPECT_EQ(c->IndexOf(Currency(), 1), 2);
    // Starting at 4, the record count, there is nothing to search, even for the default.
    EXPECT_EQ(t.AddIntegerColumn()->IndexOf(0, 4), -1);

    // letter case, Cyrillic included, for every string column
    TStringColumn s;
    TDuplicatedStringColumn ds;
    TPackedStringColumn ps;
    // Standalone columns, attached to no table, are sized directly with AddItems, and every string
    // kind must behave the same. Case-insensitive mode must fold Cyrillic letters including Ё, yet
    // only whole-string equality matches, so the prefix Ёлк is never found.
    for (TCustomStringColumn* col : std::initializer_list<TCustomStringColumn*> { &s, &ds, &ps }) {
        col->AddItems(3);
        // A search for the null string matches default cells, starting at from.
        EXPECT_EQ(col->IndexOf(QString(), 1), 1);
        col->SetValues(2, QStringLiteral("Ёлка"));
        EXPECT_EQ(col->IndexOf(QStringLiteral("ёЛКА"), 0), -1);
        col->SetCaseSensitive(false);
        EXPECT_EQ(col->IndexOf(QStringLiteral("ёЛКА"), 0), 2);
        EXPECT_EQ(col->IndexOf(QStringLiteral("ёЛКА"), 3), -1);
        col->SetCaseSensitive(true);
        EXPECT_EQ(col->IndexOf(QStringLiteral("Ёлка"), 0), 2);
        EXPECT_EQ(col->IndexOf(QString(), 0), 0);
        EXPECT_EQ(col->IndexOf(QStringLiteral("Ёлк"), 0), -1);
    }
}

TEST(cuTable, InterningSet)
{
    // The hash results are pinned as literal constants, so any change to how HashOf combines a
    // string's code units fails here; the empty string hashes to 0.
    EXPECT_EQ(TStringItems::HashOf(QString()), 0u);
    EXPECT_EQ(TStringItems::HashOf(QStringLiteral("ab")), 454u);
    EXPECT_EQ(TStringItems::HashOf(QStringLiteral("Привет")), 0x1505b6u);
    // only the first 16 code units count, besides the length
    EXPECT_EQ(TStringItems::HashOf(QStringLiteral("0123456789abcdefXY")),
        TStringItems::HashOf(QStringLiteral("0123456789abcdefZW")));

    TTable t;
    t.AddRecords(3);
    auto* ds = t.AddDuplicatedStringColumn();
    // Three writes of the same text share one interned item, whose RefCount counts the cells
    // holding it.
    for (int i = 0; i < 3; ++i)
        ds->SetValues(i, QStringLiteral("Иванов"));
    EXPECT_EQ(ds->Items().ItemCount(), 1);
    PStringItem item = ds->Items().Find(QStringLiteral("Иванов"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->RefCount, 3u);
    // Rewriting a cell with the text it already holds leaves the count unchanged.
    ds->SetValues(1, QStringLiteral("Иванов"));
    EXPECT_EQ(item->RefCount, 3u);
    // Deleting records 0 and 1 drops two references. Clearing the last cell to the empty string
    // then removes the item, since empty text is never interned (Add returns nullptr for it
    // below).
    t.DeleteRecords(0, 2);
    EXPECT_EQ(item->RefCount, 1u);
    ds->SetValues(0, QString());
    EXPECT_EQ(ds->Items().ItemCount(), 0);
    EXPECT_FALSE(ds->Items().Find(QStringLiteral("Иванов")));

    TStringItems set;
    // Adding an empty string yields no item and allocates no buckets.
    EXPECT_EQ(set.Add(QString()), nullptr);
    EXPECT_EQ(set.BucketCount(), 0);
    // 64 items fit in 4 buckets with a grow threshold of 64, and the 65th doubles them to 8 with a
    // threshold of 128. The threshold therefore stays at 16 items per bucket on average.
    for (int i = 0; i < 64; ++i)
        set.Add(QString::number(i));
    EXPECT_EQ(set.BucketCount(), 4);
    EXPECT_EQ(set.GrowThreshold(), 64);
    set.Add(QString::number(64));
    EXPECT_EQ(set.BucketCount(), 8);
    EXPECT_EQ(set.GrowThreshold(), 128);
    // Every item must still be found after the rehash.
    for (int i = 0; i <= 64; ++i)
        EXPECT_EQ(TStringItems::GetValue(set.Find(QString::number(i))), QString::number(i));
    // Put: the same text changes nothing; another one moves the reference
    PStringItem p = set.Add(QStringLiteral("7"));
    // Add on the existing "7" raised its RefCount to 2 and returned it, and Put with the same text
    // reports no change. Put with "new" moves that one reference to a new item, so "7" falls back
    // to 1 and the set grows from 65 to 66 items.
    EXPECT_FALSE(set.Put(p, QStringLiteral("7")));
    EXPECT_TRUE(set.Put(p, QStringLiteral("new")));
    EXPECT_EQ(set.Find(QStringLiteral("7"))->RefCount, 1u);
    EXPECT_EQ(set.ItemCount(), 66);
    // deleting every item of a chain in any order keeps the rest reachable
    for (int i = 0; i <= 64; i += 2)
        set.Delete(set.Find(QString::number(i)));
    // Deleting the 33 even numbers from 0 to 64 removes entries from inside bucket chains. Each of
    // the 32 odd ones must still be found, leaving 33 items: the 32 odd ones plus "new".
    for (int i = 1; i <= 64; i += 2)
        EXPECT_TRUE(set.Find(QString::number(i))) << i;
    EXPECT_EQ(set.ItemCount(), 66 - 33);
    // Clear empties the set and frees its buckets as well.
    set.Clear();
    EXPECT_EQ(set.ItemCount(), 0);
    EXPECT_EQ(set.BucketCount(), 0);
}

TEST(cuTable, PackedStringsKeepTheirText)
{
    TTable t;
    t.AddRecords(2);
    auto* p = t.Attach(std::make_unique<TPackedStringColumn>());
    // The text mixes Cyrillic, 200 repeated ASCII letters and a character outside the BMP (a
    // surrogate pair in QString), so packing must round-trip multi-byte and surrogate text.
    const QString text = QStringLiteral("Номер 12, вид на море — ") + QString(200, QLatin1Char('z'))
        + QString::fromUtf8("😀");
    p->SetValues(1, text);
    EXPECT_EQ(p->GetValues(1), text);
    // The packed bytes must be fewer than the plain UTF-8 bytes, and the byte array must be held
    // at exactly its size, with no spare capacity.
    EXPECT_LT(p->PackedData(1).size(), text.toUtf8().size());
    EXPECT_EQ(p->PackedData(1).capacity(), p->PackedData(1).size());
    // Overwriting with a short text and then with the empty string leaves no packed bytes for the
    // record.
    p->SetValues(1, QStringLiteral("b"));
    EXPECT_EQ(p->GetValues(1), QStringLiteral("b"));
    p->SetValues(1, QString());
    EXPECT_TRUE(p->PackedData(1).isEmpty());
    EXPECT_EQ(p->GetValues(1), QString());
}

TEST(cuTable, OwningObjectColumnFreesLastToFirst)
{
    std::vector<int> log;
    {
        TTable t;
        t.AddRecords(5);
        auto* o = t.AddObjectColumn();
        // With ownership on, the column frees the object in every cell it deletes.
        o->SetOwnsObjects(true);
        for (int i = 0; i < 5; ++i)
            o->SetValues(i, NewTagged(log, i));
        // Deleting records 1 and 2 frees them last to first, so the log reads 2, then 1.
        t.DeleteRecords(1, 2);
        EXPECT_EQ(log, (std::vector<int> { 2, 1 }));
        log.clear();
        // writing a reference never frees the one it replaces
        TItfObject* kept = o->GetValues(0);
        o->SetValues(0, nullptr);
        EXPECT_TRUE(log.empty());
        // The object taken out of the column has to be freed by hand. Its tag 0 is cleared from
        // the log so that only the table's destruction is recorded below.
        FreeObject(kept);
        log.clear();
    }
    // Destroying the table freed the objects left at records 3 and 4, last to first; record 0 was
    // already null.
    EXPECT_EQ(log, (std::vector<int> { 4, 3 }));
    log.clear();
    // rows deleted as a set free their objects last to first too; the
    // others keep theirs, in order
    {
        TTable t;
        t.AddRecords(5);
        auto* o = t.AddObjectColumn();
        o->SetOwnsObjects(true);
        std::vector<TItfObject*> objects;
        for (int i = 0; i < 5; ++i) {
            objects.push_back(NewTagged(log, i));
            o->SetValues(i, objects.back());
        }
        // Rows are given in ascending order. Deleting rows 0, 2 and 3 logs 3, 2, 0 and leaves
        // objects 1 and 4 in their order.
        t.DeleteRecordSet({ 0, 2, 3 });
        EXPECT_EQ(log, (std::vector<int> { 3, 2, 0 }));
        ASSERT_EQ(o->Count(), 2);
        EXPECT_EQ(o->GetValues(0), objects[1]);
        EXPECT_EQ(o->GetValues(1), objects[4]);
        // A duplicate row, or a row past the end of the now 2-record table, throws and deletes
        // nothing.
        EXPECT_THROW(t.DeleteRecordSet({ 1, 1 }), EListError);
        EXPECT_THROW(t.DeleteRecordSet({ 2 }), EListError);
        EXPECT_EQ(t.RecordCount(), 2);
        log.clear();
    }
    // Destroying the table frees the two remaining objects, again last to first.
    EXPECT_EQ(log, (std::vector<int> { 4, 1 }));
    log.clear();
    // a column that does not own its objects leaves them alone
    TTable t;
    t.AddRecords(1);
    // Without SetOwnsObjects the column leaves the object alive through ClearRecords, so the test
    // frees it itself.
    TItfObject* obj = NewTagged(log, 9);
    t.AddObjectColumn()->SetValues(0, obj);
    t.ClearRecords();
    EXPECT_TRUE(log.empty());
    FreeObject(obj);
}

// Records inserted at a set of rows at once come in as defaults at exactly
// those rows, in every kind of column, and the others keep their cells in
// order: rows at the start, in the middle, at the end, next to each other,
// every row of the table after, none. A column's cells never free or take a
// reference by moving; rows out of order or outside the table change
// nothing.
TEST(cuTable, RecordsInsertedAtASetOfRowsComeInAsDefaults)
{
    struct TCase
    {
        const char* Name;
        int Count; // records before
        std::vector<int> Rows;
    };
    // Rows are positions in the table after insertion. For example, end inserts at row 5 of a
    // 6-record result, and scattered turns 6 records into 10 with the new ones at 0, 3, 4 and 9.
    const TCase cases[] = {
        { "start", 5, { 0 } },
        { "middle", 5, { 2 } },
        { "end", 5, { 5 } },
        { "adjacent", 5, { 1, 2, 3 } },
        { "scattered, first and last", 6, { 0, 3, 4, 9 } },
        { "every row, into an empty table", 0, { 0, 1, 2 } },
        { "every old row after the new ones", 3, { 0, 1, 2, 3 } },
        { "none", 4, {} },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> freed;
        TTable t;
        t.AddRecords(c.Count);
        auto* b = t.AddBooleanColumn();
        auto* i = t.AddIntegerColumn();
        auto* f = t.AddFloatColumn();
        auto* cu = t.AddCurrencyColumn();
        auto* d = t.AddDateTimeColumn();
        auto* s = t.AddStringColumn();
        auto* ds = t.AddDuplicatedStringColumn();
        auto* v = t.AddVariantColumn();
        auto* o = t.AddObjectColumn();
        o->SetOwnsObjects(true);
        auto* p = t.Attach(std::make_unique<TPackedStringColumn>());
        // This column is never written, so insertion must shift its records without allocating
        // storage.
        auto* lazy = t.AddIntegerColumn(); // never written: no storage
        // A virtual column still has to report the table's record count after insertion.
        auto* virt = t.Attach(std::make_unique<TVirtualColumn>());
        // Old record m (1-based) holds m or a text of it everywhere; the
        // interned texts repeat.
        std::vector<TItfObject*> objects;
        // m % 3 gives only three distinct texts, so interned items are shared by several records
        // and their number must not change on insert.
        const auto text = [](int m) { return QStringLiteral("t%1").arg(m % 3); };
        for (int r = 0; r < c.Count; ++r) {
            const int m = r + 1;
            b->SetValues(r, m % 2 == 1);
            i->SetValues(r, m);
            f->SetValues(r, m / 4.0);
            cu->SetValues(r, Currency::FromRaw(m * 3));
            d->SetValues(r, 45000 + m);
            s->SetValues(r, text(m));
            ds->SetValues(r, text(m));
            v->SetValues(r, Variant(m));
            // The column owns these objects, and each is tagged m, so any object freed during
            // insertion shows up in freed.
            objects.push_back(NewTagged(freed, m));
            o->SetValues(r, objects.back());
            p->SetValues(r, text(m));
        }
        const int items = ds->Items().ItemCount();
        const int trues = b->TrueCount();
        // the model: 0 for a new record
        std::vector<int> model;
        for (int r = 0; r < c.Count; ++r)
            model.push_back(r + 1);
        // Inserting 0 at each row in ascending order mirrors the rule that rows index the final
        // layout: each later row already counts the earlier insertions.
        for (const int row : c.Rows)
            model.insert(model.begin() + row, 0);

        t.InsertRecordSet(c.Rows);
        ASSERT_EQ(t.RecordCount(), int(model.size()));
        for (int k = 0; k < t.ColumnCount(); ++k)
            EXPECT_EQ(t.Columns(k)->Count(), t.RecordCount());
        for (int r = 0; r < t.RecordCount(); ++r) {
            SCOPED_TRACE(r);
            // m = 0 marks a new record, which must read false, 0, raw 0, empty text, a null
            // variant and a null object.
            const int m = model[size_t(r)];
            EXPECT_EQ(b->GetValues(r), m % 2 == 1);
            EXPECT_EQ(i->GetValues(r), m);
            EXPECT_EQ(f->GetValues(r), m / 4.0);
            EXPECT_EQ(cu->GetValues(r).Raw(), m * 3);
            // The default date is 0, not 45000 + 0, hence the special case.
            EXPECT_EQ(d->GetValues(r), m ? 45000 + m : 0);
            EXPECT_EQ(s->GetValues(r), m ? text(m) : QString());
            EXPECT_EQ(ds->GetValues(r), m ? text(m) : QString());
            EXPECT_EQ(v->GetValues(r), m ? Variant(m) : Variant::Null());
            EXPECT_EQ(o->GetValues(r), m ? objects[size_t(m - 1)] : nullptr);
            EXPECT_EQ(p->GetValues(r), m ? text(m) : QString());
            EXPECT_EQ(lazy->GetValues(r), 0);
        }
        EXPECT_FALSE(lazy->HasStorage());
        // Inserting defaults must leave the true count and the interned item count unchanged and
        // free no owned object.
        EXPECT_EQ(b->TrueCount(), trues);
        EXPECT_EQ(ds->Items().ItemCount(), items);
        EXPECT_TRUE(freed.empty());
        EXPECT_EQ(virt->Count(), t.RecordCount());

        // refused whole: out of order, twice, past the end
        const int count = t.RecordCount();
        // Each bad set must throw before changing anything: descending rows, a duplicate, and
        // count + 2, which lies past the end even of a table two rows larger.
        for (const std::vector<int>& bad :
            { std::vector<int> { 1, 0 }, std::vector<int> { 1, 1 }, std::vector<int> { 0, count + 2 } }) {
            EXPECT_THROW(t.InsertRecordSet(bad), EListError);
            EXPECT_EQ(t.RecordCount(), count);
            for (int k = 0; k < t.ColumnCount(); ++k)
                EXPECT_EQ(t.Columns(k)->Count(), count);
        }
        // The last record is checked again to show that the refused calls moved no cell.
        if (count > 0) {
            EXPECT_EQ(i->GetValues(count - 1), model.back());
        }
    }
}

TEST(cuTable, VirtualColumnAsksItsEvents)
{
    TTable t;
    t.AddRecords(3);
    auto* v = t.Attach(std::make_unique<TVirtualColumn>());
    // With no OnGetValue handler set, a read yields null.
    EXPECT_TRUE(v->GetValues(0).IsNull());
    std::vector<std::pair<int, Variant>> sets;
    // The getter computes its value from the index (2 gives 20); the setter records each call so
    // the test can check its index.
    v->SetOnGetValue([](TVirtualColumn*, int AIndex, Variant& AValue) { AValue = Variant(AIndex * 10); });
    v->SetOnSetValue(
        [&](TVirtualColumn*, int AIndex, const Variant& AValue) { sets.emplace_back(AIndex, AValue); });
    EXPECT_EQ(v->GetValues(2), Variant(20));
    v->SetValues(1, Variant(QStringLiteral("a")));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].first, 1);
    // Inserting a record grows the virtual column to 4, so index 4 is then out of range.
    t.InsertRecord(0);
    EXPECT_EQ(v->Count(), 4);
    EXPECT_THROW(v->GetValues(4), EListError);
}

// Random record operations on a table with a column of every kind, checked
// against a plain model: cells move together and defaults appear where
// records are added or inserted (also at a set of rows at once), and rows
// deleted at once as a set leave the others in order.
TEST(cuTable, SeededOperationsMatchAModel)
{
    // Twenty fixed seeds make every run reproducible, and SCOPED_TRACE names the seed of any
    // failure.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // rnd returns an int in [lo, hi], with both ends included.
        const auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        TTable t;
        auto* b = t.AddBooleanColumn();
        auto* i = t.AddIntegerColumn();
        auto* f = t.AddFloatColumn();
        auto* c = t.AddCurrencyColumn();
        auto* s = t.AddStringColumn();
        auto* ds = t.AddDuplicatedStringColumn();
        auto* v = t.AddVariantColumn();
        auto* p = t.Attach(std::make_unique<TPackedStringColumn>());
        std::vector<int> model; // 0 = default cell, otherwise a value written to every column
        // check derives every expected cell from the model value m. Odd m means true, the integer
        // is m, the float m / 4 and the currency raw 3m. The text is t plus m % 7, or empty for 0,
        // and the variant is m or null. It also recounts the trues.
        const auto check = [&] {
            ASSERT_EQ(t.RecordCount(), static_cast<int>(model.size()));
            int trues = 0;
            for (int r = 0; r < t.RecordCount(); ++r) {
                const int m = model[static_cast<size_t>(r)];
                const QString text = m ? QStringLiteral("t%1").arg(m % 7) : QString();
                EXPECT_EQ(b->GetValues(r), m % 2 == 1);
                trues += m % 2 == 1;
                EXPECT_EQ(i->GetValues(r), m);
                EXPECT_EQ(f->GetValues(r), m / 4.0);
                EXPECT_EQ(c->GetValues(r).Raw(), m * 3);
                EXPECT_EQ(s->GetValues(r), text);
                EXPECT_EQ(ds->GetValues(r), text);
                EXPECT_EQ(p->GetValues(r), text);
                EXPECT_EQ(v->GetValues(r), m ? Variant(m) : Variant::Null());
            }
            EXPECT_EQ(b->TrueCount(), trues);
        };
        for (int step = 0; step < 150; ++step) {
            const int n = static_cast<int>(model.size());
            // Nine operation kinds; cases 3 and 4 both write, so writes are twice as likely as any
            // other kind.
            switch (rnd(0, 8)) {
            case 0: {
                const int k = rnd(1, 4);
                t.AddRecords(k);
                model.insert(model.end(), static_cast<size_t>(k), 0);
                break;
            }
            case 1: {
                const int at = rnd(0, n), k = rnd(1, 3);
                t.InsertRecords(at, k);
                model.insert(model.begin() + at, static_cast<size_t>(k), 0);
                break;
            }
            case 2:
                if (n > 0) {
                    // k is at most n - at, so the deletion stays inside the table.
                    const int at = rnd(0, n - 1), k = rnd(1, n - at);
                    t.DeleteRecords(at, k);
                    model.erase(model.begin() + at, model.begin() + at + k);
                }
                break;
            case 3:
            case 4:
                if (n > 0) {
                    // m = 0 writes defaults into cells that may already have storage.
                    const int at = rnd(0, n - 1), m = rnd(0, 40);
                    b->SetValues(at, m % 2 == 1);
                    i->SetValues(at, m);
                    f->SetValues(at, m / 4.0);
                    c->SetValues(at, Currency::FromRaw(m * 3));
                    const QString text = m ? QStringLiteral("t%1").arg(m % 7) : QString();
                    s->SetValues(at, text);
                    ds->SetValues(at, text);
                    p->SetValues(at, text);
                    v->SetValues(at, m ? Variant(m) : Variant::Null());
                    model[static_cast<size_t>(at)] = m;
                }
                break;
            case 5:
                if (n > 0) {
                    const int x = rnd(0, n - 1), y = rnd(0, n - 1);
                    // Exchange and move are column operations, so the step applies them to each
                    // column in turn; x may equal y.
                    for (int k = 0; k < t.ColumnCount(); ++k)
                        t.Columns(k)->ExchangeItems(x, y);
                    std::swap(model[static_cast<size_t>(x)], model[static_cast<size_t>(y)]);
                }
                break;
            case 6:
                if (n > 0) {
                    const int x = rnd(0, n - 1), y = rnd(0, n - 1);
                    for (int k = 0; k < t.ColumnCount(); ++k)
                        t.Columns(k)->MoveItem(x, y);
                    // MoveItem(x, y) is modelled as removing the item at x and inserting it at y.
                    const int m = model[static_cast<size_t>(x)];
                    model.erase(model.begin() + x);
                    model.insert(model.begin() + y, m);
                }
                break;
            case 7:
                if (n > 0) {
                    // none, some scattered, or every row
                    const int keepOneIn = rnd(0, 3);
                    std::vector<int> rows;
                    for (int r = 0; r < n; ++r)
                        if (keepOneIn == 0 ? rnd(0, 1) == 0 : keepOneIn == 3 || r % (keepOneIn + 1) != 0)
                            rows.push_back(r);
                    t.DeleteRecordSet(rows);
                    // The model erases from the back so that the earlier indexes stay valid.
                    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                        model.erase(model.begin() + *it);
                    // Deleting every row as a set must release storage in every column.
                    if (rows.size() == size_t(n)) {
                        EXPECT_FALSE(b->HasStorage() || i->HasStorage() || s->HasStorage() || ds->HasStorage()
                            || v->HasStorage() || p->HasStorage());
                    }
                }
                break;
            case 8: {
                // default records at scattered rows of the table after, or
                // at every row
                const int k = rnd(1, 6);
                std::vector<int> rows;
                for (int r = 0; r < n + k && int(rows.size()) < k; ++r)
                    if (rnd(0, n + k - 1) < k || n + k - r == k - int(rows.size()))
                        rows.push_back(r);
                t.InsertRecordSet(rows);
                for (const int r : rows)
                    model.insert(model.begin() + r, 0);
                break;
            }
            }
            check();
        }
        // every distinct text of the interned column is held once
        int distinct = 0;
        // The texts run from t0 to t6; counting those still present gives the number of items the
        // interned set must hold, so no unused item may linger.
        for (int k = 0; k < 7; ++k)
            distinct += ds->IndexOf(QStringLiteral("t%1").arg(k), 0) >= 0;
        EXPECT_EQ(ds->Items().ItemCount(), distinct);
    }
}

// Room announced for a number of records is only a hint: columns of every
// kind keep their cells whether records stay below it, pass it, are
// deleted (which releases the storage) and added again, or come after the
// announcement ended.
TEST(cuTable, AnnouncedRoomKeepsEveryCell)
{
    TTable t;
    auto* b = t.AddBooleanColumn();
    auto* i = t.AddIntegerColumn();
    auto* s = t.AddStringColumn();
    auto* ds = t.AddDuplicatedStringColumn();
    auto* v = t.AddVariantColumn();
    auto* p = t.Attach(std::make_unique<TPackedStringColumn>());
    std::vector<int> model;
    const auto append = [&](int ACount) {
        for (int k = 0; k < ACount; ++k) {
            const int r = t.AddRecord();
            // Half the records keep their defaults, and the first value
            // comes only after some records, so storage starts part-way.
            const int m = r > 5 && r % 2 ? r : 0;
            if (m) {
                b->SetValues(r, true);
                i->SetValues(r, m);
                s->SetValues(r, QString::number(m));
                // m % 3 keeps the interned column to three distinct texts.
                ds->SetValues(r, QString::number(m % 3));
                v->SetValues(r, Variant(m));
                p->SetValues(r, QString::number(m));
            }
            model.push_back(m);
        }
    };
    const auto check = [&] {
        ASSERT_EQ(t.RecordCount(), static_cast<int>(model.size()));
        for (int r = 0; r < t.RecordCount(); ++r) {
            const int m = model[static_cast<size_t>(r)];
            EXPECT_EQ(b->GetValues(r), m != 0) << r;
            EXPECT_EQ(i->GetValues(r), m) << r;
            EXPECT_EQ(s->GetValues(r), m ? QString::number(m) : QString()) << r;
            EXPECT_EQ(ds->GetValues(r), m ? QString::number(m % 3) : QString()) << r;
            EXPECT_EQ(v->GetValues(r), m ? Variant(m) : Variant::Null()) << r;
            EXPECT_EQ(p->GetValues(r), m ? QString::number(m) : QString()) << r;
        }
    };
    // Reserving room adds no records; the check after each append confirms the count matches the
    // model.
    t.ReserveRecords(50);
    append(30); // below the room
    check();
    append(45); // past it
    check();
    // Deleting 20 records from index 10 corresponds to erasing model entries 10 through 29.
    t.DeleteRecords(10, 20);
    model.erase(model.begin() + 10, model.begin() + 30);
    check();
    t.ClearRecords();
    model.clear();
    append(60); // the room still announced after the storage was released
    check();
    // ReserveRecords(0) ends the announcement, and appending afterwards must still keep every
    // cell.
    t.ReserveRecords(0);
    append(40);
    check();
    // Each nonzero model value wrote true, so their count must equal TrueCount.
    EXPECT_EQ(b->TrueCount(),
        static_cast<int>(std::count_if(model.begin(), model.end(), [](int m) { return m != 0; })));

    // Room large enough to be made present ahead of the cells (the string
    // cells), of an odd size (blocks and steps end inside pages): filled
    // part-way, past it, cut in the middle, released and announced again.
    t.ReserveRecords(30'011);
    append(21'001);
    check();
    // 21'001 + 10'007 = 31'008 records, which passes the announced 30'011.
    append(10'007);
    check();
    // Deletes 9'011 records from 15'001, that is, model entries 15'001 through 24'011, which is
    // why the erase ends at 24'012.
    t.DeleteRecords(15'001, 9'011);
    model.erase(model.begin() + 15'001, model.begin() + 24'012);
    check();
    t.ClearRecords();
    model.clear();
    // Announces exactly as many records as are then appended.
    t.ReserveRecords(23'337);
    append(23'337);
    check();
}
