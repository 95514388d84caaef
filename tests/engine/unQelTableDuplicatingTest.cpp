// Duplicating a record with its sub records, uniting records and finding
// links, over a real database folder.
#include "QelDataBaseTestSupport.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "tests/support/ActiveLanguage.h"
#include "tests/support/FolderExchange.h"
#include "tests/support/TestUtils.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

// The five slots are passed by address both to Descriptors() and to the table lookups in Need and
// OpenSchema.
const TQelTableSlot ClientsSlot { "Clients" };
const TQelTableSlot DocsSlot { "ClientDocs" };
const TQelTableSlot OrdersSlot { "Orders" };
const TQelTableSlot LinesSlot { "Lines" };
const TQelTableSlot PaymentsSlot { "Payments" };

// Returns the table a slot names, fetched through the owning database. CreateFields uses it to get
// a reference's target table. The cast assumes every table here belongs to a TQelDataBase.
TQelTable* Need(TQelCustomTable* ATable, const TQelTableSlot* ASlot)
{
    return static_cast<TQelDataBase*>(ATable->DataBase())->CheckTableCreated(ASlot);
}

// A reference that counts how often it is asked for an ID or read whole.
class TCountingRefField : public TQelRefField
{
    // Lets the factory reach the protected constructor, as in each table class below.
    friend struct ::TObjectFactory;

public:
    // Shared by every instance and bumped by both overrides. Tests zero it and then check how many
    // times each record's reference was consulted: once per record for a whole link walk, and only
    // once in all when the walk stops at the first link.
    static inline int Calls = 0;
    bool HasID(const TID& AID) override
    {
        ++Calls;
        return TQelRefField::HasID(AID);
    }
    TIDs GetIDs() override
    {
        ++Calls;
        return TQelRefField::GetIDs();
    }

protected:
    // Protected, so the field is made only through TQelField::CreateEx, as TOrdersTable does.
    TCountingRefField() = default;
};

class TClientsTable : public TQelTable
{
    friend struct ::TObjectFactory;

protected:
    TClientsTable() = default;
    // Notes is here because uniting joins the notes of both records. The descriptor gives this
    // table attached files, so uniting clients also renames files.
    void CreateFields() override
    {
        AddNameField();
        AddNotesField();
    }
};

class TDocsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelRefField* Client = nullptr;

protected:
    TDocsTable() = default;
    // The owner flag makes each document a sub record of its client. The tests expect this
    // reference not to count in GetLinksTo, and a document of a united source to be gone
    // afterwards.
    void CreateFields() override
    {
        AddNameField();
        Client = AddRefField(QStringLiteral("Client"), QStringLiteral("Client"), Need(this, &ClientsSlot),
            { foLinkToOwnerTable });
    }
};

class TOrdersTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    // Key gets a fresh value on each duplication through DuplicateFieldValue.
    TQelStringField* Key = nullptr;
    // Declared as the counting class so the link tests can count reads of this one field; Guests
    // is not counted.
    TCountingRefField* Client = nullptr;
    TQelRefsField* Guests = nullptr;
    TQelCurrencyField* PriceReceived = nullptr;
    TQelPricesField* Prices = nullptr;
    // Numbers the keys made by duplication; starts at 0, so the first copy gets K1.
    int KeyCounter = 0;
    // Hook called while a record is duplicated, with the value about to be copied. Only Key is
    // rewritten, as "K" plus the incremented counter. Every other field keeps AValue untouched:
    // the first duplicate gets K1, a second would get K2.
    void DuplicateFieldValue(TQelField* AField, Variant& AValue) override
    {
        if (AField == Key)
            AValue = Variant(QStringLiteral("K") + QString::number(++KeyCounter));
    }

protected:
    TOrdersTable() = default;
    // Client is built with CreateEx so it can be the counting class, and its target is set
    // afterwards with SetRefTo. With no options it is a plain reference: it counts as a link and
    // its value is copied as is on duplication. foNoDuplicate leaves PriceReceived null in a copy.
    // The new-record default makes a copy's Prices read "standard" even when the source holds
    // "special".
    void CreateFields() override
    {
        AddNameField();
        Key = AddStringField(QStringLiteral("Key"), QStringLiteral("Key"));
        TQelTable* clients = Need(this, &ClientsSlot);
        Client = TQelField::CreateEx<TCountingRefField>(
            this, QStringLiteral("Client"), QStringLiteral("Client"), {});
        Client->SetRefTo(clients);
        Guests = AddRefsField(QStringLiteral("Guests"), QStringLiteral("Guests"), clients);
        PriceReceived = AddCurrencyField(
            QStringLiteral("PriceReceived"), QStringLiteral("Received"), { foNoDuplicate });
        Prices = AddPricesField(QStringLiteral("Prices"), QStringLiteral("Prices"), pfmDays);
        Prices->SetNewRecordDefaultValue(Variant(QStringLiteral("standard")));
    }
};

class TLinesTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelRefField* Order = nullptr;
    TQelRefField* Prev = nullptr;

protected:
    TLinesTable() = default;
    // Order with the owner flag makes lines sub records that are copied with their order. Prev
    // points into this same table, so in a copy it must be turned toward the copied line, and a
    // line can be a link to another line.
    void CreateFields() override
    {
        AddNameField();
        Order = AddRefField(QStringLiteral("Order"), QStringLiteral("Order"), Need(this, &OrdersSlot),
            { foLinkToOwnerTable });
        Prev = AddRefField(QStringLiteral("Prev"), QStringLiteral("Previous line"), this);
    }
};

class TPaymentsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelRefField* Order = nullptr;

protected:
    TPaymentsTable() = default;
    // Owned by an order like a line, but the extra no-copy flag keeps payments out of a duplicated
    // order's sub records.
    void CreateFields() override
    {
        AddNameField();
        Order = AddRefField(QStringLiteral("Order"), QStringLiteral("Order"), Need(this, &OrdersSlot),
            { foLinkToOwnerTable, foLinkToOwnerTableNoCopy });
    }
};

// Built once, on first call, in a function-local static; C++ makes that initialization
// thread-safe. Only Clients is given qtoAttachedFiles, which is why uniting clients touches a
// files folder and uniting orders does not.
const TQelTableDescriptors& Descriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&ClientsSlot, TQelTableClass::Of<TClientsTable>(), "C", "Clients", { qtoAttachedFiles });
        d.Add(&DocsSlot, TQelTableClass::Of<TDocsTable>(), "D", "ClientDocs", {});
        d.Add(&OrdersSlot, TQelTableClass::Of<TOrdersTable>(), "O", "Orders", {});
        d.Add(&LinesSlot, TQelTableClass::Of<TLinesTable>(), "N", "Lines", {});
        d.Add(&PaymentsSlot, TQelTableClass::Of<TPaymentsTable>(), "Y", "Payments", {});
        return d;
    }();
    return descriptors;
}

// Two 22-character IDs, as the system makes them.
const TID IdA = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA");
const TID IdB = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBB");
const TID IdC = QStringLiteral("CCCCCCCCCCCCCCCCCCCCCC");

class DuplicatingTest : public DataBaseFixture
{
protected:
    // Opens the database in the fixture's folder and casts each table to its own class. Every open
    // raises each table's reference count. So every reopen in the tests first runs the DecRefCount
    // loop and resets DataBase, and TearDown does the same.
    void OpenSchema()
    {
        DataBase = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get(), &Descriptors());
        Clients = static_cast<TClientsTable*>(DataBase->Table(&ClientsSlot));
        Docs = static_cast<TDocsTable*>(DataBase->Table(&DocsSlot));
        Orders = static_cast<TOrdersTable*>(DataBase->Table(&OrdersSlot));
        Lines = static_cast<TLinesTable*>(DataBase->Table(&LinesSlot));
        Payments = static_cast<TPaymentsTable*>(DataBase->Table(&PaymentsSlot));
        for (TQelTable* table : Tables())
            table->IncRefCount();
    }
    // The loop only runs when OpenSchema ran, since the table pointers are null otherwise. The
    // database is released before the base class's TearDown runs.
    void TearDown() override
    {
        if (DataBase)
            for (TQelTable* table : Tables())
                table->DecRefCount();
        DataBase.reset();
        DataBaseFixture::TearDown();
    }
    // Fixed order of the five tables; all null until OpenSchema runs.
    std::vector<TQelTable*> Tables() { return { Clients, Docs, Orders, Lines, Payments }; }
    // Appends a record with a name; ASet fills the rest.
    template <class TSet> void Add(TQelTable* ATable, const TID& AID, const QString& AName, TSet ASet)
    {
        // The new record stays open for editing while ASet runs, so ASet sets fields of that
        // record, and Post then writes it. Records added between BeginTransaction and
        // EndTransaction go into one commit.
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName);
        ASet();
        ATable->Post();
    }
    void Add(TQelTable* ATable, const TID& AID, const QString& AName)
    {
        Add(ATable, AID, AName, [] {});
    }
    // Moves the table's current record to AID as a side effect, which callers rely on to read
    // other fields of that record next. Returns "<missing>" when AID is absent, an empty string
    // for a null field, and otherwise the field's file text.
    static QString Value(TQelTable* ATable, const TID& AID, TQelField* AField)
    {
        if (!ATable->Locate(AID))
            return QStringLiteral("<missing>");
        return AField->IsNull() ? QString() : AField->AsVariant().ToFileText();
    }
    // The IDs of a table's records, in row order.
    static TIDs IDs(TQelTable* ATable) { return ATable->CollectAll(); }

    std::unique_ptr<TQelDataBase> DataBase;
    TClientsTable* Clients = nullptr;
    TDocsTable* Docs = nullptr;
    TOrdersTable* Orders = nullptr;
    TLinesTable* Lines = nullptr;
    TPaymentsTable* Payments = nullptr;
};

} // namespace

TEST_F(DuplicatingTest, ARecordWithThreeSubRecordsIsCopiedInOneTransaction)
{
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    Add(Clients, IdC, QStringLiteral("Carl"));
    Add(Orders, QStringLiteral("O1"), QStringLiteral("Trip"), [&] {
        Orders->Key->SetValue(QStringLiteral("K0"));
        Orders->Client->SetValue(IdC);
        Orders->PriceReceived->SetValue(Currency::FromInt(100));
        Orders->Prices->SetValueStr(QStringLiteral("special"));
    });
    Add(Lines, QStringLiteral("L1"), QStringLiteral("first"),
        [&] { Lines->Order->SetValue(QStringLiteral("O1")); });
    for (const char* id : { "L2", "L3" })
        Add(Lines, QString::fromLatin1(id), QStringLiteral("next"), [&] {
            Lines->Order->SetValue(QStringLiteral("O1"));
            Lines->Prev->SetValue(QStringLiteral("L1"));
        });
    Add(Payments, QStringLiteral("P1"), QStringLiteral("cash"),
        [&] { Payments->Order->SetValue(QStringLiteral("O1")); });
    DataBase->EndTransaction();
    // The duplication below must add exactly one data file, so all its records are written in a
    // single transaction.
    const int files = int(DataFiles().size());

    ASSERT_TRUE(Orders->Locate(QStringLiteral("O1")));
    Orders->DuplicateCurrentAndSubRecords();
    EXPECT_EQ(DataFiles().size(), files + 1);

    // The copy is current: a new key, no received price (foNoDuplicate),
    // the prices at their new-record default, the client not copied kept.
    const TID copy = Orders->Cur();
    EXPECT_EQ(Orders->RecordCount(), 2);
    EXPECT_NE(copy, QStringLiteral("O1"));
    EXPECT_EQ(Orders->Name()->Value(), QStringLiteral("Trip"));
    // K0 is replaced by the first value of the key counter.
    EXPECT_EQ(Orders->Key->Value(), QStringLiteral("K1"));
    EXPECT_TRUE(Orders->PriceReceived->IsNull());
    EXPECT_EQ(Orders->Prices->ValueStr(), QStringLiteral("standard"));
    EXPECT_EQ(Orders->Client->Value(), IdC);
    // The client record is only referred to, so no new client appears.
    EXPECT_EQ(Clients->RecordCount(), 1);
    // Payments are not copied (foLinkToOwnerTableNoCopy).
    EXPECT_EQ(Payments->RecordCount(), 1);

    // Three new lines owned by the copy; their references among each other
    // point to the copies.
    const TIDs lines = IDs(Lines);
    // Three originals plus three copies; the checks take the copies as the last three rows, after
    // the originals.
    ASSERT_EQ(lines.size(), 6);
    TID firstCopy;
    for (const TID& id : lines.mid(3)) {
        EXPECT_EQ(Value(Lines, id, Lines->Order), copy);
        // Value has just located the copy, so Name() reads that line.
        if (Lines->Name()->Value() == QStringLiteral("first"))
            firstCopy = id;
    }
    ASSERT_FALSE(firstCopy.isEmpty());
    // The two copies that were copied from L2 and L3 must point Prev at the copy of "first", not
    // at L1.
    for (const TID& id : lines.mid(3)) {
        if (id != firstCopy) {
            EXPECT_EQ(Value(Lines, id, Lines->Prev), firstCopy);
        }
    }
    // Remapping touches only the copies; the original L2 still points at L1.
    EXPECT_EQ(Value(Lines, QStringLiteral("L2"), Lines->Prev), QStringLiteral("L1"));

    // Another computer replaying the files sees the same records.
    for (TQelTable* table : Tables())
        table->DecRefCount();
    // Reopening reads everything back from the data files, checking that the commit alone holds
    // the duplication.
    DataBase.reset();
    OpenSchema();
    // Row order survives the replay too.
    EXPECT_EQ(IDs(Lines), lines);
    for (const TID& id : lines.mid(3))
        EXPECT_EQ(Value(Lines, id, Lines->Order), copy);
    EXPECT_EQ(Value(Orders, copy, Orders->Key), QStringLiteral("K1"));
}

TEST_F(DuplicatingTest, UnitingTurnsEveryReferenceJoinsNotesAndMovesFiles)
{
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    Add(Clients, IdA, QStringLiteral("Ann"), [&] { Clients->Notes()->SetValue(QStringLiteral("note A")); });
    Add(Clients, IdB, QStringLiteral("Ann B"), [&] { Clients->Notes()->SetValue(QStringLiteral("note B")); });
    Add(Clients, IdC, QStringLiteral("Carl"));
    Add(Docs, QStringLiteral("D1"), QStringLiteral("passport"), [&] { Docs->Client->SetValue(IdA); });
    Add(Docs, QStringLiteral("D2"), QStringLiteral("visa"), [&] { Docs->Client->SetValue(IdB); });
    Add(Orders, QStringLiteral("O1"), QStringLiteral("one"), [&] {
        Orders->Client->SetValue(IdA);
        Orders->Guests->SetValue({ IdA, IdC });
    });
    Add(Orders, QStringLiteral("O2"), QStringLiteral("two"), [&] {
        Orders->Client->SetValue(IdC);
        Orders->Guests->SetValue({ IdB, IdA });
    });
    DataBase->EndTransaction();
    // The path ends with a separator, so file names are appended straight to it.
    const QString folder = DataBase->AttachedFilesPath(Clients);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Attached files belong to a client by their ID prefix. IdA has two files, one of them
    // clashing with a file of IdB. The lowercase prefix is not IdA's.
    for (const QString& name :
        { IdA + "-passport.pdf", IdA + "-visa.pdf", IdB + "-visa.pdf", IdA.toLower() + "-other.pdf" })
        ASSERT_TRUE(WriteWholeFile(folder + name, name.toUtf8()));
    // Counted so the refused attempts can be shown to write no data file.
    const int files = int(DataFiles().size());

    // Refused before any change: the same record, a missing one, an ID
    // that cannot name a file.
    struct TRefused
    {
        TID Source, Target;
    };
    // The cases are a record into itself, a missing target, a missing source, and a source that is
    // a relative path. Each must throw and leave the clients and documents as they were.
    for (const TRefused& c : { TRefused { IdA, IdA }, TRefused { IdA, QStringLiteral("missing") },
             TRefused { QStringLiteral("nothere"), IdB }, TRefused { QStringLiteral("../x"), IdB } }) {
        SCOPED_TRACE((c.Source + " " + c.Target).toStdString());
        EXPECT_THROW(Clients->UniteRecords(c.Source, c.Target, false), Exception);
        EXPECT_EQ(IDs(Clients), (TIDs { IdA, IdB, IdC }));
        EXPECT_EQ(Docs->RecordCount(), 2);
    }
    EXPECT_EQ(DataFiles().size(), files);

    // A is united into B: A's record goes, and every reference to A is turned to B.
    Clients->UniteRecords(IdA, IdB, false);
    EXPECT_EQ(DataFiles().size(), files + 1);
    EXPECT_EQ(IDs(Clients), (TIDs { IdB, IdC }));
    // The target's notes come first, then the source's, joined by CRLF.
    EXPECT_EQ(Value(Clients, IdB, Clients->Notes()), QStringLiteral("note B\r\nnote A"));
    // D1, owned by A, is gone with A; D2 was already B's.
    EXPECT_EQ(IDs(Docs), TIDs { QStringLiteral("D2") });
    EXPECT_EQ(Value(Orders, QStringLiteral("O1"), Orders->Client), IdB);
    ASSERT_TRUE(Orders->Locate(QStringLiteral("O1")));
    // O1's guests {A, C} become {B, C}.
    EXPECT_EQ(Orders->Guests->Value(), (TIDs { IdB, IdC }));
    // A list may hold the target twice.
    ASSERT_TRUE(Orders->Locate(QStringLiteral("O2")));
    // O2's guests {B, A} become {B, B}: the list is not de-duplicated.
    EXPECT_EQ(Orders->Guests->Value(), (TIDs { IdB, IdB }));
    EXPECT_EQ(Orders->Client->Value(), IdC);
    // Files move without replacing; the prefix matches case-sensitively.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
        (QStringList {
            IdB + "-passport.pdf", IdB + "-visa 1.pdf", IdB + "-visa.pdf", IdA.toLower() + "-other.pdf" }));
    // B's own visa keeps its name and content, and A's visa goes to "visa 1".
    EXPECT_EQ(ReadWholeFile(folder + IdB + "-visa.pdf"), (IdB + "-visa.pdf").toUtf8());
    EXPECT_EQ(ReadWholeFile(folder + IdB + "-visa 1.pdf"), (IdA + "-visa.pdf").toUtf8());
}

// A uniting whose commit cannot be written (a full disk, a read-only
// data folder) is taken back whole: each record keeps its own attached
// files, in that session and for the next program that opens the folder.
// Once the commit is written the files move.
TEST_F(DuplicatingTest, AUnitingWhoseCommitFailsLeavesEachRecordItsOwnFiles)
{
    // A fourth client so the second case has a source and target of its own.
    const TID idD = QStringLiteral("DDDDDDDDDDDDDDDDDDDDDD");
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    Add(Clients, IdA, QStringLiteral("Ann"));
    Add(Clients, IdB, QStringLiteral("Bob"));
    Add(Clients, IdC, QStringLiteral("Carl"));
    Add(Clients, idD, QStringLiteral("Dora"));
    DataBase->EndTransaction();
    const QString folder = DataBase->AttachedFilesPath(Clients);
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList own;
    for (const TID& id : { IdA, IdB, IdC, idD })
        own << id + "-passport.jpg";
    for (const QString& name : own)
        ASSERT_TRUE(WriteWholeFile(folder + name, name.toUtf8()));
    // Every record is there (a record taken back may stand at the end).
    const auto expectOwnFiles = [&](const TIDs& AClients) {
        TIDs ids = IDs(Clients);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, AClients);
        QStringList names;
        for (const TID& id : AClients)
            names << id + "-passport.jpg";
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), names);
        for (const QString& name : names)
            EXPECT_EQ(ReadWholeFile(folder + name), name.toUtf8());
    };

    struct TCase
    {
        int Error; // a full disk, a read-only data folder
        TID Source, Target;
        TIDs Before;
    };
    // Case one unites A into B on a full disk. Case two unites C into D on a read-only folder.
    // Case two's Before lacks A because the end of case one really united A into B.
    for (const TCase& c : { TCase { ENOSPC, IdA, IdB, { IdA, IdB, IdC, idD } },
             TCase { EROFS, IdC, idD, { IdB, IdC, idD } } }) {
        SCOPED_TRACE(c.Error);
        // Counted fresh per case, since case one adds a file once its uniting succeeds.
        const int files = int(DataFiles().size());
        {
            // The inner block bounds the faulting file system. The first NewWritableFile call
            // fails once with the case's errno; the reopen and the later successful uniting run
            // without faults.
            TFaultFileSystem faults(DefaultFileSystem());
            TFileSystemInstaller installed(&faults);
            faults.SetFaultError(c.Error);
            faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("NewWritableFile"));
            try {
                Clients->UniteRecords(c.Source, c.Target, false);
                ADD_FAILURE() << "united";
            } catch (const EInOutError& E) {
                // The error text must carry the reason for that errno.
                EXPECT_TRUE(E.Message().contains(FileErrorReason(c.Error))) << E.what();
            }
            // Proves the fault was actually reached, not that the uniting failed some other way.
            EXPECT_TRUE(faults.FaultHappened());
        }
        // No data file was written, and every passport still carries its own record's name and
        // content.
        EXPECT_EQ(int(DataFiles().size()), files);
        expectOwnFiles(c.Before);

        // Reopening from the files must show the same, so nothing of the failed commit was kept.
        for (TQelTable* table : Tables())
            table->DecRefCount();
        DataBase.reset();
        OpenSchema();
        expectOwnFiles(c.Before);

        // Written, the uniting takes the source's files to the target.
        Clients->UniteRecords(c.Source, c.Target, false);
        // This time one data file is added, the source's file becomes the target's "passport 1",
        // and the target's own file is untouched.
        EXPECT_EQ(int(DataFiles().size()), files + 1);
        TIDs after = c.Before;
        after.removeAll(c.Source);
        TIDs ids = IDs(Clients);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, after);
        EXPECT_FALSE(QFile::exists(folder + c.Source + "-passport.jpg"));
        EXPECT_EQ(
            ReadWholeFile(folder + c.Target + "-passport 1.jpg"), (c.Source + "-passport.jpg").toUtf8());
        EXPECT_EQ(ReadWholeFile(folder + c.Target + "-passport.jpg"), (c.Target + "-passport.jpg").toUtf8());
        // Tidied for the next case: the target keeps one file of its own.
        ASSERT_TRUE(QFile::remove(folder + c.Target + "-passport 1.jpg"));
    }
}

// The attached files are renamed in the files folder as it lies in the
// database folder: a link put in its place that leads out of the database
// folder refuses the uniting before any change; one that stays in it is
// followed, as an upload follows it.
TEST_F(DuplicatingTest, UnitingFollowsNoFilesFolderLinkOutOfTheDataBase)
{
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    Add(Clients, IdA, QStringLiteral("Ann"));
    Add(Clients, IdB, QStringLiteral("Bob"));
    DataBase->EndTransaction();
    // The files folder's path without its trailing separator is where the symlink is put.
    const QString folder = DataBase->AttachedFilesPath(Clients);
    const QString link = folder.chopped(1);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString inside = Dir.filePath(QStringLiteral("Moved"));
    ASSERT_TRUE(QDir().mkpath(inside));
    const QString name = IdA + QStringLiteral("-passport.pdf");
    // First round links outside the database folder, second round links to a folder inside it. A
    // still exists in round two because round one was refused.
    for (const QString& target : { outside.path(), inside }) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_TRUE(WriteWholeFile(target + u'/' + name, "scan"));
        // Drops the previous round's link; in the first round there is none and the failure is
        // ignored.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        const int files = int(DataFiles().size());
        if (target == outside.path()) {
            try {
                Clients->UniteRecords(IdA, IdB, false);
                ADD_FAILURE() << "united";
            } catch (const Exception& E) {
                // The refusal must name the files folder in native separators, with no record or
                // data file changed and the outside file not renamed.
                EXPECT_TRUE(E.Message().contains(QDir::toNativeSeparators(folder))) << E.what();
            }
            EXPECT_EQ(IDs(Clients), (TIDs { IdA, IdB }));
            EXPECT_EQ(DataFiles().size(), files);
            EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList { name });
        } else {
            // A folder inside the database folder is followed: A's file in it is renamed to B's
            // prefix.
            Clients->UniteRecords(IdA, IdB, false);
            EXPECT_EQ(IDs(Clients), TIDs { IdB });
            EXPECT_EQ(
                QDir(target).entryList(QDir::Files), QStringList { IdB + QStringLiteral("-passport.pdf") });
        }
    }
}

// The files folder is held open from its check on: exchanged for a link to
// another folder before the renames, it is still the folder renamed in, and
// nothing of the other folder is renamed.
TEST_F(DuplicatingTest, UnitingRenamesInTheFilesFolderItChecked)
{
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    Add(Clients, IdA, QStringLiteral("Ann"));
    Add(Clients, IdB, QStringLiteral("Bob"));
    DataBase->EndTransaction();
    // The files folder itself, without a trailing separator, since the exchange works on the
    // folder path.
    const QString folder = DataBase->AttachedFilesPath(Clients).chopped(1);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString name = IdA + QStringLiteral("-passport.pdf");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both folders hold a file named for A, so a rename in the wrong folder would show.
    for (const QString& target : { folder, outside.path() })
        ASSERT_TRUE(WriteWholeFile(target + u'/' + name, "scan"));

    // Arranges for the checked folder to be swapped for a link to outside while the uniting runs.
    // Exchanged() confirms the swap happened.
    TFolderExchangeAtListing exchange(folder, outside.path());
    Clients->UniteRecords(IdA, IdB, false);
    ASSERT_TRUE(exchange.Exchanged());
    EXPECT_EQ(IDs(Clients), TIDs { IdB });
    // The file outside keeps A's name; only the folder checked before the swap, found through
    // exchange.Real(), has the rename.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList { name });
    EXPECT_EQ(
        QDir(exchange.Real()).entryList(QDir::Files), QStringList { IdB + QStringLiteral("-passport.pdf") });
}

// Another folder put in the database folder's place while the program runs
// refuses the database folder. Uniting records of a table that keeps no
// attached files needs no files folder and goes on; the change is written
// where the transaction ends, once the folder is back. Uniting records of a
// table that keeps attached files is refused whole, with the folder's text:
// no folder then tells which files the source has, and nothing of the other
// folder is looked at or changed.
TEST_F(DuplicatingTest, UnitingWhileTheDataBaseFolderIsRefusedNeedsTheFolderOnlyForFiles)
{
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    Add(Clients, IdA, QStringLiteral("Ann"));
    Add(Clients, IdB, QStringLiteral("Bob"));
    Add(Orders, QStringLiteral("O1"), QStringLiteral("one"), [&] { Orders->Client->SetValue(IdA); });
    Add(Orders, QStringLiteral("O2"), QStringLiteral("two"), [&] { Orders->Client->SetValue(IdB); });
    DataBase->EndTransaction();
    // Ends with a separator, so the passport name is appended straight to it.
    const QString files = DataBase->AttachedFilesPath(Clients);
    const QString passport = IdA + QStringLiteral("-passport.pdf");
    ASSERT_TRUE(QDir().mkpath(files));
    ASSERT_TRUE(WriteWholeFile(files + passport, "scan"));
    // A member's copy with the same names.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString otherFiles = other.filePath(QStringLiteral("ClientsFiles"));
    ASSERT_TRUE(QDir().mkpath(otherFiles));
    ASSERT_TRUE(WriteWholeFile(otherFiles + u'/' + passport, "copy"));
    const QString path = Dir.path();
    // The whole database folder is now a link to other. The scope guard restores it and removes
    // any ".real" leftover on every exit, even after a failed assertion.
    ASSERT_TRUE(ExchangeFolderForLink(path, other.path()));
    // Cleared once the folder is put back by hand, so the guard does not put it back twice.
    bool exchanged = true;
    const auto putBack = qScopeGuard([&] {
        if (exchanged)
            ExchangeFolderBack(path);
        QFile::remove(path + QStringLiteral(".real"));
    });

    // English, so the exact refusal text below can be compared.
    const TActiveLanguage english(LangEnglishUS);
    // Both unitings run in this open transaction; nothing is written before EndTransaction.
    DataBase->BeginTransaction(qtpNormal);
    // Orders keep no attached files, so their uniting goes on while the folder is refused.
    EXPECT_NO_THROW(Orders->UniteRecords(QStringLiteral("O1"), QStringLiteral("O2"), false));
    EXPECT_EQ(IDs(Orders), TIDs { QStringLiteral("O2") });
    try {
        Clients->UniteRecords(IdA, IdB, false);
        ADD_FAILURE() << "united";
    } catch (const EDataBaseFolderReplaced& E) {
        EXPECT_EQ(E.Message(),
            QStringLiteral("The database folder %1 is no longer the folder the program opened: it was "
                           "replaced, moved or mounted again since. Put the folder back (or mount the share "
                           "again) and try again: an open card keeps your changes until you press OK in it "
                           "again.")
                .arg(ShownPath(path + u'/')));
    }
    // The refused client uniting changed nothing, and O2 still refers to B.
    EXPECT_EQ(IDs(Clients), (TIDs { IdA, IdB }));
    EXPECT_EQ(Value(Orders, QStringLiteral("O2"), Orders->Client), IdB);
    ASSERT_TRUE(ExchangeFolderBack(path));
    exchanged = false;
    // The folder is back before the transaction ends, so the orders uniting is written here.
    DataBase->EndTransaction();
    // Neither the real files folder nor the other copy was renamed, and nothing was added to the
    // other folder.
    EXPECT_EQ(QDir(files).entryList(QDir::Files), QStringList { passport });
    EXPECT_EQ(QDir(otherFiles).entryList(QDir::Files), QStringList { passport });
    EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("ClientsFiles") });

    // Another computer replaying the files sees the uniting.
    for (TQelTable* table : Tables())
        table->DecRefCount();
    DataBase.reset();
    // The reopen replays the files: the orders uniting was committed, and the clients are both
    // still there.
    OpenSchema();
    EXPECT_EQ(IDs(Orders), TIDs { QStringLiteral("O2") });
    EXPECT_EQ(IDs(Clients), (TIDs { IdA, IdB }));
}

TEST_F(DuplicatingTest, LinksStopAtTheFirstOrCollectEveryFieldAndTarget)
{
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    Add(Clients, IdA, QStringLiteral("Ann"));
    Add(Clients, IdB, QStringLiteral("Bob"));
    // Every order refers to A as client and to both A and B as guests.
    for (int i = 1; i <= 5; ++i)
        Add(Orders, QStringLiteral("O%1").arg(i), QStringLiteral("order"), [&] {
            Orders->Client->SetValue(IdA);
            Orders->Guests->SetValue({ IdA, IdB });
        });
    Add(Lines, QStringLiteral("L1"), QStringLiteral("a"),
        [&] { Lines->Order->SetValue(QStringLiteral("O1")); });
    // L2 and L3 point at L1 through Prev only, with no owner; L1's owner reference to O1 should
    // not count.
    Add(Lines, QStringLiteral("L2"), QStringLiteral("b"),
        [&] { Lines->Prev->SetValue(QStringLiteral("L1")); });
    Add(Lines, QStringLiteral("L3"), QStringLiteral("c"),
        [&] { Lines->Prev->SetValue(QStringLiteral("L1")); });
    Add(Docs, QStringLiteral("D1"), QStringLiteral("doc"), [&] { Docs->Client->SetValue(IdA); });
    DataBase->EndTransaction();

    // Without a list the first record with a link ends the walk.
    TCountingRefField::Calls = 0;
    EXPECT_TRUE(Orders->GetLinksTo(Clients, { IdA }, nullptr, false));
    // Only O1's Client was read before the walk stopped.
    EXPECT_EQ(TCountingRefField::Calls, 1);
    // With a list: one entry per record, field and target.
    TQelLinks links;
    EXPECT_TRUE(Orders->GetLinksTo(Clients, { IdA, IdB }, &links, false));
    // Five orders times three links each (Client to A, Guests to A, Guests to B) gives 15.
    EXPECT_EQ(links.size(), 15u);
    EXPECT_EQ(links[0].RecordID, QStringLiteral("O1"));
    EXPECT_EQ(links[0].Field, Orders->Client);
    EXPECT_EQ(links[1].Field, Orders->Guests);
    EXPECT_EQ(links[2].Field, Orders->Guests);
    // Owner references do not count.
    EXPECT_FALSE(Lines->GetLinksTo(Orders, { QStringLiteral("O1") }, nullptr, false));
    EXPECT_FALSE(Docs->GetLinksTo(Clients, { IdA }, nullptr, false));
    // A record that is itself a target counts only when asked.
    links.clear();
    // L2 refers to L1 but is itself a target, so only L3 counts.
    EXPECT_TRUE(Lines->GetLinksTo(Lines, { QStringLiteral("L1"), QStringLiteral("L2") }, &links, false));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].RecordID, QStringLiteral("L3"));
    links.clear();
    EXPECT_TRUE(Lines->GetLinksTo(Lines, { QStringLiteral("L1"), QStringLiteral("L2") }, &links, true));
    EXPECT_EQ(links.size(), 2u);
    // Nothing refers to L2 or L3.
    EXPECT_FALSE(Lines->GetLinksTo(Lines, { QStringLiteral("L2"), QStringLiteral("L3") }, nullptr, false));

    // The database asks every table.
    EXPECT_TRUE(DataBase->HasLinksTo(Clients, { IdB }, nullptr, false));
    // Only the owner reference of L1 refers to an order, and to O1 rather than O2, so nothing
    // counts.
    EXPECT_FALSE(DataBase->HasLinksTo(Orders, { QStringLiteral("O2") }, nullptr, false));
    links.clear();
    EXPECT_TRUE(DataBase->HasLinksTo(Lines, { QStringLiteral("L1") }, &links, true));
    // L2 and L3, both through Prev.
    EXPECT_EQ(links.size(), 2u);
}

TEST_F(DuplicatingTest, LinksComeInTheOrderOfTheTargetsThenTheFields)
{
    OpenSchema();
    DataBase->BeginTransaction(qtpNormal);
    // Each client is named by its ID's first letter.
    for (const TID& id : { IdA, IdB, IdC })
        Add(Clients, id, id.left(1));
    Add(Orders, QStringLiteral("O1"), QStringLiteral("order"), [&] {
        Orders->Client->SetValue(IdA);
        Orders->Guests->SetValue({ IdB, IdA });
    });
    Add(Orders, QStringLiteral("O2"), QStringLiteral("order"), [&] { Orders->Client->SetValue(IdB); });
    Add(Orders, QStringLiteral("O3"), QStringLiteral("order"), [&] {
        Orders->Guests->SetValue({ IdB, IdB });
    });
    Add(Orders, QStringLiteral("O4"), QStringLiteral("order"));
    Add(Lines, QStringLiteral("L1"), QStringLiteral("a"));
    Add(Lines, QStringLiteral("L2"), QStringLiteral("b"),
        [&] { Lines->Prev->SetValue(QStringLiteral("L1")); });
    Add(Lines, QStringLiteral("L3"), QStringLiteral("c"),
        [&] { Lines->Prev->SetValue(QStringLiteral("L2")); });
    DataBase->EndTransaction();

    // "record:field" per link, in the order found.
    const auto shown = [&](const TQelLinks& ALinks) {
        QStringList parts;
        for (const TQelLink& link : ALinks)
            parts << link.RecordID + u':' + link.Field->FieldName();
        return parts.join(u' ');
    };
    struct TCase
    {
        const char* Name;
        TQelTable* From;
        TQelTable* To;
        TIDs Targets;
        bool AddTargets;
        const char* Expected;
    };
    // Trace of the second case, targets {B, A}. In O1, B gives Guests, then A gives Client and
    // Guests. O2 gives Client for B. O3's two Bs give a single Guests. O4 refers to nothing.
    const TCase cases[] = {
        { "a single reference and a list", Orders, Clients, { IdA }, false, "O1:Client O1:Guests" },
        { "by target, then by field; a list holding a target twice links once", Orders, Clients, { IdB, IdA },
            false, "O1:Guests O1:Client O1:Guests O2:Client O3:Guests" },
        { "a target asked twice links twice", Orders, Clients, { IdA, IdA }, false,
            "O1:Client O1:Guests O1:Client O1:Guests" },
        { "no record refers to it", Orders, Clients, { IdC }, false, "" },
        { "a target is not asked about itself", Lines, Lines, { QStringLiteral("L1"), QStringLiteral("L2") },
            false, "L3:Prev" },
        { "unless asked", Lines, Lines, { QStringLiteral("L1"), QStringLiteral("L2") }, true,
            "L2:Prev L3:Prev" },
        { "nothing asked", Orders, Clients, {}, false, "" },
    };
    for (const TCase& c : cases) {
        TQelLinks links;
        const bool found = c.From->GetLinksTo(c.To, c.Targets, &links, c.AddTargets);
        EXPECT_EQ(shown(links), QString::fromUtf8(c.Expected)) << c.Name;
        // The result is true exactly when some link was found.
        EXPECT_EQ(found, !links.empty()) << c.Name;
        // Asking without a list gives the same answer.
        EXPECT_EQ(c.From->GetLinksTo(c.To, c.Targets, nullptr, c.AddTargets), found) << c.Name;
    }

    // Each record's reference is read once, however many records are
    // chosen: 4 orders, 1 + 200 targets, none of them O1..O4's client.
    TIDs many { IdC };
    // C and the X IDs match no order's client. O4's client is null, and O3 has only guests.
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("X%1").arg(i);
    TCountingRefField::Calls = 0;
    EXPECT_FALSE(Orders->GetLinksTo(Clients, many, nullptr, false));
    // One read of Client per order, 4 in all, however many targets are asked.
    EXPECT_EQ(TCountingRefField::Calls, 4);
    TQelLinks links;
    // B makes O1 and O3 link through Guests and O2 through Client; collecting the list still reads
    // each order's Client once.
    many << IdB;
    TCountingRefField::Calls = 0;
    EXPECT_TRUE(Orders->GetLinksTo(Clients, many, &links, false));
    EXPECT_EQ(shown(links), QStringLiteral("O1:Guests O2:Client O3:Guests"));
    EXPECT_EQ(TCountingRefField::Calls, 4);
}
