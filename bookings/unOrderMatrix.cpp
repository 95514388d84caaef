/*
 * Draws the booking chart's order bars and keeps two indexes that let painting and overlap checks
 * touch only nearby data. TOrderLayers files every layer under the 256-pixel squares its extent
 * covers, then a paint collects the layers near the clip rectangle and paints them in the order
 * they were added. The same layer list also feeds the matrix's row index (node to bars): bars join
 * it when added and leave it when removed or moved, and FindIntersectedOrderLayers reads it. A
 * timer driven by the selection style animates the selected bars' frame, and mouse and key
 * handlers turn a hit bar into an order selection or an edit.
 */
#include "bookings/unOrderMatrix.h"

#include "common/cuUtils.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baKitGlobals.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

// Alpha of the strip drawn in the top header under each selected bar.
constexpr int GSelectedStripAlpha = 90;
// Timer intervals in milliseconds: one step of the moving dashes, or one phase of a blinking
// frame.
constexpr int GMoveDashInterval = 110;
constexpr int GBlinkInterval = 330;

} // namespace

// The chart's layer list keeps the row index of the order bars and a
// paint index: every layer is filed under the 256-pixel squares its extent
// (the painting rectangle, widened for an order bar to its image and text
// limit) covers, a very wide or tall one in a short list of its own, so a
// paint visits only the layers near the painted rectangle, in paint order.
class TOrderLayers : public TLayersEx
{
    // Rows are filed by extent, not by painting rectangle alone, so a bar's image and overflowing
    // name are found when only they cross the painted area.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrderLayers"); }

    // The layer's extent changed without its painting rectangle.
    void Reindex(TLayer* ALayer)
    {
        // Unfile uses the stored old extent to find the squares, so it must run before File
        // recomputes the extent.
        Unfile(ALayer);
        File(ALayer);
    }

    void Paint(TCanvasOver32& ACanvas) override
    {
        const TRect area = ACanvas.ClipRect();
        if (area.IsEmpty())
            return;
        if (FStale)
            Rebuild();
        // A new stamp per paint lets one entry filed under several squares be taken once: an entry
        // spanning squares (0,0) and (1,0) is met twice but pushed only the first time.
        ++FStamp;
        std::vector<TEntry*> found;
        // The lists hold the entries themselves: no look-up in the map of
        // every layer, whose size would show in the cost of a paint.
        auto take = [&](TEntry* AEntry) {
            TEntry& e = *AEntry;
            if (e.Stamp == FStamp)
                return;
            e.Stamp = FStamp;
            // Half-open test: an extent whose Right equals area.Left does not touch the area.
            if (e.Extent.Right > area.Left && e.Extent.Left < area.Right && e.Extent.Bottom > area.Top
                && e.Extent.Top < area.Bottom)
                found.push_back(&e);
        };
        for (TEntry* entry : FWide)
            take(entry);
        // Right and Bottom are exclusive, so the last covered pixel (Right - 1) picks the last
        // square: an area 0..512 covers squares 0 and 1, not 2.
        const int cx0 = Chunk(area.Left), cx1 = Chunk(area.Right - 1);
        const int cy0 = Chunk(area.Top), cy1 = Chunk(area.Bottom - 1);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const auto it = FChunks.find(Key(cx, cy));
                if (it != FChunks.end())
                    for (TEntry* entry : it->second)
                        take(entry);
            }
        // Order grows with each addition, so sorting by it restores paint order regardless of
        // which square or list an entry came from.
        std::sort(
            found.begin(), found.end(), [](const TEntry* A, const TEntry* B) { return A->Order < B->Order; });
        for (TEntry* e : found)
            if (e->Layer->Visible() && e->Layer->IsVisibleOn(ACanvas))
                e->Layer->Paint(ACanvas);
    }

protected:
    using TLayersEx::TLayersEx;
    TOrderMatrix* Matrix() const { return static_cast<TOrderMatrix*>(FOwner); }
    void LayerAdded(TLayer* ALayer) override
    {
        // The entry is made even when the layer ends up unfiled (empty extent); such a layer is
        // never collected by Paint.
        TEntry& e = FEntries[ALayer];
        e.Layer = ALayer;
        e.Order = ++FOrder;
        File(ALayer);
        // A bar added before it has a node is skipped by IndexAdd; SetPosition adds it once a node
        // is set.
        if (auto* bar = dynamic_cast<TCustomOrderLayer*>(ALayer))
            Matrix()->IndexAdd(bar);
    }
    void LayerRemoved(TLayer* ALayer) override
    {
        Unfile(ALayer);
        FEntries.erase(ALayer);
        if (auto* bar = dynamic_cast<TCustomOrderLayer*>(ALayer))
            Matrix()->IndexRemove(bar);
    }
    void LayerPaintingRectChanged(TLayer* ALayer, const TRect&) override { Reindex(ALayer); }
    void LayersCleared() override
    {
        // Everything is dropped at once, so no stale flag is left to trigger a rebuild of an empty
        // index.
        FEntries.clear();
        FChunks.clear();
        FWide.clear();
        FStale = false;
        Matrix()->IndexClear();
    }

private:
    static constexpr int GChunkShift = 8;
    static constexpr int GWideChunks = 16;
    struct TEntry
    {
        TLayer* Layer = nullptr;
        uint64_t Order = 0;
        uint64_t Stamp = 0;
        TRect Extent;
        bool Filed = false;
        bool Wide = false;
    };
    static int Chunk(int AValue) { return AValue >> GChunkShift; }
    // Each coordinate goes through uint32_t so a negative square number fills only its own 32
    // bits: (-1, 0) and (0, -1) give different keys.
    static uint64_t Key(int ACx, int ACy) { return (uint64_t(uint32_t(ACx)) << 32) | uint32_t(ACy); }
    static TRect ExtentOf(TLayer* ALayer)
    {
        // Only order bars widen past their painting rectangle; every other layer is filed by that
        // rectangle.
        if (auto* bar = dynamic_cast<TCustomOrderLayer*>(ALayer))
            return bar->ExtentRect();
        return ALayer->PaintingRect();
    }
    // Inside an update bracket (a refill adds, moves and frees many bars)
    // the index is not kept: it is made again once, at the next paint.
    bool Deferred()
    {
        if (UpdateLockCount() <= 0)
            return false;
        // Marks the index stale so the next Paint rebuilds it from FItems before reading it.
        FStale = true;
        return true;
    }
    void Rebuild()
    {
        // Filed flags are reset first so that Unfile, after the rebuild, only looks for layers
        // FileNow really placed.
        FStale = false;
        FChunks.clear();
        FWide.clear();
        for (auto& [layer, e] : FEntries)
            e.Filed = false;
        for (TLayer* layer : FItems)
            FileNow(layer);
    }
    void File(TLayer* ALayer)
    {
        if (!Deferred())
            FileNow(ALayer);
    }
    void FileNow(TLayer* ALayer)
    {
        TEntry& e = FEntries[ALayer];
        e.Extent = ExtentOf(ALayer);
        if (e.Extent.IsEmpty())
            return;
        e.Filed = true;
        const int cx0 = Chunk(e.Extent.Left), cx1 = Chunk(e.Extent.Right - 1);
        const int cy0 = Chunk(e.Extent.Top), cy1 = Chunk(e.Extent.Bottom - 1);
        // A span of 16 or more squares in either direction goes to the short wide list instead: a
        // 4352-pixel-wide bar from x 0 covers squares 0..16 and is wide, a 4096-pixel one covers
        // 0..15 and fills 16 squares. The int64_t subtraction keeps huge extents from overflowing.
        e.Wide = int64_t(cx1) - cx0 >= GWideChunks || int64_t(cy1) - cy0 >= GWideChunks;
        if (e.Wide) {
            FWide.push_back(&e);
            return;
        }
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                FChunks[Key(cx, cy)].push_back(&e);
    }
    void Unfile(TLayer* ALayer)
    {
        // Inside an update bracket nothing is removed here; the pending rebuild clears every list
        // instead.
        if (Deferred())
            return;
        const auto found = FEntries.find(ALayer);
        if (found == FEntries.end() || !found->second.Filed)
            return;
        TEntry& e = found->second;
        e.Filed = false;
        auto drop = [&e](std::vector<TEntry*>& AList) {
            const auto it = std::find(AList.begin(), AList.end(), &e);
            if (it != AList.end())
                AList.erase(it);
        };
        if (e.Wide) {
            drop(FWide);
            return;
        }
        const int cx0 = Chunk(e.Extent.Left), cx1 = Chunk(e.Extent.Right - 1);
        const int cy0 = Chunk(e.Extent.Top), cy1 = Chunk(e.Extent.Bottom - 1);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const auto it = FChunks.find(Key(cx, cy));
                if (it == FChunks.end())
                    continue;
                drop(it->second);
                // Empty square lists are erased so the map holds only occupied squares and a paint
                // does not find empty vectors.
                if (it->second.empty())
                    FChunks.erase(it);
            }
    }

    // Entries keep their place in the map (the lists point at them).
    std::unordered_map<TLayer*, TEntry> FEntries;
    // Square key (see Key) to the entries filed under that 256-by-256 square.
    std::unordered_map<uint64_t, std::vector<TEntry*>> FChunks;
    std::vector<TEntry*> FWide;
    uint64_t FOrder = 0;
    uint64_t FStamp = 0;
    bool FStale = false;
};

// ---------------------------------------------------------------------------
// TCustomOrderLayer

TOrderMatrix* TCustomOrderLayer::OrderMatrix() const
{
    // Null when the chart holding this bar is not an order chart.
    return dynamic_cast<TOrderMatrix*>(DateMatrix());
}

void TCustomOrderLayer::SetPosition(TMatrixNode* ANode, const TDateTimePeriod& APeriod)
{
    // The row index is keyed by node, so the bar leaves its old node's list before the base call
    // moves it and joins the new one after; without this the old row would keep it.
    TOrderMatrix* matrix = FLayers ? dynamic_cast<TOrderMatrix*>(FLayers->Owner()) : nullptr;
    if (matrix)
        matrix->IndexRemove(this);
    TTimePeriodLayer::SetPosition(ANode, APeriod);
    if (matrix)
        matrix->IndexAdd(this);
}

void TCustomOrderLayer::SetBrushColor(TColor AValue)
{
    ChangeAndRepaint(FBrushColor, AValue);
}

void TCustomOrderLayer::SetPenColor(TColor AValue)
{
    ChangeAndRepaint(FPenColor, AValue);
}

void TCustomOrderLayer::SetAlpha(int AValue)
{
    ChangeAndRepaint(FAlpha, AValue);
}

void TCustomOrderLayer::SetMarkColor(TColor AValue)
{
    ChangeAndRepaint(FMarkColor, AValue);
}

void TCustomOrderLayer::SetText(const QString& AValue)
{
    ChangeAndRepaint(FText, AValue);
}

void TCustomOrderLayer::SetImageIndex(int AValue)
{
    // The extent includes the image's width, so a change of image must refile the bar before
    // repainting.
    if (AValue == FImageIndex)
        return;
    FImageIndex = AValue;
    if (auto* layers = dynamic_cast<TOrderLayers*>(FLayers))
        layers->Reindex(this);
    Invalidate();
}

void TCustomOrderLayer::SetUnexecuted(double AValue)
{
    ChangeAndRepaint(FUnexecuted, AValue);
}

void TCustomOrderLayer::SetTextRightLimit(int AValue)
{
    if (AValue == FTextRightLimit)
        return;
    FTextRightLimit = AValue;
    // Refiles only; the extent widens or shrinks with the limit but no repaint is asked here.
    if (auto* layers = dynamic_cast<TOrderLayers*>(FLayers))
        layers->Reindex(this);
}

TRect TCustomOrderLayer::ExtentRect() const
{
    // Example: painting rectangle 100..110 with an image of width 16 gives 100..116; a text limit
    // of 200 then gives 100..200.
    TRect r = FPaintingRect;
    if (FImageIndex >= 0)
        r.Right = std::max(r.Right, r.Left + KitGlobals().iml16()->Width());
    if (FTextRightLimit != 0)
        r.Right = std::max(r.Right, FTextRightLimit);
    return r;
}

bool TCustomOrderLayer::IsVisibleOn(TCanvasOver32& ACanvas)
{
    // Visibility is judged on the widened extent so a bar whose name overflows past its end is
    // still painted when only the name is in view.
    return ACanvas.RectVisible(ExtentRect());
}

void TCustomOrderLayer::DoPaint(TCanvasOver32& ACanvas)
{
    PaintBackground(ACanvas);
    PaintContent(ACanvas);
    if (FNeedPaintSelected)
        if (TOrderMatrix* matrix = OrderMatrix())
            matrix->PaintSelectionFrame(ACanvas, this);
}

void TCustomOrderLayer::PaintBar(TCanvasOver32& ACanvas, int AAlpha, TColor ABrushColor, TColor APenColor)
{
    ACanvas.Rectangle(FBoundsRect, APenColor, ABrushColor, AAlpha);
}

void TCustomOrderLayer::PaintBackground(TCanvasOver32& ACanvas)
{
    const TRect r = FBoundsRect;
    TColor pen = FPenColor;
    TColor brush = FBrushColor;
    // The adjusted colours are used only for this paint; FPenColor and FBrushColor stay unchanged.
    AdjustColors(r, pen, brush);
    PaintBar(ACanvas, FAlpha, brush, pen);
    // Bars at most 2 pixels wide get no corner pixels; an indented side (non-zero indent) keeps
    // its corners plain.
    if (r.Width() > 2) {
        const TColor corner = DarkenColor(GetMiddleColor(pen, brush), -15);
        if (GetLeftIndent() == 0) {
            ACanvas.SetPixels(r.Left + 1, r.Top + 1, corner);
            ACanvas.SetPixels(r.Left + 1, r.Bottom - 2, corner);
        }
        if (GetRightIndent() == 0) {
            ACanvas.SetPixels(r.Right - 2, r.Top + 1, corner);
            ACanvas.SetPixels(r.Right - 2, r.Bottom - 2, corner);
        }
    }
    // The mark is a 4-pixel strip along the bottom at two thirds of the bar's alpha.
    if (FMarkColor != clNone)
        ACanvas.Rectangle(
            TRect { r.Left, r.Bottom - 4, r.Right, r.Bottom }, clNone, FMarkColor, FAlpha * 2 / 3);
    if (FUnexecuted > 0) {
        // The unexecuted share is a 2-pixel strip ending at the right edge, at least 8 pixels and
        // at most the bar's width: width 100 at 0.25 gives 25, width 20 at 0.1 gives 8, width 5
        // gives 5.
        const int width = std::min(std::max(8, int(std::nearbyint(r.Width() * FUnexecuted))), r.Width());
        ACanvas.Rectangle(
            TRect { r.Right - width, r.Bottom - 2, r.Right, r.Bottom }, clNone, GOrderNotDoneColor, FAlpha);
    }
}

void TCustomOrderLayer::PaintContent(TCanvasOver32& ACanvas)
{
    TRect content = FBoundsRect;
    content.Left += GetLeftIndent();
    content.Right -= GetRightIndent();
    int x = content.Left;
    // When the bar starts left of the visible screen and reaches more than 10 pixels past its left
    // edge, image and text start at the visible left edge so the label stays in view while
    // scrolling.
    if (KeepTextVisible()) {
        const int visibleLeft = ACanvas.ScreenRect().Left;
        if (content.Left < visibleLeft && visibleLeft + 10 < content.Right)
            x = visibleLeft;
    }
    PaintImage(ACanvas, content, x);
    PaintText(ACanvas, content, x);
}

void TCustomOrderLayer::PaintImage(TCanvasOver32& ACanvas, const TRect& ARect, int& AX)
{
    // Without an image the text still starts 2 pixels into the bar.
    if (FImageIndex < 0) {
        AX += 2;
        return;
    }
    const TCustomImageList* images = KitGlobals().iml16();
    AX -= 1;
    // The image is drawn one pixel left of x and centred vertically; x then moves past it for the
    // text.
    ACanvas.DrawImage(AX, ARect.Top + (ARect.Height() - images->Height()) / 2, images, FImageIndex);
    AX += images->Width();
}

void TCustomOrderLayer::PaintText(TCanvasOver32& ACanvas, const TRect& ARect, int& AX)
{
    if (FText.isEmpty())
        return;
    FTextCache.SetText(FText);
    TFont& font = ACanvas.Font();
    const TColor saved = font.Color();
    // The text colour of the style where it reads on the bar (a pale bar
    // under the light text of the dark style gets a dark one), and the
    // same for the rest of the name on the chart's own background.
    TOrderMatrix* matrix = OrderMatrix();
    const TColor under = matrix ? matrix->ClientColor() : StyleColorToRGB(clWindow);
    TColor pen = FPenColor;
    TColor brush = FBrushColor;
    AdjustColors(FBoundsRect, pen, brush);
    // Without a brush the text sits on the chart's background colour; otherwise on the brush
    // blended over that background by the bar's alpha.
    const TColor bar = brush == clNone ? under : MixColors(StyleColorToRGB(brush), under, FAlpha);
    font.SetColor(ReadableTextColor(clWindowText, bar));
    // A limit inside the bar (the next bar of the row starts there) cuts
    // the text short: the later bar's name stays readable over it.
    TRect textRect = ARect;
    if (FTextRightLimit != 0 && FTextRightLimit < textRect.Right)
        textRect.Right = std::max(textRect.Left, FTextRightLimit);
    if (!textRect.IsEmpty())
        ACanvas.TextRect(FTextCache, textRect, { ctoVCenter, ctoClip }, AX, 0);
    // When the limit lies past the bar's end, the name continues past the bar in grey-text colour,
    // up to the limit or the painting area's right edge, whichever is nearer.
    if (FBoundsRect.Right < FTextRightLimit) {
        font.SetColor(ReadableTextColor(clGrayText, under));
        const TRect rest { FBoundsRect.Right, ARect.Top,
            std::min(FTextRightLimit, ACanvas.PaintingRect().Right), ARect.Bottom };
        if (!rest.IsEmpty())
            ACanvas.TextRect(FTextCache, rest, { ctoVCenter, ctoClip }, AX, 0);
    }
    // The canvas font is shared, so its colour is put back for later painting.
    font.SetColor(saved);
}

// ---------------------------------------------------------------------------
// TOrderMatrix

TOrderMatrix::TOrderMatrix() = default;

TOrderMatrix::~TOrderMatrix()
{
    // The timer is stopped before it is freed so no tick reaches the matrix while it is being
    // destroyed.
    if (FSelectionTimer)
        FSelectionTimer->stop();
    FSelectionTimer.reset();
}

void TOrderMatrix::Create()
{
    TDateMatrix::Create();
    FSelectionTimer = std::make_unique<QTimer>();
    // The timer belongs to the matrix, so the lambda's this lives as long as the timer does.
    QObject::connect(FSelectionTimer.get(), &QTimer::timeout, [this] { SelectionTimerTick(); });
    FSelectionStyle = ossMoveDash;
    ApplySelectionStyle();
}

TOwnedPtr<TLayersEx> TOrderMatrix::CreateLayers()
{
    // The list's owner is this matrix, which TOrderLayers::Matrix relies on.
    return New<TOrderLayers>(this);
}

void TOrderMatrix::IndexAdd(TCustomOrderLayer* ALayer)
{
    if (ALayer->Node())
        FRowIndex[ALayer->Node()].push_back(ALayer);
}

void TOrderMatrix::IndexRemove(TCustomOrderLayer* ALayer)
{
    const auto it = FRowIndex.find(ALayer->Node());
    if (it == FRowIndex.end())
        return;
    auto& bars = it->second;
    // Removes every copy of the bar from its node's list; the node's entry goes when empty, so a
    // null or unindexed node is simply not found.
    bars.erase(std::remove(bars.begin(), bars.end(), ALayer), bars.end());
    if (bars.empty())
        FRowIndex.erase(it);
}

TCustomOrderLayer* TOrderMatrix::AddOrderLayer(const TID& AOrder, TMatrixNode* ANode,
    const TDateTimePeriod& APeriod, const TLayerClass* AOrderLayerClass)
{
    const TLayerClass* cls = AOrderLayerClass ? AOrderLayerClass : TLayerClass::Of<TCustomOrderLayer>();
    // Only a class that can construct a layer and makes a TCustomOrderLayer is accepted; otherwise
    // an Exception is raised.
    if (!cls->Construct)
        throw Exception(QStringLiteral("The bar class cannot be created"));
    TOwnedPtr<TLayer> made = cls->Construct();
    auto* bar = dynamic_cast<TCustomOrderLayer*>(made.get());
    if (!bar)
        throw Exception(QStringLiteral("The bar class is not an order bar"));
    // Ownership leaves the TOwnedPtr only after the type check has passed.
    made.release();
    bar->SetOrder(AOrder);
    // The layer list is set before the position because SetPosition finds the matrix through
    // FLayers to put the bar in the row index.
    bar->SetLayers(Layers());
    bar->SetPosition(ANode, APeriod);
    return bar;
}

void TOrderMatrix::SelectOrder(const TLayerClass* AOrderLayerClass, const TID& AOrder)
{
    TLayers* layers = Layers();
    TLayersUpdate update(layers);
    layers->Unselect();
    if (AOrder.isEmpty())
        return;
    const TLayerClass* cls = AOrderLayerClass ? AOrderLayerClass : TLayerClass::Of<TCustomOrderLayer>();
    for (int i = 0; i < layers->Count(); ++i) {
        auto* bar = dynamic_cast<TCustomOrderLayer*>(layers->Items(i));
        // Matching is by exact dynamic type, not by derivation, so bars of a subclass with the
        // same order stay unselected.
        if (bar && bar->Order() == AOrder && typeid(*bar) == *cls->Type)
            bar->SetSelected(true);
    }
}

TID TOrderMatrix::SelectedOrder() const
{
    auto* bar = dynamic_cast<TCustomOrderLayer*>(Layers()->Selected());
    return bar ? bar->Order() : TID();
}

std::unique_ptr<std::vector<TCustomOrderLayer*>> TOrderMatrix::FindIntersectedOrderLayers(
    TCustomOrderLayer* ATest)
{
    TMatrixNode* row = ATest->Node();
    // Null (not an empty list) when the bar has no row, its row is marked not to be checked, or
    // nothing overlaps.
    if (!row || row->FNoCheckIntersection)
        return nullptr;
    auto result = std::make_unique<std::vector<TCustomOrderLayer*>>();
    const TDateTimePeriod period = ATest->Period();
    auto scan = [&](TMatrixNode* ANode) {
        const auto it = FRowIndex.find(ANode);
        if (it == FRowIndex.end())
            return;
        for (TCustomOrderLayer* other : it->second) {
            // Only bars of the very same dynamic type as the tested one can clash.
            if (other == ATest || typeid(*other) != typeid(*ATest))
                continue;
            // Periods overlap only when each starts before the other ends: a stay ending at noon
            // and one starting at noon do not intersect.
            if (other->Period().Start < period.Finish && other->Period().Finish > period.Start)
                result->push_back(other);
        }
    };
    scan(row);
    // Ancestors are scanned up to, but not including, the root node list; then every descendant
    // from the first sub-node to the last in absolute order.
    for (TMatrixNode* owner = row->OwnerNode(); owner && owner != Nodes(); owner = owner->OwnerNode())
        scan(owner);
    if (TNode* last = row->LastAbsoluteSub())
        for (TNode* node = row->FirstSub(); node; node = node->NextAbsolute()) {
            scan(static_cast<TMatrixNode*>(node));
            if (node == last)
                break;
        }
    if (result->empty())
        return nullptr;
    return result;
}

void TOrderMatrix::SetRedColorForIntersectedOrderLayers(TCustomOrderLayer* ATest)
{
    const auto others = FindIntersectedOrderLayers(ATest);
    if (!others)
        return;
    // The tested bar and every bar it overlaps get the overlap colour and a pen darkened from it;
    // with no overlap nothing changes.
    const TColor pen = DarkenColor(GOrderOverlapColor, 55);
    ATest->SetBrushColor(GOrderOverlapColor);
    ATest->SetPenColor(pen);
    for (TCustomOrderLayer* other : *others) {
        other->SetBrushColor(GOrderOverlapColor);
        other->SetPenColor(pen);
    }
}

// Selection style and timer -----------------------------------------------------

void TOrderMatrix::SetSelectionStyle(TOrderSelectionStyle AValue)
{
    // Same style: no timer reset and no repaint.
    if (AValue == FSelectionStyle)
        return;
    FSelectionStyle = AValue;
    ApplySelectionStyle();
    Invalidate(false, false, true);
}

void TOrderMatrix::ApplySelectionStyle()
{
    // The phase restarts at 0 on every style change.
    FSelectionTimerOffset = 0;
    if (!FSelectionTimer)
        return;
    // Only the moving-dash and blinking styles animate; the solid styles stop the timer.
    const bool animated
        = FSelectionStyle == ossMoveDash || FSelectionStyle == ossBlink1 || FSelectionStyle == ossBlink2;
    FSelectionTimer->setInterval(FSelectionStyle == ossMoveDash ? GMoveDashInterval : GBlinkInterval);
    if (animated)
        FSelectionTimer->start();
    else
        FSelectionTimer->stop();
}

int TOrderMatrix::SelectionFrameWidth() const
{
    switch (FSelectionStyle) {
    case ossSolid2:
    case ossBlink2:
        // Frame thickness in pixels: 3 for ossSolid2 and ossBlink2, 4 for ossSolid3, 2 for the
        // rest.
        return 3;
    case ossSolid3:
        return 4;
    default:
        return 2;
    }
}

void TOrderMatrix::SelectionTimerTick()
{
    // No tick work while the timer is stopped or the client is absent or hidden.
    if (!FSelectionTimer || !FSelectionTimer->isActive() || !Client() || !Client()->isVisible())
        return;
    // The phase cycles 0..6 for moving dashes (one per 7-segment pattern step) and 0..1 for
    // blinking.
    FSelectionTimerOffset = (FSelectionTimerOffset + 1) % (FSelectionStyle == ossMoveDash ? 7 : 2);
    TRect area;
    TLayers* layers = Layers();
    for (TLayer* layer : layers->SelectedList())
        if (layer->NeedPaintSelected())
            area = UnionLayerRect(area, layer->BoundsRect());
    if (area.IsEmpty())
        return;
    const int n = SelectionFrameWidth();
    // Only the union of selected bars' rectangles, widened by the frame's thickness, is repainted,
    // not the whole client.
    area.Inflate(n, n);
    Client()->InvalidateRect(area);
}

void TOrderMatrix::PaintSelectionFrame(TCanvasOver32& ACanvas, TCustomOrderLayer* ALayer)
{
    TRect r = ALayer->BoundsRect();
    const int row = ALayer->Node() ? ALayer->Node()->RowIndex() : -1;
    // The bottom edge is pulled in one pixel unless the bar's last pixel row is the row's last
    // pixel row (RowTop + FCellHeight - 1), or the bar has no row.
    if (row < 0 || r.Bottom - 1 != RowTop(row) + FCellHeight - 1)
        --r.Bottom;
    const int n = SelectionFrameWidth();
    if (FSelectionStyle != ossMoveDash) {
        // A blinking frame is drawn only in phase 1, so it shows on every second tick.
        if ((FSelectionStyle == ossBlink1 || FSelectionStyle == ossBlink2) && FSelectionTimerOffset != 1)
            return;
        for (int i = 0; i < n; ++i) {
            TRect frame = r;
            // n nested outlines, each one pixel further out: n = 3 gives the bar's rectangle and
            // two larger ones.
            frame.Inflate(i, i);
            ACanvas.Rectangle(frame, GOrderSelectionColor, clNone);
        }
        return;
    }
    r.Inflate(-1, -1);
    // Top and right use 7 - phase, bottom and left use phase, so as the phase grows the pattern
    // moves right on top, down on the right, left on the bottom and up on the left: the dashes
    // appear to run clockwise.
    const int phase = FSelectionTimerOffset;
    // Segments of n pixels along an edge from its start; 4 of every 7 drawn.
    auto horizontal = [&](int AY, int AOffset) {
        for (int k = 0, x = r.Left - n; x < r.Right + n; ++k, x += n)
            if ((k + AOffset) % 7 < 4)
                ACanvas.Rectangle(
                    TRect { x, AY, std::min(x + n, r.Right + n), AY + n }, clNone, GOrderSelectionColor);
    };
    auto vertical = [&](int AX, int AOffset) {
        for (int k = 0, y = r.Top; y < r.Bottom; ++k, y += n)
            if ((k + AOffset) % 7 < 4)
                ACanvas.Rectangle(
                    TRect { AX, y, AX + n, std::min(y + n, r.Bottom) }, clNone, GOrderSelectionColor);
    };
    horizontal(r.Top - n, 7 - phase);
    vertical(r.Right, 7 - phase);
    horizontal(r.Bottom, phase);
    vertical(r.Left - n, phase);
}

// Refresh ------------------------------------------------------------------------

void TOrderMatrix::EndRefreshOrderLayers()
{
    // The counter never goes below zero, so an extra End is harmless.
    if (FRefreshOrderLayersLockCount > 0)
        --FRefreshOrderLayersLockCount;
}

void TOrderMatrix::RefreshOrderLayers()
{
    if (FRefreshOrderLayersLockCount > 0)
        return;
    TLayers* layers = Layers();
    TLayersUpdate update(layers);
    for (int i = 0; i < layers->Count(); ++i) {
        // Every layer bound to a row is handled, not only order bars; layers without a row are
        // left as they are.
        auto* bar = dynamic_cast<TCustomRowBindedLayer*>(layers->Items(i));
        if (!bar || !bar->Node())
            continue;
        const bool visible = bar->Node()->Visible();
        bar->SetVisible(visible);
        // Hidden rows' bars keep their old bounds; they are recomputed when the row shows again.
        if (visible)
            bar->UpdateBoundsRect();
    }
}

void TOrderMatrix::NodesChanged()
{
    TDateMatrix::NodesChanged();
    RefreshOrderLayers();
}

// Mouse and keys ---------------------------------------------------------------

bool TOrderMatrix::CanSelectRow(int ARow)
{
    TMatrixNode* node = NodeOfRow(ARow);
    // Category rows cannot be selected.
    return TDateMatrix::CanSelectRow(ARow) && node && !node->FIsCategory;
}

void TOrderMatrix::SelectionFinished()
{
    // Finishing a cell selection clears the bar selection first.
    Layers()->Unselect();
    TDateMatrix::SelectionFinished();
}

void TOrderMatrix::SelectFromLayer(TLayer* ALayer)
{
    auto* bar = dynamic_cast<TCustomOrderLayer*>(ALayer);
    // A null or non-order layer leaves the selection as the caller left it.
    if (!bar)
        return;
    // Select the bar's order among bars of the bar's own class.
    TLayers* layers = Layers();
    TLayersUpdate update(layers);
    layers->Unselect();
    for (int i = 0; i < layers->Count(); ++i) {
        auto* other = dynamic_cast<TCustomOrderLayer*>(layers->Items(i));
        if (other && other->Order() == bar->Order() && typeid(*other) == typeid(*bar))
            other->SetSelected(true);
    }
}

void TOrderMatrix::ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY)
{
    TDateMatrix::ClientMouseDown(AButton, AShift, AX, AY);
    TLayers* layers = Layers();
    int start = -1;
    if (AButton == Qt::LeftButton)
        if (TLayer* selected = layers->Selected())
            start = selected->LayerIndex() - 1;
    TLayer* found = nullptr;
    {
        TLayersUpdate update(layers);
        layers->Unselect();
        if (start >= 0)
            found = layers->HitTest(AX, AY, true, start);
        if (!found)
            found = layers->HitTest(AX, AY, true, -1);
        SelectFromLayer(found);
    }
    auto* bar = dynamic_cast<TCustomOrderLayer*>(found);
    // A left double click on a bar opens its order.
    if (bar && AButton == Qt::LeftButton && AShift.Contains(ssDouble))
        EditOrder(bar);
}

void TOrderMatrix::ClientKeyDown(int& AKey, TShiftState AShift)
{
    TDateMatrix::ClientKeyDown(AKey, AShift);
    if ((AKey != Qt::Key_Return && AKey != Qt::Key_Enter) || !HasFocused())
        return;
    // Enter acts on the bar under the centre of the focused cell, selecting its order and opening
    // it.
    const TRect cell = CellRect(FFocusedCol, FFocusedRow);
    TLayer* found = nullptr;
    {
        TLayers* layers = Layers();
        TLayersUpdate update(layers);
        layers->Unselect();
        found = layers->HitTest((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2, true, -1);
        SelectFromLayer(found);
    }
    if (auto* bar = dynamic_cast<TCustomOrderLayer*>(found))
        EditOrder(bar);
}

void TOrderMatrix::LayersSelectionChanged()
{
    TDateMatrix::LayersSelectionChanged();
    Invalidate(false, true, false);
}

void TOrderMatrix::PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect)
{
    TDateMatrix::PaintTopFixedBefore(ACanvas, APageRect);
    TLayers* layers = Layers();
    const int height = TopFixedHeight();
    // Each visible selected bar gets a 2-pixel strip along the bottom of the top header across its
    // horizontal span.
    for (TLayer* layer : layers->SelectedList())
        if (layer->Visible() && layer->NeedPaintSelected())
            ACanvas.Rectangle(
                TRect { layer->BoundsRect().Left, height - 2, layer->BoundsRect().Right, height }, clNone,
                clMenuHighlight, GSelectedStripAlpha);
}
