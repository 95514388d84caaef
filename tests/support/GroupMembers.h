// The users of a hotel's group for tests that need other members of it:
// a group and users in it made for the test (as root only: groupadd,
// useradd), removed again when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

class TGroupMembers
{
public:
    // Makes the group "<AGroup><pid>" and, in it, the users "<name><pid>"
    // of AUsers (no home, no login). Made() tells whether all were made.
    TGroupMembers(const QString& AGroup, const QStringList& AUsers)
    {
        const QString tag = QString::number(::getpid());
        FGroup = AGroup + tag;
        if (::geteuid() != 0 || !Run(QStringLiteral("groupadd"), { FGroup }))
            return;
        FGroupMade = true;
        for (const QString& user : AUsers) {
            const QString name = user + tag;
            if (!Run(QStringLiteral("useradd"),
                    { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"), FGroup,
                        QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), name }))
                return;
            FUsers.append(name);
        }
        FMade = true;
    }
    ~TGroupMembers()
    {
        for (const QString& user : FUsers)
            Run(QStringLiteral("userdel"), { user });
        if (FGroupMade)
            Run(QStringLiteral("groupdel"), { FGroup });
    }
    TGroupMembers(const TGroupMembers&) = delete;
    TGroupMembers& operator=(const TGroupMembers&) = delete;

    // False when not run as root, or when a user or the group could not be made.
    bool Made() const { return FMade; }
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

    // Runs a program to its end: true when it ended with 0.
    static bool Run(const QString& AProgram, const QStringList& AArguments)
    {
        QProcess process;
        process.start(AProgram, AArguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

private:
    QString FGroup;
    QStringList FUsers;
    bool FGroupMade = false;
    bool FMade = false;
};
