// The spline steering of the energy and homing projectiles: where the projectile is along the
// track, a point the look-ahead further on (against the track when it may follow backwards), the
// ground under that point, and a steered velocity towards it; without a track under it, or
// launched against the track without leave to follow backwards, it flies by thrust. The track
// is asked through `ProjectileTrack`: the race's form reads the track space's main spline.
// Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/projectiles/ProjectileSteering.h"

#include <cstdint>

namespace game {

class ProjectileWorld;

// A place on the track: the main-track distance, the track's frame there and the route (a
// volume list) holding it. `volume` is also the hint of the next search.
struct ProjectileTrackPlace {
    const void* volume = nullptr;
    const void* route = nullptr;
    float distance = 0.0f;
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
    // Whether the last step followed the spline (false: it flew by thrust).
    bool followedSpline() const { return onSpline != 0; }

    ProjectileTrackPlace place;
    uint8_t mainTrackOnly = 0;
    uint8_t reversed = 0;        // the track runs against the launch direction
    uint8_t followBackwards = 0; // it may follow the track against its direction
    uint8_t onSpline = 0;
    uint8_t groundFound = 0;
    float speed = 0.0f;          // the owner's speed limit this step
    float referenceSpeed = 0.0f; // scales the corner look-ahead
    float cornerModifier = 1.0f; // 1: no slow-down
    qevo::QeVector4 target = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 lookAheadPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 output = {0.0f, 0.0f, 0.0f, 0.0f}; // the steered velocity
    qevo::QeVector4 direction = {0.0f, 0.0f, 0.0f, 0.0f}; // the track direction followed

private:
    float cornerSpeedModifier(const ProjectileCorneringTuning& cornering, const ProjectileTrack& track,
                              float trackSpeed) const;
};

} // namespace game
