/*
 * Checks the rule functions behind the drop-down edit by calling them with fixed inputs and
 * comparing against results worked out by hand, with no widget involved. The rules covered are
 * item filtering, the word round the caret, when the list closes itself, which entry starts
 * selected, how many rows to show, where the popup goes, what the arrows pick while closed, the
 * button and image layout, and the ellipsis dots.
 */
#include "controls/baComEditRules.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

// "Abd" starts with "ab" only if case is ignored, and "xab" contains "ab" without starting with
// it, so the three items tell prefix, case and substring matching apart.
const QStringList Abc = { QStringLiteral("abc"), QStringLiteral("Abd"), QStringLiteral("xab") };
const QLocale Ru(QLocale::Russian);

// Turns the indexes a filter returns back into item texts, so expectations read as strings; each
// index must lie inside AItems.
QStringList Shown(const QStringList& AItems, const std::vector<int>& AIndexes)
{
    QStringList result;
    for (int i : AIndexes)
        result << AItems.at(i);
    return result;
}

} // namespace

TEST(baComEditRules, FilterByPrefixOrSubstring)
{
    // Prefix matching is case-sensitive: "Abd" is left out even though it starts with "Ab".
    EXPECT_EQ(Shown(Abc, ComEditFilterItems(Abc, QStringLiteral("ab"), ifmByText, false, Ru)),
        QStringList { QStringLiteral("abc") });
    // Substring matching ignores case and position, so all three items pass.
    EXPECT_EQ(Shown(Abc, ComEditFilterItems(Abc, QStringLiteral("ab"), ifmByText, true, Ru)), Abc);
    // No method or an empty filter text: everything.
    EXPECT_EQ(ComEditFilterItems(Abc, QStringLiteral("zz"), ifmNone, false, Ru).size(), 3u);
    EXPECT_EQ(ComEditFilterItems(Abc, QString(), ifmByText, false, Ru).size(), 3u);
    // Substring matching lower-cases in the locale (Cyrillic too).
    const QStringList ru = { QStringLiteral("Москва"), QStringLiteral("Мурманск") };
    // "СКВ" lower-cases to "скв", which is inside "москва"; "Мурманск" holds "ск" but not "скв".
    EXPECT_EQ(Shown(ru, ComEditFilterItems(ru, QStringLiteral("СКВ"), ifmByText, true, Ru)),
        QStringList { QStringLiteral("Москва") });
    // Prefix matching stays case-sensitive for Cyrillic as well.
    EXPECT_TRUE(ComEditFilterItems(ru, QStringLiteral("мос"), ifmByText, false, Ru).empty());
}

TEST(baComEditRules, WordRoundTheCaret)
{
    // "red" spans 0..3, "green" 4..9 and "blue" 10..14; a caret on the space right after a word (3
    // or 9) still picks that word, and 99, past the end, gives the last word.
    const QString text = QStringLiteral("red green blue");
    struct
    {
        int Caret;
        const char* Word;
    } cases[] = { { 0, "red" }, { 2, "red" }, { 3, "red" }, { 4, "green" }, { 6, "green" }, { 9, "green" },
        { 10, "blue" }, { 14, "blue" }, { 99, "blue" } };
    for (const auto& c : cases)
        EXPECT_EQ(ComEditFilterText(text, c.Caret, ifmByTypingWord), QString::fromUtf8(c.Word)) << c.Caret;
    // Whole-text filtering ignores the caret.
    EXPECT_EQ(ComEditFilterText(text, 6, ifmByText), text);
    // A caret between the two spaces of "a  b" gives an empty word with Start and End both 2.
    const TComEditWord w = ComEditWordAt(QStringLiteral("a  b"), 2);
    EXPECT_EQ(w.Start, 2);
    EXPECT_EQ(w.End, 2);
}

TEST(baComEditRules, ClosingSelectionAndRows)
{
    std::vector<int> one = { 0 };
    // The list closes only when the one shown item equals the text exactly, never under ifmNone,
    // and also when the word filter leaves nothing shown.
    EXPECT_TRUE(ComEditListClosesItself(Abc, one, QStringLiteral("abc"), ifmByText));
    EXPECT_FALSE(ComEditListClosesItself(Abc, one, QStringLiteral("ab"), ifmByText));
    EXPECT_FALSE(ComEditListClosesItself(Abc, one, QStringLiteral("abc"), ifmNone));
    EXPECT_TRUE(ComEditListClosesItself(Abc, {}, QStringLiteral("q"), ifmByTypingWord));

    const std::vector<int> all = { 0, 1, 2 };
    // The entry equal to the text is chosen; no match or an empty text falls back to the first
    // entry, and an empty list gives -1.
    EXPECT_EQ(ComEditSelectedEntry(Abc, all, QStringLiteral("xab")), 2);
    EXPECT_EQ(ComEditSelectedEntry(Abc, all, QStringLiteral("nothing")), 0);
    EXPECT_EQ(ComEditSelectedEntry(Abc, all, QString()), 0);
    EXPECT_EQ(ComEditSelectedEntry(Abc, {}, QString()), -1);

    // With 30 items and 3 shown, a fixed list takes 12 rows and an auto-height list takes 3; 5
    // items fit fully; zero rows are raised to one.
    EXPECT_EQ(ComEditListRows(30, 3, false), 12);
    EXPECT_EQ(ComEditListRows(30, 3, true), 3);
    EXPECT_EQ(ComEditListRows(5, 3, false), 5);
    EXPECT_EQ(ComEditListRows(0, 0, true), 1);
}

TEST(baComEditRules, PopupPlacement)
{
    // Rects run left, top, right, bottom with the far edges exclusive: 120+150 = 270 fits,
    // 650+20+130 = 800 just fits, 720+150 passes 800, and above 300 there are only 300 pixels for
    // 600.
    const TRect screen = Rect(0, 0, 1000, 800);
    // Below: from the edit's last pixel row.
    EXPECT_EQ(ComEditPopupRect(Rect(100, 100, 300, 121), 200, 150, screen), Rect(100, 120, 300, 270));
    // Fits exactly down to the bottom.
    EXPECT_EQ(ComEditPopupRect(Rect(100, 650, 300, 671), 200, 130, screen), Rect(100, 670, 300, 800));
    // Above when it passes the bottom.
    EXPECT_EQ(ComEditPopupRect(Rect(100, 700, 300, 721), 200, 150, screen), Rect(100, 550, 300, 700));
    // Neither: cut to the space above, at the screen's top.
    EXPECT_EQ(ComEditPopupRect(Rect(100, 300, 300, 321), 200, 600, screen), Rect(100, 0, 300, 300));
}

TEST(baComEditRules, ArrowsWhileClosed)
{
    // From "Abd" (index 1), false steps to 2 and true to 0; both ends hold, and text that matches
    // no item gives 0.
    EXPECT_EQ(ComEditArrowItem(Abc, QStringLiteral("Abd"), false), 2);
    EXPECT_EQ(ComEditArrowItem(Abc, QStringLiteral("Abd"), true), 0);
    EXPECT_EQ(ComEditArrowItem(Abc, QStringLiteral("xab"), false), 2);
    EXPECT_EQ(ComEditArrowItem(Abc, QStringLiteral("abc"), true), 0);
    EXPECT_EQ(ComEditArrowItem(Abc, QStringLiteral("other"), true), 0);
    // No items: no item (nothing is taken).
    EXPECT_EQ(ComEditArrowItem({}, QStringLiteral("abc"), false), -1);
}

TEST(baComEditRules, LayoutAndMargins)
{
    // The client is 200 wide and 18 high.
    const TRect client = Rect(2, 2, 202, 20);
    // ekSimple never shows a button; for the others the second flag hides it unless the third or
    // fourth flag is set.
    EXPECT_FALSE(ComEditButtonVisible(ekSimple, false, true, true));
    EXPECT_TRUE(ComEditButtonVisible(ekEllipsis, false, false, false));
    EXPECT_FALSE(ComEditButtonVisible(ekEllipsis, true, false, false));
    EXPECT_TRUE(ComEditButtonVisible(ekEllipsis, true, true, false));
    EXPECT_TRUE(ComEditButtonVisible(ekCustom, true, false, true));

    // Nothing shown: the default margins.
    TComEditLayout l = ComEditLayout(client, false, 17, -1, false, 3, 4);
    EXPECT_TRUE(l.Button.IsEmpty());
    EXPECT_TRUE(l.Image.IsEmpty());
    EXPECT_EQ(l.LeftMargin, 3);
    EXPECT_EQ(l.RightMargin, 4);
    // Button and a 16-pixel image at the left: the square is the client
    // height (18), the right margin the button.
    l = ComEditLayout(client, true, 17, 16, false, 3, 4);
    // The button takes the right 17 pixels (185..202); the image is a square as high as the client
    // (2..20), and both margins grow to match.
    EXPECT_EQ(l.Button, Rect(185, 2, 202, 20));
    EXPECT_EQ(l.Image, Rect(2, 2, 20, 20));
    EXPECT_EQ(l.LeftMargin, 18);
    EXPECT_EQ(l.RightMargin, 17);
    // A wide image at the right, left of the button.
    l = ComEditLayout(client, true, 17, 20, true, 3, 4);
    // The 20-wide image gets a 22-pixel square that ends at the button and runs past the client
    // bottom to 24; the right margin counts button and image.
    EXPECT_EQ(l.Image, Rect(163, 2, 185, 24));
    EXPECT_EQ(l.LeftMargin, 3);
    EXPECT_EQ(l.RightMargin, 17 + 22);
}

TEST(baComEditRules, EllipsisDots)
{
    // 17 wide: side 2, five sides wide, centred; raised one pixel up-left.
    const TRect button = Rect(100, 0, 117, 20);
    // Three dots of side 2 with gaps of 2 make 10 pixels: (17-10)/2 = 3 puts the pressed dots at
    // 103, and (20-2)/2 = 9 at top; raised dots sit at 102, 8.
    std::vector<TRect> dots = ComEditEllipsisDots(button, 17, true);
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0], Rect(103, 9, 105, 11));
    EXPECT_EQ(dots[1], Rect(107, 9, 109, 11));
    EXPECT_EQ(dots[2], Rect(111, 9, 113, 11));
    dots = ComEditEllipsisDots(button, 17, false);
    EXPECT_EQ(dots[0], Rect(102, 8, 104, 10));
    // Under 8 pixels: side 1.
    dots = ComEditEllipsisDots(Rect(0, 0, 7, 7), 7, true);
    // At width 7 the side is 1, so the group is 5 wide at (7-5)/2 = 1, and the third dot lands at
    // 5, with top (7-1)/2 = 3.
    EXPECT_EQ(dots[2], Rect(5, 3, 6, 4));
}
