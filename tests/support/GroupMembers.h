// The users of a hotel's group for tests that need other members of it:
// a group and users in it made for the test (as root only: groupadd,
// useradd), removed again when the object goes, also when the test fails
// or throws halfway.
//
// Test programs that run at the same time make and remove theirs one after
// the other, under a lock on a file in /run: useradd and its kin refuse to
// work while another of them holds the system's account files.
//
// Only what the object made itself is ever removed. A name that exists
// already is not taken (the next free one is), and a name is noted only
// once groupadd or useradd made it. The notes lie in a folder that only
// root may write, a note file of each object's own, on which the object
// holds a lock for as long as it lives. What a run killed before it removed
// its own left behind is removed by the next one that makes members: a note
// nobody holds the lock of is such a leftover. The lock, not a process id,
// tells a live run: a run in another process-id namespace that shares /run
// has process ids this one cannot see, but the kernel frees its lock when it
// ends, in any namespace. A notes folder or note that is not root's alone
// (another owner, writable by others, a link) is refused, never obeyed, and
// so is a note of an older form (see NoteHeading).
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

class TGroupMembers
{
public:
    // The notes folder every test program shares.
    static QString SharedNotes() { return QStringLiteral("/run/quorvin-test-members"); }
    // The first line of every note. A note without it was written by an
    // older form of this helper, which noted a name before making it and
    // held no lock: it is left alone, as its run may still go on.
    static QByteArray NoteHeading()
    {
        return QByteArrayLiteral("# quorvin-test-members: made, then noted\n");
    }

    // Makes the group "<AGroup><pid>" and, in it, the users "<name><pid>"
    // of AUsers (no home, no login, a locked password); a name taken
    // already gets "-1", "-2", ... after it. Made() tells whether all were
    // made, Why() why not. ANotes: the folder of the notes (its lock file
    // is ANotes + ".lock").
    TGroupMembers(const QString& AGroup, const QStringList& AUsers, const QString& ANotes = SharedNotes())
        : FNotes(ANotes)
    {
        if (::geteuid() != 0) {
            FWhy = QStringLiteral("making another member of a group needs root");
            return;
        }
        for (const char* tool : { "groupadd", "useradd", "userdel", "groupdel" })
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                FWhy = QStringLiteral("%1 is not installed (or not on PATH)").arg(QLatin1String(tool));
                return;
            }
        const TLock lock(FNotes + QStringLiteral(".lock"));
        if (!lock.Held()) {
            FWhy = QStringLiteral("the lock %1.lock could not be taken").arg(FNotes);
            return;
        }
        const int folder = OpenNotesFolder(FNotes, FWhy);
        if (folder < 0)
            return;
        RemoveLeftovers(folder, FNotes);
        FNote = OpenOwnNote(folder, FNoteName);
        const int error = errno;
        ::close(folder);
        if (FNote < 0) {
            FWhy = QStringLiteral("no note of its own could be made in %1: %2")
                       .arg(FNotes, QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
        const QString tag = QString::number(::getpid());
        FGroup = MakeName(AGroup + tag, false, {});
        if (FGroup.isEmpty())
            return;
        FGroupMade = true;
        for (const QString& user : AUsers) {
            const QString name = MakeName(user + tag, true,
                { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"), FGroup,
                    QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin") });
            if (name.isEmpty())
                return;
            FUsers.append(name);
        }
        FMade = true;
    }
    ~TGroupMembers()
    {
        // Nothing is made before the note is there.
        if (FNote < 0)
            return;
        const TLock lock(FNotes + QStringLiteral(".lock"));
        QStringList lines;
        for (const QString& user : FUsers)
            lines << QStringLiteral("user ") + user;
        if (FGroupMade)
            lines << QStringLiteral("group ") + FGroup;
        const QStringList left = RemoveNames(lines);
        // What could not be removed stays noted, for a later run's sweep
        // once the lock goes with the file.
        if (left.isEmpty())
            ::unlink(QFile::encodeName(FNotes + u'/' + FNoteName).constData());
        else
            Rewrite(FNote, left);
        ::close(FNote);
    }
    TGroupMembers(const TGroupMembers&) = delete;
    TGroupMembers& operator=(const TGroupMembers&) = delete;

    // False when not run as root, without the programs that make users,
    // with a notes folder that is not root's alone, or when a user or the
    // group could not be made.
    bool Made() const { return FMade; }
    // Why not made (for a test's skip message); empty when made.
    const QString& Why() const { return FWhy; }
    const QStringList& Users() const { return FUsers; }
    // The group's name ("" when none was made).
    const QString& Group() const { return FGroup; }
    uid_t Uid(int AIndex) const
    {
        const struct passwd* account = ::getpwnam(FUsers.at(AIndex).toUtf8().constData());
        return account ? account->pw_uid : uid_t(-1);
    }
    gid_t Gid() const
    {
        if (FGroup.isEmpty())
            return gid_t(-1);
        const struct group* group = ::getgrnam(FGroup.toUtf8().constData());
        return group ? group->gr_gid : gid_t(-1);
    }

    // Removes what runs that ended before they removed their own left noted
    // in ANotes (a test's own notes folder, at its end).
    static void RemoveLeftovers(const QString& ANotes = SharedNotes())
    {
        if (::geteuid() != 0)
            return;
        const TLock lock(ANotes + QStringLiteral(".lock"));
        struct stat status;
        if (!lock.Held() || ::lstat(QFile::encodeName(ANotes).constData(), &status) != 0)
            return;
        QString why;
        const int folder = OpenNotesFolder(ANotes, why);
        if (folder < 0) {
            Tell(why);
            return;
        }
        RemoveLeftovers(folder, ANotes);
        ::close(folder);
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
        explicit TLock(const QString& AFile)
            : FFile(
                ::open(QFile::encodeName(AFile).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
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

    static void Tell(const QString& AText) { std::fprintf(stderr, "TGroupMembers: %s\n", qPrintable(AText)); }

    // Root's alone: root's own, writable by no one else.
    static bool RootsAlone(const struct stat& AStatus)
    {
        return AStatus.st_uid == 0 && (AStatus.st_mode & 022) == 0;
    }

    // The notes folder, made (0700, whatever the umask) when missing, open;
    // -1 (AWhy tells why) when it is not a folder of root's alone.
    static int OpenNotesFolder(const QString& APath, QString& AWhy)
    {
        const QByteArray path = QFile::encodeName(APath);
        const bool made = ::mkdir(path.constData(), 0700) == 0;
        if (!made && errno != EEXIST) {
            AWhy = QStringLiteral("the notes folder %1 could not be made: %2")
                       .arg(APath, QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        // Not through a link: O_NOFOLLOW refuses one.
        const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (folder < 0 || (made && ::fchmod(folder, 0700) != 0) || ::fstat(folder, &status) != 0
            || !S_ISDIR(status.st_mode) || !RootsAlone(status)) {
            AWhy = QStringLiteral("the notes folder %1 is refused: it is not a folder of root's that no one "
                                  "else may write (remove it)")
                       .arg(APath);
            if (folder >= 0)
                ::close(folder);
            return -1;
        }
        return folder;
    }

    // A note file of this object's own in AFolder, made new, locked.
    static int OpenOwnNote(int AFolder, QString& AName)
    {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const QString name = QStringLiteral("%1-%2").arg(::getpid()).arg(attempt);
            const int note = ::openat(AFolder, QFile::encodeName(name).constData(),
                O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (note < 0 && errno == EEXIST)
                continue;
            if (note < 0)
                return -1;
            const QByteArray heading = NoteHeading();
            if (::fchmod(note, 0600) != 0 || ::flock(note, LOCK_EX | LOCK_NB) != 0
                || ::write(note, heading.constData(), size_t(heading.size())) != heading.size()) {
                const int error = errno;
                ::unlinkat(AFolder, QFile::encodeName(name).constData(), 0);
                ::close(note);
                errno = error;
                return -1;
            }
            AName = name;
            return note;
        }
        errno = EEXIST;
        return -1;
    }

    // Makes the group (AUser false) or the user ABase, or the first free
    // name of ABase-1, ABase-2, ..., and notes it: the name made, or ""
    // (FWhy tells why).
    QString MakeName(const QString& ABase, bool AUser, const QStringList& AOptions)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QString name = attempt == 0 ? ABase : ABase + u'-' + QString::number(attempt);
            if (Exists(AUser, name))
                continue;
            if (Run(AUser ? QStringLiteral("useradd") : QStringLiteral("groupadd"),
                    AOptions + QStringList { name })) {
                const QByteArray line
                    = ((AUser ? QStringLiteral("user ") : QStringLiteral("group ")) + name + u'\n').toUtf8();
                if (::write(FNote, line.constData(), size_t(line.size())) != line.size())
                    Tell(QStringLiteral("%1 is made but could not be noted").arg(name));
                return name;
            }
            // Made meanwhile by someone else: not this object's.
            if (Exists(AUser, name))
                continue;
            FWhy = QStringLiteral("%1 %2 failed")
                       .arg(AUser ? QStringLiteral("useradd") : QStringLiteral("groupadd"), name);
            return QString();
        }
        FWhy = QStringLiteral("no free name for %1").arg(ABase);
        return QString();
    }

    static bool Exists(bool AUser, const QString& AName)
    {
        const QByteArray name = AName.toUtf8();
        return AUser ? ::getpwnam(name.constData()) != nullptr : ::getgrnam(name.constData()) != nullptr;
    }

    // Removes the users, then the groups, that ALines ("user <name>",
    // "group <name>") name; returns the lines of what could not be removed.
    static QStringList RemoveNames(const QStringList& ALines)
    {
        static const QRegularExpression account(QStringLiteral("^[a-z_][a-z0-9_-]*$"));
        QStringList left;
        for (const char* kind : { "user ", "group " })
            for (const QString& line : ALines) {
                if (!line.startsWith(QLatin1String(kind)))
                    continue;
                const QString name = line.mid(int(std::strlen(kind)));
                const bool user = kind[0] == 'u';
                if (!account.match(name).hasMatch() || !Exists(user, name))
                    continue;
                if (!Run(user ? QStringLiteral("userdel") : QStringLiteral("groupdel"), { name }))
                    left << line;
            }
        return left;
    }

    static void Rewrite(int ANote, const QStringList& ALines)
    {
        const QByteArray text = NoteHeading() + (ALines.join(u'\n') + u'\n').toUtf8();
        if (::ftruncate(ANote, 0) != 0 || ::lseek(ANote, 0, SEEK_SET) != 0
            || ::write(ANote, text.constData(), size_t(text.size())) != text.size())
            Tell(QStringLiteral("a note could not be rewritten: %1 left")
                     .arg(ALines.join(QStringLiteral(", "))));
    }

    // Sweeps the notes in AFolder whose lock no one holds (the runs that
    // wrote them ended). A note that is not root's alone is refused.
    static void RemoveLeftovers(int AFolder, const QString& APath)
    {
        const int listed = ::dup(AFolder);
        DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!dir) {
            if (listed >= 0)
                ::close(listed);
            return;
        }
        while (const struct dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const int note = ::openat(
                AFolder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat status;
            if (note < 0 || ::fstat(note, &status) != 0 || !S_ISREG(status.st_mode) || !RootsAlone(status)) {
                Tell(QStringLiteral("the note %1 in %2 is refused (not a file of root's that no one else may "
                                    "write): left alone")
                         .arg(QFile::decodeName(name), APath));
                if (note >= 0)
                    ::close(note);
                continue;
            }
            // A live run holds its note's lock.
            if (::flock(note, LOCK_EX | LOCK_NB) != 0) {
                ::close(note);
                continue;
            }
            QByteArray text;
            char buffer[4096];
            for (;;) {
                const ssize_t count = ::read(note, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                text.append(buffer, qsizetype(count));
            }
            // Empty: made by a run killed before it wrote anything.
            if (!text.isEmpty() && !text.startsWith(NoteHeading())) {
                Tell(QStringLiteral("the note %1 in %2 is an older helper's (its run may go on): left alone")
                         .arg(QFile::decodeName(name), APath));
                ::close(note);
                continue;
            }
            const QStringList left = RemoveNames(QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts));
            if (left.isEmpty())
                ::unlinkat(AFolder, name.constData(), 0);
            else
                Rewrite(note, left);
            ::close(note);
        }
        ::closedir(dir);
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

    QString FNotes;
    QString FNoteName;
    int FNote = -1;
    QString FGroup;
    QStringList FUsers;
    QString FWhy;
    bool FGroupMade = false;
    bool FMade = false;
};
