/*
 * Keeps every opened popup form in one process-wide list, appended by Popup and dropped by
 * closeEvent or the destructor, and closes the popups opened after a closing one before the
 * closing one itself. The calendar popup puts a QCalendarWidget in a thin frame, keeps its
 * position on the screen and passes clicks to OnDateClicked.
 */
#include "shell/base/unPopupForms.h"

#include "common/ui/cuBaseForm.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A function-local static, so the list exists on first use whatever the order of static
// initialisation.
QList<TCustomPopupForm*>& PopupList()
{
    static QList<TCustomPopupForm*> list;
    return list;
}

// The monitor of the main window (the active one, else the owner's).
QRect MonitorRect(QWidget* AOwner)
{
    // The fallbacks are the owner's top-level window, then the primary screen, then a fixed
    // 1024x768 rectangle when no screen is found at all.
    QWidget* window = QApplication::activeWindow();
    if (!window && AOwner)
        window = AOwner->window();
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// The parent is the owner's top-level window, not the owner control. WA_DeleteOnClose makes
// close() free the form.
TCustomPopupForm::TCustomPopupForm(QWidget* AOwner)
    : QWidget(AOwner ? AOwner->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint)
    , FOwner(AOwner)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

TCustomPopupForm::~TCustomPopupForm()
{
    // A form freed without a close event leaves no entry behind.
    PopupList().removeAll(this);
}

QList<TCustomPopupForm*> OpenPopupForms()
{
    return PopupList();
}

void TCustomPopupForm::Popup(int AX, int AY)
{
    Q_UNUSED(AX);
    Q_UNUSED(AY);
    // Calling Popup again on an open form keeps its single entry in its old place.
    if (!PopupList().contains(this))
        PopupList().append(this);
}

void TCustomPopupForm::CloseUp()
{
    if (FOwner)
        FOwner->window()->activateWindow();
    close();
}

// The popups opened after this one close first, the last first.
void TCustomPopupForm::closeEvent(QCloseEvent* AEvent)
{
    const int index = PopupList().indexOf(this);
    if (index >= 0) {
        // Example: the list holds A, B, C and B closes. C is taken off and closed, then B is
        // removed, which leaves A. C is taken off before its close, so its own closeEvent no
        // longer finds it and closes nothing more.
        while (PopupList().size() > index + 1) {
            TCustomPopupForm* later = PopupList().takeLast();
            later->close();
        }
        PopupList().removeAll(this);
    }
    QWidget::closeEvent(AEvent);
}

void TCustomPopupForm::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

TCalendarPopupForm::TCalendarPopupForm(QWidget* AEditor, const QDate& ADate)
    : TCustomPopupForm(AEditor)
    , FCalendar(new QCalendarWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(FCalendar);
    setStyleSheet(QStringLiteral("TCalendarPopupForm { border: 1px solid palette(mid); }"));
    FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    FCalendar->setSelectedDate(ADate);
    connect(FCalendar, &QCalendarWidget::clicked, this, [this](const QDate& ADate) {
        RunGuarded([&] {
            if (OnDateClicked)
                OnDateClicked(ADate);
        });
    });
    adjustSize();
}

void TCalendarPopupForm::Popup(int AX, int AY)
{
    TCustomPopupForm::Popup(AX, AY);
    adjustSize();
    const QRect screen = MonitorRect(Owner());
    const int left = std::min(AX, screen.right() + 1 - width());
    const int top = std::min(AY, screen.bottom() + 1 - height());
    move(left, top);
    show();
    FCalendar->setFocus();
}
