/*
 * Wraps Qt's event delivery so that an exception thrown by any handler is caught instead of ending
 * the program. notify calls the base delivery inside try, and both catch clauses pass the failure
 * to ReportEscaped. ReportEscaped logs the failure with the receiver's dynamic class and the event
 * type. It then queues a message box unless the failure is EAbort or its text was already
 * reported, using a set of texts that lives as long as the application object.
 */
#include "common/ui/cuGuardedApplication.h"

#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"

#include <QEvent>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

QString EventTypeName(const QEvent* AEvent)
{
    if (!AEvent)
        return QStringLiteral("(none)");
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char* name = types.valueToKey(int(AEvent->type()));
    // Event types without a name in the meta-enum are written as their number.
    return name ? QString::fromLatin1(name) : QString::number(int(AEvent->type()));
}

// The receiver's own class (many widgets declare no meta-object of their
// own, so the meta-object would name a base class).
QString ReceiverClassName(QObject* AReceiver)
{
    if (!AReceiver)
        return QStringLiteral("(none)");
    // typeid on the dereferenced object gives its dynamic type. The demangled buffer comes from
    // malloc and is released with std::free by the unique_ptr. If demangling fails, status is
    // nonzero and the meta-object's class name is used.
    const char* mangled = typeid(*AReceiver).name();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? QString::fromLatin1(name.get())
                               : QString::fromLatin1(AReceiver->metaObject()->className());
}

} // namespace

TGuardedApplication::TGuardedApplication(int& AArgc, char** AArgv)
    : QApplication(AArgc, AArgv)
{
}

bool TGuardedApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (const std::exception& E) {
        ReportEscaped(AReceiver, AEvent, &E);
    } catch (...) {
        ReportEscaped(AReceiver, AEvent, nullptr);
    }
    // Reached only after an exception: the event counts as not handled and the program goes on.
    return false;
}

void TGuardedApplication::ReportEscaped(QObject* AReceiver, const QEvent* AEvent, const std::exception* E)
{
    // Gives exceptions that are not std::exception a message, so the log call and the checks below
    // take one type.
    const Exception unknown(QStringLiteral("Unknown exception"));
    const std::exception& failure = E ? *E : unknown;
    WriteLogException(
        QStringLiteral("Application.Notify %1 %2").arg(ReceiverClassName(AReceiver), EventTypeName(AEvent)),
        failure);
    if (dynamic_cast<const EAbort*>(&failure))
        return;
    const auto* own = dynamic_cast<const Exception*>(&failure);
    const QString text = own ? own->Message() : QString::fromUtf8(failure.what());
    // The key is the message text, so different failures with equal text show once. The set is
    // never cleared during the run.
    if (FShownTexts.contains(text))
        return;
    FShownTexts.insert(text);
    // A zero-delay timer with this object as context shows the box after the current event
    // returns; the text is captured by value.
    QTimer::singleShot(0, this, [text] { ShowMessageBox(text, QString(), MB_OK | MB_ICONERROR); });
}
