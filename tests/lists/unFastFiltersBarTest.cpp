#include "lists/unFastFiltersBar.h"

#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "lists/unGridFilters.h"

#include <gtest/gtest.h>

namespace {

class TBarTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBarTestTable"); }
    TQelStringField* Text = nullptr;
    TQelRefField* Ref = nullptr;

protected:
    TBarTestTable() = default;
    void CreateFields() override
    {
        Text = AddStringField(QStringLiteral("Text"), QStringLiteral("Text"));
        Ref = AddRefField(QStringLiteral("Ref"), QStringLiteral("Ref"), nullptr);
    }
};

struct TBarLog
{
    QStringList Events;
    void Attach(TFastFiltersBar* ABar, TGridFilters* AFilters)
    {
        ABar->OnFiltering = [this](TFastFiltersBar*) { Events << QStringLiteral("filtering"); };
        ABar->OnFiltered = [this](TFastFiltersBar*) { Events << QStringLiteral("filtered"); };
        ABar->OnFilter = [this, AFilters](TFastFiltersBar*, TPopItem*, TGridFilter* AFilter) {
            Events << QStringLiteral("filter");
            AFilters->Append(TOwnedPtr<TGridFilter>(AFilter));
        };
        ABar->OnReset = [this](TFastFiltersBar*, TPopItem*, TGridFilter*) { Events << QStringLiteral("reset"); };
    }
};

// An item's filter goes to the owner's list; resetting frees it through
// OnReset, emptying the popup (a nil filter) frees it without OnReset.
TEST(FastFiltersBarTest, ItemFiltersReachTheOwnerAndLeaveIt)
{
    auto table = TQelTable::CreateIndependent<TBarTestTable>();
    TOwnedPtr<TGridFilters> filters = New<TGridFilters>();
    filters->SetTable(table.get());
    TOwnedPtr<TFastFiltersBar> bar = TFastFiltersBar::CreateEx(nullptr);
    TBarLog log;
    log.Attach(bar.get(), filters.get());
    TFieldPopItem* item = bar->Add({ table->Text });
    EXPECT_EQ(item->Caption(), QStringLiteral("Text"));
    EXPECT_EQ(bar->Count(), 1);

    auto filter = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
    filter->SetText(QStringLiteral("a"));
    item->SetGridFilter(filter.release());
    EXPECT_TRUE(item->FilterActive());
    EXPECT_TRUE(bar->AnyFilterActive());
    EXPECT_EQ(filters->FilterCount(), 1);
    EXPECT_EQ(log.Events, (QStringList { "filtering", "filter", "filtered" }));

    log.Events.clear();
    item->Reset();
    EXPECT_FALSE(item->FilterActive());
    EXPECT_EQ(filters->FilterCount(), 0);
    EXPECT_EQ(log.Events, (QStringList { "filtering", "reset", "filtered" }));

    auto second = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
    second->SetText(QStringLiteral("b"));
    item->SetGridFilter(second.release());
    log.Events.clear();
    item->SetGridFilter(nullptr);
    EXPECT_EQ(filters->FilterCount(), 0);
    EXPECT_EQ(log.Events, (QStringList { "filtering", "filtered" }));
    // No filter before and none after: nothing at all.
    log.Events.clear();
    item->SetGridFilter(nullptr);
    EXPECT_TRUE(log.Events.isEmpty());
}

TEST(FastFiltersBarTest, TenItemsInOneUpdateRebuildOnceAndAnEmptyReferenceHides)
{
    auto table = TQelTable::CreateIndependent<TBarTestTable>();
    auto empty = TQelTable::CreateIndependent<TBarTestTable>();
    TOwnedPtr<TFastFiltersBar> bar = TFastFiltersBar::CreateEx(nullptr);
    const int before = bar->RefreshCount();
    bar->BeginUpdate();
    for (int i = 0; i < 10; ++i)
        bar->Add({ table->Text });
    bar->EndUpdate();
    EXPECT_EQ(bar->RefreshCount(), before + 1);
    EXPECT_EQ(bar->Count(), 10);
    bar->Clear();
    EXPECT_EQ(bar->Count(), 0);
    EXPECT_FALSE(bar->AnyItemVisible());

    // A reference over an empty table gets no button.
    table->Ref->SetRefTo(empty.get());
    TFieldPopItem* item = bar->Add({ table->Ref });
    EXPECT_FALSE(item->Visible());
    EXPECT_FALSE(bar->AnyItemVisible());
    TSpecialPopItem* date = bar->AddDate(QStringLiteral("Период"), false, true, true);
    EXPECT_EQ(date->Kind(), fkDate);
    EXPECT_FALSE(date->DatePast());
    EXPECT_TRUE(date->DateFuture());
    EXPECT_TRUE(date->AcceptEmptyValues());
    EXPECT_TRUE(bar->AnyItemVisible());

    // An item frees a filter that no list took.
    auto orphan = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
    date->BindGridFilter(orphan.release());
    bar.reset();
}

} // namespace
