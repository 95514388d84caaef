/*
 * Tests TCanvas drawing into small white QImages, the bevel and push-button frame helpers,
 * clipping, fonts and the style colour functions. Each test paints inside its own block and reads
 * pixels only after that block ends and the canvas is destroyed. PixelAt turns each pixel into an
 * RGB TColor, so results compare directly with colour constants, and system colours are first
 * resolved with ColorToRGB. The fixture's TearDown calls ResetStyleColors, so a style chosen in
 * one test does not carry into the next.
 */
#include "common/ui/cuCanvas.h"

#include "common/ui/cuStyleColors.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The alpha byte is dropped: only red, green and blue are packed with RGB.
TColor PixelAt(const QImage& AImage, int AX, int AY)
{
    const QRgb p = AImage.pixel(AX, AY);
    return RGB(quint8(qRed(p)), quint8(qGreen(p)), quint8(qBlue(p)));
}

QImage WhiteImage(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The colours of a 4 x 4 frame drawn with two bevels into a 6 x 6 image at
// (1, 1): outer ring and inner ring, checked side by side and at corners.
struct TRing
{
    TColor TopLeft, BottomRight;
};

void ExpectRing(const QImage& AImage, int AInset, TRing ARing, const char* AName)
{
    // For the 4 x 4 frame at (1, 1), AInset 0 gives the outer ring from 1 to 4 on both axes, and
    // AInset 1 gives the inner ring from 2 to 3.
    const int l = 1 + AInset, t = 1 + AInset, r = 5 - AInset - 1, b = 5 - AInset - 1;
    // The ring colours may be system colour constants, so they are resolved to plain RGB before
    // they are compared with pixels.
    const TColor tl = ColorToRGB(ARing.TopLeft), br = ColorToRGB(ARing.BottomRight);
    EXPECT_EQ(PixelAt(AImage, l, t), tl) << AName << " top-left corner";
    // Only the top-left corner takes the light colour; the other three corners are expected in the
    // bottom-right colour.
    EXPECT_EQ(PixelAt(AImage, r, t), br) << AName << " top-right corner";
    EXPECT_EQ(PixelAt(AImage, l, b), br) << AName << " bottom-left corner";
    EXPECT_EQ(PixelAt(AImage, r, b), br) << AName << " bottom-right corner";
    // The inner ring is two pixels across (r - l == 1), so it has no side pixel between its
    // corners and only its corners are checked.
    if (r - l > 1) {
        EXPECT_EQ(PixelAt(AImage, l + 1, t), tl) << AName << " top";
        EXPECT_EQ(PixelAt(AImage, l + 1, b), br) << AName << " bottom";
        EXPECT_EQ(PixelAt(AImage, l, t + 1), tl) << AName << " left";
        EXPECT_EQ(PixelAt(AImage, r, t + 1), br) << AName << " right";
    }
}

class cuCanvasTest : public ::testing::Test
{
protected:
    void TearDown() override { ResetStyleColors(); }
};

} // namespace

TEST_F(cuCanvasTest, RectanglesCoverExactlyTheirPixelsAndLinesLeaveOutTheirEnd)
{
    QImage image = WhiteImage(8, 8);
    {
        TCanvas canvas(&image);
        // Right and bottom are exclusive, so this fill covers x 1 to 3 and y 1 to 2.
        canvas.FillRect(Rect(1, 1, 4, 3), clBlack);
        // The frame's inner pixel (6, 1) must stay white, and (7, 2), on its last column and last
        // row, must be red.
        canvas.FrameRect(Rect(5, 0, 8, 3), clRed);
        canvas.PenColor = clBlue;
        canvas.MoveTo(0, 6);
        // The line from (0, 6) to (4, 6) paints x 0 to 3; its end pixel (4, 6) stays white.
        canvas.LineTo(4, 6);
        canvas.MoveTo(7, 7);
        // Drawn upwards from (7, 7) to (7, 4), this line also leaves out its end, so (7, 4) stays
        // white.
        canvas.LineTo(7, 4);
        // Right is less than left and bottom less than top here, so the pixel (2, 2) keeps the
        // black of the earlier fill.
        canvas.FillRect(Rect(3, 3, 1, 1), clBlack); // empty: nothing
    }
    // Only the top-left 5 x 3 block is scanned, which holds the black fill and the white around
    // it.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PixelAt(image, x, y), (x >= 1 && x < 4 && y >= 1 && y < 3) ? clBlack : clWhite)
                << x << y;
    EXPECT_EQ(PixelAt(image, 6, 1), clWhite);
    EXPECT_EQ(PixelAt(image, 7, 2), clRed);
    EXPECT_EQ(PixelAt(image, 3, 6), clBlue);
    EXPECT_EQ(PixelAt(image, 4, 6), clWhite); // end point left out
    EXPECT_EQ(PixelAt(image, 7, 7), clBlue);
    EXPECT_EQ(PixelAt(image, 7, 5), clBlue);
    EXPECT_EQ(PixelAt(image, 7, 4), clWhite);
    EXPECT_EQ(PixelAt(image, 2, 2), clBlack);
}

TEST_F(cuCanvasTest, BevelsAndPushButtonFrames)
{
    struct TCase
    {
        const char* Name;
        // Edge 0 selects DrawPushButtonFrame, which then uses Pushed; a non-zero Edge is passed to
        // DrawEdge and Pushed is not used.
        unsigned Edge; // 0: push-button frame
        bool Pushed;
        TRing Outer, Inner;
    };
    // Raised draws light at top-left and dark at bottom-right; sunken swaps each pair, and a
    // pushed button frame is expected to look like the sunken bevel.
    const TCase cases[] = {
        { "raised", BDR_RAISEDOUTER | BDR_RAISEDINNER, false, { cl3DLight, cl3DDkShadow },
            { clBtnHighlight, clBtnShadow } },
        { "sunken", BDR_SUNKENOUTER | BDR_SUNKENINNER, false, { clBtnShadow, clBtnHighlight },
            { cl3DDkShadow, cl3DLight } },
        { "push button", 0, false, { clBtnHighlight, cl3DDkShadow }, { cl3DLight, clBtnShadow } },
        { "push button pushed", 0, true, { clBtnShadow, clBtnHighlight }, { cl3DDkShadow, cl3DLight } },
    };
    for (const TCase& c : cases) {
        QImage image = WhiteImage(6, 6);
        TRect r = Rect(1, 1, 5, 5);
        {
            TCanvas canvas(&image);
            if (c.Edge)
                DrawEdge(canvas, r, c.Edge, BF_RECT | BF_ADJUST);
            else
                DrawPushButtonFrame(canvas, r, c.Pushed);
        }
        // Both rings are taken off every side, so (1, 1, 5, 5) shrinks by two pixels on each side
        // to the empty (3, 3, 3, 3); the push-button frame shrinks it the same way.
        EXPECT_EQ(r, Rect(3, 3, 3, 3)) << c.Name;
        ExpectRing(image, 0, c.Outer, c.Name);
        ExpectRing(image, 1, c.Inner, c.Name);
        // The pixel outside the frame is untouched.
        EXPECT_EQ(PixelAt(image, 0, 0), clWhite) << c.Name;
    }
    // one side only, without adjusting
    QImage image = WhiteImage(4, 4);
    TRect r = Rect(0, 0, 4, 4);
    {
        TCanvas canvas(&image);
        // Only the bottom side of the sunken outer ring is drawn, and without BF_ADJUST the
        // rectangle is left as it was.
        DrawEdge(canvas, r, BDR_SUNKENOUTER, BF_BOTTOM);
    }
    EXPECT_EQ(r, Rect(0, 0, 4, 4));
    // The bottom row (y 3) takes the highlight, and the row above it stays white.
    EXPECT_EQ(PixelAt(image, 0, 3), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(image, 0, 2), clWhite);
}

TEST_F(cuCanvasTest, FocusRectangleInvertsAlternatePixels)
{
    QImage image = WhiteImage(6, 5);
    {
        TCanvas canvas(&image);
        canvas.DrawFocusRect(Rect(0, 0, 6, 5));
    }
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The focus rectangle inverts every other outline pixel: on white, pixels where x + y
            // is even turn black, and the inner pixels are untouched.
            const bool outline = x == 0 || y == 0 || x == 5 || y == 4;
            EXPECT_EQ(PixelAt(image, x, y), outline && (x + y) % 2 == 0 ? clBlack : clWhite) << x << "," << y;
        }
}

TEST_F(cuCanvasTest, SystemColoursFollowTheStyleOnlyWhileTheThemedLookIsOn)
{
    EXPECT_TRUE(IsStyleEnabled());
    EXPECT_EQ(StyleColorToRGB(clBtnFace), ColorToRGB(clBtnFace)); // style 0 keeps the classic table
    // Style 3 replaces the classic button face colour, while a plain colour such as clRed passes
    // through unchanged.
    SetActiveStyle(3);
    EXPECT_NE(StyleColorToRGB(clBtnFace), ColorToRGB(clBtnFace));
    EXPECT_EQ(StyleColorToRGB(clRed), clRed);
    // With the themed look off, the classic colour comes back even though style 3 is still
    // selected.
    SetStyleEnabled(false);
    EXPECT_EQ(StyleColorToRGB(clBtnFace), ColorToRGB(clBtnFace));
    // Asking for style 9 leaves ActiveStyle at 0, neither 3 nor 9.
    SetActiveStyle(9);
    EXPECT_EQ(ActiveStyle(), 0);
}

TEST_F(cuCanvasTest, FontPixelsAndChangeEvent)
{
    TFont font;
    int changes = 0;
    font.OnChange = [&] { ++changes; };
    font.SetSize(9);
    // Setting the size it already has fires no OnChange, so the two changes counted come from the
    // first size and the bold style.
    font.SetSize(9);
    font.SetStyle({ fsBold });
    EXPECT_EQ(changes, 2);
    // Points scale by 4/3 here: 9 points give exactly 12 pixels.
    EXPECT_EQ(font.PixelSize(), 12);
    font.SetSize(8);
    EXPECT_EQ(font.PixelSize(), 11); // MulDiv rounds 10.67 up
    TFont copy;
    // Assign carries over both the bold style and the 8-point size.
    copy.Assign(font);
    EXPECT_TRUE(copy.ToQFont().bold());
    EXPECT_EQ(copy.ToQFont().pixelSize(), 11);
}

TEST_F(cuCanvasTest, ClipIsIntersectedAndRestored)
{
    QImage image = WhiteImage(6, 6);
    {
        TCanvas canvas(&image);
        {
            // The guard puts back the canvas's clip when its block ends.
            TClipGuard guard(canvas);
            canvas.IntersectClip(Rect(0, 0, 3, 3));
            // The two clips intersect to (1, 1, 3, 3), so the fill below paints only x and y from
            // 1 to 2.
            canvas.IntersectClip(Rect(1, 1, 6, 6));
            canvas.FillRect(Rect(0, 0, 6, 6), clBlack);
        }
        // (5, 5) lies outside the earlier clip, so a red pixel there shows the clip was restored.
        canvas.FillRect(Rect(5, 5, 6, 6), clRed);
    }
    EXPECT_EQ(PixelAt(image, 0, 0), clWhite);
    EXPECT_EQ(PixelAt(image, 1, 1), clBlack);
    EXPECT_EQ(PixelAt(image, 2, 2), clBlack);
    EXPECT_EQ(PixelAt(image, 3, 3), clWhite);
    EXPECT_EQ(PixelAt(image, 5, 5), clRed);
}

TEST_F(cuCanvasTest, ThemedPushButtonStatesDrawDifferently)
{
    auto draw = [](TThemedState AState) {
        QImage image = WhiteImage(40, 24);
        TCanvas canvas(&image);
        DrawThemedElement(canvas, { tePushButton, AState }, Rect(0, 0, 40, 24));
        return image;
    };
    const QImage normal = draw(tsNormal), pressed = draw(tsPressed), disabled = draw(tsDisabled);
    // A normal themed button must paint something on the blank image, and its pressed state must
    // look different.
    EXPECT_NE(normal, WhiteImage(40, 24));
    EXPECT_NE(normal, pressed);
    EXPECT_NE(ThemedTextColor({ tePushButton, tsNormal }), ThemedTextColor({ tePushButton, tsDisabled }));
}
