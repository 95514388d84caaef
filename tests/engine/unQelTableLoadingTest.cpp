// Loading and saving tables through knot table files.
#include "QelDataBaseTestSupport.h"

#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactions.h"
#include "tests/support/ReadCountingFileSystem.h"
#include "tests/support/TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A table with a name field and four typed fields. The fields are held as typed pointers so tests
// can set and read them directly. Count is required.
class TGoodsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGoodsTable"); }
    TQelBooleanField* Flag = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelStringField* Text = nullptr;

protected:
    TGoodsTable() = default;
    void CreateFields() override
    {
        AddNameField();
        Flag = TQelField::CreateEx<TQelBooleanField>(this, QStringLiteral("Flag"));
        Count
            = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Count"), QString(), { foRequired });
        Price = TQelField::CreateEx<TQelCurrencyField>(this, QStringLiteral("Price"));
        Text = TQelField::CreateEx<TQelStringField>(this, QStringLiteral("Text"));
    }
};

// Points every data base made in a test at one Data folder and fixes the language to US English,
// so the expected messages match. Table hooks and the language are reset on both sides of each
// test.
class QelTableLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetTableHooks();
        FSavedLanguage = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
        const QString folder = FDir.path() + QStringLiteral("/Data/");
        QDir().mkpath(folder);
        // Each data base created in the test reads and writes its table files in this folder, so
        // Data() names the same files.
        TableHooks().DataFolder = [folder](TQelDataBase*) { return folder; };
    }
    void TearDown() override
    {
        ResetTableHooks();
        Localization().SetActiveLanguage(FSavedLanguage);
    }
    QString Data(const QString& AName) const { return FDir.path() + QStringLiteral("/Data/") + AName; }

    // A database with the goods table (archiving), not referenced yet.
    std::unique_ptr<TQelDataBase> NewDataBase(
        const TID& AID, const QString& ATableName = QStringLiteral("Goods"))
    {
        // The table gets qtoArchiving, so its file list holds a main file and an archive file.
        // Nothing is loaded until the table's first IncRefCount.
        auto db = std::make_unique<TQelDataBase>();
        db->SetDataBaseID(AID);
        // Each call replaces FGoods with the new data base's table. Tests therefore call
        // NewDataBase again before reusing FGoods after a data base's scope ends.
        FGoods = db->CreateTable<TGoodsTable>(QStringLiteral("G"), ATableName, { qtoArchiving });
        return db;
    }
    void AddGood(const TID& AID, const QString& AName, bool AFlag, int ACount, int AArchive = 0)
    {
        FGoods->AppendWithID(AID);
        FGoods->Name()->SetValue(AName);
        FGoods->Flag->SetValue(AFlag);
        FGoods->Count->SetValue(ACount);
        // Price is ten times Count, so a count of 3 gives a price of 30.
        FGoods->Price->SetValue(Currency::FromInt(ACount * 10));
        // The archive field is set only for a nonzero value, leaving it empty otherwise.
        if (AArchive)
            FGoods->InArchive()->SetValue(AArchive);
        FGoods->Post();
    }
    // Collects the IDs in the table's record order, which the tests compare with the order the
    // files were read in.
    QStringList IDs()
    {
        QStringList result;
        for (int i = 0; i < FGoods->RecordCount(); ++i)
            result.append(FGoods->ID()->ValueAt(i));
        return result;
    }
    static TOwnedPtr<TKnot> ReadKnot(const QString& AFileName)
    {
        TOwnedPtr<TKnot> knot = New<TKnot>();
        bool united = false;
        // Loads the whole file into a knot; whether it was united is ignored.
        LoadKnotFromFile(*knot, AFileName, united);
        return knot;
    }

    QTemporaryDir FDir;
    TGoodsTable* FGoods = nullptr;
    uint16_t FSavedLanguage = 0;
};

} // namespace

TEST_F(QelTableLoadingTest, SavedRecordsLeaveOutEmptyValuesAndLoadBack)
{
    {
        auto db = NewDataBase(QStringLiteral("DB1"));
        FGoods->IncRefCount();
        AddGood(QStringLiteral("A"), QStringLiteral("Tea"), true, 3);
        AddGood(QStringLiteral("B"), QString(), false, 0);
        AddGood(QStringLiteral("C"), QStringLiteral("Old"), false, 1, 1);
        // File 0 is the main file and file 1 the archive. C, marked for archive 1, is expected
        // only in the archive, so the main file holds two records.
        FGoods->SaveToLocalFile(0, FGoods->Files()->Files(0)->LocalFileName());
        FGoods->SaveToLocalFile(1, FGoods->Files()->Files(1)->LocalFileName());
        FGoods->DecRefCount();
    }
    TOwnedPtr<TKnot> main = ReadKnot(Data("Goods.dat"));
    EXPECT_EQ(main->Name(), QStringLiteral("Goods"));
    EXPECT_EQ(main->ReadStr(u"DataBaseID"), QStringLiteral("DB1"));
    EXPECT_EQ(main->ReadStr(u"AppVersion"), QStringLiteral("8.01"));
    QStringList records;
    for (TKnot* r = main->FirstKnot(); r; r = r->NextSiblingKnot())
        records.append(r->AsText().trimmed());
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records[0].startsWith(u"<R ID=\"A\" Name=\"Tea\" Flag=\"1\" Count=\"3\""))
        << records[0].toStdString();
    // For B, the empty name, the false flag and the zero count are all left out, while the zero
    // price stays.
    EXPECT_EQ(records[1], QStringLiteral("<R ID=\"B\" Price=\"0\"/>")) << records[1].toStdString();
    // A record outside the archive carries no ACH attribute.
    EXPECT_FALSE(records[0].contains(u"ACH"));

    // With an empty ID, the new data base takes the ID stored in the main file on the table's
    // first reference.
    auto db = NewDataBase(QString());
    FGoods->IncRefCount();
    EXPECT_EQ(db->DataBaseID(), QStringLiteral("DB1"));
    EXPECT_EQ(IDs(), (QStringList { "A", "B" }));
    EXPECT_TRUE(FGoods->LoadState().TransactionsLoaded);
    EXPECT_TRUE(FGoods->Files()->Files(0)->Loaded());
    // The first reference loads only the main file; the archive waits until it is asked for.
    EXPECT_FALSE(FGoods->Files()->Files(1)->Loaded());
    ASSERT_TRUE(FGoods->Locate(QStringLiteral("A")));
    EXPECT_EQ(FGoods->Count->Value(), 3);
    EXPECT_TRUE(FGoods->Flag->Value());

    FGoods->NeedArchivesLoaded();
    // Loading the archive appends its records after those already loaded.
    EXPECT_EQ(IDs(), (QStringList { "A", "B", "C" }));
    ASSERT_TRUE(FGoods->Locate(QStringLiteral("C")));
    EXPECT_EQ(FGoods->InArchive()->Value(), 1);
    EXPECT_FALSE(FGoods->IsLoading());
    FGoods->DecRefCount();
}

// A record present in the main and an archive file loads once; the main
// file, read first, wins.
TEST_F(QelTableLoadingTest, RecordInMainAndArchiveLoadsOnceFromMain)
{
    {
        auto db = NewDataBase(QStringLiteral("DB1"));
        FGoods->IncRefCount();
        AddGood(QStringLiteral("A"), QStringLiteral("Main"), false, 1);
        FGoods->SaveToLocalFile(0, Data("Goods.dat"));
        // The same record is saved to the main file first and then, edited and marked archived, to
        // the archive file. The ID is therefore present in both files with different names.
        FGoods->Locate(QStringLiteral("A"));
        FGoods->Edit();
        FGoods->Name()->SetValue(QStringLiteral("Archived"));
        FGoods->InArchive()->SetValue(1);
        FGoods->Post();
        FGoods->SaveToLocalFile(1, Data("GoodsArch.dat"));
        FGoods->DecRefCount();
    }
    auto db = NewDataBase(QStringLiteral("DB1"));
    FGoods->IncRefCount();
    FGoods->NeedArchivesLoaded();
    EXPECT_EQ(IDs(), QStringList { "A" });
    FGoods->Locate(QStringLiteral("A"));
    // The main file's version is kept, and the archive's copy of A is dropped.
    EXPECT_EQ(FGoods->Name()->Value(), QStringLiteral("Main"));
    FGoods->DecRefCount();
}

TEST_F(QelTableLoadingTest, FileOfAnotherDataBaseRaisesAndRestoresTheTable)
{
    {
        auto db = NewDataBase(QStringLiteral("DB1"));
        FGoods->IncRefCount();
        AddGood(QStringLiteral("A"), QStringLiteral("Tea"), true, 3);
        FGoods->SaveToLocalFile(0, Data("Goods.dat"));
        FGoods->DecRefCount();
    }
    // The file on disk carries DB1, but this data base is DB2.
    auto db = NewDataBase(QStringLiteral("DB2"));
    try {
        FGoods->IncRefCount();
        // Reached only if the first reference does not throw.
        FAIL() << "no error";
    } catch (const EReadProtectedFile& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("File belongs to another database:\r\nGoods.dat"));
    }
    // After the refusal the table is no longer loading and holds no notify locks. The data base
    // keeps its own ID instead of taking the file's.
    EXPECT_FALSE(FGoods->IsLoading());
    EXPECT_EQ(FGoods->NotifyLockCount(), 0);
    EXPECT_EQ(db->DataBaseID(), QStringLiteral("DB2"));
}

TEST_F(QelTableLoadingTest, UnitedFileCarriesValuesForward)
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Goods"));
    // B has no Price and C has no Name. In a united file, a value left out is taken from the
    // record before it.
    knot->AddKnot(QStringLiteral("R"))->SetAsText(QStringLiteral("<R ID=\"A\" Price=\"5\" Name=\"x\"/>"));
    knot->AddKnot(QStringLiteral("R"))->SetAsText(QStringLiteral("<R ID=\"B\" Name=\"y\"/>"));
    knot->AddKnot(QStringLiteral("R"))->SetAsText(QStringLiteral("<R ID=\"C\" Price=\"7\"/>"));
    QByteArray data = KnotFileData(*knot, false);
    // Overwrites the first four bytes, the file marker, with the united marker, so the reader
    // treats the text as a united file.
    qToLittleEndian<int32_t>(KnotFileMarkerUnited, data.data());
    ASSERT_TRUE(WriteWholeFile(Data("Goods.dat"), data));
    auto db = NewDataBase(QString());
    FGoods->IncRefCount();
    ASSERT_EQ(IDs(), (QStringList { "A", "B", "C" }));
    FGoods->Locate(QStringLiteral("B"));
    EXPECT_EQ(FGoods->Price->Value(), Currency::FromInt(5));
    EXPECT_EQ(FGoods->Name()->Value(), QStringLiteral("y"));
    FGoods->Locate(QStringLiteral("C"));
    EXPECT_EQ(FGoods->Price->Value(), Currency::FromInt(7));
    // C carries forward y from B, which B took from its own record, not from A.
    EXPECT_EQ(FGoods->Name()->Value(), QStringLiteral("y"));
    FGoods->DecRefCount();
}

TEST_F(QelTableLoadingTest, TheJournalsFileGivesARepeatedRecordOnceAndKeepsNoIndex)
{
    // The journal keeps no identifier index; while its file is read each
    // record is looked up in one, dropped when the load ends.
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Log"));
    for (const char* record : { R"(<R ID="A" Name="first"/>)", R"(<R ID="B" Name="b"/>)",
             R"(<R ID="A" Name="again"/>)", R"(<R ID="C" Name="c"/>)", R"(<R ID="B" Name="again"/>)" })
        knot->AddKnot(QStringLiteral("R"))->SetAsText(QString::fromLatin1(record));
    ASSERT_TRUE(WriteWholeFile(Data("Log.dat"), KnotFileData(*knot, false)));
    // The goods table is created under the name Log, and the checks below show its ID field
    // allowing no index.
    auto db = NewDataBase(QString(), QStringLiteral("Log"));
    FGoods->IncRefCount();
    EXPECT_FALSE(FGoods->ID()->AllowIndexes());
    EXPECT_FALSE(FGoods->ID()->UseIndexes());
    // Each duplicate ID after the first is dropped, so the order is that of each ID's first
    // record.
    ASSERT_EQ(IDs(), (QStringList { "A", "B", "C" }));
    ASSERT_TRUE(FGoods->Locate(QStringLiteral("A")));
    // The first record of a repeated ID wins over the later ones.
    EXPECT_EQ(FGoods->Name()->Value(), QStringLiteral("first"));
    ASSERT_TRUE(FGoods->Locate(QStringLiteral("C")));
    EXPECT_EQ(FGoods->Name()->Value(), QStringLiteral("c"));
    EXPECT_FALSE(FGoods->ID()->UseIndexes());
    FGoods->DecRefCount();
}

TEST_F(QelTableLoadingTest, SkipLoadReadsNothingButCountsTransactionsLoaded)
{
    {
        auto db = NewDataBase(QStringLiteral("DB1"));
        FGoods->IncRefCount();
        AddGood(QStringLiteral("A"), QStringLiteral("Tea"), true, 3);
        FGoods->SaveToLocalFile(0, Data("Goods.dat"));
        FGoods->DecRefCount();
    }
    auto db = NewDataBase(QStringLiteral("DB1"));
    // SkipLoad must be set before the first reference, since that reference is what loads the
    // files.
    FGoods->LoadOptions()->SetSkipLoad(true);
    FGoods->IncRefCount();
    EXPECT_EQ(FGoods->RecordCount(), 0);
    // Nothing is read, yet the load still counts transactions as loaded.
    EXPECT_TRUE(FGoods->LoadState().TransactionsLoaded);
    FGoods->DecRefCount();
}

TEST_F(QelTableLoadingTest, BinarySavingWritesTheDefaultFormat)
{
    auto db = NewDataBase(QStringLiteral("DB1"));
    FGoods->IncRefCount();
    // A .dax name with an empty period and no further argument writes the binary form.
    FGoods->SaveToFile(Data("Goods.dax"), TDatePeriod(), nullptr);
    QFile file(Data("Goods.dax"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(8).toHex(), QByteArray("4458763300000000")) << "By columns v3";
    FGoods->DecRefCount();
}

// A table load reads each table file aside before it empties the table,
// and reads it only as far as the table's data goes: the end of its
// compressed stream, where the stream breaks, or (a file of plain text)
// where a run of NUL bytes starts. A file extended by a large hole (as
// truncate extends it: nothing on the disk) or by a short trailer loads
// as it is, a file of plain text too; a broken stream, or a hole alone, is
// refused for its fault as before, with the bytes read of it (never
// called its size), in either language. None is read further than a piece
// or two past its data.
TEST_F(QelTableLoadingTest, ATableFileIsReadOnlyAsFarAsItsData)
{
    // Three thousand records give a compressed stream several 64 KiB pieces long, so reading past
    // the data would show in the byte count.
    constexpr int Records = 3000;
    {
        auto db = NewDataBase(QStringLiteral("DB1"));
        FGoods->IncRefCount();
        for (int i = 0; i < Records; ++i)
            AddGood(QStringLiteral("G%1").arg(i), QStringLiteral("Good %1").arg(i * 7919 % 10007), i % 2, i);
        FGoods->SaveToLocalFile(0, Data("Goods.dat"));
        FGoods->DecRefCount();
    }
    // The saved file is a four-byte marker followed by the compressed stream.
    const QByteArray file = ReadWholeFile(Data("Goods.dat"));
    ASSERT_GT(file.size(), 4);
    // The same records as plain text (a file of the older form).
    QByteArray plain;
    {
        // Drops the marker and decompresses the rest, which yields the same records as plain text.
        QByteArray stream = file.mid(4);
        QBuffer source(&stream);
        QBuffer target(&plain);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        DecompressStream(source, target);
    }
    const QByteArray marker = file.left(4);
    const QString broken = QStringLiteral("Decompression error: unknown compression method");
    // 1900 << 20 is 1,992,294,400 bytes, far beyond what any case may read.
    const int64_t hole = int64_t(1900) << 20;
    struct TCase
    {
        const char* Name;
        QByteArray Data;
        // The size the file is extended to by a hole (0: none).
        int64_t Size;
        // The records loaded (-1: the file is refused, for the reason given,
        // or any when none is).
        int Loaded;
        QString Refused;
        // The bytes read the refusal gives (-1: no more than what was read).
        int64_t Shown;
    };
    // For the zeros after the marker, the reported count of 1004 is the 4 marker bytes plus the
    // 1000 zeros.
    const TCase cases[] = {
        { "valid, a hole", file, hole, Records, {}, 0 },
        { "valid, a short trailer", file + QByteArray("\x01trailer\x00\xFF", 10), 0, Records, {}, 0 },
        { "zeros after the marker", marker + QByteArray(1000, '\0'), 0, -1, broken, 1004 },
        { "a hole after the marker", marker, hole, -1, broken, -1 },
        // Cut short and extended: the zeros are read as a part of the stream.
        { "half a stream, a hole", file.left(file.size() / 2), hole, -1, {}, -1 },
        { "plain text", plain, 0, Records, {}, 0 },
        { "plain text, NUL bytes", plain + QByteArray(100, '\0'), 0, Records, {}, 0 },
        { "plain text, a hole", plain, hole, Records, {}, 0 },
        { "a hole alone", {}, hole, -1, QStringLiteral("Invalid file header: 0"), -1 },
    };
    // Counts the bytes read from the table file while the installer keeps this file system in
    // place.
    TReadCountingFileSystem counting;
    counting.Counted = QStringLiteral("/Goods.dat");
    const TFileSystemInstaller install(&counting);
    // The refusal's words around the number, and its reason (English only).
    struct TWords
    {
        uint16_t Language;
        QString Head;
        QString Tail;
    };
    const TWords languages[] = {
        { LangEnglishUS, QStringLiteral("Error read Goods.dat ("), QStringLiteral(" bytes read):\n") },
        { LangRussian, QStringLiteral("Ошибка чтения Goods.dat (прочитано "), QStringLiteral(" байт):\n") },
    };
    // Each case runs in both languages. The file is rewritten, given its hole by resize, and
    // loaded through a fresh data base's first reference, with the counter reset before each load.
    for (const TWords& words : languages)
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (words.Language == LangRussian ? ", Russian" : ""));
            Localization().SetActiveLanguage(words.Language);
            {
                QFile target(Data("Goods.dat"));
                ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(target.write(c.Data), c.Data.size());
                if (c.Size > 0) {
                    ASSERT_TRUE(target.resize(c.Size));
                }
            }
            counting.BytesRead = 0;
            auto db = NewDataBase(QStringLiteral("DB1"));
            try {
                FGoods->IncRefCount();
                EXPECT_EQ(FGoods->RecordCount(), c.Loaded);
                FGoods->DecRefCount();
            } catch (const EReadProtectedFile& E) {
                const QString& head = words.Head;
                const QString& tail = words.Tail;
                const QString text = E.Message();
                ASSERT_EQ(c.Loaded, -1) << text.toStdString();
                // In both languages the message must begin with the head and contain the tail. In
                // English it must also end with the case's reason, right after the tail.
                ASSERT_TRUE(text.startsWith(head) && text.contains(tail)
                    && (words.Language != LangEnglishUS
                        || (text.contains(tail + c.Refused) && text.endsWith(c.Refused))))
                    << text.toStdString();
                // Reads the byte count between the head and the tail. A case with no fixed count
                // only needs this number to stay within the bytes actually read.
                const int64_t shown = text.mid(head.size(), text.indexOf(tail) - head.size()).toLongLong();
                if (c.Shown >= 0) {
                    EXPECT_EQ(shown, c.Shown);
                } else {
                    EXPECT_LE(shown, counting.BytesRead);
                }
            }
            // The bytes read may go at most past the data by the NUL-run bound and two 64 KiB
            // pieces. For a hole alone, with no data, that is the bound plus 131,072 bytes, never
            // the hole itself.
            EXPECT_LE(counting.BytesRead, c.Data.size() + KnotFileNulRunBound + 2 * 65536);
        }
}

namespace {

// Works on the accounts table of a data base opened through the shared fixture.
class TableFilesFolderTest : public DataBaseFixture
{
protected:
    TAccountsTable* Accounts(TQelDataBase& ADataBase)
    {
        return static_cast<TAccountsTable*>(ADataBase.Table(&AccountsSlot));
    }
    // Wraps one append or one edit of Count in a transaction of its own, so each call leaves one
    // transaction behind.
    void SetCount(TQelDataBase& ADataBase, const TID& AID, int ACount, bool AAppend)
    {
        TAccountsTable* accounts = Accounts(ADataBase);
        ADataBase.BeginTransaction(qtpNormal);
        if (AAppend) {
            accounts->AppendWithID(AID);
        } else {
            // An edit needs the record to exist already; the assertion ends the helper if it does
            // not.
            ASSERT_TRUE(accounts->Locate(AID));
            accounts->Edit();
        }
        accounts->Count->SetValue(ACount);
        accounts->Post();
        ADataBase.EndTransaction();
    }
};

} // namespace

// A table file written as compaction does, then transactions written after
// it: the next first reference reads the file and replays the rest; the
// saved file has its backup copy.
TEST_F(TableFilesFolderTest, TableFileThenLaterTransactionsAndBackup)
{
    {
        auto dataBase = Open();
        dataBase->SetDataBaseID(QStringLiteral("DB1"));
        TAccountsTable* accounts = Accounts(*dataBase);
        accounts->IncRefCount();
        SetCount(*dataBase, QStringLiteral("A1"), 1, true);
        SetCount(*dataBase, QStringLiteral("A2"), 2, true);
        // Saves the table file as compaction does. The transaction files written so far are then
        // removed, so only the later transaction remains to be replayed.
        accounts->SaveToLocalFile(0, accounts->Files()->Files(0)->LocalFileName());
        for (const QString& name : DataFiles())
            ASSERT_TRUE(QFile::remove(DataPath() + name));
        // Sets the clock, which names the transaction written next.
        SetTime(2024, 2, 9, 13, 46, 0, 0);
        SetCount(*dataBase, QStringLiteral("A2"), 5, false);
        accounts->DecRefCount();
    }
    // Saving the file left a backup copy with this stamp.
    EXPECT_TRUE(BackupFiles().contains(QStringLiteral("Accounts_20240209_1345.dat")));
    EXPECT_EQ(DataFiles(QStringLiteral("*.dat")), QStringList { "Accounts.dat" });

    auto dataBase = Open();
    TAccountsTable* accounts = Accounts(*dataBase);
    accounts->IncRefCount();
    EXPECT_EQ(dataBase->DataBaseID(), QStringLiteral("DB1"));
    // The file gives A1 and A2, and replaying the later transaction does not add a record.
    ASSERT_EQ(accounts->RecordCount(), 2);
    ASSERT_TRUE(accounts->Locate(QStringLiteral("A1")));
    EXPECT_EQ(accounts->Count->Value(), 1);
    // The only data file left is the one transaction written after the table file.
    EXPECT_EQ(DataFiles(), QStringList { "20240209_134600000{A}1A2.ts" });
    EXPECT_TRUE(accounts->LoadState().TransactionsLoaded);
    EXPECT_FALSE(accounts->IsLoading());
    // After the load the table is no longer loading and holds no notify locks.
    EXPECT_EQ(accounts->NotifyLockCount(), 0);
    accounts->DecRefCount();
}
