// Decoding pictures of any common format into 32-bit ARGB frames and
// encoding frames as JPEG and PNG. Qt's image readers do the work (JPEG,
// PNG, BMP, GIF built in; TIFF and others through the installed Qt
// image-format plug-ins); failures keep the status codes of the GDI+
// interface the callers were written against.
//
// Every size read from a picture is bounded before anything is allocated:
// both sides positive and at most kMaxFramePixels pixels a frame.
//
// Not thread-safe: one image is used by one thread at a time.
#pragma once

#include "common/cuSysUtils.h"
#include "common/cuTypes.h"

#include <QByteArray>
#include <QImage>

class QIODevice;

// The GDI+ status values; the ordinals are shown in messages.
enum class TGPStatus {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdipVersion = 17,
    GdipNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// "Invalid GDI+ operation (<status ordinal>)".
class EGdipException : public Exception
{
public:
    explicit EGdipException(TGPStatus status);
    TGPStatus Status() const { return FStatus; }
    QString ClassName() const override { return QStringLiteral("EGdipException"); }

private:
    TGPStatus FStatus;
};

// A picture file is not of the format its reader expects, or is larger
// than any reader accepts.
QUORVIN_DECLARE_EXCEPTION(EInvalidGraphic, Exception)

// True when pictures can be decoded and the JPEG and PNG encoders exist.
bool GdiPlusAvailable();

// Raises EGdipException for any status but Ok.
void CheckGdipStatus(TGPStatus status);

// The largest frame any reader accepts (2^26 pixels) and the memory Qt's
// readers may allocate for one picture.
constexpr qint64 kMaxFramePixels = qint64(1) << 26;
constexpr int kImageAllocationLimitMB = 256;
// True when both sides are positive and the frame has at most
// kMaxFramePixels pixels.
bool IsValidFrameSize(qint64 width, qint64 height);

// True when the bytes are a TIFF file (classic or BigTIFF, either byte
// order) whose image directories, every one of the chain, are whole within
// the bytes and name only usual compressions: none (1), CCITT (2, 3, 4,
// 32771), LZW (5), JPEG (7), Deflate (8, 32946), PackBits (32773); no
// compression tag reads as none. Anything else (another compression in any
// directory, a directory past the end, two directories sharing bytes or a
// chain that comes back to one read before, a compression tag of another
// type or count, more directories than any scan holds) is false: the walk
// reads each byte of the file at most once. LoadFromStream decodes a TIFF
// only when this holds.
bool HasOnlyUsualTiffCompressions(const QByteArray& AData);

// One decoded picture. Load, then read the pixels or encode them.
class TGDIPlusImage
{
public:
    TGDIPlusImage() = default;
    TGDIPlusImage(const TGDIPlusImage&) = delete;
    TGDIPlusImage& operator=(const TGDIPlusImage&) = delete;

    // Forgets the picture and its encoded bytes.
    void Clear();
    // Decodes the bytes from the stream's position to its end, told by
    // content and only as JPEG, PNG, GIF, BMP, TIFF or ICO; a TIFF only when
    // every image directory names a usual compression (none, CCITT, LZW,
    // JPEG, Deflate, PackBits). No bytes, bytes of another format or
    // compression, or bytes no reader decodes, raise EGdipException
    // (InvalidParameter); a picture above the size bound raises it with
    // OutOfMemory. On failure the image is empty. The bytes of a QBuffer
    // read from its start are shared with it (kept while the image holds
    // its picture), never copied; other streams are read into memory.
    void LoadFromStream(QIODevice& stream);
    bool IsEmpty() const { return FImage.isNull(); }
    // Width and height of the picture (0, 0 when empty).
    TPoint Size() const { return { FImage.width(), FImage.height() }; }
    // The picture as ARGB32 into the target (its pixels shared, copied
    // only when one of the two is changed). Raises EGdipException
    // (InvalidParameter) when empty.
    void GetImage(QImage& image) const;
    // Encodes the picture with default settings and writes it to the
    // stream at its position. Raises EGdipException (InvalidParameter) when
    // empty, GenericError or Win32Error when encoding or writing fails.
    void SaveToStreamAsJpeg(QIODevice& stream) const;
    void SaveToStreamAsPng(QIODevice& stream) const;

    // The same steps for a picture already in memory (the frames of the
    // universal image): encodes as JPEG ("jpeg") or PNG ("png").
    static void SaveImageToStream(const QImage& image, const char* format, QIODevice& stream);

private:
    QByteArray FImageData;
    QImage FImage;
};
