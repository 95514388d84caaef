#include "engine/unQelIDIndex.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The index against a plain list of (row, key) pairs: keys are small
// numbers, filed under a hash chosen to make long runs, runs that wrap
// around the end of the table and many equal hashes.
class IDIndexModel
{
public:
    explicit IDIndexModel(uint32_t AHashMask)
        : FHashMask(AHashMask)
    {
    }
    uint32_t Hash(int AKey) const { return (uint32_t(AKey) * 2654435761u) & FHashMask; }
    void Append(int AKey)
    {
        Keys.push_back(AKey);
        Index.Insert(int(Keys.size() - 1), Hash(AKey));
    }
    void Change(int ARow, int AKey)
    {
        Index.Remove(ARow, Hash(Keys[size_t(ARow)]));
        Keys[size_t(ARow)] = AKey;
        Index.Insert(ARow, Hash(AKey));
    }
    void Delete(int ARow)
    {
        Index.Remove(ARow, Hash(Keys[size_t(ARow)]));
        Index.RowsAfterMoveDown(ARow);
        Keys.erase(Keys.begin() + ARow);
    }
    // Records come in at ARows (ascending: their rows after), then get
    // their keys AKeys.
    void InsertSet(const std::vector<int>& ARows, const std::vector<int>& AKeys)
    {
        for (const int row : ARows)
            Keys.insert(Keys.begin() + row, -1);
        Index.RowsMoveUpPast(ARows);
        for (size_t i = 0; i < ARows.size(); ++i) {
            Keys[size_t(ARows[i])] = AKeys[i];
            Index.Insert(ARows[i], Hash(AKeys[i]));
        }
    }
    int Find(int AKey) const
    {
        return Index.Find(Hash(AKey), [&](int ARow) { return Keys[size_t(ARow)] == AKey; });
    }
    int LinearFind(int AKey) const
    {
        for (size_t i = 0; i < Keys.size(); ++i)
            if (Keys[i] == AKey)
                return int(i);
        return -1;
    }

    std::vector<int> Keys;
    TIDRowIndex Index;

private:
    uint32_t FHashMask;
};

TEST(IDIndexTest, AgreesWithALinearSearchThroughGrowingChangesInsertionsAndDeletions)
{
    // All hashes distinct, few distinct hashes, and one hash for every key.
    for (const uint32_t mask : { 0xFFFFFFFFu, 0x7u, 0x0u }) {
        SCOPED_TRACE(mask);
        IDIndexModel model(mask);
        QRandomGenerator random(mask + 1);
        const int keys = mask == 0 ? 60 : 400;
        for (int step = 0; step < 3000; ++step) {
            const int what = int(random.bounded(10));
            const int key = int(random.bounded(keys));
            if (what < 4 || model.Keys.empty()) {
                model.Append(key); // keys repeat: the lowest row must be found
            } else if (what < 5) {
                // a few records at once at rows of the table after:
                // scattered, at the start, at the end
                const int count = 1 + int(random.bounded(3));
                const int after = int(model.Keys.size()) + count;
                std::vector<int> rows, added;
                for (int row = 0; row < after && int(rows.size()) < count; ++row)
                    if (random.bounded(after) < count || after - row == count - int(rows.size())) {
                        rows.push_back(row);
                        added.push_back(int(random.bounded(keys)));
                    }
                model.InsertSet(rows, added);
            } else if (what < 7) {
                model.Change(int(random.bounded(int(model.Keys.size()))), key);
            } else {
                model.Delete(int(random.bounded(int(model.Keys.size()))));
            }
            if (step % 100 == 0 || step > 2950) {
                ASSERT_EQ(model.Index.Count(), int(model.Keys.size()));
                for (int k = 0; k < keys; ++k)
                    ASSERT_EQ(model.Find(k), model.LinearFind(k)) << "key " << k << " step " << step;
            }
        }
        model.Index.Clear();
        EXPECT_EQ(model.Index.Count(), 0);
        EXPECT_EQ(model.Find(1), -1);
    }
}

} // namespace
