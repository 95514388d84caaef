/*
 * Checks CurrToText, which spells an amount in Russian words. The amount is raw, in
 * ten-thousandths of a unit. Three word forms are given for the unit and three for the cents, plus
 * two flags: one says whether the currency words are spoken, the other whether zero cents are
 * still shown. Each table row goes through Roubles and is compared with the expected text. A row
 * that expects an empty string marks an amount outside the range that can be read.
 */
#include "common/cuCurrToText.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Passes the rouble forms in the order one, few, many, then the amount, then the kopeck forms in
// the same order, so that a row only gives the amount and the flags.
QString Roubles(int64_t raw, bool names = true, bool force = false)
{
    return CurrToText(QStringLiteral("рубль"), QStringLiteral("рубля"), QStringLiteral("рублей"), raw,
        QStringLiteral("копейка"), QStringLiteral("копейки"), QStringLiteral("копеек"), names, force);
}

struct TWordsCase
{
    // Ten-thousandths of a rouble: 1234500 is 123.45, read as "Сто двадцать три рубля 45 копеек".
    int64_t Raw;
    // False drops every currency word: 50000 reads "Пять".
    bool Names;
    // True adds "00 копеек" (or " 00" without names) when the cents are zero.
    bool Force;
    // Empty where the amount is out of range.
    const char16_t* Expected;
};

} // namespace

TEST(CurrToTextTest, EdgeTable)
{
    // 9999999999990000 is the largest raw amount that reads; one more gives an empty string,
    // although it would round to the same cents.
    const TWordsCase cases[] = {
        { 1234500, true, false, u"Сто двадцать три рубля 45 копеек" },
        { 10000000, true, false, u"Одна тысяча рублей" },
        { 20000000, true, false, u"Две тысячи рублей" },
        { 210100, true, false, u"Двадцать один рубль 01 копейка" },
        { 111100, true, false, u"Одиннадцать рублей 11 копеек" },
        { 10000000000LL, true, false, u"Один миллион рублей" },
        { 10010000000LL, true, false, u"Один миллион одна тысяча рублей" },
        { 0, true, false, u"Ноль рублей" },
        { 0, true, true, u"Ноль рублей 00 копеек" },
        { 0, false, true, u"Ноль 00" },
        { 0, false, false, u"Ноль" },
        { 5000, true, false, u"50 копеек" },
        { -50000, true, false, u"Минус Пять рублей" },
        { 50000, false, false, u"Пять" },
        { 50000, true, true, u"Пять рублей 00 копеек" },
        { 10000000000000000LL, true, false, u"" },
        // group words and forms
        { 22000000, true, false, u"Две тысячи двести рублей" },
        { 12000000000LL, true, false, u"Один миллион двести тысяч рублей" },
        { 25000000000LL, true, false, u"Два миллиона пятьсот тысяч рублей" },
        { 1000000000000000LL, true, false, u"Сто миллиардов рублей" },
        { 9999999999990000LL, true, false,
            u"Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто "
            u"девять тысяч девятьсот девяносто девять рублей" },
        { 9999999999990001LL, true, false, u"" },
        { 1140000, true, false, u"Сто четырнадцать рублей" },
        { 3020000, true, false, u"Триста два рубля" },
        { 120000000, true, false, u"Двенадцать тысяч рублей" },
        { 210000000, true, false, u"Двадцать одна тысяча рублей" },
        { 10200, true, false, u"Один рубль 02 копейки" },
        { 11200, true, false, u"Один рубль 12 копеек" },
        { 12100, true, false, u"Один рубль 21 копейка" },
    };
    // Streaming the raw amount names the failing row.
    for (const auto& c : cases)
        EXPECT_EQ(Roubles(c.Raw, c.Names, c.Force), QString::fromUtf16(c.Expected)) << c.Raw;
}

// The amount is rounded to cents before it is split, so a carry reaches the
// units and an amount that rounds to nothing reads as zero.
TEST(CurrToTextTest, RoundsToCentsBeforeSplitting)
{
    // Rounding example: 19960 is 1.9960 roubles, which is 199.60 cents and rounds to 200, so the
    // carry gives "Два рубля". Likewise -40 rounds to zero cents and loses its "Минус", while -51
    // rounds to -1 cent.
    const TWordsCase cases[] = {
        { 19960, true, false, u"Два рубля" },
        { 10050, true, false, u"Один рубль" }, // 0.5 cent, ties to even: 0
        { 10150, true, false, u"Один рубль 02 копейки" }, // 1.5 cents: 2
        { 10250, true, false, u"Один рубль 02 копейки" }, // 2.5 cents: 2
        { 10251, true, false, u"Один рубль 03 копейки" },
        { 9999, true, false, u"Один рубль" },
        { 9999999999989999LL, true, false,
            u"Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто "
            u"девять тысяч девятьсот девяносто девять рублей" },
        { 40, true, false, u"Ноль рублей" },
        { -40, true, false, u"Ноль рублей" },
        { -50, true, true, u"Ноль рублей 00 копеек" },
        { -51, true, false, u"Минус 01 копейка" },
        { std::numeric_limits<int64_t>::min(), true, false, u"" },
        { std::numeric_limits<int64_t>::max(), true, false, u"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Roubles(c.Raw, c.Names, c.Force), QString::fromUtf16(c.Expected)) << c.Raw;
}

TEST(CurrToTextTest, AbsRefusesNegative)
{
    // A negative amount makes CurrToTextAbs return a null QString instead of words.
    EXPECT_EQ(CurrToTextAbs("a", "b", "c", -1, "d", "e", "f", true, false), QString());
}

TEST(CurrToTextTest, OtherCurrencyNames)
{
    // With empty cent forms the cents are still written, followed by a space and nothing: "50 ".
    EXPECT_EQ(
        CurrToText("$", "$", "$", 215000, "", "", "", true, false), QStringLiteral("Двадцать один $ 50 "));
}
