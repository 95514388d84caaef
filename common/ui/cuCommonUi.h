// The Qt Widgets implementations of the visual services that the code
// below the user interface calls (common/cuUiServices.h): the message box
// over QMessageBox, the busy cursor over the application's override
// cursor, the folder dialog over QFileDialog, and the launcher over
// QDesktopServices.
//
// User interface thread only.
#pragma once

#include "common/cuUiServices.h"

#include <Qt>
#include <memory>

class QCursor;
class QMessageBox;
class QWidget;

// Installs the four services below (process-wide instances) and takes the
// application's display name as the title of message boxes. Called once at
// start-up, after the QApplication exists. In a run without a display
// (NoDisplay) the message box is TNoDisplayMessageBoxService and no folder
// dialog is installed (the folder dialog chooses nothing).
void InstallCommonUiServices();
// Installs none again (tests).
void UninstallCommonUiServices();

// A run without a display: the program found neither a display nor a
// platform asked for, and chose the offscreen platform itself (main sets
// it before the QApplication exists). No one can see a window then, so
// nothing waits for an answer: a box or prompt takes the answer it would
// take by itself at once. A platform asked for (QT_QPA_PLATFORM, as tests
// do) is no such run. False until set.
void SetNoDisplay(bool AValue);
bool NoDisplay();
// Writes the text and a line feed to standard error (UTF-8, each CR LF a
// line feed) at once.
void WriteStandardError(const QString& AText);

// The Qt cursor shape of a VCL cursor value (crNone: the blank cursor;
// an unknown value: the arrow).
Qt::CursorShape CursorShapeOf(TCursor cursor);

// Custom screen cursors (the VCL's Screen.Cursors[n] for n the program
// picks): a cursor registered under a value is what CursorOf and the cursor
// service give for it. Registering a value again replaces it; unregistering
// forgets it. Not owned by anyone else: the registry keeps a copy.
void RegisterCursor(TCursor cursor, const QCursor& shape);
void UnregisterCursor(TCursor cursor);
bool CursorRegistered(TCursor cursor);
// The registered cursor of the value, else the built-in shape.
QCursor CursorOf(TCursor cursor);

class TQtMessageBoxService : public IMessageBoxService
{
public:
    // Shows the box modally over the active window and returns the code of
    // the button pressed (closing the box answers its escape button).
    int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) override;
    // A QMessageBox with the title as its text, the text as its informative
    // text and a push button per button (the default one default); a word
    // too wide for it breaks inside as in CreateMessageBox.
    int ShowCustomMessageBox(const TCustomMessageBox& box) override;
    static std::unique_ptr<QMessageBox> CreateCustomMessageBox(const TCustomMessageBox& box, QWidget* parent);

    // The box of a flag set, not shown: its buttons carry their Windows
    // codes (CodeOfButton), the default button is MB_DEFBUTTONn, the icon
    // that of MB_ICONxxx; it stays on top when asked (MB_TOPMOST,
    // MB_SYSTEMMODAL) or when the active window does. Every character of
    // the text is drawn: a word too wide for the box (a long name, a run of
    // escaped spaces) gets a zero-width space (U+200B) after each escape and
    // every few characters, so that it wraps; the box's text() holds them,
    // what it copies to the clipboard does not.
    static std::unique_ptr<QMessageBox> CreateMessageBox(
        const QString& text, const QString& caption, unsigned flags, QWidget* parent);
    // The Windows code of a button of a box made by CreateMessageBox; 0 for
    // none.
    static int CodeOfButton(const QMessageBox& box, const QObject* button);
};

// The message box of a run without a display: nothing is shown and
// nothing waits. The caption, the text and the answer go to the log (as
// without a message box); the text of a box with the error or warning icon
// also goes to standard error, unless AToStandardError is false (a run
// that says its own outcome there: the log only). Answers the default
// button's code.
class TNoDisplayMessageBoxService : public IMessageBoxService
{
public:
    explicit TNoDisplayMessageBoxService(bool AToStandardError = true)
        : FToStandardError(AToStandardError)
    {
    }
    int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) override;
    int ShowCustomMessageBox(const TCustomMessageBox& box) override;

private:
    bool FToStandardError;
};

class TQtCursorService : public ICursorService
{
public:
    ~TQtCursorService() override;
    TCursor ScreenCursor() override { return FCursor; }
    // crDefault removes the override cursor this service set.
    void SetScreenCursor(TCursor cursor) override;

private:
    TCursor FCursor = crDefault;
    bool FOverridden = false;
};

class TQtFolderDialogService : public IFolderDialogService
{
public:
    bool BrowseForFolder(const QString& title, const QString& root, QString& folder) override;
};

class TDesktopLauncher : public IShellLauncher
{
public:
    // QDesktopServices::openUrl for http, https, mailto and file addresses;
    // anything else is refused (false) without being passed on.
    bool OpenUrl(const QUrl& url) override;
};
