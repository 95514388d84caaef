#include "cuCommonUi.h"

#include "common/cuLog.h"
#include "common/ui/cuQtTranslation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cstdio>

namespace {

const char* const kCodeProperty = "quorvinResultCode";

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QAbstractButton* AddButton(QMessageBox& box, int code)
{
    QAbstractButton* button = nullptr;
    switch (code) {
    case IDOK:
        button = box.addButton(QMessageBox::Ok);
        break;
    case IDCANCEL:
        button = box.addButton(QMessageBox::Cancel);
        break;
    case IDABORT:
        button = box.addButton(QMessageBox::Abort);
        break;
    case IDRETRY:
        button = box.addButton(QMessageBox::Retry);
        break;
    case IDIGNORE:
        button = box.addButton(QMessageBox::Ignore);
        break;
    case IDYES:
        button = box.addButton(QMessageBox::Yes);
        break;
    case IDNO:
        button = box.addButton(QMessageBox::No);
        break;
    case IDTRYAGAIN:
        button = box.addButton(QStringLiteral("&Try Again"), QMessageBox::AcceptRole);
        break;
    case IDCONTINUE:
        button = box.addButton(QStringLiteral("&Continue"), QMessageBox::AcceptRole);
        break;
    default:
        break;
    }
    if (button)
        button->setProperty(kCodeProperty, code);
    return button;
}

bool IsUnder(const QString& path, const QString& root)
{
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    return p == r || p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

TQtMessageBoxService* gMessageBoxService = nullptr;
TQtCursorService* gCursorService = nullptr;
TQtFolderDialogService* gFolderDialogService = nullptr;
TDesktopLauncher* gLauncher = nullptr;
bool gNoDisplay = false;

// A box whose icon says an error or a warning: what it says is also a
// failure's or an error's text.
bool TellsOfFailure(unsigned AIcon)
{
    const unsigned icon = AIcon & MB_ICONMASK;
    return icon == MB_ICONERROR || icon == MB_ICONWARNING;
}

} // namespace

Qt::CursorShape CursorShapeOf(TCursor cursor)
{
    switch (cursor) {
    case crNone:
        return Qt::BlankCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crUpArrow:
        return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
        return Qt::WaitCursor;
    case crDrag:
        return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo:
        return Qt::ForbiddenCursor;
    case crHSplit:
        return Qt::SplitHCursor;
    case crVSplit:
        return Qt::SplitVCursor;
    case crMultiDrag:
        return Qt::DragCopyCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crHelp:
        return Qt::WhatsThisCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

namespace {

QHash<TCursor, QCursor>& CustomCursors()
{
    static QHash<TCursor, QCursor> cursors;
    return cursors;
}

} // namespace

void RegisterCursor(TCursor cursor, const QCursor& shape)
{
    CustomCursors().insert(cursor, shape);
}

void UnregisterCursor(TCursor cursor)
{
    CustomCursors().remove(cursor);
}

bool CursorRegistered(TCursor cursor)
{
    return CustomCursors().contains(cursor);
}

QCursor CursorOf(TCursor cursor)
{
    const auto it = CustomCursors().constFind(cursor);
    return it != CustomCursors().constEnd() ? it.value() : QCursor(CursorShapeOf(cursor));
}

void InstallCommonUiServices()
{
    static TQtMessageBoxService messageBox;
    static TNoDisplayMessageBoxService noDisplayMessageBox;
    static TQtCursorService cursor;
    static TQtFolderDialogService folderDialog;
    static TDesktopLauncher launcher;
    gMessageBoxService = &messageBox;
    gCursorService = &cursor;
    gFolderDialogService = &folderDialog;
    gLauncher = &launcher;
    if (gNoDisplay) {
        SetMessageBoxService(&noDisplayMessageBox);
        SetFolderDialogService(nullptr);
    } else {
        SetMessageBoxService(&messageBox);
        SetFolderDialogService(&folderDialog);
    }
    SetCursorService(&cursor);
    SetShellLauncher(&launcher);
    SetApplicationTitle(QGuiApplication::applicationDisplayName());
}

void UninstallCommonUiServices()
{
    if (gCursorService)
        gCursorService->SetScreenCursor(crDefault);
    SetMessageBoxService(nullptr);
    SetCursorService(nullptr);
    SetFolderDialogService(nullptr);
    SetShellLauncher(nullptr);
}

void SetNoDisplay(bool AValue)
{
    gNoDisplay = AValue;
}

bool NoDisplay()
{
    return gNoDisplay;
}

void WriteStandardError(const QString& AText)
{
    // Lines end as a terminal's do (the texts of boxes end theirs with CR LF).
    QString text = AText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Message box without a display

int TNoDisplayMessageBoxService::ShowMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    const int answer = DefaultMessageBoxResult(flags);
    WriteLog(QStringLiteral("MessageBox ") + caption + QStringLiteral(": ") + text
        + QStringLiteral(" -> %1").arg(answer));
    if (FToStandardError && TellsOfFailure(flags))
        WriteStandardError(text);
    return answer;
}

int TNoDisplayMessageBoxService::ShowCustomMessageBox(const TCustomMessageBox& box)
{
    WriteLog(QStringLiteral("MessageBox ") + box.Caption + QStringLiteral(": ") + box.Title + u' ' + box.Text
        + QStringLiteral(" -> %1").arg(box.DefaultCode));
    if (FToStandardError && TellsOfFailure(box.Icon))
        WriteStandardError(box.Title.isEmpty() ? box.Text : box.Title + QStringLiteral("\n\n") + box.Text);
    return box.DefaultCode;
}

// ---------------------------------------------------------------------------
// Message box

std::unique_ptr<QMessageBox> TQtMessageBoxService::CreateMessageBox(
    const QString& text, const QString& caption, unsigned flags, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(caption);
    box->setText(text);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(IconOf(flags));
    box->setWindowModality(Qt::ApplicationModal);
    const QList<int> codes = MessageBoxButtons(flags);
    QList<QAbstractButton*> buttons;
    for (int code : codes)
        buttons << AddButton(*box, code);
    const qsizetype def = (flags & MB_DEFMASK) >> 8;
    if (auto* push = qobject_cast<QPushButton*>(buttons.value(def < buttons.size() ? def : 0)))
        box->setDefaultButton(push);
    // Esc answers Cancel when the box has it, and the single button of a
    // one-button box; a Yes/No box answers No (Qt's rule).
    if (codes.contains(IDCANCEL))
        box->setEscapeButton(buttons.at(codes.indexOf(IDCANCEL)));
    else if (buttons.size() == 1)
        box->setEscapeButton(buttons.first());
    const QWidget* active = QApplication::activeWindow();
    if ((flags & (MB_TOPMOST | MB_SYSTEMMODAL))
        || (active && (active->windowFlags() & Qt::WindowStaysOnTopHint)))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

int TQtMessageBoxService::CodeOfButton(const QMessageBox& box, const QObject* button)
{
    if (!button || !box.buttons().contains(qobject_cast<QAbstractButton*>(const_cast<QObject*>(button))))
        return 0;
    return button->property(kCodeProperty).toInt();
}

int TQtMessageBoxService::ShowMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    std::unique_ptr<QMessageBox> box = CreateMessageBox(text, caption, flags, QApplication::activeWindow());
    box->exec();
    const int code = CodeOfButton(*box, box->clickedButton());
    if (code != 0)
        return code;
    // Closed without a button: as Esc would.
    return box->escapeButton() ? CodeOfButton(*box, box->escapeButton()) : DefaultMessageBoxResult(flags);
}

std::unique_ptr<QMessageBox> TQtMessageBoxService::CreateCustomMessageBox(
    const TCustomMessageBox& box, QWidget* parent)
{
    auto result = std::make_unique<QMessageBox>(parent);
    result->setWindowTitle(box.Caption);
    result->setTextFormat(Qt::PlainText);
    if (box.Title.isEmpty()) {
        result->setText(box.Text);
    } else {
        result->setText(box.Title);
        result->setInformativeText(box.Text);
    }
    result->setIcon(IconOf(box.Icon));
    result->setWindowModality(Qt::ApplicationModal);
    for (const TMessageBoxButton& button : box.Buttons) {
        QPushButton* push = result->addButton(button.Caption, QMessageBox::ActionRole);
        push->setProperty(kCodeProperty, button.Code);
        if (button.Code == box.DefaultCode)
            result->setDefaultButton(push);
        if (button.Code == box.EscapeCode)
            result->setEscapeButton(push);
    }
    return result;
}

int TQtMessageBoxService::ShowCustomMessageBox(const TCustomMessageBox& box)
{
    std::unique_ptr<QMessageBox> shown = CreateCustomMessageBox(box, QApplication::activeWindow());
    shown->exec();
    const int code = CodeOfButton(*shown, shown->clickedButton());
    return code != 0 ? code : box.EscapeCode;
}

// ---------------------------------------------------------------------------
// Cursor

TQtCursorService::~TQtCursorService()
{
    if (FOverridden && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

void TQtCursorService::SetScreenCursor(TCursor cursor)
{
    if (cursor == FCursor)
        return;
    FCursor = cursor;
    if (cursor == crDefault) {
        if (FOverridden) {
            QGuiApplication::restoreOverrideCursor();
            FOverridden = false;
        }
    } else if (FOverridden) {
        QGuiApplication::changeOverrideCursor(CursorOf(cursor));
    } else {
        QGuiApplication::setOverrideCursor(CursorOf(cursor));
        FOverridden = true;
    }
}

// ---------------------------------------------------------------------------
// Folder dialog

bool TQtFolderDialogService::BrowseForFolder(const QString& title, const QString& root, QString& folder)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    LocalizeFileDialog(&dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QString start = !folder.isEmpty() ? folder : !root.isEmpty() ? root : QDir::homePath();
    dialog.setDirectory(start);
    if (!root.isEmpty()) {
        // Keep the browsing under the root.
        QObject::connect(
            &dialog, &QFileDialog::directoryEntered, &dialog, [&dialog, root](const QString& dir) {
                if (!IsUnder(dir, root))
                    dialog.setDirectory(root);
            });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().first();
    if (!QFileInfo(chosen).isDir() || (!root.isEmpty() && !IsUnder(chosen, root)))
        return false;
    folder = chosen;
    return true;
}

// ---------------------------------------------------------------------------
// Launcher

bool TDesktopLauncher::OpenUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("mailto") && scheme != QLatin1String("file"))
        return false;
    if (scheme == QLatin1String("file") && (!url.isLocalFile() || IsLaunchableFile(url.toLocalFile())))
        return false;
    return QDesktopServices::openUrl(url);
}
