// Helpers of the time-chart tests: colours as the buffer holds them, ink
// boxes, a fixed screen and a shown host for a chart.
#pragma once

#include "bookings/unCanvasOver32.h"
#include "common/cuUtils.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baScreen.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

// A TColor as the buffer stores it.
inline QRgb Rgb(TColor AColor)
{
    return CanvasColor(AColor) | 0xFF000000u;
}

// One colour blended over another as the canvas does it.
inline QRgb Blend(TColor ASrc, TColor ADst, int AAlpha)
{
    const QRgb s = Rgb(ASrc), d = Rgb(ADst);
    return qRgb(BlendChannel(qRed(s), qRed(d), AAlpha), BlendChannel(qGreen(s), qGreen(d), AAlpha),
        BlendChannel(qBlue(s), qBlue(d), AAlpha));
}

// Every channel within ATolerance.
inline bool SameColor(QRgb A, QRgb B, int ATolerance = 1)
{
    return std::abs(qRed(A) - qRed(B)) <= ATolerance && std::abs(qGreen(A) - qGreen(B)) <= ATolerance
        && std::abs(qBlue(A) - qBlue(B)) <= ATolerance;
}

inline std::string Hex(QRgb AColor)
{
    return QString::number(AColor & 0xFFFFFF, 16).rightJustified(6, u'0').toStdString();
}

// The bounding box of the pixels that differ from the background.
inline QRect InkBox(const QImage& AImage, QRgb ABackground)
{
    QRect box;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if ((AImage.pixel(x, y) | 0xFF000000u) != (ABackground | 0xFF000000u))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// A 1600 x 1200 screen with a drag threshold of 4.
class TChartTestScreen : public IScreenService
{
public:
    QPoint Pos { 500, 500 };
    QPoint CursorPos() override { return Pos; }
    void SetCursorPos(const QPoint& APos) override { Pos = APos; }
    int CursorHeight() override { return 20; }
    QRect MonitorRect(const QPoint&) override { return QRect(0, 0, 1600, 1200); }
    QRect WorkAreaRect(const QPoint&) override { return QRect(0, 0, 1600, 1160); }
    int DragThreshold() override { return 4; }
    int ScrollBarWidth() override { return 16; }
};

inline void SendMouse(QWidget* AWidget, QEvent::Type AType, Qt::MouseButton AButton,
    Qt::MouseButtons AButtons, QPoint APos, Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
    QMouseEvent event(AType, QPointF(APos), QPointF(AWidget->mapToGlobal(APos)), AButton, AButtons, AMods);
    QApplication::sendEvent(AWidget, &event);
}

// Where grab() pictures go (the test's working folder).
inline QString ChartPicturePath(const QString& AName)
{
    QDir().mkpath(QStringLiteral("screenshots"));
    return QDir(QStringLiteral("screenshots")).absoluteFilePath(AName);
}
