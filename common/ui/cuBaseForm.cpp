/*
 * Holds the dialog base that spreads a modal dialog's minimize to every top-level window, a
 * centring helper, a replaceable image-icon resolver and the guard that routes event-handler
 * exceptions to one replaceable handler. The resolver and the handler live in function-local
 * statics, so they exist on first use whatever the order of static initialization; the setters
 * replace them and the readers call whatever is installed.
 */
#include "cuBaseForm.h"

#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace {

TImageIconFunc& IconFunc()
{
    static TImageIconFunc func;
    return func;
}

} // namespace

TBaseForm::TBaseForm(QWidget* parent)
    : QDialog(parent)
{
}

void TBaseForm::MinimizeApplication()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->isWindow() && w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Popup
            && w->windowType() != Qt::ToolTip)
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
}

void TBaseForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only the change into minimized counts. The form is already minimized by then, so
    // MinimizeApplication skips it and does not send it back here.
    if (isModal() && isVisible() && (windowState() & Qt::WindowMinimized)
        && !(change->oldState() & Qt::WindowMinimized))
        MinimizeApplication();
}

void CenterOnOwner(QWidget* form, const QWidget* owner)
{
    QRect area;
    // A hidden owner's frame is not used; the form's screen, or else the primary screen, gives the
    // area, and with no screen the form is not moved.
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect box = form->frameGeometry();
    // Example: an area of 0,0 1920x1040 has its centre at (959, 519), so a 400x300 frame moves its
    // top-left to (760, 370).
    box.moveCenter(area.center());
    form->move(box.topLeft());
}

void SetImageIconFunc(TImageIconFunc func)
{
    IconFunc() = std::move(func);
}

QIcon ImageIcon(const TCustomImageList* images, int index)
{
    // No list, a negative index or no installed resolver each give an empty icon, and the resolver
    // is not called.
    if (!images || index < 0 || !IconFunc())
        return QIcon();
    return IconFunc()(images, index);
}

namespace {

TExceptionHandler& InstalledExceptionHandler()
{
    static TExceptionHandler handler;
    return handler;
}

} // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler handler)
{
    // The previous handler is handed back so the main window can put it back when it goes; an
    // empty one makes HandleException log, then show.
    TExceptionHandler before = std::move(InstalledExceptionHandler());
    InstalledExceptionHandler() = std::move(handler);
    return before;
}

void HandleException(const std::exception& e)
{
    if (const TExceptionHandler& handler = InstalledExceptionHandler()) {
        handler(e);
        return;
    }
    WriteLogException(e);
    ShowException(e);
}

void RunGuarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        const Exception unknown(QStringLiteral("Unknown exception"));
        HandleException(unknown);
    }
}
