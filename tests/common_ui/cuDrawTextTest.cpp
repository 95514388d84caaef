/*
 * Checks text layout against a fixed-width measurer, so every position and width can be worked out
 * by hand. A table of cases feeds LayoutText with text, a rectangle and DT_ flags, then compares
 * each laid-out line's text, position and underline index with the overall extent and height.
 * Rectangles are left, top, right, bottom, as the extents show. A second test checks tab stops and
 * character offsets through MeasureLine and LineOffsetOf.
 */
#include "common/ui/cuDrawText.h"

#include <gtest/gtest.h>

namespace {

// One expected line; Underline is the index, within the shown text, of the character after the
// prefix ampersand, or -1 for none: "c&d" shows "cd" with 1.
struct TLine
{
    QString Text;
    int X, Y, Underline;
};

} // namespace

// A fixed measurer: 6 pixels a character, lines 10 high, tab stops every 48.
TEST(cuDrawTextTest, LayoutTable)
{
    const TFixedTextMeasurer m(6, 10);
    struct TCase
    {
        const char* Name;
        QString Text;
        TRect Rect;
        unsigned Flags;
        std::vector<TLine> Lines;
        TRect Extent;
    };
    // In the centre case "ab" is 12 wide in the span from x 10 to 40, so it starts at 10 + (30 -
    // 12) / 2 = 19, and right alignment puts it at 40 - 12 = 28. The expanded tab moves "b" to the
    // stop at 48, ending at 54. A height of 25 fits only two 10-pixel lines, so the edit control
    // drops the third.
    const TCase cases[] = {
        { "prefix", "&Open", { 0, 0, 100, 50 }, 0, { { "Open", 0, 0, 0 } }, { 0, 0, 24, 10 } },
        { "double ampersand", "A&&B", { 0, 0, 100, 50 }, 0, { { "A&B", 0, 0, -1 } }, { 0, 0, 18, 10 } },
        { "no prefix", "A&B", { 0, 0, 100, 50 }, DT_NOPREFIX, { { "A&B", 0, 0, -1 } }, { 0, 0, 18, 10 } },
        { "prefix in second line", "ab\nc&d", { 0, 0, 100, 50 }, 0,
            { { "ab", 0, 0, -1 }, { "cd", 0, 10, 1 } }, { 0, 0, 12, 20 } },
        { "tab expanded", "a\tb", { 0, 0, 100, 50 }, DT_EXPANDTABS, { { "a\tb", 0, 0, -1 } },
            { 0, 0, 54, 10 } },
        { "tab as character", "a\tb", { 0, 0, 100, 50 }, 0, { { "a\tb", 0, 0, -1 } }, { 0, 0, 18, 10 } },
        { "word break", "one two three", { 0, 0, 50, 100 }, DT_WORDBREAK,
            { { "one two", 0, 0, -1 }, { "three", 0, 10, -1 } }, { 0, 0, 42, 20 } },
        { "long word stays whole", "abcdefghij", { 0, 0, 30, 100 }, DT_WORDBREAK,
            { { "abcdefghij", 0, 0, -1 } }, { 0, 0, 60, 10 } },
        { "edit control breaks words", "abcdefghij", { 0, 0, 30, 100 }, DT_WORDBREAK | DT_EDITCONTROL,
            { { "abcde", 0, 0, -1 }, { "fghij", 0, 10, -1 } }, { 0, 0, 30, 20 } },
        { "edit control drops a partly visible line", "a b c", { 0, 0, 6, 25 }, DT_WORDBREAK | DT_EDITCONTROL,
            { { "a", 0, 0, -1 }, { "b", 0, 10, -1 } }, { 0, 0, 6, 20 } },
        { "end ellipsis", "abcdefghij", { 0, 0, 42, 10 }, DT_END_ELLIPSIS, { { "abcd...", 0, 0, -1 } },
            { 0, 0, 42, 10 } },
        { "centre", "ab", { 10, 5, 40, 50 }, DT_CENTER, { { "ab", 19, 5, -1 } }, { 10, 5, 22, 15 } },
        { "right", "ab", { 10, 5, 40, 50 }, DT_RIGHT, { { "ab", 28, 5, -1 } }, { 10, 5, 22, 15 } },
        { "single line centred vertically", "ab", { 0, 0, 40, 30 }, DT_SINGLELINE | DT_VCENTER,
            { { "ab", 0, 10, -1 } }, { 0, 0, 12, 10 } },
        { "CR LF", "a\r\nbc", { 0, 0, 40, 30 }, 0, { { "a", 0, 0, -1 }, { "bc", 0, 10, -1 } },
            { 0, 0, 12, 20 } },
        { "empty", "", { 3, 4, 40, 30 }, 0, {}, { 3, 4, 3, 4 } },
    };
    for (const TCase& c : cases) {
        const TTextLayout layout = LayoutText(m, c.Text, c.Rect, c.Flags);
        // ASSERT stops the test on a wrong line count before the loop indexes past the expected
        // lines.
        ASSERT_EQ(layout.Lines.size(), c.Lines.size()) << c.Name;
        for (size_t i = 0; i < c.Lines.size(); ++i) {
            EXPECT_EQ(layout.Lines[i].Text, c.Lines[i].Text) << c.Name;
            EXPECT_EQ(layout.Lines[i].X, c.Lines[i].X) << c.Name;
            EXPECT_EQ(layout.Lines[i].Y, c.Lines[i].Y) << c.Name;
            EXPECT_EQ(layout.Lines[i].UnderlineIndex, c.Lines[i].Underline) << c.Name;
        }
        EXPECT_EQ(layout.Extent, c.Extent) << c.Name;
        // Height must agree with the extent, for instance 20 for two lines.
        EXPECT_EQ(layout.Height, c.Extent.Height()) << c.Name;
    }
}

TEST(cuDrawTextTest, TabStopsFollowTheAverageCharacterWidth)
{
    const TFixedTextMeasurer m(5, 10);
    // With 5-pixel characters a lone tab reaches 40, so stops are 8 characters apart; a tab
    // starting exactly on a stop still moves on to the next one.
    EXPECT_EQ(MeasureLine(m, "\t", DT_EXPANDTABS), 40);
    EXPECT_EQ(MeasureLine(m, "abcdefgh\tx", DT_EXPANDTABS), 85); // 40 -> next stop 80
    // Character 3, "c", starts where the tab ends: "ab" reaches 10 and the tab carries it to 40.
    EXPECT_EQ(LineOffsetOf(m, "ab\tc", 3, DT_EXPANDTABS), 40);
}
