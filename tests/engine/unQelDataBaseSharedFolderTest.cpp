// Several computers on one database folder, below the shell: real child
// processes (this test binary run again with a role in its environment)
// write and read one folder at the same time.
#include "support/ActiveLanguage.h"
#include "support/GroupMembers.h"
#include "support/PathRoutedFileSystem.h"
#include "support/TestUtils.h"

#include "QelDataBaseTestSupport.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "engine/unQelCompound.h"
#include "engine/unQelTableSaveFormats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TAccountsTable* Accounts(TQelDataBase& ADataBase)
{
    return static_cast<TAccountsTable*>(ADataBase.Table(&AccountsSlot));
}

// One committed change: edits the shared record (its name and a balance
// difference) and adds a record of its own.
void Commit(TAccountsTable* AAccounts, const QString& AMachineID, int AIndex, Currency AAmount)
{
    AAccounts->BeginUpdate();
    if (!AAccounts->Locate(QStringLiteral("shared")))
        throw Exception(QStringLiteral("shared record missing"));
    AAccounts->Edit();
    AAccounts->AccountName->SetValue(AMachineID + u'-' + QString::number(AIndex));
    AAccounts->Balance->SetValue(AAccounts->Balance->Value() + AAmount);
    AAccounts->Post();
    AAccounts->AppendWithID(QStringLiteral("r%1x%2").arg(AMachineID).arg(AIndex));
    AAccounts->Count->SetValue(AIndex);
    AAccounts->Post();
    AAccounts->EndUpdate();
}

// What the replay rules give for the transaction files of the folder, taken
// in name order: the expected TAccountsTable::Dump.
QString ExpectedFromFiles(const QString& ADataPath)
{
    struct TRow
    {
        QString Name;
        QString Count;
        Currency Balance;
        bool HasBalance = false;
    };
    QMap<QString, TRow> rows;
    QStringList names = DefaultFileSystem().ListFolder(ADataPath, QStringLiteral("*.ts"));
    std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) {
        const int c = A.compare(B, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : A < B;
    });
    for (const QString& name : names) {
        TQelTransaction transaction;
        transaction.LoadFromFile(ADataPath + name);
        for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot()) {
            const QString id = action->ReadStr(u"ID");
            auto amount = [&](QStringView AParam) {
                Currency value;
                Currency::TryFromText(action->ReadStr(AParam), value);
                return value;
            };
            if (action->Name() == u"Accounts.Add" && !rows.contains(id)) {
                TRow row;
                row.Name = action->ReadStr(u"AccountName");
                row.Count = action->ReadStr(u"Count");
                row.HasBalance = action->HasParam(u"Balance");
                row.Balance = amount(u"Balance");
                rows.insert(id, row);
            } else if (action->Name() == u"Accounts.Edit" && rows.contains(id)) {
                TRow& row = rows[id];
                if (action->HasParam(u"AccountName"))
                    row.Name = action->ReadStr(u"AccountName");
                if (action->HasParam(u"Balance.Difference")) {
                    row.Balance += amount(u"Balance.Difference");
                    row.HasBalance = true;
                }
            } else if (action->Name() == u"Accounts.Delete") {
                rows.remove(id);
            }
        }
    }
    QStringList dump;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        dump.append(it.key() + u':' + it->Name + u'/' + it->Count + u'/'
            + (it->HasBalance ? it->Balance.ToString() : QString()));
    dump.sort();
    return dump.join(u' ');
}

// The other computer's work on the shared record: 40 payments of 1.25
// (differences), each its own commit with a room, then 40 renames.
void PayAndRename(TQelDataBase& ADataBase)
{
    TAccountsTable* accounts = Accounts(ADataBase);
    TQelTable* rooms = ADataBase.Table(&RoomsSlot);
    rooms->IncRefCount();
    for (int i = 0; i < 80; ++i) {
        ADataBase.BeginTransaction(qtpNormal);
        accounts->BeginUpdate();
        if (!accounts->Locate(QStringLiteral("shared")))
            throw Exception(QStringLiteral("shared record missing"));
        accounts->Edit();
        if (i < 40)
            accounts->Balance->SetValue(accounts->Balance->Value() + Currency::FromRaw(12500));
        else
            accounts->AccountName->SetValue(QStringLiteral("name %1").arg(i - 40));
        accounts->Post();
        accounts->EndUpdate();
        if (i < 40) {
            rooms->BeginUpdate();
            rooms->AppendWithID(QStringLiteral("pay%1").arg(i));
            rooms->Post();
            rooms->EndUpdate();
        }
        ADataBase.EndTransaction();
    }
    rooms->DecRefCount();
}

// A compactor that dies as soon as its journal is in place: nothing is
// renamed or deleted yet, its locker and staged files stay behind.
class TDieAfterJournalFileSystem : public TPathRoutedFileSystem
{
public:
    void RenameFile(const QString& AFrom, const QString& ATo) override
    {
        TPosixFileSystem::RenameFile(AFrom, ATo);
        if (ATo.endsWith(CompoundJournalName))
            std::_Exit(0);
    }
    bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) override
    {
        const bool renamed = TPosixFileSystem::RenameFileNoReplace(AFrom, ATo);
        if (renamed && ATo.endsWith(CompoundJournalName))
            std::_Exit(0);
        return renamed;
    }
};

class SharedFolderTest : public DataBaseFixture
{
protected:
    // Seeds the folder: the database identifier in State.ini's folder and
    // the shared record, as another computer left them.
    void Seed()
    {
        auto dataBase = Open();
        dataBase->SetDataBaseID(QStringLiteral("SharedDataBase0000001"));
        TAccountsTable* accounts = Accounts(*dataBase);
        accounts->BeginUpdate();
        accounts->AppendWithID(QStringLiteral("shared"));
        accounts->AccountName->SetValue(QStringLiteral("seed"));
        accounts->Balance->SetValue(Currency::FromInt(100));
        accounts->Post();
        accounts->EndUpdate();
    }
    std::unique_ptr<QProcess> StartChild(const QString& ARole, const QString& AMachineID, int ACount)
    {
        return StartChildAt(Dir.path(), ARole, AMachineID, ACount);
    }
    std::unique_ptr<QProcess> StartChildAt(
        const QString& AFolder, const QString& ARole, const QString& AMachineID, int ACount)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVIN_DB_CHILD"), ARole);
        env.insert(QStringLiteral("QUORVIN_DB_FOLDER"), AFolder);
        // Each computer has its own runtime folder (its per-computer locks).
        const QString runtime = AFolder + QStringLiteral("/run-") + AMachineID;
        MakeOwnFolder(runtime);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QUORVIN_DB_MACHINE"), AMachineID);
        env.insert(QStringLiteral("QUORVIN_DB_COUNT"), QString::number(ACount));
        env.insert(QStringLiteral("QUORVIN_DB_COMPACT"), CompactMode);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=DISABLED_SharedFolderChild.Run") });
        EXPECT_TRUE(process->waitForStarted(20000));
        return process;
    }
    // Waits until the child has loaded the table (its line "READY").
    void WaitReady(QProcess& AProcess)
    {
        QElapsedTimer timer;
        timer.start();
        while (!Output[&AProcess].contains("READY\n") && timer.elapsed() < 60000) {
            AProcess.waitForReadyRead(100);
            Output[&AProcess] += AProcess.readAllStandardOutput();
        }
        ASSERT_TRUE(Output[&AProcess].contains("READY\n"));
    }
    // The child's lines "RESULT <text>" (or another prefix).
    QStringList Results(QProcess& AProcess, const QString& APrefix = QStringLiteral("RESULT "))
    {
        Output[&AProcess] += AProcess.readAllStandardOutput();
        QStringList results;
        for (const QString& line : QString::fromUtf8(Output[&AProcess]).split(u'\n'))
            if (line.startsWith(APrefix))
                results.append(line.mid(APrefix.size()));
        return results;
    }
    QHash<QProcess*, QByteArray> Output;
    QString CompactMode; // the payer's compaction: "half" dies after the journal
};

// A copy of this test program that another user can run, with the
// sanitizers' suppression files its environment names: the build folder
// may lie where only its owner can enter (a clone under /root, or in a
// folder made by mktemp -d). The copy goes to AFolder, which every user
// can enter; AEnvironment's suppressions then name the copies. Empty, with
// AWhy filled, when it cannot be made.
QString CopyOfThisProgramFor(const QString& AFolder, QProcessEnvironment& AEnvironment, QString& AWhy)
{
    const auto copy = [&](const QString& AFrom, const QString& ATo, QFileDevice::Permissions AMode) {
        QFile::remove(ATo);
        if (!QFile::copy(AFrom, ATo) || !QFile::setPermissions(ATo, AMode)) {
            AWhy = QStringLiteral("cannot copy %1 to %2").arg(AFrom, ATo);
            return false;
        }
        return true;
    };
    const QFileDevice::Permissions readable
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QString program
        = AFolder + QStringLiteral("/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!copy(QCoreApplication::applicationFilePath(), program,
            readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return QString();
    static const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]+)"));
    for (const QString& name : { QStringLiteral("LSAN_OPTIONS"), QStringLiteral("ASAN_OPTIONS"),
             QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("TSAN_OPTIONS") }) {
        QString options = AEnvironment.value(name);
        const QRegularExpressionMatch match = suppressions.match(options);
        if (!match.hasMatch())
            continue;
        const QString target = AFolder + QStringLiteral("/") + name.toLower() + QStringLiteral(".supp");
        if (!copy(match.captured(1), target, readable))
            return QString();
        options.replace(match.capturedStart(1), match.capturedLength(1), target);
        AEnvironment.insert(name, options);
    }
    return program;
}

} // namespace

// The child processes. Skipped unless started by a test above.
TEST(DISABLED_SharedFolderChild, Run)
{
    const QString role = qEnvironmentVariable("QUORVIN_DB_CHILD");
    if (role.isEmpty())
        GTEST_SKIP();
    const QString folder = qEnvironmentVariable("QUORVIN_DB_FOLDER");
    const QString machineID = qEnvironmentVariable("QUORVIN_DB_MACHINE");
    const int count = qEnvironmentVariableIntValue("QUORVIN_DB_COUNT");
    TApplicationSession session;
    session.SetMachineID(machineID);
    SetApplicationSession(&session);
    TIniFile ini(folder + QStringLiteral("/State.ini"));
    auto dataBase = TQelDataBase::CreateEx(folder, QStringLiteral("Data"), &ini, &TestTableDescriptors());
    TAccountsTable* accounts = Accounts(*dataBase);
    OnDataBaseTransactionSaved() = [](const QString& AName) {
        std::printf("SAVED %s\n", AName.toUtf8().constData());
        std::fflush(stdout);
    };
    if (role == u"payer") {
        // Pays and renames, waits for the word, then compacts (whole, or
        // dying once the journal is written).
        dataBase->SetBackupTransactions(false);
        dataBase->SetBackupDataFiles(false);
        LoadAccounts(*dataBase, accounts);
        PayAndRename(*dataBase);
        std::printf("PAID\n");
        std::fflush(stdout);
        while (!QFile::exists(folder + QStringLiteral("/compact")))
            QThread::msleep(1);
        RegisterTableSaveFormats();
        TDieAfterJournalFileSystem dying;
        std::optional<TFileSystemInstaller> installed;
        if (qEnvironmentVariable("QUORVIN_DB_COMPACT") == u"half")
            installed.emplace(&dying);
        std::printf("RESULT %d\n", int(dataBase->Compound(false, false, 0)));
        std::fflush(stdout);
        installed.reset();
        dataBase.reset();
        SetApplicationSession(nullptr);
        return;
    }
    if (role == u"member") {
        // One user of the hotel's group: adds a record of its own, then
        // compacts.
        LoadAccounts(*dataBase, accounts);
        accounts->BeginUpdate();
        accounts->AppendWithID(QStringLiteral("by") + machineID);
        accounts->AccountName->SetValue(machineID);
        accounts->Post();
        accounts->EndUpdate();
        RegisterTableSaveFormats();
        const bool compacted = dataBase->Compound(false, false, 0);
        std::printf("RESULT %d %s\n", int(compacted), accounts->Dump().toUtf8().constData());
        std::fflush(stdout);
        dataBase.reset();
        SetApplicationSession(nullptr);
        return;
    }
    LoadAccounts(*dataBase, accounts);
    std::printf("READY\n");
    std::fflush(stdout);
    if (role == u"writer") {
        // Both writers start together.
        while (!QFile::exists(folder + QStringLiteral("/go")))
            QThread::msleep(1);
        const Currency amount = machineID == u"1A2" ? Currency::FromRaw(12500) : Currency::FromRaw(-101);
        for (int i = 0; count == 0 || i < count; ++i)
            Commit(accounts, machineID, i, amount);
    }
    std::printf("RESULT %s\n", accounts->Dump().toUtf8().constData());
    std::fflush(stdout);
    OnDataBaseTransactionSaved() = nullptr;
    dataBase.reset();
    SetApplicationSession(nullptr);
}

TEST_F(SharedFolderTest, TwoWritersAtOnceAndAThirdReaderSeeTheRulesInNameOrder)
{
    Seed();
    const int count = 25;
    auto first = StartChild(QStringLiteral("writer"), QStringLiteral("1A2"), count);
    auto second = StartChild(QStringLiteral("writer"), QStringLiteral("3F0"), count);
    WaitReady(*first);
    WaitReady(*second);
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("go")), "go"));
    for (QProcess* p : { first.get(), second.get() }) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // 1 seed + 2 x 25 commits, none lost or replaced.
    const QStringList files = DataFiles();
    ASSERT_EQ(files.size(), 1 + 2 * count);
    EXPECT_EQ(files.filter(QStringLiteral("}1A2.ts")).size(), 1 + count);
    EXPECT_EQ(files.filter(QStringLiteral("}3F0.ts")).size(), count);

    // A writer never sees the other's files: its own commits only.
    const QStringList firstResults = Results(*first);
    ASSERT_EQ(firstResults.size(), 1);
    EXPECT_TRUE(firstResults[0].startsWith(QStringLiteral("r1A2x0:/0/ ")));
    EXPECT_TRUE(firstResults[0].contains(QStringLiteral("shared:1A2-24//131.25")));
    EXPECT_FALSE(firstResults[0].contains(QStringLiteral("3F0"))) << firstResults[0].toStdString();

    // A third computer opening the table afterwards sees what the rules give
    // for the files in name order: the last edit of the name by name order,
    // and every difference summed.
    auto reader = StartChild(QStringLiteral("reader"), QStringLiteral("0B1"), 0);
    ASSERT_TRUE(reader->waitForFinished(60000));
    EXPECT_EQ(reader->exitCode(), 0);
    const QStringList readerResults = Results(*reader);
    ASSERT_EQ(readerResults.size(), 1);
    const QString expected = ExpectedFromFiles(DataPath());
    EXPECT_EQ(readerResults[0], expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("shared:")
        + (files.last().endsWith(QStringLiteral("1A2.ts")) ? "1A2-24" : "3F0-24")
        + QStringLiteral("//130.9975")));
}

TEST_F(SharedFolderTest, AWriterKilledMidCommitLosesNoRenamedCommit)
{
    Seed();
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("go")), "go"));
    auto writer = StartChild(QStringLiteral("writer"), QStringLiteral("1A2"), 0);
    // Let it commit for a while, then kill it wherever it is.
    QStringList saved;
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (saved.size() < 40 && timer.elapsed() < 60000) {
        writer->waitForReadyRead(100);
        output += writer->readAllStandardOutput();
        saved = QString::fromUtf8(output).split(u'\n').filter(QStringLiteral("SAVED "));
    }
    ::kill(pid_t(writer->processId()), SIGKILL);
    writer->waitForFinished(10000);
    output += writer->readAllStandardOutput();
    saved = QString::fromUtf8(output).split(u'\n').filter(QStringLiteral("SAVED "));
    ASSERT_GE(saved.size(), 40);

    // Every commit reported saved is there, and every transaction file in
    // the folder is whole.
    const QStringList files = DataFiles();
    for (const QString& line : saved)
        EXPECT_TRUE(files.contains(line.mid(6).trimmed())) << line.toStdString();
    for (const QString& name : files)
        EXPECT_NE(LoadTransactionFile(QStringLiteral("SharedDataBase0000001"), DataPath() + name), nullptr)
            << name.toStdString();
    // And a computer opening the folder now loads it by the rules.
    auto dataBase = Open();
    LoadAccounts(*dataBase, Accounts(*dataBase));
    EXPECT_EQ(Accounts(*dataBase)->Dump(), ExpectedFromFiles(DataPath()));
}

TEST_F(SharedFolderTest, DroppedUnsyncedDataLosesNoFinishedCommit)
{
    Seed();
    TFaultFileSystem faults(DefaultFileSystem());
    // Count the operations of one commit first.
    int perCommit = 0;
    {
        TFileSystemInstaller installed(&faults);
        auto dataBase = Open();
        LoadAccounts(*dataBase, Accounts(*dataBase));
        faults.ResetCount();
        Commit(Accounts(*dataBase), QStringLiteral("1A2"), 0, Currency::FromInt(1));
        perCommit = faults.OperationCount();
        faults.ForgetUnsyncedData();
    }
    ASSERT_GT(perCommit, 3);
    // A crash at every operation of a commit: the earlier commits survive,
    // the interrupted one is whole or absent, and the folder still loads.
    for (int k = 1; k <= perCommit; ++k) {
        SCOPED_TRACE(k);
        QStringList before;
        {
            TFileSystemInstaller installed(&faults);
            auto dataBase = Open();
            LoadAccounts(*dataBase, Accounts(*dataBase));
            Commit(Accounts(*dataBase), QStringLiteral("1A2"), 100 + k, Currency::FromInt(1));
            faults.ForgetUnsyncedData();
            before = DataFiles();
            faults.SetFault(TFaultMode::fmStop, k);
            try {
                Commit(Accounts(*dataBase), QStringLiteral("1A2"), 200 + k, Currency::FromInt(1000));
            } catch (const EInOutError&) {
                // The commit could not be written: it says so.
            }
            faults.DropUnsyncedData();
        }
        const QStringList after = DataFiles();
        for (const QString& name : before)
            EXPECT_TRUE(after.contains(name)) << name.toStdString();
        EXPECT_LE(after.size(), before.size() + 1);
        for (const QString& name : after)
            EXPECT_NE(
                LoadTransactionFile(QStringLiteral("SharedDataBase0000001"), DataPath() + name), nullptr)
                << name.toStdString();
        auto dataBase = Open();
        LoadAccounts(*dataBase, Accounts(*dataBase));
        EXPECT_EQ(Accounts(*dataBase)->Dump(), ExpectedFromFiles(DataPath()));
    }
}

// A commit that cannot be written (each step of the write failing in turn,
// the disk full or the folder read-only) raises, and this process holds
// again what the disk holds; the same commit once the fault is gone is
// written once. A backup copy failing alone is only reported.
TEST_F(SharedFolderTest, ACommitThatCannotBeWrittenRaisesAndMemoryStaysAsTheDisk)
{
    Seed();
    const TActiveLanguage english(LangEnglishUS);
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    auto dataBase = Open();
    TAccountsTable* accounts = Accounts(*dataBase);
    LoadAccounts(*dataBase, accounts);
    int written = 0;
    for (const int error : { ENOSPC, EROFS }) {
        for (const char* step :
            { "NewWritableFile", "Append", "Sync", "RenameFileNoReplace", "SyncFolder" }) {
            SCOPED_TRACE(std::string(step) + " " + strerror(error));
            const QStringList before = DataFiles(QStringLiteral("*"));
            const QString held = accounts->Dump();
            faults.SetFaultError(error);
            faults.SetFaultAt(TFaultMode::fmFailOnce, QString::fromLatin1(step));
            QString message;
            try {
                Commit(accounts, QStringLiteral("1A2"), written, Currency::FromInt(7));
                ADD_FAILURE() << "no exception";
            } catch (const EInOutError& E) {
                message = E.Message();
            }
            EXPECT_TRUE(faults.FaultHappened());
            // The report of a file that cannot be saved, naming it (never a
            // temporary name) and the reason.
            EXPECT_TRUE(
                message.startsWith(QStringLiteral("The change was not saved in the file ") + DataPath()))
                << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("{A}1A2.ts: ") + FileErrorReason(error) + u'.'))
                << message.toStdString();
            EXPECT_EQ(dataBase->TransactionUpdateCount(), 0);
            // Neither the file nor a temporary one, and memory as before.
            EXPECT_EQ(DataFiles(QStringLiteral("*")), before);
            EXPECT_EQ(accounts->Dump(), held);
            EXPECT_FALSE(accounts->Locate(QStringLiteral("r1A2x%1").arg(written)));

            // The fault cleared: the same commit, once.
            Commit(accounts, QStringLiteral("1A2"), written, Currency::FromInt(7));
            ++written;
            EXPECT_EQ(DataFiles().size(), before.filter(QStringLiteral(".ts")).size() + 1);
        }
    }
    faults.SetFaultError(ENOSPC);
    faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("RenameFile"));
    EXPECT_NO_THROW(Commit(accounts, QStringLiteral("1A2"), written, Currency::FromInt(7)));
    EXPECT_TRUE(faults.FaultHappened());
    ++written;

    ASSERT_TRUE(accounts->Locate(QStringLiteral("shared")));
    EXPECT_EQ(accounts->Balance->Value(), Currency::FromInt(100 + 7 * written));
    // Another computer reads what this one holds.
    auto reader = StartChild(QStringLiteral("reader"), QStringLiteral("0B1"), 0);
    ASSERT_TRUE(reader->waitForFinished(60000));
    EXPECT_EQ(Results(*reader), QStringList { accounts->Dump() });
}

// Where the database folder's file system has no rename that never
// replaces (the NFS client): a commit whose hard link the share's server
// made but answered "taken" (its answer lost, the request sent again) is
// one change file, and a payment difference is replayed once by a computer
// that opens the folder. Where it has no hard links either, the commit is
// refused saying what the file system lacks, in the interface's language,
// and leaves nothing.
TEST_F(SharedFolderTest, WithoutTheRenameFlagACommitIsSavedOnceOrRefusedNamingTheFileSystem)
{
    Seed();
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    faults.SetNoRenameFlag(TNoRenameFlag::nrfLinkMadeThenExists);
    auto dataBase = Open();
    TAccountsTable* accounts = Accounts(*dataBase);
    LoadAccounts(*dataBase, accounts);
    QStringList before = DataFiles(QStringLiteral("*"));
    Commit(accounts, QStringLiteral("1A2"), 1, Currency::FromInt(50));
    const QStringList after = DataFiles(QStringLiteral("*"));
    EXPECT_EQ(after.size(), before.size() + 1) << after.join(u' ').toStdString();
    {
        auto reader = Open();
        TAccountsTable* read = Accounts(*reader);
        LoadAccounts(*reader, read);
        ASSERT_TRUE(read->Locate(QStringLiteral("shared")));
        EXPECT_EQ(read->Balance->Value(), Currency::FromInt(150));
    }

    faults.SetNoRenameFlag(TNoRenameFlag::nrfLinkRefused);
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        SCOPED_TRACE(language);
        const TActiveLanguage active(language);
        before = DataFiles(QStringLiteral("*"));
        QString message;
        try {
            Commit(accounts, QStringLiteral("1A2"), 2, Currency::FromInt(50));
            ADD_FAILURE() << "no exception";
        } catch (const EInOutError& E) {
            message = E.Message();
        }
        EXPECT_TRUE(message.startsWith(
            (language == LangRussian ? QStringLiteral("Изменение не сохранено в файл ")
                                     : QStringLiteral("The change was not saved in the file "))
            + DataPath()))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(language == LangRussian
                ? QStringLiteral("{A}1A2.ts: файловая система папки базы не поддерживает ни переименование "
                                 "файлов без замены, ни жёсткие ссылки.")
                : QStringLiteral("{A}1A2.ts: the file system of the database folder supports neither "
                                 "renaming without replacing nor hard links.")))
            << message.toStdString();
        EXPECT_EQ(DataFiles(QStringLiteral("*")), before);
    }
    ASSERT_TRUE(accounts->Locate(QStringLiteral("shared")));
    EXPECT_EQ(accounts->Balance->Value(), Currency::FromInt(150));
}

// A process that loaded one table (and so listed the transaction files and
// read those that name it) and loads another after a computer compacted
// (whole, or killed once its journal was written) reads exactly what a
// fresh process reads: no payment twice, no older rename over a newer one.
// Both orders: the first table loaded before and after the other
// computer's commits. The four cases run side by side.
TEST_F(SharedFolderTest, ATableLoadedAfterACompactionElsewhereSeesExactlyTheDisk)
{
    struct TCase
    {
        QString Mode;
        bool ListedFirst = false;
        std::unique_ptr<QTemporaryDir> Folder;
        std::unique_ptr<TQelDataBase> DataBase;
        std::unique_ptr<QProcess> Payer;
        std::unique_ptr<QProcess> Reader;
        QString Held;
    };
    std::vector<TCase> cases;
    for (const char* mode : { "whole", "half" })
        for (const bool listedFirst : { true, false }) {
            TCase c;
            c.Mode = QString::fromLatin1(mode);
            c.ListedFirst = listedFirst;
            c.Folder = std::make_unique<QTemporaryDir>();
            cases.push_back(std::move(c));
        }
    // The rooms table reads the files that name the rooms, the payments
    // among them, and keeps them for the next table.
    auto openAndLoadRooms = [](TCase& ACase) {
        ACase.DataBase = TQelDataBase::CreateEx(
            ACase.Folder->path(), QStringLiteral("Data"), nullptr, &TestTableDescriptors());
        ACase.DataBase->Table(&RoomsSlot)->IncRefCount();
    };
    for (TCase& c : cases) {
        // The folder: the shared record, and two payments of 10, each with
        // a room.
        {
            auto seed = TQelDataBase::CreateEx(
                c.Folder->path(), QStringLiteral("Data"), nullptr, &TestTableDescriptors());
            seed->SetDataBaseID(QStringLiteral("SharedDataBase0000001"));
            TAccountsTable* accounts = Accounts(*seed);
            TQelTable* rooms = seed->Table(&RoomsSlot);
            accounts->IncRefCount();
            rooms->IncRefCount();
            for (int i = 0; i < 2; ++i) {
                seed->BeginTransaction(qtpNormal);
                accounts->BeginUpdate();
                if (i == 0) {
                    accounts->AppendWithID(QStringLiteral("shared"));
                    accounts->AccountName->SetValue(QStringLiteral("seed"));
                    accounts->Balance->SetValue(Currency::FromInt(100));
                    accounts->Post();
                }
                ASSERT_TRUE(accounts->Locate(QStringLiteral("shared")));
                accounts->Edit();
                accounts->Balance->SetValue(accounts->Balance->Value() + Currency::FromInt(10));
                accounts->Post();
                accounts->EndUpdate();
                rooms->BeginUpdate();
                rooms->AppendWithID(QStringLiteral("seed%1").arg(i));
                rooms->Post();
                rooms->EndUpdate();
                seed->EndTransaction();
            }
            rooms->DecRefCount();
            accounts->DecRefCount();
        }
        if (c.ListedFirst)
            openAndLoadRooms(c);
        CompactMode = c.Mode;
        c.Payer = StartChildAt(c.Folder->path(), QStringLiteral("payer"), QStringLiteral("0C3"), 0);
    }
    for (TCase& c : cases) {
        SCOPED_TRACE(
            (c.Mode + (c.ListedFirst ? " listed first" : " listed after the commits")).toStdString());
        QElapsedTimer timer;
        timer.start();
        while (!Output[c.Payer.get()].contains("PAID\n") && timer.elapsed() < 60000) {
            c.Payer->waitForReadyRead(100);
            Output[c.Payer.get()] += c.Payer->readAllStandardOutput();
        }
        ASSERT_TRUE(Output[c.Payer.get()].contains("PAID\n"));
        if (!c.ListedFirst)
            openAndLoadRooms(c);
        ASSERT_TRUE(WriteWholeFile(c.Folder->filePath(QStringLiteral("compact")), "go"));
    }
    for (TCase& c : cases) {
        SCOPED_TRACE(
            (c.Mode + (c.ListedFirst ? " listed first" : " listed after the commits")).toStdString());
        ASSERT_TRUE(c.Payer->waitForFinished(120000));
        EXPECT_EQ(c.Payer->exitCode(), 0) << c.Payer->readAllStandardError().toStdString();
        if (c.Mode == u"half")
            EXPECT_TRUE(QFile::exists(c.Folder->filePath(QStringLiteral("Data/")) + CompoundJournalName));
        else
            EXPECT_EQ(Results(*c.Payer), QStringList { QStringLiteral("1") });
        // Now this process loads the accounts (and a third table).
        c.DataBase->Table(&PersonsSlot)->IncRefCount();
        TAccountsTable* accounts = Accounts(*c.DataBase);
        accounts->IncRefCount();
        c.Held = accounts->Dump();
        accounts->DecRefCount();
        EXPECT_EQ(c.Held, QStringLiteral("shared:name 39//170"));
        c.Reader = StartChildAt(c.Folder->path(), QStringLiteral("reader"), QStringLiteral("0D4"), 0);
    }
    for (TCase& c : cases) {
        SCOPED_TRACE(
            (c.Mode + (c.ListedFirst ? " listed first" : " listed after the commits")).toStdString());
        ASSERT_TRUE(c.Reader->waitForFinished(60000));
        EXPECT_EQ(Results(*c.Reader), QStringList { c.Held });
        c.DataBase.reset();
    }
}

// Two users of the hotel's group, each under the umask 022 most systems
// give, on a setgid folder of the group (2770): the first makes the
// database, the second commits and compacts it. Every folder the first made
// is the group's (2770), never world-writable. It makes the users and the
// group, so it runs as root only.
TEST_F(SharedFolderTest, ASecondUserOfTheGroupCommitsAndCompactsWhatTheFirstMade)
{
    const TGroupMembers members(
        QStringLiteral("qvhotel"), { QStringLiteral("qvadmin"), QStringLiteral("qvdesk") });
    if (!members.Made())
        GTEST_SKIP() << "two users of a group could not be made: " << members.Why().toStdString();
    const QStringList& users = members.Users();

    // Under the system's /tmp, which every user can pass through, wherever
    // the test program and TMPDIR lie.
    QTemporaryDir top(QStringLiteral("/tmp/quorvin-group-XXXXXX"));
    ASSERT_TRUE(top.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    const QString bin = top.filePath(QStringLiteral("bin"));
    ASSERT_EQ(::mkdir(QFile::encodeName(bin).constData(), 0755), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString why;
    const QString program = CopyOfThisProgramFor(bin, env, why);
    ASSERT_FALSE(program.isEmpty()) << why.toStdString();
    const QString shared = top.filePath(QStringLiteral("shared"));
    const QByteArray sharedName = QFile::encodeName(shared);
    ASSERT_EQ(::mkdir(sharedName.constData(), 0700), 0);
    const gid_t gid = members.Gid();
    ASSERT_NE(gid, gid_t(-1));
    ASSERT_EQ(::chown(sharedName.constData(), 0, gid), 0);
    ASSERT_EQ(::chmod(sharedName.constData(), 02770), 0);
    const QString folder = shared + QStringLiteral("/DataBase");

    QStringList results;
    for (int i = 0; i < users.size(); ++i) {
        const uid_t uid = members.Uid(i);
        ASSERT_NE(uid, uid_t(-1));
        // The user's own runtime folder (its per-computer locks) and home.
        const QString runtime = top.filePath(QStringLiteral("run-") + users[i]);
        ASSERT_TRUE(MakeOwnFolder(runtime));
        ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), uid, gid), 0);
        QProcess process;
        env.insert(QStringLiteral("QUORVIN_DB_CHILD"), QStringLiteral("member"));
        env.insert(QStringLiteral("QUORVIN_DB_FOLDER"), folder);
        env.insert(
            QStringLiteral("QUORVIN_DB_MACHINE"), i == 0 ? QStringLiteral("A01") : QStringLiteral("B02"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), runtime);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(runtime);
        process.setChildProcessModifier([uid, gid] {
            ::umask(022);
            if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(97);
        });
        process.start(program,
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=DISABLED_SharedFolderChild.Run") });
        ASSERT_TRUE(process.waitForFinished(120000))
            << users[i].toStdString() << " could not run " << program.toStdString() << ": "
            << process.errorString().toStdString() << " (exit " << process.exitCode() << ") "
            << process.readAllStandardError().toStdString();
        const QStringList lines = Results(process);
        EXPECT_EQ(process.exitCode(), 0) << users[i].toStdString() << ": " << Output[&process].toStdString()
                                         << process.readAllStandardError().toStdString();
        Output.remove(&process);
        ASSERT_EQ(lines.size(), 1) << users[i].toStdString();
        results.append(lines[0]);
    }
    // The second compacted, and saw the first's record beside its own.
    EXPECT_TRUE(results[1].startsWith(QStringLiteral("1 "))) << results[1].toStdString();
    EXPECT_TRUE(results[1].contains(QStringLiteral("byA01:A01"))) << results[1].toStdString();
    EXPECT_TRUE(results[1].contains(QStringLiteral("byB02:B02"))) << results[1].toStdString();
    for (const char* name : { "", "/Data", "/Backups" }) {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(folder + QLatin1String(name)).constData(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, mode_t(02770)) << name;
        EXPECT_EQ(st.st_uid, members.Uid(0)) << name;
        EXPECT_EQ(st.st_gid, gid) << name;
    }
}
