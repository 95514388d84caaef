// Cursors and bookmarks on a real text document.
#include "support/OfficeTestSupport.h"

#include "office/unOOCursors.h"
#include "office/unOOWriter.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XSearchable.hpp>

#include <gtest/gtest.h>

using namespace css;

namespace {

// Queries the writer's model for XTextDocument, throwing if it is not a text document, and returns
// its body text so tests can set up content without the wrappers.
uno::Reference<text::XText> TextOf(TOOWriter& AWriter)
{
    return uno::Reference<text::XTextDocument>(AWriter.Document(), uno::UNO_QUERY_THROW)->getText();
}

// Reads the whole body back as a QString, which is how the tests check what a cursor write did to
// the document.
QString WholeText(TOOWriter& AWriter)
{
    return OOQStr(TextOf(AWriter)->getString());
}

} // namespace

TEST(OOCursors, GotoEndCollapsesUnlessExpandingAndTextWritesReplaceTheSelection)
{
    auto writer = NewWriterDocument();
    const auto text = TextOf(*writer);
    text->setString("Hello");
    // The wrapper gets the raw UNO cursor through SetCursorObj, and the test keeps the raw cursor
    // so it can ask UNO directly whether the selection is collapsed.
    TOOTextCursor cursor;
    const auto raw = text->createTextCursor();
    cursor.SetCursorObj(raw);
    // Counts FOnTextChange calls. Each SetText must fire the handler exactly once, with the
    // wrapper itself as the sender.
    int textChanges = 0;
    cursor.FOnTextChange = [&](void* ASender) {
        EXPECT_EQ(ASender, &cursor);
        ++textChanges;
    };

    // GotoStart(false) collapses at the start, and GotoEnd(true) then extends the selection over
    // all of "Hello".
    cursor.GotoStart(false);
    cursor.GotoEnd(true);
    EXPECT_EQ(cursor.Text(), QLatin1String("Hello")) << "expanding selects to the end";
    // Passing false to GotoEnd moves without expanding, so the cursor sits collapsed after the
    // last letter and its selected text is empty.
    cursor.GotoStart(false);
    cursor.GotoEnd(false);
    EXPECT_TRUE(raw->isCollapsed());
    EXPECT_EQ(cursor.Text(), QString());
    // Writing at a collapsed cursor inserts rather than replaces: "Hello" plus ", world" gives
    // "Hello, world".
    cursor.SetText(QStringLiteral(", world"));
    EXPECT_EQ(textChanges, 1);
    EXPECT_EQ(WholeText(*writer), QLatin1String("Hello, world"));
    // Collapses whatever range the write left selected.
    cursor.CollapseToStart();
    EXPECT_TRUE(raw->isCollapsed());

    // With the whole body selected, SetText replaces everything, which is the second text change.
    cursor.GotoStart(false);
    cursor.GotoEnd(true);
    cursor.SetText(QStringLiteral("Replaced"));
    EXPECT_EQ(WholeText(*writer), QLatin1String("Replaced"));
    EXPECT_EQ(textChanges, 2);
}

TEST(OOCursors, KindsWrappersAndChangeRouting)
{
    // A default-constructed wrapper of each kind reports its cursor kind without any document.
    // Only the Writer text and model cursors count as octWriter.
    TOOBaseTextCursor base;
    TOOTextCursor textCursor;
    TOOModelCursor model;
    TOOTextTableCursor table;
    EXPECT_EQ(base.CursorType(), octOther);
    EXPECT_EQ(textCursor.CursorType(), octWriter);
    EXPECT_EQ(model.CursorType(), octWriter);
    EXPECT_EQ(table.CursorType(), octOther);
    EXPECT_EQ(model.FWriterHFType, owhNone);
    // Each call hands back the same font and paragraph wrapper, so repeated calls compare equal.
    EXPECT_EQ(model.Font(), model.Font());
    EXPECT_EQ(model.Para(), model.Para());
    // No UNO cursor has been assigned yet, so any move raises EOleException.
    EXPECT_THROW(model.GotoEnd(false), EOleException) << "no UNO cursor yet";

    auto writer = NewWriterDocument();
    const auto text = TextOf(*writer);
    text->setString("Routed");
    const auto raw = text->createTextCursor();
    // The raw cursor selects all of "Routed" before the model gets it, so the property writes
    // below apply to that text.
    raw->gotoEnd(true);
    model.SetCursorObj(raw);
    int fonts = 0, paras = 0;
    model.FOnFontChange = [&](void* ASender) {
        EXPECT_EQ(ASender, &model);
        ++fonts;
    };
    model.FOnParaChange = [&](void*) { ++paras; };
    // One font write and two paragraph writes, one of them through the paragraph's Margin, give 1
    // and 2. The margin change is routed to the paragraph handler, not a separate one.
    model.Font()->SetWeight(150);
    model.Para()->SetHoriAlignment(ophRight);
    model.Para()->Margin()->SetRight(508);
    EXPECT_EQ(fonts, 1);
    EXPECT_EQ(paras, 2);
    // A KeepTogether write through Font is rejected with EOleException, and the rejected write
    // does not fire the font handler, so the count stays at 1.
    EXPECT_THROW(model.Font()->SetKeepTogether(true), EOleException);
    EXPECT_EQ(fonts, 1);

    model.SetBreakType(obtPageBefore);
    EXPECT_EQ(model.BreakType(), obtPageBefore);
    // Reset releases the UNO cursor and the font's property object; the wrappers themselves stay
    // usable.
    model.Reset();
    EXPECT_FALSE(model.CursorObj().is());
    EXPECT_FALSE(model.Font()->FCharPropertiesObj.is());
}

TEST(OOCursors, SelectRangeSpansTheFoundText)
{
    auto writer = NewWriterDocument();
    TextOf(*writer)->setString("alpha beta gamma");
    uno::Reference<util::XSearchable> search(writer->Document(), uno::UNO_QUERY_THROW);
    const auto descriptor = search->createSearchDescriptor();
    descriptor->setSearchString("beta");
    // findFirst returns the range covering "beta", which is what SelectRange receives.
    const TOOVar found = search->findFirst(descriptor);
    ASSERT_TRUE(found.is());

    TOOModelCursor model;
    // OOCallCount counts bridge calls, so the difference pins SelectRange to six calls, listed in
    // the message.
    const int64_t before = OOCallCount();
    model.SelectRange(found);
    EXPECT_EQ(OOCallCount() - before, 6) << "text, cursor, start, move, end, expanding move";
    EXPECT_EQ(model.Text(), QLatin1String("beta"));
    model.SetText(QStringLiteral("BETA"));
    EXPECT_EQ(WholeText(*writer), QLatin1String("alpha BETA gamma"));
    // An empty range raises, and the earlier cursor is released before the failure, leaving
    // CursorObj empty.
    EXPECT_THROW(model.SelectRange(TOOVar()), EOleException);
    EXPECT_FALSE(model.CursorObj().is()) << "the old cursor is released first";
}

TEST(OOCursors, TableCursorsAndBookmarks)
{
    auto writer = NewWriterDocument();
    uno::Reference<lang::XMultiServiceFactory> factory(writer->Document(), uno::UNO_QUERY_THROW);
    const auto text = TextOf(*writer);
    uno::Reference<text::XTextTable> table(
        factory->createInstance("com.sun.star.text.TextTable"), uno::UNO_QUERY_THROW);
    // Three rows by two columns, initialized before insertion and appended at the end of the body.
    table->initialize(3, 2);
    text->insertTextContent(
        text->getEnd(), uno::Reference<text::XTextContent>(table, uno::UNO_QUERY_THROW), false);

    TOOTextTableCursor cursor;
    cursor.SetCursorObj(table->createCursorByCellName("A1"));
    EXPECT_EQ(cursor.RangeName(), QLatin1String("A1"));
    // Expanding to the end covers columns A–B and rows 1–3, so the range reads "A1:B3".
    cursor.GotoEnd(true);
    EXPECT_EQ(cursor.RangeName(), QLatin1String("A1:B3"));
    cursor.GotoStart(false);
    EXPECT_EQ(cursor.RangeName(), QLatin1String("A1"));

    TOOBookmarks bookmarks;
    // The collection reads the document stored in FDocument, and a new document has no bookmarks.
    bookmarks.FDocument = writer->Document();
    EXPECT_EQ(bookmarks.Count(), 0);
    uno::Reference<text::XTextContent> mark(
        factory->createInstance("com.sun.star.text.Bookmark"), uno::UNO_QUERY_THROW);
    // A bookmark inserted directly through UNO shows up in Count on the next call.
    text->insertTextContent(text->getStart(), mark, false);
    EXPECT_EQ(bookmarks.Count(), 1);
    TOOBookmark* b = bookmarks.GetBookmark(0);
    b->SetName(QStringLiteral("Guest"));
    EXPECT_EQ(b->Name(), QLatin1String("Guest"));
    // The test reads b after Reset, so Reset clears each item's UNO object rather than deleting
    // the item.
    bookmarks.Reset();
    EXPECT_FALSE(b->FBookmarkObj.is());
}
