// The rules of the combo edit (TCustomComEdit) that need no widget: which
// items its drop-down list shows, which entry it selects, how high it is and
// where it opens, which item the arrow keys take while it is closed, the
// layout of the button, the image and the text margins, and the dots of the
// ellipsis button. The widget in baEdits is glue over these.
//
// Pure functions; thread-safe.
#pragma once

#include "common/cuTypes.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <vector>

enum TComEditKind { ekSimple, ekEllipsis, ekDropDownItems, ekDropDownCustom, ekDropRight, ekCustom };

enum TComEditItemsFilterMethod { ifmNone, ifmByText, ifmByTypingWord };

// Ordinals are the bit numbers of the option values ($1 .. $800).
enum TComEditOption {
    eoImageRight, // $1
    eoDropDownByF4, // $2
    eoDropDownByDoubleClick, // $4
    eoDropDownByTyping, // $8
    eoCloseUpBySpace, // $10
    eoHideButton, // $20
    eoNoSelectAllByButton, // $40
    eoNoSelectAllByDropDownChoice, // $80
    eoDropDownAutoHeight, // $100
    eoCollapsedSelectByArrows, // $200
    eoSelectItemCallDelayedTyping, // $400
    eoFilterSubstring // $800
};
using TComEditOptions = TSet<TComEditOption, 16>;

// The most rows the drop-down list shows.
constexpr int ComEditMaxDropDownRows = 12;
// The delay of OnDelayedTyping after the last change, in milliseconds.
constexpr int ComEditDelayedTypingInterval = 550;

// Whether an item matches a filter text: with ASubstring the item lower-cased
// in the locale contains the text lower-cased, else the item starts with the
// text, case-sensitively.
bool ComEditItemMatches(const QString& AItem, const QString& AText, bool ASubstring, const QLocale& ALocale);

// The span [Start, End) of the word round the caret, words delimited by
// spaces only: from after the last space before the caret to before the
// first space after it.
struct TComEditWord
{
    int Start = 0;
    int End = 0;
};
TComEditWord ComEditWordAt(const QString& AText, int ACaret);

// The filter text: the word round the caret for ifmByTypingWord, else the
// whole text.
QString ComEditFilterText(const QString& AText, int ACaret, TComEditItemsFilterMethod AMethod);

// The items the list shows, as indexes into the items in their order: all
// of them for ifmNone or an empty filter text, else those that match.
std::vector<int> ComEditFilterItems(const QStringList& AItems, const QString& AFilterText,
    TComEditItemsFilterMethod AMethod, bool ASubstring, const QLocale& ALocale);

// Whether a filled list closes by itself (with a method other than ifmNone):
// it is empty, or its only entry equals the filter text.
bool ComEditListClosesItself(const QStringList& AItems, const std::vector<int>& AShown,
    const QString& AFilterText, TComEditItemsFilterMethod AMethod);

// The entry (an index into AShown) to select: the one equal to the filter
// text, or the first one when there is none or the filter text is empty; -1
// for an empty list.
int ComEditSelectedEntry(
    const QStringList& AItems, const std::vector<int>& AShown, const QString& AFilterText);

// Rows of the list: min(item count, 12) counted over all items, reduced to
// the shown count with eoDropDownAutoHeight, at least 1.
int ComEditListRows(int AItemCount, int AShownCount, bool AAutoHeight);

// Where the list opens (screen coordinates): at the edit's left, from its
// last pixel row down; when that passes the screen's bottom, above the edit
// (its bottom at the edit's top); when that passes the screen's top, cut to
// the space above the edit and put at the screen's top.
TRect ComEditPopupRect(const TRect& AEditRect, int AWidth, int AHeight, const TRect& AScreenRect);

// The item the arrow keys take while the list is closed: the one before
// (AUp) or after the item equal to the text, the first item when the text is
// not an item, kept within the items; -1 when there are no items (nothing
// changes then).
int ComEditArrowItem(const QStringList& AItems, const QString& AText, bool AUp);

// Whether the button shows: a kind with a button, and eoHideButton off or
// the edit focused or the mouse over it.
bool ComEditButtonVisible(TComEditKind AKind, bool AHideButton, bool AFocused, bool AMouseOver);

// The button and image rectangles and the text margins within the client
// rectangle.
struct TComEditLayout
{
    TRect Button; // empty when the button is hidden
    TRect Image; // empty when no image shows
    int LeftMargin = 0;
    int RightMargin = 0;
};
// AImageWidth is the image list's width, or -1 when no image shows. The
// image square's side is max(client height, image width + 2); the margins
// fall back to the defaults on a side with neither image nor button.
TComEditLayout ComEditLayout(const TRect& AClient, bool AButtonVisible, int AButtonWidth, int AImageWidth,
    bool AImageRight, int ADefaultLeftMargin, int ADefaultRightMargin);

// The three square dots of the ellipsis button: side ButtonWidth div 8 (1
// under 8 pixels), two sides from one dot's left to the next, centred in
// the button, one pixel up and left unless pressed.
std::vector<TRect> ComEditEllipsisDots(const TRect& AButton, int AButtonWidth, bool APressed);
