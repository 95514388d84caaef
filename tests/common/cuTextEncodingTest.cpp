/*
 * Checks the text-encoding helpers by their results: the preamble bytes each encoding writes,
 * detection of an encoding from a buffer's leading bytes, decoding a whole buffer the way file
 * readers do, and encoding a string into bytes. DecodeTextBuffer is run both with detection
 * (teNone) and with an encoding the caller names. When the caller says a preamble is present, as
 * many bytes as that encoding's preamble are dropped without being compared.
 */
#include "common/cuTextEncoding.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

TEST(TextEncoding, PreamblesAndDetection)
{
    EXPECT_EQ(TextEncodingPreamble(TTextEncoding::teUtf8), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(TextEncodingPreamble(TTextEncoding::teUtf16LE), QByteArray("\xFF\xFE"));
    EXPECT_EQ(TextEncodingPreamble(TTextEncoding::teUtf16BE), QByteArray("\xFE\xFF"));
    EXPECT_TRUE(TextEncodingPreamble(TTextEncoding::teAnsi).isEmpty());
    // Starts at -1 so the checks below show that DetectTextEncoding writes the preamble length
    // itself: 3 for the full teUtf8 preamble, and 0 when only its first two bytes are given, which
    // also yields teNone.
    qsizetype size = -1;
    EXPECT_EQ(DetectTextEncoding(QByteArray("\xEF\xBB\xBFx"), size), TTextEncoding::teUtf8);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(DetectTextEncoding(QByteArray("\xEF\xBB"), size), TTextEncoding::teNone);
    EXPECT_EQ(size, 0);
}

TEST(TextEncoding, DecodeBufferAsReadersDo)
{
    const QString text = QStringLiteral(u"<Я/>");
    // Each case gives the raw bytes, the encoding the caller passes (teNone means detect from the
    // bytes), whether the caller claims a preamble, and the string expected back.
    struct Case
    {
        QByteArray bytes;
        TTextEncoding encoding;
        bool preamble;
        QString out;
    } cases[] = {
        { QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TTextEncoding::teNone, false, text },
        { QByteArray("\xFF\xFE") + EncodeText(text, TTextEncoding::teUtf16LE), TTextEncoding::teNone, false,
            text },
        { QByteArray("\xFE\xFF") + EncodeText(text, TTextEncoding::teUtf16BE), TTextEncoding::teNone, false,
            text },
        { QByteArray("<\xDF/>"), TTextEncoding::teNone, false, text }, // no mark: Windows-1251
        { text.toUtf8(), TTextEncoding::teUtf8, false, text },
        // the caller says a mark is there: as many bytes are skipped, unchecked
        { QByteArray("abc") + text.toUtf8(), TTextEncoding::teUtf8, true, text },
        { QByteArray("ab"), TTextEncoding::teUtf8, true, QString() },
        { QByteArray("\xFF\xFE") + EncodeText(text, TTextEncoding::teUtf16LE) + "x", TTextEncoding::teUtf16LE,
            true, text }, // an odd last byte is dropped
    };
    // The hex dump of the input is attached to any failure so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(DecodeTextBuffer(c.bytes, c.encoding, c.preamble), c.out) << c.bytes.toHex().toStdString();
}

TEST(TextEncoding, EncodeText)
{
    // The UTF-16 forms give two bytes per code unit in the requested byte order, teAnsi gives one
    // byte per character, and teNone writes UTF-8.
    EXPECT_EQ(EncodeText(u"aЯ", TTextEncoding::teUtf16LE), QByteArray("a\0/\x04", 4));
    EXPECT_EQ(EncodeText(u"aЯ", TTextEncoding::teUtf16BE), QByteArray("\0a\x04/", 4));
    EXPECT_EQ(EncodeText(u"aЯ", TTextEncoding::teAnsi), QByteArray("a\xDF"));
    EXPECT_EQ(EncodeText(u"aЯ", TTextEncoding::teNone), QByteArray("a\xD0\xAF"));
}
