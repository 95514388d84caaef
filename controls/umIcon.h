// Reading icon (.ico) and cursor (.cur) files with every frame, including
// PNG- and MNG-compressed frames, and composing a frame's colour bits and
// mask into ARGB32 pixels.
//
// Everything read is checked against the bytes present: the entry count,
// each frame's BytesInRes and its bitmap sizes. A frame whose bit depth is
// not 1, 4, 8, 16, 24 or 32, whose size is 0 or below or above the frame
// bound, or whose declared size is too small, and frames holding together
// more pixels than the frame bound (a bitmap's size, a PNG frame's by its
// header), raise EInvalidGraphic "Invalid icon format" before any frame is
// decoded; a stream that ends early raises EReadError
// "Stream read error". On failure the image is empty.
//
// Not thread-safe: one image is used by one thread at a time.
#pragma once

#include "common/cuSysUtils.h"
#include "common/cuTypes.h"
#include "controls/umGDIPlus.h"

#include <QByteArray>
#include <QList>

class QIODevice;
class QImage;

// One frame of an icon or cursor file.
struct TKIconData
{
    int Width = 0;
    int Height = 0;
    int Bpp = 0;
    quint32 BytesInRes = 0;
    quint32 Offset = 0;
    TPoint HotSpot; // cursors only
    QByteArray iXOR; // bitmap header (height halved, image size 0) and palette
    QByteArray pXOR; // colour bits, rows bottom-up
    QByteArray pAND; // mask bits (1 bit a pixel), rows bottom-up
    bool IsPNG = false;
    QByteArray PNG; // the frame's PNG or MNG bytes
};

class TIconImage
{
public:
    // Replaces the frames with those of the stream, read from its position.
    void LoadFromStream(QIODevice& stream);
    void Clear();
    int ImageCount() const { return static_cast<int>(FImages.size()); }
    bool IsCursor() const { return FIsCursor; }
    const TKIconData& Images(int index) const { return FImages.at(index); }
    // Composes a bitmap frame into the image, which is sized to the frame
    // (ARGB32): under a white mask bit a black colour pixel is transparent
    // and any other opaque black; under a black mask bit a 32-bit frame
    // gives its own ARGB value, the others their colour made opaque. A PNG
    // frame draws nothing. Raises ERangeError for an index out of range.
    void DrawTo(int index, QImage& image) const;
    // A PNG frame's bytes; false for a bitmap frame.
    bool GetPng(int index, QByteArray& png) const;
    TPoint GetImageSizes(int index) const;

private:
    QList<TKIconData> FImages;
    bool FIsCursor = false;
};
