// The frame of every time chart: a borderless panel with three scrollable
// panes (the left pane of row headers, the top pane of column headers and
// the client pane of cells and bars) and the corner where the two fixed
// panes meet. It owns the back-buffer canvas and the layer list, routes
// the panes' mouse, key, hint and paint events into its virtual
// operations, keeps the panes' scroll positions in step and lets the user
// resize the left pane with a grip.
//
// The chart is a plain object held by its host (CreateEx makes it); it
// frees the panes, the canvas, the layer list and then the panel, so it
// must go before the host's widgets. User interface thread only.
#pragma once

#include "bookings/unCanvasLayers.h"
#include "bookings/unCanvasOver32.h"
#include "controls/baRangeBox.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class TCustomMatrix;

// The mouse and key state handed to the chart's operations.
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem, 7>;
TShiftState ShiftStateOf(
    Qt::KeyboardModifiers AModifiers, Qt::MouseButtons AButtons = Qt::NoButton, bool ADouble = false);

enum TMatrixOption { moResizeLeft };
using TMatrixOptions = TSet<TMatrixOption, 1>;

// The visible container of a chart.
class TMatrixPanel : public QWidget
{
    Q_OBJECT
public:
    TMatrixPanel(TCustomMatrix* AMatrix, QWidget* AContainer);
    TCustomMatrix* Matrix() const { return FMatrix; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    // Keeps the panel over the whole container.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    TCustomMatrix* FMatrix;
};

// A pane of the chart. A double click reaches the chart as a press marked
// ssDouble; with touch panning on it answers a QScroller's gestures.
class TMatrixRangeBox : public TRangeBox
{
    Q_OBJECT
public:
    TMatrixRangeBox(TCustomMatrix* AMatrix, QWidget* AParent);
    // Releases the gesture recognizer of touch panning.
    ~TMatrixRangeBox() override;
    TCustomMatrix* Matrix() const { return FMatrix; }
    // True while the press of a double click is being handed on.
    bool DoubleClicking() const { return FDoubleClicking; }
    // Single-finger horizontal and vertical pan with inertia.
    void SetTouchPan(bool AValue);
    bool TouchPan() const { return FTouchPan; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

    TCustomMatrix* FMatrix;

private:
    bool FDoubleClicking = false;
    bool FTouchPan = false;
};

// The left pane, with the state of its resizing grip.
class TLeftRangeBox : public TMatrixRangeBox
{
    Q_OBJECT
public:
    using TMatrixRangeBox::TMatrixRangeBox;

    bool FResizing = false;
    int FResizingSavedDelta = 0;
    bool FResizeChanged = false;

protected:
    // No hint while resizing.
    void DoShowHint(bool& ACanShow, THintInfo& AHintInfo) override;
};

// The chart's layer list: changes reach the chart.
class TLayersEx : public TLayers
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TLayersEx"); }
    void RectChanged(const TRect& ARect) override;
    void SelectionChanged() override;

protected:
    using TLayers::TLayers;
};

class TCustomMatrix
{
    friend class TMatrixPanel;
    friend class TLayersEx;

public:
    // Makes the chart in two phases: the panel inside the container, then
    // the virtual Create.
    // Derived charts keep a public constructor that only sets members.
    template <class T> static std::unique_ptr<T> CreateEx(QWidget* AContainer)
    {
        std::unique_ptr<T> matrix(new T());
        TCustomMatrix* base = matrix.get();
        base->CreatePanel(AContainer);
        base->Create();
        return matrix;
    }
    TCustomMatrix();
    virtual ~TCustomMatrix();
    TCustomMatrix(const TCustomMatrix&) = delete;
    TCustomMatrix& operator=(const TCustomMatrix&) = delete;

    TMatrixPanel* PanelControl() const { return FPanel; }
    TLeftRangeBox* LeftFixed() const { return FLeftFixed; }
    TMatrixRangeBox* TopFixed() const { return FTopFixed; }
    TMatrixRangeBox* Client() const { return FClient; }
    TCanvasOver32& Canvas() { return *FCanvas; }
    TLayers* Layers() const { return FLayers.get(); }

    TMatrixOptions Options() const { return FOptions; }
    void SetOptions(TMatrixOptions AValue) { FOptions = AValue; }

    void Invalidate(bool ALeftFixed, bool ATopFixed, bool AClient);
    // Scrolls the client pane the least distance that shows the rectangle.
    void MakeRectVisible(const TRect& ARect);
    void SetScrollPos(int ALeft, int ATop);
    int ScrollLeft() const;
    void SetScrollLeft(int AValue) { SetScrollPos(AValue, ScrollTop()); }
    int ScrollTop() const;
    void SetScrollTop(int AValue) { SetScrollPos(ScrollLeft(), AValue); }
    // Page sizes: left (width, range height), top (range width, height),
    // client (range width, range height); then the layout.
    void AssignPaneSizes(int ALeftFixedWidth, int ATopFixedHeight, int ARangeWidth, int ARangeHeight);
    // Paints one pane's page rectangle through the back buffer onto ADC (a
    // canvas in the pane's page coordinates), shifted by (-DX, -DY).
    void Paint(
        bool ALeftFixed, bool ATopFixed, bool AClient, TCanvas& ADC, int DX, int DY, const TRect& ARect);

    int LeftFixedWidth() const;
    int TopFixedHeight() const;
    int RangeWidth() const;
    int RangeHeight() const;
    int ScreenWidth() const;
    int ScreenHeight() const;

    TColor ClientColor() const;
    TColor FixedColor() const;
    TColor FixedLineColor() const;
    TColor FontColor() const;
    TFont& Font() { return FFont; }

    std::function<void(TCustomMatrix* ASender)> OnLayersSelectionChanged;
    std::function<void(QWidget* ASender)> OnLeftFixedResize;

    // The operations of the chart (slots 0 .. 27).
    virtual void DoAfterScroll() { }
    virtual void ClientMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY);
    virtual void ClientMouseMove(TShiftState AShift, int AX, int AY);
    virtual void ClientMouseUp(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY);
    // The hint point is THintInfo::CursorPos (page coordinates).
    virtual void ClientShowHint(THintInfo& AHintInfo);
    virtual void DoCancelMode() { }
    virtual void LayersRectChanged(const TRect& ARect);
    virtual void LayersSelectionChanged();
    virtual void LeftFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY);
    virtual void LeftFixedMouseMove(TShiftState AShift, int AX, int AY);
    virtual void LeftFixedMouseUp(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY);
    virtual void LeftFixedShowHint(THintInfo& AHintInfo);
    virtual void ClientKeyDown(int& AKey, TShiftState AShift);
    virtual void PaintClientBeforeLayers(TCanvasOver32& ACanvas, const TRect& APageRect);
    virtual void PaintClientAfterLayers(TCanvasOver32& ACanvas, const TRect& APageRect);
    virtual void PaintLeftFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect);
    virtual void PaintLeftFixedAfter(TCanvasOver32& ACanvas, const TRect& APageRect);
    virtual void PaintTopFixedBefore(TCanvasOver32& ACanvas, const TRect& APageRect);
    virtual void PaintTopFixedAfter(TCanvasOver32& ACanvas, const TRect& APageRect);
    virtual void DoResize() { }
    virtual void DoScrolled() { }
    virtual void TopFixedMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY);
    virtual void TopFixedMouseMove(TShiftState AShift, int AX, int AY);
    virtual void TopFixedMouseUp(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY);
    virtual void TopFixedShowHint(THintInfo& AHintInfo);
    virtual void CornerMouseDown(Qt::MouseButton AButton, TShiftState AShift, int AX, int AY);
    virtual void CornerMouseMove(TShiftState AShift, int AX, int AY);

protected:
    // Creates the canvas, the layer list and the three panes.
    virtual void Create();
    // The layer list the chart uses (a derived chart may keep its own).
    virtual TOwnedPtr<TLayersEx> CreateLayers();

    void Layout();
    // Gives the client pane the focus when it can take it.
    void FocusClient();

private:
    enum TPaneKind { pkLeft, pkTop, pkClient };
    void CreatePanel(QWidget* AContainer);
    void SetUpPane(TMatrixRangeBox* APane, TPaneKind AKind);
    void PaneMouseDown(TPaneKind AKind, TMatrixRangeBox* APane, Qt::MouseButton AButton,
        Qt::KeyboardModifiers AMods, int AX, int AY);
    void PaneMouseMove(TPaneKind AKind, Qt::KeyboardModifiers AMods, int AX, int AY);
    void PaneMouseUp(TPaneKind AKind, Qt::MouseButton AButton, Qt::KeyboardModifiers AMods, int AX, int AY);
    void PaneShowHint(TPaneKind AKind, TMatrixRangeBox* APane, bool& ACanShow, THintInfo& AHintInfo);
    void EndLeftResizing();
    void ClientScrolled();
    void LeftScrolled();
    void PaintPanel(QPainter& APainter);

    QPointer<TMatrixPanel> FPanel;
    TLeftRangeBox* FLeftFixed = nullptr;
    TMatrixRangeBox* FTopFixed = nullptr;
    TMatrixRangeBox* FClient = nullptr;
    std::unique_ptr<TCanvasOver32> FCanvas;
    TOwnedPtr<TLayersEx> FLayers;
    TMatrixOptions FOptions;
    int FScrollSyncCount = 0;
    TFont FFont;
};
