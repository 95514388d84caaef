// The navigation model: every part of the program that has pages registers
// a view class (ViewDescriptors); at the start of the working mode the
// container builds one view per class, and each view adds items - a table
// to list in a grid page, or a form class to show - into cells of four
// columns. The start page draws the columns, the global search and the main
// window find items in them, and a tab shows one item as a page.
//
// Ownership: the container owns its views, its four columns (which own
// their cells, which own their items) and the tree of view nodes; an item
// owns its module rule and its initial filters.
//
// User interface thread only.
#pragma once

#include "common/cuLocalization.h"
#include "common/cuNode.h"
#include "engine/unQelCommon.h"
#include "shell/base/unGridFormOptions.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TAccessItems;
class TNotifyItems;
class TQelTable;
class TView;
class TViewCell;
class TViewColumn;
class TViewItem;
class TViewNode;
class TViewsContainer;

// A page form class: its name and how a page of it is made.
struct TFormClass
{
    QString Name;
    std::function<QWidget*(QWidget* AParent)> Create;
};

// The registry of page form classes by name: a part of the program that
// has a page registers its class here, and the views that place the page
// find it by name (nullptr while the part is not built in). Registering a
// name again replaces the class; the objects are not owned and must
// outlive their registration.
void RegisterFormClass(const TFormClass* AClass);
const TFormClass* FindFormClass(const QString& AName);
void UnregisterFormClass(const QString& AName);

// The captions by which the main window finds the order summary item and
// the booking chart item (its two pinned tabs).
inline constexpr TLocalizedText SSummaryItemCaption { u"Start page", u"Старт" };
inline constexpr TLocalizedText SMatrixItemCaption { u"Booking chart", u"Сводка" };

// A view class: its name and how a view of it is made.
struct TViewClass
{
    QString Name;
    std::function<TOwnedPtr<TView>()> Create;
};

// The class object of a view class T (constructed only: TView::CreateEx
// runs its Create).
template <class T> const TViewClass* ViewClassOf(const QString& AName)
{
    static const TViewClass Class { AName, [] { return TOwnedPtr<TView>(TObjectFactory::Construct<T>()); } };
    return &Class;
}

// ---------------------------------------------------------------------------
// View registry

struct TViewDescriptor
{
    int FOrder = 0;
    const TViewClass* FViewClass = nullptr;
};

class TViewDescriptors
{
public:
    // Inserted after every descriptor of an order less than or equal to
    // AOrder, so equal orders keep the order of registration.
    TViewDescriptor* Add(int AOrder, const TViewClass* AViewClass);
    int GetCount() const { return int(FItems.size()); }
    TViewDescriptor* Items(int AIndex) const { return FItems.at(AIndex).get(); }
    // Removes every descriptor (tests).
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TViewDescriptor>> FItems;
};

// The process-wide registry, made on first use.
TViewDescriptors& ViewDescriptors();

// ---------------------------------------------------------------------------
// Views

// A view of a registered class. Its operations in slot order: Create,
// AddAccessItems, CanClose, CreateNodes, FirstTimer, OftenTimer,
// SeldomTimer, Terminate; the base does nothing and may close.
class TView : public TItfObject
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TView"); }

    // Makes a view of the descriptor's class, stores both and runs its
    // Create.
    static TOwnedPtr<TView> CreateEx(TViewDescriptor* ADescriptor, TViewsContainer* AContainer);

    TViewDescriptor* Descriptor() const { return FDescriptor; }
    TViewsContainer* Container() const { return FContainer; }

    virtual void AddAccessItems(TAccessItems* AItems) { }
    virtual bool CanClose(bool AForceClose) { return true; }
    virtual void CreateNodes() { }
    virtual void FirstTimer() { }
    virtual void OftenTimer() { }
    virtual void SeldomTimer() { }
    virtual void Terminate() { }

    // A node for the item: before AInsertBefore when given, else the last
    // child of ANewOwner when given, else the last root node of the
    // container.
    TViewNode* AddNode(TViewItem* AItem, TViewNode* ANewOwner = nullptr, TViewNode* AInsertBefore = nullptr);

protected:
    TView() = default;

    TViewDescriptor* FDescriptor = nullptr;
    TViewsContainer* FContainer = nullptr;
};

// A node of the tree of items a view exposes.
class TViewNode : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TViewNode"); }
    TView* View() const { return FView; }
    TViewItem* Item() const { return FItem; }

protected:
    TViewNode() = default;

private:
    friend class TView;
    TView* FView = nullptr;
    TViewItem* FItem = nullptr;
};

// ---------------------------------------------------------------------------
// Items, cells and columns

enum TViewItemOption { vioHideInView, vioLowLevel, vioHideInFacadeSearch };
using TViewItemOptions = TSet<TViewItemOption, 8>;
using TViewItemInitializeProc = std::function<void(QWidget* AForm)>;

class TViewItem : public TNode
{
    friend struct ::TObjectFactory;
    friend class TViewCell;

public:
    QString ClassName() const override { return QStringLiteral("TViewItem"); }

    TQelTable* Table() const { return FTable; }
    TQelTable* TunedTablesRootTable() const { return FTunedTablesRootTable; }
    const TFormClass* FormClass() const { return FFormClass; }
    const std::function<void()>& Proc() const { return FProc; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& AValue) { FCaption = AValue; }
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& AValue) { FHint = AValue; }
    int ImageIndex16() const { return FImageIndex16; }
    int ImageIndex40() const { return FImageIndex40; }
    TViewItemOptions Options() const { return FOptions; }
    TModuleDepending& ModuleDepending() { return FModuleDepending; }
    bool HasReadAccess() const { return FHasReadAccess; }
    TViewItemInitializeProc InitializeProc;
    // Drawn on the start page on the line of that item, after "|".
    TViewItem* SiblingTo = nullptr;
    TGridFormOptions GridFormOptions() const { return FGridFormOptions; }
    void SetGridFormOptions(const TGridFormOptions& AValue) { FGridFormOptions = AValue; }
    bool ForceReadOnly() const { return FForceReadOnly; }
    // The grid page opens read-only.
    void SetReadOnly() { FForceReadOnly = true; }
    // The initial filters of the grid page (a TGridFilters of the record
    // lists, bound to the table); owned; nullptr when no maker is installed.
    TNode* GridFilters() const { return FGridFilters.get(); }

    TGridAddingEvent OnAdding;
    TGridHandledEvent OnEditing;
    TGridBeforeDeletingEvent OnBeforeDeleting;
    TGridDeletingEvent OnDeleting;
    TGridHandledEvent OnImporting;
    TGridPrintEvent OnPrint;
    TGridUpdateCommandEvent OnUpdateCommand;
    TGridNotifyEvent OnUpdateCommands;
    std::vector<TCommand> Commands;

    // Append a command; each returns its index.
    int AddCommand(const QString& ACaption, const QString& AHint, int AImageIndex,
        TCommandClickEvent AOnClick, TCommandPlace APlace = cpAfterMore, TCommandOptions AOptions = {},
        QMenu* ADropDownMenu = nullptr, void* AData = nullptr);
    int AddMenuItemCommand(const QString& ACaption, int AImageIndex, TCommandClickEvent AOnClick,
        TCommandOptions AOptions = {}, void* AData = nullptr);

    // The caption, after the first item's caption and " – " when the item
    // is not the first of its cell.
    QString FullCaption() const;
    TViewCell* Cell() const;

protected:
    TViewItem() = default;

private:
    TQelTable* FTable = nullptr;
    TQelTable* FTunedTablesRootTable = nullptr;
    const TFormClass* FFormClass = nullptr;
    std::function<void()> FProc;
    QString FCaption;
    QString FHint;
    int FImageIndex16 = -1;
    int FImageIndex40 = -1;
    TViewItemOptions FOptions;
    TModuleDepending FModuleDepending;
    bool FHasReadAccess = false;
    TGridFormOptions FGridFormOptions;
    bool FForceReadOnly = false;
    TOwnedPtr<TNode> FGridFilters;
};

// Makes the initial filters of a table item, bound to its table. The
// record lists install it (InstallListHooks); none by default.
using TGridFiltersFactory = std::function<TOwnedPtr<TNode>(TQelTable* ATable)>;
void SetGridFiltersFactory(TGridFiltersFactory AFactory);
const TGridFiltersFactory& GridFiltersFactory();

class TViewCell : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TViewCell"); }

    // A captioned item (hint = caption).
    TViewItem* Add(const QString& ACaption, int AImageIndex16, int AImageIndex40, bool AHasReadAccess,
        TViewItemOptions AOptions = {}, TViewItem* AInsertBefore = nullptr,
        TQelTable* ATunedTablesRootTable = nullptr);
    // A form item (hint = caption).
    TViewItem* Add(const TFormClass* AFormClass, const QString& ACaption, int AImageIndex16,
        int AImageIndex40, bool AHasReadAccess, TViewItemOptions AOptions = {},
        TViewItem* AInsertBefore = nullptr, TQelTable* ATunedTablesRootTable = nullptr);
    // A table item: caption, hint, images, module rule and read access from
    // the table and the session; its filters bound to the table.
    TViewItem* Add(TQelTable* ATable, TGridFormOptions AGridFormOptions = {}, TViewItemOptions AOptions = {},
        TViewItem* AInsertBefore = nullptr);

    // Direct children only; nullptr when none matches.
    TViewItem* FindItem(const TQelTable* ATable) const;
    TViewItem* FindItem(const QString& ACaption) const;
    TViewItem* FirstItem() const { return static_cast<TViewItem*>(FirstSub()); }

protected:
    TViewCell() = default;

private:
    TViewItem* NewItem(TViewItem* AInsertBefore);
};

class TViewColumn : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TViewColumn"); }

    // A new cell before AInsertBefore (nullptr: appended).
    TViewCell* AddCell(TViewCell* AInsertBefore = nullptr);
    // In cell order, items in order; nullptr when none matches.
    TViewItem* FindItem(const TQelTable* ATable) const;
    TViewItem* FindItem(const QString& ACaption) const;

protected:
    TViewColumn() = default;
};

// ---------------------------------------------------------------------------
// The container

class TViewsContainer
{
public:
    static constexpr int ColumnCount = 4;

    // AParentForm: the main window; ANotifyItems: its status-bar items.
    TViewsContainer(QWidget* AParentForm, TNotifyItems* ANotifyItems);
    // Frees the node tree, then the views, then the columns.
    ~TViewsContainer();
    TViewsContainer(const TViewsContainer&) = delete;
    TViewsContainer& operator=(const TViewsContainer&) = delete;

    QWidget* ParentForm() const { return FParentForm; }
    TNotifyItems* NotifyItems() const { return FNotifyItems; }
    TViewColumn* Columns(int AIndex) const { return FColumns.at(AIndex).get(); }
    int ViewCount() const { return int(FViews.size()); }
    TView* Views(int AIndex) const { return FViews.at(AIndex).get(); }
    // The root of the view nodes.
    TNode* Nodes() const { return FNodes.get(); }

    // Made on first use at the end of column 3; the report cell holds the
    // item "Reports" (images 28 and 46), readable with read access to
    // "All.Analytics".
    TViewCell* AdminCell();
    TViewCell* ReportCell();

    // One view per registered class in registry order, then their nodes.
    void CreateViewsAndForms();
    // The open session forms (CloseUserSessionForms), then every view in
    // registry order; the first refusal answers false.
    bool CanClose(bool AForceClose);
    // In registry order; Terminate from the last view to the first.
    void FirstTimer();
    void OftenTimer();
    void SeldomTimer();
    void Terminate();

    // Columns 0 to 3, cells in order, items in order.
    TViewItem* FindItem(const TQelTable* ATable) const;
    TViewItem* FindItem(const QString& ACaption) const;
    // The first node in pre-order whose item has the caption.
    TViewNode* FindNode(const QString& ACaption) const;

private:
    QWidget* FParentForm;
    TNotifyItems* FNotifyItems;
    std::vector<TOwnedPtr<TViewColumn>> FColumns;
    TViewCell* FAdminCell = nullptr;
    TViewCell* FReportCell = nullptr;
    std::vector<TOwnedPtr<TView>> FViews;
    TOwnedPtr<TNode> FNodes;
};
