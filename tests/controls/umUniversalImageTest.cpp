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
