// Pictures the tests make themselves.
#pragma once

#include <QByteArray>
#include <QtEndian>
#include <zlib.h>

// A PNG whose header claims the size given and that holds no pixels: the
// bounded picture readers must refuse it.
inline QByteArray PngHeaderOnly(quint32 AWidth, quint32 AHeight)
{
    QByteArray ihdr("IHDR");
    char size[8];
    qToBigEndian(AWidth, size);
    qToBigEndian(AHeight, size + 4);
    ihdr.append(size, 8);
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    char crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size()))), crc);
    char length[4];
    qToBigEndian(quint32(13), length);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(length, 4) + ihdr + QByteArray(crc, 4);
}
