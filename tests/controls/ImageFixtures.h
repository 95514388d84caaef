// Picture files built byte by byte for the image reader tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>
#include <initializer_list>
#include <iterator>
#include <zlib.h>

inline void PutByte(QByteArray& b, int v)
{
    b.append(static_cast<char>(v & 0xFF));
}

inline void PutWord(QByteArray& b, int v)
{
    PutByte(b, v);
    PutByte(b, v >> 8);
}

inline void PutDWord(QByteArray& b, qint64 v)
{
    PutWord(b, static_cast<int>(v & 0xFFFF));
    PutWord(b, static_cast<int>((v >> 16) & 0xFFFF));
}

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        PutByte(b, v);
    return b;
}

// An 18-byte Targa header.
inline QByteArray TgaHeader(int type, int width, int height, int depth, int descriptor = 0, int mapType = 0,
    int mapLength = 0, int entrySize = 0, int idLength = 0)
{
    QByteArray b;
    PutByte(b, idLength);
    PutByte(b, mapType);
    PutByte(b, type);
    PutWord(b, 0);
    PutWord(b, mapLength);
    PutByte(b, entrySize);
    PutWord(b, 0);
    PutWord(b, 0);
    PutWord(b, width);
    PutWord(b, height);
    PutByte(b, depth);
    PutByte(b, descriptor);
    return b;
}

// One icon directory entry.
struct TIconEntryBytes
{
    int Width;
    int Height;
    int Bpp;
    qint64 BytesInRes;
};

// The 6-byte icon directory header and its 16-byte entries, with the
// offsets of frames that follow the directory in order.
inline QByteArray IconDirectory(int type, const QList<TIconEntryBytes>& entries, int count = -1)
{
    qint64 offset = 6 + 16 * entries.size();
    QByteArray b;
    PutWord(b, 0);
    PutWord(b, type);
    PutWord(b, count < 0 ? entries.size() : count);
    for (const TIconEntryBytes& e : entries) {
        PutByte(b, e.Width);
        PutByte(b, e.Height);
        PutByte(b, 0);
        PutByte(b, 0);
        PutWord(b, 1);
        PutWord(b, e.Bpp);
        PutDWord(b, e.BytesInRes);
        PutDWord(b, offset);
        offset += e.BytesInRes;
    }
    return b;
}

// A 40-byte bitmap header of an icon frame (stored height doubled).
inline QByteArray DibHeader(int width, int height, int bpp)
{
    QByteArray b;
    PutDWord(b, 40);
    PutDWord(b, width);
    PutDWord(b, height * 2);
    PutWord(b, 1);
    PutWord(b, bpp);
    for (int i = 0; i < 6; ++i)
        PutDWord(b, 0);
    return b;
}

inline QByteArray EncodeImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A PNG signature, a header chunk declaring the size (8-bit RGBA) and empty
// data and end chunks: enough for a reader to tell the size.
inline QByteArray PngHeader(quint32 width, quint32 height)
{
    const auto chunk = [](const QByteArray& typeAndData) {
        QByteArray c;
        char x[4];
        qToBigEndian<quint32>(quint32(typeAndData.size() - 4), x);
        c.append(x, 4);
        c += typeAndData;
        qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()),
                                  uInt(typeAndData.size()))),
            x);
        c.append(x, 4);
        return c;
    };
    QByteArray ihdr = "IHDR";
    char x[4];
    qToBigEndian<quint32>(width, x);
    ihdr.append(x, 4);
    qToBigEndian<quint32>(height, x);
    ihdr.append(x, 4);
    ihdr += Bytes({ 8, 6, 0, 0, 0 });
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk(ihdr) + chunk("IDAT") + chunk("IEND");
}

// One image of a TIFF file: a single strip of the given compression code
// holding the given bytes; 1 bit a sample is bilevel with white zero, 8
// bits grey with black zero.
struct TTiffPage
{
    int Compression;
    int Width;
    int Height;
    int BitsPerSample;
    QByteArray Strip;
};

// A TIFF file of the pages in order (each page's strip, then its image
// directory), little-endian ("II") or big-endian ("MM"), classic or
// BigTIFF.
inline QByteArray TiffFile(const QList<TTiffPage>& pages, bool bigEndian = false, bool bigTiff = false)
{
    const auto put = [bigEndian](QByteArray& b, int bytes, quint64 v) {
        for (int i = 0; i < bytes; ++i)
            b += char(v >> 8 * (bigEndian ? bytes - 1 - i : i));
    };
    const int offsetBytes = bigTiff ? 8 : 4;
    QByteArray b = bigEndian ? QByteArray("MM", 2) : QByteArray("II", 2);
    put(b, 2, bigTiff ? 43 : 42);
    if (bigTiff) {
        put(b, 2, 8);
        put(b, 2, 0);
    }
    qsizetype link = b.size(); // where the offset of the next directory goes
    put(b, offsetBytes, 0);
    for (const TTiffPage& page : pages) {
        const quint64 strip = quint64(b.size());
        b += page.Strip;
        if (b.size() % 2)
            b += '\0';
        QByteArray at;
        put(at, offsetBytes, quint64(b.size()));
        b.replace(link, offsetBytes, at);
        const struct
        {
            int Tag;
            int Type; // 3 SHORT, 4 LONG
            quint64 Value;
        } entries[] = {
            { 256, 4, quint64(page.Width) },
            { 257, 4, quint64(page.Height) },
            { 258, 3, quint64(page.BitsPerSample) },
            { 259, 3, quint64(page.Compression) },
            { 262, 3, page.BitsPerSample == 1 ? 0u : 1u },
            { 273, 4, strip },
            { 277, 3, 1 },
            { 278, 4, quint64(page.Height) },
            { 279, 4, quint64(page.Strip.size()) },
        };
        put(b, bigTiff ? 8 : 2, std::size(entries));
        for (const auto& e : entries) {
            put(b, 2, e.Tag);
            put(b, 2, e.Type);
            put(b, offsetBytes, 1);
            // left-justified in the value field
            put(b, e.Type == 3 ? 2 : 4, e.Value);
            put(b, offsetBytes - (e.Type == 3 ? 2 : 4), 0);
        }
        link = b.size();
        put(b, offsetBytes, 0);
    }
    return b;
}
