// Answering a modal dialog from a test: the script runs once the dialog is
// open, while the code under test waits in the dialog's exec().
#pragma once

#include "common/ui/cuBaseForm.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>

// Runs AScript on the modal dialog of class TForm once it is open; a
// dialog left open afterwards is closed with mrAbort so that a failing test
// never hangs.
template <class TForm> void OnDialog(std::function<void(TForm*)> AScript)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, AScript] {
        auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<TForm> guard(form);
        AScript(form);
        if (guard && guard->isVisible()) {
            QTimer::singleShot(0, guard, [guard] {
                if (guard)
                    guard->done(mrAbort);
            });
        }
    });
    timer->start();
}
