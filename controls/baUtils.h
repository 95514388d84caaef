// Small utilities of the kit's windowed controls: painting through a
// memory buffer, the owner form, scroll-bar ranges and scroll codes, and
// the design-time frame.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"

#include <QImage>
#include <memory>

class QObject;
class QScrollBar;
class QWidget;
class TCanvas;

// Paints into a memory image and copies it back: the image covers the
// target's clip box within the large rectangle (PaintingRect), and its
// canvas (DC) is moved so that the caller paints in the target's own
// coordinates. The destructor copies the image to PaintingRect of the
// target. The target must outlive the buffer.
class TBufPainter
{
public:
    // ABackground fills the image first (the memory bitmap of a window is
    // never left undefined).
    TBufPainter(TCanvas& AControlCanvas, const TRect& ALargeRect, TColor ABackground = clWhite);
    ~TBufPainter();
    TBufPainter(const TBufPainter&) = delete;
    TBufPainter& operator=(const TBufPainter&) = delete;

    // The canvas to paint on (target coordinates); nullptr when the
    // painting rectangle is empty.
    TCanvas* DC() const { return FDC.get(); }
    const TRect& PaintingRect() const { return FRect; }

private:
    TCanvas& FControlCanvas;
    TRect FRect;
    QImage FMemBitmap;
    std::unique_ptr<TCanvas> FDC;
};

// The clip box of the canvas: its clip region's bounds, or the whole
// device without clipping.
TRect CanvasClipBox(TCanvas& ACanvas);

// The top-level window (form) the object belongs to, following the parent
// chain; nullptr when there is none.
QWidget* GetOwnerForm(QObject* AComponent);

// Sets a scroll bar from a Windows-style range: positions AMin .. AMax with
// a page of APage (the bar's minimum is AMin, its maximum AMax - APage + 1,
// its page step APage). A bar the range does not need (no more positions
// than a page) is hidden, or shown disabled with ADisableNoScroll.
void SetScrollBarRange(QScrollBar* ABar, int AMin, int AMax, int APage, bool ADisableNoScroll);

// The scroll codes of a scroll bar.
enum TScrollCode {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scPosition,
    scTrack,
    scTop,
    scBottom,
    scEndScroll
};

// The new position for a scroll code: line up/down APos -/+ ALine, page
// up/down APos -/+ APage, thumb position and track ATrackPos, top 0,
// bottom the largest integer, anything else APos.
int ScrollCodeToPos(TScrollCode ACode, int APage, int ALine, int APos, int ATrackPos);
// The scroll code of a QAbstractSlider::SliderAction; scEndScroll for
// SliderNoAction.
TScrollCode SliderActionToScrollCode(int AAction);

// A dotted inverting rectangle over the client rectangle (design frames).
void DrawDesignFrame(const TRect& AClientRect, TCanvas& ACanvas);
