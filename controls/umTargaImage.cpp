/*
 * Reads a Targa picture in header order: the 18-byte header, the optional ID text, the optional
 * colour map, then the pixel rows, uncompressed or run-length encoded, each turned into one scan
 * line of FBitmap and, for 32-bit pixels, of FAlphaChannel. The frame-size bound, the decodability
 * test and a lower bound on the pixel bytes all run before SizeBitmaps allocates, and any failure
 * leaves both bitmaps empty. IsTargaHeader and TargaPixelsDecodable test a raw header without
 * loading anything.
 */
#include "controls/umTargaImage.h"

#include "common/cuFileSystem.h"
#include "common/cuStdRES.h"
#include "controls/umGDIPlus.h"

#include <QFile>
#include <QIODevice>
#include <QPainter>
#include <QtEndian>
#include <cstring>
#include <new>

namespace {

qint64 BytesLeft(QIODevice& stream)
{
    return stream.isSequential() ? stream.bytesAvailable() : stream.size() - stream.pos();
}

[[noreturn]] void ReadError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

QByteArray ReadExactly(QIODevice& stream, qint64 count)
{
    // The count is tested before reading, so a declared size past the end fails with EReadError
    // without a buffer of that size being made.
    if (count < 0 || count > BytesLeft(stream))
        ReadError();
    QByteArray bytes = stream.read(count);
    if (bytes.size() != count)
        ReadError();
    return bytes;
}

quint16 Word(const char* b, int at)
{
    return qFromLittleEndian<quint16>(b + at);
}

// A 5-bit colour value spread to 0..248.
quint8 S(int v)
{
    // 31 gives 248, 1 gives 8.
    return static_cast<quint8>(v * 8);
}

// The pixel depth a type takes: 8 bits for colour-mapped and
// black-and-white images, 16, 24 or 32 for true colour.
bool DepthFitsType(int type, int depth)
{
    switch (type) {
    case 1:
    case 3:
    case 9:
    case 11:
        return depth == 8;
    case 2:
    case 10:
        return depth == 16 || depth == 24 || depth == 32;
    default:
        return false;
    }
}

// The least the pixel data of a picture can take: every row for
// uncompressed data, one packet per 128 pixels of a row when run-length
// encoded.
qint64 LeastPixelBytes(int type, int width, int height, int depth)
{
    const int pixelBytes = depth / 8;
    // Example, width 300, height 10, 24 bits: run-length encoded needs at least (300 + 127) / 128
    // = 3 packets of 1 + 3 bytes a row, 120 bytes in all; uncompressed needs 10 * 300 * 3 = 9000.
    return type >= 9 ? qint64(height) * ((width + 127) / 128) * (1 + pixelBytes)
                     : qint64(height) * width * pixelBytes;
}

// Decodes one run-length encoded row of rowBytes bytes from the stream;
// pixels of a packet that run past the row are dropped, and the stream is
// left right after the last packet used.
QByteArray DecodeRLERow(QIODevice& stream, int rowBytes, int pixelBytes)
{
    QByteArray row(rowBytes, '\0');
    // Peeked, not read: a row of one-pixel literal packets takes 1 + pixelBytes a pixel, at most
    // twice the row, and packets needing more than the peeked bytes raise EReadError.
    const QByteArray ahead = stream.peek(qint64(rowBytes) * 2);
    const int size = static_cast<int>(ahead.size());
    const char* in = ahead.constData();
    int used = 0;
    int filled = 0;
    while (filled < rowBytes) {
        if (used >= size)
            ReadError();
        const quint8 h = static_cast<quint8>(in[used++]);
        // The low 7 bits give the count less one and the top bit marks a run: with 3-byte pixels
        // 0x83 repeats one pixel 4 times using 4 bytes, 0x03 copies 4 literal pixels using 13.
        const int count = (h & 127) + 1;
        if (h & 128) {
            if (used + pixelBytes > size)
                ReadError();
            // Positions stay multiples of pixelBytes, as does rowBytes, so a run stops exactly at
            // the row's end.
            for (int i = 0; i < count && filled < rowBytes; ++i, filled += pixelBytes)
                memcpy(row.data() + filled, in + used, pixelBytes);
            used += pixelBytes;
        } else {
            if (used + count * pixelBytes > size)
                ReadError();
            // Literal pixels past the row are dropped but still counted as used, so they are
            // skipped in the stream.
            const int take = qMin(count * pixelBytes, rowBytes - filled);
            memcpy(row.data() + filled, in + used, take);
            filled += take;
            used += count * pixelBytes;
        }
    }
    // Only the bytes used are consumed, so the next row starts at its first packet.
    ReadExactly(stream, used);
    return row;
}

const char kInvalidTargaFormat[] = "Invalid Targa format";

} // namespace

bool TargaPixelsDecodable(const char* h)
{
    const auto b = [h](int i) { return static_cast<quint8>(h[i]); };
    // Header byte 2 is the image type, byte 1 the colour-map type and byte 16 the pixel depth.
    const int type = b(2);
    const bool colourMapped = type == 1 || type == 9;
    return DepthFitsType(type, b(16)) && (!colourMapped || b(1) == 1);
}

bool IsTargaHeader(const char* h)
{
    const auto b = [h](int i) { return static_cast<quint8>(h[i]); };
    const int entrySize = b(7);
    const int type = b(2);
    // Offsets 8 and 10 hold the origin, 12 and 14 the width and height, byte 7 the colour-map
    // entry size.
    return b(1) <= 1
        && (entrySize == 0 || entrySize == 15 || entrySize == 16 || entrySize == 24 || entrySize == 32)
        && (type == 0 || type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)
        && Word(h, 8) <= 1000 && Word(h, 10) <= 1000 && Word(h, 12) >= 1 && Word(h, 12) <= 1000
        && Word(h, 14) >= 1 && Word(h, 14) <= 1000;
}

TTarga::TTarga() = default;

void TTarga::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(FormatPickedString(SCannotOpenFile, { ShownPath(fileName), file.errorString() }));
    LoadFromStream(file);
}

void TTarga::SizeBitmaps(int width, int height)
{
    // A zero side leaves both bitmaps null, which LoadFromStream takes as no pixels to read.
    if (width <= 0 || height <= 0) {
        FBitmap = QImage();
        FAlphaChannel = QImage();
        return;
    }
    FBitmap = QImage(width, height, QImage::Format_ARGB32);
    FAlphaChannel = QImage(width, height, QImage::Format_ARGB32);
    // A null image after construction means its memory could not be had, reported as
    // std::bad_alloc.
    if (FBitmap.isNull() || FAlphaChannel.isNull())
        throw std::bad_alloc();
    FBitmap.fill(0);
    // Zero-filled, so the alpha bitmap stays all zero for files other than 32-bit ones.
    FAlphaChannel.fill(0);
}

void TTarga::ReadPixels(const uchar* row, int y)
{
    auto* out = reinterpret_cast<QRgb*>(FBitmap.scanLine(y));
    const int width = FImageSpec.Width;
    // The low two bits fold each run-length type onto its uncompressed one: 9 & 3 = 1
    // colour-mapped, 11 & 3 = 3 black and white, 2 and 10 give 2, true colour.
    switch (FImageType & 3) {
    case 1:
        for (int x = 0; x < width; ++x) {
            // An index is one byte, at most 255, so it falls within the 1000 kept entries; entries
            // the file did not set stay zeroed.
            const TRGBA& e = FColorMap[row[x]];
            out[x] = qRgb(e.Red, e.Green, e.Blue);
        }
        break;
    case 3:
        for (int x = 0; x < width; ++x)
            out[x] = qRgb(row[x], row[x], row[x]);
        break;
    default:
        switch (FImageSpec.PixelDepth) {
        case 16:
            for (int x = 0; x < width; ++x) {
                const quint16 w = qFromLittleEndian<quint16>(row + 2 * x);
                out[x] = qRgb(S((w >> 10) & 31), S((w >> 5) & 31), S(w & 31));
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            break;
        default: {
            // The alpha byte is repeated into the three colour bytes of the alpha bitmap.
            auto* alpha = reinterpret_cast<QRgb*>(FAlphaChannel.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const uchar* p = row + 4 * x;
                out[x] = qRgb(p[2], p[1], p[0]);
                alpha[x] = qRgb(p[3], p[3], p[3]);
            }
            FIncludeAlphaChannel = true;
            break;
        }
        }
        break;
    }
}

void TTarga::LoadFromStream(QIODevice& stream)
{
    // Reset before reading so each load starts from an empty colour map and no alpha; on failure
    // the header fields keep whatever was read.
    FBitmap = QImage();
    FAlphaChannel = QImage();
    FColorMap.fill(TRGBA());
    FIncludeAlphaChannel = false;
    FID = TTargaID();
    try {
        const QByteArray header = ReadExactly(stream, 18);
        const char* h = header.constData();
        const auto b = [h](int i) { return static_cast<quint8>(h[i]); };
        FID.Length = b(0);
        FColorMapType = b(1);
        FImageType = b(2);
        FColorMapSpec = { Word(h, 3), Word(h, 5), b(7) };
        FImageSpec.X = Word(h, 8);
        FImageSpec.Y = Word(h, 10);
        FImageSpec.Width = Word(h, 12);
        FImageSpec.Height = Word(h, 14);
        FImageSpec.PixelDepth = b(16);
        // Low 4 bits give the alpha bits, 0x20 sets Top and 0x10 sets Left.
        FImageSpec.ImageDescriptor = { b(17) & 15, (b(17) & 0x20) != 0, (b(17) & 0x10) != 0 };
        if (FID.Length != 0)
            FID.Text = ReadExactly(stream, FID.Length);

        if (FColorMapType == 1) {
            const int entrySize = FColorMapSpec.ColorMapEntrySize;
            // 15 and 16 bits take 2 bytes, 24 take 3, 32 take 4; an entry size of 0 gives 0 bytes,
            // so nothing is read or decoded.
            const int entryBytes = entrySize == 15 ? 2 : (entrySize + 7) / 8;
            const int length = FColorMapSpec.ColorMapLength;
            // Every entry is read; those past the kept ones are skipped.
            const QByteArray map = ReadExactly(stream, qint64(length) * entryBytes);
            const auto* m = reinterpret_cast<const uchar*>(map.constData());
            // At most 65535 entries are read; only the first kTargaColorMapSize are decoded.
            for (int i = 0; i < qMin(length, kTargaColorMapSize); ++i) {
                const uchar* e = m + i * entryBytes;
                TRGBA& c = FColorMap[i];
                if (entrySize == 15 || entrySize == 16) {
                    const quint16 w = qFromLittleEndian<quint16>(e);
                    c = { S((w >> 10) & 31), S((w >> 5) & 31), S(w & 31), 0 };
                } else if (entrySize == 24) {
                    c = { e[2], e[1], e[0], 0 };
                } else if (entrySize == 32) {
                    c = { e[2], e[1], e[0], e[3] };
                }
            }
        }

        const int depth = FImageSpec.PixelDepth;
        // 15 counts as 16-bit; any other depth falls to cd8bit.
        FColorDepth = depth == 32          ? cd32bit
            : depth == 24                  ? cd24bit
            : (depth == 16 || depth == 15) ? cd16bit
                                           : cd8bit;
        switch (FImageType) {
        case 1:
            FTargaType = ttColorMapedImage;
            break;
        case 2:
            FTargaType = ttTrueColorImage;
            break;
        case 3:
            FTargaType = ttBlackAndWhiteImage;
            break;
        case 9:
            FTargaType = ttRLEColorMapedImage;
            break;
        case 10:
            FTargaType = ttRLETrueColorImage;
            break;
        case 11:
            FTargaType = ttRLEBlackAndWhiteImage;
            break;
        default:
            FTargaType = ttNoImageData;
            break;
        }

        const int width = FImageSpec.Width;
        const int height = FImageSpec.Height;
        if (width > 0 && height > 0) {
            // Nothing is reserved for a picture that does not hold together
            // or whose pixels are not there: the bitmaps cost far more than
            // a header that declares them.
            if (!IsValidFrameSize(width, height))
                throw EInvalidGraphic(
                    QStringLiteral("Picture is too large (%1 x %2)").arg(width).arg(height));
            if (!TargaPixelsDecodable(h))
                throw EInvalidGraphic(QString::fromLatin1(kInvalidTargaFormat));
            // A lower bound only, so a short file fails before the bitmaps exist; each row is
            // still checked as it is read.
            if (LeastPixelBytes(FImageType, width, height, depth) > BytesLeft(stream))
                ReadError();
        }
        SizeBitmaps(width, height);

        if (!FBitmap.isNull()) {
            const int pixelBytes = depth / 8;
            const int rowBytes = width * pixelBytes;
            const bool rle = FImageType >= 9;
            // Only when both descriptor bits are clear are rows taken bottom-up, file row 0 going
            // to scan line height - 1.
            const bool bottomUp = !FImageSpec.ImageDescriptor.Top && !FImageSpec.ImageDescriptor.Left;
            for (int fileRow = 0; fileRow < height; ++fileRow) {
                const QByteArray row
                    = rle ? DecodeRLERow(stream, rowBytes, pixelBytes) : ReadExactly(stream, rowBytes);
                ReadPixels(reinterpret_cast<const uchar*>(row.constData()),
                    bottomUp ? height - 1 - fileRow : fileRow);
            }
        }
    } catch (...) {
        // Bitmaps and the alpha flag are cleared so a failed load never leaves part of a picture.
        FBitmap = QImage();
        FAlphaChannel = QImage();
        FIncludeAlphaChannel = false;
        throw;
    }
    // Runs only after a load that did not throw.
    if (OnChange)
        OnChange();
}

void TTarga::Assign(const TTarga& source)
{
    // Only the two bitmaps are taken; the header fields, colour map and IncludeAlphaChannel keep
    // this object's values.
    FBitmap = source.FBitmap;
    FAlphaChannel = source.FAlphaChannel;
}

void TTarga::Draw(QPainter& painter, const QRect& rect) const
{
    // A null bitmap draws nothing.
    if (!FBitmap.isNull())
        painter.drawImage(rect, FBitmap);
}
