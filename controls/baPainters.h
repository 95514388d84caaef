// Painters, painter clients, backgrounds, painter styles and stylers.
//
// A control owns a painter client (state, caption, image index, signs); a
// painter, shared by many controls, measures and draws clients; a styler
// maps each state of a client to a painter style. Changes travel as change
// flags through notifiers: 1 repaint, 2 resize, 4 transparency changed,
// 8 cursor changed.
//
// Ownership: a control owns its client; a client references its painter;
// painters and stylers are owned by their form or data module. A styler
// owns its font, notifier and styles; TPainterStyles owns its six styles and
// every merged style it made (valid until its styles next change).
//
// User interface thread only.
#pragma once

#include "common/cuNotifier.h"
#include "common/cuTypes.h"
#include "common/cuUtils.h"
#include "common/ui/cuCanvas.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// Painter model

enum TPainterClientState { psPressed, psHot, psChecked, psDisabled, psFocused };
// One byte: psPressed 1, psHot 2, psChecked 4, psDisabled 8, psFocused 16.
using TPainterClientStates = TSet<TPainterClientState, 8>;
quint8 StatesToByte(const TPainterClientStates& AStates);

enum TPainterDrawFlag { pdfNoFocusFrame };
using TPainterDrawFlags = TSet<TPainterDrawFlag, 8>;

enum TSignAt { saNone, saBox, saCircle, saCheck, saArrowLeft, saArrowRight, saArrowUp, saArrowDown };
enum TSignPlace { spLeft, spRight, spTop, spBottom, spCenter };

// Change flags.
constexpr int pcfRepaint = 1;
constexpr int pcfResize = 2;
constexpr int pcfTransparency = 4;
constexpr int pcfCursor = 8;
constexpr int pcfAll = 15;

class TPainterClient;

class TPainter
{
public:
    TPainter();
    // Frees the notifier, which tells every client's link (nil).
    virtual ~TPainter();
    TPainter(const TPainter&) = delete;
    TPainter& operator=(const TPainter&) = delete;

    TNotifier* Notifier() const { return FNotifier.get(); }
    TCursor Cursor() { return GetCursor(); }
    bool Transparent() { return GetTransparent(); }

    // Size of the client; AWidth 0 means free width. Base: AWidth (20 when
    // 0) x 20.
    virtual TPoint CalcSize(TPainterClient* AClient, TCanvas* ACanvas, int AWidth);
    // Base: ARect white, framed by a one-pixel black line.
    virtual void Draw(
        TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, TPainterDrawFlags ADrawFlags);
    virtual TCursor GetCursor() { return crDefault; }
    // Whether a change of the client needs a resize and/or a repaint. Base:
    // leaves both answers as they are.
    virtual void GetNeededChanges(TPainterClient* AClient, bool ACaptionChanged, int AOldImageIndex,
        int ANewImageIndex, TPainterClientStates AOldState, TPainterClientStates ANewState,
        bool& ANeedAdjustSize, bool& ANeedInvalidate);
    virtual bool GetTransparent() { return false; }
    virtual bool IsCaptionTruncated(
        TPainterClient* AClient, TCanvas* ACanvas, const TRect& ARect, const TRect& AVisibleRect);

    // Posts the flags to the notifier as a TFlagsNotify; nothing for 0.
    void Changed(int AFlags);

    QString Name;

private:
    std::unique_ptr<TNotifier> FNotifier;
};

class TSinglePainter : public TPainter
{
};

// Draws the box of a client without a painter: white, black frame.
void DrawPainterBaseBox(TCanvas* ACanvas, const TRect& ARect);

class TPainterClient
{
public:
    TPainterClient() = default;
    // Clears the partner's back reference.
    virtual ~TPainterClient();
    TPainterClient(const TPainterClient&) = delete;
    TPainterClient& operator=(const TPainterClient&) = delete;

    // Creates a client of class T and runs its virtual Create().
    template <class T, class... TArgs> static std::unique_ptr<T> New(TArgs&&... AArgs)
    {
        std::unique_ptr<T> result(new T(std::forward<TArgs>(AArgs)...));
        static_cast<TPainterClient*>(result.get())->Create();
        return result;
    }

    virtual void AfterBackground(TCanvas* ACanvas, const TRect& ARect) { }
    virtual void AfterDraw(TCanvas* ACanvas, const TRect& ARect) { }
    virtual void BeforeBackground(TCanvas* ACanvas, const TRect& ARect) { }
    virtual void BeforeContent(TCanvas* ACanvas, const TRect& ARect) { }
    virtual void CustomDrawCaption(TCanvas* ACanvas, TRect& ARect, bool& AHandled, QString& ACaption) { }
    virtual void CustomDrawImage(TCanvas* ACanvas, TRect& ARect, bool& AHandled, int AImageIndex) { }
    // Paints what lies behind a transparent client.
    virtual void DrawParentBackground(TCanvas* ACanvas, const TRect& ARect) { }
    // Own state OR the partner's own state.
    virtual TPainterClientStates GetActualState();
    virtual QString GetCaption() { return QString(); }
    virtual bool GetDefaulted() { return false; }
    virtual int GetImageIndex() { return -1; }
    virtual TPainter* GetPainter() = 0;
    virtual TPainterDrawFlags GetDrawFlags() { return {}; }
    virtual TColor GetParentColor() { return 0x0000FFFF; }
    virtual TSignAt GetSignAt(TSignPlace APlace) { return saNone; }
    virtual TPainterClientStates GetState() { return {}; }

    TPainterClientStates ActualState() { return GetActualState(); }
    TPainterClient* SyncClient() const { return FSyncClient; }
    // Partners both ways; the old partner's back reference is cleared.
    void SetSyncClient(TPainterClient* AValue);

    // Clamps Width to [AMinWidth, AMaxWidth], then, with a painter and an
    // automatic side, takes the painter's measure for that side (unclamped).
    void CalcSize(TCanvas* ACanvas, bool AAutoWidth, bool AAutoHeight, int AMinWidth, int AMaxWidth,
        int& AWidth, int& AHeight);
    // Draws with the painter, or the base box without one.
    void Draw(TCanvas* ACanvas, const TRect& ARect);
    // Both answers False, then the painter's answer.
    void GetNeededChanges(bool ACaptionChanged, int AOldImageIndex, int ANewImageIndex,
        TPainterClientStates AOldState, TPainterClientStates ANewState, bool& ANeedAdjustSize,
        bool& ANeedInvalidate);
    bool IsCaptionTruncated(TCanvas* ACanvas, const TRect& ARect, const TRect& AVisibleRect);

protected:
    // The virtual constructor; nothing here.
    virtual void Create() { }

private:
    TPainterClient* FSyncClient = nullptr;
};

class TControlPainterClient : public TPainterClient
{
public:
    TPainterClientStates GetActualState() override;
    QString GetCaption() override { return FCaption; }
    int GetImageIndex() override { return FImageIndex; }
    TPainterClientStates GetState() override { return FState; }

    // The control reacts to change flags (resize, repaint, transparency,
    // cursor).
    virtual void Changed(int AFlags) = 0;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    TPainterClientStates State() const { return FState; }
    TPainterClientStates ForceState() const { return FForceState; }
    void SetForceState(TPainterClientStates AValue);
    bool Checked() const { return FState.Contains(psChecked); }
    void SetChecked(bool AValue);
    bool Enabled() const { return !FState.Contains(psDisabled); }
    void SetEnabled(bool AValue);
    bool Focused() const { return FState.Contains(psFocused); }
    void SetFocused(bool AValue);

    void LeftButtonDown();
    // Clears psPressed; True when psPressed and psHot were both set before
    // (a click).
    bool LeftButtonUp();
    void MouseMove(bool AMouseInControl);
    void CancelMode();

protected:
    void SetState(TPainterClientStates AValue);
    void ChangeState(TPainterClientStates AState, TPainterClientStates AForceState);
    void DoClientChanged(bool ANeedAdjustSize, bool ANeedInvalidate);

private:
    QString FCaption;
    int FImageIndex = -1;
    TPainterClientStates FState;
    TPainterClientStates FForceState;
};

// ---------------------------------------------------------------------------
// Backgrounds and painter styles

enum TFillKind {
    fkParentColor,
    fkSolid,
    fkClear,
    fkDither,
    fkGradientHorz,
    fkGradientVert,
    fkBDiagonal,
    fkFDiagonal,
    fkGrid,
    fkBitmap
};
enum TEdgeKind { ekNone, ekLowered, ekRaised, ekSpace, ekDot, ekRound, ekSolid };
enum TEdge { eLeft, eTop, eRight, eBottom };
using TEdges = TSet<TEdge, 4>;
enum TOffsetKind { okNone, okYes, okInClassicMode, okBack };
enum TPainterStyleImageEffect { pieDisable, pieGray, pieLight, pieFocus };
using TPainterStyleImageEffects = TSet<TPainterStyleImageEffect, 4>;
enum TPainterStyleOption { psoFillUnderEdges, psoBkColorTransparent, psoFocusRect };
using TPainterStyleOptions = TSet<TPainterStyleOption, 4>;
enum TStylerMode { smClassic, smThemeHeader, smThemeStdBtn, smThemeToolBtn, smThemeStatusPane };
enum TStylerOption { soAllowFrameDefault, soChevronArrows, soLargeSigns };
using TStylerOptions = TSet<TStylerOption, 4>;
enum TPushStylerOption { psoCheckedEdgesOverHot, psoCheckedFillOverHot };
using TPushStylerOptions = TSet<TPushStylerOption, 4>;
enum TPainterStyleValue {
    svBitmap,
    svBitmapZones,
    svEdgeColor,
    svEdgeOuter,
    svEdgeInner,
    svEdges,
    svFillColor,
    svFillKind,
    svFillSecondColor,
    svCaptionShade,
    svContentOffset,
    svFontColor,
    svFontStyle,
    svImageEffects,
    svOptions,
    svShadeColor
};
using TPainterStyleValues = TSet<TPainterStyleValue, 16>;

inline TEdges AllEdges()
{
    return { eLeft, eTop, eRight, eBottom };
}

// How a rectangle is filled and which edges are drawn round it.
class TBackground
{
public:
    TBackground();
    virtual ~TBackground();
    TBackground(const TBackground&) = delete;
    TBackground& operator=(const TBackground&) = delete;

    TColor EdgeColor() const { return FEdgeColor; }
    void SetEdgeColor(TColor AValue);
    TEdgeKind EdgeInner() const { return FEdgeInner; }
    void SetEdgeInner(TEdgeKind AValue);
    TEdgeKind EdgeOuter() const { return FEdgeOuter; }
    void SetEdgeOuter(TEdgeKind AValue);
    TEdges Edges() const { return FEdges; }
    void SetEdges(TEdges AValue);
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor AValue);
    TFillKind FillKind() const { return FFillKind; }
    void SetFillKind(TFillKind AValue);
    TColor FillSecondColor() const { return FFillSecondColor; }
    void SetFillSecondColor(TColor AValue);
    // The owned bitmap and zones; a change of either reports svBitmap or
    // svBitmapZones (not while FLockCount is above 0).
    TBitmap& Bitmap() { return FBitmap; }
    const TBitmap& Bitmap() const { return FBitmap; }
    void SetBitmap(const TBitmap& AValue) { FBitmap.Assign(AValue); }
    TMargins& BitmapZones() { return FBitmapZones; }
    const TMargins& BitmapZones() const { return FBitmapZones; }
    void SetBitmapZones(const TMargins& AValue) { FBitmapZones.Assign(AValue); }

    bool Transparent() const;

    virtual bool GetBkColorTransparent() const { return false; }
    virtual bool GetFillUnderEdges() const { return false; }
    // Fires OnChange; AValue is the value's index, -1 for several.
    virtual void Changed(int AValue);
    // Puts one value back to its default.
    virtual void ResetValue(TPainterStyleValue AValue);
    // Copies every value, then one change (-1).
    virtual void Assign(const TBackground& ASource);
    // Copies only the values in AValues, silently, then one change (-1).
    virtual void AssignEx(const TBackground& ASource, TPainterStyleValues AValues);

    // Side widths: each side in Edges gets one pixel per edge kind that is
    // not ekNone.
    TRect BorderSizes() const;
    // Draws the background and returns the content rectangle: the themed
    // element when ADetails is given, else the optional default frame and
    // the fill and edges; then ARect less BorderSizes (and the frame).
    TRect DrawBackground(TCanvas& ACanvas, const TRect& ARect, TColor AParentColor, bool ADrawFrameDefault,
        const TThemedElementDetails* ADetails, TPainterDrawFlags ADrawFlags);

    std::function<void(TBackground*)> OnChange;

protected:
    void DrawFillAndEdges(TCanvas& ACanvas, TRect& ARect, TColor AParentColor);
    void DrawLineEdge(TCanvas& ACanvas, TRect& ARect, TEdgeKind AKind);
    void FillBackground(TCanvas& ACanvas, const TRect& ARect, TColor AParentColor);

    // Holds the bitmap and zone reports while above 0.
    int FLockCount = 0;

private:
    TColor FEdgeColor = clBlack;
    TEdgeKind FEdgeInner = ekNone;
    TEdgeKind FEdgeOuter = ekNone;
    TEdges FEdges = AllEdges();
    TColor FFillColor = clBtnFace;
    TFillKind FFillKind = fkParentColor;
    TColor FFillSecondColor = clBtnHighlight;
    TBitmap FBitmap;
    TMargins FBitmapZones { 3, 3, 3, 3 };
};

class TPainterStyle : public TBackground
{
public:
    TOffsetKind CaptionShade() const { return FCaptionShade; }
    void SetCaptionShade(TOffsetKind AValue);
    TOffsetKind ContentOffset() const { return FContentOffset; }
    void SetContentOffset(TOffsetKind AValue);
    TPainterStyleImageEffects ImageEffects() const { return FImageEffects; }
    void SetImageEffects(TPainterStyleImageEffects AValue);
    TPainterStyleOptions Options() const { return FOptions; }
    void SetOptions(TPainterStyleOptions AValue);
    TColor ShadeColor() const { return FShadeColor; }
    void SetShadeColor(TColor AValue);

    bool GetBkColorTransparent() const override { return FOptions.Contains(psoBkColorTransparent); }
    bool GetFillUnderEdges() const override { return FOptions.Contains(psoFillUnderEdges); }
    void ResetValue(TPainterStyleValue AValue) override;
    void Assign(const TBackground& ASource) override;
    void AssignEx(const TBackground& ASource, TPainterStyleValues AValues) override;

    // 0 okNone, 1 okYes, okInClassicMode 1 only while no enabled style is
    // active, -1 okBack.
    static int GetOffset(TOffsetKind AKind);

protected:
    void CopyStyleValues(const TPainterStyle& ASource, TPainterStyleValues AValues);

private:
    TOffsetKind FCaptionShade = okNone;
    TOffsetKind FContentOffset = okNone;
    TPainterStyleImageEffects FImageEffects;
    TPainterStyleOptions FOptions;
    TColor FShadeColor = clBtnHighlight;
};

// A state style: also a font colour and style, and the set of values it
// overrides (every value set through a setter joins the set).
class TPainterStyleEx : public TPainterStyle
{
public:
    TPainterStyleValues AssignedValues() const { return FAssignedValues; }
    // Stores a different set, resets every value not in it, one change.
    void SetAssignedValues(TPainterStyleValues AValue);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor AValue);
    TFontStyles FontStyle() const { return FFontStyle; }
    void SetFontStyle(TFontStyles AValue);

    void Changed(int AValue) override;
    void ResetValue(TPainterStyleValue AValue) override;
    void Assign(const TBackground& ASource) override;
    void AssignEx(const TBackground& ASource, TPainterStyleValues AValues) override;

private:
    TPainterStyleValues FAssignedValues;
    TColor FFontColor = clBtnText;
    TFontStyles FFontStyle;
};

// A base style and five state styles, merged for any state combination.
class TPainterStyles
{
public:
    TPainterStyles();
    ~TPainterStyles();
    TPainterStyles(const TPainterStyles&) = delete;
    TPainterStyles& operator=(const TPainterStyles&) = delete;

    TPainterStyle& Adapt() { return *FAdapt; }
    TPainterStyleEx& Checked() { return *FChecked; }
    TPainterStyleEx& Disabled() { return *FDisabled; }
    TPainterStyleEx& Focused() { return *FFocused; }
    TPainterStyleEx& Hot() { return *FHot; }
    TPainterStyleEx& Pressed() { return *FPressed; }
    void SetAdapt(const TPainterStyle& AValue) { FAdapt->Assign(AValue); }
    void SetChecked(const TPainterStyleEx& AValue) { FChecked->Assign(AValue); }
    void SetDisabled(const TPainterStyleEx& AValue) { FDisabled->Assign(AValue); }
    void SetFocused(const TPainterStyleEx& AValue) { FFocused->Assign(AValue); }
    void SetHot(const TPainterStyleEx& AValue) { FHot->Assign(AValue); }
    void SetPressed(const TPainterStyleEx& AValue) { FPressed->Assign(AValue); }

    // Adapt is transparent, or a state style that assigns the fill kind is.
    bool HasTransparentState() const;
    // The merged style of the state (cached; Adapt itself when no state
    // style applies).
    TPainterStyle* StateToStyle(
        TPainterClientStates AState, const TFont& AFont, bool ACheckedEdgesOverHot, bool ACheckedFillOverHot);
    // Copies every style into ADest, which reports one change.
    void AssignTo(TPainterStyles& ADest) const;
    // Number of merged styles cached (tests).
    int CachedCount() const { return int(FProcessedStates.size()); }

    std::function<void(TPainterStyles*)> OnChange;

private:
    void StyleChanged(TBackground*);
    void Changed();
    std::unique_ptr<TPainterStyleEx> BuildStyle(
        TPainterClientStates AState, const TFont& AFont, bool ACheckedEdgesOverHot, bool ACheckedFillOverHot);

    std::unique_ptr<TPainterStyle> FAdapt;
    std::unique_ptr<TPainterStyleEx> FChecked, FDisabled, FFocused, FHot, FPressed;
    std::vector<int> FProcessedStates;
    std::vector<std::unique_ptr<TPainterStyleEx>> FCreatedStyles;
};

// Maps a client state to a painter style.
class TStyler
{
public:
    TStyler();
    // Frees the notifier first, which detaches every painter.
    virtual ~TStyler();
    TStyler(const TStyler&) = delete;
    TStyler& operator=(const TStyler&) = delete;

    TNotifier* Notifier() const { return FNotifier.get(); }
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor AValue);
    TFont& Font() { return FFont; }
    void SetFont(const TFont& AValue) { FFont.Assign(AValue); }
    TStylerMode Mode() const { return FMode; }
    void SetMode(TStylerMode AValue);
    TStylerOptions Options() const { return FOptions; }
    void SetOptions(TStylerOptions AValue);
    bool HasTransparentState() const { return FHasTransparentState; }

    // Recomputes HasTransparentState (adding flag 4 when it changed) and
    // posts the flags when they are not 0.
    void Changed(int AFlags);
    virtual bool CalcHasTransparentState();
    virtual TPainterStyle* StateToStyle(TPainterClientStates AState) = 0;

    QString Name;

private:
    std::unique_ptr<TNotifier> FNotifier;
    TCursor FCursor = crDefault;
    TFont FFont;
    TStylerMode FMode = smClassic;
    TStylerOptions FOptions;
    bool FHasTransparentState = false;
};

// One style for every state.
class TStaticStyler : public TStyler
{
public:
    TStaticStyler();
    TPainterStyle& Style() { return FStyle; }
    void SetStyle(const TPainterStyle& AValue) { FStyle.Assign(AValue); }
    bool CalcHasTransparentState() override;
    TPainterStyle* StateToStyle(TPainterClientStates AState) override { return &FStyle; }

private:
    TPainterStyle FStyle;
};

// A style per state, merged by TPainterStyles.
class TPushStyler : public TStyler
{
public:
    TPushStyler();
    TPushStylerOptions OptionsEx() const { return FOptionsEx; }
    void SetOptionsEx(TPushStylerOptions AValue);
    TPainterStyles& Styles() { return FStyles; }
    void SetStyles(const TPainterStyles& AValue) { AValue.AssignTo(FStyles); }
    bool CalcHasTransparentState() override;
    TPainterStyle* StateToStyle(TPainterClientStates AState) override;

private:
    TPushStylerOptions FOptionsEx;
    TPainterStyles FStyles;
};

// ---------------------------------------------------------------------------
// Pixel helpers of the backgrounds

// The 8 x 8 hatch pattern of fkBDiagonal, fkFDiagonal or fkGrid (row k is
// byte k, bit 7 - j is column j): set pixels AColor, the others ABkColor,
// or transparent with ATransparent.
QImage MakeHatchBitmap(TFillKind AKind, TColor AColor, TColor ABkColor, bool ATransparent);
// Draws the bitmap in nine pieces: corners keep their size, edges stretch
// along one axis, the middle along both. A destination of negative width
// or height draws nothing.
void DrawBitmapZones(TCanvas& ACanvas, const QImage& ABitmap, const TMargins& AZones, const TRect& ADest);
