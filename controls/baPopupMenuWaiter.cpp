/*
 * Shows the menu modally with QMenu::exec and reports its closing through OnClose. Both the
 * aboutToHide signal and the return from exec call FireClose, and the FClosed flag lets only the
 * first call through.
 */
#include "controls/baPopupMenuWaiter.h"

#include "common/ui/cuBaseForm.h"

#include <QMenu>
#include <QMetaObject>

void TPopupMenuWaiter::FireClose()
{
    if (FClosed)
        return;
    FClosed = true;
    if (OnClose)
        RunGuarded([this] { OnClose(this); });
}

void TPopupMenuWaiter::Popup(int AX, int AY)
{
    QMenu* menu = FMenu;
    if (!menu || FWaiting)
        return;
    FWaiting = true;
    FClosed = false;
    // The destructor of this guard runs however Popup leaves, even by an exception: it disconnects
    // the aboutToHide handler and clears FWaiting so a later Popup can start.
    struct TReset
    {
        TPopupMenuWaiter* W;
        QMetaObject::Connection C;
        ~TReset()
        {
            QObject::disconnect(C);
            W->FWaiting = false;
        }
    } reset { this, QObject::connect(menu, &QMenu::aboutToHide, menu, [this] { FireClose(); }) };
    QPointer<QMenu> guard(menu);
    menu->exec(QPoint(AX, AY));
    // A menu that closed without hiding (or was destroyed) still reports.
    FireClose();
}
