/*
 * Keeps fixed-size pools of blend slots and, for each poi index, of blend records, plus a bounded
 * list of requests. init allocates the tables and release returns them to the same pool. takeSlot
 * hands out a slot, takeRecord ties records to it, and releaseSlot gives back the slot together
 * with its records. Free entries are stacks of indexes whose count marks the top. Only the request
 * count is atomic, so calls that take or release slots and records must not overlap.
 */
#include "architecture/low_level/renderer/QeRnModelBlendState.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

QEerrno QeRnModelBlendState::init(QeIAllocPool& from)
{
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
    // The last pool's free count is set only when the loop ran to its end, so this one test covers
    // the records and free lists of every pool.
    if (slots == nullptr || freeSlots == nullptr || requests == nullptr || freeRecordCount[QE_RN_BLEND_POI_COUNT - 1] == 0) {
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    // Bytes of 0xFF make each record index in a slot read as -1, meaning that the slot holds no
    // record.
    memset(slots, 0xFF, QE_RN_BLEND_SLOTS * sizeof(QeRnBlendSlot));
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
    void* tables[3] = {slots, freeSlots, requests};
    for (void* table : tables)
        if (table != nullptr)
            pool->deallocate(table);
    slots = nullptr;
    freeSlots = nullptr;
    requests = nullptr;
    freeSlotCount = 0;
    // With pool null, a second release returns at once.
    pool = nullptr;
}

int32_t QeRnModelBlendState::takeSlot()
{
    if (freeSlotCount == 0)
        return -1;
    // Pops the top of the stack, so the slot released last is the next one handed out.
    return freeSlots[--freeSlotCount];
}

// The slot must be one that is currently taken, because its index is pushed on the free stack
// without a look at what is already there.
void QeRnModelBlendState::releaseSlot(uint32_t slot)
{
    if (slots == nullptr || slot >= QE_RN_BLEND_SLOTS)
        return;
    QeRnBlendSlot& s = slots[slot];
    for (uint32_t p = 0; p < QE_RN_BLEND_POI_COUNT; ++p) {
        const int16_t r = s.records[p];
        if (r < 0 || uint32_t(r) >= QE_RN_BLEND_RECORDS)
            continue;
        memset(&records[p][r], 0, sizeof(QeRnBlendRecord));
        freeRecords[p][freeRecordCount[p]++] = uint16_t(r);
    }
    // Sets the record indexes back to -1, so the next owner starts without records and takeRecord
    // accepts the slot again.
    memset(&s, 0xFF, sizeof(s));
    freeSlots[freeSlotCount++] = uint16_t(slot);
}

int32_t QeRnModelBlendState::takeRecord(uint32_t slot, uint32_t poiIndex)
{
    // A record index of 0 or more means the slot already has a record for this poi index; taking
    // another would overwrite that index, and the first record could not be returned.
    if (slots == nullptr || slot >= QE_RN_BLEND_SLOTS || poiIndex >= QE_RN_BLEND_POI_COUNT ||
        freeRecordCount[poiIndex] == 0 || slots[slot].records[poiIndex] >= 0)
        return -1;
    const uint16_t r = freeRecords[poiIndex][--freeRecordCount[poiIndex]];
    memset(&records[poiIndex][r], 0, sizeof(QeRnBlendRecord));
    slots[slot].records[poiIndex] = int16_t(r);
    return r;
}

bool QeRnModelBlendState::appendRequest(const QeRnBlendRequest& request)
{
    if (requests == nullptr)
        return false;
    // The atomic add gives each caller an index of its own, so threads appending at once write
    // different entries without a lock.
    const uint32_t index = requestCount.fetch_add(1, std::memory_order_acq_rel);
    if (index + 1 >= QE_RN_BLEND_REQUESTS) {
        // Give the place back so the count stays meaningful for the reader.
        requestCount.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    // The count went up before this copy, so seeing the new count does not mean the entry is
    // filled; read the list only after the appending threads have finished.
    requests[index] = request;
    return true;
}

} // namespace qevo
