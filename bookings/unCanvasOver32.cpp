#include "bookings/unCanvasOver32.h"

#include "common/cuSysUtils.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuStyleColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cstdint>

QRgb CanvasColor(TColor AColor)
{
    const TColor rgb = StyleColorToRGB(AColor);
    return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

namespace {

int ClampToInt(int64_t AValue)
{
    return int(std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX));
}

// The canvas measurer with the kept width of one text.
class TKnownAdvanceMeasurer : public ITextMeasurer
{
public:
    // AKnown: the text whose width is AAdvance, or none.
    TKnownAdvanceMeasurer(const ITextMeasurer& ABase, const QString* AKnown, int AAdvance)
        : FBase(ABase), FKnown(AKnown), FAdvance(AAdvance) { }
    int Advance(const QString& AText) const override
    {
        return FKnown && AText == *FKnown ? FAdvance : FBase.Advance(AText);
    }
    int LineHeight() const override { return FBase.LineHeight(); }
    int Ascent() const override { return FBase.Ascent(); }
    int AverageCharWidth() const override { return FBase.AverageCharWidth(); }

private:
    const ITextMeasurer& FBase;
    const QString* FKnown;
    int FAdvance;
};

// The widest line of the text (lines split at CR and LF).
int WidestLine(const ITextMeasurer& AMeasurer, const QString& AText)
{
    if (!AText.contains(u'\r') && !AText.contains(u'\n'))
        return AMeasurer.Advance(AText);
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    int widest = 0;
    for (const QString& line : AText.split(breaks))
        widest = std::max(widest, AMeasurer.Advance(line));
    return widest;
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomCanvasOver32

TCustomCanvasOver32::TCustomCanvasOver32() = default;

TCustomCanvasOver32::~TCustomCanvasOver32() = default;

void TCustomCanvasOver32::BeginPaint(const TRect& AScreenRect, const TRect& APaintingRect)
{
    FDC.reset();
    FBitmap.reset();
    FScreenRect = AScreenRect;
    FPaintingRect = APaintingRect;
    FClipRect = APaintingRect;
    FOrigin = APaintingRect.TopLeft();
    FOffsets = TPoint{0, 0};
    try {
        if (APaintingRect.IsEmpty())
            throw Exception(QStringLiteral("The painting rectangle is empty"));
        FBitmap = std::make_unique<QImage>(APaintingRect.Width(), APaintingRect.Height(), QImage::Format_RGB32);
        if (FBitmap->isNull())
            throw Exception(QStringLiteral("Out of memory for the back buffer"));
        FBitmap->fill(CanvasColor(clWindow));
        FDC = std::make_unique<TCanvas>(FBitmap.get());
        if (!FDC->Painter().isActive())
            throw Exception(QStringLiteral("The back buffer cannot be painted"));
        if (FFixedMeasurer)
            FDC->SetMeasurer(FFixedMeasurer);
        SyncFont();
        UpdateTransform();
    } catch (...) {
        FDC.reset();
        FBitmap.reset();
        throw;
    }
}

void TCustomCanvasOver32::EndPaint(TCanvas& ADC)
{
    struct TFree
    {
        TCustomCanvasOver32& C;
        ~TFree()
        {
            C.FDC.reset();
            C.FBitmap.reset();
        }
    } free{*this};
    if (!FBitmap)
        return;
    FDC.reset();
    ADC.Painter().drawImage(QPoint(FOrigin.X, FOrigin.Y), *FBitmap);
}

void TCustomCanvasOver32::UpdateTransform()
{
    if (!FDC)
        return;
    QPainter& p = FDC->Painter();
    p.setTransform(QTransform::fromTranslate(FOffsets.X - FOrigin.X, FOffsets.Y - FOrigin.Y));
    if (FClipRect.IsEmpty())
        p.setClipRect(QRect(FPaintingRect.Left, FPaintingRect.Top, 0, 0));
    else
        p.setClipRect(FClipRect.ToQRect());
}

void TCustomCanvasOver32::SetClipRect(const TRect& ARect)
{
    TRect r{std::max(ARect.Left, FPaintingRect.Left), std::max(ARect.Top, FPaintingRect.Top),
        std::min(ARect.Right, FPaintingRect.Right), std::min(ARect.Bottom, FPaintingRect.Bottom)};
    if (r.IsEmpty())
        r = TRect{FPaintingRect.Left, FPaintingRect.Top, FPaintingRect.Left, FPaintingRect.Top};
    FClipRect = r;
    UpdateTransform();
}

void TCustomCanvasOver32::SetOffsets(TPoint AValue)
{
    FOffsets = AValue;
    UpdateTransform();
}

void TCustomCanvasOver32::SetMeasurer(std::shared_ptr<ITextMeasurer> AMeasurer)
{
    FFixedMeasurer = std::move(AMeasurer);
    if (FDC)
        FDC->SetMeasurer(FFixedMeasurer);
}

bool TCustomCanvasOver32::RectVisible(const TRect& ARect) const
{
    if (!FBitmap || ARect.IsEmpty())
        return false;
    const int64_t l = int64_t(ARect.Left) + FOffsets.X - FOrigin.X;
    const int64_t t = int64_t(ARect.Top) + FOffsets.Y - FOrigin.Y;
    const int64_t r = int64_t(ARect.Right) + FOffsets.X - FOrigin.X;
    const int64_t b = int64_t(ARect.Bottom) + FOffsets.Y - FOrigin.Y;
    return l < FBitmap->width() && r > 0 && t < FBitmap->height() && b > 0;
}

TRect TCustomCanvasOver32::ClippedBufferRect(const TRect& APageRect) const
{
    if (!FBitmap)
        return {};
    const int64_t dx = int64_t(FOffsets.X) - FOrigin.X;
    const int64_t dy = int64_t(FOffsets.Y) - FOrigin.Y;
    const int64_t l = std::max({int64_t(APageRect.Left) + dx, int64_t(FClipRect.Left) + dx, int64_t(0)});
    const int64_t t = std::max({int64_t(APageRect.Top) + dy, int64_t(FClipRect.Top) + dy, int64_t(0)});
    const int64_t r = std::min({int64_t(APageRect.Right) + dx, int64_t(FClipRect.Right) + dx,
        int64_t(FBitmap->width())});
    const int64_t b = std::min({int64_t(APageRect.Bottom) + dy, int64_t(FClipRect.Bottom) + dy,
        int64_t(FBitmap->height())});
    if (r <= l || b <= t)
        return {};
    return TRect{int(l), int(t), int(r), int(b)};
}

const QFont& TCustomCanvasOver32::CurrentQFont()
{
    const TFontStyles style = FFont.Style();
    const TFontKey key{FFont.Name(), FFont.Size(), style.Contains(fsBold), style.Contains(fsItalic),
        style.Contains(fsUnderline), style.Contains(fsStrikeOut)};
    if (!FCachedValid || !(key == FCachedKey)) {
        FCachedKey = key;
        FCachedFont = FFont.ToQFont();
        FCachedMeasurer = std::make_unique<TFontMeasurer>(FCachedFont);
        FCachedValid = true;
    }
    return FCachedFont;
}

const ITextMeasurer& TCustomCanvasOver32::Measurer()
{
    if (FFixedMeasurer)
        return *FFixedMeasurer;
    CurrentQFont();
    return *FCachedMeasurer;
}

void TCustomCanvasOver32::SyncFont()
{
    if (FDC)
        FDC->Font().Assign(FFont);
}

// ---------------------------------------------------------------------------
// TCanvasOver32

void TCanvasOver32::FillBuffer(const TRect& ABufferRect, QRgb AColor, int AAlpha)
{
    if (ABufferRect.IsEmpty() || AAlpha <= 0)
        return;
    const QRgb color = AColor | 0xFF000000u;
    if (AAlpha >= 255) {
        for (int y = ABufferRect.Top; y < ABufferRect.Bottom; ++y) {
            auto* line = reinterpret_cast<QRgb*>(FBitmap->scanLine(y));
            std::fill(line + ABufferRect.Left, line + ABufferRect.Right, color);
        }
        return;
    }
    const int sr = qRed(AColor) * AAlpha;
    const int sg = qGreen(AColor) * AAlpha;
    const int sb = qBlue(AColor) * AAlpha;
    const int inv = 255 - AAlpha;
    for (int y = ABufferRect.Top; y < ABufferRect.Bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(FBitmap->scanLine(y));
        for (int x = ABufferRect.Left; x < ABufferRect.Right; ++x) {
            const QRgb d = line[x];
            line[x] = qRgb((sr + qRed(d) * inv) / 255, (sg + qGreen(d) * inv) / 255, (sb + qBlue(d) * inv) / 255);
        }
    }
}

void TCanvasOver32::Rectangle(const TRect& ARect, TColor APenColor, TColor ABrushColor, int AAlpha)
{
    if (!FBitmap || ARect.IsEmpty())
        return;
    TRect r = ARect;
    if (APenColor != clNone) {
        const QRgb pen = CanvasColor(APenColor);
        FillBuffer(ClippedBufferRect({r.Left, r.Top, r.Right, r.Top + 1}), pen, AAlpha);
        if (r.Bottom - 1 > r.Top)
            FillBuffer(ClippedBufferRect({r.Left, r.Bottom - 1, r.Right, r.Bottom}), pen, AAlpha);
        FillBuffer(ClippedBufferRect({r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}), pen, AAlpha);
        if (r.Right - 1 > r.Left)
            FillBuffer(ClippedBufferRect({r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1}), pen, AAlpha);
        r.Inflate(-1, -1);
    }
    if (ABrushColor != clNone)
        FillBuffer(ClippedBufferRect(r), CanvasColor(ABrushColor), AAlpha);
}

void TCanvasOver32::Line(int AX1, int AY1, int AX2, int AY2, TColor AColor, int AAlpha)
{
    if (!FBitmap || AColor == clNone)
        return;
    const QRgb color = CanvasColor(AColor);
    if (AY1 == AY2) {
        if (AX1 == AX2)
            return;
        const TRect r = AX2 > AX1 ? TRect{AX1, AY1, AX2, AY1 + 1} : TRect{AX2 + 1, AY1, AX1 + 1, AY1 + 1};
        FillBuffer(ClippedBufferRect(r), color, AAlpha);
        return;
    }
    if (AX1 == AX2) {
        const TRect r = AY2 > AY1 ? TRect{AX1, AY1, AX1 + 1, AY2} : TRect{AX1, AY2 + 1, AX1 + 1, AY1 + 1};
        FillBuffer(ClippedBufferRect(r), color, AAlpha);
        return;
    }
    // A slanted line: nothing when its bounds miss the clip rectangle.
    const TRect bounds{std::min(AX1, AX2), std::min(AY1, AY2), std::max(AX1, AX2) + 1, std::max(AY1, AY2) + 1};
    if (ClippedBufferRect(bounds).IsEmpty())
        return;
    int64_t x = AX1, y = AY1;
    const int64_t dx = std::abs(int64_t(AX2) - AX1), dy = -std::abs(int64_t(AY2) - AY1);
    const int sx = AX1 < AX2 ? 1 : -1, sy = AY1 < AY2 ? 1 : -1;
    int64_t err = dx + dy;
    while (x != AX2 || y != AY2) {
        FillBuffer(ClippedBufferRect({int(x), int(y), int(x) + 1, int(y) + 1}), color, AAlpha);
        const int64_t e2 = 2 * err;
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

namespace {

// The first k >= 1 whose line AStart + k * AStep - 1 lies at or after AFrom.
int64_t FirstLineIndex(int64_t AStart, int64_t AFrom, int AStep)
{
    const int64_t n = AFrom - AStart + 1;
    return n <= AStep ? 1 : (n + AStep - 1) / AStep;
}

} // namespace

void TCanvasOver32::HorzLines(const TRect& ARect, int AStep, TColor AColor, int AAlpha)
{
    if (!FBitmap || AStep <= 0 || AColor == clNone || ARect.IsEmpty())
        return;
    const QRgb color = CanvasColor(AColor);
    const int64_t bottom = std::min<int64_t>(ARect.Bottom, FClipRect.Bottom);
    for (int64_t y = ARect.Top + FirstLineIndex(ARect.Top, FClipRect.Top, AStep) * AStep - 1; y < bottom;
         y += AStep)
        FillBuffer(ClippedBufferRect({ARect.Left, int(y), ARect.Right, int(y) + 1}), color, AAlpha);
}

void TCanvasOver32::VertLines(const TRect& ARect, int AStep, TColor AColor, int AAlpha)
{
    if (!FBitmap || AStep <= 0 || AColor == clNone || ARect.IsEmpty())
        return;
    const QRgb color = CanvasColor(AColor);
    const int64_t right = std::min<int64_t>(ARect.Right, FClipRect.Right);
    for (int64_t x = ARect.Left + FirstLineIndex(ARect.Left, FClipRect.Left, AStep) * AStep - 1; x < right;
         x += AStep)
        FillBuffer(ClippedBufferRect({int(x), ARect.Top, int(x) + 1, ARect.Bottom}), color, AAlpha);
}

void TCanvasOver32::SetPixels(int AX, int AY, TColor AValue)
{
    if (!FBitmap || AValue == clNone)
        return;
    FillBuffer(ClippedBufferRect({AX, AY, AX + 1, AY + 1}), CanvasColor(AValue), 255);
}

void TCanvasOver32::Draw(int AX, int AY, const QImage& ABitmap, int AAlpha)
{
    if (!FBitmap || ABitmap.isNull() || AAlpha <= 0)
        return;
    const QImage source = ABitmap.format() == QImage::Format_ARGB32 ? ABitmap
                                                                     : ABitmap.convertToFormat(QImage::Format_ARGB32);
    const TRect target = ClippedBufferRect(Bounds(AX, AY, source.width(), source.height()));
    if (target.IsEmpty())
        return;
    const int sx0 = BufferToPageX(target.Left) - AX;
    const int sy0 = BufferToPageY(target.Top) - AY;
    const int alpha = std::min(AAlpha, 255);
    for (int y = target.Top; y < target.Bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(FBitmap->scanLine(y));
        const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(sy0 + y - target.Top)) + sx0;
        for (int x = target.Left; x < target.Right; ++x, ++src) {
            const int a = qAlpha(*src) * alpha / 255;
            if (a == 0)
                continue;
            const QRgb d = line[x];
            line[x] = a == 255 ? (*src | 0xFF000000u)
                               : qRgb(BlendChannel(qRed(*src), qRed(d), a), BlendChannel(qGreen(*src), qGreen(d), a),
                                     BlendChannel(qBlue(*src), qBlue(d), a));
        }
    }
}

void TCanvasOver32::DrawImage(int AX, int AY, const TCustomImageList* AImages, int AIndex)
{
    if (!FDC || !AImages)
        return;
    AImages->Draw(*FDC, AX, AY, AIndex);
}

int TCanvasOver32::TextWidth(const QString& AText)
{
    return Measurer().Advance(AText);
}

int TCanvasOver32::TextHeight()
{
    return Measurer().LineHeight();
}

void TCanvasText::SetText(const QString& AValue)
{
    if (AValue == FText)
        return;
    FText = AValue;
    FPrepared = false;
    FAdvanceValid = false;
    FStatic = QStaticText();
}

void TCanvasOver32::TextRect(const QString& AText, const TRect& ARect, TCanvasOver32TextOptions AOptions, int AX,
    int AY, int AAlpha)
{
    DoTextRect(AText, nullptr, ARect, AOptions, AX, AY, AAlpha);
}

void TCanvasOver32::TextRect(TCanvasText& AText, const TRect& ARect, TCanvasOver32TextOptions AOptions, int AX,
    int AY, int AAlpha)
{
    DoTextRect(AText.Text(), &AText, ARect, AOptions, AX, AY, AAlpha);
}

void TCanvasOver32::DoTextRect(const QString& AText, TCanvasText* ACached, const TRect& ARect,
    TCanvasOver32TextOptions AOptions, int AX, int AY, int AAlpha)
{
    if (AText.isEmpty())
        return;
    TRect align = ARect;
    if (AOptions.Contains(ctoLeft) || AOptions.Contains(ctoCenter))
        align.Left += AX;
    else if (AOptions.Contains(ctoRight))
        align.Right -= AX;
    else
        align.Left = AX;
    if (AOptions.Contains(ctoTop) || AOptions.Contains(ctoVCenter))
        align.Top += AY;
    else if (AOptions.Contains(ctoBottom))
        align.Bottom -= AY;
    else
        align.Top = AY;
    DoTextRectEx(AText, ACached, align, ARect, AOptions, AAlpha);
}

void TCanvasOver32::DrawTextLines(QPainter& APainter, const QFont& AFont, const QString& AText, const TRect& ARect,
    unsigned AFlags, QColor AColor, const ITextMeasurer& AMeasurer, TCanvasText* ACached)
{
    const ITextMeasurer& measurer = AMeasurer;
    const TTextLayout layout = LayoutText(measurer, AText, ARect, AFlags);
    APainter.save();
    if (!(AFlags & DT_NOCLIP))
        APainter.setClipRect(ARect.ToQRect(), Qt::IntersectClip);
    APainter.setFont(AFont);
    APainter.setPen(AColor);
    const int ascent = measurer.Ascent();
    for (const TTextLine& line : layout.Lines) {
        // The kept glyphs land where drawText would put them: the same base
        // line, whatever the font's fractional ascent.
        if (ACached && ACached->FPlain && line.Text == ACached->FText)
            APainter.drawStaticText(QPointF(line.X, line.Y + ascent - ACached->FAscent), ACached->FStatic);
        else
            APainter.drawText(QPoint(line.X, line.Y + ascent), line.Text);
    }
    APainter.restore();
}

void TCanvasOver32::TextRectEx(const QString& AText, const TRect& AAlignRect, const TRect& AClipRect,
    TCanvasOver32TextOptions AOptions, int AAlpha)
{
    DoTextRectEx(AText, nullptr, AAlignRect, AClipRect, AOptions, AAlpha);
}

void TCanvasOver32::DoTextRectEx(const QString& AText, TCanvasText* ACached, const TRect& AAlignRect,
    const TRect& AClipRect, TCanvasOver32TextOptions AOptions, int AAlpha)
{
    if (!FBitmap || AText.isEmpty() || AAlpha <= 0)
        return;
    if (ACached) {
        const QFont& current = CurrentQFont();
        if (!ACached->FPrepared || !(ACached->FFont == current)) {
            ACached->FFont = current;
            ACached->FPlain = std::none_of(AText.begin(), AText.end(), [](QChar c) { return c.unicode() < 0x20; });
            ACached->FStatic = QStaticText(AText);
            ACached->FStatic.setTextFormat(Qt::PlainText);
            ACached->FStatic.prepare(QTransform(), current);
            const QFontMetricsF metrics(current);
            ACached->FAscent = metrics.ascent() + std::max<qreal>(0, metrics.leading());
            ACached->FAdvanceValid = false;
            ACached->FPrepared = true;
        }
        // A fixed measurer (tests) is asked every time.
        if (!FFixedMeasurer && !ACached->FAdvanceValid) {
            ACached->FAdvance = Measurer().Advance(AText);
            ACached->FAdvanceValid = true;
        }
    }
    unsigned flags = DT_NOPREFIX;
    if (AOptions.Contains(ctoEndEllipsis))
        flags |= DT_END_ELLIPSIS;
    if (AOptions.Contains(ctoWordWrap))
        flags |= DT_WORDBREAK;
    if (AOptions.Contains(ctoCenter))
        flags |= DT_CENTER;
    else if (AOptions.Contains(ctoRight))
        flags |= DT_RIGHT;
    const bool multiLine = AOptions.Contains(ctoWordWrap) || AText.contains(u'\r');
    if (!multiLine)
        flags |= DT_SINGLELINE;
    const bool known = ACached && ACached->FAdvanceValid && !FFixedMeasurer;
    const TKnownAdvanceMeasurer measurer(Measurer(), known ? &ACached->FText : nullptr, known ? ACached->FAdvance : 0);
    TRect r = AAlignRect;
    if (multiLine && (AOptions.Contains(ctoVCenter) || AOptions.Contains(ctoBottom))) {
        const int height = LayoutText(measurer, AText, r, flags | DT_CALCRECT).Height;
        if (AOptions.Contains(ctoVCenter))
            r.Top += (r.Height() - height) / 2;
        else
            r.Top = r.Bottom - height;
    } else if (!multiLine) {
        if (AOptions.Contains(ctoVCenter))
            flags |= DT_VCENTER;
        else if (AOptions.Contains(ctoBottom))
            flags |= DT_BOTTOM;
    }

    const bool clip = AOptions.Contains(ctoClip);
    const TRect savedClip = FClipRect;
    struct TRestoreClip
    {
        TCustomCanvasOver32* C;
        TRect Saved;
        bool Active;
        ~TRestoreClip()
        {
            if (Active)
                C->SetClipRect(Saved);
        }
    } restore{this, savedClip, clip};
    if (clip)
        SetClipRect(AClipRect);
    else
        flags |= DT_NOCLIP;

    // Bring a very wide rectangle near the visible columns without moving
    // the text: what lies beyond the text and the clip changes nothing.
    const int need = WidestLine(measurer, AText);
    const int64_t vl = FClipRect.Left, vr = FClipRect.Right;
    const int64_t width = int64_t(r.Right) - r.Left;
    int64_t textLeft;
    if (flags & DT_RIGHT)
        textLeft = int64_t(r.Right) - need;
    else if (flags & DT_CENTER)
        textLeft = int64_t(r.Left) + (width - need) / 2;
    else
        textLeft = r.Left;
    if (textLeft + need <= vl || textLeft >= vr || FClipRect.IsEmpty())
        return;
    if (flags & DT_RIGHT) {
        const int64_t least = std::min(int64_t(r.Right) - need, vl) - 1;
        if (r.Left < least)
            r.Left = ClampToInt(least);
    } else if (flags & DT_CENTER) {
        if (width > need) {
            int64_t k = std::min(vl - r.Left, int64_t(r.Right) - vr);
            k = std::min(k, (width - need) / 2);
            if (k > 0) {
                r.Left = ClampToInt(r.Left + k);
                r.Right = ClampToInt(r.Right - k);
            }
        }
    } else {
        const int64_t most = std::max(int64_t(r.Left) + need, vr) + 1;
        if (r.Right > most)
            r.Right = ClampToInt(most);
    }

    QFont font = CurrentQFont();
    const TColor fontColor = FFont.Color();
    if (AAlpha >= 255) {
        DrawTextLines(FDC->Painter(), font, AText, r, flags, QColor(CanvasColor(fontColor)), measurer, ACached);
        return;
    }
    // Blended: white text without anti-aliasing into a clear picture, every
    // inked pixel recoloured with its blue value as alpha, then drawn.
    const int lineHeight = measurer.LineHeight();
    const int w = std::max(r.Width(), need);
    const int h = std::max(r.Height(), multiLine ? 8 * lineHeight : lineHeight);
    if (w <= 0 || h <= 0)
        return;
    QImage temp(w, h, QImage::Format_ARGB32);
    if (temp.isNull())
        return;
    temp.fill(0);
    font.setStyleStrategy(QFont::NoAntialias);
    {
        QPainter p(&temp);
        DrawTextLines(p, font, AText, TRect{0, 0, r.Width(), r.Height()}, flags, QColor(Qt::white), measurer);
    }
    const QRgb ink = CanvasColor(fontColor);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(temp.scanLine(y));
        for (int x = 0; x < w; ++x)
            if (line[x] != 0)
                line[x] = qRgba(qRed(ink), qGreen(ink), qBlue(ink), qBlue(line[x]));
    }
    Draw(r.Left, r.Top, temp, AAlpha);
}
