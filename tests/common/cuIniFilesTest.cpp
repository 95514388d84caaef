/*
 * Tests TIniFile, which reads an INI file and rewrites it in place. Each write reads the current
 * file, changes only the line of the key or section concerned and saves the whole text again
 * through a temporary file. As a result, other lines, their line endings and a leading byte-order
 * mark come through unchanged, and two objects on one path see each other's writes. Section and
 * key names match in any case, and values are trimmed and unquoted on reading. The tests also
 * cover typed values, refused names, the mode given to the saved file, and the localized messages
 * raised when an injected fault stops a save.
 */
#include "common/cuIniFiles.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "support/ActiveLanguage.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Each test gets its own temporary folder, removed with the fixture; Name is the settings file
// inside it, which exists only once something writes it.
class IniFileTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Name() const { return Dir.filePath(QStringLiteral("State.ini")); }
};

} // namespace

// A State.ini written by other parts of the program (and by hand): every
// line the database does not touch must come back byte for byte.
TEST_F(IniFileTest, WriteKeepsUnknownLinesByteForByte)
{
    // The text mixes a leading byte-order mark, CRLF endings, blanks around =, quoted values, a
    // comment holding =, a line without = and a last line with no line break.
    const QByteArray before = QByteArray("\xEF\xBB\xBF; written by hand\r\n"
                                         "[Login]\r\n"
                                         "UserName = \"Администратор\"  \r\n"
                                         "\r\n"
                                         "[ItemsPrint]\r\n"
                                         "Orders=\"a,b\"\r\n"
                                         "; a comment = not a key\r\n"
                                         "[DataSetsVersions]\r\n"
                                         "Orders.dat=2024.01.02 03:04:05.006\r\n"
                                         "\r\n"
                                         "[Matrix]\r\n"
                                         "LeftFixedWidth=130\r\n"
                                         "weird line without equals\r\n"
                                         "Tail=x");
    ASSERT_TRUE(WriteWholeFile(Name(), before));
    TIniFile ini(Name());
    // The section and key are given in another case than in the file, so the existing Orders.dat
    // line is replaced in place and keeps the file's spelling.
    ini.WriteString(QStringLiteral("datasetsversions"), QStringLiteral("ORDERS.DAT"),
        QStringLiteral("2025.01.01 00:00:00.000"));
    // A new key goes after the last key of its section, before the blank line that ends the
    // section.
    ini.WriteInteger(QStringLiteral("DataSetsVersions"), QStringLiteral("Rooms.dat"), 7);
    // A section that does not exist yet is appended at the end of the file.
    ini.WriteString(
        QStringLiteral("DataSetsVersionsEx"), QStringLiteral("Orders_2024.dat"), QStringLiteral("1"));

    const QByteArray after = ReadWholeFile(Name());
    // The unterminated Tail=x line gains a CRLF before the new section, in the file's own line
    // ending.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF; written by hand\r\n"
                                           "[Login]\r\n"
                                           "UserName = \"Администратор\"  \r\n"
                                           "\r\n"
                                           "[ItemsPrint]\r\n"
                                           "Orders=\"a,b\"\r\n"
                                           "; a comment = not a key\r\n"
                                           "[DataSetsVersions]\r\n"
                                           "Orders.dat=2025.01.01 00:00:00.000\r\n"
                                           "Rooms.dat=7\r\n"
                                           "\r\n"
                                           "[Matrix]\r\n"
                                           "LeftFixedWidth=130\r\n"
                                           "weird line without equals\r\n"
                                           "Tail=x\r\n"
                                           "[DataSetsVersionsEx]\r\n"
                                           "Orders_2024.dat=1\r\n");
    EXPECT_EQ(after, expected);

    // Reads: names case-insensitive, values trimmed and unquoted, comments not keys.
    EXPECT_EQ(ini.ReadString(QStringLiteral("LOGIN"), QStringLiteral("username"), {}),
        QStringLiteral("Администратор"));
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("itemsprint"), QStringLiteral("orders"), {}), QStringLiteral("a,b"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("ItemsPrint"), QStringLiteral("; a comment")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("matrix"), QStringLiteral("LEFTFIXEDWIDTH"), 0), 130);
    // Keys and sections come back in file order, with the spelling they have in the file.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("DataSetsVersions")),
        QStringList({ QStringLiteral("Orders.dat"), QStringLiteral("Rooms.dat") }));
    EXPECT_EQ(ini.ReadSections(),
        QStringList(
            { QStringLiteral("Login"), QStringLiteral("ItemsPrint"), QStringLiteral("DataSetsVersions"),
                QStringLiteral("Matrix"), QStringLiteral("DataSetsVersionsEx") }));
}

TEST_F(IniFileTest, TypedValuesDefaultsAndErrors)
{
    TIniFile ini(Name());
    // A missing file reads as empty.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("def")),
        QStringLiteral("def"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("S")));

    ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("FormImage"), true);
    ini.WriteFloat(QStringLiteral("Settings"), QStringLiteral("Inaccuracy"), -0.25);
    // The date and time add into one value, milliseconds included, which must read back as the
    // same value.
    ini.WriteDateTime(QStringLiteral("Settings"), QStringLiteral("When"),
        EncodeDate(2024, 2, 9) + EncodeTime(13, 45, 1, 7));
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Color"), QStringLiteral("$ADADAD"));
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Bad"), QStringLiteral("12x"));
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Quoted"), QStringLiteral("'  spaced  '"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("settings"), QStringLiteral("formimage"), false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Settings"), QStringLiteral("Inaccuracy"), 0), -0.25);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(QStringLiteral("Settings"), QStringLiteral("When"), 0),
        EncodeDate(2024, 2, 9) + EncodeTime(13, 45, 1, 7));
    // A $ prefix reads as hexadecimal.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("Color"), 0), 0xADADAD);
    // Text that is not a whole number gives the default, both for ReadInteger and for ReadBool.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("Bad"), 5), 5);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("Bad"), true));
    // The single quotes around the value are removed and the blanks inside them are kept.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Quoted"), {}),
        QStringLiteral("  spaced  "));
    // The section header and its six keys take one line each: 7 line breaks.
    EXPECT_EQ(ReadWholeFile(Name()).count('\n'), 7);

    // Names and values that would break the file are refused; the file stays.
    const QByteArray saved = ReadWholeFile(Name());
    // A ] in a section name, an = in a key, an empty key and a line break in a value could each
    // forge structure, so each is refused with EIniFileException before the file is written.
    EXPECT_THROW(
        ini.WriteString(QStringLiteral("A]"), QStringLiteral("K"), QStringLiteral("v")), EIniFileException);
    EXPECT_THROW(
        ini.WriteString(QStringLiteral("A"), QStringLiteral("K=1"), QStringLiteral("v")), EIniFileException);
    EXPECT_THROW(
        ini.WriteString(QStringLiteral("A"), QStringLiteral(""), QStringLiteral("v")), EIniFileException);
    EXPECT_THROW(ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("v\n[Evil]")),
        EIniFileException);
    EXPECT_EQ(ReadWholeFile(Name()), saved);

    // DeleteKey and EraseSection also match names in any case.
    ini.DeleteKey(QStringLiteral("SETTINGS"), QStringLiteral("bad"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Settings"), QStringLiteral("Bad")));
    ini.EraseSection(QStringLiteral("settings"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Settings")));

    // A new file is shared by the users of the folder (0660), and the save
    // leaves no temporary file behind.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Name()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // Only State.ini remains in the folder, hidden files included, so the save's temporary file is
    // gone.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(IniFileTest, TwoObjectsSeeEachOthersWrites)
{
    TIniFile a(Name());
    TIniFile b(Name());
    // Each object rereads the file before writing, so b keeps a's key and its lower-case section
    // name joins a's [S]; a file the class creates uses bare LF endings.
    a.WriteString(QStringLiteral("S"), QStringLiteral("One"), QStringLiteral("1"));
    b.WriteString(QStringLiteral("s"), QStringLiteral("Two"), QStringLiteral("2"));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("Two"), {}), QStringLiteral("2"));
    EXPECT_EQ(ReadWholeFile(Name()), QByteArray("[S]\nOne=1\nTwo=2\n"));
}

// A private settings file keeps its own mode whatever it was before.
TEST_F(IniFileTest, FileModeIsGivenOnEverySave)
{
    TIniFile ini(Name());
    // New files get 0660 unless SetFileMode says otherwise; the mode applies to later saves.
    EXPECT_EQ(ini.FileMode(), 0660u);
    ini.SetFileMode(0600);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("A"), QStringLiteral("1"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Name()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(QFile::encodeName(Name()).constData(), 0664);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("B"), QStringLiteral("2"));
    ASSERT_EQ(::stat(QFile::encodeName(Name()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file that cannot be saved is said whole in the interface's language:
// the file as the user knows it, then why (a file in the place of its
// folder, no right to write in its folder, a full disk), never the
// temporary file the rewrite goes through.
TEST_F(IniFileTest, AFileNotSavedIsSaidInTheInterfacesLanguage)
{
    // A plain file named file makes file/State.ini a path through something that is not a folder.
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("file")), "x"));
    const QString inFile = Dir.filePath(QStringLiteral("file/State.ini"));
    const struct
    {
        const char* Name;
        QString File;
        int Error; // injected at the operation (0: the file system's own)
        const char* Operation;
        uint16_t Language;
        const char* Text; // "@" the file
    } cases[] = {
        { "no folder", inFile, 0, "", LangEnglishUS, "Cannot save @: a name on the path is not a folder" },
        { "no folder", inFile, 0, "", LangRussian,
            "Не удалось сохранить @: одно из имён на этом пути\u00A0— не папка" },
        { "no rights", Name(), EACCES, "NewWritableFile", LangEnglishUS, "Cannot save @: permission denied" },
        { "no rights", Name(), EACCES, "NewWritableFile", LangRussian,
            "Не удалось сохранить @: нет прав доступа" },
        { "full disk", Name(), ENOSPC, "Append", LangEnglishUS, "Cannot save @: no space left on the disk" },
        { "full disk", Name(), ENOSPC, "Append", LangRussian,
            "Не удалось сохранить @: на диске нет свободного места" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Language == LangRussian ? " ru" : " en"));
        // Makes the case's language the interface's for this iteration only.
        const TActiveLanguage active(c.Language);
        // Wraps the default file system and installs the wrapper for this iteration, so TIniFile's
        // file calls pass through it and can be made to fail.
        TFaultFileSystem faults(DefaultFileSystem());
        TFileSystemInstaller installed(&faults);
        if (c.Error != 0) {
            faults.SetFaultError(c.Error);
            faults.SetFaultAt(TFaultMode::fmFailOnce, QString::fromLatin1(c.Operation));
        }
        TIniFile ini(c.File);
        try {
            ini.WriteString(QStringLiteral("Settings"), QStringLiteral("A"), QStringLiteral("1"));
            ADD_FAILURE() << "saved";
        } catch (const EIniFileException& E) {
            // ShownPath gives the path as the user sees it, which takes the place of every @ of
            // the expected text.
            EXPECT_EQ(E.Message(), QString::fromUtf8(c.Text).replace(u'@', ShownPath(c.File)));
            EXPECT_FALSE(E.Message().contains(QStringLiteral(".new-"))) << E.Message().toStdString();
        }
        // An injected fault must actually have been reached, or the failure came from elsewhere.
        EXPECT_TRUE(c.Error == 0 || faults.FaultHappened());
    }
}

// A private file is private from its first byte: looked at from inside the
// rewrite, after its temporary file is made and before anything more, under
// the loosest umask, neither the temporary file nor the file is readable by
// the group or others.
TEST_F(IniFileTest, APrivateFileIsNeverReadableByOthersDuringARewrite)
{
    // The first save writes the file at 0600 before the fault layer is installed, so the rewrite
    // below replaces a private file.
    TIniFile ini(Name());
    ini.SetFileMode(0600);
    ini.WriteString(
        QStringLiteral("Settings"), QStringLiteral("FirstUserPassword"), QStringLiteral("secret"));
    TFaultFileSystem faults(DefaultFileSystem());
    TFileSystemInstaller installed(&faults);
    QStringList seen;
    // Runs at each file-system step. Only Append and RenameFile are looked at, and for each the
    // file being worked on and the settings file are stat'ed and recorded as operation, name and
    // octal mode.
    faults.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (AOperation != QLatin1String("Append") && AOperation != QLatin1String("RenameFile"))
            return;
        for (const QString& name : { AFileName, Name() }) {
            struct stat st
            {
            };
            if (::stat(QFile::encodeName(name).constData(), &st) == 0)
                seen << QStringLiteral("%1 %2 %3")
                            .arg(AOperation, QFileInfo(name).fileName())
                            .arg(st.st_mode & 0777, 0, 8);
        }
    });
    // With umask 0 no permission bit a creation asks for is masked, so the modes seen come from
    // the code alone.
    const mode_t umaskBefore = ::umask(0);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("FirstUserPassword"), QStringLiteral("other"));
    ::umask(umaskBefore);
    faults.SetStepHook(nullptr);
    ASSERT_GE(seen.size(), 3) << seen.join(u',').toStdString();
    // arg with base 8 writes the mode as 600, so each recorded line must end that way.
    for (const QString& line : seen)
        EXPECT_TRUE(line.endsWith(QStringLiteral(" 600"))) << line.toStdString();
}
