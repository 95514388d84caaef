/*
 * Checks the layout function ArrangeButtonRects against a table of directions, options, areas,
 * spacings and scroll offsets. It also checks the helpers for scroll clamping, scroll-button
 * visibility, drop-down menu placement and hint text. The builders make plain, fixed, separator
 * and invisible items. Each case arranges a copy of its items and compares the bounds of the
 * visible ones. ArrangeButtonRects must return true for the first arrangement and false when run
 * again on its own result.
 */
#include "controls/baButtonsArrange.h"

#include <gtest/gtest.h>

namespace {

// Fixed items keep their width when a stretched layout shares out the rest of the area; in the
// all-stretched case the fixed 40 stays 40.
TArrangeItem Item(int AW, int AH, bool AFixed = false)
{
    TArrangeItem item;
    item.Size = { AW, AH };
    item.Fixed = AFixed;
    return item;
}

// Separators are fixed and 8 by 8 by default. The layout sets their cross size to match the bar:
// 20 high in a row, 60 wide in a column.
TArrangeItem Separator(int AW = 8, int AH = 8)
{
    TArrangeItem item = Item(AW, AH, true);
    item.Separator = true;
    return item;
}

TArrangeItem Hidden(int AW, int AH)
{
    TArrangeItem item = Item(AW, AH);
    item.Visible = false;
    return item;
}

// Area is given with Rect as left, top, right, bottom, while Expected uses Bounds as left, top,
// width, height. In the last-stretched case, Bounds(54, 0, 246, 20) ends at 54 + 246 = 300.
struct TCase
{
    const char* Name;
    TButtonsDirection Direction;
    TButtonsControlOptions Options;
    TRect Area;
    int Spacing;
    int ScrollOffset;
    std::vector<TArrangeItem> Items;
    std::vector<TRect> Expected; // one per visible item
};

} // namespace

TEST(baButtonsArrange, TableOfLayouts)
{
    // Wrapping at 250 with spacing 4: 100 + 4 + 100 = 204 fits, but a third item would end at 308,
    // so it moves to y = 22 + 4 = 26. In the vertical bar with spacing 1, the separator starts at
    // 20 + 1 = 21, and the next item starts at 21 + 8 + 1 = 30.
    const TRect area300 = Rect(0, 0, 300, 40);
    // All stretched: 300 - 40 fixed leaves 260, split 50:30 into 162.5 and 97.5, which become 162
    // and 98; with bcoEqualWidths each gets 130. Auto stretched shrinks two items of 100 into a
    // 100-wide area as 50 each. Right alignment starts at 300 - (50 + 30) = 220 without counting
    // spacing, and the second item still follows 5 after the first, at 275.
    const std::vector<TCase> cases = {
        { "horizontal row takes the tallest height", bdHorz, {}, area300, 2, 0,
            { Item(50, 20), Item(30, 26) }, { Bounds(0, 0, 50, 26), Bounds(52, 0, 30, 26) } },
        { "padding moves the start", bdHorz, {}, Rect(3, 4, 300, 40), 0, 0, { Item(50, 20) },
            { Bounds(3, 4, 50, 20) } },
        { "wrapping at 250: the third starts a line MaxH + 4 below", bdHorzWrapable, {}, Rect(0, 0, 250, 100),
            4, 0, { Item(100, 22), Item(100, 22), Item(100, 22) },
            { Bounds(0, 0, 100, 22), Bounds(104, 0, 100, 22), Bounds(0, 26, 100, 22) } },
        { "a first item wider than the line stays on it", bdHorzWrapable, {}, Rect(0, 0, 80, 100), 4, 0,
            { Item(100, 22), Item(30, 22) }, { Bounds(0, 0, 100, 22), Bounds(0, 26, 30, 22) } },
        { "all stretched: 162.5 and 97.5 round to even", bdHorzAllStretched, {}, area300, 0, 0,
            { Item(40, 20, true), Item(50, 20), Item(30, 20) },
            { Bounds(0, 0, 40, 20), Bounds(40, 0, 162, 20), Bounds(202, 0, 98, 20) } },
        { "all stretched with equal widths", bdHorzAllStretched, { bcoEqualWidths }, area300, 0, 0,
            { Item(40, 20, true), Item(50, 20), Item(30, 20) },
            { Bounds(0, 0, 40, 20), Bounds(40, 0, 130, 20), Bounds(170, 0, 130, 20) } },
        { "auto stretched keeps widths that fit", bdHorzAutoStretched, {}, area300, 0, 0,
            { Item(50, 20), Item(30, 20) }, { Bounds(0, 0, 50, 20), Bounds(50, 0, 30, 20) } },
        { "auto stretched shrinks to the area", bdHorzAutoStretched, {}, Rect(0, 0, 100, 40), 0, 0,
            { Item(100, 20), Item(100, 20) }, { Bounds(0, 0, 50, 20), Bounds(50, 0, 50, 20) } },
        { "auto stretched aligned right", bdHorzAutoStretched, { bcoButtonsAlignRight }, area300, 0, 0,
            { Item(50, 20), Item(30, 20) }, { Bounds(220, 0, 50, 20), Bounds(270, 0, 30, 20) } },
        { "aligned right counts no spacing", bdHorz, { bcoButtonsAlignRight }, area300, 5, 0,
            { Item(50, 20), Item(30, 20) }, { Bounds(220, 0, 50, 20), Bounds(275, 0, 30, 20) } },
        { "last stretched reaches the right edge", bdHorzLastStretched, {}, area300, 4, 0,
            { Item(50, 20), Item(50, 20) }, { Bounds(0, 0, 50, 20), Bounds(54, 0, 246, 20) } },
        { "last stretched: only the collection's last item", bdHorzLastStretched, {}, area300, 0, 0,
            { Item(50, 20), Hidden(50, 20) }, { Bounds(0, 0, 50, 20) } },
        { "separators in a horizontal bar", bdHorz, {}, area300, 0, 0,
            { Item(50, 20), Separator(), Item(30, 20) },
            { Bounds(0, 0, 50, 20), Bounds(50, 0, 8, 20), Bounds(58, 0, 30, 20) } },
        { "a separator in a vertical bar is as wide as the widest", bdVert, {}, Rect(0, 0, 100, 300), 1, 0,
            { Item(60, 20), Separator(), Item(40, 20) },
            { Bounds(0, 0, 60, 20), Bounds(0, 21, 60, 8), Bounds(0, 30, 40, 20) } },
        { "vertical stretched to the area's right", bdVert, { bcoButtonsStretched }, Rect(2, 2, 100, 300), 0,
            0, { Item(60, 20), Item(40, 20) }, { Bounds(2, 2, 98, 20), Bounds(2, 22, 98, 20) } },
        { "vertical stretched with auto width takes the area width", bdVert,
            { bcoButtonsStretched, bcoAutoWidth }, Rect(0, 0, 100, 300), 0, 0, { Item(60, 20), Item(40, 20) },
            { Bounds(0, 0, 100, 20), Bounds(0, 20, 100, 20) } },
        { "horizontal stretched to the area's bottom", bdHorzScrollable, { bcoButtonsStretched }, area300, 0,
            0, { Item(50, 20) }, { Bounds(0, 0, 300, 40) } },
        { "horizontal scrolling moves left by the offset", bdHorzScrollable, {}, area300, 0, 30,
            { Item(50, 20), Item(50, 20) }, { Bounds(-30, 0, 50, 20), Bounds(20, 0, 50, 20) } },
        { "vertical scrolling moves up by the offset", bdVertScrollable, {}, Rect(0, 0, 100, 300), 0, 15,
            { Item(50, 20), Item(50, 20) }, { Bounds(0, -15, 50, 20), Bounds(0, 5, 50, 20) } },
        { "invisible items take no place", bdHorz, {}, area300, 0, 0,
            { Item(50, 20), Hidden(70, 30), Item(30, 20) }, { Bounds(0, 0, 50, 20), Bounds(50, 0, 30, 20) } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TArrangeArea area;
        area.Direction = c.Direction;
        area.Options = c.Options;
        area.Area = c.Area;
        area.Spacing = c.Spacing;
        area.ScrollOffset = c.ScrollOffset;
        std::vector<TArrangeItem> items = c.Items;
        // Items start with empty bounds, so this first arrangement reports a change.
        EXPECT_TRUE(ArrangeButtonRects(area, items));
        std::vector<TRect> got;
        for (const TArrangeItem& item : items)
            if (item.Visible)
                got.push_back(item.Bounds);
        EXPECT_EQ(got, c.Expected);
        // The same arrangement again changes nothing.
        EXPECT_FALSE(ArrangeButtonRects(area, items));
    }
}

TEST(baButtonsArrange, NothingToArrange)
{
    TArrangeArea area;
    area.Area = Rect(0, 0, 185, 41);
    std::vector<TArrangeItem> none;
    // With no items at all the function still reports true.
    EXPECT_TRUE(ArrangeButtonRects(area, none));
    // Only invisible items: nothing changes.
    std::vector<TArrangeItem> hidden = { Hidden(50, 20), Hidden(30, 20) };
    hidden[0].Bounds = Rect(1, 2, 3, 4);
    EXPECT_FALSE(ArrangeButtonRects(area, hidden));
    EXPECT_EQ(hidden[0].Bounds, Rect(1, 2, 3, 4));
    EXPECT_EQ(hidden[1].Bounds, TRect());
}

TEST(baButtonsArrange, BoundsEventChangesWhereTheNextItemGoes)
{
    TArrangeArea area;
    area.Area = Rect(0, 0, 300, 40);
    area.Spacing = 2;
    std::vector<TArrangeItem> items = { Item(50, 20), Item(30, 20) };
    std::vector<int> seen;
    // The callback receives each visible item's index and proposed rect before the rect is stored.
    // Widening item 0 to 60 pushes item 1 to 60 + 2 = 62.
    ArrangeButtonRects(area, items, [&](int AIndex, TRect& ARect) {
        seen.push_back(AIndex);
        if (AIndex == 0)
            ARect.Right += 10;
    });
    EXPECT_EQ(seen, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(items[0].Bounds, Bounds(0, 0, 60, 20));
    EXPECT_EQ(items[1].Bounds, Bounds(62, 0, 30, 20));
}

TEST(baButtonsArrange, ScrollClampingAndButtons)
{
    // Union 300 wide, paddings 2 and 3, client 185: at most 120.
    struct
    {
        int Requested;
        bool Window;
        int Expected;
    } cases[] = { { 0, true, 0 }, { 50, true, 50 }, { 500, true, 120 }, { -5, true, 0 }, { 50, false, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(ClampScrollOffset(c.Requested, 300, 2, 3, 185, c.Window), c.Expected) << c.Requested;
    // Content shorter than the client never scrolls.
    EXPECT_EQ(ClampScrollOffset(40, 100, 0, 0, 185, true), 0);

    // At offset 0 the union starts at the padding: no previous button.
    TScrollButtonsState s = ScrollButtonsState(true, 2, 302, 2, 3, 185);
    // Prev is off because the union's left edge, 2, equals the left padding. At offset 120 the
    // right edge, 182, equals 185 - 3, so Next turns off there.
    EXPECT_FALSE(s.Prev);
    EXPECT_TRUE(s.Next);
    // At the largest offset: previous only.
    s = ScrollButtonsState(true, 2 - 120, 302 - 120, 2, 3, 185);
    EXPECT_TRUE(s.Prev);
    EXPECT_FALSE(s.Next);
    s = ScrollButtonsState(false, -50, 500, 0, 0, 185);
    // With the first flag false, neither button shows, whatever the union.
    EXPECT_FALSE(s.Prev || s.Next);
    // The step is two thirds of the client width: 185 * 2 / 3 = 123 after integer division.
    EXPECT_EQ(ScrollStep(185), 123);
}

TEST(baButtonsArrange, DropDownPointAndHints)
{
    const TRect item = Rect(100, 700, 160, 722);
    // 722 + 20 x 5 = 822 fits within 1080, so the menu opens at the item's bottom. With the flag
    // true it uses the right edge, 160, instead of the left, 100.
    EXPECT_EQ(DropDownMenuPoint(item, false, 1080, 20, 5), Point(100, 722));
    EXPECT_EQ(DropDownMenuPoint(item, true, 1080, 20, 5), Point(160, 722));
    // 722 + 20 x 20 passes a monitor 1080 high: from the item's top.
    EXPECT_EQ(DropDownMenuPoint(item, false, 1080, 20, 20), Point(100, 700));

    // A caption becomes the hint only with bcoAllowHintsFromCaptions, and an explicit hint takes
    // precedence over the caption.
    EXPECT_EQ(ButtonHintText({}, QString(), QStringLiteral("Save")), QString());
    EXPECT_EQ(ButtonHintText({ bcoAllowHintsFromCaptions }, QString(), QStringLiteral("Save")),
        QStringLiteral("Save"));
    EXPECT_EQ(ButtonHintText({ bcoAllowHintsFromCaptions }, QStringLiteral("Store"), QStringLiteral("Save")),
        QStringLiteral("Store"));
}
