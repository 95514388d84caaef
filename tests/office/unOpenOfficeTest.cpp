// Documents of the office bridge: the utility functions, opening, reusing,
// exporting, saving, showing.
#include "support/OfficeTestSupport.h"
#include "support/TestUtils.h"

#include "office/unOOCalc.h"
#include "office/unOOWriter.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace css;

namespace {

// Replaces the whole body text; throws if the writer's document is not a text document.
void SetWriterText(TOOWriter& AWriter, const QString& AText)
{
    uno::Reference<text::XTextDocument> doc(AWriter.Document(), uno::UNO_QUERY_THROW);
    doc->getText()->setString(OOStr(AText));
}

// Writes the text into cell A1 of the first sheet, column 0 and row 0.
void SetCalcA1(TOOCalc& ACalc, const QString& AText)
{
    uno::Reference<sheet::XSpreadsheetDocument> doc(ACalc.Document(), uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> sheets(doc->getSheets(), uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XSpreadsheet> sheet(sheets->getByIndex(0), uno::UNO_QUERY_THROW);
    sheet->getCellByPosition(0, 0)->setFormula(OOStr(AText));
}

QString Title(const TOpenOffice& ADoc)
{
    uno::Reference<frame::XTitle> title(ADoc.Document(), uno::UNO_QUERY_THROW);
    return OOQStr(title->getTitle());
}

// Scans the model's load arguments for "Hidden"; false when it is absent.
bool LoadedHidden(const TOpenOffice& ADoc)
{
    uno::Reference<frame::XModel> model(ADoc.Document(), uno::UNO_QUERY_THROW);
    for (const beans::PropertyValue& p : model->getArgs())
        if (p.Name == "Hidden")
            return OOAnyToBool(p.Value);
    return false;
}

// Extraction with >>= leaves the default value on a type mismatch. A missing argument records a
// failure and returns T(-1) rather than T{}, so it cannot pass as a zero.
template <typename T> T LoadArg(const TOpenOffice& ADoc, const char* AName)
{
    uno::Reference<frame::XModel> model(ADoc.Document(), uno::UNO_QUERY_THROW);
    for (const beans::PropertyValue& p : model->getArgs())
        if (p.Name.equalsAscii(AName)) {
            T value {};
            p.Value >>= value;
            return value;
        }
    ADD_FAILURE() << AName << " is not among the load arguments";
    return T(-1);
}

} // namespace

TEST(OpenOfficeNames, CellNamesFollowTheSpreadsheetRule)
{
    // Column and zero-based row: 25 is Z and 26 is AA; columns 26 to 701 take two letters, so 701
    // is ZZ; row 99 shows as 100.
    const struct
    {
        int Col, Row;
        const char* Name;
    } cases[] = { { 0, 0, "A1" }, { 25, 0, "Z1" }, { 26, 0, "AA1" }, { 51, 4, "AZ5" }, { 52, 9, "BA10" },
        { 701, 99, "ZZ100" } };
    for (const auto& c : cases)
        EXPECT_EQ(OOCellName(c.Col, c.Row), QLatin1String(c.Name)) << c.Col;
}

// A text document's table names its columns A-Z, a-z, then AA: 52 letters
// a place.
TEST(OpenOfficeNames, TextTableCellNamesTakeSmallLettersAfterZ)
{
    // With 52 letters a place, 52 is AA, 61 is AJ (52 + 9), 103 is Az (52 + 51) and 104 is BA. The
    // two-letter names end at 52 + 52·52 − 1 = 2755, zz, so 2756 is AAA.
    const struct
    {
        int Col, Row;
        const char* Name;
    } cases[] = { { 0, 0, "A1" }, { 25, 0, "Z1" }, { 26, 0, "a1" }, { 51, 4, "z5" }, { 52, 9, "AA10" },
        { 61, 0, "AJ1" }, { 103, 0, "Az1" }, { 104, 0, "BA1" }, { 2755, 99, "zz100" }, { 2756, 0, "AAA1" } };
    for (const auto& c : cases)
        EXPECT_EQ(OOTextTableCellName(c.Col, c.Row), QLatin1String(c.Name)) << c.Col;
}

TEST(OpenOfficeNames, FileUrlsAreFullyEncodedAbsolutePaths)
{
    // Space, '#', '?' and '%' are percent-encoded, so an existing "%20" becomes "%2520" and is not
    // decoded twice; a non-ASCII letter becomes its UTF-8 bytes, encoded.
    const struct
    {
        QString Path;
        const char* Url;
    } cases[] = {
        { QStringLiteral("/tmp/a b.odt"), "file:///tmp/a%20b.odt" },
        { QStringLiteral("/tmp/a#b.odt"), "file:///tmp/a%23b.odt" },
        { QStringLiteral("/tmp/a%20b.odt"), "file:///tmp/a%2520b.odt" },
        { QStringLiteral("/tmp/a?b.odt"), "file:///tmp/a%3Fb.odt" },
        { QStringLiteral("/tmp/Ж.odt"), "file:///tmp/%D0%96.odt" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameToURL(c.Path), QLatin1String(c.Url));
    // A relative path is resolved against the current directory.
    EXPECT_EQ(FileNameToURL(QStringLiteral("rel.odt")),
        FileNameToURL(QDir::current().filePath(QStringLiteral("rel.odt"))));
}

TEST(OpenOfficeDocuments, FileUrlsReachTheNamedFile)
{
    QTemporaryDir dir;
    auto writer = NewWriterDocument();
    const QString before = QDir::currentPath();
    // Changing the current directory makes "relative.odt" land in the temporary directory too.
    QDir::setCurrent(dir.path());
    const QString names[] = { QStringLiteral("a b.odt"), QStringLiteral("a#b.odt"),
        QStringLiteral("a%20b.odt"), QStringLiteral("Жильцы.odt"), QStringLiteral("relative.odt") };
    for (const QString& name : names) {
        const QString path = name == QLatin1String("relative.odt") ? name : dir.filePath(name);
        writer->SaveDocument(path, QString());
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    }
    // Restored before the count check below.
    QDir::setCurrent(before);
    // Five distinct names must make five files; an encoding that merged two names would leave
    // fewer.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5) << "no other file was made or replaced";
}

TEST(OpenOfficeDocuments, NewDocumentsAreHiddenAndTitled)
{
    auto writer = NewWriterDocument();
    auto calc = NewCalcDocument();
    for (TOpenOffice* doc :
        { static_cast<TOpenOffice*>(writer.get()), static_cast<TOpenOffice*>(calc.get()) }) {
        EXPECT_TRUE(LoadedHidden(*doc));
        // Both document kinds come up hidden and carry the same default title.
        EXPECT_EQ(Title(*doc), QLatin1String("New Document"));
    }
    EXPECT_TRUE(uno::Reference<text::XTextDocument>(writer->Document(), uno::UNO_QUERY).is());
    EXPECT_TRUE(uno::Reference<sheet::XSpreadsheetDocument>(calc->Document(), uno::UNO_QUERY).is());
}

TEST(OpenOfficeDocuments, OpeningAnOpenFileReusesItWithoutRetitling)
{
    QTemporaryDir dir;
    // The name holds a space and '#', which the URL must encode for the reuse to match.
    const QString file = dir.filePath(QStringLiteral("open twice #1.odt"));
    auto first = NewWriterDocument();
    first->SaveDocument(file, QString());
    // Retitled after saving, so a reopen that retitled the document would show.
    uno::Reference<frame::XTitle>(first->Document(), uno::UNO_QUERY_THROW)->setTitle("Mine");

    TOOWriter second;
    second.SetConnect(true);
    // No open document has that file name, so connecting fails.
    EXPECT_FALSE(second.ConnectTo(dir.filePath(QStringLiteral("other.odt"))));
    TOOCalc calc;
    calc.SetConnect(true);
    EXPECT_FALSE(calc.ConnectTo(file)) << "a spreadsheet never takes a text document";
    // Opening the open file yields the very same document object, with its title kept.
    second.OpenDocument(file, { oomHidden });
    EXPECT_TRUE(second.Document() == first->Document());
    EXPECT_EQ(Title(second), QLatin1String("Mine"));
}

TEST(OpenOfficeDocuments, ExportToPdfNames)
{
    QTemporaryDir dir;
    auto writer = NewWriterDocument();
    SetWriterText(*writer, QStringLiteral("Invoice for room 12"));
    const struct
    {
        const char* Given;
        const char* Stored;
    } cases[] = { { "plain", "plain.pdf" }, { "upper.PDF", "upper.PDF" }, { "mixed.Pdf", "mixed.Pdf" },
        { "report.txt", "report.txt.pdf" } };
    for (const auto& c : cases) {
        writer->ExportToPDF(dir.filePath(QLatin1String(c.Given)));
        const QString stored = dir.filePath(QLatin1String(c.Stored));
        ASSERT_TRUE(QFileInfo::exists(stored)) << c.Given;
        EXPECT_TRUE(PdfText(stored).contains(QLatin1String("Invoice for room 12"))) << c.Given;
    }
    // Exactly four files: no export left an extra one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    // The edit made the document modified, and exporting does not clear that.
    EXPECT_TRUE(writer->Modified()) << "the export keeps the document's own state";

    auto calc = NewCalcDocument();
    SetCalcA1(*calc, QStringLiteral("Sheet text"));
    calc->ExportToPDF(dir.filePath(QStringLiteral("sheet")));
    EXPECT_TRUE(PdfText(dir.filePath(QStringLiteral("sheet.pdf"))).contains(QLatin1String("Sheet text")));
}

TEST(OpenOfficeDocuments, SaveDocumentChoosesFilterByTypeOrExtension)
{
    QTemporaryDir dir;
    auto writer = NewWriterDocument();
    SetWriterText(*writer, QStringLiteral("Saved text"));
    auto calc = NewCalcDocument();
    SetCalcA1(*calc, QStringLiteral("Saved cell"));
    // The leading bytes every .doc and .xls output here must start with.
    const QByteArray ole("\xD0\xCF\x11\xE0", 4);
    enum TCheck { ckOdt, ckOds, ckOle, ckHtml, ckCsv };
    const struct
    {
        TOpenOffice* Doc;
        const char* Given;
        const char* Type;
        const char* Stored;
        TCheck Check;
    } cases[] = {
        { writer.get(), "w1", "", "w1.odt", ckOdt },
        { writer.get(), "w2.htm", "", "w2.htm.html", ckHtml },
        { writer.get(), "w3.html", "Writer", "w3.html", ckHtml },
        { writer.get(), "w4", "Word97", "w4.doc", ckOle },
        { writer.get(), "w5.DOC", "", "w5.DOC", ckOle },
        { writer.get(), "w6.doc", "Writer", "w6.doc.odt", ckOdt },
        { calc.get(), "c1", "", "c1.ods", ckOds },
        { calc.get(), "c2.csv", "Excel97", "c2.csv", ckCsv },
        { calc.get(), "c3.xls", "", "c3.xls", ckOle },
        { calc.get(), "c4.ods", "CSV", "c4.ods.csv", ckCsv },
        { calc.get(), "c5.txt", "Calc", "c5.txt.ods", ckOds },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        c.Doc->SaveDocument(dir.filePath(QLatin1String(c.Given)), QLatin1String(c.Type));
        const QString stored = dir.filePath(QLatin1String(c.Stored));
        ASSERT_TRUE(QFileInfo::exists(stored));
        const QByteArray bytes = ReadWholeFile(stored);
        switch (c.Check) {
        case ckOdt:
            EXPECT_EQ(
                UnzipMember(stored, QStringLiteral("mimetype")), "application/vnd.oasis.opendocument.text");
            break;
        case ckOds:
            EXPECT_EQ(UnzipMember(stored, QStringLiteral("mimetype")),
                "application/vnd.oasis.opendocument.spreadsheet");
            break;
        case ckOle:
            EXPECT_TRUE(bytes.startsWith(ole));
            break;
        case ckHtml:
            // Compared lowercased; the failure message shows the first 200 bytes.
            EXPECT_TRUE(bytes.toLower().contains("<html")) << bytes.left(200).toStdString();
            EXPECT_TRUE(bytes.contains("Saved text"));
            break;
        case ckCsv:
            // A one-cell sheet's CSV is just that cell's text.
            EXPECT_EQ(bytes.trimmed(), "Saved cell");
            break;
        }
    }
}

TEST(OpenOfficeDocuments, ShowDocumentOpensACopyAndClosesTheDocument)
{
    auto calc = NewCalcDocument();
    SetCalcA1(*calc, QStringLiteral("Shown"));
    // Cleared so only this ShowDocument's launch is counted.
    OfficeShellLauncher().Urls.clear();
    const QString file = calc->ShowDocument();
    // Showing closes the writer's document; the launched copy is what the user gets.
    EXPECT_FALSE(calc->Document().is());
    ASSERT_EQ(OfficeShellLauncher().Urls.size(), 1);
    EXPECT_EQ(OfficeShellLauncher().Urls[0].toLocalFile(), file);
    EXPECT_TRUE(file.endsWith(QLatin1String(".ods")));
    EXPECT_FALSE(QFileInfo(file).isExecutable());
    EXPECT_EQ(
        UnzipMember(file, QStringLiteral("mimetype")), "application/vnd.oasis.opendocument.spreadsheet");
    EXPECT_TRUE(UnzipMember(file, QStringLiteral("content.xml")).contains("Shown"));
    // The shown copy is left on disk for the user, so the test removes it itself.
    QFile::remove(file);
}

// Documents come from users (templates, converted attachments): loading
// one never runs its macros nor follows its links.
TEST(OpenOfficeDocuments, DocumentsLoadWithoutMacrosOrLinkUpdates)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("linked.odt"));
    NewWriterDocument()->SaveDocument(file, QString());
    TOOWriter writer;
    writer.SetConnect(true);
    writer.OpenDocument(file, { oomHidden }, ommAlways);
    // Both read from the document's load arguments; LoadArg fails the test when either is absent.
    EXPECT_EQ(LoadArg<sal_Int16>(writer, "MacroExecutionMode"), 0);
    EXPECT_EQ(LoadArg<sal_Int16>(writer, "UpdateDocMode"), sal_Int16(document::UpdateDocMode::NO_UPDATE));
    writer.CloseDocument();
}

// Another user who takes the usual name of our temporary folder first does
// not stop documents from opening: a fresh private folder takes its place.
TEST(OpenOfficeDocuments, ADocumentOpensWhenTheUsualTemporaryNameIsTaken)
{
    QTemporaryDir root;
    // TMPDIR is saved here and restored right after ShowDocument.
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(root.path()));
    // The usual per-user folder name under TMPDIR, with the user id as suffix.
    const QString usual = root.path() + QStringLiteral("/quorvin-%1").arg(::getuid());
    // As root, the name is taken by a directory owned by another user id; otherwise a plain file
    // takes it.
    if (::getuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(usual).constData(), 0777), 0);
        ASSERT_EQ(::chown(QFile::encodeName(usual).constData(), 65534, 65534), 0);
    } else {
        ASSERT_TRUE(WriteWholeFile(usual, ""));
    }
    auto calc = NewCalcDocument();
    SetCalcA1(*calc, QStringLiteral("Still shown"));
    OfficeShellLauncher().Urls.clear();
    const QString file = calc->ShowDocument();
    qputenv("TMPDIR", tmpBefore);
    ASSERT_EQ(OfficeShellLauncher().Urls.size(), 1);
    // The copy goes to a fresh folder whose name extends the usual one with '-'.
    EXPECT_TRUE(file.startsWith(usual + QLatin1Char('-'))) << file.toStdString();
    EXPECT_TRUE(UnzipMember(file, QStringLiteral("content.xml")).contains("Still shown"));
    // The copy in the fresh folder opens again.
    TOOCalc again;
    again.SetConnect(true);
    again.OpenDocument(file, { oomHidden });
    EXPECT_TRUE(again.Document().is());
    again.CloseDocument();
    // In the root case, nothing was written into the other user's directory.
    if (QFileInfo(usual).isDir()) {
        EXPECT_TRUE(QDir(usual).isEmpty());
    }
}

TEST(OpenOfficeDocuments, DocLocaleRoundTrips)
{
    auto writer = NewWriterDocument();
    writer->SetDocLocale(TOpenLocale { QStringLiteral("ru"), QStringLiteral("RU"), QString() });
    const TOpenLocale l = writer->DocLocale();
    EXPECT_EQ(l.Language, QLatin1String("ru"));
    EXPECT_EQ(l.Country, QLatin1String("RU"));
    // The number formats and the global locale both work on the writer's current document.
    EXPECT_TRUE(writer->NumberFormats()->FDocument == writer->Document());
    EXPECT_TRUE(writer->GlobalLocale()->FDocument == writer->Document());
    // Clearing the modified flag is read back at once.
    writer->SetModified(false);
    EXPECT_FALSE(writer->Modified());
}
