/*
 * Measures and draws a painter client with the style that the styler picks for the client's
 * current state: background and frame, side strips for signs, padding, then an image and a caption
 * placed by the layout and align kind. Without a styler, CalcSize and Draw fall back to
 * TSinglePainter. Every per-client call first points FClient at the client through TClientScope,
 * and the protected helpers read the caption, image index, signs and state from FClient, so they
 * may only run inside such a scope. Property setters, image-list changes and styler notifications
 * all report through Changed so that clients can re-measure and repaint.
 */
#include "controls/baStyledPainter.h"

#include "common/ui/cuStyleColors.h"

#include <QPainter>
#include <algorithm>

namespace {

// Sets the painter's client for one call and restores the previous one.
class TClientScope
{
public:
    // Saves the slot's current value before overwriting it, so nested scopes (a public call that
    // ends up in another scoped call) give back the outer client and not null.
    TClientScope(TPainterClient*& ASlot, TPainterClient* AClient)
        : FSlot(ASlot)
        , FSaved(ASlot)
    {
        ASlot = AClient;
    }
    // Runs on every exit path, including an exception thrown by a client hook, so FClient never
    // keeps pointing at a client after the call.
    ~TClientScope() { FSlot = FSaved; }
    TClientScope(const TClientScope&) = delete;
    TClientScope& operator=(const TClientScope&) = delete;

private:
    // A reference to the painter's own FClient member, so the scope must not outlive the painter.
    TPainterClient*& FSlot;
    TPainterClient* FSaved;
};

// Stands in for an unbounded width or height when text is measured with no width limit, so
// DT_CALCRECT wraps nothing.
constexpr int kFreeWidth = 0x7FFFFFF;

} // namespace

TStyledPainter::TStyledPainter()
{
    // The image list can report a change or its own destruction; on destruction only the pointer
    // and the link are dropped, because the list is going away anyway.
    FImageChangeLink.OnChange = [this] { Changed(3); };
    FImageChangeLink.OnDestroy = [this] { SetImages(nullptr); };
    FPadding.OnChange = [this] { Changed(3); };
}

// The links are undone before the handlers are cleared, because the handlers capture this and must
// not be reached once the painter is gone.
TStyledPainter::~TStyledPainter()
{
    SetStyler(nullptr);
    SetImages(nullptr);
    FPadding.OnChange = nullptr;
    FImageChangeLink.OnChange = nullptr;
    FImageChangeLink.OnDestroy = nullptr;
}

// Each generated setter does nothing when the value is unchanged; otherwise it stores the value
// and calls Changed(3).
#define QUORVIN_PAINTER_SETTER(Name, Type, Field)                                                            \
    void TStyledPainter::Set##Name(Type AValue)                                                              \
    {                                                                                                        \
        if (AValue == Field)                                                                                 \
            return;                                                                                          \
        Field = AValue;                                                                                      \
        Changed(3);                                                                                          \
    }

QUORVIN_PAINTER_SETTER(AlignKind, TAlignKind, FAlignKind)
QUORVIN_PAINTER_SETTER(ImagesHeight, int, FImagesHeight)
QUORVIN_PAINTER_SETTER(ImagesWidth, int, FImagesWidth)
QUORVIN_PAINTER_SETTER(Layout, TImageLayout, FLayout)
QUORVIN_PAINTER_SETTER(Options, TPainterOptions, FOptions)
QUORVIN_PAINTER_SETTER(SignsSpacing, int, FSignsSpacing)
QUORVIN_PAINTER_SETTER(Spacing, int, FSpacing)

#undef QUORVIN_PAINTER_SETTER

void TStyledPainter::SetImages(TCustomImageList* AValue)
{
    // The link is taken off the old list before it is put on the new one, so it is registered with
    // at most one list; there is no equality check, so setting the same list again re-registers it
    // and posts the change.
    if (FImages)
        FImages->UnRegisterChanges(&FImageChangeLink);
    FImages = AValue;
    if (FImages)
        FImages->RegisterChanges(&FImageChangeLink);
    Changed(3);
}

void TStyledPainter::SetStyler(TStyler* AValue)
{
    if (AValue == FStyler)
        return;
    // The link is built from this object and the member function, so an equal value can later
    // unregister the same link from the old notifier.
    const TNRNotifyEvent link = MakeNRNotifyEvent(this, &TStyledPainter::StylerNotify);
    if (FStyler && FStyler->Notifier())
        FStyler->Notifier()->UnregisterLink(link);
    FStyler = AValue;
    if (FStyler)
        FStyler->Notifier()->RegisterLink(link);
    Changed(pcfAll);
}

// A null first notify is taken to mean the styler is going away, so the painter drops it;
// otherwise every TFlagsNotify in the chain forwards its own flags to Changed, and any other
// notify kind is ignored.
void TStyledPainter::StylerNotify(TNotifier*, TNotify* AFirstNotify)
{
    if (!AFirstNotify) {
        SetStyler(nullptr);
        return;
    }
    for (TNotify* n = AFirstNotify; n; n = n->Next())
        if (auto* f = dynamic_cast<TFlagsNotify*>(n))
            Changed(f->Flags());
}

// Returns null without a styler; callers past the styler check use the result without testing it.
TPainterStyle* TStyledPainter::StateToStyle(TPainterClientStates AState)
{
    return FStyler ? FStyler->StateToStyle(AState) : nullptr;
}

TCursor TStyledPainter::GetCursor()
{
    return FStyler ? FStyler->Cursor() : crDefault;
}

bool TStyledPainter::GetTransparent()
{
    return FStyler && FStyler->HasTransparentState();
}

// A negative index means the client has no image; poNoImages turns off every image whatever the
// index.
bool TStyledPainter::HasImage(int AIndex) const
{
    return !FOptions.Contains(poNoImages) && AIndex >= 0;
}

// Themed drawing needs all three conditions: a styler, a mode other than smClassic, and styles
// enabled.
bool TStyledPainter::Themed() const
{
    return FStyler && FStyler->Mode() != smClassic && IsStyleEnabled();
}

// DT_CENTER is added only for the stacked layouts, so that wrapped caption lines are centred
// within the caption rect.
unsigned TStyledPainter::GetDrawTextFlags() const
{
    unsigned flags = DT_NOCLIP | DT_EXPANDTABS;
    if (FOptions.Contains(poNoAccelChar))
        flags |= DT_NOPREFIX;
    if (FOptions.Contains(poWordWrap))
        flags |= DT_WORDBREAK;
    if (FOptions.Contains(poEditControl))
        flags |= DT_EDITCONTROL;
    if (FOptions.Contains(poEndEllipsis))
        flags |= DT_END_ELLIPSIS;
    if (FLayout == ilTop || FLayout == ilBottom)
        flags |= DT_CENTER;
    return flags;
}

unsigned TStyledPainter::GetThemedTextFormat() const
{
    return GetDrawTextFlags(); // DT_LEFT is 0: left unless centred
}

// The styler's font is always applied; a TPainterStyleEx style then overrides the colour and the
// font style, and a plain TPainterStyle keeps the styler's.
void TStyledPainter::ApplyFont(TCanvas* ACanvas, TPainterStyle* AStyle)
{
    ACanvas->Font().Assign(FStyler->Font());
    if (auto* ex = dynamic_cast<TPainterStyleEx*>(AStyle)) {
        ACanvas->Font().SetColor(ex->FontColor());
        ACanvas->Font().SetStyle(ex->FontStyle());
    }
}

// The image size is the configured image box, not the list's real image size. For example, with a
// 16x16 box, ilLeft and a spacing of 4, the caption is measured in a rect starting at x = 20, so
// it wraps within AWidth - 20, and its width is read from the rect that DT_CALCRECT returns.
void TStyledPainter::MeasureContent(TCanvas* ACanvas, int AWidth, TSize& AImageSize, TSize& ACaptionSize)
{
    const bool image = HasImage(FClient->GetImageIndex());
    AImageSize = image ? TSize { FImagesWidth, FImagesHeight } : TSize { 0, 0 };
    ACaptionSize = { 0, 0 };
    const QString caption = FClient->GetCaption();
    // Without a caption, or with poNoCaptions, the caption size stays 0x0, and ContentSize and
    // CalcContentRects then leave out the spacing.
    if (FOptions.Contains(poNoCaptions) || caption.isEmpty())
        return;
    TRect r = { 0, 0, AWidth == 0 ? kFreeWidth : AWidth, kFreeWidth };
    if (image && (FLayout == ilLeft || FLayout == ilRight))
        r.Left += AImageSize.cx + FSpacing;
    ACanvas->DrawText(caption, r, GetDrawTextFlags() | DT_CALCRECT);
    ACaptionSize = { r.Width(), r.Height() };
}

// Sizes lie side by side or are stacked, with the spacing only when both parts are non-empty. For
// a 16x16 image and a 40x13 caption with spacing 4, ilLeft gives 60x16 and ilTop gives 40x33.
TSize TStyledPainter::ContentSize(TCanvas* ACanvas, int AWidth)
{
    TSize image, caption;
    MeasureContent(ACanvas, AWidth, image, caption);
    if (FLayout == ilLeft || FLayout == ilRight) {
        const int gap = image.cx > 0 && caption.cx > 0 ? FSpacing : 0;
        return { image.cx + caption.cx + gap, std::max(image.cy, caption.cy) };
    }
    const int gap = image.cy > 0 && caption.cy > 0 ? FSpacing : 0;
    return { std::max(image.cx, caption.cx), image.cy + caption.cy + gap };
}

// A centred sign draws over the content and takes no strip; a side sign takes a strip
// FSignsSpacing wide.
int TStyledPainter::SignSpace(TSignPlace APlace)
{
    if (APlace == spCenter)
        return 0;
    return FClient->GetSignAt(APlace) != saNone ? FSignsSpacing : 0;
}

// The extra width and height hold the sign strips, the padding and the style's border sizes, plus
// 2 when frames may show as defaulted. That matches the pixel that DrawStyledBackground takes off
// each side of a non-defaulted client.
TPoint TStyledPainter::CalcSize(TPainterClient* AClient, TCanvas* ACanvas, int AWidth)
{
    if (!FStyler)
        return TSinglePainter::CalcSize(AClient, ACanvas, AWidth);
    TClientScope scope(FClient, AClient);
    TPainterStyle* style = StateToStyle(AClient->ActualState());
    ApplyFont(ACanvas, style);
    const TRect b = style->BorderSizes();
    int ex = SignSpace(spLeft) + SignSpace(spRight) + FPadding.Left() + FPadding.Right() + b.Left + b.Right;
    int ey = SignSpace(spTop) + SignSpace(spBottom) + FPadding.Top() + FPadding.Bottom() + b.Top + b.Bottom;
    if (FStyler->Options().Contains(soAllowFrameDefault)) {
        ex += 2;
        ey += 2;
    }
    TPoint result;
    // With a given width, only the height is computed, and the caption wraps within that width
    // minus the extras. For example, AWidth 100 with a left sign (14), padding 2+2 and border 1+1
    // measures the content at 80.
    if (AWidth > 0) {
        result.X = AWidth;
        result.Y = ContentSize(ACanvas, AWidth - ex).cy;
    } else {
        // An empty content still gets a width of 10, and an empty height below becomes 10, so a
        // client with nothing to show keeps a small clickable size.
        const TSize content = ContentSize(ACanvas, 0);
        result = { content.cx == 0 ? 10 : content.cx, content.cy };
        result.X += ex;
    }
    if (result.Y == 0)
        result.Y = 10;
    result.Y += ey;
    return result;
}

// Worked example in [0, 100) with sizes 16 and 40 and a gap of 4 (total 60): akCenter places them
// at 20 and 40, akBegin at 0 and 20, akEnd at 40 and 60, and akOpposite at 0 and 60, pinning the
// first to the low edge and the second to the high edge.
void TStyledPainter::AlignPair(
    TAlignKind AKind, int ALow, int AHigh, int AFirst, int ASecond, int AGap, int& AFirstPos, int& ASecondPos)
{
    const int total = AFirst + AGap + ASecond;
    switch (AKind) {
    case akCenter:
        AFirstPos = ALow + (AHigh - ALow - total) / 2;
        break;
    case akBegin:
    case akOpposite:
        AFirstPos = ALow;
        break;
    case akEnd:
        AFirstPos = AHigh - total;
        break;
    }
    if (AKind == akEnd || AKind == akOpposite)
        ASecondPos = AHigh - ASecond;
    else
        ASecondPos = AFirstPos + AFirst + AGap;
}

// Along the layout axis the pair is placed by AlignPair; for ilRight and ilBottom the caption is
// passed as the first item, so it comes before the image. On the other axis each part is centred
// on its own.
void TStyledPainter::CalcContentRects(
    TCanvas* ACanvas, const TRect& ARect, TPoint& AImagePos, TRect& ACaptionRect)
{
    TSize image, caption;
    MeasureContent(ACanvas, ARect.Width(), image, caption);
    const int gap = image.cx > 0 && caption.cx > 0 ? FSpacing : 0;
    TPoint cap;
    switch (FLayout) {
    case ilLeft:
        AlignPair(FAlignKind, ARect.Left, ARect.Right, image.cx, caption.cx, gap, AImagePos.X, cap.X);
        break;
    case ilRight:
        AlignPair(FAlignKind, ARect.Left, ARect.Right, caption.cx, image.cx, gap, cap.X, AImagePos.X);
        break;
    case ilTop:
        AlignPair(FAlignKind, ARect.Top, ARect.Bottom, image.cy, caption.cy, gap, AImagePos.Y, cap.Y);
        break;
    case ilBottom:
        AlignPair(FAlignKind, ARect.Top, ARect.Bottom, caption.cy, image.cy, gap, cap.Y, AImagePos.Y);
        break;
    }
    if (FLayout == ilLeft || FLayout == ilRight) {
        AImagePos.Y = ARect.Top + (ARect.Height() - image.cy) / 2;
        cap.Y = ARect.Top + (ARect.Height() - caption.cy) / 2;
    } else {
        AImagePos.X = ARect.Left + (ARect.Width() - image.cx) / 2;
        cap.X = ARect.Left + (ARect.Width() - caption.cx) / 2;
    }
    ACaptionRect = Bounds(cap.X, cap.Y, caption.cx, caption.cy);
}

// These three public entry points only open a client scope around the protected step, so tests can
// call them without drawing.
void TStyledPainter::MeasureContentOf(
    TPainterClient* AClient, TCanvas* ACanvas, int AWidth, TSize& AImageSize, TSize& ACaptionSize)
{
    TClientScope scope(FClient, AClient);
    MeasureContent(ACanvas, AWidth, AImageSize, ACaptionSize);
}

void TStyledPainter::CalcContentRectsOf(
    TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, TPoint& AImagePos, TRect& ACaptionRect)
{
    TClientScope scope(FClient, AClient);
    CalcContentRects(ACanvas, ARect, AImagePos, ACaptionRect);
}

TThemedElementDetails TStyledPainter::ThemedDetailsOf(TPainterClient* AClient)
{
    TClientScope scope(FClient, AClient);
    return GetThemedDetails();
}

// The order matters. The parent's background goes first when the style is transparent or themed.
// The font is applied before any client hook, so the hooks see it. The clip stays limited to the
// content until the guard ends. The sign strips are cut from the content before the padding is
// applied, so the padding lies inside the signs.
void TStyledPainter::Draw(
    TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, TPainterDrawFlags ADrawFlags)
{
    if (!FStyler) {
        TSinglePainter::Draw(AClient, ACanvas, ARect, ADrawFlags);
        return;
    }
    TClientScope scope(FClient, AClient);
    TPainterStyle* style = StateToStyle(AClient->ActualState());
    if (style->Transparent() || Themed())
        AClient->DrawParentBackground(ACanvas, ARect);
    ApplyFont(ACanvas, style);
    AClient->BeforeBackground(ACanvas, ARect);
    const TRect content = DrawStyledBackground(ACanvas, ARect, style, ADrawFlags);
    AClient->AfterBackground(ACanvas, ARect);
    TClipGuard clip(*ACanvas);
    ACanvas->IntersectClip(content);
    AClient->BeforeContent(ACanvas, content);
    TRect rest = content;
    DrawSigns(ACanvas, content, rest, style);
    ApplyPadding(rest);
    DrawContent(ACanvas, rest, style);
    AClient->AfterDraw(ACanvas, content);
}

// Returns the area inside the frame that DrawBackground drew, and everything else is laid out in
// that area.
TRect TStyledPainter::DrawStyledBackground(
    TCanvas* ACanvas, const TRect& ARect, TPainterStyle* AStyle, TPainterDrawFlags ADrawFlags)
{
    TRect content;
    if (!Themed()) {
        const bool allowDefault = FStyler->Options().Contains(soAllowFrameDefault);
        const bool defaulted = allowDefault && FClient->GetDefaulted();
        content = AStyle->DrawBackground(
            *ACanvas, ARect, FClient->GetParentColor(), defaulted, nullptr, ADrawFlags);
        // A client that is not defaulted gives up one pixel on each side, which matches the 2
        // pixels that CalcSize reserves when defaulted frames are allowed.
        if (allowDefault && !defaulted)
            content.Inflate(-1, -1);
    } else {
        const TThemedElementDetails details = GetThemedDetails();
        content
            = AStyle->DrawBackground(*ACanvas, ARect, FClient->GetParentColor(), false, &details, ADrawFlags);
    }
    // The focus rectangle is inset by one pixel only when the background left a frame, meaning the
    // content differs from the full rect.
    if (AStyle->Options().Contains(psoFocusRect) && !ADrawFlags.Contains(pdfNoFocusFrame)) {
        ACanvas->PenColor = clWindowFrame;
        ACanvas->BrushColor = clBtnFace;
        TRect focus = content;
        if (!(content == ARect))
            focus.Inflate(-1, -1);
        ACanvas->DrawFocusRect(focus);
    }
    return content;
}

// Maps the client state to a theme part. Examples: a header with pressed alone is hot, but pressed
// and hot together is pressed. A tool button that is checked and hot is tsCheckedHot, while
// pressed and hot wins over checked. A push button reports tsDefaulted only when no other state
// applies.
TThemedElementDetails TStyledPainter::GetThemedDetails()
{
    const TPainterClientStates s = FClient->ActualState();
    const bool pressed = s.Contains(psPressed), hot = s.Contains(psHot), checked = s.Contains(psChecked);
    const bool disabled = s.Contains(psDisabled);
    TThemedElementDetails d;
    switch (FStyler ? FStyler->Mode() : smClassic) {
    case smClassic:
    case smThemeHeader:
        d.Element = teHeaderItem;
        d.State = checked || (pressed && hot) ? tsPressed : pressed || hot ? tsHot : tsNormal;
        break;
    case smThemeStdBtn:
        d.Element = tePushButton;
        if (disabled)
            d.State = tsDisabled;
        else if (checked || (pressed && hot))
            d.State = tsPressed;
        else if (pressed || hot)
            d.State = tsHot;
        else if (FStyler->Options().Contains(soAllowFrameDefault) && FClient->GetDefaulted())
            d.State = tsDefaulted;
        else
            d.State = tsNormal;
        break;
    case smThemeToolBtn:
        d.Element = teToolButton;
        if (disabled)
            d.State = tsDisabled;
        else if (pressed && hot)
            d.State = tsPressed;
        else if (checked && (pressed || hot))
            d.State = tsCheckedHot;
        else if (checked)
            d.State = tsChecked;
        else if (pressed || hot)
            d.State = tsHot;
        else
            d.State = tsNormal;
        break;
    case smThemeStatusPane:
        d.Element = teStatusPane;
        d.State = tsNormal;
        break;
    }
    return d;
}

// The signs are drawn in a fixed order, and each side sign shrinks ARest for the next step.
void TStyledPainter::DrawSigns(TCanvas* ACanvas, const TRect& AContent, TRect& ARest, TPainterStyle* AStyle)
{
    for (TSignPlace place : { spLeft, spRight, spTop, spBottom, spCenter })
        DrawSignAt(ACanvas, place, AContent, ARest, AStyle);
}

// Each strip is cut from the full content rect, not from what is left, so the top and bottom
// strips also span any left and right strips. With content left 0 and spacing 14, a left sign
// draws in [0, 14) and the rest starts at 14.
void TStyledPainter::DrawSignAt(
    TCanvas* ACanvas, TSignPlace APlace, const TRect& AContent, TRect& ARest, TPainterStyle* AStyle)
{
    const TSignAt sign = FClient->GetSignAt(APlace);
    if (sign == saNone)
        return;
    const TRect& c = AContent;
    const int ss = FSignsSpacing;
    TRect r = c;
    switch (APlace) {
    case spLeft:
        r.Right = c.Left + ss;
        break;
    case spRight:
        r.Left = c.Right - ss;
        break;
    case spTop:
        r.Bottom = c.Top + ss;
        break;
    case spBottom:
        r.Top = c.Bottom - ss;
        break;
    case spCenter:
        break;
    }
    DrawSign(ACanvas, r, sign, AStyle);
    switch (APlace) {
    case spLeft:
        ARest.Left += ss;
        break;
    case spRight:
        ARest.Right -= ss;
        break;
    case spTop:
        ARest.Top += ss;
        break;
    case spBottom:
        ARest.Bottom -= ss;
        break;
    case spCenter:
        break;
    }
}

// The centre of the rect is shifted by the style's content offset. Arrows take p as their box's
// top-left, so p is moved back by half the box. For s = 2 a left or right arrow (3x5 pixels)
// starts 1 column and 2 rows before the centre, and for s = 4 (5x9 pixels) it starts 2 columns and
// 4 rows before.
void TStyledPainter::DrawSign(TCanvas* ACanvas, const TRect& ARect, TSignAt ASign, TPainterStyle* AStyle)
{
    const int offset = TPainterStyle::GetOffset(AStyle->ContentOffset());
    TPoint p = { (ARect.Left + ARect.Right) / 2 + offset, (ARect.Top + ARect.Bottom) / 2 + offset };
    const int s = FStyler->Options().Contains(soLargeSigns) ? 4 : 2;
    if (ASign == saArrowLeft || ASign == saArrowRight) {
        p.X -= s / 2 + s % 2;
        p.Y -= s;
    } else if (ASign == saArrowUp || ASign == saArrowDown) {
        p.X -= s;
        p.Y -= s / 2 + s % 2;
    }
    // The shade copy is drawn first, offset down and right, so the sign in the font colour lies on
    // top of it.
    const int shade = TPainterStyle::GetOffset(AStyle->CaptionShade());
    if (shade != 0)
        DrawSignShape(ACanvas, { p.X + shade, p.Y + shade }, ASign, s, AStyle->ShadeColor());
    DrawSignShape(ACanvas, p, ASign, s, ACanvas->Font().Color());
}

void TStyledPainter::DrawSignShape(TCanvas* ACanvas, TPoint AP, TSignAt ASign, int AS, TColor AColor)
{
    // For box and circle AP is the centre and the square is 2S + 1 pixels wide; arrows and
    // chevrons read AP as their top-left instead.
    const TRect square = { AP.X - AS, AP.Y - AS, AP.X + AS + 1, AP.Y + AS + 1 };
    switch (ASign) {
    case saNone:
        break;
    case saBox:
        ACanvas->FillRect(square, AColor);
        break;
    case saCircle:
        ACanvas->PenColor = AColor;
        ACanvas->BrushColor = AColor;
        ACanvas->BrushStyle = bsSolid;
        ACanvas->RoundRect(square, 6, 6);
        break;
    case saCheck:
        // The check mark is drawn one size smaller. With s = 2 it is DrawCheck size 1, a 4x4 mark.
        DrawCheck(*ACanvas, AP.X, AP.Y, AS - 1, AColor);
        break;
    case saArrowLeft:
    case saArrowRight:
    case saArrowUp:
    case saArrowDown:
        if (FStyler->Options().Contains(soChevronArrows))
            DrawChevron(*ACanvas, ASign, AP.X, AP.Y, AS, AColor);
        else
            DrawArrow(*ACanvas, ASign, AP.X, AP.Y, AS, AColor);
        break;
    }
}

// Padding shrinks the rect from all four sides; a rect smaller than the padding ends up inverted.
void TStyledPainter::ApplyPadding(TRect& ARect) const
{
    ARect.Left += FPadding.Left();
    ARect.Top += FPadding.Top();
    ARect.Right -= FPadding.Right();
    ARect.Bottom -= FPadding.Bottom();
}

// Moves the caption up one pixel for the std-button theme mode when styles are disabled. After
// that, the content offset moves the image and the caption the same distance in both axes.
void TStyledPainter::DrawContent(TCanvas* ACanvas, const TRect& ARect, TPainterStyle* AStyle)
{
    TPoint imagePos;
    TRect captionRect;
    CalcContentRects(ACanvas, ARect, imagePos, captionRect);
    if (FStyler->Mode() == smThemeStdBtn && !IsStyleEnabled())
        captionRect.Offset(0, -1);
    const int o = TPainterStyle::GetOffset(AStyle->ContentOffset());
    imagePos.X += o;
    imagePos.Y += o;
    captionRect.Offset(o, o);
    if (!FOptions.Contains(poNoCaptions))
        DrawCaption(ACanvas, captionRect, FClient->GetCaption(), AStyle);
    DrawImage(ACanvas, imagePos, FClient->GetImageIndex(), AStyle);
}

// The client's caption hook may draw the text itself or change it, so emptiness is checked again
// after the hook.
void TStyledPainter::DrawCaption(TCanvas* ACanvas, TRect ARect, QString AText, TPainterStyle* AStyle)
{
    if (AText.isEmpty())
        return;
    ACanvas->BrushStyle = bsClear;
    bool handled = false;
    FClient->CustomDrawCaption(ACanvas, ARect, handled, AText);
    if (handled || AText.isEmpty())
        return;
    // The shade copy uses the plain DrawText flags in the shade colour, and the main text is then
    // drawn over it.
    const int shade = TPainterStyle::GetOffset(AStyle->CaptionShade());
    if (shade != 0) {
        TRect r = ARect;
        r.Offset(shade, shade);
        ACanvas->DrawText(AText, r, GetDrawTextFlags(), AStyle->ShadeColor());
    }
    if (Themed())
        ACanvas->DrawText(AText, ARect, GetThemedTextFormat(), ThemedTextColor(GetThemedDetails()));
    else
        ACanvas->DrawText(AText, ARect, GetDrawTextFlags());
}

// pieFocus selects the focus draw style, and pieDisable passes false as the last argument of the
// image list's Draw.
void TStyledPainter::DrawImageListImage(TCanvas* ACanvas, int AX, int AY, int AIndex, TPainterStyle* AStyle)
{
    const TPainterStyleImageEffects effects = AStyle->ImageEffects();
    FImages->Draw(*ACanvas, AX, AY, AIndex, effects.Contains(pieFocus) ? dsFocus : dsNormal, itImage,
        !effects.Contains(pieDisable));
}

// The direct path needs a list whose image size equals the configured box and no gray or light
// effect. Otherwise the image is drawn at the list's own size into a transparent picture, the
// effects are applied, and the result is stretched to FImagesWidth x FImagesHeight.
void TStyledPainter::DrawImage(TCanvas* ACanvas, TPoint AP, int AIndex, TPainterStyle* AStyle)
{
    if (!HasImage(AIndex))
        return;
    TRect r = Bounds(AP.X, AP.Y, FImagesWidth, FImagesHeight);
    bool handled = false;
    FClient->CustomDrawImage(ACanvas, r, handled, AIndex);
    if (handled)
        return;
    const TPainterStyleImageEffects effects = AStyle->ImageEffects();
    const bool gray = effects.Contains(pieGray), light = effects.Contains(pieLight);
    if (FImages && FImages->Width() == FImagesWidth && FImages->Height() == FImagesHeight && !gray
        && !light) {
        DrawImageListImage(ACanvas, r.Left, r.Top, AIndex, AStyle);
        return;
    }
    // Only the image's own pixels take the effects: it is drawn into a
    // transparent picture (in place of a key colour).
    QImage bitmap(FImages ? FImages->Width() : std::max(1, FImagesWidth),
        FImages ? FImages->Height() : std::max(1, FImagesHeight), QImage::Format_ARGB32);
    // Without an image list the picture stays blank, at least 1x1, and is still stretched into the
    // box.
    bitmap.fill(Qt::transparent);
    if (FImages) {
        TCanvas canvas(&bitmap);
        DrawImageListImage(&canvas, 0, 0, AIndex, AStyle);
    }
    if (gray)
        GrayscaleBitmap(bitmap);
    if (light)
        LightenBitmap(bitmap, 100);
    ACanvas->StretchDraw(r, bitmap);
}

// Without a styler the flags are left as the caller passed them. An image change asks for a new
// size only when the image appears or disappears, for example when the index goes from -1 to 3. A
// state change counts when themed, or when the two states map to different styles.
void TStyledPainter::GetNeededChanges(TPainterClient* AClient, bool ACaptionChanged, int AOldImageIndex,
    int ANewImageIndex, TPainterClientStates AOldState, TPainterClientStates ANewState, bool& ANeedAdjustSize,
    bool& ANeedInvalidate)
{
    if (!FStyler)
        return;
    TClientScope scope(FClient, AClient);
    if (ACaptionChanged && !FOptions.Contains(poNoCaptions)) {
        ANeedAdjustSize = true;
        ANeedInvalidate = true;
    }
    if (AOldImageIndex != ANewImageIndex && !FOptions.Contains(poNoImages)) {
        ANeedAdjustSize = HasImage(AOldImageIndex) != HasImage(ANewImageIndex);
        ANeedInvalidate = true;
    }
    if (!(AOldState == ANewState)) {
        if (Themed() || StateToStyle(AOldState) != StateToStyle(ANewState)) {
            ANeedAdjustSize = true;
            ANeedInvalidate = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Signs

void DrawArrow(TCanvas& ACanvas, TSignAt ADirection, int AX, int AY, int AS, TColor AColor)
{
    // Row or column i holds 2(S - i) + 1 pixels. For S = 2 a right arrow has columns 5, 3 and 1
    // pixels high, centred on row 2.
    for (int i = 0; i <= AS; ++i) {
        switch (ADirection) {
        case saArrowRight: // column i: rows i .. 2S - i
            ACanvas.FillRect({ AX + i, AY + i, AX + i + 1, AY + 2 * AS - i + 1 }, AColor);
            break;
        case saArrowLeft:
            ACanvas.FillRect({ AX + i, AY + AS - i, AX + i + 1, AY + AS + i + 1 }, AColor);
            break;
        case saArrowDown: // row i: columns i .. 2S - i
            ACanvas.FillRect({ AX + i, AY + i, AX + 2 * AS - i + 1, AY + i + 1 }, AColor);
            break;
        case saArrowUp:
            ACanvas.FillRect({ AX + AS - i, AY + i, AX + AS + i + 1, AY + i + 1 }, AColor);
            break;
        default:
            return;
        }
    }
}

// Only the two outer edges of the arrow are drawn, each thickened by one pixel toward the inside
// of the box, and the t condition keeps the extra pixel inside the box.
void DrawChevron(TCanvas& ACanvas, TSignAt ADirection, int AX, int AY, int AS, TColor AColor)
{
    auto dot = [&](int x, int y) { ACanvas.FillRect({ x, y, x + 1, y + 1 }, AColor); };
    for (int i = 0; i <= AS; ++i) {
        switch (ADirection) {
        case saArrowRight:
            for (int t = 0; t < 2 && i - t >= 0; ++t) {
                dot(AX + i - t, AY + i);
                dot(AX + i - t, AY + 2 * AS - i);
            }
            break;
        case saArrowLeft:
            for (int t = 0; t < 2 && AS - i + t <= AS; ++t) {
                dot(AX + AS - i + t, AY + i);
                dot(AX + AS - i + t, AY + 2 * AS - i);
            }
            break;
        case saArrowDown:
            for (int t = 0; t < 2 && i - t >= 0; ++t) {
                dot(AX + i, AY + i - t);
                dot(AX + 2 * AS - i, AY + i - t);
            }
            break;
        case saArrowUp:
            for (int t = 0; t < 2 && AS - i + t <= AS; ++t) {
                dot(AX + i, AY + AS - i + t);
                dot(AX + 2 * AS - i, AY + AS - i + t);
            }
            break;
        default:
            return;
        }
    }
}

// Sizes below 1 are raised to 1. With S = 1 the mark is 4x4: columns 0 to 3 start at rows 1, 2, 1,
// 0, and each fills two rows.
void DrawCheck(TCanvas& ACanvas, int AX, int AY, int AS, TColor AColor)
{
    if (AS < 1)
        AS = 1;
    const int width = 3 * AS + 1, height = 2 * AS + 2;
    const int left = AX - width / 2, top = AY - height / 2;
    // down from (0, S) to (S, 2S), then up to (3S, 0); two pixels thick
    for (int x = 0; x < width; ++x) {
        const int y = x <= AS ? AS + x : 2 * AS - (x - AS);
        ACanvas.FillRect({ left + x, top + y, left + x + 1, top + y + 2 }, AColor);
    }
}
