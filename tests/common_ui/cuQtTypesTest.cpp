/*
 * Checks that colours convert both ways between TColor and QColor. Plain RGB values and the system
 * colour clBtnFace map to the expected QColor, clNone maps to a transparent colour and clDefault
 * to an invalid one, and the reverse conversion maps each of these back.
 */
#include "common/ui/cuQtTypes.h"

#include <gtest/gtest.h>

TEST(cuQtTypes, ColorsConvertAtTheQtBoundary)
{
    EXPECT_EQ(TColorToQColor(RGB(0x12, 0x34, 0x56)), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(TColorToQColor(clBtnFace), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(TColorToQColor(clNone).alpha(), 0);
    EXPECT_FALSE(TColorToQColor(clDefault).isValid());
    EXPECT_EQ(QColorToTColor(QColor(0x12, 0x34, 0x56)), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(QColorToTColor(QColor(Qt::transparent)), clNone);
    EXPECT_EQ(QColorToTColor(QColor()), clDefault);
    // A colour built from HSV still converts: hue 0 at full saturation and value is pure red, so
    // it equals clRed.
    EXPECT_EQ(QColorToTColor(QColor::fromHsv(0, 255, 255)), clRed);
}
