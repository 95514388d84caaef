/*
 * Resolves system colours through a selectable colour style and builds Qt palettes and
 * contrast-adjusted colours from them. Style 0 has an empty table, so every system colour keeps
 * its classic value; styles 1 to 3 start from the built-in tables and can be replaced. A custom
 * table, when set, takes the place of the active style's table until the style is set again or the
 * tables are reset. StyleColorToRGB is the single lookup that StylePalette, ContrastRatio and
 * ReadableTextColor all go through.
 */
#include "common/ui/cuStyleColors.h"

#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace {

// The active style, always 0 to 3 once set through SetActiveStyle.
int GStyle = 0;
bool GStyleEnabled = true;

struct TStyleColor
{
    int Index;
    TColor Color;
};

// The system colours the styles 1 to 3 change; every other one keeps its
// classic value.
const TStyleColor kSilver[] = {
    { 5, RGB(0xFF, 0xFF, 0xFF) }, // window
    { 8, RGB(0x20, 0x20, 0x20) }, // window text
    { 13, RGB(0x5A, 0x8C, 0xC8) }, // highlight
    { 15, RGB(0xE8, 0xE8, 0xEA) }, // button face
    { 16, RGB(0xA8, 0xA8, 0xAC) }, // button shadow
    { 17, RGB(0x90, 0x90, 0x94) }, // grey text
    { 18, RGB(0x20, 0x20, 0x20) }, // button text
    { 20, RGB(0xFF, 0xFF, 0xFF) }, // button highlight
    { 21, RGB(0x78, 0x78, 0x7C) }, // 3D dark shadow
    { 22, RGB(0xF4, 0xF4, 0xF6) }, // 3D light
};
const TStyleColor kGreyBlue[] = {
    { 5, RGB(0xF4, 0xF6, 0xF9) },
    { 8, RGB(0x1C, 0x24, 0x30) },
    { 13, RGB(0x3C, 0x6E, 0xA8) },
    { 15, RGB(0xD6, 0xDD, 0xE6) },
    { 16, RGB(0x8E, 0x9B, 0xAD) },
    { 17, RGB(0x7C, 0x88, 0x98) },
    { 18, RGB(0x1C, 0x24, 0x30) },
    { 20, RGB(0xF4, 0xF6, 0xF9) },
    { 21, RGB(0x5C, 0x68, 0x7A) },
    { 22, RGB(0xE6, 0xEB, 0xF1) },
};
const TStyleColor kDark[] = {
    { 5, RGB(0x2B, 0x2B, 0x2B) },
    { 6, RGB(0x60, 0x60, 0x60) },
    { 8, RGB(0xE0, 0xE0, 0xE0) },
    { 13, RGB(0x3D, 0x6F, 0xB0) },
    { 14, RGB(0xFF, 0xFF, 0xFF) },
    { 15, RGB(0x3A, 0x3A, 0x3C) },
    { 16, RGB(0x24, 0x24, 0x26) },
    { 17, RGB(0x8A, 0x8A, 0x8A) },
    { 18, RGB(0xE0, 0xE0, 0xE0) },
    { 20, RGB(0x5A, 0x5A, 0x5E) },
    { 21, RGB(0x14, 0x14, 0x16) },
    { 22, RGB(0x4A, 0x4A, 0x4E) },
    { 23, RGB(0xE0, 0xE0, 0xE0) },
    { 24, RGB(0x45, 0x45, 0x40) },
};

// Copies a fixed table of index and colour pairs into a named colour table.
template <size_t N> TStyleColorTable BuiltIn(const QString& AName, const TStyleColor (&ATable)[N])
{
    TStyleColorTable table;
    table.Name = AName;
    for (const TStyleColor& c : ATable)
        table.Colors.insert(c.Index, c.Color);
    return table;
}

// Styles[0] stays empty; Custom is read only while HasCustom is true.
struct TStyleTables
{
    TStyleColorTable Styles[4];
    bool HasCustom = false;
    TStyleColorTable Custom;

    TStyleTables() { Reset(); }
    void Reset()
    {
        Styles[0] = TStyleColorTable();
        Styles[1] = BuiltIn(QStringLiteral("Silver"), kSilver);
        Styles[2] = BuiltIn(QStringLiteral("Gray"), kGreyBlue);
        Styles[3] = BuiltIn(QStringLiteral("Dark"), kDark);
        HasCustom = false;
        Custom = TStyleColorTable();
    }
};

TStyleTables& Tables()
{
    static TStyleTables tables;
    return tables;
}

// Unlike TColorToQColor, this resolves through the style tables.
QColor Q(TColor AColor)
{
    const TColor rgb = StyleColorToRGB(AColor);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

} // namespace

int ActiveStyle()
{
    return GStyle;
}

void SetActiveStyle(int AStyle)
{
    // An out-of-range style falls back to 0. Any call, even for the current style, drops the
    // custom table.
    GStyle = (AStyle >= 0 && AStyle <= 3) ? AStyle : 0;
    ClearCustomStyleColorTable();
}

TStyleColorTable StyleColorTable(int AStyle)
{
    // Style 0 and out-of-range styles give an empty table.
    if (AStyle < 1 || AStyle > 3)
        return TStyleColorTable();
    return Tables().Styles[AStyle];
}

void SetStyleColorTable(int AStyle, const TStyleColorTable& ATable)
{
    // Style 0 and out-of-range styles are ignored, so style 0 always keeps its classic colours.
    if (AStyle >= 1 && AStyle <= 3)
        Tables().Styles[AStyle] = ATable;
}

void SetCustomStyleColorTable(const TStyleColorTable& ATable)
{
    Tables().Custom = ATable;
    Tables().HasCustom = true;
}

void ClearCustomStyleColorTable()
{
    Tables().HasCustom = false;
    Tables().Custom = TStyleColorTable();
}

bool HasCustomStyleColorTable()
{
    return Tables().HasCustom;
}

bool IsStyleEnabled()
{
    return GStyleEnabled;
}

void SetStyleEnabled(bool AEnabled)
{
    GStyleEnabled = AEnabled;
}

void ResetStyleColors()
{
    GStyle = 0;
    GStyleEnabled = true;
    // Rebuilding the tables also undoes every SetStyleColorTable and the custom table.
    Tables().Reset();
}

TColor StyleColorToRGB(TColor AColor)
{
    // Plain RGB colours and the special values pass through unchanged.
    if ((AColor & clSystemColor) == 0 || AColor == clNone || AColor == clDefault)
        return AColor;
    if (GStyleEnabled) {
        // The low byte of a system colour is the index the tables are keyed by.
        const int index = int(AColor & 0xFF);
        const TStyleTables& tables = Tables();
        // A custom table replaces the style's table entirely: an index it lacks gets the classic
        // colour, not the style's.
        const TStyleColorTable& table = tables.HasCustom ? tables.Custom : tables.Styles[GStyle];
        const auto found = table.Colors.constFind(index);
        if (found != table.Colors.constEnd())
            return *found;
    }
    // With styles disabled, and for any index the table lacks, the classic system colour applies.
    return ColorToRGB(AColor);
}

QPalette StylePalette()
{
    QPalette p;
    p.setColor(QPalette::Window, Q(clBtnFace));
    p.setColor(QPalette::WindowText, Q(clWindowText));
    p.setColor(QPalette::Base, Q(clWindow));
    p.setColor(QPalette::AlternateBase, Q(clBtnFace));
    p.setColor(QPalette::Text, Q(clWindowText));
    p.setColor(QPalette::Button, Q(clBtnFace));
    p.setColor(QPalette::ButtonText, Q(clBtnText));
    p.setColor(QPalette::Light, Q(clBtnHighlight));
    p.setColor(QPalette::Midlight, Q(cl3DLight));
    p.setColor(QPalette::Mid, Q(clBtnShadow));
    p.setColor(QPalette::Dark, Q(clBtnShadow));
    p.setColor(QPalette::Shadow, Q(cl3DDkShadow));
    // The selection is darkened or lightened, as little as it takes, until
    // its text reads on it.
    const TColor highlight = ReadableTextColor(clHighlight, clHighlightText);
    p.setColor(QPalette::Highlight, QColor(GetRValue(highlight), GetGValue(highlight), GetBValue(highlight)));
    p.setColor(QPalette::HighlightedText, Q(clHighlightText));
    p.setColor(QPalette::ToolTipBase, Q(clInfoBk));
    p.setColor(QPalette::ToolTipText, Q(clInfoText));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Q(clGrayText));
    p.setColor(QPalette::Disabled, QPalette::WindowText, Q(clGrayText));
    p.setColor(QPalette::Disabled, QPalette::Text, Q(clGrayText));
    // The placeholder grey is adjusted against the window colour until it reads on it.
    const TColor placeholder = ReadableTextColor(clGrayText, clWindow);
    p.setColor(QPalette::PlaceholderText,
        QColor(GetRValue(placeholder), GetGValue(placeholder), GetBValue(placeholder)));
    return p;
}

namespace {

double RelativeLuminance(TColor ARgb)
{
    const auto linear = [](int AChannel) {
        const double c = AChannel / 255.0;
        // Undoes the sRGB gamma of one channel: values at or below 0.03928 scale linearly, the
        // rest follow the 2.4 power curve.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(GetRValue(ARgb)) + 0.7152 * linear(GetGValue(ARgb))
        + 0.0722 * linear(GetBValue(ARgb));
}

} // namespace

double ContrastRatio(TColor AColor1, TColor AColor2)
{
    const double l1 = RelativeLuminance(StyleColorToRGB(AColor1));
    const double l2 = RelativeLuminance(StyleColorToRGB(AColor2));
    // The ratio runs from 1 to 21; the 0.05 keeps black from dividing by zero. E.g. black on white
    // gives 1.05 / 0.05 = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

TColor ReadableTextColor(TColor AText, TColor ABack, double AMinRatio)
{
    const TColor text = StyleColorToRGB(AText);
    const TColor back = StyleColorToRGB(ABack);
    if (ContrastRatio(text, back) >= AMinRatio)
        return text;
    const TColor black = RGB(0, 0, 0);
    const TColor white = RGB(0xFF, 0xFF, 0xFF);
    // The text is moved towards black or white, whichever stands out more from the background.
    const TColor target = ContrastRatio(white, back) > ContrastRatio(black, back) ? white : black;
    // Steps of 1/32 of the way, the first that is enough.
    for (int step = 1; step < 32; ++step) {
        // Integer mixing: step 16 from a channel of 0x20 towards 0xFF gives 32 + 223 * 16 / 32 =
        // 32 + 111 = 143.
        const auto mix = [step](int AFrom, int ATo) { return AFrom + (ATo - AFrom) * step / 32; };
        const TColor candidate = RGB(mix(GetRValue(text), GetRValue(target)),
            mix(GetGValue(text), GetGValue(target)), mix(GetBValue(text), GetBValue(target)));
        if (ContrastRatio(candidate, back) >= AMinRatio)
            return candidate;
    }
    // When no step of the 31 reaches the ratio, pure black or white is returned, which may still
    // fall short of it.
    return target;
}

QStyle* ThemeStyle()
{
    // The Fusion style is created on the first call, and the same pointer is returned on every
    // later call.
    static QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}
