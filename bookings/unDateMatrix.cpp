/*
 * Maps date-times to horizontal pixel positions on a tree chart, lets the user drag out a time
 * period in one row, and paints time-of-day and calendar decoration. A column covers FStep days,
 * set by a step kind, and FCellWidth pixels, so DateTimeToPos and PosToDateTime convert between
 * the two linearly from FMinDateTime. A left-button press arms selecting, a rightward drag starts
 * it, and release either finishes or drops the period. The client pane is painted in order: night
 * and weekend bands, then the base chart, then marker and separators, and after the layers the
 * marker and selection again. The top pane is labelled with per-column numbers and named bands
 * between midnights or month starts.
 */
#include "bookings/unDateMatrix.h"

#include "common/cuDateUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuStyleColors.h"
#include "common/unDateTime.h"
#include "controls/baScreen.h"
#include "engine/unQelValueFormats.h"

#include <climits>
#include <cmath>

// Returns the width of one column in days: an hour is 1/24, a week 7. skCustom, and any kind not
// listed, takes ACustom.
double CalcStepFromKind(TDateMatrixStepKind AKind, double ACustom)
{
    switch (AKind) {
    case skHourPerCol:
        return 1.0 / 24;
    case skDayPerCol:
        return 1;
    case skWeekPerCol:
        return 7;
    case skCustom:
        break;
    }
    return ACustom;
}

namespace {

constexpr int GSelectionAlpha = 90;
constexpr int GMarkerAlpha = 15;
constexpr double GHour = 1.0 / 24;
// Time values of whole hours are kept exact to a few microseconds.
constexpr double GEpsilon = 1e-7;

// Monday 0 .. Sunday 6.
int MondayIndex(TDateTime ATime)
{
    // The +5 rotates a week counted from Sunday as 1: Monday's 2 gives (2+5)%7 = 0 and Sunday's 1
    // gives 6. GEpsilon lifts a value that sits a rounding error below midnight into the day it
    // stands for.
    return (DayOfWeek(ATime + GEpsilon) + 5) % 7;
}

int HourOf(TDateTime ATime)
{
    // Rounds to the nearest whole hour before wrapping, so 13:00 held as 0.54166666 times 24 still
    // gives 13.
    return int(std::llround(ATime * 24) % 24);
}

int DayOf(TDateTime ATime)
{
    int y, m, d;
    DecodeDate(ATime + GEpsilon, y, m, d);
    return d;
}

TDateTime FirstOfMonth(TDateTime ATime)
{
    int y, m, d;
    DecodeDate(ATime + GEpsilon, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime FirstOfNextMonth(TDateTime ATime)
{
    int y, m, d;
    DecodeDate(ATime + GEpsilon, y, m, d);
    // December rolls over to the first of January of the following year.
    return m == 12 ? EncodeDate(y + 1, 1, 1) : EncodeDate(y, m + 1, 1);
}

} // namespace

// ---------------------------------------------------------------------------
// TTimePeriodLayer

TDateMatrix* TTimePeriodLayer::DateMatrix() const
{
    // Null when no node is set or the node's chart is not a TDateMatrix, and CalcBoundsRect then
    // returns an empty rectangle.
    return FNode ? dynamic_cast<TDateMatrix*>(FNode->Matrix()) : nullptr;
}

void TTimePeriodLayer::SetPosition(TMatrixNode* ANode, const TDateTimePeriod& APeriod)
{
    FNode = ANode;
    FPeriod = APeriod;
    UpdateBoundsRect();
}

TRect TTimePeriodLayer::CalcBoundsRect()
{
    TDateMatrix* matrix = DateMatrix();
    if (!matrix)
        return {};
    const int left = matrix->DateTimeToPos(FPeriod.Start, false);
    // The right edge stops one pixel before the finish position but keeps a width of at least five
    // pixels. A period whose start and finish both map to 100 becomes 100..104. The 64-bit sum
    // keeps left + 4 from overflowing near INT_MAX.
    const int64_t right
        = std::max<int64_t>(int64_t(matrix->DateTimeToPos(FPeriod.Finish, false)) - 1, int64_t(left) + 4);
    // A negative row index is clamped to the first row.
    const int top = matrix->RowTop(std::max(0, FNode->RowIndex()));
    return TRect { left, top, int(std::min<int64_t>(right, INT_MAX)), top + matrix->CellHeight() - 1 };
}

// ---------------------------------------------------------------------------
// TDateMatrix

TDateMatrix::TDateMatrix()
{
    int y, m, d;
    const TDateTimeObject* clock = DateTimeObject();
    // Without a clock object the system date is used. The year is kept so TopLabels can leave out
    // the current year.
    DecodeDate(clock ? clock->LocalDate() : Date(), y, m, d);
    FCurrentYear = y;
}

bool TDateMatrix::SetDateRange(TDateMatrixStepKind AStepKind, TDateTime AMinDateTime, double ACustomStep)
{
    // A custom step counts as a change only under skCustom. For the other kinds FStep is derived
    // from the kind alone.
    const bool changed = AMinDateTime != FMinDateTime || AStepKind != FStepKind
        || (AStepKind == skCustom && ACustomStep != FStep);
    if (!changed)
        return false;
    FMinDateTime = AMinDateTime;
    FStepKind = AStepKind;
    FStep = CalcStepFromKind(AStepKind, ACustomStep);
    // Derived state is refreshed before the top and client panes are repainted.
    DateRangeChanged();
    Invalidate(false, true, true);
    return true;
}

TDateTimePeriod TDateMatrix::Period() const
{
    // With a step of 1/24 and 48 columns the period is two days long.
    return TDateTimePeriod { FMinDateTime, FMinDateTime + FColCount * FStep };
}

int TDateMatrix::DateTimeToPos(TDateTime ADateTime, bool AShiftToRange) const
{
    // With AShiftToRange a time before the range gives -1 and a time after it gives RangeWidth, so
    // callers can tell both overflows apart from real positions.
    if (AShiftToRange) {
        if (ADateTime < FMinDateTime)
            return -1;
        if (ADateTime > Period().Finish)
            return RangeWidth();
    }
    if (FStep == 0)
        return 0;
    // Example: a one-day step and 30-pixel cells put a time 2.5 days after the start at 75. NaN
    // and results out of int range are clamped instead of being cast.
    const double pos = std::nearbyint((ADateTime - FMinDateTime) / FStep * FCellWidth);
    if (std::isnan(pos))
        return 0;
    if (pos >= double(INT_MAX))
        return INT_MAX;
    if (pos <= double(INT_MIN))
        return INT_MIN;
    return int(pos);
}

TDateTime TDateMatrix::PosToDateTime(int AX, bool AShiftToRange) const
{
    // With AShiftToRange the result is pinned to the period at both ends. Without it, positions
    // outside the range extrapolate linearly.
    if (AShiftToRange && AX <= 0)
        return FMinDateTime;
    if (!AShiftToRange || AX < RangeWidth())
        return FCellWidth == 0 ? FMinDateTime : FMinDateTime + double(AX) / FCellWidth * FStep;
    return Period().Finish;
}

TDateTime TDateMatrix::CenterDateTime() const
{
    // A zero start date gives zero instead of a position-derived date.
    if (FMinDateTime == 0)
        return 0;
    return PosToDateTime(ScrollLeft() + ScreenWidth() / 2, true);
}

void TDateMatrix::SetCenterDateTime(TDateTime AValue)
{
    // Scrolls so that the time's position sits half a screen from the left edge.
    SetScrollLeft(DateTimeToPos(AValue, false) - ScreenWidth() / 2);
}

void TDateMatrix::SetSelection(const TDateTimePeriod& APeriod, int ARow)
{
    // Setting the same period and row again does nothing, so there is no notification and no
    // repaint. The top pane is repainted too because it shows a selection strip.
    if (APeriod.Start == FSelection.Start && APeriod.Finish == FSelection.Finish && ARow == FSelectionRow)
        return;
    FSelection = APeriod;
    FSelectionRow = ARow;
    SelectionChanged();
    Invalidate(false, true, true);
}

void TDateMatrix::SetMarker(const TDateTimePeriod& APeriod)
{
    if (APeriod.Start == FMarker.Start && APeriod.Finish == FMarker.Finish)
        return;
    FMarker = APeriod;
    Invalidate(false, true, true);
}

void TDateMatrix::SetDatePaintOptions(TDatePaintOptions AValue)
{
    if (AValue == FDatePaintOptions)
        return;
    FDatePaintOptions = AValue;
    Invalidate(false, true, true);
}

TColor TDateMatrix::DarkColor() const
{
    return DarkenColor(StyleColorToRGB(clWindow), 5);
}

TColor TDateMatrix::SeparatorColor() const
{
    return DarkenColor(StyleColorToRGB(clWindow), 35);
}

bool TDateMatrix::CanSelectRow(int)
{
    // Every row is selectable while soAllowSelect is set; the row index is not used.
    return FSelectionOptions.Contains(soAllowSelect);
}

TDateTime TDateMatrix::SnapDateTime(int AX)
{
    const TDateTime t = PosToDateTime(AX, true);
    const TDateTime c = ColLeftDateTime(PosToCol(AX, false));
    const double s = FStep;
    const bool border = FSelectionOptions.Contains(soSnapToCellBorder);
    const bool half = FSelectionOptions.Contains(soSnapToCellHalf);
    // With both options each cell splits into three zones. For a one-day step, a time 0.3 days
    // into the cell falls before 0.75 and snaps to the middle, c + 0.5. With soSnapToCellHalf
    // alone the middle is always chosen. With soSnapToCellBorder alone the nearer border is
    // chosen.
    if (border && half) {
        if (t < c + s / 4)
            return c;
        if (t < c + 3 * s / 4)
            return c + s / 2;
        return c + s;
    }
    if (half)
        return c + s / 2;
    if (border)
        return t >= c + s / 2 ? c + s : c;
    return t;
}

// Selecting -------------------------------------------------------------------

void TDateMatrix::ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    // The base chart handles the press first, so FFocusedRow already holds the row that was
    // pressed.
    TTreeMatrix::ClientMouseDown(AButton, AShift, AX, AY);
    FDownPos = TPoint { AX, AY };
    FWatchSelecting = false;
    if (AButton != Qt::LeftButton)
        return;
    // Only a left press clears an earlier selection and may arm a new one. A double click never
    // arms one.
    FSelecting = false;
    Unselect();
    if (!AShift.Contains(ssDouble) && HasFocused() && CanSelectRow(FFocusedRow))
        FWatchSelecting = true;
}

void TDateMatrix::ClientMouseMove(TShiftState AShift, int AX, int AY)
{
    TTreeMatrix::ClientMouseMove(AShift, AX, AY);
    // Selecting starts only once the pointer has moved more than DragThreshold pixels to the right
    // of the press. Movement to the left never starts it.
    if (FWatchSelecting && AX - FDownPos.X > ScreenService()->DragThreshold() && HasFocused()
        && CanSelectRow(FFocusedRow)) {
        FWatchSelecting = false;
        FSelecting = true;
        // The row is fixed at the start of the drag. SetFocusedCellInternal then keeps focus on it
        // while the drag goes on.
        FSelectionRow = FFocusedRow;
    }
    if (FSelecting)
        SetSelection(TDateTimePeriod { SnapDateTime(FDownPos.X), SnapDateTime(AX) }, FSelectionRow);
}

void TDateMatrix::ClientMouseUp(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TTreeMatrix::ClientMouseUp(AButton, AShift, AX, AY);
    FWatchSelecting = false;
    if (!FSelecting)
        return;
    FSelecting = false;
    Invalidate(false, false, true);
    // Only a period of positive length is reported as finished. Anything else is cleared.
    if (FSelection.Finish > FSelection.Start)
        SelectionFinished();
    else
        Unselect();
}

void TDateMatrix::DoCancelMode()
{
    // Cancelling drops a drag in progress together with the period selected so far.
    FWatchSelecting = false;
    if (FSelecting) {
        FSelecting = false;
        Unselect();
    }
    TTreeMatrix::DoCancelMode();
}

void TDateMatrix::ClientShowHint(THintInfo& AHintInfo)
{
    // No hints are shown while a period is being dragged.
    if (FSelecting)
        return;
    TTreeMatrix::ClientShowHint(AHintInfo);
}

void TDateMatrix::LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TTreeMatrix::LeftFixedMouseDown(AButton, AShift, AX, AY);
    // A press in the row headers clears the selection after the base chart has handled it.
    Unselect();
}

void TDateMatrix::TopFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TTreeMatrix::TopFixedMouseDown(AButton, AShift, AX, AY);
    // A press in the column headers clears the selection in the same way.
    Unselect();
}

void TDateMatrix::SetFocusedCellInternal(int ACol, int ARow)
{
    // Keeps focus on the selection row while dragging, whatever row the pointer is over.
    TTreeMatrix::SetFocusedCellInternal(ACol, FSelecting ? FSelectionRow : ARow);
}

// Painting ---------------------------------------------------------------------

void TDateMatrix::PaintFocusedCell(TCanvasOver32& ACanvas)
{
    // The focus frame is hidden during a drag so it does not overlap the selection.
    if (!FSelecting)
        TTreeMatrix::PaintFocusedCell(ACanvas);
}

TDateTime TDateMatrix::NextBoundary(TDateTime ATime) const
{
    // For hourly columns the next midnight, otherwise the first of the next month. Both are
    // strictly after ATime: a time exactly at midnight gives the following midnight.
    if (FStepKind == skHourPerCol)
        return DateOf(ATime + GEpsilon) + 1;
    return FirstOfNextMonth(ATime);
}

void TDateMatrix::PaintMarker(TCanvasOver32& ACanvas)
{
    // An empty marker is not drawn.
    if (!(FMarker.Finish > FMarker.Start))
        return;
    const TRect painted = ACanvas.PaintingRect();
    // The marker spans the whole painted height, from one pixel before its start, at low opacity.
    ACanvas.Rectangle(TRect { DateTimeToPos(FMarker.Start, false) - 1, painted.Top - 1,
                          DateTimeToPos(FMarker.Finish, false), painted.Bottom },
        DarkenColor(GDateMarkerColor, 40), GDateMarkerColor, GMarkerAlpha);
}

void TDateMatrix::PaintSeparators(TCanvasOver32& ACanvas, TColor AColor)
{
    // A custom step has no calendar boundaries to mark.
    if (FStepKind == skCustom || FColCount <= 0)
        return;
    const TRect clip = ACanvas.ClipRect();
    const TDateTime finish = Period().Finish;
    // The search starts one day before the clip's left date, but not before the range start, so a
    // boundary just left of the clip is still found.
    TDateTime t = NextBoundary(std::max(FMinDateTime, PosToDateTime(clip.Left, false) - 1));
    if (t <= FMinDateTime + GEpsilon)
        t = NextBoundary(FMinDateTime);
    for (; t < finish + GEpsilon; t = NextBoundary(t)) {
        // The line sits on the last pixel of the column before the boundary.
        const int x = DateTimeToPos(t, false) - 1;
        if (x > clip.Right)
            break;
        ACanvas.Line(x, clip.Top, x, clip.Bottom, AColor);
    }
}

void TDateMatrix::PaintClientBeforeLayers(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    const TRect clip = ACanvas.ClipRect();
    const TDateTimePeriod period = Period();
    const TDateTime visibleStart = PosToDateTime(clip.Left, false);
    const TDateTime visibleFinish = PosToDateTime(clip.Right, false);
    // Fills a horizontal band across the whole clip height with DarkColor.
    auto band = [&](TDateTime AFrom, TDateTime ATo) {
        ACanvas.Rectangle(
            TRect { DateTimeToPos(AFrom, false), clip.Top, DateTimeToPos(ATo, false), clip.Bottom }, clNone,
            DarkColor());
    };
    if (FDatePaintOptions.Contains(dpoDarkNight) && FColCount > 0) {
        const TDateTime first = DateOf(period.Start + GEpsilon);
        // The first day's night is painted only from midnight to 08:00. The loop below paints each
        // night from 22:00 to 08:00 of the next day.
        band(first, first + 8 * GHour);
        // The loop starts one day before the visible start, so a night that began the evening
        // before still darkens the morning.
        for (TDateTime d = std::max(first, DateOf(visibleStart) - 1); d + 22 * GHour < period.Finish;
             d += 1) {
            if (d > visibleFinish)
                break;
            band(d + 22 * GHour, d + 1 + 8 * GHour);
        }
    }
    if (FDatePaintOptions.Contains(dpoDarkWeekend) && FColCount > 0) {
        // The Monday of the week holding the range start. Saturday is five days later, and each
        // weekend band is two days wide.
        const TDateTime weekStart = DateOf(period.Start + GEpsilon) - MondayIndex(period.Start);
        TDateTime saturday = weekStart + 5;
        // Jumps in whole weeks to a Saturday at most about a week before the visible start, so
        // off-screen weeks are skipped.
        if (visibleStart - 7 > saturday)
            saturday += std::floor((visibleStart - 7 - saturday) / 7) * 7;
        for (; saturday < period.Finish && saturday <= visibleFinish; saturday += 7)
            band(saturday, saturday + 2);
    }
    // The bands come first, so whatever the base chart paints lands over them.
    TTreeMatrix::PaintClientBeforeLayers(ACanvas, APageRect);
    if (FCellHeight > 0) {
        const int firstRow = std::max(0, clip.Top / FCellHeight);
        // Rows come from the clip divided by cell height, clamped to the visible nodes.
        const int lastRow = std::min(VisibleNodeCount() - 1, clip.Bottom / FCellHeight);
        for (int row = firstRow; row <= lastRow; ++row) {
            auto* node = dynamic_cast<TMatrixNodeWithActualPeriod*>(FVisibleNodes[size_t(row)]);
            // Nodes without an actual period, or whose actual finish is zero, are skipped.
            if (!node || node->FActualPeriod.Finish == 0)
                continue;
            // From one day after the node's actual finish to the clip's right edge, the row is
            // repainted in the client color, covering the bands.
            ACanvas.Rectangle(TRect { DateTimeToPos(node->FActualPeriod.Finish + 1, false), RowTop(row),
                                  clip.Right, RowTop(row) + FCellHeight },
                clNone, ClientColor());
        }
    }
    PaintMarker(ACanvas);
    // Weekly columns get their separators only in the top pane, in FixedLineColor.
    if (FStepKind != skWeekPerCol)
        PaintSeparators(ACanvas, SeparatorColor());
}

void TDateMatrix::PaintClientAfterLayers(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TTreeMatrix::PaintClientAfterLayers(ACanvas, APageRect);
    // The marker is painted again so it also shows over the layers' bars.
    PaintMarker(ACanvas);
    if (!(FSelection.Finish > FSelection.Start) || FSelectionRow < 0)
        return;
    const TColor highlight = StyleColorToRGB(clMenuHighlight);
    const TRect r { DateTimeToPos(FSelection.Start, false), RowTop(FSelectionRow) - 1,
        DateTimeToPos(FSelection.Finish, false), RowTop(FSelectionRow) + FCellHeight };
    ACanvas.Rectangle(r, DarkenColor(highlight, 10), highlight, GSelectionAlpha);
    double hours = 0;
    // The hour count is written only when it can be computed and is positive.
    if (!PeriodToHours(FSelection, hours) || hours <= 0)
        return;
    const QString text = HoursToText(hours);
    // The text is drawn right-aligned only when it fits with a two-pixel margin to spare.
    if (ACanvas.TextWidth(text) + 2 >= r.Width())
        return;
    ACanvas.Font().SetColor(FontColor());
    ACanvas.TextRect(text, r, { ctoRight, ctoVCenter }, 2, 0);
}

void TDateMatrix::PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    // Column lines stop one pixel above the bottom edge of the page rectangle.
    if (FGridPaintOptions.Contains(gpoVertLines))
        ACanvas.VertLines(TRect { APageRect.Left, APageRect.Top, APageRect.Right, APageRect.Bottom - 1 },
            FCellWidth, DarkenColor(FixedColor(), 10));
    TTreeMatrix::PaintTopFixedBefore(ACanvas, APageRect);
    PaintMarker(ACanvas);
}

int TDateMatrix::TopRowY(int ARow, int ATextHeight) const
{
    // Row 2 (numbers) sits one text line plus three pixels above the bottom, row 1 one line plus
    // two pixels above that, and row 0 at seven pixels. With a 50-pixel pane and 13-pixel text:
    // row 2 at 34, row 1 at 19.
    const int numbers = TopFixedHeight() - ATextHeight - 3;
    switch (ARow) {
    case 0:
        return 7;
    case 1:
        return numbers - ATextHeight - 2;
    default:
        return numbers;
    }
}

std::vector<TDateTopLabel> TDateMatrix::TopLabels(
    int AVisibleLeft, int AVisibleRight, const std::function<int(const QString&)>& ATextWidth) const
{
    std::vector<TDateTopLabel> labels;
    // A custom step, no columns or zero-width cells give no labels.
    if (FStepKind == skCustom || FColCount <= 0 || FCellWidth <= 0)
        return labels;
    const int cw = FCellWidth;
    const int height = TopFixedHeight();
    const TColor grey = StyleColorToRGB(clGrayText);
    const TColor font = FontColor();
    // A label is kept only when its rectangle overlaps the visible span.
    auto meets = [&](const TRect& R) { return R.Right > AVisibleLeft && R.Left < AVisibleRight; };

    // Column labels.
    const int firstCol = std::max(0, (AVisibleLeft - 2 * cw) / cw);
    const int lastCol = std::min(FColCount - 1, AVisibleRight / cw + 1);
    for (int col = firstCol; col <= lastCol; ++col) {
        // A rectangle three cells wide, centered on the column.
        TRect r { ColLeft(col) - cw, 0, ColLeft(col) + 2 * cw, height };
        const TDateTime t = ColLeftDateTime(col);
        if (FStepKind == skHourPerCol) {
            // Shifting left by half a cell centers an hour number on the column's left edge, where
            // that hour begins.
            r.Offset(-cw / 2, 0);
            if (!meets(r))
                continue;
            const int hour = HourOf(t);
            // Midnight gets no number. Hours before 09:00 or after 21:00 are grey.
            if (hour == 0 || (FDatePaintOptions.Contains(dpoHourOddOnly) && hour % 2 == 0))
                continue;
            QString text = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
            if (FDatePaintOptions.Contains(dpoHourMinutes))
                text += QStringLiteral(":00");
            labels.push_back({ text, r, hour < 9 || hour > 21 ? GDateHourGreyColor : font, 2 });
        } else if (FStepKind == skDayPerCol) {
            if (!meets(r))
                continue;
            const int day = DayOf(t);
            if (FDatePaintOptions.Contains(dpoDayEvenOnly) && day % 2 != 0)
                continue;
            // With dpoDayFourthOnly only days 2, 6, 10, 14 and so on are labelled.
            if (FDatePaintOptions.Contains(dpoDayFourthOnly) && (day < 2 || (day - 2) % 4 != 0))
                continue;
            if (FDatePaintOptions.Contains(dpoDayOfTheWeek)) {
                const int weekDay = MondayIndex(t);
                labels.push_back(
                    { ShortWeekDayNames().value(weekDay), r, weekDay >= 5 ? GDateWeekendColor : grey, 1 });
            }
            labels.push_back({ QString::number(day), r, font, 2 });
        } else {
            if (!meets(r))
                continue;
            // A week column shows the day of its first and its seventh day, for example 28-3
            // across a month end.
            labels.push_back({ QStringLiteral("%1-%2").arg(DayOf(t)).arg(DayOf(t + 6)), r, font, 2 });
        }
    }

    // Bands between midnights or firsts of months.
    const TDateTime finish = Period().Finish;
    TDateTime from = FMinDateTime;
    const TDateTime visibleStart = PosToDateTime(AVisibleLeft, false);
    // Bands start at the boundary at or before the visible start, not at the range start, so
    // off-screen bands are skipped.
    if (visibleStart > from) {
        const TDateTime boundary
            = FStepKind == skHourPerCol ? DateOf(visibleStart + GEpsilon) : FirstOfMonth(visibleStart);
        from = std::max(from, boundary);
    }
    while (from < finish - GEpsilon) {
        const TDateTime to = std::min(NextBoundary(from), finish);
        const int x0 = DateTimeToPos(from, false);
        const int x1 = DateTimeToPos(to, false);
        if (x0 >= AVisibleRight)
            break;
        int y, m, d;
        DecodeDate(from + GEpsilon, y, m, d);
        QString text = FStepKind == skHourPerCol
            ? QStringLiteral("%1 %2").arg(d).arg(MonthNamesGenitive().value(m - 1))
            : MonthNames().value(m - 1);
        // The year is appended when it is not the current one or when dpoCurrentYear asks for it.
        if (FDatePaintOptions.Contains(dpoCurrentYear) || y != FCurrentYear)
            text += u' ' + QString::number(y);
        const int weekDay = MondayIndex(from);
        const bool weekDayRow = FStepKind == skHourPerCol && FDatePaintOptions.Contains(dpoDayOfTheWeek);
        // Named once, over the band's visible days only.
        const TRect band { std::max(x0, AVisibleLeft), 0, std::min(x1, AVisibleRight), height };
        // A band gets its name only when the text fits its visible part. The weekday line is added
        // only when that name fits as well.
        if (band.Width() > 0 && ATextWidth(text) <= band.Width()) {
            labels.push_back({ text, band, grey, 0 });
            const QString weekDayName = WeekDayNames().value(weekDay);
            if (weekDayRow && ATextWidth(weekDayName) <= band.Width())
                labels.push_back({ weekDayName, band, weekDay >= 5 ? GDateWeekendColor : grey, 1 });
        }
        from = to;
    }
    return labels;
}

void TDateMatrix::DoScrolled()
{
    TTreeMatrix::DoScrolled();
    // The top pane is repainted after each scroll because band names depend on the visible area.
    Invalidate(false, true, false);
}

void TDateMatrix::PaintTopFixedAfter(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TTreeMatrix::PaintTopFixedAfter(ACanvas, APageRect);
    // Weekly columns use the fixed line color here, because the client pane does not draw their
    // separators.
    PaintSeparators(ACanvas, FStepKind == skWeekPerCol ? FixedLineColor() : SeparatorColor());
    const TRect clip = ACanvas.ClipRect();
    const int textHeight = ACanvas.TextHeight();
    TFont& font = ACanvas.Font();
    const TColor saved = font.Color();
    // The labels of the whole visible area (band names depend on it); the
    // canvas clips them to the painted part.
    const int viewLeft = ScrollLeft();
    // Labels are computed over both the view and the clip, so band names keep the same placement
    // as the clip moves.
    for (const TDateTopLabel& label :
        TopLabels(std::min(viewLeft, clip.Left), std::max(viewLeft + ScreenWidth(), clip.Right),
            [&](const QString& AText) { return ACanvas.TextWidth(AText); })) {
        font.SetColor(label.Color);
        ACanvas.TextRect(label.Text, label.Rect, { ctoCenter }, 0, TopRowY(label.Row, textHeight));
    }
    // The font color changed for each label is restored afterwards.
    font.SetColor(saved);
    // A two-pixel strip at the bottom of the header repeats the selected period.
    if (FSelection.Finish > FSelection.Start && FSelectionRow >= 0)
        ACanvas.Rectangle(TRect { DateTimeToPos(FSelection.Start, false), TopFixedHeight() - 2,
                              DateTimeToPos(FSelection.Finish, false), TopFixedHeight() },
            clNone, clMenuHighlight, GSelectionAlpha);
    // The marker is painted last, over the labels.
    PaintMarker(ACanvas);
}
