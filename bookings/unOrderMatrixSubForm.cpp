/*
 * Builds the navigation and scale controls around an order chart and keeps them and the chart's
 * date range in step. TOrderMatrixSubForm lays out a top bar (earlier/later/today buttons, a month
 * list or a date picker, a scale slider) above a host for the chart, which exists only once
 * Initialize has made it from the factory. Every navigation action ends in UpdateRange, which
 * derives a range of about three screens around a centre, rounds it out to whole days or months,
 * and refills the chart when the range or table changed. TFormOrderMatrix refills rows and bars,
 * restores the selection, and reports scrolling and resizing back to the sub form.
 * FControlsLockCount stops control updates made by code from feeding back into the navigation
 * handlers.
 */
#include "bookings/unOrderMatrixSubForm.h"

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuIconSet.h"
#include "common/ui/cuImageList.h"
#include "common/unDateTime.h"
#include "common/unImages.h"
#include "controls/baControlUtils.h"
#include "controls/baKitGlobals.h"
#include "controls/baScreen.h"
#include "generated/cuIconNames.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSettings.h"

#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Height of the top bar; the 44-pixel button panels are centred in it, (52 - 44) / 2 = 4 pixels
// from the top.
constexpr int GTopBarHeight = 52;
constexpr int GScalePanelWidth = 250;
constexpr int GDefaultLeftWidth = 130;
constexpr int GTopHeight = 68;
// Added before decoding a date so that a value a hair below midnight, from floating-point error,
// still falls on the intended day.
constexpr double GEpsilon = 1e-7;
// Ini key under the sub form's section that keeps the width of the left fixed pane between runs.
const QString GLeftFixedWidthKey = QStringLiteral("LeftFixedWidth");

// The hints of the navigation and scale controls.
inline constexpr TLocalizedText SEarlierHint { u"Earlier", u"Раньше" };
inline constexpr TLocalizedText SLaterHint { u"Later", u"Позже" };
inline constexpr TLocalizedText STodayHint { u"Go to the current time", u"Перейти к текущему времени" };
inline constexpr TLocalizedText SSmallerHint { u"Smaller", u"Мельче" };
inline constexpr TLocalizedText SScaleHint { u"Scale", u"Масштаб" };
inline constexpr TLocalizedText SLargerHint { u"Larger", u"Крупнее" };

// Start of the month containing ATime; any day of a month gives that month's first day.
TDateTime FirstOfMonth(TDateTime ATime)
{
    int y, m, d;
    DecodeDate(ATime + GEpsilon, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime AddMonths(TDateTime AFirstOfMonth, int AMonths)
{
    int y, m, d;
    DecodeDate(AFirstOfMonth + GEpsilon, y, m, d);
    // Months counted from year 0; e.g. year 10, month 11, plus 3 gives 10 * 12 + 10 + 3 = 133,
    // decoded as year 11, month 2.
    const int index = y * 12 + (m - 1) + AMonths;
    return EncodeDate(index / 12, index % 12 + 1, 1);
}

// Holds the controls lock of the page for a scope.
struct TControlsLock
{
    int& Count;
    explicit TControlsLock(int& ACount)
        : Count(ACount)
    {
        ++Count;
    }
    ~TControlsLock() { --Count; }
};

} // namespace

// Per scale: the step kind, the cell width in pixels and the date paint options. Day scales come
// first with growing widths, hour scales after them; callers treat any scale above
// dmsWideDayPerCol as an hour scale.
TDateMatrixScaleInfo DateMatrixScaleInfo(TDateMatrixScale AScale)
{
    switch (AScale) {
    case dmsUltraThinDayPerCol:
        return { skDayPerCol, 10, { dpoDayOfTheWeek, dpoDarkWeekend, dpoDayFourthOnly } };
    case dmsThinDayPerCol:
        return { skDayPerCol, 16, { dpoDayOfTheWeek, dpoDarkWeekend, dpoDayEvenOnly } };
    case dmsShortDayPerCol:
        return { skDayPerCol, 24, { dpoDayOfTheWeek, dpoDarkWeekend } };
    case dmsMiddleDayPerCol:
        return { skDayPerCol, 36, { dpoDayOfTheWeek, dpoDarkWeekend } };
    case dmsWideDayPerCol:
        return { skDayPerCol, 48, { dpoDayOfTheWeek, dpoDarkWeekend } };
    case dmsThinHourPerCol:
        return { skHourPerCol, 10, { dpoDayOfTheWeek, dpoDarkNight, dpoHourOddOnly } };
    case dmsShortHourPerCol:
        return { skHourPerCol, 16, { dpoDayOfTheWeek, dpoDarkNight, dpoHourOddOnly } };
    case dmsMiddleHourPerCol:
        return { skHourPerCol, 24, { dpoDayOfTheWeek, dpoDarkNight } };
    case dmsWideHourPerCol:
        return { skHourPerCol, 40, { dpoDayOfTheWeek, dpoDarkNight, dpoHourMinutes } };
    }
    // A value outside the enumeration gets the widest day scale.
    return { skDayPerCol, 48, { dpoDayOfTheWeek, dpoDarkWeekend } };
}

// Row height to font size: above 20 pixels gives 10, 11 to 20 gives 9, anything lower gives 7.
int MatrixFontSizeForRowHeight(int AHeight)
{
    if (AHeight > 20)
        return 10;
    if (AHeight >= 11)
        return 9;
    return 7;
}

// ---------------------------------------------------------------------------
// TFormOrderMatrix

void TFormOrderMatrix::SetFillFromDataBase(bool AValue)
{
    // Turning filling on fills the chart at once; turning it off leaves the current rows and bars
    // in place.
    if (AValue == FFillFromDataBase)
        return;
    FFillFromDataBase = AValue;
    if (AValue)
        FillMatrix();
}

// Rows are refilled inside a refresh bracket so bars are not refreshed after each node change;
// TUnlock closes the bracket if FillNodes throws, while on the normal path Done skips it and the
// bracket is closed explicitly before the bars are filled.
void TFormOrderMatrix::FillMatrix()
{
    TBusyCursor busy;
    BeginRefreshOrderLayers();
    struct TUnlock
    {
        TFormOrderMatrix* M;
        bool Done = false;
        ~TUnlock()
        {
            if (!Done)
                M->EndRefreshOrderLayers();
        }
    } unlock { this };
    FillNodes();
    unlock.Done = true;
    EndRefreshOrderLayers();
    FillLayers();
}

void TFormOrderMatrix::FillNodes()
{
    WriteLog(QStringLiteral("Matrix.FillNodes"));
    // The focused row and collapsed paths are taken before clearing; DoFillNodes gets the paths,
    // and the focus returns to the same index clamped to the last row, e.g. row 12 with 8 rows
    // after refilling becomes row 7.
    const int focusedRow = FocusedRow();
    const QStringList collapsed = CollapsedPaths();
    BeginNodesUpdate();
    {
        // Ends the nodes update even when filling throws.
        struct TEnd
        {
            TTreeMatrix* M;
            ~TEnd() { M->EndNodesUpdate(); }
        } end { this };
        // The bars still point at the rows: they go first.
        Layers()->Clear();
        Nodes()->Clear();
        DoFillNodes(collapsed);
    }
    SetFocusedCell(FocusedCol(), std::min(focusedRow, RowCount() - 1));
}

// Remembers the selected bar's order and exact class, refills every bar, then selects each new bar
// matching both; with no selection the order is empty and nothing is reselected.
void TFormOrderMatrix::FillLayers()
{
    WriteLog(QStringLiteral("Matrix.FillLayers"));
    TLayers* layers = Layers();
    TLayersUpdate update(layers);
    auto* selected = dynamic_cast<TCustomOrderLayer*>(layers->Selected());
    const TID order = selected ? selected->Order() : TID();
    // Most-derived class of the bar, so bars of different subclasses for the same order are not
    // confused; read only when the order is non-empty.
    const std::type_info* type = selected ? &typeid(*selected) : nullptr;
    layers->Clear();
    DoFillLayers();
    if (order.isEmpty())
        return;
    for (int i = 0; i < layers->Count(); ++i) {
        auto* bar = dynamic_cast<TCustomOrderLayer*>(layers->Items(i));
        if (bar && bar->Order() == order && typeid(*bar) == *type)
            bar->SetSelected(true);
    }
}

void TFormOrderMatrix::ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    // The base handling runs first; a right click then frames the focused cell and opens the
    // form's cell menu at the cursor.
    TOrderMatrix::ClientMouseDown(AButton, AShift, AX, AY);
    if (AButton == Qt::RightButton && FForm && FForm->CellPopupMenu()) {
        SetFrameFocusedCell(true);
        FForm->CellPopupMenu()->popup(QCursor::pos());
    }
}

void TFormOrderMatrix::LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TOrderMatrix::LeftFixedMouseDown(AButton, AShift, AX, AY);
    if (AButton == Qt::RightButton && FForm && FForm->LeftFixedPopupMenu())
        FForm->LeftFixedPopupMenu()->popup(QCursor::pos());
}

void TFormOrderMatrix::TopFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TOrderMatrix::TopFixedMouseDown(AButton, AShift, AX, AY);
    if (AButton == Qt::RightButton && FForm && FForm->TopFixedPopupMenu())
        FForm->TopFixedPopupMenu()->popup(QCursor::pos());
}

// Acts only when the range is wider than the screen and the scroll has reached its left or right
// end: the form scrolls to the current centre, and the chart is invalidated when that moved the
// range start.
void TFormOrderMatrix::DoAfterScroll()
{
    TOrderMatrix::DoAfterScroll();
    if (!FForm || RangeWidth() <= ScreenWidth())
        return;
    if (ScrollLeft() != 0 && ScrollLeft() != RangeWidth() - ScreenWidth())
        return;
    const TDateTime start = MinDateTime();
    FForm->ScrollToDateTime(CenterDateTime(), 0);
    if (MinDateTime() != start)
        Invalidate(false, false, true);
}

// Resizing or scrolling moves the centre, so the month list and date picker are brought in line
// with it.
void TFormOrderMatrix::DoResize()
{
    TOrderMatrix::DoResize();
    if (FForm)
        FForm->ControlsFollowCenter();
}

void TFormOrderMatrix::DoScrolled()
{
    TOrderMatrix::DoScrolled();
    if (FForm)
        FForm->ControlsFollowCenter();
}

// ---------------------------------------------------------------------------
// TScaleTrackBar

TScaleTrackBar::TScaleTrackBar(QWidget* AParent)
    : QSlider(Qt::Horizontal, AParent)
{
    setTickPosition(QSlider::TicksBelow);
    setFocusPolicy(Qt::NoFocus);
}

// Maps a click x to a slider position, taking 7 pixels of margin on each side; e.g. width 158 and
// range 8 give 18 pixels per step, so x = 43 gives (43 - 7) / 18 = 2, clamped to the range.
int TScaleTrackBar::PositionAt(int AX) const
{
    const int range = maximum() - minimum();
    if (range <= 0)
        return minimum();
    const double perStep = double(width() - 14) / range;
    const int position = perStep <= 0 ? minimum() : int(std::nearbyint((AX - 7) / perStep));
    return std::clamp(position, minimum(), maximum());
}

// Keys, presses and drags are swallowed so the slider never moves on its own; only the release
// below changes it.
void TScaleTrackBar::keyPressEvent(QKeyEvent* AEvent)
{
    AEvent->accept();
}

void TScaleTrackBar::mousePressEvent(QMouseEvent* AEvent)
{
    AEvent->accept();
}

void TScaleTrackBar::mouseMoveEvent(QMouseEvent* AEvent)
{
    AEvent->accept();
}

// The value jumps to the released position and OnReleased applies it as a scale, all inside
// RunGuarded.
void TScaleTrackBar::mouseReleaseEvent(QMouseEvent* AEvent)
{
    AEvent->accept();
    RunGuarded([&] {
        const int position = PositionAt(AEvent->position().toPoint().x());
        setValue(position);
        if (OnReleased)
            OnReleased(position);
    });
}

// ---------------------------------------------------------------------------
// TOrderMatrixSubForm

TOrderMatrixSubForm::TOrderMatrixSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    FTopBar = new QWidget(this);
    // Resizes of the top bar reach eventFilter, which lays the bar out again.
    FTopBar->installEventFilter(this);
    FTopBar->setFixedHeight(GTopBarHeight);
    FChartHost = new QWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FTopBar);
    layout->addWidget(FChartHost, 1);
    // Every tool button is 44 by 44 pixels with a 40-pixel icon.
    auto makeButton = [&](QWidget* AParent, const QString& AHint) {
        auto* button = new QToolButton(AParent);
        button->setToolTip(AHint);
        button->setAutoRaise(true);
        button->setIconSize(QSize(40, 40));
        button->setFixedSize(44, 44);
        return button;
    };
    FEarlierBar = new QWidget(FTopBar);
    FEarlier = makeButton(FEarlierBar, GetLocalizedString(SEarlierHint));
    FEarlierBar->setFixedSize(44, 44);
    FLaterBar = new QWidget(FTopBar);
    FLater = makeButton(FLaterBar, GetLocalizedString(SLaterHint));
    FToday = makeButton(FLaterBar, GetLocalizedString(STodayHint));
    // Today sits to the right of Later inside the 88-pixel bar.
    FToday->move(44, 0);
    FLaterBar->setFixedSize(88, 44);
    FMonthList = new QComboBox(FTopBar);
    FMonthList->setMaxVisibleItems(18);
    IncControlFontSize(FMonthList);
    FDatePicker = new QDateEdit(FTopBar);
    FDatePicker->setCalendarPopup(true);
    IncControlFontSize(FDatePicker);
    FScalePanel = new QWidget(FTopBar);
    FScalePanel->setFixedSize(GScalePanelWidth, 44);
    FSmaller = makeButton(FScalePanel, GetLocalizedString(SSmallerHint));
    FTrackBar = new TScaleTrackBar(FScalePanel);
    FTrackBar->setToolTip(GetLocalizedString(SScaleHint));
    // The slider fills the space between the two buttons: 46 to 204 in a 250-pixel panel, with
    // Larger at 206.
    FTrackBar->setGeometry(46, 8, GScalePanelWidth - 92, 28);
    FLarger = makeButton(FScalePanel, GetLocalizedString(SLargerHint));
    FLarger->move(GScalePanelWidth - 44, 0);
    // Index 0 is the collapsed image and index 1 the expanded one; the list is handed to the chart
    // in Initialize.
    FTreeImages = std::make_unique<TCustomImageList>(16, 16);
    FTreeImages->Add(IconImage(iclTree, IconTree::Collapsed, 16));
    FTreeImages->Add(IconImage(iclTree, IconTree::Expanded, 16));
    UpdateButtonImages();

    QObject::connect(FEarlier, &QToolButton::clicked, this, [this] { RunGuarded([this] { Earlier(); }); });
    QObject::connect(FLater, &QToolButton::clicked, this, [this] { RunGuarded([this] { Later(); }); });
    QObject::connect(FToday, &QToolButton::clicked, this, [this] { RunGuarded([this] { GoToday(); }); });
    QObject::connect(FSmaller, &QToolButton::clicked, this, [this] { RunGuarded([this] { Smaller(); }); });
    QObject::connect(FLarger, &QToolButton::clicked, this, [this] { RunGuarded([this] { Larger(); }); });
    // QComboBox::activated fires only on a user's choice, but dateChanged also fires when code
    // sets the date, which is why DateChosen checks the controls lock.
    QObject::connect(FMonthList, &QComboBox::activated, this,
        [this](int AIndex) { RunGuarded([&] { MonthChosen(AIndex); }); });
    QObject::connect(FDatePicker, &QDateEdit::dateChanged, this,
        [this](const QDate& ADate) { RunGuarded([&] { DateChosen(ADate); }); });
    // Not wrapped in RunGuarded here because the release handler already calls this inside
    // RunGuarded.
    FTrackBar->OnReleased = [this](int APosition) { SetScale(TDateMatrixScale(APosition)); };
}

TOrderMatrixSubForm::~TOrderMatrixSubForm()
{
    // The chart goes before the remaining members, among them the tree image list it was given.
    FMatrix.reset();
}

// Icons come from the 40-pixel list, through the style-dependent layer images when they exist;
// without a list the buttons get empty icons.
void TOrderMatrixSubForm::UpdateButtonImages()
{
    TCustomImageList* images = KitGlobals().iml40();
    TLayerImages* layer = LayerImages40();
    auto icon = [&](int AIndex) {
        const int index = layer ? layer->AddStyleDependent(AIndex) : AIndex;
        return QIcon(QPixmap::fromImage(images ? images->Image(index) : QImage()));
    };
    FEarlier->setIcon(icon(Icon40::Earlier));
    FLater->setIcon(icon(Icon40::Later));
    FSmaller->setIcon(icon(Icon40::Smaller));
    FLarger->setIcon(icon(Icon40::Larger));
}

void TOrderMatrixSubForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    // The panes got their real size only now and moved their view; the
    // first showing centres again on what Initialize centred on.
    if (FShownCenter != 0 && FMatrix) {
        const TDateTime center = FShownCenter;
        FShownCenter = 0;
        // FShownCenter was cleared above, so only the first showing re-centres.
        RunGuarded([&] { FMatrix->SetCenterDateTime(center); });
    }
}

void TOrderMatrixSubForm::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    // A style change can change the style-dependent images, so the icons are fetched again.
    if (AEvent->type() == QEvent::StyleChange)
        RunGuarded([this] { UpdateButtonImages(); });
}

bool TOrderMatrixSubForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FTopBar && AEvent->type() == QEvent::Resize)
        RunGuarded([this] { LayoutTopBar(); });
    return QWidget::eventFilter(AWatched, AEvent);
}

// The scale panel is right-aligned, an inplaced control goes to its left with an 8-pixel gap, and
// the navigation group is centred in what remains.
void TOrderMatrixSubForm::LayoutTopBar()
{
    const int width = FTopBar->width();
    FScalePanel->move(width - GScalePanelWidth, (GTopBarHeight - FScalePanel->height()) / 2);
    int space = width - GScalePanelWidth;
    const int top = FScalePanel->y();
    if (FInplacedControl) {
        FInplacedControl->move(space - FInplacedControl->width(), top);
        space -= FInplacedControl->width() + 8;
    }
    // Earlier bar, 160-pixel list, later bar and two 8-pixel gaps; e.g. width 800 with a 100-pixel
    // control leaves 442, needed is 308, so the group starts at 67, the list at 119 and the later
    // bar at 287.
    const int needed = FEarlierBar->width() + FLaterBar->width() + 176;
    if (needed <= space) {
        FEarlierBar->show();
        FLaterBar->show();
        const int left = (space - needed) / 2;
        FEarlierBar->move(left, top);
        const int listLeft = left + FEarlierBar->width() + 8;
        for (QWidget* w : { static_cast<QWidget*>(FMonthList), static_cast<QWidget*>(FDatePicker) })
            w->setGeometry(
                listLeft, (GTopBarHeight - w->sizeHint().height()) / 2, 160, w->sizeHint().height());
        FLaterBar->move(listLeft + 160 + 8, top);
    } else {
        FEarlierBar->hide();
        FLaterBar->hide();
        for (QWidget* w : { static_cast<QWidget*>(FMonthList), static_cast<QWidget*>(FDatePicker) })
            w->setGeometry(
                0, (GTopBarHeight - w->sizeHint().height()) / 2, std::max(0, space), w->sizeHint().height());
    }
}

TDateTime TOrderMatrixSubForm::LocalNow() const
{
    const TDateTimeObject* clock = DateTimeObject();
    // Falls back to the system clock when no date-time object is available.
    return clock ? clock->LocalDateTime() : Now();
}

int TOrderMatrixSubForm::ScreenWidth() const
{
    // Width of the monitor holding the sub form's centre; UpdateRange sizes the range from it, not
    // from the widget.
    return ScreenService()->MonitorRect(mapToGlobal(rect().center())).width();
}

void TOrderMatrixSubForm::Initialize(const QString& AIniFileSection,
    const TFormOrderMatrixFactory& AMatrixClass, bool AAcceptHours, bool AAllowSelect,
    TDateMatrixScale AInitialScale, QWidget* AInplacedControl, const QString& ACreateRowsCaption,
    TQelTable* ARowsTable)
{
    FIniFileSection = AIniFileSection;
    FAcceptHours = AAcceptHours;
    // The chart is made at its final size, so that it centres right.
    layout()->activate();
    FMatrix = AMatrixClass(FChartHost);
    FMatrix->SetForm(this);
    FMatrix->SetExpandCollapseImages(FTreeImages.get());
    FMatrix->Font().SetSize(10);
    // Default left width, replaced by the one stored in the ini file when there is one.
    int left = GDefaultLeftWidth;
    if (TIniFile* ini = StateIniFile())
        left = ini->ReadInteger(FIniFileSection, GLeftFixedWidthKey, GDefaultLeftWidth);
    // Starting table of 120 columns by 20 rows of 65 by 34 pixels; UpdateRange replaces the column
    // count and width right after.
    FMatrix->SetTableRange(left, GTopHeight, 120, 20, 65, 34);
    FMatrix->SetOptions({ moResizeLeft });
    if (AAllowSelect) {
        TSelectionOptions options = FMatrix->SelectionOptions();
        options.Include(soAllowSelect);
        FMatrix->SetSelectionOptions(options);
    }
    FMatrix->OnLeftFixedResize = [this](QWidget*) { LeftFixedResized(); };
    {
        TControlsLock lock(FControlsLockCount);
        // Scales 0 to 8 with hours, 0 to 4 without; without hours an hour scale asked for is
        // lowered to the widest day scale.
        FTrackBar->setRange(0, AAcceptHours ? 8 : 4);
        FTrackBar->setTickInterval(4);
        FScale = AAcceptHours ? AInitialScale : std::min(AInitialScale, dmsWideDayPerCol);
        FTrackBar->setValue(int(FScale));
        // Day scales navigate by month, hour scales by date.
        FMonthList->setVisible(FScale <= dmsWideDayPerCol);
        FDatePicker->setVisible(FScale > dmsWideDayPerCol);
    }
    const TDateTime now = LocalNow();
    // The first fill is forced and both focus and centre are now; the centre is kept for
    // showEvent.
    UpdateRange(true, now, now);
    FShownCenter = now;
    FInplacedControl = AInplacedControl;
    // The inplaced control becomes part of the top bar and is placed by LayoutTopBar left of the
    // scale panel.
    if (FInplacedControl)
        FInplacedControl->setParent(FTopBar);
    LayoutTopBar();
    FMatrix->SetSelectionStyle(ossMoveDash);
    // An optional flat link over the chart that opens the rows table, with an empty identifier.
    if (!ACreateRowsCaption.isEmpty()) {
        FCreateRowsLink = new QPushButton(ACreateRowsCaption, FMatrix->PanelControl());
        FCreateRowsLink->setFlat(true);
        FCreateRowsLink->setCursor(Qt::PointingHandCursor);
        FCreateRowsLink->adjustSize();
        FCreateRowsLink->move(FMatrix->LeftFixedWidth() + 36, FMatrix->TopFixedHeight() + 24);
        FRowsTable = ARowsTable;
        QObject::connect(FCreateRowsLink, &QPushButton::clicked, this, [this] {
            RunGuarded([this] {
                if (FRowsTable && MainFormServices())
                    MainFormServices()->ShowTable(FRowsTable, TID());
            });
        });
    }
}

// Stores the width of the left pane whenever the user resizes it.
void TOrderMatrixSubForm::LeftFixedResized()
{
    if (TIniFile* ini = StateIniFile())
        ini->WriteInteger(FIniFileSection, GLeftFixedWidthKey, FMatrix->LeftFixedWidth());
}

void TOrderMatrixSubForm::SetRowHeight(int AHeight)
{
    FMatrix->Font().SetSize(MatrixFontSizeForRowHeight(AHeight));
    FMatrix->SetCellHeight(AHeight);
}

// The slider is moved under the lock so it does not apply the scale again; zero focus and centre
// make UpdateRange keep the current ones.
void TOrderMatrixSubForm::SetScale(TDateMatrixScale AValue)
{
    if (AValue == FScale)
        return;
    FScale = AValue;
    {
        TControlsLock lock(FControlsLockCount);
        FTrackBar->setValue(int(AValue));
        FMonthList->setVisible(AValue <= dmsWideDayPerCol);
        FDatePicker->setVisible(AValue > dmsWideDayPerCol);
    }
    LayoutTopBar();
    UpdateRange(false, 0, 0);
}

// Zero arguments mean the current centre and the middle of the focused column; AForceFill refills
// even when the range did not change.
void TOrderMatrixSubForm::UpdateRange(bool AForceFill, TDateTime AFocusDateTime, TDateTime ACenterDateTime)
{
    if (!FMatrix)
        return;
    const TDateMatrixScaleInfo info = DateMatrixScaleInfo(FScale);
    const bool hours = FScale > dmsWideDayPerCol;
    const double step = hours ? 1.0 / 24 : 1;
    TDateTime center = ACenterDateTime == 0 ? FMatrix->CenterDateTime() : ACenterDateTime;
    TDateTime focus = AFocusDateTime;
    if (focus == 0 && FMatrix->FocusedCol() >= 0)
        focus = FMatrix->ColLeftDateTime(FMatrix->FocusedCol()) + FMatrix->Step() / 2;
    // One screen of time: e.g. a 1920-pixel monitor with 24-pixel day cells gives 80 days, so the
    // range spans 120 days on each side of the centre before rounding.
    const double span = step * std::max(1.0, double(ScreenWidth()) / info.CellWidth);
    const TDateTime x = center != 0 ? center : LocalNow();
    TDateTime start = x - 1.5 * span;
    TDateTime finish = x + 1.5 * span;
    // Hour scales round out to whole days, day scales to whole months, the finish to the start of
    // the month after it.
    if (hours) {
        start = DateOf(start + GEpsilon);
        finish = DateOf(finish + GEpsilon) + 1;
    } else {
        start = FirstOfMonth(start);
        finish = AddMonths(FirstOfMonth(finish), 1);
    }
    {
        // The lock keeps ControlsFollowCenter, called by scrolling and resizing, idle while the
        // range and data change; it runs once at the end.
        TControlsLock lock(FControlsLockCount);
        bool changed = FMatrix->SetDateRange(info.StepKind, start, 0);
        // One column per step, rounded because the day fractions are inexact.
        const int columns = int(std::nearbyint((finish - start) / step));
        changed = FMatrix->SetTableRange(FMatrix->LeftFixedWidth(), FMatrix->TopFixedHeight(), columns,
                      FMatrix->RowCount(), info.CellWidth, FMatrix->CellHeight())
            || changed;
        FMatrix->SetDatePaintOptions(info.Options);
        TGridPaintOptions grid = FMatrix->GridPaintOptions();
        grid.Exclude(gpoHalfLines);
        FMatrix->SetGridPaintOptions(grid);
        // Refilled only when the date or table range changed or a fill was forced, and only for
        // charts that fill from the database.
        if ((changed || AForceFill) && FMatrix->FillFromDataBase())
            FMatrix->FillMatrix();
    }
    // Focus and centre are set after refilling, against the new columns.
    if (focus != 0)
        FMatrix->SetFocusedCell(
            FMatrix->PosToCol(FMatrix->DateTimeToPos(focus, false), false), FMatrix->FocusedRow());
    if (center != 0)
        FMatrix->SetCenterDateTime(center);
    UpdateMarker();
    ControlsFollowCenter();
}

void TOrderMatrixSubForm::UpdateMarker()
{
    if (!FMatrix)
        return;
    const TDateTime now = LocalNow();
    if (FScale > dmsWideDayPerCol) {
        // On hour scales the marker covers the current hour, floor(now * 24) / 24 to one hour
        // later; on day scales the current day.
        const TDateTime hour = std::floor(now * 24 + GEpsilon) / 24;
        FMatrix->SetMarker(TDateTimePeriod { hour, hour + 1.0 / 24 });
    } else {
        const TDateTime day = DateOf(now + GEpsilon);
        FMatrix->SetMarker(TDateTimePeriod { day, day + 1 });
    }
}

// Holds its own lock so that setting the list and picker does not reach MonthChosen or DateChosen;
// with no centre the controls are left as they are.
void TOrderMatrixSubForm::ControlsFollowCenter()
{
    if (!FMatrix || FControlsLockCount > 0)
        return;
    TControlsLock lock(FControlsLockCount);
    const TDateTime center = FMatrix->CenterDateTime();
    if (center == 0)
        return;
    int y, m, d;
    DecodeDate(center + GEpsilon, y, m, d);
    // Items carry year * 65536 + month; a month outside the list gives index -1, clearing the
    // current item.
    FMonthList->setCurrentIndex(FMonthList->findData(y * 65536 + m));
    FDatePicker->setDate(DateTimeToQDate(center + GEpsilon));
}

void TOrderMatrixSubForm::FillMonths(const TDateTimePeriod& APeriod)
{
    {
        TControlsLock lock(FControlsLockCount);
        int currentYear, cm, cd;
        DecodeDate(LocalNow(), currentYear, cm, cd);
        int y0, m0, d0, y1, m1, d1;
        DecodeDate(APeriod.Start + GEpsilon, y0, m0, d0);
        DecodeDate(APeriod.Finish + GEpsilon, y1, m1, d1);
        FMonthList->clear();
        // One item per month from the period's start month up to its finish month in the following
        // year; e.g. month 3 to month 5 of one year gives 15 items.
        for (int index = y0 * 12 + m0 - 1; index <= (y1 + 1) * 12 + m1 - 1; ++index) {
            const int y = index / 12, m = index % 12 + 1;
            QString text = u' ' + MonthNames().value(m - 1);
            // The year is shown only for months outside the current year.
            if (y != currentYear)
                text += u' ' + QString::number(y);
            FMonthList->addItem(text, y * 65536 + m);
        }
    }
    ControlsFollowCenter();
}

// Reapplies the selection style and recomputes the range with the current centre.
void TOrderMatrixSubForm::SettingsChange()
{
    FMatrix->SetSelectionStyle(ossMoveDash);
    UpdateRange(false, 0, 0);
}

// The minute tick moves the marker only on hour scales, the day tick only on day scales.
void TOrderMatrixSubForm::MinutesChange()
{
    if (FScale > dmsWideDayPerCol)
        UpdateMarker();
}

void TOrderMatrixSubForm::TodayChange()
{
    if (FScale <= dmsWideDayPerCol)
        UpdateMarker();
}

void TOrderMatrixSubForm::MonthChosen(int AIndex)
{
    if (FControlsLockCount > 0 || AIndex < 0)
        return;
    // Decodes the item data; focus goes to the first of the month and the centre to its 16th day.
    const int value = FMonthList->itemData(AIndex).toInt();
    const TDateTime first = EncodeDate(value / 65536, value % 65536, 1);
    UpdateRange(false, first, first + 15);
}

void TOrderMatrixSubForm::DateChosen(const QDate& ADate)
{
    if (FControlsLockCount > 0 || !ADate.isValid())
        return;
    // Focuses the chosen day and centres on its noon.
    const TDateTime day = QDateToDateTime(ADate);
    UpdateRange(false, day, day + 0.5);
}

// One day back on hour scales, one month back on day scales; Later mirrors this forward.
void TOrderMatrixSubForm::Earlier()
{
    if (FControlsLockCount > 0)
        return;
    const TDateTime center = FMatrix->CenterDateTime();
    if (FScale > dmsWideDayPerCol) {
        const TDateTime day = DateOf(center + GEpsilon) - 1;
        UpdateRange(false, day, day + 0.5);
    } else {
        const TDateTime first = AddMonths(FirstOfMonth(center), -1);
        UpdateRange(false, first, first + 15);
    }
}

void TOrderMatrixSubForm::Later()
{
    if (FControlsLockCount > 0)
        return;
    const TDateTime center = FMatrix->CenterDateTime();
    if (FScale > dmsWideDayPerCol) {
        const TDateTime day = DateOf(center + GEpsilon) + 1;
        UpdateRange(false, day, day + 0.5);
    } else {
        const TDateTime first = AddMonths(FirstOfMonth(center), 1);
        UpdateRange(false, first, first + 15);
    }
}

void TOrderMatrixSubForm::GoToday()
{
    if (FControlsLockCount > 0)
        return;
    const TDateTime now = LocalNow();
    UpdateRange(false, now, now);
}

// Bounded by the slider's range, which Initialize set to the scales allowed.
void TOrderMatrixSubForm::Smaller()
{
    if (FControlsLockCount > 0 || FTrackBar->value() <= FTrackBar->minimum())
        return;
    SetScale(TDateMatrixScale(FScale - 1));
}

void TOrderMatrixSubForm::Larger()
{
    if (FControlsLockCount > 0 || FTrackBar->value() >= FTrackBar->maximum())
        return;
    SetScale(TDateMatrixScale(FScale + 1));
}
