#include "lists/unListHooks.h"

#include "lists/unGridCommands.h"
#include "lists/unGridFilters.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "lists/unImportForm.h"
#include "office/unOfficeWriter.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSettings.h"
#include "shell/base/unViews.h"

void InstallListHooks()
{
    // The office writers choose their engine by the program's setting.
    SetPrintEngineSource([] { return AppSettings().PrintEngine; });
    SetGridFiltersFactory([](TQelTable* ATable) -> TOwnedPtr<TNode> {
        TOwnedPtr<TGridFilters> filters = New<TGridFilters>();
        filters->SetTable(ATable);
        return TOwnedPtr<TNode>(filters.release());
    });
    // The main window's table pages are grids of their navigation items.
    TGridPageHooks hooks;
    hooks.Create
        = [](QWidget* AParent, TViewItem* AItem, const TGridFieldToShowProc& AFieldToShow) -> QWidget* {
        auto* grid = new TGridSubForm(AParent);
        try {
            grid->Initialize(AItem, AFieldToShow);
        } catch (...) {
            delete grid;
            throw;
        }
        return grid;
    };
    hooks.SetSkipSelectRecordOnFirstShowing = [](QWidget* APage, bool AValue) {
        if (auto* grid = dynamic_cast<TGridSubForm*>(APage))
            grid->SetSkipSelectRecordOnFirstShowing(AValue);
    };
    hooks.AddIDsToFilters = [](QWidget* APage, const TIDs& AIDs, int AKind) {
        auto* grid = dynamic_cast<TGridSubForm*>(APage);
        if (!grid)
            return false;
        grid->AddIDs(AIDs, AKind);
        return true;
    };
    SetGridPageHooks(std::move(hooks));
    // Choosing a record from below the lists (the formula editor's links).
    SelectRecordFormExecuteHook = SelectRecordFormExecuteFromHook;
    // Printing of the grids' lists and the import wizard of their import
    // command; the other command hooks stay as they are.
    TGridCommandHooks commands = GridCommandHooks();
    commands.Print = [](TGridSubForm* AGrid) { AGrid->PrintRecords(); };
    commands.Import = [](TQelTable* ATable, TIDs& AAdded) {
        const bool finished = ImportFormExecute(TImportFormParams::Create(ATable), AAdded);
        // Records added before a cancel are shown too.
        return finished || !AAdded.isEmpty();
    };
    SetGridCommandHooks(std::move(commands));
}
