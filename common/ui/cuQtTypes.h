// Conversions between the colour type of the system and Qt's QColor, used
// only where the program paints.
//
// Thread-safe: stateless.
#pragma once

#include "common/cuTypes.h"

#include <QColor>

// The resolved colour (system colours through ColorToRGB), opaque.
// clNone gives a fully transparent colour, clDefault an invalid QColor
// (the painter's own default applies).
QColor TColorToQColor(TColor color);

// The red, green and blue of the colour in the Windows layout (alpha is
// dropped). A fully transparent colour gives clNone, an invalid one clDefault.
TColor QColorToTColor(const QColor& color);
