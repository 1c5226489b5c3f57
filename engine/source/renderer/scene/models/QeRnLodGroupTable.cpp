/*
 * Gives each named group a slot and picks a level of detail for it per point of interest. create
 * takes the table and its arrays from one pool and ends in reset; findOrAdd then hands out slots,
 * addMember changes a group's sphere, and selectLevels writes the chosen levels into a row that
 * getRow returns. Rows exist only after setPointOfInterestCount has succeeded; until then
 * selectLevels does nothing and getRow gives null.
 */
#include "renderer/scene/models/QeRnLodGroupTable.h"

#include "base/core/memory/QeAllocPool.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace qevo {

static const char kDummyName[] = "___Dummy_Lod_Group___";
static const char kUnusedName[] = "___Unused_Lod_Group___";

QeRnLodGroupTable* QeRnLodGroupTable::create(QeIAllocPool& pool, uint32_t groups, uint32_t levels, uint32_t maxLodLevels)
{
    // Slots are kept in 16 bits with bit 15 meaning "none".
    if (groups == 0 || levels == 0 || groups > 0x7FFF || levels > 0xFFFF)
        return nullptr;
    void* memory = pool.allocate(sizeof(QeRnLodGroupTable), 16);
    if (memory == nullptr)
        return nullptr;
    QeRnLodGroupTable* table = new (memory) QeRnLodGroupTable();
    table->pool = &pool;
    table->groupCount = groups;
    table->levelCount = levels;
    table->maxLodLevels = maxLodLevels;
    table->groupRecords = static_cast<QeRnLodGroup*>(pool.allocate(groups * uint32_t(sizeof(QeRnLodGroup)), 16));
    table->sharedRanges = static_cast<float*>(pool.allocate((groups + 1) * levels * 4, 16));
    table->freeSlots = static_cast<uint16_t*>(pool.allocate(groups * 2, 16));
    if (table->groupRecords == nullptr || table->sharedRanges == nullptr || table->freeSlots == nullptr) {
        // The array pointers start out null, so destroy can take a half-made table and frees just
        // the blocks that were had.
        destroy(table);
        return nullptr;
    }
    table->reset();
    return table;
}

void QeRnLodGroupTable::destroy(QeRnLodGroupTable* table)
{
    if (table == nullptr)
        return;
    // Read before the destructor runs, since the table itself lies in a block of this pool and
    // goes last.
    QeIAllocPool* pool = table->pool;
    for (void* block : {static_cast<void*>(table->groupRecords), static_cast<void*>(table->sharedRanges),
                        static_cast<void*>(table->freeSlots), static_cast<void*>(table->rows)})
        if (block != nullptr)
            pool->deallocate(block);
    table->~QeRnLodGroupTable();
    pool->deallocate(table);
}

void QeRnLodGroupTable::reset()
{
    for (uint32_t i = 0; i < (groupCount + 1) * levelCount; ++i)
        sharedRanges[i] = 1.0e38f;
    for (uint32_t s = 0; s < groupCount; ++s) {
        QeRnLodGroup& g = groupRecords[s];
        memset(&g, 0, sizeof(g));
        strncpy(g.name, kUnusedName, sizeof(g.name) - 1);
        g.id = -1;
        g.levelCount = uint16_t(levelCount);
        // Block 0 is the shared one, so slot s owns block s + 1: with 4 levels, slot 2 starts at
        // float 12.
        g.ranges = sharedRanges + (s + 1) * levelCount;
        g.useSharedRanges = 1;
    }
    for (uint32_t i = 0; i < rowCount * groupCount; ++i)
        rows[i] = -1;
    // A stack whose top is slot 0, so slots are taken in order.
    freeCount = groupCount;
    // With 4 groups the array reads 3, 2, 1, 0 and a pop from its end gives 0, so the dummy group
    // added below gets the slot that selectLevels skips.
    for (uint32_t i = 0; i < groupCount; ++i)
        freeSlots[i] = uint16_t(groupCount - 1 - i);
    int32_t slot = -1;
    findOrAdd(kDummyName, &slot);
}

uint32_t QeRnLodGroupTable::findOrAdd(const char* name, int32_t* slot)
{
    if (name == nullptr || name[0] == '\0')
        name = kDummyName;
    for (uint32_t s = 0; s < groupCount; ++s) {
        QeRnLodGroup& g = groupRecords[s];
        // Stored names keep at most 31 characters, so only that many are compared; longer names
        // that agree in them share a group.
        if (g.id >= 0 && strncmp(g.name, name, sizeof(g.name) - 1) == 0) {
            ++g.referenceCount;
            *slot = int32_t(s);
            return 0;
        }
    }
    if (freeCount == 0)
        return 1;
    const uint16_t s = freeSlots[--freeCount];
    QeRnLodGroup& g = groupRecords[s];
    memset(g.name, 0, sizeof(g.name));
    strncpy(g.name, name, sizeof(g.name) - 1);
    g.id = int16_t(s);
    ++g.referenceCount;
    *slot = s;
    return 0;
}

QEerrno QeRnLodGroupTable::setPointOfInterestCount(uint32_t n)
{
    if (n == 0 || n == rowCount)
        return QE_OK;
    // Allocated first so that a failure leaves the old rows in use; on success their levels are
    // not carried over.
    int16_t* fresh = static_cast<int16_t*>(pool->allocate(n * groupCount * 2, 16));
    if (fresh == nullptr)
        return QE_ENOMEM;
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t s = 0; s < groupCount; ++s)
            fresh[r * groupCount + s] = -1;
        fresh[r * groupCount] = 0;
    }
    if (rows != nullptr)
        pool->deallocate(rows);
    rows = fresh;
    rowCount = n;
    return QE_OK;
}

void QeRnLodGroupTable::addMember(const float sphere[4], int32_t slot, int32_t level)
{
    if (level != 0 || slot < 0 || uint32_t(slot) >= groupCount)
        return;
    float* g = groupRecords[slot].sphere;
    // Measured before the centre moves below. A group at the origin with radius 2 and a member 10
    // away with radius 2 give a centre 5 away and a radius of 0.5 * (10 + 2 + 2) = 7.
    const float dx = sphere[0] - g[0], dy = sphere[1] - g[1], dz = sphere[2] - g[2];
    const float between = sqrtf(dx * dx + dy * dy + dz * dz);
    for (uint32_t i = 0; i < 3; ++i)
        g[i] = 0.5f * (g[i] + sphere[i]);
    g[3] = 0.5f * (between + g[3] + sphere[3]);
}

void QeRnLodGroupTable::selectLevels(const float eye[3], uint32_t poiIndex)
{
    if (poiIndex >= rowCount)
        return;
    int16_t* row = rows + poiIndex * groupCount;
    for (uint32_t s = 1; s < groupCount; ++s) {
        const QeRnLodGroup& g = groupRecords[s];
        if (g.id < 0)
            continue;
        const float dx = eye[0] - g.sphere[0], dy = eye[1] - g.sphere[1], dz = eye[2] - g.sphere[2];
        // Negative when the eye is inside the sphere. With ranges 50, 100 and 1e38, a d of 70
        // fails the first and takes level 1; the first hit ends the search, so a later level is
        // reached only if its range is larger.
        const float d = sqrtf(dx * dx + dy * dy + dz * dz) - g.sphere[3];
        const float* ranges = g.useSharedRanges != 0 ? sharedRanges : g.ranges;
        for (uint32_t j = 0; j < g.levelCount; ++j)
            if (d < ranges[j]) {
                row[g.id] = int16_t(j);
                break;
            }
    }
}

const int16_t* QeRnLodGroupTable::getRow(uint32_t poiIndex) const
{
    return rows != nullptr && poiIndex < rowCount ? rows + poiIndex * groupCount : nullptr;
}

} // namespace qevo
