/*
 * Tests the painter framework and its styles, using a painter scripted by the test and test
 * clients from the support header. A client passes each state change to its painter's
 * GetNeededChanges and posts the answers as flag values. Linked sync clients add each other's hot
 * state to their actual state. Styles for each state are merged into cached style objects.
 * Backgrounds, fills, edges and bitmap zones are checked pixel by pixel on small images. Style
 * colours are reset after each styles test, so SetStyleEnabled and SetActiveStyle changes do not
 * leak into later tests.
 */
#include "controls/baPainters.h"

#include "PainterTestSupport.h"
#include "common/ui/cuStyleColors.h"

#include <gtest/gtest.h>

namespace {

// A painter whose answers are set by the test.
class TAnswerPainter : public TPainter
{
public:
    // Answers that GetNeededChanges hands back. Tests flip them just before the setter whose flags
    // they check.
    bool AdjustSize = false;
    bool Invalidate = false;
    // Counts GetNeededChanges calls, so a test can show that a setter given an unchanged value
    // skips the painter.
    int Calls = 0;
    // States from the latest GetNeededChanges call.
    TPainterClientStates LastOld, LastNew;
    // Size returned by CalcSize. It is 33 x 44 unless a test changes it.
    TPoint Size { 33, 44 };
    // Width from the latest CalcSize call; -1 until the first call.
    int LastWidth = -1;

    void GetNeededChanges(TPainterClient*, bool, int, int, TPainterClientStates AOld,
        TPainterClientStates ANew, bool& ANeedAdjustSize, bool& ANeedInvalidate) override
    {
        ++Calls;
        LastOld = AOld;
        LastNew = ANew;
        ANeedAdjustSize = AdjustSize;
        ANeedInvalidate = Invalidate;
    }
    TPoint CalcSize(TPainterClient*, TCanvas*, int AWidth) override
    {
        LastWidth = AWidth;
        return Size;
    }
};

// Short helper that builds a state set from a list.
TPainterClientStates S(std::initializer_list<TPainterClientState> AStates)
{
    return TPainterClientStates(AStates);
}

} // namespace

TEST(baPaintersTest, StateBitsKeepTheirValues)
{
    // Each state maps to its own bit in the byte form: pressed 1, hot 2, checked 4, disabled 8,
    // focused 16.
    EXPECT_EQ(StatesToByte(S({ psPressed })), 1);
    EXPECT_EQ(StatesToByte(S({ psHot })), 2);
    EXPECT_EQ(StatesToByte(S({ psChecked })), 4);
    EXPECT_EQ(StatesToByte(S({ psDisabled })), 8);
    EXPECT_EQ(StatesToByte(S({ psFocused })), 16);
}

TEST(baPaintersTest, PainterChangedPostsNonZeroFlagsOnly)
{
    TAnswerPainter painter;
    TTestClient client(&painter);
    // A zero change value posts nothing. A non-zero value reaches the client unchanged.
    painter.Changed(0);
    EXPECT_TRUE(client.Flags.empty());
    painter.Changed(3);
    EXPECT_EQ(client.Flags, std::vector<int> { 3 });
}

TEST(baPaintersTest, LeftButtonUpIsAClickOnlyWhenPressedAndHot)
{
    struct TCase
    {
        bool Hot, Pressed, Click;
    };
    // Covers all four hot/pressed combinations. Only pressed and hot together gives a click. In
    // every case, button up clears pressed, and hot stays as the mouse move left it.
    for (const TCase c : { TCase { false, false, false }, TCase { true, false, false },
             TCase { false, true, false }, TCase { true, true, true } }) {
        TTestClient client;
        client.MouseMove(c.Hot);
        if (c.Pressed)
            client.LeftButtonDown();
        EXPECT_EQ(client.LeftButtonUp(), c.Click) << c.Hot << c.Pressed;
        EXPECT_FALSE(client.State().Contains(psPressed));
        EXPECT_EQ(client.State().Contains(psHot), c.Hot);
    }
    TTestClient client;
    // CancelMode drops pressed without a button up, so the state ends empty.
    client.LeftButtonDown();
    client.CancelMode();
    EXPECT_TRUE(client.State().IsEmpty());
}

TEST(baPaintersTest, SettersCallNothingForEqualValuesAndPassTheAnswersAsFlags)
{
    TAnswerPainter painter;
    TTestClient client(&painter);
    // These values equal the client's starting values, so the painter is not asked and no flag is
    // posted.
    client.SetCaption(QString());
    client.SetImageIndex(-1);
    client.SetChecked(false);
    EXPECT_EQ(painter.Calls, 0);
    EXPECT_TRUE(client.Flags.empty());

    painter.Invalidate = true;
    client.SetCaption("A");
    painter.AdjustSize = true;
    client.SetImageIndex(2);
    painter.Invalidate = false;
    client.SetEnabled(false);
    painter.AdjustSize = false;
    client.SetFocused(true); // no change needed: no flags
    // Flags encode the answers, as traced above: invalidate alone gives 1, both answers give 3,
    // adjust size alone gives 2. With no answer nothing is posted, as the focus change shows,
    // though the painter is still asked, which makes four calls.
    EXPECT_EQ(client.Flags, (std::vector<int> { 1, 3, 2 }));
    EXPECT_EQ(painter.Calls, 4);
    EXPECT_FALSE(client.Enabled());
    EXPECT_TRUE(client.Focused());
}

TEST(baPaintersTest, ForcedAndPartnerStatesJoinTheActualState)
{
    TAnswerPainter painter;
    auto a = TPainterClient::New<TTestClient>(&painter);
    auto b = TPainterClient::New<TTestClient>(&painter);
    // The link runs both ways: setting b as a's partner also makes a b's partner.
    a->SetSyncClient(b.get());
    EXPECT_EQ(b->SyncClient(), a.get());
    // Hot on b shows up in a's actual state, and a repaints with flag 1.
    b->MouseMove(true);
    EXPECT_EQ(a->ActualState(), S({ psHot }));
    EXPECT_EQ(a->Flags.back(), 1); // the partner repaints

    // the old state holds forced and partner states, the new one S + F only
    painter.Invalidate = true;
    a->SetForceState(S({ psPressed }));
    EXPECT_EQ(painter.LastOld, S({ psHot }));
    EXPECT_EQ(painter.LastNew, S({ psPressed }));
    // Pressed was only forced, so State stays empty, while ActualState joins it with b's hot.
    EXPECT_EQ(a->ActualState(), S({ psPressed, psHot }));
    EXPECT_EQ(a->State(), S({}));

    // a new partner takes the place of the old one on both sides
    auto c = TPainterClient::New<TTestClient>(&painter);
    a->SetSyncClient(c.get());
    EXPECT_EQ(b->SyncClient(), nullptr);
    EXPECT_EQ(c->SyncClient(), a.get());
    // Destroying a partner clears the link on the client that remains.
    c.reset();
    EXPECT_EQ(a->SyncClient(), nullptr);
}

TEST(baPaintersTest, CalcSizeClampsTheIncomingWidthButNotTheMeasuredOne)
{
    TAnswerPainter painter;
    TTestClient client(&painter);
    int w = 500, h = 7;
    // First call: the painter is asked with width 0, w takes the measured 33, and h stays 7.
    // Second call: the incoming 500 reaches the painter as 100, the measured 400 x 44 ends as w
    // 100 and h 44. Third call: a w of 1 is raised to 10.
    client.CalcSize(nullptr, true, false, 10, 100, w, h);
    EXPECT_EQ(painter.LastWidth, 0);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 7);
    painter.Size = { 400, 44 };
    w = 500;
    client.CalcSize(nullptr, false, true, 10, 100, w, h);
    EXPECT_EQ(painter.LastWidth, 100);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 44);
    w = 1;
    client.CalcSize(nullptr, false, false, 10, 100, w, h);
    EXPECT_EQ(w, 10);

    TTestClient lonely;
    w = 5, h = 6;
    // A client with no painter leaves w and h untouched.
    lonely.CalcSize(nullptr, true, true, 0, 100, w, h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 6);
}

TEST(baPaintersTest, ClientWithoutPainterAndBasePainterDrawAFramedWhiteBox)
{
    // Both cases expect the same picture. Red stays outside the rectangle from (1, 1) to (5, 4).
    // Inside it there is a one-pixel black frame, with white in the middle at x 2 to 3 on row 2.
    for (bool withPainter : { false, true }) {
        TSinglePainter painter;
        TTestClient client(withPainter ? &painter : nullptr);
        QImage image(6, 5, QImage::Format_RGB32);
        image.fill(Qt::red);
        {
            TCanvas canvas(&image);
            client.Draw(&canvas, Rect(1, 1, 5, 4));
        }
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
                const bool frame = inside && (x == 1 || x == 4 || y == 1 || y == 3);
                const TColor expected = !inside ? clRed : frame ? clBlack : clWhite;
                EXPECT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
            }
    }
    TSinglePainter painter;
    // With width 0 the base painter measures 20 x 20. A given width replaces only the width.
    EXPECT_EQ(painter.CalcSize(nullptr, nullptr, 0), Point(20, 20));
    EXPECT_EQ(painter.CalcSize(nullptr, nullptr, 7), Point(7, 20));
}

TEST(baPaintersTest, DestroyedPainterDetachesItsClients)
{
    auto painter = std::make_unique<TSinglePainter>();
    TTestClient client(painter.get());
    // Destroying the painter notifies the client and clears its painter pointer, so the client no
    // longer points at it.
    painter.reset();
    EXPECT_TRUE(client.PainterGone);
    EXPECT_EQ(client.GetPainter(), nullptr);
}

// ---------------------------------------------------------------------------
// Styles and stylers

namespace {

class StylesTest : public ::testing::Test
{
protected:
    // Tests here change global style colours and the style-enabled switch. Resetting them keeps
    // later tests unaffected.
    void TearDown() override { ResetStyleColors(); }
};

// Draws the background into a white image and returns the image.
QImage DrawBackgroundImage(
    TBackground& ABackground, int AW, int AH, TColor AParent = clNone, TRect* AContent = nullptr)
{
    QImage image = WhiteImage(AW, AH);
    TCanvas canvas(&image);
    // DrawBackground returns the content rectangle left inside the borders, which the edge tests
    // compare.
    const TRect content = ABackground.DrawBackground(canvas, Rect(0, 0, AW, AH), AParent, false, nullptr, {});
    if (AContent)
        *AContent = content;
    return image;
}

} // namespace

TEST_F(StylesTest, MergeTable)
{
    TPushStyler styler;
    TPainterStyles& s = styler.Styles();
    s.Adapt().SetFillKind(fkSolid);
    s.Adapt().SetFillColor(clWhite);
    s.Hot().SetFillColor(clYellow);
    s.Hot().SetEdgeOuter(ekSolid);
    s.Hot().SetFontColor(clGreen);
    s.Checked().SetFillColor(clRed);
    s.Checked().SetEdgeOuter(ekRaised);
    s.Checked().SetEdgeColor(clBlue);
    s.Pressed().SetFillColor(clNavy);
    s.Focused().SetFillColor(clTeal);
    s.Focused().SetShadeColor(clOlive);
    s.Disabled().SetFontColor(clGray);
    styler.Font().SetColor(clMaroon);

    // With no state set, the adapt style itself is returned, not a merged copy.
    EXPECT_EQ(styler.StateToStyle({}), &s.Adapt());
    auto* hot = static_cast<TPainterStyleEx*>(styler.StateToStyle({ psHot }));
    EXPECT_EQ(hot->FillColor(), clYellow);
    EXPECT_EQ(hot->FontColor(), clGreen);
    EXPECT_EQ(hot->FillKind(), fkSolid); // from Adapt
    // A repeated state set returns the same merged object.
    EXPECT_EQ(styler.StateToStyle({ psHot }), hot); // cached

    // pressed over focused over checked; hot is not used while pressed
    auto* all
        = static_cast<TPainterStyleEx*>(styler.StateToStyle({ psPressed, psHot, psFocused, psChecked }));
    EXPECT_EQ(all->FillColor(), clNavy);
    EXPECT_EQ(all->ShadeColor(), clOlive);
    EXPECT_EQ(all->EdgeOuter(), ekRaised);
    EXPECT_EQ(all->FontColor(), clMaroon); // the styler's font: hot's colour unused

    // disabled ignores focused, pressed and hot, not checked
    auto* disabled
        = static_cast<TPainterStyleEx*>(styler.StateToStyle({ psDisabled, psFocused, psHot, psChecked }));
    EXPECT_EQ(disabled->FontColor(), clGray);
    EXPECT_EQ(disabled->FillColor(), clRed);
    // Focused's olive shade is ignored while disabled, which leaves clBtnHighlight.
    EXPECT_EQ(disabled->ShadeColor(), clBtnHighlight);

    // checked and hot: hot wins, unless the options keep checked edges or fill
    struct TCase
    {
        TPushStylerOptions Options;
        TColor Fill;
        TEdgeKind Edge;
    };
    // With no options, hot's yellow fill and solid edge win. psoCheckedEdgesOverHot keeps
    // checked's raised edge. Adding psoCheckedFillOverHot also keeps its red fill. Hot's green
    // font holds in all three cases.
    for (const TCase& c :
        { TCase { {}, clYellow, ekSolid }, TCase { { psoCheckedEdgesOverHot }, clYellow, ekRaised },
            TCase { { psoCheckedEdgesOverHot, psoCheckedFillOverHot }, clRed, ekRaised } }) {
        styler.SetOptionsEx(c.Options);
        auto* style = static_cast<TPainterStyleEx*>(styler.StateToStyle({ psChecked, psHot }));
        EXPECT_EQ(style->FillColor(), c.Fill);
        EXPECT_EQ(style->EdgeOuter(), c.Edge);
        EXPECT_EQ(style->FontColor(), clGreen);
    }

    EXPECT_GT(s.CachedCount(), 0);
    // Changing a state style empties the cache of merged styles, so later lookups see the new
    // value.
    s.Hot().SetFillColor(clLime);
    EXPECT_EQ(s.CachedCount(), 0);

    TPushStyler plain;
    // With nothing assigned in any state, all 32 combinations of the five state bits resolve to
    // the adapt style.
    for (int state = 0; state < 32; ++state)
        EXPECT_EQ(
            plain.StateToStyle(TPainterClientStates::FromBits(quint64(state))), &plain.Styles().Adapt());
}

TEST_F(StylesTest, AssignedValuesFollowSettersAndResetRemovedValues)
{
    TPainterStyleEx style;
    style.SetFillColor(clRed);
    style.SetFontStyle({ fsBold });
    // Each setter marks its value as assigned.
    EXPECT_EQ(style.AssignedValues(), (TPainterStyleValues { svFillColor, svFontStyle }));
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    style.Bitmap().SetImage(picture);
    EXPECT_TRUE(style.AssignedValues().Contains(svBitmap));
    int changes = 0;
    style.OnChange = [&](TBackground*) { ++changes; };
    // Removing values from the assigned set resets them to their defaults: the fill goes back to
    // clBtnFace and the bitmap is emptied. OnChange fires once, and passing the same set again
    // fires nothing.
    style.SetAssignedValues({ svFontStyle });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(style.FillColor(), clBtnFace);
    EXPECT_TRUE(style.Bitmap().Empty());
    EXPECT_EQ(style.AssignedValues(), TPainterStyleValues { svFontStyle }); // the reset marks nothing
    EXPECT_EQ(style.FontStyle(), TFontStyles { fsBold });
    style.SetAssignedValues({ svFontStyle });
    EXPECT_EQ(changes, 1);
}

TEST_F(StylesTest, BorderSizesTransparencyAndOffsets)
{
    TBackground b;
    b.SetEdgeOuter(ekSolid);
    b.SetEdges({ eBottom });
    // One solid outer edge on the bottom only adds 1 at the bottom. Raised outer and inner edges
    // on all sides add 2 to each side.
    EXPECT_EQ(b.BorderSizes(), Rect(0, 0, 0, 1));
    b.SetEdgeInner(ekRaised);
    b.SetEdges(AllEdges());
    EXPECT_EQ(b.BorderSizes(), Rect(2, 2, 2, 2));

    TPainterStyle s;
    EXPECT_TRUE(s.Transparent()); // parent colour
    s.SetFillKind(fkSolid);
    EXPECT_FALSE(s.Transparent());
    // Round edges leave the corners unpainted, which makes the style transparent unless
    // psoFillUnderEdges fills beneath them.
    s.SetEdgeOuter(ekRound);
    EXPECT_TRUE(s.Transparent());
    s.SetOptions({ psoFillUnderEdges });
    EXPECT_FALSE(s.Transparent());
    s.SetEdgeOuter(ekNone);
    s.SetFillKind(fkGrid);
    EXPECT_FALSE(s.Transparent());
    // psoBkColorTransparent makes even a patterned fill transparent.
    s.SetOptions({ psoBkColorTransparent });
    EXPECT_TRUE(s.Transparent());

    EXPECT_EQ(TPainterStyle::GetOffset(okInClassicMode), 0); // the themed look is on
    EXPECT_EQ(TPainterStyle::GetOffset(okBack), -1);
    SetStyleEnabled(false);
    // With the themed look off, the classic-mode and yes offsets both become 1.
    EXPECT_EQ(TPainterStyle::GetOffset(okInClassicMode), 1);
    EXPECT_EQ(TPainterStyle::GetOffset(okYes), 1);
}

TEST_F(StylesTest, StylerFlags)
{
    TStaticStyler styler;
    styler.Style().SetFillKind(fkSolid);
    std::vector<int> flags;
    // Collects the flag value of every notification in the chain passed to the link.
    struct TListener
    {
        std::vector<int>* Flags;
        void Link(TNotifier*, TNotify* AFirst)
        {
            for (TNotify* n = AFirst; n; n = n->Next())
                Flags->push_back(static_cast<TFlagsNotify*>(n)->Flags());
        }
    } listener { &flags };
    styler.Notifier()->RegisterLink(MakeNRNotifyEvent(&listener, &TListener::Link));
    styler.SetCursor(crHandPoint);
    styler.SetCursor(crHandPoint);
    styler.SetMode(smThemeStdBtn);
    styler.SetMode(smClassic);
    SetStyleEnabled(false);
    styler.SetMode(smThemeToolBtn);
    styler.Font().SetSize(12);
    styler.Style().SetFillColor(clRed);
    EXPECT_EQ(flags, (std::vector<int> { 8, 7, 7, 3, 3, 3 }));
    // Unregistering stops the styler from keeping a link to this local listener after the test.
    styler.Notifier()->UnregisterLink(MakeNRNotifyEvent(&listener, &TListener::Link));
}

TEST_F(StylesTest, StylesHasTransparentStateAndAssignTo)
{
    TPainterStyles a;
    a.Adapt().SetFillKind(fkSolid);
    EXPECT_FALSE(a.HasTransparentState());
    a.Hot().SetFillColor(clRed); // Hot stays parent-coloured, but does not assign the kind
    EXPECT_FALSE(a.HasTransparentState());
    // Only once some state assigns a clear fill kind does the set report a transparent state.
    a.Hot().SetFillKind(fkClear);
    EXPECT_TRUE(a.HasTransparentState());

    TPainterStyles b;
    int changes = 0;
    b.OnChange = [&](TPainterStyles*) { ++changes; };
    // AssignTo copies the state styles together with their assigned-value marks and fires the
    // target's OnChange once.
    a.AssignTo(b);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.Hot().FillColor(), clRed);
    EXPECT_EQ(b.Hot().AssignedValues(), a.Hot().AssignedValues());
    EXPECT_EQ(b.Adapt().FillKind(), fkSolid);
}

TEST_F(StylesTest, EdgeKindsPixels)
{
    // 5 x 4 image, one edge kind on all four sides over a solid black fill
    struct TCase
    {
        TEdgeKind Kind;
        const char* Rows[4]; // E edge colour, F fill, W white (untouched)
    };
    // Round drops the four corners. Dot alternates edge and untouched pixels, starting at the
    // corner. Space reserves a one-pixel border without painting it. Every kind in the table
    // leaves content from (1, 1) to (4, 3).
    const TCase cases[] = {
        { ekSolid, { "EEEEE", "EFFFE", "EFFFE", "EEEEE" } },
        { ekRound, { "WEEEW", "EFFFE", "EFFFE", "WEEEW" } },
        { ekDot, { "EWEWE", "WFFFW", "EFFFE", "EWEWE" } },
        { ekSpace, { "WWWWW", "WFFFW", "WFFFW", "WWWWW" } },
    };
    for (const TCase& c : cases) {
        TBackground b;
        b.SetFillKind(fkSolid);
        b.SetFillColor(clBlack);
        b.SetEdgeColor(clRed);
        b.SetEdgeOuter(c.Kind);
        TRect content;
        const QImage image = DrawBackgroundImage(b, 5, 4, clNone, &content);
        EXPECT_EQ(content, Rect(1, 1, 4, 3)) << c.Kind;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const char k = c.Rows[y][x];
                const TColor expected = k == 'E' ? clRed : k == 'F' ? clBlack : clWhite;
                EXPECT_EQ(PixelAt(image, x, y), expected) << "kind " << c.Kind << " at " << x << "," << y;
            }
    }
    // fill under the edges: the round corners show the fill
    TPainterStyle s;
    s.SetFillKind(fkSolid);
    s.SetFillColor(clBlack);
    s.SetEdgeColor(clRed);
    s.SetEdgeOuter(ekRound);
    s.SetOptions({ psoFillUnderEdges });
    const QImage under = DrawBackgroundImage(s, 5, 4);
    // Corner (0, 0) now shows the black fill, while (1, 0) is still edge colour.
    EXPECT_EQ(PixelAt(under, 0, 0), clBlack);
    EXPECT_EQ(PixelAt(under, 1, 0), clRed);

    // raised outer and inner on all sides: the push-button frame
    TBackground push;
    push.SetEdgeOuter(ekRaised);
    push.SetEdgeInner(ekRaised);
    const QImage frame = DrawBackgroundImage(push, 6, 6);
    // Full frame: outer highlight at the top-left, inner light next to it, dark shadow at the
    // bottom-right. With only the left and top edges, the two light colours swap places.
    EXPECT_EQ(PixelAt(frame, 0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(frame, 1, 1), ColorToRGB(cl3DLight));
    EXPECT_EQ(PixelAt(frame, 5, 5), ColorToRGB(cl3DDkShadow));
    push.SetEdges({ eLeft, eTop });
    const QImage bevel = DrawBackgroundImage(push, 6, 6);
    EXPECT_EQ(PixelAt(bevel, 0, 0), ColorToRGB(cl3DLight));
    EXPECT_EQ(PixelAt(bevel, 1, 1), ColorToRGB(clBtnHighlight));
}

TEST_F(StylesTest, FillKindsPixels)
{
    TBackground b;
    // parent colour: clNone fills nothing
    EXPECT_EQ(PixelAt(DrawBackgroundImage(b, 2, 2, clNone), 0, 0), clWhite);
    EXPECT_EQ(PixelAt(DrawBackgroundImage(b, 2, 2, clRed), 0, 0), clRed);

    // hatch: set pixels FillColor, the others FillSecondColor, from the origin
    b.SetFillKind(fkBDiagonal);
    b.SetFillColor(clBlack);
    b.SetFillSecondColor(clYellow);
    const QImage hatch = DrawBackgroundImage(b, 10, 9);
    static const quint8 rows[8] = { 0x70, 0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38 };
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x) {
            // Each row byte is read most significant bit first for x mod 8, and rows repeat every
            // 8 pixels. The 10 x 9 image therefore checks the wrap in both directions.
            const bool set = (rows[y % 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(PixelAt(hatch, x, y), set ? clBlack : clYellow) << x << "," << y;
        }
    TPainterStyle transparentGrid;
    transparentGrid.SetFillKind(fkGrid);
    transparentGrid.SetFillColor(clBlack);
    // With a transparent background, only the grid's set pixels are painted, and the white
    // underneath shows elsewhere.
    transparentGrid.SetOptions({ psoBkColorTransparent });
    const QImage grid = DrawBackgroundImage(transparentGrid, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(PixelAt(grid, x, y), (y == 2 || y == 6) && (x == 2 || x == 6) ? clBlack : clWhite);

    // dither: alternate pixels of the two colours
    b.SetFillKind(fkDither);
    // (0, 0) is yellow because b still holds the hatch colours, black and yellow.
    const QImage dither = DrawBackgroundImage(b, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(dither, x, y), (x + y) % 2 == 0 ? clYellow : clBlack);

    // gradients start with FillColor at the left or top
    b.SetFillKind(fkGradientHorz);
    b.SetFillColor(clBlack);
    b.SetFillSecondColor(clWhite);
    const QImage gradient = DrawBackgroundImage(b, 4, 2);
    EXPECT_EQ(PixelAt(gradient, 0, 1), clBlack);
    // Red rises along the row, so the gradient runs from black toward white.
    EXPECT_LT(GetRValue(PixelAt(gradient, 1, 0)), GetRValue(PixelAt(gradient, 3, 0)));
    b.SetFillKind(fkGradientVert);
    EXPECT_EQ(PixelAt(DrawBackgroundImage(b, 2, 4), 1, 0), clBlack);

    // an empty bitmap falls back to the parent colour, unmapped
    SetActiveStyle(3);
    b.SetFillKind(fkBitmap);
    EXPECT_EQ(PixelAt(DrawBackgroundImage(b, 2, 2, clBtnFace), 0, 0), ColorToRGB(clBtnFace));
    // A solid fill of the same colour, by contrast, goes through the active style's colour
    // mapping.
    b.SetFillKind(fkSolid);
    b.SetFillColor(clBtnFace);
    EXPECT_EQ(PixelAt(DrawBackgroundImage(b, 2, 2), 0, 0), StyleColorToRGB(clBtnFace));
}

TEST_F(StylesTest, BitmapZonesPixels)
{
    // pixel (x, y) of the 9 x 9 source holds the number x + 10 y in red
    QImage source(9, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            source.setPixel(x, y, qRgb(x + 10 * y, 0, 0));
    // Three-pixel zones on each side split the 9 x 9 source into 3 x 3 parts of three pixels each.
    TMargins zones(3, 3, 3, 3);
    auto draw = [&](int AW, int AH) {
        // A one-pixel white border around the target exposes any drawing outside it. max keeps the
        // image valid for zero or negative sizes.
        QImage image = WhiteImage(std::max(AW, 1) + 2, std::max(AH, 1) + 2);
        TCanvas canvas(&image);
        DrawBitmapZones(canvas, source, zones, Rect(1, 1, 1 + AW, 1 + AH));
        return image;
    };
    auto number = [](const QImage& AImage, int AX, int AY) { return qRed(AImage.pixel(AX, AY)); };

    // 5 x 5: parts 2 and 3 (Round(2.5) = 2); the middle is empty
    const QImage small = draw(5, 5);
    // Target columns take source columns 0 and 1 from the left zone and 6, 7 and 8 from the right
    // zone: 2 + 3 = 5.
    const int expectedCols[5] = { 0, 1, 6, 7, 8 };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(number(small, 1 + x, 1 + y), expectedCols[x] + 10 * expectedCols[y]) << x << "," << y;

    // 20 x 20: corners kept, edges stretched along one axis
    const QImage large = draw(20, 20);
    EXPECT_EQ(number(large, 1, 1), 0);
    // Image (3, 3) is target pixel (2, 2), inside the kept top-left corner, so it is source 22.
    EXPECT_EQ(number(large, 3, 3), 22);
    EXPECT_EQ(number(large, 20, 20), 88);
    // Image x 18 is target x 17, the first column of the right corner, which is source x 6.
    EXPECT_EQ(number(large, 18, 1), 6);
    EXPECT_EQ(number(large, 4, 1), 3); // the top edge's first stretched column
    // Image x 17 is the last stretched column and samples source x 5.
    EXPECT_EQ(number(large, 17, 1), 5);
    // Image y 17 is the last stretched row of the left edge, which is source (0, 5).
    EXPECT_EQ(number(large, 1, 17), 50);

    // negative sizes draw nothing (and zones of 0 divide nothing)
    TMargins none(0, 0, 0, 0);
    QImage image = WhiteImage(4, 4);
    {
        TCanvas canvas(&image);
        DrawBitmapZones(canvas, source, zones, Rect(3, 3, 1, 1));
        DrawBitmapZones(canvas, source, none, Rect(3, 0, 1, 4));
    }
    EXPECT_EQ(image, WhiteImage(4, 4));
}
