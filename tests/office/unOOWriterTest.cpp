// Text documents and tables: search and replace, tables made at a cursor,
// cells and ranges, optimal widths, page counts, borders in the saved file.
#include "support/OfficeTestSupport.h"

#include "office/unOOWriter.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/TableColumnSeparator.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextTableCursor.hpp>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace css;

namespace {

uno::Reference<text::XText> TextOf(TOOWriter& AWriter)
{
    // Returns the body text of the document behind the writer wrapper.
    return uno::Reference<text::XTextDocument>(AWriter.Document(), uno::UNO_QUERY_THROW)->getText();
}

QString WholeText(TOOWriter& AWriter)
{
    return OOQStr(TextOf(AWriter)->getString());
}

// Reads the table's column separators. If the value cannot be extracted, >>= leaves the sequence
// empty.
uno::Sequence<text::TableColumnSeparator> Separators(TOOTable* ATable)
{
    uno::Sequence<text::TableColumnSeparator> s;
    OOGetProp(ATable->FTableObj, "TableColumnSeparators") >>= s;
    return s;
}

} // namespace

TEST(OOWriter, FindFirstAndReplaceAll)
{
    auto writer = NewWriterDocument();
    // A new document already has both a model cursor and a view cursor, and the view cursor is on
    // page 1 with a page style.
    EXPECT_TRUE(writer->ModelCursor()->CursorObj().is());
    EXPECT_TRUE(writer->ViewCursor()->CursorObj().is());
    EXPECT_EQ(writer->ViewCursor()->PageNumber(), 1);
    EXPECT_FALSE(writer->ViewCursor()->PageStyleName().isEmpty());

    // Each case gives the text, the search term and its options, whether it is found, the
    // replacement and its options, and the expected text after replacing.
    const struct
    {
        const char* Text;
        const char* Find;
        TOpenSP Search;
        bool Found;
        const char* Replace;
        TOpenRP Options;
        const char* After;
    } cases[] = {
        { "Alpha alpha ALPHA", "alpha", { ospCaseSensitive }, true, "beta", { orpCaseSensitive },
            "Alpha beta ALPHA" },
        { "Alpha alpha ALPHA", "ALPHA", {}, true, "beta", {}, "beta beta beta" },
        { "alphabet alpha", "alpha", { ospWholeWords }, true, "beta", { orpWholeWords }, "alphabet beta" },
        { "Alpha", "gamma", {}, false, "x", {}, "Alpha" },
        { "a1 b22 c333", "[0-9]{2}", { ospRegExp }, true, "n", {}, "a1 b22 c333" },
    };
    // Case-sensitive replacing changes only the lower-case word; by default all three spellings
    // are replaced; whole words spares "alphabet"; a term that is not found changes nothing. The
    // regular expression finds "22", but the replace options lack the regular-expression flag, so
    // nothing is replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TextOf(*writer)->setString(OUString::createFromAscii(c.Text));
        EXPECT_EQ(writer->FindFirst(QLatin1String(c.Find), c.Search), c.Found);
        // FSF holds a found range only when the search succeeded.
        EXPECT_EQ(writer->FSF.is(), c.Found);
        // For plain searches the model cursor holds the match, compared without case;
        // regular-expression and whole-word matches are not checked this way.
        if (c.Found && !c.Search.Contains(ospRegExp) && !c.Search.Contains(ospWholeWords)) {
            EXPECT_EQ(writer->ModelCursor()->Text().toLower(), QString::fromLatin1(c.Find).toLower());
        }
        writer->ReplaceAll(QLatin1String(c.Find), QLatin1String(c.Replace), c.Options);
        EXPECT_EQ(WholeText(*writer), QLatin1String(c.After));
    }
}

TEST(OOWriter, TablesCellsRangesAndTheSavedFile)
{
    QTemporaryDir dir;
    auto writer = NewWriterDocument();
    TOOTables* tables = writer->Tables();
    TOOBaseTextCursor other;
    try {
        // A default-built cursor is of the other kind, and Insert must refuse it with exactly this
        // message.
        tables->Insert(3, 2, QString(), &other);
        ADD_FAILURE() << "an octOther cursor";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QLatin1String("Cursor must be a Writer property."));
    }
    // The first argument counts columns and the second counts rows, as the counts below show: 3
    // columns and 2 rows.
    tables->Insert(3, 2, QString(), writer->ModelCursor());
    ASSERT_EQ(tables->Count(), 1);
    TOOTable* table = tables->GetTable(0);
    EXPECT_EQ(table->Rows()->Count(), 2);
    EXPECT_EQ(table->Columns()->Count(), 3);
    EXPECT_EQ(table->Name(), QLatin1String("Table1")) << "the office's own name";
    EXPECT_EQ(table->Rows()->GetRow(0)->ColumnCount(), 3);

    // GetCell takes column then row, so (1,0) is cell B1.
    TOOWriterCell* cell = table->GetCell(1, 0);
    cell->SetAsText(QStringLiteral("Cell text"));
    EXPECT_EQ(cell->AsText(), QLatin1String("Cell text"));
    EXPECT_EQ(
        OOQStr(uno::Reference<text::XTextTableCursor>(cell->FTTCursor, uno::UNO_QUERY_THROW)->getRangeName()),
        QLatin1String("B1"));
    table->GetCell(2, 1)->SetAsNumber(42);
    EXPECT_EQ(table->GetCell(2, 1)->AsNumber(), 42.0);
    // GetCellRange takes left column, top row, right column and bottom row, so (0,1,2,1) is A2:C2.
    TOOWriterCellRange* range = table->GetCellRange(0, 1, 2, 1);
    EXPECT_EQ(range->RangeName(), QLatin1String("A2:C2"));
    range->Font()->SetHeight(15);

    // Inserting zero rows or deleting a negative count must make no office call at all.
    const int64_t before = OOCallCount();
    table->Rows()->Insert(1, 0);
    table->Rows()->Delete(1, -1);
    EXPECT_EQ(OOCallCount(), before);
    // Inserting one row at index 2 gives three rows; deleting it gives two again.
    table->Rows()->Insert(2, 1);
    EXPECT_EQ(table->Rows()->Count(), 3);
    table->Rows()->Delete(2, 1);
    EXPECT_EQ(table->Rows()->Count(), 2);

    TOOTextTableCursor* cursor = table->TextTableCursor();
    const TOOVar kept = cursor->CursorObj();
    // The table cursor is kept across calls until the table is renamed.
    EXPECT_TRUE(table->TextTableCursor()->CursorObj() == kept);
    table->SetName(QStringLiteral("Guests"));
    EXPECT_FALSE(table->TextTableCursor()->CursorObj() == kept) << "rebuilt for the new name";

    table->SetShadowFormat(TOpenShadowFormat { osfBottomRight, 100, false, 0x808080 });
    // Reading the shadow format costs exactly four office calls, one per field.
    const int64_t reads = OOCallCount();
    EXPECT_EQ(table->ShadowFormat().Location, osfBottomRight);
    EXPECT_EQ(OOCallCount() - reads, 4) << "one read per field";
    table->SetRepeatHeadline(true);
    EXPECT_TRUE(table->RepeatHeadline());
    table->SetHoriOrient(ofhoFull);
    EXPECT_EQ(table->HoriOrient(), ofhoFull);
    table->TableBorder()->SetAll(MakeBorderLine(0x00FF00, 0, 35, 0), otbOuter);

    // The saved file's content.xml must hold the new name, the cell text, the 15pt range font and
    // the green outer border.
    const QString odt = dir.filePath(QStringLiteral("table.odt"));
    writer->SaveDocument(odt, QString());
    const QByteArray content = UnzipMember(odt, QStringLiteral("content.xml"));
    EXPECT_TRUE(content.contains("table:name=\"Guests\""));
    EXPECT_TRUE(content.contains("Cell text"));
    EXPECT_TRUE(content.contains("fo:font-size=\"15pt\""));
    EXPECT_TRUE(content.contains("#00ff00")) << "the outer border is saved";
}

TEST(OOWriter, AutoFitTableLeavesTheTableMidDocumentAndEndsAtTheEnd)
{
    // The auto-fit pause is a shared static setting, so it is shortened here and set back at the
    // end.
    TOOWriter::SetAutoFitPause(100);
    auto writer = NewWriterDocument();
    const auto text = TextOf(*writer);
    text->setString("Before the table");
    // The table is placed between two paragraphs, so the document has text after it.
    writer->ModelCursor()->GotoEnd(false);
    text->insertControlCharacter(text->getEnd(), text::ControlCharacter::PARAGRAPH_BREAK, false);
    writer->ModelCursor()->GotoEnd(false);
    writer->Tables()->Insert(3, 2, QString(), writer->ModelCursor());
    text->insertString(text->getEnd(), "After the table", false);
    TOOTable* table = writer->Tables()->GetTable(0);
    table->GetCell(0, 0)->SetAsText(QStringLiteral("x"));
    table->GetCell(1, 0)->SetAsText(QStringLiteral("A much longer text in the middle column"));
    table->GetCell(2, 0)->SetAsText(QStringLiteral("y"));
    // Separators are read before and after the fit; three columns give two separators.
    const auto before = Separators(table);
    writer->AutoFitTable(table);
    const auto after = Separators(table);
    ASSERT_EQ(after.getLength(), 2);
    EXPECT_NE(after[0].Position, before[0].Position) << "the widths changed";
    // After the fit the view cursor must no longer be inside a table.
    EXPECT_FALSE(OOObject(OOGetProp(writer->ViewCursor()->CursorObj(), "TextTable")).is())
        << "the cursor left";

    // In the second document the table is the last thing in the text.
    auto last = NewWriterDocument();
    last->Tables()->Insert(2, 3, QString(), last->ModelCursor());
    TOOTable* end = last->Tables()->GetTable(0);
    end->GetCell(0, 0)->SetAsText(QStringLiteral("A table at the very end"));
    last->AutoFitTable(end); // returns: nothing below the table to go to
    // The pause is restored to 500 so later tests do not inherit the shortened value.
    TOOWriter::SetAutoFitPause(500);
}

TEST(OOWriter, PageCountFollowsAPageBreak)
{
    auto writer = NewWriterDocument();
    const auto text = TextOf(*writer);
    text->setString("First page");
    EXPECT_EQ(writer->PageCount(), 1);
    // A paragraph break, then a page-before break on the new paragraph, pushes "Second page" onto
    // page 2.
    text->insertControlCharacter(text->getEnd(), text::ControlCharacter::PARAGRAPH_BREAK, false);
    writer->ModelCursor()->GotoEnd(false);
    writer->ModelCursor()->SetBreakType(obtPageBefore);
    writer->ModelCursor()->SetText(QStringLiteral("Second page"));
    EXPECT_EQ(writer->PageCount(), 2);
    // A new document has no bookmarks.
    EXPECT_EQ(writer->Bookmarks()->Count(), 0);
}
