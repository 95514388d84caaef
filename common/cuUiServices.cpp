/*
 * Implements the visual services used below the user interface: a message box, a busy cursor, a
 * folder dialog and opening of links and documents. Each goes through a service pointer installed
 * by a setter and falls back to logging or a default answer when none is installed. The busy
 * cursor shares one nesting counter and a saved cursor between BeginBusyCursor, EndBusyCursor and
 * the plain counter calls. Every open passes through OpenTarget, which turns the target into a
 * checked address before the launcher sees it and answers with a ShellExecute-style code that the
 * public calls turn into a result, an exception or a message.
 */
#include "cuUiServices.h"

#include "cuFileSystem.h"
#include "cuLocalization.h"
#include "cuLog.h"
#include "cuStdRES.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Each text holds an English and a Russian form; %1 is filled with the address or the shown path
// by OpenFailureText.
inline constexpr TLocalizedText SOpenFileNoProgram {
    u"The file could not be opened: no program is set for files of its type. It was saved as \"%1\".",
    u"Файл не\u00A0удалось открыть: для файлов этого типа не\u00A0задана программа. Он сохранен как \"%1\"."
};
inline constexpr TLocalizedText SOpenFolderNoProgram {
    u"The folder \"%1\" could not be opened: no program is set to open folders.",
    u"Папку \"%1\" не\u00A0удалось открыть: не\u00A0задана программа для открытия папок."
};
inline constexpr TLocalizedText SOpenAddressNoProgram {
    u"The address \"%1\" could not be opened: no program is set to open it.",
    u"Адрес \"%1\" не\u00A0удалось открыть: не\u00A0задана программа для его открытия."
};
inline constexpr TLocalizedText SOpenFileRefused { u"The file \"%1\" was not opened: it could run a program.",
    u"Файл \"%1\" не\u00A0открыт: он может запустить программу." };
inline constexpr TLocalizedText SOpenAddressRefused {
    u"The address \"%1\" was not opened: only web and e-mail addresses are opened.",
    u"Адрес \"%1\" не\u00A0открыт: открываются только адреса сайтов и\u00A0электронной почты."
};
inline constexpr TLocalizedText SOpenAddressFailed { u"The address \"%1\" could not be opened.",
    u"Адрес \"%1\" не\u00A0удалось открыть." };

// Installed services, not owned; nullptr selects the fallback of each public call.
IMessageBoxService* gMessageBox = nullptr;
ICursorService* gCursor = nullptr;
IFolderDialogService* gFolderDialog = nullptr;
IShellLauncher* gLauncher = nullptr;
QString gApplicationTitle;

// Nesting depth of busy sections; 0 means no busy section is open.
std::atomic<int> gBusyCount { 0 };
// The cursor put back when the outermost busy section ends.
TCursor gSavedCursor = crDefault;
// Stands in for the screen cursor while no cursor service is installed, so ScreenCursor reports
// what was last shown.
TCursor gHeadlessCursor = crDefault;

// Callers treat any code above 32 as success, as with ShellExecute; this value only needs to lie
// above that bound.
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
    // The compare-exchange loop reloads v whenever another thread changed the counter, so the
    // counter never drops below 0 even when an end has no matching begin.
    int v = gBusyCount.load();
    do {
        if (v <= 0) {
            LogLine(QStringLiteral("%1 without a matching begin").arg(QLatin1String(what)));
            return 0;
        }
    } while (!gBusyCount.compare_exchange_weak(v, v - 1));
    // Returning the old value lets EndBusyCursor tell that it closed the outermost section, which
    // is when v is 1.
    return v;
}

bool IsAllowedLinkScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto");
}

// A target's leading scheme ("https:"), the scheme captured.
const QRegularExpression& SchemeRe()
{
    // A drive-letter path such as C:\x also matches, with scheme c, so OpenTarget refuses it as a
    // link instead of treating it as a file.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    return re;
}

// A local path looked at by its bytes (a byte that is no UTF-8 is that
// byte), every link followed; false when nothing is there.
bool StatLocal(const QString& APath, struct stat& AInfo)
{
    // A NUL would cut the byte string that stat reads, which could make it check another path, so
    // such paths count as absent.
    return !APath.isEmpty() && !APath.contains(QChar(u'\0'))
        && ::stat(EncodeFileName(APath).constData(), &AInfo) == 0;
}

bool IsLocalFolder(const QString& APath)
{
    struct stat st
    {
    };
    return StatLocal(APath, st) && S_ISDIR(st.st_mode);
}

// The path as the system resolves it, by its bytes; the path as given when
// it cannot be resolved.
QString ResolvedLocal(const QString& APath)
{
    // RealPath gives an empty string when it cannot resolve the path; the path is then used as
    // given.
    const QString resolved = RealPath(APath);
    return resolved.isEmpty() ? APath : resolved;
}

// A byte that is no UTF-8 (DecodeFileName keeps it as U+DC80-U+DCFF).
bool HoldsStrayByte(const QString& APath)
{
    return std::any_of(
        APath.begin(), APath.end(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; });
}

// Opens the target with the desktop's handler after the checks; a
// ShellExecute code.
int OpenTarget(const QString& target, const QString& verb)
{
    // Only open, explore and edit are handled; an empty verb counts as open, and anything else
    // ends as "no program".
    const QString v = verb.toLower();
    if (!v.isEmpty() && v != QLatin1String("open") && v != QLatin1String("explore")
        && v != QLatin1String("edit"))
        return SE_ERR_NOASSOC;
    if (target.isEmpty())
        return SE_ERR_FNF;
    QUrl url;
    if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        url = QUrl(QStringLiteral("http://") + target, QUrl::TolerantMode);
    } else if (const QRegularExpressionMatch m = SchemeRe().match(target); m.hasMatch()) {
        // Any scheme other than http, https or mailto, file: included, is refused, so local files
        // are reached only through the path branch below.
        if (!IsAllowedLinkScheme(m.captured(1).toLower())) {
            LogLine(QStringLiteral("ShellOpen.Refused ") + target);
            return SE_ERR_ACCESSDENIED;
        }
        url = QUrl(target, QUrl::TolerantMode);
    } else {
        // By its bytes: the file or folder the path names, never one whose
        // name only looks the same.
        struct stat st
        {
        };
        const bool there = StatLocal(target, st);
        // A trailing slash asks for a folder, so an existing regular file named that way is
        // handled as missing.
        if (!there || (target.endsWith(QLatin1Char('/')) && !S_ISDIR(st.st_mode))) {
            if (target.endsWith(QLatin1Char('/')))
                return SE_ERR_PNF;
            // The error code tells whether the file or its folder is missing: "/tmp/none.txt"
            // gives SE_ERR_FNF when /tmp exists, and "/none/x.txt" gives SE_ERR_PNF.
            return IsLocalFolder(QFileInfo(target).absolutePath()) ? SE_ERR_FNF : SE_ERR_PNF;
        }
        const QString path = ResolvedLocal(target);
        // The check runs on the resolved path, so a link that leads to a program is refused just
        // as the program itself would be.
        if (!S_ISDIR(st.st_mode) && IsLaunchableFile(path)) {
            LogLine(QStringLiteral("ShellOpen.Refused ") + ShownPath(target));
            return SE_ERR_ACCESSDENIED;
        }
        url = LocalFileUrl(path);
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
    // Without a launcher, or when the desktop does not take the address, the result is "no
    // program".
    if (!gLauncher || !gLauncher->OpenUrl(url))
        return SE_ERR_NOASSOC;
    return kShellSuccess;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// True when OpenTarget takes the target for a link rather than a local
// file or folder.
bool IsAddressTarget(const QString& target)
{
    return target.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
        || SchemeRe().match(target).hasMatch();
}

// What the user is told when opening the target failed with the code; a
// local path named as messages name files.
QString OpenFailureText(const QString& ATarget, int code)
{
    // The same test OpenTarget uses picks between address wording and file wording, so the message
    // matches the branch that failed.
    if (IsAddressTarget(ATarget)) {
        const QString& target = ATarget;
        if (code == SE_ERR_NOASSOC)
            return FormatLocalizedString(SOpenAddressNoProgram, { target });
        if (code == SE_ERR_ACCESSDENIED)
            return FormatLocalizedString(SOpenAddressRefused, { target });
        return FormatLocalizedString(SOpenAddressFailed, { target });
    }
    const QString target = ShownPath(ATarget);
    if (code == SE_ERR_NOASSOC)
        return FormatLocalizedString(
            IsLocalFolder(ATarget) ? SOpenFolderNoProgram : SOpenFileNoProgram, { target });
    if (code == SE_ERR_ACCESSDENIED)
        return FormatLocalizedString(SOpenFileRefused, { target });
    // A shown path ending in '/' names a folder, so a folder-shaped target gets the path message
    // whatever the code.
    if (code == SE_ERR_PNF || target.endsWith(QLatin1Char('/')))
        return FormatLocalizedString(SPathNotFound, { target });
    return FormatLocalizedString(SFileNotFound, { target });
}

} // namespace

IMessageBoxService* SetMessageBoxService(IMessageBoxService* service)
{
    // std::exchange hands back the service installed before, so a test can put it back when it is
    // done.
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
    // An empty title falls back to the Qt application name.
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
    // The default-button bits count from 0, so MB_YESNO | MB_DEFBUTTON2 gives index 1 and IDNO; an
    // index past the buttons answers the first button.
    const qsizetype i = (flags & MB_DEFMASK) >> 8;
    return i < buttons.size() ? buttons.at(i) : buttons.first();
}

QString MessageBoxText(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar last = text.back();
    // A period is added only after a visible character other than '.' and '?': "Saved" becomes
    // "Saved.", while "Done!" ('!' is 33) and text ending in a space are left as they are.
    if (last.unicode() > 33 && last != QLatin1Char('.') && last != QLatin1Char('?'))
        return text + QLatin1Char('.');
    return text;
}

int ShowMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    const QString shown = MessageBoxText(text);
    QString title = caption;
    // The caption falls back first to the localization's original title, then to ApplicationTitle.
    if (title.isEmpty())
        title = OriginalApplicationTitle();
    if (title.isEmpty())
        title = ApplicationTitle();
    if (!gMessageBox) {
        // With no box installed, the default button answers, so code that runs without a user
        // interface still goes on.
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
    // The outermost section remembers the cursor to restore; a nested section changes the cursor
    // only for a cursor other than the hourglass.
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
    // The saved cursor comes back only when the outermost section ends; an unmatched end is logged
    // and changes nothing.
    if (DecrementBusy("EndBusyCursor") == 1)
        ShowCursor(gSavedCursor);
}

void IncBusyCount()
{
    // Changes only the depth and shows no cursor; a later BeginBusyCursor then treats itself as
    // nested and does not save the screen cursor.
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
    // While busy, this changes which cursor the outermost end restores; otherwise it shows the
    // cursor at once.
    if (gBusyCount.load() > 0)
        gSavedCursor = cursor;
    else
        ShowCursor(cursor);
}

// ---------------------------------------------------------------------------
// Documents, links, mail, folder dialog

bool IsLaunchableFile(const QString& fileName)
{
    // The file a link leads to, by its bytes.
    const QString path = ResolvedLocal(fileName);
    struct stat st
    {
    };
    const bool there = StatLocal(path, st);
    // A folder is never launchable, even with its execute bits set.
    if (there && S_ISDIR(st.st_mode))
        return false;
    // Any execute bit counts, for owner, group or others.
    if (there && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    static const QStringList extensions
        = { QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"), QStringLiteral("cmd"),
              QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("scr"), QStringLiteral("pif"),
              QStringLiteral("cpl"), QStringLiteral("vbs"), QStringLiteral("vbe"), QStringLiteral("wsf"),
              QStringLiteral("wsh"), QStringLiteral("hta"), QStringLiteral("ps1"), QStringLiteral("lnk"),
              QStringLiteral("reg"), QStringLiteral("jar"), QStringLiteral("desktop"), QStringLiteral("sh"),
              QStringLiteral("run"), QStringLiteral("appimage"), QStringLiteral("py"), QStringLiteral("pl") };
    if (extensions.contains(ExtractFileExtNoDot(TFileSystem::FileNameOf(path)), Qt::CaseInsensitive))
        return true;
    static const char* const types[] = { "application/x-executable", "application/x-pie-executable",
        "application/x-sharedlib", "application/x-shellscript", "application/x-desktop",
        "application/x-ms-dos-executable", "application/x-msdownload",
        "application/vnd.microsoft.portable-executable", "application/x-msi", "application/x-java-archive",
        "application/x-perl", "text/x-python", "application/x-ruby", "application/vnd.appimage",
        "application/x-bat", "application/x-ms-shortcut" };
    // The type by the name and the first bytes of a regular file (read
    // through its bytes), by the name alone for anything else.
    QMimeType type;
    if (there && S_ISREG(st.st_mode)) {
        // If the file cannot be opened, the error is swallowed and the type is guessed from the
        // name alone below.
        try {
            QFile file;
            OpenRegularFileForReading(file, path);
            type = QMimeDatabase().mimeTypeForFileNameAndData(path, &file);
        } catch (const std::exception&) {
        }
    }
    if (!type.isValid())
        type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // inherits also matches subtypes, so a type derived from any listed type is refused too.
    for (const char* t : types)
        if (type.inherits(QLatin1String(t)))
            return true;
    return false;
}

QUrl LocalFileUrl(const QString& path)
{
    // Paths that decode cleanly use Qt's own conversion; only paths with stray bytes are built by
    // hand.
    if (!HoldsStrayByte(path))
        return QUrl::fromLocalFile(path);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Percent-encoded bytes that are no UTF-8 stay encoded in the address.
    url.setPath(QString::fromLatin1(EncodeFileName(path).toPercentEncoding("/")), QUrl::StrictMode);
    return url;
}

QString LocalFileOfUrl(const QUrl& url)
{
    // An address with a host names another computer and is left to Qt's conversion.
    if (!url.isLocalFile() || !url.host().isEmpty())
        return url.toLocalFile();
    // Reverses LocalFileUrl: the percent-decoded bytes go back through DecodeFileName, so a stray
    // byte returns as the same U+DCxx character.
    return DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool ShellExecuteChecked(const QString& fileName, const QString& parameters, const QString& verb, int showCmd,
    bool raiseOnError, int* result)
{
    int code = 0;
    {
        // The busy cursor lasts only while OpenTarget runs and is restored before any exception
        // below is thrown.
        TBusyCursor busy;
        code = OpenTarget(fileName, verb);
    }
    if (result)
        *result = code;
    if (code > 32)
        return true;
    if (!raiseOnError)
        return false;
    // A refused or missing target whose name ends in '/' is reported as a missing path, like
    // SE_ERR_PNF.
    if (code == SE_ERR_PNF
        || ((code == SE_ERR_FNF || code == SE_ERR_ACCESSDENIED) && fileName.endsWith(QLatin1Char('/'))))
        throw Exception(FormatPickedString(SPathNotFound, { fileName }));
    if (code == SE_ERR_FNF || code == SE_ERR_ACCESSDENIED)
        throw Exception(FormatPickedString(SFileNotFound, { fileName }));
    // Any other code, SE_ERR_NOASSOC included, gives the technical message with the code and the
    // quoted name.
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
    // Every failure throws, so the true result only means success; the exception carries the
    // technical text and the text meant for the user.
    if (code <= 32)
        throw EShellOpenError(
            Format(QStringLiteral("ShellExecute error (%d) to open "), { code }) + Quoted(fileName),
            OpenFailureText(fileName, code));
    return true;
}

bool SendMailTo(const QString& address)
{
    // An invalid address is rejected before any cursor or launcher is involved.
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
    // A start folder that is not an existing folder is cleared before the dialog check, so the
    // caller sees it empty even when no dialog is installed.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        folder.clear();
    if (!gFolderDialog)
        return false;
    QString chosen = folder;
    // The dialog works on a copy, so a cancelled or empty choice leaves folder as it was after the
    // check above.
    if (!gFolderDialog->BrowseForFolder(title, root, chosen) || chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

void ShowException(const std::exception& e)
{
    // An open failure shows its user text instead of the technical message built by ShellOpen.
    const auto* open = dynamic_cast<const EShellOpenError*>(&e);
    ShowMessageBox(open ? open->ShownText() : ExceptionMessage(e), QString(), MB_OK | MB_ICONERROR);
}
