/*
 * Supplies the platform's answers for the screen service and switches between them and an
 * installed service. ScreenAt finds the screen holding a global point, or else the screen nearest
 * to it. CursorHeight, MonitorRect and WorkAreaRect build on ScreenAt and use fixed values when no
 * screen comes back. ScreenService hands out the installed service when there is one and otherwise
 * a function-local platform instance; SetScreenService only swaps the global pointer.
 */
#include "controls/baScreen.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace {

// Null while the platform's service is in use.
IScreenService* GInstalled = nullptr;

QScreen* ScreenAt(const QPoint& APoint)
{
    if (QScreen* s = QGuiApplication::screenAt(APoint))
        return s;
    // The nearest screen by distance to its rectangle.
    QScreen* best = QGuiApplication::primaryScreen();
    int bestDistance = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect r = s->geometry();
        // Zero when the point lies within the columns of the rectangle. QRect::right() is left +
        // width - 1, so for a screen at 0 with width 1920, x = 2000 gives dx = 81.
        const int dx = APoint.x() < r.left() ? r.left() - APoint.x() : std::max(0, APoint.x() - r.right());
        const int dy = APoint.y() < r.top() ? r.top() - APoint.y() : std::max(0, APoint.y() - r.bottom());
        const int d = dx + dy;
        // A negative bestDistance means no screen has been measured yet. On a tie the screen
        // listed first is kept, and with no screens the primary screen is returned.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    return best;
}

} // namespace

QPoint TPlatformScreenService::CursorPos()
{
    return QCursor::pos();
}

void TPlatformScreenService::SetCursorPos(const QPoint& APos)
{
    QCursor::setPos(APos);
}

int TPlatformScreenService::CursorHeight()
{
    // The platform does not tell the cursor's size; the usual 32-pixel
    // cursor at 96 dpi, scaled like the screen.
    QScreen* s = ScreenAt(CursorPos());
    const qreal dpi = s ? s->logicalDotsPerInch() : 96.0;
    // Rounded to the nearest pixel and never below 16: 144 dpi gives 48 and 48 dpi gives 16.
    return std::max(16, int(32 * dpi / 96.0 + 0.5));
}

QRect TPlatformScreenService::MonitorRect(const QPoint& APoint)
{
    QScreen* s = ScreenAt(APoint);
    // A fixed rectangle is used when no screen is found; WorkAreaRect uses the same one.
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

QRect TPlatformScreenService::WorkAreaRect(const QPoint& APoint)
{
    QScreen* s = ScreenAt(APoint);
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

int TPlatformScreenService::DragThreshold()
{
    return QApplication::startDragDistance();
}

int TPlatformScreenService::ScrollBarWidth()
{
    QStyle* style = QApplication::style();
    return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 17;
}

IScreenService* ScreenService()
{
    // Created on first use; it serves whenever nothing is installed.
    static TPlatformScreenService platform;
    return GInstalled ? GInstalled : &platform;
}

IScreenService* SetScreenService(IScreenService* AService)
{
    IScreenService* old = GInstalled;
    GInstalled = AService;
    return old;
}
