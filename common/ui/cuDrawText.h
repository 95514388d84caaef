// Text measuring and the DrawText layout of the control kit: lines, word
// breaks, tabs, "&" prefixes, end ellipsis and alignment computed over a
// text measurer, so the layout can be tested with a fixed-advance measurer
// and drawn with the real font.
//
// User interface thread only (QFontMetrics).
#pragma once

#include "common/cuTypes.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <vector>

// DrawText flags (the Windows values).
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4; // with DT_SINGLELINE
constexpr unsigned DT_BOTTOM = 0x8; // with DT_SINGLELINE
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_EXPANDTABS = 0x40;
constexpr unsigned DT_NOCLIP = 0x100;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_EDITCONTROL = 0x2000;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;

// Measures text in pixels for one font.
class ITextMeasurer
{
public:
    virtual ~ITextMeasurer() = default;
    // The advance of the text (no tabs in it).
    virtual int Advance(const QString& AText) const = 0;
    // The height of one line.
    virtual int LineHeight() const = 0;
    // The distance from a line's top to its base line.
    virtual int Ascent() const = 0;
    // The average character width; tab stops lie 8 of them apart.
    virtual int AverageCharWidth() const = 0;
};

// A measurer over QFontMetrics; the line height, ascent and average width
// are read once (a layout asks for them for every text).
class TFontMeasurer : public ITextMeasurer
{
public:
    explicit TFontMeasurer(const QFont& AFont)
        : FMetrics(AFont)
        , FLineHeight(FMetrics.height())
        , FAscent(FMetrics.ascent())
        , FAverageCharWidth(FMetrics.averageCharWidth())
    {
    }
    int Advance(const QString& AText) const override { return FMetrics.horizontalAdvance(AText); }
    int LineHeight() const override { return FLineHeight; }
    int Ascent() const override { return FAscent; }
    int AverageCharWidth() const override { return FAverageCharWidth; }

private:
    QFontMetrics FMetrics;
    int FLineHeight, FAscent, FAverageCharWidth;
};

// A measurer where every UTF-16 code unit advances by the same width
// (layout tests).
class TFixedTextMeasurer : public ITextMeasurer
{
public:
    explicit TFixedTextMeasurer(int ACharWidth = 6, int ALineHeight = 10)
        : FCharWidth(ACharWidth)
        , FLineHeight(ALineHeight)
    {
    }
    int Advance(const QString& AText) const override { return FCharWidth * int(AText.size()); }
    int LineHeight() const override { return FLineHeight; }
    int Ascent() const override { return FLineHeight - 2; }
    int AverageCharWidth() const override { return FCharWidth; }

private:
    int FCharWidth;
    int FLineHeight;
};

// One laid-out line: its text (tabs kept; they move the pen to the next
// tab stop when DT_EXPANDTABS is set), where it starts, its width and the
// index in Text of the underlined character (-1 for none).
struct TTextLine
{
    QString Text;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int UnderlineIndex = -1;
};

struct TTextLayout
{
    std::vector<TTextLine> Lines;
    // Left, Top of the rectangle given; Right = Left + the widest line,
    // Bottom = Top + the height of the lines (what DT_CALCRECT answers).
    TRect Extent;
    // The height of the text, DrawText's result.
    int Height = 0;
};

// Lays out the text in the rectangle with the flags:
// - lines break at CR, LF and CR LF unless DT_SINGLELINE;
// - DT_WORDBREAK breaks lines between words where a line would pass the
//   rectangle's right edge; a single word wider than the rectangle stays
//   whole unless DT_EDITCONTROL, which breaks it between characters;
// - DT_EXPANDTABS measures a tab up to the next stop (8 average character
//   widths); without it a tab is measured as a character;
// - "&" underlines the next character and "&&" gives "&", unless
//   DT_NOPREFIX; a lone "&" at the end is dropped;
// - DT_END_ELLIPSIS ends a line that is too wide with "..." so it fits;
// - DT_EDITCONTROL leaves out lines that are only partly visible below the
//   rectangle (the first line always stays);
// - DT_CENTER / DT_RIGHT align each line; DT_VCENTER / DT_BOTTOM place a
//   DT_SINGLELINE line vertically.
TTextLayout LayoutText(
    const ITextMeasurer& AMeasurer, const QString& AText, const TRect& ARect, unsigned AFlags);

// The width of a line as laid out (tabs to their stops with DT_EXPANDTABS).
int MeasureLine(const ITextMeasurer& AMeasurer, const QString& ALine, unsigned AFlags);
// The pen position before the character at AIndex of the line.
int LineOffsetOf(const ITextMeasurer& AMeasurer, const QString& ALine, int AIndex, unsigned AFlags);
