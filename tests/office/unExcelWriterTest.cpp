// The spreadsheet writer: engine choice and texts without an office; the
// grid's sequence, templates and block writes with the private office,
// read back from the shown copy.
#include "office/unExcelWriter.h"
#include "OfficeTestPriceRows.h"
#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuProgress.h"
#include "office/unOOCalc.h"
#include "office/unOOConnection.h"
#include "office/unOOUno.h"
#include "office/unWordWriter.h"
#include "support/OfficeTestSupport.h"
#include "support/TestUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ExcelWriter, ColumnNames)
{
    const struct
    {
        int Col;
        const char* Name;
    } cases[] = { { 1, "A" }, { 26, "Z" }, { 27, "AA" }, { 52, "AZ" }, { 53, "BA" }, { 702, "ZZ" } };
    for (const auto& c : cases)
        EXPECT_EQ(TExcelWriter::ColName(c.Col), QLatin1String(c.Name)) << c.Col;
    EXPECT_EQ(TExcelWriter::CellName(53, 7), QStringLiteral("BA7"));
}

namespace {
int EngineSetting = 0;
}

TEST(ExcelWriter, EngineChoiceAndTheNotInstalledTexts)
{
    SetPrintEngineSource([] { return EngineSetting; });
    auto& connection = TOfficeConnection::Instance();
    const QString program = connection.ProgramPath();
    QTemporaryDir dir;
    // Both writers choose alike: True for the Microsoft program.
    const struct
    {
        int Engine;
        bool Office;
        bool Microsoft;
    } cases[] = {
        { 0, true, false },
        { 0, false, true },
        { 1, true, true },
        { 1, false, true },
        { 2, true, false },
        { 2, false, false },
        { 7, true, false },
        { 7, false, true },
    };
    for (const auto& c : cases) {
        connection.SetProgramPath(c.Office ? program : dir.filePath(QStringLiteral("missing")));
        EngineSetting = c.Engine;
        EXPECT_EQ(DefaultExcelWriterMode(), c.Microsoft ? ewmMSExcel : ewmLibreOpenOfficeCalc)
            << c.Engine << " " << c.Office;
        EXPECT_EQ(DefaultWordWriterMode(), c.Microsoft ? wwmMSWord : wwmLibreOpenOfficeWriter)
            << c.Engine << " " << c.Office;
    }
    connection.SetProgramPath(program);
    SetPrintEngineSource(nullptr);
    EXPECT_FALSE(ChooseMicrosoftEngine(QStringLiteral("Excel.Application"))) << "no source reads 0";

    const QString russian = QStringLiteral(
        "Microsoft Excel не установлен или установленная версия не поддерживает автоматизацию через COM");
    const QString english = QStringLiteral(
        "Microsoft Excel is not installed, or the installed version does not support automation through COM");
    const uint16_t language = Localization().ActiveLanguage();
    const uint16_t defaultLanguage = Localization().DefaultLanguage();
    Localization().SetDefaultLanguage(LangRussian);
    for (const uint16_t lang : { LangEnglishUS, LangRussian }) {
        Localization().SetActiveLanguage(lang);
        try {
            TExcelWriter writer(ewmMSExcel);
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), lang == LangRussian ? russian : english) << lang;
        }
    }
    Localization().SetActiveLanguage(language);
    Localization().SetDefaultLanguage(defaultLanguage);
}

namespace {
// A case of its own office program and print engine setting, under either
// language (Russian the default); the program, the setting, the start
// timeout and the languages are put back at its end.
class OfficeProgramCase
{
public:
    OfficeProgramCase()
        : FProgram(TOfficeConnection::Instance().ProgramPath())
        , FLanguage(Localization().ActiveLanguage())
        , FDefaultLanguage(Localization().DefaultLanguage())
    {
        // Only in a partial run: a whole run comes here before any case
        // has started the shared office.
        if (TOfficeConnection::Instance().IsRunning())
            EndRunningOffice();
        Localization().SetDefaultLanguage(LangRussian);
        SetPrintEngineSource([] { return EngineSetting; });
    }
    ~OfficeProgramCase()
    {
        SetPrintEngineSource(nullptr);
        EngineSetting = 0;
        TOfficeConnection::Instance().SetProgramPath(FProgram);
        TOfficeConnection::Instance().SetStartTimeout(kOfficeTestStartTimeout);
        Localization().SetActiveLanguage(FLanguage);
        Localization().SetDefaultLanguage(FDefaultLanguage);
    }
    OfficeProgramCase(const OfficeProgramCase&) = delete;
    OfficeProgramCase& operator=(const OfficeProgramCase&) = delete;

private:
    QString FProgram;
    uint16_t FLanguage;
    uint16_t FDefaultLanguage;
};

// A writer that gives up on an office that cannot be started does so well
// before the 60 s the program waits for an office to accept its
// connection: what shows that it was not waited for, however slow the
// machine.
constexpr int kNoStartWaitedMs = 30000;

// The messages the text and the spreadsheet writer raise for the print
// engine setting (the engine the setting chooses), each without waiting
// for a start and leaving no office; an empty one where a writer raises
// none.
QStringList WritersMessages(int AEngine)
{
    EngineSetting = AEngine;
    QStringList messages;
    for (const bool text : { true, false }) {
        QElapsedTimer timer;
        timer.start();
        try {
            if (text) {
                TWordWriter writer(DefaultWordWriterMode());
            } else {
                TExcelWriter writer(DefaultExcelWriterMode());
            }
            messages << QString();
        } catch (const Exception& E) {
            messages << E.Message();
        }
        EXPECT_LT(timer.elapsed(), kNoStartWaitedMs) << (text ? "text" : "spreadsheet");
        EXPECT_FALSE(TOfficeConnection::Instance().IsRunning());
        EXPECT_TRUE(TOfficeConnection::Instance().ProfileFolder().isEmpty());
    }
    return messages;
}
} // namespace

// Whatever engine is set, a machine without the office's program hears that
// LibreOffice is missing and how to install it, unless the Microsoft program
// was asked for by name.
TEST(ExcelWriter, WithoutTheOfficeProgramBothWritersSayLibreOfficeIsNotInstalled)
{
    OfficeProgramCase officeCase;
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("soffice"));
    ASSERT_TRUE(QFile(plain).open(QIODevice::WriteOnly));
    for (const QString& program : { dir.filePath(QStringLiteral("missing")), plain }) {
        TOfficeConnection::Instance().SetProgramPath(program);
        for (const uint16_t lang : { LangEnglishUS, LangRussian }) {
            SCOPED_TRACE(program.toStdString() + " " + std::to_string(lang));
            Localization().SetActiveLanguage(lang);
            // Said to the user: what to ask the administrator for, not how
            // the sources install it.
            const QString notInstalled = lang == LangRussian
                ? QStringLiteral(
                    "LibreOffice, с помощью которого составляются документы, не установлен: \"%1\" "
                    "отсутствует или не запускается. Попросите администратора установить пакеты "
                    "libreoffice-writer и libreoffice-calc.")
                      .arg(ShownPath(program))
                : QStringLiteral(
                    "LibreOffice, with which the documents are made, is not installed: \"%1\" is "
                    "missing or cannot be run. Ask the administrator to install the packages "
                    "libreoffice-writer and libreoffice-calc.")
                      .arg(ShownPath(program));
            EXPECT_EQ(LibreOfficeNotInstalledText(), notInstalled);
            EXPECT_EQ(WritersMessages(0), QStringList(2, notInstalled))
                << "automatic: the Microsoft engine, for want of the office";
            EXPECT_EQ(WritersMessages(2), QStringList(2, notInstalled)) << "the office";
            EXPECT_EQ(
                WritersMessages(1), (QStringList { MSWordNotInstalledText(), MSExcelNotInstalledText() }))
                << "the Microsoft program by name";
        }
    }
}

// An office program that ends at once (a start script that fails) is told
// at once, not at the start timeout, with its exit code and the last
// line it wrote (its control characters escaped: a colour sequence, a stray
// control), and one the system does not run (its interpreter missing) as
// such; each whole, in the interface's language.
TEST(ExcelWriter, AnOfficeThatEndsAtOnceIsToldWithItsCodeAndLastLine)
{
    OfficeProgramCase officeCase;
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("soffice"));
    struct TCase
    {
        const char* Name;
        QByteArray Script;
        QString English, Russian;
    };
    const TCase cases[] = {
        { "a plain last line", "#!/bin/sh\necho starting\necho 'Error: no display, no office' >&2\nexit 1\n",
            QStringLiteral(
                "LibreOffice could not be started. The office ended with code 1 before it accepted a "
                "connection. It wrote last: \"Error: no display, no office\"."),
            QStringLiteral(
                "Не удалось запустить LibreOffice. Офисная программа завершилась с кодом 1, не "
                "приняв соединение. Последнее, что она вывела: \"Error: no display, no office\".") },
        { "a colour sequence and a stray control",
            "#!/bin/sh\nprintf '\\033[31mError:\\033[0m no\\bdisplay\\n' >&2\nexit 3\n",
            QStringLiteral(
                "LibreOffice could not be started. The office ended with code 3 before it accepted a "
                "connection. It wrote last: \"\\x1B[31mError:\\x1B[0m no\\x08display\"."),
            QStringLiteral("Не удалось запустить LibreOffice. Офисная программа завершилась с кодом 3, не "
                           "приняв соединение. Последнее, что она вывела: \"\\x1B[31mError:\\x1B[0m "
                           "no\\x08display\".") },
        // Takes the connection on the office's pipe and answers it with
        // what is no message of the bridge (holding it open meanwhile).
        { "a program that does not answer over its connection",
            "#!/usr/bin/env python3\nimport os, socket, sys, time\n"
            "name = [a for a in sys.argv if a.startswith('--accept=')][0].split('name=')[1].split(';')[0]\n"
            "path = '/tmp/OSL_PIPE_%d_%s' % (os.getuid(), name)\n"
            "server = socket.socket(socket.AF_UNIX)\nserver.bind(path)\nserver.listen(1)\n"
            "connection = server.accept()[0]\nos.unlink(path)\nconnection.sendall(b'\\xff' * 64)\n"
            "time.sleep(60)\n",
            QStringLiteral(
                "LibreOffice could not be started. The office accepted a connection but did not answer "
                "over it (the log says why)."),
            QStringLiteral("Не удалось запустить LibreOffice. Офисная программа приняла соединение, но "
                           "не\u00A0ответила по\u00A0нему (причина записана в\u00A0журнал).") },
        { "a program the system does not run", "#!/nonexistent/interpreter\n",
            QStringLiteral(
                "LibreOffice could not be started. The system did not run \"%1\" (the log says why).")
                .arg(script),
            QStringLiteral(
                "Не удалось запустить LibreOffice. Система не\u00A0запустила \"%1\" (причина записана "
                "в\u00A0журнал).")
                .arg(script) },
    };
    TOfficeConnection::Instance().SetProgramPath(script);
    // The program's own timeout.
    TOfficeConnection::Instance().SetStartTimeout(60000);
    for (const TCase& c : cases) {
        ASSERT_TRUE(WriteWholeFile(script, c.Script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const uint16_t lang : { LangEnglishUS, LangRussian }) {
            Localization().SetActiveLanguage(lang);
            for (const int engine : { 0, 2 })
                EXPECT_EQ(
                    WritersMessages(engine), QStringList(2, lang == LangRussian ? c.Russian : c.English))
                    << c.Name << " " << lang << " " << engine;
        }
    }
}

namespace {
// The content.xml of the copy a writer freed with ShowAtFinish showed.
QByteArray ShownContent()
{
    if (OfficeShellLauncher().Urls.size() != 1)
        return QByteArray();
    const QString file = OfficeShellLauncher().Urls[0].toLocalFile();
    const QByteArray content = UnzipMember(file, QStringLiteral("content.xml"));

    QFile::remove(file);
    OfficeShellLauncher().Urls.clear();
    return content;
}
} // namespace

TEST(ExcelWriterOffice, TheGridSequenceReadsBackFromTheShownCopy)
{
    EnsureOfficeRunning();
    OfficeShellLauncher().Urls.clear();
    {
        TExcelWriter writer(ewmLibreOpenOfficeCalc);
        EXPECT_EQ(writer.UsedCols(), 1);
        EXPECT_EQ(writer.UsedRows(), 1);
        EXPECT_EQ(writer.SheetCount(), 1);
        writer.Put(QStringLiteral("Rooms"));
        writer.MergeCellRight(4);
        writer.SetCellFontSize(14, false);
        for (int c = 2; c <= 5; ++c)
            EXPECT_TRUE(writer.CellValues(c, 1).IsNull());
        writer.NextRow(true);
        for (const char* head : { "No", "Name", "Price", "Code", "Empty" }) {
            writer.Put(QString::fromUtf8(head));
            writer.NextCol();
        }
        writer.SetRangeFontStyle(1, 2, 5, 2, { fsBold });
        const int before = static_cast<int>(OOCallCount());
        for (int r = 3; r < 53; ++r) {
            writer.NextRow(true);
            writer.Put(r - 2);
            writer.NextCol();
            writer.Put(QStringLiteral("Room %1").arg(r - 2));
            writer.NextCol();
            writer.Put(12.5 + r);
            writer.NextCol();
            writer.Put(QStringLiteral("'007"));
            writer.NextCol();
            writer.Put(Variant::Null());
        }
        EXPECT_EQ(writer.CellText(4, 3), QStringLiteral("'007"));
        EXPECT_TRUE(writer.CellValues(9, 900).IsNull());
        writer.FlushData();
        // 254 cells went out in a few blocks (a range and an array write each).
        EXPECT_LT(static_cast<int>(OOCallCount()) - before, 20);
        writer.SetRangeFontName(1, 1, 5, 52, QStringLiteral("DejaVu Serif"));
        writer.TableAutoFit();
        writer.SendToPrinter();
    }
    const QByteArray content = ShownContent();
    ASSERT_FALSE(content.isEmpty());
    EXPECT_TRUE(content.contains("table:number-columns-spanned=\"5\"")) << content.left(3000).constData();
    EXPECT_TRUE(content.contains("<text:p>Rooms</text:p>"));
    EXPECT_TRUE(content.contains("office:value-type=\"float\" office:value=\"15.5\""));
    EXPECT_TRUE(content.contains("<text:p>007</text:p>"));
    EXPECT_FALSE(content.contains("&apos;007"));
    EXPECT_FALSE(content.contains("'007"));
    EXPECT_TRUE(content.contains("fo:font-weight=\"bold\""));
    EXPECT_TRUE(content.contains("fo:font-size=\"14pt\""));
    EXPECT_TRUE(content.contains("DejaVu Serif"));
    // Fitted: each column got a width of its own (a new sheet has one style).
    EXPECT_TRUE(content.contains("style:name=\"co4\""));
}

TEST(ExcelWriterOffice, ATemplateWithRowsCountsSumsAndConditions)
{
    EnsureOfficeRunning();
    QTemporaryDir dir;
    const QString templ = dir.filePath(QStringLiteral("t.ods"));
    {
        auto calc = NewCalcDocument();
        TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
        const char* cells[][2] = {
            { "Hotel {NAME}", "" },
            { "{СТРОКАЕСЛИ(1=2)}dropped", "" },
            { "{СТРОКАЕСЛИ(1=1)}kept", "" },
            { "{T.#}", "{T.N}" },
            { "Count {COUNT(T)}", "{ЕСЛИ(1=1)}yes{ИНАЧЕ}no{КОНЕЦЕСЛИ}" },
            { "Total", "{SUMM(T.N)}" },
        };
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 2; ++c)
                if (*cells[r][c])
                    sheet->GetCell(c, r)->SetAsText(QString::fromUtf8(cells[r][c]));
        calc->SaveDocument(templ, QString());
    }
    OfficeShellLauncher().Urls.clear();
    {
        TExcelWriter writer(ewmLibreOpenOfficeCalc, templ);
        EXPECT_EQ(writer.UsedRows(), 6);
        writer.Macros()->Add(QStringLiteral("NAME"), QStringLiteral("Seaside"));
        auto rows = std::make_unique<TPriceRows>(QStringLiteral("B7"), QStringLiteral("A7"), 1);
        writer.Macros()->AddObject(QStringLiteral("T"), std::move(rows));
        writer.ReplaceMacros(false, QString(), 0, 0);
        // Row 2 dropped: kept, 3 data rows (3..5), count, total (7).
        EXPECT_EQ(writer.CellText(1, 1), QStringLiteral("Hotel Seaside"));
        EXPECT_EQ(writer.CellText(1, 2), QStringLiteral("kept"));
        EXPECT_EQ(writer.CellText(1, 3), QStringLiteral("1"));
        EXPECT_EQ(writer.CellText(2, 5), QStringLiteral("30"));
        EXPECT_EQ(writer.CellText(1, 6), QStringLiteral("Count 3"));
        EXPECT_EQ(writer.CellText(2, 6), QStringLiteral("yes"));
        EXPECT_EQ(writer.CellText(1, 7), QStringLiteral("Total, 60"));
        EXPECT_FALSE(writer.ContainsText(QStringLiteral("{")));
    }
    const QByteArray content = ShownContent();
    ASSERT_FALSE(content.isEmpty());
    for (const char* text : { "Hotel Seaside", "kept", "Count 3", "yes", "Total, 60", ">30<" })
        EXPECT_TRUE(content.contains(text)) << text;
    EXPECT_FALSE(content.contains("dropped"));
    EXPECT_FALSE(content.contains("{"));
    EXPECT_TRUE(content.contains("table:number-columns-spanned=\"2\""));
}

TEST(ExcelWriterOffice, ACancelledConstructionLeavesAWriterThatDoesNothing)
{
    EnsureOfficeRunning();
    OfficeShellLauncher().Urls.clear();
    {
        TProgressRun run(QString(), { poAllowCancel, poNoInformCancelled });
        ASSERT_TRUE(TProgress::RequestCancel());
        TExcelWriter writer(ewmLibreOpenOfficeCalc);
        writer.Put(QStringLiteral("x"));
        writer.MergeCellRight(2);
        writer.TableAutoFit();
        EXPECT_TRUE(writer.CellValues(1, 1).IsNull());
        EXPECT_EQ(writer.SheetCount(), 0);
        EXPECT_FALSE(writer.ContainsText(QStringLiteral("x")));
    }
    EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
}
