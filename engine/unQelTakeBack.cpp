/*
 * Notes a transaction's changes so they can be undone, and undoes them. NoteAdd, NoteEdit and
 * NoteDelete append to FChanges, and FLast points at each record's latest change so later notes
 * can merge or be dropped. Apply takes the notes once, groups them by table newest first, and
 * hands each table to ApplyToTable. ApplyToTable works out every row's final place on a
 * TTakeBackRowOrder, an implicit treap whose Size counts only present items, then reshapes the
 * table in one call and loads the saved values.
 */
#include "engine/unQelTakeBack.h"

#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelTransactionReplay.h"

#include <algorithm>
#include <memory>

// ---------------------------------------------------------------------------
// TTakeBackRowOrder

TTakeBackRowOrder::TTakeBackRowOrder(int ARowCount, const std::vector<int>& AAbsentRows)
{
    // The rows in order as a treap of random priorities, made in one pass
    // (a Cartesian tree): the stack holds the right spine; a node's subtree
    // is whole when it leaves the stack.
    FNodes.resize(size_t(std::max(ARowCount, 0)));
    // Marked before the tree is built, so each Update already leaves absent rows out of Size.
    for (const int row : AAbsentRows)
        FNodes[size_t(row)].Present = false;
    std::vector<int> spine;
    for (int i = 0; i < ARowCount; ++i) {
        TNode& node = FNodes[size_t(i)];
        node.Priority = NextPriority();
        int last = -1;
        // Nodes of lower priority leave the spine and become the new node's left subtree, which
        // keeps the highest priority at the top. Example: priorities 5, 3, 7. Node 1 becomes the
        // right child of node 0. Node 2 pops 1, then 0, and takes 0 as its left child.
        while (!spine.empty() && FNodes[size_t(spine.back())].Priority < node.Priority) {
            last = spine.back();
            spine.pop_back();
            // A popped node's subtree can no longer change, so its Size is final; its children
            // were updated when they were popped.
            Update(last);
        }
        SetLeft(i, last);
        if (!spine.empty())
            SetRight(spine.back(), i);
        spine.push_back(i);
    }
    while (!spine.empty()) {
        Update(spine.back());
        spine.pop_back();
    }
    // Node 0 is always in the tree, so climbing its parents reaches the root (node 2 in the
    // example above).
    FRoot = ARowCount > 0 ? 0 : -1;
    while (FRoot >= 0 && FNodes[size_t(FRoot)].Parent >= 0)
        FRoot = FNodes[size_t(FRoot)].Parent;
}

// The fixed starting FSeed makes the priorities, and so the tree's shape, the same on every run.
// The top 32 bits of the mixed value are returned.
uint32_t TTakeBackRowOrder::NextPriority()
{
    // splitmix64: a fixed sequence, so that a take-back is the same each run.
    uint64_t z = (FSeed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

void TTakeBackRowOrder::Update(int ANode)
{
    TNode& node = FNodes[size_t(ANode)];
    // Children must be up to date first; an absent node adds 0, so Size counts present rows only.
    node.Size = SizeOf(node.Left) + SizeOf(node.Right) + (node.Present ? 1 : 0);
}

void TTakeBackRowOrder::SetLeft(int ANode, int AChild)
{
    FNodes[size_t(ANode)].Left = AChild;
    if (AChild >= 0)
        FNodes[size_t(AChild)].Parent = ANode;
}

void TTakeBackRowOrder::SetRight(int ANode, int AChild)
{
    FNodes[size_t(ANode)].Right = AChild;
    if (AChild >= 0)
        FNodes[size_t(AChild)].Parent = ANode;
}

// APlace counts present items. When APlace equals the left subtree's present count, the node
// itself goes right. So an absent item that follows the first APlace present items ends up in
// ARight, and an insert there lands before it.
void TTakeBackRowOrder::Split(int ANode, int APlace, int& ALeft, int& ARight)
{
    if (ANode < 0) {
        ALeft = ARight = -1;
        return;
    }
    TNode& node = FNodes[size_t(ANode)];
    const int leftSize = SizeOf(node.Left);
    int a = -1, b = -1;
    if (APlace <= leftSize) {
        Split(node.Left, APlace, a, b);
        SetLeft(ANode, b);
        Update(ANode);
        ALeft = a;
        ARight = ANode;
    } else {
        // Skips the left subtree and the node itself, but the node only when it is present.
        // Example: left holds 2, node present, APlace 4 gives place 1 in the right subtree.
        Split(node.Right, APlace - leftSize - (node.Present ? 1 : 0), a, b);
        SetRight(ANode, a);
        Update(ANode);
        ALeft = ANode;
        ARight = b;
    }
}

// Every item of ALeft comes before every item of ARight. The higher priority becomes the root, and
// the root's Parent is left for the caller to set.
int TTakeBackRowOrder::Merge(int ALeft, int ARight)
{
    if (ALeft < 0)
        return ARight;
    if (ARight < 0)
        return ALeft;
    if (FNodes[size_t(ALeft)].Priority > FNodes[size_t(ARight)].Priority) {
        SetRight(ALeft, Merge(FNodes[size_t(ALeft)].Right, ARight));
        Update(ALeft);
        return ALeft;
    }
    SetLeft(ARight, Merge(ALeft, FNodes[size_t(ARight)].Left));
    Update(ARight);
    return ARight;
}

int TTakeBackRowOrder::Insert(int APlace)
{
    const int count = PresentCount();
    // Out of range means the end. Example: 3 present rows and APlace -1 or 7 gives place 3.
    if (APlace < 0 || APlace > count)
        APlace = count;
    // Nodes are only appended, so new items are numbered on from ARowCount.
    const int item = int(FNodes.size());
    TNode node;
    node.Priority = NextPriority();
    node.Size = 1;
    FNodes.push_back(node);
    int left = -1, right = -1;
    Split(FRoot, APlace, left, right);
    // Split leaves the parts' roots with their old Parent links; Remove climbs Parent, so they are
    // cleared here.
    for (const int part : { left, right })
        if (part >= 0)
            FNodes[size_t(part)].Parent = -1;
    FRoot = Merge(Merge(left, item), right);
    FNodes[size_t(FRoot)].Parent = -1;
    return item;
}

void TTakeBackRowOrder::Remove(int AItem)
{
    if (!FNodes[size_t(AItem)].Present)
        return;
    FNodes[size_t(AItem)].Present = false;
    // The node stays in the tree, so Items still lists it. Every ancestor loses one from its Size,
    // and this relies on Parent links being correct.
    for (int node = AItem; node >= 0; node = FNodes[size_t(node)].Parent)
        --FNodes[size_t(node)].Size;
}

std::vector<int> TTakeBackRowOrder::Items() const
{
    std::vector<int> items;
    items.reserve(FNodes.size());
    std::vector<int> path;
    // In-order walk with an explicit stack; absent items are listed too.
    for (int node = FRoot; node >= 0 || !path.empty();) {
        if (node >= 0) {
            path.push_back(node);
            node = FNodes[size_t(node)].Left;
            continue;
        }
        node = path.back();
        path.pop_back();
        items.push_back(node);
        node = FNodes[size_t(node)].Right;
    }
    return items;
}

// ---------------------------------------------------------------------------
// TQelTakeBack

void TQelTakeBack::NoteAdd(TQelTable* ATable, const TID& AID)
{
    if (AID.isEmpty())
        return;
    // Points later edits and deletes of this record at the add, so they note nothing.
    FLast.insert({ ATable, AID }, FChanges.size());
    FChanges.push_back({ ATable, AID, TKind::kAdded, -1, nullptr });
}

void TQelTakeBack::NoteEdit(TQelTable* ATable, const TID& AID, TKnotHolder ABefore)
{
    // An edit that changed no field is not noted.
    if (AID.isEmpty() || !ABefore || !ABefore->FirstParam())
        return;
    const auto found = FLast.constFind({ ATable, AID });
    if (found != FLast.cend()) {
        TChange& last = FChanges[*found];
        if (last.Kind == TKind::kAdded)
            return; // its removal takes the edit back
        // Merges into the pending edit rather than adding a second one. A field already noted
        // keeps its older value, which is the one to restore.
        if (last.Kind == TKind::kEdited) {
            // The values before the transaction: a field noted already keeps
            // its first one.
            for (TKnotParam* param = ABefore->FirstParam(); param; param = param->Next())
                if (!last.Before->FindParam(param->Name()))
                    last.Before->WriteStr(param->Name(), param->GetStringValue());
            return;
        }
    }
    FLast.insert({ ATable, AID }, FChanges.size());
    FChanges.push_back({ ATable, AID, TKind::kEdited, -1, std::move(ABefore) });
}

void TQelTakeBack::NoteDelete(TQelTable* ATable, const TID& AID, int ARow, TKnotHolder ABefore)
{
    if (AID.isEmpty() || !ABefore)
        return;
    const auto found = FLast.constFind({ ATable, AID });
    // After an edit, a delete is still appended. Taken back newest first, it restores the whole
    // record, and then the edit's older values overwrite the fields it changed.
    if (found != FLast.cend() && FChanges[*found].Kind == TKind::kAdded)
        return; // added by this transaction: nothing to put back
    FLast.insert({ ATable, AID }, FChanges.size());
    FChanges.push_back({ ATable, AID, TKind::kDeleted, ARow, std::move(ABefore) });
}

int TQelTakeBack::NotedValueCount() const
{
    int count = 0;
    for (const TChange& change : FChanges)
        if (change.Before)
            for (TKnotParam* param = change.Before->FirstParam(); param; param = param->Next())
                ++count;
    return count;
}

void TQelTakeBack::Clear()
{
    FChanges.clear();
    FLast.clear();
}

void TQelTakeBack::Apply(TQelDataBase* ADataBase)
{
    // Taken aside: the replays open brackets of their own (empty ones).
    const std::vector<TChange> changes = std::move(FChanges);
    Clear();
    // Each table's changes, newest first.
    std::vector<TQelTable*> tables;
    std::vector<std::vector<const TChange*>> tableChanges;
    // Walking backwards gives each table's changes newest first; the tables come in the order of
    // their newest change.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        const size_t index = size_t(std::find(tables.begin(), tables.end(), it->Table) - tables.begin());
        if (index == tables.size()) {
            tables.push_back(it->Table);
            tableChanges.emplace_back();
        }
        tableChanges[index].push_back(&*it);
    }
    std::vector<std::unique_ptr<TQelTableReplay>> replays;
    for (size_t i = 0; i < tables.size(); ++i) {
        replays.push_back(std::make_unique<TQelTableReplay>(ADataBase, tables[i]));
        // A table that throws is logged, and the remaining tables are still taken back.
        try {
            replays.back()->BeginChanges();
            ApplyToTable(tables[i], tableChanges[i]);
        } catch (const std::exception& E) {
            WriteLogException(tables[i]->TableName() + QStringLiteral(".TakeBack"), E);
        }
    }
    // Every replay is finished, even one whose BeginChanges threw, and each separately, so one
    // failure does not stop the others.
    for (const std::unique_ptr<TQelTableReplay>& replay : replays) {
        try {
            replay->Finish();
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("DataBase.RevertChanges"), E);
        }
    }
}

void TQelTakeBack::ApplyToTable(TQelTable* ATable, const std::vector<const TChange*>& AChanges)
{
    // Where every record goes, the changes taken back one by one, newest
    // first, as items of the row order; no row moves yet.
    const int rowCount = ATable->RecordCount();
    // These rows count as absent for places, yet they are still kept as rows (see the loop below).
    const std::vector<int> leftRows = ATable->RowsLeftForRemoval();
    TTakeBackRowOrder order(rowCount, leftRows);
    // The item of each record the changes name, -1 while it is not there:
    // at its first mention, its row in the table, which no change taken
    // back before touched.
    QHash<TID, int> items;
    struct TLoad
    {
        int Item;
        const TChange* Change;
        bool Inserted;
    };
    // The values to load, in the order of the changes taken back.
    std::vector<TLoad> loads;
    for (const TChange* change : AChanges) {
        auto found = items.find(change->ID);
        if (found == items.end())
            found = items.insert(
                change->ID, change->ID.isEmpty() ? -1 : ATable->ID()->IndexOfID(change->ID, 0));
        int& item = *found;
        switch (change->Kind) {
        case TKind::kAdded:
            if (item >= 0) {
                order.Remove(item);
                item = -1;
            }
            break;
        case TKind::kEdited:
            if (item < 0)
                WriteLogError(ATable->TableName() + QStringLiteral(".RevertEdit NotFound ") + change->ID);
            else
                loads.push_back({ item, change, false });
            break;
        case TKind::kDeleted:
            // The record is there, for example it was deleted and then added back, so the deleted
            // values are loaded into its row.
            if (item >= 0) {
                loads.push_back({ item, change, false });
            } else {
                item = order.Insert(change->Row);
                loads.push_back({ item, change, true });
            }
            break;
        }
    }
    // The rows that leave, the rows that come, and each item's row after.
    const std::vector<int> sequence = order.Items();
    std::vector<int> rowAfter(sequence.size(), -1);
    std::vector<int> removed;
    std::vector<int> inserted;
    int next = 0;
    for (const int item : sequence) {
        if (order.IsPresent(item)
            || (item < rowCount && std::binary_search(leftRows.begin(), leftRows.end(), item))) {
            if (item >= rowCount)
                inserted.push_back(next);
            rowAfter[size_t(item)] = next++;
        } else if (item < rowCount) {
            removed.push_back(item);
        }
    }
    ATable->ReshapeRows(removed, inserted);
    for (const TLoad& load : loads) {
        const int row = rowAfter[size_t(load.Item)];
        if (row < 0)
            continue; // removed again by an older change
        const TChange& change = *load.Change;
        try {
            if (load.Inserted) {
                // ReshapeRows left an empty row here; it now gets the record's ID.
                ATable->InsertIntoRow(row, change.ID);
            } else {
                ATable->SetCurrentRecordIndex(row);
                ATable->SetNoCancelOnEdit(true);
                ATable->Edit();
            }
            // An edit restores only the fields it changed; a delete restores every stored value.
            if (change.Kind == TKind::kEdited)
                LoadEditedValues(ATable, change.Before.get());
            else
                LoadAddedValues(ATable, change.Before.get());
            ATable->Post();
            ATable->SetNoCancelOnEdit(false);
        } catch (const std::exception& E) {
            WriteLogException(ATable->TableName() + QStringLiteral(".RevertChange ") + change.ID, E);
        }
    }
}
