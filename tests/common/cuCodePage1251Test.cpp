/*
 * Checks code page 1251 conversion both ways: DecodeCodePage1251 turns each byte into one
 * character, EncodeCodePage1251 gives the same bytes back, and characters with no byte in the page
 * encode as "?", with CharToCodePage1251 returning false for them.
 */
#include "common/cuCodePage1251.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

TEST(CodePage1251, DecodesTheCyrillicTableAndKeepsEveryByte)
{
    EXPECT_EQ(DecodeCodePage1251(QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xB8 \xB9\x88\x96\xA0")),
        QStringLiteral(u"Привет, Ёё №€–\u00A0"));
    // every byte decodes, and encoding gives it back
    QByteArray all;
    // All 256 byte values in order; a decoded size of 256 shows one character per byte, and
    // encoding it restores every byte.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = DecodeCodePage1251(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(EncodeCodePage1251(text), all);
    EXPECT_EQ(CodePage1251ToChar(0x98), QChar(0x98));
    EXPECT_EQ(CodePage1251ToChar(0xC0), QChar(0x0410));
    EXPECT_EQ(CodePage1251ToChar(0xFF), QChar(0x044F));
}

TEST(CodePage1251, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(EncodeCodePage1251(u"aЯ\u00E9\u4E2D"), QByteArray("a\xDF??"));
    unsigned char b = 0;
    EXPECT_FALSE(CharToCodePage1251(QChar(0x00E9), b));
    EXPECT_TRUE(CharToCodePage1251(QChar(0x2116), b));
    EXPECT_EQ(b, 0xB9);
}
