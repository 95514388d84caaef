// The style-colour service of the control kit: the active visual style
// (0 classic, 1 silver, 2 grey-blue, 3 dark), its palette of system
// colours, and whether the themed look ("an enabled VCL style") is on.
//
// The themed look is on by default under every style (style 0's designed
// look is themed too); switched off, the kit's classic drawing paths run
// and system colours resolve through the classic table. Themed elements
// are drawn with Qt's Fusion style over the style's QPalette.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"

#include <QMap>
#include <QPalette>
#include <QString>

class QStyle;

// The active style; values outside 0..3 are taken as 0.
int ActiveStyle();
void SetActiveStyle(int AStyle);

// Whether an enabled VCL style is active (the themed look). True unless
// switched off.
bool IsStyleEnabled();
void SetStyleEnabled(bool AEnabled);

// A colour as the active style maps it: a system colour (high bit set)
// resolves through the style's palette while the themed look is on, else
// through the classic table (ColorToRGB); any other colour is returned
// unchanged. Style 0 keeps the classic values.
TColor StyleColorToRGB(TColor AColor);

// The palette of the active style, for Qt's styles. Its selection colour is
// moved until the selected text reads on it, and its placeholder text
// (the hint of an empty edit) is the grey text made readable on the base
// colour (ReadableTextColor).
QPalette StylePalette();

// The contrast ratio of two colours as WCAG 2 defines it: (L1 + 0.05) /
// (L2 + 0.05) of their relative luminances, lighter first; from 1 (equal)
// to 21 (black on white). System colours resolve through the active style.
double ContrastRatio(TColor AColor1, TColor AColor2);
// The least contrast of text to its background: 4.5 to 1.
constexpr double MinTextContrast = 4.5;
// AText when it shows on ABack with at least AMinRatio, else AText moved
// step by step towards black or white (whichever stands out more from
// ABack) until it does, keeping as much of its hue as it can. An RGB value;
// system colours resolve through the active style.
TColor ReadableTextColor(TColor AText, TColor ABack, double AMinRatio = MinTextContrast);

// The Fusion style every themed element is drawn with (created on first
// use, lives for the process).
QStyle* ThemeStyle();

// The colours of a style: its name and the system colours it changes
// (index of the system colour, 0..30, to its RGB value); every other system
// colour keeps its classic value.
struct TStyleColorTable
{
    QString Name;
    QMap<int, TColor> Colors;
};

// The colours style AStyle (1..3) resolves through: built in until
// replaced (the shell loads its style files on first use). Other styles
// give an empty table; setting them is ignored.
TStyleColorTable StyleColorTable(int AStyle);
void SetStyleColorTable(int AStyle, const TStyleColorTable& ATable);

// A style applied from a file, over the active style, until the next
// SetActiveStyle or ClearCustomStyleColorTable.
void SetCustomStyleColorTable(const TStyleColorTable& ATable);
void ClearCustomStyleColorTable();
bool HasCustomStyleColorTable();

// Restores the defaults (style 0, themed look on, the built-in colours of
// the styles, no custom style); for tests.
void ResetStyleColors();
