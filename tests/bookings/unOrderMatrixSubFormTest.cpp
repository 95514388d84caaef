/*
 * Tests the order matrix page against a clock frozen at 10 March 2024 14:30 and a 1920×1080
 * monitor. The fixture installs both before any page exists. Make builds a TOrderMatrixSubForm
 * whose factory lambda plugs in a three-row test chart, then shows the page. The tests read that
 * chart through Matrix() to check the starting date range, stepping between scales, the month
 * list, track bar releases, rebuilds at either scroll end and the top bar layouts. The destructor
 * frees the page before it clears the clock, so the page never outlives the clock it reads.
 */
#include "bookings/unOrderMatrixSubForm.h"

#include "ChartTestSupport.h"
#include "common/cuDateUtils.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Value is public so a test can move time mid-test, as the scrolling test does when it steps past
// midnight; TickCount is pinned to 0.
class TFixedClock : public IClockProvider
{
public:
    // Every range and centre expected below is worked out from this instant.
    TDateTime Value = EncodeDate(2024, 3, 10) + EncodeTime(14, 30, 0, 0);
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

// A 1920-pixel screen.
class TWideScreen : public TChartTestScreen
{
public:
    // Ignores the point it is given, so every monitor query returns the same 1920-pixel width that
    // the range arithmetic in the tests relies on.
    QRect MonitorRect(const QPoint&) override { return QRect(0, 0, 1920, 1080); }
};

// A chart with three rows that counts its fills.
class TTestFormMatrix : public TFormOrderMatrix
{
public:
    // Counts calls to DoFillNodes; InitialRangeOfDays expects exactly one fill after Make.
    int Fills = 0;
    void DoFillNodes(const QStringList&) override
    {
        ++Fills;
        // Three top-level leaf rows whose caption and key are the same text.
        for (const char* room : { "1", "2", "3" })
            AddNode(nullptr, nullptr, false, QString::fromLatin1(room), QString::fromLatin1(room));
    }
};

class OrderMatrixSubFormTest : public ::testing::Test
{
protected:
    // Guard receives &Screen; this works because Screen is declared before Guard and is therefore
    // constructed first.
    OrderMatrixSubFormTest()
        : Guard(&Screen)
    {
        // The clock must be in place before Make, since the page reads Now while it builds its
        // first range.
        SetClockProvider(&Clock);
        ResetStyleColors();
    }
    ~OrderMatrixSubFormTest() override
    {
        // The page goes first, while the fixed clock is still installed; only then is the provider
        // cleared.
        Page.reset();
        SetClockProvider(nullptr);
    }
    // AAcceptHours decides whether hour scales are reachable: the tests expect a track bar maximum
    // of 4 without hours and 8 with them.
    void Make(bool AAcceptHours, TDateMatrixScale AScale, int AWidth = 1200)
    {
        Page = std::make_unique<TOrderMatrixSubForm>();
        Page->resize(AWidth, 600);
        Page->Initialize(
            QStringLiteral("Matrix"),
            [](QWidget* AContainer) -> std::unique_ptr<TFormOrderMatrix> {
                return TCustomMatrix::CreateEx<TTestFormMatrix>(AContainer);
            },
            AAcceptHours, true, AScale, nullptr, QStringLiteral("Добавить номера"), nullptr);
        Page->show();
        Matrix()->SetFillFromDataBase(true);
    }
    // The static_cast holds only because the factory in Make always creates a TTestFormMatrix.
    TTestFormMatrix* Matrix() const { return static_cast<TTestFormMatrix*>(Page->Matrix()); }
    TDateTime Center() const { return Matrix()->CenterDateTime(); }
    // The 1e-7 day nudge (about 9 ms) keeps a centre that rounding leaves just below midnight on
    // the intended date.
    QDate CenterDate() const { return DateTimeToQDate(Center() + 1e-7); }

    TFixedClock Clock;
    TWideScreen Screen;
    // Declared after Screen, so it is destroyed before the screen it points at.
    TScreenServiceGuard Guard;
    std::unique_ptr<TOrderMatrixSubForm> Page;
};

} // namespace

// Needs no page: the scale table and the font rule are plain functions. The font cases put the
// step between heights 10 and 11 (7 versus 9) and another above 20 (10 at height 34).
TEST(OrderMatrixSubFormRules, ScalesAndFontSizes)
{
    EXPECT_EQ(DateMatrixScaleInfo(dmsUltraThinDayPerCol).CellWidth, 10);
    EXPECT_TRUE(DateMatrixScaleInfo(dmsUltraThinDayPerCol).Options.Contains(dpoDayFourthOnly));
    EXPECT_EQ(DateMatrixScaleInfo(dmsWideDayPerCol).CellWidth, 48);
    EXPECT_EQ(DateMatrixScaleInfo(dmsWideHourPerCol).StepKind, skHourPerCol);
    EXPECT_TRUE(DateMatrixScaleInfo(dmsWideHourPerCol).Options.Contains(dpoHourMinutes));
    EXPECT_TRUE(DateMatrixScaleInfo(dmsThinHourPerCol).Options.Contains(dpoHourOddOnly));
    EXPECT_EQ(MatrixFontSizeForRowHeight(34), 10);
    EXPECT_EQ(MatrixFontSizeForRowHeight(20), 9);
    EXPECT_EQ(MatrixFontSizeForRowHeight(11), 9);
    EXPECT_EQ(MatrixFontSizeForRowHeight(10), 7);
}

TEST_F(OrderMatrixSubFormTest, InitialRangeOfDays)
{
    Make(false, dmsWideDayPerCol);
    TTestFormMatrix* m = Matrix();
    EXPECT_EQ(m->LeftFixedWidth(), 130); // no settings file: the default
    EXPECT_EQ(m->TopFixedHeight(), 68);
    EXPECT_TRUE(m->Options().Contains(moResizeLeft));
    EXPECT_TRUE(m->SelectionOptions().Contains(soAllowSelect));
    EXPECT_EQ(m->SelectionStyle(), ossMoveDash);
    // 1920 / 48 = 40 days; 10 March +- 60 days, whole months: 1 January to 1 June.
    EXPECT_EQ(m->MinDateTime(), EncodeDate(2024, 1, 1));
    EXPECT_EQ(m->Period().Finish, EncodeDate(2024, 6, 1));
    // 31 + 29 + 31 + 30 + 31 = 152 day columns from 1 January to 1 June 2024.
    EXPECT_EQ(m->ColCount(), 152);
    EXPECT_EQ(m->CellWidth(), 48);
    EXPECT_EQ(m->StepKind(), skDayPerCol);
    EXPECT_EQ(m->DatePaintOptions(), DateMatrixScaleInfo(dmsWideDayPerCol).Options);
    // 31 days of January plus 29 of February plus 9 more gives column 69 for 10 March.
    EXPECT_EQ(m->FocusedCol(), 69); // 10 March
    // Within 1/48 of a day, that is half an hour of 14:30.
    EXPECT_NEAR(Center(), Clock.Value, 1.0 / 48);
    EXPECT_EQ(m->Marker().Start, EncodeDate(2024, 3, 10));
    EXPECT_EQ(m->Marker().Finish, EncodeDate(2024, 3, 11));
    EXPECT_EQ(m->Fills, 1);
    // A maximum of 4 gives five track positions, one for each day scale.
    EXPECT_EQ(Page->TrackBar()->maximum(), 4);
    EXPECT_TRUE(Page->MonthList()->isVisible());
    EXPECT_FALSE(Page->DatePicker()->isVisible());
    // The link sits 36 pixels right of and 24 below the corner where the fixed panes meet.
    EXPECT_EQ(Page->CreateRowsLink()->pos(), QPoint(130 + 36, 68 + 24));
    EXPECT_EQ(Page->CreateRowsLink()->text(), QStringLiteral("Добавить номера"));

    // Without hours the scale never passes 4.
    Page->Larger();
    // Wide is already the largest day scale, so Larger leaves it unchanged.
    EXPECT_EQ(Page->Scale(), dmsWideDayPerCol);
    Page->Smaller();
    EXPECT_EQ(Page->Scale(), dmsMiddleDayPerCol);
    EXPECT_EQ(m->CellWidth(), 36);
}

TEST_F(OrderMatrixSubFormTest, HourScalesUseMidnights)
{
    Make(true, dmsMiddleHourPerCol);
    TTestFormMatrix* m = Matrix();
    // 1920 / 24 = 80 hours; +- 120 hours around 10 March 14:30, widened to midnights.
    EXPECT_EQ(m->StepKind(), skHourPerCol);
    // 14:30 less 120 hours is 5 March 14:30, widened down to midnight of 5 March; plus 120 hours
    // is 15 March 14:30, widened up to midnight of 16 March, so 11 days of 24 columns.
    EXPECT_EQ(m->MinDateTime(), EncodeDate(2024, 3, 5));
    EXPECT_EQ(m->Period().Finish, EncodeDate(2024, 3, 16));
    EXPECT_EQ(m->ColCount(), 11 * 24);
    // The marker starts at the clock's whole hour, 14:00, not at 14:30.
    EXPECT_EQ(m->Marker().Start, EncodeDate(2024, 3, 10) + 14.0 / 24);
    EXPECT_TRUE(Page->DatePicker()->isVisible());
    EXPECT_FALSE(Page->MonthList()->isVisible());
    EXPECT_EQ(Page->TrackBar()->maximum(), 8);
    // Earlier and later move a day on hour scales; today comes back.
    Page->Earlier();
    EXPECT_EQ(CenterDate(), QDate(2024, 3, 9));
    EXPECT_EQ(Page->DatePicker()->date(), QDate(2024, 3, 9));
    Page->Later();
    Page->Later();
    EXPECT_EQ(CenterDate(), QDate(2024, 3, 11));
    Page->GoToday();
    // Tolerance of 1/576 day, which is 2.5 minutes.
    EXPECT_NEAR(Center(), Clock.Value, 1.0 / 24 / 24);
    // The date picker centres on noon of its date.
    Page->DatePicker()->setDate(QDate(2024, 3, 20));
    EXPECT_NEAR(Center(), EncodeDate(2024, 3, 20) + 0.5, 1.0 / 24 / 24);
    // The ends of the scale.
    Page->SetScale(dmsWideHourPerCol);
    Page->Larger();
    // The upper end is a no-op, as is the lower end a few lines below.
    EXPECT_EQ(Page->Scale(), dmsWideHourPerCol);
    Page->SetScale(dmsUltraThinDayPerCol);
    Page->Smaller();
    EXPECT_EQ(Page->Scale(), dmsUltraThinDayPerCol);
    // Leaving the hour scales swaps the date picker back for the month list.
    EXPECT_TRUE(Page->MonthList()->isVisible());
}

TEST_F(OrderMatrixSubFormTest, MonthListAndDayNavigation)
{
    Make(false, dmsWideDayPerCol);
    // The test expects a list running from March 2023 through March 2026, which is 37 items.
    Page->FillMonths(TDateTimePeriod { EncodeDate(2023, 3, 10), EncodeDate(2025, 3, 10) });
    QComboBox* list = Page->MonthList();
    ASSERT_EQ(list->count(), 37);
    // One space before another year: " Март 2023".
    EXPECT_EQ(list->itemText(0), u' ' + MonthNames().at(2) + QStringLiteral(" 2023"));
    EXPECT_EQ(list->itemText(34), u' ' + MonthNames().at(0) + QStringLiteral(" 2026"));
    // Item data packs the year and month as year × 65536 + month.
    EXPECT_EQ(list->itemData(0).toInt(), 2023 * 65536 + 3);
    // Months of the current year carry no year suffix; item 12 is March 2024.
    EXPECT_EQ(list->itemText(12), u' ' + MonthNames().at(2)); // the current year
    EXPECT_EQ(list->itemData(36).toInt(), 2026 * 65536 + 3);
    EXPECT_EQ(list->currentIndex(), 12); // follows the centre
    EXPECT_EQ(list->maxVisibleItems(), 18);

    // March of 2025: focus on the 1st, centre on the 16th.
    Page->MonthChosen(24);
    // On a day scale, choosing a month puts the focus on its 1st and the centre on its 16th;
    // Earlier and Later then move a whole month at a time.
    EXPECT_EQ(CenterDate(), QDate(2025, 3, 16));
    EXPECT_EQ(Matrix()->ColLeftDateTime(Matrix()->FocusedCol()), EncodeDate(2025, 3, 1));
    EXPECT_EQ(list->currentIndex(), 24);
    Page->Earlier();
    EXPECT_EQ(CenterDate(), QDate(2025, 2, 16));
    Page->Later();
    Page->Later();
    EXPECT_EQ(CenterDate(), QDate(2025, 4, 16));
    Page->GoToday();
    EXPECT_EQ(CenterDate(), QDate(2024, 3, 10));
}

TEST_F(OrderMatrixSubFormTest, TrackBarReleases)
{
    Make(true, dmsWideDayPerCol);
    TScaleTrackBar* bar = Page->TrackBar();
    bar->resize(174, 28); // (width - 14) / 8 = 20 pixels a step
    struct TCase
    {
        int X, Position;
    };
    // The expected positions fit (X − 7) / 20 rounded to the nearest step and clamped to 0..8: X =
    // 18 gives 0.55, so 1; X = 16 gives 0.45, so 0; X = 400 clamps to 8.
    const TCase cases[] = { { 0, 0 }, { 7, 0 }, { 16, 0 }, { 18, 1 }, { 87, 4 }, { 167, 8 }, { 400, 8 } };
    for (const TCase& c : cases)
        EXPECT_EQ(bar->PositionAt(c.X), c.Position) << c.X;
    SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(100, 10));
    SendMouse(bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(150, 10));
    EXPECT_EQ(bar->value(), 4); // dragging does nothing by itself
    // Only the release position counts: (127 − 7) / 20 = 6, which selects the short hour scale
    // with 16-pixel cells.
    SendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(127, 10));
    EXPECT_EQ(bar->value(), 6);
    EXPECT_EQ(Page->Scale(), dmsShortHourPerCol);
    EXPECT_EQ(Matrix()->CellWidth(), 16);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // The Right arrow key is expected to leave the position at 6.
    QApplication::sendEvent(bar, &key);
    EXPECT_EQ(bar->value(), 6);
}

TEST_F(OrderMatrixSubFormTest, EndlessScrollingAndTheMarkerAtMidnight)
{
    Make(false, dmsWideDayPerCol);
    TTestFormMatrix* m = Matrix();
    const TDateTime start = m->MinDateTime();
    // Scrolling to the left end and running the after-scroll step makes the chart rebuild its
    // range around the centre, so MinDateTime moves earlier and the scroll offset becomes positive
    // again; the right end mirrors this.
    m->SetScrollLeft(0);
    m->DoAfterScroll();
    EXPECT_LT(m->MinDateTime(), start); // rebuilt around the centre at the left end
    EXPECT_GT(m->ScrollLeft(), 0);
    const TDateTime left = m->MinDateTime();
    m->SetScrollLeft(m->RangeWidth() - m->ScreenWidth());
    m->DoAfterScroll();
    EXPECT_GT(m->MinDateTime(), left);
    EXPECT_LT(m->ScrollLeft(), m->RangeWidth() - m->ScreenWidth());

    // The day passes: the marker follows on the next date change.
    Clock.Value = EncodeDate(2024, 3, 11) + 0.001;
    Page->MinutesChange(); // a day scale ignores minutes
    // The marker stays on 10 March until TodayChange runs.
    EXPECT_EQ(m->Marker().Start, EncodeDate(2024, 3, 10));
    Page->TodayChange();
    EXPECT_EQ(m->Marker().Start, EncodeDate(2024, 3, 11));
}

TEST_F(OrderMatrixSubFormTest, TopBarLayouts)
{
    auto* control = new QWidget; // the page takes it
    control->resize(120, 40);
    Page = std::make_unique<TOrderMatrixSubForm>();
    Page->resize(1200, 600);
    Page->Initialize(
        QStringLiteral("Matrix"),
        [](QWidget* AContainer) -> std::unique_ptr<TFormOrderMatrix> {
            return TCustomMatrix::CreateEx<TTestFormMatrix>(AContainer);
        },
        false, true, dmsWideDayPerCol, control, QString(), nullptr);
    Page->show();
    Page->LayoutTopBar();
    // A height of 52 is expected for the bar in this layout.
    EXPECT_EQ(Page->TopBar()->height(), 52);
    // Wide: the control right-aligned before the scale panel, the bars shown.
    EXPECT_EQ(control->geometry().right() + 1, 1200 - 250);
    EXPECT_TRUE(Page->EarlierButton()->isVisibleTo(Page.get()));
    EXPECT_EQ(Page->MonthList()->width(), 160);
    // The room left for the navigation group: the page width less the 250-pixel scale panel, the
    // 120-pixel control and an 8-pixel gap, that is 822.
    const int space = 1200 - 250 - 120 - 8;
    // The group (44 + 88 + 176 = 308 pixels) is centred in that room: (822 − 308) / 2 = 257.
    EXPECT_EQ(Page->EarlierButton()->parentWidget()->x(), (space - (44 + 88 + 176)) / 2);
    EXPECT_EQ(Page->MonthList()->x(), Page->EarlierButton()->parentWidget()->x() + 44 + 8);
    Page->grab().save(ChartPicturePath(QStringLiteral("matrix-page-wide-bar.png")));
    // Narrow: no bars, the month list takes the space.
    Page->resize(600, 600);
    Page->LayoutTopBar();
    EXPECT_FALSE(Page->EarlierButton()->isVisibleTo(Page.get()));
    EXPECT_EQ(Page->MonthList()->x(), 0);
    // 600 − 250 − 120 − 8 = 222 pixels for the month list.
    EXPECT_EQ(Page->MonthList()->width(), 600 - 250 - 120 - 8);
    Page->grab().save(ChartPicturePath(QStringLiteral("matrix-page-narrow-bar.png")));
    // Freeing the page here also frees the control it took.
    Page.reset();
}
