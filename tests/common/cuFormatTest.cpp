/*
 * Exercises Format, a printf-like formatter that takes a QString pattern and a list of TFormatArg
 * values. The tests cover integer, string, pointer, floating-point and currency conversions,
 * width, precision and index specifiers, and the EConvertError messages raised for bad patterns or
 * missing arguments. Floating-point output uses fixed separators whatever the locale. The last
 * test checks that log writing through WriteLogFmt and TLog::Log formats its arguments. On a
 * format error it writes the raw pattern with the error message in brackets instead of throwing,
 * and after FreeGlobalLog it writes nothing.
 */
#include "common/cuFormat.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"

#include "support/TestUtils.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

TEST(cuFormat, IntegersTextsAndPointers)
{
    struct Case
    {
        QString pattern;
        QList<TFormatArg> args;
        QString expected;
    };
    // A 32-bit -1 prints as FFFFFFFF in hex and as 4294967295 with %u, while a long long -1 gives
    // sixteen F digits. After %0:s, the plain %s takes index 1, giving "b a b". Stars read width
    // and precision from the arguments: width 4 with value 7 gives "   7", and width 5, precision
    // 3 with value 1 gives "001  ".
    const Case cases[] = {
        { "%d items", { 42 }, "42 items" },
        { "%5d|%-5d|", { -42, 7 }, "  -42|7    |" },
        { "%.5d", { -12 }, "-00012" },
        { "%x %.4X %x", { 255, 10, -1 }, "FF 000A FFFFFFFF" },
        { "%x", { static_cast<long long>(-1) }, "FFFFFFFFFFFFFFFF" },
        { "%u", { -1 }, "4294967295" },
        { "%d", { static_cast<long long>(INT64_MIN) }, "-9223372036854775808" },
        { "%d", { static_cast<unsigned long long>(UINT64_MAX) }, "18446744073709551615" },
        { "%s=%s", { "Name", QStringLiteral("Значение") }, "Name=Значение" },
        { "%.3s|%6s|%-6s|", { "abcdef", "ab", "ab" }, "abc|    ab|ab    |" },
        { "%1:s %0:s %s", { "a", "b", "c" }, "b a b" },
        { "%*d|%-*.*d", { 4, 7, 5, 3, 1 }, "   7|001  " },
        { "100%% %s", { QChar(u'ё') }, "100% ё" },
        { "%p", { reinterpret_cast<const void*>(0xABCDEF) }, "0000000000ABCDEF" },
        { "%D %S", { 1, "x" }, "1 x" },
        { "no args", {}, "no args" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.pattern.toStdString();
}

TEST(cuFormat, FloatingPointUsesInvariantSettingsAndRoundsHalvesUp)
{
    struct Case
    {
        QString pattern;
        double value;
        QString expected;
    };
    // %f defaults to two decimals, and halves round up: 2.5 gives 3 and 0.125 gives 0.13. But
    // 2.675 is stored just below the half, so it gives 2.67. Rounding -0.04 to one digit prints
    // 0.0 with no minus sign. %m puts negative amounts in parentheses. %e gives fifteen
    // significant digits and a three-digit exponent. %g switches to exponent form for 0.000001 but
    // not for 0.00001.
    const Case cases[] = {
        { "%f", 1.5, "1.50" },
        { "%.0f", 2.5, "3" },
        { "%.2f", 0.125, "0.13" },
        { "%.2f", 2.675, "2.67" }, // 2.67499999999999982 in binary
        { "%.1f", -0.04, "0.0" },
        { "%.3f", -1234.5678, "-1234.568" },
        { "%8.2f", 3.14159, "    3.14" },
        { "%n", 1234567.891, "1,234,567.89" },
        { "%.0n", -999999.5, "-1,000,000" },
        { "%m", 1234.5, "\u00A41,234.50" },
        { "%m", -5.0, "(\u00A45.00)" },
        { "%e", 1234.5, "1.23450000000000E+003" },
        { "%.3e", -0.00012345, "-1.23E-004" },
        { "%e", 0.0, "0.00000000000000E+000" },
        { "%g", 123.456, "123.456" },
        { "%g", 2.0, "2" },
        { "%g", 0.00001, "0.00001" },
        { "%g", 0.000001, "1E-006" },
        { "%.2g", 123456789.123456789, "1.2E008" },
        { "%.15g", 123456789.123456789, "123456789.123457" },
        { "%g", 0.1 + 0.2, "0.3" },
        { "%f", NAN, "NAN" },
        { "%f", -INFINITY, "-INF" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.pattern, { c.value }), c.expected) << c.pattern.toStdString() << " " << c.value;
}

TEST(cuFormat, CurrencyAmountsAreExact)
{
    struct Case
    {
        QString pattern;
        int64_t raw;
        QString expected;
    };
    // Currency::FromRaw takes the amount scaled by 10000, so 12345000 prints as 1,234.50.
    // INT64_MIN with %.4f prints all four fractional digits exactly.
    const Case cases[] = {
        { "%m", 12345000, "\u00A41,234.50" },
        { "%.4f", INT64_MIN, "-922337203685477.5808" },
        { "%n", INT64_MAX, "922,337,203,685,477.58" },
        { "%.2f", 1250, "0.13" }, // 0.125: half away from zero
        { "%g", 25000, "2.5" },
        { "%e", -10000, "-1.00000000000000E+000" },
        { "%.0f", 0, "0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.pattern, { Currency::FromRaw(c.raw) }), c.expected)
            << c.pattern.toStdString() << " " << c.raw;
    // An integer conversion rejects a currency argument even when its raw value is whole.
    EXPECT_THROW(Format(QStringLiteral("%d"), { Currency::FromRaw(1) }), EConvertError);
}

TEST(cuFormat, BadPatternsAndMissingArgumentsRaiseEConvertError)
{
    struct Case
    {
        QString pattern;
        QList<TFormatArg> args;
        const char* message;
    };
    // A lone % at the end and a precision dot with no digits both count as invalid patterns. An
    // explicit index past the end of the argument list is reported as a missing argument, not as
    // an invalid pattern.
    const Case cases[] = {
        { "%d", { "text" }, "Format '%d' invalid or incompatible with argument" },
        { "%s", { 5 }, "Format '%s' invalid or incompatible with argument" },
        { "%f", { 5 }, "Format '%f' invalid or incompatible with argument" },
        { "%d %d", { 5 }, "No argument for format '%d %d'" },
        { "%3:s", { "a" }, "No argument for format '%3:s'" },
        { "%y", { 5 }, "Format '%y' invalid or incompatible with argument" },
        { "trailing %", {}, "Format 'trailing %' invalid or incompatible with argument" },
        { "%.d", { 5 }, "Format '%.d' invalid or incompatible with argument" },
    };
    for (const Case& c : cases) {
        try {
            Format(c.pattern, c.args);
            // Reached only if Format returned without throwing.
            ADD_FAILURE() << "no exception for " << c.pattern.toStdString();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
}

TEST(cuFormat, LogLinesFormatTheirArgumentsAndNeverRaise)
{
    QTemporaryDir dir;
    TLog& log = TLog::CreateMajor(dir.path() + QStringLiteral("/fmt.txt"), 0, 0);
    const QString file = log.FileName();
    WriteLogFmt(QStringLiteral("Table %s: %d records, %.1f s"), { "Orders", 12, 0.25 });
    log.Log(QStringLiteral("Bad %d"), { "text" });
    WriteLogFmt(QStringLiteral("Missing %s %s"), { "one" });
    // After the global log is freed, WriteLogFmt writes nothing, which the line count below
    // confirms.
    FreeGlobalLog();
    WriteLogFmt(QStringLiteral("silent %d"), { 1 });
    // mid(3) skips the first three bytes of the file. The four pieces are the three entries plus
    // an empty piece after the final CRLF.
    const QStringList lines = QString::fromUtf8(ReadWholeFile(file).mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    // Formatting 0.25 with %.1f gives 0.3, because halves round up.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(";I;Table Orders: 12 records, 0.3 s")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral(";I;Bad %d [Format 'Bad %d' invalid or incompatible with argument]")))
        << lines[1].toStdString();
    EXPECT_TRUE(
        lines[2].endsWith(QStringLiteral(";I;Missing %s %s [No argument for format 'Missing %s %s']")))
        << lines[2].toStdString();
}
