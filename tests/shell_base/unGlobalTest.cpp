/*
 * Tests TGlobal, the shell's module, across its construction and destruction. It covers which
 * work, database and log folders the module picks from command-line keys and the settings file,
 * and how it fails and what it reports when a folder cannot be made. It also covers the global
 * services it installs while alive and removes when freed, what it writes back to the settings
 * file, and the image lists, styles and painters it builds. The fixture points XDG_DATA_HOME into
 * a temporary folder and fixes the clock so log file names are predictable. It resets app settings
 * and the layered image lists around each test. Create keeps the module in FGlobal, so a test
 * frees it, and with that writes the settings file, by resetting FGlobal.
 */
#include "shell/base/unGlobal.h"

#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuUtils.h"
#include "common/net/unNetworkTime.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuStyleColors.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "common/unImages.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "controls/baPainters.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelTableFiles.h"
#include "shell/base/unSettings.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The fixed moment 5 March 2024 14:30:07 yields the log file name 20240305_143007.txt checked in
// Folders.
class TFixedClock : public IClockProvider
{
public:
    TDateTime Now() override { return FNow; }
    int64_t TickCount() override { return 0; }
    TDateTime FNow = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 7, 0);
};

class GlobalTest : public ::testing::Test
{
protected:
    // With XDG_DATA_HOME under the temporary folder, a module started without WorkPath makes its
    // work folder at xdg/<program>/ there (xdgWork in Folders), never in the user's real data
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        FOldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", FFolder.filePath(QStringLiteral("xdg")).toUtf8());
        SetClockProvider(&FClock);
        ResetAppSettings();
        FreeLayerImagesLists();
    }
    // The module is freed first, while the fixed clock is still installed. The credentials go back
    // to "1"/"1" because FirstAccountIsReadAndNeverWritten changes what InitialLogin returns.
    void TearDown() override
    {
        FGlobal.reset();
        SetClockProvider(nullptr);
        qputenv("XDG_DATA_HOME", FOldXdg);
        ResetAppSettings();
        ResetStyleColors();
        FreeLayerImagesLists();
        SetInitialCredentials(QStringLiteral("1"), QStringLiteral("1"));
    }
    QString Path(const QString& AName) const { return FFolder.filePath(AName); }
    QString Work() const { return Path(QStringLiteral("work")) + u'/'; }
    // If the TGlobal constructor throws, the exception passes on and FGlobal keeps its previous
    // value.
    TGlobal* Create(QStringList AArguments)
    {
        TGlobalParams params;
        params.Arguments = std::move(AArguments);
        FGlobal = std::make_unique<TGlobal>(std::move(params));
        return FGlobal.get();
    }
    // Only a null array skips the settings file. Any non-null text, even empty, creates the work
    // folder and writes the file before the module starts.
    TGlobal* CreateInWork(const QByteArray& AIniText = QByteArray())
    {
        if (!AIniText.isNull()) {
            QDir().mkpath(Work());
            EXPECT_TRUE(WriteWholeFile(Work() + QStringLiteral("Quorvin.ini"), AIniText));
        }
        return Create({ QStringLiteral("WorkPath=") + Work() });
    }
    QString ReadIni(const QString& AKey) const
    {
        return TIniFile(Work() + QStringLiteral("Quorvin.ini"))
            .ReadString(QStringLiteral("Settings"), AKey, QStringLiteral("<none>"));
    }

    QTemporaryDir FFolder;
    QByteArray FOldXdg;
    TFixedClock FClock;
    std::unique_ptr<TGlobal> FGlobal;
};

TEST_F(GlobalTest, Folders)
{
    struct TCase
    {
        QString Name;
        QStringList Arguments;
        QString IniDataBases; // written into the default work folder's file when set
        QString Work, DataBases, Logs;
    };
    const QString xdgWork = Path(QStringLiteral("xdg/Quorvin/"));
    const QString existing = Path(QStringLiteral("bases"));
    QDir().mkpath(existing);
    // Traced from the cases: the key name is matched without regard to case ("workpath="), and
    // WorkPath always ends with a slash. The log folder defaults to "Log/" inside the work folder.
    // A DataBasesPath from the file is used only when that folder exists; a missing or empty one
    // falls back to the work folder.
    const TCase cases[] = {
        { "no WorkPath", {}, {}, xdgWork, xdgWork, xdgWork + QStringLiteral("Log/") },
        { "WorkPath without slash", { QStringLiteral("workpath=") + Path(QStringLiteral("w1")) }, {},
            Path(QStringLiteral("w1/")), Path(QStringLiteral("w1/")), Path(QStringLiteral("w1/Log/")) },
        { "WorkPath with slash", { QStringLiteral("WorkPath=") + Path(QStringLiteral("w2/")) }, {},
            Path(QStringLiteral("w2/")), Path(QStringLiteral("w2/")), Path(QStringLiteral("w2/Log/")) },
        { "LogsPath", { QStringLiteral("LogsPath=") + Path(QStringLiteral("logs/a")) }, {}, xdgWork, xdgWork,
            Path(QStringLiteral("logs/a/")) },
        { "existing DataBasesPath", {}, existing, xdgWork, existing + u'/',
            xdgWork + QStringLiteral("Log/") },
        { "missing DataBasesPath", {}, Path(QStringLiteral("nothing")), xdgWork, xdgWork,
            xdgWork + QStringLiteral("Log/") },
        { "empty DataBasesPath", {}, QStringLiteral(""), xdgWork, xdgWork, xdgWork + QStringLiteral("Log/") },
    };
    for (const TCase& c : cases) {
        // The default work folder is wiped each round, so a settings file written for one case
        // cannot reach the next.
        QDir(xdgWork).removeRecursively();
        // A null IniDataBases writes no file, while QStringLiteral("") writes the key with an
        // empty value; that difference is the "empty DataBasesPath" case.
        if (!c.IniDataBases.isNull()) {
            QDir().mkpath(xdgWork);
            WriteWholeFile(xdgWork + QStringLiteral("Quorvin.ini"),
                "[Settings]\nDataBasesPath=" + c.IniDataBases.toUtf8() + "\n");
        }
        TGlobal* global = Create(c.Arguments);
        EXPECT_EQ(global->WorkPath(), c.Work) << c.Name.toStdString();
        EXPECT_EQ(global->DataBasesPath(), c.DataBases) << c.Name.toStdString();
        EXPECT_EQ(global->LogsPath(), c.Logs) << c.Name.toStdString();
        EXPECT_TRUE(QFileInfo(c.Work).isDir()) << c.Name.toStdString();
        EXPECT_TRUE(QFileInfo(c.Logs).isDir()) << c.Name.toStdString();
        EXPECT_EQ(global->LogFileName(), c.Logs + QStringLiteral("20240305_143007.txt"))
            << c.Name.toStdString();
        EXPECT_EQ(global->IniFile()->FileName(), c.Work + QStringLiteral("Quorvin.ini"));
        FGlobal.reset();
    }
}

// The log folder is the owner's and the group's only whatever the umask;
// the program's own folder, when older and open to all, is narrowed, a
// folder the user named is left as it is.
TEST_F(GlobalTest, TheLogFolderIsNeverOpenToOthers)
{
    auto modeOf = [](const QString& APath) {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(QFile::encodeName(APath).constData(), &st), 0) << APath.toStdString();
        return unsigned(st.st_mode & 0777);
    };
    const QString work = Path(QStringLiteral("w/"));
    const QString named = Path(QStringLiteral("named"));
    // With the umask at zero, a created folder gets exactly the mode the module requests. The 0750
    // seen below therefore comes from the module, not from the process mask.
    const mode_t umaskBefore = ::umask(0);
    Create({ QStringLiteral("WorkPath=") + work });
    FGlobal.reset();
    EXPECT_EQ(modeOf(work + QStringLiteral("Log")), 0750u);
    ::chmod(QFile::encodeName(work + QStringLiteral("Log")).constData(), 0755);
    Create({ QStringLiteral("WorkPath=") + work });
    FGlobal.reset();
    EXPECT_EQ(modeOf(work + QStringLiteral("Log")), 0750u);
    QDir().mkpath(named);
    ::chmod(QFile::encodeName(named).constData(), 0755);
    Create({ QStringLiteral("WorkPath=") + work, QStringLiteral("LogsPath=") + named });
    FGlobal.reset();
    ::umask(umaskBefore);
    // The folder named through LogsPath keeps its 0755.
    EXPECT_EQ(modeOf(named), 0755u);
}

TEST_F(GlobalTest, AnUncreatableWorkPathRaisesAndInstallsNothing)
{
    WriteWholeFile(Path(QStringLiteral("file")), "x");
    // A regular file stands where the work folder's parent should be, so the constructor throws
    // EInOutError. None of the global accessors is left set.
    EXPECT_THROW(Create({ QStringLiteral("WorkPath=") + Path(QStringLiteral("file/sub")) }), EInOutError);
    EXPECT_EQ(Global(), nullptr);
    EXPECT_EQ(DateTimeObject(), nullptr);
    EXPECT_EQ(ApplicationSession(), nullptr);
    EXPECT_THROW(Create({ QStringLiteral("LogsPath=") + Path(QStringLiteral("file/logs")) }), EInOutError);
}

// A folder of the start that cannot be made is said in the interface's
// language, naming the file in its way: the work folder, the log folder
// under it, one named apart. A work folder given through a link and ".."
// is made where the system resolves it, its log folder in it.
TEST_F(GlobalTest, AFolderOfTheStartThatCannotBeMadeNamesTheFileInItsWay)
{
    // "file" blocks any folder below it, and a file named "w/Log" stands exactly where the log
    // folder of work folder "w" would go.
    WriteWholeFile(Path(QStringLiteral("file")), "x");
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("w/"))));
    WriteWholeFile(Path(QStringLiteral("w/Log")), "x");
    struct TCase
    {
        QStringList Arguments;
        QString Folder, InTheWay;
    };
    // Folder is the path the message names, with a trailing slash. InTheWay is the file found on
    // that path.
    const TCase cases[] = {
        { { QStringLiteral("WorkPath=") + Path(QStringLiteral("file/sub")) },
            Path(QStringLiteral("file/sub/")), Path(QStringLiteral("file")) },
        { { QStringLiteral("WorkPath=") + Path(QStringLiteral("w")) }, Path(QStringLiteral("w/Log/")),
            Path(QStringLiteral("w/Log")) },
        { { QStringLiteral("LogsPath=") + Path(QStringLiteral("file/logs")) },
            Path(QStringLiteral("file/logs/")), Path(QStringLiteral("file")) },
    };
    // The active language is saved and restored after the loop, because each round switches it.
    const uint16_t saved = Localization().ActiveLanguage();
    for (const TCase& c : cases)
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            SCOPED_TRACE(c.Folder.toStdString());
            Localization().SetActiveLanguage(language);
            QString message;
            try {
                Create(c.Arguments);
            } catch (const EInOutError& E) {
                message = E.Message();
            }
            EXPECT_EQ(message,
                (language == LangEnglishUS
                        ? QStringLiteral("Cannot create the folder \"%1\": \"%2\" is a file, not a folder.")
                        : QStringLiteral("Не удалось создать папку \"%1\": \"%2\" — это файл, а не папка."))
                    .arg(c.Folder, c.InTheWay));
            EXPECT_EQ(Global(), nullptr);
        }
    Localization().SetActiveLanguage(saved);

    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("real/inner"))));
    // link points to real/inner, so link/../work resolves through the link to real/work rather
    // than to work in the temporary folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/inner"), Path(QStringLiteral("link"))));
    TGlobal* global = Create({ QStringLiteral("WorkPath=") + Path(QStringLiteral("link/../work")) });
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("real/work/Log"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work"))));
    EXPECT_TRUE(QFileInfo(global->LogsPath()).isDir());
}

TEST_F(GlobalTest, InstallsItselfWhileItLives)
{
    IKitGlobals* before = &KitGlobals();
    TGlobal* global = CreateInWork();
    // While alive the module is Global() and KitGlobals(), its clock is DateTimeObject() and its
    // session is ApplicationSession().
    EXPECT_EQ(Global(), global);
    EXPECT_EQ(&KitGlobals(), global);
    EXPECT_EQ(DateTimeObject(), global->Clock());
    EXPECT_EQ(ApplicationSession(), global->ApplicationSession());
    EXPECT_EQ(ComEditDefaultLeftMargin(), 3);
    EXPECT_EQ(ComEditDefaultRightMargin(), 3);
    // The GMT timer runs every 1800000 ms (30 minutes) and is started. The pink bar blinks every
    // 450 ms.
    EXPECT_EQ(global->tmGMTActualize()->interval(), 1800000);
    EXPECT_TRUE(global->tmGMTActualize()->isActive());
    EXPECT_EQ(global->tmPinkBarBlink()->interval(), 450);
    FGlobal.reset();
    EXPECT_EQ(Global(), nullptr);
    // Freeing puts back the KitGlobals object that was there before and clears the other
    // accessors.
    EXPECT_EQ(&KitGlobals(), before);
    EXPECT_EQ(DateTimeObject(), nullptr);
    EXPECT_EQ(ApplicationSession(), nullptr);
}

TEST_F(GlobalTest, CommandLineKeysAreConsumed)
{
    // WorkPath, closeonfinish and Silent are taken out of the command line whatever their case.
    // Other=1 is left, and once the test extracts it no argument remains.
    TGlobal* global = Create({ QStringLiteral("WorkPath=") + Work(), QStringLiteral("closeonfinish"),
        QStringLiteral("Silent"), QStringLiteral("Other=1") });
    EXPECT_TRUE(global->ApplicationSession()->CloseOnFinish());
    EXPECT_TRUE(global->ApplicationSession()->Silent());
    QString value;
    EXPECT_FALSE(global->CommandLine().ExtractParam(QStringLiteral("WorkPath"), value));
    EXPECT_TRUE(global->CommandLine().ExtractParam(QStringLiteral("Other"), value));
    EXPECT_EQ(global->CommandLine().Count(), 0);
}

// Freeing the module leaves every key SaveAppSettings writes, the machine
// identifier and the clock's offset; never the read-only keys.
TEST_F(GlobalTest, FreeingWritesTheSettingsFile)
{
    TGlobal* global = CreateInWork();
    global->Clock()->SetInaccuracy(0.25);
    AppSettings().ShowDeletedRecords = true;
    FGlobal.reset();
    const QString name = Work() + QStringLiteral("Quorvin.ini");
    TIniFile ini(name);
    const QStringList keys = ini.ReadSection(QStringLiteral("Settings"));
    // The freed module writes exactly 27 keys into Settings, including the clock's inaccuracy set
    // just above.
    EXPECT_EQ(keys.size(), 27) << keys.join(u',').toStdString();
    for (const char* key :
        { "MachineUniqueID", "Inaccuracy", "Style", "ShowDeletedRecords", "FilesFromScanner" })
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    for (const char* key : { "DataBasesPath", "FilesIconSize", "FirstUserLogin", "FirstUserPassword" })
        EXPECT_FALSE(keys.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(ReadIni(QStringLiteral("ShowDeletedRecords")), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Settings"), QStringLiteral("Inaccuracy"), 0), 0.25);
    // The file must not be readable or writable by the group, nor readable by others.
    EXPECT_EQ(QFileInfo(name).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther),
        QFile::Permissions());

    // the next run reads it back
    global = CreateInWork();
    EXPECT_DOUBLE_EQ(global->Clock()->Inaccuracy(), 0.25);
    EXPECT_TRUE(AppSettings().ShowDeletedRecords);
}

TEST_F(GlobalTest, MachineIdentifier)
{
    // a new one: three upper-case digits in the file before the module is freed
    TGlobal* global = CreateInWork();
    // A new identifier is three upper-case hexadecimal characters and is in the file before the
    // module is freed.
    const QString id = global->ApplicationSession()->MachineID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{3}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(ReadIni(QStringLiteral("MachineUniqueID")), id);
    FGlobal.reset();
    EXPECT_EQ(CreateInWork()->ApplicationSession()->MachineID(), id) << "the same at the next start";
    FGlobal.reset();

    struct TCase
    {
        QByteArray Stored;
        bool Kept;
    };
    // A stored value is kept only when it is three hexadecimal characters, and lower case is
    // accepted ("0aF"). Anything else, empty included, is replaced by a new upper-case identifier,
    // written at once.
    for (const TCase& c : { TCase { "xyz", false }, TCase { "12345", false }, TCase { "1A", false },
             TCase { "0aF", true }, TCase { "", false } }) {
        global = CreateInWork("[Settings]\nMachineUniqueID=" + c.Stored + "\n");
        const QString made = global->ApplicationSession()->MachineID();
        if (c.Kept) {
            EXPECT_EQ(made, QString::fromLatin1(c.Stored));
        } else {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{3}$")).match(made).hasMatch())
                << c.Stored.data();
            EXPECT_EQ(ReadIni(QStringLiteral("MachineUniqueID")), made) << "written at once";
        }
        FGlobal.reset();
    }
}

TEST_F(GlobalTest, FirstAccountIsReadAndNeverWritten)
{
    TGlobal* global = CreateInWork();
    // With no keys in the file both values default to "1".
    EXPECT_EQ(global->FirstUserLogin(), QStringLiteral("1"));
    EXPECT_EQ(global->FirstUserPassword(), QStringLiteral("1"));
    FGlobal.reset();
    global = CreateInWork("[Settings]\nFirstUserLogin=admin\nFirstUserPassword=s3cret pass\n");
    EXPECT_EQ(global->FirstUserLogin(), QStringLiteral("admin"));
    EXPECT_EQ(global->FirstUserPassword(), QStringLiteral("s3cret pass"));
    EXPECT_EQ(InitialLogin(), QStringLiteral("admin"));
    EXPECT_EQ(InitialPassword(), QStringLiteral("s3cret pass"));
    FGlobal.reset();
    const QByteArray text = ReadWholeFile(Work() + QStringLiteral("Quorvin.ini"));
    // One occurrence means the key was neither removed nor duplicated when the module was freed.
    EXPECT_EQ(text.count("FirstUserPassword"), 1) << "left as it was";
}

// The time server is asked by default; the key names another, and present
// but empty it switches the network time off.
TEST_F(GlobalTest, TimeServerDefaultsToThePoolAndAnEmptyKeySwitchesItOff)
{
    const TSntpServer saved = NetworkTimeServer();
    ASSERT_EQ(saved.Host, QStringLiteral("pool.ntp.org"));
    CreateInWork();
    EXPECT_EQ(NetworkTimeServer().Host, QStringLiteral("pool.ntp.org"));
    FGlobal.reset();
    // "host:port" is split into Host and Port. A key that is present but empty leaves Host empty,
    // and SetNetworkTimeServer restores the first server at the end.
    CreateInWork("[Settings]\nTimeServer=time.example:1123\n");
    EXPECT_EQ(NetworkTimeServer().Host, QStringLiteral("time.example"));
    EXPECT_EQ(NetworkTimeServer().Port, 1123);
    FGlobal.reset();
    CreateInWork("[Settings]\nTimeServer=\n");
    EXPECT_EQ(NetworkTimeServer().Host, QString());
    FGlobal.reset();
    SetNetworkTimeServer(saved);
}

TEST_F(GlobalTest, ImageListsHoldTheIconSetAndTheVariantsAtTheirIndexes)
{
    CreateLayerImagesLists();
    // Before the module exists the layered list already holds 217 pictures, so the grey variant
    // takes index 217. The module's 16 and 24 lists then count 218, since they share the layered
    // indexes.
    const int before16 = LayerImages16()->AddGrayscale(0);
    TGlobal* global = CreateInWork();
    EXPECT_EQ(global->iml16()->Count(), 217 + 1);
    EXPECT_EQ(global->iml24()->Count(), 217 + 1);
    EXPECT_EQ(global->iml32()->Count(), 2);
    EXPECT_EQ(global->iml40()->Count(), 101);
    EXPECT_EQ(global->iml40New()->Count(), 0);
    EXPECT_EQ(global->imlCounters()->Count(), 0);
    EXPECT_EQ(global->iml24()->Width(), 24);
    EXPECT_EQ(before16, 217);

    // Indexes are handed out in call order across both owners: overlay 218, the pdf shell icon
    // 219, inverted picture 220. The 40-pixel list continues at 101.
    const int after = LayerImages16()->AddWithOver16(1, 2, lopBottomRight, 0, 0)->ResultImageIndex();
    const int shell = global->GetImageIndexForFile(is16, QStringLiteral("a.pdf"));
    const int afterShell
        = LayerImages16()->FindOrAdd(3, limBlackToWhite, -1, -1, lopTopLeft, 0, 0)->ResultImageIndex();
    const int forty = LayerImages40()->AddGrayscale(5);
    EXPECT_EQ(after, 218);
    EXPECT_EQ(shell, 219);
    EXPECT_EQ(afterShell, 220);
    EXPECT_EQ(forty, 101);
    EXPECT_EQ(global->iml16()->Count(), 221);
    EXPECT_EQ(global->iml24()->Count(), 221);
    EXPECT_EQ(global->iml40()->Count(), 102);
    // the grey variant: red = green = blue wherever the picture is opaque
    const QImage grey = global->iml16()->Image(before16);
    const QImage grey24 = global->iml24()->Image(before16);
    EXPECT_EQ(grey24.width(), 24);
    for (const QImage* image : { &grey, &grey24 })
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const QRgb p = image->pixel(x, y);
                EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
            }
    const QImage inverted = global->iml16()->Image(afterShell);
    const QImage base = global->iml16()->Image(3);
    // The inverted variant's RGB at (8,8) is the bitwise complement of the base picture's, with
    // alpha masked off.
    EXPECT_EQ(inverted.pixel(8, 8) & 0xFFFFFF, ~base.pixel(8, 8) & 0xFFFFFF);

    // a second module in the same run keeps the indexes, the shell icon's
    // place empty
    FGlobal.reset();
    // A second module in the same run keeps the count at 221 and the same picture at index 220.
    global = CreateInWork();
    EXPECT_EQ(global->iml16()->Count(), 221);
    EXPECT_EQ(global->iml16()->Image(afterShell).pixel(8, 8), inverted.pixel(8, 8));
}

TEST_F(GlobalTest, ShellIcons)
{
    TGlobal* global = CreateInWork();
    // The extension is matched without regard to case, so "Report.PDF" and "other.pdf" share index
    // 217, the next free one.
    const int pdf = global->GetImageIndexForFile(is16, QStringLiteral("/nowhere/Report.PDF"));
    EXPECT_EQ(pdf, 217);
    EXPECT_EQ(global->GetImageIndexForFile(is16, QStringLiteral("other.pdf")), pdf)
        << "one index per extension";
    EXPECT_EQ(global->iml16()->Count(), 218);
    EXPECT_FALSE(global->iml16()->Image(pdf).isNull());
    EXPECT_EQ(global->iml24()->Count(), 218);

    // The folder icon is cached per size: any path, existing or not, gets the same index. At size
    // 40 it takes the next index, 101.
    const int folder16 = global->GetImageIndexForDirectory(is16, Work());
    EXPECT_EQ(global->GetImageIndexForDirectory(is16, QStringLiteral("/nowhere")), folder16)
        << "cached per size";
    const int folder40 = global->GetImageIndexForDirectory(is40, Work());
    EXPECT_EQ(folder40, 101);
    EXPECT_EQ(global->GetImageIndexForDirectory(is40, Work()), 101);
    EXPECT_EQ(global->iml40()->Count(), 102);

    // the content of an existing file decides its picture
    const QString png = Path(QStringLiteral("picture.dat"));
    // "picture.dat" holds PNG data, so its 32-pixel icon differs from a text file's. The 32 list
    // goes from 2 to 4, and an unknown extension gets the generic icon at index 4.
    QImage(4, 4, QImage::Format_ARGB32).save(png, "PNG");
    const int picture = global->GetImageIndexForFile(is32, png);
    const int text = global->GetImageIndexForFile(is32, QStringLiteral("notes.txt"));
    EXPECT_NE(picture, text);
    EXPECT_NE(global->iml32()->Image(picture), global->iml32()->Image(text));
    EXPECT_EQ(global->iml32()->Count(), 4);
    EXPECT_EQ(global->GetImageIndexForFile(is32, QStringLiteral("unknown.zzqq")), 4) << "a generic file";
}

TEST_F(GlobalTest, StyleDependentColours)
{
    struct TCase
    {
        int Style;
        TColor WebLink;
    };
    // Styles 0 and 1 give one web-link colour, styles 2 and 3 another. The ReadOnlyColor from the
    // file is mixed into the window colour with weight 230.
    for (const TCase& c :
        { TCase { 0, 0xBC6700 }, TCase { 1, 0xBC6700 }, TCase { 2, 0xF2AD63 }, TCase { 3, 0xF2AD63 } }) {
        FGlobal.reset();
        CreateInWork("[Settings]\nStyle=" + QByteArray::number(c.Style) + "\nReadOnlyColor=$0000FF\n");
        TGlobal* g = FGlobal.get();
        EXPECT_EQ(ActiveStyle(), c.Style);
        const TColor window = StyleColorToRGB(clWindow);
        EXPECT_EQ(g->StyleForReadOnly().Color, MixColors(window, 0x0000FF, 230)) << c.Style;
        EXPECT_EQ(g->StyleForImportant().Color, MixColors(window, 0x724FFF, 230)) << c.Style;
        EXPECT_EQ(g->StyleForBack().Color, MixColors(window, 0x00FFFF, 230)) << c.Style;
        EXPECT_EQ(g->stSelection().Color, StyleColorToRGB(clHighlight));
        EXPECT_EQ(g->StyleForDeleted().FontStyle, TFontStyles({ fsStrikeOut }));
        EXPECT_EQ(g->WebLinkStyler()->Font().Color(), c.WebLink) << c.Style;
        EXPECT_EQ(g->WebLinkStyler()->Font().Style(), TFontStyles({ fsUnderline }));
        EXPECT_EQ(g->ExpandStyler()->Font().Color(), c.WebLink);
        EXPECT_EQ(g->ExpandStyler()->Style().EdgeColor(), c.WebLink);
        EXPECT_EQ(g->WebLinkStyler()->Styles().Hot().FontColor(), 0x1090FDu);
        EXPECT_EQ(g->LinkStyler()->Styles().Hot().FontColor(), 0x1090FDu);
        EXPECT_EQ(g->InfoStyler()->Style().FillColor(), DarkenColor(StyleColorToRGB(clBtnFace), -15));
        EXPECT_EQ(g->LargeLinkStyler()->Font().Size(), 14);
        EXPECT_EQ(g->LinkStyler()->Font().Size(), g->StdButtonStyler()->Font().Size() + 1);
        EXPECT_EQ(g->psFastFilter()->Font().Size(), g->ButtonStyler()->Font().Size() + 1);
        EXPECT_EQ(g->psFastFilterActive()->Font().Style(), TFontStyles({ fsBold }));
        EXPECT_EQ(g->psFastFilter()->Mode(), smThemeToolBtn);
        EXPECT_EQ(g->psFastFilter()->Styles().Hot().FillColor(), 0xFFF3E5u);
        EXPECT_EQ(g->ButtonStyler()->Font().Color(), clBtnText);
        EXPECT_EQ(g->GreenBarStyler()->Styles().Adapt().EdgeColor(), DarkenColor(0xE1F7E1, 22));
        EXPECT_EQ(g->OrangeBarStyler()->Styles().Adapt().EdgeColor(), DarkenColor(0xBBE9FF, 22));
        EXPECT_EQ(g->PinkBarStyler()->Styles().Adapt().EdgeColor(), DarkenColor(0xC4C4FF, 18));
        EXPECT_EQ(g->GreenBarStyler()->Font().Color(), clBlack);
    }
}

TEST_F(GlobalTest, PinkBarBlinks)
{
    TGlobal* global = CreateInWork();
    // fill is a reference, so it shows each change the timer makes. Two ticks bring the colour
    // back, so the blink alternates between two values.
    const TPainterStyle& fill = global->PinkBarStyler()->Styles().Adapt();
    EXPECT_EQ(fill.FillColor(), 0xC4C4FFu);
    global->PinkBarBlinkTimer();
    EXPECT_EQ(fill.FillColor(), 0xD5D5FFu);
    global->PinkBarBlinkTimer();
    EXPECT_EQ(fill.FillColor(), 0xC4C4FFu);
}

TEST_F(GlobalTest, PaintersAsTheFormsNameThem)
{
    TGlobal* g = CreateInWork();
    // Each painter is tied to the image list and styler the forms use; the kit's expand painter is
    // the module's.
    EXPECT_EQ(g->LinkPainter()->Images(), g->iml16());
    EXPECT_EQ(g->LinkPainter()->Styler(), g->LinkStyler());
    EXPECT_EQ(g->LargeLinkPainter()->Images(), g->iml40());
    EXPECT_EQ(g->LargeLinkPainter()->Layout(), ilTop);
    EXPECT_TRUE(g->WebLinkPainter()->Options().Contains(poNoAccelChar));
    EXPECT_EQ(g->SmallButtonPainter()->Padding().Left(), 4);
    EXPECT_EQ(g->LargeStdButtonPainter()->Padding().Left(), 12);
    EXPECT_EQ(g->LargeStdButtonPainter()->Padding().Top(), 6);
    EXPECT_EQ(g->StdButtonPainter()->Styler(), g->StdButtonStyler());
    EXPECT_TRUE(g->InfoPainter()->Options().Contains(poWordWrap));
    EXPECT_EQ(g->PinkBarPainter()->Padding().Left(), 8);
    EXPECT_EQ(g->PinkBarPainter()->Padding().Right(), 0);
    EXPECT_EQ(g->spFastFilterReset()->Padding().Left(), 2);
    EXPECT_EQ(g->spFastFilter()->Padding().Top(), 2);
    EXPECT_TRUE(g->spFastFilter()->Options().Contains(poEndEllipsis));
    EXPECT_EQ(g->psFastFilterReset()->Styles().Adapt().FillColor(), 0xBBE9FFu);
    EXPECT_EQ(&KitGlobals(), g);
    EXPECT_EQ(KitGlobals().ExpandPainter(), g->ExpandPainter());
}

} // namespace
