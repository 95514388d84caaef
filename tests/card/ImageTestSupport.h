// Pictures made by the tests, a fixed work area and a scripted file dialog
// for the picture viewer, the image editor and the cards that place them.
#pragma once

#include "support/ScriptedFileDialog.h"

#include "controls/baAppCmpns.h"
#include "controls/baScreen.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

// A photo-like picture: smooth gradients with noise (JPEG is far smaller).
inline QImage TestPhoto(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < AHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < AWidth; ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / std::max(1, AWidth - 1) + noise) % 256,
                (y * 255 / std::max(1, AHeight - 1) + noise) % 256, (x + y + noise) % 256);
        }
    }
    return image;
}

// A flat picture of two colours, halves left and right (PNG is smaller).
inline QImage TestFlat(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 200));
    QPainter painter(&image);
    painter.fillRect(0, 0, AWidth / 2, AHeight, QColor(240, 200, 10));
    return image;
}

// A picture with four distinct corners, so that any turn shows.
inline QImage TestCorners(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(AWidth - 1, 0, qRgb(0, 255, 0));
    image.setPixel(0, AHeight - 1, qRgb(0, 0, 255));
    image.setPixel(AWidth - 1, AHeight - 1, qRgb(0, 0, 0));
    return image;
}

inline QByteArray EncodeImage(const QImage& AImage, const char* AFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, AFormat);
    return bytes;
}

// The work area of every screen is the rectangle given.
class TFixedWorkArea : public IScreenService
{
public:
    explicit TFixedWorkArea(QRect AWorkArea = QRect(0, 0, 1920, 1040))
        : WorkArea(AWorkArea)
    {
    }
    QPoint CursorPos() override { return QPoint(); }
    void SetCursorPos(const QPoint&) override { }
    int CursorHeight() override { return 20; }
    QRect MonitorRect(const QPoint&) override { return WorkArea.adjusted(0, 0, 0, 40); }
    QRect WorkAreaRect(const QPoint&) override { return WorkArea; }
    int DragThreshold() override { return 4; }
    int ScrollBarWidth() override { return 17; }
    QRect WorkArea;
};

// Saves a picture beside the test executable for a person to look at.
inline bool SaveShot(const QImage& AImage, const QString& AName)
{
    return AImage.save(QDir(QCoreApplication::applicationDirPath()).filePath(AName));
}
