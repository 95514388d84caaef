// The styled painter: measures and draws a painter client with the style
// its styler gives the client's state: background and edges, an optional
// image and caption inside padding, and signs (boxes, circles, checks,
// arrows) in strips at the sides.
//
// The painter keeps no per-client state: FClient is set only during one
// CalcSize or Draw call, so one painter serves any number of controls.
//
// User interface thread only.
#pragma once

#include "common/ui/cuImageList.h"
#include "controls/baPainters.h"

enum TAlignKind { akCenter, akBegin, akEnd, akOpposite };
enum TImageLayout { ilLeft, ilRight, ilTop, ilBottom };
enum TPainterOption { poWordWrap, poEditControl, poEndEllipsis, poNoAccelChar, poNoImages, poNoCaptions };
using TPainterOptions = TSet<TPainterOption, 8>;

class TStyledPainter : public TSinglePainter
{
public:
    TStyledPainter();
    // Lets go of the styler and the image list first.
    ~TStyledPainter() override;

    TAlignKind AlignKind() const { return FAlignKind; }
    void SetAlignKind(TAlignKind AValue);
    TCustomImageList* Images() const { return FImages; }
    // Moves the change link to the list and posts 3, also for the same list.
    void SetImages(TCustomImageList* AValue);
    int ImagesHeight() const { return FImagesHeight; }
    void SetImagesHeight(int AValue);
    int ImagesWidth() const { return FImagesWidth; }
    void SetImagesWidth(int AValue);
    TImageLayout Layout() const { return FLayout; }
    void SetLayout(TImageLayout AValue);
    TPainterOptions Options() const { return FOptions; }
    void SetOptions(TPainterOptions AValue);
    TPadding& Padding() { return FPadding; }
    void SetPadding(const TPadding& AValue) { FPadding.Assign(AValue); }
    int SignsSpacing() const { return FSignsSpacing; }
    void SetSignsSpacing(int AValue);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int AValue);
    TStyler* Styler() const { return FStyler; }
    // Moves the link to the new styler's notifier and posts 15.
    void SetStyler(TStyler* AValue);

    TPoint CalcSize(TPainterClient* AClient, TCanvas* ACanvas, int AWidth) override;
    void Draw(
        TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, TPainterDrawFlags ADrawFlags) override;
    TCursor GetCursor() override;
    void GetNeededChanges(TPainterClient* AClient, bool ACaptionChanged, int AOldImageIndex,
        int ANewImageIndex, TPainterClientStates AOldState, TPainterClientStates ANewState,
        bool& ANeedAdjustSize, bool& ANeedInvalidate) override;
    bool GetTransparent() override;
    bool IsCaptionTruncated(TPainterClient*, TCanvas*, const TRect&, const TRect&) override { return false; }

    // The styler's style for the state.
    virtual TPainterStyle* StateToStyle(TPainterClientStates AState);

    // The DrawText flags of the options and layout.
    unsigned GetDrawTextFlags() const;
    // The same set as the themed text format (left unless centred).
    unsigned GetThemedTextFormat() const;

    // Places a first and a second item of sizes AFirst and ASecond, AGap
    // apart, in [ALow, AHigh) by the align kind.
    static void AlignPair(TAlignKind AKind, int ALow, int AHigh, int AFirst, int ASecond, int AGap,
        int& AFirstPos, int& ASecondPos);

    // Layout steps for one client (tests): content measure, image position
    // and caption rectangle inside ARect.
    void MeasureContentOf(
        TPainterClient* AClient, TCanvas* ACanvas, int AWidth, TSize& AImageSize, TSize& ACaptionSize);
    void CalcContentRectsOf(TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, TPoint& AImagePos,
        TRect& ACaptionRect);
    TThemedElementDetails ThemedDetailsOf(TPainterClient* AClient);

protected:
    bool HasImage(int AIndex) const;
    bool Themed() const;
    void ApplyFont(TCanvas* ACanvas, TPainterStyle* AStyle);
    void MeasureContent(TCanvas* ACanvas, int AWidth, TSize& AImageSize, TSize& ACaptionSize);
    TSize ContentSize(TCanvas* ACanvas, int AWidth);
    int SignSpace(TSignPlace APlace);
    void CalcContentRects(TCanvas* ACanvas, const TRect& ARect, TPoint& AImagePos, TRect& ACaptionRect);
    TRect DrawStyledBackground(
        TCanvas* ACanvas, const TRect& ARect, TPainterStyle* AStyle, TPainterDrawFlags ADrawFlags);
    TThemedElementDetails GetThemedDetails();
    void DrawSigns(TCanvas* ACanvas, const TRect& AContent, TRect& ARest, TPainterStyle* AStyle);
    void DrawSignAt(
        TCanvas* ACanvas, TSignPlace APlace, const TRect& AContent, TRect& ARest, TPainterStyle* AStyle);
    void DrawSign(TCanvas* ACanvas, const TRect& ARect, TSignAt ASign, TPainterStyle* AStyle);
    void DrawSignShape(TCanvas* ACanvas, TPoint AP, TSignAt ASign, int AS, TColor AColor);
    void ApplyPadding(TRect& ARect) const;
    void DrawContent(TCanvas* ACanvas, const TRect& ARect, TPainterStyle* AStyle);
    void DrawCaption(TCanvas* ACanvas, TRect ARect, QString AText, TPainterStyle* AStyle);
    void DrawImage(TCanvas* ACanvas, TPoint AP, int AIndex, TPainterStyle* AStyle);
    void DrawImageListImage(TCanvas* ACanvas, int AX, int AY, int AIndex, TPainterStyle* AStyle);

    TPainterClient* FClient = nullptr;

private:
    void StylerNotify(TNotifier* ASender, TNotify* AFirstNotify);

    TAlignKind FAlignKind = akCenter;
    TCustomImageList* FImages = nullptr;
    TChangeLink FImageChangeLink;
    int FImagesHeight = 16;
    int FImagesWidth = 16;
    TImageLayout FLayout = ilLeft;
    TPainterOptions FOptions;
    TPadding FPadding;
    int FSignsSpacing = 14;
    int FSpacing = 4;
    TStyler* FStyler = nullptr;
};

// Draws a filled arrow of size S with its box's top-left at (AX, AY):
// left and right (S + 1) x (2S + 1) pixels, up and down (2S + 1) x (S + 1),
// outline included.
void DrawArrow(TCanvas& ACanvas, TSignAt ADirection, int AX, int AY, int AS, TColor AColor);
// The same shape as an open chevron two pixels thick.
void DrawChevron(TCanvas& ACanvas, TSignAt ADirection, int AX, int AY, int AS, TColor AColor);
// A check mark of size S centred on (AX, AY): (3S + 1) x (2S + 2) pixels.
void DrawCheck(TCanvas& ACanvas, int AX, int AY, int AS, TColor AColor);
