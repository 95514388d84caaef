// The settings of the program: the work settings file (Quorvin.ini in the
// work folder, section "Settings") read into process-wide variables when the
// global data module is created and written back when it is destroyed, and
// the database settings file "State.ini" of the open database folder.
//
// The settings dialog edits the variables, not the file; a change reaches
// the file at the end of the run.
//
// Not thread-safe: user interface thread only.
#pragma once

#include "common/cuTypes.h"

#include <QString>

class TIniFile;

// The work settings file's section of every key below.
inline constexpr const char* SettingsSection = "Settings";

// Default tints of the three grid cell styles.
constexpr TColor DefaultReadOnlyColor = 0xADADAD;
constexpr TColor DefaultImportantColor = 0x724FFF;
constexpr TColor DefaultBackColor = 0x00FFFF;

// The variables, named after their keys. The visual style ("Style") is the
// process-wide Style() of common/cuShellServices.
struct TAppSettings
{
    bool FormImage = true;
    bool ExitConfirm = false;
    bool ShowDeletedRecords = false;
    bool GridDarkSort = true;
    bool GridHorzGroupedLines = true;
    bool SettingsGridDateWeeks = true;
    // 0 standard, 1 custom colours.
    int GridTheme = 0;
    bool GridFiltersResetConfirm = false;
    // 0 automatic, 1 Microsoft Office, 2 LibreOffice or OpenOffice.
    int PrintEngine = 0;
    // 0 a text document, 1 a spreadsheet.
    int PrintView = 0;
    bool PrintExcelFastMode = false;
    // 0 export without asking, 1 offer the printer.
    int PrintConfirm = 0;
    // The tints of read-only cells, records that need attention, and
    // expense, write-off and return rows (the global data module's
    // StyleFor...Color).
    TColor ReadOnlyColor = DefaultReadOnlyColor;
    TColor ImportantColor = DefaultImportantColor;
    TColor BackColor = DefaultBackColor;
    // Empty: the document's default font.
    QString PrintFontName;
    // 0 small, 1 medium, 2 large.
    int PrintFontSize = 1;
    // 0 automatic, 1 formatted as text, 2 as numbers.
    int PrintCurrencyMode = 0;
    // Kept and written back unchanged.
    QString LastWantBackups;
    QString LastWantLogs;
    // 0 the unpaid part, 1 the whole cost (any integer is kept).
    int PrintInvoicePriceMode = 0;
    bool PrintInvoiceItemsDetailed = false;
    bool PrintInvoiceCents = false;
    bool FilesFromScanner = false;
};

// The settings in force.
TAppSettings& AppSettings();
// Every variable back to its default, Style() 0 included (tests).
void ResetAppSettings();

// Reads every key of the table except DataBasesPath, MachineUniqueID,
// Inaccuracy and FilesIconSize, in the designed order, each with its
// default (the three colours default to the values they hold now); a value
// that is not a number reads as the default, integers are clamped to their
// range (GridTheme 0..1, PrintEngine 0..2, PrintView 0..1, PrintConfirm
// 0..1, PrintFontSize 0..2, PrintCurrencyMode 0..2; Style and
// PrintInvoicePriceMode unclamped).
void LoadAppSettings(const TIniFile& AIniFile);
// Writes the same keys back (Booleans "1"/"0", colours as integers). Raises
// EIniFileException when the file cannot be saved.
void SaveAppSettings(TIniFile& AIniFile);

// ASize + ASize * (PrintFontSize - 1) / 5, the division truncating toward
// zero: 10 gives 8 (small), 10 (medium), 12 (large).
int ScaleByPrintFontSize(int ASize);

// The database settings file: "State.ini" of the database folder, made on
// first use (the folder is created when missing) and kept until
// FreeStateIniFile; a call for another folder replaces it. Raises
// EInOutError when the folder cannot be created.
TIniFile* StateIniFile(const QString& ADataBaseFolder);
// The one made, nullptr before the first use.
TIniFile* StateIniFile();
void FreeStateIniFile();
