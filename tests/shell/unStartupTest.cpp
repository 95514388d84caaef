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

// A work folder that cannot be made: a message and code 1, nothing shown.
TEST(StartupTest, AWorkFolderThatCannotBeMadeEndsTheProgram)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    WriteWholeFile(folder.filePath(QStringLiteral("file")), "x");
    process.start(QStringLiteral(QUORVIN_EXECUTABLE), {QStringLiteral("WorkPath=") + folder.filePath(QStringLiteral("file/x"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_FALSE(process.readAllStandardError().isEmpty());
}

} // namespace
