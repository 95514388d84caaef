/*
 * Tests the page that reads a plain-text history file into a read-only rich text view. Version
 * lines become bold headings, lines starting with "- " become items of one bullet list, and web,
 * mail and file addresses become anchors showing their own text. ReadBack and Anchors walk the
 * document's blocks and fragments to turn formatting back into strings that can be compared. A
 * recording launcher stands in for the shell launcher during each test and collects the URLs that
 * anchor clicks open. Other tests cover choosing the file by interface language, a missing file,
 * and colours that follow the active style.
 */
#include "shell/unWhatsNewSheetSubForm.h"

#include "shell_base/ShellTestSupport.h"

#include "common/cuLocalization.h"
#include "common/cuUiServices.h"
#include "common/ui/cuStyleColors.h"
#include "shell/base/unSessionForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Installs itself as the shell launcher and restores the previous one when destroyed, so instances
// must be destroyed in reverse order of creation.
class TRecordingLauncher : public IShellLauncher
{
public:
    TRecordingLauncher() { FBefore = SetShellLauncher(this); }
    ~TRecordingLauncher() override { SetShellLauncher(FBefore); }
    bool OpenUrl(const QUrl& AUrl) override
    {
        Urls << AUrl.toString();
        return true;
    }
    QStringList Urls;

private:
    IShellLauncher* FBefore = nullptr;
};

// A paragraph read back: "•" first for a bullet, then each fragment as
// text, "{link:href}" or "[heading]".
QStringList ReadBack(QTextDocument* ADocument)
{
    QStringList paragraphs;
    for (QTextBlock block = ADocument->begin(); block.isValid(); block = block.next()) {
        QString text = block.textList() ? QStringLiteral("•") : QString();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor())
                text += QStringLiteral("{") + fragment.text() + QStringLiteral("|") + format.anchorHref()
                    + QStringLiteral("}");
            else if (format.fontWeight() == QFont::Bold)
                text += QStringLiteral("[") + fragment.text() + QStringLiteral("]");
            else
                text += fragment.text();
        }
        paragraphs << text;
    }
    return paragraphs;
}

QStringList Anchors(QTextDocument* ADocument)
{
    QStringList anchors;
    for (QTextBlock block = ADocument->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                anchors << it.fragment().charFormat().anchorHref();
    return anchors;
}

QColor QOfStyle(TColor AColor)
{
    // Resolves the style colour to RGB through the active style, then splits it into its
    // components.
    const TColor rgb = StyleColorToRGB(AColor);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

class WhatsNewPageTest : public ::testing::Test
{
protected:
    QString WriteFile(const QByteArray& AText, const QString& AName = QStringLiteral("WhatsNew.txt"))
    {
        // QFile closes when it leaves scope, so the file is complete before a page reads it.
        const QString name = Dir.filePath(AName);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText);
        return name;
    }
    // The style and language are reset, because the tests change both globally.
    void TearDown() override
    {
        SetActiveStyle(0);
        Localization().SetActiveLanguage(FLanguageBefore);
    }

    QTemporaryDir Dir;
    TRecordingMessageBox Boxes;
    TRecordingLauncher Launcher;

private:
    // Captured when the fixture is built, before any test changes the language.
    uint16_t FLanguageBefore = Localization().ActiveLanguage();
};

TEST_F(WhatsNewPageTest, LinesBecomeHeadingsBulletsAndLinksShownAsTheirCharacters)
{
    // Mixes CRLF and LF line ends. The empty line is kept as an empty paragraph.
    const QString file = WriteFile("Версия 8.01\r\n"
                                   "\n"
                                   "- Новая форма заказа www.example.org\n"
                                   "- Пишите x@y.ru или на https://quorvin.example.com/help сюда\n"
                                   "Версия8 без пробела\n"
                                   "Строка <b>жирно</b> &amp; file:///etc/passwd\n");
    TWhatsNewSheetSubForm page(nullptr, file);
    EXPECT_TRUE(Boxes.Texts.empty());
    EXPECT_TRUE(page.rv1->isReadOnly());
    const QStringList expected {
        QStringLiteral("[Версия 8.01]"),
        QString(),
        QStringLiteral("•Новая форма заказа {www.example.org|www.example.org}"),
        QStringLiteral("•Пишите {x@y.ru|x@y.ru} или на "
                       "{https://quorvin.example.com/help|https://quorvin.example.com/help} сюда"),
        QStringLiteral("Версия8 без пробела"),
        QStringLiteral("Строка <b>жирно</b> &amp; {file:///etc/passwd|file:///etc/passwd}"),
    };
    EXPECT_EQ(ReadBack(page.rv1->document()), expected);
    // both bullets are items of one list
    const QTextBlock third = page.rv1->document()->findBlockByNumber(2);
    ASSERT_NE(third.textList(), nullptr);
    EXPECT_EQ(third.textList()->count(), 2);
    EXPECT_EQ(page.rv1->textCursor().position(), 0);

    // clicks reach the desktop only as mailto, http or https
    for (const QString& href : Anchors(page.rv1->document()))
        emit page.rv1->anchorClicked(QUrl(href));
    EXPECT_EQ(Launcher.Urls,
        QStringList({ QStringLiteral("https://www.example.org"), QStringLiteral("mailto:x@y.ru"),
            QStringLiteral("https://quorvin.example.com/help") }));
    EXPECT_TRUE(Boxes.Texts.empty());
}

// Each language reads its own history, English with headings of its own;
// without the English file the Russian one is shown rather than an error.
TEST_F(WhatsNewPageTest, TheHistoryOfTheInterfacesLanguageIsShown)
{
    const QString folder = Dir.path() + u'/';
    const QString russian = WriteFile("Версия 8.01\n- Новое\n");
    struct Case
    {
        uint16_t Language;
        bool EnglishFile;
        QString Expected;
        QStringList Shown;
    };
    // English without its own file falls back to the Russian file. The cases run in order, so the
    // English file exists from the third case on, and Russian still ignores it.
    const Case cases[] = {
        { LangRussian, false, russian, { "[Версия 8.01]", "•Новое" } },
        { LangEnglishUS, false, russian, { "[Версия 8.01]", "•Новое" } },
        { LangEnglishUS, true, folder + "WhatsNew.en.txt", { "[Version 8.01]", "•New" } },
        { LangRussian, true, russian, { "[Версия 8.01]", "•Новое" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString() + (c.Language == LangRussian ? " RUS" : " ENU"));
        if (c.EnglishFile)
            WriteFile("Version 8.01\n- New\n", QStringLiteral("WhatsNew.en.txt"));
        Localization().SetActiveLanguage(c.Language);
        EXPECT_EQ(WhatsNewFileName(folder), c.Expected);
        TWhatsNewSheetSubForm page(nullptr, WhatsNewFileName(folder));
        EXPECT_EQ(ReadBack(page.rv1->document()), c.Shown);
    }
    EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(WhatsNewPageTest, MissingFileShowsOneErrorAndAnEmptyPage)
{
    TWhatsNewSheetSubForm page(nullptr, Dir.filePath(QStringLiteral("none.txt")));
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    // Exactly one message, naming the missing file, and the view stays empty.
    EXPECT_TRUE(Boxes.Texts[0].contains(QStringLiteral("none.txt"))) << Boxes.Texts[0].toStdString();
    EXPECT_TRUE(page.rv1->document()->toPlainText().isEmpty());
}

TEST_F(WhatsNewPageTest, ColoursFollowTheStyle)
{
    TWhatsNewSheetSubForm page(nullptr, WriteFile("Версия 8.01\nТекст www.example.org\n"));
    auto colors = [&page] {
        QStringList names;
        for (QTextBlock block = page.rv1->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                names << it.fragment().charFormat().foreground().color().name();
        names << page.rv1->palette().color(QPalette::Base).name();
        return names;
    };
    // Expected colours are, in order: heading, body text, link and background.
    auto expected = [] {
        return QStringList { QOfStyle(clGrayText).name(), QOfStyle(clWindowText).name(),
            QOfStyle(TColor(WhatsNewLinkColor)).name(), QOfStyle(clWindow).name() };
    };
    EXPECT_EQ(colors(), expected());
    // In style 0 the link colour resolves to RGB 0x00, 0x67, 0xBC.
    EXPECT_EQ(QOfStyle(TColor(WhatsNewLinkColor)), QColor(0x00, 0x67, 0xBC));
    QDir().mkpath(QStringLiteral("screenshots"));
    page.resize(640, 300);
    page.grab().save(QStringLiteral("screenshots/WhatsNewPage-style0.png"));

    SetActiveStyle(3);
    const QStringList dark = expected();
    // After the style switch, the page still shows its old colours until it receives
    // StyleChangedEvent.
    ASSERT_NE(dark, colors());
    QEvent event(StyleChangedEvent);
    QCoreApplication::sendEvent(&page, &event);
    EXPECT_EQ(colors(), dark);
    page.grab().save(QStringLiteral("screenshots/WhatsNewPage-style3.png"));
}

} // namespace
