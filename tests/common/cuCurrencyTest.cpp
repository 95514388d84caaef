/*
 * Checks Currency, a fixed-point amount held as an int64 count of ten-thousandths: FromRaw(125000)
 * is 12.5. The tests cover arithmetic rounded to four decimals with halves to even, and
 * ERangeError or EZeroDivide where a result would wrap. They also cover conversion from double, a
 * text form that round-trips every raw value including both int64 limits, and ordering. The helper
 * C lets table rows be written as decimal texts.
 */
#include "common/cuCurrency.h"
#include "common/cuSysUtils.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// A text that fails to parse is reported with its text, and a default Currency is returned, so the
// row fails on its result instead of aborting the test.
Currency C(const char* text)
{
    Currency c;
    // The comparison test shows that a default Currency compares as zero.
    EXPECT_TRUE(Currency::TryFromText(QString::fromLatin1(text), c)) << text;
    return c;
}

} // namespace

TEST(cuCurrency, ArithmeticTable)
{
    // a op b = expected, all amounts as texts.
    struct Case
    {
        const char* a;
        char op;
        const char* b;
        const char* expected;
    };
    // ToString drops trailing zeros: 1.2345 * 1.2345 = 1.52399025 rounds to 1.5240 and prints
    // "1.524". The last two rows reach INT64_MAX and INT64_MIN in raw units.
    const Case cases[] = {
        { "12.5", '+', "0.0001", "12.5001" },
        { "-3", '+', "1.25", "-1.75" },
        { "1", '-', "1.0001", "-0.0001" },
        { "2.5", '*', "4", "10" },
        { "-2.5", '*', "4", "-10" },
        { "-2.5", '*', "-0.1", "0.25" },
        // products rounded to four decimals, halves to even
        { "0.0001", '*', "0.5", "0" }, // 0.00005 -> 0
        { "0.0003", '*', "0.5", "0.0002" }, // 0.00015 -> 0.0002
        { "0.0005", '*', "0.5", "0.0002" }, // 0.00025 -> 0.0002
        { "-0.0003", '*', "0.5", "-0.0002" },
        { "-0.0005", '*', "0.5", "-0.0002" },
        { "1.2345", '*', "1.2345", "1.524" }, // 1.52399025
        { "10", '/', "4", "2.5" },
        { "1", '/', "3", "0.3333" },
        { "2", '/', "3", "0.6667" },
        { "-2", '/', "3", "-0.6667" },
        { "0.0001", '/', "2", "0" }, // 0.00005 -> 0
        { "0.0003", '/', "2", "0.0002" }, // 0.00015 -> 0.0002
        { "-0.0001", '/', "-2", "0" },
        { "100", '/', "-0.0001", "-1000000" },
        { "922337203685477.5807", '*', "1", "922337203685477.5807" },
        { "-922337203685477.5807", '-', "0.0001", "-922337203685477.5808" },
    };
    // Any op other than '+', '-' or '*' falls to division.
    for (const Case& c : cases) {
        const Currency a = C(c.a), b = C(c.b);
        Currency r;
        switch (c.op) {
        case '+':
            r = a + b;
            break;
        case '-':
            r = a - b;
            break;
        case '*':
            r = a * b;
            break;
        default:
            r = a / b;
            break;
        }
        EXPECT_EQ(r.ToString(), QString::fromLatin1(c.expected)) << c.a << ' ' << c.op << ' ' << c.b;
    }
    // Overloads with a plain integer operand round in the same way: 0.0006 / 4 = 0.00015 goes to
    // the even 0.0002.
    EXPECT_EQ((C("1.5") * 3).ToString(), QStringLiteral("4.5"));
    EXPECT_EQ((C("10") / 4).ToString(), QStringLiteral("2.5"));
    EXPECT_EQ((C("0.0006") / 4).ToString(), QStringLiteral("0.0002")); // 0.00015
    // Round takes halves to even (2.5 to 2, 3.5 to 4, -2.5 to -2); Trunc cuts toward zero (-2.7 to
    // -2).
    EXPECT_EQ(C("2.5").Round(), 2);
    EXPECT_EQ(C("3.5").Round(), 4);
    EXPECT_EQ(C("-2.5").Round(), -2);
    EXPECT_EQ(C("-2.7").Trunc(), -2);
}

// Each result beyond the int64 raw range raises ERangeError.
TEST(cuCurrency, OverflowRaisesNeverWraps)
{
    const Currency max = Currency::MaxValue();
    const Currency min = Currency::MinValue();
    EXPECT_THROW(max + Currency::FromRaw(1), ERangeError);
    EXPECT_THROW(min - Currency::FromRaw(1), ERangeError);
    // MinValue has no positive counterpart in int64.
    EXPECT_THROW(-min, ERangeError);
    EXPECT_THROW(max * Currency::FromInt(2), ERangeError);
    EXPECT_THROW(max * 2, ERangeError);
    // 10^15 divided by 0.0001 is 10^19 units, beyond the range.
    EXPECT_THROW(Currency::FromInt(1000000000000000LL) / Currency::FromRaw(1), ERangeError);
    // 922337203685478 * 10000 exceeds INT64_MAX; 922337203685477 is the largest whole amount
    // FromInt accepts.
    EXPECT_THROW(Currency::FromInt(922337203685478LL), ERangeError);
    // NaN and infinities are refused like too-large values.
    EXPECT_THROW(Currency::FromDouble(1e15), ERangeError);
    EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), ERangeError);
    EXPECT_THROW(Currency::FromDouble(-std::numeric_limits<double>::infinity()), ERangeError);
    // Zero as a Currency and zero as an integer both raise EZeroDivide.
    EXPECT_THROW(C("1") / Currency(), EZeroDivide);
    EXPECT_THROW(C("1") / 0, EZeroDivide);
    // a failed operation leaves the operand as it was
    Currency a = max;
    // The failed += must leave a unchanged, which the next check confirms.
    EXPECT_THROW(a += Currency::FromRaw(1), ERangeError);
    EXPECT_EQ(a, max);
    EXPECT_EQ(Currency::FromInt(922337203685477LL).Raw(), 9223372036854770000LL);
}

TEST(cuCurrency, FromDoubleRoundsToFourDecimalsHalfEven)
{
    struct Case
    {
        double v;
        int64_t raw;
    };
    // 0.1 + 0.2 is not exactly 0.3 as a double, yet it still lands on raw 3000.
    const Case cases[] = {
        { 12.5, 125000 },
        { -0.0001, -1 },
        { 1.23456, 12346 },
        { -1.23454, -12345 },
        { 0.1 + 0.2, 3000 },
        // exact halves (1/32 and 3/32): to even
        { 0.03125, 312 },
        { 0.09375, 938 },
        { -0.03125, -312 },
        // the double nearest 0.00005 lies above it, the one nearest 0.00015 below
        { 0.00005, 1 },
        { 0.00015, 1 },
        { -0.00015, -1 },
        { 0.00025, 3 },
        { 922337203685477.5, 9223372036854775000LL },
        { 0, 0 },
    };
    // The raw value is compared exactly, so any drift in rounding shows.
    for (const Case& c : cases)
        EXPECT_EQ(Currency::FromDouble(c.v).Raw(), c.raw) << c.v;
    EXPECT_DOUBLE_EQ(Currency::FromRaw(125000).ToDouble(), 12.5);
    // An exact EXPECT_EQ: raw 1 must give the same double as the literal 0.0001.
    EXPECT_EQ(Currency::FromRaw(1).ToDouble(), 0.0001);
}

TEST(cuCurrency, TextForFiles)
{
    struct Case
    {
        int64_t raw;
        const char* text;
    };
    // Whole amounts print without a point (30000 is "3"), and each text must parse back to the
    // same raw value.
    const Case cases[] = {
        { 125000, "12.5" },
        { -1, "-0.0001" },
        { 30000, "3" },
        { 0, "0" },
        { -125000, "-12.5" },
        { 10010, "1.001" },
        { INT64_MAX, "922337203685477.5807" },
        { INT64_MIN, "-922337203685477.5808" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Currency::FromRaw(c.raw).ToString(), QString::fromLatin1(c.text));
        Currency back;
        ASSERT_TRUE(Currency::TryFromText(QString::fromLatin1(c.text), back)) << c.text;
        EXPECT_EQ(back.Raw(), c.raw);
    }
    // The separator argument is used for output too.
    EXPECT_EQ(Currency::FromRaw(-125000).ToString(QLatin1Char(',')), QStringLiteral("-12,5"));

    // The sentinel raw value 7 shows that a rejected text leaves the target untouched.
    Currency v = Currency::FromRaw(7);
    for (const char* bad :
        { "", "-", ".", "1,5", "1e3", " 1", "1 000", "922337203685477.5808", "99999999999999999999" }) {
        // Rejected texts include a wrong separator, exponents, inner or leading spaces, and values
        // one past INT64_MAX.
        EXPECT_FALSE(Currency::TryFromText(QString::fromLatin1(bad), v)) << bad;
        EXPECT_EQ(v.Raw(), 7);
    }
    // A fifth decimal is rounded half to even: 0.00005 gives 0, while 0.000051, above the half,
    // gives 1.
    EXPECT_TRUE(Currency::TryFromText(QStringLiteral("0.00005"), v));
    EXPECT_EQ(v.Raw(), 0);
    EXPECT_TRUE(Currency::TryFromText(QStringLiteral("0.000051"), v));
    EXPECT_EQ(v.Raw(), 1);
    // A plus sign and a missing integer part are accepted: "+.5" is 0.5.
    EXPECT_TRUE(Currency::TryFromText(QStringLiteral("+.5"), v));
    EXPECT_EQ(v.Raw(), 5000);
    // A comma parses only when it is passed as the separator; with the default it is rejected
    // above.
    EXPECT_TRUE(Currency::TryFromText(QStringLiteral("1,5"), v, QLatin1Char(',')));
    EXPECT_EQ(v.Raw(), 15000);
}

// A default Currency is zero, as the first check relies on.
TEST(cuCurrency, Comparison)
{
    EXPECT_LT(C("-0.0001"), Currency());
    EXPECT_GT(C("12.5"), C("12.4999"));
    EXPECT_EQ(C("3"), Currency::FromInt(3));
    EXPECT_NE(C("3"), C("3.0001"));
}
