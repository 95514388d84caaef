/*
 * Tests TSettingsForm, the dialog over the global TAppSettings. Fill copies AppSettings into the
 * controls. Apply copies the controls back and calls the change hook once. The Execute functions
 * open the form modally and apply only on OK. Other tests cover the interplay of the colour scheme
 * and the colour pickers, the tabs and print-only mode, English texts and logging. The fixture
 * resets the globals around each test.
 */
#include "shell/base/unSettingsForm.h"

#include "ShellTestSupport.h"
#include "common/cuLocalization.h"
#include "shell/base/unSettings.h"
#include "support/InterfaceLanguage.h"
#include "support/TestLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

class SettingsFormTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetAppSettings(); }
    // The hook set in the round-trip test captures a local counter by reference; clearing it keeps
    // a later Apply from calling it after that test has returned.
    void TearDown() override
    {
        ResetAppSettings();
        SetSettingsChangeHook(nullptr);
    }
};

// Every control shows its setting and gives it back.
TEST_F(SettingsFormTest, EveryControlRoundTrips)
{
    // For each field that differs from its default, a match after Apply can only have come through
    // its control, because the globals are reset before Apply.
    TAppSettings changed;
    changed.FormImage = false;
    changed.ExitConfirm = true;
    changed.GridTheme = 1;
    changed.ReadOnlyColor = 0x010203;
    changed.ImportantColor = 0x040506;
    changed.BackColor = 0x070809;
    changed.GridDarkSort = false;
    changed.GridHorzGroupedLines = false;
    changed.SettingsGridDateWeeks = false;
    changed.GridFiltersResetConfirm = true;
    changed.PrintEngine = 2;
    changed.PrintView = 1;
    changed.PrintExcelFastMode = true;
    changed.PrintConfirm = 1;
    changed.PrintFontName = QStringLiteral("DejaVu Sans");
    changed.PrintFontSize = 0;
    changed.PrintCurrencyMode = 2;
    changed.PrintInvoicePriceMode = 1;
    changed.PrintInvoiceItemsDetailed = true;
    changed.PrintInvoiceCents = true;
    changed.FilesFromScanner = true;
    AppSettings() = changed;
    int changes = 0;
    SetSettingsChangeHook([&] { ++changes; });

    TSettingsForm form;
    form.Fill();
    // A non-empty PrintFontName checks the named-font radio and enables the font list.
    EXPECT_TRUE(form.rbPrintFontNamed->isChecked());
    EXPECT_TRUE(form.cbxPrintFontName->isEnabled());
    EXPECT_EQ(form.cbxPrintFontName->currentText(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(form.cbReadOnlyColor->Color(), 0x010203u);
    // A true PrintExcelFastMode checks the second radio of the pair, index 1.
    EXPECT_TRUE(form.rbPrintExcelFastMode[1]->isChecked());
    ResetAppSettings();
    form.Apply();
    // One Apply calls the change hook once, however many fields it writes.
    EXPECT_EQ(changes, 1);
    const TAppSettings& s = AppSettings();
    EXPECT_EQ(s.FormImage, changed.FormImage);
    EXPECT_EQ(s.ExitConfirm, changed.ExitConfirm);
    EXPECT_EQ(s.GridTheme, changed.GridTheme);
    EXPECT_EQ(s.ReadOnlyColor, changed.ReadOnlyColor);
    EXPECT_EQ(s.ImportantColor, changed.ImportantColor);
    EXPECT_EQ(s.BackColor, changed.BackColor);
    EXPECT_EQ(s.GridDarkSort, changed.GridDarkSort);
    EXPECT_EQ(s.GridHorzGroupedLines, changed.GridHorzGroupedLines);
    EXPECT_EQ(s.SettingsGridDateWeeks, changed.SettingsGridDateWeeks);
    EXPECT_EQ(s.GridFiltersResetConfirm, changed.GridFiltersResetConfirm);
    EXPECT_EQ(s.PrintEngine, changed.PrintEngine);
    EXPECT_EQ(s.PrintView, changed.PrintView);
    EXPECT_EQ(s.PrintExcelFastMode, changed.PrintExcelFastMode);
    EXPECT_EQ(s.PrintConfirm, changed.PrintConfirm);
    EXPECT_EQ(s.PrintFontName, changed.PrintFontName);
    EXPECT_EQ(s.PrintFontSize, changed.PrintFontSize);
    EXPECT_EQ(s.PrintCurrencyMode, changed.PrintCurrencyMode);
    EXPECT_EQ(s.PrintInvoicePriceMode, changed.PrintInvoicePriceMode);
    EXPECT_EQ(s.PrintInvoiceItemsDetailed, changed.PrintInvoiceItemsDetailed);
    EXPECT_EQ(s.PrintInvoiceCents, changed.PrintInvoiceCents);
    EXPECT_EQ(s.FilesFromScanner, changed.FilesFromScanner);

    // and the defaults come back as they were
    ResetAppSettings();
    // With the defaults, the font list is disabled but shows "Times New Roman", and it has no
    // "Default" entry.
    TSettingsForm defaults;
    defaults.Fill();
    EXPECT_TRUE(defaults.rbPrintFontDefault->isChecked());
    EXPECT_FALSE(defaults.cbxPrintFontName->isEnabled());
    EXPECT_EQ(defaults.cbxPrintFontName->currentText(), QStringLiteral("Times New Roman"));
    EXPECT_EQ(defaults.cbxPrintFontName->findText(QStringLiteral("Default")), -1);
    defaults.Apply();
    // The default radio makes Apply write an empty name, not the list's text.
    EXPECT_TRUE(AppSettings().PrintFontName.isEmpty());
    EXPECT_TRUE(AppSettings().FormImage);
    EXPECT_EQ(AppSettings().PrintFontSize, 1);
}

// Clicking the standard scheme sets all three colours to the same values LoadAppSettings gives for
// a missing file. Those changes must not switch the scheme to custom. A colour picked by hand does
// select custom and leaves the other colours alone.
TEST_F(SettingsFormTest, SchemeAndColoursDoNotTriggerEachOther)
{
    AppSettings().GridTheme = 1;
    AppSettings().ReadOnlyColor = 0x111111;
    TSettingsForm form;
    form.Fill();
    form.rbGridThemeStandard->click();
    EXPECT_TRUE(form.rbGridThemeStandard->isChecked()) << "the colour reset selects nothing";
    EXPECT_EQ(form.cbReadOnlyColor->Color(), 0xADADADu);
    EXPECT_EQ(form.cbImportantColor->Color(), 0x724FFFu);
    EXPECT_EQ(form.cbBackColor->Color(), 0x00FFFFu);
    // ChooseColor counts as a user's pick, so the scheme changes to custom.
    form.cbImportantColor->ChooseColor(0x222222);
    EXPECT_TRUE(form.rbGridThemeCustom->isChecked());
    EXPECT_EQ(form.cbReadOnlyColor->Color(), 0xADADADu) << "the others stay";
}

TEST_F(SettingsFormTest, PagesAndTheirScreenshots)
{
    TSettingsForm form;
    form.Fill();
    // AddExtraPages brings the tab count to six. With no language set here the titles are expected
    // in Russian, as the English test below sets English itself.
    form.AddExtraPages();
    ASSERT_EQ(form.Pages->count(), 6);
    EXPECT_EQ(form.Pages->tabText(5), QStringLiteral("Дополнительно"));
    EXPECT_EQ(form.Pages->tabText(1), QStringLiteral("Таблицы"));
    EXPECT_EQ(form.Pages->currentIndex(), 0);
    EXPECT_EQ(
        form.lbInfo->text(), QStringLiteral("Данные настройки хранятся локально только на этом компьютере."));
    // The fixed size gives every capture the same dimensions; each tab is saved to the temporary
    // folder by index, with no check on the image.
    form.resize(560, 640);
    for (int i = 0; i < form.Pages->count(); ++i) {
        form.Pages->setCurrentIndex(i);
        form.grab().save(QDir::temp().filePath(QStringLiteral("quorvin-settings-%1.png").arg(i)));
    }

    TSettingsForm printOnly;
    printOnly.Fill();
    // Only the tab of tsPrint stays visible, and it becomes current.
    printOnly.ShowPrintPageOnly();
    for (int i = 0; i < printOnly.Pages->count(); ++i)
        EXPECT_EQ(printOnly.Pages->isTabVisible(i), printOnly.Pages->widget(i) == printOnly.tsPrint);
    EXPECT_EQ(printOnly.Pages->currentWidget(), printOnly.tsPrint);
}

// Under English every text of every page is English (the names of
// programs and fonts aside, Latin in both languages).
TEST_F(SettingsFormTest, EveryTextOfEveryPageIsEnglishUnderEnglish)
{
    TInterfaceLanguage english(LangEnglishUS);
    TSettingsForm form;
    form.Fill();
    form.AddExtraPages();
    // Gathers the window title, the info label, every tab title and every button, group and label
    // text.
    QStringList texts { form.windowTitle(), form.lbInfo->text() };
    for (int i = 0; i < form.Pages->count(); ++i)
        texts << form.Pages->tabText(i);
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        texts << button->text();
    for (QGroupBox* group : form.findChildren<QGroupBox*>())
        texts << group->title();
    for (QLabel* label : form.findChildren<QLabel*>())
        texts << label->text();
    // The lower bound makes sure the search found the controls; an empty list would pass the
    // Cyrillic check without testing anything.
    EXPECT_GT(texts.size(), 50);
    // U+0400 to U+04FF is the Unicode Cyrillic block; one such character fails the text.
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(cyrillic)) << text.toStdString();
    EXPECT_EQ(form.Pages->tabText(form.Pages->indexOf(form.tsPrint)), QStringLiteral("Print"));
}

TEST_F(SettingsFormTest, ExecuteLogsAndAppliesOnOK)
{
    TTestLog log;
    // The callback gets the modal form opened by the Execute call below; it checks that the print
    // page is current, picks engine 1 and presses OK.
    WhenModal([](QWidget* AModal) {
        auto* form = static_cast<TSettingsForm*>(AModal);
        EXPECT_EQ(form->Pages->currentWidget(), form->tsPrint);
        form->rbPrintEngine[1]->setChecked(true);
        form->btOK->click();
    });
    // OK makes the call return true and apply the engine. The log's first line shows the call went
    // through SettingsFormExecuteEx.
    EXPECT_TRUE(PrintSettingsFormExecute());
    EXPECT_EQ(AppSettings().PrintEngine, 1);
    EXPECT_EQ(log.Lines().first(), QStringLiteral("I;SettingsFormExecuteEx"));

    // Engine 2 is checked but Cancel is pressed, so the call returns false and the stored engine
    // stays 1.
    WhenModal([](QWidget* AModal) {
        auto* form = static_cast<TSettingsForm*>(AModal);
        form->rbPrintEngine[2]->setChecked(true);
        form->btCancel->click();
    });
    EXPECT_FALSE(SettingsFormExecuteEx(false));
    EXPECT_EQ(AppSettings().PrintEngine, 1);
}

} // namespace
