/*
 * Checks the engine's value helpers. These cover phone formatting and parsing, text to bool, int,
 * float and date conversion with their error messages, sortable key texts for ints and doubles,
 * natural comparison of texts with embedded numbers, delimited-text round trips, and duration and
 * size texts. The fixture installs Russian format settings before each test and resets them after
 * it. Some tests switch to English settings, or to the English UI language, partway through. Most
 * tests loop over a local table of inputs and expected results with EXPECT, so one bad row does
 * not hide the others, and they stream the input into the failure message to name the row.
 */
#include "engine/unQelValueFormats.h"

#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuSysUtils.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace {

// Russian format settings: "," decimal separator, no-break space grouping.
class QelValueFormatsTest : public ::testing::Test
{
protected:
    // Runs before each TEST_F body, so every test starts from the same Russian settings even when
    // an earlier test switched to English.
    void SetUp() override
    {
        SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
    }
    // Also undoes any SetFormatSettings call made inside a test body, so the English settings set
    // in Floats and Dates do not carry into later tests.
    void TearDown() override { ResetFormatSettings(); }
};

// Turns the u"" literals of the tables into QString, so Cyrillic text and non-ASCII digits reach
// the code under test unchanged.
QString S(const char16_t* AText)
{
    return QString::fromUtf16(AText);
}

} // namespace

// A Russian number written with +7, with 8 or as ten bare digits gives the same three layouts, and
// the blank mask gives empty text. Unrecognised text passes through Short and Plain unchanged, but
// Intl still prefixes "+7 ": "12345" becomes "+7 12345", and even "+1234567890123" gets the
// prefix.
TEST_F(QelValueFormatsTest, PhoneFormats)
{
    const struct
    {
        const char16_t* Text;
        const char16_t* Short;
        const char16_t* Plain;
        const char16_t* Intl;
    } cases[] = {
        { u"+79161234567", u"(916)123-45-67", u"916 123-45-67", u"+7 916 123-45-67" },
        { u"89161234567", u"(916)123-45-67", u"916 123-45-67", u"+7 916 123-45-67" },
        { u"9161234567", u"(916)123-45-67", u"916 123-45-67", u"+7 916 123-45-67" },
        { u"(   )   -  -  ", u"", u"", u"" },
        { u"12345", u"12345", u"12345", u"+7 12345" },
        { u"", u"", u"", u"" },
        { u"+1234567890123", u"+1234567890123", u"+1234567890123", u"+7 +1234567890123" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatPhoneRussiaShort(S(c.Text)), S(c.Short)) << S(c.Text).toStdString();
        EXPECT_EQ(FormatPhoneRussiaPlain(S(c.Text)), S(c.Plain)) << S(c.Text).toStdString();
        EXPECT_EQ(FormatPhoneRussiaIntl(S(c.Text)), S(c.Intl)) << S(c.Text).toStdString();
    }
}

// With false as the second argument the result is pfRussiaShort for any text. With true, "+7("
// gives pfExt, "+44(916)" gives pf23, "+375(29)" gives pf32, and space-separated or empty text
// gives pfFree.
TEST_F(QelValueFormatsTest, PhoneDetectionAndDigits)
{
    EXPECT_EQ(DetectPhoneFormat("(916)123-45-67", true), pfRussiaShort);
    EXPECT_EQ(DetectPhoneFormat("+7(916)123-45-67", true), pfExt);
    EXPECT_EQ(DetectPhoneFormat("+44(916)123-45-67", true), pf23);
    EXPECT_EQ(DetectPhoneFormat("+375(29)123-45-67", true), pf32);
    EXPECT_EQ(DetectPhoneFormat("+375 29 123 45 67", true), pfFree);
    EXPECT_EQ(DetectPhoneFormat("", true), pfFree);
    EXPECT_EQ(DetectPhoneFormat("anything", false), pfRussiaShort);

    // A full number's leading 8 becomes +7 and the trailing "доб." is dropped, but the short "8
    // 916" keeps its 8 and loses only the space.
    EXPECT_EQ(NormalizePhoneNumber("8 (916) 123-45-67"), QStringLiteral("+79161234567"));
    EXPECT_EQ(NormalizePhoneNumber("+7 916 123-45-67 доб."), QStringLiteral("+79161234567"));
    EXPECT_EQ(NormalizePhoneNumber("8 916"), QStringLiteral("8916"));
    // PhoneToDigits returns empty text as soon as a letter appears, while ExtractPhoneChars skips
    // the "x" and keeps the "+".
    EXPECT_EQ(PhoneToDigits("8 916 ABC"), QString());
    EXPECT_EQ(PhoneToDigits("8 (916) 123-45-67"), QStringLiteral("79161234567"));
    EXPECT_EQ(PhoneToDigits("+44 20 1234"), QStringLiteral("44201234"));
    EXPECT_EQ(ExtractPhoneChars("+7 (916) x1"), QStringLiteral("+79161"));
    // Only ASCII digits for ExtractPhoneChars; any decimal digit for the others.
    EXPECT_EQ(ExtractPhoneChars(S(u"١٢")), QString());
    EXPECT_EQ(PhoneToDigits(S(u"١٢")), S(u"١٢"));
}

TEST_F(QelValueFormatsTest, TextToBool)
{
    for (const char* t : { "1", "+", "on", "ON", "True", "t", "T", "yes", "Y" })
        EXPECT_TRUE(TextToBool(t)) << t;
    for (const char* t : { "", "0", "-", "off", "false", "no", "yess", " 1" })
        EXPECT_FALSE(TextToBool(t)) << t;
}

TEST_F(QelValueFormatsTest, Integers)
{
    EXPECT_EQ(TextToInt("1 234"), 1234);
    EXPECT_EQ(TextToInt(S(u"-1\u00A0234")), -1234);
    EXPECT_EQ(TextToInt("+7"), 7);
    // INT_MIN must parse even though its magnitude exceeds INT_MAX; the next values out on either
    // side, 2147483648 and -2147483649, must fail.
    EXPECT_EQ(TextToInt("-2147483648"), std::numeric_limits<int>::min());
    int value = -1;
    // With the third argument true, empty or blank text succeeds and yields 0; with false, empty
    // text fails.
    EXPECT_TRUE(TryTextToInt("", value, true));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(TryTextToInt("  ", value, true));
    EXPECT_FALSE(TryTextToInt("", value, false));
    for (const char* t : { "2147483648", "-2147483649", "99999999999999999999", "1.5", "abc", "-", "1e3" })
        EXPECT_FALSE(TryTextToInt(t, value, false)) << t;
}

// Each call must throw an Exception whose message quotes the input. The integer and float wordings
// differ. The date "31.12.3000" is refused because the accepted years end at 2999, as the Dates
// test shows.
TEST_F(QelValueFormatsTest, ParseMessages)
{
    const struct
    {
        std::function<void()> Call;
        const char16_t* Message;
    } cases[] = {
        { [] { TextToInt(""); }, u"Не удается преобразовать текст \"\" в целое число" },
        { [] { TextToInt("12a"); }, u"Не удается преобразовать текст \"12a\" в целое число" },
        { [] { TextToFloat("x"); }, u"Не удается преобразовать текст \"x\" в число" },
        { [] { TextToFloat(""); }, u"Не удается преобразовать текст \"\" в число" },
        { [] { TextToDate("31.12.3000"); }, u"Не удается преобразовать текст \"31.12.3000\" в дату" },
        // A text that itself holds "%1" is shown as it is.
        { [] { TextToInt("%1"); }, u"Не удается преобразовать текст \"%1\" в целое число" },
    };
    for (const auto& c : cases) {
        try {
            c.Call();
            // ADD_FAILURE keeps the loop going, naming the row whose call returned instead of
            // throwing.
            ADD_FAILURE() << "no exception for " << S(c.Message).toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), S(c.Message));
            EXPECT_EQ(e.ClassName(), QStringLiteral("Exception"));
        }
    }
}

// Under Russian settings either "," or "." is taken as the decimal point, no-break spaces are
// ignored and exponents are read. "inf", "nan", hex text, repeated separators and the overflowing
// "1e999" all fail.
TEST_F(QelValueFormatsTest, Floats)
{
    const struct
    {
        const char16_t* Text;
        double Expected;
    } cases[] = {
        { u"1,5", 1.5 },
        { u"1.5", 1.5 },
        { u"1 234,25", 1234.25 },
        { u"-0,5", -0.5 },
        { u"1e3", 1000 },
        { u"\u00A07", 7 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TextToFloat(S(c.Text)), c.Expected) << S(c.Text).toStdString();
    double value = 0;
    for (const char* t : { "", "1,2,3", "abc", "inf", "nan", "1e999", "0x10" })
        EXPECT_FALSE(TryTextToFloat(t, value, false)) << t;
    EXPECT_TRUE(TryTextToFloat("", value, true));
    EXPECT_EQ(value, 0);

    // Under an English locale "," is the grouping character, but either
    // separator is still read as the decimal one after grouping is removed.
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_DOUBLE_EQ(TextToFloat("2.5"), 2.5);
    // The "," is removed as grouping, then "." is read as the decimal point, giving 1234.5.
    EXPECT_DOUBLE_EQ(TextToFloat("1,234.5"), 1234.5);
}

// Years 1800 through 2999 are accepted and the bounds on either side fail. Non-existent days such
// as 30.02 fail while the leap day 29.02.2024 passes. Single-digit parts like "5.1.2024" parse and
// print back padded.
TEST_F(QelValueFormatsTest, Dates)
{
    TDateTime d = 0;
    EXPECT_FALSE(TryTextToDate("31.12.3000", d));
    EXPECT_TRUE(TryTextToDate("5.1.2024", d));
    EXPECT_EQ(DateToText(d), QStringLiteral("05.01.2024"));
    EXPECT_EQ(d, EncodeDate(2024, 1, 5));
    EXPECT_TRUE(TryTextToDate("31.12.2999", d));
    EXPECT_TRUE(TryTextToDate("01.01.1800", d));
    for (const char* t : { "31.12.1799", "", "30.02.2024", "1.1", "a.b.c", "05.01.24x", "1.1.1.2024" })
        EXPECT_FALSE(TryTextToDate(t, d)) << t;
    // TextToDateDef returns the default for empty or unreadable text rather than throwing.
    EXPECT_EQ(TextToDateDef("", 42), 42);
    EXPECT_EQ(TextToDateDef("x", 42), 42);
    EXPECT_EQ(TextToDate("29.02.2024"), EncodeDate(2024, 2, 29));

    // The short date format of the settings is the second try.
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_TRUE(TryTextToDate("1/31/2024", d));
    EXPECT_EQ(d, EncodeDate(2024, 1, 31));
    // Output stays dd.mm.yyyy under English settings and drops the 0.75 time fraction; only input
    // falls back to the locale format.
    EXPECT_EQ(DateToText(EncodeDate(2024, 1, 31) + 0.75), QStringLiteral("31.01.2024"));
}

// A non-negative value is zero-padded to twelve characters. A negative value gets "!", which sorts
// before "0", then the padded number 2147483647 + value: -1 gives 2147483646 and -2147483647 gives
// 0. INT_MIN has no non-negative offset, so only its order against -2147483647 is checked.
TEST_F(QelValueFormatsTest, IntSortKeys)
{
    EXPECT_EQ(IntToSortText(5), QStringLiteral("000000000005"));
    EXPECT_EQ(IntToSortText(-1), QStringLiteral("!02147483646"));
    EXPECT_EQ(IntToSortText(-2147483647), QStringLiteral("!00000000000"));
    EXPECT_EQ(IntToSortText(std::numeric_limits<int>::max()), QStringLiteral("002147483647"));
    EXPECT_LT(IntToSortText(std::numeric_limits<int>::min()), IntToSortText(-2147483647));
}

// Sorting by the key equals sorting by the value.
TEST_F(QelValueFormatsTest, SortKeysSortLikeValues)
{
    // The fixed seed makes the 3000 random values repeat from run to run.
    QRandomGenerator rng(20240105);
    std::vector<int> ints
        = { 0, 1, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -2147483647 };
    for (int i = 0; i < 3000; ++i)
        ints.push_back(int(rng.generate()) >> int(rng.bounded(31)));
    std::vector<int> byKey = ints;
    std::sort(ints.begin(), ints.end());
    // Equal ints have equal keys, so sorting by key must give the std::sort result element for
    // element.
    std::stable_sort(
        byKey.begin(), byKey.end(), [](int a, int b) { return IntToSortText(a) < IntToSortText(b); });
    EXPECT_EQ(ints, byKey);

    // Doubles on the seven-decimal grid sort exactly; others never against
    // their order.
    std::vector<double> floats = { 0.0, -0.0, 1e-7, -1e-7, 0.5, -0.5, 1e15, -1e15, 1e300, -1e300,
        999999999999999.0, -999999999999999.0, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest() };
    for (int i = 0; i < 3000; ++i) {
        // The factor runs from -1e9 to 1e9-1 and the multiplier is below 1e6, so the product is a
        // whole number below 1e15 in magnitude. Dividing by 1e7 puts it on the seven-decimal grid.
        const double whole
            = double(int64_t(rng.bounded(2000000000)) - 1000000000) * double(rng.bounded(1000000));
        floats.push_back(whole / 1e7);
    }
    for (size_t i = 0; i + 1 < floats.size(); ++i) {
        // Each value is compared with its neighbour and with one random partner. 0.0 and -0.0
        // compare equal, so their keys must be identical.
        for (size_t j : { i + 1, size_t(rng.bounded(int(floats.size()))) }) {
            const double a = floats[i];
            const double b = floats[j];
            const QString ka = FloatToSortText(a);
            const QString kb = FloatToSortText(b);
            if (a < b) {
                ASSERT_LT(ka, kb) << a << " " << b << " " << ka.toStdString() << " " << kb.toStdString();
            } else if (a > b) {
                ASSERT_GT(ka, kb) << a << " " << b;
            } else {
                ASSERT_EQ(ka, kb) << a << " " << b;
            }
        }
    }
    // A positive value takes fifteen integer digits and seven decimals. A negative value gets "!"
    // and 1e15 + value, so -1.5 gives 999999999999998.5.
    EXPECT_EQ(FloatToSortText(1.5), QStringLiteral("000000000000001.5000000"));
    EXPECT_EQ(FloatToSortText(-1.5), QStringLiteral("!999999999999998.5000000"));
    // Keys round to seven decimals, so 0.123456789 and 0.1234568 share a key. Values differing
    // only beyond that need merely non-decreasing keys.
    EXPECT_EQ(FloatToSortText(0.123456789), FloatToSortText(0.1234568));
    EXPECT_LE(FloatToSortText(0.12345671), FloatToSortText(0.12345674));
}

// Digit runs compare by value, even past the int range, so 23 digits sort before 24 and leading
// zeros do not count. Letters compare without case, digits come before letters, and "(" comes
// before digits.
TEST_F(QelValueFormatsTest, CompareTextWithNumbers)
{
    const struct
    {
        const char* A;
        const char* B;
        int Expected;
    } cases[] = {
        { "Room 9", "Room 10", -1 },
        { "2 bed", "10 bed", -1 },
        { "room 10", "ROOM 10", 0 },
        { "10", "010", 0 },
        { "5", "5a", -1 }, // absent trailing number counts as the largest 32-bit integer
        { "a", "a5", 1 },
        { "a2147483648", "a", 1 },
        { "99999999999999999999999 x", "100000000000000000000000 x", -1 },
        { "x99999999999999999999999", "x100000000000000000000000", -1 },
        { "12abc34", "12abd1", -1 },
        { "", "", 0 },
        { "", "a", -1 },
        { "1", "a", -1 },
        { "(a)", "1", -1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareTextWithNumbers(c.A, c.B), c.Expected) << c.A << " / " << c.B;
        // Swapping the arguments must negate every result.
        EXPECT_EQ(CompareTextWithNumbers(c.B, c.A), -c.Expected) << c.B << " / " << c.A;
    }

    // SetSorted orders the existing items with the comparison. Later Add calls insert in order and
    // return the index: "Room 11" lands at 5 and "3 bed" at 1. Find ignores case, and on a miss it
    // returns false with index at the insertion point, which here holds "Room 9".
    TStringListWithNumSort list;
    for (const char* s : { "Room 10", "Room 9", "room 1", "2 bed", "10 bed" })
        list.Add(s);
    list.SetSorted(true);
    EXPECT_EQ(list.Strings(), QStringList({ "2 bed", "10 bed", "room 1", "Room 9", "Room 10" }));
    EXPECT_EQ(list.Add("Room 11"), 5);
    EXPECT_EQ(list.Add("3 bed"), 1);
    int index = -1;
    EXPECT_TRUE(list.Find("ROOM 9", index));
    EXPECT_EQ(list[index], QStringLiteral("Room 9"));
    EXPECT_FALSE(list.Find("Room 8", index));
    EXPECT_EQ(list[index], QStringLiteral("Room 9"));
    EXPECT_EQ(list.IndexOf("room 10"), 5);
    EXPECT_EQ(list.IndexOf("nothing"), -1);
}

// Random texts of digits, letters, punctuation and non-ASCII digits: the
// comparison must be antisymmetric and transitive (a strict weak order), so
// std::sort with it is defined.
TEST_F(QelValueFormatsTest, CompareTextWithNumbersIsStrictWeakOrder)
{
    // Mixes ASCII digits, letters of both cases, space, punctuation, a Cyrillic letter, and
    // Unicode number characters of which only "١" is a decimal digit.
    const QString alphabet = S(u"0123456789aAbZ (-.ё²١½");
    QRandomGenerator rng(7);
    std::vector<QString> texts;
    for (int i = 0; i < 160; ++i) {
        QString t;
        // Lengths 0 to 6 give empty texts and many duplicates, which exercises the equality cases.
        const int len = int(rng.bounded(7));
        for (int k = 0; k < len; ++k)
            t.append(alphabet.at(int(rng.bounded(int(alphabet.size())))));
        texts.push_back(t);
    }
    const size_t n = texts.size();
    // Each pair's comparison is computed once, so the triple loop over 160 texts, about 4.1
    // million triples, only reads the table.
    std::vector<std::vector<int>> cmp(n, std::vector<int>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            cmp[i][j] = CompareTextWithNumbers(texts[i], texts[j]);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(cmp[i][i], 0);
        for (size_t j = 0; j < n; ++j) {
            ASSERT_EQ(cmp[i][j], -cmp[j][i]) << texts[i].toStdString() << " / " << texts[j].toStdString();
            for (size_t k = 0; k < n; ++k) {
                // a < b and b < c give a < c; a == b and b == c give a == c.
                if (cmp[i][j] < 0 && cmp[j][k] < 0) {
                    ASSERT_LT(cmp[i][k], 0);
                }
                if (cmp[i][j] == 0 && cmp[j][k] == 0) {
                    ASSERT_EQ(cmp[i][k], 0);
                }
                // An equal pair followed by a smaller pair must stay smaller, which keeps
                // equivalence classes consistent with the order.
                if (cmp[i][j] == 0 && cmp[j][k] < 0) {
                    ASSERT_LT(cmp[i][k], 0);
                }
            }
        }
    }
    std::sort(texts.begin(), texts.end(),
        [](const QString& a, const QString& b) { return CompareTextWithNumbers(a, b) < 0; });
    for (size_t i = 0; i + 1 < n; ++i)
        EXPECT_LE(CompareTextWithNumbers(texts[i], texts[i + 1]), 0);
}

// Only values holding the delimiter or a quote are quoted, with inner quotes doubled. Empty values
// leave nothing between delimiters and spaces are kept. Single-value rows are not read back, since
// "a,b" is written unquoted and would split into two.
TEST_F(QelValueFormatsTest, DelimitedText)
{
    const struct
    {
        QStringList Values;
        const char* Text;
    } cases[] = {
        { {}, "" },
        { { "a,b" }, "a,b" },
        { { "a", "b" }, "a,b" },
        { { "a,b", "c\"d", "" }, "\"a,b\",\"c\"\"d\"," },
        { { "", "" }, "," },
        { { " a ", "b" }, " a ,b" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringsToDelimitedText(c.Values, ','), QString::fromUtf8(c.Text));
        if (c.Values.size() != 1) {
            EXPECT_EQ(DelimitedTextToStrings(c.Text, ','), c.Values) << c.Text;
        }
    }
    EXPECT_EQ(DelimitedTextToStrings("a,b", ';'), QStringList({ "a,b" }));
    // Text after a closing quote joins the same value, and an unclosed quote takes the rest of the
    // text, delimiter included.
    EXPECT_EQ(DelimitedTextToStrings("\"a;b\"x;c", ';'), QStringList({ "a;bx", "c" }));
    EXPECT_EQ(DelimitedTextToStrings("\"open;", ';'), QStringList({ "open;" }));
}

// Minutes split into days, hours and minutes. A remainder of exactly half a unit prints as a
// decimal instead: 2160 = 1.5 × 1440 gives "1,5 сут.", and 2190 = 1440 + 750 gives "1 сут. 12,5
// ч.". Zero or negative minutes return the first argument.
TEST_F(QelValueFormatsTest, Durations)
{
    const struct
    {
        int Minutes;
        const char16_t* Expected;
    } cases[] = {
        { 1505, u"1 сут. 1 ч. 5 мин." },
        { 2190, u"1 сут. 12,5 ч." },
        { 2160, u"1,5 сут." },
        { 0, u"нет" },
        { 30, u"30 мин." },
        { 90, u"1,5 ч." },
        { 60, u"1 ч." },
        { 1440, u"1 сут." },
        { 1441, u"1 сут. 1 мин." },
        { 4320 + 720, u"3,5 сут." },
        { -5, u"нет" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MinutesToText(S(u"нет"), c.Minutes), S(c.Expected)) << c.Minutes;
    EXPECT_EQ(HoursToText(1.5), S(u"1,5 ч."));
    EXPECT_EQ(HoursToText(0), QString());
    EXPECT_EQ(HoursToText(2.0 / 120), S(u"1 мин."));
    EXPECT_EQ(HoursToText(1.0 / 120), QString()); // half a minute rounds to even: 0
    EXPECT_EQ(HoursToText(std::numeric_limits<double>::quiet_NaN()), QString());
    // NaN and this very large hour count both give empty text.
    EXPECT_EQ(HoursToText(1e12), QString());
}

// Below 1024 bytes the grouped integer is printed with "байт". From 1024 on, sizes scale to КБ, МБ
// or ГБ with up to two decimals: 1058816 / 1048576 ≈ 1.0098 gives "1,01". ГБ is the top unit, so
// 1500 ГБ is grouped, and negative sizes stay in bytes.
TEST_F(QelValueFormatsTest, Sizes)
{
    const struct
    {
        int64_t Size;
        const char16_t* Expected;
    } cases[] = {
        { 1536, u"1,5 КБ" },
        { 1023, u"1 023 байт" },
        { 0, u"0 байт" },
        { 1, u"1 байт" },
        { 2, u"2 байт" },
        { 21, u"21 байт" },
        { -1500, u"-1 500 байт" },
        { 1024, u"1 КБ" },
        { 1024 * 1024 + 10 * 1024, u"1,01 МБ" },
        { int64_t(5) * 1073741824, u"5 ГБ" },
        { int64_t(1500) * 1073741824, u"1\u00A0500 ГБ" },
        { std::numeric_limits<int64_t>::min(), u"-9 223 372 036 854 775 808 байт" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeToText(c.Size), S(c.Expected)) << c.Size;
}

// Unit names and messages follow the UI language; numbers follow the format
// settings whatever the language.
TEST_F(QelValueFormatsTest, EnglishTexts)
{
    // The UI language is restored at the end by hand, since TearDown only resets the format
    // settings.
    const uint16_t saved = Localization().ActiveLanguage();
    Localization().SetActiveLanguage(LangEnglishUS);
    // The decimal comma still comes from the Russian settings; only the unit text is English.
    EXPECT_EQ(SizeToText(1536), QStringLiteral("1,5 KB"));
    // One byte, any other number of bytes.
    const struct
    {
        int64_t Size;
        const char* Expected;
    } sizes[] = { { 0, "0 bytes" }, { 1, "1 byte" }, { 2, "2 bytes" }, { 512, "512 bytes" },
        { 1023, "1 023 bytes" }, { -1, "-1 byte" }, { 1024, "1 KB" } };
    for (const auto& c : sizes)
        EXPECT_EQ(SizeToText(c.Size), QString::fromLatin1(c.Expected)) << c.Size;
    EXPECT_EQ(MinutesToText("", 1505), QStringLiteral("1 day 1 h. 5 min."));
    EXPECT_EQ(MinutesToText("", 2160), QStringLiteral("1,5 days"));
    // Each try overwrites message, so a call that did not throw leaves the previous text and fails
    // the comparison that follows.
    QString message;
    try {
        TextToInt("");
    } catch (const Exception& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, QStringLiteral("\"\" is not an integer"));
    try {
        TextToDate("x");
    } catch (const Exception& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, QStringLiteral("\"x\" is not a date"));
    try {
        TextToFloat("x");
    } catch (const Exception& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, QStringLiteral("\"x\" is not a number"));
    Localization().SetActiveLanguage(saved);
}
