// The grid: creation, set-up, columns and the page interfaces. Filling,
// the tree, selection and refresh are in unGridSubFormFill.cpp; drawing,
// the header, the footer and the editors in unGridSubFormDraw.cpp.
#include "lists/unGridSubForm.h"

#include "common/cuDeferCall.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuImageList.h"
#include "common/unApplicationSession.h"
#include "controls/baActions.h"
#include "controls/baEdits.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "lists/unFastFiltersBar.h"
#include "lists/unFilterPopupForm.h"
#include "lists/unGridCommands.h"
#include "lists/unGridFilters.h"
#include "lists/unGridFormats.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"
#include "shell/base/unViews.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Pairs of English and Russian texts; GetLocalizedString picks the one of the user interface's
// language.
const TLocalizedText SSearch { u"Search", u"Поиск" };
const TLocalizedText SResetFilterBar { u"Click here to reset filter and show all records.",
    u"Нажмите здесь, чтобы сбросить фильтр и показать все записи." };
const TLocalizedText SRecords { u"Records", u"Записей" };
const TLocalizedText SAve { u"Ave.", u"Сред." };
// Filled by GetFormStatus with the grouped selected count and the grouped record count.
const TLocalizedText SSelectedFrom { u"%1 selected from %2", u"Выбрано %1 из %2" };
const TLocalizedText SMacro { u"Macro", u"Макрос" };
const TLocalizedText SPeriod { u"Period", u"Период" };

// The frozen band: its viewport can leave room below its rows (the grid's
// horizontal scroll bar stands beside it). The tree view gives the top
// margin to its header whenever it lays itself out; the bottom one is put
// back after it.
class TFixedBand : public QTreeView
{
public:
    using QTreeView::QTreeView;
    int BottomMargin() const { return FBottomMargin; }
    // A change re-lays the band out at once; the same value does nothing.
    void SetBottomMargin(int AValue)
    {
        if (AValue == FBottomMargin)
            return;
        FBottomMargin = AValue;
        updateGeometries();
    }

protected:
    void updateGeometries() override
    {
        // The base layout resets the viewport margins (giving the top one to the header), so the
        // bottom margin is put back after it.
        QTreeView::updateGeometries();
        const QMargins margins = viewportMargins();
        // Setting the margins only when they differ keeps a repeated layout from setting the same
        // margins again.
        if (margins.bottom() != FBottomMargin)
            setViewportMargins(margins.left(), margins.top(), margins.right(), FBottomMargin);
    }

private:
    int FBottomMargin = 0;
};

bool Contains(const std::vector<TQelField*>& AList, TQelField* AField)
{
    return std::find(AList.begin(), AList.end(), AField) != AList.end();
}

void Remove(std::vector<TQelField*>& AList, TQelField* AField)
{
    // Removes every occurrence of the field, not only the first.
    AList.erase(std::remove(AList.begin(), AList.end(), AField), AList.end());
}

bool SessionLowLevelMode()
{
    // False without a session, as is SessionShowCents below.
    return ApplicationSession() && ApplicationSession()->LowLevelMode();
}

bool SessionShowCents()
{
    return ApplicationSession() && ApplicationSession()->ShowCurrencyCents();
}

// The clickable info and reset bars.
class TGridBarButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
};

} // namespace

// ---------------------------------------------------------------------------
// TGridColumn

TGridColumn::TGridColumn(TQelField* AField)
{
    Data.Field = AField;
}

TGridColumn::~TGridColumn() = default;

void TGridColumn::SetSummaryItem(std::unique_ptr<TGridSummaryItem> AItem)
{
    // The column owns the item; Data.SummaryItem is a plain pointer to the same item, kept in step
    // here. Passing nullptr clears both.
    FSummaryItem = std::move(AItem);
    Data.SummaryItem = FSummaryItem.get();
}

// ---------------------------------------------------------------------------
// Creation

TGridSubForm::TGridSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Hidden until InitializeEx gives it a non-empty text.
    auto* info = new TGridBarButton(this);
    info->setObjectName(QStringLiteral("btInfo"));
    info->setFlat(true);
    info->setStyleSheet(QStringLiteral("text-align: left; padding: 6px;"));
    info->hide();
    FInfoBar = info;
    layout->addWidget(info);

    FPanel = new QWidget(this);
    FPanel->setObjectName(QStringLiteral("pn1"));
    // The panel holds the search box and the fast filters bar, both created with it as their
    // parent.
    FPanel->setFixedHeight(58);
    layout->addWidget(FPanel);
    // Events of the panel and of the search box go through this grid's eventFilter.
    FPanel->installEventFilter(this);

    FSearchBox = new TCustomComEdit(FPanel);
    FSearchBox->setObjectName(QStringLiteral("ceTextFilter"));
    QFont searchFont = FSearchBox->font();
    searchFont.setPointSize(14);
    FSearchBox->setFont(searchFont);
    FSearchBox->SetTextHint(GetLocalizedString(SSearch));
    FSearchBox->setToolTip(GetLocalizedString(SSearch) + QStringLiteral(" (Ctrl+F)"));
    if (Global())
        FSearchBox->SetImages(Global()->iml16());
    FSearchBox->SetImageIndex(Icon16::Search);
    // Clearing the text by the box's image fires textChanged like typing does, so the search
    // filter follows.
    FSearchBox->OnImageClick = [this](TCustomComEdit*) { FSearchBox->SetText(QString()); };
    // Each text change runs SearchTextChanged through RunGuarded.
    connect(
        FSearchBox, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { SearchTextChanged(); }); });
    FSearchBox->installEventFilter(this);

    auto* reset = new TGridBarButton(this);
    reset->setObjectName(QStringLiteral("lbResetFilter"));
    reset->setText(GetLocalizedString(SResetFilterBar));
    reset->setStyleSheet(QStringLiteral("background: #ffb347; border: none; padding: 4px;"));
    // The reset bar stays hidden until a filter hides records; a click on it runs
    // ResetFilterBarClicked.
    reset->hide();
    connect(reset, &QPushButton::clicked, this, [this] { RunGuarded([this] { ResetFilterBarClicked(); }); });
    FResetFilterBar = reset;
    layout->addWidget(reset);

    // TreeList, its model, header and delegates must exist before the body layout takes TreeList.
    CreateTreeList();
    auto* body = new QWidget(this);
    FBody = body;
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    // The tree list takes all the width; ApplyColumnsToView later inserts the frozen band at
    // position 0 of this layout, to its left.
    bodyLayout->addWidget(TreeList, 1);
    layout->addWidget(body, 1);
    // The footer stays hidden until UpdateFooter finds a visible column with a summary item.
    FFooter = new TGridFooter(this);
    FFooter->hide();
    layout->addWidget(FFooter);

    FFilterTimer = DefaultScheduler().NewCall([this] { RunGuarded([this] { FilterTimerFired(); }); }, false);

    // The actions run only while the grid is shown.
    FGridCommands = new TGridCommands(this);
    FActionList = FGridCommands->al1;
    FacEditing = FGridCommands->acEditing;
    FacShowMinorFields = FGridCommands->acShowMinorFields;

    // Released into a plain pointer: the destructor frees the filters with FreeObject after
    // detaching them from the table.
    FGridFilters = New<TGridFilters>().release();
    // Removing a filter from the collection reports it to FilterRemoved.
    FGridFilters->SetOnRemoved([this](TGridFilters*, TGridFilter* AFilter) { FilterRemoved(AFilter); });

    FFastFiltersBar = TFastFiltersBar::CreateEx(FPanel).release();
    FFastFiltersBar->OnFiltering = [this](TFastFiltersBar*) {
        // An open edit is posted before a fast filter starts, and FDelayedFilterApplying counts
        // the filterings not yet finished.
        Post();
        ++FDelayedFilterApplying;
    };
    FFastFiltersBar->OnFiltered = [this](TFastFiltersBar*) {
        // The count never goes below zero, even for a finish without a start.
        if (FDelayedFilterApplying > 0)
            --FDelayedFilterApplying;
    };
    FFastFiltersBar->OnFilter = [this](TFastFiltersBar*, TPopItem* AItem, TGridFilter* AFilter) {
        // Field items filter by the resolved fields, so a lookup that shows the referenced table's
        // display name filters by its own key field.
        if (auto* fieldItem = dynamic_cast<TFieldPopItem*>(AItem)) {
            std::vector<TQelField*> fields;
            for (TQelField* f : fieldItem->Fields())
                fields.push_back(ResolvedField(f));
            AFilter->SetFields(fields);
        } else {
            // Any other item is the period item: it becomes the period filter over the start and
            // finish fields found by UpdateFastFilters.
            SetPeriodGridFilter(AFilter);
            AFilter->SetFields({ FPeriodStartField, FPeriodFinishField });
        }
        // The collection takes ownership of the filter.
        FGridFilters->Append(TOwnedPtr<TGridFilter>(AFilter));
    };
    FFastFiltersBar->OnReset = [this](TFastFiltersBar*, TPopItem* AItem, TGridFilter* AFilter) {
        // Resetting the period item, or any item whose filter is the period filter, drops the
        // period filter.
        if (!dynamic_cast<TFieldPopItem*>(AItem) || AFilter == FPeriodGridFilter)
            SetPeriodGridFilter(nullptr);
    };
    FFilledVersion = -1;
}

TGridSubForm::~TGridSubForm()
{
    // Hidden first: the table is released.
    try {
        // Hiding first releases the table; an exception is logged and not rethrown, as a
        // destructor may not throw.
        SetFormShowing(false);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("GridSubForm.Destroy"), E);
    }
    // An open column filter popup no longer reports to the grid.
    if (auto* popup = static_cast<TFilterPopupForm*>(FFilterPopupForm.data())) {
        popup->OnFilterChange = nullptr;
        popup->OnHiding = nullptr;
        delete popup;
    }
    // Plain pointers into the filter collection, cleared before the collection is freed.
    FPeriodGridFilter = nullptr;
    FTextGridFilter = nullptr;
    FreeObject(FFastFiltersBar);
    FFastFiltersBar = nullptr;
    if (FGridFilters) {
        // Callbacks are cleared first, so freeing the filters calls neither FiltersChanged nor
        // FilterRemoved.
        FGridFilters->SetOnChange(nullptr);
        FGridFilters->SetOnInserting(nullptr);
        FGridFilters->SetOnRemoved(nullptr);
        // The table is detached only while it still points at these filters, so it keeps no
        // pointer to freed filters.
        if (FTable && FTable->GridFilters() == FGridFilters)
            FTable->SetGridFilters(nullptr);
        FreeObject(FGridFilters);
        FGridFilters = nullptr;
    }
    if (FLookupListBox) {
        // Each lookup item's user data is cleared before the list box goes with the widgets.
        for (int i = 0; i < FLookupListBox->count(); ++i)
            FLookupListBox->item(i)->setData(Qt::UserRole, QVariant());
    }
    // The view goes before the model and the columns it reads.
    delete FFixedBand;
    FFixedBand = nullptr;
    delete TreeList;
    TreeList = nullptr;
    FColumns.clear();
}

void TGridSubForm::CreateTreeList()
{
    TreeList = new TGridTreeList(this);
    TreeList->setObjectName(QStringLiteral("TreeList"));
    // Created with the grid and then given to TreeList as parent, so the model lives exactly as
    // long as the tree list.
    FModel = new TGridModel(this);
    FModel->setParent(TreeList);
    FHeader = new TGridHeaderView(this, TreeList);
    TreeList->setHeader(FHeader);
    TreeList->setModel(FModel);
    TreeList->setUniformRowHeights(true);
    TreeList->setSortingEnabled(false);
    TreeList->setExpandsOnDoubleClick(false);
    TreeList->setItemsExpandable(true);
    TreeList->setRootIsDecorated(false);
    TreeList->setTextElideMode(Qt::ElideRight);
    TreeList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Multiple selection by default; InitializeEx switches to single selection for
    // gfoNoMultiSelect, and MultiSelect reads this mode back.
    TreeList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No editing until UpdateEditMode decides the grid's cells are editable.
    TreeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeList->setAllColumnsShowFocus(true);
    FHeader->setSectionsMovable(false);
    FHeader->setStretchLastSection(false);
    FHeader->setSectionsClickable(true);
    QFont font = TreeList->font();
    // One point above the default; UsualValueWidth and CellWidth measure with this font, and the
    // frozen band copies it.
    font.setPointSize(font.pointSize() + 1);
    TreeList->setFont(font);
    // The first grid gives the shared record styles nothing more here: the
    // styles carry colours and font styles only, the font is the grid's.
    for (int k = 0; k < GridEditorKindCount; ++k)
        FDelegates[k] = std::make_unique<TGridCellDelegate>(this, TGridEditorKind(k));
    TreeList->setItemDelegate(FDelegates[gekText].get());
    // The footer draws its cells under the columns, so it repaints when the grid scrolls sideways.
    connect(TreeList->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { FFooter->update(); });
    // Only widths the user drags in Interactive mode are kept in the column; sizes set while
    // ApplyColumnsToView runs, stretched sizes and the zero size of a hidden section leave Width
    // as it was.
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int ALogical, int, int ANewSize) {
        // A stretched section is no width the user chose.
        if (!FApplyingColumns && ANewSize > 0 && ALogical >= 0 && ALogical < int(FColumns.size())
            && FHeader->sectionResizeMode(ALogical) == QHeaderView::Interactive)
            FColumns[size_t(ALogical)]->Width = ANewSize;
        FFooter->update();
    });
}

TCustomComEdit* TGridSubForm::SearchBox() const
{
    return FSearchBox;
}

QWidget* TGridSubForm::ResetFilterBar() const
{
    return FResetFilterBar;
}

QWidget* TGridSubForm::InfoBar() const
{
    return FInfoBar;
}

QWidget* TGridSubForm::LoadingLabel() const
{
    return FLoadingLabel;
}

bool TGridSubForm::MultiSelect() const
{
    // The selection mode is the one source of truth for multiple selection.
    return TreeList->selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TGridSubForm::SetReadOnly(bool AValue)
{
    // Before a table is set, only the flag changes; InitializeEx applies it.
    if (FReadOnly == AValue)
        return;
    FReadOnly = AValue;
    if (FTable)
        UpdateEditMode();
}

// ---------------------------------------------------------------------------
// Initialization

void TGridSubForm::Initialize(TViewItem* AItem, TGridSubFormFieldToShowProc AFieldToShow,
    const TID& ATunedTable, const TGridFormOptions& AIncludeOptions, const TGridFormOptions& AExcludeOptions)
{
    TQelTable* table = AItem->Table();
    WriteLog(table->TableName() + QStringLiteral(".Initialize1.Begin"));
    // Options are the included ones plus the item's, minus the excluded ones, so an exclusion wins
    // over both.
    TGridFormOptions options = AIncludeOptions + AItem->GridFormOptions();
    options = options - AExcludeOptions;
    Initialize(table, options, std::move(AFieldToShow), ATunedTable);
    // Applied after InitializeEx, which may set FReadOnly from the user's write access: a forced
    // read-only grid stays read-only.
    if (AItem->ForceReadOnly())
        SetReadOnly(true);
    for (const TCommand& command : AItem->Commands)
        AddCommand(command);
    // The item's filters are copied, so the item keeps its own.
    if (auto* filters = dynamic_cast<TGridFilters*>(AItem->GridFilters()))
        FGridFilters->AddFiltersCopy(filters);
    // The add and import hooks are replaced only when the item has them; the others below are
    // always taken, even when empty.
    if (AItem->OnAdding)
        OnAdding = AItem->OnAdding;
    if (AItem->OnImporting)
        OnImporting = AItem->OnImporting;
    OnEditing = AItem->OnEditing;
    OnBeforeDeleting = AItem->OnBeforeDeleting;
    OnDeleting = AItem->OnDeleting;
    OnPrint = AItem->OnPrint;
    OnUpdateCommand = AItem->OnUpdateCommand;
    OnUpdateCommands = AItem->OnUpdateCommands;
    WriteLog(table->TableName() + QStringLiteral(".Initialize1.End"));
}

void TGridSubForm::Initialize(TQelTable* ATable, const TGridFormOptions& AOptions,
    TGridSubFormFieldToShowProc AFieldToShow, const TID& ATunedTable)
{
    WriteLog(ATable->TableName() + QStringLiteral(".Initialize2.Begin"));
    InitializeEx(ATable->TableDescription(), ATable, AOptions, std::move(AFieldToShow), nullptr, ATunedTable);
    WriteLog(ATable->TableName() + QStringLiteral(".Initialize2.End"));
}

bool TGridSubForm::DefaultFieldVisible(TQelField* AField) const
{
    // The default against which the caller's AFieldToShow answer is compared; low-level and minor
    // fields are judged later, in GetStdFields.
    if (AField->HasOption(foHidden) || AField->HasOption(foHideByDefault) || AField->HasOption(foTuned))
        return false;
    if (FOptions.Contains(gfoSelectForm) && !AField->HasOption(foShowInSelectForm))
        return false;
    return true;
}

void TGridSubForm::InitializeEx(const QString& AInfo, TQelTable* ATable, const TGridFormOptions& AOptions,
    TGridSubFormFieldToShowProc AFieldToShow, TGridSubFormFilterFieldToShowEvent AOnFilterFieldToShow,
    const TID& ATunedTable)
{
    WriteLog(ATable->TableName() + QStringLiteral(".InitializeEx.Begin"));
    // The table, options and filters the grid works on.
    FTable = ATable;
    FTriggersBaseTable = ATable;
    FOptions = AOptions;
    FTunedTable = ATunedTable;
    FOnFilterFieldToShow = std::move(AOnFilterFieldToShow);
    FGridFilters->SetTable(ATable);
    // Every later change of the filters goes to FiltersChanged with whether it made them stricter.
    FGridFilters->SetOnChange([this](TGridFilters*, bool AMoreStrict) { FiltersChanged(AMoreStrict); });
    // The info bar shows only when there is something to say.
    static_cast<QPushButton*>(FInfoBar)->setText(AInfo);
    FInfoBar->setVisible(!AInfo.isEmpty());
    // The session's modes taken once: low-level mode and whether deleted
    // records show.
    FLowLevelMode = SessionLowLevelMode();
    // Kept so that SettingsChange can tell when the setting changes.
    FShowInactualRecords = AppSettings().ShowDeletedRecords;
    // The tree, the columns, the default sort and the filters the fields ask
    // for, in one update of the tree list and the filters.
    BeginTreeListUpdate();
    FGridFilters->BeginUpdate();
    try {
        TreeList->setHeaderHidden(FOptions.Contains(gfoHideHeader));
        const bool treeParent = ATable->TreeParentField() && ATable->TreeParentField()->Active();
        // Expand buttons show on request, for a tree by an active parent field, or for a table
        // whose options ask for tree lines.
        TreeList->setRootIsDecorated(FOptions.Contains(gfoExpandButtons) || treeParent
            || ATable->Options().Contains(qtoSmallDictionary)
            || ATable->Options().Contains(qtoForceTreeDotLines));
        TreeList->setItemsExpandable(true);
        // Only a table with a record image gets an icon size: 24 with its own 24-pixel list, else
        // 16.
        if (ATable->ImageIndex() >= 0)
            TreeList->setIconSize(ATable->Images24() ? QSize(24, 24) : QSize(16, 16));
        // Only answers that differ from the default are kept: a hidden-by-default field the caller
        // shows goes to FForceShowFields, a shown one it hides to FForceHideFields. GetStdFields
        // applies both lists.
        if (AFieldToShow) {
            for (int i = 0; i < ATable->FieldCount(); ++i) {
                TQelField* field = ATable->Fields(i);
                if (!field->Active() || !field->UserHasReadAccess())
                    continue;
                const bool byDefault = DefaultFieldVisible(field);
                bool show = byDefault;
                AFieldToShow(field, show);
                if (show != byDefault)
                    (show ? FForceShowFields : FForceHideFields).push_back(field);
            }
        }
        UpdateColumns(true);
        WriteLog(ATable->TableName() + QStringLiteral(".CreateSortFields"));
        {
            std::vector<TQelField*> sortFields;
            for (TQelField* field : ATable->SortFieldsByDefault())
                if (field)
                    sortFields.push_back(field);
            bool first = true;
            for (TQelField* field : sortFields) {
                TGridColumn* column = FieldToColumn(field);
                // A sort field with no column gets a hidden one, and FFillHiddenFields makes the
                // fill still load its values so the rows can be sorted.
                if (!column)
                    column = CreateColumn(field, false);
                if (!column->Visible && !Contains(FFillHiddenFields, field))
                    FFillHiddenFields.push_back(field);
                // The first field replaces any sort, each later one is added after it.
                SetColumnSortOrder(column, soAscending, !first);
                first = false;
            }
        }
        WriteLog(ATable->TableName() + QStringLiteral(".ColumnInitials"));
        for (int i = 0; i < ATable->FieldCount(); ++i) {
            auto* field = dynamic_cast<TQelBooleanField*>(ATable->Fields(i));
            if (!field || !field->Active() || !field->UserHasReadAccess())
                continue;
            // Boolean fields may ask for a user filter on true or on false when the grid opens.
            if (field->HasOption(foFilterTrue))
                FGridFilters->Add(field, true, gfkUser);
            if (field->HasOption(foFilterFalse))
                FGridFilters->Add(field, false, gfkUser);
        }
        WriteLog(ATable->TableName() + QStringLiteral(".GridInitials"));
        FHeader->setSectionsMovable(false);
        // With automatic width the columns stretch and their widths are not stored (see the
        // sectionResized handler).
        FHeader->setSectionResizeMode(
            FOptions.Contains(gfoColumnAutoWidth) ? QHeaderView::Stretch : QHeaderView::Interactive);
        TreeList->setSelectionMode(FOptions.Contains(gfoNoMultiSelect)
                ? QAbstractItemView::SingleSelection
                : QAbstractItemView::ExtendedSelection);
    } catch (...) {
        FGridFilters->EndUpdate();
        EndTreeListUpdate();
        throw;
    }
    FGridFilters->EndUpdate();
    EndTreeListUpdate();
    FSearchBox->setVisible(!FOptions.Contains(gfoHideSearchBox));
    // The table's own add and edit forms, if it has them.
    FAddFormExecute = ATable->AddFormExecute();
    FEditFormExecute = ATable->EditFormExecute();
    // A grid the user may not write stays read-only.
    if (!ATable->IsIndependent())
        FReadOnly = !CurrentUserSession().HasWriteAccess(ATable);
    UpdateEditMode();
    // The style-dependent images of the command bar belong to the
    // commands; the tree list re-lays itself out a moment later.
    DeferCall(this, 55, this, &TGridSubForm::TreeListRelayout);
    WriteLog(ATable->TableName() + QStringLiteral(".InitializeEx.End"));
}

// ---------------------------------------------------------------------------
// Columns

TQelField* TGridSubForm::ResolvedField(TQelField* AField)
{
    if (!AField)
        return nullptr;
    TQelFieldLookup* lookup = AField->Lookup();
    // A field shown through a lookup of the referenced table's display-name field resolves to the
    // lookup's own key field; every other field, or a lookup missing any part, resolves to itself.
    if (lookup && lookup->RefTo() && lookup->RefToValueField()
        && lookup->RefToValueField() == static_cast<TQelField*>(lookup->RefTo()->DisplayNameField())
        && lookup->OwnKeyField())
        return lookup->OwnKeyField();
    return AField;
}

TGridColumn* TGridSubForm::FieldToColumn(TQelField* AField) const
{
    // Linear search; the first column of the field wins.
    for (const auto& column : FColumns)
        if (column->Field() == AField)
            return column.get();
    return nullptr;
}

int TGridSubForm::ColumnIndex(const TGridColumn* AColumn) const
{
    // The index in FColumns is also the model's column index; -1 when the column is not there.
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].get() == AColumn)
            return int(i);
    return -1;
}

void TGridSubForm::BeginTreeListUpdate()
{
    // Calls nest: only the outermost begins the model reset.
    if (FTreeListUpdating++ != 0)
        return;
    // The reset loses the view's rows; a pending anchor is older and stays.
    if (!FPendingAnchor)
        FPendingAnchor = ViewAnchor();
    FModel->beginResetModel();
}

void TGridSubForm::EndTreeListUpdate()
{
    // An end without a begin is ignored.
    if (FTreeListUpdating == 0)
        return;
    if (--FTreeListUpdating == 0) {
        FModel->endResetModel();
        // A model reset drops the view's hidden columns, widths and column delegates, so the
        // columns are applied again.
        ApplyColumnsToView();
        // A fill asked for during the update runs now, once.
        if (FFillPending) {
            FFillPending = false;
            Fill(false);
        }
        // The same rows as before when no fill followed.
        if (FPendingAnchor)
            RestoreViewAnchor(*std::exchange(FPendingAnchor, std::nullopt));
    }
}

void TGridSubForm::GetStdFields(
    std::vector<TQelField*>& AVisible, std::vector<TQelField*>& AFastFilters, bool AWithFastFilters)
{
    WriteLog(FTable->TableName() + QStringLiteral(".GetStdFields"));
    const bool selectForm = FOptions.Contains(gfoSelectForm);
    for (int i = 0; i < FTable->FieldCount(); ++i) {
        TQelField* field = FTable->Fields(i);
        if (!field->Active() || !field->UserHasReadAccess())
            continue;
        bool visible;
        // A field the caller forced to show is shown whatever its options.
        if (Contains(FForceShowFields, field)) {
            visible = true;
        } else {
            // Otherwise a field is hidden by its hiding options, outside the select-form set in a
            // select form, as a low-level field outside low-level mode, or as a minor field while
            // minor fields are off (unless a select form shows it), and when forced hidden.
            visible = !(field->HasOption(foHidden) || field->HasOption(foHideByDefault)
                          || field->HasOption(foTuned))
                && !(selectForm && !field->HasOption(foShowInSelectForm))
                && !(field->HasOption(foLowLevel) && !FLowLevelMode)
                && !(field->HasOption(foMinor) && !FShowMinorFields
                    && !(field->HasOption(foShowInSelectForm) && selectForm))
                && !Contains(FForceHideFields, field);
        }
        if (visible)
            AVisible.push_back(field);
        // Fast filters are chosen independently of whether the field shows as a column.
        if (AWithFastFilters) {
            bool offer
                = field->HasOption(foFilter) && !(field->HasOption(foHideFilterInSelectForm) && selectForm);
            // The caller's hook may change the offer, but a password field is turned off after it.
            if (FOnFilterFieldToShow)
                FOnFilterFieldToShow(this, field, offer);
            // Passwords are never offered as a filter.
            if (field->HasOption(foPassword))
                offer = false;
            // A reference to the owner table that is among the adding initial values is not
            // offered as a filter.
            if (offer && dynamic_cast<TQelRefField*>(field) && field->HasOption(foLinkToOwnerTable)
                && Contains(AddingInitialValuesFields, field))
                offer = false;
            if (offer)
                AFastFilters.push_back(field);
        }
    }
}

TGridColumn* TGridSubForm::CreateColumn(TQelField* AField, bool AVisible)
{
    auto column = std::make_unique<TGridColumn>(AField);
    column->Visible = AVisible;
    // Only a visible column can be frozen, and never with automatic width or a tuned table.
    column->Fixed = AVisible && AField->HasOption(foFixed) && !FOptions.Contains(gfoColumnAutoWidth)
        && FTunedTable.isEmpty();
    column->Caption = AField->Caption();
    TGridColumn* result = column.get();
    // Columns stay in the order of their fields.
    const int position = FTable->FieldIndex(AField);
    auto at = std::find_if(FColumns.begin(), FColumns.end(),
        [&](const std::unique_ptr<TGridColumn>& c) { return FTable->FieldIndex(c->Field()) > position; });
    FColumns.insert(at, std::move(column));
    return result;
}

void TGridSubForm::FreeColumn(TGridColumn* AColumn)
{
    // Every cached pointer that may name the column is cleared before its owner in FColumns
    // destroys it.
    FFooterTexts.remove(AColumn);
    if (FPressedColumn == AColumn)
        FPressedColumn = nullptr;
    if (FHotColumn == AColumn)
        FHotColumn = nullptr;
    if (FLastHintColumn == AColumn)
        FLastHintColumn = nullptr;
    if (FHeaderPopupMenuColumn == AColumn)
        FHeaderPopupMenuColumn = nullptr;
    FColumns.erase(std::remove_if(FColumns.begin(), FColumns.end(),
                       [&](const std::unique_ptr<TGridColumn>& c) { return c.get() == AColumn; }),
        FColumns.end());
}

void TGridSubForm::UpdateColumns(bool AWithFastFilters)
{
    WriteLog(FTable->TableName() + QStringLiteral(".UpdateColumns.Begin"));
    // The option turns fast filters off whatever the caller asks.
    if (FOptions.Contains(gfoHideFastFilters))
        AWithFastFilters = false;
    TBusyCursor busy;
    FGridFilters->BeginUpdate();
    try {
        std::vector<TQelField*> visible, fastFilters;
        GetStdFields(visible, fastFilters, AWithFastFilters);
        BeginTreeListUpdate();
        try {
            WriteLog(FTable->TableName() + QStringLiteral(".HideColumns"));
            // Backwards, so freeing a column does not shift the columns still to be visited.
            for (int i = int(FColumns.size()) - 1; i >= 0; --i) {
                TGridColumn* column = FColumns[size_t(i)].get();
                if (Contains(visible, column->Field()))
                    continue;
                // A column that no longer shows but still sorts stays hidden, and its field keeps
                // being loaded by the fill.
                if (column->SortOrder != soNone) {
                    column->Visible = false;
                    if (!Contains(FFillHiddenFields, column->Field()))
                        FFillHiddenFields.push_back(column->Field());
                } else {
                    // A column that neither shows nor sorts is freed.
                    Remove(FFillHiddenFields, column->Field());
                    FreeColumn(column);
                }
            }
            WriteLog(FTable->TableName() + QStringLiteral(".ShowColumns"));
            for (TQelField* field : visible) {
                TGridColumn* column = FieldToColumn(field);
                bool wasVisible = false;
                if (column) {
                    wasVisible = column->Visible;
                    column->Visible = true;
                    Remove(FFillHiddenFields, field);
                } else {
                    column = CreateColumn(field, true);
                }
                // Default width only when the column was not visible before, so a column that
                // stays shown keeps the width the user gave it.
                SetupColumn(column, !wasVisible);
            }
            // Currency names shown as columns.
            for (const auto& column : FColumns)
                if (column->EditorKind == gekCurrency && column->CurrencyNameField
                    && !(FieldToColumn(column->CurrencyNameField)
                        && FieldToColumn(column->CurrencyNameField)->Visible))
                    column->CurrencyNameField = nullptr;
            // Done once per grid: the first visible scrolling column gets room for the tree's
            // indentation and the record image, so a 100-wide column with an indentation of 20 and
            // no image becomes 120.
            if (!FFirstColumnWidthInited) {
                // The tree's lines and the record's image are drawn in the
                // first scrolling column (a fixed column stands in the band
                // beside the tree): that column gets their room.
                for (const auto& column : FColumns) {
                    if (!column->Visible || column->Fixed)
                        continue;
                    if (TreeList->rootIsDecorated())
                        column->Width += TreeList->indentation();
                    if (FTable->ImageIndex() >= 0)
                        column->Width += RecordImageWidth();
                    FFirstColumnWidthInited = true;
                    break;
                }
            }
        } catch (...) {
            // The tree-list update is closed before rethrowing; the outer catch closes the filter
            // update.
            EndTreeListUpdate();
            throw;
        }
        EndTreeListUpdate();
        UpdateFooter();
        if (AWithFastFilters)
            UpdateFastFilters(fastFilters);
        // The text filter's fields are worked out again for the new columns.
        FTextFilterNeedsFields = true;
        Fill(false);
        if (FTextGridFilter)
            UpdateTextFilter();
    } catch (...) {
        FGridFilters->EndUpdate();
        throw;
    }
    FGridFilters->EndUpdate();
    WriteLog(FTable->TableName() + QStringLiteral(".UpdateColumns.End"));
}

void TGridSubForm::UpdateFastFilters(const std::vector<TQelField*>& AFields)
{
    WriteLog(FTable->TableName() + QStringLiteral(".UpdateFastFilters"));
    FFastFiltersBar->BeginUpdate();
    FFastFiltersBar->Clear();
    FPeriodStartField = nullptr;
    FPeriodFinishField = nullptr;
    TQelField* previous = nullptr;
    TFieldPopItem* lastItem = nullptr;
    // Fields are taken in the given order, so pairing and grouping depend on neighbours.
    for (TQelField* field : AFields) {
        auto* ref = dynamic_cast<TQelCustomRefField*>(field);
        // A period-finish field right after a period-start field makes one date item; the finish
        // field's options decide whether past and future dates are offered and whether the item
        // may be empty.
        if (field->HasOption(foDateIsPeriodFinish) && previous && previous->HasOption(foDateIsPeriodStart)) {
            FFastFiltersBar->AddDate(GetLocalizedString(SPeriod), !field->HasOption(foDateNotPast),
                field->HasOption(foDateFuture), !field->HasOption(foRequired));
            FPeriodStartField = previous;
            FPeriodFinishField = field;
            // No reference field after the period item joins an earlier item.
            lastItem = nullptr;
        } else if (field->HasOption(foDateIsPeriodStart)) {
            // Joins the finish field that follows.
        } else if (ref && !ref->GroupingCaption().isEmpty() && lastItem && previous
            && dynamic_cast<TQelCustomRefField*>(previous)
            && static_cast<TQelCustomRefField*>(previous)->GroupingCaption() == ref->GroupingCaption()) {
            std::vector<TQelField*> fields = lastItem->Fields();
            fields.push_back(field);
            lastItem->SetFields(fields);
        } else {
            // A grouped reference field shows its group's caption instead of its own.
            lastItem = FFastFiltersBar->Add({ field });
            if (ref && !ref->GroupingCaption().isEmpty())
                lastItem->SetCaption(ref->GroupingCaption());
        }
        previous = field;
    }
    // A start field with no finish after it gives no item.
    if (FPeriodStartField && !FPeriodFinishField)
        FPeriodStartField = nullptr;
    // Items are bound after the whole list is built, inside one update of the bar.
    BindFastFilterItems();
    FFastFiltersBar->EndUpdate();
}

namespace {

// The status-bar hint of a column: the caption with the measure (the
// session's currency for amounts), the description, and the macro under
// which document templates insert the value.
QString ColumnStatusHint(TQelField* AField, TQelField* AResolved)
{
    // Example: a currency field gives its caption, a comma and the session's currency on the first
    // line, its description on the second, and its macro in braces with a second macro ending in
    // TEXT on the third.
    QString hint = AField->Caption();
    QString measure = AField->Measure();
    if (dynamic_cast<TQelCurrencyField*>(AField) && ApplicationSession())
        measure = ApplicationSession()->CurrencyString();
    if (!measure.isEmpty())
        hint += QStringLiteral(", ") + measure;
    if (!AField->Description().isEmpty())
        hint += u'\n' + AField->Description();
    // The macro comes from the resolved field, so a lookup's display column shows the macro of its
    // own key field.
    const QString macro = AResolved->Macro();
    if (!macro.isEmpty()) {
        hint += u'\n' + GetLocalizedString(SMacro) + QStringLiteral(": {") + macro + u'}';
        if (dynamic_cast<TQelCurrencyField*>(AField))
            hint += QStringLiteral(", {") + macro + QStringLiteral("TEXT}");
    }
    return hint;
}

// A column is set up again when its field changes or it is shown again:
// every editing and display setting goes back to its default first, so
// that nothing of the previous set-up stays.
void ResetColumnSettings(TGridColumn* AColumn)
{
    // ValueType, EditorKind, DisplayFormat and TimeWithSeconds are not reset here;
    // SetupColumnEditor sets them for the field classes it knows.
    AColumn->SetSummaryItem(nullptr);
    AColumn->Sizable = true;
    AColumn->Sortable = true;
    AColumn->EditButtons = gebDefault;
    AColumn->DisplayKind = gdkValue;
    AColumn->ValueCheck = gvcNone;
    AColumn->PasswordEcho = false;
    AColumn->CharCase = 0;
    AColumn->Items.clear();
    AColumn->EnumItems.clear();
    AColumn->HasMinValue = AColumn->HasMaxValue = false;
    AColumn->CurrencyNameField = nullptr;
    AColumn->AutoPost = false;
}

// A text editor echoes a password field masked (except in god mode), else
// forces the case the field's options ask for.
void SetTextCaseRules(TGridColumn* AColumn, TQelField* AField, bool AGodMode)
{
    // A masked password gets no forced case; CharCase 1 is upper case and 2 lower case.
    if (AField->HasOption(foPassword) && !AGodMode) {
        AColumn->PasswordEcho = true;
    } else {
        if (AField->HasOption(foUpperCase))
            AColumn->CharCase = 1;
        else if (AField->HasOption(foLowerCase))
            AColumn->CharCase = 2;
    }
}

// The footer item a field's options ask for (a custom text, the record
// count, the average or the sum), with its number format and alignment.
std::unique_ptr<TGridSummaryItem> ColumnSummaryItem(TQelField* AField)
{
    // One kind by the first option found: custom text, then record count, then average, and the
    // sum otherwise.
    auto item = std::make_unique<TGridSummaryItem>();
    if (AField->HasOption(foFooterCustom))
        item->Kind = skNone;
    else if (AField->HasOption(foFooterRecordCount))
        item->Kind = skCount;
    else if (AField->HasOption(foFooterAverage))
        item->Kind = skAverage;
    else
        item->Kind = skSum;
    QString format;
    if (dynamic_cast<TQelCurrencyField*>(AField))
        format = GridCurrencyDisplayFormat(SessionShowCents() || AField->HasOption(foForceShowCurrencyCents));
    else if (dynamic_cast<TQelBooleanField*>(AField))
        format = QStringLiteral("!9;0;0");
    else if (dynamic_cast<TQelCustomFloatField*>(AField))
        format = QStringLiteral(",0.00;-,0.00");
    else
        format = QStringLiteral(",0;-,0");
    // The label is prepended to the whole format, so it becomes literal prefix text of the first
    // section.
    if (AField->HasOption(foFooterRecordCount))
        format = u' ' + GetLocalizedString(SRecords) + QStringLiteral(": ") + format;
    else if (AField->HasOption(foFooterAverage))
        format = GetLocalizedString(SAve) + u' ' + format;
    item->Format = format;
    // Without any of these options the item keeps its default alignment.
    if (AField->HasOption(foAlignLeft))
        item->Alignment = taLeftJustify;
    else if (AField->HasOption(foAlignCenter))
        item->Alignment = taCenter;
    else if (AField->HasOption(foFooterSummary) || AField->HasOption(foFooterAverage)
        || AField->HasOption(foAlignRight))
        item->Alignment = taRightJustify;
    return item;
}

bool FieldWantsFooter(TQelField* AField)
{
    // Any one of these options gives the column a footer item, unless the grid hides its footer.
    return AField->HasOption(foFooterSummary) || AField->HasOption(foFooterAverage)
        || AField->HasOption(foFooterRecordCount) || AField->HasOption(foFooterCustom);
}

// The width of a column shown for the first time: the field's width option,
// else a width that suits the field's class.
int DefaultColumnWidth(TQelField* AField)
{
    // The width options are checked before the field's class, in this order, so the first one set
    // wins.
    if (AField->HasOption(foWidthShort))
        return 45;
    if (AField->HasOption(foWidthSmall))
        return 70;
    if (AField->HasOption(foWidthSmaller))
        return 85;
    if (AField->HasOption(foWidthLonger))
        return 180;
    if (AField->HasOption(foWidthLong))
        return 380;
    if (AField->HasOption(foWidthLongest))
        return 560;
    if (AField->HasOption(foWidthSuperLong))
        return 1000;
    // Phones are checked before strings, so a phone field gets 120 even if it is also a string
    // field.
    if (dynamic_cast<TQelPhoneField*>(AField))
        return 120;
    if (dynamic_cast<TQelStringField*>(AField))
        return 180;
    if (dynamic_cast<TQelEnumField*>(AField))
        return 150;
    if (dynamic_cast<TQelPercentField*>(AField))
        return 50;
    if (dynamic_cast<TQelColorField*>(AField) || dynamic_cast<TQelBooleanField*>(AField))
        return 50;
    if (dynamic_cast<TQelCustomIntegerField*>(AField) || dynamic_cast<TQelCustomFloatField*>(AField))
        return 70;
    if (dynamic_cast<TQelDateField*>(AField))
        return 98;
    if (dynamic_cast<TQelTimeField*>(AField))
        return AField->HasOption(foTimeFieldUseSeconds) ? 72 : 54;
    // Amounts with cents get 110, without them 90.
    if (dynamic_cast<TQelCurrencyField*>(AField))
        return (SessionShowCents() || AField->HasOption(foForceShowCurrencyCents)) ? 110 : 90;
    return 100;
}

} // namespace

void TGridSubForm::SetupColumn(TGridColumn* AColumn, bool ADefaultWidth)
{
    TQelField* field = AColumn->Field();
    AColumn->Caption = field->Caption();
    AColumn->ImageIndex = field->ImageIndex();
    // Caption, image and hint are refreshed each time, as the field's caption may have changed.
    AColumn->StatusHint = ColumnStatusHint(field, ResolvedField(field));
    ResetColumnSettings(AColumn);
    // The editor may write only when the grid, the field and the user's rights all allow it;
    // otherwise lookups and predefined values get no popup or combo.
    SetupColumnEditor(AColumn, !FReadOnly && !field->ReadOnly() && field->UserHasWriteAccess());
    // Passwords are masked whatever the session, god mode included.
    if (field->HasOption(foPassword))
        AColumn->DisplayKind = gdkPassword;
    AColumn->EditReadOnly = field->ReadOnly() || !field->UserHasWriteAccess();
    AColumn->Alignment = field->Alignment();
    // A footer item only for fields that ask for one, and none when the grid hides its footer.
    if (!FOptions.Contains(gfoHideFooter) && FieldWantsFooter(field))
        AColumn->SetSummaryItem(ColumnSummaryItem(field));
    if (ADefaultWidth) {
        int width = DefaultColumnWidth(field);
        // Dates, times and phones get at least the room of their longest
        // usual value at the grid's font.
        if (dynamic_cast<TQelDateField*>(field) || dynamic_cast<TQelTimeField*>(field)
            || dynamic_cast<TQelPhoneField*>(field))
            width = std::max(width, UsualValueWidth(field));
        AColumn->Width = width;
    }
}

void TGridSubForm::SetupColumnEditor(TGridColumn* AColumn, bool AWritable)
{
    TQelField* field = AColumn->Field();
    const bool godMode = CurrentUserSession().GodMode();
    // Branches are tried in order and the first match decides; a field that matches none keeps its
    // previous ValueType and EditorKind.
    if (field->Lookup() && AWritable) {
        AColumn->ValueType = gvtString;
        AColumn->EditorKind = gekPopup;
    } else if (field->HasOption(foIncrementalButtons)) {
        AColumn->EditorKind = gekSpin;
        AColumn->EditButtons = gebFocusedCellOnly;
        if (auto* integer = dynamic_cast<TQelCustomIntegerField*>(field)) {
            // A limit equal to the smallest or largest 32-bit integer means no limit for the spin
            // editor.
            AColumn->HasMinValue = integer->MinValue() != -2147483647 - 1;
            AColumn->HasMaxValue = integer->MaxValue() != 2147483647;
            AColumn->MinValue = integer->MinValue();
            AColumn->MaxValue = integer->MaxValue();
        }
    } else if (auto* enumField = dynamic_cast<TQelEnumField*>(field)) {
        AColumn->ValueType = gvtInteger;
        AColumn->EditorKind = gekImageCombo;
        if (enumField->Enum())
            for (const auto& item : enumField->Enum()->Items())
                if (!item->IsUnion())
                    AColumn->EnumItems.push_back({ item->ID(), item->ImageIndex(), item->Caption() });
    } else if (dynamic_cast<TQelPercentField*>(field)) {
        AColumn->ValueType = gvtFloat;
        AColumn->EditorKind = gekText;
        AColumn->ValueCheck = gvcNumber;
        AColumn->DisplayKind = gdkPercent;
    } else if (dynamic_cast<TQelColorField*>(field)) {
        AColumn->ValueType = gvtInteger;
        AColumn->EditorKind = gekLabel;
        AColumn->DisplayKind = gdkColor;
    } else if (dynamic_cast<TQelIntegerField*>(field) && field->HasOption(foTimeSeconds)) {
        AColumn->ValueType = gvtInteger;
        AColumn->EditorKind = gekText;
        AColumn->DisplayKind = gdkTimeSeconds;
    } else if (dynamic_cast<TQelIntegerField*>(field) && field->HasOption(foFileSize)) {
        AColumn->ValueType = gvtInteger;
        AColumn->EditorKind = gekText;
        AColumn->DisplayKind = gdkFileSize;
    } else if (dynamic_cast<TQelIntegerField*>(field)) {
        AColumn->ValueType = gvtInteger;
        AColumn->EditorKind = gekText;
        // An integer that is a year is not shown grouped.
        if (!field->HasOption(foIntegerIsYear))
            AColumn->DisplayKind = gdkGroupedInteger;
        AColumn->ValueCheck = gvcInteger;
    } else if (dynamic_cast<TQelPricesField*>(field)) {
        AColumn->ValueType = gvtString;
        AColumn->EditorKind = gekButton;
        AColumn->EditButtons = gebFocusedCellOnly;
    } else if (auto* str = dynamic_cast<TQelStringField*>(field);
               str && str->PredefinedValues() && !str->PredefinedValues()->isEmpty() && AWritable) {
        AColumn->ValueType = gvtString;
        AColumn->EditorKind = gekCombo;
        AColumn->Items = *str->PredefinedValues();
        SetTextCaseRules(AColumn, field, godMode);
    } else if ((dynamic_cast<TQelStringField*>(field) && !dynamic_cast<TQelPhoneField*>(field))
        || dynamic_cast<TQelFormulaField*>(field) || dynamic_cast<TQelTableNameField*>(field)) {
        AColumn->ValueType = gvtString;
        AColumn->EditorKind = gekText;
        SetTextCaseRules(AColumn, field, godMode);
    } else if (dynamic_cast<TQelMemoField*>(field)) {
        AColumn->ValueType = gvtString;
        AColumn->EditorKind = field->HasOption(foMemoGridCellMultiline) ? gekMemo : gekText;
    } else if (dynamic_cast<TQelPhoneField*>(field)) {
        AColumn->ValueType = gvtString;
        AColumn->EditorKind = gekText;
        AColumn->DisplayKind = gdkPhone;
    } else if (dynamic_cast<TQelCustomFloatField*>(field)) {
        AColumn->ValueType = gvtFloat;
        AColumn->EditorKind = gekText;
        AColumn->ValueCheck = gvcNumber;
    } else if (auto* currency = dynamic_cast<TQelCurrencyField*>(field)) {
        AColumn->ValueType = gvtCurrency;
        AColumn->EditorKind = gekCurrency;
        AColumn->DisplayKind = gdkCurrency;
        AColumn->DisplayFormat
            = GridCurrencyDisplayFormat(SessionShowCents() || field->HasOption(foForceShowCurrencyCents));
        TQelField* nameField = currency->CurrencyNameField();
        // The currency name comes from its own column only while that column is visible.
        if (nameField) {
            TGridColumn* nameColumn = FieldToColumn(nameField);
            if (nameColumn && nameColumn->Visible)
                AColumn->CurrencyNameField = nameField;
        }
    } else if (dynamic_cast<TQelDateField*>(field)) {
        AColumn->ValueType = gvtDateTime;
        AColumn->EditorKind = gekDate;
        AColumn->DisplayKind = gdkDate;
    } else if (dynamic_cast<TQelTimeField*>(field)) {
        AColumn->ValueType = gvtDateTime;
        AColumn->EditorKind = gekTime;
        AColumn->DisplayKind = gdkTime;
        AColumn->TimeWithSeconds = field->HasOption(foTimeFieldUseSeconds);
    } else if (dynamic_cast<TQelBooleanField*>(field)) {
        AColumn->ValueType = gvtBoolean;
        AColumn->EditorKind = gekCheck;
        AColumn->AutoPost = field->HasOption(foAutoPost);
    } else if (dynamic_cast<TQelIDField*>(field) || dynamic_cast<TQelCustomRefField*>(field)) {
        AColumn->ValueType = gvtString;
        AColumn->EditorKind = gekText;
    }
}

int TGridSubForm::UsualValueWidth(TQelField* AField) const
{
    // Measured with the tree list's font, which the cells use.
    const QFontMetrics metrics(TreeList->font());
    // The cell's text margins (2 + 2) and the view's own padding.
    constexpr int Margins = 12;
    if (dynamic_cast<TQelPhoneField*>(AField))
        return metrics.horizontalAdvance(QStringLiteral("+7 999 999-99-99")) + Margins;
    if (dynamic_cast<TQelTimeField*>(AField)) {
        // Every time of day at most as wide as its pairs of the widest digit.
        QChar widest = u'0';
        for (char16_t digit = u'1'; digit <= u'9'; ++digit)
            if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
                widest = QChar(digit);
        const QString pair(2, widest);
        QString text = pair + u':' + pair;
        if (AField->HasOption(foTimeFieldUseSeconds))
            text += u':' + pair;
        // Times are measured through the style, not with the fixed margins used for phones and
        // dates.
        return CellWidth(text);
    }
    int width = metrics.horizontalAdvance(QStringLiteral("30.10.2000")) + Margins;
    // The week day drawn after the date (see the cell painting).
    if (AppSettings().SettingsGridDateWeeks) {
        int day = 0;
        for (const QString& name : ShortWeekDayNames())
            day = std::max(day, metrics.horizontalAdvance(name));
        width += 8 + day;
    }
    return width;
}

int TGridSubForm::CellWidth(const QString& AText, const QSize& AImage) const
{
    // The style is asked for the size of an item-view cell with this text, and the image when one
    // is given, at the tree list's font.
    QStyleOptionViewItem option;
    option.initFrom(TreeList);
    option.font = TreeList->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = AText;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.decorationPosition = QStyleOptionViewItem::Left;
    if (!AImage.isEmpty()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = AImage;
    }
    const QSize size
        = TreeList->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), TreeList);
    // 4 pixels beyond the style's size.
    return size.width() + 4;
}

int TGridSubForm::RecordImageWidth() const
{
    // The table's own 24-pixel list, else the global 16-pixel list; 0 when neither exists.
    TCustomImageList* list
        = FTable->Images24() ? FTable->Images24() : (Global() ? Global()->iml16() : nullptr);
    if (!list)
        return 0;
    // A picture of the list stands before the text at its own size.
    const QString text = QStringLiteral("0");
    // The difference of the same cell with and without an image: the image's width plus the
    // style's spacing around it.
    return CellWidth(text, QSize(list->Width(), list->Height())) - CellWidth(text);
}

void TGridSubForm::ApplyColumnsToView()
{
    // FApplyingColumns is true while the widths are set, even if this throws, so the
    // sectionResized handler does not store these widths.
    struct TApplying
    {
        bool& Flag;
        explicit TApplying(bool& AFlag)
            : Flag(AFlag)
        {
            Flag = true;
        }
        ~TApplying() { Flag = false; }
    } applying(FApplyingColumns);
    for (size_t i = 0; i < FColumns.size(); ++i) {
        TGridColumn* column = FColumns[i].get();
        TreeList->setColumnHidden(int(i), !column->Visible);
        // Widths are set only in Interactive mode; stretched sections keep the header's size.
        if (column->Visible && FHeader->sectionResizeMode(int(i)) == QHeaderView::Interactive)
            TreeList->setColumnWidth(int(i), column->Width);
        TreeList->setItemDelegateForColumn(int(i), FDelegates[column->EditorKind].get());
    }
    bool anyFixed = false;
    for (const auto& column : FColumns)
        anyFixed = anyFixed || (column->Visible && column->Fixed);
    // The band is created when the first frozen column shows and kept afterwards; it is only
    // hidden when none remains.
    if (anyFixed && !FFixedBand) {
        FFixedBand = new TFixedBand(this);
        FFixedBand->setObjectName(QStringLiteral("FixedBand"));
        FFixedBand->setModel(FModel);
        // The band shares the model and the selection model, so a row selected in either view is
        // selected in both.
        FFixedBand->setSelectionModel(TreeList->selectionModel());
        FFixedBand->setUniformRowHeights(true);
        FFixedBand->setRootIsDecorated(false);
        FFixedBand->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FFixedBand->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FFixedBand->setSelectionBehavior(QAbstractItemView::SelectRows);
        FFixedBand->setSelectionMode(TreeList->selectionMode());
        FFixedBand->setFont(TreeList->font());
        FFixedBand->setEditTriggers(QAbstractItemView::NoEditTriggers);
        FFixedBand->setVerticalScrollMode(TreeList->verticalScrollMode());
        // The grid scrolls to the current row; the band follows the grid.
        FFixedBand->setAutoScroll(false);
        // The band has its own delegate per editor kind, given to its columns like the grid's.
        for (int k = 0; k < GridEditorKindCount; ++k)
            FBandDelegates[k] = std::make_unique<TGridCellDelegate>(this, TGridEditorKind(k));
        FFixedBand->setItemDelegate(FBandDelegates[gekText].get());
        // The frozen columns sort, filter and open the card as every other column does.
        auto* bandHeader = new TGridHeaderView(this, FFixedBand);
        bandHeader->setSectionsMovable(false);
        bandHeader->setStretchLastSection(false);
        FFixedBand->setHeader(bandHeader);
        // Wheel turns over the band go through eventFilter to the grid.
        FFixedBand->viewport()->installEventFilter(this);
        // The band goes left of the tree list in the body layout.
        static_cast<QHBoxLayout*>(TreeList->parentWidget()->layout())->insertWidget(0, FFixedBand);
        // A click in the band gives the focus (once the band is in place) to the grid: its keys (Ctrl+P
        // and the other commands, the arrows) work there as well.
        FFixedBand->setFocusProxy(TreeList);
        // The grid leads, the band follows (a wheel turned over the band
        // scrolls the grid: eventFilter). Each view lays its rows out in its
        // own time, so the band may not take the grid's value at once (a
        // list that was short scrolled down by a fill: the band's range
        // still that of the short list cuts the value back); it takes it
        // again whenever a range changes, and a value of its own (cut back
        // by its range) never moves the grid.
        const auto follow = [this] {
            QScrollBar* band = FFixedBand->verticalScrollBar();
            const int value = TreeList->verticalScrollBar()->value();
            if (band->value() != value)
                band->setValue(value);
        };
        connect(TreeList->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
        connect(FFixedBand->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
        connect(FFixedBand->verticalScrollBar(), &QScrollBar::rangeChanged, this, follow);
        connect(TreeList->verticalScrollBar(), &QScrollBar::rangeChanged, this, follow);
        // Expanding and collapsing follow from the grid to the band, not back.
        connect(TreeList, &QTreeView::expanded, FFixedBand, &QTreeView::expand);
        connect(TreeList, &QTreeView::collapsed, FFixedBand, &QTreeView::collapse);
    }
    if (FFixedBand) {
        FFixedBand->setVisible(anyFixed);
        FFixedBand->setHeaderHidden(TreeList->isHeaderHidden());
        int width = 0;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            TGridColumn* column = FColumns[i].get();
            const bool inBand = column->Visible && column->Fixed;
            // Each visible column shows in one view only: frozen ones in the band, hidden in the
            // grid.
            FFixedBand->setColumnHidden(int(i), !inBand);
            FFixedBand->setItemDelegateForColumn(int(i), FBandDelegates[column->EditorKind].get());
            if (inBand) {
                FFixedBand->setColumnWidth(int(i), column->Width);
                width += column->Width;
                TreeList->setColumnHidden(int(i), true);
            }
        }
        // The band is as wide as its columns plus 2.
        FFixedBand->setFixedWidth(width + 2);
        FitFixedBand();
    }
}

void TGridSubForm::FitFixedBand()
{
    if (!FFixedBand)
        return;
    auto* band = static_cast<TFixedBand*>(FFixedBand);
    // Both views stand side by side with headers of one height: the band's
    // rows end where the grid's do.
    const int margin
        = std::max(0, band->BottomMargin() + band->viewport()->height() - TreeList->viewport()->height());
    if (margin != band->BottomMargin())
        band->SetBottomMargin(margin);
}

void TGridSubForm::UpdateFooter()
{
    // Cached footer texts are dropped so that they are worked out again for the current columns.
    FFooterTexts.clear();
    FFooter->setVisible(FooterVisible());
    FFooter->update();
}

bool TGridSubForm::FooterVisible() const
{
    for (const auto& column : FColumns)
        if (column->Visible && column->SummaryItem())
            return true;
    return false;
}

std::vector<TGridColumn*> TGridSubForm::SortedColumns() const
{
    std::vector<TGridColumn*> result;
    for (const auto& column : FColumns)
        if (column->SortOrder != soNone)
            result.push_back(column.get());
    // Stable sort by SortIndex, so columns with equal indices keep their column order.
    std::stable_sort(result.begin(), result.end(),
        [](const TGridColumn* A, const TGridColumn* B) { return A->SortIndex < B->SortIndex; });
    return result;
}

void TGridSubForm::SetColumnSortOrder(TGridColumn* AColumn, TGridSortOrder AOrder, bool AAddToSort)
{
    std::vector<TGridColumn*> sorted = SortedColumns();
    // Without adding, every other sort is dropped, and the column keeps its place only if it
    // already sorted.
    if (!AAddToSort) {
        for (TGridColumn* column : sorted)
            if (column != AColumn) {
                column->SortOrder = soNone;
                column->SortIndex = -1;
            }
        sorted.clear();
        if (AColumn->SortOrder != soNone)
            sorted.push_back(AColumn);
    }
    sorted.erase(std::remove(sorted.begin(), sorted.end(), AColumn), sorted.end());
    AColumn->SortOrder = AOrder;
    if (AOrder != soNone)
        sorted.push_back(AColumn);
    else
        AColumn->SortIndex = -1;
    // The original position of a column already sorted is kept.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TGridColumn* A, const TGridColumn* B) {
        // Columns not yet sorted (index -1) go after those already sorted, which keep their order.
        // Example: A 0 and B 1 sort and C is added: C ends at 2; changing B's direction keeps it
        // at 1.
        const int a = A->SortIndex < 0 ? 1 << 20 : A->SortIndex;
        const int b = B->SortIndex < 0 ? 1 << 20 : B->SortIndex;
        return a < b;
    });
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i]->SortIndex = int(i);
    // A hidden column kept only for its sort goes when it no longer sorts.
    if (FTreeListUpdating == 0) {
        std::vector<TGridColumn*> unsorted;
        for (const auto& column : FColumns)
            if (!column->Visible && column->SortOrder == soNone)
                unsorted.push_back(column.get());
        if (!unsorted.empty()) {
            // Refilled, and shown as a sort shows its rows (SortNodes).
            const TViewAnchor anchor = ViewAnchor(false);
            const int top = TreeList->verticalScrollBar()->value();
            BeginTreeListUpdate();
            for (TGridColumn* column : unsorted) {
                Remove(FFillHiddenFields, column->Field());
                FreeColumn(column);
            }
            EndTreeListUpdate();
            Fill(false);
            // The scroll bar's range is that of the new rows once they are
            // laid out (the fill may have done so already).
            TreeList->executeDelayedItemsLayout();
            TreeList->verticalScrollBar()->setValue(top);
            RestoreViewAnchor(anchor);
            FHeader->viewport()->update();
            return;
        }
    }
    if (FTreeListUpdating == 0)
        SortNodes();
    FHeader->viewport()->update();
    FFooter->update();
}

void TGridSubForm::SetSortFields(const std::vector<TQelField*>& AFields)
{
    // Every sort is cleared and the fields sort ascending in the given order; missing columns are
    // created hidden and their fields loaded by the fill.
    BeginTreeListUpdate();
    for (const auto& column : FColumns) {
        column->SortOrder = soNone;
        column->SortIndex = -1;
    }
    int index = 0;
    for (TQelField* field : AFields) {
        TGridColumn* column = FieldToColumn(field);
        if (!column) {
            column = CreateColumn(field, false);
            FFillHiddenFields.push_back(field);
        }
        column->SortOrder = soAscending;
        column->SortIndex = index++;
    }
    EndTreeListUpdate();
    Fill(false);
}

void TGridSubForm::SetEditingCell(TQelField* AField)
{
    TGridColumn* column = FieldToColumn(AField);
    // Nothing moves when the column is hidden or no row is current.
    if (!column || !column->Visible)
        return;
    QModelIndex current = TreeList->currentIndex();
    if (!current.isValid())
        return;
    // The current row stays; only the column changes.
    TreeList->setCurrentIndex(current.sibling(current.row(), ColumnIndex(column)));
}

void TGridSubForm::FullCollapse()
{
    TreeList->collapseAll();
}

// ---------------------------------------------------------------------------
// Edit mode

void TGridSubForm::SetEditingChecked(bool AValue)
{
    // Compared first, so setting the action to the value it already has does not run this again.
    if (FEditingChecked == AValue)
        return;
    FEditingChecked = AValue;
    if (FacEditing->isChecked() != AValue)
        FacEditing->setChecked(AValue);
    UpdateEditMode();
}

void TGridSubForm::SetShowMinorFields(bool AValue)
{
    if (FShowMinorFields == AValue)
        return;
    FShowMinorFields = AValue;
    if (FacShowMinorFields->isChecked() != AValue)
        FacShowMinorFields->setChecked(AValue);
    // Before a table is set only the flag changes.
    if (FTable)
        UpdateColumns(true);
}

void TGridSubForm::UpdateEditMode()
{
    // Cells are editable in a writable grid when the options force it, in low-level mode, or when
    // the table has no edit form, no editing hook is set and editing is checked.
    FCellsEditable = !FReadOnly
        && (FOptions.Contains(gfoForceEditing) || FLowLevelMode
            || (FTable && !FTable->EditFormExecute() && !OnEditing && FEditingChecked));
    TreeList->setEditTriggers(FCellsEditable
            ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                | QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
            : QAbstractItemView::NoEditTriggers);
    // Editing and cell selection select single cells; otherwise whole rows.
    if (FCellsEditable || FOptions.Contains(gfoCellSelect))
        TreeList->setSelectionBehavior(QAbstractItemView::SelectItems);
    else
        TreeList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves between cells only while they can be edited.
    TreeList->setTabKeyNavigation(FCellsEditable);
    TreeList->viewport()->update();
}

// ---------------------------------------------------------------------------
// Page interfaces

void TGridSubForm::Post()
{
    // An open cell editor is committed and closed before the table is posted, so its value reaches
    // the record.
    if (TreeList && TreeList->state() == QAbstractItemView::EditingState) {
        QWidget* editor = TreeList->indexWidget(TreeList->currentIndex());
        // Without an index widget, the focused widget is taken as the editor, unless it is the
        // tree list itself.
        if (!editor)
            editor = QApplication::focusWidget();
        if (editor && editor != TreeList) {
            TreeList->commitData(editor);
            TreeList->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    if (FTable && (FTable->IsInserting() || FTable->IsEditing()))
        PostTable();
    // Leaving edit mode can be held back while FLockExitEditingMode is above zero.
    if (FLockExitEditingMode == 0 && FEditingChecked)
        SetEditingChecked(false);
}

void TGridSubForm::Cancel()
{
    if (FTable) {
        WriteLog(QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".Cancel"));
        if (FTable->IsInserting() || FTable->IsEditing())
            FTable->Cancel();
    }
    if (FLockExitEditingMode == 0 && FEditingChecked)
        SetEditingChecked(false);
}

QString TGridSubForm::GetFormStatus()
{
    // No count of a list that is not open.
    if (NotOpen())
        return QString();
    const int selected = SelectedCount();
    const int count = NodeCount();
    // Fewer than two selected rows show the record count, else both counts: 3 selected of 1250
    // gives the "selected from" text with 3 and the grouped 1250.
    if (selected < 2)
        return GetLocalizedString(SRecords) + QStringLiteral(": ") + IntToStrGrouped(count);
    return FormatLocalizedString(SSelectedFrom, { IntToStrGrouped(selected), IntToStrGrouped(count) });
}

void TGridSubForm::SettingsChange()
{
    if (!FTable)
        return;
    const bool lowLevel = SessionLowLevelMode();
    // A change of low-level mode rebuilds the columns (without touching the fast filters) and the
    // edit mode.
    if (lowLevel != FLowLevelMode) {
        FLowLevelMode = lowLevel;
        UpdateColumns(false);
        UpdateEditMode();
    }
    if (AppSettings().ShowDeletedRecords != FShowInactualRecords) {
        FShowInactualRecords = AppSettings().ShowDeletedRecords;
        // Showing deleted records matters only to tables with an actual-from field, so only those
        // are filled again.
        if (FTable->ActualFrom())
            Fill(false);
    }
    // The rows are laid out again for any other setting that changes their look.
    TreeList->doItemsLayout();
}

// ---------------------------------------------------------------------------
// Commands (TGridCommands)

int TGridSubForm::AddCommand(const TCommand& ACommand)
{
    // The commands object keeps the command; what it returns is passed on.
    return FGridCommands->AddCommand(ACommand);
}

int TGridSubForm::AddCommand(const QString& ACaption, const QString& AHint, int AImageIndex,
    TCommandClickEvent AOnClick, TCommandPlace APlace, TCommandOptions AOptions, QMenu* ADropDownMenu,
    void* AData)
{
    TCommand command;
    command.Caption = ACaption;
    command.Hint = AHint;
    command.ImageIndex = AImageIndex;
    command.OnClick = std::move(AOnClick);
    command.Place = APlace;
    command.Options = AOptions;
    command.DropDownMenu = ADropDownMenu;
    command.Data = AData;
    return AddCommand(command);
}

int TGridSubForm::AddMenuItemCommand(const TCommand& ACommand)
{
    TCommand command = ACommand;
    // A menu item command has no hint and no drop-down menu, whatever the given command holds.
    command.Place = cpMenuItem;
    command.Hint.clear();
    command.DropDownMenu = nullptr;
    return AddCommand(command);
}

int TGridSubForm::AddMenuItemCommand(const QString& ACaption, int AImageIndex, TCommandClickEvent AOnClick,
    TCommandOptions AOptions, void* AData)
{
    return AddCommand(
        ACaption, QString(), AImageIndex, std::move(AOnClick), cpMenuItem, AOptions, nullptr, AData);
}

void TGridSubForm::UpdateCommands()
{
    FGridCommands->UpdateCommands();
}

void TGridSubForm::StartEditing()
{
    FGridCommands->StartEditing();
}

void TGridSubForm::SetTopPanelRightMargin(int AValue)
{
    if (FTopPanelRightMargin == AValue)
        return;
    // The command bar is laid out again for the new margin.
    FTopPanelRightMargin = AValue;
    UpdateCommands();
}

void TGridSubForm::TreeListRelayout(TPostProcTimer*)
{
    // TreeList is cleared in the destructor, so a deferred relayout that runs late does nothing.
    if (TreeList)
        TreeList->doItemsLayout();
}

void TGridSubForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    // The commands are brought up to date each time the grid shows.
    UpdateCommands();
}
