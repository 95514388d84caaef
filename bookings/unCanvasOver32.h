// The back-buffer canvas of the time charts: a 32-bit image of exactly the
// rectangle being repainted, drawn in page coordinates and copied to the
// pane in one step. It exists between BeginPaint and EndPaint only.
//
// Colours are TColor values ($00BBGGRR, system colours resolved through
// the active style); clNone draws nothing. An alpha of 255 writes the
// colour; any other alpha blends every pixel once:
// (src * a + dst * (255 - a)) / 255 per channel. Rectangles are half-open
// (Right - 1 is the last pixel); a line leaves out its end point. Every
// primitive is clipped to the buffer in integers first, so page
// coordinates up to 2^30 are safe.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"
#include "common/ui/cuCanvas.h"

#include <QFont>
#include <QImage>
#include <QStaticText>
#include <memory>

class TCustomImageList;

enum TCanvasOver32TextOption {
    ctoLeft,
    ctoCenter,
    ctoRight,
    ctoTop,
    ctoVCenter,
    ctoBottom,
    ctoClip,
    ctoEndEllipsis,
    ctoWordWrap
};
using TCanvasOver32TextOptions = TSet<TCanvasOver32TextOption, 9>;

class TCustomCanvasOver32
{
public:
    TCustomCanvasOver32();
    virtual ~TCustomCanvasOver32();
    TCustomCanvasOver32(const TCustomCanvasOver32&) = delete;
    TCustomCanvasOver32& operator=(const TCustomCanvasOver32&) = delete;

    // Makes the buffer of the painting rectangle's size, cleared to
    // AClearColor, with a canvas (DC) whose painter is moved so that page
    // coordinates land in the buffer. The memory of the buffer is kept
    // between paints and used again while nothing else shares it (a copy
    // of Bitmap() kept by a caller keeps its pixels). On failure the
    // failure passes on and the canvas is not painting.
    void BeginPaint(const TRect& AScreenRect, const TRect& APaintingRect, TColor AClearColor = clWindow);
    // Draws the buffer to ADC (a canvas in page coordinates) at the origin;
    // painting ends.
    void EndPaint(TCanvas& ADC);
    bool Painting() const { return FPainting; }

    // The rectangle, in buffer coordinates, meets the buffer.
    bool RectVisible(const TRect& ARect) const;

    // Page coordinates; the painting rectangle after BeginPaint. Drawing
    // stays inside it.
    TRect ClipRect() const { return FClipRect; }
    void SetClipRect(const TRect& ARect);
    TRect PaintingRect() const { return FPaintingRect; }
    TRect ScreenRect() const { return FScreenRect; }
    TPoint Origin() const { return FOrigin; }
    TPoint Offsets() const { return FOffsets; }
    void SetOffsets(TPoint AValue);
    // The canvas over the buffer in page coordinates (only while painting).
    TCanvas& DC()
    {
        // The caller may change the painter: what was given to it is
        // given again next time.
        SyncPainterClip();
        FPainterFontSet = false;
        FPainterClipSet = false;
        return *FDC;
    }
    // The buffer (only while painting; tests read its pixels).
    const QImage& Bitmap() const { return *FBitmap; }
    // The buffer's font; kept between paints.
    TFont& Font() { return FFont; }
    // A fixed measurer for the font (tests); none: the font's metrics.
    void SetMeasurer(std::shared_ptr<ITextMeasurer> AMeasurer);

    int PageToBufferX(int AX) const { return AX + FOffsets.X - FOrigin.X; }
    int PageToBufferY(int AY) const { return AY + FOffsets.Y - FOrigin.Y; }
    int BufferToPageX(int AX) const { return AX - FOffsets.X + FOrigin.X; }
    int BufferToPageY(int AY) const { return AY - FOffsets.Y + FOrigin.Y; }

protected:
    // The page rectangle in buffer coordinates, cut to the clip rectangle
    // and the buffer (computed in 64 bits).
    TRect ClippedBufferRect(const TRect& APageRect) const;
    // The rectangle within the painting rectangle (an empty one at its
    // top-left when they do not meet).
    TRect WithinPainting(const TRect& ARect) const;
    // Gives the painter the clip rectangle (page coordinates) unless it
    // has it already.
    void ApplyClip(const TRect& ARect);
    // The painter gets the canvas's clip back (a text leaves its own clip
    // set until the painter is used for anything else).
    void SyncPainterClip() { ApplyClip(FClipRect); }
    // The first pixel of a line of the buffer (only while painting).
    QRgb* BufferLine(int AY);
    const ITextMeasurer& Measurer();
    // The Qt font of Font(), made again only when the font changed.
    const QFont& CurrentQFont();
    void SyncFont();

    // The buffer while painting: a view of the kept memory.
    std::unique_ptr<QImage> FBitmap;
    bool FPainting = false;
    // The first pixel and the pixels per line of the buffer while painting.
    QRgb* FBits = nullptr;
    qsizetype FStride = 0;
    // The font last given to the painter by the text drawing (forgotten
    // when the painter is handed out through DC()).
    bool FPainterFontSet = false;
    QFont FPainterFont;
    // The clip rectangle the painter has (page coordinates).
    bool FPainterClipSet = false;
    TRect FPainterClip;
    TPoint FOrigin;
    TPoint FOffsets;
    TRect FScreenRect;
    TRect FPaintingRect;
    TRect FClipRect;
    std::unique_ptr<TCanvas> FDC;
    TFont FFont;
    std::shared_ptr<ITextMeasurer> FFixedMeasurer;

private:
    struct TFontKey
    {
        QString Name;
        int Size = 0;
        bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
        friend bool operator==(const TFontKey&, const TFontKey&) = default;
    };
    TFontKey FCachedKey;
    bool FCachedValid = false;
    QFont FCachedFont;
    std::unique_ptr<TFontMeasurer> FCachedMeasurer;
    // The kept memory of the buffer (shared with the buffer and with any
    // copy of it still alive).
    std::shared_ptr<QRgb[]> FStore;
    size_t FStoreCapacity = 0;
    // The translation last given to the painter.
    bool FTransformSet = false;
    TPoint FTransformOffset;

    void UpdateTransform();
    void MakeBuffer(int AWidth, int AHeight);
};

// A text drawn on many paints (a bar's caption): its shaped glyphs and its
// width are kept between paints and made again when the text or the
// canvas font changes. The position, the alignment and the clip are worked
// out on every paint, so a moved or narrower rectangle drops nothing.
class TCanvasText
{
public:
    TCanvasText() = default;
    explicit TCanvasText(const QString& AText)
        : FText(AText)
    {
    }
    const QString& Text() const { return FText; }
    // A different text drops the prepared form.
    void SetText(const QString& AValue);
    // The glyphs are prepared for a font (tests).
    bool Prepared() const { return FPrepared; }

private:
    friend class TCanvasOver32;
    QString FText;
    bool FPrepared = false;
    bool FPlain = false;
    QFont FFont;
    QStaticText FStatic;
    qreal FAscent = 0;
    bool FAdvanceValid = false;
    int FAdvance = 0;
};

class TCanvasOver32 : public TCustomCanvasOver32
{
public:
    TCanvasOver32();
    ~TCanvasOver32() override;

    // A one-pixel frame with the pen (unless clNone), then the inside one
    // pixel smaller filled with the brush (unless clNone).
    void Rectangle(const TRect& ARect, TColor APenColor, TColor ABrushColor, int AAlpha = 255);
    // From (X1, Y1) up to, not including, (X2, Y2).
    void Line(int AX1, int AY1, int AX2, int AY2, TColor AColor, int AAlpha = 255);
    // Lines from Left to Right at Top + k * Step - 1 (k >= 1) while < Bottom.
    void HorzLines(const TRect& ARect, int AStep, TColor AColor, int AAlpha = 255);
    // Lines from Top to Bottom at Left + k * Step - 1 while < Right.
    void VertLines(const TRect& ARect, int AStep, TColor AColor, int AAlpha = 255);
    void SetPixels(int AX, int AY, TColor AValue);
    // Draws the picture (its own alpha) blended with the master alpha.
    void Draw(int AX, int AY, const QImage& ABitmap, int AAlpha = 255);
    void DrawImage(int AX, int AY, const TCustomImageList* AImages, int AIndex);

    int TextWidth(const QString& AText);
    // The height of "0".
    int TextHeight();
    // The alignment rectangle from ARect and the offsets, clipped by ARect.
    void TextRect(const QString& AText, const TRect& ARect, TCanvasOver32TextOptions AOptions, int AX = 0,
        int AY = 0, int AAlpha = 255);
    void TextRectEx(const QString& AText, const TRect& AAlignRect, const TRect& AClipRect,
        TCanvasOver32TextOptions AOptions, int AAlpha = 255);
    // The same with a kept text: drawn exactly as the plain forms draw it.
    void TextRect(TCanvasText& AText, const TRect& ARect, TCanvasOver32TextOptions AOptions, int AX = 0,
        int AY = 0, int AAlpha = 255);

    // Kept single-line texts in full colour are drawn from coverage masks:
    // the glyphs are drawn once by the font's own drawing into a mask (kept
    // per text and font), and every paint blends only the visible pixels of
    // the mask into the buffer. The masks of one canvas hold at most
    // TextMaskLimit() bytes; the least recently drawn go first. Switched
    // off, the glyphs are drawn by the painter every time (tests compare).
    static constexpr size_t DefaultTextMaskLimit = size_t(8) << 20;
    void SetTextMasks(bool AValue);
    void SetTextMaskLimit(size_t ABytes);
    size_t TextMaskLimit() const;
    size_t TextMaskBytes() const;
    int TextMaskCount() const;

private:
    struct TTextMasks;
    std::unique_ptr<TTextMasks> FMasks;

    // Blends the mask of the kept text, its left end at AX and its base line
    // at ABaseline (page coordinates), inside AClip; false when the text
    // gets no mask (the painter draws it).
    bool DrawTextMask(
        TCanvasText& AText, const QFont& AFont, int AX, int ABaseline, const TRect& AClip, QRgb AColor);
    void DoTextRect(const QString& AText, TCanvasText* ACached, const TRect& ARect,
        TCanvasOver32TextOptions AOptions, int AX, int AY, int AAlpha);
    void DoTextRectEx(const QString& AText, TCanvasText* ACached, const TRect& AAlignRect,
        const TRect& AClipRect, TCanvasOver32TextOptions AOptions, int AAlpha);
    void FillBuffer(const TRect& ABufferRect, QRgb AColor, int AAlpha);
    void DrawTextLines(QPainter& APainter, const QFont& AFont, const QString& AText, const TRect& ARect,
        unsigned AFlags, QColor AColor, const ITextMeasurer& AMeasurer, TCanvasText* ACached = nullptr,
        const TRect* ACanvasClip = nullptr);
};

// The colour as the canvas draws it (system colours resolved).
QRgb CanvasColor(TColor AColor);
// One channel blend: (src * a + dst * (255 - a)) / 255.
inline int BlendChannel(int ASrc, int ADst, int AAlpha)
{
    return (ASrc * AAlpha + ADst * (255 - AAlpha)) / 255;
}
