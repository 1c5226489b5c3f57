/*
 * Tests the heap in three ways: tables of small scenarios, random runs checked against a shadow
 * map, and placement tests that predict the exact address of each block. They share one layout: a
 * size rounded up to 16 bytes, a 16-byte tag in front and, with bounds checking, a 32-byte guard
 * on either side. A leftover smaller than the minimum fragment goes with the block instead of
 * becoming free. Buffers are static and reused, so each scenario builds a new heap over them, and
 * checkStructure usually follows the steps.
 */
#include "base/core/memory/QeMemoryHeap.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

using namespace qevo;

namespace {

// 64 KiB at a 4096-byte boundary, so an offset is aligned up to 4096 exactly when its address is.
// The expected addresses rely on that.
struct HeapBuffer {
    alignas(4096) uint8_t bytes[1 << 16];
};

// The tests' usual settings: no tracker, a minimum fragment of 32 bytes and no small-block cache
// unless a test asks for one.
QeHeapDesc heapDesc(uint32_t flags, uint32_t minFragment = 32, bool smallBlockCache = false)
{
    return QeHeapDesc(QeAllocDesc(flags, "test heap", nullptr), minFragment, smallBlockCache);
}

uint32_t liveCount(QeIAllocPool& pool)
{
    QeAllocPoolStats s;
    pool.getStats(&s);
    return s.liveCount;
}

// Each case builds a heap over 4096 bytes at a 4096-aligned address, runs its steps and
// returns the figure it is about; the table gives the expected figure.
struct HeapCase {
    const char* what;
    uint32_t flags;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get what
    // they need as arguments. Small negative results mark the step that went wrong, which is why
    // the figure is signed.
    int64_t (*run)(QeMemoryHeap& heap, uint8_t* base);
    int64_t expect;
};

// A fresh heap of 4096 bytes serves a request of 4080, which is the range less one tag.
// getLargestFreeBlock(16) nevertheless gives 4064, 16 bytes less, and the later tests subtract the
// same 32 from the range.
const HeapCase kHeapCases[] = {
    {"fresh heap: free bytes", 0, [](QeMemoryHeap& h, uint8_t*) -> int64_t { return h.getFreeBytes(); }, 4096},
    {"fresh heap: largest block at alignment 16", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t { return h.getLargestFreeBlock(16); }, 4096 - 16 - 16},
    {"1-byte allocation costs 32 bytes", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         // One byte is rounded to 16 and gets a 16-byte tag, together 32.
         uint32_t before = h.getFreeBytes();
         return h.allocate(1, 4) != nullptr ? before - h.getFreeBytes() : -1;
     },
     32},
    {"1-byte allocation with guards costs 96 bytes", QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         // Two guards of 32 bytes join the 16 data bytes and the tag: 16 + 64 + 16 = 96.
         uint32_t before = h.getFreeBytes();
         return h.allocate(1, 4) != nullptr ? before - h.getFreeBytes() : -1;
     },
     96},
    {"aligned request: 16-byte gap absorbed, tag at block start", 0,
     [](QeMemoryHeap& h, uint8_t* base) -> int64_t {
         // A first block of 16 + 208 bytes leaves the free block starting 32 bytes before a
         // 256-byte boundary.
         if (h.allocate(208, 16) != base + 16)
             return -1;
         uint32_t before = h.getFreeBytes();
         // The free block starts at offset 224. The user address 256 puts the tag position at 240,
         // which leaves a gap of 16. That is below the minimum fragment of 32, so the gap becomes
         // part of the block and the tag moves to 224.
         uint8_t* p = static_cast<uint8_t*>(h.allocate(64, 256));
         if (p != base + 256)
             return -2;
         uint32_t marker[4];
         memcpy(marker, p - 16, 16); // forwarding marker where the tag would stand
         // The first two words must be equal and not zero. The third is 16, here the distance from
         // the marker back to the tag at the block's start, and the fourth is zero.
         if (marker[0] != marker[1] || marker[0] == 0 || marker[2] != 16 || marker[3] != 0)
             return -3;
         // The size has to be read from the real tag behind the marker; the absorbed gap does not
         // count as requested bytes.
         if (h.getAllocationSize(p) != 64)
             return -4;
         return before - h.getFreeBytes(); // gap 16 + tag 16 + data 64
     },
     96},
    {"freeing the aligned block returns the whole span with the gap", 0,
     [](QeMemoryHeap& h, uint8_t* base) -> int64_t {
         h.allocate(208, 16);
         uint32_t before = h.getFreeBytes();
         void* p = h.allocate(64, 256);
         // The free must find the block's start at 224 from the address 256. If it gave back just
         // the part from 240 on, 16 bytes would stay lost.
         if (p != base + 256 || h.deallocate(p) != QE_OK)
             return -1;
         return static_cast<int64_t>(h.getFreeBytes()) - before;
     },
     0},
    {"one-byte overrun is caught by the end guard", QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         uint8_t* p = static_cast<uint8_t*>(h.allocate(10, 16));
         // Byte 10 is still within the 16 rounded bytes. The end guard therefore begins right
         // behind the requested size, not behind the rounded one.
         p[10] = 0;
         return h.deallocate(p);
     },
     QE_EAUTH},
    {"the overrun block stays allocated", QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         uint8_t* p = static_cast<uint8_t*>(h.allocate(10, 16));
         uint32_t used = h.getUsedBytes();
         p[10] = 0;
         // The refused free must leave the heap as it was, with the block still live and its bytes
         // still counted.
         h.deallocate(p);
         return h.getUsedBytes() == used && liveCount(h) == 1 ? 1 : 0;
     },
     1},
    {"start guard overwritten", QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         uint8_t* p = static_cast<uint8_t*>(h.allocate(10, 16));
         // The byte just in front of the user address is the last one of the start guard.
         p[-1] = 'x';
         return h.deallocate(p);
     },
     QE_EAUTH},
    {"reallocDown asked to grow", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t { return h.reallocDown(h.allocate(20, 16), 40); }, QE_EFBIG},
    {"reallocDown to the same rounded size with guards changes only the size",
     QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         // 20 and 30 both round to 32, so no memory is released. The recorded size still changes,
         // because the end guard follows the requested size.
         void* p = h.allocate(20, 16);
         uint32_t used = h.getUsedBytes();
         QEerrno err = h.reallocDown(p, 30);
         return err == QE_OK && h.getUsedBytes() == used && h.getAllocationSize(p) == 30 ? 1 : 0;
     },
     1},
    {"reallocDown releases the tail to the free tree", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         // 1000 rounds to 1008 and 100 to 112; the difference of 896 becomes free.
         void* p = h.allocate(1000, 16);
         uint32_t used = h.getUsedBytes();
         if (h.reallocDown(p, 100) != QE_OK)
             return -1;
         return used - h.getUsedBytes(); // 1008 - 112
     },
     896},
    {"validateFree: interior pointer", QeIAllocPool::validateFree,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         uint8_t* p = static_cast<uint8_t*>(h.allocate(100, 16));
         // The address is aligned to 16 and lies inside the heap, so neither alignment nor range
         // gives it away.
         return h.deallocate(p + 32);
     },
     QE_EINVAL},
    {"address outside the heap", 0,
     [](QeMemoryHeap& h, uint8_t* base) -> int64_t { return h.deallocate(base + 8192); }, QE_EFAULT},
    {"freeing a block twice", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         void* p = h.allocate(100, 16);
         // This block stays live and keeps p from merging with the free space behind it.
         h.allocate(100, 16);
         h.deallocate(p);
         return h.deallocate(p);
     },
     QE_EINVAL},
    {"freeing a block twice after it merged with the free block in front", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         void* p = h.allocate(100, 16);
         void* q = h.allocate(100, 16);
         h.allocate(100, 16);
         h.deallocate(p);
         // p is already free, so q is joined to it and q's tag now lies in the middle of a free
         // block. The second free has to be recognised from there.
         h.deallocate(q);
         return h.deallocate(q);
     },
     QE_EINVAL},
    {"deallocate(null) changes no counter", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         h.allocate(10, 16);
         QEerrno err = h.deallocate(nullptr);
         QeAllocPoolStats s;
         h.getStats(&s);
         return err == QE_OK && s.freeCount == 0 && s.liveCount == 1 ? 1 : 0;
     },
     1},
    {"two blocks freed in either order merge back", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         void* a = h.allocate(100, 16);
         void* b = h.allocate(200, 16);
         // First the later block is freed, then the earlier one; for c and d it is the other way
         // round. Both orders must leave a single free block.
         h.deallocate(b);
         h.deallocate(a);
         void* c = h.allocate(300, 16);
         void* d = h.allocate(50, 16);
         h.deallocate(c);
         h.deallocate(d);
         return h.getLargestFreeBlock(16);
     },
     4064},
    {"too large a request", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t { return h.allocate(4081, 16) == nullptr ? 1 : 0; }, 1},
    {"the largest request that fits", 0,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t { return h.allocate(4080, 16) != nullptr ? 1 : 0; }, 1},
    {"trashOnAlloc fills the requested bytes", QeIAllocPool::trashOnAlloc,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         // A request of 6 bytes is filled to its exact length, one pattern word and half of the
         // next.
         uint8_t* p = static_cast<uint8_t*>(h.allocate(6, 16));
         const uint8_t expect[6] = {0xEF, 0xBE, 0x80, 0x7F, 0xEF, 0xBE};
         return memcmp(p, expect, 6) == 0 ? 1 : 0;
     },
     1},
    {"checkIntegrity catches an overrun", QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h, uint8_t*) -> int64_t {
         // The check looks at live blocks where they are, so an overrun is found without freeing
         // anything.
         uint8_t* p = static_cast<uint8_t*>(h.allocate(40, 16));
         if (h.checkIntegrity() != QE_OK)
             return -1;
         p[40] = 1;
         return h.checkIntegrity();
     },
     QE_EAUTH},
    {"checkIntegrity accepts a guarded block with an absorbed gap", QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h, uint8_t* base) -> int64_t {
         h.allocate(176, 16); // block [0, 256): tag 16 + guards 64 + 176
         void* p = h.allocate(64, 512); // free block starts at 256; its user address 512 leaves a gap
         if (p == nullptr || reinterpret_cast<uintptr_t>(p) % 512 != 0)
             return -1;
         (void)base;
         QEerrno err = h.checkIntegrity();
         return err == QE_OK && h.deallocate(p) == QE_OK ? 0 : -2;
     },
     0},
};

} // namespace

// Every case holds with the small-block cache too: it changes where blocks go, never what the
// heap reports or refuses.
TEST(QeMemoryHeap, Cases)
{
    for (bool cache : {false, true}) {
        for (const HeapCase& c : kHeapCases) {
            // Static because of its 64 KiB. The 0xCD fill makes sure that no row relies on zeroed
            // memory or on what the row before left behind.
            static HeapBuffer buffer;
            memset(buffer.bytes, 0xCD, sizeof(buffer.bytes));
            // The heap covers just the first 4096 bytes of the buffer, so base + 8192 is valid
            // memory but outside the heap.
            QeMemoryHeap heap(buffer.bytes, 4096, heapDesc(c.flags, 32, cache));
            EXPECT_EQ(c.run(heap, buffer.bytes), c.expect) << c.what << (cache ? " (cached)" : "");
            // This holds even for the rows that damage a guard: the structural walk is about
            // blocks and free space, while guards are the business of checkIntegrity.
            EXPECT_EQ(heap.checkStructure(), QE_OK) << c.what << (cache ? " (cached)" : "");
        }
    }
}

TEST(QeMemoryHeap, FailuresAreRecordedAndReturned)
{
    static HeapBuffer buffer;
    QeMemoryHeap heap(buffer.bytes, 4096, heapDesc(0));
    QeErrnoScope scope;
    EXPECT_EQ(heap.allocate(5000, 16), nullptr);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    // The offset lies behind the heap's 4096 bytes. The scope then shows this newer error in place
    // of the earlier one.
    EXPECT_EQ(heap.deallocate(buffer.bytes + 5000), QE_EFAULT);
    EXPECT_EQ(scope.code, QE_EFAULT);
}

TEST(QeMemoryHeap, TypeRecordAndName)
{
    static HeapBuffer buffer;
    QeMemoryHeap heap(buffer.bytes, 4096, heapDesc(0));
    EXPECT_TRUE(heap.getTypeInfo()->isA(&QeIAllocPool::typeInfo));
    EXPECT_STREQ(heap.getTypeInfo()->getShortName(), "MemoryHeap");
    EXPECT_STREQ(heap.getKindName(), "heap");
    EXPECT_STREQ(heap.getName(), "test heap");
    // The overflow is reported, yet the first 31 characters are stored and replace the old name.
    EXPECT_EQ(heap.setName("0123456789012345678901234567890123456789"), QE_EOVERFLOW);
    EXPECT_STREQ(heap.getName(), "0123456789012345678901234567890");
    EXPECT_FALSE(heap.isThreadSafe());
}

TEST(QeMemoryHeap, OwningFormGivesItsRangeBack)
{
    static HeapBuffer buffer;
    QeMemoryHeap parent(buffer.bytes, sizeof(buffer.bytes), heapDesc(0));
    void* range = parent.allocate(8192, 16);
    ASSERT_NE(range, nullptr);
    {
        // Passing the parent makes the child give the range back when it is destroyed, so the test
        // must not free it itself.
        QeMemoryHeap child(range, 8192, heapDesc(0), &parent);
        EXPECT_NE(child.allocate(100, 16), nullptr);
        // The child's own allocation does not show in the parent, which sees the one range it
        // handed out.
        EXPECT_EQ(liveCount(parent), 1u);
    }
    EXPECT_EQ(liveCount(parent), 0u);
    EXPECT_EQ(parent.getUsedBytes(), 0u);
}

// A model run: random allocations (sizes, alignments), frees and shrinks against a shadow map.
// Every block carries a byte pattern checked when it goes; the heap's own checks and the
// structural walk run along the way.
static void runModel(uint32_t flags, uint32_t seed, uint32_t operations, uint32_t minFragment = 32,
                     bool smallBlockCache = false)
{
    static HeapBuffer buffer;
    QeMemoryHeap heap(buffer.bytes, sizeof(buffer.bytes), heapDesc(flags, minFragment, smallBlockCache));
    // What the test believes about a block: the size the heap should report and the byte written
    // throughout it.
    struct Live {
        uint32_t size;
        uint8_t fill;
    };
    std::unordered_map<uint8_t*, Live> shadow;
    // The same addresses as in the map, kept in a vector so that a random one can be picked by
    // index.
    std::vector<uint8_t*> order;
    std::mt19937 rng(seed);
    uint64_t requested = 0;
    uint32_t failures = 0;

    auto verify = [&](uint8_t* p, const Live& l) {
        for (uint32_t i = 0; i < l.size; ++i)
            if (p[i] != l.fill)
                return false;
        return true;
    };
    // Checks the contents, frees the block and removes it from both containers. The last address
    // takes over the freed place, which avoids shifting the vector but changes its order. A failed
    // ASSERT leaves just this lambda, so the main loop has to ask for fatal failures itself.
    auto drop = [&](size_t index) {
        uint8_t* p = order[index];
        ASSERT_TRUE(verify(p, shadow[p])) << "block contents changed";
        ASSERT_EQ(heap.deallocate(p), QE_OK);
        requested -= shadow[p].size;
        shadow.erase(p);
        order[index] = order.back();
        order.pop_back();
    };

    for (uint32_t op = 0; op < operations; ++op) {
        // Out of ten values, five allocate, four free and one shrinks. Allocations outnumber
        // frees, so the heap fills up over time.
        uint32_t kind = rng() % 10;
        if (kind < 5 || order.empty()) {
            // One request in four may reach 4000 bytes, the others at most 200, which mixes large
            // holes with small ones.
            uint32_t size = (rng() % 4 == 0) ? rng() % 4000 + 1 : rng() % 200 + 1;
            // One request in eight asks for 16 to 4096, the others for 1 to 16.
            uint32_t align = (rng() % 8 == 0) ? 1u << (rng() % 9 + 4) : 1u << (rng() % 5);
            uint8_t* p = static_cast<uint8_t*>(heap.allocate(size, align));
            if (p == nullptr) {
                ++failures;
                // A full heap gives up a random block so that the run can go on from a different
                // state.
                if (!order.empty())
                    drop(rng() % order.size());
                continue;
            }
            // Alignments below 16 are raised to 16.
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (align < 16 ? 16 : align), 0u);
            ASSERT_EQ(shadow.count(p), 0u) << "address handed out twice";
            uint8_t fill = static_cast<uint8_t>(rng());
            memset(p, fill, size);
            shadow[p] = {size, fill};
            order.push_back(p);
            requested += size;
        } else if (kind < 9) {
            drop(rng() % order.size());
        } else {
            uint8_t* p = order[rng() % order.size()];
            Live& l = shadow[p];
            // The new size lies between 1 and the current size, so the call is never asked to grow
            // the block.
            uint32_t newSize = l.size > 1 ? rng() % l.size + 1 : 1;
            ASSERT_EQ(heap.reallocDown(p, newSize), QE_OK);
            uint32_t recorded = heap.getAllocationSize(p);
            // A shrink that releases too little to free is a no-op without guards.
            ASSERT_TRUE(recorded == newSize || (recorded == l.size && !(flags & QeIAllocPool::boundsChecking)));
            // The books follow the size the heap recorded, not the one asked for. When the shrink
            // was a no-op the two differ, and the overhead check would drift otherwise.
            requested -= l.size - recorded;
            l.size = recorded;
            ASSERT_TRUE(verify(p, l));
        }
        if (::testing::Test::HasFatalFailure())
            return;
        // The checks walk the whole heap, so they run once in 500 operations.
        if (op % 500 == 0) {
            ASSERT_EQ(heap.checkIntegrity(), QE_OK) << "op " << op;
            ASSERT_EQ(heap.checkStructure(), QE_OK) << "op " << op;
            QeAllocPoolStats s;
            heap.getStats(&s);
            ASSERT_EQ(s.liveCount, shadow.size());
            // Overhead is whatever is in use beyond the requested bytes: tags, guards, rounding
            // and absorbed pieces.
            ASSERT_EQ(s.overheadBytes, heap.getUsedBytes() - requested);
            ASSERT_EQ(heap.getFreeBytes() + heap.getUsedBytes(), sizeof(buffer.bytes));
            for (uint8_t* q : order)
                ASSERT_EQ(heap.getAllocationSize(q), shadow[q].size);
        }
    }
    while (!order.empty()) {
        drop(order.size() - 1);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_EQ(heap.getUsedBytes(), 0u);
    EXPECT_EQ(heap.checkStructure(), QE_OK);
    const uint32_t guards = (flags & QeIAllocPool::boundsChecking) ? 64 : 0;
    // Once empty, the heap must be one block again: 65536 - 32 = 65504 bytes, or 64 fewer when
    // guards are on.
    EXPECT_EQ(heap.getLargestFreeBlock(16), sizeof(buffer.bytes) - 32 - guards);
    EXPECT_GT(failures, 0u) << "the run should have filled the heap at times";
}

TEST(QeMemoryHeap, RandomModelPlain)
{
    runModel(0, 1234, 100000);
}

// Filling freed memory helps the content check: if a free reached into a live neighbour, the
// pattern would overwrite that block's bytes.
TEST(QeMemoryHeap, RandomModelGuardedValidated)
{
    runModel(QeIAllocPool::boundsChecking | QeIAllocPool::validateFree | QeIAllocPool::trashOnFree, 99, 30000);
}

// Without a minimum fragment every leftover becomes a free block, down to one 16-byte unit.
TEST(QeMemoryHeap, RandomModelSmallestFragments)
{
    runModel(0, 7, 20000, 0);
    runModel(QeIAllocPool::boundsChecking, 8, 20000, 16);
}

// The same model through the small-block cache: contents kept, counters and structure right,
// the heap still filling up and emptying back to one block.
TEST(QeMemoryHeap, RandomModelWithTheSmallBlockCache)
{
    runModel(0, 4321, 100000, 32, true);
    runModel(QeIAllocPool::boundsChecking | QeIAllocPool::validateFree | QeIAllocPool::trashOnFree, 98, 30000, 32,
             true);
    runModel(0, 6, 20000, 0, true);
    runModel(QeIAllocPool::boundsChecking, 5, 20000, 64, true);
}

// Counts what a tracked heap reports; the last address allocated and freed.
struct CountingTracker final : QeIAllocTracker {
    QEerrno registerPool(QeIAllocPool*, const void*, const void*, QeIAllocPool*) override { return QE_OK; }
    QEerrno reinitialise(QeIAllocPool*) override { return QE_OK; }
    QEerrno allocate(QeIAllocPool*, const char*, uint32_t, const void* address, uint32_t, uint32_t) override
    {
        ++allocations;
        allocated = address;
        return QE_OK;
    }
    QEerrno reallocDown(QeIAllocPool*, const void*, uint32_t) override { return QE_OK; }
    QEerrno deallocate(QeIAllocPool*, const void* address) override
    {
        ++frees;
        freed = address;
        return QE_OK;
    }
    QEerrno marker(const char*) override { return QE_OK; }
    int allocations = 0, frees = 0;
    const void* allocated = nullptr;
    const void* freed = nullptr;
};

// Cases of the cache itself, each on a cached heap over 64 KiB at a 4096-aligned address.
struct CacheCase {
    const char* what;
    uint32_t flags;
    int64_t (*run)(QeMemoryHeap& heap);
    int64_t expect;
};

// Many rows make an extra allocation whose result is dropped. It stays live behind the freed
// block, so the block cannot simply merge with the free rest of the range.
const CacheCase kCacheCases[] = {
    {"a freed block comes back for the next request of its size, the newest first", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(100, 16);
         void* b = h.allocate(100, 16);
         h.allocate(100, 16);
         h.deallocate(a);
         h.deallocate(b);
         // 97, 100 and 112 all round to 112, so the three requests need the same 128-byte block. b
         // was freed last and comes first.
         return h.allocate(97, 8) == b && h.allocate(112, 16) == a ? 1 : 0;
     },
     1},
    {"cached bytes count as free, cached blocks as neither live nor freed twice", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(100, 16);
         h.allocate(100, 16);
         const uint32_t freeBefore = h.getFreeBytes();
         h.deallocate(a);
         QeAllocPoolStats s;
         h.getStats(&s);
         // The cached block adds its full 128 bytes to the free count. The overhead of 28 belongs
         // to the other block alone, which is still live.
         return h.getFreeBytes() - freeBefore == 128 && s.liveCount == 1 && s.freeCount == 1 &&
                        s.overheadBytes == 128 - 100
                    ? 1
                    : 0;
     },
     1},
    {"a block one unit larger serves with its tail absorbed", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(40, 16); // 64-byte block
         h.allocate(16, 16);
         h.deallocate(a);
         void* b = h.allocate(30, 16); // needs 48: the 64-byte block, 16 bytes absorbed
         // 30 bytes need 32 + 16 = 48, one unit less than the cached 64. The recorded size is
         // still 30, while 64 bytes count as used next to the 32 of the second block.
         return b == a && h.getAllocationSize(b) == 30 && h.getUsedBytes() == 64 + 32 && h.deallocate(b) == QE_OK
                    ? 1
                    : 0;
     },
     1},
    {"a block two units larger is not taken", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(48, 16); // 64-byte block
         h.allocate(16, 16);
         h.deallocate(a);
         // 16 bytes need a 32-byte block. Taking the cached 64 would waste two units, so the
         // request is served elsewhere.
         return h.allocate(16, 16) != a ? 1 : 0;
     },
     1},
    {"freeing a cached block again", 0,
     [](QeMemoryHeap& h) -> int64_t {
         // With no data bytes there is no room behind the tag for anything that marks the block as
         // cached, so a repeated free has to be recognised from the tag.
         void* p = h.allocate(0, 16); // the smallest block: a tag alone
         h.allocate(10, 16);
         h.deallocate(p);
         return h.deallocate(p);
     },
     QE_EINVAL},
    {"freeing a cached block again, validated", QeIAllocPool::validateFree,
     [](QeMemoryHeap& h) -> int64_t {
         void* p = h.allocate(50, 16);
         h.deallocate(p);
         return h.deallocate(p);
     },
     QE_EINVAL},
    {"an address inside a live block is refused", 0,
     [](QeMemoryHeap& h) -> int64_t {
         uint8_t* p = static_cast<uint8_t*>(h.allocate(100, 16));
         // Zeroed data leaves nothing that resembles a tag in front of p + 32. After the refusal
         // the real address must still be accepted.
         memset(p, 0, 100);
         const QEerrno err = h.deallocate(p + 32);
         return err == QE_EINVAL && h.deallocate(p) == QE_OK ? 1 : 0;
     },
     1},
    {"shrinking a cached block", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* p = h.allocate(50, 16);
         h.deallocate(p);
         return h.reallocDown(p, 10);
     },
     QE_EINVAL},
    {"a cached block's size reads 0", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* p = h.allocate(50, 16);
         h.deallocate(p);
         return h.getAllocationSize(p);
     },
     0},
    {"a reused block gets guards for its new size", QeIAllocPool::boundsChecking,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(40, 16);
         h.deallocate(a);
         // 40 and 33 both round to 48, so the same block serves. Its end guard has to move from
         // byte 40 to byte 33, and the write below hits its first byte.
         uint8_t* b = static_cast<uint8_t*>(h.allocate(33, 16));
         if (b != a || h.checkIntegrity() != QE_OK)
             return -1;
         b[33] = 0;
         return h.deallocate(b);
     },
     QE_EAUTH},
    {"trashOnFree fills a cached block", QeIAllocPool::trashOnFree,
     [](QeMemoryHeap& h) -> int64_t {
         uint8_t* p = static_cast<uint8_t*>(h.allocate(8, 16));
         memset(p, 0, 8);
         h.deallocate(p);
         const uint8_t expect[8] = {0xAD, 0xBA, 0x80, 0xFF, 0xAD, 0xBA, 0x80, 0xFF};
         // The eight bytes must hold the pattern even while the block is cached, so nothing the
         // cache stores may overlap them.
         return memcmp(p, expect, 8) == 0 ? 1 : 0;
     },
     1},
    {"a tracked heap reports a cached block's free and its reuse", 0,
     [](QeMemoryHeap& h) -> int64_t {
         CountingTracker seen;
         h.setTracker(&seen);
         void* p = h.allocate(40, 16);
         h.deallocate(p);
         const bool freed = seen.frees == 1 && seen.freed == p;
         void* q = h.allocate(40, 16);
         const bool reused = q == p && seen.allocations == 2 && seen.allocated == q;
         h.deallocate(q);
         // The tracker is a local and the heap lives on after this function, so it is taken off
         // before it goes out of scope.
         h.setTracker(nullptr);
         return freed && reused && seen.frees == 2 ? 1 : 0;
     },
     1},
    {"clearOnAlloc clears a reused block", QeIAllocPool::clearOnAlloc,
     [](QeMemoryHeap& h) -> int64_t {
         uint8_t* p = static_cast<uint8_t*>(h.allocate(8, 16));
         memset(p, 0x5A, 8);
         h.deallocate(p);
         // The block comes from the cache, so clearing has to happen on that path as well as for
         // fresh memory.
         uint8_t* q = static_cast<uint8_t*>(h.allocate(8, 16));
         const uint8_t zero[8] = {};
         return q == p && memcmp(q, zero, 8) == 0 ? 1 : 0;
     },
     1},
    {"cached blocks merge back when a large request finds no fit", 0,
     [](QeMemoryHeap& h) -> int64_t {
         // 512 blocks of 128 bytes fill the range; freed, 64 KiB / 8 of them stay cached and keep
         // the rest from merging into one block.
         std::vector<void*> blocks;
         for (void* p; (p = h.allocate(112, 16)) != nullptr;)
             blocks.push_back(p);
         for (void* p : blocks)
             h.deallocate(p);
         // 65520 bytes and the tag need the whole 65536, which works only if the cache is emptied
         // and all the blocks merge.
         return h.allocate(65536 - 16, 16) != nullptr ? 1 : 0;
     },
     1},
    {"the largest free block is asked for with the cache merged back", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(100, 16);
         void* b = h.allocate(100, 16);
         h.deallocate(a);
         h.deallocate(b);
         // No live block is left between a, b and the rest, so once merged the range is one block
         // again.
         return h.getLargestFreeBlock(16);
     },
     65536 - 32},
    {"reset forgets the cache", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(100, 16);
         h.allocate(100, 16);
         h.deallocate(a);
         h.reset();
         // After the reset the heap starts over, and its first block is at the address a had.
         return h.getFreeBytes() == 65536 && h.allocate(100, 16) == a ? 1 : 0;
     },
     1},
    {"aligned requests do not take cached blocks", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(100, 16);
         h.allocate(100, 16);
         h.deallocate(a);
         return h.allocate(100, 64) != a && h.allocate(100, 16) == a ? 1 : 0;
     },
     1},
    {"blocks no request of at most 1 KiB could take go back to the tree", 0,
     [](QeMemoryHeap& h) -> int64_t {
         // 1100 rounds to 1104, and the tag makes it 1120 bytes. A 1 KiB request needs 1040 and
         // may absorb one unit of 16, so 1056 is the largest block it could take.
         void* a = h.allocate(1100, 16);
         h.allocate(100, 16);
         h.deallocate(a);
         return h.allocate(1100, 16) == a ? 1 : 0; // the tree's lowest fit
     },
     1},
    {"a 1 KiB request takes a cached block with its tail absorbed", 0,
     [](QeMemoryHeap& h) -> int64_t {
         void* a = h.allocate(1040, 16); // 1056 bytes: 1 KiB, the tag and 16 bytes more
         h.allocate(100, 16);
         h.deallocate(a);
         // The block of 1056 bytes is used whole for a need of 1040; the 128 are the second block.
         return h.allocate(1024, 16) == a && h.getUsedBytes() == 1056 + 128 ? 1 : 0;
     },
     1},
};

TEST(QeMemoryHeap, SmallBlockCache)
{
    for (const CacheCase& c : kCacheCases) {
        static HeapBuffer buffer;
        memset(buffer.bytes, 0xCD, sizeof(buffer.bytes));
        QeMemoryHeap heap(buffer.bytes, sizeof(buffer.bytes), heapDesc(c.flags, 32, true));
        EXPECT_EQ(c.run(heap), c.expect) << c.what;
        EXPECT_EQ(heap.checkStructure(), QE_OK) << c.what;
    }
}

// Without the cache the heap is the lowest-addressed fit every time.
TEST(QeMemoryHeap, WithoutTheCacheTheLowestFitComesFirst)
{
    static HeapBuffer buffer;
    QeMemoryHeap heap(buffer.bytes, 4096, heapDesc(0));
    void* a = heap.allocate(100, 16);
    heap.allocate(100, 16);
    void* c = heap.allocate(100, 16);
    heap.allocate(100, 16);
    heap.deallocate(a);
    heap.deallocate(c);
    // c was freed last, but a lies lower and wins.
    EXPECT_EQ(heap.allocate(100, 16), a);
}

TEST(QeMemoryHeap, ShrinkReleasingNothingWithoutMinimumFragment)
{
    static HeapBuffer buffer;
    QeMemoryHeap heap(buffer.bytes, 4096, heapDesc(0, 0));
    void* p = heap.allocate(20, 16);
    void* q = heap.allocate(20, 16);
    const uint32_t used = heap.getUsedBytes();
    // 20 and 17 both round to 32, so the released amount is 0. A test for "smaller than the
    // minimum fragment" does not catch this when that minimum is 0, and an empty free block must
    // not come into being.
    EXPECT_EQ(heap.reallocDown(p, 17), QE_OK); // same rounded size: nothing to give back
    EXPECT_EQ(heap.getUsedBytes(), used);
    EXPECT_EQ(heap.checkStructure(), QE_OK);
    EXPECT_EQ(heap.deallocate(p), QE_OK);
    EXPECT_EQ(heap.deallocate(q), QE_OK);
    EXPECT_EQ(heap.getLargestFreeBlock(16), 4064u);
    EXPECT_EQ(heap.checkStructure(), QE_OK);
}

// A heap cut into 80-byte blocks with every other one freed holds hundreds of free blocks (a
// deep tree); a few wider holes among them must be found as the lowest-addressed fit, plain
// and aligned, checked against a scan of the known holes.
TEST(QeMemoryHeap, LowestAddressedFitAmongManyHoles)
{
    static HeapBuffer buffer;
    const uint32_t kBlock = 80; // tag 16 + 64 bytes
    // 65536 / 80 gives 819 blocks, and the heap is given exactly 819 * 80 bytes, so no free tail
    // is left to answer a request.
    const uint32_t count = sizeof(buffer.bytes) / kBlock;
    QeMemoryHeap heap(buffer.bytes, count * kBlock, heapDesc(0));
    std::vector<uint8_t*> blocks;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = static_cast<uint8_t*>(heap.allocate(64, 16));
        ASSERT_EQ(p, buffer.bytes + i * kBlock + 16);
        blocks.push_back(p);
    }
    struct Hole {
        uint32_t start;
        uint32_t bytes;
    };
    std::vector<Hole> holes; // address order
    std::vector<bool> isFree(count, false);
    for (uint32_t i = 1; i < count; i += 2)
        isFree[i] = true;
    // Freeing these even blocks joins their odd neighbours: 299 to 303 make 400 bytes, 599 to 601
    // make 240 and 699 to 705 make 560. The other holes stay at 80.
    for (uint32_t i : {300u, 302u, 600u, 700u, 702u, 704u})
        isFree[i] = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (isFree[i]) {
            ASSERT_EQ(heap.deallocate(blocks[i]), QE_OK);
        }
    }
    // Turns each run of free blocks into one hole, as the heap merges neighbours. The result is in
    // address order, so the first hole that fits is the lowest.
    for (uint32_t i = 0; i < count;) {
        if (!isFree[i]) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < count && isFree[j])
            ++j;
        holes.push_back({i * kBlock, (j - i) * kBlock});
        i = j;
    }
    ASSERT_EQ(heap.checkStructure(), QE_OK);

    struct Request {
        uint32_t size;
        uint32_t alignment;
    };
    // The first 200 bytes need 224 and take the hole of 400, leaving 176. The second request no
    // longer fits there and goes to the hole of 240, whose last 16 bytes are absorbed. By the time
    // 520 is asked for, the widest hole has been cut, and the answer must be null.
    const Request requests[] = {{200, 16}, {200, 16}, {380, 16}, {64, 16}, {48, 256}, {100, 512},
                                {520, 16}, {1, 1024}, {64, 16},  {200, 16}, {16, 64}};
    for (const Request& r : requests) {
        const uint32_t rounded = (r.size + 15) & ~15u;
        uint8_t* expect = nullptr;
        size_t at = 0;
        for (; at < holes.size(); ++at) {
            const uintptr_t block = reinterpret_cast<uintptr_t>(buffer.bytes) + holes[at].start;
            // The user address is the first multiple of the alignment that leaves room for the
            // tag. The distance from the hole's start, gap and tag included, counts against the
            // hole.
            const uintptr_t user = (block + 16 + r.alignment - 1) & ~uintptr_t(r.alignment - 1);
            if (user - block + rounded <= holes[at].bytes) {
                expect = reinterpret_cast<uint8_t*>(user);
                break;
            }
        }
        uint8_t* p = static_cast<uint8_t*>(heap.allocate(r.size, r.alignment));
        ASSERT_EQ(p, expect) << "size " << r.size << " alignment " << r.alignment;
        if (p == nullptr)
            continue;
        // The hole now starts behind the block, or keeps its front as a free block when the
        // aligned start left one; absorbed pieces vanish with it.
        const uint32_t tagAt = static_cast<uint32_t>(p - buffer.bytes) - 16;
        const uint32_t end = tagAt + 16 + rounded;
        const Hole h = holes[at];
        holes.erase(holes.begin() + static_cast<long>(at));
        const uint32_t gap = tagAt - h.start;
        const uint32_t tail = h.start + h.bytes - end;
        // Pieces of at least 32 bytes, the minimum fragment, stay holes. The tail goes in first
        // and the gap at the same index after it, so the gap ends up in front and the list stays
        // in address order.
        if (tail >= 32)
            holes.insert(holes.begin() + static_cast<long>(at), Hole{end, tail});
        if (gap >= 32)
            holes.insert(holes.begin() + static_cast<long>(at), Hole{h.start, gap});
        ASSERT_EQ(heap.checkStructure(), QE_OK);
    }
    EXPECT_EQ(heap.checkIntegrity(), QE_OK);
}

// Each row cuts a heap into equal blocks, frees the ones its rule picks (the free blocks'
// nodes outgrow their first array when there are many) and then asks for sizes and
// alignments; every answer must be the lowest-addressed hole that fits, found by a scan.
struct FitCase {
    const char* what;
    uint32_t blockBytes;       // tag included
    bool (*freed)(uint32_t i); // which blocks are freed
    uint32_t requests[6][2];   // size, alignment
};

const FitCase kFitCases[] = {
    {"every other block of thousands: only the range's tail fits 100 bytes", 48,
     [](uint32_t i) { return i % 2 == 1; },
     {{100, 16}, {32, 16}, {16, 16}, {1, 64}, {32, 256}, {4000, 16}}},
    {"two-block holes every fifth block, then aligned asks", 64,
     [](uint32_t i) { return i % 5 == 2 || i % 5 == 3; },
     {{100, 16}, {64, 128}, {16, 512}, {112, 16}, {1, 4096}, {100, 16}}},
    {"the first block and a wide hole high up", 96,
     [](uint32_t i) { return i == 0 || (i >= 600 && i < 610); },
     {{80, 16}, {80, 16}, {500, 16}, {300, 1024}, {80, 16}, {1, 16}}},
    {"holes growing with the address", 32,
     [](uint32_t i) {
         // Finds the group k that block i belongs to, where group k has k blocks. Even groups are
         // freed except for their last block: group 4 is blocks 6 to 9, of which 6, 7 and 8 form a
         // hole of 96 bytes and 9 stays used.
         uint32_t k = 1;
         while (k * (k + 1) / 2 <= i)
             ++k;
         return k % 2 == 0 && i + 1 != k * (k + 1) / 2; // run k - 1 free blocks, then a used one
     },
     {{200, 16}, {20, 16}, {600, 16}, {64, 256}, {900, 16}, {200, 16}}},
};

TEST(QeMemoryHeap, TheLowestAddressedFitIsChosenWhateverTheHoles)
{
    static HeapBuffer buffer;
    for (const FitCase& c : kFitCases) {
        // One block fewer than would fit. With 64-byte blocks that is 1023 blocks and a tail of 64
        // bytes.
        const uint32_t count = sizeof(buffer.bytes) / c.blockBytes - 1; // the tail stays free
        QeMemoryHeap heap(buffer.bytes, sizeof(buffer.bytes), heapDesc(0));
        std::vector<uint8_t*> blocks;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = static_cast<uint8_t*>(heap.allocate(c.blockBytes - 16, 16));
            ASSERT_EQ(p, buffer.bytes + i * c.blockBytes + 16) << c.what;
            blocks.push_back(p);
        }
        // The extra entry at index count is the tail, which is free from the start and joins the
        // last block if that one is freed.
        std::vector<bool> isFree(count + 1, false);
        isFree[count] = true;
        for (uint32_t i = 0; i < count; ++i) {
            if (c.freed(i)) {
                isFree[i] = true;
                ASSERT_EQ(heap.deallocate(blocks[i]), QE_OK) << c.what;
            }
        }
        ASSERT_EQ(heap.checkStructure(), QE_OK) << c.what;
        struct Hole {
            uint32_t start;
            uint32_t bytes;
        };
        std::vector<Hole> holes; // address order, the last one running to the range's end
        for (uint32_t i = 0; i <= count;) {
            if (!isFree[i]) {
                ++i;
                continue;
            }
            uint32_t j = i;
            while (j <= count && isFree[j])
                ++j;
            // The tail need not be one block long, so a run that includes it ends at the end of
            // the buffer. With 96-byte blocks the tail has 160 bytes.
            const uint32_t end = j > count ? sizeof(buffer.bytes) : j * c.blockBytes;
            holes.push_back({i * c.blockBytes, end - i * c.blockBytes});
            i = j;
        }
        for (const auto& r : c.requests) {
            const uint32_t rounded = (r[0] + 15) & ~15u;
            uint8_t* expect = nullptr;
            size_t at = 0;
            for (; at < holes.size(); ++at) {
                const uintptr_t block = reinterpret_cast<uintptr_t>(buffer.bytes) + holes[at].start;
                const uintptr_t user = (block + 16 + r[1] - 1) & ~uintptr_t(r[1] - 1);
                if (user - block + rounded <= holes[at].bytes) {
                    expect = reinterpret_cast<uint8_t*>(user);
                    break;
                }
            }
            uint8_t* p = static_cast<uint8_t*>(heap.allocate(r[0], r[1]));
            ASSERT_EQ(p, expect) << c.what << ": size " << r[0] << " alignment " << r[1];
            // Checked before the null test, so a request that was refused must leave the structure
            // intact too.
            ASSERT_EQ(heap.checkStructure(), QE_OK) << c.what;
            if (p == nullptr)
                continue;
            // What the block leaves of its hole stays free when it is at least the minimum
            // fragment; smaller pieces go with the block.
            const uint32_t tagAt = static_cast<uint32_t>(p - buffer.bytes) - 16;
            const uint32_t end = tagAt + 16 + rounded;
            const Hole h = holes[at];
            holes.erase(holes.begin() + static_cast<long>(at));
            if (h.start + h.bytes - end >= 32)
                holes.insert(holes.begin() + static_cast<long>(at), Hole{end, h.start + h.bytes - end});
            if (tagAt - h.start >= 32)
                holes.insert(holes.begin() + static_cast<long>(at), Hole{h.start, tagAt - h.start});
        }
    }
}

// Each row frees a background of blocks in address order, then a run of blocks from the top
// down, so every free of the run joins the free block behind it and that block grows towards
// lower addresses, becoming the largest of ever larger subtrees. After every free the maxima
// must hold (checkStructure); then the asks, each at the lowest-addressed fit found by a scan,
// carve the grown block from its front.
struct GrowCase {
    const char* what;
    uint32_t blockBytes;       // tag included
    bool (*freed)(uint32_t i); // the background, freed upwards
    uint32_t runFrom, runTo;   // blocks [runFrom, runTo) freed downwards
    uint32_t requests[5][2];   // size, alignment
};

const GrowCase kGrowCases[] = {
    {"a run among single holes, ending on a used block", 48, [](uint32_t i) { return i % 3 == 1; }, 500, 540,
     {{1000, 16}, {600, 16}, {40, 16}, {300, 256}, {1000, 16}}},
    {"a run ending on a hole, so the last free joins both sides", 64, [](uint32_t i) { return i % 4 == 0; }, 201,
     260, {{3000, 16}, {48, 16}, {500, 512}, {2000, 16}, {16, 16}}},
    {"a run at the range's start before holes growing with the address", 32,
     [](uint32_t i) { return i >= 200 && i % (2 + i / 200) == 0; }, 0, 60, {{4000, 16}, {1, 1024}, {200, 16},
                                                                               {64, 16}, {16, 64}}},
};

TEST(QeMemoryHeap, AFreeBlockGrowingDownwardsKeepsTheMaximaAndTheLowestFit)
{
    static HeapBuffer buffer;
    for (const GrowCase& c : kGrowCases) {
        const uint32_t count = sizeof(buffer.bytes) / c.blockBytes - 1; // the tail stays free
        QeMemoryHeap heap(buffer.bytes, sizeof(buffer.bytes), heapDesc(0));
        std::vector<uint8_t*> blocks;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = static_cast<uint8_t*>(heap.allocate(c.blockBytes - 16, 16));
            ASSERT_EQ(p, buffer.bytes + i * c.blockBytes + 16) << c.what;
            blocks.push_back(p);
        }
        std::vector<bool> isFree(count + 1, false);
        isFree[count] = true;
        for (uint32_t i = 0; i < count; ++i) {
            // Blocks of the run are left out here even if the background rule picks them; they
            // would be freed twice otherwise.
            if (c.freed(i) && (i < c.runFrom || i >= c.runTo)) {
                isFree[i] = true;
                ASSERT_EQ(heap.deallocate(blocks[i]), QE_OK) << c.what;
            }
        }
        // Comparing before the decrement visits runTo - 1 down to runFrom and also ends correctly
        // when runFrom is 0, where an unsigned "i >= 0" would not.
        for (uint32_t i = c.runTo; i-- > c.runFrom;) {
            isFree[i] = true;
            ASSERT_EQ(heap.deallocate(blocks[i]), QE_OK) << c.what << ": block " << i;
            // Checked after each single free, because a wrong maximum could be put right again by
            // the next one.
            ASSERT_EQ(heap.checkStructure(), QE_OK) << c.what << ": block " << i;
        }
        struct Hole {
            uint32_t start;
            uint32_t bytes;
        };
        std::vector<Hole> holes; // address order, the last one running to the range's end
        uint32_t widest = 0;
        for (uint32_t i = 0; i <= count;) {
            if (!isFree[i]) {
                ++i;
                continue;
            }
            uint32_t j = i;
            while (j <= count && isFree[j])
                ++j;
            const uint32_t end = j > count ? sizeof(buffer.bytes) : j * c.blockBytes;
            holes.push_back({i * c.blockBytes, end - i * c.blockBytes});
            widest = end - i * c.blockBytes > widest ? end - i * c.blockBytes : widest;
            i = j;
        }
        // In the row with 64-byte blocks the run 201 to 259 joins the holes 200 and 260: 61 * 64 =
        // 3904 bytes, so 3872 are reported.
        EXPECT_EQ(heap.getLargestFreeBlock(16), widest - 32) << c.what;
        for (const auto& r : c.requests) {
            const uint32_t rounded = (r[0] + 15) & ~15u;
            uint8_t* expect = nullptr;
            size_t at = 0;
            for (; at < holes.size(); ++at) {
                const uintptr_t block = reinterpret_cast<uintptr_t>(buffer.bytes) + holes[at].start;
                const uintptr_t user = (block + 16 + r[1] - 1) & ~uintptr_t(r[1] - 1);
                if (user - block + rounded <= holes[at].bytes) {
                    expect = reinterpret_cast<uint8_t*>(user);
                    break;
                }
            }
            uint8_t* p = static_cast<uint8_t*>(heap.allocate(r[0], r[1]));
            ASSERT_EQ(p, expect) << c.what << ": size " << r[0] << " alignment " << r[1];
            ASSERT_EQ(heap.checkStructure(), QE_OK) << c.what;
            if (p == nullptr)
                continue;
            const uint32_t tagAt = static_cast<uint32_t>(p - buffer.bytes) - 16;
            const uint32_t end = tagAt + 16 + rounded;
            const Hole h = holes[at];
            holes.erase(holes.begin() + static_cast<long>(at));
            if (h.start + h.bytes - end >= 32)
                holes.insert(holes.begin() + static_cast<long>(at), Hole{end, h.start + h.bytes - end});
            if (tagAt - h.start >= 32)
                holes.insert(holes.begin() + static_cast<long>(at), Hole{h.start, tagAt - h.start});
        }
    }
}

// The heap's placement rules played on a plain sorted map of free ranges: lowest-addressed fit,
// alignment gap and tail kept as free blocks unless smaller than the minimum fragment, frees
// merged with both neighbours, shrinks releasing their tail. Offsets are from a 4096-aligned
// base, so alignments up to 4096 hold for offsets and addresses alike.
class HeapModel {
public:
    // Starts with one free range over everything, like a fresh heap. The guard size is for one
    // side, so a block contains it twice.
    HeapModel(uint32_t bytes, uint32_t guardBytes, uint32_t minFragmentBytes)
        : guard(guardBytes), minFragment(minFragmentBytes)
    {
        freeRanges[0] = bytes;
    }
    // start and bytes describe the whole block with absorbed pieces, which is what a free must
    // give back. requested is the size the heap should report.
    struct Block {
        uint32_t start;
        uint32_t bytes;
        uint32_t requested;
    };
    // The user offset the heap must hand out, or -1 when nothing fits.
    int64_t allocate(uint32_t size, uint32_t alignment)
    {
        const uint32_t align = alignment < 16 ? 16 : alignment;
        const uint32_t rounded = (size + 15) & ~15u;
        // The space from the tag to the end guard, without any gap.
        const uint32_t need = rounded + 2 * guard + 16;
        for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it) {
            const uint32_t start = it->first;
            const uint32_t bytes = it->second;
            // The tag and the start guard come before the user address, so the alignment is
            // applied behind them. With no guard, a range at 224 and alignment 256 give user 256,
            // tag 240 and gap 16.
            const uint32_t user = (start + 16 + guard + align - 1) & ~(align - 1);
            const uint32_t tag = user - guard - 16;
            const uint32_t gap = tag - start;
            // Widened to 64 bits so that the sum cannot wrap.
            if (uint64_t(gap) + need > bytes)
                continue;
            const uint32_t tail = bytes - need - gap;
            // An absorbed gap moves the block's start down to the start of the range, an absorbed
            // tail makes the block longer. In the example above, 64 bytes with a minimum of 32
            // give a block at 224 of 80 + 16 = 96 bytes.
            const bool absorbGap = gap > 0 && gap < minFragment;
            const bool absorbTail = tail > 0 && tail < minFragment;
            freeRanges.erase(it);
            if (gap > 0 && !absorbGap)
                freeRanges[start] = gap;
            if (tail > 0 && !absorbTail)
                freeRanges[tag + need] = tail;
            live[user] = Block{absorbGap ? start : tag, need + (absorbGap ? gap : 0) + (absorbTail ? tail : 0), size};
            return user;
        }
        return -1;
    }
    // Puts a range back and joins it with the free range behind it, then with the one in front.
    // The ranges in the map therefore never touch, which the count of holes and the largest range
    // depend on. The range must not overlap a free one.
    void release(uint32_t start, uint32_t bytes)
    {
        auto next = freeRanges.lower_bound(start);
        if (next != freeRanges.end() && start + bytes == next->first) {
            bytes += next->second;
            // erase returns the element after the removed one, so the step back below still finds
            // the range in front of start.
            next = freeRanges.erase(next);
        }
        if (next != freeRanges.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == start) {
                prev->second += bytes;
                return;
            }
        }
        freeRanges[start] = bytes;
    }
    void deallocate(uint32_t user)
    {
        const Block b = live[user];
        live.erase(user);
        release(b.start, b.bytes);
    }
    void shrink(uint32_t user, uint32_t newSize)
    {
        Block& b = live[user];
        const uint32_t tag = user - guard - 16;
        const uint32_t oldRounded = (b.requested + 15) & ~15u;
        const uint32_t newRounded = (newSize + 15) & ~15u;
        uint32_t released = oldRounded - newRounded;
        // The block's size without an absorbed tail. The gap in front is counted in, because a
        // shrink does not give that back.
        const uint32_t plain = oldRounded + 2 * guard + 16 + (tag - b.start);
        // A tail absorbed earlier is released together with the new one. A 100-byte block of 128
        // with 16 more absorbed, shrunk to 90, frees 112 - 96 = 16 and the old 16; together they
        // reach a minimum of 32 that neither would alone.
        if (b.bytes > plain)
            released += b.bytes - plain;
        // Too little to become a free block, so the block keeps its length. With guards the new
        // size is recorded all the same, since the end guard moves; without them the old size
        // stays.
        if (released == 0 || released < minFragment) {
            if (guard != 0)
                b.requested = newSize;
            return;
        }
        b.requested = newSize;
        // The free part begins behind the end guard in its new place.
        release(user + newRounded + guard, released);
        b.bytes -= released;
    }
    uint32_t freeBytes() const
    {
        uint32_t sum = 0;
        for (const auto& r : freeRanges)
            sum += r.second;
        return sum;
    }
    uint32_t largestFree() const
    {
        uint32_t largest = 0;
        for (const auto& r : freeRanges)
            largest = r.second > largest ? r.second : largest;
        return largest;
    }
    size_t freeCount() const { return freeRanges.size(); }
    // Keyed by user offset and therefore sorted by address, which the final frees of the test make
    // use of.
    std::map<uint32_t, Block> live;

private:
    std::map<uint32_t, uint32_t> freeRanges;
    uint32_t guard;
    uint32_t minFragment;
};

// Ten thousand live blocks of sizes spread over three decades keep thousands of holes, so the
// free-block tree is three levels deep and its nodes split, borrow and merge all the time.
// Every allocation must land exactly where the model puts it.
TEST(QeMemoryHeap, PlacementFollowsTheModelThroughADeepTree)
{
    struct Run {
        uint32_t flags;
        uint32_t minFragment;
        uint32_t seed;
    };
    // A minimum of 16 absorbs nothing, because leftovers are multiples of 16. A minimum of 80
    // absorbs pieces of 16 to 64 bytes.
    const Run runs[] = {{0, 32, 11}, {QeIAllocPool::boundsChecking, 32, 12}, {0, 16, 13}, {0, 80, 14}};
    constexpr uint32_t kBytes = 16u << 20;
    constexpr uint32_t kLiveTarget = 10000;
    constexpr uint32_t kOperations = 60000;
    std::vector<uint8_t> storage(kBytes + 4096);
    // Rounds up to a 4096-byte boundary. That skips at most 4095 bytes, which the extra 4096 in
    // the vector cover.
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t(4095));
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message() << "flags " << run.flags << " minimum fragment " << run.minFragment);
        const uint32_t guard = (run.flags & QeIAllocPool::boundsChecking) ? 32 : 0;
        QeMemoryHeap heap(base, kBytes, heapDesc(run.flags, run.minFragment));
        HeapModel model(kBytes, guard, run.minFragment);
        std::mt19937 rng(run.seed);
        // The logarithm of the size is spread evenly, so sizes around 10, 100 and 1000 are about
        // equally common. After the conversion they run from 2 to about 4000.
        std::uniform_real_distribution<double> logSize(0.0, std::log(4000.0));
        std::vector<uint32_t> users;
        size_t mostHoles = 0;
        for (uint32_t op = 0; op < kOperations; ++op) {
            const uint32_t pick = rng() % 100;
            // Below the target 70 of 100 operations allocate and 22 free. Above it 45 allocate and
            // 47 free, so the number of live blocks settles near the target. The remaining 8
            // shrink.
            const bool grow = users.size() < kLiveTarget ? pick < 70 : pick < 45;
            if (grow || users.empty()) {
                const uint32_t size = static_cast<uint32_t>(std::exp(logSize(rng))) + 1;
                // One request in ten asks for an alignment of 32 to 4096, the others for 1 to 16.
                const uint32_t alignment = rng() % 10 == 0 ? 1u << (5 + rng() % 8) : 1u << (rng() % 5);
                const int64_t expect = model.allocate(size, alignment);
                uint8_t* p = static_cast<uint8_t*>(heap.allocate(size, alignment));
                // A refused request must match the model's -1, so the heap may neither fail too
                // early nor succeed where the model finds no room.
                ASSERT_EQ(p == nullptr ? -1 : p - base, expect) << "op " << op << " size " << size << " alignment " << alignment;
                if (p != nullptr)
                    users.push_back(static_cast<uint32_t>(p - base));
            } else if (pick < 92) {
                const size_t index = rng() % users.size();
                ASSERT_EQ(heap.deallocate(base + users[index]), QE_OK) << "op " << op;
                model.deallocate(users[index]);
                users[index] = users.back();
                users.pop_back();
            } else {
                const uint32_t user = users[rng() % users.size()];
                const uint32_t requested = model.live[user].requested;
                // The requested size is at least 1, so the remainder is defined and the new size
                // stays within the old one.
                const uint32_t newSize = rng() % requested + 1;
                ASSERT_EQ(heap.reallocDown(base + user, newSize), QE_OK) << "op " << op;
                model.shrink(user, newSize);
                // Also checks the no-op rule: model and heap must agree on whether the smaller
                // size was recorded.
                ASSERT_EQ(heap.getAllocationSize(base + user), model.live[user].requested) << "op " << op;
            }
            mostHoles = model.freeCount() > mostHoles ? model.freeCount() : mostHoles;
            // Counting and walking thousands of blocks is slow, so it is done every 5000
            // operations and once more after the last.
            if (op % 5000 == 0 || op + 1 == kOperations) {
                ASSERT_EQ(heap.checkStructure(), QE_OK) << "op " << op;
                ASSERT_EQ(heap.checkIntegrity(), QE_OK) << "op " << op;
                ASSERT_EQ(heap.getFreeBytes(), model.freeBytes()) << "op " << op;
                // The heap reports what a request can use, the model counts whole ranges. The
                // difference is the usual 32 bytes and the two guards.
                ASSERT_EQ(heap.getLargestFreeBlock(16), model.largestFree() - 32 - 2 * guard) << "op " << op;
            }
        }
        EXPECT_GT(mostHoles, 1100u) << "the run should keep the tree three levels deep";
        // Freeing everything in address order merges each block into the one before it.
        for (const auto& live : model.live)
            ASSERT_EQ(heap.deallocate(base + live.first), QE_OK);
        EXPECT_EQ(heap.checkStructure(), QE_OK);
        EXPECT_EQ(heap.getLargestFreeBlock(16), kBytes - 32 - 2 * guard);
    }
}
