/*
 * Tests TGridMatrix on a table of five by five cells, each 20 by 20 pixels. The tests cover range
 * and focus clamping, mapping pixel positions to cells, moving the focus by keys and mouse, and
 * painting grid lines, the focus frame and the fixed-pane highlights. The fixture installs a
 * TChartTestScreen through a TScreenServiceGuard and resets the style colors on both setup and
 * teardown. It then shows the matrix in a 400 by 300 host. Pixels are checked either in a buffer
 * painted through Matrix->Paint or in grabs of the real panes.
 */
#include "bookings/unGridMatrix.h"

#include "ChartTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// A bare layer type that lets a test put a selected layer into the matrix's layers. The factory
// friend lets New<> reach the protected constructor.
class TSelLayer : public TLayer
{
    friend struct ::TObjectFactory;

protected:
    TSelLayer() = default;
};

class GridMatrixTest : public ::testing::Test
{
protected:
    GridMatrixTest()
        : Guard(&Screen)
    {
        ResetStyleColors();
        Host.resize(400, 300);
        Matrix = TCustomMatrix::CreateEx<TGridMatrix>(&Host);
        Host.show();
        // Returns true here because the range changes; the first test shows that repeating the
        // same call returns false.
        EXPECT_TRUE(Matrix->SetTableRange(50, 30, 5, 5, 20, 20));
    }
    ~GridMatrixTest() override { ResetStyleColors(); }

    // The client pane painted into an image through the chart.
    QImage PaintClient(const TRect& ARect = Rect(0, 0, 100, 100))
    {
        // The image is sized to the rect's Right and Bottom, so the default rect covers the whole
        // 100 by 100 range. The black fill makes any unpainted pixel stand out.
        QImage image(ARect.Right, ARect.Bottom, QImage::Format_RGB32);
        image.fill(Qt::black);
        TCanvas dc(&image);
        Matrix->Paint(false, false, true, dc, 0, 0, ARect);
        return image;
    }
    void Key(int AKey) { QTest::keyClick(Matrix->Client(), Qt::Key(AKey)); }

    TChartTestScreen Screen;
    TScreenServiceGuard Guard;
    QWidget Host;
    // Declared last, so the matrix is destroyed before its host widget.
    std::unique_ptr<TGridMatrix> Matrix;
};

} // namespace

TEST_F(GridMatrixTest, TableRangeAndFocusClamping)
{
    EXPECT_FALSE(Matrix->SetTableRange(50, 30, 5, 5, 20, 20));
    EXPECT_EQ(Matrix->RangeWidth(), 100);
    EXPECT_EQ(Matrix->RangeHeight(), 100);
    // Column 2 starts at 2*20 = 40 and row 3 at 3*20 = 60, each 20 pixels wide.
    EXPECT_EQ(Matrix->CellRect(2, 3), Rect(40, 60, 60, 80));
    EXPECT_EQ(Matrix->FocusedCol(), -1);
    EXPECT_FALSE(Matrix->HasFocused());

    Matrix->SetFocusedCell(4, 3);
    // Shrinking to 3 columns pulls the focused column 4 back to the last one, 2, and leaves the
    // row alone.
    Matrix->SetColCount(3);
    EXPECT_EQ(Matrix->FocusedCol(), 2);
    EXPECT_EQ(Matrix->FocusedRow(), 3);
    Matrix->SetRowCount(0);
    EXPECT_EQ(Matrix->FocusedRow(), -1);
    EXPECT_EQ(Matrix->RangeHeight(), 0);
    Matrix->SetRowCount(4);
    EXPECT_EQ(Matrix->FocusedRow(), -1); // -1 stays -1
    Matrix->SetCellWidth(30);
    // 3 columns of 30 pixels give 90.
    EXPECT_EQ(Matrix->RangeWidth(), 90);
}

TEST_F(GridMatrixTest, PositionsToCells)
{
    struct TCase
    {
        int Pos;
        bool Existing;
        int Expected;
    };
    // With Existing set, a position outside 0..99 gives -1; without it, the position is clamped to
    // 0..4. Inside the range the position divides by 20: 19 gives 0, 20 gives 1, 99 gives 4.
    const TCase cases[] = {
        { -3, false, 0 },
        { -3, true, -1 },
        { 0, true, 0 },
        { 19, true, 0 },
        { 20, true, 1 },
        { 99, true, 4 },
        { 100, true, -1 },
        { 100, false, 4 },
        { 5000, false, 4 },
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Matrix->PosToCol(c.Pos, c.Existing), c.Expected) << c.Pos << " " << c.Existing;
        EXPECT_EQ(Matrix->PosToRow(c.Pos, c.Existing), c.Expected) << c.Pos << " " << c.Existing;
    }
    Matrix->SetColCount(0);
    // With no columns, even the clamping lookup has no cell to return.
    EXPECT_EQ(Matrix->PosToCol(-3, false), -1);
}

TEST_F(GridMatrixTest, KeysMoveTheFocus)
{
    struct TCase
    {
        int StartCol, StartRow, Key, Col, Row;
    };
    // End and Home jump to the last and first column of the same row, and the arrows stop at the
    // edges. With no focus, Right picks column 0 and leaves the row at -1.
    const TCase cases[] = {
        { 2, 2, Qt::Key_End, 4, 2 },
        { 2, 2, Qt::Key_Home, 0, 2 },
        { 2, 2, Qt::Key_Left, 1, 2 },
        { 2, 2, Qt::Key_Right, 3, 2 },
        { 2, 2, Qt::Key_Up, 2, 1 },
        { 2, 2, Qt::Key_Down, 2, 3 },
        { 0, 0, Qt::Key_Left, 0, 0 },
        { 0, 0, Qt::Key_Up, 0, 0 },
        { 4, 4, Qt::Key_Right, 4, 4 },
        { 4, 4, Qt::Key_Down, 4, 4 },
        { -1, -1, Qt::Key_Right, 0, -1 },
    };
    for (const TCase& c : cases) {
        Matrix->SetFocusedCell(c.StartCol, c.StartRow);
        Key(c.Key);
        EXPECT_EQ(Matrix->FocusedCol(), c.Col) << c.Key << " from " << c.StartCol;
        EXPECT_EQ(Matrix->FocusedRow(), c.Row) << c.Key << " from " << c.StartRow;
    }
}

TEST_F(GridMatrixTest, MouseFocusAndTheFrameSwitch)
{
    QWidget* client = Matrix->Client();
    // At (65, 25): 65/20 = 3 and 25/20 = 1, so cell (3, 1) is focused and the focus starts
    // following the mouse with the frame off.
    SendMouse(client, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(65, 25));
    EXPECT_EQ(Matrix->FocusedCol(), 3);
    EXPECT_EQ(Matrix->FocusedRow(), 1);
    EXPECT_FALSE(Matrix->GridPaintOptions().Contains(gpoFrameFocusedCell));
    EXPECT_TRUE(Matrix->FocusMoving());
    // Keys do nothing while the focus follows the mouse, but the frame is on.
    Key(Qt::Key_Down);
    EXPECT_EQ(Matrix->FocusedRow(), 1);
    EXPECT_TRUE(Matrix->GridPaintOptions().Contains(gpoFrameFocusedCell));
    // x = 500 is past the range and clamps to column 4, and 45/20 gives row 2.
    SendMouse(client, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(500, 45)); // clamped
    EXPECT_EQ(Matrix->FocusedCol(), 4);
    EXPECT_EQ(Matrix->FocusedRow(), 2);
    SendMouse(client, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(500, 45));
    EXPECT_FALSE(Matrix->FocusMoving());
    // Once the button is released, moving the mouse no longer moves the focus.
    SendMouse(client, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(5, 5));
    EXPECT_EQ(Matrix->FocusedCol(), 4);

    // A double click focuses but does not follow.
    QTest::mouseDClick(client, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Matrix->FocusedCol(), 0);
    EXPECT_FALSE(Matrix->FocusMoving());

    // The fixed panes focus a row or a column.
    SendMouse(Matrix->LeftFixed(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 85));
    EXPECT_EQ(Matrix->FocusedRow(), 4);
    EXPECT_EQ(Matrix->FocusedCol(), 0);
    SendMouse(Matrix->TopFixed(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(45, 5));
    EXPECT_EQ(Matrix->FocusedCol(), 2);
    EXPECT_EQ(Matrix->FocusedRow(), 4);

    // A selected layer switches the frame off, an empty selection on.
    Key(Qt::Key_Up);
    EXPECT_TRUE(Matrix->GridPaintOptions().Contains(gpoFrameFocusedCell));
    auto layer = New<TSelLayer>();
    TSelLayer* raw = layer.release();
    raw->SetLayers(Matrix->Layers());
    raw->SetSelected(true);
    EXPECT_FALSE(Matrix->GridPaintOptions().Contains(gpoFrameFocusedCell));
    Matrix->Layers()->Unselect();
    EXPECT_TRUE(Matrix->GridPaintOptions().Contains(gpoFrameFocusedCell));
}

TEST_F(GridMatrixTest, GridLinesWithAndWithoutHalfLines)
{
    const QRgb window = Rgb(Matrix->ClientColor());
    // By default, vertical and horizontal lines sit on the last pixel of each 20-pixel cell (19,
    // 39, ...), and pixels 9 and 20 keep the window color.
    QImage image = PaintClient();
    EXPECT_EQ(Hex(image.pixel(19, 5)), Hex(Rgb(Matrix->VertLinesColor())));
    EXPECT_EQ(Hex(image.pixel(5, 19)), Hex(Rgb(Matrix->HorzLinesColor())));
    EXPECT_EQ(Hex(image.pixel(9, 5)), Hex(window));
    EXPECT_EQ(Hex(image.pixel(20, 5)), Hex(window));
    EXPECT_EQ(Matrix->VertLinesColor(), DarkenColor(StyleColorToRGB(clWindow), 20));

    // Half lines add a lighter line, darkened by 10 rather than 20, in the middle of each cell,
    // while the full lines stay at 19.
    Matrix->SetGridPaintOptions({ gpoHorzLines, gpoVertLines, gpoHalfLines });
    image = PaintClient();
    // Half a cell to the left: 20 div 2 = 10, lines at 9, 29, ...
    EXPECT_EQ(Hex(image.pixel(9, 5)), Hex(Rgb(DarkenColor(StyleColorToRGB(clWindow), 10))));
    EXPECT_EQ(Hex(image.pixel(29, 5)), Hex(Rgb(DarkenColor(StyleColorToRGB(clWindow), 10))));
    EXPECT_EQ(Hex(image.pixel(19, 5)), Hex(Rgb(Matrix->VertLinesColor())));
    Matrix->SetGridPaintOptions({});
    image = PaintClient();
    EXPECT_EQ(Hex(image.pixel(19, 5)), Hex(window));
    EXPECT_EQ(Hex(image.pixel(5, 19)), Hex(window));
    // The real pane agrees with the buffer.
    const QImage grabbed = Matrix->Client()->grab().toImage();
    EXPECT_EQ(Hex(grabbed.pixel(19, 5)), Hex(image.pixel(19, 5)));
}

TEST_F(GridMatrixTest, FocusFrameAndHighlights)
{
    Matrix->SetFocusedCell(2, 3); // cell (40, 60)-(60, 80)
    const QRgb window = Rgb(Matrix->ClientColor());

    // Classic: the dotted frame, one pixel larger up and left over the lines.
    SetStyleEnabled(false);
    QImage image = PaintClient();
    const TRect frame = Rect(39, 59, 60, 80);
    EXPECT_NE(Hex(image.pixel(frame.Left, frame.Top)), Hex(Rgb(Matrix->HorzLinesColor())));
    EXPECT_EQ(Hex(image.pixel(frame.Left + 1, frame.Top)), Hex(Rgb(Matrix->HorzLinesColor()))); // odd: kept
    EXPECT_NE(Hex(image.pixel(frame.Left + 2, frame.Bottom - 1)), Hex(window));
    EXPECT_NE(Hex(image.pixel(frame.Right - 1, frame.Top + 1)), Hex(window));
    EXPECT_EQ(Hex(image.pixel(frame.Left + 2, frame.Top + 2)), Hex(window));
    // Without lines the frame is the cell itself.
    Matrix->SetGridPaintOptions({ gpoFrameFocusedCell });
    image = PaintClient();
    EXPECT_EQ(Hex(image.pixel(39, 59)), Hex(window));
    EXPECT_NE(Hex(image.pixel(40, 60)), Hex(window));

    // Themed: the style's focus frame.
    SetStyleEnabled(true);
    Matrix->SetGridPaintOptions({ gpoHorzLines, gpoVertLines, gpoFrameFocusedCell });
    image = PaintClient();
    // Counts the 14 pixels along the line above the cell that the themed frame changed from the
    // line color. Row 4 at (50, 90) must stay untouched.
    int inked = 0;
    for (int x = 43; x < 57; ++x)
        if (image.pixel(x, 59) != Rgb(Matrix->HorzLinesColor()))
            ++inked;
    EXPECT_GT(inked, 10);
    EXPECT_EQ(Hex(image.pixel(50, 90)), Hex(window));

    // The focused row and column in the fixed panes at alpha 50.
    const QRgb inside = Blend(clMenuHighlight, Matrix->FixedColor(), 50);
    const QImage left = Matrix->LeftFixed()->grab().toImage();
    EXPECT_TRUE(SameColor(left.pixel(10, 70), inside)) << Hex(left.pixel(10, 70));
    EXPECT_TRUE(SameColor(left.pixel(10, 59), inside)) << Hex(left.pixel(10, 59)); // the frame: once
    EXPECT_EQ(Hex(left.pixel(10, 58)), Hex(Rgb(Matrix->FixedColor())));
    EXPECT_EQ(Hex(left.pixel(10, 80)), Hex(Rgb(Matrix->FixedColor())));
    const QImage top = Matrix->TopFixed()->grab().toImage();
    EXPECT_TRUE(SameColor(top.pixel(50, 10), inside)) << Hex(top.pixel(50, 10));
    EXPECT_EQ(Hex(top.pixel(38, 10)), Hex(Rgb(Matrix->FixedColor())));
    EXPECT_EQ(Hex(top.pixel(60, 10)), Hex(Rgb(Matrix->FixedColor())));
}
