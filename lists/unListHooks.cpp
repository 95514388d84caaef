#include "lists/unListHooks.h"

#include "lists/unGridFilters.h"
#include "shell/base/unViews.h"

void InstallListHooks()
{
    SetGridFiltersFactory([](TQelTable* ATable) -> TOwnedPtr<TNode> {
        TOwnedPtr<TGridFilters> filters = New<TGridFilters>();
        filters->SetTable(ATable);
        return TOwnedPtr<TNode>(filters.release());
    });
}
