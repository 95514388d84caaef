/*
 * Paints into an off-screen 32-bit RGB buffer that EndPaint draws onto the target at the painting
 * rectangle's top-left in one step. BeginPaint sizes the buffer to the painting rectangle, reusing
 * earlier memory when nothing else holds it, clears it and opens a painter whose transform maps
 * page coordinates to buffer pixels: buffer x = page x + offset x - origin x. Fills, lines, pixels
 * and image blends write straight into the bits, each cut by ClippedBufferRect; image lists and
 * text go through the painter, except single lines of kept text, which are blended from coverage
 * masks cached per string for one font.
 */
#include "bookings/unCanvasOver32.h"

#include "common/cuSysUtils.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuStyleColors.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

QRgb CanvasColor(TColor AColor)
{
    // The style colour resolved to plain RGB, returned fully opaque.
    const TColor rgb = StyleColorToRGB(AColor);
    return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

namespace {

int ClampToInt(int64_t AValue)
{
    // Example: 3,000,000,000 becomes 2,147,483,647.
    return int(std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX));
}

// The canvas measurer with the kept width of one text.
class TKnownAdvanceMeasurer : public ITextMeasurer
{
public:
    // AKnown: the text whose width is AAdvance, or none.
    TKnownAdvanceMeasurer(const ITextMeasurer& ABase, const QString* AKnown, int AAdvance)
        : FBase(ABase)
        , FKnown(AKnown)
        , FAdvance(AAdvance)
    {
    }
    int Advance(const QString& AText) const override
    {
        // Only the exact kept text is answered from AAdvance; any other text, such as one line of
        // a wrapped layout, goes to the base measurer.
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
    // CR LF counts as one break, so it yields no empty line between; the expression is built once
    // for all calls.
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

namespace {

// The buffer's hold on the kept memory: released with the last copy of
// the buffer.
void ReleaseStore(void* AInfo)
{
    // Deletes the extra shared_ptr that MakeBuffer handed to the image, so FStore's use count
    // drops once the image data is gone.
    delete static_cast<std::shared_ptr<QRgb[]>*>(AInfo);
}

} // namespace

void TCustomCanvasOver32::MakeBuffer(int AWidth, int AHeight)
{
    // The view of the last paint is used again when it has the same size
    // and nothing else shares it; otherwise the memory is, when it is large
    // enough and nobody holds a copy of an earlier buffer.
    if (FBitmap && FBitmap->width() == AWidth && FBitmap->height() == AHeight && FBitmap->isDetached())
        return;
    // Dropping the image releases its hold on FStore, so the use count below only counts holds by
    // copies of earlier buffers that callers keep.
    FBitmap.reset();
    const size_t need = size_t(AWidth) * size_t(AHeight);
    // New memory is taken when there is none, when a kept copy still uses the old block (use count
    // above one), or when it is too small; this hold on the old block is given up first. Example:
    // 300 x 200 needs 60,000 pixels, so a 50,000-pixel store is replaced and an 80,000-pixel one
    // kept.
    if (!FStore || FStore.use_count() > 1 || FStoreCapacity < need) {
        FStore.reset();
        FStoreCapacity = 0;
        try {
            FStore = std::shared_ptr<QRgb[]>(new QRgb[need]);
        } catch (const std::bad_alloc&) {
            throw Exception(QStringLiteral("Out of memory for the back buffer"));
        }
        FStoreCapacity = need;
    }
    // The image gets its own hold on the memory, released through ReleaseStore; lines are packed
    // with a stride of AWidth * 4 bytes.
    auto* hold = new std::shared_ptr<QRgb[]>(FStore);
    FBitmap = std::make_unique<QImage>(reinterpret_cast<uchar*>(FStore.get()), AWidth, AHeight,
        qsizetype(AWidth) * qsizetype(sizeof(QRgb)), QImage::Format_RGB32, ReleaseStore, hold);
    // A null image is dropped and reported as out of memory, like a failed allocation.
    if (FBitmap->isNull()) {
        FBitmap.reset();
        throw Exception(QStringLiteral("Out of memory for the back buffer"));
    }
}

void TCustomCanvasOver32::BeginPaint(const TRect& AScreenRect, const TRect& APaintingRect, TColor AClearColor)
{
    // All cached painter state (transform, font, clip) is forgotten, because the painter made
    // below is a new one with none of it set.
    FDC.reset();
    FPainting = false;
    FBits = nullptr;
    FStride = 0;
    FTransformSet = false;
    FPainterFontSet = false;
    FPainterClipSet = false;
    FScreenRect = AScreenRect;
    FPaintingRect = APaintingRect;
    FClipRect = APaintingRect;
    // The origin is the painting rectangle's top-left in page coordinates: the page point that
    // lands on buffer pixel (0, 0) while the offsets are zero.
    FOrigin = APaintingRect.TopLeft();
    FOffsets = TPoint { 0, 0 };
    try {
        if (APaintingRect.IsEmpty())
            throw Exception(QStringLiteral("The painting rectangle is empty"));
        MakeBuffer(APaintingRect.Width(), APaintingRect.Height());
        FBitmap->fill(AClearColor == clNone ? CanvasColor(clWindow) : CanvasColor(AClearColor));
        FBits = reinterpret_cast<QRgb*>(FBitmap->bits());
        // The stride is kept in pixels, not bytes, for BufferLine's row arithmetic.
        FStride = FBitmap->bytesPerLine() / qsizetype(sizeof(QRgb));
        FDC = std::make_unique<TCanvas>(FBitmap.get());
        if (!FDC->Painter().isActive())
            throw Exception(QStringLiteral("The back buffer cannot be painted"));
        if (FFixedMeasurer)
            FDC->SetMeasurer(FFixedMeasurer);
        FPainting = true;
        SyncFont();
        UpdateTransform();
    } catch (...) {
        FDC.reset();
        FBitmap.reset();
        FPainting = false;
        throw;
    }
}

void TCustomCanvasOver32::EndPaint(TCanvas& ADC)
{
    if (!FPainting)
        return;
    // TEnd's destructor clears the paint state even when drawImage throws.
    struct TEnd
    {
        TCustomCanvasOver32& C;
        ~TEnd()
        {
            C.FDC.reset();
            C.FPainting = false;
            C.FBits = nullptr;
        }
    } end { *this };
    // The buffer's painter is ended first, so everything it drew is in the bits before the image
    // is read.
    FDC.reset();
    ADC.Painter().drawImage(QPoint(FOrigin.X, FOrigin.Y), *FBitmap);
}

void TCustomCanvasOver32::UpdateTransform()
{
    if (!FDC)
        return;
    QPainter& p = FDC->Painter();
    // Example: origin (100, 40) with zero offsets translates by (-100, -40), so page point (130,
    // 50) is painted at buffer pixel (30, 10).
    const TPoint offset { FOffsets.X - FOrigin.X, FOffsets.Y - FOrigin.Y };
    if (!FTransformSet || !(offset == FTransformOffset)) {
        p.setTransform(QTransform::fromTranslate(offset.X, offset.Y));
        FTransformSet = true;
        FTransformOffset = offset;
        // The painter keeps its clip in device pixels: given again.
        FPainterClipSet = false;
    }
    // Called every time; ApplyClip leaves the painter alone when the clip it last set still holds.
    ApplyClip(FClipRect);
}

TRect TCustomCanvasOver32::WithinPainting(const TRect& ARect) const
{
    const TRect r { std::max(ARect.Left, FPaintingRect.Left), std::max(ARect.Top, FPaintingRect.Top),
        std::min(ARect.Right, FPaintingRect.Right), std::min(ARect.Bottom, FPaintingRect.Bottom) };
    // No overlap gives a zero-size rectangle at the painting rectangle's top-left: empty, yet
    // still inside it.
    if (r.IsEmpty())
        return TRect { FPaintingRect.Left, FPaintingRect.Top, FPaintingRect.Left, FPaintingRect.Top };
    return r;
}

void TCustomCanvasOver32::SetClipRect(const TRect& ARect)
{
    FClipRect = WithinPainting(ARect);
    UpdateTransform();
}

void TCustomCanvasOver32::ApplyClip(const TRect& ARect)
{
    if (!FDC || (FPainterClipSet && ARect == FPainterClip))
        return;
    FPainterClipSet = true;
    FPainterClip = ARect;
    QPainter& p = FDC->Painter();
    // An empty clip becomes a zero-size one, so the painter draws nothing; otherwise the clip is
    // given in page coordinates and the painter's transform maps it.
    if (ARect.IsEmpty())
        p.setClipRect(QRect(FPaintingRect.Left, FPaintingRect.Top, 0, 0));
    else
        p.setClipRect(ARect.ToQRect());
}

void TCustomCanvasOver32::SetOffsets(TPoint AValue)
{
    FOffsets = AValue;
    UpdateTransform();
}

void TCustomCanvasOver32::SetMeasurer(std::shared_ptr<ITextMeasurer> AMeasurer)
{
    // A fixed measurer replaces the font measurer for all later measuring, also on the open
    // paint's canvas.
    FFixedMeasurer = std::move(AMeasurer);
    if (FDC)
        FDC->SetMeasurer(FFixedMeasurer);
}

bool TCustomCanvasOver32::RectVisible(const TRect& ARect) const
{
    if (!FPainting || ARect.IsEmpty())
        return false;
    // Tested in 64 bits so coordinates near the int limits cannot overflow; only the buffer's
    // extent counts, not the clip. Example: origin (100, 0), zero offsets, a buffer 200 wide: page
    // rectangle {290, 0, 320, 10} starts at buffer x 190 and is visible, one starting at 300 maps
    // to 200 and is not.
    const int64_t l = int64_t(ARect.Left) + FOffsets.X - FOrigin.X;
    const int64_t t = int64_t(ARect.Top) + FOffsets.Y - FOrigin.Y;
    const int64_t r = int64_t(ARect.Right) + FOffsets.X - FOrigin.X;
    const int64_t b = int64_t(ARect.Bottom) + FOffsets.Y - FOrigin.Y;
    return l < FBitmap->width() && r > 0 && t < FBitmap->height() && b > 0;
}

TRect TCustomCanvasOver32::ClippedBufferRect(const TRect& APageRect) const
{
    if (!FPainting)
        return {};
    const int64_t dx = int64_t(FOffsets.X) - FOrigin.X;
    const int64_t dy = int64_t(FOffsets.Y) - FOrigin.Y;
    // Each edge is the tightest of the page rectangle, the clip and the buffer, all in buffer
    // pixels. Example: origin (100, 0), zero offsets, clip {100, 0, 300, 50}, a 200 x 50 buffer:
    // page {90, 10, 150, 20} gives {0, 10, 50, 20}.
    const int64_t l = std::max({ int64_t(APageRect.Left) + dx, int64_t(FClipRect.Left) + dx, int64_t(0) });
    const int64_t t = std::max({ int64_t(APageRect.Top) + dy, int64_t(FClipRect.Top) + dy, int64_t(0) });
    const int64_t r = std::min(
        { int64_t(APageRect.Right) + dx, int64_t(FClipRect.Right) + dx, int64_t(FBitmap->width()) });
    const int64_t b = std::min(
        { int64_t(APageRect.Bottom) + dy, int64_t(FClipRect.Bottom) + dy, int64_t(FBitmap->height()) });
    // Nothing left, or no paint open, gives a default rectangle, which FillBuffer and Draw skip as
    // empty.
    if (r <= l || b <= t)
        return {};
    return TRect { int(l), int(t), int(r), int(b) };
}

const QFont& TCustomCanvasOver32::CurrentQFont()
{
    const TFontStyles style = FFont.Style();
    // The colour is not in the key: it changes neither the QFont nor its measures.
    const TFontKey key { FFont.Name(), FFont.Size(), style.Contains(fsBold), style.Contains(fsItalic),
        style.Contains(fsUnderline), style.Contains(fsStrikeOut) };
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
    // Called for its side effect of rebuilding FCachedMeasurer when the font changed.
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

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define QUORVIN_CANVAS_AVX2 1

// Processors with AVX2 blend eight pixels a step (the same values as four
// pixels a step); others keep to SSE2.
bool HasAvx2()
{
    // The processor is asked once; later calls read the kept answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The blended fill of BlendLine for the whole multiples of eight pixels;
// returns the pixels done.
__attribute__((target("avx2"))) int BlendLineAvx2(
    QRgb* ALine, int ACount, int ASr, int ASg, int ASb, int AInv)
{
    const __m256i zero = _mm256_setzero_si256();
    // QRgb lies in memory as blue, green, red, alpha, so the premultiplied source is laid out in
    // that order with 0 in the alpha lane, whose result is then overwritten by opaque.
    const __m256i src = _mm256_setr_epi16(short(ASb), short(ASg), short(ASr), 0, short(ASb), short(ASg),
        short(ASr), 0, short(ASb), short(ASg), short(ASr), 0, short(ASb), short(ASg), short(ASr), 0);
    const __m256i inv = _mm256_set1_epi16(short(AInv));
    const __m256i magic = _mm256_set1_epi16(short(0x8081));
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Only whole groups of eight; BlendLine finishes the rest with SSE2 and scalar code.
    for (; x + 8 <= ACount; x += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ALine + x));
        // The 256-bit unpacks work within each 128-bit half: lo holds pixels 0, 1, 4 and 5, hi
        // pixels 2, 3, 6 and 7, and packus puts them back in order.
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), inv), src);
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), inv), src);
        // The high half of v * 0x8081 shifted by 7 is (v * 0x8081) >> 23. Example: white at alpha
        // 128 over black gives v = 32640 and the result 128.
        lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, magic), 7);
        hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, magic), 7);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(ALine + x), _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque));
    }
    return x;
}

// t / 255 rounded as the painter rounds it: (t + (t >> 8) + 128) >> 8.
__attribute__((target("avx2"))) inline __m256i ByteMul256(__m256i AT, __m256i AHalf)
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(AT, _mm256_srli_epi16(AT, 8)), AHalf), 8);
}

// The coverage blend of BlendCoverageLine for the whole multiples of eight
// pixels; returns the pixels done.
__attribute__((target("avx2"))) int BlendCoverageLineAvx2(
    QRgb* ALine, const uint8_t* ACoverage, int ACount, QRgb AColor)
{
    const short cr = short(qRed(AColor)), cg = short(qGreen(AColor)), cb = short(qBlue(AColor));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i color = _mm256_setr_epi16(cb, cg, cr, 0, cb, cg, cr, 0, cb, cg, cr, 0, cb, cg, cr, 0);
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 8 <= ACount; x += 8) {
        // c0..c7 as [c0 c0 c1 c1 c2 c2 c3 c3 | c4 c4 .. c7 c7], then each
        // repeated for the four channels of its pixel, in the order the
        // unpacking of the pixels takes.
        const __m128i c16 = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ACoverage + x)), _mm_setzero_si128());
        const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(c16, c16), _mm_unpacklo_epi16(c16, c16));
        const __m256i aLo = _mm256_unpacklo_epi32(pairs, pairs);
        const __m256i aHi = _mm256_unpackhi_epi32(pairs, pairs);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ALine + x));
        // Each product is divided with its own rounding before the two are added, as in the SSE2
        // and scalar paths, so all three give the same pixels.
        const __m256i lo = _mm256_add_epi16(ByteMul256(_mm256_mullo_epi16(color, aLo), half),
            ByteMul256(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, aLo)), half));
        const __m256i hi = _mm256_add_epi16(ByteMul256(_mm256_mullo_epi16(color, aHi), half),
            ByteMul256(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, aHi)), half));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(ALine + x), _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque));
    }
    return x;
}
#endif

// One line of ACount pixels blended with the colour whose channels are
// already multiplied by the alpha (ASr, ASg, ASb), AInv = 255 - alpha:
// (src * a + dst * (255 - a)) / 255 per channel, exactly.
void BlendLine(QRgb* ALine, int ACount, int ASr, int ASg, int ASb, int AInv)
{
    // x counts the pixels done; each faster path leaves the remainder to the next.
    int x = 0;
#if defined(QUORVIN_CANVAS_AVX2)
    if (ACount >= 8 && HasAvx2())
        x = BlendLineAvx2(ALine, ACount, ASr, ASg, ASb, AInv);
#endif
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: s * a + d * (255 - a) stays
    // below 65536, and (v * 0x8081) >> 23 is v / 255 for every 16-bit v.
    const __m128i zero = _mm_setzero_si128();
    const __m128i src
        = _mm_setr_epi16(short(ASb), short(ASg), short(ASr), 0, short(ASb), short(ASg), short(ASr), 0);
    const __m128i inv = _mm_set1_epi16(short(AInv));
    const __m128i magic = _mm_set1_epi16(short(0x8081));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= ACount; x += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ALine + x));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inv), src);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inv), src);
        lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, magic), 7);
        hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, magic), 7);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(ALine + x), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
#endif
    // Red and blue side by side in one word: each sum stays below 65536,
    // and (v + 1 + (v >> 8)) >> 8 is v / 255 for every such v.
    const uint32_t srb = (uint32_t(ASr) << 16) | uint32_t(ASb);
    const uint32_t keep = uint32_t(AInv);
    for (; x < ACount; ++x) {
        const uint32_t d = ALine[x];
        // Example: alpha 128 (keep 127) of white over black: blue is 0 * 127 + 32640 = 32640, and
        // (32640 + 1 + 127) >> 8 = 128, the same as the SIMD paths give.
        uint32_t rb = (d & 0x00FF00FFu) * keep + srb;
        uint32_t g = ((d >> 8) & 0xFFu) * keep + uint32_t(ASg);
        // Masking (rb >> 8) keeps each half's own high byte, so red's low bits do not spill into
        // blue's field.
        rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        g = ((g + 1 + (g >> 8)) >> 8) & 0xFFu;
        ALine[x] = 0xFF000000u | rb | (g << 8);
    }
}

} // namespace

QRgb* TCustomCanvasOver32::BufferLine(int AY)
{
    // Writing through a copy of the buffer that a caller keeps would change
    // the copy too: the buffer is parted from it first.
    if (!FBitmap->isDetached()) {
        FBits = reinterpret_cast<QRgb*>(FBitmap->bits());
        FStride = FBitmap->bytesPerLine() / qsizetype(sizeof(QRgb));
    }
    // AY is a buffer row, not a page row.
    return FBits + AY * FStride;
}

void TCanvasOver32::FillBuffer(const TRect& ABufferRect, QRgb AColor, int AAlpha)
{
    // ABufferRect is already in buffer pixels and cut to the buffer by ClippedBufferRect; alpha 0
    // or below draws nothing.
    if (ABufferRect.IsEmpty() || AAlpha <= 0)
        return;
    // The buffer is parted from any copy once, at the top row; later rows follow by the stride.
    QRgb* line = BufferLine(ABufferRect.Top);
    const int count = ABufferRect.Width();
    if (AAlpha >= 255) {
        const QRgb color = AColor | 0xFF000000u;
        for (int y = ABufferRect.Top; y < ABufferRect.Bottom; ++y, line += FStride)
            std::fill(line + ABufferRect.Left, line + ABufferRect.Right, color);
        return;
    }
    // The source channels are multiplied by the alpha once for the whole rectangle; BlendLine adds
    // d * (255 - alpha) per pixel.
    const int sr = qRed(AColor) * AAlpha;
    const int sg = qGreen(AColor) * AAlpha;
    const int sb = qBlue(AColor) * AAlpha;
    const int inv = 255 - AAlpha;
    for (int y = ABufferRect.Top; y < ABufferRect.Bottom; ++y, line += FStride)
        BlendLine(line + ABufferRect.Left, count, sr, sg, sb, inv);
}

void TCanvasOver32::Rectangle(const TRect& ARect, TColor APenColor, TColor ABrushColor, int AAlpha)
{
    if (!FPainting || ARect.IsEmpty())
        return;
    TRect r = ARect;
    // The outline is the full top row, the bottom row when the height exceeds one, and the side
    // columns between them, so no pixel is blended twice. Example: {0, 0, 4, 3} gives rows
    // {0,0,4,1} and {0,2,4,3} and columns {0,1,1,2} and {3,1,4,2}.
    if (APenColor != clNone) {
        const QRgb pen = CanvasColor(APenColor);
        FillBuffer(ClippedBufferRect({ r.Left, r.Top, r.Right, r.Top + 1 }), pen, AAlpha);
        if (r.Bottom - 1 > r.Top)
            FillBuffer(ClippedBufferRect({ r.Left, r.Bottom - 1, r.Right, r.Bottom }), pen, AAlpha);
        FillBuffer(ClippedBufferRect({ r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1 }), pen, AAlpha);
        if (r.Right - 1 > r.Left)
            FillBuffer(ClippedBufferRect({ r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1 }), pen, AAlpha);
        // With a pen the brush fills only the inside, here {1, 1, 3, 2}; without one it fills the
        // whole rectangle.
        r.Inflate(-1, -1);
    }
    if (ABrushColor != clNone)
        FillBuffer(ClippedBufferRect(r), CanvasColor(ABrushColor), AAlpha);
}

void TCanvasOver32::Line(int AX1, int AY1, int AX2, int AY2, TColor AColor, int AAlpha)
{
    if (!FPainting || AColor == clNone)
        return;
    const QRgb color = CanvasColor(AColor);
    // The start pixel is drawn and the end pixel not, in either direction. Example: AX1 = 5, AX2 =
    // 2 gives {3, y, 6, y + 1}, pixels 3 to 5.
    if (AY1 == AY2) {
        if (AX1 == AX2)
            return;
        const TRect r
            = AX2 > AX1 ? TRect { AX1, AY1, AX2, AY1 + 1 } : TRect { AX2 + 1, AY1, AX1 + 1, AY1 + 1 };
        FillBuffer(ClippedBufferRect(r), color, AAlpha);
        return;
    }
    if (AX1 == AX2) {
        const TRect r
            = AY2 > AY1 ? TRect { AX1, AY1, AX1 + 1, AY2 } : TRect { AX1, AY2 + 1, AX1 + 1, AY1 + 1 };
        FillBuffer(ClippedBufferRect(r), color, AAlpha);
        return;
    }
    // A slanted line: nothing when its bounds miss the clip rectangle.
    const TRect bounds { std::min(AX1, AX2), std::min(AY1, AY2), std::max(AX1, AX2) + 1,
        std::max(AY1, AY2) + 1 };
    // The bounds include both ends; when none of them is visible no step is walked.
    if (ClippedBufferRect(bounds).IsEmpty())
        return;
    // Bresenham's walk in 64 bits, so differences of coordinates near the int limits cannot
    // overflow; it stops on reaching (AX2, AY2) before plotting it, as the straight cases do. Each
    // pixel is clipped by itself.
    int64_t x = AX1, y = AY1;
    const int64_t dx = std::abs(int64_t(AX2) - AX1), dy = -std::abs(int64_t(AY2) - AY1);
    const int sx = AX1 < AX2 ? 1 : -1, sy = AY1 < AY2 ? 1 : -1;
    int64_t err = dx + dy;
    while (x != AX2 || y != AY2) {
        FillBuffer(ClippedBufferRect({ int(x), int(y), int(x) + 1, int(y) + 1 }), color, AAlpha);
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
    if (!FPainting || AStep <= 0 || AColor == clNone || ARect.IsEmpty())
        return;
    const QRgb color = CanvasColor(AColor);
    const int64_t bottom = std::min<int64_t>(ARect.Bottom, FClipRect.Bottom);
    // The lines lie on the last row of each step from ARect.Top (Top + 19, Top + 39, ... for a
    // step of 20), from the first at or below the clip's top to the clip's or the rectangle's
    // bottom, so rows above the clip are not walked.
    for (int64_t y = ARect.Top + FirstLineIndex(ARect.Top, FClipRect.Top, AStep) * AStep - 1; y < bottom;
         y += AStep)
        FillBuffer(ClippedBufferRect({ ARect.Left, int(y), ARect.Right, int(y) + 1 }), color, AAlpha);
}

void TCanvasOver32::VertLines(const TRect& ARect, int AStep, TColor AColor, int AAlpha)
{
    if (!FPainting || AStep <= 0 || AColor == clNone || ARect.IsEmpty())
        return;
    const QRgb color = CanvasColor(AColor);
    const int64_t right = std::min<int64_t>(ARect.Right, FClipRect.Right);
    // The same for columns: the last column of each step, from the first at or right of the clip's
    // left.
    for (int64_t x = ARect.Left + FirstLineIndex(ARect.Left, FClipRect.Left, AStep) * AStep - 1; x < right;
         x += AStep)
        FillBuffer(ClippedBufferRect({ int(x), ARect.Top, int(x) + 1, ARect.Bottom }), color, AAlpha);
}

void TCanvasOver32::SetPixels(int AX, int AY, TColor AValue)
{
    if (!FPainting || AValue == clNone)
        return;
    FillBuffer(ClippedBufferRect({ AX, AY, AX + 1, AY + 1 }), CanvasColor(AValue), 255);
}

void TCanvasOver32::Draw(int AX, int AY, const QImage& ABitmap, int AAlpha)
{
    if (!FPainting || ABitmap.isNull() || AAlpha <= 0)
        return;
    // Non-premultiplied ARGB32, so qAlpha and the colour channels are read as stored; an image
    // already in that format is used as it is.
    const QImage source = ABitmap.format() == QImage::Format_ARGB32
        ? ABitmap
        : ABitmap.convertToFormat(QImage::Format_ARGB32);
    const TRect target = ClippedBufferRect(Bounds(AX, AY, source.width(), source.height()));
    if (target.IsEmpty())
        return;
    // The source pixel under the first visible buffer pixel, found by taking the clipped corner
    // back to the page.
    const int sx0 = BufferToPageX(target.Left) - AX;
    const int sy0 = BufferToPageY(target.Top) - AY;
    const int alpha = std::min(AAlpha, 255);
    for (int y = target.Top; y < target.Bottom; ++y) {
        QRgb* line = BufferLine(y);
        const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(sy0 + y - target.Top)) + sx0;
        for (int x = target.Left; x < target.Right; ++x, ++src) {
            // The pixel's alpha scaled by AAlpha. Example: pixel alpha 128 at AAlpha 128 gives 128
            // * 128 / 255 = 64; a result of 0 leaves the buffer pixel.
            const int a = qAlpha(*src) * alpha / 255;
            if (a == 0)
                continue;
            const QRgb d = line[x];
            line[x] = a == 255
                ? (*src | 0xFF000000u)
                : qRgb(BlendChannel(qRed(*src), qRed(d), a), BlendChannel(qGreen(*src), qGreen(d), a),
                    BlendChannel(qBlue(*src), qBlue(d), a));
        }
    }
}

void TCanvasOver32::DrawImage(int AX, int AY, const TCustomImageList* AImages, int AIndex)
{
    // The image list draws through the buffer's painter, not into the bits; nothing happens
    // without an open painter or a list.
    if (!FDC || !AImages)
        return;
    SyncPainterClip();
    AImages->Draw(*FDC, AX, AY, AIndex);
}

int TCanvasOver32::TextWidth(const QString& AText)
{
    // Both go through Measurer, so a fixed measurer answers before the font.
    return Measurer().Advance(AText);
}

int TCanvasOver32::TextHeight()
{
    return Measurer().LineHeight();
}

// ---------------------------------------------------------------------------
// Text masks

namespace {

// The coverage of a text's glyphs (0..255 a pixel), cut to its inked
// pixels, placed relative to the text's left end and base line.
struct TTextMask
{
    // The mask's top-left relative to the text's left end (Left) and its base line (Top); Top is
    // negative for ink above the base line.
    int Left = 0, Top = 0;
    int Width = 0, Height = 0;
    // Width * Height bytes, row by row; 255 is full ink.
    std::vector<uint8_t> Coverage;
    // The inked columns of each row: [First, Last).
    std::vector<uint16_t> First, Last;
    // The masks' clock at this mask's last draw; MakeRoom drops the smallest values first.
    uint64_t LastUse = 0;

    // An estimate of what the mask and its key cost: the struct, coverage, both column tables, the
    // text, and 64 bytes more.
    size_t Bytes(const QString& AText) const
    {
        return sizeof(TTextMask) + Coverage.size() + 2 * First.size() * sizeof(uint16_t)
            + size_t(AText.size()) * sizeof(QChar) + 64;
    }
};

// One row of coverage blended into the buffer with the colour, as the
// painter blends glyphs: c * a / 255 + d * (255 - a) / 255 per channel,
// each product divided with rounding as (t + (t >> 8) + 128) >> 8.
void BlendCoverageLine(QRgb* ALine, const uint8_t* ACoverage, int ACount, QRgb AColor)
{
    const int cr = qRed(AColor), cg = qGreen(AColor), cb = qBlue(AColor);
    const QRgb solid = AColor | 0xFF000000u;
    int x = 0;
#if defined(QUORVIN_CANVAS_AVX2)
    if (ACount >= 8 && HasAvx2())
        x = BlendCoverageLineAvx2(ALine, ACoverage, ACount, AColor);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i color
        = _mm_setr_epi16(short(cb), short(cg), short(cr), 0, short(cb), short(cg), short(cr), 0);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= ACount; x += 4) {
        uint32_t four;
        // memcpy reads the four coverage bytes without an alignment demand.
        std::memcpy(&four, ACoverage + x, 4);
        const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
        // Each coverage value repeated for the four channels of its pixel: aLo for pixels 0 and 1,
        // aHi for 2 and 3.
        const __m128i pairs = _mm_unpacklo_epi16(c16, c16);
        const __m128i aLo = _mm_unpacklo_epi32(pairs, pairs);
        const __m128i aHi = _mm_unpackhi_epi32(pairs, pairs);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ALine + x));
        const auto byteMul = [half](__m128i AT) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(AT, _mm_srli_epi16(AT, 8)), half), 8);
        };
        const __m128i lo = _mm_add_epi16(byteMul(_mm_mullo_epi16(color, aLo)),
            byteMul(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLo))));
        const __m128i hi = _mm_add_epi16(byteMul(_mm_mullo_epi16(color, aHi)),
            byteMul(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHi))));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(ALine + x), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
#endif
    for (; x < ACount; ++x) {
        const int a = ACoverage[x];
        // Coverage 0 leaves the pixel and 255 writes the colour, the same values the full blend
        // would give.
        if (a == 0)
            continue;
        if (a == 255) {
            ALine[x] = solid;
            continue;
        }
        const QRgb d = ALine[x];
        const auto byteMul = [](int AT) { return (AT + (AT >> 8) + 128) >> 8; };
        const auto mix = [a, &byteMul](int AC, int AD) { return byteMul(AC * a) + byteMul(AD * (255 - a)); };
        ALine[x] = qRgb(mix(cr, qRed(d)), mix(cg, qGreen(d)), mix(cb, qBlue(d)));
    }
}

} // namespace

struct TCanvasOver32::TTextMasks
{
    // Off, DrawTextMask declines every text.
    bool Enabled = true;
    size_t Limit = DefaultTextMaskLimit;
    // The sum of Bytes() over the kept masks, updated on insert, eviction and Clear.
    size_t Bytes = 0;
    // Counts draws; each draw stamps its mask with the next value.
    uint64_t Clock = 0;
    // The font of every mask: another font drops them all.
    bool FontSet = false;
    QFont Font;
    // Keyed by the text alone, which holds because every mask shares one font.
    QHash<QString, TTextMask> Masks;
    // The glyphs are drawn black on white here and read back as coverage.
    QImage Scratch;
    std::unique_ptr<QPainter> Painter;

    void Clear()
    {
        Masks.clear();
        Bytes = 0;
    }

    // Makes room for ANeed more bytes: the least recently drawn masks go
    // until the masks fill at most three quarters of the limit.
    void MakeRoom(size_t ANeed)
    {
        if (Bytes + ANeed <= Limit)
            return;
        // Sorted oldest first by LastUse.
        std::vector<std::pair<uint64_t, QString>> ages;
        ages.reserve(size_t(Masks.size()));
        for (auto it = Masks.cbegin(); it != Masks.cend(); ++it)
            ages.emplace_back(it.value().LastUse, it.key());
        std::sort(ages.begin(), ages.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        // Dropping to three quarters leaves room for later masks, so not every insert into a full
        // cache sorts and evicts. Example: a limit of 1,000,000 bytes evicts down to 750,000.
        const size_t target = Limit / 4 * 3;
        for (const auto& [age, key] : ages) {
            if (Bytes + ANeed <= target)
                break;
            auto it = Masks.find(key);
            Bytes -= it.value().Bytes(key);
            Masks.erase(it);
        }
    }

    // Draws the kept text into the scratch picture and keeps its inked
    // pixels; false when the text is too large for a mask.
    bool Make(TCanvasText& AText, const QFont& AFont, TTextMask& AMask)
    {
        const QFontMetrics metrics(AFont);
        // A margin of at least one line height around the text, so ink beyond the advance or the
        // line height still falls inside the picture.
        const int pad = std::max(8, metrics.height());
        const int64_t width = int64_t(metrics.horizontalAdvance(AText.FText)) + 2 * pad;
        const int64_t height = int64_t(metrics.height()) + 2 * pad;
        // Texts larger than 4096 x 512 with the margin are drawn directly; the width limit also
        // keeps every column within the uint16_t First and Last.
        if (width > 4096 || height > 512)
            return false;
        const int w = int(width), h = int(height);
        // The scratch picture only grows; its painter is ended before the picture is replaced and
        // opened anew on the new one.
        if (Scratch.width() < w || Scratch.height() < h) {
            Painter.reset();
            Scratch
                = QImage(std::max(w, Scratch.width()), std::max(h, Scratch.height()), QImage::Format_RGB32);
            if (Scratch.isNull())
                return false;
            Painter = std::make_unique<QPainter>(&Scratch);
            if (!Painter->isActive()) {
                Painter.reset();
                Scratch = QImage();
                return false;
            }
            Painter->setPen(Qt::black);
            Painter->setFont(AFont);
        }
        if (!(Painter->font() == AFont))
            Painter->setFont(AFont);
        const qsizetype stride = Scratch.bytesPerLine() / qsizetype(sizeof(QRgb));
        auto* bits = reinterpret_cast<QRgb*>(Scratch.bits());
        // Only the w x h corner used by this text is cleared to white.
        for (int y = 0; y < h; ++y)
            std::fill(bits + y * stride, bits + y * stride + w, 0xFFFFFFFFu);
        // The same fractional position as on the buffer: the base line on
        // a whole pixel, the text's left end on one.
        Painter->drawStaticText(QPointF(pad, pad - AText.FAscent), AText.FStatic);

        // The bounding box of all non-white pixels.
        int left = w, right = 0, top = h, bottom = 0;
        for (int y = 0; y < h; ++y) {
            const QRgb* line = bits + y * stride;
            for (int x = 0; x < w; ++x)
                if (line[x] != 0xFFFFFFFFu) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = y + 1;
                }
        }
        AMask = TTextMask();
        // A text without ink, such as spaces, keeps an empty mask, so later draws know at once
        // there is nothing to blend.
        if (right <= left)
            return true;
        // Left and Top become relative to the text's origin and base line, which sit at (pad, pad)
        // in the scratch.
        AMask.Left = left - pad;
        AMask.Top = top - pad;
        AMask.Width = right - left;
        AMask.Height = bottom - top;
        AMask.Coverage.assign(size_t(AMask.Width) * size_t(AMask.Height), 0);
        AMask.First.assign(size_t(AMask.Height), 0);
        AMask.Last.assign(size_t(AMask.Height), 0);
        for (int y = 0; y < AMask.Height; ++y) {
            const QRgb* line = bits + (top + y) * stride + left;
            uint8_t* cover = AMask.Coverage.data() + size_t(y) * size_t(AMask.Width);
            int first = AMask.Width, last = 0;
            for (int x = 0; x < AMask.Width; ++x) {
                const QRgb p = line[x];
                // The ink from the average of the three channels, rounded: black gives 255, white
                // 0, and grey 128 gives (765 - 384 + 1) / 3 = 127.
                const int c = (765 - qRed(p) - qGreen(p) - qBlue(p) + 1) / 3;
                cover[x] = uint8_t(c);
                if (c != 0) {
                    first = std::min(first, x);
                    last = x + 1;
                }
            }
            // A row without ink gets First = Last = 0, an empty range.
            AMask.First[size_t(y)] = uint16_t(last > first ? first : 0);
            AMask.Last[size_t(y)] = uint16_t(last > first ? last : 0);
        }
        return true;
    }
};

TCanvasOver32::TCanvasOver32()
    : FMasks(std::make_unique<TTextMasks>())
{
}

TCanvasOver32::~TCanvasOver32() = default;

void TCanvasOver32::SetTextMasks(bool AValue)
{
    FMasks->Enabled = AValue;
    if (!AValue)
        FMasks->Clear();
}

void TCanvasOver32::SetTextMaskLimit(size_t ABytes)
{
    FMasks->Limit = ABytes;
    // A smaller limit drops masks at once, down to three quarters of it.
    FMasks->MakeRoom(0);
}

size_t TCanvasOver32::TextMaskLimit() const
{
    return FMasks->Limit;
}

size_t TCanvasOver32::TextMaskBytes() const
{
    return FMasks->Bytes;
}

int TCanvasOver32::TextMaskCount() const
{
    return int(FMasks->Masks.size());
}

bool TCanvasOver32::DrawTextMask(
    TCanvasText& AText, const QFont& AFont, int AX, int ABaseline, const TRect& AClip, QRgb AColor)
{
    TTextMasks& masks = *FMasks;
    // false tells the caller to draw the text itself.
    if (!masks.Enabled || !FPainting)
        return false;
    // Another font drops all masks, since they are keyed by text alone.
    if (!masks.FontSet || !(masks.Font == AFont)) {
        masks.Clear();
        masks.Font = AFont;
        masks.FontSet = true;
    }
    auto it = masks.Masks.find(AText.FText);
    if (it == masks.Masks.end()) {
        TTextMask made;
        const bool madeMask = masks.Make(AText, AFont, made);
        // A scratch picture grown for an unusually long text is not kept.
        if (masks.Scratch.sizeInBytes() > (qsizetype(1) << 20)) {
            masks.Painter.reset();
            masks.Scratch = QImage();
        }
        if (!madeMask)
            return false;
        const size_t bytes = made.Bytes(AText.FText);
        // A mask larger than the whole limit is not kept; such a text is drawn directly every
        // time.
        if (bytes > masks.Limit)
            return false;
        masks.MakeRoom(bytes);
        it = masks.Masks.insert(AText.FText, std::move(made));
        masks.Bytes += bytes;
    }
    TTextMask& mask = it.value();
    mask.LastUse = ++masks.Clock;
    if (mask.Width == 0)
        return true;

    // The clip and the mask's place in buffer pixels.
    const int64_t dx = int64_t(FOffsets.X) - FOrigin.X;
    const int64_t dy = int64_t(FOffsets.Y) - FOrigin.Y;
    const int64_t clipLeft = std::max<int64_t>(int64_t(AClip.Left) + dx, 0);
    const int64_t clipTop = std::max<int64_t>(int64_t(AClip.Top) + dy, 0);
    const int64_t clipRight = std::min<int64_t>(int64_t(AClip.Right) + dx, FBitmap->width());
    const int64_t clipBottom = std::min<int64_t>(int64_t(AClip.Bottom) + dy, FBitmap->height());
    // Example: origin x 100, zero offsets, AX 130 and mask.Left -1 put the mask's first column at
    // buffer x 29.
    const int64_t maskLeft = int64_t(AX) + mask.Left + dx;
    const int64_t maskTop = int64_t(ABaseline) + mask.Top + dy;
    // The mask's rows and columns inside the clip and the buffer; when none remain the text still
    // counts as handled.
    const int64_t rowFrom = std::max<int64_t>(clipTop - maskTop, 0);
    const int64_t rowTo = std::min<int64_t>(clipBottom - maskTop, mask.Height);
    const int64_t colFrom = std::max<int64_t>(clipLeft - maskLeft, 0);
    const int64_t colTo = std::min<int64_t>(clipRight - maskLeft, mask.Width);
    if (rowFrom >= rowTo || colFrom >= colTo)
        return true;
    QRgb* line = BufferLine(int(maskTop + rowFrom));
    for (int64_t y = rowFrom; y < rowTo; ++y, line += FStride) {
        // Each row blends only between its first and last inked columns.
        const int64_t from = std::max<int64_t>(colFrom, mask.First[size_t(y)]);
        const int64_t to = std::min<int64_t>(colTo, mask.Last[size_t(y)]);
        if (from < to)
            BlendCoverageLine(line + maskLeft + from,
                mask.Coverage.data() + size_t(y) * size_t(mask.Width) + from, int(to - from), AColor);
    }
    return true;
}

void TCanvasText::SetText(const QString& AValue)
{
    // A changed text drops the prepared glyphs and the kept width; DoTextRectEx prepares them
    // again.
    if (AValue == FText)
        return;
    FText = AValue;
    FPrepared = false;
    FAdvanceValid = false;
    FStatic = QStaticText();
}

void TCanvasOver32::TextRect(
    const QString& AText, const TRect& ARect, TCanvasOver32TextOptions AOptions, int AX, int AY, int AAlpha)
{
    DoTextRect(AText, nullptr, ARect, AOptions, AX, AY, AAlpha);
}

void TCanvasOver32::TextRect(
    TCanvasText& AText, const TRect& ARect, TCanvasOver32TextOptions AOptions, int AX, int AY, int AAlpha)
{
    DoTextRect(AText.Text(), &AText, ARect, AOptions, AX, AY, AAlpha);
}

void TCanvasOver32::DoTextRect(const QString& AText, TCanvasText* ACached, const TRect& ARect,
    TCanvasOver32TextOptions AOptions, int AX, int AY, int AAlpha)
{
    if (AText.isEmpty())
        return;
    TRect align = ARect;
    // AX and AY are insets from the aligned side or, with no option for that axis, absolute
    // positions. Example: ARect {10, 0, 110, 20} with ctoRight and AX 4 aligns to Right 106;
    // without a horizontal option Left becomes 4. The clip stays ARect.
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

void TCanvasOver32::DrawTextLines(QPainter& APainter, const QFont& AFont, const QString& AText,
    const TRect& ARect, unsigned AFlags, QColor AColor, const ITextMeasurer& AMeasurer, TCanvasText* ACached,
    const TRect* ACanvasClip)
{
    const ITextMeasurer& measurer = AMeasurer;
    const TTextLayout layout = LayoutText(measurer, AText, ARect, AFlags);
    if (ACanvasClip) {
        // The canvas's own painter: the clip of the text is set at once
        // (the text's clip within the rectangle) and given back afterwards;
        // the pen and the font are left set, as every other drawing on this
        // painter sets its own.
        TRect clip = *ACanvasClip;
        // Unless DT_NOCLIP, the text is also kept within its own rectangle.
        if (!(AFlags & DT_NOCLIP))
            clip = TRect { std::max(clip.Left, ARect.Left), std::max(clip.Top, ARect.Top),
                std::min(clip.Right, ARect.Right), std::min(clip.Bottom, ARect.Bottom) };
        if (clip.IsEmpty())
            return;
        // A kept line of one colour: blended from its mask.
        if (ACached && ACached->FPlain && layout.Lines.size() == 1
            && layout.Lines.front().Text == ACached->FText
            && DrawTextMask(*ACached, AFont, layout.Lines.front().X,
                layout.Lines.front().Y + measurer.Ascent(), clip, AColor.rgb()))
            return;
        ApplyClip(clip);
        // The painter's font and pen are set only when they differ from what it last had.
        if (!FPainterFontSet || !(FPainterFont == AFont)) {
            APainter.setFont(AFont);
            FPainterFont = AFont;
            FPainterFontSet = true;
        }
        if (APainter.pen().color() != AColor || APainter.pen().style() != Qt::SolidLine)
            APainter.setPen(AColor);
    } else {
        // Another painter, such as the blend picture's, is saved and restored around the text.
        APainter.save();
        if (!(AFlags & DT_NOCLIP))
            APainter.setClipRect(ARect.ToQRect(), Qt::IntersectClip);
        APainter.setFont(AFont);
        APainter.setPen(AColor);
    }
    const int ascent = measurer.Ascent();
    for (const TTextLine& line : layout.Lines) {
        // The kept glyphs land where drawText would put them: the same base
        // line, whatever the font's fractional ascent.
        if (ACached && ACached->FPlain && line.Text == ACached->FText)
            APainter.drawStaticText(QPointF(line.X, line.Y + ascent - ACached->FAscent), ACached->FStatic);
        else
            APainter.drawText(QPoint(line.X, line.Y + ascent), line.Text);
    }
    if (!ACanvasClip)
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
    if (!FPainting || AText.isEmpty() || AAlpha <= 0)
        return;
    // The font and its measurer once for the whole text.
    const QFont& current = CurrentQFont();
    const ITextMeasurer& base = Measurer();
    if (ACached) {
        // Rebuilt for a new font or a changed text: FPlain means no character below 0x20, so no
        // CR, LF or tab; the glyphs are prepared for the current font, and FAscent, the ascent
        // plus any positive leading, places them.
        if (!ACached->FPrepared || !(ACached->FFont == current)) {
            ACached->FFont = current;
            ACached->FPlain
                = std::none_of(AText.begin(), AText.end(), [](QChar c) { return c.unicode() < 0x20; });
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
            ACached->FAdvance = base.Advance(AText);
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
    // A kept text knows it has no line breaks.
    const bool plain = ACached && ACached->FPlain;
    // A CR makes an unwrapped text multi-line unless the cache knows it has no control characters.
    const bool multiLine = AOptions.Contains(ctoWordWrap) || (!plain && AText.contains(u'\r'));
    if (!multiLine)
        flags |= DT_SINGLELINE;
    // The kept width goes to the layout only when the font measured it, not a fixed measurer.
    const bool known = ACached && ACached->FAdvanceValid && !FFixedMeasurer;
    const TKnownAdvanceMeasurer measurer(
        base, known ? &ACached->FText : nullptr, known ? ACached->FAdvance : 0);
    TRect r = AAlignRect;
    if (multiLine && (AOptions.Contains(ctoVCenter) || AOptions.Contains(ctoBottom))) {
        // Multi-line texts are placed vertically from their laid-out height. Example: a rectangle
        // 100 high and a text 40 high move Top down by 30 when centred.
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

    // The clip of this text: the given rectangle within the painting one,
    // or the canvas's clip.
    const bool clip = AOptions.Contains(ctoClip);
    if (!clip)
        flags |= DT_NOCLIP;
    // With ctoClip the given rectangle, cut to the painting one, is the clip and the layout keeps
    // to it; otherwise the canvas clip holds and the layout is told not to clip.
    const TRect clipRect = clip ? WithinPainting(AClipRect) : FClipRect;

    // Bring a very wide rectangle near the visible columns without moving
    // the text: what lies beyond the text and the clip changes nothing.
    const int need = plain ? measurer.Advance(AText) : WidestLine(measurer, AText);
    const int64_t vl = clipRect.Left, vr = clipRect.Right;
    const int64_t width = int64_t(r.Right) - r.Left;
    int64_t textLeft;
    if (flags & DT_RIGHT)
        textLeft = int64_t(r.Right) - need;
    else if (flags & DT_CENTER)
        textLeft = int64_t(r.Left) + (width - need) / 2;
    else
        textLeft = r.Left;
    // The text's span follows from the alignment; text wholly left or right of the clip, or an
    // empty clip, draws nothing.
    if (textLeft + need <= vl || textLeft >= vr || clipRect.IsEmpty())
        return;
    if (flags & DT_RIGHT) {
        // Right-aligned: the left edge comes in to one pixel short of the text's start or the
        // clip, whichever lies further left; the right edge, which places the text, stays.
        const int64_t least = std::min(int64_t(r.Right) - need, vl) - 1;
        if (r.Left < least)
            r.Left = ClampToInt(least);
    } else if (flags & DT_CENTER) {
        if (width > need) {
            // Centred: both edges move in by the same k, so the centre stays; k is limited by the
            // nearer overhang past the clip and by the free space beside the text. Example:
            // {-1,000,000, 0, 1,000,000, 20}, need 100, clip 0 to 500: k = min(1,000,000, 999,500,
            // 999,950) = 999,500, giving {-500, 0, 500, 20}.
            int64_t k = std::min(vl - r.Left, int64_t(r.Right) - vr);
            k = std::min(k, (width - need) / 2);
            if (k > 0) {
                r.Left = ClampToInt(r.Left + k);
                r.Right = ClampToInt(r.Right - k);
            }
        }
    } else {
        // Left-aligned: the right edge comes in to one past the text's end or the clip, whichever
        // lies further right.
        const int64_t most = std::max(int64_t(r.Left) + need, vr) + 1;
        if (r.Right > most)
            r.Right = ClampToInt(most);
    }

    const TColor fontColor = FFont.Color();
    // Opaque text goes straight through the buffer's painter with the text's clip.
    if (AAlpha >= 255) {
        DrawTextLines(FDC->Painter(), current, AText, r, flags, QColor(CanvasColor(fontColor)), measurer,
            ACached, &clipRect);
        return;
    }
    // With ctoClip the canvas clip becomes the text's for Draw, and TRestoreClip gives the old one
    // back on every return below.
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
    } restore { this, savedClip, clip };
    if (clip)
        SetClipRect(AClipRect);
    QFont font = current;
    // Blended: white text without anti-aliasing into a clear picture, every
    // inked pixel recoloured with its blue value as alpha, then drawn.
    const int lineHeight = measurer.LineHeight();
    const int w = std::max(r.Width(), need);
    // A multi-line text gets room for at least eight lines when its rectangle is lower.
    const int h = std::max(r.Height(), multiLine ? 8 * lineHeight : lineHeight);
    if (w <= 0 || h <= 0)
        return;
    QImage temp(w, h, QImage::Format_ARGB32);
    if (temp.isNull())
        return;
    // Cleared to transparent: 0 marks a pixel without ink.
    temp.fill(0);
    // Without anti-aliasing the inked pixels come out white, so each gets alpha 255 below and Draw
    // blends it by AAlpha alone.
    font.setStyleStrategy(QFont::NoAntialias);
    {
        QPainter p(&temp);
        // Drawn at (0, 0) into a rectangle of r's size; Draw below places the picture at r's
        // top-left.
        DrawTextLines(
            p, font, AText, TRect { 0, 0, r.Width(), r.Height() }, flags, QColor(Qt::white), measurer);
    }
    const QRgb ink = CanvasColor(fontColor);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(temp.scanLine(y));
        for (int x = 0; x < w; ++x)
            if (line[x] != 0)
                line[x] = qRgba(qRed(ink), qGreen(ink), qBlue(ink), qBlue(line[x]));
    }
    // Draw cuts to the canvas clip, here the text's own when ctoClip is set.
    Draw(r.Left, r.Top, temp, AAlpha);
}
