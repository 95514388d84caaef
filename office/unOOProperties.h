// Character and paragraph properties of whatever office object carries
// them (text cursors, cells, ranges, chart elements), the number-format
// holder, and the small property objects for margins and borders that page
// styles, paragraphs, cells and frames own.
//
// Each property read is one UNO property get on the held object, each write
// one put followed by the change notification (never after a failed put).
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOUno.h"

// Margins: Left, Right, Top, Bottom (1/100 mm).
class TOOMarginBase
{
public:
    // FNames keeps only the pointer, so the array passed in must stay valid as long as the object
    // does. Get and Set index it with 0 for Left, 1 for Right, 2 for Top and 3 for Bottom, so for
    // a TOOParaMargin, Top() reads "ParaTopMargin".
    explicit TOOMarginBase(const char* const* ANames)
        : FNames(ANames)
    {
    }
    virtual ~TOOMarginBase() = default;
    // Reset clears only FMarginObj; FNames and any FOnChange handler are kept, so the same object
    // can later be given another office object.
    virtual void Reset() { FMarginObj.clear(); }

    // The office object whose margin properties are read and written; it is public so the owner
    // can assign it directly.
    TOOVar FMarginObj;
    TOONotifyEvent FOnChange;

    int Left() const { return Get(0); }
    void SetLeft(int AValue) { Set(0, AValue); }
    int Right() const { return Get(1); }
    void SetRight(int AValue) { Set(1, AValue); }
    int Top() const { return Get(2); }
    void SetTop(int AValue) { Set(2, AValue); }
    int Bottom() const { return Get(3); }
    void SetBottom(int AValue) { Set(3, AValue); }

private:
    // Both take an index into FNames; the eight public accessors pass only 0 to 3, matching the
    // four names each subclass supplies.
    int Get(int AIndex) const;
    void Set(int AIndex, int AValue);
    const char* const* FNames;
};

// "LeftMargin", "RightMargin", "TopMargin", "BottomMargin".
class TOOMargin : public TOOMarginBase
{
public:
    // Supplies the name table for the base class; only this table differs from TOOParaMargin.
    TOOMargin();
};

// "ParaLeftMargin", "ParaRightMargin", "ParaTopMargin", "ParaBottomMargin".
class TOOParaMargin : public TOOMarginBase
{
public:
    // Same base as TOOMargin with the paragraph names, so Left() here reads "ParaLeftMargin"
    // instead of "LeftMargin".
    TOOParaMargin();
};

// Border lines "LeftBorder", "RightBorder", "TopBorder", "BottomBorder".
class TOOBorder
{
public:
    virtual ~TOOBorder() = default;
    // Reset clears only FBorderObj; the handler in FOnChange stays attached.
    virtual void Reset() { FBorderObj.clear(); }

    // The object carrying the four border-line properties, and for the subclasses the distance
    // properties as well.
    TOOVar FBorderObj;
    TOONotifyEvent FOnChange;

    // Each side passes its property name as a literal rather than through a name table, and the
    // subclasses add their distance names the same way through GetInt and SetInt.
    TOpenBorderLine Left() const { return GetLine("LeftBorder"); }
    void SetLeft(const TOpenBorderLine& AValue) { SetLine("LeftBorder", AValue); }
    TOpenBorderLine Right() const { return GetLine("RightBorder"); }
    void SetRight(const TOpenBorderLine& AValue) { SetLine("RightBorder", AValue); }
    TOpenBorderLine Top() const { return GetLine("TopBorder"); }
    void SetTop(const TOpenBorderLine& AValue) { SetLine("TopBorder", AValue); }
    TOpenBorderLine Bottom() const { return GetLine("BottomBorder"); }
    void SetBottom(const TOpenBorderLine& AValue) { SetLine("BottomBorder", AValue); }

protected:
    // Protected so that TOOBorderDistance and TOOHeaderBorderDistance, which differ only in the
    // distance property names, share one implementation of each read and write.
    TOpenBorderLine GetLine(const char* AName) const;
    void SetLine(const char* AName, const TOpenBorderLine& AValue);
    int GetInt(const char* AName) const;
    void SetInt(const char* AName, int AValue);
    void DoChange()
    {
        // An unset handler makes this a no-op; the sender passed is this border object, not the
        // office object it holds.
        if (FOnChange)
            FOnChange(this);
    }
};

// Borders with the distances "LeftDistance" ... "BottomDistance".
class TOOBorderDistance : public TOOBorder
{
public:
    // The same accessor names map to different properties than in TOOHeaderBorderDistance:
    // SetTopDistance(100) here writes "TopDistance", and there it writes "TopBorderDistance".
    int LeftDistance() const { return GetInt("LeftDistance"); }
    void SetLeftDistance(int AValue) { SetInt("LeftDistance", AValue); }
    int RightDistance() const { return GetInt("RightDistance"); }
    void SetRightDistance(int AValue) { SetInt("RightDistance", AValue); }
    int TopDistance() const { return GetInt("TopDistance"); }
    void SetTopDistance(int AValue) { SetInt("TopDistance", AValue); }
    int BottomDistance() const { return GetInt("BottomDistance"); }
    void SetBottomDistance(int AValue) { SetInt("BottomDistance", AValue); }
};

// Borders with the distances "LeftBorderDistance" ... "BottomBorderDistance".
class TOOHeaderBorderDistance : public TOOBorder
{
public:
    int LeftDistance() const { return GetInt("LeftBorderDistance"); }
    void SetLeftDistance(int AValue) { SetInt("LeftBorderDistance", AValue); }
    int RightDistance() const { return GetInt("RightBorderDistance"); }
    void SetRightDistance(int AValue) { SetInt("RightBorderDistance", AValue); }
    int TopDistance() const { return GetInt("TopBorderDistance"); }
    void SetTopDistance(int AValue) { SetInt("TopBorderDistance", AValue); }
    int BottomDistance() const { return GetInt("BottomBorderDistance"); }
    void SetBottomDistance(int AValue) { SetInt("BottomBorderDistance", AValue); }
};

// The six lines of the struct property "TableBorder" of a table or range.
class TOOTableBorder
{
public:
    virtual ~TOOTableBorder() = default;
    // Reset clears only FTableBorderObj.
    virtual void Reset() { FTableBorderObj.clear(); }

    // The table or range holding the "TableBorder" struct; unlike the other property classes in
    // this header, this class has no FOnChange member.
    TOOVar FTableBorderObj;

    // Line indexes: Left, Right, Top, Bottom, Horizontal, Vertical.
    TOpenBorderLine Left() const { return GetLine(0); }
    void SetLeft(const TOpenBorderLine& AValue) { SetLine(0, AValue); }
    TOpenBorderLine Right() const { return GetLine(1); }
    void SetRight(const TOpenBorderLine& AValue) { SetLine(1, AValue); }
    TOpenBorderLine Top() const { return GetLine(2); }
    void SetTop(const TOpenBorderLine& AValue) { SetLine(2, AValue); }
    TOpenBorderLine Bottom() const { return GetLine(3); }
    void SetBottom(const TOpenBorderLine& AValue) { SetLine(3, AValue); }
    TOpenBorderLine Horizontal() const { return GetLine(4); }
    void SetHorizontal(const TOpenBorderLine& AValue) { SetLine(4, AValue); }
    TOpenBorderLine Vertical() const { return GetLine(5); }
    void SetVertical(const TOpenBorderLine& AValue) { SetLine(5, AValue); }

    // Draws Value on the lines Lines names and clears the others.
    void SetAll(const TOpenBorderLine& AValue, TOpenTB ALines);

private:
    // The lines are fields of one struct property rather than separate properties, so they are
    // addressed by the indexes listed above instead of by name.
    TOpenBorderLine GetLine(int AIndex) const;
    void SetLine(int AIndex, const TOpenBorderLine& AValue);
};

// Character properties: the UNO property "Char" + the name.
class TOOCharProperties
{
public:
    virtual ~TOOCharProperties() = default;
    // Reset clears only FCharPropertiesObj; the FOnChange handler is kept.
    virtual void Reset() { FCharPropertiesObj.clear(); }

    TOOVar FCharPropertiesObj;
    TOONotifyEvent FOnChange;

    // Each accessor name is the property name without its "Char" prefix, so FontName reads
    // "CharFontName" and SetWeight writes "CharWeight".
    QString FontName() const;
    void SetFontName(const QString& AValue);
    QString FontStyleName() const;
    void SetFontStyleName(const QString& AValue);
    TColor Color() const;
    void SetColor(TColor AValue);
    int Escapement() const;
    void SetEscapement(int AValue);
    // Points, read rounded half to even.
    int Height() const;
    // SetHeight also takes whole points, so a height of 10.5 points set in the office reads back
    // as 10, and one of 11.5 as 12.
    void SetHeight(int AValue);
    TOpenFU Underline() const;
    void SetUnderline(TOpenFU AValue);
    int Weight() const;
    void SetWeight(int AValue);
    TOpenFP Posture() const;
    void SetPosture(TOpenFP AValue);
    bool AutoKerning() const;
    void SetAutoKerning(bool AValue);
    TColor BackColor() const;
    void SetBackColor(TColor AValue);
    bool BackColorTransparent() const;
    void SetBackColorTransparent(bool AValue);
    TOpenCM CaseMap() const;
    void SetCaseMap(TOpenCM AValue);
    bool CrossedOut() const;
    void SetCrossedOut(bool AValue);
    bool Flash() const;
    void SetFlash(bool AValue);
    TOpenFS Strikeout() const;
    void SetStrikeout(TOpenFS AValue);
    bool WordMode() const;
    void SetWordMode(bool AValue);
    int Kerning() const;
    void SetKerning(int AValue);
    bool KeepTogether() const;
    void SetKeepTogether(bool AValue);
    bool NoLineBreak() const;
    void SetNoLineBreak(bool AValue);
    bool Shadowed() const;
    void SetShadowed(bool AValue);
    QString StyleName() const;
    void SetStyleName(const QString& AValue);
    bool Contoured() const;
    void SetContoured(bool AValue);
    bool CombineIsOn() const;
    void SetCombineIsOn(bool AValue);
    QString CombinePrefix() const;
    void SetCombinePrefix(const QString& AValue);
    QString CombineSuffix() const;
    void SetCombineSuffix(const QString& AValue);
    TOpenFE Emphasis() const;
    void SetEmphasis(TOpenFE AValue);
    TOpenFR Relief() const;
    void SetRelief(TOpenFR AValue);
    int Rotation() const;
    void SetRotation(int AValue);
    bool RotationIsFitToLine() const;
    void SetRotationIsFitToLine(bool AValue);
    int ScaleWidth() const;
    void SetScaleWidth(int AValue);
    int EscapementHeight() const;
    void SetEscapementHeight(int AValue);
    bool NoHyphenation() const;
    void SetNoHyphenation(bool AValue);
    TColor UnderlineColor() const;
    void SetUnderlineColor(TColor AValue);
    bool UnderlineHasColor() const;
    void SetUnderlineHasColor(bool AValue);
    bool Hidden() const;
    void SetHidden(bool AValue);

private:
    // Get and Put take the full property name and carry the value as a UNO Any, which leaves the
    // conversion to each accessor's own type, such as TColor or a TOpen enum, to the accessor.
    css::uno::Any Get(const char* AName) const;
    void Put(const char* AName, const css::uno::Any& AValue);
};

// Paragraph properties.
class TOOParaProperties
{
public:
    // The constructor and destructor are only declared here, because the class owns its margin and
    // border objects through std::unique_ptr.
    TOOParaProperties();
    virtual ~TOOParaProperties();
    virtual void Reset();

    TOOVar FParaPropertiesObj;
    TOONotifyEvent FOnChange;

    // LastLineAlignment uses the same TOpenPHA type as HoriAlignment, so the same values serve
    // both.
    TOpenPHA HoriAlignment() const;
    void SetHoriAlignment(TOpenPHA AValue);
    TOpenPVA VertAlignment() const;
    void SetVertAlignment(TOpenPVA AValue);
    TOpenPHA LastLineAlignment() const;
    void SetLastLineAlignment(TOpenPHA AValue);
    TOpenLineSpacing LineSpacing() const;
    void SetLineSpacing(const TOpenLineSpacing& AValue);
    TColor BackColor() const;
    void SetBackColor(TColor AValue);
    bool BackColorTransparent() const;
    void SetBackColorTransparent(bool AValue);
    int FirstLineIndent() const;
    void SetFirstLineIndent(int AValue);
    bool IsAutoFirstLineIndent() const;
    void SetIsAutoFirstLineIndent(bool AValue);
    bool ExpandSingleWord() const;
    void SetExpandSingleWord(bool AValue);
    // The owned margin object, pointed at the held object.
    TOOParaMargin* Margin();
    bool LineNumberCount() const;
    void SetLineNumberCount(bool AValue);
    int LineNumberStartValue() const;
    void SetLineNumberStartValue(int AValue);
    QString PageDescName() const;
    void SetPageDescName(const QString& AValue);
    int PageNumberOffset() const;
    void SetPageNumberOffset(int AValue);
    bool RegisterModeActive() const;
    void SetRegisterModeActive(bool AValue);
    QString StyleName() const;
    void SetStyleName(const QString& AValue);
    // PageStyleName has no setter, so this class can only read it.
    QString PageStyleName() const;
    TOpenDropCapFormat DropCapFormat() const;
    void SetDropCapFormat(const TOpenDropCapFormat& AValue);
    bool DropCapWholeWord() const;
    void SetDropCapWholeWord(bool AValue);
    QString DropCapCharStyleName() const;
    void SetDropCapCharStyleName(const QString& AValue);
    bool KeepTogether() const;
    void SetKeepTogether(bool AValue);
    bool Split() const;
    void SetSplit(bool AValue);
    int NumberingLevel() const;
    void SetNumberingLevel(int AValue);
    int NumberingStartValue() const;
    void SetNumberingStartValue(int AValue);
    bool IsNumberingRestart() const;
    void SetIsNumberingRestart(bool AValue);
    QString NumberingStyleName() const;
    void SetNumberingStyleName(const QString& AValue);
    int Orphans() const;
    void SetOrphans(int AValue);
    int Widows() const;
    void SetWidows(int AValue);
    TOpenShadowFormat ShadowFormat() const;
    void SetShadowFormat(const TOpenShadowFormat& AValue);
    // The owned border object, pointed at the held object.
    TOOBorderDistance* Border();
    int BorderDistance() const;
    void SetBorderDistance(int AValue);
    TOpenBT BreakType() const;
    void SetBreakType(TOpenBT AValue);
    bool IsHyphenation() const;
    void SetIsHyphenation(bool AValue);
    int HyphenationMaxHyphens() const;
    void SetHyphenationMaxHyphens(int AValue);
    int HyphenationMaxLeadingChars() const;
    void SetHyphenationMaxLeadingChars(int AValue);
    int HyphenationMaxTrailingChars() const;
    void SetHyphenationMaxTrailingChars(int AValue);
    bool IsConnectBorder() const;
    void SetIsConnectBorder(bool AValue);

private:
    css::uno::Any Get(const char* AName) const;
    void Put(const char* AName, const css::uno::Any& AValue);
    // Does nothing when no handler is set; the sender is this object.
    void DoChange()
    {
        if (FOnChange)
            FOnChange(this);
    }
    // Owned sub-objects that Margin() and Border() hand out as raw pointers.
    std::unique_ptr<TOOParaMargin> FParaMargin;
    std::unique_ptr<TOOBorderDistance> FBorder;
};

// Holds the document for number-format services.
class TOONumberFormats
{
public:
    virtual ~TOONumberFormats() = default;
    // Reset clears only FDocument.
    virtual void Reset() { FDocument.clear(); }
    TOOVar FDocument;
};

// Border-line structs and shadow formats as the office takes them.
css::uno::Any OOBorderLineAny(const TOpenBorderLine& ALine);
// Each builds the complete struct into one Any, so a write replaces every field of a border line
// or shadow format at once.
css::uno::Any OOShadowFormatAny(const TOpenShadowFormat& AValue);
// A border line read with one property read per field.
TOpenBorderLine OOReadBorderLine(const TOOVar& AObj, const char* AName);
// A shadow format read with one property read per field.
TOpenShadowFormat OOReadShadowFormat(const TOOVar& AObj, const char* AName);

// Holds the document for locale services.
class TOOGlobalLocale
{
public:
    virtual ~TOOGlobalLocale() = default;
    // Reset clears only FDocument, as in TOONumberFormats.
    virtual void Reset() { FDocument.clear(); }
    TOOVar FDocument;
};
