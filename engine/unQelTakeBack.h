// The take-back of a commit that could not be written: what an open
// transaction notes of each change it makes to be undone, and the undoing
// itself, table by table at once.
//
// The rule: the changes are taken back newest first, as a replay puts
// records (loading mode: no transaction written, no journal entry): an
// added record is removed; an edited one gets the first values of the
// fields the transaction changed back; a deleted one comes back at its row
// among the records present (at the end when the table holds fewer) with
// every stored value, or, when it is there, gets those values. Edits and
// deletes of a record the transaction added note nothing: its removal takes
// them back.
//
// The speed: where every row goes is worked out first (TTakeBackRowOrder),
// without moving any; then the rows removed leave at once and the records
// deleted come back at once (each column moves its cells once for either,
// the identifier index is shifted once), and their values are loaded.
//
// Not thread-safe: user interface thread only.
#pragma once

#include "engine/unQelTable.h"

#include <QHash>
#include <QPair>

#include <cstdint>
#include <vector>

class TQelDataBase;

// The order of a table's rows through a take-back, worked out before any
// row moves: items 0..ARowCount - 1 are the rows the table holds, present
// or not (rows a removal batch left for its end are not: no place counts
// them); each Insert adds an item (numbered on from ARowCount) at a place
// among the present ones; Remove takes an item out of the present ones.
// An absent item keeps its place in Items. Each step costs about the
// logarithm of the items.
class TTakeBackRowOrder
{
public:
    // AAbsentRows: ascending, each once, below ARowCount.
    TTakeBackRowOrder(int ARowCount, const std::vector<int>& AAbsentRows);
    int PresentCount() const { return FRoot < 0 ? 0 : FNodes[size_t(FRoot)].Size; }
    bool IsPresent(int AItem) const { return FNodes[size_t(AItem)].Present; }
    // A new present item at APlace among the present ones (after the last
    // one where APlace is outside 0..PresentCount() - 1); returns its
    // number.
    int Insert(int APlace);
    // Nothing when AItem is absent already.
    void Remove(int AItem);
    // Every item, present or not, in order.
    std::vector<int> Items() const;

private:
    // An implicit treap: in-order is the order of the items, Size the
    // present items of a subtree.
    struct TNode
    {
        int Left = -1;
        int Right = -1;
        int Parent = -1;
        uint32_t Priority = 0;
        int Size = 0;
        bool Present = true;
    };
    uint32_t NextPriority();
    int SizeOf(int ANode) const { return ANode < 0 ? 0 : FNodes[size_t(ANode)].Size; }
    void Update(int ANode);
    void SetLeft(int ANode, int AChild);
    void SetRight(int ANode, int AChild);
    // Splits ANode's tree into the first APlace present items (with the
    // absent ones among and before them) and the rest.
    void Split(int ANode, int APlace, int& ALeft, int& ARight);
    int Merge(int ALeft, int ARight);

    std::vector<TNode> FNodes;
    int FRoot = -1;
    uint64_t FSeed = 0x9E3779B97F4A7C15ull;
};

// What the open transaction changed, noted for its take-back, in the order
// of the changes (TQelDataBase::NoteTransactionAdd, -Edit, -Delete).
class TQelTakeBack
{
public:
    // AID was added.
    void NoteAdd(TQelTable* ATable, const TID& AID);
    // ABefore holds the fields a posted edit changed, each with its value
    // before the edit as a table file writes it; a field noted already for
    // the record keeps its first value; nothing for a record added.
    void NoteEdit(TQelTable* ATable, const TID& AID, TKnotHolder ABefore);
    // ABefore holds the record's stored values, ARow its row among the
    // records left; nothing for a record added.
    void NoteDelete(TQelTable* ATable, const TID& AID, int ARow, TKnotHolder ABefore);
    int ChangeCount() const { return int(FChanges.size()); }
    // The field values the notes hold.
    int NotedValueCount() const;
    void Clear();
    // Takes every noted change back (see the top of the file) and forgets
    // the notes. A table whose take-back fails is logged and left as the
    // failure left it; the other tables are taken back.
    void Apply(TQelDataBase* ADataBase);

private:
    enum class TKind : uint8_t { kAdded, kEdited, kDeleted };
    struct TChange
    {
        TQelTable* Table = nullptr;
        TID ID;
        TKind Kind = TKind::kAdded;
        int Row = -1; // deleted: its row among the records left
        TKnotHolder Before; // edited: the changed fields; deleted: the record
    };
    // One table's changes, newest first.
    void ApplyToTable(TQelTable* ATable, const std::vector<const TChange*>& AChanges);

    std::vector<TChange> FChanges;
    // The last change noted of each record (its place in FChanges).
    QHash<QPair<TQelTable*, TID>, size_t> FLast;
};
