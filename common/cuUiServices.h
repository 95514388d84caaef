// The visual services that code below the user interface calls through
// cuUtils (the message box, the screen cursor, the folder dialog, and the
// launcher that opens links and documents). The user interface installs
// its implementations at start-up (InstallCommonUiServices in common/ui);
// tests install scripted ones. Without an installed service:
// - the message box logs its text and answers the default button,
// - the screen cursor is only remembered,
// - the folder dialog chooses nothing,
// - the launcher opens nothing (every open fails with code 31).
//
// The services are not owned: whoever installs one keeps it alive until it
// installs another (or nullptr). Install and use on the user interface
// thread.
#pragma once

#include "common/cuUtils.h"

#include <QList>
#include <QString>

class QUrl;

// A button of a question with buttons of its own: its text and the code
// the question answers when it is chosen.
struct TMessageBoxButton
{
    QString Caption;
    int Code = 0;
};

// A question with buttons of its own (a task dialog): a caption, a title
// line above the text, an icon of the MB_ICONxxx flags, the buttons in
// order, the code of the default button and the code answered by Esc or
// closing the window.
struct TCustomMessageBox
{
    QString Caption;
    QString Title;
    QString Text;
    unsigned Icon = 0;
    QList<TMessageBoxButton> Buttons;
    int DefaultCode = 0;
    int EscapeCode = 0;
};

class IMessageBoxService
{
public:
    virtual ~IMessageBoxService() = default;
    // Shows the box with the final text and caption and the Windows flags;
    // returns the Windows code of the button chosen.
    virtual int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) = 0;
    // Shows the question; returns the code of the button chosen. The base
    // answers the default code.
    virtual int ShowCustomMessageBox(const TCustomMessageBox& box) { return box.DefaultCode; }
};

// The question through the installed message box; without one the title
// and text are logged and the default code answered. An empty caption is
// the application's title.
int ShowCustomMessageBox(const TCustomMessageBox& box);

class ICursorService
{
public:
    virtual ~ICursorService() = default;
    virtual TCursor ScreenCursor() = 0;
    virtual void SetScreenCursor(TCursor cursor) = 0;
};

class IFolderDialogService
{
public:
    virtual ~IFolderDialogService() = default;
    // folder is empty or an existing folder to start at; root, when not
    // empty, is the folder the choice must stay under.
    virtual bool BrowseForFolder(const QString& title, const QString& root, QString& folder) = 0;
};

class IShellLauncher
{
public:
    virtual ~IShellLauncher() = default;
    // Opens an already checked address: an http, https or mailto link, or
    // a file: address of a local document or folder that is not
    // executable. True when the desktop took it.
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// Each returns the service installed before.
IMessageBoxService* SetMessageBoxService(IMessageBoxService* service);
ICursorService* SetCursorService(ICursorService* service);
IFolderDialogService* SetFolderDialogService(IFolderDialogService* service);
IShellLauncher* SetShellLauncher(IShellLauncher* service);

// The Windows codes of the buttons of a flag set, in their order (OK for
// an unknown set).
QList<int> MessageBoxButtons(unsigned flags);

// The caption a message box shows when the caller gives none and the
// localization has no original title: the application's title. The user
// interface may set the title it shows in window bars.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// True when opening this local file is refused: an execute permission
// bit, or the type of a program, script, installer or desktop entry. The
// file is looked at by its bytes (EncodeFileName), every link followed.
bool IsLaunchableFile(const QString& fileName);
// The file: address of a local path by its bytes: a byte that is no UTF-8
// (DecodeFileName) is written as that byte, percent-encoded, never as
// another character. Other paths as QUrl::fromLocalFile gives them.
QUrl LocalFileUrl(const QString& path);
// The local path of a file: address by its bytes (LocalFileUrl read back);
// as QUrl::toLocalFile gives it for an address naming another computer.
QString LocalFileOfUrl(const QUrl& url);

// The application's standard display of an exception: its message in the
// message box with the error icon (the class's message for our own
// exceptions). Logs nothing; callers that log do so themselves.
void ShowException(const std::exception& e);
