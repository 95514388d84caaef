/*
 * Tests loading and saving TAppSettings with an ini file, and the State.ini that StateIniFile
 * keeps in a database folder. LoadAppSettings reads the [Settings] section. It clamps some
 * integers, and a value that is not a number keeps the field's current value; Style and the
 * colours are kept as read. SaveAppSettings writes its full key set and leaves every other line as
 * it was. StateIniFile makes the folder once and then returns the same cached TIniFile until
 * FreeStateIniFile. The fixture gives each test a fresh temporary folder and resets the settings
 * and that cache.
 */
#include "shell/base/unSettings.h"

#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuUtils.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir can fail to create its folder; the ASSERT in SetUp stops the test before
        // anything writes there.
        ASSERT_TRUE(FFolder.isValid());
        ResetAppSettings();
    }
    void TearDown() override
    {
        ResetAppSettings();
        // Dropping the cache lets the next test find StateIniFile() returning null, as the
        // state-file tests expect.
        FreeStateIniFile();
    }
    QString IniName() const { return FFolder.filePath(QStringLiteral("Quorvin.ini")); }
    // In a void helper an ASSERT returns only from the helper, so a failed write shows as a
    // failure but the calling test goes on.
    void WriteIni(const QByteArray& AText) { ASSERT_TRUE(WriteWholeFile(IniName(), AText)); }

    QTemporaryDir FFolder;
};

TEST_F(SettingsTest, MissingFileGivesEveryDefault)
{
    // Non-default values are set first, so the checks below prove that loading overwrote them
    // rather than left them.
    AppSettings().PrintEngine = 2;
    AppSettings().FormImage = false;
    TIniFile ini(IniName());
    LoadAppSettings(ini);
    const TAppSettings& s = AppSettings();
    EXPECT_EQ(Style(), 0);
    EXPECT_TRUE(s.FormImage);
    EXPECT_FALSE(s.ExitConfirm);
    EXPECT_FALSE(s.ShowDeletedRecords);
    EXPECT_TRUE(s.GridDarkSort);
    EXPECT_TRUE(s.GridHorzGroupedLines);
    EXPECT_TRUE(s.SettingsGridDateWeeks);
    EXPECT_EQ(s.GridTheme, 0);
    EXPECT_EQ(s.PrintEngine, 0);
    EXPECT_EQ(s.PrintFontSize, 1);
    EXPECT_EQ(s.ReadOnlyColor, 0xADADADu);
    EXPECT_EQ(s.ImportantColor, 0x724FFFu);
    EXPECT_EQ(s.BackColor, 0x00FFFFu);
    EXPECT_TRUE(s.PrintFontName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(IniName())) << "reading writes nothing";
}

// Clamping and the non-number rule, key by key.
TEST_F(SettingsTest, IntegersAreClampedAndNonNumbersTakeTheDefault)
{
    // A pointer to member lets one loop check a different int field in each case.
    struct TCase
    {
        const char* Line;
        int TAppSettings::*Member;
        int Expected;
    };
    // PrintEngine is clamped to 0..2, so 7 gives 2 and -1 gives 0. "$1" is read as hexadecimal 1,
    // and "two" keeps the reset value 0. GridTheme and PrintView stop at 1 and PrintFontSize at 2;
    // a non-number font size keeps the reset value 1. PrintInvoicePriceMode is not clamped at all,
    // so 12 and -3 stay.
    const TCase cases[] = {
        { "PrintEngine=7", &TAppSettings::PrintEngine, 2 },
        { "PrintEngine=-1", &TAppSettings::PrintEngine, 0 },
        { "PrintEngine=$1", &TAppSettings::PrintEngine, 1 },
        { "PrintEngine=two", &TAppSettings::PrintEngine, 0 },
        { "GridTheme=5", &TAppSettings::GridTheme, 1 },
        { "PrintView=9", &TAppSettings::PrintView, 1 },
        { "PrintConfirm=-4", &TAppSettings::PrintConfirm, 0 },
        { "PrintFontSize=0", &TAppSettings::PrintFontSize, 0 },
        { "PrintFontSize=3", &TAppSettings::PrintFontSize, 2 },
        { "PrintFontSize=x", &TAppSettings::PrintFontSize, 1 },
        { "PrintCurrencyMode=12", &TAppSettings::PrintCurrencyMode, 2 },
        { "PrintInvoicePriceMode=12", &TAppSettings::PrintInvoicePriceMode, 12 },
        { "PrintInvoicePriceMode=-3", &TAppSettings::PrintInvoicePriceMode, -3 },
    };
    for (const TCase& c : cases) {
        // Resetting each time makes a non-number fall back to the reset value, not to the previous
        // case's result.
        ResetAppSettings();
        // The file is rewritten for each case and holds only this one key.
        WriteIni(QByteArray("[Settings]\n") + c.Line + "\n");
        TIniFile ini(IniName());
        LoadAppSettings(ini);
        EXPECT_EQ(AppSettings().*c.Member, c.Expected) << c.Line;
    }
}

TEST_F(SettingsTest, StyleAndColoursAreTakenAsTheyAre)
{
    // The lowercase section and key names are still found. "$123456" is read as hexadecimal,
    // "blue" is not a number, and ExitConfirm=5 is not 0 or 1.
    WriteIni(
        "[settings]\nstyle=7\nReadOnlyColor=$123456\nImportantColor=255\nBackColor=blue\nGridDarkSort=0\n"
        "ExitConfirm=5\n");
    AppSettings().BackColor = 0x010203; // the default a non-number falls back to
    TIniFile ini(IniName());
    LoadAppSettings(ini);
    EXPECT_EQ(Style(), 7);
    EXPECT_EQ(AppSettings().ReadOnlyColor, 0x123456u);
    EXPECT_EQ(AppSettings().ImportantColor, 255u);
    EXPECT_EQ(AppSettings().BackColor, 0x010203u);
    EXPECT_FALSE(AppSettings().GridDarkSort);
    EXPECT_TRUE(AppSettings().ExitConfirm) << "any non-zero value is true";
}

// A style outside 0-3 is kept as read, whatever integer it is, and goes back
// to the file unchanged.
TEST_F(SettingsTest, AStyleOutsideTheRangeIsWrittenBackAsRead)
{
    // One value above the range and one below it.
    for (const char* value : { "300", "-2" }) {
        WriteIni(QByteArray("[Settings]\nStyle=") + value + "\n");
        {
            // The inner block ends this TIniFile before a second one reads the file back.
            TIniFile ini(IniName());
            LoadAppSettings(ini);
            EXPECT_EQ(Style(), QByteArray(value).toInt());
            // Saving right after loading must write the out-of-range style unchanged, not clamp
            // it.
            SaveAppSettings(ini);
        }
        TIniFile ini(IniName());
        EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Style"), QString()),
            QString::fromLatin1(value));
    }
}

TEST_F(SettingsTest, ScaleByPrintFontSizeTruncates)
{
    struct TCase
    {
        int FontSize, Size, Expected;
    };
    // The expected values match size minus or plus size/5 in integer division: 10 gives 8 or 12, 9
    // gives 8 or 10 because 9/5 is 1, and 4 stays 4 because 4/5 is 0.
    for (const TCase& c : { TCase { 0, 10, 8 }, TCase { 1, 10, 10 }, TCase { 2, 10, 12 }, TCase { 0, 9, 8 },
             TCase { 2, 9, 10 }, TCase { 0, 4, 4 }, TCase { 2, 4, 4 } }) {
        AppSettings().PrintFontSize = c.FontSize;
        EXPECT_EQ(ScaleByPrintFontSize(c.Size), c.Expected) << c.FontSize << " " << c.Size;
    }
}

// A file of only Style=3 starts dark with every other default and is
// written back complete; unknown keys, sections and comments stay byte for
// byte; kept texts survive unchanged, Cyrillic included.
TEST_F(SettingsTest, SaveWritesEveryKeyAndKeepsTheRest)
{
    // The file holds a comment, a foreign section, an unknown key, a Cyrillic value with a comma
    // and a quoted value with a semicolon.
    WriteIni("; my comment\n[Other]\nKey = some value\n[Settings]\nStyle=3\nUnknown=x y\nLastWantBackups=Да, "
             "2024\n"
             "LastWantLogs=\"a;b\"\n");
    {
        TIniFile ini(IniName());
        LoadAppSettings(ini);
        EXPECT_EQ(Style(), 3);
        // The comma does not cut the value short; the whole text is read.
        EXPECT_EQ(AppSettings().LastWantBackups, QStringLiteral("Да, 2024"));
        AppSettings().PrintFontName = QStringLiteral("Шрифт Один");
        SaveAppSettings(ini);
    }
    const QString text = QString::fromUtf8(ReadWholeFile(IniName()));
    // Every original line up to the unknown key comes first, unchanged and in order.
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("; my comment\n[Other]\nKey = some value\n[Settings]\nStyle=3\nUnknown=x y\n")))
        << text.toStdString();
    const char* keys[] = { "Style", "FormImage", "ExitConfirm", "ShowDeletedRecords", "GridDarkSort",
        "GridHorzGroupedLines", "SettingsGridDateWeeks", "GridTheme", "GridFiltersResetConfirm",
        "PrintEngine", "PrintView", "PrintExcelFastMode", "PrintConfirm", "ReadOnlyColor", "ImportantColor",
        "BackColor", "PrintFontName", "PrintFontSize", "PrintCurrencyMode", "LastWantBackups", "LastWantLogs",
        "PrintInvoicePriceMode", "PrintInvoiceItemsDetailed", "PrintInvoiceCents", "FilesFromScanner" };
    TIniFile ini(IniName());
    // The extra one is the kept Unknown key.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Settings")).size(), int(std::size(keys)) + 1);
    for (const char* key : keys)
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("Settings"), QString::fromLatin1(key))) << key;
    // Keys the save must not write into this section.
    for (const char* key : { "DataBasesPath", "MachineUniqueID", "Inaccuracy", "FilesIconSize" })
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("Settings"), QString::fromLatin1(key))) << key;
    EXPECT_TRUE(text.contains(QStringLiteral("\nFormImage=1\n")));
    // Colours are written in decimal: 11382189 is 0xADADAD, the default ReadOnlyColor.
    EXPECT_TRUE(text.contains(QStringLiteral("\nReadOnlyColor=11382189\n")));

    ResetAppSettings();
    // Reloading through the same object proves the round trip: the Cyrillic font name comes back,
    // and the quoted "a;b" loses its quotes and keeps its semicolon.
    LoadAppSettings(ini);
    EXPECT_EQ(Style(), 3);
    EXPECT_EQ(AppSettings().PrintFontName, QStringLiteral("Шрифт Один"));
    EXPECT_EQ(AppSettings().LastWantBackups, QStringLiteral("Да, 2024"));
    EXPECT_EQ(AppSettings().LastWantLogs, QStringLiteral("a;b"));
}

// The database folder it makes is shared by the computers of the hotel's
// group whatever the umask (0770); a missing folder above it takes the umask.
TEST_F(SettingsTest, StateIniFileIsMadeOnceInItsFolder)
{
    // Two levels, neither of which exists yet.
    const QString folder = FFolder.filePath(QStringLiteral("Data/Base"));
    EXPECT_EQ(StateIniFile(), nullptr);
    // Umask 022 makes the modes predictable; the old mask is put back straight after the call.
    const mode_t oldMask = ::umask(022);
    TIniFile* ini = StateIniFile(folder);
    ::umask(oldMask);
    ASSERT_NE(ini, nullptr);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    auto modeOf = [](const QString& AFolder) {
        struct stat st
        {
        };
        // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
        return ::stat(QFile::encodeName(AFolder).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
    };
    // The database folder gets 0770 even under mask 022. The intermediate Data folder takes the
    // mask: 0777 without 022 is 0755.
    EXPECT_EQ(modeOf(folder), mode_t(0770));
    EXPECT_EQ(modeOf(FFolder.filePath(QStringLiteral("Data"))), mode_t(0755));
    EXPECT_EQ(ini->FileName(), folder + QStringLiteral("/State.ini"));
    // The same folder with a trailing slash returns the cached object instead of opening a second
    // file.
    EXPECT_EQ(StateIniFile(folder + QStringLiteral("/")), ini);
    EXPECT_EQ(StateIniFile(), ini);
    ini->WriteString(QStringLiteral("Matrix"), QStringLiteral("LeftFixedWidth"), QStringLiteral("130"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/State.ini")));
    // After freeing, the no-argument form reports nothing cached again.
    FreeStateIniFile();
    EXPECT_EQ(StateIniFile(), nullptr);
}

// A database folder that cannot be made is said in the interface's
// language, naming the file in its way as messages show names (a backslash
// doubled); one given through a link and ".." is made where the system
// resolves it.
TEST_F(SettingsTest, StateIniFileSaysWhatIsInTheWayOfItsFolder)
{
    // On this system a backslash is an ordinary character in a folder name; DataBase is then made
    // as a file, so the folder cannot be created.
    const QString folder = FFolder.filePath(QStringLiteral("a\\b/DataBase/"));
    ASSERT_TRUE(QDir().mkpath(FFolder.filePath(QStringLiteral("a\\b"))));
    ASSERT_TRUE(WriteWholeFile(FFolder.filePath(QStringLiteral("a\\b/DataBase")), "x"));
    // In this C++ literal "\\\\" is two backslash characters, the doubled form the message shows.
    const QString shown = FFolder.path() + QStringLiteral("/a\\\\b/DataBase");
    // The language is global, so it is saved here and restored after the loop.
    const uint16_t saved = Localization().ActiveLanguage();
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        Localization().SetActiveLanguage(language);
        QString message;
        try {
            // If nothing is thrown, message stays empty and the comparison fails.
            StateIniFile(folder);
        } catch (const EInOutError& E) {
            message = E.Message();
        }
        EXPECT_EQ(message,
            language == LangEnglishUS
                ? QStringLiteral("Cannot create the folder \"%1/\": \"%1\" is a file, not a folder.")
                      .arg(shown)
                : QStringLiteral("Не удалось создать папку \"%1/\": \"%1\" — это файл, а не папка.")
                      .arg(shown));
    }
    Localization().SetActiveLanguage(saved);
    // A failed creation caches nothing.
    EXPECT_EQ(StateIniFile(), nullptr);

    ASSERT_TRUE(QDir().mkpath(FFolder.filePath(QStringLiteral("real/inner"))));
    // The relative target is taken from the link's own folder, so link points at real/inner.
    // "link/../DataBase" then resolves through the link to real/DataBase, not to DataBase beside
    // the link.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/inner"), FFolder.filePath(QStringLiteral("link"))));
    TIniFile* ini = StateIniFile(FFolder.filePath(QStringLiteral("link/../DataBase")));
    ASSERT_NE(ini, nullptr);
    ini->WriteString(QStringLiteral("Login"), QStringLiteral("UserName"), QStringLiteral("1"));
    EXPECT_TRUE(QFileInfo::exists(FFolder.filePath(QStringLiteral("real/DataBase/State.ini"))));
    EXPECT_FALSE(QFileInfo::exists(FFolder.filePath(QStringLiteral("DataBase"))));
}

} // namespace
