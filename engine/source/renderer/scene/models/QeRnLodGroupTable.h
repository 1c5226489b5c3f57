// LOD groups: sets of models (the sections of a track, say) that switch their level together.
// Slot 0 is the dummy group, always at level 0. Each frame every other group's level is chosen
// per point-of-interest camera from its distance to the eye minus the group's radius; a model
// that belongs to a group is drawn only in the views whose row has the group at the model's
// level. Slots are taken by registrations and only come back with a reset. Render thread only;
// visibility jobs read one bound row.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

struct QeRnLodGroup {
    char name[32];
    int16_t id;          // the slot; -1 free
    uint16_t levelCount;
    float* ranges;       // levelCount floats: the group's own block of the range array
    uint8_t useSharedRanges;
    uint32_t referenceCount;
    float sphere[4];     // centre and radius of the level-0 members
};

class QeRnLodGroupTable {
public:
    // `groups` slots of `levels` ranges; `maxLodLevels` becomes the level limit of members.
    // Ends with a reset. Null without memory or with 0 groups or levels.
    static QeRnLodGroupTable* create(QeIAllocPool& pool, uint32_t groups, uint32_t levels, uint32_t maxLodLevels);
    static void destroy(QeRnLodGroupTable* table); // accepts null

    // Every slot free, ranges 1e38, levels -1; then slot 0 becomes "___Dummy_Lod_Group___".
    void reset();
    // An empty name means the dummy group. 0 with *slot set (a new name takes the next free
    // slot); 1 when no slot is free. The group's reference count rises.
    uint32_t findOrAdd(const char* name, int32_t* slot);
    // n rows of levels (n != row count, n != 0): every entry -1, the dummy group's 0. 12 without
    // memory (the old rows stay).
    QEerrno setPointOfInterestCount(uint32_t n);
    // Level-0 members widen the group's sphere; other levels are ignored.
    void addMember(const float sphere[4], int32_t slot, int32_t level);
    // The row of `poiIndex` takes, per group with an id, the first level whose range exceeds the
    // eye's distance to the group's sphere; groups beyond every range keep their level.
    void selectLevels(const float eye[3], uint32_t poiIndex);
    // The first value of the shared ranges (the option "lodGroupRange").
    void setSharedRange(float value) { sharedRanges[0] = value; }

    const int16_t* getRow(uint32_t poiIndex) const; // null without rows or past them
    QeRnLodGroup* getGroup(uint32_t slot) { return slot < groupCount ? &groupRecords[slot] : nullptr; }
    float* getSharedRanges() { return sharedRanges; }
    uint32_t getGroupCount() const { return groupCount; }
    uint32_t getLevelCount() const { return levelCount; }
    uint32_t getMaxLodLevels() const { return maxLodLevels; }
    uint32_t getRowCount() const { return rowCount; }

private:
    QeRnLodGroupTable() = default;

    QeIAllocPool* pool = nullptr;
    uint32_t groupCount = 0, levelCount = 0, maxLodLevels = 0;
    QeRnLodGroup* groupRecords = nullptr;
    float* sharedRanges = nullptr; // (groups + 1) x levels: the shared block, then one per slot
    uint16_t* freeSlots = nullptr; // a stack, lowest slot on top
    uint32_t freeCount = 0;
    int16_t* rows = nullptr;       // rowCount x groupCount
    uint32_t rowCount = 0;
};

} // namespace qevo
