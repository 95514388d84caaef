/*
 * Checks the variant conversion helpers under Russian format settings: text conversion both ways,
 * the integer, float and boolean readers with their rounding, range and cast errors, null-aware
 * sum and difference, and identifier lists packed into array variants. The fixture installs the
 * Russian settings before each test and resets them afterwards, so every expectation assumes a
 * decimal comma, space-grouped thousands and day.month.year dates.
 */
#include "engine/unQelVariants.h"

#include "common/cuFormatSettings.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

class QelVariantsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The Russian locale fixes the decimal comma in "1,5" and "12,5" and the dd.MM.yyyy form
        // of the date cases; without it the expected texts would depend on the machine's locale.
        SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
    }
    // Restoring the settings keeps later tests in the same process from running under the Russian
    // formats.
    void TearDown() override { ResetFormatSettings(); }
};

} // namespace

TEST_F(QelVariantsTest, Texts)
{
    // An empty text maps to null rather than to an empty string variant; any other text stays a
    // string.
    EXPECT_TRUE(TextToVariant("").IsNull());
    EXPECT_EQ(TextToVariant("a"), Variant("a"));

    // Currency::FromRaw(125000) prints as 12,5, so the raw value is in ten-thousandths: 125000 /
    // 10000 = 12.5. Both null and an unassigned Variant() print as an empty text.
    const struct
    {
        Variant Value;
        const char* Expected;
    } cases[] = {
        { Variant::Null(), "" },
        { Variant(), "" },
        { Variant(true), "True" },
        { Variant(-5), "-5" },
        { Variant(int64_t(1) << 40), "1099511627776" },
        { Variant(1.5), "1,5" },
        { Variant(Currency::FromRaw(125000)), "12,5" },
        { Variant::FromDate(EncodeDate(2024, 1, 5)), "05.01.2024" },
        { Variant::FromDate(EncodeDate(2024, 1, 5) + EncodeTime(13, 4, 5, 0)), "05.01.2024 13:04:05" },
        { Variant("text"), "text" },
    };
    // The expected text is streamed on failure so the failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(VariantToText(c.Value), QString::fromUtf8(c.Expected)) << c.Expected;
    // An array has no text form, and converting one throws a cast error instead of joining its
    // items.
    EXPECT_THROW(VariantToText(Variant(Variant::TArray { Variant(1) })), EVariantTypeCastError);
}

TEST_F(QelVariantsTest, Numbers)
{
    // Null reads as 0, and true reads as -1, not 1.
    EXPECT_EQ(VariantToInt(Variant::Null()), 0);
    EXPECT_EQ(VariantToInt(Variant(true)), -1);
    EXPECT_EQ(VariantToInt(Variant(2.5)), 2); // halves to even
    EXPECT_EQ(VariantToInt(Variant(3.5)), 4);
    EXPECT_EQ(VariantToInt(Variant("12")), 12);
    // Texts are parsed with the Russian settings: the group space is dropped, and "2,5" reads as
    // 2.5 and then rounds like the float, to 2.
    EXPECT_EQ(VariantToInt(Variant("1 234")), 1234);
    EXPECT_EQ(VariantToInt(Variant("2,5")), 2);
    // Raw currency 15000 is 1.5, which rounds to 2.
    EXPECT_EQ(VariantToInt(Variant(Currency::FromRaw(15000))), 2);
    EXPECT_THROW(VariantToInt(Variant("x")), EVariantTypeCastError);
    // 2^40 = 1099511627776 lies outside the 32-bit int range, so it throws a range error rather
    // than a cast error, as does 1e12.
    EXPECT_THROW(VariantToInt(Variant(int64_t(1) << 40)), ERangeError);
    EXPECT_THROW(VariantToInt(Variant(1e12)), ERangeError);

    EXPECT_EQ(VariantToFloat(Variant::Null()), 0);
    // The float reader takes the decimal comma, and raw currency 5 comes out as 0.0005. A text
    // with two commas is no number and throws.
    EXPECT_EQ(VariantToFloat(Variant("1,25")), 1.25);
    EXPECT_EQ(VariantToFloat(Variant(Currency::FromRaw(5))), 0.0005);
    EXPECT_EQ(VariantToFloat(Variant(false)), 0);
    EXPECT_THROW(VariantToFloat(Variant("1,2,3")), EVariantTypeCastError);

    EXPECT_FALSE(VariantToBool(Variant::Null()));
    // Boolean texts compare without regard to case, a numeric text is true when it is not zero,
    // and any other word throws a cast error.
    EXPECT_TRUE(VariantToBool(Variant("TRUE")));
    EXPECT_FALSE(VariantToBool(Variant("false")));
    EXPECT_TRUE(VariantToBool(Variant("2")));
    EXPECT_FALSE(VariantToBool(Variant(0.0)));
    EXPECT_TRUE(VariantToBool(Variant(Currency::FromRaw(1))));
    EXPECT_THROW(VariantToBool(Variant("yes")), EVariantTypeCastError);

    // Sum and difference are null only when both operands are null. A single null counts as 0, and
    // the result is then a float variant, Variant(2.0) rather than Variant(2).
    EXPECT_TRUE(VariantSum(Variant::Null(), Variant::Null()).IsNull());
    EXPECT_EQ(VariantSum(Variant::Null(), Variant(2)), Variant(2.0));
    EXPECT_EQ(VariantSum(Variant("1,5"), Variant(2)), Variant(3.5));
    EXPECT_TRUE(VariantDifference(Variant::Null(), Variant::Null()).IsNull());
    EXPECT_EQ(VariantDifference(Variant(1), Variant::Null()), Variant(1.0));
    EXPECT_EQ(VariantDifference(Variant(1), Variant(3)), Variant(-2.0));
}

TEST_F(QelVariantsTest, IdentifierLists)
{
    // An empty list gives null, not an empty array. Empty identifiers inside a list keep their
    // place, so all three come back on the round trip.
    EXPECT_TRUE(IDsToVariant({}).IsNull());
    const Variant v = IDsToVariant({ "a", "", "b" });
    ASSERT_TRUE(v.IsArray());
    ASSERT_EQ(v.ArrayLength(), 3);
    EXPECT_EQ(v.ArrayItem(0), Variant("a"));
    EXPECT_EQ(VariantToIDs(v), TIDs({ "a", "", "b" }));
    // Null and unassigned variants both read as no identifiers. A scalar becomes a one-item list,
    // and a number is read through its text.
    EXPECT_TRUE(VariantToIDs(Variant::Null()).isEmpty());
    EXPECT_TRUE(VariantToIDs(Variant()).isEmpty());
    EXPECT_EQ(VariantToIDs(Variant("x")), TIDs({ "x" }));
    EXPECT_EQ(VariantToIDs(Variant(7)), TIDs({ "7" }));
}
