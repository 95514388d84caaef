#include "shell/unStartup.h"

#include "common/cuIniFiles.h"
#include "common/unImages.h"
#include "engine/unQelTable.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unTabForms.h"
#include "shell/base/unViews.h"
#include "shell/base/unSettings.h"
#include "support/TestUtils.h"

#include <QFileInfo>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(StartupTest, StartupInstallsOnceAndAGlobalStartsAfterIt)
{
    ProgramStartup();
    ProgramStartup();
    // The tables marked for the universal card find it before any database
    // opens.
    EXPECT_TRUE(UniFormExecuteAddHook);
    EXPECT_TRUE(UniFormExecuteEditHook);
    // The tabs' start and search pages are the shell's own.
    {
        QWidget parent;
        TViewsContainer container(nullptr, nullptr);
        QWidget* start = CreateStartPage(&parent, &container, {}, {});
        ASSERT_NE(start, nullptr);
        EXPECT_NE(PageInterface<ITabFormSettings>(start), nullptr);
        QWidget* search = CreateSearchPage(&parent, &container, {}, {}, QString());
        ASSERT_NE(search, nullptr);
        EXPECT_NE(PageInterface<ITabForm>(search), nullptr);
    }
    ResetMainFormServiceHooks();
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
