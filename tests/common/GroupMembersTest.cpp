// The tests' helper that makes other members of a hotel's group
// (tests/support/GroupMembers.h): it removes only what it made, and no one
// but root steers it. Run as root (else skipped), under umask 000, each case
// with a notes folder of its own; every account a case makes itself it
// removes again.
#include "tests/support/GroupMembers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <shadow.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accounts and groups a case makes itself, as another program or a person
// would: removed at its end, only those it made.
class TOwnAccounts
{
public:
    TOwnAccounts() = default;
    TOwnAccounts(const TOwnAccounts&) = delete;
    TOwnAccounts& operator=(const TOwnAccounts&) = delete;
    ~TOwnAccounts()
    {
        for (const QString& user : FUsers)
            if (::getpwnam(user.toUtf8().constData()))
                TGroupMembers::Run(QStringLiteral("userdel"), { user });
        for (const QString& group : FGroups)
            if (::getgrnam(group.toUtf8().constData()))
                TGroupMembers::Run(QStringLiteral("groupdel"), { group });
    }
    bool AddUser(const QString& AName)
    {
        if (::getpwnam(AName.toUtf8().constData())
            || !TGroupMembers::Run(QStringLiteral("useradd"),
                { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"), QStringLiteral("nogroup"),
                    QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), AName }))
            return false;
        FUsers << AName;
        return true;
    }
    bool AddGroup(const QString& AName)
    {
        if (::getgrnam(AName.toUtf8().constData())
            || !TGroupMembers::Run(QStringLiteral("groupadd"), { AName }))
            return false;
        FGroups << AName;
        return true;
    }

private:
    QStringList FUsers;
    QStringList FGroups;
};

bool UserExists(const QString& AName)
{
    return ::getpwnam(AName.toUtf8().constData()) != nullptr;
}

// By name: a group's id, once the group is gone, may be given meanwhile to a
// group another test program makes.
bool GroupExists(const QString& AName)
{
    return ::getgrnam(AName.toUtf8().constData()) != nullptr;
}

class GroupMembersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making users needs root";
        for (const char* tool : { "groupadd", "useradd", "userdel", "groupdel" })
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(Top.isValid());
        Notes = Top.filePath(QStringLiteral("notes"));
        FMask = ::umask(0);
        FMaskSet = true;
    }
    void TearDown() override
    {
        if (!FMaskSet)
            return;
        // What a child killed halfway left.
        TGroupMembers::RemoveLeftovers(Notes);
        ::umask(FMask);
    }

    QTemporaryDir Top;
    QString Notes;

private:
    mode_t FMask = 0;
    bool FMaskSet = false;
};

// The notes folder is made root's alone whatever the umask, and so is the
// note; the users made have a locked password, no home and no login.
TEST_F(GroupMembersTest, TheNotesAreRootsAloneUnderUmask000)
{
    const TGroupMembers members(QStringLiteral("qvgmg"), { QStringLiteral("qvgmu") }, Notes);
    ASSERT_TRUE(members.Made()) << members.Why().toStdString();
    struct stat status;
    ASSERT_EQ(::lstat(QFile::encodeName(Notes).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    const QStringList notes = QDir(Notes).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    ASSERT_EQ(notes.size(), 1) << notes.join(u' ').toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName(Notes + u'/' + notes.first()).constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 022, 0u);

    const QByteArray user = members.Users().first().toUtf8();
    const struct passwd* account = ::getpwnam(user.constData());
    ASSERT_NE(account, nullptr);
    EXPECT_STREQ(account->pw_shell, "/usr/sbin/nologin");
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(account->pw_dir)));
    const struct spwd* shadow = ::getspnam(user.constData());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->sp_pwdp[0], '!');
}

// A note left in the notes folder (named by a process that ended, as a
// killed run's note) names an account the case made. Root's own note is
// swept, the account removed; one another user wrote or could write, a link,
// one in a folder that is not root's alone, or one of the helper's older
// form (which a live run of it may hold) is not obeyed.
TEST_F(GroupMembersTest, ANoteOrFolderNotRootsAloneIsNotObeyed)
{
    struct TCase
    {
        const char* Name;
        mode_t FolderMode;
        uid_t FolderOwner;
        bool FolderLink;
        mode_t NoteMode;
        uid_t NoteOwner;
        bool NoteLink;
        bool Heading;
        bool Obeyed;
    };
    const TCase cases[] = {
        { "root's own note of a run that ended", 0700, 0, false, 0600, 0, false, true, true },
        { "a note of another user", 0700, 0, false, 0600, 65534, false, true, false },
        { "a note the group may write", 0700, 0, false, 0620, 0, false, true, false },
        { "a note anyone may write", 0700, 0, false, 0666, 0, false, true, false },
        { "a link to root's note", 0700, 0, false, 0600, 0, true, true, false },
        { "a note of the older form (noted before made)", 0700, 0, false, 0600, 0, false, false, false },
        { "a folder anyone may write", 0777, 0, false, 0600, 0, false, true, false },
        { "a folder of another user", 0700, 65534, false, 0600, 0, false, true, false },
        { "a link to root's folder", 0700, 0, true, 0600, 0, false, true, false },
    };
    // A process id no process has now.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const QString deadPid = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    const QString tag = QString::number(::getpid());
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString place = Top.filePath(QStringLiteral("case%1").arg(++index));
        ASSERT_TRUE(QDir().mkpath(place));
        TOwnAccounts own;
        const QString victim = QStringLiteral("qvgmv%1-%2").arg(tag).arg(index);
        ASSERT_TRUE(own.AddUser(victim));

        const QString folder = place + QStringLiteral("/notes");
        const QString real = c.FolderLink ? place + QStringLiteral("/real") : folder;
        const QByteArray realName = QFile::encodeName(real);
        ASSERT_EQ(::mkdir(realName.constData(), 0700), 0);
        if (c.FolderLink) {
            ASSERT_EQ(::symlink(realName.constData(), QFile::encodeName(folder).constData()), 0);
        }
        ASSERT_EQ(::chmod(realName.constData(), c.FolderMode), 0);
        ASSERT_EQ(::chown(realName.constData(), c.FolderOwner, 0), 0);
        const QString note = real + u'/' + deadPid;
        const QString written = c.NoteLink ? place + QStringLiteral("/elsewhere") : note;
        const QByteArray writtenName = QFile::encodeName(written);
        {
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const QByteArray line = (QStringLiteral("user ") + victim + u'\n').toUtf8();
            ASSERT_GT(file.write(c.Heading ? TGroupMembers::NoteHeading() + line : line), 0);
        }
        ASSERT_EQ(::chmod(writtenName.constData(), c.NoteMode), 0);
        ASSERT_EQ(::chown(writtenName.constData(), c.NoteOwner, 0), 0);
        if (c.NoteLink) {
            ASSERT_EQ(::symlink(writtenName.constData(), QFile::encodeName(note).constData()), 0);
        }

        const bool folderSound = !c.FolderLink && c.FolderOwner == 0 && (c.FolderMode & 022) == 0;
        {
            const TGroupMembers members(QStringLiteral("qvgmg"), { QStringLiteral("qvgmu") }, folder);
            EXPECT_EQ(members.Made(), folderSound) << members.Why().toStdString();
        }
        EXPECT_EQ(UserExists(victim), !c.Obeyed);
        // A refused note is left where it is.
        EXPECT_EQ(QFileInfo(note).exists() || QFileInfo(note).isSymLink(), !c.Obeyed);
    }
}

// A group or an account that has the name the helper picks first
// ("<prefix><pid>") is not taken, noted or removed: the helper makes and
// removes a name of its own.
TEST_F(GroupMembersTest, ANameTakenAlreadyIsNeitherTakenNorRemoved)
{
    const QString tag = QString::number(::getpid());
    for (const bool user : { true, false }) {
        SCOPED_TRACE(user ? "an account" : "a group");
        TOwnAccounts own;
        const QString taken = (user ? QStringLiteral("qvgmtu") : QStringLiteral("qvgmtg")) + tag;
        ASSERT_TRUE(user ? own.AddUser(taken) : own.AddGroup(taken));
        const QByteArray takenName = taken.toUtf8();
        const unsigned takenId
            = user ? ::getpwnam(takenName.constData())->pw_uid : ::getgrnam(takenName.constData())->gr_gid;
        QString made;
        QString madeGroup;
        {
            const TGroupMembers members(QStringLiteral("qvgmtg"), { QStringLiteral("qvgmtu") }, Notes);
            EXPECT_TRUE(members.Made()) << members.Why().toStdString();
            if (members.Made()) {
                made = members.Users().first();
                madeGroup = members.Group();
                EXPECT_NE(made, taken);
                if (!user) {
                    EXPECT_NE(members.Gid(), gid_t(takenId));
                }
            }
        }
        const struct passwd* account = ::getpwnam(takenName.constData());
        const struct group* group = ::getgrnam(takenName.constData());
        EXPECT_TRUE(user ? account != nullptr : group != nullptr) << "the name taken already was removed";
        if (account || group) {
            EXPECT_EQ(user ? account->pw_uid : group->gr_gid, takenId);
        }
        if (!made.isEmpty()) {
            EXPECT_FALSE(UserExists(made));
            EXPECT_FALSE(GroupExists(madeGroup));
        }
    }
}

// The helper in a process of another process-id namespace that shares the
// notes folder: whose process id there is one no process has here, as a
// killed run's would be. It holds its members while this process's helper
// sweeps; they are kept, and removed by the child itself at its end.
TEST_F(GroupMembersTest, ALiveRunInAnotherPidNamespaceKeepsItsMembers)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    pid_t free = 2;
    while (free < 30000 && !(::kill(free, 0) != 0 && errno == ESRCH))
        ++free;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_GROUP_MEMBERS_NOTES"), Notes);
    child.setProcessEnvironment(env);
    // The shell is the namespace's first process (1); the processes it
    // starts take the next ids, up to the test program's. The namespace has
    // a /proc of its own (the leak checker reads its threads there).
    child.start(unshare,
        { QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
            QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("n=2; while [ $n -lt \"$1\" ]; do /bin/true; n=$((n+1)); done; "
                           "\"$2\" --gtest_also_run_disabled_tests "
                           "--gtest_filter=GroupMembersChild.DISABLED_HoldsItsMembers; exit $?"),
            QStringLiteral("sh"), QString::number(free), QCoreApplication::applicationFilePath() });
    // The child ends at the end of its input, removing its members.
    const auto end = qScopeGuard([&child] {
        child.closeWriteChannel();
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
        }
    });
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    const QDeadlineTimer deadline(120000);
    while (!output.contains("\nMADE ") && !output.contains("\nWHY ") && child.state() != QProcess::NotRunning
        && !deadline.hasExpired()) {
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    output += child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    if (output.contains("\nWHY "))
        GTEST_SKIP() << "the child made no members: "
                     << output.mid(output.indexOf("\nWHY ") + 5).toStdString();
    if (!output.contains("\nMADE ") && errors.startsWith("unshare:"))
        GTEST_SKIP() << "no process-id namespace could be made: " << errors.toStdString();
    const qsizetype at = output.indexOf("\nMADE ");
    ASSERT_GE(at, 0) << output.toStdString() << errors.toStdString();
    while (!output.mid(at + 1).contains('\n') && child.waitForReadyRead(60000))
        output += child.readAllStandardOutput();
    const QStringList made = QString::fromUtf8(output.mid(at + 6)).section(u'\n', 0, 0).split(u' ');
    ASSERT_EQ(made.size(), 3) << output.toStdString();
    const QString user = made.at(0);
    const QString group = made.at(1);
    // What the case shows: the child's process id means another process,
    // or none, here.
    EXPECT_EQ(made.at(2), QString::number(free));

    {
        const TGroupMembers members(QStringLiteral("qvgmpg"), { QStringLiteral("qvgmpu") }, Notes);
        ASSERT_TRUE(members.Made()) << members.Why().toStdString();
        EXPECT_TRUE(UserExists(user)) << "the live child's user was removed";
        EXPECT_TRUE(GroupExists(group)) << "the live child's group was removed";
    }
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                   << child.readAllStandardError().toStdString();
    EXPECT_FALSE(UserExists(user));
    EXPECT_FALSE(GroupExists(group));
}

// The child of the case above: makes its members in the notes folder it is
// given, tells them ("MADE <user> <group> <process id>") and holds them until
// its input ends.
TEST(GroupMembersChild, DISABLED_HoldsItsMembers)
{
    const QString notes = qEnvironmentVariable("QV_GROUP_MEMBERS_NOTES");
    if (notes.isEmpty())
        GTEST_SKIP() << "run by GroupMembersTest only";
    const TGroupMembers members(QStringLiteral("qvgmcg"), { QStringLiteral("qvgmcu") }, notes);
    if (!members.Made()) {
        std::printf("\nWHY %s\n", qPrintable(members.Why()));
        std::fflush(stdout);
        return;
    }
    std::printf("\nMADE %s %s %d\n", qPrintable(members.Users().first()), qPrintable(members.Group()),
        int(::getpid()));
    std::fflush(stdout);
    for (;;) {
        char byte;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count == 0 || (count < 0 && errno != EINTR))
            break;
    }
}

} // namespace
