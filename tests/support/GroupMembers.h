// The users of a hotel's group for tests that need other members of it:
// a group and users in it made for the test (as root only: groupadd,
// useradd), removed again when the object goes, also when the test fails
// or throws halfway.
//
// Test programs that run at the same time make and remove theirs one after
// the other, under a lock on a file in /run: useradd and its kin refuse to
// work while another of them holds the system's account files. Each
// process notes what it makes in a file of its own there (named by its
// process id) before it makes it; what a process killed before it removed
// its own left behind is removed by the next one that makes members.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

class TGroupMembers
{
public:
    // Makes the group "<AGroup><pid>" and, in it, the users "<name><pid>"
    // of AUsers (no home, no login). Made() tells whether all were made,
    // Why() why not.
    TGroupMembers(const QString& AGroup, const QStringList& AUsers)
    {
        const QString tag = QString::number(::getpid());
        FGroup = AGroup + tag;
        if (::geteuid() != 0) {
            FWhy = QStringLiteral("making another member of a group needs root");
            return;
        }
        for (const char* tool : { "groupadd", "useradd", "userdel", "groupdel" })
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                FWhy = QStringLiteral("%1 is not installed (or not on PATH)").arg(QLatin1String(tool));
                return;
            }
        const TLock lock;
        if (!lock.Held()) {
            FWhy = QStringLiteral("the lock %1 could not be taken").arg(LockFile());
            return;
        }
        RemoveLeftovers();
        if (!Note(QStringLiteral("group ") + FGroup) || !Run(QStringLiteral("groupadd"), { FGroup })) {
            FWhy = QStringLiteral("groupadd %1 failed").arg(FGroup);
            return;
        }
        FGroupMade = true;
        for (const QString& user : AUsers) {
            const QString name = user + tag;
            if (!Note(QStringLiteral("user ") + name)
                || !Run(QStringLiteral("useradd"),
                    { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"), FGroup,
                        QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), name })) {
                FWhy = QStringLiteral("useradd %1 failed").arg(name);
                return;
            }
            FUsers.append(name);
        }
        FMade = true;
    }
    ~TGroupMembers()
    {
        if (!FGroupMade && FUsers.isEmpty() && !QFile::exists(NoteFile(::getpid())))
            return;
        const TLock lock;
        RemoveNoted(::getpid());
    }
    TGroupMembers(const TGroupMembers&) = delete;
    TGroupMembers& operator=(const TGroupMembers&) = delete;

    // False when not run as root, without the programs that make users, or
    // when a user or the group could not be made.
    bool Made() const { return FMade; }
    // Why not made (for a test's skip message); empty when made.
    const QString& Why() const { return FWhy; }
    const QStringList& Users() const { return FUsers; }
    uid_t Uid(int AIndex) const
    {
        const struct passwd* account = ::getpwnam(FUsers.at(AIndex).toUtf8().constData());
        return account ? account->pw_uid : uid_t(-1);
    }
    gid_t Gid() const
    {
        const struct group* group = ::getgrnam(FGroup.toUtf8().constData());
        return group ? group->gr_gid : gid_t(-1);
    }

    // Runs a program to its end: true when it ended with 0. The account
    // programs are tried again while another program holds the account
    // files (they end with 1 or 10 then).
    static bool Run(const QString& AProgram, const QStringList& AArguments)
    {
        for (int attempt = 0;; ++attempt) {
            QProcess process;
            process.start(AProgram, AArguments);
            if (!process.waitForFinished(60000)) {
                process.kill();
                process.waitForFinished();
                return false;
            }
            if (process.exitStatus() != QProcess::NormalExit)
                return false;
            const int code = process.exitCode();
            if (code == 0)
                return true;
            if ((code != 1 && code != 10) || attempt == 4)
                return false;
            WaitForAccountFiles();
        }
    }

private:
    // The lock the test programs take while they change the system's users.
    class TLock
    {
    public:
        TLock()
            : FFile(::open(LockFile().toUtf8().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        {
            if (FFile < 0)
                return;
            int result;
            do
                result = ::flock(FFile, LOCK_EX);
            while (result != 0 && errno == EINTR);
            FHeld = result == 0;
        }
        ~TLock()
        {
            if (FFile >= 0)
                ::close(FFile);
        }
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;
        bool Held() const { return FHeld; }

    private:
        int FFile;
        bool FHeld = false;
    };

    static QString LockFile() { return QStringLiteral("/run/quorvin-test-members.lock"); }
    static QString NotesFolder() { return QStringLiteral("/run/quorvin-test-members"); }
    static QString NoteFile(qint64 APid) { return NotesFolder() + u'/' + QString::number(APid); }

    // Notes a name about to be made, before it is made.
    static bool Note(const QString& ALine)
    {
        if (!QDir().mkpath(NotesFolder()))
            return false;
        QFile note(NoteFile(::getpid()));
        return note.open(QIODevice::Append) && note.write((ALine + u'\n').toUtf8()) > 0;
    }

    // Removes the users, then the groups, that the notes of APid name,
    // and the note once nothing of it is left.
    static void RemoveNoted(qint64 APid)
    {
        QFile note(NoteFile(APid));
        if (!note.open(QIODevice::ReadOnly))
            return;
        const QStringList lines = QString::fromUtf8(note.readAll()).split(u'\n', Qt::SkipEmptyParts);
        note.close();
        QStringList left;
        for (const char* kind : { "user ", "group " })
            for (const QString& line : lines) {
                if (!line.startsWith(QLatin1String(kind)))
                    continue;
                const QString name = line.mid(int(qstrlen(kind)));
                const QByteArray bytes = name.toUtf8();
                const bool user = kind[0] == 'u';
                const bool exists = user ? ::getpwnam(bytes.constData()) != nullptr
                                         : ::getgrnam(bytes.constData()) != nullptr;
                if (exists && !Run(user ? QStringLiteral("userdel") : QStringLiteral("groupdel"), { name }))
                    left << line;
            }
        if (left.isEmpty()) {
            QFile::remove(NoteFile(APid));
            return;
        }
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
            note.write((left.join(u'\n') + u'\n').toUtf8());
    }

    // What processes that no longer run (or ran before under this process's
    // id) left.
    static void RemoveLeftovers()
    {
        const QStringList notes = QDir(NotesFolder()).entryList(QDir::Files);
        for (const QString& name : notes) {
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            if (!number || pid <= 0)
                continue;
            if (pid == ::getpid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
                RemoveNoted(pid);
        }
    }

    // Waits (bounded) until no program holds the system's account files.
    static void WaitForAccountFiles()
    {
        const QDeadlineTimer deadline(60000);
        const auto held = [] {
            for (const char* file :
                { "/etc/passwd.lock", "/etc/shadow.lock", "/etc/group.lock", "/etc/gshadow.lock" })
                if (QFileInfo::exists(QLatin1String(file)))
                    return true;
            return false;
        };
        while (held() && !deadline.hasExpired())
            QThread::msleep(20);
    }

    QString FGroup;
    QStringList FUsers;
    QString FWhy;
    bool FGroupMade = false;
    bool FMade = false;
};
