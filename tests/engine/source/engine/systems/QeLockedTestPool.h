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
    // The rest is the test pool's own; none of it touches the counters, so it takes no lock.
    qevo::QEerrno reallocDown(void* address, uint32_t size) override { return inner.reallocDown(address, size); }
    qevo::QEerrno reset() override { return inner.reset(); }
    void* getBase() override { return inner.getBase(); }
    uint32_t getSize() override { return inner.getSize(); }
    uint32_t getFreeBytes() override { return inner.getFreeBytes(); }
    uint32_t getUsedBytes() override { return inner.getUsedBytes(); }
    uint32_t getLargestFreeBlock(uint32_t alignment) override { return inner.getLargestFreeBlock(alignment); }
    uint32_t getAllocationSize(const void* address) override { return inner.getAllocationSize(address); }
    qevo::QEerrno checkIntegrity() override { return inner.checkIntegrity(); }
    bool owns(const void* address) const override { return inner.owns(address); }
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
