// Drawing shapes made on a sheet's draw page through the office: counts per
// kind, the text cursor, colour rules, geometry and every property of each
// wrapper and kind.
#include "OfficeTestRows.h"
#include "support/OfficeTestSupport.h"

#include "office/unOOCalc.h"

#include <com/sun/star/awt/Gradient.hpp>
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>

#include <gtest/gtest.h>

using namespace css;

namespace {

// Makes a shape through the document's service factory, puts it on AOn's draw page and gives it a
// fixed 4000×2000 size at 1000,1000. AOn only supplies the draw page; the service name decides
// which kind the shape counts as.
uno::Reference<drawing::XShape> AddShape(
    TOOCalc& ACalc, TOOBaseShapes* AOn, const char* AService, const char* AName = nullptr)
{
    uno::Reference<lang::XMultiServiceFactory> factory(ACalc.Document(), uno::UNO_QUERY_THROW);
    uno::Reference<drawing::XShape> shape(
        factory->createInstance(OUString::createFromAscii(AService)), uno::UNO_QUERY_THROW);
    uno::Reference<drawing::XShapes>(AOn->FDrawPageObj, uno::UNO_QUERY_THROW)->add(shape);
    // Size and position are set only after the shape has been added to the page.
    shape->setSize(awt::Size(4000, 2000));
    shape->setPosition(awt::Point(1000, 1000));
    // A name is set only when one is given; otherwise the shape keeps whatever name the office
    // gives it.
    if (AName)
        uno::Reference<beans::XPropertySet>(shape, uno::UNO_QUERY_THROW)
            ->setPropertyValue("Name", uno::Any(OUString::createFromAscii(AName)));
    return shape;
}

// The same row runner without change counting. A refused row only has to throw on write; its read
// is not checked.
template <typename W> void CheckRows(W* AWrapper, const std::vector<TPropertyRow<W>>& ARows)
{
    for (const auto& row : ARows) {
        SCOPED_TRACE(row.Name);
        if (row.Refused) {
            EXPECT_THROW(row.Write(AWrapper), EOleException);
            continue;
        }
        try {
            row.Write(AWrapper);
            const Variant read = row.Read(AWrapper);
            EXPECT_EQ(read, row.Expected) << read.ToFileText().toStdString();
        } catch (const EOleException& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

} // namespace

TEST(OOShapes, CountsPerKindAndTheTextCursor)
{
    auto calc = NewCalcDocument();
    TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
    // Each call reads all six counts again, in the order text, line, graphic, ellipse, rectangle,
    // measure.
    const auto counts = [&] {
        return std::vector<int> { sheet->TextShapes()->Count(), sheet->LineShapes()->Count(),
            sheet->GraphicShapes()->Count(), sheet->EllipseShapes()->Count(),
            sheet->RectangleShapes()->Count(), sheet->MeasureShapes()->Count() };
    };
    EXPECT_EQ(counts(), (std::vector<int> { 0, 0, 0, 0, 0, 0 }));
    // All three shapes are added through the text shapes' page, but the rectangle counts only as a
    // rectangle, which gives 2 text shapes and 1 rectangle.
    AddShape(*calc, sheet->TextShapes(), "com.sun.star.drawing.TextShape", "First");
    AddShape(*calc, sheet->TextShapes(), "com.sun.star.drawing.RectangleShape", "Box");
    AddShape(*calc, sheet->TextShapes(), "com.sun.star.drawing.TextShape", "Second");
    EXPECT_EQ(counts(), (std::vector<int> { 2, 0, 0, 0, 1, 0 }));

    // Index 1 among the text shapes is "Second", because the rectangle "Box" is skipped by the
    // text-shape collection.
    TOOTextShape* shape = sheet->TextShapes()->GetShape(1);
    EXPECT_EQ(shape->Name(), QLatin1String("Second")) << "the second shape of the kind";
    EXPECT_EQ(shape->ShapeType(), QLatin1String("com.sun.star.drawing.TextShape"));
    TOOShText* text = shape->Text();
    TOOBaseTextCursor* cursor = text->Cursor();
    // The cursor object is kept so later calls can be compared by identity.
    const TOOVar kept = cursor->CursorObj();
    cursor->SetText(QStringLiteral("Reception"));
    // Writing text does not rebuild the cursor; it stays the same object while the shape's name
    // and kind are unchanged.
    EXPECT_TRUE(text->Cursor()->CursorObj() == kept) << "kept while name and kind stay";
    shape->SetName(QStringLiteral("Renamed"));
    // A rename makes Text() rebuild its cursor, and FOldName records the new name.
    EXPECT_FALSE(text->Cursor()->CursorObj() == kept) << "rebuilt after the rename";
    EXPECT_EQ(text->FOldName, QLatin1String("Renamed"));
    EXPECT_EQ(sheet->RectangleShapes()->GetShape(0)->Name(), QLatin1String("Box"));
}

TEST(OOShapes, ColoursGeometryAndTransformation)
{
    auto calc = NewCalcDocument();
    TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
    AddShape(*calc, sheet->RectangleShapes(), "com.sun.star.drawing.RectangleShape");
    TOORectangleShape* rect = sheet->RectangleShapes()->GetShape(0);
    uno::Reference<beans::XPropertySet> raw(rect->FShapeObj, uno::UNO_QUERY_THROW);

    // Fill colours are swapped like character colours, so 255 is stored as 16711680.
    rect->Fill()->SetColor(255);
    EXPECT_EQ(OOAnyToInt(raw->getPropertyValue("FillColor")), 16711680);
    TOpenGradient g;
    g.Style = osgsRadial;
    g.StartColor = 255;
    g.EndColor = 0x00FF00;
    g.StartIntensity = 100;
    g.EndIntensity = 100;
    // Colours inside a transparence gradient are not swapped: StartColor 255 arrives as 255 and
    // reads back as 255.
    rect->Fill()->SetTransparenceGradient(g);
    awt::Gradient sent;
    raw->getPropertyValue("FillTransparenceGradient") >>= sent;
    EXPECT_EQ(sent.StartColor, 255) << "no exchange inside a gradient";
    EXPECT_EQ(rect->Fill()->TransparenceGradient().StartColor, TColor(255));

    rect->SetPosition(TOpenPoint { 2000, 3000 });
    EXPECT_EQ(rect->Position(), (TOpenPoint { 2000, 3000 }));
    rect->SetSize(TOpenSize { 5080, 2540 });
    EXPECT_EQ(rect->Size(), (TOpenSize { 5080, 2540 }));
    // In the transformation, L1.C1 carries the 5080 width to within one unit, and C3 of the first
    // two lines carries the 2000,3000 position.
    const TOpenMatrix m = rect->Transformation();
    EXPECT_NEAR(m.L1.C1, 5080, 1) << "the office's scale may count the last unit";
    EXPECT_DOUBLE_EQ(m.L1.C3, 2000);
    EXPECT_DOUBLE_EQ(m.L2.C3, 3000);
    // The copy moves the X translation to 4000 and sets L2.C2 to 3000. The whole matrix must read
    // back equal, and the position must follow it.
    TOpenMatrix moved = m;
    moved.L1.C3 = 4000;
    moved.L2.C2 = 3000;
    rect->SetTransformation(moved);
    EXPECT_EQ(rect->Transformation(), moved);
    EXPECT_EQ(rect->Position().X, 4000);

    AddShape(*calc, sheet->MeasureShapes(), "com.sun.star.drawing.MeasureShape");
    TOOMeasureShape* measure = sheet->MeasureShapes()->GetShape(0);
    // A measure shape's start and end points are set and read separately from its position and
    // size.
    measure->SetStartPosition(TOpenPoint { 1000, 1000 });
    measure->SetEndPosition(TOpenPoint { 6000, 1000 });
    EXPECT_EQ(measure->StartPosition(), (TOpenPoint { 1000, 1000 }));
    EXPECT_EQ(measure->EndPosition(), (TOpenPoint { 6000, 1000 }));
}

// Each wrapper on every kind that exposes it.
TEST(OOShapes, EveryWrapperPropertyRoundTrips)
{
    // One shape of each kind is made, all through the text shapes' draw page, and each is then
    // found at index 0 of its own kind's collection.
    auto calc = NewCalcDocument();
    TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
    for (const char* kind :
        { "TextShape", "LineShape", "GraphicObjectShape", "EllipseShape", "RectangleShape", "MeasureShape" })
        AddShape(*calc, sheet->TextShapes(), (std::string("com.sun.star.drawing.") + kind).c_str());

    using L = TOOShLine;
    const std::vector<TPropertyRow<L>> lineRows = {
        OO_ROW(L, Color, TColor(0x0000FF)),
        OO_ROW(L, Width, 50),
        OO_ROW(L, Transparence, 30),
        OO_ROW(L, Style, oslsDash),
        OO_ROW(L, Joint, osljRound),
        OO_ROW(L, StartCenter, true),
        OO_ROW(L, EndCenter, true),
        OO_ROW(L, StartWidth, 300),
        OO_ROW(L, EndWidth, 400),
    };
    // The dash is a struct, so it is written and compared whole rather than through rows.
    const TOpenLineDash dash { osdsRound, 2, 100, 1, 300, 150 };
    // The line wrapper is checked on five kinds; the graphic shape is left out of this loop.
    for (TOOShLine* line : { sheet->TextShapes()->GetShape(0)->Line(),
             sheet->LineShapes()->GetShape(0)->Line(), sheet->EllipseShapes()->GetShape(0)->Line(),
             sheet->RectangleShapes()->GetShape(0)->Line(), sheet->MeasureShapes()->GetShape(0)->Line() }) {
        CheckRows<L>(line, lineRows);
        line->SetDash(dash);
        EXPECT_EQ(line->Dash(), dash);
    }

    using T = TOOShText;
    // The text wrapper rows run on all six kinds, the graphic shape included.
    const std::vector<TPropertyRow<T>> textRows = {
        OO_ROW(T, AutoGrowWidth, true),
        OO_ROW(T, AutoGrowHeight, false),
        OO_ROW(T, ContourFrame, true),
        OO_ROW(T, AnimationStartInside, true),
        OO_ROW(T, AnimationStopInside, true),
        OO_ROW(T, FitToSize, ostfProportional),
        OO_ROW(T, HoriAlignment, oshaRight),
        OO_ROW(T, VertAlignment, osvaBottom),
        OO_ROW(T, LeftDistance, 100),
        OO_ROW(T, RightDistance, 200),
        OO_ROW(T, UpperDistance, 300),
        OO_ROW(T, LowerDistance, 400),
        OO_ROW(T, MinimumFrameWidth, 1000),
        OO_ROW(T, MinimumFrameHeight, 500),
        OO_ROW(T, MaximumFrameWidth, 9000),
        OO_ROW(T, MaximumFrameHeight, 8000),
        OO_ROW(T, AnimationAmount, 5),
        OO_ROW(T, AnimationCount, 3),
        OO_ROW(T, AnimationDelay, 40),
        OO_ROW(T, AnimationDirection, osadUp),
        OO_ROW(T, AnimationKind, osakScroll),
    };
    using S = TOOShShadow;
    // The shadow rows also run on every kind.
    const std::vector<TPropertyRow<S>> shadowRows = {
        OO_ROW(S, Enable, true),
        OO_ROW(S, Color, TColor(0x00FF00)),
        OO_ROW(S, Transparence, 40),
        OO_ROW(S, XDistance, 300),
        OO_ROW(S, YDistance, 200),
    };
    CheckRows<T>(sheet->TextShapes()->GetShape(0)->Text(), textRows);
    CheckRows<T>(sheet->LineShapes()->GetShape(0)->Text(), textRows);
    CheckRows<T>(sheet->GraphicShapes()->GetShape(0)->Text(), textRows);
    CheckRows<T>(sheet->EllipseShapes()->GetShape(0)->Text(), textRows);
    CheckRows<T>(sheet->RectangleShapes()->GetShape(0)->Text(), textRows);
    CheckRows<T>(sheet->MeasureShapes()->GetShape(0)->Text(), textRows);
    CheckRows<S>(sheet->TextShapes()->GetShape(0)->Shadow(), shadowRows);
    CheckRows<S>(sheet->LineShapes()->GetShape(0)->Shadow(), shadowRows);
    CheckRows<S>(sheet->GraphicShapes()->GetShape(0)->Shadow(), shadowRows);
    CheckRows<S>(sheet->EllipseShapes()->GetShape(0)->Shadow(), shadowRows);
    CheckRows<S>(sheet->RectangleShapes()->GetShape(0)->Shadow(), shadowRows);
    CheckRows<S>(sheet->MeasureShapes()->GetShape(0)->Shadow(), shadowRows);

    using F = TOOShFill;
    // Fill is checked only on the text, ellipse and rectangle shapes.
    const std::vector<TPropertyRow<F>> fillRows = {
        OO_ROW(F, Style, osfsHatch),
        OO_ROW(F, Color, TColor(0x123456)),
        OO_ROW(F, Transparence, 25),
        OO_ROW(F, Background, true),
    };
    // The hatch struct is written whole and must compare equal on read.
    const TOpenHatch hatch { oshsDouble, 0x0000FF, 150, 450 };
    // Every gradient field is set, so the whole-struct comparison below covers all of them.
    TOpenGradient gradient;
    gradient.Style = osgsAxial;
    gradient.StartColor = 0x112233;
    gradient.EndColor = 0x445566;
    gradient.Angle = 450;
    gradient.Border = 10;
    gradient.XOffset = 20;
    gradient.YOffset = 30;
    gradient.StartIntensity = 90;
    gradient.EndIntensity = 80;
    gradient.StepCount = 16;
    for (TOOShFill* fill : { sheet->TextShapes()->GetShape(0)->Fill(),
             sheet->EllipseShapes()->GetShape(0)->Fill(), sheet->RectangleShapes()->GetShape(0)->Fill() }) {
        CheckRows<F>(fill, fillRows);
        fill->SetHatch(hatch);
        EXPECT_EQ(fill->Hatch(), hatch);
        fill->SetGradient(gradient);
        EXPECT_EQ(fill->Gradient(), gradient);
    }
}

TEST(OOShapes, EveryKindPropertyRoundTrips)
{
    auto calc = NewCalcDocument();
    TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
    AddShape(*calc, sheet->RectangleShapes(), "com.sun.star.drawing.RectangleShape");
    AddShape(*calc, sheet->TextShapes(), "com.sun.star.drawing.TextShape");
    AddShape(*calc, sheet->EllipseShapes(), "com.sun.star.drawing.EllipseShape");
    AddShape(*calc, sheet->GraphicShapes(), "com.sun.star.drawing.GraphicObjectShape");
    AddShape(*calc, sheet->MeasureShapes(), "com.sun.star.drawing.MeasureShape");
    AddShape(*calc, sheet->LineShapes(), "com.sun.star.drawing.LineShape");

    using B = TOOBaseShape;
    // Base-shape properties are checked on the line shape. The Name row renames it to "Arrow".
    CheckRows<B>(sheet->LineShapes()->GetShape(0),
        {
            OO_ROW(B, Name, QStringLiteral("Arrow")),
            OO_ROW(B, PositionProtect, true),
            OO_ROW(B, SizeProtect, true),
            OO_ROW(B, Printable, false),
        });
    using R = TOORectangleShape;
    // CornerRadius is a kind property of both the rectangle and the text shape.
    CheckRows<R>(sheet->RectangleShapes()->GetShape(0), { OO_ROW(R, CornerRadius, 250) });
    using X = TOOTextShape;
    CheckRows<X>(sheet->TextShapes()->GetShape(0), { OO_ROW(X, CornerRadius, 150) });
    using E = TOOEllipseShape;
    // The ellipse rows set its kind and then its two angles.
    CheckRows<E>(sheet->EllipseShapes()->GetShape(0),
        {
            OO_ROW(E, Kind, osckSection),
            OO_ROW(E, StartAngle, 9000),
            OO_ROW(E, EndAngle, 18000),
        });
    using G = TOOGraphicShape;
    CheckRows<G>(sheet->GraphicShapes()->GetShape(0),
        {
            OO_ROW(G, Transparence, 20),
            OO_ROW(G, AdjustLuminance, 10),
            OO_ROW(G, AdjustContrast, -10),
            OO_ROW(G, AdjustRed, 5),
            OO_ROW(G, AdjustGreen, 6),
            OO_ROW(G, AdjustBlue, 7),
            OO_ROW(G, ColorMode, ocrGreys),
        });
    // Gamma is a double, so it is checked outside the rows with EXPECT_DOUBLE_EQ.
    sheet->GraphicShapes()->GetShape(0)->SetGamma(1.5);
    EXPECT_DOUBLE_EQ(sheet->GraphicShapes()->GetShape(0)->Gamma(), 1.5);
    using M = TOOMeasureShape;
    // The measure rows cover its flags, lengths, angles and enumerations in one pass.
    CheckRows<M>(sheet->MeasureShapes()->GetShape(0),
        {
            OO_ROW(M, BelowReferenceEdge, true),
            OO_ROW(M, ShowUnit, true),
            OO_ROW(M, TextAutoAngle, false),
            OO_ROW(M, TextIsFixedAngle, true),
            OO_ROW(M, TextRotate90, true),
            OO_ROW(M, TextUpsideDown, true),
            OO_ROW(M, HelpLine1Length, 100),
            OO_ROW(M, HelpLine2Length, 200),
            OO_ROW(M, HelpLineDistance, 300),
            OO_ROW(M, HelpLineOverhang, 150),
            OO_ROW(M, LineDistance, 500),
            OO_ROW(M, Overhang, 250),
            OO_ROW(M, TextAutoAngleView, 9000),
            OO_ROW(M, TextFixedAngle, 4500),
            OO_ROW(M, DecimalPlaces, 3),
            OO_ROW(M, Kind, osmkRadius),
            OO_ROW(M, TextHorizontalPosition, osmhInside),
            OO_ROW(M, TextVerticalPosition, osmvWest),
        });
}
