// Names in the track's documents: the kind, index and secondary index a spline or volume-list
// name gives, and the name table that properties naming world objects intern into. The table
// belongs to whoever loads the track (the loading job until the load is announced); it has no
// lock, so one thread at a time.
#pragma once
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

// Kind by prefix: "main" 0, "pit" 1, "shortcut" 2; -1 otherwise (and for null).
int32_t trackKindOfName(const char* name);
// Index for a list of that kind: 0 for the main track, else the second "_" token as a decimal
// number (0 when there is none).
int32_t trackIndexOfName(const char* name, int32_t kind);
// Power-up splines: "main_secondary_1" gives 1, "pit_0_secondary_2" gives 2; -1 otherwise.
int32_t parseTrackSecondaryIndex(const char* name, int32_t kind);

class TrackSpaceNameTable {
public:
    static constexpr uint32_t kNameBytes = 64;
    static constexpr uint32_t kMaxNames = 4096; // documents name a handful of objects

    explicit TrackSpaceNameTable(qevo::QeIAllocPool& pool);

    // Index of the name (any case, ASCII only), appended when new and cut to 63 characters;
    // -1 for a null name or a full table.
    int32_t internName(const char* name);
    const char* getName(int32_t index) const; // null out of range
    uint32_t getCount() const { return names.size(); }
    void clear();

private:
    struct Name {
        char text[kNameBytes];
    };
    qevo::QeArray<Name> names;
};

} // namespace game
