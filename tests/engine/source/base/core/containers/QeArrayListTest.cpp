/*
 * Tests a keyed list whose entries each own an array, counting live heap blocks to see that
 * erased, cleared and half-copied entries give their arrays back. Most checks read the list back
 * as pairs of key and contents, so a wrong order shows up as well as a wrong value. The copy tests
 * look at independence from the source, at self-assignment and at running out of room. Pools are
 * declared before the lists on them, so the lists are destroyed first.
 */
#include "base/core/containers/QeArrayList.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace qevo;

namespace {

typedef QeArrayList<uint32_t> List;

// (key, array contents) of each entry, in list order.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> contents(List& list)
{
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
    for (List::Node* n = list.first(); n != list.end(); n = List::next(n))
        out.push_back({n->value.key, std::vector<uint32_t>(n->value.array.begin(), n->value.array.end())});
    return out;
}

// Five entries: key k holds k + 1 values k*10, k*10 + 1, ...
void fill(List& list, qetest::QeTestHeap& pool)
{
    for (uint32_t k = 0; k < 5; ++k) {
        QeArray<uint32_t>* array = nullptr;
        // A failed ASSERT returns from fill only, not from the test that called it; the test then
        // goes on with a partly filled list.
        ASSERT_EQ(list.add(k, pool, &array), QE_OK);
        for (uint32_t i = 0; i <= k; ++i)
            ASSERT_EQ(array->pushBack(k * 10 + i), QE_OK);
    }
}

} // namespace

TEST(QeArrayList, DroppedEntriesFreeTheirArrays)
{
    qetest::QeTestHeap pool("array list", 1 << 16);
    List list(pool);
    fill(list, pool);
    ASSERT_EQ(list.find(3)->size(), 4u);
    EXPECT_EQ(list.find(9), nullptr);
    // Capacities 1, 2, 3, 4, 6: five node blocks, each a header and a node array.
    EXPECT_EQ(pool.liveCount(), 2 * 5 + 5u);

    struct Step {
        const char* what;
        void (*act)(List&);
        uint32_t liveBlocks;
        std::vector<uint32_t> keys;
    };
    // The steps run in this order on one list, each starting from what the last one left.
    // Shrinking drops entries from the tail, so 3 and 4 go. Clearing frees the arrays but keeps
    // the ten node allocations for reuse, and only capacity 0 releases those.
    const Step steps[] = {
        {"erase the first entry", [](List& l) { l.erase(l.first()); }, 2 * 5 + 4, {1, 2, 3, 4}},
        {"shrink to two entries", [](List& l) { l.setCapacity(2, QE_NO_MAXIMUM); }, 2 * 5 + 2, {1, 2}},
        {"clear", [](List& l) { l.clear(); }, 2 * 5, {}},
        {"capacity 0 frees the blocks", [](List& l) { l.setCapacity(0, QE_NO_MAXIMUM); }, 0, {}},
    };
    for (const Step& s : steps) {
        s.act(list);
        EXPECT_EQ(pool.liveCount(), s.liveBlocks) << s.what;
        std::vector<uint32_t> keys;
        for (auto& e : contents(list))
            keys.push_back(e.first);
        EXPECT_EQ(keys, s.keys) << s.what;
    }
}

TEST(QeArrayList, AssignCopiesEveryArray)
{
    qetest::QeTestHeap pool("array list", 1 << 16);
    List source(pool);
    fill(source, pool);
    // Capacity 8 and maximum 20 differ from what filling gives, so the checks below can tell that
    // the copy carries both settings and not just the three values.
    source.find(2)->setCapacity(8, 20);
    List copy(pool);
    QeArray<uint32_t>* stale = nullptr;
    // An entry the source lacks: the contents comparison fails if assign adds to the old entries
    // instead of replacing them.
    copy.add(77, pool, &stale);
    ASSERT_EQ(copy.assign(source), QE_OK);
    EXPECT_EQ(contents(copy), contents(source));
    QeArray<uint32_t>* copied = copy.find(2);
    EXPECT_NE(copied->begin(), source.find(2)->begin()); // its own storage
    EXPECT_EQ(copied->getCapacity(), 8u);
    EXPECT_EQ(copied->getMaximum(), 20u);
    copied->pushBack(99);
    EXPECT_EQ(source.find(2)->size(), 3u);

    QeErrnoScope scope;
    // Assigning a list to itself is refused and recorded before any entry is dropped, so all five
    // remain.
    EXPECT_EQ(copy.assign(copy), QE_EINVAL);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(copy.size(), 5u);
}

TEST(QeArrayList, CopyThatRunsOutOfMemory)
{
    struct Case {
        const char* what;
        uint32_t arrayHeapBytes; // the arrays and their copies live here
        uint32_t listMaximum;    // of the destination list
        QEerrno expect;
        uint32_t entriesKept;    // in the destination
    };
    // In the last row the 2400-byte array fits the 4096-byte heap once, but its copy would bring
    // the total to 4800. Entries 1 and 2 are already copied by then and stay; the third must leave
    // neither an entry nor a block.
    const Case cases[] = {
        {"room for everything", 1 << 14, QE_NO_MAXIMUM, QE_OK, 3},
        {"list maximum 2", 1 << 14, 2, QE_ENOMEM, 2},
        {"the big array fits once, not twice", 4096, QE_NO_MAXIMUM, QE_ENOMEM, 2},
    };
    for (const Case& c : cases) {
        qetest::QeTestHeap listPool("array list nodes", 1 << 14);
        qetest::QeTestHeap arrayPool("array list arrays", c.arrayHeapBytes);
        List source(listPool);
        QeArray<uint32_t>* a = nullptr;
        for (uint32_t key = 1; key <= 3; ++key) {
            ASSERT_EQ(source.add(key, arrayPool, &a), QE_OK);
            ASSERT_EQ(a->setCapacity(key == 3 ? 600 : 1, QE_NO_MAXIMUM), QE_OK); // the third: 2400 bytes
            a->pushBack(key);
        }
        List dest(listPool);
        ASSERT_EQ(dest.setCapacity(c.listMaximum == QE_NO_MAXIMUM ? 3 : c.listMaximum, c.listMaximum), QE_OK);
        // Taken once the source is filled, so it is 3. Each entry kept in the destination adds one
        // block, which gives 5 after a copy that stops at two entries.
        const uint32_t arrayBlocksBefore = arrayPool.liveCount();
        QeErrnoScope scope;
        EXPECT_EQ(dest.assign(source), c.expect) << c.what;
        EXPECT_EQ(scope.code, c.expect) << c.what;
        EXPECT_EQ(dest.size(), c.entriesKept) << c.what;
        EXPECT_EQ(arrayPool.liveCount(), arrayBlocksBefore + c.entriesKept) << c.what; // nothing leaked
        uint32_t key = 1;
        for (auto& e : contents(dest)) {
            EXPECT_EQ(e.first, key) << c.what;
            EXPECT_EQ(e.second, std::vector<uint32_t>{key}) << c.what;
            ++key;
        }
    }
}
