// Whole-table services (declared in engine/unQelTable.h): the XML exchange
// of records, the global search, column footers, and the lists of display
// names and IDs.
#include "engine/unQelTable.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/unDateTime.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMoney.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Shown in place of a name when an ID given to the name lookups below is not in the table.
inline constexpr TLocalizedText SRecordNotFoundName { u"(record not found)", u"(запись не найдена)" };
inline constexpr TLocalizedText SFooterFilled { u"Not empty values", u"Задано значений" };
inline constexpr TLocalizedText SFooterEmpty { u"Empty values", u"Пустые значения" };
inline constexpr TLocalizedText SFooterSum { u"Summ", u"Сумма" };
inline constexpr TLocalizedText SFooterMinimum { u"Minimum", u"Минимальное" };
inline constexpr TLocalizedText SFooterMaximum { u"Maximum", u"Максимальное" };
inline constexpr TLocalizedText SFooterAverageAll { u"Average with empty values",
    u"Среднее с учетом пустых" };
inline constexpr TLocalizedText SFooterAverageFilled { u"Average with not empty values",
    u"Среднее среди заданных" };

inline constexpr TLocalizedText SImportValueTooLong {
    u"Record \"%1\" of table \"%2\": the value of field \"%3\" is longer than the field holds (%4 characters "
    u"at most).",
    u"Запись \"%1\" таблицы \"%2\": значение поля \"%3\" длиннее, чем вмещает поле (не более %4 символов)."
};

// Code units of context kept on each side of a search hit before "..." is added.
constexpr int FacadeContextLength = 20;

// The longest text an import stores in a text field without a MaxLength of
// its own (a name, a note): far above any real value.
constexpr int ImportMaxTextLength = 1048576;

// Raises when a text of the imported record is longer than its field
// holds; nothing is stored of such a record.
void CheckImportedTexts(
    TQelTable* ATable, const std::vector<TQelField*>& AFields, TKnot* ARecord, const TID& AID)
{
    // Only string-like fields are measured. A TQelStringField with a positive MaxLength uses it;
    // any other string field uses ImportMaxTextLength. For example, with MaxLength 50 a 51-unit
    // value raises.
    for (TQelField* field : AFields) {
        if (!dynamic_cast<TQelCustomStringField*>(field))
            continue;
        const auto* line = dynamic_cast<TQelStringField*>(field);
        const int limit = line && line->MaxLength() > 0 ? line->MaxLength() : ImportMaxTextLength;
        if (ARecord->ReadStr(field->FieldName()).size() > limit)
            throw Exception(FormatLocalizedString(SImportValueTooLong,
                { AID, ATable->TableName(), field->FieldName(), QString::number(limit) }));
    }
}

// The exported fields: the data fields without foNoStore from AFirst on.
std::vector<TQelField*> StoredFields(TQelTable* ATable, int AFirst)
{
    std::vector<TQelField*> fields;
    for (int i = AFirst; i < ATable->DataFieldCount(); ++i)
        if (!ATable->DataFields(i)->HasOption(foNoStore))
            fields.push_back(ATable->DataFields(i));
    return fields;
}

// The text lower-cased as the searched texts are (QString::toLower), with,
// when lower-casing changed its length (U+0130 becomes two code units), the
// position of the original code unit each lower code unit came from and one
// more entry, the original's length. An empty map means positions are the
// same in both texts.
QString LowerWithMap(const QString& AText, std::vector<int>& AMap)
{
    // Fast path: when lower-casing keeps the length, positions match one to one and the map stays
    // empty.
    QString lower = AText.toLower();
    AMap.clear();
    if (lower.size() == AText.size())
        return lower;
    lower.clear();
    for (int i = 0; i < AText.size();) {
        // A surrogate pair is lowered as one unit, so a character outside the basic plane maps as
        // a whole.
        const int width
            = AText.at(i).isHighSurrogate() && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate() ? 2
                                                                                                        : 1;
        const QString part = AText.mid(i, width).toLower();
        lower += part;
        // Each lowered unit records the original position it came from. For example, "Aİb" lowers
        // to four units with map [0,1,1,2] plus the final 3; a hit at lower positions 1..2 maps
        // back to original units 1..2.
        for (int k = 0; k < part.size(); ++k)
            AMap.push_back(i);
        i += width;
    }
    // The extra entry lets a hit that ends at the lowered text's end map to the original's end.
    AMap.push_back(int(AText.size()));
    return lower;
}

// The fields a record search reads, worked out once per table search rather
// than once per record: a table has dozens of fields and few are searched.
struct TFacadeSearchFields
{
    const TQelTable* Table = nullptr;
    std::vector<TQelField*> Fields;
};
// Set only while FacadeSearch runs on this thread, and null otherwise; FacadeSearchRecord uses it
// only when it names its own table.
thread_local const TFacadeSearchFields* GFacadeSearchFields = nullptr;

bool FacadeSearchable(TQelField* AField)
{
    // Password fields are never searched, whatever their options say.
    return AField->Active() && AField->HasOption(foUseInFacadeSearch) && !AField->HasOption(foPassword)
        && AField->UserHasReadAccess();
}

QString WithoutLineBreaks(QString AText)
{
    // A "\r\n" becomes two blanks, one per code unit.
    AText.replace(u'\r', u' ');
    AText.replace(u'\n', u' ');
    return AText;
}

// The last ACount code units (not starting inside a surrogate pair).
QString TailOf(const QString& AText, int ACount)
{
    // For example, a 25-unit text with ACount 20 starts at unit 5; if unit 5 is the second half of
    // a pair, it starts at 6 and gives 19 units.
    int from = int(AText.size()) - ACount;
    if (from > 0 && AText.at(from).isLowSurrogate())
        ++from;
    return AText.mid(from);
}

// The first ACount code units (not ending inside a surrogate pair).
QString HeadOf(const QString& AText, int ACount)
{
    int count = ACount;
    // When the cut would fall after the first half of a pair, one unit fewer is kept.
    if (count > 0 && count < AText.size() && AText.at(count - 1).isHighSurrogate())
        --count;
    return AText.left(count);
}

// Numbers of the footer: money text for currency, else rounded to two
// decimals (halves away from zero), "%" after percent values.
QString FooterNumber(TQelField* AField, double AValue)
{
    if (dynamic_cast<TQelCurrencyField*>(AField))
        return CurrencyToText(Currency::FromDouble(AValue), false, true);
    // Halves round away from zero. For example, 1.125 becomes 112.5, then 113, and gives 1.13.
    const double rounded = std::round(AValue * 100.0) / 100.0;
    QString text = FloatToStr(rounded, FormatSettings().DecimalSeparator);
    if (dynamic_cast<TQelPercentField*>(AField))
        text += u'%';
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// XML exchange

void TQelTable::ExportToXML(TKnot* AKnot)
{
    // Each row is made current in turn inside the read bracket, and each becomes one "Record"
    // child; IsValueNotWrittenToKnot leaves out null values, false flags and zeros of required
    // integer fields, so an import of such a record leaves those fields as appending made them.
    AKnot->SetDynamicChildren();
    const std::vector<TQelField*> fields = StoredFields(this, 0);
    TReadBracket read(this);
    const int count = RecordCount();
    for (int row = 0; row < count; ++row) {
        SetCurrentRecordIndex(row);
        TKnot* record = AKnot->AddKnot(QStringLiteral("Record"));
        for (TQelField* field : fields)
            if (!IsValueNotWrittenToKnot(field))
                field->SaveValue(record);
    }
    read.End();
}

// Adapts a knot to the callback form: each child of AKnot, in document order, is handed to the
// general import as one record.
void TQelTable::ImportFromXML(TKnot* AKnot, int* AWrittenCount, QStringList* ARefused)
{
    ImportFromXML(
        [AKnot](const std::function<void(TKnot&)>& AOnRecord) {
            for (TKnot* child = AKnot->FirstKnot(); child; child = child->NextSiblingKnot())
                AOnRecord(*child);
        },
        AWrittenCount, ARefused);
}

void TQelTable::ImportFromXML(const TKnotRecords& ARecords, int* AWrittenCount, QStringList* ARefused)
{
    if (AWrittenCount)
        *AWrittenCount = 0;
    // With a refusal list the table's write access is checked once before any record is read;
    // without one, refusals are not checked at all.
    if (ARefused)
        CheckWriteAccess(true);
    TIDs posted;
    // Starts at data field 1, unlike the export's 0: the import reads the ID itself from the "ID"
    // attribute and appends with it.
    const std::vector<TQelField*> fields = StoredFields(this, 1);
    // A single-record table takes every incoming record into its one record, so the last one read
    // wins; an empty single-record table takes nothing.
    const bool singleRecord = FOptions.Contains(qtoSingleRecordTable);
    // Notifications are locked before BeginUpdate; if BeginUpdate raises, the lock is undone at
    // once, because the cleanup steps below are never reached.
    LockNotifies();
    try {
        BeginUpdate();
    } catch (...) {
        UnlockNotifies(true);
        throw;
    }
    std::exception_ptr failure;
    // FImporting counts nested imports, so Loaded runs only when the outermost one ends.
    ++FImporting;
    try {
        // Every computer's replay skips an "Add" of an ID its table holds,
        // so such a record is skipped here too, at once.
        QSet<TID> seen;
        ARecords([&](TKnot& ARecord) {
            TKnot* child = &ARecord;
            if (singleRecord) {
                if (RecordCount() == 0)
                    return;
                SetCurrentRecordIndex(0);
                Edit();
            } else {
                const TID id = child->ReadStr(u"ID");
                // Skipped: a record without an ID, one whose ID came earlier in the same import
                // (seen), and one whose ID the table already holds. Each is logged and the import
                // goes on.
                if (id.isEmpty() || seen.contains(id) || FID->IndexOfID(id, 0) >= 0) {
                    WriteLogWarning(FTableName + QStringLiteral(".ImportFromXML.SkippedID ") + id);
                    return;
                }
                seen.insert(id);
                AppendWithID(id);
            }
            try {
                // The length check runs before any value is loaded; when it raises, the catch
                // below cancels the appended or edited record and the failure ends the import.
                CheckImportedTexts(this, fields, child, singleRecord ? Cur() : child->ReadStr(u"ID"));
                for (TQelField* field : fields)
                    field->LoadValue(child);
                if (ARefused) {
                    // A refused record is cancelled, listed as "ID - reason", and the import
                    // carries on with the next record.
                    const QString refusal = CurrentWriteRefusal();
                    if (!refusal.isEmpty()) {
                        ARefused->append(Cur() + QStringLiteral(" - ") + refusal);
                        Cancel();
                        return;
                    }
                }
                Post();
                // IDs are noted only after Post returns, so the count below never includes a
                // cancelled record.
                posted.append(Cur());
            } catch (...) {
                Cancel();
                throw;
            }
        });
    } catch (...) {
        // Only the first failure is kept; the cleanup below runs in any case and is rethrown at
        // the end.
        failure = std::current_exception();
    }
    --FImporting;
    // Runs one cleanup step and keeps its exception only when nothing failed before, so every step
    // runs even after an earlier step raises.
    auto step = [&failure](const std::function<void()>& AStep) {
        try {
            AStep();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    if (FImporting == 0)
        step([this] { Loaded(); });
    step([this] { EndUpdate(false); });
    step([this] { UnlockNotifies(true); });
    // For an ordinary table the count is of posted IDs still found after EndUpdate. For example, 3
    // posted and a commit that kept only one of them gives 1. A single-record table counts its
    // posts only when nothing failed.
    if (AWrittenCount) {
        // A commit that could not be written has left the table as its
        // files are: the records it holds now are the ones written.
        if (singleRecord)
            *AWrittenCount = failure ? 0 : int(posted.size());
        else
            for (const TID& id : posted)
                if (FID->IndexOfID(id, 0) >= 0)
                    ++*AWrittenCount;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// Global search

void TQelTable::FacadeSearch(const QString& ATextLower, const QString& ATextLatinLower,
    const QString& ATextCyrLower, const QString& ATextPhone, TFacadeSearchResultItems& AResultItems)
{
    // With FActualFrom set, only the records actual on today's program date are visited; otherwise
    // 0 is passed as the date.
    const TDateTime date = FActualFrom ? ProgramClockDate() : 0;
    TFacadeSearchFields searched;
    searched.Table = this;
    for (TQelField* field : FFields)
        if (FacadeSearchable(field))
            searched.Fields.push_back(field);
    // The outer pointer is kept and put back by the scope guard, also when the walk raises, so a
    // search of another table nested inside it still finds its own list.
    const TFacadeSearchFields* outer = GFacadeSearchFields;
    GFacadeSearchFields = &searched;
    const auto restore = qScopeGuard([outer] { GFacadeSearchFields = outer; });
    ForEachRead(
        [&]() {
            bool readable = false;
            // An access check that raises counts as no access; such a record is skipped, not
            // reported.
            try {
                readable = CurrentCheckReadAccess(false);
            } catch (const std::exception&) {
                readable = false;
            }
            if (!readable)
                return;
            if (TOwnedPtr<TFacadeSearchResultItem> item
                = FacadeSearchRecord(ATextLower, ATextLatinLower, ATextCyrLower, ATextPhone))
                AResultItems.push_back(std::move(item));
        },
        { feoNoSetWaitCursor }, date);
}

TOwnedPtr<TFacadeSearchResultItem> TQelTable::FacadeSearchRecord(const QString& ATextLower,
    const QString& ATextLatinLower, const QString& ATextCyrLower, const QString& ATextPhone)
{
    // Without a prepared list, for example when called outside FacadeSearch, every field is
    // filtered on each record.
    const bool known = GFacadeSearchFields && GFacadeSearchFields->Table == this;
    for (TQelField* field : known ? GFacadeSearchFields->Fields : FFields) {
        // Fields are tried in order; the first field that matches gives the record's one result
        // item.
        if ((!known && !FacadeSearchable(field)) || field->IsNull())
            continue;
        if (TOwnedPtr<TFacadeSearchResultItem> item
            = FacadeSearchField(field, ATextLower, ATextLatinLower, ATextCyrLower, ATextPhone))
            return item;
    }
    return nullptr;
}

TOwnedPtr<TFacadeSearchResultItem> TQelTable::FacadeSearchField(TQelField* AField, const QString& ATextLower,
    const QString& ATextLatinLower, const QString& ATextCyrLower, const QString& ATextPhone)
{
    QString prefix, found, suffix;
    bool hit = false;
    // The display text is tried first, then the field's additional values, and the first candidate
    // with a hit is used.
    QStringList candidates { AField->AsDisplayText() };
    candidates += AField->AdditValues();
    std::vector<int> map;
    const QString* texts[] = { &ATextLower, &ATextLatinLower, &ATextCyrLower };
    for (const QString& candidate : candidates) {
        // Most values hold none of the texts: that is told without making a
        // lower-case copy of the value.
        if (std::none_of(std::begin(texts), std::end(texts), [&candidate](const QString* AText) {
                return !AText->isEmpty() && candidate.contains(*AText, Qt::CaseInsensitive);
            }))
            continue;
        const QString lower = LowerWithMap(candidate, map);
        for (const QString* text : texts) {
            if (text->isEmpty())
                continue;
            const qsizetype position = lower.indexOf(*text);
            if (position < 0)
                continue;
            // The end is clamped to the lowered text, so the mapped end never indexes past the
            // map's final entry.
            const qsizetype lowerEnd = std::min(position + ATextLower.size(), lower.size());
            const int start = map.empty() ? int(position) : map[size_t(position)];
            // The end is kept at or after the start, so mid never gets a negative length.
            const int end = std::max(start, map.empty() ? int(lowerEnd) : map[size_t(lowerEnd)]);
            prefix = candidate.left(start);
            // Prefix and suffix are cut to FacadeContextLength before line breaks are replaced;
            // the cut text keeps "..." on the outer side.
            if (prefix.size() > FacadeContextLength)
                prefix = QStringLiteral("...") + TailOf(prefix, FacadeContextLength);
            found = candidate.mid(start, end - start);
            suffix = candidate.mid(end);
            if (suffix.size() > FacadeContextLength)
                suffix = HeadOf(suffix, FacadeContextLength) + QStringLiteral("...");
            prefix = WithoutLineBreaks(prefix);
            found = WithoutLineBreaks(found);
            suffix = WithoutLineBreaks(suffix);
            hit = true;
            break;
        }
        if (hit)
            break;
    }
    // The phone fallback runs only when no text matched, a phone text is given and the field is a
    // phone field. Its candidates are the normalised number and the normalised additional values.
    // The context is not cut, and Found is the search text itself.
    if (!hit && !ATextPhone.isEmpty()) {
        if (auto* phone = dynamic_cast<TQelPhoneField*>(AField)) {
            QStringList phones { phone->AsStrongPhoneNumber() };
            for (const QString& value : AField->AdditValues())
                phones << NormalizePhoneNumber(value);
            for (const QString& candidate : phones) {
                const qsizetype position = candidate.indexOf(ATextPhone);
                if (position < 0)
                    continue;
                prefix = candidate.left(position);
                found = ATextPhone;
                suffix = candidate.mid(position + ATextPhone.size());
                hit = true;
                break;
            }
        }
    }
    if (!hit)
        return nullptr;
    TOwnedPtr<TFacadeSearchResultItem> item = New<TFacadeSearchResultItem>(Cur());
    item->ImageIndex = CurrentImageIndex();
    item->DisplayName = CurrentDisplayName();
    item->Field = AField;
    item->Prefix = prefix;
    item->Found = found;
    item->Suffix = suffix;
    // The sort key is the creation moment as yyyyMMddHHmmss, so string order follows time order; a
    // null date or time adds 0. A table without that field sorts by display name.
    if (FCreateDateTime) {
        TDateTime moment = 0;
        if (!FCreateDateTime->Date()->IsNull())
            moment += FCreateDateTime->Date()->Value();
        if (!FCreateDateTime->Time()->IsNull())
            moment += FCreateDateTime->Time()->Value();
        item->Sort = DateTimeToQDateTime(moment).toString(QStringLiteral("yyyyMMddHHmmss"));
    } else {
        item->Sort = item->DisplayName;
    }
    return item;
}

// ---------------------------------------------------------------------------
// Footers

void TQelTable::FooterNormalBegin(TQelField* /*AField*/, std::unique_ptr<TQelFooterData>& AData)
{
    AData = std::make_unique<TQelFooterNormalData>();
}

void TQelTable::FooterNormalCurrent(TQelField* AField, TQelFooterData* AData)
{
    // Data of another footer kind is ignored here and in FooterNormalEnd.
    auto* data = dynamic_cast<TQelFooterNormalData*>(AData);
    if (!data)
        return;
    // Null values are only counted as empty.
    if (AField->IsNull()) {
        ++data->EmptyCount;
        return;
    }
    // A non-null value of a non-numeric field counts as filled but adds nothing to the sum,
    // minimum or maximum.
    ++data->FilledCount;
    double value = 0;
    if (auto* integer = dynamic_cast<TQelCustomIntegerField*>(AField))
        value = integer->Value();
    else if (auto* money = dynamic_cast<TQelCurrencyField*>(AField))
        value = money->Value().ToDouble();
    else if (auto* number = dynamic_cast<TQelFloatField*>(AField))
        value = number->Value();
    else
        return; // other fields are only counted
    // The first filled value sets both bounds, so their starting values never count.
    if (data->FilledCount == 1 || value < data->Minimum)
        data->Minimum = value;
    if (data->FilledCount == 1 || value > data->Maximum)
        data->Maximum = value;
    data->Sum += value;
}

void TQelTable::FooterNormalEnd(TQelField* AField, TQelFooterData* AData, QString& ASummary)
{
    auto* data = dynamic_cast<TQelFooterNormalData*>(AData);
    if (!data)
        return;
    // The two count lines always appear, followed by a blank line; the numeric lines follow only
    // when something was filled.
    const QString crlf = QStringLiteral("\r\n");
    auto line = [&](const TLocalizedText& ALabel, const QString& AValue) {
        return GetLocalizedString(ALabel) + QStringLiteral(": ") + AValue;
    };
    ASummary += line(SFooterFilled, IntToStrGrouped(data->FilledCount)) + crlf;
    ASummary += line(SFooterEmpty, IntToStrGrouped(data->EmptyCount)) + crlf + crlf;
    if (data->FilledCount <= 0)
        return;
    ASummary += line(SFooterSum, FooterNumber(AField, data->Sum)) + crlf;
    ASummary += line(SFooterMinimum, FooterNumber(AField, data->Minimum)) + crlf;
    ASummary += line(SFooterMaximum, FooterNumber(AField, data->Maximum)) + crlf;
    // The first average divides by every row, the second by filled rows only. For example, a sum
    // of 30 over 2 filled and 1 empty row gives 10 and 15.
    ASummary
        += line(SFooterAverageAll, FooterNumber(AField, data->Sum / (data->FilledCount + data->EmptyCount)))
        + crlf;
    // The last line has no trailing line break.
    ASummary += line(SFooterAverageFilled, FooterNumber(AField, data->Sum / data->FilledCount));
}

// ---------------------------------------------------------------------------
// Names and IDs

void TQelTable::FillNames(TStringListWithNumSort& ANames, bool ACheckReadAccess, TDateTime AActualOnDate)
{
    // Each record visited on AActualOnDate adds its display name paired with a new TIDObject
    // holding its ID; the list is sorted once at the end, not per insertion.
    ForEachRead(
        [&]() {
            if (ACheckReadAccess) {
                bool readable = false;
                // A check that raises counts as no access, and the record is left out.
                try {
                    readable = CurrentCheckReadAccess(false);
                } catch (const std::exception&) {
                    readable = false;
                }
                if (!readable)
                    return;
            }
            ANames.AddObject(CurrentDisplayName(), New<TIDObject>(Cur()));
        },
        { feoNoSetWaitCursor }, AActualOnDate);
    ANames.Sort();
}

TStringListWithNumSort* TQelTable::NamesAll()
{
    // Built on the first call, without access checks or a date, and returned from FNamesAll
    // afterwards; sorting is switched on only after filling.
    if (!FNamesAll) {
        auto names = std::make_unique<TStringListWithNumSort>();
        names->SetCaseSensitive(true);
        FillNames(*names, false, 0);
        names->SetSorted(true);
        FNamesAll = std::move(names);
    }
    return FNamesAll.get();
}

TStringListWithNumSort* TQelTable::NamesAccessed()
{
    // As NamesAll, but only records the user may read are included; cached separately in
    // FNamesAccessed.
    if (!FNamesAccessed) {
        auto names = std::make_unique<TStringListWithNumSort>();
        names->SetCaseSensitive(true);
        FillNames(*names, true, 0);
        names->SetSorted(true);
        FNamesAccessed = std::move(names);
    }
    return FNamesAccessed.get();
}

QString TQelTable::DisplayNameByID(const TID& AID)
{
    // An empty ID gives an empty string without opening a read bracket; an ID not found gives the
    // localised placeholder.
    if (AID.isEmpty())
        return QString();
    TReadBracket read(this);
    const QString name = Locate(AID) ? CurrentDisplayName() : GetLocalizedString(SRecordNotFoundName);
    // The bracket is closed before returning.
    read.End();
    return name;
}

QString TQelTable::DisplayNameByIDs(const TIDs& AIDs, const QString& ASeparator)
{
    // Names keep the order of AIDs, duplicates included; each ID not found gives the placeholder
    // in its place.
    if (AIDs.isEmpty())
        return QString();
    QStringList names;
    TReadBracket read(this);
    for (const TID& id : AIDs)
        names << (Locate(id) ? CurrentDisplayName() : GetLocalizedString(SRecordNotFoundName));
    read.End();
    return names.join(ASeparator);
}

TIDs TQelTable::CollectAll(TDateTime AActualOnDate)
{
    TIDs ids;
    // IDs are collected in the order ForEachRead visits the records actual on AActualOnDate.
    ForEachRead([&]() { ids.append(Cur()); }, { feoNoSetWaitCursor }, AActualOnDate);
    return ids;
}

Variant TQelTable::SummCurrency(TQelField* AField)
{
    // Starts as Null and adds each record's value with VariantSum; no date is passed, so
    // ForEachRead's default applies.
    Variant sum = Variant::Null();
    ForEachRead([&]() { sum = VariantSum(sum, AField->AsVariant()); }, { feoNoSetWaitCursor });
    return sum;
}
