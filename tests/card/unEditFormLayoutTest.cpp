/*
 * Checks the card's layout arithmetic without building any widgets. EditFormInitialTabSize picks
 * the starting page size from the screen height. EditFormClientSize turns a page size and a set of
 * options into the card's first client size. EditFormLayout places the strip, pages, bands and
 * buttons inside a given client size. Each test runs a table of cases and tags every failure with
 * the case name.
 */
#include "card/unEditFormLayout.h"

#include <gtest/gtest.h>

// The width is always 609 in these cases, and 800 is the lowest height that gets the taller page.
// At 800 the page is 570 high; at 799, and likewise at 600, it is 530 high.
TEST(EditFormLayout, InitialTabSizeByScreenHeight)
{
    EXPECT_EQ(EditFormInitialTabSize(800), QSize(609, 570));
    EXPECT_EQ(EditFormInitialTabSize(799), QSize(609, 530));
    EXPECT_EQ(EditFormInitialTabSize(600), QSize(609, 530));
}

// The first show's client size: default, small, pre-maximized, a moved
// panel wider than 609, and without a strip.
TEST(EditFormLayout, FirstShowClientSize)
{
    // Each case gives the tab size, the small and pre-maximized options and whether the strip
    // shows, together with the client size it expects.
    struct TCase
    {
        const char* Name;
        QSize TabSize;
        bool Small;
        bool PreMaximized;
        bool Strip;
        QSize Expected;
    };
    const int strip = 28;
    // The width is the tab width plus 28. The height is the tab height (380 when small) plus 14
    // and 25, plus the strip and 35 when the strip shows. For example, the default is
    // 570+14+25+28+35 = 672, which is the client height used in ResizeLayout. Pre-maximized
    // ignores the tab size and gives the 1920 x 1080 monitor less 100 x 120, that is 1820 x 960.
    const TCase cases[] = {
        { "default", { 609, 570 }, false, false, true, { 609 + 28, 570 + 14 + 25 + strip + 35 } },
        { "low screen", { 609, 530 }, false, false, true, { 637, 530 + 14 + 25 + strip + 35 } },
        { "small", { 609, 570 }, true, false, true, { 637, 380 + 14 + 25 + strip + 35 } },
        { "moved panel", { 700, 420 }, false, false, true, { 728, 420 + 14 + 25 + strip + 35 } },
        { "no strip", { 609, 570 }, false, false, false, { 637, 570 + 14 + 25 } },
        { "pre-maximized", { 609, 570 }, true, true, true, { 1820, 960 } },
    };
    for (const TCase& c : cases) {
        TEditFormSizeInput input;
        input.TabSize = c.TabSize;
        input.HeightSmall = c.Small;
        input.PreMaximized = c.PreMaximized;
        input.MonitorSize = QSize(1920, 1080);
        input.StripVisible = c.Strip;
        input.StripHeight = strip;
        EXPECT_EQ(EditFormClientSize(input), c.Expected) << c.Name;
    }
}

// The resize layout with and without the top and bottom bands.
TEST(EditFormLayout, ResizeLayout)
{
    // For the plain case, the strip sits at y 7 with height 28, so the pages start at 35. The
    // pages are 598 high, so their bottom row is 632 and LineY is 633. OK and Cancel sit at
    // 672-7-25 = 640, with 226+89+7 = 322 placing Cancel. A top band pushes the strip and pages
    // down by its height, and a bottom band only shortens the pages. Without the strip the pages
    // start at 0, while the strip rectangle is still reported in the same place.
    struct TCase
    {
        const char* Name;
        int Top;
        int Bottom;
        bool Strip;
        QRect Strip_;
        QRect Pages;
        QRect OK;
        QRect Cancel;
    };
    // client 637 x 672, strip 28, OK and Cancel 89 x 25
    const TCase cases[] = {
        { "plain", 0, 0, true, { 0, 7, 637, 28 }, { 0, 35, 637, 598 }, { 226, 640, 89, 25 },
            { 322, 640, 89, 25 } },
        { "top band", 40, 0, true, { 0, 47, 637, 28 }, { 0, 75, 637, 558 }, { 226, 640, 89, 25 },
            { 322, 640, 89, 25 } },
        { "bottom band", 0, 30, true, { 0, 7, 637, 28 }, { 0, 35, 637, 568 }, { 226, 640, 89, 25 },
            { 322, 640, 89, 25 } },
        { "no strip", 0, 0, false, { 0, 7, 637, 28 }, { 0, 0, 637, 633 }, { 226, 640, 89, 25 },
            { 322, 640, 89, 25 } },
    };
    for (const TCase& c : cases) {
        TEditFormLayoutInput input;
        input.Client = QSize(637, 672);
        input.TopBandHeight = c.Top;
        input.BottomBandHeight = c.Bottom;
        input.StripVisible = c.Strip;
        input.StripHeight = 28;
        input.More = QSize(23, 22);
        const TEditFormLayout layout = EditFormLayout(input);
        EXPECT_EQ(layout.Strip, c.Strip_) << c.Name;
        EXPECT_EQ(layout.Pages, c.Pages) << c.Name;
        EXPECT_EQ(layout.OK, c.OK) << c.Name;
        EXPECT_EQ(layout.Cancel, c.Cancel) << c.Name;
        // The More button keeps a 7-pixel margin at the bottom right, which puts it at (607, 643)
        // for every case.
        EXPECT_EQ(layout.More, QRect(637 - 7 - 23, 672 - 7 - 22, 23, 22)) << c.Name;
        EXPECT_EQ(layout.LineY, c.Pages.bottom() + 1) << c.Name;
        EXPECT_EQ(layout.TopBand, c.Top ? QRect(0, 7, 637, c.Top) : QRect()) << c.Name;
        // A band that has no height gives an empty rectangle. Otherwise the bottom band starts on
        // the row just under the pages, for example at 603 when the pages are 568 high.
        EXPECT_EQ(layout.BottomBand, c.Bottom ? QRect(0, c.Pages.bottom() + 1, 637, c.Bottom) : QRect())
            << c.Name;
    }
}
