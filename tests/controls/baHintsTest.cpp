/*
 * Checks the tooltip helpers against a widget that is really shown: the default hint info for a
 * cursor point, the hook that may rewrite or cancel a hint before HandleHintEvent shows it,
 * wrapping of hint text to a pixel width, and the hide time-out passed on to the visible tooltip.
 * The fixture places one widget on screen with a plain tooltip. Each test ends by hiding any
 * tooltip, so hints do not carry over from one test to the next.
 */
#include "controls/baHints.h"

#include "common/cuSysUtils.h"
#include "controls/baScreen.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class THintFixture : public ::testing::Test
{
protected:
    THintFixture()
    {
        // Size and position are fixed so the expected cursor rectangle and hint position can be
        // worked out from them.
        Widget.resize(100, 40);
        Widget.move(200, 300);
        Widget.setToolTip(QStringLiteral("plain"));
        Widget.show();
    }
    // Hiding here stops a tooltip left visible by one test from satisfying the visibility checks
    // of the next.
    ~THintFixture() override { QToolTip::hideText(); }

    bool Ask(const THintHook& AHook)
    {
        // Local point (10, 5) with its matching global point is the same point the default-info
        // test expects.
        QHelpEvent event(QEvent::ToolTip, QPoint(10, 5), Widget.mapToGlobal(QPoint(10, 5)));
        return HandleHintEvent(&Widget, &event, AHook);
    }

    QWidget Widget;
};

} // namespace

TEST_F(THintFixture, DefaultInfoSitsBelowTheCursor)
{
    const THintInfo info = DefaultHintInfo(&Widget, QPoint(10, 5));
    EXPECT_EQ(info.HintControl, &Widget);
    EXPECT_EQ(info.HintStr, QStringLiteral("plain"));
    EXPECT_EQ(info.CursorRect, QRect(0, 0, 100, 40));
    // The hint is placed one screen-service cursor height below the global cursor point.
    EXPECT_EQ(info.HintPos, Widget.mapToGlobal(QPoint(10, 5)) + QPoint(0, ScreenService()->CursorHeight()));
    EXPECT_EQ(info.HintMaxWidth, 0);
}

TEST_F(THintFixture, HookDecidesTextAndWhetherToShow)
{
    EXPECT_TRUE(Ask(nullptr));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("plain"));

    EXPECT_TRUE(Ask([](bool&, THintInfo& AInfo) { AInfo.HintStr = QStringLiteral("from hook"); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("from hook"));

    // Cancelling through the flag and clearing the text both make the handler return false.
    EXPECT_FALSE(Ask([](bool& ACanShow, THintInfo&) { ACanShow = false; }));

    EXPECT_FALSE(Ask([](bool&, THintInfo& AInfo) { AInfo.HintStr.clear(); }));
    // A failing hook shows nothing and the exception stays inside.
    EXPECT_FALSE(Ask([](bool&, THintInfo&) { throw Exception(QStringLiteral("hook failed")); }));
}

TEST(baHintsTest, WrapHintTextBreaksAtSpacesWithinTheWidth)
{
    const QFontMetrics fm(QToolTip::font());
    const int width = fm.horizontalAdvance(QStringLiteral("alpha beta"));
    // Width 0 turns wrapping off. With the width of "alpha beta", the break falls after beta. A
    // word wider than the width stays whole on its own line. Existing line breaks are kept.
    EXPECT_EQ(WrapHintText(QStringLiteral("alpha beta gamma"), 0), QStringLiteral("alpha beta gamma"));
    EXPECT_EQ(WrapHintText(QStringLiteral("alpha beta gamma"), width), QStringLiteral("alpha beta\ngamma"));
    EXPECT_EQ(
        WrapHintText(QStringLiteral("alphabetagammadelta x"), 5), QStringLiteral("alphabetagammadelta\nx"));
    EXPECT_EQ(WrapHintText(QStringLiteral("a\nb"), width), QStringLiteral("a\nb"));
}

TEST_F(THintFixture, HideTimeoutReachesTheToolTip)
{
    EXPECT_TRUE(Ask([](bool&, THintInfo& AInfo) { AInfo.HintHideTimeout = 5000; }));
    EXPECT_EQ(LastShownHintInfo().HintHideTimeout, 5000);
    EXPECT_TRUE(QToolTip::isVisible());

    // A short time-out hides the hint by itself; Qt's default keeps it.
    EXPECT_TRUE(Ask([](bool&, THintInfo& AInfo) {
        AInfo.HintStr = QStringLiteral("short");
        AInfo.HintHideTimeout = 1;
    }));
    // Waits up to two seconds for the one-millisecond time-out to hide the tooltip.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}
