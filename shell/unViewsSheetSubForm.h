// The start page: the page of every new tab. It draws the navigation model
// (unViews) as four columns of cells, each cell a heading image with its
// items as links; its search box hands the typed text to the tab, which
// then shows the global search page; a user in god mode also gets three
// database tools (compaction, import of tables from XML, export of tables
// to XML).
//
// The page owns its widgets and painters; the views container, the stylers
// and image lists of the global data module are referenced.
//
// User interface thread only. No exception leaves an event handler (the
// kit's buttons and edits run their handlers guarded).
#pragma once

#include "engine/unQelIDs.h"
#include "shell/base/unTabForms.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class TCustomComEdit;
class TPostProcTimer;
class TStaticStyler;
class TPushStyler;
class TStyledPainter;
class TUserButton;
class TViewItem;
class TViewsContainer;

class TViewsSheetSubForm : public QWidget, public ITabForm, public ITabFormSettings
{
    Q_OBJECT
public:
    explicit TViewsSheetSubForm(QWidget* AParent = nullptr);
    ~TViewsSheetSubForm() override;

    // Keeps the container (not owned).
    void Initialize(TViewsContainer* AContainer);
    TViewsContainer* Container() const { return FContainer; }

    // Items of modules that are not enabled are shown, disabled. A change
    // refills the page through a 55 ms deferred call.
    bool ShowAnactiveItems() const { return FShowAnactiveItems; }
    void SetShowAnactiveItems(bool AValue);

    // Rebuilds the columns (also run each time the page becomes shown and
    // after every settings change).
    void Fill();

    // ITabForm, ITabFormSettings
    bool GetFormShowing() override { return FFormShowing; }
    void SetFormShowing(bool AValue) override;
    void SettingsChange() override;

    // The search box's text once typing paused (the box is cleared first):
    // the tab's own navigation callback.
    std::function<void(const QString& AText)> OnSearch;
    // The main window's item-opening callback (new tab, background tab, no
    // record identifiers, the item).
    std::function<void(
        bool ANewTab, bool ABkTab, const TID& ARecordID, const TID& ARecordID2, TViewItem* AItem)>
        OnNavigate;

    // Components (tests and the tab reach them).
    QScrollArea* sbx1 = nullptr;
    TCustomComEdit* ceSearch = nullptr;
    QMenu* pm1 = nullptr;
    // The column panels of the last fill, column order.
    const std::vector<QWidget*>& ColumnPanels() const { return FColumnPanels; }
    // The link button of a shown item, nullptr when the item is not shown.
    TUserButton* LinkOf(const TViewItem* AItem) const;
    // The item whose popup menu was opened last (nullptr: none).
    TViewItem* PopupItem() const { return FPopupItem; }
    // The three tool buttons of god mode, nullptr when not shown.
    TUserButton* btCompound() const { return FCompound; }
    TUserButton* btImportXML() const { return FImportXML; }
    TUserButton* btExportXML() const { return FExportXML; }

    // The tools (the buttons call them).
    void CompoundDataBase();
    void ExportTablesToXML();
    void ImportTablesFromXML();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    // A change of the visual style renews the static items' font colour.
    void changeEvent(QEvent* AEvent) override;

private:
    struct TShownItem
    {
        TViewItem* Item = nullptr;
        TUserButton* Link = nullptr;
    };

    void CreateComponents();
    void CreatePainters();
    void UpdateStyleDependent();
    void Layout();
    void UpdateSearchImage();
    void SearchDelayedTyping();
    void DeferredFill(TPostProcTimer* ASender);
    bool ItemShown(TViewItem* AItem, const QList<int>& AEnabledModules) const;
    TUserButton* MakeButton(
        QWidget* AParent, TStyledPainter* APainter, const QString& ACaption, int AImageIndex);
    QString ItemHint(TViewItem* AItem, bool AModulesMet, const QList<int>& AEnabledModules) const;
    void OpenItem(TViewItem* AItem, bool ANewTab, bool ABkTab);
    void ScrollBy(int ADelta);

    TViewsContainer* FContainer = nullptr;
    std::vector<QWidget*> FColumnPanels;
    std::vector<TShownItem> FShownItems;
    bool FShowAnactiveItems = false;
    int FResizeLockCount = 0;
    bool FFormShowing = false;
    QWidget* FContent = nullptr;
    // Made by Fill in the last column panel, freed with it.
    TUserButton* FCompound = nullptr;
    TUserButton* FImportXML = nullptr;
    TUserButton* FExportXML = nullptr;
    TViewItem* FPopupItem = nullptr;
    Qt::KeyboardModifiers FPressShift;

    std::unique_ptr<TPushStyler> FOwnLinkStyler;
    std::unique_ptr<TPushStyler> FOwnLargeLinkStyler;
    std::unique_ptr<TStaticStyler> ssHeadStaticItem;
    std::unique_ptr<TStyledPainter> spHeadImage, spHeadStaticImage, spHeadItem, spHeadStaticItem, spItem;
};

// The start page of a tab (the maker the start-up function installs with
// SetStartPageFactory): initialised with the container, AOnNavigate for
// its items and AOnSearch for its search box.
QWidget* CreateViewsSheetSubForm(QWidget* AParent, TViewsContainer* AContainer,
    std::function<void(bool, bool, const TID&, const TID&, TViewItem*)> AOnNavigate,
    std::function<void(const QString&)> AOnSearch);
