// Several computers on one database folder, below the shell: real child
// processes (this test binary run again with a role in its environment)
// write and read one folder at the same time.
#include "support/TestUtils.h"

#include "QelDataBaseTestSupport.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuKnot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>

namespace {

// The table's first load: its files, then the transaction files naming it.
void LoadAccounts(TQelDataBase& ADataBase, TAccountsTable* AAccounts)
{
    ADataBase.ApplyTransactions(AAccounts);
}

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
    struct TRow { QString Name; QString Count; Currency Balance; bool HasBalance = false; };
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
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVIN_DB_CHILD"), ARole);
        env.insert(QStringLiteral("QUORVIN_DB_FOLDER"), Dir.path());
        env.insert(QStringLiteral("QUORVIN_DB_MACHINE"), AMachineID);
        env.insert(QStringLiteral("QUORVIN_DB_COUNT"), QString::number(ACount));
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
    // The child's lines "RESULT <text>".
    QStringList Results(QProcess& AProcess)
    {
        Output[&AProcess] += AProcess.readAllStandardOutput();
        QStringList results;
        for (const QString& line : QString::fromUtf8(Output[&AProcess]).split(u'\n'))
            if (line.startsWith(QStringLiteral("RESULT ")))
                results.append(line.mid(7));
        return results;
    }
    QHash<QProcess*, QByteArray> Output;
};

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
    EXPECT_TRUE(expected.contains(QStringLiteral("shared:") + (files.last().endsWith(QStringLiteral("1A2.ts")) ? "1A2-24" : "3F0-24")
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
            Commit(Accounts(*dataBase), QStringLiteral("1A2"), 200 + k, Currency::FromInt(1000));
            faults.DropUnsyncedData();
        }
        const QStringList after = DataFiles();
        for (const QString& name : before)
            EXPECT_TRUE(after.contains(name)) << name.toStdString();
        EXPECT_LE(after.size(), before.size() + 1);
        for (const QString& name : after)
            EXPECT_NE(LoadTransactionFile(QStringLiteral("SharedDataBase0000001"), DataPath() + name), nullptr)
                << name.toStdString();
        auto dataBase = Open();
        LoadAccounts(*dataBase, Accounts(*dataBase));
        EXPECT_EQ(Accounts(*dataBase)->Dump(), ExpectedFromFiles(DataPath()));
    }
}
