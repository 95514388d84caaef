// The composite cells a table builds from several fields: the address cell
// (TQelAddressFields) with the parts extracted from its address text, the
// lookup cells (TQelLookupField: a reference and the looked-up name;
// TQelLookupArrField: a list of references and the looked-up names), the
// user-data cell (TQelUserDataFields: 24 configurable text fields) with its
// configuration, and the configuration of the attached-file cells.
//
// The parts of a cell are ordinary fields of the table, created as the
// cell's children through the field factories.
//
// Not thread-safe: used on the user interface thread only.
#pragma once

#include "engine/unQelStringFields.h"

#include <array>

// The parts of an address text.
struct TAddressParts
{
    QString Street;
    QString House;
    QString Flat;
    QString Details;
};

// Splits an address text at its commas: street, house, flat, the rest as
// details (", корп. " and ", , кв. " are joined to the part before first).
void ParseAddressParts(TAddressParts& AParts, const QString& AAddress);
// The text of the parts, built from the back: empty trailing parts leave no
// comma, an empty inner part keeps its commas.
QString ComposeAddressParts(const TAddressParts& AParts);
// Street, house, flat and details joined by ", ", empty parts skipped.
QString AddressPartsToText(const TAddressParts& AParts);

class TQelAddressFields : public TQelCustomDataCell
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelAddressFields"); }

    // Creates the cell and the parts of the mode (see the parts' table in
    // the .cpp): names ANamePrefix + part, captions ACaptionPrefix + text,
    // macros AMacroPrefix + suffix.
    static TQelAddressFields* CreateEx(TQelCustomFieldsContainer* AOwner, TAddressFieldsMode AMode,
        const QString& ANamePrefix, const QString& ACaptionPrefix, const QString& AMacroPrefix,
        const TQelFieldOptions& AOptions, const QString& AMacroDescriptionsPath,
        const TQelFieldOptions& APostIndexIncludeOptions, const TQelFieldOptions& ACountryIncludeOptions,
        const TQelFieldOptions& ARegionIncludeOptions, const TQelFieldOptions& ACityIncludeOptions,
        const TQelFieldOptions& AAddressIncludeOptions);

    // nullptr where the mode leaves the part out.
    TQelStringField* PostIndex() const { return FPostIndex; }
    TQelStringField* Country() const { return FCountry; }
    TQelStringField* Region() const { return FRegion; }
    TQelStringField* City() const { return FCity; }
    TQelStringField* Address() const { return FAddress; }
    // Calculated from Address.
    TQelStringField* Street() const { return FStreet; }
    TQelStringField* House() const { return FHouse; }
    TQelStringField* Flat() const { return FFlat; }
    TQelStringField* Details() const { return FDetails; }

protected:
    TQelAddressFields() = default;

private:
    TQelStringField* FPostIndex = nullptr;
    TQelStringField* FCountry = nullptr;
    TQelStringField* FRegion = nullptr;
    TQelStringField* FCity = nullptr;
    TQelStringField* FAddress = nullptr;
    TQelStringField* FStreet = nullptr;
    TQelStringField* FHouse = nullptr;
    TQelStringField* FFlat = nullptr;
    TQelStringField* FDetails = nullptr;
};

// A hidden reference "<name>ID" and the looked-up name "<name>".
class TQelLookupField : public TQelCustomDataCell
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelLookupField"); }

    static TQelLookupField* CreateEx(TQelCustomFieldsContainer* AOwner, const QString& AName,
        const QString& ACaption, const TQelFieldOptions& AOptions, TQelCustomStringField* ALookupResultField);

    TQelRefField* ID() const { return FID; }
    TQelStringField* Name() const { return FName; }

protected:
    TQelLookupField() = default;

private:
    TQelRefField* FID = nullptr;
    TQelStringField* FName = nullptr;
};

// A hidden references field "<name>IDs" and the looked-up names "<name>",
// joined by ", ".
class TQelLookupArrField : public TQelCustomDataCell
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelLookupArrField"); }

    static TQelLookupArrField* CreateEx(TQelCustomFieldsContainer* AOwner, const QString& AName,
        const QString& ACaption, const TQelFieldOptions& AOptions, TQelCustomStringField* ALookupResultField);

    TQelRefsField* IDs() const { return FIDs; }
    TQelStringField* Names() const { return FNames; }

protected:
    TQelLookupArrField() = default;

private:
    TQelRefsField* FIDs = nullptr;
    TQelStringField* FNames = nullptr;
};

constexpr int QelUserDataFieldCount = 24;
constexpr int QelUserDataKindNotUsed = 100;

struct TQelUserDataFieldMetaTab
{
    QString Caption;
    QString SortWeight;
};

struct TQelUserDataFieldMetaItem
{
    int Kind = 0; // 100: not used
    QString Caption;
    QStringList PredefinedValues;
    int TabIndex = 0;
    QString SortWeight;

    // Used, captioned, and the caption is not the default caption of item
    // AIndex ("Info %1" with AIndex + 1).
    bool Active(int AIndex) const;
};

struct TQelUserDataFieldsMeta
{
    std::vector<TQelUserDataFieldMetaTab> Tabs;
    std::array<TQelUserDataFieldMetaItem, QelUserDataFieldCount> Items;

    // No item is active.
    bool IsEmpty() const;
};

// The default caption of user-data item AIndex (0-based).
QString UserDataFieldDefaultCaption(int AIndex);
// Reads the configuration knot text (empty: no tabs, every item empty).
void ReadUserDataFieldsMeta(TQelUserDataFieldsMeta& AMeta, const QString& AText);

// 24 configurable text fields "<prefix>Info1" .. "<prefix>Info24".
class TQelUserDataFields : public TQelCustomDataCell
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelUserDataFields"); }

    static TQelUserDataFields* CreateEx(
        TQelCustomFieldsContainer* AOwner, const QString& ANamePrefix, const TID& AGeneralValuesMeta);

    // The key of the general value that holds the configuration.
    const TID& GeneralValuesMeta() const { return FGeneralValuesMeta; }
    TQelStringField* Fields(int AIndex) const { return FFields.at(size_t(AIndex)); }
    // Applies a configuration text: activity, captions, visibility and the
    // predefined values of every field, told to the listeners once.
    void ApplyUserDataFieldsMeta(const QString& AText);

protected:
    TQelUserDataFields() = default;

private:
    TID FGeneralValuesMeta;
    std::array<TQelStringField*, QelUserDataFieldCount> FFields {};
};

constexpr int QelFileCellCount = 16;

struct TQelFileCellMetaItem
{
    bool Enabled = false;
    QString Caption;
    int MaxCount = 0;
};

// The attached-file cells of a record.
struct TQelFileCellsMeta
{
    std::array<TQelFileCellMetaItem, QelFileCellCount> Items;
};

// Reads the knot text "FileCellsMeta"; items beyond its children are cleared.
void ReadFileCellsMeta(TQelFileCellsMeta& AMeta, const QString& AText);
