/*
 * Paints the main window's status bar as five fixed-width panels laid side by side, with panel 1
 * drawn from the notification items instead of from text. NotifySlots gives each visible item its
 * x offset, and both painting and hit-testing use it, so the double-click and tooltip areas follow
 * the icons as they are drawn. DrawNotifyPanel records the panel rectangle it painted into
 * FStatePanelRect. NotifyItemsChanged and the hit tests reuse that rectangle, and fall back to the
 * whole bar or the computed panel rectangle until the first paint has happened.
 */
#include "shell/unMainStatusBar.h"

#include "common/ui/cuBaseForm.h"
#include "shell/base/unNotifyItems.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

// Slots start 8 pixels into the panel and are 36 apart, and only visible items get one; with items
// A visible, B hidden and C visible, A gets x = 8 and C gets x = 44. A null list gives no slots.
std::vector<TNotifySlot> NotifySlots(TNotifyItems* AItems)
{
    std::vector<TNotifySlot> result;
    if (!AItems)
        return result;
    int x = 8;
    for (int i = 0; i < AItems->SubCount(); ++i) {
        TNotifyItem* item = AItems->Items(i);
        if (!item->Visible())
            continue;
        result.push_back({ item, x });
        x += 36;
    }
    return result;
}

// With 3 counter images, a count of 1 gives 0 and a count of 5 gives 2, so every count from 3 up
// shares the last image; no images always gives -1.
int CounterImageIndex(int ACount, int ACounterImageCount)
{
    if (ACount <= 0 || ACounterImageCount <= 0)
        return -1;
    return std::min(ACount - 1, ACounterImageCount - 1);
}

TMainStatusBar::TMainStatusBar(QWidget* AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("sbr1"));
    setAutoFillBackground(true);
    setMouseTracking(true);
    // The widths add up to 1240, the width given by sizeHint; panels 1 to 3 are owner-drawn, so
    // paintEvent writes no text in them.
    FPanels
        = { { 300, {}, false }, { 200, {}, true }, { 50, {}, true }, { 50, {}, true }, { 640, {}, false } };
}

void TMainStatusBar::SetPanelText(int AIndex, const QString& AText)
{
    TStatusPanel& panel = FPanels.at(AIndex);
    // Setting the same text again causes no repaint, and a change invalidates only that one panel;
    // at() throws for an index outside 0..4.
    if (panel.Text != AText) {
        panel.Text = AText;
        update(PanelRect(AIndex));
    }
}

QRect TMainStatusBar::PanelRect(int AIndex) const
{
    // The left edge is the sum of the widths before the panel, so panel 2 starts at 300 + 200 =
    // 500; every panel spans the bar's full height.
    int x = 0;
    for (int i = 0; i < AIndex; ++i)
        x += FPanels[i].Width;
    return QRect(x, 0, FPanels.at(AIndex).Width, height());
}

void TMainStatusBar::SetNotifyItems(TNotifyItems* AItems)
{
    FNotifyItems = AItems;
    NotifyItemsChanged();
}

void TMainStatusBar::SetImages(std::function<QPixmap(int)> AImage16, std::vector<QPixmap> ACounters)
{
    FImage16 = std::move(AImage16);
    FCounters = std::move(ACounters);
    NotifyItemsChanged();
}

void TMainStatusBar::NotifyItemsChanged()
{
    // Kept in FLastUpdateRect so LastUpdateRect can report what was invalidated.
    FLastUpdateRect = FStatePanelRect.isEmpty() ? rect() : FStatePanelRect;
    update(FLastUpdateRect);
}

QSize TMainStatusBar::sizeHint() const
{
    return QSize(1240, std::max(22, fontMetrics().height() + 6));
}

void TMainStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor line = palette().color(QPalette::Mid);
    for (int i = 0; i < PanelCount(); ++i) {
        const QRect r = PanelRect(i);
        // The notify panel is drawn even though it is flagged owner-draw; panels 2 and 3 get only
        // their separator.
        if (i == NotifyPanel)
            DrawNotifyPanel(painter, r);
        else if (!FPanels[i].OwnerDraw) {
            painter.setPen(palette().color(QPalette::WindowText));
            // The text is inset 4 pixels on each side and elided to width - 8 so that it fits
            // inside the inset.
            painter.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                painter.fontMetrics().elidedText(FPanels[i].Text, Qt::ElideRight, r.width() - 8));
        }
        painter.setPen(line);
        painter.drawLine(r.right(), r.top() + 2, r.right(), r.bottom() - 2);
    }
}

void TMainStatusBar::DrawNotifyPanel(QPainter& APainter, const QRect& ARect)
{
    // drawn into a picture first, then copied: no flicker while blinking
    QPixmap buffer(ARect.size().expandedTo(QSize(1, 1)));
    buffer.fill(palette().color(QPalette::Window));
    {
        QPainter p(&buffer);
        for (const TNotifySlot& slot : NotifySlots(FNotifyItems)) {
            TNotifyItem* item = slot.Item;
            // A blinking item is skipped during its hide stage, so successive repaints make it
            // appear and disappear.
            if (item->Blink() && item->BlinkHideStage())
                continue;
            if (item->ImageIndex() >= 0 && FImage16)
                p.drawPixmap(slot.X, 1, FImage16(item->ImageIndex()));
            const int counter = CounterImageIndex(item->Count(), int(FCounters.size()));
            if (counter >= 0) {
                const QPixmap& image = FCounters[counter];
                // Counters are bottom-aligned at y = 17; a counter 10 pixels high is drawn at y =
                // 7, 9 pixels right of the slot.
                p.drawPixmap(slot.X + 9, 17 - image.height(), image);
            }
        }
    }
    APainter.drawPixmap(ARect.topLeft(), buffer);
    // Remembered for the hit tests and for NotifyItemsChanged.
    FStatePanelRect = ARect;
}

TNotifyItem* TMainStatusBar::ItemInSlot(const QPoint& APos, int AFrom, int ATo) const
{
    const QRect r = FStatePanelRect.isEmpty() ? PanelRect(NotifyPanel) : FStatePanelRect;
    if (!r.contains(APos))
        return nullptr;
    // Converts to a panel-relative x so it can be compared with slot X; both ends of the range are
    // inclusive.
    const int x = APos.x() - r.left();
    for (const TNotifySlot& slot : NotifySlots(FNotifyItems))
        if (x >= slot.X + AFrom && x <= slot.X + ATo)
            return slot.Item;
    return nullptr;
}

TNotifyItem* TMainStatusBar::ItemAtForClick(const QPoint& APos) const
{
    const QRect r = FStatePanelRect.isEmpty() ? PanelRect(NotifyPanel) : FStatePanelRect;
    // The leftmost 2 pixels of the panel never start a double click.
    if (APos.x() < r.left() + 2)
        return nullptr;
    return ItemInSlot(APos, 0, 26);
}

TNotifyItem* TMainStatusBar::ItemAtForHint(const QPoint& APos) const
{
    // Reaches 10 pixels left of the slot, so the first item at x = 8 shows its hint from 2 pixels
    // before the panel's left edge.
    return ItemInSlot(APos, -10, 26);
}

void TMainStatusBar::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::LeftButton)
        if (TNotifyItem* item = ItemAtForClick(AEvent->position().toPoint())) {
            // The event is accepted whenever an item is hit, even if that item has no handler, so
            // the base class never sees that double click.
            if (item->OnExecute)
                RunGuarded([item] { item->OnExecute(item); });
            AEvent->accept();
            return;
        }
    QWidget::mouseDoubleClickEvent(AEvent);
}

bool TMainStatusBar::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(AEvent);
        TNotifyItem* item = ItemAtForHint(help->pos());
        if (item && !item->Hint().isEmpty())
            QToolTip::showText(help->globalPos(), item->Hint(), this);
        else
            QToolTip::hideText();
        // Every tooltip event is consumed here; when no item is hit, or its hint is empty, any
        // tooltip already showing is hidden.
        return true;
    }
    return QWidget::event(AEvent);
}
