/*
 * Implements buffered painting, clip-box lookup, owner-form search, scroll-bar range setup and
 * scroll-code translation. TBufPainter sizes its image from CanvasClipBox intersected with the
 * large rectangle. Its constructor prepares a shifted canvas, and its destructor copies the image
 * back, so its lifetime brackets the painting. The other functions stand alone.
 */
#include "controls/baUtils.h"

#include "common/ui/cuCanvas.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"

#include <QAbstractSlider>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace {

// Returns an empty rectangle so that callers only need to test IsEmpty.
TRect Intersect(const TRect& A, const TRect& B)
{
    TRect r { std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
        std::min(A.Bottom, B.Bottom) };
    return r.IsEmpty() ? TRect() : r;
}

} // namespace

TRect CanvasClipBox(TCanvas& ACanvas)
{
    QPainter& p = ACanvas.Painter();
    QRect box;
    if (p.hasClipping())
        box = p.clipBoundingRect().toAlignedRect();
    else if (p.device())
        box = p.transform().inverted().mapRect(QRect(0, 0, p.device()->width(), p.device()->height()));
    // With neither clipping nor a device, the box is empty.
    return TRect::FromQRect(box);
}

TBufPainter::TBufPainter(TCanvas& AControlCanvas, const TRect& ALargeRect, TColor ABackground)
    : FControlCanvas(AControlCanvas)
{
    FRect = Intersect(CanvasClipBox(AControlCanvas), ALargeRect);
    // An empty rectangle leaves FDC null: DC() returns nullptr and the destructor copies nothing.
    if (FRect.IsEmpty())
        return;
    FMemBitmap = QImage(FRect.Width(), FRect.Height(), QImage::Format_ARGB32_Premultiplied);
    FMemBitmap.fill(TColorToQColor(StyleColorToRGB(ABackground)));
    FDC = std::make_unique<TCanvas>(&FMemBitmap);
    FDC->Font().Assign(AControlCanvas.Font());
    // For example, FRect (10,20)-(50,40) gives a 40 x 20 image, and drawing at (10,20) lands on
    // pixel (0,0).
    FDC->Painter().translate(-FRect.Left, -FRect.Top);
}

TBufPainter::~TBufPainter()
{
    if (!FDC)
        return;
    FDC.reset(); // ends painting on the image
    FControlCanvas.Painter().drawImage(QPoint(FRect.Left, FRect.Top), FMemBitmap);
}

QWidget* GetOwnerForm(QObject* AComponent)
{
    for (QObject* o = AComponent; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
            return w;
    return nullptr;
}

void SetScrollBarRange(QScrollBar* ABar, int AMin, int AMax, int APage, bool ADisableNoScroll)
{
    if (!ABar)
        return;
    const int page = std::max(APage, 0);
    // The 64-bit difference cannot overflow. For AMin 0, AMax 99 and page 10: 100 > 10, so the bar
    // is needed and its range is 0..90.
    const bool needed = qint64(AMax) - AMin + 1 > page;
    // Changing the range emits no signals to listeners.
    const QSignalBlocker block(ABar);
    ABar->setPageStep(std::max(page, 1));
    ABar->setRange(AMin, needed ? AMax - page + 1 : AMin);
    ABar->setEnabled(needed);
    ABar->setVisible(needed || ADisableNoScroll);
    ABar->update();
}

int ScrollCodeToPos(TScrollCode ACode, int APage, int ALine, int APos, int ATrackPos)
{
    switch (ACode) {
    case scLineUp:
        return APos - ALine;
    case scLineDown:
        return APos + ALine;
    case scPageUp:
        return APos - APage;
    case scPageDown:
        return APos + APage;
    case scPosition:
    case scTrack:
        return ATrackPos;
    case scTop:
        return 0;
    case scBottom:
        return INT_MAX;
    default:
        return APos;
    }
}

TScrollCode SliderActionToScrollCode(int AAction)
{
    switch (AAction) {
    case QAbstractSlider::SliderSingleStepSub:
        return scLineUp;
    case QAbstractSlider::SliderSingleStepAdd:
        return scLineDown;
    case QAbstractSlider::SliderPageStepSub:
        return scPageUp;
    case QAbstractSlider::SliderPageStepAdd:
        return scPageDown;
    case QAbstractSlider::SliderToMinimum:
        return scTop;
    case QAbstractSlider::SliderToMaximum:
        return scBottom;
    case QAbstractSlider::SliderMove:
        return scTrack;
    default:
        return scEndScroll;
    }
}

void DrawDesignFrame(const TRect& AClientRect, TCanvas& ACanvas)
{
    ACanvas.DrawFocusRect(AClientRect);
}
