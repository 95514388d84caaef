/*
 * Keeps the program's registries of form classes (by name) and view descriptors (by order), plus
 * an optional grid-filters factory. TViewsContainer builds one view per descriptor, then lets each
 * view add nodes, which point at items held in cells of fixed columns. The container passes
 * timers, CanClose and Terminate on to its views, Terminate in reverse order. Cells, items and
 * nodes are owned by the node that adopts them through AdoptSub.
 */
#include "shell/base/unViews.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "shell/base/unSessionForms.h"

#include <algorithm>

namespace {

// This is the caption of the single item that ReportCell creates.
const TLocalizedText SReports { u"Reports", u"Отчеты" };

// The factory starts out empty. TViewCell::Add tests it before building an item's grid filters.
TGridFiltersFactory& FiltersFactory()
{
    static TGridFiltersFactory factory;
    return factory;
}

} // namespace

// ---------------------------------------------------------------------------
// Registry

namespace {

// Holds pointers that the registry does not own; each registered class must outlive its entry.
std::vector<const TFormClass*>& FormClasses()
{
    static std::vector<const TFormClass*> classes;
    return classes;
}

} // namespace

// Null is ignored. Removing any class of the same name first keeps names unique, so the newest
// registration wins and moves to the end.
void RegisterFormClass(const TFormClass* AClass)
{
    if (!AClass)
        return;
    UnregisterFormClass(AClass->Name);
    FormClasses().push_back(AClass);
}

// A linear search that returns the first class with the name, or nullptr.
const TFormClass* FindFormClass(const QString& AName)
{
    for (const TFormClass* formClass : FormClasses())
        if (formClass->Name == AName)
            return formClass;
    return nullptr;
}

// Removes every class with the name; nothing happens if there is none.
void UnregisterFormClass(const QString& AName)
{
    auto& classes = FormClasses();
    classes.erase(std::remove_if(classes.begin(), classes.end(),
                      [&AName](const TFormClass* AClass) { return AClass->Name == AName; }),
        classes.end());
}

// Walks back only past items with a larger order, so items of equal order keep the order in which
// they were added. Example: adding order 20 to 10, 20, 30 puts it at position 2, after the
// existing 20.
TViewDescriptor* TViewDescriptors::Add(int AOrder, const TViewClass* AViewClass)
{
    auto descriptor = std::make_unique<TViewDescriptor>();
    descriptor->FOrder = AOrder;
    descriptor->FViewClass = AViewClass;
    size_t position = FItems.size();
    while (position > 0 && FItems[position - 1]->FOrder > AOrder)
        --position;
    TViewDescriptor* result = descriptor.get();
    FItems.insert(FItems.begin() + position, std::move(descriptor));
    return result;
}

TViewDescriptors& ViewDescriptors()
{
    static TViewDescriptors descriptors;
    return descriptors;
}

void SetGridFiltersFactory(TGridFiltersFactory AFactory)
{
    FiltersFactory() = std::move(AFactory);
}

const TGridFiltersFactory& GridFiltersFactory()
{
    return FiltersFactory();
}

// ---------------------------------------------------------------------------
// Views

TOwnedPtr<TView> TView::CreateEx(TViewDescriptor* ADescriptor, TViewsContainer* AContainer)
{
    // The descriptor and container are set before Create() runs, so Create can already use them.
    TOwnedPtr<TView> view = ADescriptor->FViewClass->Create();
    view->FDescriptor = ADescriptor;
    view->FContainer = AContainer;
    view->Create();
    return view;
}

// Placement comes in this order: before AInsertBefore within that node's owner; otherwise at the
// end of ANewOwner; otherwise at the end of the container's root nodes.
TViewNode* TView::AddNode(TViewItem* AItem, TViewNode* ANewOwner, TViewNode* AInsertBefore)
{
    TOwnedPtr<TViewNode> node = New<TViewNode>();
    node->FView = this;
    node->FItem = AItem;
    if (AInsertBefore)
        return AInsertBefore->Owner()->AdoptSub(std::move(node), AInsertBefore);
    if (ANewOwner)
        return ANewOwner->AdoptSub(std::move(node));
    return FContainer->Nodes()->AdoptSub(std::move(node));
}

// ---------------------------------------------------------------------------
// Items

int TViewItem::AddCommand(const QString& ACaption, const QString& AHint, int AImageIndex,
    TCommandClickEvent AOnClick, TCommandPlace APlace, TCommandOptions AOptions, QMenu* ADropDownMenu,
    void* AData)
{
    TCommand command;
    command.Place = APlace;
    command.Caption = ACaption;
    command.ImageIndex = AImageIndex;
    command.Hint = AHint;
    command.Options = AOptions;
    command.OnClick = std::move(AOnClick);
    command.DropDownMenu = ADropDownMenu;
    command.Data = AData;
    Commands.push_back(std::move(command));
    // Returns the new command's index in Commands.
    return int(Commands.size()) - 1;
}

int TViewItem::AddMenuItemCommand(const QString& ACaption, int AImageIndex, TCommandClickEvent AOnClick,
    TCommandOptions AOptions, void* AData)
{
    // A menu-item command has no hint and no drop-down menu.
    return AddCommand(
        ACaption, QString(), AImageIndex, std::move(AOnClick), cpMenuItem, AOptions, nullptr, AData);
}

TViewCell* TViewItem::Cell() const
{
    // Returns nullptr when the owner is not a cell.
    return dynamic_cast<TViewCell*>(Owner());
}

// An item that is not first in its cell gets the first item's caption and an en dash before its
// own. Example: "Guests" and "Archive" give "Guests – Archive".
QString TViewItem::FullCaption() const
{
    const TViewCell* cell = Cell();
    if (cell && cell->FirstItem() && cell->FirstItem() != this)
        return cell->FirstItem()->Caption() + QStringLiteral(" \u2013 ") + FCaption;
    return FCaption;
}

// ---------------------------------------------------------------------------
// Cells and columns

TViewItem* TViewCell::NewItem(TViewItem* AInsertBefore)
{
    // AInsertBefore is used only if it belongs to this cell; otherwise the item is appended.
    return AdoptSub(
        New<TViewItem>(), AInsertBefore && AInsertBefore->Owner() == this ? AInsertBefore : nullptr);
}

TViewItem* TViewCell::Add(const QString& ACaption, int AImageIndex16, int AImageIndex40, bool AHasReadAccess,
    TViewItemOptions AOptions, TViewItem* AInsertBefore, TQelTable* ATunedTablesRootTable)
{
    TViewItem* item = NewItem(AInsertBefore);
    item->FCaption = ACaption;
    // The hint starts out equal to the caption.
    item->FHint = ACaption;
    item->FImageIndex16 = AImageIndex16;
    item->FImageIndex40 = AImageIndex40;
    item->FHasReadAccess = AHasReadAccess;
    item->FOptions = AOptions;
    item->FTunedTablesRootTable = ATunedTablesRootTable;
    return item;
}

TViewItem* TViewCell::Add(const TFormClass* AFormClass, const QString& ACaption, int AImageIndex16,
    int AImageIndex40, bool AHasReadAccess, TViewItemOptions AOptions, TViewItem* AInsertBefore,
    TQelTable* ATunedTablesRootTable)
{
    TViewItem* item = Add(ACaption, AImageIndex16, AImageIndex40, AHasReadAccess, AOptions, AInsertBefore,
        ATunedTablesRootTable);
    // Delegates to the caption overload, then attaches the form class.
    item->FFormClass = AFormClass;
    return item;
}

TViewItem* TViewCell::Add(
    TQelTable* ATable, TGridFormOptions AGridFormOptions, TViewItemOptions AOptions, TViewItem* AInsertBefore)
{
    TViewItem* item = NewItem(AInsertBefore);
    item->FTable = ATable;
    item->FTunedTablesRootTable = ATable;
    item->FGridFormOptions = AGridFormOptions;
    item->FOptions = AOptions;
    // ViewNodeCaption wins over the table caption. The hint is the table caption, followed by its
    // description on a new line when there is one.
    item->FCaption = ATable->ViewNodeCaption().isEmpty() ? ATable->TableCaption() : ATable->ViewNodeCaption();
    item->FHint = ATable->TableCaption();
    if (!ATable->TableDescription().isEmpty())
        item->FHint += u'\n' + ATable->TableDescription();
    // A view-node image index of 0 or more overrides the table's own 16-pixel image.
    item->FImageIndex16
        = ATable->ViewNodeImageIndex() >= 0 ? ATable->ViewNodeImageIndex() : ATable->ImageIndex();
    item->FImageIndex40 = ATable->ImageIndex40();
    if (const TModuleDepending* modules = ATable->ModuleDepending())
        item->FModuleDepending.Assign(*modules);
    item->FHasReadAccess = CurrentUserSession().HasReadAccess(ATable);
    // Grid filters are made only after SetGridFiltersFactory has set a non-empty factory.
    if (const TGridFiltersFactory& factory = GridFiltersFactory())
        item->FGridFilters = factory(ATable);
    return item;
}

TViewItem* TViewCell::FindItem(const TQelTable* ATable) const
{
    // Assumes every child of a cell is a TViewItem. The first match in sibling order wins.
    for (TNode* node = FirstSub(); node; node = node->NextSibling())
        if (static_cast<TViewItem*>(node)->Table() == ATable)
            return static_cast<TViewItem*>(node);
    return nullptr;
}

TViewItem* TViewCell::FindItem(const QString& ACaption) const
{
    for (TNode* node = FirstSub(); node; node = node->NextSibling())
        if (static_cast<TViewItem*>(node)->Caption() == ACaption)
            return static_cast<TViewItem*>(node);
    return nullptr;
}

TViewCell* TViewColumn::AddCell(TViewCell* AInsertBefore)
{
    return AdoptSub(
        New<TViewCell>(), AInsertBefore && AInsertBefore->Owner() == this ? AInsertBefore : nullptr);
}

TViewItem* TViewColumn::FindItem(const TQelTable* ATable) const
{
    // Searches the column's cells in order and returns the first item found.
    for (TNode* node = FirstSub(); node; node = node->NextSibling())
        if (TViewItem* item = static_cast<TViewCell*>(node)->FindItem(ATable))
            return item;
    return nullptr;
}

TViewItem* TViewColumn::FindItem(const QString& ACaption) const
{
    for (TNode* node = FirstSub(); node; node = node->NextSibling())
        if (TViewItem* item = static_cast<TViewCell*>(node)->FindItem(ACaption))
            return item;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The container

TViewsContainer::TViewsContainer(QWidget* AParentForm, TNotifyItems* ANotifyItems)
    : FParentForm(AParentForm)
    , FNotifyItems(ANotifyItems)
    , FNodes(New<TNode>())
{
    // AdminCell and ReportCell index column 3, so ColumnCount must be at least 4.
    for (int i = 0; i < ColumnCount; ++i)
        FColumns.push_back(New<TViewColumn>());
}

TViewsContainer::~TViewsContainer()
{
    // Nodes, which point at views and items, are released first. Views follow from last to first,
    // and then the columns that own the cells.
    FNodes.reset();
    while (!FViews.empty())
        FViews.pop_back();
    FAdminCell = nullptr;
    FReportCell = nullptr;
    FColumns.clear();
}

TViewCell* TViewsContainer::AdminCell()
{
    // The admin cell is made in column 3 on first use.
    if (!FAdminCell)
        FAdminCell = FColumns[3]->AddCell();
    return FAdminCell;
}

TViewCell* TViewsContainer::ReportCell()
{
    if (!FReportCell) {
        // Made on first use with its single "Reports" item, whose read access comes from the
        // "All.Analytics" right.
        FReportCell = FColumns[3]->AddCell();
        FReportCell->Add(GetLocalizedString(SReports), Icon16::Reports, Icon40::Reports,
            CurrentUserSession().HasReadAccess(QStringLiteral("All.Analytics")));
    }
    return FReportCell;
}

void TViewsContainer::CreateViewsAndForms()
{
    WriteLog(QStringLiteral("ViewsContainer.CreateViewsAndForms.Begin"));
    TViewDescriptors& descriptors = ViewDescriptors();
    // Every view is created before any view's CreateNodes runs, so CreateNodes can rely on all
    // views existing. Both loops follow descriptor order.
    for (int i = 0; i < descriptors.GetCount(); ++i)
        FViews.push_back(TView::CreateEx(descriptors.Items(i), this));
    WriteLog(QStringLiteral("CreateNodes"));
    for (auto& view : FViews)
        view->CreateNodes();
    WriteLog(QStringLiteral("ViewsContainer.CreateViewsAndForms.End"));
}

bool TViewsContainer::CanClose(bool AForceClose)
{
    WriteLog(QStringLiteral("ViewsContainer.CanClose ") + QString::number(FViews.size()));
    // User-session forms are asked first. The first refusal stops the check, and later views are
    // not asked.
    if (!CloseUserSessionForms(AForceClose))
        return false;
    for (auto& view : FViews)
        if (!view->CanClose(AForceClose))
            return false;
    return true;
}

void TViewsContainer::FirstTimer()
{
    // The timers reach the views in creation order.
    for (auto& view : FViews)
        view->FirstTimer();
}

void TViewsContainer::OftenTimer()
{
    for (auto& view : FViews)
        view->OftenTimer();
}

void TViewsContainer::SeldomTimer()
{
    for (auto& view : FViews)
        view->SeldomTimer();
}

void TViewsContainer::Terminate()
{
    // Terminates views in the reverse of their creation order.
    for (auto it = FViews.rbegin(); it != FViews.rend(); ++it)
        (*it)->Terminate();
}

TViewItem* TViewsContainer::FindItem(const TQelTable* ATable) const
{
    // Columns are searched in order and the first matching item is returned.
    for (const auto& column : FColumns)
        if (TViewItem* item = column->FindItem(ATable))
            return item;
    return nullptr;
}

TViewItem* TViewsContainer::FindItem(const QString& ACaption) const
{
    for (const auto& column : FColumns)
        if (TViewItem* item = column->FindItem(ACaption))
            return item;
    return nullptr;
}

TViewNode* TViewsContainer::FindNode(const QString& ACaption) const
{
    // Walks the whole tree by NextAbsolute, skipping nodes that are not view nodes or that have no
    // item.
    for (TNode* node = FNodes->FirstSub(); node; node = node->NextAbsolute()) {
        auto* viewNode = dynamic_cast<TViewNode*>(node);
        if (viewNode && viewNode->Item() && viewNode->Item()->Caption() == ACaption)
            return viewNode;
    }
    return nullptr;
}
