#include "controls/umUniversalImage.h"

#include "ImageFixtures.h"
#include "controls/umGDIPlus.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

QBuffer* OpenBuffer(QBuffer& buffer, QByteArray& bytes)
{
    buffer.setBuffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return &buffer;
}

void LoadBytes(TUniversalImage& image, QByteArray bytes)
{
    QBuffer buffer;
    image.LoadFromStream(*OpenBuffer(buffer, bytes));
}

QImage TestPicture()
{
    QImage picture(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, qRgb(x * 50, y * 100, 7));
    return picture;
}

// A 1 x 1 bitmap frame icon with two frames (so a reader of one frame
// shows).
QByteArray TwoFrameIcon()
{
    QByteArray f = DibHeader(1, 1, 24) + Bytes({ 1, 2, 3, 0 }) + Bytes({ 0, 0, 0, 0 });
    return IconDirectory(1, { { 1, 1, 24, f.size() }, { 1, 1, 24, f.size() } }) + f + f;
}

// Bits written as '0' and '1' (spaces ignored), packed first bit highest
// and the last byte padded with zeros.
QByteArray BitString(const char* ABits)
{
    QByteArray b;
    int n = 0;
    for (const char* p = ABits; *p; ++p) {
        if (*p == ' ')
            continue;
        if (n % 8 == 0)
            b += '\0';
        if (*p == '1')
            b[b.size() - 1] = char(b.back() | (0x80 >> (n % 8)));
        ++n;
    }
    return b;
}

// The grey levels as LZW codes of 9 bits: a clear code, one literal code a
// byte, the end code.
QByteArray LzwLiterals(const QByteArray& ABytes)
{
    QByteArray bits;
    const auto code = [&bits](int c) {
        for (int i = 8; i >= 0; --i)
            bits += (c >> i) & 1 ? '1' : '0';
    };
    code(256);
    for (char c : ABytes)
        code(quint8(c));
    code(257);
    return BitString(bits.constData());
}

QByteArray ZlibStream(const QByteArray& ABytes)
{
    uLongf size = compressBound(uLong(ABytes.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(ABytes.constData()),
        uLong(ABytes.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// A Zstandard frame of one stored (raw) block: a single segment whose
// content size (below 256) is one byte.
QByteArray ZstdStoredFrame(const QByteArray& ABytes)
{
    QByteArray b = Bytes({ 0x28, 0xB5, 0x2F, 0xFD, 0x20, int(ABytes.size()) });
    const int header = int(ABytes.size()) << 3 | 1; // last block, raw
    b += Bytes({ header, header >> 8, header >> 16 });
    return b + ABytes;
}

// A TIFF of ADirectories directories laid 4 bytes apart (8 in a BigTIFF),
// each claiming AEntries entries over the same bytes, the links of one to
// the next together after the last count: every directory is whole within
// the file and names no compression.
QByteArray OverlappingTiff(int ADirectories, int AEntries, bool ABigEndian, bool ABigTiff)
{
    const int step = ABigTiff ? 8 : 4; // a link's bytes, and the step between directories
    const int countBytes = ABigTiff ? 8 : 2;
    const int entryBytes = ABigTiff ? 20 : 12;
    const qint64 first = ABigTiff ? 16 : 8;
    const qint64 links = first + countBytes + qint64(entryBytes) * AEntries;
    QByteArray b(links + qint64(step) * ADirectories, '\0');
    const auto put = [&](qint64 AAt, int ABytes, quint64 AValue) {
        for (int i = 0; i < ABytes; ++i)
            b[AAt + i] = char(AValue >> 8 * (ABigEndian ? ABytes - 1 - i : i));
    };
    b[0] = b[1] = ABigEndian ? 'M' : 'I';
    put(2, 2, ABigTiff ? 43 : 42);
    if (ABigTiff)
        put(4, 2, 8);
    put(ABigTiff ? 8 : 4, step, quint64(first));
    for (int k = 0; k < ADirectories; ++k) {
        put(first + qint64(step) * k, countBytes, quint64(AEntries));
        put(links + qint64(step) * k, step, k + 1 < ADirectories ? quint64(first + step * (k + 1)) : 0);
    }
    return b;
}

} // namespace

TEST(umUniversalImage, TargaFoundByContentAndFramesAppended)
{
    // 18 + 6 = 24 bytes: a 2 x 1 true-colour TGA.
    const QByteArray tga = TgaHeader(2, 2, 1, 24) + Bytes({ 1, 2, 3, 4, 5, 6 });
    ASSERT_EQ(tga.size(), 24);
    TUniversalImage image;
    LoadBytes(image, tga);
    ASSERT_EQ(image.ImageCount(), 1);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Image()->pixel(1, 0), qRgb(6, 5, 4));
    LoadBytes(image, TwoFrameIcon());
    EXPECT_EQ(image.ImageCount(), 3);
    EXPECT_EQ(image.Images(1)->pixel(0, 0), qRgb(3, 2, 1));
}

TEST(umUniversalImage, ThirtyTwoBitTargaFrameIsOpaque)
{
    TUniversalImage image;
    LoadBytes(image, TgaHeader(2, 1, 1, 32, 8) + Bytes({ 1, 2, 3, 0 }) + QByteArray(4, '\0'));
    EXPECT_EQ(image.Image()->pixel(0, 0), qRgba(3, 2, 1, 255));
}

// A picture loads from its bytes as from a file, whatever the file's name:
// an icon in a file named ".png", a 16 x 16 icon of 16 colours (whose first
// bytes also read as a Targa header of 4 x 296 pixels) and a Targa picture
// wider than 1,000 pixels.
TEST(umUniversalImage, BytesLoadAsTheFile)
{
    // 16 colours: a palette of grey levels, pixel (x, y) of colour x.
    QByteArray palette;
    for (int i = 0; i < 16; ++i)
        palette += Bytes({ i * 16, i * 16, i * 16, 0 });
    QByteArray pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; x += 2)
            pixels += char((x << 4) | (x + 1));
    const QByteArray frame = DibHeader(16, 16, 4) + palette + pixels + QByteArray(16 * 4, '\0');
    const QByteArray icon16 = IconDirectory(1, { { 16, 16, 4, frame.size() } }) + frame;
    ASSERT_EQ(icon16.size(), 22 + 296);
    QByteArray wideTarga = TgaHeader(2, 2000, 2, 24);
    for (int i = 0; i < 2000 * 2; ++i)
        wideTarga += Bytes({ i % 251, 7, 9 });
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        int Frames;
        QSize Size;
    };
    const TCase cases[] = {
        { "x.png", TwoFrameIcon(), 2, QSize(1, 1) },
        { "sixteen.ico", icon16, 1, QSize(16, 16) },
        { "wide.tga", wideTarga, 1, QSize(2000, 2) },
    };
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteWholeFile(name, c.Bytes));
        TUniversalImage byStream;
        LoadBytes(byStream, c.Bytes);
        TUniversalImage byFile;
        byFile.LoadFromFile(name);
        ASSERT_EQ(byStream.ImageCount(), c.Frames);
        ASSERT_EQ(byFile.ImageCount(), c.Frames);
        EXPECT_EQ(byStream.Image()->size(), c.Size);
        EXPECT_TRUE(*byStream.Image() == *byFile.Image());
    }
    TUniversalImage icon;
    LoadBytes(icon, icon16);
    EXPECT_EQ(icon.Image()->pixel(3, 0), qRgb(48, 48, 48));
    TUniversalImage targa;
    LoadBytes(targa, wideTarga);
    // rows bottom-up: the top row is the second one of the file
    EXPECT_EQ(targa.Image()->pixel(1999, 0), qRgb(9, 7, 3999 % 251));
}

TEST(umUniversalImage, IconPngFrameDecoded)
{
    const QByteArray png = EncodeImage(TestPicture(), "png");
    TUniversalImage image;
    LoadBytes(image, IconDirectory(1, { { 5, 3, 32, png.size() } }) + png);
    ASSERT_EQ(image.ImageCount(), 1);
    EXPECT_EQ(*image.Image(), TestPicture());
}

TEST(umUniversalImage, OpaqueFrameThroughPngAndBackIsExact)
{
    EXPECT_TRUE(GdiPlusAvailable());
    TUniversalImage image;
    *image.AddImage() = TestPicture();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.SaveAsPng(out);
    out.close();

    TUniversalImage back;
    LoadBytes(back, png);
    ASSERT_EQ(back.ImageCount(), 1);
    EXPECT_EQ(*back.Image(), TestPicture());

    QByteArray converted;
    QBuffer source(&png);
    source.open(QIODevice::ReadOnly);
    QBuffer dest(&converted);
    dest.open(QIODevice::WriteOnly);
    TUniversalImage::ConvertToJpeg(source, dest);
    EXPECT_TRUE(converted.startsWith("\xFF\xD8\xFF"));

    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("a.jpg"));
    back.SaveAsJpeg(jpeg);
    TUniversalImage fromJpeg;
    fromJpeg.LoadFromFile(jpeg);
    EXPECT_EQ(fromJpeg.Width(), 5);
    EXPECT_EQ(fromJpeg.Height(), 3);
}

TEST(umUniversalImage, DrawsTheFirstFrameBlended)
{
    TUniversalImage image;
    QImage target(2, 1, QImage::Format_ARGB32);
    target.fill(qRgb(0, 0, 200));
    QPainter painter(&target);
    image.DrawTo(painter, 0, 0); // empty: nothing
    QImage* frame = image.AddImage();
    *frame = QImage(1, 1, QImage::Format_ARGB32);
    frame->setPixel(0, 0, qRgba(255, 0, 0, 0));
    image.DrawTo(painter, 0, 0);
    frame->setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.DrawTo(painter, 1, 0, 0);
    painter.end();
    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 200));
    EXPECT_EQ(target.pixel(1, 0), qRgb(255, 0, 0));
}

TEST(umUniversalImage, TiffThroughTheImageFormatPlugins)
{
    if (!QImageReader::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "Qt's TIFF plug-in is not installed";
    TUniversalImage image;
    LoadBytes(image, EncodeImage(TestPicture(), "tiff"));
    ASSERT_EQ(image.ImageCount(), 1);
    EXPECT_EQ(*image.Image(), TestPicture());
}

// Pictures are decoded by content, and only in the formats the program
// offers: a TIFF named .jpg still shows; what another installed plug-in
// could read, named as an offered format, is nothing decodable.
TEST(umUniversalImage, OnlyTheOfferedFormatsAreDecodedByContent)
{
    // A 1 x 1 GIF (Qt writes none).
    const QByteArray gif
        = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    const struct
    {
        const char* Format; // as Qt writes it; nullptr: the bytes given
        QByteArray Bytes;
        const char* Name;
        bool Shown;
    } cases[] = {
        { "tiff", {}, "scan.jpg", true },
        { "jpeg", {}, "photo.png", true },
        { "png", {}, "picture.jpg", true },
        { "bmp", {}, "picture.png", true },
        { nullptr, gif, "animation.png", true },
        { "webp", {}, "photo.png", false },
        { "wbmp", {}, "photo.png", false },
        { "icns", {}, "photo.jpg", false },
        { "ppm", {}, "photo.jpg", false },
        { "xpm", {}, "photo.png", false },
    };
    QTemporaryDir dir;
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format ? c.Format : c.Name);
        if (c.Format && !writable.contains(c.Format)) {
            // That plug-in is not installed here.
            continue;
        }
        const QByteArray bytes = c.Format ? EncodeImage(TestPicture(), c.Format) : c.Bytes;
        ASSERT_FALSE(bytes.isEmpty());
        const QString name = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteWholeFile(name, bytes));
        TUniversalImage byFile;
        TUniversalImage byStream;
        if (c.Shown) {
            byFile.LoadFromFile(name);
            LoadBytes(byStream, bytes);
            ASSERT_EQ(byFile.ImageCount(), 1);
            ASSERT_EQ(byStream.ImageCount(), 1);
            EXPECT_FALSE(byFile.Image()->isNull());
            EXPECT_EQ(*byFile.Image(), *byStream.Image());
        } else {
            ASSERT_TRUE(QImage::fromData(bytes).width() > 0) << "Qt itself reads it";
            try {
                byFile.LoadFromFile(name);
                ADD_FAILURE() << "decoded from the file";
            } catch (const EGdipException& e) {
                EXPECT_EQ(e.Status(), TGPStatus::InvalidParameter);
            }
            EXPECT_THROW(LoadBytes(byStream, bytes), EGdipException);
            EXPECT_TRUE(byFile.IsEmpty());
            EXPECT_TRUE(byStream.IsEmpty());
        }
    }
}

TEST(umUniversalImage, FailuresAndTheirErrors)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* className;
        const char* message;
    } cases[] = {
        { "empty stream", QByteArray(), "EGdipException", "Invalid GDI+ operation (2)" },
        { "undecodable", QByteArray("not a picture at all"), "EGdipException", "Invalid GDI+ operation (2)" },
        { "huge PNG", PngHeader(20000, 20000), "EGdipException", "Invalid GDI+ operation (3)" },
        { "PNG of 2^26 + 1 pixels", PngHeader(65537, 1024), "EGdipException", "Invalid GDI+ operation (3)" },
        { "icon without frames", IconDirectory(1, {}), "EReadError", "Stream read error" },
        { "icon frame too small", IconDirectory(1, { { 1, 1, 24, 10 } }) + QByteArray(10, '\0'),
            "EInvalidGraphic", "Invalid icon format" },
        { "icon of two 8192 x 8192 frames",
            IconDirectory(
                1, { { 0, 0, 32, PngHeader(8192, 8192).size() }, { 0, 0, 32, PngHeader(8192, 8192).size() } })
                + PngHeader(8192, 8192) + PngHeader(8192, 8192),
            "EInvalidGraphic", "Invalid icon format" },
        { "truncated TGA", TgaHeader(2, 10, 10, 24) + QByteArray(10, '\0'), "EReadError",
            "Stream read error" },
    };
    for (const auto& c : cases) {
        TUniversalImage image;
        try {
            LoadBytes(image, c.bytes);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.ClassName(), QString::fromLatin1(c.className)) << c.name;
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message)) << c.name;
        }
        EXPECT_TRUE(image.IsEmpty()) << c.name;
    }

    try {
        TGDIPlusImage gdip;
        QByteArray none;
        QBuffer buffer(&none);
        buffer.open(QIODevice::ReadOnly);
        gdip.LoadFromStream(buffer);
        ADD_FAILURE() << "an empty stream loaded";
    } catch (const EGdipException& e) {
        EXPECT_EQ(e.Status(), TGPStatus::InvalidParameter);
    }
    TUniversalImage empty;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_THROW(empty.SaveAsPng(buffer), EGdipException);
}

// A picture in a buffer in memory is decoded from the buffer's own bytes,
// not from a copy: while the decoded image lives, writing into the bytes
// moves them (they are shared), and the buffer is read to its end as any
// stream is. A buffer read from a later position decodes what lies there.
TEST(umUniversalImage, BufferBytesAreDecodedWhereTheyLie)
{
    const QByteArray png = EncodeImage(TestPicture(), "png");
    QByteArray bytes = png;
    bytes.detach();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TGDIPlusImage image;
    image.LoadFromStream(buffer);
    EXPECT_EQ(image.Size(), TPoint(5, 3));
    EXPECT_EQ(buffer.pos(), bytes.size());
    const char* const read = bytes.constData();
    const char* const written = bytes.data();
    EXPECT_NE(written, read) << "the decoder copied the bytes";

    QByteArray later = QByteArray("junk") + png;
    QBuffer tail(&later);
    tail.open(QIODevice::ReadOnly);
    tail.seek(4);
    TGDIPlusImage fromTail;
    fromTail.LoadFromStream(tail);
    QImage picture;
    fromTail.GetImage(picture);
    EXPECT_TRUE(picture == TestPicture());
    EXPECT_EQ(tail.pos(), later.size());
}

// The compressions a TIFF may name: the usual ones pass, any other is
// refused, whatever the strips hold, as the only image, in either byte
// order, in a BigTIFF, and as the first or the second of two images.
TEST(umUniversalImage, TiffCompressionsAreCheckedInEveryImageDirectory)
{
    const QByteArray strip(12, '\x40');
    const auto page = [&strip](int ACode) { return TTiffPage { ACode, 4, 3, 8, strip }; };
    const struct
    {
        const char* Name;
        int Code;
        bool Usual;
    } compressions[] = {
        { "none", 1, true },
        { "CCITT RLE", 2, true },
        { "CCITT fax group 3", 3, true },
        { "CCITT fax group 4", 4, true },
        { "LZW", 5, true },
        { "JPEG", 7, true },
        { "Adobe Deflate", 8, true },
        { "CCITT RLEW", 32771, true },
        { "PackBits", 32773, true },
        { "Deflate", 32946, true },
        { "no such code", 0, false },
        { "old-style JPEG", 6, false },
        { "NeXT", 32766, false },
        { "ThunderScan", 32809, false },
        { "PixarLog", 32909, false },
        { "JBIG", 34661, false },
        { "SGI LogLuv", 34676, false },
        { "SGI LogLuv 24", 34677, false },
        { "JPEG 2000", 34712, false },
        { "LERC", 34887, false },
        { "LZMA", 34925, false },
        { "Zstd", 50000, false },
        { "WebP", 50001, false },
        { "JPEG XL", 50002, false },
        { "highest code", 65535, false },
    };
    for (const auto& c : compressions) {
        SCOPED_TRACE(c.Name);
        const struct
        {
            const char* Layout;
            QByteArray Bytes;
        } files[] = {
            { "only image", TiffFile({ page(c.Code) }) },
            { "big-endian", TiffFile({ page(c.Code) }, true) },
            { "BigTIFF", TiffFile({ page(c.Code) }, false, true) },
            { "big-endian BigTIFF", TiffFile({ page(c.Code) }, true, true) },
            { "second image", TiffFile({ page(1), page(c.Code) }) },
            { "first image", TiffFile({ page(c.Code), page(1) }) },
            { "second image of a BigTIFF", TiffFile({ page(1), page(c.Code) }, false, true) },
        };
        for (const auto& f : files)
            EXPECT_EQ(HasOnlyUsualTiffCompressions(f.Bytes), c.Usual) << f.Layout;
    }
    // What the check reads is the compression tag (259) of each directory,
    // and only within the bytes: a Zstd code under another tag is no
    // compression (none), a directory cut short is nothing.
    QByteArray untagged = TiffFile({ page(50000) });
    const QByteArray tag = Bytes({ 0x03, 0x01, 0x03, 0x00, 0x01, 0, 0, 0, 0x50, 0xC3 });
    ASSERT_EQ(untagged.count(tag), 1);
    untagged.replace(untagged.indexOf(tag), 2, Bytes({ 0x40, 0x01 })); // tag 320
    EXPECT_TRUE(HasOnlyUsualTiffCompressions(untagged));
    EXPECT_FALSE(HasOnlyUsualTiffCompressions(TiffFile({ page(1) }).chopped(10)));
    EXPECT_FALSE(HasOnlyUsualTiffCompressions(TiffFile({ page(1), page(1) }).chopped(10)));
}

// Each byte of a TIFF's directories is read at most once: directories laid
// over the same bytes (each whole and of no compression, the walk of them
// all was the number of directories times the file's size) and a chain
// that comes back are refused; directories that merely touch pass.
TEST(umUniversalImage, TiffDirectoriesThatShareBytesAreRefused)
{
    const QByteArray strip(12, '\x40');
    const TTiffPage page { 1, 4, 3, 8, strip };
    const TTiffPage empty { 1, 4, 3, 8, QByteArray() };
    // The link of a little-endian file's last directory (its last bytes)
    // set to the offset of its first directory or of itself.
    const auto linkedBack = [](QByteArray ABytes, bool ABigTiff, bool AToItself) {
        const int offsetBytes = ABigTiff ? 8 : 4;
        const qint64 last = ABytes.size() - (ABigTiff ? 8 + 9 * 20 + 8 : 2 + 9 * 12 + 4);
        QByteArray link = ABytes.mid(ABigTiff ? 8 : 4, offsetBytes);
        for (int i = 0; AToItself && i < offsetBytes; ++i)
            link[i] = char(last >> 8 * i);
        return ABytes.replace(ABytes.size() - offsetBytes, offsetBytes, link);
    };
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        bool Passes;
    } cases[] = {
        { "64 directories 4 bytes apart", OverlappingTiff(64, 100, false, false), false },
        { "big-endian, 64 directories 4 bytes apart", OverlappingTiff(64, 100, true, false), false },
        { "BigTIFF, 64 directories 8 bytes apart", OverlappingTiff(64, 100, false, true), false },
        { "one such directory", OverlappingTiff(1, 100, false, false), true },
        { "three images, the last linked to the first",
            linkedBack(TiffFile({ page, page, page }), false, false), false },
        { "BigTIFF, the last linked to itself", linkedBack(TiffFile({ page, page }, false, true), true, true),
            false },
        { "three images whose directories touch", TiffFile({ empty, empty, empty }), true },
        { "BigTIFF, three images whose directories touch", TiffFile({ empty, empty, empty }, true, true),
            true },
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(HasOnlyUsualTiffCompressions(c.Bytes), c.Passes);
        if (c.Passes)
            continue;
        // refused as any TIFF of an unusual compression, whatever its name
        const QString name = dir.filePath(QStringLiteral("passport.jpg"));
        ASSERT_TRUE(WriteWholeFile(name, c.Bytes));
        TUniversalImage image;
        try {
            image.LoadFromFile(name);
            ADD_FAILURE() << "loaded";
        } catch (const EGdipException& e) {
            EXPECT_EQ(e.Status(), TGPStatus::InvalidParameter);
        }
        EXPECT_TRUE(image.IsEmpty());
    }
}

// A TIFF is decoded only with a usual compression: none, CCITT, LZW, JPEG,
// Deflate, PackBits. libtiff decodes many more: a Zstd TIFF that Qt's
// reader alone decodes, in any of its images, is nothing decodable,
// whatever its name.
TEST(umUniversalImage, TiffDecodedOnlyWithTheUsualCompressions)
{
    if (!QImageReader::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "Qt's TIFF plug-in is not installed";
    // 4 x 3 grey levels, and 8 x 2 bilevel pixels: white, white, white,
    // black, black, white, white, white in both rows.
    QByteArray grey;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            grey += char(10 + 60 * x + 7 * y);
    QImage greyPicture(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            greyPicture.setPixel(
                x, y, qRgb(quint8(grey[y * 4 + x]), quint8(grey[y * 4 + x]), quint8(grey[y * 4 + x])));
    QImage bilevelPicture(8, 2, QImage::Format_ARGB32);
    bilevelPicture.fill(qRgb(255, 255, 255));
    for (int y = 0; y < 2; ++y)
        for (int x = 3; x < 5; ++x)
            bilevelPicture.setPixel(x, y, qRgb(0, 0, 0));
    QImage flat(4, 3, QImage::Format_Grayscale8);
    flat.fill(128);
    QImage flatPicture(4, 3, QImage::Format_ARGB32);
    flatPicture.fill(qRgb(128, 128, 128));
    QByteArray packBits;
    for (int y = 0; y < 3; ++y)
        packBits += char(3) + grey.mid(y * 4, 4); // a literal run a row
    // Each row: white 3, black 2, white 3 (Modified Huffman codes).
    const char* row = "1000 11 1000";
    const char* eol = "000000000001";
    const QByteArray rle = BitString("1000 11 1000 000000 1000 11 1000 000000"); // rows byte/word aligned
    // Rows of 32 bits for RLEW: libtiff has read ahead into the next word
    // when it aligns to a word.
    const QByteArray rlew = BitString("1000 11 1000 000000 0000000000000000 1000 11 1000 000000");
    const QByteArray fax3 = BitString((std::string(eol) + row + eol + row).c_str());
    // Row 1 horizontal (white 3, black 2) then V0; row 2 V0 three times; EOFB.
    const QByteArray fax4 = BitString("001 1000 11 1  1 1 1  000000000001 000000000001");

    const struct
    {
        const char* Name;
        QByteArray Bytes;
        QImage Picture;
    } decoded[] = {
        { "none", TiffFile({ { 1, 4, 3, 8, grey } }), greyPicture },
        { "CCITT RLE", TiffFile({ { 2, 8, 2, 1, rle } }), bilevelPicture },
        { "CCITT fax group 3", TiffFile({ { 3, 8, 2, 1, fax3 } }), bilevelPicture },
        { "CCITT fax group 4", TiffFile({ { 4, 8, 2, 1, fax4 } }), bilevelPicture },
        { "CCITT RLEW", TiffFile({ { 32771, 8, 2, 1, rlew } }), bilevelPicture },
        { "LZW", TiffFile({ { 5, 4, 3, 8, LzwLiterals(grey) } }), greyPicture },
        { "JPEG", TiffFile({ { 7, 4, 3, 8, EncodeImage(flat, "jpeg") } }), flatPicture },
        { "Adobe Deflate", TiffFile({ { 8, 4, 3, 8, ZlibStream(grey) } }), greyPicture },
        { "Deflate", TiffFile({ { 32946, 4, 3, 8, ZlibStream(grey) } }), greyPicture },
        { "PackBits", TiffFile({ { 32773, 4, 3, 8, packBits } }), greyPicture },
        { "big-endian Deflate", TiffFile({ { 8, 4, 3, 8, ZlibStream(grey) } }, true), greyPicture },
        { "BigTIFF", TiffFile({ { 1, 4, 3, 8, grey } }, false, true), greyPicture },
        { "big-endian BigTIFF", TiffFile({ { 1, 4, 3, 8, grey } }, true, true), greyPicture },
    };
    for (const auto& c : decoded) {
        SCOPED_TRACE(c.Name);
        TUniversalImage image;
        LoadBytes(image, c.Bytes);
        ASSERT_EQ(image.ImageCount(), 1);
        EXPECT_EQ(*image.Image(), c.Picture);
    }

    const auto expectRefused = [](const QByteArray& ABytes) {
        TUniversalImage image;
        try {
            LoadBytes(image, ABytes);
            ADD_FAILURE() << "decoded";
        } catch (const EGdipException& e) {
            EXPECT_EQ(e.Status(), TGPStatus::InvalidParameter);
        }
        EXPECT_TRUE(image.IsEmpty());
    };
    // Refused for their compression alone: Qt's reader by itself decodes
    // every one of them (the first image, when the Zstd one is the second).
    const QByteArray zstd = ZstdStoredFrame(grey);
    const struct
    {
        const char* Name;
        QByteArray Bytes;
    } refused[] = {
        { "Zstd", TiffFile({ { 50000, 4, 3, 8, zstd } }) },
        { "big-endian Zstd", TiffFile({ { 50000, 4, 3, 8, zstd } }, true) },
        { "BigTIFF Zstd", TiffFile({ { 50000, 4, 3, 8, zstd } }, false, true) },
        { "Zstd second image", TiffFile({ { 1, 4, 3, 8, grey }, { 50000, 4, 3, 8, zstd } }) },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(QImage::fromData(c.Bytes).convertToFormat(QImage::Format_ARGB32), greyPicture);
        expectRefused(c.Bytes);
    }
    SCOPED_TRACE("directory cut short");
    expectRefused(TiffFile({ { 1, 4, 3, 8, grey } }).chopped(10));
}

// A header declares sizes its bytes do not hold: the reader refuses it
// before it reserves the picture (two frames of 65535 x 1023 pixels, 536
// MB, for a 22-byte Targa header), and never shows a blank picture of the
// declared size. An icon whose directory overstates its frame's bytes
// (whose first bytes read as a Targa header of 4 x 304 pixels) is refused
// by the icon reader.
TEST(umUniversalImage, HeadersThatDoNotHoldTogetherAreRefused)
{
    QByteArray palette;
    for (int i = 0; i < 16; ++i)
        palette += Bytes({ i * 16, i * 16, i * 16, 0 });
    const QByteArray frame = DibHeader(16, 16, 4) + palette + QByteArray(16 * 8 + 16 * 4, '\0');
    const QByteArray overstated = IconDirectory(1, { { 16, 16, 4, frame.size() + 8 } }) + frame;
    ASSERT_EQ(qFromLittleEndian<quint16>(overstated.constData() + 14), 304);
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        const char* ClassName;
        const char* Message;
    } cases[] = {
        { "22-byte Targa header", TgaHeader(2, 65535, 1023, 24) + QByteArray(4, '\0'), "EReadError",
            "Stream read error" },
        { "run-length Targa of one packet", TgaHeader(10, 65535, 1023, 24) + Bytes({ 0xFF, 1, 2, 3 }),
            "EReadError", "Stream read error" },
        { "Targa of no image data", TgaHeader(0, 65535, 1023, 24) + QByteArray(4, '\0'), "EGdipException",
            "Invalid GDI+ operation (2)" },
        { "grey Targa of 24 bits", TgaHeader(3, 65535, 1023, 24) + QByteArray(4, '\0'), "EGdipException",
            "Invalid GDI+ operation (2)" },
        // Its first words (0, 2) make it a cursor file of no frames.
        { "true-colour Targa of 8 bits", TgaHeader(2, 65535, 1023, 8) + QByteArray(4, '\0'), "EReadError",
            "Stream read error" },
        { "icon overstating its bytes", overstated, "EInvalidGraphic", "Invalid icon format" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUniversalImage image;
        try {
            LoadBytes(image, c.Bytes);
            ADD_FAILURE() << "loaded " << image.Width() << " x " << image.Height();
        } catch (const Exception& e) {
            EXPECT_EQ(e.ClassName(), QString::fromLatin1(c.ClassName));
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.Message));
        }
        EXPECT_TRUE(image.IsEmpty());
    }
}
