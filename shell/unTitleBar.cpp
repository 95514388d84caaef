/*
 * Draws and lays out the main window's own title bar, and works out the whole window's layout as
 * pure arithmetic. ComputeMainLayout turns sizes into rectangles for the whole window; ApplyLayout
 * places the bar's children from those rectangles, shifted into the bar's own co-ordinates.
 * TitleBarColors picks the fill and caption colours; UpdateColors keeps them in FColors, which
 * paintEvent and the window buttons' palettes read. A left press runs MainWindowHitTest to choose
 * between a system resize and a system move, and a left double click only emits
 * ToggleMaximizeRequested.
 */
#include "shell/unTitleBar.h"

#include "common/cuUtils.h"
#include "common/ui/cuIconSet.h"
#include "common/ui/cuStyleColors.h"
#include "common/unImages.h"
#include "generated/cuIconNames.h"
#include "shell/unFacadeTabBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

// For an 800×600 window: a press at (20, 10) is in the top band (10 < 16) and in its 32-wide
// corner, so TopLeft; at (40, 10) only Top; at (5, 300) only Left (corner 8); at (795, 595) the
// bottom band (595 ≥ 592) with a 16-wide corner, so BottomRight.
Qt::Edges MainWindowHitTest(QSize AWindowSize, QPoint APos, bool AMaximized)
{
    const int w = AWindowSize.width();
    const int h = AWindowSize.height();
    const int x = APos.x();
    const int y = APos.y();
    // A maximized window and any point outside it resize nothing, and the caller then moves the
    // window instead.
    if (AMaximized || x < 0 || y < 0 || x >= w || y >= h)
        return {};
    const int band = FrameBorderSize;
    const bool top = y < 2 * band;
    // The top test runs first, so in a window under 24 pixels high, where the two bands overlap, a
    // point in both counts as top only.
    const bool bottom = !top && y >= h - band;
    Qt::Edges edges;
    if (top)
        edges |= Qt::TopEdge;
    if (bottom)
        edges |= Qt::BottomEdge;
    // The corner width depends on the band: 32 in the top band, 16 in the bottom band, and 8 on
    // the plain left and right sides.
    const int corner = top ? 4 * band : (bottom ? 2 * band : band);
    if (x < corner)
        edges |= Qt::LeftEdge;
    else if (x >= w - corner)
        edges |= Qt::RightEdge;
    return edges;
}

// Example: a 1000×700 normal window, tab strip 30, main button 44×44, visible user button 80, one
// banner 20 and a status bar 20 give padding 2, bar (0,2,1000,52), margin 4, main button at (4,6),
// close at x 959, maximize 918, minimize 877, tabs (52,24,948,30), right padding max(123,104)=123,
// user button at x 908, banner (0,54,1000,20), navigation at (3,77) and page area (0,74,1000,606).
TMainLayout ComputeMainLayout(const TMainLayoutInput& AInput)
{
    TMainLayout l;
    const int w = AInput.Window.width();
    const int h = AInput.Window.height();
    l.TopPadding = AInput.Maximized ? 0 : 2;
    const int barHeight = WindowButtonHeight + AInput.TabStripHeight;
    l.TitleBar = QRect(0, l.TopPadding, w, barHeight);

    // A main button taller than the bar gets margin 0 rather than a negative offset.
    const int margin = std::max(0, (barHeight - AInput.MainButton.height()) / 2);
    l.MainButton = QRect(QPoint(margin, l.TopPadding + margin), AInput.MainButton);

    l.CloseButton = QRect(w - WindowButtonWidth, l.TopPadding, WindowButtonWidth, WindowButtonHeight);
    l.MaximizeButton = l.CloseButton.translated(-WindowButtonWidth, 0);
    l.MinimizeButton = l.MaximizeButton.translated(-WindowButtonWidth, 0);

    // The tab strip fills the bar's lowest TabStripHeight pixels, below the window buttons' row.
    const int tabTop = l.TopPadding + barHeight - AInput.TabStripHeight;
    l.UserButton
        = QRect(w - 12 - AInput.UserButtonWidth, tabTop, AInput.UserButtonWidth, AInput.TabStripHeight);

    const int tabLeft = l.MainButton.right() + 1 + margin;
    l.TabStrip = QRect(tabLeft, tabTop, std::max(0, w - tabLeft), AInput.TabStripHeight);
    l.TabRightPadding = 3 * WindowButtonWidth;
    if (AInput.UserButtonVisible)
        l.TabRightPadding = std::max(l.TabRightPadding, AInput.UserButtonWidth + 24);

    // QRect::bottom() is the last row inside the rectangle, so the content starts one pixel lower.
    int top = l.TitleBar.bottom() + 1;
    for (int bannerHeight : AInput.BannerHeights) {
        l.Banners.push_back(QRect(0, top, w, bannerHeight));
        top += bannerHeight;
    }
    l.Navigation = QRect(QPoint(3, top + 3), AInput.Navigation);
    l.StatusBar = QRect(0, h - AInput.StatusBarHeight, w, AInput.StatusBarHeight);
    // The page area's height is clamped to 0 when the banners reach past the status bar's top.
    l.PageArea = QRect(0, top, w, std::max(0, l.StatusBar.top() - top));
    return l;
}

// Example: a navigation rectangle (3,77,60,20) gives x = max(32, 63) = 63 and y = max(32, 26) =
// 32.
QPoint NavigationOffset(const QRect& ANavigation)
{
    return QPoint(std::max(NavigationMinOffset, ANavigation.x() + ANavigation.width()),
        std::max(NavigationMinOffset, ANavigation.height() + 6));
}

TTitleBarColors TitleBarColors(int AStyle, bool AActive)
{
    TTitleBarColors c {};
    // Only styles 1 to 3 take the style's button face; every other value, negative ones included,
    // takes the fixed pair of colours.
    if (AStyle >= 1 && AStyle <= 3) {
        const TColor face = StyleColorToRGB(clBtnFace);
        c.Fill = AActive ? face : DarkenColor(face, -15);
        c.Caption = AStyle == 1 ? clBlack : StyleColorToRGB(clCaptionText);
    } else {
        c.Fill = AActive ? TColor(0xEFDAC9) : TColor(0xF0F0F0);
        c.Caption = StyleColorToRGB(clCaptionText);
    }
    return c;
}

namespace {

// Rebuilds a TColor as a QColor from its red, green and blue parts; any other bits of the value
// are dropped.
QColor QOf(TColor AColor)
{
    return QColor(GetRValue(AColor), GetGValue(AColor), GetBValue(AColor));
}

} // namespace

// UpdateColors comes last because it sets the palettes of the three window buttons made just
// before it.
TTitleBar::TTitleBar(QWidget* AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("pnTop"));
    setAttribute(Qt::WA_StyledBackground, false);
    FMainButton = new QToolButton(this);
    FMainButton->setObjectName(QStringLiteral("btMain"));
    FMainButton->setAutoRaise(true);
    FMainButton->setFocusPolicy(Qt::NoFocus);
    FMainButton->setIconSize(QSize(40, 40));
    FMainButton->resize(44, 44);
    FMinimize = NewWindowButton(QStringLiteral("btMinimize"));
    FMaximize = NewWindowButton(QStringLiteral("btMaximize"));
    FClose = NewWindowButton(QStringLiteral("btClose"));
    FUser = new QToolButton(this);
    FUser->setObjectName(QStringLiteral("btUser"));
    FUser->hide();
    FTabs = new TFacadeTabBar(this);
    UpdateColors();
}

QToolButton* TTitleBar::NewWindowButton(const QString& AName)
{
    auto* button = new QToolButton(this);
    button->setObjectName(AName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(WindowButtonWidth, WindowButtonHeight);
    return button;
}

void TTitleBar::SetCaption(const QString& AValue)
{
    if (FCaption != AValue) {
        FCaption = AValue;
        update();
    }
}

void TTitleBar::UpdateColors()
{
    FColors = TitleBarColors(ActiveStyle(),
        QApplication::applicationState() == Qt::ApplicationActive
            || QApplication::platformName() == QLatin1String("offscreen"));
    // Only the window buttons take the fill colour; the main button, the user button and the tabs
    // keep their own palettes.
    for (QToolButton* button : { FMinimize, FMaximize, FClose }) {
        QPalette p = button->palette();
        p.setColor(QPalette::Button, QOf(FColors.Fill));
        p.setColor(QPalette::Window, QOf(FColors.Fill));
        button->setPalette(p);
    }
    UpdateWindowButtonImages();
    update();
}

void TTitleBar::UpdateWindowButtonImages()
{
    // When no layer images exist, the plain 16-pixel icon index is used instead of its
    // style-dependent one.
    const auto icon = [](int AIndex) {
        TLayerImages* layers = LayerImages16();
        return IconOf(icl16, layers ? layers->AddStyleDependent(AIndex) : AIndex);
    };
    FMinimize->setIcon(icon(Icon16::Minimize));
    FMaximize->setIcon(icon(FMaximized ? Icon16::Restore : Icon16::Maximize));
    // The close cross is red: it reads on every background.
    FClose->setIcon(IconOf(icl16, Icon16::Close));
}

void TTitleBar::SetShadow(const QPixmap& APixmap)
{
    FShadow = APixmap;
    update();
}

void TTitleBar::UpdateMaximizeImage(bool AMaximized)
{
    // The flag is stored before the images are set, because UpdateWindowButtonImages reads it to
    // pick the maximize or restore icon.
    FMaximized = AMaximized;
    UpdateWindowButtonImages();
}

void TTitleBar::ApplyLayout(const TMainLayout& ALayout)
{
    // The layout's rectangles are in window co-ordinates; subtracting the bar's origin (0,
    // TopPadding) puts the children in the bar's own co-ordinates.
    const QPoint origin = ALayout.TitleBar.topLeft();
    setGeometry(ALayout.TitleBar);
    FMainButton->setGeometry(ALayout.MainButton.translated(-origin));
    FMinimize->setGeometry(ALayout.MinimizeButton.translated(-origin));
    FMaximize->setGeometry(ALayout.MaximizeButton.translated(-origin));
    FClose->setGeometry(ALayout.CloseButton.translated(-origin));
    FUser->setGeometry(ALayout.UserButton.translated(-origin));
    FTabs->SetRightPadding(ALayout.TabRightPadding);
    // the strip takes the room the padding and the floating add button
    // leave; the add button floats after its last tab
    const QRect strip = ALayout.TabStrip.translated(-origin);
    // While the floating add button shows, its room is the tab bar's current height plus 4, so a
    // 948-wide strip with padding 123 and a 30-high bar leaves 948 − 123 − 34 = 791 for the tabs.
    const int addRoom = !FTabs->AddButton()->isHidden() ? FTabs->height() + 4 : 0;
    const int room = std::max(0, strip.width() - ALayout.TabRightPadding - addRoom);
    FTabs->setGeometry(strip.x(), strip.y(), room, strip.height());
    FTabsVisible = !FTabs->isHidden();
    update();
}

void TTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QOf(FColors.Fill));
    if (!FShadow.isNull()) {
        const QRect button = FMainButton->geometry();
        // The shadow is centred on the main button and moved one pixel right and down.
        painter.drawPixmap(button.center().x() - FShadow.width() / 2 + 1,
            button.center().y() - FShadow.height() / 2 + 1, FShadow);
    }
    if (!FCaption.isEmpty()) {
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        painter.setFont(font);
        painter.setPen(QOf(FColors.Caption));
        // While the tabs show, the caption is centred in the band above them; otherwise it is
        // centred in the whole bar.
        const int h = (FTabsVisible && !FTabs->isHidden()) ? FTabs->geometry().top() : height();
        painter.drawText(QRect(0, 0, width(), h), Qt::AlignCenter, FCaption);
    }
}

void TTitleBar::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(AEvent);
        return;
    }
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    // Without a native window there is nothing to move or resize, and the press is left
    // unaccepted.
    if (!handle)
        return;
    // The press is mapped into the top-level window's co-ordinates because the hit-test measures
    // against the window's size.
    const QPoint pos = mapTo(top, AEvent->position().toPoint());
    const Qt::Edges edges = MainWindowHitTest(top->size(), pos, top->isMaximized());
    if (edges)
        handle->startSystemResize(edges);
    else
        handle->startSystemMove();
    AEvent->accept();
}

void TTitleBar::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::LeftButton) {
        emit ToggleMaximizeRequested();
        AEvent->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(AEvent);
}
