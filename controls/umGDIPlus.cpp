#include "controls/umGDIPlus.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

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

// The TIFF compressions decoded, by their codes: none (1), CCITT (RLE 2,
// fax group 3 3, fax group 4 4, RLEW 32771), LZW (5), JPEG (7), Deflate
// (8 and 32946) and PackBits (32773). Whatever else libtiff was built with
// (old-style JPEG, LZMA, Zstd, WebP, LERC, JBIG, ...) is never reached.
bool IsUsualTiffCompression(quint32 ACode)
{
    switch (ACode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 32771:
    case 32773:
    case 32946:
        return true;
    default:
        return false;
    }
}

} // namespace

bool HasOnlyUsualTiffCompressions(const QByteArray& AData)
{
    constexpr int kMaxDirectories = 65535;
    const auto* d = reinterpret_cast<const uchar*>(AData.constData());
    const quint64 size = quint64(AData.size());
    if (size < 16)
        return false;
    const bool little = d[0] == 'I' && d[1] == 'I';
    if (!little && !(d[0] == 'M' && d[1] == 'M'))
        return false;
    const auto word = [&](quint64 at) -> quint64 {
        return little ? qFromLittleEndian<quint16>(d + at) : qFromBigEndian<quint16>(d + at);
    };
    const auto dword = [&](quint64 at) -> quint64 {
        return little ? qFromLittleEndian<quint32>(d + at) : qFromBigEndian<quint32>(d + at);
    };
    const auto qword = [&](quint64 at) -> quint64 {
        return little ? qFromLittleEndian<quint64>(d + at) : qFromBigEndian<quint64>(d + at);
    };
    // Classic: 2-byte entry counts, 12-byte entries, 4-byte offsets and
    // counts; BigTIFF: 8-byte counts and offsets, 20-byte entries.
    const bool big = word(2) == 43;
    if (!big && word(2) != 42)
        return false;
    if (big && (word(4) != 8 || word(6) != 0))
        return false;
    const quint64 countBytes = big ? 8 : 2;
    const quint64 entryBytes = big ? 20 : 12;
    const quint64 offsetBytes = big ? 8 : 4;
    const auto offsetAt = [&](quint64 at) { return big ? qword(at) : dword(at); };
    // First the chain alone: the bytes of each directory (its count,
    // entries and link), by where they start. A directory may not share a
    // byte with another: a chain that comes back, or directories laid over
    // the same bytes, would make the walk read the file's bytes again and
    // again (65,535 directories each claiming the whole file). So the
    // entries read next are, all together, at most the file's bytes over an
    // entry's, and a file whose chain does not hold together is refused
    // before any entry is read.
    std::map<quint64, quint64> directories;
    quint64 offset = offsetAt(big ? 8 : 4);
    if (offset == 0)
        return false;
    while (offset != 0) {
        if (directories.size() >= kMaxDirectories || offset > size - countBytes - offsetBytes)
            return false;
        const quint64 count = big ? qword(offset) : word(offset);
        if (count > (size - offset - countBytes - offsetBytes) / entryBytes)
            return false;
        const quint64 link = offset + countBytes + entryBytes * count;
        const auto after = directories.lower_bound(offset);
        if ((after != directories.end() && after->first < link + offsetBytes)
            || (after != directories.begin() && std::prev(after)->second > offset))
            return false;
        directories.emplace(offset, link + offsetBytes);
        offset = offsetAt(link);
    }
    for (const auto& [start, end] : directories) {
        const quint64 entries = start + countBytes;
        const quint64 count = (end - offsetBytes - entries) / entryBytes;
        for (quint64 i = 0; i < count; ++i) {
            const quint64 at = entries + entryBytes * i;
            if (word(at) != 259) // Compression
                continue;
            if ((big ? qword(at + 4) : dword(at + 4)) != 1)
                return false;
            const quint64 value = at + (big ? 12 : 8);
            quint64 code = 0;
            switch (word(at + 2)) {
            case 1: // BYTE, SBYTE
            case 6:
                code = d[value];
                break;
            case 3: // SHORT, SSHORT
            case 8:
                code = word(value);
                break;
            case 4: // LONG, SLONG
            case 9:
                code = dword(value);
                break;
            case 16: // LONG8, SLONG8 (BigTIFF only)
            case 17:
                if (!big)
                    return false;
                code = qword(value);
                break;
            default:
                return false;
            }
            if (code > 0xFFFFFFFF || !IsUsualTiffCompression(quint32(code)))
                return false;
        }
    }
    return true;
}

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
    // The whole of a buffer in memory is decoded where it lies, shared and
    // not copied: a large picture read into memory takes its size once.
    auto* const source = qobject_cast<QBuffer*>(&stream);
    if (source && source->isReadable() && source->pos() == 0) {
        FImageData = source->data();
        source->seek(source->size());
    } else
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
    // A TIFF reaches its codec through libtiff, which decodes far more than
    // the usual compressions: the others are nothing decodable too.
    if (!IsOfferedFormat(format) || (format == "tiff" && !HasOnlyUsualTiffCompressions(FImageData))
        || !buffer.seek(0)) {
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
    // Converted in place where it can be: the decoded picture is not held
    // twice.
    FImage = std::move(image).convertToFormat(QImage::Format_ARGB32);
    if (FImage.isNull()) {
        Clear();
        throw EGdipException(TGPStatus::OutOfMemory);
    }
}

void TGDIPlusImage::GetImage(QImage& image) const
{
    if (FImage.isNull())
        throw EGdipException(TGPStatus::InvalidParameter);
    // Shared: the pixels are copied only when one of the two is changed.
    image = FImage;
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
