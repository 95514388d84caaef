// Layers of a time chart: independent drawn objects (the bars) that the
// chart paints above its grid, hit-tests under the mouse and selects.
//
// A layer belongs to at most one list; the list owns its layers and frees
// them when cleared or freed. A list reports the rectangles its layers
// change (RectChanged) and its selection changes (SelectionChanged):
// rectangles reported inside an update bracket are merged into one union
// handed over when the outermost bracket closes, and every outermost close
// refreshes the selection. Freeing the list opens a bracket that never
// closes, so nothing is reported while it is torn down.
//
// User interface thread only.
#pragma once

#include "common/cuClasses.h"
#include "common/cuTypes.h"

#include <QString>
#include <typeinfo>
#include <vector>

class TCanvasOver32;
class TCustomMatrix;
class TLayer;
class TLayers;

// The class reference of layers: TLayerClass::Of<T>() gives the one object
// per class. Compare references by address.
struct TLayerClass
{
    bool (*IsInstance)(const TLayer* ALayer);
    // Two-phase creation of an instance; nil for a class that needs
    // arguments.
    TOwnedPtr<TLayer> (*Construct)();
    // The exact class.
    const std::type_info* Type;
    template <class T> static const TLayerClass* Of();
};

class TLayer : public TItfObject
{
    friend struct TObjectFactory;
    friend class TLayers;

public:
    QString ClassName() const override { return QStringLiteral("TLayer"); }

    TLayers* Layers() const { return FLayers; }
    // Removes the layer from its list (and its selection), adds it at the
    // top of the new one with its selection state; both lists get its
    // painting rectangle.
    void SetLayers(TLayers* AValue);
    TRect BoundsRect() const { return FBoundsRect; }
    // A different rectangle recomputes the painting rectangle.
    void SetBoundsRect(const TRect& AValue);
    TRect PaintingRect() const { return FPaintingRect; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool AValue);
    bool NeedPaintSelected() const { return FNeedPaintSelected; }
    bool Visible() const { return FVisible; }
    // A change reports the painting rectangle, also while hidden.
    void SetVisible(bool AValue);
    bool MouseTransparent() const { return FMouseTransparent; }
    void SetMouseTransparent(bool AValue) { FMouseTransparent = AValue; }
    // The index in the list; -1 without one.
    int LayerIndex() const;
    QString Hint() { return GetHint(); }

    bool HitTest(int AX, int AY) { return HitTestPoint(AX, AY); }
    void Paint(TCanvasOver32& ACanvas) { DoPaint(ACanvas); }
    // Reports the painting rectangle to the list (a repaint).
    void Invalidate();
    // Recomputes the painting rectangle (slot 1) and reports the union of
    // the old and the new one when it changed.
    void UpdatePaintingRect();

    virtual bool GetNeedPaintSelected() { return FSelected; }
    virtual TRect CalcPaintingRect() { return FBoundsRect; }
    virtual bool HitTestPoint(int AX, int AY) { return FBoundsRect.Contains(TPoint { AX, AY }); }
    virtual void DoPaint(TCanvasOver32& ACanvas) { (void)ACanvas; }
    virtual QString GetHint() { return {}; }
    // Tells the list, which notifies its owner unless updates are locked.
    virtual void SelectionChanged();
    virtual bool IsVisibleOn(TCanvasOver32& ACanvas);

protected:
    TLayer() = default;
    void Create() override;
    void BeforeDestruction() override;

    TLayers* FLayers = nullptr;
    TRect FBoundsRect;
    TRect FPaintingRect;
    bool FMouseTransparent = false;
    bool FSelected = false;
    bool FNeedPaintSelected = false;
    bool FVisible = false;
};

class TLayers : public TItfObject
{
    friend struct TObjectFactory;
    friend class TLayer;

public:
    QString ClassName() const override { return QStringLiteral("TLayers"); }

    TCustomMatrix* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    TLayer* Items(int AIndex) const { return FItems[size_t(AIndex)]; }
    // The first selected layer, or none.
    TLayer* Selected() const { return FSelected.empty() ? nullptr : FSelected.front(); }
    // The selected layers in selection order.
    const std::vector<TLayer*>& SelectedList() const { return FSelected; }
    int UpdateLockCount() const { return FUpdateLockCount; }

    void BeginUpdate() { ++FUpdateLockCount; }
    // The outermost end hands the changed rectangle over, then refreshes
    // the selection.
    void EndUpdate();
    // Frees every layer inside an update bracket.
    void Clear();
    // Paints, from index 0 up, every visible layer that touches the buffer.
    virtual void Paint(TCanvasOver32& ACanvas);
    // From ADownFromIndex (negative: the top) down to 0: the first visible
    // layer (not mouse-transparent when AMouse) that accepts the point.
    TLayer* HitTest(int AX, int AY, bool AMouse, int ADownFromIndex = -1) const;
    void SelectAll(bool ASelect);
    void Unselect() { SelectAll(false); }

    // Slot 0: the union of changed rectangles; nothing here.
    virtual void RectChanged(const TRect& ARect) { (void)ARect; }
    // Slot 1: sets every layer's NeedPaintSelected from its slot 0.
    virtual void SelectionChanged();

protected:
    explicit TLayers(TCustomMatrix* AOwner)
        : FOwner(AOwner)
    {
    }
    void BeforeDestruction() override;

    // A layer reports a rectangle; outside a bracket it goes on at once.
    void Changed(const TRect& ARect);
    // A layer's selection changed.
    void LayerSelectionChanged();
    // Hooks for a derived list that keeps an index of its layers.
    virtual void LayerAdded(TLayer* ALayer) { (void)ALayer; }
    virtual void LayerRemoved(TLayer* ALayer) { (void)ALayer; }
    virtual void LayerPaintingRectChanged(TLayer* ALayer, const TRect& AOld) { (void)ALayer, (void)AOld; }
    // Every layer left the list at once (Clear).
    virtual void LayersCleared() { }

    TCustomMatrix* FOwner = nullptr;
    std::vector<TLayer*> FItems;
    std::vector<TLayer*> FSelected;
    int FUpdateLockCount = 0;
    bool FHasChangedRect = false;
    TRect FChangedRect;

private:
    void FlushChanged();
    void Remove(TLayer* ALayer);
    void Add(TLayer* ALayer);
};

// BeginUpdate and EndUpdate of a layer list as a scope.
class TLayersUpdate
{
public:
    explicit TLayersUpdate(TLayers* ALayers)
        : FLayers(ALayers)
    {
        FLayers->BeginUpdate();
    }
    ~TLayersUpdate() { FLayers->EndUpdate(); }
    TLayersUpdate(const TLayersUpdate&) = delete;
    TLayersUpdate& operator=(const TLayersUpdate&) = delete;

private:
    TLayers* FLayers;
};

// The union of two rectangles where an empty one adds nothing.
TRect UnionLayerRect(const TRect& A, const TRect& B);

template <class T> const TLayerClass* TLayerClass::Of()
{
    static_assert(std::is_base_of_v<TLayer, T>);
    static const TLayerClass cls {
        [](const TLayer* ALayer) { return dynamic_cast<const T*>(ALayer) != nullptr; },
        []() -> TOwnedPtr<TLayer> (*)() {
            if constexpr (!std::is_abstract_v<T> && TObjectFactory::CanConstruct<T>)
                return []() -> TOwnedPtr<TLayer> { return New<T>(); };
            else
                return nullptr;
        }(),
        &typeid(T),
    };
    return &cls;
}
