#include "cuCommonUi.h"

#include "common/cuLog.h"
#include "common/ui/cuQtTranslation.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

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

// ---------------------------------------------------------------------------
// Words too wide for a box

// A zero-width space: a line may break after it, and it draws nothing.
constexpr QChar kWordBreak = QChar(0x200B);
// The characters between two breaks of a word too wide for its box.
constexpr int kCharactersBetweenBreaks = 4;

bool IsHexDigits(QStringView AText)
{
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// The length of the escape that begins at AText[AAt] as ShownPath writes
// one ("\\", "\n", "\r", "\t", "\xNN", "\uNNNN", "\UNNNNNNNN"); 0 for none.
qsizetype EscapeLength(QStringView AText, qsizetype AAt)
{
    if (AText[AAt] != u'\\' || AAt + 1 >= AText.size())
        return 0;
    qsizetype digits = 0;
    switch (AText[AAt + 1].unicode()) {
    case u'\\':
    case u'n':
    case u'r':
    case u't':
        return 2;
    case u'x':
        digits = 2;
        break;
    case u'u':
        digits = 4;
        break;
    case u'U':
        digits = 8;
        break;
    default:
        return 0;
    }
    return AAt + 2 + digits <= AText.size() && IsHexDigits(AText.mid(AAt + 2, digits)) ? 2 + digits : 0;
}

// Appends the word to AShown with a break after each escape and after
// every few characters (whole ones: a letter keeps its marks) between
// them, none at its end; ABreaks gets where in AShown each break is.
void BreakWord(QStringView AWord, QString& AShown, QList<qsizetype>& ABreaks)
{
    const QString word = AWord.toString();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
    int sinceBreak = 0;
    for (qsizetype at = 0; at < word.size();) {
        qsizetype next = at + EscapeLength(word, at);
        const bool escape = next > at;
        if (!escape) {
            characters.setPosition(at);
            next = characters.toNextBoundary();
            if (next <= at)
                next = word.size();
        }
        AShown += QStringView(word).mid(at, next - at);
        at = next;
        if (escape || ++sinceBreak == kCharactersBetweenBreaks) {
            if (at < word.size() && !word[at].isSpace()) {
                ABreaks.append(AShown.size());
                AShown += kWordBreak;
            }
            sinceBreak = 0;
        }
    }
}

// The text as a box draws it: each word wider than AWidest (in AMetrics)
// may break inside (BreakWord), so that it wraps instead of being cut at
// the box's edge; the other words and the lines stay as they are. ABreaks
// gets where the breaks put in are, in order.
QString BreakableText(
    const QString& AText, const QFontMetricsF& AMetrics, qreal AWidest, QList<qsizetype>& ABreaks)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, AText);
    QString shown;
    shown.reserve(AText.size());
    for (qsizetype start = 0; start < AText.size();) {
        lines.setPosition(start);
        qsizetype end = lines.toNextBoundary();
        if (end <= start)
            end = AText.size();
        const QStringView word = QStringView(AText).mid(start, end - start);
        QStringView drawn = word;
        while (!drawn.isEmpty() && drawn.back().isSpace())
            drawn.chop(1);
        if (AMetrics.horizontalAdvance(drawn.toString()) > AWidest)
            BreakWord(word, shown, ABreaks);
        else
            shown += word;
        start = end;
    }
    return shown;
}

// The widest a word of the box's text is drawn whole: Qt's message box
// widens to its widest word up to a bound (a screen at most 1024 pixels
// wide whole, a wider one less 480 pixels and at most 1000), less its
// margins, its icon and the spaces beside them, and a letter to spare.
qreal WidestWord(const QMessageBox& ABox, const QFontMetricsF& AMetrics)
{
    const QScreen* screen = ABox.screen() ? ABox.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return 1000;
    const int screenWidth = screen->availableGeometry().width();
    const int bound = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    qreal beside = 15 + ABox.iconPixmap().deviceIndependentSize().width();
    if (const QLayout* layout = ABox.layout()) {
        const QMargins margins = layout->contentsMargins();
        const int spacing
            = qMax(layout->spacing(), ABox.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
        beside += margins.left() + margins.right() + 2 * qMax(spacing, 0);
    }
    return bound - beside - AMetrics.horizontalAdvance(QLatin1Char('W'));
}

// A label of a box whose text has breaks put in: the text as drawn, and
// where the breaks are in it (in order).
struct TBrokenLabel
{
    QPointer<QLabel> Label;
    QString Shown;
    QList<qsizetype> Breaks;
};

// What a label's copy puts on the clipboard as plain text for its selected
// text (QLabel::selectedText): a paragraph or line separator (and the
// frame marks) as a line feed, a no-break space as a space.
QString CopiedForm(QString ASelected)
{
    for (QChar& c : ASelected) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0:
        case 0xFDD1:
            c = u'\n';
            break;
        case QChar::Nbsp:
            c = u' ';
            break;
        default:
            break;
        }
    }
    return ASelected;
}

// ACopied without the breaks put into the label's text, when it is just
// what the label copies of its selection (CopiedForm), breaks and all;
// nothing for any other text. A break the text held of itself stays.
std::optional<QString> WithoutBreaksPutIn(const TBrokenLabel& ABroken, const QString& ACopied)
{
    const QLabel* label = ABroken.Label;
    if (!label || !label->hasSelectedText() || label->text() != ABroken.Shown
        || CopiedForm(label->selectedText()) != ACopied)
        return std::nullopt;
    // The label's document counts a "\r\n" of the text as one position.
    const QString& shown = ABroken.Shown;
    const auto unitLength = [&shown](qsizetype AAt) {
        return shown[AAt] == u'\r' && AAt + 1 < shown.size() && shown[AAt + 1] == u'\n' ? 2 : 1;
    };
    qsizetype at = 0;
    for (int position = 0; position < label->selectionStart() && at < shown.size(); ++position)
        at += unitLength(at);
    QString kept;
    kept.reserve(ACopied.size());
    for (qsizetype k = 0; k < ACopied.size() && at < shown.size(); ++k) {
        if (!std::binary_search(ABroken.Breaks.begin(), ABroken.Breaks.end(), at))
            kept += ACopied[k];
        at += unitLength(at);
    }
    return kept;
}

// Lets every word of the box's text and informative text be drawn whole:
// one too wide for the box breaks inside (BreakableText). What a label of
// the box copies of its text (Ctrl+C or its menu to the clipboard, a
// selection to the X11 selection) loses those breaks again; nothing else is
// touched: a text that is not just what the label's selection copies
// (another program's, or this box's text quoted, with breaks of its own),
// its other formats, or a break the box's text held of itself. While no
// text of the box is selected, the clipboard is not even read.
void BreakWordsTooWide(QMessageBox& ABox)
{
    std::vector<TBrokenLabel> brokenLabels;
    for (const char* name : { "qt_msgbox_label", "qt_msgbox_informativelabel" }) {
        QLabel* label = ABox.findChild<QLabel*>(QLatin1String(name));
        if (!label || label->text().isEmpty())
            continue;
        const QFontMetricsF metrics(label->font());
        QList<qsizetype> breaks;
        const QString shown = BreakableText(label->text(), metrics, WidestWord(ABox, metrics), breaks);
        if (breaks.isEmpty())
            continue;
        if (label->objectName() == QLatin1String("qt_msgbox_label"))
            ABox.setText(shown);
        else
            ABox.setInformativeText(shown);
        brokenLabels.push_back({ label, shown, breaks });
    }
    if (brokenLabels.empty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(
        clipboard, &QClipboard::changed, &ABox, [clipboard, brokenLabels](QClipboard::Mode AMode) {
            if (std::none_of(brokenLabels.begin(), brokenLabels.end(), [](const TBrokenLabel& ABroken) {
                    return ABroken.Label && ABroken.Label->hasSelectedText();
                }))
                return;
            const QString copied = clipboard->text(AMode);
            if (!copied.contains(kWordBreak))
                return;
            for (const TBrokenLabel& broken : brokenLabels) {
                const std::optional<QString> kept = WithoutBreaksPutIn(broken, copied);
                if (kept && kept->size() < copied.size()) {
                    clipboard->setText(*kept, AMode);
                    return;
                }
            }
        });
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
    BreakWordsTooWide(*box);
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
    BreakWordsTooWide(*result);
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
    if (scheme == QLatin1String("file") && (!url.isLocalFile() || IsLaunchableFile(LocalFileOfUrl(url))))
        return false;
    return QDesktopServices::openUrl(url);
}
