/*
 * Implements an in-memory table of records stored by columns. TTable holds the record count and a
 * list of attached TColumn pointers. Each record operation is checked once against the table's
 * count, then forwarded to every column's virtual item methods, and RecordsChanged is signalled at
 * the end. Each typed override calls the TColumn base first, which validates the indexes and
 * adjusts FCount, and only then changes its cell vector FList. That vector stays empty while the
 * column holds only its default value, so most overrides skip it when empty.
 * TDuplicatedStringColumn interns texts in a reference-counted hash (TStringItems), and
 * TPackedStringColumn keeps each text as zlib-deflated UTF-8.
 */
#include "engine/cuTable.h"

#include "common/cuClasses.h"
#include "common/cuVariant.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <zlib.h>

#ifdef __linux__
#include <atomic>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Raised for a negative count or one that would overflow or overrun the table's int range.
[[noreturn]] void RaiseCountError(int64_t ACount)
{
    throw EListError(QStringLiteral("List count out of bounds (%1)").arg(ACount));
}

// Vector helpers shared by the typed columns. They assume the range checks
// of TColumn passed.
template <class V> void VecInsert(V& v, int AIndex, int ACount)
{
    // default cells appended, then rotated into place (works for move-only
    // cells too)
    v.resize(v.size() + static_cast<size_t>(ACount));
    // Example: [a,b,c] with AIndex 1 and ACount 2 grows to [a,b,c,_,_], and the rotation gives
    // [a,_,_,b,c].
    std::rotate(v.begin() + AIndex, v.end() - ACount, v.end());
}

template <class V> void VecErase(V& v, int AIndex, int ACount)
{
    v.erase(v.begin() + AIndex, v.begin() + AIndex + ACount);
}

// Removes the cells of ARows (ascending, each once) in one pass: each cell
// kept after the first of them moves once to its place.
template <class V> void VecEraseSet(V& v, const std::vector<int>& ARows)
{
    // Example: [a,b,c,d,e] with ARows {1,3}: to starts at 1, c moves to 1, e moves to 2, and
    // resizing to 3 leaves [a,c,e]; cells before the first row are never touched.
    if (ARows.empty())
        return;
    size_t to = static_cast<size_t>(ARows.front());
    size_t next = 0;
    for (size_t from = to; from < v.size(); ++from) {
        if (next < ARows.size() && static_cast<size_t>(ARows[next]) == from) {
            ++next;
            continue;
        }
        v[to++] = std::move(v[from]);
    }
    v.resize(to);
}

// Inserts a default cell at each row of ARows (ascending, each once: the
// rows of the cells after) in one pass from the end: each cell from the
// first of them on moves once to its place.
template <class V> void VecInsertSet(V& v, const std::vector<int>& ARows)
{
    // Example: [a,b,c] with ARows {0,2} grows to 5 and fills from the end: c to 4, b to 3, default
    // at 2, a to 1, default at 0, giving [_,a,_,b,c]. The loop ends once the lowest row is placed.
    size_t from = v.size();
    v.resize(v.size() + ARows.size());
    for (size_t to = v.size(), next = ARows.size(); next > 0;) {
        --to;
        if (static_cast<size_t>(ARows[next - 1]) == to) {
            --next;
            v[to] = typename V::value_type();
        } else {
            v[to] = std::move(v[--from]);
        }
    }
}

template <class V> void VecMove(V& v, int ACur, int ANew)
{
    // Moves one cell and shifts the cells in between by one; example [a,b,c,d] with ACur 1 and
    // ANew 3 gives [a,c,d,b].
    if (ACur < ANew)
        std::rotate(v.begin() + ACur, v.begin() + ACur + 1, v.begin() + ANew + 1);
    else if (ACur > ANew)
        std::rotate(v.begin() + ANew, v.begin() + ACur, v.begin() + ACur + 1);
}

template <class V> void VecRelease(V& v)
{
    // Swapping with an empty vector releases the capacity as well, which clear would keep.
    V().swap(v);
}

// A column's cells after a set deletion of its rows: released when no row
// is left.
template <class V> void VecEraseSetOrRelease(V& v, int ACount, const std::vector<int>& ARows)
{
    // An empty vector means the column holds only default cells, so there is nothing to compact.
    if (ACount == 0)
        VecRelease(v);
    else if (!v.empty())
        VecEraseSet(v, ARows);
}

} // namespace

// ---- TColumn ----

TColumn::~TColumn()
{
    // Detaching removes the column from its table's list and notifies the table before the
    // column's storage goes.
    SetTable(nullptr);
}

void TColumn::RaiseIndexError(int AIndex)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}

void TColumn::CheckAdd(int ACount) const
{
    // Written as a subtraction so that the check itself cannot overflow an int.
    if (ACount < 0 || ACount > INT_MAX - FCount)
        RaiseCountError(ACount);
}

void TColumn::CheckDelete(int AIndex, int ACount) const
{
    // AIndex may equal FCount, which is a valid position only for an empty range.
    if (AIndex < 0 || AIndex > FCount)
        RaiseIndexError(AIndex);
    if (ACount < 0 || ACount > FCount - AIndex)
        RaiseCountError(ACount);
}

void TColumn::CheckInsert(int AIndex, int ACount) const
{
    if (AIndex < 0 || AIndex > FCount)
        RaiseIndexError(AIndex);
    CheckAdd(ACount);
}

void TColumn::SetTable(TTable* ATable)
{
    // Re-attaching to the same table does nothing, so the column is not listed twice.
    if (ATable == FTable)
        return;
    if (FTable) {
        auto& list = FTable->FColumns;
        list.erase(std::find(list.begin(), list.end(), this));
        TTable* old = FTable;
        // FTable is cleared before ColumnsChanged, so the notified table no longer sees this
        // column as attached.
        FTable = nullptr;
        old->ColumnsChanged();
    }
    if (ATable) {
        const int records = ATable->RecordCount();
        // The column is fitted to the new table's record count before it joins the list. With zero
        // records, ClearItems releases its storage instead of deleting a range.
        if (FCount < records)
            AddItems(records - FCount);
        else if (FCount > records) {
            if (records > 0)
                DeleteItems(records, FCount - records);
            else
                ClearItems();
        }
        FTable = ATable;
        ATable->FColumns.push_back(this);
        ATable->ColumnsChanged();
    }
}

int TColumn::ColumnIndex() const
{
    if (!FTable)
        return -1;
    const auto& list = FTable->FColumns;
    // Position in the table's list, or -1 when detached.
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TColumn::SetColumnIndex(int AIndex)
{
    if (!FTable)
        return;
    auto& list = FTable->FColumns;
    if (AIndex < 0 || AIndex >= static_cast<int>(list.size()))
        RaiseIndexError(AIndex);
    const int cur = ColumnIndex();
    if (cur == AIndex)
        return;
    // Reorders only the table's column list; the column's cells are not touched.
    VecMove(list, cur, AIndex);
    FTable->ColumnsChanged();
}

void TColumn::AddItems(int ACount)
{
    // The base item methods keep only FCount. Because the overrides call them first, a range error
    // raises before any cell changes.
    CheckAdd(ACount);
    FCount += ACount;
}

void TColumn::ClearItems()
{
    FCount = 0;
}

void TColumn::DeleteItems(int AIndex, int ACount)
{
    CheckDelete(AIndex, ACount);
    FCount -= ACount;
}

void TColumn::CheckDeleteSet(const std::vector<int>& ARows) const
{
    // Rows must be strictly ascending and inside the current count, so a duplicate raises too.
    int last = -1;
    for (int row : ARows) {
        if (row <= last || row >= FCount)
            RaiseIndexError(row);
        last = row;
    }
}

void TColumn::DeleteItemSet(const std::vector<int>& ARows)
{
    CheckDeleteSet(ARows);
    FCount -= static_cast<int>(ARows.size());
}

void TColumn::CheckInsertSet(const std::vector<int>& ARows) const
{
    // Capping at INT_MAX makes an oversized row list raise a count error instead of wrapping. Rows
    // are checked against the count after the insertion, since they name positions in the result.
    CheckAdd(static_cast<int>(std::min<size_t>(ARows.size(), INT_MAX)));
    const int count = FCount + static_cast<int>(ARows.size());
    int last = -1;
    for (int row : ARows) {
        if (row <= last || row >= count)
            RaiseIndexError(row);
        last = row;
    }
}

void TColumn::InsertItemSet(const std::vector<int>& ARows)
{
    CheckInsertSet(ARows);
    FCount += static_cast<int>(ARows.size());
}

void TColumn::ExchangeItems(int AIndex1, int AIndex2)
{
    // Only validates; the typed overrides swap the cells.
    CheckIndex(AIndex1);
    CheckIndex(AIndex2);
}

void TColumn::InsertItems(int AIndex, int ACount)
{
    CheckInsert(AIndex, ACount);
    FCount += ACount;
}

void TColumn::MoveItem(int ACurIndex, int ANewIndex)
{
    CheckIndex(ACurIndex);
    CheckIndex(ANewIndex);
}

// ---- TTable ----

TTable::TTable() = default;

TTable::~TTable()
{
    // Deleting each column also detaches it, so the table's list empties itself.
    FreeColumns();
}

void TTable::FreeColumns()
{
    // each column detaches itself from the list when it is freed
    while (!FColumns.empty())
        delete FColumns.back();
}

TColumn* TTable::Columns(int AIndex) const
{
    // Same bounds error as a column index.
    if (AIndex < 0 || AIndex >= ColumnCount())
        TColumn::RaiseIndexError(AIndex);
    return FColumns[static_cast<size_t>(AIndex)];
}

void TTable::SetRecordCount(int AValue)
{
    // Grows at the end or cuts the tail; an equal count does nothing.
    if (AValue < 0)
        RaiseCountError(AValue);
    if (AValue > FRecordCount)
        AddRecords(AValue - FRecordCount);
    else if (AValue < FRecordCount)
        DeleteRecords(AValue, FRecordCount - AValue);
}

TVariantColumn* TTable::AddVariantColumn()
{
    // Each Add method creates a column of one kind and returns it typed, through Attach.
    return Attach(std::make_unique<TVariantColumn>());
}

TObjectColumn* TTable::AddObjectColumn()
{
    return Attach(std::make_unique<TObjectColumn>());
}

TBooleanColumn* TTable::AddBooleanColumn()
{
    return Attach(std::make_unique<TBooleanColumn>());
}

TIntegerColumn* TTable::AddIntegerColumn()
{
    return Attach(std::make_unique<TIntegerColumn>());
}

TFloatColumn* TTable::AddFloatColumn()
{
    return Attach(std::make_unique<TFloatColumn>());
}

TCurrencyColumn* TTable::AddCurrencyColumn()
{
    return Attach(std::make_unique<TCurrencyColumn>());
}

TDateTimeColumn* TTable::AddDateTimeColumn()
{
    return Attach(std::make_unique<TDateTimeColumn>());
}

TStringColumn* TTable::AddStringColumn()
{
    return Attach(std::make_unique<TStringColumn>());
}

TDuplicatedStringColumn* TTable::AddDuplicatedStringColumn()
{
    return Attach(std::make_unique<TDuplicatedStringColumn>());
}

// A cell block smaller than this is left to fault page by page, and so is
// the room left at its end when it is less than a step.
constexpr size_t PresentMinBlock = 512 * 1024;
// How far ahead of the cells in use the room is made present.
constexpr size_t PresentStep = 64 * 1024;

void TColumn::MakeRoomPresent(const void* ABlock, size_t AUsed, size_t ARoom, size_t ANeeded) const
{
    // A different block, as after a reallocation, restarts the present range at the bytes already
    // in use.
    if (ABlock != FPresentBlock) {
        FPresentBlock = ABlock;
        FPresentEnd = AUsed;
    }
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // A kernel without the call refuses it (EINVAL) once for the process.
    static std::atomic<bool> refused { false };
    // Page size read once for the process, with 4096 when sysconf fails.
    static const size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? size_t(size) : size_t(4096);
    }();
    // Only rooms of at least 512 KiB are pre-faulted, and only until the kernel has refused the
    // call once.
    if (ARoom >= PresentMinBlock && !refused.load(std::memory_order_relaxed)) {
        const uintptr_t block = reinterpret_cast<uintptr_t>(ABlock);
        const size_t from = std::max(FPresentEnd, AUsed);
        // Example: a block at 65536 with page 4096, from 1000, ANeeded 2000 and ARoom 1 MiB gives
        // to = 67536. first rounds up to offset 4096 and last down to offset 65536, so 61440 bytes
        // are populated and FPresentEnd becomes 65536.
        const size_t to = std::min(ARoom, std::max(ANeeded, from) + PresentStep);
        // whole pages inside the room only
        const uintptr_t first = (block + from + page - 1) & ~uintptr_t(page - 1);
        const uintptr_t last = (block + to) & ~uintptr_t(page - 1);
        // A range under a quarter step (16 KiB) is not worth a call, so the room is treated as
        // done.
        if (last > first && last - first >= PresentStep / 4) {
            // Only EINVAL marks the call as unsupported; any other failure still advances
            // FPresentEnd, so that range is not retried.
            if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) != 0
                && errno == EINVAL)
                refused.store(true, std::memory_order_relaxed);
            FPresentEnd = last - block;
            // When whole pages stop short of ANeeded, the room is marked done instead of being
            // retried on every call.
            if (FPresentEnd >= ANeeded)
                return;
        }
    }
#else
    // Without the Linux call nothing is pre-faulted, and each room counts as done at once.
    Q_UNUSED(ANeeded);
#endif
    // nothing (more) to make present in this room
    FPresentEnd = ARoom;
}

void TTable::ReserveRecords(int64_t ACount)
{
    // The count is clamped to 0..MaxReservedRecords and handed to every attached column.
    const int count = int(std::clamp<int64_t>(ACount, 0, MaxReservedRecords));
    // A new room is made present from its start, even where its block
    // lands at the address of an earlier one.
    for (TColumn* c : FColumns) {
        c->FReserve = count;
        // Clearing FPresentBlock makes the next MakeRoomPresent restart its range even when the
        // new block has the old address.
        c->FPresentBlock = nullptr;
    }
}

int TTable::AddRecords(int ACount)
{
    const int first = FRecordCount;
    // Returns the index of the first added record; zero or a negative count adds nothing and sends
    // no notification.
    if (ACount <= 0)
        return first;
    if (ACount > INT_MAX - FRecordCount)
        RaiseCountError(ACount);
    // Columns grow before FRecordCount, so each column's own checks see the old count.
    for (TColumn* c : FColumns)
        c->AddItems(ACount);
    FRecordCount += ACount;
    RecordsChanged();
    return first;
}

void TTable::InsertRecords(int ARecordIndex, int ACount)
{
    if (ACount <= 0)
        return;
    if (ARecordIndex < 0 || ARecordIndex > FRecordCount)
        TColumn::RaiseIndexError(ARecordIndex);
    if (ACount > INT_MAX - FRecordCount)
        RaiseCountError(ACount);
    for (TColumn* c : FColumns)
        c->InsertItems(ARecordIndex, ACount);
    FRecordCount += ACount;
    RecordsChanged();
}

void TTable::InsertRecordSet(const std::vector<int>& ARows)
{
    if (ARows.empty())
        return;
    // The insertion may not push the record count past INT_MAX.
    if (ARows.size() > static_cast<size_t>(INT_MAX - FRecordCount))
        RaiseCountError(static_cast<int64_t>(ARows.size()));
    const int count = FRecordCount + static_cast<int>(ARows.size());
    int last = -1;
    for (int row : ARows) {
        // Rows are positions after the insertion: ascending, each once, below the new count.
        if (row <= last || row >= count)
            TColumn::RaiseIndexError(row);
        last = row;
    }
    for (TColumn* c : FColumns)
        c->InsertItemSet(ARows);
    FRecordCount = count;
    RecordsChanged();
}

void TTable::DeleteRecords(int ARecordIndex, int ACount)
{
    if (ACount <= 0)
        return;
    if (ARecordIndex < 0 || ARecordIndex >= FRecordCount)
        TColumn::RaiseIndexError(ARecordIndex);
    if (ACount > FRecordCount - ARecordIndex)
        RaiseCountError(ACount);
    // Deleting every record clears the columns, which releases their cell storage.
    if (ACount == FRecordCount) {
        for (TColumn* c : FColumns)
            c->ClearItems();
    } else {
        for (TColumn* c : FColumns)
            c->DeleteItems(ARecordIndex, ACount);
    }
    FRecordCount -= ACount;
    RecordsChanged();
}

void TTable::DeleteRecordSet(const std::vector<int>& ARows)
{
    if (ARows.empty())
        return;
    int last = -1;
    for (int row : ARows) {
        if (row <= last || row >= FRecordCount)
            TColumn::RaiseIndexError(row);
        last = row;
    }
    const int count = static_cast<int>(ARows.size());
    // Three paths: all records are cleared, a single record uses the range deletion, and anything
    // else takes one compacting pass per column.
    if (count == FRecordCount) {
        for (TColumn* c : FColumns)
            c->ClearItems();
    } else if (count == 1) {
        for (TColumn* c : FColumns)
            c->DeleteItems(ARows.front(), 1);
    } else {
        for (TColumn* c : FColumns)
            c->DeleteItemSet(ARows);
    }
    FRecordCount -= count;
    RecordsChanged();
}

void TTable::Clear()
{
    // Columns are freed first, so clearing the records has no column left to update.
    FreeColumns();
    ClearRecords();
}

// ---- TPlainColumn ----

template <class T> void TPlainColumn<T>::AddItems(int ACount)
{
    TColumn::AddItems(ACount);
    // Cells exist only once FitCells has sized the list; an empty list stays empty and still
    // stands for default values.
    if (!FList.empty())
        FitCells(FList);
}

template <class T> void TPlainColumn<T>::ClearItems()
{
    TColumn::ClearItems();
    VecRelease(FList);
}

template <class T> void TPlainColumn<T>::DeleteItems(int AIndex, int ACount)
{
    TColumn::DeleteItems(AIndex, ACount);
    // At zero records the storage is released, not just emptied.
    if (FCount == 0)
        VecRelease(FList);
    else if (!FList.empty())
        VecErase(FList, AIndex, ACount);
}

template <class T> void TPlainColumn<T>::DeleteItemSet(const std::vector<int>& ARows)
{
    TColumn::DeleteItemSet(ARows);
    VecEraseSetOrRelease(FList, FCount, ARows);
}

template <class T> void TPlainColumn<T>::ExchangeItems(int AIndex1, int AIndex2)
{
    TColumn::ExchangeItems(AIndex1, AIndex2);
    if (!FList.empty())
        std::swap(FList[static_cast<size_t>(AIndex1)], FList[static_cast<size_t>(AIndex2)]);
}

template <class T> void TPlainColumn<T>::InsertItems(int AIndex, int ACount)
{
    TColumn::InsertItems(AIndex, ACount);
    if (!FList.empty())
        VecInsert(FList, AIndex, ACount);
}

template <class T> void TPlainColumn<T>::InsertItemSet(const std::vector<int>& ARows)
{
    TColumn::InsertItemSet(ARows);
    if (!FList.empty())
        VecInsertSet(FList, ARows);
}

template <class T> void TPlainColumn<T>::MoveItem(int ACurIndex, int ANewIndex)
{
    TColumn::MoveItem(ACurIndex, ANewIndex);
    if (!FList.empty())
        VecMove(FList, ACurIndex, ANewIndex);
}

// Instantiated here for the three plain cell types used by the integer, float and currency
// columns.
template class TPlainColumn<int32_t>;
template class TPlainColumn<double>;
template class TPlainColumn<Currency>;

int TIntegerColumn::IndexOf(int32_t AValue, int AFromIndex) const
{
    // Exact equality; AFromIndex and the scan itself are handled by Scan.
    return Scan(AValue, AFromIndex, [AValue](int32_t v) { return v == AValue; });
}

int TFloatColumn::IndexOf(double AValue, int AFromIndex) const
{
    // Plain == on doubles, so a NaN never matches and 0.0 matches -0.0.
    return Scan(AValue, AFromIndex, [AValue](double v) { return v == AValue; });
}

int TCurrencyColumn::IndexOf(Currency AValue, int AFromIndex) const
{
    return Scan(AValue, AFromIndex, [AValue](Currency v) { return v == AValue; });
}

namespace {

// The time stamp of a date-time as Delphi's DateTimeToTimeStamp makes it:
// the value rounded to the millisecond, then the day (toward zero) and the
// millisecond of the day (of the magnitude). False when the value cannot
// be rounded to 64 bits.
struct TTimeStampKey
{
    bool Valid = false;
    int64_t Day = 0;
    int64_t MSec = 0;
};

TTimeStampKey TimeStampKey(double AValue)
{
    // Example: AValue -1.25 gives ms -108000000, Day -1 (division toward zero) and MSec 21600000
    // (6 hours, taken from the magnitude).
    const double ms = std::nearbyint(AValue * MSecsPerDay);
    if (!IsWholeInt64(ms))
        return {};
    const int64_t t = static_cast<int64_t>(ms);
    const int64_t perDay = static_cast<int64_t>(MSecsPerDay);
    const uint64_t magnitude = t < 0 ? 0 - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    return { true, t / perDay, static_cast<int64_t>(magnitude % static_cast<uint64_t>(perDay)) };
}

} // namespace

int TDateTimeColumn::IndexOf(TDateTime AValue, int AFromIndex) const
{
    const TTimeStampKey key = TimeStampKey(AValue);
    // Cells match when they round to the same day and millisecond. A key that cannot be rounded,
    // such as NaN or a huge value, falls back to plain equality.
    return Scan(AValue, AFromIndex, [&](double v) {
        if (!key.Valid)
            return v == AValue;
        const TTimeStampKey k = TimeStampKey(v);
        return k.Valid && k.Day == key.Day && k.MSec == key.MSec;
    });
}

// ---- TVariantColumn ----

TVariantColumn::TVariantColumn() = default;
TVariantColumn::~TVariantColumn() = default;

Variant TVariantColumn::GetValues(int ARecordIndex) const
{
    CheckIndex(ARecordIndex);
    // A missing Variant (a null pointer or an unsized list) reads as Null.
    if (FList.empty() || !FList[static_cast<size_t>(ARecordIndex)])
        return Variant::Null();
    return *FList[static_cast<size_t>(ARecordIndex)];
}

void TVariantColumn::SetValues(int ARecordIndex, const Variant& AValue)
{
    CheckIndex(ARecordIndex);
    // Storing Null into an unsized column needs no cells, since every cell is already Null.
    if (AValue.IsNull()) {
        if (!FList.empty())
            FList[static_cast<size_t>(ARecordIndex)].reset();
        return;
    }
    if (FList.empty())
        FitCells(FList);
    auto& cell = FList[static_cast<size_t>(ARecordIndex)];
    // An existing Variant is assigned in place instead of being reallocated.
    if (cell)
        *cell = AValue;
    else
        cell = std::make_unique<Variant>(AValue);
}

void TVariantColumn::AddItems(int ACount)
{
    TColumn::AddItems(ACount);
    if (!FList.empty())
        FitCells(FList);
}

void TVariantColumn::ClearItems()
{
    TColumn::ClearItems();
    VecRelease(FList);
}

void TVariantColumn::DeleteItems(int AIndex, int ACount)
{
    TColumn::DeleteItems(AIndex, ACount);
    if (FCount == 0)
        VecRelease(FList);
    else if (!FList.empty())
        VecErase(FList, AIndex, ACount);
}

void TVariantColumn::DeleteItemSet(const std::vector<int>& ARows)
{
    TColumn::DeleteItemSet(ARows);
    VecEraseSetOrRelease(FList, FCount, ARows);
}

void TVariantColumn::ExchangeItems(int AIndex1, int AIndex2)
{
    TColumn::ExchangeItems(AIndex1, AIndex2);
    if (!FList.empty())
        std::swap(FList[static_cast<size_t>(AIndex1)], FList[static_cast<size_t>(AIndex2)]);
}

void TVariantColumn::InsertItems(int AIndex, int ACount)
{
    TColumn::InsertItems(AIndex, ACount);
    if (!FList.empty())
        VecInsert(FList, AIndex, ACount);
}

void TVariantColumn::InsertItemSet(const std::vector<int>& ARows)
{
    TColumn::InsertItemSet(ARows);
    if (!FList.empty())
        VecInsertSet(FList, ARows);
}

void TVariantColumn::MoveItem(int ACurIndex, int ANewIndex)
{
    TColumn::MoveItem(ACurIndex, ANewIndex);
    if (!FList.empty())
        VecMove(FList, ACurIndex, ANewIndex);
}

// ---- TObjectColumn ----

TObjectColumn::~TObjectColumn()
{
    // The owned objects are freed through ClearItems when the column is destroyed.
    ClearItems();
}

void TObjectColumn::SetValues(int ARecordIndex, TItfObject* AValue)
{
    CheckIndex(ARecordIndex);
    if (FList.empty()) {
        // Storing nullptr into an unsized column changes nothing, so no cells are allocated for
        // it.
        if (!AValue)
            return;
        FitCells(FList, nullptr);
    }
    FList[static_cast<size_t>(ARecordIndex)] = AValue;
}

void TObjectColumn::AddItems(int ACount)
{
    TColumn::AddItems(ACount);
    if (!FList.empty())
        FitCells(FList, nullptr);
}

void TObjectColumn::ClearItems()
{
    TColumn::ClearItems();
    // Objects are freed from last to first, and each slot is nulled before FreeObject, so the
    // column never points at a freed object.
    if (FOwnsObjects)
        for (auto it = FList.rbegin(); it != FList.rend(); ++it) {
            TItfObject* object = *it;
            *it = nullptr;
            FreeObject(object);
        }
    VecRelease(FList);
}

void TObjectColumn::DeleteItems(int AIndex, int ACount)
{
    TColumn::DeleteItems(AIndex, ACount);
    // An unsized column holds no objects, so only the count changes.
    if (FList.empty())
        return;
    if (FOwnsObjects)
        for (int i = AIndex + ACount - 1; i >= AIndex; --i) {
            TItfObject* object = FList[static_cast<size_t>(i)];
            FList[static_cast<size_t>(i)] = nullptr;
            FreeObject(object);
        }
    if (FCount == 0)
        VecRelease(FList);
    else
        VecErase(FList, AIndex, ACount);
}

void TObjectColumn::DeleteItemSet(const std::vector<int>& ARows)
{
    TColumn::DeleteItemSet(ARows);
    if (FList.empty())
        return;
    // Objects are freed highest row first, before the compaction moves the slots.
    if (FOwnsObjects)
        for (auto it = ARows.rbegin(); it != ARows.rend(); ++it) {
            TItfObject* object = FList[static_cast<size_t>(*it)];
            FList[static_cast<size_t>(*it)] = nullptr;
            FreeObject(object);
        }
    VecEraseSetOrRelease(FList, FCount, ARows);
}

void TObjectColumn::ExchangeItems(int AIndex1, int AIndex2)
{
    TColumn::ExchangeItems(AIndex1, AIndex2);
    if (!FList.empty())
        std::swap(FList[static_cast<size_t>(AIndex1)], FList[static_cast<size_t>(AIndex2)]);
}

void TObjectColumn::InsertItems(int AIndex, int ACount)
{
    TColumn::InsertItems(AIndex, ACount);
    if (!FList.empty())
        VecInsert(FList, AIndex, ACount);
}

void TObjectColumn::InsertItemSet(const std::vector<int>& ARows)
{
    TColumn::InsertItemSet(ARows);
    if (!FList.empty())
        VecInsertSet(FList, ARows);
}

void TObjectColumn::MoveItem(int ACurIndex, int ANewIndex)
{
    TColumn::MoveItem(ACurIndex, ANewIndex);
    if (!FList.empty())
        VecMove(FList, ACurIndex, ANewIndex);
}

// ---- TBooleanColumn ----

void TBooleanColumn::SetValues(int ARecordIndex, bool AValue)
{
    CheckIndex(ARecordIndex);
    if (FList.empty()) {
        if (!AValue)
            return;
        FitCells(FList, false);
    }
    auto cell = FList[static_cast<size_t>(ARecordIndex)];
    // FTrueCount changes only when the cell's value changes, so it stays the number of true cells.
    if (cell != AValue) {
        cell = AValue;
        FTrueCount += AValue ? 1 : -1;
    }
}

int TBooleanColumn::IndexOf(bool AValue, int AFromIndex) const
{
    if (AFromIndex < 0)
        AFromIndex = 0;
    // An unsized column is all false. Example: FCount 5 and false from 2 gives 2, while true gives
    // -1.
    if (FList.empty())
        return !AValue && AFromIndex < FCount ? AFromIndex : -1;
    if (IsAll(AValue))
        return AFromIndex < FCount ? AFromIndex : -1;
    for (int i = AFromIndex; i < FCount; ++i)
        if (FList[static_cast<size_t>(i)] == AValue)
            return i;
    return -1;
}

void TBooleanColumn::FillByValue(bool AValue)
{
    // Filling with false drops the storage, since an unsized column reads as all false.
    if (!AValue) {
        VecRelease(FList);
        FTrueCount = 0;
        return;
    }
    // Already all true; nothing to write.
    if (FTrueCount == FCount)
        return;
    FList.assign(static_cast<size_t>(FCount), true);
    FTrueCount = FCount;
}

void TBooleanColumn::AddItems(int ACount)
{
    TColumn::AddItems(ACount);
    if (!FList.empty())
        FitCells(FList, false);
}

void TBooleanColumn::ClearItems()
{
    TColumn::ClearItems();
    VecRelease(FList);
    FTrueCount = 0;
}

void TBooleanColumn::DeleteItems(int AIndex, int ACount)
{
    TColumn::DeleteItems(AIndex, ACount);
    if (FList.empty())
        return;
    // The true cells in the removed range are subtracted before erasing, to keep FTrueCount exact.
    FTrueCount -= static_cast<int>(std::count(FList.begin() + AIndex, FList.begin() + AIndex + ACount, true));
    if (FCount == 0)
        VecRelease(FList);
    else
        VecErase(FList, AIndex, ACount);
}

void TBooleanColumn::DeleteItemSet(const std::vector<int>& ARows)
{
    TColumn::DeleteItemSet(ARows);
    if (FList.empty())
        return;
    // Each deleted row's true cell is counted off before compaction moves the cells.
    for (int row : ARows)
        if (FList[static_cast<size_t>(row)])
            --FTrueCount;
    VecEraseSetOrRelease(FList, FCount, ARows);
}

void TBooleanColumn::ExchangeItems(int AIndex1, int AIndex2)
{
    TColumn::ExchangeItems(AIndex1, AIndex2);
    if (!FList.empty()) {
        const bool a = FList[static_cast<size_t>(AIndex1)];
        FList[static_cast<size_t>(AIndex1)] = FList[static_cast<size_t>(AIndex2)];
        FList[static_cast<size_t>(AIndex2)] = a;
    }
}

void TBooleanColumn::InsertItems(int AIndex, int ACount)
{
    TColumn::InsertItems(AIndex, ACount);
    // Inserted cells are false, so FTrueCount is unchanged.
    if (!FList.empty())
        FList.insert(FList.begin() + AIndex, static_cast<size_t>(ACount), false);
}

void TBooleanColumn::InsertItemSet(const std::vector<int>& ARows)
{
    TColumn::InsertItemSet(ARows);
    if (!FList.empty())
        VecInsertSet(FList, ARows);
}

void TBooleanColumn::MoveItem(int ACurIndex, int ANewIndex)
{
    TColumn::MoveItem(ACurIndex, ANewIndex);
    if (!FList.empty()) {
        // Moves one cell by removing it and inserting it at ANewIndex.
        const bool v = FList[static_cast<size_t>(ACurIndex)];
        FList.erase(FList.begin() + ACurIndex);
        FList.insert(FList.begin() + ANewIndex, v);
    }
}

// ---- string columns ----

bool TCustomStringColumn::TextEquals(const QString& A, const QString& B) const
{
    // Case-insensitive comparison uses QString::compare, not a case-folded copy.
    if (FCaseSensitive)
        return A == B;
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

int TCustomStringColumn::IndexOf(const QString& AValue, int AFromIndex) const
{
    if (AFromIndex < 0)
        AFromIndex = 0;
    // Generic scan through GetValues, for string columns without their own search.
    for (int i = AFromIndex; i < FCount; ++i)
        if (TextEquals(GetValues(i), AValue))
            return i;
    return -1;
}

void TStringColumn::SetValues(int ARecordIndex, const QString& AValue)
{
    CheckIndex(ARecordIndex);
    if (FList.empty()) {
        if (AValue.isEmpty())
            return;
        FitCells(FList);
    }
    FList[static_cast<size_t>(ARecordIndex)] = AValue;
}

int TStringColumn::IndexOf(const QString& AValue, int AFromIndex) const
{
    if (AFromIndex < 0)
        AFromIndex = 0;
    // An unsized column holds "" in every cell, so only an empty text can match, at AFromIndex.
    if (FList.empty())
        return AValue.isEmpty() && AFromIndex < FCount ? AFromIndex : -1;
    for (int i = AFromIndex; i < FCount; ++i)
        if (TextEquals(FList[static_cast<size_t>(i)], AValue))
            return i;
    return -1;
}

void TStringColumn::AddItems(int ACount)
{
    TColumn::AddItems(ACount);
    if (!FList.empty())
        FitCells(FList);
}

void TStringColumn::ClearItems()
{
    TColumn::ClearItems();
    VecRelease(FList);
}

void TStringColumn::DeleteItems(int AIndex, int ACount)
{
    TColumn::DeleteItems(AIndex, ACount);
    if (FCount == 0)
        VecRelease(FList);
    else if (!FList.empty())
        VecErase(FList, AIndex, ACount);
}

void TStringColumn::DeleteItemSet(const std::vector<int>& ARows)
{
    TColumn::DeleteItemSet(ARows);
    VecEraseSetOrRelease(FList, FCount, ARows);
}

void TStringColumn::ExchangeItems(int AIndex1, int AIndex2)
{
    TColumn::ExchangeItems(AIndex1, AIndex2);
    if (!FList.empty())
        FList[static_cast<size_t>(AIndex1)].swap(FList[static_cast<size_t>(AIndex2)]);
}

void TStringColumn::InsertItems(int AIndex, int ACount)
{
    TColumn::InsertItems(AIndex, ACount);
    if (!FList.empty())
        VecInsert(FList, AIndex, ACount);
}

void TStringColumn::InsertItemSet(const std::vector<int>& ARows)
{
    TColumn::InsertItemSet(ARows);
    if (!FList.empty())
        VecInsertSet(FList, ARows);
}

void TStringColumn::MoveItem(int ACurIndex, int ANewIndex)
{
    TColumn::MoveItem(ACurIndex, ANewIndex);
    if (!FList.empty())
        VecMove(FList, ACurIndex, ANewIndex);
}

// ---- TStringItems ----

uint32_t TStringItems::HashOf(const QString& AValue)
{
    // Mixes the length with at most the first 16 characters. Example: "ab" gives 2, then
    // rotl(2,2)^97 = 105, then rotl(105,2)^98 = 454. Texts that differ only after 16 characters
    // collide and are told apart by the full comparison in FindHashed.
    const qsizetype n = AValue.size();
    uint32_t h = static_cast<uint32_t>(n);
    const QChar* p = AValue.constData();
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 16); ++i)
        h = std::rotl(h, 2) ^ p[i].unicode();
    return h;
}

PStringItem TStringItems::FindHashed(const QString& AValue, uint32_t AHash) const
{
    if (FFirsts.empty())
        return nullptr;
    // The bucket count is a power of two, so the mask selects the bucket.
    for (PStringItem p = FFirsts[AHash & (FFirsts.size() - 1)]; p; p = p->Next)
        if (p->Hash == AHash && p->Value == AValue)
            return p;
    return nullptr;
}

PStringItem TStringItems::Find(const QString& AValue) const
{
    // "" is never interned and is represented by nullptr.
    return AValue.isEmpty() ? nullptr : FindHashed(AValue, HashOf(AValue));
}

void TStringItems::Grow()
{
    // Buckets start at 4 and double. The threshold allows 16 items per bucket on average, so the
    // first Add grows to 4 buckets (threshold 64), and the 65th distinct text grows to 8.
    const size_t newCount = FFirsts.empty() ? 4 : FFirsts.size() * 2;
    std::vector<PStringItem> buckets(newCount, nullptr);
    for (PStringItem head : FFirsts) {
        for (PStringItem p = head; p;) {
            PStringItem next = p->Next;
            // Items are relinked into the new buckets, not copied, so the PStringItem pointers
            // held by cells stay valid.
            PStringItem& first = buckets[p->Hash & (newCount - 1)];
            p->Prev = nullptr;
            p->Next = first;
            if (first)
                first->Prev = p;
            first = p;
            p = next;
        }
    }
    FFirsts.swap(buckets);
    FGrowThreshold = static_cast<int>(newCount * 16);
}

PStringItem TStringItems::Add(const QString& AValue)
{
    if (AValue.isEmpty())
        return nullptr;
    const uint32_t hash = HashOf(AValue);
    // An equal text shares the existing item, which gains one reference.
    if (PStringItem hit = FindHashed(AValue, hash)) {
        ++hit->RefCount;
        return hit;
    }
    if (FItemCount >= FGrowThreshold)
        Grow();
    auto* item = new TStringItem;
    item->Hash = hash;
    item->RefCount = 1;
    item->Value = AValue;
    PStringItem& first = FFirsts[hash & (FFirsts.size() - 1)];
    item->Next = first;
    if (first)
        first->Prev = item;
    first = item;
    ++FItemCount;
    return item;
}

void TStringItems::Delete(PStringItem AItem)
{
    if (!AItem)
        return;
    // Only the last reference unlinks the item from its doubly linked chain and frees it.
    if (AItem->RefCount >= 2) {
        --AItem->RefCount;
        return;
    }
    if (AItem->Prev)
        AItem->Prev->Next = AItem->Next;
    else
        FFirsts[AItem->Hash & (FFirsts.size() - 1)] = AItem->Next;
    if (AItem->Next)
        AItem->Next->Prev = AItem->Prev;
    delete AItem;
    --FItemCount;
}

bool TStringItems::Put(PStringItem& AItem, const QString& AValue)
{
    // Returns false only when AItem already holds AValue. Otherwise the old reference is dropped
    // before the new one is taken, and AItem is nulled while that happens.
    if (AItem && !AValue.isEmpty() && AItem->Value == AValue)
        return false;
    PStringItem old = AItem;
    AItem = nullptr;
    Delete(old);
    AItem = Add(AValue);
    return true;
}

void TStringItems::Clear()
{
    // Frees every item whatever its count, so any cell still holding a pointer must not use it
    // afterwards.
    for (PStringItem head : FFirsts)
        for (PStringItem p = head; p;) {
            PStringItem next = p->Next;
            delete p;
            p = next;
        }
    VecRelease(FFirsts);
    FItemCount = 0;
    FGrowThreshold = 0;
}

// ---- TDuplicatedStringColumn ----

TDuplicatedStringColumn::~TDuplicatedStringColumn() = default;

void TDuplicatedStringColumn::SetValues(int ARecordIndex, const QString& AValue)
{
    CheckIndex(ARecordIndex);
    if (FList.empty()) {
        if (AValue.isEmpty())
            return;
        FitCells(FList, nullptr);
    }
    PStringItem item = FList[static_cast<size_t>(ARecordIndex)];
    // Put updates a local copy, which is written back only when the item changed.
    if (FItems.Put(item, AValue))
        FList[static_cast<size_t>(ARecordIndex)] = item;
}

int TDuplicatedStringColumn::IndexOf(const QString& AValue, int AFromIndex) const
{
    if (AFromIndex < 0)
        AFromIndex = 0;
    if (FList.empty())
        return AValue.isEmpty() && AFromIndex < FCount ? AFromIndex : -1;
    if (FCaseSensitive) {
        // interned: equal texts share one item (nullptr for "")
        const PStringItem target = FItems.Find(AValue);
        if (!target && !AValue.isEmpty())
            return -1;
        for (int i = AFromIndex; i < FCount; ++i)
            if (FList[static_cast<size_t>(i)] == target)
                return i;
        return -1;
    }
    for (int i = AFromIndex; i < FCount; ++i)
        if (TextEquals(TStringItems::GetValue(FList[static_cast<size_t>(i)]), AValue))
            return i;
    return -1;
}

void TDuplicatedStringColumn::ReleaseCells(int AIndex, int ACount)
{
    // Drops each cell's reference, highest first, and nulls the cell.
    for (int i = AIndex + ACount - 1; i >= AIndex; --i) {
        FItems.Delete(FList[static_cast<size_t>(i)]);
        FList[static_cast<size_t>(i)] = nullptr;
    }
}

void TDuplicatedStringColumn::AddItems(int ACount)
{
    TColumn::AddItems(ACount);
    if (!FList.empty())
        FitCells(FList, nullptr);
}

void TDuplicatedStringColumn::ClearItems()
{
    TColumn::ClearItems();
    // FList.size() is 0 for an unsized column, so nothing is released.
    ReleaseCells(0, static_cast<int>(FList.size()));
    VecRelease(FList);
}

void TDuplicatedStringColumn::DeleteItems(int AIndex, int ACount)
{
    TColumn::DeleteItems(AIndex, ACount);
    if (FList.empty())
        return;
    ReleaseCells(AIndex, ACount);
    if (FCount == 0)
        VecRelease(FList);
    else
        VecErase(FList, AIndex, ACount);
}

void TDuplicatedStringColumn::DeleteItemSet(const std::vector<int>& ARows)
{
    TColumn::DeleteItemSet(ARows);
    if (FList.empty())
        return;
    // Each deleted row's reference is dropped before compaction moves the pointers.
    for (auto it = ARows.rbegin(); it != ARows.rend(); ++it)
        ReleaseCells(*it, 1);
    VecEraseSetOrRelease(FList, FCount, ARows);
}

void TDuplicatedStringColumn::ExchangeItems(int AIndex1, int AIndex2)
{
    TColumn::ExchangeItems(AIndex1, AIndex2);
    if (!FList.empty())
        std::swap(FList[static_cast<size_t>(AIndex1)], FList[static_cast<size_t>(AIndex2)]);
}

void TDuplicatedStringColumn::InsertItems(int AIndex, int ACount)
{
    TColumn::InsertItems(AIndex, ACount);
    if (!FList.empty())
        VecInsert(FList, AIndex, ACount);
}

void TDuplicatedStringColumn::InsertItemSet(const std::vector<int>& ARows)
{
    TColumn::InsertItemSet(ARows);
    if (!FList.empty())
        VecInsertSet(FList, ARows);
}

void TDuplicatedStringColumn::MoveItem(int ACurIndex, int ANewIndex)
{
    TColumn::MoveItem(ACurIndex, ANewIndex);
    if (!FList.empty())
        VecMove(FList, ACurIndex, ANewIndex);
}

// ---- TPackedStringColumn ----

namespace {

QByteArray Deflate(const QString& AText)
{
    const QByteArray utf8 = AText.toUtf8();
    // compressBound is the worst-case size, so one compress2 call fits; the spare room is trimmed
    // after.
    uLongf size = compressBound(static_cast<uLong>(utf8.size()));
    QByteArray packed(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(utf8.constData()), static_cast<uLong>(utf8.size()),
            Z_BEST_COMPRESSION)
        != Z_OK)
        throw std::bad_alloc();
    packed.resize(static_cast<qsizetype>(size));
    packed.squeeze();
    return packed;
}

QString Inflate(const QByteArray& APacked)
{
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        throw std::bad_alloc();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(APacked.constData()));
    zs.avail_in = static_cast<uInt>(APacked.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        // On any result other than Z_OK or Z_STREAM_END the loop stops, and the bytes decoded so
        // far are converted.
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(chunk, static_cast<qsizetype>(sizeof(chunk) - zs.avail_out));
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    // the column deflated these bytes itself; damage would be a memory fault
    return QString::fromUtf8(out);
}

} // namespace

QString TPackedStringColumn::GetValues(int ARecordIndex) const
{
    CheckIndex(ARecordIndex);
    // An empty array stands for "", so nothing is inflated for it.
    if (FList.empty() || FList[static_cast<size_t>(ARecordIndex)].isEmpty())
        return {};
    return Inflate(FList[static_cast<size_t>(ARecordIndex)]);
}

QByteArray TPackedStringColumn::PackedData(int ARecordIndex) const
{
    CheckIndex(ARecordIndex);
    // The deflated bytes as stored, or an empty array for an unsized column.
    return FList.empty() ? QByteArray() : FList[static_cast<size_t>(ARecordIndex)];
}

void TPackedStringColumn::SetValues(int ARecordIndex, const QString& AValue)
{
    CheckIndex(ARecordIndex);
    // "" is stored as an empty array, never deflated, and needs no cells in an unsized column.
    if (AValue.isEmpty()) {
        if (!FList.empty())
            FList[static_cast<size_t>(ARecordIndex)] = QByteArray();
        return;
    }
    if (FList.empty())
        FitCells(FList);
    FList[static_cast<size_t>(ARecordIndex)] = Deflate(AValue);
}

void TPackedStringColumn::AddItems(int ACount)
{
    TColumn::AddItems(ACount);
    if (!FList.empty())
        FitCells(FList);
}

void TPackedStringColumn::ClearItems()
{
    TColumn::ClearItems();
    VecRelease(FList);
}

void TPackedStringColumn::DeleteItems(int AIndex, int ACount)
{
    TColumn::DeleteItems(AIndex, ACount);
    if (FCount == 0)
        VecRelease(FList);
    else if (!FList.empty())
        VecErase(FList, AIndex, ACount);
}

void TPackedStringColumn::DeleteItemSet(const std::vector<int>& ARows)
{
    TColumn::DeleteItemSet(ARows);
    VecEraseSetOrRelease(FList, FCount, ARows);
}

void TPackedStringColumn::ExchangeItems(int AIndex1, int AIndex2)
{
    TColumn::ExchangeItems(AIndex1, AIndex2);
    if (!FList.empty())
        FList[static_cast<size_t>(AIndex1)].swap(FList[static_cast<size_t>(AIndex2)]);
}

void TPackedStringColumn::InsertItems(int AIndex, int ACount)
{
    TColumn::InsertItems(AIndex, ACount);
    if (!FList.empty())
        VecInsert(FList, AIndex, ACount);
}

void TPackedStringColumn::InsertItemSet(const std::vector<int>& ARows)
{
    TColumn::InsertItemSet(ARows);
    if (!FList.empty())
        VecInsertSet(FList, ARows);
}

void TPackedStringColumn::MoveItem(int ACurIndex, int ANewIndex)
{
    TColumn::MoveItem(ACurIndex, ANewIndex);
    if (!FList.empty())
        VecMove(FList, ACurIndex, ANewIndex);
}

// ---- TVirtualColumn ----

Variant TVirtualColumn::GetValues(int ARecordIndex)
{
    CheckIndex(ARecordIndex);
    // The result stays Null unless the OnGetValue handler sets it.
    Variant value = Variant::Null();
    if (FOnGetValue)
        FOnGetValue(this, ARecordIndex, value);
    return value;
}

void TVirtualColumn::SetValues(int ARecordIndex, const Variant& AValue)
{
    CheckIndex(ARecordIndex);
    // Without an OnSetValue handler the value is dropped after the index check.
    if (FOnSetValue)
        FOnSetValue(this, ARecordIndex, AValue);
}
