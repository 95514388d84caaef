/*
 * Checks the day chart's date arithmetic, snapping, mouse selection, background painting and
 * top-pane labels against fixed pixel numbers. The fixture pins the clock to 20 February 2024. It
 * builds an expanded floor with three rooms, giving four visible rows of 20 pixels with the floor
 * as row 0. The range starts on 1 March, with 40 columns of 40 pixels and one day per column.
 * Tests that change the scale or the table call SetDateRange and SetTableRange again before
 * painting, because every position they expect derives from those two calls.
 */
#include "bookings/unDateMatrix.h"

#include "ChartTestSupport.h"
#include "common/cuDateUtils.h"
#include "engine/unQelValueFormats.h"

#include <QTest>
#include <climits>
#include <gtest/gtest.h>

namespace {

// Now returns a fixed 20 February 2024, so CurrentYear yields 2024 and labels within 2024 leave
// out the year.
class TFixedClock : public IClockProvider
{
public:
    TDateTime Value = EncodeDate(2024, 2, 20) + EncodeTime(10, 0, 0, 0);
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

// A date chart that counts its hooks.
class TRecDateMatrix : public TDateMatrix
{
public:
    int Finished = 0;
    int Changed = 0;
    void SelectionFinished() override { ++Finished; }
    void SelectionChanged() override { ++Changed; }
};

// 1 March 2024 is a Friday.
const TDateTime GStart = EncodeDate(2024, 3, 1);

class DateMatrixTest : public ::testing::Test
{
protected:
    DateMatrixTest()
        : Guard(&Screen)
    {
        // The clock provider is installed before the chart exists and is removed only after the
        // chart is destroyed in the destructor.
        SetClockProvider(&Clock);
        ResetStyleColors();
        Host.resize(900, 300);
        Matrix = TCustomMatrix::CreateEx<TRecDateMatrix>(&Host);
        Host.show();
        // Nodes are added between BeginNodesUpdate and EndNodesUpdate. SetTableRange comes after
        // them because it takes VisibleNodeCount, which is 4 here: the expanded floor and its
        // three rooms.
        Matrix->BeginNodesUpdate();
        TMatrixNode* floor
            = Matrix->AddNode(nullptr, nullptr, true, QStringLiteral("Floor"), QStringLiteral("f"));
        floor->SetExpanded(true);
        for (const char* room : { "101", "102", "103" })
            Matrix->AddNode(floor, nullptr, false, QString::fromLatin1(room), QString::fromLatin1(room));
        Matrix->EndNodesUpdate();
        Matrix->SetDateRange(skDayPerCol, GStart);
        // The expected numbers rely on 40 columns of 40 pixels and rows of 20 pixels. For example,
        // day 3 starts at x 120, and room 101 in row 1 spans y 20..39.
        Matrix->SetTableRange(130, 68, 40, Matrix->VisibleNodeCount(), 40, 20);
        Matrix->SetScrollPos(0, 0);
    }
    ~DateMatrixTest() override
    {
        // The chart is destroyed before the clock provider is cleared and the colours reset.
        Matrix.reset();
        SetClockProvider(nullptr);
        ResetStyleColors();
    }

    // The image covers 0..Right and 0..Bottom of ARect and is filled black first, so any pixel the
    // chart leaves unpainted reads black rather than the window colour.
    QImage PaintClient(const TRect& ARect)
    {
        QImage image(ARect.Right, ARect.Bottom, QImage::Format_RGB32);
        image.fill(Qt::black);
        TCanvas dc(&image);
        Matrix->Paint(false, false, true, dc, 0, 0, ARect);
        return image;
    }
    QWidget* Client() { return Matrix->Client(); }

    TFixedClock Clock;
    TChartTestScreen Screen;
    TScreenServiceGuard Guard;
    QWidget Host;
    std::unique_ptr<TRecDateMatrix> Matrix;
};

// The constructor is protected and TObjectFactory is a friend, which lets New<TBar>() in the
// snapping test create a bar.
class TBar : public TTimePeriodLayer
{
    friend struct ::TObjectFactory;

protected:
    TBar() = default;
};

} // namespace

TEST_F(DateMatrixTest, PositionsAndTimes)
{
    EXPECT_EQ(Matrix->CurrentYear(), 2024);
    // SetDateRange returns false when the scale, start and step are unchanged, and true when any
    // of them differ. The last call restores one day per column, so the cases below use 40 pixels
    // per day.
    EXPECT_FALSE(Matrix->SetDateRange(skDayPerCol, GStart));
    EXPECT_TRUE(Matrix->SetDateRange(skCustom, GStart, 2));
    EXPECT_EQ(Matrix->Step(), 2);
    EXPECT_FALSE(Matrix->SetDateRange(skCustom, GStart, 2));
    EXPECT_TRUE(Matrix->SetDateRange(skCustom, GStart, 3));
    EXPECT_TRUE(Matrix->SetDateRange(skDayPerCol, GStart));
    EXPECT_EQ(Matrix->Period().Finish, GStart + 40);
    EXPECT_EQ(Matrix->ColLeftDateTime(3), GStart + 3);

    struct TCase
    {
        double Days;
        bool Shift;
        int Pos;
    };
    // Each position is days × 40: 0.8125 gives 32, and 2.4375 gives 97.5, rounded to 98. With
    // Shift, 40.5 days stays at 1600, the end of the 40 columns, while without it the result is
    // 1620. With Shift, -0.001 days yields -1, not 0. Values beyond the int range saturate at
    // INT_MAX and INT_MIN.
    const TCase cases[] = {
        { 0, false, 0 },
        { 0.8125, false, 32 },
        { 2.4375, false, 98 },
        { 1.0, true, 40 },
        { -1.0, false, -40 },
        { -0.001, true, -1 },
        { 40.0, true, 1600 },
        { 40.5, true, 1600 },
        { 40.5, false, 1620 },
        { 1e9, false, INT_MAX },
        { -1e9, false, INT_MIN },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Matrix->DateTimeToPos(GStart + c.Days, c.Shift), c.Pos) << c.Days << " " << c.Shift;
    // The inverse divides by 40: -20 is half a day before the start and 2000 is day 50. With
    // Shift, -5 gives the start itself, 1600 gives the last border, and 20 still gives half a day.
    EXPECT_EQ(Matrix->PosToDateTime(-5, true), GStart);
    EXPECT_EQ(Matrix->PosToDateTime(-20, false), GStart - 0.5);
    EXPECT_EQ(Matrix->PosToDateTime(20, true), GStart + 0.5);
    EXPECT_EQ(Matrix->PosToDateTime(1600, true), GStart + 40);
    EXPECT_EQ(Matrix->PosToDateTime(2000, false), GStart + 50);

    Matrix->SetCenterDateTime(GStart + 20);
    // The tolerance is 1/40 of a day, one pixel at this scale.
    EXPECT_NEAR(Matrix->CenterDateTime(), GStart + 20, 1.0 / 40);
}

TEST_F(DateMatrixTest, BarBoundsAndSnapping)
{
    // VisibleNodes(1) is room 101, so the bar occupies y 20..39.
    TMatrixNode* room = Matrix->VisibleNodes(1);
    auto bar = New<TBar>();
    // A period of about 0.1 days starts at pixel 4. Although its width is far below a pixel, the
    // expected right edge is 8.
    bar->SetPosition(room, TDateTimePeriod { GStart + 0.1, GStart + 0.1 + 1e-6 });
    EXPECT_EQ(bar->BoundsRect(), Rect(4, 20, 8, 39)); // pixels 4..7: never narrower
    // Days 1 to 3 cover pixels 40 to 119.
    bar->SetPosition(room, TDateTimePeriod { GStart + 1, GStart + 3 });
    EXPECT_EQ(bar->BoundsRect(), Rect(40, 20, 119, 39));
    // Row 3 starts at y 60. A finish far past the table still gives a right edge above 2^30, not
    // one clipped to the 1600 visible pixels.
    bar->SetPosition(Matrix->VisibleNodes(3), TDateTimePeriod { GStart + 1, GStart + 1e9 });
    EXPECT_EQ(bar->BoundsRect().Top, 60);
    EXPECT_GT(bar->BoundsRect().Right, 1 << 30);

    struct TSnap
    {
        TSelectionOptions Options;
        double At20, At50, At80;
    };
    // Column 2 spans x 80..119, so 80 + 8, 20 and 32 sit at 0.2, 0.5 and 0.8 of the day. Border
    // and half together pick the nearest of 0, 0.5 and 1. Half alone always gives 0.5. Border
    // alone gives 0, 1 and 1, so the midpoint goes up. With no option the exact fraction comes
    // back.
    const TSnap snaps[] = {
        { { soSnapToCellBorder, soSnapToCellHalf }, 0, 0.5, 1 },
        { { soSnapToCellHalf }, 0.5, 0.5, 0.5 },
        { { soSnapToCellBorder }, 0, 1, 1 },
        { {}, 0.2, 0.5, 0.8 },
    };
    for (const TSnap& s : snaps) {
        Matrix->SetSelectionOptions(s.Options);
        EXPECT_NEAR(Matrix->SnapDateTime(80 + 8), GStart + 2 + s.At20, 1e-9);
        EXPECT_NEAR(Matrix->SnapDateTime(80 + 20), GStart + 2 + s.At50, 1e-9);
        EXPECT_NEAR(Matrix->SnapDateTime(80 + 32), GStart + 2 + s.At80, 1e-9);
    }
}

TEST_F(DateMatrixTest, SelectingAPeriodByDragging)
{
    // x 85 lies in column 2 and y 25 in row 1. soAllowSelect is what lets a press start watching;
    // the last block of this test clears it, and the same press is then ignored.
    Matrix->SetSelectionOptions({ soAllowSelect, soSnapToCellBorder, soSnapToCellHalf });
    auto press
        = [&](QPoint P) { SendMouse(Client(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, P); };
    auto move = [&](QPoint P) { SendMouse(Client(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, P); };
    auto release
        = [&](QPoint P) { SendMouse(Client(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, P); };

    // Below the threshold (4): still watching.
    press(QPoint(85, 25));
    EXPECT_TRUE(Matrix->WatchSelecting());
    // Moving from 85 to 89 is only 4 pixels, which does not pass the threshold, so the release
    // leaves no selection.
    move(QPoint(89, 25));
    EXPECT_FALSE(Matrix->Selecting());
    release(QPoint(89, 25));
    EXPECT_FALSE(Matrix->HasSelection());
    EXPECT_FALSE(Matrix->WatchSelecting());

    // A drag to the left starts nothing.
    press(QPoint(200, 25));
    move(QPoint(150, 25));
    EXPECT_FALSE(Matrix->Selecting());
    release(QPoint(150, 25));

    // Right, then back left of the start: no selection and no hook.
    press(QPoint(85, 25));
    move(QPoint(200, 25));
    EXPECT_TRUE(Matrix->Selecting());
    EXPECT_TRUE(Matrix->HasSelection());
    // The pointer moves to column 1, row 2, left of the press point. The focused row stays 1, and
    // the release drops the selection without calling SelectionFinished.
    move(QPoint(40, 45)); // the focus stays on the selection row
    EXPECT_EQ(Matrix->FocusedRow(), 1);
    release(QPoint(40, 45));
    EXPECT_FALSE(Matrix->HasSelection());
    EXPECT_EQ(Matrix->Finished, 0);

    // Over three cells: one hook, the period snapped, its text painted.
    press(QPoint(85, 25));
    move(QPoint(205, 25));
    EXPECT_EQ(Matrix->FocusedCol(), 5);
    release(QPoint(205, 25));
    EXPECT_EQ(Matrix->Finished, 1);
    EXPECT_EQ(Matrix->SelectionRow(), 1);
    // Grid lines are switched off so that the sampled pixels show only the selection fill and its
    // pen.
    Matrix->SetGridPaintOptions({});
    EXPECT_NEAR(Matrix->Selection().Start, GStart + 2, 1e-9);
    EXPECT_NEAR(Matrix->Selection().Finish, GStart + 5, 1e-9);
    const QImage image = PaintClient(Rect(0, 0, 300, 80));
    const TColor highlight = StyleColorToRGB(clMenuHighlight);
    EXPECT_TRUE(SameColor(image.pixel(80, 19), Blend(DarkenColor(highlight, 10), clWindow, 90)))
        << Hex(image.pixel(80, 19)); // the pen, from the row top - 1
    EXPECT_TRUE(SameColor(image.pixel(90, 30), Blend(highlight, clWindow, 90))) << Hex(image.pixel(90, 30));
    const QImage text = image.copy(QRect(150, 21, 48, 18));
    EXPECT_FALSE(InkBox(text, Blend(highlight, clWindow, 90)).isEmpty());
    EXPECT_FALSE(HoursToText(72).isEmpty());
    // The top pane's strip.
    const QImage top = Matrix->TopFixed()->grab().toImage();
    EXPECT_TRUE(SameColor(top.pixel(100, 66), Blend(highlight, Matrix->FixedColor(), 90), 2))
        << Hex(top.pixel(100, 66));

    // A left-pane click clears it.
    SendMouse(Matrix->LeftFixed(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 65));
    EXPECT_FALSE(Matrix->HasSelection());

    // Cancel while selecting clears it.
    press(QPoint(85, 25));
    move(QPoint(205, 25));
    // CancelMode ends selecting and clears the selection. The later release does not call
    // SelectionFinished again, so Finished stays 1.
    Matrix->Client()->CancelMode(nullptr);
    EXPECT_FALSE(Matrix->Selecting());
    EXPECT_FALSE(Matrix->HasSelection());
    release(QPoint(205, 25));
    EXPECT_EQ(Matrix->Finished, 1);

    // A double click does not watch; a category row is selectable here (the
    // date chart allows every row; the order chart refuses categories).
    QTest::mouseDClick(Client(), Qt::LeftButton, Qt::NoModifier, QPoint(85, 25));
    EXPECT_FALSE(Matrix->WatchSelecting());
    Matrix->SetSelectionOptions({});
    press(QPoint(85, 25));
    EXPECT_FALSE(Matrix->WatchSelecting());
}

TEST_F(DateMatrixTest, NightsWeekendsSeparatorsBlankingAndMarker)
{
    // The reference colours are read back from the chart, so the pixel checks follow the current
    // style.
    const QRgb window = Rgb(Matrix->ClientColor());
    const QRgb dark = Rgb(Matrix->DarkColor());

    // Hours from 18:00, 10 pixels per hour.
    Matrix->SetDatePaintOptions({ dpoDarkNight });
    // The range starts at 18:00 with one hour per 10-pixel column, so x = 10 × hours after 18:00.
    // x 45 is 22:30 and x 135 is 07:30, both dark; x 145 is 08:30 and light. Midnight falls at x
    // 60 and x 300, and each separator is drawn one pixel before it.
    Matrix->SetDateRange(skHourPerCol, GStart + 18 * (1.0 / 24));
    Matrix->SetTableRange(130, 68, 48, 4, 10, 20);
    Matrix->SetGridPaintOptions({});
    QImage image = PaintClient(Rect(0, 0, 480, 80));
    EXPECT_EQ(Hex(image.pixel(5, 30)), Hex(window)); // 18:00
    EXPECT_EQ(Hex(image.pixel(35, 30)), Hex(window)); // 21:00
    EXPECT_EQ(Hex(image.pixel(45, 30)), Hex(dark)); // 22:00
    EXPECT_EQ(Hex(image.pixel(135, 30)), Hex(dark)); // 07:00
    EXPECT_EQ(Hex(image.pixel(145, 30)), Hex(window)); // 08:00
    EXPECT_EQ(Hex(image.pixel(285, 30)), Hex(dark)); // 22:00 again
    EXPECT_EQ(Hex(image.pixel(59, 30)), Hex(Rgb(Matrix->SeparatorColor()))); // midnight - 1
    EXPECT_EQ(Hex(image.pixel(299, 30)), Hex(Rgb(Matrix->SeparatorColor())));

    // Days: Saturday and Sunday shaded, Monday not; a separator before 1 April.
    Matrix->SetDatePaintOptions({ dpoDarkWeekend });
    // At 10 pixels per day, Friday 1 March is x 0..9, Saturday and Sunday are 10..29, and the next
    // Saturday is 80..89. 1 April is 31 days on, at x 310, so the separator sits at 309 and not at
    // 308.
    Matrix->SetDateRange(skDayPerCol, GStart);
    Matrix->SetTableRange(130, 68, 40, 4, 10, 20);
    image = PaintClient(Rect(0, 0, 400, 80));
    EXPECT_EQ(Hex(image.pixel(5, 30)), Hex(window)); // Friday
    EXPECT_EQ(Hex(image.pixel(15, 30)), Hex(dark)); // Saturday
    EXPECT_EQ(Hex(image.pixel(25, 30)), Hex(dark)); // Sunday
    EXPECT_EQ(Hex(image.pixel(35, 30)), Hex(window)); // Monday
    EXPECT_EQ(Hex(image.pixel(85, 30)), Hex(dark)); // the next Saturday
    EXPECT_EQ(Hex(image.pixel(309, 30)), Hex(Rgb(Matrix->SeparatorColor())));
    EXPECT_NE(Hex(image.pixel(308, 30)), Hex(Rgb(Matrix->SeparatorColor())));

    // A row that ends: blank from its finish + 24 hours, no lines there.
    Matrix->SetDatePaintOptions({});
    Matrix->SetGridPaintOptions({ gpoHorzLines, gpoVertLines });
    Matrix->BeginNodesUpdate();
    // This adds a top-level node of class TMatrixNodeWithActualPeriod covering days 0 to 5. Its
    // row is read after EndNodesUpdate, and SetRowCount widens the table to include it.
    auto* ending = static_cast<TMatrixNodeWithActualPeriod*>(Matrix->AddNode(nullptr,
        TNodeClass::Of<TMatrixNodeWithActualPeriod>(), false, QStringLiteral("Z"), QStringLiteral("z")));
    ending->FActualPeriod = TDateTimePeriod { GStart, GStart + 5 };
    Matrix->EndNodesUpdate();
    const int row = ending->RowIndex();
    Matrix->SetRowCount(Matrix->VisibleNodeCount());
    image = PaintClient(Rect(0, 0, 400, 120));
    // y is 5 pixels into the new row. Blanking starts at day 6 (x 60), so x 59 still carries a
    // vertical line while x 69 shows only the window colour. The bottom line at row × 20 + 19
    // stops in the same place.
    const int y = row * 20 + 5;
    EXPECT_EQ(Hex(image.pixel(59, y)), Hex(Rgb(Matrix->VertLinesColor())));
    EXPECT_EQ(Hex(image.pixel(69, y)), Hex(window)); // day 6 on: blank, no lines
    EXPECT_EQ(Hex(image.pixel(65, row * 20 + 19)), Hex(window));
    EXPECT_EQ(Hex(image.pixel(55, row * 20 + 19)), Hex(Rgb(Matrix->HorzLinesColor())));

    // The marker tints twice in the client, from pos(start) - 1.
    Matrix->SetMarker(TDateTimePeriod { GStart + 10, GStart + 12 });
    image = PaintClient(Rect(0, 0, 400, 80));
    const TColor yellow = GDateMarkerColor;
    const QRgb once = Blend(yellow, clWindow, 15);
    const QRgb twice = qRgb(BlendChannel(qRed(Rgb(yellow)), qRed(once), 15),
        BlendChannel(qGreen(Rgb(yellow)), qGreen(once), 15),
        BlendChannel(qBlue(Rgb(yellow)), qBlue(once), 15));
    EXPECT_TRUE(SameColor(image.pixel(105, 5), twice)) << Hex(image.pixel(105, 5));
    EXPECT_NE(Hex(image.pixel(99, 5)), Hex(window)); // the pen at pos - 1
    EXPECT_EQ(Hex(image.pixel(98, 5)), Hex(window));
    // A start after the finish counts as empty and paints no marker.
    Matrix->SetMarker(TDateTimePeriod { GStart + 12, GStart + 10 }); // empty: no marker
    image = PaintClient(Rect(0, 0, 400, 80));
    EXPECT_EQ(Hex(image.pixel(105, 5)), Hex(window));
}

TEST_F(DateMatrixTest, TopLabelsOfHours)
{
    // Hours from midnight at 30 pixels per column, so numbers() gathers the row-2 labels of one
    // day of 720 pixels.
    Matrix->SetDateRange(skHourPerCol, GStart);
    Matrix->SetTableRange(130, 68, 48, 4, 30, 20);
    // A fixed width of 6 pixels per character keeps label fitting independent of the font.
    const auto width = [](const QString& AText) { return int(AText.size()) * 6; };
    auto numbers = [&] {
        QStringList texts;
        for (const TDateTopLabel& l : Matrix->TopLabels(0, 30 * 24, width))
            if (l.Row == 2)
                texts << l.Text;
        // The same text may appear more than once. Distinct texts give 23 hours without midnight,
        // or 12 odd hours with minutes.
        texts.removeDuplicates();
        return texts;
    };
    EXPECT_EQ(numbers().size(), 23); // no label at midnight
    EXPECT_EQ(numbers().first(), QStringLiteral("01"));
    Matrix->SetDatePaintOptions({ dpoHourOddOnly, dpoHourMinutes });
    EXPECT_EQ(numbers().first(), QStringLiteral("01:00"));
    EXPECT_EQ(numbers().size(), 12);
    Matrix->SetDatePaintOptions({});
    const std::vector<TDateTopLabel> labels = Matrix->TopLabels(0, 30 * 24, width);
    // Labels whose left edge lies past 690 are skipped. Each hour label is 90 pixels wide and
    // centred on hour × 30. Hours before 09 or after 21 use GDateHourGreyColor.
    for (const TDateTopLabel& l : labels) {
        if (l.Row != 2 || l.Rect.Left > 30 * 23)
            continue;
        const int hour = l.Text.toInt();
        EXPECT_EQ(l.Color, hour < 9 || hour > 21 ? GDateHourGreyColor : Matrix->FontColor()) << hour;
        // The label stands on the column's left border.
        EXPECT_EQ(l.Rect, Rect(hour * 30 - 30 - 15, 0, hour * 30 + 60 - 15, 68)) << hour;
    }
    // The band of the day in the genitive, no year (the current one).
    const QString band = QStringLiteral("1 ") + MonthNamesGenitive().at(2);
    int bands = 0;
    for (const TDateTopLabel& l : labels)
        if (l.Row == 0) {
            EXPECT_EQ(l.Text, band);
            EXPECT_EQ(l.Color, StyleColorToRGB(clGrayText));
            ++bands;
        }
    // Named once over the visible 720 pixels of the day.
    EXPECT_EQ(bands, 1);
    const auto first
        = std::find_if(labels.begin(), labels.end(), [](const TDateTopLabel& l) { return l.Row == 0; });
    // The day band covers all of 0..720 and the full 68-pixel top height.
    EXPECT_EQ(first->Rect, Rect(0, 0, 720, 68));
    // With week days: the full name in the week-day row.
    Matrix->SetDatePaintOptions({ dpoDayOfTheWeek, dpoCurrentYear });
    bool friday = false;
    for (const TDateTopLabel& l : Matrix->TopLabels(0, 100, width)) {
        if (l.Row == 1 && l.Text == WeekDayNames().at(4))
            friday = true;
        if (l.Row == 0) {
            EXPECT_EQ(l.Text, band + QStringLiteral(" 2024"));
        }
    }
    EXPECT_TRUE(friday);
    // With 13-pixel text, row 0 sits at 7, row 2 at 68 - 16 = 52, and row 1 a further 15 pixels
    // up, at 37.
    EXPECT_EQ(Matrix->TopRowY(0, 13), 7);
    EXPECT_EQ(Matrix->TopRowY(2, 13), 68 - 13 - 3);
    EXPECT_EQ(Matrix->TopRowY(1, 13), 68 - 13 - 3 - 13 - 2);
}

TEST_F(DateMatrixTest, TopLabelsOfDaysAndWeeks)
{
    const auto width = [](const QString& AText) { return int(AText.size()) * 6; };
    // By default this collects the labels of one row across 31 days of 40 pixels.
    auto texts = [&](int ARow, int ARight = 40 * 31) {
        QStringList result;
        for (const TDateTopLabel& l : Matrix->TopLabels(0, ARight, width))
            if (l.Row == ARow)
                result << l.Text;
        return result;
    };
    EXPECT_EQ(texts(2).mid(0, 3), (QStringList { "1", "2", "3" }));
    EXPECT_TRUE(texts(1).isEmpty());
    Matrix->SetDatePaintOptions({ dpoDayEvenOnly });
    EXPECT_EQ(texts(2).mid(0, 3), (QStringList { "2", "4", "6" }));
    Matrix->SetDatePaintOptions({ dpoDayFourthOnly });
    // With every fourth day only, the 31 March days give 2, 6, … 30.
    EXPECT_EQ(texts(2), (QStringList { "2", "6", "10", "14", "18", "22", "26", "30" }));
    Matrix->SetDatePaintOptions({ dpoDayOfTheWeek });
    // Within the first week, the short names at index 5 and 6 (Saturday and Sunday) are in
    // GDateWeekendColor and the rest are in grey text.
    for (const TDateTopLabel& l : Matrix->TopLabels(0, 40 * 7, width)) {
        if (l.Row == 1) {
            const bool weekend = l.Text == ShortWeekDayNames().at(5) || l.Text == ShortWeekDayNames().at(6);
            EXPECT_EQ(l.Color, weekend ? GDateWeekendColor : StyleColorToRGB(clGrayText))
                << l.Text.toStdString();
        }
    }
    EXPECT_EQ(texts(1).first(), ShortWeekDayNames().at(4)); // 1 March 2024: Friday

    // Month bands; another year shows its year.
    Matrix->SetDatePaintOptions({});
    // Over 40 days from 20 December 2024, the December band has no year and the January band
    // carries 2025.
    Matrix->SetDateRange(skDayPerCol, EncodeDate(2024, 12, 20));
    QStringList bands = texts(0, 40 * 40);
    bands.removeDuplicates();
    EXPECT_EQ(bands, (QStringList { MonthNames().at(11), MonthNames().at(0) + QStringLiteral(" 2025") }));

    // Each month named once, over its visible days, only where it fits.
    Matrix->SetDateRange(skDayPerCol, GStart);
    auto bandsIn = [&](int ALeft, int ARight) {
        QStringList result;
        for (const TDateTopLabel& l : Matrix->TopLabels(ALeft, ARight, width))
            if (l.Row == 0)
                result << QStringLiteral("%1 %2-%3").arg(l.Text).arg(l.Rect.Left).arg(l.Rect.Right);
        return result;
    };
    const QString march = MonthNames().at(2), april = MonthNames().at(3);
    // March has 31 days of 40 pixels, so it ends at 1240. Each band is clipped to the requested
    // range. In 1230..1300, March's visible 10 pixels cannot hold its name at 6 pixels per
    // character, so only April remains.
    EXPECT_EQ(bandsIn(0, 1600), (QStringList { march + " 0-1240", april + " 1240-1600" }));
    EXPECT_EQ(bandsIn(1200, 1300), (QStringList { march + " 1200-1240", april + " 1240-1300" }));
    EXPECT_EQ(bandsIn(1230, 1300), (QStringList { april + " 1240-1300" })); // March: 10 pixels

    // Weeks: "d-d".
    Matrix->SetDateRange(skWeekPerCol, EncodeDate(2024, 2, 26));
    EXPECT_EQ(texts(2).mid(0, 2), (QStringList { "26-3", "4-10" }));
    // A custom step of half a day produces no labels at all.
    Matrix->SetDateRange(skCustom, GStart, 0.5);
    EXPECT_TRUE(Matrix->TopLabels(0, 1000, width).empty());
}
