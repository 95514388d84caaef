/*
 * Tests of the off-screen canvas that draws into a 32-bit buffer. Each test opens a paint with
 * BeginPaint over page rectangles and draws rectangles, lines, pictures or text. It reads buffer
 * pixels through the page-to-buffer conversion, then closes with EndPaint onto a throwaway image.
 * Colours are compared as six-digit hex strings, so a failure prints readable values, and blends
 * are checked against BlendChannel. The text tests compare text drawn by the painter with text
 * drawn from kept masks, and check how many masks there are, their byte limit and which ones are
 * kept.
 */
#include "bookings/unCanvasOver32.h"

#include "ChartTestSupport.h"

#include <QPainter>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class CanvasOver32Test : public ::testing::Test
{
protected:
    // The style colours are reset before and after each test, so clWindow, clHighlight and the
    // others map the same way in every test.
    void SetUp() override { ResetStyleColors(); }
    void TearDown() override
    {
        // A failed ASSERT returns from the test body with a paint still open; it is closed here
        // onto a 1 x 1 image.
        if (Canvas.Painting()) {
            QImage sink(1, 1, QImage::Format_RGB32);
            TCanvas dc(&sink);
            Canvas.EndPaint(dc);
        }
        ResetStyleColors();
    }

    // The screen and painting rectangles are the same, so the buffer's (0, 0) is the rectangle's
    // top-left corner.
    void Begin(const TRect& APaintingRect) { Canvas.BeginPaint(APaintingRect, APaintingRect); }
    QRgb At(int AX, int AY) const
    {
        return Canvas.Bitmap().pixel(Canvas.PageToBufferX(AX), Canvas.PageToBufferY(AY));
    }
    // The colour a new buffer is cleared to unless BeginPaint is given another.
    QRgb Window() const { return Rgb(clWindow); }

    TCanvasOver32 Canvas;
};

// The largest difference of one channel between two pictures of one size.
int LargestChannelDifference(const QImage& A, const QImage& B)
{
    // 256 exceeds any difference one channel can have (255), so every tolerance check fails on
    // pictures of different sizes.
    if (A.size() != B.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            largest = std::max({ largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b)) });
        }
    return largest;
}

} // namespace

TEST_F(CanvasOver32Test, PrimitivesAsATable)
{
    const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    struct TCase
    {
        const char* Name;
        std::function<void(TCanvasOver32&)> Draw;
        std::vector<std::pair<QPoint, QRgb>> Pixels;
    };
    const QRgb w = Window();
    // Red at alpha 128 over the window colour: the colour of each pixel of the blended frame,
    // corners included.
    const QRgb edge = Blend(red, clWindow, 128);
    // The rectangles are half-open: Rect(10, 10, 20, 20) covers 10..19, so pixels at 20 stay the
    // window colour. The pen is a one-pixel frame with the brush inside it. HorzLines over rows
    // 20..29 with a step of 5 marks the last row of each band, 24 and 29; VertLines with a step of
    // 4 marks columns 3 and 7.
    const std::vector<TCase> cases = {
        { "pen and brush", [&](TCanvasOver32& C) { C.Rectangle(Rect(10, 10, 20, 20), red, blue); },
            { { { 10, 10 }, Rgb(red) }, { { 19, 19 }, Rgb(red) }, { { 11, 11 }, Rgb(blue) },
                { { 18, 18 }, Rgb(blue) }, { { 20, 20 }, w }, { { 9, 10 }, w } } },
        { "no pen, no brush", [&](TCanvasOver32& C) { C.Rectangle(Rect(10, 10, 20, 20), clNone, clNone); },
            { { { 10, 10 }, w }, { { 15, 15 }, w } } },
        { "brush only", [&](TCanvasOver32& C) { C.Rectangle(Rect(10, 10, 20, 20), clNone, blue); },
            { { { 10, 10 }, Rgb(blue) }, { { 19, 19 }, Rgb(blue) }, { { 20, 19 }, w } } },
        { "blended frame: corners as edges",
            [&](TCanvasOver32& C) { C.Rectangle(Rect(10, 10, 20, 20), red, clNone, 128); },
            { { { 10, 10 }, edge }, { { 15, 10 }, edge }, { { 19, 10 }, edge }, { { 10, 19 }, edge },
                { { 19, 19 }, edge }, { { 10, 15 }, edge }, { { 15, 15 }, w } } },
        { "horizontal lines each 5 in 10",
            [&](TCanvasOver32& C) { C.HorzLines(Rect(0, 20, 30, 30), 5, red); },
            { { { 5, 23 }, w }, { { 5, 24 }, Rgb(red) }, { { 5, 25 }, w }, { { 5, 29 }, Rgb(red) },
                { { 5, 30 }, w }, { { 30, 24 }, w } } },
        { "vertical lines", [&](TCanvasOver32& C) { C.VertLines(Rect(0, 0, 10, 5), 4, red); },
            { { { 3, 2 }, Rgb(red) }, { { 7, 2 }, Rgb(red) }, { { 4, 2 }, w }, { { 3, 5 }, w } } },
        { "a line leaves out its end",
            [&](TCanvasOver32& C) {
                // Each line leaves out its end point in either direction: from (40, 20) up to (40,
                // 10) it covers rows 20 down to 11.
                C.Line(5, 5, 15, 5, red);
                C.Line(40, 20, 40, 10, blue);
            },
            { { { 5, 5 }, Rgb(red) }, { { 14, 5 }, Rgb(red) }, { { 15, 5 }, w }, { { 40, 20 }, Rgb(blue) },
                { { 40, 11 }, Rgb(blue) }, { { 40, 10 }, w } } },
        { "a system colour", [&](TCanvasOver32& C) { C.Rectangle(Rect(0, 0, 3, 3), clNone, clHighlight); },
            { { { 1, 1 }, Rgb(StyleColorToRGB(clHighlight)) } } },
        { "one pixel", [&](TCanvasOver32& C) { C.SetPixels(7, 8, red); },
            { { { 7, 8 }, Rgb(red) }, { { 8, 8 }, w } } },
        { "2^30 wide",
            [&](TCanvasOver32& C) {
                // Coordinates around 2^30 are clipped to the buffer. The far rectangle leaves (0,
                // 0) untouched, and the spans from -2^30 to 2^30 fill the full width of the
                // buffer.
                C.Rectangle(Rect(1 << 30, 0, (1 << 30) + 10, 10), red, blue);
                C.Rectangle(Rect(-(1 << 30), 30, 1 << 30, 32), clNone, blue, 255);
                C.HorzLines(Rect(-(1 << 30), 40, 1 << 30, 45), 5, red);
                C.Line(-(1 << 30), 47, 1 << 30, 47, red);
            },
            { { { 0, 0 }, w }, { { 99, 5 }, w }, { { 0, 30 }, Rgb(blue) }, { { 99, 31 }, Rgb(blue) },
                { { 50, 44 }, Rgb(red) }, { { 99, 47 }, Rgb(red) } } },
    };
    // Each case gets its own paint, so no pixels carry over from the case before.
    for (const TCase& c : cases) {
        Begin(Rect(0, 0, 100, 60));
        c.Draw(Canvas);
        for (const auto& [point, color] : c.Pixels)
            EXPECT_EQ(Hex(At(point.x(), point.y())), Hex(color))
                << c.Name << " at " << point.x() << "," << point.y();
        QImage sink(100, 60, QImage::Format_RGB32);
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
}

TEST_F(CanvasOver32Test, OriginVisibilityAndCopyToTheTarget)
{
    const TRect painting = Rect(100, 50, 200, 150);
    // The buffer takes the size of the painting rectangle (100 x 100), not of the screen
    // rectangle.
    Canvas.BeginPaint(Rect(80, 40, 300, 200), painting);
    EXPECT_EQ(Canvas.Bitmap().size(), QSize(100, 100));
    EXPECT_EQ(Canvas.Bitmap().format(), QImage::Format_RGB32);
    EXPECT_EQ(Canvas.ScreenRect(), Rect(80, 40, 300, 200));
    EXPECT_EQ(Canvas.PaintingRect(), painting);
    // Visibility is tested against the painting rectangle, and rectangles that only touch its
    // edges are not visible: (0, 0)-(100, 50) ends at its left and top, and (200, ...) starts at
    // its right edge.
    EXPECT_FALSE(Canvas.RectVisible(Rect(0, 0, 100, 50)));
    EXPECT_FALSE(Canvas.RectVisible(Rect(200, 60, 300, 70)));
    EXPECT_TRUE(Canvas.RectVisible(Rect(199, 149, 300, 300)));
    EXPECT_TRUE(Canvas.RectVisible(Rect(-(1 << 30), 60, 1 << 30, 61)));

    // Clipped to the painting rectangle, this covers page pixels 100..101, which are buffer pixels
    // 0..1; buffer pixel (2, 2) keeps the window colour.
    Canvas.Rectangle(Rect(99, 49, 102, 52), clNone, clRed);
    // The device context draws in page coordinates too.
    Canvas.DC().FillRect(Rect(150, 100, 151, 101), clBlue);
    EXPECT_EQ(Hex(Canvas.Bitmap().pixel(0, 0)), Hex(Rgb(clRed)));
    EXPECT_EQ(Hex(Canvas.Bitmap().pixel(1, 1)), Hex(Rgb(clRed)));
    EXPECT_EQ(Hex(Canvas.Bitmap().pixel(2, 2)), Hex(Window()));
    // Page (150, 100) minus the painting origin (100, 50) gives buffer pixel (50, 50).
    EXPECT_EQ(Hex(Canvas.Bitmap().pixel(50, 50)), Hex(Rgb(clBlue)));

    // The target is a canvas in page coordinates: the buffer lands at the
    // origin.
    QImage target(300, 200, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        TCanvas dc(&target);
        Canvas.EndPaint(dc);
    }
    EXPECT_FALSE(Canvas.Painting());
    EXPECT_EQ(Hex(target.pixel(100, 50)), Hex(Rgb(clRed)));
    EXPECT_EQ(Hex(target.pixel(150, 100)), Hex(Rgb(clBlue)));
    EXPECT_EQ(Hex(target.pixel(199, 149)), Hex(Window()));
    // Target pixels just outside the painting rectangle keep the black fill.
    EXPECT_EQ(Hex(target.pixel(99, 49)), Hex(qRgb(0, 0, 0)));
    EXPECT_EQ(Hex(target.pixel(200, 150)), Hex(qRgb(0, 0, 0)));
}

TEST_F(CanvasOver32Test, AFailedBeginLeavesNoBuffer)
{
    // A painting rectangle of zero width (left 5 = right 5) throws, and no paint is left open.
    EXPECT_THROW(Canvas.BeginPaint(Rect(0, 0, 10, 10), Rect(5, 5, 5, 9)), Exception);
    EXPECT_FALSE(Canvas.Painting());
}

TEST_F(CanvasOver32Test, DrawBlendsWithTheMasterAlphaAndClips)
{
    Begin(Rect(0, 0, 40, 20));
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(255, 0, 0, 255));
    // One fully transparent source pixel, which must leave the buffer as it was.
    picture.setPixel(1, 0, qRgba(0, 0, 255, 0));
    Canvas.Draw(10, 5, picture, 128);
    // A tolerance of 1 allows for the rounding of the blend.
    EXPECT_TRUE(SameColor(At(10, 5), Blend(clRed, clWindow, 128))) << Hex(At(10, 5));
    EXPECT_EQ(Hex(At(11, 5)), Hex(Window())); // transparent source pixel
    // Page x 14 lies past the 4-pixel-wide picture placed at x 10, so the window colour stays.
    EXPECT_EQ(Hex(At(14, 5)), Hex(Window()));
    // With the clip ending at 12, only columns 10 and 11 of the second picture are drawn.
    Canvas.SetClipRect(Rect(0, 0, 12, 20));
    Canvas.Draw(10, 10, picture, 255);
    EXPECT_EQ(Hex(At(11, 11)), Hex(Rgb(clRed)));
    EXPECT_EQ(Hex(At(12, 11)), Hex(Window()));
    Canvas.Draw(1 << 30, 1 << 30, picture, 255); // far away: nothing, no fault
}

namespace {

// Options, rectangle and offsets of one text case with the expected ink
// box in page coordinates (-1: not checked).
struct TTextCase
{
    const char* Name;
    QString Text;
    TCanvasOver32TextOptions Options;
    TRect Rect;
    int X, Y;
    // Called with the ink box found in the buffer, the canvas's TextHeight as the line height, and
    // the case's rectangle.
    std::function<void(const QRect& AInk, int ALineHeight, const TRect& ARect)> Check;
};

} // namespace

TEST_F(CanvasOver32Test, TextPlacedByItsOptions)
{
    const TRect r = Rect(20, 10, 220, 60);
    const QString word = QStringLiteral("Hxgy");
    const QString longText = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta");
    const std::vector<TTextCase> cases = {
        { "no horizontal option: absolute X", word, {}, r, 50, 30,
            [](const QRect& AInk, int, const TRect&) {
                // With no horizontal option, X is an absolute page x, not an offset from the
                // rectangle's left.
                EXPECT_NEAR(AInk.left(), 50, 2);
                EXPECT_GE(AInk.top(), 30);
                EXPECT_LT(AInk.top(), 36);
            } },
        { "left with offset", word, { ctoLeft, ctoTop }, r, 5, 2,
            [](const QRect& AInk, int, const TRect& ARect) {
                EXPECT_NEAR(AInk.left(), ARect.Left + 5, 2);
                EXPECT_GE(AInk.top(), ARect.Top + 2);
            } },
        { "right", word, { ctoRight, ctoTop }, r, 5, 0,
            [](const QRect& AInk, int, const TRect& ARect) {
                // The ink ends 5 pixels short of the right edge, give or take 2 for the glyphs'
                // side bearings.
                EXPECT_NEAR(AInk.right() + 1, ARect.Right - 5, 2);
            } },
        { "vertical centre", word, { ctoLeft, ctoVCenter }, r, 0, 0,
            [](const QRect& AInk, int, const TRect& ARect) {
                EXPECT_NEAR(AInk.center().y(), (ARect.Top + ARect.Bottom) / 2, 4);
            } },
        { "bottom", word, { ctoLeft, ctoBottom }, r, 0, 4,
            [](const QRect& AInk, int ALineHeight, const TRect& ARect) {
                // The bottom offset lifts the text by 4, and the ink stays within one line height
                // of that raised bottom.
                EXPECT_LE(AInk.bottom(), ARect.Bottom - 4);
                EXPECT_GT(AInk.top(), ARect.Bottom - 4 - ALineHeight - 1);
            } },
        { "word wrap", longText, { ctoLeft, ctoTop, ctoWordWrap }, Rect(20, 10, 120, 90), 0, 0,
            [](const QRect& AInk, int ALineHeight, const TRect& ARect) {
                // A text this long cannot fit in 100 pixels, so it must wrap to more than two
                // lines.
                EXPECT_GT(AInk.height(), 2 * ALineHeight);
                EXPECT_LE(AInk.right(), ARect.Right + 2);
            } },
        { "wrapped and centred vertically", QStringLiteral("one two"), { ctoLeft, ctoVCenter, ctoWordWrap },
            Rect(20, 10, 220, 90), 0, 0,
            [](const QRect& AInk, int, const TRect&) { EXPECT_NEAR(AInk.center().y(), 50, 5); } },
        { "end ellipsis", longText, { ctoLeft, ctoTop, ctoEndEllipsis }, Rect(20, 10, 120, 40), 0, 0,
            [](const QRect& AInk, int, const TRect& ARect) { EXPECT_LE(AInk.right(), ARect.Right); } },
        { "unclipped runs on", longText, { ctoLeft, ctoTop }, Rect(20, 10, 120, 40), 0, 0,
            [](const QRect& AInk, int, const TRect& ARect) { EXPECT_GT(AInk.right(), ARect.Right + 20); } },
        { "clipped", longText, { ctoLeft, ctoTop, ctoClip }, Rect(20, 10, 120, 40), 0, 0,
            [](const QRect& AInk, int, const TRect& ARect) {
                // Clipped text stops inside the rectangle but within 6 pixels of its edge, so it
                // is cut there, not ended early.
                EXPECT_LE(AInk.right(), ARect.Right - 1);
                EXPECT_GT(AInk.right(), ARect.Right - 6);
            } },
        { "a limit of 2^30", longText, { ctoLeft, ctoVCenter, ctoClip }, Rect(20, 10, 0x3FFFFFFF, 40), 0, 0,
            [](const QRect& AInk, int, const TRect&) {
                // A clip rectangle reaching nearly to 2^30 still starts the text at the left edge
                // and lets it run on.
                EXPECT_NEAR(AInk.left(), 20, 2);
                EXPECT_GT(AInk.right(), 250);
            } },
        { "right-aligned at 2^30 is far away", word, { ctoRight, ctoTop }, Rect(20, 10, 0x3FFFFFFF, 40), 0, 0,
            [](const QRect& AInk, int, const TRect&) { EXPECT_TRUE(AInk.isEmpty()); } },
    };
    for (const TTextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Begin(Rect(0, 0, 400, 120));
        Canvas.Font().SetColor(clBlack);
        Canvas.TextRect(c.Text, c.Rect, c.Options, c.X, c.Y);
        const QRect ink = InkBox(Canvas.Bitmap(), Window());
        // Only the case right-aligned at 2^30 expects no ink at all.
        EXPECT_EQ(ink.isEmpty(), std::string(c.Name) == "right-aligned at 2^30 is far away");
        c.Check(ink, Canvas.TextHeight(), c.Rect);
        QImage sink(400, 120, QImage::Format_RGB32);
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
}

// A blended text is expected to have exactly one ink colour: navy at alpha 100 over the window
// colour, with no edge pixels of other shades.
TEST_F(CanvasOver32Test, BlendedTextHasOneInkColour)
{
    Begin(Rect(0, 0, 200, 40));
    Canvas.Font().SetColor(clNavy);
    Canvas.Font().SetSize(12);
    Canvas.TextRect(QStringLiteral("Blended text"), Rect(0, 0, 200, 40), { ctoLeft, ctoVCenter }, 4, 0, 100);
    QSet<QRgb> colors;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (At(x, y) != Window())
                colors.insert(At(x, y));
    ASSERT_EQ(colors.size(), 1);
    EXPECT_TRUE(SameColor(*colors.begin(), Blend(clNavy, clWindow, 100))) << Hex(*colors.begin());
    // Empty text draws nothing.
    Canvas.TextRect(QString(), Rect(0, 0, 200, 40), {}, 0, 0, 100);
}

TEST_F(CanvasOver32Test, FixedMeasurerGivesTextSizes)
{
    // 7 pixels per character and 12 per line: "abc" is 21 wide, and "ab" is 14 whether or not a
    // paint is open.
    Canvas.SetMeasurer(std::make_shared<TFixedTextMeasurer>(7, 12));
    EXPECT_EQ(Canvas.TextWidth(QStringLiteral("abc")), 21);
    EXPECT_EQ(Canvas.TextHeight(), 12);
    Begin(Rect(0, 0, 10, 10));
    EXPECT_EQ(Canvas.TextWidth(QStringLiteral("ab")), 14);
}

// A kept text draws exactly what the plain text draws, paint after paint,
// through changes of its text, the font, the rectangle and the options: a
// kept form never shows a stale text or width.
TEST_F(CanvasOver32Test, KeptTextDrawsAsThePlainText)
{
    struct TStep
    {
        const char* Name;
        QString Text;
        int FontSize;
        bool Bold;
        TRect Rect;
        TCanvasOver32TextOptions Options;
        int Alpha;
        // Drawn from a mask (one full-colour line, not cut short with an
        // ellipsis); the others are drawn by the painter either way.
        bool Masked = true;
    };
    const TRect wide = Rect(10, 4, 230, 24);
    const TStep steps[] = {
        { "first paint", QStringLiteral("Order 12 Ivanov"), 9, false, wide, { ctoVCenter, ctoClip }, 255 },
        { "again, unchanged", QStringLiteral("Order 12 Ivanov"), 9, false, wide, { ctoVCenter, ctoClip },
            255 },
        { "narrower", QStringLiteral("Order 12 Ivanov"), 9, false, Rect(10, 4, 52, 24),
            { ctoVCenter, ctoClip }, 255 },
        { "moved", QStringLiteral("Order 12 Ivanov"), 9, false, Rect(31, 9, 140, 29), { ctoVCenter, ctoClip },
            255 },
        { "new text", QStringLiteral("Петров, 3 ночи"), 9, false, wide, { ctoVCenter, ctoClip }, 255 },
        { "bigger font", QStringLiteral("Петров, 3 ночи"), 12, false, wide, { ctoVCenter, ctoClip }, 255 },
        { "bold", QStringLiteral("Петров, 3 ночи"), 12, true, wide, { ctoVCenter, ctoClip }, 255 },
        { "right aligned", QStringLiteral("Петров, 3 ночи"), 12, true, wide,
            { ctoRight, ctoVCenter, ctoClip }, 255 },
        { "ellipsis", QStringLiteral("Петров, 3 ночи"), 12, true, Rect(10, 4, 60, 24),
            { ctoVCenter, ctoClip, ctoEndEllipsis }, 255, false },
        { "blended", QStringLiteral("Петров, 3 ночи"), 12, true, wide, { ctoVCenter, ctoClip }, 120, false },
        { "two lines", QStringLiteral("Room\r101"), 9, false, Rect(10, 4, 230, 60), { ctoVCenter }, 255,
            false },
        { "back to the first", QStringLiteral("Order 12 Ivanov"), 9, false, wide, { ctoVCenter, ctoClip },
            255 },
    };
    // One kept text serves every step, so any cached form left over from an earlier step would
    // show up as a difference.
    TCanvasText kept;
    const TRect area = Rect(0, 0, 240, 64);
    // Drawn by the painter the kept glyphs give the very pixels of the plain
    // text; from a mask the same glyphs within a step of the painter's
    // rounding.
    for (const bool masks : { false, true }) {
        Canvas.SetTextMasks(masks);
        for (const TStep& step : steps) {
            SCOPED_TRACE(std::string(step.Name) + (masks ? ", masks" : ", painter"));
            Canvas.Font().SetSize(step.FontSize);
            Canvas.Font().SetStyle(step.Bold ? TFontStyles { fsBold } : TFontStyles {});
            Begin(area);
            Canvas.TextRect(step.Text, step.Rect, step.Options, 2, 0, step.Alpha);
            // A deep copy, since the next BeginPaint reuses the buffer.
            const QImage plain = Canvas.Bitmap().copy();
            QImage sink(area.Right, area.Bottom, QImage::Format_RGB32);
            TCanvas dc(&sink);
            Canvas.EndPaint(dc);
            Begin(area);
            // The text is set on every step, even when it does not change, as a caller repeating a
            // paint would do.
            kept.SetText(step.Text);
            Canvas.TextRect(kept, step.Rect, step.Options, 2, 0, step.Alpha);
            // Only steps marked Masked are drawn from a mask when masks are on; the rest must
            // match the plain text pixel for pixel.
            if (masks && step.Masked) {
                EXPECT_LE(LargestChannelDifference(Canvas.Bitmap(), plain), 2);
                EXPECT_GT(Canvas.TextMaskCount(), 0);
            } else {
                EXPECT_TRUE(Canvas.Bitmap() == plain);
            }
            // Each step must leave some ink, so an empty result cannot pass as a match.
            EXPECT_FALSE(InkBox(Canvas.Bitmap(), Window()).isEmpty());
            Canvas.EndPaint(dc);
        }
    }
}

// A bar's text as the order chart draws it: black inside the bar, then the
// same text from the same x in grey from the bar's end up to a limit, over
// a coloured bar and the plain window. From masks and by the painter the
// glyphs cover the same pixels, whatever cuts them: the text's own clip,
// the canvas's clip, the buffer's edges, moved offsets.
TEST_F(CanvasOver32Test, MaskedTextsCoverWhatThePainterCovers)
{
    struct TCase
    {
        const char* Name;
        TRect Area; // the painting rectangle
        TRect CanvasClip; // empty: the whole area
        TPoint Offsets;
        TCanvasOver32TextOptions Options;
        int X; // the text's left end
    };
    const TCanvasOver32TextOptions own { ctoVCenter, ctoClip };
    const TCanvasOver32TextOptions canvas { ctoVCenter };
    const TCase cases[] = {
        { "whole", Rect(0, 0, 200, 40), {}, { 0, 0 }, own, 12 },
        { "the canvas clip cuts the rows and the grey end", Rect(0, 0, 200, 40), Rect(0, 14, 95, 40),
            { 0, 0 }, canvas, 12 },
        { "the text starts left of the painting", Rect(30, 0, 200, 40), {}, { 0, 0 }, own, 12 },
        { "the painting ends inside the grey part", Rect(0, 0, 80, 40), {}, { 0, 0 }, own, 12 },
        { "the painting ends inside the rows", Rect(0, 0, 200, 17), {}, { 0, 0 }, own, 12 },
        { "moved offsets", Rect(0, 0, 200, 40), {}, { -7, 3 }, own, 12 },
        { "the text starts left of the bar", Rect(0, 0, 200, 40), {}, { 0, 0 }, own, -9 },
    };
    const QString text = QStringLiteral("Order 17 Ivanov, Петров");
    const TRect bar = Rect(10, 8, 64, 28);
    // From the bar's right end to x 150, on the same rows as the bar.
    const TRect rest { bar.Right, bar.Top, 150, bar.Bottom };
    Canvas.Font().SetSize(10);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // [0] the bar alone, [1] by the painter, [2] from masks.
        QImage pictures[3];
        // The buffer x of the bar's right end: the column where the black ink ends and the grey
        // ink begins.
        int split = 0;
        for (int k = 0; k < 3; ++k) {
            // Picture 2 is drawn from masks; pictures 0 and 1 are drawn with masks off.
            Canvas.SetTextMasks(k == 2);
            TCanvasText kept(text);
            Canvas.BeginPaint(c.Area, c.Area);
            if (!c.CanvasClip.IsEmpty())
                Canvas.SetClipRect(c.CanvasClip);
            Canvas.SetOffsets(c.Offsets);
            Canvas.Rectangle(bar, clGray, 0x80C080, 180);
            if (k > 0) {
                Canvas.Font().SetColor(clWindowText);
                // Neither set of options has a horizontal option, so X is an absolute page x and
                // both calls start the text at the same place.
                Canvas.TextRect(kept, bar, c.Options, c.X, 0);
                Canvas.Font().SetColor(clGrayText);
                Canvas.TextRect(kept, rest, c.Options, c.X, 0);
            }
            split = Canvas.PageToBufferX(bar.Right);
            pictures[k] = Canvas.Bitmap().copy();
            // The black and grey texts share one mask, since text and font are the same. The
            // painter makes none.
            EXPECT_EQ(Canvas.TextMaskCount(), k == 2 ? 1 : 0);
            QImage sink(c.Area.Right, c.Area.Bottom, QImage::Format_RGB32);
            TCanvas dc(&sink);
            Canvas.EndPaint(dc);
        }
        EXPECT_LE(LargestChannelDifference(pictures[2], pictures[1]), 2);
        // The inked pixels left and right of the bar's end, and outside the
        // clip none.
        const QRect clip = c.CanvasClip.IsEmpty()
            ? pictures[0].rect()
            : QRect(c.CanvasClip.Left - c.Area.Left, c.CanvasClip.Top - c.Area.Top, c.CanvasClip.Width(),
                c.CanvasClip.Height());
        int inks[3][2] = {};
        int outside = 0;
        for (int y = 0; y < pictures[0].height(); ++y)
            for (int x = 0; x < pictures[0].width(); ++x)
                for (int k = 1; k < 3; ++k)
                    if (pictures[k].pixel(x, y) != pictures[0].pixel(x, y)) {
                        // Index 0 counts pixels left of the split, and 1 counts pixels from it
                        // onward.
                        ++inks[k][x >= split];
                        outside += !clip.contains(x, y);
                    }
        for (int side = 0; side < 2; ++side) {
            // The mask and painter counts may differ by 3 pixels or by a twentieth of the
            // painter's count, whichever is larger. With 400 inked pixels, that allows 20.
            EXPECT_NEAR(inks[2][side], inks[1][side], std::max(3, inks[1][side] / 20)) << side;
            EXPECT_GT(inks[1][side], 10) << side;
        }
        EXPECT_EQ(outside, 0);
    }
    // Ends with masks on, the state the other tests draw in.
    Canvas.SetTextMasks(true);
}

TEST_F(CanvasOver32Test, AChangedTextOrFontGetsANewMask)
{
    const TRect area = Rect(0, 0, 160, 24);
    const TRect rect = Rect(0, 0, 160, 24);
    TCanvasText kept(QStringLiteral("Order 1"));
    // Draws a text in a paint of its own and returns a deep copy of the buffer.
    const auto drawn = [&](TCanvasText& AText) {
        Begin(area);
        Canvas.TextRect(AText, rect, { ctoVCenter, ctoClip }, 2, 0);
        const QImage picture = Canvas.Bitmap().copy();
        QImage sink(160, 24, QImage::Format_RGB32);
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
        return picture;
    };
    const auto draw = [&] { return drawn(kept); };
    // What the painter draws for a text, to compare the masks with.
    const auto painted = [&](const QString& AText) {
        Canvas.SetTextMasks(false);
        TCanvasText other(AText);
        const QImage picture = drawn(other);
        Canvas.SetTextMasks(true);
        return picture;
    };
    Canvas.Font().SetColor(clBlack);
    const QImage one = painted(QStringLiteral("Order 1"));
    const QImage two = painted(QStringLiteral("Order 2"));
    // The two texts must differ clearly, or the comparisons below would prove nothing.
    ASSERT_GT(LargestChannelDifference(one, two), 100);
    EXPECT_LE(LargestChannelDifference(draw(), one), 2);
    EXPECT_EQ(Canvas.TextMaskCount(), 1);
    kept.SetText(QStringLiteral("Order 2"));
    EXPECT_LE(LargestChannelDifference(draw(), two), 2);
    // A changed text gets a mask of its own, and the first one is still kept: two in all.
    EXPECT_EQ(Canvas.TextMaskCount(), 2);
    // Drawn again, the kept mask serves.
    draw();
    EXPECT_EQ(Canvas.TextMaskCount(), 2);
    // Another font: the masks of the old one go.
    Canvas.Font().SetStyle({ fsBold });
    const QImage bold = painted(QStringLiteral("Order 2"));
    EXPECT_GT(LargestChannelDifference(bold, two), 100);
    EXPECT_LE(LargestChannelDifference(draw(), bold), 2);
    // After the change of font, only the mask just made for the bold font remains.
    EXPECT_EQ(Canvas.TextMaskCount(), 1);
}

TEST_F(CanvasOver32Test, TextMasksStayWithinTheirLimit)
{
    EXPECT_EQ(Canvas.TextMaskLimit(), TCanvasOver32::DefaultTextMaskLimit);
    // 16 KiB, well below the default, so that 120 different texts must push out earlier masks.
    const size_t limit = 16 * 1024;
    Canvas.SetTextMaskLimit(limit);
    const TRect area = Rect(0, 0, 200, 24);
    Canvas.Font().SetColor(clBlack);
    std::vector<std::unique_ptr<TCanvasText>> texts;
    for (int i = 0; i < 120; ++i) {
        texts.push_back(std::make_unique<TCanvasText>(QStringLiteral("Order %1 Smith-Johnson").arg(i)));
        Begin(area);
        Canvas.TextRect(*texts.back(), area, { ctoVCenter, ctoClip }, 2, 0);
        // The kept masks stay within the limit after every draw, not only at the end.
        EXPECT_LE(Canvas.TextMaskBytes(), limit);
        ASSERT_FALSE(InkBox(Canvas.Bitmap(), Window()).isEmpty());
        QImage sink(200, 24, QImage::Format_RGB32);
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
    const int kept = Canvas.TextMaskCount();
    EXPECT_GT(kept, 2);
    // Masks were made and some were dropped: more than 2 are kept, but fewer than all 120.
    EXPECT_LT(kept, 120);
    // The latest masks are the ones kept: drawing the last text again makes
    // none; an early one is made again, and its picture is whole.
    Begin(area);
    Canvas.TextRect(*texts.back(), area, { ctoVCenter, ctoClip }, 2, 0);
    EXPECT_EQ(Canvas.TextMaskCount(), kept);
    // Clears the area, so the picture below holds only the first text.
    Canvas.Rectangle(area, clNone, clWindow);
    Canvas.TextRect(*texts.front(), area, { ctoVCenter, ctoClip }, 2, 0);
    const QImage early = Canvas.Bitmap().copy();
    EXPECT_LE(Canvas.TextMaskBytes(), limit);
    QImage sink(200, 24, QImage::Format_RGB32);
    {
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
    // With masks off, the painter draws the reference picture for the remade mask.
    Canvas.SetTextMasks(false);
    Begin(area);
    Canvas.TextRect(*texts.front(), area, { ctoVCenter, ctoClip }, 2, 0);
    EXPECT_LE(LargestChannelDifference(early, Canvas.Bitmap()), 2);
    // A limit below one mask keeps none: the painter draws.
    EXPECT_EQ(Canvas.TextMaskCount(), 0);
    TCanvas dc(&sink);
    Canvas.EndPaint(dc);
    Canvas.SetTextMasks(true);
    Canvas.SetTextMaskLimit(64);
    EXPECT_EQ(Canvas.TextMaskCount(), 0);
    Begin(area);
    Canvas.TextRect(*texts.front(), area, { ctoVCenter, ctoClip }, 2, 0);
    // A 64-byte limit cannot hold a single mask, so none is kept, yet the text still comes out as
    // before.
    EXPECT_EQ(Canvas.TextMaskCount(), 0);
    EXPECT_LE(LargestChannelDifference(early, Canvas.Bitmap()), 2);
}

TEST_F(CanvasOver32Test, TheBufferIsUsedAgainWhileACopyKeepsItsPixels)
{
    // A second paint of the same size starts in its clear colour; a copy of
    // the first buffer kept by the caller is not painted over.
    const TRect rect = Rect(0, 0, 50, 20);
    Begin(rect);
    Canvas.Rectangle(rect, clNone, clRed);
    // A shallow copy of the buffer, which must keep the red pixels once the buffer is painted
    // again.
    const QImage kept = Canvas.Bitmap();
    QImage sink(50, 20, QImage::Format_RGB32);
    {
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
    for (const TColor clear : { clYellow, clWindow }) {
        // The third argument is the colour the buffer is cleared to, here yellow and then the
        // window colour.
        Canvas.BeginPaint(rect, rect, clear);
        EXPECT_EQ(Hex(At(0, 0)), Hex(Rgb(clear)));
        EXPECT_EQ(Hex(At(49, 19)), Hex(Rgb(clear)));
        Canvas.Rectangle(Rect(0, 0, 10, 10), clNone, clBlue, 128);
        // The blend is over the clear colour of this paint, not over the red left from the first
        // one.
        EXPECT_EQ(Hex(At(0, 0)), Hex(Blend(clBlue, clear, 128)));
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
    EXPECT_EQ(Hex(kept.pixel(0, 0)), Hex(Rgb(clRed)));
    EXPECT_EQ(Hex(kept.pixel(49, 19)), Hex(Rgb(clRed)));
}

TEST_F(CanvasOver32Test, TextClipFollowsMovedOffsets)
{
    // The same text in the canvas's clip (and in a clip of its own) before
    // and after the offsets move: the ink moves with them and stays inside
    // the moved clip.
    const QString text = QStringLiteral("WWWWWWWWWWWW");
    const TRect rect = Rect(10, 5, 40, 35);
    for (const bool own : { false, true }) {
        SCOPED_TRACE(own);
        const TCanvasOver32TextOptions options = own
            ? TCanvasOver32TextOptions { ctoLeft, ctoVCenter, ctoClip }
            : TCanvasOver32TextOptions { ctoLeft, ctoVCenter };
        Begin(Rect(0, 0, 120, 40));
        Canvas.SetClipRect(rect);
        Canvas.Font().SetColor(clBlack);
        // Twelve wide letters in a 30-pixel rectangle run past it, so only the clip stops the ink.
        Canvas.TextRect(text, rect, options, 0, 0);
        const QRect first = InkBox(Canvas.Bitmap(), Window());
        ASSERT_FALSE(first.isEmpty());
        // The rectangle's right edge of 40 is excluded, so the ink ends at 39 or before.
        EXPECT_LE(first.right(), 39);
        // Wipes the first text before the offsets move.
        Canvas.Rectangle(rect, clNone, clWindow);
        Canvas.SetOffsets(TPoint { 30, 0 });
        Canvas.TextRect(text, rect, options, 0, 0);
        // The ink box moves exactly with the offsets, so the clip moves with them as well.
        EXPECT_EQ(InkBox(Canvas.Bitmap(), Window()), first.translated(30, 0));
        QImage sink(120, 40, QImage::Format_RGB32);
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
}

TEST_F(CanvasOver32Test, BlendedFillsMatchTheFormulaOnEveryPixel)
{
    // Rows wider than the eight and four pixels done at once and with a
    // rest of three, over pixels of every kind, at alphas from the ends of
    // the range.
    for (const int alpha : { 1, 77, 128, 180, 254 }) {
        SCOPED_TRACE(alpha);
        Begin(Rect(0, 0, 40, 2));
        std::vector<QRgb> before;
        // Fifteen different colours under the fill; at x 1, for example, the colour is RGB(37, 96,
        // 202).
        for (int x = 0; x < 15; ++x) {
            const TColor c = RGB((x * 37) % 256, (x * 91 + 5) % 256, 255 - (x * 53) % 256);
            Canvas.SetPixels(3 + x, 1, c);
            before.push_back(Rgb(c));
        }
        const TColor src = RGB(200, 17, 255);
        // 15 pixels wide, from x 3 to x 17, which is one run of 8, one of 4 and a rest of 3.
        Canvas.Rectangle(Rect(3, 1, 18, 2), clNone, src, alpha);
        for (int x = 0; x < 15; ++x) {
            const QRgb s = Rgb(src), d = before[size_t(x)];
            const QRgb want = qRgb(BlendChannel(qRed(s), qRed(d), alpha),
                BlendChannel(qGreen(s), qGreen(d), alpha), BlendChannel(qBlue(s), qBlue(d), alpha));
            EXPECT_EQ(Hex(At(3 + x, 1)), Hex(want)) << x;
        }
        // The pixel just past the fill is left alone.
        EXPECT_EQ(Hex(At(18, 1)), Hex(Window()));
        QImage sink(40, 2, QImage::Format_RGB32);
        TCanvas dc(&sink);
        Canvas.EndPaint(dc);
    }
}
