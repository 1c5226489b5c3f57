/*
 * Checks what pools share, from descriptors and fill patterns to statistics and failure reports,
 * using small heaps laid over static buffers. The expected figures follow from the heap's block
 * layout: a request is rounded up to 16 bytes and a 16-byte tag is added. The two failure tests
 * share s_lastReport: each installs recordBreak, clears the string, provokes a failing allocation
 * and puts the previous hook back before it looks at the result.
 */
#include "base/core/memory/QeAllocPool.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

TEST(QeAllocDesc, Constructors)
{
    QeAllocDesc adHoc;
    EXPECT_STREQ(adHoc.name, "unknown");
    EXPECT_EQ(adHoc.flags, 0u);
    EXPECT_EQ(adHoc.tracker, nullptr);
    // The 40-character name is cut to its first 31 characters rather than refused.
    QeAllocDesc named("0123456789012345678901234567890123456789");
    EXPECT_STREQ(named.name, "0123456789012345678901234567890");
    EXPECT_EQ(named.flags, 0u);
    EXPECT_EQ(named.tracker, nullptr);
    // The test just compares this pointer. No tracker object lives at that address, so calling
    // through it would be undefined behaviour.
    QeIAllocTracker* tracker = reinterpret_cast<QeIAllocTracker*>(&named);
    QeAllocDesc full(QeIAllocPool::boundsChecking, "full", tracker);
    EXPECT_EQ(full.flags, uint32_t(QeIAllocPool::boundsChecking));
    EXPECT_EQ(full.tracker, tracker);
}

TEST(QeFillPattern, LittleEndianWordsAndShortTail)
{
    struct Case {
        uint32_t bytes;
        uint32_t pattern;
        const char* expect;
    };
    // The lengths cover whole words and cut ones: 6 bytes take one full pattern word and its first
    // two bytes, 3 bytes stop inside the first word.
    const Case cases[] = {
        {6, QE_TRASH_ALLOC_PATTERN, "\xEF\xBE\x80\x7F\xEF\xBE"},
        {3, QE_TRASH_ALLOC_PATTERN, "\xEF\xBE\x80"},
        {5, QE_TRASH_FREE_PATTERN, "\xAD\xBA\x80\xFF\xAD"},
        {8, QE_TRASH_FREE_PATTERN, "\xAD\xBA\x80\xFF\xAD\xBA\x80\xFF"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[16];
        memset(buffer, 0x11, sizeof(buffer));
        qeFillPattern(buffer, c.bytes, c.pattern);
        EXPECT_EQ(memcmp(buffer, c.expect, c.bytes), 0) << c.bytes;
        // The longest case is 8 bytes in a 16-byte buffer, so the byte behind the range exists and
        // still holds the 0x11 prefill.
        EXPECT_EQ(buffer[c.bytes], 0x11) << "wrote past the range";
    }
}

TEST(QeIAllocPool, SharedOperations)
{
    alignas(16) static uint8_t buffer[1024];
    QeMemoryHeap pool(buffer, sizeof(buffer), QeHeapDesc(QeAllocDesc("name only"), 32));
    QeAllocPoolStats s;
    // The 0xFF prefill makes a field that getStats leaves unwritten show up in the comparison with
    // zero.
    memset(&s, 0xFF, sizeof(s));
    EXPECT_EQ(pool.getStats(&s), QE_OK);
    const QeAllocPoolStats zero = {};
    EXPECT_EQ(memcmp(&s, &zero, sizeof(s)), 0);
    EXPECT_EQ(pool.getFlags(), 0u);
    EXPECT_EQ(pool.getTracker(), nullptr);
    pool.setTracker(reinterpret_cast<QeIAllocTracker*>(&s));
    EXPECT_EQ(pool.getTracker(), reinterpret_cast<QeIAllocTracker*>(&s));
    EXPECT_EQ(pool.setName("short"), QE_OK);
    EXPECT_STREQ(pool.getName(), "short");
    // The owned range is half open: offset 1023 is the last byte inside, 1024 is the first
    // outside.
    EXPECT_TRUE(pool.owns(buffer + 1023));
    EXPECT_FALSE(pool.owns(buffer + 1024));
    EXPECT_EQ(qeFindTypeInfo("IAllocPool"), &QeIAllocPool::typeInfo);
    EXPECT_EQ(QeIAllocPool::typeInfo.getParent(), &QeObjectTypeInfo::nullClass);
}

TEST(QeIAllocPool, StatisticsFollowAllocationsAndFrees)
{
    alignas(16) static uint8_t buffer[4096];
    QeMemoryHeap pool(buffer, sizeof(buffer), QeHeapDesc(QeAllocDesc("stats"), 32));
    // 10 rounds to 16 and 40 to 48; with a tag each that makes 32 + 64 = 96 bytes in use, an
    // average of 96 / 2 = 48.
    void* a = pool.allocate(10, 16); // block 32
    void* b = pool.allocate(40, 16); // block 64
    QeAllocPoolStats s;
    pool.getStats(&s);
    EXPECT_EQ(s.allocCount, 2u);
    EXPECT_EQ(s.liveCount, 2u);
    EXPECT_EQ(s.peakBytes, 96u);
    EXPECT_EQ(s.averageBytes, 48u);
    EXPECT_EQ(s.overheadBytes, 96u - 50u);
    pool.deallocate(a);
    // Only b is left: 64 bytes for 40 requested gives an overhead of 24. The peak keeps its 96.
    pool.getStats(&s);
    EXPECT_EQ(s.freeCount, 1u);
    EXPECT_EQ(s.liveCount, 1u);
    EXPECT_EQ(s.peakBytes, 96u);
    EXPECT_EQ(s.averageBytes, 64u);
    EXPECT_EQ(s.overheadBytes, 24u);
    pool.deallocate(b);
    pool.getStats(&s);
    // With no live block the average is 0 instead of a division by zero.
    EXPECT_EQ(s.averageBytes, 0u);
    pool.reset();
    pool.getStats(&s);
    EXPECT_EQ(s.allocCount, 0u);
    EXPECT_EQ(s.peakBytes, 0u);
}

static std::string s_lastReport;
// Copies the text, so the test can compare it after the failed allocate has returned.
static void recordBreak(QeIAllocPool*, const char* report)
{
    s_lastReport = report;
}

TEST(QeIAllocPool, FailureReportBreaksWithTheReportText)
{
    alignas(16) static uint8_t buffer[256];
    QeMemoryHeap pool(buffer, sizeof(buffer), QeHeapDesc(QeAllocDesc(QeIAllocPool::breakOnFailure, "breaker", nullptr), 32));
    QePoolBreakHook previous = qeSetPoolBreakHook(&recordBreak);
    s_lastReport.clear();
    QeErrnoScope scope;
    EXPECT_EQ(pool.allocate(1000, 16), nullptr);
    // The hook outlives the pool, so it is put back before the checks; otherwise later tests would
    // still reach recordBreak.
    qeSetPoolBreakHook(previous);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    // The text is compared exactly, double space included. 224 is the 256 free bytes less 32.
    EXPECT_EQ(s_lastReport,
              "Allocation error. Requested size:1000, Free Memory:256  Largest Free Block:224, HeapSize:256, "
              "Alignment: 16\nPool     : breaker\nCapacity : 256 bytes\nUsed     : 0 bytes\nFree     : 256 "
              "bytes\nLargest  : 224 bytes");
}

TEST(QeIAllocPool, NoBreakWithoutTheFlag)
{
    alignas(16) static uint8_t buffer[256];
    QeMemoryHeap pool(buffer, sizeof(buffer), QeHeapDesc(QeAllocDesc("quiet"), 32));
    QePoolBreakHook previous = qeSetPoolBreakHook(&recordBreak);
    s_lastReport.clear();
    EXPECT_EQ(pool.allocate(1000, 16), nullptr);
    qeSetPoolBreakHook(previous);
    EXPECT_TRUE(s_lastReport.empty());
}
