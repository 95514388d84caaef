#include "common/cuFormatSettings.h"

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
    EXPECT_TRUE(us.ShortDateFormat.contains(QStringLiteral("yyyy"))) << us.ShortDateFormat.toStdString();
    EXPECT_EQ(us.ListSeparator, QLatin1Char(','));
}

TEST(FormatSettingsTest, SetAndReset)
{
    TFormatSettings s;
    s.DecimalSeparator = QLatin1Char('#');
    SetFormatSettings(s);
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char('#'));
    ResetFormatSettings();
    EXPECT_EQ(
        FormatSettings().DecimalSeparator, TFormatSettings::FromLocale(QLocale::system()).DecimalSeparator);
}
