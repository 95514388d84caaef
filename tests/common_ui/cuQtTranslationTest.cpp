#include "common/ui/cuQtTranslation.h"

#include "common/cuLocalization.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class QtTranslationTest : public ::testing::Test
{
protected:
    void SetUp() override { FLanguageBefore = Localization().ActiveLanguage(); }
    void TearDown() override
    {
        UninstallQtTranslation();
        Localization().SetActiveLanguage(FLanguageBefore);
    }

    static QString CancelText()
    {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    }

private:
    uint16_t FLanguageBefore = 0;
};

} // namespace

// Qt's standard buttons follow the interface language, at start and after
// a change; English needs no translation.
TEST_F(QtTranslationTest, StandardButtonsFollowTheInterfaceLanguage)
{
    EXPECT_EQ(QtTranslationName(LangRussian), QStringLiteral("qt_ru"));
    EXPECT_EQ(QtTranslationName(LangEnglishUS), QString());

    Localization().SetActiveLanguage(LangRussian);
    InstallQtTranslation();
    EXPECT_EQ(CancelText(), QStringLiteral("Отмена"));
    EXPECT_EQ(QLocale().language(), QLocale::Russian);

    Localization().SetActiveLanguage(LangEnglishUS);
    EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(QLocale(), LocaleForLanguage(LangEnglishUS, QLocale::system()));

    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(CancelText(), QStringLiteral("Отмена"));
    EXPECT_EQ(QLocale().monthName(12, QLocale::ShortFormat),
        QLocale(QLocale::Russian).monthName(12, QLocale::ShortFormat));

    UninstallQtTranslation();
    EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(QLocale(), QLocale::system());
}

// The formats that go with a language: the system's own when it speaks the
// language, else the language's in the system's country where the two go
// together, else the language's main country.
TEST_F(QtTranslationTest, TheLocaleOfALanguageKeepsTheSystemsWhereItCan)
{
    const QLocale c = QLocale::c();
    const QLocale britain(QLocale::English, QLocale::UnitedKingdom);
    const QLocale russia(QLocale::Russian, QLocale::Russia);
    const QLocale ukraine(QLocale::Russian, QLocale::Ukraine);
    const QLocale germany(QLocale::German, QLocale::Germany);
    const struct
    {
        uint16_t Language;
        QLocale System;
        const char* Expected;
    } cases[] = {
        { LangNone, germany, "de_DE" },
        { LangEnglishUS, c, "C" },
        { LangEnglishUS, britain, "en_GB" },
        // English is not written in Russia: the language's main country.
        { LangEnglishUS, russia, "en_US" },
        { LangEnglishUS, germany, "en_DE" },
        // Every language but Russian shows the English texts.
        { LanguageByAbbreviation(QStringLiteral("DEU")), germany, "en_DE" },
        { LangRussian, russia, "ru_RU" },
        { LangRussian, ukraine, "ru_UA" },
        { LangRussian, c, "ru_RU" },
        { LangRussian, britain, "ru_RU" },
    };
    for (const auto& t : cases) {
        const QLocale locale = LocaleForLanguage(t.Language, t.System);
        EXPECT_EQ(locale.name(), QString::fromLatin1(t.Expected))
            << t.Language << " " << t.System.name().toStdString();
    }
}
