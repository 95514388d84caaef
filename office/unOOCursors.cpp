/*
 * Wraps the office's text cursors, table cursors and bookmarks, each held as a TOOVar. Every
 * method asks that object for the one UNO interface it needs through OOQuery and runs the UNO call
 * inside OOCall. Font and Para return the same wrapper objects on every call, pointed again at the
 * current cursor object, and the wrappers' change callbacks are passed on to the cursor's owner
 * events. Bookmarks are looked up through the document each time they are asked for, and a single
 * bookmark object is reused for them.
 */
#include "office/unOOCursors.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/style/BreakType.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XPageCursor.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTableCursor.hpp>

using namespace css;

TOOBaseCursor::TOOBaseCursor()
    : FFont(std::make_unique<TOOCharProperties>())
    , FPara(std::make_unique<TOOParaProperties>())
{
    // The lambdas capture this, so they are valid only while the cursor that owns both wrappers is
    // alive.
    FFont->FOnChange = [this](void*) { FontChange(); };
    FPara->FOnChange = [this](void*) { ParaChange(); };
}

TOOBaseCursor::~TOOBaseCursor()
{
    FPara.reset();
    FFont.reset();
}

void TOOBaseCursor::Reset()
{
    // The UNO references are dropped before the wrappers reset their own state, so nothing here
    // keeps the office objects alive afterwards.
    FCursorObj.clear();
    FDocument.clear();
    FFont->Reset();
    FPara->Reset();
}

TOOCharProperties* TOOBaseCursor::Font()
{
    // The wrapper learns the cursor object only here. A pointer kept across SetCursorObj keeps
    // acting on the old cursor until Font() is called again.
    FFont->FCharPropertiesObj = FCursorObj;
    return FFont.get();
}

TOOParaProperties* TOOBaseCursor::Para()
{
    FPara->FParaPropertiesObj = FCursorObj;
    return FPara.get();
}

void TOOBaseCursor::FontChange()
{
    if (FOnFontChange)
        FOnFontChange(this);
}

void TOOBaseCursor::ParaChange()
{
    if (FOnParaChange)
        FOnParaChange(this);
}

void TOOBaseCursor::GotoStart(bool AExpand)
{
    // UNO_QUERY gives an empty reference instead of failing, so a text cursor takes this path and
    // any other object is treated as a table cursor.
    uno::Reference<text::XTextCursor> c(FCursorObj, uno::UNO_QUERY);
    if (c.is()) {
        OOCall([&] { c->gotoStart(AExpand); });
        return;
    }
    const auto t = OOQuery<text::XTextTableCursor>(FCursorObj, "XTextCursor");
    OOCall([&] { t->gotoStart(AExpand); });
}

void TOOBaseCursor::GotoEnd(bool AExpand)
{
    uno::Reference<text::XTextCursor> c(FCursorObj, uno::UNO_QUERY);
    if (c.is()) {
        OOCall([&] { c->gotoEnd(AExpand); });
        return;
    }
    const auto t = OOQuery<text::XTextTableCursor>(FCursorObj, "XTextCursor");
    OOCall([&] { t->gotoEnd(AExpand); });
}

QString TOOBaseTextCursor::Text() const
{
    const auto r = OOQuery<text::XTextRange>(FCursorObj, "XTextRange");
    return OOQStr(OOCall([&] { return r->getString(); }));
}

void TOOBaseTextCursor::SetText(const QString& AValue)
{
    const auto r = OOQuery<text::XTextRange>(FCursorObj, "XTextRange");
    OOCall([&] { r->setString(OOStr(AValue)); });
    // Fires only after setString has returned, and only when an owner has set the callback.
    if (FOnTextChange)
        FOnTextChange(this);
}

void TOOBaseTextCursor::CollapseToStart()
{
    const auto c = OOQuery<text::XTextCursor>(FCursorObj, "XTextCursor");
    OOCall([&] { c->collapseToStart(); });
}

void TOOBaseTextCursor::CollapseToEnd()
{
    const auto c = OOQuery<text::XTextCursor>(FCursorObj, "XTextCursor");
    OOCall([&] { c->collapseToEnd(); });
}

void TOOBaseTextCursor::GotoEnd(bool AExpand)
{
    TOOBaseCursor::GotoEnd(AExpand);
    // With AExpand false the cursor ends with no selection at the end of its text.
    if (!AExpand)
        CollapseToEnd();
}

QString TOOTextTableCursor::RangeName() const
{
    const auto c = OOQuery<text::XTextTableCursor>(FCursorObj, "XTextTableCursor");
    return OOQStr(OOCall([&] { return c->getRangeName(); }));
}

TOpenBT TOOTextCursor::BreakType() const
{
    // The stored integer is cast straight to TOpenBT and written back through OOEnum, so TOpenBT
    // must keep the value order of style::BreakType.
    return static_cast<TOpenBT>(OOAnyToInt(OOGetProp(FCursorObj, "BreakType")));
}

void TOOTextCursor::SetBreakType(TOpenBT AValue)
{
    OOSetProp(FCursorObj, "BreakType", OOEnum<style::BreakType>(AValue));
}

void TOOModelCursor::SelectRange(const TOOVar& ARange)
{
    // Cleared first, so if any later call fails the cursor holds nothing rather than the cursor it
    // had before.
    FCursorObj.clear();
    const auto range = OOQuery<text::XTextRange>(ARange, "XTextRange");
    const auto text = OOCall([&] { return range->getText(); });
    if (!text.is())
        OORaiseNoInterface("XText");
    // The cursor is made on the range's own text, such as a frame's text or a cell's text, which
    // is not always the document body.
    const auto cursor = OOCall([&] { return text->createTextCursor(); });
    FCursorObj = cursor;
    const auto start = OOCall([&] { return range->getStart(); });
    // Goes to the start without expanding, then expands to the end. For a range covering "abc",
    // the cursor ends up selecting exactly "abc".
    OOCall([&] { cursor->gotoRange(start, false); });
    const auto end = OOCall([&] { return range->getEnd(); });
    OOCall([&] { cursor->gotoRange(end, true); });
}

QString TOOBookmark::Name() const
{
    const auto n = OOQuery<container::XNamed>(FBookmarkObj, "XNamed");
    return OOQStr(OOCall([&] { return n->getName(); }));
}

void TOOBookmark::SetName(const QString& AValue)
{
    const auto n = OOQuery<container::XNamed>(FBookmarkObj, "XNamed");
    OOCall([&] { n->setName(OOStr(AValue)); });
}

namespace {
// Fetched again on each call, so Count and GetBookmark follow bookmarks added or removed in
// between. The bookmark collection is asked for index access.
uno::Reference<container::XIndexAccess> BookmarksOf(const TOOVar& ADocument)
{
    const auto s = OOQuery<text::XBookmarksSupplier>(ADocument, "XBookmarksSupplier");
    uno::Reference<container::XIndexAccess> list(OOCall([&] { return s->getBookmarks(); }), uno::UNO_QUERY);
    if (!list.is())
        OORaiseNoInterface("XIndexAccess");
    return list;
}
} // namespace

int TOOBookmarks::Count() const
{
    const auto list = BookmarksOf(FDocument);
    return OOCall([&] { return list->getCount(); });
}

TOOBookmark* TOOBookmarks::GetBookmark(int AIndex)
{
    const auto list = BookmarksOf(FDocument);
    // Points the one shared bookmark at this index, so a pointer returned earlier now names this
    // bookmark. An index outside 0..Count()-1 makes getByIndex raise.
    FBookmark->FBookmarkObj = OOObject(OOCall([&] { return list->getByIndex(AIndex); }));
    FBookmark->FDocument = FDocument;
    return FBookmark.get();
}

int TOOViewCursor::PageNumber() const
{
    const auto c = OOQuery<text::XPageCursor>(FCursorObj, "XPageCursor");
    return OOCall([&] { return c->getPage(); });
}

QString TOOViewCursor::PageStyleName() const
{
    return OOAnyToString(OOGetProp(FCursorObj, "PageStyleName"));
}

void TOOViewCursor::SetPageStyleName(const QString& AValue)
{
    OOSetProp(FCursorObj, "PageDescName", uno::Any(OOStr(AValue)));
}
