/*
 * Tests for TLayerImages, which gives an image index to each composed image (a base with an
 * overlay, grayscale, or black-to-white). An index is the base image count plus the shared
 * counter, which is then incremented. An equal request returns the existing entry, and OnAdded
 * fires only for new ones. The global lists for the three sizes are created and freed by free
 * functions, and the fixture clears them after each test.
 */
#include "common/unImages.h"

#include <gtest/gtest.h>

namespace {

// Records the sender and result index of each OnAdded call.
struct TAdded
{
    TLayerImages* Sender;
    int Result;
};

class LayerImagesTest : public ::testing::Test
{
protected:
    // The style getter and the global lists are process-wide, so clearing them here lets the next
    // test start with no getter and LayerImages16() null.
    void TearDown() override
    {
        SetLayerImagesStyleGetter(nullptr);
        FreeLayerImagesLists();
    }
};

} // namespace

TEST_F(LayerImagesTest, NewEntryHasEveryIndexAndShiftAtMinusOne)
{
    const TLayerImage e;
    EXPECT_EQ(e.BaseImageIndex(), -1);
    EXPECT_EQ(e.Over16(), -1);
    EXPECT_EQ(e.Over32(), -1);
    EXPECT_EQ(e.ShiftX(), -1);
    EXPECT_EQ(e.ShiftY(), -1);
    EXPECT_EQ(e.ResultImageIndex(), -1);
    int counter = 0;
    // The arguments are base size 16, base image count 217 and the shared counter. An empty list
    // finds nothing even at the first index it would give.
    TLayerImages list(16, 217, &counter);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindByResult(217), nullptr);
}

TEST_F(LayerImagesTest, SameOverlayTwiceAddsOneImage)
{
    int counter = 0;
    TLayerImages list(16, 217, &counter);
    std::vector<TAdded> added;
    list.OnAdded = [&](TLayerImages* s, const TLayerImage* e) {
        added.push_back({ s, e->ResultImageIndex() });
    };

    // The second identical request returns the same pointer, takes no new index and fires no
    // second OnAdded.
    const TLayerImage* a = list.AddWithOver16(170, 172, lopTopLeft, 0, 0);
    const TLayerImage* b = list.AddWithOver16(170, 172, lopTopLeft, 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->ResultImageIndex(), 217);
    EXPECT_EQ(a->Modification(), limOver);
    EXPECT_EQ(a->BaseImageIndex(), 170);
    EXPECT_EQ(a->Over16(), 172);
    EXPECT_EQ(a->Over32(), -1);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].Sender, &list);
    EXPECT_EQ(added[0].Result, 217);

    // the next variant gets the next index
    const TLayerImage* c = list.AddWithOver16(24, 177, lopTopLeft, 0, 0);
    EXPECT_EQ(c->ResultImageIndex(), 218);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(list.FindByResult(218), c);
}

// Position adds an offset to the given shift. With base size 40, a 16-pixel overlay gets 40 - 16 =
// 24 at bottom right and 12 at center. Over32 gets 40 - 32 = 8 and 4.
TEST_F(LayerImagesTest, PositionAddsToTheShift)
{
    struct
    {
        TLayerOverPosition Position;
        int ShiftIn;
        bool Over32;
        int ShiftOut;
    } cases[] = {
        { lopTopLeft, 3, false, 3 },
        { lopBottomRight, 0, false, 24 },
        { lopCenter, 0, false, 12 },
        { lopCenter, 1, false, 13 },
        { lopBottomRight, 0, true, 8 },
        { lopCenter, 0, true, 4 },
    };
    for (const auto& c : cases) {
        int counter = 0;
        TLayerImages list(40, 101, &counter);
        const TLayerImage* e = c.Over32 ? list.AddWithOver32(5, 1, c.Position, c.ShiftIn, c.ShiftIn)
                                        : list.AddWithOver16(5, 172, c.Position, c.ShiftIn, c.ShiftIn);
        EXPECT_EQ(e->ShiftX(), c.ShiftOut) << int(c.Position) << " " << c.Over32;
        EXPECT_EQ(e->ShiftY(), c.ShiftOut) << int(c.Position) << " " << c.Over32;
        EXPECT_EQ(e->ResultImageIndex(), 101);
    }
}

// Shifts are compared after the position is applied, so both calls give entry 101. Grayscale gets
// 102, base 6 gets 103 and Over32 gets 104; the repeated grayscale request returns 102.
TEST_F(LayerImagesTest, EqualityCountsShiftsAfterPosition)
{
    int counter = 0;
    TLayerImages list(40, 101, &counter);
    // bottom right with (0, 0) equals top left with (24, 24)
    EXPECT_EQ(
        list.AddWithOver16(5, 172, lopBottomRight, 0, 0), list.AddWithOver16(5, 172, lopTopLeft, 24, 24));
    // a different modification, overlay or base is a new entry
    list.AddGrayscale(5);
    list.AddWithOver16(6, 172, lopTopLeft, 24, 24);
    list.AddWithOver32(5, 172, lopTopLeft, 24, 24);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.AddGrayscale(5), 102);
}

// Styles 0 and 1 return the base index unchanged and add nothing. Styles 2 and 3 share one
// black-to-white entry with no overlays and zero shifts, so OnAdded fires once.
TEST_F(LayerImagesTest, StyleDependentFollowsTheStyle)
{
    int counter = 0;
    TLayerImages list(16, 217, &counter);
    int fired = 0;
    list.OnAdded = [&](TLayerImages*, const TLayerImage*) { ++fired; };

    EXPECT_EQ(list.AddStyleDependent(142), 142); // no getter: style 0
    int style = 1;
    SetLayerImagesStyleGetter([&] { return style; });
    EXPECT_EQ(list.AddStyleDependent(142), 142);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(fired, 0);

    style = 2;
    EXPECT_EQ(list.AddStyleDependent(142), 217);
    style = 3;
    EXPECT_EQ(list.AddStyleDependent(142), 217);
    const TLayerImage* e = list.Items(0);
    EXPECT_EQ(e->Modification(), limBlackToWhite);
    EXPECT_EQ(e->Over16(), -1);
    EXPECT_EQ(e->Over32(), -1);
    EXPECT_EQ(e->ShiftX(), 0);
    EXPECT_EQ(e->ShiftY(), 0);
    EXPECT_EQ(fired, 1);
}

TEST_F(LayerImagesTest, SharedCounterSetsTheResult)
{
    // the owner of the image list counts images it appended itself
    int counter = 3;
    // Index 217 + 3 = 220, after which the counter becomes 4.
    TLayerImages list(16, 217, &counter);
    EXPECT_EQ(list.AddGrayscale(0), 217 + 4 - 1);
    EXPECT_EQ(counter, 4);
}

// A second create keeps the same lists. Each size has its own base size, base count and counter,
// so each list's first image gets its base count. Freeing and creating the lists again starts the
// counters at 0.
TEST_F(LayerImagesTest, GlobalListsHaveTheirOwnCounters)
{
    EXPECT_EQ(LayerImages16(), nullptr);
    CreateLayerImagesLists();
    TLayerImages* l16 = LayerImages16();
    ASSERT_NE(l16, nullptr);
    CreateLayerImagesLists(); // again: the same lists
    EXPECT_EQ(LayerImages16(), l16);

    struct
    {
        TImageSize Size;
        int BaseSize;
        int BaseCount;
    } cases[] = { { is16, 16, 217 }, { is32, 32, 2 }, { is40, 40, 101 } };
    for (const auto& c : cases) {
        TLayerImages* l = LayerImages(c.Size);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->BaseSize(), c.BaseSize);
        EXPECT_EQ(l->BaseImageCount(), c.BaseCount);
        EXPECT_EQ(LayerImagesBaseCount(c.Size), c.BaseCount);
        EXPECT_EQ(l->AddGrayscale(0), c.BaseCount);
        EXPECT_EQ(l->DynamicallyAddedImages(), 1);
    }
    EXPECT_EQ(LayerImages32(), LayerImages(is32));
    EXPECT_EQ(LayerImages40(), LayerImages(is40));

    FreeLayerImagesLists();
    EXPECT_EQ(LayerImages16(), nullptr);
    CreateLayerImagesLists(); // counters start again at 0
    EXPECT_EQ(LayerImages16()->AddGrayscale(0), 217);
}

// An image the list's owner appends itself moves the counter, so the next
// variant lands after it.
TEST_F(LayerImagesTest, AppendedImagesCountInTheSharedCounter)
{
    int counter = 0;
    TLayerImages list(16, 217, &counter);
    EXPECT_EQ(list.AddGrayscale(1), 217);
    // This reserves index 218 and returns it without making an entry, so FindByResult finds
    // nothing there. The counter reaches 3: two entries and one appended image.
    EXPECT_EQ(list.CountAppendedImage(), 218);
    EXPECT_EQ(list.AddGrayscale(2), 219);
    EXPECT_EQ(list.FindByResult(218), nullptr);
    EXPECT_EQ(counter, 3);
}
