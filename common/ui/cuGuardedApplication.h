// The program's application object: the last guard of every event.
//
// Event handlers that show a failure in place wrap their work in
// RunGuarded (cuBaseForm.h). Whatever still escapes a handler reaches
// notify here: it is logged with the receiver's class and the event type,
// its message is shown once through the message service (queued, never
// from inside the failing event: a paint event must not open a window),
// and the program goes on. A silent exception (EAbort) is only logged.
//
// User interface thread only.
#pragma once

#include <QApplication>
#include <QSet>
#include <exception>

class TGuardedApplication : public QApplication
{
public:
    TGuardedApplication(int& AArgc, char** AArgv);

    bool notify(QObject* AReceiver, QEvent* AEvent) override;

    // Logs an exception that escaped the delivery of AEvent to AReceiver
    // and queues its message (see the top of the file).
    void ReportEscaped(QObject* AReceiver, const QEvent* AEvent, const std::exception* E);

private:
    // Texts shown (or queued) so far: an event that fails each time it
    // comes (a paint) shows its message once.
    QSet<QString> FShownTexts;
};
