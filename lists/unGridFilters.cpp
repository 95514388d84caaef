/*
 * Row filters for a grid: each TGridFilter subclass tests the table's current record, through one
 * or more fields, against one condition (text, date period, numeric or time interval, display
 * value, boolean, enumeration list or identifier set). TGridFilters owns the filters as node subs,
 * passes a record only if every filter of the asked kinds passes after its inversion, and batches
 * change reports under a lock count into one OnChange call that says whether the batch only
 * narrowed the condition. Setters call Changed, which reaches FilterChanged through Owner. The
 * list listens to its table so that a destroyed field leaves every filter, and Load and Save keep
 * values in TKnot keys, writing optional ones only when set.
 */
#include "lists/unGridFilters.h"

#include "common/cuDateUtils.h"
#include "common/cuFormatSettings.h"
#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"
#include "lists/unSearchText.h"

#include <QLocale>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

// "Itself" in the filter rules: the exact class, never a descendant.
template <class T> bool IsExactly(const TQelField* AField)
{
    // Compares dynamic types with typeid, so a subclass of T does not match and goes down the
    // generic path; a null field gives false.
    return AField && typeid(*AField) == typeid(T);
}

// Variants compared by value: Null equals only Null.
bool SameValue(const Variant& A, const Variant& B)
{
    // Null and Empty count as the same unset value, so SameValue(Null, Empty) is true; two set
    // values that VarCompareValue cannot compare count as different, so a setter then stores the
    // new one and reports a change.
    if (A.IsEmptyOrNull() || B.IsEmptyOrNull())
        return A.IsEmptyOrNull() == B.IsEmptyOrNull();
    try {
        return VarCompareValue(A, B) == vrEqual;
    } catch (const std::exception&) {
        return false;
    }
}

QString ReplaceYo(QString AText)
{
    // Each of two fixed characters is replaced by a fixed counterpart; Prepare applies this to the
    // filter text and WordsPass to the field text, both unless sgfoNoEE is set, so the two sides
    // are compared after the same substitution.
    AText.replace(QChar(0x0451), QChar(0x0435));
    AText.replace(QChar(0x0401), QChar(0x0415));
    return AText;
}

QStringList Lower(const QStringList& AWords)
{
    // Uses the default QLocale, the same one WordsPass lowers field text with, so the cached words
    // and the field text are lowered alike.
    const QLocale locale;
    QStringList result;
    for (const QString& word : AWords)
        result.append(locale.toLower(word));
    return result;
}

// The text of a field: its string value for string-based fields, else the
// text of its value.
QString FieldText(TQelField* AField)
{
    // A value that cannot be turned into text yields an empty string instead of throwing, so one
    // bad field fails its filter without breaking the scan of the other records.
    if (auto* stringBased = dynamic_cast<TQelCustomStringBasedField*>(AField))
        return stringBased->GetStringValue();
    try {
        return VariantToText(AField->AsVariant());
    } catch (const std::exception&) {
        return QString();
    }
}

TDateTime FieldDate(TQelField* AField)
{
    // Returns whole days with the time dropped, and 0 for no date: an exact date field that is
    // null gives 0, and for any other field its text is parsed, giving 0 when it is not a date.
    // Callers treat 0 as "no date".
    if (IsExactly<TQelDateField>(AField))
        return AField->IsNull() ? 0 : std::floor(static_cast<TQelDateField*>(AField)->ValueLocal());
    TDateTime date = 0;
    if (!TryTextToDate(FieldText(AField), date))
        return 0;
    return std::floor(date);
}

// ADate moved into AYear; 29 February becomes 1 March in a common year.
TDateTime MoveIntoYear(TDateTime ADate, int AYear)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(ADate, year, month, day);
    TDateTime result = 0;
    // Only 29 February can fail to encode, since every other month and day exists in every year:
    // 29 Feb 2024 moved into 2023 gives 1 Mar 2023.
    if (!TryEncodeDate(AYear, month, day, result))
        result = EncodeDate(AYear, 3, 1);
    return result;
}

std::vector<int> SortedUnique(std::vector<int> AValues)
{
    // Sorting and removing repeats gives one form per set, so SetValues sees {3,1,3} and {1,3} as
    // equal.
    std::sort(AValues.begin(), AValues.end());
    AValues.erase(std::unique(AValues.begin(), AValues.end()), AValues.end());
    return AValues;
}

QString JoinInts(const std::vector<int>& AValues)
{
    QStringList texts;
    for (int value : AValues)
        texts.append(QString::number(value));
    // Comma-separated, in the form TEnumGridFilter::Load splits back.
    return texts.join(QLatin1Char(','));
}

// Bool options written only when set.
struct TOptionName
{
    // Pairs an option with its key; Load reads each key with a default of false and Save writes
    // only the options that are set.
    TStringGridFilterOption Option;
    const char* Name;
};
constexpr TOptionName StringOptionNames[] = {
    { sgfoCaseSensitive, "CaseSensitive" },
    { sgfoStartOn, "StartOn" },
    { sgfoFullValue, "FullValue" },
    { sgfoContainsAllWords, "ContainsAllWords" },
    { sgfoContainsAnyWords, "ContainsAnyWords" },
    { sgfoNoEE, "NoEE" },
};

} // namespace

// ---------------------------------------------------------------------------
// TGridFilter

TGridFilters* TGridFilter::Filters() const
{
    // Null when the owner is missing or is not a TGridFilters; Changed then reports nothing.
    // Adoption into a list is reported separately through SubLocationChanged.
    return dynamic_cast<TGridFilters*>(Owner());
}

void TGridFilter::Changed(const TGridFilterChanges& AChanges)
{
    if (TGridFilters* filters = Filters())
        filters->FilterChanged(AChanges);
}

void TGridFilter::ValueAttribChanged()
{
    // A change of fields or inversion matters only to a filter that holds a value, since one
    // without a value passes every record.
    if (HasFilterValue())
        Changed({ gfcChanged });
}

void TGridFilter::SetFields(const std::vector<TQelField*>& AFields)
{
    // Reports even when the list is the same, as no comparison is made.
    FFields = AFields;
    ValueAttribChanged();
}

void TGridFilter::SetInverted(bool AValue)
{
    if (FInverted == AValue)
        return;
    FInverted = AValue;
    ValueAttribChanged();
}

// Removes only the first match and reports nothing; FieldDestroying does the reporting and frees
// the filter when no field is left.
bool TGridFilter::RemoveField(TQelField* AField)
{
    auto it = std::find(FFields.begin(), FFields.end(), AField);
    if (it == FFields.end())
        return false;
    FFields.erase(it);
    return true;
}

void TGridFilter::Assign(const TGridFilter* ASource)
{
    // Copies only the base state, sharing the same field pointers as the source; subclass Assign
    // methods call this first and then copy their own value without reporting.
    FFields = ASource->FFields;
    FInverted = ASource->FInverted;
}

void TGridFilter::Load(const TKnot* AKnot)
{
    // Fields are not persisted, only the inversion, and it is set directly without a report; the
    // subclasses load their values through setters, which do report.
    FInverted = AKnot->ReadBool(u"Inverted", false);
}

void TGridFilter::Save(TKnot* AKnot) const
{
    if (FInverted)
        AKnot->WriteBool(QStringLiteral("Inverted"), true);
}

// In all-fields mode the first failing field decides, otherwise the first passing one; with no
// fields it returns `all`, true in all-fields mode and false otherwise. Inversion is applied by
// TGridFilters::CurrentAcceptedOf, not here.
bool TGridFilter::CurrentVerdict()
{
    if (!HasFilterValue())
        return true;
    const bool all = AllFieldsMustPass();
    for (TQelField* field : FFields) {
        const bool passed = FieldVerdict(field);
        if (all && !passed)
            return false;
        if (!all && passed)
            return true;
    }
    return all;
}

bool TGridFilter::FieldVerdict(TQelField* AField)
{
    TQelTable* table = AField->Table();
    TQelRefField* parentField = table ? table->TreeParentField() : nullptr;
    // Without foFilterByParentRecord, without a tree parent field, or on a record that has no
    // parent, the field is tested on the current record itself.
    if (!AField->HasOption(foFilterByParentRecord) || !parentField || parentField->IsNull())
        return CurrentAcceptedField(AField);

    // The topmost ancestor decides; a missing parent or a cycle in shared
    // data fails the field.
    table->BeginRead();
    // Guard object: EndRead runs on every return, including when Locate throws.
    struct TEndRead
    {
        TQelTable* Table;
        ~TEndRead() { Table->EndRead(); }
    } endRead { table };
    // Seeded with the starting record so that a chain leading back to it stops: for A→B→A, B is
    // located and added, then A is found in the set and the field fails.
    QSet<TID> visited { table->Cur() };
    // Each Locate moves the current record one level up; the loop ends at a record whose parent is
    // empty, so CurrentAcceptedField then reads the topmost ancestor's values.
    for (TID parent = parentField->Value(); !parent.isEmpty(); parent = parentField->Value()) {
        if (visited.contains(parent) || !table->Locate(parent))
            return false;
        visited.insert(parent);
    }
    return CurrentAcceptedField(AField);
}

// ---------------------------------------------------------------------------
// Empty and not empty

bool TEmptyGridFilter::CurrentAcceptedField(TQelField* AField)
{
    // Null counts as empty here; the not-empty filter uses HasValue instead.
    return AField->IsNull();
}

bool TNotEmptyGridFilter::CurrentAcceptedField(TQelField* AField)
{
    return AField->HasValue();
}

// ---------------------------------------------------------------------------
// TStringGridFilter

void TStringGridFilter::SetText(const QString& AValue)
{
    if (FText == AValue)
        return;
    // Counts as stricter when the old text was empty or the new one extends it case-sensitively:
    // "ab" to "abc" is stricter, "abc" to "ab" is not. Prepare runs before the report so that
    // listeners refilter with the rebuilt caches.
    const bool stricter = FText.isEmpty() || AValue.startsWith(FText, Qt::CaseSensitive);
    FText = AValue;
    Prepare();
    if (stricter)
        Changed({ gfcChanged, gfcMoreStrictCondition });
    else
        Changed({ gfcChanged });
}

void TStringGridFilter::SetOptions(const TStringGridFilterOptions& AValue)
{
    // Rebuilds the caches every time, but reports only when the filter holds a value.
    if (FOptions == AValue)
        return;
    FOptions = AValue;
    Prepare();
    ValueAttribChanged();
}

void TStringGridFilter::Prepare()
{
    // Builds the parallel lists WordsPass reads by index: the words (or the whole text as one
    // item), their lower-case forms, each word converted by TextToLatinKeyboardLayout and
    // TextToCyrKeyboardLayout with lower-case forms of both, and the PhoneToDigits form of the
    // whole text.
    const QString text = FOptions.Contains(sgfoNoEE) ? FText : ReplaceYo(FText);
    if (FOptions.Contains(sgfoContainsAllWords) || FOptions.Contains(sgfoContainsAnyWords)) {
        FCachedText = TSearchText::GetWords(text, false);
        // A text with no words still gets one empty word, so the match loop runs once; an empty
        // word is found at the start of, or inside, any text.
        if (FCachedText.isEmpty())
            FCachedText.append(QString());
    } else {
        FCachedText = QStringList { text };
    }
    FCachedTextLower = Lower(FCachedText);
    FCachedTextLatin.clear();
    FCachedTextCyr.clear();
    for (const QString& word : FCachedText) {
        FCachedTextLatin.append(TSearchText::TextToLatinKeyboardLayout(word));
        FCachedTextCyr.append(TSearchText::TextToCyrKeyboardLayout(word));
    }
    FCachedTextLatinLower = Lower(FCachedTextLatin);
    FCachedTextCyrLower = Lower(FCachedTextCyr);
    // A non-empty result switches exact phone fields to digit matching in CurrentAcceptedField.
    FCachedTextPhone = PhoneToDigits(text);
}

bool TStringGridFilter::WordsPass(QString AText) const
{
    // A field text shorter than the whole filter text is rejected at once, except in any-words
    // mode when that text is not empty, because a single short word can still match there: with
    // filter text "abc", the text "ab" is rejected.
    if (AText.size() < FText.size() && !(FOptions.Contains(sgfoContainsAnyWords) && !AText.isEmpty()))
        return false;
    if (!FOptions.Contains(sgfoNoEE))
        AText = ReplaceYo(AText);
    const bool caseSensitive = FOptions.Contains(sgfoCaseSensitive);
    // Lowered with the default locale so that it can meet the lower-case caches built by Prepare.
    if (!caseSensitive)
        AText = QLocale().toLower(AText);
    // The three lists are parallel: item i of each is the same word in its typed form and its two
    // layout conversions.
    const QStringList& words = caseSensitive ? FCachedText : FCachedTextLower;
    const QStringList& latin = caseSensitive ? FCachedTextLatin : FCachedTextLatinLower;
    const QStringList& cyr = caseSensitive ? FCachedTextCyr : FCachedTextCyrLower;
    const bool all = FOptions.Contains(sgfoContainsAllWords);
    for (qsizetype i = 0; i < words.size(); ++i) {
        bool matched;
        // Order of precedence: sgfoFullValue wins over sgfoStartOn, which wins over a plain
        // contains test. Full-value matching compares only the typed word, while the other two
        // modes also accept the word converted to either keyboard layout.
        if (FOptions.Contains(sgfoFullValue))
            matched = AText == words[i];
        else if (FOptions.Contains(sgfoStartOn))
            matched = AText.startsWith(words[i]) || AText.startsWith(latin[i]) || AText.startsWith(cyr[i]);
        else
            matched = AText.contains(words[i]) || AText.contains(latin[i]) || AText.contains(cyr[i]);
        // Same all/any logic as CurrentVerdict; with neither word option there is one item and
        // `all` is false, so the result is whether that item matched.
        if (all && !matched)
            return false;
        if (!all && matched)
            return true;
    }
    return all;
}

bool TStringGridFilter::TextPasses(QString AText, bool APhoneMode) const
{
    if (APhoneMode) {
        const QString digits = PhoneToDigits(AText);
        // The field's digits must include the filter's digits as one run: with filter digits 123,
        // a field whose digits are 4412399 passes and one whose digits are 1203 fails.
        return digits.size() >= FCachedTextPhone.size() && digits.contains(FCachedTextPhone);
    }
    return WordsPass(std::move(AText));
}

bool TStringGridFilter::CurrentAcceptedField(TQelField* AField)
{
    // Phone matching applies only to exact TQelPhoneField fields, and only when the filter text
    // has a non-empty digit form.
    const bool phoneMode = !FCachedTextPhone.isEmpty() && IsExactly<TQelPhoneField>(AField);
    const QString text = FieldText(AField);
    if (TextPasses(text, phoneMode))
        return true;
    // The display text is tried only when it differs from the stored text, which saves a second
    // identical test.
    const QString display = AField->AsDisplayText();
    if (display != text && TextPasses(display, phoneMode))
        return true;
    // Additional values are tried only when they contain a digit, and each is first passed through
    // NormalizePhoneNumber.
    for (const QString& value : AField->AdditValues()) {
        if (std::any_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); })
            && TextPasses(NormalizePhoneNumber(value), phoneMode))
            return true;
    }
    return false;
}

void TStringGridFilter::Assign(const TGridFilter* ASource)
{
    TGridFilter::Assign(ASource);
    // Copies the text and options and rebuilds the caches directly, with no report.
    if (auto* source = dynamic_cast<const TStringGridFilter*>(ASource)) {
        FText = source->FText;
        FOptions = source->FOptions;
        Prepare();
    }
}

void TStringGridFilter::Load(const TKnot* AKnot)
{
    TGridFilter::Load(AKnot);
    // The text is applied under the current options and then the options are replaced, so the
    // caches may be rebuilt twice and both steps may report; a missing option key clears that
    // option.
    SetText(AKnot->ReadStr(u"Text"));
    TStringGridFilterOptions options;
    for (const TOptionName& item : StringOptionNames)
        if (AKnot->ReadBool(QString::fromLatin1(item.Name), false))
            options.Include(item.Option);
    SetOptions(options);
}

void TStringGridFilter::Save(TKnot* AKnot) const
{
    TGridFilter::Save(AKnot);
    // The text is always written, even when empty; the options only when set.
    AKnot->WriteStr(QStringLiteral("Text"), FText);
    for (const TOptionName& item : StringOptionNames)
        if (FOptions.Contains(item.Option))
            AKnot->WriteBool(QString::fromLatin1(item.Name), true);
}

// ---------------------------------------------------------------------------
// TDateGridFilter

TDateGridFilter::TDateGridFilter()
{
    // Derives FPeriod from the initial code so that the filter can test records before any setter
    // runs.
    UpdatePeriod();
}

void TDateGridFilter::UpdatePeriod()
{
    // Code 1 gives a default-constructed period; every other code, including 0 for FCustomPeriod,
    // is turned into a period by PeriodKindToPeriod.
    if (FDateFastFilter == 1)
        FPeriod = TDatePeriod();
    else
        PeriodKindToPeriod(FDateFastFilter, true, FCustomPeriod, FPeriod);
}

void TDateGridFilter::SetDateFastFilter(int AValue)
{
    // An unchanged code returns early, which is why UpdateByDateChange passes through 0 to force
    // recomputing the period.
    if (FDateFastFilter == AValue)
        return;
    FDateFastFilter = AValue;
    UpdatePeriod();
    Changed({ gfcChanged });
}

void TDateGridFilter::SetCustomPeriod(const TDatePeriod& APeriod)
{
    // Skipped only when the filter is already custom with the same bounds; otherwise the code
    // always becomes 0.
    if (FDateFastFilter == 0 && FCustomPeriod.Start == APeriod.Start
        && FCustomPeriod.Finish == APeriod.Finish)
        return;
    FCustomPeriod = APeriod;
    FDateFastFilter = 0;
    UpdatePeriod();
    Changed({ gfcChanged });
}

bool TDateGridFilter::CurrentAcceptedField(TQelField* AField)
{
    // With two fields, the record holds a range from the first field to the second, and passes
    // when it overlaps the period, each period bound being open when it is 0. For a period of 1–31
    // March, a record from 20 Feb to 5 Mar passes. A record missing either date fails.
    if (Fields().size() == 2) {
        const TDateTime start = FieldDate(AField);
        const TDateTime finish = FieldDate(Fields()[1]);
        if (start == 0 || finish == 0)
            return false;
        if (FPeriod.Start != 0 && finish < FPeriod.Start)
            return false;
        if (FPeriod.Finish != 0 && start > FPeriod.Finish)
            return false;
        return true;
    }
    const TDateTime date = FieldDate(AField);
    if (date == 0)
        return false;
    // Without foDateOverYears the date, already a whole day, must simply lie inside the period.
    if (!AField->HasOption(foDateOverYears))
        return FPeriod.Contains(date);
    // An infinite period passes every record that has a date.
    if (FPeriod.IsInifinity())
        return true;
    // Moved into every year the period touches, so a period across the
    // year end keeps the dates after New Year.
    int startYear = 0, finishYear = 0, month = 0, day = 0;
    // For a period from 20 Dec 2023 to 10 Jan 2024 and the date 5 Jan 1990, the years 2023 and
    // 2024 are tried: 5 Jan 2023 lies outside, 5 Jan 2024 inside, so the record passes. The bounds
    // are floored so the whole last day counts; month and day are only scratch.
    DecodeDate(FPeriod.Start, startYear, month, day);
    DecodeDate(FPeriod.Finish, finishYear, month, day);
    for (int year = startYear; year <= finishYear; ++year) {
        const TDateTime moved = MoveIntoYear(date, year);
        if (moved >= std::floor(FPeriod.Start) && moved <= std::floor(FPeriod.Finish))
            return true;
    }
    return false;
}

void TDateGridFilter::Assign(const TGridFilter* ASource)
{
    TGridFilter::Assign(ASource);
    if (auto* source = dynamic_cast<const TDateGridFilter*>(ASource)) {
        // Copies the code, the custom bounds and the computed period as they stand, without
        // recomputing or reporting.
        FDateFastFilter = source->FDateFastFilter;
        FCustomPeriod = source->FCustomPeriod;
        FPeriod = source->FPeriod;
    }
}

void TDateGridFilter::Load(const TKnot* AKnot)
{
    TGridFilter::Load(AKnot);
    // A missing key reads as code 1. Code 0 restores the custom period from stored dates, missing
    // ones reading as 0. Either way a setter runs and may report.
    const int code = AKnot->ReadInt(u"DateFastFilter", 1);
    if (code == 0)
        SetCustomPeriod(MakeDatePeriod(AKnot->ReadDate(u"CustomFrom", 0), AKnot->ReadDate(u"CustomTo", 0)));
    else
        SetDateFastFilter(code);
}

void TDateGridFilter::Save(TKnot* AKnot) const
{
    TGridFilter::Save(AKnot);
    AKnot->WriteInt(QStringLiteral("DateFastFilter"), FDateFastFilter);
    // Custom bounds are saved whatever the code is, so a custom period chosen earlier is still
    // there after switching to another code; zero bounds are left out.
    if (FCustomPeriod.Start != 0)
        AKnot->WriteDate(QStringLiteral("CustomFrom"), FCustomPeriod.Start);
    if (FCustomPeriod.Finish != 0)
        AKnot->WriteDate(QStringLiteral("CustomTo"), FCustomPeriod.Finish);
}

// ---------------------------------------------------------------------------
// Intervals

void TCustomIntervalGridFilter::SetValueFrom(const Variant& AValue)
{
    // Empty is stored as Null, so both unset forms are one value: setting Empty while Null is held
    // finds SameValue true and changes nothing.
    if (SameValue(FValueFrom, AValue))
        return;
    FValueFrom = AValue.IsEmpty() ? Variant::Null() : AValue;
    Changed({ gfcChanged });
}

void TCustomIntervalGridFilter::SetValueTo(const Variant& AValue)
{
    if (SameValue(FValueTo, AValue))
        return;
    FValueTo = AValue.IsEmpty() ? Variant::Null() : AValue;
    Changed({ gfcChanged });
}

Variant TCustomIntervalGridFilter::FieldValue(TQelField* AField)
{
    // Null fields give Null, which rejects the record. Exact date fields give their local value as
    // a whole day, exact time fields their local value, both as date variants, so the millisecond
    // rounding applies; every other field gives its raw variant.
    if (AField->IsNull())
        return Variant::Null();
    if (IsExactly<TQelDateField>(AField))
        return Variant::FromDate(std::floor(static_cast<TQelDateField*>(AField)->ValueLocal()));
    if (IsExactly<TQelTimeField>(AField))
        return Variant::FromDate(static_cast<TQelTimeField*>(AField)->ValueLocal());
    return AField->AsVariant();
}

Variant TTimeGridFilter::FieldValue(TQelField* AField)
{
    // Only string fields are parsed here; every other field takes the base conversion.
    auto* stringField = dynamic_cast<TQelCustomStringField*>(AField);
    if (!stringField)
        return TCustomIntervalGridFilter::FieldValue(AField);
    if (AField->IsNull())
        return Variant::Null();
    // A text that is no time reads as midnight.
    const QString text = stringField->Value().trimmed();
    // Tries the short time format from FormatSettings, then H:mm:ss, then H:mm. "9:30" gives
    // 34200000 ms, and 34200000 / 86400000 = 0.395833 of a day.
    QTime time = QTime::fromString(text, FormatSettings().ShortTimeFormat);
    if (!time.isValid())
        time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text, QStringLiteral("H:mm"));
    return Variant::FromDate(time.isValid() ? time.msecsSinceStartOfDay() / 86400000.0 : 0.0);
}

bool TCustomIntervalGridFilter::CurrentAcceptedField(TQelField* AField)
{
    const Variant value = FieldValue(AField);
    // A record with no value fails even when both bounds are unset.
    if (value.IsEmptyOrNull())
        return false;
    // Dates and times compare to the millisecond: a local time converted
    // from GMT may lie a hair below the minute it shows.
    const bool moment = value.Kind() == vkDate;
    auto number = [moment](const Variant& AValue) {
        const double result = VariantToFloat(AValue);
        // Rounding to whole milliseconds: 0.4999999999 days × 86400000 = 43199999.99, which rounds
        // to 43200000, exactly 0.5, so noon passes a bound set at noon. The bounds are rounded
        // too, but only when the field value is a date.
        return moment ? std::round(result * 86400000.0) / 86400000.0 : result;
    };
    // A value or bound that cannot be converted to a number rejects the record.
    try {
        const double current = number(value);
        // Both bounds are inclusive, and an unset bound leaves that side open.
        if (!FValueFrom.IsEmptyOrNull() && current < number(FValueFrom))
            return false;
        if (!FValueTo.IsEmptyOrNull() && current > number(FValueTo))
            return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TCustomIntervalGridFilter::Assign(const TGridFilter* ASource)
{
    TGridFilter::Assign(ASource);
    if (auto* source = dynamic_cast<const TCustomIntervalGridFilter*>(ASource)) {
        FValueFrom = source->FValueFrom;
        FValueTo = source->FValueTo;
    }
}

void TCustomIntervalGridFilter::Load(const TKnot* AKnot)
{
    TGridFilter::Load(AKnot);
    // A missing key sets the bound to Null; a stored bound comes back as a floating-point variant,
    // whatever kind it was saved from.
    SetValueFrom(
        AKnot->HasParam(u"ValueFrom") ? Variant(AKnot->ReadFloat(u"ValueFrom", 0)) : Variant::Null());
    SetValueTo(AKnot->HasParam(u"ValueTo") ? Variant(AKnot->ReadFloat(u"ValueTo", 0)) : Variant::Null());
}

void TCustomIntervalGridFilter::Save(TKnot* AKnot) const
{
    TGridFilter::Save(AKnot);
    // Both writes share one try block, so if the lower bound cannot be converted the error is
    // logged and the upper bound is not written either.
    try {
        if (!FValueFrom.IsEmptyOrNull())
            AKnot->WriteFloat(QStringLiteral("ValueFrom"), VariantToFloat(FValueFrom));
        if (!FValueTo.IsEmptyOrNull())
            AKnot->WriteFloat(QStringLiteral("ValueTo"), VariantToFloat(FValueTo));
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("GridFilters.Save"), E);
    }
}

// ---------------------------------------------------------------------------
// Value, Boolean, enumeration

void TValueGridFilter::SetValue(const Variant& AValue)
{
    if (SameValue(FValue, AValue))
        return;
    // Stores the value as given, so Empty and Null are both kept as they come, and SameValue
    // treats them alike.
    FValue = AValue;
    Changed({ gfcChanged });
}

bool TValueGridFilter::CurrentAcceptedField(TQelField* AField)
{
    // Compares against the display variant, not the stored value; through SameValue an unset
    // FValue matches only fields whose display variant is Null or empty.
    return SameValue(AField->AsDisplayVariant(), FValue);
}

void TValueGridFilter::Assign(const TGridFilter* ASource)
{
    TGridFilter::Assign(ASource);
    if (auto* source = dynamic_cast<const TValueGridFilter*>(ASource))
        FValue = source->FValue;
}

void TBooleanGridFilter::SetValue(bool AValue)
{
    if (FValue == AValue)
        return;
    FValue = AValue;
    Changed({ gfcChanged });
}

bool TBooleanGridFilter::CurrentAcceptedField(TQelField* AField)
{
    // Exact boolean fields use their own value; every other field has its text read by TextToBool.
    const bool value = IsExactly<TQelBooleanField>(AField) ? static_cast<TQelBooleanField*>(AField)->Value()
                                                           : TextToBool(FieldText(AField));
    return value == FValue;
}

void TBooleanGridFilter::Assign(const TGridFilter* ASource)
{
    TGridFilter::Assign(ASource);
    if (auto* source = dynamic_cast<const TBooleanGridFilter*>(ASource))
        FValue = source->FValue;
}

void TBooleanGridFilter::Load(const TKnot* AKnot)
{
    TGridFilter::Load(AKnot);
    // A missing key reads as false.
    SetValue(AKnot->ReadBool(u"Value", false));
}

void TBooleanGridFilter::Save(TKnot* AKnot) const
{
    TGridFilter::Save(AKnot);
    AKnot->WriteBool(QStringLiteral("Value"), FValue);
}

void TEnumGridFilter::SetValues(const std::vector<int>& AValues)
{
    // Order and repeats are ignored when checking for a change, but FValues keeps the list as
    // given.
    if (SortedUnique(FValues) == SortedUnique(AValues))
        return;
    FValues = AValues;
    Changed({ gfcChanged });
}

bool TEnumGridFilter::CurrentAcceptedField(TQelField* AField)
{
    // An empty list rejects every record; so does a null field or a value that cannot be read as
    // an integer.
    if (FValues.empty() || AField->IsNull())
        return false;
    int value = 0;
    try {
        value = VariantToInt(AField->AsVariant());
    } catch (const std::exception&) {
        return false;
    }
    return std::find(FValues.begin(), FValues.end(), value) != FValues.end();
}

void TEnumGridFilter::Assign(const TGridFilter* ASource)
{
    TGridFilter::Assign(ASource);
    if (auto* source = dynamic_cast<const TEnumGridFilter*>(ASource))
        FValues = source->FValues;
}

void TEnumGridFilter::Load(const TKnot* AKnot)
{
    TGridFilter::Load(AKnot);
    std::vector<int> values;
    // Items that are not integers are skipped: "1, x,3" loads as {1, 3}.
    for (const QString& text : AKnot->ReadStr(u"Values").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (ok)
            values.push_back(value);
    }
    SetValues(values);
}

void TEnumGridFilter::Save(TKnot* AKnot) const
{
    TGridFilter::Save(AKnot);
    AKnot->WriteStr(QStringLiteral("Values"), JoinInts(FValues));
}

// ---------------------------------------------------------------------------
// TRefGridFilter

void TRefGridFilter::SetIDs(const TIDs& AValue)
{
    // Compared with IDsSameSet, so an equal set in another order reports nothing.
    if (IDsSameSet(FIDs, AValue))
        return;
    FIDs = AValue;
    Changed({ gfcChanged });
}

void TRefGridFilter::SetMode(TArrayGridFilterMode AValue)
{
    if (FMode == AValue)
        return;
    FMode = AValue;
    Changed({ gfcChanged });
}

bool TRefGridFilter::CurrentAcceptedField(TQelField* AField)
{
    // An empty identifier set rejects every record, whatever the mode.
    if (FIDs.isEmpty())
        return false;
    // Exact ID fields test membership only, ignoring the mode; exact single reference fields
    // invert membership in the two exclude modes; reference-list fields take each mode separately.
    if (IsExactly<TQelIDField>(AField))
        return IDsContains(FIDs, static_cast<TQelIDField*>(AField)->Value());
    if (IsExactly<TQelRefField>(AField)) {
        const bool contained = IDsContains(FIDs, static_cast<TQelRefField*>(AField)->Value());
        return (FMode == agfmExclude || FMode == agfmExcludeAll) ? !contained : contained;
    }
    // Any other kind of field rejects the record.
    auto* refs = dynamic_cast<TQelRefsField*>(AField);
    if (!refs)
        return false;
    const TIDs list = refs->Value();
    switch (FMode) {
    case agfmInclude:
        return IDsIntersect(list, FIDs);
    case agfmEqual:
        return IDsSameSet(list, FIDs);
    case agfmExclude:
        return !IDsIntersect(list, FIDs);
    case agfmIncludeAll:
        return IDsContainsAll(list, FIDs);
    case agfmExcludeAll:
        return !IDsContainsAll(list, FIDs);
    }
    return false;
}

void TRefGridFilter::Assign(const TGridFilter* ASource)
{
    TGridFilter::Assign(ASource);
    if (auto* source = dynamic_cast<const TRefGridFilter*>(ASource)) {
        FIDs = source->FIDs;
        FMode = source->FMode;
    }
}

void TRefGridFilter::Load(const TKnot* AKnot)
{
    TGridFilter::Load(AKnot);
    SetIDs(CommaTextToIDs(AKnot->ReadStr(u"IDs")));
    const int mode = AKnot->ReadInt(u"Mode", 0);
    // A stored mode outside the known range keeps the current mode.
    if (mode >= agfmInclude && mode <= agfmExcludeAll)
        SetMode(TArrayGridFilterMode(mode));
}

void TRefGridFilter::Save(TKnot* AKnot) const
{
    TGridFilter::Save(AKnot);
    AKnot->WriteStr(QStringLiteral("IDs"), IDsToCommaText(FIDs));
    AKnot->WriteInt(QStringLiteral("Mode"), int(FMode));
}

// ---------------------------------------------------------------------------
// TGridFilters

void TGridFilters::BeforeDestruction()
{
    // Detaching from the table and dropping the callbacks before the base teardown means no table
    // notice or change callback reaches a list being destroyed.
    SetTable(nullptr);
    FOnChange = nullptr;
    FOnInserting = nullptr;
    FOnRemoved = nullptr;
    TNode::BeforeDestruction();
}

void TGridFilters::SetTable(TQelTable* AValue)
{
    if (FTable == AValue)
        return;
    // The same listener value is built for unregistering from the old table and registering with
    // the new one.
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TGridFilters::TableNotify);
    if (FTable)
        FTable->UnregisterListener(listener);
    FTable = AValue;
    if (FTable)
        FTable->RegisterListener(listener);
}

void TGridFilters::TableNotify(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    switch (ANotify) {
    // The table's notices 2 and 3 open and close an update on the list, so filter changes made in
    // between are reported once, by the EndUpdate that brings the count to zero.
    case 2:
        BeginUpdate();
        break;
    case 3:
        EndUpdate();
        break;
    case QelNotifyFieldDestroying:
        FieldDestroying(reinterpret_cast<TQelField*>(AParam1));
        break;
    default:
        break;
    }
}

void TGridFilters::FieldDestroying(TQelField* AField)
{
    BeginUpdate();
    // The next sibling is taken before FreeObject, so the loop survives freeing the current
    // filter; a filter left with no field is freed.
    for (TNode* node = FirstSub(); node;) {
        auto* filter = static_cast<TGridFilter*>(node);
        node = node->NextSibling();
        if (!filter->RemoveField(AField))
            continue;
        // Reported even when the filter holds no value, since the field is gone whatever the
        // filter's state.
        filter->Changed({ gfcChanged });
        if (filter->Fields().empty())
            FreeObject(filter);
    }
    EndUpdate();
}

void TGridFilters::FilterChanged(const TGridFilterChanges& AChanges)
{
    // A batch stays stricter only while every part of it is: {changed, stricter} followed by
    // {changed} drops the flag, and {changed} followed by {changed, stricter} never gains it. The
    // empty set that EndUpdate sends touches neither.
    TGridFilterChanges changes = AChanges;
    if (changes.Contains(gfcMoreStrictCondition) && !FChanges.IsEmpty()
        && !FChanges.Contains(gfcMoreStrictCondition))
        changes.Exclude(gfcMoreStrictCondition);
    if (FChanges.Contains(gfcMoreStrictCondition) && !changes.IsEmpty()
        && !changes.Contains(gfcMoreStrictCondition))
        FChanges.Exclude(gfcMoreStrictCondition);
    FChanges += changes;
    // While locked, changes only accumulate in FChanges.
    if (FLockCount > 0)
        return;
    // Copied and cleared before OnChange, so changes made by the handler form a new batch instead
    // of being lost.
    const TGridFilterChanges pending = FChanges;
    FChanges.Clear();
    // OnChange runs only when something changed; its flag tells whether the whole batch only
    // narrowed the condition.
    if (pending.Contains(gfcChanged) && FOnChange)
        FOnChange(this, pending.Contains(gfcMoreStrictCondition));
}

void TGridFilters::EndUpdate()
{
    // An EndUpdate with no matching BeginUpdate is logged and ignored, so the count never goes
    // below zero.
    if (FLockCount <= 0) {
        WriteLogError(QStringLiteral("GridFilters.EndUpdate LockCount"));
        return;
    }
    // Reaching zero flushes what accumulated, using an empty change set.
    if (--FLockCount == 0)
        FilterChanged({});
}

void TGridFilters::SubLocationChanging(TNode* ASub, TNode* AInsertBefore)
{
    // Anything that is not a filter is refused before the base class moves it; OnInserting runs
    // only for a filter coming from outside this list, not for one moved within it.
    auto* filter = dynamic_cast<TGridFilter*>(ASub);
    if (!filter)
        throw ENodeError(QStringLiteral("A filter list holds only filters, not %1").arg(ASub->ClassName()));
    TNode::SubLocationChanging(ASub, AInsertBefore);
    if (ASub->Owner() != this && FOnInserting)
        FOnInserting(this, filter);
}

void TGridFilters::SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub)
{
    TNode::SubLocationChanged(AAddedSub, ARemovedSub);
    if (AAddedSub) {
        // Added or moved: stricter when it holds a condition; an empty
        // filter changes nothing.
        if (static_cast<TGridFilter*>(AAddedSub)->HasFilterValue())
            FilterChanged({ gfcChanged, gfcMoreStrictCondition });
    } else if (ARemovedSub) {
        // OnRemoved runs before the change is reported; a removal never counts as stricter.
        if (FOnRemoved)
            FOnRemoved(this, static_cast<TGridFilter*>(ARemovedSub));
        FilterChanged({ gfcChanged });
    }
}

TBooleanGridFilter* TGridFilters::Add(TQelBooleanField* AField, bool AValue, TGridFilterKind AKind)
{
    // Each Add configures the filter before AdoptSub and returns the adopted pointer; the adoption
    // itself reports the filter as stricter when it holds a value.
    auto filter = TGridFilter::CreateEx<TBooleanGridFilter>(AKind);
    filter->SetField(AField);
    filter->SetValue(AValue);
    return AdoptSub(std::move(filter));
}

TRefGridFilter* TGridFilters::Add(
    TQelCustomRefField* AField, const TID& AID, TGridFilterKind AKind, TArrayGridFilterMode AMode)
{
    // A single identifier is wrapped as a one-item set.
    return Add(AField, IDsFromID(AID), AKind, AMode);
}

TRefGridFilter* TGridFilters::Add(
    TQelCustomRefField* AField, const TIDs& AIDs, TGridFilterKind AKind, TArrayGridFilterMode AMode)
{
    auto filter = TGridFilter::CreateEx<TRefGridFilter>(AKind);
    filter->SetField(AField);
    filter->SetIDs(AIDs);
    filter->SetMode(AMode);
    return AdoptSub(std::move(filter));
}

TDateGridFilter* TGridFilters::Add(TQelField* AField, int ADateFastFilter, TGridFilterKind AKind)
{
    auto filter = TGridFilter::CreateEx<TDateGridFilter>(AKind);
    filter->SetField(AField);
    filter->SetDateFastFilter(ADateFastFilter);
    return AdoptSub(std::move(filter));
}

TEnumGridFilter* TGridFilters::Add(TQelEnumField* AField, int AValue, TGridFilterKind AKind)
{
    return Add(AField, std::vector<int> { AValue }, AKind);
}

TEnumGridFilter* TGridFilters::Add(
    TQelEnumField* AField, const std::vector<int>& AValues, TGridFilterKind AKind)
{
    auto filter = TGridFilter::CreateEx<TEnumGridFilter>(AKind);
    filter->SetField(AField);
    filter->SetValues(AValues);
    return AdoptSub(std::move(filter));
}

TRefGridFilter* TGridFilters::AddIDs(
    const TIDs& AIDs, TGridFilterKind AKind, TArrayGridFilterMode AMode, bool AInverted)
{
    // The filter uses the table's own ID field; without a table it gets no field.
    auto filter = TGridFilter::CreateEx<TRefGridFilter>(AKind);
    if (FTable)
        filter->SetField(FTable->ID());
    filter->SetIDs(AIDs);
    filter->SetMode(AMode);
    filter->SetInverted(AInverted);
    return AdoptSub(std::move(filter));
}

TGridFilter* TGridFilters::AddFilterCopy(const TGridFilter* ASource)
{
    // Creates a filter of the same class and kind, then Assign copies the fields and the value.
    TOwnedPtr<TGridFilter> filter = ASource->CreateSame(ASource->Kind());
    filter->Assign(ASource);
    return AdoptSub(std::move(filter));
}

void TGridFilters::AddFiltersCopy(const TGridFilters* ASource)
{
    BeginUpdate();
    // The guard closes the update even if a copy throws, so all copies are reported as one batch.
    struct TEnd
    {
        TGridFilters* Filters;
        ~TEnd() { Filters->EndUpdate(); }
    } end { this };
    for (TNode* node = ASource->FirstSub(); node; node = node->NextSibling())
        AddFilterCopy(static_cast<TGridFilter*>(node));
}

void TGridFilters::Clear()
{
    // An empty list returns early, so no update is opened for nothing; the removals made by
    // ClearSub are reported as one batch.
    if (!FirstSub())
        return;
    BeginUpdate();
    ClearSub();
    EndUpdate();
}

void TGridFilters::DeleteFilters(TGridFilterKind AKind)
{
    BeginUpdate();
    // The next sibling is taken before freeing; each removal is reported through
    // SubLocationChanged and the batch goes out at EndUpdate.
    for (TNode* node = FirstSub(); node;) {
        auto* filter = static_cast<TGridFilter*>(node);
        node = node->NextSibling();
        if (filter->Kind() == AKind)
            FreeObject(filter);
    }
    EndUpdate();
}

void TGridFilters::InvertUserFilters()
{
    BeginUpdate();
    // Only user filters are toggled, and SetInverted reports only for those that hold a value.
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        auto* filter = static_cast<TGridFilter*>(node);
        if (filter->Kind() == gfkUser)
            filter->SetInverted(!filter->Inverted());
    }
    EndUpdate();
}

bool TGridFilters::CurrentAcceptedOf(const TGridFilterKinds& AKinds)
{
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        auto* filter = static_cast<TGridFilter*>(node);
        // A filter without a value passes whatever its inversion says.
        if (!AKinds.Contains(filter->Kind()) || !filter->HasFilterValue())
            continue;
        // Rejects when the verdict equals the inversion: a plain filter that fails, or an inverted
        // one that passes. Filters combine with AND, so a list holding no matching filters accepts
        // every record.
        if (filter->CurrentVerdict() == filter->Inverted())
            return false;
    }
    return true;
}

TGridFilter* TGridFilters::Find(TQelField* AField, const TGridFilterKinds& AKinds) const
{
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        auto* filter = static_cast<TGridFilter*>(node);
        // Matches only a filter bound to exactly this one field, among the kinds asked for.
        if (filter->Fields().size() == 1 && filter->Field() == AField && AKinds.Contains(filter->Kind()))
            return filter;
    }
    return nullptr;
}

TGridFilter* TGridFilters::Find(const std::vector<TQelField*>& AFields, const TGridFilterKinds& AKinds) const
{
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        auto* filter = static_cast<TGridFilter*>(node);
        // Vector equality: the same fields in the same order.
        if (AKinds.Contains(filter->Kind()) && filter->Fields() == AFields)
            return filter;
    }
    return nullptr;
}

int TGridFilters::UserFilterCount() const
{
    int count = 0;
    for (TNode* node = FirstSub(); node; node = node->NextSibling())
        if (static_cast<TGridFilter*>(node)->Kind() == gfkUser)
            ++count;
    return count;
}

TGridFilter* TGridFilters::Filter(int AIndex) const
{
    return static_cast<TGridFilter*>(GetSub(AIndex));
}

void TGridFilters::UpdateByDateChange()
{
    WriteLog(QStringLiteral("GridFilters.UpdateByDateChange"));
    BeginUpdate();
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        auto* filter = dynamic_cast<TDateGridFilter*>(node);
        // Custom periods (0) and code 1 are skipped; each other code is set to 0 and back, because
        // SetDateFastFilter ignores an unchanged code, so PeriodKindToPeriod computes the period
        // again. Both steps report, and the open update sends them as one batch.
        if (!filter || filter->DateFastFilter() == 0 || filter->DateFastFilter() == 1)
            continue;
        const int code = filter->DateFastFilter();
        filter->SetDateFastFilter(0);
        filter->SetDateFastFilter(code);
    }
    EndUpdate();
}
