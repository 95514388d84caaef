#include "shell/unStartup.h"

#include "common/cuIniFiles.h"
#include "common/unImages.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"
#include "support/TestUtils.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(StartupTest, StartupInstallsOnceAndAGlobalStartsAfterIt)
{
    ProgramStartup();
    ProgramStartup();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        TGlobalParams params;
        params.Arguments = {QStringLiteral("WorkPath=") + folder.path()};
        TGlobal global(std::move(params));
        EXPECT_EQ(Global(), &global);
    }
    ProgramShutdown();
    EXPECT_EQ(LayerImages16(), nullptr);
    ResetAppSettings();
}

// Until the main window exists the program starts, tells its folders,
// writes its settings file and ends.
TEST(StartupTest, TheProgramWritesItsSettingsAndEnds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString work = folder.filePath(QStringLiteral("Работа"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVIN_EXECUTABLE), {QStringLiteral("WorkPath=") + work});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains(work + u'/')) << out.toStdString();
    TIniFile ini(work + QStringLiteral("/Quorvin.ini"));
    const QStringList keys = ini.ReadSection(QStringLiteral("Settings"));
    EXPECT_EQ(keys.size(), 27) << keys.join(u',').toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("MachineUniqueID")));
    EXPECT_TRUE(keys.contains(QStringLiteral("Inaccuracy")));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/Log")).isDir());

    // a work folder that cannot be made: a message and code 1
    WriteWholeFile(folder.filePath(QStringLiteral("file")), "x");
    process.start(QStringLiteral(QUORVIN_EXECUTABLE), {QStringLiteral("WorkPath=") + folder.filePath(QStringLiteral("file/x"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_FALSE(process.readAllStandardError().isEmpty());
}

} // namespace
