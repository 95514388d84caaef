// The range box: a scrollable viewport over a logical page of any size.
// The box shows the part of the page that starts at ScreenPos; a page
// point is a client point plus ScreenPos. Mouse events, hints and painting
// reach the handlers in page coordinates. It scrolls by its scroll bars,
// keys, the wheel (26 pixels per notch) and by dragging with a mouse
// button (options), and draws a caret rectangle while focused.
//
// ScreenPos always lies inside the range allowed by the page, the client
// size, the clipping mode and the spacing: every change of one of them
// re-clamps it.
//
// No exception leaves an event handler. User interface thread only.
#pragma once

#include "controls/baBorderedControl.h"

#include <QPointer>

class QScrollBar;

enum TRangeBoxClipping { rbcCenter, rbcTopLeft, rbcClip, rbcFree };

enum TRangeBoxOption {
    rboLeftBtnMove,
    rboRightBtnMove,
    rboWantArrows,
    rboWantTab,
    rboResizeCenter,
    rboKeysMoveHorz,
    rboKeysMoveVert,
    rboCtrlKeysMoveHorz,
    rboCtrlKeysMoveVert,
    rboNotBuffered,
    rboScrollFullRepaint,
    rboShowPageRect,
    rboDisableNoScrollHorz,
    rboDisableNoScrollVert,
    rboNoWheel
};
// Bit values 1 << ordinal ($1 .. $4000).
using TRangeBoxOptions = TSet<TRangeBoxOption, 16>;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// ---------------------------------------------------------------------------
// The geometry, without a widget

struct TRangeBoxRange
{
    int Min = 0;
    int Max = 0;
};

// The allowed ScreenPos interval of one axis for a page extent P, a screen
// extent S and a spacing G.
TRangeBoxRange CalcRangeBoxRange(TRangeBoxClipping AClipping, int AP, int AS, int AG);
// The value clamped into the range.
int ClampToRange(int AValue, const TRangeBoxRange& ARange);
// The least move of one axis that shows [ALow, AHigh) on a screen of
// extent AS now at APos; the low edge wins when it does not fit.
int MakeVisibleAxis(int APos, int AS, int ALow, int AHigh);
// The wheel: pixels to move the screen down for an angle delta (120 per
// notch, down negative), keeping the remainder of partial notches.
int WheelPixels(int AAngleDelta, int& ARemainder);

// ---------------------------------------------------------------------------
// The control

// Mouse events in page coordinates.
using TRBMouseEvent = std::function<void(
    QObject* ASender, Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, int AX, int AY)>;
using TRBMouseMoveEvent = std::function<void(QObject* ASender, Qt::KeyboardModifiers AShift, int AX, int AY)>;
// AKey is 0 when the box used the key.
using TRBKeyEvent = std::function<void(QObject* ASender, int& AKey, Qt::KeyboardModifiers AShift)>;
using TRBCancelModeEvent = std::function<void(QObject* ASender, QObject* ACancelModeSender)>;
using TRBNotifyEvent = std::function<void(QObject* ASender)>;

class TRangeBox : public TPlaceBox
{
    Q_OBJECT
public:
    explicit TRangeBox(QWidget* AParent = nullptr);
    ~TRangeBox() override;

    TRangeBoxClipping Clipping() const { return FClipping; }
    void SetClipping(TRangeBoxClipping AValue);
    TRangeBoxOptions Options() const { return FOptions; }
    void SetOptions(TRangeBoxOptions AValue);
    // 100 x 100 after construction; negative values are taken as 0.
    TPoint PageSize() const { return FPageSize; }
    void SetPageSize(TPoint AValue);
    TPoint ScreenPos() const { return FScreenPos; }
    // Clamps; when it changed: OnScrolling, store, scroll the contents,
    // the scroll bars, the caret, OnScrolled.
    void SetScreenPos(TPoint AValue);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle AValue);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int AValue);
    // Page coordinates; empty: no caret.
    TRect CaretRect() const { return FCaretRect; }
    void SetCaretRect(const TRect& AValue);
    // The caret rectangle shown now (client coordinates; empty when none).
    TRect CurrentCaretRect() const { return FCurrentCaretRect; }

    bool MouseMoving() const { return FMouseMoving; }
    TRect PageRect() const { return TRect { 0, 0, FPageSize.X, FPageSize.Y }; }
    // The client size.
    TPoint ScreenSize() const;
    TRect ScreenRect() const;
    TPoint CenteredPoint() const;
    void SetCenteredPoint(TPoint AValue);
    TRangeBoxRange HorzRange() const;
    TRangeBoxRange VertRange() const;

    TPoint ScreenToPage(TPoint APoint) const { return { APoint.X + FScreenPos.X, APoint.Y + FScreenPos.Y }; }
    TPoint PageToScreen(TPoint APoint) const { return { APoint.X - FScreenPos.X, APoint.Y - FScreenPos.Y }; }
    TRect ScreenToPage(TRect ARect) const;
    TRect PageToScreen(TRect ARect) const;
    // Repaints a page rectangle.
    void InvalidateRect(const TRect& APageRect) override;
    void MoveScreen(int ADX, int ADY);
    void MakeRectVisible(const TRect& APageRect);

    // Ends any drag-scrolling and clicking, then DoCancelMode.
    void CancelMode(QObject* ACancelModeSender);

    // The bars (tests and the booking chart's layout).
    QScrollBar* HorzScrollBar() const { return FHorzBar; }
    QScrollBar* VertScrollBar() const { return FVertBar; }

    TRBMouseEvent OnMouseDown;
    TRBMouseEvent OnMouseUp;
    TRBMouseMoveEvent OnMouseMove;
    TRBKeyEvent OnKeyDown;
    TRBCancelModeEvent OnCancelMode;
    TRBNotifyEvent OnAfterScroll;
    TRBNotifyEvent OnScrolled;
    TRBNotifyEvent OnScrolling;
    TRBNotifyEvent OnResize;

protected:
    virtual void DoCancelMode(QObject* ACancelModeSender);
    void DoShowHint(bool& ACanShow, THintInfo& AHintInfo) override;
    void Paint(TCanvas& ACanvas, const TRect& AClipRect) override;
    // Moves the canvas by -ScreenPos and paints the page rectangle of ARect.
    void PaintDC(TCanvas& ADC, const TRect& ARect) override;
    // The page frame with rboShowPageRect, then the paint events.
    void DoPaint(TCanvas& ADC, const TRect& ARect) override;

    bool event(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void UpdateScrollBars();
    void PlaceScrollBars();
    void PutPosIntoBars();
    void BarScrolled(Qt::Orientation AOrientation, int AAction);
    void UpdateCaret();
    void BeginMouseMoving();
    void EndMouseMoving();
    void WheelBy(int AAngleDelta);
    bool WantsArrows() const;
    void Guarded(const std::function<void()>& AWork);

    TRangeBoxClipping FClipping = rbcCenter;
    TRangeBoxOptions FOptions;
    TPoint FPageSize { 100, 100 };
    TPoint FScreenPos;
    TRect FCaretRect;
    TRect FCurrentCaretRect;
    TScrollStyle FScrollBars = ssNone;
    int FSpacing = 0;
    int FSavedWidth = 0;
    int FSavedHeight = 0;
    bool FMouseMoving = false;
    bool FLeftClicking = false;
    bool FRightClicking = false;
    bool FContextMenuPending = false;
    QPoint FCursorPos; // the park point (screen)
    QPoint FSavedPos; // the press point (client), then the cursor's screen point
    int FWheelRemainder = 0;
    bool FUpdatingBars = false;
    QScrollBar* FHorzBar = nullptr;
    QScrollBar* FVertBar = nullptr;
};
