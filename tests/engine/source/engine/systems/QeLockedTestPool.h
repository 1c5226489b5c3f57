// The test pool under a lock, for tests whose pool is used from more than one thread: counts
// live blocks and refuses every allocation after a given number.
#pragma once
#include "support/QeTestPool.h"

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

} // namespace qetest
