/*
 * Keeps the drawn layers of a chart in a list ordered bottom to top. Layers join and leave through
 * SetLayers, and each change to a layer's painting rectangle, visibility or selection reaches its
 * list through Changed or LayerSelectionChanged. While FUpdateLockCount is above zero the list
 * merges the reported rectangles into one union; when the count returns to zero it hands that
 * union to RectChanged and then refreshes every layer's NeedPaintSelected. Painting walks from
 * index 0 up and hit testing from the top down, so the last layer added is drawn over the others
 * and found first.
 */
#include "bookings/unCanvasLayers.h"

#include "bookings/unCanvasOver32.h"

#include <algorithm>

// Example: {0,0,10,10} with {5,5,20,8} gives {0,0,20,10}; an empty B returns A unchanged, even
// when A is empty too.
TRect UnionLayerRect(const TRect& A, const TRect& B)
{
    if (B.IsEmpty())
        return A;
    if (A.IsEmpty())
        return B;
    return TRect { std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
        std::max(A.Bottom, B.Bottom) };
}

// ---------------------------------------------------------------------------
// TLayer

void TLayer::Create()
{
    // The header starts FVisible false; a created layer is shown from the start.
    FVisible = true;
}

void TLayer::BeforeDestruction()
{
    // Leaving the list reports the painting rectangle for a repaint and leaves the list with no
    // pointer to this layer. Clear and the list's BeforeDestruction null FLayers before freeing,
    // so there this returns at once.
    SetLayers(nullptr);
    TItfObject::BeforeDestruction();
}

void TLayer::SetLayers(TLayers* AValue)
{
    if (AValue == FLayers)
        return;
    if (TLayers* old = FLayers) {
        old->Remove(this);
        // FLayers is cleared before the old list is told, so anything reached from Changed already
        // sees the layer as gone (LayerIndex gives -1).
        FLayers = nullptr;
        old->Changed(FPaintingRect);
        if (FSelected)
            old->LayerSelectionChanged();
    }
    if (AValue) {
        // Set before Add so the LayerAdded hook finds the layer bound to this list; Add also
        // enters a selected layer into the selection.
        FLayers = AValue;
        AValue->Add(this);
        AValue->Changed(FPaintingRect);
        if (FSelected)
            AValue->LayerSelectionChanged();
    }
}

void TLayer::SetBoundsRect(const TRect& AValue)
{
    if (AValue == FBoundsRect)
        return;
    FBoundsRect = AValue;
    UpdatePaintingRect();
}

void TLayer::UpdatePaintingRect()
{
    const TRect rect = CalcPaintingRect();
    if (rect == FPaintingRect)
        return;
    const TRect old = FPaintingRect;
    FPaintingRect = rect;
    if (FLayers) {
        // A derived list's index hears of the move, with the old rectangle, before the union of
        // old and new goes out for repainting.
        FLayers->LayerPaintingRectChanged(this, old);
        FLayers->Changed(UnionLayerRect(old, rect));
    }
}

void TLayer::Invalidate()
{
    if (FLayers)
        FLayers->Changed(FPaintingRect);
}

void TLayer::SetSelected(bool AValue)
{
    if (AValue == FSelected)
        return;
    FSelected = AValue;
    if (FLayers) {
        // The list's selection is kept here: a newly selected layer goes to the end, which gives
        // SelectedList its selection order.
        auto& list = FLayers->FSelected;
        if (AValue)
            list.push_back(this);
        else
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    SelectionChanged();
}

void TLayer::SelectionChanged()
{
    if (FLayers)
        FLayers->LayerSelectionChanged();
}

void TLayer::SetVisible(bool AValue)
{
    if (AValue == FVisible)
        return;
    FVisible = AValue;
    if (FLayers)
        FLayers->Changed(FPaintingRect);
}

int TLayer::LayerIndex() const
{
    if (!FLayers)
        return -1;
    const auto& items = FLayers->FItems;
    const auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : int(it - items.begin());
}

bool TLayer::IsVisibleOn(TCanvasOver32& ACanvas)
{
    return ACanvas.RectVisible(FPaintingRect);
}

// ---------------------------------------------------------------------------
// TLayers

void TLayers::BeforeDestruction()
{
    // Never closed: nothing reaches the owner while the list goes.
    BeginUpdate();
    // The items are moved out first so nothing done while freeing a layer finds it in FItems; with
    // FLayers cleared, no layer calls back into the list.
    std::vector<TLayer*> items;
    items.swap(FItems);
    FSelected.clear();
    for (TLayer* layer : items)
        layer->FLayers = nullptr;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        FreeObject(*it);
    TItfObject::BeforeDestruction();
}

void TLayers::Add(TLayer* ALayer)
{
    FItems.push_back(ALayer);
    if (ALayer->FSelected)
        FSelected.push_back(ALayer);
    LayerAdded(ALayer);
}

void TLayers::Remove(TLayer* ALayer)
{
    // Layers leave mostly from the top: search from there.
    const auto it = std::find(FItems.rbegin(), FItems.rend(), ALayer);
    if (it != FItems.rend())
        FItems.erase(std::next(it).base());
    FSelected.erase(std::remove(FSelected.begin(), FSelected.end(), ALayer), FSelected.end());
    LayerRemoved(ALayer);
}

void TLayers::Changed(const TRect& ARect)
{
    if (FHasChangedRect) {
        FChangedRect = UnionLayerRect(FChangedRect, ARect);
    } else {
        FChangedRect = ARect;
        FHasChangedRect = true;
    }
    if (FUpdateLockCount == 0)
        FlushChanged();
}

void TLayers::FlushChanged()
{
    if (!FHasChangedRect)
        return;
    const TRect rect = FChangedRect;
    // Cleared before RectChanged, so a rectangle reported from inside it is handed over by itself
    // rather than merged and lost.
    FHasChangedRect = false;
    FChangedRect = TRect();
    RectChanged(rect);
}

void TLayers::LayerSelectionChanged()
{
    if (FUpdateLockCount == 0)
        SelectionChanged();
}

void TLayers::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored.
    if (FUpdateLockCount <= 0)
        return;
    if (--FUpdateLockCount > 0)
        return;
    FlushChanged();
    SelectionChanged();
}

void TLayers::Clear()
{
    // The bracket closes at the end of the scope, after the layers are freed: the union of all
    // their painting rectangles then goes out once, followed by one SelectionChanged.
    TLayersUpdate update(this);
    std::vector<TLayer*> items;
    items.swap(FItems);
    FSelected.clear();
    for (TLayer* layer : items) {
        Changed(layer->FPaintingRect);
        layer->FLayers = nullptr;
    }
    LayersCleared();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        FreeObject(*it);
}

void TLayers::Paint(TCanvasOver32& ACanvas)
{
    for (TLayer* layer : FItems)
        if (layer->FVisible && layer->IsVisibleOn(ACanvas))
            layer->Paint(ACanvas);
}

TLayer* TLayers::HitTest(int AX, int AY, bool AMouse, int ADownFromIndex) const
{
    // Example: four layers and ADownFromIndex 10 start at index 3; an empty list starts at -1 and
    // returns nullptr.
    int i = ADownFromIndex < 0 ? Count() - 1 : std::min(ADownFromIndex, Count() - 1);
    for (; i >= 0; --i) {
        TLayer* layer = FItems[size_t(i)];
        if (!layer->FVisible || (AMouse && layer->FMouseTransparent))
            continue;
        if (layer->HitTestPoint(AX, AY))
            return layer;
    }
    return nullptr;
}

void TLayers::SelectAll(bool ASelect)
{
    TLayersUpdate update(this);
    if (ASelect) {
        // The loops run over copies, since deselecting erases from FSelected while it would be
        // walked; the bracket turns the per-layer notifications into one SelectionChanged at the
        // end.
        const std::vector<TLayer*> items = FItems;
        for (TLayer* layer : items)
            layer->SetSelected(true);
    } else {
        const std::vector<TLayer*> selected = FSelected;
        for (TLayer* layer : selected)
            layer->SetSelected(false);
    }
}

void TLayers::SelectionChanged()
{
    for (TLayer* layer : FItems)
        layer->FNeedPaintSelected = layer->GetNeedPaintSelected();
}
