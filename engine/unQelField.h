// The field base of the table engine: the owner of fields shared by tables
// and composite cells (TQelCustomFieldsContainer), the cell base
// (TQelCustomDataCell), the field base (TQelField) with its value life
// cycle, the calculation base the calculated fields build on, and the
// deferred column blocks a binary reader may leave for a field to decode on
// first use.
//
// A field gives a name, a caption, a type, options and behaviour to one or
// more columns of its table's column store (engine/cuTable.h); a record is a
// row index, and every field reads and writes the value of its table's
// current record.
//
// Ownership: cells are nodes of the owner tree; a table (or a composite
// cell) owns its cells and frees them, the last created first. A field
// holds raw pointers to its columns, which the table's column store owns.
//
// Errors: a value access or change without a current record writes an error
// line to the log and goes on: a read gives the type's empty value, a write
// is skipped. Setters raise what their value conversion raises and then
// leave the record unchanged.
//
// Not thread-safe: fields are used on the user interface thread only.
#pragma once

#include "common/cuNode.h"
#include "common/cuVariant.h"
#include "engine/cuSerialize.h"
#include "engine/unQelFieldOptions.h"
#include "engine/unQelIDs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TBooleanColumn;
class TKnot;
class TModuleDepending;
class TQelBooleanField;
class TQelEnumField;
class TQelColorField;
class TQelIntegerField;
class TQelPercentField;
class TQelFloatField;
class TQelCurrencyField;
class TQelCustomRefField;
class TQelCustomStringBasedField;
class TQelCustomTable;
class TQelField;
class TQelTable;
struct TRowData;
struct TNodeClass;
class TQelAddressFields;
class TQelFieldAggregate;
class TQelFieldCalcByEvent;
class TQelFieldCalcByFormula;
class TQelFieldLookup;
class TQelCustomStringField;
class TQelDateField;
class TQelDateTimeFields;
class TQelFormulaField;
class TQelImageField;
class TQelLookupArrField;
class TQelLookupField;
class TQelMemoField;
class TQelPhoneField;
class TQelPricesField;
class TQelRefField;
class TQelRefsField;
class TQelStringField;
class TQelTableNameField;
class TQelTimeField;

// The kinds of change a table collects and tells its listeners with
// notification 1 (the set's bits as the first parameter).
enum TQelTableChange {
    qtcLayout, // fields were created or freed
    qtcFieldAttribs, // a field's caption, options, activity or rights changed
    qtcRecordCount, // a record was appended, removed or deleted
    qtcCurrentIndex, // the current record changed
    qtcCurrentRecordData, // a value of the current record changed
    qtcData, // values of many records changed
    qtcState, // an insert or edit began or ended
};
using TQelTableChanges = TSet<TQelTableChange, 8>;

// Notification codes of a table to its listeners.
constexpr intptr_t QelNotifyTableChanged = 1; // AParam1: the TQelTableChanges bits
constexpr intptr_t QelNotifyFieldDestroying = 4; // AParam1: the TQelField going away

// Type codes of the by-rows values.
constexpr int qrvZero = 1; // no payload: the type's zero (True for a Boolean field)
constexpr int qrvSameAsPrevious = 2; // no payload: the previous record's value (format only)
constexpr int qrvByte = 8; // 1 byte, unsigned
constexpr int qrvWord = 16; // 2 bytes, unsigned little-endian
constexpr int qrvDWord = 32; // 4 bytes little-endian
constexpr int qrvQWord = 64; // 8 bytes: a double or a currency amount in ten-thousandths
constexpr int qrvBytes8 = 108; // 1-byte length, then the bytes
constexpr int qrvBytes16 = 116; // 2-byte length, then the bytes
constexpr int qrvBytes32 = 132; // 4-byte length, then the bytes

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// ---------------------------------------------------------------------------

// The common base of tables and composite cells: a node of the owner tree
// that can own fields.
class TQelCustomFieldsContainer : public TNode
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomFieldsContainer"); }
    // The table the container belongs to (a table: itself).
    virtual TQelTable* ContainerTable() const = 0;

    // Field factories: the container (a table or a composite cell) owns the
    // new field. Defined in engine/unQelFieldFactories.cpp.
    TQelStringField* AddStringField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    TQelMemoField* AddMemoField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    TQelPhoneField* AddPhoneField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    // Options + {foDuplicatedValues}.
    TQelTableNameField* AddTableNameField(const QString& AFieldName, const QString& ACaption,
        const TNodeClass* ARootTableClass, const TQelFieldOptions& AOptions = {});
    // Options + {foTrimLeft, foTrimRight}.
    TQelFormulaField* AddFormulaField(const QString& AFieldName, const QString& ACaption,
        TQelCustomTable* ALinksTable, const TQelFieldOptions& AOptions = {});
    TQelPricesField* AddPricesField(const QString& AFieldName, const QString& ACaption, TPriceFieldMode AMode,
        const TQelFieldOptions& AOptions = {});
    TQelImageField* AddImageField(const QString& AFieldName, const QString& ACaption, int AImageMaxWidth,
        int AImageMaxHeight, const TQelFieldOptions& AOptions = {});
    TQelRefField* AddRefField(const QString& AFieldName, const QString& ACaption, TQelTable* ARefTo,
        const TQelFieldOptions& AOptions = {});
    TQelRefsField* AddRefsField(const QString& AFieldName, const QString& ACaption, TQelTable* ARefTo,
        const TQelFieldOptions& AOptions = {});
    // A text field showing ALookupField of the record AOwnKeyField points to.
    TQelStringField* AddStringLookupField(const QString& AFieldName, const QString& ACaption,
        TQelField* ALookupField, TQelCustomRefField* AOwnKeyField, const TQelFieldOptions& AOptions = {});
    // The chained form: parallel arrays, index 0 the first hop.
    TQelStringField* AddStringLookupField(const QString& AFieldName, const QString& ACaption,
        const std::vector<TQelCustomRefField*>& AOwnKeyFields, const std::vector<TQelField*>& ALookupFields,
        const TQelFieldOptions& AOptions = {});
    // With AWeekDay, also the calculated weekday companion "<name>WD".
    TQelDateField* AddDateField(const QString& AFieldName, const QString& ACaption,
        const TQelFieldOptions& AOptions = {}, bool AWeekDay = false,
        const TQelFieldOptions& AWeekDayIncludeOptions = {},
        const TQelFieldOptions& AWeekDayExcludeOptions = {});
    TQelTimeField* AddTimeField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    TQelDateTimeFields* AddDateTimeFields(const QString& ANamePrefix, const QString& ADateCaption,
        const QString& ATimeCaption, const TQelFieldOptions& AOptions = {},
        const TQelFieldOptions& ADateIncludeOptions = {}, const TQelFieldOptions& ATimeIncludeOptions = {});
    TQelAddressFields* AddAddressFields(TAddressFieldsMode AMode, const QString& ANamePrefix,
        const QString& ACaptionPrefix, const QString& AMacroPrefix, const TQelFieldOptions& AOptions,
        const QString& AMacroDescriptionsPath, const TQelFieldOptions& APostIndexIncludeOptions = {},
        const TQelFieldOptions& ACountryIncludeOptions = {},
        const TQelFieldOptions& ARegionIncludeOptions = {}, const TQelFieldOptions& ACityIncludeOptions = {},
        const TQelFieldOptions& AAddressIncludeOptions = {});
    // The lookup cells over a given result field.
    TQelLookupField* AddLookupField(const QString& AName, const QString& ACaption,
        TQelCustomStringField* ALookupResultField, const TQelFieldOptions& AOptions = {});
    TQelLookupArrField* AddLookupArrField(const QString& AName, const QString& ACaption,
        TQelCustomStringField* ALookupResultField, const TQelFieldOptions& AOptions = {});

protected:
    TQelCustomFieldsContainer() = default;

public:
    // The factories of the simple field classes and the lookup cells into a
    // table (whose display-name field is looked up). Defined in
    // engine/unQelTableFactories.cpp.
    // Options + {foRequired}.
    TQelBooleanField* AddBooleanField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    // The caller adds the items.
    TQelEnumField* AddEnumField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    TQelColorField* AddColorField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    TQelIntegerField* AddIntegerField(const QString& AFieldName, const QString& ACaption,
        const TQelFieldOptions& AOptions, int AMinValue, int AMaxValue);
    // Measure "%".
    TQelPercentField* AddPercentField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    TQelFloatField* AddFloatField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    // Measure: the session's currency text.
    TQelCurrencyField* AddCurrencyField(
        const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions = {});
    TQelLookupField* AddLookupField(const QString& AName, const QString& ACaption, TQelCustomTable* ARefTo,
        const TQelFieldOptions& AOptions = {});
    TQelLookupArrField* AddLookupArrField(const QString& AName, const QString& ACaption,
        TQelCustomTable* ARefTo, const TQelFieldOptions& AOptions = {});
    // A field of ASource's exact class (string, Boolean, enumeration with
    // its items, integer with its limits, currency, float, date with or
    // without its weekday companion, time, memo, prices with its mode,
    // phone, percent, colour, ID, image); nullptr for any other class.
    TQelField* AddFieldLike(TQelField* ASource, const QString& AFieldName, bool AWeekDay,
        const TQelFieldOptions& AOptions, const QString& ACaption);
};

// Everything a table holds as a cell: a single field or a composite cell
// that owns several fields. The composite behaviour is the base's: the
// operations below visit the child cells.
class TQelCustomDataCell : public TQelCustomFieldsContainer
{
    friend struct TObjectFactory;

public:
    ~TQelCustomDataCell() override;
    QString ClassName() const override { return QStringLiteral("TQelCustomDataCell"); }

    // Creates a cell of class T as the last child of AOwner, which must be
    // a table or a cell of one (else Exception, and nothing is created).
    template <class T> static T* CreateEx(TQelCustomFieldsContainer* AOwner)
    {
        TOwnedPtr<T> cell(TObjectFactory::Construct<T>());
        cell->AttachCell(AOwner);
        T* result = cell.release(); // owned by AOwner from here on
        static_cast<TQelCustomDataCell*>(result)->Create();
        return result;
    }

    TQelTable* ContainerTable() const override { return FTable; }
    TQelTable* Table() const { return FTable; }

    bool Active() const { return FActiveByModules && FCustomActive; }
    bool ActiveByModules() const { return FActiveByModules; }
    bool CustomActive() const { return FCustomActive; }
    // On a change: stores, sets the same on every child cell and tells the
    // table qtcFieldAttribs.
    void SetCustomActive(bool AValue);
    bool UserHasReadAccess() const { return FUserHasReadAccess; }
    bool UserHasWriteAccess() const { return FUserHasWriteAccess; }
    // Takes both rights away (recursively) and tells the table
    // qtcFieldAttribs; nothing when both are gone already.
    void DenyReadAccess();

    // The program modules the cell depends on; nullptr when none.
    TModuleDepending* ModuleDepending() const { return FModuleDepending.get(); }
    // Adds the module to the cell and every child cell (recursively), then
    // ModuleDependingChanged.
    void NeedModule(int AModule);
    // Adds the codes of another rule; children are not visited.
    void NeedModules(const TModuleDepending& AModuleDepending);

    bool IsNull() { return GetIsNull(); }
    bool HasValue() { return !GetIsNull(); }

    // The virtual operations, in the design's slot order.
    // A composite cell is null when every child cell is.
    virtual bool GetIsNull();
    virtual void ModuleDependingChanged() { }
    // ActiveByModules := the parent's flag and the module rule, then the
    // same on every child cell.
    virtual void UpdateActiveByModules(bool AParentActive, const QList<int>& AEnabledModules);
    // Clears the current record's value (composite: every child that is
    // not a field or is a data field).
    virtual void Clear();
    // Copies the current record's value of another cell (composite: child
    // by child, in order).
    virtual void Copy(TQelCustomDataCell* ASource);
    // Takes the value from a record snapshot.
    virtual void Copy(const TRowData& ARowData);
    virtual void HideTheField();

protected:
    TQelCustomDataCell();

    // The virtual constructor: the cell is active, readable and writable.
    void Create() override;
    // FTable := AOwner's table; the cell becomes AOwner's last child.
    // Raises when AOwner belongs to no table.
    void AttachCell(TQelCustomFieldsContainer* AOwner);
    // Tells the table (nothing without one).
    void Changed(const TQelTableChanges& AChanges);
    // The child cells, in order.
    std::vector<TQelCustomDataCell*> ChildCells() const;
    // Whether a child takes part in Clear and Copy.
    static bool IsCopiedChild(TQelCustomDataCell* ACell);

    TQelTable* FTable = nullptr;
    std::unique_ptr<TModuleDepending> FModuleDepending;
    bool FActiveByModules = false;
    bool FCustomActive = false;
    bool FUserHasReadAccess = false;
    bool FUserHasWriteAccess = false;
};

// ---------------------------------------------------------------------------
// Calculations

// The base of the calculation objects a field owns when it is calculated.
class TQelCustomFieldCalc
{
public:
    explicit TQelCustomFieldCalc(TQelField* AOwner)
        : FOwner(AOwner)
    {
    }
    virtual ~TQelCustomFieldCalc() = default;
    TQelCustomFieldCalc(const TQelCustomFieldCalc&) = delete;
    TQelCustomFieldCalc& operator=(const TQelCustomFieldCalc&) = delete;

    TQelField* Owner() const { return FOwner; }

protected:
    TQelField* FOwner;
};

// A calculation whose values are kept per record in the field's own column
// until something they depend on changes.
class TQelCustomFieldCellCalc : public TQelCustomFieldCalc
{
public:
    explicit TQelCustomFieldCellCalc(TQelField* AOwner)
        : TQelCustomFieldCalc(AOwner)
    {
    }
    ~TQelCustomFieldCellCalc() override;

    // A computation of the field is running.
    bool Calculating() const { return FCalculating; }
    void SetCalculating(bool AValue) { FCalculating = AValue; }

    // Whether the record's value is computed and valid.
    bool IsCalculated(int ARecordIndex) const;
    // Flags the record computed (creates the flag column on first use).
    void SetCalculated(int ARecordIndex);
    // Clears one record's flag; answers whether it was set.
    bool ResetCalculated(int ARecordIndex);
    // Whether some record / every record is flagged.
    bool AnyCalculated() const;
    bool AllCalculated() const;
    // Flags every record computed.
    void SetAllCalculated();
    // Forgets every flag (frees the flag column).
    void FreeCalculated();

    // Whether the values depend on today's date of the program clock as
    // well as on the field's sources: the values kept from an earlier date
    // are then computed again at their next read.
    bool DependsOnToday() const { return FDependsOnToday; }
    void SetDependsOnToday(bool AValue) { FDependsOnToday = AValue; }
    // With DependsOnToday: records ADate as the date of the kept values and
    // answers whether it differs from the date recorded before.
    bool MoveToDate(TDateTime ADate);

    // Computes the current record's value through the field's setters.
    virtual void Calculate() = 0;
    // Whether the calculation makes its field read-only (callbacks and
    // formulas do, lookups do not).
    virtual bool MakesReadOnly() const { return false; }
    // Whether the whole column is computed at once (CalculateWholeColumn
    // then computes every record's value).
    virtual bool HasWholeColumn() const { return false; }
    virtual void CalculateWholeColumn() { }
    // The referenced table and IDs of the calculation (lookups, aggregates);
    // false when it gives none.
    virtual bool GetLink(TQelTable*& ARefTo, TIDs& AIDs)
    {
        (void)ARefTo;
        (void)AIDs;
        return false;
    }

private:
    TBooleanColumn* FCalculated = nullptr; // in the table's column store; nullptr until used
    bool FCalculating = false;
    bool FDependsOnToday = false;
    TDateTime FValuesDate = 0; // the date of the kept values, with FDependsOnToday
};

// ---------------------------------------------------------------------------
// Deferred column blocks

// What a binary format keeps beside an encoded block to decode it.
class TQelDeferredFieldsTableSaveFormatMetadata
{
public:
    virtual ~TQelDeferredFieldsTableSaveFormatMetadata() = default;
};

// The decoder of deferred column blocks: a binary table format that can
// leave a field's blocks encoded.
class TQelDeferredFieldsTableSaveFormat
{
public:
    virtual ~TQelDeferredFieldsTableSaveFormat() = default;
    // Decodes one block (from ASource's position) into the string table and
    // the raw column stream that the field's LoadColumnBlock reads.
    virtual void ExtractFieldValues(QIODevice& ASource, TQelDeferredFieldsTableSaveFormatMetadata* AMetadata,
        QStringList& AStrings, QIODevice& AStream) const = 0;
};

struct TQelFieldDeferredDataItem
{
    const TQelDeferredFieldsTableSaveFormat* Format = nullptr;
    QByteArray Data; // the encoded block
    std::vector<bool> RecordsToLoad; // which records of the block to keep; empty = all
    std::shared_ptr<TQelDeferredFieldsTableSaveFormatMetadata> Metadata;
    int BeginIndex = 0; // first record index the block fills
    int RecordCount = 0; // records in the block
};

// The column blocks of a field not decoded yet.
class TQelFieldDeferredData
{
public:
    int Count() const { return int(FItems.size()); }
    // A copy of the item.
    TQelFieldDeferredDataItem Items(int AIndex) const { return FItems.at(size_t(AIndex)); }
    // The highest record index the blocks cover; -1 when empty.
    int LastRecordIndex() const { return FLastRecordIndex; }
    // Appends a block (the binary readers' way in).
    void Add(TQelFieldDeferredDataItem AItem);
    void Clear();

private:
    std::vector<TQelFieldDeferredDataItem> FItems;
    int FLastRecordIndex = -1;
};

// ---------------------------------------------------------------------------

// The field base.
class TQelField : public TQelCustomDataCell
{
    friend struct TObjectFactory;
    friend class TQelCustomTable;

public:
    ~TQelField() override;
    QString ClassName() const override { return QStringLiteral("TQelField"); }

    // Creates a field of class T in AOwner: the virtual Create runs first
    // (before the options are known), then names, caption (AFieldName when
    // ACaption is empty) and options are set, the field joins the table's
    // field and data-field lists, the table is told qtcLayout, and with
    // foUseOverrider the Boolean companion "<name>Overrider" is created.
    template <class T>
    static T* CreateEx(TQelCustomFieldsContainer* AOwner, const QString& AFieldName,
        const QString& ACaption = QString(), const TQelFieldOptions& AOptions = TQelFieldOptions())
    {
        T* field = TQelCustomDataCell::CreateEx<T>(AOwner);
        static_cast<TQelField*>(field)->InitField(AFieldName, ACaption, AOptions);
        return field;
    }

    const QString& FieldName() const { return FFieldName; }
    const QString& Caption() const { return FCaption; }
    // On a change: stores and tells the table qtcFieldAttribs. A Russian
    // caption shows in English under an English interface when it has a
    // translation (LocalizeRussianText), as the one given to the constructor.
    void SetCaption(const QString& AValue);
    const QString& ControlCaption() const { return FControlCaption; }
    void SetControlCaption(const QString& AValue);
    const QString& Description() const { return FDescription; }
    // The hint of the field; a Russian one is translated as the caption is.
    void SetDescription(const QString& AValue);
    const QString& Measure() const { return FMeasure; }
    void SetMeasure(const QString& AValue) { FMeasure = AValue; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue) { FImageIndex = AValue; }
    const QString& CustomMacroDescriptionsPath() const { return FCustomMacroDescriptionsPath; }
    void SetCustomMacroDescriptionsPath(const QString& AValue) { FCustomMacroDescriptionsPath = AValue; }
    // The text field holding additional values of this field (a knot
    // document "Addits"); nullptr when none.
    TQelCustomStringBasedField* AdditValuesField() const { return FAdditValuesField; }
    void SetAdditValuesField(TQelCustomStringBasedField* AValue) { FAdditValuesField = AValue; }
    const QString& Macro() const { return FMacro; }
    void SetMacro(const QString& AValue) { FMacro = AValue; }

    const TQelFieldOptions& Options() const { return FOptions; }
    // On a change: stores and tells the table qtcFieldAttribs.
    void SetOptions(const TQelFieldOptions& AOptions);
    bool HasOption(TQelFieldOption AOption) const { return FOptions.Contains(AOption); }

    // Position in the table's field list; the setter moves the field there.
    int FieldIndex() const;
    void SetFieldIndex(int AValue);
    // The class name without "TQel" and "Field": "String", "Currency".
    QString FieldType() const;
    bool IsDataField() const { return FIsDataField; }
    // Adds the field to or removes it from the table's data-field list.
    void SetIsDataField(bool AValue);
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
    TQelBooleanField* Overrider() const { return FOverrider; }
    TQelCustomFieldCellCalc* Calc() const { return FCalc.get(); }
    // Typed views of Calc: the calculation when it is of that kind, else
    // nullptr. Defined in engine/unQelCalcFields.cpp.
    TQelFieldCalcByEvent* CalcByEvent() const;
    TQelFieldCalcByFormula* CalcByFormula() const;
    TQelFieldAggregate* Aggregate() const;
    TQelFieldLookup* Lookup() const;
    // Makes the field calculated by ACalc (owned), which ends its being a
    // data field; nullptr makes it plain again (it stays out of the
    // data-field list).
    void SetCalc(std::unique_ptr<TQelCustomFieldCellCalc> ACalc);

    // Invited fields show a field of a referenced table through a reference.
    TQelCustomRefField* InvitedByOwnField() const { return FInvitedByOwnField; }
    void SetInvitedByOwnField(TQelCustomRefField* AValue) { FInvitedByOwnField = AValue; }
    TQelField* InvitedExternalField() const { return FInvitedExternalField; }
    void SetInvitedExternalField(TQelField* AValue) { FInvitedExternalField = AValue; }
    int InviteLevel() const { return FInviteLevel; }
    void SetInviteLevel(int AValue) { FInviteLevel = AValue; }

    // foReadOnly, or calculated by a callback or a formula.
    bool ReadOnly() const;
    bool Required() const { return FOptions.Contains(foRequired); }
    // foAlignLeft, foAlignCenter, foAlignRight in this order, else the
    // class's default.
    TAlignment Alignment() const;
    QString MacroDescriptionsPath() const;
    // The "Value" of each child of the AdditValuesField's knot document
    // "Addits", in order; empty without that field or value.
    QStringList AdditValues();
    // The default of the field in a new record; Null when none.
    Variant NewRecordDefaultValue() const;
    void SetNewRecordDefaultValue(const Variant& AValue);

    // The value before editing began (kept by the table's edit cycle).
    const Variant* SavedValue() const { return FSavedValue.get(); }
    void SetSavedValue(const Variant& AValue);
    void ClearSavedValue() { FSavedValue.reset(); }

    // The calculated fields whose value depends on this field.
    const std::vector<TQelField*>& DependentFields() const;
    void AddDependentField(TQelField* AField);
    void RemoveDependentField(TQelField* AField);

    // Deferred column blocks; nullptr when none.
    TQelFieldDeferredData* DeferredData() const { return FDeferredData.get(); }
    // The deferred blocks, created on first use.
    TQelFieldDeferredData& NeedDeferredData();
    // Decodes the deferred blocks covering ARecordIndex (-1: any record).
    void LoadDeferredData(int ARecordIndex);
    // Frees the deferred blocks without decoding them.
    void FreeDeferredData() { FDeferredData.reset(); }

    // Makes the current record's value available: logs a missing current
    // record or reference, decodes deferred data, computes a calculated
    // value.
    void BeforeValueAccess();
    // The same for every record, before whole-column work.
    void BeforeAllValuesAccess();
    // Forgets every calculated value of the field and its dependents.
    void ResetAllValuesCalculated();
    // For a calculation that depends on today's date: once the program
    // clock's date has moved on, forgets the values (the field's and its
    // dependents') kept from the earlier date, without notifying.
    void ForgetValuesOfEarlierDate();

    // Makes the field calculated by callbacks: per record AOnCalc (the
    // field is cleared first), for whole columns AOnCalcWholeColumn when
    // given. The field leaves the data fields, becomes read-only and is
    // told of the changes of ADependentOnFields (and, for a source that is
    // itself calculated by callback, of the changes of that source's
    // sources). Defined in engine/unQelCalcFields.cpp.
    void InitCalcByEvent(const std::vector<TQelField*>& ADependentOnFields, std::function<void()> AOnCalc,
        std::function<void()> AOnCalcWholeColumn = nullptr);
    // Makes the field a lookup: its value is the value of ARefToValueField
    // in the record of the other table that AOwnKeyField points to (the
    // record whose ARefSearchField holds the key, when given).
    void InitLookup(TQelCustomRefField* AOwnKeyField, TQelField* ARefToValueField,
        TQelCustomRefField* ARefSearchField = nullptr);
    // The chained form: one lookup item per own key field, in order.
    void InitLookup(const std::vector<TQelCustomRefField*>& AOwnKeyFields,
        const std::vector<TQelField*>& ARefToValueFields,
        const std::vector<TQelCustomRefField*>& ARefSearchFields = {});
    // Refreshes an invited field from its own reference field and its
    // external field: activity, caption, visibility and read access.
    void UpdateInvitedField();

    // The value accessors.
    Variant AsVariant() { return GetAsVariant(); }
    Variant AsDisplayVariant() { return GetAsDisplayVariant(); }
    Variant AsOleVariant() { return GetAsOleVariant(); }
    Variant AsFormulaValue() { return GetAsFormulaValue(); }

    void HideTheField() override;
    using TQelCustomDataCell::Copy;
    // SetAsVariant with the source cell's AsVariant.
    void Copy(TQelCustomDataCell* ASource) override;
    // SetAsVariant with the snapshot's value (Null when it has none).
    void Copy(const TRowData& ARowData) override;

    // The virtual operations of fields, in the design's slot order.
    // Decodes one encoded column block into the field's columns; raises
    // "Invalid data block size" when the decoded count does not match.
    virtual void LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
        const std::vector<bool>& ARecordsToLoad, const QStringList& AStrings, QIODevice& AStream)
        = 0;
    // AsVariant; with foPassword a text of as many "*" as the password has.
    virtual Variant GetAsDisplayVariant();
    virtual Variant GetAsFormulaValue();
    virtual Variant GetAsOleVariant();
    virtual Variant GetAsVariant() = 0;
    virtual TAlignment GetDefaultAlignment() const { return taLeftJustify; }
    // The current record's value equals that of record ARecordIndex.
    virtual bool SameValueAs(int ARecordIndex) = 0;
    // Sets the current record's value from record ARecordIndex.
    virtual void CopyValueFrom(int ARecordIndex) = 0;
    // Reads one by-rows value (the payload of ATypeCode) into the current record.
    virtual void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) = 0;
    // Reads a by-columns column into AValues (Null for null entries),
    // keeping the entries flagged in ARecordsToLoad (all when empty).
    virtual void ReadColumn(QIODevice& AStream, const QStringList& AStrings, std::vector<Variant>& AValues,
        const std::vector<bool>& ARecordsToLoad)
        = 0;
    // Writes the current record's by-rows value and gives its type code.
    virtual void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex)
        = 0;
    // Writes the column of the records flagged in ARecordsToSave (all when empty).
    virtual void WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
        TStringDictionary& AStringIndex, QStringList& AStrings)
        = 0;
    virtual void SetAsDisplayVariant(const Variant& AValue) { SetAsVariant(AValue); }
    virtual void SetAsOleVariant(const Variant& AValue) { SetAsVariant(AValue); }
    virtual void SetAsVariant(const Variant& AValue) = 0;
    virtual QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions());
    virtual QString AsSortValue();
    virtual QString AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions);
    virtual void GetLink(TQelTable*& ARefTo, TIDs& AIDs);
    virtual int IndexOf(const Variant& AValue, int AFromIndex) = 0;
    virtual void LoadValue(TKnot* AKnot) = 0;
    virtual void LoadValueDifference(TKnot* AKnot) { }
    virtual void SaveValue(TKnot* AKnot) = 0;
    virtual void SaveValueDifference(TKnot* AKnot, const Variant& APrevValue) { }

protected:
    TQelField() = default;

    void Create() override;
    void BeforeDestruction() override;

    // The value life cycle. ValueChanging answers false, after logging,
    // when there is no current record: the setter must then store nothing.
    bool ValueChanging();
    void ValueChanged();

    // The current record's row, or -1 (also when the cursor lies past the
    // last record).
    int CurrentRecord() const;
    int RecordCount() const;
    // The table's column store, where the field creates its columns.
    class TTable* Store() const;
    // Whether the table is loading (files or transaction replay).
    bool TableLoading() const;
    // Raises "Invalid data block size" unless the decoded count matches and
    // the kept values fit the table's records.
    void CheckColumnBlock(int AFirstRecordIndex, int ARecordCount, const std::vector<bool>& ARecordsToLoad,
        size_t ADecodedCount) const;
    // A value from a file or a transaction that cannot be stored: while the
    // table loads, it is logged and skipped; otherwise it raises.
    void HandleLoadValueError(const std::exception& E) const;
    // The "<table>.<field>" prefix of log lines.
    QString LogPrefix() const;

    // Reads and writes of the by-rows payloads (little-endian).
    static quint64 ReadUnsigned(QIODevice& AStream, int ASize);
    static void WriteUnsigned(QIODevice& AStream, quint64 AValue, int ASize);
    // The position of a text in the format's string table, added when new.
    static int StringIndexOf(const QString& AText, QStringList& AStrings, TStringDictionary& AStringIndex);
    // The records flagged in a records-to-save array (all when empty).
    static bool IsFlagged(const std::vector<bool>& AFlags, int AIndex)
    {
        return AFlags.empty() || (size_t(AIndex) < AFlags.size() && AFlags[size_t(AIndex)]);
    }
    // A by-rows text: its position in the format's string table, in two
    // bytes (qrvWord) or four. Reading raises EListError for a position
    // outside the table.
    static QString ReadIndexedString(QIODevice& AStream, int ATypeCode, const QStringList& AStrings);
    static void WriteIndexedString(QIODevice& AStream, const QString& AText, QStringList& AStrings,
        int& ATypeCode, TStringDictionary& AStringIndex);
    // The kept texts of a decoded column, as Variants in AValues.
    static void TextsToVariants(const TColumnValues<QString>& AColumn,
        const std::vector<bool>& ARecordsToLoad, std::vector<Variant>& AValues);
    // ATextAt(record) of every record flagged in ARecordsToSave.
    template <class F> std::vector<QString> TextsToSave(const std::vector<bool>& ARecordsToSave, F&& ATextAt)
    {
        BeforeAllValuesAccess();
        std::vector<QString> texts;
        for (int i = 0; i < RecordCount(); ++i)
            if (IsFlagged(ARecordsToSave, i))
                texts.push_back(ATextAt(i));
        return texts;
    }
    // Checks a decoded block of texts and hands each kept one to
    // AStore(record, text), from AFirstRecordIndex on.
    template <class F>
    void StoreTextBlock(int AFirstRecordIndex, int ARecordCount, const std::vector<bool>& ARecordsToLoad,
        const TColumnValues<QString>& AColumn, F&& AStore)
    {
        CheckColumnBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, AColumn.Values.size());
        int record = AFirstRecordIndex;
        for (size_t i = 0; i < AColumn.Values.size(); ++i)
            if (IsFlagged(ARecordsToLoad, int(i)))
                AStore(record++, AColumn.Values[i]);
    }

    TQelFieldOptions FOptions;
    QString FFieldName;
    QString FCaption;
    QString FDescription;
    QString FControlCaption;
    std::unique_ptr<Variant> FNewRecordDefaultValue;
    std::unique_ptr<TQelCustomFieldCellCalc> FCalc;
    std::unique_ptr<std::vector<TQelField*>> FDependentFields;
    TQelCustomRefField* FInvitedByOwnField = nullptr;
    TQelField* FInvitedExternalField = nullptr;
    int FInviteLevel = 0;
    int FImageIndex = -1;
    QString FMeasure;
    QString FMacro;
    QString FCustomMacroDescriptionsPath;
    bool FIsDataField = false;
    TQelCustomStringBasedField* FAdditValuesField = nullptr;
    TQelBooleanField* FOverrider = nullptr;
    std::unique_ptr<Variant> FSavedValue;
    bool FModified = false;
    std::unique_ptr<TQelFieldDeferredData> FDeferredData;

private:
    void InitField(const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions);
    // Clears the current record's calculated flag of the dependents, recursively.
    void InvalidateDependents(int ARecordIndex);
    // Computes the whole column through the calculation's whole-column step.
    void CalculateWholeColumn();
};
