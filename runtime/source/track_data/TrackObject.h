// Objects placed along a track (jumps, moving surfaces, obstacles, boost pads), grouped as the
// track's documents list them; the build records which volumes each one overlaps.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

struct GameValue;

enum TrackObjectType : int32_t { kTrackObjectJump = 0, kTrackObjectMovingSurface, kTrackObjectObstacle, kTrackObjectBoostPad };

struct alignas(16) TrackObject {
    qevo::QeMatrix4 frame;      // right, up, forward (w 0), position (w 1)
    qevo::QeVector4 dimensions; // the build's box has half-extents five times these
    int32_t type;
    // Live values of the object's template, in the order of trackObjectValueName; null unbound.
    GameValue* values[5] = {};
};

// Value i of a type: Jump aiAvoid, minimumSpeed, boostRequired, linksToShortcut, linksToPickup;
// Moving Surface aiAvoid, minimumSpeed, linksToShortcut, linksToPickup; Obstacle aiAvoid,
// destructible, boostRequired; Boost Pad none. Null past the type's last.
const char* trackObjectValueName(int32_t type, uint32_t i);
const char* trackObjectTypeName(int32_t type); // "Jump" ... "Boost Pad"; null otherwise

struct TrackObjectGroup {
    explicit TrackObjectGroup(qevo::QeIAllocPool& pool) : objects(pool) {}
    int32_t declaredCount = 0;
    qevo::QeArray<TrackObject> objects;
};

} // namespace game
