// Page styles and printers of the office bridge: the page format of a named
// page style (size, orientation, background, header and footer, borders,
// shadows; for spreadsheets the print scaling and options) and printing of
// the open document.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOCursors.h"

#include <com/sun/star/beans/PropertyValue.hpp>

#include <memory>

class TOOPageStyle
{
public:
    TOOPageStyle();
    virtual ~TOOPageStyle();
    TOOPageStyle(const TOOPageStyle&) = delete;
    TOOPageStyle& operator=(const TOOPageStyle&) = delete;
    virtual void Reset();

    // Integer properties of the same UNO names.
#define OO_PS_INT(Name)                                                                                      \
    int Name() const;                                                                                        \
    void Set##Name(int AValue);
    OO_PS_INT(Width)
    OO_PS_INT(Height)
    OO_PS_INT(Distance)
    OO_PS_INT(HeaderLeftMargin)
    OO_PS_INT(HeaderRightMargin)
    OO_PS_INT(HeaderLeftDistance)
    OO_PS_INT(HeaderRightDistance)
    OO_PS_INT(HeaderTopDistance)
    OO_PS_INT(HeaderBottomDistance)
    OO_PS_INT(HeaderDistance)
    OO_PS_INT(HeaderBodyDistance)
    OO_PS_INT(HeaderHeight)
    OO_PS_INT(FooterLeftMargin)
    OO_PS_INT(FooterRightMargin)
    OO_PS_INT(FooterLeftDistance)
    OO_PS_INT(FooterRightDistance)
    OO_PS_INT(FooterTopDistance)
    OO_PS_INT(FooterBottomDistance)
    OO_PS_INT(FooterDistance)
    OO_PS_INT(FooterBodyDistance)
    OO_PS_INT(FooterHeight)
#undef OO_PS_INT
#define OO_PS_BOOL(Name)                                                                                     \
    bool Name() const;                                                                                       \
    void Set##Name(bool AValue);
    OO_PS_BOOL(HeaderIsDynamicHeight)
    OO_PS_BOOL(HeaderIsShared)
    OO_PS_BOOL(HeaderIsOn)
    OO_PS_BOOL(FooterIsDynamicHeight)
    OO_PS_BOOL(FooterIsShared)
    OO_PS_BOOL(FooterIsOn)
    OO_PS_BOOL(BackColorTransparent)
    OO_PS_BOOL(HeaderBackColorTransparent)
    OO_PS_BOOL(FooterBackColorTransparent)
#undef OO_PS_BOOL
#define OO_PS_COLOR(Name)                                                                                    \
    TColor Name() const;                                                                                     \
    void Set##Name(TColor AValue);
    OO_PS_COLOR(BackColor)
    OO_PS_COLOR(HeaderBackColor)
    OO_PS_COLOR(FooterBackColor)
#undef OO_PS_COLOR
#define OO_PS_LINE(Name)                                                                                     \
    TOpenBorderLine Name() const;                                                                            \
    void Set##Name(const TOpenBorderLine& AValue);
    OO_PS_LINE(HeaderLeftBorder)
    OO_PS_LINE(HeaderRightBorder)
    OO_PS_LINE(HeaderTopBorder)
    OO_PS_LINE(HeaderBottomBorder)
    OO_PS_LINE(FooterLeftBorder)
    OO_PS_LINE(FooterRightBorder)
    OO_PS_LINE(FooterTopBorder)
    OO_PS_LINE(FooterBottomBorder)
#undef OO_PS_LINE
#define OO_PS_SHADOW(Name)                                                                                   \
    TOpenShadowFormat Name() const;                                                                          \
    void Set##Name(const TOpenShadowFormat& AValue);
    OO_PS_SHADOW(ShadowFormat)
    OO_PS_SHADOW(HeaderShadowFormat)
    OO_PS_SHADOW(FooterShadowFormat)
#undef OO_PS_SHADOW

    TOpenPL PageStyleLayout() const;
    void SetPageStyleLayout(TOpenPL AValue);
    QString Name() const;
    // Raises "Specified page style is the default style." for a built-in
    // style, which keeps its name.
    void SetName(const QString& AValue);
    bool IsUserDefined() const;
    bool IsInUse() const;
    bool Landscape() const;
    // Nothing when equal; else width and height swap, then "IsLandscape".
    void SetLandscape(bool AValue);
    TOpenSize Size() const;
    void SetSize(const TOpenSize& AValue);
    TOOHeaderBorderDistance* Border();
    TOOMargin* Margin();

    TOOVar FDocument;
    TOOVar FStyleObj;

protected:
    std::unique_ptr<TOOHeaderBorderDistance> FBorder;
    std::unique_ptr<TOOMargin> FMargin;
};

class TOOCalcPageStyle : public TOOPageStyle
{
public:
    TOOCalcPageStyle();
    ~TOOCalcPageStyle() override;
    void Reset() override;

#define OO_PS_SHORT(Name)                                                                                    \
    int Name() const;                                                                                        \
    void Set##Name(int AValue);
    OO_PS_SHORT(PageScale)
    OO_PS_SHORT(ScaleToPages)
    OO_PS_SHORT(ScaleToPagesX)
    OO_PS_SHORT(ScaleToPagesY)
    OO_PS_SHORT(FirstPageNumber)
#undef OO_PS_SHORT
#define OO_PS_BOOL(Name)                                                                                     \
    bool Name() const;                                                                                       \
    void Set##Name(bool AValue);
    OO_PS_BOOL(CenterHorizontally)
    OO_PS_BOOL(CenterVertically)
    OO_PS_BOOL(PrintAnnotations)
    OO_PS_BOOL(PrintGrid)
    OO_PS_BOOL(PrintHeaders)
    OO_PS_BOOL(PrintCharts)
    OO_PS_BOOL(PrintObjects)
    OO_PS_BOOL(PrintDrawing)
    OO_PS_BOOL(PrintFormulas)
    OO_PS_BOOL(PrintZeroValues)
    OO_PS_BOOL(PrintDownFirst)
#undef OO_PS_BOOL

    // The model cursor pointed at the text of one header or footer area;
    // what is written through it is written back into the style.
    TOOModelCursor* HeaderFooterCursor(TOpenCH AArea);
    // Writes the edited header or footer content back into the style.
    void WriteBackContent();

    TOpenCH FOldCursorType = ochNone;
    TOOVar FOldContent;

private:
    std::unique_ptr<TOOModelCursor> FModelCursor;
};

class TOOWriterPageStyle : public TOOPageStyle
{
public:
    TOOWriterPageStyle();
    ~TOOWriterPageStyle() override;
    void Reset() override;
    // The model cursor pointed at the text of one header or footer.
    TOOModelCursor* HeaderFooterCursor(TOpenWH AArea);

    TOpenWH FOldCursorType = owhNone;

private:
    std::unique_ptr<TOOModelCursor> FModelCursor;
};

// A document's page styles; the one style object is pointed at the style
// asked for.
class TOOPageStyles
{
public:
    virtual ~TOOPageStyles() = default;
    virtual void Reset();
    int Count() const;
    TOOPageStyle* GetStyle(int AIndex);
    TOOPageStyle* GetStyleByName(const QString& AName);

    TOOVar FDocument;

protected:
    virtual TOOPageStyle* Item() = 0;
};

class TOOCalcPageStyles : public TOOPageStyles
{
public:
    TOOCalcPageStyles();
    ~TOOCalcPageStyles() override;
    TOOCalcPageStyle* GetStyle(int AIndex)
    {
        return static_cast<TOOCalcPageStyle*>(TOOPageStyles::GetStyle(AIndex));
    }
    TOOCalcPageStyle* GetStyleByName(const QString& AName)
    {
        return static_cast<TOOCalcPageStyle*>(TOOPageStyles::GetStyleByName(AName));
    }

protected:
    TOOPageStyle* Item() override { return FStyle.get(); }

private:
    std::unique_ptr<TOOCalcPageStyle> FStyle;
};

class TOOWriterPageStyles : public TOOPageStyles
{
public:
    TOOWriterPageStyles();
    ~TOOWriterPageStyles() override;
    TOOWriterPageStyle* GetStyle(int AIndex)
    {
        return static_cast<TOOWriterPageStyle*>(TOOPageStyles::GetStyle(AIndex));
    }
    TOOWriterPageStyle* GetStyleByName(const QString& AName)
    {
        return static_cast<TOOWriterPageStyle*>(TOOPageStyles::GetStyleByName(AName));
    }

protected:
    TOOPageStyle* Item() override { return FStyle.get(); }

private:
    std::unique_ptr<TOOWriterPageStyle> FStyle;
};

class TOOPrinter
{
public:
    virtual ~TOOPrinter() = default;
    virtual void Reset() { FDocument.clear(); }

    int CopyCount() const { return FCopyCount; }
    // ERangeError "CopyCount property must be greater then 0." for 0 or less.
    void SetCopyCount(int AValue);
    QString FileName() const { return FFileName; }
    // Stored as a file URL.
    void SetFileName(const QString& AValue);
    bool Collate() const { return FCollate; }
    void SetCollate(bool AValue) { FCollate = AValue; }
    QString Pages() const { return FPages; }
    void SetPages(const QString& AValue) { FPages = AValue; }

    // Prints with the chosen options (in the order CopyCount, FileName,
    // Collate, Pages) and returns when the office reports the job ended;
    // a failed or aborted job, or none ended within the bound, raises
    // EOleException.
    void Print(TOpenPT AOptions);
    // The options Print sends (for the log and the tests).
    css::uno::Sequence<css::beans::PropertyValue> PrintOptions(TOpenPT AOptions) const;
    // How long Print waits for the job's end (default 120 s).
    static void SetPrintTimeout(int AMilliseconds);

    QString Name() const;
    void SetName(const QString& AValue);
    TOpenPF PaperFormat() const;
    void SetPaperFormat(TOpenPF AValue);
    TOpenPO PaperOrientation() const;
    void SetPaperOrientation(TOpenPO AValue);
    TOpenSize PaperSize() const;
    void SetPaperSize(const TOpenSize& AValue);
    bool IsBusy() const;

    TOOVar FDocument;

protected:
    int FCopyCount = 1;
    QString FFileName;
    bool FCollate = false;
    QString FPages;
};

class TOOCalcPrinter : public TOOPrinter
{
};

class TOOWriterPrinter : public TOOPrinter
{
public:
#define OO_PP_INT(Name)                                                                                      \
    int Name() const;                                                                                        \
    void Set##Name(int AValue);
    OO_PP_INT(LeftMargin)
    OO_PP_INT(RightMargin)
    OO_PP_INT(TopMargin)
    OO_PP_INT(BottomMargin)
    OO_PP_INT(PageRows)
    OO_PP_INT(PageColumns)
    OO_PP_INT(HoriMargin)
    OO_PP_INT(VertMargin)
#undef OO_PP_INT
    bool Landscape() const;
    void SetLandscape(bool AValue);
};

// A printer description or page-print settings: the value of the first
// entry whose name matches, letter case ignored (an enumeration as its low
// byte; void when none); and the same entry set.
css::uno::Any FindPropValue(const css::uno::Sequence<css::beans::PropertyValue>& AList, const QString& AName);
void SetPropValue(
    css::uno::Sequence<css::beans::PropertyValue>& AList, const QString& AName, const css::uno::Any& AValue);
// Puts the size into the entry named exactly "PaperSize"; False when none.
bool SetPaperSizeValue(css::uno::Sequence<css::beans::PropertyValue>& AList, const TOpenSize& ASize);
