// The windowed control bases of the kit:
// - TBorderedControl: a widget with a border style, a colour, a popup menu
//   and a hint hook. Its client area is the widget less the border; every
//   coordinate it hands on (painting, mouse, hints) is a client
//   coordinate.
// - TPlaceBox: a buffered paint box that hands painting to events.
// - TPanelEx: a panel painted with a TBackground.
//
// No exception leaves an event handler: a failing handler is logged and
// shown (RunGuarded). User interface thread only.
#pragma once

#include "common/cuTypes.h"
#include "controls/baHints.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class TBackground;
class TCanvas;
class TFont;

enum TBorderStyle { bsNone, bsSingle, bsTheme };

// The widget's font as a kit font.
void AssignWidgetFont(TFont& AFont, const QFont& AQFont);

// The colour a widget shows: a kit control's Color, otherwise its palette's
// window colour.
TColor WidgetColor(const QWidget* AWidget);

// (Sender, var CanShow, var HintInfo).
using TBCHintEvent = std::function<void(QObject* ASender, bool& ACanShow, THintInfo& AHintInfo)>;

class TBorderedControl : public QWidget
{
    Q_OBJECT
public:
    explicit TBorderedControl(QWidget* AParent = nullptr);
    ~TBorderedControl() override;

    // bsNone after construction. bsSingle: a two-pixel sunken client edge;
    // bsTheme: the frame the style draws.
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle AValue);
    // The border's width on each side.
    int BorderSize() const;

    // The colour (clBtnFace after construction); while ParentColor is set
    // the parent's colour is read instead.
    TColor Color() const;
    void SetColor(TColor AValue);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool AValue);

    // Tab stop: focus by Tab and by click (StrongFocus), else none.
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool AValue);

    // Shown on a context-menu request (referenced, not owned).
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* AMenu) { FPopupMenu = AMenu; }

    // The client rectangle: (0, 0) to the client size.
    TRect ClientRect() const;
    // The client area's origin in widget coordinates.
    QPoint ClientOrigin() const;
    QPoint WidgetToClient(const QPoint& AWidgetPoint) const { return AWidgetPoint - ClientOrigin(); }
    QPoint ClientToScreen(const QPoint& AClientPoint) const
    {
        return mapToGlobal(AClientPoint + ClientOrigin());
    }

    // Repaints the rectangle of the client area.
    virtual void InvalidateRect(const TRect& ARect);

    // In client coordinates.
    TBCHintEvent OnShowHint;

protected:
    // Fires OnShowHint; the info is in client coordinates.
    virtual void DoShowHint(bool& ACanShow, THintInfo& AHintInfo);
    // Paints the client area; the canvas is in client coordinates and
    // clipped to AClipRect (client coordinates). Base: fills with Color.
    virtual void Paint(TCanvas& ACanvas, const TRect& AClipRect);
    // The extra space beside the client area inside the border (scroll
    // bars); the client area shrinks by it.
    void SetExtraMargins(const QMargins& AMargins);

    bool event(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    void UpdateMargins();
    void PaintBorder(QPainter& APainter);

    TBorderStyle FBorderStyle = bsNone;
    TColor FColor = clBtnFace;
    bool FParentColor = false;
    QPointer<QMenu> FPopupMenu;
    QMargins FExtraMargins;
};

// Paint events of the place box: the canvas draws in the coordinates the
// box gives (client coordinates; page coordinates for a range box).
using TPBPaintEvent = std::function<void(QObject* ASender, TCanvas& ACanvas, const TRect& ARect)>;
using TPBPaintDCEvent = std::function<void(QObject* ASender, TCanvas& ADC, const TRect& ARect)>;

class TPlaceBox : public TBorderedControl
{
    Q_OBJECT
public:
    // 185 x 105, opaque.
    explicit TPlaceBox(QWidget* AParent = nullptr);
    ~TPlaceBox() override;

    // A canvas with the control's font for measuring outside painting.
    TCanvas& Canvas();

    TPBPaintEvent OnPaint;
    TPBPaintDCEvent OnPaintDC;

protected:
    // Paints the client area through a memory buffer of the clip box:
    // PaintDC on the buffer's canvas.
    void Paint(TCanvas& ACanvas, const TRect& AClipRect) override;
    // DoPaint.
    virtual void PaintDC(TCanvas& ADC, const TRect& ARect);
    // OnPaintDC, then OnPaint on a canvas over the same painting with the
    // control's font; the painter's state is restored afterwards, also
    // when a handler fails.
    virtual void DoPaint(TCanvas& ADC, const TRect& ARect);
    void changeEvent(QEvent* AEvent) override;

private:
    std::unique_ptr<QImage> FMeasureImage;
    std::unique_ptr<TCanvas> FCanvas;
};

using TPNPaintEvent = std::function<void(QObject* ASender, TCanvas& ACanvas, const TRect& ARect)>;

class TPanelEx : public TBorderedControl
{
    Q_OBJECT
public:
    // 185 x 41, colour clWindow.
    explicit TPanelEx(QWidget* AParent = nullptr);
    ~TPanelEx() override;

    // Owned; any change repaints the panel.
    TBackground& Background() { return *FBackground; }
    void SetBackground(const TBackground& AValue);

    TPNPaintEvent OnPaint;

protected:
    // The background over the client rectangle (parent colour = Color, no
    // default frame, no themed element), then OnPaint.
    void Paint(TCanvas& ACanvas, const TRect& AClipRect) override;

private:
    std::unique_ptr<TBackground> FBackground;
};
