/*
 * Checks how TFormatSettings takes its number, date, list and currency separators from a QLocale,
 * and how the shared settings returned by FormatSettings() follow the active localization
 * language. FromLocale serves as the reference. ForLanguage takes the number separators from the
 * program language and the date format from the machine locale. The last test changes the global
 * language and the shared settings, so it saves the language and resets the settings around its
 * checks.
 */
#include "common/cuFormatSettings.h"

#include "common/cuLocalization.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

TEST(FormatSettingsTest, FromLocale)
{
    const TFormatSettings ru = TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(ru.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(ru.ThousandSeparator, QChar(0x00A0));
    EXPECT_EQ(ru.ShortDateFormat, QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(ru.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(ru.ListSeparator, QLatin1Char(';'));
    EXPECT_EQ(ru.CurrencyString, QStringLiteral("₽"));

    const TFormatSettings us = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(us.ThousandSeparator, QLatin1Char(','));
    EXPECT_EQ(us.DateSeparator, QLatin1Char('/'));
    // The US short date pattern is only required to contain a four-digit year, so the order of its
    // fields is not fixed by this test.
    EXPECT_TRUE(us.ShortDateFormat.contains(QStringLiteral("yyyy"))) << us.ShortDateFormat.toStdString();
    EXPECT_EQ(us.ListSeparator, QLatin1Char(','));
}

TEST(FormatSettingsTest, NumbersFollowTheLanguageNotTheMachine)
{
    // Whatever the machine's locale, numbers are written as the program's
    // language writes them; dates stay the machine's.
    const struct
    {
        uint16_t Language;
        QChar Decimal;
        QChar Group;
        QChar List;
    } cases[] = {
        { LangRussian, u',', QChar(0x00A0), u';' }, { LangEnglishUS, u'.', u',', u',' },
        { LanguageByAbbreviation(QStringLiteral("DEU")), u'.', u',', u',' }, // English texts
    };
    // Each machine locale, including the C locale, is paired with each language case, so 4 × 3 =
    // 12 combinations are checked.
    for (const QLocale& machine : { QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::German, QLocale::Germany) }) {
        for (const auto& c : cases) {
            const TFormatSettings s = TFormatSettings::ForLanguage(c.Language, machine);
            // Tags each failure with the machine locale name and the numeric language id, so a
            // failing pair can be identified.
            const std::string where = machine.name().toStdString() + " " + std::to_string(c.Language);
            EXPECT_EQ(s.DecimalSeparator, c.Decimal) << where;
            EXPECT_EQ(s.ThousandSeparator, c.Group) << where;
            EXPECT_EQ(s.ListSeparator, c.List) << where;
            // The expected date format comes from FromLocale on the same machine locale, which
            // shows that dates ignore the program language.
            EXPECT_EQ(s.ShortDateFormat, TFormatSettings::FromLocale(machine).ShortDateFormat) << where;
        }
    }
}

TEST(FormatSettingsTest, FollowTheActiveLanguageUntilSet)
{
    const uint16_t saved = Localization().ActiveLanguage();
    // Clears any settings set explicitly by earlier code, so FormatSettings() is derived from the
    // active language again.
    ResetFormatSettings();
    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(FormatSettings().ThousandSeparator, QChar(0x00A0));
    // A language chosen later (a restart with "Language=ENU") is followed.
    Localization().SetActiveLanguage(LangEnglishUS);
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(FormatSettings().ThousandSeparator, QLatin1Char(','));

    // After SetFormatSettings, later language changes stop affecting the shared settings.
    // ResetFormatSettings makes them follow the language again, which is Russian at that point,
    // hence the comma.
    TFormatSettings s;
    s.DecimalSeparator = QLatin1Char('#');
    SetFormatSettings(s);
    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char('#'));
    ResetFormatSettings();
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
    // Restores the language that was active before the test, so later tests start from it.
    Localization().SetActiveLanguage(saved);
}
