/*
 * Reads an icon or cursor file in three stages: a 6-byte header with the frame count, a directory
 * of 16-byte entries, then each frame's bytes, taken one after another in directory order.
 * ReadFrame keeps a PNG or MNG frame as raw bytes and splits a bitmap frame into its header with
 * palette, its colour bits and its mask bits, which DrawTo later composes into ARGB32 pixels.
 * Every count and size is checked against the bytes left before anything is read or allocated, and
 * a running pixel total across all frames bounds the whole icon.
 */
#include "controls/umIcon.h"

#include "controls/umGDIPlus.h"

#include <QIODevice>
#include <QImage>
#include <QtEndian>

namespace {

const char kInvalidIconFormat[] = "Invalid icon format";

[[noreturn]] void InvalidIcon()
{
    throw EInvalidGraphic(QString::fromLatin1(kInvalidIconFormat));
}

// The bytes a read may still take: for a sequential stream only those already available, otherwise
// the distance from the position to the end.
qint64 BytesLeft(QIODevice& stream)
{
    return stream.isSequential() ? stream.bytesAvailable() : stream.size() - stream.pos();
}

QByteArray ReadExactly(QIODevice& stream, qint64 count)
{
    // The count is tested before reading, so a huge declared size fails with EReadError without a
    // buffer of that size being made; a short read fails the same way.
    if (count < 0 || count > BytesLeft(stream))
        throw EReadError(QStringLiteral("Stream read error"));
    QByteArray bytes = stream.read(count);
    if (bytes.size() != count)
        throw EReadError(QStringLiteral("Stream read error"));
    return bytes;
}

// Callers keep at + 2 within the array; the 6-byte header, the 16-byte directory entries and the
// 40-byte bitmap header all cover the offsets read.
quint16 Word(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 DWord(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Bytes in one stored row, rounded up to a multiple of 4: a width of 5 at 4 bits gives (20 + 31) /
// 32 * 4 = 4 bytes, a width of 33 at 1 bit gives (33 + 31) / 32 * 4 = 8 bytes.
qint64 DibRowBytes(qint64 width, int bpp)
{
    return (width * bpp + 31) / 32 * 4;
}

bool IsSupportedBpp(int bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
const char kMngSignature[] = "\x8aMNG\r\n\x1a\n";

void ReadFrame(QIODevice& stream, TKIconData& frame)
{
    const qint64 left = BytesLeft(stream);
    // Tested before peeking or reading, so a BytesInRes past the end of the stream fails at once.
    if (frame.BytesInRes > left)
        InvalidIcon();
    // Peeked rather than read, so a PNG or MNG frame is kept whole, signature included, as exactly
    // BytesInRes bytes.
    const QByteArray signature = stream.peek(8);
    if (signature.size() == 8
        && (signature == QByteArray(kPngSignature, 8) || signature == QByteArray(kMngSignature, 8))) {
        frame.IsPNG = true;
        frame.PNG = ReadExactly(stream, frame.BytesInRes);
        return;
    }
    if (frame.BytesInRes < 40)
        InvalidIcon();
    QByteArray header = ReadExactly(stream, 40);
    const qint32 width = static_cast<qint32>(DWord(header, 4));
    // The stored height covers the colour rows and the mask rows together, so the picture is half
    // of it; a stored height of 1 or less, negative ones included, halves to 0 or less and is
    // rejected.
    const qint32 storedHeight = static_cast<qint32>(DWord(header, 8));
    const int bpp = Word(header, 14);
    if (!IsSupportedBpp(bpp) || width <= 0 || storedHeight / 2 <= 0
        || !IsValidFrameSize(width, storedHeight / 2))
        InvalidIcon();
    frame.Bpp = bpp;
    frame.Width = width;
    frame.Height = storedHeight / 2;
    // For 1, 4 and 8 bits a palette of 2^bpp four-byte entries follows the header. Example, 32 x
    // 32 at 4 bits: 16 entries, colour 16 * 32 = 512, mask 4 * 32 = 128, so needed = 40 + 64 + 512
    // + 128 = 744.
    const qint64 paletteEntries = bpp <= 8 ? (qint64(1) << bpp) : 0;
    const qint64 colourSize = DibRowBytes(frame.Width, bpp) * frame.Height;
    const qint64 maskSize = DibRowBytes(frame.Width, 1) * frame.Height;
    const qint64 needed = 40 + 4 * paletteEntries + colourSize + maskSize;
    if (qint64(frame.BytesInRes) < needed)
        InvalidIcon();
    // The kept header carries the halved height and a zero image size at offset 20, so it
    // describes the colour bitmap alone.
    qToLittleEndian<qint32>(frame.Height, header.data() + 8);
    qToLittleEndian<quint32>(0, header.data() + 20);
    frame.iXOR = header + ReadExactly(stream, 4 * paletteEntries);
    frame.pXOR = ReadExactly(stream, colourSize);
    frame.pAND = ReadExactly(stream, maskSize);
    // Bytes of BytesInRes beyond those needed are skipped, leaving the stream at the next frame.
    ReadExactly(stream, qint64(frame.BytesInRes) - needed);
}

// The pixels a frame decodes to: a bitmap's size, or the size a PNG's
// header chunk (IHDR, MHDR for MNG) declares. A compressed frame without
// such a header decodes to nothing and counts none.
qint64 FramePixels(const TKIconData& AFrame)
{
    if (!AFrame.IsPNG)
        return qint64(AFrame.Width) * AFrame.Height;
    const QByteArray& b = AFrame.PNG;
    // A PNG holds its 8-byte signature, a 4-byte length, the chunk type at offset 12, then width
    // at 16 and height at 20, big-endian.
    if (b.size() < 24 || (b.mid(12, 4) != "IHDR" && b.mid(12, 4) != "MHDR"))
        return 0;
    const qint64 width = qFromBigEndian<quint32>(b.constData() + 16);
    const qint64 height = qFromBigEndian<quint32>(b.constData() + 20);
    // Each side is bounded before multiplying: two 32-bit sides could overflow qint64, while two
    // sides of at most 2^26 give at most 2^52.
    return width > kMaxFramePixels || height > kMaxFramePixels ? kMaxFramePixels + 1 : width * height;
}

} // namespace

void TIconImage::Clear()
{
    FImages.clear();
    FIsCursor = false;
}

void TIconImage::LoadFromStream(QIODevice& stream)
{
    Clear();
    try {
        // Type at offset 2 (2 marks a cursor), frame count at offset 4.
        const QByteArray header = ReadExactly(stream, 6);
        FIsCursor = Word(header, 2) == 2;
        const int count = Word(header, 4);
        // The count is at most 65535, and the directory's size is checked against the bytes left
        // before the frame list is made.
        if (qint64(count) * 16 > BytesLeft(stream))
            InvalidIcon();
        const QByteArray directory = ReadExactly(stream, qint64(count) * 16);
        QList<TKIconData> images(count);
        for (int i = 0; i < count; ++i) {
            const int at = i * 16;
            TKIconData& frame = images[i];
            const quint8 w = static_cast<quint8>(directory[at]);
            const quint8 h = static_cast<quint8>(directory[at + 1]);
            // A directory size byte of 0 stands for 256.
            frame.Width = w == 0 ? 256 : w;
            frame.Height = h == 0 ? 256 : h;
            if (FIsCursor)
                frame.HotSpot = { Word(directory, at + 4), Word(directory, at + 6) };
            frame.Bpp = Word(directory, at + 6);
            // ReadFrame replaces Width, Height and Bpp with the bitmap header's for a bitmap
            // frame; a PNG frame keeps the directory's.
            frame.BytesInRes = DWord(directory, at + 8);
            frame.Offset = DWord(directory, at + 12);
        }
        // The frames follow one another; the offsets are not used. All
        // together they hold no more pixels than one frame may: an icon
        // costs what one picture costs, whatever its number of frames.
        qint64 pixels = 0;
        for (TKIconData& frame : images) {
            ReadFrame(stream, frame);
            pixels += FramePixels(frame);
            if (pixels > kMaxFramePixels)
                InvalidIcon();
        }
        FImages = std::move(images);
    } catch (...) {
        // Any failure, allocation included, leaves the image empty before rethrowing.
        Clear();
        throw;
    }
}

bool TIconImage::GetPng(int index, QByteArray& png) const
{
    const TKIconData& frame = FImages.at(index);
    if (!frame.IsPNG)
        return false;
    png = frame.PNG;
    return true;
}

TPoint TIconImage::GetImageSizes(int index) const
{
    const TKIconData& frame = FImages.at(index);
    return { frame.Width, frame.Height };
}

void TIconImage::DrawTo(int index, QImage& image) const
{
    if (index < 0 || index >= FImages.size())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(index));
    const TKIconData& frame = FImages.at(index);
    if (frame.IsPNG)
        return;
    // The target is replaced only when its size or format differs, so repeated draws of one frame
    // reuse its memory.
    if (image.size() != QSize(frame.Width, frame.Height) || image.format() != QImage::Format_ARGB32)
        image = QImage(frame.Width, frame.Height, QImage::Format_ARGB32);
    // The palette follows the 40-byte header inside iXOR.
    const auto* palette = reinterpret_cast<const uchar*>(frame.iXOR.constData()) + 40;
    const qint64 colourRow = DibRowBytes(frame.Width, frame.Bpp);
    const qint64 maskRow = DibRowBytes(frame.Width, 1);
    for (int y = 0; y < frame.Height; ++y) {
        const int stored = frame.Height - 1 - y; // rows are stored bottom-up
        const auto* c = reinterpret_cast<const uchar*>(frame.pXOR.constData()) + stored * colourRow;
        const auto* m = reinterpret_cast<const uchar*>(frame.pAND.constData()) + stored * maskRow;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < frame.Width; ++x) {
            quint32 argb = 0; // the colour pixel as 0xAARRGGBB
            switch (frame.Bpp) {
            case 1:
            case 4:
            case 8: {
                // Pixels are packed from the high bits down: at 4 bits, x = 2 reads the high
                // nibble of byte 1 (shift 4), x = 3 its low nibble (shift 0).
                const int perByte = 8 / frame.Bpp;
                const int shift = 8 - frame.Bpp * (x % perByte + 1);
                const int i = (c[x / perByte] >> shift) & ((1 << frame.Bpp) - 1);
                const uchar* q = palette + 4 * i;
                argb = qRgba(q[2], q[1], q[0], 0);
                break;
            }
            case 16: {
                const quint16 w = qFromLittleEndian<quint16>(c + 2 * x);
                // Five bits each for red, green and blue, top bit ignored; times 8 spreads 0..31
                // to 0..248.
                argb = qRgba(((w >> 10) & 31) * 8, ((w >> 5) & 31) * 8, (w & 31) * 8, 0);
                break;
            }
            case 24:
                argb = qRgba(c[3 * x + 2], c[3 * x + 1], c[3 * x], 0);
                break;
            default:
                argb = qRgba(c[4 * x + 2], c[4 * x + 1], c[4 * x], c[4 * x + 3]);
                break;
            }
            // Mask bits run from the most significant bit: x = 10 reads bit 7 - 2 = 5 of byte 1.
            const bool maskWhite = (m[x / 8] >> (7 - x % 8)) & 1;
            if (maskWhite)
                out[x] = (argb & 0x00FFFFFF) == 0 ? 0x00000000 : 0xFF000000;
            else if (frame.Bpp == 32)
                out[x] = argb;
            else
                out[x] = argb | 0xFF000000;
        }
    }
}
