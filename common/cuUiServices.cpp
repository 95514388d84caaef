#include "cuUiServices.h"

#include "cuLocalization.h"
#include "cuLog.h"
#include "cuStdRES.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>

namespace {

IMessageBoxService* gMessageBox = nullptr;
ICursorService* gCursor = nullptr;
IFolderDialogService* gFolderDialog = nullptr;
IShellLauncher* gLauncher = nullptr;
QString gApplicationTitle;

std::atomic<int> gBusyCount { 0 };
TCursor gSavedCursor = crDefault;
TCursor gHeadlessCursor = crDefault;

constexpr int kShellSuccess = 42;

void LogLine(const QString& text)
{
    WriteLog(text);
}

QString OriginalApplicationTitle()
{
    return Localization().ApplicationOriginalTitle();
}

void ShowCursor(TCursor cursor)
{
    if (gCursor)
        gCursor->SetScreenCursor(cursor);
    else
        gHeadlessCursor = cursor;
}

// Decrements the counter unless it is 0; the value before, or 0.
int DecrementBusy(const char* what)
{
    int v = gBusyCount.load();
    do {
        if (v <= 0) {
            LogLine(QStringLiteral("%1 without a matching begin").arg(QLatin1String(what)));
            return 0;
        }
    } while (!gBusyCount.compare_exchange_weak(v, v - 1));
    return v;
}

bool IsAllowedLinkScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto");
}

// Opens the target with the desktop's handler after the checks; a
// ShellExecute code.
int OpenTarget(const QString& target, const QString& verb)
{
    const QString v = verb.toLower();
    if (!v.isEmpty() && v != QLatin1String("open") && v != QLatin1String("explore")
        && v != QLatin1String("edit"))
        return SE_ERR_NOASSOC;
    if (target.isEmpty())
        return SE_ERR_FNF;
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    QUrl url;
    if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        url = QUrl(QStringLiteral("http://") + target, QUrl::TolerantMode);
    } else if (const QRegularExpressionMatch m = schemeRe.match(target); m.hasMatch()) {
        if (!IsAllowedLinkScheme(m.captured(1).toLower())) {
            LogLine(QStringLiteral("ShellOpen.Refused ") + target);
            return SE_ERR_ACCESSDENIED;
        }
        url = QUrl(target, QUrl::TolerantMode);
    } else {
        const QFileInfo info(target);
        if (!info.exists() || (target.endsWith(QLatin1Char('/')) && !info.isDir())) {
            if (target.endsWith(QLatin1Char('/')))
                return SE_ERR_PNF;
            return QFileInfo(info.absolutePath()).isDir() ? SE_ERR_FNF : SE_ERR_PNF;
        }
        const QString path = info.canonicalFilePath();
        if (!info.isDir() && IsLaunchableFile(path)) {
            LogLine(QStringLiteral("ShellOpen.Refused ") + target);
            return SE_ERR_ACCESSDENIED;
        }
        url = QUrl::fromLocalFile(path);
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (url.scheme() != QLatin1String("file") && !IsAllowedLinkScheme(scheme)))
        return SE_ERR_FNF;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty())
        return SE_ERR_FNF;
    if (scheme == QLatin1String("mailto") && !IsEMailAddress(url.path())) {
        LogLine(QStringLiteral("ShellOpen.Refused ") + target);
        return SE_ERR_ACCESSDENIED;
    }
    if (!gLauncher || !gLauncher->OpenUrl(url))
        return SE_ERR_NOASSOC;
    return kShellSuccess;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

IMessageBoxService* SetMessageBoxService(IMessageBoxService* service)
{
    return std::exchange(gMessageBox, service);
}

ICursorService* SetCursorService(ICursorService* service)
{
    return std::exchange(gCursor, service);
}

IFolderDialogService* SetFolderDialogService(IFolderDialogService* service)
{
    return std::exchange(gFolderDialog, service);
}

IShellLauncher* SetShellLauncher(IShellLauncher* service)
{
    return std::exchange(gLauncher, service);
}

void SetApplicationTitle(const QString& title)
{
    gApplicationTitle = title;
}

QString ApplicationTitle()
{
    return gApplicationTitle.isEmpty() ? QCoreApplication::applicationName() : gApplicationTitle;
}

// ---------------------------------------------------------------------------
// Message box

QList<int> MessageBoxButtons(unsigned flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return { IDOK, IDCANCEL };
    case MB_ABORTRETRYIGNORE:
        return { IDABORT, IDRETRY, IDIGNORE };
    case MB_YESNOCANCEL:
        return { IDYES, IDNO, IDCANCEL };
    case MB_YESNO:
        return { IDYES, IDNO };
    case MB_RETRYCANCEL:
        return { IDRETRY, IDCANCEL };
    case MB_CANCELTRYCONTINUE:
        return { IDCANCEL, IDTRYAGAIN, IDCONTINUE };
    default:
        return { IDOK };
    }
}

int DefaultMessageBoxResult(unsigned flags)
{
    const QList<int> buttons = MessageBoxButtons(flags);
    const qsizetype i = (flags & MB_DEFMASK) >> 8;
    return i < buttons.size() ? buttons.at(i) : buttons.first();
}

QString MessageBoxText(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar last = text.back();
    if (last.unicode() > 33 && last != QLatin1Char('.') && last != QLatin1Char('?'))
        return text + QLatin1Char('.');
    return text;
}

int ShowMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    const QString shown = MessageBoxText(text);
    QString title = caption;
    if (title.isEmpty())
        title = OriginalApplicationTitle();
    if (title.isEmpty())
        title = ApplicationTitle();
    if (!gMessageBox) {
        const int answer = DefaultMessageBoxResult(flags);
        LogLine(QStringLiteral("MessageBox ") + title + QStringLiteral(": ") + shown
            + QStringLiteral(" -> %1").arg(answer));
        return answer;
    }
    return gMessageBox->ShowMessageBox(shown, title, flags);
}

int ShowCustomMessageBox(const TCustomMessageBox& box)
{
    TCustomMessageBox shown = box;
    if (shown.Caption.isEmpty())
        shown.Caption = OriginalApplicationTitle();
    if (shown.Caption.isEmpty())
        shown.Caption = ApplicationTitle();
    if (!gMessageBox) {
        LogLine(QStringLiteral("MessageBox ") + shown.Caption + QStringLiteral(": ") + shown.Title + u' '
            + shown.Text + QStringLiteral(" -> %1").arg(shown.DefaultCode));
        return shown.DefaultCode;
    }
    return gMessageBox->ShowCustomMessageBox(shown);
}

// ---------------------------------------------------------------------------
// Busy cursor

TCursor ScreenCursor()
{
    return gCursor ? gCursor->ScreenCursor() : gHeadlessCursor;
}

void BeginBusyCursor(TCursor cursor)
{
    if (gBusyCount.load() == 0) {
        gSavedCursor = ScreenCursor();
        ShowCursor(cursor);
    } else if (cursor != crHourGlass) {
        ShowCursor(cursor);
    }
    gBusyCount.fetch_add(1);
}

void EndBusyCursor()
{
    if (DecrementBusy("EndBusyCursor") == 1)
        ShowCursor(gSavedCursor);
}

void IncBusyCount()
{
    gBusyCount.fetch_add(1);
}

void DecBusyCount()
{
    DecrementBusy("DecBusyCount");
}

int BusyCount()
{
    return gBusyCount.load();
}

void SetBusyRestoreCursor(TCursor cursor)
{
    if (gBusyCount.load() > 0)
        gSavedCursor = cursor;
    else
        ShowCursor(cursor);
}

// ---------------------------------------------------------------------------
// Documents, links, mail, folder dialog

bool IsLaunchableFile(const QString& fileName)
{
    const QFileInfo link(fileName);
    const QString canonical = link.canonicalFilePath();
    const QFileInfo info(canonical.isEmpty() ? fileName : canonical);
    if (info.isDir())
        return false;
    const QFile::Permissions exec = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (info.permissions() & exec)
        return true;
    static const QStringList extensions
        = { QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"), QStringLiteral("cmd"),
              QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("scr"), QStringLiteral("pif"),
              QStringLiteral("cpl"), QStringLiteral("vbs"), QStringLiteral("vbe"), QStringLiteral("wsf"),
              QStringLiteral("wsh"), QStringLiteral("hta"), QStringLiteral("ps1"), QStringLiteral("lnk"),
              QStringLiteral("reg"), QStringLiteral("jar"), QStringLiteral("desktop"), QStringLiteral("sh"),
              QStringLiteral("run"), QStringLiteral("appimage"), QStringLiteral("py"), QStringLiteral("pl") };
    if (extensions.contains(ExtractFileExtNoDot(info.fileName()), Qt::CaseInsensitive))
        return true;
    static const char* const types[] = { "application/x-executable", "application/x-pie-executable",
        "application/x-sharedlib", "application/x-shellscript", "application/x-desktop",
        "application/x-ms-dos-executable", "application/x-msdownload",
        "application/vnd.microsoft.portable-executable", "application/x-msi", "application/x-java-archive",
        "application/x-perl", "text/x-python", "application/x-ruby", "application/vnd.appimage",
        "application/x-bat", "application/x-ms-shortcut" };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const char* t : types)
        if (type.inherits(QLatin1String(t)))
            return true;
    return false;
}

bool ShellExecuteChecked(const QString& fileName, const QString& parameters, const QString& verb, int showCmd,
    bool raiseOnError, int* result)
{
    int code = 0;
    {
        TBusyCursor busy;
        code = OpenTarget(fileName, verb);
    }
    if (result)
        *result = code;
    if (code > 32)
        return true;
    if (!raiseOnError)
        return false;
    if (code == SE_ERR_PNF
        || ((code == SE_ERR_FNF || code == SE_ERR_ACCESSDENIED) && fileName.endsWith(QLatin1Char('/'))))
        throw Exception(FormatPickedString(SPathNotFound, { fileName }));
    if (code == SE_ERR_FNF || code == SE_ERR_ACCESSDENIED)
        throw Exception(FormatPickedString(SFileNotFound, { fileName }));
    throw Exception(
        Format(QStringLiteral("ShellExecute error (%d) to launch "), { code }) + Quoted(fileName));
}

bool ShellOpen(const QString& fileName, int showCmd)
{
    int code = 0;
    {
        TBusyCursor busy;
        code = OpenTarget(fileName, QStringLiteral("open"));
    }
    if (code <= 32)
        throw Exception(
            Format(QStringLiteral("ShellExecute error (%d) to open "), { code }) + Quoted(fileName));
    return true;
}

bool SendMailTo(const QString& address)
{
    if (!IsEMailAddress(address))
        return false;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    TBusyCursor busy;
    return gLauncher && gLauncher->OpenUrl(url);
}

bool BrowseForFolder(const QString& title, const QString& root, QString& folder)
{
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        folder.clear();
    if (!gFolderDialog)
        return false;
    QString chosen = folder;
    if (!gFolderDialog->BrowseForFolder(title, root, chosen) || chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

void ShowException(const std::exception& e)
{
    ShowMessageBox(ExceptionMessage(e), QString(), MB_OK | MB_ICONERROR);
}
