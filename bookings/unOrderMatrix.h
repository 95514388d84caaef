// The order chart: a date chart whose bars are orders. A bar carries an
// order identifier, colours, a text and an optional image; a click selects
// it (repeated clicks cycle through bars lying on top of each other), a
// double click or Enter opens it, a selected bar is framed by an animated
// frame, and bars of one row that overlap take a warning colour. Bars are
// never dragged or resized: they change only with the data.
//
// User interface thread only.
#pragma once

#include "bookings/unDateMatrix.h"
#include "engine/unQelIDs.h"

#include <QTimer>
#include <memory>
#include <unordered_map>
#include <vector>

class TOrderMatrix;

enum TOrderSelectionStyle { ossSolid1, ossSolid2, ossSolid3, ossMoveDash, ossBlink1, ossBlink2 };

constexpr TColor GOrderSelectionColor = 0xFF9900;
constexpr TColor GOrderOverlapColor = 0xC1CDFF;
constexpr TColor GOrderNotDoneColor = 0x6E00FF;

class TCustomOrderLayer : public TTimePeriodLayer
{
    friend struct TObjectFactory;
    friend class TOrderMatrix;

public:
    QString ClassName() const override { return QStringLiteral("TCustomOrderLayer"); }

    const TID& Order() const { return FOrder; }
    TColor BrushColor() const { return FBrushColor; }
    void SetBrushColor(TColor AValue);
    TColor PenColor() const { return FPenColor; }
    void SetPenColor(TColor AValue);
    int Alpha() const { return FAlpha; }
    void SetAlpha(int AValue);
    TColor MarkColor() const { return FMarkColor; }
    void SetMarkColor(TColor AValue);
    QString Text() const { return FText; }
    void SetText(const QString& AValue);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    double Unexecuted() const { return FUnexecuted; }
    void SetUnexecuted(double AValue);
    int TextRightLimit() const { return FTextRightLimit; }
    // Stored without a repaint.
    void SetTextRightLimit(int AValue);
    TOrderMatrix* OrderMatrix() const;
    // The rectangle the bar may draw in: its bounds widened to the image
    // and the text right limit.
    TRect ExtentRect() const;

    void SetPosition(TMatrixNode* ANode, const TDateTimePeriod& APeriod) override;
    void DoPaint(TCanvasOver32& ACanvas) override;
    bool IsVisibleOn(TCanvasOver32& ACanvas) override;

    // Slots 9 .. 17.
    virtual void AdjustColors(const TRect& ARect, TColor& APenColor, TColor& ABrushColor) { }
    virtual bool KeepTextVisible() { return false; }
    virtual int GetLeftIndent() { return 0; }
    virtual int GetRightIndent() { return 0; }
    virtual void PaintBackground(TCanvasOver32& ACanvas);
    virtual void PaintContent(TCanvasOver32& ACanvas);
    virtual void PaintImage(TCanvasOver32& ACanvas, const TRect& ARect, int& AX);
    virtual void PaintText(TCanvasOver32& ACanvas, const TRect& ARect, int& AX);
    virtual void PaintBar(TCanvasOver32& ACanvas, int AAlpha, TColor ABrushColor, TColor APenColor);

protected:
    TCustomOrderLayer() = default;
    void SetOrder(const TID& AOrder) { FOrder = AOrder; }
    // Stores a different value and repaints the bar.
    template <class T> void ChangeAndRepaint(T& AField, const T& AValue)
    {
        if (AField == AValue)
            return;
        AField = AValue;
        Invalidate();
    }

    TID FOrder;
    TColor FBrushColor = 0xC0C0C0;
    TColor FPenColor = 0x808080;
    int FAlpha = 180;
    QString FText;
    // FText as last drawn, its glyphs and width kept between paints.
    TCanvasText FTextCache;
    int FImageIndex = -1;
    double FUnexecuted = 0;
    int FTextRightLimit = 0;
    TColor FMarkColor = clNone;
};

class TOrderMatrix : public TDateMatrix
{
    friend class TCustomOrderLayer;

public:
    TOrderMatrix();
    ~TOrderMatrix() override;

    // Class nil: TCustomOrderLayer. The bar goes on top of the layers, on
    // the row and the period.
    TCustomOrderLayer* AddOrderLayer(const TID& AOrder, TMatrixNode* ANode, const TDateTimePeriod& APeriod,
        const TLayerClass* AOrderLayerClass = nullptr);
    // In one bracket: every bar unselected, then every bar of exactly that
    // class with the order selected (none for an empty order).
    void SelectOrder(const TLayerClass* AOrderLayerClass, const TID& AOrder);
    // The order of the first selected bar; empty when none.
    TID SelectedOrder() const;
    // The other bars of the same class on the test bar's row, its owners or
    // the rows it owns whose periods overlap the test bar's; nil when the
    // row has FNoCheckIntersection or there are none.
    std::unique_ptr<std::vector<TCustomOrderLayer*>> FindIntersectedOrderLayers(TCustomOrderLayer* ATest);
    void SetRedColorForIntersectedOrderLayers(TCustomOrderLayer* ATest);

    TOrderSelectionStyle SelectionStyle() const { return FSelectionStyle; }
    void SetSelectionStyle(TOrderSelectionStyle AValue);
    // The frame width of the style: 2, 3 or 4.
    int SelectionFrameWidth() const;
    int SelectionTimerOffset() const { return FSelectionTimerOffset; }
    QTimer* SelectionTimer() const { return FSelectionTimer.get(); }
    // One tick of the selection timer.
    void SelectionTimerTick();

    void BeginRefreshOrderLayers() { ++FRefreshOrderLayersLockCount; }
    void EndRefreshOrderLayers();
    // Every row-bound bar visible exactly when its row is; visible bars
    // recompute their bounds (one bracket). Nothing while locked.
    void RefreshOrderLayers();

    // Slot 40.
    virtual void EditOrder(TCustomOrderLayer* ALayer) { }

    bool CanSelectRow(int ARow) override;
    void SelectionFinished() override;
    void NodesChanged() override;
    void ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY) override;
    void ClientKeyDown(int& AKey, TShiftState AShift) override;
    void LayersSelectionChanged() override;
    void PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect) override;

    // The selection frame of a bar in the current style and phase.
    void PaintSelectionFrame(TCanvasOver32& ACanvas, TCustomOrderLayer* ALayer);

protected:
    void Create() override;
    TOwnedPtr<TLayersEx> CreateLayers() override;

    void IndexAdd(TCustomOrderLayer* ALayer);
    void IndexRemove(TCustomOrderLayer* ALayer);
    void IndexClear() { FRowIndex.clear(); }

    std::unique_ptr<QTimer> FSelectionTimer;
    int FSelectionTimerOffset = 0;
    TOrderSelectionStyle FSelectionStyle = ossSolid1;
    int FRefreshOrderLayersLockCount = 0;

private:
    friend class TOrderLayers;
    void ApplySelectionStyle();
    void SelectFromLayer(TLayer* ALayer);

    // The bars of each row, for the overlap test.
    std::unordered_map<TMatrixNode*, std::vector<TCustomOrderLayer*>> FRowIndex;
};
