#include "common/ui/cuStyleColors.h"

#include <gtest/gtest.h>

namespace {

class StyleColorsTest : public ::testing::Test
{
protected:
    void TearDown() override { ResetStyleColors(); }
};

TColor ToColor(const QColor& AColor)
{
    return RGB(quint8(AColor.red()), quint8(AColor.green()), quint8(AColor.blue()));
}

TEST_F(StyleColorsTest, ContrastRatioFollowsWcag)
{
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(0, 0, 0), RGB(0xFF, 0xFF, 0xFF)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(0x77, 0x77, 0x77), RGB(0x77, 0x77, 0x77)), 1.0);
    // Symmetric, and #767676 is the lightest grey readable on white.
    EXPECT_NEAR(ContrastRatio(RGB(0xFF, 0xFF, 0xFF), RGB(0x76, 0x76, 0x76)), 4.54, 0.01);
    EXPECT_NEAR(ContrastRatio(RGB(0x76, 0x76, 0x76), RGB(0xFF, 0xFF, 0xFF)), 4.54, 0.01);
}

TEST_F(StyleColorsTest, ReadableTextColorKeepsGoodColoursAndMendsPoorOnes)
{
    const struct
    {
        TColor Text;
        TColor Back;
        bool Kept;
    } cases[] = {
        { RGB(0, 0, 0), RGB(0xFF, 0xFF, 0xFF), true }, { RGB(0xE0, 0xE0, 0xE0), RGB(0x2B, 0x2B, 0x2B), true },
        { RGB(0x00, 0x80, 0x00), RGB(0x2B, 0x2B, 0x2B), false }, // green amount on the dark window
        { RGB(0xFF, 0x00, 0x00), RGB(0x2B, 0x2B, 0x2B), false }, // red amount on the dark window
        { RGB(0xE0, 0xE0, 0xE0), RGB(0xF9, 0xFF, 0xC7), false }, // light text on a pale bar
        { RGB(0x80, 0x80, 0x80), RGB(0x80, 0x80, 0x80), false }, // the middle grey
    };
    for (const auto& c : cases) {
        const TColor result = ReadableTextColor(c.Text, c.Back);
        EXPECT_GE(ContrastRatio(result, c.Back), MinTextContrast) << std::hex << c.Text << " on " << c.Back;
        if (c.Kept) {
            EXPECT_EQ(result, c.Text);
        }
    }
    // A mended colour keeps its hue: the green stays greener than it is red.
    const TColor green = ReadableTextColor(RGB(0x00, 0x80, 0x00), RGB(0x2B, 0x2B, 0x2B));
    EXPECT_GT(GetGValue(green), GetRValue(green));
}

TEST_F(StyleColorsTest, EveryStyleShowsItsTextsReadably)
{
    // The text roles of the palette against the colours they are drawn on,
    // in the light styles and the dark one.
    const struct
    {
        QPalette::ColorRole Text;
        QPalette::ColorRole Back;
    } pairs[] = {
        { QPalette::WindowText, QPalette::Window },
        { QPalette::Text, QPalette::Base },
        { QPalette::ButtonText, QPalette::Button },
        { QPalette::HighlightedText, QPalette::Highlight },
        { QPalette::ToolTipText, QPalette::ToolTipBase },
        { QPalette::PlaceholderText, QPalette::Base },
    };
    for (int style = 0; style <= 3; ++style) {
        SetActiveStyle(style);
        const QPalette palette = StylePalette();
        for (const auto& p : pairs) {
            const double ratio
                = ContrastRatio(ToColor(palette.color(p.Text)), ToColor(palette.color(p.Back)));
            EXPECT_GE(ratio, MinTextContrast)
                << "style " << style << ", roles " << p.Text << " on " << p.Back;
        }
        // The placeholder stays a hint: not the colour of typed text.
        EXPECT_NE(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Text)) << style;
    }
}

} // namespace
