// The page around an order chart: it creates the chart, keeps its date
// range around the part the user looks at (the range grows as the user
// scrolls to its ends), offers the navigation controls (earlier, later,
// today, month list or date picker, scale), marks the current day or hour,
// keeps the width of the row headers in the database's "State.ini", and
// offers a link to the rows' table while the chart has no rows.
// TFormOrderMatrix is the order chart that knows its page and refills its
// rows and bars through two hooks.
//
// User interface thread only.
#pragma once

#include "bookings/unOrderMatrix.h"

#include <QSlider>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TCustomImageList;
class TOrderMatrixSubForm;
class TQelTable;

enum TDateMatrixScale {
    dmsUltraThinDayPerCol,
    dmsThinDayPerCol,
    dmsShortDayPerCol,
    dmsMiddleDayPerCol,
    dmsWideDayPerCol,
    dmsThinHourPerCol,
    dmsShortHourPerCol,
    dmsMiddleHourPerCol,
    dmsWideHourPerCol
};

struct TDateMatrixScaleInfo
{
    TDateMatrixStepKind StepKind;
    int CellWidth;
    TDatePaintOptions Options;
};
// The step kind, cell width and date paint options of a scale.
TDateMatrixScaleInfo DateMatrixScaleInfo(TDateMatrixScale AScale);
// The font size for a row height: 10 above 20, 9 from 11 to 20, else 7.
int MatrixFontSizeForRowHeight(int AHeight);

class TFormOrderMatrix : public TOrderMatrix
{
public:
    TOrderMatrixSubForm* Form() const { return FForm; }
    void SetForm(TOrderMatrixSubForm* AForm) { FForm = AForm; }
    bool FillFromDataBase() const { return FFillFromDataBase; }
    // Switching it on fills the chart at once.
    void SetFillFromDataBase(bool AValue);

    // Under the busy cursor: the rows with bar refreshing locked, then the
    // bars.
    void FillMatrix();
    // "Matrix.FillNodes": the rows again (slot 42) with the collapsed paths
    // kept and the focused row kept within the rows.
    void FillNodes();
    // "Matrix.FillLayers": the bars again (slot 41), the selected order
    // selected again.
    void FillLayers();

    // Slots 41, 42.
    virtual void DoFillLayers() { }
    virtual void DoFillNodes(const QStringList& ACollapsedPaths) { (void)ACollapsedPaths; }

    void ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void TopFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void DoAfterScroll() override;
    void DoResize() override;
    void DoScrolled() override;

protected:
    TOrderMatrixSubForm* FForm = nullptr;
    bool FFillFromDataBase = false;
};

// The scale slider: keys and thumb drags do nothing; a release takes the
// position under the mouse.
class TScaleTrackBar : public QSlider
{
    Q_OBJECT
public:
    explicit TScaleTrackBar(QWidget* AParent = nullptr);
    // Round((x - 7) / ((width - 14) / (max - min))), clamped.
    int PositionAt(int AX) const;
    std::function<void(int APosition)> OnReleased;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
};

using TFormOrderMatrixFactory = std::function<std::unique_ptr<TFormOrderMatrix>(QWidget* AContainer)>;

class TOrderMatrixSubForm : public QWidget
{
    Q_OBJECT
public:
    explicit TOrderMatrixSubForm(QWidget* AParent = nullptr);
    ~TOrderMatrixSubForm() override;

    void Initialize(const QString& AIniFileSection, const TFormOrderMatrixFactory& AMatrixClass,
        bool AAcceptHours, bool AAllowSelect, TDateMatrixScale AInitialScale, QWidget* AInplacedControl,
        const QString& ACreateRowsCaption, TQelTable* ARowsTable);

    TFormOrderMatrix* Matrix() const { return FMatrix.get(); }
    TDateMatrixScale Scale() const { return FScale; }
    void SetScale(TDateMatrixScale AValue);
    bool AcceptHours() const { return FAcceptHours; }

    void UpdateRange(bool AForceFill, TDateTime AFocusDateTime, TDateTime ACenterDateTime);
    void ScrollToDateTime(TDateTime ACenterDateTime, TDateTime AFocusDateTime)
    {
        UpdateRange(false, AFocusDateTime, ACenterDateTime);
    }
    void SettingsChange();
    void MinutesChange();
    void TodayChange();
    void FillMonths(const TDateTimePeriod& APeriod);
    // The navigation controls show the chart's centre.
    void ControlsFollowCenter();
    // The current day or hour.
    void UpdateMarker();
    // Sets the row height and the font size that goes with it.
    void SetRowHeight(int AHeight);

    void Earlier();
    void Later();
    void GoToday();
    void Smaller();
    void Larger();
    void MonthChosen(int AIndex);
    void DateChosen(const QDate& ADate);

    QMenu* CellPopupMenu() const { return FCellPopupMenu; }
    void SetCellPopupMenu(QMenu* AMenu) { FCellPopupMenu = AMenu; }
    QMenu* LeftFixedPopupMenu() const { return FLeftFixedPopupMenu; }
    void SetLeftFixedPopupMenu(QMenu* AMenu) { FLeftFixedPopupMenu = AMenu; }
    QMenu* TopFixedPopupMenu() const { return FTopFixedPopupMenu; }
    void SetTopFixedPopupMenu(QMenu* AMenu) { FTopFixedPopupMenu = AMenu; }
    TQelTable* RowsTable() const { return FRowsTable; }

    // The widgets (tests and the host).
    QWidget* TopBar() const { return FTopBar; }
    QComboBox* MonthList() const { return FMonthList; }
    QDateEdit* DatePicker() const { return FDatePicker; }
    TScaleTrackBar* TrackBar() const { return FTrackBar; }
    QToolButton* EarlierButton() const { return FEarlier; }
    QToolButton* LaterButton() const { return FLater; }
    QToolButton* TodayButton() const { return FToday; }
    QToolButton* SmallerButton() const { return FSmaller; }
    QToolButton* LargerButton() const { return FLarger; }
    QPushButton* CreateRowsLink() const { return FCreateRowsLink; }
    // Lays the top bar out for its width.
    void LayoutTopBar();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;

private:
    void LeftFixedResized();
    void UpdateButtonImages();
    TDateTime LocalNow() const;
    int ScreenWidth() const;

    QString FIniFileSection;
    std::unique_ptr<TFormOrderMatrix> FMatrix;
    TDateMatrixScale FScale = dmsWideDayPerCol;
    bool FAcceptHours = false;
    QWidget* FInplacedControl = nullptr;
    QMenu* FCellPopupMenu = nullptr;
    QMenu* FLeftFixedPopupMenu = nullptr;
    QMenu* FTopFixedPopupMenu = nullptr;
    int FControlsLockCount = 0;
    TQelTable* FRowsTable = nullptr;
    // The centre to show again at the first showing (0: shown).
    TDateTime FShownCenter = 0;

    QWidget* FTopBar = nullptr;
    QWidget* FChartHost = nullptr;
    QWidget* FScalePanel = nullptr;
    QWidget* FEarlierBar = nullptr;
    QWidget* FLaterBar = nullptr;
    QToolButton* FEarlier = nullptr;
    QToolButton* FLater = nullptr;
    QToolButton* FToday = nullptr;
    QToolButton* FSmaller = nullptr;
    QToolButton* FLarger = nullptr;
    QComboBox* FMonthList = nullptr;
    QDateEdit* FDatePicker = nullptr;
    TScaleTrackBar* FTrackBar = nullptr;
    QPushButton* FCreateRowsLink = nullptr;
    std::unique_ptr<TCustomImageList> FTreeImages;
};
