/*
 * Builds the composite cells of a table, each as a group of ordinary fields added to one cell, and
 * parses the texts that drive them. Address cells add post index, country, region, city and
 * address fields according to a mode. The address field then feeds four hidden fields, which are
 * recalculated from its value through ParseAddressParts. Lookup cells pair a hidden reference
 * field with a string lookup field that shows the referenced value. User-data cells create a fixed
 * number of hidden fields up front; ReadUserDataFieldsMeta turns a settings text into captions,
 * visibility and value lists, and ApplyUserDataFieldsMeta puts them on those fields.
 */
#include "engine/unQelCompositeFields.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"

// English and Russian texts for the parts' captions, control captions and descriptions;
// GetLocalizedString picks one by the UI language in force.
inline constexpr TLocalizedText SPostIndexCaption { u"Post index", u"Почтовый индекс" };
inline constexpr TLocalizedText SPostIndexControlCaption { u"Index", u"Индекс" };
inline constexpr TLocalizedText SPostIndexDescription { u"Post index.", u"Почтовый индекс." };
inline constexpr TLocalizedText SCountryCaption { u"Country", u"Страна" };
inline constexpr TLocalizedText SCountryDescription { u"Country.", u"Страна." };
inline constexpr TLocalizedText SRegionCaption { u"Region", u"Регион" };
inline constexpr TLocalizedText SRegionDescription { u"Region.", u"Регион (край, область, республика)." };
inline constexpr TLocalizedText SCityCaption { u"City", u"Населенный пункт" };
inline constexpr TLocalizedText SCityDescription { u"City.", u"Населенный пункт." };
inline constexpr TLocalizedText SAddressCaption { u"Address", u"Адрес" };
inline constexpr TLocalizedText SAddressDescription { u"Street, house and flat.",
    u"Улица, дом, корпус, квартира." };
inline constexpr TLocalizedText SStreetCaption { u"Street", u"Улица" };
inline constexpr TLocalizedText SStreetDescription { u"Street extracted from the address.",
    u"Улица - значение, извлеченное из поля адреса." };
inline constexpr TLocalizedText SHouseCaption { u"House", u"Дом" };
inline constexpr TLocalizedText SHouseDescription { u"House extracted from the address.",
    u"Дом, корпус, строение - значение, извлеченное из поля адреса." };
inline constexpr TLocalizedText SFlatCaption { u"Flat", u"Квартира" };
inline constexpr TLocalizedText SFlatDescription { u"Flat extracted from the address.",
    u"Квартира, офис - значение, извлеченное из поля адреса." };
inline constexpr TLocalizedText SDetailsCaption { u"Details", u"Дополнительные сведения" };
inline constexpr TLocalizedText SDetailsDescription { u"Additional details: floor, etc.",
    u"Дополнительные сведения (подъезд, этаж, домофон) - значение, извлеченное из поля адреса." };
// %1 is filled with the one-based field number by UserDataFieldDefaultCaption.
inline constexpr TLocalizedText SUserDataCaption { u"Info %1", u"Информация %1" };
inline constexpr TLocalizedText SUserDataPath { u"User data", u"Пользовательские данные" };

namespace {

// All seven width flags, used below both to strip width from a hidden identifier field and to test
// whether the caller gave any width at all.
const TQelFieldOptions WidthOptions { foWidthShort, foWidthSmall, foWidthSmaller, foWidthLonger, foWidthLong,
    foWidthLongest, foWidthSuperLong };

// Replaces the first occurrence of AWhat (ignoring case).
void ReplaceFirst(QString& AText, const QString& AWhat, const QString& ABy)
{
    const qsizetype at = AText.indexOf(AWhat, 0, Qt::CaseInsensitive);
    if (at >= 0)
        AText.replace(at, AWhat.size(), ABy);
}

} // namespace

// ---------------------------------------------------------------------------
// Address texts

void ParseAddressParts(TAddressParts& AParts, const QString& AAddress)
{
    // The working copy is consumed piece by piece, so the caller's text is untouched.
    QString text = AAddress;
    // Joining the building to the house keeps it in the house piece: "Main, 5, корп. 2, кв. 7"
    // becomes "Main, 5 корп. 2, кв. 7", giving house "5 корп. 2" and flat "кв. 7".
    ReplaceFirst(text, QStringLiteral(", корп. "), QStringLiteral(" корп. "));
    ReplaceFirst(text, QStringLiteral(", , кв. "), QStringLiteral(", кв. "));
    const QString comma = QStringLiteral(",");
    // Each ExtractToken call takes the next comma-separated piece out of text, so the order
    // street, house, flat matters and whatever is left afterwards becomes Details.
    AParts.Street = ExtractToken(text, comma).trimmed();
    AParts.House = ExtractToken(text, comma).trimmed();
    AParts.Flat = ExtractToken(text, comma).trimmed();
    AParts.Details = text.trimmed();
}

// Builds from the last part backwards so an empty trailing part adds no separator. An empty middle
// part keeps its place: {"A", "", "7", ""} gives "A, , 7", which ParseAddressParts reads back as
// street "A", house "" and flat "7".
QString ComposeAddressParts(const TAddressParts& AParts)
{
    const QString separator = QStringLiteral(", ");
    QString text = AParts.Details;
    text = AParts.Flat + (text.isEmpty() ? QString() : separator + text);
    text = AParts.House + (text.isEmpty() ? QString() : separator + text);
    text = AParts.Street + (text.isEmpty() ? QString() : separator + text);
    return text;
}

// Unlike ComposeAddressParts, every empty part is skipped, so {"A", "", "7", ""} reads "A, 7"; the
// result is not meant to be split by position again.
QString AddressPartsToText(const TAddressParts& AParts)
{
    QStringList parts;
    for (const QString* part : { &AParts.Street, &AParts.House, &AParts.Flat, &AParts.Details })
        if (!part->isEmpty())
            parts.append(*part);
    return parts.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------
// TQelAddressFields

TQelAddressFields* TQelAddressFields::CreateEx(TQelCustomFieldsContainer* AOwner, TAddressFieldsMode AMode,
    const QString& ANamePrefix, const QString& ACaptionPrefix, const QString& AMacroPrefix,
    const TQelFieldOptions& AOptions, const QString& AMacroDescriptionsPath,
    const TQelFieldOptions& APostIndexIncludeOptions, const TQelFieldOptions& ACountryIncludeOptions,
    const TQelFieldOptions& ARegionIncludeOptions, const TQelFieldOptions& ACityIncludeOptions,
    const TQelFieldOptions& AAddressIncludeOptions)
{
    // Every field below is added to this one cell in a fixed order: post index, country, region,
    // city, address, then the four extracted parts.
    auto* cell = TQelCustomDataCell::CreateEx<TQelAddressFields>(AOwner);
    // The hotel's tables name their addresses in Russian ("Адрес регистрации: "):
    // the words get the program's English where it has one, as the parts'
    // own captions do.
    QString captionPrefix = ACaptionPrefix;
    // Only a prefix ending in ": " is localized, without those two characters, and then they are
    // added back; any other prefix is used as given.
    if (captionPrefix.endsWith(QStringLiteral(": ")))
        captionPrefix = LocalizeRussianText(captionPrefix.chopped(2)) + QStringLiteral(": ");
    // Names, descriptions and macros all get the caller's prefixes. Without a control caption of
    // its own, a field's control caption is its full caption, prefix included.
    auto part = [&](const QString& AName, const TLocalizedText& ACaption,
                    const TLocalizedText* AControlCaption, const TLocalizedText& ADescription,
                    const QString& AMacro, const TQelFieldOptions& AOwn) {
        TQelStringField* field
            = cell->AddStringField(ANamePrefix + AName, captionPrefix + GetLocalizedString(ACaption), AOwn);
        if (AControlCaption)
            field->SetControlCaption(GetLocalizedString(*AControlCaption));
        else
            field->SetControlCaption(field->Caption());
        field->SetDescription(captionPrefix + GetLocalizedString(ADescription));
        field->SetMacro(AMacroPrefix + AMacro);
        field->SetCustomMacroDescriptionsPath(AMacroDescriptionsPath);
        return field;
    };
    // Trimming and space cleanup go to the typed parts but not to the extracted ones, whose values
    // come from the address field.
    const TQelFieldOptions texts { foTrimLeft, foTrimRight, foRemoveDoubleSpaces };
    if (AMode == afmFullAddress)
        cell->FPostIndex = part(QStringLiteral("PostIndex"), SPostIndexCaption, &SPostIndexControlCaption,
            SPostIndexDescription, QStringLiteral("POSTINDEX"),
            AOptions + APostIndexIncludeOptions + texts + TQelFieldOptions { foWidthShort, foIsPostIndex });
    if (AMode == afmFullAddress || AMode == afmCountryRegionCity) {
        TQelFieldOptions own = texts
            + TQelFieldOptions { foDuplicatedValues, foWidthShort, foIsCountry, foWordsFirstCaps,
                  foUseSuggestions };
        // A field continues the row of the one before only if that field exists, so the first
        // field of the mode starts a row; the city always continues one.
        if (cell->FPostIndex)
            own.Include(foUniFormContinuesRow);
        cell->FCountry = part(QStringLiteral("Country"), SCountryCaption, &SCountryCaption,
            SCountryDescription, QStringLiteral("COUNTRY"), AOptions + ACountryIncludeOptions + own);
    }
    {
        TQelFieldOptions own = texts
            + TQelFieldOptions { foDuplicatedValues, foWidthSmall, foIsRegion, foWordsFirstCaps,
                  foUseSuggestions };
        if (cell->FCountry)
            own.Include(foUniFormContinuesRow);
        cell->FRegion = part(QStringLiteral("Region"), SRegionCaption, &SRegionCaption, SRegionDescription,
            QStringLiteral("REGION"), AOptions + ARegionIncludeOptions + own);
    }
    cell->FCity
        = part(QStringLiteral("City"), SCityCaption, &SCityCaption, SCityDescription, QStringLiteral("CITY"),
            AOptions + ACityIncludeOptions + texts
                + TQelFieldOptions { foDuplicatedValues, foIsCity, foWordsFirstCaps, foUseSuggestions,
                    foUniFormContinuesRow });
    if (AMode == afmFullAddress || AMode == afmRegionCityStreetAddress) {
        cell->FAddress = part(QStringLiteral("Address"), SAddressCaption, &SAddressCaption,
            SAddressDescription, QStringLiteral("ADDRESS"),
            AOptions + AAddressIncludeOptions + texts
                + TQelFieldOptions { foWidthLong, foIsStreetAddress, foUseSuggestions });
        // Extracted parts take only the caller's options and start hidden; the include options and
        // the text cleanup are not applied to them.
        const TQelFieldOptions extracted = AOptions + TQelFieldOptions { foHideByDefault };
        TQelStringField* address = cell->FAddress;
        auto extractedPart
            = [&](const QString& AName, const TLocalizedText& ACaption, const TLocalizedText& ADescription,
                  const QString& AMacro, QString TAddressParts::*AMember) {
                  TQelStringField* field = part(AName, ACaption, nullptr, ADescription, AMacro, extracted);
                  // The recalculation runs whenever the address field changes and may run after
                  // CreateEx returns, so it captures field, address and the member pointer by
                  // value; the outer lambdas capture by reference and are used only during this
                  // call.
                  field->InitCalcByEvent({ address }, [field, address, AMember]() {
                      TAddressParts parts;
                      ParseAddressParts(parts, address->Value());
                      field->SetValue(parts.*AMember);
                  });
                  return field;
              };
        cell->FStreet = extractedPart(QStringLiteral("Street"), SStreetCaption, SStreetDescription,
            QStringLiteral("ADDRESSSTREET"), &TAddressParts::Street);
        cell->FHouse = extractedPart(QStringLiteral("House"), SHouseCaption, SHouseDescription,
            QStringLiteral("ADDRESSHOUSE"), &TAddressParts::House);
        cell->FFlat = extractedPart(QStringLiteral("Flat"), SFlatCaption, SFlatDescription,
            QStringLiteral("ADDRESSFLAT"), &TAddressParts::Flat);
        cell->FDetails = extractedPart(QStringLiteral("Details"), SDetailsCaption, SDetailsDescription,
            QStringLiteral("ADDRESSDETAILS"), &TAddressParts::Details);
    }
    return cell;
}

// ---------------------------------------------------------------------------
// Lookup cells

TQelLookupField* TQelLookupField::CreateEx(TQelCustomFieldsContainer* AOwner, const QString& AName,
    const QString& ACaption, const TQelFieldOptions& AOptions, TQelCustomStringField* ALookupResultField)
{
    // ALookupResultField must not be null: its table and options are read unconditionally.
    auto* cell = TQelCustomDataCell::CreateEx<TQelLookupField>(AOwner);
    // The identifier field is always hidden and loses every width flag and display flag, but keeps
    // flags such as foRequired, foKey and foFilter from AOptions.
    TQelFieldOptions idOptions = AOptions + TQelFieldOptions { foHidden };
    idOptions -= WidthOptions;
    idOptions -= TQelFieldOptions { foMinor, foLowLevel, foFixed, foIsMajorName, foShowInEditFormCaption,
        foShowInSelectForm };
    cell->FID
        = cell->AddRefField(AName + QStringLiteral("ID"), ACaption, ALookupResultField->Table(), idOptions);
    // A reference over the employees table would show that table's display
    // name; no reference of the system is set up so.
    TQelFieldOptions nameOptions = AOptions;
    // When the caller gives no width, the name field takes the width flags of the field it looks
    // up.
    if ((nameOptions * WidthOptions).IsEmpty())
        nameOptions += ALookupResultField->Options() * WidthOptions;
    if (ALookupResultField->Table() && ALookupResultField->Table()->Options().Contains(qtoSmallDictionary))
        nameOptions.Include(foDuplicatedValues);
    // The rules stripped here stay on the identifier field, so they are applied once, to the
    // stored reference.
    nameOptions
        -= TQelFieldOptions { foRequired, foKey, foLinkToOwnerTable, foLinkToOwnerTableNoCopy, foFilter };
    cell->FName = cell->AddStringLookupField(AName, ACaption, ALookupResultField, cell->FID, nameOptions);
    return cell;
}

TQelLookupArrField* TQelLookupArrField::CreateEx(TQelCustomFieldsContainer* AOwner, const QString& AName,
    const QString& ACaption, const TQelFieldOptions& AOptions, TQelCustomStringField* ALookupResultField)
{
    // Same layout as TQelLookupField, but with a list of references and a joined list of names.
    auto* cell = TQelCustomDataCell::CreateEx<TQelLookupArrField>(AOwner);
    TQelFieldOptions idOptions = AOptions + TQelFieldOptions { foHidden };
    idOptions -= WidthOptions;
    idOptions -= TQelFieldOptions { foMinor, foLowLevel, foFixed, foIsMajorName, foShowInEditFormCaption,
        foShowInSelectForm };
    cell->FIDs
        = cell->AddRefsField(AName + QStringLiteral("IDs"), ACaption, ALookupResultField->Table(), idOptions);
    TQelFieldOptions nameOptions = AOptions;
    // The list of names defaults to foWidthLong rather than the looked-up field's width.
    if ((nameOptions * WidthOptions).IsEmpty())
        nameOptions.Include(foWidthLong);
    if (ALookupResultField->Table() && ALookupResultField->Table()->Options().Contains(qtoSmallDictionary))
        nameOptions.Include(foDuplicatedValues);
    // Besides the rules of a single lookup, the reference-list rules are also kept only on the
    // identifier list field.
    nameOptions -= TQelFieldOptions { foRequired, foKey, foLinkToOwnerTable, foLinkToOwnerTableNoCopy,
        foRefsUnique, foRefsArrangeImportant, foRefsCheck, foFilter };
    cell->FNames = cell->AddStringLookupField(AName, ACaption, ALookupResultField, cell->FIDs, nameOptions);
    return cell;
}

// ---------------------------------------------------------------------------
// User data

QString UserDataFieldDefaultCaption(int AIndex)
{
    // AIndex is zero-based, so index 0 gives "Info 1" in English.
    return FormatLocalizedString(SUserDataCaption, { QString::number(AIndex + 1) });
}

bool TQelUserDataFieldMetaItem::Active(int AIndex) const
{
    // A caption equal to the default one for its own index counts as unused. With English
    // captions, item 2 captioned "Info 3" is inactive, while the same caption on item 0 is active.
    return Kind != QelUserDataKindNotUsed && !Caption.isEmpty()
        && Caption != UserDataFieldDefaultCaption(AIndex);
}

bool TQelUserDataFieldsMeta::IsEmpty() const
{
    // True only when none of the QelUserDataFieldCount items is active.
    for (int i = 0; i < QelUserDataFieldCount; ++i)
        if (Items[size_t(i)].Active(i))
            return false;
    return true;
}

void ReadUserDataFieldsMeta(TQelUserDataFieldsMeta& AMeta, const QString& AText)
{
    // Every previous value is dropped first. An empty text leaves the meta at its defaults, with
    // no tab at all.
    AMeta = TQelUserDataFieldsMeta();
    if (AText.isEmpty())
        return;
    // SetAsText parses the settings text into this temporary tree; a parse failure propagates to
    // the caller.
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QString());
    knot->SetAsText(AText);
    if (TKnot* tabs = knot->FindKnot(u"Tabs"))
        for (TKnot* tab = tabs->FirstKnot(); tab; tab = tab->NextSiblingKnot())
            AMeta.Tabs.push_back({ tab->ReadStr(u"Caption"), tab->ReadStr(u"SortWeight") });
    // A non-empty text always yields at least one tab, an empty one when the text lists none.
    if (AMeta.Tabs.empty())
        AMeta.Tabs.push_back({});
    for (int i = 0; i < QelUserDataFieldCount; ++i) {
        // Items are looked up as Item1 to ItemN, one-based. A missing item keeps its default,
        // which is inactive unless the default is otherwise.
        TKnot* item = knot->FindKnot(QString(QStringLiteral("Item") + QString::number(i + 1)));
        if (!item)
            continue;
        TQelUserDataFieldMetaItem& target = AMeta.Items[size_t(i)];
        target.Kind = item->ReadInt(u"Kind", 0);
        target.Caption = item->ReadStr(u"Caption");
        const QString predefined = item->ReadStr(u"PredefinedValues");
        // An empty attribute gives an empty list without calling the splitter.
        target.PredefinedValues
            = predefined.isEmpty() ? QStringList() : DelimitedTextToStrings(predefined, QLatin1Char(','));
        target.TabIndex = item->ReadInt(u"TabIndex", 0);
        target.SortWeight = item->ReadStr(u"SortWeight");
    }
}

TQelUserDataFields* TQelUserDataFields::CreateEx(
    TQelCustomFieldsContainer* AOwner, const QString& ANamePrefix, const TID& AGeneralValuesMeta)
{
    // The fields are created once, all hidden and inactive, and stored in FFields by index;
    // ApplyUserDataFieldsMeta relies on every slot being filled.
    auto* cell = TQelCustomDataCell::CreateEx<TQelUserDataFields>(AOwner);
    cell->FGeneralValuesMeta = AGeneralValuesMeta;
    for (int i = 0; i < QelUserDataFieldCount; ++i) {
        const QString number = QString::number(i + 1);
        TQelStringField* field = cell->AddStringField(
            ANamePrefix + QStringLiteral("Info") + number, UserDataFieldDefaultCaption(i), { foHidden });
        field->SetCustomActive(false);
        // The macro uses the upper-cased prefix, while the field name keeps the prefix as given.
        field->SetMacro(ANamePrefix.toUpper() + QStringLiteral("INFO") + number);
        field->SetCustomMacroDescriptionsPath(GetLocalizedString(SUserDataPath));
        cell->FFields[size_t(i)] = field;
    }
    return cell;
}

void TQelUserDataFields::ApplyUserDataFieldsMeta(const QString& AText)
{
    // A cell not yet in a table is updated without locking.
    TQelTable* table = Table();
    if (table)
        table->LockNotifies();
    // Every field changes while the table's notifies stay locked. The lock is undone on both the
    // normal and the exception path, so a bad settings text still leaves the table unlocked.
    try {
        TQelUserDataFieldsMeta meta;
        ReadUserDataFieldsMeta(meta, AText);
        for (int i = 0; i < QelUserDataFieldCount; ++i) {
            TQelStringField* field = FFields[size_t(i)];
            const TQelUserDataFieldMetaItem& item = meta.Items[size_t(i)];
            // The same activity rule as TQelUserDataFieldsMeta::IsEmpty, so a field shows exactly
            // when its item counts as active.
            const bool active = item.Active(i);
            field->SetCustomActive(active);
            // Old values are cleared for both cases, so a field that becomes inactive keeps no
            // list from an earlier settings text.
            field->ClearPredefinedValues();
            TQelFieldOptions options = field->Options();
            if (active) {
                field->SetCaption(item.Caption);
                options.Exclude(foHidden).Include(foMinor);
                for (const QString& value : item.PredefinedValues)
                    field->AddPredefinedValue(value);
            } else {
                // An inactive field gets its default caption back, so applying the meta again
                // finds it inactive by caption as well.
                field->SetCaption(UserDataFieldDefaultCaption(i));
                options.Include(foHidden).Exclude(foMinor);
            }
            field->SetOptions(options);
        }
    } catch (...) {
        if (table)
            table->UnlockNotifies(true);
        throw;
    }
    if (table)
        table->UnlockNotifies(true);
}

// ---------------------------------------------------------------------------
// Attached-file cells

void ReadFileCellsMeta(TQelFileCellsMeta& AMeta, const QString& AText)
{
    // Items are reset first, so an empty text or a text with fewer children leaves the rest at
    // their defaults.
    AMeta = TQelFileCellsMeta();
    if (AText.isEmpty())
        return;
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("FileCellsMeta"));
    knot->SetAsText(AText);
    int i = 0;
    // Children map to items by position, not by name; the first child fills item 0, and children
    // past QelFileCellCount are ignored.
    for (TKnot* child = knot->FirstKnot(); child && i < QelFileCellCount;
         child = child->NextSiblingKnot(), ++i) {
        TQelFileCellMetaItem& item = AMeta.Items[size_t(i)];
        // A cell is enabled only when the attribute says so; an absent attribute reads as disabled
        // with a MaxCount of 0.
        item.Enabled = child->ReadBool(u"Enabled", false);
        item.Caption = child->ReadStr(u"Caption");
        item.MaxCount = child->ReadInt(u"MaxCount", 0);
    }
}
