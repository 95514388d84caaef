// A database folder written by an earlier build of the engine (committed
// under tests/data/OldFolder: table files, period files and transaction
// files of every kind) loads to exactly the records it was written for, and
// the same changes made now give the same files, byte for byte.
//
// The folder is made by the disabled test below; to make it again (only
// ever with a build whose files are known to be right):
//   QUORVIN_MAKE_OLD_FOLDER=<empty folder> engine_tests
//     --gtest_also_run_disabled_tests --gtest_filter=OldFolderTest.DISABLED_Make
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "QelDataBaseTestSupport.h"

#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTableSaveFormats.h"

#include <QBuffer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <limits>
#include <stdexcept>
#include <thread>

namespace {

inline const TQelTableSlot OAccountsSlot { "OAccounts" };
inline const TQelTableSlot OStaysSlot { "OStays" };

// A dated table: compaction writes its records into period files.
class TOldStaysTable : public TDbTestTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOldStaysTable"); }
    TQelStringField* Guest = nullptr;
    TQelDateTimeFields* Created = nullptr;
    int MaxRecordsPerFile() override { return 8; }

protected:
    TOldStaysTable() = default;
    void CreateFields() override
    {
        Guest = AddStringField(QStringLiteral("Guest"), QString());
        Created = AddCreateDateTimeFields();
    }
};

const TQelTableDescriptors& OldFolderDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&OAccountsSlot, TQelTableClass::Of<TAccountsTable>(), QStringLiteral("A"),
            QStringLiteral("Accounts"), {});
        d.Add(&OStaysSlot, TQelTableClass::Of<TOldStaysTable>(), QStringLiteral("S"), QStringLiteral("Stays"),
            {});
        return d;
    }();
    return descriptors;
}

// Identifiers made from a counter, so that the transaction files' own
// identifiers are the same in every run.
class TCountingIDRandom : public IUniqueIDRandom
{
public:
    QUuid CreateGuid() override { return QUuid(uint(++FCount), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
    int Random(int ARange) override { return int(++FCount % ARange); }

private:
    int FCount = 0;
};

QString StaysDump(TOldStaysTable& AStays)
{
    QStringList rows;
    for (int i = 0; i < AStays.RecordCount(); ++i) {
        AStays.SetCurrentRecordIndex(i);
        rows.append(AStays.Cur() + u':' + AStays.Guest->Value() + u'@'
            + QString::number(AStays.Created->Date()->Value(), 'f', 0));
    }
    rows.sort();
    return rows.join(u' ');
}

// Every file of the folder under Data/, by name.
QStringList FolderFiles(const QString& AFolder)
{
    QStringList names;
    QDirIterator it(AFolder + QStringLiteral("/Data"), QDir::Files);
    while (it.hasNext())
        names.append(it.next().section(u'/', -1));
    names.sort();
    return names;
}

class OldFolderTest : public DataBaseFixture
{
protected:
    void SetUp() override
    {
        DataBaseFixture::SetUp();
        RegisterTableSaveFormats();
        ResetCompoundHooks();
        SetUniqueIDRandom(&IDRandom);
    }
    void TearDown() override
    {
        SetUniqueIDRandom(nullptr);
        ResetCompoundHooks();
        DataBaseFixture::TearDown();
    }
    std::unique_ptr<TQelDataBase> OpenAt(const QString& AFolder)
    {
        auto dataBase
            = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), nullptr, &OldFolderDescriptors());
        dataBase->SetBackupDataFiles(false);
        dataBase->SetBackupTransactions(false);
        return dataBase;
    }
    void Tick() { Clock.Value += 1.0 / 86400; }
    template <class TTable> void Commit(TTable* ATable, const std::function<void()>& AChange)
    {
        ATable->BeginUpdate();
        AChange();
        ATable->EndUpdate();
        Tick();
    }

    // The folder: 40 accounts and 20 stays over ten weeks, compacted into
    // table and period files, then 50 commits (adds, edits with a balance
    // difference and deletes, over both tables and within one commit).
    void Make(const QString& AFolder)
    {
        auto dataBase = OpenAt(AFolder);
        dataBase->SetDataBaseID(QStringLiteral("OldFolderDataBase00001"));
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&OAccountsSlot));
        auto* stays = static_cast<TOldStaysTable*>(dataBase->Table(&OStaysSlot));
        accounts->IncRefCount();
        stays->IncRefCount();
        Commit(accounts, [&] {
            for (int i = 0; i < 40; ++i) {
                accounts->AppendWithID(QStringLiteral("acc%1").arg(i, 2, 10, QLatin1Char('0')));
                accounts->AccountName->SetValue(
                    i % 3 == 0 ? QStringLiteral(u"Счёт %1").arg(i) : QStringLiteral("account %1").arg(i));
                accounts->Count->SetValue(i * 7);
                if (i % 4 != 0)
                    accounts->Balance->SetValue(Currency::FromRaw(12345 * i - 50000));
                accounts->Post();
            }
        });
        Commit(stays, [&] {
            for (int i = 0; i < 20; ++i) {
                stays->AppendWithID(QStringLiteral("stay%1").arg(i, 2, 10, QLatin1Char('0')));
                stays->Guest->SetValue(QStringLiteral("Guest %1").arg(i % 6));
                stays->Created->Date()->SetValue(EncodeDate(2023, 11, 1) + i * 3.5);
                stays->Post();
            }
        });
        accounts->DecRefCount();
        stays->DecRefCount();
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        dataBase.reset();

        dataBase = OpenAt(AFolder);
        accounts = static_cast<TAccountsTable*>(dataBase->Table(&OAccountsSlot));
        stays = static_cast<TOldStaysTable*>(dataBase->Table(&OStaysSlot));
        accounts->IncRefCount();
        stays->IncRefCount();
        for (int i = 0; i < 50; ++i) {
            const QString id = QStringLiteral("acc%1").arg((i * 7) % 40, 2, 10, QLatin1Char('0'));
            switch (i % 5) {
            case 0: // a new account
                Commit(accounts, [&] {
                    accounts->AppendWithID(QStringLiteral("new%1").arg(i));
                    accounts->AccountName->SetValue(QStringLiteral("new \"%1\"\nline").arg(i));
                    accounts->Balance->SetValue(Currency::FromInt(i));
                    accounts->Post();
                });
                break;
            case 1: // a balance difference
            case 2: // a name
                Commit(accounts, [&] {
                    ASSERT_TRUE(accounts->Locate(id));
                    accounts->Edit();
                    if (i % 5 == 1)
                        accounts->Balance->SetValue(accounts->Balance->Value() + Currency::FromRaw(2500 + i));
                    else
                        accounts->AccountName->SetValue(QStringLiteral("renamed %1").arg(i));
                    accounts->Post();
                });
                break;
            case 3: // a deletion, of an account or of a stay
                if (i % 2 == 0)
                    Commit(stays, [&] {
                        ASSERT_TRUE(stays->Locate(
                            QStringLiteral("stay%1").arg((i / 10) * 4 + 1, 2, 10, QLatin1Char('0'))));
                        stays->Delete();
                    });
                else
                    Commit(accounts, [&] {
                        // Accounts that no edit above names.
                        static const int deletable[] = { 1, 11, 21, 31, 35 };
                        ASSERT_TRUE(accounts->Locate(
                            QStringLiteral("acc%1").arg(deletable[i / 10], 2, 10, QLatin1Char('0'))));
                        accounts->Delete();
                    });
                break;
            default: // both tables in one commit
                dataBase->BeginTransaction(qtpNormal);
                Commit(stays, [&] {
                    stays->AppendWithID(QStringLiteral("stay%1").arg(100 + i));
                    stays->Guest->SetValue(QStringLiteral("Guest %1").arg(i));
                    stays->Created->Date()->SetValue(EncodeDate(2024, 2, 1) + i);
                    stays->Post();
                });
                Commit(accounts, [&] {
                    if (accounts->Locate(id)) {
                        accounts->Edit();
                        accounts->Count->SetValue(i);
                        accounts->Post();
                    }
                });
                dataBase->EndTransaction();
                break;
            }
        }
        accounts->DecRefCount();
        stays->DecRefCount();
    }

    // The records a computer opening the folder loads, then those of each
    // period file.
    QString Records(const QString& AFolder)
    {
        auto dataBase = OpenAt(AFolder);
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&OAccountsSlot));
        auto* stays = static_cast<TOldStaysTable*>(dataBase->Table(&OStaysSlot));
        accounts->IncRefCount();
        stays->IncRefCount();
        QString text = QStringLiteral("accounts %1\nstays %2\n").arg(accounts->Dump(), StaysDump(*stays));
        accounts->DecRefCount();
        stays->DecRefCount();
        for (const QString& name : FolderFiles(AFolder)) {
            if (!name.endsWith(QStringLiteral(".dax")))
                continue;
            auto reader = TQelTable::CreateIndependent<TOldStaysTable>();
            QByteArray bytes = ReadWholeFile(AFolder + QStringLiteral("/Data/") + name);
            QBuffer stream(&bytes);
            stream.open(QIODevice::ReadOnly);
            int major = 0, minor = 0;
            TableSaveFormats()
                .GetFromStream(stream)
                ->Create(reader.get())
                ->LoadFromStream(stream, major, minor);
            if (name.startsWith(QStringLiteral("Stays")))
                text += name + u' ' + StaysDump(*reader) + u'\n';
            else
                text += name + QStringLiteral(" %1 records\n").arg(reader->RecordCount());
        }
        return text;
    }

    // The rows of a table file's bytes read whole into a knot and then into
    // a table (the tree reader).
    QString RowsReadWhole(const QByteArray& ABytes);
    // The accounts a database opening AFolder loads (or its refusal).
    QString RowsLoadedAt(const QString& AFolder);

    // The fixture copied into AFolder.
    static void CopyFixture(const QString& AFolder)
    {
        const QString fixture = TestDataPath(QStringLiteral("OldFolder"));
        QDir().mkpath(AFolder + QStringLiteral("/Data"));
        for (const QString& name : FolderFiles(fixture))
            ASSERT_TRUE(QFile::copy(
                fixture + QStringLiteral("/Data/") + name, AFolder + QStringLiteral("/Data/") + name));
    }

    TCountingIDRandom IDRandom;
};

// The rows of a table in their order, and the replayed actions in theirs.
QString RowsInOrder(TAccountsTable& AAccounts)
{
    QStringList rows;
    for (int i = 0; i < AAccounts.RecordCount(); ++i) {
        AAccounts.SetCurrentRecordIndex(i);
        rows.append(AAccounts.Cur() + u':' + AAccounts.AccountName->Value() + u'/'
            + QString::number(AAccounts.Count->Value()) + u'/' + AAccounts.Balance->Value().ToString());
    }
    return rows.join(u'|') + QStringLiteral("\nactions ") + AAccounts.ActionsLoaded.join(u' ');
}

QString OldFolderTest::RowsReadWhole(const QByteArray& ABytes)
{
    const QString copy = Dir.filePath(QStringLiteral("whole.dat"));
    EXPECT_TRUE(WriteWholeFile(copy, ABytes));
    TOwnedPtr<TKnot> knot = New<TKnot>();
    bool united = false;
    LoadKnotFromFile(*knot, copy, united);
    auto table = TQelTable::CreateIndependent<TAccountsTable>();
    table->IncRefCount();
    table->LoadFromKnot(knot.get(), united, 0);
    const QString rows = RowsInOrder(*table);
    table->DecRefCount();
    return rows;
}

QString OldFolderTest::RowsLoadedAt(const QString& AFolder)
{
    auto dataBase = OpenAt(AFolder);
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&OAccountsSlot));
    QString rows;
    try {
        LoadAccounts(*dataBase, accounts);
        rows = RowsInOrder(*accounts);
    } catch (const EReadProtectedFile&) {
        rows = QStringLiteral("refused, %1 records").arg(accounts->RecordCount());
    }
    accounts->DecRefCount();
    return rows;
}

} // namespace

TEST_F(OldFolderTest, DISABLED_Make)
{
    const QString folder = qEnvironmentVariable("QUORVIN_MAKE_OLD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP();
    Make(folder);
    ASSERT_TRUE(WriteWholeFile(folder + QStringLiteral("/records.txt"), Records(folder).toUtf8()));
}

TEST_F(OldFolderTest, AFolderOfAnEarlierBuildLoadsToTheSameRecords)
{
    const QString fixture = TestDataPath(QStringLiteral("OldFolder"));
    const QStringList files = FolderFiles(fixture);
    ASSERT_EQ(files.filter(QStringLiteral(".ts")).size(), 50);
    ASSERT_GE(files.filter(QStringLiteral(".dax")).size(), 3);
    ASSERT_EQ(files.filter(QStringLiteral(".dat")).size(), 2);
    // Every kind of action is among the transaction files.
    QSet<QString> kinds;
    for (const QString& name : files.filter(QStringLiteral(".ts"))) {
        TQelTransaction transaction;
        transaction.LoadFromFile(fixture + QStringLiteral("/Data/") + name, true);
        for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
            kinds.insert(action->Name());
    }
    EXPECT_EQ(kinds,
        (QSet<QString> { "Accounts.Add", "Accounts.Edit", "Accounts.Delete", "Stays.Add", "Stays.Delete" }));

    // Opened where it lies would leave nothing behind, but a copy is safer.
    QTemporaryDir copy;
    QDir().mkpath(copy.filePath(QStringLiteral("Data")));
    for (const QString& name : files)
        ASSERT_TRUE(QFile::copy(
            fixture + QStringLiteral("/Data/") + name, copy.filePath(QStringLiteral("Data/")) + name));
    EXPECT_EQ(
        Records(copy.path()), QString::fromUtf8(ReadWholeFile(fixture + QStringLiteral("/records.txt"))));
}

TEST_F(OldFolderTest, TheSameChangesMadeNowWriteTheSameBytes)
{
    const QString fixture = TestDataPath(QStringLiteral("OldFolder"));
    Make(Dir.path());
    const QStringList files = FolderFiles(Dir.path());
    EXPECT_EQ(files, FolderFiles(fixture));
    for (const QString& name : files)
        EXPECT_EQ(ReadWholeFile(Dir.filePath(QStringLiteral("Data/")) + name),
            ReadWholeFile(fixture + QStringLiteral("/Data/") + name))
            << name.toStdString();
}

// The transaction files read ahead on one thread and on eight give the same
// records in the same order, the same replay notifications and the same log,
// also with an unreadable file and one of another database among them.
TEST_F(OldFolderTest, ReadingAheadOnOneOrEightThreadsGivesTheSameRecordsInTheSameOrder)
{
    CopyFixture(Dir.path());
    {
        TQelTransaction foreign;
        foreign.Data()->WriteStr(QStringLiteral("DataBaseID"), QStringLiteral("AnotherDataBase000000"));
        foreign.WriteActionAdd(QStringLiteral("Accounts"), QStringLiteral("foreign"));
        ASSERT_TRUE(foreign.SaveToFile(DataPath() + QStringLiteral("20240209_134540500{A}1A2.ts")));
    }
    QString expected;
    QStringList expectedLog;
    for (const int threads : { 1, 8 }) {
        SetTransactionReadThreads(threads);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(QStringLiteral("%1 threads, round %2").arg(threads).arg(round).toStdString());
            // Of another size in each round: a file refused once is skipped
            // unread while it keeps its size and time.
            ASSERT_TRUE(WriteWholeFile(DataPath() + QStringLiteral("20240209_134530500{A}1A2.ts"),
                QByteArray("\x00\xCA\x9A\x3B broken", 11) + QByteArray(threads * 20 + round, 'x')));
            TTestLog log;
            auto dataBase = OpenAt(Dir.path());
            auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&OAccountsSlot));
            LoadAccounts(*dataBase, accounts);
            const QString rows = RowsInOrder(*accounts);
            accounts->DecRefCount();
            dataBase.reset();
            QStringList lines = log.Lines().filter(QRegularExpression(
                QStringLiteral("134530500|ApplyTransactions|LoadedFilesCount|ApplyCount|belongs")));
            // The broken file's report names its size, which changes.
            EXPECT_FALSE(lines.filter(QStringLiteral("134530500")).isEmpty())
                << lines.join(u'\n').toStdString();
            for (QString& line : lines)
                if (line.contains(QStringLiteral("134530500")))
                    line = QStringLiteral("broken");
            if (expected.isEmpty()) {
                expected = rows;
                expectedLog = lines;
                continue;
            }
            EXPECT_EQ(rows, expected);
            EXPECT_EQ(lines, expectedLog);
        }
    }
    SetTransactionReadThreads(0);
    EXPECT_TRUE(expected.contains(QStringLiteral("acc02:account 2/14/-2.0258")))
        << expected.toStdString() << expectedLog.join(u'\n').toStdString();
    EXPECT_FALSE(expected.contains(QStringLiteral("foreign")));
}

// A table file written now reads back through a whole document (the tree
// kept for single-record tables and files of united records) to the
// records it gives when its text goes into the columns piece by piece. A
// file broken part-way gives no records and raises, or, in a silent
// session, gives the records before the break, as the whole reading keeps.
TEST_F(OldFolderTest, ATableFileWrittenNowReadsTheSameWholeAndPieceByPiece)
{
    CopyFixture(Dir.path());
    {
        auto dataBase = OpenAt(Dir.path());
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&OAccountsSlot));
        LoadAccounts(*dataBase, accounts);
        // Long enough to take many pieces of the text.
        Commit(accounts, [&] {
            for (int i = 0; i < 3000; ++i) {
                accounts->AppendWithID(QStringLiteral("many%1").arg(i, 4, 10, QLatin1Char('0')));
                accounts->AccountName->SetValue(
                    QStringLiteral(u"«%1» \"quoted\" & <more>\r\nЖ ").arg(i).repeated(1 + i % 9));
                if (i % 3)
                    accounts->Count->SetValue(i);
                accounts->Balance->SetValue(Currency::FromRaw(i * 1013 - 700000));
                accounts->Post();
            }
        });
        accounts->DecRefCount();
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
    }
    const QString file = DataPath() + QStringLiteral("Accounts.dat");
    // Its text is several pieces long (256 Ki code units each).
    {
        TOwnedPtr<TKnot> knot = New<TKnot>();
        bool united = false;
        LoadKnotFromFile(*knot, file, united);
        knot->SetTreeStyle(nsNoIndents);
        ASSERT_GT(knot->AsText().size(), 3 * 256 * 1024);
    }

    const auto readWhole = [&](const QByteArray& ABytes) { return RowsReadWhole(ABytes); };
    const auto readByDataBase = [&] { return RowsLoadedAt(Dir.path()); };
    const QByteArray bytes = ReadWholeFile(file);
    EXPECT_EQ(DataFiles(), QStringList());
    const QString rows = readByDataBase();
    EXPECT_EQ(rows, readWhole(bytes));
    EXPECT_TRUE(rows.contains(QStringLiteral(u"many2999:«2999» \"quoted\" & <more>\r\nЖ «2999»")));

    // Broken part-way: the zlib stream ends early.
    const QByteArray broken = bytes.left(bytes.size() / 2);
    ASSERT_TRUE(WriteWholeFile(file, broken));
    EXPECT_EQ(readByDataBase(), QStringLiteral("refused, 0 records"));
    // A silent session refuses it too (the tree reader holds part of it).
    Session->SetSilent(true);
    EXPECT_EQ(readByDataBase(), QStringLiteral("refused, 0 records"));
    const QString partial = readWhole(broken);
    Session->SetSilent(false);
    EXPECT_TRUE(partial.contains(QStringLiteral("many0500:"))) << partial.right(300).toStdString();
}

// The columns make room for the record count told from a table file's first
// piece. A file whose first records are much shorter than the rest tells too
// many (room left unused), one whose first records are much longer tells too
// few (the columns grow past the room): both load the rows the tree reader
// gives, and so does the second file broken part-way. The second is
// inflated ahead on a thread of its own.
TEST_F(OldFolderTest, ATableFileWhoseFirstRecordsMisleadTheCountLoadsWhole)
{
    const auto restore = qScopeGuard([] { SetTableFileInflateAheadFrom(0); });
    for (const bool shortFirst : { true, false }) {
        SCOPED_TRACE(shortFirst ? "short records first" : "long records first");
        SetTableFileInflateAheadFrom(shortFirst ? std::numeric_limits<int64_t>::max() : 1);
        const QString folder = Dir.filePath(shortFirst ? QStringLiteral("short") : QStringLiteral("long"));
        CopyFixture(folder);
        {
            auto dataBase = OpenAt(folder);
            auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&OAccountsSlot));
            LoadAccounts(*dataBase, accounts);
            // Long names of digits that do not repeat, so that the file
            // takes several pieces even compressed.
            uint32_t random = 12345;
            const auto longName = [&] {
                QString name = QStringLiteral(u"Ж ");
                for (int k = 0; k < 30; ++k)
                    name += QString::number(random = random * 1103515245u + 12345u) + u' ';
                return name;
            };
            Commit(accounts, [&] {
                for (int i = 0; i < 4000; ++i) {
                    accounts->AppendWithID(QStringLiteral("mix%1").arg(i, 4, 10, QLatin1Char('0')));
                    const bool isShort = (i < 2000) == shortFirst;
                    accounts->AccountName->SetValue(isShort ? QString::number(i) : longName());
                    accounts->Count->SetValue(i);
                    accounts->Post();
                }
            });
            accounts->DecRefCount();
            ASSERT_TRUE(dataBase->Compound(false, false, 0));
        }
        const QByteArray bytes = ReadWholeFile(folder + QStringLiteral("/Data/Accounts.dat"));
        ASSERT_GT(bytes.size(), 128 * 1024);
        const QString rows = RowsLoadedAt(folder);
        EXPECT_EQ(rows, RowsReadWhole(bytes));
        EXPECT_TRUE(rows.contains(QStringLiteral("mix3999:"))) << rows.right(300).toStdString();
        if (shortFirst)
            continue;
        // Broken part-way (the columns had room for more records than the
        // file now gives): the same as the tree reader.
        const QByteArray broken = bytes.left(bytes.size() / 2);
        ASSERT_TRUE(WriteWholeFile(folder + QStringLiteral("/Data/Accounts.dat"), broken));
        EXPECT_EQ(RowsLoadedAt(folder), QStringLiteral("refused, 0 records"));
        Session->SetSilent(true);
        EXPECT_EQ(RowsLoadedAt(folder), QStringLiteral("refused, 0 records"));
        Session->SetSilent(false);
    }
}

namespace {

// The threads of this process.
int ThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// What a table file's reading in pieces gave: the root, each child, the
// progress calls, the outcome (or the failure) and the log lines; and the
// threads seen while the first child was handed over.
struct TPiecesRead
{
    QStringList Seen;
    QString Outcome;
    int ThreadsDuring = 0;
};

// Reads AFileName in pieces, the sink raising at child ASinkRaisesAt and the
// progress hook at its call AProgressRaisesAt (-1: never).
TPiecesRead ReadInPieces(
    const QString& AFileName, int64_t AMaxSize, int ASinkRaisesAt = -1, int AProgressRaisesAt = -1)
{
    TPiecesRead read;
    TTestLog log;
    TKnotChildSink sink;
    int children = 0;
    sink.Root
        = [&](TKnot& ARoot) { read.Seen.append(QStringLiteral("root ") + ARoot.ReadStr(u"DataBaseID")); };
    sink.Child = [&](TKnot& AChild) {
        if (children == 0)
            read.ThreadsDuring = ThreadCount();
        if (children++ == ASinkRaisesAt)
            throw std::runtime_error("the sink stops");
        read.Seen.append(AChild.AsText());
    };
    int progress = 0;
    const auto onPiece = [&](int64_t ADone, int64_t ASize) {
        if (progress++ == AProgressRaisesAt)
            throw std::logic_error("the progress stops");
        read.Seen.append(QStringLiteral("piece %1 of %2").arg(ADone).arg(ASize));
    };
    TOwnedPtr<TKnot> knot = New<TKnot>();
    bool united = true;
    try {
        const bool inPieces = LoadKnotFromFileInPieces(
            *knot, AFileName, united, sink, [&] { read.Seen.append(QStringLiteral("refused")); }, onPiece,
            AMaxSize);
        read.Outcome = QStringLiteral("read %1 %2 %3").arg(inPieces).arg(united).arg(knot->Name());
    } catch (const EReadProtectedFile& E) {
        read.Outcome = QStringLiteral("refused: ") + E.Message();
    } catch (const std::runtime_error& E) {
        read.Outcome = QStringLiteral("runtime_error: ") + QString::fromUtf8(E.what());
    } catch (const std::logic_error& E) {
        read.Outcome = QStringLiteral("logic_error: ") + QString::fromUtf8(E.what());
    }
    read.Seen.append(log.Lines());
    return read;
}

} // namespace

// A large table file whose text is inflated and decoded on a thread of its
// own, ahead of the reading, reads as when the loading thread does it all:
// the same children, the same progress calls, and for a file cut short,
// damaged or above the size limit the same failure (raised, in a silent
// session too, after the same children). A sink or progress hook that
// raises part-way stops the reading with its own exception, and no thread is
// left behind.
TEST_F(OldFolderTest, ALargeTableFileInflatedAheadReadsAsOnTheLoadingThreadAlone)
{
    const auto restore = qScopeGuard([] { SetTableFileInflateAheadFrom(0); });
    // Many pieces of text, with values that do not compress away.
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Accounts"));
    root->WriteStr(QStringLiteral("DataBaseID"), QStringLiteral("AheadDataBase"));
    uint32_t random = 777;
    const auto next = [&] { return QString::number(random = random * 1103515245u + 12345u); };
    for (int i = 0; i < 10000; ++i) {
        TKnot* record = root->AddKnot(QStringLiteral("Record"));
        record->WriteStr(QStringLiteral("Cur"), QStringLiteral("acc%1").arg(i));
        record->WriteStr(
            QStringLiteral("AccountName"), QStringLiteral(u"«Ж» %1 & <%2>\r\n").arg(next(), next()));
        record->WriteStr(QStringLiteral("Balance"), next());
        if (i % 7 == 0)
            record->AddKnot(QStringLiteral("Nested"))->WriteStr(QStringLiteral("Text"), next());
    }
    root->SetTreeStyle(nsNoIndents);
    const int64_t textSize = root->AsText().toUtf8().size();
    ASSERT_GT(textSize, 4 * 256 * 1024);
    const QString file = Dir.filePath(QStringLiteral("Accounts.dat"));
    SaveKnotToFile(*root, file, true);
    const QByteArray bytes = ReadWholeFile(file);
    ASSERT_GT(bytes.size(), 128 * 1024);
    QByteArray damaged = bytes;
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        damaged[i] = char(~damaged[i]);

    // A runtime that starts a helper thread with the first thread of the
    // process (ThreadSanitizer does) has done so before threads are counted.
    std::thread([] {}).join();

    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        int64_t MaxSize = KnotFileMaxSize;
        int SinkRaisesAt = -1;
        int ProgressRaisesAt = -1;
        const char* Outcome;
    };
    const TCase cases[] = {
        { "whole", bytes, KnotFileMaxSize, -1, -1, "read" },
        { "cut short", bytes.left(bytes.size() * 2 / 3), KnotFileMaxSize, -1, -1, "refused" },
        { "damaged", damaged, KnotFileMaxSize, -1, -1, "refused" },
        { "above the size limit", bytes, textSize / 2, -1, -1, "refused" },
        { "the sink raises", bytes, KnotFileMaxSize, 5000, -1, "runtime_error: the sink stops" },
        { "the sink raises at once", bytes, KnotFileMaxSize, 0, -1, "runtime_error" },
        { "the progress hook raises", bytes, KnotFileMaxSize, -1, 3, "logic_error: the progress stops" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteWholeFile(file, c.Bytes));
        const bool refused = QByteArray(c.Outcome) == "refused";
        for (const bool silent : { false, true }) {
            // A table file is refused in a silent session too.
            if (silent && !refused)
                continue;
            SCOPED_TRACE(silent ? "silent" : "not silent");
            Session->SetSilent(silent);
            const int threads = ThreadCount();
            SetTableFileInflateAheadFrom(std::numeric_limits<int64_t>::max());
            const TPiecesRead alone = ReadInPieces(file, c.MaxSize, c.SinkRaisesAt, c.ProgressRaisesAt);
            SetTableFileInflateAheadFrom(1);
            const TPiecesRead ahead = ReadInPieces(file, c.MaxSize, c.SinkRaisesAt, c.ProgressRaisesAt);
            EXPECT_EQ(ThreadCount(), threads);
            EXPECT_EQ(ahead.Outcome, alone.Outcome);
            EXPECT_EQ(ahead.Seen.size(), alone.Seen.size());
            const auto differs
                = std::mismatch(ahead.Seen.begin(), ahead.Seen.end(), alone.Seen.begin(), alone.Seen.end());
            EXPECT_TRUE(differs.first == ahead.Seen.end())
                << (differs.first - ahead.Seen.begin()) << ": "
                << (differs.first == ahead.Seen.end() ? QString() : *differs.first).left(200).toStdString()
                << " / "
                << (differs.second == alone.Seen.end() ? QString() : *differs.second).left(200).toStdString();
            const QString outcome = QString::fromUtf8(c.Outcome);
            EXPECT_TRUE(alone.Outcome.startsWith(outcome)) << alone.Outcome.toStdString();
            // A file broken part-way hands over the records before the break.
            if (refused && c.MaxSize == KnotFileMaxSize) {
                EXPECT_GT(alone.Seen.size(), 1000);
            }
            if (alone.ThreadsDuring > 0) {
                EXPECT_EQ(alone.ThreadsDuring, threads);
                // The thread holds at most two pieces ahead of the reader,
                // so it is still at work when the first record is handed
                // over, unless its text ends or fails within those pieces
                // (a file cut short, damaged or above the limit early on):
                // then it may have finished already, as a slow reader
                // lets it.
                if (refused) {
                    EXPECT_GE(ahead.ThreadsDuring, threads);
                    EXPECT_LE(ahead.ThreadsDuring, threads + 1);
                } else {
                    EXPECT_EQ(ahead.ThreadsDuring, threads + 1);
                }
            }
        }
        Session->SetSilent(false);
    }
}
