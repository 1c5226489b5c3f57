/*
 * Hands out the slots and records that cross-fades run on, and collects the fade requests of the
 * visibility jobs. Slots and records both come from stacks of free indexes, and a slot must be
 * taken before it can name records. releaseRecord returns one record and tells the caller when the
 * slot has become empty, while releaseSlot returns whatever the slot still names and then the slot
 * itself. Requests arrive through an atomic counter and are read by plain index, so the reader has
 * to wait until the jobs are done.
 */
#include "renderer/scene/plugins/QeRnModelBlendState.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

QEerrno QeRnModelBlendState::init(QeIAllocPool& from)
{
    // Calling init again starts over: the old tables are freed first, and every free count is back
    // at 0 for the test below.
    release();
    pool = &from;
    for (uint32_t p = 0; p < QE_RN_BLEND_POI_COUNT; ++p) {
        records[p] = static_cast<QeRnBlendRecord*>(from.allocate(QE_RN_BLEND_RECORDS * sizeof(QeRnBlendRecord), 16));
        freeRecords[p] = static_cast<uint16_t*>(from.allocate(QE_RN_BLEND_RECORDS * sizeof(uint16_t), 4));
        if (records[p] == nullptr || freeRecords[p] == nullptr)
            break;
        memset(records[p], 0, QE_RN_BLEND_RECORDS * sizeof(QeRnBlendRecord));
        // Stacks hand out the lowest index first.
        for (uint32_t i = 0; i < QE_RN_BLEND_RECORDS; ++i)
            freeRecords[p][i] = uint16_t(QE_RN_BLEND_RECORDS - 1 - i);
        freeRecordCount[p] = QE_RN_BLEND_RECORDS;
    }
    slots = static_cast<QeRnBlendSlot*>(from.allocate(QE_RN_BLEND_SLOTS * sizeof(QeRnBlendSlot), 16));
    freeSlots = static_cast<uint16_t*>(from.allocate(QE_RN_BLEND_SLOTS * sizeof(uint16_t), 4));
    requests = static_cast<QeRnBlendRequest*>(from.allocate(QE_RN_BLEND_REQUESTS * sizeof(QeRnBlendRequest), 16));
    owners = static_cast<const void**>(from.allocate(QE_RN_BLEND_SLOTS * sizeof(void*), 16));
    taken = static_cast<uint8_t*>(from.allocate(QE_RN_BLEND_SLOTS, 16));
    // The last index's free count is set only when the loop above ran to its end, so this one test
    // covers all 16 record pools. release skips null pointers and frees whatever part was
    // allocated.
    if (slots == nullptr || freeSlots == nullptr || requests == nullptr || owners == nullptr || taken == nullptr ||
        freeRecordCount[QE_RN_BLEND_POI_COUNT - 1] == 0) {
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    // Bytes of 0xFF make each 16-bit record index -1, which means none.
    memset(slots, 0xFF, QE_RN_BLEND_SLOTS * sizeof(QeRnBlendSlot));
    memset(owners, 0, QE_RN_BLEND_SLOTS * sizeof(void*));
    memset(taken, 0, QE_RN_BLEND_SLOTS);
    for (uint32_t i = 0; i < QE_RN_BLEND_SLOTS; ++i)
        freeSlots[i] = uint16_t(QE_RN_BLEND_SLOTS - 1 - i);
    freeSlotCount = QE_RN_BLEND_SLOTS;
    requestCount.store(0, std::memory_order_relaxed);
    return QE_OK;
}

void QeRnModelBlendState::release()
{
    if (pool == nullptr)
        return;
    for (uint32_t p = 0; p < QE_RN_BLEND_POI_COUNT; ++p) {
        if (records[p] != nullptr)
            pool->deallocate(records[p]);
        if (freeRecords[p] != nullptr)
            pool->deallocate(freeRecords[p]);
        records[p] = nullptr;
        freeRecords[p] = nullptr;
        freeRecordCount[p] = 0;
    }
    void* tables[5] = {slots, freeSlots, requests, owners, taken};
    for (void* table : tables)
        if (table != nullptr)
            pool->deallocate(table);
    slots = nullptr;
    freeSlots = nullptr;
    requests = nullptr;
    owners = nullptr;
    taken = nullptr;
    freeSlotCount = 0;
    pool = nullptr;
}

int32_t QeRnModelBlendState::takeSlot()
{
    if (freeSlotCount == 0 || taken == nullptr)
        return -1;
    const uint16_t slot = freeSlots[--freeSlotCount];
    taken[slot] = 1;
    owners[slot] = nullptr;
    return slot;
}

void QeRnModelBlendState::setSlotOwner(uint32_t slot, const void* owner, bool isMesh)
{
    if (!isSlotTaken(slot))
        return;
    owners[slot] = owner;
    taken[slot] = isMesh ? 2 : 1;
}

void QeRnModelBlendState::releaseSlot(uint32_t slot)
{
    // A second release of the same slot would put it twice on the free stack.
    if (slots == nullptr || !isSlotTaken(slot))
        return;
    QeRnBlendSlot& s = slots[slot];
    for (uint32_t p = 0; p < QE_RN_BLEND_POI_COUNT; ++p) {
        const int16_t r = s.records[p];
        if (r < 0 || uint32_t(r) >= QE_RN_BLEND_RECORDS)
            continue;
        memset(&records[p][r], 0, sizeof(QeRnBlendRecord));
        freeRecords[p][freeRecordCount[p]++] = uint16_t(r);
    }
    memset(&s, 0xFF, sizeof(s));
    taken[slot] = 0;
    owners[slot] = nullptr;
    freeSlots[freeSlotCount++] = uint16_t(slot);
}

// The slot stays taken even when this was its last record; on true the caller has to give it back
// with releaseSlot.
bool QeRnModelBlendState::releaseRecord(uint32_t slot, uint32_t poiIndex)
{
    if (!isSlotTaken(slot) || poiIndex >= QE_RN_BLEND_POI_COUNT)
        return false;
    QeRnBlendSlot& s = slots[slot];
    const int16_t r = s.records[poiIndex];
    if (r >= 0 && uint32_t(r) < QE_RN_BLEND_RECORDS) {
        memset(&records[poiIndex][r], 0, sizeof(QeRnBlendRecord));
        freeRecords[poiIndex][freeRecordCount[poiIndex]++] = uint16_t(r);
    }
    s.records[poiIndex] = -1;
    for (int16_t other : s.records)
        if (other >= 0)
            return false;
    return true;
}

// The entries stay in place with a null owner, so the count and the other indexes do not move;
// applyFades skips them.
void QeRnModelBlendState::cancelRequests(const void* owner)
{
    const uint32_t count = getRequestCount();
    for (uint32_t i = 0; i < count && owner != nullptr; ++i)
        if (requests[i].owner == owner)
            requests[i].owner = nullptr;
}

// It also fails when the slot already names a record of that index, because overwriting the index
// would lose the old record from the free stack.
int32_t QeRnModelBlendState::takeRecord(uint32_t slot, uint32_t poiIndex)
{
    if (!isSlotTaken(slot) || poiIndex >= QE_RN_BLEND_POI_COUNT || freeRecordCount[poiIndex] == 0 ||
        slots[slot].records[poiIndex] >= 0)
        return -1;
    const uint16_t r = freeRecords[poiIndex][--freeRecordCount[poiIndex]];
    memset(&records[poiIndex][r], 0, sizeof(QeRnBlendRecord));
    records[poiIndex][r].live = 1;
    slots[slot].records[poiIndex] = int16_t(r);
    return r;
}

bool QeRnModelBlendState::appendRequest(const QeRnBlendRequest& request)
{
    if (requests == nullptr)
        return false;
    // The add gives each thread an index of its own. The entry is written after the count has
    // grown, so a count seen while jobs run may cover unwritten entries. Of 1024 places, index
    // 1022 is the last one stored; 1023 is refused.
    const uint32_t index = requestCount.fetch_add(1, std::memory_order_acq_rel);
    if (index + 1 >= QE_RN_BLEND_REQUESTS) {
        // Give the place back so the count stays meaningful for the reader.
        requestCount.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    requests[index] = request;
    return true;
}

} // namespace qevo
