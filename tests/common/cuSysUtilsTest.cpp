/*
 * Checks numeric, date and string helpers against tables of cases. Round uses half-to-even and
 * Trunc cuts toward zero, and both raise range errors. MulDiv rounds and returns -1 on failure.
 * Exceptions report class names and messages. TDateTime counts days from day zero and handles
 * negative values and midnight carry. CalendarYearsBetween counts anniversaries across leap days.
 * SplitNameValue splits on the first equals sign, and FloatToStr writes a general format of
 * fifteen significant digits.
 */
#include "common/cuSysUtils.h"
#include "common/cuDateUtils.h"
#include "common/cuUtils.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <new>
#include <stdexcept>

TEST(cuSysUtils, RoundIsHalfToEvenTruncTowardZero)
{
    struct Case
    {
        double v;
        int64_t round, trunc;
    };
    // Halves go to the even neighbour: 2.5 rounds to 2 and -1.5 to -2. Near 1e15 doubles still
    // step by 0.125, so 1e15 + 0.5 is exact and rounds down to the even 1e15.
    const Case cases[] = {
        { 0.5, 0, 0 },
        { 1.5, 2, 1 },
        { 2.5, 2, 2 },
        { -0.5, 0, 0 },
        { -1.5, -2, -1 },
        { -2.5, -2, -2 },
        { 2.4999, 2, 2 },
        { -7.9, -8, -7 },
        { 1e15 + 0.5, 1000000000000000, 1000000000000000 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Round(c.v), c.round) << c.v;
        EXPECT_EQ(Trunc(c.v), c.trunc) << c.v;
    }
    // NaN, values beyond the 64-bit integer range such as 1e19, and infinities raise ERangeError
    // rather than returning a number.
    EXPECT_THROW(Round(std::numeric_limits<double>::quiet_NaN()), ERangeError);
    EXPECT_THROW(Trunc(1e19), ERangeError);
    EXPECT_THROW(Round(-std::numeric_limits<double>::infinity()), ERangeError);
}

TEST(cuSysUtils, MulDivRoundsHalvesAwayFromZero)
{
    // 5 × 1 / 2 = 2.5, which rounds away from zero to 3; with a negative sign on either factor it
    // gives -3.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(5, -1, 2), -3);
    EXPECT_EQ(MulDiv(7, 3, 4), 5); // 5.25
    EXPECT_EQ(MulDiv(96, 120, 96), 120);
    // A zero divisor gives -1, and so does a result too large for 32 bits, such as INT32_MAX × 4.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, 4, 1), -1);
    // The intermediate INT32_MAX² exceeds 32 bits, yet the result is exact, so the product does
    // not overflow before the division.
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
}

TEST(cuSysUtils, ExceptionCarriesClassNameAndMessage)
{
    try {
        throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EConvertError"));
        EXPECT_EQ(e.Message(), QStringLiteral("'x' is not a valid integer value"));
        // what() carries the same message as a narrow string.
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
}

TEST(cuDateUtils, DayZeroAndNegativeValues)
{
    // The whole part of a TDateTime counts days from day zero, and the fraction is the time of
    // day.
    EXPECT_EQ(DateTimeToQDate(0), QDate(1899, 12, 30));
    EXPECT_EQ(QDateToDateTime(QDate(1900, 1, 1)), 2.0);
    EXPECT_EQ(QDateToDateTime(QDate(2026, 12, 12)), 46368.0);
    // negative values: the fraction counts forward from midnight
    EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // For -1.25 the day is -1 and the quarter adds 06:00 to that day's midnight, so the round trip
    // restores -1.25.
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_EQ(DateTimeToQDateTime(2.75), QDateTime(QDate(1900, 1, 1), QTime(18, 0)));
    // a time that rounds up to midnight carries to the next calendar day
    EXPECT_EQ(DateTimeToQDateTime(5.9999999999), QDateTime(QDate(1900, 1, 5), QTime(0, 0)));
    EXPECT_FALSE(DateTimeToQDate(std::numeric_limits<double>::quiet_NaN()).isValid());
    // NaN and 1e12, which is far outside the calendar, give invalid dates.
    EXPECT_FALSE(DateTimeToQDate(1e12).isValid());
}

TEST(cuDateUtils, EncodeDecodeRoundTrip)
{
    const TDateTime t = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
    int y, m, d, h, n, s, ms;
    DecodeDate(t, y, m, d);
    DecodeTime(t, h, n, s, ms);
    EXPECT_EQ(std::vector<int>({ y, m, d, h, n, s, ms }), std::vector<int>({ 2024, 2, 29, 13, 45, 30, 250 }));
    // EncodeDate rejects a 29th of February in a common year, and EncodeTime rejects hour 24.
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 12)), 7); // a Saturday
}

TEST(cuDateUtils, CalendarYearsBetweenCountsAnniversaries)
{
    const struct
    {
        const char* Title;
        QDate From;
        QDate To;
        int Years;
    } cases[] = {
        { "the day before the 69th birthday", QDate(1957, 12, 16), QDate(2026, 12, 15), 68 },
        { "the 69th birthday", QDate(1957, 12, 16), QDate(2026, 12, 16), 69 },
        { "a child the day before its first birthday", QDate(2025, 6, 10), QDate(2026, 6, 9), 0 },
        { "a child on its first birthday (365 days)", QDate(2025, 6, 10), QDate(2026, 6, 10), 1 },
        { "born today", QDate(2026, 12, 16), QDate(2026, 12, 16), 0 },
        { "a year over 29 February less a day", QDate(2023, 3, 6), QDate(2024, 3, 5), 0 },
        { "born 31 December, on 30 December", QDate(1999, 12, 31), QDate(2000, 12, 30), 0 },
        { "born 31 December, on 31 December", QDate(1999, 12, 31), QDate(2000, 12, 31), 1 },
        // Born on 29 February: in a common year the birthday is 1 March.
        { "29 February, 28 February of a common year", QDate(2000, 2, 29), QDate(2001, 2, 28), 0 },
        { "29 February, 1 March of a common year", QDate(2000, 2, 29), QDate(2001, 3, 1), 1 },
        { "29 February, 28 February of a leap year", QDate(2000, 2, 29), QDate(2004, 2, 28), 3 },
        { "29 February, 29 February of a leap year", QDate(2000, 2, 29), QDate(2004, 2, 29), 4 },
        { "29 February, 28 February 1900 (not a leap year)", QDate(1896, 2, 29), QDate(1900, 2, 28), 3 },
        { "29 February, 1 March 1900", QDate(1896, 2, 29), QDate(1900, 3, 1), 4 },
        { "born 1 March, 29 February of a leap year", QDate(2003, 3, 1), QDate(2004, 2, 29), 0 },
        // A date still to come has no years; neither has an invalid date.
        { "tomorrow", QDate(2026, 12, 17), QDate(2026, 12, 16), -1 },
        { "800 days ahead", QDate(2029, 2, 23), QDate(2026, 12, 16), -1 },
        { "no date", QDate(), QDate(2026, 12, 16), -1 },
        { "no today", QDate(2000, 1, 1), QDate(), -1 },
    };
    // Years are counted by calendar, not by days: two spans of 365 days give 1 and 0, depending on
    // whether the anniversary is reached.
    for (const auto& c : cases)
        EXPECT_EQ(CalendarYearsBetween(c.From, c.To), c.Years) << c.Title;
}

TEST(cuUtils, SplitNameValue)
{
    QString n, v;
    // The value loses its surrounding quotes, and the result tells whether an equals sign was
    // found. Without one, the whole text becomes the name and the value is empty.
    EXPECT_TRUE(SplitNameValue(QStringLiteral("Language=\"ENU\""), n, v));
    EXPECT_EQ(n, QStringLiteral("Language"));
    EXPECT_EQ(v, QStringLiteral("ENU"));
    EXPECT_FALSE(SplitNameValue(QStringLiteral("Silent"), n, v));
    EXPECT_EQ(n, QStringLiteral("Silent"));
    EXPECT_TRUE(v.isEmpty());
    // A lone quote is not stripped. A value may itself contain equals signs, because only the
    // first one splits.
    EXPECT_TRUE(SplitNameValue(QStringLiteral("a=\""), n, v));
    EXPECT_EQ(v, QStringLiteral("\""));
    EXPECT_TRUE(SplitNameValue(QStringLiteral("a=b=c"), n, v));
    EXPECT_EQ(v, QStringLiteral("b=c"));
}

TEST(cuSysUtils, FloatToStrWritesFifteenDigitsGeneral)
{
    struct Case
    {
        double v;
        const char* text;
    };
    // Up to fifteen integer digits print in plain form and larger values switch to exponent form.
    // 123456789012345.67 rounds to 15 significant digits as ...346, and sixteen nines round up to
    // 1E16. 0.0001 stays plain while 9e-5 uses an exponent.
    const Case cases[] = {
        { 0, "0" },
        { 0.0001, "0.0001" },
        { 123.5, "123.5" },
        { 999999999999999.0, "999999999999999" },
        { 1e15, "1E15" },
        { 1.5e20, "1.5E20" },
        { 9e-5, "9E-5" },
        { -9e-5, "-9E-5" },
        { -2.5, "-2.5" },
        { 0.1 + 0.2, "0.3" },
        { 1.0 / 3, "0.333333333333333" },
        { 123456789012345.67, "123456789012346" },
        { 9999999999999999.0, "1E16" },
        { 0.000099999999999999999, "0.0001" },
        { 100, "100" },
        // rounding up would pass the largest double: toward zero
        { std::numeric_limits<double>::max(), "1.79769313486231E308" },
        { -std::numeric_limits<double>::max(), "-1.79769313486231E308" },
        { 1.7976931348623149e308, "1.79769313486231E308" },
        { 1.797693134862314e308, "1.79769313486231E308" },
        { std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.v, QLatin1Char('.')), QString::fromLatin1(c.text)) << c.v;
    const QChar comma = QLatin1Char(',');
    EXPECT_EQ(FloatToStr(-1.5e20, comma), QStringLiteral("-1,5E20"));
    EXPECT_EQ(FloatToStr(0.25, comma), QStringLiteral("0,25"));
    // Infinity is written as INF whatever the decimal separator.
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity(), comma), QStringLiteral("INF"));
}

TEST(cuSysUtils, ExceptionClassNames)
{
    EXPECT_EQ(ExceptionClassName(EZeroDivide(QStringLiteral("x"))), QStringLiteral("EZeroDivide"));
    // A standard exception reports its qualified type name, and its message is taken from what().
    EXPECT_EQ(ExceptionClassName(std::bad_alloc()), QStringLiteral("std::bad_alloc"));
    EXPECT_EQ(ExceptionMessage(EFCreateError(QStringLiteral("m"))), QStringLiteral("m"));
    EXPECT_EQ(ExceptionMessage(std::runtime_error("boom")), QStringLiteral("boom"));
}
