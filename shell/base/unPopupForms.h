// Forms that drop down under a control, and the calendar of date editors.
//
// Open popup forms sit in one process-wide list in opening order. A popup
// that closes closes every popup opened after it first; a popup form frees
// itself when it closes.
//
// User interface thread only.
#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>

class QCalendarWidget;

class TCustomPopupForm : public QWidget
{
    Q_OBJECT
public:
    explicit TCustomPopupForm(QWidget* AOwner);
    ~TCustomPopupForm() override;

    // The control the form drops down from.
    QWidget* Owner() const { return FOwner; }
    // Registers the form in the open-popup list; descendants then show it.
    virtual void Popup(int AX, int AY);
    // Activates the owner's window, which closes the popup.
    void CloseUp();

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    QPointer<QWidget> FOwner;
};

// The open popups, oldest first.
QList<TCustomPopupForm*> OpenPopupForms();

// A month calendar under a date editor. Top-most, on the monitor of the main
// window; Esc closes it.
class TCalendarPopupForm : public TCustomPopupForm
{
    Q_OBJECT
public:
    TCalendarPopupForm(QWidget* AEditor, const QDate& ADate);

    QCalendarWidget* Calendar() const { return FCalendar; }
    // At (AX, AY), moved left and up when it would leave the screen:
    // left := min(AX, screen right - width), top := min(AY, screen bottom -
    // height), within the main window's monitor.
    void Popup(int AX, int AY) override;

    // A date was clicked.
    std::function<void(const QDate& ADate)> OnDateClicked;

private:
    QCalendarWidget* FCalendar;
};
