// The drawing base of the control kit: TFont, TBitmap, TMargins and TCanvas,
// a QPainter on a QImage or a widget with GDI's geometry: a TRect (exclusive
// right and bottom) becomes QRect(l, t, r - l, b - t) only here; lines
// leave out their end point; filled and framed rectangles cover exactly
// [Left, Right) x [Top, Bottom); lines and shapes are drawn without
// anti-aliasing. System colours resolve through the style-colour service
// (cuStyleColors); a caller that wants the classic value resolves it with
// ColorToRGB first.
//
// Also here: the one-pixel bevels (DrawEdge), the push-button frame, the
// focus rectangle, DrawText and the themed elements drawn with Fusion.
//
// User interface thread only.
#pragma once

#include "common/cuFontStyles.h"
#include "common/cuTypes.h"
#include "common/ui/cuDrawText.h"

#include <QImage>
#include <QRegion>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QPaintDevice;

// A font: name, size in points, style and colour, with a change event.
// Its pixel size is MulDiv(points, 96, 72).
class TFont
{
public:
    TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    QString Name() const { return FName; }
    void SetName(const QString& AName);
    int Size() const { return FSize; }
    void SetSize(int APoints);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(const TFontStyles& AStyle);
    TColor Color() const { return FColor; }
    void SetColor(TColor AColor);
    int PixelSize() const;

    // Copies name, size, style and colour; one change event when anything
    // differs.
    void Assign(const TFont& ASource);
    // The Qt font (a fallback family when the name is not installed).
    QFont ToQFont() const;

    std::function<void()> OnChange;

private:
    void Changed();

    QString FName;
    int FSize = 8;
    TFontStyles FStyle;
    TColor FColor = clWindowText;
};

// Four side widths (VCL TMargins / TPadding) with a change event.
class TMargins
{
public:
    TMargins(int ALeft = 0, int ATop = 0, int ARight = 0, int ABottom = 0)
        : FLeft(ALeft)
        , FTop(ATop)
        , FRight(ARight)
        , FBottom(ABottom)
    {
    }
    TMargins(const TMargins&) = delete;
    TMargins& operator=(const TMargins&) = delete;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Right() const { return FRight; }
    int Bottom() const { return FBottom; }
    void SetLeft(int AValue) { SetBounds(AValue, FTop, FRight, FBottom); }
    void SetTop(int AValue) { SetBounds(FLeft, AValue, FRight, FBottom); }
    void SetRight(int AValue) { SetBounds(FLeft, FTop, AValue, FBottom); }
    void SetBottom(int AValue) { SetBounds(FLeft, FTop, FRight, AValue); }
    // Stores the four values; one change event when any differs.
    void SetBounds(int ALeft, int ATop, int ARight, int ABottom);
    void Assign(const TMargins& ASource)
    {
        SetBounds(ASource.FLeft, ASource.FTop, ASource.FRight, ASource.FBottom);
    }

    std::function<void()> OnChange;

private:
    int FLeft, FTop, FRight, FBottom;
};
using TPadding = TMargins;

// A picture with a change event (VCL TBitmap): 32-bit ARGB pixels.
class TBitmap
{
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull() || Width() <= 0 || Height() <= 0; }
    const QImage& Image() const { return FImage; }
    // Takes the image (converted to ARGB32); a change event.
    void SetImage(const QImage& AImage);
    // Resizes to AWidth x AHeight (0 x 0 empties it); a change event when
    // the size differs.
    void SetSize(int AWidth, int AHeight);
    // Takes the source's picture; a change event only when it differs.
    void Assign(const TBitmap& ASource)
    {
        if (!(ASource.FImage == FImage))
            SetImage(ASource.FImage);
    }

    std::function<void()> OnChange;

private:
    QImage FImage;
};

enum TPenStyle { psSolid, psDot, psClear };
enum TBrushStyle { bsSolid, bsClear };

// A painter with GDI's geometry on a paint device.
class TCanvas
{
public:
    // Begins painting on the device (a QImage or a widget in its paint
    // event); ends when the canvas is destroyed.
    explicit TCanvas(QPaintDevice* ADevice);
    // Paints through a painter owned by the caller (it stays active).
    explicit TCanvas(QPainter* APainter);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    QPainter& Painter() { return *FPainter; }
    TFont& Font() { return FFont; }

    TColor PenColor = clBlack;
    TPenStyle PenStyle = psSolid;
    TColor BrushColor = clWhite;
    TBrushStyle BrushStyle = bsSolid;

    // The measurer of the current font; a fixed one set here wins (tests).
    const ITextMeasurer& Measurer();
    void SetMeasurer(std::shared_ptr<ITextMeasurer> AMeasurer) { FFixedMeasurer = std::move(AMeasurer); }

    // Fills [Left, Right) x [Top, Bottom) with the colour (mapped).
    void FillRect(const TRect& ARect, TColor AColor);
    // Fills with the brush (nothing for bsClear).
    void FillRect(const TRect& ARect);
    // A one-pixel frame inside the rectangle in the colour.
    void FrameRect(const TRect& ARect, TColor AColor);
    // A pen frame inside the rectangle, the inside filled with the brush.
    void Rectangle(const TRect& ARect);
    // Moves the pen; LineTo draws to the point, leaving the point out.
    void MoveTo(int AX, int AY);
    void LineTo(int AX, int AY);
    void SetPixel(int AX, int AY, TColor AColor);
    // Filled round rectangle in the brush colour, outlined with the pen
    // (corner ellipse AW x AH).
    void RoundRect(const TRect& ARect, int AW, int AH);
    // Inverts alternate pixels (those with X + Y even) of the rectangle's
    // one-pixel outline (Windows DrawFocusRect).
    void DrawFocusRect(const TRect& ARect);

    // Draws the image with its alpha at the point.
    void Draw(int AX, int AY, const QImage& AImage);
    // Draws the image stretched into the rectangle (nearest pixel).
    void StretchDraw(const TRect& ARect, const QImage& AImage);

    // DrawText with the font (colour mapped); DT_CALCRECT only measures and
    // sets ARect to the text's extent. Returns the text's height.
    int DrawText(const QString& AText, TRect& ARect, unsigned AFlags);
    // Draws with an explicit colour (themed texts, shades).
    int DrawText(const QString& AText, TRect& ARect, unsigned AFlags, TColor AColor);
    int TextWidth(const QString& AText) { return Measurer().Advance(AText); }
    int TextHeight(const QString&) { return Measurer().LineHeight(); }

    // The clip region: saved, narrowed to a rectangle, restored.
    struct TClipState
    {
        QRegion Region;
        bool Exists = false;
    };
    TClipState SaveClip() const;
    void IntersectClip(const TRect& ARect);
    void RestoreClip(const TClipState& AState);

private:
    void Init();
    QColor Q(TColor AColor) const;

    std::unique_ptr<QPainter> FOwnPainter;
    QPainter* FPainter = nullptr;
    TFont FFont;
    std::shared_ptr<ITextMeasurer> FFixedMeasurer;
    std::unique_ptr<ITextMeasurer> FFontMeasurer;
    QFont FMeasuredFont;
    bool FMeasuredValid = false;
    TPoint FPenPos;
};

// Saves the canvas clip and restores it when it goes out of scope.
class TClipGuard
{
public:
    explicit TClipGuard(TCanvas& ACanvas)
        : FCanvas(ACanvas)
        , FState(ACanvas.SaveClip())
    {
    }
    ~TClipGuard() { FCanvas.RestoreClip(FState); }
    TClipGuard(const TClipGuard&) = delete;
    TClipGuard& operator=(const TClipGuard&) = delete;

private:
    TCanvas& FCanvas;
    TCanvas::TClipState FState;
};

// Bevels (DrawEdge): border kinds and sides.
constexpr unsigned BDR_RAISEDOUTER = 0x1;
constexpr unsigned BDR_SUNKENOUTER = 0x2;
constexpr unsigned BDR_RAISEDINNER = 0x4;
constexpr unsigned BDR_SUNKENINNER = 0x8;
constexpr unsigned BF_LEFT = 0x1;
constexpr unsigned BF_TOP = 0x2;
constexpr unsigned BF_RIGHT = 0x4;
constexpr unsigned BF_BOTTOM = 0x8;
constexpr unsigned BF_RECT = 0xF;
constexpr unsigned BF_ADJUST = 0x2000;

// Draws one-pixel bevels on the sides, the outer one first, then the inner
// one: raised outer cl3DLight top-left and cl3DDkShadow bottom-right; raised
// inner clBtnHighlight and clBtnShadow; sunken outer clBtnShadow and
// clBtnHighlight; sunken inner cl3DDkShadow and cl3DLight. The bottom-right
// colour takes the top-right and bottom-left corners. With BF_ADJUST the
// rectangle shrinks by one pixel on each side drawn, per bevel.
void DrawEdge(TCanvas& ACanvas, TRect& ARect, unsigned AEdge, unsigned AFlags);

// The push-button frame: a raised outer bevel with clBtnHighlight outside
// (top-left) and cl3DLight inside; pushed, a sunken one. The rectangle
// shrinks by 2 on every side.
void DrawPushButtonFrame(TCanvas& ACanvas, TRect& ARect, bool APushed);

// Themed elements (the Fusion style over the style palette).
enum TThemedElement { teHeaderItem, tePushButton, teToolButton, teStatusPane };
enum TThemedState { tsNormal, tsHot, tsPressed, tsDisabled, tsDefaulted, tsChecked, tsCheckedHot };
struct TThemedElementDetails
{
    TThemedElement Element = tePushButton;
    TThemedState State = tsNormal;
    friend bool operator==(const TThemedElementDetails&, const TThemedElementDetails&) = default;
};

void DrawThemedElement(TCanvas& ACanvas, const TThemedElementDetails& ADetails, const TRect& ARect);
// The text colour the active style gives the element in its state.
TColor ThemedTextColor(const TThemedElementDetails& ADetails);
