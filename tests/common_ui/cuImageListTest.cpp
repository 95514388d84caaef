/*
 * Checks the fixed-size image list: adding images, telling registered change links about changes
 * and destruction, drawing in normal, focused and disabled styles, and the grayscale and lighten
 * helpers. A TChangeLink registered with a list is called on each Add and once when the list is
 * destroyed, and it unregisters itself when it goes first. Add stores every image at the list's
 * size in ARGB32. Image and Draw give nothing for an index past the end.
 */
#include "common/ui/cuImageList.h"

#include "common/ui/cuCanvas.h"

#include <gtest/gtest.h>

TEST(cuImageListTest, AppendsFixedSizeImagesAndTellsItsLinks)
{
    TChangeLink survivor;
    int changes = 0, destroyed = 0;
    survivor.OnChange = [&] { ++changes; };
    survivor.OnDestroy = [&] { ++destroyed; };
    {
        TCustomImageList list(16, 16);
        list.RegisterChanges(&survivor);
        {
            TChangeLink shortLived;
            list.RegisterChanges(&shortLived);
        } // unregisters itself
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        EXPECT_EQ(list.Add(red), 0);
        // An empty image is still stored, as a fully transparent picture at the list's size, and
        // takes the next index.
        EXPECT_EQ(list.Add(QImage()), 1);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Image(0).size(), QSize(16, 16));
        EXPECT_EQ(list.Image(0).format(), QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(list.Image(1).pixel(3, 3)), 0);
        EXPECT_TRUE(list.Image(2).isNull());
        // One change for each Add, the empty image included; the short-lived link was already gone
        // and is not called.
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(survivor.Sender(), &list);
    }
    // Destroying the list calls each link still registered once and clears its sender.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(survivor.Sender(), nullptr);
}

TEST(cuImageListTest, DrawsNormalFocusedAndDisabled)
{
    TCustomImageList list(2, 1);
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0)); // transparent: the background stays
    list.Add(image);
    auto draw = [&](TDrawingStyle AStyle, bool AEnabled) {
        QImage target(3, 1, QImage::Format_RGB32);
        target.fill(Qt::white);
        TCanvas canvas(&target);
        list.Draw(canvas, 0, 0, 0, AStyle, itImage, AEnabled);
        list.Draw(canvas, 0, 0, 5); // out of range: nothing
        return target;
    };
    const QImage normal = draw(dsNormal, true);
    EXPECT_EQ(normal.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(normal.pixel(1, 0), qRgb(255, 255, 255));
    // Focus changes the drawn colour; disabled drawing gives a grey with all three channels equal.
    EXPECT_NE(draw(dsFocus, true).pixel(0, 0), normal.pixel(0, 0));
    const QRgb disabled = draw(dsNormal, false).pixel(0, 0);
    EXPECT_EQ(qRed(disabled), qGreen(disabled));
    EXPECT_EQ(qGreen(disabled), qBlue(disabled));
}

TEST(cuImageListTest, GrayscaleRoundsHalvesToEvenAndLightenMovesTowardsWhite)
{
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 255)); // 3 + 11.8 + 3.3 = 18.1 -> 18
    image.setPixel(1, 0, qRgba(5, 0, 0, 128)); // 1.5 -> 2 (half to even)
    image.setPixel(2, 0, qRgba(5, 0, 100, 255)); // 1.5 + 11 = 12.5 -> 12
    // GrayscaleBitmap changes the image in place, keeping each pixel's alpha.
    GrayscaleBitmap(image);
    EXPECT_EQ(image.pixel(0, 0), qRgba(18, 18, 18, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgba(2, 2, 2, 128));
    EXPECT_EQ(qRed(image.pixel(2, 0)), 12);
    LightenBitmap(image, 100);
    // 18 + 100 * 237 div 255 = 18 + 92 = 110
    EXPECT_EQ(image.pixel(0, 0), qRgba(110, 110, 110, 255));
    // Lighten leaves alpha as it was.
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 128);
}
