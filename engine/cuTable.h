// The in-memory record store: a table is an ordered list of typed columns
// that all hold one cell per record; a record is only its row index.
//
// Typed columns allocate nothing until a cell gets a value other than its
// type's default, and release their storage again when every record is
// deleted. Strings can be interned (TDuplicatedStringColumn) or kept
// compressed (TPackedStringColumn).
//
// Ownership: a table owns the columns attached to it and frees them (last
// first) when it is destroyed or cleared. A column created on its own is
// owned by its creator until it is attached; detaching it (SetTable(nullptr))
// hands it back to the caller. Destroying a column detaches it.
//
// Errors: record and column indexes are checked; an index or range outside
// the table raises EListError and changes nothing.
//
// Not thread-safe: a table and its columns are used from one thread.
#pragma once

#include "common/cuCurrency.h"
#include "common/cuDateUtils.h"
#include "common/cuSysUtils.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

class TItfObject;
class TTable;
class Variant;

// A list index or count outside the list ("List index out of bounds (5)").
QUORVIN_DECLARE_EXCEPTION(EListError, Exception)

// The abstract column. The base keeps the cell count right; each typed
// column also moves its cells.
class TColumn
{
public:
    virtual ~TColumn();
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    TTable* Table() const { return FTable; }
    // Attaches the column to ATable (fitting it to the table's record count)
    // or, with nullptr, detaches it. Setting the same table does nothing.
    void SetTable(TTable* ATable);
    // Position in the table's column list; -1 while detached.
    int ColumnIndex() const;
    // Moves an attached column within its table; nothing while detached.
    void SetColumnIndex(int AIndex);
    int Count() const { return FCount; }

    // Append / remove all / remove / swap / insert / move cells. Cells
    // inserted or appended hold the default value. ClearItems releases the
    // column's storage.
    virtual void AddItems(int ACount);
    virtual void ClearItems();
    virtual void DeleteItems(int AIndex, int ACount);
    // Removes the cells of ARows (ascending, each once, all below Count) in
    // one pass: each cell after the first of them moves once, not once per
    // gap.
    virtual void DeleteItemSet(const std::vector<int>& ARows);
    virtual void ExchangeItems(int AIndex1, int AIndex2);
    virtual void InsertItems(int AIndex, int ACount);
    // Inserts a default cell at each row of ARows (ascending, each once,
    // all below Count after: the rows the new cells have then) in one pass:
    // each cell after the first of them moves once, not once per gap.
    virtual void InsertItemSet(const std::vector<int>& ARows);
    virtual void MoveItem(int ACurIndex, int ANewIndex);

protected:
    TColumn() = default;
    // Raises EListError unless 0 <= AIndex < Count.
    void CheckIndex(int AIndex) const
    {
        if (static_cast<unsigned>(AIndex) >= static_cast<unsigned>(FCount))
            RaiseIndexError(AIndex);
    }
    [[noreturn]] static void RaiseIndexError(int AIndex);
    // Range checks of the cell operations (EListError).
    void CheckAdd(int ACount) const;
    void CheckDelete(int AIndex, int ACount) const;
    void CheckDeleteSet(const std::vector<int>& ARows) const;
    void CheckInsert(int AIndex, int ACount) const;
    void CheckInsertSet(const std::vector<int>& ARows) const;
    // Sizes a typed column's cells to Count (new cells AFill...). While the
    // table announces more records (TTable::ReserveRecords), cells that
    // must grow take room for all of them at once, so that a long run of
    // appended records moves no cell; without the room, they grow as usual.
    // Large room is also made present a step ahead of the cells that fill
    // it (see MakeRoomPresent).
    template <class V, class... A> void FitCells(V& ACells, const A&... AFill) const
    {
        if (ACells.capacity() < static_cast<size_t>(FCount) && FReserve > FCount) {
            try {
                ACells.reserve(static_cast<size_t>(FReserve));
            } catch (const std::bad_alloc&) {
                // the announced count is only a hint
            }
        }
        if constexpr (!std::is_same_v<V, std::vector<bool>>) {
            constexpr size_t cell = sizeof(typename V::value_type);
            if (FReserve > FCount
                && (static_cast<const void*>(ACells.data()) != FPresentBlock
                    || static_cast<size_t>(FCount) * cell > FPresentEnd))
                MakeRoomPresent(ACells.data(), ACells.size() * cell,
                    std::min(ACells.capacity(), static_cast<size_t>(FReserve)) * cell,
                    static_cast<size_t>(FCount) * cell);
        }
        ACells.resize(static_cast<size_t>(FCount), AFill...);
    }

    TTable* FTable = nullptr;
    int FCount = 0;
    // The record count announced to the table (0: none).
    int FReserve = 0;

private:
    // Makes the announced room of a cell block (ARoom bytes from ABlock, of
    // which AUsed are in use and ANeeded are about to be) present a step
    // ahead of the cells, in one call for many pages: a first write to a
    // fresh page costs far more one by one. Small blocks, small steps and
    // systems without the call are left to fault as usual. Changes no value
    // and holds no memory beyond the room already reserved.
    void MakeRoomPresent(const void* ABlock, size_t AUsed, size_t ARoom, size_t ANeeded) const;
    // The block last made present, and how far from its start (bytes).
    mutable const void* FPresentBlock = nullptr;
    mutable size_t FPresentEnd = 0;
    friend class TTable;
};

// The table: columns in order, and the number of records.
class TTable
{
public:
    TTable();
    virtual ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    // Raises EListError outside 0..ColumnCount - 1.
    TColumn* Columns(int AIndex) const;
    int RecordCount() const { return FRecordCount; }
    // A larger value appends records, a smaller one deletes the tail.
    void SetRecordCount(int AValue);

    class TVariantColumn* AddVariantColumn();
    class TObjectColumn* AddObjectColumn();
    class TBooleanColumn* AddBooleanColumn();
    class TIntegerColumn* AddIntegerColumn();
    class TFloatColumn* AddFloatColumn();
    class TCurrencyColumn* AddCurrencyColumn();
    class TDateTimeColumn* AddDateTimeColumn();
    class TStringColumn* AddStringColumn();
    class TDuplicatedStringColumn* AddDuplicatedStringColumn();
    // Attaches a column of any class; the table takes it over.
    template <class T> T* Attach(std::unique_ptr<T> AColumn)
    {
        AColumn->SetTable(this);
        return AColumn.release();
    }

    // Announces that the table will hold about ACount records (a load that
    // can tell ahead): a column whose cells grow makes room for that many at
    // once. Only a hint: records beyond it are added as usual, fewer leave
    // the room unused. 0 ends the announcement; more than
    // MaxReservedRecords counts as that many (the columns grow as usual
    // beyond).
    void ReserveRecords(int64_t ACount);
    static constexpr int64_t MaxReservedRecords = int64_t(1) << 24;

    int AddRecord() { return AddRecords(1); }
    // Appends ACount records; returns the index of the first (the former
    // RecordCount). ACount <= 0 changes nothing and returns RecordCount.
    int AddRecords(int ACount);
    void InsertRecord(int ARecordIndex) { InsertRecords(ARecordIndex, 1); }
    // Inserts ACount default records before ARecordIndex (0..RecordCount).
    void InsertRecords(int ARecordIndex, int ACount);
    void DeleteRecord(int ARecordIndex) { DeleteRecords(ARecordIndex, 1); }
    // Inserts a default record at each row of ARows (ascending, each once,
    // all below RecordCount after: the rows the new records have then) at
    // once: each column moves its cells once, however many gaps the rows
    // leave.
    void InsertRecordSet(const std::vector<int>& ARows);
    // Deletes ACount records from ARecordIndex. Deleting every record
    // clears every column, which releases its storage.
    void DeleteRecords(int ARecordIndex, int ACount);
    // Deletes the records of ARows (ascending, each once) at once: each
    // column moves its cells once, however many gaps the rows leave.
    // Deleting every record clears every column, as DeleteRecords does.
    void DeleteRecordSet(const std::vector<int>& ARows);
    void ClearRecords() { DeleteRecords(0, FRecordCount); }
    // Frees every column, then deletes every record.
    void Clear();

protected:
    // After a column was attached, detached or moved.
    virtual void ColumnsChanged() { }
    // After records were added, inserted or deleted.
    virtual void RecordsChanged() { }

private:
    friend class TColumn;
    void FreeColumns();

    std::vector<TColumn*> FColumns; // owned
    int FRecordCount = 0;
};

// ---- typed columns ----

// Cells holding a Variant each; Null is the default and costs no Variant.
class TVariantColumn : public TColumn
{
public:
    TVariantColumn();
    ~TVariantColumn() override;
    Variant GetValues(int ARecordIndex) const;
    void SetValues(int ARecordIndex, const Variant& AValue);
    bool HasStorage() const { return !FList.empty(); }

    void AddItems(int ACount) override;
    void ClearItems() override;
    void DeleteItems(int AIndex, int ACount) override;
    void DeleteItemSet(const std::vector<int>& ARows) override;
    void ExchangeItems(int AIndex1, int AIndex2) override;
    void InsertItems(int AIndex, int ACount) override;
    void InsertItemSet(const std::vector<int>& ARows) override;
    void MoveItem(int ACurIndex, int ANewIndex) override;

private:
    std::vector<std::unique_ptr<Variant>> FList;
};

// Cells holding references to the system's objects. An owning column frees
// the objects of the cells it removes with FreeObject (ClearItems: from the
// last cell to the first); writing a reference never frees the one it
// replaces.
class TObjectColumn : public TColumn
{
public:
    TObjectColumn() = default;
    ~TObjectColumn() override;
    TItfObject* GetValues(int ARecordIndex) const
    {
        CheckIndex(ARecordIndex);
        return FList.empty() ? nullptr : FList[static_cast<size_t>(ARecordIndex)];
    }
    void SetValues(int ARecordIndex, TItfObject* AValue);
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool AValue) { FOwnsObjects = AValue; }
    bool HasStorage() const { return !FList.empty(); }

    void AddItems(int ACount) override;
    void ClearItems() override;
    void DeleteItems(int AIndex, int ACount) override;
    void DeleteItemSet(const std::vector<int>& ARows) override;
    void ExchangeItems(int AIndex1, int AIndex2) override;
    void InsertItems(int AIndex, int ACount) override;
    void InsertItemSet(const std::vector<int>& ARows) override;
    void MoveItem(int ACurIndex, int ANewIndex) override;

private:
    std::vector<TItfObject*> FList;
    bool FOwnsObjects = false;
};

// Booleans with a count of True cells, so counting costs no scan.
class TBooleanColumn : public TColumn
{
public:
    TBooleanColumn() = default;
    bool GetValues(int ARecordIndex) const
    {
        CheckIndex(ARecordIndex);
        return !FList.empty() && FList[static_cast<size_t>(ARecordIndex)];
    }
    void SetValues(int ARecordIndex, bool AValue);
    // First cell at or after AFromIndex equal to AValue, or -1.
    int IndexOf(bool AValue, int AFromIndex) const;
    int CountOf(bool AValue) const { return AValue ? FTrueCount : FalseCount(); }
    // True when every cell equals AValue (an empty column is both).
    bool IsAll(bool AValue) const { return CountOf(AValue) == FCount; }
    // Sets every cell; False releases the storage.
    void FillByValue(bool AValue);
    int TrueCount() const { return FTrueCount; }
    int FalseCount() const { return FCount - FTrueCount; }
    bool HasStorage() const { return !FList.empty(); }

    void AddItems(int ACount) override;
    void ClearItems() override;
    void DeleteItems(int AIndex, int ACount) override;
    void DeleteItemSet(const std::vector<int>& ARows) override;
    void ExchangeItems(int AIndex1, int AIndex2) override;
    void InsertItems(int AIndex, int ACount) override;
    void InsertItemSet(const std::vector<int>& ARows) override;
    void MoveItem(int ACurIndex, int ANewIndex) override;

private:
    std::vector<bool> FList;
    int FTrueCount = 0;
};

// The storage of the plain columns: a vector that exists only after the
// first non-default write.
template <class T> class TPlainColumn : public TColumn
{
public:
    T GetValues(int ARecordIndex) const
    {
        CheckIndex(ARecordIndex);
        return FList.empty() ? T() : FList[static_cast<size_t>(ARecordIndex)];
    }
    void SetValues(int ARecordIndex, const T& AValue)
    {
        CheckIndex(ARecordIndex);
        if (FList.empty()) {
            if (AValue == T())
                return;
            FitCells(FList);
        }
        FList[static_cast<size_t>(ARecordIndex)] = AValue;
    }
    bool HasStorage() const { return !FList.empty(); }

    void AddItems(int ACount) override;
    void ClearItems() override;
    void DeleteItems(int AIndex, int ACount) override;
    void DeleteItemSet(const std::vector<int>& ARows) override;
    void ExchangeItems(int AIndex1, int AIndex2) override;
    void InsertItems(int AIndex, int ACount) override;
    void InsertItemSet(const std::vector<int>& ARows) override;
    void MoveItem(int ACurIndex, int ANewIndex) override;

protected:
    TPlainColumn() = default;
    // First cell at or after AFromIndex for which AEqual holds, or -1.
    template <class F> int Scan(const T& AValue, int AFromIndex, F&& AEqual) const
    {
        if (AFromIndex < 0)
            AFromIndex = 0;
        if (FList.empty())
            return AValue == T() && AFromIndex < FCount ? AFromIndex : -1;
        for (int i = AFromIndex; i < FCount; ++i)
            if (AEqual(FList[static_cast<size_t>(i)]))
                return i;
        return -1;
    }

    std::vector<T> FList;
};

extern template class TPlainColumn<int32_t>;
extern template class TPlainColumn<double>;
extern template class TPlainColumn<Currency>;

class TIntegerColumn : public TPlainColumn<int32_t>
{
public:
    TIntegerColumn() = default;
    int IndexOf(int32_t AValue, int AFromIndex) const;
};

class TFloatColumn : public TPlainColumn<double>
{
public:
    TFloatColumn() = default;
    int IndexOf(double AValue, int AFromIndex) const;
};

class TCurrencyColumn : public TPlainColumn<Currency>
{
public:
    TCurrencyColumn() = default;
    int IndexOf(Currency AValue, int AFromIndex) const;
};

// Date-times; a search matches values with the same day and millisecond.
class TDateTimeColumn : public TPlainColumn<double>
{
public:
    TDateTimeColumn() = default;
    int IndexOf(TDateTime AValue, int AFromIndex) const;
};

// The string columns: reading, writing and searching are virtual. Searches
// compare texts exactly when CaseSensitive, else ignoring letter case.
class TCustomStringColumn : public TColumn
{
public:
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool AValue) { FCaseSensitive = AValue; }
    virtual QString GetValues(int ARecordIndex) const = 0;
    virtual void SetValues(int ARecordIndex, const QString& AValue) = 0;
    // Whether the cell holds exactly AValue (GetValues(ARecordIndex) ==
    // AValue, without a copy of the cell where the column keeps texts).
    virtual bool ValueIs(int ARecordIndex, const QString& AValue) const
    {
        return GetValues(ARecordIndex) == AValue;
    }
    // First cell at or after AFromIndex equal to AValue, or -1.
    virtual int IndexOf(const QString& AValue, int AFromIndex) const;

protected:
    TCustomStringColumn() = default;
    bool TextEquals(const QString& A, const QString& B) const;

    bool FCaseSensitive = true;
};

class TStringColumn : public TCustomStringColumn
{
public:
    TStringColumn() = default;
    QString GetValues(int ARecordIndex) const override
    {
        CheckIndex(ARecordIndex);
        return FList.empty() ? QString() : FList[static_cast<size_t>(ARecordIndex)];
    }
    bool ValueIs(int ARecordIndex, const QString& AValue) const override
    {
        CheckIndex(ARecordIndex);
        return FList.empty() ? AValue.isEmpty() : FList[static_cast<size_t>(ARecordIndex)] == AValue;
    }
    void SetValues(int ARecordIndex, const QString& AValue) override;
    int IndexOf(const QString& AValue, int AFromIndex) const override;
    bool HasStorage() const { return !FList.empty(); }

    void AddItems(int ACount) override;
    void ClearItems() override;
    void DeleteItems(int AIndex, int ACount) override;
    void DeleteItemSet(const std::vector<int>& ARows) override;
    void ExchangeItems(int AIndex1, int AIndex2) override;
    void InsertItems(int AIndex, int ACount) override;
    void InsertItemSet(const std::vector<int>& ARows) override;
    void MoveItem(int ACurIndex, int ANewIndex) override;

private:
    std::vector<QString> FList;
};

// One interned text of a TStringItems set.
struct TStringItem
{
    TStringItem* Next = nullptr;
    TStringItem* Prev = nullptr; // nullptr for the head of a bucket
    uint32_t Hash = 0;
    uint32_t RefCount = 0;
    QString Value; // never empty
};
using PStringItem = TStringItem*;

// The interning set of a TDuplicatedStringColumn: each distinct text once,
// with the number of cells that hold it. Buckets double when the set holds
// 16 items per bucket.
class TStringItems
{
public:
    TStringItems() = default;
    ~TStringItems() { Clear(); }
    TStringItems(const TStringItems&) = delete;
    TStringItems& operator=(const TStringItems&) = delete;

    // The item of the text with one more reference; nullptr for "".
    PStringItem Add(const QString& AValue);
    // Drops one reference; the last one frees the item.
    void Delete(PStringItem AItem);
    static QString GetValue(PStringItem AItem) { return AItem ? AItem->Value : QString(); }
    // Makes AItem the item of AValue. False (nothing changed) when it
    // already is; otherwise the old item loses its reference.
    bool Put(PStringItem& AItem, const QString& AValue);
    // The item holding exactly AValue, without a new reference; nullptr
    // when there is none.
    PStringItem Find(const QString& AValue) const;
    static uint32_t HashOf(const QString& AValue);
    void Clear();

    int ItemCount() const { return FItemCount; }
    int BucketCount() const { return static_cast<int>(FFirsts.size()); }
    int GrowThreshold() const { return FGrowThreshold; }

private:
    void Grow();
    PStringItem FindHashed(const QString& AValue, uint32_t AHash) const;

    int FItemCount = 0;
    int FGrowThreshold = 0;
    std::vector<PStringItem> FFirsts;
};

// Strings kept once per distinct text.
class TDuplicatedStringColumn : public TCustomStringColumn
{
public:
    TDuplicatedStringColumn() = default;
    ~TDuplicatedStringColumn() override;
    QString GetValues(int ARecordIndex) const override
    {
        CheckIndex(ARecordIndex);
        return FList.empty() ? QString() : TStringItems::GetValue(FList[static_cast<size_t>(ARecordIndex)]);
    }
    bool ValueIs(int ARecordIndex, const QString& AValue) const override
    {
        CheckIndex(ARecordIndex);
        const PStringItem item = FList.empty() ? nullptr : FList[static_cast<size_t>(ARecordIndex)];
        return item ? item->Value == AValue : AValue.isEmpty();
    }
    void SetValues(int ARecordIndex, const QString& AValue) override;
    int IndexOf(const QString& AValue, int AFromIndex) const override;
    const TStringItems& Items() const { return FItems; }
    bool HasStorage() const { return !FList.empty(); }

    void AddItems(int ACount) override;
    void ClearItems() override;
    void DeleteItems(int AIndex, int ACount) override;
    void DeleteItemSet(const std::vector<int>& ARows) override;
    void ExchangeItems(int AIndex1, int AIndex2) override;
    void InsertItems(int AIndex, int ACount) override;
    void InsertItemSet(const std::vector<int>& ARows) override;
    void MoveItem(int ACurIndex, int ANewIndex) override;

private:
    void ReleaseCells(int AIndex, int ACount);

    std::vector<PStringItem> FList;
    TStringItems FItems;
};

// Strings kept zlib-compressed (level 9), one buffer per non-empty cell,
// trimmed to its size. Reading inflates the cell.
class TPackedStringColumn : public TCustomStringColumn
{
public:
    TPackedStringColumn() = default;
    QString GetValues(int ARecordIndex) const override;
    void SetValues(int ARecordIndex, const QString& AValue) override;
    // Compressed bytes of a cell (empty for an empty text).
    QByteArray PackedData(int ARecordIndex) const;
    bool HasStorage() const { return !FList.empty(); }

    void AddItems(int ACount) override;
    void ClearItems() override;
    void DeleteItems(int AIndex, int ACount) override;
    void DeleteItemSet(const std::vector<int>& ARows) override;
    void ExchangeItems(int AIndex1, int AIndex2) override;
    void InsertItems(int AIndex, int ACount) override;
    void InsertItemSet(const std::vector<int>& ARows) override;
    void MoveItem(int ACurIndex, int ANewIndex) override;

private:
    std::vector<QByteArray> FList;
};

// A column whose values come from events; it stores nothing but its count.
class TVirtualColumn : public TColumn
{
public:
    using TGetValueByIndexEvent = std::function<void(TVirtualColumn* ASender, int AIndex, Variant& AValue)>;
    using TSetValueByIndexEvent
        = std::function<void(TVirtualColumn* ASender, int AIndex, const Variant& AValue)>;

    TVirtualColumn() = default;
    // Null unless OnGetValue sets it.
    Variant GetValues(int ARecordIndex);
    void SetValues(int ARecordIndex, const Variant& AValue);
    const TGetValueByIndexEvent& OnGetValue() const { return FOnGetValue; }
    void SetOnGetValue(TGetValueByIndexEvent AEvent) { FOnGetValue = std::move(AEvent); }
    const TSetValueByIndexEvent& OnSetValue() const { return FOnSetValue; }
    void SetOnSetValue(TSetValueByIndexEvent AEvent) { FOnSetValue = std::move(AEvent); }

private:
    TGetValueByIndexEvent FOnGetValue;
    TSetValueByIndexEvent FOnSetValue;
};
