/*
 * Pure button-bar geometry: ArrangeButtonRects makes two passes over the items, first summing
 * fixed and elastic widths and the largest sizes of the visible ones, then placing each visible
 * item from a start point and advancing by its size plus Spacing. The other functions derive
 * scroll limits, scroll-button visibility, menu placement and hint text only from their arguments.
 */
#include "controls/baButtonsArrange.h"

#include "common/cuSysUtils.h"

#include <algorithm>

bool ArrangeButtonRects(const TArrangeArea& AArea, std::vector<TArrangeItem>& AItems,
    const std::function<void(int, TRect&)>& AOnBounds)
{
    if (AItems.empty())
        return true;
    const TButtonsDirection dir = AArea.Direction;
    const TButtonsControlOptions& opt = AArea.Options;
    const bool vert = IsVertDirection(dir);

    // Sums and largest sizes over the visible items.
    int fixedSum = 0, elasticSum = 0, elasticCount = 0, maxW = 0, maxH = 0;
    for (const TArrangeItem& item : AItems) {
        if (!item.Visible)
            continue;
        if (item.Fixed) {
            fixedSum += item.Size.cx;
        } else {
            elasticSum += item.Size.cx;
            ++elasticCount;
        }
        maxW = std::max(maxW, item.Size.cx);
        maxH = std::max(maxH, item.Size.cy);
    }
    // No visible item, or only zero-sized ones: false, and no bounds are touched.
    if (maxW == 0 && maxH == 0)
        return false;

    // The start point.
    const TRect& r = AArea.Area;
    int x = r.Left;
    int y = r.Top;
    // Scrolling moves the start point back by the offset, so items before it land outside the
    // area.
    if (dir == bdHorzScrollable)
        x -= AArea.ScrollOffset;
    else if (dir == bdVertScrollable)
        y -= AArea.ScrollOffset;
    // Only when the items fit; for example an area from 0 to 300 with widths summing 200 starts at
    // x = 100.
    if (opt.Contains(bcoButtonsAlignRight) && (dir == bdHorz || dir == bdHorzAutoStretched)
        && elasticSum + fixedSum < r.Width())
        x = r.Right - elasticSum - fixedSum;

    // The stretch factor.
    double factor = 1;
    // The factor makes elastic plus fixed widths fill the area: bdHorzAutoStretched only when they
    // are too wide, bdHorzAllStretched always. For example width 300, fixed 60, elastic 320 gives
    // 0.75, so a 160-wide item becomes 120.
    if (elasticSum > 0
        && ((dir == bdHorzAutoStretched && r.Width() < elasticSum + fixedSum) || dir == bdHorzAllStretched))
        factor = double(r.Width() - fixedSum) / elasticSum;

    // Each visible item.
    bool changed = false;
    int onLine = 0;
    const int last = int(AItems.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        TArrangeItem& item = AItems[size_t(i)];
        if (!item.Visible)
            continue;
        int w = item.Size.cx;
        const int h0 = item.Size.cy;
        if (dir == bdHorzAutoStretched || dir == bdHorzAllStretched) {
            if (!item.Fixed && factor != 1) {
                // Equal widths share the remainder, ignoring measured widths: (300 - 60) / 2 = 120
                // for two elastic items.
                if (opt.Contains(bcoEqualWidths))
                    w = (r.Width() - fixedSum) / elasticCount;
                else
                    w = int(Round(w * factor));
            }
        } else if (vert && opt.Contains(bcoButtonsStretched) && !opt.Contains(bcoAutoWidth)) {
            w = r.Right - x;
        } else if (dir == bdHorzLastStretched && AArea.WidthBounded && i == last) {
            // The last item fills the rest of the line but never shrinks below its measured width.
            w = std::max(w, r.Right - x);
        } else if (vert && item.Separator) {
            w = maxW;
        } else if (opt.Contains(bcoButtonsStretched)) {
            w = std::max(maxW, r.Width());
        }
        int h;
        // Stretched horizontal items reach the area's bottom; otherwise vertical items keep their
        // own height and horizontal ones take the tallest, so a row lines up.
        if (opt.Contains(bcoButtonsStretched) && dir != bdHorzWrapable && !vert
            && !opt.Contains(bcoAutoHeight))
            h = std::max(h0, r.Bottom - y);
        else
            h = vert ? h0 : maxH;
        // An item crossing the right edge starts a new line one tallest height plus Spacing lower,
        // but never the first item of a line, so an item wider than the area still gets placed.
        if (dir == bdHorzWrapable && AArea.WidthBounded && x + w > r.Right && onLine > 0) {
            x = r.Left;
            y += maxH + AArea.Spacing;
            onLine = 0;
        }
        TRect bounds = Bounds(x, y, w, h);
        // The advance uses the rectangle as the callback left it.
        if (AOnBounds)
            AOnBounds(i, bounds);
        if (!(bounds == item.Bounds))
            changed = true;
        item.Bounds = bounds;
        ++onLine;
        if (vert)
            y = bounds.Bottom + AArea.Spacing;
        else
            x = bounds.Right + AArea.Spacing;
    }
    return changed;
}

TRect VisibleUnion(const std::vector<TArrangeItem>& AItems)
{
    TRect result;
    bool any = false;
    for (const TArrangeItem& item : AItems) {
        if (!item.Visible)
            continue;
        if (!any) {
            result = item.Bounds;
            any = true;
            continue;
        }
        result.Left = std::min(result.Left, item.Bounds.Left);
        result.Top = std::min(result.Top, item.Bounds.Top);
        result.Right = std::max(result.Right, item.Bounds.Right);
        result.Bottom = std::max(result.Bottom, item.Bounds.Bottom);
    }
    return result;
}

int ClampScrollOffset(int ARequested, int AUnionExtent, int APaddingLead, int APaddingTrail,
    int AClientExtent, bool AWindowExists)
{
    if (ARequested < 0 || !AWindowExists)
        return 0;
    const int largest = AUnionExtent + APaddingLead + APaddingTrail - AClientExtent;
    // A negative limit, when the content fits, clamps to 0; for example union 500, paddings 4 and
    // 4, client 300 allow at most 208.
    return std::max(0, std::min(ARequested, largest));
}

TScrollButtonsState ScrollButtonsState(
    bool AHasItems, int AUnionStart, int AUnionEnd, int APaddingLead, int APaddingTrail, int AClientExtent)
{
    TScrollButtonsState result;
    if (!AHasItems)
        return result;
    result.Prev = AUnionStart < APaddingLead;
    result.Next = AUnionEnd > AClientExtent - APaddingTrail;
    return result;
}

TPoint DropDownMenuPoint(
    const TRect& AItemOnScreen, bool ARightToLeft, int AMonitorHeight, int AMenuBarHeight, int AMenuItemCount)
{
    TPoint p { AItemOnScreen.Left, AItemOnScreen.Bottom };
    if (ARightToLeft)
        p.X += AItemOnScreen.Width();
    // For example an item bottom of 700 with 10 menu items of height 20 reaches 900; on a
    // 768-pixel monitor the menu opens at the item's top.
    if (AMonitorHeight < p.Y + AMenuBarHeight * AMenuItemCount)
        p.Y = AItemOnScreen.Top;
    return p;
}

QString ButtonHintText(TButtonsControlOptions AOptions, const QString& AHint, const QString& ACaption)
{
    if (AHint.isEmpty() && AOptions.Contains(bcoAllowHintsFromCaptions))
        return ACaption;
    return AHint;
}
