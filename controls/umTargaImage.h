// Reading Targa (.tga) files: uncompressed and run-length encoded
// colour-mapped, true-colour and black-and-white images, into a 32-bit
// colour bitmap (opaque) and a separate alpha bitmap whose three colour
// bytes carry the alpha value of 32-bit files.
//
// Everything read is checked against the bytes present, and the bitmaps
// are sized only once the header holds together and the pixel data it
// declares is there: a short file raises EReadError "Stream read error", a
// picture above the frame bound EInvalidGraphic "Picture is too large (W x
// H)", and a picture of some size whose pixels cannot be decoded
// (TargaPixelsDecodable false: type 0, a pixel depth the type does not take,
// a colour-mapped type without a colour map) EInvalidGraphic "Invalid
// Targa format". A header of width or height 0 loads empty bitmaps. Saving
// is not supported.
//
// Not thread-safe: one image is used by one thread at a time.
#pragma once

#include "common/cuSysUtils.h"
#include "common/cuTypes.h"

#include <QImage>
#include <QString>
#include <array>
#include <functional>

class QIODevice;
class QPainter;
class QRect;

enum TTargaColorDepthType { cd8bit, cd16bit, cd24bit, cd32bit };
enum TTargaType {
    ttNoImageData,
    ttColorMapedImage,
    ttTrueColorImage,
    ttBlackAndWhiteImage,
    ttRLEColorMapedImage,
    ttRLETrueColorImage,
    ttRLEBlackAndWhiteImage
};

struct TRGBA
{
    quint8 Red = 0;
    quint8 Green = 0;
    quint8 Blue = 0;
    quint8 Alpha = 0;
};

struct TTargaColorMapSpec
{
    quint16 FirstEntryIndex = 0;
    quint16 ColorMapLength = 0;
    quint8 ColorMapEntrySize = 0;
};

struct TTargaID
{
    int Length = 0;
    QByteArray Text;
};

struct TTargaImageDescriptor
{
    int AlphaChannelBits = 0;
    bool Top = false;
    bool Left = false;
};

struct TTargaImageSpec
{
    quint16 X = 0;
    quint16 Y = 0;
    quint16 Width = 0;
    quint16 Height = 0;
    quint8 PixelDepth = 0;
    TTargaImageDescriptor ImageDescriptor;
};

// The colour-map entries kept; longer maps are read past.
constexpr int kTargaColorMapSize = 1000;

// True when the 18 bytes are a plausible Targa header: colour-map type at
// most 1, entry size 0, 15, 16, 24 or 32, image type 0, 1, 2, 3, 9, 10 or
// 11, origins at most 1000, width and height 1..1000.
bool IsTargaHeader(const char* header18);

// True when the 18-byte header declares pixels this reader decodes: image
// type 1, 3, 9 or 11 with 8 bits a pixel, or 2 or 10 with 16, 24 or 32;
// colour-mapped types (1 and 9) with a colour map (colour-map type 1).
bool TargaPixelsDecodable(const char* header18);

class TTarga
{
public:
    TTarga();

    // Opens the file for reading and loads it (EFOpenError when it cannot
    // be opened). The header is not tested first.
    void LoadFromFile(const QString& fileName);
    // Reads a header and image from the stream's position. On failure the
    // bitmaps are empty.
    void LoadFromStream(QIODevice& stream);
    // Copies both bitmaps of another Targa image.
    void Assign(const TTarga& source);
    // Stretches Bitmap into the rectangle; the alpha bitmap is not used.
    void Draw(QPainter& painter, const QRect& rect) const;

    const QImage& Bitmap() const { return FBitmap; }
    const QImage& AlphaChannel() const { return FAlphaChannel; }
    // The header's sizes.
    int Width() const { return FImageSpec.Width; }
    int Height() const { return FImageSpec.Height; }
    TTargaColorDepthType ColorDepth() const { return FColorDepth; }
    TTargaType TargaType() const { return FTargaType; }
    bool IncludeAlphaChannel() const { return FIncludeAlphaChannel; }
    const TTargaID& ID() const { return FID; }
    const TTargaImageSpec& ImageSpec() const { return FImageSpec; }
    const TTargaColorMapSpec& ColorMapSpec() const { return FColorMapSpec; }

    // Called after every load.
    std::function<void()> OnChange;

private:
    void SizeBitmaps(int width, int height);
    void ReadPixels(const uchar* row, int y);

    TTargaColorDepthType FColorDepth = cd8bit;
    quint8 FColorMapType = 0;
    std::array<TRGBA, kTargaColorMapSize> FColorMap {};
    TTargaColorMapSpec FColorMapSpec;
    TTargaID FID;
    quint8 FImageType = 0;
    TTargaImageSpec FImageSpec;
    bool FIncludeAlphaChannel = false;
    TTargaType FTargaType = ttNoImageData;
    QImage FBitmap;
    QImage FAlphaChannel;
};
