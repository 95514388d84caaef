/*
 * Checks that TPopupMenuWaiter's Popup blocks until its menu closes and calls OnClose exactly once
 * per popup, while Waiting() still reports true. It also checks that an exception thrown by
 * OnClose stays inside Popup and that nothing happens without a menu. Keys reach the menu through
 * a zero-delay timer, which can only fire once Popup's wait is running.
 */
#include "controls/baPopupMenuWaiter.h"

#include "common/cuSysUtils.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Presses the keys on the menu once it is shown.
void PressWhenShown(QMenu& AMenu, QList<Qt::Key> AKeys)
{
    // The menu is the timer's context object, so Qt drops the call if the menu is gone first. The
    // zero delay lets the call run inside the loop that Popup waits in.
    QTimer::singleShot(0, &AMenu, [&AMenu, AKeys] {
        for (Qt::Key key : AKeys)
            QTest::keyClick(&AMenu, key);
    });
}

} // namespace

TEST(baPopupMenuWaiterTest, PopupReturnsAfterTheMenuClosedWithOneClose)
{
    struct TCase
    {
        QList<Qt::Key> Keys;
        int Triggered;
    };
    // Escape closes the menu with no action triggered. Down then Return selects the only item, so
    // the trigger count is 1.
    for (const TCase& c :
        { TCase { { Qt::Key_Escape }, 0 }, TCase { { Qt::Key_Down, Qt::Key_Return }, 1 } }) {
        QMenu menu;
        int triggered = 0;
        QObject::connect(menu.addAction(QStringLiteral("One")), &QAction::triggered, [&] { ++triggered; });
        TPopupMenuWaiter waiter;
        waiter.SetMenu(&menu);
        int closes = 0;
        bool openDuringClose = false;
        waiter.OnClose = [&](TPopupMenuWaiter* ASender) {
            EXPECT_EQ(ASender, &waiter);
            openDuringClose = ASender->Waiting();
            ++closes;
        };
        PressWhenShown(menu, c.Keys);
        // Returns only after the queued keys have closed the menu, so every check below sees the
        // finished popup.
        waiter.Popup(20, 30);
        EXPECT_FALSE(menu.isVisible());
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(openDuringClose);
        EXPECT_FALSE(waiter.Waiting());
        EXPECT_EQ(triggered, c.Triggered);
    }
}

TEST(baPopupMenuWaiterTest, FailingCloseHandlerStaysInside)
{
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    TPopupMenuWaiter waiter;
    waiter.SetMenu(&menu);
    waiter.OnClose = [](TPopupMenuWaiter*) { throw Exception(QStringLiteral("close failed")); };
    PressWhenShown(menu, { Qt::Key_Escape });
    EXPECT_NO_THROW(waiter.Popup(0, 0));
    EXPECT_FALSE(waiter.Waiting());
}

TEST(baPopupMenuWaiterTest, NoMenuNoPopup)
{
    TPopupMenuWaiter waiter;
    int closes = 0;
    waiter.OnClose = [&](TPopupMenuWaiter*) { ++closes; };
    waiter.Popup(0, 0);
    EXPECT_EQ(closes, 0);
}
