/*
 * Tests how TBaseForm minimizes and how RunGuarded turns thrown errors into messages. The modal
 * test queues its checks on a zero-delay timer, which fires only once exec has started the form's
 * loop. Those checks minimize the form and wait for the other top-level windows to follow, then
 * end the loop with mrCancel. The guarded test swaps in a recorder as the message-box service and
 * puts back the previous service afterwards.
 */
#include "common/ui/cuBaseForm.h"

#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Keeps each message text instead of showing a box, and answers IDOK as if OK were pressed.
class TMessageRecorder : public IMessageBoxService
{
public:
    QStringList Texts;
    int ShowMessageBox(const QString& text, const QString&, unsigned) override
    {
        Texts << text;
        return IDOK;
    }
};

} // namespace

TEST(cuBaseForm, MinimizingAModalFormMinimizesEveryTopLevelWindow)
{
    QWidget main;
    main.resize(300, 200);
    main.show();
    QWidget second;
    second.show();
    ASSERT_FALSE(main.isMinimized());

    TBaseForm form;
    bool checked = false;
    QTimer::singleShot(0, &form, [&]() {
        EXPECT_TRUE(form.isModal());
        form.setWindowState(Qt::WindowMinimized);
        // qWaitFor keeps processing events for up to 2000 ms, because the other windows are
        // minimized through the event loop and not at once.
        EXPECT_TRUE(QTest::qWaitFor([&]() { return main.isMinimized() && second.isMinimized(); }, 2000));
        EXPECT_TRUE(form.isMinimized());
        checked = true;
        form.done(mrCancel);
    });
    EXPECT_EQ(form.exec(), mrCancel);
    EXPECT_TRUE(checked);
}

TEST(cuBaseForm, AModelessFormMinimizesOnlyItself)
{
    QWidget main;
    main.show();
    TBaseForm form;
    form.show();
    form.setWindowState(Qt::WindowMinimized);
    // Minimizing goes through the event loop, so the test waits for it before checking that the
    // main window stayed as it was.
    EXPECT_TRUE(QTest::qWaitFor([&form] { return form.isMinimized(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(main.isMinimized());
}

TEST(cuBaseForm, GuardedHandlerShowsTheErrorInsteadOfThrowing)
{
    TMessageRecorder recorder;
    IMessageBoxService* before = SetMessageBoxService(&recorder);
    EXPECT_NO_THROW(RunGuarded([]() { throw Exception(QStringLiteral("Нет доступа")); }));
    EXPECT_NO_THROW(RunGuarded([]() { throw 42; }));
    SetMessageBoxService(before);
    // The Exception's message is shown with a final full stop added, and a thrown value that is
    // not an Exception is reported with a fixed text.
    EXPECT_EQ(recorder.Texts,
        (QStringList { QStringLiteral("Нет доступа."), QStringLiteral("Unknown exception.") }));
}
