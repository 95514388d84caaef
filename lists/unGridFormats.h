// Number formats of the record grid's footer and currency cells, in the
// classic float-format syntax: up to three sections separated by ";"
// (positive, negative, zero), "0" a digit always shown, "#" a digit shown
// when significant, "," anywhere in the number turns digit grouping on,
// "." the decimal point, text in single or double quotes taken as it is,
// and any other character a literal. A negative value in a format with a
// negative section is written without a sign (the section writes its own);
// without one the positive section gets a leading "-". The zero section is
// used for a value that rounds to zero.
//
// The grouping character and the decimal point are those of the format
// settings (common/cuFormatSettings).
//
// User interface thread only, as the format settings it reads.
#pragma once

#include <QString>

// AValue written by AFormat. An empty format writes the value as a plain
// number.
QString FormatFloatEx(const QString& AFormat, double AValue);

// The currency display format of the grid: with ACurrencyText given that
// text, else the session's currency text with every "." quoted; with cents
// ",0.00 %s;-,0.00 %s", else ",0 %s;-,0 %s" (the text in both places); with
// no currency text at all, no blank after the number.
QString GridCurrencyDisplayFormat(bool AShowCents, const QString& ACurrencyText = QString());
