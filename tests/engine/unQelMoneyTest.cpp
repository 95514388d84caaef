/*
 * Checks the money helpers: CurrencyToText under the Russian settings made in SetUp, the same text
 * under other locales and program languages, CurrencyToWords with its settings hook, parsing with
 * TextToCurrency and TryTextToCurrency, and CurrencyToSortText keys. Currency holds a raw 64-bit
 * count of ten-thousandths, so raw 10000 is one unit. Tests that change the format settings or
 * install a words hook rely on TearDown resetting both.
 */
#include "engine/unQelMoney.h"

#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuSysUtils.h"
#include "engine/unQelEnvironment.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>

namespace {

class QelMoneyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Russian grouping and a decimal comma, with the ruble sign set explicitly so expected
        // texts don't depend on what the locale supplies.
        TFormatSettings fs = TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        fs.CurrencyString = QStringLiteral("₽");
        SetFormatSettings(fs);
    }
    void TearDown() override
    {
        ResetFormatSettings();
        // Clears the words hook that CurrencyToWords installs, so it cannot reach later tests.
        SetCurrTextSettingsHook(nullptr);
    }
};

// Builds an amount from whole units; Units(2.5) is raw 25000.
Currency Units(double AUnits)
{
    return Currency::FromDouble(AUnits);
}

// Takes UTF-16 literals so non-Latin text and U+00A0 compare exactly.
QString S(const char16_t* AText)
{
    return QString::fromUtf16(AText);
}

} // namespace

TEST_F(QelMoneyTest, CurrencyToText)
{
    const struct
    {
        int64_t Raw;
        bool AddCurrency;
        bool ShowCents;
        const char16_t* Name;
        const char16_t* Expected;
    } cases[] = {
        { 12345670000LL, false, false, u"", u"1\u00A0234\u00A0567" },
        { 12345670000LL, false, true, u"", u"1\u00A0234\u00A0567,00" },
        { 12345670000LL, true, false, u"", u"1\u00A0234\u00A0567\u00A0₽" },
        { 12345670000LL, true, false, u"$", u"1\u00A0234\u00A0567\u00A0$" },
        { -12345670000LL, false, false, u"", u"-1\u00A0234\u00A0567" },
        { -1234567, false, false, u"", u"-123,46" },
        { 10050, false, false, u"", u"1,01" }, // half a cent away from zero
        { -10050, false, false, u"", u"-1,01" },
        { 10049, false, false, u"", u"1" },
        { 5000, false, false, u"", u"0,50" },
        { -40, false, true, u"", u"0,00" }, // no sign on a zero
        { 1000000, false, true, u"", u"100,00" },
        { INT64_MAX, false, false, u"", u"922\u00A0337\u00A0203\u00A0685\u00A0477,58" },
        { INT64_MIN, false, false, u"", u"-922\u00A0337\u00A0203\u00A0685\u00A0477,58" },
    };
    // Raw 12345670000 is 1 234 567. Cents appear only when asked for or nonzero: 10049 (1.0049)
    // shows "1", while 5000 shows "0,50". -40 rounds to zero and loses its sign, and INT64_MAX
    // (…477.5807) rounds to …477,58.
    for (const auto& c : cases)
        EXPECT_EQ(
            CurrencyToText(Currency::FromRaw(c.Raw), c.AddCurrency, c.ShowCents, S(c.Name)), S(c.Expected))
            << c.Raw;

    // Only the decimal separator changes; 2.5 then shows "2.50", with cents because they are
    // nonzero.
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = QLatin1Char('.');
    SetFormatSettings(fs);
    EXPECT_EQ(CurrencyToText(Units(2.5), false, false), QStringLiteral("2.50"));
}

TEST_F(QelMoneyTest, CurrencyTextFollowsTheLocaleAndReadsBack)
{
    // The grid's number formats and the card's amounts group alike.
    for (const QLocale& locale :
        { QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Russian, QLocale::Russia) }) {
        SetFormatSettings(TFormatSettings::FromLocale(locale));
        // 15000 with cents is grouped by the locale's own separator, and TryTextToCurrency must
        // read the text back under the same settings. 1234567.5 without the cents flag must read
        // back exactly as well.
        const QString text = CurrencyToText(Units(15000), false, true);
        EXPECT_EQ(text,
            locale.language() == QLocale::English ? QStringLiteral("15,000.00")
                                                  : QStringLiteral("15\u00A0000,00"));
        Currency back;
        ASSERT_TRUE(TryTextToCurrency(text, back, false)) << text.toStdString();
        EXPECT_EQ(back, Units(15000));
        ASSERT_TRUE(TryTextToCurrency(CurrencyToText(Units(1234567.5), false, false), back, false));
        EXPECT_EQ(back, Units(1234567.5));
    }
}

TEST_F(QelMoneyTest, AmountsFollowTheProgramLanguageWithoutATrailingBlank)
{
    // The machine's locale (here one without a currency symbol) decides
    // neither the separators nor a blank after the amount.
    const uint16_t saved = Localization().ActiveLanguage();
    const struct
    {
        uint16_t Language;
        const char16_t* Expected;
    } cases[] = {
        { LangRussian, u"3\u00A0500,00" },
        { LangEnglishUS, u"3,500.00" },
    };
    for (const auto& c : cases) {
        Localization().SetActiveLanguage(c.Language);
        // ForLanguage with the C locale gives no currency symbol, so AddCurrency adds nothing, not
        // even a blank; only an explicit name adds U+00A0 and the name. The language is restored
        // by hand because TearDown does not restore it.
        TFormatSettings fs = TFormatSettings::ForLanguage(c.Language, QLocale::c());
        ASSERT_TRUE(fs.CurrencyString.isEmpty());
        SetFormatSettings(fs);
        EXPECT_EQ(CurrencyToText(Units(3500), false, true), S(c.Expected)) << c.Language;
        EXPECT_EQ(CurrencyToText(Units(3500), true, true), S(c.Expected)) << c.Language;
        EXPECT_EQ(
            CurrencyToText(Units(3500), true, true, QStringLiteral("$")), S(c.Expected) + S(u"\u00A0$"));
    }
    Localization().SetActiveLanguage(saved);
}

TEST_F(QelMoneyTest, CurrencyToWords)
{
    // Whole units are written as words and cents as digits, and a negative amount starts with the
    // minus word.
    EXPECT_EQ(CurrencyToWords(Units(123.45)), S(u"Сто двадцать три рубля 45 копеек"));
    EXPECT_EQ(CurrencyToWords(Units(-5)), S(u"Минус Пять рублей"));

    // ForceEmptyCents writes "00" cents for a whole amount; NoCurrName drops both currency names,
    // leaving the number words and the cents.
    SetCurrTextSettingsHook([] {
        TCurrTextSettings s;
        s.ForceEmptyCents = true;
        return s;
    });
    EXPECT_EQ(CurrencyToWords(Units(5)), S(u"Пять рублей 00 копеек"));
    SetCurrTextSettingsHook([] {
        TCurrTextSettings s;
        s.NoCurrName = true;
        return s;
    });
    EXPECT_EQ(CurrencyToWords(Units(5.5)), S(u"Пять 50"));
    SetCurrTextSettingsHook(nullptr);

    TFormatSettings fs = FormatSettings();
    // The currency string picks the names: "р." still gives ruble word forms (singular after 21),
    // while "$" is written as is.
    fs.CurrencyString = QStringLiteral("р.");
    SetFormatSettings(fs);
    EXPECT_EQ(CurrencyToWords(Units(21)), S(u"Двадцать один рубль"));
    fs.CurrencyString = QStringLiteral("$");
    SetFormatSettings(fs);
    EXPECT_EQ(CurrencyToWords(Units(2)), S(u"Два $"));
}

TEST_F(QelMoneyTest, TextToCurrency)
{
    const struct
    {
        const char16_t* Text;
        int64_t Raw;
    } cases[] = {
        { u"1 234,56", 12345600 },
        { u"1.234.56", 12345600 },
        { u"1'234.5", 12345000 },
        { u"1234", 12340000 },
        { u"12.345", 123450000 },
        { u"-1\u00A0234,5", -12345000 },
        { u",50", 5000 },
        { u"0,05", 500 },
        { u"7", 70000 },
    };
    // Spaces, apostrophes and a dot followed by three digits are read as group separators, so
    // "12.345" is 12345 units while "1.234.56" is 1234.56. ",50" is 0.5, and "0,05" is raw 500.
    for (const auto& c : cases)
        EXPECT_EQ(TextToCurrency(S(c.Text)).Raw(), c.Raw) << S(c.Text).toStdString();

    Currency value = Units(9);
    // With the third argument true, an empty text is accepted as 0 and replaces the 9. With false
    // it fails, as do letters, a doubled sign, a lone comma and a value beyond the range.
    EXPECT_TRUE(TryTextToCurrency("", value, true));
    EXPECT_EQ(value.Raw(), 0);
    for (const char16_t* t : { u"", u"abc", u"1,a5", u"--1", u",", u"99999999999999999999" })
        EXPECT_FALSE(TryTextToCurrency(S(t), value, false)) << S(t).toStdString();
    try {
        // TextToCurrency raises an Exception with a localized message instead of returning a flag.
        TextToCurrency("x1");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), S(u"Не удается преобразовать текст \"x1\" в денежное значение"));
    }
}

// Sorting by the key equals sorting by the amount.
TEST_F(QelMoneyTest, SortKeysSortLikeAmounts)
{
    // A fixed seed keeps the numbers repeatable; shifting a random 64-bit value right by 0 to 62
    // bits spreads magnitudes from near 0 to the full range, with both signs.
    QRandomGenerator rng(11);
    std::vector<int64_t> raws = { 0, 1, -1, INT64_MIN, INT64_MAX, INT64_MIN + 1, 10000, -10000, 9999, -9999 };
    for (int i = 0; i < 5000; ++i)
        raws.push_back(int64_t(rng.generate64()) >> rng.bounded(63));
    std::vector<int64_t> byKey = raws;
    std::sort(raws.begin(), raws.end());
    // Stable sorting by the text key must give exactly the numeric order.
    std::stable_sort(byKey.begin(), byKey.end(), [](int64_t a, int64_t b) {
        return CurrencyToSortText(Currency::FromRaw(a)) < CurrencyToSortText(Currency::FromRaw(b));
    });
    EXPECT_EQ(raws, byKey);
    // The key has 15 zero-padded integer digits and four decimals.
    EXPECT_EQ(CurrencyToSortText(Units(12.5)), QStringLiteral("000000000000012.5000"));
    // Equal amounts, equal keys; different amounts, different keys.
    std::vector<QString> keys;
    for (int64_t r : raws)
        keys.push_back(CurrencyToSortText(Currency::FromRaw(r)));
    // For each adjacent pair in sorted order, the keys must match exactly when the amounts do.
    for (size_t i = 0; i + 1 < raws.size(); ++i)
        EXPECT_EQ(raws[i] == raws[i + 1], keys[i] == keys[i + 1]);
}
