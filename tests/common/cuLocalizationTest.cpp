/*
 * Checks the process-wide localization: how InitUILanguage picks the active language from
 * "Language=" arguments with Russian as the default, how GetLocalizedString makes that choice on
 * first use while the Pick functions do not, the change notifications sent to registered
 * listeners, the placeholder filling of the Format functions, and the no-break spaces in standard
 * texts. Every test shares the one Localization() object, so the fixture clears both languages
 * before and after each test.
 */
#include "common/cuLocalization.h"
#include "common/cuStdRES.h"

#include <gtest/gtest.h>

namespace {

// Column 0 holds the English text and column 1 the Russian, as StandardTextsWithNoBreakSpaces
// checks; SRussianOnly leaves the English column empty so the fallback can be seen.
const TLocalizedText SSelectedFrom { u"%1 selected from %2", u"Выделено: %1 из %2" };
const TLocalizedText SRussianOnly { u"", u"Только по-русски" };

// Each test starts with no language chosen and ends the same way.
class LocalizationTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Localization() returns one object for the whole process, so a language left chosen by one
    // test or case would change what the next one sees.
    static void Reset()
    {
        Localization().SetActiveLanguage(LangNone);
        Localization().SetDefaultLanguage(LangNone);
    }
    // Listener callback: the first argument is the context handed to MakeNotifyEvent, here an int
    // counter; a language change must arrive as notify code 1 with both parameters zero.
    static void CountNotify(void* ACount, TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2)
    {
        EXPECT_EQ(ANotify, 1);
        EXPECT_EQ(AParam1, 0);
        EXPECT_EQ(AParam2, 0);
        ++*static_cast<int*>(ACount);
    }
};

// The expected form, with "~" standing for a no-break space.
QString Nbsp(const char* AText)
{
    // Keeps the expected texts readable: "Do~not save" becomes "Do", U+00A0, "not save".
    return QString::fromUtf8(AText).replace(QLatin1Char('~'), QChar(0x00A0));
}

} // namespace

TEST_F(LocalizationTest, LanguageChoiceFromArguments)
{
    struct Case
    {
        QStringList Args;
        uint16_t Active;
        const char* Cancel;
    };
    // Traced: with no argument the default, Russian, is used; "language=ENU" matches because the
    // name is compared without case, but "Language=enu" falls back because the value is not;
    // "Language=DEU" changes the active code yet still shows the English text; quotes around the
    // value are dropped.
    const Case cases[] = {
        { {}, 1049, "Отмена" },
        { { "language=ENU" }, 1033, "Cancel" },
        { { "Language=enu" }, 1049, "Отмена" },
        { { "Language=DEU" }, 1031, "Cancel" },
        { { "Language=RUS" }, 1049, "Отмена" },
        { { "Language=\"ENU\"" }, 1033, "Cancel" },
        { { "/x", "Other=ENU", "LANGUAGE=ENU" }, 1033, "Cancel" },
        // Only the first "Language" counts, even when it names no locale.
        { { "Language=XYZ", "Language=ENU" }, 1049, "Отмена" },
        { { "Language=", "Language=ENU" }, 1049, "Отмена" },
        { { "Language=ENU", "Language=RUS" }, 1033, "Cancel" },
        // Not of the form name=value: not a language argument.
        { { "Language", "Language=ENU" }, 1033, "Cancel" },
    };
    for (const Case& c : cases) {
        // InitUILanguage changes the shared state, so each case starts again from no language.
        Reset();
        InitUILanguage(c.Args);
        EXPECT_EQ(Localization().ActiveLanguage(), c.Active) << c.Args.join(' ').toStdString();
        // Whatever the arguments, the default language becomes Russian.
        EXPECT_EQ(Localization().DefaultLanguage(), LangRussian);
        EXPECT_EQ(GetLocalizedString(SCancel), QString::fromUtf8(c.Cancel)) << c.Args.join(' ').toStdString();
    }
}

TEST_F(LocalizationTest, FirstLookupChoosesFromTheCommandLineAndPickDoesNot)
{
    // The test program gets no "Language" argument.
    EXPECT_EQ(PickLocalizedString(SError), "Error");
    EXPECT_EQ(FormatPickedString(SFileNotFound, { "a.txt" }), "File not found: a.txt");
    // Neither call above chose a language: with none active they read column 0 and leave the
    // choice open.
    EXPECT_EQ(Localization().ActiveLanguage(), LangNone);
    // The first GetLocalizedString chooses from the test program's own arguments, which hold no
    // Language, so Russian becomes active and the Pick functions follow it from then on.
    EXPECT_EQ(GetLocalizedString(SError), "Ошибка");
    EXPECT_EQ(Localization().ActiveLanguage(), LangRussian);
    EXPECT_EQ(PickLocalizedString(SError), "Ошибка");
}

TEST_F(LocalizationTest, LanguageChangeNotifiesOnce)
{
    int count = 0;
    const TItfNotifyEvent listener = MakeNotifyEvent(&count, &CountNotify);
    Localization().RegisterListener(listener);
    // Setting the same language a second time is no change and sends nothing: two calls, one
    // notification.
    Localization().SetActiveLanguage(LangEnglishUS);
    Localization().SetActiveLanguage(LangEnglishUS);
    EXPECT_EQ(count, 1);
    // A new default language counts as a change too, once per new value.
    Localization().SetDefaultLanguage(LangRussian);
    Localization().SetDefaultLanguage(LangRussian);
    EXPECT_EQ(count, 2);
    // The title is not a language setting and notifies nobody.
    Localization().SetApplicationOriginalTitle("Quorvin");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Localization().ApplicationOriginalTitle(), "Quorvin");
    // Clearing the title and unregistering keep the shared object from holding state, or a pointer
    // to this stack counter, after the test.
    Localization().SetApplicationOriginalTitle(QString());
    Localization().UnregisterListener(listener);
}

TEST_F(LocalizationTest, EmptyTextFallsBackToTheDefaultLanguage)
{
    InitUILanguage({ "Language=ENU" });
    // The English column is empty, so the text of the default language, Russian, is used.
    EXPECT_EQ(GetLocalizedString(SRussianOnly), "Только по-русски");
    // Before the choice there is no default language to fall back to.
    Reset();
    // After Reset both languages are LangNone, so the empty English column comes back as it is.
    EXPECT_EQ(PickLocalizedString(SRussianOnly), "");
}

TEST_F(LocalizationTest, PlaceholderRules)
{
    struct Case
    {
        const char16_t* Text;
        QStringList Args;
        const char* Result;
    };
    // The first argument is itself "%10", to show that a filled argument is not filled again.
    const QStringList ten { "%10", "b", "c", "d", "e", "f", "g", "h", "i", "j" };
    // Filling is one left-to-right pass: each number is filled at its first occurrence only ("%1
    // and %1" gives "x and %1"), a number without an argument stays, and "%%1" keeps the first
    // "%". Traced: "%11" with ten arguments reads "%1" then "1", giving "%10" + "1" = "%101".
    const Case cases[] = {
        { u"%1 selected from %2", { "3", "10" }, "3 selected from 10" },
        { u"%1 and %1", { "x" }, "x and %1" },
        { u"%1 of %2", { "x" }, "x of %2" },
        { u"%2 before %1", { "a", "b" }, "b before a" },
        // An argument's text is never scanned for placeholders: a name
        // holding "%2" or "%1" stays that name.
        { u"%1 and %2", { "%2", "x" }, "%2 and x" },
        { u"The file %1 is not a regular file (%2).", { "g1%2.ts", "a FIFO" },
            "The file g1%2.ts is not a regular file (a FIFO)." },
        { u"%2 and %1", { "x", "%1" }, "%1 and x" },
        { u"%1 (%2 bytes)", { "%1%2", "7" }, "%1%2 (7 bytes)" },
        // An argument ending in "%" does not join the digit after it.
        { u"%12", { "%", "y" }, "%2" },
        { u"no placeholders", { "x" }, "no placeholders" },
        { u"100%", { "x" }, "100%" },
        { u"%%1 %0 %", { "x" }, "%x %0 %" },
        // With fewer than ten arguments "%10" is "%1" and "0".
        { u"%10", { "x" }, "x0" },
        { u"%10 and %1", { "x" }, "x0 and %1" },
        // With ten arguments "%10" is the tenth and a higher number is "%1"
        // and a digit; an argument holding "%10" is not filled again.
        { u"%10 and %1", ten, "j and %10" },
        { u"%1 of %10", ten, "%10 of j" },
        { u"%11", ten, "%101" },
        { u"%2%3%4%5%6%7%8%9", ten, "bcdefghi" },
    };
    // With English active, column 0, the case's text, is what gets formatted.
    InitUILanguage({ "Language=ENU" });
    for (const Case& c : cases)
        EXPECT_EQ(FormatLocalizedString(TLocalizedText { c.Text, u"" }, c.Args), QString::fromUtf8(c.Result))
            << QString::fromUtf16(c.Text).toStdString();
    // No arguments make Russian active, so column 1 is formatted; an argument holding "%2" still
    // stays as given.
    InitUILanguage({});
    EXPECT_EQ(FormatLocalizedString(SSelectedFrom, { "3", "10" }), "Выделено: 3 из 10");
    EXPECT_EQ(FormatLocalizedString(SSelectedFrom, { "%2", "10" }), "Выделено: %2 из 10");
}

TEST_F(LocalizationTest, StandardTextsWithNoBreakSpaces)
{
    struct Case
    {
        const TLocalizedText* Text;
        const char* English;
        const char* Russian;
    };
    // Each "~" in the expected texts marks a no-break space; an "&" stays in the text as written.
    const Case cases[] = {
        { &SDoNotSave, "Do~not save", "Не~сохранять" },
        { &SAbout, "About", "&О~программе" },
        { &SAboutApplication, "About~%1", "О~программе %1" },
        { &SFileNotFound, "File not found: %1", "Файл не~найден: %1" },
        { &SPathNotFound, "Path not found: %1", "Путь не~найден: %1" },
        { &SSelectAll, "Select All", "Выделить в&се" },
        { &SSettingsMenu, "Se&ttings...", "&Настройки..." },
        { &SBack, "< &Back", "< На&зад" },
        { &SOperationCancelled, "Operation cancelled", "Выполнение прервано" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Text->Column(0), Nbsp(c.English));
        EXPECT_EQ(c.Text->Column(1), Nbsp(c.Russian));
    }
    InitUILanguage({});
    // The argument follows the ordinary space after "программе", while the no-break space between
    // the words stays.
    EXPECT_EQ(FormatLocalizedString(SAboutApplication, { "Quorvin" }), Nbsp("О~программе Quorvin"));
}
