/*
 * Tests the core value types. Colours are packed with red in the lowest byte, and system-colour
 * indices resolve to fixed RGB values. TSet is a set template over an enum that holds members up
 * to 127, with set algebra and packing to 64 bits. TRect has exclusive right and bottom edges and
 * converts to and from QRect.
 */
#include "common/cuTypes.h"

#include <gtest/gtest.h>

namespace {

// The members sit at 0, 1, 2, 63, 64 and 127 so the set's storage is tested below and above the
// 64-bit boundary. foMiddle is the highest member that TryToBits can pack.
enum TFieldOptionForTest { foA, foB, foC, foMiddle = 63, foHigh = 64, foLast = 127 };
using TOptions = TSet<TFieldOptionForTest>;

} // namespace

TEST(cuTypes, ColorsInWindowsLayoutAndSystemColorsResolved)
{
    // RGB packs red into the lowest byte, so 0x12, 0x34, 0x56 become 0x563412.
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(GetRValue(clRed), 0xFF);
    EXPECT_EQ(GetBValue(clBlue), 0xFF);
    EXPECT_EQ(GetGValue(clLime), 0xFF);
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clHighlight), RGB(0x00, 0x78, 0xD7));
    EXPECT_EQ(ColorToRGB(clInfoBk), RGB(0xFF, 0xFF, 0xE1));
    // A system-colour index with no known mapping resolves to clBlack. Plain RGB values, clNone
    // and clDefault pass through ColorToRGB unchanged.
    EXPECT_EQ(ColorToRGB(clSystemColor | 200), clBlack);
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456u);
    EXPECT_EQ(ColorToRGB(clNone), clNone);
    EXPECT_EQ(ColorToRGB(clDefault), clDefault);
}

TEST(cuTypes, SetHoldsHundredTwentyEightMembers)
{
    TOptions s { foA, foLast };
    EXPECT_TRUE(s.Contains(foA));
    EXPECT_TRUE(s.Contains(foLast));
    EXPECT_FALSE(s.Contains(foB));
    EXPECT_EQ(s.Count(), 2u);
    // Include and Exclude return the set itself, so they chain.
    s.Include(foHigh).Exclude(foA);
    EXPECT_EQ(s, (TOptions { foHigh, foLast }));

    const TOptions a { foA, foB, foHigh };
    const TOptions b { foB, foC };
    EXPECT_EQ(a + b, (TOptions { foA, foB, foC, foHigh }));
    EXPECT_EQ(a - b, (TOptions { foA, foHigh }));
    EXPECT_EQ(a * b, (TOptions { foB }));
    EXPECT_TRUE((TOptions { foB }) <= a);
    EXPECT_FALSE(b <= a);
    EXPECT_TRUE(a >= TOptions {});
    EXPECT_TRUE(TOptions().IsEmpty());

    std::vector<int> members;
    a.ForEach([&](TFieldOptionForTest m) { members.push_back(m); });
    EXPECT_EQ(members, (std::vector<int> { 0, 1, 64 }));

    // TryToBits succeeds only when every member fits in 64 bits: members 0, 2 and 63 give 1 + 4 +
    // 2^63 = 0x8000000000000005. Set a holds member 64, so it fails.
    quint64 bits = 0;
    EXPECT_TRUE((TOptions { foA, foC, foMiddle }).TryToBits(bits));
    EXPECT_EQ(bits, 0x8000000000000005ull);
    EXPECT_EQ(TOptions::FromBits(bits), (TOptions { foA, foC, foMiddle }));
    EXPECT_FALSE(a.TryToBits(bits));
}

TEST(cuTypes, RectanglesHaveExclusiveRightAndBottom)
{
    // Rect takes left, top, right and bottom, while Bounds takes left, top, width and height. Both
    // give the same 100x50 rectangle, whose right and bottom edges lie outside it.
    const TRect r = Rect(10, 20, 110, 70);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 50);
    EXPECT_TRUE(r.Contains(Point(10, 20)));
    EXPECT_TRUE(r.Contains(Point(109, 69)));
    EXPECT_FALSE(r.Contains(Point(110, 69)));
    EXPECT_FALSE(r.Contains(Point(109, 70)));
    EXPECT_EQ(Bounds(10, 20, 100, 50), r);
    // Left equals right, so the zero width makes the rectangle empty despite its nonzero height.
    EXPECT_TRUE(Rect(5, 5, 5, 10).IsEmpty());

    // ToQRect turns the exclusive right of 110 into Qt's inclusive 109, and FromQRect adds the one
    // back.
    const QRect q = r.ToQRect();
    EXPECT_EQ(q.left(), 10);
    EXPECT_EQ(q.right(), 109); // Qt's right is the last pixel
    EXPECT_EQ(q.bottom(), 69);
    EXPECT_EQ(q.width(), 100);
    EXPECT_EQ(TRect::FromQRect(q), r);

    TRect m = r;
    m.Offset(-10, -20);
    EXPECT_EQ(m, Rect(0, 0, 100, 50));
    // Inflate moves each edge outward, left and top by 2 and 3 and right and bottom by 2 and 3, so
    // 100x50 grows to 104x56.
    m.Inflate(2, 3);
    EXPECT_EQ(m, Rect(-2, -3, 102, 53));
    EXPECT_EQ(m.Size(), (TSize { 104, 56 }));
}
