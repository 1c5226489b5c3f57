// A heap pool over its own buffer, for tests that need a QeIAllocPool. Not locked: one thread
// at a time (or the caller's own lock) uses it.
#pragma once
#include <cstdint>
#include <memory>

#include "base/core/memory/QeMemoryHeap.h"

namespace qetest {

struct QeTestBuffer {
    explicit QeTestBuffer(uint32_t bytes) : storage(new unsigned char[bytes + 64]) {}
    unsigned char* aligned() { return reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)); }
    std::unique_ptr<unsigned char[]> storage;
};

class QeTestHeap : private QeTestBuffer, public qevo::QeMemoryHeap {
public:
    explicit QeTestHeap(const char* name, uint32_t bytes = 16u << 20)
        : QeTestBuffer(bytes), qevo::QeMemoryHeap(aligned(), bytes, qevo::QeHeapDesc(qevo::QeAllocDesc(name), 32))
    {
    }
    // Blocks allocated and not yet freed.
    uint32_t liveCount()
    {
        qevo::QeAllocPoolStats stats;
        getStats(&stats);
        return stats.liveCount;
    }
};

} // namespace qetest
