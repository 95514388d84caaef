/*
 * Tests for the TCustomMatrix chart, using a TRecMatrix subclass that logs each pane's mouse
 * presses and its scroll notifications. The fixture gives every test an 800x600 host with a
 * 130-pixel row-header pane, a 68-pixel column-header pane and a 3000x2000 page. Tests drive the
 * panes with synthetic Qt events and then compare geometry, scroll positions, hints, the clipboard
 * and grabbed pixels. Layers from AddLayer supply hint text and a filled rectangle for hit and
 * paint checks.
 */
#include "bookings/unCustomMatrix.h"

#include "ChartTestSupport.h"

#include <QClipboard>
#include <QHelpEvent>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Layer whose hint is the Text field and whose painting fills its bounds with Color. The default
// constructor is protected, so instances come from New<THintLayer>() through the friend
// TObjectFactory.
class THintLayer : public TLayer
{
    friend struct ::TObjectFactory;

public:
    QString Text;
    TColor Color = clRed;
    QString GetHint() override { return Text; }
    void DoPaint(TCanvasOver32& ACanvas) override { ACanvas.Rectangle(FBoundsRect, clNone, Color); }

protected:
    THintLayer() = default;
};

// A chart that records the presses it is handed.
class TRecMatrix : public TCustomMatrix
{
public:
    // One logged press. Pane is 'c' for the client, 'l' for the row headers and 'k' for the
    // corner.
    struct TPress
    {
        char Pane;
        Qt::MouseButton Button;
        bool Double;
        int X, Y;
    };
    std::vector<TPress> Presses;
    int Scrolled = 0;
    int Selections = 0;

    void ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override
    {
        Presses.push_back({ 'c', AButton, AShift.Contains(ssDouble), AX, AY });
    }
    void LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override
    {
        // The base handler runs first, so a press on the resize grip can be taken before it is
        // logged.
        TCustomMatrix::LeftFixedMouseDown(AButton, AShift, AX, AY);
        Presses.push_back({ 'l', AButton, AShift.Contains(ssDouble), AX, AY });
    }
    void CornerMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override
    {
        Presses.push_back({ 'k', AButton, AShift.Contains(ssDouble), AX, AY });
    }
    void DoScrolled() override { ++Scrolled; }
};

class CustomMatrixTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so Screen exists before Guard receives its address,
    // and Host exists before the chart is created inside it.
    CustomMatrixTest()
        : Guard(&Screen)
    {
        ResetStyleColors();
        Host.resize(800, 600);
        Matrix = TCustomMatrix::CreateEx<TRecMatrix>(&Host);
        Host.show();
        // Row-header width 130, column-header height 68 and a 3000x2000 page. LayoutOfThePanes
        // reads these back.
        Matrix->AssignPaneSizes(130, 68, 3000, 2000);
        Matrix->SetScrollPos(0, 0);
    }
    ~CustomMatrixTest() override
    {
        Matrix.reset();
        // Hides any tooltip left by AskHint so it does not carry into the next test.
        QToolTip::hideText();
    }

    THintLayer* AddLayer(const TRect& ARect, const QString& AText)
    {
        auto layer = New<THintLayer>();
        layer->Text = AText;
        layer->SetBoundsRect(ARect);
        // release stops the unique_ptr from deleting the layer when this function returns. The
        // layer is then attached to the chart's layer list.
        THintLayer* raw = layer.release();
        raw->SetLayers(Matrix->Layers());
        return raw;
    }
    // Whether a hint was shown for this point (each test asks at points
    // of its own).
    bool AskHint(QWidget* APane, QPoint APos)
    {
        QHelpEvent event(QEvent::ToolTip, APos, APane->mapToGlobal(APos));
        QApplication::sendEvent(APane, &event);
        // LastShownHintInfo persists between requests, so a refused request only shows up as false
        // if the same pane and point were not already shown before.
        return LastShownHintInfo().HintControl == APane && LastShownHintInfo().CursorPos == APos;
    }

    TChartTestScreen Screen;
    TScreenServiceGuard Guard;
    QWidget Host;
    std::unique_ptr<TRecMatrix> Matrix;
};

} // namespace

TEST_F(CustomMatrixTest, LayoutOfThePanes)
{
    EXPECT_EQ(Matrix->PanelControl()->geometry(), QRect(0, 0, 800, 600));
    // 131 is the 130-pixel left pane plus the 1-pixel panel frame. 668 = 800 - 131 - 1 and 530 =
    // 600 - 69 - 1.
    EXPECT_EQ(Matrix->Client()->geometry(), QRect(131, 69, 668, 530));
    const TPoint visible = Matrix->Client()->ScreenSize();
    EXPECT_LT(visible.X, 668); // both scroll bars take room
    EXPECT_LT(visible.Y, 530);
    EXPECT_EQ(Matrix->LeftFixed()->geometry(), QRect(1, 69, 130, visible.Y));
    EXPECT_EQ(Matrix->TopFixed()->geometry(), QRect(131, 1, visible.X, 68));
    EXPECT_EQ(Matrix->LeftFixedWidth(), 130);
    EXPECT_EQ(Matrix->TopFixedHeight(), 68);
    EXPECT_EQ(Matrix->RangeWidth(), 3000);
    EXPECT_EQ(Matrix->RangeHeight(), 2000);
    // Each header pane's page takes its length from the page range and its depth from its own
    // size.
    EXPECT_EQ(Matrix->LeftFixed()->PageSize(), (TPoint { 130, 2000 }));
    EXPECT_EQ(Matrix->TopFixed()->PageSize(), (TPoint { 3000, 68 }));
    EXPECT_TRUE(Matrix->Client()->TabStop());
    EXPECT_FALSE(Matrix->LeftFixed()->TabStop());
    EXPECT_TRUE(Matrix->TopFixed()->Options().Contains(rboNoWheel));
    EXPECT_TRUE(Matrix->Client()->Options().Contains(rboScrollFullRepaint));

    // The panel follows its container.
    Host.resize(700, 500);
    // Shrinking the host to 700x500 gives 700 - 132 = 568 and 500 - 70 = 430.
    EXPECT_EQ(Matrix->Client()->geometry(), QRect(131, 69, 568, 430));

    // Panel: frame, fixed colour and the corner lines.
    const QImage panel = Matrix->PanelControl()->grab().toImage();
    // Pixel (0,0) is the panel frame. (130,30) and (30,68) fall on the lines bordering the corner.
    EXPECT_EQ(Hex(panel.pixel(0, 0)), Hex(Rgb(StyleColorToRGB(clWindowFrame))));
    EXPECT_EQ(Hex(panel.pixel(130, 30)), Hex(Rgb(Matrix->FixedLineColor())));
    EXPECT_EQ(Hex(panel.pixel(30, 68)), Hex(Rgb(Matrix->FixedLineColor())));
}

TEST_F(CustomMatrixTest, PanesScrollInStep)
{
    Matrix->SetScrollPos(0, 100);
    // Only the vertical position reaches the row headers. The column headers follow only the
    // horizontal position.
    EXPECT_EQ(Matrix->LeftFixed()->ScreenPos(), (TPoint { 0, 100 }));
    EXPECT_EQ(Matrix->TopFixed()->ScreenPos(), (TPoint { 0, 0 }));
    Matrix->SetScrollPos(250, 100);
    EXPECT_EQ(Matrix->TopFixed()->ScreenPos(), (TPoint { 250, 0 }));
    EXPECT_EQ(Matrix->LeftFixed()->ScreenPos(), (TPoint { 0, 100 }));
    EXPECT_EQ(Matrix->ScrollLeft(), 250);
    EXPECT_EQ(Matrix->ScrollTop(), 100);
    const int scrolled = Matrix->Scrolled;

    // The wheel over the row headers moves the client pane.
    QWheelEvent wheel(QPointF(10, 10), QPointF(Matrix->LeftFixed()->mapToGlobal(QPoint(10, 10))), QPoint(),
        QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Matrix->LeftFixed(), &wheel);
    // One wheel notch (delta -120) over the row headers moves the top from 100 to 126, fires
    // DoScrolled once, and leaves the left position unchanged.
    EXPECT_EQ(Matrix->ScrollTop(), 126);
    EXPECT_EQ(Matrix->ScrollLeft(), 250);
    EXPECT_EQ(Matrix->Scrolled, scrolled + 1);
    // The wheel over the column headers does nothing.
    QApplication::sendEvent(Matrix->TopFixed(), &wheel);
    EXPECT_EQ(Matrix->ScrollTop(), 126);

    // A touch pan through the scroller's events.
    QScrollPrepareEvent prepare(QPointF(5, 5));
    QApplication::sendEvent(Matrix->Client(), &prepare);
    EXPECT_TRUE(prepare.isAccepted());
    // The prepare event reports the current scroll position. Its horizontal range ends one client
    // width short of the 3000-pixel page.
    EXPECT_EQ(prepare.contentPos(), QPointF(250, 126));
    EXPECT_EQ(prepare.contentPosRange().left(), 0);
    EXPECT_EQ(prepare.contentPosRange().right(), 3000 - Matrix->ScreenWidth());
    QScrollEvent scroll(QPointF(40, 60), QPointF(), QScrollEvent::ScrollUpdated);
    QApplication::sendEvent(Matrix->Client(), &scroll);
    // The scroll event's content position (40,60) becomes the new scroll position, and the row
    // headers follow the 60.
    EXPECT_EQ(Matrix->ScrollLeft(), 40);
    EXPECT_EQ(Matrix->LeftFixed()->ScreenPos(), (TPoint { 0, 60 }));
}

TEST_F(CustomMatrixTest, GripResizesTheLeftPane)
{
    QWidget* left = Matrix->LeftFixed();
    int resizes = 0;
    Matrix->OnLeftFixedResize = [&](QWidget* ASender) {
        EXPECT_EQ(ASender, left);
        ++resizes;
    };
    // Without the option the grip is not there.
    SendMouse(left, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(127, 10));
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(5, 10));
    SendMouse(left, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(5, 10));
    // Without moResizeLeft, dragging from x=127 leaves the width alone, and the press is logged as
    // an ordinary 'l' press. The log is cleared so that later checks start empty.
    EXPECT_EQ(Matrix->LeftFixedWidth(), 130);
    Matrix->Presses.clear();

    Matrix->SetOptions({ moResizeLeft });
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(125, 10));
    // x=125 lies just inside the 130-pixel pane's right edge, where the split cursor appears. x=20
    // gets the arrow cursor.
    EXPECT_EQ(left->cursor().shape(), Qt::SplitHCursor);
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(20, 10));
    EXPECT_EQ(left->cursor().shape(), Qt::ArrowCursor);

    SendMouse(left, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(127, 10));
    EXPECT_TRUE(Matrix->Presses.empty()); // the grip takes the press
    EXPECT_EQ(ScreenCursor(), crHSplit);
    EXPECT_TRUE(Matrix->Client()->hasFocus() || !QApplication::focusWidget());
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(5, 10));
    // Dragging toward x=5 stops at a width of 20, and the client pane moves to 20 + 1 frame pixel.
    EXPECT_EQ(Matrix->LeftFixedWidth(), 20);
    EXPECT_EQ(Matrix->Client()->geometry().left(), 21);
    // No hint while resizing.
    AddLayer(Rect(0, 0, 10, 10), QStringLiteral("bar"));
    EXPECT_FALSE(AskHint(left, QPoint(5, 5)));
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(2000, 10));
    // Dragging far right stops at 400. These two checks show the width held between 20 and 400.
    EXPECT_EQ(Matrix->LeftFixedWidth(), 400);
    SendMouse(left, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(2000, 10));
    // The event fires once, on release, not on each move.
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(ScreenCursor(), crDefault);

    // A press and release without a change fires nothing.
    SendMouse(left, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(398, 10));
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(1000, 10));
    SendMouse(left, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(1000, 10));
    // The width is already 400, so a further drag cannot change it, and release fires no event.
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(Matrix->LeftFixedWidth(), 400);

    // Elsewhere the press reaches the chart.
    SendMouse(left, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(50, 10));
    SendMouse(left, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(50, 10));
    ASSERT_EQ(Matrix->Presses.size(), 1u);
    EXPECT_EQ(Matrix->Presses[0].Pane, 'l');
}

TEST_F(CustomMatrixTest, HintsOfLayers)
{
    Matrix->SetScrollPos(100, 50);
    AddLayer(Rect(120, 60, 200, 80), QStringLiteral("Bar hint"));
    // With scroll (100,50), pane point (30,15) is page point (130,65), which lies inside the
    // layer's rectangle (120,60)-(200,80).
    EXPECT_TRUE(AskHint(Matrix->Client(), QPoint(30, 15))); // page (130, 65)
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Bar hint"));
    const THintInfo& info = LastShownHintInfo();
    EXPECT_EQ(info.HintHideTimeout, 5000);
    EXPECT_EQ(info.HintMaxWidth, 1600 / 3);
    // The layer rectangle minus the scroll offset gives (20,10), with size 80x20.
    EXPECT_EQ(info.CursorRect, QRect(20, 10, 80, 20)); // the bar, in pane coordinates
    // An empty cell shows nothing.
    EXPECT_FALSE(AskHint(Matrix->Client(), QPoint(300, 300)));
    // The same point in the column-header pane finds no hint there.
    EXPECT_FALSE(AskHint(Matrix->TopFixed(), QPoint(30, 15)));
}

TEST_F(CustomMatrixTest, DoubleClickReachesTheChartAsOne)
{
    QTest::mouseDClick(Matrix->Client(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    ASSERT_FALSE(Matrix->Presses.empty());
    EXPECT_TRUE(Matrix->Presses.back().Double);
    EXPECT_EQ(Matrix->Presses.back().X, 40);
    // Every logged press except the last must be a single press, so the double click is reported
    // exactly once.
    for (size_t i = 0; i + 1 < Matrix->Presses.size(); ++i)
        EXPECT_FALSE(Matrix->Presses[i].Double);
    // The corner of the panel.
    SendMouse(
        Matrix->PanelControl(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(20, 20));
    // (20,20) lies in the 130x68 corner of the panel, so the press is logged as a corner press.
    // (140,20) lies past the corner and adds nothing.
    EXPECT_EQ(Matrix->Presses.back().Pane, 'k');
    const size_t presses = Matrix->Presses.size();
    SendMouse(
        Matrix->PanelControl(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(140, 20));
    EXPECT_EQ(Matrix->Presses.size(), presses);
}

TEST_F(CustomMatrixTest, CtrlCCopiesTheSelectedHint)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("old"));
    THintLayer* layer = AddLayer(Rect(0, 0, 10, 10), QStringLiteral("Order 7"));
    int selections = 0;
    Matrix->OnLayersSelectionChanged = [&](TCustomMatrix* ASender) {
        EXPECT_EQ(ASender, Matrix.get());
        ++selections;
    };
    layer->SetSelected(true);
    // Selecting the layer fires OnLayersSelectionChanged once, with the chart as sender.
    EXPECT_EQ(selections, 1);
    QTest::keyClick(Matrix->Client(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("Order 7"));
    layer->SetSelected(false);
    QTest::keyClick(Matrix->Client(), Qt::Key_C, Qt::ControlModifier);
    // With nothing selected, Ctrl+C leaves the clipboard empty rather than keeping the previous
    // text.
    EXPECT_TRUE(clipboard->text().isEmpty());
}

TEST_F(CustomMatrixTest, PanesPaintThroughTheBuffer)
{
    AddLayer(Rect(10, 10, 30, 20), QString())->Color = clRed;
    QImage target(200, 100, QImage::Format_RGB32);
    {
        TCanvas dc(&target);
        // Paints the client content into a 200x100 image, so it can be checked against what the
        // client widget itself shows.
        Matrix->Paint(false, false, true, dc, 0, 0, Rect(0, 0, 200, 100));
    }
    const QImage client = Matrix->Client()->grab().toImage();
    // Samples inside the layer, outside it, and at its far corners must match between the widget
    // grab and the painted image.
    for (const QPoint p : { QPoint(15, 15), QPoint(5, 5), QPoint(29, 19), QPoint(30, 20) })
        EXPECT_EQ(Hex(client.pixel(p)), Hex(target.pixel(p))) << p.x() << "," << p.y();
    EXPECT_EQ(Hex(target.pixel(15, 15)), Hex(Rgb(clRed)));
    EXPECT_EQ(Hex(target.pixel(5, 5)), Hex(Rgb(Matrix->ClientColor())));

    // The left pane: fixed colour and its border lines.
    const QImage left = Matrix->LeftFixed()->grab().toImage();
    EXPECT_EQ(Hex(left.pixel(10, 10)), Hex(Rgb(Matrix->FixedColor())));
    // Column 129 is the right edge of the 130-pixel pane, and row 67 is the bottom edge of the
    // 68-pixel top pane. Both carry the line colour.
    EXPECT_EQ(Hex(left.pixel(129, 10)), Hex(Rgb(Matrix->FixedLineColor())));
    const QImage top = Matrix->TopFixed()->grab().toImage();
    EXPECT_EQ(Hex(top.pixel(10, 67)), Hex(Rgb(Matrix->FixedLineColor())));
    EXPECT_EQ(Hex(top.pixel(10, 10)), Hex(Rgb(Matrix->FixedColor())));
    // Colours of the style.
    EXPECT_EQ(Matrix->FixedColor(), DarkenColor(StyleColorToRGB(clWindow), 5));
    EXPECT_EQ(Matrix->FixedLineColor(), DarkenColor(StyleColorToRGB(clWindow), 50));
}
