/*
 * Exercises TRangeBox, a widget that shows a page of a given size through a screen-sized window,
 * with a fake screen service in place. The free functions CalcRangeBoxRange, MakeVisibleAxis and
 * WheelPixels are checked against tables. The fixture drives a shown 300 x 200 box with real Qt
 * events and checks where ScreenPos lands for each clipping mode, and how scroll bars, wheel, keys
 * and left-button dragging move it. It also checks that painting, mouse, caret and hint
 * coordinates convert between page and widget space by the current ScreenPos.
 */
#include "controls/baRangeBox.h"

#include "common/cuUtils.h"
#include "common/ui/cuCanvas.h"
#include "controls/baScreen.h"

#include "PainterTestSupport.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A screen whose cursor the test moves.
class TTestScreen : public IScreenService
{
public:
    // The starting cursor position; ending a drag must put the cursor back here.
    QPoint Pos { 500, 500 };
    int Moves = 0;
    QPoint CursorPos() override { return Pos; }
    void SetCursorPos(const QPoint& APos) override
    {
        Pos = APos;
        ++Moves;
    }
    int CursorHeight() override { return 20; }
    QRect MonitorRect(const QPoint&) override { return QRect(0, 0, 1600, 1200); }
    QRect WorkAreaRect(const QPoint&) override { return QRect(0, 0, 1600, 1160); }
    int DragThreshold() override { return 4; }
    int ScrollBarWidth() override { return 16; }
};

class TRangeBoxFixture : public ::testing::Test
{
protected:
    // Shown, so that a resize reaches the box at once.
    TRangeBoxFixture()
        : Guard(&Screen)
    {
        Box.resize(300, 200);
        Box.show();
    }

    void SendMouse(QEvent::Type AType, Qt::MouseButton AButton, Qt::MouseButtons AButtons, QPoint APos)
    {
        QMouseEvent event(
            AType, QPointF(APos), QPointF(Box.mapToGlobal(APos)), AButton, AButtons, Qt::NoModifier);
        QApplication::sendEvent(&Box, &event);
    }
    void SendWheel(int ADelta)
    {
        // Only a vertical angle delta is sent, at widget point (10, 10); in Qt, 120 is one wheel
        // notch.
        QWheelEvent event(QPointF(10, 10), QPointF(Box.mapToGlobal(QPoint(10, 10))), QPoint(),
            QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&Box, &event);
    }

    // Members are built in declaration order: Screen first, then Guard installs it as the screen
    // service, then Box. The box therefore sees the fake from its construction, and it is
    // destroyed before the guard ends.
    TTestScreen Screen;
    TScreenServiceGuard Guard;
    TRangeBox Box;
};

} // namespace

TEST(baRangeBoxTest, RangeOfOneAxis)
{
    struct TCase
    {
        TRangeBoxClipping Clipping;
        int P, S, G, Min, Max;
    };
    // Each row is clipping, page size, screen size, spacing and the expected ScreenPos range. For
    // example, rbcClip with page 100, screen 300 and spacing 5 runs from 100 − 300 + 5 = −195 to
    // −5. rbcTopLeft with page 1000 and spacing 10 runs from −10 to 1000 + 10 − 300 = 710, and
    // rbcFree from −(300 − 10) = −290 to 1000 − 10 = 990.
    const TCase cases[] = {
        { rbcCenter, 100, 300, 0, -100, -100 },
        { rbcCenter, 100, 301, 0, -100, -100 }, // -201 div 2 truncates toward 0
        { rbcCenter, 100, 200, 0, -50, -50 },
        { rbcTopLeft, 100, 300, 5, -5, -5 },
        { rbcClip, 100, 300, 5, -195, -5 },
        { rbcClip, 100, 200, 5, -95, -5 },
        { rbcTopLeft, 1000, 300, 10, -10, 710 },
        { rbcCenter, 1000, 300, 10, -10, 710 },
        { rbcFree, 1000, 300, 10, -290, 990 },
        { rbcFree, 0, 300, 0, -300, 0 },
        { rbcTopLeft, 290, 300, 5, -5, -5 }, // 290 + 10 >= 300: does not fit
        { rbcTopLeft, 291, 300, 5, -5, -4 },
        { rbcTopLeft, 0, 0, 0, 0, 0 },
    };
    for (const TCase& c : cases) {
        const TRangeBoxRange r = CalcRangeBoxRange(c.Clipping, c.P, c.S, c.G);
        EXPECT_EQ(r.Min, c.Min) << c.Clipping << " " << c.P << " " << c.S << " " << c.G;
        EXPECT_EQ(r.Max, c.Max) << c.Clipping << " " << c.P << " " << c.S << " " << c.G;
    }
}

TEST(baRangeBoxTest, VisibleAxisAndWheelSteps)
{
    // Arguments are screen position, screen size and the two edges of the span to show. A span
    // already inside stays put, and 250..400 moves the position to 400 − 300 = 100. With the
    // position at 200, the span 100..150 pulls it back to 100, and a span wider than the screen
    // aligns to its left edge.
    EXPECT_EQ(MakeVisibleAxis(0, 300, 50, 100), 0);
    EXPECT_EQ(MakeVisibleAxis(0, 300, 250, 400), 100);
    EXPECT_EQ(MakeVisibleAxis(200, 300, 100, 150), 100);
    EXPECT_EQ(MakeVisibleAxis(0, 300, 500, 1000), 500); // wider than the screen: left edge wins
    // One notch of −120 gives 26 pixels, with the sign reversed. A half notch of 60 returns 0 and
    // keeps its part in remainder, so the second half notch completes −26 and empties it.
    int remainder = 0;
    EXPECT_EQ(WheelPixels(-120, remainder), 26);
    EXPECT_EQ(WheelPixels(240, remainder), -52);
    EXPECT_EQ(WheelPixels(60, remainder), 0);
    EXPECT_EQ(WheelPixels(60, remainder), -26);
    EXPECT_EQ(remainder, 0);
}

TEST_F(TRangeBoxFixture, ScreenPosFollowsClippingAndSpacing)
{
    // The default page is 100 x 100 and centred, so ScreenPos is −(300 − 100) / 2 = −100 and −(200
    // − 100) / 2 = −50. The range collapses to that single point, so no scroll request can move
    // it.
    EXPECT_EQ(Box.PageSize(), (TPoint { 100, 100 }));
    EXPECT_EQ(Box.ScreenSize(), (TPoint { 300, 200 }));
    EXPECT_EQ(Box.ScreenPos(), (TPoint { -100, -50 }));
    Box.SetScreenPos({ 0, 0 });
    EXPECT_EQ(Box.ScreenPos(), (TPoint { -100, -50 })); // cannot scroll

    // 301 − 100 = 201 halves to −100 by truncation, as in the table.
    Box.resize(301, 200);
    EXPECT_EQ(Box.ScreenPos().X, -100);
    Box.resize(300, 200);

    Box.SetSpacing(5);
    Box.SetClipping(rbcTopLeft);
    EXPECT_EQ(Box.ScreenPos(), (TPoint { -5, -5 }));

    // With spacing 5 the clipped range is −195..−5 across and 100 − 200 + 5 = −95..−5 down, so
    // both requests are clamped to its ends.
    Box.SetClipping(rbcClip);
    Box.SetScreenPos({ -1000, -1000 });
    EXPECT_EQ(Box.ScreenPos(), (TPoint { -195, -95 }));
    Box.SetScreenPos({ 1000, 1000 });
    EXPECT_EQ(Box.ScreenPos(), (TPoint { -5, -5 }));

    // A negative page width is stored as 0.
    Box.SetPageSize({ -5, 20 });
    EXPECT_EQ(Box.PageSize(), (TPoint { 0, 20 }));
    EXPECT_EQ(Box.PageRect(), (TRect { 0, 0, 0, 20 }));
}

TEST_F(TRangeBoxFixture, WidePageScrollsWithTheBar)
{
    Box.SetScrollBars(ssHorizontal);
    // The horizontal bar takes the extra height, leaving a 300 x 200 screen.
    Box.resize(300, 200 + Screen.ScrollBarWidth());
    Box.SetClipping(rbcTopLeft);
    Box.SetSpacing(10);
    Box.SetPageSize({ 1000, 100 });
    ASSERT_EQ(Box.ScreenSize(), (TPoint { 300, 200 }));
    EXPECT_EQ(Box.HorzRange().Min, -10);
    EXPECT_EQ(Box.HorzRange().Max, 710);
    QScrollBar* bar = Box.HorzScrollBar();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->minimum(), -10);
    EXPECT_EQ(bar->maximum(), 710);
    // The bar's range mirrors the horizontal ScreenPos range, and its page step is the screen
    // width.
    EXPECT_EQ(bar->pageStep(), 300);
    EXPECT_TRUE(Box.VertScrollBar()->isHidden());

    int scrolling = 0, scrolled = 0, afterScroll = 0;
    Box.OnScrolling = [&](QObject*) { ++scrolling; };
    Box.OnScrolled = [&](QObject*) { ++scrolled; };
    Box.OnAfterScroll = [&](QObject*) { ++afterScroll; };
    // Starting from −10, a single step lands on 0, a page step on 300 and the maximum on 710. Each
    // of the three actions fires OnScrolling and OnScrolled once, while OnAfterScroll waits for
    // the mouse release on the bar.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Box.ScreenPos().X, 0);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Box.ScreenPos().X, 300);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(Box.ScreenPos().X, 710);
    EXPECT_EQ(bar->value(), 710);
    EXPECT_EQ(scrolling, 3);
    EXPECT_EQ(scrolled, 3);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(afterScroll, 1);

    Box.SetClipping(rbcFree);
    Box.SetScreenPos({ -1000, 0 });
    EXPECT_EQ(Box.ScreenPos().X, -290);
    Box.SetScreenPos({ 5000, 0 });
    EXPECT_EQ(Box.ScreenPos().X, 990);

    // A page that fits needs no bar.
    Box.SetClipping(rbcTopLeft);
    Box.SetPageSize({ 100, 100 });
    EXPECT_TRUE(bar->isHidden());
    // When the page fits, rboDisableNoScrollHorz keeps the bar on view but disabled instead of
    // hidden.
    Box.SetOptions({ rboDisableNoScrollHorz });
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(bar->isEnabled());
}

TEST_F(TRangeBoxFixture, MakeRectVisibleMovesTheLeastAndKeepsTheLeftEdge)
{
    // Spacing is 0 here, so the range starts at 0. The first rect needs its right and bottom edges
    // shown: 500 − 300 = 200 and 350 − 200 = 150.
    Box.SetClipping(rbcTopLeft);
    Box.SetPageSize({ 2000, 2000 });
    Box.MakeRectVisible(TRect { 400, 300, 500, 350 });
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 200, 150 }));
    // Already inside 200..500 x 150..350, so nothing moves.
    Box.MakeRectVisible(TRect { 250, 160, 260, 170 });
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 200, 150 }));
    // Wider than the screen, so its left edge 900 wins; vertically, 1100 − 200 = 900.
    Box.MakeRectVisible(TRect { 900, 1000, 1500, 1100 });
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 900, 900 }));
    // Centring on 1000 puts the screen at 1000 − 150 = 850 and 1000 − 100 = 900.
    Box.SetCenteredPoint({ 1000, 1000 });
    EXPECT_EQ(Box.CenteredPoint(), (TPoint { 1000, 1000 }));
    EXPECT_EQ(Box.ScreenRect(), (TRect { 850, 900, 1150, 1100 }));
}

TEST_F(TRangeBoxFixture, MouseEventsArriveInPageCoordinates)
{
    Box.SetClipping(rbcTopLeft);
    Box.SetPageSize({ 1000, 1000 });
    Box.SetScreenPos({ 100, 40 });
    std::vector<QString> log;
    Box.OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int AX, int AY) {
        log.push_back(QStringLiteral("down %1 %2").arg(AX).arg(AY));
    };
    Box.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int AX, int AY) {
        log.push_back(QStringLiteral("up %1 %2").arg(AX).arg(AY));
    };
    // Widget point (10, 20) plus ScreenPos (100, 40) reaches the handlers as page point (110, 60).
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 20));
    SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(10, 20));
    EXPECT_EQ(log, (std::vector<QString> { QStringLiteral("down 110 60"), QStringLiteral("up 110 60") }));

    // With left-button moving the press is kept back; the release comes.
    log.clear();
    Box.SetOptions({ rboLeftBtnMove });
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 20));
    SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(10, 20));
    EXPECT_EQ(log, (std::vector<QString> { QStringLiteral("up 110 60") }));
    // No drag began, because the mouse never moved between press and release.
    EXPECT_FALSE(Box.MouseMoving());
}

TEST_F(TRangeBoxFixture, DragScrollingMovesThePageAndRestoresTheCursor)
{
    Box.SetClipping(rbcTopLeft);
    Box.SetPageSize({ 1000, 1000 });
    Box.SetScreenPos({ 100, 100 });
    Box.SetOptions({ rboLeftBtnMove });
    int ups = 0, cancels = 0;
    Box.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
    Box.OnCancelMode = [&](QObject*, QObject*) { ++cancels; };

    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(50, 50));
    // Moved by (2, 1), under TTestScreen's drag threshold of 4.
    SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(52, 51)); // below the threshold
    EXPECT_FALSE(Box.MouseMoving());
    // A move of 4 starts the drag. The cursor is hidden and parked at the box centre, widget (150,
    // 100), in global coordinates.
    SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(54, 50));
    ASSERT_TRUE(Box.MouseMoving());
    EXPECT_EQ(ScreenCursor(), crNone);
    const QPoint park = Box.mapToGlobal(QPoint(150, 100));
    EXPECT_EQ(Screen.Pos, park);

    // The user moves the mouse 20 right and 10 down: the page follows.
    Screen.Pos = park + QPoint(20, 10);
    // The box reads the moved cursor from the service and scrolls by the opposite of the offset:
    // (100, 100) − (20, 10) = (80, 90). It then parks the cursor again.
    SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(170, 110));
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 80, 90 }));
    EXPECT_EQ(Screen.Pos, park);

    // Ending the drag puts the cursor back at (500, 500), where it was before the drag, shows it
    // again and reports no mouse-up.
    SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(150, 100));
    EXPECT_FALSE(Box.MouseMoving());
    EXPECT_EQ(Screen.Pos, QPoint(500, 500));
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(ups, 0);

    // Cancel mode ends a drag as well.
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(50, 50));
    SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(60, 50));
    ASSERT_TRUE(Box.MouseMoving());
    // The cursor is restored here too, and OnCancelMode fires exactly once.
    Box.CancelMode(nullptr);
    EXPECT_FALSE(Box.MouseMoving());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(Screen.Pos, QPoint(500, 500));
}

TEST_F(TRangeBoxFixture, WheelAndKeysMoveTheScreen)
{
    Box.SetClipping(rbcTopLeft);
    Box.SetPageSize({ 1000, 1000 });
    // One notch down moves 26 pixels down the page, and one notch up returns to 0.
    SendWheel(-120);
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 0, 26 }));
    SendWheel(120);
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 0, 0 }));
    Box.SetOptions({ rboNoWheel });
    SendWheel(-240);
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 0, 0 }));

    std::vector<int> keys;
    Box.OnKeyDown = [&](QObject*, int& AKey, Qt::KeyboardModifiers) { keys.push_back(AKey); };
    Box.SetOptions({ rboKeysMoveVert, rboCtrlKeysMoveHorz });
    // Down scrolls 12 vertically, plain Right is not a moving key here, and Ctrl+Right scrolls 12
    // horizontally. Plain Right reaches OnKeyDown as Key_Right, while keys the box scrolled with
    // reach the handler as 0.
    QTest::keyClick(&Box, Qt::Key_Down);
    QTest::keyClick(&Box, Qt::Key_Right);
    QTest::keyClick(&Box, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Box.ScreenPos(), (TPoint { 12, 12 }));
    // The click with Ctrl presses Ctrl first.
    EXPECT_EQ(keys, (std::vector<int> { 0, Qt::Key_Right, Qt::Key_Control, 0 }));
}

TEST_F(TRangeBoxFixture, PaintingIsInPageCoordinates)
{
    // Page 100 x 100 centred: ScreenPos (-100, -50).
    TPoint painted { -1, -1 };
    // ARect's top-left is ScreenPos and the canvas works in page coordinates. The 10 x 10 fill at
    // page (0, 0) therefore lands on widget pixels (100, 50)..(109, 59).
    Box.OnPaint = [&](QObject*, TCanvas& ACanvas, const TRect& ARect) {
        painted = ARect.TopLeft();
        ACanvas.FillRect(TRect { 0, 0, 10, 10 }, clRed);
    };
    QImage image = Box.grab().toImage();
    EXPECT_EQ(painted, (TPoint { -100, -50 }));
    EXPECT_EQ(PixelAt(image, 100, 50), clRed);
    EXPECT_EQ(PixelAt(image, 109, 59), clRed);
    EXPECT_NE(PixelAt(image, 99, 50), clRed);
    EXPECT_NE(PixelAt(image, 110, 59), clRed);

    // The page frame: one pixel outside the page, dotted.
    const TColor background = PixelAt(image, 5, 5);
    // Counts pixels on row AY, columns AFrom to ATo − 1, that differ from the background sampled
    // at (5, 5).
    auto changedOnRow = [&](const QImage& AImage, int AY, int AFrom, int ATo) {
        int n = 0;
        for (int x = AFrom; x < ATo; ++x)
            n += PixelAt(AImage, x, AY) != background;
        return n;
    };
    EXPECT_EQ(changedOnRow(image, 49, 0, 300), 0);
    Box.SetOptions({ rboShowPageRect });
    image = Box.grab().toImage();
    // Row 49 lies just above the page top at 50. Columns 99..200 span the page's 100..199 plus one
    // frame pixel on each side, and since the frame is dotted, only more than 40 of them change.
    EXPECT_GT(changedOnRow(image, 49, 99, 201), 40);
    EXPECT_EQ(changedOnRow(image, 48, 0, 300), 0);
    EXPECT_EQ(changedOnRow(image, 49, 0, 99), 0);
    EXPECT_EQ(changedOnRow(image, 49, 202, 300), 0);

    // The same without the buffer.
    Box.SetOptions({ rboNotBuffered });
    image = Box.grab().toImage();
    EXPECT_EQ(PixelAt(image, 100, 50), clRed);
    EXPECT_NE(PixelAt(image, 99, 50), clRed);
}

TEST_F(TRangeBoxFixture, CaretShowsOnlyWhileFocused)
{
    Box.SetTabStop(true);
    Box.SetClipping(rbcTopLeft);
    Box.SetPageSize({ 1000, 1000 });
    Box.SetScreenPos({ 10, 10 });
    // The caret rect is in page coordinates and stays empty until the box has focus.
    Box.SetCaretRect(TRect { 20, 20, 22, 40 });
    EXPECT_TRUE(Box.CurrentCaretRect().IsEmpty());
    // Focus only reaches a widget in an active window, so the test waits for activation first.
    Box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Box));
    Box.setFocus();
    // Page (20, 20) minus ScreenPos (10, 10).
    EXPECT_EQ(Box.CurrentCaretRect(), (TRect { 10, 10, 12, 30 }));
    // Moves the screen 5 further to x 15, so the caret lands at 20 − 15 = 5.
    Box.MoveScreen(5, 0);
    EXPECT_EQ(Box.CurrentCaretRect(), (TRect { 5, 10, 7, 30 }));
    const QImage image = Box.grab().toImage();
    // The caret is drawn, so its pixel differs from one beside it.
    EXPECT_NE(PixelAt(image, 5, 10), PixelAt(image, 8, 10));
    Box.clearFocus();
    EXPECT_TRUE(Box.CurrentCaretRect().IsEmpty());
}

TEST_F(TRangeBoxFixture, HintIsAskedInPageCoordinatesAndNotWhileDragging)
{
    Box.SetClipping(rbcTopLeft);
    Box.SetPageSize({ 1000, 1000 });
    Box.SetScreenPos({ 100, 40 });
    QPoint asked;
    int asks = 0;
    Box.OnShowHint = [&](QObject*, bool&, THintInfo& AInfo) {
        asked = AInfo.CursorPos;
        AInfo.HintStr = QStringLiteral("page hint");
        ++asks;
    };
    // The tool tip at widget (10, 20) reaches OnShowHint as page point (110, 60).
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 20), Box.mapToGlobal(QPoint(10, 20)));
    QApplication::sendEvent(&Box, &help);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(asked, QPoint(110, 60));

    Box.SetOptions({ rboLeftBtnMove });
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(50, 50));
    SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(60, 50));
    ASSERT_TRUE(Box.MouseMoving());
    // During a drag OnShowHint is not asked, so the count stays at 1.
    QHelpEvent again(QEvent::ToolTip, QPoint(10, 20), Box.mapToGlobal(QPoint(10, 20)));
    QApplication::sendEvent(&Box, &again);
    EXPECT_EQ(asks, 1);
    // Ends the drag so the cursor is restored before the fixture is torn down.
    Box.CancelMode(nullptr);
}
