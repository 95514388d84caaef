// Drawing shapes on a sheet's draw page: one collection per kind, each
// counting the shapes of its kind and owning one item pointed at the shape
// asked for; shared wrappers for a shape's line, text, shadow and fill.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOCursors.h"

#include <memory>

// Declares a const getter called Name and a setter called SetName that takes Type by value; it is
// undefined after the shape classes, so the collection classes below cannot use it.
#define OO_DECL(Type, Name)                                                                                  \
    Type Name() const;                                                                                       \
    void Set##Name(Type AValue);

// Line properties reached through FObj; the owning shape writes its current shape object into FObj
// each time it hands this part out, and Reset only drops that reference.
class TOOBaseShLine
{
public:
    virtual ~TOOBaseShLine() = default;
    virtual void Reset() { FObj.clear(); }
    OO_DECL(TColor, Color)
    OO_DECL(int, Width)
    OO_DECL(int, Transparence)
    OO_DECL(TOpenSLS, Style)
    TOpenLineDash Dash() const;
    void SetDash(const TOpenLineDash& AValue);
    OO_DECL(QString, DashName)
    OO_DECL(TOpenSLJ, Joint)
    TOOVar FObj;
};

// The part type the shapes hand out for lines, so callers also reach the start and end arrow
// settings on top of the base line properties.
class TOOShLine : public TOOBaseShLine
{
public:
    OO_DECL(QString, StartName)
    OO_DECL(QString, EndName)
    OO_DECL(bool, StartCenter)
    OO_DECL(bool, EndCenter)
    OO_DECL(int, StartWidth)
    OO_DECL(int, EndWidth)
};

// The constructor creates the text cursor once and Reset only resets it, so a pointer returned by
// Cursor stays valid across Reset and rebinding.
class TOOShText
{
public:
    TOOShText()
        : FCursor(std::make_unique<TOOBaseTextCursor>())
    {
    }
    virtual ~TOOShText() = default;
    // Empties the remembered name and kind along with the shape reference and cursor, so none of
    // them still describes a shape after Reset.
    virtual void Reset()
    {
        FOldName.clear();
        FOldSType.clear();
        FObj.clear();
        FCursor->Reset();
    }
    OO_DECL(bool, AutoGrowWidth)
    OO_DECL(bool, AutoGrowHeight)
    OO_DECL(bool, ContourFrame)
    OO_DECL(bool, AnimationStartInside)
    OO_DECL(bool, AnimationStopInside)
    OO_DECL(TOpenSTF, FitToSize)
    OO_DECL(TOpenSHA, HoriAlignment)
    OO_DECL(TOpenSVA, VertAlignment)
    OO_DECL(int, LeftDistance)
    OO_DECL(int, RightDistance)
    OO_DECL(int, UpperDistance)
    OO_DECL(int, LowerDistance)
    OO_DECL(int, MinimumFrameWidth)
    OO_DECL(int, MinimumFrameHeight)
    OO_DECL(int, MaximumFrameWidth)
    OO_DECL(int, MaximumFrameHeight)
    OO_DECL(int, AnimationAmount)
    OO_DECL(int, AnimationCount)
    OO_DECL(int, AnimationDelay)
    OO_DECL(TOpenSAD, AnimationDirection)
    OO_DECL(TOpenSAK, AnimationKind)
    // A cursor on the shape's text, kept while its name and kind stay.
    TOOBaseTextCursor* Cursor();

    // Public so the owning shape's Bound can overwrite it before every access; it holds whatever
    // shape was current at that moment.
    TOOVar FObj;
    QString FOldName;
    QString FOldSType;

private:
    // Owned here and never null after construction.
    std::unique_ptr<TOOBaseTextCursor> FCursor;
};

class TOOShShadow
{
public:
    virtual ~TOOShShadow() = default;
    virtual void Reset() { FObj.clear(); }
    OO_DECL(bool, Enable)
    OO_DECL(TColor, Color)
    OO_DECL(int, Transparence)
    OO_DECL(int, XDistance)
    OO_DECL(int, YDistance)
    TOOVar FObj;
};

// Gradient and hatch can each be set either by a name or by a full description struct.
class TOOShFill
{
public:
    virtual ~TOOShFill() = default;
    virtual void Reset() { FObj.clear(); }
    OO_DECL(TOpenSFS, Style)
    OO_DECL(TColor, Color)
    OO_DECL(int, Transparence)
    OO_DECL(QString, TransparenceGradientName)
    TOpenGradient TransparenceGradient() const;
    void SetTransparenceGradient(const TOpenGradient& AValue);
    OO_DECL(QString, GradientName)
    TOpenGradient Gradient() const;
    void SetGradient(const TOpenGradient& AValue);
    OO_DECL(QString, HatchName)
    TOpenHatch Hatch() const;
    void SetHatch(const TOpenHatch& AValue);
    OO_DECL(bool, Background)
    TOOVar FObj;
};

// Copying is deleted because the parts are owned through unique_ptr and the pointers handed out by
// the getters point into this object.
class TOOBaseShape
{
public:
    TOOBaseShape();
    virtual ~TOOBaseShape();
    TOOBaseShape(const TOOBaseShape&) = delete;
    TOOBaseShape& operator=(const TOOBaseShape&) = delete;
    virtual void Reset();

    QString ShapeType() const;
    OO_DECL(QString, Name)
    TOpenPoint Position() const;
    void SetPosition(const TOpenPoint& AValue);
    OO_DECL(bool, PositionProtect)
    TOpenSize Size() const;
    void SetSize(const TOpenSize& AValue);
    OO_DECL(bool, SizeProtect)
    OO_DECL(bool, Printable)
    TOpenMatrix Transformation() const;
    void SetTransformation(const TOpenMatrix& AValue);

    // Stays "None" until a derived constructor writes its service name; TOOShapes copies this
    // value into its collection right after constructing the item.
    QString FSType = QStringLiteral("None");
    // The shape currently pointed at; TOOShapes::GetShape overwrites it, and each part copies it
    // only when it is next fetched.
    TOOVar FShapeObj;

protected:
    // The parts of the shape, each bound to the current shape object.
    TOOShLine* GetLine() { return Bound(FLine); }
    TOOShText* GetText() { return Bound(FText); }
    TOOShShadow* GetShadow() { return Bound(FShadow); }
    TOOShFill* GetFill() { return Bound(FFill); }

private:
    // Copies FShapeObj into the part on each call, so a part pointer kept from an earlier call
    // still refers to the older shape until it is fetched again; APart is dereferenced, so each
    // part must exist by then.
    template <class TPart> TPart* Bound(const std::unique_ptr<TPart>& APart)
    {
        APart->FObj = FShapeObj;
        return APart.get();
    }

    std::unique_ptr<TOOShLine> FLine;
    std::unique_ptr<TOOShText> FText;
    std::unique_ptr<TOOShShadow> FShadow;
    std::unique_ptr<TOOShFill> FFill;
};

// Sets its service name and exposes line, text, shadow and fill, plus a corner radius.
class TOOTextShape : public TOOBaseShape
{
public:
    TOOTextShape() { FSType = QStringLiteral("com.sun.star.drawing.TextShape"); }
    TOOShLine* Line() { return GetLine(); }
    TOOShText* Text() { return GetText(); }
    TOOShShadow* Shadow() { return GetShadow(); }
    TOOShFill* Fill() { return GetFill(); }
    OO_DECL(int, CornerRadius)
};

// Exposes no fill, though the base object still holds a fill part.
class TOOLineShape : public TOOBaseShape
{
public:
    TOOLineShape() { FSType = QStringLiteral("com.sun.star.drawing.LineShape"); }
    TOOShLine* Line() { return GetLine(); }
    TOOShText* Text() { return GetText(); }
    TOOShShadow* Shadow() { return GetShadow(); }
};

// Exposes neither line nor fill; image adjustments are properties of the shape itself.
class TOOGraphicShape : public TOOBaseShape
{
public:
    TOOGraphicShape() { FSType = QStringLiteral("com.sun.star.drawing.GraphicObjectShape"); }
    TOOShText* Text() { return GetText(); }
    TOOShShadow* Shadow() { return GetShadow(); }
    OO_DECL(int, Transparence)
    OO_DECL(int, AdjustLuminance)
    OO_DECL(int, AdjustContrast)
    OO_DECL(int, AdjustRed)
    OO_DECL(int, AdjustGreen)
    OO_DECL(int, AdjustBlue)
    OO_DECL(double, Gamma)
    OO_DECL(TOpenCR, ColorMode)
};

class TOOEllipseShape : public TOOBaseShape
{
public:
    TOOEllipseShape() { FSType = QStringLiteral("com.sun.star.drawing.EllipseShape"); }
    TOOShLine* Line() { return GetLine(); }
    TOOShText* Text() { return GetText(); }
    TOOShShadow* Shadow() { return GetShadow(); }
    TOOShFill* Fill() { return GetFill(); }
    OO_DECL(TOpenSCK, Kind)
    OO_DECL(int, StartAngle)
    OO_DECL(int, EndAngle)
};

class TOORectangleShape : public TOOBaseShape
{
public:
    TOORectangleShape() { FSType = QStringLiteral("com.sun.star.drawing.RectangleShape"); }
    TOOShLine* Line() { return GetLine(); }
    TOOShText* Text() { return GetText(); }
    TOOShShadow* Shadow() { return GetShadow(); }
    TOOShFill* Fill() { return GetFill(); }
    OO_DECL(int, CornerRadius)
};

// Exposes line, text and shadow but no fill, plus the endpoints and layout of the measurement.
class TOOMeasureShape : public TOOBaseShape
{
public:
    TOOMeasureShape() { FSType = QStringLiteral("com.sun.star.drawing.MeasureShape"); }
    TOOShLine* Line() { return GetLine(); }
    TOOShText* Text() { return GetText(); }
    TOOShShadow* Shadow() { return GetShadow(); }
    TOpenPoint StartPosition() const;
    void SetStartPosition(const TOpenPoint& AValue);
    TOpenPoint EndPosition() const;
    void SetEndPosition(const TOpenPoint& AValue);
    OO_DECL(bool, BelowReferenceEdge)
    OO_DECL(bool, ShowUnit)
    OO_DECL(bool, TextAutoAngle)
    OO_DECL(bool, TextIsFixedAngle)
    OO_DECL(bool, TextRotate90)
    OO_DECL(bool, TextUpsideDown)
    OO_DECL(int, HelpLine1Length)
    OO_DECL(int, HelpLine2Length)
    OO_DECL(int, HelpLineDistance)
    OO_DECL(int, HelpLineOverhang)
    OO_DECL(int, LineDistance)
    OO_DECL(int, Overhang)
    OO_DECL(int, TextAutoAngleView)
    OO_DECL(int, TextFixedAngle)
    OO_DECL(int, DecimalPlaces)
    OO_DECL(TOpenSMK, Kind)
    OO_DECL(TOpenSMH, TextHorizontalPosition)
    OO_DECL(TOpenSMV, TextVerticalPosition)
};

#undef OO_DECL

// The shapes of one kind on a draw page.
class TOOBaseShapes
{
public:
    // Drops the document and draw page references; derived collections also reset their item.
    virtual ~TOOBaseShapes() = default;
    virtual void Reset()
    {
        FDocument.clear();
        FDrawPageObj.clear();
    }
    // The draw page's shapes whose type is the collection's.
    int Count() const;

    // The service name that Count and ShapeAt match against; TOOShapes sets it from its item's
    // type.
    QString FSType = QStringLiteral("None");
    TOOVar FDocument;
    TOOVar FDrawPageObj;

protected:
    // The Index-th shape of the collection's kind, counted as Count counts.
    TOOVar ShapeAt(int AIndex) const;
};

// Owns a single item of type S that every GetShape call reuses. For example, after a = GetShape(0)
// and b = GetShape(1), a and b are the same pointer and both refer to shape 1.
template <typename S> class TOOShapes : public TOOBaseShapes
{
public:
    TOOShapes()
        : FShape(std::make_unique<S>())
    {
        // Taken from the item so the collection counts and indexes exactly the kind its item was
        // made for.
        FSType = FShape->FSType;
    }
    void Reset() override
    {
        // Clears the collection's references, then the item's, including every part the item
        // holds.
        TOOBaseShapes::Reset();
        FShape->Reset();
    }
    // The one item pointed at the Index-th shape of this kind.
    S* GetShape(int AIndex)
    {
        // Only repoints the item; its parts pick up the new shape through Bound when they are next
        // fetched.
        FShape->FShapeObj = ShapeAt(AIndex);
        return FShape.get();
    }

private:
    std::unique_ptr<S> FShape;
};

// These classes add nothing; they only name each kind's collection.
class TOOTextShapes : public TOOShapes<TOOTextShape>
{
};
class TOOLineShapes : public TOOShapes<TOOLineShape>
{
};
class TOOGraphicShapes : public TOOShapes<TOOGraphicShape>
{
};
class TOOEllipseShapes : public TOOShapes<TOOEllipseShape>
{
};
class TOORectangleShapes : public TOOShapes<TOORectangleShape>
{
};
class TOOMeasureShapes : public TOOShapes<TOOMeasureShape>
{
};
