#include "engine/unQelTakeBack.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The row order of a take-back against a plain list of the present items:
// items inserted at a place among the present ones (out of range: after the
// last), present ones removed, rows absent from the start never counted.
// Every item stays in the order, once; the table's rows keep their order
// among themselves, present or not.
TEST(TakeBackRowOrderTest, AgreesWithAPlainListThroughInsertionsAndRemovals)
{
    struct TCase
    {
        const char* Name;
        int Rows;
        std::vector<int> Absent;
    };
    const TCase cases[] = {
        { "empty table", 0, {} },
        { "one row", 1, {} },
        { "rows", 200, {} },
        { "rows, some left by a removal batch", 200, { 0, 5, 6, 7, 100, 199 } },
        { "every row left by a removal batch", 4, { 0, 1, 2, 3 } },
    };
    for (const TCase& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(testing::Message() << c.Name << ", seed " << seed);
            QRandomGenerator random(seed);
            TTakeBackRowOrder order(c.Rows, c.Absent);
            std::vector<int> present;
            for (int row = 0; row < c.Rows; ++row)
                if (!std::binary_search(c.Absent.begin(), c.Absent.end(), row))
                    present.push_back(row);
            int items = c.Rows;
            for (int step = 0; step < 400; ++step) {
                const int count = int(present.size());
                if (random.bounded(3) != 0 || count == 0) {
                    // now and then a place outside the present ones
                    const int place = int(random.bounded(count + 3)) - 1;
                    const int item = order.Insert(place);
                    ASSERT_EQ(item, items++);
                    present.insert(
                        place < 0 || place > count ? present.end() : present.begin() + place, item);
                } else {
                    const int item = present[random.bounded(count)];
                    order.Remove(item);
                    order.Remove(item); // nothing the second time
                    present.erase(std::find(present.begin(), present.end(), item));
                }
                ASSERT_EQ(order.PresentCount(), int(present.size()));
            }
            const std::vector<int> all = order.Items();
            std::vector<int> shown, rows;
            for (const int item : all) {
                if (order.IsPresent(item))
                    shown.push_back(item);
                if (item < c.Rows)
                    rows.push_back(item);
            }
            EXPECT_EQ(shown, present);
            ASSERT_EQ(int(all.size()), items);
            std::vector<int> sorted = all;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < items; ++i)
                ASSERT_EQ(sorted[size_t(i)], i);
            EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        }
    }
}
