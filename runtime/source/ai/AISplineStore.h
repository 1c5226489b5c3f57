// The computer drivers' splines and the latch that prepares them once per track: the track's
// AI splines, its pit-lane and its shortcut splines. Preparation starts when both the AI spline
// set and the route set exist, runs a step a frame, and may start again only after both sets
// have been freed. Owned by the AI world system; update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class AISpline;

enum AISplinePreparationState : uint32_t {
    kPreparationIdle = 0,
    kPreparationWaiting = 1,   // one set exists
    kPreparationPreparing = 2, // both exist; a step a frame
    kPreparationPrepared = 3,
    kPreparationLeaving = 4, // a set was freed; waits for the other
};

class AISplineStore {
public:
    static constexpr uint32_t kMaxAiSplines = 16;
    static constexpr uint32_t kMaxPitLaneSplines = 4;  // "pitlane_%02u"
    static constexpr uint32_t kMaxShortcutSplines = 15; // "shortcut_%02u"
    static constexpr uint32_t kMaxWork = 35;
    static constexpr uint32_t kSegmentAdvance = 5; // segments a step moves on
    static constexpr uint32_t kSegmentsPerStep = 6; // a step overlaps the next by one segment

    explicit AISplineStore(qevo::QeIAllocPool& pool);

    // Called once a frame: moves the latch by the flags (at most one state a call).
    void updatePreparation();
    // One step of the spline at the work index (its distances summed again when it starts): the
    // cells and turns of kSegmentsPerStep segments, then kSegmentAdvance segments on; sets the
    // prepared flag once the work list is done.
    void prepareStep();
    // Takes a spline that is about to be destroyed out of the work list, keeping the step on the
    // spline it was at.
    void forget(AISpline* spline);

    qevo::QeArray<AISpline*> aiSplines;       // not owned
    qevo::QeArray<AISpline*> pitLaneSplines;  // not owned
    qevo::QeArray<AISpline*> shortcutSplines; // not owned
    qevo::QeArray<AISpline*> work;            // the lists in order while preparing
    uint32_t workIndex = 0;
    uint32_t segmentOffset = 0;
    uint8_t splinesLoaded = 0; // the AI spline document has been read
    uint8_t routesBuilt = 0;   // the pit-lane and shortcut splines exist
    uint8_t prepared = 0;
    uint32_t state = kPreparationIdle; // AISplinePreparationState; any other value stays

private:
    void beginPreparation();
    void endPreparation();
};

} // namespace game
