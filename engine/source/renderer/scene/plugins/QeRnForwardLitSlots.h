// The light plugin's forward-lit slot allocator: a fixed number of slots, taken lowest first by
// objects whose materials are lit per object, with a dense list of the slots in use and a map
// back into it, and 8 bytes of per-slot data. The renderer builds the light plugin's allocator
// with no slots at all, so every take then answers -1. Render thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeRnForwardLitSlots {
public:
    QeRnForwardLitSlots() = default;
    ~QeRnForwardLitSlots() { release(); }
    QeRnForwardLitSlots(const QeRnForwardLitSlots&) = delete;
    QeRnForwardLitSlots& operator=(const QeRnForwardLitSlots&) = delete;

    // `capacity` slots, all free; 12 without memory (then it has none).
    QEerrno init(QeIAllocPool& pool, uint32_t capacity);
    void release();
    // Every slot free again.
    void reset();

    int32_t take();                // -1 when none is free
    void giveBack(int32_t slot);   // ignores -1 and slots not in use
    uint32_t getCapacity() const { return capacity; }
    uint32_t getUsedCount() const { return usedCount; }
    int32_t getUsed(uint32_t index) const { return index < usedCount ? int32_t(used[index]) : -1; }
    uint8_t* getData(int32_t slot) const { return slot >= 0 && uint32_t(slot) < capacity ? data + 8 * slot : nullptr; }

private:
    QeIAllocPool* pool = nullptr;
    uint32_t capacity = 0;
    uint32_t* freeList = nullptr; // a stack; the lowest slot on top
    uint32_t freeCount = 0;
    uint32_t* used = nullptr;     // dense
    int32_t* reverse = nullptr;   // slot -> place in `used`, -1 free
    uint32_t usedCount = 0;
    uint8_t* data = nullptr;      // 8 bytes per slot, 128-byte aligned
};

} // namespace qevo
