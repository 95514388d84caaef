/*
 * Draws the main window's pictures with QPainter instead of loading files. DrawMark is the shared
 * mark at any size and hotness. MainButtonFrames steps its hotness from 0 to 1 for the button
 * animation, and ProgramIcon renders it at a fixed hotness in six sizes. The shadow and the
 * counter badges are drawn separately.
 */
#include "shell/unMainFormImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// The program's mark: a rounded square with a key-like "Q" and three lines
// of a menu; AHot (0..1) brightens it.
QPixmap DrawMark(int ASize, double AHot)
{
    QPixmap pixmap(ASize, ASize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are designed on a 40-unit grid and scaled by s. At ASize 16, s is 0.4 and the square
    // spans about 1 to 15 pixels.
    const double s = ASize / 40.0;
    // Each channel rises linearly with AHot, so AHot 0 gives the darkest blue and 1 the lightest.
    // The gradient's top is lightened by a factor of 130 to 160.
    const QColor base = QColor::fromRgbF(0.16 + 0.10 * AHot, 0.42 + 0.12 * AHot, 0.72 + 0.10 * AHot);
    QLinearGradient fill(0, 0, 0, ASize);
    fill.setColorAt(0, base.lighter(130 + int(30 * AHot)));
    fill.setColorAt(1, base);
    p.setPen(QPen(base.darker(140), 1.2 * s));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(2.5 * s, 2.5 * s, 35 * s, 35 * s), 8 * s, 8 * s);
    p.setPen(QPen(QColor(255, 255, 255, 200 + int(55 * AHot)), 3.2 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(18 * s, 18 * s), 8.5 * s, 8.5 * s);
    p.drawLine(QPointF(23 * s, 23 * s), QPointF(30 * s, 30 * s));
    return pixmap;
}

} // namespace

std::vector<QPixmap> MainButtonFrames()
{
    std::vector<QPixmap> frames;
    for (int i = 0; i < MainFrameCount; ++i)
        frames.push_back(DrawMark(40, double(i) / (MainFrameCount - 1)));
    return frames;
}

QPixmap MainButtonShadow()
{
    QPixmap pixmap(45, 45);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre sits 1.5 px below the middle and the ellipse starts 1 px down, so the shade falls
    // slightly below the button.
    QRadialGradient shade(QPointF(22.5, 24), 22);
    shade.setColorAt(0.0, QColor(0, 0, 0, 70));
    shade.setColorAt(0.8, QColor(0, 0, 0, 18));
    shade.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QRectF(0, 1, 45, 44));
    return pixmap;
}

std::vector<QPixmap> CounterImages()
{
    std::vector<QPixmap> images;
    QFont font;
    font.setPixelSize(8);
    font.setBold(true);
    // Ten badges: element 0 reads "1" and element 9 reads "9+". The "9+" badge is 11 px wide
    // instead of 7 to fit two characters.
    for (int i = 1; i <= 10; ++i) {
        const QString text = i < 10 ? QString::number(i) : QStringLiteral("9+");
        const int width = i < 10 ? 7 : 11;
        QPixmap pixmap(width, 9);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD8, 0x2C, 0x20));
        p.drawRoundedRect(QRectF(0, 0, width, 9), 3, 3);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, width, 9), Qt::AlignCenter, text);
        images.push_back(pixmap);
    }
    return images;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : { 16, 24, 32, 48, 64, 128 })
        icon.addPixmap(DrawMark(size, 0.4));
    return icon;
}
