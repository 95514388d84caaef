// The base class of the program's dialogs, and the modal results they end
// with.
//
// A TBaseForm shown modally does not minimize alone: minimizing it
// minimizes every top-level window of the application, so the modal dialog
// never hides behind a window it blocks.
//
// User interface thread only.
#pragma once

#include <QDialog>
#include <exception>
#include <functional>

class QIcon;
class TCustomImageList;

// The VCL modal results (the values callers compare with).
using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrClose = 8;

class TBaseForm : public QDialog
{
    Q_OBJECT
public:
    explicit TBaseForm(QWidget* parent = nullptr);

    // Minimizes every visible top-level window of the application that is
    // not minimized yet.
    static void MinimizeApplication();

protected:
    // A modal form that becomes minimized minimizes the application.
    void changeEvent(QEvent* event) override;
};

// Places the dialog at the centre of the owner's frame, or of the screen
// the dialog is on when there is no owner.
void CenterOnOwner(QWidget* form, const QWidget* owner);

// The window icon of an image list entry. The image list's owner installs
// the resolver; without one (or for an index below 0, or no list) the icon
// is empty and the window keeps its default icon.
using TImageIconFunc = std::function<QIcon(const TCustomImageList* images, int index)>;
void SetImageIconFunc(TImageIconFunc func);
QIcon ImageIcon(const TCustomImageList* images, int index);

// Runs an event handler's work: an exception does not leave the handler
// but is logged and shown in the message box, as the application's own
// exception handler would.
void RunGuarded(const std::function<void()>& work);
// Logs and shows an exception caught in an event handler, through the
// installed application handler when there is one.
void HandleException(const std::exception& e);
// The application's one handler of exceptions caught by event guards (the
// main window installs its own while it lives). Returns the handler
// installed before; an empty one restores the standard: log, then show.
using TExceptionHandler = std::function<void(const std::exception& e)>;
TExceptionHandler SetExceptionHandler(TExceptionHandler handler);
