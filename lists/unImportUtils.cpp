/*
 * Turns an import file into records of a table. ReadImportFileText loads and decodes the file
 * within a size limit, ImportPreviewText shows its first lines, and ConvertWorkbookWithCalc first
 * turns each sheet of a workbook into a temporary CSV file. ImportReadRecords then reads the CSV
 * text into a temporary table, matching columns to fields by caption and collecting remarks, and
 * returns a map from each temporary record to its source line. ImportAddRecords copies the
 * temporary records into the destination under the same identifiers and uses that map for its
 * messages. The only shared state is the replaceable pause used between office steps.
 */
#include "lists/unImportUtils.h"

#include "common/cuCsv.h"
#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuTextEncoding.h"
#include "common/cuUtils.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelField.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"
#include "model/unDict.h"
#include "office/unOOCalc.h"
#include "office/unOfficeWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Each message pairs an English text with a Russian one, and its %1, %2… are filled in order by
// arg or FormatLocalizedString: here the file name, its size in MB and the limit in MB.
constexpr TLocalizedText SFileTooLarge { u"The file \"%1\" is too large to import (%2 MB; at most %3 MB).",
    u"Файл \"%1\" слишком большой для импорта (%2 МБ; допускается не более %3 МБ)." };
constexpr TLocalizedText SSheetTooLarge {
    u"The sheet \"%1\" is too large to import (%2 rows by %3 columns; at "
    u"most %4 cells).",
    u"Лист \"%1\" слишком большой для импорта (%2 строк на %3 столбцов; допускается не более %4 ячеек)."
};
constexpr TLocalizedText SPreviewCut { u"... (%1 more lines are not shown)",
    u"... (еще строк не показано: %1)" };
constexpr TLocalizedText SFileUnreadable { u"Cannot read the file \"%1\". %2",
    u"Не удается прочитать файл \"%1\". %2" };
constexpr TLocalizedText SRecordRefused { u"Line %1: you may not add this record. The record is not added.",
    u"Строка %1: у вас нет права добавить эту запись. Запись не добавлена." };
constexpr TLocalizedText SAddFailed { u"Line %1: the record could not be added. %2",
    u"Строка %1: запись не удалось добавить. %2" };

constexpr TLocalizedText SAddingRecords { u"Adding records", u"Добавление записей" };

constexpr TLocalizedText SLinePrefix { u"Line %1: ", u"Строка %1: " };
constexpr TLocalizedText SValueNotFound {
    u"The value \"%1\" of the field \"%2\" is not found in the table. The value is not imported.",
    u"Значение \"%1\" для поля \"%2\" не найдено в таблице. Значение не импортировано."
};
constexpr TLocalizedText SBadColor {
    u"The value \"%1\" of the field \"%2\" is in a wrong format. The format #ffffff is needed. "
    u"The value is not imported.",
    u"Значение \"%1\" для поля \"%2\" указано в неправильном формате. Требуется "
    u"формат #ffffff. Значение не импортировано."
};
constexpr TLocalizedText SCompoundField {
    u"The field \"%1\" cannot be imported: its type is compound. The value is not imported.",
    u"Импорт поля \"%1\" не поддерживается из-за составного типа. Значение не импортировано."
};
constexpr TLocalizedText SValueUnsupported {
    u"The value \"%1\" of the field \"%2\" is not supported. The value is not imported.",
    u"Значение \"%1\" для поля \"%2\" не поддерживается. Значение не импортировано."
};
constexpr TLocalizedText SBadDate {
    u"The value \"%1\" of the field \"%2\" is in a wrong format. The format DD.MM.YYYY is needed. "
    u"The value is not imported.",
    u"Значение \"%1\" для поля \"%2\" указано в неправильном формате. Требуется "
    u"формат ДД.ММ.ГГГГ. Значение не импортировано."
};
constexpr TLocalizedText SBadValue {
    u"The value \"%1\" of the column \"%2\" has a wrong format. The value is not imported.",
    u"Значение \"%1\" для столбца \"%2\" имеет некорректный формат. Значение не "
    u"импортировано."
};
constexpr TLocalizedText SNoData { u"No data is found in this file", u"Данные в этом файле не обнаружены" };
constexpr TLocalizedText SUnknownColumn {
    u"The field \"%1\" (column number: %2) given in the file is not in the table %3. "
    u"Give the right name of the field or remove this column from the file.",
    u"Поле \"%1\" (номер столбца: %2), указанное в файле, отсутствует в таблице %3. "
    u"Укажите корректное название поля или удалите такой столбец из файла."
};
constexpr TLocalizedText SCalculatedColumn {
    u"The field \"%1\" (column number: %2) cannot be imported: in the table %3 this field "
    u"stores no data, it is calculated. Give the name of another field or remove this column "
    u"from the file.",
    u"Поле \"%1\" (номер столбца: %2) не может быть импортировано, т.к. в таблице %3 "
    u"это поле не хранит данные, а является расчетным. Укажите название другого поля "
    u"или удалите такой столбец из файла."
};
constexpr TLocalizedText SColumnIgnored {
    u"\r\n\r\nIf you continue, the program ignores the data of this column.\r\nContinue?",
    u"\r\n\r\nЕсли продолжить, программа проигнорирует данные из этого столбца.\r\nContinue?"
};
constexpr TLocalizedText SRequiredColumnMissing {
    u"The required field \"%1\" is missing in the file. Add this column to the file. The import is "
    u"stopped.",
    u"В файле отсутствует обязательное поле \"%1\". Добавьте такой столбец в файл. Импорт прерван."
};
constexpr TLocalizedText SReadingRecords { u"Reading records", u"Чтение записей" };
constexpr TLocalizedText SRecordExists {
    u"The record \"%1\" already exists in the table %2. It may have been entered or imported "
    u"before. The record is skipped.",
    u"Запись \"%1\" уже существует в таблице %2. Возможно, запись была занесена "
    u"ранее или уже импортировалась. Запись будет проигнорирована."
};
constexpr TLocalizedText SSampleName { u"Name 1", u"Наименование 1" };
constexpr TLocalizedText SSampleNote { u"This is a note on the record", u"Это комментарий к записи" };
constexpr TLocalizedText SValueRequired { u"The value of the column \"%1\" must be given.",
    u"Значение для столбца \"%1\" должно быть задано." };

// A function-local static, so the pause is empty until SetImportPauseProc installs one, and every
// caller in this file shares it.
TImportPauseProc& PauseProc()
{
    static TImportPauseProc proc;
    return proc;
}

// Runs the installed pause when there is one; otherwise it blocks the calling thread for the given
// time. ConvertWorkbookWithCalc waits with it between office steps.
void Pause(int AMilliseconds)
{
    if (PauseProc())
        PauseProc()(AMilliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(AMilliseconds));
}

// IsImportRequiredField leaves these types out, so a required yes/no or choice field never needs
// its own column.
bool IsBooleanOrEnum(TQelField* AField)
{
    return dynamic_cast<TQelBooleanField*>(AField) || dynamic_cast<TQelEnumField*>(AField);
}

// The field a column's caption names: the first visible field of that
// caption; a lookup stands for its own key field.
TQelField* FieldOfCaption(TQelTable* ATable, const QString& ACaption)
{
    // All fields are searched, not only data fields, so a calculated field's caption is still
    // found and ImportReadRecords can report it as calculated instead of unknown. A hidden field
    // is never matched, and the first match wins when two fields share a caption.
    for (int i = 0; i < ATable->FieldCount(); ++i) {
        TQelField* field = ATable->Fields(i);
        if (!field || field->HasOption(foHidden) || field->Caption() != ACaption)
            continue;
        // A column named after a lookup fills the lookup's own key field, because that is where
        // its value is stored.
        if (TQelFieldLookup* lookup = field->Lookup(); lookup && lookup->OwnKeyField())
            return lookup->OwnKeyField();
        return field;
    }
    return nullptr;
}

// The record of ATable whose display name is the text; empty when none.
TID RecordOfName(TQelTable* ATable, const QString& AText)
{
    // A null table, or a table without a names list, gives an empty identifier, which callers
    // treat as not found.
    TStringListWithNumSort* names = ATable ? ATable->NamesAll() : nullptr;
    if (!names)
        return TID();
    const int index = names->IndexOf(AText);
    // An exact match on the whole display name; an entry without a record object also counts as
    // not found.
    return index >= 0 && names->Objects(index) ? names->Objects(index)->ID() : TID();
}

// The table a reference of the temporary table points at (the destination
// for references to the temporary table itself).
TQelTable* RefTarget(TQelCustomRefField* AField, TQelTable* ADest, TQelTable* ATemp)
{
    // Names are searched among records already in the destination, not among the rows being
    // imported. For example, a reference of the temporary table to itself, given the name "Name
    // 1", is resolved against the destination's records.
    TQelTable* target = AField->RefTo();
    return target == ATemp ? ADest : target;
}

// The text as a value of the field for the duplicate search; False when the
// text is no valid value of it.
bool KeyValue(TQelField* AField, const QString& AText, TQelTable* ADest, TQelTable* ATemp, Variant& AValue)
{
    // The branch order matters: references come before strings, and enums are kept out of the
    // integer branch because their text is a caption. A field type with no branch (boolean, enum,
    // a list of references, colour) returns False, so ImportReadRecords finds no duplicate for
    // that line and imports it.
    if (auto* ref = dynamic_cast<TQelRefField*>(AField)) {
        const TID id = RecordOfName(RefTarget(ref, ADest, ATemp), AText);
        if (id.isEmpty())
            return false;
        AValue = Variant(id);
        return true;
    }
    if (dynamic_cast<TQelCustomStringField*>(AField)) {
        // The same conversion ConvertValue stores, so the key compares with the stored text.
        AValue = Variant(FieldNameToStore(AField, AText));
        return true;
    }
    if (dynamic_cast<TQelDateField*>(AField)) {
        TDateTime date = 0;
        if (!TryTextToDate(AText, date))
            return false;
        AValue = Variant::FromDate(date);
        return true;
    }
    if (auto* integer = dynamic_cast<TQelCustomIntegerField*>(AField);
        integer && !dynamic_cast<TQelEnumField*>(AField)) {
        int value = 0;
        if (!TryTextToInt(AText, value))
            return false;
        AValue = Variant(value);
        return true;
    }
    if (dynamic_cast<TQelCustomFloatField*>(AField)) {
        double value = 0;
        if (!TryTextToFloat(AText, value))
            return false;
        AValue = Variant(value);
        return true;
    }
    return false;
}

// Puts the column's text into the field of the temporary record; a remark
// when it cannot.
void ConvertValue(TQelField* AField, const QString& AText, TQelTable* ADest, TQelTable* ATemp,
    const QString& APrefix, QStringList& ARemarks)
{
    const QString caption = AField->Caption();
    // Records one remark per name that could not be resolved, with the line prefix.
    auto notFound = [&](const QString& AValue) {
        ARemarks << APrefix + GetLocalizedString(SValueNotFound).arg(AValue, caption);
    };
    // The branches are tried from the most specific type down; the first one that matches converts
    // the value and returns. A name that is not found leaves the reference as Append left it.
    if (auto* ref = dynamic_cast<TQelRefField*>(AField)) {
        const TID id = RecordOfName(RefTarget(ref, ADest, ATemp), AText);
        if (id.isEmpty())
            notFound(AText);
        else
            ref->SetAsVariant(Variant(id));
        return;
    }
    if (auto* refs = dynamic_cast<TQelRefsField*>(AField)) {
        // The list is split as one CSV record on commas, so a quoted name keeps its comma: A, "B,
        // C" gives "A" and "B, C". Empty parts are skipped, and each unknown name gives its own
        // remark while the names that were found are still stored. The field is always set, with
        // an empty list when nothing matched.
        TOwnedPtr<TCSVRecord> parts = New<TCSVRecord>();
        parts->SetAsText(AText, QLatin1Char(','));
        TIDs ids;
        for (int i = 0; i < parts->ValueCount(); ++i) {
            const QString part = parts->GetValues(i).trimmed();
            if (part.isEmpty())
                continue;
            const TID id = RecordOfName(RefTarget(refs, ADest, ATemp), part);
            if (id.isEmpty())
                notFound(part);
            else
                ids << id;
        }
        refs->SetValue(ids);
        return;
    }
    if (auto* color = dynamic_cast<TQelColorField*>(AField)) {
        // The text is trimmed first. On a bad value the field keeps what Append gave it, and only
        // a remark is added.
        TColor value = 0;
        if (TextToColor(AText.trimmed(), value))
            color->SetValueColor(value);
        else
            ARemarks << APrefix + GetLocalizedString(SBadColor).arg(AText, caption);
        return;
    }
    // Compound values are never taken from a column; the field stays untouched.
    if (dynamic_cast<TQelPricesField*>(AField)) {
        ARemarks << APrefix + GetLocalizedString(SCompoundField).arg(caption);
        return;
    }
    if (auto* text = dynamic_cast<TQelCustomStringField*>(AField)) {
        // A country or document type read in English is stored by its
        // Russian name, as the card stores it.
        text->SetValue(FieldNameToStore(AField, AText));
        // An imported phone number is flagged as fully specified when the phone field has such a
        // flag.
        if (auto* phone = dynamic_cast<TQelPhoneField*>(AField); phone && phone->FullSpecifiedField())
            phone->FullSpecifiedField()->SetValue(true);
        return;
    }
    if (auto* enumField = dynamic_cast<TQelEnumField*>(AField)) {
        // A caption that matches a union item is refused like an unknown caption, so a union is
        // never stored.
        TEnumItem* item = enumField->Enum() ? enumField->Enum()->ItemByCaption(AText) : nullptr;
        if (item && !item->IsUnion())
            enumField->SetValue(item->ID());
        else
            ARemarks << APrefix + GetLocalizedString(SValueUnsupported).arg(AText, caption);
        return;
    }
    if (auto* boolean = dynamic_cast<TQelBooleanField*>(AField)) {
        // Any text is turned into a yes or no here, so this branch never adds a remark.
        boolean->SetValue(TextToBool(AText.trimmed()));
        return;
    }
    if (auto* date = dynamic_cast<TQelDateField*>(AField)) {
        TDateTime value = 0;
        if (TryTextToDate(AText.trimmed(), value))
            date->SetAsVariant(Variant::FromDate(value));
        else
            ARemarks << APrefix + GetLocalizedString(SBadDate).arg(AText, caption);
        return;
    }
    // Every other type, numbers included, takes the raw text. Only a std::exception becomes a
    // remark; any other exception leaves the function.
    try {
        AField->SetAsVariant(Variant(AText));
    } catch (const std::exception&) {
        ARemarks << APrefix + GetLocalizedString(SBadValue).arg(AText, caption);
    }
}

// Deletes the records AWhich chooses from the table, from its last row to
// its first, with the identifier index off: a deleted row then has only
// rows that stay above it to move down, so deleting every record costs as
// much as the records, not their square.
void DeleteFromTheEnd(TQelTable* ATable, const std::function<bool(const TID&)>& AWhich)
{
    // The identifier index is switched off for the loop and restored on both the normal path and
    // the throwing path, so the table keeps its setting either way.
    TQelIDField* idField = ATable->ID();
    const bool allowIndexes = idField->AllowIndexes();
    idField->SetAllowIndexes(false);
    try {
        for (int row = ATable->RecordCount() - 1; row >= 0; --row) {
            // Deleting with sub-records can remove more than one row, so the row counter may
            // already be past the end.
            if (row >= ATable->RecordCount())
                continue;
            ATable->SetCurrentRecordIndex(row);
            if (AWhich(ATable->Cur()))
                ATable->DeleteWithSubRecords(TQelTableForEachOptions { feoNoSetWaitCursor });
        }
    } catch (...) {
        idField->SetAllowIndexes(allowIndexes);
        throw;
    }
    idField->SetAllowIndexes(allowIndexes);
}

// Deletes the files when it goes out of scope.
struct TTempFiles
{
    // ConvertWorkbookWithCalc empties this list on success to hand the files to its caller; on any
    // other exit the destructor removes them.
    QStringList Files;
    ~TTempFiles()
    {
        for (const QString& file : Files)
            QFile::remove(file);
    }
};

} // namespace

// A required field counts only when a new record has no default value for it: a field that Append
// already fills needs no column. The identifier and non-data fields never count.
bool IsImportRequiredField(TQelField* AField)
{
    return AField && AField->IsDataField() && AField != static_cast<TQelField*>(AField->Table()->ID())
        && AField->Required() && !IsBooleanOrEnum(AField) && AField->NewRecordDefaultValue().IsEmptyOrNull();
}

// The captions keep the order of the table's data fields.
QStringList ImportRequiredCaptions(TQelTable* ATable)
{
    QStringList captions;
    for (int i = 0; i < ATable->DataFieldCount(); ++i)
        if (IsImportRequiredField(ATable->DataFields(i)))
            captions << ATable->DataFields(i)->Caption();
    return captions;
}

// An empty string when no field is required, so the caller can leave the sentence out.
QString ImportRequiredSentence(TQelTable* ATable)
{
    const QStringList captions = ImportRequiredCaptions(ATable);
    if (captions.isEmpty())
        return QString();
    return GetLocalizedString(
        { u"The file must have at least the fields that are required in the table, "
          u"namely: %1. The other fields are optional.",
            u"Как минимум должны присутствовать те поля, которые являются обязательными для "
            u"заполнения в таблице, а именно: %1. Остальные поля - по желанию." })
        .arg(captions.join(QStringLiteral(", ")));
}

// Writes a two-line CSV: the captions, then one row of sample values. The identifier is skipped. A
// field that is hidden, hidden by default, minor or low-level is left out unless it is required
// for import. The semicolon separator is found again by the separator detection in
// ImportReadRecords, so the sample reads back.
void SaveImportSample(TQelTable* ATable, const QString& AFileName)
{
    TOwnedPtr<TCSVTable> csv = New<TCSVTable>();
    TCSVRecord* captions = csv->Add();
    TCSVRecord* values = csv->Add();
    for (int i = 0; i < ATable->DataFieldCount(); ++i) {
        TQelField* field = ATable->DataFields(i);
        if (!field || field == static_cast<TQelField*>(ATable->ID()))
            continue;
        const TQelFieldOptions& options = field->Options();
        if (!IsImportRequiredField(field)
            && (options.Contains(foHidden) || options.Contains(foHideByDefault) || options.Contains(foMinor)
                || options.Contains(foLowLevel)))
            continue;
        QString sample;
        // Only the name, the note, phones and dates get a sample; every other value is empty.
        if (field == static_cast<TQelField*>(ATable->DisplayNameField()))
            sample = GetLocalizedString(SSampleName);
        else if (field == static_cast<TQelField*>(ATable->Notes()))
            sample = GetLocalizedString(SSampleNote);
        else if (dynamic_cast<TQelPhoneField*>(field))
            sample = QStringLiteral("+70000000000");
        else if (dynamic_cast<TQelDateField*>(field))
            sample = QStringLiteral("01.01.2000");
        captions->AddValue(field->Caption());
        values->AddValue(sample);
    }
    csv->SaveToFile(AFileName, QLatin1Char(';'));
}

// Raises when the file cannot be opened or is over the limit; otherwise returns its text without
// any byte-order mark.
QString ReadImportFileText(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(GetLocalizedString(SFileUnreadable).arg(AFileName, file.errorString()));
    const qint64 size = file.size();
    // The size is checked before reading and rounded up to whole MB: a file 10 MB plus one byte in
    // size is reported as 11 MB.
    if (size > ImportMaxFileSize)
        throw Exception(GetLocalizedString(SFileTooLarge)
                            .arg(QFileInfo(AFileName).fileName(),
                                QString::number((size + 1024 * 1024 - 1) / (1024 * 1024)),
                                QString::number(ImportMaxFileSize / (1024 * 1024))));
    // One byte past the limit is read, so a file whose reported size was smaller than its content
    // is still caught.
    const QByteArray bytes = file.read(ImportMaxFileSize + 1);
    if (bytes.size() > ImportMaxFileSize)
        throw Exception(
            GetLocalizedString(SFileTooLarge)
                .arg(QFileInfo(AFileName).fileName(), QString::number(bytes.size() / (1024 * 1024)),
                    QString::number(ImportMaxFileSize / (1024 * 1024))));
    // A detected byte-order mark decides the encoding, and the mark's bytes are dropped before
    // decoding.
    qsizetype preamble = 0;
    const TTextEncoding marked = DetectTextEncoding(bytes, preamble);
    if (preamble > 0)
        return DecodeText(QByteArrayView(bytes).sliced(preamble), marked);
    // Without a mark, UTF-8 is tried first; a stateless decoder reports any invalid sequence
    // through hasError, and then the whole file is decoded as ANSI instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeText(bytes, TTextEncoding::teAnsi);
}

namespace {

// The preview of the first lines of a text of ATotal lines.
QString PreviewOfLines(const QStringList& AFirst, qsizetype ATotal)
{
    // Each shown line is cut to ImportPreviewLineLength characters plus "...", and a last line
    // counts the lines not shown. With a limit of 100 and 250 lines in all, it reads "... (150
    // more lines are not shown)".
    QStringList shown;
    const qsizetype count = std::min<qsizetype>(AFirst.size(), ImportPreviewLines);
    shown.reserve(count + 1);
    for (qsizetype i = 0; i < count; ++i)
        shown << (AFirst[i].size() > ImportPreviewLineLength
                ? AFirst[i].left(ImportPreviewLineLength) + QStringLiteral("...")
                : AFirst[i]);
    if (ATotal > count)
        shown << FormatLocalizedString(SPreviewCut, { QString::number(ATotal - count) });
    return shown.join(u'\n');
}

} // namespace

// Lines already split are all counted as the total.
QString ImportPreviewText(const QStringList& ALines)
{
    return PreviewOfLines(ALines, ALines.size());
}

// Only the first lines are split; TextLines reports the full count through total, so a large text
// is not split whole for a preview.
QString ImportPreviewText(const QString& AText)
{
    qsizetype total = 0;
    const QStringList first = TCSVTable::TextLines(AText, ImportPreviewLines, &total);
    return PreviewOfLines(first, total);
}

// Returns the previous procedure so the caller can put it back.
TImportPauseProc SetImportPauseProc(TImportPauseProc AProc)
{
    return std::exchange(PauseProc(), std::move(AProc));
}

bool ConvertWorkbookWithExcel(const QString&, int, QStringList& ACsvFiles)
{
    // There is no Excel automation here: the class is never registered.
    ACsvFiles.clear();
    return false;
}

// One CSV file per sheet, up to AMaxSheets, written to unique temporary names. The result is True
// with the files on success, and False with no files when the user cancels or an office call
// throws (the error is logged). An office that is missing or does not connect raises its message
// unless progress was cancelled, and a sheet that is too large raises as well.
bool ConvertWorkbookWithCalc(const QString& AFileName, int AMaxSheets, QStringList& ACsvFiles)
{
    ACsvFiles.clear();
    TTempFiles written;
    QString tooLarge;
    // An office that is not there or does not start is said as such: the
    // text of a file the office cannot convert does not fit it.
    std::unique_ptr<TOOCalc> calc;
    QString notConnected;
    try {
        // The office's automation class must be registered before an instance is made; otherwise
        // the missing-office text is used.
        if (ProgIDExists(QStringLiteral("com.sun.star.ServiceManager"))) {
            calc = std::make_unique<TOOCalc>();
            calc->SetConnect(true);
            if (!calc->Connect())
                notConnected = LibreOfficeNotConnectedText(calc->ConnectError());
        } else
            notConnected = LibreOfficeNotConnectedText(QString());
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImportForm.CalcConversion ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (!notConnected.isEmpty()) {
        WriteLog(QStringLiteral("ImportForm.CalcConversion ") + notConnected);
        // A user who already cancelled gets a silent False instead of the error.
        if (TProgress::Cancelled())
            return false;
        throw Exception(notConnected);
    }
    try {
        // Every office step is separated by a one-second Pause, which SetImportPauseProc can
        // replace.
        Pause(1000);
        calc->OpenDocument(AFileName, TOpenOM { oomHidden }, ommNever);
        // Sheets beyond AMaxSheets are ignored.
        const int count = std::min(AMaxSheets, calc->Sheets()->Count());
        bool cancelled = false;
        for (int s = 0; s < count && !cancelled && tooLarge.isEmpty(); ++s) {
            TOOCalcSheet* sheet = calc->Sheets()->Items(s);
            const TOpenRangeAddress used = sheet->UsedArea();
            // Each cell is a call to the office: a sheet is bounded before
            // any is read.
            const qint64 rows = qint64(used.EndRow) + 1;
            const qint64 columns = qint64(used.EndColumn) + 1;
            // A used area ending at row 999 and column 25 is 1000 × 26 = 26,000 cells, checked
            // against ImportMaxSheetCells. The 64-bit product cannot overflow.
            if (rows * columns > ImportMaxSheetCells) {
                tooLarge = FormatLocalizedString(SSheetTooLarge,
                    { sheet->Name(), QString::number(rows), QString::number(columns),
                        QString::number(ImportMaxSheetCells) });
                break;
            }
            TOwnedPtr<TCSVTable> csv = New<TCSVTable>();
            for (int row = 0; row <= used.EndRow && !cancelled; ++row) {
                TCSVRecord* record = csv->Add();
                for (int col = 0; col <= used.EndColumn; ++col)
                    record->SetValues(col, sheet->GetCell(col, row)->AsText());
                // One progress ping per row; a cancel stops both the rows and the sheets.
                cancelled = !TProgress::Ping();
            }
            if (cancelled)
                break;
            // The name is recorded before saving, so a file left by a failed save is still
            // removed.
            const QString name = GetUniqueTempFileName(QStringLiteral("csv"));
            written.Files << name;
            csv->SaveToFile(name, QLatin1Char(','));
        }
        Pause(1000);
        calc->CloseDocument();
        Pause(1000);
        calc.reset();
        // The document is closed before the cancel is reported; TTempFiles removes the sheets
        // already written.
        if (cancelled)
            return false;
        if (tooLarge.isEmpty()) {
            ACsvFiles = written.Files;
            written.Files.clear();
            return true;
        }
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImportForm.CalcConversion ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Only reached for a sheet that is too large: the document is already closed and the written
    // files go with TTempFiles.
    WriteLog(QStringLiteral("ImportForm.CalcConversion ") + tooLarge);
    throw Exception(tooLarge);
}

// Fills ATemp from the CSV text and adds a remark for each value or record it cannot take. It
// returns False when the user declines an ignored column (nothing is touched then) or cancels, and
// raises for no data or a missing required column. AResult receives the source line of each
// temporary record.
bool ImportReadRecords(TQelTable* ADest, TQelTable* ATemp, const QString& AText, bool ANoCheckDuplicates,
    QStringList& ARemarks, TImportReadResult* AResult)
{
    // The separator from the lines from the header on (a title line has none).
    QStringList head = TCSVTable::TextLines(AText.left(64 * 1024));
    if (head.size() >= 3 && !head[0].isEmpty() && head[1].isEmpty() && !head[2].isEmpty())
        head.erase(head.begin(), head.begin() + 2);
    const QChar separator = TCSVTable::AutoDetectSeparator(head);
    // The records are read twice and never held: once for their count, the
    // first three and the columns holding a value, once more into the
    // temporary table.
    QStringList firstRecords[3];
    int total = 0;
    int fieldCount = 0;
    std::vector<bool> filledColumns;
    {
        // First pass: counts the records, keeps the first three, finds the widest record and marks
        // every column that holds a value in any line, the header included.
        TCSVTextReader scan(AText, separator);
        QStringList values;
        int line = 0;
        while (scan.Next(values, line)) {
            if (total < 3)
                firstRecords[total] = values;
            ++total;
            fieldCount = std::max(fieldCount, int(values.size()));
            if (filledColumns.size() < size_t(values.size()))
                filledColumns.resize(size_t(values.size()), false);
            for (qsizetype c = 0; c < values.size(); ++c)
                if (!values[c].isEmpty())
                    filledColumns[size_t(c)] = true;
        }
    }
    auto isEmptyRecord = [](const QStringList& AValues) {
        return std::all_of(
            AValues.begin(), AValues.end(), [](const QString& AValue) { return AValue.isEmpty(); });
    };
    auto valueAt = [](const QStringList& AValues, int AIndex) {
        return AIndex < AValues.size() ? AValues[AIndex] : QString();
    };
    // A header and at least one more record are needed, and the first record must not be empty.
    if (total < 2 || isEmptyRecord(firstRecords[0]))
        throw Exception(GetLocalizedString(SNoData));
    // The header: a title line followed by an empty line is skipped
    int headerIndex = 0;
    // A title in the first cell alone, then an empty record, then a non-empty one, moves the
    // header to the third record. For example, "Clients", an empty line, then "Name;Phone".
    if (!valueAt(firstRecords[0], 0).isEmpty() && valueAt(firstRecords[0], 1).isEmpty() && total >= 3
        && isEmptyRecord(firstRecords[1]) && !isEmptyRecord(firstRecords[2]))
        headerIndex = 2;
    const QStringList& header = firstRecords[headerIndex];
    // The columns, without trailing columns empty in every line
    int columnCount = std::max(int(header.size()), fieldCount);
    // Trailing columns with no value in any line, the header included, are dropped. For example,
    // "Name;Phone;;" in every line gives 4 columns, trimmed to 2. At least one column always
    // stays.
    while (columnCount > 1
        && (size_t(columnCount - 1) >= filledColumns.size() || !filledColumns[size_t(columnCount - 1)]))
        --columnCount;
    // The fields of the columns
    const QString destCaption = ADest->TableCaption();
    std::vector<TQelField*> columns(size_t(columnCount), nullptr);
    // An unknown or calculated caption asks the user: No ends the import before the table is
    // touched, while Yes leaves that column without a field, so its values are ignored.
    for (int c = 0; c < columnCount; ++c) {
        const QString caption = valueAt(header, c).trimmed();
        TQelField* field = FieldOfCaption(ATemp, caption);
        QString warning;
        if (!field)
            warning = GetLocalizedString(SUnknownColumn).arg(caption, QString::number(c + 1), destCaption);
        else if (!field->IsDataField())
            warning = GetLocalizedString(SCalculatedColumn).arg(caption, QString::number(c + 1), destCaption);
        if (!warning.isEmpty()) {
            warning += GetLocalizedString(SColumnIgnored);
            if (ShowMessageBox(warning, QStringLiteral("Warning"), MB_YESNO | MB_ICONWARNING) != IDYES)
                return false;
            continue;
        }
        columns[size_t(c)] = field;
    }
    // Required fields need a column
    for (int i = 0; i < ATemp->DataFieldCount(); ++i) {
        TQelField* field = ATemp->DataFields(i);
        if (IsImportRequiredField(field) && std::find(columns.begin(), columns.end(), field) == columns.end())
            throw Exception(GetLocalizedString(SRequiredColumnMissing).arg(field->Caption()));
    }
    // Key fields for the duplicate check
    std::vector<int> keyColumns;
    std::vector<TQelField*> destKeys;
    for (int c = 0; c < columnCount; ++c) {
        TQelField* field = columns[size_t(c)];
        // Key columns are those whose field is a key and whose name also exists in the
        // destination; the two vectors stay parallel.
        if (field && field->HasOption(foKey) && ADest->FieldByName(field->FieldName())) {
            keyColumns.push_back(c);
            destKeys.push_back(ADest->FieldByName(field->FieldName()));
        }
    }
    // With no key column, or with the check turned off, every non-empty line is imported.
    const bool checkDuplicates = !keyColumns.empty() && !ANoCheckDuplicates;
    // The records
    TImportReadResult result;
    const TDateTime today = Date();
    TProgressRun progress(GetLocalizedString(SReadingRecords), TProgressOptions { poAllowCancel });
    // The brackets stay open over the whole read. The temporary table is emptied first, so the
    // records of an earlier reading are replaced.
    TReadBracket read(ADest);
    TUpdateBracket update(ATemp);
    DeleteFromTheEnd(ATemp, [](const TID&) { return true; });
    result.Lines.reserve(total);
    bool cancelled = false;
    TCSVTextReader reader(AText, separator);
    QStringList texts;
    int sourceLine = 0;
    // Reads the header and any title lines above it: headerIndex plus one records.
    for (int skipped = 0; skipped <= headerIndex; ++skipped)
        reader.Next(texts, sourceLine);
    for (int position = 0; reader.Next(texts, sourceLine); ++position) {
        TProgress::SetProgress(position, total);
        if (!TProgress::Ping()) {
            cancelled = true;
            break;
        }
        // Empty lines are neither imported nor remarked. The prefix carries the line number in the
        // file, not the record's position.
        if (isEmptyRecord(texts))
            continue;
        const QString prefix = GetLocalizedString(SLinePrefix).arg(sourceLine);
        if (checkDuplicates) {
            std::vector<Variant> values;
            bool valid = true;
            for (size_t k = 0; k < keyColumns.size() && valid; ++k) {
                Variant value;
                valid = KeyValue(
                    columns[size_t(keyColumns[k])], valueAt(texts, keyColumns[k]), ADest, ATemp, value);
                values.push_back(value);
            }
            // A duplicate needs every key text to convert, a located destination record with those
            // values and that record to be actual today; otherwise the line is imported.
            if (valid && ADest->LocateEx(destKeys, values) && ADest->CurrentIsActualOnDate(today, false)) {
                ARemarks << prefix
                        + GetLocalizedString(SRecordExists).arg(ADest->CurrentDisplayName(), destCaption);
                continue;
            }
        }
        // Only non-empty texts are converted; an empty cell leaves the value Append gave the
        // field.
        ATemp->Append();
        for (int c = 0; c < columnCount; ++c) {
            TQelField* field = columns[size_t(c)];
            const QString text = valueAt(texts, c);
            if (field && !text.isEmpty())
                ConvertValue(field, text, ADest, ATemp, prefix, ARemarks);
        }
        // A missing required value gives a remark, but the record is still posted so it can be
        // corrected in the grid.
        for (TQelField* field : columns)
            if (field && IsImportRequiredField(field) && field->IsNull())
                ARemarks << prefix + GetLocalizedString(SValueRequired).arg(field->Caption());
        ATemp->Post();
        // Maps the temporary identifier to its source line; ImportAddRecords uses it for the line
        // numbers in its messages.
        result.Lines.insert(ATemp->Cur(), sourceLine);
    }
    // A cancelled reading leaves no part of the file behind: a part could
    // be added as if it were the whole file.
    if (cancelled) {
        DeleteFromTheEnd(ATemp, [](const TID&) { return true; });
        result = TImportReadResult();
    }
    // The brackets are ended before the result is handed over, in the reverse order of their
    // opening.
    update.End();
    read.End();
    if (AResult)
        *AResult = std::move(result);
    return !cancelled;
}

// Copies each temporary record into ADest under its own identifier and appends it to AAdded. A
// record refused by write access stays in the temporary table with a message in ARefused. On an
// error, the records added up to then stay in ADest and are removed from ATemp before the
// exception, so a second call adds only what is left. It returns False on cancel.
bool ImportAddRecords(
    TQelTable* ADest, TQelTable* ATemp, TIDs& AAdded, QStringList& ARefused, const TImportReadResult* AResult)
{
    // Raises when the table cannot be written at all, before anything is changed.
    ADest->CheckWriteAccess(true);
    // The identifiers are taken before the loop because removing added rows changes the table.
    const TIDs ids = ATemp->CollectAll();
    auto lineOf = [&](const TID& AID) { return AResult ? AResult->Lines.value(AID) : 0; };
    QSet<TID> addedNow;
    addedNow.reserve(ids.size());
    // Added once: what went into the table leaves the temporary table, also
    // when a later record fails or the user cancels.
    auto removeAdded = [&] {
        if (!addedNow.isEmpty())
            DeleteFromTheEnd(ATemp, [&](const TID& AID) { return addedNow.contains(AID); });
    };
    // The destination's fields and the temporary table's fields of the same
    // name, matched once for every record.
    std::vector<TQelField*> destFields;
    std::vector<TQelField*> tempFields;
    // Fields are paired by name. A destination field with no namesake in the temporary table stays
    // as AppendWithID leaves it, and the identifier is skipped because AppendWithID sets it.
    for (int f = 0; f < ADest->DataFieldCount(); ++f) {
        TQelField* field = ADest->DataFields(f);
        if (!field || field == static_cast<TQelField*>(ADest->ID()))
            continue;
        for (int t = 0; t < ATemp->DataFieldCount(); ++t) {
            TQelField* tempField = ATemp->DataFields(t);
            if (tempField && tempField->FieldName() == field->FieldName()) {
                destFields.push_back(field);
                tempFields.push_back(tempField);
                break;
            }
        }
    }
    // One buffer reused for every record, holding the values in the order of tempFields.
    std::vector<Variant> values(tempFields.size());
    bool cancelled = false;
    TProgressRun progress(GetLocalizedString(SAddingRecords), TProgressOptions { poAllowCancel });
    TUpdateBracket update(ADest);
    TUpdateBracket updateTemp(ATemp);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const TID& id = ids.at(i);
        TProgress::SetProgress(int(i), int(ids.size()));
        if (!TProgress::Ping()) {
            cancelled = true;
            break;
        }
        // An identifier that is no longer in the temporary table is skipped.
        if (!ATemp->Locate(id))
            continue;
        // The values are read from the temporary record before the destination record is opened,
        // then written field by field under the same identifier, which keeps AResult's line
        // numbers and AAdded valid.
        for (size_t f = 0; f < tempFields.size(); ++f)
            values[f] = tempFields[f]->AsVariant();
        try {
            ADest->AppendWithID(id);
            for (size_t f = 0; f < destFields.size(); ++f)
                destFields[f]->SetAsVariant(values[f]);
            // Access is checked on the filled record, so rules that depend on its values apply. A
            // refused record is cancelled, gets the message with its file line and stays in the
            // temporary table.
            if (!ADest->CurrentCheckWriteAccess(false)) {
                ADest->Cancel();
                ARefused << GetLocalizedString(SRecordRefused).arg(lineOf(id));
                continue;
            }
            ADest->Post();
        } catch (const std::exception& e) {
            if (ADest->IsInserting() || ADest->IsEditing())
                ADest->Cancel();
            removeAdded();
            updateTemp.End();
            update.End();
            throw Exception(GetLocalizedString(SAddFailed).arg(lineOf(id)).arg(ExceptionMessage(e)));
        }
        // AAdded only grows: identifiers from an earlier call stay in it.
        AAdded << id;
        addedNow.insert(id);
    }
    // Runs after success and after a cancel, so only refused or unreached records remain in the
    // temporary table.
    removeAdded();
    updateTemp.End();
    update.End();
    return !cancelled;
}
