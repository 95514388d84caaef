// The geometry of the button bar, as pure functions of sizes and areas:
// where each item goes (eight directions, wrapping, stretching, scrolling),
// how far the bar may scroll, which scroll buttons show, where a drop-down
// menu opens, and the item hint.
//
// Thread-safe: stateless.
#pragma once

#include "common/cuTypes.h"

#include <QString>
#include <functional>
#include <vector>

enum TButtonsDirection {
    bdHorz,
    bdHorzScrollable,
    bdHorzWrapable,
    bdHorzAutoStretched,
    bdHorzAllStretched,
    bdHorzLastStretched,
    bdVert,
    bdVertScrollable
};

enum TButtonsControlOption {
    bcoAutoWidth,
    bcoAutoHeight,
    bcoNoButtonHints,
    bcoAllowHintsFromCaptions,
    bcoEmptySeparators,
    bcoSizeGrip,
    bcoTabs,
    bcoButtonsAlignRight,
    bcoButtonsStretched,
    bcoEqualWidths,
    bcoPaintSpacingAsSeparator,
    bcoCheckedEmptySpacing
};
using TButtonsControlOptions = TSet<TButtonsControlOption, 16>;

// Directions 6 and 7 lay items out top to bottom, the others left to right.
inline bool IsVertDirection(TButtonsDirection ADirection)
{
    return ADirection == bdVert || ADirection == bdVertScrollable;
}
inline bool IsScrollableDirection(TButtonsDirection ADirection)
{
    return ADirection == bdHorzScrollable || ADirection == bdVertScrollable;
}

// One item as the arrangement sees it.
struct TArrangeItem
{
    bool Visible = true;
    // A separator or an item with its own width: never stretched.
    bool Fixed = false;
    bool Separator = false;
    // The measured size.
    TSize Size;
    // In: the bounds now; out: the new bounds (visible items only).
    TRect Bounds;
};

struct TArrangeArea
{
    TButtonsDirection Direction = bdHorz;
    TButtonsControlOptions Options;
    // The client rectangle less the padding.
    TRect Area;
    // False when the bar sizes itself along its width.
    bool WidthBounded = true;
    int Spacing = 0;
    int ScrollOffset = 0;
};

// Lays the visible items out in collection order. AOnBounds (item index,
// rectangle) may change each rectangle before it is stored. Answers whether
// any item's bounds changed, or true when there are no items; when no
// visible item has a width or a height nothing is touched.
bool ArrangeButtonRects(const TArrangeArea& AArea, std::vector<TArrangeItem>& AItems,
    const std::function<void(int, TRect&)>& AOnBounds = {});

// The union of the visible items' bounds (empty when none is visible).
TRect VisibleUnion(const std::vector<TArrangeItem>& AItems);

// The scroll offset a request becomes: at most the union's extent plus both
// paddings less the client's extent, never below 0; 0 for a negative
// request or while the window does not exist.
int ClampScrollOffset(int ARequested, int AUnionExtent, int APaddingLead, int APaddingTrail,
    int AClientExtent, bool AWindowExists);

// Which scroll buttons show: the previous one while the union starts
// before the leading padding, the next one while it ends past the client
// extent less the trailing padding (neither without items).
struct TScrollButtonsState
{
    bool Prev = false;
    bool Next = false;
};
TScrollButtonsState ScrollButtonsState(
    bool AHasItems, int AUnionStart, int AUnionEnd, int APaddingLead, int APaddingTrail, int AClientExtent);

// How far one click of a scroll button moves: two thirds of the client
// extent, integer division.
inline int ScrollStep(int AClientExtent)
{
    return AClientExtent * 2 / 3;
}

// Where a drop-down menu opens, in screen coordinates: the item's
// bottom-left corner (plus its width for a right-to-left menu), or its top
// when the monitor is lower than that point plus one menu bar height per
// menu item.
TPoint DropDownMenuPoint(const TRect& AItemOnScreen, bool ARightToLeft, int AMonitorHeight,
    int AMenuBarHeight, int AMenuItemCount);

// An item's hint: its own, or with bcoAllowHintsFromCaptions and an empty
// hint its caption.
QString ButtonHintText(TButtonsControlOptions AOptions, const QString& AHint, const QString& ACaption);
