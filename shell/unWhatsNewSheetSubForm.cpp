/*
 * Reads the version history file into a read-only text browser and shows it as styled rich text.
 * Init reads and splits the file and then calls LoadLines, which builds headings, bullet lists and
 * link fragments. Each fragment carries a style number in a user property, so ApplyStyleColors,
 * which runs after loading and on each StyleChangedEvent, can recolour it without rebuilding the
 * text. A click on a link goes to OpenLink, which passes only mail addresses and web addresses on
 * to the system.
 */
#include "shell/unWhatsNewSheetSubForm.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuStyleColors.h"
#include "shell/base/unSessionForms.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QVBoxLayout>

namespace {

// The history file is small; anything far larger is not ours.
constexpr int64_t kMaxWhatsNewSize = int64_t(4) << 20;

// The history in each language, beside the program.
inline constexpr TLocalizedText SWhatsNewFileName { u"WhatsNew.en.txt", u"WhatsNew.txt" };

// A line that starts a version's section, in either language.
bool IsHeading(const QString& ALine)
{
    return ALine.startsWith(QStringLiteral("Версия ")) || ALine.startsWith(QLatin1String("Version "));
}

// Text styles: body, headings, links (the property marks which one a
// fragment has, so a style change can recolour it).
constexpr int kTextStyleProperty = QTextFormat::UserProperty + 1;
// Fragments without the property read back as 0, so they take the body colour.
enum { tsBody = 0, tsHeading = 1, tsLink = 2 };

QColor QOf(TColor AColor)
{
    const TColor rgb = StyleColorToRGB(AColor);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QColor StyleTextColor(int AStyle)
{
    switch (AStyle) {
    case tsHeading:
        return QOf(clGrayText);
    case tsLink:
        return QOf(TColor(WhatsNewLinkColor));
    default:
        return QOf(clWindowText);
    }
}

QTextCharFormat TextStyle(int AStyle, const QString& AFamily)
{
    QTextCharFormat format;
    format.setFontFamilies({ AFamily });
    format.setProperty(kTextStyleProperty, AStyle);
    format.setForeground(StyleTextColor(AStyle));
    if (AStyle == tsHeading) {
        format.setFontWeight(QFont::Bold);
        // Headings are a quarter larger than the application font, e.g. 9 pt becomes 11.25 pt.
        format.setFontPointSize(QApplication::font().pointSizeF() * 1.25);
    }
    return format;
}

QTextCharFormat LinkStyle(const QString& ATag, const QString& AFamily)
{
    QTextCharFormat format = TextStyle(tsLink, AFamily);
    format.setAnchor(true);
    // The address text itself is the href; OpenLink later decides from it whether it is mail or
    // web.
    format.setAnchorHref(ATag);
    format.setFontUnderline(true);
    return format;
}

} // namespace

QString WhatsNewFileName(const QString& AFolder)
{
    const QString russian = AFolder + SWhatsNewFileName.Column(1);
    const QString own = AFolder + GetLocalizedString(SWhatsNewFileName);
    // The localized name is kept when it is the same as the column-1 name or when that file
    // exists; otherwise the page falls back to the column-1 file.
    return own == russian || DefaultFileSystem().FileExists(own) ? own : russian;
}

TWhatsNewSheetSubForm::TWhatsNewSheetSubForm(QWidget* AParent)
    : TWhatsNewSheetSubForm(AParent, WhatsNewFileName(GetApplicationFolder()))
{
}

TWhatsNewSheetSubForm::TWhatsNewSheetSubForm(QWidget* AParent, const QString& AFileName)
    : QWidget(AParent)
{
    Init(AFileName);
}

void TWhatsNewSheetSubForm::Init(const QString& AFileName)
{
    setObjectName(QStringLiteral("WhatsNewSheetSubForm"));
    // the application's default font, the parent's colour
    setFont(QApplication::font());
    setAutoFillBackground(false);
    FFontFamily = QApplication::font().family();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rv1 = new QTextBrowser(this);
    rv1->setObjectName(QStringLiteral("rv1"));
    rv1->setReadOnly(true);
    // Both are off so a click never makes the browser load the address itself; only the
    // anchorClicked handler acts on it.
    rv1->setOpenLinks(false);
    rv1->setOpenExternalLinks(false);
    rv1->setFrameShape(QFrame::NoFrame);
    layout->addWidget(rv1);
    connect(rv1, &QTextBrowser::anchorClicked, this, [](const QUrl& AUrl) {
        const QString tag = AUrl.toString();
        // The tag is copied into the guarded call so no exception escapes the slot.
        RunGuarded([tag] { OpenLink(tag); });
    });

    QStringList lines;
    try {
        // Reading stops at 4 MiB (4 << 20 bytes).
        const QByteArray data = DefaultFileSystem().ReadFile(AFileName, kMaxWhatsNewSize);
        // Splitting on '\n' and then dropping a trailing '\r' accepts both LF and CRLF files.
        lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
        for (QString& line : lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        // the line break that ends the file starts no line of its own
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    } catch (const std::exception& e) {
        WriteLogError(QStringLiteral("WhatsNew: ") + QString::fromUtf8(e.what()));
        // The error is both logged and shown to the user; the empty list then leaves the page
        // blank, but it still gets its colours.
        ShowException(e);
        lines.clear();
    }
    LoadLines(lines);
    ApplyStyleColors();
}

void TWhatsNewSheetSubForm::LoadLines(const QStringList& ALines)
{
    QTextDocument* document = rv1->document();
    document->clear();
    QTextCursor cursor(document);
    const QTextCharFormat body = TextStyle(tsBody, FFontFamily);
    const QTextCharFormat heading = TextStyle(tsHeading, FFontFamily);
    QTextList* list = nullptr;
    bool first = true;
    // The first paragraph reuses the document's initial empty block, so the text has no leading
    // blank line; each later paragraph inserts a new block.
    auto newParagraph = [&](const QTextCharFormat& AFormat) {
        if (!first)
            cursor.insertBlock(QTextBlockFormat(), AFormat);
        else {
            cursor.setBlockCharFormat(AFormat);
            cursor.setCharFormat(AFormat);
        }
        first = false;
    };
    for (const QString& line : ALines) {
        if (IsHeading(line)) {
            newParagraph(heading);
            // A heading ends any open list, so a bullet after it starts a new list.
            list = nullptr;
            cursor.insertText(line, heading);
            continue;
        }
        newParagraph(body);
        if (line.isEmpty()) {
            list = nullptr;
            continue;
        }
        QString rest = line;
        if (rest.startsWith(QLatin1String("- "))) {
            rest.remove(0, 2);
            // Consecutive "- " lines join one list; any other line resets list, so the next bullet
            // creates a fresh one.
            if (list)
                list->add(cursor.block());
            else {
                QTextListFormat bullets;
                bullets.setStyle(QTextListFormat::ListDisc);
                list = cursor.createList(bullets);
            }
        } else {
            list = nullptr;
        }
        int start = 0, length = 0, kind = 0;
        while (!rest.isEmpty()
            && FindLinkInText(rest, lkWebAddress | lkEMailAddress, start, length, kind, loNoExistenceTest)
            && length > 0) {
            if (start > 0)
                cursor.insertText(rest.left(start), body);
            const QString address = rest.mid(start, length);
            cursor.insertText(address, LinkStyle(address, FFontFamily));
            rest.remove(0, start + length);
        }
        if (!rest.isEmpty())
            cursor.insertText(rest, body);
    }
    // The view starts at the top of the history.
    rv1->moveCursor(QTextCursor::Start);
    rv1->verticalScrollBar()->setValue(0);
}

void TWhatsNewSheetSubForm::ApplyStyleColors()
{
    QPalette palette = rv1->palette();
    // Base, Window and Text follow the current style colours.
    palette.setColor(QPalette::Base, QOf(clWindow));
    palette.setColor(QPalette::Window, QOf(clWindow));
    palette.setColor(QPalette::Text, QOf(clWindowText));
    rv1->setPalette(palette);
    // every fragment takes its style's colour again
    QTextDocument* document = rv1->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const int style = fragment.charFormat().property(kTextStyleProperty).toInt();
            // Only the foreground is merged, so the anchor, href, weight and size of each fragment
            // stay as they are.
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat color;
            color.setForeground(StyleTextColor(style));
            cursor.mergeCharFormat(color);
        }
    }
}

void TWhatsNewSheetSubForm::OpenLink(const QString& ATag)
{
    QString tag = ATag.trimmed();
    // Any tag containing '@' is treated as mail; the 7 characters of "mailto:" are cut before it
    // is handed on.
    if (tag.contains(QLatin1Char('@'))) {
        if (tag.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            tag.remove(0, 7);
        SendMailTo(tag);
        return;
    }
    if (tag.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        tag = QStringLiteral("https://") + tag;
    if (tag.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || tag.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        ShellOpen(tag);
    else
        WriteLog(QStringLiteral("WhatsNew.LinkRefused ") + tag);
}

bool TWhatsNewSheetSubForm::event(QEvent* AEvent)
{
    if (AEvent->type() == StyleChangedEvent) {
        ApplyStyleColors();
        // The event is consumed here and not passed on to QWidget.
        return true;
    }
    return QWidget::event(AEvent);
}

QWidget* CreateWhatsNewSheetSubForm(QWidget* AParent)
{
    // No parent means the caller owns the page.
    return new TWhatsNewSheetSubForm(AParent);
}
