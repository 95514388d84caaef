/*
 * Border width is turned into the widget's contents margins, so Qt's contentsRect is the client
 * area. A paint event draws the border over the whole widget, then moves the painter to the client
 * origin and calls the virtual Paint with a clip in client coordinates. Tooltip events are shifted
 * into client coordinates around DoShowHint and back afterwards. TPlaceBox sends Paint through a
 * memory buffer to PaintDC and DoPaint, which fire OnPaintDC, then OnPaint; TPanelEx draws its
 * owned TBackground, then OnPaint.
 */
#include "controls/baBorderedControl.h"

#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baPainters.h"
#include "controls/baUtils.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

// A font set in pixels reports a point size of -1, so the pixel size is converted at 96 pixels per
// inch (72 points per inch), for example 16 px gives 12 points, and never less than 1.
void AssignWidgetFont(TFont& AFont, const QFont& AQFont)
{
    AFont.SetName(AQFont.family());
    int points = AQFont.pointSize();
    if (points <= 0)
        points = std::max(1, AQFont.pixelSize() * 72 / 96);
    AFont.SetSize(points);
    TFontStyles style;
    if (AQFont.bold())
        style.Include(fsBold);
    if (AQFont.italic())
        style.Include(fsItalic);
    if (AQFont.underline())
        style.Include(fsUnderline);
    if (AQFont.strikeOut())
        style.Include(fsStrikeOut);
    AFont.SetStyle(style);
}

TColor WidgetColor(const QWidget* AWidget)
{
    if (!AWidget)
        return clBtnFace;
    // Kit controls answer through Color, so a chain of controls with ParentColor set is followed
    // upward.
    if (auto* kit = qobject_cast<const TBorderedControl*>(AWidget))
        return kit->Color();
    return QColorToTColor(AWidget->palette().color(QPalette::Window));
}

// ---------------------------------------------------------------------------
// TBorderedControl

TBorderedControl::TBorderedControl(QWidget* AParent)
    : QWidget(AParent)
{
    setFocusPolicy(Qt::NoFocus);
}

TBorderedControl::~TBorderedControl() = default;

void TBorderedControl::SetBorderStyle(TBorderStyle AValue)
{
    if (AValue == FBorderStyle)
        return;
    FBorderStyle = AValue;
    // The margins must change before the repaint so that contentsRect, and with it the client
    // area, matches the new border.
    UpdateMargins();
    update();
}

int TBorderedControl::BorderSize() const
{
    switch (FBorderStyle) {
    case bsSingle:
        return 2;
    case bsTheme:
        // The frame width comes from the style, kept at least 1 even when the style reports 0.
        return std::max(1, ThemeStyle()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    default:
        return 0;
    }
}

TColor TBorderedControl::Color() const
{
    // The parent's colour is read on each call, not stored; changeEvent repaints on reparenting so
    // a new parent's colour shows.
    if (FParentColor && parentWidget())
        return WidgetColor(parentWidget());
    return FColor;
}

void TBorderedControl::SetColor(TColor AValue)
{
    FParentColor = false;
    if (AValue == FColor)
        return;
    FColor = AValue;
    update();
}

void TBorderedControl::SetParentColor(bool AValue)
{
    if (AValue == FParentColor)
        return;
    FParentColor = AValue;
    update();
}

void TBorderedControl::SetTabStop(bool AValue)
{
    setFocusPolicy(AValue ? Qt::StrongFocus : Qt::NoFocus);
}

TRect TBorderedControl::ClientRect() const
{
    const QRect r = contentsRect();
    // Clamped at 0, so a widget smaller than its margins gives an empty rectangle, not a negative
    // size.
    return TRect { 0, 0, std::max(0, r.width()), std::max(0, r.height()) };
}

QPoint TBorderedControl::ClientOrigin() const
{
    return contentsRect().topLeft();
}

void TBorderedControl::InvalidateRect(const TRect& ARect)
{
    // The client rectangle is moved into widget coordinates and clipped to the client area, so the
    // border is never invalidated through this call.
    QRect r = ARect.ToQRect().translated(ClientOrigin());
    r &= contentsRect();
    if (!r.isEmpty())
        update(r);
}

void TBorderedControl::DoShowHint(bool& ACanShow, THintInfo& AHintInfo)
{
    if (OnShowHint)
        OnShowHint(this, ACanShow, AHintInfo);
}

void TBorderedControl::Paint(TCanvas& ACanvas, const TRect& AClipRect)
{
    ACanvas.FillRect(AClipRect, Color());
}

void TBorderedControl::SetExtraMargins(const QMargins& AMargins)
{
    if (AMargins == FExtraMargins)
        return;
    FExtraMargins = AMargins;
    UpdateMargins();
}

void TBorderedControl::UpdateMargins()
{
    const int b = BorderSize();
    // The border on every side plus the extra margins; for example bsSingle with a 16-pixel right
    // margin for a scroll bar gives margins 2, 2, 18, 2.
    setContentsMargins(QMargins(b, b, b, b) + FExtraMargins);
}

bool TBorderedControl::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        // The hint info arrives in widget coordinates: it is shifted into client coordinates for
        // the handler, its cursor rectangle set to the whole client area, and both are shifted
        // back for the hint system. Returning true keeps QWidget from showing its own tooltip.
        const QPoint origin = ClientOrigin();
        HandleHintEvent(
            this, static_cast<QHelpEvent*>(AEvent), [this, origin](bool& ACanShow, THintInfo& AInfo) {
                AInfo.CursorPos -= origin;
                AInfo.CursorRect = ClientRect().ToQRect();
                DoShowHint(ACanShow, AInfo);
                AInfo.CursorPos += origin;
                AInfo.CursorRect.translate(origin);
            });
        return true;
    }
    return QWidget::event(AEvent);
}

void TBorderedControl::PaintBorder(QPainter& APainter)
{
    if (FBorderStyle == bsNone)
        return;
    if (FBorderStyle == bsSingle) {
        TCanvas canvas(&APainter);
        TRect r { 0, 0, width(), height() };
        // Two sunken one-pixel edges over the whole widget, matching BorderSize 2 for bsSingle.
        DrawEdge(canvas, r, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_RECT | BF_ADJUST);
        return;
    }
    QStyleOptionFrame option;
    option.initFrom(this);
    option.palette = StylePalette();
    option.lineWidth = BorderSize();
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    ThemeStyle()->drawPrimitive(QStyle::PE_Frame, &option, &APainter, this);
}

void TBorderedControl::paintEvent(QPaintEvent* AEvent)
{
    // RunGuarded keeps an exception in painting from leaving the event handler.
    RunGuarded([&] {
        QPainter painter(this);
        // The border is drawn clipped to the event region; client painting is limited to the event
        // rectangle within contentsRect and skipped when only the border needed repainting.
        painter.setClipRegion(AEvent->region());
        PaintBorder(painter);
        const QRect client = contentsRect();
        const QRect clip = AEvent->rect() & client;
        if (clip.isEmpty())
            return;
        painter.setClipRect(clip);
        // After the translation the client origin is (0, 0); for example with border 2 and event
        // rectangle (0, 0)-(50, 50) the clip is (2, 2)-(50, 50) in the widget and (0, 0)-(48, 48)
        // for Paint.
        painter.translate(client.topLeft());
        TCanvas canvas(&painter);
        AssignWidgetFont(canvas.Font(), font());
        Paint(canvas, TRect::FromQRect(clip.translated(-client.topLeft())));
    });
}

void TBorderedControl::contextMenuEvent(QContextMenuEvent* AEvent)
{
    if (FPopupMenu) {
        // The event is accepted so the request does not travel on to the parent.
        FPopupMenu->popup(AEvent->globalPos());
        AEvent->accept();
        return;
    }
    QWidget::contextMenuEvent(AEvent);
}

void TBorderedControl::changeEvent(QEvent* AEvent)
{
    // A style change can change the themed frame width, so the margins are computed again.
    if (AEvent->type() == QEvent::StyleChange)
        UpdateMargins();
    if (AEvent->type() == QEvent::ParentChange && FParentColor)
        update();
    QWidget::changeEvent(AEvent);
}

// ---------------------------------------------------------------------------
// TPlaceBox

TPlaceBox::TPlaceBox(QWidget* AParent)
    : TBorderedControl(AParent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(185, 105);
}

TPlaceBox::~TPlaceBox() = default;

TCanvas& TPlaceBox::Canvas()
{
    // Built on first use on a 1 x 1 image, only for measuring; changeEvent keeps its font in step
    // with the widget's.
    if (!FCanvas) {
        FMeasureImage = std::make_unique<QImage>(1, 1, QImage::Format_ARGB32_Premultiplied);
        FCanvas = std::make_unique<TCanvas>(FMeasureImage.get());
        AssignWidgetFont(FCanvas->Font(), font());
    }
    return *FCanvas;
}

void TPlaceBox::changeEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::FontChange && FCanvas)
        AssignWidgetFont(FCanvas->Font(), font());
    TBorderedControl::changeEvent(AEvent);
}

void TPlaceBox::Paint(TCanvas& ACanvas, const TRect& AClipRect)
{
    // The buffer covers the whole client rectangle filled with Color; when it has no canvas
    // nothing is painted.
    TBufPainter buffer(ACanvas, ClientRect(), Color());
    if (buffer.DC())
        PaintDC(*buffer.DC(), buffer.PaintingRect());
}

void TPlaceBox::PaintDC(TCanvas& ADC, const TRect& ARect)
{
    DoPaint(ADC, ARect);
}

void TPlaceBox::DoPaint(TCanvas& ADC, const TRect& ARect)
{
    if (OnPaintDC)
        OnPaintDC(this, ADC, ARect);
    if (OnPaint) {
        QPainter& p = ADC.Painter();
        // The local guard restores the painter when it goes out of scope, also when OnPaint
        // throws, so handler state changes do not leak into later painting.
        p.save();
        struct TRestore
        {
            QPainter& P;
            ~TRestore() { P.restore(); }
        } restore { p };
        TCanvas canvas(&p);
        AssignWidgetFont(canvas.Font(), font());
        OnPaint(this, canvas, ARect);
    }
}

// ---------------------------------------------------------------------------
// TPanelEx

TPanelEx::TPanelEx(QWidget* AParent)
    : TBorderedControl(AParent)
    , FBackground(std::make_unique<TBackground>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // SetColor also clears ParentColor.
    SetColor(clWindow);
    FBackground->OnChange = [this](TBackground*) { update(); };
    resize(185, 41);
}

TPanelEx::~TPanelEx()
{
    // Cleared so a change to the background during destruction requests no repaint of this panel.
    FBackground->OnChange = nullptr;
}

void TPanelEx::SetBackground(const TBackground& AValue)
{
    FBackground->Assign(AValue);
}

void TPanelEx::Paint(TCanvas& ACanvas, const TRect& AClipRect)
{
    const TRect client = ClientRect();
    FBackground->DrawBackground(ACanvas, client, Color(), false, nullptr, {});
    if (OnPaint)
        OnPaint(this, ACanvas, client);
}
