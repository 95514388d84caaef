/*
 * Converts colours both ways, mapping clNone to full transparency and clDefault to an invalid
 * QColor, so each special value survives a round trip.
 */
#include "cuQtTypes.h"

QColor TColorToQColor(TColor color)
{
    if (color == clNone)
        return QColor(Qt::transparent);
    if (color == clDefault)
        return QColor();
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor QColorToTColor(const QColor& color)
{
    if (!color.isValid())
        return clDefault;
    if (color.alpha() == 0)
        return clNone;
    const QColor rgb = color.toRgb();
    return RGB(
        static_cast<quint8>(rgb.red()), static_cast<quint8>(rgb.green()), static_cast<quint8>(rgb.blue()));
}
