// The tab strip of the record card: a strip of tabs across the top of the
// card, painted in the colours of the chosen style. Tabs are 40 to 170
// pixels wide with their text cut short where it does not fit; a right
// click selects the tab under the mouse; dragging the empty part of the
// strip moves the window; there are no close or add buttons and no
// scrolling.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"

#include <QPoint>
#include <QTabBar>

// The strip's colours (TColor, $00BBGGRR) and alphas.
struct TEditFormTabColors
{
    TColor TabText = 0;
    TColor ActiveTabText = 0;
    TColor ActiveFill = 0; // the face colour lightened by 15
    TColor BaseLine = 0;
    TColor ActiveOutline = 0;
    TColor InactiveOutline = 0;
    TColor HotOutline = 0;
    TColor CloseCross = 0;
    int InactiveAlpha = 0; // inactive and hot tabs are transparent
    int GlowCentreAlpha = 0; // the mouse glow over a tab
    int AddButtonHotAlpha = 0;

    friend bool operator==(const TEditFormTabColors&, const TEditFormTabColors&) = default;
};

// The colours for the Style setting (0 classic: fixed colours) over the
// style's system colours as they resolve now.
TEditFormTabColors EditFormTabColors(int AStyle);

// The face colour lightened by 15: the pages and the active tab.
TColor EditFormPageColor();

class TEditFormTabStrip : public QTabBar
{
    Q_OBJECT
public:
    explicit TEditFormTabStrip(QWidget* AParent = nullptr);

    // Takes the colours of the current style and repaints.
    void InitLookAndFeel();
    const TEditFormTabColors& Colors() const { return FColors; }

protected:
    QSize tabSizeHint(int AIndex) const override;
    QSize minimumTabSizeHint(int AIndex) const override;
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    // The wheel switches no tab: the card switches its pages on clicks only.
    void wheelEvent(QWheelEvent* AEvent) override;

private:
    TEditFormTabColors FColors;
    int FHotIndex = -1;
    QPoint FMousePos;
    bool FDraggingWindow = false;
    QPoint FDragStart;
    QPoint FWindowStart;
};
