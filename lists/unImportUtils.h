// The work of the import wizard that needs no window: the parameters and
// hooks, which fields a file must hold, the sample file, reading a chosen
// file's text (bounded, its encoding detected), converting a workbook's
// first sheets to CSV, reading the CSV lines into the temporary table with
// remarks, and adding the temporary records to the destination table.
//
// User interface thread only (tables, message boxes, the progress window).
#pragma once

#include "engine/unQelIDs.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class TQelField;
class TQelTable;

// Fills the lines of the chosen file.
using TImportGetFileContentProc = std::function<void(QStringList& ALines)>;
// Reads the lines into the temporary table and adds remarks.
using TImportGetRecordsProc = std::function<void(const QStringList& ALines, QStringList& ARemarks)>;
// Adds the temporary records and fills the list of added identifiers.
using TImportAddRecordsProc = std::function<void(TIDs& AAdded)>;

struct TImportFormParams
{
    TQelTable* DestTable = nullptr;
    QString WizardCaption;
    QString WizardSubCaption;
    QString WizardDescription;
    bool HideSaveExample = false;
    TImportGetFileContentProc GetFileContentProc;
    bool NoCheckDuplicatedRecords = false;
    TQelTable* TempTable = nullptr;
    TImportGetRecordsProc GetRecordsProc;
    TImportAddRecordsProc AddRecordsProc;

    static TImportFormParams Create(TQelTable* ADestTable)
    {
        TImportFormParams params;
        params.DestTable = ADestTable;
        return params;
    }
};

// A data field other than the identifier with foRequired that is neither
// Boolean nor an enumeration and has no default for new records.
bool IsImportRequiredField(TQelField* AField);
// The captions of the table's required fields, in field order.
QStringList ImportRequiredCaptions(TQelTable* ATable);
// The sentence on required fields of the first page (empty without any).
QString ImportRequiredSentence(TQelTable* ATable);

// The sample: the captions and a sample value per column, ";" separated.
void SaveImportSample(TQelTable* ATable, const QString& AFileName);

// The largest file the wizard reads.
constexpr qint64 ImportMaxFileSize = 256LL * 1024 * 1024;
// The file's text: its byte-order mark, else UTF-8 when the bytes are
// valid UTF-8, else code page 1251. Raises a clear error for a file that
// cannot be read or is larger than ImportMaxFileSize.
QString ReadImportFileText(const QString& AFileName);

// The wizard's preview of a file's lines: the first ImportPreviewLines, each
// cut after ImportPreviewLineLength characters ("..." added), then a line
// telling how many more there are.
constexpr int ImportPreviewLines = 1000;
constexpr int ImportPreviewLineLength = 1000;
QString ImportPreviewText(const QStringList& ALines);
// The same preview of a text's lines (TCSVTable::TextLines) without
// splitting the whole text.
QString ImportPreviewText(const QString& AText);

// The most cells (rows by columns of its used area) a workbook's sheet may
// have to be converted.
constexpr qint64 ImportMaxSheetCells = 1000000;
// Workbook conversion: the names of the CSV files written (one per sheet,
// at most AMaxSheets), True on success. Excel is not available here and
// always fails; Calc goes through the office bridge (hidden, macros never
// run). A sheet larger than ImportMaxSheetCells is not read: the workbook
// is closed and an error naming the sheet and its size is raised. The pause
// between bridge steps is injectable for tests.
bool ConvertWorkbookWithExcel(const QString& AFileName, int AMaxSheets, QStringList& ACsvFiles);
bool ConvertWorkbookWithCalc(const QString& AFileName, int AMaxSheets, QStringList& ACsvFiles);
using TImportPauseProc = std::function<void(int AMilliseconds)>;
TImportPauseProc SetImportPauseProc(TImportPauseProc AProc);

// What reading the records left: the file line of each temporary record.
struct TImportReadResult
{
    QHash<TID, int> Lines;
};

// Reads the CSV text into the temporary table (cleared first) with the
// remarks; False when the user answered No to a column warning or
// cancelled the progress (nothing read, the temporary table empty). Raises the wizard's errors ("Данные в
// этом файле не обнаружены", a missing required column).
bool ImportReadRecords(TQelTable* ADest, TQelTable* ATemp, const QString& AText, bool ANoCheckDuplicates,
    QStringList& ARemarks, TImportReadResult* AResult = nullptr);

// Adds every temporary record in order to the destination in one update
// bracket, with a progress the user may cancel; each record added is
// removed from the temporary table and its identifier appended to AAdded.
// A record the user may not write is left in the temporary table and its
// line named in ARefused. An error or a cancellation stops the adding
// between two records: what was added is written (one transaction) and
// left the temporary table, the rest stays there; the error is raised
// naming the record's line, a cancellation answers False. Costs as much
// as the records (no step walks every record again).
bool ImportAddRecords(TQelTable* ADest, TQelTable* ATemp, TIDs& AAdded, QStringList& ARefused,
    const TImportReadResult* AResult = nullptr);
