#include "controls/baPainters.h"

#include "PainterTestSupport.h"
#include "common/ui/cuStyleColors.h"

#include <gtest/gtest.h>

namespace {

// A painter whose answers are set by the test.
class TAnswerPainter : public TPainter
{
public:
    bool AdjustSize = false;
    bool Invalidate = false;
    int Calls = 0;
    TPainterClientStates LastOld, LastNew;
    TPoint Size{33, 44};
    int LastWidth = -1;

    void GetNeededChanges(TPainterClient*, bool, int, int, TPainterClientStates AOld, TPainterClientStates ANew,
        bool& ANeedAdjustSize, bool& ANeedInvalidate) override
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

TPainterClientStates S(std::initializer_list<TPainterClientState> AStates)
{
    return TPainterClientStates(AStates);
}

} // namespace

TEST(baPaintersTest, StateBitsKeepTheirValues)
{
    EXPECT_EQ(StatesToByte(S({psPressed})), 1);
    EXPECT_EQ(StatesToByte(S({psHot})), 2);
    EXPECT_EQ(StatesToByte(S({psChecked})), 4);
    EXPECT_EQ(StatesToByte(S({psDisabled})), 8);
    EXPECT_EQ(StatesToByte(S({psFocused})), 16);
}

TEST(baPaintersTest, PainterChangedPostsNonZeroFlagsOnly)
{
    TAnswerPainter painter;
    TTestClient client(&painter);
    painter.Changed(0);
    EXPECT_TRUE(client.Flags.empty());
    painter.Changed(3);
    EXPECT_EQ(client.Flags, std::vector<int>{3});
}

TEST(baPaintersTest, LeftButtonUpIsAClickOnlyWhenPressedAndHot)
{
    struct TCase
    {
        bool Hot, Pressed, Click;
    };
    for (const TCase c : {TCase{false, false, false}, TCase{true, false, false}, TCase{false, true, false},
             TCase{true, true, true}}) {
        TTestClient client;
        client.MouseMove(c.Hot);
        if (c.Pressed)
            client.LeftButtonDown();
        EXPECT_EQ(client.LeftButtonUp(), c.Click) << c.Hot << c.Pressed;
        EXPECT_FALSE(client.State().Contains(psPressed));
        EXPECT_EQ(client.State().Contains(psHot), c.Hot);
    }
    TTestClient client;
    client.LeftButtonDown();
    client.CancelMode();
    EXPECT_TRUE(client.State().IsEmpty());
}

TEST(baPaintersTest, SettersCallNothingForEqualValuesAndPassTheAnswersAsFlags)
{
    TAnswerPainter painter;
    TTestClient client(&painter);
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
    EXPECT_EQ(client.Flags, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(painter.Calls, 4);
    EXPECT_FALSE(client.Enabled());
    EXPECT_TRUE(client.Focused());
}

TEST(baPaintersTest, ForcedAndPartnerStatesJoinTheActualState)
{
    TAnswerPainter painter;
    auto a = TPainterClient::New<TTestClient>(&painter);
    auto b = TPainterClient::New<TTestClient>(&painter);
    a->SetSyncClient(b.get());
    EXPECT_EQ(b->SyncClient(), a.get());
    b->MouseMove(true);
    EXPECT_EQ(a->ActualState(), S({psHot}));
    EXPECT_EQ(a->Flags.back(), 1); // the partner repaints

    // the old state holds forced and partner states, the new one S + F only
    painter.Invalidate = true;
    a->SetForceState(S({psPressed}));
    EXPECT_EQ(painter.LastOld, S({psHot}));
    EXPECT_EQ(painter.LastNew, S({psPressed}));
    EXPECT_EQ(a->ActualState(), S({psPressed, psHot}));
    EXPECT_EQ(a->State(), S({}));

    // a new partner takes the place of the old one on both sides
    auto c = TPainterClient::New<TTestClient>(&painter);
    a->SetSyncClient(c.get());
    EXPECT_EQ(b->SyncClient(), nullptr);
    EXPECT_EQ(c->SyncClient(), a.get());
    c.reset();
    EXPECT_EQ(a->SyncClient(), nullptr);
}

TEST(baPaintersTest, CalcSizeClampsTheIncomingWidthButNotTheMeasuredOne)
{
    TAnswerPainter painter;
    TTestClient client(&painter);
    int w = 500, h = 7;
    client.CalcSize(nullptr, true, false, 10, 100, w, h);
    EXPECT_EQ(painter.LastWidth, 0);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 7);
    painter.Size = {400, 44};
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
    lonely.CalcSize(nullptr, true, true, 0, 100, w, h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 6);
}

TEST(baPaintersTest, ClientWithoutPainterAndBasePainterDrawAFramedWhiteBox)
{
    for (bool withPainter : {false, true}) {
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
    EXPECT_EQ(painter.CalcSize(nullptr, nullptr, 0), Point(20, 20));
    EXPECT_EQ(painter.CalcSize(nullptr, nullptr, 7), Point(7, 20));
}

TEST(baPaintersTest, DestroyedPainterDetachesItsClients)
{
    auto painter = std::make_unique<TSinglePainter>();
    TTestClient client(painter.get());
    painter.reset();
    EXPECT_TRUE(client.PainterGone);
    EXPECT_EQ(client.GetPainter(), nullptr);
}
