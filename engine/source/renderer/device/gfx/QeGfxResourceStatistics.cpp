/*
 * Keeps a fixed-capacity, size-sorted array per resource list, and adjusts the byte total of a
 * kind in the same call that changes its list. The arrays come from the pool given to initialise,
 * which must succeed before add can store an entry, and release hands them back. Shader bytes are
 * bare running sums with no list behind them.
 */
#include "renderer/device/gfx/QeGfxResourceStatistics.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Copies the leading bytes instead of casting the pointer, so the description needs no particular
// alignment. A null description gives 0.
uint64_t qeGfxResourceAssetId(const QeGfxResourceEntry& entry)
{
    uint64_t id = 0;
    if (entry.desc != nullptr)
        memcpy(&id, entry.desc, sizeof(id));
    return id;
}

QEerrno QeGfxResourceStatistics::initialise(QeIAllocPool& from, uint32_t perList)
{
    if (pool != nullptr)
        return qeSetErrno(QE_EALREADY);
    // Set before the loop because release needs the pool to give back the lists already made when
    // a later one fails.
    pool = &from;
    for (QeGfxResourceEntry*& list : lists) {
        list = static_cast<QeGfxResourceEntry*>(from.allocate(perList * sizeof(QeGfxResourceEntry), 8));
        if (list == nullptr) {
            release();
            return qeSetErrno(QE_ENOMEM);
        }
    }
    room = perList;
    return QE_OK;
}

void QeGfxResourceStatistics::release()
{
    for (QeGfxResourceEntry*& list : lists) {
        if (list != nullptr && pool != nullptr)
            pool->deallocate(list);
        list = nullptr;
    }
    for (uint32_t& n : counts)
        n = 0;
    pool = nullptr;
    room = 0;
}

uint64_t* QeGfxResourceStatistics::totalOf(QeGfxResourceList list)
{
    switch (list) {
    case QE_GFX_RESOURCES_VERTEX_BUFFERS:
        return &vertexBufferBytes;
    case QE_GFX_RESOURCES_INDEX_BUFFERS:
        return &indexBufferBytes;
    case QE_GFX_RESOURCES_TEXTURES:
        return &textureBytes;
    default:
        return &renderTargetBytes;
    }
}

QEerrno QeGfxResourceStatistics::add(QeGfxResourceList list, const QeGfxResourceEntry& entry)
{
    // Tested before any total changes. Without a successful initialise the list is null and the
    // entry is refused the same way as when full.
    if (lists[list] == nullptr || counts[list] >= room)
        return qeSetErrno(QE_ENOSPC);
    *totalOf(list) += entry.bytes;
    if (list == QE_GFX_RESOURCES_TEXTURES)
        reportTextureBytes += entry.bytes;
    QeGfxResourceEntry* entries = lists[list];
    uint32_t at = counts[list];
    // Shifts smaller entries up by one: adding 50 to 90, 50, 20 moves just the 20, and the new 50
    // lands behind the old one.
    while (at > 0 && entries[at - 1].bytes < entry.bytes) {
        entries[at] = entries[at - 1];
        --at;
    }
    entries[at] = entry;
    ++counts[list];
    return QE_OK;
}

void QeGfxResourceStatistics::remove(QeGfxResourceList list, const void* desc)
{
    QeGfxResourceEntry* entries = lists[list];
    for (uint32_t i = 0; entries != nullptr && i < counts[list]; ++i) {
        if (entries[i].desc != desc)
            continue;
        *totalOf(list) -= entries[i].bytes;
        if (list == QE_GFX_RESOURCES_TEXTURES)
            reportTextureBytes -= entries[i].bytes;
        memmove(entries + i, entries + i + 1, (counts[list] - i - 1) * sizeof(QeGfxResourceEntry));
        --counts[list];
        return;
    }
}

void QeGfxResourceStatistics::addShaderBytes(bool vertex, int64_t bytes)
{
    uint64_t& total = vertex ? vertexShaderBytes : pixelShaderBytes;
    // Goes through signed arithmetic so that negative bytes subtract: 500 with -200 gives 300.
    total = uint64_t(int64_t(total) + bytes);
}

} // namespace qevo
