// The factories of the simple field classes, the lookup cells into a table
// and AddFieldLike (declared with TQelCustomFieldsContainer).
#include "common/unApplicationSession.h"
#include "engine/unQelCommon.h"
#include "engine/unQelFieldFactories.h"
#include "engine/unQelTable.h"

#include <typeinfo>

// Boolean fields always get foRequired added to the given options.
TQelBooleanField* TQelCustomFieldsContainer::AddBooleanField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    return TQelField::CreateEx<TQelBooleanField>(
        this, AFieldName, ACaption, AOptions + TQelFieldOptions { foRequired });
}

TQelEnumField* TQelCustomFieldsContainer::AddEnumField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    return TQelField::CreateEx<TQelEnumField>(this, AFieldName, ACaption, AOptions);
}

TQelColorField* TQelCustomFieldsContainer::AddColorField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    return TQelField::CreateEx<TQelColorField>(this, AFieldName, ACaption, AOptions);
}

TQelIntegerField* TQelCustomFieldsContainer::AddIntegerField(const QString& AFieldName,
    const QString& ACaption, const TQelFieldOptions& AOptions, int AMinValue, int AMaxValue)
{
    // The range is set after creation, so the given options cannot override it.
    auto* field = TQelField::CreateEx<TQelIntegerField>(this, AFieldName, ACaption, AOptions);
    field->SetMinValue(AMinValue);
    field->SetMaxValue(AMaxValue);
    return field;
}

TQelPercentField* TQelCustomFieldsContainer::AddPercentField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    auto* field = TQelField::CreateEx<TQelPercentField>(this, AFieldName, ACaption, AOptions);
    field->SetMeasure(QStringLiteral("%"));
    return field;
}

TQelFloatField* TQelCustomFieldsContainer::AddFloatField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    return TQelField::CreateEx<TQelFloatField>(this, AFieldName, ACaption, AOptions);
}

TQelCurrencyField* TQelCustomFieldsContainer::AddCurrencyField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    auto* field = TQelField::CreateEx<TQelCurrencyField>(this, AFieldName, ACaption, AOptions);
    // The measure is the session's currency text; without a session the field has no measure set
    // here.
    if (TApplicationSession* session = ApplicationSession())
        field->SetMeasure(session->CurrencyString());
    return field;
}

TQelLookupField* TQelCustomFieldsContainer::AddLookupField(
    const QString& AName, const QString& ACaption, TQelCustomTable* ARefTo, const TQelFieldOptions& AOptions)
{
    // Raises when the target table is null or has no display-name field; otherwise it delegates to
    // the overload that takes that field.
    if (!ARefTo || !ARefTo->DisplayNameField())
        throw Exception(QStringLiteral("No display name field for the lookup field ") + AName);
    return AddLookupField(AName, ACaption, ARefTo->DisplayNameField(), AOptions);
}

TQelLookupArrField* TQelCustomFieldsContainer::AddLookupArrField(
    const QString& AName, const QString& ACaption, TQelCustomTable* ARefTo, const TQelFieldOptions& AOptions)
{
    // Same check as AddLookupField, for the array form.
    if (!ARefTo || !ARefTo->DisplayNameField())
        throw Exception(QStringLiteral("No display name field for the lookup field ") + AName);
    return AddLookupArrField(AName, ACaption, ARefTo->DisplayNameField(), AOptions);
}

TQelField* TQelCustomFieldsContainer::AddFieldLike(TQelField* ASource, const QString& AFieldName,
    bool AWeekDay, const TQelFieldOptions& AOptions, const QString& ACaption)
{
    // typeid compares the exact dynamic type, so a subclass of a listed class does not match it;
    // the order of the tests therefore does not matter.
    const std::type_info& type = typeid(*ASource);
    if (type == typeid(TQelStringField))
        return AddStringField(AFieldName, ACaption, AOptions);
    if (type == typeid(TQelBooleanField))
        return AddBooleanField(AFieldName, ACaption, AOptions);
    // The enum field copies the source's enum items; other kinds copy only what their factory
    // takes: the integer range and the prices mode.
    if (type == typeid(TQelEnumField)) {
        TQelEnumField* field = AddEnumField(AFieldName, ACaption, AOptions);
        field->Enum()->Assign(*static_cast<TQelEnumField*>(ASource)->Enum());
        return field;
    }
    if (type == typeid(TQelIntegerField)) {
        auto* source = static_cast<TQelIntegerField*>(ASource);
        return AddIntegerField(AFieldName, ACaption, AOptions, source->MinValue(), source->MaxValue());
    }
    if (type == typeid(TQelCurrencyField))
        return AddCurrencyField(AFieldName, ACaption, AOptions);
    if (type == typeid(TQelFloatField))
        return AddFloatField(AFieldName, ACaption, AOptions);
    // AWeekDay is used only for date fields.
    if (type == typeid(TQelDateField))
        return AddDateField(AFieldName, ACaption, AOptions, AWeekDay);
    if (type == typeid(TQelTimeField))
        return AddTimeField(AFieldName, ACaption, AOptions);
    if (type == typeid(TQelMemoField))
        return AddMemoField(AFieldName, ACaption, AOptions);
    if (type == typeid(TQelPricesField))
        return AddPricesField(AFieldName, ACaption, static_cast<TQelPricesField*>(ASource)->Mode(), AOptions);
    if (type == typeid(TQelPhoneField))
        return AddPhoneField(AFieldName, ACaption, AOptions);
    if (type == typeid(TQelPercentField))
        return AddPercentField(AFieldName, ACaption, AOptions);
    if (type == typeid(TQelColorField))
        return AddColorField(AFieldName, ACaption, AOptions);
    if (type == typeid(TQelIDField))
        return TQelField::CreateEx<TQelIDField>(this, AFieldName, ACaption, AOptions);
    if (type == typeid(TQelImageField))
        return TQelField::CreateEx<TQelImageField>(this, AFieldName, ACaption, AOptions);
    // Any unlisted field class gives nullptr, and nothing is added.
    return nullptr;
}
