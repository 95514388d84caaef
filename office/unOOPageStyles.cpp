/*
 * Maps the page styles, header and footer texts, printer settings and print jobs of an office
 * document onto typed getters and setters that read and write UNO properties of the office
 * objects. Most page style accessors are generated by macros that use the member name, or a given
 * string, as the property name on the style held in FStyleObj. The style collections point one
 * reused item object at the style asked for, and the Calc and Writer styles each hand out one
 * reused model cursor on a header or footer text. Printer and page print settings are read as a
 * whole list, patched by case-insensitive name and sent back. Print starts a job and blocks until
 * the office reports that it ended, or until a shared timeout passes.
 */
#include "office/unOOPageStyles.h"

#include "common/cuLog.h"
#include "office/unOpenOffice.h"

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XHeaderFooterContent.hpp>
#include <com/sun/star/style/PageStyleLayout.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/BorderLine.hpp>
#include <com/sun/star/text/XPagePrintable.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/view/PaperFormat.hpp>
#include <com/sun/star/view/PaperOrientation.hpp>
#include <com/sun/star/view/PrintJobEvent.hpp>
#include <com/sun/star/view/XPrintJobBroadcaster.hpp>
#include <com/sun/star/view/XPrintJobListener.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

using namespace css;
using uno::Any;

namespace {

// Narrows the office's integer value to int. The 32-bit and 16-bit integer getters below both read
// through it.
int Int(const Any& AValue)
{
    return static_cast<int>(OOAnyToInt(AValue));
}

} // namespace

// ---------------------------------------------------------------------------
// TOOPageStyle

TOOPageStyle::TOOPageStyle()
    : FBorder(std::make_unique<TOOHeaderBorderDistance>())
    , FMargin(std::make_unique<TOOMargin>())
{
}

TOOPageStyle::~TOOPageStyle()
{
    FMargin.reset();
    FBorder.reset();
}

// Drops the style and document but keeps the border and margin helpers, so the same item can be
// pointed at another style later.
void TOOPageStyle::Reset()
{
    FStyleObj.clear();
    FDocument.clear();
    FBorder->Reset();
    FMargin->Reset();
}

// Both accessors use the member name as the UNO property name, so Width reads the style property
// "Width". Each setter sends a 32-bit integer.
#define OO_PS_INT(Name)                                                                                      \
    int TOOPageStyle::Name() const                                                                           \
    {                                                                                                        \
        return Int(OOGetProp(FStyleObj, #Name));                                                             \
    }                                                                                                        \
    void TOOPageStyle::Set##Name(int AValue)                                                                 \
    {                                                                                                        \
        OOSetProp(FStyleObj, #Name, Any(static_cast<sal_Int32>(AValue)));                                    \
    }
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

#define OO_PS_BOOL(Class, Name, Uno)                                                                         \
    bool Class::Name() const                                                                                 \
    {                                                                                                        \
        return OOAnyToBool(OOGetProp(FStyleObj, Uno));                                                       \
    }                                                                                                        \
    void Class::Set##Name(bool AValue)                                                                       \
    {                                                                                                        \
        OOSetProp(FStyleObj, Uno, Any(AValue));                                                              \
    }
OO_PS_BOOL(TOOPageStyle, HeaderIsDynamicHeight, "HeaderIsDynamicHeight")
OO_PS_BOOL(TOOPageStyle, HeaderIsShared, "HeaderIsShared")
OO_PS_BOOL(TOOPageStyle, HeaderIsOn, "HeaderIsOn")
OO_PS_BOOL(TOOPageStyle, FooterIsDynamicHeight, "FooterIsDynamicHeight")
OO_PS_BOOL(TOOPageStyle, FooterIsShared, "FooterIsShared")
OO_PS_BOOL(TOOPageStyle, FooterIsOn, "FooterIsOn")
OO_PS_BOOL(TOOPageStyle, BackColorTransparent, "BackTransparent")
OO_PS_BOOL(TOOPageStyle, HeaderBackColorTransparent, "HeaderBackTransparent")
OO_PS_BOOL(TOOPageStyle, FooterBackColorTransparent, "FooterBackTransparent")

#define OO_PS_COLOR(Name)                                                                                    \
    TColor TOOPageStyle::Name() const                                                                        \
    {                                                                                                        \
        return OOColorFromUno(static_cast<sal_Int32>(OOAnyToInt(OOGetProp(FStyleObj, #Name))));              \
    }                                                                                                        \
    void TOOPageStyle::Set##Name(TColor AValue)                                                              \
    {                                                                                                        \
        OOSetProp(FStyleObj, #Name, Any(OOColorToUno(AValue)));                                              \
    }
OO_PS_COLOR(BackColor)
OO_PS_COLOR(HeaderBackColor)
OO_PS_COLOR(FooterBackColor)
#undef OO_PS_COLOR

#define OO_PS_LINE(Name)                                                                                     \
    TOpenBorderLine TOOPageStyle::Name() const                                                               \
    {                                                                                                        \
        return OOReadBorderLine(FStyleObj, #Name);                                                           \
    }                                                                                                        \
    void TOOPageStyle::Set##Name(const TOpenBorderLine& AValue)                                              \
    {                                                                                                        \
        OOSetProp(FStyleObj, #Name, OOBorderLineAny(AValue));                                                \
    }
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
    TOpenShadowFormat TOOPageStyle::Name() const                                                             \
    {                                                                                                        \
        return OOReadShadowFormat(FStyleObj, #Name);                                                         \
    }                                                                                                        \
    void TOOPageStyle::Set##Name(const TOpenShadowFormat& AValue)                                            \
    {                                                                                                        \
        OOSetProp(FStyleObj, #Name, OOShadowFormatAny(AValue));                                              \
    }
OO_PS_SHADOW(ShadowFormat)
OO_PS_SHADOW(HeaderShadowFormat)
OO_PS_SHADOW(FooterShadowFormat)
#undef OO_PS_SHADOW

TOpenPL TOOPageStyle::PageStyleLayout() const
{
    // The stored number is cast straight to TOpenPL, so TOpenPL's order must match
    // style::PageStyleLayout. The setter converts back through OOEnum.
    return static_cast<TOpenPL>(OOAnyToInt(OOGetProp(FStyleObj, "PageStyleLayout")));
}

void TOOPageStyle::SetPageStyleLayout(TOpenPL AValue)
{
    OOSetProp(FStyleObj, "PageStyleLayout", OOEnum<style::PageStyleLayout>(AValue));
}

QString TOOPageStyle::Name() const
{
    // The name comes from the style's XNamed interface, not from a property.
    const auto n = OOQuery<container::XNamed>(FStyleObj, "XNamed");
    return OOQStr(OOCall([&] { return n->getName(); }));
}

void TOOPageStyle::SetName(const QString& AValue)
{
    // Built-in styles refuse renaming. The check runs first, so nothing is queried or changed for
    // them.
    if (!IsUserDefined())
        throw Exception(QStringLiteral("Specified page style is the default style."));
    const auto n = OOQuery<container::XNamed>(FStyleObj, "XNamed");
    OOCall([&] { n->setName(OOStr(AValue)); });
}

// True for styles a user created and false for the office's built-in ones. SetName depends on it.
bool TOOPageStyle::IsUserDefined() const
{
    const auto s = OOQuery<style::XStyle>(FStyleObj, "XStyle");
    return OOCall([&] { return s->isUserDefined(); });
}

bool TOOPageStyle::IsInUse() const
{
    const auto s = OOQuery<style::XStyle>(FStyleObj, "XStyle");
    return OOCall([&] { return s->isInUse(); });
}

bool TOOPageStyle::Landscape() const
{
    return OOAnyToBool(OOGetProp(FStyleObj, "IsLandscape"));
}

void TOOPageStyle::SetLandscape(bool AValue)
{
    // Returning early when the flag already matches keeps a repeated call from swapping the sizes
    // back.
    if (Landscape() == AValue)
        return;
    // Width and height are swapped before the flag is set. For a 21000 x 29700 page, turning
    // landscape on gives width 29700 and height 21000.
    const int width = Width();
    const int height = Height();
    SetWidth(height);
    SetHeight(width);
    OOSetProp(FStyleObj, "IsLandscape", Any(AValue));
}

TOpenSize TOOPageStyle::Size() const
{
    awt::Size s;
    // A Size property that is not an awt::Size raises instead of returning zeros.
    if (!(OOGetProp(FStyleObj, "Size") >>= s))
        throw EOleException(QStringLiteral("Type mismatch: Size is not a Size."));
    return TOpenSize { s.Width, s.Height };
}

void TOOPageStyle::SetSize(const TOpenSize& AValue)
{
    OOSetProp(FStyleObj, "Size", Any(awt::Size(AValue.Width, AValue.Height)));
}

// The helper is pointed at the current style on each call. A pointer kept from an earlier call
// keeps addressing the style that was current then, until Border() is called again.
TOOHeaderBorderDistance* TOOPageStyle::Border()
{
    FBorder->FBorderObj = FStyleObj;
    return FBorder.get();
}

// Same retargeting as Border(): call it again after the item has been pointed at another style.
TOOMargin* TOOPageStyle::Margin()
{
    FMargin->FMarginObj = FStyleObj;
    return FMargin.get();
}

// ---------------------------------------------------------------------------
// TOOCalcPageStyle

TOOCalcPageStyle::TOOCalcPageStyle()
    : FModelCursor(std::make_unique<TOOModelCursor>())
{
    // All three change callbacks of the cursor write the stored header or footer content back to
    // the style. Each text, font or paragraph edit through the cursor is therefore followed by
    // reassigning the content property.
    FModelCursor->FOnTextChange = [this](void*) { WriteBackContent(); };
    FModelCursor->FOnFontChange = [this](void*) { WriteBackContent(); };
    FModelCursor->FOnParaChange = [this](void*) { WriteBackContent(); };
}

TOOCalcPageStyle::~TOOCalcPageStyle() = default;

void TOOCalcPageStyle::Reset()
{
    // Clearing FOldContent also makes WriteBackContent do nothing until the next
    // HeaderFooterCursor call.
    TOOPageStyle::Reset();
    FOldCursorType = ochNone;
    FOldContent.clear();
    FModelCursor->Reset();
}

// Same as the 32-bit integer accessors, but each setter sends a 16-bit integer. A value above
// 32767, such as 70000, wraps to 4464 in the cast.
#define OO_PS_SHORT(Name)                                                                                    \
    int TOOCalcPageStyle::Name() const                                                                       \
    {                                                                                                        \
        return Int(OOGetProp(FStyleObj, #Name));                                                             \
    }                                                                                                        \
    void TOOCalcPageStyle::Set##Name(int AValue)                                                             \
    {                                                                                                        \
        OOSetProp(FStyleObj, #Name, Any(static_cast<sal_Int16>(AValue)));                                    \
    }
OO_PS_SHORT(PageScale)
OO_PS_SHORT(ScaleToPages)
OO_PS_SHORT(ScaleToPagesX)
OO_PS_SHORT(ScaleToPagesY)
OO_PS_SHORT(FirstPageNumber)
#undef OO_PS_SHORT
OO_PS_BOOL(TOOCalcPageStyle, CenterHorizontally, "CenterHorizontally")
OO_PS_BOOL(TOOCalcPageStyle, CenterVertically, "CenterVertically")
OO_PS_BOOL(TOOCalcPageStyle, PrintAnnotations, "PrintAnnotations")
OO_PS_BOOL(TOOCalcPageStyle, PrintGrid, "PrintGrid")
OO_PS_BOOL(TOOCalcPageStyle, PrintHeaders, "PrintHeaders")
OO_PS_BOOL(TOOCalcPageStyle, PrintCharts, "PrintCharts")
OO_PS_BOOL(TOOCalcPageStyle, PrintObjects, "PrintObjects")
OO_PS_BOOL(TOOCalcPageStyle, PrintDrawing, "PrintDrawing")
OO_PS_BOOL(TOOCalcPageStyle, PrintFormulas, "PrintFormulas")
OO_PS_BOOL(TOOCalcPageStyle, PrintZeroValues, "PrintZeroValues")
OO_PS_BOOL(TOOCalcPageStyle, PrintDownFirst, "PrintDownFirst")
#undef OO_PS_BOOL

namespace {
const char* CalcContentName(int AArea)
{
    if (AArea >= 1 && AArea <= 3)
        return "LeftPageHeaderContent";
    if (AArea >= 4 && AArea <= 6)
        return "RightPageHeaderContent";
    if (AArea >= 7 && AArea <= 9)
        return "LeftPageFooterContent";
    if (AArea >= 10 && AArea <= 12)
        return "RightPageFooterContent";
    return nullptr;
}
} // namespace

TOOModelCursor* TOOCalcPageStyle::HeaderFooterCursor(TOpenCH AArea)
{
    const char* property = CalcContentName(AArea);
    // Areas outside 1..12 raise before the style is touched.
    if (!property)
        throw Exception(QStringLiteral("No header or footer area is given."));
    const TOOVar content = OOObject(OOGetProp(FStyleObj, property));
    const auto hf = OOQuery<sheet::XHeaderFooterContent>(content, "XHeaderFooterContent");
    // Within each group of three, the position picks the left, center or right text. Area 5 gives
    // (5 - 1) % 3 = 1, the center text of the right page header.
    const int part = (AArea - 1) % 3;
    const auto text = OOCall([&] {
        return part == 0 ? hf->getLeftText() : part == 1 ? hf->getCenterText() : hf->getRightText();
    });
    // A null text from the content is reported as a missing XText interface.
    if (!text.is())
        OORaiseNoInterface("XText");
    // The one cursor object is retargeted, so a cursor returned earlier now edits this area.
    FModelCursor->SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
    FModelCursor->FDocument = FDocument;
    // The area and the content object are kept so that WriteBackContent knows which property to
    // set and what to write.
    FOldCursorType = AArea;
    FOldContent = content;
    return FModelCursor.get();
}

void TOOCalcPageStyle::WriteBackContent()
{
    // Nothing has been handed out yet, or Reset cleared it, so there is no content to store.
    if (!FOldContent.is())
        return;
    const char* property = CalcContentName(FOldCursorType);
    if (!property)
        return;
    // Writes the whole content object back, which covers all three parts of the area, not only the
    // part being edited.
    OOSetProp(FStyleObj, property, Any(FOldContent));
}

// ---------------------------------------------------------------------------
// TOOWriterPageStyle

TOOWriterPageStyle::TOOWriterPageStyle()
    : FModelCursor(std::make_unique<TOOModelCursor>())
{
}

TOOWriterPageStyle::~TOOWriterPageStyle() = default;

void TOOWriterPageStyle::Reset()
{
    TOOPageStyle::Reset();
    FOldCursorType = owhNone;
    FModelCursor->Reset();
}

TOOModelCursor* TOOWriterPageStyle::HeaderFooterCursor(TOpenWH AArea)
{
    // Indexed directly by the area value, so this order must follow TOpenWH from owhNone through
    // owhRightPageFooter. The range check keeps entry 0 from being read.
    static const char* const names[] = { nullptr, "HeaderText", "HeaderTextLeft", "HeaderTextRight",
        "FooterText", "FooterTextLeft", "FooterTextRight" };
    if (AArea <= owhNone || AArea > owhRightPageFooter)
        throw Exception(QStringLiteral("No header or footer is given."));
    // The text is taken straight from a style property. Unlike the Calc style, nothing is kept for
    // writing back.
    const auto text = OOQuery<text::XText>(OOObject(OOGetProp(FStyleObj, names[AArea])), "XText");
    FModelCursor->SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
    FModelCursor->FDocument = FDocument;
    FModelCursor->FWriterHFType = AArea;
    FOldCursorType = AArea;
    return FModelCursor.get();
}

// ---------------------------------------------------------------------------
// Collections

void TOOPageStyles::Reset()
{
    // Item() is the single style object of the derived collection, so resetting the collection
    // also detaches that object.
    FDocument.clear();
    Item()->Reset();
}

namespace {
// Looks up the "PageStyles" family on every call with no caching, so styles added in the meantime
// show up in later counts and lookups.
uno::Reference<container::XNameAccess> PageStylesOf(const TOOVar& ADocument)
{
    const auto s = OOQuery<style::XStyleFamiliesSupplier>(ADocument, "XStyleFamiliesSupplier");
    const auto families = OOCall([&] { return s->getStyleFamilies(); });
    return OOQuery<container::XNameAccess>(
        OOObject(OOCall([&] { return families->getByName("PageStyles"); })), "XNameAccess");
}
} // namespace

int TOOPageStyles::Count() const
{
    const auto styles = OOQuery<container::XIndexAccess>(PageStylesOf(FDocument), "XIndexAccess");
    return OOCall([&] { return styles->getCount(); });
}

TOOPageStyle* TOOPageStyles::GetStyle(int AIndex)
{
    const auto styles = OOQuery<container::XIndexAccess>(PageStylesOf(FDocument), "XIndexAccess");
    // Every lookup returns the same item retargeted at the new style. A pointer from an earlier
    // GetStyle now refers to this one.
    TOOPageStyle* item = Item();
    item->FStyleObj = OOObject(OOCall([&] { return styles->getByIndex(AIndex); }));
    item->FDocument = FDocument;
    return item;
}

TOOPageStyle* TOOPageStyles::GetStyleByName(const QString& AName)
{
    const auto styles = PageStylesOf(FDocument);
    TOOPageStyle* item = Item();
    // Same retargeting as GetStyle, but the style is looked up by name through name access.
    item->FStyleObj = OOObject(OOCall([&] { return styles->getByName(OOStr(AName)); }));
    item->FDocument = FDocument;
    return item;
}

TOOCalcPageStyles::TOOCalcPageStyles()
    : FStyle(std::make_unique<TOOCalcPageStyle>())
{
}
TOOCalcPageStyles::~TOOCalcPageStyles() = default;
TOOWriterPageStyles::TOOWriterPageStyles()
    : FStyle(std::make_unique<TOOWriterPageStyle>())
{
}
TOOWriterPageStyles::~TOOWriterPageStyles() = default;

// ---------------------------------------------------------------------------
// Printers

Any FindPropValue(const uno::Sequence<beans::PropertyValue>& AList, const QString& AName)
{
    // Matches names case-insensitively and returns the first match. An enum value comes back as a
    // 32-bit integer holding its low eight bits. A missing name gives an empty Any, which most
    // callers here read as 0 or false.
    const QString wanted = AName.toLower();
    for (const beans::PropertyValue& p : AList)
        if (OOQStr(p.Name).toLower() == wanted) {
            if (p.Value.getValueTypeClass() == uno::TypeClass_ENUM)
                return Any(static_cast<sal_Int32>(OOAnyToInt(p.Value) & 0xFF));
            return p.Value;
        }
    return Any();
}

void SetPropValue(uno::Sequence<beans::PropertyValue>& AList, const QString& AName, const Any& AValue)
{
    // Replaces the value of the first entry whose name matches case-insensitively. When no entry
    // matches, the list stays as it was and nothing is appended.
    const QString wanted = AName.toLower();
    beans::PropertyValue* items = AList.getArray();
    for (sal_Int32 i = 0; i < AList.getLength(); ++i)
        if (OOQStr(items[i].Name).toLower() == wanted) {
            items[i].Value = AValue;
            return;
        }
}

namespace {

// Shared by all printers in the process and set through TOOPrinter::SetPrintTimeout. The default
// of 120000 ms is two minutes.
int GPrintTimeout = 120000;

uno::Sequence<beans::PropertyValue> PrinterOf(const TOOVar& ADocument)
{
    const auto p = OOQuery<view::XPrintable>(ADocument, "XPrintable");
    return OOCall([&] { return p->getPrinter(); });
}

void SetPrinterOf(const TOOVar& ADocument, const uno::Sequence<beans::PropertyValue>& AList)
{
    const auto p = OOQuery<view::XPrintable>(ADocument, "XPrintable");
    OOCall([&] { p->setPrinter(AList); });
}

void SetPrinterEntry(const TOOVar& ADocument, const char* AName, const Any& AValue)
{
    // Reads the whole printer list, patches one entry and sends the whole list back. A name the
    // list lacks leaves the printer unchanged.
    auto list = PrinterOf(ADocument);
    SetPropValue(list, QString::fromLatin1(AName), AValue);
    SetPrinterOf(ADocument, list);
}

// Follows one print job: the office reports its states on a bridge thread.
class TPrintJobListener : public cppu::WeakImplHelper1<view::XPrintJobListener>
{
public:
    // Called on an office bridge thread. The atomic store lets Print poll the state from its own
    // thread.
    void SAL_CALL printJobEvent(const view::PrintJobEvent& AEvent) override { FState = int(AEvent.State); }
    void SAL_CALL disposing(const lang::EventObject&) override { }
    int State() const { return FState; }

private:
    // -1 means no event has arrived yet, and Print treats that like a job still running.
    std::atomic<int> FState { -1 };
};

} // namespace

void TOOPrinter::SetCopyCount(int AValue)
{
    // Zero and negative counts raise and leave the stored count unchanged.
    if (AValue <= 0)
        throw ERangeError(QStringLiteral("CopyCount property must be greater then 0."));
    FCopyCount = AValue;
}

void TOOPrinter::SetFileName(const QString& AValue)
{
    // Stored in the form FileNameToURL returns, so PrintOptions passes it on without further
    // conversion.
    FFileName = FileNameToURL(AValue);
}

void TOOPrinter::SetPrintTimeout(int AMilliseconds)
{
    // Changes the wait of every later Print in the process, not only the wait of this printer.
    GPrintTimeout = AMilliseconds;
}

uno::Sequence<beans::PropertyValue> TOOPrinter::PrintOptions(TOpenPT AOptions) const
{
    // Only options in the set are sent. An empty set gives an empty sequence.
    std::vector<beans::PropertyValue> list;
    auto add = [&](const char* AName, const Any& AValue) {
        beans::PropertyValue p;
        p.Name = OUString::createFromAscii(AName);
        p.Value = AValue;
        list.push_back(p);
    };
    // CopyCount goes to the office as a 16-bit integer.
    if (AOptions.Contains(optCopyCount))
        add("CopyCount", Any(static_cast<sal_Int16>(FCopyCount)));
    if (AOptions.Contains(optFileName))
        add("FileName", Any(OOStr(FFileName)));
    if (AOptions.Contains(optCollate))
        add("Collate", Any(FCollate));
    if (AOptions.Contains(optPages))
        add("Pages", Any(OOStr(FPages)));
    return uno::Sequence<beans::PropertyValue>(list.data(), static_cast<sal_Int32>(list.size()));
}

void TOOPrinter::Print(TOpenPT AOptions)
{
    const auto options = PrintOptions(AOptions);
    const auto printable = OOQuery<view::XPrintable>(FDocument, "XPrintable");
    const auto broadcaster = OOQuery<view::XPrintJobBroadcaster>(FDocument, "XPrintJobBroadcaster");
    // The rtl::Reference keeps the listener alive here while the office also holds a UNO reference
    // to it.
    rtl::Reference<TPrintJobListener> listener = new TPrintJobListener;
    const uno::Reference<view::XPrintJobListener> hook(listener.get());
    // Hooked before print is called so that no state event of this job is missed.
    OOCall([&] { broadcaster->addPrintJobListener(hook); });
    // Unhooks the listener on every exit, including the exceptions thrown below. Errors while
    // unhooking are swallowed because a destructor must not throw.
    struct TUnhook
    {
        uno::Reference<view::XPrintJobBroadcaster> B;
        uno::Reference<view::XPrintJobListener> L;
        ~TUnhook()
        {
            try {
                B->removePrintJobListener(L);
            } catch (...) {
            }
        }
    } unhook { broadcaster, hook };
    OOCall([&] { printable->print(options); });
    // The office prints in the background: a close before the job ends would
    // fail or cut it.
    QDeadlineTimer deadline(GPrintTimeout);
    // Polls every 10 ms. Completed or spooled returns, the three failure states raise, and started
    // or no event yet keeps waiting until the deadline.
    for (;;) {
        const int state = listener->State();
        if (state == int(view::PrintableState_JOB_COMPLETED)
            || state == int(view::PrintableState_JOB_SPOOLED))
            return;
        if (state == int(view::PrintableState_JOB_ABORTED) || state == int(view::PrintableState_JOB_FAILED)
            || state == int(view::PrintableState_JOB_SPOOLING_FAILED)) {
            // Indexed by the state value in PrintableState order, from started at 0 through
            // spooling failed at 5. Only states 3, 4 and 5 reach this line.
            static const char* const names[]
                = { "started", "completed", "spooled", "aborted", "failed", "spooling failed" };
            throw EOleException(QStringLiteral("The print job %1.").arg(QLatin1String(names[state])));
        }
        // The deadline counts from just after print returned. With the default 120000 ms, the wait
        // raises after two minutes.
        if (deadline.hasExpired())
            throw EOleException(QStringLiteral("The print job did not end in %1 ms.").arg(GPrintTimeout));
        QThread::msleep(10);
    }
}

QString TOOPrinter::Name() const
{
    // The printer settings are fetched from the office again on every read.
    return OOAnyToString(FindPropValue(PrinterOf(FDocument), QStringLiteral("Name")));
}

void TOOPrinter::SetName(const QString& AValue)
{
    SetPrinterEntry(FDocument, "Name", Any(OOStr(AValue)));
}

TOpenPF TOOPrinter::PaperFormat() const
{
    const Any v = FindPropValue(PrinterOf(FDocument), QStringLiteral("PaperFormat"));
    // A missing entry gives 0. An enum value already arrives as its low eight bits from
    // FindPropValue.
    return static_cast<TOpenPF>(v.hasValue() ? OOAnyToInt(v) : 0);
}

void TOOPrinter::SetPaperFormat(TOpenPF AValue)
{
    SetPrinterEntry(FDocument, "PaperFormat", OOEnum<view::PaperFormat>(AValue));
}

TOpenPO TOOPrinter::PaperOrientation() const
{
    const Any v = FindPropValue(PrinterOf(FDocument), QStringLiteral("PaperOrientation"));
    return static_cast<TOpenPO>(v.hasValue() ? OOAnyToInt(v) : 0);
}

void TOOPrinter::SetPaperOrientation(TOpenPO AValue)
{
    SetPrinterEntry(FDocument, "PaperOrientation", OOEnum<view::PaperOrientation>(AValue));
}

TOpenSize TOOPrinter::PaperSize() const
{
    // A missing or non-size entry leaves the default zero values in both sizes.
    awt::Size w, h;
    FindPropValue(PrinterOf(FDocument), QStringLiteral("PaperSize")) >>= w;
    FindPropValue(PrinterOf(FDocument), QStringLiteral("PaperSize")) >>= h;
    return TOpenSize { w.Width, h.Height };
}

bool SetPaperSizeValue(uno::Sequence<beans::PropertyValue>& AList, const TOpenSize& ASize)
{
    // Unlike SetPropValue, the name must match "PaperSize" exactly, case included. The result
    // tells whether an entry was found.
    beans::PropertyValue* items = AList.getArray();
    for (sal_Int32 i = 0; i < AList.getLength(); ++i)
        if (items[i].Name == "PaperSize") {
            items[i].Value <<= awt::Size(ASize.Width, ASize.Height);
            return true;
        }
    return false;
}

void TOOPrinter::SetPaperSize(const TOpenSize& AValue)
{
    auto list = PrinterOf(FDocument);
    // The list is sent back only when it had a PaperSize entry, so a printer list without one
    // stays untouched.
    if (SetPaperSizeValue(list, AValue))
        SetPrinterOf(FDocument, list);
}

bool TOOPrinter::IsBusy() const
{
    const Any v = FindPropValue(PrinterOf(FDocument), QStringLiteral("IsBusy"));
    // A printer list without IsBusy reads as not busy.
    return v.hasValue() && OOAnyToBool(v);
}

namespace {
uno::Sequence<beans::PropertyValue> PagePrintOf(const TOOVar& ADocument)
{
    // Writer's page print settings, read as a fresh list on every call.
    const auto p = OOQuery<text::XPagePrintable>(ADocument, "XPagePrintable");
    return OOCall([&] { return p->getPagePrintSettings(); });
}
int PagePrintInt(const TOOVar& ADocument, const char* AName)
{
    const Any v = FindPropValue(PagePrintOf(ADocument), QString::fromLatin1(AName));
    // Missing entries read as 0.
    return v.hasValue() ? Int(v) : 0;
}
void SetPagePrint(const TOOVar& ADocument, const char* AName, const Any& AValue)
{
    // Reads, patches and writes back the whole settings list. An unknown name leaves every setting
    // as it was.
    auto list = PagePrintOf(ADocument);
    SetPropValue(list, QString::fromLatin1(AName), AValue);
    const auto p = OOQuery<text::XPagePrintable>(ADocument, "XPagePrintable");
    OOCall([&] { p->setPagePrintSettings(list); });
}
} // namespace

// The property name is the member name, and Type picks the integer width sent: 16-bit for PageRows
// and PageColumns, 32-bit for the margins.
#define OO_PP_INT(Name, Type)                                                                                \
    int TOOWriterPrinter::Name() const                                                                       \
    {                                                                                                        \
        return PagePrintInt(FDocument, #Name);                                                               \
    }                                                                                                        \
    void TOOWriterPrinter::Set##Name(int AValue)                                                             \
    {                                                                                                        \
        SetPagePrint(FDocument, #Name, Any(static_cast<Type>(AValue)));                                      \
    }
OO_PP_INT(LeftMargin, sal_Int32)
OO_PP_INT(RightMargin, sal_Int32)
OO_PP_INT(TopMargin, sal_Int32)
OO_PP_INT(BottomMargin, sal_Int32)
OO_PP_INT(PageRows, sal_Int16)
OO_PP_INT(PageColumns, sal_Int16)
OO_PP_INT(HoriMargin, sal_Int32)
OO_PP_INT(VertMargin, sal_Int32)
#undef OO_PP_INT

bool TOOWriterPrinter::Landscape() const
{
    // Reads the landscape flag of the page print settings, not that of the page style. A missing
    // entry reads as false.
    const Any v = FindPropValue(PagePrintOf(FDocument), QStringLiteral("IsLandscape"));
    return v.hasValue() && OOAnyToBool(v);
}

void TOOWriterPrinter::SetLandscape(bool AValue)
{
    SetPagePrint(FDocument, "IsLandscape", Any(AValue));
}
