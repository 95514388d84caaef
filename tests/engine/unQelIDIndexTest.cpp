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

TEST(IDIndexTest, AgreesWithALinearSearchThroughGrowingChangesAndDeletions)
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
            if (what < 5 || model.Keys.empty())
                model.Append(key); // keys repeat: the lowest row must be found
            else if (what < 7)
                model.Change(int(random.bounded(int(model.Keys.size()))), key);
            else
                model.Delete(int(random.bounded(int(model.Keys.size()))));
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
