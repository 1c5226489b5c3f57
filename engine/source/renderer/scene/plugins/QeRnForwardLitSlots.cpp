/*
 * Hands out slot numbers from a fixed range in constant time. A slot is either on the free stack
 * or in the dense used list, and the reverse map tells which, so take and giveBack must update all
 * three together.
 */
#include "renderer/scene/plugins/QeRnForwardLitSlots.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

QEerrno QeRnForwardLitSlots::init(QeIAllocPool& from, uint32_t slots)
{
    // Must run before pool is replaced, because the old arrays go back to the pool they came from.
    release();
    pool = &from;
    if (slots == 0)
        return QE_OK;
    freeList = static_cast<uint32_t*>(from.allocate(slots * 4u, 4));
    used = static_cast<uint32_t*>(from.allocate(slots * 4u, 4));
    reverse = static_cast<int32_t*>(from.allocate(slots * 4u, 4));
    data = static_cast<uint8_t*>(from.allocate(slots * 8u, 128));
    if (freeList == nullptr || used == nullptr || reverse == nullptr || data == nullptr) {
        // Frees whichever of the four allocations succeeded; capacity is still 0 here.
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    capacity = slots;
    reset();
    return QE_OK;
}

void QeRnForwardLitSlots::release()
{
    void* arrays[4] = {freeList, used, reverse, data};
    for (void* array : arrays)
        if (array != nullptr)
            pool->deallocate(array);
    freeList = used = nullptr;
    reverse = nullptr;
    data = nullptr;
    capacity = freeCount = usedCount = 0;
}

void QeRnForwardLitSlots::reset()
{
    for (uint32_t i = 0; i < capacity; ++i) {
        // Filled backwards since take pops from the end: with 4 slots the stack is 3, 2, 1, 0 and
        // slot 0 goes first.
        freeList[i] = capacity - 1 - i;
        reverse[i] = -1;
    }
    if (data != nullptr)
        memset(data, 0, capacity * 8u);
    freeCount = capacity;
    usedCount = 0;
}

int32_t QeRnForwardLitSlots::take()
{
    if (freeCount == 0)
        return -1;
    const uint32_t slot = freeList[--freeCount];
    reverse[slot] = int32_t(usedCount);
    used[usedCount++] = slot;
    return int32_t(slot);
}

void QeRnForwardLitSlots::giveBack(int32_t slot)
{
    // The reverse test also stops a second return of the same slot, which would put it on the free
    // stack twice.
    if (slot < 0 || uint32_t(slot) >= capacity || reverse[slot] < 0)
        return;
    // Swap-remove keeps the used list dense; the moved slot learns its new place.
    const uint32_t at = uint32_t(reverse[slot]);
    // With used = {0, 1, 2}, returning slot 0 moves 2 into place 0. If the slot is itself the last
    // one, it is written back to its own place, so reverse[slot] must be set to -1 after
    // reverse[last].
    const uint32_t last = used[--usedCount];
    used[at] = last;
    reverse[last] = int32_t(at);
    reverse[slot] = -1;
    // Cleared on return, so the next taker finds zeros.
    memset(data + 8 * slot, 0, 8);
    freeList[freeCount++] = uint32_t(slot);
}

} // namespace qevo
