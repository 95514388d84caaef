/*
 * Tests the SNILS check and person-name normalisation against tables of inputs and expected
 * results. Each case prints its input when it fails, so the failing row can be found.
 */
#include "bookings/unPersonIdentity.h"

#include <gtest/gtest.h>

TEST(PersonIdentity, CheckSnils)
{
    struct Case
    {
        const char* Text;
        bool Valid;
    };
    // The check takes each of the nine digits times a weight from 9 down to 1. For 123-456-789
    // that sums to 1*9+2*8+…+9*1 = 165, and 165 less 101 gives 64, so "64" passes and "65" fails.
    // Numbers up to 001-001-997 pass whatever their check digits are. Separators are required, and
    // the check part must be exactly two digits.
    const Case cases[] = {
        { "123-456-789 64", true },
        { "123-456-789 65", false },
        { "001-001-998 64", true },
        { "001-001-998 00", false },
        { "001-001-997 00", true }, // below the checked range
        { "000-000-001 99", true },
        { "12345678964", false }, // the same digits without separators
        { "123-456-789 6", false },
        { "123-456-78A 64", false },
        { "", false },
        { "100-000-001 00", false },
        // A remainder of 100 reads as 0.
        { "001-326-679 00", true },
        { "001-326-679 100", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSnils(QString::fromUtf8(c.Text)), c.Valid) << c.Text;
    // Weights from the last digit: 5*1+4*2+4*3+3*4+3*5+2*6+2*7+1*8+1*9 = 95.
    EXPECT_TRUE(CheckSnils(QStringLiteral("112-233-445 95")));
}

TEST(PersonIdentity, NormalizePersonName)
{
    struct Case
    {
        const char* In;
        const char* Out;
    };
    // The cases show the rules. Whitespace is trimmed and collapsed. Each word gets a capital
    // first letter and lower-case rest. A word typed all in capitals, like "ООО" or "ИП", is kept
    // only when it is three letters or fewer, so "ПЕТРОВ" is recased. Words with an apostrophe, a
    // hyphen or a digit are left as typed. Initials like "j.r." have each letter raised.
    const Case cases[] = {
        { "иванов и.и. ООО", "Иванов И.И. ООО" },
        { "иванов и.и. ооо", "Иванов И.И. Ооо" },
        { "  ПЕТРОВ   пётр  ", "Петров Пётр" },
        { "ип сидоров", "Ип Сидоров" },
        { "ИП сидоров", "ИП Сидоров" },
        { "зао ЗАО ОАО", "Зао ЗАО ОАО" },
        { "o'brien ann-marie j.", "o'brien ann-marie J." },
        { "smith j.r.", "Smith J.R." },
        { "дом2 а", "дом2 А" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizePersonName(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}
