/*
 * Implements a scrollable matrix made of three range boxes, a left fixed pane, a top fixed pane
 * and a client pane, placed on a TMatrixPanel that follows its container's size. SetUpPane
 * connects each pane's events to TCustomMatrix, which dispatches them by pane kind to virtual
 * hooks whose defaults mostly do nothing. Painting goes through one shared off-screen canvas, and
 * the layers are drawn only in the client pane. Scrolling in the client pane is copied to the
 * fixed panes, and vertical scrolling in the left pane is copied back to the client, with a
 * counter preventing the copies from triggering each other. CreatePanel must run before Create,
 * because the panes are made children of the panel.
 */
#include "bookings/unCustomMatrix.h"

#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baScreen.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QScroller>

// Turns Qt modifiers and buttons into the shift set; callers pass either the one button of a press
// or release, or all held buttons for a move, and ADouble adds ssDouble.
TShiftState ShiftStateOf(Qt::KeyboardModifiers AModifiers, Qt::MouseButtons AButtons, bool ADouble)
{
    TShiftState shift;
    if (AModifiers.testFlag(Qt::ShiftModifier))
        shift.Include(ssShift);
    if (AModifiers.testFlag(Qt::AltModifier))
        shift.Include(ssAlt);
    if (AModifiers.testFlag(Qt::ControlModifier))
        shift.Include(ssCtrl);
    if (AButtons.testFlag(Qt::LeftButton))
        shift.Include(ssLeft);
    if (AButtons.testFlag(Qt::RightButton))
        shift.Include(ssRight);
    if (AButtons.testFlag(Qt::MiddleButton))
        shift.Include(ssMiddle);
    if (ADouble)
        shift.Include(ssDouble);
    return shift;
}

namespace {

// The width of the grip at the left pane's right edge, and the limits of
// the pane's width.
constexpr int GGripWidth = 6;
// Dragging the grip clamps the left width to this range; a drag that would give 500 pixels stops
// at 400.
constexpr int GMinLeftWidth = 20;
constexpr int GMaxLeftWidth = 400;
constexpr int GHintHideTimeout = 5000;

} // namespace

// ---------------------------------------------------------------------------
// TMatrixPanel

TMatrixPanel::TMatrixPanel(TCustomMatrix* AMatrix, QWidget* AContainer)
    : QWidget(AContainer)
    , FMatrix(AMatrix)
{
    // PaintPanel fills the whole rectangle, so Qt does not need to erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFont(QApplication::font());
    if (AContainer) {
        setGeometry(AContainer->rect());
        // Resizes of the container reach eventFilter, which keeps the panel covering the
        // container.
        AContainer->installEventFilter(this);
    }
}

bool TMatrixPanel::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == parent() && AEvent->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(AWatched, AEvent);
}

void TMatrixPanel::paintEvent(QPaintEvent*)
{
    RunGuarded([&] {
        QPainter painter(this);
        FMatrix->PaintPanel(painter);
    });
}

void TMatrixPanel::mousePressEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint p = AEvent->position().toPoint();
        // Only presses in the top-left corner, left of the left pane and above the top pane, go to
        // the matrix; elsewhere the panes cover the panel.
        if (p.x() < FMatrix->LeftFixedWidth() && p.y() < FMatrix->TopFixedHeight())
            FMatrix->CornerMouseDown(
                AEvent->button(), ShiftStateOf(AEvent->modifiers(), AEvent->button()), p.x(), p.y());
    });
    AEvent->accept();
}

void TMatrixPanel::mouseMoveEvent(QMouseEvent* AEvent)
{
    RunGuarded([&] {
        const QPoint p = AEvent->position().toPoint();
        // Moves are forwarded wherever the cursor is, because mouse tracking is on.
        FMatrix->CornerMouseMove(ShiftStateOf(AEvent->modifiers(), AEvent->buttons()), p.x(), p.y());
    });
    AEvent->accept();
}

void TMatrixPanel::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    RunGuarded([&] {
        // A resize can arrive before Create has made the panes; layout waits until the client pane
        // exists.
        if (!FMatrix->FClient)
            return;
        FMatrix->Layout();
        FMatrix->DoResize();
    });
}

// ---------------------------------------------------------------------------
// TMatrixRangeBox

TMatrixRangeBox::TMatrixRangeBox(TCustomMatrix* AMatrix, QWidget* AParent)
    : TRangeBox(AParent)
    , FMatrix(AMatrix)
{
}

TMatrixRangeBox::~TMatrixRangeBox()
{
    // Releases the gesture grab taken by SetTouchPan(true).
    if (FTouchPan)
        QScroller::ungrabGesture(this);
}

void TMatrixRangeBox::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // The flag is set only while the base handler runs, so mouse-down callbacks fired from inside
    // it see a double click; the guard clears the flag even when the base handler throws.
    FDoubleClicking = true;
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset { FDoubleClicking };
    TRangeBox::mouseDoubleClickEvent(AEvent);
}

void TMatrixRangeBox::SetTouchPan(bool AValue)
{
    if (AValue == FTouchPan)
        return;
    FTouchPan = AValue;
    if (AValue) {
        // Touch panning with overshoot turned off, so content cannot be dragged past the edges of
        // its range.
        QScroller::grabGesture(this, QScroller::TouchGesture);
        QScrollerProperties properties = QScroller::scroller(this)->scrollerProperties();
        properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0);
        properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
            QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
        properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
            QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
        QScroller::scroller(this)->setScrollerProperties(properties);
    } else {
        QScroller::ungrabGesture(this);
    }
}

bool TMatrixRangeBox::event(QEvent* AEvent)
{
    // Gives the scroller the viewport size, the scrollable range and the current position in
    // range-box coordinates; a horizontal range of 0..2000 becomes a content rectangle at x 0 with
    // width 2000.
    if (FTouchPan && AEvent->type() == QEvent::ScrollPrepare) {
        auto* prepare = static_cast<QScrollPrepareEvent*>(AEvent);
        const TPoint size = ScreenSize();
        const TRangeBoxRange h = HorzRange();
        const TRangeBoxRange v = VertRange();
        prepare->setViewportSize(QSizeF(size.X, size.Y));
        prepare->setContentPosRange(QRectF(h.Min, v.Min, h.Max - h.Min, v.Max - v.Min));
        prepare->setContentPos(QPointF(ScreenPos().X, ScreenPos().Y));
        prepare->accept();
        return true;
    }
    if (FTouchPan && AEvent->type() == QEvent::Scroll) {
        auto* scroll = static_cast<QScrollEvent*>(AEvent);
        RunGuarded([&] {
            // The scroller's positions are fractional; they are rounded to whole pixels.
            SetScreenPos(TPoint { qRound(scroll->contentPos().x()), qRound(scroll->contentPos().y()) });
        });
        scroll->accept();
        return true;
    }
    return TRangeBox::event(AEvent);
}

void TLeftRangeBox::DoShowHint(bool& ACanShow, THintInfo& AHintInfo)
{
    // No hint is shown while the grip is being dragged.
    if (FResizing) {
        ACanShow = false;
        return;
    }
    TMatrixRangeBox::DoShowHint(ACanShow, AHintInfo);
}

// ---------------------------------------------------------------------------
// TLayersEx

void TLayersEx::RectChanged(const TRect& ARect)
{
    // Layer changes reach the matrix only when an owner is set.
    if (FOwner)
        FOwner->LayersRectChanged(ARect);
}

void TLayersEx::SelectionChanged()
{
    TLayers::SelectionChanged();
    if (FOwner)
        FOwner->LayersSelectionChanged();
}

// ---------------------------------------------------------------------------
// TCustomMatrix

TCustomMatrix::TCustomMatrix() = default;

TCustomMatrix::~TCustomMatrix()
{
    // The panes are deleted before the panel that is their parent, and each pointer is cleared so
    // that code running during destruction finds no panes.
    delete FLeftFixed;
    FLeftFixed = nullptr;
    delete FTopFixed;
    FTopFixed = nullptr;
    delete FClient;
    FClient = nullptr;
    FCanvas.reset();
    FLayers.reset();
    delete FPanel.data();
}

void TCustomMatrix::CreatePanel(QWidget* AContainer)
{
    // Create later makes the panes children of this panel, so the panel must exist first.
    FPanel = new TMatrixPanel(this, AContainer);
    AssignWidgetFont(FFont, QApplication::font());
    FPanel->show();
}

TOwnedPtr<TLayersEx> TCustomMatrix::CreateLayers()
{
    return New<TLayersEx>(this);
}

void TCustomMatrix::Create()
{
    // The canvas and layers are created before the panes, because SetUpPane installs paint
    // callbacks that use them; Layout runs last, once all three panes exist.
    FCanvas = std::make_unique<TCanvasOver32>();
    FLayers = CreateLayers();
    FLeftFixed = new TLeftRangeBox(this, FPanel);
    SetUpPane(FLeftFixed, pkLeft);
    FTopFixed = new TMatrixRangeBox(this, FPanel);
    SetUpPane(FTopFixed, pkTop);
    FClient = new TMatrixRangeBox(this, FPanel);
    SetUpPane(FClient, pkClient);
    Layout();
}

void TCustomMatrix::SetUpPane(TMatrixRangeBox* APane, TPaneKind AKind)
{
    APane->SetClipping(rbcTopLeft);
    TRangeBoxOptions options { rboNotBuffered };
    // The top pane ignores the wheel; only the client pane takes keyboard focus and moves with the
    // Ctrl keys.
    if (AKind == pkTop)
        options.Include(rboNoWheel);
    if (AKind == pkClient) {
        options.Include(rboResizeCenter);
        options.Include(rboCtrlKeysMoveHorz);
        options.Include(rboCtrlKeysMoveVert);
        options.Include(rboScrollFullRepaint);
    }
    APane->SetOptions(options);
    APane->SetTabStop(AKind == pkClient);
    APane->setMouseTracking(true);
    // Cancel mode on the left pane also ends a grip drag, so the split cursor and FResizing are
    // not left set.
    APane->OnCancelMode = [this, AKind](QObject*, QObject*) {
        if (AKind == pkLeft)
            EndLeftResizing();
        DoCancelMode();
    };
    APane->OnMouseDown = [this, AKind, APane](QObject*, Qt::MouseButton AButton, Qt::KeyboardModifiers AMods,
                             int AX, int AY) { PaneMouseDown(AKind, APane, AButton, AMods, AX, AY); };
    APane->OnMouseMove = [this, AKind](QObject*, Qt::KeyboardModifiers AMods, int AX, int AY) {
        PaneMouseMove(AKind, AMods, AX, AY);
    };
    APane->OnMouseUp = [this, AKind](QObject*, Qt::MouseButton AButton, Qt::KeyboardModifiers AMods, int AX,
                           int AY) { PaneMouseUp(AKind, AButton, AMods, AX, AY); };
    APane->OnPaintDC = [this, AKind](QObject*, TCanvas& ADC, const TRect& ARect) {
        // All three panes share one Paint routine, chosen by the flags.
        Paint(AKind == pkLeft, AKind == pkTop, AKind == pkClient, ADC, 0, 0, ARect);
    };
    APane->OnShowHint = [this, AKind, APane](QObject*, bool& ACanShow, THintInfo& AHintInfo) {
        PaneShowHint(AKind, APane, ACanShow, AHintInfo);
    };
    // Only the left and client panes report scrolls; the top pane only follows the client.
    if (AKind == pkLeft) {
        APane->OnAfterScroll = [this](QObject*) { DoAfterScroll(); };
        APane->OnScrolled = [this](QObject*) { LeftScrolled(); };
    }
    if (AKind == pkClient) {
        APane->SetScrollBars(ssBoth);
        APane->SetTouchPan(true);
        APane->OnKeyDown = [this](QObject*, int& AKey, Qt::KeyboardModifiers AMods) {
            ClientKeyDown(AKey, ShiftStateOf(AMods));
        };
        APane->OnAfterScroll = [this](QObject*) { DoAfterScroll(); };
        APane->OnScrolled = [this](QObject*) { ClientScrolled(); };
        // Layout depends on the client's visible size, so a resize of the client pane lays out the
        // fixed panes again.
        APane->OnResize = [this](QObject*) {
            Layout();
            DoResize();
        };
    }
    APane->show();
}

void TCustomMatrix::Layout()
{
    if (!FPanel || !FClient)
        return;
    const int w = FPanel->width();
    const int h = FPanel->height();
    const int l = LeftFixedWidth();
    const int t = TopFixedHeight();
    // Each side keeps a one-pixel frame; in a 500x300 panel with left 100 and top 30, the client
    // is placed at (101,31) with size 398x268.
    FClient->setGeometry(l + 1, t + 1, std::max(0, w - l - 2), std::max(0, h - t - 2));
    // The fixed panes take the client's visible size, not its outer size, so they line up with its
    // visible area.
    const TPoint visible = FClient->ScreenSize();
    FLeftFixed->setGeometry(1, t + 1, l, std::max(0, visible.Y));
    FTopFixed->setGeometry(l + 1, 1, std::max(0, visible.X), t);
    FPanel->update();
}

void TCustomMatrix::FocusClient()
{
    // Focus is taken only by an enabled, visible client pane that has a tab stop and is not
    // already focused.
    if (FClient && FClient->isEnabled() && FClient->isVisible() && FClient->TabStop() && !FClient->hasFocus())
        FClient->setFocus(Qt::MouseFocusReason);
}

void TCustomMatrix::Invalidate(bool ALeftFixed, bool ATopFixed, bool AClient)
{
    if (ALeftFixed && FLeftFixed)
        FLeftFixed->update();
    if (ATopFixed && FTopFixed)
        FTopFixed->update();
    if (AClient && FClient)
        FClient->update();
}

void TCustomMatrix::MakeRectVisible(const TRect& ARect)
{
    // These calls assume Create has run; unlike the size getters, they do not test FClient.
    FClient->MakeRectVisible(ARect);
}

void TCustomMatrix::SetScrollPos(int ALeft, int ATop)
{
    FClient->SetScreenPos(TPoint { ALeft, ATop });
}

int TCustomMatrix::ScrollLeft() const
{
    return FClient->ScreenPos().X;
}

int TCustomMatrix::ScrollTop() const
{
    return FClient->ScreenPos().Y;
}

void TCustomMatrix::AssignPaneSizes(
    int ALeftFixedWidth, int ATopFixedHeight, int ARangeWidth, int ARangeHeight)
{
    // The left pane's page uses the range height and the top pane's page uses the range width, so
    // each fixed pane scrolls along one axis only.
    FLeftFixed->SetPageSize(TPoint { ALeftFixedWidth, ARangeHeight });
    FTopFixed->SetPageSize(TPoint { ARangeWidth, ATopFixedHeight });
    FClient->SetPageSize(TPoint { ARangeWidth, ARangeHeight });
    Layout();
}

int TCustomMatrix::LeftFixedWidth() const
{
    // The fixed-pane sizes are their page sizes, so this is the width last passed to
    // AssignPaneSizes.
    return FLeftFixed ? FLeftFixed->PageSize().X : 0;
}

int TCustomMatrix::TopFixedHeight() const
{
    return FTopFixed ? FTopFixed->PageSize().Y : 0;
}

int TCustomMatrix::RangeWidth() const
{
    return FClient ? FClient->PageSize().X : 0;
}

int TCustomMatrix::RangeHeight() const
{
    return FClient ? FClient->PageSize().Y : 0;
}

int TCustomMatrix::ScreenWidth() const
{
    return FClient ? FClient->ScreenSize().X : 0;
}

int TCustomMatrix::ScreenHeight() const
{
    return FClient ? FClient->ScreenSize().Y : 0;
}

TColor TCustomMatrix::ClientColor() const
{
    return StyleColorToRGB(clWindow);
}

TColor TCustomMatrix::FixedColor() const
{
    // Fixed panes are slightly darker than the window colour, and their lines are darker still.
    return DarkenColor(StyleColorToRGB(clWindow), 5);
}

TColor TCustomMatrix::FixedLineColor() const
{
    return DarkenColor(StyleColorToRGB(clWindow), 50);
}

TColor TCustomMatrix::FontColor() const
{
    return StyleColorToRGB(clWindowText);
}

void TCustomMatrix::Paint(
    bool ALeftFixed, bool ATopFixed, bool AClient, TCanvas& ADC, int DX, int DY, const TRect& ARect)
{
    if (ARect.IsEmpty())
        return;
    // Exactly one pane is painted; the client flag wins over the left flag, and the top pane is
    // used when neither is set.
    TMatrixRangeBox* pane = AClient ? FClient
        : ALeftFixed                ? static_cast<TMatrixRangeBox*>(FLeftFixed)
                                    : FTopFixed;
    if (!pane || (!ALeftFixed && !ATopFixed && !AClient))
        return;
    QPainter& painter = ADC.Painter();
    painter.save();
    struct TRestore
    {
        QPainter& P;
        ~TRestore() { P.restore(); }
    } restore { painter };
    // A nonzero offset shifts the drawing back by DX and DY.
    if (DX != 0 || DY != 0)
        painter.translate(-DX, -DY);
    FCanvas->Font().Assign(FFont);
    // The buffer starts in the pane's colour.
    FCanvas->BeginPaint(pane->ScreenRect(), ARect, AClient ? ClientColor() : FixedColor());
    // Declared after the restore guard, so EndPaint copies the buffer before the painter's state
    // is restored, even when a hook throws.
    struct TEnd
    {
        TCanvasOver32& C;
        TCanvas& DC;
        ~TEnd() { C.EndPaint(DC); }
    } end { *FCanvas, ADC };
    if (AClient) {
        PaintClientBeforeLayers(*FCanvas, FClient->PageRect());
        FLayers->Paint(*FCanvas);
        PaintClientAfterLayers(*FCanvas, FClient->PageRect());
    } else if (ALeftFixed) {
        PaintLeftFixedBefore(*FCanvas, FLeftFixed->PageRect());
        PaintLeftFixedAfter(*FCanvas, FLeftFixed->PageRect());
    } else {
        PaintTopFixedBefore(*FCanvas, FTopFixed->PageRect());
        PaintTopFixedAfter(*FCanvas, FTopFixed->PageRect());
    }
}

void TCustomMatrix::PaintPanel(QPainter& APainter)
{
    TCanvas canvas(&APainter);
    canvas.PenColor = StyleColorToRGB(clWindowFrame);
    canvas.BrushColor = FixedColor();
    canvas.Rectangle(TRect { 0, 0, FPanel->width(), FPanel->height() });
    // With no range in either direction, only the frame is drawn.
    if (RangeWidth() <= 0 && RangeHeight() <= 0)
        return;
    const int l = LeftFixedWidth();
    const int t = TopFixedHeight();
    canvas.PenColor = FixedLineColor();
    // Draws the corner's right and bottom separator, from (l,1) down to (l,t) and then left to
    // (0,t).
    canvas.MoveTo(l, 1);
    canvas.LineTo(l, t);
    canvas.LineTo(0, t);
}

// Routing -------------------------------------------------------------------

void TCustomMatrix::PaneMouseDown(TPaneKind AKind, TMatrixRangeBox* APane, Qt::MouseButton AButton,
    Qt::KeyboardModifiers AMods, int AX, int AY)
{
    // The double-click flag comes from the pane, so a double click reaches the hooks as ssDouble.
    const TShiftState shift = ShiftStateOf(AMods, AButton, APane->DoubleClicking());
    switch (AKind) {
    case pkClient:
        ClientMouseDown(AButton, shift, AX, AY);
        break;
    case pkTop:
        TopFixedMouseDown(AButton, shift, AX, AY);
        break;
    case pkLeft:
        // The grip is the last six pixels of the left pane; with a width of 150, presses at x 144
        // or more start a resize.
        if (FOptions.Contains(moResizeLeft) && AButton == Qt::LeftButton
            && AX >= LeftFixedWidth() - GGripWidth) {
            FocusClient();
            FLeftFixed->FResizing = true;
            // Keeps the grip offset: a press at 147 with width 150 stores 3, so moving to 200
            // gives a width of 203.
            FLeftFixed->FResizingSavedDelta = LeftFixedWidth() - AX;
            FLeftFixed->FResizeChanged = false;
            SetBusyRestoreCursor(crHSplit);
            return;
        }
        LeftFixedMouseDown(AButton, shift, AX, AY);
        break;
    }
}

void TCustomMatrix::PaneMouseMove(TPaneKind AKind, Qt::KeyboardModifiers AMods, int AX, int AY)
{
    const TShiftState shift = ShiftStateOf(AMods);
    switch (AKind) {
    case pkClient:
        ClientMouseMove(shift, AX, AY);
        break;
    case pkTop:
        TopFixedMouseMove(shift, AX, AY);
        break;
    case pkLeft:
        if (FLeftFixed->FResizing) {
            const int width = std::clamp(AX + FLeftFixed->FResizingSavedDelta, GMinLeftWidth, GMaxLeftWidth);
            if (width != LeftFixedWidth()) {
                // Only a real width change sets the flag, so OnLeftFixedResize fires only after
                // the drag actually changed the width.
                FLeftFixed->FResizeChanged = true;
                AssignPaneSizes(width, TopFixedHeight(), RangeWidth(), RangeHeight());
            }
            return;
        }
        // Hovering over the grip shows the split cursor and withholds the move from
        // LeftFixedMouseMove.
        if (FOptions.Contains(moResizeLeft)) {
            if (AX >= LeftFixedWidth() - GGripWidth) {
                FLeftFixed->setCursor(QCursor(CursorShapeOf(crHSplit)));
                return;
            }
            FLeftFixed->unsetCursor();
        }
        LeftFixedMouseMove(shift, AX, AY);
        break;
    }
}

void TCustomMatrix::PaneMouseUp(
    TPaneKind AKind, Qt::MouseButton AButton, Qt::KeyboardModifiers AMods, int AX, int AY)
{
    const TShiftState shift = ShiftStateOf(AMods, AButton);
    switch (AKind) {
    case pkClient:
        ClientMouseUp(AButton, shift, AX, AY);
        break;
    case pkTop:
        TopFixedMouseUp(AButton, shift, AX, AY);
        break;
    case pkLeft:
        if (FLeftFixed->FResizing) {
            EndLeftResizing();
            return;
        }
        LeftFixedMouseUp(AButton, shift, AX, AY);
        break;
    }
}

void TCustomMatrix::EndLeftResizing()
{
    // Safe to call from both mouse-up and cancel mode; only the first call while a drag is active
    // does anything.
    if (!FLeftFixed || !FLeftFixed->FResizing)
        return;
    FLeftFixed->FResizing = false;
    SetBusyRestoreCursor(crDefault);
    if (FLeftFixed->FResizeChanged) {
        FLeftFixed->FResizeChanged = false;
        if (OnLeftFixedResize)
            OnLeftFixedResize(FLeftFixed);
    }
}

void TCustomMatrix::PaneShowHint(
    TPaneKind AKind, TMatrixRangeBox* APane, bool& ACanShow, THintInfo& AHintInfo)
{
    // The hint text starts empty, and a hook that sets no text means no hint is shown.
    AHintInfo.HintStr.clear();
    switch (AKind) {
    case pkClient:
        ClientShowHint(AHintInfo);
        break;
    case pkTop:
        TopFixedShowHint(AHintInfo);
        break;
    case pkLeft:
        LeftFixedShowHint(AHintInfo);
        break;
    }
    AHintInfo.HintHideTimeout = GHintHideTimeout;
    AHintInfo.HintMaxWidth
        = ScreenService()->MonitorRect(APane->mapToGlobal(AHintInfo.CursorPos)).width() / 3;
    ACanShow = ACanShow && !AHintInfo.HintStr.isEmpty();
}

void TCustomMatrix::ClientScrolled()
{
    // Setting the fixed panes' positions can report scrolls back; the counter stops that from
    // reentering this routine or LeftScrolled.
    if (FScrollSyncCount != 0)
        return;
    ++FScrollSyncCount;
    struct TDec
    {
        int& Count;
        ~TDec() { --Count; }
    } dec { FScrollSyncCount };
    const TPoint pos = FClient->ScreenPos();
    // The left pane stays at x 0 and the top pane at y 0; each follows only one axis of the
    // client.
    FLeftFixed->SetScreenPos(TPoint { 0, pos.Y });
    FTopFixed->SetScreenPos(TPoint { pos.X, 0 });
    DoScrolled();
}

void TCustomMatrix::LeftScrolled()
{
    if (FScrollSyncCount != 0)
        return;
    ++FScrollSyncCount;
    struct TDec
    {
        int& Count;
        ~TDec() { --Count; }
    } dec { FScrollSyncCount };
    // Only the vertical position is taken from the left pane; the client keeps its horizontal
    // position.
    FClient->SetScreenPos(TPoint { FClient->ScreenPos().X, FLeftFixed->ScreenPos().Y });
    DoScrolled();
}

// Default operations -------------------------------------------------------

void TCustomMatrix::ClientMouseDown(Qt::MouseButton, TShiftState, int, int) { }

void TCustomMatrix::ClientMouseMove(TShiftState, int, int) { }

void TCustomMatrix::ClientMouseUp(Qt::MouseButton, TShiftState, int, int) { }

void TCustomMatrix::ClientShowHint(THintInfo& AHintInfo)
{
    // Without a layer under the cursor, the hint text stays empty and no hint is shown.
    TLayer* layer = FLayers->HitTest(AHintInfo.CursorPos.x(), AHintInfo.CursorPos.y(), false, -1);
    if (!layer)
        return;
    AHintInfo.HintStr = layer->Hint();
    AHintInfo.CursorRect = layer->BoundsRect().ToQRect();
}

void TCustomMatrix::LayersRectChanged(const TRect&)
{
    Invalidate(false, false, true);
}

void TCustomMatrix::LayersSelectionChanged()
{
    // Any change in layer selection repaints the client pane before the callback runs.
    Invalidate(false, false, true);
    if (OnLayersSelectionChanged)
        OnLayersSelectionChanged(this);
}

void TCustomMatrix::LeftFixedMouseDown(Qt::MouseButton, TShiftState, int, int)
{
    // A click in a fixed pane moves focus to the client pane, so keys go there.
    FocusClient();
}

void TCustomMatrix::LeftFixedMouseMove(TShiftState, int, int) { }

void TCustomMatrix::LeftFixedMouseUp(Qt::MouseButton, TShiftState, int, int) { }

void TCustomMatrix::LeftFixedShowHint(THintInfo&) { }

void TCustomMatrix::ClientKeyDown(int& AKey, TShiftState AShift)
{
    // Ctrl+C copies the selected layer's hint, and with no layer selected it clears the clipboard.
    if (AKey != Qt::Key_C || !AShift.Contains(ssCtrl))
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (TLayer* layer = FLayers->Selected())
        clipboard->setText(layer->Hint());
    else
        clipboard->clear();
}

void TCustomMatrix::PaintClientBeforeLayers(TCanvasOver32&, const TRect&) { }

void TCustomMatrix::PaintClientAfterLayers(TCanvasOver32&, const TRect&) { }

void TCustomMatrix::PaintLeftFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    const TColor color = FixedLineColor();
    // The right edge line runs down to the bottom of the clip rectangle, so it continues below the
    // page when the pane is taller than its page.
    ACanvas.Line(APageRect.Right - 1, APageRect.Top, APageRect.Right - 1, ACanvas.ClipRect().Bottom, color);
    ACanvas.Line(APageRect.Left, APageRect.Bottom - 1, APageRect.Right - 1, APageRect.Bottom - 1, color);
}

void TCustomMatrix::PaintLeftFixedAfter(TCanvasOver32&, const TRect&) { }

void TCustomMatrix::PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    const TColor color = FixedLineColor();
    // Lines along the bottom and right edges of the top pane's page.
    ACanvas.Line(APageRect.Left, APageRect.Bottom - 1, APageRect.Right, APageRect.Bottom - 1, color);
    ACanvas.Line(APageRect.Right - 1, APageRect.Top, APageRect.Right - 1, APageRect.Bottom, color);
}

void TCustomMatrix::PaintTopFixedAfter(TCanvasOver32&, const TRect&) { }

void TCustomMatrix::TopFixedMouseDown(Qt::MouseButton, TShiftState, int, int)
{
    FocusClient();
}

void TCustomMatrix::TopFixedMouseMove(TShiftState, int, int) { }

void TCustomMatrix::TopFixedMouseUp(Qt::MouseButton, TShiftState, int, int) { }

void TCustomMatrix::TopFixedShowHint(THintInfo&) { }

// Presses in the corner, handled by the panel, do nothing by default.
void TCustomMatrix::CornerMouseDown(Qt::MouseButton, TShiftState, int, int) { }

// Moves over the panel do nothing by default.
void TCustomMatrix::CornerMouseMove(TShiftState, int, int) { }
