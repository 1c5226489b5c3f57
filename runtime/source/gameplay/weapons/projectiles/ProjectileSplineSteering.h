// The spline steering of the energy and homing projectiles: where the projectile is along the
// track, a point the look-ahead further on (against the track when it may follow backwards), the
// ground under that point, and a steered velocity towards it; without a track under it, or
// launched against the track without leave to follow backwards, it flies by thrust. Once on the
// main route it searches the main route only; off it (a pit lane or shortcut) it follows that
// route's own spline and goes back to the main route within kRouteEndMargin of the route's end.
// The track is asked through `ProjectileTrack`: the race's form reads the track space's volume
// lists. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/projectiles/ProjectileSteering.h"

#include <cstdint>

namespace game {

class ProjectileWorld;

// Route kinds of a place: the main track, a pit lane, a shortcut.
enum ProjectileRouteKind : int32_t { kProjectileRouteMain = 0, kProjectileRoutePit = 1, kProjectileRouteShortcut = 2 };

// A place on the track: the main-track distance, the track's frame there and the route (a
// volume list) holding it, with the distance along that route's own spline. `volume` is also
// the hint of the next search.
struct ProjectileTrackPlace {
    const void* volume = nullptr;
    const void* route = nullptr;
    float distance = 0.0f;      // along the main track
    int32_t routeKind = kProjectileRouteMain;
    int32_t routeIndex = 0;
    uint8_t routeVip = 0;       // the route carries the "vip" flag
    float routeDistance = 0.0f; // along the route's own spline (the main track's distance on it)
    float routeLength = 0.0f;   // the route's length
    qevo::QeVector4 forward = {0.0f, 0.0f, 1.0f, 0.0f};
    qevo::QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
};

class ProjectileTrack {
public:
    virtual ~ProjectileTrack();
    // Fills *place for the position (place->volume is the hint); false outside every volume,
    // with place->volume cleared.
    virtual bool locate(const qevo::QeVector4& position, ProjectileTrackPlace* place) const = 0;
    // The track's point and frame at a main-track distance in [0, length).
    virtual bool frameAt(float distance, qevo::QeVector4* point, qevo::QeVector4* forward, qevo::QeVector4* up) const = 0;
    virtual float getLength() const = 0; // 0 without a main track
    // As `locate`, looking in the main route's volumes only when `mainOnly`, and filling the
    // route fields. The default knows the main route only.
    virtual bool locateOnRoute(const qevo::QeVector4& position, ProjectileTrackPlace* place, bool mainOnly) const;
    // The first volume after the place's volume (a route leaving there first, else the next
    // volume along), with `position` measured along that volume's route; false when none. The
    // default knows no successors.
    virtual bool successorPlace(const ProjectileTrackPlace& place, const qevo::QeVector4& position,
                                ProjectileTrackPlace* next) const;
    // The point and frame at a distance along the route of `place`; the default reads the main
    // track.
    virtual bool routeFrameAt(const ProjectileTrackPlace& place, float distance, qevo::QeVector4* point,
                              qevo::QeVector4* forward, qevo::QeVector4* up) const;
};

// The race's track: the main spline of the track space of layer 0; null before it is built.
const ProjectileTrack* raceProjectileTrack();

// The corner speed factor's values ("weapon_debug.homingprojectile.Cornering.*").
struct ProjectileCorneringTuning {
    float maximumLookahead = 0.0f;     // m at the reference speed
    float subdivideTriggerAngle = 0.0f; // degrees
    uint32_t subdivideSections = 0;
    float maximumSpeedModifier = 0.0f;
};
void loadProjectileCorneringTuning(ProjectileCorneringTuning* tuning);

struct SplineSteering {
    static constexpr float kCornerQueryOffset = 0.1f; // s of the last output ahead
    static constexpr float kRouteEndMargin = 10.0f;   // m before a side route's end

    // Clears the place and the three flags (launch, placement, reset).
    void reset();
    // Finds the volume at the launch position and whether the track runs against the launch
    // direction; outside every volume `reversed` keeps its value.
    void attachToTrack(const ProjectileTrack* track, const qevo::QeVector4& position,
                       const qevo::QeQuaternion& rotation);
    // One step: fills target, output, direction and cornerModifier; hands over to `thrust`
    // without a track place or when reversed without leave to follow backwards.
    void update(const ProjectileSteeringTuning& tuning, const ProjectileCorneringTuning& cornering,
                const ProjectileTrack* track, const ProjectileWorld* world, ThrustSteering& thrust, float dt,
                const qevo::QeVector4& position, const qevo::QeQuaternion& orientation,
                const qevo::QeVector4& velocity, bool inContact);
    // The kart the step heads for, whose pit lane or shortcut it follows; none: no kart.
    void followKart(const qevo::QeVector4& kartPosition)
    {
        followedKart = kartPosition;
        followsKart = 1;
    }
    void followNoKart() { followsKart = 0; }
    // Whether the last step followed the spline (false: it flew by thrust).
    bool followedSpline() const { return onSpline != 0; }

    ProjectileTrackPlace place;
    uint8_t onMainRoute = 0;     // searches the main route only; cleared at launch
    uint8_t reversed = 0;        // the track runs against the launch direction
    uint8_t followBackwards = 0; // it may follow the track against its direction
    uint8_t onSpline = 0;
    uint8_t groundFound = 0;
    uint8_t followsKart = 0;     // followedKart is the kart the projectile heads for
    float speed = 0.0f;          // the owner's speed limit this step
    float referenceSpeed = 0.0f; // scales the corner look-ahead
    float cornerModifier = 1.0f; // 1: no slow-down
    qevo::QeVector4 target = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 lookAheadPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 output = {0.0f, 0.0f, 0.0f, 0.0f}; // the steered velocity
    qevo::QeVector4 direction = {0.0f, 0.0f, 0.0f, 0.0f}; // the track direction followed
    qevo::QeVector4 followedKart = {0.0f, 0.0f, 0.0f, 1.0f};

private:
    // Finds the place: the main route only while on it, any route when that finds nothing.
    bool locateOnTrack(const ProjectileTrack& track, const qevo::QeVector4& position);
    // Onto the pit lane or shortcut the followed kart is on, when it leaves right after this
    // volume.
    void followKartsBranch(const ProjectileTrack& track, const qevo::QeVector4& position);
    // Within the margin of a side route's end: over to the main route at the point reached.
    bool leaveEndingSideRoute(const ProjectileTrack& track);
    float cornerSpeedModifier(const ProjectileCorneringTuning& cornering, const ProjectileTrack& track,
                              float trackSpeed) const;
};

} // namespace game
