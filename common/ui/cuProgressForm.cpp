/*
 * Provides the widget progress window and the factory through which the progress service creates
 * it and pumps events. CreateProgressWindow builds a TProgressForm transiently owned by the active
 * window and sets its caption and optional icon; ShowDisabling then disables every other visible,
 * enabled top-level window. The destructor re-enables those windows and restores activation and
 * focus. ProcessMessages runs one processEvents pass behind TUserInputGate. Escape and the close
 * box request cancellation only with poAllowCancel, and InstallProgressWindow registers a static
 * factory.
 */
#include "common/ui/cuProgressForm.h"

#include "common/cuLocalization.h"
#include "common/cuUiServices.h"
#include "common/ui/cuCommonUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace {

constexpr int kClientWidth = 304;
constexpr int kClientHeight = 107;
constexpr int kLabelMargin = 16;
// When the bar shows, the label's height shrinks by this amount so the label clears the bar.
constexpr int kLabelBottomWithBar = 28;

// The icon function stays null until SetProgressIconFunc sets it, and while it is null no icon is
// set.
TProgressIconFunc gIconFunc = nullptr;

QString DefaultCaption()
{
    // The original application title wins; ApplicationTitle is used only when it is empty.
    const QString original = Localization().ApplicationOriginalTitle();
    if (!original.isEmpty())
        return original;
    return ApplicationTitle();
}

// The program's active window, unless it is a progress window or hidden.
QWidget* OwnerForm()
{
    QWidget* active = QApplication::activeWindow();
    // Skipping progress windows and hidden windows keeps a new progress window from being owned by
    // another one or by an invisible window.
    if (!active || qobject_cast<TProgressForm*>(active) || !active->isVisible())
        return nullptr;
    return active;
}

// The gate filters only these mouse, wheel, key, shortcut, context menu, touch, tablet and
// drag-and-drop events.
bool IsUserInput(QEvent::Type AType)
{
    switch (AType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// While a progress report pumps events, the user's input goes to the
// progress window only, and to a modal window opened meanwhile (a question
// asked from inside the pumping has its own loop); everything else (timers,
// posted events, painting) runs.
class TUserInputGate final : public QObject
{
public:
    // Returning true discards the event. Non-input passes, and input to a receiver with no window
    // is dropped. Input to a progress window passes. Any other input passes only when its window
    // is the active modal widget and that widget differs from the one active when the gate was
    // made.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (!IsUserInput(AEvent->type()))
            return false;
        const QWidget* window = WindowOf(AWatched);
        if (!window)
            return true;
        if (qobject_cast<const TProgressForm*>(window))
            return false;
        const QWidget* modal = QApplication::activeModalWidget();
        return !(modal && modal != FModalBefore && window == modal);
    }

private:
    // The top-level widget of a receiver: a widget's window, or the widget a
    // native window belongs to (input reaches the native window first).
    static const QWidget* WindowOf(QObject* AReceiver)
    {
        if (const auto* widget = qobject_cast<const QWidget*>(AReceiver))
            return widget->window();
        // A native window is matched by a linear search over the top-level widgets' handles.
        if (const auto* native = qobject_cast<const QWindow*>(AReceiver)) {
            for (const QWidget* top : QApplication::topLevelWidgets())
                if (top->windowHandle() == native)
                    return top;
        }
        return nullptr;
    }

    // The modal window the work runs under (the user's clicks there wait too).
    const QPointer<QWidget> FModalBefore = QApplication::activeModalWidget();
};

class TProgressWindowFactory final : public IProgressWindowFactory
{
public:
    std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData& data) override
    {
        auto form = std::make_unique<TProgressForm>(OwnerForm(), data.Options);
        form->SetCaption(data.Caption);
        // The icon needs the image list, an index of 0 or more and the icon function.
        if (data.Images && data.CaptionImageIndex >= 0 && gIconFunc)
            form->setWindowIcon(gIconFunc(data.Images, data.CaptionImageIndex));
        // The window is shown and the others are disabled before it is returned, so it is visible
        // at once.
        form->ShowDisabling();
        return form;
    }
    void ProcessMessages() override
    {
        // The gate is a local object installed on the application, and the scope guard removes it
        // even when processEvents throws.
        TUserInputGate gate;
        qApp->installEventFilter(&gate);
        const auto removeGate = qScopeGuard([&gate] { qApp->removeEventFilter(&gate); });
        QCoreApplication::processEvents();
    }
};

} // namespace

TProgressForm::TProgressForm(QWidget* owner, TProgressOptions options)
    : QWidget(nullptr)
    , FOptions(options)
{
    // The owner is a transient parent only, never a QObject parent: the
    // window belongs to the progress run, even when its owner goes first.
    const bool owned = owner && !options.Contains(poShowInTaskBar);
    // An owned window is a Dialog, and poShowInTaskBar or a missing owner gives a plain Window.
    // The close box is added only with poAllowCancel.
    Qt::WindowFlags flags = (owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint;
    if (options.Contains(poAllowCancel))
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    if (owned && owner->window()->windowHandle()) {
        // winId() makes the native window at once, so windowHandle() is not null on the next line.
        winId(); // makes the native window, so it can have a transient parent
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    // Closing never deletes the window; the holder of the returned unique_ptr frees it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(QApplication::font("QMessageBox"));
    setFixedSize(kClientWidth, kClientHeight);

    FLabel = new QLabel(this);
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    FLabel->setGeometry(kLabelMargin, 0, kClientWidth - 2 * kLabelMargin, kClientHeight);

    FProgressBar = new QProgressBar(this);
    FProgressBar->setGeometry(22, 68, 260, 19);
    // A 1..1 range at value 1 keeps the hidden bar valid until SetBarPosition sets a real range.
    FProgressBar->setRange(1, 1);
    FProgressBar->setValue(1);
    FProgressBar->setTextVisible(false);
    FProgressBar->hide();

    // The window is centred on the visible owner's frame, otherwise on the primary screen's free
    // area, and it is not moved when neither is available.
    QWidget* center = owner && owner->isVisible() ? owner : nullptr;
    QRect area;
    if (center)
        area = center->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

TProgressForm::~TProgressForm()
{
    // The QPointer entries skip any window that was destroyed while the work ran.
    for (const QPointer<QWidget>& w : FWindowList)
        if (w)
            w->setEnabled(true);
    FWindowList.clear();
    if (isVisible()) {
        repaint();
        QThread::msleep(1);
        hide();
    }
    // Activation and focus go back only to targets that still exist and are visible.
    if (FSavedActiveWindow && FSavedActiveWindow->isVisible())
        FSavedActiveWindow->activateWindow();
    if (FSavedFocusWidget && FSavedFocusWidget->isVisible())
        FSavedFocusWidget->setFocus();
}

void TProgressForm::ShowDisabling()
{
    // The active window and focus are saved before this window shows, so they are the ones the
    // work started from.
    FSavedActiveWindow = QApplication::activeWindow();
    FSavedFocusWidget = QApplication::focusWidget();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        // Only windows that were enabled are recorded, so the destructor re-enables only the
        // windows it disabled.
        if (w != this && w->isVisible() && w->isEnabled()) {
            w->setEnabled(false);
            FWindowList.append(w);
        }
    }
    show();
    // Without a display there is nothing to bring forward (the offscreen
    // platform would say so on standard error).
    if (!NoDisplay()) {
        raise();
        activateWindow();
    }
    // repaint() paints at once, so the window's content appears even if no events are pumped
    // before the work continues.
    repaint();
}

void TProgressForm::SetCaption(const QString& caption)
{
    setWindowTitle(caption.isEmpty() ? DefaultCaption() : caption);
}

QString TProgressForm::Text() const
{
    return FLabel->text();
}

void TProgressForm::SetText(const QString& text)
{
    FLabel->setText(text);
}

void TProgressForm::SetProgressBarMode(bool visible)
{
    // When isHidden() differs from the request, the bar is already in the requested state and
    // nothing changes.
    if (FProgressBar->isHidden() != visible)
        return;
    FProgressBar->setVisible(visible);
    FLabel->setGeometry(kLabelMargin, 0, kClientWidth - 2 * kLabelMargin,
        kClientHeight - (visible ? kLabelBottomWithBar : 0));
}

// The position is zero-based and shown as position + 1. Position 0 with max 10 gives value 1 in
// 1..10, and max 0 gives the range 1..1.
void TProgressForm::SetBarPosition(int position, int max)
{
    FMax = max;
    FPosition = position;
    FProgressBar->setRange(1, qMax(1, max));
    FProgressBar->setValue(position + 1);
}

void TProgressForm::keyPressEvent(QKeyEvent* event)
{
    // Without poAllowCancel, or while TProgress reports no visible progress, Escape gets default
    // handling.
    if (event->key() == Qt::Key_Escape && FOptions.Contains(poAllowCancel) && TProgress::Visible()) {
        TProgress::RequestCancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TProgressForm::closeEvent(QCloseEvent* event)
{
    // Without poAllowCancel the close is ignored and the window stays. With it, cancellation is
    // requested and the window hides but is not deleted.
    if (!FOptions.Contains(poAllowCancel)) {
        event->ignore();
        return;
    }
    if (TProgress::Visible())
        TProgress::RequestCancel();
    QWidget::closeEvent(event);
}

void SetProgressIconFunc(TProgressIconFunc func)
{
    gIconFunc = func;
}

void InstallProgressWindow()
{
    // The factory is a function-local static, so it lives until program exit, and repeated calls
    // register the same object again.
    static TProgressWindowFactory factory;
    SetProgressWindowFactory(&factory);
}
