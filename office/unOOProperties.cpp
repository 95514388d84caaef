/*
 * Reads and writes formatting properties of office objects by their UNO property names. Small
 * helpers turn integers, flags, strings and colours into Any values of the exact UNO type each
 * property takes, and turn the office's values back into plain ones. The margin, border, table
 * border, character and paragraph classes each hold an object variable and pass every get and set
 * through OOGetProp and OOSetProp on it; struct-valued properties are extracted by StructOf, which
 * raises EOleException on a type mismatch. Setters report a change through FOnChange or DoChange
 * once the property is written. The paragraph class points its margin and border helpers at its
 * own object whenever they are asked for, and forwards their changes as its own.
 */
#include "office/unOOProperties.h"

#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/style/BreakType.hpp>
#include <com/sun/star/style/DropCapFormat.hpp>
#include <com/sun/star/style/LineSpacing.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/table/BorderLine.hpp>
#include <com/sun/star/table/ShadowFormat.hpp>
#include <com/sun/star/table/ShadowLocation.hpp>
#include <com/sun/star/table/TableBorder.hpp>

using css::uno::Any;

namespace {

// Narrows to the 16-bit UNO short, so only values in -32768..32767 keep their value through the
// cast.
Any Short(int AValue)
{
    return Any(static_cast<sal_Int16>(AValue));
}
// The 32-bit UNO long, which margin setters, TOOBorder::SetInt and several paragraph integers use.
Any Long(int AValue)
{
    return Any(static_cast<sal_Int32>(AValue));
}
// Signed 8-bit, so only -128..127 keep their value; this bounds EscapementHeight, Orphans and
// Widows.
Any Byte(int AValue)
{
    return Any(static_cast<sal_Int8>(AValue));
}
// For properties the office keeps as float, such as CharHeight and CharWeight; 12 is sent as 12.0.
Any Float(int AValue)
{
    return Any(static_cast<float>(AValue));
}
Any Bool(bool AValue)
{
    return Any(AValue);
}
Any Str(const QString& AValue)
{
    return Any(OOStr(AValue));
}
// Colours go out through OOColorToUno; ToColor below takes the Any's integer as a 32-bit value
// before OOColorFromUno maps it back.
Any ColorAny(TColor AValue)
{
    return Any(OOColorToUno(AValue));
}
int Int(const Any& AValue)
{
    return static_cast<int>(OOAnyToInt(AValue));
}
TColor ToColor(const Any& AValue)
{
    return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(AValue)));
}

// Only the four BorderLine fields are filled: the colour goes through OOColorToUno, and each width
// and the distance are cast to 16 bits.
css::table::BorderLine MakeLine(const TOpenBorderLine& ALine)
{
    css::table::BorderLine l;
    l.Color = OOColorToUno(ALine.Color);
    l.InnerLineWidth = static_cast<sal_Int16>(ALine.InnerLineWidth);
    l.OuterLineWidth = static_cast<sal_Int16>(ALine.OuterLineWidth);
    l.LineDistance = static_cast<sal_Int16>(ALine.LineDistance);
    return l;
}

// Struct values are read field by field from what the office returned: a
// BorderLine2 is a BorderLine with more fields.
template <typename S> S StructOf(const Any& AValue, const char* AName)
{
    S s;
    // Extraction fails for a void Any or an unrelated type, for example a long where a
    // ShadowFormat is wanted; the message then names both the returned type and the wanted one.
    if (!(AValue >>= s))
        throw EOleException(QStringLiteral("Type mismatch: %1 is not a %2.")
                                .arg(OOQStr(AValue.getValueTypeName()), QString::fromLatin1(AName)));
    return s;
}

// Index order shared by TOOMarginBase::Get and Set: 0 left, 1 right, 2 top, 3 bottom.
const char* const GMarginNames[] = { "LeftMargin", "RightMargin", "TopMargin", "BottomMargin" };
// Same order as GMarginNames, so one index means the same side for page and paragraph margins.
const char* const GParaMarginNames[]
    = { "ParaLeftMargin", "ParaRightMargin", "ParaTopMargin", "ParaBottomMargin" };

} // namespace

// Wraps MakeLine's struct for callers outside this file; TOOBorder::SetLine sends its lines this
// way.
Any OOBorderLineAny(const TOpenBorderLine& ALine)
{
    return Any(MakeLine(ALine));
}

Any OOShadowFormatAny(const TOpenShadowFormat& AValue)
{
    css::table::ShadowFormat s;
    // The location is cast straight across, so TOpenSF must list its values in the order of
    // css::table::ShadowLocation; ShadowWidth must fit 16 bits.
    s.Location = static_cast<css::table::ShadowLocation>(AValue.Location);
    s.ShadowWidth = static_cast<sal_Int16>(AValue.ShadowWidth);
    s.IsTransparent = AValue.IsTransparent;
    s.Color = OOColorToUno(AValue.Color);
    return Any(s);
}

TOpenShadowFormat OOReadShadowFormat(const TOOVar& AObj, const char* AName)
{
    TOpenShadowFormat r;
    // Each field fetches the property from the object again and extracts the whole struct before
    // taking its member; a type mismatch raises at the first field.
    r.Location
        = static_cast<TOpenSF>(StructOf<css::table::ShadowFormat>(OOGetProp(AObj, AName), AName).Location);
    r.ShadowWidth = StructOf<css::table::ShadowFormat>(OOGetProp(AObj, AName), AName).ShadowWidth;
    r.IsTransparent = StructOf<css::table::ShadowFormat>(OOGetProp(AObj, AName), AName).IsTransparent;
    r.Color = OOColorFromUno(StructOf<css::table::ShadowFormat>(OOGetProp(AObj, AName), AName).Color);
    return r;
}

// ---------------------------------------------------------------------------
// Margins and borders

TOOMargin::TOOMargin()
    : TOOMarginBase(GMarginNames)
{
}
TOOParaMargin::TOOParaMargin()
    : TOOMarginBase(GParaMarginNames)
{
}

// AIndex indexes FNames directly and must lie in 0..3; the office's value comes back through
// OOAnyToInt and is cast to int.
int TOOMarginBase::Get(int AIndex) const
{
    return Int(OOGetProp(FMarginObj, FNames[AIndex]));
}

void TOOMarginBase::Set(int AIndex, int AValue)
{
    OOSetProp(FMarginObj, FNames[AIndex], Long(AValue));
    // The callback runs only once OOSetProp has returned, so if the set raises, no one is
    // notified.
    if (FOnChange)
        FOnChange(this);
}

// Shared by TOOBorder::GetLine; like OOReadShadowFormat, each field reads and extracts the named
// property afresh.
TOpenBorderLine OOReadBorderLine(const TOOVar& AObj, const char* AName)
{
    TOpenBorderLine r;
    r.Color = OOColorFromUno(StructOf<css::table::BorderLine>(OOGetProp(AObj, AName), AName).Color);
    r.InnerLineWidth = StructOf<css::table::BorderLine>(OOGetProp(AObj, AName), AName).InnerLineWidth;
    r.OuterLineWidth = StructOf<css::table::BorderLine>(OOGetProp(AObj, AName), AName).OuterLineWidth;
    r.LineDistance = StructOf<css::table::BorderLine>(OOGetProp(AObj, AName), AName).LineDistance;
    return r;
}

TOpenBorderLine TOOBorder::GetLine(const char* AName) const
{
    return OOReadBorderLine(FBorderObj, AName);
}

void TOOBorder::SetLine(const char* AName, const TOpenBorderLine& AValue)
{
    // The line is sent as a plain css::table::BorderLine built by MakeLine; DoChange then reports
    // the change.
    OOSetProp(FBorderObj, AName, OOBorderLineAny(AValue));
    DoChange();
}

int TOOBorder::GetInt(const char* AName) const
{
    return Int(OOGetProp(FBorderObj, AName));
}

void TOOBorder::SetInt(const char* AName, int AValue)
{
    OOSetProp(FBorderObj, AName, Long(AValue));
    DoChange();
}

namespace {
// Maps 0..3 to the outer lines and 4 to the horizontal inner line; any other index, not only 5,
// falls to VerticalLine. FlagOf uses the same numbering, so a line and its validity flag stay
// paired.
css::table::BorderLine& LineOf(css::table::TableBorder& ABorder, int AIndex)
{
    switch (AIndex) {
    case 0:
        return ABorder.LeftLine;
    case 1:
        return ABorder.RightLine;
    case 2:
        return ABorder.TopLine;
    case 3:
        return ABorder.BottomLine;
    case 4:
        return ABorder.HorizontalLine;
    default:
        return ABorder.VerticalLine;
    }
}
sal_Bool& FlagOf(css::table::TableBorder& ABorder, int AIndex)
{
    switch (AIndex) {
    case 0:
        return ABorder.IsLeftLineValid;
    case 1:
        return ABorder.IsRightLineValid;
    case 2:
        return ABorder.IsTopLineValid;
    case 3:
        return ABorder.IsBottomLineValid;
    case 4:
        return ABorder.IsHorizontalLineValid;
    default:
        return ABorder.IsVerticalLineValid;
    }
}
} // namespace

TOpenBorderLine TOOTableBorder::GetLine(int AIndex) const
{
    // Each call fetches the TableBorder anew. The lambda's deduced return type drops the
    // reference, so it returns a copy of the chosen line rather than a reference into the local
    // struct.
    auto read = [&] {
        auto b = StructOf<css::table::TableBorder>(OOGetProp(FTableBorderObj, "TableBorder"), "TableBorder");
        return LineOf(b, AIndex);
    };
    TOpenBorderLine r;
    r.Color = OOColorFromUno(read().Color);
    r.InnerLineWidth = read().InnerLineWidth;
    r.OuterLineWidth = read().OuterLineWidth;
    r.LineDistance = read().LineDistance;
    return r;
}

void TOOTableBorder::SetLine(int AIndex, const TOpenBorderLine& AValue)
{
    // All validity flags and IsDistanceValid start false, and only the chosen line's flag is then
    // set. The struct sent therefore marks just that one line valid, and its other lines stay
    // default-constructed.
    css::table::TableBorder b;
    for (int i = 0; i < 6; ++i)
        FlagOf(b, i) = false;
    b.IsDistanceValid = false;
    LineOf(b, AIndex) = MakeLine(AValue);
    FlagOf(b, AIndex) = true;
    OOSetProp(FTableBorderObj, "TableBorder", Any(b));
}

// Worked case: otbOuterHori gives left, right, top, bottom and HorizontalLine the line, and
// VerticalLine the zero line. otbNone gives all six lines the zero line. Any value not tested
// below draws only the outer four.
void TOOTableBorder::SetAll(const TOpenBorderLine& AValue, TOpenTB ALines)
{
    const css::table::BorderLine l = MakeLine(AValue);
    const css::table::BorderLine z = MakeLine(TOpenBorderLine {});
    css::table::TableBorder b;
    const css::table::BorderLine& outer = ALines == otbNone ? z : l;
    b.LeftLine = outer;
    b.RightLine = outer;
    b.TopLine = outer;
    b.BottomLine = outer;
    b.HorizontalLine = (ALines == otbOuterHori || ALines == otbOuterHoriVert) ? l : z;
    b.VerticalLine = (ALines == otbOuterVert || ALines == otbOuterHoriVert) ? l : z;
    // All six flags are set, so lines that are not drawn are sent as valid zero lines instead of
    // being left out.
    for (int i = 0; i < 6; ++i)
        FlagOf(b, i) = true;
    b.IsDistanceValid = false;
    OOSetProp(FTableBorderObj, "TableBorder", Any(b));
}

// ---------------------------------------------------------------------------
// Character properties

Any TOOCharProperties::Get(const char* AName) const
{
    return OOGetProp(FCharPropertiesObj, AName);
}

void TOOCharProperties::Put(const char* AName, const Any& AValue)
{
    OOSetProp(FCharPropertiesObj, AName, AValue);
    // Notified with this only after the property is written; a failing write raises before this
    // point.
    if (FOnChange)
        FOnChange(this);
}

// Strings go out through OOStr and come back through OOAnyToString; booleans and colours in the
// next macros follow the same get and put path.
#define OO_CHAR_STR(Name, Uno)                                                                               \
    QString TOOCharProperties::Name() const                                                                  \
    {                                                                                                        \
        return OOAnyToString(Get(Uno));                                                                      \
    }                                                                                                        \
    void TOOCharProperties::Set##Name(const QString& AValue)                                                 \
    {                                                                                                        \
        Put(Uno, Str(AValue));                                                                               \
    }
#define OO_CHAR_BOOL(Name, Uno)                                                                              \
    bool TOOCharProperties::Name() const                                                                     \
    {                                                                                                        \
        return OOAnyToBool(Get(Uno));                                                                        \
    }                                                                                                        \
    void TOOCharProperties::Set##Name(bool AValue)                                                           \
    {                                                                                                        \
        Put(Uno, Bool(AValue));                                                                              \
    }
#define OO_CHAR_COLOR(Name, Uno)                                                                             \
    TColor TOOCharProperties::Name() const                                                                   \
    {                                                                                                        \
        return ToColor(Get(Uno));                                                                            \
    }                                                                                                        \
    void TOOCharProperties::Set##Name(TColor AValue)                                                         \
    {                                                                                                        \
        Put(Uno, ColorAny(AValue));                                                                          \
    }
// An integer or enumeration sent as the UNO type Make makes.
#define OO_CHAR_INT(Type, Name, Uno, Make)                                                                   \
    Type TOOCharProperties::Name() const                                                                     \
    {                                                                                                        \
        return static_cast<Type>(Int(Get(Uno)));                                                             \
    }                                                                                                        \
    void TOOCharProperties::Set##Name(Type AValue)                                                           \
    {                                                                                                        \
        Put(Uno, Make(static_cast<int>(AValue)));                                                            \
    }

namespace {
// Posture is sent as css::awt::FontSlant built by OOEnum, not as a plain number like the other
// character enumerations here, which use Short.
Any FontSlant(int AValue)
{
    return OOEnum<css::awt::FontSlant>(AValue);
}
} // namespace

// Each line expands to a getter and setter pair. Getters cast the read integer to the listed type,
// so an enumeration type depends on matching the office's numbering.
OO_CHAR_STR(FontName, "CharFontName")
OO_CHAR_STR(FontStyleName, "CharFontStyleName")
OO_CHAR_COLOR(Color, "CharColor")
OO_CHAR_INT(int, Escapement, "CharEscapement", Short)
OO_CHAR_INT(int, Height, "CharHeight", Float)
OO_CHAR_INT(TOpenFU, Underline, "CharUnderline", Short)
OO_CHAR_INT(int, Weight, "CharWeight", Float)
OO_CHAR_INT(TOpenFP, Posture, "CharPosture", FontSlant)
OO_CHAR_BOOL(AutoKerning, "CharAutoKerning")
OO_CHAR_COLOR(BackColor, "CharBackColor")
OO_CHAR_BOOL(BackColorTransparent, "CharBackTransparent")
OO_CHAR_INT(TOpenCM, CaseMap, "CharCaseMap", Short)
OO_CHAR_BOOL(CrossedOut, "CharCrossedOut")
OO_CHAR_BOOL(Flash, "CharFlash")
OO_CHAR_INT(TOpenFS, Strikeout, "CharStrikeout", Short)
OO_CHAR_BOOL(WordMode, "CharWordMode")
OO_CHAR_INT(int, Kerning, "CharKerning", Short)
OO_CHAR_BOOL(KeepTogether, "CharKeepTogether")
OO_CHAR_BOOL(NoLineBreak, "CharNoLineBreak")
OO_CHAR_BOOL(Shadowed, "CharShadowed")
OO_CHAR_STR(StyleName, "CharStyleName")
OO_CHAR_BOOL(Contoured, "CharContoured")
OO_CHAR_BOOL(CombineIsOn, "CharCombineIsOn")
OO_CHAR_STR(CombinePrefix, "CharCombinePrefix")
OO_CHAR_STR(CombineSuffix, "CharCombineSuffix")
OO_CHAR_INT(TOpenFE, Emphasis, "CharEmphasis", Short)
OO_CHAR_INT(TOpenFR, Relief, "CharRelief", Short)
OO_CHAR_INT(int, Rotation, "CharRotation", Short)
OO_CHAR_BOOL(RotationIsFitToLine, "CharRotationIsFitToLine")
OO_CHAR_INT(int, ScaleWidth, "CharScaleWidth", Short)
OO_CHAR_INT(int, EscapementHeight, "CharEscapementHeight", Byte)
OO_CHAR_BOOL(NoHyphenation, "CharNoHyphenation")
OO_CHAR_COLOR(UnderlineColor, "CharUnderlineColor")
OO_CHAR_BOOL(UnderlineHasColor, "CharUnderlineHasColor")
OO_CHAR_BOOL(Hidden, "CharHidden")

// ---------------------------------------------------------------------------
// Paragraph properties

TOOParaProperties::TOOParaProperties()
    : FParaMargin(std::make_unique<TOOParaMargin>())
    , FBorder(std::make_unique<TOOBorderDistance>())
{
    // Edits made through the margin and border helpers are reported as changes of the paragraph.
    // The lambdas capture this, so the helpers must not outlive this object.
    FParaMargin->FOnChange = [this](void*) { DoChange(); };
    FBorder->FOnChange = [this](void*) { DoChange(); };
}

// The helpers, whose callbacks capture this, are destroyed first, border before margin.
TOOParaProperties::~TOOParaProperties()
{
    FBorder.reset();
    FParaMargin.reset();
}

void TOOParaProperties::Reset()
{
    // Clears the object and resets both helpers; Margin and Border point them at the object again
    // when they are next asked for.
    FParaPropertiesObj.clear();
    FParaMargin->Reset();
    FBorder->Reset();
}

Any TOOParaProperties::Get(const char* AName) const
{
    return OOGetProp(FParaPropertiesObj, AName);
}

void TOOParaProperties::Put(const char* AName, const Any& AValue)
{
    OOSetProp(FParaPropertiesObj, AName, AValue);
    DoChange();
}

TOOParaMargin* TOOParaProperties::Margin()
{
    // Reassigned on every call, so the helper follows whatever object FParaPropertiesObj holds
    // now; the pointer returned stays owned by this object.
    FParaMargin->FMarginObj = FParaPropertiesObj;
    return FParaMargin.get();
}

TOOBorderDistance* TOOParaProperties::Border()
{
    // As in Margin, the helper is pointed at the current paragraph object each time.
    FBorder->FBorderObj = FParaPropertiesObj;
    return FBorder.get();
}

#define OO_PARA_STR(Name, Uno)                                                                               \
    QString TOOParaProperties::Name() const                                                                  \
    {                                                                                                        \
        return OOAnyToString(Get(Uno));                                                                      \
    }                                                                                                        \
    void TOOParaProperties::Set##Name(const QString& AValue)                                                 \
    {                                                                                                        \
        Put(Uno, Str(AValue));                                                                               \
    }
#define OO_PARA_BOOL(Name, Uno)                                                                              \
    bool TOOParaProperties::Name() const                                                                     \
    {                                                                                                        \
        return OOAnyToBool(Get(Uno));                                                                        \
    }                                                                                                        \
    void TOOParaProperties::Set##Name(bool AValue)                                                           \
    {                                                                                                        \
        Put(Uno, Bool(AValue));                                                                              \
    }
#define OO_PARA_INT(Type, Name, Uno, Make)                                                                   \
    Type TOOParaProperties::Name() const                                                                     \
    {                                                                                                        \
        return static_cast<Type>(Int(Get(Uno)));                                                             \
    }                                                                                                        \
    void TOOParaProperties::Set##Name(Type AValue)                                                           \
    {                                                                                                        \
        Put(Uno, Make(static_cast<int>(AValue)));                                                            \
    }

namespace {
Any ParaAdjust(int AValue)
{
    return OOEnum<css::style::ParagraphAdjust>(AValue);
}
Any BreakTypeAny(int AValue)
{
    return OOEnum<css::style::BreakType>(AValue);
}
} // namespace

// HoriAlignment and BreakType are sent as their UNO enumeration types. VertAlignment and
// LastLineAlignment go as 16-bit integers, even though LastLineAlignment shares TOpenPHA with
// HoriAlignment.
OO_PARA_INT(TOpenPHA, HoriAlignment, "ParaAdjust", ParaAdjust)
OO_PARA_INT(TOpenPVA, VertAlignment, "ParaVertAlignment", Short)
OO_PARA_INT(TOpenPHA, LastLineAlignment, "ParaLastLineAdjust", Short)
OO_PARA_BOOL(BackColorTransparent, "ParaBackTransparent")
OO_PARA_INT(int, FirstLineIndent, "ParaFirstLineIndent", Long)
OO_PARA_BOOL(IsAutoFirstLineIndent, "ParaIsAutoFirstLineIndent")
OO_PARA_BOOL(ExpandSingleWord, "ParaExpandSingleWord")
OO_PARA_BOOL(LineNumberCount, "ParaLineNumberCount")
OO_PARA_INT(int, LineNumberStartValue, "ParaLineNumberStartValue", Long)
OO_PARA_STR(PageDescName, "PageDescName")
OO_PARA_INT(int, PageNumberOffset, "PageNumberOffset", Short)
OO_PARA_BOOL(RegisterModeActive, "ParaRegisterModeActive")
OO_PARA_STR(StyleName, "ParaStyleName")
OO_PARA_BOOL(DropCapWholeWord, "DropCapWholeWord")
OO_PARA_STR(DropCapCharStyleName, "DropCapCharStyleName")
OO_PARA_BOOL(KeepTogether, "ParaKeepTogether")
OO_PARA_BOOL(Split, "ParaSplit")
OO_PARA_INT(int, NumberingLevel, "NumberingLevel", Short)
OO_PARA_INT(int, NumberingStartValue, "NumberingStartValue", Short)
OO_PARA_BOOL(IsNumberingRestart, "ParaIsNumberingRestart")
OO_PARA_STR(NumberingStyleName, "NumberingStyleName")
OO_PARA_INT(int, Orphans, "ParaOrphans", Byte)
OO_PARA_INT(int, Widows, "ParaWidows", Byte)
OO_PARA_INT(int, BorderDistance, "BorderDistance", Long)
OO_PARA_INT(TOpenBT, BreakType, "BreakType", BreakTypeAny)
OO_PARA_BOOL(IsHyphenation, "ParaIsHyphenation")
OO_PARA_INT(int, HyphenationMaxHyphens, "ParaHyphenationMaxHyphens", Short)
OO_PARA_INT(int, HyphenationMaxLeadingChars, "ParaHyphenationMaxLeadingChars", Short)
OO_PARA_INT(int, HyphenationMaxTrailingChars, "ParaHyphenationMaxTrailingChars", Short)
OO_PARA_BOOL(IsConnectBorder, "ParaIsConnectBorder")

TColor TOOParaProperties::BackColor() const
{
    return ToColor(Get("ParaBackColor"));
}

void TOOParaProperties::SetBackColor(TColor AValue)
{
    Put("ParaBackColor", ColorAny(AValue));
}

QString TOOParaProperties::PageStyleName() const
{
    return OOAnyToString(Get("PageStyleName"));
}

// Mode is cast to TOpenLS as it stands; Height is taken from the struct's 16-bit field.
TOpenLineSpacing TOOParaProperties::LineSpacing() const
{
    const auto s = StructOf<css::style::LineSpacing>(Get("ParaLineSpacing"), "LineSpacing");
    return TOpenLineSpacing { static_cast<TOpenLS>(s.Mode), s.Height };
}

// Mode and Height are both narrowed to 16 bits; Mode 0 with Height 100 sends a LineSpacing of {0,
// 100}.
void TOOParaProperties::SetLineSpacing(const TOpenLineSpacing& AValue)
{
    css::style::LineSpacing s;
    s.Mode = static_cast<sal_Int16>(AValue.Mode);
    s.Height = static_cast<sal_Int16>(AValue.Height);
    Put("ParaLineSpacing", Any(s));
}

TOpenDropCapFormat TOOParaProperties::DropCapFormat() const
{
    const auto s = StructOf<css::style::DropCapFormat>(Get("DropCapFormat"), "DropCapFormat");
    return TOpenDropCapFormat { s.Lines, s.Count, s.Distance };
}

// Lines and Count must fit a signed byte (-128..127) and Distance 16 bits. The whole DropCapFormat
// struct is replaced in one put.
void TOOParaProperties::SetDropCapFormat(const TOpenDropCapFormat& AValue)
{
    css::style::DropCapFormat s;
    s.Lines = static_cast<sal_Int8>(AValue.Lines);
    s.Count = static_cast<sal_Int8>(AValue.Count);
    s.Distance = static_cast<sal_Int16>(AValue.Distance);
    Put("DropCapFormat", Any(s));
}

TOpenShadowFormat TOOParaProperties::ShadowFormat() const
{
    const auto s = StructOf<css::table::ShadowFormat>(Get("ShadowFormat"), "ShadowFormat");
    // sal_Bool becomes bool, and the colour passes through OOColorFromUno, the same mapping
    // OOReadShadowFormat uses.
    return TOpenShadowFormat { static_cast<TOpenSF>(s.Location), s.ShadowWidth, bool(s.IsTransparent),
        OOColorFromUno(s.Color) };
}

void TOOParaProperties::SetShadowFormat(const TOpenShadowFormat& AValue)
{
    Put("ShadowFormat", OOShadowFormatAny(AValue));
}
