// Message ring: a full ring refuses quietly; what waiting cannot mend is still reported.
#include "architecture/low_level/assets/QeMessageRing.h"
#include "base/core/QeErrno.h"
#include "base/core/QeTrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

int g_memoryReports = 0;

// The hook receives reports from other trace channels too, so the name is compared and the rest
// are dropped.
void countMemoryReports(const char* channel, const char*)
{
    if (strcmp(channel, "MEMORY") == 0)
        ++g_memoryReports;
}

// Counts the pool reports made while it lives.
struct ReportCounter {
    // The hook is a plain function with no context pointer, so the count has to be a global.
    // Resetting it here lets each counter start from zero whatever an earlier test left behind.
    ReportCounter() : old(qeSetTraceHook(countMemoryReports)) { g_memoryReports = 0; }
    ~ReportCounter() { qeSetTraceHook(old); }
    QeTraceHook old;
};

} // namespace

TEST(QeMessageRing, AFullRingRefusesWithoutAReportAndTakesMessagesAgainOnceDrained)
{
    std::vector<unsigned char> storage(256);
    QeMessageRing ring(storage.data(), 256, QeAllocDesc("TEST_RING"));
    ReportCounter reports;
    std::vector<void*> held;
    // The loop ends at the first null, so the ring has refused exactly once by the time the
    // refusals are read.
    for (void* p = ring.allocate(40, 8); p != nullptr; p = ring.allocate(40, 8))
        held.push_back(p);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(ring.getRefusals(), 1u);
    EXPECT_EQ(g_memoryReports, 0);
    // Giving back the oldest message alone has to make room for another of the same size.
    ASSERT_EQ(ring.deallocate(held.front()), QE_OK);
    EXPECT_NE(ring.allocate(40, 8), nullptr);
}

TEST(QeMessageRing, WhatWaitingCannotMendIsReported)
{
    struct Case {
        const char* what;
        uint32_t size;
        uint32_t alignment;
    };
    static const Case cases[] = {
        {"larger than the ring", 300, 8},
        {"fills the ring with no room for its header", 256, 4},
        {"alignment not a power of two", 16, 12},
    };
    // A fresh ring and counter for each case keep the expected counts at exactly one report and no
    // refusals.
    for (const Case& c : cases) {
        std::vector<unsigned char> storage(256);
        QeMessageRing ring(storage.data(), 256, QeAllocDesc("TEST_RING"));
        ReportCounter reports;
        EXPECT_EQ(ring.allocate(c.size, c.alignment), nullptr) << c.what;
        EXPECT_EQ(g_memoryReports, 1) << c.what;
        EXPECT_EQ(ring.getRefusals(), 0u) << c.what;
    }
}

TEST(QeMessageRing, AFreeOfAForeignAddressIsReported)
{
    std::vector<unsigned char> storage(256);
    QeMessageRing ring(storage.data(), 256, QeAllocDesc("TEST_RING"));
    // A stack variable lies outside the storage, so the ring cannot own its address.
    int outside = 0;
    ReportCounter reports;
    EXPECT_EQ(ring.deallocate(&outside), QE_EFAULT);
    EXPECT_EQ(g_memoryReports, 1);
}
