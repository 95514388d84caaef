#include "controls/umUniversalImage.h"

#include "common/cuFileSystem.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "controls/umGDIPlus.h"
#include "controls/umIcon.h"
#include "controls/umTargaImage.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>

namespace {

quint16 HeadWord(const QByteArray& AHead, qsizetype AAt)
{
    return qFromLittleEndian<quint16>(AHead.constData() + AAt);
}

// An icon or cursor directory whose frames all lie after it: a first word
// 0, a second 1 or 2, at least one frame, each of some bytes at an offset
// past the directory (and within the stream, when its size is known). A
// Targa header never passes (its frame count would be 0).
bool IsIconDirectory(QIODevice& AStream)
{
    const QByteArray head = AStream.peek(6);
    if (head.size() < 6 || HeadWord(head, 0) != 0 || (HeadWord(head, 2) != 1 && HeadWord(head, 2) != 2))
        return false;
    const int count = HeadWord(head, 4);
    const qint64 directoryEnd = 6 + 16 * qint64(count);
    const QByteArray directory = count > 0 ? AStream.peek(directoryEnd) : QByteArray();
    if (count == 0 || directory.size() < directoryEnd)
        return false;
    const qint64 size = AStream.isSequential() ? -1 : AStream.size() - AStream.pos();
    for (int i = 0; i < count; ++i) {
        const qint64 bytes = qFromLittleEndian<quint32>(directory.constData() + 6 + 16 * i + 8);
        const qint64 offset = qFromLittleEndian<quint32>(directory.constData() + 6 + 16 * i + 12);
        if (bytes == 0 || offset < directoryEnd || (size >= 0 && offset + bytes > size))
            return false;
    }
    return true;
}

// A Targa header (IsTargaHeader), or one of a larger picture: the same
// fields with any origin and a size a frame may have; either declaring
// pixels the Targa reader decodes. An icon directory whose sizes do not
// hold together (so that IsIconDirectory refused it) reads as a
// colour-mapped picture without a colour map, or with a pixel depth its
// type does not take, and so goes on to the icon reader.
bool IsAnyTargaHeader(const QByteArray& AHead)
{
    if (!TargaPixelsDecodable(AHead.constData()))
        return false;
    if (IsTargaHeader(AHead.constData()))
        return true;
    const auto b = [&AHead](int i) { return static_cast<quint8>(AHead[i]); };
    const int entrySize = b(7);
    const int type = b(2);
    return b(1) <= 1
        && (entrySize == 0 || entrySize == 15 || entrySize == 16 || entrySize == 24 || entrySize == 32)
        && (type == 0 || type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)
        && IsValidFrameSize(HeadWord(AHead, 12), HeadWord(AHead, 14));
}

} // namespace

TUniversalImage::TUniversalImage() = default;
TUniversalImage::~TUniversalImage() = default;

void TUniversalImage::Clear()
{
    FImages.clear();
}

QImage* TUniversalImage::AddImage()
{
    FImages.push_back(std::make_unique<QImage>());
    return FImages.back().get();
}

void TUniversalImage::LoadFromFile(const QString& fileName)
{
    // Opened without waiting: a FIFO or a device in place of a picture of
    // the database folder is refused, never waited on.
    QFile file;
    try {
        OpenRegularFileForReading(file, fileName);
    } catch (const EInOutError& E) {
        throw EFOpenError(E.Message());
    }
    // The bytes tell the reader, as for a stream: a file and its bytes load alike.
    LoadFromStream(file);
}

void TUniversalImage::LoadFromStream(QIODevice& stream)
{
    const QByteArray head = stream.peek(22);
    // An icon directory first: its first bytes may also read as a Targa
    // header of a few pixels.
    if (IsIconDirectory(stream))
        LoadIconImage(stream);
    else if (head.size() == 22 && IsAnyTargaHeader(head))
        LoadTargaImage(stream);
    else if (head.size() >= 4 && qFromLittleEndian<quint16>(head.constData()) == 0
        && (qFromLittleEndian<quint16>(head.constData() + 2) == 1
            || qFromLittleEndian<quint16>(head.constData() + 2) == 2))
        LoadIconImage(stream);
    else
        LoadGdiPlusImage(stream);
}

void TUniversalImage::LoadIconImage(QIODevice& stream)
{
    TIconImage icon;
    icon.LoadFromStream(stream);
    if (icon.ImageCount() == 0)
        throw EReadError(QStringLiteral("Stream read error"));
    std::vector<std::unique_ptr<QImage>> frames;
    for (int i = 0; i < icon.ImageCount(); ++i) {
        auto frame = std::make_unique<QImage>();
        QByteArray png;
        if (icon.GetPng(i, png)) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::ReadOnly);
            TGDIPlusImage image;
            image.LoadFromStream(buffer);
            image.GetImage(*frame);
        } else {
            icon.DrawTo(i, *frame);
        }
        frames.push_back(std::move(frame));
    }
    for (auto& frame : frames)
        FImages.push_back(std::move(frame));
}

void TUniversalImage::LoadTargaImage(QIODevice& stream)
{
    TTarga targa;
    targa.LoadFromStream(stream);
    auto frame = std::make_unique<QImage>(targa.Bitmap());
    // The alpha bitmap is not applied: the frame is opaque.
    if (!frame->isNull())
        *frame = frame->convertToFormat(QImage::Format_ARGB32);
    FImages.push_back(std::move(frame));
}

void TUniversalImage::LoadGdiPlusImage(QIODevice& stream)
{
    TGDIPlusImage image;
    image.LoadFromStream(stream);
    auto frame = std::make_unique<QImage>();
    image.GetImage(*frame);
    FImages.push_back(std::move(frame));
}

void TUniversalImage::DrawTo(QPainter& painter, int x, int y, int index) const
{
    if (index < 0) {
        if (FImages.empty())
            return;
        index = 0;
    }
    const QImage* frame = Images(index);
    if (frame->isNull())
        return;
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(x, y, *frame);
    painter.setCompositionMode(mode);
}

void TUniversalImage::SaveAsJpeg(QIODevice& stream) const
{
    TGDIPlusImage::SaveImageToStream(Image() ? *Image() : QImage(), "jpeg", stream);
}

void TUniversalImage::SaveAsJpeg(const QString& fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(
            FormatPickedString(SCannotCreateFile, { ShownPath(fileName), file.errorString() }));
    SaveAsJpeg(file);
    if (!file.commit())
        throw EFCreateError(
            FormatPickedString(SCannotCreateFile, { ShownPath(fileName), file.errorString() }));
}

void TUniversalImage::SaveAsPng(QIODevice& stream) const
{
    TGDIPlusImage::SaveImageToStream(Image() ? *Image() : QImage(), "png", stream);
}

void TUniversalImage::ConvertToJpeg(QIODevice& source, QIODevice& dest)
{
    TGDIPlusImage image;
    image.LoadFromStream(source);
    image.SaveToStreamAsJpeg(dest);
}

void TUniversalImage::ConvertToPng(QIODevice& source, QIODevice& dest)
{
    TGDIPlusImage image;
    image.LoadFromStream(source);
    image.SaveToStreamAsPng(dest);
}
