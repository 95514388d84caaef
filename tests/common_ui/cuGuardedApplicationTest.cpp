#include "common/ui/cuGuardedApplication.h"

#include "support/TestUtils.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A widget whose paint event throws inside a running main window: the
// probe program (with the product's application object) logs the receiver
// and the event, shows the message once however often the paint fails, and
// still answers a click.
TEST(GuardedApplication, AnExceptionEscapingAPaintEventIsLoggedShownOnceAndTheProgramGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("probe.txt"));
    QProcess probe;
    probe.start(QStringLiteral(GUARDED_APP_PROBE), { log });
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("shown=1\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("answered=1\n"))) << out.toStdString();
    const QString text = QString::fromUtf8(ReadWholeFile(log));
    EXPECT_TRUE(
        text.contains(QStringLiteral(";E;Application.Notify (anonymous namespace)::TThrowingPainter Paint, "
                                     "Exception: The picture cannot be drawn")))
        << text.toStdString();
}
