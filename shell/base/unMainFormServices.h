// What the libraries below the main window reach it through: the services
// of the main window (IMainFormServices, installed by the main window while
// it lives), the common entry that opens a record card or brings an open one
// to the front (EditFormExecuteOrActivate), and the makers of the pages a
// tab shows (grid, start, search, about and what's-new pages). The record
// lists, the record card and the start-up function fill the hooks; until
// then a page maker makes an empty page.
//
// User interface thread only.
#pragma once

#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"

#include <QString>
#include <functional>

class QWidget;
class TQelField;
class TQelTable;
class TViewItem;
class TViewsContainer;
class ITabFormMatrix;

// May reverse the grid's default decision to show a field as a column.
using TGridFieldToShowProc = std::function<void(TQelField* AField, bool& AShow)>;

// The item-opening callback the start and search pages are given: open
// AItem in the current tab, a new active tab (ANewTab) or a new background
// tab (ABkTab); with a record identifier the record is shown (in the booking
// chart when it can be, else positioned in the grid). ARecordID2 is the
// second identifier handed to the chart (SelectInMatrix).
using TNavigateItemEvent = std::function<void(
    bool ANewTab, bool ABkTab, const TID& ARecordID, const TID& ARecordID2, TViewItem* AItem)>;

// The tab's own navigation callback: a search text opens the search page in
// the same tab, an empty text the start page again.
using TSearchTextEvent = std::function<void(const QString& ASearchText)>;

// ---------------------------------------------------------------------------
// The main window's services

class IMainFormServices
{
public:
    virtual ~IMainFormServices() = default;

    // A new active tab with the grid page of the table's navigation item,
    // positioned on AID (its first selection skipped when AID is given).
    // Raises "Table not found: %1" when the navigation has no item of the
    // table and "You have no access to view %1" without read access.
    // ACaption: the tab's caption instead of the table's.
    virtual QWidget* ShowTable(TQelTable* ATable, const TID& AID, const QString& ACaption = QString(),
        const TGridFieldToShowProc& AFieldToShow = {})
        = 0;
    // The same with the first identifier, then the identifiers go into the
    // grid's filters as a filter of kind AKind (a TGridFilterKind of the
    // record lists: 0 internal, 1 user).
    virtual QWidget* ShowTable(TQelTable* ATable, const TIDs& AIDs, int AKind,
        const QString& ACaption = QString(), const TGridFieldToShowProc& AFieldToShow = {})
        = 0;
    // The booking chart page in the current, a new or a background tab; its
    // ITabFormMatrix, or nullptr.
    virtual ITabFormMatrix* ShowMatrix(bool ANewTab, bool ABkTab) = 0;
    // Shows the record AID in the booking chart when the table allows it;
    // otherwise, with AAllowEditFormExecute and an edit hook on the table,
    // opens its record card (True). False when neither happened.
    virtual bool ShowInMatrix(TQelTable* ATable, const TID& AID, const TID& AItem, bool ANewTab, bool ABkTab,
        bool AAllowEditFormExecute)
        = 0;
    // The item-opening callback of the start and search pages.
    virtual void NavigateItem(
        bool ANewTab, bool ABkTab, const TID& ARecordID, const TID& ARecordID2, TViewItem* AItem)
        = 0;
    // The navigation item of the table / with the caption; nullptr when none
    // (or no user session).
    virtual TViewItem* FindItem(const TQelTable* ATable) = 0;
    virtual TViewItem* FindItem(const QString& ACaption) = 0;
    // The page shown in the active tab, nullptr when none.
    virtual QWidget* ActivePage() = 0;
};

// The installed services (nullptr while there is no main window). Set
// returns the services installed before.
IMainFormServices* SetMainFormServices(IMainFormServices* AServices);
IMainFormServices* MainFormServices();

// ---------------------------------------------------------------------------
// Opening a record card

// Opens the record of AParams through AEditFormExecute (the table's edit
// hook), or brings a card already open for that record to the front.
using TEditFormExecuteOrActivateProc
    = std::function<void(const TEditFormExecute& AEditFormExecute, const TEditFormParams& AParams)>;
// The record card installs its own (InstallCardHooks); the default calls
// AEditFormExecute when it is set. Set with nullptr restores the default.
void SetEditFormExecuteOrActivateHook(TEditFormExecuteOrActivateProc AProc);
void EditFormExecuteOrActivate(const TEditFormExecute& AEditFormExecute, const TEditFormParams& AParams);

// ---------------------------------------------------------------------------
// Page makers. Each hook is nullptr until filled; the calls below then make
// an empty page (a plain QWidget child of AParent). Set with nullptr
// restores the default.

// The grid page of a table item, initialised with the item and AFieldToShow
// (record lists: InstallListHooks).
using TGridPageFactory
    = std::function<QWidget*(QWidget* AParent, TViewItem* AItem, const TGridFieldToShowProc& AFieldToShow)>;
// The grid skips (or not) selecting a record when first shown.
using TGridPageSkipFirstSelectionProc = std::function<void(QWidget* APage, bool AValue)>;
// Adds the identifiers to the grid's filters with the filter kind AKind;
// False when APage is not a grid page.
using TGridPageAddIDsProc = std::function<bool(QWidget* APage, const TIDs& AIDs, int AKind)>;

struct TGridPageHooks
{
    TGridPageFactory Create;
    TGridPageSkipFirstSelectionProc SetSkipSelectRecordOnFirstShowing;
    TGridPageAddIDsProc AddIDsToFilters;
};
void SetGridPageHooks(TGridPageHooks AHooks);
QWidget* CreateGridPage(QWidget* AParent, TViewItem* AItem, const TGridFieldToShowProc& AFieldToShow);
// Nothing without the hook.
void SetGridPageSkipSelectRecordOnFirstShowing(QWidget* APage, bool AValue);
// False without the hook.
bool AddIDsToGridPageFilters(QWidget* APage, const TIDs& AIDs, int AKind);

// The start page of a tab: the navigation of AContainer, AOnNavigate for
// its items, AOnSearch for its search box.
using TStartPageFactory = std::function<QWidget*(QWidget* AParent, TViewsContainer* AContainer,
    TNavigateItemEvent AOnNavigate, TSearchTextEvent AOnSearch)>;
void SetStartPageFactory(TStartPageFactory AFactory);
QWidget* CreateStartPage(QWidget* AParent, TViewsContainer* AContainer, TNavigateItemEvent AOnNavigate,
    TSearchTextEvent AOnSearch);

// The global search page; with a search text its box is filled, the caret
// put at the end and the search run. AOnSearch: an empty text returns the
// tab to the start page.
using TSearchPageFactory = std::function<QWidget*(QWidget* AParent, TViewsContainer* AContainer,
    TNavigateItemEvent AOnNavigate, TSearchTextEvent AOnSearch, const QString& ASearchText)>;
void SetSearchPageFactory(TSearchPageFactory AFactory);
QWidget* CreateSearchPage(QWidget* AParent, TViewsContainer* AContainer, TNavigateItemEvent AOnNavigate,
    TSearchTextEvent AOnSearch, const QString& ASearchText);

// The two single pages (the main window keeps them once made).
using TSinglePageFactory = std::function<QWidget*(QWidget* AParent)>;
void SetAboutPageFactory(TSinglePageFactory AFactory);
QWidget* CreateAboutPage(QWidget* AParent);
void SetWhatsNewPageFactory(TSinglePageFactory AFactory);
QWidget* CreateWhatsNewPage(QWidget* AParent);

// Restores every hook of this unit to its default (tests).
void ResetMainFormServiceHooks();
