// Many records deleted in one call (the list's delete of a selection): the
// records left, their sub table records and the references of other tables
// to them, in the session that deleted them and in a later session that
// reads the folder and replays the deletions, whether the deleted records
// came from a table file or from transactions.
#include "QelDataBaseTestSupport.h"

#include "common/cuKnot.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelTransactions.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

const TQelTableSlot GuestsSlot { "BulkGuests" };
const TQelTableSlot NotesSlot { "BulkNotes" };
const TQelTableSlot StaysSlot { "BulkStays" };

class TGuestsTable : public TQelTable
{
    friend struct ::TObjectFactory;

protected:
    TGuestsTable() = default;
    void CreateFields() override { AddNameField(); }
};

// Records of a guest: deleted with it.
class TNotesTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelRefField* Guest = nullptr;

protected:
    TNotesTable() = default;
    void CreateFields() override
    {
        AddNameField();
        auto* dataBase = static_cast<TQelDataBase*>(DataBase());
        Guest = AddRefField(QStringLiteral("Guest"), QStringLiteral("Guest"),
            dataBase->CheckTableCreated(&GuestsSlot), { foLinkToOwnerTable });
    }
};

// Records that name a guest without belonging to it.
class TStaysTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    TQelRefField* Guest = nullptr;

protected:
    TStaysTable() = default;
    void CreateFields() override
    {
        AddNameField();
        auto* dataBase = static_cast<TQelDataBase*>(DataBase());
        Guest = AddRefField(
            QStringLiteral("Guest"), QStringLiteral("Guest"), dataBase->CheckTableCreated(&GuestsSlot), {});
    }
};

const TQelTableDescriptors& BulkDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&GuestsSlot, TQelTableClass::Of<TGuestsTable>(), QStringLiteral("U"), QStringLiteral("Guests"),
            {});
        d.Add(
            &NotesSlot, TQelTableClass::Of<TNotesTable>(), QStringLiteral("N"), QStringLiteral("Notes"), {});
        d.Add(
            &StaysSlot, TQelTableClass::Of<TStaysTable>(), QStringLiteral("S"), QStringLiteral("Stays"), {});
        return d;
    }();
    return descriptors;
}

constexpr int GuestCount = 8;

// An open folder with its three tables referenced.
struct TSession
{
    explicit TSession(std::unique_ptr<TQelDataBase> ADataBase)
        : DataBase(std::move(ADataBase))
        , Guests(DataBase->Table(&GuestsSlot))
        , Notes(static_cast<TNotesTable*>(DataBase->Table(&NotesSlot)))
        , Stays(static_cast<TStaysTable*>(DataBase->Table(&StaysSlot)))
    {
        for (TQelTable* table : Tables())
            table->IncRefCount();
    }
    ~TSession()
    {
        for (TQelTable* table : Tables())
            table->DecRefCount();
    }
    std::vector<TQelTable*> Tables() const { return { Guests, Notes, Stays }; }

    std::unique_ptr<TQelDataBase> DataBase;
    TQelTable* Guests;
    TNotesTable* Notes;
    TStaysTable* Stays;
};

class TableBulkDeleteTest : public DataBaseFixture
{
protected:
    std::unique_ptr<TSession> OpenFolder()
    {
        return std::make_unique<TSession>(
            TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), Ini.get(), &BulkDescriptors()));
    }
    static void Add(TQelTable* ATable, const TID& AID, TQelRefField* AGuest = nullptr,
        const TID& AGuestID = {}, const QString& AName = {})
    {
        ATable->AppendWithID(AID);
        ATable->Name()->SetValue(AName.isEmpty() ? QStringLiteral("name of ") + AID : AName);
        if (AGuest)
            AGuest->SetValue(AGuestID);
        ATable->Post();
    }
    // Guests G1..G8, each with a note (the even ones with two) and a stay
    // naming it; with AInTableFiles written as a compaction leaves them.
    void Seed(bool AInTableFiles)
    {
        QDir(DataPath()).removeRecursively();
        std::unique_ptr<TSession> session = OpenFolder();
        session->DataBase->SetDataBaseID(QStringLiteral("DB1"));
        session->DataBase->BeginTransaction(qtpNormal);
        for (int k = 1; k <= GuestCount; ++k) {
            const TID guest = QStringLiteral("G%1").arg(k);
            Add(session->Guests, guest);
            Add(session->Notes, QStringLiteral("N%1a").arg(k), session->Notes->Guest, guest);
            if (k % 2 == 0)
                Add(session->Notes, QStringLiteral("N%1b").arg(k), session->Notes->Guest, guest);
            Add(session->Stays, QStringLiteral("S%1").arg(k), session->Stays->Guest, guest);
        }
        session->DataBase->EndTransaction();
        if (AInTableFiles)
            SaveAsTableFiles(*session);
    }
    // The tables written as a compaction leaves them: table files, no
    // transactions.
    void SaveAsTableFiles(TSession& ASession)
    {
        for (TQelTable* table : ASession.Tables())
            table->SaveToLocalFile(0, table->Files()->Files(0)->LocalFileName());
        for (const QString& name : DataFiles())
            ASSERT_TRUE(QFile::remove(DataPath() + name));
    }
    // "ID:name" (and ">guest" where the table names one) of every record,
    // in row order; then every record is found by its identifier.
    static QString Dump(TQelTable* ATable, TQelRefField* AGuest = nullptr)
    {
        QStringList rows;
        for (int i = 0; i < ATable->RecordCount(); ++i) {
            ATable->SetCurrentRecordIndex(i);
            rows << ATable->Cur() + u':' + ATable->Name()->Value()
                    + (AGuest ? u'>' + AGuest->Value() : QString());
        }
        for (int i = 0; i < ATable->RecordCount(); ++i) {
            const TID id = ATable->ID()->ValueAt(i);
            EXPECT_EQ(ATable->ID()->IndexOfID(id, 0), i) << qPrintable(id);
        }
        return rows.join(u' ');
    }
    // Puts the cursor on the record with the identifier, on row n for "#n",
    // on no record for "-"; "" leaves it where the folder's opening left it.
    static void Place(TQelTable* ATable, const QString& AAt)
    {
        if (AAt == u"-")
            ATable->SetCurrentRecordIndex(-1);
        else if (AAt.startsWith(u'#'))
            ATable->SetCurrentRecordIndex(AAt.mid(1).toInt());
        else if (!AAt.isEmpty()) {
            EXPECT_TRUE(ATable->Locate(AAt)) << qPrintable(AAt);
        }
    }
    // Places the guests' and the notes' cursors, deletes the guests in one
    // call or one by one (a call each, the path of a single record), and
    // gives the cursors of the guests, the notes and the stays after it:
    // "row:ID" each.
    static std::string DeleteGuests(TSession& ASession, const QStringList& AIDs, bool AOneByOne,
        const QString& AGuestsAt, const QString& ANotesAt)
    {
        Place(ASession.Guests, AGuestsAt);
        Place(ASession.Notes, ANotesAt);
        if (AOneByOne) {
            for (const QString& id : AIDs)
                ASession.Guests->DeleteRecords({ id });
        } else {
            ASession.Guests->DeleteRecords(AIDs);
        }
        QStringList cursors;
        for (TQelTable* table : ASession.Tables())
            cursors << QString::number(table->CurrentRecordIndex()) + u':' + table->Cur();
        return cursors.join(u' ').toStdString();
    }
};

// The deletions a transaction file holds, "Table.ID" in its order.
QStringList DeletionsIn(const QString& APath)
{
    TQelTransaction transaction;
    transaction.LoadFromFile(APath);
    QStringList result;
    for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
        if (action->Name().endsWith(QStringLiteral(".Delete")))
            result << action->Name().chopped(7) + u'.' + action->ReadStr(u"ID");
    return result;
}

// What deleting the guests one by one writes: each guest present, then its
// notes.
QStringList DeletionsOf(const QStringList& AGuests)
{
    QStringList result, done;
    for (const QString& guest : AGuests) {
        const int k = guest.mid(1).toInt();
        if (!guest.startsWith(u'G') || k < 1 || k > GuestCount || done.contains(guest))
            continue;
        done << guest;
        result << QStringLiteral("Guests.") + guest << QStringLiteral("Notes.N%1a").arg(k);
        if (k % 2 == 0)
            result << QStringLiteral("Notes.N%1b").arg(k);
    }
    return result;
}

struct TBulkDeleteCase
{
    const char* What;
    QStringList Deleted; // in the order given to DeleteRecords
    // Where the guests' and the notes' cursors stand before (DeleteGuests).
    QString GuestsAt = {};
    QString NotesAt = {};
};

} // namespace

TEST_F(TableBulkDeleteTest, TheRecordsNotDeletedAreLeftAfterTheDeleteAndItsReplay)
{
    QStringList all;
    for (int k = GuestCount; k >= 1; --k)
        all << QStringLiteral("G%1").arg(k);
    const std::vector<TBulkDeleteCase> cases = {
        { "the first", { "G1" } },
        { "the first two, an unknown one and a repeat", { "G1", "zz", "G2", "G1" } },
        { "the last", { "G8" } },
        { "the last two, the last first", { "G8", "G7" } },
        { "every other", { "G2", "G4", "G6", "G8" } },
        { "every other from the first", { "G1", "G3", "G5", "G7" } },
        { "all, the last first", all },
        // Two owners with the notes' cursor on a note of the first, of the
        // second, of an owner left and on none; runs of deleted notes.
        { "two owners, the notes on the first's", { "G3", "G5" }, "G4", "N3a" },
        { "two owners, the notes on the second's", { "G3", "G5" }, "G1", "N5a" },
        { "two owners, the notes on a note left", { "G3", "G5" }, "-", "N7a" },
        { "two owners, the notes on none", { "G3", "G5" }, "G8", "-" },
        { "three adjacent owners, the notes on the first's", { "G2", "G3", "G4" }, "G3", "N2b" },
        { "the first two, the notes on the first note", { "G1", "G2" }, "G2", "N1a" },
    };
    for (const bool inTableFiles : { false, true }) {
        for (const TBulkDeleteCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.What << (inTableFiles ? ", from table files" : ""));
            Seed(inTableFiles);
            QStringList guests, notes, stays;
            for (int k = 1; k <= GuestCount; ++k) {
                const TID guest = QStringLiteral("G%1").arg(k);
                stays << QStringLiteral("S%1:name of S%1>G%1").arg(k);
                if (c.Deleted.contains(guest))
                    continue;
                guests << QStringLiteral("%1:name of %1").arg(guest);
                notes << QStringLiteral("N%1a:name of N%1a>G%1").arg(k);
                if (k % 2 == 0)
                    notes << QStringLiteral("N%1b:name of N%1b>G%1").arg(k);
            }
            // Deleting the guests one by one, each on its own, leaves every
            // table's cursor where the delete of them all leaves it.
            std::string cursorsOneByOne;
            {
                std::unique_ptr<TSession> session = OpenFolder();
                cursorsOneByOne = DeleteGuests(*session, c.Deleted, true, c.GuestsAt, c.NotesAt);
            }
            Seed(inTableFiles);
            const QStringList filesBefore = DataFiles();
            {
                std::unique_ptr<TSession> session = OpenFolder();
                ASSERT_EQ(session->Guests->RecordCount(), GuestCount);
                EXPECT_EQ(DeleteGuests(*session, c.Deleted, false, c.GuestsAt, c.NotesAt), cursorsOneByOne);
                EXPECT_EQ(Dump(session->Guests), guests.join(u' '));
                EXPECT_EQ(Dump(session->Notes, session->Notes->Guest), notes.join(u' '));
                // The references of other tables stay as a single delete leaves them.
                EXPECT_EQ(Dump(session->Stays, session->Stays->Guest), stays.join(u' '));
                for (const QString& id : c.Deleted)
                    EXPECT_FALSE(session->Guests->Locate(id)) << qPrintable(id);
                // The cursor is on a record that is there, or on none.
                const int current = session->Guests->CurrentRecordIndex();
                EXPECT_TRUE(guests.isEmpty() ? current == -1 : current >= 0 && current < guests.size());
                // One commit, each deleted guest followed by its notes, as
                // deleting them one by one writes them.
                QStringList files = DataFiles();
                for (const QString& before : filesBefore)
                    files.removeOne(before);
                ASSERT_EQ(files.size(), 1);
                EXPECT_EQ(DeletionsIn(DataPath() + files.first()), DeletionsOf(c.Deleted));
            }
            // A later session reads the folder and replays the deletions.
            std::unique_ptr<TSession> later = OpenFolder();
            EXPECT_EQ(Dump(later->Guests), guests.join(u' '));
            EXPECT_EQ(Dump(later->Notes, later->Notes->Guest), notes.join(u' '));
            EXPECT_EQ(Dump(later->Stays, later->Stays->Guest), stays.join(u' '));
            EXPECT_FALSE(later->Guests->LoadState().HasTransactionsOverNonloadedRecords);
            // A deleted guest can come back under its identifier.
            later->DataBase->BeginTransaction(qtpNormal);
            Add(later->Guests, c.Deleted.first());
            later->DataBase->EndTransaction();
            ASSERT_TRUE(later->Guests->Locate(c.Deleted.first()));
            EXPECT_EQ(later->Guests->Cur(), c.Deleted.first());
        }
    }
}

// A table file may hold one identifier more than once (the loader keeps
// each copy): deleting it in one call takes the copies deleting it one by
// one takes, whichever copy the cursor stands on.
TEST_F(TableBulkDeleteTest, ARepeatedIdentifierLosesTheCopiesDeletingOneByOneLoses)
{
    struct TCase
    {
        const char* What;
        QStringList Deleted;
        QString GuestsAt;
    };
    const std::vector<TCase> cases = {
        { "twice, on the last copy", { "A", "A" }, "#3" },
        { "twice, on the middle copy", { "A", "A" }, "#2" },
        { "twice, on the first copy", { "A", "A" }, "#0" },
        { "twice, on the other record", { "A", "A" }, "#1" },
        { "twice, on none", { "A", "A" }, "-" },
        { "twice around the other, on the last copy", { "A", "B", "A" }, "#3" },
        { "three times, on the last copy", { "A", "A", "A" }, "#3" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string oneByOne;
        for (const bool byOne : { true, false }) {
            // Guests A (three copies, names A1 to A3) and B, each with a note.
            QDir(DataPath()).removeRecursively();
            {
                std::unique_ptr<TSession> session = OpenFolder();
                session->DataBase->SetDataBaseID(QStringLiteral("DB1"));
                session->DataBase->BeginTransaction(qtpNormal);
                for (const char* guest : { "A1", "B", "A2", "A3" })
                    Add(session->Guests, QString::fromLatin1(guest).left(1), nullptr, {}, guest);
                Add(session->Notes, QStringLiteral("NA"), session->Notes->Guest, QStringLiteral("A"));
                Add(session->Notes, QStringLiteral("NB"), session->Notes->Guest, QStringLiteral("B"));
                session->DataBase->EndTransaction();
                SaveAsTableFiles(*session);
            }
            std::unique_ptr<TSession> session = OpenFolder();
            ASSERT_EQ(session->Guests->RecordCount(), 4);
            std::string result = DeleteGuests(*session, c.Deleted, byOne, c.GuestsAt, {}) + " |";
            for (int i = 0; i < session->Guests->RecordCount(); ++i) {
                session->Guests->SetCurrentRecordIndex(i);
                result += ' ' + session->Guests->Name()->Value().toStdString();
            }
            if (byOne)
                oneByOne = result;
            else
                EXPECT_EQ(result, oneByOne);
        }
    }
}
