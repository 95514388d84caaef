#include "common/cuUiServices.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"

#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Replays the queued answers in order. Once they run out, it answers as the headless default
// would, so a test queues only the answers it checks.
struct TScriptedMessageBox : IMessageBoxService
{
    QList<int> Answers;
    QStringList Texts, Captions;
    QList<unsigned> Flags;
    int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) override
    {
        Texts << text;
        Captions << caption;
        Flags << flags;
        return Answers.isEmpty() ? DefaultMessageBoxResult(flags) : Answers.takeFirst();
    }
};

// Records each URL and the busy count at the moment of opening. Setting Accept to false makes the
// launcher report that no program took the URL.
struct TRecordingLauncher : IShellLauncher
{
    QList<QUrl> Opened;
    bool Accept = true;
    int BusyCountSeen = -1;
    bool OpenUrl(const QUrl& url) override
    {
        Opened << url;
        BusyCountSeen = BusyCount();
        return Accept;
    }
};

class cuUiServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageBoxService(&FBox);
        SetShellLauncher(&FLauncher);
    }
    // Clearing the services here keeps pointers to this fixture's members from outliving it.
    // Clearing the title keeps one test's caption from reaching the next.
    void TearDown() override
    {
        SetMessageBoxService(nullptr);
        SetShellLauncher(nullptr);
        SetApplicationTitle(QString());
    }
    TScriptedMessageBox FBox;
    TRecordingLauncher FLauncher;
};

// Runs f and returns the message of the Exception it throws, or a marker text when nothing is
// thrown. A missing exception then shows up as a mismatched string in the comparison.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace

TEST_F(cuUiServices, MessageBoxTextCaptionAndAnswers)
{
    struct Case
    {
        const char* text;
        const char* shown;
    };
    // MessageBoxText adds a full stop only when the text does not already end in '.', '!', '?' or
    // a space, and leaves an empty text empty. Cyrillic text is treated the same way.
    for (const Case& c : { Case { "Done", "Done." }, Case { "Done!", "Done!" }, Case { "Done?", "Done?" },
             Case { "Done.", "Done." }, Case { "Done ", "Done " }, Case { "", "" },
             Case { "Сохранить", "Сохранить." } })
        EXPECT_EQ(MessageBoxText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;

    // The queued IDNO comes back as is, and the box receives the punctuated text with the caption
    // and flags unchanged.
    FBox.Answers = { IDNO };
    EXPECT_EQ(
        ShowMessageBox(QStringLiteral("Delete it"), QStringLiteral("Question"), MB_YESNO | MB_ICONQUESTION),
        IDNO);
    EXPECT_EQ(FBox.Texts.last(), "Delete it.");
    EXPECT_EQ(FBox.Captions.last(), "Question");
    EXPECT_EQ(FBox.Flags.last(), MB_YESNO | MB_ICONQUESTION);

    // With only a text given, the caption falls back to the application title and the flags to
    // MB_OK.
    SetApplicationTitle(QStringLiteral("Quorvin"));
    ShowMessageBox(QStringLiteral("x"));
    EXPECT_EQ(FBox.Captions.last(), "Quorvin");
    EXPECT_EQ(FBox.Flags.last(), MB_OK);
}

TEST_F(cuUiServices, WithoutAMessageBoxTheDefaultButtonAnswers)
{
    // With no service installed, ShowMessageBox returns the button chosen by the MB_DEFBUTTONn
    // bits, counted within the button set. MB_DEFBUTTON4 on the two-button MB_YESNO falls back to
    // the first button.
    SetMessageBoxService(nullptr);
    struct Case
    {
        unsigned flags;
        int answer;
    };
    const Case cases[] = {
        { MB_OK, IDOK },
        { MB_OKCANCEL, IDOK },
        { MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
        { MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE },
        { MB_YESNOCANCEL | MB_ICONWARNING, IDYES },
        { MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL },
        { MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO },
        { MB_YESNO | MB_DEFBUTTON4, IDYES }, // no fourth button: the first
        { MB_RETRYCANCEL, IDRETRY },
        { MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDTRYAGAIN },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowMessageBox(QStringLiteral("headless"), QString(), c.flags), c.answer)
            << std::hex << c.flags;
}

// BusyCount counts the open brackets. The cursor set by the latest bracket stays until the count
// returns to zero, and only then does the restore cursor come back.
TEST_F(cuUiServices, BusyCursorNestsAndRestoresAtTheLastEnd)
{
    ASSERT_EQ(BusyCount(), 0);
    // With the count at zero, the restore cursor is applied at once instead of being stored for
    // later.
    SetBusyRestoreCursor(crIBeam); // no bracket open: shown at once
    EXPECT_EQ(ScreenCursor(), crIBeam);
    BeginBusyCursor();
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    {
        // TBusyCursor raises the count to 2 here and lowers it when the block closes. The explicit
        // Begin and End inside the block net to zero.
        TBusyCursor inner;
        EXPECT_EQ(BusyCount(), 2);
        BeginBusyCursor(crAppStart);
        EXPECT_EQ(ScreenCursor(), crAppStart) << "a nested bracket shows a cursor that is not the hour-glass";
        EndBusyCursor();
    }
    EXPECT_EQ(ScreenCursor(), crAppStart) << "nothing restored before the last end";
    EndBusyCursor();
    EXPECT_EQ(ScreenCursor(), crIBeam);
    EXPECT_EQ(BusyCount(), 0);

    BeginBusyCursor();
    // While a bracket is open, changing the restore cursor only stores it, so the hour-glass
    // stays.
    SetBusyRestoreCursor(crHandPoint);
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    // IncBusyCount adds a count without a cursor of its own. The EndBusyCursor below therefore
    // leaves the count at 1 and the hour-glass up, and DecBusyCount then drops the count to 0
    // without restoring a cursor.
    IncBusyCount();
    EndBusyCursor();
    EXPECT_EQ(ScreenCursor(), crHourGlass) << "a counted background task keeps the bracket open";
    DecBusyCount();
    EXPECT_EQ(ScreenCursor(), crHourGlass) << "DecBusyCount only counts";
    EXPECT_EQ(BusyCount(), 0);

    // An unmatched end is ignored instead of driving the counter negative.
    EndBusyCursor();
    DecBusyCount();
    EXPECT_EQ(BusyCount(), 0);
    BeginBusyCursor();
    EndBusyCursor();
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    // Puts the shared restore cursor back to the default so later tests start from it.
    SetBusyRestoreCursor(crDefault);
}

TEST_F(cuUiServices, ShellOpenOpensDocumentsFoldersAndWebLinks)
{
    QTemporaryDir dir;
    // The document name holds Cyrillic letters and a space, to check that it reaches the launcher
    // as a local-file URL.
    const QString doc = dir.path() + QStringLiteral("/Счёт 1.odt");
    ASSERT_TRUE(WriteWholeFile(doc, "PK"));
    EXPECT_TRUE(ShellOpen(doc));
    EXPECT_TRUE(ShellOpen(dir.path()));
    EXPECT_TRUE(ShellOpen(QStringLiteral("https://example.com/a?b=c")));
    EXPECT_TRUE(ShellOpen(QStringLiteral("www.example.com")));
    EXPECT_TRUE(ShellOpen(QStringLiteral("mailto:info@example.com")));
    ASSERT_EQ(FLauncher.Opened.size(), 5);
    EXPECT_EQ(FLauncher.Opened[0], QUrl::fromLocalFile(doc));
    EXPECT_EQ(FLauncher.Opened[1], QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(FLauncher.Opened[2].toString(), "https://example.com/a?b=c");
    EXPECT_EQ(FLauncher.Opened[3].toString(), "http://www.example.com");
    EXPECT_EQ(FLauncher.Opened[4].scheme(), "mailto");
    // The launcher saw a count of 1, so ShellOpen opens inside one busy bracket and closes it
    // afterwards.
    EXPECT_EQ(FLauncher.BusyCountSeen, 1) << "opened under the busy cursor";
    EXPECT_EQ(BusyCount(), 0);

    // SendMailTo builds a mailto URL from a plain address. An address with a query part, or text
    // that is no address, is refused before the launcher is called, so only one URL is added.
    EXPECT_TRUE(SendMailTo(QStringLiteral("ivan@example.com")));
    EXPECT_EQ(FLauncher.Opened.last().toString(), "mailto:ivan@example.com");
    EXPECT_FALSE(SendMailTo(QStringLiteral("ivan@example.com?attach=/etc/passwd")));
    EXPECT_FALSE(SendMailTo(QStringLiteral("not an address")));
    EXPECT_EQ(FLauncher.Opened.size(), 6);
}

TEST_F(cuUiServices, ShellOpenRefusesExecutablesAndOtherSchemes)
{
    // Every target here is refused with code 5 before the launcher is reached. The targets are a
    // text-named file with the owner execute bit, a .desktop entry, a file with an upper-case EXE
    // extension, a link with a document name that points to the script, a copy of this test binary
    // without execute bits, and /bin/sh.
    QTemporaryDir dir;
    const QString script = dir.path() + QStringLiteral("/run.txt");
    ASSERT_TRUE(WriteWholeFile(script, "#!/bin/sh\necho hi\n"));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString desktop = dir.path() + QStringLiteral("/app.desktop");
    ASSERT_TRUE(WriteWholeFile(desktop, "[Desktop Entry]\nExec=xterm\n"));
    const QString exe = dir.path() + QStringLiteral("/setup.EXE");
    ASSERT_TRUE(WriteWholeFile(exe, "MZ"));
    const QString link = dir.path() + QStringLiteral("/innocent.odt");
    ASSERT_TRUE(QFile::link(script, link));
    const QString elf = dir.path() + QStringLiteral("/binary");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), elf));
    // With the execute bits gone, the binary is still refused, so the check does not rest on the
    // execute bit alone.
    ASSERT_TRUE(QFile::setPermissions(elf, QFile::ReadOwner | QFile::WriteOwner));

    // Every refusal uses the same message format, and IsLaunchableFile agrees with each one.
    for (const QString& target : { script, desktop, exe, link, elf, QStringLiteral("/bin/sh") }) {
        EXPECT_EQ(ErrorOf([&] { ShellOpen(target); }),
            QStringLiteral("ShellExecute error (5) to open \"%1\"").arg(target));
        EXPECT_TRUE(IsLaunchableFile(target)) << target.toStdString();
    }

    // A file: link found in a text is a link (IsURL accepts the scheme) but
    // is never opened; neither are other schemes.
    const QString text = QStringLiteral("see file:///usr/bin/xterm now");
    int start = 0, length = 0, kind = -1;
    // FindLinkInText reports the file: URL as a web link. ShellOpen then refuses it, as it refuses
    // an upper-case FILE scheme, the other schemes, and a mailto without a valid address.
    ASSERT_TRUE(FindLinkInText(text, lkWebAddress | lkEMailAddress, start, length, kind));
    const QString found = text.mid(start, length);
    EXPECT_EQ(found, "file:///usr/bin/xterm");
    for (const QString& target : { found, QStringLiteral("FILE:///etc/passwd"),
             QStringLiteral("ftp://x.org/a"), QStringLiteral("javascript:alert(1)"),
             QStringLiteral("smb://srv/share"), QStringLiteral("mailto:x") })
        EXPECT_EQ(ErrorOf([&] { ShellOpen(target); }),
            QStringLiteral("ShellExecute error (5) to open \"%1\"").arg(target));
    // None of the refused targets reached the launcher, and the busy count is back at zero even
    // though each call threw.
    EXPECT_TRUE(FLauncher.Opened.isEmpty());
    EXPECT_EQ(BusyCount(), 0) << "the busy cursor is released before raising";
}

TEST_F(cuUiServices, ShellExecuteCheckedCodesAndTexts)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/missing.odt");
    const QString noPath = dir.path() + QStringLiteral("/no/where.odt");
    const QString doc = dir.path() + QStringLiteral("/a.txt");
    ASSERT_TRUE(WriteWholeFile(doc, "x"));
    // The active language is saved and set to English so the texts below can be compared; it is
    // put back after the Russian check.
    const uint16_t language = Localization().ActiveLanguage();
    Localization().SetActiveLanguage(LangEnglishUS);

    int code = 0;
    // ShellExecuteChecked returns true with a code above 32 on success. With raising turned off, a
    // missing file returns false and leaves SE_ERR_FNF in code instead of throwing.
    EXPECT_TRUE(ShellExecuteChecked(doc, QString(), QStringLiteral("open"), SW_SHOWNORMAL, true, &code));
    EXPECT_GT(code, 32);
    EXPECT_FALSE(
        ShellExecuteChecked(missing, QString(), QStringLiteral("open"), SW_SHOWNORMAL, false, &code));
    EXPECT_EQ(code, SE_ERR_FNF);

    struct Case
    {
        QString file;
        QString verb;
        QString message;
    };
    // A missing file gives "File not found". A missing parent folder, or a folder path with a
    // trailing slash, gives "Path not found". The print verb fails with the generic text, code 31
    // and the word "launch".
    const Case cases[] = {
        { missing, "open", "File not found: " + missing },
        { noPath, "open", "Path not found: " + noPath },
        { dir.path() + "/nosub/", "open", "Path not found: " + dir.path() + "/nosub/" },
        { doc, "print", "ShellExecute error (31) to launch \"" + doc + "\"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { ShellExecuteChecked(c.file, QString(), c.verb); }), c.message);

    // Under Russian the same error is worded in Russian with a no-break space, so the text is
    // taken from the language active when the error is raised.
    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(
        ErrorOf([&] { ShellExecuteChecked(missing); }), QStringLiteral("Файл не\u00A0найден: ") + missing);
    Localization().SetActiveLanguage(language);

    // A launcher that declines gives code 31. ShellExecuteChecked says "launch" and ShellOpen says
    // "open" in the same format.
    FLauncher.Accept = false;
    EXPECT_EQ(
        ErrorOf([&] { ShellExecuteChecked(doc); }), "ShellExecute error (31) to launch \"" + doc + "\"");
    EXPECT_EQ(ErrorOf([&] { ShellOpen(doc); }), "ShellExecute error (31) to open \"" + doc + "\"");
    EXPECT_EQ(BusyCount(), 0);
}

// A failed open keeps its technical text for callers and the log, and
// shows the user, in the interface's language, what was not opened and
// why; a file no program opens is named with its folder.
TEST_F(cuUiServices, AFailedOpenShowsTheUserWhatAndWhyInTheInterfacesLanguage)
{
    QTemporaryDir dir;
    const QString doc = dir.path() + QStringLiteral("/Счёт 1.xyz");
    ASSERT_TRUE(WriteWholeFile(doc, "x"));
    const QString script = dir.path() + QStringLiteral("/run.sh");
    ASSERT_TRUE(WriteWholeFile(script, "#!/bin/sh\n"));
    const QString missing = dir.path() + QStringLiteral("/missing.odt");
    const QString site = QStringLiteral("https://example.com/");
    struct Case
    {
        QString target;
        bool refuse; // the launcher has no program for it
        int code;
        const char* english;
        const char* russian;
    };
    // Each case pairs the code expected in the technical message with the user text in each
    // language. The codes are 31 when no program takes the target, 5 for a refused target and 2
    // for a missing file.
    const Case cases[] = {
        { doc, true, 31,
            "The file could not be opened: no program is set for files of its type. It was saved as \"%1\".",
            "Файл не\u00A0удалось открыть: для файлов этого типа не\u00A0задана программа. Он сохранен как "
            "\"%1\"." },
        { dir.path(), true, 31, "The folder \"%1\" could not be opened: no program is set to open folders.",
            "Папку \"%1\" не\u00A0удалось открыть: не\u00A0задана программа для открытия папок." },
        { site, true, 31, "The address \"%1\" could not be opened: no program is set to open it.",
            "Адрес \"%1\" не\u00A0удалось открыть: не\u00A0задана программа для его открытия." },
        { script, false, 5, "The file \"%1\" was not opened: it could run a program.",
            "Файл \"%1\" не\u00A0открыт: он может запустить программу." },
        { QStringLiteral("ftp://example.com/a"), false, 5,
            "The address \"%1\" was not opened: only web and e-mail addresses are opened.",
            "Адрес \"%1\" не\u00A0открыт: открываются только адреса сайтов и\u00A0электронной почты." },
        { missing, false, 2, "File not found: %1", "Файл не\u00A0найден: %1" },
    };
    // The destructor puts the language back, so an ASSERT that leaves the loop early still
    // restores it.
    struct TRestoreLanguage
    {
        uint16_t Language;
        ~TRestoreLanguage() { Localization().SetActiveLanguage(Language); }
    } restore { Localization().ActiveLanguage() };
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        Localization().SetActiveLanguage(language);
        for (const Case& c : cases) {
            // The launcher refuses only the cases where no program is meant to take the target.
            // The box is cleared so that exactly one text per case is counted.
            FLauncher.Accept = !c.refuse;
            FBox.Texts.clear();
            QString message;
            try {
                ShellOpen(c.target);
                ADD_FAILURE() << "opened " << c.target.toStdString();
            } catch (const EShellOpenError& e) {
                message = e.Message();
                // ShowException turns the technical exception into the user text and shows it with
                // MB_OK | MB_ICONERROR, while e.Message() keeps the technical form.
                ShowException(e);
            }
            EXPECT_EQ(
                message, QStringLiteral("ShellExecute error (%1) to open \"%2\"").arg(c.code).arg(c.target));
            ASSERT_EQ(FBox.Texts.size(), 1);
            const char* shown = language == LangEnglishUS ? c.english : c.russian;
            // the box ends a text with a full stop
            EXPECT_EQ(FBox.Texts[0].toStdString(),
                MessageBoxText(QString::fromUtf8(shown).arg(c.target)).toStdString());
            EXPECT_EQ(FBox.Flags[0], unsigned(MB_OK | MB_ICONERROR));
        }
    }
    EXPECT_EQ(BusyCount(), 0);
}

// A path taken by its bytes (a folder's name holding a byte that is no
// UTF-8) is opened, refused and named as what it names: its address
// carries that byte, and a look-alike name (U+FFFD in its place) is never
// the one looked at or shown.
TEST_F(cuUiServices, ShellOpenTakesAPathByItsBytes)
{
    // Builds one folder whose name holds a byte that is not UTF-8, and a twin with U+FFFD in that
    // place. Each holds a run.txt, so a path that lost its byte would land on the twin's
    // plain-text run.txt.
    QTemporaryDir dir;
    TFileSystem& fs = DefaultFileSystem();
    // The folder name keeps the raw byte, so EncodeFileName of this path gives the original bytes
    // back, as the checks below compare.
    const QString folder = dir.path() + DecodeFileName("/W\xff");
    const QString lookAlike = dir.path() + QStringLiteral("/W\uFFFD");
    ASSERT_TRUE(MakeFolderPath(folder));
    ASSERT_TRUE(MakeFolderPath(lookAlike));
    fs.WriteFileAtomic(folder + QStringLiteral("/log.txt"), "text");
    fs.WriteFileAtomic(lookAlike + QStringLiteral("/run.txt"), "text");
    fs.WriteFileAtomic(folder + QStringLiteral("/run.txt"), "#!/bin/sh\n");
    // Makes the script in the byte-named folder owner-executable. Only this file, not the twin's,
    // may count as launchable.
    ASSERT_EQ(::chmod(EncodeFileName(folder + QStringLiteral("/run.txt")).constData(), 0700), 0);

    EXPECT_TRUE(ShellOpen(folder));
    EXPECT_TRUE(ShellOpen(folder + QStringLiteral("/log.txt")));
    ASSERT_EQ(FLauncher.Opened.size(), 2);
    EXPECT_EQ(EncodeFileName(LocalFileOfUrl(FLauncher.Opened[0])), EncodeFileName(folder));
    // The URL carries the byte percent-encoded as %FF, and LocalFileOfUrl maps it back to the same
    // bytes.
    EXPECT_TRUE(FLauncher.Opened[1].toEncoded().endsWith("/W%FF/log.txt"))
        << FLauncher.Opened[1].toEncoded().toStdString();
    EXPECT_EQ(EncodeFileName(LocalFileOfUrl(FLauncher.Opened[1])),
        EncodeFileName(folder + QStringLiteral("/log.txt")));

    EXPECT_TRUE(IsLaunchableFile(folder + QStringLiteral("/run.txt")));
    EXPECT_FALSE(IsLaunchableFile(lookAlike + QStringLiteral("/run.txt")));
    const QString missing = folder + QStringLiteral("/missing.txt");
    for (const QString& target : { folder + QStringLiteral("/run.txt"), missing }) {
        FBox.Texts.clear();
        try {
            ShellOpen(target);
            ADD_FAILURE() << "opened";
        } catch (const EShellOpenError& e) {
            ShowException(e);
        }
        ASSERT_EQ(FBox.Texts.size(), 1);
        // The shown text names the path as ShownPath renders it, with the byte written as \xFF and
        // never as the look-alike character.
        EXPECT_TRUE(FBox.Texts[0].contains(ShownPath(target))) << FBox.Texts[0].toStdString();
        EXPECT_TRUE(FBox.Texts[0].contains(QStringLiteral("/W\\xFF/"))) << FBox.Texts[0].toStdString();
    }
    // Neither the refused target nor the missing one reached the launcher.
    EXPECT_EQ(FLauncher.Opened.size(), 2);
    // a name of UTF-8 has the address it always had
    const QString doc = dir.path() + QStringLiteral("/Счёт 1.odt");
    // For a name that is valid UTF-8, LocalFileUrl and LocalFileOfUrl agree with Qt's own
    // conversion.
    EXPECT_EQ(LocalFileUrl(doc), QUrl::fromLocalFile(doc));
    EXPECT_EQ(LocalFileOfUrl(QUrl::fromLocalFile(doc)), doc);
    // The tree is removed by its encoded bytes so that the folder with the non-UTF-8 name is
    // deleted as well.
    RemoveTreeBytes(QFile::encodeName(dir.path()));
}

TEST_F(cuUiServices, BrowseForFolderWithoutADialogChoosesNothing)
{
    QString folder = QStringLiteral("/no/such/folder");
    // Without a dialog, BrowseForFolder returns false and also clears a starting folder that does
    // not exist.
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), QString(), folder));
    EXPECT_EQ(folder, "") << "a folder that does not exist is cleared";
}
