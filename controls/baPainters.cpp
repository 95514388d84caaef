/*
 * Holds the painter framework of the control kit. A client keeps a caption, an image index and a
 * set of states. Before each change it asks its painter whether the change needs a resize or a
 * repaint, and it reports that as pcfResize or pcfRepaint. TBackground stores fill and edge
 * settings, draws them and reports how far its edges inset the content. TPainterStyle and
 * TPainterStyleEx add offsets, font values and a record of which values were assigned.
 * TPainterStyles merges one style per state over a base style and caches the results by state
 * until any style changes. Stylers post change flags through their notifier and add
 * pcfTransparency whenever their transparency result flips.
 */
#include "controls/baPainters.h"

#include "common/cuSysUtils.h"
#include "common/ui/cuStyleColors.h"

#include <QPainter>
#include <algorithm>

// Keeps only the low eight bits of the set's bit form, so states beyond the eighth never reach the
// byte. StateToStyle uses this byte in its cache key.
quint8 StatesToByte(const TPainterClientStates& AStates)
{
    quint64 bits = 0;
    AStates.TryToBits(bits);
    return quint8(bits & 0xFF);
}

// ---------------------------------------------------------------------------
// TPainter

TPainter::TPainter()
    : FNotifier(std::make_unique<TNotifier>())
{
}

// The notifier is deleted while FNotifier still holds it, and only afterwards is the pointer let
// go with release. That way the unique_ptr does not delete it a second time. A plain reset would
// clear the stored pointer before deleting the object.
TPainter::~TPainter()
{
    // Notifier() stays valid while the notifier tells the links.
    delete FNotifier.get();
    (void)FNotifier.release();
}

// Draws the fallback look, a white fill inside a black frame. It is used by the base painter and
// by clients that have no painter. With a null canvas nothing is drawn.
void DrawPainterBaseBox(TCanvas* ACanvas, const TRect& ARect)
{
    if (!ACanvas)
        return;
    ACanvas->FillRect(ARect, clWhite);
    ACanvas->FrameRect(ARect, clBlack);
}

// A width of 0 means the caller wants an automatic width, and it becomes 20; any other width is
// kept. The height is always 20. Example: 0 gives {20, 20} and 75 gives {75, 20}.
TPoint TPainter::CalcSize(TPainterClient*, TCanvas*, int AWidth)
{
    return { AWidth == 0 ? 20 : AWidth, 20 };
}

void TPainter::Draw(TPainterClient*, TCanvas* ACanvas, const TRect& ARect, TPainterDrawFlags)
{
    DrawPainterBaseBox(ACanvas, ARect);
}

// The base painter reports no changes. It leaves both outputs untouched, so callers must set them
// to false first, as TPainterClient::GetNeededChanges does.
void TPainter::GetNeededChanges(
    TPainterClient*, bool, int, int, TPainterClientStates, TPainterClientStates, bool&, bool&)
{
}

bool TPainter::IsCaptionTruncated(TPainterClient*, TCanvas*, const TRect&, const TRect&)
{
    return false;
}

// A zero flag set posts nothing.
void TPainter::Changed(int AFlags)
{
    if (AFlags != 0)
        FNotifier->Post(AFlags);
}

// ---------------------------------------------------------------------------
// TPainterClient

TPainterClient::~TPainterClient()
{
    // Clears the partner's back link only when the partner still points here, so a partner that
    // has since been linked to another client keeps that link.
    if (FSyncClient && FSyncClient->FSyncClient == this)
        FSyncClient->FSyncClient = nullptr;
    FSyncClient = nullptr;
}

// Joins the client's own states with its partner's states. A partner that is hot or pressed
// therefore makes this client draw the same way.
TPainterClientStates TPainterClient::GetActualState()
{
    TPainterClientStates result = GetState();
    if (FSyncClient)
        result += FSyncClient->GetState();
    return result;
}

// Links two clients in both directions. For A.SetSyncClient(B), A first stores B and then calls
// B.SetSyncClient(A). That call releases B's old partner and stores A, and its own call back to A
// stops at the first check. Passing nullptr only unlinks. A client cannot be linked to itself.
void TPainterClient::SetSyncClient(TPainterClient* AValue)
{
    if (AValue == FSyncClient || AValue == this)
        return;
    // The old partner drops its link only if it pointed back here, so a one-way link held by
    // another client stays as it is.
    if (FSyncClient && FSyncClient->FSyncClient == this)
        FSyncClient->FSyncClient = nullptr;
    FSyncClient = AValue;
    if (AValue)
        AValue->SetSyncClient(this);
}

// Clamps the width before anything else, even when nothing is automatic or there is no painter.
// The minimum wins over the maximum: with min 50, max 40 and width 100 the width becomes 50. An
// automatic width is then asked for by passing 0, and the painter's answer replaces the clamped
// width without being clamped again. AHeight changes only when the height is automatic.
void TPainterClient::CalcSize(TCanvas* ACanvas, bool AAutoWidth, bool AAutoHeight, int AMinWidth,
    int AMaxWidth, int& AWidth, int& AHeight)
{
    AWidth = std::max(AMinWidth, std::min(AMaxWidth, AWidth));
    TPainter* painter = GetPainter();
    if ((!AAutoWidth && !AAutoHeight) || !painter)
        return;
    const TPoint size = painter->CalcSize(this, ACanvas, AAutoWidth ? 0 : AWidth);
    if (AAutoWidth)
        AWidth = size.X;
    if (AAutoHeight)
        AHeight = size.Y;
}

void TPainterClient::Draw(TCanvas* ACanvas, const TRect& ARect)
{
    if (TPainter* painter = GetPainter())
        painter->Draw(this, ACanvas, ARect, GetDrawFlags());
    else
        DrawPainterBaseBox(ACanvas, ARect);
}

void TPainterClient::GetNeededChanges(bool ACaptionChanged, int AOldImageIndex, int ANewImageIndex,
    TPainterClientStates AOldState, TPainterClientStates ANewState, bool& ANeedAdjustSize,
    bool& ANeedInvalidate)
{
    // Both outputs start false, so a client without a painter reports that nothing needs to
    // change.
    ANeedAdjustSize = false;
    ANeedInvalidate = false;
    if (TPainter* painter = GetPainter())
        painter->GetNeededChanges(this, ACaptionChanged, AOldImageIndex, ANewImageIndex, AOldState, ANewState,
            ANeedAdjustSize, ANeedInvalidate);
}

bool TPainterClient::IsCaptionTruncated(TCanvas* ACanvas, const TRect& ARect, const TRect& AVisibleRect)
{
    TPainter* painter = GetPainter();
    return painter && painter->IsCaptionTruncated(this, ACanvas, ARect, AVisibleRect);
}

// ---------------------------------------------------------------------------
// TControlPainterClient

TPainterClientStates TControlPainterClient::GetActualState()
{
    // Forced states are added on top of the client's own states and its partner's states. This
    // lets a caller show a state, such as checked, that the client does not hold.
    return TPainterClient::GetActualState() + FForceState;
}

// Turns the painter's two answers into pcfResize and pcfRepaint flags. When neither is needed,
// Changed is not called at all.
void TControlPainterClient::DoClientChanged(bool ANeedAdjustSize, bool ANeedInvalidate)
{
    int flags = 0;
    if (ANeedAdjustSize)
        flags |= pcfResize;
    if (ANeedInvalidate)
        flags |= pcfRepaint;
    if (flags != 0)
        Changed(flags);
}

void TControlPainterClient::SetCaption(const QString& AValue)
{
    // Setting the caption it already holds does nothing.
    if (AValue == FCaption)
        return;
    bool adjust = false, invalidate = false;
    // The painter is asked before the caption is stored, with the image index and state passed as
    // both old and new values, so only the caption counts as changed.
    GetNeededChanges(true, FImageIndex, FImageIndex, FState, FState, adjust, invalidate);
    FCaption = AValue;
    DoClientChanged(adjust, invalidate);
}

void TControlPainterClient::SetImageIndex(int AValue)
{
    if (AValue == FImageIndex)
        return;
    bool adjust = false, invalidate = false;
    // The painter sees the old index and the new index while FImageIndex still holds the old one,
    // and the new index is stored only afterwards.
    GetNeededChanges(false, FImageIndex, AValue, FState, FState, adjust, invalidate);
    FImageIndex = AValue;
    DoClientChanged(adjust, invalidate);
}

void TControlPainterClient::ChangeState(TPainterClientStates AState, TPainterClientStates AForceState)
{
    // Returns only when both the state and the forced state are unchanged. A change in either one
    // goes through the full path.
    if (AState == FState && AForceState == FForceState)
        return;
    bool adjust = false, invalidate = false;
    // The old side is what ActualState() reports, while the new side is the stored state plus the
    // forced state.
    GetNeededChanges(
        false, FImageIndex, FImageIndex, ActualState(), AState + AForceState, adjust, invalidate);
    FState = AState;
    FForceState = AForceState;
    DoClientChanged(adjust, invalidate);
    // A partner folds this client's states into its own actual state, so it is told to repaint
    // after every change. Only partners that are control clients get this call.
    if (auto* partner = dynamic_cast<TControlPainterClient*>(SyncClient()))
        partner->Changed(pcfRepaint);
}

void TControlPainterClient::SetState(TPainterClientStates AValue)
{
    ChangeState(AValue, FForceState);
}

void TControlPainterClient::SetForceState(TPainterClientStates AValue)
{
    ChangeState(FState, AValue);
}

void TControlPainterClient::SetChecked(bool AValue)
{
    TPainterClientStates s = FState;
    AValue ? s.Include(psChecked) : s.Exclude(psChecked);
    SetState(s);
}

void TControlPainterClient::SetEnabled(bool AValue)
{
    TPainterClientStates s = FState;
    // Enabled is stored as the absence of psDisabled.
    AValue ? s.Exclude(psDisabled) : s.Include(psDisabled);
    SetState(s);
}

void TControlPainterClient::SetFocused(bool AValue)
{
    TPainterClientStates s = FState;
    AValue ? s.Include(psFocused) : s.Exclude(psFocused);
    SetState(s);
}

void TControlPainterClient::LeftButtonDown()
{
    TPainterClientStates s = FState;
    SetState(s.Include(psPressed));
}

bool TControlPainterClient::LeftButtonUp()
{
    // A click counts only when the button was pressed and the pointer is still over the control
    // (psHot). This is read before psPressed is cleared, and psPressed is cleared either way.
    const bool click = FState.Contains(psPressed) && FState.Contains(psHot);
    TPainterClientStates s = FState;
    SetState(s.Exclude(psPressed));
    return click;
}

void TControlPainterClient::MouseMove(bool AMouseInControl)
{
    TPainterClientStates s = FState;
    // Hot tracking: psHot follows whether the pointer is inside the control. It is passed through
    // SetState, so repeated moves inside the control change nothing.
    SetState(AMouseInControl ? s.Include(psHot) : s.Exclude(psHot));
}

// Drops psPressed without reporting a click and leaves psHot as it is.
void TControlPainterClient::CancelMode()
{
    TPainterClientStates s = FState;
    SetState(s.Exclude(psPressed));
}

// ---------------------------------------------------------------------------
// TBackground

TBackground::TBackground()
{
    // Changes to the bitmap and its zones notify only when FLockCount is zero. This keeps
    // ResetValue and AssignEx from sending a notice for each member they touch.
    FBitmap.OnChange = [this] {
        if (FLockCount == 0)
            Changed(svBitmap);
    };
    FBitmapZones.OnChange = [this] {
        if (FLockCount == 0)
            Changed(svBitmapZones);
    };
}

TBackground::~TBackground()
{
    // Detaches the handlers that capture this before the members are destroyed.
    FBitmap.OnChange = nullptr;
    FBitmapZones.OnChange = nullptr;
}

// Each generated setter does nothing when the value is the one already held. Otherwise it stores
// the value and calls Changed with that value's own flag, which TPainterStyleEx uses to mark the
// value as assigned.
#define QUORVIN_BACKGROUND_SETTER(Class, Name, Type, Field, Value)                                           \
    void Class::Set##Name(Type AValue)                                                                       \
    {                                                                                                        \
        if (AValue == Field)                                                                                 \
            return;                                                                                          \
        Field = AValue;                                                                                      \
        Changed(Value);                                                                                      \
    }

// The same setter pattern serves TBackground, TPainterStyle and TPainterStyleEx. Each setter calls
// the virtual Changed of the object it is set on.
QUORVIN_BACKGROUND_SETTER(TBackground, EdgeColor, TColor, FEdgeColor, svEdgeColor)
QUORVIN_BACKGROUND_SETTER(TBackground, EdgeInner, TEdgeKind, FEdgeInner, svEdgeInner)
QUORVIN_BACKGROUND_SETTER(TBackground, EdgeOuter, TEdgeKind, FEdgeOuter, svEdgeOuter)
QUORVIN_BACKGROUND_SETTER(TBackground, Edges, TEdges, FEdges, svEdges)
QUORVIN_BACKGROUND_SETTER(TBackground, FillColor, TColor, FFillColor, svFillColor)
QUORVIN_BACKGROUND_SETTER(TBackground, FillKind, TFillKind, FFillKind, svFillKind)
QUORVIN_BACKGROUND_SETTER(TBackground, FillSecondColor, TColor, FFillSecondColor, svFillSecondColor)
QUORVIN_BACKGROUND_SETTER(TPainterStyle, CaptionShade, TOffsetKind, FCaptionShade, svCaptionShade)
QUORVIN_BACKGROUND_SETTER(TPainterStyle, ContentOffset, TOffsetKind, FContentOffset, svContentOffset)
QUORVIN_BACKGROUND_SETTER(
    TPainterStyle, ImageEffects, TPainterStyleImageEffects, FImageEffects, svImageEffects)
QUORVIN_BACKGROUND_SETTER(TPainterStyle, Options, TPainterStyleOptions, FOptions, svOptions)
QUORVIN_BACKGROUND_SETTER(TPainterStyle, ShadeColor, TColor, FShadeColor, svShadeColor)
QUORVIN_BACKGROUND_SETTER(TPainterStyleEx, FontColor, TColor, FFontColor, svFontColor)
QUORVIN_BACKGROUND_SETTER(TPainterStyleEx, FontStyle, TFontStyles, FFontStyle, svFontStyle)

#undef QUORVIN_BACKGROUND_SETTER

bool TBackground::Transparent() const
{
    // Clear fills and parent-colour fills never hide what lies underneath. Hatch fills hide it
    // unless their background is reported transparent. Failing those, open edges (space, dot,
    // round) let the underlying colour show through when the fill is drawn only inside the edges.
    // Example: all edges, outer ekDot and fill not under the edges gives true.
    if (FFillKind == fkClear || FFillKind == fkParentColor)
        return true;
    if ((FFillKind == fkBDiagonal || FFillKind == fkFDiagonal || FFillKind == fkGrid)
        && GetBkColorTransparent())
        return true;
    auto open = [](TEdgeKind k) { return k == ekSpace || k == ekDot || k == ekRound; };
    return !FEdges.IsEmpty() && (open(FEdgeInner) || open(FEdgeOuter)) && !GetFillUnderEdges();
}

// Ignores the value index; the base only forwards itself to OnChange.
void TBackground::Changed(int)
{
    if (OnChange)
        OnChange(this);
}

// Restores one background value to its default without any notification. Values that belong to
// derived styles fall through to the default branch and are left alone here.
void TBackground::ResetValue(TPainterStyleValue AValue)
{
    ++FLockCount; // a reset is not an assignment
    switch (AValue) {
    case svBitmap:
        FBitmap.SetSize(0, 0);
        break;
    case svBitmapZones:
        FBitmapZones.SetBounds(3, 3, 3, 3);
        break;
    case svEdgeColor:
        FEdgeColor = clBlack;
        break;
    case svEdgeOuter:
        FEdgeOuter = ekNone;
        break;
    case svEdgeInner:
        FEdgeInner = ekNone;
        break;
    case svEdges:
        FEdges = AllEdges();
        break;
    case svFillColor:
        FFillColor = clBtnFace;
        break;
    case svFillKind:
        FFillKind = fkParentColor;
        break;
    case svFillSecondColor:
        FFillSecondColor = clBtnHighlight;
        break;
    default:
        break;
    }
    --FLockCount;
}

void TBackground::Assign(const TBackground& ASource)
{
    // Assigning an object to itself does nothing.
    if (&ASource == this)
        return;
    FEdgeColor = ASource.FEdgeColor;
    FEdgeInner = ASource.FEdgeInner;
    FEdgeOuter = ASource.FEdgeOuter;
    FEdges = ASource.FEdges;
    FFillColor = ASource.FFillColor;
    FFillKind = ASource.FFillKind;
    FFillSecondColor = ASource.FFillSecondColor;
    FBitmap.Assign(ASource.FBitmap);
    FBitmapZones.Assign(ASource.FBitmapZones);
    // Calls Changed with -1 rather than a value index, so TPainterStyleEx does not mark any copied
    // value as assigned.
    Changed(-1);
}

// Copies only the listed values while the lock holds back bitmap notices, then notifies once. It
// notifies even when the list is empty.
void TBackground::AssignEx(const TBackground& ASource, TPainterStyleValues AValues)
{
    if (&ASource == this)
        return;
    ++FLockCount;
    if (AValues.Contains(svEdgeColor))
        FEdgeColor = ASource.FEdgeColor;
    if (AValues.Contains(svEdgeInner))
        FEdgeInner = ASource.FEdgeInner;
    if (AValues.Contains(svEdgeOuter))
        FEdgeOuter = ASource.FEdgeOuter;
    if (AValues.Contains(svEdges))
        FEdges = ASource.FEdges;
    if (AValues.Contains(svFillColor))
        FFillColor = ASource.FFillColor;
    if (AValues.Contains(svFillKind))
        FFillKind = ASource.FFillKind;
    if (AValues.Contains(svFillSecondColor))
        FFillSecondColor = ASource.FFillSecondColor;
    if (AValues.Contains(svBitmap))
        FBitmap.Assign(ASource.FBitmap);
    if (AValues.Contains(svBitmapZones))
        FBitmapZones.Assign(ASource.FBitmapZones);
    --FLockCount;
    Changed(-1);
}

// On each drawn side the inset is the number of edge kinds that are not ekNone, so 0 to 2. ekSpace
// counts too, because it also takes a pixel. Example: inner ekRaised, outer ekNone, edges left and
// top gives {1, 1, 0, 0}.
TRect TBackground::BorderSizes() const
{
    const int w = (FEdgeInner != ekNone ? 1 : 0) + (FEdgeOuter != ekNone ? 1 : 0);
    return { FEdges.Contains(eLeft) ? w : 0, FEdges.Contains(eTop) ? w : 0, FEdges.Contains(eRight) ? w : 0,
        FEdges.Contains(eBottom) ? w : 0 };
}

// Themed details replace the own fill and edges entirely, yet the BorderSizes inset is still
// taken. Example: rect 0,0,100,30 with the default frame and raised inner and outer edges on all
// sides. The frame leaves 1,1,99,29 and the edges leave 3,3,97,27.
TRect TBackground::DrawBackground(TCanvas& ACanvas, const TRect& ARect, TColor AParentColor,
    bool ADrawFrameDefault, const TThemedElementDetails* ADetails, TPainterDrawFlags)
{
    TRect result = ARect;
    if (ADetails) {
        DrawThemedElement(ACanvas, *ADetails, result);
    } else {
        if (ADrawFrameDefault) {
            ACanvas.FrameRect(result, clWindowFrame);
            result.Inflate(-1, -1);
        }
        // DrawFillAndEdges shrinks the rectangle it is given. It gets a copy so that result is
        // inset only by BorderSizes.
        TRect r = result;
        DrawFillAndEdges(ACanvas, r, AParentColor);
    }
    const TRect b = BorderSizes();
    result.Left += b.Left;
    result.Top += b.Top;
    result.Right -= b.Right;
    result.Bottom -= b.Bottom;
    return result;
}

// Order matters. When the fill goes under the edges it fills the whole rectangle first. Otherwise
// it fills last, inside the rectangle as the edges left it. When all four sides are raised or all
// are lowered on both edges, a push-button frame is drawn. Any other mix is drawn outer edge
// first, then inner edge, and each one shrinks ARect.
void TBackground::DrawFillAndEdges(TCanvas& ACanvas, TRect& ARect, TColor AParentColor)
{
    const bool under = GetFillUnderEdges();
    if (under)
        FillBackground(ACanvas, ARect, AParentColor);
    if (!FEdges.IsEmpty()) {
        const bool all = FEdges == AllEdges();
        if (all && FEdgeOuter == ekRaised && FEdgeInner == ekRaised) {
            DrawPushButtonFrame(ACanvas, ARect, false);
        } else if (all && FEdgeOuter == ekLowered && FEdgeInner == ekLowered) {
            DrawPushButtonFrame(ACanvas, ARect, true);
        } else {
            unsigned sides = 0;
            if (FEdges.Contains(eLeft))
                sides |= BF_LEFT;
            if (FEdges.Contains(eTop))
                sides |= BF_TOP;
            if (FEdges.Contains(eRight))
                sides |= BF_RIGHT;
            if (FEdges.Contains(eBottom))
                sides |= BF_BOTTOM;
            auto drawKind = [&](TEdgeKind AKind, bool AOuter) {
                switch (AKind) {
                case ekLowered:
                    DrawEdge(ACanvas, ARect, AOuter ? BDR_SUNKENOUTER : BDR_SUNKENINNER, sides | BF_ADJUST);
                    break;
                case ekRaised:
                    DrawEdge(ACanvas, ARect, AOuter ? BDR_RAISEDOUTER : BDR_RAISEDINNER, sides | BF_ADJUST);
                    break;
                // A space edge paints nothing and only moves each drawn side in by one pixel,
                // which leaves a one-pixel gap.
                case ekSpace:
                    if (sides & BF_LEFT)
                        ++ARect.Left;
                    if (sides & BF_TOP)
                        ++ARect.Top;
                    if (sides & BF_RIGHT)
                        --ARect.Right;
                    if (sides & BF_BOTTOM)
                        --ARect.Bottom;
                    break;
                case ekDot:
                case ekRound:
                case ekSolid:
                    DrawLineEdge(ACanvas, ARect, AKind);
                    break;
                case ekNone:
                    break;
                }
            };
            drawKind(FEdgeOuter, true);
            drawKind(FEdgeInner, false);
        }
    }
    if (!under)
        FillBackground(ACanvas, ARect, AParentColor);
}

// Draws one-pixel lines on the drawn sides in FEdgeColor. Right and bottom lines sit at Right - 1
// and Bottom - 1 because those coordinates lie outside the rectangle. ekRound shortens each line
// by a pixel at every end that meets another drawn side, which cuts the corners. Example with r =
// 0,0,10,5 and all sides: the top line runs from x 1 to x 9 and the left line from y 1 to y 4. Pen
// and brush styles go back to solid, and the rectangle shrinks by one on each drawn side.
void TBackground::DrawLineEdge(TCanvas& ACanvas, TRect& ARect, TEdgeKind AKind)
{
    ACanvas.PenColor = FEdgeColor;
    ACanvas.PenStyle = AKind == ekDot ? psDot : psSolid;
    if (AKind == ekDot)
        ACanvas.BrushStyle = bsClear;
    const TRect r = ARect;
    auto c = [&](TEdge ANeighbour) { return AKind == ekRound && FEdges.Contains(ANeighbour) ? 1 : 0; };
    if (FEdges.Contains(eLeft)) {
        ACanvas.MoveTo(r.Left, r.Top + c(eTop));
        ACanvas.LineTo(r.Left, r.Bottom - c(eBottom));
    }
    if (FEdges.Contains(eTop)) {
        ACanvas.MoveTo(r.Left + c(eLeft), r.Top);
        ACanvas.LineTo(r.Right - c(eRight), r.Top);
    }
    if (FEdges.Contains(eRight)) {
        ACanvas.MoveTo(r.Right - 1, r.Top + c(eTop));
        ACanvas.LineTo(r.Right - 1, r.Bottom - c(eBottom));
    }
    if (FEdges.Contains(eBottom)) {
        ACanvas.MoveTo(r.Left + c(eLeft), r.Bottom - 1);
        ACanvas.LineTo(r.Right - c(eRight), r.Bottom - 1);
    }
    ACanvas.PenStyle = psSolid;
    ACanvas.BrushStyle = bsSolid;
    if (FEdges.Contains(eLeft))
        ++ARect.Left;
    if (FEdges.Contains(eTop))
        ++ARect.Top;
    if (FEdges.Contains(eRight))
        --ARect.Right;
    if (FEdges.Contains(eBottom))
        --ARect.Bottom;
}

namespace {

// Resolves the colour through StyleColorToRGB and builds an opaque QColor from its red, green and
// blue parts.
QColor MappedQColor(TColor AColor)
{
    const TColor rgb = StyleColorToRGB(AColor);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Fills the rectangle with an 8 x 8 texture tiled from the canvas origin.
void FillTexture(TCanvas& ACanvas, const TRect& ARect, const QImage& ATexture)
{
    if (ARect.IsEmpty())
        return;
    QPainter& p = ACanvas.Painter();
    p.save();
    // The brush origin is pinned to 0,0 so that the pattern lines up with the canvas and not with
    // each rectangle, and fills next to each other meet without a seam. save and restore give the
    // painter back its earlier origin.
    p.setBrushOrigin(0, 0);
    p.fillRect(ARect.ToQRect(), QBrush(ATexture));
    p.restore();
}

// Paints one-pixel columns (horizontal) or rows (vertical). Each one has, per channel, a + (b - a)
// * i / n with integer division, so the last line stops one step short of ATo. Example: n = 4 and
// red going from 0 to 200 gives 0, 50, 100, 150.
void FillGradient(TCanvas& ACanvas, const TRect& ARect, TColor AFrom, TColor ATo, bool AHorizontal)
{
    if (ARect.IsEmpty())
        return;
    const TColor a = StyleColorToRGB(AFrom), b = StyleColorToRGB(ATo);
    const int n = AHorizontal ? ARect.Width() : ARect.Height();
    QPainter& p = ACanvas.Painter();
    for (int i = 0; i < n; ++i) {
        auto mix = [&](int ca, int cb) { return ca + (cb - ca) * i / n; };
        const QColor c(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
            mix(GetBValue(a), GetBValue(b)));
        if (AHorizontal)
            p.fillRect(QRect(ARect.Left + i, ARect.Top, 1, ARect.Height()), c);
        else
            p.fillRect(QRect(ARect.Left, ARect.Top + i, ARect.Width(), 1), c);
    }
}

} // namespace

// Each byte of the chosen table is one row, and bit 7 is the leftmost pixel. Set bits take AColor.
// Clear bits take ABkColor, or full transparency when ATransparent is true. Any kind other than
// the two diagonals uses the grid table.
QImage MakeHatchBitmap(TFillKind AKind, TColor AColor, TColor ABkColor, bool ATransparent)
{
    static const quint8 kBDiagonal[8] = { 0x70, 0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38 };
    static const quint8 kFDiagonal[8] = { 0x38, 0x1C, 0x0E, 0x07, 0x83, 0xC1, 0xE0, 0x70 };
    static const quint8 kGrid[8] = { 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x22, 0x00 };
    const quint8* rows = AKind == fkBDiagonal ? kBDiagonal : AKind == fkFDiagonal ? kFDiagonal : kGrid;
    const QRgb set = MappedQColor(AColor).rgba();
    const QRgb bk = ATransparent ? qRgba(0, 0, 0, 0) : MappedQColor(ABkColor).rgba();
    QImage image(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, (rows[y] >> (7 - x)) & 1 ? set : bk);
    return image;
}

void TBackground::FillBackground(TCanvas& ACanvas, const TRect& ARect, TColor AParentColor)
{
    switch (FFillKind) {
    case fkParentColor:
        // clNone as the parent colour leaves the area unpainted.
        if (AParentColor != clNone)
            ACanvas.FillRect(ARect, AParentColor);
        break;
    case fkSolid:
        ACanvas.FillRect(ARect, FFillColor);
        break;
    case fkClear:
        break;
    case fkDither: {
        // alternate pixels: FillSecondColor where X + Y is even
        QImage texture(8, 8, QImage::Format_ARGB32);
        // Example: pixel (0,0) takes FillSecondColor and pixel (1,0) takes FillColor.
        const QRgb first = MappedQColor(FFillColor).rgba(), second = MappedQColor(FFillSecondColor).rgba();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                texture.setPixel(x, y, (x + y) % 2 == 0 ? second : first);
        FillTexture(ACanvas, ARect, texture);
        break;
    }
    case fkGradientHorz:
    case fkGradientVert:
        FillGradient(ACanvas, ARect, FFillColor, FFillSecondColor, FFillKind == fkGradientHorz);
        break;
    case fkBDiagonal:
    case fkFDiagonal:
    case fkGrid:
        // The hatch lines use FillColor and the gaps use FillSecondColor, unless the background is
        // reported transparent.
        FillTexture(ACanvas, ARect,
            MakeHatchBitmap(FFillKind, FFillColor, FFillSecondColor, GetBkColorTransparent()));
        break;
    case fkBitmap:
        // An empty bitmap falls back to the parent colour, and with clNone it draws nothing.
        if (!FBitmap.Empty())
            DrawBitmapZones(ACanvas, FBitmap.Image(), FBitmapZones, ARect);
        else if (AParentColor != clNone)
            ACanvas.FillRect(ARect, ColorToRGB(AParentColor)); // the parent colour itself, unmapped
        break;
    }
}

// Draws the bitmap as nine pieces. The corners keep the zone sizes, the side pieces stretch in one
// direction and the centre stretches in both. When the target is smaller than two opposite zones
// together, both the target and source slices shrink in proportion. Example: width 3 with zones 4
// and 2 gives a sum of 6, Round(3 * 4 / 6) = 2 on the low side and 1 on the high side. A negative
// size or a null bitmap draws nothing.
void DrawBitmapZones(TCanvas& ACanvas, const QImage& ABitmap, const TMargins& AZones, const TRect& ADest)
{
    const int w = ADest.Width(), h = ADest.Height();
    if (w < 0 || h < 0 || ABitmap.isNull())
        return;
    auto split = [](int AExtent, int ALow, int AHigh, int& ALowPart, int& AHighPart) {
        if (AExtent >= ALow + AHigh) {
            ALowPart = ALow;
            AHighPart = AHigh;
        } else {
            const int sum = ALow + AHigh;
            ALowPart = sum == 0 ? 0 : int(Round(double(AExtent) * ALow / sum));
            AHighPart = AExtent - ALowPart;
        }
    };
    int l, r, t, b;
    split(w, AZones.Left(), AZones.Right(), l, r);
    split(h, AZones.Top(), AZones.Bottom(), t, b);
    const int W = ABitmap.width(), H = ABitmap.height();
    const int srcX[4] = { 0, l, W - r, W };
    const int srcY[4] = { 0, t, H - b, H };
    const int dstX[4] = { ADest.Left, ADest.Left + l, ADest.Right - r, ADest.Right };
    const int dstY[4] = { ADest.Top, ADest.Top + t, ADest.Bottom - b, ADest.Bottom };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const TRect src = { srcX[col], srcY[row], srcX[col + 1], srcY[row + 1] };
            const TRect dst = { dstX[col], dstY[row], dstX[col + 1], dstY[row + 1] };
            // Pieces with an empty source or target are skipped, such as the centre when the zones
            // fill the whole target.
            if (src.IsEmpty() || dst.IsEmpty())
                continue;
            ACanvas.StretchDraw(dst, ABitmap.copy(src.ToQRect()));
        }
}

// ---------------------------------------------------------------------------
// TPainterStyle, TPainterStyleEx

int TPainterStyle::GetOffset(TOffsetKind AKind)
{
    // okInClassicMode moves the content only while styles are disabled, and okBack moves it back
    // by one pixel. Any value not handled here gives 0.
    switch (AKind) {
    case okNone:
        return 0;
    case okYes:
        return 1;
    case okInClassicMode:
        return IsStyleEnabled() ? 0 : 1;
    case okBack:
        return -1;
    }
    return 0;
}

void TPainterStyle::ResetValue(TPainterStyleValue AValue)
{
    // Restores the style's own values without any notification and passes every other value to
    // TBackground.
    switch (AValue) {
    case svCaptionShade:
        FCaptionShade = okNone;
        break;
    case svContentOffset:
        FContentOffset = okNone;
        break;
    case svImageEffects:
        FImageEffects.Clear();
        break;
    case svOptions:
        FOptions.Clear();
        break;
    case svShadeColor:
        FShadeColor = clBtnHighlight;
        break;
    default:
        TBackground::ResetValue(AValue);
    }
}

// Copies the listed style values directly with no notification. The caller's following Assign or
// AssignEx notifies once.
void TPainterStyle::CopyStyleValues(const TPainterStyle& ASource, TPainterStyleValues AValues)
{
    if (AValues.Contains(svContentOffset))
        FContentOffset = ASource.FContentOffset;
    if (AValues.Contains(svImageEffects))
        FImageEffects = ASource.FImageEffects;
    if (AValues.Contains(svOptions))
        FOptions = ASource.FOptions;
    if (AValues.Contains(svShadeColor))
        FShadeColor = ASource.FShadeColor;
    if (AValues.Contains(svCaptionShade))
        FCaptionShade = ASource.FCaptionShade;
}

void TPainterStyle::Assign(const TBackground& ASource)
{
    if (auto* s = dynamic_cast<const TPainterStyle*>(&ASource); s && s != this)
        CopyStyleValues(*s, TPainterStyleValues::FromBits(0xFFFF));
    TBackground::Assign(ASource);
}

void TPainterStyle::AssignEx(const TBackground& ASource, TPainterStyleValues AValues)
{
    if (auto* s = dynamic_cast<const TPainterStyle*>(&ASource); s && s != this)
        CopyStyleValues(*s, AValues);
    TBackground::AssignEx(ASource, AValues);
}

// Every value from 0 to 15 that drops out of the set goes back to its default. These resets send
// no notices, and the final Changed(-1) adds nothing, so the set stays exactly as given.
void TPainterStyleEx::SetAssignedValues(TPainterStyleValues AValue)
{
    if (AValue == FAssignedValues)
        return;
    FAssignedValues = AValue;
    for (int i = 0; i < 16; ++i)
        if (!AValue.Contains(TPainterStyleValue(i)))
            ResetValue(TPainterStyleValue(i));
    Changed(-1);
}

void TPainterStyleEx::Changed(int AValue)
{
    // Only a single value index marks a value as assigned, and setters call Changed only when the
    // value really differs. Example: SetFontColor to a new colour adds svFontColor, while -1 from
    // Assign adds nothing.
    if (AValue >= 0 && AValue <= 15)
        FAssignedValues.Include(TPainterStyleValue(AValue));
    TPainterStyle::Changed(AValue);
}

void TPainterStyleEx::ResetValue(TPainterStyleValue AValue)
{
    switch (AValue) {
    case svFontColor:
        FFontColor = clBtnText;
        break;
    case svFontStyle:
        FFontStyle.Clear();
        break;
    default:
        TPainterStyle::ResetValue(AValue);
    }
}

void TPainterStyleEx::Assign(const TBackground& ASource)
{
    if (auto* s = dynamic_cast<const TPainterStyleEx*>(&ASource); s && s != this) {
        // The assigned set is copied verbatim. The closing Changed(-1) in TBackground::Assign does
        // not widen it.
        FAssignedValues = s->FAssignedValues;
        FFontColor = s->FFontColor;
        FFontStyle = s->FFontStyle;
    }
    TPainterStyle::Assign(ASource);
}

void TPainterStyleEx::AssignEx(const TBackground& ASource, TPainterStyleValues AValues)
{
    // Only the listed font values are copied, and the assigned set is not, so AssignEx never marks
    // values as assigned.
    if (auto* s = dynamic_cast<const TPainterStyleEx*>(&ASource); s && s != this) {
        if (AValues.Contains(svFontColor))
            FFontColor = s->FFontColor;
        if (AValues.Contains(svFontStyle))
            FFontStyle = s->FFontStyle;
    }
    TPainterStyle::AssignEx(ASource, AValues);
}

// ---------------------------------------------------------------------------
// TPainterStyles

TPainterStyles::TPainterStyles()
    : FAdapt(std::make_unique<TPainterStyle>())
    , FChecked(std::make_unique<TPainterStyleEx>())
    , FDisabled(std::make_unique<TPainterStyleEx>())
    , FFocused(std::make_unique<TPainterStyleEx>())
    , FHot(std::make_unique<TPainterStyleEx>())
    , FPressed(std::make_unique<TPainterStyleEx>())
{
    // Any change in any of the six styles reaches StyleChanged, which drops every cached merged
    // style.
    for (TBackground* s :
        { static_cast<TBackground*>(FAdapt.get()), static_cast<TBackground*>(FChecked.get()),
            static_cast<TBackground*>(FDisabled.get()), static_cast<TBackground*>(FFocused.get()),
            static_cast<TBackground*>(FHot.get()), static_cast<TBackground*>(FPressed.get()) })
        s->OnChange = [this](TBackground* AStyle) { StyleChanged(AStyle); };
}

TPainterStyles::~TPainterStyles()
{
    // OnChange is cleared first so that clearing the caches calls nothing outside.
    OnChange = nullptr;
    FCreatedStyles.clear();
    FProcessedStates.clear();
}

void TPainterStyles::StyleChanged(TBackground*)
{
    Changed();
}

// The cached styles are merged copies, so every change to any source style makes them all stale.
void TPainterStyles::Changed()
{
    FCreatedStyles.clear();
    FProcessedStates.clear();
    if (OnChange)
        OnChange(this);
}

// The base style counts whenever it is transparent. A state style counts only when it has assigned
// its fill kind, because BuildStyle never applies a fill kind that was not assigned.
bool TPainterStyles::HasTransparentState() const
{
    if (FAdapt->Transparent())
        return true;
    for (const TPainterStyleEx* s :
        { FChecked.get(), FDisabled.get(), FFocused.get(), FHot.get(), FPressed.get() })
        if (s->AssignedValues().Contains(svFillKind) && s->Transparent())
            return true;
    return false;
}

// Collects the state styles in rising priority: checked, then disabled, or else focused and then
// pressed or hot. Disabled shuts out the other three. The list is walked from the end, and taken
// lets each value come from the highest style that assigned it. A checked client can keep its own
// edges or fill over hot through the two options. Example: checked and hot, hot assigns FillColor
// and FontColor, checked assigns FillColor, fill option on. Hot gives FontColor and checked gives
// FillColor.
std::unique_ptr<TPainterStyleEx> TPainterStyles::BuildStyle(
    TPainterClientStates AState, const TFont& AFont, bool ACheckedEdgesOverHot, bool ACheckedFillOverHot)
{
    std::vector<TPainterStyleEx*> list;
    if (AState.Contains(psChecked))
        list.push_back(FChecked.get());
    if (AState.Contains(psDisabled)) {
        list.push_back(FDisabled.get());
    } else {
        if (AState.Contains(psFocused))
            list.push_back(FFocused.get());
        if (AState.Contains(psPressed))
            list.push_back(FPressed.get());
        else if (AState.Contains(psHot))
            list.push_back(FHot.get());
    }
    std::unique_ptr<TPainterStyleEx> result;
    TPainterStyleValues taken;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TPainterStyleEx* s = *it;
        TPainterStyleValues v = s->AssignedValues() - taken;
        if (s == FHot.get() && AState.Contains(psChecked)) {
            if (ACheckedEdgesOverHot)
                v -= TPainterStyleValues { svEdgeColor, svEdgeOuter, svEdgeInner, svEdges };
            if (ACheckedFillOverHot)
                v -= TPainterStyleValues { svFillColor, svFillKind, svFillSecondColor };
        }
        if (v.IsEmpty())
            continue;
        // The result is created only when some value applies. It starts from the base style plus
        // the client's font colour and style, and a null return means the base style is used as it
        // is.
        if (!result) {
            result = std::make_unique<TPainterStyleEx>();
            result->Assign(*FAdapt);
            result->SetFontColor(AFont.Color());
            result->SetFontStyle(AFont.Style());
        }
        result->AssignEx(*s, v);
        taken += v;
    }
    return result;
}

// Example key: a state byte of 5 with only the edge option on gives 105. A null build returns the
// base style without caching, so that state is rebuilt on every call. Returned pointers stay valid
// until the next Changed clears the cache.
TPainterStyle* TPainterStyles::StateToStyle(
    TPainterClientStates AState, const TFont& AFont, bool ACheckedEdgesOverHot, bool ACheckedFillOverHot)
{
    const int key = StatesToByte(AState) + (ACheckedEdgesOverHot ? 100 : 0) + (ACheckedFillOverHot ? 200 : 0);
    for (size_t i = 0; i < FProcessedStates.size(); ++i)
        if (FProcessedStates[i] == key)
            return FCreatedStyles[i].get();
    std::unique_ptr<TPainterStyleEx> built
        = BuildStyle(AState, AFont, ACheckedEdgesOverHot, ACheckedFillOverHot);
    if (!built)
        return FAdapt.get();
    FProcessedStates.push_back(key);
    FCreatedStyles.push_back(std::move(built));
    return FCreatedStyles.back().get();
}

void TPainterStyles::AssignTo(TPainterStyles& ADest) const
{
    if (&ADest == this)
        return;
    // OnChange is held aside so that the six Assign calls, each of which reaches Changed through
    // StyleChanged, stay silent. The single Changed at the end then notifies once.
    auto held = std::move(ADest.OnChange);
    ADest.OnChange = nullptr;
    ADest.FAdapt->Assign(*FAdapt);
    ADest.FChecked->Assign(*FChecked);
    ADest.FDisabled->Assign(*FDisabled);
    ADest.FFocused->Assign(*FFocused);
    ADest.FHot->Assign(*FHot);
    ADest.FPressed->Assign(*FPressed);
    ADest.OnChange = std::move(held);
    ADest.Changed();
}

// ---------------------------------------------------------------------------
// Stylers

TStyler::TStyler()
    : FNotifier(std::make_unique<TNotifier>())
{
    // A font change posts the same flags as a mode or options change.
    FFont.OnChange = [this] { Changed(3); };
}

TStyler::~TStyler()
{
    // Same teardown as TPainter: the notifier stays reachable while it is deleted. Afterwards
    // FNotifier is null, and Changed posts nothing.
    FFont.OnChange = nullptr;
    // Notifier() stays valid while the notifier detaches the painters.
    delete FNotifier.get();
    (void)FNotifier.release();
}

void TStyler::SetCursor(TCursor AValue)
{
    if (AValue == FCursor)
        return;
    FCursor = AValue;
    // A cursor change posts only pcfCursor.
    Changed(pcfCursor);
}

void TStyler::SetMode(TStylerMode AValue)
{
    if (AValue == FMode)
        return;
    FMode = AValue;
    Changed(3);
}

void TStyler::SetOptions(TStylerOptions AValue)
{
    if (AValue == FOptions)
        return;
    FOptions = AValue;
    Changed(3);
}

void TStyler::Changed(int AFlags)
{
    // Transparency is recomputed on every change. Example: a switch away from smClassic while
    // styles are enabled turns false into true and adds pcfTransparency.
    const bool old = FHasTransparentState;
    FHasTransparentState = CalcHasTransparentState();
    if (old != FHasTransparentState)
        AFlags |= pcfTransparency;
    if (AFlags != 0 && FNotifier)
        FNotifier->Post(AFlags);
}

bool TStyler::CalcHasTransparentState()
{
    // The base styler is transparent in any non-classic mode while styles are enabled.
    return FMode != smClassic && IsStyleEnabled();
}

TStaticStyler::TStaticStyler()
{
    FStyle.OnChange = [this](TBackground*) { Changed(3); };
}

bool TStaticStyler::CalcHasTransparentState()
{
    // A static styler is also transparent whenever its single style is.
    return TStyler::CalcHasTransparentState() || FStyle.Transparent();
}

TPushStyler::TPushStyler()
{
    FStyles.OnChange = [this](TPainterStyles*) { Changed(3); };
}

void TPushStyler::SetOptionsEx(TPushStylerOptions AValue)
{
    if (AValue == FOptionsEx)
        return;
    FOptionsEx = AValue;
    Changed(3);
}

bool TPushStyler::CalcHasTransparentState()
{
    // A push styler is also transparent when any of its state styles can be.
    return TStyler::CalcHasTransparentState() || FStyles.HasTransparentState();
}

// Passes the two checked-over-hot options to StateToStyle. The returned style is owned by FStyles
// and is valid only until its next change.
TPainterStyle* TPushStyler::StateToStyle(TPainterClientStates AState)
{
    return FStyles.StateToStyle(AState, Font(), FOptionsEx.Contains(psoCheckedEdgesOverHot),
        FOptionsEx.Contains(psoCheckedFillOverHot));
}
