// The index of a table's record identifiers: an open-addressing hash table
// of row numbers (linear probing, at most half full, doubled as it fills),
// so that a look-up costs the same however many records the table holds.
//
// The index keeps no texts: each slot holds a row and the hash of its
// identifier, and the caller compares the texts of the rows whose hash
// matches. Rows are added and removed with the hash they were added with.
//
// Not thread-safe: one index belongs to one field, used by one thread.
#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

class TIDRowIndex
{
public:
    // The hash the index files an identifier under (any text; stable within
    // a process run).
    static uint32_t HashOf(QStringView AID);

    int Count() const { return FCount; }
    // Removes every row and frees the table.
    void Clear();
    // Makes room for ACount rows at once (no growing while they are added).
    void Reserve(int ACount);
    void Insert(int ARow, uint32_t AHash);
    // Removes ARow, filed under AHash; nothing when it is not there.
    void Remove(int ARow, uint32_t AHash);
    // Every row above ARow moves down by one (ARow itself was deleted from
    // the table and removed from the index before).
    void RowsAfterMoveDown(int ARow);
    // The same for many deleted rows at once: every row moves down by the
    // number of ARows (ascending, each once, removed from the index before)
    // below it, in one walk of the index.
    void RowsAfterMoveDown(const std::vector<int>& ARows);
    // Rows were inserted at ARows (ascending, each once: the rows they have
    // after; they are added to the index later): every row moves up by the
    // number of them at or below its new place, in one walk of the index.
    void RowsMoveUpPast(const std::vector<int>& ARows);
    // The lowest row filed under AHash for which AMatches(row) holds; -1
    // when none.
    template <class TMatches> int Find(uint32_t AHash, TMatches AMatches) const
    {
        if (FSlots.empty())
            return -1;
        int found = -1;
        for (size_t i = AHash & FMask; FSlots[i].Row >= 0; i = (i + 1) & FMask)
            if (FSlots[i].Hash == AHash && (found < 0 || FSlots[i].Row < found) && AMatches(FSlots[i].Row))
                found = FSlots[i].Row;
        return found;
    }

private:
    struct TSlot
    {
        int32_t Row = -1; // -1: empty
        uint32_t Hash = 0;
    };
    void Rehash(size_t ACapacity);
    void Place(TSlot ASlot);
    // Empties slot AIndex and moves later slots of its run back, so that
    // every row stays reachable from its home slot.
    void EraseAt(size_t AIndex);

    std::vector<TSlot> FSlots;
    size_t FMask = 0;
    int FCount = 0;
};
