/*
 * Defines the card's tab colours and a QTabBar that paints its tabs itself as outlined trapezoids
 * with rounded shoulders. EditFormTabColors takes outline colours from the theme for a non-zero
 * style, and uses fixed colours plus a hot-tab glow for style 0. InitLookAndFeel stores them in
 * FColors and repaints. The mouse handlers track the hot tab and the pointer position for the
 * glow, select tabs on right click, and drag the whole window from empty strip space; wheel turns
 * and double clicks leave the tabs alone.
 */
#include "card/unEditFormTabStrip.h"

#include "common/cuShellServices.h"
#include "common/cuUtils.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWheelEvent>

namespace {

// Tab widths are clamped to 40..170 pixels, and the outer tabs get 8 extra pixels so they stand
// off the strip edges.
constexpr int StripTabMinWidth = 40;
constexpr int StripTabMaxWidth = 170;
constexpr int StripOffsetLeft = 8;
constexpr int StripOffsetRight = 8;

QColor WithAlpha(TColor AColor, int AAlpha)
{
    QColor color = TColorToQColor(AColor);
    color.setAlpha(AAlpha);
    return color;
}

} // namespace

TColor EditFormPageColor()
{
    // This is the same colour as ActiveFill, so the active tab blends into the page below it.
    return DarkenColor(StyleColorToRGB(clBtnFace), -15);
}

TEditFormTabColors EditFormTabColors(int AStyle)
{
    TEditFormTabColors colors;
    const TColor face = StyleColorToRGB(clBtnFace);
    colors.TabText = StyleColorToRGB(clBtnText);
    colors.ActiveTabText = StyleColorToRGB(clWindowText);
    colors.ActiveFill = DarkenColor(face, -15);
    colors.CloseCross = StyleColorToRGB(clGrayText);
    // Inactive tabs get a fully transparent fill, so only their outline shows.
    colors.InactiveAlpha = 0;
    if (AStyle != 0) {
        const TColor outline = DarkenColor(face, 50);
        colors.BaseLine = outline;
        colors.ActiveOutline = outline;
        colors.InactiveOutline = outline;
        colors.HotOutline = outline;
        // An alpha of 0 turns off the hot glow in paintEvent.
        colors.GlowCentreAlpha = 0;
        colors.AddButtonHotAlpha = 128;
    } else {
        colors.BaseLine = TColor(0xA9886D);
        colors.ActiveOutline = TColor(0x9B7C5E);
        colors.InactiveOutline = TColor(0xBDA995);
        colors.HotOutline = TColor(0xBD9277);
        colors.GlowCentreAlpha = 120;
        colors.AddButtonHotAlpha = 255;
    }
    return colors;
}

TEditFormTabStrip::TEditFormTabStrip(QWidget* AParent)
    : QTabBar(AParent)
{
    setTabsClosable(false);
    setMovable(false);
    setUsesScrollButtons(false);
    setExpanding(false);
    setDrawBase(false);
    setElideMode(Qt::ElideRight);
    setDocumentMode(true);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setIconSize(QSize(16, 16));
    InitLookAndFeel();
}

void TEditFormTabStrip::InitLookAndFeel()
{
    FColors = EditFormTabColors(Style());
    update();
}

QSize TEditFormTabStrip::tabSizeHint(int AIndex) const
{
    QSize size = QTabBar::tabSizeHint(AIndex);
    // For example, a hint of 200 becomes 170 and a hint of 25 becomes 40; a single tab gets both
    // offsets, 40 + 8 + 8 = 56.
    size.setWidth(qBound(StripTabMinWidth, size.width(), StripTabMaxWidth));
    if (AIndex == 0)
        size.rwidth() += StripOffsetLeft;
    if (AIndex == count() - 1)
        size.rwidth() += StripOffsetRight;
    return size;
}

QSize TEditFormTabStrip::minimumTabSizeHint(int AIndex) const
{
    QSize size = tabSizeHint(AIndex);
    // Lets Qt shrink tabs to 40 pixels, or 48 for the first tab, when space runs short.
    size.setWidth(StripTabMinWidth + (AIndex == 0 ? StripOffsetLeft : 0));
    return size;
}

void TEditFormTabStrip::paintEvent(QPaintEvent* /*AEvent*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int bottom = height() - 1;
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        QRect rect = tabRect(i);
        // The padding is removed again, so outlines are drawn inside the extra pixels added by
        // tabSizeHint.
        if (i == 0)
            rect.setLeft(rect.left() + StripOffsetLeft);
        if (i == count() - 1)
            rect.setRight(rect.right() - StripOffsetRight);
        const bool active = i == currentIndex();
        const bool hot = i == FHotIndex && !active;
        QPainterPath path;
        // Half-pixel shifts put the 1-pixel antialiased pen on pixel centres; the top is also
        // lowered 2 pixels.
        const QRectF r = QRectF(rect).adjusted(0.5, 2.5, -0.5, 0.5);
        // The path is left open at the bottom: fillPath fills it as if closed, while drawPath
        // strokes no bottom edge.
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left() + 3, r.top() + 3);
        path.quadTo(r.left() + 4, r.top(), r.left() + 7, r.top());
        path.lineTo(r.right() - 7, r.top());
        path.quadTo(r.right() - 4, r.top(), r.right() - 3, r.top() + 3);
        path.lineTo(r.right(), r.bottom());
        if (active)
            painter.fillPath(path, TColorToQColor(FColors.ActiveFill));
        else {
            painter.fillPath(path, WithAlpha(FColors.ActiveFill, FColors.InactiveAlpha));
            if (hot && FColors.GlowCentreAlpha > 0) {
                // The glow is centred on the last pointer position with a radius of the tab
                // height, fading from GlowCentreAlpha to transparent.
                QRadialGradient glow(FMousePos, rect.height());
                glow.setColorAt(0, WithAlpha(FColors.ActiveFill, FColors.GlowCentreAlpha));
                glow.setColorAt(1, WithAlpha(FColors.ActiveFill, 0));
                painter.fillPath(path, glow);
            }
        }
        const TColor outline
            = active ? FColors.ActiveOutline : (hot ? FColors.HotOutline : FColors.InactiveOutline);
        painter.setPen(QPen(TColorToQColor(outline), 1));
        painter.drawPath(path);

        // Content is inset 8 pixels on each side; an icon sits vertically centred, with the text
        // starting 5 pixels after it.
        QRect content = rect.adjusted(8, 2, -8, 0);
        const QIcon icon = tabIcon(i);
        if (!icon.isNull()) {
            const QRect iconRect(content.left(), content.top() + (content.height() - 16) / 2, 16, 16);
            icon.paint(&painter, iconRect);
            content.setLeft(iconRect.right() + 5);
        }
        // Text is elided here because this method, not QTabBar, paints it.
        const QString text = fontMetrics().elidedText(tabText(i), Qt::ElideRight, content.width());
        painter.setPen(TColorToQColor(active ? FColors.ActiveTabText : FColors.TabText));
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    // the base line under the inactive tabs
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(TColorToQColor(FColors.BaseLine));
    // The base line is broken under the active tab so the tab opens into the page; the left
    // segment stops at the first tab's drawn edge.
    const QRect activeRect = currentIndex() >= 0 ? tabRect(currentIndex()) : QRect();
    if (activeRect.isValid()) {
        painter.drawLine(0, bottom, activeRect.left() + (currentIndex() == 0 ? StripOffsetLeft : 0), bottom);
        painter.drawLine(activeRect.right(), bottom, width(), bottom);
    } else
        painter.drawLine(0, bottom, width(), bottom);
}

void TEditFormTabStrip::mousePressEvent(QMouseEvent* AEvent)
{
    const int index = tabAt(AEvent->position().toPoint());
    if (AEvent->button() == Qt::RightButton) {
        if (index >= 0) {
            // A right click emits tabBarClicked, then selects the tab, and never reaches QTabBar.
            emit tabBarClicked(index);
            setCurrentIndex(index);
        }
        AEvent->accept();
        return;
    }
    // A left press on empty strip space starts a window drag, remembering the global press point
    // and the window position.
    if (AEvent->button() == Qt::LeftButton && index < 0) {
        FDraggingWindow = true;
        FDragStart = AEvent->globalPosition().toPoint();
        FWindowStart = window()->pos();
        AEvent->accept();
        return;
    }
    QTabBar::mousePressEvent(AEvent);
}

void TEditFormTabStrip::mouseMoveEvent(QMouseEvent* AEvent)
{
    FMousePos = AEvent->position().toPoint();
    const int hot = tabAt(FMousePos);
    // Repaints while the pointer is over any tab, so the glow follows it, and once when the hot
    // tab changes.
    if (hot != FHotIndex || hot >= 0) {
        FHotIndex = hot;
        update();
    }
    if (FDraggingWindow) {
        // Moves the window by the pointer's travel: a press at (500,300) with the window at
        // (100,100), followed by a move to (520,310), places the window at (120,110).
        window()->move(FWindowStart + AEvent->globalPosition().toPoint() - FDragStart);
        AEvent->accept();
        return;
    }
    QTabBar::mouseMoveEvent(AEvent);
}

void TEditFormTabStrip::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // The release that ends a drag is not passed on to QTabBar.
    if (FDraggingWindow) {
        FDraggingWindow = false;
        AEvent->accept();
        return;
    }
    QTabBar::mouseReleaseEvent(AEvent);
}

void TEditFormTabStrip::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // Double clicks are swallowed, so they have no effect on the tabs.
    AEvent->accept();
}

void TEditFormTabStrip::leaveEvent(QEvent* AEvent)
{
    // Clears the hot tab so no outline or glow is left behind after the pointer leaves.
    FHotIndex = -1;
    update();
    QTabBar::leaveEvent(AEvent);
}

void TEditFormTabStrip::wheelEvent(QWheelEvent* AEvent)
{
    // The event is ignored so it goes to the parent; QTabBar would otherwise switch tabs on a
    // wheel turn.
    AEvent->ignore();
}
