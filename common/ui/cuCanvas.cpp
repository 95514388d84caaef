/*
 * Implements the GDI-style drawing layer over QPainter. TFont, TMargins and TBitmap hold values
 * and fire OnChange from their setters, and TCanvas turns exclusive-edge rectangles, pen-position
 * lines and DrawText layouts into pixel-exact QPainter calls with anti-aliasing off. A TCanvas
 * either owns a QPainter opened on a device or borrows the caller's. Colours pass through
 * StyleColorToRGB on every draw, and text measurement is cached per resolved QFont unless a fixed
 * measurer is set. Bevels, the push-button frame and themed elements are free functions that draw
 * through a TCanvas.
 */
#include "common/ui/cuCanvas.h"

#include "common/cuSysUtils.h"
#include "common/ui/cuStyleColors.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStyleOptionToolButton>
#include <cstdlib>

// ---------------------------------------------------------------------------
// TFont

TFont::TFont()
    : FName(QStringLiteral("Tahoma"))
{
}

// Each setter calls this only after a real change; with no OnChange installed nothing happens.
void TFont::Changed()
{
    if (OnChange)
        OnChange();
}

void TFont::SetName(const QString& AName)
{
    if (AName == FName)
        return;
    FName = AName;
    Changed();
}

void TFont::SetSize(int APoints)
{
    if (APoints == FSize)
        return;
    FSize = APoints;
    Changed();
}

void TFont::SetStyle(const TFontStyles& AStyle)
{
    if (AStyle == FStyle)
        return;
    FStyle = AStyle;
    Changed();
}

void TFont::SetColor(TColor AColor)
{
    if (AColor == FColor)
        return;
    FColor = AColor;
    Changed();
}

// Points to pixels at 96 dpi: 12 pt gives 12 * 96 / 72 = 16 pixels.
int TFont::PixelSize() const
{
    return MulDiv(FSize, 96, 72);
}

void TFont::Assign(const TFont& ASource)
{
    if (&ASource == this)
        return;
    // Equality is checked before copying, so at most one OnChange fires, instead of up to four
    // through the setters.
    const bool same = FName == ASource.FName && FSize == ASource.FSize && FStyle == ASource.FStyle
        && FColor == ASource.FColor;
    FName = ASource.FName;
    FSize = ASource.FSize;
    FStyle = ASource.FStyle;
    FColor = ASource.FColor;
    if (!same)
        Changed();
}

QFont TFont::ToQFont() const
{
    QFont f(FName);
    // Windows names missing here fall back to common Linux faces.
    f.setFamilies({ FName, QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans") });
    // A size of 0 points or less still yields a 1-pixel font, because setPixelSize needs a value
    // of at least 1.
    f.setPixelSize(std::max(1, PixelSize()));
    f.setBold(FStyle.Contains(fsBold));
    f.setItalic(FStyle.Contains(fsItalic));
    f.setUnderline(FStyle.Contains(fsUnderline));
    f.setStrikeOut(FStyle.Contains(fsStrikeOut));
    return f;
}

// ---------------------------------------------------------------------------
// TMargins, TBitmap

void TMargins::SetBounds(int ALeft, int ATop, int ARight, int ABottom)
{
    if (ALeft == FLeft && ATop == FTop && ARight == FRight && ABottom == FBottom)
        return;
    FLeft = ALeft;
    FTop = ATop;
    FRight = ARight;
    FBottom = ABottom;
    if (OnChange)
        OnChange();
}

void TBitmap::SetImage(const QImage& AImage)
{
    // A null image stays null and is not converted; the event fires even when the picture is the
    // same, unlike SetSize.
    FImage = AImage.isNull() ? QImage() : AImage.convertToFormat(QImage::Format_ARGB32);
    if (OnChange)
        OnChange();
}

void TBitmap::SetSize(int AWidth, int AHeight)
{
    // Negative sizes clamp to 0, and a 0 in either dimension empties the image. A new size starts
    // as a white ARGB32 image; the old pixels are not kept.
    AWidth = std::max(0, AWidth);
    AHeight = std::max(0, AHeight);
    if (AWidth == Width() && AHeight == Height())
        return;
    if (AWidth == 0 || AHeight == 0) {
        FImage = QImage();
    } else {
        QImage image(AWidth, AHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        FImage = image;
    }
    if (OnChange)
        OnChange();
}

// ---------------------------------------------------------------------------
// TCanvas

TCanvas::TCanvas(QPaintDevice* ADevice)
    : FOwnPainter(std::make_unique<QPainter>(ADevice))
    , FPainter(FOwnPainter.get())
{
    // FPainter is set from FOwnPainter in the initializer list, which relies on FOwnPainter being
    // declared first in the class.
    Init();
}

TCanvas::TCanvas(QPainter* APainter)
    : FPainter(APainter)
{
    Init();
}

TCanvas::~TCanvas() = default;

void TCanvas::Init()
{
    // Both constructors run this, so a borrowed painter also has these hints switched off, and
    // they stay off after the canvas is gone.
    FPainter->setRenderHint(QPainter::Antialiasing, false);
    FPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

QColor TCanvas::Q(TColor AColor) const
{
    // A colour that resolves to clNone becomes transparent, so filling with it changes no pixel.
    const TColor rgb = StyleColorToRGB(AColor);
    if (rgb == clNone)
        return QColor(Qt::transparent);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

const ITextMeasurer& TCanvas::Measurer()
{
    // A fixed measurer wins. Otherwise the font measurer is rebuilt only when the resolved QFont
    // differs from the last one measured. The returned reference stays valid only until a later
    // call sees another font and replaces the measurer.
    if (FFixedMeasurer)
        return *FFixedMeasurer;
    const QFont font = FFont.ToQFont();
    if (!FMeasuredValid || font != FMeasuredFont) {
        FFontMeasurer = std::make_unique<TFontMeasurer>(font);
        FMeasuredFont = font;
        FMeasuredValid = true;
    }
    return *FFontMeasurer;
}

void TCanvas::FillRect(const TRect& ARect, TColor AColor)
{
    // An empty rectangle or clNone draws nothing.
    if (ARect.IsEmpty() || AColor == clNone)
        return;
    FPainter->fillRect(ARect.ToQRect(), Q(AColor));
}

void TCanvas::FillRect(const TRect& ARect)
{
    if (BrushStyle == bsSolid)
        FillRect(ARect, BrushColor);
}

void TCanvas::FrameRect(const TRect& ARect, TColor AColor)
{
    if (ARect.IsEmpty())
        return;
    // Four one-pixel strips on the inner edge: for {0,0,10,5} the top is row 0, the bottom row 4,
    // and the sides columns 0 and 9. The corners are filled twice in the same colour.
    FillRect({ ARect.Left, ARect.Top, ARect.Right, ARect.Top + 1 }, AColor);
    FillRect({ ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom }, AColor);
    FillRect({ ARect.Left, ARect.Top, ARect.Left + 1, ARect.Bottom }, AColor);
    FillRect({ ARect.Right - 1, ARect.Top, ARect.Right, ARect.Bottom }, AColor);
}

void TCanvas::Rectangle(const TRect& ARect)
{
    if (ARect.IsEmpty())
        return;
    TRect inside = ARect;
    // With a pen, the brush fills the rectangle shrunk by one, and the outline runs along its last
    // column and row: {0,0,10,5} fills {1,1,9,4} and frames columns 0 and 9 and rows 0 and 4. Each
    // LineTo leaves out its end, but the next segment starts there, and the last segment ends at
    // the first pixel drawn.
    if (PenStyle != psClear) {
        inside.Inflate(-1, -1);
        FillRect(inside);
        MoveTo(ARect.Left, ARect.Top);
        LineTo(ARect.Right - 1, ARect.Top);
        LineTo(ARect.Right - 1, ARect.Bottom - 1);
        LineTo(ARect.Left, ARect.Bottom - 1);
        LineTo(ARect.Left, ARect.Top);
    } else {
        FillRect(inside);
    }
}

void TCanvas::MoveTo(int AX, int AY)
{
    FPenPos = { AX, AY };
}

void TCanvas::LineTo(int AX, int AY)
{
    const TPoint from = FPenPos;
    // The pen position moves even when nothing is drawn, so psClear still advances it.
    FPenPos = { AX, AY };
    if (PenStyle == psClear)
        return;
    const QColor color = Q(PenColor);
    // Solid horizontal and vertical lines fill one rectangle and leave the end pixel out whichever
    // way they run: from x 2 to 7 fills columns 2 to 6, and from 7 to 2 fills 3 to 7. A line to
    // the same point draws nothing.
    if (PenStyle == psSolid && (from.X == AX || from.Y == AY)) {
        // straight: one span without its end point
        if (from.Y == AY && from.X != AX) {
            const int l = AX > from.X ? from.X : AX + 1;
            const int r = AX > from.X ? AX : from.X + 1;
            FPainter->fillRect(QRect(l, AY, r - l, 1), color);
        } else if (from.X == AX && from.Y != AY) {
            const int t = AY > from.Y ? from.Y : AY + 1;
            const int b = AY > from.Y ? AY : from.Y + 1;
            FPainter->fillRect(QRect(AX, t, 1, b - t), color);
        }
        return;
    }
    // Bresenham, end point left out; a dotted pen sets every other pixel.
    int x = from.X, y = from.Y;
    const int dx = std::abs(AX - x), dy = -std::abs(AY - y);
    const int sx = x < AX ? 1 : -1, sy = y < AY ? 1 : -1;
    int err = dx + dy;
    int step = 0;
    while (x != AX || y != AY) {
        if (PenStyle == psSolid || step % 2 == 0)
            FPainter->fillRect(QRect(x, y, 1, 1), color);
        ++step;
        // e2 decides whether x, y or both step: from (0,0) to (3,3) the loop plots (0,0), (1,1)
        // and (2,2), then stops.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void TCanvas::SetPixel(int AX, int AY, TColor AColor)
{
    FPainter->fillRect(QRect(AX, AY, 1, 1), Q(AColor));
}

void TCanvas::RoundRect(const TRect& ARect, int AW, int AH)
{
    if (ARect.IsEmpty())
        return;
    QPainterPath path;
    // The radii are half the corner ellipse size. The fill uses the full rectangle, while the
    // outline path is one pixel smaller, so the cosmetic 0-width pen stays within [Left, Right).
    path.addRoundedRect(QRectF(ARect.Left, ARect.Top, ARect.Width(), ARect.Height()), AW / 2.0, AH / 2.0);
    if (BrushStyle == bsSolid)
        FPainter->fillPath(path, Q(BrushColor));
    // The outline is skipped when the pen and brush colours are equal as TColor values, before
    // resolution.
    if (PenStyle != psClear && PenColor != BrushColor) {
        QPainterPath outline;
        outline.addRoundedRect(
            QRectF(ARect.Left, ARect.Top, ARect.Width() - 1, ARect.Height() - 1), AW / 2.0, AH / 2.0);
        FPainter->save();
        FPainter->setPen(QPen(Q(PenColor), 0));
        FPainter->setBrush(Qt::NoBrush);
        FPainter->drawPath(outline);
        FPainter->restore();
    }
}

void TCanvas::DrawFocusRect(const TRect& ARect)
{
    if (ARect.IsEmpty())
        return;
    // On a QImage each pixel is read back through the device transform and its complement painted;
    // pixels mapped outside the image are skipped. Other devices use an XOR with white instead.
    QImage* image = dynamic_cast<QImage*>(FPainter->device());
    const QTransform transform = FPainter->deviceTransform();
    auto invert = [&](int x, int y) {
        // Only pixels with x + y even are touched, so the dotted pattern stays aligned to the
        // coordinate grid wherever the rectangle starts.
        if ((x + y) % 2 != 0)
            return;
        if (image) {
            const QPoint d = transform.map(QPoint(x, y));
            if (!image->rect().contains(d))
                return;
            const QRgb p = image->pixel(d);
            FPainter->fillRect(QRect(x, y, 1, 1), QColor(255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p)));
        } else {
            FPainter->save();
            FPainter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            FPainter->fillRect(QRect(x, y, 1, 1), Qt::white);
            FPainter->restore();
        }
    };
    for (int x = ARect.Left; x < ARect.Right; ++x) {
        invert(x, ARect.Top);
        // A rectangle one pixel high inverts its row once, because inverting twice would undo it;
        // the same holds for a single column below.
        if (ARect.Bottom - 1 > ARect.Top)
            invert(x, ARect.Bottom - 1);
    }
    // The side loops leave out the top and bottom rows, so the corners are not inverted twice.
    for (int y = ARect.Top + 1; y < ARect.Bottom - 1; ++y) {
        invert(ARect.Left, y);
        if (ARect.Right - 1 > ARect.Left)
            invert(ARect.Right - 1, y);
    }
}

void TCanvas::Draw(int AX, int AY, const QImage& AImage)
{
    if (!AImage.isNull())
        FPainter->drawImage(QPoint(AX, AY), AImage);
}

void TCanvas::StretchDraw(const TRect& ARect, const QImage& AImage)
{
    if (AImage.isNull() || ARect.IsEmpty())
        return;
    // At equal size the image is drawn directly. Otherwise the nearest pixel is used: destination
    // x reads source x * sw / dw, so stretching 4 columns to 8 reads 0,0,1,1,2,2,3,3. qint64 keeps
    // those products from overflowing.
    if (ARect.Width() == AImage.width() && ARect.Height() == AImage.height()) {
        Draw(ARect.Left, ARect.Top, AImage);
        return;
    }
    // Converting to ARGB32 first makes each scan line readable as QRgb values.
    const QImage source = AImage.convertToFormat(QImage::Format_ARGB32);
    QImage scaled(ARect.Width(), ARect.Height(), QImage::Format_ARGB32);
    const int sw = source.width(), sh = source.height(), dw = ARect.Width(), dh = ARect.Height();
    for (int y = 0; y < dh; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(source.constScanLine(int(qint64(y) * sh / dh)));
        QRgb* dst = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < dw; ++x)
            dst[x] = src[qint64(x) * sw / dw];
    }
    Draw(ARect.Left, ARect.Top, scaled);
}

int TCanvas::DrawText(const QString& AText, TRect& ARect, unsigned AFlags)
{
    return DrawText(AText, ARect, AFlags, FFont.Color());
}

int TCanvas::DrawText(const QString& AText, TRect& ARect, unsigned AFlags, TColor AColor)
{
    const ITextMeasurer& measurer = Measurer();
    // DT_CALCRECT returns right after the layout, without painting, and replaces ARect with the
    // text's extent.
    const TTextLayout layout = LayoutText(measurer, AText, ARect, AFlags);
    if (AFlags & DT_CALCRECT) {
        ARect = layout.Extent;
        return layout.Height;
    }
    std::unique_ptr<TClipGuard> clip;
    // Unless DT_NOCLIP is set, the clip is narrowed to ARect. The guard restores it at return,
    // after the painter's own restore.
    if (!(AFlags & DT_NOCLIP)) {
        clip = std::make_unique<TClipGuard>(*this);
        IntersectClip(ARect);
    }
    const QColor color = Q(AColor);
    FPainter->save();
    FPainter->setFont(FFont.ToQFont());
    FPainter->setPen(color);
    const int ascent = measurer.Ascent();
    for (const TTextLine& line : layout.Lines) {
        // Lines are placed by their top; the baseline is that top plus the measurer's ascent.
        const int baseline = line.Y + ascent;
        // With DT_EXPANDTABS each tab-separated piece is drawn on its own at the offset
        // LineOffsetOf gives its first character: for "a\tb", "a" goes at the offset of index 0
        // and "b" at that of index 2. i runs up to the size so the last piece is drawn too.
        if ((AFlags & DT_EXPANDTABS) && line.Text.contains(u'\t')) {
            int start = 0;
            for (int i = 0; i <= int(line.Text.size()); ++i) {
                if (i < int(line.Text.size()) && line.Text[i] != u'\t')
                    continue;
                const int x = line.X + LineOffsetOf(measurer, line.Text, start, AFlags);
                FPainter->drawText(QPoint(x, baseline), line.Text.mid(start, i - start));
                start = i + 1;
            }
        } else {
            FPainter->drawText(QPoint(line.X, baseline), line.Text);
        }
        if (line.UnderlineIndex >= 0) {
            // The mnemonic underline spans that character's own advance, at least one pixel wide,
            // one pixel below the baseline.
            const int x0 = line.X + LineOffsetOf(measurer, line.Text, line.UnderlineIndex, AFlags);
            const int x1 = line.X + LineOffsetOf(measurer, line.Text, line.UnderlineIndex + 1, AFlags);
            FPainter->fillRect(QRect(x0, baseline + 1, std::max(1, x1 - x0), 1), color);
        }
    }
    FPainter->restore();
    return layout.Height;
}

TCanvas::TClipState TCanvas::SaveClip() const
{
    TClipState state;
    // Exists records whether clipping was on at all, so RestoreClip can switch clipping off
    // instead of setting an empty region, which would hide everything.
    state.Exists = FPainter->hasClipping();
    if (state.Exists)
        state.Region = FPainter->clipRegion();
    return state;
}

void TCanvas::IntersectClip(const TRect& ARect)
{
    const QRect r = ARect.IsEmpty() ? QRect() : ARect.ToQRect();
    // When no clip is active the rectangle replaces the clip instead of intersecting it. An empty
    // rectangle becomes a null QRect, which clips everything away.
    FPainter->setClipRect(r, FPainter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void TCanvas::RestoreClip(const TClipState& AState)
{
    if (AState.Exists)
        FPainter->setClipRegion(AState.Region);
    else
        FPainter->setClipping(false);
}

// ---------------------------------------------------------------------------
// Bevels

namespace {

void DrawBevel(TCanvas& C, TRect& R, TColor ATopLeft, TColor ABottomRight, unsigned ASides, bool AAdjust)
{
    // Left and top take the first colour, right and bottom the second. Right and bottom are drawn
    // last, so they own the top-right and bottom-left corners.
    if (ASides & BF_LEFT)
        C.FillRect({ R.Left, R.Top, R.Left + 1, R.Bottom }, ATopLeft);
    if (ASides & BF_TOP)
        C.FillRect({ R.Left, R.Top, R.Right, R.Top + 1 }, ATopLeft);
    if (ASides & BF_RIGHT)
        C.FillRect({ R.Right - 1, R.Top, R.Right, R.Bottom }, ABottomRight);
    if (ASides & BF_BOTTOM)
        C.FillRect({ R.Left, R.Bottom - 1, R.Right, R.Bottom }, ABottomRight);
    if (!AAdjust)
        return;
    if (ASides & BF_LEFT)
        ++R.Left;
    if (ASides & BF_TOP)
        ++R.Top;
    if (ASides & BF_RIGHT)
        --R.Right;
    if (ASides & BF_BOTTOM)
        --R.Bottom;
}

} // namespace

void DrawEdge(TCanvas& ACanvas, TRect& ARect, unsigned AEdge, unsigned AFlags)
{
    const unsigned sides = AFlags & BF_RECT;
    const bool adjust = AFlags & BF_ADJUST;
    // Bevels always shrink a local copy, so the inner bevel sits inside the outer one; ARect only
    // gets the result with BF_ADJUST. When both the raised and the sunken bit of a layer are set,
    // raised wins. Example: {0,0,20,10} with one outer and one inner bevel on all four sides
    // becomes {2,2,18,8}.
    TRect r = ARect;
    if (AEdge & BDR_RAISEDOUTER)
        DrawBevel(ACanvas, r, cl3DLight, cl3DDkShadow, sides, true);
    else if (AEdge & BDR_SUNKENOUTER)
        DrawBevel(ACanvas, r, clBtnShadow, clBtnHighlight, sides, true);
    if (AEdge & BDR_RAISEDINNER)
        DrawBevel(ACanvas, r, clBtnHighlight, clBtnShadow, sides, true);
    else if (AEdge & BDR_SUNKENINNER)
        DrawBevel(ACanvas, r, cl3DDkShadow, cl3DLight, sides, true);
    if (adjust)
        ARect = r;
}

void DrawPushButtonFrame(TCanvas& ACanvas, TRect& ARect, bool APushed)
{
    // Both bevels adjust ARect whatever the state, so {0,0,75,25} becomes {2,2,73,23}.
    if (APushed) {
        DrawBevel(ACanvas, ARect, clBtnShadow, clBtnHighlight, BF_RECT, true);
        DrawBevel(ACanvas, ARect, cl3DDkShadow, cl3DLight, BF_RECT, true);
    } else {
        DrawBevel(ACanvas, ARect, clBtnHighlight, cl3DDkShadow, BF_RECT, true);
        DrawBevel(ACanvas, ARect, cl3DLight, clBtnShadow, BF_RECT, true);
    }
}

// ---------------------------------------------------------------------------
// Themed elements

void DrawThemedElement(TCanvas& ACanvas, const TThemedElementDetails& ADetails, const TRect& ARect)
{
    if (ARect.IsEmpty())
        return;
    QStyle* style = ThemeStyle();
    QPainter& p = ACanvas.Painter();
    const TThemedState s = ADetails.State;
    // Every state but tsDisabled is enabled, and both hot states add mouse-over.
    QStyle::State state = QStyle::State_None;
    if (s != tsDisabled)
        state |= QStyle::State_Enabled;
    if (s == tsHot || s == tsCheckedHot)
        state |= QStyle::State_MouseOver;
    p.save();
    switch (ADetails.Element) {
    case teHeaderItem: {
        QStyleOptionHeader opt;
        opt.rect = ARect.ToQRect();
        opt.palette = StylePalette();
        opt.state = state | QStyle::State_Raised | QStyle::State_Horizontal;
        if (s == tsPressed)
            opt.state |= QStyle::State_Sunken;
        style->drawControl(QStyle::CE_HeaderSection, &opt, &p);
        break;
    }
    case tePushButton: {
        QStyleOptionButton opt;
        opt.rect = ARect.ToQRect();
        opt.palette = StylePalette();
        opt.state = state;
        if (s == tsPressed)
            opt.state |= QStyle::State_Sunken;
        else
            opt.state |= QStyle::State_Raised;
        // Only the push button shows tsDefaulted; the header and tool button draw it like the
        // normal state.
        if (s == tsDefaulted)
            opt.features |= QStyleOptionButton::DefaultButton;
        style->drawControl(QStyle::CE_PushButtonBevel, &opt, &p);
        break;
    }
    case teToolButton: {
        QStyleOptionToolButton opt;
        opt.rect = ARect.ToQRect();
        opt.palette = StylePalette();
        opt.state = state | QStyle::State_AutoRaise;
        if (s == tsPressed)
            opt.state |= QStyle::State_Sunken;
        if (s == tsChecked || s == tsCheckedHot)
            opt.state |= QStyle::State_On;
        if (s == tsHot || s == tsCheckedHot)
            opt.state |= QStyle::State_Raised;
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p);
        break;
    }
    case teStatusPane: {
        QStyleOption opt;
        opt.rect = ARect.ToQRect();
        opt.palette = StylePalette();
        opt.state = state;
        // The pane is filled with the palette's window colour first, then the frame is drawn on
        // top.
        p.fillRect(opt.rect, opt.palette.color(QPalette::Window));
        style->drawPrimitive(QStyle::PE_FrameStatusBarItem, &opt, &p);
        break;
    }
    }
    p.restore();
    // Qt styles may turn anti-aliasing on; the canvas keeps it off
    p.setRenderHint(QPainter::Antialiasing, false);
}

TColor ThemedTextColor(const TThemedElementDetails& ADetails)
{
    const QPalette palette = StylePalette();
    // Only tsDisabled reads the Disabled colour group; every other state uses Active. The channels
    // are packed into a TColor with RGB.
    const QColor c = palette.color(
        ADetails.State == tsDisabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
    return RGB(quint8(c.red()), quint8(c.green()), quint8(c.blue()));
}
