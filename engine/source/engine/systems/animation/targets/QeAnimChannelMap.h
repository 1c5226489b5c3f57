// Maps the animation targets share between every component that plays the same clip: a channel
// map gives each value of a target row its slot (values naming the same channel share one, slots
// numbered in order of first appearance); a property map gives each slot its entry in a property
// target's list. Maps are interned in one process-wide list: an equal map is shared and counted,
// the last release frees it. The list and the counts are guarded by the animation binding lock.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"

#include <cstdint>

namespace qevo {

struct QeAnimMap {
    uint32_t refs;     // under the binding lock
    uint32_t count;    // entries
    int32_t maxValue;  // largest entry; -1 for an empty map
    int32_t* values;   // count entries
    QeAnimMap* next;   // interned list
};

// The interned map of `count` values, holding one reference; null with 12 recorded when out of
// memory. The caller holds the binding lock.
QeAnimMap* qeAnimMapInternLocked(const int32_t* values, uint32_t count);
// The channel map of one target row, holding one reference (takes the lock); null with 12.
QeAnimMap* qeAnimChannelMapAcquire(const QeKeyframeTargetList& list, uint32_t row);
void qeAnimMapRelease(QeAnimMap* map); // takes the lock; null is ignored
uint32_t qeAnimMapLiveCount();         // interned maps, for tests and debug display

// Slots of a row: max slot + 1; 0 without a map.
inline uint32_t qeAnimMapSlotCount(const QeAnimMap* map)
{
    return map != nullptr ? uint32_t(map->maxValue + 1) : 0;
}

// Walks the values of a target row in slot order with the semantic kind and name of each.
struct QeAnimRowCursor {
    explicit QeAnimRowCursor(const QeKeyframeTargetList::Row* r) : row(r) {}
    bool next(uint32_t* kind, int32_t* semantic)
    {
        while (row != nullptr && set < row->count) {
            const QeKeyframeSemanticSet& s = *row->sets[set];
            if (name < s.names.size()) {
                *kind = s.kind;
                *semantic = s.names[name++];
                ++index;
                return true;
            }
            ++set;
            name = 0;
        }
        return false;
    }
    uint32_t value() const { return index - 1; } // the value next() gave last

    const QeKeyframeTargetList::Row* row;
    uint32_t set = 0;
    uint32_t name = 0;
    uint32_t index = 0;
};

} // namespace qevo
