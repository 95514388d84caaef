#include "engine/unQelIDIndex.h"

#include <QHashFunctions>

#include <algorithm>

#include <utility>

uint32_t TIDRowIndex::HashOf(QStringView AID)
{
    // A fixed seed, so that probing is the same in every run; folded to 32
    // bits.
    const size_t h = qHash(AID, size_t(0x9E3779B97F4A7C15ull));
    return uint32_t(h) ^ uint32_t(uint64_t(h) >> 32);
}

void TIDRowIndex::Clear()
{
    std::vector<TSlot>().swap(FSlots);
    FMask = 0;
    FCount = 0;
}

void TIDRowIndex::Reserve(int ACount)
{
    size_t capacity = 16;
    while (capacity < size_t(ACount) * 2)
        capacity *= 2;
    if (capacity > FSlots.size())
        Rehash(capacity);
}

void TIDRowIndex::Rehash(size_t ACapacity)
{
    std::vector<TSlot> old = std::exchange(FSlots, std::vector<TSlot>(ACapacity));
    FMask = ACapacity - 1;
    for (const TSlot& slot : old)
        if (slot.Row >= 0)
            Place(slot);
}

void TIDRowIndex::Place(TSlot ASlot)
{
    size_t i = ASlot.Hash & FMask;
    while (FSlots[i].Row >= 0)
        i = (i + 1) & FMask;
    FSlots[i] = ASlot;
}

void TIDRowIndex::Insert(int ARow, uint32_t AHash)
{
    if (size_t(FCount + 1) * 2 > FSlots.size())
        Rehash(FSlots.empty() ? 16 : FSlots.size() * 2);
    Place({ ARow, AHash });
    ++FCount;
}

void TIDRowIndex::Remove(int ARow, uint32_t AHash)
{
    if (FSlots.empty())
        return;
    for (size_t i = AHash & FMask; FSlots[i].Row >= 0; i = (i + 1) & FMask)
        if (FSlots[i].Row == ARow) {
            EraseAt(i);
            --FCount;
            return;
        }
}

void TIDRowIndex::EraseAt(size_t AIndex)
{
    // Backward-shift deletion: a later slot of the run moves into the hole
    // when its home slot is not between the hole and itself.
    size_t hole = AIndex;
    for (size_t i = (hole + 1) & FMask; FSlots[i].Row >= 0; i = (i + 1) & FMask) {
        const size_t home = FSlots[i].Hash & FMask;
        const bool homeBetween = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (!homeBetween) {
            FSlots[hole] = FSlots[i];
            hole = i;
        }
    }
    FSlots[hole] = TSlot();
}

void TIDRowIndex::RowsAfterMoveDown(int ARow)
{
    for (TSlot& slot : FSlots)
        if (slot.Row > ARow)
            --slot.Row;
}

void TIDRowIndex::RowsAfterMoveDown(const std::vector<int>& ARows)
{
    // A row below the first deleted one keeps its number.
    if (ARows.empty())
        return;
    for (TSlot& slot : FSlots)
        if (slot.Row > ARows.front())
            slot.Row -= int32_t(std::lower_bound(ARows.begin(), ARows.end(), slot.Row) - ARows.begin());
}

void TIDRowIndex::RowsMoveUpPast(const std::vector<int>& ARows)
{
    if (ARows.empty())
        return;
    // An inserted row ARows[j] has j inserted rows below it, so the rows
    // kept below it are ARows[j] - j: a row kept moves up by the number of
    // inserted rows with at most its own number of kept rows below them.
    std::vector<int> keptBelow(ARows.size());
    for (size_t j = 0; j < ARows.size(); ++j)
        keptBelow[j] = ARows[j] - int(j);
    for (TSlot& slot : FSlots)
        if (slot.Row >= keptBelow.front())
            slot.Row += int32_t(
                std::upper_bound(keptBelow.begin(), keptBelow.end(), slot.Row) - keptBelow.begin());
}
