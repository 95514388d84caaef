// The styles of a font: the canvas draws with them, the office writers set
// them on cells and text. A plain set type: no thread or ownership concerns.
#pragma once

#include "common/cuTypes.h"

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, 4>;
