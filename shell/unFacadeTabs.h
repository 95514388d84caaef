// The tabs of the main window: every page of the program lives in a tab.
// A sheet (TFacadeSheet) is one tab of the strip; it shows one facade form
// (TFacadeForm: the page widget with its caption and image) at a time.
// Pages are children of one page area, placed at the bounds last given
// (FTabFormBounds). Showing a page shows the new one (sent to the back,
// ITabForm SetFormShowing (True) and its handlers) before the old one is
// hidden, so the window never shows an empty area.
//
// The two single pages (about, what's new) are made on first use and kept
// until the session ends; every other page belongs to its facade form. A
// page replaced in its sheet is freed once the new one is shown, with
// deleteLater: the navigation usually runs inside the old page's own
// handler.
//
// The same object answers the main window's services to pages (ShowTable,
// ShowMatrix, ShowInMatrix, the item-opening callback).
//
// User interface thread only.
#pragma once

#include "common/cuLocalization.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unViews.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class TFacadeSheet;
class TFacadeTabBar;
class TFacadeTabs;
class TViewItem;
class TViewsContainer;

inline constexpr TLocalizedText SNewTabCaption { u"New Tab", u"Новая вкладка" };
inline constexpr TLocalizedText SSearchResultCaption { u"Search result", u"Результат поиска" };
inline constexpr TLocalizedText SAboutCaption { u"About\u00A0%1", u"О\u00A0программе %1" };
inline constexpr TLocalizedText SWhatsNewCaption { u"What's New", u"Что нового" };
inline constexpr TLocalizedText STableNotFound { u"Table not found: %1",
    u"Таблица не найдена для просмотра: %1" };
inline constexpr TLocalizedText SNoAccessToView { u"You have no access to view %1",
    u"У вас нет прав на просмотр таблицы %1" };

class TFacadeForm
{
public:
    TFacadeForm(TFacadeSheet* ASheet, QWidget* AForm, bool AOwned, const QString& ACaption, int AImageIndex);
    // An owned page is hidden and freed with deleteLater.
    ~TFacadeForm();
    TFacadeForm(const TFacadeForm&) = delete;
    TFacadeForm& operator=(const TFacadeForm&) = delete;

    TFacadeSheet* Sheet() const { return FSheet; }
    QWidget* Form() const { return FForm.data(); }
    bool Owned() const { return FOwned; }
    const QString& Caption() const { return FCaption; }
    int ImageIndex() const { return FImageIndex; }

private:
    TFacadeSheet* FSheet;
    QPointer<QWidget> FForm;
    bool FOwned;
    QString FCaption;
    int FImageIndex;
};

class TFacadeSheet
{
public:
    explicit TFacadeSheet(TFacadeTabs* AOwner);
    ~TFacadeSheet();
    TFacadeSheet(const TFacadeSheet&) = delete;
    TFacadeSheet& operator=(const TFacadeSheet&) = delete;

    TFacadeTabs* Owner() const { return FOwner; }
    TFacadeForm* Form() const { return FForm.get(); }
    // The page shown, nullptr when none.
    QWidget* Page() const { return FForm ? FForm->Form() : nullptr; }
    // The index of its tab; -1 when detached.
    int TabIndex() const;

    // The page of a navigation item: a form item's form, or the grid page
    // of a table item (initialised with the item and AFieldToShow, told
    // whether to skip its first selection); then the item's initialise
    // procedure; then the page goes to the sheet.
    void Navigate(TViewItem* AItem, const QString& ACaption = QString(),
        const TGridFieldToShowProc& AFieldToShow = {}, bool ASkipSelectRecordOnFirstShowing = false);
    // The start page ("New Tab").
    void NavigateViews();
    // The search page ("Search result", image 49), searching ASearchText.
    void NavigateSearchResult(const QString& ASearchText);
    // The single pages.
    void NavigateAbout();
    void NavigateWhatsNew();

    // Through the page's ITabFormNavigation; false and nothing without it.
    bool CanNextForm() const;
    bool CanPrevForm() const;
    void NextForm();
    void PrevForm();

    // Takes the facade form: the tab takes its caption and image; on the
    // active sheet it becomes the active page. The form replaced is freed
    // after that.
    void ApplyForm(std::unique_ptr<TFacadeForm> AForm);

private:
    friend class TFacadeTabs;
    TFacadeTabs* FOwner;
    std::unique_ptr<TFacadeForm> FForm;
};

// What the tabs need of the main window.
struct TFacadeTabsContext
{
    QWidget* PageArea = nullptr; // the parent of every page
    TFacadeTabBar* Tabs = nullptr;
    QWidget* NavigationBar = nullptr; // holds acPrevForm and acNextForm
    QAction* PrevAction = nullptr;
    QAction* NextAction = nullptr;
    std::function<TViewsContainer*()> ViewsContainer;
    std::function<void(const QString&)> SetStatusText; // panel 0
    std::function<bool()> IsLoading; // the window is loading: no raising
    std::function<QString()> ApplicationTitle;
};

class TFacadeTabs : public QObject, public IMainFormServices
{
    Q_OBJECT
public:
    explicit TFacadeTabs(TFacadeTabsContext AContext, QObject* AParent = nullptr);
    // Every sheet and the single pages are freed at once.
    ~TFacadeTabs() override;

    const TFacadeTabsContext& Context() const { return FContext; }
    TFacadeTabBar* Tabs() const { return FContext.Tabs; }
    int SheetCount() const;
    // The sheet of the tab; nullptr out of range.
    TFacadeSheet* Sheets(int ATabIndex) const;
    bool HasSheet(const TFacadeSheet* ASheet) const;
    TFacadeSheet* ActiveSheet() const { return FActiveSheet; }
    TFacadeForm* ActiveTabForm() const { return FActiveTabForm; }
    QWidget* ActivePage() override;

    // A new sheet with a tab at the end (logs "AddTab " with both flags):
    // activated with AActivate; the strip shown with ACheckTabsVisibility.
    // AClosable false: a pinned tab.
    TFacadeSheet* AddTabSheet(bool AActivate, bool ACheckTabsVisibility, bool AClosable = true);
    // A new sheet (activated unless ABkTab) when ANewTab or no sheet is
    // active; else the active sheet.
    TFacadeSheet* NeedTabSheet(bool ANewTab, bool ABkTab);
    // Logs "SetActiveSheet", selects its tab (events locked), shows its page.
    void SetActiveSheet(TFacadeSheet* ASheet);
    // Shows the page of AForm (nullptr: none) in place of the active one.
    void SetActiveTabForm(TFacadeForm* AForm);

    // The bounds pages are shown at; the active page takes them.
    QRect TabFormBounds() const { return FTabFormBounds; }
    void SetTabFormBounds(const QRect& ABounds);

    // The close button of a tab.
    void CloseSheet(TFacadeSheet* ASheet);
    // acCloseTab: the active tab, when the strip is shown and it may close.
    void CloseTabExecute();
    // acCloseOtherTabs (ARightOnly false) and acCloseRightTabs.
    void CloseTabsExecute(bool ARightOnly);
    // Every tab (a sheet showing the what's-new page kept with
    // AKeepWhatsNew), then the about page and (unless kept) the what's-new
    // page.
    void CloseAllTabs(bool AKeepWhatsNew);
    // Frees at once the pages still waiting for their deferred deletion:
    // they may read the tables of a database that is about to be freed.
    // Not to be called from a handler of such a page.
    void FreePendingPages();
    // The tabs menu's enabling of the three close actions.
    void UpdateCloseActions(QAction* ACloseTab, QAction* ACloseRight, QAction* ACloseOthers) const;
    // Ctrl+Tab (ABack false) and Ctrl+Shift+Tab, wrapping; only while the
    // strip is shown, holds tabs and one is active. True when handled.
    bool SelectNextTab(bool ABack);

    // acNextForm / acPrevForm visibility and the navigation bar; the page's
    // navigation offset.
    void UpdateNavigationButtons();
    // Panel 0 := the active page's status text.
    void UpdateStatusText();
    // The active page's ITabFormSettings.
    void SettingsChange();

    // The single pages (made on first use; nullptr before).
    QWidget* AboutPage() const { return FAboutPage.data(); }
    QWidget* WhatsNewPage() const { return FWhatsNewPage.data(); }
    QWidget* NeedAboutPage();
    QWidget* NeedWhatsNewPage();

    // Services to pages (IMainFormServices; the main window installs this
    // object while it lives).
    TViewItem* FindItem(const TQelTable* ATable) override;
    TViewItem* FindItem(const QString& ACaption) override;
    QWidget* ShowTable(TQelTable* ATable, const TID& AID, const QString& ACaption = QString(),
        const TGridFieldToShowProc& AFieldToShow = {}) override;
    QWidget* ShowTable(TQelTable* ATable, const TIDs& AIDs, int AKind, const QString& ACaption = QString(),
        const TGridFieldToShowProc& AFieldToShow = {}) override;
    ITabFormMatrix* ShowMatrix(bool ANewTab, bool ABkTab) override;
    bool ShowInMatrix(TQelTable* ATable, const TID& AID, const TID& AItem, bool ANewTab, bool ABkTab,
        bool AAllowEditFormExecute) override;
    void NavigateItem(
        bool ANewTab, bool ABkTab, const TID& ARecordID, const TID& ARecordID2, TViewItem* AItem) override;
    // The item-opening callback handed to the start and search pages.
    TNavigateItemEvent NavigateItemEvent();

    // A pinned tab for the item of the caption (not activated); a missing
    // item makes no tab and one log line. Returns the sheet or nullptr.
    TFacadeSheet* AddPinnedTab(const QString& ACaption);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    friend class TFacadeSheet;
    friend class TFacadeForm;
    void TabActivated(int AIndex);
    void TabCloseRequested(int AIndex);
    void RemoveSheet(TFacadeSheet* ASheet);
    void FormChanged(TFacadeSheet* ASheet);
    // Shows the page and ties its handlers. A page that refuses to show
    // (its table could not be read) is shown all the same, saying so in
    // its place; its failure is answered for the caller to raise once the
    // switch is whole.
    std::exception_ptr ShowPage(TFacadeForm* AForm);
    void HidePage(TFacadeForm* AForm);
    void FocusFirstControl(QWidget* APage);
    // A facade form is going away: never left active.
    void FormFreed(TFacadeForm* AForm);
    bool IsTabKey(QEvent* AEvent, bool& ABack) const;

    TFacadeTabsContext FContext;
    std::vector<std::unique_ptr<TFacadeSheet>> FSheets;
    TFacadeSheet* FActiveSheet = nullptr;
    TFacadeForm* FActiveTabForm = nullptr;
    QRect FTabFormBounds;
    QPointer<QWidget> FAboutPage;
    QPointer<QWidget> FWhatsNewPage;
    // Pages handed to deleteLater and not deleted yet.
    std::vector<QPointer<QWidget>> FPendingPages;
    bool FDestroying = false;
};
