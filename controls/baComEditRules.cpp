/*
 * Widget-free rules of the combo edit, written as free functions that take every input as a
 * parameter and keep no state. Filtering runs in this order: ComEditFilterText picks the text to
 * filter by, and ComEditFilterItems turns it into indexes into the item list.
 * ComEditListClosesItself and ComEditSelectedEntry then work on those indexes, and ComEditListRows
 * and ComEditPopupRect size and place the list. The layout, button-visibility and ellipsis-dot
 * functions return rectangles in the caller's coordinates, for painting and hit tests alike.
 */
#include "controls/baComEditRules.h"

#include <algorithm>

bool ComEditItemMatches(const QString& AItem, const QString& AText, bool ASubstring, const QLocale& ALocale)
{
    // Substring matching ignores case through the locale's lower-casing, but the prefix match
    // below does not: "ab" matches "xAbc" here, yet "Abc" does not start with "ab".
    if (ASubstring)
        return ALocale.toLower(AItem).contains(ALocale.toLower(AText));
    return AItem.startsWith(AText, Qt::CaseSensitive);
}

TComEditWord ComEditWordAt(const QString& AText, int ACaret)
{
    // The clamp lets callers pass any caret, such as -3 or one past the end, without indexing out
    // of range.
    const int caret = std::clamp(ACaret, 0, int(AText.size()));
    TComEditWord word;
    // The backward search starts at caret-1, so a caret right after a space starts the word at the
    // caret itself, and lastIndexOf's -1 gives Start 0. With "ab cd" and caret 4, the last space
    // is at 2, so Start is 3.
    word.Start = caret > 0 ? int(AText.lastIndexOf(QLatin1Char(' '), caret - 1)) + 1 : 0;
    // A forward search from the caret: caret 4 in "ab cd" finds no space, so End is 5 and the word
    // is "cd". A caret sitting on a space gives End equal to the caret.
    const int space = int(AText.indexOf(QLatin1Char(' '), caret));
    word.End = space < 0 ? int(AText.size()) : space;
    return word;
}

QString ComEditFilterText(const QString& AText, int ACaret, TComEditItemsFilterMethod AMethod)
{
    // ifmNone and ifmByText both take the whole text; ComEditFilterItems ignores it for ifmNone
    // anyway.
    if (AMethod != ifmByTypingWord)
        return AText;
    const TComEditWord w = ComEditWordAt(AText, ACaret);
    return AText.mid(w.Start, w.End - w.Start);
}

std::vector<int> ComEditFilterItems(const QStringList& AItems, const QString& AFilterText,
    TComEditItemsFilterMethod AMethod, bool ASubstring, const QLocale& ALocale)
{
    std::vector<int> result;
    // An empty filter shows every item, so a list opened with nothing typed is empty only when the
    // items are.
    const bool filter = AMethod != ifmNone && !AFilterText.isEmpty();
    for (int i = 0; i < AItems.size(); ++i)
        if (!filter || ComEditItemMatches(AItems.at(i), AFilterText, ASubstring, ALocale))
            result.push_back(i);
    return result;
}

bool ComEditListClosesItself(const QStringList& AItems, const std::vector<int>& AShown,
    const QString& AFilterText, TComEditItemsFilterMethod AMethod)
{
    if (AMethod == ifmNone)
        return false;
    // AShown holds indexes into AItems. The equality test is exact and case-sensitive even in
    // substring mode: one shown item "Abc" with filter "abc" keeps the list open.
    return AShown.empty() || (AShown.size() == 1 && AItems.at(AShown.front()) == AFilterText);
}

int ComEditSelectedEntry(
    const QStringList& AItems, const std::vector<int>& AShown, const QString& AFilterText)
{
    // The result is a position in AShown, not in AItems. When items repeat, the first exact match
    // wins.
    if (AShown.empty())
        return -1;
    if (!AFilterText.isEmpty())
        for (std::size_t i = 0; i < AShown.size(); ++i)
            if (AItems.at(AShown[i]) == AFilterText)
                return int(i);
    // Falls back to the first shown row, so a non-empty list always gets a current row.
    return 0;
}

int ComEditListRows(int AItemCount, int AShownCount, bool AAutoHeight)
{
    // Counting over all items rather than the shown ones keeps the height steady while typing
    // narrows the list. For example, 20 items with 3 shown give 12 rows, or 3 rows with
    // AAutoHeight.
    int rows = std::min(AItemCount, ComEditMaxDropDownRows);
    if (AAutoHeight)
        rows = std::min(rows, AShownCount);
    // At least one row, even with nothing shown or no items.
    return std::max(rows, 1);
}

TRect ComEditPopupRect(const TRect& AEditRect, int AWidth, int AHeight, const TRect& AScreenRect)
{
    // Bottom - 1 makes the list overlap the edit's last pixel row.
    int top = AEditRect.Bottom - 1;
    int height = AHeight;
    // Example: an edit spanning 500 to 520, a list height of 300 and a screen bottom of 768 give
    // 519 + 300 > 768, so the list moves above, with top 200.
    if (top + height > AScreenRect.Bottom) {
        top = AEditRect.Top - height;
        if (top < AScreenRect.Top) {
            // When there is no room above either, the height shrinks to the space above the edit.
            // An edit at Top 100 on a screen starting at 0 gets a 100-pixel list at top 0.
            height = std::max(0, AEditRect.Top - AScreenRect.Top);
            top = AScreenRect.Top;
        }
    }
    return Rect(AEditRect.Left, top, AEditRect.Left + AWidth, top + height);
}

int ComEditArrowItem(const QStringList& AItems, const QString& AText, bool AUp)
{
    if (AItems.isEmpty())
        return -1;
    const int current = int(AItems.indexOf(AText));
    // A text that is not an item picks the first item instead of stepping. The clamp holds at both
    // ends, so Up on the first item stays on it.
    int index = current < 0 ? 0 : current + (AUp ? -1 : 1);
    return std::clamp(index, 0, int(AItems.size()) - 1);
}

bool ComEditButtonVisible(TComEditKind AKind, bool AHideButton, bool AFocused, bool AMouseOver)
{
    // Only ekSimple never shows a button.
    return AKind != ekSimple && (!AHideButton || AFocused || AMouseOver);
}

TComEditLayout ComEditLayout(const TRect& AClient, bool AButtonVisible, int AButtonWidth, int AImageWidth,
    bool AImageRight, int ADefaultLeftMargin, int ADefaultRightMargin)
{
    TComEditLayout result;
    int right = AClient.Right;
    if (AButtonVisible) {
        // The button takes the full client height at the right edge, and a right-hand image is
        // placed left of it.
        result.Button = Rect(AClient.Right - AButtonWidth, AClient.Top, AClient.Right, AClient.Bottom);
        right = result.Button.Left;
        result.RightMargin = AButtonWidth;
    }
    if (AImageWidth >= 0) {
        // The square is at least the client height: a 16-pixel image in a 20-pixel client gets a
        // 20-pixel square. A wider image makes the square taller than the client.
        const int side = std::max(AClient.Bottom - AClient.Top, AImageWidth + 2);
        if (AImageRight) {
            result.Image = Rect(right - side, AClient.Top, right, AClient.Top + side);
            // Adds to the button's margin, so the text stops left of both.
            result.RightMargin += side;
        } else {
            result.Image = Rect(AClient.Left, AClient.Top, AClient.Left + side, AClient.Top + side);
            result.LeftMargin = side;
        }
    }
    // A zero margin means that side has neither image nor button, or a zero-width button, so the
    // default applies.
    if (result.LeftMargin == 0)
        result.LeftMargin = ADefaultLeftMargin;
    if (result.RightMargin == 0)
        result.RightMargin = ADefaultRightMargin;
    return result;
}

std::vector<TRect> ComEditEllipsisDots(const TRect& AButton, int AButtonWidth, bool APressed)
{
    // The side is an eighth of the width. With a 17-pixel button the side is 2, three dots plus
    // two gaps span 5 * 2 = 10, and x = Left + (17 - 10) / 2 = Left + 3.
    const int side = AButtonWidth < 8 ? 1 : AButtonWidth / 8;
    int x = AButton.Left + (AButton.Right - AButton.Left - 5 * side) / 2;
    int y = AButton.Top + (AButton.Bottom - AButton.Top - side) / 2;
    // The unpressed dots sit one pixel up and left, so a press appears to push them down and
    // right.
    if (!APressed) {
        --x;
        --y;
    }
    std::vector<TRect> dots;
    for (int i = 0; i < 3; ++i)
        dots.push_back(Rect(x + 2 * side * i, y, x + 2 * side * i + side, y + side));
    return dots;
}
