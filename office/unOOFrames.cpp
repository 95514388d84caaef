/*
 * Wraps Writer text frames, graphic frames and the document's collections of them. Nearly every
 * property reads or writes one named UNO property on FFrameObj, and macros generate the integer,
 * boolean and short-enum pairs, converting to the UNO type on write. Margin and Border return
 * wrappers pointed at the same frame object. A text frame builds a model cursor over its own text
 * and builds it again when the frame's name changes. The collections fetch the document's frames
 * or graphic objects afresh on each call and reuse one frame wrapper, pointed at the requested
 * index. Graphics are loaded through the office's GraphicProvider service, and new graphic objects
 * are inserted at a Writer cursor.
 */
#include "office/unOOFrames.h"

#include "office/unOOConnection.h"
#include "office/unOpenOffice.h"

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/ColorMode.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/graphic/XGraphicProvider.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/GraphicCrop.hpp>
#include <com/sun/star/text/WrapTextMode.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextGraphicObjectsSupplier.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QFileInfo>

using namespace css;
using uno::Any;

// ---------------------------------------------------------------------------
// TOOBaseFrame

TOOBaseFrame::TOOBaseFrame()
    : FBorder(std::make_unique<TOOBorder>())
    , FMargin(std::make_unique<TOOMargin>())
{
}

TOOBaseFrame::~TOOBaseFrame()
{
    FMargin.reset();
    FBorder.reset();
}

// The UNO references are dropped first, then the margin and border wrappers reset their own state.
void TOOBaseFrame::Reset()
{
    FFrameObj.clear();
    FDocument.clear();
    FMargin->Reset();
    FBorder->Reset();
}

void TOOBaseFrame::SetName(const QString& AValue)
{
    const auto n = OOQuery<container::XNamed>(FFrameObj, "XNamed");
    OOCall([&] { n->setName(OOStr(AValue)); });
}

QString TOOBaseFrame::Name() const
{
    const auto n = OOQuery<container::XNamed>(FFrameObj, "XNamed");
    return OOQStr(OOCall([&] { return n->getName(); }));
}

// Type is the UNO property's integer type, and the setter narrows the int to it with a plain cast.
// For example, SetAdjustRed(40000) stores -25536 in a sal_Int16 property.
#define OO_FR_INT(Class, Name, Uno, Type)                                                                    \
    int Class::Name() const                                                                                  \
    {                                                                                                        \
        return static_cast<int>(OOAnyToInt(OOGetProp(FFrameObj, Uno)));                                      \
    }                                                                                                        \
    void Class::Set##Name(int AValue)                                                                        \
    {                                                                                                        \
        OOSetProp(FFrameObj, Uno, Any(static_cast<Type>(AValue)));                                           \
    }
OO_FR_INT(TOOBaseFrame, Width, "Width", sal_Int32)
OO_FR_INT(TOOBaseFrame, Height, "Height", sal_Int32)
OO_FR_INT(TOOBaseFrame, RelativeWidth, "RelativeWidth", sal_Int16)
OO_FR_INT(TOOBaseFrame, RelativeHeight, "RelativeHeight", sal_Int16)
OO_FR_INT(TOOBaseFrame, Distance, "Distance", sal_Int32)
OO_FR_INT(TOOBaseFrame, HoriOrientPosition, "HoriOrientPosition", sal_Int32)
OO_FR_INT(TOOBaseFrame, VertOrientPosition, "VertOrientPosition", sal_Int32)
OO_FR_INT(TOOGraphicFrame, AdjustLuminance, "AdjustLuminance", sal_Int16)
OO_FR_INT(TOOGraphicFrame, AdjustContrast, "AdjustContrast", sal_Int16)
OO_FR_INT(TOOGraphicFrame, AdjustRed, "AdjustRed", sal_Int16)
OO_FR_INT(TOOGraphicFrame, AdjustGreen, "AdjustGreen", sal_Int16)
OO_FR_INT(TOOGraphicFrame, AdjustBlue, "AdjustBlue", sal_Int16)
OO_FR_INT(TOOGraphicFrame, Transparency, "Transparency", sal_Int16)
#undef OO_FR_INT

#define OO_FR_BOOL(Class, Name, Uno)                                                                         \
    bool Class::Name() const                                                                                 \
    {                                                                                                        \
        return OOAnyToBool(OOGetProp(FFrameObj, Uno));                                                       \
    }                                                                                                        \
    void Class::Set##Name(bool AValue)                                                                       \
    {                                                                                                        \
        OOSetProp(FFrameObj, Uno, Any(AValue));                                                              \
    }
OO_FR_BOOL(TOOBaseFrame, BackColorTransparent, "BackTransparent")
OO_FR_BOOL(TOOBaseFrame, ContentProtected, "ContentProtected")
OO_FR_BOOL(TOOBaseFrame, PositionProtected, "PositionProtected")
OO_FR_BOOL(TOOBaseFrame, SizeProtected, "SizeProtected")
OO_FR_BOOL(TOOBaseFrame, SyncWidthToHeight, "IsSyncWidthToHeight")
OO_FR_BOOL(TOOBaseFrame, SyncHeightToWidth, "IsSyncHeightToWidth")
OO_FR_BOOL(TOOBaseFrame, Opaque, "Opaque")
OO_FR_BOOL(TOOBaseFrame, PageToggle, "PageToggle")
OO_FR_BOOL(TOOBaseFrame, Print, "Print")
OO_FR_BOOL(TOOTextFrame, AutoHeight, "FrameIsAutomaticHeight")
OO_FR_BOOL(TOOGraphicFrame, SurroundContour, "SurroundContour")
OO_FR_BOOL(TOOGraphicFrame, ContourOutside, "ContourOutside")
OO_FR_BOOL(TOOGraphicFrame, HoriMirroredOnEvenPages, "HoriMirroredOnEvenPages")
OO_FR_BOOL(TOOGraphicFrame, HoriMirroredOnOddPages, "HoriMirroredOnOddPages")
OO_FR_BOOL(TOOGraphicFrame, VertMirrored, "VertMirrored")
OO_FR_BOOL(TOOGraphicFrame, IsInverted, "GraphicIsInverted")
#undef OO_FR_BOOL

#define OO_FR_SHORTENUM(Type, Name)                                                                          \
    Type TOOBaseFrame::Name() const                                                                          \
    {                                                                                                        \
        return static_cast<Type>(OOAnyToInt(OOGetProp(FFrameObj, #Name)));                                   \
    }                                                                                                        \
    void TOOBaseFrame::Set##Name(Type AValue)                                                                \
    {                                                                                                        \
        OOSetProp(FFrameObj, #Name, Any(static_cast<sal_Int16>(AValue)));                                    \
    }
OO_FR_SHORTENUM(TOpenFHO, HoriOrient)
OO_FR_SHORTENUM(TOpenRO, HoriOrientRelation)
OO_FR_SHORTENUM(TOpenFVO, VertOrient)
OO_FR_SHORTENUM(TOpenRO, VertOrientRelation)
#undef OO_FR_SHORTENUM

TColor TOOBaseFrame::BackColor() const
{
    // The UNO colour integer and TColor are converted both ways by OOColorFromUno and
    // OOColorToUno.
    return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(OOGetProp(FFrameObj, "BackColor"))));
}

void TOOBaseFrame::SetBackColor(TColor AValue)
{
    OOSetProp(FFrameObj, "BackColor", Any(OOColorToUno(AValue)));
}

TOpenShadowFormat TOOBaseFrame::ShadowFormat() const
{
    return OOReadShadowFormat(FFrameObj, "ShadowFormat");
}

void TOOBaseFrame::SetShadowFormat(const TOpenShadowFormat& AValue)
{
    OOSetProp(FFrameObj, "ShadowFormat", OOShadowFormatAny(AValue));
}

TOpenFSR TOOBaseFrame::Surround() const
{
    // As with the short enums, the stored value is cast directly, so TOpenFSR must keep the value
    // order of text::WrapTextMode used on write.
    return static_cast<TOpenFSR>(OOAnyToInt(OOGetProp(FFrameObj, "Surround")));
}

void TOOBaseFrame::SetSurround(TOpenFSR AValue)
{
    OOSetProp(FFrameObj, "Surround", OOEnum<text::WrapTextMode>(AValue));
}

TOOMargin* TOOBaseFrame::Margin()
{
    // Pointed at the frame on each call. A pointer kept from an earlier frame follows the new one
    // only after Margin() or Border() is called again.
    FMargin->FMarginObj = FFrameObj;
    return FMargin.get();
}

TOOBorder* TOOBaseFrame::Border()
{
    FBorder->FBorderObj = FFrameObj;
    return FBorder.get();
}

// ---------------------------------------------------------------------------
// TOOTextFrame

TOOTextFrame::TOOTextFrame()
    : FModelCursor(std::make_unique<TOOModelCursor>())
{
}

TOOTextFrame::~TOOTextFrame() = default;

// Clearing FOldName makes the next ModelCursor call compare against an empty name and build the
// cursor anew for whatever frame is then held.
void TOOTextFrame::Reset()
{
    TOOBaseFrame::Reset();
    FOldName.clear();
    FModelCursor->Reset();
}

void TOOTextFrame::SetName(const QString& AValue)
{
    // Without this, setting the name the cursor was built for would skip the rebuild in
    // ModelCursor.
    FOldName.clear();
    TOOBaseFrame::SetName(AValue);
}

TOOModelCursor* TOOTextFrame::ModelCursor()
{
    // The frame's name stands for its identity. After GetTextFrame(0) returns "Frame1" and then
    // GetTextFrame(1) returns "Frame2", the names differ, so a new cursor is made on Frame2's
    // text. If the name is the same, the cursor is reused.
    const QString name = Name();
    if (name != FOldName) {
        // Cleared first, so if fetching the text or creating the cursor fails, no cursor of the
        // previous frame is left behind.
        FModelCursor->SetCursorObj(TOOVar());
        const auto t = OOQuery<text::XTextRange>(FFrameObj, "XTextRange");
        const auto text = OOCall([&] { return t->getText(); });
        if (!text.is())
            OORaiseNoInterface("XText");
        FModelCursor->SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
        FOldName = name;
    }
    // Set on every call, because GetTextFrame may have changed the document since the cursor was
    // built.
    FModelCursor->FDocument = FDocument;
    return FModelCursor.get();
}

// ---------------------------------------------------------------------------
// TOOGraphicFrame

void TOOGraphicFrame::LoadFromFile(const QString& AFileName)
{
    // canonicalFilePath is empty for a path that does not exist, so missing files fail here. So do
    // directories, and symbolic links are followed to their target.
    if (!QFileInfo(QFileInfo(AFileName).canonicalFilePath()).isFile())
        throw Exception(QStringLiteral("File not found."));
    auto& connection = TOfficeConnection::Instance();
    // Context() starts the office when none is running, so loading a picture may start
    // LibreOffice.
    const auto ctx = connection.Context();
    const auto manager = connection.ServiceManager();
    const auto provider = OOQuery<graphic::XGraphicProvider>(OOCall([&] {
        return manager->createInstanceWithContext("com.sun.star.graphic.GraphicProvider", ctx);
    }),
        "XGraphicProvider");
    // The provider is given a single URL property, built from the local file name by
    // FileNameToURL, and the same arguments are used for the descriptor and for the graphic.
    uno::Sequence<beans::PropertyValue> args(1);
    args.getArray()[0].Name = "URL";
    args.getArray()[0].Value <<= OOStr(FileNameToURL(AFileName));
    // A null descriptor means the provider did not recognise the file.
    const auto descriptor = OOCall([&] { return provider->queryGraphicDescriptor(args); });
    if (!descriptor.is())
        throw Exception(QStringLiteral("File format not support."));
    const int type
        = static_cast<int>(OOAnyToInt(OOCall([&] { return descriptor->getPropertyValue("GraphicType"); })));
    if (type != 0) {
        // An existing graphic is first replaced by an empty reference. The hasValue test keeps
        // OOObject from being given a void value.
        if (OOGetProp(FFrameObj, "Graphic").hasValue() && OOObject(OOGetProp(FFrameObj, "Graphic")).is())
            OOSetProp(FFrameObj, "Graphic", Any(uno::Reference<graphic::XGraphic>()));
        const auto graphic = OOCall([&] { return provider->queryGraphic(args); });
        OOSetProp(FFrameObj, "Graphic", Any(graphic));
        return;
    }
    // A GraphicType of 0 is refused with the same message as a file the provider could not read.
    throw Exception(QStringLiteral("File format not support."));
}

TOpenGraphicCrop TOOGraphicFrame::Crop() const
{
    text::GraphicCrop c;
    // If extraction fails, the crop stays default-constructed, and every side reads as 0.
    OOGetProp(FFrameObj, "GraphicCrop") >>= c;
    // Aggregate initialisation relies on TOpenGraphicCrop declaring its fields in the order Top,
    // Bottom, Left, Right.
    return TOpenGraphicCrop { c.Top, c.Bottom, c.Left, c.Right };
}

void TOOGraphicFrame::SetCrop(const TOpenGraphicCrop& AValue)
{
    text::GraphicCrop c;
    c.Top = AValue.Top;
    c.Bottom = AValue.Bottom;
    c.Left = AValue.Left;
    c.Right = AValue.Right;
    OOSetProp(FFrameObj, "GraphicCrop", Any(c));
}

TOpenSize TOOGraphicFrame::ActualSize() const
{
    awt::Size s;
    // As with the crop, a failed extraction leaves a size of 0 by 0.
    OOGetProp(FFrameObj, "ActualSize") >>= s;
    return TOpenSize { s.Width, s.Height };
}

void TOOGraphicFrame::SetActualSize(const TOpenSize& AValue)
{
    OOSetProp(FFrameObj, "ActualSize", Any(awt::Size(AValue.Width, AValue.Height)));
}

double TOOGraphicFrame::Gamma() const
{
    return OOAnyToDouble(OOGetProp(FFrameObj, "Gamma"));
}

void TOOGraphicFrame::SetGamma(double AValue)
{
    OOSetProp(FFrameObj, "Gamma", Any(AValue));
}

TOpenCR TOOGraphicFrame::ColorMode() const
{
    // The colour mode is cast the same way, so TOpenCR must keep the value order of
    // drawing::ColorMode.
    return static_cast<TOpenCR>(OOAnyToInt(OOGetProp(FFrameObj, "GraphicColorMode")));
}

void TOOGraphicFrame::SetColorMode(TOpenCR AValue)
{
    OOSetProp(FFrameObj, "GraphicColorMode", OOEnum<drawing::ColorMode>(AValue));
}

// ---------------------------------------------------------------------------
// Collections

namespace {
// Both collections are named access. The index helpers below query the same object for
// XIndexAccess.
uno::Reference<container::XNameAccess> TextFramesOf(const TOOVar& ADocument)
{
    const auto s = OOQuery<text::XTextFramesSupplier>(ADocument, "XTextFramesSupplier");
    return OOCall([&] { return s->getTextFrames(); });
}
uno::Reference<container::XNameAccess> GraphicsOf(const TOOVar& ADocument)
{
    const auto s = OOQuery<text::XTextGraphicObjectsSupplier>(ADocument, "XTextGraphicObjectsSupplier");
    return OOCall([&] { return s->getGraphicObjects(); });
}
int CountOf(const uno::Reference<container::XNameAccess>& AList)
{
    const auto index = OOQuery<container::XIndexAccess>(AList, "XIndexAccess");
    return OOCall([&] { return index->getCount(); });
}
} // namespace

int TOOTextFrames::Count() const
{
    return CountOf(TextFramesOf(FDocument));
}

TOOTextFrame* TOOTextFrames::GetTextFrame(int AIndex)
{
    // The frames are fetched afresh, so an index counts against the document as it is now.
    const auto index = OOQuery<container::XIndexAccess>(TextFramesOf(FDocument), "XIndexAccess");
    FTextFrame->FDocument = FDocument;
    // Points the one shared text-frame wrapper at this index. Any pointer returned before now
    // refers to this frame. FDocument is set so that ModelCursor passes it on.
    FTextFrame->FFrameObj = OOObject(OOCall([&] { return index->getByIndex(AIndex); }));
    return FTextFrame.get();
}

int TOOGraphicFrames::Count() const
{
    return CountOf(GraphicsOf(FDocument));
}

// Checks only graphic objects. Append also checks text frames.
bool TOOGraphicFrames::IsExist(const QString& AGraphicFrameName) const
{
    const auto list = GraphicsOf(FDocument);
    return OOCall([&] { return list->hasByName(OOStr(AGraphicFrameName)); });
}

void TOOGraphicFrames::Append(const QString& AGraphicFrameName, TOOBaseCursor* ACursor)
{
    // Only Writer cursors are accepted. TOOTextCursor and its subclasses set octWriter, while base
    // and table cursors keep octOther. A null cursor is refused the same way.
    if (!ACursor || ACursor->CursorType() == octOther)
        throw Exception(QStringLiteral("Cursor must be a Writer property."));
    const auto frames = TextFramesOf(FDocument);
    // A name already used by a graphic object or by a text frame is refused, before anything is
    // created.
    if (IsExist(AGraphicFrameName) || OOCall([&] { return frames->hasByName(OOStr(AGraphicFrameName)); }))
        throw Exception(QStringLiteral("Frame with specified name is already exists."));
    // The document itself, as a service factory, creates the new graphic object, which has no
    // picture until LoadFromFile is called on it.
    const auto factory = OOQuery<lang::XMultiServiceFactory>(FDocument, "XMultiServiceFactory");
    const TOOVar object
        = OOCall([&] { return factory->createInstance("com.sun.star.text.TextGraphicObject"); });
    const auto at = OOQuery<text::XTextRange>(ACursor->CursorObj(), "XTextRange");
    const auto text = OOCall([&] { return at->getText(); });
    if (!text.is())
        OORaiseNoInterface("XText");
    const auto content = OOQuery<text::XTextContent>(object, "XTextContent");
    // With absorb true, the insertion replaces whatever the cursor has selected.
    OOCall([&] { text->insertTextContent(at, content, true); });
    // With an empty name, this code leaves the object's name as the office set it.
    if (!AGraphicFrameName.isEmpty()) {
        const auto n = OOQuery<container::XNamed>(object, "XNamed");
        OOCall([&] { n->setName(OOStr(AGraphicFrameName)); });
    }
}

TOOGraphicFrame* TOOGraphicFrames::GetGraphicFrame(int AIndex)
{
    FGraphicFrame->FDocument = FDocument;
    const auto index = OOQuery<container::XIndexAccess>(GraphicsOf(FDocument), "XIndexAccess");
    // Works like GetTextFrame: the one graphic-frame wrapper is pointed at the object at that
    // index.
    FGraphicFrame->FFrameObj = OOObject(OOCall([&] { return index->getByIndex(AIndex); }));
    return FGraphicFrame.get();
}
