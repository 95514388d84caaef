// Another computer of a several-computer test: this test program run again
// as one disabled child test, told its role, the shared folder and its
// machine identifier through environment variables, with a folder of its own.
#pragma once

#include "engine/unQelCompound.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

struct TTestChild
{
    // The child test, as a --gtest_filter pattern.
    QString TestName;
    // The child reads <prefix>CHILD (its role), <prefix>FOLDER, <prefix>MACHINE
    // and <prefix><name> of each of MoreVariables.
    QString VariablePrefix;
    QString Role;
    QString Folder;
    QString MachineID;
    std::vector<std::pair<QString, QString>> MoreVariables = {};
    // The variable naming the child's own folder, Folder + OwnFolderPrefix +
    // MachineID, made first: the runtime folder holds the per-computer lock.
    QString OwnFolderVariable = QStringLiteral("XDG_RUNTIME_DIR");
    QString OwnFolderPrefix = QStringLiteral("/run-");
    QProcess::ProcessChannelMode Channels = QProcess::SeparateChannels;
    // A command the child runs through (its program, then its arguments,
    // then the test program and the test program's arguments): empty, the
    // test program is started itself.
    QStringList Wrapper = {};
};

inline std::unique_ptr<QProcess> StartTestChild(const TTestChild& AChild)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(AChild.VariablePrefix + QStringLiteral("CHILD"), AChild.Role);
    env.insert(AChild.VariablePrefix + QStringLiteral("FOLDER"), AChild.Folder);
    env.insert(AChild.VariablePrefix + QStringLiteral("MACHINE"), AChild.MachineID);
    for (const auto& [name, value] : AChild.MoreVariables)
        env.insert(AChild.VariablePrefix + name, value);
    const QString ownFolder = AChild.Folder + AChild.OwnFolderPrefix + AChild.MachineID;
    MakeOwnFolder(ownFolder);
    env.insert(AChild.OwnFolderVariable, ownFolder);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(AChild.Channels);
    QStringList arguments = AChild.Wrapper;
    arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_also_run_disabled_tests")
              << QStringLiteral("--gtest_filter=") + AChild.TestName;
    const QString program = arguments.takeFirst();
    process->start(program, arguments);
    return process;
}

// The text after "RESULT " in the finished child's output; "" without one
// (with AReportMissing, also a failure showing what the child printed).
inline QString TestChildResult(QProcess& AProcess, bool AReportMissing = false)
{
    EXPECT_TRUE(AProcess.waitForFinished(120000));
    const QString output = QString::fromUtf8(AProcess.readAllStandardOutput());
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(QStringLiteral("RESULT ")))
            return line.mid(7);
    if (AReportMissing)
        ADD_FAILURE() << "no result from the child: " << output.toStdString()
                      << QString::fromUtf8(AProcess.readAllStandardError()).toStdString();
    return QString();
}

// In a compacting child: at the compaction step AStep it kills itself
// (AKill) or writes "paused" into AFolder and waits there until "resume"
// appears.
inline void StopAtCompoundStep(const QString& AFolder, const QString& AStep, bool AKill)
{
    CompoundHooks().Step = [AFolder, AStep, AKill](const QString& AStepNow) {
        if (AStepNow != AStep)
            return;
        if (AKill)
            ::kill(::getpid(), SIGKILL);
        WriteWholeFile(AFolder + QStringLiteral("/paused"), "");
        while (!QFile::exists(AFolder + QStringLiteral("/resume")))
            QThread::usleep(500);
    };
}
