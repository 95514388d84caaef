#include "engine/unQelPasswords.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

// Keeps hashing fast under the sanitizers; the default is tested once.
class QelPasswordsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetPasswordHashIterations(1000); }
    void TearDown() override { SetPasswordHashIterations(DefaultPasswordHashIterations); }
};

} // namespace

TEST_F(QelPasswordsTest, Placeholder)
{
    EXPECT_EQ(MaskPassword(""), QStringLiteral("[ENCODEDPSW]:0#0"));
    EXPECT_EQ(MaskPassword("ab"), QStringLiteral("[ENCODEDPSW]:2#486"));
    EXPECT_EQ(MaskPassword("[ENCODEDPSW]:2#486"), QStringLiteral("[ENCODEDPSW]:2#486"));
    EXPECT_TRUE(SamePassword("ab", "[ENCODEDPSW]:2#486"));
    EXPECT_TRUE(SamePassword("ab", "ab"));
    EXPECT_FALSE(SamePassword("ab", "ba"));
    EXPECT_EQ(TextHash("ab"), 486u);

    int length = -1;
    EXPECT_TRUE(ParseMaskedPassword("[ENCODEDPSW]:5#123", length));
    EXPECT_EQ(length, 5);
    EXPECT_FALSE(ParseMaskedPassword("abc", length));
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(ParseMaskedPassword("[ENCODEDPSW]:x#1", length));
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(ParseMaskedPassword("[ENCODEDPSW]:12", length));
    EXPECT_EQ(length, 15);
    EXPECT_FALSE(ParseMaskedPassword("[encodedpsw]:1#1", length));
}

TEST_F(QelPasswordsTest, HashedForm)
{
    const QString stored = HashPassword("secret");
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$1000$"))) << stored.toStdString();
    EXPECT_TRUE(IsPasswordHash(stored));
    // A fresh salt each time.
    EXPECT_NE(HashPassword("secret"), stored);
    EXPECT_FALSE(IsPasswordHash("pbkdf2-sha256$0$AAAA$AAAA"));
    EXPECT_FALSE(IsPasswordHash("pbkdf2-sha256$1000$!!$AAAA"));
    EXPECT_FALSE(IsPasswordHash("secret"));
}

TEST_F(QelPasswordsTest, DefaultIterations)
{
    SetPasswordHashIterations(0);
    EXPECT_EQ(PasswordHashIterations(), DefaultPasswordHashIterations);
    EXPECT_GE(DefaultPasswordHashIterations, 600000);
    const QString stored = HashPassword("пароль");
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$600000$")));
    EXPECT_TRUE(VerifyPassword(stored, "пароль"));
    // A hash of the earlier count carries it and still verifies.
    const QString earlier = HashPassword("пароль", 100000);
    EXPECT_TRUE(earlier.startsWith(QStringLiteral("pbkdf2-sha256$100000$")));
    EXPECT_TRUE(VerifyPassword(earlier, "пароль"));
    EXPECT_FALSE(VerifyPassword(earlier, "Пароль"));
}

TEST_F(QelPasswordsTest, VerificationTable)
{
    // Two texts with the same 32-bit text hash and length: "aA" and "bM"
    // (97 << 2 ^ 65 = 98 << 2 ^ 77 = 453).
    ASSERT_EQ(TextHash("aA"), TextHash("bM"));
    const QString hashed = HashPassword("aA");
    const QString placeholder = MaskPassword("aA");
    const struct
    {
        QString Stored;
        QString Typed;
        bool Expected;
    } cases[] = {
        { hashed, "aA", true },
        { hashed, "aa", false },
        { hashed, "bM", false }, // same text hash, the new form tells them apart
        { hashed, hashed, false }, // the stored form typed as a password
        { hashed, placeholder, false },
        { hashed, "", false },
        { "aA", "aA", true }, // plain text
        { "aA", "bM", false },
        { "aA", "aA ", false },
        { "aA", placeholder, false }, // a placeholder typed as a password
        { placeholder, "aA", true },
        { placeholder, placeholder, false },
        { placeholder, "aB", false },
        // The older placeholder is a 32-bit digest: a colliding text passes; it
        // is replaced by the hashed form on the next set.
        { placeholder, "bM", true },
        { "", "", true },
        { "", "x", false },
        { "pbkdf2-sha256$1$AAAA$AAAA", "x", false }, // damaged stored form
        { "pbkdf2-sha256$1000000000$" + hashed.section('$', 2), "aA", false },
        // A count above the ceiling is refused before any round runs.
        { "pbkdf2-sha256$10000000$" + hashed.section('$', 2), "aA", false },
        { "pbkdf2-sha256$2000001$" + hashed.section('$', 2), "aA", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerifyPassword(c.Stored, c.Typed), c.Expected)
            << c.Stored.toStdString() << " / " << c.Typed.toStdString();
}

TEST_F(QelPasswordsTest, Mask)
{
    EXPECT_EQ(PasswordMaskText(""), QString());
    EXPECT_EQ(PasswordMaskText("a"), PasswordDisplayMask);
    EXPECT_EQ(PasswordMaskText(HashPassword("a much longer password")), PasswordDisplayMask);
}

// What a login replaces: every older form and a hash of fewer rounds than
// the current count; never a current hash, a stronger one or no password.
TEST_F(QelPasswordsTest, WhatNeedsUpgrade)
{
    const QString current = HashPassword("pw");
    const struct
    {
        QString Stored;
        bool Expected;
    } cases[] = {
        { "", false }, { "pw", true }, { MaskPassword("pw"), true }, { HashPassword("pw", 999), true },
        { current, false }, { HashPassword("pw", 1001), false },
        { "pbkdf2-sha256$10000000$" + current.section('$', 2), true }, // refused, never run
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasswordNeedsUpgrade(c.Stored), c.Expected) << c.Stored.toStdString();
    // The ceiling holds for the count too.
    SetPasswordHashIterations(10000000);
    EXPECT_EQ(PasswordHashIterations(), MaxPasswordHashIterations);
    EXPECT_TRUE(HashPassword("pw", 10000000).startsWith(QStringLiteral("pbkdf2-sha256$2000000$")));
    EXPECT_FALSE(IsPasswordHash("pbkdf2-sha256$10000000$" + current.section('$', 2)));
}
