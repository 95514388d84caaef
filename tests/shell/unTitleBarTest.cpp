/*
 * Tests the title bar's geometry, colours and images without running a main window. The free
 * functions (hit test, layout, navigation offset, colours) take plain inputs and are checked
 * against worked numbers. A real TTitleBar is then built to see that its buttons draw images
 * readable in light and dark styles, and that it places its children where ComputeMainLayout put
 * them. The style and image tests change process-wide style state, so each one resets it before it
 * ends.
 */
#include "shell/unTitleBar.h"

#include "common/ui/cuStyleColors.h"
#include "common/unImages.h"
#include "shell/unFacadeTabBar.h"

#include <QIcon>
#include <QImage>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(TitleBarTest, HitTestBands)
{
    // In a 1000×700 window the top band covers rows 0 to 15 and the side and bottom bands are 8
    // pixels deep, so x=7 is on the left edge and x=8 is not. On the top band, x below 32 or at
    // 968 and above also counts as a corner.
    const QSize window(1000, 700);
    struct TCase
    {
        QPoint Pos;
        bool Maximized;
        Qt::Edges Expected;
    };
    // A default-constructed Qt::Edges is empty: "not on any resize band".
    const Qt::Edges none;
    const TCase cases[] = {
        { { 500, 0 }, false, Qt::TopEdge },
        { { 500, 15 }, false, Qt::TopEdge },
        { { 500, 16 }, false, none },
        { { 31, 5 }, false, Qt::TopEdge | Qt::LeftEdge },
        { { 32, 5 }, false, Qt::TopEdge },
        { { 967, 5 }, false, Qt::TopEdge },
        { { 968, 5 }, false, Qt::TopEdge | Qt::RightEdge },
        { { 500, 5 }, true, none },
        { { 0, 300 }, false, Qt::LeftEdge },
        { { 7, 300 }, false, Qt::LeftEdge },
        { { 8, 300 }, false, none },
        { { 992, 300 }, false, Qt::RightEdge },
        { { 991, 300 }, false, none },
        { { 500, 692 }, false, Qt::BottomEdge },
        { { 500, 691 }, false, none },
        { { 15, 699 }, false, Qt::BottomEdge | Qt::LeftEdge },
        { { 984, 699 }, false, Qt::BottomEdge | Qt::RightEdge },
        { { 0, 300 }, true, none },
        { { -1, 300 }, false, none },
        { { 1000, 300 }, false, none },
    };
    // A maximized window reports no edge at any point. Points outside the window, such as x=-1 or
    // x=1000, report none as well.
    for (const TCase& c : cases)
        EXPECT_EQ(MainWindowHitTest(window, c.Pos, c.Maximized), c.Expected)
            << c.Pos.x() << "," << c.Pos.y() << " maximized " << c.Maximized;
}

TEST(TitleBarTest, LayoutNumbersWithAndWithoutBanners)
{
    TMainLayoutInput in;
    in.Window = QSize(1200, 800);
    in.TabStripHeight = 30;
    in.MainButton = QSize(44, 44);
    in.Navigation = QSize(60, 26);
    in.StatusBarHeight = 22;

    // The numbers add up as follows. The 52-high bar is the 22-high window-button row plus the
    // 30-high tab strip, which starts at 2+22=24. The tab strip's x of 52 is 4 + the 44-wide main
    // button + 4. The page area starts at 2+52=54 and is 800−54−22=724 high. The right padding of
    // 123 is three 41-wide window buttons.
    TMainLayout l = ComputeMainLayout(in);
    EXPECT_EQ(l.TopPadding, 2);
    EXPECT_EQ(l.TitleBar, QRect(0, 2, 1200, 52));
    EXPECT_EQ(l.MainButton, QRect(4, 6, 44, 44));
    EXPECT_EQ(l.CloseButton, QRect(1159, 2, 41, 22));
    EXPECT_EQ(l.MaximizeButton, QRect(1118, 2, 41, 22));
    EXPECT_EQ(l.MinimizeButton, QRect(1077, 2, 41, 22));
    EXPECT_EQ(l.TabStrip, QRect(52, 24, 1148, 30));
    EXPECT_EQ(l.TabRightPadding, 123);
    EXPECT_TRUE(l.Banners.empty());
    EXPECT_EQ(l.Navigation, QRect(3, 57, 60, 26));
    EXPECT_EQ(l.PageArea, QRect(0, 54, 1200, 724));
    EXPECT_EQ(l.StatusBar, QRect(0, 778, 1200, 22));

    // both banners, stacked; maximized: no top padding
    in.BannerHeights = { 56, 33 };
    in.Maximized = true;
    // When maximized, the bar ends at 52. The banners stack from there, and the page area starts
    // below them at 52+56+33=141 and is 800−141−22=637 high. Navigation sits 3 pixels below at
    // 144.
    l = ComputeMainLayout(in);
    EXPECT_EQ(l.TopPadding, 0);
    ASSERT_EQ(l.Banners.size(), 2u);
    EXPECT_EQ(l.Banners[0], QRect(0, 52, 1200, 56));
    EXPECT_EQ(l.Banners[1], QRect(0, 108, 1200, 33));
    EXPECT_EQ(l.Navigation.topLeft(), QPoint(3, 144));
    EXPECT_EQ(l.PageArea, QRect(0, 141, 1200, 637));

    // a visible user button wider than the window buttons widens the padding
    in.UserButtonVisible = true;
    in.UserButtonWidth = 120;
    // With width 120 the padding grows past the three buttons' 123. With width 80 the 123 the
    // buttons need still wins.
    EXPECT_EQ(ComputeMainLayout(in).TabRightPadding, 144);
    in.UserButtonWidth = 80;
    EXPECT_EQ(ComputeMainLayout(in).TabRightPadding, 123);
}

TEST(TitleBarTest, NavigationOffsetIsAtLeast32)
{
    // Each coordinate is raised to at least 32. A 20-wide rect gives x=32, and a rect at x=3 that
    // is 60 wide gives 63.
    EXPECT_EQ(NavigationOffset(QRect(3, 57, 60, 26)), QPoint(63, 32));
    EXPECT_EQ(NavigationOffset(QRect(3, 57, 20, 10)), QPoint(32, 32));
    EXPECT_EQ(NavigationOffset(QRect(3, 57, 20, 40)), QPoint(32, 46));
}

TEST(TitleBarTest, ColoursByStyleAndActivation)
{
    ResetStyleColors();
    EXPECT_EQ(TitleBarColors(0, true).Fill, TColor(0xEFDAC9));
    EXPECT_EQ(TitleBarColors(0, false).Fill, TColor(0xF0F0F0));
    SetActiveStyle(1);
    const TColor face = StyleColorToRGB(clBtnFace);
    EXPECT_EQ(TitleBarColors(1, true).Fill, face);
    EXPECT_EQ(TitleBarColors(1, true).Caption, clBlack);
    // An inactive bar in style 1 is lighter than the button face: its red channel is 15 higher,
    // capped at 255.
    EXPECT_EQ(GetRValue(TitleBarColors(1, false).Fill), std::min(255, int(GetRValue(face)) + 15));
    SetActiveStyle(3);
    EXPECT_EQ(TitleBarColors(3, true).Caption, StyleColorToRGB(clCaptionText));
    EXPECT_EQ(TitleBarColors(3, true).Fill, StyleColorToRGB(clBtnFace));
    ResetStyleColors();
}

// In the dark styles the minimise and maximise buttons show light images
// that read on the dark bar; the light styles keep the dark ones.
TEST(TitleBarTest, WindowButtonsReadOnTheDarkStyle)
{
    CreateLayerImagesLists();
    int style = 0;
    // The getter captures style by reference, so setting style in the loop changes which image set
    // the bar draws.
    SetLayerImagesStyleGetter([&style] { return style; });
    // The brightest opaque pixel of a button's image.
    const auto brightest = [](QToolButton* AButton) {
        const QImage image = AButton->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        int result = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200)
                    result = std::max(result, qGray(image.pixel(x, y)));
        return result;
    };
    for (int s : { 0, 3 }) {
        style = s;
        SetActiveStyle(s);
        TTitleBar bar;
        // The restore image has a white face; the maximise one is drawn in lines only.
        bar.UpdateMaximizeImage(s == 3);
        for (const char* name : { "btMinimize", "btMaximize" }) {
            auto* button = bar.findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr);
            const int light = brightest(button);
            // The thresholds are grey levels on opaque pixels: above 160 counts as light and below
            // 100 as dark.
            if (s == 3)
                EXPECT_GT(light, 160) << name;
            else
                EXPECT_LT(light, 100) << name;
        }
        bar.grab().save(QStringLiteral("titlebar-style%1.png").arg(s));
    }
    SetLayerImagesStyleGetter(nullptr);
    FreeLayerImagesLists();
    ResetStyleColors();
}

TEST(TitleBarTest, ApplyLayoutPlacesTheChildren)
{
    QWidget window;
    window.resize(1200, 800);
    TTitleBar bar(&window);
    TMainLayoutInput in;
    in.Window = window.size();
    in.TabStripHeight = bar.Tabs()->sizeHint().height();
    in.MainButton = bar.MainButton()->size();
    const TMainLayout l = ComputeMainLayout(in);
    bar.ApplyLayout(l);
    EXPECT_EQ(bar.geometry(), l.TitleBar);
    // Child geometry is relative to the bar, which itself starts TopPadding below the window's
    // top, so the window coordinates are shifted up by that amount.
    EXPECT_EQ(bar.CloseButton()->geometry(), l.CloseButton.translated(0, -l.TopPadding));
    EXPECT_EQ(bar.Tabs()->geometry().left(), l.TabStrip.left());
    EXPECT_EQ(bar.Tabs()->geometry().bottom(), bar.height() - 1);
    // The input leaves UserButtonVisible unset, so the layout shows no user button.
    EXPECT_TRUE(bar.UserButton()->isHidden());
}

} // namespace
