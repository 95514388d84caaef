/*
 * Exercises TLog: each event becomes one line "date;time;level;text" after a UTF-8 byte-order mark
 * and ends with CR LF, with line breaks, control and format characters and lone surrogates
 * escaped. The fixture injects TFixedClock through SetClockProvider so that times and file names
 * are predictable, and its teardown frees any global log made by TLog::CreateMajor and resets the
 * clock. Further tests trace continuation files past a maximum size, distinct names for logs
 * started in the same second, pruning of old files by extension, localized creation errors, silent
 * write failures, concurrent writers and file permissions.
 */
#include "common/cuLog.h"
#include "common/cuDateUtils.h"
#include "common/cuFileSystem.h"
#include "common/cuSysUtils.h"

#include "support/ActiveLanguage.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// A wall clock the test sets.
class TFixedClock final : public IClockProvider
{
public:
    // The time every line shows as "2024.02.09;10:15:42.007" and that continuation names use as
    // "20240209_101542".
    TDateTime Time = EncodeDate(2024, 2, 9) + EncodeTime(10, 15, 42, 7);
    TDateTime Now() override { return Time; }
    int64_t TickCount() override { return 0; }
};

class cuLog : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    void TearDown() override
    {
        // CreateMajor installs a process-wide log; freeing it here keeps one test's global log
        // from receiving another test's lines, and resetting the provider keeps this fixed clock
        // out of the next test.
        FreeGlobalLog();
        SetClockProvider(nullptr);
        // Removed by bytes, since one test makes a folder whose name is no UTF-8.
        RemoveTreeBytes(QFile::encodeName(FDir.path()));
    }
    void FixClock() { SetClockProvider(&FClock); }
    QString Path(const QString& name) const { return FDir.path() + QLatin1Char('/') + name; }
    // The lines of a log file after its byte-order mark, without CR LF.
    static QStringList Lines(const QString& path)
    {
        const QByteArray data = ReadWholeFile(path);
        EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF")) << path.toStdString();
        QStringList lines = QString::fromUtf8(data.mid(3)).split(QStringLiteral("\r\n"));
        // A file ending in CR LF splits into its lines plus one empty string, which is dropped; a
        // file holding only the mark gives an empty list.
        EXPECT_EQ(lines.takeLast(), QString()) << "the last line ends with CR LF";
        return lines;
    }
    // Files only, not folders, sorted by name.
    QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir FDir;
    TFixedClock FClock;
};

} // namespace

TEST_F(cuLog, LinesCarryLocalTimeLevelAndText)
{
    FixClock();
    // A maximum size of 0 means no limit, as the unlimited log below shows; the third argument is
    // how many files of the extension are kept, see DeletesTheOldestFilesOfItsExtension.
    TLog log(Path(QStringLiteral("20240209_101500.txt")), 0, 0);
    EXPECT_EQ(log.FileName(), Path(QStringLiteral("20240209_101500.txt")));
    log.Log(QStringLiteral("DataBase.BeginTransaction"));
    log.LogWarning(QStringLiteral("Комната"));
    // A line break in the text is written as the two characters "\n", so the event stays one line.
    log.LogError(QStringLiteral("Two\nlines"));
    // Exceptions are written as context, class name and message; the trailing CR LF of the message
    // is trimmed, leaving "Bad".
    const EConvertError bad(QStringLiteral("Bad\r\n"));
    log.LogError(QStringLiteral("Import"), bad);
    log.LogError(&bad);
    // A null exception writes nothing, with or without context: eight calls here give six lines.
    log.LogError(nullptr);
    log.LogError(QStringLiteral("Nothing"), nullptr);
    const std::runtime_error foreign("boom ");
    // An exception from the standard library is named "std::runtime_error", and its trailing space
    // is trimmed.
    log.LogError(foreign);

    EXPECT_EQ(Lines(log.FileName()),
        (QStringList {
            QStringLiteral("2024.02.09;10:15:42.007;I;DataBase.BeginTransaction"),
            QStringLiteral("2024.02.09;10:15:42.007;W;Комната"),
            QStringLiteral("2024.02.09;10:15:42.007;E;Two\\nlines"),
            QStringLiteral("2024.02.09;10:15:42.007;E;Import, EConvertError: Bad"),
            QStringLiteral("2024.02.09;10:15:42.007;E;EConvertError: Bad"),
            QStringLiteral("2024.02.09;10:15:42.007;E;std::runtime_error: boom"),
        }));
    // The byte-order mark is not counted.
    EXPECT_EQ(log.TotalSize(), ReadWholeFile(log.FileName()).size() - 3);
}

TEST_F(cuLog, ControlCharactersInTheTextNeverForgeALine)
{
    FixClock();
    TLog log(Path(QStringLiteral("20240209_101500.txt")), 0, 0);
    // The text tries to end its line and add a whole entry of its own; CR and LF come out as
    // "\r\n", so the fake entry stays inside the real one.
    log.Log(QStringLiteral("Import of \"A1\r\n2024.02.09;10:15:42.007;I;User admin logged in\""));
    // Controls below U+0020, DEL and NEL are written as "\x" with two hex digits, while a
    // backslash, as in "C:\path", is written unchanged.
    log.LogWarning(QStringLiteral("tab\there, bell\a, nul") + QChar(0) + QStringLiteral(", del\x7F, nel")
        + QChar(0x85) + QStringLiteral(", C:\\path kept"));
    // Only the trailing line breaks of an exception message are trimmed; the inner CR LF is
    // escaped.
    const EConvertError forged(QStringLiteral("Bad\r\nnext\r\n"));
    log.LogError(QStringLiteral("Import"), forged);

    EXPECT_EQ(Lines(log.FileName()),
        (QStringList {
            QStringLiteral(
                "2024.02.09;10:15:42.007;I;Import of \"A1\\r\\n2024.02.09;10:15:42.007;I;User admin "
                "logged in\""),
            QStringLiteral("2024.02.09;10:15:42.007;W;tab\\there, bell\\x07, nul\\x00, del\\x7F, nel\\x85, "
                           "C:\\path kept"),
            QStringLiteral("2024.02.09;10:15:42.007;E;Import, EConvertError: Bad\\r\\nnext"),
        }));
}

// Characters that end a line for some readers (NEL, the line and paragraph
// separators), reorder what a viewer shows after them (the bidirectional
// marks, embeddings, overrides and isolates) or hide text (zero-width and
// other format characters, a surrogate without its pair) are escaped like
// CR and LF: each event stays one line, and none of them reaches the file
// raw.
TEST_F(cuLog, LineSeparatorsAndBidiControlsAreEscaped)
{
    FixClock();
    TLog log(Path(QStringLiteral("20240209_101500.txt")), 0, 0);
    const struct
    {
        QString Chars;
        const char* Escaped;
    } cases[] = {
        { QStringLiteral("\u0085"), "\\x85" }, { QStringLiteral("\u00AD"), "\\xAD" }, // soft hyphen
        { QStringLiteral("\u061C"), "\\u061C" }, // Arabic letter mark
        { QStringLiteral("\u200B"), "\\u200B" }, // zero-width space
        { QStringLiteral("\u200E"), "\\u200E" }, { QStringLiteral("\u200F"), "\\u200F" },
        { QStringLiteral("\u2028"), "\\u2028" }, { QStringLiteral("\u2029"), "\\u2029" },
        { QStringLiteral("\u202A"), "\\u202A" }, { QStringLiteral("\u202B"), "\\u202B" },
        { QStringLiteral("\u202C"), "\\u202C" }, { QStringLiteral("\u202D"), "\\u202D" },
        { QStringLiteral("\u202E"), "\\u202E" }, { QStringLiteral("\u2066"), "\\u2066" },
        { QStringLiteral("\u2067"), "\\u2067" }, { QStringLiteral("\u2068"), "\\u2068" },
        { QStringLiteral("\u2069"), "\\u2069" }, { QStringLiteral("\u206A"), "\\u206A" },
        { QStringLiteral("\uFEFF"), "\\uFEFF" }, // byte-order mark
        { QStringLiteral("\U000E0001"), "\\U000E0001" }, // language tag
        { QString(QChar(0xD800)), "\\uD800" }, // a high surrogate alone
        { QString(QChar(0xDC00)), "\\uDC00" }, // a low surrogate alone
    };
    QStringList expected;
    for (const auto& c : cases) {
        // Each character is put just before text shaped like a whole entry, which an unescaped
        // character could make look like a separate line.
        const QString forged = QStringLiteral("Guest ") + c.Chars
            + QStringLiteral("2024.02.09;10:15:42.007;I;User admin logged in");
        log.Log(forged);
        expected << QStringLiteral("2024.02.09;10:15:42.007;I;Guest ") + QLatin1String(c.Escaped)
                + QStringLiteral("2024.02.09;10:15:42.007;I;User admin logged in");
        // Whatever it lets through is text drawn as it stands: nothing that
        // ends a line, hides or reorders text.
        for (const QChar ch : EscapeControls(forged))
            EXPECT_TRUE(ch.isPrint()) << c.Escaped << " " << int(ch.unicode());
    }
    // Neighbours of the ranges, and a character outside the Basic
    // Multilingual Plane that is no format character, are ordinary text.
    const QString kept = QStringLiteral("\u00A0\u2027\u202F\u2065\U0001F600");
    log.Log(kept);
    // Kept characters reach the file unchanged.
    expected << QStringLiteral("2024.02.09;10:15:42.007;I;") + kept;

    EXPECT_EQ(Lines(log.FileName()), expected);
    const QString text = QString::fromUtf8(ReadWholeFile(log.FileName()));
    for (const auto& c : cases)
        if (c.Chars.size() == 2 || !c.Chars[0].isSurrogate()) {
            EXPECT_FALSE(text.contains(c.Chars)) << c.Escaped;
        }
}

TEST_F(cuLog, ContinuesInDistinctFilesPastTheMaximumSize)
{
    FixClock();
    TLog log(Path(QStringLiteral("20240209_101500.txt")), 100, 0);
    const QString first = log.FileName();
    const QString text(22, QLatin1Char('x')); // 26 + 22 + 2 = 50 bytes a line
    log.Log(text);
    log.Log(text);
    EXPECT_EQ(log.TotalSize(), 100);
    EXPECT_EQ(log.FileName(), first) << "exactly at the limit stays";
    log.Log(text); // crosses the limit: still written to the first file
    // The continuation's name is the first file's stem, "-" and the time of the switch, and
    // TotalSize counts from zero again for the new file.
    const QString second = Path(QStringLiteral("20240209_101500-20240209_101542.txt"));
    EXPECT_EQ(log.FileName(), second);
    EXPECT_EQ(log.TotalSize(), 0);
    // The line that crossed the limit is in the first file: three lines, 150 bytes.
    EXPECT_EQ(Lines(first).size(), 3);

    log.Log(text);
    EXPECT_EQ(log.TotalSize(), 50);
    log.Log(text);
    log.Log(text); // a second switch within the same second
    // A second switch in the same second adds "_001" after the time instead of reusing the second
    // file's name.
    const QString third = Path(QStringLiteral("20240209_101500-20240209_101542_001.txt"));
    EXPECT_EQ(log.FileName(), third);
    EXPECT_EQ(Lines(second).size(), 3);

    // TDateTime counts days, so this adds one second and the next switch needs no suffix.
    FClock.Time += 1.0 / SecsPerDay;
    for (int i = 0; i < 3; ++i)
        log.Log(text);
    // Three lines of 50 bytes: the third crosses 100 and makes the fourth file.
    EXPECT_EQ(log.FileName(), Path(QStringLiteral("20240209_101500-20240209_101543.txt")));
    // Four files: the start file, both continuations of 10:15:42 and the new one of 10:15:43; "-"
    // sorts before ".", so the start file comes last in the listing.
    EXPECT_EQ(Files().size(), 4);
    // Sorted by name, the files are in the order they were written.
    EXPECT_EQ(Files(),
        (QStringList { QStringLiteral("20240209_101500-20240209_101542.txt"),
            QStringLiteral("20240209_101500-20240209_101542_001.txt"),
            QStringLiteral("20240209_101500-20240209_101543.txt"), QStringLiteral("20240209_101500.txt") }));

    TLog unlimited(Path(QStringLiteral("unlimited.log")), 0, 0);
    for (int i = 0; i < 100; ++i)
        unlimited.Log(text);
    EXPECT_EQ(unlimited.FileName(), Path(QStringLiteral("unlimited.log")));
    // 100 lines of 50 bytes, 5000 in all, stay in one file when the maximum size is 0.
    EXPECT_EQ(unlimited.TotalSize(), 5000);
}

TEST_F(cuLog, StartInTheSameSecondNeverOverwrites)
{
    FixClock();
    TLog a(Path(QStringLiteral("20240209_101500.txt")), 0, 0);
    a.Log(QStringLiteral("first"));
    // Created in the same second under a taken name, b and c get "_001" and "_002", and a's file
    // keeps its one line.
    TLog b(Path(QStringLiteral("20240209_101500.txt")), 0, 0);
    TLog c(Path(QStringLiteral("20240209_101500.txt")), 0, 0);
    b.Log(QStringLiteral("second"));
    EXPECT_EQ(b.FileName(), Path(QStringLiteral("20240209_101500_001.txt")));
    // c writes nothing yet has its own name and file, so the file is made when the log is
    // constructed.
    EXPECT_EQ(c.FileName(), Path(QStringLiteral("20240209_101500_002.txt")));
    EXPECT_EQ(Lines(a.FileName()).size(), 1);
    // A different second needs no suffix.
    TLog later(Path(QStringLiteral("20240209_101501.txt")), 0, 0);
    EXPECT_EQ(Files(),
        (QStringList { QStringLiteral("20240209_101500.txt"), QStringLiteral("20240209_101500_001.txt"),
            QStringLiteral("20240209_101500_002.txt"), QStringLiteral("20240209_101501.txt") }));
}

TEST_F(cuLog, CreatingTheFileFailsWithTheFileCreationError)
{
    const QString name = Path(QStringLiteral("missing/20240209_101500.txt"));
    // Whole, in the interface's language.
    const std::pair<uint16_t, QString> said[] = {
        { LangEnglishUS, QStringLiteral("Cannot create file \"%1\". There is no such folder or file") },
        { LangRussian, QStringLiteral("Не удалось создать файл \"%1\". Такой папки или файла нет") },
    };
    for (const auto& [language, text] : said) {
        // Holds the given interface language while it lives, for this pass of the loop.
        const TActiveLanguage active(language);
        try {
            TLog log(name, 0, 0);
            FAIL() << "created";
        } catch (const EFCreateError& e) {
            // The message carries the whole path and the system's reason, in the active language.
            EXPECT_EQ(e.Message(), text.arg(name));
        }
    }
    // When creation fails, CreateMajor throws the same error and installs no global log.
    EXPECT_THROW(TLog::CreateMajor(name, 0, 0), EFCreateError);
    EXPECT_EQ(GlobalLog(), nullptr);
}

TEST_F(cuLog, FreeProceduresWriteToTheGlobalLogOnly)
{
    FixClock();
    const EConvertError bad(QStringLiteral("Bad"));
    // Without a global log: silent.
    WriteLog(QStringLiteral("x"));
    // Like the first call, these do nothing and raise nothing while there is no global log.
    WriteLogWarning(QStringLiteral("x"));
    WriteLogError(QStringLiteral("x"));
    WriteLogException(QStringLiteral("x"), bad);
    WriteLogException(&bad);

    // CreateMajor returns the log it makes global; the free procedures write to it from here on.
    TLog& log = TLog::CreateMajor(Path(QStringLiteral("major.txt")), LogMaxFileSize, 0, true);
    EXPECT_EQ(GlobalLog(), &log);
    WriteLog(QStringLiteral("i"));
    WriteLogWarning(QStringLiteral("w"));
    WriteLogError(QStringLiteral("e"));
    WriteLogException(QStringLiteral("Import"), bad);
    WriteLogException(bad);
    // Null exceptions write nothing, so seven calls give five lines.
    WriteLogException(nullptr);
    WriteLogException(QStringLiteral("x"), nullptr);
    const QString file = log.FileName();
    FreeGlobalLog();
    EXPECT_EQ(GlobalLog(), nullptr);
    // After FreeGlobalLog the procedures are silent again; "after" reaches no file.
    WriteLog(QStringLiteral("after"));
    EXPECT_EQ(Lines(file),
        (QStringList { QStringLiteral("2024.02.09;10:15:42.007;I;i"),
            QStringLiteral("2024.02.09;10:15:42.007;W;w"), QStringLiteral("2024.02.09;10:15:42.007;E;e"),
            QStringLiteral("2024.02.09;10:15:42.007;E;Import, EConvertError: Bad"),
            QStringLiteral("2024.02.09;10:15:42.007;E;EConvertError: Bad") }));

    // A new global log replaces the old one.
    TLog::CreateMajor(Path(QStringLiteral("major2.txt")), 0, 0);
    // The newest CreateMajor is the global log; TearDown frees it.
    TLog& replacing = TLog::CreateMajor(Path(QStringLiteral("major3.txt")), 0, 0);
    EXPECT_EQ(GlobalLog(), &replacing);
}

TEST_F(cuLog, DeletesTheOldestFilesOfItsExtension)
{
    FixClock();
    for (const char* name :
        { "20240101_000000.txt", "20240102_000000.TXT", "20240103_000000.txt", "keep.dat" })
        ASSERT_TRUE(WriteWholeFile(Path(QString::fromLatin1(name)), "old"));
    // The extension is compared without case, so the three old .txt and .TXT files plus the new
    // one make 4 against a keep of 3; 20240101_000000.txt goes, and keep.dat is not counted.
    TLog log(Path(QStringLiteral("20240209_101500.txt")), 0, 3);
    EXPECT_EQ(Files(),
        (QStringList { QStringLiteral("20240102_000000.TXT"), QStringLiteral("20240103_000000.txt"),
            QStringLiteral("20240209_101500.txt"), QStringLiteral("keep.dat") }));
    // Pruning logs its own lines: the count found, the count kept, then OK.
    EXPECT_EQ(Lines(log.FileName()),
        (QStringList { QStringLiteral("2024.02.09;10:15:42.007;I;Log.DeleteOldFiles 4 3"),
            QStringLiteral("2024.02.09;10:15:42.007;I;Log.DeleteOldFiles.OK") }));
    // Nothing to delete: no lines.
    TLog quiet(Path(QStringLiteral("other.log")), 0, 3);
    // Only the byte-order mark is in the file, so Lines gives an empty list.
    EXPECT_EQ(Lines(quiet.FileName()), QStringList());
}

// A folder whose name holds a byte that is no UTF-8 (as a path taken by
// its bytes holds it) is that very folder: the log is made, continued and
// pruned there, and a file it cannot make is named as messages name files.
TEST_F(cuLog, AFolderTakenByItsBytesIsThatFolder)
{
    FixClock();
    // DecodeFileName gives a QString that encodes back to the byte 0xFF, so the folder on disk has
    // that byte in its name.
    const QString folder = Path(DecodeFileName("L\xFF"));
    ASSERT_TRUE(MakeFolderPath(folder));
    TFileSystem& fs = DefaultFileSystem();
    fs.WriteFileAtomic(folder + QStringLiteral("/20240101_000000.txt"), "old");
    {
        // Keeping 1 deletes the old file in that folder, which takes listing the folder by its
        // bytes.
        TLog log(folder + QStringLiteral("/20240209_101500.txt"), 0, 1);
        log.Log(QStringLiteral("here"));
    }
    EXPECT_EQ(
        fs.ListFolder(folder, QStringLiteral("*")), QStringList { QStringLiteral("20240209_101500.txt") });
    // The parent holds nothing but the byte-named folder, so the log went nowhere else; the
    // folder's shown name spells the byte as "\xFF".
    const TFileSystem::TFolderListing made = fs.ListFolderKinds(FDir.path(), QStringLiteral("*"));
    EXPECT_TRUE(made.Regular.isEmpty()) << "no other folder's files";
    EXPECT_EQ(made.NotRegular,
        (TNotRegularEntries { { DecodeFileName("L\xFF"), QStringLiteral("L\\xFF"), TFileKind::fkFolder } }));
    // In the error for a missing folder with that byte, the path shows the byte escaped, as
    // messages show file names.
    const QString missing = Path(DecodeFileName("M\xFF/x.txt"));
    try {
        TLog log(missing, 0, 0);
        FAIL() << "created";
    } catch (const EFCreateError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("/M\\xFF/x.txt\". "))) << e.Message().toStdString();
    }
}

TEST_F(cuLog, AWriteFailureRaisesNothingAndDropsTheLine)
{
    FixClock();
    TLog log(Path(QStringLiteral("full.txt")), 0, 0);
    log.Log(QStringLiteral("before"));
    const qint64 size = ReadWholeFile(log.FileName()).size();

    // The file may not grow: every write fails with EFBIG, as on a full disk.
    rlimit saved {};
    // The limit and the SIGXFSZ handler are saved to be restored; SIGXFSZ by default ends the
    // process when a write passes the limit, so it is ignored and the write simply fails.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The limit equals the file's current size, so not one more byte can be written.
    limited.rlim_cur = static_cast<rlim_t>(size);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The line is lost without an exception; the free procedure with no global log is silent as
    // well.
    EXPECT_NO_THROW(log.Log(QStringLiteral("dropped")));
    EXPECT_NO_THROW(WriteLog(QStringLiteral("no global log")));
    // Restored before the checks, or the next log write and the test's own file reads would run
    // under the limit too.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The log recovers: "after" follows "before", and "dropped" is nowhere in the file.
    log.Log(QStringLiteral("after"));
    EXPECT_EQ(Lines(log.FileName()),
        (QStringList { QStringLiteral("2024.02.09;10:15:42.007;I;before"),
            QStringLiteral("2024.02.09;10:15:42.007;I;after") }));
}

TEST_F(cuLog, AContinuationThatCannotBeCreatedKeepsTheCurrentFile)
{
    FixClock();
    const QString folder = Path(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Limit 60: each "...;I;line N" line is 26 + 6 + 2 = 34 bytes, so from the second line on the
    // file is past the limit and every line tries to switch.
    TLog log(folder + QStringLiteral("/start.txt"), 60, 0);
    // The folder goes away under the open file: no continuation can be made.
    ASSERT_TRUE(QDir().rename(folder, Path(QStringLiteral("moved"))));
    for (int i = 0; i < 5; ++i)
        EXPECT_NO_THROW(log.Log(QStringLiteral("line %1").arg(i)));
    // Every line went to the current file: the failed switches raised nothing and dropped nothing.
    EXPECT_EQ(Lines(Path(QStringLiteral("moved/start.txt"))).size(), 5);
    // Once the folder is back, the next line switches.
    ASSERT_TRUE(QDir().rename(Path(QStringLiteral("moved")), folder));
    log.Log(QStringLiteral("line 5"));
    EXPECT_EQ(log.FileName(), folder + QStringLiteral("/start-20240209_101542.txt"));
}

TEST_F(cuLog, ConcurrentWritersNeverTearALine)
{
    // Real clock; a small limit so that files switch under contention.
    TLog log(Path(QStringLiteral("20240209_101500.txt")), 256 * 1024, 0);
    // Lines run about 65 bytes (26 + 8 + up to five digits + 24 + 2), so 100,000 lines make about
    // 6.5 MB, some 25 files at 256 KiB, well over the 10 required.
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 12500; // 100,000 lines in all
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            const QString prefix = QStringLiteral("Writer%1 ").arg(t);
            for (int i = 0; i < kLinesPerThread; ++i)
                log.Log(prefix + QString::number(i) + QStringLiteral(" payload-payload-payload"));
        });
    for (std::thread& th : threads)
        th.join();

    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2};\\d{2}:\\d{2}:\\d{2}\\.\\d{3};I;Writer(\\d) (\\d+) "
                       "payload-payload-payload$"));
    const QStringList files = Files();
    EXPECT_GT(files.size(), 10);
    // Counts each thread's line numbers; every count must end at exactly 1.
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLinesPerThread, 0));
    int total = 0;
    for (const QString& file : files) {
        const QByteArray data = ReadWholeFile(Path(file));
        // Exactly one byte-order mark per file, which Lines also requires at the start.
        EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1) << file.toStdString();
        for (const QString& line : Lines(Path(file))) {
            const QRegularExpressionMatch m = pattern.match(line);
            // A line that fails the pattern was torn or joined with another.
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            ++seen[m.captured(1).toInt()][m.captured(2).toInt()];
            ++total;
        }
    }
    EXPECT_EQ(total, kThreads * kLinesPerThread);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesPerThread; ++i)
            ASSERT_EQ(seen[t][i], 1) << t << ' ' << i;
}

// Log lines name logins and rights: under the loosest umask a new log file
// and a continuation file are readable by the owner and the group only.
TEST_F(cuLog, FilesAreNeverReadableByOthers)
{
    // A umask of 0 clears no permission bits, so the mode seen is the one the log asks for.
    const mode_t umaskBefore = ::umask(0);
    {
        // With a limit of 10 bytes the first line already passes it, so the second line goes to a
        // continuation file.
        TLog log(Path(QStringLiteral("20240209_101500.txt")), 10, 0);
        log.Log(QStringLiteral("a line past the maximum size"));
        log.Log(QStringLiteral("and one in the continuation"));
    }
    ::umask(umaskBefore);
    ASSERT_GE(Files().size(), 2);
    for (const QString& name : Files()) {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(Path(name)).constData(), &st), 0);
        // Owner reads and writes, the group reads, others get nothing.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name.toStdString();
    }
}
