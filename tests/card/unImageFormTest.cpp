/*
 * Tests the picture viewer window that ImageFormExecute opens from a stream or a file path. The
 * fixture fixes the screen work area through a guard so window sizes are predictable. Tear-down
 * closes every session form and runs deferred deletes so no viewer carries over into the next
 * test. The tests cover window size against the work area, the title, turning the picture, the
 * button bar's layout, Esc closing and freeing, and failures on bad input.
 */
#include "card/unImageForm.h"
#include "card/ImageTestSupport.h"
#include "controls/baButtonsControl.h"
#include "engine/unQelValueFormats.h"
#include "shell/base/unSessionForms.h"
#include "support/TestLog.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class unImageForm : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CloseUserSessionForms(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Declared before Guard so it is built before the guard takes its address and destroyed after
    // it.
    TFixedWorkArea WorkArea;
    TScreenServiceGuard Guard { &WorkArea };
};

TEST_F(unImageForm, SizeFollowsTheWorkArea)
{
    struct Case
    {
        QSize Picture;
        QSize Client;
    };
    // Expected client sizes: a small picture is shown doubled (300x200 gives 600x400), one that
    // fits is shown at its own size, and a large one is capped at 800x600 with the picture fitted
    // inside.
    const Case cases[] = {
        { QSize(300, 200), QSize(600, 400) },
        { QSize(1000, 800), QSize(1000, 800) },
        { QSize(3000, 2000), QSize(800, 600) },
        // Twice exactly fits with 80 to spare; one more pixel does not.
        { QSize(920, 480), QSize(1840, 960) },
        { QSize(921, 480), QSize(921, 480) },
    };
    for (const Case& c : cases) {
        QByteArray bytes = EncodeImage(TestFlat(c.Picture.width(), c.Picture.height()), "PNG");
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        QPointer<TImageForm> form = ImageFormExecute(QStringLiteral("Photo"), stream);
        ASSERT_TRUE(form);
        // Streams the picture width so a failure names its case.
        EXPECT_EQ(form->size(), c.Client) << c.Picture.width();
        // The title is the caption, the pixel size and the byte size from SizeToText, each
        // separated by three spaces.
        EXPECT_EQ(form->windowTitle(),
            QStringLiteral("Photo   %1x%2   %3")
                .arg(c.Picture.width())
                .arg(c.Picture.height())
                .arg(SizeToText(bytes.size())));
        // The picture fills the window with its proportions.
        const QRect shown = form->PictureRect();
        // At least one side of the picture touches the window edge.
        EXPECT_TRUE(shown.width() == c.Client.width() || shown.height() == c.Client.height());
        EXPECT_NEAR(
            double(shown.width()) / shown.height(), double(c.Picture.width()) / c.Picture.height(), 0.01);
        // Without the trailing true argument the button bar stays hidden.
        EXPECT_FALSE(form->ButtonBar()->isVisible());
        form->close();
    }
}

TEST_F(unImageForm, TurnsAndNeverWrites)
{
    const QImage original = TestCorners(30, 20);
    // The process id in the name keeps concurrent runs from sharing a file.
    const QString path
        = QDir(QDir::tempPath())
              .filePath(QStringLiteral("quorvin-viewer-%1.png").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(original.save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keeps the file's bytes to prove that turning never writes them back.
    const QByteArray before = file.readAll();
    file.close();

    TTestLog log;
    // Opened from a path with the flag set, the turn buttons show; the log records a single
    // ImageFormExecuteEx call.
    QPointer<TImageForm> form = ImageFormExecute(QStringLiteral("Scan"), path, true);
    ASSERT_TRUE(form);
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("ImageFormExecuteEx")).size() == 1);
    EXPECT_TRUE(form->ButtonBar()->isVisible());
    EXPECT_EQ(form->acTurn90->toolTip(), QStringLiteral("Повернуть вправо"));
    EXPECT_EQ(form->acTurn270->toolTip(), QStringLiteral("Повернуть влево"));
    const QImage start = form->Picture();

    form->acTurn90->trigger();
    // One right turn swaps 30x20 to 20x30, moving the red top-left pixel to (19, 0).
    EXPECT_EQ(form->Picture().size(), QSize(20, 30));
    // Clockwise: the top-left corner goes to the top right.
    EXPECT_EQ(form->Picture().pixel(19, 0), qRgb(255, 0, 0));
    const QImage oneRight = form->Picture();
    form->acTurn90->trigger();
    form->acTurn90->trigger();
    const QImage threeRight = form->Picture();
    form->acTurn90->trigger();
    // Four right turns bring back the starting picture.
    EXPECT_EQ(form->Picture(), start);

    form->acTurn270->trigger();
    // One left turn equals three right ones, with the red pixel now at the bottom left, (0, 29).
    EXPECT_EQ(form->Picture(), threeRight);
    EXPECT_EQ(form->Picture().pixel(0, 29), qRgb(255, 0, 0));
    for (int i = 0; i < 3; ++i)
        form->acTurn270->trigger();
    EXPECT_EQ(form->Picture(), start);
    EXPECT_NE(oneRight, threeRight);

    // The file is byte for byte as before.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    QFile::remove(path);

    // The buttons stay centred: the left margin is half the free width.
    form->resize(600, 400);
    // Free width is the window width minus both buttons' original widths and the spacing between
    // them.
    const int free = 600
        - (form->ButtonBar()->Buttons()[0]->OriginalSize().X
            + form->ButtonBar()->Buttons()[1]->OriginalSize().X + form->ButtonBar()->Spacing());
    EXPECT_EQ(form->ButtonBar()->Padding().Left(), free / 2);
}

TEST_F(unImageForm, EscClosesAndFrees)
{
    QByteArray bytes = EncodeImage(TestFlat(40, 30), "PNG");
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(10);
    QPointer<TImageForm> form = ImageFormExecute(QStringLiteral("View"), stream);
    ASSERT_TRUE(form);
    EXPECT_EQ(UserSessionFormCount(), 1);
    // The viewer uses the application font.
    EXPECT_EQ(form->font(), QApplication::font());
    QTest::keyClick(form, Qt::Key_Escape);
    // Deleting is deferred, so posted deletes must run before the pointer goes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(UserSessionFormCount(), 0);
}

TEST_F(unImageForm, BrokenStreamRaisesAndLeavesNoWindow)
{
    QByteArray bytes("this is no picture at all");
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // Counts windows before, so a failed open must leave none behind.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    EXPECT_ANY_THROW(ImageFormExecute(QStringLiteral("View"), stream));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
    EXPECT_EQ(UserSessionFormCount(), 0);
    // A missing file also throws without registering a form.
    EXPECT_ANY_THROW(ImageFormExecute(QStringLiteral("View"), QStringLiteral("/nonexistent/picture.png")));
    EXPECT_EQ(UserSessionFormCount(), 0);
}

TEST_F(unImageForm, Picture)
{
    QByteArray bytes = EncodeImage(TestPhoto(320, 240), "JPEG");
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // Opens with buttons so the saved shot shows the bar.
    QPointer<TImageForm> form = ImageFormExecute(QStringLiteral("Просмотр"), stream, true);
    ASSERT_TRUE(form);
    form->resize(700, 500);
    EXPECT_TRUE(SaveShot(form->grab().toImage(), QStringLiteral("image-viewer.png")));
    form->close();
}

} // namespace
