// The test pool under a lock, for tests whose pool is used from more than one thread: counts
// live blocks and refuses every allocation after a given number. Also the refused-memory sweep
// built on it.
#pragma once
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <mutex>

namespace qetest {

class QeLockedTestPool final : public qevo::QeIAllocPool {
public:
    QeLockedTestPool() : QeIAllocPool(qevo::QeAllocDesc("QeLockedTestPool")) {}
    // Allocations after the next `n` fail; a negative n never fails.
    void failAfter(int n)
    {
        std::lock_guard<std::mutex> hold(mutex);
        inner.failAfter(n);
    }
    int getLiveCount()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return inner.getLiveCount();
    }
    void* allocateTagged(const char*, int, uint32_t size, uint32_t alignment) override
    {
        return allocate(size, alignment);
    }
    void* allocate(uint32_t size, uint32_t alignment) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        return inner.allocate(size, alignment);
    }
    qevo::QEerrno deallocate(void* address) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        return inner.deallocate(address);
    }
    qevo::QEerrno reallocDown(void*, uint32_t) override { return qevo::QE_OK; }
    qevo::QEerrno reset() override { return qevo::QE_EPERM; }
    void* getBase() override { return nullptr; }
    uint32_t getSize() override { return 0; }
    uint32_t getFreeBytes() override { return 0; }
    uint32_t getUsedBytes() override { return 0; }
    uint32_t getLargestFreeBlock(uint32_t) override { return 0; }
    uint32_t getAllocationSize(const void*) override { return 0; }
    qevo::QEerrno checkIntegrity() override { return qevo::QE_OK; }
    bool owns(const void*) const override { return true; }
    bool isThreadSafe() const override { return true; }

private:
    std::mutex mutex;
    QeTestPool inner;
};

// Calls attempt(pool, n) with every allocation after the first n refused, for n = 0, 1, ...
// until attempt returns true (everything was built); after each attempt every block must be
// back in the pool.
template <class Attempt>
void sweepRefusedAllocations(Attempt attempt)
{
    bool complete = false;
    for (int n = 0; !complete; ++n) {
        ASSERT_LT(n, 2000) << "never built";
        QeLockedTestPool pool;
        pool.failAfter(n);
        complete = attempt(pool, n);
        EXPECT_EQ(pool.getLiveCount(), 0) << n;
    }
}

} // namespace qetest
