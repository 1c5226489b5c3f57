// Visible lists (full lists drop items, concurrent appends), the sort key layouts and the
// stable sort job.
#include "renderer/scene/frame/QeRnVisibleList.h"

#include "base/core/maths/QeRandom.h"
#include "support/QeTestHeap.h"
#include "tasks/jobs/QeJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace qevo;

// Exercises the visible list, its sort keys and the sort job, each against expected values worked
// out independently. The list tests fill a list past its capacity, from one thread and then from
// four, and look at what was kept. The key tests compare whole 64-bit keys, so a field that moves
// by one bit shows up. The sort test calls the job function directly, with its record passed by
// address through the job's user data.
TEST(QeRnVisibleList, AFullListDropsItemsAndRuns)
{
    qetest::QeTestHeap pool("lists", 1u << 20);
    QeRnVisibleList* list = QeRnVisibleList::create(pool, 4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list->items) % 128, 0u);
    const QeRnVisibleItem items[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_TRUE(list->appendRun(items, 3));
    // 3 + 2 exceeds the capacity of 4, so neither item may stay and the count must return to 3.
    EXPECT_FALSE(list->appendRun(items, 2)) << "a run that does not fit is undone whole";
    EXPECT_EQ(list->getCount(), 3u);
    EXPECT_TRUE(list->append(items[0]));
    EXPECT_FALSE(list->append(items[1]));
    EXPECT_EQ(list->getCount(), 4u);
    // The single append after the undone run lands in slot 3, which shows that the failed run left
    // no gap behind.
    EXPECT_EQ(list->items[3].key, 1u);
    QeRnVisibleList::destroy(list);
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnVisibleList, ConcurrentAppendsFillExactlyTheCapacity)
{
    qetest::QeTestHeap pool("lists", 1u << 20);
    QeRnVisibleList* list = QeRnVisibleList::create(pool, 3000);
    ASSERT_NE(list, nullptr);
    std::vector<std::thread> threads;
    // Four threads offer 4000 items to 3000 slots, so 1000 appends fail; which ones depends on
    // scheduling.
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([list, t] {
            // The key repeats the thread in its upper half and the index in its lower half, so an
            // item can be checked against itself later without knowing its slot.
            for (uint32_t i = 0; i < 1000; ++i)
                list->append(QeRnVisibleItem{uint64_t(t) << 32 | i, t, i});
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(list->getCount(), 3000u);
    // A slot that was counted but not written, or that mixes two threads' items, would break the
    // match between the key and the other two fields.
    for (uint32_t i = 0; i < 3000; ++i)
        EXPECT_EQ(list->items[i].key, uint64_t(list->items[i].commandOffset) << 32 | list->items[i].commandBytes);
    QeRnVisibleList::destroy(list);
}

TEST(QeRnSortKey, LayoutsByKind)
{
    struct Case {
        uint32_t kind;
        uint8_t reverse;
        uint64_t key;
    };
    // depth 2.0 (d = 0x200), group 0x1234, layer 0x85, sub-key 0x0F
    const Case cases[] = {
        {1, 0, 0x00000000FFFFFDFFull}, {1, 1, 0x00000000FFFFFDFFull}, {2, 0, 0x200ull},
        {2, 1, 0x200ull},              {3, 0, 0xF0FFFFFDFF051234ull}, {3, 1, 0xF0FFFFFDFF851234ull},
        {4, 0, 0xF000123402000005ull}, {4, 1, 0xF0FFFFFFFDFF0005ull}, {0, 0, 0x851234000002000Full},
        {0, 1, 0xFF0000FFFFFDFFF0ull}, {7, 0, 0x851234000002000Full},
    };
    // Kind 7 expects the same key as kind 0, so a kind without its own layout falls back to the
    // default one.
    for (const Case& c : cases) {
        const QeRnSortKeyDesc desc = {c.kind, c.reverse, 2.0f, 0x1234, 0x85, 0x0F};
        uint64_t key = 0;
        qeMakeRenderSortKey(&key, desc);
        EXPECT_EQ(key, c.key) << "kind " << c.kind << " reverse " << int(c.reverse);
    }
    // Kind 4: a depth of 300 (d = 76800) reaches into the group's bits 32-47.
    uint64_t key = 0;
    // 76800 is 0x12C00; shifted up by 16 it becomes 0x1'2C000000, and its top bit joins group 2 to
    // read as 3. Sub-key 0xFF is stored inverted, which leaves the top byte zero.
    qeMakeRenderSortKeyKind4(&key, QeRnSortKeyDesc{4, 0, 300.0f, 2, 0, 0xFF});
    EXPECT_EQ(qeRnSortDepth(300.0f), 76800u);
    EXPECT_EQ((key >> 32) & 0xFFFF, 3u) << "d's bit 16 ORed with group 2";
    EXPECT_EQ(key, 0x00000003'2C000000ull);
    // The default layout puts every reverse item after every other one.
    uint64_t normal = 0, reversed = 0;
    // The top byte decides: layer 0xFE stays below the 0xFF that a reverse item carries there,
    // whatever the depth and group.
    qeMakeRenderSortKeyDefault(&normal, QeRnSortKeyDesc{0, 0, 1e9f, 0xFFFF, 0xFE, 0xFF});
    qeMakeRenderSortKeyDefault(&reversed, QeRnSortKeyDesc{0, 1, 1e9f, 0, 0, 0xFF});
    EXPECT_LT(normal, reversed);
    // Depth counts 256 steps per unit, so -1 becomes -256 and wraps to a huge unsigned value,
    // sorting beyond ordinary depths.
    EXPECT_EQ(qeRnSortDepth(-1.0f), 0xFFFFFF00u);
    EXPECT_EQ(qeRnSortDepth(__builtin_nanf("")), 0u);
}

TEST(QeRnSortVisibleList, SortsByKeyKeepingTheAppendOrderOfEqualKeys)
{
    QeRandom random;
    random.seed(7);
    // The counts sit on and around 32 and 64 and include the empty list.
    for (uint32_t count : {0u, 1u, 2u, 31u, 32u, 33u, 64u, 65u, 1000u, 7000u}) {
        std::vector<QeRnVisibleItem> items(count);
        for (uint32_t i = 0; i < count; ++i)
            items[i] = QeRnVisibleItem{random.next() % 50, i, 0}; // many equal keys
        std::vector<QeRnVisibleItem> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const QeRnVisibleItem& a, const QeRnVisibleItem& b) { return a.key < b.key; });
        // Scratch space covers half the items, rounded up, plus one, so it is not empty even for a
        // count of 0.
        std::vector<QeRnVisibleItem> scratch((count + 1) / 2 + 1);
        QeRnSortRecord record = {items.data(), count, scratch.data()};
        QeJob job = {};
        job.userData = reinterpret_cast<uintptr_t>(&record);
        qeRnSortVisibleList(&job, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(items[i].key, expected[i].key) << count << " items, at " << i;
            // The offset holds the index at which the item was appended, so it tells equal keys
            // apart.
            ASSERT_EQ(items[i].commandOffset, expected[i].commandOffset) << "equal keys keep their order";
        }
    }
}
