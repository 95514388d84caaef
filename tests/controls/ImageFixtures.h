// Picture files built byte by byte for the image reader tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>
#include <initializer_list>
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
