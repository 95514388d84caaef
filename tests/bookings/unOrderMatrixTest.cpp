/*
 * Tests bar layers on TOrderMatrix through a fixture whose chart has four rows: an expanded
 * category "Floor" holding rooms 101 and 102, and room 201 with FNoCheckIntersection set. The
 * chart uses day columns 40 pixels wide and rows 20 pixels high from 1 March 2024. Bar adds an
 * order bar by day offsets from GStart, Click sends a press and release to the client pane, and
 * PaintClient renders part of the pane into an image. Together these check click cycling through
 * stacked bars, selection by order and class, overlap detection, bars following row layout,
 * painted pixels, text placement, and selection frames with their timer. TRecOrderMatrix records
 * the orders EditOrder is asked to open, so no editor appears.
 */
#include "bookings/unOrderMatrix.h"

#include "ChartTestSupport.h"
#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/ui/cuImageList.h"
#include "controls/baKitGlobals.h"

#include <QPaintEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class TRecOrderMatrix : public TOrderMatrix
{
public:
    // Order ids in the order EditOrder was called.
    std::vector<TID> Opened;
    void EditOrder(TCustomOrderLayer* ALayer) override { Opened.push_back(ALayer->Order()); }
};

class TOtherBar : public TCustomOrderLayer
{
    // The constructor is protected, so bars of this class are made through the factory behind
    // TLayerClass::Of.
    friend struct ::TObjectFactory;

public:
    // The tests below expect SelectOrder and FindIntersectedOrderLayers to treat bars of this
    // class apart from the default bar class.
    QString ClassName() const override { return QStringLiteral("TOtherBar"); }

protected:
    TOtherBar() = default;
};

class TKeepBar : public TCustomOrderLayer
{
    friend struct ::TObjectFactory;

public:
    // KeepTextVisible returns true, so the text is expected to start near the visible left edge
    // when the bar is scrolled partly out of view.
    bool KeepTextVisible() override { return true; }

protected:
    TKeepBar() = default;
};

// Records the rectangles the client pane is asked to repaint.
class TPaintSpy : public QObject
{
public:
    QRegion Region;
    // Collects the region of every paint event and returns false, so the pane still paints
    // normally.
    bool eventFilter(QObject*, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            Region += static_cast<QPaintEvent*>(AEvent)->region();
        return false;
    }
};

// Day offsets given to Bar are added to this date.
const TDateTime GStart = EncodeDate(2024, 3, 1);

// Rows: Floor (category) > 101, 102; 201 with FNoCheckIntersection.
class OrderMatrixTest : public ::testing::Test
{
protected:
    OrderMatrixTest()
        : Guard(&Screen)
    {
        ResetStyleColors();
        Host.resize(900, 300);
        Matrix = TCustomMatrix::CreateEx<TRecOrderMatrix>(&Host);
        Host.show();
        // The rows are added inside one nodes-update bracket.
        Matrix->BeginNodesUpdate();
        Floor = Matrix->AddNode(nullptr, nullptr, true, QStringLiteral("Floor"), QStringLiteral("f"));
        // Expanded so that rows 101 and 102 are laid out below the category.
        Floor->SetExpanded(true);
        Room1 = Matrix->AddNode(Floor, nullptr, false, QStringLiteral("101"), QStringLiteral("101"));
        Room2 = Matrix->AddNode(Floor, nullptr, false, QStringLiteral("102"), QStringLiteral("102"));
        Free = Matrix->AddNode(
            nullptr, nullptr, false, QStringLiteral("201"), QStringLiteral("201"), QStringLiteral("z"));
        // Row 201 (visible row 3) is the free row whose bars never report overlaps.
        Free->FNoCheckIntersection = true;
        Matrix->EndNodesUpdate();
        Matrix->SetDateRange(skDayPerCol, GStart);
        // The bar rectangles below show 40-pixel day columns and 20-pixel rows.
        Matrix->SetTableRange(130, 68, 40, Matrix->VisibleNodeCount(), 40, 20);
        Matrix->SetScrollPos(0, 0);
        Matrix->SetSelectionOptions({ soAllowSelect });
    }
    ~OrderMatrixTest() override { ResetStyleColors(); }

    TCustomOrderLayer* Bar(const QString& AOrder, TMatrixNode* ARow, double AFrom, double ATo,
        const TLayerClass* AClass = nullptr)
    {
        // With day 0 in column 0, offset 1 starts at x = 40, and each day adds 40 pixels.
        return Matrix->AddOrderLayer(AOrder, ARow, TDateTimePeriod { GStart + AFrom, GStart + ATo }, AClass);
    }
    void Click(QPoint APos, Qt::MouseButton AButton = Qt::LeftButton)
    {
        SendMouse(Matrix->Client(), QEvent::MouseButtonPress, AButton, AButton, APos);
        SendMouse(Matrix->Client(), QEvent::MouseButtonRelease, AButton, Qt::NoButton, APos);
    }
    // The image starts black, so pixels the paint does not reach stand out; the default 400×80
    // covers ten days and the four rows.
    QImage PaintClient(const TRect& ARect = Rect(0, 0, 400, 80))
    {
        QImage image(ARect.Right, ARect.Bottom, QImage::Format_RGB32);
        image.fill(Qt::black);
        TCanvas dc(&image);
        Matrix->Paint(false, false, true, dc, 0, 0, ARect);
        return image;
    }

    TChartTestScreen Screen;
    TScreenServiceGuard Guard;
    QWidget Host;
    std::unique_ptr<TRecOrderMatrix> Matrix;
    TMatrixNode* Floor = nullptr;
    TMatrixNode* Room1 = nullptr;
    TMatrixNode* Room2 = nullptr;
    TMatrixNode* Free = nullptr;
};

} // namespace

TEST_F(OrderMatrixTest, ClicksCycleThroughAStack)
{
    Bar(QStringLiteral("A"), Room1, 1, 4);
    Bar(QStringLiteral("B"), Room1, 1, 3);
    Bar(QStringLiteral("C"), Room1, 2, 5); // top
    // x = 90 falls in column 2 (pixels 80..119) and y = 30 in row 1; bars A, B and C all cover
    // that day.
    const QPoint cell(90, 30); // day 3 of row 101
    // Repeated clicks step from the top bar downward and then wrap back to the top.
    const QStringList expected { "C", "B", "A", "C" };
    for (const QString& order : expected) {
        Click(cell);
        EXPECT_EQ(Matrix->SelectedOrder(), order);
    }
    // A right click always selects the top bar.
    Click(cell, Qt::RightButton);
    EXPECT_EQ(Matrix->SelectedOrder(), QStringLiteral("C"));
    // A double click opens the bar its click selected.
    QTest::mouseDClick(Matrix->Client(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_EQ(Matrix->Opened.size(), 1u);
    EXPECT_EQ(Matrix->Opened[0], Matrix->SelectedOrder());
    // An empty cell unselects.
    Click(QPoint(300, 30));
    EXPECT_TRUE(Matrix->SelectedOrder().isEmpty());
    // Enter on an empty cell opens nothing; on a bar it opens that bar.
    QTest::keyClick(Matrix->Client(), Qt::Key_Return);
    EXPECT_EQ(Matrix->Opened.size(), 1u);
    // Column 2 of row 1 is the same cell the clicks used.
    Matrix->SetFocusedCell(2, 1);
    QTest::keyClick(Matrix->Client(), Qt::Key_Return);
    ASSERT_EQ(Matrix->Opened.size(), 2u);
    EXPECT_EQ(Matrix->Opened[1], QStringLiteral("C"));
    EXPECT_EQ(Matrix->SelectedOrder(), QStringLiteral("C"));
}

TEST_F(OrderMatrixTest, SelectOrderAcrossRowsAndClasses)
{
    TCustomOrderLayer* a1 = Bar(QStringLiteral("A"), Room1, 1, 3);
    TCustomOrderLayer* a2 = Bar(QStringLiteral("A"), Room2, 1, 3);
    // The same order id on the free row, but in another bar class.
    TCustomOrderLayer* other = Bar(QStringLiteral("A"), Free, 1, 3, TLayerClass::Of<TOtherBar>());
    int selections = 0;
    Matrix->OnLayersSelectionChanged = [&](TCustomMatrix*) { ++selections; };
    Matrix->SelectOrder(nullptr, QStringLiteral("A"));
    EXPECT_TRUE(a1->Selected());
    EXPECT_TRUE(a2->Selected());
    EXPECT_FALSE(other->Selected()); // exactly the class
    EXPECT_EQ(selections, 1); // one bracket
    // x = 50 and y = 70 hit column 1 of row 3, where the other-class bar lies.
    Click(QPoint(50, 70)); // the other bar selects its own class only
    EXPECT_TRUE(other->Selected());
    EXPECT_FALSE(a1->Selected());
    Matrix->SelectOrder(nullptr, TID());
    EXPECT_EQ(Matrix->Layers()->Selected(), nullptr);

    // A finished period selection unselects the bars; categories are no
    // place for a new order.
    Matrix->SelectOrder(nullptr, QStringLiteral("A"));
    Matrix->SelectionFinished();
    EXPECT_EQ(Matrix->Layers()->Selected(), nullptr);
    // Row 0 is the category and row 9 is past the last row; only room rows accept a new order.
    EXPECT_FALSE(Matrix->CanSelectRow(0));
    EXPECT_TRUE(Matrix->CanSelectRow(1));
    EXPECT_FALSE(Matrix->CanSelectRow(9));
}

TEST_F(OrderMatrixTest, Overlaps)
{
    struct TCase
    {
        const char* Name;
        TMatrixNode* Row;
        double From, To;
        bool Overlaps;
    };
    TCustomOrderLayer* test = Bar(QStringLiteral("T"), Room1, 5, 8);
    // Each case adds one bar against T, which covers days 5..8 on row 101; bars that only touch at
    // an end do not count.
    const TCase cases[] = {
        { "touching before", Room1, 3, 5, false },
        { "touching after", Room1, 8, 9, false },
        { "inside", Room1, 6, 7, true },
        { "another room", Room2, 5, 8, false },
        { "the category above", Floor, 7, 10, true },
    };
    for (const TCase& c : cases) {
        TCustomOrderLayer* other = Bar(QStringLiteral("O"), c.Row, c.From, c.To);
        const auto found = Matrix->FindIntersectedOrderLayers(test);
        EXPECT_EQ(found != nullptr, c.Overlaps) << c.Name;
        if (found) {
            EXPECT_EQ(*found, std::vector<TCustomOrderLayer*> { other }) << c.Name;
        }
        // And the other way round.
        EXPECT_EQ(Matrix->FindIntersectedOrderLayers(other) != nullptr, c.Overlaps) << c.Name;
        // Each probe bar is freed, so the next case sees only its own bar.
        FreeObject(other);
    }
    // Another bar class never counts; a free row never reports.
    TCustomOrderLayer* otherClass = Bar(QStringLiteral("O"), Room1, 6, 7, TLayerClass::Of<TOtherBar>());
    EXPECT_EQ(Matrix->FindIntersectedOrderLayers(test), nullptr);
    FreeObject(otherClass);
    TCustomOrderLayer* free1 = Bar(QStringLiteral("F1"), Free, 1, 5);
    Bar(QStringLiteral("F2"), Free, 2, 6);
    // F1 and F2 overlap on days 2..5, but the free row reports nothing.
    EXPECT_EQ(Matrix->FindIntersectedOrderLayers(free1), nullptr);

    // Red colours for both.
    TCustomOrderLayer* clash = Bar(QStringLiteral("X"), Room1, 7, 12);
    // X (days 7..12) overlaps T (5..8), so both bars turn red.
    Matrix->SetRedColorForIntersectedOrderLayers(clash);
    EXPECT_EQ(clash->BrushColor(), GOrderOverlapColor);
    EXPECT_EQ(test->BrushColor(), GOrderOverlapColor);
    EXPECT_EQ(test->PenColor(), DarkenColor(GOrderOverlapColor, 55));
    // Moving a bar to another row moves it in the row index.
    clash->SetPosition(Room2, clash->Period());
    EXPECT_EQ(Matrix->FindIntersectedOrderLayers(test), nullptr);
    Matrix->Layers()->Clear();
    EXPECT_EQ(Matrix->Layers()->Count(), 0);
}

TEST_F(OrderMatrixTest, BarsFollowTheirRows)
{
    TCustomOrderLayer* bar = Bar(QStringLiteral("A"), Room2, 1, 3);
    // Room2 is visible row 2, so its top is 2 × 20 = 40.
    EXPECT_EQ(bar->BoundsRect().Top, 40);
    Floor->SetExpanded(false);
    EXPECT_FALSE(bar->Visible());
    Floor->SetExpanded(true);
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(bar->BoundsRect().Top, 40);
    // Locked: nothing follows until the next refresh.
    Matrix->BeginRefreshOrderLayers();
    Floor->SetExpanded(false);
    // Between Begin and EndRefreshOrderLayers the bar keeps its state; the explicit
    // RefreshOrderLayers applies the collapse.
    EXPECT_TRUE(bar->Visible());
    Matrix->EndRefreshOrderLayers();
    Matrix->RefreshOrderLayers();
    EXPECT_FALSE(bar->Visible());
    // A row moved up: the bar moves with it.
    Floor->SetExpanded(true);
    Matrix->BeginNodesUpdate();
    Room1->SetLocation(nullptr, nullptr);
    FreeObject(Room1);
    Matrix->EndNodesUpdate();
    // With 101 gone, 102 becomes row 1, so the top is 20.
    EXPECT_EQ(bar->BoundsRect().Top, 20);
}

TEST_F(OrderMatrixTest, BarPixels)
{
    const TColor brush = RGB(100, 180, 240), pen = RGB(20, 60, 120);
    // Days 1..5 span x 40..199 (5 × 40 − 1) and row 1 spans y 20..39.
    TCustomOrderLayer* bar = Bar(QStringLiteral("A"), Room1, 1, 5); // (40, 20)-(199, 39)
    bar->SetBrushColor(brush);
    bar->SetPenColor(pen);
    bar->SetMarkColor(clRed);
    bar->SetUnexecuted(0.25);
    Matrix->SetGridPaintOptions({});
    QImage image = PaintClient();
    const TRect r = bar->BoundsRect();
    EXPECT_EQ(r, Rect(40, 20, 199, 39));
    // The fill and outline are blended over the window colour at weight 180, which is taken as the
    // default alpha here.
    EXPECT_TRUE(SameColor(image.pixel(100, 25), Blend(brush, clWindow, 180))) << Hex(image.pixel(100, 25));
    EXPECT_TRUE(SameColor(image.pixel(100, 20), Blend(pen, clWindow, 180)));
    // The upper corners are expected in the middle of the pen and brush colours, darkened by −15.
    EXPECT_EQ(Hex(image.pixel(41, 21)), Hex(Rgb(DarkenColor(GetMiddleColor(pen, brush), -15))));
    EXPECT_EQ(Hex(image.pixel(197, 21)), Hex(Rgb(DarkenColor(GetMiddleColor(pen, brush), -15))));
    // (the lower corners lie under the mark strip, drawn after them)
    // The mark strip: the bottom 4 rows at alpha 120 over the bar.
    EXPECT_TRUE(SameColor(image.pixel(60, 35),
        qRgb(BlendChannel(255, qRed(Blend(brush, clWindow, 180)), 120),
            BlendChannel(0, qGreen(Blend(brush, clWindow, 180)), 120),
            BlendChannel(0, qBlue(Blend(brush, clWindow, 180)), 120))))
        << Hex(image.pixel(60, 35));
    // The not-done strip: a quarter of 159 -> 40 pixels at the right end.
    EXPECT_NE(Hex(image.pixel(159, 38)), Hex(image.pixel(150, 38)));
    // Pixels 159 and 190 both lie in the right-hand strip, while 158 matches the bar body.
    EXPECT_EQ(Hex(image.pixel(159, 38)), Hex(image.pixel(190, 38)));
    EXPECT_EQ(Hex(image.pixel(158, 38)), Hex(image.pixel(150, 38)));

    // A narrow bar: the strip covers all of it.
    TCustomOrderLayer* narrow = Bar(QStringLiteral("N"), Room2, 1, 1.2); // 8 pixels: 40..47
    narrow->SetUnexecuted(0.1);
    EXPECT_EQ(narrow->BoundsRect(), Rect(40, 40, 47, 59));
    image = PaintClient();
    // Both ends of the narrow bar's bottom row match, but not the pixel at y = 50 above the strip.
    EXPECT_EQ(Hex(image.pixel(40, 58)), Hex(image.pixel(46, 58)));
    EXPECT_NE(Hex(image.pixel(40, 58)), Hex(image.pixel(40, 50)));
}

TEST_F(OrderMatrixTest, BarTextImageAndContinuation)
{
    Matrix->SetGridPaintOptions({});
    TCustomOrderLayer* bar = Bar(QStringLiteral("A"), Room1, 1, 2); // 40..78
    // A white bar on full alpha, so any non-white ink inside it is text.
    bar->SetAlpha(255);
    bar->SetBrushColor(clWhite);
    bar->SetPenColor(clWhite);
    bar->SetText(QStringLiteral("Ivanov Ivan Ivanovich"));
    QImage image = PaintClient();
    // The text is looked for inside the bar's interior, one pixel in from its top edge.
    const QRect inBar = InkBox(image.copy(40, 21, 39, 17), Rgb(clWhite));
    EXPECT_NEAR(inBar.left(), 2, 2); // x + 2 without an image
    EXPECT_GE(inBar.right(), 34); // clipped at the bar's end
    // Without a limit no ink appears to the right of the bar.
    EXPECT_TRUE(InkBox(image.copy(79, 20, 200, 20), Rgb(clWindow)).isEmpty());

    // With a limit the text goes on in grey up to it.
    bar->SetTextRightLimit(120);
    image = PaintClient();
    const QRect grey = InkBox(image.copy(79, 20, 200, 20), Rgb(clWindow));
    ASSERT_FALSE(grey.isEmpty());
    // The grey continuation is expected to stop before the limit at x = 120.
    EXPECT_LE(grey.right() + 79, 119);
    const QRgb greyInk = image.pixel(grey.left() + 79, grey.top() + 20);
    EXPECT_GT(qGray(greyInk), 60); // grey, not black

    // An image: the text moves right by its width less one.
    bar->SetImageIndex(0);
    image = PaintClient();
    // The first 16 pixels now hold the image, and the text still shows after them.
    EXPECT_FALSE(InkBox(image.copy(40, 21, 16, 17), Rgb(clWhite)).isEmpty());
    const QRect withImage = InkBox(image.copy(40 + 16, 21, 23, 17), Rgb(clWhite));
    EXPECT_FALSE(withImage.isEmpty());

    // Kept visible: scrolled half out, the text starts at the visible left.
    Matrix->Layers()->Clear();
    TCustomOrderLayer* keep = Bar(QStringLiteral("K"), Room1, 1, 12, TLayerClass::Of<TKeepBar>());
    keep->SetAlpha(255);
    keep->SetBrushColor(clWhite);
    keep->SetPenColor(clWhite);
    keep->SetText(QStringLiteral("Kept"));
    // The bar spans x 40..479, so a 200-pixel scroll hides its first 160 pixels.
    Matrix->SetScrollPos(200, 0);
    const QImage client = Matrix->Client()->grab().toImage();
    const QRect kept = InkBox(client.copy(0, 21, 100, 17), Rgb(clWhite));
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_LE(kept.left(), 6);
}

TEST_F(OrderMatrixTest, SelectionFramesPerStyle)
{
    Matrix->SetGridPaintOptions({});
    TCustomOrderLayer* bar = Bar(QStringLiteral("A"), Room1, 2, 6); // (80, 20)-(239, 39)
    bar->SetAlpha(255);
    bar->SetBrushColor(clWhite);
    bar->SetPenColor(clWhite);
    Matrix->SelectOrder(nullptr, QStringLiteral("A"));
    const QRgb frame = Rgb(GOrderSelectionColor);
    struct TCase
    {
        TOrderSelectionStyle Style;
        int Width;
        int Interval; // 0: the timer is off
    };
    // Per style: the frame width and whether the blink or dash timer runs, with its interval.
    const TCase cases[] = {
        { ossSolid1, 2, 0 },
        { ossSolid2, 3, 0 },
        { ossSolid3, 4, 0 },
        { ossBlink1, 2, 330 },
        { ossBlink2, 3, 330 },
        { ossMoveDash, 2, 110 },
    };
    for (const TCase& c : cases) {
        Matrix->SetSelectionStyle(c.Style);
        EXPECT_EQ(Matrix->SelectionFrameWidth(), c.Width);
        EXPECT_EQ(Matrix->SelectionTimer()->isActive(), c.Interval != 0);
        if (c.Interval != 0) {
            EXPECT_EQ(Matrix->SelectionTimer()->interval(), c.Interval);
        }
        // Every style change is expected to reset the phase to 0.
        EXPECT_EQ(Matrix->SelectionTimerOffset(), 0);
        if (c.Style == ossMoveDash)
            continue;
        const bool blink = c.Style == ossBlink1 || c.Style == ossBlink2;
        QImage image = PaintClient();
        // Frames outward from the bar's left edge at row 30; one pixel
        // shorter at the bottom (the bar does not end on the row's last pixel).
        for (int i = 0; i < c.Width; ++i)
            EXPECT_EQ(image.pixel(80 - i, 30) == frame, !blink) << c.Style << " " << i;
        // The pixel just past the frame width is not frame colour.
        EXPECT_NE(image.pixel(80 - c.Width, 30), frame);
        if (!blink) {
            EXPECT_EQ(image.pixel(100, 37), frame) << c.Style;
        }
        if (blink) {
            // A blink tick moves the phase to 1 and the frame appears; a second tick returns the
            // phase to 0.
            Matrix->SelectionTimerTick();
            EXPECT_EQ(Matrix->SelectionTimerOffset(), 1);
            image = PaintClient();
            EXPECT_EQ(image.pixel(80, 30), frame);
            Matrix->SelectionTimerTick();
            EXPECT_EQ(Matrix->SelectionTimerOffset(), 0);
        }
    }
    // Moving dashes: n = 2; a phase moves the top dashes 2 pixels right.
    auto topRow = [&] {
        // Samples row 19, one pixel above the bar's top edge, as # for frame pixels and .
        // otherwise.
        const QImage image = PaintClient();
        QString row;
        for (int x = 80; x < 130; ++x)
            row += image.pixel(x, 19) == frame ? u'#' : u'.';
        return row;
    };
    const QString phase0 = topRow();
    Matrix->SelectionTimerTick();
    EXPECT_EQ(Matrix->SelectionTimerOffset(), 1);
    const QString phase1 = topRow();
    EXPECT_EQ(phase0.count(u'#') > 10, true) << phase0.toStdString();
    // After one tick the pattern is shifted 2 pixels to the right.
    EXPECT_EQ(phase1.mid(2, 40), phase0.mid(0, 40)) << phase0.toStdString() << " / " << phase1.toStdString();
    // Seven ticks in all bring the phase back to 0.
    for (int i = 0; i < 6; ++i)
        Matrix->SelectionTimerTick();
    EXPECT_EQ(Matrix->SelectionTimerOffset(), 0);

    // A tick repaints only the selected bars widened by the frame.
    TPaintSpy spy;
    QApplication::processEvents();
    Matrix->Client()->installEventFilter(&spy);
    Matrix->SelectionTimerTick();
    QApplication::processEvents();
    Matrix->Client()->removeEventFilter(&spy);
    // The repainted area is expected to be the bar rectangle (80, 20)–(239, 39) widened by the
    // frame.
    EXPECT_EQ(spy.Region.boundingRect(), QRect(78, 18, 159 + 4, 19 + 4));
    // Not while the pane is hidden.
    Host.hide();
    const int phase = Matrix->SelectionTimerOffset();
    Matrix->SelectionTimerTick();
    // With the host hidden, a tick does not advance the phase.
    EXPECT_EQ(Matrix->SelectionTimerOffset(), phase);

    // The top pane strip of a selected bar.
    Host.show();
    const QImage top = Matrix->TopFixed()->grab().toImage();
    // y = 66 lies inside the 68-pixel top pane, where a selected bar's columns are tinted with
    // clMenuHighlight blended at 90 over the fixed colour.
    EXPECT_TRUE(SameColor(top.pixel(150, 66), Blend(clMenuHighlight, Matrix->FixedColor(), 90), 2))
        << Hex(top.pixel(150, 66));
}

TEST_F(OrderMatrixTest, PicturesOfDayAndHourScales)
{
    // Saves the active language and switches to Russian for the pictures; the last line restores
    // it.
    const uint16_t language = Localization().ActiveLanguage();
    Localization().SetActiveLanguage(LangRussian);
    Matrix->SetDatePaintOptions({ dpoDayOfTheWeek, dpoDarkWeekend, dpoDarkNight });
    Matrix->SetMarker(TDateTimePeriod { GStart + 4, GStart + 5 });
    const TColor colors[] = { 0xC0C0C0, 0x7FD7A2, 0xF2C48B, 0x8BB9F2, 0xD9A0D9, 0x80E0E0 };
    int k = 0;
    for (TMatrixNode* row : { Room1, Room2, Free }) {
        for (int i = 0; i < 3; ++i, ++k) {
            TCustomOrderLayer* bar
                = Bar(QStringLiteral("O%1").arg(k), row, 1 + i * 4 + (k % 2), 4 + i * 4 + (k % 2));
            bar->SetBrushColor(colors[k % 6]);
            bar->SetPenColor(DarkenColor(colors[k % 6], 55));
            bar->SetText(QStringLiteral("Заказ %1 Иванов").arg(k));
            bar->SetUnexecuted(k % 3 == 0 ? 0.3 : 0);
            if (k % 4 == 1)
                bar->SetMarkColor(clRed);
            if (k == 4)
                bar->SetImageIndex(0);
        }
    }
    // X (days 2..3.5) overlaps O0 (days 1..4) on row 101, so both are drawn red.
    TCustomOrderLayer* clash = Bar(QStringLiteral("X"), Room1, 2, 3.5);
    clash->SetText(QStringLiteral("Пересечение"));
    Matrix->SetRedColorForIntersectedOrderLayers(clash);
    Matrix->SelectOrder(nullptr, QStringLiteral("O4"));
    Matrix->SetSelection(TDateTimePeriod { GStart + 14, GStart + 17 }, 2);
    Matrix->PanelControl()->grab().save(ChartPicturePath(QStringLiteral("order-chart-days-ru.png")));

    // The second picture switches to hour columns from 2 March, each 30 pixels wide.
    // RefreshOrderLayers recomputes the existing bars on the new scale.
    Matrix->SetDateRange(skHourPerCol, GStart + 1);
    Matrix->SetDatePaintOptions({ dpoDayOfTheWeek, dpoDarkNight });
    Matrix->SetTableRange(130, 68, 72, Matrix->VisibleNodeCount(), 30, 20);
    Matrix->RefreshOrderLayers();
    Matrix->SetSelection(TDateTimePeriod { GStart + 1.5, GStart + 1.75 }, 1);
    Matrix->SetSelectionStyle(ossSolid3);
    const QImage hours = Matrix->PanelControl()->grab().toImage();
    hours.save(ChartPicturePath(QStringLiteral("order-chart-hours-ru.png")));
    EXPECT_FALSE(hours.isNull());
    Localization().SetActiveLanguage(language);
}

// Bars keep their laid-out text between paints; a new text, a shorter bar
// or another limit is drawn as a freshly made bar draws it.
TEST_F(OrderMatrixTest, KeptBarTextFollowsChanges)
{
    Matrix->SetGridPaintOptions({});
    struct TState
    {
        const char* Name;
        QString Text;
        double To;
        int Limit;
    };
    auto setUp = [](TCustomOrderLayer* ABar, const TState& AState) {
        ABar->SetAlpha(255);
        ABar->SetBrushColor(clWhite);
        ABar->SetPenColor(clWhite);
        ABar->SetText(AState.Text);
        ABar->SetTextRightLimit(AState.Limit);
    };
    const TState states[] = {
        { "first", QStringLiteral("Ivanov Ivan Ivanovich"), 3, 0 },
        { "new text", QStringLiteral("Petrov"), 3, 0 },
        { "shorter bar", QStringLiteral("Petrov"), 1.6, 0 },
        { "a limit", QStringLiteral("Petrov"), 1.6, 200 },
        { "longer text past the bar", QStringLiteral("Petrov Pyotr Petrovich"), 1.6, 200 },
    };
    TCustomOrderLayer* bar = Bar(QStringLiteral("A"), Room1, 1, 3);
    QImage previous;
    // Each state first restyles and moves the kept bar and paints it. The result must equal a
    // freshly made bar with the same state. A new bar is then made and painted once, so the next
    // state again starts from a bar that has painted.
    for (const TState& state : states) {
        SCOPED_TRACE(state.Name);
        bar->SetPosition(Room1, TDateTimePeriod { GStart + 1, GStart + state.To });
        setUp(bar, state);
        const QImage kept = PaintClient();
        // Each state must change the picture from the previous one.
        EXPECT_TRUE(kept != previous);
        previous = kept;

        Matrix->Layers()->Clear();
        setUp(Bar(QStringLiteral("A"), Room1, 1, state.To), state);
        // The fresh bar must paint exactly as the kept one did.
        EXPECT_TRUE(PaintClient() == kept);
        Matrix->Layers()->Clear();
        bar = Bar(QStringLiteral("A"), Room1, 1, state.To);
        setUp(bar, state);
        PaintClient();
    }
}
