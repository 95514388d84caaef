// The rooms booking chart: rooms down the left, days across, orders as
// bars. TMatrixNodeRoom is a room's row, TOrderLayer an order's bar and
// TOrderMatrixEx the chart with the rooms' rules (row order, noon to noon
// periods, text limits up to the next bar).
//
// User interface thread only.
#pragma once

#include "bookings/unOrderMatrixSubForm.h"

class TMatrixNodeRoom : public TMatrixNodeWithActualPeriod
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMatrixNodeRoom"); }

protected:
    TMatrixNodeRoom() = default;
};

// How an order of a state is drawn: brush, pen (the brush darkened by 55)
// and image of the 16-pixel list (-1: none); cancelled orders are not drawn.
struct TOrderStateLook
{
    bool Drawn = true;
    TColor Brush = 0;
    TColor Pen = 0;
    int ImageIndex = -1;
};
TOrderStateLook OrderStateLook(int AState);

class TOrderLayer : public TCustomOrderLayer
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrderLayer"); }

    QString FOrderKey;
    QString FClientNames;
    QString FNotes;

    // "• Заказ <key>       dd.mm.yyyy - dd.mm.yyyy", then "\n• <names>"
    // and "\n\n<notes>" when there are any.
    QString GetHint() override;
    bool KeepTextVisible() override { return true; }
    // Brush, pen and image of the state.
    void ApplyState(int AState);

protected:
    TOrderLayer() = default;
};

class TOrderMatrixEx : public TFormOrderMatrix
{
public:
    // A new room by its caption (numbers by value); any other new row goes
    // first.
    int CompareNodes(TMatrixNode* ANode1, TMatrixNode* ANode2) override;
    // The date under the mouse at noon.
    TDateTime SnapDateTime(int AX) override;
    // Every bar's text may run on to one pixel before the next bar of its
    // row that starts at or after its end; $3FFFFFFF without one.
    void SetOrderTextRightLimits();
};
