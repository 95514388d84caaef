// Font helpers of the control kit and the kit's text measurer.
//
// Every text width the layout code needs (labels, check boxes, buttons)
// is measured through KitTextMeasurer, so layout tests can install a
// fixed-advance measurer and get exact positions.
//
// User interface thread only.
#pragma once

#include "common/ui/cuDrawText.h"

#include <QFont>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QWidget;

// Makes the measurer for a font. The default measures with QFontMetrics.
using TKitTextMeasurerFactory = std::function<std::shared_ptr<ITextMeasurer>(const QFont& AFont)>;

// Installs a factory (an empty one restores the default) and returns the
// factory installed before.
TKitTextMeasurerFactory SetKitTextMeasurerFactory(TKitTextMeasurerFactory AFactory);
// The measurer for the font.
std::shared_ptr<ITextMeasurer> KitTextMeasurer(const QFont& AFont);
// The advance of a single-line text in the font.
int KitTextWidth(const QFont& AFont, const QString& AText);
// The height of one line of the font.
int KitLineHeight(const QFont& AFont);

// When the control still takes its font from its parent, its font becomes
// that font one point larger; a control with a font of its own keeps it.
void IncControlFontSize(QWidget* AControl);
// "Courier New", 10 points (a monospaced fallback when not installed).
void SetMonospacedFont(QWidget* AEdit);
// "Segoe UI Light" (a light fallback when not installed), 4 points larger
// than the label's font, in the style's grey-text colour.
void SetHeaderLabelFont(QLabel* ALabel);
// The font "Segoe UI Light" of the given size in points, with its fallback
// families (the title rows use 32 points).
QFont LightFont(int APoints);
