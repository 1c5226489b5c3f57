// The tracker's lookups on the track space and the AI spline set, and its rays on physics.
#include "ai/AITrackSpaceTrackerWorld.h"

#include "ai/AISplineSet.h"
#include "ai/splines/AISpline.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

namespace game {

// Answers a spline tracker's lookups by forwarding them to the track space, the spline set and the
// physics world, giving no result where the needed one is null. A volume leads to a spline through
// the list it belongs to: the main list gives the main line, any other list the route spline whose
// entry volume lies in that same list. The shortcut lookup builds on that mapping, and both ray
// casts share one routine that copies a hit out.
TrackVolume* AITrackSpaceTrackerWorld::findVolumeAt(const qevo::QeVector4& point, TrackVolume* hint) const
{
    return space != nullptr ? space->findVolumeAt(point, hint, false) : nullptr;
}

bool AITrackSpaceTrackerWorld::mainSpline(AITrackerSplineEntry* out) const
{
    AISpline* main = splines != nullptr ? splines->getMainLine() : nullptr;
    if (main == nullptr)
        return false;
    *out = AITrackerSplineEntry{main, kTrackMain, 0};
    return true;
}

bool AITrackSpaceTrackerWorld::splineOfVolume(const TrackVolume* volume, AITrackerSplineEntry* out) const
{
    const TrackVolumeList* list = volume != nullptr ? volume->list : nullptr;
    if (list == nullptr || splines == nullptr)
        return false;
    if (list->kind == kTrackMain)
        return mainSpline(out);
    // A route's spline enters at one of the route's own volumes.
    const qevo::QeArray<AISpline*>& routes = list->kind == kTrackPit ? splines->getPitLanes() : splines->getShortcuts();
    // Lists are compared, not volumes, so any volume of a route finds the route's spline. The
    // first match wins, and a spline without an entry volume is passed over.
    for (uint32_t i = 0; i < routes.size(); ++i) {
        const TrackVolume* entry = routes[i]->getEntryVolume();
        if (entry != nullptr && entry->list == list) {
            *out = AITrackerSplineEntry{routes[i], list->kind, list->index};
            return true;
        }
    }
    return false;
}

bool AITrackSpaceTrackerWorld::shortcutAt(const TrackVolume* volume, AITrackerSplineEntry* out) const
{
    // Only branch 0 is looked at below; `out` is written only when the result is true.
    if (volume == nullptr || volume->outgoingBranches.isEmpty())
        return false;
    const TrackVolume* first = volume->outgoingBranches[0];
    return first != nullptr && first->list != nullptr && first->list->kind == kTrackShortcut &&
           splineOfVolume(first, out);
}

// `from` is a reference, so it is read after the cast in the caller's argument list has filled it.
// On a miss `out` keeps its old contents.
static bool copyHit(bool found, const qevo::QePhysicsRayHit& from, AITrackerRayHit* out)
{
    if (found) {
        out->point = qevo::QeVector4{from.point.x, from.point.y, from.point.z, 0.0f};
        out->normal = from.normal;
    }
    return found;
}

bool AITrackSpaceTrackerWorld::rayCastStatic(const qevo::QeVector4& from, const qevo::QeVector4& to,
                                             AITrackerRayHit* hit) const
{
    // The static cast is called on the class, so here the pointer only decides whether there is a
    // world to ask.
    if (physics == nullptr)
        return false;
    qevo::QePhysicsRayHit record;
    return copyHit(qevo::QePhysicsWorld::rayCastStatic(from.toPoint(), to.toPoint(), &record), record, hit);
}

bool AITrackSpaceTrackerWorld::rayCast(const qevo::QeVector4& from, const qevo::QeVector4& to, uint32_t filter,
                                       const void*, AITrackerRayHit* hit) const
{
    if (physics == nullptr)
        return false;
    qevo::QePhysicsRayHit record;
    return copyHit(physics->rayCast(from.toPoint(), to.toPoint(), &record, filter), record, hit);
}

} // namespace game
