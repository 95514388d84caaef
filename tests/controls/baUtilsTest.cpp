/*
 * Checks the scroll helpers and buffered painting. Scroll codes become positions from the page,
 * line, position and track values. An inclusive range with a page becomes a Qt scroll bar range,
 * and the bar is hidden or disabled when nothing scrolls. The owner form is the top-level widget,
 * and TBufPainter draws through a buffer cut to the clip box, whose pixels are on the target once
 * it goes out of scope.
 */
#include "controls/baUtils.h"

#include "common/ui/cuCanvas.h"

#include "PainterTestSupport.h"

#include <QAbstractSlider>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>
#include <climits>
#include <gtest/gtest.h>

TEST(baUtilsTest, ScrollCodesGiveNewPositions)
{
    struct TCase
    {
        TScrollCode Code;
        int Expected;
    };
    // Page 300, line 10, position 100, track 250.
    const TCase cases[] = { { scLineUp, 90 }, { scLineDown, 110 }, { scPageUp, -200 }, { scPageDown, 400 },
        { scPosition, 250 }, { scTrack, 250 }, { scTop, 0 }, { scBottom, INT_MAX }, { scEndScroll, 100 } };
    // Line steps give 100 ∓ 10 and page steps give 100 ∓ 300, so -200 and 400 with no clamping.
    // scPosition and scTrack take the track value 250, scTop gives 0, scBottom gives INT_MAX and
    // scEndScroll keeps 100.
    for (const TCase& c : cases)
        EXPECT_EQ(ScrollCodeToPos(c.Code, 300, 10, 100, 250), c.Expected) << c.Code;
    EXPECT_EQ(SliderActionToScrollCode(QAbstractSlider::SliderPageStepSub), scPageUp);
    EXPECT_EQ(SliderActionToScrollCode(QAbstractSlider::SliderMove), scTrack);
    EXPECT_EQ(SliderActionToScrollCode(QAbstractSlider::SliderNoAction), scEndScroll);
}

TEST(baUtilsTest, ScrollBarRangeFromWindowsRange)
{
    QScrollBar bar(Qt::Horizontal);
    // The range is inclusive and includes a page, so the Qt maximum is 1009 + 1 - 300 = 710, while
    // the minimum stays -10.
    SetScrollBarRange(&bar, -10, 1009, 300, false);
    EXPECT_EQ(bar.minimum(), -10);
    EXPECT_EQ(bar.maximum(), 710);
    EXPECT_EQ(bar.pageStep(), 300);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(bar.isEnabled());
    SetScrollBarRange(&bar, 0, 99, 100, false); // one page: not needed
    EXPECT_TRUE(bar.isHidden());
    // With range 0..99 and page 100 the maximum would equal the minimum; the last argument true
    // keeps such a bar shown but disabled.
    SetScrollBarRange(&bar, 0, 99, 100, true);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_FALSE(bar.isEnabled());
}

TEST(baUtilsTest, OwnerFormIsTheTopLevelWindow)
{
    QWidget form;
    auto* panel = new QWidget(&form);
    auto* inner = new QWidget(panel);
    EXPECT_EQ(GetOwnerForm(inner), &form);
    EXPECT_EQ(GetOwnerForm(&form), &form);
    QObject loose;
    EXPECT_EQ(GetOwnerForm(&loose), nullptr);
}

TEST(baUtilsTest, BufPainterPaintsInTargetCoordinatesWithinTheClipBox)
{
    QImage target = WhiteImage(100, 80);
    {
        QPainter painter(&target);
        painter.setClipRect(QRect(10, 10, 30, 20));
        TCanvas canvas(&painter);
        // The requested rectangle is cut to the clip box: (0,0,35,80) with clip (10,10,40,30)
        // gives (10,10,35,30), right and bottom exclusive.
        TBufPainter buffer(canvas, TRect { 0, 0, 35, 80 }, clYellow);
        EXPECT_EQ(buffer.PaintingRect(), (TRect { 10, 10, 35, 30 }));
        ASSERT_NE(buffer.DC(), nullptr);
        buffer.DC()->FillRect(TRect { 12, 12, 14, 14 }, clRed);
    }
    EXPECT_EQ(PixelAt(target, 12, 12), clRed);
    EXPECT_EQ(PixelAt(target, 13, 13), clRed);
    EXPECT_EQ(PixelAt(target, 14, 14), clYellow); // the buffer's background
    EXPECT_EQ(PixelAt(target, 34, 29), clYellow);
    EXPECT_EQ(PixelAt(target, 35, 20), clWhite); // outside the large rectangle
    EXPECT_EQ(PixelAt(target, 9, 9), clWhite); // outside the clip box

    QImage untouched = WhiteImage(10, 10);
    {
        TCanvas canvas(&untouched);
        // This rectangle lies wholly outside the 10 x 10 image, so DC() is null and the image
        // keeps its white.
        TBufPainter buffer(canvas, TRect { 20, 20, 30, 30 });
        EXPECT_EQ(buffer.DC(), nullptr);
    }
    EXPECT_EQ(PixelAt(untouched, 5, 5), clWhite);
}
