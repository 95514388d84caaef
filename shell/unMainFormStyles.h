// The visual styles of the program. Style 0 is Qt's Fusion with the
// classic palette; styles 1 to 3 are the style files "StyleSilver",
// "StyleGray" and "StyleDark" built into the program, loaded into the
// style-colour service on first use. A style file is our own text:
//
//   <Style Name="Silver">
//     <Color Index="5" Value="#FFFFFF"/>   (system colour index 0..30, RGB)
//   </Style>
//
// Applying a style sets the colour service's active style and gives the
// application the Fusion style with the style's palette.
//
// User interface thread only.
#pragma once

#include "common/ui/cuStyleColors.h"

#include <QByteArray>
#include <QString>

// The resource name of style 1..3; empty for any other.
QString StyleResourceName(int AStyle);

// Reads a style file's text into ATable. False, ATable untouched, when the
// text is not a valid style: a root "Style" with a non-empty Name and at
// least one Color whose Index is 0..30 and whose Value is "#RRGGBB"; a
// colour given twice or any malformed colour makes it invalid.
bool ParseStyleText(const QByteArray& AData, TStyleColorTable& ATable);

// Style AStyle (values outside 0..3 apply 0): its file loaded into the
// colour service the first time (a failure is logged and leaves the
// built-in colours), the active style set, Fusion and the palette given to
// the application.
void ApplyVisualStyle(int AStyle);

// A style file chosen by the user: when it can be read and is valid, its
// colours are applied over the active style (not stored); otherwise
// nothing happens. True when applied.
bool ApplyStyleFile(const QString& AFileName);

// Forgets which style files were loaded (tests; the colour service's
// ResetStyleColors restores the built-in colours).
void ResetLoadedStyles();
