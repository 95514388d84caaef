// The main window's own title bar (the window has no system caption):
// the main menu button at the left, the tab strip at the bottom, the window
// buttons at the top right, the hidden user button, the program's title
// painted centred. A press on the bar moves the window, a double click
// toggles maximized; near the window's edges a press resizes it instead
// (MainWindowHitTest).
//
// The arithmetic of the window's layout and of the hit-test are pure
// functions here, so the numbers are tested without a screen.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"

#include <QRect>
#include <QWidget>
#include <vector>

class QToolButton;
class TFacadeTabBar;

// ---------------------------------------------------------------------------
// Hit-test

// The frame plus the padded border of a sizeable window.
constexpr int FrameBorderSize = 8;

// The edges a press at APos (window co-ordinates) resizes: the top band is
// two frame-plus-border heights (16) with corners twice that wide (32);
// the other edges are bands of one frame-plus-border (8), with corners as
// deep. None while maximized or outside every band.
Qt::Edges MainWindowHitTest(QSize AWindowSize, QPoint APos, bool AMaximized);

// ---------------------------------------------------------------------------
// Layout

constexpr int WindowButtonWidth = 41;
constexpr int WindowButtonHeight = 22;
constexpr int NavigationMinOffset = 32;

struct TMainLayoutInput
{
    QSize Window; // the window's client size
    bool Maximized = false;
    int TabStripHeight = 0;
    QSize MainButton; // the main menu button
    bool UserButtonVisible = false;
    int UserButtonWidth = 0;
    // The heights of the visible banners, in stacking order (modules,
    // service mode).
    std::vector<int> BannerHeights;
    QSize Navigation; // the navigation buttons
    int StatusBarHeight = 0; // 0 while the status bar is hidden
};

struct TMainLayout
{
    int TopPadding = 0;
    QRect TitleBar;
    QRect MainButton;
    QRect TabStrip;
    int TabRightPadding = 0;
    QRect MinimizeButton, MaximizeButton, CloseButton;
    QRect UserButton;
    std::vector<QRect> Banners;
    QRect Navigation;
    // Where the pages are shown (FTabFormBounds).
    QRect PageArea;
    QRect StatusBar;
};

// The layout in the order of the window's resize: the top padding (2
// normal, 0 otherwise), the title bar (window buttons' height plus the tab
// strip's), the main button centred vertically as far from the left as
// from the top, the window buttons at the top right, the user button 12
// pixels from the right end, the tab strip at the bottom from the main
// button's right (plus the same margin) to the right end, its right padding
// the larger of the three window buttons' widths and (user button shown)
// its width plus 24; the banners stacked full width from the bar's bottom;
// the navigation buttons at left 3, 3 pixels below them; the page area
// from there to the status bar.
TMainLayout ComputeMainLayout(const TMainLayoutInput& AInput);

// The offset a page gets for the navigation buttons: the right edge of the
// bar and its height plus 6, each at least 32.
QPoint NavigationOffset(const QRect& ANavigation);

// ---------------------------------------------------------------------------
// Colours

struct TTitleBarColors
{
    TColor Fill; // the bar and the window buttons
    TColor Caption; // the painted title
};
// Style 1..3: the style's button face, lightened by 15 while the
// application is inactive; the caption black with style 1, else the
// style's caption-text colour. Style 0: $EFDAC9 active, $F0F0F0 inactive,
// the caption in the caption-text colour.
TTitleBarColors TitleBarColors(int AStyle, bool AActive);

// ---------------------------------------------------------------------------
// The bar

class TTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit TTitleBar(QWidget* AParent = nullptr);

    TFacadeTabBar* Tabs() const { return FTabs; }
    QToolButton* MainButton() const { return FMainButton; }
    QToolButton* MinimizeButton() const { return FMinimize; }
    QToolButton* MaximizeButton() const { return FMaximize; }
    QToolButton* CloseButton() const { return FClose; }
    QToolButton* UserButton() const { return FUser; }

    // The text painted centred (the application title).
    void SetCaption(const QString& AValue);
    QString Caption() const { return FCaption; }
    // Recomputed from the active style and the application's activation;
    // the window buttons take the images that read on the style's
    // background (the black-to-white variants in the dark styles).
    void UpdateColors();
    const TTitleBarColors& Colors() const { return FColors; }
    // The shadow picture drawn centred under the main button (null: none).
    void SetShadow(const QPixmap& APixmap);
    // Image 194 while the window is normal, 193 otherwise.
    void UpdateMaximizeImage(bool AMaximized);

    // Places the children as ComputeMainLayout gave them (in the bar's
    // co-ordinates).
    void ApplyLayout(const TMainLayout& ALayout);

signals:
    // A double click on the bar (not on a child).
    void ToggleMaximizeRequested();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;

private:
    QToolButton* NewWindowButton(const QString& AName);
    void UpdateWindowButtonImages();

    TFacadeTabBar* FTabs;
    QToolButton* FMainButton;
    QToolButton* FMinimize;
    QToolButton* FMaximize;
    QToolButton* FClose;
    QToolButton* FUser;
    QString FCaption;
    QPixmap FShadow;
    TTitleBarColors FColors {};
    bool FTabsVisible = true;
    bool FMaximized = false;
};
