/*
 * Implements a grid of equal cells on top of the custom matrix. SetTableRange is the single path
 * through which counts and sizes change; the setters for each value pass the current values of the
 * others to it. Mouse, fixed-pane and key handlers all move the focus through SetFocusedCell,
 * which scrolls the cell into view, notifies subclasses and repaints. Painting draws the grid
 * lines before the layers and the focus frame after them, and highlights the focused row and
 * column in the fixed panes. The frame is switched on by keys and off by mouse clicks in the
 * client pane.
 */
#include "bookings/unGridMatrix.h"

#include "common/cuUtils.h"
#include "common/ui/cuStyleColors.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// The alpha of the focused row's and column's highlight.
constexpr int GHighlightAlpha = 50;

} // namespace

TGridMatrix::TGridMatrix()
{
    // The default is horizontal and vertical lines with the focus frame on; half lines start off.
    FGridPaintOptions = TGridPaintOptions { gpoHorzLines, gpoVertLines, gpoFrameFocusedCell };
}

bool TGridMatrix::SetTableRange(
    int ALeftFixedWidth, int ATopFixedHeight, int AColCount, int ARowCount, int ACellWidth, int ACellHeight)
{
    // The fixed widths are compared along with the others, so changing only a fixed pane also goes
    // through the full resize.
    if (ALeftFixedWidth == LeftFixedWidth() && ATopFixedHeight == TopFixedHeight() && AColCount == FColCount
        && ARowCount == FRowCount && ACellWidth == FCellWidth && ACellHeight == FCellHeight)
        return false;
    // Negative counts are clamped to 0, while the cell sizes are stored exactly as given.
    FColCount = std::max(0, AColCount);
    FRowCount = std::max(0, ARowCount);
    FCellWidth = ACellWidth;
    FCellHeight = ACellHeight;
    // The client range is count times cell size, for example 7 columns of 30 give 210 pixels.
    AssignPaneSizes(ALeftFixedWidth, ATopFixedHeight, FColCount * FCellWidth, FRowCount * FCellHeight);
    FColObjects.resize(size_t(FColCount));
    FRowObjects.resize(size_t(FRowCount));
    // Clamping to count - 1 pulls a focus past the end back onto the last cell: focus column 7
    // with 5 columns becomes 4, and with 0 columns the focus becomes -1.
    FFocusedCol = std::min(FFocusedCol, FColCount - 1);
    FFocusedRow = std::min(FFocusedRow, FRowCount - 1);
    Invalidate(true, true, true);
    return true;
}

void TGridMatrix::SetColCount(int AValue)
{
    SetTableRange(LeftFixedWidth(), TopFixedHeight(), AValue, FRowCount, FCellWidth, FCellHeight);
}

void TGridMatrix::SetRowCount(int AValue)
{
    SetTableRange(LeftFixedWidth(), TopFixedHeight(), FColCount, AValue, FCellWidth, FCellHeight);
}

void TGridMatrix::SetCellWidth(int AValue)
{
    SetTableRange(LeftFixedWidth(), TopFixedHeight(), FColCount, FRowCount, AValue, FCellHeight);
}

void TGridMatrix::SetCellHeight(int AValue)
{
    SetTableRange(LeftFixedWidth(), TopFixedHeight(), FColCount, FRowCount, FCellWidth, AValue);
}

TRect TGridMatrix::CellRect(int ACol, int ARow) const
{
    // Cell edges come from index times size with no gaps, so neighbouring cells share an edge
    // coordinate.
    return TRect { ColLeft(ACol), RowTop(ARow), ColLeft(ACol) + FCellWidth, RowTop(ARow) + FCellHeight };
}

namespace {

// Worked with 5 cells of 20: position 45 gives 2, position -3 gives 0 (or -1 when AExisting), and
// position 100 gives 4 (or -1 when AExisting).
int PosToIndex(int APos, bool AExisting, int ACount, int ASize)
{
    if (APos < 0)
        return AExisting || ACount <= 0 ? -1 : 0;
    if (APos >= ACount * ASize)
        return AExisting ? -1 : ACount - 1;
    // A zero cell size yields -1 instead of dividing by zero.
    return ASize > 0 ? APos / ASize : -1;
}

} // namespace

int TGridMatrix::PosToCol(int AX, bool AExisting) const
{
    return PosToIndex(AX, AExisting, FColCount, FCellWidth);
}

int TGridMatrix::PosToRow(int AY, bool AExisting) const
{
    return PosToIndex(AY, AExisting, FRowCount, FCellHeight);
}

void TGridMatrix::SetGridPaintOptions(TGridPaintOptions AValue)
{
    // An identical set is ignored, which keeps SetFrameFocusedCell from repainting on every click
    // or key press.
    if (AValue == FGridPaintOptions)
        return;
    FGridPaintOptions = AValue;
    // Only the client pane repaints, because the fixed panes do not depend on the paint options.
    Invalidate(false, false, true);
}

void TGridMatrix::SetFrameFocusedCell(bool AValue)
{
    TGridPaintOptions options = FGridPaintOptions;
    if (AValue)
        options.Include(gpoFrameFocusedCell);
    else
        options.Exclude(gpoFrameFocusedCell);
    SetGridPaintOptions(options);
}

TColor TGridMatrix::HorzLinesColor() const
{
    // Both line colours darken the window colour by 20, and the half lines use a lighter 10.
    return DarkenColor(StyleColorToRGB(clWindow), 20);
}

TColor TGridMatrix::VertLinesColor() const
{
    return DarkenColor(StyleColorToRGB(clWindow), 20);
}

TColor TGridMatrix::HalfLinesColor() const
{
    return DarkenColor(StyleColorToRGB(clWindow), 10);
}

void TGridMatrix::SetFocusedCellInternal(int ACol, int ARow)
{
    // Setting the same cell again does nothing, so there is no scrolling, notification or repaint.
    if (ACol == FFocusedCol && ARow == FFocusedRow)
        return;
    // Only the fixed pane whose highlight moved is repainted; the client pane repaints on every
    // change.
    const bool rowChanged = ARow != FFocusedRow;
    const bool colChanged = ACol != FFocusedCol;
    FFocusedCol = ACol;
    FFocusedRow = ARow;
    // A negative index means no focused cell, so there is nothing to scroll into view.
    if (ACol >= 0 && ARow >= 0)
        MakeRectVisible(CellRect(ACol, ARow));
    FocusedCellChanged();
    Invalidate(rowChanged, colChanged, true);
}

// Mouse and keys ------------------------------------------------------------

void TGridMatrix::ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    // The base class handles the press first; the frame is then turned off because mouse focus is
    // shown by the selection rather than by the frame.
    TCustomMatrix::ClientMouseDown(AButton, AShift, AX, AY);
    SetFrameFocusedCell(false);
    // Below the last row there is no cell: nothing is focused and the focus
    // does not follow the mouse.
    if (AY >= FRowCount * FCellHeight) {
        SetFocusedCell(-1, -1);
        FFocusMoving = false;
        return;
    }
    // Clicks left of or beyond the last column snap to the nearest column, since AExisting is
    // false.
    SetFocusedCell(PosToCol(AX, false), PosToRow(AY, false));
    // Only a single left press starts drag-following; a double click or any other button leaves
    // the focus where the click put it.
    FFocusMoving = AButton == Qt::LeftButton && !AShift.Contains(ssDouble);
}

void TGridMatrix::ClientMouseMove(TShiftState AShift, int AX, int AY)
{
    TCustomMatrix::ClientMouseMove(AShift, AX, AY);
    if (FFocusMoving)
        SetFocusedCell(PosToCol(AX, false), PosToRow(AY, false));
}

void TGridMatrix::ClientMouseUp(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    // Following stops before the base class handles the release, so nothing it triggers sees a
    // drag still in progress.
    FFocusMoving = false;
    TCustomMatrix::ClientMouseUp(AButton, AShift, AX, AY);
}

void TGridMatrix::DoCancelMode()
{
    FFocusMoving = false;
    TCustomMatrix::DoCancelMode();
}

void TGridMatrix::LayersSelectionChanged()
{
    // The frame shows only while no layer is selected, so a selected bar is never framed on top
    // of.
    SetFrameFocusedCell(Layers()->Selected() == nullptr);
    TCustomMatrix::LayersSelectionChanged();
}

void TGridMatrix::LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TCustomMatrix::LeftFixedMouseDown(AButton, AShift, AX, AY);
    // A click in the left pane changes only the row and keeps the current column.
    SetFocusedCell(FFocusedCol, PosToRow(AY, false));
}

void TGridMatrix::TopFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TCustomMatrix::TopFixedMouseDown(AButton, AShift, AX, AY);
    // A click in the top pane changes only the column and keeps the current row.
    SetFocusedCell(PosToCol(AX, false), FFocusedRow);
}

void TGridMatrix::ClientKeyDown(int& AKey, TShiftState AShift)
{
    // Any key turns the frame on, including keys that do not move the focus.
    SetFrameFocusedCell(true);
    // While a mouse drag is moving the focus, arrow keys are ignored so the two do not fight; the
    // base class still receives the key.
    if (!FFocusMoving) {
        switch (AKey) {
        case Qt::Key_End:
            SetFocusedCell(FColCount - 1, FFocusedRow);
            break;
        case Qt::Key_Home:
            // Home needs at least one column; with 0 columns it does nothing.
            if (FColCount > 0)
                SetFocusedCell(0, FFocusedRow);
            break;
        case Qt::Key_Left:
            if (FFocusedCol > 0)
                SetFocusedCell(FFocusedCol - 1, FFocusedRow);
            break;
        case Qt::Key_Right:
            if (FFocusedCol < FColCount - 1)
                SetFocusedCell(FFocusedCol + 1, FFocusedRow);
            break;
        case Qt::Key_Up:
            if (FFocusedRow > 0)
                SetFocusedCell(FFocusedCol, FFocusedRow - 1);
            break;
        case Qt::Key_Down:
            if (FFocusedRow < FRowCount - 1)
                SetFocusedCell(FFocusedCol, FFocusedRow + 1);
            break;
        default:
            break;
        }
    }
    TCustomMatrix::ClientKeyDown(AKey, AShift);
}

// Painting -------------------------------------------------------------------

void TGridMatrix::PaintClientBeforeLayers(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TCustomMatrix::PaintClientBeforeLayers(ACanvas, APageRect);
    // Shifting the lines left by half a cell puts them at the cell centres: with cells of 30,
    // lines at 15, 45, 75 and so on.
    if (FGridPaintOptions.Contains(gpoHalfLines) && FCellWidth > 0) {
        TRect r = APageRect;
        r.Left -= FCellWidth / 2;
        ACanvas.VertLines(r, FCellWidth, HalfLinesColor());
    }
    if (FGridPaintOptions.Contains(gpoVertLines))
        ACanvas.VertLines(APageRect, FCellWidth, VertLinesColor());
    if (FGridPaintOptions.Contains(gpoHorzLines))
        ACanvas.HorzLines(APageRect, FCellHeight, HorzLinesColor());
}

void TGridMatrix::PaintClientAfterLayers(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TCustomMatrix::PaintClientAfterLayers(ACanvas, APageRect);
    if (FGridPaintOptions.Contains(gpoFrameFocusedCell) && HasFocused())
        PaintFocusedCell(ACanvas);
}

void TGridMatrix::PaintFocusedCell(TCanvasOver32& ACanvas)
{
    TRect r = CellRect(FFocusedCol, FFocusedRow);
    // The frame grows by one pixel up and left so it covers the grid line it shares with the cell
    // above or to the left; the first row and first column have no such line.
    if (FGridPaintOptions.Contains(gpoHorzLines) && FFocusedRow > 0)
        --r.Top;
    if (FGridPaintOptions.Contains(gpoVertLines) && FFocusedCol > 0)
        --r.Left;
    // Frames outside the canvas's visible region are skipped before any painter state is saved.
    if (!ACanvas.RectVisible(r))
        return;
    if (IsStyleEnabled()) {
        QStyleOptionFocusRect option;
        option.rect = r.ToQRect();
        option.state = QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        option.palette = StylePalette();
        QPainter& painter = ACanvas.DC().Painter();
        // The painter state is saved and restored around the style call, so pens and brushes the
        // style sets do not leak into later painting.
        painter.save();
        ThemeStyle()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
        painter.restore();
    } else {
        ACanvas.DC().DrawFocusRect(r);
    }
}

void TGridMatrix::PaintLeftFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TCustomMatrix::PaintLeftFixedBefore(ACanvas, APageRect);
    // Spans the whole fixed pane width plus a pixel on each side, in translucent highlight colour.
    if (FFocusedRow >= 0)
        ACanvas.Rectangle(
            Bounds(APageRect.Left - 1, RowTop(FFocusedRow) - 1, APageRect.Width() + 1, FCellHeight + 1),
            clMenuHighlight, clMenuHighlight, GHighlightAlpha);
}

void TGridMatrix::PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TCustomMatrix::PaintTopFixedBefore(ACanvas, APageRect);
    // Same as the row highlight, but spanning the focused column across the full height of the top
    // pane.
    if (FFocusedCol >= 0)
        ACanvas.Rectangle(
            Bounds(ColLeft(FFocusedCol) - 1, APageRect.Top - 1, FCellWidth + 1, APageRect.Height() + 1),
            clMenuHighlight, clMenuHighlight, GHighlightAlpha);
}
