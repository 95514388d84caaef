// The calculation objects of calculated fields: by callback
// (TQelFieldCalcByEvent), by lookup in a referenced table (TQelFieldLookup
// with its items), and the formula and aggregate calculations
// (TQelFieldCalcByFormula, TQelFieldAggregate), which no table of the system
// uses yet: they keep their settings, an aggregate computes the first
// non-null value of its fields, a formula calculation computes nothing.
//
// A calculated value is computed at its first read (TQelField::
// BeforeValueAccess) and kept in the field's own column, flagged calculated,
// until a field it depends on changes (one record) or
// ResetAllValuesCalculated forgets them all; the values of a calculation
// that depends on today's date (DependsOnToday) are also forgotten at the
// first read after the program clock's date has moved on.
//
// Lookups: an item takes one reference on its referenced table at its first
// use and keeps it until it is released (the field is freed, the own table
// gives up its last reference, the referenced table is freed). While a
// reference is held, a data change of the referenced table makes the lookup
// compute again at its next read.
//
// Not thread-safe: used on the user interface thread only.
#pragma once

#include "engine/unQelField.h"

#include <functional>
#include <vector>

using TQelFieldCalcByEventProc = std::function<void()>;
using TQelFieldCalcWholeColumnByEventProc = std::function<void()>;

// A field computed by callbacks of its table.
class TQelFieldCalcByEvent : public TQelCustomFieldCellCalc
{
public:
    TQelFieldCalcByEvent(TQelField* AOwner, TQelFieldCalcByEventProc AOnCalc,
        TQelFieldCalcWholeColumnByEventProc AOnCalcWholeColumn);

    const TQelFieldCalcByEventProc& OnCalc() const { return FOnCalc; }
    const TQelFieldCalcWholeColumnByEventProc& OnCalcWholeColumn() const { return FOnCalcWholeColumn; }

    // Clears the field, then OnCalc.
    void Calculate() override;
    bool MakesReadOnly() const override { return true; }
    bool HasWholeColumn() const override { return bool(FOnCalcWholeColumn); }
    void CalculateWholeColumn() override;

private:
    TQelFieldCalcByEventProc FOnCalc;
    TQelFieldCalcWholeColumnByEventProc FOnCalcWholeColumn;
};

class TQelFieldLookup;

// One path of a lookup.
struct TQelFieldLookupItem
{
    TQelFieldLookup* FOwner = nullptr;
    // The field of the own table holding the key.
    TQelCustomRefField* OwnKeyField = nullptr;
    // The field of the referenced table whose value is shown; nullptr once
    // the referenced table is freed.
    TQelField* RefToValueField = nullptr;
    // When set, the referenced record is the first whose RefSearchField
    // holds the key (instead of the one whose ID is the key).
    TQelCustomRefField* RefSearchField = nullptr;
    // The item holds a reference on the referenced table.
    bool RefToIncremented = false;
};

class TQelFieldLookup : public TQelCustomFieldCellCalc
{
public:
    explicit TQelFieldLookup(TQelField* AOwner);
    // Releases every item and leaves the own table's lookup fields.
    ~TQelFieldLookup() override;

    int Count() const { return int(FItems.size()); }
    const TQelFieldLookupItem& Items(int AIndex) const { return FItems.at(size_t(AIndex)); }
    void AddItem(
        TQelCustomRefField* AOwnKeyField, TQelField* ARefToValueField, TQelCustomRefField* ARefSearchField);

    // The first item's key field / every item's key field.
    TQelCustomRefField* OwnKeyField() const;
    std::vector<TQelCustomRefField*> OwnKeyFields() const;
    // The first item's value field's table, that table's ID field, the first
    // item's value field; nullptr without items.
    TQelTable* RefTo() const;
    TQelField* RefToKeyField() const;
    TQelField* RefToValueField() const;

    // Gives up the reference of one item (nothing when it holds none).
    void ReleaseLookupItem(int AIndex);
    // Releases every item; the values compute again at their next read.
    void ReleaseItems();
    // Releases the items looking up in ATable, which is being freed; they
    // are not used again.
    void ReleaseItemsTo(TQelTable* ATable);

    // The lookup computation of the current record.
    void Calculate() override;
    // The referenced table and the IDs of the first item with a key.
    bool GetLink(TQelTable*& ARefTo, TIDs& AIDs) override;

private:
    // Takes the item's reference on its table at its first use.
    void NeedReference(TQelFieldLookupItem& AItem);
    // The item's value for the current record of the own table; false when
    // the item has no key.
    bool ItemValue(TQelFieldLookupItem& AItem, Variant& AValue);

    std::vector<TQelFieldLookupItem> FItems;
};

// A formula calculation; kept for callers, computes nothing.
class TQelFieldCalcByFormula : public TQelCustomFieldCellCalc
{
public:
    using TQelCustomFieldCellCalc::TQelCustomFieldCellCalc;

    const QString& Formula() const { return FFormula; }
    // A change forgets every computed value.
    void SetFormula(const QString& AValue);

    void Calculate() override { }
    bool MakesReadOnly() const override { return true; }

private:
    QString FFormula;
};

// The first non-null value among several fields.
class TQelFieldAggregate : public TQelCustomFieldCellCalc
{
public:
    TQelFieldAggregate(TQelField* AOwner, std::vector<TQelField*> AFields, TQelField* ASetValueField);

    const std::vector<TQelField*>& Fields() const { return FFields; }
    TQelField* SetValueField() const { return FSetValueField; }

    void Calculate() override;
    // The first of the fields that gives a table.
    bool GetLink(TQelTable*& ARefTo, TIDs& AIDs) override;

private:
    std::vector<TQelField*> FFields;
    TQelField* FSetValueField = nullptr;
};
