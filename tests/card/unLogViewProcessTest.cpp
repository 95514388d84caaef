// Undo against other computers: child processes of this test program open
// the same database folder as other computers (a machine identifier and a
// runtime folder of their own each) to read it back or to compact it.
#include "LogTestSupport.h"
#include "engine/unQelCompound.h"
#include "support/PathRoutedFileSystem.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace {

bool WaitForFile(const QString& AFileName)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(AFileName) && timer.elapsed() < 60000)
        QThread::usleep(500);
    return QFile::exists(AFileName);
}

// Runs AWork once, just before the first transaction file is deleted: at
// that moment the undo holds the compaction locker.
class TRunBeforeFirstDelete : public TPathRoutedFileSystem
{
public:
    std::function<void()> Work;
    bool DeleteFile(const QString& AFileName) override
    {
        if (AFileName.endsWith(QLatin1String(".ts")) && Work)
            std::exchange(Work, nullptr)();
        return TPosixFileSystem::DeleteFile(AFileName);
    }
};

// The outcome of a compaction as a child prints it.
QString Outcome(TCompoundOutcome AOutcome, bool ALockedElsewhereLogged = false)
{
    return QStringLiteral("%1 %2").arg(int(AOutcome)).arg(int(ALockedElsewhereLogged));
}

} // namespace

// The children: "reader" prints the test table's names and the number of
// cancelled journal rows; "compactor" compacts once (pausing or dying at a
// step when told); "cycler" compacts once per round when the parent says go.
TEST_F(LogViewTest, DISABLED_Child)
{
    const QString role = qEnvironmentVariable("QUORVIN_LOG_CHILD");
    if (role.isEmpty())
        GTEST_SKIP();
    const QString folder = qEnvironmentVariable("QUORVIN_LOG_FOLDER");
    Log->DecRefCount();
    Log = nullptr;
    Table = nullptr;
    DataBase.reset();
    Session->SetMachineID(qEnvironmentVariable("QUORVIN_LOG_MACHINE"));
    DataBase = TQelDataBase::CreateEx(folder, QStringLiteral("Data"), Ini.get());
    Table = DataBase->CreateTable<TCardTestTable>(
        QStringLiteral("K"), QStringLiteral("CardTest"), { qtoAttachedFiles });
    Table->IncRefCount();
    Log = LogTableOf(DataBase.get());
    Log->IncRefCount();
    QString result;
    if (role == u"reader") {
        result = ReadBack();
    } else if (role == u"compactor") {
        StopAtCompoundStep(folder, qEnvironmentVariable("QUORVIN_LOG_STEP"),
            qEnvironmentVariable("QUORVIN_LOG_ACTION") == u"kill");
        TTestLog log;
        TCompoundOutcome outcome = TCompoundOutcome::coFailed;
        DataBase->Compound(false, false, 0, &outcome);
        const QStringList lines = log.Lines();
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const QString& ALine) {
            return ALine.contains(QStringLiteral("LockExternalCompoundFailed"));
        });
        result = Outcome(outcome, logged);
        ResetCompoundHooks();
    } else if (role == u"cycler") {
        for (int round = 0;; ++round) {
            const QString go = folder + QStringLiteral("/go%1").arg(round);
            const QString stop = folder + QStringLiteral("/stop");
            while (!QFile::exists(go) && !QFile::exists(stop))
                QThread::usleep(200);
            if (!QFile::exists(go))
                break;
            TCompoundOutcome outcome = TCompoundOutcome::coFailed;
            DataBase->Compound(false, false, 0, &outcome);
            WriteWholeFile(folder + QStringLiteral("/done%1").arg(round), QByteArray::number(int(outcome)));
        }
        result = QStringLiteral("cycled");
    }
    std::printf("RESULT %s\n", result.toUtf8().constData());
    std::fflush(stdout);
}

// An undo here is seen by another computer: the record gone, its
// cancelled copy in the journal.
TEST_F(LogViewTest, AnotherComputerSeesTheUndo)
{
    AddRecord(QStringLiteral("kept"));
    const TID undone = AddRecord(QStringLiteral("undone"));
    MessageBox.Answer = IDYES;
    ASSERT_TRUE(TLogView::UndoActions({ LogRowOf(undone) }));
    auto reader = StartLogChild(QStringLiteral("reader"), Dir.path(), QStringLiteral("0B1"));
    EXPECT_EQ(ChildResult(*reader), QStringLiteral("kept|1"));
}

// Another computer compacting holds the locker: the undo is refused and
// deletes nothing; once the compaction folded the file, the undo is refused
// as a compacted transaction. A compaction that stopped right after it
// committed its journal leaves the files it names behind: they cannot be
// undone either, and stay.
TEST_F(LogViewTest, UndoWhileAnotherComputerCompacts)
{
    const TID row = LogRowOf(AddRecord(QStringLiteral("r")));
    MessageBox.Answer = IDYES;
    auto holder = StartLogChild(QStringLiteral("compactor"), Dir.path(), QStringLiteral("0B1"),
        QStringLiteral("Locked"), QStringLiteral("pause"));
    ASSERT_TRUE(WaitForFile(Dir.filePath(QStringLiteral("paused"))));
    {
        const QStringList files = DataFiles();
        const int records = LogRecords();
        try {
            TLogView::UndoActions({ row });
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), UndoCompactingMessage());
        }
        EXPECT_EQ(DataFiles(), files);
        EXPECT_EQ(LogRecords(), records);
    }
    WriteWholeFile(Dir.filePath(QStringLiteral("resume")), "");
    EXPECT_EQ(ChildResult(*holder), Outcome(TCompoundOutcome::coDone));
    ExpectRefused({ row }, UndoNotExistsMessage(TimeOf(row)));

    QFile::remove(Dir.filePath(QStringLiteral("paused")));
    QFile::remove(Dir.filePath(QStringLiteral("resume")));
    const TID named = LogRowOf(AddRecord(QStringLiteral("named")));
    const QString file = TransactionOf(named);
    auto dying = StartLogChild(QStringLiteral("compactor"), Dir.path(), QStringLiteral("0C2"),
        QStringLiteral("JournalWritten"), QStringLiteral("kill"));
    ASSERT_TRUE(dying->waitForFinished(120000));
    ASSERT_EQ(dying->exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(DataFiles().contains(file));
    ExpectRefused({ named }, UndoNotExistsMessage(TimeOf(named)));
    EXPECT_TRUE(DataFiles().contains(file));
}

// The undo holds the locker while it deletes: another computer's compaction
// then folds nothing, and a third computer reads the undone change absent.
TEST_F(LogViewTest, AnotherComputersCompactionWaitsForTheUndo)
{
    AddRecord(QStringLiteral("kept"));
    const TID row = LogRowOf(AddRecord(QStringLiteral("undone")));
    MessageBox.Answer = IDYES;
    TRunBeforeFirstDelete fileSystem;
    QString compaction;
    QStringList during;
    const QStringList before = DataFiles();
    fileSystem.Work = [&] {
        auto other = StartLogChild(QStringLiteral("compactor"), Dir.path(), QStringLiteral("0B1"));
        compaction = ChildResult(*other);
        during = DataFiles();
    };
    {
        TFileSystemInstaller installer(&fileSystem);
        EXPECT_TRUE(TLogView::UndoActions({ row }));
    }
    EXPECT_EQ(compaction, Outcome(TCompoundOutcome::coLockedElsewhere, true));
    EXPECT_EQ(during, before);
    auto reader = StartLogChild(QStringLiteral("reader"), Dir.path(), QStringLiteral("0C2"));
    EXPECT_EQ(ChildResult(*reader), QStringLiteral("kept|1"));
}

// Undo here and compaction on another computer at random moments: every
// undo reported done is absent after a reload, every refused one present.
TEST_F(LogViewTest, UndoAndCompactionAtRandom)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    MessageBox.Answer = IDYES;
    auto cycler = StartLogChild(QStringLiteral("cycler"), Dir.path(), QStringLiteral("0B1"));
    TIDs undone, refused;
    for (int round = 0; round < 50; ++round) {
        const TID record = AddRecord(QStringLiteral("r%1").arg(round));
        const TID row = LogRowOf(record);
        // The undo before the compaction starts, as it starts, or while it
        // may run.
        const int order = random.bounded(3);
        if (order > 0)
            WriteWholeFile(Dir.filePath(QStringLiteral("go%1").arg(round)), "");
        if (order == 2)
            QThread::usleep(random.bounded(200000));
        try {
            if (TLogView::UndoActions({ row }))
                undone << record;
            else
                ADD_FAILURE() << "neither done nor refused in round " << round;
        } catch (const Exception& e) {
            const bool known
                = e.Message() == UndoCompactingMessage() || e.Message() == UndoNotExistsMessage(TimeOf(row));
            EXPECT_TRUE(known) << e.Message().toStdString();
            refused << record;
        }
        if (order == 0)
            WriteWholeFile(Dir.filePath(QStringLiteral("go%1").arg(round)), "");
        ASSERT_TRUE(WaitForFile(Dir.filePath(QStringLiteral("done%1").arg(round))));
    }
    WriteWholeFile(Dir.filePath(QStringLiteral("stop")), "");
    EXPECT_EQ(ChildResult(*cycler), QStringLiteral("cycled"));
    EXPECT_EQ(undone.size() + refused.size(), 50);
    RecordProperty("undone", int(undone.size()));
    RecordProperty("refused", int(refused.size()));
    Log->DecRefCount();
    OpenDataBase();
    Log = LogTableOf(DataBase.get());
    Log->IncRefCount();
    for (const TID& record : undone)
        EXPECT_EQ(FieldOf(record, Table->Name), QString()) << record.toStdString();
    for (const TID& record : refused)
        EXPECT_NE(FieldOf(record, Table->Name), QString()) << record.toStdString();
}
