// The date chart: a tree chart whose columns are fixed time steps from a
// start instant. The top pane carries the calendar (bands of days or
// months, day numbers, week days, hours), nights and weekends are shaded,
// and the user selects a period on one row by dragging across it.
// TTimePeriodLayer is a bar of a row and a period; a
// TMatrixNodeWithActualPeriod row exists only for a period.
//
// User interface thread only.
#pragma once

#include "bookings/unTreeMatrix.h"
#include "engine/unQelCommon.h"

#include <functional>
#include <vector>

enum TDateMatrixStepKind { skCustom, skHourPerCol, skDayPerCol, skWeekPerCol };

enum TDatePaintOption {
    dpoCurrentYear,
    dpoDayOfTheWeek,
    dpoDarkNight,
    dpoDarkWeekend,
    dpoHourOddOnly,
    dpoHourMinutes,
    dpoDayEvenOnly,
    dpoDayFourthOnly
};
using TDatePaintOptions = TSet<TDatePaintOption, 8>;

enum TSelectionOption { soAllowSelect, soSnapToCellBorder, soSnapToCellHalf };
using TSelectionOptions = TSet<TSelectionOption, 3>;

// The step of a kind in days: an hour, a day, a week; skCustom: ACustom.
double CalcStepFromKind(TDateMatrixStepKind AKind, double ACustom);

// Colours of the calendar.
constexpr TColor GDateHourGreyColor = 0xA0A0A0;
constexpr TColor GDateWeekendColor = 0x8959DB;
constexpr TColor GDateMarkerColor = 0x00FFFF;

// A label of the top pane: its text, the rectangle it is centred in, its
// colour and its text row (0 the bands, 1 the week days, 2 the numbers).
struct TDateTopLabel
{
    QString Text;
    TRect Rect;
    TColor Color = 0;
    int Row = 0;
    friend bool operator==(const TDateTopLabel&, const TDateTopLabel&) = default;
};

class TDateMatrix;

class TTimePeriodLayer : public TCustomRowBindedLayer
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TTimePeriodLayer"); }
    TDateTimePeriod Period() const { return FPeriod; }
    // Stores the row and the period and updates the bounds.
    virtual void SetPosition(TMatrixNode* ANode, const TDateTimePeriod& APeriod);
    // (pos(start), row top, max(pos(finish) - 1, left + 4), row top + cell
    // height - 1), half-open: the row's grid lines stay free.
    TRect CalcBoundsRect() override;
    TDateMatrix* DateMatrix() const;

protected:
    TTimePeriodLayer() = default;

    TDateTimePeriod FPeriod;
};

class TMatrixNodeWithActualPeriod : public TMatrixNode
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMatrixNodeWithActualPeriod"); }
    // Finish 0: open-ended.
    TDateTimePeriod FActualPeriod;

protected:
    TMatrixNodeWithActualPeriod() = default;
};

class TDateMatrix : public TTreeMatrix
{
public:
    TDateMatrix();

    // Changed when the start or the kind differs, or a custom step
    // differs; then the step is computed, DateRangeChanged runs and the top
    // and client panes repaint.
    bool SetDateRange(TDateMatrixStepKind AStepKind, TDateTime AMinDateTime, double ACustomStep = 0);
    TDateTime ColLeftDateTime(int ACol) const { return FMinDateTime + ACol * FStep; }
    // (start, start + columns x step).
    TDateTimePeriod Period() const;
    // Round((t - start) / step x cell width), half to even, saturated to
    // the integer range. With AShiftToRange: -1 before the start and the
    // range width after the period.
    int DateTimeToPos(TDateTime ADateTime, bool AShiftToRange) const;
    TDateTime PosToDateTime(int AX, bool AShiftToRange) const;
    // 0 without a start; else the time in the middle of the visible client.
    TDateTime CenterDateTime() const;
    void SetCenterDateTime(TDateTime AValue);

    TDateTimePeriod Selection() const { return FSelection; }
    int SelectionRow() const { return FSelectionRow; }
    bool HasSelection() const { return FSelectionRow >= 0; }
    void SetSelection(const TDateTimePeriod& APeriod, int ARow);
    void Unselect() { SetSelection(TDateTimePeriod(), -1); }
    bool Selecting() const { return FSelecting; }
    bool WatchSelecting() const { return FWatchSelecting; }

    TDateTimePeriod Marker() const { return FMarker; }
    void SetMarker(const TDateTimePeriod& APeriod);

    TDatePaintOptions DatePaintOptions() const { return FDatePaintOptions; }
    void SetDatePaintOptions(TDatePaintOptions AValue);
    TSelectionOptions SelectionOptions() const { return FSelectionOptions; }
    void SetSelectionOptions(TSelectionOptions AValue) { FSelectionOptions = AValue; }
    TDateMatrixStepKind StepKind() const { return FStepKind; }
    double Step() const { return FStep; }
    TDateTime MinDateTime() const { return FMinDateTime; }
    int CurrentYear() const { return FCurrentYear; }
    void SetCurrentYear(int AValue) { FCurrentYear = AValue; }

    // The window colour darkened by 5 (nights, weekends) and by 35 (day and
    // month separators).
    TColor DarkColor() const;
    TColor SeparatorColor() const;

    // The labels of the top pane whose rectangles meet [AVisibleLeft,
    // AVisibleRight), with text widths from ATextWidth. Each band (a month or
    // a day) is named once, centred over its part of the visible area, and
    // only where its name fits in that part.
    std::vector<TDateTopLabel> TopLabels(
        int AVisibleLeft, int AVisibleRight, const std::function<int(const QString&)>& ATextWidth) const;
    // The y of a text row for a text height.
    int TopRowY(int ARow, int ATextHeight) const;

    // Slots 35 .. 39.
    virtual bool CanSelectRow(int ARow);
    virtual void DateRangeChanged() { }
    virtual void SelectionFinished() { }
    virtual void SelectionChanged() { }
    virtual TDateTime SnapDateTime(int AX);

    void ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void ClientMouseMove(TShiftState AShift, int AX, int AY) override;
    void ClientMouseUp(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void ClientShowHint(THintInfo& AHintInfo) override;
    void DoCancelMode() override;
    void LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void TopFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void SetFocusedCellInternal(int ACol, int ARow) override;
    void PaintFocusedCell(TCanvasOver32& ACanvas) override;
    void PaintClientBeforeLayers(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void PaintClientAfterLayers(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    void PaintTopFixedAfter(TCanvasOver32& ACanvas, const TRect& APageRect) override;
    // The band names follow the visible area: the top pane repaints whole.
    void DoScrolled() override;

protected:
    void PaintMarker(TCanvasOver32& ACanvas);
    void PaintSeparators(TCanvasOver32& ACanvas, TColor AColor);
    // The boundaries (midnights or firsts of months) after the start.
    TDateTime NextBoundary(TDateTime ATime) const;

    TDateTime FMinDateTime = 0;
    double FStep = 1;
    TDateMatrixStepKind FStepKind = skDayPerCol;
    TDatePaintOptions FDatePaintOptions;
    TDateTimePeriod FMarker;
    TSelectionOptions FSelectionOptions;
    TDateTimePeriod FSelection;
    int FSelectionRow = -1;
    TPoint FDownPos;
    bool FWatchSelecting = false;
    bool FSelecting = false;
    int FCurrentYear = 0;
};
