// Page styles and printers: the print options, printer description entries,
// landscape turns, renaming, header text written through the handed-out
// cursor, and printing to the private CUPS's PDF printer and to a file.
#include "support/OfficeTestSupport.h"
#include "support/PrivateCups.h"
#include "support/TestUtils.h"

#include "office/unOOCalc.h"
#include "office/unOOWriter.h"

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/view/PaperFormat.hpp>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace css;

namespace {

// Collects each entry's name in sequence order, so comparing with an expected list also checks the
// order.
QStringList Names(const uno::Sequence<beans::PropertyValue>& AList)
{
    QStringList r;
    for (const auto& p : AList)
        r << OOQStr(p.Name);
    return r;
}

// Builds one name/value pair from an ASCII name.
beans::PropertyValue Entry(const char* AName, const uno::Any& AValue)
{
    beans::PropertyValue p;
    p.Name = OUString::createFromAscii(AName);
    p.Value = AValue;
    return p;
}

} // namespace

TEST(OOPageStyles, PrintOptionsInTheirOrder)
{
    TOOWriterPrinter printer;
    // Zero and negative copy counts raise ERangeError with the bridge's message, and the count
    // stays at its default of 1.
    EXPECT_THROW(printer.SetCopyCount(0), ERangeError);
    try {
        printer.SetCopyCount(-2);
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), QLatin1String("CopyCount property must be greater then 0."));
    }
    EXPECT_EQ(printer.CopyCount(), 1) << "the count is kept";

    // Whatever order the options are given in, the entries come out as CopyCount, FileName,
    // Collate, Pages. For example, {Pages, Collate, FileName, CopyCount} yields CopyCount,
    // FileName, Collate, Pages. An empty set yields no entries.
    const struct
    {
        TOpenPT Options;
        QStringList Names;
    } cases[] = {
        { {}, {} },
        { { optCopyCount, optPages }, { QStringLiteral("CopyCount"), QStringLiteral("Pages") } },
        { { optPages, optCollate, optFileName, optCopyCount },
            { QStringLiteral("CopyCount"), QStringLiteral("FileName"), QStringLiteral("Collate"),
                QStringLiteral("Pages") } },
        { { optCollate }, { QStringLiteral("Collate") } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(printer.PrintOptions(c.Options)), c.Names);
    // With nothing set, CopyCount is 1 and Pages is still sent, as an empty string.
    const auto defaults = printer.PrintOptions({ optCopyCount, optPages });
    EXPECT_EQ(OOAnyToInt(defaults[0].Value), 1);
    EXPECT_EQ(OOAnyToString(defaults[1].Value), QString()) << "an empty page list is sent too";

    printer.SetCopyCount(3);
    // The path contains a space, which shows the conversion to a file URL with %20.
    printer.SetFileName(QStringLiteral("/tmp/a b.ps"));
    printer.SetCollate(true);
    printer.SetPages(QStringLiteral("1-2"));
    // The indexes 0–3 follow the fixed order, so each value is read at its known position.
    const auto all = printer.PrintOptions({ optCopyCount, optFileName, optCollate, optPages });
    EXPECT_EQ(OOAnyToInt(all[0].Value), 3);
    EXPECT_EQ(OOAnyToString(all[1].Value), QLatin1String("file:///tmp/a%20b.ps"));
    EXPECT_TRUE(OOAnyToBool(all[2].Value));
    EXPECT_EQ(OOAnyToString(all[3].Value), QLatin1String("1-2"));
}

TEST(OOPageStyles, DescriptionEntriesIgnoreLetterCaseExceptPaperSize)
{
    // Two names differ only in letter case, PaperFormat is all upper case, and the size entry is
    // all lower case.
    const beans::PropertyValue entries[] = { Entry("name", uno::Any(OUString("First"))),
        Entry("NAME", uno::Any(OUString("Second"))), Entry("PAPERFORMAT", uno::Any(view::PaperFormat_LETTER)),
        Entry("papersize", uno::Any(awt::Size(1, 2))) };
    uno::Sequence<beans::PropertyValue> list(entries, 4);
    // The lookup ignores letter case and takes the first match, so "Name" finds "First" rather
    // than "Second".
    EXPECT_EQ(OOAnyToString(FindPropValue(list, QStringLiteral("Name"))), QLatin1String("First"));
    // The enum value LETTER reads back as the integer 5.
    EXPECT_EQ(OOAnyToInt(FindPropValue(list, QStringLiteral("PaperFormat"))), 5);
    // An absent name yields an empty Any rather than raising.
    EXPECT_FALSE(FindPropValue(list, QStringLiteral("IsBusy")).hasValue());
    // Only the first case-insensitive match is changed; the second "NAME" entry keeps "Second".
    SetPropValue(list, QStringLiteral("Name"), uno::Any(OUString("Changed")));
    EXPECT_EQ(OOAnyToString(list[0].Value), QLatin1String("Changed"));
    EXPECT_EQ(OOAnyToString(list[1].Value), QLatin1String("Second"));
    // The paper size helper needs the exact name "PaperSize", so the lower-case entry is not
    // matched, false comes back, and the stored 1×2 size is untouched.
    EXPECT_FALSE(SetPaperSizeValue(list, TOpenSize { 21000, 29700 })) << "only the exact name PaperSize";
    awt::Size s;
    list[3].Value >>= s;
    EXPECT_EQ(s.Width, 1);
}

TEST(OOPageStyles, LandscapeNamesAndPrinterEntries)
{
    auto writer = NewWriterDocument();
    TOOWriterPageStyles* styles = writer->PageStyles();
    // A new Writer document already has more than three page styles.
    EXPECT_GT(styles->Count(), 3);
    TOOWriterPageStyle* style = styles->GetStyleByName(QStringLiteral("Standard"));
    // The size is set in portrait first so that turning to landscape can be seen to swap it:
    // 21000×29700 becomes 29700×21000.
    style->SetLandscape(false);
    style->SetWidth(21000);
    style->SetHeight(29700);
    style->SetLandscape(true);
    // Writer keeps lengths in twips: 1/100 mm come back within one unit.
    EXPECT_NEAR(style->Width(), 29700, 1);
    EXPECT_NEAR(style->Height(), 21000, 1);
    EXPECT_TRUE(style->Landscape());
    EXPECT_NEAR(style->Size().Width, 29700, 1);
    // Asking for landscape again when it is already set costs one bridge call, the read, with no
    // writes.
    const int64_t before = OOCallCount();
    style->SetLandscape(true);
    EXPECT_EQ(OOCallCount() - before, 1) << "only the read of IsLandscape";

    // The default style is not user-defined, and renaming it raises the bridge's own Exception,
    // not an office error, leaving the name as "Standard".
    EXPECT_FALSE(style->IsUserDefined());
    try {
        style->SetName(QStringLiteral("Mine"));
        ADD_FAILURE() << "the default style was renamed";
    } catch (const EOleException&) {
        ADD_FAILURE() << "the bridge's own text is expected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QLatin1String("Specified page style is the default style."));
    }
    EXPECT_EQ(style->Name(), QLatin1String("Standard"));

    uno::Reference<lang::XMultiServiceFactory> factory(writer->Document(), uno::UNO_QUERY_THROW);
    uno::Reference<style::XStyleFamiliesSupplier> families(writer->Document(), uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameContainer> pageStyles(
        families->getStyleFamilies()->getByName("PageStyles"), uno::UNO_QUERY_THROW);
    // The new page style is inserted straight into the PageStyles family, and the wrapper then
    // finds it by name and reports it as user-defined.
    pageStyles->insertByName("Guest page", uno::Any(factory->createInstance("com.sun.star.style.PageStyle")));
    TOOWriterPageStyle* mine = styles->GetStyleByName(QStringLiteral("Guest page"));
    EXPECT_TRUE(mine->IsUserDefined());
    // A user-defined style can be renamed. The renamed style reports that it is not in use.
    mine->SetName(QStringLiteral("Invoice page"));
    EXPECT_EQ(mine->Name(), QLatin1String("Invoice page"));
    EXPECT_FALSE(mine->IsInUse());

    mine->Margin()->SetLeft(2540);
    EXPECT_EQ(mine->Margin()->Left(), 2540);
    mine->SetBackColor(0x0000FF);
    EXPECT_EQ(mine->BackColor(), TColor(0x0000FF));
    mine->SetPageStyleLayout(oplMirrored);
    EXPECT_EQ(mine->PageStyleLayout(), oplMirrored);
    mine->SetHeaderIsOn(true);
    EXPECT_TRUE(mine->HeaderIsOn());
    mine->SetHeaderBodyDistance(508);
    EXPECT_EQ(mine->HeaderBodyDistance(), 508);
    // The setter writes a property name the office does not have, so it raises EOleException.
    EXPECT_THROW(mine->SetHeaderLeftDistance(100), EOleException)
        << "the office names it HeaderLeftBorderDistance";

    TOOWriterPrinter* printer = writer->Printer();
    // The private CUPS's printer, or none (an office without a print system).
    EXPECT_TRUE(printer->Name().isEmpty() || printer->Name() == PrivateCups::PrinterName())
        << printer->Name().toStdString();
    EXPECT_FALSE(printer->IsBusy());
    // Each printer setting must read back what was written.
    printer->SetPageRows(2);
    EXPECT_EQ(printer->PageRows(), 2);
    printer->SetLandscape(true);
    EXPECT_TRUE(printer->Landscape());
    printer->SetLeftMargin(508);
    EXPECT_EQ(printer->LeftMargin(), 508);
}

TEST(OOPageStyles, HeaderTextWrittenThroughTheHandedOutCursorIsSaved)
{
    QTemporaryDir dir;
    auto writer = NewWriterDocument();
    TOOWriterPageStyle* style = writer->PageStyles()->GetStyleByName(QStringLiteral("Standard"));
    style->SetHeaderIsOn(true);
    // The handed-out cursor is tagged with the header type. Text written through it ends up in the
    // header, which a saved .odt keeps in styles.xml.
    TOOModelCursor* cursor = style->HeaderFooterCursor(owhHeader);
    EXPECT_EQ(cursor->FWriterHFType, owhHeader);
    cursor->SetText(QStringLiteral("Hotel header line"));
    const QString odt = dir.filePath(QStringLiteral("header.odt"));
    writer->SaveDocument(odt, QString());
    EXPECT_TRUE(UnzipMember(odt, QStringLiteral("styles.xml")).contains("Hotel header line"));

    auto calc = NewCalcDocument();
    // Uses the page style that the first sheet names, so the header edited below belongs to that
    // sheet.
    TOOCalcPageStyle* sheetStyle
        = calc->PageStyles()->GetStyleByName(calc->Sheets()->GetSheet(0)->PageStyle());
    // Asks for the center area of the right-page header, and the style records which area it
    // handed out in FOldCursorType.
    TOOModelCursor* area = sheetStyle->HeaderFooterCursor(ochRightPageHeaderCenter);
    EXPECT_EQ(sheetStyle->FOldCursorType, ochRightPageHeaderCenter);
    area->SetText(QStringLiteral("Sheet header line"));
    // Selects all of the area's text and sets its weight, which is one more change the style must
    // take over.
    area->GotoStart(false);
    area->GotoEnd(true);
    area->Font()->SetWeight(150);
    const QString ods = dir.filePath(QStringLiteral("header.ods"));
    calc->SaveDocument(ods, QString());
    const QByteArray styles = UnzipMember(ods, QStringLiteral("styles.xml"));
    // The header text is found in the saved styles.xml, so the edits made through the area cursor
    // reach the style before the save.
    EXPECT_TRUE(styles.contains("Sheet header line")) << "written back into the style";
    sheetStyle->SetPrintGrid(true);
    EXPECT_TRUE(sheetStyle->PrintGrid());
    sheetStyle->SetPageScale(80);
    EXPECT_EQ(sheetStyle->PageScale(), 80);
}

// Printing through the private CUPS: a job to its PDF printer ends done
// and the PDF holds the page's text; printing to a file leaves the whole
// file when Print returns; a queue that refuses the job raises.
TEST(OOPageStyles, PrintsToThePrinterAndToAFile)
{
    QTemporaryDir dir;
    auto writer = NewWriterDocument();
    const auto text
        = uno::Reference<text::XTextDocument>(writer->Document(), uno::UNO_QUERY_THROW)->getText();
    text->setString("Printed page");
    // A font whose text the printer's PostScript keeps.
    const auto cursor = text->createTextCursor();
    // Selects the whole page text so the font change applies to all of it.
    cursor->gotoEnd(true);
    uno::Reference<beans::XPropertySet>(cursor, uno::UNO_QUERY_THROW)
        ->setPropertyValue("CharFontName", uno::Any(OUString("Nimbus Sans")));
    TOOWriterPrinter* printer = writer->Printer();
    REQUIRE_OFFICE_PRINTER(printer);
    printer->SetCopyCount(1);

    // Counts the printer's PDFs before the job, so success means exactly one more.
    const int before = int(PrivateCups::PdfFiles().size());
    printer->Print({ optCopyCount, optPages });
    // Waits for the PDF printer's output, then checks that its text, with whitespace simplified,
    // is the page text.
    ASSERT_TRUE(PrivateCups::WaitForPdfFiles(before + 1));
    EXPECT_EQ(PdfText(PrivateCups::PdfFiles().last()).simplified(), QStringLiteral("Printed page"));

    const QString file = dir.filePath(QStringLiteral("printed.pdf"));
    // With a file name set and optFileName passed, Print writes to that file. The file is opened
    // right away, so it must be complete when Print returns.
    printer->SetFileName(file);
    printer->Print({ optCopyCount, optFileName, optPages });
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The output must begin with a PDF or PostScript header and end with %%EOF, which shows the
    // file was written completely.
    EXPECT_TRUE(bytes.startsWith("%PDF-") || bytes.startsWith("%!PS")) << bytes.left(16).constData();
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << bytes.right(16).constData();
    // Printing to a file must not create a PDF on the printer.
    EXPECT_EQ(int(PrivateCups::PdfFiles().size()), before + 1) << "a file print goes to no printer";

    // While the queue refuses jobs, Print must raise an EOleException whose message begins "The
    // print job ".
    PrivateCups::SetRefusing(true);
    try {
        printer->Print({ optCopyCount, optPages });
        ADD_FAILURE() << "a refused job passed as done";
    } catch (const EOleException& e) {
        EXPECT_TRUE(e.Message().startsWith(QLatin1String("The print job "))) << e.Message().toStdString();
    }
    // Turns refusal off again before closing the document, which must not raise.
    PrivateCups::SetRefusing(false);
    EXPECT_NO_THROW(writer->CloseDocument());
}
