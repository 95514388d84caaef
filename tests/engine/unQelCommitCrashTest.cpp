// Commits with their Backups copies cut off at any moment: by SIGKILL in a
// committing child process, and by a crash (unsynced data dropped) at
// every operation of a commit, with and without hard links; and copies
// that fail while the commit stands.
#include "support/ActiveLanguage.h"
#include "support/PathRoutedFileSystem.h"
#include "support/RecordingMessageBox.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "QelDataBaseTestSupport.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuUiServices.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CommitCrashTest : public DataBaseFixture
{
protected:
    QString BackupPath() const { return Dir.filePath(QStringLiteral("Backups")) + u'/'; }
    // One commit of one action; returns the file's name.
    static void CommitOne(TQelDataBase& ADataBase, const QString& AID)
    {
        ADataBase.BeginTransaction(qtpNormal);
        ADataBase.Transaction()->WriteActionAdd(QStringLiteral("Accounts"), AID);
        ADataBase.Transaction()->AddTableCharNameUsed(QStringLiteral("A"));
        ADataBase.EndTransaction();
    }
    // Every transaction file is whole; every Backups copy that is there is
    // the same bytes as its file.
    void ExpectFolderWhole()
    {
        for (const QString& name : DataFiles())
            EXPECT_NE(LoadTransactionFile(QString(), DataPath() + name), nullptr) << name.toStdString();
        for (const QString& name : BackupFiles()) {
            if (name.endsWith(QStringLiteral(".ts"))) {
                EXPECT_EQ(ReadWholeFile(BackupPath() + name), ReadWholeFile(DataPath() + name))
                    << name.toStdString();
            }
        }
    }
};

} // namespace

// A child process commits in a loop and is killed (SIGKILL) at a random
// moment, 50 times over one folder: every commit it reported has its file
// and its whole Backups copy, and nothing in either folder is partial.
TEST_F(CommitCrashTest, AChildKilledWhileCommittingLosesNoReturnedCommitNorItsBackup)
{
    QRandomGenerator random(71);
    QStringList returned;
    // Opened here, so that each child only commits (a child sets up nothing
    // of its own: it costs little more than the fork).
    auto opened = Open();
    for (int round = 0; round < 50; ++round) {
        // A clock of its own for each child, so that names need not move on.
        SetTime(2024, 2, 9, 13, round, 0, 0);
        int lines[2];
        ASSERT_EQ(::pipe(lines), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(lines[0]);
            OnDataBaseTransactionSaved() = [&](const QString& AName) {
                const QByteArray line = "SAVED " + AName.toUtf8() + '\n';
                if (::write(lines[1], line.constData(), size_t(line.size())) != line.size())
                    std::_Exit(3);
            };
            try {
                for (int i = 0;; ++i)
                    CommitOne(*opened, QStringLiteral("k%1x%2").arg(round).arg(i));
            } catch (...) {
                std::_Exit(2);
            }
        }
        ::close(lines[1]);
        // Kill after a random number of reported commits (none included)
        // and a random wait within the next one.
        const int wanted = int(random.bounded(3));
        QByteArray output;
        while (output.count('\n') < wanted) {
            char buffer[512];
            const ssize_t got = ::read(lines[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            output.append(buffer, got);
        }
        ::usleep(useconds_t(random.bounded(3000)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;
        for (;;) {
            char buffer[512];
            const ssize_t got = ::read(lines[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            output.append(buffer, got);
        }
        ::close(lines[0]);
        for (const QString& line : QString::fromUtf8(output).split(u'\n'))
            if (line.startsWith(QStringLiteral("SAVED ")))
                returned.append(line.mid(6));
    }
    opened.reset();
    EXPECT_GE(returned.size(), 30);
    const QStringList files = DataFiles();
    const QStringList backups = BackupFiles();
    for (const QString& name : returned) {
        EXPECT_TRUE(files.contains(name)) << name.toStdString();
        EXPECT_TRUE(backups.contains(name)) << name.toStdString();
    }
    ExpectFolderWhole();
    // The folder loads: every transaction file adds its record.
    auto dataBase = Open();
    auto* accounts = static_cast<TAccountsTable*>(dataBase->Table(&AccountsSlot));
    LoadAccounts(*dataBase, accounts);
    EXPECT_EQ(accounts->RecordCount(), files.size());
    accounts->DecRefCount();
}

// A crash at every operation of a commit, where the folder allows hard
// links and where it does not, and where its file system has no rename that
// never replaces (the change file's name taken by a link, the staged name
// removed after it, as on NFS): the commits before it keep their files, the
// interrupted one is whole or absent, and every Backups copy left is whole
// (a copy's folder is not flushed, so the newest copies may be gone: the
// commit itself is in the data folder).
TEST_F(CommitCrashTest, ACrashAtAnyOperationLeavesNoPartialBackup)
{
    struct TCase
    {
        const char* Name;
        bool Links;
        TNoRenameFlag Rename;
    };
    const TCase cases[] = {
        { "links", true, TNoRenameFlag::nrfOff },
        { "copies", false, TNoRenameFlag::nrfOff },
        { "no rename flag", true, TNoRenameFlag::nrfLinkMade },
    };
    for (int c = 0; c < int(std::size(cases)); ++c) {
        const TCase& test = cases[c];
        SCOPED_TRACE(test.Name);
        TFaultFileSystem faults(DefaultFileSystem());
        faults.SetLinksSupported(test.Links);
        faults.SetNoRenameFlag(test.Rename);
        int perCommit = 0;
        {
            TFileSystemInstaller installed(&faults);
            auto dataBase = Open();
            faults.ResetCount();
            CommitOne(*dataBase, QStringLiteral("count%1").arg(c));
            perCommit = faults.OperationCount();
            faults.ForgetUnsyncedData();
        }
        ASSERT_GT(perCommit, 3);
        for (int k = 1; k <= perCommit + 1; ++k) {
            SCOPED_TRACE(k);
            QStringList before;
            {
                TFileSystemInstaller installed(&faults);
                auto dataBase = Open();
                SetTime(2024, 2, 9, 14, c + 1, k, 0);
                CommitOne(*dataBase, QStringLiteral("a%1x%2").arg(k).arg(c));
                faults.ForgetUnsyncedData();
                before = DataFiles();
                faults.SetFault(TFaultMode::fmStop, k);
                try {
                    CommitOne(*dataBase, QStringLiteral("b%1x%2").arg(k).arg(c));
                } catch (const EInOutError&) {
                    // The commit could not be written: it says so.
                }
                faults.DropUnsyncedData();
            }
            const QStringList after = DataFiles();
            for (const QString& name : before)
                EXPECT_TRUE(after.contains(name)) << name.toStdString();
            EXPECT_LE(after.size(), before.size() + 1);
            ExpectFolderWhole();
        }
    }
}

namespace {

// A folder where a compaction folds every transaction file in and deletes
// it the moment it is written: the Backups link finds it gone. With
// FailCopies the copy cannot be written either (the disk is full). The
// Backups folder held open links and renames through these methods.
class TFoldingFileSystem : public TPathRoutedFileSystem
{
public:
    bool FailCopies = false;
    QByteArray Folded; // the last file's bytes
    bool LinkFile(const QString& AExisting, const QString& ANewName) override
    {
        Folded = ReadWholeFile(AExisting);
        TPosixFileSystem::DeleteFile(AExisting);
        return TPosixFileSystem::LinkFile(AExisting, ANewName);
    }
    void RenameFile(const QString& AFrom, const QString& ATo) override
    {
        if (FailCopies && ATo.contains(QStringLiteral("/Backups/")))
            throw EInOutError(
                QStringLiteral("Cannot rename file to \"%1\": No space left on device").arg(ATo));
        TPosixFileSystem::RenameFile(AFrom, ATo);
    }
};

} // namespace

// A commit whose Backups copy cannot be linked (the file already folded in
// and deleted by a compaction) is saved: the copy is written from the
// commit's bytes; when that fails too, a warning is logged. Either way the
// commit returns, is reported saved, and nothing is shown.
TEST_F(CommitCrashTest, ACommitWhoseBackupCopyFailsIsReportedSaved)
{
    const TActiveLanguage english(LangEnglishUS);
    TTestLog log;
    TRecordingMessageBox box;
    SetMessageBoxService(&box);
    QStringList saved;
    OnDataBaseTransactionSaved() = [&](const QString& AName) { saved.append(AName); };
    const auto restore = qScopeGuard([] {
        OnDataBaseTransactionSaved() = nullptr;
        SetMessageBoxService(nullptr);
    });
    for (const bool failCopies : { false, true }) {
        SCOPED_TRACE(failCopies ? "no copy either" : "copied");
        TFoldingFileSystem folding;
        folding.FailCopies = failCopies;
        TFileSystemInstaller installed(&folding);
        auto dataBase = Open();
        saved.clear();
        log.Clear();
        EXPECT_NO_THROW(CommitOne(*dataBase, failCopies ? QStringLiteral("f2") : QStringLiteral("f1")));
        ASSERT_EQ(saved.size(), 1);
        EXPECT_FALSE(folding.Folded.isEmpty());
        const QString lines = log.Lines().join(u'\n');
        EXPECT_TRUE(lines.contains(QStringLiteral("W;Transaction.BackupLinkFailed Cannot link file to \"")
            + BackupPath() + saved[0] + QStringLiteral("\": there is no such folder or file")))
            << lines.toStdString();
        if (failCopies) {
            EXPECT_FALSE(QFile::exists(BackupPath() + saved[0]));
            EXPECT_TRUE(lines.contains(QStringLiteral("W;Transaction.BackupNotSaved ")))
                << lines.toStdString();
        } else {
            EXPECT_EQ(ReadWholeFile(BackupPath() + saved[0]), folding.Folded);
        }
        EXPECT_FALSE(lines.contains(QStringLiteral("E;"))) << lines.toStdString();
    }
    EXPECT_EQ(box.Texts, QStringList());
}
