// Plain types of the office bridge: option sets, enumerations and records
// that callers outside the bridge use too. Qt Core only, no UNO type.
//
// Thread-safe: types only.
#pragma once

#include "common/cuSysUtils.h"
#include "common/cuTypes.h"

#include <QString>
#include <functional>
#include <vector>

// A failure reported by the office (a UNO exception), with its message.
QUORVIN_DECLARE_EXCEPTION(EOleException, Exception)

// The bridge's change notification: called with the object that changed.
using TOONotifyEvent = std::function<void(void* ASender)>;

// Open options.
enum TOpenOMItem { oomHidden, oomAsTemplate, oomReadOnly };
using TOpenOM = TSet<TOpenOMItem, 3>;
// Macro execution modes; the ordinal is the UNO MacroExecMode.
enum TOpenMM {
    // ommNever is ordinal 0 and the list runs in steps of one to ommListSignedNoWarn at 9, so
    // inserting or reordering members changes the mode the office receives.
    ommNever,
    ommList,
    ommAlways,
    ommConfig,
    ommAlwaysNoWarn,
    ommConfigReject,
    ommConfigApprove,
    ommListNoWarn,
    ommListSignedWarn,
    ommListSignedNoWarn
};
// Search and replace options.
enum TOpenSPItem { ospWholeWords, ospCaseSensitive, ospBackwards, ospRegExp };
using TOpenSP = TSet<TOpenSPItem, 4>;
// ReplaceAll reads only these two items, mapping them to "SearchWords" and "SearchCaseSensitive";
// a replace therefore always searches forwards and never as a regular expression.
enum TOpenRPItem { orpWholeWords, orpCaseSensitive };
using TOpenRP = TSet<TOpenRPItem, 2>;

// Each part is a plain QString, so an empty string stands for a part that is not given.
struct TOpenLocale
{
    QString Language;
    QString Country;
    QString Variant;
};

struct TOpenBorderLine
{
    // TColor here is in the bridge's $00BBGGRR order; crossing to the office goes through
    // OOColorToUno, which swaps red and blue.
    TColor Color = 0;
    int InnerLineWidth = 0;
    int OuterLineWidth = 0;
    int LineDistance = 0;
    // The defaulted comparison compares every field in declaration order, so two lines are equal
    // only if colour and all three widths match.
    bool operator==(const TOpenBorderLine&) const = default;
};

struct TOpenRangeAddress
{
    // Sheet is kept beside the cell bounds so that one record names a range of any sheet;
    // StartColumn/StartRow and EndColumn/EndRow are the two corners.
    int Sheet = 0;
    int StartColumn = 0;
    int StartRow = 0;
    int EndColumn = 0;
    int EndRow = 0;
    bool operator==(const TOpenRangeAddress&) const = default;
};
using TOpenRangeAddresses = std::vector<TOpenRangeAddress>;

enum TOpenSF { osfNone, osfTopLeft, osfTopRight, osfBottomLeft, osfBottomRight };
struct TOpenShadowFormat
{
    // TOOTable::ShadowFormat fills this record with one property read per field.
    TOpenSF Location = osfNone;
    int ShadowWidth = 0;
    bool IsTransparent = false;
    TColor Color = 0;
    bool operator==(const TOpenShadowFormat&) const = default;
};

// Character and paragraph enumerations (the ordinal is the UNO value).
enum TOpenFU {
    // The ordinal is the UNO value, so ofuDontKnow is 4 and ofuBoldWave 18; members must keep this
    // order.
    ofuNone,
    ofuSingle,
    ofuDouble,
    ofuDotted,
    ofuDontKnow,
    ofuDash,
    ofuLongDash,
    ofuDashDot,
    ofuDashDotDot,
    ofuSmallWave,
    ofuWave,
    ofuDoubleWave,
    ofuBold,
    ofuBoldDotted,
    ofuBoldDash,
    ofuBoldLongDash,
    ofuBoldDashDot,
    ofuBoldDashDotDot,
    ofuBoldWave
};
enum TOpenFP { ofpNone, ofpOblique, ofpItalic, ofpDontKnow, ofpReverseOblique, ofpReverseItalic };
enum TOpenFS { ofsNone, ofsSingle, ofsDouble, ofsDontKnow, ofsBold, ofsSlash, ofsX };
enum TOpenCM { ocmNone, ocmUpper, ocmLower, ocmTitle, ocmSmallcaps };
enum TOpenFE {
    ofeNone,
    ofeDotAbove,
    ofeCircleAbove,
    ofeDiskAbove,
    ofeAccentAbove,
    ofeDotBelow,
    ofeCircleBelow,
    ofeDiskBelow,
    ofeAccentBelow
};
enum TOpenFR { ofrNone, ofrEmbossed, ofrEngraved };
enum TOpenPHA { ophLeft, ophRight, ophBlock, ophCenter, ophStretch };
enum TOpenPVA { opvAutomatic, opvBaseLine, opvTop, opvCenter, opvBottom };
enum TOpenLS { olsProp, olsMinimum, olsLeading, olsFix };
// TOOTable::BreakType and SetBreakType take this type, so a table can start or end a page or
// column.
enum TOpenBT {
    obtNone,
    obtColumnBefore,
    obtColumnAfter,
    obtColumnBoth,
    obtPageBefore,
    obtPageAfter,
    obtPageBoth
};

struct TOpenLineSpacing
{
    // Height is read according to Mode; the record carries no unit of its own.
    TOpenLS Mode = olsProp;
    int Height = 0;
    bool operator==(const TOpenLineSpacing&) const = default;
};
struct TOpenDropCapFormat
{
    // Lines, Count and Distance default to 0, so a value-initialised record has all three fields
    // zero.
    int Lines = 0;
    int Count = 0;
    int Distance = 0;
    bool operator==(const TOpenDropCapFormat&) const = default;
};

// Table border lines that SetAll draws.
enum TOpenTB { otbNone, otbOuter, otbOuterHori, otbOuterVert, otbOuterHoriVert };
// Cursor kinds: only a Writer cursor may insert text content.
enum TOpenCT { octOther, octWriter };
// Which header or footer text a page-style cursor edits.
enum TOpenWH {
    owhNone,
    owhHeader,
    owhLeftPageHeader,
    owhRightPageHeader,
    owhFooter,
    owhLeftPageFooter,
    owhRightPageFooter
};
// Cell content type.
enum TOpenDT { odtEmpty, odtNumber, odtText, odtFormula };
// Spreadsheet cell alignments.
enum TOpenHA { ohaDefault, ohaLeft, ohaCenter, ohaRight };
enum TOpenVA { ovaDefault, ovaTop, ovaCenter, ovaBottom };
// Vertical orientation of frames and text-table cells (UNO VertOrientation).
enum TOpenFVO {
    // ofvoNone is ordinal 0 and the rest follow in steps of one, matching the UNO VertOrientation
    // constants as the comment above states.
    ofvoNone,
    ofvoTop,
    ofvoCenter,
    ofvoBottom,
    ofvoCharTop,
    ofvoCharCenter,
    ofvoCharBottom,
    ofvoLineTop,
    ofvoLineCenter,
    ofvoLineBottom
};

// Page styles and printers.
enum TOpenPL { oplAll, oplLeft, oplRight, oplMirrored };
// opfUser follows the named formats as the last member, ordinal 8.
enum TOpenPF { opfA3, opfA4, opfA5, opfB4, opfB5, opfLetter, opfLegal, opfTabloid, opfUser };
enum TOpenPO { opoPortrait, opoLandscape };
// A header or footer area of a spreadsheet page style.
enum TOpenCH {
    ochNone,
    ochLeftPageHeaderLeft,
    ochLeftPageHeaderCenter,
    ochLeftPageHeaderRight,
    ochRightPageHeaderLeft,
    ochRightPageHeaderCenter,
    ochRightPageHeaderRight,
    ochLeftPageFooterLeft,
    ochLeftPageFooterCenter,
    ochLeftPageFooterRight,
    ochRightPageFooterLeft,
    ochRightPageFooterCenter,
    ochRightPageFooterRight
};
// Print options.
enum TOpenPTItem { optCopyCount, optFileName, optCollate, optPages };
using TOpenPT = TSet<TOpenPTItem, 4>;

struct TOpenSize
{
    // Width and Height are plain ints that default to 0, and the comparison needs both fields
    // equal.
    int Width = 0;
    int Height = 0;
    bool operator==(const TOpenSize&) const = default;
};

// Frames.
enum TOpenFSR { owmNone, owmThrought, owmParallel, owmDynamic, owmLeft, owmRight };
// TOOTable::HoriOrient and SetHoriOrient use this type for a text table's horizontal placement.
enum TOpenFHO { ofhoNone, ofhoRight, ofhoCenter, ofhoLeft, ofhoInside, ofhoOutside, ofhoFull, ofhoLeftWidth };
enum TOpenRO {
    oroFrame,
    oroPrintArea,
    oroChar,
    oroPageLeft,
    oroPageRight,
    oroFrameLeft,
    oroFrameRight,
    oroPageFrame,
    oroPagePrintArea
};
enum TOpenCR { ocrStandard, ocrGreys, ocrMono, ocrWatermark };
struct TOpenGraphicCrop
{
    int Top = 0;
    int Bottom = 0;
    int Left = 0;
    int Right = 0;
    bool operator==(const TOpenGraphicCrop&) const = default;
};

// Drawing shapes.
enum TOpenSLS { oslsNone, oslsSolid, oslsDash };
enum TOpenSDS { osdsRect, osdsRound, osdsRectRelative, osdsRoundRelative };
enum TOpenSLJ { osljNone, osljMiddle, osljBevel, osljMiter, osljRound };
enum TOpenSTF { ostfNone, ostfProportional, ostfAllLines, ostfResizeAttr };
enum TOpenSHA { oshaLeft, oshaCenter, oshaRight, oshaBlock };
enum TOpenSVA { osvaTop, osvaCenter, osvaBottom, osvaBlock };
enum TOpenSAD { osadLeft, osadRight, osadUp, osadDown };
enum TOpenSAK { osakNone, osakBlink, osakScroll, osakAlternate, osakSlide };
enum TOpenSFS { osfsNone, osfsSolid, osfsGradient, osfsHatch, osfsBitmap };
enum TOpenSGS { osgsLinear, osgsAxial, osgsRadial, osgsElliptical, osgsSquare, osgsRect };
enum TOpenSHS { oshsSingle, oshsDouble, oshsTriple };
enum TOpenSCK { osckFull, osckSection, osckCut, osckArc };
enum TOpenSMK { osmkStandard, osmkRadius };
enum TOpenSMH { osmhAuto, osmhLeftOutside, osmhInside, osmhRightOutside };
enum TOpenSMV { osmvAuto, osmvEast, osmvBreakedLine, osmvWest, osmvCentered };

// Both coordinates default to 0, so a default point is the origin.
struct TOpenPoint
{
    int X = 0;
    int Y = 0;
    bool operator==(const TOpenPoint&) const = default;
};
struct TOpenLine
{
    double C1 = 0;
    double C2 = 0;
    double C3 = 0;
    bool operator==(const TOpenLine&) const = default;
};
struct TOpenMatrix
{
    // L1, L2 and L3 are the matrix's three rows of three doubles each, and the defaulted
    // comparison checks all nine values.
    TOpenLine L1;
    TOpenLine L2;
    TOpenLine L3;
    bool operator==(const TOpenMatrix&) const = default;
};
struct TOpenLineDash
{
    // The defaulted comparison includes Style, so two dashes with the same lengths but different
    // styles are unequal.
    TOpenSDS Style = osdsRect;
    int Dots = 0;
    int DotLen = 0;
    int Dashes = 0;
    int DashLen = 0;
    int Distance = 0;
    bool operator==(const TOpenLineDash&) const = default;
};
struct TOpenGradient
{
    // Every field takes part in the defaulted comparison, StepCount included.
    TOpenSGS Style = osgsLinear;
    TColor StartColor = 0;
    TColor EndColor = 0;
    int Angle = 0;
    int Border = 0;
    int XOffset = 0;
    int YOffset = 0;
    int StartIntensity = 0;
    int EndIntensity = 0;
    int StepCount = 0;
    bool operator==(const TOpenGradient&) const = default;
};
struct TOpenHatch
{
    // Style picks single, double or triple lines (TOpenSHS), drawn in Color.
    TOpenSHS Style = oshsSingle;
    TColor Color = 0;
    int Distance = 0;
    int Angle = 0;
    bool operator==(const TOpenHatch&) const = default;
};

// Charts.
enum TOpenCDS { ocdsRows, ocdsColumns };
// olpNone is ordinal 0, so a zero value means no legend position.
enum TOpenCLP { olpNone, olpLeft, olpTop, olpRight, olpBottom };
enum TOpenSPT { osptNone, osptCubic, osptBSpline };
enum TOpenDLP {
    odlpAvoidOverlap,
    odlpCenter,
    odlpTop,
    odlpTopLeft,
    odlpLeft,
    odlpBottomLeft,
    odlpBottom,
    odlpBottomRight,
    odlpRight,
    odlpTopRight,
    odlpInside,
    odlpOutside,
    odlpNearOrigin
};
enum TOpenCST { ocstRectangularSolid, ocstCylinder, ocstCone, ocstPyramid };
