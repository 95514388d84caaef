// The order summary page, the pinned "Start" tab of the working mode: a
// grid of the orders under five counter buttons ("Created",
// "Reservations", "In process", "Finishing", "Finished") that count the
// orders of a kind and, when pressed, filter the grid to them; a search
// box that finds orders by their key or their clients' contact data and
// lists the hits in a drop-down grid; a button that adds an order; and the
// printing of the list shown.
//
// While shown the page holds references on the general settings, the
// general values and the orders and listens to them; a change refills the
// counters 55 ms later (one refill for any number of changes meanwhile).
// Cancelled orders and orders the user may not read are never counted.
//
// User interface thread only. No exception leaves an event handler.
#pragma once

#include "engine/unQelCommon.h"
#include "engine/unQelIDs.h"
#include "shell/base/unTabForms.h"

#include <QWidget>
#include <array>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class TCanvas;
class TCustomButtonsControl;
class TCustomComEdit;
class TDifButton;
class TGridFilter;
class TGridFilters;
class TGridSubForm;
class TItfObject;
class TOrdersTable;
class TPostProcTimer;
class TQelTable;
class TStyledPainter;
class TUserButton;
struct TFormClass;
struct TRect;

// The counters.
constexpr int SummaryCounterCount = 5;
enum TSummaryCounter { scCreated, scReservations, scInProcess, scFinishing, scFinished };

// The counting period and the grid's date preset of a value of the
// general settings "SummaryReservedMode" and "SummaryFinishingMode" (any
// value outside 0-5 is taken as 0); APreset is 0 for no date condition.
void SummaryModePeriod(int AMode, TDateTime AToday, TDatePeriod& APeriod, int& APreset);

class TSummarySubForm : public QWidget, public ITabForm, public ITabFormDateTimeChange
{
    Q_OBJECT
public:
    explicit TSummarySubForm(QWidget* AParent = nullptr);
    // Hides the page, frees the five filter lists and the grid.
    ~TSummarySubForm() override;

    // -- Page interfaces
    bool GetFormShowing() override { return FFormShowing; }
    void SetFormShowing(bool AValue) override;
    // Every relative date filter is recomputed and the counters refilled
    // 55 ms later (only while shown).
    void DateChanged() override;
    void MinuteChanged() override { }

    // -- Counters
    // Counts, rebuilds the filter lists, repaints and applies the checked
    // counter.
    void FillCounters();
    int Values(int AIndex) const { return FValues.at(size_t(AIndex)); }
    TGridFilters* Filters(int AIndex) const { return FFilters.at(size_t(AIndex)); }
    // The checked counter, -1 before the first showing.
    int CheckedCounter() const;
    // What a click on the counter does: it becomes checked and its filters
    // go to the grid.
    void ClickCounter(int AIndex);
    // The counter's button on the grid's command bar (nullptr before the
    // first showing).
    TDifButton* CounterButton(int AIndex) const;
    // How many refills ran (tests).
    int FillCount() const { return FFillCount; }
    // Draws a count into an image rectangle as the bar does.
    static void DrawCount(TCanvas& ACanvas, const TRect& ARect, int AValue);

    // -- Search
    // The hits of a text: the orders of the key and of the clients whose
    // contact data hold it; each once.
    TIDs SearchOrders(const QString& AText);
    // The search box's text shown in the drop-down, whose footer sums the
    // hits; without hits the drop-down stays closed (an empty text clears
    // the box).
    void Search();
    void CloseSearchForm();
    TGridSubForm* SearchForm() const { return FSearchForm; }
    bool SearchFormVisible() const;

    // -- Commands
    void AddOrder();
    void OpenOrder(TGridSubForm* AGrid);
    void ShowInTable();
    void Print();

    // -- Parts (tests)
    TGridSubForm* GridSubForm() const { return FGridSubForm; }
    TOrdersTable* Orders() const { return FOrders; }
    QWidget* pnTop = nullptr;
    QLabel* imLogo = nullptr;
    QLabel* lbTitle = nullptr;
    TUserButton* btAddOrder = nullptr;
    TUserButton* btMore = nullptr;
    QMenu* pmMore = nullptr;
    QAction* miPrint = nullptr;
    TCustomComEdit* ceSearch = nullptr;
    QMenu* pmGrid = nullptr;
    QAction* miOpen = nullptr;
    QAction* miShowInTable = nullptr;
    QAction* miShowInSummary = nullptr;
    TStyledPainter* CounterPainter() const { return FCounterPainter.get(); }

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void CreateComponents();
    void CreateGrid();
    void CreateSearchForm();
    void LayoutTopPanel();
    void CreateCounters();
    void ApplyCounter(int AIndex);
    void CounterClick(int AIndex);
    void TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void DeferredFill(TPostProcTimer* ASender);
    void DeferredHideLogo(TPostProcTimer* ASender);
    void SearchTextChanged();
    void GridPopup(TGridSubForm* AGrid, const QPoint& APos);
    void UpdatePopupItems(TGridSubForm* AGrid);
    void CustomDrawImage(TCustomButtonsControl* ABar, TDifButton* AButton, TCanvas* ACanvas, TRect& ARect,
        int AImageIndex, bool& AHandled);
    TQelTable* GenTable() const;
    TQelTable* GeneralValuesTable() const;

    bool FFormShowing = false;
    bool FCountersCreated = false;
    TOrdersTable* FOrders = nullptr;
    // The tables referenced and listened to while shown (reverse order on
    // hiding).
    std::vector<TQelTable*> FListened;
    TGridSubForm* FGridSubForm = nullptr;
    TGridSubForm* FSearchForm = nullptr;
    TGridFilter* FSearchFormFilter = nullptr;
    std::array<TGridFilters*, SummaryCounterCount> FFilters {};
    std::array<int, SummaryCounterCount> FValues {};
    std::array<int, SummaryCounterCount> FCommandIndexes {};
    std::unique_ptr<TStyledPainter> FCounterPainter;
    // The grid whose popup menu was opened last.
    TGridSubForm* FPopupGrid = nullptr;
    int FFillCount = 0;
    // While the drop-down is being shown, focus changes do not close it.
    int FSearchShowingCount = 0;
};

// The page's class object (name "TSummarySubForm"); ProgramStartup
// registers it.
const TFormClass* SummarySubFormClass();

// The screen cursor of copying by dragging ("CAT_DRAG_COPY"): an arrow with
// a plus sign, drawn here. ProgramStartup registers it, ProgramShutdown
// frees it.
constexpr int crSummaryDragCopy = -23;
void RegisterSummaryCursors();
void FreeSummaryCursors();
