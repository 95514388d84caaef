// The main window's status bar (sbr1): five panels - 0 (300 pixels) the
// active page's status text, 1 (200 pixels) the notification icons drawn
// by the bar, 2 and 3 owner-drawn and empty, 4 (640 pixels) the
// notification text.
//
// The notification panel: the visible items laid out from x = 8 in steps of
// 36 pixels; an item that is not in the hidden phase of its blinking draws
// its 16-pixel image at y = 1 and, with a count above 0, the counter image
// min(count - 1, last) at x + 9. A double click inside the panel (at least
// 2 pixels right of its left edge) runs the item whose slot x .. x + 26
// holds it; the hint shows the item whose slot x - 10 .. x + 26 holds the
// mouse. A change of the items repaints only the panel's last rectangle.
//
// User interface thread only.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class TNotifyItem;
class TNotifyItems;

struct TStatusPanel
{
    int Width = 0;
    QString Text;
    bool OwnerDraw = false;
};

struct TNotifySlot
{
    TNotifyItem* Item = nullptr;
    int X = 0; // from the panel's left edge
};

// The slots of the visible items.
std::vector<TNotifySlot> NotifySlots(TNotifyItems* AItems);
// The counter image of a count: -1 for none (count 0 or less), else
// min(count - 1, ACounterImageCount - 1).
int CounterImageIndex(int ACount, int ACounterImageCount);

class TMainStatusBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int NotifyPanel = 1;

    explicit TMainStatusBar(QWidget* AParent = nullptr);

    int PanelCount() const { return int(FPanels.size()); }
    const TStatusPanel& Panel(int AIndex) const { return FPanels.at(AIndex); }
    void SetPanelText(int AIndex, const QString& AText);
    QString PanelText(int AIndex) const { return FPanels.at(AIndex).Text; }
    // The panel's rectangle in the bar.
    QRect PanelRect(int AIndex) const;

    // The items drawn in panel 1 (not owned; nullptr: none).
    void SetNotifyItems(TNotifyItems* AItems);
    TNotifyItems* NotifyItems() const { return FNotifyItems; }
    // The 16-pixel images of the items and the counter images.
    void SetImages(std::function<QPixmap(int AIndex)> AImage16, std::vector<QPixmap> ACounters);
    // Where the icons were last drawn (FStatePanelRect); empty before.
    QRect StatePanelRect() const { return FStatePanelRect; }
    // Repaints the remembered rectangle, or the whole bar before one is known.
    void NotifyItemsChanged();
    // The item whose double-click slot / hint slot holds the point (bar
    // co-ordinates); nullptr when none.
    TNotifyItem* ItemAtForClick(const QPoint& APos) const;
    TNotifyItem* ItemAtForHint(const QPoint& APos) const;
    // What was last repainted (tests).
    QRect LastUpdateRect() const { return FLastUpdateRect; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    void DrawNotifyPanel(QPainter& APainter, const QRect& ARect);
    TNotifyItem* ItemInSlot(const QPoint& APos, int AFrom, int ATo) const;

    std::vector<TStatusPanel> FPanels;
    TNotifyItems* FNotifyItems = nullptr;
    std::function<QPixmap(int)> FImage16;
    std::vector<QPixmap> FCounters;
    QRect FStatePanelRect;
    QRect FLastUpdateRect;
};
