/*
 * Scrolls a page larger than the client area: FScreenPos is the page point shown at the client's
 * top-left, and CalcRangeBoxRange gives its limits on each axis from the page size, client size,
 * spacing and clipping mode. SetScreenPos is the single place where the position changes: it
 * clamps, scrolls or repaints, moves the bars, follows the caret and fires OnScrolling and
 * OnScrolled. UpdateScrollBars settles which bars are shown, since each bar shrinks the client
 * area. Mouse positions are handed to handlers in page coordinates. Dragging with a move-button
 * hides the cursor, keeps it pinned at the client centre and moves the page by each displacement.
 */
#include "controls/baRangeBox.h"

#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "controls/baScreen.h"
#include "controls/baUtils.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <cstdlib>

namespace {

// Pixels moved by one arrow key, by one scroll-bar line step, and by one wheel notch of 120 angle
// units.
constexpr int GKeyStep = 12;
constexpr int GLineStep = 10;
constexpr int GWheelStep = 26;

} // namespace

// ---------------------------------------------------------------------------
// Geometry

TRangeBoxRange CalcRangeBoxRange(TRangeBoxClipping AClipping, int AP, int AS, int AG)
{
    // Limits of the screen position for page size AP, client size AS and spacing AG. Example with
    // AP 100, AS 50, AG 5: free gives -45..95, and the other modes give -5..55. When the page is
    // smaller, as with AP 30, AS 50, AG 5, rbcTopLeft pins at -5, rbcClip allows -15..-5, and
    // centring gives (30 - 50) / 2 = -10.
    TRangeBoxRange r;
    if (AClipping == rbcFree) {
        r.Min = AG - AS;
        r.Max = AP - AG;
    } else if (AP + 2 * AG >= AS) {
        r.Min = -AG;
        r.Max = AP - AS + AG;
    } else {
        switch (AClipping) {
        case rbcTopLeft:
            r.Min = r.Max = -AG;
            break;
        case rbcClip:
            r.Min = AP - AS + AG;
            r.Max = -AG;
            break;
        default:
            r.Min = r.Max = (AP - AS) / 2; // truncates toward 0
            break;
        }
    }
    // Keeps Max at least Min so ClampToRange has a non-empty range. Example: free mode with AP 10,
    // AS 20, AG 30 gives Min 10 and Max -20, so Max becomes 10.
    if (r.Max < r.Min)
        r.Max = r.Min;
    return r;
}

int ClampToRange(int AValue, const TRangeBoxRange& ARange)
{
    return std::max(ARange.Min, std::min(ARange.Max, AValue));
}

// Moves the position just enough to show the high end, then the low end, so the low end wins when
// the span is wider than AS. Example: pos 50, AS 150, span 0..300 gives 150 first, then 0.
int MakeVisibleAxis(int APos, int AS, int ALow, int AHigh)
{
    int pos = APos;
    if (AHigh > pos + AS)
        pos = AHigh - AS;
    if (ALow < pos)
        pos = ALow;
    return pos;
}

// Keeps the angle left over from partial notches in ARemainder, with its sign, because the
// division truncates toward zero. Example: two deltas of 60 give 0 pixels, then -26. A delta of
// -240 gives +52. A positive delta moves the screen toward smaller positions.
int WheelPixels(int AAngleDelta, int& ARemainder)
{
    const int total = ARemainder + AAngleDelta;
    const int notches = total / 120;
    ARemainder = total - notches * 120;
    return -notches * GWheelStep;
}

// ---------------------------------------------------------------------------
// TRangeBox

TRangeBox::TRangeBox(QWidget* AParent)
    : TPlaceBox(AParent)
{
    // Mouse tracking makes OnMouseMove fire without a pressed button.
    setMouseTracking(true);
    FHorzBar = new QScrollBar(Qt::Horizontal, this);
    FVertBar = new QScrollBar(Qt::Vertical, this);
    // The bars never take focus and start hidden until UpdateScrollBars decides. The filter lets
    // this box handle wheel and release events that reach the bars.
    for (QScrollBar* bar : { FHorzBar, FVertBar }) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setSingleStep(GLineStep);
        bar->hide();
        bar->installEventFilter(this);
    }
    connect(FHorzBar, &QAbstractSlider::actionTriggered, this,
        [this](int AAction) { BarScrolled(Qt::Horizontal, AAction); });
    connect(FVertBar, &QAbstractSlider::actionTriggered, this,
        [this](int AAction) { BarScrolled(Qt::Vertical, AAction); });
    // Stores the starting client size so resizeEvent can measure the change for rboResizeCenter.
    const TPoint size = ScreenSize();
    FSavedWidth = size.X;
    FSavedHeight = size.Y;
    UpdateScrollBars();
}

TRangeBox::~TRangeBox()
{
    // Ends a drag still running: the cursor goes back to where the drag began, and the cursor
    // shape is restored.
    if (FMouseMoving) {
        FMouseMoving = false;
        ScreenService()->SetCursorPos(FSavedPos);
        SetBusyRestoreCursor(crDefault);
    }
    // Removes the filter so events reaching the bars during teardown no longer call this object's
    // eventFilter.
    FHorzBar->removeEventFilter(this);
    FVertBar->removeEventFilter(this);
}

void TRangeBox::Guarded(const std::function<void()>& AWork)
{
    RunGuarded(AWork);
}

void TRangeBox::SetClipping(TRangeBoxClipping AValue)
{
    if (AValue == FClipping)
        return;
    FClipping = AValue;
    UpdateScrollBars();
}

void TRangeBox::SetOptions(TRangeBoxOptions AValue)
{
    if (AValue == FOptions)
        return;
    const TRangeBoxOptions old = FOptions;
    FOptions = AValue;
    // Only the options that changed decide the work. Bar options need the bars recomputed, and
    // painting options need a repaint.
    auto changed = [&](TRangeBoxOption AOption) { return old.Contains(AOption) != AValue.Contains(AOption); };
    if (changed(rboDisableNoScrollHorz) || changed(rboDisableNoScrollVert))
        UpdateScrollBars();
    if (changed(rboNotBuffered) || changed(rboShowPageRect))
        update();
}

void TRangeBox::SetPageSize(TPoint AValue)
{
    // Negative sizes count as 0 before the comparison, so setting -5 on an empty page changes
    // nothing.
    AValue.X = std::max(0, AValue.X);
    AValue.Y = std::max(0, AValue.Y);
    if (AValue == FPageSize)
        return;
    FPageSize = AValue;
    UpdateScrollBars();
}

void TRangeBox::SetScrollBars(TScrollStyle AValue)
{
    if (AValue == FScrollBars)
        return;
    FScrollBars = AValue;
    UpdateScrollBars();
}

void TRangeBox::SetSpacing(int AValue)
{
    if (AValue == FSpacing)
        return;
    FSpacing = AValue;
    UpdateScrollBars();
}

void TRangeBox::SetCaretRect(const TRect& AValue)
{
    if (AValue == FCaretRect)
        return;
    // The caret rectangle is in page coordinates, and UpdateCaret turns it into screen
    // coordinates.
    FCaretRect = AValue;
    UpdateCaret();
}

TPoint TRangeBox::ScreenSize() const
{
    // The client size, which excludes the space reserved for visible bars.
    const TRect r = ClientRect();
    return { r.Width(), r.Height() };
}

TRect TRangeBox::ScreenRect() const
{
    // The part of the page that is visible, in page coordinates.
    const TPoint s = ScreenSize();
    return Bounds(FScreenPos.X, FScreenPos.Y, s.X, s.Y);
}

TPoint TRangeBox::CenteredPoint() const
{
    const TPoint s = ScreenSize();
    return { FScreenPos.X + s.X / 2, FScreenPos.Y + s.Y / 2 };
}

void TRangeBox::SetCenteredPoint(TPoint AValue)
{
    const TPoint s = ScreenSize();
    // Integer halves: with a client width of 101, the centre lies 50 pixels right of FScreenPos.
    SetScreenPos({ AValue.X - s.X / 2, AValue.Y - s.Y / 2 });
}

TRangeBoxRange TRangeBox::HorzRange() const
{
    // Ranges use the current client size, so they change when bars appear or the box resizes.
    return CalcRangeBoxRange(FClipping, FPageSize.X, ScreenSize().X, FSpacing);
}

TRangeBoxRange TRangeBox::VertRange() const
{
    return CalcRangeBoxRange(FClipping, FPageSize.Y, ScreenSize().Y, FSpacing);
}

TRect TRangeBox::ScreenToPage(TRect ARect) const
{
    // Client to page adds FScreenPos. Example: position (40, 10) maps client (5, 5) to page (45,
    // 15). PageToScreen subtracts it.
    ARect.Offset(FScreenPos.X, FScreenPos.Y);
    return ARect;
}

TRect TRangeBox::PageToScreen(TRect ARect) const
{
    ARect.Offset(-FScreenPos.X, -FScreenPos.Y);
    return ARect;
}

void TRangeBox::InvalidateRect(const TRect& APageRect)
{
    // Takes a page rectangle and invalidates the part of the client it covers.
    TPlaceBox::InvalidateRect(PageToScreen(APageRect));
}

void TRangeBox::MoveScreen(int ADX, int ADY)
{
    SetScreenPos({ FScreenPos.X + ADX, FScreenPos.Y + ADY });
}

void TRangeBox::MakeRectVisible(const TRect& APageRect)
{
    const TPoint s = ScreenSize();
    // Each axis is treated separately, and SetScreenPos then clamps the result.
    SetScreenPos({ MakeVisibleAxis(FScreenPos.X, s.X, APageRect.Left, APageRect.Right),
        MakeVisibleAxis(FScreenPos.Y, s.Y, APageRect.Top, APageRect.Bottom) });
}

void TRangeBox::SetScreenPos(TPoint AValue)
{
    // Each axis is clamped to its range. An unchanged result returns early, so OnScrolling and
    // OnScrolled fire only on real moves.
    const TPoint pos { ClampToRange(AValue.X, HorzRange()), ClampToRange(AValue.Y, VertRange()) };
    if (pos == FScreenPos)
        return;
    if (OnScrolling)
        OnScrolling(this);
    const TPoint old = FScreenPos;
    FScreenPos = pos;
    // The widget is repainted in full with rboScrollFullRepaint or while hidden. Otherwise the
    // existing pixels are shifted by old minus new, so raising X by 10 moves the content 10 pixels
    // left.
    if (FOptions.Contains(rboScrollFullRepaint) || !isVisible())
        update();
    else
        scroll(old.X - pos.X, old.Y - pos.Y, contentsRect());
    PutPosIntoBars();
    UpdateCaret();
    if (OnScrolled)
        OnScrolled(this);
}

void TRangeBox::UpdateScrollBars()
{
    // FUpdatingBars keeps the update from starting again while it runs.
    if (FUpdatingBars)
        return;
    FUpdatingBars = true;
    const bool wantH = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
    const bool wantV = FScrollBars == ssVertical || FScrollBars == ssBoth;
    const bool disableH = FOptions.Contains(rboDisableNoScrollHorz);
    const bool disableV = FOptions.Contains(rboDisableNoScrollVert);
    const int extent = ScreenService()->ScrollBarWidth();
    const int border = BorderSize();
    const int fullW = std::max(0, width() - 2 * border);
    const int fullH = std::max(0, height() - 2 * border);
    // A bar shown takes client space and may make the other one needed.
    bool showH = wantH && disableH, showV = wantV && disableV;
    TRangeBoxRange rangeH, rangeV;
    int sw = 0, sh = 0;
    // At most three passes. Each pass recomputes the client size and ranges from the current
    // guess, and needs a bar where it is kept or its range has room. The loop stops when the guess
    // holds.
    for (int pass = 0; pass < 3; ++pass) {
        sw = std::max(0, fullW - (showV ? extent : 0));
        sh = std::max(0, fullH - (showH ? extent : 0));
        rangeH = CalcRangeBoxRange(FClipping, FPageSize.X, sw, FSpacing);
        rangeV = CalcRangeBoxRange(FClipping, FPageSize.Y, sh, FSpacing);
        const bool needH = wantH && (disableH || rangeH.Max > rangeH.Min);
        const bool needV = wantV && (disableV || rangeV.Max > rangeV.Min);
        if (needH == showH && needV == showV)
            break;
        showH = needH;
        showV = needV;
    }
    // Reserves the right and bottom strips for the visible bars.
    SetExtraMargins(QMargins(0, 0, showV ? extent : 0, showH ? extent : 0));
    // The bar gets Min, then Max + sw - 1, the last page pixel visible at the farthest position,
    // then sw as its page. Example: range -5..55 with sw 50 gives a maximum of 104.
    if (wantH)
        SetScrollBarRange(FHorzBar, rangeH.Min, rangeH.Max + sw - 1, sw, disableH);
    else
        SetScrollBarRange(FHorzBar, 0, 0, 0, false);
    if (wantV)
        SetScrollBarRange(FVertBar, rangeV.Min, rangeV.Max + sh - 1, sh, disableV);
    else
        SetScrollBarRange(FVertBar, 0, 0, 0, false);
    FHorzBar->setVisible(showH);
    FVertBar->setVisible(showV);
    PlaceScrollBars();
    // The guard is cleared first. SetScreenPos then clamps the position to the new ranges, and
    // PutPosIntoBars follows because SetScreenPos returns early when the position is unchanged.
    FUpdatingBars = false;
    SetScreenPos(FScreenPos);
    PutPosIntoBars();
    update();
}

void TRangeBox::PlaceScrollBars()
{
    // Puts the bars just outside the contents rectangle, in the strips reserved by the extra
    // margins.
    const QRect client = contentsRect();
    const int extent = ScreenService()->ScrollBarWidth();
    FHorzBar->setGeometry(client.left(), client.bottom() + 1, client.width(), extent);
    FVertBar->setGeometry(client.right() + 1, client.top(), extent, client.height());
}

void TRangeBox::PutPosIntoBars()
{
    // Signals are blocked while the values are set, so a programmatic update does not look like
    // user scrolling.
    const QSignalBlocker blockH(FHorzBar);
    const QSignalBlocker blockV(FVertBar);
    FHorzBar->setValue(FScreenPos.X);
    FVertBar->setValue(FScreenPos.Y);
}

void TRangeBox::BarScrolled(Qt::Orientation AOrientation, int AAction)
{
    Guarded([&] {
        // The end of a scroll is ignored here; eventFilter reports it through OnAfterScroll on
        // button release.
        const TScrollCode code = SliderActionToScrollCode(AAction);
        if (code == scEndScroll)
            return;
        if (TabStop() && !hasFocus())
            setFocus(Qt::OtherFocusReason);
        QScrollBar* bar = AOrientation == Qt::Horizontal ? FHorzBar : FVertBar;
        const TPoint s = ScreenSize();
        // ScrollCodeToPos gets the client size as the page, GLineStep as the line, the current
        // position and the slider position.
        if (AOrientation == Qt::Horizontal)
            SetScreenPos(
                { ScrollCodeToPos(code, s.X, GLineStep, FScreenPos.X, bar->sliderPosition()), FScreenPos.Y });
        else
            SetScreenPos(
                { FScreenPos.X, ScrollCodeToPos(code, s.Y, GLineStep, FScreenPos.Y, bar->sliderPosition()) });
        // SetScreenPos may clamp or change nothing, so the bar is put back to the real position.
        PutPosIntoBars();
    });
}

bool TRangeBox::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FHorzBar || AWatched == FVertBar) {
        // A wheel over either bar, even the horizontal one, scrolls vertically. The event is
        // consumed so the bar does not scroll itself.
        if (AEvent->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(AEvent);
            if (!FOptions.Contains(rboNoWheel))
                Guarded([&] { WheelBy(wheel->angleDelta().y()); });
            return true;
        }
        if (AEvent->type() == QEvent::MouseButtonRelease) {
            // The bar ends its scroll first; then the end is reported.
            static_cast<QObject*>(AWatched)->event(AEvent);
            Guarded([&] {
                if (OnAfterScroll)
                    OnAfterScroll(this);
            });
            return true;
        }
    }
    return TPlaceBox::eventFilter(AWatched, AEvent);
}

void TRangeBox::UpdateCaret()
{
    // The caret is shown only while the box has focus, is visible and has a non-empty caret
    // rectangle. It is kept in screen coordinates.
    const TRect wanted
        = hasFocus() && isVisible() && !FCaretRect.IsEmpty() ? PageToScreen(FCaretRect) : TRect();
    if (wanted == FCurrentCaretRect)
        return;
    // Paint draws the caret by XOR, so both the old and the new area must be redrawn.
    TPlaceBox::InvalidateRect(FCurrentCaretRect);
    FCurrentCaretRect = wanted;
    TPlaceBox::InvalidateRect(FCurrentCaretRect);
}

void TRangeBox::CancelMode(QObject* ACancelModeSender)
{
    // Clears every click state, the deferred menu and any drag before OnCancelMode. The sender is
    // the new focus widget on focus-out and null otherwise.
    FLeftClicking = false;
    FRightClicking = false;
    FContextMenuPending = false;
    EndMouseMoving();
    DoCancelMode(ACancelModeSender);
}

void TRangeBox::DoCancelMode(QObject* ACancelModeSender)
{
    if (OnCancelMode)
        OnCancelMode(this, ACancelModeSender);
}

void TRangeBox::DoShowHint(bool& ACanShow, THintInfo& AHintInfo)
{
    // No hint while a drag runs.
    if (FMouseMoving) {
        ACanShow = false;
        return;
    }
    // The hint's cursor point and rectangle move to page coordinates for the base handler, then
    // move back.
    const QPoint shift(FScreenPos.X, FScreenPos.Y);
    AHintInfo.CursorPos += shift;
    AHintInfo.CursorRect.translate(shift);
    TPlaceBox::DoShowHint(ACanShow, AHintInfo);
    AHintInfo.CursorPos -= shift;
    AHintInfo.CursorRect.translate(-shift);
}

void TRangeBox::Paint(TCanvas& ACanvas, const TRect& AClipRect)
{
    if (FOptions.Contains(rboNotBuffered))
        PaintDC(ACanvas, AClipRect);
    else
        TPlaceBox::Paint(ACanvas, AClipRect);
    // The XOR fill with white inverts the caret area over the content already drawn.
    if (!FCurrentCaretRect.IsEmpty()) {
        QPainter& p = ACanvas.Painter();
        p.save();
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(FCurrentCaretRect.ToQRect(), Qt::white);
        p.restore();
    }
}

void TRangeBox::PaintDC(TCanvas& ADC, const TRect& ARect)
{
    QPainter& p = ADC.Painter();
    p.save();
    // The restore runs even if the base PaintDC throws, so the painter's transform never stays
    // shifted.
    struct TRestore
    {
        QPainter& P;
        ~TRestore() { P.restore(); }
    } restore { p };
    // The painter shifts so page coordinates draw in place, and the clip rectangle turns into page
    // coordinates to match.
    p.translate(-FScreenPos.X, -FScreenPos.Y);
    TPlaceBox::PaintDC(ADC, ScreenToPage(ARect));
}

void TRangeBox::DoPaint(TCanvas& ADC, const TRect& ARect)
{
    if (FOptions.Contains(rboShowPageRect)) {
        TRect r = PageRect();
        // Frames PageRect enlarged by one pixel on each side, drawn before the content.
        r.Inflate(1, 1);
        ADC.DrawFocusRect(r);
    }
    TPlaceBox::DoPaint(ADC, ARect);
}

bool TRangeBox::WantsArrows() const
{
    // Any option that moves the screen with arrows also claims the arrow keys.
    return FOptions.Contains(rboWantArrows) || FOptions.Contains(rboKeysMoveHorz)
        || FOptions.Contains(rboKeysMoveVert) || FOptions.Contains(rboCtrlKeysMoveHorz)
        || FOptions.Contains(rboCtrlKeysMoveVert);
}

bool TRangeBox::event(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        // With rboWantTab, Tab and Backtab go to keyPressEvent before the base event handler can
        // use them to move focus.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && FOptions.Contains(rboWantTab)) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::WindowDeactivate:
        // Losing window activation ends clicks and drags.
        Guarded([&] { CancelMode(nullptr); });
        break;
    default:
        break;
    }
    return TPlaceBox::event(AEvent);
}

void TRangeBox::keyPressEvent(QKeyEvent* AEvent)
{
    Guarded([&] {
        int key = AEvent->key();
        const bool arrow
            = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
        // Arrows move the screen only where the options allow and no drag runs. A key used this
        // way reaches OnKeyDown as 0.
        if (arrow && !FMouseMoving) {
            const bool ctrl = AEvent->modifiers().testFlag(Qt::ControlModifier);
            const bool horz
                = FOptions.Contains(rboKeysMoveHorz) || (ctrl && FOptions.Contains(rboCtrlKeysMoveHorz));
            const bool vert
                = FOptions.Contains(rboKeysMoveVert) || (ctrl && FOptions.Contains(rboCtrlKeysMoveVert));
            if (horz && (key == Qt::Key_Left || key == Qt::Key_Right)) {
                MoveScreen(key == Qt::Key_Left ? -GKeyStep : GKeyStep, 0);
                key = 0;
            } else if (vert && (key == Qt::Key_Up || key == Qt::Key_Down)) {
                MoveScreen(0, key == Qt::Key_Up ? -GKeyStep : GKeyStep);
                key = 0;
            }
        }
        if (OnKeyDown)
            OnKeyDown(this, key, AEvent->modifiers());
        // The event is accepted when the key was used, an arrow is wanted, or it is Tab. Any other
        // key is ignored so it passes to the parent.
        if (key == 0 || (arrow && WantsArrows()) || key == Qt::Key_Tab || key == Qt::Key_Backtab)
            AEvent->accept();
        else
            AEvent->ignore();
    });
}

void TRangeBox::WheelBy(int AAngleDelta)
{
    // Only vertical scrolling. A partial notch moves nothing until the remainder adds up to a full
    // notch.
    const int pixels = WheelPixels(AAngleDelta, FWheelRemainder);
    if (pixels != 0)
        MoveScreen(0, pixels);
}

void TRangeBox::wheelEvent(QWheelEvent* AEvent)
{
    // Ignored so the parent receives the wheel when wheeling is off or the scroll is horizontal.
    if (FOptions.Contains(rboNoWheel) || AEvent->angleDelta().y() == 0) {
        AEvent->ignore();
        return;
    }
    Guarded([&] { WheelBy(AEvent->angleDelta().y()); });
    AEvent->accept();
}

void TRangeBox::mousePressEvent(QMouseEvent* AEvent)
{
    Guarded([&] {
        if (FMouseMoving)
            return;
        if (TabStop() && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        const QPoint client = WidgetToClient(AEvent->position().toPoint());
        const Qt::MouseButton button = AEvent->button();
        // With a move option, a press only records the client point and the clicking state. It
        // never reaches OnMouseDown, and a drag may follow.
        if ((button == Qt::LeftButton && FOptions.Contains(rboLeftBtnMove))
            || (button == Qt::RightButton && FOptions.Contains(rboRightBtnMove))) {
            FSavedPos = client;
            (button == Qt::LeftButton ? FLeftClicking : FRightClicking) = true;
            return;
        }
        if (OnMouseDown) {
            const TPoint page = ScreenToPage(TPoint::FromQPoint(client));
            OnMouseDown(this, button, AEvent->modifiers(), page.X, page.Y);
        }
    });
    AEvent->accept();
}

void TRangeBox::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // A double click counts as another press.
    mousePressEvent(AEvent);
}

void TRangeBox::mouseMoveEvent(QMouseEvent* AEvent)
{
    Guarded([&] {
        IScreenService* screen = ScreenService();
        // During a drag the cursor is pinned back to FCursorPos, and the screen moves against the
        // displacement. Moving the mouse 5 pixels right lowers X by 5, so the page follows the
        // mouse.
        if (FMouseMoving) {
            const QPoint cursor = screen->CursorPos();
            if (cursor == FCursorPos)
                return;
            screen->SetCursorPos(FCursorPos);
            MoveScreen(FCursorPos.x() - cursor.x(), FCursorPos.y() - cursor.y());
            repaint();
            return;
        }
        const QPoint client = WidgetToClient(AEvent->position().toPoint());
        if (FLeftClicking || FRightClicking) {
            // The drag starts once either axis moves by the threshold. Example: threshold 4, press
            // at (10, 10), move to (13, 14) starts it.
            const int threshold = screen->DragThreshold();
            if (std::abs(client.x() - FSavedPos.x()) >= threshold
                || std::abs(client.y() - FSavedPos.y()) >= threshold)
                BeginMouseMoving();
            return;
        }
        if (OnMouseMove) {
            const TPoint page = ScreenToPage(TPoint::FromQPoint(client));
            OnMouseMove(this, AEvent->modifiers(), page.X, page.Y);
        }
    });
    AEvent->accept();
}

void TRangeBox::mouseReleaseEvent(QMouseEvent* AEvent)
{
    Guarded([&] {
        const Qt::MouseButton button = AEvent->button();
        bool wasClicking = false;
        // Only the flag of the released button is cleared. Its old value tells whether this was a
        // move-button click.
        if (button == Qt::LeftButton) {
            wasClicking = FLeftClicking;
            FLeftClicking = false;
        } else if (button == Qt::RightButton) {
            wasClicking = FRightClicking;
            FRightClicking = false;
        }
        // Ending a drag drops the deferred menu and skips OnMouseUp.
        if (FMouseMoving) {
            FContextMenuPending = false;
            EndMouseMoving();
            return;
        }
        const QPoint client = WidgetToClient(AEvent->position().toPoint());
        if (OnMouseUp) {
            const TPoint page = ScreenToPage(TPoint::FromQPoint(client));
            OnMouseUp(this, button, AEvent->modifiers(), page.X, page.Y);
        }
        // A right click that never became a drag now shows the menu it held back.
        if (button == Qt::RightButton && wasClicking && FContextMenuPending) {
            FContextMenuPending = false;
            QContextMenuEvent menu(QContextMenuEvent::Mouse, AEvent->position().toPoint(),
                AEvent->globalPosition().toPoint(), AEvent->modifiers());
            TPlaceBox::contextMenuEvent(&menu);
        }
    });
    AEvent->accept();
}

void TRangeBox::contextMenuEvent(QContextMenuEvent* AEvent)
{
    AEvent->accept();
    // The menu is consumed and dropped while a drag runs.
    if (FMouseMoving)
        return;
    if (FRightClicking) {
        // Right-button dragging may still begin: the menu waits for the
        // release.
        FContextMenuPending = true;
        return;
    }
    TPlaceBox::contextMenuEvent(AEvent);
}

void TRangeBox::BeginMouseMoving()
{
    if (FMouseMoving)
        return;
    FMouseMoving = true;
    QToolTip::hideText();
    // The cursor is hidden, and FSavedPos now holds the global cursor point, which replaces the
    // client press point, for EndMouseMoving.
    SetBusyRestoreCursor(crNone);
    IScreenService* screen = ScreenService();
    FSavedPos = screen->CursorPos();
    const TPoint s = ScreenSize();
    // The cursor is pinned at the client centre, so motion in any direction can be measured.
    FCursorPos = ClientToScreen(QPoint(s.X / 2, s.Y / 2));
    screen->SetCursorPos(FCursorPos);
}

void TRangeBox::EndMouseMoving()
{
    if (!FMouseMoving)
        return;
    FMouseMoving = false;
    // Puts the cursor back where the drag began and shows it again.
    ScreenService()->SetCursorPos(FSavedPos);
    SetBusyRestoreCursor(crDefault);
}

void TRangeBox::resizeEvent(QResizeEvent* AEvent)
{
    TPlaceBox::resizeEvent(AEvent);
    Guarded([&] {
        UpdateScrollBars();
        const TPoint s = ScreenSize();
        // rboResizeCenter keeps the same page point centred. Example: a width from 200 to 100
        // moves X by 50.
        if ((s.X != FSavedWidth || s.Y != FSavedHeight) && FOptions.Contains(rboResizeCenter))
            MoveScreen((FSavedWidth - s.X) / 2, (FSavedHeight - s.Y) / 2);
        FSavedWidth = s.X;
        FSavedHeight = s.Y;
        if (OnResize)
            OnResize(this);
    });
}

void TRangeBox::focusInEvent(QFocusEvent* AEvent)
{
    TPlaceBox::focusInEvent(AEvent);
    // Shows the caret now that the box has focus.
    UpdateCaret();
}

void TRangeBox::focusOutEvent(QFocusEvent* AEvent)
{
    TPlaceBox::focusOutEvent(AEvent);
    Guarded([&] {
        // Focus-out cancels with the widget that takes focus as sender, then hides the caret.
        CancelMode(QApplication::focusWidget());
        UpdateCaret();
    });
}

void TRangeBox::showEvent(QShowEvent* AEvent)
{
    TPlaceBox::showEvent(AEvent);
    Guarded([&] {
        // While hidden, sizes and visibility were not final, so bars and caret are worked out
        // again.
        UpdateScrollBars();
        UpdateCaret();
    });
}

void TRangeBox::hideEvent(QHideEvent* AEvent)
{
    Guarded([&] {
        // Clicks and drags end before the base hide, and the caret goes away.
        if (FMouseMoving || FLeftClicking || FRightClicking)
            CancelMode(nullptr);
        UpdateCaret();
    });
    TPlaceBox::hideEvent(AEvent);
}
