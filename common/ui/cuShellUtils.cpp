/*
 * Shows files in the desktop file manager and moves file lists through the clipboard.
 * ShowInExplorer checks the item, looks for org.freedesktop.FileManager1 on the bus that ShellBus
 * picks, and otherwise opens the containing folder through ShellExecuteChecked. FilesToMimeData
 * and MimeDataToFiles encode and decode the uri-list and gnome formats plus the KDE cut mark; the
 * clipboard functions wrap them. BusAddress is shared state: SetShellBusAddress changes it and
 * closes the named connection, and ShellBus reads it on every call.
 */
#include "cuShellUtils.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

// Menu texts in English and Russian, chosen by GetLocalizedString.
inline constexpr TLocalizedText SShellOpen { u"Open", u"Открыть" };
inline constexpr TLocalizedText SShowInFolder { u"Show in folder", u"Показать в папке" };

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCutSelection = QStringLiteral("application/x-kde-cutselection");
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// The name of the connection to a set bus address; SetShellBusAddress closes it by this name when
// the address changes.
const QString kShellBusName = QStringLiteral("quorvin-shell-bus");
// Longer names are not taken from a file list.
constexpr int kMaxPastedNameLength = 1024;

QString& BusAddress()
{
    // Empty means the session bus.
    static QString address;
    return address;
}

QDBusConnection ShellBus()
{
    if (!BusAddress().isEmpty())
        return QDBusConnection::connectToBus(BusAddress(), kShellBusName);
    // Without a session bus address or the user's bus socket the bus
    // library would try to launch a bus: then there is no file manager to
    // ask.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtimeBus)))
        return QDBusConnection(QString());
    return QDBusConnection::sessionBus();
}

bool FileManagerAvailable(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* bus_interface = bus.interface();
    if (!bus_interface)
        return false;
    // A running owner of the service is checked first; failing that, a service the bus can start
    // also counts.
    const QDBusReply<bool> owned = bus_interface->isServiceRegistered(kFileManager);
    if (owned.isValid() && owned.value())
        return true;
    const QDBusReply<QStringList> activatable = bus_interface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kFileManager);
}

// A local file address as a path; empty for anything else.
QString LocalPathOf(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    // Lines starting with '#' are comments in a uri-list; trimming also drops the '\r' of a CR LF
    // line end.
    if (text.isEmpty() || text.startsWith('#'))
        return QString();
    QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return QString();
    // Any host other than empty or "localhost" names another machine, so the address is skipped.
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QString();
    // With the host cleared, toLocalFile gives "/path" rather than a "//localhost/path" form.
    url.setHost(QString());
    const QString path = url.toLocalFile();
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    return path;
}

bool AppendPaths(const QList<QByteArray>& lines, QStringList& files)
{
    bool added = false;
    for (const QByteArray& line : lines) {
        const QString path = LocalPathOf(line);
        if (path.isEmpty())
            continue;
        // The length is counted in UTF-16 code units; a longer name is logged and skipped, and the
        // rest of the list goes on.
        if (path.size() > kMaxPastedNameLength) {
            WriteLogWarning(
                QStringLiteral("PasteFilesFromClipboard.NameTooLong ") + QString::number(path.size()));
            continue;
        }
        files << path;
        added = true;
    }
    return added;
}

} // namespace

QString FileUrlToPath(const QString& text)
{
    if (!text.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive))
        return text;
    QString path = QUrl::fromPercentEncoding(text.mid(7).toUtf8());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString FileToUri(const QString& fileName)
{
    return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toEncoded());
}

bool ShowInExplorer(const QString& path, bool isFolder)
{
    QString item = path;
    if (isFolder) {
        // The size check keeps "/" itself from becoming empty.
        if (item.size() > 1 && item.endsWith(QLatin1Char('/')))
            item.chop(1);
        if (item.isEmpty() || !QFileInfo(item).isDir())
            return false;
    } else if (item.isEmpty() || !QFileInfo::exists(item) || QFileInfo(item).isDir()) {
        return false;
    }
    const QFileInfo info(item);
    const QDBusConnection bus = ShellBus();
    if (FileManagerAvailable(bus)) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kFileManager, kFileManagerPath, kFileManager, QStringLiteral("ShowItems"));
        // ShowItems takes a list of addresses and a startup id, here empty.
        call << QStringList { FileToUri(info.absoluteFilePath()) } << QString();
        // Lets the bus start a file manager that is only activatable.
        call.setAutoStartService(true);
        // Sent without waiting: a file manager that starts first would
        // keep the program waiting.
        if (bus.send(call))
            return true;
    }
    // Fallback: the containing folder, ended with "/", opens through the launcher, and its result
    // is the answer.
    QString folder = info.absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return ShellExecuteChecked(folder, QString(), QStringLiteral("open"), SW_SHOWNORMAL, false);
}

void ShowShellContextMenu(QWidget* ownerWindow, const QString& path, const QPoint& point)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.exists()) {
        QApplication::beep();
        return;
    }
    QMenu menu(ownerWindow);
    QAction* open = menu.addAction(GetLocalizedString(SShellOpen));
    // For a file that IsLaunchableFile accepts, Open is shown disabled rather than hidden; a
    // folder can always be opened.
    open->setEnabled(info.isDir() || !IsLaunchableFile(path));
    QAction* show = menu.addAction(GetLocalizedString(SShowInFolder));
    QAction* copy = menu.addAction(GetLocalizedString(SCopy));
    // exec blocks until an action is chosen or the menu is dismissed; a dismissal returns null and
    // matches none of the three.
    const QAction* chosen = menu.exec(point);
    if (chosen == open)
        ShellOpen(path);
    else if (chosen == show)
        ShowInExplorer(path, info.isDir());
    else if (chosen == copy)
        CopyFilesToClipboard({ path }, false);
}

void FilesToMimeData(const QStringList& files, bool cut, QMimeData& data)
{
    QByteArray uriList;
    QByteArray gnome = cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    for (const QString& file : files) {
        const QByteArray uri = FileToUri(file).toLatin1();
        // FileToUri gives percent-encoded text, so toLatin1 keeps every address whole.
        uriList += uri + "\r\n";
        gnome += '\n' + uri;
    }
    data.setData(kUriList, uriList);
    data.setData(kGnomeCopiedFiles, gnome);
    if (cut)
        data.setData(kKdeCutSelection, QByteArrayLiteral("1"));
    else
        data.removeFormat(kKdeCutSelection);
}

bool MimeDataToFiles(const QMimeData& data, QStringList& files, bool* cut)
{
    // The KDE mark counts whichever list format is present.
    bool isCut = data.data(kKdeCutSelection).trimmed() == "1";
    bool added = false;
    if (data.hasFormat(kUriList)) {
        added = AppendPaths(data.data(kUriList).split('\n'), files);
        if (data.hasFormat(kGnomeCopiedFiles))
            isCut = isCut || data.data(kGnomeCopiedFiles).split('\n').value(0).trimmed() == "cut";
    } else if (data.hasFormat(kGnomeCopiedFiles)) {
        QList<QByteArray> lines = data.data(kGnomeCopiedFiles).split('\n');
        // The first line is the action, taken off so it is never read as an address.
        const QByteArray action = lines.isEmpty() ? QByteArray() : lines.takeFirst().trimmed();
        isCut = isCut || action == "cut";
        added = AppendPaths(lines, files);
    }
    if (cut)
        *cut = isCut;
    return added;
}

void CopyFilesToClipboard(const QStringList& files, bool cut)
{
    auto data = std::make_unique<QMimeData>();
    FilesToMimeData(files, cut, *data);
    // The clipboard takes ownership of the data; the unique_ptr frees it only if FilesToMimeData
    // throws first.
    QGuiApplication::clipboard()->setMimeData(data.release());
}

bool PasteFilesFromClipboard(QStringList& list)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // With no clipboard data the answer is false and the list is unchanged.
    return data && MimeDataToFiles(*data, list);
}

void SetShellBusAddress(const QString& address)
{
    if (address == BusAddress())
        return;
    // The old named connection is closed so the next ShellBus connects to the new address.
    if (!BusAddress().isEmpty())
        QDBusConnection::disconnectFromBus(kShellBusName);
    BusAddress() = address;
}
