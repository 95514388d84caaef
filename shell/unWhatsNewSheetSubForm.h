// The what's-new page: the program's version history of the program
// folder as read-only rich text, in the interface's language: "WhatsNew.txt"
// in Russian, "WhatsNew.en.txt" in English (the Russian file when there is
// no English one). A line beginning with "Версия " or "Version " is a
// heading, an empty line an empty paragraph, a line beginning with "- " a
// bullet; web and e-mail addresses in the text are links. The text is never
// taken as markup: every character shows as it is in the file.
//
// Made once by the main window and kept; it offers no page interface.
// User interface thread only.
#pragma once

#include <QStringList>
#include <QWidget>

class QTextBrowser;
class QTextDocument;
class QUrl;

// The link colour of the page ($BC6700).
inline constexpr unsigned WhatsNewLinkColor = 0xBC6700;

// The history file of AFolder (ending in "/") for the interface's language.
QString WhatsNewFileName(const QString& AFolder);

class TWhatsNewSheetSubForm : public QWidget
{
    Q_OBJECT
public:
    // Reads the file of the program folder (WhatsNewFileName); a failure is
    // shown once (the system's file error) and the page stays empty.
    explicit TWhatsNewSheetSubForm(QWidget* AParent = nullptr);
    // The same from the given file (tests).
    TWhatsNewSheetSubForm(QWidget* AParent, const QString& AFileName);

    QTextBrowser* rv1 = nullptr;

    // Fills the document with the lines (the rules above).
    void LoadLines(const QStringList& ALines);
    // Sets the style's colours (background, text, headings, links).
    void ApplyStyleColors();

    // A click on a link whose tag is ATag: an e-mail address opens the
    // mail program, a web address (http, https, or "www." taken as https)
    // the browser; anything else opens nothing.
    static void OpenLink(const QString& ATag);

protected:
    bool event(QEvent* AEvent) override;

private:
    void Init(const QString& AFileName);
    QString FFontFamily;
};

// The factory the main window calls (its parent: the page area).
QWidget* CreateWhatsNewSheetSubForm(QWidget* AParent);
