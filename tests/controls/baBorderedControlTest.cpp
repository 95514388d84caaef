/*
 * Grabs images of bordered controls and checks them pixel by pixel. The checks cover how a border
 * shrinks a TPlaceBox's client area and shifts its origin, that paint handlers get client
 * coordinates and run in a fixed order, and that a throwing handler stays inside the paint. They
 * also cover how TPanelEx fills its background and hands its colour to children that take the
 * parent's colour.
 */
#include "controls/baBorderedControl.h"

#include "common/ui/cuCanvas.h"
#include "controls/baPainters.h"

#include "PainterTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

TEST(baBorderedControlTest, BorderShrinksTheClientArea)
{
    TPlaceBox box;
    EXPECT_EQ(box.size(), QSize(185, 105));
    EXPECT_EQ(box.ClientRect(), (TRect { 0, 0, 185, 105 }));
    box.SetBorderStyle(bsSingle);
    // bsSingle takes 2 pixels on each side, so 185 x 105 becomes 181 x 101 with the client origin
    // at (2, 2).
    EXPECT_EQ(box.ClientRect(), (TRect { 0, 0, 181, 101 }));
    EXPECT_EQ(box.ClientOrigin(), QPoint(2, 2));
    TPoint painted { -1, -1 };
    box.OnPaint = [&](QObject*, TCanvas& ACanvas, const TRect& ARect) {
        painted = ARect.TopLeft();
        ACanvas.FillRect(TRect { 0, 0, 5, 5 }, clRed);
    };
    const QImage image = box.grab().toImage();
    EXPECT_EQ(painted, (TPoint { 0, 0 }));
    EXPECT_EQ(PixelAt(image, 2, 2), clRed); // client (0, 0)
    EXPECT_NE(PixelAt(image, 1, 1), clRed); // the sunken edge
    // Opposite corners of the border differ, so the edge is not painted in one colour.
    EXPECT_NE(PixelAt(image, 0, 0), PixelAt(image, 184, 104));
    box.SetBorderStyle(bsTheme);
    // The themed border's width depends on the style, so only an origin of at least 1 is checked.
    EXPECT_GE(box.ClientOrigin().x(), 1);
}

TEST(baBorderedControlTest, PlaceBoxPaintsDcThenCanvasAndSurvivesAFailingHandler)
{
    TPlaceBox box;
    std::vector<QString> order;
    box.OnPaintDC = [&](QObject*, TCanvas& ADC, const TRect&) {
        order.push_back(QStringLiteral("dc"));
        ADC.FillRect(TRect { 0, 0, 10, 10 }, clBlue);
    };
    box.OnPaint = [&](QObject*, TCanvas& ACanvas, const TRect&) {
        order.push_back(QStringLiteral("canvas"));
        ACanvas.FillRect(TRect { 5, 5, 10, 10 }, clLime);
        ACanvas.Painter().translate(50, 50); // the state is restored afterwards
    };
    const QImage image = box.grab().toImage();
    EXPECT_EQ(order, (std::vector<QString> { QStringLiteral("dc"), QStringLiteral("canvas") }));
    // There is no border here, so client and widget coordinates agree: the DC fill shows at (2, 2)
    // and the canvas fill, drawn on top, at (7, 7).
    EXPECT_EQ(PixelAt(image, 2, 2), clBlue);
    EXPECT_EQ(PixelAt(image, 7, 7), clLime);

    box.OnPaint = [](QObject*, TCanvas&, const TRect&) { throw std::runtime_error("paint failed"); };
    // The exception from OnPaint does not escape grab(), and the canvas still measures text
    // afterwards.
    EXPECT_NO_THROW(box.grab());
    EXPECT_GT(box.Canvas().TextWidth(QStringLiteral("abc")), 0);
}

TEST(baBorderedControlTest, PanelPaintsItsBackgroundAndTellsChanges)
{
    TPanelEx panel;
    EXPECT_EQ(panel.size(), QSize(185, 41));
    EXPECT_EQ(panel.Color(), clWindow);
    panel.Background().SetFillKind(fkSolid);
    panel.Background().SetFillColor(clRed);
    int paints = 0;
    panel.OnPaint = [&](QObject*, TCanvas&, const TRect& ARect) {
        ++paints;
        // The panel has no border, so the paint rect covers the whole 185 x 41 area.
        EXPECT_EQ(ARect, (TRect { 0, 0, 185, 41 }));
    };
    const QImage image = panel.grab().toImage();
    EXPECT_EQ(PixelAt(image, 50, 20), clRed);
    EXPECT_EQ(paints, 1);

    // A kit control on the panel reads the panel's colour as its parent's.
    TPlaceBox child(&panel);
    child.SetParentColor(true);
    panel.SetColor(clYellow);
    EXPECT_EQ(child.Color(), clYellow);
    EXPECT_EQ(WidgetColor(&panel), clYellow);
}
