// The screen as the control kit sees it: the mouse cursor (position, moves,
// height), the rectangles of the screens, the drag threshold and the width
// of a scroll bar. Controls ask ScreenService() and never Qt directly, so
// tests install a service with fixed answers.
//
// The service is not owned: whoever installs one keeps it alive until it
// installs another (or nullptr, which brings back the platform's one).
// User interface thread only.
#pragma once

#include <QPoint>
#include <QRect>

class IScreenService
{
public:
    virtual ~IScreenService() = default;

    // The cursor's position in global (screen) coordinates.
    virtual QPoint CursorPos() = 0;
    // Moves the cursor to the global point.
    virtual void SetCursorPos(const QPoint& APos) = 0;
    // The height of the mouse cursor in pixels (a hint shows below it).
    virtual int CursorHeight() = 0;
    // The whole rectangle of the screen holding the global point (the
    // nearest screen when none holds it).
    virtual QRect MonitorRect(const QPoint& APoint) = 0;
    // The work area of that screen: its rectangle without task bars.
    virtual QRect WorkAreaRect(const QPoint& APoint) = 0;
    // The distance the mouse must move with a button down before a drag
    // begins.
    virtual int DragThreshold() = 0;
    // The width of a vertical scroll bar (and the height of a horizontal
    // one).
    virtual int ScrollBarWidth() = 0;
};

// The platform's answers: QCursor, QScreen and the application's style.
class TPlatformScreenService : public IScreenService
{
public:
    QPoint CursorPos() override;
    void SetCursorPos(const QPoint& APos) override;
    int CursorHeight() override;
    QRect MonitorRect(const QPoint& APoint) override;
    QRect WorkAreaRect(const QPoint& APoint) override;
    int DragThreshold() override;
    int ScrollBarWidth() override;
};

// The installed service, or the platform's one when none is installed.
IScreenService* ScreenService();
// Installs the service (nullptr: the platform's); returns the one installed
// before (nullptr when that was the platform's).
IScreenService* SetScreenService(IScreenService* AService);

// Installs a service for the lifetime of the guard (tests).
class TScreenServiceGuard
{
public:
    explicit TScreenServiceGuard(IScreenService* AService)
        : FOld(SetScreenService(AService))
    {
    }
    ~TScreenServiceGuard() { SetScreenService(FOld); }
    TScreenServiceGuard(const TScreenServiceGuard&) = delete;
    TScreenServiceGuard& operator=(const TScreenServiceGuard&) = delete;

private:
    IScreenService* FOld;
};
