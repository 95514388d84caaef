#include "engine/unQelTransactions.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/unQelCommon.h"
#include "engine/unQelIDs.h"
#include "support/ActiveLanguage.h"
#include "support/KnotTestSupport.h"
#include "support/PathRoutedFileSystem.h"
#include "support/ReadCountingFileSystem.h"
#include "support/RecordingMessageBox.h"
#include "support/TableFileTestSupport.h"
#include "support/TestLog.h"
#include "tests/support/TestUtils.h"

#include "QelDataBaseTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtEndian>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

namespace {

// The accounts the database's table holds, "<ID>:<name>" each, sorted.
QStringList AccountNames(TQelDataBase& ADataBase)
{
    auto* accounts = static_cast<TAccountsTable*>(ADataBase.Table(&AccountsSlot));
    accounts->IncRefCount();
    QStringList names;
    for (int i = 0; i < accounts->RecordCount(); ++i) {
        accounts->SetCurrentRecordIndex(i);
        names.append(accounts->Cur() + u':' + accounts->AccountName->Value());
    }
    accounts->DecRefCount();
    names.sort();
    return names;
}

class QelTransactionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedLanguage = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
        SetMessageBoxService(&FBox);
    }
    void TearDown() override
    {
        SetMessageBoxService(nullptr);
        SetApplicationSession(nullptr);
        Localization().SetActiveLanguage(FSavedLanguage);
    }
    QString Path(const QString& AName) const { return FDir.path() + u'/' + AName; }
    // Saves the file AName as a commit does: in the folder held open (the
    // test's folder, through the installed file system).
    TTransactionSaveResult SaveNew(TQelTransaction& ATransaction, const QString& AName) const
    {
        const std::unique_ptr<TOpenFolder> folder = DefaultFileSystem().OpenFolder(FDir.path(), QString());
        if (!folder)
            throw EInOutError(QStringLiteral("no folder ") + FDir.path());
        return ATransaction.SaveToNewFile(*folder, AName);
    }
    static TOwnedPtr<TKnot> SampleKnot(int ASize = 3)
    {
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        knot->WriteStr(QStringLiteral("Name"), QStringLiteral("Номер"));
        for (int i = 0; i < ASize; ++i)
            knot->AddKnot(QStringLiteral("R"))->WriteInt(QStringLiteral("N"), i);
        return knot;
    }
    static QString ErrorOf(const QString& AFileName, bool AStrict = false)
    {
        TOwnedPtr<TKnot> knot = New<TKnot>();
        bool united = false;
        try {
            if (AStrict)
                ReadKnotFileStrict(*knot, AFileName, united);
            else
                LoadKnotFromFile(*knot, AFileName, united);
        } catch (const EReadProtectedFile& E) {
            return E.Message();
        }
        return QStringLiteral("<no error>");
    }

    QTemporaryDir FDir;
    TRecordingMessageBox FBox;
    uint16_t FSavedLanguage = 0;
};

QByteArray Inflate(const QByteArray& AData)
{
    QByteArray source = AData;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    DecompressStream(in, target);
    return out;
}

} // namespace

TEST_F(QelTransactionsTest, KnotFileHasMarkerZlibHeaderAndBomInside)
{
    TOwnedPtr<TKnot> knot = SampleKnot();
    const int64_t size = SaveKnotToFile(*knot, Path("T.dat"), false);
    const QByteArray raw = ReadWholeFile(Path("T.dat"));
    EXPECT_EQ(size, raw.size());
    EXPECT_TRUE(raw.startsWith(QByteArray::fromHex("00CA9A3B789C"))) << raw.left(6).toHex().constData();
    EXPECT_TRUE(Inflate(raw.mid(4)).startsWith("\xEF\xBB\xBF<Table"));
    struct stat st
    {
    };
    ASSERT_EQ(stat(QFile::encodeName(Path("T.dat")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList { "T.dat" });

    TOwnedPtr<TKnot> loaded = New<TKnot>();
    bool united = true;
    LoadKnotFromFile(*loaded, Path("T.dat"), united);
    EXPECT_FALSE(united);
    EXPECT_EQ(loaded->AsText(), knot->AsText());

    QByteArray unitedFile = raw;
    unitedFile[0] = '\x01';
    ASSERT_TRUE(WriteWholeFile(Path("U.dat"), unitedFile));
    LoadKnotFromFile(*loaded, Path("U.dat"), united);
    EXPECT_TRUE(united);
}

// The text is deflated as it is written, in pieces: the file holds the
// bytes of compressing the whole text at once, also for a text of many
// pieces.
TEST_F(QelTransactionsTest, KnotFileDataIsTheWholeTextCompressed)
{
    for (const int records : { 0, 1, 3000, 20000 }) {
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        for (int i = 0; i < records; ++i)
            knot->AddKnot(QStringLiteral("R"))
                ->WriteStr(QStringLiteral("Name"), QStringLiteral("Guest %1").arg(i));
        {
            QByteArray text;
            {
                QBuffer buffer(&text);
                buffer.open(QIODevice::WriteOnly);
                knot->SaveToStream(buffer);
            }
            QBuffer source(&text);
            source.open(QIODevice::ReadOnly);
            QByteArray expected(4, '\0');
            qToLittleEndian<int32_t>(KnotFileMarker, expected.data());
            QBuffer target(&expected);
            target.open(QIODevice::ReadWrite);
            target.seek(4);
            CompressStream(source, target);
            EXPECT_EQ(KnotFileData(*knot, false), expected) << records;
            EXPECT_EQ(Inflate(KnotFileData(*knot, false).mid(4)), text) << records;
        }
    }
}

TEST_F(QelTransactionsTest, SaveWithClearEmptiesTheKnot)
{
    TOwnedPtr<TKnot> knot = SampleKnot();
    const QString text = knot->AsText();
    SaveKnotToFile(*knot, Path("T.dat"), true);
    EXPECT_TRUE(knot->IsEmpty());
    bool united = true;
    LoadKnotFromFile(*knot, Path("T.dat"), united);
    EXPECT_EQ(knot->AsText(), text);
}

TEST_F(QelTransactionsTest, PlainTextFallbackReadsUnitedRecordsParameter)
{
    struct Case
    {
        QByteArray Content;
        bool United;
    } cases[] = {
        { "<Table Name=\"A\"/>", true },
        { "\xEF\xBB\xBF<Table UnitedRecords=\"0\" Name=\"\xD0\x90\"/>", false },
        { "<Table UnitedRecords=\"1\"/>", true },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(Path("P.dat"), c.Content));
        TOwnedPtr<TKnot> knot = New<TKnot>();
        bool united = !c.United;
        LoadKnotFromFile(*knot, Path("P.dat"), united);
        EXPECT_EQ(united, c.United) << c.Content.constData();
        EXPECT_EQ(knot->Name(), QStringLiteral("Table"));
    }
}

TEST_F(QelTransactionsTest, ReadErrorsGiveTheErrorReadReport)
{
    ASSERT_TRUE(WriteWholeFile(Path("short.dat"), "abc"));
    ASSERT_TRUE(WriteWholeFile(Path("bad.dat"), "<<<not a knot"));
    QByteArray broken = QByteArray::fromHex("00CA9A3B789C") + QByteArray(20, '\x55');
    ASSERT_TRUE(WriteWholeFile(Path("zlib.dat"), broken));
    const int32_t badMarker = qFromLittleEndian<int32_t>("<<<n");
    struct Case
    {
        const char* Name;
        QString Prefix;
    } cases[] = {
        { "short.dat", "Error read short.dat (3 bytes):\n" },
        { "missing.dat", "Error read missing.dat (-1 bytes):\n" },
        { "bad.dat",
            QStringLiteral("Error read bad.dat (13 bytes):\nInvalid file header: %1").arg(badMarker) },
        { "zlib.dat", "Error read zlib.dat (26 bytes):\n" },
    };
    // Compaction's strict read names the file the same way.
    for (const bool strict : { false, true })
        for (const Case& c : cases) {
            const QString error = ErrorOf(Path(QString::fromLatin1(c.Name)), strict);
            EXPECT_TRUE(error.startsWith(c.Prefix))
                << c.Name << (strict ? " strict: " : ": ") << error.toStdString();
        }
}

TEST_F(QelTransactionsTest, FailingFileWithEmptyBracesOrSilentSessionRaisesNothing)
{
    const QString journalOnly = Path("20240209_134501007{}1A2.ts");
    const QString withTable = Path("20240209_134501007{R}1A2.ts");
    ASSERT_TRUE(WriteWholeFile(journalOnly, "abc"));
    ASSERT_TRUE(WriteWholeFile(withTable, "abc"));
    EXPECT_EQ(ErrorOf(journalOnly), QStringLiteral("<no error>"));
    EXPECT_TRUE(ErrorOf(withTable).startsWith(u"Error read 20240209_134501007{R}1A2.ts (3 bytes)"));

    TApplicationSession session;
    session.SetSilent(true);
    SetApplicationSession(&session);
    const QString logName = Path("log.txt");
    TLog::CreateMajor(logName, 0, 0);
    EXPECT_EQ(ErrorOf(withTable), QStringLiteral("<no error>"));
    FreeGlobalLog();
    const QString log = QString::fromUtf8(ReadWholeFile(logName));
    EXPECT_TRUE(log.contains(u"Error read 20240209_134501007{R}1A2.ts (3 bytes)")) << log.toStdString();
    EXPECT_TRUE(FBox.Texts.isEmpty());
}

TEST_F(QelTransactionsTest, LargeFileIsNoted)
{
    QByteArray text = "<Table V=\"" + QByteArray(KnotFileLargeSize, 'a') + "\"/>";
    ASSERT_TRUE(WriteWholeFile(Path("Big.dat"), text));
    const QString logName = Path("log.txt");
    TLog::CreateMajor(logName, 0, 0);
    TOwnedPtr<TKnot> knot = New<TKnot>();
    bool united = false;
    LoadKnotFromFile(*knot, Path("Big.dat"), united);
    FreeGlobalLog();
    EXPECT_TRUE(QString::fromUtf8(ReadWholeFile(logName))
                    .contains(QStringLiteral("LargeFile Big.dat %1").arg(text.size())));
}

// A compressed file is inflated, decoded and read in pieces: characters of
// two, three and four bytes cut by a piece's end, values longer than a
// piece, and a transaction and a table file come back as they were written.
TEST_F(QelTransactionsTest, LargeCompressedFilesReadBackWhole)
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
    knot->WriteStr(QStringLiteral("Long"), QString(700000, QChar(u'ж')) + QStringLiteral(u"€\U0001F600"));
    for (int i = 0; i < 20000; ++i) {
        TKnot* row = knot->AddKnot(QStringLiteral("R"));
        row->WriteStr(QStringLiteral("N"), QStringLiteral(u"Гость №%1 € \U0001F600 &\"<>").arg(i));
        if (i % 1000 == 0)
            row->SetKnotValue(QString(9000 + i, QChar(u'ё')));
    }
    const QString text = knot->AsText();
    for (const char* name : { "Big.dat", "20240209_134501007{R}1A2.ts" }) {
        SaveKnotToFile(*knot, Path(QString::fromLatin1(name)), false);
        TOwnedPtr<TKnot> back = New<TKnot>();
        bool united = true;
        LoadKnotFromFile(*back, Path(QString::fromLatin1(name)), united,
            QByteArray(name).endsWith(".ts") ? TransactionFileMaxSize : KnotFileMaxSize);
        EXPECT_FALSE(united);
        EXPECT_TRUE(back->AsText() == text) << name;
    }
}

TEST_F(QelTransactionsTest, NewTransactionWritesRootParametersInOrder)
{
    auto t = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    EXPECT_EQ(t->TransactionID().size(), 22);
    EXPECT_EQ(t->DataBaseID(), QStringLiteral("DB1"));
    QStringList names;
    for (TKnotParam* p = t->Data()->FirstParam(); p; p = p->Next())
        names.append(p->Name());
    EXPECT_EQ(names, (QStringList { "DataBaseID", "AppName", "AppVersion", "ID" }));
    EXPECT_EQ(t->Data()->ReadStr(u"AppVersion"), QStringLiteral("8.01"));

    auto anonymous = TQelTransaction::CreateNew(QString(), QString(), QString());
    EXPECT_FALSE(anonymous->Data()->HasParam(u"DataBaseID"));
    EXPECT_FALSE(anonymous->Data()->HasParam(u"AppName"));
    EXPECT_TRUE(anonymous->Data()->HasParam(u"ID"));
    EXPECT_TRUE(TQelTransaction::Create()->TransactionID().isEmpty());
}

TEST_F(QelTransactionsTest, ActionsAndCharNamesRoundTripThroughAFile)
{
    auto t = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    t->WriteActionAdd(QStringLiteral("Orders"), QStringLiteral("A1"))
        ->WriteStr(QStringLiteral("Sum"), QStringLiteral("5"));
    t->WriteActionEdit(QStringLiteral("Orders"), QStringLiteral("A1"))
        ->WriteStr(QStringLiteral("Sum.Difference"), QStringLiteral("2"));
    t->WriteActionDelete(QStringLiteral("Rooms"), QStringLiteral("B2"));
    for (const char* c : { "O", "L", "O1", "O" })
        t->AddTableCharNameUsed(QString::fromLatin1(c));
    EXPECT_EQ(t->CharNames(), QStringLiteral("OO1"));
    ASSERT_TRUE(t->SaveToFile(Path("x.ts")));

    auto loaded = TQelTransaction::Create();
    loaded->AddTableCharNameUsed(QStringLiteral("R"));
    loaded->LoadFromFile(Path("x.ts"));
    EXPECT_TRUE(loaded->CharNames().isEmpty());
    EXPECT_EQ(loaded->DataBaseID(), QStringLiteral("DB1"));
    EXPECT_EQ(loaded->TransactionID(), t->TransactionID());
    EXPECT_EQ(loaded->CreatedInAppVersionMajor(), 8);
    EXPECT_EQ(loaded->CreatedInAppVersionMinor(), 1);
    QStringList actions;
    for (TKnot* k = loaded->Data()->FirstKnot(); k; k = k->NextSiblingKnot())
        actions.append(k->Name() + u' ' + k->ReadStr(u"ID"));
    EXPECT_EQ(actions, (QStringList { "Orders.Add A1", "Orders.Edit A1", "Rooms.Delete B2" }));
    EXPECT_EQ(loaded->Data()->FindKnot(u"Orders.Edit")->ReadStr(u"Sum.Difference"), QStringLiteral("2"));

    TOwnedPtr<TKnot> odd = TKnot::CreateEx(QStringLiteral("Transaction"));
    odd->WriteStr(QStringLiteral("AppVersion"), QStringLiteral("eight"));
    SaveKnotToFile(*odd, Path("odd.ts"), false);
    loaded->LoadFromFile(Path("odd.ts"));
    EXPECT_EQ(loaded->CreatedInAppVersionMajor(), 0);
    EXPECT_EQ(loaded->CreatedInAppVersionMinor(), 0);
    EXPECT_TRUE(loaded->DataBaseID().isEmpty());
}

TEST_F(QelTransactionsTest, CharNameRules)
{
    struct Case
    {
        const char* Set;
        const char* Name;
        bool In;
    } cases[] = {
        { "RO", "O", true },
        { "OC1", "O", true },
        { "O1", "O", false },
        { "C1C", "C", true },
        { "", "L", true },
        { "OO1", "O1", true },
        { "O", "O1", false },
        { "C12", "C1", true },
        { "", "R", false },
        { "C1", "C", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharNameInCharNames(QString::fromLatin1(c.Set), QString::fromLatin1(c.Name)), c.In)
            << c.Set << " " << c.Name;

    struct NameCase
    {
        const char* FileName;
        bool Found;
        const char* Names;
    } names[] = {
        { "20240209_134501007{OO1}1A2.ts", true, "OO1" },
        { "20240209_134501007{}1A2.ts", true, "" },
        { "plain.ts", false, "" },
        { "a}b{c}.ts", false, "" },
        { "a{b.ts", false, "" },
    };
    for (const NameCase& c : names) {
        const QString fileName = QString::fromLatin1(c.FileName);
        QStringView view = u"junk";
        EXPECT_EQ(TransactionCharNamesOf(fileName, view), c.Found) << c.FileName;
        EXPECT_EQ(view, QString::fromLatin1(c.Names)) << c.FileName;
    }
}

TEST_F(QelTransactionsTest, ReadingThreadsFollowTheSettingOrTheNumberOfFiles)
{
    const auto restore = qScopeGuard([] { SetTransactionReadThreads(0); });
    // A count set is taken as it is, at most one thread a file; 1 reads on
    // the owning thread.
    SetTransactionReadThreads(8);
    for (const auto& [files, threads] :
        { std::pair { 0, 0 }, { 1, 0 }, { 2, 2 }, { 5, 5 }, { 52, 8 }, { 3000, 8 } })
        EXPECT_EQ(TransactionReadThreadsFor(files), threads) << files;
    SetTransactionReadThreads(1);
    EXPECT_EQ(TransactionReadThreadsFor(3000), 0);
    // By default one for every 250 files, up to the default count.
    SetTransactionReadThreads(0);
    const int most = TransactionReadThreads();
    for (const auto& [files, threads] :
        { std::pair { 1, 0 }, { 2, 1 }, { 250, 1 }, { 251, 2 }, { 1000, 4 }, { 3000, 12 } })
        EXPECT_EQ(TransactionReadThreadsFor(files), most < 2 ? 0 : std::min(threads, most)) << files;
}

TEST_F(QelTransactionsTest, LoadTransactionFileChecksTheDataBase)
{
    auto own = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    own->WriteActionDelete(QStringLiteral("Rooms"), QStringLiteral("B2"));
    ASSERT_TRUE(own->SaveToFile(Path("20240209_134501007{R}1A2.ts")));
    auto anonymous = TQelTransaction::CreateNew(QString(), QelAppName(), QelAppVersion());
    ASSERT_TRUE(anonymous->SaveToFile(Path("20240209_134501008{R}1A2.ts")));

    EXPECT_TRUE(LoadTransactionFile(QStringLiteral("DB1"), Path("20240209_134501007{R}1A2.ts")));
    EXPECT_TRUE(LoadTransactionFile(QString(), Path("20240209_134501007{R}1A2.ts")));
    EXPECT_TRUE(LoadTransactionFile(QStringLiteral("DB2"), Path("20240209_134501008{R}1A2.ts")));
    EXPECT_TRUE(FBox.Texts.isEmpty());

    EXPECT_FALSE(LoadTransactionFile(QStringLiteral("DB2"), Path("20240209_134501007{R}1A2.ts")));
    ASSERT_EQ(FBox.Texts.size(), 1);
    EXPECT_EQ(FBox.Texts[0],
        QStringLiteral(
            "Error read 20240209_134501007{R}1A2.ts: transaction file belongs to another database. "
            "Details: this database DB2, transaction belongs to DB1."));

    // In a silent session it is only logged.
    {
        TApplicationSession session;
        session.SetSilent(true);
        SetApplicationSession(&session);
        const QString logName = Path("log.txt");
        TLog::CreateMajor(logName, 0, 0);
        EXPECT_FALSE(LoadTransactionFile(QStringLiteral("DB3"), Path("20240209_134501007{R}1A2.ts")));
        FreeGlobalLog();
        SetApplicationSession(nullptr);
        EXPECT_EQ(FBox.Texts.size(), 1);
        const QString log = QString::fromUtf8(ReadWholeFile(logName));
        EXPECT_TRUE(log.contains(u"belongs to another database. Details: this database DB3"))
            << log.toStdString();
    }

    EXPECT_FALSE(LoadTransactionFile(QStringLiteral("DB1"), Path("20240209_134501009{R}1A2.ts")));
    EXPECT_EQ(FBox.Texts.size(), 2);
    ASSERT_TRUE(WriteWholeFile(Path("20240209_134501010{}1A2.ts"), "abc"));
    auto journalOnly = LoadTransactionFile(QStringLiteral("DB1"), Path("20240209_134501010{}1A2.ts"));
    ASSERT_TRUE(journalOnly);
    EXPECT_EQ(journalOnly->Data()->FirstKnot(), nullptr);
    EXPECT_EQ(FBox.Texts.size(), 2);
}

TEST_F(QelTransactionsTest, SaveToFileReportsAFailureAndSaveToNewFileRaisesIt)
{
    auto t = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    EXPECT_FALSE(t->SaveToFile(Path("no/such/folder/x.ts")));
    ASSERT_EQ(FBox.Texts.size(), 1);
    EXPECT_TRUE(FBox.Texts[0].startsWith(u"Can't save file\n\n")) << FBox.Texts[0].toStdString();
    // The commit's write raises a report that names the change file and
    // the reason, never the temporary name it was written under; the caller
    // shows it. Here the folder held open was removed.
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("gone")));
    const std::unique_ptr<TOpenFolder> gone
        = DefaultFileSystem().OpenFolder(FDir.path(), QStringLiteral("gone"));
    ASSERT_TRUE(gone);
    ASSERT_TRUE(QDir(FDir.path()).rmdir(QStringLiteral("gone")));
    try {
        t->SaveToNewFile(*gone, QStringLiteral("x.ts"));
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& E) {
        EXPECT_EQ(E.Message(),
            QStringLiteral("The change was not saved in the file %1: there is no such folder or file.")
                .arg(Path("gone/x.ts")));
    }
    EXPECT_EQ(FBox.Texts.size(), 1);
}

// The new name is taken only once its folder is flushed: a flush that
// fails takes it back; a name that cannot be taken back is a whole file,
// saved, and the failure is shown.
TEST_F(QelTransactionsTest, SaveToNewFileTakesItsNameBackWhenTheFolderCannotBeFlushed)
{
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    faults.SetFaultError(EROFS);
    auto t = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("SyncFolder"));
    try {
        SaveNew(*t, QStringLiteral("a.ts"));
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& E) {
        EXPECT_EQ(E.Message(),
            QStringLiteral("The change was not saved in the file %1: %2.")
                .arg(Path("a.ts"), FileErrorReason(EROFS)));
    }
    EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(FBox.Texts.isEmpty());

    // A folder that can neither be flushed nor have the name removed (the
    // folder held open flushes and deletes through these).
    struct TStuckFileSystem : TPathRoutedFileSystem
    {
        void SyncFolder(const QString& AFolder) override
        {
            throw EInOutError(QStringLiteral("Cannot flush folder \"%1\": Input/output error").arg(AFolder));
        }
        bool DeleteFile(const QString& AFileName) override
        {
            throw EInOutError(QStringLiteral("Cannot delete file \"%1\": Input/output error").arg(AFileName));
        }
    } stuck;
    TFileSystemInstaller stuckInstalled(&stuck);
    EXPECT_EQ(SaveNew(*t, QStringLiteral("a.ts")), TTransactionSaveResult::tsrSaved);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList { "a.ts" });
    auto loaded = TQelTransaction::Create();
    loaded->LoadFromFile(Path("a.ts"));
    EXPECT_EQ(loaded->TransactionID(), t->TransactionID());
    ASSERT_EQ(FBox.Texts.size(), 1);
    EXPECT_TRUE(FBox.Texts[0].startsWith(
        QStringLiteral("The change was not saved in the file %1.\n\n").arg(Path("a.ts"))))
        << FBox.Texts[0].toStdString();
}

TEST_F(QelTransactionsTest, SaveToNewFileNeverReplaces)
{
    auto first = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    auto second = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    EXPECT_EQ(SaveNew(*first, QStringLiteral("a.ts")), TTransactionSaveResult::tsrSaved);
    EXPECT_EQ(SaveNew(*second, QStringLiteral("a.ts")), TTransactionSaveResult::tsrNameExists);
    auto loaded = TQelTransaction::Create();
    loaded->LoadFromFile(Path("a.ts"));
    EXPECT_EQ(loaded->TransactionID(), first->TransactionID());
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList { "a.ts" });
    EXPECT_TRUE(FBox.Texts.isEmpty());
}

// A reader never sees a missing or partial file while a writer replaces it.
TEST_F(QelTransactionsTest, ReaderNeverSeesMissingOrPartialFileWhileWriterRewrites)
{
    const QString fileName = Path("Orders.dat");
    TOwnedPtr<TKnot> first = SampleKnot(50);
    first->WriteInt(QStringLiteral("Count"), 50);
    SaveKnotToFile(*first, fileName, false);
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    QString failure;
    std::thread reader([&] {
        while (!done.load() && failure.isEmpty()) {
            try {
                TOwnedPtr<TKnot> knot = New<TKnot>();
                bool united = true;
                LoadKnotFromFile(*knot, fileName, united);
                const int count = knot->ReadInt(u"Count", -1, -1, 1000000);
                int children = 0;
                for (TKnot* k = knot->FirstKnot(); k; k = k->NextSiblingKnot())
                    ++children;
                if (count != children || united)
                    failure = QStringLiteral("partial file: %1 of %2").arg(children).arg(count);
            } catch (const std::exception& E) {
                failure = ExceptionMessage(E);
            }
            ++reads;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        TOwnedPtr<TKnot> knot = SampleKnot(50 + i % 7 * 40);
        knot->WriteInt(QStringLiteral("Count"), 50 + i % 7 * 40);
        SaveKnotToFile(*knot, fileName, false);
        if (i == 0) {
            ASSERT_EQ(QDir(FDir.path()).entryList(QDir::Files).size(), 1);
        }
    }
    done = true;
    reader.join();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList { "Orders.dat" });
}

// With the file system stopping after each operation in turn (a process
// dying there), and then also losing what was not synced (the machine
// dying), the table file is the old or the new one, whole and loadable.
TEST_F(QelTransactionsTest, StoppedSaveLeavesOldOrNewFileWhole)
{
    TPosixFileSystem posix;
    const QString fileName = Path("Orders.dat");
    TOwnedPtr<TKnot> oldKnot = SampleKnot(10);
    TOwnedPtr<TKnot> newKnot = SampleKnot(20);
    for (const bool drop : { false, true }) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << "drop " << drop << " k " << k);
            TFaultFileSystem fault(posix);
            TFileSystemInstaller installer(&fault);
            SaveKnotToFile(*oldKnot, fileName, false);
            fault.SetFault(TFaultMode::fmStop, k);
            bool failed = false;
            try {
                SaveKnotToFile(*newKnot, fileName, false);
            } catch (const EInOutError&) {
                failed = true;
            }
            if (drop)
                fault.DropUnsyncedData();
            fault.ClearFault();
            TOwnedPtr<TKnot> loaded = New<TKnot>();
            bool united = true;
            EXPECT_NO_THROW(LoadKnotFromFile(*loaded, fileName, united));
            const QString text = loaded->AsText();
            EXPECT_TRUE(text == oldKnot->AsText() || text == newKnot->AsText());
            if (!failed) {
                EXPECT_EQ(text, newKnot->AsText());
            }
            for (const QString& name : QDir(FDir.path()).entryList(QDir::Files))
                posix.DeleteFile(Path(name));
            if (!failed)
                break;
        }
    }
}

namespace {

// A knot file of about ASize bytes whose text inflates to about a thousand
// times as much: one deflate block of a long run of one letter (a value
// that never ends), written once and repeated (each block starts afresh
// after a full flush). The stream's check sum does not match: it is never
// read that far.
QByteArray KnotFileBomb(qsizetype ASize)
{
    const QByteArray run(1 << 20, 'a');
    z_stream z {};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const auto deflated = [&](const QByteArray& AInput, int AFlush) {
        QByteArray out(int(deflateBound(&z, uLong(AInput.size()))) + 64, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AInput.constData()));
        z.avail_in = uInt(AInput.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, AFlush);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    QByteArray file("\x00\xCA\x9A\x3B", 4);
    file += deflated("\xEF\xBB\xBF<Transaction AppName=\"Quorvin\" AppVersion=\"8.01\">\n"
                     "<Accounts.Add ID=\"bomb\" AccountName=\""
            + run,
        Z_FULL_FLUSH);
    const QByteArray block = deflated(run, Z_FULL_FLUSH);
    while (file.size() < ASize)
        file += block;
    file += deflated(QByteArray("\"/>\n</Transaction>"), Z_FINISH);
    deflateEnd(&z);
    return file;
}

long StatusKiB(const char* AName)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(AName) && line.size() > qsizetype(strlen(AName))
                && line[qsizetype(strlen(AName))] == ':')
                return line.mid(qsizetype(strlen(AName)) + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

// A child process reads the file named by QUORVIN_BOMB_FILE as a
// transaction and says what it cost: "RESULT <peak KiB added> <ms> <message>".
TEST(DISABLED_KnotBombChild, Run)
{
    const QString fileName = qEnvironmentVariable("QUORVIN_BOMB_FILE");
    if (fileName.isEmpty())
        GTEST_SKIP();
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the peak starts again from here
    clear.close();
    const long before = StatusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    QString message = QStringLiteral("<read>");
    try {
        TQelTransaction transaction;
        transaction.LoadFromFile(fileName, true);
    } catch (const std::exception& E) {
        message = ExceptionMessage(E);
    }
    message.replace(u'\n', u' '); // one line of result
    std::printf(
        "RESULT %ld %lld %s\n", StatusKiB("VmHWM") - before, timer.elapsed(), message.toUtf8().constData());
}

namespace {

// A knot file whose text is AHead, AFillSize bytes of AFill and ATail,
// compressed (the fill a block of 1 MiB at a time).
QByteArray DeflatedKnotFile(const QByteArray& AHead, char AFill, int64_t AFillSize, const QByteArray& ATail)
{
    z_stream z {};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    const auto deflated = [&](const QByteArray& AInput, int AFlush) {
        QByteArray out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AInput.constData()));
        z.avail_in = uInt(AInput.size());
        char chunk[65536];
        int result = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            result = deflate(&z, AFlush);
            out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        } while (z.avail_in > 0 || (AFlush == Z_FINISH && result != Z_STREAM_END));
        return out;
    };
    QByteArray file("\x00\xCA\x9A\x3B", 4);
    file += deflated(AHead, Z_NO_FLUSH);
    // Each block deflated (the stream's check sums the whole text).
    const QByteArray fill(1 << 20, AFill);
    for (int64_t i = 0; i < AFillSize >> 20; ++i)
        file += deflated(fill, Z_NO_FLUSH);
    file += deflated(ATail, Z_FINISH);
    deflateEnd(&z);
    return file;
}

} // namespace

// A table file whose text is no knot document is refused after the first
// piece of its text, however long it is: 64 MiB of zeros without a marker
// (a file with a hole), and a small file that inflates to 64 MiB of blanks.
// So in pieces, whole, strictly (compaction) and in a silent session, where
// the table file is refused too (and logged).
TEST_F(QelTransactionsTest, ATextThatIsNoKnotDocumentIsRefusedAfterItsFirstPiece)
{
    {
        QFile zeros(Path("Zeros.dat"));
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        ASSERT_TRUE(zeros.resize(int64_t(64) << 20));
    }
    const QByteArray spaces = DeflatedKnotFile("\xEF\xBB\xBF", ' ', int64_t(64) << 20, "<Table/>");
    ASSERT_LT(spaces.size(), 1 << 20);
    ASSERT_TRUE(WriteWholeFile(Path("Spaces.dat"), spaces));
    struct TCase
    {
        const char* Name;
        QString Report;
    };
    const TCase cases[] = {
        { "Zeros.dat", QStringLiteral("Error read Zeros.dat (67108864 bytes):\nInvalid file header: 0") },
        { "Spaces.dat",
            QStringLiteral("Error read Spaces.dat (%1 bytes):\nInvalid file structure").arg(spaces.size()) },
    };
    TApplicationSession session;
    SetApplicationSession(&session);
    for (const TCase& c : cases) {
        for (const bool silent : { false, true }) {
            SCOPED_TRACE(std::string(c.Name) + (silent ? " silent" : ""));
            session.SetSilent(silent);
            const QString logName = Path("log.txt");
            QFile::remove(logName);
            TLog::CreateMajor(logName, 0, 0);
            TOwnedPtr<TKnot> knot = New<TKnot>();
            bool united = false;
            int pieces = 0;
            int children = 0;
            bool refused = false;
            TKnotChildSink sink;
            sink.Child = [&](TKnot&) { ++children; };
            try {
                LoadKnotFromFileInPieces(
                    *knot, Path(QString::fromLatin1(c.Name)), united, sink, [&] { refused = true; },
                    [&](int64_t, int64_t) { ++pieces; });
                ADD_FAILURE() << "read";
            } catch (const EReadProtectedFile& E) {
                EXPECT_EQ(E.Message(), c.Report);
            }
            EXPECT_TRUE(refused);
            EXPECT_EQ(pieces, 0) << "read on past the first piece";
            EXPECT_EQ(children, 0);
            EXPECT_THROW(
                LoadTableKnotFromFile(*knot, Path(QString::fromLatin1(c.Name)), united), EReadProtectedFile);
            EXPECT_EQ(ErrorOf(Path(QString::fromLatin1(c.Name)), true), c.Report);
            FreeGlobalLog();
            const QString log = QString::fromUtf8(ReadWholeFile(logName));
            EXPECT_EQ(log.contains(c.Report.section(u':', 0, 0)), silent) << log.toStdString();
        }
    }
    EXPECT_TRUE(FBox.Texts.isEmpty());
}

// Runs of blanks between records, after a closing tag and after the
// document are skipped as they stream: the records around them read.
TEST_F(QelTransactionsTest, LongRunsOfBlanksBetweenRecordsAreSkipped)
{
    ASSERT_TRUE(WriteWholeFile(Path("Blanks.dat"),
        DeflatedKnotFile("\xEF\xBB\xBF<Table Name=\"T\"><R N=\"1\"><V>x</V>", ' ', int64_t(64) << 20,
            "</R>\r\n<R N=\"2\"/></Table>")));
    ASSERT_TRUE(WriteWholeFile(Path("Tail.dat"),
        DeflatedKnotFile("<Table><R N=\"1\"/><R N=\"2\"/></Table>", '\n', int64_t(16) << 20, "")));
    for (const char* name : { "Blanks.dat", "Tail.dat" }) {
        SCOPED_TRACE(name);
        TOwnedPtr<TKnot> knot = New<TKnot>();
        bool united = true;
        QStringList seen;
        TKnotChildSink sink;
        sink.Child = [&](TKnot& AChild) { seen.append(AChild.ReadStr(u"N")); };
        EXPECT_TRUE(LoadKnotFromFileInPieces(*knot, Path(QString::fromLatin1(name)), united, sink, {}));
        EXPECT_EQ(seen, QStringList({ "1", "2" }));
        EXPECT_EQ(knot->Name(), QStringLiteral("Table"));
    }
}

// A transaction file refused for its size is reported with its size.
TEST_F(QelTransactionsTest, AFileRefusedForItsSizeIsReportedWithIt)
{
    const QString name = Path("20240209_134501600{A}1A2.ts");
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(TransactionFileMaxSize + 1));
    }
    TQelTransaction transaction;
    try {
        transaction.LoadFromFile(name);
        ADD_FAILURE() << "read";
    } catch (const EReadProtectedFile& E) {
        EXPECT_TRUE(
            E.Message().startsWith(QStringLiteral("Error read 20240209_134501600{A}1A2.ts (%1 bytes):")
                                       .arg(TransactionFileMaxSize + 1)))
            << E.Message().toStdString();
    }
}

// A 2 MiB transaction file that inflates past the transaction bound is
// refused, reading it costs a few MiB (measured in a child process), and
// the time it took is reported (the benchmark keeps the figure).
TEST_F(QelTransactionsTest, AFileInflatingPastTheBoundIsRefusedCheaply)
{
    const QByteArray bomb = KnotFileBomb(2 << 20);
    ASSERT_GT(bomb.size(), 1000000);
    ASSERT_TRUE(WriteWholeFile(Path("20240209_134501500{A}1A2.ts"), bomb));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVIN_BOMB_FILE"), Path("20240209_134501500{A}1A2.ts"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=DISABLED_KnotBombChild.Run") });
    ASSERT_TRUE(child.waitForFinished(120000));
    QString result;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("RESULT ")))
            result = line.mid(7);
    const QStringList parts = result.split(u' ');
    ASSERT_GE(parts.size(), 3) << result.toStdString();
    EXPECT_LT(parts[0].toLong(), 64 * 1024) << "KiB added";
    EXPECT_TRUE(result.contains(QStringLiteral("more than %1 bytes").arg(TransactionFileMaxSize)))
        << result.toStdString();
    std::printf("refused in %s ms, %s KiB added\n", qPrintable(parts[1]), qPrintable(parts[0]));
}

// A folder holding such a file: the table loads every other record, and
// the refusal is shown once a session, not on every table load.
TEST_F(DataBaseFixture, ARefusedTransactionFileIsReportedOnceAndTheRestLoads)
{
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto restore = qScopeGuard([] { SetMessageBoxService(nullptr); });
    {
        auto dataBase = Open();
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        accounts->BeginUpdate();
        for (int i = 1; i <= 3; ++i) {
            accounts->AppendWithID(QStringLiteral("a%1").arg(i));
            accounts->AccountName->SetValue(QStringLiteral("name%1").arg(i));
            accounts->Post();
        }
        accounts->EndUpdate();
        accounts->DecRefCount();
    }
    ASSERT_TRUE(
        WriteWholeFile(DataPath() + QStringLiteral("20240209_134502000{AR}1A2.ts"), KnotFileBomb(2 << 20)));
    for (int pass = 0; pass < 2; ++pass) {
        auto dataBase = Open();
        EXPECT_EQ(AccountNames(*dataBase), (QStringList { "a1:name1", "a2:name2", "a3:name3" }));
        TQelTable* rooms = dataBase->Table(&RoomsSlot);
        rooms->IncRefCount();
        rooms->DecRefCount();
    }
    ASSERT_EQ(box.Texts.size(), 1);
    EXPECT_TRUE(box.Texts[0].contains(QStringLiteral("more than %1 bytes").arg(TransactionFileMaxSize)))
        << box.Texts[0].toStdString();
}

// A transaction file the file system fails to read is reported and left out
// of that load only: it is no refused file, and the next load in the same
// process reads it, as any other computer does.
TEST_F(DataBaseFixture, ATransactionFileThatCouldNotBeReadIsReadByTheNextLoad)
{
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto guard = qScopeGuard([] { SetMessageBoxService(nullptr); });
    {
        auto dataBase = Open();
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        for (int i = 1; i <= 2; ++i) {
            accounts->BeginUpdate();
            accounts->AppendWithID(QStringLiteral("a%1").arg(i));
            accounts->AccountName->SetValue(QStringLiteral("name%1").arg(i));
            accounts->Post();
            accounts->EndUpdate();
        }
        accounts->DecRefCount();
    }
    const QStringList files = QDir(DataPath()).entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    // Fails the first read of the second file, as a disk or a network
    // folder failing for a moment would.
    class TFailingRead : public TPosixFileSystem
    {
    public:
        QString Failing;
        std::atomic<bool> Failed { false };
        QByteArray ReadFile(const QString& AFileName, int64_t AMaxSize) override
        {
            if (AFileName.endsWith(Failing) && !Failed.exchange(true))
                throw EInOutError(QStringLiteral("Cannot read file \"%1\": injected").arg(AFileName));
            return TPosixFileSystem::ReadFile(AFileName, AMaxSize);
        }
    } failing;
    failing.Failing = files[1];
    TFileSystemInstaller installer(&failing);
    auto names = [this] { return AccountNames(*Open()); };
    EXPECT_EQ(names(), QStringList { "a1:name1" });
    ASSERT_TRUE(failing.Failed);
    ASSERT_EQ(box.Texts.size(), 1);
    EXPECT_TRUE(box.Texts[0].contains(QStringLiteral("injected"))) << box.Texts[0].toStdString();
    EXPECT_EQ(names(), (QStringList { "a1:name1", "a2:name2" }));
    EXPECT_EQ(box.Texts.size(), 1);
}

// The writer and the readers apply one bound: a document whose text reaches
// it exactly is written and read back; one byte more and the write is
// refused before any file is made, naming the size and the bound, and a
// reader refuses the file written before.
TEST_F(QelTransactionsTest, TheWriterRefusesWhatTheReadersWouldRefuse)
{
    const auto restore = qScopeGuard([] { SetTransactionFileBound(0); });
    auto t = TQelTransaction::CreateNew(QStringLiteral("DB1"), QelAppName(), QelAppVersion());
    for (int i = 0; i < 50; ++i)
        t->WriteActionAdd(QStringLiteral("Accounts"), QStringLiteral("a%1").arg(i))
            ->WriteStr(QStringLiteral("Name"), QStringLiteral("Имя %1").arg(i));
    const int64_t text = Inflate(KnotFileData(*t->Data(), false).mid(4)).size();
    ASSERT_GT(text, 2000);

    SetTransactionFileBound(text);
    EXPECT_EQ(SaveNew(*t, QStringLiteral("fits.ts")), TTransactionSaveResult::tsrSaved);
    auto read = TQelTransaction::Create();
    read->LoadFromFile(Path("fits.ts"), true);
    EXPECT_EQ(read->Data()->AsText(), t->Data()->AsText());

    SetTransactionFileBound(text - 1);
    for (const bool replacing : { false, true }) {
        SCOPED_TRACE(replacing ? "SaveToFile" : "SaveToNewFile");
        QString message;
        if (replacing) {
            EXPECT_FALSE(t->SaveToFile(Path("past.ts")));
            ASSERT_FALSE(FBox.Texts.isEmpty());
            message = FBox.Texts.last();
        } else {
            try {
                SaveNew(*t, QStringLiteral("past.ts"));
                ADD_FAILURE() << "no exception";
            } catch (const EInOutError& E) {
                message = E.Message();
            }
        }
        EXPECT_TRUE(message.startsWith(replacing
                ? QStringLiteral("Can't save file\n\n")
                : QStringLiteral("The change was not saved in the file %1.\n\n").arg(Path("past.ts"))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::number(text))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::number(text - 1))) << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path("past.ts")));
    }
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList { "fits.ts" });
    try {
        read->LoadFromFile(Path("fits.ts"), true);
        ADD_FAILURE() << "read past the bound";
    } catch (const EReadProtectedFile& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("more than %1 bytes").arg(text - 1)))
            << E.Message().toStdString();
    }
}

// A commit past the bound raises as a commit on a full disk does: no file,
// the table in memory as the disk holds it, and the next commit is written.
TEST_F(DataBaseFixture, ACommitPastTheBoundRaisesAndLeavesNothingBehind)
{
    const auto restore = qScopeGuard([] { SetTransactionFileBound(0); });
    SetTransactionFileBound(8192);
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    auto commit = [&](int AFrom, int ACount) {
        accounts->BeginUpdate();
        for (int i = AFrom; i < AFrom + ACount; ++i) {
            accounts->AppendWithID(QStringLiteral("a%1").arg(i));
            accounts->AccountName->SetValue(QStringLiteral("name %1 ").arg(i).repeated(4));
            accounts->Post();
        }
        accounts->EndUpdate();
    };
    commit(0, 2);
    const QStringList before = DataFiles(QStringLiteral("*"));
    QString message;
    try {
        commit(2, 200);
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& E) {
        message = E.Message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("8192"))) << message.toStdString();
    EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
    EXPECT_EQ(DataFiles(QStringLiteral("*")), before);
    EXPECT_EQ(accounts->RecordCount(), 2);
    EXPECT_FALSE(accounts->Locate(QStringLiteral("a2")));
    commit(2, 1);
    auto other = Open();
    auto* read = static_cast<TAccountsTable*>(other->Table(&AccountsSlot));
    read->IncRefCount();
    EXPECT_EQ(read->RecordCount(), 3);
    read->DecRefCount();
}

// A record longer than the readers take (a memo past the bound) is refused
// at the commit as a transaction past its size is: the system's text with
// the record's length and the bound, no file, the table as the disk holds
// it; also when the record was written ahead among thousands. A record
// within the bound is written and read back whole by another computer.
TEST_F(DataBaseFixture, ACommitOfARecordPastTheReadersBoundLeavesNothingBehind)
{
    const TActiveLanguage english(LangEnglishUS);
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    constexpr qsizetype bound = 4096;
    SetKnotStepBound(bound);
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    accounts->BeginUpdate();
    accounts->AppendWithID(QStringLiteral("kept"));
    accounts->Post();
    accounts->EndUpdate();
    const QStringList before = DataFiles(QStringLiteral("*"));
    const QString memo = QStringLiteral("memo \"x\" ").repeated(int(bound) / 10);
    for (const int records : { 1, 5000 }) {
        SCOPED_TRACE(records);
        accounts->BeginUpdate();
        for (int i = 0; i < records; ++i) {
            accounts->AppendWithID(QStringLiteral("a%1").arg(i));
            accounts->AccountName->SetValue(i == 1 % records ? memo : QStringLiteral("name %1").arg(i));
            accounts->Post();
        }
        QString message;
        try {
            accounts->EndUpdate();
            ADD_FAILURE() << "committed";
        } catch (const EInOutError& E) {
            message = E.Message();
        }
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("The change was not saved in the file %1").arg(DataPath())))
            << message.toStdString();
        EXPECT_TRUE(message.contains(
            QStringLiteral("characters of text in one record, more than the %1 characters").arg(bound)))
            << message.toStdString();
        EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
        EXPECT_EQ(DataFiles(QStringLiteral("*")), before);
        EXPECT_EQ(accounts->RecordCount(), 1);
    }
    const QString fits = QString(bound - 200, u'm');
    accounts->BeginUpdate();
    accounts->AppendWithID(QStringLiteral("a1"));
    accounts->AccountName->SetValue(fits);
    accounts->Post();
    accounts->EndUpdate();
    auto other = Open();
    auto* read = static_cast<TAccountsTable*>(other->Table(&AccountsSlot));
    read->IncRefCount();
    ASSERT_TRUE(read->Locate(QStringLiteral("a1")));
    EXPECT_EQ(read->AccountName->Value(), fits);
    read->DecRefCount();
}

// A commit of thousands of records writes most of its actions into the
// file's compressed text while the records are added. The file is the one
// the whole document makes (its text read back and written whole again is
// the same text), its backup copy the same bytes, and every record reads
// back in a second database.
TEST_F(DataBaseFixture, ALargeCommitWrittenAheadIsTheFileOfTheWholeDocument)
{
    constexpr int records = 10000;
    auto dataBase = Open();
    dataBase->SetBackupTransactions(true);
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    const QStringList before = DataFiles();
    accounts->BeginUpdate();
    for (int i = 0; i < records; ++i) {
        accounts->AppendWithID(QStringLiteral("a%1").arg(i));
        accounts->AccountName->SetValue(QStringLiteral("name \"%1\" <Имя>").arg(i));
        accounts->Post();
    }
    accounts->EndUpdate();

    QStringList added = DataFiles();
    for (const QString& name : before)
        added.removeOne(name);
    ASSERT_EQ(added.size(), 1);
    QFile file(DataPath() + added[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const QByteArray text = Inflate(written.mid(4));
    auto read = TQelTransaction::Create();
    read->LoadFromFile(file.fileName(), true);
    int actions = 0;
    for (TKnot* action = read->Data()->FirstKnot(); action; action = action->NextSiblingKnot())
        actions += action->Name() == QStringLiteral("Accounts.Add") ? 1 : 0;
    EXPECT_EQ(actions, records);
    EXPECT_EQ(Inflate(KnotFileData(*read->Data(), false).mid(4)), text);
    EXPECT_EQ(read->Data()->FirstKnot()->ReadStr(u"ID"), QStringLiteral("a0"));

    QFile backup(Dir.filePath(QStringLiteral("Backups/")) + added[0]);
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), written);

    auto other = Open();
    auto* reread = static_cast<TAccountsTable*>(other->Table(&AccountsSlot));
    reread->IncRefCount();
    EXPECT_EQ(reread->RecordCount(), accounts->RecordCount());
    ASSERT_TRUE(reread->Locate(QStringLiteral("a9999")));
    EXPECT_EQ(reread->AccountName->Value(), QStringLiteral("name \"9999\" <Имя>"));
    reread->DecRefCount();
}

// A large commit that passes the bound while its actions are written ahead
// fails at its end as any commit past the bound: nothing written, the table
// as the disk holds it.
TEST_F(DataBaseFixture, ALargeCommitPastTheBoundLeavesNothingBehind)
{
    const auto restore = qScopeGuard([] { SetTransactionFileBound(0); });
    SetTransactionFileBound(65536);
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    accounts->IncRefCount();
    const auto release = qScopeGuard([&] { accounts->DecRefCount(); });
    const QStringList before = DataFiles(QStringLiteral("*"));
    accounts->BeginUpdate();
    for (int i = 0; i < 10000; ++i) {
        accounts->AppendWithID(QStringLiteral("a%1").arg(i));
        accounts->AccountName->SetValue(QStringLiteral("name %1").arg(i));
        accounts->Post();
    }
    EXPECT_EQ(accounts->RecordCount(), 10000);
    EXPECT_THROW(accounts->EndUpdate(), EInOutError);
    EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
    EXPECT_EQ(DataFiles(QStringLiteral("*")), before);
    EXPECT_EQ(accounts->RecordCount(), 0);
}

namespace {

// A knot file (marker and compressed text) of AText.
QByteArray CompressedKnotFile(const QByteArray& AText)
{
    uLongf size = compressBound(uLong(AText.size()));
    QByteArray compressed(qsizetype(size), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                  reinterpret_cast<const Bytef*>(AText.constData()), uLong(AText.size()), 6),
        Z_OK);
    compressed.truncate(qsizetype(size));
    return QByteArray("\x00\xCA\x9A\x3B", 4) + compressed;
}

// AHead, ACount times AElement, ATail.
QByteArray Repeated(const QByteArray& AHead, const QByteArray& AElement, int ACount, const QByteArray& ATail)
{
    return AHead + AElement.repeated(ACount) + ATail;
}

} // namespace

// What a knot file's elements take in memory is bounded against its text
// (here with an allowance of 64 KiB beside the bytes a character): the
// densest transaction the program writes (Deletes) and a table file of
// small records read in pieces (each record counts alone) load, while a
// transaction of the smallest elements, the same table file read whole and
// a record of many nested elements are refused part-way, naming the file.
TEST_F(QelTransactionsTest, AFileWhoseElementsTakeMoreThanItsTextAllowsIsRefused)
{
    const auto restore = qScopeGuard([] { SetKnotFileCostAllowance(0); });
    SetKnotFileCostAllowance(64 * 1024);
    std::unique_ptr<TQelTransaction> deletes
        = TQelTransaction::CreateNew(QStringLiteral("DB"), QelAppName(), QelAppVersion());
    for (int i = 0; i < 5000; ++i)
        deletes->WriteActionDelete(QStringLiteral("Guests"), GenerateUniqueID());
    ASSERT_TRUE(deletes->SaveToFile(Path("20240209_134501001{G}1A2.ts")));
    const QByteArray smallest = Repeated("\xEF\xBB\xBF<Transaction ID=\"t\">\n",
        "\t<T.Add ID=\"x\" Name=\"a\"/>\n", 20000, "</Transaction>\n");
    const QByteArray records = Repeated("<Table>", "<R N=\"1\"/>", 20000, "</Table>");
    const QByteArray nested = Repeated("<Table><R N=\"1\"/><R>", "<a/>", 20000, "</R></Table>");
    ASSERT_TRUE(WriteWholeFile(Path("20240209_134501002{T}1A2.ts"), CompressedKnotFile(smallest)));
    ASSERT_TRUE(WriteWholeFile(Path("Records.dat"), CompressedKnotFile(records)));
    ASSERT_TRUE(WriteWholeFile(Path("Nested.dat"), CompressedKnotFile(nested)));
    enum TReader { rTransaction, rInPieces, rWhole };
    struct TCase
    {
        const char* Name;
        TReader Reader;
        int Count; // records read, -1: refused
    };
    const TCase cases[] = {
        { "20240209_134501001{G}1A2.ts", rTransaction, 5000 },
        { "20240209_134501002{T}1A2.ts", rTransaction, -1 },
        { "Records.dat", rInPieces, 20000 },
        { "Records.dat", rWhole, -1 },
        { "Nested.dat", rInPieces, -1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name + std::string(c.Reader == rWhole ? " whole" : ""));
        const QString name = QString::fromLatin1(c.Name);
        int count = 0;
        QString error;
        try {
            bool united = false;
            TOwnedPtr<TKnot> knot = New<TKnot>();
            if (c.Reader == rTransaction) {
                TQelTransaction transaction;
                transaction.LoadFromFile(Path(name), true);
                count = transaction.Data()->SubCount();
            } else if (c.Reader == rInPieces) {
                TKnotChildSink sink;
                sink.Child = [&](TKnot&) { ++count; };
                LoadKnotFromFileInPieces(*knot, Path(name), united, sink, [&] { count = 0; });
            } else {
                LoadTableKnotFromFile(*knot, Path(name), united);
                count = knot->SubCount();
            }
        } catch (const EReadProtectedFile& E) {
            error = E.Message();
            count = -1;
        }
        EXPECT_EQ(count, c.Count) << error.toStdString();
        if (c.Count < 0) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Error read %1 (").arg(name))) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("take more memory than its text allows")))
                << error.toStdString();
        }
    }
}

// A transaction file too costly for its text is refused when a table
// replays it, logged with its name (and shown once), and the table applies
// the files before and after it.
TEST_F(DataBaseFixture, ATransactionFileTooCostlyForItsTextIsRefusedAndTheOthersApply)
{
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto restore = qScopeGuard([] {
        SetMessageBoxService(nullptr);
        SetKnotFileCostAllowance(0);
    });
    SetKnotFileCostAllowance(64 * 1024);
    TTestLog log;
    const QString costly = QStringLiteral("20240209_134501000{A}1A2.ts");
    ASSERT_TRUE(QDir().mkpath(DataPath()));
    ASSERT_TRUE(WriteWholeFile(DataPath() + costly,
        CompressedKnotFile(Repeated("\xEF\xBB\xBF<Transaction ID=\"t\">\n", "\t<Accounts.Add ID=\"x\"/>\n",
            40000, "</Transaction>\n"))));
    const auto addAccount = [&](const QString& AID) {
        auto dataBase = Open();
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        accounts->BeginUpdate();
        accounts->AppendWithID(AID);
        accounts->AccountName->SetValue(QStringLiteral("name ") + AID);
        accounts->Post();
        accounts->EndUpdate();
        accounts->DecRefCount();
    };
    addAccount(QStringLiteral("a1"));
    ASSERT_TRUE(WriteWholeFile(DataPath() + QStringLiteral("20240209_134559000{A}1A2.ts"),
        CompressedKnotFile("<Transaction><Accounts.Add ID=\"a2\" AccountName=\"name a2\"/></Transaction>")));
    const QStringList files = DataFiles();
    ASSERT_EQ(files.size(), 3);
    ASSERT_EQ(files.first(), costly);
    EXPECT_EQ(AccountNames(*Open()), (QStringList { "a1:name a1", "a2:name a2" }));
    const QString lines = log.Lines().join(u'\n');
    EXPECT_TRUE(lines.contains(costly + QStringLiteral(" ("))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("take more memory than its text allows")))
        << lines.toStdString();
    ASSERT_EQ(box.Texts.size(), 1);
    EXPECT_TRUE(box.Texts[0].contains(costly)) << box.Texts[0].toStdString();
}

namespace {

// A transaction file of ACount lines made by ALine, compressed.
QByteArray TransactionOfLines(int ACount, const std::function<QByteArray(int)>& ALine)
{
    QByteArray text("\xEF\xBB\xBF<Transaction ID=\"t\">\n");
    for (int i = 0; i < ACount; ++i)
        text += ALine(i);
    return CompressedKnotFile(text + "</Transaction>\n");
}

} // namespace

// What a knot file's document holds counts its texts and names too, and is
// bounded against its text and against the file's bytes on disk (both
// allowances 64 KiB here). Elements holding a short text of their own each,
// and one element of many attributes of names of their own, are refused for
// their text (they passed while only elements and attributes counted); a
// line repeated compresses to a thousandth of its text and is refused for
// the file's size; the densest transactions the program writes (Deletes,
// Edits of one short field) load.
TEST_F(QelTransactionsTest, WhatAKnotFileHoldsIsBoundedByItsTextAndItsSize)
{
    const auto restore = qScopeGuard([] { SetKnotFileCostAllowance(0); });
    SetKnotFileCostAllowance(64 * 1024, 64 * 1024);
    std::mt19937 random(99);
    const auto letters = [&](int ALength) {
        QByteArray text;
        for (int i = 0; i < ALength; ++i)
            text += char('a' + random() % 26);
        return text;
    };
    ASSERT_TRUE(WriteWholeFile(
        Path("texts.ts"), TransactionOfLines(12000, [&](int) { return "<a>" + letters(23) + "</a>\n"; })));
    ASSERT_TRUE(WriteWholeFile(Path("names.ts"), TransactionOfLines(1, [](int) {
        QByteArray head("<T.Add ID=\"x\"");
        for (int i = 0; i < 20000; ++i)
            head += " r7_" + QByteArray::number(i) + "=\"\"";
        return head + "/>\n";
    })));
    ASSERT_TRUE(WriteWholeFile(Path("repeated.ts"), TransactionOfLines(20000, [](int) {
        return "\t<T.Edit ID=\"x\" Note=\"" + QByteArray(60, 'n') + "\"/>\n";
    })));
    const auto written = [&](const QString& AName, const std::function<void(TQelTransaction&)>& AWrite) {
        std::unique_ptr<TQelTransaction> transaction
            = TQelTransaction::CreateNew(QStringLiteral("DB"), QelAppName(), QelAppVersion());
        for (int i = 0; i < 5000; ++i)
            AWrite(*transaction);
        ASSERT_TRUE(transaction->SaveToFile(Path(AName)));
    };
    written("deletes.ts",
        [](TQelTransaction& T) { T.WriteActionDelete(QStringLiteral("Guests"), GenerateUniqueID()); });
    written("edits.ts", [](TQelTransaction& T) {
        T.WriteActionEdit(QStringLiteral("Guests"), GenerateUniqueID())->WriteInt(QStringLiteral("Count"), 5);
    });
    struct TCase
    {
        const char* Name;
        int Count; // actions read, -1: refused
        const char* Refusal;
    };
    const TCase cases[] = {
        { "texts.ts", -1, "take more memory than its text allows" },
        { "names.ts", -1, "take more memory than its text allows" },
        { "repeated.ts", -1, "take more memory than its size allows" },
        { "deletes.ts", 5000, "" },
        { "edits.ts", 5000, "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int count = -1;
        QString error;
        try {
            TQelTransaction transaction;
            transaction.LoadFromFile(Path(QString::fromLatin1(c.Name)), true);
            count = transaction.Data()->SubCount();
        } catch (const EReadProtectedFile& E) {
            error = E.Message();
        }
        EXPECT_EQ(count, c.Count) << error.toStdString();
        if (c.Count < 0) {
            EXPECT_TRUE(error.contains(QLatin1String(c.Refusal))) << error.toStdString();
        }
    }
}

// The transaction files of a folder read ahead on eight threads hold one
// budget between them (here 16 MiB, 2 MiB a thread for one file; the text
// allowance 2 MiB): eight files too costly for their text, among ordinary
// ones, are refused one at a time (left to the owning thread, which reads
// them when it takes them), named in the log and shown, and the others
// apply, also a file larger than a thread's part within its own bound. At
// no time is more held than the largest of these files alone and the
// budget, and all is given back at the end. A read-ahead dropped while its
// threads wait for the budget stops them.
TEST_F(DataBaseFixture, TransactionFilesReadAheadHoldOneBudgetBetweenThem)
{
    constexpr int64_t budget = 16 * 1024 * 1024;
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto restore = qScopeGuard([] {
        SetMessageBoxService(nullptr);
        SetKnotFileCostAllowance(0);
        SetKnotReadBudget(0);
        SetTransactionReadThreads(0);
    });
    // The bound by the files' bytes well above: these are refused by their text.
    SetKnotFileCostAllowance(2 * 1024 * 1024, 64 * 1024 * 1024);
    SetKnotReadBudget(budget);
    SetTransactionReadThreads(8);
    ASSERT_TRUE(QDir().mkpath(DataPath()));
    const QByteArray costly
        = TransactionOfLines(60000, [](int) { return QByteArray("\t<Accounts.Add ID=\"x\"/>\n"); });
    const QByteArray large = TransactionOfLines(10000, [](int i) {
        return "\t<Accounts.Add ID=\"L" + QByteArray::number(i)
            + "\" AccountName=\"the large file's account number " + QByteArray::number(i) + "\"/>\n";
    });
    // What each takes read alone.
    int64_t single = 0;
    for (const QByteArray& file : { costly, large }) {
        ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("alone.ts")), file));
        TakeKnotReadBytesPeak();
        ReadTransactionFile(QString(), Dir.filePath(QStringLiteral("alone.ts")), false);
        single = std::max(single, TakeKnotReadBytesPeak());
    }
    ASSERT_GT(single, budget / 8);
    QStringList costlyNames;
    for (int i = 0; i < 70; ++i) {
        const QString name = QStringLiteral("20240209_1346%1{A}1A2.ts").arg(i, 5, 10, QLatin1Char('0'));
        QByteArray file = CompressedKnotFile("<Transaction><Accounts.Add ID=\"o" + QByteArray::number(i)
            + "\" AccountName=\"n\"/></Transaction>");
        if (i >= 20 && i < 29)
            file = i == 24 ? large : costly;
        if (file == costly)
            costlyNames << name;
        ASSERT_TRUE(WriteWholeFile(DataPath() + name, file));
    }
    ASSERT_EQ(costlyNames.size(), 8);
    TTestLog log;
    TakeKnotReadBytesPeak();
    {
        auto dataBase = Open();
        const QStringList names = AccountNames(*dataBase);
        EXPECT_EQ(names.size(), 61 + 10000);
        EXPECT_TRUE(names.contains(QStringLiteral("o0:n")) && names.contains(QStringLiteral("o69:n"))
            && names.contains(QStringLiteral("L9999:the large file's account number 9999")));
    }
    const int64_t peak = TakeKnotReadBytesPeak();
    EXPECT_GE(peak, single);
    EXPECT_LE(peak, single + budget);
    EXPECT_EQ(KnotReadBytesHeld(), 0);
    const QString lines = log.Lines().join(u'\n');
    for (const QString& name : costlyNames)
        EXPECT_TRUE(lines.contains(name + QStringLiteral(" ("))) << name.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("take more memory than its text allows")), 8);
    EXPECT_EQ(box.Texts.size(), 8);
    {
        TTransactionReadAhead ahead(QString(), DataPath(), DataFiles());
        EXPECT_TRUE(ahead.Take(0).Exists);
    }
    EXPECT_EQ(KnotReadBytesHeld(), 0);
}

// A table file larger than a piece is read, inflated and parsed piece by
// piece: whole, it reads as written; damaged (a valid header, or the first
// half of its records, followed by 64 MiB of zeros), it is refused at the
// piece that breaks its stream, having read little more than the part
// before the break, by every reader, inflated ahead on a thread of its own
// or not (the records taken before the break are taken back).
TEST_F(QelTransactionsTest, ALargeTableFileIsCheckedAsItIsRead)
{
    const auto restoreAhead = qScopeGuard([] { SetTableFileInflateAheadFrom(0); });
    std::mt19937 random(4242);
    QByteArray text = "<Table>";
    for (int i = 0; i < 100000; ++i) {
        text += "<R N=\"" + QByteArray::number(i) + "\" V=\"";
        for (int k = 0; k < 4; ++k)
            text += QByteArray::number(uint32_t(random()), 16);
        text += "\"/>\n";
    }
    text += "</Table>";
    const QByteArray whole = CompressedKnotFile(text);
    ASSERT_GT(whole.size(), 3 << 19) << "larger than a file read whole";
    const int64_t zeros = int64_t(64) << 20;
    const auto withZeros = [&](const QByteArray& AStart, const QString& AName) {
        QFile file(Path(AName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(AStart), AStart.size());
        EXPECT_TRUE(file.resize(AStart.size() + zeros));
    };
    ASSERT_TRUE(WriteWholeFile(Path("Whole.dat"), whole));
    withZeros(whole.left(6), QStringLiteral("Header.dat")); // marker and zlib header
    // The first half of the text, its compressed stream flushed to a block's
    // end (so that the zeros start a block of their own, a broken one).
    QByteArray half("\x00\xCA\x9A\x3B", 4);
    {
        z_stream z {};
        ASSERT_EQ(deflateInit(&z, 6), Z_OK);
        QByteArray out(int(deflateBound(&z, uLong(text.size()))) + 64, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(text.data());
        z.avail_in = uInt(text.size() / 2);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
        half += out.left(out.size() - qsizetype(z.avail_out));
        deflateEnd(&z);
    }
    withZeros(half, QStringLiteral("Half.dat"));
    TReadCountingFileSystem counting;
    TFileSystemInstaller installer(&counting);
    struct TCase
    {
        const char* Name;
        int64_t ReadAtMost;
        bool Refused;
    };
    const TCase cases[] = {
        { "Whole.dat", whole.size(), false },
        { "Header.dat", 1 << 20, true },
        { "Half.dat", half.size() + (1 << 20), true },
    };
    for (const TCase& c : cases) {
        for (const bool ahead : { false, true }) {
            SCOPED_TRACE(std::string(c.Name) + (ahead ? " ahead" : ""));
            SetTableFileInflateAheadFrom(ahead ? 1 : std::numeric_limits<int64_t>::max());
            const QString name = Path(QString::fromLatin1(c.Name));
            TOwnedPtr<TKnot> knot = New<TKnot>();
            bool united = true;
            int records = 0;
            QString last;
            TKnotChildSink sink;
            sink.Child = [&](TKnot& ARecord) {
                ++records;
                last = ARecord.ReadStr(u"N");
            };
            counting.BytesRead = 0;
            try {
                LoadKnotFromFileInPieces(*knot, name, united, sink, [&] { records = 0; });
                EXPECT_FALSE(c.Refused);
                EXPECT_EQ(records, 100000);
                EXPECT_EQ(last, QStringLiteral("99999"));
            } catch (const EReadProtectedFile& E) {
                EXPECT_TRUE(c.Refused) << E.Message().toStdString();
                EXPECT_TRUE(E.Message().contains(QStringLiteral("Decompression error")))
                    << E.Message().toStdString();
                EXPECT_EQ(records, 0);
            }
            EXPECT_LE(counting.BytesRead, c.ReadAtMost);
            if (ahead)
                continue;
            // Read whole (a table of one record) and by compaction.
            counting.BytesRead = 0;
            EXPECT_EQ(ErrorOf(name, true) == QStringLiteral("<no error>"), !c.Refused);
            EXPECT_LE(counting.BytesRead, c.ReadAtMost);
            counting.BytesRead = 0;
            if (c.Refused) {
                EXPECT_THROW(LoadTableKnotFromFile(*knot, name, united), EReadProtectedFile);
            }
            EXPECT_LE(counting.BytesRead, c.ReadAtMost);
        }
    }
}

// A value that compresses a thousandfold (the allowance beside the file's
// bytes 64 KiB here): compressed as the writers always did, its file would
// be refused by every reading; the commit writes it with the bytes it
// needs, and it is acknowledged and read back by a new session, a
// compaction and a silent compaction (which checks the table file it
// rewrites, reading its record in pieces as a table load does), and the
// table file compacted by each reading of it.
TEST_F(DataBaseFixture, AValueThatCompressesAThousandfoldIsAcknowledgedAndReadBack)
{
    constexpr int64_t Allowance = 64 * 1024;
    const auto restore = qScopeGuard([] {
        SetKnotFileCostAllowance(0);
        SetKnotFileCostPool(0);
    });
    SetKnotFileCostAllowance(0, Allowance);
    // The writer counts on no pool beside the allowance: read without one.
    SetKnotFileCostPool(1, 1);
    const QString value(400000, u'a');
    const auto setName = [&](const QString& AID, const QString& AName) {
        auto dataBase = Open();
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        accounts->BeginUpdate();
        if (accounts->Locate(AID))
            accounts->Edit();
        else
            accounts->AppendWithID(AID);
        accounts->AccountName->SetValue(AName);
        accounts->Post();
        accounts->EndUpdate();
        accounts->DecRefCount();
    };
    setName(QStringLiteral("big"), value);
    const QStringList files = DataFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray written = ReadWholeFile(DataPath() + files[0]);
    int64_t held = 0;
    EXPECT_EQ(MeetKnotReadingBounds(written, TransactionFileBound(), &held), written);
    EXPECT_GT(held, KnotFileCostPerFileByte * DefaultCompressedSize(written) + Allowance);
    const QStringList expected { QStringLiteral("big:") + value };
    EXPECT_EQ(AccountNames(*Open()), expected);
    ASSERT_TRUE(Open()->Compound(false, false, 0));
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(AccountNames(*Open()), expected);
    setName(QStringLiteral("small"), QStringLiteral("s"));
    Session->SetSilent(true);
    const auto loud = qScopeGuard([this] { Session->SetSilent(false); });
    ASSERT_TRUE(Open()->Compound(false, false, 0));
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(AccountNames(*Open()), (QStringList { expected[0], QStringLiteral("small:s") }));
    const QString tableFile = DataPath() + QStringLiteral("Accounts.dat");
    EXPECT_EQ(TableFileRecordsReadAsLoaded(tableFile), 2);
    TOwnedPtr<TKnot> knot = New<TKnot>();
    bool united = false;
    EXPECT_NO_THROW(LoadTableKnotFromFile(*knot, tableFile, united));
    EXPECT_EQ(knot->SubCount(), 2);
}

// A table file's readers read its records one at a time, each counted
// alone against the bounds: a table of many small records, whose document
// read whole would take more than its text allows (the allowance beside
// the text 16 KiB here), is written by a compaction and a silent one (which
// checks the table files it rewrites) and read back; its commits, each
// read whole, pass as they did. A single record past the bound is refused
// as it is written all the same.
TEST_F(DataBaseFixture, ATableOfManySmallRecordsIsCompactedAndReadBack)
{
    const auto restore = qScopeGuard([] {
        SetKnotFileCostAllowance(0);
        SetKnotFileCostPool(0);
    });
    SetKnotFileCostAllowance(16 * 1024);
    // The writer counts on no pool beside the allowance: read without one.
    SetKnotFileCostPool(1, 1);
    constexpr int Commits = 12;
    constexpr int Records = 100;
    const auto commit = [&](int ACommit) {
        auto dataBase = Open();
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        accounts->BeginUpdate();
        for (int r = 0; r < Records; ++r) {
            accounts->AppendWithID(QStringLiteral("a%1_%2").arg(ACommit).arg(r));
            accounts->AccountName->SetValue(QStringLiteral("n"));
            accounts->Post();
        }
        accounts->EndUpdate();
        accounts->DecRefCount();
    };
    for (int c = 0; c < Commits / 2; ++c)
        commit(c);
    ASSERT_TRUE(Open()->Compound(false, false, 0));
    const QByteArray table = ReadWholeFile(DataPath() + QStringLiteral("Accounts.dat"));
    EXPECT_THROW(MeetKnotReadingBounds(table, KnotFileMaxSize), EInOutError);
    EXPECT_EQ(MeetKnotReadingBounds(table, KnotFileMaxSize, nullptr, true), table);
    for (int c = Commits / 2; c < Commits; ++c)
        commit(c);
    Session->SetSilent(true);
    const auto loud = qScopeGuard([this] { Session->SetSilent(false); });
    ASSERT_TRUE(Open()->Compound(false, false, 0));
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(AccountNames(*Open()).size(), Commits * Records);
    // One record of many attributes of names of their own.
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Accounts"));
    TKnot* record = root->AddKnot(QStringLiteral("R"));
    for (int i = 0; i < 1000; ++i)
        record->WriteStr(QStringLiteral("n%1").arg(i), QStringLiteral("x"));
    EXPECT_THROW(KnotFileData(*root, false, 0, true), EInOutError);
}

// A transaction written by the writers before this count (deflated as they
// always did) whose records repeat 24 attribute names that share their
// first eight characters: the reader made and counted them again for each
// record (some 260 bytes a byte of the file here) and refused the file at
// every reading; it makes each name once and reads it whole (about 110 a
// byte), with the allowances at 64 KiB.
TEST_F(QelTransactionsTest, ATransactionOfRepeatedNamesWrittenBeforeIsRead)
{
    const auto restore = qScopeGuard([] { SetKnotFileCostAllowance(0); });
    SetKnotFileCostAllowance(64 * 1024, 64 * 1024);
    std::mt19937 random(7);
    const auto hex = [&](int ALength) {
        QByteArray text;
        for (int i = 0; i < ALength; ++i)
            text += "0123456789ABCDEF"[random() % 16];
        return text;
    };
    constexpr int Records = 5000;
    QByteArray text(
        "\xEF\xBB\xBF<Transaction DataBaseID=\"DB\" AppName=\"Quorvin\" AppVersion=\"8.01\" ID=\"t\">\n");
    for (int r = 0; r < Records; ++r) {
        text += "\t<Clients.Add ID=\"{" + hex(16) + "}\" Name=\"Guest " + QByteArray::number(r) + "\"";
        for (int f = 0; f < 24; ++f)
            text += " PassportField" + QByteArray::number(f) + "=\"same\"";
        text += "/>\n";
    }
    text += "</Transaction>\n";
    const QByteArray file = CompressedKnotFile(text);
    ASSERT_TRUE(WriteWholeFile(Path("20240209_134501003{C}1A2.ts"), file));
    TQelTransaction transaction;
    transaction.LoadFromFile(Path("20240209_134501003{C}1A2.ts"), true);
    EXPECT_EQ(transaction.Data()->SubCount(), Records);
    int64_t held = 0;
    MeetKnotReadingBounds(file, TransactionFileBound(), &held);
    EXPECT_LT(held, KnotFileCostPerFileByte * file.size());
}

// A value written with escapes (quotes, ampersands, angle brackets) is
// checked by the reader at its length as written, before it is decoded to
// a sixth or a fourth of that: a commit of such a value, which compresses
// far past what its file's bytes allow at that length (the allowance beside
// them 64 KiB here), is written so that a new reading reads it back.
TEST_F(QelTransactionsTest, AValueOfEscapesIsWrittenSoThatItIsReadBack)
{
    const auto restore = qScopeGuard([] {
        SetKnotFileCostAllowance(0);
        SetKnotFileCostPool(0);
    });
    SetKnotFileCostAllowance(0, 64 * 1024);
    // The writer counts on no pool beside the allowance: read without one.
    SetKnotFileCostPool(1, 1);
    for (const QChar c : { QChar(u'"'), QChar(u'&'), QChar(u'<') }) {
        SCOPED_TRACE(QString(c).toStdString());
        std::unique_ptr<TQelTransaction> transaction
            = TQelTransaction::CreateNew(QStringLiteral("DB"), QelAppName(), QelAppVersion());
        const QString value(30000, c);
        transaction->WriteActionEdit(QStringLiteral("Accounts"), QStringLiteral("x"))
            ->WriteStr(QStringLiteral("Note"), value);
        const QString name = Path(QStringLiteral("20240209_134501%1{A}1A2.ts").arg(c.unicode()));
        ASSERT_EQ(SaveNew(*transaction, QFileInfo(name).fileName()), TTransactionSaveResult::tsrSaved);
        TQelTransaction loaded;
        loaded.LoadFromFile(name, true);
        ASSERT_EQ(loaded.Data()->SubCount(), 1);
        EXPECT_EQ(loaded.Data()->FirstKnot()->ReadStr(u"Note"), value);
    }
}

// A transaction too costly for its text in any form (its smallest elements,
// the allowance beside the text 16 KiB here) is refused as it is written,
// in the interface's language, and no file is left.
TEST_F(QelTransactionsTest, ATransactionTooCostlyForItsTextIsNotWritten)
{
    const auto restore = qScopeGuard([] { SetKnotFileCostAllowance(0); });
    SetKnotFileCostAllowance(16 * 1024);
    std::unique_ptr<TQelTransaction> transaction
        = TQelTransaction::CreateNew(QStringLiteral("DB"), QelAppName(), QelAppVersion());
    for (int i = 0; i < 20000; ++i)
        transaction->WriteActionAdd(QStringLiteral("T"), QStringLiteral("x"))
            ->WriteStr(QStringLiteral("N"), QStringLiteral("a"));
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        TActiveLanguage active(language);
        const QString name = Path(QStringLiteral("20240209_134501%1{T}1A2.ts").arg(language));
        try {
            SaveNew(*transaction, QFileInfo(name).fileName());
            ADD_FAILURE() << "written";
        } catch (const EInOutError& E) {
            EXPECT_TRUE(E.Message().contains(language == LangRussian
                    ? QStringLiteral("Изменения содержат записи, которые при чтении займут")
                    : QStringLiteral("The changes make records that would take")))
                << E.Message().toStdString();
        }
        EXPECT_FALSE(QFile::exists(name));
    }
}

// A transaction file the writers wrote before each file was checked as
// written: one value of millions of one letter, read under the allowance of
// 64 MiB beside the bytes (here a value of 2 million, 4 MB held, in a file
// of some 2 KB, the allowance 1 MiB). It is read still, drawing on the pool
// beside the allowance; a file that needs more than the pool has left is
// not read while the documents that drew on it are held (not refused for
// good), and read once they are freed.
TEST_F(DataBaseFixture, AValueOfMillionsOfOneLetterWrittenBeforeIsReadWithinThePool)
{
    const auto restore = qScopeGuard([] {
        SetKnotFileCostPool(0);
        SetKnotFileCostAllowance(0);
    });
    SetKnotFileCostAllowance(0, 1024 * 1024);
    const QByteArray value(2000000, 'a');
    const auto fileOf = [&](const QByteArray& AID) {
        return CompressedKnotFile("<Transaction ID=\"t\"><Accounts.Add ID=\"" + AID + "\" AccountName=\""
            + value + "\"/></Transaction>");
    };
    ASSERT_TRUE(QDir().mkpath(DataPath()));
    const QString first = DataPath() + QStringLiteral("20240209_134501000{A}1A2.ts");
    ASSERT_TRUE(WriteWholeFile(first, fileOf("a")));
    ASSERT_LT(QFileInfo(first).size(), 8 * 1024);
    {
        auto dataBase = Open();
        auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
        accounts->IncRefCount();
        ASSERT_EQ(accounts->RecordCount(), 1);
        accounts->SetCurrentRecordIndex(0);
        EXPECT_EQ(accounts->AccountName->Value().size(), value.size());
        accounts->DecRefCount();
    }
    EXPECT_EQ(KnotFileCostPoolDrawn(), 0);
    const QString second = Dir.filePath(QStringLiteral("b.ts"));
    const QString third = Dir.filePath(QStringLiteral("c.ts"));
    ASSERT_TRUE(WriteWholeFile(second, fileOf("b")));
    ASSERT_TRUE(WriteWholeFile(third, fileOf("c")));
    auto a = std::make_unique<TQelTransaction>();
    a->LoadFromFile(first, true);
    const int64_t drawn = a->PoolDraw().Bytes();
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(KnotFileCostPoolDrawn(), drawn);
    // A pool of two such files: the second is read, the third is not.
    SetKnotFileCostPool(2 * drawn);
    TQelTransaction b;
    b.LoadFromFile(second, true);
    EXPECT_EQ(b.Data()->FirstKnot()->ReadStr(u"AccountName").size(), value.size());
    TQelTransaction c;
    EXPECT_THROW(c.LoadFromFile(third, true), EKnotPoolShort);
    EXPECT_EQ(KnotFileCostPoolDrawn(), 2 * drawn);
    a.reset();
    c.LoadFromFile(third, true);
    EXPECT_EQ(c.Data()->FirstKnot()->ReadStr(u"ID"), QStringLiteral("c"));
}

// A compaction that meets such a file while the pool is held by documents
// read before (here one read aside) folds none of the files after it: a
// later change of the same record is not folded before it, and once the
// pool is free both are folded in their order.
TEST_F(DataBaseFixture, ACompactionFoldsNoFileAfterOneNotReadForWantOfPool)
{
    const auto restore = qScopeGuard([this] {
        SetKnotFileCostPool(0);
        SetKnotFileCostAllowance(0);
        Session->SetSilent(false);
    });
    SetKnotFileCostAllowance(0, 1024 * 1024);
    Session->SetSilent(true);
    const QByteArray value(2000000, 'a');
    ASSERT_TRUE(QDir().mkpath(DataPath()));
    const QString first = DataPath() + QStringLiteral("20240209_134501000{A}1A2.ts");
    const QString second = DataPath() + QStringLiteral("20240209_134502000{A}1A2.ts");
    ASSERT_TRUE(WriteWholeFile(first,
        CompressedKnotFile(
            "<Transaction ID=\"t1\"><Accounts.Add ID=\"x\" AccountName=\"" + value + "\"/></Transaction>")));
    ASSERT_TRUE(WriteWholeFile(second,
        CompressedKnotFile(
            "<Transaction ID=\"t2\"><Accounts.Edit ID=\"x\" AccountName=\"later\"/></Transaction>")));
    auto aside = std::make_unique<TQelTransaction>();
    aside->LoadFromFile(first, true);
    ASSERT_GT(aside->PoolDraw().Bytes(), 0);
    SetKnotFileCostPool(aside->PoolDraw().Bytes());
    EXPECT_FALSE(Open()->Compound(false, false, 0));
    EXPECT_EQ(DataFiles(), (QStringList { QFileInfo(first).fileName(), QFileInfo(second).fileName() }));
    aside.reset();
    ASSERT_TRUE(Open()->Compound(false, false, 0));
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(AccountNames(*Open()), QStringList { QStringLiteral("x:later") });
}

// A small file whose text compresses far past what its bytes allow (30 KB
// of 8.4 MiB of text, its elements some 28 MB) is read drawing on the pool
// beside its allowance (the constants in force: no bound lowered here; with
// an allowance of 64 MiB each was read, and held), and a folder of 25 of
// them among ordinary files read on four threads reads no more of them
// than the pool holds while their documents are held, refusing the
// others, holding no more than the reading budget and one of them read
// (within its bytes, the allowance and its draw on the pool), while the
// ordinary files apply.
TEST_F(DataBaseFixture, AFolderOfManySmallCostlyFilesHoldsWhatTheirBytesAllow)
{
    const auto restore = qScopeGuard([] { SetTransactionReadThreads(0); });
    SetTransactionReadThreads(4);
    const QByteArray costly = TransactionOfLines(
        95000, [](int) { return "\t<Accounts.Edit ID=\"x\" Note=\"" + QByteArray(60, 'n') + "\"/>\n"; });
    ASSERT_LT(costly.size(), 40 * 1024);
    const int64_t bound = KnotFileCostPerFileByte * costly.size() + KnotFileCostFileAllowance;
    // The reading budget's step and the text the reader holds beside.
    const int64_t slack = 2 * 1024 * 1024;
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("alone.ts")), costly));
    TakeKnotReadBytesPeak();
    int64_t drawn = 0;
    {
        const TTransactionFileRead alone
            = ReadTransactionFile(QString(), Dir.filePath(QStringLiteral("alone.ts")), false);
        ASSERT_FALSE(alone.Error);
        drawn = alone.Transaction->PoolDraw().Bytes();
        EXPECT_GT(drawn, 0);
        EXPECT_LE(TakeKnotReadBytesPeak(), bound + drawn + slack);
    }
    EXPECT_EQ(KnotFileCostPoolDrawn(), 0);
    ASSERT_TRUE(QDir().mkpath(DataPath()));
    QStringList expected;
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("20240209_1347%1{A}1A2.ts").arg(i, 5, 10, QLatin1Char('0'));
        if (i % 2 == 0) {
            ASSERT_TRUE(WriteWholeFile(DataPath() + name, costly));
            continue;
        }
        ASSERT_TRUE(WriteWholeFile(DataPath() + name,
            CompressedKnotFile("<Transaction><Accounts.Add ID=\"o" + QByteArray::number(i)
                + "\" AccountName=\"n\"/></Transaction>")));
        expected << QStringLiteral("o%1:n").arg(i);
    }
    expected.sort();
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    TakeKnotReadBytesPeak();
    EXPECT_EQ(AccountNames(*Open()), expected);
    EXPECT_LE(TakeKnotReadBytesPeak(), KnotReadBudget + bound + drawn + slack);
    // Only the loading thread draws, in the files' order: as many are read
    // as the pool holds, and the others are not read now.
    EXPECT_EQ(box.Texts.size(), size_t(25 - KnotFileCostSharedPool / drawn));
    for (const QString& text : box.Texts)
        EXPECT_TRUE(text.contains(QStringLiteral("than is left to read them now"))) << text.toStdString();
    EXPECT_EQ(KnotFileCostPoolDrawn(), 0);
}
