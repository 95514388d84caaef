/*
 * Tests for Variant that check its kind, type code and file text, then how null and empty differ,
 * how strict equality differs from VarCompareValue, which typed reads succeed or throw, and how
 * values convert to and from QVariant. Most tests walk a table of cases and print the file text of
 * a failing value. No state is shared between tests.
 */
#include "common/cuVariant.h"

#include "support/TestUtils.h"

#include <QDateTime>
#include <QVariant>
#include <gtest/gtest.h>
#include <limits>

TEST(cuVariant, KindsAndTypeCodes)
{
    // Pairs a value with the kind, type code and ToFileText output expected for it; fileText also
    // labels the failure message.
    struct Case
    {
        Variant v;
        TVarKind kind;
        TVarType type;
        const char* fileText;
    };
    // Currency::FromRaw(-1) prints as "-0.0001", so one raw unit is a ten-thousandth. 0.1 + 0.2
    // prints as "0.3" and 1e15 as "1E15". A date with no time part prints only "yyyy.mm.dd".
    const Case cases[] = {
        { Variant(), vkEmpty, varEmpty, "" },
        { Variant::Null(), vkNull, varNull, "" },
        { Variant(true), vkBoolean, varBoolean, "1" },
        { Variant(false), vkBoolean, varBoolean, "0" },
        { Variant(-7), vkInteger, varInteger, "-7" },
        { Variant(int64_t(1) << 40), vkInt64, varInt64, "1099511627776" },
        { Variant(static_cast<long long>(-5)), vkInt64, varInt64, "-5" },
        { Variant(1234.5), vkDouble, varDouble, "1234.5" },
        { Variant(0.1 + 0.2), vkDouble, varDouble, "0.3" },
        { Variant(1e15), vkDouble, varDouble, "1E15" },
        { Variant(Currency::FromRaw(-1)), vkCurrency, varCurrency, "-0.0001" },
        { Variant::FromDate(EncodeDate(2024, 2, 9)), vkDate, varDate, "2024.02.09" },
        { Variant::FromDate(EncodeDate(2024, 2, 9) + EncodeTime(10, 15, 42, 0)), vkDate, varDate,
            "2024.02.09 10:15:42" },
        { Variant(QStringLiteral("Комната 1")), vkString, varUString, "Комната 1" },
        { Variant("x"), vkString, varUString, "x" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.Kind(), c.kind) << c.fileText;
        EXPECT_EQ(c.v.VarType(), c.type) << c.fileText;
        EXPECT_EQ(c.v.ToFileText(), QString::fromUtf8(c.fileText));
    }
    // The array's type code is the varArray flag combined with varVariant. Index 2 is past the end
    // of a two-item array and throws, and arrays have no file text at all.
    const Variant array(Variant::TArray { Variant(1), Variant("a") });
    EXPECT_EQ(array.VarType(), varArray | varVariant);
    EXPECT_EQ(array.ArrayLength(), 2);
    EXPECT_EQ(array.ArrayItem(1), Variant("a"));
    EXPECT_THROW(array.ArrayItem(2), ERangeError);
    EXPECT_THROW(array.ToFileText(), EVariantTypeCastError);
    EXPECT_EQ(VarTypeAsText(array.VarType()), QStringLiteral("Array Variant"));
}

// Null must not equal empty, zero or an empty string under either operator== or VarCompareValue;
// only IsEmptyOrNull treats null and empty alike.
TEST(cuVariant, NullIsDistinctFromZeroAndEmptyText)
{
    const Variant null = Variant::Null();
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(null.IsEmpty());
    EXPECT_TRUE(null.IsEmptyOrNull());
    EXPECT_NE(null, Variant(0));
    EXPECT_NE(null, Variant(QString()));
    EXPECT_NE(null, Variant());
    EXPECT_EQ(null, Variant::Null());
    EXPECT_EQ(VarCompareValue(null, Variant(0)), vrNotEqual);
    EXPECT_EQ(VarCompareValue(null, Variant::Null()), vrEqual);
    EXPECT_EQ(VarCompareValue(Variant(), Variant()), vrEqual);
    EXPECT_EQ(VarCompareValue(Variant(), null), vrNotEqual);
}

// operator== needs the same kind as well as the same value, so int 5 differs from int64 5 and
// double 5.0 differs from date 5.0. NaN is unequal to itself.
TEST(cuVariant, EqualityNeedsSameKindAndValue)
{
    EXPECT_EQ(Variant(5), Variant(5));
    EXPECT_NE(Variant(5), Variant(int64_t(5)));
    EXPECT_NE(Variant(5.0), Variant::FromDate(5.0));
    EXPECT_NE(Variant(1), Variant(true));
    EXPECT_EQ(Variant(Variant::TArray { Variant(1), Variant::Null() }),
        Variant(Variant::TArray { Variant(1), Variant::Null() }));
    EXPECT_NE(Variant(Variant::TArray { Variant(1) }), Variant(Variant::TArray { Variant(2) }));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(Variant(nan), Variant(nan));
}

TEST(cuVariant, CompareValueAcrossNumberKinds)
{
    struct Case
    {
        Variant a, b;
        TVariantRelationship r;
    };
    const Case cases[] = {
        { Variant(1), Variant(int64_t(2)), vrLessThan },
        { Variant(int64_t(INT64_MAX)), Variant(int64_t(INT64_MAX - 1)), vrGreaterThan },
        { Variant(3), Variant(3.0), vrEqual },
        { Variant(Currency::FromRaw(25000)), Variant(2.5), vrEqual },
        { Variant(Currency::FromRaw(30000)), Variant(3), vrEqual },
        { Variant(Currency::FromRaw(30001)), Variant(3), vrGreaterThan },
        { Variant(-1), Variant(Currency::FromRaw(-1)), vrLessThan },
        { Variant::FromDate(45000.5), Variant(45000), vrGreaterThan },
        { Variant(std::numeric_limits<double>::quiet_NaN()), Variant(1.0), vrNotEqual },
        { Variant(false), Variant(true), vrLessThan },
        { Variant(true), Variant(true), vrEqual },
        { Variant("a"), Variant("b"), vrLessThan },
        { Variant("b"), Variant("b"), vrEqual },
        { Variant("1"), Variant(1), vrNotEqual },
        { Variant(true), Variant(1), vrNotEqual },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VarCompareValue(c.a, c.b), c.r)
            << c.a.ToFileText().toStdString() << " vs " << c.b.ToFileText().toStdString();
}

// Reads may widen: an integer reads as int64, double or currency, and currency raw 5 reads as
// 0.0005. Narrowing or a change of kind throws, even when the value would fit: int64 5 as Integer,
// or 2.5 as Currency. INT64_MAX as Currency throws ERangeError, because scaling it by 10000
// overflows.
TEST(cuVariant, TypedReadsAcceptOnlyLosslessKinds)
{
    EXPECT_EQ(Variant(7).AsInt64(), 7);
    EXPECT_EQ(Variant(7).AsDouble(), 7.0);
    EXPECT_EQ(Variant(7).AsCurrency(), Currency::FromInt(7));
    EXPECT_EQ(Variant(Currency::FromRaw(5)).AsDouble(), 0.0005);
    EXPECT_EQ(Variant::FromDate(2.25).AsDate(), 2.25);
    EXPECT_EQ(Variant("t").AsString(), QStringLiteral("t"));
    EXPECT_TRUE(Variant(true).AsBoolean());

    EXPECT_THROW(Variant(int64_t(5)).AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant(2.5).AsCurrency(), EVariantTypeCastError);
    EXPECT_THROW(Variant::Null().AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant("1").AsInt64(), EVariantTypeCastError);
    EXPECT_THROW(Variant(1).AsString(), EVariantTypeCastError);
    EXPECT_THROW(Variant(int64_t(INT64_MAX)).AsCurrency(), ERangeError);
    // The message names both the source type and the target type in parentheses.
    try {
        Variant::Null().AsInteger();
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(
            e.Message(), QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
        EXPECT_EQ(e.ClassName(), QStringLiteral("EVariantTypeCastError"));
    }
}

// Each value, including an array holding a null and a date with milliseconds, must come back equal
// after a round trip.
TEST(cuVariant, QVariantRoundTrip)
{
    const Variant values[] = {
        Variant(),
        Variant::Null(),
        Variant(true),
        Variant(-3),
        Variant(int64_t(1) << 40),
        Variant(2.5),
        Variant(QStringLiteral("текст")),
        Variant::FromDate(EncodeDate(2024, 2, 9) + EncodeTime(10, 15, 42, 7)),
        Variant(Variant::TArray { Variant(1), Variant("a"), Variant::Null() }),
    };
    for (const Variant& v : values)
        EXPECT_EQ(Variant::FromQVariant(v.ToQVariant()), v) << v.ToFileText().toStdString();

    // Empty maps to an invalid QVariant, while Null maps to one that is valid but null, which
    // keeps the two apart.
    EXPECT_FALSE(Variant().ToQVariant().isValid());
    EXPECT_TRUE(Variant::Null().ToQVariant().isNull());
    EXPECT_TRUE(Variant::Null().ToQVariant().isValid());
    // Currency has no QVariant counterpart and leaves as a double: raw 125000 becomes 12.5.
    EXPECT_EQ(Variant(Currency::FromRaw(125000)).ToQVariant(), QVariant(12.5));
    // The QDate 1899-12-31 maps to date 1.0, so day 0 is 1899-12-30.
    EXPECT_EQ(Variant::FromQVariant(QVariant(QDate(1899, 12, 31))), Variant::FromDate(1.0));
    // UINT64_MAX does not fit in int64 and becomes a double, while uint 4000000000 is too large
    // for int and becomes int64.
    EXPECT_EQ(Variant::FromQVariant(QVariant(qulonglong(UINT64_MAX))).Kind(), vkDouble);
    EXPECT_EQ(Variant::FromQVariant(QVariant(uint(4000000000u))), Variant(int64_t(4000000000LL)));
}
