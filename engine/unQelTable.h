// The table of the engine: TQelCustomTable owns a column store, the fields
// that give the columns names and behaviour, and the change notification;
// TQelTable adds the current record and the reference count. Records,
// editing and brackets build on this core.
//
// Ownership: a table owns its column store and its cells (nodes of its
// owner tree, freed the last created first); the field lists only refer to
// them.
//
// Change notification: changes are collected in a TQelTableChanges set and
// told to the listeners once (notification 1, the set's bits as the first
// parameter) when the outermost notification lock ends.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "engine/unQelField.h"

#include <QHash>
#include <memory>

class TTable;
class TQelDataBase;
class TQelIDField;
class TQelRefField;

// The table options; the ordinals are the design's bit positions.
enum TQelTableOption {
    qtoAllowTune,
    qtoUseMarksTable,
    qtoUsePrevMarks,
    qtoArchiving,
    qtoRecordsOwning,
    qtoAllowImport,
    qtoAttachedFiles,
    qtoNoDataBaseDependent,
    qtoNoCancel,
    qtoAutoAppendByEditingTransactions,
    qtoUseInFacadeSearch,
    qtoShowFacadeSearchFilterButton,
    qtoSingleRecordTable,
    qtoSmallDictionary,
    qtoForceTreeDotLines,
    qtoForceAllowUniteSelectedRecords,
    qtoEditByUniForm,
    qtoUniFormHeightSmall,
    qtoDoNotEncrypt,
    qtoLoadFirst,
};
using TQelTableOptions = TSet<TQelTableOption, 20>;

// The options of Locate.
enum TQelTableLocateOption {
    qtloRaiseException, // a miss raises
    qtloNoChangeCurrentRecordIndex, // a hit leaves the cursor where it is
    qtloFromCurrent, // the search starts at the current row (fails at once on Eof)
};
using TQelTableLocateOptions = TSet<TQelTableLocateOption, 8>;

// A value snapshot of one record: (field name, value) per data field.
struct TRowData
{
    struct TItem
    {
        QString FieldName;
        Variant Value;
    };
    std::vector<TItem> Items;

    // One item per data field of the table, its AsVariant of the current record.
    void CopyFrom(TQelCustomTable* ATable);
    // The item of the field's name (case-sensitive), or -1.
    int IndexOfField(const TQelField* AField) const;
    // The item's value; Null when the field has no item.
    void GetValue(const TQelField* AField, Variant& AValue) const;
    // Overwrites the value of the field's item; nothing when it has none.
    void SetValue(const TQelField* AField, const Variant& AValue);
};

// A table owned by this one: the sub table's reference field to this table.
struct TSubTable
{
    TQelRefField* SubTableOwnerField = nullptr;
};

class TQelCustomTable : public TQelCustomFieldsContainer
{
    friend struct TObjectFactory;
    friend class TQelField;
    friend class TQelCustomDataCell;

public:
    ~TQelCustomTable() override;
    QString ClassName() const override { return QStringLiteral("TQelCustomTable"); }
    TQelTable* ContainerTable() const override;

    const QString& TableName() const { return FTableName; }
    const QString& CharName() const { return FCharName; }
    const TQelTableOptions& Options() const { return FOptions; }
    const QString& TableCaption() const { return FTableCaption; }
    void SetTableCaption(const QString& AValue) { FTableCaption = AValue; }
    // No database: a private table of a form, a filter or a report.
    bool IsIndependent() const { return FDataBase == nullptr; }
    TQelDataBase* DataBase() const { return FDataBase; }

    // The column store.
    TTable* ColumnStore() const { return FTable.get(); }

    // Every field by name in creation order (fields of composite cells
    // included), and the data fields (index 0 is "ID").
    int FieldCount() const { return int(FFields.size()); }
    TQelField* Fields(int AIndex) const { return FFields.at(size_t(AIndex)); }
    int DataFieldCount() const { return int(FDataFields.size()); }
    TQelField* DataFields(int AIndex) const { return FDataFields.at(size_t(AIndex)); }
    // The field with exactly that name, or nullptr.
    TQelField* FieldByName(const QString& AFieldName) const { return FFieldsByName.value(AFieldName); }
    int FieldIndex(const TQelField* AField) const;
    int FieldIndex(const QString& AFieldName) const { return FieldIndex(FieldByName(AFieldName)); }
    TQelIDField* ID() const { return FID; }

    int SubTableCount() const { return int(FSubTables.size()); }
    const TSubTable& SubTables(int AIndex) const { return FSubTables.at(size_t(AIndex)); }
    // Appends a sub table owned by this one through AOwnerField.
    void AddSubTable(TQelRefField* AOwnerField);

    // Some field has its Modified flag set.
    bool HasModifiedFields() const { return FHasModifiedFields; }
    // Clears every field's Modified flag and the table's.
    void ResetModified();

    // Counts data changes, so caches can tell whether they are stale; 1
    // after creation.
    int TableVersion() const { return FTableVersion; }

    void LockNotifies() { ++FNotifyLockCount; }
    // Ends one lock; ANotifyChanges false discards the collected changes;
    // the outermost end tells the collected changes.
    void UnlockNotifies(bool ANotifyChanges);
    int NotifyLockCount() const { return FNotifyLockCount; }
    // Collects the changes and, unless locked, tells the listeners.
    void Changed(const TQelTableChanges& AChanges);
    const TQelTableChanges& CollectedChanges() const { return FChanges; }

    // Nesting counter of loading (files and transaction replay): while above
    // 0 values that cannot be stored are logged and skipped.
    bool IsLoading() const { return FLoading > 0; }
    void BeginLoading() { ++FLoading; }
    void EndLoading();

    // Called after the data of the table changed (the outermost
    // notification holding qtcRecordCount, qtcCurrentRecordData or qtcData).
    virtual void DataChanged() { }

protected:
    TQelCustomTable() = default;

    // Creates the column store, then the fields (with notifications locked
    // and discarded): "ID" first, then CreateFields.
    void Create() override;
    // Frees the fields and cells with notifications locked, then tells the
    // listeners.
    void BeforeDestruction() override;
    // Declares the table's own fields.
    virtual void CreateFields() { }

    std::unique_ptr<TTable> FTable;
    TQelDataBase* FDataBase = nullptr;
    QString FTableName;
    QString FCharName;
    TQelTableOptions FOptions;
    QString FTableCaption;
    std::vector<TSubTable> FSubTables;
    std::vector<TQelField*> FFields;
    QHash<QString, TQelField*> FFieldsByName;
    std::vector<TQelField*> FDataFields;
    bool FHasModifiedFields = false;
    TQelIDField* FID = nullptr;
    int FTableVersion = 0;
    TQelTableChanges FChanges;
    int FNotifyLockCount = 0;
    int FLoading = 0;

private:
    void SetupFields();
    // Field list upkeep, for the fields.
    void AddField(TQelField* AField);
    void RemoveField(TQelField* AField);
    void MoveField(TQelField* AField, int ANewIndex);
    void AddDataField(TQelField* AField);
    void RemoveDataField(TQelField* AField);
};

class TQelTable : public TQelCustomTable
{
    friend struct TObjectFactory;
    friend class TQelField;

public:
    QString ClassName() const override { return QStringLiteral("TQelTable"); }

    // An independent table (no database, no files) of class T, holding one
    // reference of its own.
    template <class T>
    static TOwnedPtr<T> CreateIndependent(const TQelTableOptions& AOptions = TQelTableOptions())
    {
        TOwnedPtr<T> table(TObjectFactory::Construct<T>());
        static_cast<TQelTable*>(table.get())->InitIndependent(AOptions);
        return table;
    }

    // The current record's row; -1 when none.
    int CurrentRecordIndex() const { return FCurrentRecordIndex; }
    // Makes the row current; Bof and Eof follow a negative row; tells
    // qtcCurrentIndex (with qtcData when a record change is collected).
    void SetCurrentRecordIndex(int AValue);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    int RecordCount() const;
    int InsertingIndex() const { return FInsertingIndex; }
    int EditingIndex() const { return FEditingIndex; }
    bool IsInserting() const { return FInsertingIndex >= 0; }
    bool IsEditing() const { return FEditingIndex >= 0; }
    int ReadLockCount() const { return FReadLockCount; }

    int RefCount() const { return FRefCount; }
    void IncRefCount();
    // Logs "<class>.DecRefCount RefCount" when no reference is held; the
    // last reference given up releases the lookup caches.
    void DecRefCount();
    // Takes a reference (logging "<class>.CheckReferenced RefCount") when
    // the table is not referenced and not loading; it is never given back.
    void CheckReferenced();

    // The read bracket: keeps the table referenced, holds back the
    // notifications and restores the cursor row at its end. 512 brackets
    // may be open; one more raises "Table read cycle error".
    void BeginRead();
    // Logs "<class>.EndRead ReadLockCount" without an open bracket.
    void EndRead();

    // Makes the record with the ID current; an empty ID is not found. A
    // miss raises with qtloRaiseException.
    bool Locate(const TID& AID, const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());
    // The same with the first record whose AFindField holds AFindValue.
    bool Locate1(TQelField* AFindField, const Variant& AFindValue,
        const TQelTableLocateOptions& AOptions = TQelTableLocateOptions());

    // Lookups. The lookup fields of this table; the lookup fields of other
    // tables that hold a reference on this one (told to compute again when
    // this table's data changes); lookups of this table taking references.
    const std::vector<TQelField*>& LookupFields() const { return FLookupFields; }
    const std::vector<TQelField*>& ReferencedByLookupFields() const { return FReferencedByLookupFields; }
    int RefToIncrementing() const { return FRefToIncrementing; }
    // Every lookup field of the table gives up the references it holds.
    void ReleaseLookupCaches();
    // Resets the lookups of other tables that look up in this table.
    void DataChanged() override;

protected:
    TQelTable() = default;

    void Create() override;
    void BeforeDestruction() override;

    int FRefCount = 0;
    int FCurrentRecordIndex = -1;
    bool FBof = true;
    bool FEof = true;
    int FInsertingIndex = -1;
    int FEditingIndex = -1;
    int FReadLockCount = 0;
    std::vector<int> FPositionStack;
    std::vector<TQelField*> FLookupFields;
    std::vector<TQelField*> FReferencedByLookupFields;
    bool FReferencedByLookupFieldsRefreshing = false;
    int FRefToIncrementing = 0;

private:
    friend class TQelFieldLookup;
    bool LocateFailed(const TID& AID, const TQelTableLocateOptions& AOptions);
    void InitIndependent(const TQelTableOptions& AOptions);
};
