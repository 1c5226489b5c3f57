/*
 * Tests a growable array that takes its storage from a given heap, and a bounded one over the
 * caller's own storage. The tests fix the growth sequence, the limit set by the maximum, the code
 * returned for each refusal and the state left behind by it. Integers serve where contents and
 * capacities matter; an instance counter serves where constructions and destructions must pair up.
 * Heaps are declared before their arrays, so that each array is destroyed while its heap still
 * exists.
 */
#include "base/core/containers/QeArray.h"

#include "base/core/memory/QeMemoryHeap.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

namespace {

// A heap of `bytes` (default 1 << 16) for one test.
struct TestHeap : qetest::QeTestHeap {
    explicit TestHeap(uint32_t bytes = 1 << 16) : qetest::QeTestHeap("array test", bytes) {}
};

// Counts its live instances, to show copy kinds are constructed and destroyed in balance.
struct Counted {
    static int live;
    int value;
    Counted(int v = 0) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) { ++live; }
    // Assignment leaves the count alone, because it neither begins nor ends an object's life.
    Counted& operator=(const Counted& o) = default;
    ~Counted() { --live; }
    bool operator==(const Counted& o) const { return value == o.value; }
};
int Counted::live = 0;

} // namespace

TEST(QeArray, GrowsByHalfFromEmpty)
{
    TestHeap pool;
    QeArray<uint32_t> a(pool);
    // Each growth adds half the capacity, rounded down but at least 1: 1 + 1 = 2, 3 + 1 = 4, 9 + 4
    // = 13, 13 + 6 = 19.
    const uint32_t expected[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19};
    for (uint32_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        ASSERT_EQ(a.pushBack(i), QE_OK);
        EXPECT_EQ(a.getCapacity(), expected[i]) << "after push " << i + 1;
    }
    std::vector<uint32_t> capacities;
    QeArray<uint32_t> b(pool);
    for (uint32_t i = 0; i < 63; ++i) {
        b.pushBack(i);
        // Notes a capacity only when it changes, so 63 pushes reduce to the 11 sizes the array
        // passed through.
        if (capacities.empty() || capacities.back() != b.getCapacity())
            capacities.push_back(b.getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9, 13, 19, 28, 42, 63}));
    for (uint32_t i = 0; i < 63; ++i)
        EXPECT_EQ(b[i], i);
}

struct MaxCase {
    const char* what;
    uint32_t capacity, maximum, extra;
    QEerrno expect;
    uint32_t capacityAfter;
};

TEST(QeArray, MaximumIsEnforcedWith12)
{
    // Growth by half is cut to the maximum: 4 would become 6 but stops at 5, and 10 would become
    // 15 but stops at 13. A request is refused only if the maximum cannot hold what was asked for.
    const MaxCase cases[] = {
        {"push onto capacity 4 max 5 grows to the maximum", 4, 5, 1, QE_OK, 5},
        {"push onto capacity 5 max 5", 5, 5, 1, QE_ENOMEM, 5},
        {"reserveMore(3) on 10 with max 12", 10, 12, 3, QE_ENOMEM, 10},
        {"reserveMore(3) on 10 with max 13", 10, 13, 3, QE_OK, 13},
        {"reserveMore(1) on 10 without max grows by half", 10, QE_NO_MAXIMUM, 1, QE_OK, 15},
        {"setCapacity(n, n) never grows", 8, 8, 1, QE_ENOMEM, 8},
    };
    for (const MaxCase& c : cases) {
        TestHeap pool;
        QeArray<uint32_t> a(pool);
        ASSERT_EQ(a.setCapacity(c.capacity, c.maximum), QE_OK);
        QeErrnoScope scope;
        // The array is still empty, yet the request counts from the capacity and not from the
        // size: 10 + 3 = 13 fails with maximum 12 and succeeds with 13.
        EXPECT_EQ(a.reserveMore(c.extra), c.expect) << c.what;
        EXPECT_EQ(scope.code, c.expect) << c.what;
        EXPECT_EQ(a.getCapacity(), c.capacityAfter) << c.what;
        EXPECT_EQ(a.getMaximum(), c.maximum) << c.what;
    }
    TestHeap pool;
    QeArray<uint32_t> a(pool);
    a.setCapacity(4, 5);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(a.pushBack(i), QE_OK);
    // The same limit reached through pushes: the sixth is refused, and the five elements and the
    // maximum stay as they were.
    EXPECT_EQ(a.pushBack(5), QE_ENOMEM);
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(a.getMaximum(), 5u);
}

TEST(QeArray, ExhaustedPoolLeavesArrayUnchanged)
{
    TestHeap pool(256);
    QeArray<uint64_t> a(pool);
    // This block takes 160 of the 256 bytes. At most 96 are left for the 240-byte block that the
    // next growth asks for.
    ASSERT_EQ(a.setCapacity(20, QE_NO_MAXIMUM), QE_OK);
    for (uint64_t i = 0; i < 20; ++i)
        a.pushBack(i);
    // An unchanged address shows that the refused growth left the elements in their old block.
    const uint64_t* before = a.begin();
    EXPECT_EQ(a.pushBack(20), QE_ENOMEM); // needs 30 x 8 more bytes than the heap has
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(a.getCapacity(), 20u);
    EXPECT_EQ(a.begin(), before);
    EXPECT_EQ(a[19], 19u);
}

TEST(QeArray, SetCapacityShrinksAndFrees)
{
    TestHeap pool;
    QeArray<uint32_t> a(pool);
    for (uint32_t i = 0; i < 10; ++i)
        a.pushBack(i);
    uint32_t used = pool.getUsedBytes();
    ASSERT_EQ(a.setCapacity(3, 50), QE_OK); // drops the tail, shrinks the block in place
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2], 2u);
    EXPECT_LT(pool.getUsedBytes(), used);
    // Capacity 0 gives the block back, so begin() is null, but the new maximum is stored all the
    // same.
    EXPECT_EQ(a.setCapacity(0, 7), QE_OK);
    EXPECT_EQ(a.begin(), nullptr);
    EXPECT_EQ(a.getMaximum(), 7u);
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeArray, InsertEraseAndRemove)
{
    TestHeap pool;
    QeArray<int> a(pool);
    for (int v : {1, 2, 3, 2})
        a.pushBack(v);
    // With four elements, index 4 is out of range for erasing but is the valid end position for
    // inserting; only 5 is too far there.
    EXPECT_EQ(a.eraseAt(4), QE_ENOENT);
    EXPECT_EQ(a.insertAt(5, 9), QE_EDOM);
    EXPECT_EQ(a.insertAt(4, 5), QE_OK); // at the end: appends
    EXPECT_EQ(a.insertAt(0, 0), QE_OK);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 2, 3, 2, 5}));
    EXPECT_EQ(a.removeValue(2), QE_OK); // only the first occurrence
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 3, 2, 5}));
    EXPECT_EQ(a.removeValue(7), QE_ENOENT);
    EXPECT_EQ(a.eraseAtUnordered(4), QE_OK); // the last: only shortens
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 3, 2}));
    // The unordered removals fill the gap with the last element: taking 0 from {0, 1, 3, 2} moves
    // the 2 to the front.
    EXPECT_EQ(a.removeValueUnordered(0), QE_OK);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(a.eraseAt(0), QE_OK);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 3}));
    EXPECT_EQ(a.at(2), nullptr);
    ASSERT_NE(a.at(1), nullptr);
    EXPECT_EQ(*a.at(1), 3);
    // 3 is already present, so nothing is added and the result is still QE_OK; 4 is new and goes
    // to the end.
    EXPECT_EQ(a.findOrAppend(3), QE_OK);
    EXPECT_EQ(a.findOrAppend(4), QE_OK);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 3, 4}));
}

TEST(QeArray, ResizeAndAppendRange)
{
    TestHeap pool;
    QeArray<uint16_t> a(pool);
    EXPECT_EQ(a.resize(5, 7), QE_OK);
    EXPECT_EQ(std::vector<uint16_t>(a.begin(), a.end()), (std::vector<uint16_t>{7, 7, 7, 7, 7}));
    uint32_t capacity = a.getCapacity();
    EXPECT_EQ(a.resize(2, 0), QE_OK);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.getCapacity(), capacity);
    const uint16_t more[] = {1, 2, 3};
    EXPECT_EQ(a.appendRange(more, more + 3), QE_OK);
    EXPECT_EQ(std::vector<uint16_t>(a.begin(), a.end()), (std::vector<uint16_t>{7, 7, 1, 2, 3}));
    a.setCapacity(5, 6);
    // The append is not undone on failure: the array holds 5 of at most 6, so the 1 stays and the
    // size ends at 6.
    EXPECT_EQ(a.appendRange(more, more + 3), QE_ENOMEM); // the first one fits, the second not
    EXPECT_EQ(a.size(), 6u);
}

TEST(QeArray, PushOfOwnElementWhileGrowing)
{
    TestHeap pool;
    QeArray<Counted> a(pool);
    a.pushBack(Counted(41));
    // The array is full at this point, so the next push has to grow while its argument still
    // refers to an element in the old block.
    ASSERT_EQ(a.getCapacity(), 1u);
    ASSERT_EQ(a.pushBack(a[0]), QE_OK); // the source moves during the growth
    EXPECT_EQ(a[1].value, 41);
}

TEST(QeArray, CopyKindsAreConstructedAndDestroyedInBalance)
{
    TestHeap pool;
    // The counter is static and shared by the tests using this type, so it starts again from zero
    // here.
    Counted::live = 0;
    {
        QeArray<Counted> a(pool);
        for (int i = 0; i < 20; ++i)
            a.pushBack(Counted(i));
        a.insertAt(3, Counted(100));
        a.eraseAt(0);
        a.eraseAtUnordered(2);
        // 20 pushed, 1 inserted and 2 erased leave 19. The temporaries passed in are gone by the
        // end of their statements.
        EXPECT_EQ(Counted::live, 19);
        a.setCapacity(5, QE_NO_MAXIMUM);
        EXPECT_EQ(Counted::live, 5);
        QeArray<Counted> b(a);
        EXPECT_EQ(Counted::live, 10);
        EXPECT_EQ(b.getCapacity(), 5u);
        // Inserting 100 at 3 and erasing the front gives 1, 2, 100, 3, 4 and so on. The unordered
        // erase at 2 then puts the last value, 19, in place of 100, and the cut to five leaves 1,
        // 2, 19, 3, 4.
        EXPECT_EQ(b[1].value, 2);
        EXPECT_EQ(b[2].value, 19);
        b.resize(8, Counted(-1));
        EXPECT_EQ(Counted::live, 13);
        b.clear();
        EXPECT_EQ(Counted::live, 5);
    }
    // The inner block has ended, so both arrays are destroyed by now and neither elements nor heap
    // blocks may remain.
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeArray, FailedCopyIsEmpty)
{
    TestHeap pool(512);
    QeArray<uint32_t> a(pool);
    a.setCapacity(80, 90);
    a.pushBack(1);
    // A constructor cannot return a code, so the failed copy is seen through this scope. It must
    // be set up before the copy is made.
    QeErrnoScope scope;
    QeArray<uint32_t> b(a); // the heap cannot hold a second 320-byte block
    EXPECT_EQ(scope.code, QE_ENOMEM);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.getCapacity(), 0u);
    EXPECT_EQ(&b.getPool(), &pool);
}

TEST(QeArray, AlignmentFollowsTheElementType)
{
    TestHeap pool;
    QeArray<uint8_t> bytes(pool);
    QeArray<void*> pointers(pool);
    // One-byte elements still get an alignment of 4. The 8 for pointers holds where pointers are 8
    // bytes wide.
    EXPECT_EQ(bytes.getAlignment(), 4u);
    EXPECT_EQ(pointers.getAlignment(), 8u);
}

TEST(QeBoundedArray, NeverGrows)
{
    int storage[2];
    QeBoundedArray<int> a(storage, 2);
    // The array is empty, so 0 is the only valid position; an index beyond the size is refused
    // even though the storage has a slot there.
    EXPECT_EQ(a.insertAt(1, 5), QE_EDOM);
    EXPECT_EQ(a.pushBack(1), QE_OK);
    EXPECT_EQ(a.insertAt(0, 0), QE_OK);
    EXPECT_EQ(a.pushBack(2), QE_ENOMEM);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 1);
}

TEST(QeArray, ConstructWithOwnerBindsBothToThePool)
{
    TestHeap pool;
    alignas(QeArrayWithOwner<uint32_t>) unsigned char place[sizeof(QeArrayWithOwner<uint32_t>)];
    // The record is built inside the caller's bytes, which is why they are aligned and sized for
    // its type. It starts exactly at their address.
    QeArrayWithOwner<uint32_t>* record = QeArray<uint32_t>::constructWithOwner(place, pool);
    EXPECT_EQ(static_cast<void*>(record), static_cast<void*>(place));
    EXPECT_EQ(record->owner, &pool);
    EXPECT_EQ(&record->array.getPool(), &pool);
    EXPECT_EQ(record->array.size(), 0u);
    EXPECT_EQ(record->array.getCapacity(), 0u);
    EXPECT_EQ(record->array.getMaximum(), QE_NO_MAXIMUM);
    EXPECT_EQ(record->array.pushBack(7), QE_OK);
    EXPECT_EQ(pool.liveCount(), 1u);
    // Nothing destroys an object built in raw bytes, so its destructor is called by hand. That
    // frees the array's heap block, while the bytes themselves belong to the stack.
    record->~QeArrayWithOwner<uint32_t>();
    EXPECT_EQ(pool.liveCount(), 0u);
}
