// The save prompt's default and hook, and link and help buttons.
#include "common/ui/cuDialogUtils.h"

#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuStdRES.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Replaces the message box service for the test: it records the text, caption and flags of the
// last call and returns whatever Answer holds, so one instance can be driven through several
// answers.
class TAnswering : public IMessageBoxService
{
public:
    int Answer = IDYES;
    QString Text, Caption;
    unsigned Flags = 0;
    int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) override
    {
        Text = text;
        Caption = caption;
        Flags = flags;
        return Answer;
    }
};

// Records each URL it is asked to open instead of launching anything, and reports success.
class TRecordingLauncher : public IShellLauncher
{
public:
    QStringList Urls;
    bool OpenUrl(const QUrl& AUrl) override
    {
        Urls << AUrl.toString();
        return true;
    }
};

} // namespace

TEST(cuDialogUtils, PromptSaveOnExitDefaultAndHook)
{
    TAnswering box;
    // Keeps the previous service so it can be put back at the end, leaving other tests on the
    // service they expect.
    IMessageBoxService* before = SetMessageBoxService(&box);
    // Each answer the box may give, paired with the number PromptSaveOnExit must return; IDOK is
    // not one of the offered buttons and is expected to come back as 2, the same as IDCANCEL.
    const struct
    {
        int Answer;
        int Expected;
    } cases[] = { { IDYES, 6 }, { IDNO, 7 }, { IDCANCEL, 2 }, { IDOK, 2 } };
    for (const auto& c : cases) {
        box.Answer = c.Answer;
        EXPECT_EQ(PromptSaveOnExit(QStringLiteral("Сохранить изменения?")), c.Expected) << c.Answer;
    }
    // Only the last call's arguments remain, but every call passed the same text, so one check
    // covers the loop.
    EXPECT_EQ(box.Text, QStringLiteral("Сохранить изменения?"));
    EXPECT_EQ(box.Caption, GetLocalizedString(SWarning)) << "in the interface's language";
    // The masks split the button group from the icon bits so each is checked on its own.
    EXPECT_EQ(box.Flags & MB_TYPEMASK, MB_YESNOCANCEL);
    EXPECT_EQ(box.Flags & MB_ICONMASK, MB_ICONWARNING);
    QStringList asked;
    // The hook receives the message text, and its answer of 7 comes back even though the box was
    // last set to IDOK, which would give 2.
    TPromptSaveOnExitProc old = SetPromptSaveOnExitHook([&asked](const QString& AMessage) {
        asked << AMessage;
        return 7;
    });
    // No hook was set before, so the previous hook handed back is empty.
    EXPECT_FALSE(bool(old));
    EXPECT_EQ(PromptSaveOnExit(QStringLiteral("q")), 7);
    EXPECT_EQ(asked, QStringList { QStringLiteral("q") });
    SetPromptSaveOnExitHook({});
    SetMessageBoxService(before);
}

TEST(cuDialogUtils, HelpButtonNeedsAWebAddress)
{
    TRecordingLauncher launcher;
    IShellLauncher* before = SetShellLauncher(&launcher);
    // With no help host the button is hidden, even though it was shown first.
    SetHelpHost(QString());
    QPushButton hidden;
    hidden.show();
    SetupHelpButton(&hidden, QStringLiteral("formula"), QStringLiteral("Как вводить формулу?"));
    EXPECT_TRUE(hidden.isHidden());

    SetHelpHost(QStringLiteral("help.example.com"));
    QPushButton help;
    help.show();
    SetupHelpButton(&help, QStringLiteral("formula"), QStringLiteral("Как вводить формулу?"));
    EXPECT_FALSE(help.isHidden());
    EXPECT_EQ(help.text(), QStringLiteral("Как вводить формулу?"));
    EXPECT_EQ(help.toolTip(), HelpPageURL(QStringLiteral("formula")));
    EXPECT_TRUE(help.toolTip().startsWith(QStringLiteral("https://help.example.com/")));
    // The click goes through the shell launcher, so the recorded URL shows the button opens the
    // same address as its tooltip.
    help.click();
    EXPECT_EQ(launcher.Urls, QStringList { HelpPageURL(QStringLiteral("formula")) });

    QPushButton link;
    SetupLinkButton(&link, QStringLiteral("https://example.com/a"));
    SetupLinkButton(&link, QStringLiteral("https://example.com/b")); // one handler
    EXPECT_EQ(link.text(), QStringLiteral("https://example.com/b"));
    link.click();
    // Two URLs in all, the help page and one link, so setting the link twice replaced its target
    // rather than adding a second click handler.
    EXPECT_EQ(launcher.Urls.size(), 2);
    EXPECT_EQ(launcher.Urls.last(), QStringLiteral("https://example.com/b"));
    SetHelpHost(QString());
    SetShellLauncher(before);
}
