// Printing of the grid's list: the records shown, in grid order, as a table
// of a new text document or a new spreadsheet, with the columns the user
// chose in the print selection dialog.
#include "lists/unGridSubForm.h"

#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "controls/baKitGlobals.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridPrintCaptions.h"
#include "lists/unItemsPrintForm.h"
#include "office/unExcelWriter.h"
#include "office/unOOTypes.h"
#include "shell/base/unSettings.h"

#include "generated/cuIconNames.h"
#include "office/unWordWriter.h"

#include <algorithm>
#include <memory>

namespace {

const TLocalizedText SPrintTableCaption { u"Print the table", u"Печать таблицы" };
const TLocalizedText SPrintListCaption { u"Columns", u"Столбцы" };
const TLocalizedText SPrintProgress { u"Printing the table...", u"Печать таблицы..." };
const TLocalizedText SNoRecordsToPrint { u"None of the table's records will be printed.",
    u"На печать не пойдет ни одной записи таблицы." };
const TLocalizedText STotal { u"Total:  ", u"Итого:  " };
const TLocalizedText SDocumentNotMade { u"The office could not make the list's document. Its report: %1",
    u"Офису не удалось составить документ списка. Его сообщение: %1" };
// The image of the progress window (16-px list).
constexpr int PrintImageIndex = Icon16::Print;
// From this many visible columns a text document is landscape.
constexpr int LandscapeColumnCount = 9;
// Head captions longer than this are cut (to CaptionCutLength + "...").
constexpr int CaptionMaxLength = 32;
constexpr int CaptionCutLength = 30;
// The title spans at least this many columns of a spreadsheet.
constexpr int TitleMinColumns = 5;

bool SessionLowLevel()
{
    return ApplicationSession() && ApplicationSession()->LowLevelMode();
}

// The display options of a printed cell.
TQelDisplayValueOptions CellOptions(bool ASpreadsheet)
{
    const int mode = AppSettings().PrintCurrencyMode;
    if (mode == 2 || (mode == 0 && ASpreadsheet))
        return { dvoNativeNumbers };
    return {};
}

// The head caption of a text document.
QString CutCaption(const QString& ACaption)
{
    if (ACaption.size() > CaptionMaxLength)
        return ACaption.left(CaptionCutLength) + QStringLiteral("...");
    return ACaption;
}

bool FieldHasValue(TQelField* AField)
{
    const Variant value = AField->AsVariant();
    return !value.IsEmptyOrNull() && !(value.Kind() == vkString && value.AsString().isEmpty());
}

// A cell's text for the text document: a line break of any kind (CR LF,
// CR, LF) is one break within the cell, as the grid shows it.
QString OneLineBreak(QString AText)
{
    AText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    AText.replace(u'\r', u'\n');
    return AText;
}

TWordAlignment WordAlignment(TAlignment AAlignment)
{
    switch (AAlignment) {
    case taRightJustify:
        return waRight;
    case taCenter:
        return waCenter;
    default:
        return waLeft;
    }
}

} // namespace

void TGridSubForm::PrintRecordsAddTable(TWordWriter* AWord, const std::vector<TQelField*>& AFields,
    int ARowCount, bool AWidthToPage, bool ABorders)
{
    AWord->WriteTable(int(AFields.size()), ARowCount + 1, AWidthToPage, ABorders);
    for (TQelField* field : AFields) {
        AWord->Write(CutCaption(field->Caption()), { fsBold }, wdColorAutomatic);
        AWord->NextCol();
    }
}

void TGridSubForm::PrintRecordsBeginTable(TExcelWriter* AExcel, const std::vector<TQelField*>& AFields)
{
    const int row = AExcel->ActiveRow();
    const int first = AExcel->ActiveCol();
    for (TQelField* field : AFields) {
        AExcel->Put(field->Caption());
        AExcel->NextCol();
    }
    if (!AFields.empty())
        AExcel->SetRangeFontStyle(first, row, first + int(AFields.size()) - 1, row, { fsBold });
}

void TGridSubForm::PrintRecordsPrintCurrent(
    TWordWriter* AWord, TExcelWriter* AExcel, const std::vector<TQelField*>& AFields)
{
    const TQelDisplayValueOptions options = CellOptions(AExcel != nullptr);
    for (TQelField* field : AFields) {
        if (TProgress::Cancelled())
            return;
        const QString text = field->AsDisplayText(options);
        if (!text.isEmpty()) {
            if (AExcel) {
                if (dynamic_cast<TQelCustomStringBasedField*>(field)) {
                    // Kept as text, however much it looks like a number.
                    AExcel->Put(u'\'' + text);
                } else {
                    // A plain number goes in as a number, as the
                    // spreadsheet itself takes a typed one.
                    // Native numbers carry the program's decimal
                    // separator, which may be a comma.
                    QString plain = text;
                    plain.replace(FormatSettings().DecimalSeparator, QLatin1Char('.'));
                    bool number = false;
                    const double value = plain.toDouble(&number);
                    if (number)
                        AExcel->Put(value);
                    else
                        AExcel->Put(text);
                }
            }
            if (AWord) {
                AWord->SetAlignment(WordAlignment(field->Alignment()));
                AWord->Write(OneLineBreak(text));
            }
        }
        if (AExcel)
            AExcel->NextCol();
        if (AWord)
            AWord->NextCol();
    }
}

void TGridSubForm::PrintRecords()
{
    // The log line; pending edits are posted.
    WriteLog(QStringLiteral("GridSubForm.") + FTable->TableName() + QStringLiteral(".PrintRecords"));
    Post();

    // The records of the nodes in tree order, and whether any has notes.
    std::vector<int> records;
    bool anyNotes = false;
    TQelField* notes = FTable->FieldByName(QStringLiteral("Notes"));
    {
        const std::vector<TGridNode*> nodes = AllNodes();
        records.reserve(nodes.size());
        TReadBracket read(FTable);
        for (TGridNode* node : nodes) {
            records.push_back(node->RecordIndex);
            if (notes && !anyNotes) {
                FTable->SetCurrentRecordIndex(node->RecordIndex);
                anyNotes = FieldHasValue(notes);
            }
        }
        read.End();
    }
    const int count = int(records.size());

    // Nothing to print: only the head row, when the user wants it.
    if (count == 0
        && ShowMessageBox(GetLocalizedString(SNoRecordsToPrint) + QStringLiteral("\n\nContinue?"),
               QStringLiteral("Confirmation"), MB_YESNO | MB_ICONEXCLAMATION)
            != IDYES)
        return;

    // The printable, preselected and total fields; the store name.
    TItemsPrintItems printable;
    TItemsPrintItems preselected;
    TQelField* totalField = nullptr;
    const bool lowLevel = SessionLowLevel();
    std::vector<TQelField*> printableFields;
    for (int i = 0; i < FTable->FieldCount(); ++i) {
        TQelField* field = FTable->Fields(i);
        if (!field->Active() || !field->UserHasReadAccess() || field->HasOption(foHidden)
            || (field->HasOption(foLowLevel) && !lowLevel))
            continue;
        printableFields.push_back(field);
        if (field->HasOption(foPrintTotal))
            totalField = field;
    }
    const QStringList captions = GridPrintFieldCaptions(printableFields);
    for (size_t i = 0; i < printableFields.size(); ++i) {
        TQelField* field = printableFields[i];
        printable.push_back({ captions[qsizetype(i)], field });
        if (FieldToColumn(field) && !(field == notes && !anyNotes))
            preselected.push_back({ captions[qsizetype(i)], field });
    }
    const QString storeName = !FPrintStoreName.isEmpty() ? FPrintStoreName
        : FTable->IsIndependent()                        ? QString()
                                                         : FTable->TableName();

    // The columns, and whether to print at once. The kind of document is
    // read when the dialog closes: its settings may have changed it.
    bool printImmediately = false;
    const bool filtered = FResetFilterBar && FResetFilterBar->isVisibleTo(this);
    if (!ItemsPrintFormExecute(storeName, GetLocalizedString(SPrintTableCaption),
            GetLocalizedString(SPrintListCaption), printImmediately, printable, preselected,
            AppSettings().PrintView != 1, filtered))
        return;
    const TAppSettings& settings = AppSettings();
    const bool text = settings.PrintView != 1;
    // A spreadsheet is never sent to the printer.
    printImmediately = printImmediately && text;
    std::vector<TQelField*> fields;
    fields.reserve(preselected.size());
    for (const TItemsPrintItem& item : preselected)
        fields.push_back(static_cast<TQelField*>(item.Object));
    const int fieldCount = int(fields.size());

    // The progress, at once and cancellable.
    TProgressRun progress(
        QString(), { poAllowCancel, poShowImmediately }, KitGlobals().iml16(), PrintImageIndex);
    const QString progressText = GetLocalizedString(SPrintProgress);
    TProgress::SetProgress(progressText);

    // A failure of the office says what was not done; the office's own
    // words (often no more than a place in its source) follow.
    try {
        // The writer (freed before the progress closes).
        std::unique_ptr<TWordWriter> word;
        std::unique_ptr<TExcelWriter> excel;
        if (text)
            word = std::make_unique<TWordWriter>(DefaultWordWriterMode());
        else
            excel = std::make_unique<TExcelWriter>(DefaultExcelWriterMode());

        // A text document: landscape for a wide grid; the font of the setting.
        if (word) {
            int visibleColumns = 0;
            for (const auto& column : FColumns)
                visibleColumns += column->Visible;
            if (visibleColumns >= LandscapeColumnCount)
                word->SetLandscapeOrientation();
            if (!settings.PrintFontName.isEmpty())
                word->SetFontName(settings.PrintFontName);
        }

        // The title, with the page's print handler called before and after it.
        const auto stage = [this, &word, &excel](TGridPrintStage AStage) {
            if (OnPrint)
                OnPrint(this, word.get(), excel.get(), 0, AStage);
        };
        stage(gpsBeforeTitle);
        QString title = windowTitle();
        if (title == QStringLiteral("GridSubForm"))
            title.clear();
        if (word) {
            if (!title.isEmpty()) {
                word->SetSize(ScaleByPrintFontSize(20));
                word->Writeln(title);
            }
            word->SetSize(ScaleByPrintFontSize(12));
        }
        if (excel) {
            excel->MergeCellRight(std::max(fieldCount, TitleMinColumns) - 1);
            excel->SetCellFontSize(ScaleByPrintFontSize(20), false);
            excel->Put(title);
            excel->NextRow(true);
            excel->NextRow(true);
        }
        stage(gpsAfterTitle);

        // The footer summaries the grid shows under the printed columns: a last
        // row of the table when any has a text.
        QStringList footer;
        std::vector<TAlignment> footerAlignments;
        bool anyFooter = false;
        for (TQelField* field : fields) {
            TGridColumn* column = FieldToColumn(field);
            const bool shown = column && column->Visible && column->SummaryItem();
            footer << (shown ? FooterText(column) : QString());
            footerAlignments.push_back(shown ? column->SummaryItem()->Alignment : taLeftJustify);
            anyFooter = anyFooter || !footer.last().isEmpty();
        }

        // The head.
        if (word) {
            PrintRecordsAddTable(word.get(), fields, count + (anyFooter ? 1 : 0), false, true);
            word->NextRow(true);
        } else {
            PrintRecordsBeginTable(excel.get(), fields);
            excel->NextRow(true);
        }

        // The rows.
        double total = 0;
        {
            TReadBracket read(FTable);
            for (int i = 0; i < count; ++i) {
                FTable->SetCurrentRecordIndex(records[size_t(i)]);
                if (i % 4 == 0)
                    TProgress::SetProgress(progressText, i, count);
                PrintRecordsPrintCurrent(word.get(), excel.get(), fields);
                if (word)
                    word->NextRow(true);
                if (excel)
                    excel->NextRow(true);
                if (totalField) {
                    const Variant value = totalField->AsVariant();
                    total += value.IsEmptyOrNull() ? 0.0 : value.AsDouble();
                }
                if (TProgress::Cancelled())
                    break;
            }
            read.End();
        }
        const bool cancelled = TProgress::Cancelled();

        // The footer row.
        if (anyFooter && !cancelled) {
            for (int i = 0; i < fieldCount; ++i) {
                const QString& cell = footer[i];
                if (!cell.isEmpty()) {
                    if (word) {
                        word->SetAlignment(WordAlignment(footerAlignments[size_t(i)]));
                        word->Write(cell);
                    }
                    if (excel)
                        excel->Put(cell);
                }
                if (word)
                    word->NextCol();
                if (excel)
                    excel->NextCol();
            }
            if (word)
                word->NextRow(true);
            if (excel)
                excel->NextRow(true);
        }

        // A full bar.
        if (!cancelled && count > 0)
            TProgress::SetProgress(progressText, count - 1, count);

        // The table's font and widths.
        if (word) {
            word->TableSetFontSize(ScaleByPrintFontSize(10));
            word->TableAutoFit();
            word->ExitTable();
        }
        if (excel)
            excel->TableAutoFit();

        if (!cancelled) {
            // The total, with the page's print handler called before and after it.
            stage(gpsAfterTable);
            if (totalField) {
                const QString line = GetLocalizedString(STotal)
                    + totalField->AsSummaryValue(Variant(total), { dvoNoSkipEmpty, dvoMacroValue });
                if (word) {
                    word->Writeln();
                    word->Write(line);
                }
                if (excel) {
                    excel->NextRow(true);
                    excel->Put(line);
                    excel->NextRow(true);
                }
            }
            stage(gpsAfterTotal);
        }

        // The font name over the spreadsheet's written range.
        if (excel && !settings.PrintFontName.isEmpty())
            excel->SetRangeFontName(
                1, 1, std::max(fieldCount, 1), std::max(excel->UsedRows(), 1), settings.PrintFontName);

        // Printing at once: the document is then not shown. A printout that
        // fails is logged with the printer's reason and the document is still
        // shown, the user told first that it did not reach the printer and
        // where it was saved.
        if (printImmediately && !cancelled) {
            try {
                if (word) {
                    word->SendToPrinter();
                    word->SetShowAtFinish(false);
                }
                if (excel) {
                    excel->SendToPrinter();
                    excel->SetShowAtFinish(false);
                }
            } catch (const EOleException& E) {
                WriteLogException(QStringLiteral("GridSubForm.SendToPrinter"), E);
                if (word)
                    word->SetNotPrinted(true);
                if (excel)
                    excel->SetNotPrinted(true);
            }
        }
        // The writer goes (showing the document unless printed), then the
        // progress closes.
        word.reset();
        excel.reset();
    } catch (const EOleException& E) {
        WriteLogException(QStringLiteral("GridSubForm.PrintRecords"), E);
        throw Exception(FormatLocalizedString(SDocumentNotMade, { E.Message() }));
    }
}
