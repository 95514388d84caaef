// The desktop's file services: showing a file in the file manager, a
// context menu of file actions, and file lists on the clipboard.
//
// Nothing here runs a program or goes through a shell. The file manager is
// asked over the session bus (org.freedesktop.FileManager1 ShowItems);
// without it the containing folder opens through the launcher of
// ShellOpen (common/cuUtils.h), which never opens an executable file.
// File lists travel as text/uri-list plus x-special/gnome-copied-files
// (and application/x-kde-cutselection for a cut); only local file
// addresses are read back.
//
// User interface thread only.
#pragma once

#include <QString>
#include <QStringList>

class QMimeData;
class QPoint;
class QWidget;

// A text beginning with "file:///" (in any case) becomes the local path it
// names: the leading "/" is kept, every percent escape is decoded (UTF-8),
// and the path ends with exactly one "/". Any other text is returned
// unchanged.
QString FileUrlToPath(const QString& text);

// The address of a local file as a file manager expects it
// ("file:///home/a%20b"); a relative name is made absolute first.
QString FileToUri(const QString& fileName);

// Shows the item in the file manager: a folder loses one trailing "/" and
// must exist, a file must exist (and not be a folder); otherwise nothing
// is called and the answer is false. When the session bus offers the file
// manager service (running or startable), the item is shown selected
// there, without waiting for the file manager to start, and the answer is
// true; otherwise its containing folder opens through the launcher and the
// answer is whether it opened. Raises nothing.
bool ShowInExplorer(const QString& path, bool isFolder);

// A context menu of file actions for the path at the screen point:
// "Open" (not offered for an executable file), "Show in folder" and
// "Copy". An empty path shows nothing; a path that does not exist beeps and
// shows nothing. The chosen action runs before the call returns; its error
// (a refused open) passes on to the caller.
void ShowShellContextMenu(QWidget* ownerWindow, const QString& path, const QPoint& point);

// Puts the file list on the clipboard (replacing what it held) as copied
// or, with cut, as cut files.
void CopyFilesToClipboard(const QStringList& files, bool cut);
// Appends the local files of a file list on the clipboard to the list;
// true when at least one was added.
bool PasteFilesFromClipboard(QStringList& list);

// The file list formats, for the clipboard and for drag and drop. The
// encoder sets text/uri-list (one address a line, each ended by CR LF),
// x-special/gnome-copied-files ("copy" or "cut", then one address a line)
// and, for a cut, application/x-kde-cutselection "1".
void FilesToMimeData(const QStringList& files, bool cut, QMimeData& data);
// The decoder reads text/uri-list, else x-special/gnome-copied-files, and
// appends every local file address (no host, or "localhost") as a path;
// other addresses, comments and names longer than 1,024 characters are
// skipped. cut (when given) tells whether the files were cut: a "cut"
// gnome list or a KDE cut mark. True when at least one name was appended.
bool MimeDataToFiles(const QMimeData& data, QStringList& files, bool* cut = nullptr);

// The bus the file manager is looked for on: the session bus when the
// address is empty (the default), else the bus at the address (tests use
// a private bus).
void SetShellBusAddress(const QString& address);
