// Allocate-only, cyclic, physical-budget, redirect, system, slot, bucket and fixed-block pools.
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/memory/QeMemoryBucket.h"
#include "base/core/memory/QeMemoryCyclic.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/memory/QeMemoryPhysicalAlloc.h"
#include "base/core/memory/QeMemoryRedirect.h"
#include "base/core/memory/QeMemorySlot.h"
#include "base/core/memory/QeMemorySystem.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Fills a local through getStats and returns it by value, so a result kept in a variable is a
// snapshot that later pool calls do not change. A check that must see fresh counters calls it
// again.
QeAllocPoolStats statsOf(QeIAllocPool& pool)
{
    QeAllocPoolStats s;
    pool.getStats(&s);
    return s;
}

// The report hook is a free function that gets no user argument, so the text travels through this
// variable. Each new report replaces the one before it, so a check has to read it before the next
// failing call.
std::string s_report;
void captureReport(QeIAllocPool*, const char* report)
{
    s_report = report;
}

// Captures the report text of failures made with breakOnFailure while it lives.
struct ReportCapture {
    ReportCapture() : previous(qeSetPoolBreakHook(&captureReport)) { s_report.clear(); }
    ~ReportCapture() { qeSetPoolBreakHook(previous); }
    // Without a newline find returns npos, and substr then yields the whole report, so a one-line
    // report works as well as a long one.
    std::string firstLine() const { return s_report.substr(0, s_report.find('\n')); }
    QePoolBreakHook previous;
};

} // namespace

// Checks each record three ways: its short name, its descent from the pool interface, and that
// looking the name up returns the very same record rather than an equal one.
TEST(QeMemoryPools, TypeRecords)
{
    struct Case {
        const QeObjectTypeInfo* record;
        const char* shortName;
    };
    const Case cases[] = {
        {&QeMemoryHeap::typeInfo, "MemoryHeap"},         {&QeMemoryAllocOnly::typeInfo, "AllocOnlyPool"},
        {&QeMemoryCyclic::typeInfo, "CyclicPool"},       {&QeMemorySlot::typeInfo, "SlotPool"},
        {&QeMemoryBucket::typeInfo, "BucketPool"},       {&QeMemoryPhysicalAlloc::typeInfo, "PhysicalAlloc"},
        {&QeMemoryRedirect::typeInfo, "MemoryRedirect"}, {&QeMemorySystem::typeInfo, "SystemPool"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->getShortName(), c.shortName);
        EXPECT_TRUE(c.record->isA(&QeIAllocPool::typeInfo)) << c.shortName;
        EXPECT_EQ(qeFindTypeInfo(c.shortName), c.record);
    }
    // Two concrete pools share the interface as ancestor but are not each other's kind, so isA has
    // to follow the parent chain and not merely accept any pool record.
    EXPECT_FALSE(QeMemorySlot::typeInfo.isA(&QeMemoryHeap::typeInfo));
    QeFixedBlockPool fixed(qeGetSystemPool(), 16, 0, QeAllocDesc("fixed"));
    // The fixed-block pool answers with the interface's record, so its type information cannot
    // tell it from another pool.
    EXPECT_EQ(fixed.getTypeInfo(), &QeIAllocPool::typeInfo);
}

// Follows one cursor through 100 bytes. Single blocks cannot be freed, shrunk or measured here;
// reset is the way to get memory back, and it invalidates every block handed out before it.
TEST(QeMemoryAllocOnly, BumpsAndResets)
{
    alignas(16) static uint8_t buffer[100];
    QeMemoryAllocOnly pool(buffer, sizeof(buffer), QeAllocDesc("bump"));
    EXPECT_EQ(pool.allocate(10, 1), buffer);
    // The cursor stands at 10 and alignment 16 moves it to 16. The 6 skipped bytes count as
    // overhead, and the block ends at 26, which leaves 100 - 26 = 74 bytes.
    EXPECT_EQ(pool.allocate(10, 16), buffer + 16);
    EXPECT_EQ(statsOf(pool).overheadBytes, 6u);
    EXPECT_EQ(pool.getLargestFreeBlock(1), 74u);
    EXPECT_EQ(pool.allocate(80, 1), nullptr);
    // The scope exposes the error code a failing call raises, so the test can compare it with the
    // returned code. It is declared before the refused call in order to see it.
    QeErrnoScope scope;
    EXPECT_EQ(pool.deallocate(buffer), QE_EPERM);
    EXPECT_EQ(scope.code, QE_EPERM);
    EXPECT_EQ(pool.reallocDown(buffer, 1), QE_EPERM);
    EXPECT_EQ(pool.checkIntegrity(), QE_EPERM);
    EXPECT_EQ(pool.getAllocationSize(buffer), 0u);
    // The failed request for 80 bytes must not have moved the cursor: this block still starts at
    // 26 and its 74 bytes fill the buffer to the last byte. The failure is not counted either, so
    // three blocks are live afterwards.
    EXPECT_EQ(pool.allocate(74, 1), buffer + 26);
    EXPECT_EQ(pool.getFreeBytes(), 0u);
    EXPECT_EQ(statsOf(pool).liveCount, 3u);
    EXPECT_EQ(pool.reset(), QE_OK);
    EXPECT_EQ(pool.getUsedBytes(), 0u);
    // Reset clears the statistics along with the cursor, unlike the cyclic pool below, which keeps
    // its counters when it runs empty.
    EXPECT_EQ(statsOf(pool).allocCount, 0u);
    EXPECT_EQ(pool.allocate(100, 1), buffer);
}

// Frees the middle, then the oldest, then the newest block, to show that used bytes shrink when
// the tail moves and not at each free.
TEST(QeMemoryCyclic, FreesOutOfOrderAndResets)
{
    alignas(16) static uint8_t buffer[256];
    QeMemoryCyclic pool(buffer, sizeof(buffer), QeAllocDesc("ring"));
    uint8_t* a = static_cast<uint8_t*>(pool.allocate(24, 4));
    uint8_t* b = static_cast<uint8_t*>(pool.allocate(24, 4));
    uint8_t* c = static_cast<uint8_t*>(pool.allocate(24, 4));
    // Each block carries 8 bytes in front of it, so 24 bytes take 32 of the ring. The blocks start
    // at 8, 8 + 32 = 40 and 72, and three of them use 96 bytes.
    EXPECT_EQ(a, buffer + 8);
    EXPECT_EQ(b, buffer + 40);
    EXPECT_EQ(c, buffer + 72);
    EXPECT_EQ(pool.getUsedBytes(), 96u);
    EXPECT_EQ(pool.deallocate(b), QE_OK); // unlinked: its bytes join A's span
    EXPECT_EQ(pool.getUsedBytes(), 96u);
    EXPECT_EQ(pool.deallocate(a), QE_OK); // tail moves to C's header
    EXPECT_EQ(pool.getUsedBytes(), 32u);
    EXPECT_EQ(pool.deallocate(c), QE_OK); // the ring resets; counters stay
    EXPECT_EQ(pool.getUsedBytes(), 0u);
    QeAllocPoolStats s = statsOf(pool);
    EXPECT_EQ(s.allocCount, 3u);
    EXPECT_EQ(s.freeCount, 3u);
    EXPECT_EQ(s.liveCount, 0u);
    EXPECT_EQ(pool.allocate(8, 4), buffer + 8); // from the ring base again
}

// Walks a 128-byte ring through full, wrapped and empty. Each 40-byte block takes 48 bytes with
// its header, so two blocks leave 32 bytes at the end.
TEST(QeMemoryCyclic, WrapsOnlyWhenTheOldestIsNotAtTheBase)
{
    alignas(16) static uint8_t buffer[128];
    QeMemoryCyclic pool(buffer, sizeof(buffer), QeAllocDesc(QeIAllocPool::breakOnFailure, "ring", nullptr));
    void* a = pool.allocate(40, 4); // [0, 48)
    void* b = pool.allocate(40, 4); // [48, 96)
    ASSERT_NE(b, nullptr);
    {
        ReportCapture capture;
        EXPECT_EQ(pool.allocate(40, 4), nullptr); // no room at the end, oldest at the base
        EXPECT_EQ(capture.firstLine(), "Not enough free memory to allocate 40 bytes aligned to 4 bytes");
    }
    // The 32 bytes left at the end must also hold a header, so 24 is the largest request that
    // fits.
    EXPECT_EQ(pool.getLargestFreeBlock(4), 24u);
    EXPECT_EQ(pool.deallocate(a), QE_OK);
    // Freeing the first block opens 48 bytes at the base, 40 after the header. That beats the 24
    // still available at the end, and the query reports the larger of the two.
    EXPECT_EQ(pool.getLargestFreeBlock(4), 40u); // in front of the oldest, after a wrap
    void* c = pool.allocate(40, 4); // wraps to the base
    EXPECT_EQ(c, buffer + 8);
    // The two blocks take 96 bytes, and the 32 bytes skipped at the end count as used until the
    // tail passes them. Head and tail are now equal, as in an empty ring, so the pool must tell
    // full from empty by something other than comparing them.
    EXPECT_EQ(pool.getUsedBytes(), 128u); // full: head reached tail
    EXPECT_EQ(pool.allocate(1, 1), nullptr);
    EXPECT_EQ(pool.deallocate(b), QE_OK); // tail follows the wrap
    // Releasing the older block also releases the skipped end: 128 - 48 - 32 = 48, which is the
    // wrapped block with its header.
    EXPECT_EQ(pool.getUsedBytes(), 48u);
    EXPECT_EQ(pool.deallocate(c), QE_OK);
    EXPECT_EQ(pool.getUsedBytes(), 0u);
}

// Separates two kinds of bad address: one inside the ring that is not the start of a live block
// gives QE_EINVAL, one outside the buffer gives QE_EFAULT. Null is accepted, and a refused free
// leaves the real block valid, as the last line shows.
TEST(QeMemoryCyclic, RejectsForeignAddresses)
{
    alignas(16) static uint8_t buffer[128];
    alignas(16) uint8_t elsewhere[16]; // on the stack, far from the static ring
    QeMemoryCyclic pool(buffer, sizeof(buffer), QeAllocDesc("ring"));
    EXPECT_EQ(pool.deallocate(nullptr), QE_OK);
    EXPECT_EQ(pool.deallocate(buffer + 8), QE_EINVAL); // empty ring
    void* a = pool.allocate(16, 4);
    EXPECT_EQ(pool.deallocate(static_cast<uint8_t*>(a) + 4), QE_EINVAL);
    EXPECT_EQ(pool.deallocate(elsewhere), QE_EFAULT);
    EXPECT_EQ(pool.reallocDown(a, 4), QE_EPERM);
    EXPECT_EQ(pool.deallocate(a), QE_OK);
}

// The ring lives in a block of the parent heap and is handed that heap as its owner. The inner
// scope matters: the ring's destructor returns the block, so the parent can be checked for leaks
// only after the scope closes.
TEST(QeMemoryCyclic, OwningLockedFormGivesItsBlockBack)
{
    std::vector<uint8_t> buffer(1 << 16);
    QeMemoryHeap parent(buffer.data(), static_cast<uint32_t>(buffer.size()), QeHeapDesc(QeAllocDesc("parent"), 32));
    {
        void* block = parent.allocate(4096, 1);
        QeMemoryCyclicLocked jobs(block, 4096u, QeAllocDesc(), &parent);
        EXPECT_EQ(jobs.setName("WORKER_SET_JOBS"), QE_OK);
        EXPECT_TRUE(jobs.isThreadSafe());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&jobs] {
                for (int i = 0; i < 2000; ++i) {
                    void* p = jobs.allocate(24, 8);
                    // Null is a legal outcome. A thread paused while it holds the oldest block
                    // pins the tail, and the blocks the others free behind it stay counted as used
                    // until the ring has no room.
                    if (p != nullptr)
                        jobs.deallocate(p);
                }
            });
        }
        for (std::thread& th : threads)
            th.join();
        // Frees arrive in any order across the four threads, so zero used bytes means each
        // unlinked span was merged and released once the blocks before it went. The threads must
        // be joined first, or blocks could still be out.
        EXPECT_EQ(jobs.getUsedBytes(), 0u);
        // The ring's own block is the parent's one live allocation; the thousands of job blocks
        // were carved from it without asking the parent.
        EXPECT_EQ(statsOf(parent).liveCount, 1u);
    }
    EXPECT_EQ(statsOf(parent).liveCount, 0u);
}

// This pool holds a size but no memory. Allocating, freeing and shrinking are refused as
// unsupported, while the size queries answer with the full 5000 bytes.
TEST(QeMemoryPhysicalAlloc, IsABudgetOnly)
{
    QeMemoryPhysicalAlloc pool(QeBudgetDesc(QeAllocDesc("budget"), 5000));
    QeErrnoScope scope;
    EXPECT_EQ(pool.allocate(10, 16), nullptr);
    EXPECT_EQ(scope.code, QE_EOPNOTSUPP);
    EXPECT_EQ(pool.deallocate(&scope), QE_EOPNOTSUPP);
    EXPECT_EQ(pool.reallocDown(&scope, 1), QE_EOPNOTSUPP);
    EXPECT_EQ(pool.getSize(), 5000u);
    EXPECT_EQ(pool.getFreeBytes(), 5000u);
    EXPECT_EQ(pool.getLargestFreeBlock(16), 5000u);
    // With no address range to compare against, it claims even a stack address, so owns cannot be
    // used to find out where a block came from.
    EXPECT_TRUE(pool.owns(&scope));
    EXPECT_EQ(pool.getBase(), nullptr);
    EXPECT_EQ(pool.checkIntegrity(), QE_OK);
}

// The redirect caps how much of a parent heap one user may take. It counts requested bytes,
// without the heap's own overhead, and passes the real work on to the heap.
TEST(QeMemoryRedirect, KeepsItsShareOfTheParent)
{
    std::vector<uint8_t> buffer(1 << 14);
    QeMemoryHeap heap(buffer.data(), static_cast<uint32_t>(buffer.size()), QeHeapDesc(QeAllocDesc("parent"), 32));
    QeMemoryRedirect redirect(heap, 1000, QeAllocDesc(QeIAllocPool::breakOnFailure, "KARTS", nullptr));
    void* a = redirect.allocate(600, 16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(redirect.getUsedBytes(), 600u);
    {
        ReportCapture capture;
        // 600 bytes are already out, so another 600 would make 1200 against a limit of 1000. The
        // limit is tested before the heap is called, so the heap's counters stay as they were even
        // though it has room.
        EXPECT_EQ(redirect.allocate(600, 16), nullptr);
        EXPECT_EQ(capture.firstLine(), "Exceeded redirect pool's limits.");
        EXPECT_NE(s_report.find("Pool     : KARTS"), std::string::npos);
    }
    EXPECT_EQ(statsOf(heap).allocCount, 1u); // the heap was not asked
    EXPECT_EQ(redirect.getFreeBytes(), 400u);
    EXPECT_EQ(redirect.getLargestFreeBlock(16), 400u);
    EXPECT_EQ(redirect.getSize(), 1000u);
    EXPECT_EQ(redirect.getAllocationSize(a), 600u);
    EXPECT_TRUE(redirect.owns(a));
    QeAllocPoolStats s = statsOf(redirect);
    EXPECT_EQ(s.allocCount, 1u);
    EXPECT_EQ(s.averageBytes, 600u);
    EXPECT_EQ(redirect.deallocate(a), QE_OK);
    EXPECT_EQ(redirect.getUsedBytes(), 0u);
    EXPECT_EQ(statsOf(heap).liveCount, 0u);

    EXPECT_STREQ(redirect.getName(), "KARTS");
    EXPECT_EQ(redirect.setName("0123456789012345678901234567890123456789"), QE_OK);
    // The redirect was built with breakOnFailure, yet it reports no flags, so callers cannot read
    // its settings back this way.
    EXPECT_EQ(redirect.getFlags(), 0u);
    QeErrnoScope scope;
    EXPECT_EQ(redirect.getTracker(), nullptr);
    EXPECT_EQ(scope.code, QE_EPERM);
    EXPECT_EQ(redirect.reset(), QE_EPERM);
    EXPECT_FALSE(redirect.isThreadSafe());
}

// Checks that the redirect's usage follows a shrink, and what happens to it when a block it did
// not hand out is freed through it.
TEST(QeMemoryRedirect, ShrinkAndForeignFree)
{
    std::vector<uint8_t> buffer(1 << 14);
    QeMemoryHeap heap(buffer.data(), static_cast<uint32_t>(buffer.size()), QeHeapDesc(QeAllocDesc("parent"), 32));
    QeMemoryRedirect redirect(heap, 4000, QeAllocDesc("share"));
    void* a = redirect.allocate(1000, 16);
    EXPECT_EQ(redirect.reallocDown(a, 100), QE_OK);
    EXPECT_EQ(redirect.getUsedBytes(), 100u);
    void* foreign = heap.allocate(500, 16);
    // The heap owns this block, so the free succeeds, but 500 bytes come off a usage of 100.
    // Unsigned subtraction would wrap to a huge value and block later requests, so the usage stops
    // at 0.
    EXPECT_EQ(redirect.deallocate(foreign), QE_OK); // reported, usage kept from wrapping
    EXPECT_EQ(redirect.getUsedBytes(), 0u);
    redirect.deallocate(a);
}

// The process heap has no buffer of its own: size and free bytes read as the largest 32-bit value
// and used bytes as 0, so none of them says how much memory is really left.
TEST(QeMemorySystem, ProcessHeap)
{
    QeMemorySystem& pool = qeGetSystemPool();
    EXPECT_EQ(&pool, &qeGetSystemPool());
    EXPECT_STREQ(pool.getName(), "unknown");
    EXPECT_TRUE(pool.isThreadSafe());
    EXPECT_EQ(pool.getSize(), 0xFFFFFFFFu);
    EXPECT_EQ(pool.getFreeBytes(), 0xFFFFFFFFu);
    EXPECT_EQ(pool.getUsedBytes(), 0u);
    QeMemorySystem own(QeAllocDesc(QeIAllocPool::clearOnAlloc, "own", nullptr));
    uint8_t* p = static_cast<uint8_t*>(own.allocate(100, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(p[99], 0);
    QeErrnoScope scope;
    // It keeps no address range, so it cannot answer even for its own live block. The false comes
    // with QE_EPERM, which marks it as a question it does not support, not as a real no.
    EXPECT_FALSE(own.owns(p));
    EXPECT_EQ(scope.code, QE_EPERM);
    EXPECT_EQ(own.reallocDown(p, 1), QE_OK);
    EXPECT_EQ(own.deallocate(p), QE_OK);
    QeAllocPoolStats s = statsOf(own);
    EXPECT_EQ(s.allocCount, 1u);
    EXPECT_EQ(s.freeCount, 1u);
    EXPECT_EQ(s.liveCount, 0u);
}

// Three slots of 16 bytes fill the 48-byte buffer exactly, and the table lives outside it. The
// steps build on one another, since each free or allocation changes which slots the later checks
// see.
TEST(QeMemorySlot, Cases)
{
    alignas(16) static uint8_t slots[48];
    uint32_t table[3];
    QeMemorySlot pool(slots, sizeof(slots), QeSlotDesc(QeAllocDesc(QeIAllocPool::breakOnFailure, "slots", nullptr), 3, 16, table));
    // The alignment argument does not move or reject a block: a request for 64 gets the first slot
    // just as a request for 1 would. Callers get the alignment that the buffer and the slot size
    // provide.
    EXPECT_EQ(pool.allocate(16, 64), slots);
    EXPECT_EQ(pool.allocate(1, 1), slots + 16);
    EXPECT_EQ(pool.allocate(16, 1), slots + 32);
    ReportCapture capture;
    EXPECT_EQ(pool.allocate(4, 1), nullptr);
    EXPECT_EQ(capture.firstLine(), "Not enough free memory to allocate");
    EXPECT_EQ(pool.deallocate(slots + 16), QE_OK);
    // Slot 1 is the one free slot, so it must come back. Any size up to 16 takes a whole slot,
    // which is why the used bytes later count in steps of 16.
    EXPECT_EQ(pool.allocate(4, 1), slots + 16);
    // Eight bytes into the first slot lies within the buffer but on no slot boundary, so it is
    // refused before any slot is touched. The double free further down is at a valid boundary and
    // fails for another reason, hence the different report.
    EXPECT_EQ(pool.deallocate(slots + 8), QE_EINVAL);
    EXPECT_EQ(capture.firstLine(),
              "Can not de-allocate memory. Do not free if the address is not in the pool or at the start of a slot");
    EXPECT_EQ(pool.deallocate(slots + 32), QE_OK);
    EXPECT_EQ(pool.deallocate(slots + 32), QE_EINVAL);
    EXPECT_EQ(capture.firstLine(), "Can not de-allocate memory. Slot was not allocated");
    QeErrnoScope scope;
    EXPECT_EQ(pool.allocate(17, 1), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(pool.getUsedBytes(), 32u);
    EXPECT_EQ(pool.getFreeBytes(), 16u);
    EXPECT_EQ(pool.getLargestFreeBlock(1), 16u);
    // One slot is free, yet the answer drops from 16 to 0 when alignment 16 is asked for, although
    // allocate would still hand that slot out. Do not use this query to predict whether a slot
    // request will succeed.
    EXPECT_EQ(pool.getLargestFreeBlock(16), 0u);
    // Offset 40 falls in the third slot, which was freed above. The size depends on the address
    // range alone and not on whether the slot is taken or where in it the address points; offset
    // 48 is just past the end and gives 0.
    EXPECT_EQ(pool.getAllocationSize(slots + 40), 16u);
    EXPECT_EQ(pool.getAllocationSize(slots + 48), 0u);
    // Three 4-byte table entries make 12 bytes, counted as overhead although they lie outside the
    // buffer.
    EXPECT_EQ(statsOf(pool).overheadBytes, 12u);
    EXPECT_EQ(pool.reset(), QE_OK);
    EXPECT_EQ(pool.allocate(1, 1), slots);
}

// Each thread holds at most one slot, so no more than 4 of the 64 are out at once. A slot lost or
// handed out twice by a race would show in the final counters.
TEST(QeMemorySlot, LockedSlotsAcrossThreads)
{
    static uint8_t slots[64 * 32];
    static uint32_t table[64];
    QeMemorySlotLocked pool(slots, sizeof(slots), QeSlotDesc(QeAllocDesc("shared slots"), 64, 32, table));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            for (int i = 0; i < 3000; ++i) {
                void* p = pool.allocate(32, 1);
                if (p != nullptr)
                    pool.deallocate(p);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(pool.getUsedBytes(), 0u);
    EXPECT_EQ(statsOf(pool).liveCount, 0u);
}

// The bucket picks a pool by request size and finds it again by address on free. Bin limits are
// inclusive at both ends: 16 still goes to the first bin, 64 to the second, and 100 fits neither,
// so it goes to the default pool.
TEST(QeMemoryBucket, RoutesBySize)
{
    std::vector<uint8_t> small(1024), medium(1 << 14), fallback(1 << 14);
    uint32_t table[2];
    // The small pool is given just 32 bytes of its vector, enough for two slots, so that the third
    // small request overflows.
    QeMemorySlot smallPool(small.data(), 32, QeSlotDesc(QeAllocDesc("small"), 2, 16, table));
    QeMemoryHeap mediumPool(medium.data(), static_cast<uint32_t>(medium.size()), QeHeapDesc(QeAllocDesc("medium"), 32));
    QeMemoryHeap defaultPool(fallback.data(), static_cast<uint32_t>(fallback.size()), QeHeapDesc(QeAllocDesc("default"), 32));
    QeBucketBin bins[2];
    QeMemoryBucket bucket(2, bins, "IXO_MORPHEME_BUCKET");
    bucket.setBin(0, &smallPool, 1, 16);
    bucket.setBin(1, &mediumPool, 17, 64);
    bucket.setDefaultPool(&defaultPool);
    EXPECT_STREQ(bucket.getName(), "IXO_MORPHEME_BUCKET");

    struct Case {
        uint32_t size;
        QeIAllocPool* expect;
    };
    const Case cases[] = {{20, &mediumPool}, {64, &mediumPool}, {100, &defaultPool}, {10, &smallPool},
                          {16, &smallPool},  {10, &defaultPool}}; // the last: both slots taken
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        void* p = bucket.allocate(c.size, 16);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_TRUE(c.expect->owns(p)) << c.size << " went to the wrong pool";
        blocks.push_back(p);
    }
    // The last request for 10 bytes matched the first bin but found both slots taken. It fell
    // through to the default pool and was counted on the bin that could not serve it; the request
    // for 100 matched no bin and counts on none.
    EXPECT_EQ(bucket.getBin(0).overflowCount, 1u);
    EXPECT_EQ(bucket.getBin(0).overflowed, 1);
    EXPECT_EQ(bucket.getBin(1).overflowCount, 0u);
    EXPECT_EQ(bucket.getAllocationSize(blocks[0]), 20u);
    QeErrnoScope scope;
    int outside = 0;
    // A stack address belongs to no bin and not to the default pool, so there is nowhere to send
    // the free and the bucket refuses it itself.
    EXPECT_EQ(bucket.deallocate(&outside), QE_ENXIO);
    EXPECT_EQ(scope.code, QE_ENXIO);
    EXPECT_EQ(bucket.reallocDown(&outside, 1), QE_ENXIO);
    EXPECT_EQ(bucket.getSize(), 0u);
    // The same scope now shows QE_EPERM, so it follows the latest failure. The zero size above is
    // a refusal to answer, not a measured size.
    EXPECT_EQ(scope.code, QE_EPERM);
    // Size alone would send the overflowed 10-byte block back to the small pool. Looking up the
    // owner returns it to the default pool, which is why all three pools must end at zero.
    for (void* p : blocks)
        EXPECT_EQ(bucket.deallocate(p), QE_OK);
    EXPECT_EQ(mediumPool.getUsedBytes(), 0u);
    EXPECT_EQ(defaultPool.getUsedBytes(), 0u);
    EXPECT_EQ(smallPool.getUsedBytes(), 0u);

    // With no pool in its bin and no default pool, the bucket must cope with empty places in its
    // search: allocation gives null and a free finds no owner.
    QeBucketBin lonelyBins[1];
    QeMemoryBucket lonely(1, lonelyBins, "no default");
    EXPECT_EQ(lonely.allocate(8, 4), nullptr);
    EXPECT_EQ(lonely.deallocate(&outside), QE_ENXIO);
    EXPECT_FALSE(lonely.owns(&outside));
}

// The pool takes one buffer from its backing heap, hands out blocks of that one size from a list,
// and forwards the rest. The inner scope ends the pool's life so the backing heap can be checked
// afterwards.
TEST(QeFixedBlockPool, ExactSizesFromItsBlocks)
{
    std::vector<uint8_t> buffer(1 << 14);
    QeMemoryHeap backing(buffer.data(), static_cast<uint32_t>(buffer.size()), QeHeapDesc(QeAllocDesc("backing"), 32));
    {
        QePooledFactoryPool<44> pool(backing, 2, QeAllocDesc("controls"));
        EXPECT_EQ(pool.getSize(), 88u);
        void* a = pool.allocate(44, 4);
        void* b = pool.allocateTagged("file", 1, 44, 4);
        void* c = pool.allocate(44, 4);
        EXPECT_TRUE(pool.owns(a));
        EXPECT_TRUE(pool.owns(b));
        EXPECT_FALSE(pool.owns(c)); // the list is empty: from the backing pool
        // The two live allocations are the pool's own buffer and the third block; the first two
        // blocks come out of that buffer and are invisible to the backing heap.
        EXPECT_EQ(statsOf(backing).liveCount, 2u);
        void* d = pool.allocate(40, 4);
        EXPECT_FALSE(pool.owns(d));
        // Two blocks of 44 bytes make 88. The two forwarded blocks count in the backing heap and
        // not here.
        EXPECT_EQ(pool.getUsedBytes(), 88u);
        EXPECT_EQ(pool.deallocate(c), QE_OK); // back to the backing pool
        EXPECT_EQ(pool.deallocate(d), QE_OK);
        EXPECT_EQ(statsOf(backing).liveCount, 1u);
        EXPECT_EQ(pool.deallocate(a), QE_OK);
        EXPECT_EQ(pool.getFreeBytes(), 44u);
        EXPECT_EQ(pool.allocate(44, 4), a); // last freed first
        // The address given is not a block at all, yet the answer is the block size: the pool does
        // not look the address up. A forwarded block of 40 bytes would be reported as 44 too.
        EXPECT_EQ(pool.getAllocationSize(&buffer), 44u);
        QeAllocPoolStats s = statsOf(pool);
        // The pool keeps no allocation counters, so this stays 0 despite the calls above. Use the
        // bytes or blocks in use to follow it.
        EXPECT_EQ(s.allocCount, 0u);
        EXPECT_EQ(pool.reset(), QE_EPERM);
    }
    // Two blocks were still out when the pool was destroyed. Its buffer went back to the heap
    // regardless, so no block may be used after its pool is gone.
    EXPECT_EQ(statsOf(backing).liveCount, 0u);
    alignas(16) static uint8_t tiny[64];
    QeMemoryHeap small(tiny, sizeof(tiny), QeHeapDesc(QeAllocDesc("small"), 32));
    // The request is for 100 blocks of 16 bytes, 1600 in all, from a heap built on 64 bytes. The
    // failed buffer does not make the pool unusable; its size is 0 and it owns nothing.
    QePooledFactoryPool<16> starved(small, 100, QeAllocDesc("starved")); // no buffer: forwards all
    EXPECT_EQ(starved.getSize(), 0u);
    void* p = starved.allocate(16, 16);
    EXPECT_TRUE(small.owns(p));
    EXPECT_EQ(starved.deallocate(p), QE_OK);
}

// The edges of the pool's buffer: its first and last blocks go back to its list; null and the
// address right behind the buffer go on to the backing pool, which accepts null and refuses an
// address it never gave out.
TEST(QeFixedBlockPool, OnlyItsOwnBlocksGoBackToItsList)
{
    std::vector<uint8_t> buffer(1 << 14);
    QeMemoryHeap backing(buffer.data(), static_cast<uint32_t>(buffer.size()), QeHeapDesc(QeAllocDesc("backing"), 32));
    QePooledFactoryPool<48> pool(backing, 2, QeAllocDesc("controls"));
    uint8_t* first = static_cast<uint8_t*>(pool.allocateBlock(48, 16));
    uint8_t* last = static_cast<uint8_t*>(pool.allocateBlock(48, 16));
    ASSERT_EQ(first, pool.getBase());
    ASSERT_EQ(last, first + 48);
    EXPECT_EQ(pool.deallocateBlock(nullptr), QE_OK);
    EXPECT_EQ(pool.getBlocksInUse(), 2u);
    // This address is one byte past the 96-byte buffer, so a range check that included the end
    // would put a false block on the list and lower the count.
    EXPECT_EQ(pool.deallocateBlock(last + 48), QE_EINVAL);
    EXPECT_EQ(pool.getBlocksInUse(), 2u);
    // One block is freed through deallocate and the other through deallocateBlock: both calls feed
    // the same list, and the order of these frees decides the two addresses expected below.
    EXPECT_EQ(pool.deallocate(last), QE_OK);
    EXPECT_EQ(pool.deallocateBlock(first), QE_OK);
    EXPECT_EQ(pool.getBlocksInUse(), 0u);
    EXPECT_EQ(pool.allocateBlock(48, 16), first); // last freed first
    EXPECT_EQ(pool.allocate(48, 16), last);
    EXPECT_EQ(statsOf(backing).liveCount, 1u); // the buffer alone
}

// The blocks past the pool's own come from its heap and go back there, whatever kind of heap it
// is: a plain caching heap's cached block is taken and given back without a call, and every other
// heap (guards, free checks, trashing, no cache, a lock) does its own checks. A second free of
// such a block is refused and leaves the heap whole.
TEST(QeFixedBlockPool, BlocksPastItsOwnGoBackToItsHeapOfAnyKind)
{
    struct Case {
        const char* what;
        uint32_t flags;
        bool cache;
        bool locked;
    };
    const Case cases[] = {
        {"caching heap", 0, true, false},
        {"heap without the cache", 0, false, false},
        {"caching heap with guards", QeIAllocPool::boundsChecking, true, false},
        {"caching heap checking and trashing frees", QeIAllocPool::validateFree | QeIAllocPool::trashOnFree, true, false},
        {"caching heap filling new blocks", QeIAllocPool::clearOnAlloc, true, false},
        {"locked caching heap", 0, true, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(1 << 14);
        std::vector<uint8_t> lockedBuffer(1 << 14);
        const QeHeapDesc desc(QeAllocDesc(c.flags, "backing", nullptr), 32, c.cache);
        QeMemoryHeap plain(buffer.data(), static_cast<uint32_t>(buffer.size()), desc);
        QeMemoryHeapLocked locked(lockedBuffer.data(), static_cast<uint32_t>(lockedBuffer.size()), desc);
        QeMemoryHeap& heap = c.locked ? static_cast<QeMemoryHeap&>(locked) : plain;
        // One block of its own is enough here: the first request empties the list, so the second
        // has to come from the heap under test.
        QePooledFactoryPool<48> pool(heap, 1, QeAllocDesc("controls"));
        void* own = pool.allocateBlock(48, 16);
        void* past = pool.allocateBlock(48, 16);
        ASSERT_TRUE(pool.owns(own)) << c.what;
        ASSERT_NE(past, nullptr) << c.what;
        EXPECT_TRUE(heap.owns(past) && !pool.owns(past)) << c.what;
        EXPECT_EQ(statsOf(heap).liveCount, 2u) << c.what; // the buffer and the block
        const uint32_t usedWithIt = heap.getUsedBytes();
        // Leaves a non-zero byte behind, so the later check for zero proves that the heap cleared
        // the block again when it was reused.
        static_cast<uint8_t*>(past)[0] = 0xAB;
        EXPECT_EQ(pool.deallocateBlock(past), QE_OK) << c.what;
        EXPECT_EQ(statsOf(heap).liveCount, 1u) << c.what;
        EXPECT_LT(heap.getUsedBytes(), usedWithIt) << c.what;
        // The second free must come before the block is handed out again; after that the same
        // address would be live and the free would be valid. The free count below stays at 1, so
        // the refused call was not counted.
        EXPECT_NE(pool.deallocateBlock(past), QE_OK) << c.what; // already given back
        EXPECT_EQ(statsOf(heap).freeCount, 1u) << c.what;
        EXPECT_EQ(heap.checkStructure(), QE_OK) << c.what;
        // The heap's next block of that size is the one given back (its cache's newest, or the
        // lowest fit).
        EXPECT_EQ(pool.allocateBlock(48, 16), past) << c.what;
        EXPECT_EQ(heap.getUsedBytes(), usedWithIt) << c.what;
        if (c.flags & QeIAllocPool::clearOnAlloc) {
            EXPECT_EQ(static_cast<uint8_t*>(past)[0], 0u) << c.what;
        }
        EXPECT_EQ(pool.deallocateBlock(past), QE_OK) << c.what;
        EXPECT_EQ(pool.deallocateBlock(own), QE_OK) << c.what;
        // What remains is the pool's own buffer, which stays allocated until the pool is destroyed
        // at the end of this pass, before the heaps declared ahead of it.
        EXPECT_EQ(statsOf(heap).liveCount, 1u) << c.what;
        EXPECT_EQ(heap.checkStructure(), QE_OK) << c.what;
    }
}
