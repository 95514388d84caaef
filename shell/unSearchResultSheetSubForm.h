// The global search page: one text is searched in the captions of the
// navigation items and in the records of every table that takes part in
// the global search; the hits are listed grouped by navigation item. A
// group heading opens the item's page filtered to the group's hits, a hit
// opens its record, a row of large buttons restricts the list to one table.
//
// The page owns its widgets, painters and result items; the views
// container and the global data module's stylers and image lists are
// referenced. The list shows nine hits per table until the user expands
// the table, which keeps it short for large tables.
//
// User interface thread only; the search runs synchronously under the busy
// cursor. No exception leaves an event handler (the kit runs the handlers
// guarded).
#pragma once

#include "engine/unQelTable.h"
#include "shell/base/unTabForms.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class TButtonsControl;
class TCanvas;
class TCustomButtonsControl;
class TCustomComEdit;
class TDifButton;
class TPostProcTimer;
class TPushStyler;
class TStyledPainter;
class TUserButton;
class TViewItem;
class TViewsContainer;
struct TRect;

// One line of the result: a group heading (TheRecord nullptr) or a hit.
struct TResultItem
{
    TViewItem* ViewItem = nullptr;
    TOwnedPtr<TFacadeSearchResultItem> TheRecord;
};

class TSearchResultSheetSubForm : public QWidget, public ITabForm
{
    Q_OBJECT
public:
    explicit TSearchResultSheetSubForm(QWidget* AParent = nullptr);
    ~TSearchResultSheetSubForm() override;

    // Keeps the container (not owned).
    void Initialize(TViewsContainer* AViewsContainer);
    // Searches the text of the search box and rebuilds the list.
    void Search();

    // ITabForm
    bool GetFormShowing() override { return FFormShowing; }
    void SetFormShowing(bool AValue) override { FFormShowing = AValue; }

    // The main window's item-opening callback (new tab, background tab, the
    // record identifier, a second one, the item).
    std::function<void(
        bool ANewTab, bool ABkTab, const TID& ARecordID, const TID& ARecordID2, TViewItem* AItem)>
        OnNavigate;
    // The tab's own navigation: called with an empty text to return to the
    // start page.
    std::function<void(const QString& AText)> OnSearch;
    // After a group heading opened its item: adds the group's record
    // identifiers to the grid shown in the active tab as a user filter.
    // Nothing while not set.
    std::function<void(const TIDs& AIDs)> OnFilterActiveGrid;

    // Components.
    QScrollArea* sbx1 = nullptr;
    TCustomComEdit* ceSearch = nullptr;
    QWidget* pnLargeButtons = nullptr;
    QLabel* lbNotFound = nullptr;
    TButtonsControl* bcList = nullptr;
    QMenu* pm1 = nullptr;

    // The result of the last search, in list order.
    const std::vector<std::unique_ptr<TResultItem>>& ResultItems() const { return FResultItems; }
    // The large buttons in panel order with their tables.
    int LargeButtonCount() const { return int(FLargeButtons.size()); }
    TUserButton* LargeButtons(int AIndex) const { return FLargeButtons.at(size_t(AIndex)).Button; }
    TQelTable* LargeButtonTable(int AIndex) const { return FLargeButtons.at(size_t(AIndex)).Table; }
    TQelTable* TableOnly() const { return FTableOnly; }
    // The result item an entry of the list shows; nullptr for "Еще...".
    TResultItem* EntryItem(int AIndex) const;
    // Clicks an entry as the mouse would (Ctrl: a background tab).
    void ClickEntry(int AIndex, Qt::KeyboardModifiers AShift = {});

    // The caption of a hit entry.
    static QString HitCaption(const TFacadeSearchResultItem& AHit);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    struct TLargeButton
    {
        TUserButton* Button = nullptr;
        TQelTable* Table = nullptr;
    };
    struct TEntry
    {
        int ResultIndex = -1; // -1: "Еще..."
        TQelTable* Table = nullptr;
    };

    void CreatePainters();
    void CreateComponents();
    void Layout();
    void BuildList();
    void MakeLargeButtons(const std::vector<TViewItem*>& ACandidates);
    void EntryClick(TDifButton* AButton, Qt::KeyboardModifiers AShift);
    void OpenHeading(int AResultIndex, bool ANewTab, bool ABkTab);
    void ExpandTable(TQelTable* ATable);
    void DeferredExpand(TPostProcTimer* ASender);
    void DrawEntryCaption(TDifButton* AButton, TCanvas* ACanvas, TRect& ARect, bool& AHandled);
    void SearchDelayedTyping();
    void ReturnToStartPage();
    void MoveHot(bool ADown);

    TViewsContainer* FViewsContainer = nullptr;
    std::vector<std::unique_ptr<TResultItem>> FResultItems;
    std::vector<TEntry> FEntries;
    std::vector<TLargeButton> FLargeButtons;
    TQelTable* FTableOnly = nullptr;
    std::vector<TQelTable*> FExpandedTables;
    int FSavedScrollPos = 0;
    int FResizeLockCount = 0;
    bool FFormShowing = false;
    QWidget* FContent = nullptr;
    Qt::KeyboardModifiers FPressShift;

    std::unique_ptr<TPushStyler> FOwnLinkStyler, FOwnLargeLinkStyler, FOwnButtonStyler;
    std::unique_ptr<TStyledPainter> spGroup, spItem, spLargeButton;
};

// The search page of a tab (the maker the start-up function installs with
// SetSearchPageFactory): initialised with the container and the two
// callbacks; with a search text the box is filled, the caret put at the
// end and the search run.
QWidget* CreateSearchResultSheetSubForm(QWidget* AParent, TViewsContainer* AContainer,
    std::function<void(bool, bool, const TID&, const TID&, TViewItem*)> AOnNavigate,
    std::function<void(const QString&)> AOnSearch, const QString& ASearchText);
