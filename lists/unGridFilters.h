// The filter model of a record list: one filter object per condition
// (TGridFilter and its descendants, one class per kind of value) gathered in
// a filter list (TGridFilters) that belongs to one grid and one table. The
// grid asks the list whether the table's current record passes; after every
// change the list tells its owner whether the new condition can only be
// stricter than the old one, so the grid may re-test only the records it
// shows.
//
// Filters are nodes owned by their list: appending, moving and freeing go
// through the owner tree, and the list reports them. Freeing the list frees
// its filters and detaches it from its table.
//
// Not thread-safe: user interface thread only; the update bracket is a
// counter, not a lock.
#pragma once

#include "common/cuNode.h"
#include "common/cuTypes.h"
#include "common/cuVariant.h"
#include "engine/unQelCommon.h"
#include "engine/unQelIDs.h"

#include <QStringList>
#include <functional>
#include <vector>

class TKnot;
class TQelField;
class TQelTable;
class TQelBooleanField;
class TQelCustomRefField;
class TQelEnumField;
class TGridFilters;

enum TGridFilterKind {
    gfkInternal, // a condition the program sets
    gfkUser, // a condition the user set
};
using TGridFilterKinds = TSet<TGridFilterKind, 2>;

enum TStringGridFilterOption {
    sgfoCaseSensitive,
    sgfoStartOn,
    sgfoFullValue,
    sgfoContainsAllWords,
    sgfoContainsAnyWords,
    sgfoNoEE,
};
using TStringGridFilterOptions = TSet<TStringGridFilterOption, 6>;

enum TArrayGridFilterMode { agfmInclude, agfmEqual, agfmExclude, agfmIncludeAll, agfmExcludeAll };

enum TGridFilterChange { gfcChanged, gfcMoreStrictCondition };
using TGridFilterChanges = TSet<TGridFilterChange, 2>;

// One condition on one or more fields of the list's table.
class TGridFilter : public TNode
{
    friend struct ::TObjectFactory;
    friend class TGridFilters;

public:
    QString ClassName() const override { return QStringLiteral("TGridFilter"); }

    // A new filter of class T with the kind set.
    template <class T> static TOwnedPtr<T> CreateEx(TGridFilterKind AKind)
    {
        TOwnedPtr<T> filter = New<T>();
        filter->FKind = AKind;
        return filter;
    }
    // A new filter of this filter's class with the kind set.
    virtual TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const = 0;

    const std::vector<TQelField*>& Fields() const { return FFields; }
    // The first field, or nullptr.
    TQelField* Field() const { return FFields.empty() ? nullptr : FFields.front(); }
    // Always stores; reports a change when the filter has a value.
    void SetFields(const std::vector<TQelField*>& AFields);
    void SetField(TQelField* AField) { SetFields({ AField }); }
    TGridFilterKind Kind() const { return FKind; }
    bool Inverted() const { return FInverted; }
    void SetInverted(bool AValue);
    // The owner list, or nullptr.
    TGridFilters* Filters() const;

    // Whether one field of the table's current record passes.
    virtual bool CurrentAcceptedField(TQelField* AField) = 0;
    // Whether every field must pass (else one passing field is enough).
    virtual bool AllFieldsMustPass() const { return false; }
    // Copies the fields, the inversion and the values of ASource (same class).
    virtual void Assign(const TGridFilter* ASource);
    virtual bool HasFilterValue() const { return true; }
    // Reads and writes the filter's own parameters on AKnot.
    virtual void Load(const TKnot* AKnot);
    virtual void Save(TKnot* AKnot) const;

    // The verdict for the table's current record, before inversion: a filter
    // without a value passes.
    bool CurrentVerdict();

protected:
    TGridFilter() = default;
    // Tells the owner list of a change.
    void Changed(const TGridFilterChanges& AChanges);
    // A change that counts only while the filter has a value.
    void ValueAttribChanged();

private:
    // The field's verdict, on the topmost ancestor with foFilterByParentRecord.
    bool FieldVerdict(TQelField* AField);
    // Removes the field from Fields; true when it was there.
    bool RemoveField(TQelField* AField);

    std::vector<TQelField*> FFields;
    TGridFilterKind FKind = gfkInternal;
    bool FInverted = false;
};

// Passes a field without value.
class TEmptyGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEmptyGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TEmptyGridFilter>(AKind);
    }
    bool CurrentAcceptedField(TQelField* AField) override;
    bool AllFieldsMustPass() const override { return true; }

protected:
    TEmptyGridFilter() = default;
};

// Passes a field with a value.
class TNotEmptyGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNotEmptyGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TNotEmptyGridFilter>(AKind);
    }
    bool CurrentAcceptedField(TQelField* AField) override;

protected:
    TNotEmptyGridFilter() = default;
};

// The text rule: words, keyboard layouts, phone digits and additional values.
class TStringGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TStringGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TStringGridFilter>(AKind);
    }

    const QString& Text() const { return FText; }
    // Stricter when the new text begins with the old one or the old was empty.
    void SetText(const QString& AValue);
    const TStringGridFilterOptions& Options() const { return FOptions; }
    void SetOptions(const TStringGridFilterOptions& AValue);

    bool CurrentAcceptedField(TQelField* AField) override;
    void Assign(const TGridFilter* ASource) override;
    bool HasFilterValue() const override { return !FText.isEmpty(); }
    void Load(const TKnot* AKnot) override;
    void Save(TKnot* AKnot) const override;

    // The prepared forms (for tests and the grid's highlighting).
    const QStringList& CachedText() const { return FCachedText; }
    const QString& CachedTextPhone() const { return FCachedTextPhone; }

protected:
    TStringGridFilter() = default;

private:
    void Prepare();
    // The text rule on one text; APhoneMode for a phone field itself.
    bool TextPasses(QString AText, bool APhoneMode) const;
    bool WordsPass(QString AText) const;

    QString FText;
    TStringGridFilterOptions FOptions;
    QStringList FCachedText;
    QStringList FCachedTextLower;
    QStringList FCachedTextLatin;
    QStringList FCachedTextLatinLower;
    QStringList FCachedTextCyr;
    QStringList FCachedTextCyrLower;
    QString FCachedTextPhone;
};

// A date period, from a preset of the date-period presets or custom.
class TDateGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TDateGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TDateGridFilter>(AKind);
    }

    int DateFastFilter() const { return FDateFastFilter; }
    // Sets the preset code and computes Period again.
    void SetDateFastFilter(int AValue);
    const TDatePeriod& CustomPeriod() const { return FCustomPeriod; }
    // Makes the filter a custom period (preset 0).
    void SetCustomPeriod(const TDatePeriod& APeriod);
    const TDatePeriod& Period() const { return FPeriod; }

    bool CurrentAcceptedField(TQelField* AField) override;
    void Assign(const TGridFilter* ASource) override;
    bool HasFilterValue() const override { return !FPeriod.IsFullInifinity(); }
    void Load(const TKnot* AKnot) override;
    void Save(TKnot* AKnot) const override;

protected:
    TDateGridFilter();

private:
    void UpdatePeriod();

    int FDateFastFilter = 1;
    TDatePeriod FCustomPeriod;
    TDatePeriod FPeriod;
};

// Bounds of a value; a null bound is open.
class TCustomIntervalGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomIntervalGridFilter"); }

    const Variant& ValueFrom() const { return FValueFrom; }
    void SetValueFrom(const Variant& AValue);
    const Variant& ValueTo() const { return FValueTo; }
    void SetValueTo(const Variant& AValue);

    bool CurrentAcceptedField(TQelField* AField) override;
    void Assign(const TGridFilter* ASource) override;
    bool HasFilterValue() const override { return !FValueFrom.IsNull() || !FValueTo.IsNull(); }
    void Load(const TKnot* AKnot) override;
    void Save(TKnot* AKnot) const override;

protected:
    TCustomIntervalGridFilter() = default;
    // The value the bounds are compared with; Null when the field has none.
    virtual Variant FieldValue(TQelField* AField);

private:
    Variant FValueFrom;
    Variant FValueTo;
};

// A time of day within the bounds.
class TTimeGridFilter : public TCustomIntervalGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TTimeGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TTimeGridFilter>(AKind);
    }

protected:
    TTimeGridFilter() = default;
    Variant FieldValue(TQelField* AField) override;
};

// A value within the bounds.
class TValueIntervalGridFilter : public TCustomIntervalGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TValueIntervalGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TValueIntervalGridFilter>(AKind);
    }

protected:
    TValueIntervalGridFilter() = default;
};

// The display value equals Value.
class TValueGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TValueGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TValueGridFilter>(AKind);
    }

    const Variant& Value() const { return FValue; }
    void SetValue(const Variant& AValue);

    bool CurrentAcceptedField(TQelField* AField) override;
    void Assign(const TGridFilter* ASource) override;

protected:
    TValueGridFilter() = default;

private:
    Variant FValue;
};

class TBooleanGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBooleanGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TBooleanGridFilter>(AKind);
    }

    bool Value() const { return FValue; }
    void SetValue(bool AValue);

    bool CurrentAcceptedField(TQelField* AField) override;
    void Assign(const TGridFilter* ASource) override;
    void Load(const TKnot* AKnot) override;
    void Save(TKnot* AKnot) const override;

protected:
    TBooleanGridFilter() = default;

private:
    bool FValue = false;
};

// The integer value is one of Values; empty Values fails every record.
class TEnumGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEnumGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TEnumGridFilter>(AKind);
    }

    const std::vector<int>& Values() const { return FValues; }
    // Compared as sets.
    void SetValues(const std::vector<int>& AValues);

    bool CurrentAcceptedField(TQelField* AField) override;
    void Assign(const TGridFilter* ASource) override;
    void Load(const TKnot* AKnot) override;
    void Save(TKnot* AKnot) const override;

protected:
    TEnumGridFilter() = default;

private:
    std::vector<int> FValues;
};

// Identifiers against the "ID" field, a reference or a reference list.
class TRefGridFilter : public TGridFilter
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRefGridFilter"); }
    TOwnedPtr<TGridFilter> CreateSame(TGridFilterKind AKind) const override
    {
        return CreateEx<TRefGridFilter>(AKind);
    }

    const TIDs& IDs() const { return FIDs; }
    // Compared as sets.
    void SetIDs(const TIDs& AValue);
    // The first identifier, or the empty one.
    TID ID() const { return FIDs.empty() ? TID() : FIDs.front(); }
    TArrayGridFilterMode Mode() const { return FMode; }
    void SetMode(TArrayGridFilterMode AValue);

    bool CurrentAcceptedField(TQelField* AField) override;
    bool AllFieldsMustPass() const override { return FMode == agfmExclude || FMode == agfmExcludeAll; }
    void Assign(const TGridFilter* ASource) override;
    void Load(const TKnot* AKnot) override;
    void Save(TKnot* AKnot) const override;

protected:
    TRefGridFilter() = default;

private:
    TIDs FIDs;
    TArrayGridFilterMode FMode = agfmInclude;
};

using TGridFiltersChangeEvent = std::function<void(TGridFilters* ASender, bool AMoreStrictCondition)>;
using TGridFiltersInsertingEvent = std::function<void(TGridFilters* ASender, TGridFilter* AFilter)>;
// A filter left the list (moved out or being freed; still whole).
using TGridFiltersRemovedEvent = std::function<void(TGridFilters* ASender, TGridFilter* AFilter)>;

// The filters of one grid over one table, in order of insertion.
class TGridFilters : public TNode
{
    friend struct ::TObjectFactory;
    friend class TGridFilter;

public:
    QString ClassName() const override { return QStringLiteral("TGridFilters"); }

    TQelTable* Table() const { return FTable; }
    // Moves the list's listener from the old table to the new one.
    void SetTable(TQelTable* AValue);
    const TGridFiltersChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TGridFiltersChangeEvent AValue) { FOnChange = std::move(AValue); }
    void SetOnInserting(TGridFiltersInsertingEvent AValue) { FOnInserting = std::move(AValue); }
    // Told before the change is reported, so holders of a filter can forget it.
    void SetOnRemoved(TGridFiltersRemovedEvent AValue) { FOnRemoved = std::move(AValue); }

    // Each creates the filter, sets its field and value, then appends it.
    TBooleanGridFilter* Add(TQelBooleanField* AField, bool AValue, TGridFilterKind AKind);
    TRefGridFilter* Add(
        TQelCustomRefField* AField, const TID& AID, TGridFilterKind AKind, TArrayGridFilterMode AMode);
    TRefGridFilter* Add(
        TQelCustomRefField* AField, const TIDs& AIDs, TGridFilterKind AKind, TArrayGridFilterMode AMode);
    TDateGridFilter* Add(TQelField* AField, int ADateFastFilter, TGridFilterKind AKind);
    TEnumGridFilter* Add(TQelEnumField* AField, int AValue, TGridFilterKind AKind);
    TEnumGridFilter* Add(TQelEnumField* AField, const std::vector<int>& AValues, TGridFilterKind AKind);
    // A reference filter on the table's "ID" field.
    TRefGridFilter* AddIDs(
        const TIDs& AIDs, TGridFilterKind AKind, TArrayGridFilterMode AMode, bool AInverted);
    // A copy of ASource (same class and kind), appended.
    TGridFilter* AddFilterCopy(const TGridFilter* ASource);
    // Copies of every filter of ASource inside one bracket.
    void AddFiltersCopy(const TGridFilters* ASource);
    // Appends a filter made by its user.
    template <class T> T* Append(TOwnedPtr<T> AFilter) { return AdoptSub(std::move(AFilter)); }

    void BeginUpdate() { ++FLockCount; }
    // The outermost end reports the changes collected since the first begin.
    void EndUpdate();
    int LockCount() const { return FLockCount; }

    // Frees every filter (one event; none on an empty list).
    void Clear();
    void DeleteInternalFilters() { DeleteFilters(gfkInternal); }
    void DeleteUserFilters() { DeleteFilters(gfkUser); }
    void InvertUserFilters();

    bool CurrentAccepted() { return CurrentAcceptedOf({ gfkInternal, gfkUser }); }
    bool CurrentAcceptedInternalFilters() { return CurrentAcceptedOf({ gfkInternal }); }
    bool CurrentAcceptedUserFilters() { return CurrentAcceptedOf({ gfkUser }); }

    // The first filter of a kind in AKinds whose only field is AField.
    TGridFilter* Find(TQelField* AField, const TGridFilterKinds& AKinds) const;
    // The first filter of a kind in AKinds with exactly AFields.
    TGridFilter* Find(const std::vector<TQelField*>& AFields, const TGridFilterKinds& AKinds) const;
    bool HasFilters() const { return FirstSub() != nullptr; }
    bool HasUserFilters() const { return UserFilterCount() > 0; }
    int UserFilterCount() const;
    int FilterCount() const { return SubCount(); }
    TGridFilter* Filter(int AIndex) const;

    // After the working date changed: date filters with a relative preset
    // follow the new date.
    void UpdateByDateChange();

    // Merges a change of a filter and reports it unless in a bracket.
    void FilterChanged(const TGridFilterChanges& AChanges);

protected:
    TGridFilters() = default;
    void BeforeDestruction() override;
    void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) override;
    void SubLocationChanging(TNode* ASub, TNode* AInsertBefore) override;

private:
    void DeleteFilters(TGridFilterKind AKind);
    bool CurrentAcceptedOf(const TGridFilterKinds& AKinds);
    void TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void FieldDestroying(TQelField* AField);

    TQelTable* FTable = nullptr;
    int FLockCount = 0;
    TGridFilterChanges FChanges;
    TGridFiltersChangeEvent FOnChange;
    TGridFiltersInsertingEvent FOnInserting;
    TGridFiltersRemovedEvent FOnRemoved;
};
