/*
 * Loads hand-built Targa byte streams through TTarga and checks the decoded Bitmap and
 * AlphaChannel. The tests cover how 16-bit colours spread, row order from the descriptor, where
 * 32-bit alpha goes, the colour map and its cap of 1000 entries, run-length rows, header
 * recognition and the errors raised on malformed input. TgaHeader from ImageFixtures builds each
 * header, and Load feeds the bytes through a read-only buffer.
 */
#include "controls/umTargaImage.h"

#include "ImageFixtures.h"
#include "controls/umGDIPlus.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// The bytes are taken by value, so the buffer reads a local array that lives for the whole load.
void Load(TTarga& targa, QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    targa.LoadFromStream(buffer);
}

} // namespace

TEST(umTargaImage, SixteenBitWhiteIs248)
{
    TTarga targa;
    // 0x7FFF sets each 5-bit field to 31, and 31 << 3 = 248, not 255.
    Load(targa, TgaHeader(2, 1, 1, 16) + Bytes({ 0xFF, 0x7F }));
    EXPECT_EQ(targa.Bitmap().pixel(0, 0), qRgb(248, 248, 248));
    EXPECT_EQ(targa.ColorDepth(), cd16bit);
    EXPECT_EQ(targa.TargaType(), ttTrueColorImage);
}

TEST(umTargaImage, RowOrderFollowsTheDescriptorAndColumnsAreNeverMirrored)
{
    // Two rows of two grey pixels: file row 0 = 10 20, file row 1 = 30 40.
    const QByteArray pixels = Bytes({ 10, 20, 30, 40 });
    const struct
    {
        int descriptor;
        int topRowFirstPixel;
    } cases[] = { { 0x00, 30 }, { 0x20, 10 }, { 0x10, 10 }, { 0x30, 10 } };
    for (const auto& c : cases) {
        TTarga targa;
        Load(targa, TgaHeader(3, 2, 2, 8, c.descriptor) + pixels);
        EXPECT_EQ(qRed(targa.Bitmap().pixel(0, 0)), c.topRowFirstPixel) << c.descriptor;
        EXPECT_EQ(qRed(targa.Bitmap().pixel(1, 0)), c.topRowFirstPixel + 10) << c.descriptor;
    }
}

TEST(umTargaImage, ThirtyTwoBitAlphaGoesOnlyToTheAlphaBitmap)
{
    TTarga targa;
    // Descriptor 0x08 declares 8 alpha bits. The bytes B 1, G 2, R 3 give an opaque (3, 2, 1) in
    // Bitmap, and the alpha 77 is stored only as the grey of AlphaChannel.
    Load(targa, TgaHeader(2, 1, 1, 32, 0x08) + Bytes({ 1, 2, 3, 77 }));
    EXPECT_EQ(targa.Bitmap().pixel(0, 0), qRgba(3, 2, 1, 255));
    EXPECT_EQ(targa.AlphaChannel().pixel(0, 0), qRgb(77, 77, 77));
    EXPECT_TRUE(targa.IncludeAlphaChannel());
}

TEST(umTargaImage, ColourMapKeeps1000EntriesAndSkipsTheRest)
{
    // 1002 entries of 24 bits: entry 1 is (R 9, G 8, B 7); the entries
    // past 1000 are red and must not be taken for pixels.
    QByteArray map;
    for (int i = 0; i < 1002; ++i)
        map += i == 1 ? Bytes({ 7, 8, 9 }) : i >= 1000 ? Bytes({ 0, 0, 255 }) : Bytes({ 0, 0, 0 });
    TTarga targa;
    // The pixel bytes 1, 0, 255 are map indices. Index 1 reads B 7, G 8, R 9 as (9, 8, 7), and 255
    // falls inside the kept 1000 entries, so it is black. The red entries 1000 and 1001 are read
    // past, so the pixel bytes that follow them stay aligned.
    Load(targa, TgaHeader(1, 3, 1, 8, 0, 1, 1002, 24) + map + Bytes({ 1, 0, 255 }));
    EXPECT_EQ(targa.Bitmap().pixel(0, 0), qRgb(9, 8, 7));
    EXPECT_EQ(targa.Bitmap().pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(targa.Bitmap().pixel(2, 0), qRgb(0, 0, 0));

    // 16-bit entries spread like 16-bit pixels.
    Load(targa, TgaHeader(9, 2, 1, 8, 0x20, 1, 1, 16) + Bytes({ 0x1F, 0x00 }) + Bytes({ 0x81, 0 }));
    EXPECT_EQ(targa.Bitmap().pixel(0, 0), qRgb(0, 0, 248));
    EXPECT_EQ(targa.Bitmap().pixel(1, 0), qRgb(0, 0, 248));
}

TEST(umTargaImage, RunLengthRowsDropPixelsPastTheRow)
{
    // 3 x 2, 24 bits, top row first. Row 0: a run of 4 (one dropped); row
    // 1: three literal pixels.
    QByteArray bytes = TgaHeader(10, 3, 2, 24, 0x20);
    // 0x83 is a run packet of 3 + 1 = 4 copies of (3, 2, 1), and the fourth is dropped at the
    // row's end. 0x02 is a literal packet of 3 pixels that fills row 1.
    bytes += Bytes({ 0x83, 1, 2, 3 });
    bytes += Bytes({ 0x02, 10, 11, 12, 20, 21, 22, 30, 31, 32 });
    TTarga targa;
    Load(targa, bytes);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(targa.Bitmap().pixel(x, 0), qRgb(3, 2, 1)) << x;
    EXPECT_EQ(targa.Bitmap().pixel(0, 1), qRgb(12, 11, 10));
    EXPECT_EQ(targa.Bitmap().pixel(2, 1), qRgb(32, 31, 30));
    EXPECT_EQ(targa.TargaType(), ttRLETrueColorImage);
}

TEST(umTargaImage, MalformedFiles)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* message; // nullptr: loads empty bitmaps
    } cases[] = {
        { "short header", Bytes({ 0, 0, 2 }), "Stream read error" },
        { "short pixel data", TgaHeader(2, 4, 4, 24) + QByteArray(47, '\1'), "Stream read error" },
        { "short colour map", TgaHeader(1, 1, 1, 8, 0, 1, 300, 24) + QByteArray(100, '\0'),
            "Stream read error" },
        { "short run-length row", TgaHeader(10, 4, 1, 24) + Bytes({ 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2 }),
            "Stream read error" },
        { "run-length data missing", TgaHeader(10, 4, 4, 24) + Bytes({ 0x83, 1, 2, 3 }),
            "Stream read error" },
        { "too large", TgaHeader(2, 65535, 65535, 24), "Picture is too large (65535 x 65535)" },
        // Pixels of a size that cannot be decoded: refused, not a blank
        // picture of that size.
        { "type 1 with 16 bits",
            TgaHeader(1, 2, 1, 16, 0, 1, 1, 24) + Bytes({ 1, 2, 3 }) + Bytes({ 1, 1, 1, 1 }),
            "Invalid Targa format" },
        { "type 3 with 24 bits", TgaHeader(3, 2, 1, 24) + QByteArray(6, '\x7f'), "Invalid Targa format" },
        { "type 2 with 8 bits", TgaHeader(2, 2, 1, 8) + QByteArray(2, '\x7f'), "Invalid Targa format" },
        { "type 2 with 15 bits", TgaHeader(2, 2, 1, 15) + QByteArray(4, '\x7f'), "Invalid Targa format" },
        { "type 0 of 65535 x 1023", TgaHeader(0, 65535, 1023, 24) + QByteArray(4, '\0'),
            "Invalid Targa format" },
        { "colour-mapped without a colour map", TgaHeader(1, 2, 1, 8) + Bytes({ 0, 1 }),
            "Invalid Targa format" },
        { "run-length colour-mapped without a colour map", TgaHeader(9, 2, 1, 8) + Bytes({ 0x81, 0 }),
            "Invalid Targa format" },
        // Checked before the bitmaps are sized: two frames of 268 MB each
        // for these 22 bytes.
        { "22 bytes for 65535 x 1023", TgaHeader(2, 65535, 1023, 32) + QByteArray(4, '\0'),
            "Stream read error" },
        { "no image data, no size", TgaHeader(0, 0, 0, 0), nullptr },
    };
    // A load may succeed only when no message is expected, and then both bitmaps are null. On an
    // exception Bitmap must also be null, so no failed load leaves a partial picture.
    for (const auto& c : cases) {
        TTarga targa;
        try {
            Load(targa, c.bytes);
            ASSERT_EQ(c.message, nullptr) << c.name << ": loaded";
            EXPECT_TRUE(targa.Bitmap().isNull()) << c.name;
            EXPECT_TRUE(targa.AlphaChannel().isNull()) << c.name;
        } catch (const Exception& e) {
            ASSERT_NE(c.message, nullptr) << c.name << ": " << e.Message().toStdString();
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message)) << c.name;
            EXPECT_TRUE(targa.Bitmap().isNull()) << c.name;
        }
    }
}

TEST(umTargaImage, HeaderTest)
{
    // A width of 1000 is accepted while 1001 and 0 are not. Type 4, colour-map type 2 and 8-bit
    // map entries are also rejected.
    EXPECT_TRUE(IsTargaHeader(TgaHeader(2, 1000, 1, 24).constData()));
    EXPECT_FALSE(IsTargaHeader(TgaHeader(2, 1001, 1, 24).constData()));
    EXPECT_FALSE(IsTargaHeader(TgaHeader(2, 0, 1, 24).constData()));
    EXPECT_FALSE(IsTargaHeader(TgaHeader(4, 1, 1, 24).constData()));
    EXPECT_FALSE(IsTargaHeader(TgaHeader(1, 1, 1, 8, 0, 2).constData()));
    EXPECT_FALSE(IsTargaHeader(TgaHeader(1, 1, 1, 8, 0, 1, 1, 8).constData()));
}
