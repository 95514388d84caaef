// Character and paragraph properties on real office objects: every property
// round-trips (or the office refuses it on that object), colours are
// exchanged, changes are reported once and never after a failed put.
#include "OfficeTestRows.h"
#include "support/OfficeTestSupport.h"

#include "office/unOOCalc.h"
#include "office/unOOCells.h"
#include "office/unOOCursors.h"
#include "office/unOOWriter.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <gtest/gtest.h>

using namespace css;

namespace {

// A text cursor over the whole text of a new Writer document.
TOOVar SelectedText(TOOWriter& AWriter)
{
    // UNO_QUERY_THROW turns a document without a text interface into an exception, so the test
    // fails at once instead of working on a null reference.
    uno::Reference<text::XTextDocument> doc(AWriter.Document(), uno::UNO_QUERY_THROW);
    const auto text = doc->getText();
    // The whole text is replaced first, so the selection always covers the same non-empty
    // paragraph and character properties apply to real characters.
    text->setString("Sample text of a paragraph");
    const auto cursor = text->createTextCursor();
    // gotoStart(false) collapses the cursor and gotoEnd(true) then extends it, so the cursor
    // selects everything from the first character to the last.
    cursor->gotoStart(false);
    cursor->gotoEnd(true);
    // The cursor is handed back as a TOOVar so callers can pass it straight to SetCursorObj.
    return cursor;
}

// Returns the sheet at index 0 of a Calc document; each query throws if the interface is absent,
// so the test ends with an exception rather than a null sheet.
uno::Reference<sheet::XSpreadsheet> FirstSheet(TOOCalc& ACalc)
{
    uno::Reference<sheet::XSpreadsheetDocument> doc(ACalc.Document(), uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> sheets(doc->getSheets(), uno::UNO_QUERY_THROW);
    return uno::Reference<sheet::XSpreadsheet>(sheets->getByIndex(0), uno::UNO_QUERY_THROW);
}

// AChanges is incremented by the caller's change handler, so this loop sees notifications only
// through it. A refused row must throw EOleException on both write and read and leave the count
// unchanged. An accepted row must raise the count by exactly one and then read back a value equal
// to Expected.
template <typename W> void CheckRows(W* AWrapper, const std::vector<TPropertyRow<W>>& ARows, int& AChanges)
{
    for (const auto& row : ARows) {
        // Every failure inside this iteration is tagged with the row's property name.
        SCOPED_TRACE(row.Name);
        // The count is taken per row, so each check compares against the notifications seen before
        // this row only.
        const int before = AChanges;
        if (row.Refused) {
            EXPECT_THROW(row.Write(AWrapper), EOleException);
            // A refused property must also fail when read, not only when written.
            EXPECT_THROW(row.Read(AWrapper), EOleException);
            EXPECT_EQ(AChanges, before) << "no change reported after a failed put";
            continue;
        }
        // An exception from an accepted row is recorded as a failure of that row only, and the
        // loop goes on to the next row.
        try {
            row.Write(AWrapper);
            EXPECT_EQ(AChanges, before + 1);
            const Variant read = row.Read(AWrapper);
            // On a mismatch the value actually read is printed in its file-text form.
            EXPECT_EQ(read, row.Expected) << read.ToFileText().toStdString();
        } catch (const EOleException& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

using C = TOOCharProperties;
using P = TOOParaProperties;

} // namespace

// Writes every character property through the cursor's Font wrapper. KeepTogether and NoLineBreak
// are the only rows the office refuses on a text cursor.
TEST(OOProperties, EveryCharacterPropertyOnAWriterTextCursor)
{
    auto writer = NewWriterDocument();
    TOOTextCursor cursor;
    cursor.SetCursorObj(SelectedText(*writer));
    int changes = 0;
    // The handler is installed before any write, so the count starts from zero. It also checks
    // that the sender is the cursor itself, not the font wrapper.
    cursor.FOnFontChange = [&](void* ASender) {
        EXPECT_EQ(ASender, &cursor);
        ++changes;
    };
    // Weight appears twice, first 150 and then 100, so a second write to the same property must
    // also notify once and read back its new value.
    const std::vector<TPropertyRow<C>> rows = {
        OO_ROW(C, FontName, QStringLiteral("DejaVu Serif")),
        OO_ROW(C, FontStyleName, QStringLiteral("Bold")),
        OO_ROW(C, Color, TColor(0x123456)),
        OO_ROW(C, Escapement, 33),
        OO_ROW(C, Height, 17),
        OO_ROW(C, Underline, ofuDouble),
        OO_ROW(C, Weight, 150),
        OO_ROW(C, Weight, 100),
        OO_ROW(C, Posture, ofpItalic),
        OO_ROW(C, AutoKerning, false),
        OO_ROW(C, BackColor, TColor(0x00FF00)),
        OO_ROW(C, BackColorTransparent, true),
        OO_ROW(C, CaseMap, ocmUpper),
        OO_ROW(C, CrossedOut, true),
        OO_ROW(C, Flash, true),
        OO_ROW(C, Strikeout, ofsDouble),
        OO_ROW(C, WordMode, true),
        OO_ROW(C, Kerning, 127),
        OO_REFUSED(C, KeepTogether, true),
        OO_REFUSED(C, NoLineBreak, true),
        OO_ROW(C, Shadowed, true),
        OO_ROW(C, StyleName, QStringLiteral("Emphasis")),
        OO_ROW(C, Contoured, true),
        OO_ROW(C, CombineIsOn, true),
        OO_ROW(C, CombinePrefix, QStringLiteral("(")),
        OO_ROW(C, CombineSuffix, QStringLiteral(")")),
        OO_ROW(C, Emphasis, ofeDotAbove),
        OO_ROW(C, Relief, ofrEmbossed),
        OO_ROW(C, Rotation, 900),
        OO_ROW(C, RotationIsFitToLine, true),
        OO_ROW(C, ScaleWidth, 150),
        OO_ROW(C, EscapementHeight, 58),
        OO_ROW(C, NoHyphenation, true),
        OO_ROW(C, UnderlineColor, TColor(0x0000FF)),
        OO_ROW(C, UnderlineHasColor, true),
        OO_ROW(C, Hidden, true),
    };
    // The count is shared across all rows, so one row that reports twice also shifts the baseline
    // for every row after it.
    CheckRows(cursor.Font(), rows, changes);
    // Font() must hand back the same wrapper pointer on each call, not a new object each time.
    EXPECT_EQ(cursor.Font(), cursor.Font()) << "the same wrapper on every read";
}

TEST(OOProperties, EveryParagraphPropertyOnAWriterTextCursor)
{
    auto writer = NewWriterDocument();
    TOOTextCursor cursor;
    cursor.SetCursorObj(SelectedText(*writer));
    int changes = 0;
    // The sender is ignored here and only the count matters.
    cursor.FOnParaChange = [&](void*) { ++changes; };
    const std::vector<TPropertyRow<P>> rows = {
        OO_ROW(P, HoriAlignment, ophCenter),
        OO_ROW(P, VertAlignment, opvTop),
        OO_ROW(P, LastLineAlignment, ophCenter),
        OO_ROW(P, BackColor, TColor(0x0080FF)),
        OO_ROW(P, BackColorTransparent, true),
        OO_ROW(P, FirstLineIndent, 508),
        OO_ROW(P, IsAutoFirstLineIndent, true),
        OO_ROW(P, ExpandSingleWord, true),
        OO_ROW(P, LineNumberCount, false),
        OO_ROW(P, LineNumberStartValue, 5),
        OO_ROW(P, PageDescName, QStringLiteral("Landscape")),
        OO_ROW(P, PageNumberOffset, 3),
        OO_ROW(P, RegisterModeActive, true),
        OO_ROW(P, StyleName, QStringLiteral("Heading 1")),
        OO_ROW(P, DropCapWholeWord, true),
        OO_ROW(P, DropCapCharStyleName, QStringLiteral("Emphasis")),
        OO_ROW(P, KeepTogether, true),
        OO_ROW(P, Split, false),
        OO_ROW(P, NumberingLevel, 2),
        OO_ROW(P, NumberingStartValue, 3),
        OO_ROW(P, IsNumberingRestart, true),
        OO_ROW(P, NumberingStyleName, QStringLiteral("Numbering 123")),
        OO_ROW(P, Orphans, 3),
        OO_ROW(P, Widows, 4),
        OO_ROW(P, BorderDistance, 254),
        OO_ROW(P, BreakType, obtPageBefore),
        OO_ROW(P, IsHyphenation, true),
        OO_ROW(P, HyphenationMaxHyphens, 2),
        OO_ROW(P, HyphenationMaxLeadingChars, 3),
        OO_ROW(P, HyphenationMaxTrailingChars, 4),
        OO_ROW(P, IsConnectBorder, false),
    };
    // The same Para() wrapper is used for the row checks and for the struct properties below.
    TOOParaProperties* para = cursor.Para();
    CheckRows(para, rows, changes);

    // The struct properties and the read-only page style.
    changes = 0;
    // Struct values are compared whole with ==. The extra parentheses keep the braces' commas from
    // splitting the macro arguments.
    para->SetLineSpacing(TOpenLineSpacing { olsProp, 150 });
    EXPECT_EQ(para->LineSpacing(), (TOpenLineSpacing { olsProp, 150 }));
    para->SetDropCapFormat(TOpenDropCapFormat { 2, 1, 254 });
    EXPECT_EQ(para->DropCapFormat(), (TOpenDropCapFormat { 2, 1, 254 }));
    // Two struct writes give exactly two notifications; reading PageStyleName is not a write.
    EXPECT_EQ(changes, 2);
    // PageStyleName is read-only and reports the "Landscape" page description set by the
    // PageDescName row above, so this check depends on the row order.
    EXPECT_EQ(para->PageStyleName(), QLatin1String("Landscape"));
    // SetShadowFormat must throw on a text cursor, because the office names that property
    // differently for this object.
    EXPECT_THROW(
        para->SetShadowFormat(TOpenShadowFormat { osfBottomRight, 100, false, 0x808080 }), EOleException)
        << "a text cursor's shadow is ParaShadowFormat";
    // The failed put must not raise the count above the two struct writes.
    EXPECT_EQ(changes, 2);
}

// Margin and border sub-wrappers report their writes through the paragraph wrapper's own
// FOnChange, not through the cursor's event.
TEST(OOProperties, ParagraphMarginAndBorderWritesReportThroughTheParagraph)
{
    auto writer = NewWriterDocument();
    TOOTextCursor cursor;
    cursor.SetCursorObj(SelectedText(*writer));
    int paraChanges = 0, cursorChanges = 0;
    TOOParaProperties* para = cursor.Para();
    // Assigning FOnChange replaces the handler the cursor had put there, so FOnParaChange below
    // never fires.
    para->FOnChange = [&](void*) { ++paraChanges; };
    cursor.FOnParaChange = [&](void*) { ++cursorChanges; };
    // One margin write gives one notification.
    para->Margin()->SetLeft(1000);
    EXPECT_EQ(paraChanges, 1);
    EXPECT_EQ(para->Margin()->Left(), 1000);
    para->Margin()->SetTop(250);
    EXPECT_EQ(para->Margin()->Top(), 250);
    const TOpenBorderLine line = MakeBorderLine(0x0000FF, 0, 35, 0);
    para->Border()->SetLeft(line);
    // Three writes so far give three notifications: left margin, top margin and left border.
    EXPECT_EQ(paraChanges, 3);
    EXPECT_EQ(para->Border()->Left(), line);
    // The border's SetLeftDistance must throw on a paragraph, and the failed write must not
    // notify.
    EXPECT_THROW(para->Border()->SetLeftDistance(100), EOleException) << "a paragraph has LeftBorderDistance";
    EXPECT_EQ(paraChanges, 3);
    EXPECT_EQ(cursorChanges, 0) << "the cursor hooked its own wrapper's event, replaced here";
}

TEST(OOProperties, ColoursAreExchangedAndHeightsRoundHalfToEven)
{
    auto writer = NewWriterDocument();
    TOOTextCursor cursor;
    const TOOVar obj = SelectedText(*writer);
    cursor.SetCursorObj(obj);
    uno::Reference<beans::XPropertySet> raw(obj, uno::UNO_QUERY_THROW);
    TOOCharProperties* font = cursor.Font();

    // 255 (0x0000FF) is stored as 16711680 (0xFF0000): the wrapper swaps the low and high colour
    // bytes on write.
    font->SetColor(255);
    EXPECT_EQ(OOAnyToInt(raw->getPropertyValue("CharColor")), 16711680);
    // A raw 255 written directly reads back through the wrapper as 16711680, so the swap also
    // applies on read.
    raw->setPropertyValue("CharColor", uno::Any(sal_Int32(255)));
    EXPECT_EQ(font->Color(), TColor(16711680));
    // For 0xFF0000FF the top byte is dropped and the other two bytes are swapped, giving 0xFF0000
    // in the office and 0x0000FF on read.
    font->SetColor(0xFF0000FF);
    EXPECT_EQ(OOAnyToInt(raw->getPropertyValue("CharColor")), 0xFF0000) << "the top byte is dropped";
    EXPECT_EQ(font->Color(), TColor(0x0000FF));

    // The office stores CharHeight as a float. Height() rounds half to even: 12.5 gives 12, 13.5
    // gives 14 and 10.4 gives 10.
    const struct
    {
        float Raw;
        int Read;
    } heights[] = { { 12.5f, 12 }, { 13.5f, 14 }, { 10.4f, 10 } };
    for (const auto& h : heights) {
        raw->setPropertyValue("CharHeight", uno::Any(h.Raw));
        EXPECT_EQ(font->Height(), h.Read) << h.Raw;
    }
    font->SetWeight(150);
    // The integer weight 150 reaches the office unchanged as the float 150.0.
    EXPECT_FLOAT_EQ(static_cast<float>(OOAnyToDouble(raw->getPropertyValue("CharWeight"))), 150.0f);
}

// A Calc cell range uses the same character-property wrapper. On a cell range the office refuses
// Flash.
TEST(OOProperties, TheSpreadsheetWritersFontPropertiesOnACalcRange)
{
    auto calc = NewCalcDocument();
    TOOCalcCellRange range;
    // The range is wired by hand: FCellObj and FDocument are assigned directly instead of through
    // a lookup.
    range.FCellObj = FirstSheet(*calc)->getCellRangeByName("A1:C3");
    range.FDocument = calc->Document();
    int changes = 0;
    // Notifications are counted through the font wrapper's own FOnChange.
    range.Font()->FOnChange = [&](void*) { ++changes; };
    const std::vector<TPropertyRow<C>> rows = {
        OO_ROW(C, FontName, QStringLiteral("DejaVu Sans Mono")),
        OO_ROW(C, Height, 14),
        OO_ROW(C, Weight, 150),
        OO_ROW(C, Underline, ofuSingle),
        OO_ROW(C, Strikeout, ofsSingle),
        OO_REFUSED(C, Flash, true),
    };
    CheckRows(range.Font(), rows, changes);
}
