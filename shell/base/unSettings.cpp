/*
 * Holds the settings in force in one file-static TAppSettings, which is filled from and written to
 * the work settings file's section key by key. It also caches a single State.ini file object for
 * the last database folder asked for. Small helpers fix the section for each read. The state file
 * lives until FreeStateIniFile runs or a call for another folder replaces it. The StateIniFile
 * overload without parameters only returns what the last call made.
 */
#include "shell/base/unSettings.h"

#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuShellServices.h"
#include "common/cuUtils.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// The settings record, the cached state file, and the folder the cache belongs to (stored with a
// trailing slash).
TAppSettings GSettings;
std::unique_ptr<TIniFile> GStateIniFile;
QString GStateFolder;

QString Section()
{
    return QString::fromLatin1(SettingsSection);
}

// A missing key gives ADefault, which is then clamped too. Example: a stored PrintEngine of 5
// reads as 2, and -1 reads as 0.
int ReadClamped(const TIniFile& AIni, const char* AKey, int ADefault, int AMin, int AMax)
{
    return std::clamp(AIni.ReadInteger(Section(), QString::fromLatin1(AKey), ADefault), AMin, AMax);
}

bool ReadBool(const TIniFile& AIni, const char* AKey, bool ADefault)
{
    return AIni.ReadBool(Section(), QString::fromLatin1(AKey), ADefault);
}

// Colours go through ReadInteger, so a colour is stored in the file as the integer of its TColor.
TColor ReadColor(const TIniFile& AIni, const char* AKey, TColor ADefault)
{
    return TColor(AIni.ReadInteger(Section(), QString::fromLatin1(AKey), int(ADefault)));
}

QString ReadText(const TIniFile& AIni, const char* AKey)
{
    return AIni.ReadString(Section(), QString::fromLatin1(AKey), QString());
}

// This makes "/db" and "/db/" the same folder for the cache check and for the path of State.ini.
QString WithSlash(const QString& APath)
{
    return APath.endsWith(u'/') ? APath : APath + u'/';
}

} // namespace

TAppSettings& AppSettings()
{
    return GSettings;
}

void ResetAppSettings()
{
    // Assigning a default-constructed record restores the initializer of every field, the three
    // default colours included.
    GSettings = TAppSettings();
    SetStyle(0);
}

void LoadAppSettings(const TIniFile& AIniFile)
{
    TAppSettings& s = GSettings;
    // Style goes to SetStyle, not into the record, and it is read without a clamp.
    SetStyle(AIniFile.ReadInteger(Section(), QStringLiteral("Style"), 0));
    s.FormImage = ReadBool(AIniFile, "FormImage", true);
    s.ExitConfirm = ReadBool(AIniFile, "ExitConfirm", false);
    s.ShowDeletedRecords = ReadBool(AIniFile, "ShowDeletedRecords", false);
    s.GridDarkSort = ReadBool(AIniFile, "GridDarkSort", true);
    s.GridHorzGroupedLines = ReadBool(AIniFile, "GridHorzGroupedLines", true);
    s.SettingsGridDateWeeks = ReadBool(AIniFile, "SettingsGridDateWeeks", true);
    s.GridTheme = ReadClamped(AIniFile, "GridTheme", 0, 0, 1);
    s.GridFiltersResetConfirm = ReadBool(AIniFile, "GridFiltersResetConfirm", false);
    s.PrintEngine = ReadClamped(AIniFile, "PrintEngine", 0, 0, 2);
    s.PrintView = ReadClamped(AIniFile, "PrintView", 0, 0, 1);
    s.PrintExcelFastMode = ReadBool(AIniFile, "PrintExcelFastMode", false);
    s.PrintConfirm = ReadClamped(AIniFile, "PrintConfirm", 0, 0, 1);
    // The colour in force is the default, so a missing key keeps whatever is set now, for example
    // the default colour after ResetAppSettings.
    s.ReadOnlyColor = ReadColor(AIniFile, "ReadOnlyColor", s.ReadOnlyColor);
    s.ImportantColor = ReadColor(AIniFile, "ImportantColor", s.ImportantColor);
    s.BackColor = ReadColor(AIniFile, "BackColor", s.BackColor);
    s.PrintFontName = ReadText(AIniFile, "PrintFontName");
    s.PrintFontSize = ReadClamped(AIniFile, "PrintFontSize", 1, 0, 2);
    s.PrintCurrencyMode = ReadClamped(AIniFile, "PrintCurrencyMode", 0, 0, 2);
    s.LastWantBackups = ReadText(AIniFile, "LastWantBackups");
    s.LastWantLogs = ReadText(AIniFile, "LastWantLogs");
    s.PrintInvoicePriceMode = AIniFile.ReadInteger(Section(), QStringLiteral("PrintInvoicePriceMode"), 0);
    s.PrintInvoiceItemsDetailed = ReadBool(AIniFile, "PrintInvoiceItemsDetailed", false);
    s.PrintInvoiceCents = ReadBool(AIniFile, "PrintInvoiceCents", false);
    s.FilesFromScanner = ReadBool(AIniFile, "FilesFromScanner", false);
}

void SaveAppSettings(TIniFile& AIniFile)
{
    const TAppSettings& s = GSettings;
    const QString section = Section();
    // Each writer captures the section, built once, and the file by reference.
    auto writeBool = [&](const char* AKey, bool AValue) {
        AIniFile.WriteBool(section, QString::fromLatin1(AKey), AValue);
    };
    auto writeInt = [&](const char* AKey, int AValue) {
        AIniFile.WriteInteger(section, QString::fromLatin1(AKey), AValue);
    };
    auto writeText = [&](const char* AKey, const QString& AValue) {
        AIniFile.WriteString(section, QString::fromLatin1(AKey), AValue);
    };
    writeInt("Style", Style());
    writeBool("FormImage", s.FormImage);
    writeBool("ExitConfirm", s.ExitConfirm);
    writeBool("ShowDeletedRecords", s.ShowDeletedRecords);
    writeBool("GridDarkSort", s.GridDarkSort);
    writeBool("GridHorzGroupedLines", s.GridHorzGroupedLines);
    writeBool("SettingsGridDateWeeks", s.SettingsGridDateWeeks);
    writeInt("GridTheme", s.GridTheme);
    writeBool("GridFiltersResetConfirm", s.GridFiltersResetConfirm);
    writeInt("PrintEngine", s.PrintEngine);
    writeInt("PrintView", s.PrintView);
    writeBool("PrintExcelFastMode", s.PrintExcelFastMode);
    writeInt("PrintConfirm", s.PrintConfirm);
    writeInt("ReadOnlyColor", int(s.ReadOnlyColor));
    writeInt("ImportantColor", int(s.ImportantColor));
    writeInt("BackColor", int(s.BackColor));
    writeText("PrintFontName", s.PrintFontName);
    writeInt("PrintFontSize", s.PrintFontSize);
    writeInt("PrintCurrencyMode", s.PrintCurrencyMode);
    writeText("LastWantBackups", s.LastWantBackups);
    writeText("LastWantLogs", s.LastWantLogs);
    writeInt("PrintInvoicePriceMode", s.PrintInvoicePriceMode);
    writeBool("PrintInvoiceItemsDetailed", s.PrintInvoiceItemsDetailed);
    writeBool("PrintInvoiceCents", s.PrintInvoiceCents);
    writeBool("FilesFromScanner", s.FilesFromScanner);
}

int ScaleByPrintFontSize(int ASize)
{
    // Integer division truncates toward zero. Example: size 7 at PrintFontSize 0 gives 7 + (-7)/5
    // = 6, and at 2 gives 7 + 7/5 = 8.
    return ASize + ASize * (GSettings.PrintFontSize - 1) / 5;
}

TIniFile* StateIniFile(const QString& ADataBaseFolder)
{
    const QString folder = WithSlash(ADataBaseFolder);
    // For the same folder the cached file is returned and the disk is not touched.
    if (GStateIniFile && folder == GStateFolder)
        return GStateIniFile.get();
    // The database folder is shared as its files are (0770 whatever the
    // umask); missing folders above it take the umask.
    if (!DefaultFileSystem().MakeFolder(folder, DataFolderMode, folder)) {
        // errno is copied at once, before building the message runs other calls that could
        // overwrite it.
        const int error = errno;
        throw EInOutError(FolderNotMadeMessage(folder, error));
    }
    // A throw above happens before this line, so a failed MakeFolder leaves the old cache and
    // folder in place. Here the new object frees the one made for another folder.
    GStateIniFile = std::make_unique<TIniFile>(folder + QStringLiteral("State.ini"));
    GStateFolder = folder;
    return GStateIniFile.get();
}

TIniFile* StateIniFile()
{
    return GStateIniFile.get();
}

void FreeStateIniFile()
{
    GStateIniFile.reset();
    GStateFolder.clear();
}
