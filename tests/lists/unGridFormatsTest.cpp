/*
 * Checks that FormatFloatEx renders numbers through sectioned display formats, and that
 * GridCurrencyDisplayFormat builds such formats from the session's currency text. The fixture
 * fixes the separators before each test and restores them after it, because every expected string
 * depends on them.
 */
#include "lists/unGridFormats.h"

#include "common/cuFormatSettings.h"
#include "common/unApplicationSession.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

class GridFormatsTest : public ::testing::Test
{
protected:
    // Sets a point for decimals and a space for thousands, the form every expected string below is
    // written in. TearDown puts the defaults back, so later tests do not inherit them.
    void SetUp() override
    {
        TFormatSettings settings;
        settings.DecimalSeparator = u'.';
        settings.ThousandSeparator = u' ';
        SetFormatSettings(settings);
    }
    void TearDown() override { ResetFormatSettings(); }
};

TEST_F(GridFormatsTest, FloatFormatsOfTheFooterAndCurrencyCells)
{
    struct TCase
    {
        const char* Format;
        double Value;
        const char16_t* Expected;
    };
    // Each row pairs a format and a value with the text expected. Sections separated by ';' are
    // positive, negative and zero, but a ';' inside double quotes stays literal. Trace: -0.126
    // with ',0.00;-,0.00' takes the second section and rounds to "-0.13".
    const TCase cases[] = {
        { ",0;-,0", 1234567, u"1 234 567" },
        { ",0;-,0", -1234.4, u"-1 234" },
        { ",0;-,0", 0, u"0" },
        { ",0.00;-,0.00", 1234.5, u"1 234.50" },
        { ",0.00;-,0.00", -0.126, u"-0.13" },
        { "0.##", 2.5, u"2.5" },
        { "0.##", 2, u"2" },
        { "#.##", 0.25, u".25" },
        { "000", 7, u"007" },
        // A checked Boolean sums as -1: the negative section has no sign.
        { "!9;0;0", -3, u"3" },
        { "!9;0;0", 0, u"0" },
        { "!9;0;0", 5, u"!9" },
        { " Records: ,0;-,0", 1500, u" Records: 1 500" },
        { "Ave. ,0.00;-,0.00", 12.345, u"Ave. 12.35" },
        { ",0.00 'руб.';-,0.00 'руб.'", -10, u"-10.00 руб." },
        { ",0 \"x;y\";-,0", 3, u"3 x;y" },
        // No negative section: the positive one with a sign.
        { ",0", -42, u"-42" },
        // The zero section for a value that rounds to zero.
        { "0.0;-0.0;nothing", 0.01, u"nothing" },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatFloatEx(QString::fromUtf8(c.Format), c.Value), QString::fromUtf16(c.Expected))
            << c.Format << " " << c.Value;
}

TEST_F(GridFormatsTest, CurrencyDisplayFormatQuotesThePointOfTheSessionText)
{
    TApplicationSession session;
    session.SetCurrencyString(QStringLiteral("руб."));
    SetApplicationSession(&session);
    // The point of "руб." comes back quoted in the format, so the formatter prints it as text
    // rather than reading it as the decimal point.
    EXPECT_EQ(GridCurrencyDisplayFormat(true), QStringLiteral(",0.00 руб'.';-,0.00 руб'.'"));
    EXPECT_EQ(GridCurrencyDisplayFormat(false), QStringLiteral(",0 руб'.';-,0 руб'.'"));
    EXPECT_EQ(FormatFloatEx(GridCurrencyDisplayFormat(true), -1234.5), QStringLiteral("-1 234.50 руб."));
    EXPECT_EQ(GridCurrencyDisplayFormat(false, QStringLiteral("$")), QStringLiteral(",0 $;-,0 $"));
    // A locale without a currency symbol: the amount ends at its last digit.
    session.SetCurrencyString(QString());
    EXPECT_EQ(FormatFloatEx(GridCurrencyDisplayFormat(true), 18000), QStringLiteral("18 000.00"));
    EXPECT_EQ(FormatFloatEx(GridCurrencyDisplayFormat(false), -5), QStringLiteral("-5"));
    // The session lives on this test's stack, so the global pointer is cleared before the session
    // goes out of scope.
    SetApplicationSession(nullptr);
}

} // namespace
