#include "controls/umGDIPlus.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <iterator>

EGdipException::EGdipException(TGPStatus status)
    : Exception(QStringLiteral("Invalid GDI+ operation (%1)").arg(static_cast<int>(status)))
    , FStatus(status)
{
}

void CheckGdipStatus(TGPStatus status)
{
    if (status != TGPStatus::Ok)
        throw EGdipException(status);
}

namespace {

// The picture formats the program offers, as Qt names them when it tells
// them by content. Whatever else an installed plug-in could read (WebP,
// ICNS, MNG, WBMP, TGA, the portable maps, ...) is nothing decodable: files
// that users add never reach those decoders.
bool IsOfferedFormat(const QByteArray& AFormat)
{
    static const char* const offered[] = { "jpeg", "png", "gif", "bmp", "tiff", "ico" };
    return std::any_of(std::begin(offered), std::end(offered), [&](const char* f) { return AFormat == f; });
}

} // namespace

bool GdiPlusAvailable()
{
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    return formats.contains("jpeg") && formats.contains("png");
}

bool IsValidFrameSize(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxFramePixels && height <= kMaxFramePixels
        && width * height <= kMaxFramePixels;
}

void TGDIPlusImage::Clear()
{
    FImage = QImage();
    FImageData.clear();
}

void TGDIPlusImage::LoadFromStream(QIODevice& stream)
{
    Clear();
    const qint64 n = stream.isSequential() ? stream.bytesAvailable() : stream.size() - stream.pos();
    if (n < 1)
        CheckGdipStatus(TGPStatus::InvalidParameter);
    FImageData = stream.read(n);
    if (FImageData.isEmpty()) {
        Clear();
        CheckGdipStatus(TGPStatus::InvalidParameter);
    }
    QImageReader::setAllocationLimit(kImageAllocationLimitMB);
    QBuffer buffer(&FImageData);
    buffer.open(QIODevice::ReadOnly);
    // The decoder is chosen by content, among the offered formats only; the
    // reader then never falls back to another.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!IsOfferedFormat(format) || !buffer.seek(0)) {
        Clear();
        throw EGdipException(TGPStatus::InvalidParameter);
    }
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    // The declared size is checked before the reader allocates anything; a
    // reader that cannot tell it in advance is held by the allocation limit
    // and the decoded size is checked again.
    const QSize declared = reader.size();
    if (declared.isValid() && !IsValidFrameSize(declared.width(), declared.height())) {
        Clear();
        throw EGdipException(declared.isEmpty() ? TGPStatus::InvalidParameter : TGPStatus::OutOfMemory);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        Clear();
        throw EGdipException(TGPStatus::InvalidParameter);
    }
    if (!IsValidFrameSize(image.width(), image.height())) {
        Clear();
        throw EGdipException(TGPStatus::OutOfMemory);
    }
    FImage = image.convertToFormat(QImage::Format_ARGB32);
    if (FImage.isNull()) {
        Clear();
        throw EGdipException(TGPStatus::OutOfMemory);
    }
}

void TGDIPlusImage::GetImage(QImage& image) const
{
    if (FImage.isNull())
        throw EGdipException(TGPStatus::InvalidParameter);
    image = FImage.copy();
}

void TGDIPlusImage::SaveImageToStream(const QImage& image, const char* format, QIODevice& stream)
{
    if (image.isNull())
        throw EGdipException(TGPStatus::InvalidParameter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        throw EGdipException(TGPStatus::GenericError);
    if (stream.write(bytes) != bytes.size())
        throw EGdipException(TGPStatus::Win32Error);
}

void TGDIPlusImage::SaveToStreamAsJpeg(QIODevice& stream) const
{
    SaveImageToStream(FImage, "jpeg", stream);
}

void TGDIPlusImage::SaveToStreamAsPng(QIODevice& stream) const
{
    SaveImageToStream(FImage, "png", stream);
}
