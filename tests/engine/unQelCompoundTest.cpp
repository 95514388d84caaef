// Compaction: the refusals, the period files, the locker, the commit
// journal, crash and fault matrices through the fault-injecting file
// system, unreadable input that must never be folded or deleted, and real
// processes sharing one folder.
#include "support/ActiveLanguage.h"
#include "support/FifoWatchdog.h"
#include "support/FolderExchange.h"
#include "support/PathRoutedFileSystem.h"
#include "support/RecordingMessageBox.h"
#include "support/TestChildProcess.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "QelDataBaseTestSupport.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalLocks.h"
#include "common/cuLocalization.h"
#include "common/cuUiServices.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelTableSaveFormats.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

inline const TQelTableSlot CAccountsSlot { "CAccounts" };
inline const TQelTableSlot CStaysSlot { "CStays" };
inline const TQelTableSlot CUsersSlot { "CUsers" };

// A dated table: its records go into period files by creation date.
class TStaysTestTable : public TDbTestTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TStaysTestTable"); }
    TQelStringField* Guest = nullptr;
    TQelDateTimeFields* Created = nullptr;
    int MaxRecordsPerFile() override { return 10000; }

protected:
    TStaysTestTable() = default;
    void CreateFields() override
    {
        Guest = AddStringField(QStringLiteral("Guest"), QString());
        Created = AddCreateDateTimeFields();
    }
};

// Two texts of one record, each set by a commit of its own.
inline const TQelTableSlot CNotesSlot { "CNotes" };
class TNotesTestTable : public TDbTestTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNotesTestTable"); }
    TQelStringField* S = nullptr;
    TQelStringField* M = nullptr;

protected:
    TNotesTestTable() = default;
    void CreateFields() override
    {
        S = AddStringField(QStringLiteral("S"), QString());
        M = AddStringField(QStringLiteral("M"), QString());
    }
};

std::unique_ptr<TQelDataBase> OpenNotesAt(const QString& APath)
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&CNotesSlot, TQelTableClass::Of<TNotesTestTable>(), QStringLiteral("N"),
            QStringLiteral("Notes"), {});
        return d;
    }();
    auto dataBase = TQelDataBase::CreateEx(APath, QStringLiteral("Data"), nullptr, &descriptors);
    dataBase->SetBackupDataFiles(false);
    dataBase->SetBackupTransactions(false);
    return dataBase;
}

// One commit of the notes table; what it raises passes on.
void ChangeNotes(TQelDataBase& ADataBase, const std::function<void(TNotesTestTable*)>& AChange)
{
    auto* notes = static_cast<TNotesTestTable*>(ADataBase.Table(&CNotesSlot));
    notes->IncRefCount();
    const auto release = qScopeGuard([notes] { notes->DecRefCount(); });
    notes->BeginUpdate();
    AChange(notes);
    notes->EndUpdate();
}

void EditNote(TNotesTestTable* ANotes, const QString& AID, const std::function<void()>& ASet)
{
    ASSERT_TRUE(ANotes->Locate(AID));
    ANotes->Edit();
    ASet();
    ANotes->Post();
}

// "ID:<length of S>/<length of M>" of every note.
QString NoteLengths(TQelDataBase& ADataBase)
{
    auto* notes = static_cast<TNotesTestTable*>(ADataBase.Table(&CNotesSlot));
    notes->IncRefCount();
    QStringList rows;
    for (int i = 0; i < notes->RecordCount(); ++i) {
        notes->SetCurrentRecordIndex(i);
        rows.append(QStringLiteral("%1:%2/%3")
                        .arg(notes->Cur())
                        .arg(notes->S->Value().size())
                        .arg(notes->M->Value().size()));
    }
    notes->DecRefCount();
    rows.sort();
    return rows.join(u' ');
}

// Accounts (with archives and a money balance whose edits travel as
// differences), stays (dated) and users.
const TQelTableDescriptors& CompoundDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&CAccountsSlot, TQelTableClass::Of<TAccountsTable>(), QStringLiteral("A"),
            QStringLiteral("Accounts"), { qtoArchiving });
        d.Add(&CStaysSlot, TQelTableClass::Of<TStaysTestTable>(), QStringLiteral("S"),
            QStringLiteral("Stays"), {});
        d.Add(&CUsersSlot, TQelTableClass::Of<TDbTestTable>(), QStringLiteral("U"), QStringLiteral("Users"),
            {});
        return d;
    }();
    return descriptors;
}

TAccountsTable* Accounts(TQelDataBase& ADataBase)
{
    return static_cast<TAccountsTable*>(ADataBase.Table(&CAccountsSlot));
}

TStaysTestTable* Stays(TQelDataBase& ADataBase)
{
    return static_cast<TStaysTestTable*>(ADataBase.Table(&CStaysSlot));
}

// Every account (archives included) as "ID:name/count/balance/archive",
// and every stay, sorted.
QString Snapshot(TQelDataBase& ADataBase)
{
    QStringList rows;
    TAccountsTable* accounts = Accounts(ADataBase);
    accounts->IncRefCount();
    accounts->NeedArchivesLoaded();
    for (int i = 0; i < accounts->RecordCount(); ++i) {
        accounts->SetCurrentRecordIndex(i);
        TQelField* ach = accounts->FieldByName(QStringLiteral("ACH"));
        rows.append(accounts->Cur() + u':' + accounts->AccountName->Value() + u'/'
            + (accounts->Count->IsNull() ? QString() : QString::number(accounts->Count->Value())) + u'/'
            + (accounts->Balance->IsNull() ? QString() : accounts->Balance->Value().ToString()) + u'/'
            + (ach->IsNull() ? QStringLiteral("0") : ach->AsVariant().ToFileText()));
    }
    accounts->DecRefCount();
    TStaysTestTable* stays = Stays(ADataBase);
    stays->IncRefCount();
    for (int i = 0; i < stays->RecordCount(); ++i) {
        stays->SetCurrentRecordIndex(i);
        rows.append(QStringLiteral("stay ") + stays->Cur() + u':' + stays->Guest->Value());
    }
    stays->DecRefCount();
    rows.sort();
    return rows.join(u' ');
}

void CopyFolder(const QString& AFrom, const QString& ATo)
{
    QDir().mkpath(ATo);
    QDirIterator it(AFrom, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = ATo + path.mid(AFrom.size());
        if (QFileInfo(path).isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

// Raises on deleting the files whose names contain one of the texts.
class TUndeletableFileSystem : public TPathRoutedFileSystem
{
public:
    QStringList Undeletable;
    bool DeleteFile(const QString& AFileName) override
    {
        for (const QString& text : Undeletable)
            if (AFileName.contains(text))
                throw EInOutError(QStringLiteral("Permission denied: ") + AFileName);
        return TPosixFileSystem::DeleteFile(AFileName);
    }
};

class QelCompoundTest : public DataBaseFixture
{
protected:
    void SetUp() override
    {
        DataBaseFixture::SetUp();
        RegisterTableSaveFormats();
        ResetCompoundHooks();
    }
    void TearDown() override
    {
        ResetCompoundHooks();
        DataBaseFixture::TearDown();
    }
    std::unique_ptr<TQelDataBase> OpenAt(const QString& APath, const QString& AMachineID, int ASkip = 0)
    {
        Session->SetMachineID(AMachineID);
        auto dataBase
            = TQelDataBase::CreateEx(APath, QStringLiteral("Data"), nullptr, &CompoundDescriptors(), ASkip);
        dataBase->SetBackupDataFiles(false);
        dataBase->SetBackupTransactions(false);
        return dataBase;
    }
    std::unique_ptr<TQelDataBase> OpenHere(const QString& AMachineID = QStringLiteral("1A2"), int ASkip = 0)
    {
        return OpenAt(Dir.path(), AMachineID, ASkip);
    }
    void Tick() { Clock.Value += 1.0 / 86400; }
    // One committed change of the accounts table.
    void Change(TQelDataBase& ADataBase, const std::function<void(TAccountsTable*)>& AChange)
    {
        TAccountsTable* accounts = Accounts(ADataBase);
        accounts->IncRefCount();
        accounts->BeginUpdate();
        AChange(accounts);
        accounts->EndUpdate();
        accounts->DecRefCount();
        Tick();
    }
    // A folder of one account "shared" compacted into the table file, then
    // ACount commits each adding an account rN and raising the shared
    // balance by one, left as transaction files.
    void CommitSharedThenNumbered(int ACount)
    {
        auto dataBase = OpenHere();
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(
            *dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("shared"), QStringLiteral("s"), 0); });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        for (int i = 1; i <= ACount; ++i)
            Change(*dataBase, [&](TAccountsTable* A) {
                Add(A, QStringLiteral("r%1").arg(i), QStringLiteral("n%1").arg(i), i);
                Edit(A, QStringLiteral("shared"),
                    [&] { A->Balance->SetValue(A->Balance->Value() + Currency::FromInt(1)); });
            });
    }
    // The accounts as the first load of ADataBase gives them (no archive
    // loaded after), or what the load raised.
    static std::string FirstLoadDump(TQelDataBase& ADataBase)
    {
        TAccountsTable* accounts = Accounts(ADataBase);
        try {
            accounts->IncRefCount();
        } catch (const std::exception& E) {
            return "raised " + ExceptionMessage(E).toStdString();
        }
        const QString dump = accounts->Dump();
        accounts->DecRefCount();
        return dump.toStdString();
    }
    static void Add(TAccountsTable* A, const QString& AID, const QString& AName, int ABalance)
    {
        A->AppendWithID(AID);
        A->AccountName->SetValue(AName);
        A->Balance->SetValue(Currency::FromInt(ABalance));
        A->Post();
    }
    static void Edit(TAccountsTable* A, const QString& AID, const std::function<void()>& ASet)
    {
        ASSERT_TRUE(A->Locate(AID));
        A->Edit();
        ASet();
        A->Post();
    }
    static void SetArchive(TAccountsTable* A, int AIndex)
    {
        A->FieldByName(QStringLiteral("ACH"))->SetAsVariant(Variant(AIndex));
    }
    void AddStays(TQelDataBase& ADataBase, int ACount, TDateTime AFirst, double AStep, bool ACommit = true)
    {
        TStaysTestTable* stays = Stays(ADataBase);
        stays->IncRefCount();
        if (!ACommit)
            stays->BeginLoading();
        stays->BeginUpdate();
        stays->LockLogging();
        for (int i = 0; i < ACount; ++i) {
            stays->AppendWithID(QStringLiteral("s%1").arg(stays->RecordCount()));
            stays->Guest->SetValue(QStringLiteral("Guest %1").arg(i % 50));
            stays->Created->Clear();
            if (AFirst != 0)
                stays->Created->Date()->SetValue(AFirst + std::floor(i * AStep));
            stays->Post();
        }
        stays->UnlockLogging();
        stays->EndUpdate();
        if (!ACommit)
            stays->EndLoading();
        stays->DecRefCount();
        Tick();
    }
    // A folder compacted once (accounts r1-r5, r5 in the archive, a few
    // stays), then changes that move r1 into the archive and r5 out of it,
    // add, delete and edit with balance differences.
    void Prepare()
    {
        auto dataBase = OpenHere();
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) {
            for (int i = 1; i <= 5; ++i)
                Add(A, QStringLiteral("r%1").arg(i), QStringLiteral("name%1").arg(i), 100 * i);
        });
        Change(
            *dataBase, [](TAccountsTable* A) { Edit(A, QStringLiteral("r5"), [&] { SetArchive(A, 1); }); });
        AddStays(*dataBase, 3, EncodeDate(2024, 1, 1), 1);
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        dataBase.reset();
        dataBase = OpenHere();
        Change(
            *dataBase, [](TAccountsTable* A) { Edit(A, QStringLiteral("r1"), [&] { SetArchive(A, 1); }); });
        {
            TAccountsTable* A = Accounts(*dataBase);
            A->IncRefCount();
            A->NeedArchivesLoaded();
            A->DecRefCount();
        }
        Change(*dataBase, [](TAccountsTable* A) {
            Edit(A, QStringLiteral("r5"), [&] {
                SetArchive(A, 0);
                A->Balance->SetValue(A->Balance->Value() + Currency::FromRaw(12345));
            });
        });
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("r6"), QStringLiteral("six"), 6); });
        Change(*dataBase, [](TAccountsTable* A) {
            ASSERT_TRUE(A->Locate(QStringLiteral("r2")));
            A->Delete();
        });
        Change(*dataBase, [](TAccountsTable* A) {
            Edit(A, QStringLiteral("r3"), [&] {
                A->AccountName->SetValue(QStringLiteral("three"));
                A->Balance->SetValue(A->Balance->Value() - Currency::FromInt(7));
            });
        });
        AddStays(*dataBase, 2, EncodeDate(2024, 2, 1), 1);
    }
    QString SnapshotAt(const QString& APath, const QString& AMachineID)
    {
        auto dataBase = OpenAt(APath, AMachineID);
        return Snapshot(*dataBase);
    }
    // Compacts the folder at APath as computer 1A2 over ABase, the computer
    // dying at the AOperation-th file system operation after the opening;
    // what it had not flushed is lost. True when it died there.
    bool CompactDyingAt(const QString& APath, TFileSystem& ABase, int AOperation)
    {
        TFaultFileSystem faults(ABase);
        bool died = false;
        {
            TFileSystemInstaller install(&faults);
            auto dataBase = OpenAt(APath, QStringLiteral("1A2"));
            faults.ResetCount();
            faults.SetFault(TFaultMode::fmStop, AOperation);
            dataBase->Compound(false, false, 0);
            died = faults.FaultHappened();
        }
        faults.DropUnsyncedData();
        return died;
    }
    QStringList Files(const QString& APath, const QString& AMask) const
    {
        return QDir(APath + QStringLiteral("/Data")).entryList({ AMask }, QDir::Files, QDir::Name);
    }
    // A folder whose compaction is complete: no transaction file, journal or
    // locker left, and the computer AMachineID reads AExpected.
    void ExpectCompacted(const QString& APath, const QString& AExpected, const QString& AMachineID)
    {
        EXPECT_EQ(Files(APath, QStringLiteral("*.ts")), QStringList());
        EXPECT_EQ(Files(APath, QStringLiteral("Compound.journal*")), QStringList());
        EXPECT_EQ(Files(APath, QStringLiteral("Locker*")), QStringList());
        EXPECT_EQ(SnapshotAt(APath, AMachineID), AExpected);
    }
    TTestLog Log;
};

void SetModified(const QString& AFileName, const QDateTime& ATime)
{
    QFile file(AFileName);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(ATime, QFileDevice::FileModificationTime);
}

bool LogHas(const TTestLog& ALog, const QString& AText)
{
    for (const QString& line : ALog.Lines())
        if (line.contains(AText))
            return true;
    return false;
}

// Short locker times for one test.
class TLockerTimesForTest
{
public:
    TLockerTimesForTest(int ATouchIntervalMSecs, int AStaleAfterMSecs)
    {
        CompoundLockerTimes() = { ATouchIntervalMSecs, AStaleAfterMSecs };
    }
    ~TLockerTimesForTest() { CompoundLockerTimes() = TCompoundLockerTimes(); }
};

// A locker that looks untouched for an hour.
void AgeLocker(const QString& AFileName)
{
    SetModified(AFileName, QDateTime::currentDateTime().addSecs(-3600));
}

} // namespace

TEST_F(QelCompoundTest, RefusalsChangeNothing)
{
    Prepare();
    const QStringList before = Files(Dir.path(), QStringLiteral("*"));
    // What a refusal says (CompoundFailure), in English and in Russian: why,
    // where the one who started the compaction can act on it.
    const QString newer = QStringLiteral(
        "The database holds changes written by a newer version of the program (8.02; this one is 8.01): "
        "nothing was compacted. Compact the database with the newer version, or update the program on this "
        "computer.|В\u00A0базе данных есть изменения, записанные более новой версией программы (8.02; эта "
        "версия\u00A0— 8.01): компоновка не\u00A0выполнялась. Скомпонуйте базу данных в\u00A0новой версии "
        "или обновите программу на\u00A0этом компьютере.");
    struct TCase
    {
        const char* Name;
        std::function<void(TQelDataBase&)> Arrange;
        std::function<bool(TQelDataBase&)> Run;
        const char* LogLine;
        QString Said; // "<English>|<Russian>", empty for nothing
        bool Result = false;
    };
    const TCase cases[] = {
        { "a modal window", [](TQelDataBase&) { CompoundHooks().ModalLevel = [] { return 1; }; },
            [](TQelDataBase& D) { return D.Compound(false, false, 0); }, "Application.ModalLevel",
            QString() },
        { "a newer version loaded", [](TQelDataBase& D) { D.NoteLoadedAppVersion(8, 2); },
            [](TQelDataBase& D) { return D.Compound(false, false, 0); }, "MostNewestLoadedAppVersion",
            newer },
        { "a newer version, the dialog's box ticked",
            [](TQelDataBase& D) {
                D.NoteLoadedAppVersion(8, 2);
                CompoundHooks().CompoundStartFormExecute = [](bool, bool&, bool& AAccept) {
                    AAccept = true;
                    return true;
                };
            },
            [](TQelDataBase& D) { return D.Compound(false, false, 0); }, "MostNewestLoadedAppVersion",
            newer },
        { "a record being edited",
            [](TQelDataBase& D) {
                TAccountsTable* A = Accounts(D);
                A->IncRefCount();
                ASSERT_TRUE(A->Locate(QStringLiteral("r3")));
                A->Edit();
            },
            [](TQelDataBase& D) { return D.Compound(false, false, 0); }, "Table.IsEditing Accounts",
            QString() },
        { "another transaction count", [](TQelDataBase&) {},
            [](TQelDataBase& D) { return D.Compound(false, false, 5); }, "Compound.NeedTransactionCount 5",
            QStringLiteral("Nothing was compacted: TransactionCount=5 was given, but the number of change "
                           "files in the data folder is 6.|Компоновка не\u00A0выполнялась: задано "
                           "TransactionCount=5, а\u00A0файлов изменений в\u00A0папке данных\u00A0— 6.") },
        { "the user cancels",
            [](TQelDataBase&) {
                CompoundHooks().CompoundStartFormExecute = [](bool, bool&, bool&) { return false; };
            },
            [](TQelDataBase& D) { return D.Compound(false, false, 0); }, "Compound.UserCancel", QString() },
        { "another computer's locker",
            [&](TQelDataBase&) { WriteWholeFile(DataPath() + QStringLiteral("Locker0B1"), "0B1\n"); },
            [](TQelDataBase& D) { return D.Compound(false, false, 0); }, "Compound.NotRun.LockedElsewhere",
            QString() },
    };
    // A refusal, and another computer's locker, show nothing.
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    for (const TCase& c : cases)
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(language));
            const TActiveLanguage active(language);
            ResetCompoundHooks();
            Log.Clear();
            {
                auto dataBase = OpenHere();
                c.Arrange(*dataBase);
                EXPECT_EQ(c.Run(*dataBase), c.Result);
                const int said = language == LangRussian ? 1 : 0;
                EXPECT_EQ(dataBase->CompoundFailure(), c.Said.section(u'|', said, said));
                if (Accounts(*dataBase)->IsEditing())
                    Accounts(*dataBase)->Cancel();
                if (Accounts(*dataBase)->RefCount() > 0)
                    Accounts(*dataBase)->DecRefCount();
            }
            EXPECT_TRUE(LogHas(Log, QString::fromLatin1(c.LogLine))) << Log.Lines().join(u'\n').toStdString();
            EXPECT_EQ(box.Texts, QStringList());
            QFile::remove(DataPath() + QStringLiteral("Locker0B1"));
            EXPECT_EQ(Files(Dir.path(), QStringLiteral("*")), before);
        }
    // The user's choices come back from the dialog: a forced run.
    CompoundHooks().CompoundStartFormExecute = [](bool AKeepLastDisabled, bool& AForce, bool&) {
        EXPECT_TRUE(AKeepLastDisabled);
        AForce = true;
        return true;
    };
    Log.Clear();
    auto dataBase = OpenHere();
    EXPECT_TRUE(dataBase->Compound(false, false, 6));
    EXPECT_TRUE(LogHas(Log, QStringLiteral("ForceSaveAllDataFiles")));
}

TEST_F(QelCompoundTest, FoldsTheTransactionsAndKeepsEveryRecord)
{
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    WriteWholeFile(DataPath() + QStringLiteral("Changer"), "");
    SetModified(DataPath() + QStringLiteral("Changer"), QDateTime::currentDateTime().addDays(-3));
    {
        auto dataBase = OpenHere();
        Log.Clear();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
        EXPECT_EQ(Snapshot(*dataBase), expected);
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Compound.journal")), QStringList());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.dat")),
        (QStringList { QStringLiteral("Accounts.dat"), QStringLiteral("AccountsArch.dat"),
            QStringLiteral("AccountsArch2.dat"), QStringLiteral("Stays.dat") }));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.dax")),
        (QStringList { QStringLiteral("Accounts.dax"), QStringLiteral("Stays20240101.dax") }));
    EXPECT_GT(QFileInfo(DataPath() + QStringLiteral("Changer")).lastModified(),
        QDateTime::currentDateTime().addDays(-1));
    for (const char* line : { "CompoundEx.Begin", "Create locker ", "Creating *.delete files",
             "LoadingTables", "TotalRecordCount ", "SaveTables", "Compound.Commit", "DeleteTransactionFiles",
             "Compound.OK", "CompoundEx.End", "Compound.End" })
        EXPECT_TRUE(LogHas(Log, QString::fromLatin1(line))) << line;
    // As this computer and as another.
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("1A2")), expected);
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0B1")), expected);

    // Nothing to fold and nothing forced: no table is loaded or written, the
    // locker comes and goes.
    const QDateTime written = QFileInfo(DataPath() + QStringLiteral("Accounts.dat")).lastModified();
    QThread::msleep(20);
    {
        auto dataBase = OpenHere();
        Log.Clear();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
        EXPECT_FALSE(Accounts(*dataBase)->Files()->IsAnyLoaded());
    }
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Create locker ")));
    EXPECT_FALSE(LogHas(Log, QStringLiteral("SaveTableToFile")));
    EXPECT_EQ(QFileInfo(DataPath() + QStringLiteral("Accounts.dat")).lastModified(), written);

    // Forced right after: every period file is written again, no knot file.
    {
        auto dataBase = OpenHere();
        Log.Clear();
        EXPECT_TRUE(dataBase->Compound(true, false, 0));
    }
    EXPECT_EQ(Log.Lines().filter(QStringLiteral("NewCreated ")).size(), 2);
    EXPECT_FALSE(LogHas(Log, QStringLiteral(".SaveToLocalFile")));
    EXPECT_EQ(QFileInfo(DataPath() + QStringLiteral("Accounts.dat")).lastModified(), written);
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0B1")), expected);
}

TEST_F(QelCompoundTest, SkipsTheNewestTransactions)
{
    Prepare();
    const QStringList before = Files(Dir.path(), QStringLiteral("*.ts"));
    ASSERT_GE(before.size(), 4);
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    {
        auto dataBase = OpenHere(QStringLiteral("1A2"), 2);
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), before.mid(before.size() - 2));
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0B1")), expected);
}

TEST_F(QelCompoundTest, PeriodFilesSplitByRecordCount)
{
    struct TCase
    {
        const char* Name;
        int Count;
        TDateTime First;
        double Step;
        int MinFiles;
        const char* FirstFile;
    };
    const TCase cases[] = {
        { "25000 over a year", 25000, EncodeDate(2023, 1, 1), 365.0 / 25000, 3, "Stays20230101.dax" },
        { "500 dated", 500, EncodeDate(2023, 5, 7), 0.1, 1, "Stays20230507.dax" },
        { "no dates", 300, 0, 0, 1, "Stays.dax" },
        { "one day above the maximum", 10500, EncodeDate(2024, 3, 3), 0, 1, "Stays20240303.dax" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        auto dataBase = OpenAt(dir.path(), QStringLiteral("1A2"));
        AddStays(*dataBase, c.Count, c.First, c.Step, false);
        TStaysTestTable* stays = Stays(*dataBase);
        stays->IncRefCount();
        SplitDataFilesByPeriod(*stays);
        const QStringList files = Files(dir.path(), QStringLiteral("*.dax"));
        EXPECT_GE(files.size(), c.MinFiles);
        EXPECT_EQ(files.value(0), QString::fromLatin1(c.FirstFile));
        EXPECT_EQ(stays->DataFiles()->Count(), files.size());
        int total = 0;
        for (int i = 0; i < files.size(); ++i) {
            auto reader = TQelTable::CreateIndependent<TStaysTestTable>();
            QByteArray bytes = ReadWholeFile(dir.filePath(QStringLiteral("Data/") + files[i]));
            QBuffer stream(&bytes);
            stream.open(QIODevice::ReadOnly);
            int major = 0, minor = 0;
            TableSaveFormats()
                .GetFromStream(stream)
                ->Create(reader.get())
                ->LoadFromStream(stream, major, minor);
            if (c.Step != 0) {
                EXPECT_LE(reader->RecordCount(), 10000) << files[i].toStdString();
            }
            total += reader->RecordCount();
        }
        EXPECT_EQ(total, c.Count);
        // The last period is open-ended.
        EXPECT_EQ(stays->DataFiles()->Files(stays->DataFiles()->Count() - 1)->Period().Finish, 0);
        stays->DecRefCount();
    }
}

TEST_F(QelCompoundTest, SaveTableToFileKeepsAnIdenticalFile)
{
    auto dataBase = OpenHere();
    AddStays(*dataBase, 5, EncodeDate(2024, 1, 1), 1);
    TStaysTestTable* stays = Stays(*dataBase);
    stays->IncRefCount();
    TQelDataFile* file = stays->DataFiles()->Add(EncodeDate(2024, 1, 1));
    SaveTableToFile(*stays, file, {});
    const QString name = file->LocalFileName();
    SetModified(name, QDateTime::currentDateTime().addDays(-2));
    const QDateTime old = QFileInfo(name).lastModified();
    Log.Clear();
    SaveTableToFile(*stays, file, {});
    EXPECT_TRUE(LogHas(Log, QStringLiteral("FilesIdentical ")));
    EXPECT_EQ(QFileInfo(name).lastModified(), old);
    AddStays(*dataBase, 1, EncodeDate(2024, 1, 9), 1);
    Log.Clear();
    SaveTableToFile(*stays, file, {});
    EXPECT_TRUE(LogHas(Log, QStringLiteral("ReplaceNotIdenticalBy Stays20240101.replacex")));
    EXPECT_NE(QFileInfo(name).lastModified(), old);
    EXPECT_FALSE(QFile::exists(DataPath() + QStringLiteral("Stays20240101.replacex")));
    EXPECT_TRUE(DataFilesIdentical(name, name));
    stays->DecRefCount();
}

// Compaction stopped after each of its operations in turn, unsynced data
// dropped: every reopening, as this computer and as another, sees the
// records of before; the next compaction of this computer completes.
TEST_F(QelCompoundTest, CrashAtEveryOperationLosesNothing)
{
    Prepare();
    const QString prepared = Dir.path();
    const QString expected = SnapshotAt(prepared, QStringLiteral("1A2"));
    TPosixFileSystem posix;
    int total = 0;
    {
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        TFaultFileSystem faults(posix);
        TFileSystemInstaller install(&faults);
        auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        faults.ResetCount();
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        total = faults.OperationCount();
    }
    ASSERT_GT(total, 20);
    for (TFaultMode mode : { TFaultMode::fmStop, TFaultMode::fmFailOnce })
        for (int k = 1; k <= total; ++k) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 of %3")
                             .arg(mode == TFaultMode::fmStop ? "stop" : "fail")
                             .arg(k)
                             .arg(total)
                             .toStdString());
            QTemporaryDir copy;
            CopyFolder(prepared, copy.path());
            TFaultFileSystem faults(posix);
            TFileSystemInstaller install(&faults);
            {
                auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
                faults.SetFault(mode, k);
                dataBase->Compound(false, false, 0);
                ASSERT_TRUE(faults.FaultHappened());
            }
            if (mode == TFaultMode::fmStop)
                faults.DropUnsyncedData();
            faults.ClearFault();
            EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
            EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("1A2")), expected);
            {
                auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
                EXPECT_TRUE(dataBase->Compound(false, false, 0));
                EXPECT_EQ(Snapshot(*dataBase), expected);
            }
            ExpectCompacted(copy.path(), expected, QStringLiteral("0B1"));
        }
}

// A journal committed, then the completion on opening stopped after each of
// its operations in turn.
TEST_F(QelCompoundTest, CrashWhileCompletingAJournal)
{
    Prepare();
    const QString prepared = Dir.path();
    const QString expected = SnapshotAt(prepared, QStringLiteral("1A2"));
    TPosixFileSystem posix;
    // The operation that commits: the journal's rename.
    int commitAt = 0;
    for (int k = 1; commitAt == 0 && k < 1000; ++k) {
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        TFaultFileSystem faults(posix);
        TFileSystemInstaller install(&faults);
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            faults.SetFault(TFaultMode::fmStop, k);
            dataBase->Compound(false, false, 0);
        }
        if (QFile::exists(copy.path() + QStringLiteral("/Data/Compound.journal")))
            commitAt = k;
    }
    ASSERT_GT(commitAt, 0);
    for (int k = 1; k < 200; ++k) {
        SCOPED_TRACE(k);
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        TFaultFileSystem faults(posix);
        TFileSystemInstaller install(&faults);
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            faults.SetFault(TFaultMode::fmStop, commitAt);
            dataBase->Compound(false, false, 0);
        }
        faults.ForgetUnsyncedData();
        faults.ClearFault();
        ASSERT_TRUE(QFile::exists(copy.path() + QStringLiteral("/Data/Compound.journal")));
        // Another computer sees the journal's state without completing it.
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
        QFile::remove(copy.path() + QStringLiteral("/Data/Locker0B1"));
        faults.SetFault(TFaultMode::fmStop, k);
        try {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        } catch (const std::exception&) {
        }
        const bool stopped = faults.FaultHappened();
        faults.DropUnsyncedData();
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("1A2")), expected);
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            EXPECT_TRUE(dataBase->Compound(false, false, 0));
        }
        EXPECT_EQ(Files(copy.path(), QStringLiteral("*.ts")), QStringList());
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
        if (!stopped)
            break;
    }
}

TEST_F(QelCompoundTest, UnreadableInputIsNeitherFoldedNorDeleted)
{
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    // A corrupt file (after the prepared ones: before them it would hold
    // back their changes of its table), another database's file, a
    // truncated "{}" file (named too, though it holds nothing back) and a
    // file of a newer version.
    const QString corrupt = QStringLiteral("20240209_134530000{A}1A2.ts");
    WriteWholeFile(DataPath() + corrupt, QByteArray("\x00\xCA\x9A\x3B\x78\x9C garbage", 14));
    TQelTransaction foreignTransaction;
    foreignTransaction.Data()->WriteStr(QStringLiteral("DataBaseID"), QStringLiteral("Another"));
    foreignTransaction.WriteActionAdd(QStringLiteral("Accounts"), QStringLiteral("foreign"));
    const QString foreign = QStringLiteral("20240209_134503000{A}0B1.ts");
    foreignTransaction.SaveToFile(DataPath() + foreign);
    const QString empty = QStringLiteral("20240209_134504000{}1A2.ts");
    const QByteArray emptyBytes = ReadWholeFile(DataPath() + foreign).left(9);
    WriteWholeFile(DataPath() + empty, emptyBytes);
    // What it says, in one language: English, then Russian (the second run
    // finds the same file it cannot read, and nothing else to fold).
    const QString newerName = QStringLiteral("20240209_134505000{A}1A2.ts");
    struct TSaid
    {
        uint16_t Language;
        QString NotRead, Newer;
    };
    const TSaid said[] = {
        { LangEnglishUS,
            QStringLiteral("Some change files could not be read and were kept as they are, not folded (the "
                           "log says why for each):\r\n\r\n")
                + empty + QStringLiteral("\r\n") + corrupt,
            QStringLiteral(
                "The change file %1 was written by a newer version of the program (8.02; this one is "
                "8.01): nothing was compacted. Compact the database with the newer version, or "
                "update the program on this computer.")
                .arg(newerName) },
        { LangRussian,
            QStringLiteral(
                "Некоторые файлы изменений не\u00A0удалось прочитать, и\u00A0они оставлены как есть, "
                "без компоновки (причина для каждого записана в\u00A0журнал):\r\n\r\n")
                + empty + QStringLiteral("\r\n") + corrupt,
            QStringLiteral("Файл изменений %1 записан более новой версией программы (8.02; эта версия\u00A0— "
                           "8.01): компоновка не\u00A0выполнялась. Скомпонуйте базу данных в\u00A0новой "
                           "версии или обновите программу на\u00A0этом компьютере.")
                .arg(newerName) },
    };
    for (const TSaid& c : said) {
        SCOPED_TRACE(c.Language);
        const TActiveLanguage language(c.Language);
        {
            // The rest is folded; the corrupt file's table changes are in no
            // table file, so the compaction is no success.
            auto dataBase = OpenHere();
            Log.Clear();
            TCompoundOutcome outcome = TCompoundOutcome::coDone;
            EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
            EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
            EXPECT_EQ(dataBase->CompoundFailure(), c.NotRead);
            EXPECT_EQ(Snapshot(*dataBase), expected);
        }
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TransactionNotRead ") + corrupt));
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TransactionNotRead ") + empty));
        EXPECT_FALSE(LogHas(Log, QStringLiteral("Compound.OK")));
        EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), (QStringList { foreign, empty, corrupt }));
        EXPECT_EQ(ReadWholeFile(DataPath() + empty), emptyBytes);
    }

    // A newer version's file refuses the compaction, and says so: in a
    // message too, once the compaction was agreed to, unless it runs
    // silently.
    TQelTransaction newer;
    newer.Data()->WriteStr(QStringLiteral("AppVersion"), QStringLiteral("8.02"));
    newer.WriteActionAdd(QStringLiteral("Accounts"), QStringLiteral("future"));
    newer.SaveToFile(DataPath() + newerName);
    const QByteArray accounts = ReadWholeFile(DataPath() + QStringLiteral("Accounts.dat"));
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    for (const TSaid& c : said)
        for (const bool silent : { false, true }) {
            SCOPED_TRACE(std::to_string(c.Language) + (silent ? " silent" : ""));
            const TActiveLanguage language(c.Language);
            Session->SetSilent(silent);
            box.Texts.clear();
            {
                auto dataBase = OpenHere();
                Log.Clear();
                TCompoundOutcome outcome = TCompoundOutcome::coDone;
                EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
                EXPECT_EQ(outcome, TCompoundOutcome::coRefused);
                EXPECT_EQ(dataBase->CompoundFailure(), c.Newer);
            }
            Session->SetSilent(false);
            EXPECT_EQ(box.Texts, silent ? QStringList() : QStringList { c.Newer });
            EXPECT_TRUE(LogHas(
                Log, QStringLiteral("Compound.NewerTransactionFile ") + newerName + QStringLiteral(" 8.2")));
            EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")).size(), 4);
            EXPECT_EQ(ReadWholeFile(DataPath() + QStringLiteral("Accounts.dat")), accounts);
        }
    SetMessageBoxService(nullptr);
    QFile::remove(DataPath() + newerName);

    // A corrupt table file in a silent run: the run ends as an error before
    // anything is replaced or deleted.
    Change(*OpenHere(), [](TAccountsTable* A) { Add(A, QStringLiteral("r7"), QStringLiteral("seven"), 7); });
    WriteWholeFile(
        DataPath() + QStringLiteral("AccountsArch.dat"), QByteArray("\x00\xCA\x9A\x3B\x78\x9C bad", 10));
    const QStringList files = Files(Dir.path(), QStringLiteral("*"));
    Session->SetSilent(true);
    {
        auto dataBase = OpenHere();
        Log.Clear();
        EXPECT_FALSE(dataBase->Compound(false, false, 0));
    }
    Session->SetSilent(false);
    EXPECT_TRUE(LogHas(Log, QStringLiteral("CompoundEx.Begin")));
    EXPECT_FALSE(LogHas(Log, QStringLiteral("Compound.Commit")));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*")), files);
    EXPECT_EQ(ReadWholeFile(DataPath() + QStringLiteral("Accounts.dat")), accounts);
}

// A transaction file holding a record longer than the readers take (written
// before the writers refused one) is read by no one: the compaction writes
// no table file for it, keeps it, and says that it failed.
TEST_F(QelCompoundTest, AFileItCannotFoldIsNoSuccess)
{
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    Change(*OpenHere(), [](TAccountsTable* A) { Add(A, QStringLiteral("r1"), QString(5000, u'm'), 1); });
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    ASSERT_EQ(transactions.size(), 1);
    SetKnotStepBound(4096);
    {
        auto dataBase = OpenHere();
        TCompoundOutcome outcome = TCompoundOutcome::coDone;
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.dat")), QStringList());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), transactions);
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TransactionNotRead ") + transactions[0]));
}

// A change file that also changes a table this program does not have
// (another program's, a newer one's) is folded for none of its tables and
// never deleted: it is replayed whole over the new table files, so it stays
// as it is, and so does every later file that changes a record it changes
// (replayed before it, that file's change would lose to it). The other
// files are folded, those of other records of its tables too; the
// compaction says what it kept and is no success. The next load shows every
// change once and in its order, however often it is compacted.
TEST_F(QelCompoundTest, AChangeOfATableItDoesNotHaveIsKeptWholeWithTheLaterChangesOfItsRecords)
{
    const TActiveLanguage english(LangEnglishUS);
    {
        auto dataBase = OpenHere();
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) {
            Add(A, QStringLiteral("r1"), QStringLiteral("one"), 10);
            Add(A, QStringLiteral("r2"), QStringLiteral("two"), 20);
        });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
    }
    // the balance raised by a difference, the name set
    const auto change = [](TAccountsTable* A, const QString& AID, int AAmount, const QString& AName) {
        Edit(A, AID, [&] {
            A->Balance->SetValue(A->Balance->Value() + Currency::FromInt(AAmount));
            A->AccountName->SetValue(AName);
        });
    };
    QString foreign;
    QByteArray foreignBytes;
    {
        auto dataBase = OpenHere();
        Change(*dataBase,
            [&](TAccountsTable* A) { change(A, QStringLiteral("r1"), 1, QStringLiteral("first")); });
        Change(*dataBase,
            [&](TAccountsTable* A) { change(A, QStringLiteral("r1"), 100, QStringLiteral("foreign")); });
        // that commit also adds a room, a table of another program
        foreign = Files(Dir.path(), QStringLiteral("*.ts")).last();
        TQelTransaction transaction;
        transaction.LoadFromFile(DataPath() + foreign);
        transaction.WriteActionAdd(QStringLiteral("Rooms"), QStringLiteral("room1"))
            ->WriteStr(QStringLiteral("Name"), QStringLiteral("Room 1"));
        ASSERT_TRUE(QFile::remove(DataPath() + foreign));
        ASSERT_TRUE(transaction.SaveToFile(DataPath() + foreign));
        foreignBytes = ReadWholeFile(DataPath() + foreign);
        Change(*dataBase,
            [&](TAccountsTable* A) { change(A, QStringLiteral("r1"), 1000, QStringLiteral("later")); });
        Change(*dataBase,
            [&](TAccountsTable* A) { change(A, QStringLiteral("r2"), 5, QStringLiteral("other")); });
        AddStays(*dataBase, 1, EncodeDate(2024, 3, 1), 1);
    }
    const QStringList written = Files(Dir.path(), QStringLiteral("*.ts"));
    ASSERT_EQ(written.size(), 5);
    ASSERT_EQ(written[1], foreign);
    const QString later = written[2];
    const QByteArray laterBytes = ReadWholeFile(DataPath() + later);
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    ASSERT_EQ(expected.toStdString(), "r1:later//1111/0 r2:other//25/0 stay s0:Guest 0");

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Log.Clear();
        {
            auto dataBase = OpenHere();
            TCompoundOutcome outcome = TCompoundOutcome::coDone;
            EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
            EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
            EXPECT_EQ(dataBase->CompoundFailure().toStdString(),
                ("Some change files were kept as they are, not folded: they change a table this program "
                 "does not have (Rooms), or, after such a file, a record it changes. A program that has the "
                 "table folds them.\r\n\r\n"
                    + foreign + QStringLiteral("\r\n") + later)
                    .toStdString());
            // The process that compacted shows the kept changes too.
            EXPECT_EQ(FirstLoadDump(*dataBase), FirstLoadDump(*OpenHere()));
        }
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.UnknownTable %1 (Rooms)").arg(foreign)));
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.KeptAfterUnknownTable ") + later));
        EXPECT_FALSE(LogHas(Log, QStringLiteral("Compound.OK")));
        // the first change of r1, that of r2 and the stay folded; the kept
        // files as they were
        EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), (QStringList { foreign, later }));
        EXPECT_EQ(ReadWholeFile(DataPath() + foreign), foreignBytes);
        EXPECT_EQ(ReadWholeFile(DataPath() + later), laterBytes);
        EXPECT_EQ(Files(Dir.path(), QStringLiteral("Compound.journal*")), QStringList());
        EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("1A2")).toStdString(), expected.toStdString());
    }
}

namespace {

// Reads of the files whose names contain one of the texts fail: by
// default every read, as a file the user may not read does (mode 000 to
// another member of the group); with FailuresLeft, that many reads, with
// the error given (a share's read error, a file moved away at that moment).
class TUnreadableFileSystem : public TPathRoutedFileSystem
{
public:
    QStringList Unreadable;
    int Error = EACCES;
    // Below 0: every read fails.
    std::atomic<int> FailuresLeft { -1 };
    QByteArray ReadFile(const QString& AFileName, int64_t AMaxSize) override
    {
        Deny(AFileName);
        return TPosixFileSystem::ReadFile(AFileName, AMaxSize);
    }
    std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AFileName) override
    {
        Deny(AFileName);
        return TPosixFileSystem::NewSequentialFile(AFileName);
    }

private:
    void Deny(const QString& AFileName)
    {
        if (!std::any_of(Unreadable.cbegin(), Unreadable.cend(),
                [&](const QString& text) { return AFileName.contains(text); }))
            return;
        int left = FailuresLeft.load();
        while (left > 0 && !FailuresLeft.compare_exchange_weak(left, left - 1)) { }
        if (left == 0)
            return;
        throw EFileError(QStringLiteral("Cannot open file \"%1\": %2")
                             .arg(AFileName, QString::fromLocal8Bit(std::strerror(Error))),
            AFileName, Error);
    }
};

} // namespace

// A change file the compaction cannot read (a body that is no change file,
// a header this program does not know, a file the user may not read) may
// change any table its name names, and is replayed over the new table files
// or folded by a later compaction: every later file that changes one of
// those tables stays with it, and so does, after such a file, a later file
// that changes a record it changes. A later file of other records of other
// tables is folded. Every computer that can read the files shows every
// change at once, and the compaction that can read them folds them all,
// each once.
TEST_F(QelCompoundTest, AChangeFileItCannotReadHoldsBackTheLaterChangesOfTheTablesItsNameNames)
{
    // Accounts "a" (price 0) and stay s0 compacted; then, each a file of its
    // own: E1 sets a's price to 1, A1 adds "z" at price 3, E2 sets a's price
    // to 2, raises its balance by 10 (a difference) and sets s0's guest, E3
    // sets z's price to 5, S1 sets s0's guest again, S2 adds the stay s1.
    const auto setPrice = [](TAccountsTable* A, const QString& AID, int APrice) {
        Edit(A, AID, [&] { A->Count->SetValue(APrice); });
    };
    const auto changeStays
        = [this](TQelDataBase& ADataBase, const std::function<void(TStaysTestTable*)>& AChange) {
              TStaysTestTable* stays = Stays(ADataBase);
              stays->IncRefCount();
              stays->BeginUpdate();
              AChange(stays);
              stays->EndUpdate();
              stays->DecRefCount();
              Tick();
          };
    const auto setGuest = [](TStaysTestTable* S, const QString& AID, const QString& AGuest) {
        ASSERT_TRUE(S->Locate(AID));
        S->Edit();
        S->Guest->SetValue(AGuest);
        S->Post();
    };
    const auto addStay = [](TStaysTestTable* S, const QString& AID, const QString& AGuest) {
        S->AppendWithID(AID);
        S->Guest->SetValue(AGuest);
        S->Post();
    };
    const auto prepare = [&](const QString& APath) {
        auto dataBase = OpenAt(APath, QStringLiteral("1A2"));
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("a"), QStringLiteral("A"), 0); });
        changeStays(
            *dataBase, [&](TStaysTestTable* S) { addStay(S, QStringLiteral("s0"), QStringLiteral("one")); });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        Change(*dataBase, [&](TAccountsTable* A) { setPrice(A, QStringLiteral("a"), 1); });
        Change(*dataBase, [&](TAccountsTable* A) {
            Add(A, QStringLiteral("z"), QStringLiteral("Z"), 0);
            setPrice(A, QStringLiteral("z"), 3);
        });
        {
            TTransactionScope both(dataBase.get(), qtpNormal);
            Change(*dataBase, [&](TAccountsTable* A) {
                Edit(A, QStringLiteral("a"), [&] {
                    A->Count->SetValue(2);
                    A->Balance->SetValue(A->Balance->Value() + Currency::FromInt(10));
                });
            });
            changeStays(*dataBase,
                [&](TStaysTestTable* S) { setGuest(S, QStringLiteral("s0"), QStringLiteral("two")); });
            both.End();
        }
        Change(*dataBase, [&](TAccountsTable* A) { setPrice(A, QStringLiteral("z"), 5); });
        changeStays(*dataBase,
            [&](TStaysTestTable* S) { setGuest(S, QStringLiteral("s0"), QStringLiteral("three")); });
        changeStays(
            *dataBase, [&](TStaysTestTable* S) { addStay(S, QStringLiteral("s1"), QStringLiteral("new")); });
    };
    const QString expected = QStringLiteral("a:A/2/10/0 stay s0:three stay s1:new z:Z/5/0/0");

    const QString notReadEnglish = QStringLiteral(
        "Some change files could not be read and were kept as they are, not folded (the log says why for "
        "each):\r\n\r\n");
    const QString heldEnglish = QStringLiteral(
        "\r\n\r\nThe later change files of the same tables were kept as they are too, not folded, so that no "
        "later change is lost to an older one: a compaction that can read the files above folds them all, in "
        "their order:\r\n\r\n");
    const QString notReadRussian = QStringLiteral(
        "Некоторые файлы изменений не\u00A0удалось прочитать, и\u00A0они оставлены как есть, без компоновки "
        "(причина для каждого записана в\u00A0журнал):\r\n\r\n");
    const QString heldRussian = QStringLiteral(
        "\r\n\r\nБолее поздние файлы изменений тех\u00A0же таблиц тоже оставлены как есть, без компоновки, "
        "чтобы ни одно более позднее изменение не\u00A0уступило более раннему: все они будут скомпонованы "
        "по\u00A0порядку, когда файлы выше удастся прочитать:\r\n\r\n");
    enum TCause { cBody, cHeader, cUnreadable };
    struct TCase
    {
        const char* Name;
        TCause Cause;
        uint16_t Language;
    };
    const TCase cases[] = {
        { "a body that is no change file", cBody, LangEnglishUS },
        { "a header this program does not know", cHeader, LangRussian },
        { "E1 and A1 unreadable to the user", cUnreadable, LangEnglishUS },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Dir.filePath(QString::fromLatin1(c.Name).replace(u' ', u'_'));
        SetLastTransactionStamp(0);
        SetTime(2024, 2, 9, 13, 45, 1, 7);
        prepare(path);
        const QStringList written = Files(path, QStringLiteral("*.ts"));
        ASSERT_EQ(written.size(), 6);
        ASSERT_EQ(SnapshotAt(path, QStringLiteral("1A2")), expected);
        const QString e1 = written[0], a1 = written[1], e2 = written[2], e3 = written[3], s1 = written[4];
        ASSERT_TRUE(e1.contains(u"{A}") && e2.contains(u"{AS}") && s1.contains(u"{S}"))
            << written.join(u' ').toStdString();
        const QString e1File = path + QStringLiteral("/Data/") + e1;
        const QByteArray e1Bytes = ReadWholeFile(e1File);
        QStringList notRead { e1 };
        QStringList held { a1, e2, e3, s1 };
        TUnreadableFileSystem unreadable;
        std::optional<TFileSystemInstaller> install;
        switch (c.Cause) {
        case cBody:
            WriteWholeFile(e1File, QByteArray("\x00\xCA\x9A\x3B\x78\x9C no change file", 21));
            break;
        case cHeader: {
            QByteArray bytes = e1Bytes;
            bytes[0] = '\x07'; // marker 1000000007
            WriteWholeFile(e1File, bytes);
            break;
        }
        case cUnreadable:
            unreadable.Unreadable = { e1, a1 };
            install.emplace(&unreadable);
            notRead = { e1, a1 };
            held = { e2, e3, s1 };
            break;
        }
        QStringList kept = notRead + held;
        kept.sort();
        const TActiveLanguage language(c.Language);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            Log.Clear();
            {
                auto dataBase = OpenAt(path, QStringLiteral("1A2"));
                TCompoundOutcome outcome = TCompoundOutcome::coDone;
                EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
                EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
                const bool russian = c.Language == LangRussian;
                EXPECT_EQ(dataBase->CompoundFailure().toStdString(),
                    ((russian ? notReadRussian : notReadEnglish) + notRead.join(QStringLiteral("\r\n"))
                        + (russian ? heldRussian : heldEnglish) + held.join(QStringLiteral("\r\n")))
                        .toStdString());
            }
            for (const QString& name : notRead)
                EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TransactionNotRead ") + name))
                    << name.toStdString();
            for (const QString& name : held)
                EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.KeptAfterNotRead ") + name))
                    << name.toStdString();
            // S2, a new record of another table, is folded.
            EXPECT_EQ(Files(path, QStringLiteral("*.ts")), kept);
            EXPECT_EQ(Files(path, QStringLiteral("Compound.journal*")), QStringList());
        }
        // A computer that can read every file it can read shows every
        // change; so does this one once the cause is gone, and its
        // compaction folds them all.
        install.reset();
        EXPECT_EQ(SnapshotAt(path, QStringLiteral("1A2")).toStdString(), expected.toStdString());
        WriteWholeFile(e1File, e1Bytes);
        {
            auto dataBase = OpenAt(path, QStringLiteral("1A2"));
            TCompoundOutcome outcome = TCompoundOutcome::coFailed;
            EXPECT_TRUE(dataBase->Compound(false, false, 0, &outcome));
            EXPECT_EQ(outcome, TCompoundOutcome::coDone);
        }
        ExpectCompacted(path, expected, QStringLiteral("1A2"));
    }
}

// A compaction that keeps change files (one it cannot read, and those held
// back behind it) writes table files without them; the tables it read for
// that are read again once it is over, so that the process that compacted
// shows what a fresh open of the folder shows: no kept change missing, no
// record a kept file deletes back, and an edit of such a record refused as
// one of a record that is not there. Its later commits lose nothing and
// double nothing: a fresh open shows what it shows.
TEST_F(QelCompoundTest, AfterACompactionThatKeepsFilesItsOwnProcessShowsWhatAFreshOpenShows)
{
    const TActiveLanguage english(LangEnglishUS);
    // Accounts a, b and c compacted; then, each a file of its own: E0 sets
    // a's price to 1, E1 sets it to 2 and adds "guest", E2 adds the stay r,
    // E3 sets b's price to 4 and adds "late", E4 deletes c.
    const auto prepare = [&](const QString& APath) {
        auto dataBase = OpenAt(APath, QStringLiteral("1A2"));
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) {
            for (const char* id : { "a", "b", "c" })
                Add(A, QString::fromLatin1(id), QString::fromLatin1(id).toUpper(), 0);
        });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        Change(*dataBase,
            [](TAccountsTable* A) { Edit(A, QStringLiteral("a"), [&] { A->Count->SetValue(1); }); });
        Change(*dataBase, [](TAccountsTable* A) {
            Edit(A, QStringLiteral("a"), [&] { A->Count->SetValue(2); });
            Add(A, QStringLiteral("guest"), QStringLiteral("Guest"), 0);
        });
        AddStays(*dataBase, 1, EncodeDate(2024, 3, 1), 1);
        Change(*dataBase, [](TAccountsTable* A) {
            Edit(A, QStringLiteral("b"), [&] { A->Count->SetValue(4); });
            Add(A, QStringLiteral("late"), QStringLiteral("Late"), 6);
        });
        Change(*dataBase, [](TAccountsTable* A) {
            ASSERT_TRUE(A->Locate(QStringLiteral("c")));
            A->Delete();
        });
    };
    enum TCause { cBody, cUnreadable };
    struct TCase
    {
        const char* Name;
        TCause Cause;
    };
    const TCase cases[] = {
        { "E1 a body that is no change file", cBody },
        { "E1 unreadable to the user", cUnreadable },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Dir.filePath(QString::fromLatin1(c.Name).replace(u' ', u'_'));
        SetLastTransactionStamp(0);
        SetTime(2024, 2, 9, 13, 45, 1, 7);
        prepare(path);
        const QStringList written = Files(path, QStringLiteral("*.ts"));
        ASSERT_EQ(written.size(), 5);
        const QString e1 = written[1];
        TUnreadableFileSystem unreadable;
        std::optional<TFileSystemInstaller> install;
        if (c.Cause == cBody) {
            WriteWholeFile(path + QStringLiteral("/Data/") + e1,
                QByteArray("\x00\xCA\x9A\x3B\x78\x9C no change file", 21));
        } else {
            unreadable.Unreadable = { e1 };
            install.emplace(&unreadable);
        }
        // E1 is read by no one: a, b, late and the stay, c deleted.
        const QString shown = QStringLiteral("a:A/1/0/0 b:B/4/0/0 late:Late//6/0 stay s0:Guest 0");
        auto dataBase = OpenAt(path, QStringLiteral("1A2"));
        ASSERT_EQ(Snapshot(*dataBase).toStdString(), shown.toStdString());
        // The list of accounts stays open meanwhile.
        TAccountsTable* accounts = Accounts(*dataBase);
        accounts->IncRefCount();
        const QString listed = accounts->Dump();
        TCompoundOutcome outcome = TCompoundOutcome::coDone;
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
        // E0 and the stay folded; E1 and, behind it, E3 and E4 kept.
        EXPECT_EQ(Files(path, QStringLiteral("*.ts")), (QStringList { e1, written[3], written[4] }));
        EXPECT_EQ(accounts->Dump().toStdString(), listed.toStdString());
        EXPECT_EQ(accounts->Dump().toStdString(), FirstLoadDump(*OpenAt(path, QStringLiteral("1A2"))));
        try {
            accounts->Locate(QStringLiteral("c"), { qtloRaiseException });
            ADD_FAILURE() << "the deleted account is there";
        } catch (const std::exception& E) {
            EXPECT_EQ(ExceptionMessage(E),
                QStringLiteral(
                    "Record not found in the data base.\r\n\r\nPossibly it was deleted or archived."));
        }
        accounts->DecRefCount();
        EXPECT_EQ(Snapshot(*dataBase).toStdString(), shown.toStdString());
        EXPECT_EQ(SnapshotAt(path, QStringLiteral("1A2")).toStdString(), shown.toStdString());
        // A commit after it: a fresh open shows what this process shows.
        Change(*dataBase, [](TAccountsTable* A) {
            Edit(A, QStringLiteral("late"), [&] { A->Count->SetValue(7); });
            Add(A, QStringLiteral("new"), QStringLiteral("New"), 1);
        });
        const QString after = Snapshot(*dataBase);
        EXPECT_EQ(after.toStdString(), "a:A/1/0/0 b:B/4/0/0 late:Late/7/6/0 new:New//1/0 stay s0:Guest 0");
        dataBase.reset();
        EXPECT_EQ(SnapshotAt(path, QStringLiteral("1A2")).toStdString(), after.toStdString());
    }
}

// The database folder moved away at any one file call of a read (a share
// that drops for a moment), for good or back at the next call, or a read
// error at that call: a reload of an open list, a table's first load, and a
// compaction that keeps change files and so reads its tables again. The list then shows what it showed
// before or what a fresh open shows, a failure is said, and an edit it
// takes is one a fresh open keeps.
TEST_F(QelCompoundTest, AFolderMovedAwayAtAnyFileCallOfAReadShowsWhatItShowedOrWhatAFreshOpenShows)
{
    const TActiveLanguage english(LangEnglishUS);
    // Accounts a, b and c compacted; then E0 sets a's count to 1, E1 (a body
    // that is no change file) adds "guest", E2 sets b's count to 4 and adds
    // "late", E3 deletes c. A compaction keeps E1 and, behind it, E2 and E3.
    const QString prepared = Dir.filePath(QStringLiteral("prepared"));
    {
        SetLastTransactionStamp(0);
        SetTime(2024, 2, 9, 13, 45, 1, 7);
        auto dataBase = OpenAt(prepared, QStringLiteral("1A2"));
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) {
            for (const char* id : { "a", "b", "c" })
                Add(A, QString::fromLatin1(id), QString::fromLatin1(id).toUpper(), 0);
        });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        Change(*dataBase,
            [](TAccountsTable* A) { Edit(A, QStringLiteral("a"), [&] { A->Count->SetValue(1); }); });
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("guest"), QStringLiteral("G"), 0); });
        Change(*dataBase, [](TAccountsTable* A) {
            Edit(A, QStringLiteral("b"), [&] { A->Count->SetValue(4); });
            Add(A, QStringLiteral("late"), QStringLiteral("Late"), 6);
        });
        Change(*dataBase, [](TAccountsTable* A) {
            ASSERT_TRUE(A->Locate(QStringLiteral("c")));
            A->Delete();
        });
    }
    const QStringList written = Files(prepared, QStringLiteral("*.ts"));
    ASSERT_EQ(written.size(), 4);
    ASSERT_TRUE(WriteWholeFile(prepared + QStringLiteral("/Data/") + written[1],
        QByteArray("\x00\xCA\x9A\x3B\x78\x9C no change file", 21)));
    const std::string fresh = FirstLoadDump(*OpenAt(prepared, QStringLiteral("1A2")));
    ASSERT_EQ(fresh, "a:A/1/0 b:B/4/0 late:Late//6");
    const auto copyOf = [&](const QString& APath) {
        for (const QString& folder : { QString(), QStringLiteral("/Data") }) {
            QDir().mkpath(APath + folder);
            for (const QString& name : QDir(prepared + folder).entryList(QDir::Files))
                QFile::copy(prepared + folder + u'/' + name, APath + folder + u'/' + name);
        }
    };

    enum TRead { rReload, rFirstLoad, rCompaction };
    const char* const readNames[] = { "reload", "first load", "compaction" };
    // The folder moved away for good or back at the next call, or a read
    // error (a share's EIO) at that call alone.
    enum TFault { fAway, fAwayAndBack, fReadError };
    const char* const faultNames[] = { "moved away for good", "moved away and back", "a read error" };
    TPosixFileSystem posix;
    for (const TRead read : { rReload, rFirstLoad, rCompaction })
        for (const TFault fault : { fAway, fAwayAndBack, fReadError }) {
            const bool back = fault == fAwayAndBack;
            int failures = 0;
            for (int k = 1;; ++k) {
                SCOPED_TRACE(std::string(readNames[read]) + ", " + faultNames[fault] + " at call "
                    + std::to_string(k));
                const QString path
                    = Dir.filePath(QStringLiteral("r%1_%2_%3").arg(int(read)).arg(int(fault)).arg(k));
                const QString away = path + QStringLiteral(".away");
                copyOf(path);
                auto dataBase = OpenAt(path, QStringLiteral("1A2"));
                TAccountsTable* accounts = Accounts(*dataBase);
                std::string before;
                if (read != rFirstLoad) {
                    accounts->IncRefCount();
                    before = accounts->Dump().toStdString();
                    ASSERT_EQ(before, fresh);
                }
                TFaultFileSystem faults(posix);
                std::mutex moving;
                int calls = 0;
                bool moved = false, isAway = false;
                // A compaction's calls are counted from its commit on: the
                // folder it holds open is not moved by a move of its path,
                // and what follows the commit reads its tables again.
                std::atomic<bool> counting = read != rCompaction;
                CompoundHooks().Step = [&](const QString& AStep) {
                    if (AStep == u"JournalWritten")
                        counting = true;
                };
                const auto noHook = qScopeGuard([] { ResetCompoundHooks(); });
                faults.SetStepHook([&](const QString&, const QString& AFileName) {
                    const std::lock_guard lock(moving);
                    if (!counting)
                        return;
                    ++calls;
                    if (calls == k && !moved && fault == fReadError) {
                        moved = true;
                        throw EFileError(QStringLiteral("Input/output error: ") + AFileName, AFileName, EIO);
                    }
                    if (calls == k && !moved) {
                        moved = isAway = QFile::rename(path, away);
                    } else if (back && isAway && calls == k + 1) {
                        isAway = !QFile::rename(away, path);
                    }
                });
                bool said = false;
                {
                    const TFileSystemInstaller install(&faults);
                    try {
                        switch (read) {
                        case rReload:
                            accounts->ReloadFromFiles();
                            break;
                        case rFirstLoad:
                            accounts->IncRefCount();
                            break;
                        case rCompaction:
                            said = !dataBase->Compound(false, false, 0);
                            break;
                        }
                    } catch (const std::exception& E) {
                        said = true;
                        EXPECT_FALSE(ExceptionMessage(E).isEmpty());
                    }
                    faults.SetStepHook({});
                }
                if (isAway) {
                    ASSERT_TRUE(QFile::rename(away, path));
                }
                failures += said ? 1 : 0;
                const bool loaded = accounts->RefCount() > 0 && accounts->Files()->IsAnyLoaded();
                if (read == rFirstLoad && !loaded) {
                    // Not loaded: it shows nothing, and says so.
                    EXPECT_TRUE(said);
                    EXPECT_EQ(accounts->RecordCount(), 0);
                    accounts->IncRefCount();
                }
                const std::string shown = accounts->Dump().toStdString();
                if (said)
                    EXPECT_TRUE(shown == fresh || (read != rFirstLoad && shown == before)) << shown;
                else
                    EXPECT_EQ(shown, fresh);
                // An edit the process takes is one a fresh open keeps, and
                // the deleted account is never found.
                EXPECT_FALSE(accounts->Locate(QStringLiteral("c")));
                Change(*dataBase,
                    [](TAccountsTable* A) { Edit(A, QStringLiteral("b"), [&] { A->Count->SetValue(9); }); });
                const std::string edited = accounts->Dump().toStdString();
                accounts->DecRefCount();
                dataBase.reset();
                EXPECT_EQ(FirstLoadDump(*OpenAt(path, QStringLiteral("1A2"))), edited);
                if (!moved)
                    break;
            }
            // Some of the calls were the read's own.
            EXPECT_GT(failures, 0);
        }
}

// The names of the data folder match "*.dat" and "*.ts" without regard to
// case in every listing: empty files W.DAT, Accounts.Dat beside
// Accounts.dat and X.TS (another member's) stop neither a first load nor
// a compaction, and the open list's reload after the compaction shows
// what a fresh open shows. X.TS, a change file that holds no change, is
// kept.
TEST_F(QelCompoundTest, NamesOfEitherCaseInTheDataFolderStopNoListing)
{
    const TActiveLanguage english(LangEnglishUS);
    const QString path = Dir.filePath(QStringLiteral("cases"));
    {
        auto dataBase = OpenAt(path, QStringLiteral("1A2"));
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) {
            Add(A, QStringLiteral("a"), QStringLiteral("A"), 0);
            Add(A, QStringLiteral("b"), QStringLiteral("B"), 0);
        });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        Change(*dataBase,
            [](TAccountsTable* A) { Edit(A, QStringLiteral("a"), [&] { A->Count->SetValue(1); }); });
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("c"), QStringLiteral("C"), 3); });
    }
    ASSERT_EQ(Files(path, QStringLiteral("*.ts")).size(), 2);
    for (const char* name : { "W.DAT", "Accounts.Dat", "X.TS" })
        ASSERT_TRUE(
            WriteWholeFile(path + QStringLiteral("/Data/") + QString::fromLatin1(name), QByteArray()));
    const std::string shown = "a:A/1/0 b:B//0 c:C//3";
    auto dataBase = OpenAt(path, QStringLiteral("1A2"));
    EXPECT_EQ(FirstLoadDump(*dataBase), shown);
    TAccountsTable* accounts = Accounts(*dataBase);
    accounts->IncRefCount();
    const auto release = qScopeGuard([accounts] { accounts->DecRefCount(); });
    dataBase->Compound(false, false, 0);
    EXPECT_EQ(Files(path, QStringLiteral("*.ts")), QStringList { QStringLiteral("X.TS") });
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("/Data/W.DAT")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("/Data/Accounts.Dat")));
    accounts->ReloadFromFiles();
    EXPECT_EQ(accounts->Dump().toStdString(), shown);
    EXPECT_FALSE(LogHas(Log, QStringLiteral("DataFolderAwayWhileListed")));
    // An edit after it: a fresh open shows what this process shows.
    Change(
        *dataBase, [](TAccountsTable* A) { Edit(A, QStringLiteral("b"), [&] { A->Count->SetValue(2); }); });
    const std::string edited = accounts->Dump().toStdString();
    EXPECT_EQ(edited, "a:A/1/0 b:B/2/0 c:C//3");
    EXPECT_EQ(FirstLoadDump(*OpenAt(path, QStringLiteral("1A2"))), edited);
}

// A change file the compaction cannot read is named (in its text and its
// log) whatever its name names, also one that names no table (the
// program's own login commits: "{}"), and the compaction is no success: a
// scheduled run ends as a failure. Such a file holds nothing back.
TEST_F(QelCompoundTest, AChangeFileItCannotReadIsNamedWhateverItsNameNames)
{
    const TActiveLanguage english(LangEnglishUS);
    {
        auto dataBase = OpenHere();
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("a"), QStringLiteral("A"), 1); });
    }
    const QString login = QStringLiteral("20240209_134504000{}1A2.ts");
    TQelTransaction transaction;
    transaction.Data()->WriteStr(QStringLiteral("DataBaseID"), QStringLiteral("CompoundDataBase000001"));
    ASSERT_TRUE(transaction.SaveToFile(DataPath() + login));
    const QByteArray loginBytes = ReadWholeFile(DataPath() + login);
    {
        auto dataBase = OpenHere();
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("b"), QStringLiteral("B"), 2); });
    }
    TUnreadableFileSystem unreadable;
    unreadable.Unreadable = { login };
    const TFileSystemInstaller install(&unreadable);
    Log.Clear();
    {
        auto dataBase = OpenHere();
        TCompoundOutcome outcome = TCompoundOutcome::coDone;
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
        EXPECT_EQ(dataBase->CompoundFailure().toStdString(),
            ("Some change files could not be read and were kept as they are, not folded (the log says why "
             "for each):\r\n\r\n"
                + login)
                .toStdString());
    }
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TransactionNotRead ") + login));
    EXPECT_FALSE(LogHas(Log, QStringLiteral("Compound.OK")));
    // Both accounts folded, the file kept as it was.
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList { login });
    EXPECT_EQ(ReadWholeFile(DataPath() + login), loginBytes);
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("1A2")).toStdString(), "a:A//1/0 b:B//2/0");
}

// A table read that cannot read its table file (a reload after an undo, a
// compaction's) leaves the table with the records it holds and its files
// loaded, and says why as a refused save does: the table, the file and the
// system's reason. The next reload reads again, and a new record is saved.
// At a first load the text says that the table is not open.
TEST_F(QelCompoundTest, ATableFileThatCannotBeReadLeavesTheTableAsItWas)
{
    {
        auto dataBase = OpenHere();
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) {
            for (int i = 1; i <= 30; ++i)
                Add(A, QStringLiteral("r%1").arg(i), QStringLiteral("n%1").arg(i), i);
        });
        AddStays(*dataBase, 3, EncodeDate(2024, 1, 1), 1);
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        Change(*dataBase,
            [](TAccountsTable* A) { Edit(A, QStringLiteral("r1"), [&] { A->Count->SetValue(5); }); });
    }
    struct TCase
    {
        int Error;
        uint16_t Language;
        QString Said;
    };
    const QString file = ShownDataPath(DataPath() + QStringLiteral("Accounts.dat"));
    const TCase cases[] = {
        { EIO, LangEnglishUS,
            QStringLiteral("The table %1 could not be read from the file %2: %3. It shows what it showed "
                           "before; nothing in the database was changed.") },
        { ENOENT, LangRussian,
            QStringLiteral("Не удалось прочитать таблицу «%1» из файла %2: %3. В ней показано то же, что "
                           "и раньше; в базе данных ничего не изменилось.") },
    };
    TUnreadableFileSystem failing;
    failing.Unreadable = { QStringLiteral("/Accounts.dat") };
    failing.FailuresLeft = 0;
    const TFileSystemInstaller install(&failing);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Error);
        const TActiveLanguage language(c.Language);
        auto dataBase = OpenHere();
        TAccountsTable* accounts = Accounts(*dataBase);
        accounts->IncRefCount();
        const QString before = accounts->Dump();
        ASSERT_EQ(accounts->RecordCount(), 30);
        failing.Error = c.Error;
        failing.FailuresLeft = 1;
        Log.Clear();
        try {
            accounts->ReloadFromFiles();
            ADD_FAILURE() << "read";
        } catch (const EReadProtectedFile& E) {
            EXPECT_EQ(E.Message().toStdString(),
                c.Said.arg(QStringLiteral("Accounts"), file, FileErrorReason(c.Error)).toStdString());
        }
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Accounts.TableFileNotRead ") + file));
        EXPECT_EQ(accounts->Dump(), before);
        EXPECT_TRUE(accounts->Files()->IsAnyLoaded());
        accounts->ReloadFromFiles();
        EXPECT_EQ(accounts->Dump(), before);
        Change(*dataBase, [&](TAccountsTable* A) {
            Add(A, QStringLiteral("new%1").arg(c.Error), QStringLiteral("new"), 0);
        });
        EXPECT_EQ(accounts->RecordCount(), 31);
        const QString shown = Snapshot(*dataBase);
        accounts->DecRefCount();
        dataBase.reset();
        EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("1A2")), shown);
        Change(*OpenHere(), [&](TAccountsTable* A) {
            ASSERT_TRUE(A->Locate(QStringLiteral("new%1").arg(c.Error)));
            A->Delete();
        });
    }

    // At the table's first load it is not open, and the next reference
    // loads it.
    {
        const TActiveLanguage english(LangEnglishUS);
        auto dataBase = OpenHere();
        TAccountsTable* accounts = Accounts(*dataBase);
        failing.Error = EIO;
        failing.FailuresLeft = 1;
        try {
            accounts->IncRefCount();
            ADD_FAILURE() << "read";
            accounts->DecRefCount();
        } catch (const EReadProtectedFile& E) {
            EXPECT_EQ(E.Message().toStdString(),
                QStringLiteral("The table Accounts could not be read from the file %1: %2. It is not open; "
                               "nothing in the database was changed.")
                    .arg(file, FileErrorReason(EIO))
                    .toStdString());
        }
        EXPECT_EQ(accounts->RecordCount(), 0);
        EXPECT_FALSE(accounts->Files()->IsAnyLoaded());
        accounts->IncRefCount();
        EXPECT_EQ(accounts->RecordCount(), 30);
        accounts->DecRefCount();
    }

    // A compaction whose read of a table file fails leaves every table
    // whole in memory: both lists stay as they were while they are open.
    auto dataBase = OpenHere();
    AddStays(*dataBase, 1, EncodeDate(2024, 2, 1), 1);
    const QString before = Snapshot(*dataBase);
    TAccountsTable* accounts = Accounts(*dataBase);
    TStaysTestTable* stays = Stays(*dataBase);
    accounts->IncRefCount();
    stays->IncRefCount();
    const auto release = qScopeGuard([&] {
        accounts->DecRefCount();
        stays->DecRefCount();
    });
    ASSERT_EQ(stays->RecordCount(), 4);
    failing.Unreadable = { QStringLiteral("/Stays.dat") };
    failing.Error = EIO;
    failing.FailuresLeft = 1;
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    TCompoundOutcome outcome = TCompoundOutcome::coDone;
    EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
    EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
    EXPECT_TRUE(dataBase->CompoundFailure().contains(ShownDataPath(DataPath() + QStringLiteral("Stays.dat"))))
        << dataBase->CompoundFailure().toStdString();
    EXPECT_EQ(stays->RecordCount(), 4);
    EXPECT_EQ(accounts->RecordCount(), 30);
    EXPECT_EQ(Snapshot(*dataBase).toStdString(), before.toStdString());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), transactions);
    EXPECT_TRUE(dataBase->Compound(false, false, 0));
    EXPECT_EQ(stays->RecordCount(), 4);
    EXPECT_EQ(Snapshot(*dataBase).toStdString(), before.toStdString());
    ExpectCompacted(Dir.path(), before, QStringLiteral("1A2"));
}

namespace {

// A look by path at the files whose names end with Lost finds no file, as
// the system's stat that fails (a share's read error) tells the program.
class TStatLostFileSystem : public TPosixFileSystem
{
public:
    QString Lost;
    int64_t FileSize(const QString& AFileName) override
    {
        return AFileName.endsWith(Lost) ? -1 : TPosixFileSystem::FileSize(AFileName);
    }
    TFileStatus FileStatus(const QString& AFileName) override
    {
        return AFileName.endsWith(Lost) ? TFileStatus() : TPosixFileSystem::FileStatus(AFileName);
    }
};

} // namespace

// A change file the file system cannot read (every read fails, or every
// look at it: a bad sector, a damaged share) stops its table's load at a
// reload, at a first load and at the open of the database, and so does a
// single look at it that fails. The text names the table (its name, where
// it has no caption), says what holds, names the file and the way out, in
// the interface's language. Once the file is moved out of the data folder,
// or the fault has passed, the table opens.
TEST_F(QelCompoundTest, AChangeFileThatCannotBeReadSaysWhatHoldsAndTheWayOut)
{
    // Accounts "a" compacted, then a change file that adds "b".
    const QString prepared = Dir.filePath(QStringLiteral("prepared"));
    {
        auto dataBase = OpenAt(prepared, QStringLiteral("1A2"));
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("a"), QStringLiteral("A"), 1); });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("b"), QStringLiteral("B"), 2); });
    }
    const QStringList changes = Files(prepared, QStringLiteral("*.ts"));
    ASSERT_EQ(changes.size(), 1);
    const QString change = changes.at(0);

    enum TRead { rReload, rFirstLoad, rOpen };
    // Every read of the file fails; every look at it fails (by path it is
    // not found); one look at it fails.
    enum TFault { fRead, fStatus, fStatusOnce };
    struct TCase
    {
        TRead Read;
        TFault Fault;
        uint16_t Language;
        const char* Holds;
    };
    const char* const shownBefore = "It shows what it showed before; nothing in the database was changed.";
    const char* const shownBeforeRu
        = "В ней показано то же, что и раньше; в базе данных ничего не изменилось.";
    const char* const notOpen = "It is not open; nothing in the database was changed.";
    const char* const notOpenRu = "Она не открыта; в базе данных ничего не изменилось.";
    const char* const dataBaseNotOpen = "The database is not open; nothing in it was changed.";
    const char* const dataBaseNotOpenRu = "База данных не открыта; в ней ничего не изменилось.";
    const TCase cases[] = {
        { rReload, fRead, LangEnglishUS, shownBefore },
        { rReload, fStatus, LangRussian, shownBeforeRu },
        { rReload, fStatusOnce, LangEnglishUS, shownBefore },
        { rFirstLoad, fRead, LangRussian, notOpenRu },
        { rFirstLoad, fStatus, LangEnglishUS, notOpen },
        { rFirstLoad, fStatusOnce, LangRussian, notOpenRu },
        { rOpen, fRead, LangEnglishUS, dataBaseNotOpen },
        { rOpen, fStatus, LangRussian, dataBaseNotOpenRu },
        { rOpen, fStatusOnce, LangEnglishUS, dataBaseNotOpen },
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(index);
        const TActiveLanguage language(c.Language);
        const QString path = Dir.filePath(QStringLiteral("c%1").arg(index++));
        for (const QString& folder : { QString(), QStringLiteral("/Data") }) {
            QDir().mkpath(path + folder);
            for (const QString& name : QDir(prepared + folder).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(prepared + folder + u'/' + name, path + folder + u'/' + name));
        }
        const QString data = path + QStringLiteral("/Data/");
        auto dataBase = OpenAt(path, QStringLiteral("1A2"));
        TAccountsTable* accounts = Accounts(*dataBase);
        if (c.Read == rReload) {
            accounts->IncRefCount();
            ASSERT_EQ(accounts->Dump(), QStringLiteral("a:A//1 b:B//2"));
            // Read again from the folder (as after a change elsewhere).
            dataBase->ResetLoadedTransactions();
        }
        dataBase->SetOpening(c.Read == rOpen);

        TUnreadableFileSystem unreadable;
        unreadable.Unreadable = { change };
        unreadable.Error = EIO;
        TStatLostFileSystem statLost;
        statLost.Lost = change;
        TFaultFileSystem faults(c.Fault == fStatus ? static_cast<TFileSystem&>(statLost) : unreadable);
        bool looked = false;
        faults.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
            // The look in the data folder held ("FileStatus"), or by path.
            const bool status
                = AOperation == u"FileStatus" || (c.Fault != fStatus && AOperation == u"FileSize");
            // A file that is there (the fault goes with the file).
            if (!status || !AFileName.endsWith(change) || (c.Fault == fStatusOnce && looked)
                || !QFileInfo::exists(data + change))
                return;
            looked = true;
            if (c.Fault != fRead)
                throw EFileError(QStringLiteral("Input/output error: ") + AFileName, AFileName, EIO);
        });
        if (c.Fault != fRead)
            unreadable.Unreadable.clear();
        QString said;
        Log.Clear();
        {
            const TFileSystemInstaller install(&faults);
            try {
                if (c.Read == rReload)
                    accounts->ReloadFromFiles();
                else
                    accounts->IncRefCount();
                ADD_FAILURE() << "read";
            } catch (const std::exception& E) {
                said = ExceptionMessage(E);
            }
        }
        EXPECT_TRUE(looked);
        const QString english = QStringLiteral(
            "The table Accounts could not be read: its change file %1 could not be read: %2. %3 If the file "
            "still cannot be read, put it back from a backup of the database folder or move it out of the "
            "folder %4: the table then opens without that change.");
        const QString russian = QStringLiteral(
            "Не удалось прочитать таблицу «Accounts»: не удалось прочитать файл изменений %1: %2. %3 Если "
            "файл так и не удаётся прочитать, верните его из резервной копии папки базы данных или уберите "
            "его из папки %4: тогда таблица откроется без этого изменения.");
        EXPECT_EQ(said.toStdString(),
            (c.Language == LangRussian ? russian : english)
                .arg(ShownDataPath(data + change), FileErrorReason(EIO), QString::fromUtf8(c.Holds),
                    ShownPath(data))
                .toStdString());
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Accounts.TransactionFileNotRead ") + ShownDataPath(change)));
        // The table as it was: what it showed, or nothing and not loaded.
        if (c.Read == rReload) {
            EXPECT_EQ(accounts->Dump(), QStringLiteral("a:A//1 b:B//2"));
        } else {
            EXPECT_EQ(accounts->RecordCount(), 0);
            EXPECT_FALSE(accounts->Files()->IsAnyLoaded());
        }
        dataBase->SetOpening(false);

        // A fault that passed: the table opens whole. A lasting one: the
        // file moved out of the data folder, it opens without that change.
        if (c.Fault != fStatusOnce) {
            ASSERT_TRUE(QFile::rename(data + change, path + u'/' + change));
        }
        {
            const TFileSystemInstaller install(&faults);
            if (c.Read == rReload)
                accounts->ReloadFromFiles();
            else
                accounts->IncRefCount();
        }
        EXPECT_EQ(accounts->Dump(),
            c.Fault == fStatusOnce ? QStringLiteral("a:A//1 b:B//2") : QStringLiteral("a:A//1"));
        accounts->DecRefCount();
    }
}

// A table file holds a record as one step of its text, so a commit is
// measured by the record it leaves, not by the values it changes: two texts
// within the bound, set by two commits, would make a record no compaction
// could write. The second commit is refused (the record's whole length
// named), writes nothing and leaves the record as the disk holds it; the
// compaction that follows folds the first. Within one commit the record's
// last state counts: a text emptied after another was made long is taken.
TEST_F(QelCompoundTest, ACommitThatMakesARecordTooLongIsRefused)
{
    const TActiveLanguage english(LangEnglishUS);
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    constexpr qsizetype bound = 4096;
    SetKnotStepBound(bound);
    const QString text(2500, u'x');
    auto dataBase = OpenNotesAt(Dir.path());
    ChangeNotes(*dataBase, [&](TNotesTestTable* N) {
        N->AppendWithID(QStringLiteral("n1"));
        N->S->SetValue(text);
        N->Post();
        N->AppendWithID(QStringLiteral("n2"));
        N->Post();
    });
    auto* notes = static_cast<TNotesTestTable*>(dataBase->Table(&CNotesSlot));
    notes->IncRefCount();
    const auto release = qScopeGuard([notes] { notes->DecRefCount(); });
    ASSERT_TRUE(notes->Locate(QStringLiteral("n1")));
    // The record with M as well: its length with S, and M="<text>".
    const qsizetype whole = notes->CurrentRecordKnotLength() + 5 + text.size();
    const QStringList files = Files(Dir.path(), QStringLiteral("*"));
    Tick();
    QString message;
    try {
        ChangeNotes(*dataBase,
            [&](TNotesTestTable* N) { EditNote(N, QStringLiteral("n1"), [&] { N->M->SetValue(text); }); });
        ADD_FAILURE() << "committed";
    } catch (const EInOutError& E) {
        message = E.Message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("The changes make %1 characters of text in one record, more "
                                                "than the %2 characters")
                                     .arg(whole)
                                     .arg(bound)))
        << message.toStdString();
    EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*")), files);
    EXPECT_EQ(NoteLengths(*dataBase), QStringLiteral("n1:2500/0 n2:0/0"));

    TCompoundOutcome outcome = TCompoundOutcome::coFailed;
    EXPECT_TRUE(dataBase->Compound(false, false, 0, &outcome));
    EXPECT_EQ(outcome, TCompoundOutcome::coDone);
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList());
    EXPECT_EQ(NoteLengths(*OpenNotesAt(Dir.path())), QStringLiteral("n1:2500/0 n2:0/0"));

    Tick();
    ChangeNotes(*dataBase, [&](TNotesTestTable* N) {
        EditNote(N, QStringLiteral("n1"), [&] { N->M->SetValue(text); });
        EditNote(N, QStringLiteral("n1"), [&] { N->S->Clear(); });
        EditNote(N, QStringLiteral("n2"), [&] { N->S->SetValue(text); });
    });
    EXPECT_TRUE(dataBase->Compound(false, false, 0));
    EXPECT_EQ(NoteLengths(*OpenNotesAt(Dir.path())), QStringLiteral("n1:0/2500 n2:2500/0"));
}

// A record past the bound that an older program wrote (each commit within
// it, the record not measured whole): the compaction names the table and the
// record, replaces nothing and keeps every transaction file, so the record
// still reads whole. A commit that shortens the record is taken, one that
// leaves it too long is refused, and then the compaction folds everything.
TEST_F(QelCompoundTest, ARecordTooLongFromAnOlderProgramIsNamedAndKept)
{
    const TActiveLanguage english(LangEnglishUS);
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    const QString text(2500, u'x');
    {
        auto dataBase = OpenNotesAt(Dir.path());
        ChangeNotes(*dataBase, [&](TNotesTestTable* N) {
            N->AppendWithID(QStringLiteral("n1"));
            N->S->SetValue(text);
            N->Post();
            N->AppendWithID(QStringLiteral("n2"));
            N->Post();
        });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        Tick();
        ChangeNotes(*dataBase,
            [&](TNotesTestTable* N) { EditNote(N, QStringLiteral("n1"), [&] { N->M->SetValue(text); }); });
    }
    SetKnotStepBound(4096);
    const QStringList files = Files(Dir.path(), QStringLiteral("*"));
    const QByteArray table = ReadWholeFile(DataPath() + QStringLiteral("Notes.dat"));
    auto dataBase = OpenNotesAt(Dir.path());
    EXPECT_EQ(NoteLengths(*dataBase), QStringLiteral("n1:2500/2500 n2:0/0"));
    Log.Clear();
    TCompoundOutcome outcome = TCompoundOutcome::coDone;
    EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
    EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Table Notes, record n1 ")))
        << Log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(LogHas(Log, QStringLiteral("more than the 4096 characters a file may hold in one record")));
    EXPECT_FALSE(LogHas(Log, QStringLiteral("The changes make")));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*")), files);
    EXPECT_EQ(ReadWholeFile(DataPath() + QStringLiteral("Notes.dat")), table);
    EXPECT_EQ(NoteLengths(*OpenNotesAt(Dir.path())), QStringLiteral("n1:2500/2500 n2:0/0"));

    Tick();
    EXPECT_THROW(ChangeNotes(*dataBase,
                     [&](TNotesTestTable* N) {
                         EditNote(N, QStringLiteral("n1"), [&] { N->M->SetValue(QStringLiteral("m")); });
                         EditNote(N, QStringLiteral("n1"), [&] { N->M->SetValue(text + u'x'); });
                     }),
        EInOutError);
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*")), files);
    ChangeNotes(*dataBase, [&](TNotesTestTable* N) {
        EditNote(N, QStringLiteral("n1"), [&] { N->M->SetValue(QStringLiteral("m")); });
    });
    EXPECT_TRUE(dataBase->Compound(false, false, 0));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList());
    EXPECT_EQ(NoteLengths(*OpenNotesAt(Dir.path())), QStringLiteral("n1:2500/1 n2:0/0"));
}

// Such a record in a table staged after another: the compaction stops
// before it writes anything for the first table either, neither a Backups
// copy of its table file nor its period files.
TEST_F(QelCompoundTest, ARecordTooLongStopsTheCompactionBeforeAnyTableIsWritten)
{
    const TActiveLanguage english(LangEnglishUS);
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&CStaysSlot, TQelTableClass::Of<TStaysTestTable>(), QStringLiteral("S"),
            QStringLiteral("Stays"), {});
        d.Add(&CNotesSlot, TQelTableClass::Of<TNotesTestTable>(), QStringLiteral("N"),
            QStringLiteral("Notes"), {});
        return d;
    }();
    const auto open = [&] {
        auto dataBase = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr, &descriptors);
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        dataBase->SetBackupDataFiles(true);
        dataBase->SetBackupTransactions(false);
        return dataBase;
    };
    // Every file of a folder with its bytes.
    const auto contents = [](const QString& AFolder) {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(AFolder).entryList(QDir::Files, QDir::Name))
            files.insert(name, ReadWholeFile(AFolder + u'/' + name));
        return files;
    };
    const QString text(2500, u'x');
    {
        auto dataBase = open();
        AddStays(*dataBase, 3, EncodeDate(2024, 1, 1), 1);
        ChangeNotes(*dataBase, [&](TNotesTestTable* N) {
            N->AppendWithID(QStringLiteral("n1"));
            N->S->SetValue(text);
            N->Post();
        });
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        // The stays are folded first, then the notes.
        AddStays(*dataBase, 2, EncodeDate(2024, 1, 10), 1);
        ChangeNotes(*dataBase,
            [&](TNotesTestTable* N) { EditNote(N, QStringLiteral("n1"), [&] { N->M->SetValue(text); }); });
    }
    SetKnotStepBound(4096);
    const QString backupsPath = Dir.filePath(QStringLiteral("Backups"));
    const QMap<QString, QByteArray> data = contents(DataPath());
    const QMap<QString, QByteArray> backups = contents(backupsPath);
    ASSERT_TRUE(data.contains(QStringLiteral("Stays20240101.dax"))) << data.keys().join(u' ').toStdString();
    ASSERT_FALSE(backups.isEmpty());
    Clock.Value += 1.0 / 24; // a backup copy would have a name of its own
    {
        auto dataBase = open();
        Log.Clear();
        TCompoundOutcome outcome = TCompoundOutcome::coDone;
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
    }
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Table Notes, record n1 ")))
        << Log.Lines().join(u'\n').toStdString();
    // The names of the files added, removed or changed.
    const auto changed = [&](const QMap<QString, QByteArray>& ABefore, const QString& AFolder) {
        const QMap<QString, QByteArray> after = contents(AFolder);
        QStringList names;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!ABefore.contains(it.key()) || ABefore.value(it.key()) != it.value())
                names.append(it.key());
        for (auto it = ABefore.cbegin(); it != ABefore.cend(); ++it)
            if (!after.contains(it.key()))
                names.append(it.key());
        return names.join(u' ').toStdString();
    };
    EXPECT_EQ(changed(data, DataPath()), "");
    EXPECT_EQ(changed(backups, backupsPath), "");
}

TEST_F(QelCompoundTest, AnUndeletableTransactionIsNotReplayedLater)
{
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    TUndeletableFileSystem stubborn;
    stubborn.Undeletable = { transactions.last() };
    {
        TFileSystemInstaller install(&stubborn);
        auto dataBase = OpenHere();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
        EXPECT_EQ(Snapshot(*dataBase), expected);
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList { transactions.last() });
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Compound.journal")).size(), 1);
    // The journal keeps the file out of every load, also another computer's.
    {
        TFileSystemInstaller install(&stubborn);
        EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0B1")), expected);
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList { transactions.last() });
    {
        TFileSystemInstaller install(&stubborn);
        auto dataBase = OpenHere();
        EXPECT_EQ(dataBase->TransactionCount(), 0);
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
        EXPECT_EQ(Snapshot(*dataBase), expected);
    }
    // Once the file can go, the next compaction removes it and the journal.
    {
        auto dataBase = OpenHere();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Compound.journal")), QStringList());
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0B1")), expected);
}

namespace {

// Tells of each look at a file's time once it is made.
class TTimeLookedFileSystem : public TFaultFileSystem
{
public:
    using TFaultFileSystem::TFaultFileSystem;
    std::function<void(const QString& AFileName)> Looked; // set before use
    QDateTime FileModificationTime(const QString& AFileName) override
    {
        const QDateTime time = TFaultFileSystem::FileModificationTime(AFileName);
        if (Looked)
            Looked(AFileName);
        return time;
    }
};

} // namespace

// A reader that has checked its table file against its listing is
// overtaken by another computer's compaction, which folds the listed
// transaction files into a new table file and deletes them, before the
// reader reads them (or between its look at a file and the reading). It
// reads the table again from the newer files: every commit is shown, once,
// and no box tells of a file it could not open.
TEST_F(QelCompoundTest, AReaderOvertakenByACompactionShowsEveryCommit)
{
    const auto restore = qScopeGuard([] { SetTransactionReadThreads(0); });
    ASSERT_NO_FATAL_FAILURE(CommitSharedThenNumbered(10));
    const auto loaded = &FirstLoadDump;
    const std::string expected = loaded(*OpenAt(Dir.path(), QStringLiteral("0B1")));
    ASSERT_NE(expected.find("shared:s//10"), std::string::npos) << expected;
    ASSERT_EQ(Files(Dir.path(), QStringLiteral("*.ts")).size(), 10);
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    struct TCase
    {
        const char* At;
        int Threads;
    };
    // With one reading thread each file is read on the loading thread as
    // it takes it (nothing is read ahead before the check): the compaction
    // comes at the first look at a transaction file (FileSize, after the
    // table file was read and checked), or at its reading after that look.
    // With two, the files are read ahead from before the table file is
    // read: the compaction comes at a reading thread's first look at a
    // file, once the loading thread has checked the table file (held
    // meanwhile just after its check).
    for (const TCase& c : { TCase { "FileSize", 1 }, TCase { "ReadFile", 1 }, TCase { "FileSize", 2 } }) {
        SCOPED_TRACE(std::string(c.At) + " " + std::to_string(c.Threads));
        QTemporaryDir copy;
        CopyFolder(Dir.path(), copy.path());
        SetTransactionReadThreads(c.Threads);
        TPosixFileSystem posix;
        TTimeLookedFileSystem hooked(posix);
        const std::thread::id loading = std::this_thread::get_id();
        std::atomic<bool> fired { false };
        const auto compact = [&] {
            auto other = OpenAt(copy.path(), QStringLiteral("0C2"));
            EXPECT_TRUE(other->Compound(false, false, 0));
            Session->SetMachineID(QStringLiteral("0B1"));
        };
        // The reading threads' case: the loading thread has read the table
        // file, and checked it; the compaction is done.
        bool tableRead = false; // the loading thread's own
        std::mutex mutex;
        std::condition_variable changed;
        bool checked = false;
        bool compacted = false;
        hooked.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
            const bool onLoading = std::this_thread::get_id() == loading;
            if (c.Threads == 1) {
                if (onLoading && AOperation == QLatin1String(c.At)
                    && AFileName.endsWith(QStringLiteral(".ts")) && !fired.exchange(true))
                    compact();
                return;
            }
            if (onLoading) {
                if ((AOperation == u"ReadFile" || AOperation == u"NewSequentialFile")
                    && AFileName.endsWith(QStringLiteral("/Accounts.dat")))
                    tableRead = true;
                return;
            }
            if (AOperation != QLatin1String(c.At) || !AFileName.endsWith(QStringLiteral(".ts"))
                || fired.exchange(true))
                return;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return checked; });
            compact();
            compacted = true;
            changed.notify_all();
        });
        hooked.Looked = [&](const QString& AFileName) {
            if (c.Threads == 1 || std::this_thread::get_id() != loading || !tableRead
                || !AFileName.endsWith(QStringLiteral("/Accounts.dat")))
                return;
            std::unique_lock<std::mutex> lock(mutex);
            if (checked)
                return;
            checked = true;
            changed.notify_all();
            changed.wait(lock, [&] { return compacted; });
        };
        TFileSystemInstaller install(&hooked);
        Log.Clear();
        auto reader = OpenAt(copy.path(), QStringLiteral("0B1"));
        EXPECT_EQ(loaded(*reader), expected);
        EXPECT_TRUE(fired);
        EXPECT_EQ(Files(copy.path(), QStringLiteral("*.ts")), QStringList());
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Accounts.TransactionFileGone")));
        EXPECT_EQ(box.Texts.join(u'\n').toStdString(), "");
        hooked.SetStepHook({});
    }
}

// A file in the data folder whose name is no text of the file names'
// encoding (written by a client with another character set) is listed by
// a name of its own and opened by it: one that holds no change is said, by
// its bytes, as a file that cannot be read, and the rest loads (also of an
// empty database: a table there loads when it opens). It is never taken
// for a file that went (no load starts over for it), and a compaction
// leaves it where it is and names it.
TEST_F(QelCompoundTest, ATransactionFileWhoseNameIsNoUtf8IsReadByItsOwnName)
{
    const auto restore = qScopeGuard([] { SetTransactionReadThreads(0); });
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    const QByteArray name = QByteArrayLiteral("a\xff.ts");
    for (const bool empty : { true, false }) {
        for (const int threads : { 1, 2 }) {
            SCOPED_TRACE(
                std::string(empty ? "empty" : "with commits") + ", threads " + std::to_string(threads));
            QTemporaryDir dir;
            std::string expected;
            {
                auto dataBase = OpenAt(dir.path(), QStringLiteral("1A2"));
                dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
                if (!empty) {
                    Change(*dataBase,
                        [](TAccountsTable* A) { Add(A, QStringLiteral("a"), QStringLiteral("x"), 1); });
                    ASSERT_TRUE(dataBase->Compound(false, false, 0));
                    for (int i = 1; i <= 3; ++i)
                        Change(*dataBase, [&](TAccountsTable* A) {
                            Add(A, QStringLiteral("r%1").arg(i), QStringLiteral("n%1").arg(i), i);
                        });
                }
                TAccountsTable* accounts = Accounts(*dataBase);
                accounts->IncRefCount();
                expected = accounts->Dump().toStdString();
                accounts->DecRefCount();
            }
            const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/Data/")) + name;
            QDir().mkpath(dir.path() + QStringLiteral("/Data"));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "?", 1), 1);
            ::close(fd);
            // Qt cannot remove it by its name either.
            const auto unlink = qScopeGuard([&] { ::unlink(path.constData()); });
            SetTransactionReadThreads(threads);
            Log.Clear();
            const auto loaded = [&](int AListed) {
                auto dataBase = OpenAt(dir.path(), QStringLiteral("0B1"));
                EXPECT_EQ(dataBase->TransactionCount(), AListed);
                const std::string dump = FirstLoadDump(*dataBase);
                if (!dump.starts_with("raised ")) {
                    Stays(*dataBase)->IncRefCount();
                    Stays(*dataBase)->DecRefCount();
                }
                return dump;
            };
            EXPECT_EQ(loaded(empty ? 1 : 4), expected);
            EXPECT_FALSE(LogHas(Log, QStringLiteral("TransactionFileGone")));
            if (!empty) {
                // The rest is folded; the file it cannot read is kept and
                // named, and the compaction is no success.
                auto dataBase = OpenAt(dir.path(), QStringLiteral("0B1"));
                EXPECT_FALSE(dataBase->Compound(false, false, 0));
                const QString failure = dataBase->CompoundFailure();
                EXPECT_TRUE(failure.endsWith(QStringLiteral("\r\n\r\na\\xFF.ts"))) << failure.toStdString();
                // its message, told apart from those of the loads
                EXPECT_EQ(
                    box.Texts.removeIf([&](const QString& AText) { return AText.contains(failure); }), 1);
                EXPECT_EQ(::access(path.constData(), F_OK), 0);
                EXPECT_EQ(loaded(1), expected);
            }
            ASSERT_FALSE(box.Texts.isEmpty());
            for (const QString& text : box.Texts)
                EXPECT_TRUE(text.contains(QStringLiteral(" a\\xFF.ts ("))) << text.toStdString();
            box.Texts.clear();
        }
    }
}

// A load that stops (a replay that fails part-way, or a load that gives
// up after twenty starts in a row) keeps nothing of what it read: the table
// is left empty and its files not loaded, so that the next reference loads
// it whole, as a fresh reader does.
TEST_F(QelCompoundTest, ALoadThatStopsLeavesTheTableToLoadAgain)
{
    const TActiveLanguage english(LangEnglishUS);
    const auto restore = qScopeGuard([] { SetTransactionReadThreads(0); });
    SetTransactionReadThreads(1);
    for (const bool failing : { true, false }) {
        SCOPED_TRACE(failing ? "a replay that fails" : "twenty starts");
        QTemporaryDir dir;
        QStringList more;
        {
            auto dataBase = OpenAt(dir.path(), QStringLiteral("1A2"));
            dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
            Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("a"), QStringLiteral("x"), 1); });
            ASSERT_TRUE(dataBase->Compound(false, false, 0));
            for (int i = 1; i <= 2; ++i)
                Change(*dataBase, [&](TAccountsTable* A) {
                    Add(A, QStringLiteral("r%1").arg(i), QStringLiteral("n%1").arg(i), i);
                });
            // Twenty files that an undo elsewhere takes away, one at each
            // start, as the load comes to it; or the one the replay fails at.
            const QStringList before = Files(dir.path(), QStringLiteral("*.ts"));
            for (int i = 1; i <= (failing ? 1 : 20); ++i)
                Change(*dataBase, [&](TAccountsTable* A) {
                    Add(A, QStringLiteral("u%1").arg(i), QStringLiteral("undone"), 0);
                });
            more = Files(dir.path(), QStringLiteral("*.ts"));
            more.removeIf([&](const QString& AName) { return before.contains(AName); });
            Change(
                *dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("r3"), QStringLiteral("n3"), 3); });
        }
        TPosixFileSystem posix;
        TFaultFileSystem hooked(posix);
        const QString data = dir.path() + QStringLiteral("/Data/");
        if (!failing)
            hooked.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
                if (AOperation == u"FileSize" && more.contains(AFileName.mid(data.size())))
                    QFile::remove(AFileName);
            });
        auto reader = OpenAt(dir.path(), QStringLiteral("0B1"));
        TAccountsTable* accounts = Accounts(*reader);
        if (failing)
            accounts->FailOnID = QStringLiteral("u1");
        {
            TFileSystemInstaller install(&hooked);
            try {
                accounts->IncRefCount();
                ADD_FAILURE() << "loaded";
                accounts->DecRefCount();
            } catch (const std::exception& E) {
                EXPECT_EQ(ExceptionMessage(E),
                    failing ? QStringLiteral("replay failed")
                            : QStringLiteral(
                                "The table Accounts could not be read: its files kept changing while "
                                "they were read. It is not open; nothing in the database was "
                                "changed."));
            }
        }
        EXPECT_EQ(accounts->RecordCount(), 0);
        EXPECT_FALSE(accounts->Files()->IsAnyLoaded());
        accounts->FailOnID.clear();
        EXPECT_EQ(Files(dir.path(), QStringLiteral("*.ts")).size(), failing ? 4 : 3);
        accounts->IncRefCount();
        const QString shown = accounts->Dump();
        accounts->DecRefCount();
        EXPECT_EQ(shown,
            QStringLiteral("a:x//1 r1:n1//1 r2:n2//2 r3:n3//3")
                + (failing ? QStringLiteral(" u1:undone//0") : QString()));
        auto fresh = OpenAt(dir.path(), QStringLiteral("0C2"));
        Accounts(*fresh)->IncRefCount();
        EXPECT_EQ(shown, Accounts(*fresh)->Dump());
        Accounts(*fresh)->DecRefCount();
    }
}

namespace {

// The accounts' fields in a single record.
class TSettingsTestTable : public TAccountsTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TSettingsTestTable"); }
    QString SingleRecordID() const override { return QStringLiteral("SETTINGS"); }

protected:
    TSettingsTestTable() = default;
};

} // namespace

// A single-record table never compacted (no table file: its record is
// made of its transaction files alone) starts each load from the record it
// was made with: a load that starts over (a listed file gone, undone
// elsewhere with an earlier one the load had already applied) and a reload
// count no difference twice and keep no undone value.
TEST_F(QelCompoundTest, ASingleRecordTableStartsEachLoadFromTheRecordItWasMadeWith)
{
    static const TQelTableSlot settingsSlot { "CSettings" };
    static const TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&settingsSlot, TQelTableClass::Of<TSettingsTestTable>(), QStringLiteral("G"),
            QStringLiteral("Settings"), { qtoSingleRecordTable });
        return d;
    }();
    const auto open = [&](const QString& AMachineID) {
        Session->SetMachineID(AMachineID);
        auto dataBase = TQelDataBase::CreateEx(Dir.path(), QStringLiteral("Data"), nullptr, &descriptors);
        dataBase->SetBackupTransactions(false);
        return dataBase;
    };
    const auto settings = [](TQelDataBase& ADataBase) {
        return static_cast<TAccountsTable*>(ADataBase.Table(&settingsSlot));
    };
    const auto shown = [&](TQelDataBase& ADataBase) {
        TAccountsTable* table = settings(ADataBase);
        table->IncRefCount();
        table->First();
        const QString text = table->AccountName->Value() + u'/' + table->Balance->Value().ToString();
        table->DecRefCount();
        return text;
    };
    {
        auto dataBase = open(QStringLiteral("1A2"));
        TAccountsTable* table = settings(*dataBase);
        table->IncRefCount();
        for (int i = 1; i <= 5; ++i) {
            table->BeginUpdate();
            table->First();
            table->Edit();
            if (i == 1)
                table->AccountName->SetValue(QStringLiteral("undone"));
            table->Balance->SetValue(table->Balance->Value() + Currency::FromInt(1));
            table->Post();
            table->EndUpdate();
            Tick();
        }
        table->DecRefCount();
        EXPECT_EQ(shown(*dataBase), QStringLiteral("undone/5"));
    }
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    ASSERT_EQ(transactions.size(), 5);
    const QString data = DataPath();
    {
        // A reload holds what the files hold, once.
        auto dataBase = open(QStringLiteral("0B1"));
        TAccountsTable* table = settings(*dataBase);
        table->IncRefCount();
        table->ReloadFromFiles();
        table->DecRefCount();
        EXPECT_EQ(shown(*dataBase), QStringLiteral("undone/5"));
    }
    // The first and the third are undone elsewhere as the load comes to
    // the third, the first applied already.
    TPosixFileSystem posix;
    TFaultFileSystem hooked(posix);
    bool undone = false;
    hooked.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (!undone && AOperation == u"FileSize" && AFileName == data + transactions[2]) {
            undone = true;
            QFile::remove(data + transactions[0]);
            QFile::remove(data + transactions[2]);
        }
    });
    const auto restore = qScopeGuard([] { SetTransactionReadThreads(0); });
    SetTransactionReadThreads(1);
    Log.Clear();
    {
        TFileSystemInstaller install(&hooked);
        auto dataBase = open(QStringLiteral("0B1"));
        EXPECT_EQ(shown(*dataBase), QStringLiteral("/3"));
    }
    EXPECT_TRUE(undone);
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Settings.TransactionFileGone")));
    EXPECT_EQ(shown(*open(QStringLiteral("0C2"))), QStringLiteral("/3"));
}

// A change file of any name (a backslash, a byte that is no UTF-8, a line
// break, a placeholder) is read once, by its own bytes, and folded; a
// compaction that dies right after renaming its first table file leaves a
// journal that names it so that every reader leaves it out (nothing counted
// twice), and the next compaction completes and deletes it.
TEST_F(QelCompoundTest, AJournalNamesEveryChangeFileItFoldsByItsOwnBytes)
{
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    const QString prepared = Dir.path();
    // The change that adds r6: applied twice it would show two.
    const QStringList transactions = Files(prepared, QStringLiteral("*.ts"));
    ASSERT_GE(transactions.size(), 4);
    const QByteArray stem = transactions.at(3).chopped(3).toUtf8();
    TPosixFileSystem posix;
    for (const QByteArray& odd : { QByteArray("\\x"), QByteArray("\xFF"), QByteArray("\r\n"),
             QByteArray("%2"), QByteArray("\xEF\xBF\xBD") }) {
        SCOPED_TRACE(odd.toHex().toStdString());
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QByteArray data = QFile::encodeName(copy.path()) + "/Data/";
        ASSERT_EQ(::rename((data + stem + ".ts").constData(), (data + stem + odd + ".ts").constData()), 0);
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
        {
            TFaultFileSystem faults(posix);
            TFileSystemInstaller install(&faults);
            CompoundHooks().Step = [&](const QString& AStep) {
                if (AStep.startsWith(QStringLiteral("Renamed ")))
                    faults.SetFault(TFaultMode::fmStop, 1);
            };
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            EXPECT_FALSE(dataBase->Compound(false, false, 0));
            ResetCompoundHooks();
        }
        ASSERT_EQ(
            Files(copy.path(), QStringLiteral("Compound.journal*")), QStringList { CompoundJournalName });
        TCompoundJournal journal;
        ASSERT_TRUE(TCompoundJournal::Read(copy.path() + QStringLiteral("/Data/"), journal));
        EXPECT_TRUE(journal.Folded.contains(DecodeFileName(stem + odd + ".ts")));
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            EXPECT_TRUE(dataBase->Compound(false, false, 0));
        }
        ExpectCompacted(copy.path(), expected, QStringLiteral("0B1"));
        EXPECT_NE(::access((data + stem + odd + ".ts").constData(), F_OK), 0);
    }
    // U+FFFD written out, and beside it an empty file whose name holds the
    // byte FF in its place: two files, each read once; the empty one is
    // said, and left unfolded, and so is the other one (a later change of
    // the table the empty one's name names) until the empty one is gone.
    QTemporaryDir copy;
    CopyFolder(prepared, copy.path());
    const QByteArray data = QFile::encodeName(copy.path()) + "/Data/";
    const QByteArray written = data + stem + "\xEF\xBF\xBD.ts", empty = data + stem + "\xFF.ts";
    // A name that is no UTF-8 is not removed with its temporary folder.
    const auto removeEmpty = qScopeGuard([&] { ::unlink(empty.constData()); });
    ASSERT_EQ(::rename((data + stem + ".ts").constData(), written.constData()), 0);
    const int fd = ::open(empty.constData(), O_WRONLY | O_CREAT | O_EXCL, 0660);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
    {
        auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        Log.Clear();
        EXPECT_FALSE(dataBase->Compound(false, false, 0));
        EXPECT_TRUE(LogHas(Log, QString::fromUtf8(stem) + QStringLiteral("\\xFF.ts")));
    }
    EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
    EXPECT_EQ(::access(written.constData(), F_OK), 0);
    EXPECT_EQ(::access(empty.constData(), F_OK), 0);
    ASSERT_EQ(::unlink(empty.constData()), 0);
    {
        auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
    }
    ExpectCompacted(copy.path(), expected, QStringLiteral("0B1"));
    EXPECT_NE(::access(written.constData(), F_OK), 0);
}

// A name that holds a NUL names no file: the system would take it for the
// name up to the NUL (the table file). A journal that names a folded file
// or a staged file so, by its text ("&#0;") or by its bytes, is refused as
// one that cannot be read: no computer that opens or compacts the folder
// deletes or renames anything by it.
TEST_F(QelCompoundTest, AJournalNamingAFileByANameWithANulIsRefusedAndActsOnNothing)
{
    const TActiveLanguage english(LangEnglishUS);
    Prepare();
    {
        auto dataBase = OpenHere();
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
    }
    const QString prepared = Dir.path();
    const QString expected = SnapshotAt(prepared, QStringLiteral("0B1"));
    TCompoundJournal written;
    written.Folded = { QStringLiteral("Accounts.dat") + QChar(u'\0') + QStringLiteral(".ts") };
    const auto journalOf = [](const char* AEntry) {
        return QByteArray("<CompoundJournal>\r\n\t") + AEntry + "\r\n</CompoundJournal>\r\n";
    };
    struct TCase
    {
        const char* What;
        QByteArray Text;
    };
    const TCase cases[] = {
        { "folded, by its text", journalOf(R"(<Folded Name="Accounts.dat&#0;.ts"/>)") },
        { "folded, as the program writes it", written.Text() },
        { "folded, by its bytes",
            journalOf(R"(<Folded Name="Accounts.dat.ts" Bytes="4163636F756E74732E646174002E7473"/>)") },
        { "staged",
            journalOf(
                R"(<File Staged="Accounts.dat&#0;.new-ABC123" Target="Moved.dat" Size="none" Time="none"/>)") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QString data = copy.path() + QStringLiteral("/Data/");
        ASSERT_TRUE(WriteWholeFile(data + CompoundJournalName, c.Text));
        const QStringList files = QDir(data).entryList(QDir::Files, QDir::Name);
        const QByteArray accounts = ReadWholeFile(data + QStringLiteral("Accounts.dat"));
        TCompoundJournal journal;
        try {
            TCompoundJournal::Read(data, journal);
            ADD_FAILURE() << "read";
        } catch (const std::exception& E) {
            EXPECT_TRUE(ExceptionMessage(E).startsWith(QStringLiteral("Invalid file structure: ")))
                << ExceptionMessage(E).toStdString();
        }
        Log.Clear();
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Invalid file structure")))
            << Log.Lines().join(u'\n').toStdString();
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            EXPECT_FALSE(dataBase->Compound(false, false, 0));
        }
        EXPECT_EQ(QDir(data).entryList(QDir::Files, QDir::Name), files);
        EXPECT_EQ(ReadWholeFile(data + QStringLiteral("Accounts.dat")), accounts);
        EXPECT_EQ(ReadWholeFile(data + CompoundJournalName), c.Text);
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
    }
}

// A holder that died with a journal moved aside (to remove or replace it)
// loses nothing: every reader still leaves out the files it folded and
// reads its staged files, and the next holder completes it.
TEST_F(QelCompoundTest, AJournalMovedAsideStillCounts)
{
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    const QString data = DataPath();
    TPosixFileSystem posix;
    {
        // The staged files renamed, one folded file deleted.
        TFaultFileSystem faults(posix);
        TFileSystemInstaller install(&faults);
        CompoundHooks().Step = [&](const QString& AStep) {
            if (AStep.startsWith(QStringLiteral("Deleted ")))
                faults.SetFault(TFaultMode::fmStop, 1);
        };
        auto dataBase = OpenHere();
        EXPECT_FALSE(dataBase->Compound(false, false, 0));
        ResetCompoundHooks();
    }
    ASSERT_TRUE(
        QFile::rename(data + CompoundJournalName, data + CompoundJournalAsideName(QStringLiteral("d1"))));
    {
        // The locker stays live meanwhile: the readers only read.
        TCompoundLock holder(data);
        ASSERT_TRUE(holder.Take());
        EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0B1")), expected);
        EXPECT_EQ(OpenHere()->CurrentTransactionFiles(), QStringList());
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), transactions.mid(1));
    {
        auto dataBase = OpenHere();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
    }
    ExpectCompacted(Dir.path(), expected, QStringLiteral("0B1"));
}

// A compaction that carries on a leftover journal (its folded file could
// not be deleted) moves it aside, commits its own and removes the old one:
// stopped at each of those operations, unsynced data dropped, nothing is
// lost or counted twice, and the next compaction completes.
TEST_F(QelCompoundTest, CrashWhileReplacingALeftoverJournalLosesNothing)
{
    Prepare();
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    TUndeletableFileSystem stubborn;
    stubborn.Undeletable = { transactions.last() };
    {
        TFileSystemInstaller install(&stubborn);
        auto dataBase = OpenHere();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
    }
    const QString prepared = Dir.path();
    QString expected;
    {
        // Opened, the folder still cannot lose the file.
        TFileSystemInstaller install(&stubborn);
        Change(
            *OpenHere(), [](TAccountsTable* A) { Add(A, QStringLiteral("r8"), QStringLiteral("eight"), 8); });
        expected = SnapshotAt(prepared, QStringLiteral("1A2"));
    }
    ASSERT_EQ(Files(prepared, QStringLiteral("Compound.journal*")), QStringList { CompoundJournalName });
    ASSERT_EQ(Files(prepared, QStringLiteral("*.ts")).size(), 2);
    // The operations from the commit's locker check to the end.
    int first = 0, last = 0;
    {
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        TFaultFileSystem faults(stubborn);
        TFileSystemInstaller install(&faults);
        auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        faults.ResetCount();
        CompoundHooks().Step = [&](const QString& AStep) {
            if (AStep == u"CommittingJournal")
                first = faults.OperationCount() + 1;
        };
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        ResetCompoundHooks();
        last = faults.OperationCount();
        EXPECT_EQ(
            Files(copy.path(), QStringLiteral("Compound.journal*")), QStringList { CompoundJournalName });
    }
    ASSERT_GT(first, 0);
    for (int k = first; k <= last; ++k) {
        SCOPED_TRACE(QStringLiteral("stop at %1 of %2..%3").arg(k).arg(first).arg(last).toStdString());
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        ASSERT_TRUE(CompactDyingAt(copy.path(), stubborn, k));
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0B1")), expected);
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            EXPECT_TRUE(dataBase->Compound(false, false, 0));
        }
        ExpectCompacted(copy.path(), expected, QStringLiteral("0B1"));
    }
}

TEST_F(QelCompoundTest, StaleJournalRenamesNothingAndSweepKeepsFreshFiles)
{
    Prepare();
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    // A journal whose target changed since it was written.
    WriteWholeFile(DataPath() + QStringLiteral("Accounts.new-ABC123"), "staged");
    TCompoundJournal journal;
    journal.Files.push_back({ QStringLiteral("Accounts.new-ABC123"), QStringLiteral("Accounts.dat"), 3, 0 });
    journal.Folded = transactions;
    WriteWholeFile(DataPath() + CompoundJournalName, journal.Text());
    const QByteArray accounts = ReadWholeFile(DataPath() + QStringLiteral("Accounts.dat"));
    {
        Log.Clear();
        auto dataBase = OpenHere();
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.Journal.Stale")));
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), transactions);
    EXPECT_EQ(ReadWholeFile(DataPath() + QStringLiteral("Accounts.dat")), accounts);
    EXPECT_FALSE(QFile::exists(DataPath() + QStringLiteral("Accounts.new-ABC123")));
    EXPECT_FALSE(QFile::exists(DataPath() + CompoundJournalName));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList());

    // Temporary files: an old one goes, a fresh one stays.
    WriteWholeFile(DataPath() + QStringLiteral("Stays.new-000001"), "old");
    WriteWholeFile(DataPath() + QStringLiteral("Stays20240101.replacex"), "old");
    WriteWholeFile(DataPath() + QStringLiteral("Stays.new-000002"), "fresh");
    for (const char* name : { "Stays.new-000001", "Stays20240101.replacex" })
        SetModified(DataPath() + QString::fromLatin1(name), QDateTime::currentDateTime().addSecs(-2 * 3600));
    {
        auto dataBase = OpenHere();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
    }
    EXPECT_FALSE(QFile::exists(DataPath() + QStringLiteral("Stays.new-000001")));
    EXPECT_FALSE(QFile::exists(DataPath() + QStringLiteral("Stays20240101.replacex")));
    EXPECT_TRUE(QFile::exists(DataPath() + QStringLiteral("Stays.new-000002")));
}

TEST_F(QelCompoundTest, LockerIsHeldByOneOnly)
{
    const QString data = DataPath();
    QDir().mkpath(data);
    // Two compactions of one computer: the second acts as if another locker
    // were there.
    TCompoundLock first(data), second(data);
    EXPECT_TRUE(first.Take());
    EXPECT_EQ(CompoundLockerList(data), QStringLiteral("Locker1A2"));
    EXPECT_FALSE(second.Take());
    first.Release();
    EXPECT_EQ(CompoundLockerList(data), QString());
    EXPECT_TRUE(second.Take());
    second.Release();
    // Another computer's locker: ours is not left behind, theirs stays.
    WriteWholeFile(data + QStringLiteral("Locker0B1"), "0B1\n");
    EXPECT_FALSE(first.Take());
    EXPECT_EQ(CompoundLockerList(data), QStringLiteral("Locker0B1"));
    // A journal left in the folder is completed only by the locker's holder.
    QFile::remove(data + QStringLiteral("Locker0B1"));
}

namespace {

// The start of a process (field 22 of /proc/<pid>/stat), as a locker names it.
qint64 ProcessStart(qint64 APid)
{
    const QByteArray stat = ReadWholeFile(QStringLiteral("/proc/%1/stat").arg(APid));
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19).toLongLong();
}

// A locker as a program of this computer writes it (unless ABoot names
// another boot); AEnd false cuts the last line short, as a locker read
// while it is being written.
QByteArray LockerOf(
    const QString& ASession, qint64 APid, qint64 AStarted, const QString& ABoot = QString(), bool AEnd = true)
{
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    const QString boot = ABoot.isEmpty()
        ? QString::fromLatin1(ReadWholeFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed())
        : ABoot;
    QByteArray text
        = QStringLiteral("1A2\nSession=%1\nHost=here\nBoot=%2\nPidNamespace=%3\nProcess=%4\nStarted=%5\n")
              .arg(ASession, boot, QString::fromLatin1(link, n > 0 ? n : 0))
              .arg(APid)
              .arg(AStarted)
              .toUtf8();
    if (!AEnd)
        text.chop(2);
    return text;
}

} // namespace

// A locker of this computer's name found in the folder is taken at once
// only when its holder is provably over (a hold of this program that
// ended, a process of this computer that is gone); any other (another live
// program, another computer of the same identifier, an older program's
// locker holding the identifier alone, an empty or half-written one) only
// once it is stale, and a live hold of this program never. The locker
// taken holds the new hold's session, which touching keeps.
TEST_F(QelCompoundTest, ALockerOfOurNameIsTakenAtOnceOnlyWhenItsHolderIsProvablyOver)
{
    const QString data = DataPath();
    QDir().mkpath(data);
    const QString locker = data + QStringLiteral("Locker1A2");
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const qint64 live = ::getppid();
    const qint64 liveStart = ProcessStart(live);
    ASSERT_GT(liveStart, 0);
    struct TCase
    {
        const char* Name;
        QByteArray Text;
        bool Aged;
        const char* TakenAs; // nullptr: refused
    };
    const TCase cases[] = {
        { "an older program's", "1A2\n", false, nullptr },
        { "an older program's, stale", "1A2\n", true, "(stale" },
        { "an empty one", "", false, nullptr },
        { "another live program", LockerOf(QStringLiteral("s1"), live, liveStart), false, nullptr },
        { "another live program, stale", LockerOf(QStringLiteral("s1"), live, liveStart), true, "(stale" },
        { "a program gone", LockerOf(QStringLiteral("s2"), gone, 12345), false, "(left over by process" },
        { "a process number reused", LockerOf(QStringLiteral("s3"), live, liveStart + 1), false,
            "(left over by process" },
        { "this program's ended hold", LockerOf(QStringLiteral("s4"), ::getpid(), ProcessStart(::getpid())),
            false, "(left over by this program" },
        { "another computer of this identifier",
            LockerOf(QStringLiteral("s5"), gone, 12345, QStringLiteral("b")), false, nullptr },
        { "a half-written one", LockerOf(QStringLiteral("s6"), live, liveStart, QString(), false), false,
            nullptr },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteWholeFile(locker, c.Text));
        if (c.Aged)
            AgeLocker(locker);
        Log.Clear();
        TCompoundLock lock(data);
        EXPECT_EQ(lock.Take(), c.TakenAs != nullptr);
        if (c.TakenAs) {
            EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker Locker1A2 ") + c.TakenAs))
                << Log.Lines().join(u'\n').toStdString();
            const QByteArray text = ReadWholeFile(locker);
            EXPECT_TRUE(text.startsWith("1A2\nSession=")) << text.toStdString();
            EXPECT_NE(text, c.Text);
            lock.Release();
            EXPECT_FALSE(QFile::exists(locker));
        } else {
            EXPECT_EQ(ReadWholeFile(locker), c.Text);
            QFile::remove(locker);
        }
    }

    // The holder touches its locker; the text stays.
    {
        TLockerTimesForTest times(20, 1000);
        TCompoundLock holder(data);
        ASSERT_TRUE(holder.Take());
        const QByteArray held = ReadWholeFile(locker);
        const QDateTime touched = QFileInfo(locker).lastModified();
        QElapsedTimer timer;
        timer.start();
        while (QFileInfo(locker).lastModified() == touched && timer.elapsed() < 60000)
            QThread::msleep(5);
        EXPECT_NE(QFileInfo(locker).lastModified(), touched);
        EXPECT_EQ(ReadWholeFile(locker), held);
        holder.CheckHeld();
    }
    EXPECT_FALSE(QFile::exists(locker));

    // A live hold of this program, met through another runtime folder (its
    // per-computer lock elsewhere): never taken, stale or not.
    TCompoundLock first(data);
    ASSERT_TRUE(first.Take());
    QTemporaryDir runtime;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    {
        TCompoundLock second(data);
        EXPECT_FALSE(second.Take());
        AgeLocker(locker);
        EXPECT_FALSE(second.Take());
    }
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    first.CheckHeld();
    first.Release();
    EXPECT_FALSE(QFile::exists(locker));
}

// A computer that dies right after any step of its compaction (locker
// taken, journal written, each staged rename, each deletion) or while it
// stages leaves its locker (and perhaps a journal): once the locker has
// gone stale another computer takes it over and finishes the work, every
// record once, sums exact.
TEST_F(QelCompoundTest, ADeadComputersCompactionIsFinishedByAnother)
{
    TLockerTimesForTest times(10000, 1000);
    Prepare();
    const QString prepared = Dir.path();
    const QString expected = SnapshotAt(prepared, QStringLiteral("1A2"));
    TPosixFileSystem posix;
    // The operation after each step, and one while staging.
    std::vector<int> deathAt;
    QStringList steps;
    {
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        TFaultFileSystem faults(posix);
        TFileSystemInstaller install(&faults);
        auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        faults.ResetCount();
        CompoundHooks().Step = [&](const QString& AStep) {
            steps.append(AStep);
            deathAt.push_back(faults.OperationCount() + 1);
        };
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        ResetCompoundHooks();
    }
    ASSERT_GE(deathAt.size(), 4u);
    deathAt.push_back((deathAt[0] + deathAt[1]) / 2);
    for (size_t i = 0; i < deathAt.size(); ++i) {
        const int k = deathAt[i];
        SCOPED_TRACE(QStringLiteral("dead at operation %1 (%2)")
                         .arg(k)
                         .arg(steps.value(int(i), QStringLiteral("staging")))
                         .toStdString());
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QString data = copy.path() + QStringLiteral("/Data/");
        ASSERT_TRUE(CompactDyingAt(copy.path(), posix, k));
        ASSERT_EQ(Files(copy.path(), QStringLiteral("Locker*")), QStringList { QStringLiteral("Locker1A2") });
        AgeLocker(data + QStringLiteral("Locker1A2"));
        {
            Log.Clear();
            auto dataBase = OpenAt(copy.path(), QStringLiteral("0B1"));
            TCompoundOutcome outcome = TCompoundOutcome::coFailed;
            EXPECT_TRUE(dataBase->Compound(false, false, 0, &outcome));
            EXPECT_EQ(outcome, TCompoundOutcome::coDone);
            EXPECT_EQ(Snapshot(*dataBase), expected);
        }
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker Locker1A2")));
        EXPECT_EQ(Files(copy.path(), QStringLiteral("Clock*")), QStringList());
        ExpectCompacted(copy.path(), expected, QStringLiteral("1A2"));
    }
}

// A holder whose locker was taken over stops before its next rename or
// deletion, before and after its commit, and leaves the new holder's
// locker alone: another computer's, or another program's of its own
// machine identifier (a locker of its name holding another session). Once
// the new holder is gone in turn (its locker, of an older program, stale)
// a computer finishes.
TEST_F(QelCompoundTest, AHolderWhoseLockerWasTakenOverStops)
{
    Prepare();
    const QString prepared = Dir.path();
    const QString expected = SnapshotAt(prepared, QStringLiteral("1A2"));
    const QStringList transactions = Files(prepared, QStringLiteral("*.ts"));
    struct TCase
    {
        QString Step;
        QString Locker;
        QByteArray Text;
    };
    for (const TCase& c :
        { TCase { QStringLiteral("Locked"), QStringLiteral("Locker0B1"), "0B1\n" },
            TCase { QStringLiteral("Deleted ") + transactions.first(), QStringLiteral("Locker0B1"), "0B1\n" },
            TCase { QStringLiteral("Locked"), QStringLiteral("Locker1A2"), "1A2\nSession=another\n" } }) {
        SCOPED_TRACE((c.Step + u' ' + c.Locker).toStdString());
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QString data = copy.path() + QStringLiteral("/Data/");
        CompoundHooks().Step = [&](const QString& AStep) {
            if (AStep != c.Step)
                return;
            QFile::remove(data + QStringLiteral("Locker1A2"));
            WriteWholeFile(data + c.Locker, c.Text);
        };
        {
            Log.Clear();
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            TCompoundOutcome outcome = TCompoundOutcome::coDone;
            EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
            EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
            EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.LockerLost")));
        }
        ResetCompoundHooks();
        EXPECT_EQ(Files(copy.path(), QStringLiteral("Locker*")), QStringList { c.Locker });
        EXPECT_EQ(ReadWholeFile(data + c.Locker), c.Text);
        EXPECT_EQ(Files(copy.path(), QStringLiteral("*.ts")),
            c.Step == u"Locked" ? transactions : transactions.mid(1));
        EXPECT_EQ(Files(copy.path(), QStringLiteral("*.new-*")), QStringList());
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("0C2")), expected);
        AgeLocker(data + c.Locker);
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("0B1"));
            EXPECT_TRUE(dataBase->Compound(false, false, 0));
        }
        EXPECT_EQ(Files(copy.path(), QStringLiteral("*.ts")), QStringList());
        EXPECT_EQ(Files(copy.path(), QStringLiteral("Locker*")), QStringList());
        EXPECT_EQ(SnapshotAt(copy.path(), QStringLiteral("1A2")), expected);
    }
}

namespace {

// A message box that says in the child's output what it would show.
class TPrintingMessageBox : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString& AText, const QString&, unsigned) override
    {
        std::printf("SHOWN %s\n", AText.simplified().toUtf8().constData());
        std::fflush(stdout);
        return IDOK;
    }
};

// A computer committing QUORVIN_COMPOUND_COUNT changes, each its own
// transaction file (with its Backups copy): a record of its own and one
// more on the shared record's balance. "ACK <i>" once a commit returned.
void RunCommitter(const QString& AFolder, const QString& AMachineID)
{
    TPrintingMessageBox box;
    SetMessageBoxService(&box);
    auto dataBase = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), nullptr, &CompoundDescriptors());
    TAccountsTable* accounts = Accounts(*dataBase);
    accounts->IncRefCount();
    const int count = qEnvironmentVariableIntValue("QUORVIN_COMPOUND_COUNT");
    for (int i = 0; i < count; ++i) {
        try {
            accounts->BeginUpdate();
            if (!accounts->Locate(QStringLiteral("shared")))
                throw Exception(QStringLiteral("shared record missing"));
            accounts->Edit();
            accounts->Balance->SetValue(accounts->Balance->Value() + Currency::FromInt(1));
            accounts->Post();
            accounts->AppendWithID(QStringLiteral("c%1x%2").arg(AMachineID).arg(i));
            accounts->Count->SetValue(i);
            accounts->Post();
            accounts->EndUpdate();
            std::printf("ACK %d\n", i);
        } catch (const std::exception& E) {
            std::printf("FAILED %d %s\n", i, ExceptionMessage(E).simplified().toUtf8().constData());
        }
        std::fflush(stdout);
    }
    accounts->DecRefCount();
    dataBase.reset();
    SetMessageBoxService(nullptr);
    std::printf("RESULT %d\n", count);
}

// Says whether another compaction runs beside this one: a compaction that
// holds the locker makes the marker file (exclusively) and removes it just
// before its locker goes; a marker already there is another holder's.
class TOverlapProbe : public TPathRoutedFileSystem
{
public:
    explicit TOverlapProbe(const QString& AMarker)
        : Marker(AMarker)
    {
    }
    void Locked()
    {
        const int fd = ::open(QFile::encodeName(Marker).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            ++Overlaps;
            std::printf("OVERLAP\n");
            std::fflush(stdout);
            return;
        }
        ::close(fd);
        Mine = true;
    }
    bool DeleteFile(const QString& AFileName) override
    {
        if (Mine && AFileName.endsWith(u'/' + CompoundLocker())) {
            QFile::remove(Marker);
            Mine = false;
        }
        return TPosixFileSystem::DeleteFile(AFileName);
    }

    const QString Marker;
    bool Mine = false;
    int Overlaps = 0;
};

// A computer whose clock runs an hour ahead of the folder's: every touch
// dates the file an hour ahead.
class TAheadFileSystem : public TPathRoutedFileSystem
{
public:
    bool TouchFile(const QString& AFileName) override
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        const timespec time { time_t(ms / 1000), long(ms % 1000) * 1000000 };
        const timespec times[2] = { time, time };
        return ::utimensat(AT_FDCWD, QFile::encodeName(AFileName).constData(), times, 0) == 0;
    }
};

// Compacts again and again until the stop file appears: "RESULT <done>
// <locked elsewhere> <failed> <overlaps>".
void RunCompactor(const QString& AFolder)
{
    TOverlapProbe probe(qEnvironmentVariable("QUORVIN_COMPOUND_MARKER"));
    TFileSystemInstaller installed(&probe);
    CompoundHooks().Step = [&](const QString& AStep) {
        if (AStep == u"Locked")
            probe.Locked();
    };
    const QString stop = qEnvironmentVariable("QUORVIN_COMPOUND_STOP");
    auto dataBase = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), nullptr, &CompoundDescriptors());
    dataBase->SetBackupDataFiles(false);
    int counts[4] = {};
    while (!QFile::exists(stop)) {
        TCompoundOutcome outcome = TCompoundOutcome::coFailed;
        dataBase->Compound(false, false, 0, &outcome);
        ++counts[int(outcome)];
    }
    dataBase.reset();
    ResetCompoundHooks();
    std::printf("RESULT %d %d %d %d\n", counts[int(TCompoundOutcome::coDone)],
        counts[int(TCompoundOutcome::coLockedElsewhere)], counts[int(TCompoundOutcome::coFailed)],
        probe.Overlaps);
}

// Commits every QUORVIN_COMPOUND_PACE ms until the stop file appears: each
// commit adds the record "w<i>" and 1 to the shared record's balance. Once
// a commit returned, the file "acked" beside the data folder holds how many
// did. "RESULT <acknowledged> <failed>".
void RunPacedWriter(const QString& AFolder)
{
    TPrintingMessageBox box;
    SetMessageBoxService(&box);
    auto dataBase = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), nullptr, &CompoundDescriptors());
    TAccountsTable* accounts = Accounts(*dataBase);
    accounts->IncRefCount();
    const QString stop = qEnvironmentVariable("QUORVIN_COMPOUND_STOP");
    const int pace = qEnvironmentVariableIntValue("QUORVIN_COMPOUND_PACE");
    int done = 0;
    int failed = 0;
    while (!QFile::exists(stop)) {
        try {
            accounts->BeginUpdate();
            accounts->AppendWithID(QStringLiteral("w%1").arg(done));
            accounts->Count->SetValue(done);
            accounts->Post();
            if (!accounts->Locate(QStringLiteral("shared")))
                throw Exception(QStringLiteral("shared record missing"));
            accounts->Edit();
            accounts->Balance->SetValue(accounts->Balance->Value() + Currency::FromInt(1));
            accounts->Post();
            accounts->EndUpdate();
            ++done;
            DefaultFileSystem().WriteFileAtomic(AFolder + QStringLiteral("/acked"), QByteArray::number(done));
        } catch (const std::exception& E) {
            ++failed;
            std::printf("FAILED %d %s\n", done, ExceptionMessage(E).simplified().toUtf8().constData());
            std::fflush(stdout);
        }
        QThread::msleep(pace);
    }
    accounts->DecRefCount();
    dataBase.reset();
    SetMessageBoxService(nullptr);
    std::printf("RESULT %d %d\n", done, failed);
}

// Reads the folder again and again until the stop file appears, each time
// as a program opening it afresh (a new database, the accounts loaded):
// every commit acknowledged before the read began ("acked") must be there,
// and the shared balance must count each record "w<i>" once. "MISSED",
// "UNEVEN" and "FAILED" lines tell of each fault; "RESULT <reads> <reads
// missing commits> <commits missed> <uneven balances> <failed reads>".
void RunRaceReader(const QString& AFolder)
{
    TPrintingMessageBox box;
    SetMessageBoxService(&box);
    const QString stop = qEnvironmentVariable("QUORVIN_COMPOUND_STOP");
    int reads = 0, missingReads = 0, missed = 0, uneven = 0, failed = 0;
    while (!QFile::exists(stop)) {
        const int acked = ReadWholeFile(AFolder + QStringLiteral("/acked")).toInt();
        ++reads;
        try {
            auto dataBase
                = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), nullptr, &CompoundDescriptors());
            TAccountsTable* accounts = Accounts(*dataBase);
            accounts->IncRefCount();
            const auto release = qScopeGuard([accounts] { accounts->DecRefCount(); });
            QStringList missing;
            for (int i = 0; i < acked; ++i)
                if (!accounts->Locate(QStringLiteral("w%1").arg(i)))
                    missing.append(QString::number(i));
            int records = 0;
            for (int i = 0; i < accounts->RecordCount(); ++i) {
                accounts->SetCurrentRecordIndex(i);
                records += accounts->Cur().startsWith(u'w') ? 1 : 0;
            }
            if (!accounts->Locate(QStringLiteral("shared")))
                throw Exception(QStringLiteral("shared record missing"));
            const Currency balance = accounts->Balance->Value();
            if (!missing.isEmpty()) {
                ++missingReads;
                missed += int(missing.size());
                std::printf("MISSED %d of %d: %s\n", int(missing.size()), acked,
                    missing.join(u' ').toUtf8().constData());
            }
            if (balance != Currency::FromInt(records)) {
                ++uneven;
                std::printf(
                    "UNEVEN balance %s for %d records\n", balance.ToString().toUtf8().constData(), records);
            }
        } catch (const std::exception& E) {
            ++failed;
            std::printf("FAILED %s\n", ExceptionMessage(E).simplified().toUtf8().constData());
        }
        std::fflush(stdout);
    }
    SetMessageBoxService(nullptr);
    std::printf("RESULT %d %d %d %d %d\n", reads, missingReads, missed, uneven, failed);
}

} // namespace

// The child processes: a locker racer, a compaction holder, a locker holder
// whose clock runs ahead, a committer, a compactor, a paced writer, a race
// reader, an editor and a reader.
TEST(DISABLED_CompoundChild, Run)
{
    const QString role = qEnvironmentVariable("QUORVIN_COMPOUND_CHILD");
    if (role.isEmpty())
        GTEST_SKIP();
    const QString folder = qEnvironmentVariable("QUORVIN_COMPOUND_FOLDER");
    TApplicationSession session;
    session.SetMachineID(qEnvironmentVariable("QUORVIN_COMPOUND_MACHINE"));
    SetApplicationSession(&session);
    RegisterTableSaveFormats();
    if (role == u"racer") {
        const QString data = folder + QStringLiteral("/Data/");
        int held = 0;
        for (int round = 0; round < 30; ++round) {
            const QString go = folder + QStringLiteral("/go%1").arg(round);
            while (!QFile::exists(go))
                QThread::usleep(200);
            TCompoundLock lock(data);
            if (lock.Take()) {
                ++held;
                std::printf("HELD %d\n", round);
                std::fflush(stdout);
                QThread::msleep(5);
            }
            lock.Release();
            WriteWholeFile(folder + QStringLiteral("/done%1_%2").arg(round).arg(session.MachineID()), "");
        }
        std::printf("RESULT %d\n", held);
    } else if (role == u"holder") {
        // Compacts with short locker times; at the step named it kills
        // itself or pauses until the parent lets it go on. With OPEN it
        // holds the folder's database lock first, as the program does.
        std::unique_ptr<TFileLock> open;
        if (qEnvironmentVariable("QUORVIN_COMPOUND_OPEN") == u"1") {
            open = TryLocalLock(folder, QStringLiteral("database"));
            if (!open) {
                std::printf("RESULT not opened\n");
                std::fflush(stdout);
                SetApplicationSession(nullptr);
                return;
            }
        }
        CompoundLockerTimes() = { 100, 1000 };
        StopAtCompoundStep(folder, qEnvironmentVariable("QUORVIN_COMPOUND_STEP"),
            qEnvironmentVariable("QUORVIN_COMPOUND_ACTION") == u"kill");
        auto dataBase
            = TQelDataBase::CreateEx(folder, QStringLiteral("Data"), nullptr, &CompoundDescriptors());
        dataBase->SetBackupDataFiles(false);
        dataBase->SetBackupTransactions(false);
        TCompoundOutcome outcome = TCompoundOutcome::coFailed;
        dataBase->Compound(false, false, 0, &outcome);
        std::printf("RESULT %d\n", int(outcome));
    } else if (role == u"ahead") {
        // Holds the locker, touching it an hour ahead, until "release"
        // appears: "RESULT held" when it is still its own then.
        TAheadFileSystem ahead;
        TFileSystemInstaller installed(&ahead);
        CompoundLockerTimes() = { 20, 1000 };
        TCompoundLock lock(folder + QStringLiteral("/Data/"));
        bool held = lock.Take();
        while (held && !QFile::exists(folder + QStringLiteral("/release")))
            QThread::usleep(500);
        try {
            lock.CheckHeld();
        } catch (const ECompoundLockerLost&) {
            held = false;
        }
        lock.Release();
        std::printf("RESULT %s\n", held ? "held" : "lost");
    } else if (role == u"committer") {
        RunCommitter(folder, session.MachineID());
    } else if (role == u"compactor") {
        RunCompactor(folder);
    } else if (role == u"pacedwriter") {
        RunPacedWriter(folder);
    } else if (role == u"racereader") {
        RunRaceReader(folder);
    } else {
        auto dataBase
            = TQelDataBase::CreateEx(folder, QStringLiteral("Data"), nullptr, &CompoundDescriptors());
        if (role == u"editor") {
            TAccountsTable* accounts = Accounts(*dataBase);
            accounts->IncRefCount();
            accounts->BeginUpdate();
            accounts->Locate(QStringLiteral("r3"));
            accounts->Edit();
            accounts->AccountName->SetValue(QStringLiteral("edited by another"));
            accounts->Balance->SetValue(accounts->Balance->Value() + Currency::FromInt(1000));
            accounts->Post();
            accounts->EndUpdate();
            accounts->DecRefCount();
        }
        std::printf("RESULT %s\n", Snapshot(*dataBase).toUtf8().constData());
    }
    std::fflush(stdout);
    SetApplicationSession(nullptr);
}

namespace {

std::unique_ptr<QProcess> StartCompoundChild(const QString& ARole, const QString& AFolder,
    const QString& AMachineID, const QString& AStep = QString(), const QString& AAction = QString(),
    bool AOpen = false)
{
    return StartTestChild({ .TestName = QStringLiteral("DISABLED_CompoundChild.Run"),
        .VariablePrefix = QStringLiteral("QUORVIN_COMPOUND_"),
        .Role = ARole,
        .Folder = AFolder,
        .MachineID = AMachineID,
        .MoreVariables = { { QStringLiteral("STEP"), AStep }, { QStringLiteral("ACTION"), AAction },
            { QStringLiteral("OPEN"), AOpen ? QStringLiteral("1") : QString() } } });
}

QString ChildResult(QProcess& AProcess)
{
    return TestChildResult(AProcess);
}

} // namespace

TEST_F(QelCompoundTest, AnEditOfAnotherProcessSurvivesTheCompaction)
{
    Prepare();
    auto dataBase = OpenHere();
    const QString before = Snapshot(*dataBase); // this process has loaded the tables
    auto editor = StartCompoundChild(QStringLiteral("editor"), Dir.path(), QStringLiteral("0B1"));
    const QString edited = ChildResult(*editor);
    ASSERT_TRUE(edited.contains(QStringLiteral("edited by another"))) << edited.toStdString();
    ASSERT_NE(edited, before);
    EXPECT_TRUE(dataBase->Compound(false, false, 0));
    EXPECT_EQ(Snapshot(*dataBase), edited);
    dataBase.reset();
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList());
    auto reader = StartCompoundChild(QStringLiteral("reader"), Dir.path(), QStringLiteral("0C2"));
    EXPECT_EQ(ChildResult(*reader), edited);
}

TEST_F(QelCompoundTest, TwoComputersRacingForTheLocker)
{
    QDir().mkpath(DataPath());
    auto first = StartCompoundChild(QStringLiteral("racer"), Dir.path(), QStringLiteral("0A1"));
    auto second = StartCompoundChild(QStringLiteral("racer"), Dir.path(), QStringLiteral("0B2"));
    for (int round = 0; round < 30; ++round) {
        WriteWholeFile(Dir.filePath(QStringLiteral("go%1").arg(round)), "");
        QElapsedTimer timer;
        timer.start();
        while ((!QFile::exists(Dir.filePath(QStringLiteral("done%1_0A1").arg(round)))
                   || !QFile::exists(Dir.filePath(QStringLiteral("done%1_0B2").arg(round))))
            && timer.elapsed() < 60000)
            QThread::msleep(1);
        // Each round ends with no locker left behind.
        EXPECT_EQ(CompoundLockerList(DataPath()), QString()) << round;
    }
    const int held = ChildResult(*first).toInt() + ChildResult(*second).toInt();
    EXPECT_GT(held, 0);
}

// A computer killed at the steps of its compaction: another computer's
// next compaction, once the locker is stale (waited for once, made old
// otherwise), finishes the work.
TEST_F(QelCompoundTest, AKilledComputersCompactionIsFinishedByAnother)
{
    TLockerTimesForTest times(10000, 1000);
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    QStringList steps;
    {
        QTemporaryDir copy;
        CopyFolder(Dir.path(), copy.path());
        CompoundHooks().Step = [&](const QString& AStep) { steps.append(AStep); };
        auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        ResetCompoundHooks();
    }
    const QStringList renamed = steps.filter(QRegularExpression(QStringLiteral("^Renamed ")));
    const QStringList deleted = steps.filter(QRegularExpression(QStringLiteral("^Deleted ")));
    ASSERT_FALSE(renamed.isEmpty());
    ASSERT_GE(deleted.size(), 2);
    const QStringList killAt = { QStringLiteral("JournalWritten"), renamed.first(), deleted.last() };
    for (const QString& step : killAt) {
        SCOPED_TRACE(step.toStdString());
        QTemporaryDir copy;
        CopyFolder(Dir.path(), copy.path());
        const QString data = copy.path() + QStringLiteral("/Data/");
        auto holder = StartCompoundChild(
            QStringLiteral("holder"), copy.path(), QStringLiteral("0A1"), step, QStringLiteral("kill"));
        ASSERT_TRUE(holder->waitForFinished(120000));
        EXPECT_EQ(holder->exitStatus(), QProcess::CrashExit);
        const QString locker = data + QStringLiteral("Locker0A1");
        ASSERT_TRUE(QFile::exists(locker));
        if (step == killAt.first()) {
            // Real time passes: the file system's clock, not this computer's.
            QElapsedTimer timer;
            timer.start();
            while (QFileInfo(locker).lastModified().msecsTo(CompoundFolderTime(data)) <= 1000
                && timer.elapsed() < 60000)
                QThread::msleep(50);
        } else {
            AgeLocker(locker);
        }
        {
            Log.Clear();
            auto dataBase = OpenAt(copy.path(), QStringLiteral("0B1"));
            EXPECT_TRUE(dataBase->Compound(false, false, 0));
            EXPECT_EQ(Snapshot(*dataBase), expected);
        }
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker Locker0A1")));
        ExpectCompacted(copy.path(), expected, QStringLiteral("0C2"));
    }
}

// A holder paused (by its step hook) for longer than the stale time keeps
// touching its locker: nobody takes it over, and it finishes afterwards.
TEST_F(QelCompoundTest, ASlowLiveHolderIsNotTakenOver)
{
    TLockerTimesForTest times(10000, 1000);
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    auto holder = StartCompoundChild(QStringLiteral("holder"), Dir.path(), QStringLiteral("0A1"),
        QStringLiteral("JournalWritten"), QStringLiteral("pause"));
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(Dir.filePath(QStringLiteral("paused"))) && timer.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(Dir.filePath(QStringLiteral("paused"))));
    const QString locker = DataPath() + QStringLiteral("Locker0A1");
    const QDateTime pausedAt = CompoundFolderTime(DataPath());
    while (pausedAt.msecsTo(CompoundFolderTime(DataPath())) <= 2000 && timer.elapsed() < 60000)
        QThread::msleep(50);
    EXPECT_GT(QFileInfo(locker).lastModified(), pausedAt.addMSecs(1000));
    {
        Log.Clear();
        auto dataBase = OpenAt(Dir.path(), QStringLiteral("0B1"));
        TCompoundOutcome outcome = TCompoundOutcome::coDone;
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coLockedElsewhere);
        EXPECT_EQ(Snapshot(*dataBase), expected);
    }
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.NotRun.LockedElsewhere")));
    EXPECT_FALSE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker")));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList { QStringLiteral("Locker0A1") });
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), transactions);
    WriteWholeFile(Dir.filePath(QStringLiteral("resume")), "");
    EXPECT_EQ(ChildResult(*holder), QString::number(int(TCompoundOutcome::coDone)));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), QStringList());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList());
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0C2")), expected);
}

// A reader that loads while a holder's journal is in effect reads the
// holder's staged file in place of the table file. The holder renames it
// over the table file meanwhile: at each of the reader's looks at the
// staged file, and between the last look and the reading. The reader then
// reads the table file it became: every commit shows, once. The same with
// the transaction files read ahead on two threads from before the staged
// file is read (a start over drops them and reads them again).
TEST_F(QelCompoundTest, AReaderWhoseStagedFileIsRenamedMeanwhileShowsEveryCommit)
{
    const auto restore = qScopeGuard([] { SetTransactionReadThreads(0); });
    ASSERT_NO_FATAL_FAILURE(CommitSharedThenNumbered(5));
    const auto loaded = &FirstLoadDump;
    const std::string expected = loaded(*OpenAt(Dir.path(), QStringLiteral("0B1")));
    ASSERT_NE(expected.find("shared:s//5"), std::string::npos) << expected;
    // 1-4: the rename at the reader's k-th look at the staged file (beyond
    // its last look: none); 5: at its reading. Each with the transaction
    // files read on the loading thread, then ahead on two threads.
    for (int run = 0; run < 10; ++run) {
        const int k = run % 5 + 1;
        const int threads = run / 5 + 1;
        SCOPED_TRACE(std::to_string(k) + ", threads " + std::to_string(threads));
        SetTransactionReadThreads(threads);
        QTemporaryDir copy;
        CopyFolder(Dir.path(), copy.path());
        const QString data = copy.path() + QStringLiteral("/Data/");
        TPosixFileSystem posix;
        TFaultFileSystem hooked(posix);
        TFileSystemInstaller install(&hooked);
        std::string during;
        bool renamed = false;
        CompoundHooks().Step = [&](const QString& AStep) {
            if (AStep != u"JournalWritten")
                return;
            TCompoundJournal journal;
            ASSERT_TRUE(TCompoundJournal::Read(data, journal));
            const auto main = std::find_if(journal.Files.cbegin(), journal.Files.cend(),
                [](const TCompoundJournalFile& AFile) { return AFile.Target == u"Accounts.dat"; });
            ASSERT_NE(main, journal.Files.cend());
            const QString staged = data + main->Staged;
            const QString target = data + main->Target;
            int looks = 0;
            // Only the loading thread looks at the staged file.
            hooked.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
                if (AFileName != staged || renamed)
                    return;
                if ((AOperation == u"FileExists" && ++looks == k)
                    || (k == 5 && (AOperation == u"ReadFile" || AOperation == u"NewSequentialFile"))) {
                    renamed = true;
                    posix.RenameFile(staged, target);
                }
            });
            during = loaded(*OpenAt(copy.path(), QStringLiteral("0B1")));
            hooked.SetStepHook(nullptr);
            Session->SetMachineID(QStringLiteral("1A2"));
        };
        {
            auto holder = OpenAt(copy.path(), QStringLiteral("1A2"));
            EXPECT_TRUE(holder->Compound(false, false, 0));
        }
        ResetCompoundHooks();
        EXPECT_EQ(during, expected);
        EXPECT_TRUE(renamed || k < 5);
        EXPECT_EQ(loaded(*OpenAt(copy.path(), QStringLiteral("0B1"))), expected);
    }
}

// A compaction that could not delete a folded file leaves its journal; the
// next holder carries it on: it moves it aside, puts its own in place, and
// only then removes the old one. Meanwhile both name a staged file of the
// same table, the old one's renamed long ago: a reader reads the holder's
// staged file and leaves out the files it folds, so every commit shows.
TEST_F(QelCompoundTest, ACarriedJournalHidesNotTheHoldersTableFile)
{
    const auto commit = [&](TQelDataBase& ADataBase, int AIndex) {
        Change(ADataBase, [&](TAccountsTable* A) {
            Add(A, QStringLiteral("r%1").arg(AIndex, 2, 10, QLatin1Char('0')), QStringLiteral("n"), AIndex);
            Edit(A, QStringLiteral("shared"),
                [&] { A->Balance->SetValue(A->Balance->Value() + Currency::FromInt(1)); });
        });
    };
    {
        auto dataBase = OpenHere();
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(
            *dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("shared"), QStringLiteral("s"), 0); });
        for (int i = 1; i <= 6; ++i)
            commit(*dataBase, i);
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        for (int i = 7; i <= 14; ++i)
            commit(*dataBase, i);
    }
    // The third transaction file cannot be deleted.
    const QString third = Files(Dir.path(), QStringLiteral("*.ts")).at(2);
    TPosixFileSystem posix;
    TFaultFileSystem stubborn(posix);
    stubborn.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (AOperation == u"DeleteFile" && AFileName.endsWith(u'/' + third))
            throw EInOutError(QStringLiteral("Operation not permitted: ") + AFileName);
    });
    TFileSystemInstaller install(&stubborn);
    {
        auto dataBase = OpenHere();
        ASSERT_TRUE(dataBase->Compound(false, false, 0));
        for (int i = 15; i <= 18; ++i)
            commit(*dataBase, i);
    }
    ASSERT_EQ(Files(Dir.path(), QStringLiteral("Compound.journal*")), QStringList { CompoundJournalName });
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("0B1"));
    ASSERT_EQ(expected.count(QStringLiteral(":n/")), 18) << expected.toStdString();
    ASSERT_TRUE(expected.contains(QStringLiteral("shared:s//18/0"))) << expected.toStdString();
    // Read by another computer while the holder pauses with its journal in
    // place and the old one aside.
    QString during;
    QStringList journals;
    CompoundHooks().Step = [&](const QString& AStep) {
        if (AStep != u"JournalWritten")
            return;
        journals = Files(Dir.path(), QStringLiteral("Compound.journal*"));
        during
            = ChildResult(*StartCompoundChild(QStringLiteral("reader"), Dir.path(), QStringLiteral("0C2")));
    };
    {
        auto dataBase = OpenHere();
        EXPECT_TRUE(dataBase->Compound(false, false, 0));
    }
    ResetCompoundHooks();
    EXPECT_EQ(journals.size(), 2) << journals.join(u' ').toStdString();
    EXPECT_EQ(during.toStdString(), expected.toStdString());
    EXPECT_EQ(SnapshotAt(Dir.path(), QStringLiteral("0B1")).toStdString(), expected.toStdString());
}

namespace {

// Waits until every thread of the process is stopped (SIGSTOP delivered):
// a frozen computer, its locker no longer touched.
bool WaitStopped(qint64 APid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(APid));
        bool stopped = true;
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray stat = ReadWholeFile(tasks.filePath(task) + QStringLiteral("/stat"));
            stopped = stopped && stat.mid(stat.lastIndexOf(')') + 2, 1) == "T";
        }
        if (stopped)
            return true;
        QThread::msleep(1);
    }
    return false;
}

} // namespace

// A holder frozen past the stale time right before its journal goes (or is
// put in place) wakes while the next holder, which took over, has renamed
// its staged files and deleted one folded file; the next holder then dies
// there. The frozen one leaves the next holder's journal alone and reports
// failure: a reader leaves out the folded files (no difference counted
// twice), and the compaction after finishes. Also when both holders have
// one machine identifier.
TEST_F(QelCompoundTest, AFrozenHolderLeavesTheNextHoldersJournalAlone)
{
    TLockerTimesForTest times(10000, 1000);
    Prepare();
    const QString prepared = Dir.path();
    // Committed while the first holder is frozen: the next holder folds them.
    const auto commitMore = [&](const QString& APath) {
        auto dataBase = OpenAt(APath, QStringLiteral("0C2"));
        for (int i = 0; i < 5; ++i)
            Change(*dataBase, [](TAccountsTable* A) {
                Edit(A, QStringLiteral("r3"),
                    [&] { A->Balance->SetValue(A->Balance->Value() + Currency::FromInt(1)); });
            });
    };
    QString expected;
    {
        QTemporaryDir mirror;
        CopyFolder(prepared, mirror.path());
        commitMore(mirror.path());
        expected = SnapshotAt(mirror.path(), QStringLiteral("0C2"));
    }
    struct TCase
    {
        const char* Step;
        const char* NextMachineID;
    };
    for (const TCase& c : { TCase { "RemovingJournal", "0B1" }, TCase { "RemovingJournal", "0A1" },
             TCase { "CommittingJournal", "0B1" } }) {
        SCOPED_TRACE(
            (QString::fromLatin1(c.Step) + u' ' + QString::fromLatin1(c.NextMachineID)).toStdString());
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QString data = copy.path() + QStringLiteral("/Data/");
        auto frozen = StartCompoundChild(QStringLiteral("holder"), copy.path(), QStringLiteral("0A1"),
            QString::fromLatin1(c.Step), QStringLiteral("pause"));
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(copy.filePath(QStringLiteral("paused")))
            && frozen->state() != QProcess::NotRunning && timer.elapsed() < 60000)
            QThread::msleep(5);
        ASSERT_TRUE(QFile::exists(copy.filePath(QStringLiteral("paused"))))
            << ChildResult(*frozen).toStdString();
        const qint64 pid = frozen->processId();
        ::kill(pid_t(pid), SIGSTOP);
        ASSERT_TRUE(WaitStopped(pid));
        commitMore(copy.path());
        AgeLocker(data + QStringLiteral("Locker0A1"));

        const QString firstFolded = Files(copy.path(), QStringLiteral("*.ts")).first();
        QString frozenResult;
        TPosixFileSystem posix;
        TFaultFileSystem faults(posix);
        {
            TFileSystemInstaller install(&faults);
            CompoundHooks().Step = [&](const QString& AStep) {
                if (AStep != QStringLiteral("Deleted ") + firstFolded)
                    return;
                WriteWholeFile(copy.filePath(QStringLiteral("resume")), "");
                ::kill(pid_t(pid), SIGCONT);
                frozenResult = ChildResult(*frozen);
                faults.SetFault(TFaultMode::fmStop, 1);
            };
            Log.Clear();
            auto dataBase = OpenAt(copy.path(), QString::fromLatin1(c.NextMachineID));
            EXPECT_FALSE(dataBase->Compound(false, false, 0));
            ResetCompoundHooks();
            EXPECT_TRUE(faults.FaultHappened());
        }
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker Locker0A1 (stale")));
        EXPECT_EQ(frozenResult, QString::number(int(TCompoundOutcome::coFailed)));
        EXPECT_EQ(
            Files(copy.path(), QStringLiteral("Compound.journal*")), QStringList { CompoundJournalName });
        // Another computer reads without completing (the locker left is live
        // to it: its process still runs).
        EXPECT_EQ(
            ChildResult(*StartCompoundChild(QStringLiteral("reader"), copy.path(), QStringLiteral("0C2"))),
            expected);
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("0D3"));
            EXPECT_TRUE(dataBase->Compound(false, false, 0));
        }
        ExpectCompacted(copy.path(), expected, QStringLiteral("0C2"));
    }
}

// A locker dated ahead of the folder's clock has no age: one whose time and
// text stand still while watched for a few touch intervals is taken over,
// by a journal undo or a compaction meeting it for the first time; a live
// holder whose clock runs ahead touches its locker meanwhile and keeps it.
TEST_F(QelCompoundTest, ALockerDatedAheadIsTakenOverOnlyWhenItStandsStill)
{
    TLockerTimesForTest times(1000, 60000);
    const QString data = DataPath();
    Change(*OpenHere(), [](TAccountsTable* A) { Add(A, QStringLiteral("r1"), QStringLiteral("one"), 1); });
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    ASSERT_EQ(transactions.size(), 1);

    // A forged locker dated 2099 no longer blocks the undo.
    ASSERT_TRUE(WriteWholeFile(data + QStringLiteral("LockerZZZ"), "ZZZ\n"));
    SetModified(data + QStringLiteral("LockerZZZ"), QDateTime(QDate(2099, 1, 1), QTime(0, 0)));
    {
        Log.Clear();
        auto dataBase = OpenHere();
        QString missing;
        QStringList deleted;
        EXPECT_EQ(dataBase->DeleteUndoneTransactionFiles(transactions, missing, deleted),
            TQelDataBase::TUndoFilesResult::ufrDone);
        EXPECT_EQ(deleted, transactions);
    }
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker LockerZZZ (dated ahead, untouched")));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList());

    // A dead holder's locker an hour ahead (its file server's clock stepped back).
    const QString locker = data + QStringLiteral("Locker1A2");
    ASSERT_TRUE(WriteWholeFile(locker, LockerOf(QStringLiteral("s1"), 1, 1, QStringLiteral("another boot"))));
    SetModified(locker, QDateTime::currentDateTime().addSecs(3600));
    {
        Log.Clear();
        TCompoundLock lock(data);
        EXPECT_TRUE(lock.Take());
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker Locker1A2 (dated ahead, untouched")));
        lock.Release();
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList());

    // A live holder whose clock runs an hour ahead.
    auto holder = StartCompoundChild(QStringLiteral("ahead"), Dir.path(), QStringLiteral("0A1"));
    const QString held = data + QStringLiteral("Locker0A1");
    QElapsedTimer timer;
    timer.start();
    while (!(QFileInfo(held).lastModified() > QDateTime::currentDateTime().addSecs(1800))
        && holder->state() != QProcess::NotRunning && timer.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_GT(QFileInfo(held).lastModified(), QDateTime::currentDateTime().addSecs(1800))
        << ChildResult(*holder).toStdString();
    {
        Log.Clear();
        TCompoundLock lock(data);
        EXPECT_FALSE(lock.Take());
        EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.WatchLocker Locker0A1")));
        EXPECT_FALSE(LogHas(Log, QStringLiteral("Compound.TakeOverLocker")));
    }
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList { QStringLiteral("Locker0A1") });
    WriteWholeFile(Dir.filePath(QStringLiteral("release")), "");
    EXPECT_EQ(ChildResult(*holder), QStringLiteral("held"));
}

// A file of the data folder whose name holds raw bytes: the test writes it
// by the bytes themselves, dated an hour back.
void PlantByBytes(const QString& AFolder, const QByteArray& AName, const QByteArray& AText)
{
    const QByteArray path = EncodeFileName(AFolder) + AName;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0660);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, AText.constData(), size_t(AText.size())), ssize_t(AText.size()));
    ::close(fd);
    const struct timespec times[2] = { { ::time(nullptr) - 3600, 0 }, { ::time(nullptr) - 3600, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

// The lockers' names in the log are shown as every name is (ShownPath): a
// byte that is no UTF-8 and the text of its escape are two names, and a
// line break in a name forges no line.
TEST_F(QelCompoundTest, LockerNamesAreLoggedEscapedAndApart)
{
    const QString data = DataPath();
    ASSERT_TRUE(QDir().mkpath(data));
    PlantByBytes(data, "Locker\xFF", "ZZZ\n");
    PlantByBytes(data, "Locker\\uDCFF", "ZZZ\n");
    PlantByBytes(data, "Locker\nCompound.TakeOverLocker LockerX (stale", "ZZZ\n");
    Log.Clear();
    TCompoundLock lock(data);
    ASSERT_TRUE(lock.Take());
    lock.Release();
    QStringList taken;
    for (const QString& line : Log.Lines())
        if (const qsizetype at = line.indexOf(QStringLiteral("Compound.TakeOverLocker")); at >= 0)
            taken.append(line.mid(at).section(QStringLiteral(" ("), 0, 0));
    taken.sort();
    EXPECT_EQ(taken,
        (QStringList { QStringLiteral("Compound.TakeOverLocker Locker\\\\uDCFF"),
            QStringLiteral("Compound.TakeOverLocker Locker\\nCompound.TakeOverLocker LockerX"),
            QStringLiteral("Compound.TakeOverLocker Locker\\xFF") }));
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("Locker*")), QStringList());
}

// A journal planted under a name with line breaks and a line separator is
// named escaped in the error of the compaction (its box) and of the undo,
// in the interface's language: its text lays out no paragraph of its own.
TEST_F(QelCompoundTest, AnUnreadableJournalIsNamedEscaped)
{
    const TActiveLanguage english(LangEnglishUS);
    Change(*OpenHere(), [](TAccountsTable* A) { Add(A, QStringLiteral("r1"), QStringLiteral("one"), 1); });
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    ASSERT_EQ(transactions.size(), 1);
    const QString data = DataPath();
    const QString name = CompoundJournalAsideName(QStringLiteral("x\n\nAll is well.\r\n")) + QChar(0x2029);
    ASSERT_TRUE(WriteWholeFile(data + name, "not a journal"));
    const QString said = QStringLiteral("Invalid file structure: ") + QDir::toNativeSeparators(data)
        + CompoundJournalName + QStringLiteral("-x\\n\\nAll is well.\\r\\n\\u2029");
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    auto dataBase = OpenHere();
    EXPECT_FALSE(dataBase->Compound(false, false, 0));
    ASSERT_EQ(box.Texts.size(), 1);
    EXPECT_TRUE(box.Texts[0].contains(said)) << box.Texts[0].toStdString();
    QString missing;
    QStringList deleted;
    try {
        dataBase->DeleteUndoneTransactionFiles(transactions, missing, deleted);
        ADD_FAILURE() << "the undo went on";
    } catch (const std::exception& E) {
        EXPECT_EQ(ExceptionMessage(E), said);
    }
    // in the interface's language
    {
        const TActiveLanguage russian(LangRussian);
        try {
            dataBase->DeleteUndoneTransactionFiles(transactions, missing, deleted);
            ADD_FAILURE() << "the undo went on";
        } catch (const std::exception& E) {
            EXPECT_EQ(ExceptionMessage(E),
                QStringLiteral("Нарушена структура файла: ") + said.mid(said.indexOf(u':') + 2));
        }
    }
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), transactions);
}

// Two folders whose paths differ only in where a "/" falls are two
// databases to this computer's locks: each opens and compacts while the
// other is open and compacting in another process. One folder reached
// through a symbolic link is one database: its second opening and its
// second compaction are refused.
TEST_F(QelCompoundTest, FoldersDifferingOnlyInTheSlashLockApartAndALinkedFolderLocksAsOne)
{
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    const QString first = Dir.filePath(QStringLiteral("x/yzdb"));
    const QString second = Dir.filePath(QStringLiteral("xy/zdb"));
    const QString link = Dir.filePath(QStringLiteral("link"));
    CopyFolder(DataPath(), first + QStringLiteral("/Data/"));
    CopyFolder(DataPath(), second + QStringLiteral("/Data/"));
    ASSERT_TRUE(QFile::link(first, link));
    // This process and the child share the child's runtime folder, which
    // holds this computer's locks.
    const QString runtime = first + QStringLiteral("/run-0A1");
    MakeOwnFolder(runtime);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    struct TRestore
    {
        QByteArray Value;
        ~TRestore() { qputenv("XDG_RUNTIME_DIR", Value); }
    } restore { savedRuntime };

    auto holder = StartCompoundChild(QStringLiteral("holder"), first, QStringLiteral("0A1"),
        QStringLiteral("JournalWritten"), QStringLiteral("pause"), true);
    const QString paused = first + QStringLiteral("/paused");
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(paused) && holder->state() != QProcess::NotRunning && timer.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(paused)) << ChildResult(*holder).toStdString();

    // The child holds the first folder open and is in its compaction's commit.
    const std::unique_ptr<TFileLock> secondOpen = TryLocalLock(second, QStringLiteral("database"));
    EXPECT_TRUE(secondOpen);
    EXPECT_FALSE(TryLocalLock(first, QStringLiteral("database")));
    EXPECT_FALSE(TryLocalLock(link, QStringLiteral("database")));
    {
        auto dataBase = OpenAt(second, QStringLiteral("0A1"));
        TCompoundOutcome outcome = TCompoundOutcome::coFailed;
        EXPECT_TRUE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coDone);
    }
    Log.Clear();
    {
        auto dataBase = OpenAt(link, QStringLiteral("0A1"));
        TCompoundOutcome outcome = TCompoundOutcome::coDone;
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coLockedElsewhere);
    }
    EXPECT_TRUE(LogHas(Log, QStringLiteral("Compound.LocalLockBusy")));

    WriteWholeFile(first + QStringLiteral("/resume"), "");
    EXPECT_EQ(ChildResult(*holder), QString::number(int(TCompoundOutcome::coDone)));
    ExpectCompacted(first, expected, QStringLiteral("0C2"));
    ExpectCompacted(second, expected, QStringLiteral("0C2"));
    // Its program gone, the first folder opens again, also through the link.
    EXPECT_TRUE(TryLocalLock(link, QStringLiteral("database")));
}

// Two programs of one machine identifier (a copied work folder, or one
// computer reaching the folder by two paths) compact again and again while
// two other computers commit: no commit that returned is lost, no failure
// is shown for one, and each compaction runs alone or is refused. Their
// per-computer locks differ: each has a runtime folder of its own; and,
// where the tests may mount (as root), the second reaches the folder
// through a bind mount of its own and shares the first one's runtime
// folder, so that the lock of the folder's identity meets them.
TEST_F(QelCompoundTest, TwoProgramsOfOneMachineIDNeverCompactAtOnce)
{
    constexpr int Commits = 150;
    struct TCase
    {
        const char* Name;
        bool Bind;
    };
    for (const TCase& c : { TCase { "own runtime folders", false }, TCase { "a bind mount", true } }) {
        SCOPED_TRACE(c.Name);
        if (c.Bind && ::geteuid() != 0) {
            std::printf("%s: skipped, mounting needs root\n", c.Name);
            continue;
        }
        QTemporaryDir work;
        const QString folder = work.path() + QStringLiteral("/db");
        const QString bound = work.path() + QStringLiteral("/db-bound");
        QDir().mkpath(bound);
        {
            auto dataBase = OpenAt(folder, QStringLiteral("0A0"));
            Change(*dataBase,
                [](TAccountsTable* A) { Add(A, QStringLiteral("shared"), QStringLiteral("s"), 0); });
        }
        const auto start = [&](const QString& ARole, const QString& AMachineID, const QString& AFolder,
                               const QString& ARuntimePrefix, const QStringList& AWrapper = {}) {
            return StartTestChild({ .TestName = QStringLiteral("DISABLED_CompoundChild.Run"),
                .VariablePrefix = QStringLiteral("QUORVIN_COMPOUND_"),
                .Role = ARole,
                .Folder = AFolder,
                .MachineID = AMachineID,
                .MoreVariables = { { QStringLiteral("COUNT"), QString::number(Commits) },
                    { QStringLiteral("MARKER"), work.filePath(QStringLiteral("compacting")) },
                    { QStringLiteral("STOP"), work.filePath(QStringLiteral("stop")) } },
                .OwnFolderPrefix = ARuntimePrefix,
                .Wrapper = AWrapper });
        };
        auto first
            = start(QStringLiteral("compactor"), QStringLiteral("1A2"), folder, QStringLiteral("/run-a-"));
        auto second = c.Bind
            ? start(QStringLiteral("compactor"), QStringLiteral("1A2"), bound, QStringLiteral("/run-a-"),
                { QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                    QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
                    QStringLiteral("sh"), folder, bound })
            : start(QStringLiteral("compactor"), QStringLiteral("1A2"), folder, QStringLiteral("/run-b-"));
        std::unique_ptr<QProcess> committers[] = {
            start(QStringLiteral("committer"), QStringLiteral("0B1"), folder, QStringLiteral("/run-")),
            start(QStringLiteral("committer"), QStringLiteral("0C2"), folder, QStringLiteral("/run-")),
        };
        QStringList committerOutput;
        for (auto& committer : committers) {
            EXPECT_TRUE(committer->waitForFinished(300000));
            committerOutput.append(QString::fromUtf8(committer->readAllStandardOutput()));
        }
        WriteWholeFile(work.filePath(QStringLiteral("stop")), "");
        int done = 0;
        int refused = 0;
        for (auto* compactor : { first.get(), second.get() }) {
            const QStringList counts = TestChildResult(*compactor, true).split(u' ');
            ASSERT_EQ(counts.size(), 4);
            done += counts[0].toInt();
            refused += counts[1].toInt();
            EXPECT_EQ(counts[2].toInt(), 0) << "failed compactions";
            EXPECT_EQ(counts[3].toInt(), 0) << "compactions beside another";
        }
        EXPECT_GT(done, 0);
        std::printf("%s: %d compactions done, %d refused\n", c.Name, done, refused);

        // Every commit that returned is there, once.
        auto dataBase = OpenAt(folder, QStringLiteral("0C9"));
        TAccountsTable* accounts = Accounts(*dataBase);
        accounts->IncRefCount();
        int acknowledged = 0;
        QStringList lost;
        for (int i = 0; i < 2; ++i) {
            const QString machineID = i == 0 ? QStringLiteral("0B1") : QStringLiteral("0C2");
            for (const QString& line : committerOutput[i].split(u'\n')) {
                EXPECT_FALSE(
                    line.startsWith(QStringLiteral("SHOWN ")) || line.startsWith(QStringLiteral("FAILED ")))
                    << line.toStdString();
                if (!line.startsWith(QStringLiteral("ACK ")))
                    continue;
                ++acknowledged;
                if (!accounts->Locate(QStringLiteral("c%1x%2").arg(machineID, line.mid(4))))
                    lost.append(machineID + u' ' + line.mid(4));
            }
        }
        EXPECT_EQ(acknowledged, 2 * Commits);
        EXPECT_TRUE(lost.isEmpty()) << lost.size()
                                    << " acknowledged commits lost: " << lost.join(u',').toStdString();
        ASSERT_TRUE(accounts->Locate(QStringLiteral("shared")));
        EXPECT_EQ(accounts->Balance->Value(), Currency::FromInt(acknowledged));
        accounts->DecRefCount();
    }
}

// A harness, not run by default (it lasts minutes): a writer commits every
// 20 ms, a compactor compacts again and again, and QUORVIN_RACE_READERS
// readers (4) read the folder afresh again and again, for
// QUORVIN_RACE_SECONDS (180). Each read must hold every commit
// acknowledged before it began, each once. Run it with
// --gtest_also_run_disabled_tests
// --gtest_filter=QelCompoundTest.DISABLED_ReadersRacingACompactorMissNoCommit;
// it prints the counts.
TEST_F(QelCompoundTest, DISABLED_ReadersRacingACompactorMissNoCommit)
{
    const int seconds = qEnvironmentVariableIsSet("QUORVIN_RACE_SECONDS")
        ? qEnvironmentVariableIntValue("QUORVIN_RACE_SECONDS")
        : 180;
    const int readerCount = qEnvironmentVariableIsSet("QUORVIN_RACE_READERS")
        ? qEnvironmentVariableIntValue("QUORVIN_RACE_READERS")
        : 4;
    const QString folder = Dir.filePath(QStringLiteral("db"));
    {
        auto dataBase = OpenAt(folder, QStringLiteral("0A0"));
        dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
        Change(
            *dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("shared"), QStringLiteral("s"), 0); });
    }
    const auto start = [&](const QString& ARole, const QString& AMachineID) {
        return StartTestChild({ .TestName = QStringLiteral("DISABLED_CompoundChild.Run"),
            .VariablePrefix = QStringLiteral("QUORVIN_COMPOUND_"),
            .Role = ARole,
            .Folder = folder,
            .MachineID = AMachineID,
            .MoreVariables = { { QStringLiteral("PACE"), QStringLiteral("20") },
                { QStringLiteral("MARKER"), Dir.filePath(QStringLiteral("compacting")) },
                { QStringLiteral("STOP"), Dir.filePath(QStringLiteral("stop")) } } });
    };
    std::vector<std::unique_ptr<QProcess>> children;
    children.push_back(start(QStringLiteral("compactor"), QStringLiteral("0C1")));
    children.push_back(start(QStringLiteral("pacedwriter"), QStringLiteral("0B1")));
    for (int i = 0; i < readerCount; ++i)
        children.push_back(start(QStringLiteral("racereader"), QStringLiteral("0D%1").arg(i)));
    // The children's output is taken as it comes, so that none waits on a
    // full pipe.
    std::vector<QByteArray> output(children.size());
    const auto take = [&](int AWaitMSecs) {
        for (size_t i = 0; i < children.size(); ++i) {
            children[i]->waitForReadyRead(AWaitMSecs);
            output[i] += children[i]->readAllStandardOutput();
        }
    };
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds) * 1000)
        take(100);
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("stop")), ""));
    for (size_t i = 0; i < children.size(); ++i) {
        while (children[i]->state() != QProcess::NotRunning && timer.elapsed() < qint64(seconds + 300) * 1000)
            take(100);
        EXPECT_EQ(children[i]->state(), QProcess::NotRunning) << i;
        output[i] += children[i]->readAllStandardOutput();
    }
    const auto result = [&](size_t AIndex) {
        QStringList values;
        for (const QString& line : QString::fromUtf8(output[AIndex]).split(u'\n')) {
            // The test framework's own lines aside, what went wrong.
            if (line.startsWith(QStringLiteral("RESULT ")))
                values = line.mid(7).split(u' ');
            else if (!line.isEmpty() && !line.startsWith(u'[') && !line.startsWith(QStringLiteral("Note: ")))
                std::printf("child %d: %s\n", int(AIndex), line.toUtf8().constData());
        }
        return values;
    };
    const QStringList compactor = result(0);
    const QStringList writer = result(1);
    ASSERT_EQ(compactor.size(), 4);
    ASSERT_EQ(writer.size(), 2);
    int totals[5] = {};
    for (size_t i = 2; i < children.size(); ++i) {
        const QStringList counts = result(i);
        ASSERT_EQ(counts.size(), 5) << i;
        for (int k = 0; k < 5; ++k)
            totals[k] += counts[k].toInt();
    }
    std::printf("%d s: %s commits acknowledged (%s failed); %s compactions done, %s locked elsewhere, %s "
                "failed; %d readers: %d reads, %d missing commits (%d commits missed), %d uneven "
                "balances, %d failed\n",
        seconds, qPrintable(writer[0]), qPrintable(writer[1]), qPrintable(compactor[0]),
        qPrintable(compactor[1]), qPrintable(compactor[2]), readerCount, totals[0], totals[1], totals[2],
        totals[3], totals[4]);
    EXPECT_GT(writer[0].toInt(), 0);
    EXPECT_GT(compactor[0].toInt(), 0);
    EXPECT_GT(totals[0], 0);
    EXPECT_EQ(totals[1], 0) << "reads missing acknowledged commits";
    EXPECT_EQ(totals[3], 0) << "balances counting a commit twice or not at all";
    EXPECT_EQ(totals[4], 0) << "failed reads";
}

// Someone who can write to the database folder puts a link to another
// folder in place of Data between the holder's look at the journal (or the
// listing it folds, or the files to undo) and its deletions: the holder
// deletes in the data folder it took its locker in, nothing in the other
// folder. The journal opening completes, the compaction's own and the
// undo's. A link put there while the compaction writes a period file
// leads nothing of it outside, and stops the compaction before its commit;
// one put there only while the compaction lists the transaction files it
// folds changes nothing of what it folds.
TEST_F(QelCompoundTest, ADataFolderExchangedForALinkAfterItsCheckLosesNothingOutside)
{
    Prepare();
    const QString prepared = Dir.path();
    const QStringList transactions = Files(prepared, QStringLiteral("*.ts"));
    ASSERT_GE(transactions.size(), 3);
    TPosixFileSystem posix;
    enum TRun { OpenOnly, Compaction, Undo };
    struct TCase
    {
        const char* Mode;
        TRun Run;
        // The operation (and its file) before which Data is exchanged, once
        // the locker is taken.
        std::function<bool(const QString& AOperation, const QString& AFileName)> At;
        bool Back = false; // exchanged back after the next listing
        bool Done = true; // the run succeeds
        QStringList Gone = {}; // the transaction files it deletes
    };
    const auto deleting = [](const char* AExtension) {
        return [AExtension](const QString& AOperation, const QString& AFileName) {
            return AOperation == u"DeleteFile" && AFileName.endsWith(QLatin1String(AExtension));
        };
    };
    // A transaction file only the other folder holds.
    const QString extra = QStringLiteral("29991231_235959000{A}1A2.ts");
    // The compaction's looks at the journal in the folder it holds: the
    // check that no link or FIFO has its name, the completion of journals
    // left over, then the stamp taken just before the transaction files are
    // listed.
    int journalLooks = 0;
    for (const TCase& c : {
             TCase { "journal", OpenOnly, deleting(".ts"), false, true, transactions.mid(0, 2) },
             TCase { "compaction", Compaction, deleting(".ts"), false, true, transactions },
             TCase { "undo", Undo, deleting(".ts"), false, true, transactions.mid(transactions.size() - 2) },
             TCase { "period file", Compaction, deleting(".dax"), false, false, {} },
             TCase { "listing", Compaction,
                 [&journalLooks](const QString&AOperation, const QString&AFileName) {
                     return AOperation == u"FileStatus" && AFileName.endsWith(u'/' + CompoundJournalName)
                         && ++journalLooks == 3;
                 },
                 true, true, transactions },
         }) {
        SCOPED_TRACE(c.Mode);
        journalLooks = 0;
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QString data = copy.path() + QStringLiteral("/Data");
        // The other folder holds files of the same names.
        QTemporaryDir outside;
        QStringList outsideNames = transactions;
        if (c.Back)
            outsideNames.append(extra);
        for (const QString& name : outsideNames)
            ASSERT_TRUE(WriteWholeFile(outside.filePath(name), "not the database's"));
        if (c.Run == OpenOnly) {
            // A journal that folds two of them, put there by hand.
            TCompoundJournal planted;
            planted.Session = QStringLiteral("planted");
            planted.Folded = c.Gone;
            ASSERT_TRUE(WriteWholeFile(data + u'/' + CompoundJournalName, planted.Text()));
        }
        TFaultFileSystem faults(posix);
        TFileSystemInstaller install(&faults);
        // A compaction's own work begins once it holds the locker (the
        // opening looks at the folder too).
        bool armed = c.Run != Compaction;
        CompoundHooks().Step = [&](const QString& AStep) { armed = armed || AStep == u"Locked"; };
        bool exchanged = false, listed = false, back = false;
        faults.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
            if (!exchanged) {
                if (armed && AFileName.startsWith(data + u'/') && c.At(AOperation, AFileName))
                    exchanged = ExchangeFolderForLink(data, outside.path());
            } else if (c.Back && !back) {
                if (listed)
                    back = ExchangeFolderBack(data);
                listed = AOperation == u"ListFolder";
            }
        });
        Log.Clear();
        {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            if (c.Run == Compaction) {
                EXPECT_EQ(dataBase->Compound(false, false, 0), c.Done);
            } else if (c.Run == Undo) {
                QString missing;
                QStringList deleted;
                EXPECT_EQ(dataBase->DeleteUndoneTransactionFiles(c.Gone, missing, deleted),
                    TQelDataBase::TUndoFilesResult::ufrDone);
            }
        }
        faults.SetStepHook({});
        ResetCompoundHooks();
        ASSERT_TRUE(exchanged);
        EXPECT_EQ(back, c.Back);
        QStringList outsideFiles = QDir(outside.path()).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(outsideFiles, outsideNames);
        for (const QString& name : outsideFiles)
            EXPECT_EQ(ReadWholeFile(outside.filePath(name)), "not the database's") << name.toStdString();
        // The data folder itself lost exactly those files, and the journal.
        const QString real = c.Back ? data : data + QStringLiteral(".real");
        QStringList left = transactions;
        left.removeIf([&](const QString& AName) { return c.Gone.contains(AName); });
        EXPECT_EQ(QDir(real).entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name), left);
        EXPECT_EQ(QDir(real).entryList({ QStringLiteral("Compound.journal*"), QStringLiteral("Locker*"),
                                           QStringLiteral("*.new-*"), QStringLiteral("*.replacex") },
                      QDir::Files),
            QStringList());
        EXPECT_EQ(LogHas(Log, QStringLiteral("Compound.DataFolderReplaced ")), !c.Done);
    }
}

namespace {

// The error the undo of the transaction files AFiles raises, having deleted
// none; empty (and a failure) when it raises none.
QString UndoError(TQelDataBase& ADataBase, const QStringList& AFiles)
{
    QString missing;
    QStringList deleted;
    try {
        ADataBase.DeleteUndoneTransactionFiles(AFiles, missing, deleted);
    } catch (const EInOutError& E) {
        EXPECT_TRUE(deleted.isEmpty());
        return E.Message();
    }
    ADD_FAILURE() << "undone";
    return QString();
}

} // namespace

// A data folder that is itself a link (to a folder outside the database
// folder) is read and written through, but nothing of it is deleted or
// renamed: the compaction and the undo refuse with an error that says so in
// the user's language (the compaction in a message box, unless the session
// is silent), and a journal found there is left to the readers.
TEST_F(QelCompoundTest, ADataFolderThatIsALinkIsReadAndWrittenButNeitherCompactedNorUndone)
{
    Prepare();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("1A2"));
    QTemporaryDir elsewhere;
    const QString moved = elsewhere.filePath(QStringLiteral("Data"));
    ASSERT_TRUE(QDir().rename(Dir.filePath(QStringLiteral("Data")), moved));
    ASSERT_TRUE(QFile::link(moved, Dir.filePath(QStringLiteral("Data"))));
    const QStringList transactions = QDir(moved).entryList({ QStringLiteral("*.ts") }, QDir::Files);
    ASSERT_FALSE(transactions.isEmpty());
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    const QString shown = QDir::toNativeSeparators(DataPath());
    struct TCase
    {
        uint16_t Language;
        QString Failed, IsLink;
    };
    for (const TCase& c : {
             TCase { LangEnglishUS, QStringLiteral("The database could not be compacted.\r\n\r\n"),
                 QStringLiteral("The data folder %1 is a symbolic link. Nothing is compacted or undone") },
             TCase { LangRussian, QStringLiteral("Не удалось скомпоновать базу данных.\r\n\r\n"),
                 QStringLiteral("Папка данных %1 является символической ссылкой. Через ссылку база данных не "
                                "компонуется и действия не отменяются") },
         }) {
        SCOPED_TRACE(c.Language);
        const TActiveLanguage language(c.Language);
        const QString isLink = c.IsLink.arg(shown);
        auto dataBase = OpenHere();
        EXPECT_EQ(Snapshot(*dataBase), expected);
        box.Texts.clear();
        TCompoundOutcome outcome = TCompoundOutcome::coDone;
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
        ASSERT_EQ(box.Texts.size(), 1);
        EXPECT_TRUE(box.Texts[0].startsWith(c.Failed + isLink)) << box.Texts[0].toStdString();
        // A silent session is told nothing.
        Session->SetSilent(true);
        EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
        Session->SetSilent(false);
        EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
        EXPECT_EQ(box.Texts.size(), 1);
        const QString undo = UndoError(*dataBase, transactions.mid(0, 1));
        EXPECT_TRUE(undo.startsWith(isLink)) << undo.toStdString();
    }
    Change(*OpenHere(), [](TAccountsTable* A) { Add(A, QStringLiteral("r9"), QStringLiteral("nine"), 9); });
    EXPECT_EQ(QDir(moved).entryList({ QStringLiteral("*.ts") }, QDir::Files).size(), transactions.size() + 1);
    EXPECT_EQ(QDir(moved).entryList({ QStringLiteral("Locker*"), QStringLiteral("*.new-*") }, QDir::Files),
        QStringList());
    const QString withNine = SnapshotAt(Dir.path(), QStringLiteral("0B1"));
    EXPECT_TRUE(withNine.contains(QStringLiteral("r9:nine/"))) << withNine.toStdString();

    // A journal there is not completed, and still read.
    TCompoundJournal planted;
    planted.Session = QStringLiteral("planted");
    planted.Folded = transactions;
    ASSERT_TRUE(WriteWholeFile(moved + u'/' + CompoundJournalName, planted.Text()));
    auto dataBase = OpenHere();
    EXPECT_EQ(dataBase->CurrentTransactionFiles().size(), 1);
    EXPECT_EQ(QDir(moved).entryList({ QStringLiteral("*.ts") }, QDir::Files).size(), transactions.size() + 1);
}

namespace {

// A data folder that cannot be opened for another reason than a link.
class TDeniedDataFolder : public TPathRoutedFileSystem
{
public:
    std::unique_ptr<TOpenFolder> OpenFolder(const QString& ARoot, const QString& ARelative) override
    {
        if (!ARelative.isEmpty())
            throw EInOutError(QStringLiteral("Cannot open folder \"%1\": %2")
                                  .arg(ARoot + ARelative, QString::fromLocal8Bit(strerror(EACCES))));
        return TPathRoutedFileSystem::OpenFolder(ARoot, ARelative);
    }
};

} // namespace

// A compaction the user started (or agreed to) that fails says why in a
// message box, with the error as it is (a data folder that cannot be opened
// is not called a link); the undo raises the same error.
TEST_F(QelCompoundTest, AFailedCompactionTellsTheUserWhy)
{
    const TActiveLanguage english(LangEnglishUS);
    Prepare();
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    TDeniedDataFolder denied;
    TFileSystemInstaller install(&denied);
    const QString error = QStringLiteral("Cannot open folder \"%1\": %2")
                              .arg(DataPath(), QString::fromLocal8Bit(strerror(EACCES)));
    auto dataBase = OpenHere();
    EXPECT_FALSE(dataBase->Compound(false, false, 0));
    EXPECT_EQ(box.Texts.join(u'|').toStdString(),
        (QStringLiteral("The database could not be compacted.\r\n\r\n") + error + u'.').toStdString());
    const QStringList transactions = Files(Dir.path(), QStringLiteral("*.ts"));
    EXPECT_EQ(UndoError(*dataBase, transactions.mid(0, 1)), error);
    EXPECT_EQ(Files(Dir.path(), QStringLiteral("*.ts")), transactions);
}

// A FIFO swapped in for one of the data folder's files between the look at
// it and its reading (no process at its other end) stops no load: the
// journal is then none, the transaction file and the table file are
// refused as unreadable, a locker is one that is gone.
TEST_F(QelCompoundTest, AFifoSwappedInForAFileStopsNoLoad)
{
    Prepare();
    const QString prepared = Dir.path();
    const QStringList transactions = Files(prepared, QStringLiteral("*.ts"));
    TPosixFileSystem posix;
    struct TCase
    {
        const char* What;
        QString Name;
    };
    for (const TCase& c : {
             TCase { "journal", CompoundJournalName },
             TCase { "transaction file", transactions.last() },
             TCase { "table file", QStringLiteral("Accounts.dat") },
             TCase { "locker", QStringLiteral("Locker0B1") },
         }) {
        SCOPED_TRACE(c.What);
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QString file = copy.path() + QStringLiteral("/Data/") + c.Name;
        if (c.Name == CompoundJournalName) {
            TCompoundJournal planted;
            planted.Session = QStringLiteral("planted");
            ASSERT_TRUE(WriteWholeFile(file, planted.Text()));
        } else if (c.Name.startsWith(QStringLiteral("Locker"))) {
            ASSERT_TRUE(WriteWholeFile(file, "0B1\n"));
        }
        ASSERT_TRUE(QFile::exists(file));
        TFaultFileSystem faults(posix);
        TFileSystemInstaller install(&faults);
        std::atomic<bool> swapped { false };
        faults.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
            if (AFileName == file && (AOperation == u"ReadFile" || AOperation == u"NewSequentialFile")
                && !swapped.exchange(true)) {
                QFile::rename(file, file + QStringLiteral(".moved"));
                ::mkfifo(QFile::encodeName(file).constData(), 0600);
            }
        });
        TFifoWatchdog watchdog(file);
        try {
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            Snapshot(*dataBase);
            dataBase->Compound(false, false, 0);
        } catch (const std::exception&) {
            // refused: the table file
        }
        faults.SetStepHook({});
        EXPECT_TRUE(swapped);
        EXPECT_FALSE(watchdog.Released());
    }
}

// Data exchanged for a link to an older copy of itself exactly while the
// compaction opens a table file to read it, and put back at once (before the
// compaction looks at the table files' stamps again and before its commit):
// the compaction reads the folder it holds open, not the copy, so no
// acknowledged commit is lost, neither by it nor by a compaction after it,
// and nothing of the copy changes.
TEST_F(QelCompoundTest, ADataFolderExchangedForAnOlderCopyWhileATableFileIsReadLosesNoCommit)
{
    Prepare();
    const QString data = DataPath().chopped(1);
    // The older copy: the table files of the first compaction, the
    // transaction files after it.
    QTemporaryDir older;
    CopyFolder(data, older.path());
    auto dataBase = OpenHere();
    ASSERT_TRUE(dataBase->Compound(false, false, 0));
    Change(*dataBase, [](TAccountsTable* A) { Add(A, QStringLiteral("r7"), QStringLiteral("seven"), 7); });
    dataBase.reset();
    const QString expected = SnapshotAt(Dir.path(), QStringLiteral("0B1"));
    ASSERT_TRUE(expected.contains(QStringLiteral("r6:six/"))) << expected.toStdString();
    ASSERT_TRUE(expected.contains(QStringLiteral("r7:seven/"))) << expected.toStdString();
    ASSERT_NE(ReadWholeFile(data + QStringLiteral("/Accounts.dat")),
        ReadWholeFile(older.filePath(QStringLiteral("Accounts.dat"))));
    const auto contents = [](const QString& AFolder) {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(AFolder).entryList(QDir::Files, QDir::Name))
            files.insert(name, ReadWholeFile(AFolder + u'/' + name));
        return files;
    };
    const QMap<QString, QByteArray> olderFiles = contents(older.path());

    TPosixFileSystem posix;
    TFaultFileSystem faults(posix);
    TFileSystemInstaller install(&faults);
    bool armed = false, exchanged = false, back = false;
    CompoundHooks().Step = [&](const QString& AStep) { armed = armed || AStep == u"Locked"; };
    faults.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (!armed || back)
            return;
        if (!exchanged) {
            if ((AOperation == u"ReadFile" || AOperation == u"NewSequentialFile")
                && AFileName.endsWith(QStringLiteral("/Accounts.dat")))
                exchanged = ExchangeFolderForLink(data, older.path());
        } else {
            back = ExchangeFolderBack(data);
        }
    });
    dataBase = OpenHere();
    // Loaded before (the database identifier known): the compaction reads
    // the table file first for its load.
    EXPECT_EQ(Snapshot(*dataBase), expected);
    EXPECT_TRUE(dataBase->Compound(false, false, 0));
    faults.SetStepHook({});
    ResetCompoundHooks();
    EXPECT_TRUE(exchanged);
    EXPECT_TRUE(back);
    dataBase.reset();
    EXPECT_EQ(contents(older.path()), olderFiles);
    ExpectCompacted(Dir.path(), expected, QStringLiteral("0B1"));
    // A compaction after it (the journal's recovery, had it been left)
    // keeps every commit too.
    dataBase = OpenHere();
    EXPECT_TRUE(dataBase->Compound(false, false, 0));
    dataBase.reset();
    ExpectCompacted(Dir.path(), expected, QStringLiteral("0B1"));
}

namespace {

// What a folder holds, a line per name: a file with a digest of its bytes,
// a link with its target, anything else with its kind. Without APeriodFiles
// the period files (".dax", rewritten from the tables before a commit) are
// left out.
std::string FolderState(const QString& AFolder, bool APeriodFiles = true)
{
    QStringList state;
    for (const QFileInfo& info :
        QDir(AFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!APeriodFiles && info.fileName().endsWith(QStringLiteral(".dax")))
            continue;
        if (info.isSymLink())
            state.append(info.fileName() + QStringLiteral(" link to ") + info.symLinkTarget());
        else if (info.isFile())
            state.append(info.fileName() + u' '
                + QString::fromLatin1(
                    QCryptographicHash::hash(ReadWholeFile(info.filePath()), QCryptographicHash::Sha1)
                        .toHex()));
        else
            state.append(info.fileName() + QStringLiteral(" other"));
    }
    return state.join(u'\n').toStdString();
}

} // namespace

// A table file, a transaction file or the journal of the data folder that
// is no regular file (a link to a file outside the folder, a FIFO) stops
// the compaction before anything is written or deleted: nothing of the
// file outside is folded in, the folder is left as it was, and the user is
// told in the interface's language which file it is and why; a silent
// compaction logs it and fails. A FIFO put in place of the journal's name
// just before the commit is named so too (not another computer's journal).
// A transaction file's name that is no UTF-8 (a folder: nothing need be
// read through it) stops it too, named by its bytes; so does a period file
// that leads to no regular file (the compaction would write over it).
TEST_F(QelCompoundTest, AFileOfTheDataFolderThatIsNoRegularFileStopsTheCompaction)
{
    Prepare();
    const QString prepared = Dir.path();
    const QStringList transactions = Files(prepared, QStringLiteral("*.ts"));
    ASSERT_FALSE(transactions.isEmpty());
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] { SetMessageBoxService(nullptr); });
    enum TMake { Link, Fifo, Folder };
    struct TCase
    {
        const char* What;
        QByteArray Name; // as the folder holds it
        TMake Make;
        const char* Kind; // in the log line
        QString English, Russian; // the kind in the message
        const char* AtStep = nullptr; // made there rather than before the compaction
        QString Shown = {}; // the name in the message and the log, when not the name itself
    };
    for (const TCase& c : {
             TCase { "table file, a link outside", "Accounts.dat", Link, "link",
                 QStringLiteral("a symbolic link"), QStringLiteral("символическая ссылка") },
             TCase { "table file, a FIFO", "Accounts.dat", Fifo, "fifo", QStringLiteral("a FIFO"),
                 QStringLiteral("именованный канал FIFO") },
             TCase { "transaction file, a link outside", transactions.first().toUtf8(), Link, "link",
                 QStringLiteral("a symbolic link"), QStringLiteral("символическая ссылка") },
             TCase { "transaction file, a FIFO", "29991231_235959000{A}1A2.ts", Fifo, "fifo",
                 QStringLiteral("a FIFO"), QStringLiteral("именованный канал FIFO") },
             TCase { "transaction file, a folder named with a byte that is no UTF-8", "zz-caf\xE9.ts", Folder,
                 "other", QStringLiteral("a folder"), QStringLiteral("папка"), nullptr,
                 QStringLiteral("zz-caf\\xE9.ts") },
             TCase { "transaction file, a FIFO named with a byte-order mark",
                 "\xEF\xBB\xBF" + transactions.first().toUtf8(), Fifo, "fifo", QStringLiteral("a FIFO"),
                 QStringLiteral("именованный канал FIFO"), nullptr,
                 QStringLiteral("\\uFEFF") + transactions.first() },
             TCase { "transaction file, a FIFO named with a digit drawn as ASCII",
                 "\xF0\x9D\x9F\xA4" + transactions.first().toUtf8().mid(1), Fifo, "fifo",
                 QStringLiteral("a FIFO"), QStringLiteral("именованный канал FIFO"), nullptr,
                 QStringLiteral("\\U0001D7E4") + transactions.first().mid(1) },
             TCase { "period file, a folder", "Accounts.dax", Folder, "other", QStringLiteral("a folder"),
                 QStringLiteral("папка") },
             TCase { "period file, a FIFO", "Accounts20240101.dax", Fifo, "fifo", QStringLiteral("a FIFO"),
                 QStringLiteral("именованный канал FIFO") },
             TCase { "journal, a FIFO", CompoundJournalName.toUtf8(), Fifo, "fifo", QStringLiteral("a FIFO"),
                 QStringLiteral("именованный канал FIFO") },
             TCase { "journal, a link", CompoundJournalName.toUtf8(), Link, "link",
                 QStringLiteral("a symbolic link"), QStringLiteral("символическая ссылка") },
             TCase { "journal, a FIFO at the commit", CompoundJournalName.toUtf8(), Fifo, "fifo",
                 QStringLiteral("a FIFO"), QStringLiteral("именованный канал FIFO"), "CommittingJournal" },
         }) {
        SCOPED_TRACE(c.What);
        QTemporaryDir copy;
        CopyFolder(prepared, copy.path());
        const QString data = copy.path() + QStringLiteral("/Data");
        const QString file = data + u'/' + QString::fromUtf8(c.Name);
        const QByteArray rawFile = QFile::encodeName(data) + '/' + c.Name;
        // A name that is no UTF-8 is not removed with its copy of the folder.
        const auto removeFolder = qScopeGuard([&] { ::rmdir(rawFile.constData()); });
        // Outside: a copy of the file (a table file of the same database),
        // or, for a name the folder lacks, a file of that kind.
        QTemporaryDir outside;
        const QString target = outside.filePath(QString::fromUtf8(c.Name));
        if (QFile::exists(file)) {
            ASSERT_TRUE(QFile::copy(file, target));
        } else {
            ASSERT_TRUE(WriteWholeFile(target, "not the database's"));
        }
        const QByteArray outsideBytes = ReadWholeFile(target);
        const auto make = [&] {
            ::unlink(rawFile.constData());
            if (c.Make == Link)
                return QFile::link(target, file);
            if (c.Make == Folder)
                return ::mkdir(rawFile.constData(), 0700) == 0;
            return ::mkfifo(rawFile.constData(), 0600) == 0;
        };
        if (!c.AtStep) {
            ASSERT_TRUE(make());
        }
        bool made = false;
        CompoundHooks().Step = [&](const QString& AStep) {
            if (c.AtStep && AStep == QLatin1String(c.AtStep) && !made)
                made = make();
        };
        // A commit that fails has rewritten the period files already (they
        // hold nothing of their own); nothing else changes.
        const bool periodFiles = c.AtStep == nullptr;
        const std::string before = FolderState(data, periodFiles);
        const QString named = c.Shown.isEmpty() ? file : data + u'/' + c.Shown;
        const QString shown = QDir::toNativeSeparators(named);
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            const TActiveLanguage active(language);
            auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
            // The open's listing has said its own of a transaction file
            // that is no regular file (once a session).
            dataBase->TransactionCount();
            Log.Clear();
            box.Texts.clear();
            made = false;
            TCompoundOutcome outcome = TCompoundOutcome::coDone;
            EXPECT_FALSE(dataBase->Compound(false, false, 0, &outcome));
            EXPECT_EQ(outcome, TCompoundOutcome::coFailed);
            EXPECT_EQ(made, c.AtStep != nullptr);
            const QString message = language == LangEnglishUS
                ? QStringLiteral("The file %1 of the data folder is not a regular file (%2): the compaction "
                                 "reads no file through a link")
                      .arg(shown, c.English)
                : QStringLiteral("Файл %1 в папке данных не является обычным файлом (%2): компоновка не "
                                 "читает файлы через ссылку")
                      .arg(shown, c.Russian);
            ASSERT_EQ(box.Texts.size(), 1);
            EXPECT_TRUE(box.Texts[0].contains(message)) << box.Texts[0].toStdString();
            EXPECT_TRUE(LogHas(
                Log, QStringLiteral("Compound.NotRegularFile %1 (%2)").arg(named, QLatin1String(c.Kind))));
            EXPECT_FALSE(LogHas(Log, QStringLiteral("another's in place")));
            // The FIFO made at the commit stays; the rest is as it was.
            if (c.AtStep) {
                EXPECT_TRUE(QFile::remove(file));
            }
            EXPECT_EQ(FolderState(data, periodFiles), before);
            EXPECT_EQ(ReadWholeFile(target), outsideBytes);
        }
        // A silent compaction: logged, failed, nobody asked.
        Session->SetSilent(true);
        const auto loud = qScopeGuard([this] { Session->SetSilent(false); });
        auto dataBase = OpenAt(copy.path(), QStringLiteral("1A2"));
        Log.Clear();
        box.Texts.clear();
        made = false;
        EXPECT_FALSE(dataBase->Compound(false, false, 0));
        if (c.AtStep) {
            EXPECT_TRUE(QFile::remove(file));
        }
        EXPECT_TRUE(box.Texts.isEmpty());
        EXPECT_TRUE(
            LogHas(Log, QStringLiteral("Compound.NotRegularFile %1 (%2)").arg(named, QLatin1String(c.Kind))));
        EXPECT_EQ(FolderState(data, periodFiles), before);
        ResetCompoundHooks();
    }
}

// A Backups of the database folder that is no folder of its own (a link to
// another user's folder or to none, a FIFO, a plain file, a socket) gets no
// backup: the commits are saved in the data folder and the compaction
// completes, and nothing is written, replaced or deleted through that name
// or in its place. The skip is logged once per database, and the compaction
// says it once, in the interface's language, with the word for what the
// name is (a silent one logs it only).
TEST_F(QelCompoundTest, ABackupsThatIsNoFolderGetsNoCopyAndStopsNothing)
{
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    const auto noBox = qScopeGuard([] {
        SetMessageBoxService(nullptr);
        OnDataBaseTransactionSaved() = nullptr;
    });
    enum TMake { FolderLink, LinkToNothing, Fifo, PlainFile, Socket };
    struct TCase
    {
        const char* What;
        TMake Make;
        const char* Kind; // in the log line
        QString English, Russian; // in the message
    };
    for (const TCase& c : {
             TCase { "a link to another's folder", FolderLink, "link", QStringLiteral("a symbolic link"),
                 QStringLiteral("символическая ссылка") },
             TCase { "a link to no folder", LinkToNothing, "link", QStringLiteral("a symbolic link"),
                 QStringLiteral("символическая ссылка") },
             TCase {
                 "a FIFO", Fifo, "fifo", QStringLiteral("a FIFO"), QStringLiteral("именованный канал FIFO") },
             TCase { "a plain file", PlainFile, "file", QStringLiteral("a regular file"),
                 QStringLiteral("обычный файл") },
             TCase { "a socket", Socket, "other", QStringLiteral("a socket"), QStringLiteral("сокет") },
         }) {
        SCOPED_TRACE(c.What);
        // The database folder; a socket's path must fit the address of a
        // local socket.
        QTemporaryDir folder(QDir::tempPath().size() < 60 ? QDir::tempPath() + QStringLiteral("/qv-XXXXXX")
                                                          : QStringLiteral("/tmp/qv-XXXXXX"));
        QTemporaryDir outside; // another user's
        const QString backups = folder.filePath(QStringLiteral("Backups"));
        const QString theirs = outside.filePath(QStringLiteral("Backups"));
        if (c.Make == FolderLink) {
            // With a file of the name the compaction's copy of the accounts takes.
            ASSERT_TRUE(QDir().mkpath(theirs));
            ASSERT_TRUE(WriteWholeFile(theirs + u'/'
                    + DataFileBackupName(QStringLiteral("Accounts"), Clock.Value, QStringLiteral(".dat")),
                "theirs"));
        }
        if (c.Make == FolderLink || c.Make == LinkToNothing) {
            ASSERT_TRUE(QFile::link(theirs, backups));
        } else if (c.Make == Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(backups).constData(), 0600), 0);
        } else if (c.Make == Socket) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(backups);
            ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
            memcpy(address.sun_path, path.constData(), size_t(path.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            ::close(fd); // the socket's name stays
            ASSERT_EQ(bound, 0);
        } else {
            ASSERT_TRUE(WriteWholeFile(backups, "a file"));
        }
        // Backups itself, and everything outside.
        const auto state = [&] {
            QString own;
            for (const QString& line : QString::fromStdString(FolderState(folder.path())).split(u'\n'))
                if (line.startsWith(QStringLiteral("Backups ")))
                    own = line;
            return own.toStdString() + '\n' + FolderState(outside.path()) + '\n' + FolderState(theirs);
        };
        const std::string before = state();
        QStringList saved;
        OnDataBaseTransactionSaved() = [&](const QString& AName) { saved.append(AName); };
        const QString logLine
            = QStringLiteral("W;DataBase.BackupsNotFolder %1 (%2)").arg(backups, QLatin1String(c.Kind));
        for (const uint16_t language : { LangEnglishUS, LangRussian, uint16_t(0) }) {
            const bool silent = language == 0;
            SCOPED_TRACE(language);
            const TActiveLanguage active(silent ? LangEnglishUS : language);
            Session->SetSilent(silent);
            const auto loud = qScopeGuard([this] { Session->SetSilent(false); });
            auto dataBase = OpenAt(folder.path(), QStringLiteral("1A2"));
            dataBase->SetDataBaseID(QStringLiteral("CompoundDataBase000001"));
            dataBase->SetBackupDataFiles(true);
            dataBase->SetBackupTransactions(true);
            Log.Clear();
            box.Texts.clear();
            saved.clear();
            const QString id = QStringLiteral("r%1").arg(language);
            Change(*dataBase, [&](TAccountsTable* A) { Add(A, id, QStringLiteral("n"), 1); });
            AddStays(*dataBase, 2, EncodeDate(2024, 1, 1), 1);
            const auto transactions
                = [&] { return Files(folder.path(), QStringLiteral("*.ts")).join(u' ').toStdString(); };
            EXPECT_EQ(saved.size(), 2);
            EXPECT_EQ(transactions(), saved.join(u' ').toStdString());
            EXPECT_TRUE(dataBase->Compound(false, false, 0));
            EXPECT_EQ(transactions(), "");
            EXPECT_TRUE(Snapshot(*dataBase).contains(id + QStringLiteral(":n/")));
            EXPECT_EQ(Log.Lines().filter(QStringLiteral("BackupsNotFolder")).join(u'\n').toStdString(),
                logLine.toStdString());
            EXPECT_EQ(Log.Lines().filter(QStringLiteral("Transaction.Backup")).join(u'\n').toStdString(), "");
            const QString shown = QDir::toNativeSeparators(backups);
            const QString message = language == LangRussian
                ? QStringLiteral("Папка резервных копий %1 не является папкой внутри самой папки базы данных "
                                 "(%2): резервные копии не сохраняются.")
                      .arg(shown, c.Russian)
                : QStringLiteral("The backups folder %1 is not a folder of the database folder itself (%2): "
                                 "no backup copies are kept.")
                      .arg(shown, c.English);
            EXPECT_EQ(box.Texts.size(), silent ? 0 : 1);
            if (!silent) {
                EXPECT_TRUE(box.Texts.value(0).startsWith(message)) << box.Texts.join(u'|').toStdString();
            }
            EXPECT_EQ(state(), before);
        }
    }
}
