/*
 * Checks a locked heap under real threads: several threads allocate and free at once, then a
 * failing allocation calls a hook that needs the same lock from another thread. The hook reaches
 * the heap through s_pool and answers through s_otherThreadGotIn, so both are set before the hook
 * is installed.
 */
#include "base/core/memory/QeLockedPool.h"

#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace qevo;

TEST(QeLockedPool, ThreadsShareOneHeap)
{
    std::vector<uint8_t> buffer(1 << 20);
    QeMemoryHeapLocked heap(buffer.data(), static_cast<uint32_t>(buffer.size()),
                            QeHeapDesc(QeAllocDesc("shared heap"), 32));
    EXPECT_TRUE(heap.isThreadSafe());
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&heap, &bad, t] {
            std::vector<uint8_t*> mine;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 1 to 300, so p[0] exists; i = 2 on thread 1 gives 85 % 300 + 1 =
                // 86.
                uint32_t size = static_cast<uint32_t>((i * 37 + t * 11) % 300 + 1);
                uint8_t* p = static_cast<uint8_t*>(heap.allocate(size, 16));
                if (p != nullptr) {
                    // The thread's number marks its block. If two threads were given the same
                    // memory, the check before the free could find the other number.
                    p[0] = static_cast<uint8_t>(t);
                    mine.push_back(p);
                }
                // Frees the oldest block on each third round, so the list keeps growing while
                // blocks come and go.
                if (i % 3 == 2 && !mine.empty()) {
                    if (mine.front()[0] != t)
                        ++bad;
                    heap.deallocate(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (uint8_t* p : mine)
                heap.deallocate(p);
        });
    }
    // The totals are read after the joins, when no thread is using the heap.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(heap.getUsedBytes(), 0u);
    EXPECT_EQ(heap.checkStructure(), QE_OK);
}

// The break happens with the pool unlocked: another thread can take the pool's lock meanwhile.
static QeMemoryHeapLocked* s_pool = nullptr;
static std::atomic<bool> s_otherThreadGotIn{false};
static void breakHook(QeIAllocPool*, const char*)
{
    // A future from std::async waits for its task when destroyed, so the hook returns only after
    // the other thread has finished.
    auto other = std::async(std::launch::async, [] { return s_pool->getUsedBytes(); });
    s_otherThreadGotIn = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(QeLockedPool, FailureReportRunsUnlocked)
{
    alignas(16) static uint8_t buffer[1024];
    QeMemoryHeapLocked heap(buffer, sizeof(buffer),
                            QeHeapDesc(QeAllocDesc(QeIAllocPool::breakOnFailure, "shared", nullptr), 32));
    s_pool = &heap;
    s_otherThreadGotIn = false;
    QePoolBreakHook previous = qeSetPoolBreakHook(&breakHook);
    EXPECT_EQ(heap.allocate(4096, 16), nullptr);
    qeSetPoolBreakHook(previous);
    EXPECT_TRUE(s_otherThreadGotIn.load());
    // The section was entered again after the report: the pool still works.
    EXPECT_NE(heap.allocate(16, 16), nullptr);
}
