/*
 * Tests the shell's utility functions. They cover the save-on-exit question, as a custom box when
 * the style is enabled and as a plain yes/no/cancel box otherwise, and the hooks
 * InstallShellServices puts in place. Also tested are the Qt form of the custom box, the balloon
 * hint, the Latin-and-other-letters check, fitting a picture into a box and input queries that ask
 * again after a bad value. TRecordingMessageBox answers with Answer or CustomAnswer and keeps each
 * request in Custom, Flags and Texts. WhenModal scripts the next modal form, and TTestLog collects
 * log lines.
 */
#include "shell/base/unUtils.h"

#include "ShellTestSupport.h"
#include "common/cuLocalization.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuDialogUtils.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baEdits.h"
#include "shell/base/cuStringForm.h"
#include "support/TestLog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ShellUtilsTest, PromptSaveOnExitAsTaskDialogAndAsMessageBox)
{
    TRecordingMessageBox box;
    struct TCase
    {
        int Answer, Expected;
    };
    // Each button code comes back as given; 0, which matches no button, comes back as 2.
    for (const TCase& c : { TCase { 6, 6 }, TCase { 7, 7 }, TCase { 2, 2 }, TCase { 0, 2 } }) {
        box.CustomAnswer = c.Answer;
        EXPECT_EQ(ShellPromptSaveOnExit(QStringLiteral("Сохранить изменения?")), c.Expected);
    }
    ASSERT_EQ(box.Custom.size(), 4u);
    const TCustomMessageBox& task = box.Custom[0];
    EXPECT_EQ(task.Title, QStringLiteral("Сохранить изменения?"));
    // The caption follows the active language, so either one is accepted.
    EXPECT_TRUE(task.Caption == QStringLiteral("Warning") || task.Caption == QStringLiteral("Внимание"));
    EXPECT_EQ(task.Icon, MB_ICONWARNING);
    ASSERT_EQ(task.Buttons.size(), 3);
    EXPECT_EQ(task.Buttons[0].Code, 6);
    EXPECT_EQ(task.Buttons[1].Code, 7);
    EXPECT_EQ(task.Buttons[2].Code, 2);
    // U+00A0 is a no-break space, so the caption cannot wrap between its two words.
    EXPECT_TRUE(task.Buttons[1].Caption == QStringLiteral("Do\u00A0not save")
        || task.Buttons[1].Caption == QStringLiteral("Не\u00A0сохранять"));
    // Enter gives 6 and Escape gives 2.
    EXPECT_EQ(task.DefaultCode, 6);
    EXPECT_EQ(task.EscapeCode, 2);

    // without an enabled style: yes, no, cancel
    SetStyleEnabled(false);
    // With the style off, the plain box's IDYES, IDNO and IDCANCEL map to 6, 7 and 2; IDOK, which
    // is none of them, also gives 2.
    for (const TCase& c :
        { TCase { IDYES, 6 }, TCase { IDNO, 7 }, TCase { IDCANCEL, 2 }, TCase { IDOK, 2 } }) {
        box.Answer = c.Answer;
        EXPECT_EQ(ShellPromptSaveOnExit(QStringLiteral("Q?")), c.Expected);
    }
    ResetStyleColors();
    // No custom box was used while the style was off.
    EXPECT_EQ(box.Custom.size(), 4u);
    ASSERT_EQ(box.Flags.size(), 4u);
    // Each plain question asks for yes/no/cancel buttons with a warning icon.
    EXPECT_EQ(box.Flags[0], MB_YESNOCANCEL | MB_ICONWARNING);
    EXPECT_EQ(box.Texts[0], QStringLiteral("Q?"));
}

TEST(ShellUtilsTest, ShellServicesInstallTheSaveQuestionAndTheDateEditor)
{
    InstallShellServices();
    TRecordingMessageBox box;
    box.CustomAnswer = 7;
    // The generic PromptSaveOnExit now goes to the shell's question, which the single custom
    // record proves.
    EXPECT_EQ(PromptSaveOnExit(QStringLiteral("Q?")), 7);
    EXPECT_EQ(box.Custom.size(), 1u); // the shell's question, not the plain message box
    // The hooks hand back what was installed; the defaults come back after.
    EXPECT_TRUE(bool(SetPromptSaveOnExitHook({})));
    // The second call gets back the empty hook the first call put in.
    EXPECT_TRUE(bool(SetSetupDateEditHook({})));
    EXPECT_FALSE(bool(SetSetupDateEditHook({})));
}

// The Qt form of the custom question, clicked for real.
TEST(ShellUtilsTest, TheCustomQuestionBoxAnswersTheButtonsCode)
{
    TCustomMessageBox question;
    question.Caption = QStringLiteral("Warning");
    question.Title = QStringLiteral("Save?");
    question.Buttons = { { QStringLiteral("Save"), 6 }, { QStringLiteral("Do\u00A0not save"), 7 },
        { QStringLiteral("Cancel"), 2 } };
    question.DefaultCode = 6;
    question.EscapeCode = 2;
    // The box is built but not shown: the title becomes its text, with one button per entry and
    // the default and escape buttons taken from their codes.
    std::unique_ptr<QMessageBox> box = TQtMessageBoxService::CreateCustomMessageBox(question, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Save?"));
    ASSERT_EQ(box->buttons().size(), 3);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Save"));
    // CodeOfButton maps a button back to the code it was given.
    EXPECT_EQ(TQtMessageBoxService::CodeOfButton(*box, box->escapeButton()), 2);
    TQtMessageBoxService service;
    // Clicks the button whose text starts with "Do", so the box answers 7.
    WhenModal([](QWidget* AModal) {
        for (QAbstractButton* b : static_cast<QMessageBox*>(AModal)->buttons())
            if (b->text().startsWith(QStringLiteral("Do")))
                b->click();
    });
    EXPECT_EQ(service.ShowCustomMessageBox(question), 7);
}

TEST(ShellUtilsTest, BalloonMessage)
{
    TTestLog log;
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    // The window is shown and made active because the balloon is placed over the active window.
    window.show();
    QApplication::setActiveWindow(&window);
    SetApplicationTitle(QStringLiteral("Quorvin"));
    struct TCase
    {
        QString Text, Title, ShownText, ShownTitle;
    };
    // A text without closing punctuation gains a full stop, an existing "?", "." or "!" is kept,
    // and a newline is always added, so empty text gives "\n".
    const TCase cases[] = {
        { "Saved", "Done", "Saved.\n", "Done" },
        { "Saved?", "Done", "Saved?\n", "Done" },
        { "Saved.", "", "Saved.\n", "" },
        { "x!", "T", "x!\n", "T" },
        { "", "T", "\n", "T" },
    };
    for (const TCase& c : cases) {
        ShowBalloonMessage(c.Text, c.Title);
        TBalloonHint* hint = MessageBalloonHint();
        EXPECT_EQ(hint->Text(), c.ShownText) << c.Text.toStdString();
        if (!c.ShownTitle.isEmpty())
            EXPECT_EQ(hint->Title(), c.ShownTitle);
        else
            EXPECT_FALSE(hint->Title().isEmpty()) << "a title of the application";
        EXPECT_TRUE(hint->isVisible());
        EXPECT_TRUE(hint->HideTimer()->isActive());
        // The balloon hides itself after 4000 ms and never takes the focus from the window.
        EXPECT_EQ(hint->HideTimer()->interval(), 4000);
        EXPECT_EQ(hint->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(log.Lines().first(), QStringLiteral("I;MBOXHint 5"));
    // one balloon replaces the other; the timer hides it
    TBalloonHint* hint = MessageBalloonHint();
    // The centres may differ by one pixel, allowing for integer rounding.
    EXPECT_LE(std::abs(hint->geometry().center().x() - window.frameGeometry().center().x()), 1);
    // Restarting the timer at 1 ms saves the 4-second wait; qWaitFor polls for up to 5000 ms.
    hint->HideTimer()->start(1);
    EXPECT_TRUE(QTest::qWaitFor([hint] { return !hint->isVisible(); }, 5000));
}

TEST(ShellUtilsTest, LatinAndOtherLetters)
{
    struct TCase
    {
        QString Text;
        bool Expected;
    };
    // True only when there are Latin letters and letters of another script; digits and punctuation
    // count for neither. "Ивaнов" is true because of the one Latin letter among the Cyrillic ones.
    // Greek Δ counts as other.
    for (const TCase& c :
        { TCase { "Иванов Ivan", true }, TCase { "Ивaнов", true }, TCase { "Ivanov", false },
            TCase { "Иванов 123", false }, TCase { "", false }, TCase { "A1-Б", true },
            // letters of the Latin supplements are Latin
            TCase { "Müller", false }, TCase { "Ærøskøbing Straße", false }, TCase { "Łódź", false },
            TCase { "Zoë Иванова", true }, TCase { "Müller Δ", true } }) {
        EXPECT_EQ(HasLatinAndOtherLetters(c.Text), c.Expected) << c.Text.toStdString();
    }
}

TEST(ShellUtilsTest, FitBitmapIntoBox)
{
    // 400 x 100 black into 100 x 100: a band 100 x 25 centred on white
    QImage wide(400, 100, QImage::Format_ARGB32);
    wide.fill(Qt::black);
    FitBitmapIntoBox(wide, 100, 100);
    ASSERT_EQ(wide.size(), QSize(100, 100));
    for (int y = 0; y < 100; ++y) {
        const QRgb p = wide.pixel(50, y);
        if (y < 37 || y >= 62)
            EXPECT_EQ(p, qRgb(255, 255, 255)) << y;
        else
            EXPECT_EQ(p, qRgb(0, 0, 0)) << y;
    }
    // The full width is used, so both edge columns of the band are black.
    EXPECT_EQ(wide.pixel(0, 50), qRgb(0, 0, 0));
    EXPECT_EQ(wide.pixel(99, 50), qRgb(0, 0, 0));

    // a small picture stays unscaled, centred, offsets truncated
    QImage small(11, 10, QImage::Format_ARGB32);
    small.fill(Qt::red);
    small.setPixel(0, 0, qRgb(0, 0, 255));
    FitBitmapIntoBox(small, 100, 100);
    // The offsets are (100 - 11) / 2 = 44, truncated, and (100 - 10) / 2 = 45. The blue corner
    // lands at (44, 45), and the red reaches x 54 and y 54.
    EXPECT_EQ(small.pixel(44, 45), qRgb(0, 0, 255));
    EXPECT_EQ(small.pixel(45, 45), qRgb(255, 0, 0));
    EXPECT_EQ(small.pixel(54, 54), qRgb(255, 0, 0));
    EXPECT_EQ(small.pixel(55, 54), qRgb(255, 255, 255));
    EXPECT_EQ(small.pixel(43, 45), qRgb(255, 255, 255));

    // transparent parts become white
    QImage clear(4, 4, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    FitBitmapIntoBox(clear, 8, 8);
    // The 4 x 4 picture sits at offset 2 in the 8 x 8 box, so (3, 3) lies inside it: its
    // transparent pixels became white, not only the margin.
    EXPECT_EQ(clear.pixel(3, 3), qRgb(255, 255, 255));
}

TEST(ShellUtilsTest, IntegerInputQueryAsksAgainWithTheTypedText)
{
    TTestLog log;
    TRecordingMessageBox box;
    int value = 3;
    // Each next handler is registered from inside the one before. The answers are "0" (below 1),
    // "x" (not a number), "12 345" (read as 12345, above 10000) and then "7".
    WhenModal([](QWidget* AFirst) {
        auto* form = static_cast<TStringForm*>(AFirst);
        EXPECT_EQ(form->ed1->text(), QStringLiteral("3"));
        // The form's layout is fixed in pixels.
        EXPECT_EQ(form->size(), QSize(394, 137));
        EXPECT_EQ(form->ed1->width(), 361);
        EXPECT_EQ(form->btOK->size(), QSize(89, 25));
        form->ed1->setText(QStringLiteral("0"));
        form->btOK->click();
        WhenModal(
            [](QWidget* ASecond) {
                auto* again = static_cast<TStringForm*>(ASecond);
                EXPECT_EQ(again->ed1->text(), QStringLiteral("0")) << "as typed";
                again->ed1->setText(QStringLiteral("x"));
                again->btOK->click();
                WhenModal(
                    [](QWidget* AThird) {
                        auto* last = static_cast<TStringForm*>(AThird);
                        last->ed1->setText(QStringLiteral("12 345"));
                        last->btOK->click();
                        WhenModal(
                            [](QWidget* AFourth) {
                                auto* fourth = static_cast<TStringForm*>(AFourth);
                                fourth->ed1->setText(QStringLiteral("7"));
                                fourth->btOK->click();
                            },
                            AThird);
                    },
                    ASecond);
            },
            AFirst);
    });
    EXPECT_TRUE(IntegerInputQuery(QStringLiteral("Caption"), QStringLiteral("Count"), value, 1, 10000));
    EXPECT_EQ(value, 7);
    // One message per rejected answer, in order, with 10000 shown grouped as "10 000".
    ASSERT_EQ(box.Texts.size(), 3u);
    // the message box ends a text with "."
    EXPECT_EQ(box.Texts[0], QStringLiteral("Значение должно быть больше или равно 1."));
    EXPECT_EQ(box.Texts[1], QStringLiteral("Значение должно быть числом."));
    EXPECT_EQ(box.Texts[2], QStringLiteral("Значение должно быть меньше или равно 10 000."));
    // Errors are shown as information boxes with only an OK button.
    EXPECT_EQ(box.Flags[0], MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(log.Lines().first(), QStringLiteral("I;IntegerInputQuery.Begin"));
    // End 1 is logged when the query is accepted.
    EXPECT_EQ(log.Lines().last(), QStringLiteral("I;IntegerInputQuery.End 1"));

    // Cancel returns false and leaves value at 7.
    WhenModal([](QWidget* AModal) { static_cast<TStringForm*>(AModal)->btCancel->click(); });
    EXPECT_FALSE(IntegerInputQuery(QStringLiteral("Caption"), QStringLiteral("Count"), value));
    EXPECT_EQ(value, 7);
}

TEST(ShellUtilsTest, StringInputQuery)
{
    TTestLog log;
    QString value = QStringLiteral("old");
    WhenModal([](QWidget* AModal) {
        auto* form = static_cast<TStringForm*>(AModal);
        EXPECT_EQ(form->lb1->text(), QStringLiteral("Prompt"));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Caption"));
        // The edit's font is one point larger than the form's.
        EXPECT_EQ(form->ed1->font().pointSize(), form->font().pointSize() + 1);
        form->ed1->setText(QStringLiteral("new"));
        form->btOK->click();
    });
    EXPECT_TRUE(StringInputQuery(QStringLiteral("Caption"), QStringLiteral("Prompt"), value));
    EXPECT_EQ(value, QStringLiteral("new"));
    WhenModal([](QWidget* AModal) { static_cast<TStringForm*>(AModal)->btCancel->click(); });
    // Cancel keeps the value, and the log records End 0 for it against End 1 for OK.
    EXPECT_FALSE(StringInputQuery(QStringLiteral("Caption"), QStringLiteral("Prompt"), value));
    EXPECT_EQ(value, QStringLiteral("new"));
    EXPECT_EQ(log.Lines(),
        (QStringList { "I;StringInputQuery.Begin", "I;StringInputQuery.End 1", "I;StringInputQuery.Begin",
            "I;StringInputQuery.End 0" }));
}

} // namespace
