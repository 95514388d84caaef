/*
 * Maps the drawing-shape wrapper classes onto UNO shape properties: most getters and setters are
 * generated by OO_IMPL as one property read or write on the held object, converted through the
 * small Any helpers below. Struct-valued properties such as the line dash, gradients, hatch,
 * transformation matrix and measure points are copied field by field, and StructOf throws on a
 * type mismatch. TOOBaseShape owns line, text, shadow and fill sub-objects that work on their own
 * FObj, and its Reset clears them together with the shape. TOOShText::Cursor caches a text cursor
 * keyed on the shape's name and service name. TOOBaseShapes counts and indexes only those
 * draw-page shapes whose service name equals FSType.
 */
#include "office/unOOShapes.h"

#include <com/sun/star/awt/Gradient.hpp>
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/CircleKind.hpp>
#include <com/sun/star/drawing/ColorMode.hpp>
#include <com/sun/star/drawing/DashStyle.hpp>
#include <com/sun/star/drawing/FillStyle.hpp>
#include <com/sun/star/drawing/Hatch.hpp>
#include <com/sun/star/drawing/HatchStyle.hpp>
#include <com/sun/star/drawing/HomogenMatrix3.hpp>
#include <com/sun/star/drawing/LineDash.hpp>
#include <com/sun/star/drawing/LineJoint.hpp>
#include <com/sun/star/drawing/LineStyle.hpp>
#include <com/sun/star/drawing/MeasureKind.hpp>
#include <com/sun/star/drawing/MeasureTextHorzPos.hpp>
#include <com/sun/star/drawing/MeasureTextVertPos.hpp>
#include <com/sun/star/drawing/TextAnimationDirection.hpp>
#include <com/sun/star/drawing/TextAnimationKind.hpp>
#include <com/sun/star/drawing/TextFitToSizeType.hpp>
#include <com/sun/star/drawing/TextHorizontalAdjust.hpp>
#include <com/sun/star/drawing/TextVerticalAdjust.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapeDescriptor.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextRange.hpp>

using namespace css;
using uno::Any;

namespace {
// The Any helpers fix the UNO integer width per property: AnyB and AnyD pass the value through,
// AnyL makes a 32-bit sal_Int32 and AnyS a 16-bit sal_Int16, so values given to AnyS properties
// such as the transparences and animation counts must lie in -32768..32767.
Any AnyB(bool AValue)
{
    return Any(AValue);
}
Any AnyL(int AValue)
{
    return Any(static_cast<sal_Int32>(AValue));
}
Any AnyS(int AValue)
{
    return Any(static_cast<sal_Int16>(AValue));
}
// Colours go out through OOColorToUno and come back through OOColorFromUno in GetC, unlike the
// colours inside gradients and hatches, which are cast directly.
Any AnyC(TColor AValue)
{
    return Any(OOColorToUno(AValue));
}
Any AnyStr(const QString& AValue)
{
    return Any(OOStr(AValue));
}
Any AnyD(double AValue)
{
    return Any(AValue);
}
// These are the FromAny side of OO_IMPL; enum properties are read through GetI too, and OO_IMPL
// then casts the int to the TOpen enum type.
bool GetB(const Any& AValue)
{
    return OOAnyToBool(AValue);
}
int GetI(const Any& AValue)
{
    return static_cast<int>(OOAnyToInt(AValue));
}
TColor GetC(const Any& AValue)
{
    return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(AValue)));
}
QString GetStr(const Any& AValue)
{
    return OOAnyToString(AValue);
}
double GetD(const Any& AValue)
{
    return OOAnyToDouble(AValue);
}
// The shape's service name (getShapeType, which the office marks deprecated
// but still answers).
QString ShapeTypeOf(const TOOVar& AShape)
{
    // The interface is queried on each call, so every ShapeTypeOf costs one query and one UNO
    // call; the collection loops at the end of the file run it once per page shape.
    const auto d = OOQuery<drawing::XShapeDescriptor>(AShape, "XShapeDescriptor");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return OOQStr(OOCall([&] { return d->getShapeType(); }));
#pragma GCC diagnostic pop
}
// Extracts a UNO struct from an Any; when the Any holds any other type, an empty one included, it
// throws EOleException naming AName instead of returning the default-constructed struct.
template <typename S> S StructOf(const Any& AValue, const char* AName)
{
    S s;
    if (!(AValue >>= s))
        throw EOleException(
            QStringLiteral("Type mismatch: %1 is not the expected struct.").arg(QLatin1String(AName)));
    return s;
}
} // namespace

// Generates a getter Name() and a setter SetName(Type) for one UNO property: the getter reads Uno
// from Field, converts with FromAny and casts to Type, and the setter converts with ToAny and
// writes. For example, the Width line below gives Width() returning GetI of "LineWidth" on FObj,
// and SetWidth writing AnyL of the value. For enums, ToAny is OOEnum of the UNO enum and FromAny
// is GetI, so the TOpen enum values are taken as the UNO enum's ordinals.
#define OO_IMPL(Class, Type, Name, Uno, Field, ToAny, FromAny)                                               \
    Type Class::Name() const                                                                                 \
    {                                                                                                        \
        return static_cast<Type>(FromAny(OOGetProp(Field, Uno)));                                            \
    }                                                                                                        \
    void Class::Set##Name(Type AValue)                                                                       \
    {                                                                                                        \
        OOSetProp(Field, Uno, ToAny(AValue));                                                                \
    }

// ---------------------------------------------------------------------------
// Line

OO_IMPL(TOOBaseShLine, TColor, Color, "LineColor", FObj, AnyC, GetC)
OO_IMPL(TOOBaseShLine, int, Width, "LineWidth", FObj, AnyL, GetI)
OO_IMPL(TOOBaseShLine, int, Transparence, "LineTransparence", FObj, AnyS, GetI)
OO_IMPL(TOOBaseShLine, TOpenSLS, Style, "LineStyle", FObj, OOEnum<drawing::LineStyle>, GetI)
OO_IMPL(TOOBaseShLine, QString, DashName, "LineDashName", FObj, AnyStr, GetStr)
OO_IMPL(TOOBaseShLine, TOpenSLJ, Joint, "LineJoint", FObj, OOEnum<drawing::LineJoint>, GetI)
OO_IMPL(TOOShLine, QString, StartName, "LineStartName", FObj, AnyStr, GetStr)
OO_IMPL(TOOShLine, QString, EndName, "LineEndName", FObj, AnyStr, GetStr)
OO_IMPL(TOOShLine, bool, StartCenter, "LineStartCenter", FObj, AnyB, GetB)
OO_IMPL(TOOShLine, bool, EndCenter, "LineEndCenter", FObj, AnyB, GetB)
OO_IMPL(TOOShLine, int, StartWidth, "LineStartWidth", FObj, AnyL, GetI)
OO_IMPL(TOOShLine, int, EndWidth, "LineEndWidth", FObj, AnyL, GetI)

TOpenLineDash TOOBaseShLine::Dash() const
{
    // The whole LineDash struct comes in one read; StructOf throws if the property holds anything
    // else, and the UNO DashStyle is cast to TOpenSDS by its ordinal.
    const auto d = StructOf<drawing::LineDash>(OOGetProp(FObj, "LineDash"), "LineDash");
    return TOpenLineDash { static_cast<TOpenSDS>(d.Style), d.Dots, d.DotLen, d.Dashes, d.DashLen,
        d.Distance };
}

void TOOBaseShLine::SetDash(const TOpenLineDash& AValue)
{
    // The struct is built from scratch and written in one put, so all six fields are replaced
    // together; Dots and Dashes are narrowed to 16 bits, while the lengths and the distance pass
    // without a cast.
    drawing::LineDash d;
    d.Style = static_cast<drawing::DashStyle>(AValue.Style);
    d.Dots = static_cast<sal_Int16>(AValue.Dots);
    d.DotLen = AValue.DotLen;
    d.Dashes = static_cast<sal_Int16>(AValue.Dashes);
    d.DashLen = AValue.DashLen;
    d.Distance = AValue.Distance;
    OOSetProp(FObj, "LineDash", Any(d));
}

// ---------------------------------------------------------------------------
// Text

OO_IMPL(TOOShText, bool, AutoGrowWidth, "TextAutoGrowWidth", FObj, AnyB, GetB)
OO_IMPL(TOOShText, bool, AutoGrowHeight, "TextAutoGrowHeight", FObj, AnyB, GetB)
OO_IMPL(TOOShText, bool, ContourFrame, "TextContourFrame", FObj, AnyB, GetB)
OO_IMPL(TOOShText, bool, AnimationStartInside, "TextAnimationStartInside", FObj, AnyB, GetB)
OO_IMPL(TOOShText, bool, AnimationStopInside, "TextAnimationStopInside", FObj, AnyB, GetB)
OO_IMPL(TOOShText, TOpenSTF, FitToSize, "TextFitToSize", FObj, OOEnum<drawing::TextFitToSizeType>, GetI)
OO_IMPL(TOOShText, TOpenSHA, HoriAlignment, "TextHorizontalAdjust", FObj,
    OOEnum<drawing::TextHorizontalAdjust>, GetI)
OO_IMPL(
    TOOShText, TOpenSVA, VertAlignment, "TextVerticalAdjust", FObj, OOEnum<drawing::TextVerticalAdjust>, GetI)
OO_IMPL(TOOShText, int, LeftDistance, "TextLeftDistance", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, RightDistance, "TextRightDistance", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, UpperDistance, "TextUpperDistance", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, LowerDistance, "TextLowerDistance", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, MinimumFrameWidth, "TextMinimumFrameWidth", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, MinimumFrameHeight, "TextMinimumFrameHeight", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, MaximumFrameWidth, "TextMaximumFrameWidth", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, MaximumFrameHeight, "TextMaximumFrameHeight", FObj, AnyL, GetI)
OO_IMPL(TOOShText, int, AnimationAmount, "TextAnimationAmount", FObj, AnyS, GetI)
OO_IMPL(TOOShText, int, AnimationCount, "TextAnimationCount", FObj, AnyS, GetI)
OO_IMPL(TOOShText, int, AnimationDelay, "TextAnimationDelay", FObj, AnyS, GetI)
OO_IMPL(TOOShText, TOpenSAD, AnimationDirection, "TextAnimationDirection", FObj,
    OOEnum<drawing::TextAnimationDirection>, GetI)
OO_IMPL(
    TOOShText, TOpenSAK, AnimationKind, "TextAnimationKind", FObj, OOEnum<drawing::TextAnimationKind>, GetI)

TOOBaseTextCursor* TOOShText::Cursor()
{
    // The cached cursor is reused only while the shape's Name and service type both match those
    // recorded when it was built and it still holds an object; renaming the shape, for instance,
    // forces a new cursor. Both reads are made on every call, whether the cache is hit or not.
    const QString name = GetStr(OOGetProp(FObj, "Name"));
    const QString type = ShapeTypeOf(FObj);
    if (name == FOldName && type == FOldSType && FCursor->CursorObj().is())
        return FCursor.get();
    // The old cursor is dropped before rebuilding, so a throw from the query or from getText below
    // leaves no cursor from the earlier shape in place.
    FCursor->SetCursorObj(TOOVar());
    const auto range = OOQuery<text::XTextRange>(FObj, "XTextRange");
    const auto text = OOCall([&] { return range->getText(); });
    // A range that reports no XText raises a missing-interface error rather than calling
    // createTextCursor on a null reference.
    if (!text.is())
        OORaiseNoInterface("XText");
    FCursor->SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
    // The cache key is stored only after a cursor was created, so a failed build leaves the
    // previous name and type recorded.
    FOldName = name;
    FOldSType = type;
    return FCursor.get();
}

// ---------------------------------------------------------------------------
// Shadow and fill

OO_IMPL(TOOShShadow, bool, Enable, "Shadow", FObj, AnyB, GetB)
OO_IMPL(TOOShShadow, TColor, Color, "ShadowColor", FObj, AnyC, GetC)
OO_IMPL(TOOShShadow, int, Transparence, "ShadowTransparence", FObj, AnyS, GetI)
OO_IMPL(TOOShShadow, int, XDistance, "ShadowXDistance", FObj, AnyL, GetI)
OO_IMPL(TOOShShadow, int, YDistance, "ShadowYDistance", FObj, AnyL, GetI)

OO_IMPL(TOOShFill, TOpenSFS, Style, "FillStyle", FObj, OOEnum<drawing::FillStyle>, GetI)
OO_IMPL(TOOShFill, TColor, Color, "FillColor", FObj, AnyC, GetC)
OO_IMPL(TOOShFill, int, Transparence, "FillTransparence", FObj, AnyS, GetI)
OO_IMPL(TOOShFill, QString, TransparenceGradientName, "FillTransparenceGradientName", FObj, AnyStr, GetStr)
OO_IMPL(TOOShFill, QString, GradientName, "FillGradientName", FObj, AnyStr, GetStr)
OO_IMPL(TOOShFill, QString, HatchName, "FillHatchName", FObj, AnyStr, GetStr)
OO_IMPL(TOOShFill, bool, Background, "FillBackground", FObj, AnyB, GetB)

namespace {
// The colours inside a gradient or hatch go as the plain integer.
TOpenGradient GradientFrom(const Any& AValue)
{
    // Read as one struct, with Style cast by ordinal to TOpenSGS; the angle, border, offsets,
    // intensities and step count are copied field for field.
    const auto g = StructOf<awt::Gradient>(AValue, "Gradient");
    return TOpenGradient { static_cast<TOpenSGS>(g.Style), static_cast<TColor>(g.StartColor),
        static_cast<TColor>(g.EndColor), g.Angle, g.Border, g.XOffset, g.YOffset, g.StartIntensity,
        g.EndIntensity, g.StepCount };
}
Any GradientAny(const TOpenGradient& AValue)
{
    // Every numeric field except the two colours is narrowed to 16 bits; the colours stay 32-bit
    // integers, and the result goes out as one struct put.
    awt::Gradient g;
    g.Style = static_cast<awt::GradientStyle>(AValue.Style);
    g.StartColor = static_cast<sal_Int32>(AValue.StartColor);
    g.EndColor = static_cast<sal_Int32>(AValue.EndColor);
    g.Angle = static_cast<sal_Int16>(AValue.Angle);
    g.Border = static_cast<sal_Int16>(AValue.Border);
    g.XOffset = static_cast<sal_Int16>(AValue.XOffset);
    g.YOffset = static_cast<sal_Int16>(AValue.YOffset);
    g.StartIntensity = static_cast<sal_Int16>(AValue.StartIntensity);
    g.EndIntensity = static_cast<sal_Int16>(AValue.EndIntensity);
    g.StepCount = static_cast<sal_Int16>(AValue.StepCount);
    return Any(g);
}
} // namespace

// Uses the same Gradient struct as Gradient(), only on the transparence property, so both share
// GradientFrom and GradientAny.
TOpenGradient TOOShFill::TransparenceGradient() const
{
    return GradientFrom(OOGetProp(FObj, "FillTransparenceGradient"));
}

void TOOShFill::SetTransparenceGradient(const TOpenGradient& AValue)
{
    OOSetProp(FObj, "FillTransparenceGradient", GradientAny(AValue));
}

TOpenGradient TOOShFill::Gradient() const
{
    return GradientFrom(OOGetProp(FObj, "FillGradient"));
}

void TOOShFill::SetGradient(const TOpenGradient& AValue)
{
    OOSetProp(FObj, "FillGradient", GradientAny(AValue));
}

TOpenHatch TOOShFill::Hatch() const
{
    // Distance and Angle are copied without a cast, and Style goes to TOpenSHS by its ordinal.
    const auto h = StructOf<drawing::Hatch>(OOGetProp(FObj, "FillHatch"), "Hatch");
    return TOpenHatch { static_cast<TOpenSHS>(h.Style), static_cast<TColor>(h.Color), h.Distance, h.Angle };
}

void TOOShFill::SetHatch(const TOpenHatch& AValue)
{
    // Written as one struct, so style, colour, distance and angle change together.
    drawing::Hatch h;
    h.Style = static_cast<drawing::HatchStyle>(AValue.Style);
    h.Color = static_cast<sal_Int32>(AValue.Color);
    h.Distance = AValue.Distance;
    h.Angle = AValue.Angle;
    OOSetProp(FObj, "FillHatch", Any(h));
}

// ---------------------------------------------------------------------------
// Shapes

TOOBaseShape::TOOBaseShape()
    : FLine(std::make_unique<TOOShLine>())
    , FText(std::make_unique<TOOShText>())
    , FShadow(std::make_unique<TOOShShadow>())
    , FFill(std::make_unique<TOOShFill>())
{
}

// Releases the four sub-objects in the reverse of the order the constructor creates them.
TOOBaseShape::~TOOBaseShape()
{
    FFill.reset();
    FShadow.reset();
    FText.reset();
    FLine.reset();
}

void TOOBaseShape::Reset()
{
    // Calls each sub-object's Reset but does not reset the unique_ptrs, so the same four
    // sub-objects are reused for the next shape.
    FShapeObj.clear();
    FLine->Reset();
    FText->Reset();
    FShadow->Reset();
    FFill->Reset();
}

QString TOOBaseShape::ShapeType() const
{
    // This is the same descriptor lookup the collections use to filter by FSType.
    return ShapeTypeOf(FShapeObj);
}

OO_IMPL(TOOBaseShape, QString, Name, "Name", FShapeObj, AnyStr, GetStr)
OO_IMPL(TOOBaseShape, bool, PositionProtect, "MoveProtect", FShapeObj, AnyB, GetB)
OO_IMPL(TOOBaseShape, bool, SizeProtect, "SizeProtect", FShapeObj, AnyB, GetB)
OO_IMPL(TOOBaseShape, bool, Printable, "Printable", FShapeObj, AnyB, GetB)

namespace {

// Runs AProc on the shape's XShape interface.
template <class F> auto OnXShape(const TOOVar& AShape, F&& AProc)
{
    // XShape is queried anew on each call and AProc runs inside OOCall; the result is whatever
    // AProc returns, which is nothing for the setters.
    const auto shape = OOQuery<drawing::XShape>(AShape, "XShape");
    return OOCall([&] { return AProc(*shape); });
}

} // namespace

TOpenPoint TOOBaseShape::Position() const
{
    // Position and size go through the XShape interface rather than a property read, unlike the
    // measure shape's start and end points.
    const awt::Point p = OnXShape(FShapeObj, [](drawing::XShape& AShape) { return AShape.getPosition(); });
    return TOpenPoint { p.X, p.Y };
}

void TOOBaseShape::SetPosition(const TOpenPoint& AValue)
{
    OnXShape(FShapeObj, [&](drawing::XShape& AShape) { AShape.setPosition(awt::Point(AValue.X, AValue.Y)); });
}

TOpenSize TOOBaseShape::Size() const
{
    const awt::Size z = OnXShape(FShapeObj, [](drawing::XShape& AShape) { return AShape.getSize(); });
    return TOpenSize { z.Width, z.Height };
}

void TOOBaseShape::SetSize(const TOpenSize& AValue)
{
    OnXShape(
        FShapeObj, [&](drawing::XShape& AShape) { AShape.setSize(awt::Size(AValue.Width, AValue.Height)); });
}

TOpenMatrix TOOBaseShape::Transformation() const
{
    // The 3x3 matrix is copied row by row: Line1 to Line3 become L1 to L3, and Column1 to Column3
    // become C1 to C3 of each row.
    const auto m
        = StructOf<drawing::HomogenMatrix3>(OOGetProp(FShapeObj, "Transformation"), "HomogenMatrix3");
    return TOpenMatrix { { m.Line1.Column1, m.Line1.Column2, m.Line1.Column3 },
        { m.Line2.Column1, m.Line2.Column2, m.Line2.Column3 },
        { m.Line3.Column1, m.Line3.Column2, m.Line3.Column3 } };
}

void TOOBaseShape::SetTransformation(const TOpenMatrix& AValue)
{
    // Maps back the same way, L1.C1 into Line1.Column1 and so on, and writes the whole matrix in
    // one put.
    drawing::HomogenMatrix3 m;
    m.Line1 = drawing::HomogenMatrixLine3(AValue.L1.C1, AValue.L1.C2, AValue.L1.C3);
    m.Line2 = drawing::HomogenMatrixLine3(AValue.L2.C1, AValue.L2.C2, AValue.L2.C3);
    m.Line3 = drawing::HomogenMatrixLine3(AValue.L3.C1, AValue.L3.C2, AValue.L3.C3);
    OOSetProp(FShapeObj, "Transformation", Any(m));
}

OO_IMPL(TOOTextShape, int, CornerRadius, "CornerRadius", FShapeObj, AnyL, GetI)
OO_IMPL(TOORectangleShape, int, CornerRadius, "CornerRadius", FShapeObj, AnyL, GetI)
OO_IMPL(TOOEllipseShape, TOpenSCK, Kind, "CircleKind", FShapeObj, OOEnum<drawing::CircleKind>, GetI)
OO_IMPL(TOOEllipseShape, int, StartAngle, "CircleStartAngle", FShapeObj, AnyL, GetI)
OO_IMPL(TOOEllipseShape, int, EndAngle, "CircleEndAngle", FShapeObj, AnyL, GetI)
OO_IMPL(TOOGraphicShape, int, Transparence, "Transparency", FShapeObj, AnyS, GetI)
OO_IMPL(TOOGraphicShape, int, AdjustLuminance, "AdjustLuminance", FShapeObj, AnyS, GetI)
OO_IMPL(TOOGraphicShape, int, AdjustContrast, "AdjustContrast", FShapeObj, AnyS, GetI)
OO_IMPL(TOOGraphicShape, int, AdjustRed, "AdjustRed", FShapeObj, AnyS, GetI)
OO_IMPL(TOOGraphicShape, int, AdjustGreen, "AdjustGreen", FShapeObj, AnyS, GetI)
OO_IMPL(TOOGraphicShape, int, AdjustBlue, "AdjustBlue", FShapeObj, AnyS, GetI)
OO_IMPL(TOOGraphicShape, double, Gamma, "Gamma", FShapeObj, AnyD, GetD)
// A graphic object shape names its colour mode "GraphicColorMode".
OO_IMPL(TOOGraphicShape, TOpenCR, ColorMode, "GraphicColorMode", FShapeObj, OOEnum<drawing::ColorMode>, GetI)

namespace {
// StructOf throws when the property does not hold an awt::Point.
TOpenPoint PointOf(const Any& AValue)
{
    const auto p = StructOf<awt::Point>(AValue, "Point");
    return TOpenPoint { p.X, p.Y };
}
} // namespace

TOpenPoint TOOMeasureShape::StartPosition() const
{
    return PointOf(OOGetProp(FShapeObj, "StartPosition"));
}

void TOOMeasureShape::SetStartPosition(const TOpenPoint& AValue)
{
    // The point is written as the struct property, not through XShape::setPosition.
    OOSetProp(FShapeObj, "StartPosition", Any(awt::Point(AValue.X, AValue.Y)));
}

TOpenPoint TOOMeasureShape::EndPosition() const
{
    return PointOf(OOGetProp(FShapeObj, "EndPosition"));
}

void TOOMeasureShape::SetEndPosition(const TOpenPoint& AValue)
{
    OOSetProp(FShapeObj, "EndPosition", Any(awt::Point(AValue.X, AValue.Y)));
}

OO_IMPL(TOOMeasureShape, bool, BelowReferenceEdge, "MeasureBelowReferenceEdge", FShapeObj, AnyB, GetB)
OO_IMPL(TOOMeasureShape, bool, ShowUnit, "MeasureShowUnit", FShapeObj, AnyB, GetB)
OO_IMPL(TOOMeasureShape, bool, TextAutoAngle, "MeasureTextAutoAngle", FShapeObj, AnyB, GetB)
OO_IMPL(TOOMeasureShape, bool, TextIsFixedAngle, "MeasureTextIsFixedAngle", FShapeObj, AnyB, GetB)
OO_IMPL(TOOMeasureShape, bool, TextRotate90, "MeasureTextRotate90", FShapeObj, AnyB, GetB)
OO_IMPL(TOOMeasureShape, bool, TextUpsideDown, "MeasureTextUpsideDown", FShapeObj, AnyB, GetB)
OO_IMPL(TOOMeasureShape, int, HelpLine1Length, "MeasureHelpLine1Length", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, HelpLine2Length, "MeasureHelpLine2Length", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, HelpLineDistance, "MeasureHelpLineDistance", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, HelpLineOverhang, "MeasureHelpLineOverhang", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, LineDistance, "MeasureLineDistance", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, Overhang, "MeasureOverhang", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, TextAutoAngleView, "MeasureTextAutoAngleView", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, TextFixedAngle, "MeasureTextFixedAngle", FShapeObj, AnyL, GetI)
OO_IMPL(TOOMeasureShape, int, DecimalPlaces, "MeasureDecimalPlaces", FShapeObj, AnyS, GetI)
OO_IMPL(TOOMeasureShape, TOpenSMK, Kind, "MeasureKind", FShapeObj, OOEnum<drawing::MeasureKind>, GetI)
OO_IMPL(TOOMeasureShape, TOpenSMH, TextHorizontalPosition, "MeasureTextHorizontalPosition", FShapeObj,
    OOEnum<drawing::MeasureTextHorzPos>, GetI)
OO_IMPL(TOOMeasureShape, TOpenSMV, TextVerticalPosition, "MeasureTextVerticalPosition", FShapeObj,
    OOEnum<drawing::MeasureTextVertPos>, GetI)
#undef OO_IMPL

// ---------------------------------------------------------------------------
// Collections

int TOOBaseShapes::Count() const
{
    // n is the last page index, so an empty page gives n = -1 and a count of 0. Every shape on the
    // page is fetched and its type compared with FSType; on a page of three shapes of which two
    // match, the loop visits indexes 0 to 2 and returns 2.
    const auto page = OOQuery<container::XIndexAccess>(FDrawPageObj, "XIndexAccess");
    const int n = OOCall([&] { return page->getCount(); }) - 1;
    if (n < 0)
        return 0;
    int count = 0;
    for (int i = 0; i <= n; ++i) {
        if (ShapeTypeOf(OOObject(OOCall([&] { return page->getByIndex(i); }))) == FSType)
            ++count;
    }
    return count;
}

TOOVar TOOBaseShapes::ShapeAt(int AIndex) const
{
    // AIndex counts only shapes whose type equals FSType, not page positions. With page types X,
    // Y, X and FSType X, AIndex 1 passes index 0 (seen becomes 1), ignores index 1 and returns the
    // shape at page index 2.
    const auto page = OOQuery<container::XIndexAccess>(FDrawPageObj, "XIndexAccess");
    const int count = OOCall([&] { return page->getCount(); });
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        const TOOVar shape = OOObject(OOCall([&] { return page->getByIndex(i); }));
        // The && short-circuits, so seen grows only for matching shapes, and its old value is
        // compared before the increment.
        if (ShapeTypeOf(shape) == FSType && seen++ == AIndex)
            return shape;
    }
    // Reached for a negative AIndex, or for one at or past the number of matching shapes, after
    // the whole page has been scanned.
    throw EOleException(QStringLiteral("There is no shape %1 of the kind %2.").arg(AIndex).arg(FSType));
}
