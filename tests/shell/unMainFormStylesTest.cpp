/*
 * Tests the style services: parsing style text into a colour table, loading the three built-in
 * styles on their first use, falling back to classic for numbers outside 1 to 3, and applying a
 * style file read from disk. Each built-in style's file is loaded once and then kept, so a later
 * change of its table survives a re-apply. TearDown clears both the colour tables and the record
 * of loaded styles, so every test starts from the built-in colours with nothing loaded.
 */
#include "shell/unMainFormStyles.h"

#include "support/TestUtils.h"

#include <QApplication>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MainFormStylesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ResetStyleColors();
        ResetLoadedStyles();
    }
};

TEST_F(MainFormStylesTest, ParsesValidStylesAndRejectsTheRest)
{
    TStyleColorTable table;
    // A valid text has a Style root with a Name and at least one Color, each with an integer Index
    // and a six-digit '#' hex Value; this one carries two colours.
    ASSERT_TRUE(ParseStyleText(R"(<Style Name="Mine"><Color Index="15" Value="#102030"/>
        <Color Index="5" Value="#FFFFFF"/></Style>)",
        table));
    EXPECT_EQ(table.Name, QStringLiteral("Mine"));
    ASSERT_EQ(table.Colors.size(), 2);
    // Each hex pair becomes one channel: "#102030" gives red 0x10, green 0x20, blue 0x30.
    EXPECT_EQ(table.Colors.value(15), RGB(0x10, 0x20, 0x30));

    // Each entry breaks one rule: empty text, no colour, no name, a root other than Style, index
    // 31 or -1 (both rejected), a non-numeric index, a value without '#', a non-hex digit, the
    // three-digit short form, the same index twice, an unclosed root, and binary bytes.
    const char* invalid[] = {
        "",
        "<Style Name=\"A\"></Style>", // no colour
        "<Style><Color Index=\"5\" Value=\"#FFFFFF\"/></Style>", // no name
        "<Theme Name=\"A\"><Color Index=\"5\" Value=\"#FFFFFF\"/></Theme>",
        "<Style Name=\"A\"><Color Index=\"31\" Value=\"#FFFFFF\"/></Style>",
        "<Style Name=\"A\"><Color Index=\"-1\" Value=\"#FFFFFF\"/></Style>",
        "<Style Name=\"A\"><Color Index=\"x\" Value=\"#FFFFFF\"/></Style>",
        "<Style Name=\"A\"><Color Index=\"5\" Value=\"FFFFFF\"/></Style>",
        "<Style Name=\"A\"><Color Index=\"5\" Value=\"#FFFFFG\"/></Style>",
        "<Style Name=\"A\"><Color Index=\"5\" Value=\"#FFF\"/></Style>",
        "<Style Name=\"A\"><Color Index=\"5\" Value=\"#FFFFFF\"/><Color Index=\"5\" "
        "Value=\"#000000\"/></Style>",
        "<Style Name=\"A\"><Color Index=\"5\" Value=\"#FFFFFF\"/>", // not closed
        "\x01\x02\x03 binary",
    };
    for (const char* text : invalid) {
        // Each text is parsed into a fresh copy of the good table, so the name check below shows
        // that a failed parse leaves the output's name as it was.
        TStyleColorTable untouched = table;
        EXPECT_FALSE(ParseStyleText(QByteArray(text), untouched)) << text;
        EXPECT_EQ(untouched.Name, table.Name);
    }
}

TEST_F(MainFormStylesTest, BuiltInStylesLoadOnFirstUseAndApply)
{
    // Indexed by style number minus one: style 1 is "Silver", style 3 is "Dark".
    const char* names[] = { "Silver", "Gray", "Dark" };
    for (int style = 1; style <= 3; ++style) {
        // mark the colour service's table so the loaded file shows
        TStyleColorTable marked;
        marked.Name = QStringLiteral("marked");
        marked.Colors.insert(15, RGB(1, 2, 3));
        SetStyleColorTable(style, marked);
        // The first apply loads the built-in file over the marked table, so the name becomes the
        // file's name and the button face is no longer RGB(1, 2, 3).
        ApplyVisualStyle(style);
        EXPECT_EQ(ActiveStyle(), style);
        EXPECT_EQ(StyleColorTable(style).Name, QString::fromLatin1(names[style - 1]));
        EXPECT_NE(StyleColorToRGB(clBtnFace), RGB(1, 2, 3));
        // The application palette's Button colour follows the style's button face; masking with
        // 0xFFFFFF drops the alpha byte that rgb() adds.
        EXPECT_EQ(QApplication::palette().color(QPalette::Button).rgb() & 0xFFFFFF,
            QColor(GetRValue(StyleColorToRGB(clBtnFace)), GetGValue(StyleColorToRGB(clBtnFace)),
                GetBValue(StyleColorToRGB(clBtnFace)))
                    .rgb()
                & 0xFFFFFF);
        // loaded once: a later change of the table stays
        SetStyleColorTable(style, marked);
        ApplyVisualStyle(style);
        EXPECT_EQ(StyleColorToRGB(clBtnFace), RGB(1, 2, 3));
    }
    // All three built-in styles leave the application on the Fusion style.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // the dark file has the colours the service had built in
    ResetStyleColors();
    const TStyleColorTable builtIn = StyleColorTable(3);
    ResetLoadedStyles();
    ApplyVisualStyle(3);
    EXPECT_EQ(StyleColorTable(3).Colors, builtIn.Colors);
}

TEST_F(MainFormStylesTest, StylesOutsideTheRangeApplyClassic)
{
    // A built-in style is applied first, so the fall-back to classic is a visible change.
    ApplyVisualStyle(2);
    for (int style : { -1, 4, 1000 }) {
        ApplyVisualStyle(style);
        EXPECT_EQ(ActiveStyle(), 0) << style;
        // Under classic, the style colour of clBtnFace equals its plain system conversion.
        EXPECT_EQ(StyleColorToRGB(clBtnFace), ColorToRGB(clBtnFace));
    }
}

TEST_F(MainFormStylesTest, StyleFileAppliesOnlyWhenValid)
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("good.vsf"));
    const QString bad = folder.filePath(QStringLiteral("bad.vsf"));
    WriteWholeFile(good, QByteArray("<Style Name=\"Mine\"><Color Index=\"15\" Value=\"#112233\"/></Style>"));
    // The only difference from the good file is the missing '#' in the value, which the parser
    // rejects.
    WriteWholeFile(bad, QByteArray("<Style Name=\"Mine\"><Color Index=\"15\" Value=\"112233\"/></Style>"));
    ApplyVisualStyle(1);
    const TColor silverFace = StyleColorToRGB(clBtnFace);
    // A bad file, a missing file and a folder path all fail and leave the Silver colours in place,
    // with no custom table recorded.
    EXPECT_FALSE(ApplyStyleFile(bad));
    EXPECT_FALSE(ApplyStyleFile(folder.filePath(QStringLiteral("missing.vsf"))));
    EXPECT_FALSE(ApplyStyleFile(folder.path()));
    EXPECT_EQ(StyleColorToRGB(clBtnFace), silverFace);
    EXPECT_FALSE(HasCustomStyleColorTable());
    ASSERT_TRUE(ApplyStyleFile(good));
    EXPECT_EQ(StyleColorToRGB(clBtnFace), RGB(0x11, 0x22, 0x33));
    // A style file changes the colours but keeps the active style number.
    EXPECT_EQ(ActiveStyle(), 1);
    // the next style switch replaces it
    ApplyVisualStyle(1);
    EXPECT_EQ(StyleColorToRGB(clBtnFace), silverFace);
}

} // namespace
