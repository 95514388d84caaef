// The import wizard's workbook conversion through the private office: only
// the first sheet of a workbook is read, a macro in a workbook never runs,
// and no temporary CSV file is left behind.
#include "lists/unImportForm.h"
#include "lists/unImportUtils.h"

#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "controls/baAppCmpns.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "office/unOOCalc.h"
#include "office/unOOConnection.h"
#include "office/unOOUno.h"
#include "office/unOfficeWriter.h"
#include "shell_base/ShellTestSupport.h"
#include "support/OfficeTestSupport.h"
#include "support/ScriptedFileDialog.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/document/XEventsSupplier.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace css;

namespace {

// A table with two string fields, Name and City, matching the header row that FillSheets writes
// into each sheet. The constructor is protected and TObjectFactory is a friend, so instances come
// only from the factory. SetUp registers the class before creating the table.
class TOfficeImportTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOfficeImportTable"); }

protected:
    TOfficeImportTable() = default;
    // Name carries foRequired and foShowInEditFormCaption; City has no flags. The imported column
    // headers are matched against these two fields.
    void CreateFields() override
    {
        AddStringField(
            QStringLiteral("Name"), QStringLiteral("Name"), { foRequired, foShowInEditFormCaption });
        AddStringField(QStringLiteral("City"), QStringLiteral("City"));
    }
};

// Builds a UNO property sequence whose entries keep the order of the pairs. Names go through
// createFromAscii, so callers pass ASCII literals. An empty list yields an empty sequence.
uno::Sequence<beans::PropertyValue> Props(std::initializer_list<std::pair<const char*, uno::Any>> AItems)
{
    uno::Sequence<beans::PropertyValue> props(sal_Int32(AItems.size()));
    sal_Int32 i = 0;
    for (const auto& [name, value] : AItems) {
        props.getArray()[i].Name = OUString::createFromAscii(name);
        props.getArray()[i].Value = value;
        ++i;
    }
    return props;
}

// Writes the document to a local file with the named export filter. The path becomes a fully
// encoded file URL. UNO_QUERY_THROW throws if the document does not support XStorable.
void Store(TOOCalc* ADocument, const QString& AFileName, const char* AFilter)
{
    uno::Reference<frame::XStorable> storable(ADocument->Document(), uno::UNO_QUERY_THROW);
    storable->storeToURL(OOStr(QUrl::fromLocalFile(AFileName).toString(QUrl::FullyEncoded)),
        Props({ { "FilterName", uno::Any(OUString::createFromAscii(AFilter)) } }));
}

// Three sheets: each names its own rows.
void FillSheets(TOOCalc* ADocument, int ASheetCount)
{
    uno::Reference<sheet::XSpreadsheetDocument> document(ADocument->Document(), uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XSpreadsheets> sheets = document->getSheets();
    // Inserts sheets from the current count up to ASheetCount, naming each Sheet<n> at index n-1.
    // For a document with one sheet and a count of 3, this adds Sheet2 at 1 and Sheet3 at 2. If
    // the document already has that many, nothing is inserted.
    for (int s = ADocument->Sheets()->Count(); s < ASheetCount; ++s)
        sheets->insertNewByName(OOStr(QStringLiteral("Sheet%1").arg(s + 1)), sal_Int16(s));
    for (int s = 0; s < ASheetCount; ++s) {
        // Cells are addressed column first: row 0 holds the headers, and rows 1 and 2 hold the
        // data. Each city contains a comma, so a CSV conversion has to quote it.
        TOOCalcSheet* sheet = ADocument->Sheets()->Items(s);
        sheet->GetCell(0, 0)->SetAsText(QStringLiteral("Name"));
        sheet->GetCell(1, 0)->SetAsText(QStringLiteral("City"));
        for (int row = 1; row <= 2; ++row) {
            sheet->GetCell(0, row)->SetAsText(QStringLiteral("Sheet %1 guest %2").arg(s + 1).arg(row));
            sheet->GetCell(1, row)->SetAsText(QStringLiteral("Town, %1").arg(row));
        }
    }
}

} // namespace

// Each test opens a database with the OfficeGuests table and switches the language to English US
// so that messages can be compared as text. The office is started before any test runs; TearDown
// restores the language.
class ImportOfficeTest : public ModelDataBaseFixture
{
protected:
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        FLanguageBefore = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
        EnsureOfficeRunning();
        InstallModelTestHooks(&UserSession);
        TQelTableClass::Of<TOfficeImportTable>();
        Db = Open();
        Guests = Db->CreateTable<TOfficeImportTable>(QStringLiteral("OI"), QStringLiteral("OfficeGuests"));
        Guests->SetTableCaption(QStringLiteral("Guests"));
        // Holds a reference on the table while a form uses it; TearDown releases it with
        // DecRefCount.
        Guests->IncRefCount();
        // The import's pauses are recorded rather than waited out, so a test can check how long
        // the import asked to wait.
        SetImportPauseProc([this](int AMilliseconds) { Pauses << AMilliseconds; });
    }
    void TearDown() override
    {
        // The pause hook captures this, so it is cleared first. The form is destroyed before the
        // table and database it refers to.
        SetImportPauseProc(nullptr);
        Form.reset();
        Guests->DecRefCount();
        Db.reset();
        Localization().SetActiveLanguage(FLanguageBefore);
        ModelDataBaseFixture::TearDown();
    }
    // Reads the Name field of every record in the form's temporary table, in table order, inside a
    // read bracket.
    QStringList TempNames()
    {
        QStringList names;
        TQelTable* temp = Form->TempTable();
        TReadBracket read(temp);
        for (temp->First(); !temp->Eof(); temp->Next())
            names << temp->FieldByName(QStringLiteral("Name"))->AsVariant().ToFileText();
        read.End();
        return names;
    }
    // Lists the .csv files in the temp folder. Tests compare this list before and after an import
    // to show that no converted file is left behind.
    static QStringList TempCsvFiles()
    {
        return QDir(GetTempFolder()).entryList({ QStringLiteral("*.csv") }, QDir::Files);
    }

    TTestUserSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TQelTable* Guests = nullptr;
    TRecordingMessageBox Messages;
    TScriptedFileDialog Dialogs;
    QTemporaryDir Files;
    std::unique_ptr<TImportForm> Form;
    QList<int> Pauses;
    // The language active before SetUp, restored in TearDown.
    uint16_t FLanguageBefore = 0;
};

TEST_F(ImportOfficeTest, OnlyTheFirstSheetOfAWorkbookIsRead)
{
    const QStringList csvBefore = TempCsvFiles();
    const QString book = Files.filePath(QStringLiteral("guests.xlsx"));
    {
        // The document lives only in this block, so it is closed before the import opens the
        // stored file.
        TOfficeDocument<TOOCalc> document = NewCalcDocument();
        FillSheets(document.get(), 3);
        ASSERT_EQ(document->Sheets()->Count(), 3);
        Store(document.get(), book, "Calc MS Excel 2007 XML");
    }
    Dialogs.Answer = QStringList { book };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    Form->ReadFile();
    // ReadFile asked for at least three pauses, and the first was 1000 ms.
    EXPECT_TRUE(Pauses.size() >= 3 && Pauses.first() == 1000) << Pauses.size();
    Form->ReadRecords();
    // Three sheets were stored, but only the first sheet's two rows reach the temporary table.
    EXPECT_EQ(TempNames(), (QStringList { "Sheet 1 guest 1", "Sheet 1 guest 2" }));
    // The cells' texts, separated by commas, came through quoted.
    EXPECT_TRUE(Form->mmFileContent->toPlainText().contains(QStringLiteral("\"Town, 1\"")));
    EXPECT_EQ(TempCsvFiles(), csvBefore);
}

TEST_F(ImportOfficeTest, AMacroOfTheWorkbookNeverRuns)
{
    const QString marker = Files.filePath(QStringLiteral("macro-ran.txt"));
    const QString book = Files.filePath(QStringLiteral("macro.ods"));
    {
        // A one-sheet workbook whose Basic macro would create the marker file if it ever ran.
        TOfficeDocument<TOOCalc> document = NewCalcDocument();
        FillSheets(document.get(), 1);
        uno::Reference<document::XEmbeddedScripts> scripts(document->Document(), uno::UNO_QUERY_THROW);
        uno::Reference<script::XLibraryContainer> libraries(
            scripts->getBasicLibraries(), uno::UNO_QUERY_THROW);
        // A new document may not have a Standard library, so it is created when absent.
        if (!libraries->hasByName(OUString("Standard")))
            libraries->createLibrary(OUString("Standard"));
        uno::Reference<container::XNameContainer> library(
            libraries->getByName(OUString("Standard")), uno::UNO_QUERY_THROW);
        const QString source = QStringLiteral(
            "Sub Main\n  Open \"%1\" For Output As #1\n  Print #1, \"ran\"\n  Close #1\nEnd Sub\n")
                                   .arg(marker);
        library->insertByName(OUString("Module1"), uno::Any(OOStr(source)));
        uno::Reference<document::XEventsSupplier> events(document->Document(), uno::UNO_QUERY_THROW);
        // Binds the document's OnLoad event to Module1.Main, so opening the workbook with macros
        // enabled would run the macro.
        events->getEvents()->replaceByName(OUString("OnLoad"),
            uno::Any(Props({ { "EventType", uno::Any(OUString("Script")) },
                { "Script",
                    uno::Any(OUString(
                        "vnd.sun.star.script:Standard.Module1.Main?language=Basic&location=document")) } })));
        Store(document.get(), book, "calc8");
    }
    // Confirms that the stored file really contains the module, so a missing marker means the
    // macro was blocked rather than never saved.
    ASSERT_FALSE(UnzipMember(book, QStringLiteral("Basic/Standard/Module1.xml")).isEmpty())
        << "the macro is stored";
    Dialogs.Answer = QStringList { book };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    Form->ReadFile();
    Form->ReadRecords();
    EXPECT_EQ(TempNames(), (QStringList { "Sheet 1 guest 1", "Sheet 1 guest 2" }));
    // The rows were still read, which shows the workbook was loaded while its macro stayed idle.
    EXPECT_FALSE(QFile::exists(marker)) << "the macro ran";
}

// A sheet whose used area is larger than the bound is refused before any
// cell is read (each is a call to the office), with a message; nothing is
// left behind.
TEST_F(ImportOfficeTest, ASheetLargerThanTheBoundIsRefusedBeforeConverting)
{
    const QStringList csvBefore = TempCsvFiles();
    const QString book = Files.filePath(QStringLiteral("wide.ods"));
    // The far cell at column 1 and row lastRow makes the used area lastRow+1 rows by 2 columns,
    // always above the bound. With a bound of 100, lastRow is 50, giving 51 rows times 2 columns,
    // or 102 cells.
    const int lastRow = int(ImportMaxSheetCells / 2);
    {
        TOfficeDocument<TOOCalc> document = NewCalcDocument();
        FillSheets(document.get(), 1);
        document->Sheets()->Items(0)->GetCell(1, lastRow)->SetAsText(QStringLiteral("far"));
        Store(document.get(), book, "calc8");
    }
    Dialogs.Answer = QStringList { book };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    // A conversion, or an EAbort without a message, fails the test. Only an Exception carrying the
    // size message passes.
    try {
        Form->ReadFile();
        ADD_FAILURE() << "converted";
    } catch (const EAbort&) {
        ADD_FAILURE() << "not silent";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
            QStringLiteral(
                "The sheet \"Sheet1\" is too large to import (%1 rows by 2 columns; at most %2 cells).")
                .arg(lastRow + 1)
                .arg(ImportMaxSheetCells));
    }
    // After the refusal, nothing is left for ReadRecords to load.
    EXPECT_FALSE(Form->NeedLoadRecords());
    EXPECT_EQ(TempCsvFiles(), csvBefore);
}

TEST_F(ImportOfficeTest, AFileNoSuiteConvertsRaisesTheMessage)
{
    const QStringList csvBefore = TempCsvFiles();
    // The file has a workbook extension but its contents are plain text.
    QFile file(Files.filePath(QStringLiteral("book.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a workbook");
    file.close();
    Dialogs.Answer = QStringList { file.fileName() };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    try {
        Form->ReadFile();
        ADD_FAILURE() << "no conversion";
    } catch (const EAbort&) {
        ADD_FAILURE() << "not silent";
    } catch (const Exception& e) {
        // The office fails to convert the file, and the import reports the same message it gives
        // when no office suite is installed.
        EXPECT_EQ(e.Message(),
            QStringLiteral("COM error. Microsoft Excel, OpenOffice or LibreOffice is not installed."));
    }
    EXPECT_EQ(TempCsvFiles(), csvBefore);
}

// An office that is not there, or ends as it starts, is said as such, not
// as a workbook no office converts.
TEST_F(ImportOfficeTest, AnOfficeThatIsMissingOrEndsAtOnceIsSaidAsSuch)
{
    // Ends any running office, so the next import must start one from the program path set below.
    if (TOfficeConnection::Instance().IsRunning())
        EndRunningOffice();
    const QString program = TOfficeConnection::Instance().ProgramPath();
    // Restores the real program path and the test start timeout when the test leaves, including an
    // early return from an ASSERT.
    const auto restore = qScopeGuard([&] {
        TOfficeConnection::Instance().SetProgramPath(program);
        TOfficeConnection::Instance().SetStartTimeout(kOfficeTestStartTimeout);
    });
    const QString script = Files.filePath(QStringLiteral("soffice"));
    QFile out(script);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#!/bin/sh\necho 'Error: no display' >&2\nexit 1\n");
    out.close();
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile book(Files.filePath(QStringLiteral("book.ods")));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    // The office never starts, so this content is never read.
    book.write("never read");
    book.close();
    // The long timeout makes sure that a failure in the loop comes from the process ending, not
    // from waiting too long.
    TOfficeConnection::Instance().SetStartTimeout(60000);
    const QStringList csvBefore = TempCsvFiles();
    // Two cases: a program that ends as it starts, and a path where nothing exists.
    for (const QString& path : { script, Files.filePath(QStringLiteral("missing/soffice")) }) {
        SCOPED_TRACE(path.toStdString());
        TOfficeConnection::Instance().SetProgramPath(path);
        Dialogs.Answer = QStringList { book.fileName() };
        Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
        try {
            Form->ReadFile();
            ADD_FAILURE() << "converted";
        } catch (const EAbort&) {
            ADD_FAILURE() << "not said";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                path == script
                    ? QStringLiteral("LibreOffice could not be started. The office ended with code 1 "
                                     "before it accepted a connection. It wrote last: \"Error: no "
                                     "display\".")
                    : LibreOfficeNotConnectedText(QString()));
        }
        EXPECT_EQ(TempCsvFiles(), csvBefore);
    }
}
