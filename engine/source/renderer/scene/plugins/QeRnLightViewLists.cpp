/*
 * Tests lights against filter words and frusta, and stores the lights collected for each view. The
 * storage is one flat array with a row of `capacity` entries per view key, beside a counter and a
 * mark byte per key. Until resize has succeeded, appends are refused and reads give zero or null.
 * appendRun then fills the rows, getCount and getEntries read them back, and clear empties them
 * without freeing the memory.
 */
#include "renderer/scene/plugins/QeRnLightViewLists.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

bool qeRnLightPassesFilter(uint32_t kindWord, uint32_t filter)
{
    const uint32_t kind = kindWord & 0xFFu;
    const uint32_t flags = (kindWord >> 8) & 0xFFu;
    // Kinds above 3 must go first: kind 4 would otherwise be tested against bit 4, a flag
    // requirement.
    if (kind > 3 || (filter & (1u << kind)) == 0)
        return false;
    // With filter 0x4F this is 4: kind word 0x0402 (kind 2, flags 4) passes, 0x0102 lacks the flag
    // and fails.
    const uint32_t required = (filter >> 4) & 0x7u; // same order as the light's flag bits 0-2
    return (flags & required) == required;
}

bool qeRnLightSphereVisible(const QeFrustum& frustum, const float sphere[4])
{
    QeSphere s;
    s.x = sphere[0];
    s.y = sphere[1];
    s.z = sphere[2];
    s.radius = sphere[3];
    return qeSphereInsidePlanes6(frustum.planes, s);
}

float qeRnLightSphereDepth(const QeMatrix4& worldToCamera, const float sphere[4])
{
    // The camera looks down negative z, so points in front of it get a positive depth.
    return -qeMatrixTransformPoint(worldToCamera, QeVector4{sphere[0], sphere[1], sphere[2], 1.0f}).z;
}

QEerrno QeRnLightViewLists::resize(QeIAllocPool& poolIn, uint32_t capacityIn, uint32_t viewCountIn)
{
    release();
    if (viewCountIn == 0)
        return QE_OK;
    pool = &poolIn;
    const size_t entryBytes = size_t(capacityIn) * viewCountIn * sizeof(QeRnLightListEntry);
    // A capacity of 0 leaves this null without being a failure; the counters and marks still
    // exist.
    entries = entryBytes != 0 ? static_cast<QeRnLightListEntry*>(pool->allocate(entryBytes, 16)) : nullptr;
    void* counterMemory = pool->allocate(viewCountIn * sizeof(std::atomic<uint32_t>), 16);
    marks = static_cast<uint8_t*>(pool->allocate(viewCountIn, 16));
    if ((entryBytes != 0 && entries == nullptr) || counterMemory == nullptr || marks == nullptr) {
        if (counterMemory != nullptr)
            pool->deallocate(counterMemory);
        // The counter memory is already freed, so release must not see it again.
        counters = nullptr;
        release();
        return QE_ENOMEM;
    }
    counters = static_cast<std::atomic<uint32_t>*>(counterMemory);
    for (uint32_t k = 0; k < viewCountIn; ++k)
        new (&counters[k]) std::atomic<uint32_t>(0);
    // clear works from these two members, so they are set before it runs.
    capacity = capacityIn;
    viewCount = viewCountIn;
    clear();
    return QE_OK;
}

void QeRnLightViewLists::release()
{
    if (pool != nullptr) {
        if (entries != nullptr)
            pool->deallocate(entries);
        if (counters != nullptr)
            pool->deallocate(counters);
        if (marks != nullptr)
            pool->deallocate(marks);
    }
    entries = nullptr;
    counters = nullptr;
    marks = nullptr;
    capacity = viewCount = 0;
}

void QeRnLightViewLists::clear()
{
    if (entries != nullptr)
        memset(static_cast<void*>(entries), 0, size_t(capacity) * viewCount * sizeof(QeRnLightListEntry));
    for (uint32_t k = 0; k < viewCount; ++k) {
        counters[k].exchange(0);
        marks[k] = 0;
    }
}

int32_t QeRnLightViewLists::appendRun(uint32_t key, const QeRnLightListEntry* run, uint32_t count)
{
    if (key >= viewCount || count == 0)
        return -1;
    const uint32_t first = counters[key].fetch_add(count);
    if (uint64_t(first) + count > capacity) {
        counters[key].fetch_sub(count);
        return -1;
    }
    // Row `key` starts at key * capacity: with capacity 64, key 2 and first 5 the run lands at
    // entry 133.
    memcpy(static_cast<void*>(entries + size_t(key) * capacity + first), run, count * sizeof(*run));
    return int32_t(first);
}

uint32_t QeRnLightViewLists::getCount(uint32_t key) const
{
    if (key >= viewCount)
        return 0;
    // The counter passes the capacity while a refused run is being undone, hence the clamp.
    const uint32_t n = counters[key].load();
    return n < capacity ? n : capacity;
}

const QeRnLightListEntry* QeRnLightViewLists::getEntries(uint32_t key) const
{
    return key < viewCount && entries != nullptr ? entries + size_t(key) * capacity : nullptr;
}

void QeRnLightViewLists::markGathered(uint32_t key)
{
    if (key < viewCount)
        marks[key] = 1;
}

} // namespace qevo
