/*
 * Tests the main status bar: its fixed panel layout, where notify items sit in the notify panel,
 * how the counter image is chosen, which item a click or a hint finds at a point, which rectangle
 * a change repaints, and what a render draws. The fixture builds three visible notify items, and
 * each test then hides, counts, blinks or executes some of them. The hit-test and drawing
 * expectations share the slot positions 8, 44 and 80 pixels from the left edge of panel 1.
 */
#include "shell/unMainStatusBar.h"

#include "shell/base/unNotifyItems.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class MainStatusBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each item gets image index 10 + i and hint "item i", so the three items can be told
        // apart by position.
        Items = New<TNotifyItems>();
        for (int i = 0; i < 3; ++i) {
            TNotifyItem* item = Items->Add();
            item->SetImageIndex(10 + i);
            item->SetHint(QStringLiteral("item %1").arg(i));
        }
    }
    TOwnedPtr<TNotifyItems> Items;
};

TEST_F(MainStatusBarTest, FivePanels)
{
    TMainStatusBar bar;
    ASSERT_EQ(bar.PanelCount(), 5);
    // Panels 0 and 1 are 300 and 200 wide, so panel 1 starts at 300; panel 4 starts at 600, which
    // leaves 100 pixels for panels 2 and 3 together.
    EXPECT_EQ(bar.Panel(0).Width, 300);
    EXPECT_EQ(bar.Panel(1).Width, 200);
    EXPECT_TRUE(bar.Panel(1).OwnerDraw);
    EXPECT_TRUE(bar.Panel(2).OwnerDraw);
    EXPECT_TRUE(bar.Panel(3).OwnerDraw);
    EXPECT_EQ(bar.Panel(4).Width, 640);
    EXPECT_FALSE(bar.Panel(4).OwnerDraw);
    EXPECT_EQ(bar.PanelRect(1).left(), 300);
    EXPECT_EQ(bar.PanelRect(4).left(), 600);
}

TEST_F(MainStatusBarTest, SlotsSkipHiddenItemsAndCountersClamp)
{
    // With the middle item hidden, the third item moves into the second slot, so visible items are
    // packed 36 pixels apart starting at 8 and hidden ones take no slot.
    Items->Items(1)->SetVisible(false);
    const std::vector<TNotifySlot> found = NotifySlots(Items.get());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Item, Items->Items(0));
    EXPECT_EQ(found[0].X, 8);
    EXPECT_EQ(found[1].Item, Items->Items(2));
    EXPECT_EQ(found[1].X, 44);
    struct TCase
    {
        int Count, Expected;
    };
    // The expected values follow Count - 1 clamped to the last of the 10 images: 0 or less gives
    // -1, 1 gives 0, 9 gives 8, and both 10 and 250 give 9.
    for (const TCase& c : { TCase { 0, -1 }, TCase { -3, -1 }, TCase { 1, 0 }, TCase { 9, 8 },
             TCase { 10, 9 }, TCase { 250, 9 } })
        EXPECT_EQ(CounterImageIndex(c.Count, 10), c.Expected) << c.Count;
    // With no counter images at all, no index is returned even for a positive count.
    EXPECT_EQ(CounterImageIndex(3, 0), -1);
}

TEST_F(MainStatusBarTest, ClickAndHintSlots)
{
    TMainStatusBar bar;
    bar.resize(1300, 22);
    bar.SetNotifyItems(Items.get());
    bar.show();
    QImage drawn(bar.size(), QImage::Format_ARGB32);
    bar.render(&drawn);
    EXPECT_EQ(bar.StatePanelRect(), bar.PanelRect(1));
    const int left = bar.PanelRect(1).left();
    struct TCase
    {
        int X;
        int Click; // index of the item, -1 none
        int Hint;
    };
    // X offsets are from the left of panel 1: item 0 takes clicks from 8 to 34 and item 1 from 44
    // to 70, while in the gaps 35–43 and 71–79 no item is clicked but the hint already names the
    // next item; far past the last slot neither finds an item.
    const TCase cases[] = {
        { left + 1, -1, 0 }, // before the 2-pixel margin: no click, but the hint slot starts at -2
        { left + 7, -1, 0 },
        { left + 8, 0, 0 },
        { left + 34, 0, 0 },
        { left + 35, -1, 1 }, // the hint slot of item 1 starts at 44 - 10
        { left + 43, -1, 1 },
        { left + 44, 1, 1 },
        { left + 70, 1, 1 },
        { left + 71, -1, 2 },
        { left + 80, 2, 2 },
        { left + 150, -1, -1 },
    };
    for (const TCase& c : cases) {
        TNotifyItem* click = bar.ItemAtForClick(QPoint(c.X, 5));
        TNotifyItem* hint = bar.ItemAtForHint(QPoint(c.X, 5));
        EXPECT_EQ(click, c.Click < 0 ? nullptr : Items->Items(c.Click)) << c.X - left;
        EXPECT_EQ(hint, c.Hint < 0 ? nullptr : Items->Items(c.Hint)) << c.X - left;
    }
    int executed = 0;
    Items->Items(1)->OnExecute = [&](TNotifyItem* AItem) {
        EXPECT_EQ(AItem, Items->Items(1));
        ++executed;
    };
    // Offset 50 lies in item 1's click range, so only that item's handler runs, and only for the
    // left button.
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(left + 50, 5));
    EXPECT_EQ(executed, 1);
    QTest::mouseDClick(&bar, Qt::RightButton, {}, QPoint(left + 50, 5));
    EXPECT_EQ(executed, 1);
}

TEST_F(MainStatusBarTest, ChangesRepaintOnlyTheRememberedRectangle)
{
    TMainStatusBar bar;
    bar.resize(1300, 22);
    bar.SetNotifyItems(Items.get());
    // The first SetNotifyItems asks for the whole bar to be repainted.
    EXPECT_EQ(bar.LastUpdateRect(), bar.rect());
    QImage drawn(bar.size(), QImage::Format_ARGB32);
    bar.render(&drawn);
    bar.NotifyItemsChanged();
    // After a render, a change to the items repaints only panel 1, where the notify items are
    // drawn.
    EXPECT_EQ(bar.LastUpdateRect(), bar.PanelRect(1));
}

TEST_F(MainStatusBarTest, DrawsImagesCountersAndBlinkPhases)
{
    TMainStatusBar bar;
    bar.resize(1300, 22);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QPixmap blue(7, 9);
    blue.fill(Qt::blue);
    // Every item image is a 16×16 red square and each of the 10 counter images a 7×9 blue block,
    // so sampled pixels show which of the two was drawn.
    bar.SetImages([red](int) { return red; }, std::vector<QPixmap>(10, blue));
    bar.SetNotifyItems(Items.get());
    Items->Items(0)->SetCount(3);
    Items->Items(1)->SetBlink(true);
    // One blink tick puts the blinking item into the phase where its image is not drawn.
    Items->BlinkTimerTick(); // item 1 in its hidden phase
    QImage drawn(bar.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    bar.render(&drawn);
    const int left = bar.PanelRect(1).left();
    // The image sits at slot X + 2; the counter of item 0 (count 3) is sampled at slot X + 12,
    // near the bottom of the 22-pixel bar.
    EXPECT_EQ(drawn.pixelColor(left + 8 + 2, 3), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(left + 8 + 9 + 3, 14), QColor(Qt::blue));
    EXPECT_NE(drawn.pixelColor(left + 44 + 2, 3), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(left + 80 + 2, 3), QColor(Qt::red));
    // Item 2 has no count, so no counter image appears at its counter position.
    EXPECT_NE(drawn.pixelColor(left + 80 + 9 + 3, 14), QColor(Qt::blue));
}

} // namespace
