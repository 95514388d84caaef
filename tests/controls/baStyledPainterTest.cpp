/*
 * Checks TStyledPainter, which measures and draws a painter client's caption, image, signs and
 * frame with its styler's style and font. The fixture wires a TStaticStyler with a solid white
 * fill and black font into the painter and attaches a TTestClient. Every measurement and drawing
 * uses a fresh canvas whose measurer makes each character 6 x 10, so expected sizes can be worked
 * out by hand. Other tests follow the change requests the client logs in Flags when states, images
 * or stylers change, how themed modes choose element details, and that clipping is reset when a
 * client hook throws.
 */
#include "controls/baStyledPainter.h"

#include "PainterTestSupport.h"
#include "common/ui/cuStyleColors.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A painter over a static styler with a plain white look, and a client on
// it; measuring goes through the fixed measurer (6 x 10 per character).
class StyledPainterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Styler.Style().SetFillKind(fkSolid);
        Styler.Style().SetFillColor(clWhite);
        Styler.Font().SetColor(clBlack);
        Painter.SetStyler(&Styler);
        Client.SetPainter(&Painter);
        // Attaching the painter already posts requests; clearing Flags lets each test see only its
        // own.
        Client.Flags.clear();
    }
    void TearDown() override
    {
        // Detaches the client and resets the shared style colours, so no test passes its changes
        // on to the next.
        Client.SetPainter(nullptr);
        ResetStyleColors();
    }

    // Draws over the whole of a fresh white AW x AH image, using the fixture client unless another
    // one is given.
    QImage Draw(int AW, int AH, TTestClient* AClient = nullptr)
    {
        QImage image = WhiteImage(AW, AH);
        TCanvas canvas(&image);
        canvas.SetMeasurer(std::make_shared<TFixedTextMeasurer>(6, 10));
        (AClient ? AClient : &Client)->Draw(&canvas, Rect(0, 0, AW, AH));
        return image;
    }
    TPoint Measure(int AWidth)
    {
        QImage image = WhiteImage(1, 1);
        TCanvas canvas(&image);
        canvas.SetMeasurer(std::make_shared<TFixedTextMeasurer>(6, 10));
        return Painter.CalcSize(&Client, &canvas, AWidth);
    }
    void ContentRects(const TRect& ARect, TPoint& AImage, TRect& ACaption)
    {
        QImage image = WhiteImage(1, 1);
        TCanvas canvas(&image);
        canvas.SetMeasurer(std::make_shared<TFixedTextMeasurer>(6, 10));
        Painter.CalcContentRectsOf(&Client, &canvas, ARect, AImage, ACaption);
    }

    TStaticStyler Styler;
    TStyledPainter Painter;
    TTestClient Client;
};

} // namespace

TEST_F(StyledPainterTest, EmptyClientMeasuresTenPlusPaddingBordersAndSigns)
{
    // An empty client measures 10 x 10.
    EXPECT_EQ(Measure(0), Point(10, 10));
    Painter.Padding().SetBounds(1, 2, 3, 4);
    Styler.Style().SetEdgeOuter(ekSolid);
    Client.Signs[spLeft] = saBox;
    Client.Signs[spTop] = saBox;
    Client.Signs[spCenter] = saBox; // takes no room
    // Padding adds 1 + 3 across and 2 + 4 down, and the solid outer edge adds 1 on each side. The
    // left and top signs add 14 each on their own axis, while the centre sign adds nothing.
    EXPECT_EQ(Measure(0), Point(10 + 14 + 4 + 2, 10 + 14 + 6 + 2));
    // A given width replaces the measured width; the height is unchanged.
    EXPECT_EQ(Measure(50), Point(50, 10 + 14 + 6 + 2));
    // Allowing the default frame adds 1 more on each side: 30 + 2 and 32 + 2.
    Styler.SetOptions({ soAllowFrameDefault });
    EXPECT_EQ(Measure(0), Point(32, 34));

    TSinglePainter plain;
    TStyledPainter bare; // no styler: the base painter's box
    // Without a styler the painter measures 20 x 20, even with no canvas.
    EXPECT_EQ(bare.CalcSize(&Client, nullptr, 0), Point(20, 20));
}

TEST_F(StyledPainterTest, CaptionAndImageMeasure)
{
    Client.SetCaption("abc");
    // Three characters of 6 make 18 x 10.
    EXPECT_EQ(Measure(0), Point(18, 10));
    Client.SetImageIndex(0); // no list: the size is still reserved
    // Image 16 plus spacing 4 plus caption 18; the height is the taller of 16 and 10.
    EXPECT_EQ(Measure(0), Point(16 + 4 + 18, 16));
    Painter.SetLayout(ilTop);
    // ilTop stacks them: the width is the wider one, and the height is 16 + 4 + 10.
    EXPECT_EQ(Measure(0), Point(18, 16 + 4 + 10));
    Painter.SetOptions({ poNoImages });
    EXPECT_EQ(Measure(0), Point(18, 10));
    Painter.SetOptions({ poNoCaptions });
    Painter.SetLayout(ilLeft);
    // With captions off, only the 16 x 16 image remains.
    EXPECT_EQ(Measure(0), Point(16, 16));

    // a wrapped caption beside an image is measured in the width less the
    // image and the spacing
    Painter.SetOptions({ poWordWrap });
    Client.SetCaption("aaa bbb");
    QImage image = WhiteImage(1, 1);
    TCanvas canvas(&image);
    canvas.SetMeasurer(std::make_shared<TFixedTextMeasurer>(6, 10));
    TSize imageSize, captionSize;
    // Of width 50, 16 + 4 go to the image, so "aaa bbb" wraps in 30 into two lines of 18 x 10.
    // With width 0 it stays on one line of 7 × 6 = 42.
    Painter.MeasureContentOf(&Client, &canvas, 50, imageSize, captionSize);
    EXPECT_EQ(imageSize, (TSize { 16, 16 }));
    EXPECT_EQ(captionSize, (TSize { 18, 20 }));
    Painter.MeasureContentOf(&Client, &canvas, 0, imageSize, captionSize);
    EXPECT_EQ(captionSize, (TSize { 42, 10 }));
}

TEST_F(StyledPainterTest, AlignKinds)
{
    Client.SetCaption("abc");
    Client.SetImageIndex(1);
    struct TCase
    {
        TAlignKind Kind;
        int Right;
        int ImageX, CaptionX;
    };
    // Image 16, spacing 4 and caption 18 make 38 of content. In width 100, akCenter starts at (100
    // − 38) / 2 = 31, with the caption at 51. akOpposite keeps the image at 0 and puts the caption
    // at 100 − 18 = 82, and akEnd starts at 100 − 38 = 62. Vertically the image sits at (30 − 16)
    // / 2 = 7 and the caption at (30 − 10) / 2 = 10.
    const TCase cases[] = {
        { akCenter, 100, 31, 51 }, { akBegin, 100, 0, 20 }, { akOpposite, 100, 0, 82 },
        { akEnd, 100, 62, 82 }, { akCenter, 35, -1, 19 }, // 3 pixels too wide: 1 before the left edge
    };
    for (const TCase& c : cases) {
        Painter.SetAlignKind(c.Kind);
        TPoint imagePos;
        TRect caption;
        ContentRects(Rect(0, 0, c.Right, 30), imagePos, caption);
        EXPECT_EQ(imagePos.X, c.ImageX) << c.Kind << " " << c.Right;
        EXPECT_EQ(caption.Left, c.CaptionX) << c.Kind << " " << c.Right;
        EXPECT_EQ(imagePos.Y, 7);
        EXPECT_EQ(caption.Top, 10);
    }
    Painter.SetAlignKind(akCenter);
    // ilRight puts the caption first at 31 and the image after it at 31 + 18 + 4 = 53.
    Painter.SetLayout(ilRight);
    TPoint imagePos;
    TRect caption;
    ContentRects(Rect(0, 0, 100, 30), imagePos, caption);
    EXPECT_EQ(caption.Left, 31);
    EXPECT_EQ(imagePos.X, 53);
}

TEST_F(StyledPainterTest, NeededChanges)
{
    // Each change appends its requested bits to Flags: 3 for the first index, and only 1 when the
    // index then changes to 2.
    Client.SetImageIndex(3);
    EXPECT_EQ(Client.Flags.back(), 3);
    Client.SetImageIndex(2);
    EXPECT_EQ(Client.Flags.back(), 1);
    Client.SetCaption("x");
    EXPECT_EQ(Client.Flags.back(), 3);
    Client.Flags.clear();
    Client.MouseMove(true); // one style for every state: nothing
    EXPECT_TRUE(Client.Flags.empty());

    // In a themed mode, a hot change posts 3 where the static styler posted nothing.
    Styler.SetMode(smThemeStdBtn);
    Client.Flags.clear();
    Client.MouseMove(false);
    EXPECT_EQ(Client.Flags, std::vector<int> { 3 });

    // a push styler: a state whose style differs needs both
    TPushStyler push;
    push.Styles().Hot().SetFillColor(clRed);
    Painter.SetStyler(&push);
    Client.Flags.clear();
    Client.SetFocused(true);
    // Only Hot was given a different fill, so a focus change posts nothing and a hot change posts
    // 3.
    EXPECT_TRUE(Client.Flags.empty());
    Client.MouseMove(true);
    EXPECT_EQ(Client.Flags, std::vector<int> { 3 });
    Painter.SetStyler(&Styler);
}

TEST_F(StyledPainterTest, ImagesAndStylerPostAndLetGo)
{
    auto list = std::make_unique<TCustomImageList>(16, 16);
    // Setting the same list again still posts, so two 3s appear.
    Painter.SetImages(list.get());
    Painter.SetImages(list.get());
    EXPECT_EQ(Client.Flags, (std::vector<int> { 3, 3 }));
    list->Add(QImage());
    EXPECT_EQ(Client.Flags.back(), 3);
    // Destroying the list clears the painter's reference to it.
    list.reset();
    EXPECT_EQ(Painter.Images(), nullptr);

    Client.Flags.clear();
    auto styler = std::make_unique<TPushStyler>();
    Painter.SetStyler(styler.get());
    // Unlike the list, setting the same styler again posts nothing, leaving one 15 in all.
    Painter.SetStyler(styler.get());
    EXPECT_EQ(Client.Flags, std::vector<int> { 15 });
    styler->SetCursor(crHandPoint);
    // the first change also computes the transparency (a parent-coloured Adapt)
    EXPECT_EQ(Client.Flags.back(), 8 | 4);
    EXPECT_EQ(Painter.GetCursor(), crHandPoint);
    // Destroying the styler clears the painter's reference, posts 15 and returns the cursor to
    // crDefault.
    styler.reset();
    EXPECT_EQ(Painter.Styler(), nullptr);
    EXPECT_EQ(Client.Flags.back(), 15);
    EXPECT_EQ(Painter.GetCursor(), crDefault);
}

TEST_F(StyledPainterTest, SignStripsOverlapInTheCorner)
{
    Painter.SetSignsSpacing(10);
    Client.Signs[spLeft] = saBox;
    Client.Signs[spTop] = saBox;
    // Each 10 pixel strip gets a 5 x 5 box centred in it, covering 3..7 around 5 and 18..22 around
    // 20. The strips overlap in the corner, but nothing is drawn there.
    const QImage image = Draw(40, 40);
    // left strip (0, 0, 10, 40): centre (5, 20); top strip (0, 0, 40, 10): centre (20, 5)
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool left = x >= 3 && x <= 7 && y >= 18 && y <= 22;
            const bool top = x >= 18 && x <= 22 && y >= 3 && y <= 7;
            ASSERT_EQ(PixelAt(image, x, y), left || top ? clBlack : clWhite) << x << "," << y;
        }
}

TEST_F(StyledPainterTest, ArrowSignsAtBothSizesWithShade)
{
    Styler.Style().SetCaptionShade(okYes);
    Styler.Style().SetShadeColor(clRed);
    Client.Signs[spCenter] = saArrowRight;
    // S 2: centre (10, 10), box top-left (9, 8), 3 x 5
    QImage image = Draw(20, 20);
    for (int y = 8; y <= 12; ++y)
        EXPECT_EQ(PixelAt(image, 9, y), clBlack) << y;
    EXPECT_EQ(PixelAt(image, 10, 9), clBlack);
    EXPECT_EQ(PixelAt(image, 10, 11), clBlack);
    EXPECT_EQ(PixelAt(image, 11, 10), clBlack);
    EXPECT_EQ(PixelAt(image, 10, 8), clWhite);
    // The shade is the arrow moved one pixel right and down in the shade colour, and shows only
    // where the arrow does not cover it.
    EXPECT_EQ(PixelAt(image, 12, 11), clRed); // shade one pixel down-right
    EXPECT_EQ(PixelAt(image, 10, 13), clRed);
    EXPECT_EQ(PixelAt(image, 8, 10), clWhite);

    // S 4: box top-left (8, 6), 5 x 9
    Styler.SetOptions({ soLargeSigns });
    Styler.Style().SetCaptionShade(okNone);
    image = Draw(20, 20);
    EXPECT_EQ(PixelAt(image, 8, 6), clBlack);
    EXPECT_EQ(PixelAt(image, 8, 14), clBlack);
    EXPECT_EQ(PixelAt(image, 12, 10), clBlack);
    EXPECT_EQ(PixelAt(image, 12, 9), clWhite);
    EXPECT_EQ(PixelAt(image, 7, 10), clWhite);
    EXPECT_EQ(PixelAt(image, 8, 15), clWhite);

    // up: 2S + 1 wide, S + 1 high, centred the same way
    Client.Signs[spCenter] = saArrowUp;
    image = Draw(20, 20);
    EXPECT_EQ(PixelAt(image, 10, 8), clBlack); // tip
    EXPECT_EQ(PixelAt(image, 6, 12), clBlack);
    EXPECT_EQ(PixelAt(image, 14, 12), clBlack);
    EXPECT_EQ(PixelAt(image, 10, 13), clWhite);
    EXPECT_EQ(PixelAt(image, 10, 7), clWhite);
}

TEST_F(StyledPainterTest, DefaultFrameFocusRectangleAndEqualContentRects)
{
    Styler.SetOptions({ soAllowFrameDefault });
    Styler.Style().SetOptions({ psoFocusRect });
    Client.Defaulted = true;
    // The default frame takes the outer pixel ring in clWindowFrame, and the focus rectangle
    // inside alternates black and white pixels.
    QImage image = Draw(8, 8);
    const TRect defaultedContent = Client.ContentRect;
    EXPECT_EQ(PixelAt(image, 0, 0), ColorToRGB(clWindowFrame));
    EXPECT_EQ(PixelAt(image, 7, 4), ColorToRGB(clWindowFrame));
    EXPECT_EQ(PixelAt(image, 1, 1), clWhite);
    EXPECT_EQ(PixelAt(image, 2, 2), clBlack); // focus rectangle on (2, 2, 6, 6)
    EXPECT_EQ(PixelAt(image, 3, 2), clWhite);
    EXPECT_EQ(PixelAt(image, 5, 3), clBlack);
    Client.Defaulted = false;
    image = Draw(8, 8);
    // The content rect is (1, 1, 7, 7) with or without the default frame, since allowing it
    // reserves the ring either way.
    EXPECT_EQ(Client.ContentRect, defaultedContent);
    EXPECT_EQ(Client.ContentRect, Rect(1, 1, 7, 7));
    EXPECT_EQ(PixelAt(image, 0, 0), clWhite);
    Client.MouseMove(true);
    Draw(8, 8, &Client);
    TPainterDrawFlags none;
    // After drawing, no draw flags remain from the hot change.
    EXPECT_TRUE(Client.GetDrawFlags() == none);
}

TEST_F(StyledPainterTest, ImageEffectsAndStretching)
{
    TCustomImageList list(2, 2);
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 0, 0));
    picture.setPixel(0, 0, qRgb(200, 0, 0));
    list.Add(picture);
    Painter.SetImages(&list);
    Painter.SetImagesWidth(2);
    Painter.SetImagesHeight(2);
    Client.SetImageIndex(0);
    // 2 x 2 image centred in 4 x 4: at (1, 1)
    EXPECT_EQ(PixelAt(Draw(4, 4), 1, 1), RGB(200, 0, 0));
    Styler.Style().SetImageEffects({ pieGray });
    // Gray turns red 200 into 60 on each channel.
    EXPECT_EQ(PixelAt(Draw(4, 4), 1, 1), RGB(60, 60, 60));
    Styler.Style().SetImageEffects({ pieGray, pieLight });
    const QImage light = Draw(4, 4);
    EXPECT_EQ(PixelAt(light, 1, 1), RGB(136, 136, 136)); // 60 + 100 * 195 div 255
    EXPECT_EQ(PixelAt(light, 2, 2), clWhite); // only image pixels take the effects

    // 16 x 16 stretched into 40 x 40, nearest pixel
    TCustomImageList big(16, 16);
    QImage numbered(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            numbered.setPixel(x, y, qRgb(x * 16, y * 16, 0));
    big.Add(numbered);
    Styler.Style().SetImageEffects({});
    Painter.SetImages(&big);
    Painter.SetImagesWidth(40);
    Painter.SetImagesHeight(40);
    // Each target pixel takes source column x × 16 / 40; for example, x 21 reads column 8, whose
    // red is 8 × 16 = 128.
    const QImage stretched = Draw(40, 40);
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 40; x += 3)
            ASSERT_EQ(stretched.pixel(x, y), qRgb(x * 16 / 40 * 16, y * 16 / 40 * 16, 0)) << x << "," << y;

    // index 0 without a list: the room is reserved, nothing is drawn
    Painter.SetImages(nullptr);
    Painter.SetImagesWidth(16);
    Painter.SetImagesHeight(16);
    EXPECT_EQ(Measure(0), Point(16, 16));
    EXPECT_EQ(Draw(20, 20), WhiteImage(20, 20));
}

TEST_F(StyledPainterTest, ThemedDrawingAndDetails)
{
    Client.SetCaption("Ok");
    EXPECT_EQ(Client.ParentBackgroundCalls, 0);
    Draw(60, 24);
    EXPECT_EQ(Client.ParentBackgroundCalls, 0); // opaque and classic
    Styler.SetMode(smThemeStdBtn);
    const QImage normal = Draw(60, 24);
    // The themed button asks the client for its parent background once and counts as transparent.
    EXPECT_EQ(Client.ParentBackgroundCalls, 1);
    Client.LeftButtonDown();
    Client.MouseMove(true);
    const QImage pressed = Draw(60, 24);
    EXPECT_NE(normal, pressed);
    // Pressed and hot together map to the pressed push button.
    EXPECT_EQ(Painter.ThemedDetailsOf(&Client), (TThemedElementDetails { tePushButton, tsPressed }));
    EXPECT_TRUE(Painter.GetTransparent());

    struct TCase
    {
        TStylerMode Mode;
        TPainterClientStates State;
        TThemedElementDetails Details;
    };
    // Each row gets its element from the mode and its state from the forced client states. For
    // example, a header shows checked as pressed and pressed as hot, and a tool button that is
    // pressed, hot and checked shows as pressed.
    const TCase cases[] = {
        { smThemeHeader, { psChecked }, { teHeaderItem, tsPressed } },
        { smThemeHeader, { psPressed }, { teHeaderItem, tsHot } },
        { smThemeStdBtn, { psDisabled, psHot }, { tePushButton, tsDisabled } },
        { smThemeStdBtn, { psHot }, { tePushButton, tsHot } },
        { smThemeToolBtn, { psChecked, psHot }, { teToolButton, tsCheckedHot } },
        { smThemeToolBtn, { psChecked }, { teToolButton, tsChecked } },
        { smThemeToolBtn, { psPressed, psHot, psChecked }, { teToolButton, tsPressed } },
        { smThemeStatusPane, { psHot }, { teStatusPane, tsNormal } },
    };
    for (const TCase& c : cases) {
        Styler.SetMode(c.Mode);
        TTestClient client(&Painter);
        client.SetForceState(c.State);
        EXPECT_EQ(Painter.ThemedDetailsOf(&client), c.Details) << c.Mode;
    }
    Styler.SetMode(smThemeStdBtn);
    Styler.SetOptions({ soAllowFrameDefault });
    TTestClient defaulted(&Painter);
    defaulted.Defaulted = true;
    // With the default frame allowed, a defaulted client maps to tsDefaulted.
    EXPECT_EQ(Painter.ThemedDetailsOf(&defaulted), (TThemedElementDetails { tePushButton, tsDefaulted }));
}

TEST_F(StyledPainterTest, StdButtonCaptionMovesUpInClassicDrawing)
{
    Client.SetCaption("Ok");
    Draw(60, 24);
    const TRect classic = Client.CaptionRect;
    Styler.SetMode(smThemeStdBtn);
    // With styling off, the themed standard button draws classically, and its caption sits one
    // pixel higher than in the opaque drawing.
    SetStyleEnabled(false);
    Draw(60, 24);
    EXPECT_EQ(Client.CaptionRect.Top, classic.Top - 1);
    EXPECT_EQ(Client.CaptionRect.Left, classic.Left);
    // okInClassicMode instead shifts the caption one pixel right and leaves its top where the
    // opaque drawing put it.
    Styler.Style().SetContentOffset(okInClassicMode);
    Draw(60, 24);
    EXPECT_EQ(Client.CaptionRect.Top, classic.Top);
    EXPECT_EQ(Client.CaptionRect.Left, classic.Left + 1);
}

TEST_F(StyledPainterTest, ClipIsRestoredWhenAClientHookRaises)
{
    Client.ThrowInContent = true;
    QImage image = WhiteImage(20, 20);
    TCanvas canvas(&image);
    // The hook's exception leaves Draw, yet the canvas clipping is reset. The canvas still
    // measures afterwards: a one-line caption is one line high.
    EXPECT_THROW(Client.Draw(&canvas, Rect(0, 0, 20, 20)), std::runtime_error);
    EXPECT_FALSE(canvas.Painter().hasClipping());
    Client.ThrowInContent = false;
    Client.SetCaption("x");
    EXPECT_EQ(Painter.CalcSize(&Client, &canvas, 0).Y, canvas.Measurer().LineHeight());
}

TEST_F(StyledPainterTest, Screenshot)
{
    // a row of buttons for a person to look at: build/test/tests/styled-painter.png
    TPushStyler push;
    push.Styles().Adapt().SetFillKind(fkSolid);
    push.Styles().Adapt().SetEdgeOuter(ekRaised);
    push.Styles().Adapt().SetEdgeInner(ekRaised);
    push.Styles().Hot().SetFillColor(clInfoBk);
    push.Styles().Pressed().SetEdgeOuter(ekLowered);
    push.Styles().Pressed().SetEdgeInner(ekLowered);
    push.Styles().Pressed().SetContentOffset(okYes);
    push.Styles().Focused().SetOptions({ psoFocusRect });
    push.Font().SetSize(9);
    TStyledPainter painter;
    painter.SetStyler(&push);
    painter.SetPadding(TPadding(4, 2, 4, 2));
    QImage image(420, 40, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xF0, 0xF0));
    {
        TCanvas canvas(&image);
        const char* captions[] = { "&Normal", "Hot", "Pressed", "Focused" };
        // Four clients are drawn in 100 pixel columns: normal, hot, hot and pressed, and focused.
        for (int i = 0; i < 4; ++i) {
            TTestClient client(&painter);
            client.SetCaption(captions[i]);
            client.Signs[spRight] = saArrowDown;
            if (i == 1)
                client.MouseMove(true);
            if (i == 2) {
                client.MouseMove(true);
                client.LeftButtonDown();
            }
            if (i == 3)
                client.SetFocused(true);
            client.Draw(&canvas, Rect(5 + i * 100, 5, 95 + i * 100, 35));
        }
    }
    // Saved in the working directory for viewing; the test only checks that the file was written.
    EXPECT_TRUE(image.save(QDir::current().filePath("styled-painter.png")));
}
