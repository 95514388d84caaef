#include "common/ui/cuProgressForm.h"

#include "common/cuLocalization.h"
#include "common/cuUiServices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace {

constexpr int kClientWidth = 304;
constexpr int kClientHeight = 107;
constexpr int kLabelMargin = 16;
constexpr int kLabelBottomWithBar = 28;

TProgressIconFunc gIconFunc = nullptr;

QString DefaultCaption()
{
    const QString original = Localization().ApplicationOriginalTitle();
    if (!original.isEmpty())
        return original;
    return ApplicationTitle();
}

// The program's active window, unless it is a progress window or hidden.
QWidget* OwnerForm()
{
    QWidget* active = QApplication::activeWindow();
    if (!active || qobject_cast<TProgressForm*>(active) || !active->isVisible())
        return nullptr;
    return active;
}

class TProgressWindowFactory final : public IProgressWindowFactory
{
public:
    std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData& data) override
    {
        auto form = std::make_unique<TProgressForm>(OwnerForm(), data.Options);
        form->SetCaption(data.Caption);
        if (data.Images && data.CaptionImageIndex >= 0 && gIconFunc)
            form->setWindowIcon(gIconFunc(data.Images, data.CaptionImageIndex));
        form->ShowDisabling();
        return form;
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
};

} // namespace

TProgressForm::TProgressForm(QWidget* owner, TProgressOptions options)
    : QWidget(nullptr)
    , FOptions(options)
{
    // The owner is a transient parent only, never a QObject parent: the
    // window belongs to the progress run, even when its owner goes first.
    const bool owned = owner && !options.Contains(poShowInTaskBar);
    Qt::WindowFlags flags = (owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint;
    if (options.Contains(poAllowCancel))
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    if (owned && owner->window()->windowHandle()) {
        winId(); // makes the native window, so it can have a transient parent
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(QApplication::font("QMessageBox"));
    setFixedSize(kClientWidth, kClientHeight);

    FLabel = new QLabel(this);
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    FLabel->setGeometry(kLabelMargin, 0, kClientWidth - 2 * kLabelMargin, kClientHeight);

    FProgressBar = new QProgressBar(this);
    FProgressBar->setGeometry(22, 68, 260, 19);
    FProgressBar->setRange(1, 1);
    FProgressBar->setValue(1);
    FProgressBar->setTextVisible(false);
    FProgressBar->hide();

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
    for (const QPointer<QWidget>& w : FWindowList)
        if (w)
            w->setEnabled(true);
    FWindowList.clear();
    if (isVisible()) {
        repaint();
        QThread::msleep(1);
        hide();
    }
    if (FSavedActiveWindow && FSavedActiveWindow->isVisible())
        FSavedActiveWindow->activateWindow();
    if (FSavedFocusWidget && FSavedFocusWidget->isVisible())
        FSavedFocusWidget->setFocus();
}

void TProgressForm::ShowDisabling()
{
    FSavedActiveWindow = QApplication::activeWindow();
    FSavedFocusWidget = QApplication::focusWidget();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w != this && w->isVisible() && w->isEnabled()) {
            w->setEnabled(false);
            FWindowList.append(w);
        }
    }
    show();
    raise();
    activateWindow();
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
    if (FProgressBar->isHidden() != visible)
        return;
    FProgressBar->setVisible(visible);
    FLabel->setGeometry(kLabelMargin, 0, kClientWidth - 2 * kLabelMargin,
        kClientHeight - (visible ? kLabelBottomWithBar : 0));
}

void TProgressForm::SetBarPosition(int position, int max)
{
    FMax = max;
    FPosition = position;
    FProgressBar->setRange(1, qMax(1, max));
    FProgressBar->setValue(position + 1);
}

void TProgressForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && FOptions.Contains(poAllowCancel) && TProgress::Visible()) {
        TProgress::RequestCancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TProgressForm::closeEvent(QCloseEvent* event)
{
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
    static TProgressWindowFactory factory;
    SetProgressWindowFactory(&factory);
}
