/*
 * Implements the field factories of TQelCustomFieldsContainer. Each factory creates one field
 * class on this container through TQelField::CreateEx, or through a composite's own CreateEx, and
 * then applies any extra setting it takes: root table class, links table, price mode, image size
 * or referenced table. Some factories adjust the options before creating the field: memo and
 * lookup fields get a default width, table-name and some lookup fields get foDuplicatedValues, and
 * formula fields are trimmed. The date factory can also add a companion enum field that holds the
 * ISO weekday and recomputes it whenever the date changes. IsoWeekDay converts DayOfWeek's
 * Sunday-first numbering to Monday-first.
 */
#include "engine/unQelFieldFactories.h"

#include "common/cuLocalization.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTable.h"

#include <array>

// Localized caption suffix for the companion weekday field.
inline constexpr TLocalizedText SWeekDay { u"week day", u"день недели" };
// Listed in ISO order, so index i names weekday i + 1 as returned by IsoWeekDay; reordering would
// mislabel the enum values.
inline constexpr std::array<TLocalizedText, 7> SWeekDayNames { {
    { u"Monday", u"Понедельник" },
    { u"Tuesday", u"Вторник" },
    { u"Wednesday", u"Среда" },
    { u"Thursday", u"Четверг" },
    { u"Friday", u"Пятница" },
    { u"Saturday", u"Суббота" },
    { u"Sunday", u"Воскресенье" },
} };

namespace {

// All seven width options; intersecting a set with this shows whether the caller already chose a
// width.
const TQelFieldOptions WidthOptions { foWidthShort, foWidthSmall, foWidthSmaller, foWidthLonger, foWidthLong,
    foWidthLongest, foWidthSuperLong };

} // namespace

int IsoWeekDay(TDateTime ADate)
{
    // DayOfWeek: 1 Sunday .. 7 Saturday.
    const int day = DayOfWeek(ADate);
    // Sunday arrives as 1 and becomes 7; Monday arrives as 2 and becomes 1; Saturday arrives as 7
    // and becomes 6.
    return day == 1 ? 7 : day - 1;
}

TQelStringField* TQelCustomFieldsContainer::AddStringField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    return TQelField::CreateEx<TQelStringField>(this, AFieldName, ACaption, AOptions);
}

TQelMemoField* TQelCustomFieldsContainer::AddMemoField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    TQelFieldOptions options = AOptions;
    // A width is added only when none was given, so a caller's foWidthShort, for example, is kept.
    if ((options * WidthOptions).IsEmpty())
        options.Include(foWidthLong);
    return TQelField::CreateEx<TQelMemoField>(this, AFieldName, ACaption, options);
}

TQelPhoneField* TQelCustomFieldsContainer::AddPhoneField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    return TQelField::CreateEx<TQelPhoneField>(this, AFieldName, ACaption, AOptions);
}

TQelTableNameField* TQelCustomFieldsContainer::AddTableNameField(const QString& AFieldName,
    const QString& ACaption, const TNodeClass* ARootTableClass, const TQelFieldOptions& AOptions)
{
    // foDuplicatedValues is always added, whatever the caller passed.
    auto* field = TQelField::CreateEx<TQelTableNameField>(
        this, AFieldName, ACaption, AOptions + TQelFieldOptions { foDuplicatedValues });
    field->SetRootTableClass(ARootTableClass);
    return field;
}

TQelFormulaField* TQelCustomFieldsContainer::AddFormulaField(const QString& AFieldName,
    const QString& ACaption, TQelCustomTable* ALinksTable, const TQelFieldOptions& AOptions)
{
    // Leading and trailing spaces are always trimmed, whatever the caller passed.
    auto* field = TQelField::CreateEx<TQelFormulaField>(
        this, AFieldName, ACaption, AOptions + TQelFieldOptions { foTrimLeft, foTrimRight });
    field->SetLinksTable(ALinksTable);
    return field;
}

TQelPricesField* TQelCustomFieldsContainer::AddPricesField(const QString& AFieldName, const QString& ACaption,
    TPriceFieldMode AMode, const TQelFieldOptions& AOptions)
{
    auto* field = TQelField::CreateEx<TQelPricesField>(this, AFieldName, ACaption, AOptions);
    field->SetMode(AMode);
    return field;
}

TQelImageField* TQelCustomFieldsContainer::AddImageField(const QString& AFieldName, const QString& ACaption,
    int AImageMaxWidth, int AImageMaxHeight, const TQelFieldOptions& AOptions)
{
    auto* field = TQelField::CreateEx<TQelImageField>(this, AFieldName, ACaption, AOptions);
    field->SetImageMaxSize(AImageMaxWidth, AImageMaxHeight);
    return field;
}

TQelRefField* TQelCustomFieldsContainer::AddRefField(
    const QString& AFieldName, const QString& ACaption, TQelTable* ARefTo, const TQelFieldOptions& AOptions)
{
    auto* field = TQelField::CreateEx<TQelRefField>(this, AFieldName, ACaption, AOptions);
    field->SetRefTo(ARefTo);
    return field;
}

TQelRefsField* TQelCustomFieldsContainer::AddRefsField(
    const QString& AFieldName, const QString& ACaption, TQelTable* ARefTo, const TQelFieldOptions& AOptions)
{
    auto* field = TQelField::CreateEx<TQelRefsField>(this, AFieldName, ACaption, AOptions);
    field->SetRefTo(ARefTo);
    return field;
}

TQelStringField* TQelCustomFieldsContainer::AddStringLookupField(const QString& AFieldName,
    const QString& ACaption, TQelField* ALookupField, TQelCustomRefField* AOwnKeyField,
    const TQelFieldOptions& AOptions)
{
    TQelFieldOptions options = AOptions;
    // Copies only the width options of the looked-up field, and only when the caller gave none. A
    // lookup field with foWidthSmall and foKey passes on just foWidthSmall. A null lookup field
    // adds nothing.
    if ((options * WidthOptions).IsEmpty() && ALookupField)
        options += ALookupField->Options() * WidthOptions;
    // Duplicated values are allowed only when the looked-up field's table is a small dictionary. A
    // null field or table skips this check.
    if (ALookupField && ALookupField->Table()
        && ALookupField->Table()->Options().Contains(qtoSmallDictionary))
        options.Include(foDuplicatedValues);
    TQelStringField* field = AddStringField(AFieldName, ACaption, options);
    field->InitLookup(AOwnKeyField, ALookupField, nullptr);
    return field;
}

TQelStringField* TQelCustomFieldsContainer::AddStringLookupField(const QString& AFieldName,
    const QString& ACaption, const std::vector<TQelCustomRefField*>& AOwnKeyFields,
    const std::vector<TQelField*>& ALookupFields, const TQelFieldOptions& AOptions)
{
    TQelFieldOptions options = AOptions;
    // Only the first lookup field supplies the width. An empty vector or a null first entry leaves
    // the options unchanged.
    if ((options * WidthOptions).IsEmpty() && !ALookupFields.empty() && ALookupFields.front())
        options += ALookupFields.front()->Options() * WidthOptions;
    // Unlike the single-key overload, this form always allows duplicated values.
    options.Include(foDuplicatedValues);
    TQelStringField* field = AddStringField(AFieldName, ACaption, options);
    field->InitLookup(AOwnKeyFields, ALookupFields, {});
    return field;
}

TQelDateField* TQelCustomFieldsContainer::AddDateField(const QString& AFieldName, const QString& ACaption,
    const TQelFieldOptions& AOptions, bool AWeekDay, const TQelFieldOptions& AWeekDayIncludeOptions,
    const TQelFieldOptions& AWeekDayExcludeOptions)
{
    auto* field = TQelField::CreateEx<TQelDateField>(this, AFieldName, ACaption, AOptions);
    // Without a weekday, the plain date field is returned.
    if (!AWeekDay)
        return field;
    // Reads the options from the created field rather than from AOptions, then drops the key, GMT,
    // filter and date-range options before they reach the weekday field.
    TQelFieldOptions options = field->Options()
        - TQelFieldOptions { foKey, foDateTimeIsGMT, foFilter, foDateOverYears, foDateFuture, foDateNotPast };
    // The weekday field starts hidden by default. Inclusions are applied before exclusions, so an
    // option that appears in both lists ends up excluded.
    options.Include(foHideByDefault);
    options += AWeekDayIncludeOptions;
    options -= AWeekDayExcludeOptions;
    // For a date field named "Start", the weekday field is named "StartWD" and captioned with the
    // date caption, ": " and the localized "week day".
    auto* weekDay = TQelField::CreateEx<TQelEnumField>(this, AFieldName + QStringLiteral("WD"),
        field->Caption() + QStringLiteral(": ") + GetLocalizedString(SWeekDay), options);
    // Enum values 1 to 7 line up with IsoWeekDay's results and with SWeekDayNames[i].
    for (int i = 0; i < 7; ++i)
        weekDay->Enum()->Add(i + 1, -1, GetLocalizedString(SWeekDayNames[size_t(i)]));
    // The weekday follows the date; a null date leaves it as it is (cleared
    // before the computation).
    weekDay->InitCalcByEvent({ field }, [field, weekDay]() {
        if (!field->IsNull())
            weekDay->SetValue(IsoWeekDay(field->Value()));
    });
    // Links the date field to its weekday companion; the date field, not the weekday field, is
    // what the caller receives.
    field->SetPairWeekDayField(weekDay);
    return field;
}

TQelTimeField* TQelCustomFieldsContainer::AddTimeField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    return TQelField::CreateEx<TQelTimeField>(this, AFieldName, ACaption, AOptions);
}

TQelDateTimeFields* TQelCustomFieldsContainer::AddDateTimeFields(const QString& ANamePrefix,
    const QString& ADateCaption, const QString& ATimeCaption, const TQelFieldOptions& AOptions,
    const TQelFieldOptions& ADateIncludeOptions, const TQelFieldOptions& ATimeIncludeOptions)
{
    // The composite builds both of its fields itself; this method only forwards the arguments.
    return TQelDateTimeFields::CreateEx(
        this, ANamePrefix, ADateCaption, ATimeCaption, AOptions, ADateIncludeOptions, ATimeIncludeOptions);
}

TQelAddressFields* TQelCustomFieldsContainer::AddAddressFields(TAddressFieldsMode AMode,
    const QString& ANamePrefix, const QString& ACaptionPrefix, const QString& AMacroPrefix,
    const TQelFieldOptions& AOptions, const QString& AMacroDescriptionsPath,
    const TQelFieldOptions& APostIndexIncludeOptions, const TQelFieldOptions& ACountryIncludeOptions,
    const TQelFieldOptions& ARegionIncludeOptions, const TQelFieldOptions& ACityIncludeOptions,
    const TQelFieldOptions& AAddressIncludeOptions)
{
    return TQelAddressFields::CreateEx(this, AMode, ANamePrefix, ACaptionPrefix, AMacroPrefix, AOptions,
        AMacroDescriptionsPath, APostIndexIncludeOptions, ACountryIncludeOptions, ARegionIncludeOptions,
        ACityIncludeOptions, AAddressIncludeOptions);
}

TQelLookupField* TQelCustomFieldsContainer::AddLookupField(const QString& AName, const QString& ACaption,
    TQelCustomStringField* ALookupResultField, const TQelFieldOptions& AOptions)
{
    return TQelLookupField::CreateEx(this, AName, ACaption, AOptions, ALookupResultField);
}

TQelLookupArrField* TQelCustomFieldsContainer::AddLookupArrField(const QString& AName,
    const QString& ACaption, TQelCustomStringField* ALookupResultField, const TQelFieldOptions& AOptions)
{
    return TQelLookupArrField::CreateEx(this, AName, ACaption, AOptions, ALookupResultField);
}
