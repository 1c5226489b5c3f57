// Test double of a memory pool: blocks from the C heap, a count of live blocks (so tests can check
// that everything was returned) and an optional failure after a given number of allocations.
// Safe to share between threads, as the engine's pools are.
#pragma once
#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"

#include <cstdlib>
#include <mutex>

namespace qetest {

class QeTestPool final : public qevo::QeIAllocPool {
public:
    QeTestPool() : QeIAllocPool(qevo::QeAllocDesc("QeTestPool")) {}
    ~QeTestPool() override {}

    // Allocations after the next `n` fail; a negative n never fails.
    void failAfter(int n)
    {
        std::lock_guard<std::mutex> hold(lock);
        remaining = n;
    }
    // Allocations larger than `bytes` fail (0: no limit).
    void failAbove(uint32_t bytes)
    {
        std::lock_guard<std::mutex> hold(lock);
        sizeLimit = bytes;
    }
    int getLiveCount() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return live;
    }
    uint32_t largestRequest = 0; // largest size asked for, granted or not

    void* allocateTagged(const char*, int, uint32_t size, uint32_t alignment) override { return allocate(size, alignment); }
    void* allocate(uint32_t size, uint32_t alignment) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (size > largestRequest)
            largestRequest = size;
        if (remaining == 0 || (sizeLimit != 0 && size > sizeLimit))
            return nullptr;
        if (remaining > 0)
            --remaining;
        if (alignment < sizeof(void*))
            alignment = sizeof(void*);
        size_t rounded = (size_t(size) + alignment - 1) / alignment * alignment;
        void* block = aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
        if (block != nullptr)
            ++live;
        return block;
    }
    qevo::QEerrno reallocDown(void*, uint32_t) override { return qevo::QE_OK; }
    qevo::QEerrno deallocate(void* address) override
    {
        if (address != nullptr) {
            std::lock_guard<std::mutex> hold(lock);
            --live;
            free(address);
        }
        return qevo::QE_OK;
    }
    qevo::QEerrno reset() override { return qevo::QE_EPERM; }
    void* getBase() override { return nullptr; }
    uint32_t getSize() override { return 0; }
    uint32_t getFreeBytes() override { return 0; }
    uint32_t getUsedBytes() override { return 0; }
    uint32_t getLargestFreeBlock(uint32_t) override { return 0; }
    uint32_t getAllocationSize(const void*) override { return 0; }
    qevo::QEerrno checkIntegrity() override { return qevo::QE_OK; }
    bool owns(const void*) const override { return true; }

private:
    mutable std::mutex lock;
    int remaining = -1;
    int live = 0;
    uint32_t sizeLimit = 0;
};

// A value box that is destroyed with the scope.
class QeTestBox {
public:
    QeTestBox(const qevo::QeValueType* type, qevo::QeIAllocPool& pool) : box(type->createValue(pool)) {}
    ~QeTestBox() { qevo::QeValueBox::destroy(box); }
    QeTestBox(const QeTestBox&) = delete;
    QeTestBox& operator=(const QeTestBox&) = delete;
    qevo::QeValueBox* operator->() { return box; }
    qevo::QeValueBox& operator*() { return *box; }
    qevo::QeValueBox* box;
};

} // namespace qetest
