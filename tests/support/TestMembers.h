// Members of a hotel's group for a test that runs as root: a group and its
// users (no home, no login), named after the test process, made with
// groupadd and useradd and removed again when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <unistd.h>

class TTestMembers
{
public:
    // The group AGroup and, in it, each of AUsers, every name followed by
    // the process's number.
    TTestMembers(const QString& AGroup, const QStringList& AUsers)
    {
        const QString tag = QString::number(::getpid());
        FGroup = AGroup + tag;
        if (!Run(QStringLiteral("groupadd"), { FGroup }))
            return;
        FGroupMade = true;
        for (const QString& user : AUsers) {
            if (!Run(QStringLiteral("useradd"),
                    { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"), FGroup,
                        QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), user + tag }))
                return;
            FUsers << user + tag;
        }
        FMade = true;
    }
    ~TTestMembers()
    {
        for (const QString& user : FUsers)
            Run(QStringLiteral("userdel"), { user });
        if (FGroupMade)
            Run(QStringLiteral("groupdel"), { FGroup });
    }
    TTestMembers(const TTestMembers&) = delete;
    TTestMembers& operator=(const TTestMembers&) = delete;

    // Whether the group and every user were made.
    bool Made() const { return FMade; }
    const QString& Group() const { return FGroup; }
    // The users' names, in the order given.
    const QStringList& Users() const { return FUsers; }

private:
    static bool Run(const QString& AProgram, const QStringList& AArguments)
    {
        QProcess process;
        process.start(AProgram, AArguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    QString FGroup;
    QStringList FUsers;
    bool FGroupMade = false, FMade = false;
};
