/*
 * Checks that after InstallListHooks, each table item added to a TViewsContainer carries a
 * TGridFilters bound to its table and holding no filters, while with the grid-filters factory
 * cleared it gets none. The factory is cleared again at the end so that the global hook does not
 * reach other tests.
 */
#include "lists/unListHooks.h"

#include "engine/unQelTable.h"
#include "lists/unGridFilters.h"
#include "shell/base/unViews.h"

#include <gtest/gtest.h>

namespace {

class TListHooksTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TListHooksTestTable"); }

protected:
    TListHooksTestTable() = default;
};

// A table item of the navigation gets an empty filter list bound to its
// table; without the hooks it gets none.
TEST(ListHooksTest, TableItemsGetFiltersBoundToTheirTable)
{
    auto table = TQelTable::CreateIndependent<TListHooksTestTable>();
    {
        SetGridFiltersFactory(nullptr);
        TViewsContainer container(nullptr, nullptr);
        EXPECT_EQ(container.Columns(0)->AddCell()->Add(table.get())->GridFilters(), nullptr);
    }
    InstallListHooks();
    {
        TViewsContainer container(nullptr, nullptr);
        TViewItem* item = container.Columns(0)->AddCell()->Add(table.get());
        auto* filters = dynamic_cast<TGridFilters*>(item->GridFilters());
        ASSERT_NE(filters, nullptr);
        EXPECT_EQ(filters->Table(), table.get());
        EXPECT_FALSE(filters->HasFilters());
    }
    SetGridFiltersFactory(nullptr);
}

} // namespace
