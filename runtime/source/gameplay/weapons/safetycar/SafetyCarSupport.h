// What the safety car is made of besides its chase: its values, the timed events of its
// animation network (the disappear and reappear animations hide and show its parts and end two
// of its states), and the follower that keeps it on the track's main spline at a sideways
// offset. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/types/TrapSupport.h"

#include <cstdint>

namespace game {

class PathSpline;
class ProjectileTrack;

struct SafetyCarTuning {
    float teleportTimer = 0.0f;        // s of InitialTravel before the teleport charges
    float leadDist = 0.0f;             // m kept ahead of the leader (and of the user at first)
    float teleportRearDistance = 0.0f; // m; a leader closer ahead is chased, not skipped to
    float acceleration = 0.0f;         // per second, the states' speed approach
    float velocityBlend = 0.0f;        // per second
    float offsetBlend = 0.0f;          // per second, the sideways following
    float minimumEdgeDist = 0.0f;      // m kept from the track's sides when following sideways
    float minimumCatchupTime = 0.0f;   // s of Catchup before a teleport may start
    float groundDistance = 0.0f;       // m above the ground
    float effectRange = 0.0f;          // m along the track of the slow zone
    float collisionForce = 0.0f;       // push on a touched kart
    float soundObjectSize = 0.0f;
    TrapCurve speedRamp;               // top-speed factor over closeness 0 (far) to 1 (at the car)
    uint8_t debugTextOn = 0;
};
// Reads every "weapon.safetycar.*" value (a missing one reads as 0).
void loadSafetyCarTuning(SafetyCarTuning* tuning);

// The parts of the car the animations hide and show, as bits.
enum SafetyCarPart : uint32_t {
    kSafetyCarTyres = 0x1,         // meshes "tyres" and "wheels"
    kSafetyCarBody = 0x2,          // mesh "main_body"
    kSafetyCarSteeringWheel = 0x4, // mesh "steering_wheel"
    kSafetyCarDriver = 0x8,
    kSafetyCarHelmet = 0x10,
};

// The car's animation network: request 3 plays the disappear animation, request 4 the reappear
// animation, each raising its events at set times; requests 1 and 2 (left the ground, touched
// down) play no events and leave a running animation alone. A new request 3 or 4 replaces the
// running one.
class SafetyCarAnimation {
public:
    enum Request : uint32_t { kLeftGround = 1, kTouchedDown = 2, kDisappear = 3, kReappear = 4 };
    enum Event : uint32_t {
        kHideTyres = 161, kHideBody = 167, kHideSteeringWheel = 170, kHideDriver = 172, kHideHelmet = 173,
        kShowTyres = 174, kShowBody = 180, kShowSteeringWheel = 183, kShowDriver = 185, kShowHelmet = 186,
    };
    static constexpr uint32_t kEventsPerAnimation = 5;
    static constexpr float kEventTimes[kEventsPerAnimation] = {0.3f, 0.6f, 0.9f, 1.2f, 1.5f};

    void sendRequest(uint32_t request);
    void stop() { playing = 0; }
    // Moves the animation on; the events whose time has come are written to `out` (at most
    // kEventsPerAnimation); how many.
    uint32_t advance(float dt, uint32_t* out);
    uint32_t getLastRequest() const { return lastRequest; }
    uint32_t getGroundRequest() const { return groundRequest; }
    bool isPlaying() const { return playing != 0; }

private:
    const uint32_t* events = nullptr;
    float time = 0.0f;
    uint32_t next = 0;
    uint32_t lastRequest = 0;
    uint32_t groundRequest = 0;
    uint8_t playing = 0;
};

// What the safety cars did this race, for the headless race's statistics: the states entered
// in order with their race times (and the animation event that asked for them), teleports,
// touches and the karts the slow zone reached.
struct SafetyCarFigures {
    static constexpr uint32_t kTraceEntries = 64;
    struct Entry {
        float time;
        int32_t state;
        uint32_t event; // 173 or 186 when an animation event asked for the state; else 0
        bool hasLeader;
        float leaderGap; // the leader's race distance less the car's, m (below 0: the car leads)
    };
    uint32_t launches = 0;
    uint32_t renewals = 0;
    uint32_t teleports = 0;
    uint32_t pushes = 0;
    uint32_t hits = 0;
    uint32_t weaponsEnded = 0;
    uint32_t kartsSlowed = 0;  // each kart once per car
    uint32_t slowedFrames = 0; // kart-frames under a factor below 1
    uint32_t jumps = 0;        // spline-jump paths a car took
    uint32_t stateEntries[7] = {};
    // Over every update in Ahead: the smallest lead over the leader (race distance; below 0 the
    // leader has passed and Catchup follows), when it was seen, the car's and the leader's
    // speeds then, and the fastest leader.
    uint32_t aheadUpdates = 0;
    float closestLead = 0.0f;
    float closestLeadTime = 0.0f;
    float closestCarSpeed = 0.0f;    // m/s
    float closestLeaderSpeed = 0.0f; // m/s
    float fastestLeader = 0.0f;      // m/s
    Entry trace[kTraceEntries] = {};
    uint32_t traceCount = 0;
    uint32_t lastEvent = 0;
};

// The car's spline follower over the track's main spline: where the car is along it, a desired
// velocity toward a point ahead at the followed sideways offset, the frame at a distance, and
// the sideways distance from the spline. A track of no length leaves it invalid.
struct SafetyCarFollower {
    static constexpr float kLookAhead = 7.5f; // m along the spline

    void reset();
    // Onto the spline under the position.
    void attach(const ProjectileTrack* track, const qevo::QeVector4& position);
    // The desired velocity toward the point ahead at `speed`; fills side normal and sideways
    // distance.
    void update(const ProjectileTrack* track, const qevo::QeVector4& position, float speed);
    // The spline's frame (rows side, up, forward, position) at a distance, wrapped into the lap.
    bool frameAtDistance(const ProjectileTrack* track, float distance, qevo::QeMatrix4* out) const;
    // The sideways offset of a point from its place on the spline, along the spline's side axis.
    float sidewaysOffsetOf(const ProjectileTrack* track, const qevo::QeVector4& point) const;
    // Follows the target's sideways offset, kept `edgeDistance` inside `halfWidth`; blend 0..1.
    void setOverrideTarget(const ProjectileTrack* track, const qevo::QeVector4& target, float edgeDistance, float blend);

    static constexpr float kHalfWidth = 6.0f; // m of track either side of the spline
    static constexpr float kPathStep = 0.02f;  // of the path, between the points its heading is taken from

    // A spline jump's path, flown in `time` s at the path's length over that time; a time of 0
    // or less ends the path at once.
    void startPath(const PathSpline* followed, float time);
    // The flight velocity for the frame (jumpVelocity); the path is done once its time is up.
    void advancePath(float dt);

    uint8_t valid = 0;
    uint8_t overrideActive = 1; // the sideways following applies
    uint8_t jumpPath = 0;       // on a jump path
    const PathSpline* path = nullptr; // not owned; the trigger's, null when none
    float pathTime = 0.0f;      // s the path is flown in
    float pathElapsed = 0.0f;   // s of it flown
    qevo::QeVector4 jumpVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    const void* volume = nullptr; // the search hint
    float distance = 0.0f;      // along the spline, in the lap
    float offset = 0.0f;        // the sideways offset followed
    qevo::QeVector4 desiredVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 targetPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 sideNormal = {0.0f, 0.0f, 0.0f, 0.0f}; // from the spline toward the car
    float sidewaysDistanceSqr = 0.0f;
};

} // namespace game
