#include "controls/umIcon.h"

#include "ImageFixtures.h"
#include "common/cuSysUtils.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// A 2 x 1 frame of 32 bits: a half-transparent red and an opaque blue,
// mask all black.
QByteArray Frame32()
{
    QByteArray b = DibHeader(2, 1, 32);
    b += Bytes({ 0, 0, 255, 128, 255, 0, 0, 255 }); // B G R A, B G R A
    b += Bytes({ 0x00, 0, 0, 0 }); // mask row
    return b;
}

// A 2 x 2 frame of 8 bits with palette entries 0 black, 1 green, 2 red. Top
// row: (mask white, black) (mask white, red); bottom row: (mask black,
// green) (mask black, black).
QByteArray Frame8Masked()
{
    QByteArray b = DibHeader(2, 2, 8);
    QByteArray palette(256 * 4, '\0');
    palette[4 + 1] = char(200); // entry 1: green
    palette[8 + 2] = char(100); // entry 2: red
    b += palette;
    b += Bytes({ 1, 0, 0, 0 }); // stored first: the bottom row
    b += Bytes({ 0, 2, 0, 0 }); // the top row
    b += Bytes({ 0x00, 0, 0, 0 }); // bottom mask: black black
    b += Bytes({ 0xC0, 0, 0, 0 }); // top mask: white white
    return b;
}

QByteArray TwoFrameIcon()
{
    const QByteArray f1 = Frame32();
    const QByteArray f2 = Frame8Masked();
    return IconDirectory(1, { { 2, 1, 32, f1.size() }, { 2, 2, 8, f2.size() } }) + f1 + f2;
}

void Load(TIconImage& icon, QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    icon.LoadFromStream(buffer);
}

} // namespace

TEST(umIcon, ComposesA32BitAndAMasked8BitFrame)
{
    TIconImage icon;
    Load(icon, TwoFrameIcon());
    ASSERT_EQ(icon.ImageCount(), 2);
    EXPECT_FALSE(icon.IsCursor());

    QImage image;
    icon.DrawTo(0, image);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 128));
    EXPECT_EQ(image.pixel(1, 0), qRgba(0, 0, 255, 255));

    icon.DrawTo(1, image);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), 0x00000000u); // white mask over black: transparent
    EXPECT_EQ(image.pixel(1, 0), 0xFF000000u); // white mask over a colour: opaque black
    EXPECT_EQ(image.pixel(0, 1), qRgba(0, 200, 0, 255)); // black mask: the colour, opaque
    EXPECT_EQ(image.pixel(1, 1), qRgba(0, 0, 0, 255));
}

TEST(umIcon, PngFramesKeepTheirBytesAndWidthByteZeroIs256)
{
    QImage small(3, 2, QImage::Format_ARGB32);
    small.fill(qRgba(1, 2, 3, 255));
    const QByteArray png = EncodeImage(small, "png");
    TIconImage icon;
    Load(icon, IconDirectory(2, { { 0, 0, 32, png.size() } }) + png);
    ASSERT_EQ(icon.ImageCount(), 1);
    EXPECT_TRUE(icon.IsCursor());
    EXPECT_EQ(icon.GetImageSizes(0), (TPoint { 256, 256 }));
    QByteArray out;
    ASSERT_TRUE(icon.GetPng(0, out));
    EXPECT_EQ(out, png);
}

TEST(umIcon, MalformedFilesAreRefused)
{
    const QByteArray f1 = Frame32();
    const QByteArray dib8 = Frame8Masked();
    QByteArray bpp2 = f1;
    bpp2[14] = 2;
    QByteArray width0 = f1;
    width0[4] = 0;
    QByteArray height0 = f1;
    height0[8] = 1; // stored height 1: a frame of height 0
    QByteArray huge = f1;
    qToLittleEndian<qint32>(100000, huge.data() + 4);
    qToLittleEndian<qint32>(2000, huge.data() + 8);
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        { "truncated directory header", Bytes({ 0, 0, 1 }), "Stream read error" },
        { "more entries than bytes", IconDirectory(1, { { 2, 1, 32, f1.size() } }, 50) + f1,
            "Invalid icon format" },
        { "BytesInRes too small", IconDirectory(1, { { 2, 1, 32, f1.size() - 1 } }) + f1,
            "Invalid icon format" },
        { "BytesInRes past the end", IconDirectory(1, { { 2, 1, 32, f1.size() + 100 } }) + f1,
            "Invalid icon format" },
        { "BytesInRes far past the end", IconDirectory(1, { { 2, 1, 32, 0xFFFFFFFF } }) + f1,
            "Invalid icon format" },
        { "bit depth 2", IconDirectory(1, { { 2, 1, 2, bpp2.size() } }) + bpp2, "Invalid icon format" },
        { "width 0", IconDirectory(1, { { 2, 1, 32, width0.size() } }) + width0, "Invalid icon format" },
        { "height 0", IconDirectory(1, { { 2, 1, 32, height0.size() } }) + height0, "Invalid icon format" },
        { "too large", IconDirectory(1, { { 2, 1, 32, huge.size() } }) + huge, "Invalid icon format" },
        { "second frame missing",
            IconDirectory(1, { { 2, 1, 32, f1.size() }, { 2, 2, 8, dib8.size() } }) + f1,
            "Invalid icon format" },
    };
    for (const auto& c : cases) {
        TIconImage icon;
        try {
            Load(icon, c.bytes);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message)) << c.name;
        }
        EXPECT_EQ(icon.ImageCount(), 0) << c.name;
    }
}

// The frames of an icon hold together no more pixels than one frame may
// (2^26), a PNG frame counted by its header before anything is decoded.
TEST(umIcon, FramesTogetherHoldNoMorePixelsThanOneFrame)
{
    const auto pngFrames = [](int ACount, quint32 AWidth, quint32 AHeight) {
        const QByteArray png = PngHeader(AWidth, AHeight);
        QList<TIconEntryBytes> entries;
        QByteArray frames;
        for (int i = 0; i < ACount; ++i) {
            entries.append({ 0, 0, 32, png.size() });
            frames += png;
        }
        return IconDirectory(1, entries) + frames;
    };
    const QByteArray png = PngHeader(8192, 8192);
    const QByteArray dib = Frame32();
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        int Frames; // 0: refused
    } cases[] = {
        { "eight of 8192 x 8192", pngFrames(8, 8192, 8192), 0 },
        { "four of 4096 x 4096: 2^26 pixels", pngFrames(4, 4096, 4096), 4 },
        { "five of 4096 x 4096", pngFrames(5, 4096, 4096), 0 },
        { "one of 2^32 - 1 x 2^32 - 1", pngFrames(1, 0xFFFFFFFF, 0xFFFFFFFF), 0 },
        { "8192 x 8192 and a bitmap of 2 x 1",
            IconDirectory(1, { { 0, 0, 32, png.size() }, { 2, 1, 32, dib.size() } }) + png + dib, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIconImage icon;
        try {
            Load(icon, c.Bytes);
            EXPECT_EQ(icon.ImageCount(), c.Frames);
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(c.Frames, 0);
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid icon format"));
            EXPECT_EQ(icon.ImageCount(), 0);
        }
    }
}
