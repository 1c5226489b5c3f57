// The spline tracker's view of a race: the track space's volumes, the AI world's splines for
// them (the racing line on the main track, a route's own spline on a pit lane or shortcut) and
// the physics world's rays. Everything it points at is not owned and outlives it.
#pragma once
#include "ai/AISplineTracker.h"

namespace qevo {
class QePhysicsWorld;
}

namespace game {

class AISplineSet;
class TrackSpace;

class AITrackSpaceTrackerWorld final : public AISplineTrackerWorld {
public:
    // Any of them may be null: no volumes, no splines, no ray hits.
    AITrackSpaceTrackerWorld(const TrackSpace* space, const AISplineSet* splines, const qevo::QePhysicsWorld* physics)
        : space(space), splines(splines), physics(physics)
    {
    }

    TrackVolume* findVolumeAt(const qevo::QeVector4& point, TrackVolume* hint) const override;
    bool splineOfVolume(const TrackVolume* volume, AITrackerSplineEntry* out) const override;
    bool mainSpline(AITrackerSplineEntry* out) const override;
    // The first branch leaving the volume, when it is a shortcut with a spline.
    bool shortcutAt(const TrackVolume* volume, AITrackerSplineEntry* out) const override;
    bool rayCastStatic(const qevo::QeVector4& from, const qevo::QeVector4& to, AITrackerRayHit* hit) const override;
    // The owner is not told apart: the physics world's rays take no exclusion.
    bool rayCast(const qevo::QeVector4& from, const qevo::QeVector4& to, uint32_t filter, const void* ignore,
                 AITrackerRayHit* hit) const override;

private:
    const TrackSpace* space;
    const AISplineSet* splines;
    const qevo::QePhysicsWorld* physics;
};

} // namespace game
