// The record card's sub-table tabs: a grid of the records of another
// table that refer to this card's record, made on the tab's first show.
#include "card/unEditForm.h"

#include "common/cuLog.h"
#include "controls/baBorderedControl.h"
#include "engine/unQelIDFields.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"

// Registers a sub-table; its grid is built only on the tab's first show. When ATab is given, that
// tab's show and hide handlers are replaced and no new tab is added. The returned pointer stays
// valid until FreeSubTables, because FSubTables owns each entry through unique_ptr.
TEditFormSubTable* TEditForm::AddSubTableTab(const QString& ACaption, int AImageIndex,
    TQelCustomRefField* ASubTableField, TEditFormSubTableInitProc AInitProc,
    TEditFormSubTableRecordProc ARecordProc, TEditFormTabObject* ATab)
{
    WriteLog(LogPrefix() + QStringLiteral(".CreateSubTable ") + ASubTableField->FieldName());
    auto subTable = std::make_unique<TEditFormSubTable>();
    subTable->SubTableField = ASubTableField;
    subTable->InitProc = std::move(AInitProc);
    subTable->RecordProc = std::move(ARecordProc);
    TEditFormTabObject* tab = ATab;
    const auto show = [this](TEditFormTabObject* ASender) { SubTableTabShow(ASender); };
    const auto hide = [this](TEditFormTabObject* ASender) { SubTableTabHide(ASender); };
    if (tab) {
        tab->OnShow = show;
        tab->OnHide = hide;
    } else
        tab = AddTab(ACaption, AImageIndex, 0, show, hide);
    subTable->Tab = tab;
    FSubTables.push_back(std::move(subTable));
    return FSubTables.back().get();
}

// Linear search; returns nullptr for tabs that are not sub-table tabs.
TEditFormSubTable* TEditForm::SubTableOfTab(TEditFormTabObject* ATab) const
{
    for (const std::unique_ptr<TEditFormSubTable>& subTable : FSubTables)
        if (subTable->Tab == ATab)
            return subTable.get();
    return nullptr;
}

void TEditForm::SubTableTabShow(TEditFormTabObject* ATab)
{
    WriteLog(QStringLiteral("EditForm.SubTableTabShow"));
    TEditFormSubTable* subTable = SubTableOfTab(ATab);
    if (!subTable)
        return;
    // The grid is built once; later shows only toggle SetFormShowing.
    if (!subTable->GridSubForm) {
        auto* grid = new TGridSubForm(ATab->Panel());
        subTable->GridSubForm = grid;
        grid->setWindowTitle(GetTabCaption(ATab));
        InitTabFormMargins(grid);
        // Before a row is added, NeedRecordExisting runs, since new rows take the card's record ID
        // as their reference value.
        grid->OnAdding = [this](QWidget*, bool, bool&) { NeedRecordExisting(); };
        grid->AddingInitialValuesFields = { subTable->SubTableField };
        // This placeholder is overwritten with the record ID by RenewSubTableFilter below.
        grid->AddingInitialValues = { Variant() };
        // InitProc runs before the filter is added, so its settings on the grid are in place
        // first.
        if (subTable->InitProc)
            subTable->InitProc(grid);
        grid->SetSkipSelectRecordOnFirstShowing(true);
        RenewSubTableFilter(subTable);
        grid->show();
    }
    subTable->GridSubForm->SetFormShowing(true);
}

void TEditForm::SubTableTabHide(TEditFormTabObject* ATab)
{
    TEditFormSubTable* subTable = SubTableOfTab(ATab);
    if (subTable && subTable->GridSubForm)
        subTable->GridSubForm->SetFormShowing(false);
}

// Replaces the grid's internal filter on the reference field with one selecting FRecordID, or the
// ID that RecordProc turns it into, and makes that ID the initial value of new rows. Does nothing
// before the grid is built.
void TEditForm::RenewSubTableFilter(TEditFormSubTable* ASubTable)
{
    TGridSubForm* grid = ASubTable->GridSubForm;
    if (!grid || !grid->GridFilters())
        return;
    TGridFilters* filters = grid->GridFilters();
    filters->BeginUpdate();
    // EndUpdate runs on both the normal and the exception path, so a throwing RecordProc or filter
    // call does not leave the filters in update mode.
    try {
        if (TGridFilter* old = filters->Find(ASubTable->SubTableField, { gfkInternal }))
            FreeObject(old);
        TID id = FRecordID;
        if (ASubTable->RecordProc)
            ASubTable->RecordProc(grid, id);
        filters->Add(ASubTable->SubTableField, id, gfkInternal, agfmInclude);
        if (grid->AddingInitialValues.empty())
            grid->AddingInitialValues.resize(1);
        grid->AddingInitialValues[0] = id;
    } catch (...) {
        filters->EndUpdate();
        throw;
    }
    filters->EndUpdate();
}

void TEditForm::RenewSubTableFilters()
{
    for (const std::unique_ptr<TEditFormSubTable>& subTable : FSubTables)
        RenewSubTableFilter(subTable.get());
}

void TEditForm::FreeSubTables()
{
    for (const std::unique_ptr<TEditFormSubTable>& subTable : FSubTables) {
        // Each grid is deleted before the list is cleared, so no entry outlives its grid.
        delete subTable->GridSubForm;
        subTable->GridSubForm = nullptr;
    }
    FSubTables.clear();
}

bool TEditForm::CancelGridEditing(QWidget* AFocus)
{
    // Walks from the focused widget up to the card. The first grid with a table decides the
    // result: it cancels that table's pending insert or edit and returns true, or returns false
    // when nothing is pending. Grids without a table are skipped.
    for (QWidget* w = AFocus; w && w != this; w = w->parentWidget()) {
        auto* grid = dynamic_cast<TGridSubForm*>(w);
        if (!grid || !grid->Table())
            continue;
        TQelTable* table = grid->Table();
        if (!table->IsInserting() && !table->IsEditing())
            return false;
        table->Cancel();
        return true;
    }
    return false;
}
