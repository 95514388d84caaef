#include "lists/unFastFiltersBar.h"

#include "engine/unQelField.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelTable.h"
#include "lists/unGridFilters.h"

// ---------------------------------------------------------------------------
// TPopItem

TFastFiltersBar* TPopItem::Bar() const
{
    return dynamic_cast<TFastFiltersBar*>(Owner());
}

void TPopItem::SetGridFilter(TGridFilter* AFilter)
{
    if (!FGridFilter && !AFilter)
        return;
    TFastFiltersBar* bar = Bar();
    if (bar && bar->OnFiltering)
        bar->OnFiltering(bar);
    TGridFilter* old = FGridFilter;
    if (old && old != AFilter) {
        FGridFilter = nullptr;
        FreeObject(old);
    }
    FGridFilter = AFilter;
    if (AFilter && bar && bar->OnFilter)
        bar->OnFilter(bar, this, AFilter);
    if (bar && bar->OnFiltered)
        bar->OnFiltered(bar);
    if (bar)
        bar->RefreshButtons();
}

void TPopItem::Reset()
{
    TFastFiltersBar* bar = Bar();
    if (bar && bar->OnFiltering)
        bar->OnFiltering(bar);
    TGridFilter* filter = FGridFilter;
    if (bar && bar->OnReset)
        bar->OnReset(bar, this, filter);
    FGridFilter = nullptr;
    FreeObject(filter);
    if (bar && bar->OnFiltered)
        bar->OnFiltered(bar);
    if (bar)
        bar->RefreshButtons();
}

void TPopItem::BeforeDestruction()
{
    // A filter that no list took is the item's own.
    if (FGridFilter && !FGridFilter->Owner())
        FreeObject(FGridFilter);
    FGridFilter = nullptr;
    TNode::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// TFieldPopItem

bool TFieldPopItem::Visible() const
{
    if (FFields.size() != 1)
        return true;
    auto* ref = dynamic_cast<TQelCustomRefField*>(FFields.front());
    if (!ref || !ref->RefTo())
        return true;
    ref->RefTo()->CheckReferenced();
    return ref->RefTo()->RecordCount() > 0;
}

// ---------------------------------------------------------------------------
// TFastFiltersBar

TOwnedPtr<TFastFiltersBar> TFastFiltersBar::CreateEx(QWidget* AContainer)
{
    TOwnedPtr<TFastFiltersBar> bar = New<TFastFiltersBar>();
    bar->FContainer = AContainer;
    bar->RefreshButtons();
    return bar;
}

TFieldPopItem* TFastFiltersBar::Add(const std::vector<TQelField*>& AFields)
{
    TOwnedPtr<TFieldPopItem> item = New<TFieldPopItem>();
    item->SetFields(AFields);
    if (!AFields.empty() && AFields.front())
        item->SetCaption(AFields.front()->Caption());
    return AdoptSub(std::move(item));
}

TSpecialPopItem* TFastFiltersBar::AddDate(const QString& ACaption, bool APast, bool AFuture, bool AAcceptEmptyValues)
{
    TOwnedPtr<TSpecialPopItem> item = New<TSpecialPopItem>();
    item->SetCaption(ACaption);
    item->SetKind(fkDate);
    item->SetDatePast(APast);
    item->SetDateFuture(AFuture);
    item->SetAcceptEmptyValues(AAcceptEmptyValues);
    return AdoptSub(std::move(item));
}

void TFastFiltersBar::Clear()
{
    BeginUpdate();
    ClearSub();
    EndUpdate();
}

void TFastFiltersBar::EndUpdate()
{
    if (FLockCount > 0)
        --FLockCount;
    if (FLockCount == 0 && FNeedRefreshButtons)
        RefreshButtons();
}

void TFastFiltersBar::RefreshButtons()
{
    if (FLockCount > 0) {
        FNeedRefreshButtons = true;
        return;
    }
    FNeedRefreshButtons = false;
    ++FRefreshCount;
    if (OnButtonsRefreshed)
        OnButtonsRefreshed(this);
}

bool TFastFiltersBar::AnyFilterActive() const
{
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (static_cast<TPopItem*>(n)->FilterActive())
            return true;
    return false;
}

bool TFastFiltersBar::AnyItemVisible() const
{
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (static_cast<TPopItem*>(n)->Visible())
            return true;
    return false;
}

void TFastFiltersBar::SetBottom(int AValue)
{
    if (FBottom == AValue)
        return;
    FBottom = AValue;
    RefreshButtons();
}

void TFastFiltersBar::SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub)
{
    TNode::SubLocationChanged(AAddedSub, ARemovedSub);
    RefreshButtons();
}
