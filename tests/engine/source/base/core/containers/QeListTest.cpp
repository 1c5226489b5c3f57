/*
 * Tests the linked list's order, capacity and node memory, and the owning pointer, on small test
 * heaps. The heap's live block count shows when node blocks are taken and given back, and
 * Tracked's live count shows that values are destroyed. A long random run compares the list with
 * std::list after the smaller cases have pinned down single operations. The last test calls the
 * node-chaining helper directly on a raw buffer.
 */
#include "base/core/containers/QeList.h"

#include "base/core/memory/QeMemoryHeap.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <random>
#include <vector>

using namespace qevo;

namespace {

// A heap of `bytes` (default 1 << 18) for one test.
struct TestHeap : qetest::QeTestHeap {
    explicit TestHeap(uint32_t bytes = 1 << 18) : qetest::QeTestHeap("list test", bytes) {}
};

template <class T>
std::vector<T> values(QeList<T>& list)
{
    // The walk ends at the end() sentinel, not at null, so an empty list yields an empty vector.
    std::vector<T> out;
    for (auto* n = list.first(); n != list.end(); n = list.next(n))
        out.push_back(n->value);
    return out;
}

// Both constructors raise live and the destructor lowers it, so zero means that nothing leaked.
// Declaring the copy constructor suppresses the implicit move, so a temporary given to the list is
// counted as a value of its own until it dies.
struct Tracked {
    static int live;
    int v;
    Tracked(int x) : v(x) { ++live; }
    Tracked(const Tracked& o) : v(o.v) { ++live; }
    ~Tracked() { --live; }
    bool operator==(const Tracked& o) const { return v == o.v; }
};
int Tracked::live = 0;

} // namespace

TEST(QeList, CapacityGrowsByHalfInBlocks)
{
    TestHeap pool;
    QeList<uint32_t> list(pool);
    // Each growth adds one block (header + node array): 2 pool blocks per growth.
    struct Step {
        uint32_t capacity;
        uint32_t blocks;
    };
    // Capacity grows by half, rounded down, but by at least one: 1, 2, 3, 4, then 4+2=6, 6+3=9 and
    // 9+4=13. Inserts that fit, such as the sixth, take no pool blocks. Capacity 13 is the seventh
    // growth, hence 14 blocks.
    const Step steps[] = {{1, 2}, {2, 4}, {3, 6}, {4, 8}, {6, 10}, {6, 10}, {9, 12}, {9, 12}, {9, 12}, {13, 14}};
    for (uint32_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        ASSERT_EQ(list.pushBack(i), QE_OK);
        EXPECT_EQ(list.getCapacity(), steps[i].capacity) << "after insert " << i + 1;
        EXPECT_EQ(pool.liveCount(), steps[i].blocks) << "after insert " << i + 1;
    }
    list.destroy();
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeList, MaximumAndCapacityCases)
{
    TestHeap pool;
    QeList<int> list(pool);
    // Capacity already equals the maximum, so the fifth push cannot grow and must fail without
    // touching the four stored values.
    ASSERT_EQ(list.setCapacity(4, 4), QE_OK);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(list.pushBack(i), QE_OK);
    QeErrnoScope scope;
    EXPECT_EQ(list.pushBack(4), QE_ENOMEM);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3}));

    QeList<int> five(pool);
    for (int i = 0; i < 5; ++i)
        five.pushBack(i);
    // Shrinking below the size drops values from the back: 0 and 1 stay, while 2, 3 and 4 go. The
    // node blocks stay with the list, which the next push relies on.
    EXPECT_EQ(five.setCapacity(2, 10), QE_OK);
    EXPECT_EQ(values(five), (std::vector<int>{0, 1}));
    EXPECT_EQ(five.getCapacity(), 2u);
    uint32_t blocks = pool.liveCount();
    EXPECT_EQ(five.pushBack(7), QE_OK); // grows into the nodes it kept
    EXPECT_EQ(five.getCapacity(), 3u);
    EXPECT_EQ(pool.liveCount(), blocks);
    // Capacity zero, unlike the shrink to 2, also gives the node blocks back to the pool. The list
    // stays usable and starts growing from 1 again.
    EXPECT_EQ(five.setCapacity(0, 10), QE_OK);
    EXPECT_EQ(five.size(), 0u);
    EXPECT_EQ(pool.liveCount(), blocks - 10); // five's five blocks (1, 1, 1, 1, 2 nodes), headers and arrays
    EXPECT_EQ(five.pushBack(1), QE_OK);
    EXPECT_EQ(five.getCapacity(), 1u);
}

TEST(QeList, EraseRemoveAndAssign)
{
    TestHeap pool;
    QeList<int> list(pool);
    list.pushBack(5);
    list.erase(list.first());
    EXPECT_EQ(list.first(), list.end()); // the sentinel points at itself
    EXPECT_EQ(list.last(), list.end());
    for (int v : {1, 2, 3, 2})
        list.pushBack(v);
    // Only the first equal value goes, so the 2 at the back remains.
    EXPECT_EQ(list.remove(2), QE_OK);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(list.remove(9), QE_ENOENT);
    // Insertion is before the given node: 7 lands ahead of the second node, giving 1, 7, 3, 2
    // before the 0 is pushed in front.
    list.insert(list.next(list.first()), 7);
    list.pushFront(0);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 7, 3, 2}));
    // The second node holds 1. Erase returns the node that followed it, so a loop can go on from
    // the result.
    auto* after = list.erase(list.next(list.first()));
    EXPECT_EQ(after->value, 7);

    QeErrnoScope scope;
    // Assigning a list to itself is refused and recorded, and the contents survive.
    EXPECT_EQ(list.assign(list), QE_EINVAL);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(values(list), (std::vector<int>{0, 7, 3, 2}));
    QeList<int> other(pool);
    other.pushBack(42);
    // The old contents, here 42, are replaced and not appended to.
    EXPECT_EQ(other.assign(list), QE_OK);
    EXPECT_EQ(values(other), (std::vector<int>{0, 7, 3, 2}));
    QeList<int> copy(list);
    EXPECT_EQ(values(copy), (std::vector<int>{0, 7, 3, 2}));
    EXPECT_EQ(copy.getCapacity(), list.getCapacity());
    QeList<int> ranged(pool);
    ranged.pushBack(100);
    // The range goes in before the node holding 100 and keeps its own order.
    EXPECT_EQ(ranged.insertRange(ranged.first(), list.first(), list.end()), QE_OK);
    EXPECT_EQ(values(ranged), (std::vector<int>{0, 7, 3, 2, 100}));
    QeList<int> moved(pool);
    // The source must end as a valid empty list whose first() is its own sentinel, not a node now
    // owned by the target.
    moved.moveAssign(ranged);
    EXPECT_EQ(values(moved), (std::vector<int>{0, 7, 3, 2, 100}));
    EXPECT_EQ(ranged.size(), 0u);
    EXPECT_EQ(ranged.first(), ranged.end());
}

TEST(QeList, ValuesAreDestroyed)
{
    TestHeap pool;
    Tracked::live = 0;
    {
        QeList<Tracked> list(pool);
        for (int i = 0; i < 10; ++i)
            list.pushBack(Tracked(i));
        // The temporary used for the comparison dies with the statement, so the count falls from
        // 10 to 9 and not to 10 again.
        list.remove(Tracked(3));
        EXPECT_EQ(Tracked::live, 9);
        // Nine values are cut to four, and the five dropped ones must be destroyed even though
        // their nodes are kept.
        list.setCapacity(4, 100);
        EXPECT_EQ(Tracked::live, 4);
        list.clear();
        EXPECT_EQ(Tracked::live, 0);
        // Leaves one value behind so that the list's destructor has something to destroy.
        list.pushBack(Tracked(1));
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeList, FailedGrowthChangesNothing)
{
    // A heap this small runs out after a few growths, which ends the loop below.
    TestHeap pool(512);
    QeList<uint64_t> list(pool);
    uint32_t inserted = 0;
    // The refused push does not advance inserted, so it equals the number of values that should be
    // in the list.
    while (list.pushBack(inserted) == QE_OK)
        ++inserted;
    EXPECT_GT(inserted, 3u);
    EXPECT_EQ(list.size(), inserted);
    std::vector<uint64_t> expect;
    for (uint64_t i = 0; i < inserted; ++i)
        expect.push_back(i);
    EXPECT_EQ(values(list), expect);
}

TEST(QeOwningPointer, ResetDestroysAndFrees)
{
    TestHeap pool;
    Tracked::live = 0;
    // The memory must come from the pool handed to the owner, because reset() destroys the object
    // and then returns its memory there.
    void* memory = pool.allocate(sizeof(Tracked), 8);
    QeOwningPointer<Tracked> owner(&pool, new (memory) Tracked(5));
    QeOwningPointer<Tracked> other;
    // The move empties the source; otherwise both owners would destroy the same object.
    other.moveAssign(owner);
    EXPECT_EQ(owner.get(), nullptr);
    EXPECT_EQ(other.get()->v, 5);
    other.reset();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(pool.liveCount(), 0u);
}

// Random inserts, erases, removes and clears against std::list; the order must match.
TEST(QeList, RandomModelAgainstStdList)
{
    TestHeap pool(1 << 20);
    QeList<uint32_t> list(pool);
    std::list<uint32_t> model;
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (uint32_t op = 0; op < 50000; ++op) {
        // Of 20 kinds, 9 insert, 6 erase by position, 4 remove by value and 1 may clear. The clear
        // then runs one time in 50, about once per 1000 operations, so the list has time to grow.
        uint32_t kind = rng() % 20;
        // With just 64 values duplicates are common, which puts the first-match rule of remove to
        // work.
        uint32_t value = rng() % 64;
        if (kind < 9) {
            // Insert before a random position (same position in both).
            uint32_t at = model.empty() ? 0 : rng() % (model.size() + 1);
            auto mi = model.begin();
            auto* li = list.first();
            for (uint32_t i = 0; i < at; ++i, ++mi)
                li = list.next(li);
            ASSERT_EQ(list.insert(li, value), QE_OK);
            model.insert(mi, value);
        } else if (kind < 15) {
            if (model.empty())
                continue;
            uint32_t at = rng() % model.size();
            auto mi = model.begin();
            auto* li = list.first();
            for (uint32_t i = 0; i < at; ++i, ++mi)
                li = list.next(li);
            auto* ln = list.erase(li);
            auto mn = model.erase(mi);
            // Nodes and iterators cannot be compared with each other, so the check is whether both
            // reached the end together.
            ASSERT_EQ(ln == list.end(), mn == model.end());
        } else if (kind < 19) {
            // The model is searched first: its result predicts whether remove finds the value and
            // which element must go.
            auto mi = std::find(model.begin(), model.end(), value);
            QEerrno err = list.remove(value);
            ASSERT_EQ(err == QE_OK, mi != model.end());
            if (mi != model.end())
                model.erase(mi);
        } else {
            if (rng() % 50 == 0) {
                list.clear();
                model.clear();
            }
        }
        ASSERT_EQ(list.size(), model.size());
        // Sizes are compared after an operation, but walking both lists is linear, so the full
        // comparison runs once in 997 operations.
        if (op % 997 == 0) {
            ASSERT_EQ(values(list), std::vector<uint32_t>(model.begin(), model.end()));
        }
    }
    ASSERT_EQ(values(list), std::vector<uint32_t>(model.begin(), model.end()));
}

TEST(QeList, ChainNodesLinksBothWays)
{
    struct Case {
        uint32_t n, nodeSize;
    };
    const Case cases[] = {{0, 24}, {1, 24}, {2, 16}, {5, 40}};
    for (const Case& c : cases) {
        alignas(8) unsigned char array[5 * 40];
        // The filler lets a null link that was written be told from memory that was left alone.
        memset(array, 0xAB, sizeof(array));
        // Nodes are nodeSize bytes apart and the return value is the address after the last: five
        // nodes of 40 bytes end at offset 200. Both outer links must be null.
        void* end = QeListCore::chainNodes(array, c.n, c.nodeSize);
        EXPECT_EQ(end, array + c.n * c.nodeSize) << c.n << " nodes";
        for (uint32_t i = 0; i < c.n; ++i) {
            QeListLink* link = reinterpret_cast<QeListLink*>(array + i * c.nodeSize);
            EXPECT_EQ(link->prev, i == 0 ? nullptr : reinterpret_cast<QeListLink*>(array + (i - 1) * c.nodeSize));
            EXPECT_EQ(link->next, i + 1 == c.n ? nullptr : reinterpret_cast<QeListLink*>(array + (i + 1) * c.nodeSize));
        }
        if (c.n == 0) {
            EXPECT_EQ(array[0], 0xAB); // nothing written
        }
    }
}
