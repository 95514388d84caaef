/*
 * Checks that ScreenService() returns the platform service by default, and that a
 * TScreenServiceGuard makes it return the given service for the guard's lifetime. When the guard
 * ends, the previous service comes back. The platform's answers for scroll bar width, drag
 * threshold, cursor height and monitor and work area rectangles must be sane.
 */
#include "controls/baScreen.h"

#include <gtest/gtest.h>

namespace {

class TFixedScreen : public IScreenService
{
public:
    QPoint Pos { 5, 6 };
    QPoint CursorPos() override { return Pos; }
    void SetCursorPos(const QPoint& APos) override { Pos = APos; }
    int CursorHeight() override { return 20; }
    QRect MonitorRect(const QPoint&) override { return QRect(0, 0, 800, 600); }
    QRect WorkAreaRect(const QPoint&) override { return QRect(0, 0, 800, 560); }
    int DragThreshold() override { return 4; }
    int ScrollBarWidth() override { return 17; }
};

} // namespace

TEST(baScreenTest, InstalledServiceAnswersUntilTheGuardEnds)
{
    IScreenService* platform = ScreenService();
    ASSERT_NE(platform, nullptr);
    TFixedScreen fixed;
    {
        // Calls through ScreenService() now reach the fixed screen, as its changed Pos and its 560
        // work area height show.
        TScreenServiceGuard guard(&fixed);
        EXPECT_EQ(ScreenService(), &fixed);
        ScreenService()->SetCursorPos(QPoint(40, 50));
        EXPECT_EQ(fixed.Pos, QPoint(40, 50));
        EXPECT_EQ(ScreenService()->WorkAreaRect(QPoint()).height(), 560);
    }
    EXPECT_EQ(ScreenService(), platform);
}

TEST(baScreenTest, PlatformAnswersAreUsable)
{
    IScreenService* s = ScreenService();
    EXPECT_GT(s->ScrollBarWidth(), 0);
    EXPECT_GT(s->DragThreshold(), 0);
    EXPECT_GE(s->CursorHeight(), 16);
    const QRect monitor = s->MonitorRect(QPoint(10, 10));
    EXPECT_FALSE(monitor.isEmpty());
    EXPECT_TRUE(monitor.contains(s->WorkAreaRect(QPoint(10, 10))));
    // A point outside every screen gets the nearest one.
    EXPECT_FALSE(s->MonitorRect(QPoint(-100000, -100000)).isEmpty());
}
