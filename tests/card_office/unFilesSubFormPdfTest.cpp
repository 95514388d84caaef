// The attached-files panel's PDF copy of a text document through the
// program's private office: the copy is stored under the document's name
// without the record prefix, both temporary files go, a cancelled writer
// adds nothing, and an office that fails or is missing says so and adds
// nothing.
#include "card/FilesTestSupport.h"

#include "common/cuProgress.h"
#include "lists/unListHooks.h"
#include "office/unOOConnection.h"
#include "office/unOOUno.h"
#include "office/unOOWriter.h"
#include "office/unOfficeWriter.h"
#include "office/unOpenOffice.h"
#include "office/unWordWriter.h"
#include "shell/base/unSettings.h"
#include "support/OfficeTestSupport.h"
#include "support/TestLog.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>

#include <gtest/gtest.h>

using namespace css;

namespace {

// A text document written by the program's own writer and stored as Word
// 2007 (.docx) or Word 97 (.doc) by the extension of the name.
void MakeWordDocument(const QString& AFileName, const QStringList& AParagraphs)
{
    TWordWriter writer(wwmLibreOpenOfficeWriter);
    for (const QString& paragraph : AParagraphs)
        writer.Writeln(paragraph);
    if (AFileName.endsWith(QLatin1String(".doc"))) {
        writer.OpenOffice()->SaveDocument(AFileName, QStringLiteral("Word97"));
    } else {
        uno::Sequence<beans::PropertyValue> args(1);
        args.getArray()[0].Name = "FilterName";
        args.getArray()[0].Value <<= OUString("MS Word 2007 XML");
        uno::Reference<frame::XStorable>(writer.OpenOffice()->Document(), uno::UNO_QUERY_THROW)
            ->storeToURL(OOStr(FileNameToURL(AFileName)), args);
    }
    writer.SetShowAtFinish(false);
}

class FilesPdfTest : public FilesFixture
{
protected:
    void SetUp() override
    {
        // Started before the fixture moves HOME to a folder of its own.
        if (FStartOffice)
            EnsureOfficeRunning();
        FilesFixture::SetUp();
        // The office writers read the setting PrintEngine as the program does.
        InstallListHooks();
        // The office's "not installed" texts are Russian only: the program
        // falls back to Russian, as here.
        FDefaultLanguageBefore = Localization().DefaultLanguage();
        Localization().SetDefaultLanguage(LangRussian);
        OfficeShellLauncher().Urls.clear();
    }
    void TearDown() override
    {
        AppSettings().PrintEngine = 0;
        Localization().SetDefaultLanguage(FDefaultLanguageBefore);
        FilesFixture::TearDown();
    }

    // A document of the record as the user would have added it.
    void AddDocument(const QString& AName, const QStringList& AParagraphs)
    {
        const QString file = Sources.filePath(AName);
        MakeWordDocument(file, AParagraphs);
        ASSERT_TRUE(QFileInfo::exists(file)) << AName.toStdString();
        Panel->AddFile(file);
        ASSERT_TRUE(StoreNames().contains(Prefix() + AName));
    }

    // The panel's command on the one line selected.
    void MakeCopyOf(const QString& ACaption)
    {
        SelectCaptions({ ACaption });
        ASSERT_TRUE(Panel->acMakePDFCopy->isEnabled()) << ACaption.toStdString();
        Panel->acMakePDFCopy->trigger();
    }

    // The program's temporary folder, hidden entries (lock files) included.
    static QStringList TempEntries()
    {
        return QDir(GetTempFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    bool FStartOffice = true;

private:
    uint16_t FDefaultLanguageBefore = 0;
};

// Declared first, so that a whole run tries the missing office before any
// office is started for the other cases.
class FilesPdfNoOfficeTest : public FilesPdfTest
{
protected:
    FilesPdfNoOfficeTest() { FStartOffice = false; }
};

} // namespace

TEST_F(FilesPdfNoOfficeTest, AMissingOfficeSaysSoAndAddsNothing)
{
    auto& connection = TOfficeConnection::Instance();
    if (connection.IsRunning())
        EndRunningOffice();
    ASSERT_FALSE(connection.IsRunning()) << "an office of another case is still open";
    const QString program = connection.ProgramPath();
    connection.SetProgramPath(Sources.filePath(QStringLiteral("no-such-office")));
    Stored(Prefix() + QStringLiteral("letter.docx"), "PK not read");
    MakePanel();
    const QStringList names = StoreNames();
    const QStringList temp = TempEntries();
    // whatever print engine is set: only the office converts here
    for (const int engine : { 0, 1, 2 }) {
        SCOPED_TRACE(engine);
        AppSettings().PrintEngine = engine;
        MessageBox.Texts.clear();
        MakeCopyOf(QStringLiteral("letter.docx"));
        ASSERT_EQ(MessageBox.Texts.size(), 1u);
        EXPECT_EQ(MessageBox.Texts[0],
            MessageBoxText(QStringLiteral("Cannot make a PDF copy of \"letter.docx\". ")
                + LibreOfficeNotInstalledText()));
        EXPECT_EQ(MessageBox.Flags[0], MB_OK | MB_ICONERROR);
        EXPECT_EQ(StoreNames(), names);
        EXPECT_EQ(TempEntries(), temp);
    }
    connection.SetProgramPath(program);
    EXPECT_FALSE(connection.IsRunning());
}

// A .docx and a .doc of the record, in both store modes: each copy is a
// real PDF of the document's text under its name without the prefix; the
// document stays, nothing is shown, nothing is left open or in the
// temporary folder.
TEST_F(FilesPdfTest, AWordDocumentBecomesAPdfUnderItsNameWithoutThePrefix)
{
    struct TCase
    {
        int StoreMode;
        int PrintEngine;
        QString Document;
        QString Pdf;
    };
    const TCase cases[] = {
        { 0, 0, QStringLiteral("Letter to guest.docx"), QStringLiteral("Letter to guest.pdf") },
        // the print engine set to Microsoft Office changes nothing here
        { 1, 1, QStringLiteral("invoice.v2.doc"), QStringLiteral("invoice.v2.pdf") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Document.toStdString());
        SetStoreMode(c.StoreMode);
        AppSettings().PrintEngine = c.PrintEngine;
        MakePanel();
        const QString text = QStringLiteral("Room 12 is ready: %1").arg(c.Document);
        AddDocument(c.Document, { QStringLiteral("Dear guest,"), text, QStringLiteral("Ваш номер готов.") });
        EXPECT_EQ(IsEncodedFile(StoreFolder() + Prefix() + c.Document), c.StoreMode == 0);
        const int documents = OpenOfficeDocumentCount();
        const QStringList temp = TempEntries();
        const int changes = BeforeChangeCount;

        MakeCopyOf(c.Document);

        EXPECT_TRUE(MessageBox.Texts.empty()) << MessageBox.Texts.front().toStdString();
        ASSERT_TRUE(StoreNames().contains(Prefix() + c.Pdf)) << StoreNames().join(u',').toStdString();
        EXPECT_EQ(IsEncodedFile(StoreFolder() + Prefix() + c.Pdf), c.StoreMode == 0);
        const QByteArray pdf = Content(Prefix() + c.Pdf);
        EXPECT_TRUE(pdf.startsWith("%PDF")) << pdf.left(16).toStdString();
        const QString decoded = Sources.filePath(QStringLiteral("copy.pdf"));
        {
            QFile file(decoded);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pdf);
        }
        const QString pdfText = PdfText(decoded);
        EXPECT_TRUE(pdfText.contains(text)) << pdfText.toStdString();
        EXPECT_TRUE(pdfText.contains(QStringLiteral("Ваш номер готов.")));
        // the new line is selected, the document is still there
        ASSERT_EQ(Panel->SelectedItems().size(), 1);
        EXPECT_EQ(Panel->SelectedItems()[0]->Caption, c.Pdf);
        EXPECT_TRUE(StoreNames().contains(Prefix() + c.Document));
        EXPECT_GT(BeforeChangeCount, changes);
        EXPECT_EQ(TempEntries(), temp);
        EXPECT_EQ(OpenOfficeDocumentCount(), documents);
        EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
        Panel.reset();
    }
}

// A cancel before the writer reaches the office: nothing is added and no
// temporary file stays.
TEST_F(FilesPdfTest, ACancelledWriterAddsNothing)
{
    MakePanel();
    AddDocument(QStringLiteral("letter.docx"), { QStringLiteral("Dear guest,") });
    const QStringList names = StoreNames();
    const QStringList temp = TempEntries();
    const int documents = OpenOfficeDocumentCount();
    TTestLog log;
    {
        TProgressRun run(QString(), { poAllowCancel, poNoInformCancelled });
        ASSERT_TRUE(TProgress::RequestCancel());
        MakeCopyOf(QStringLiteral("letter.docx"));
    }
    // the writer was made and stopped before opening anything
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;WordWriter.Mode 1")));
    EXPECT_FALSE(log.Lines().contains(QStringLiteral("I;WordWriter.OpenOfficeCreated")));
    EXPECT_TRUE(MessageBox.Texts.empty());
    EXPECT_EQ(StoreNames(), names);
    EXPECT_EQ(TempEntries(), temp);
    EXPECT_EQ(OpenOfficeDocumentCount(), documents);
}

// A document the office cannot read: its error is shown, nothing is added,
// no temporary file stays and no document is left open.
TEST_F(FilesPdfTest, ADocumentTheOfficeCannotReadSaysSoAndAddsNothing)
{
    // a zip archive cut short: no Word document inside
    Stored(Prefix() + QStringLiteral("broken.docx"), QByteArray("PK\x03\x04", 4) + QByteArray(64, '\0'));
    MakePanel();
    const QStringList names = StoreNames();
    const QStringList temp = TempEntries();
    const int documents = OpenOfficeDocumentCount();
    MakeCopyOf(QStringLiteral("broken.docx"));
    ASSERT_EQ(MessageBox.Texts.size(), 1u);
    // which file, then the office's own reason
    EXPECT_TRUE(MessageBox.Texts[0].startsWith(
        QStringLiteral("Cannot make a PDF copy of \"broken.docx\". The office ")))
        << MessageBox.Texts[0].toStdString();
    EXPECT_EQ(MessageBox.Flags[0], MB_OK | MB_ICONERROR);
    EXPECT_EQ(StoreNames(), names);
    EXPECT_EQ(TempEntries(), temp);
    EXPECT_EQ(OpenOfficeDocumentCount(), documents);
    EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
}
