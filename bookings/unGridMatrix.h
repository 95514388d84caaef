// The grid chart: the client pane divided into equal cells (columns across,
// rows down) with a focused cell moved by keys and the mouse, grid lines,
// a focus frame and the focused row and column highlighted in the fixed
// panes.
//
// User interface thread only.
#pragma once

#include "bookings/unCustomMatrix.h"

#include <vector>

enum TGridPaintOption { gpoHorzLines, gpoVertLines, gpoHalfLines, gpoFrameFocusedCell };
using TGridPaintOptions = TSet<TGridPaintOption, 4>;

class TGridMatrix : public TCustomMatrix
{
public:
    TGridMatrix();

    // False, and nothing done, when all six equal the current values;
    // otherwise stores them, sizes the panes, clamps the focused cell to
    // the counts and repaints the three panes.
    bool SetTableRange(int ALeftFixedWidth, int ATopFixedHeight, int AColCount, int ARowCount, int ACellWidth,
        int ACellHeight);
    int ColCount() const { return FColCount; }
    void SetColCount(int AValue);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int AValue);
    int CellWidth() const { return FCellWidth; }
    void SetCellWidth(int AValue);
    int CellHeight() const { return FCellHeight; }
    void SetCellHeight(int AValue);

    int ColLeft(int ACol) const { return ACol * FCellWidth; }
    int RowTop(int ARow) const { return ARow * FCellHeight; }
    TRect CellRect(int ACol, int ARow) const;
    // X < 0: -1 when AExisting or without columns, else 0; X >= the range
    // width: -1 when AExisting, else the last column; else X div width.
    int PosToCol(int AX, bool AExisting) const;
    int PosToRow(int AY, bool AExisting) const;

    void SetFocusedCell(int ACol, int ARow) { SetFocusedCellInternal(ACol, ARow); }
    int FocusedCol() const { return FFocusedCol; }
    int FocusedRow() const { return FFocusedRow; }
    bool HasFocused() const { return FFocusedCol >= 0 && FFocusedRow >= 0; }
    // True while the focus follows the mouse (left button held).
    bool FocusMoving() const { return FFocusMoving; }

    TGridPaintOptions GridPaintOptions() const { return FGridPaintOptions; }
    // A change repaints the client pane.
    void SetGridPaintOptions(TGridPaintOptions AValue);

    TColor HorzLinesColor() const;
    TColor VertLinesColor() const;
    TColor HalfLinesColor() const;

    // Slots 28 .. 30.
    virtual void SetFocusedCellInternal(int ACol, int ARow);
    virtual void FocusedCellChanged() { }
    virtual void PaintFocusedCell(TCanvasOver32& ACanvas);

    void ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void ClientMouseMove(TShiftState AShift, int AX, int AY) override;
    void ClientMouseUp(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void DoCancelMode() override;
    void LayersSelectionChanged() override;
    void LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void TopFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void ClientKeyDown(int& AKey, TShiftState AShift) override;
    void PaintClientBeforeLayers(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void PaintClientAfterLayers(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void PaintLeftFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect) override;

protected:
    // The focus frame on or off (the client pane repaints on a change).
    void SetFrameFocusedCell(bool AValue);

    int FColCount = 0;
    int FRowCount = 0;
    int FCellWidth = 0;
    int FCellHeight = 0;
    TGridPaintOptions FGridPaintOptions;
    std::vector<void*> FColObjects;
    std::vector<void*> FRowObjects;
    int FFocusedCol = -1;
    int FFocusedRow = -1;
    bool FFocusMoving = false;
};
