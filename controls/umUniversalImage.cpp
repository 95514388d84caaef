#include "controls/umUniversalImage.h"

#include "common/cuUtils.h"
#include "controls/umGDIPlus.h"
#include "controls/umIcon.h"
#include "controls/umTargaImage.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>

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
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QString ext = ExtractFileExtNoDot(fileName).toLower();
    if (ext == QLatin1String("ico") || ext == QLatin1String("cur"))
        LoadIconImage(file);
    else if (ext == QLatin1String("tga"))
        LoadTargaImage(file);
    else
        LoadGdiPlusImage(file);
}

void TUniversalImage::LoadFromStream(QIODevice& stream)
{
    const QByteArray head = stream.peek(22);
    if (head.size() == 22 && IsTargaHeader(head.constData()))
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
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    SaveAsJpeg(file);
    if (!file.commit())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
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
