// Shows a popup menu and learns when it closes: Popup returns only after
// the menu has closed (an item chosen, the menu dismissed by a click
// outside, Escape or Alt), and OnClose fires exactly once for each Popup,
// before Popup returns. An exception from OnClose does not leave the
// menu's event handling: it is logged and shown (RunGuarded).
//
// The waiter does not own the menu. User interface thread only.
#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>

class TPopupMenuWaiter
{
public:
    TPopupMenuWaiter() = default;
    // Must not be destroyed while its Popup runs.
    ~TPopupMenuWaiter() = default;
    TPopupMenuWaiter(const TPopupMenuWaiter&) = delete;
    TPopupMenuWaiter& operator=(const TPopupMenuWaiter&) = delete;

    // A free pointer for the caller.
    void* Data = nullptr;
    QMenu* Menu() const { return FMenu; }
    void SetMenu(QMenu* AMenu) { FMenu = AMenu; }
    // Sender: the waiter.
    std::function<void(TPopupMenuWaiter* ASender)> OnClose;

    // Shows the menu at the screen point (X, Y) and returns when it has
    // closed. Nothing without a menu.
    void Popup(int AX, int AY);
    // The menu is open (inside Popup).
    bool Waiting() const { return FWaiting; }

private:
    void FireClose();

    QPointer<QMenu> FMenu;
    bool FWaiting = false;
    bool FClosed = false;
};
