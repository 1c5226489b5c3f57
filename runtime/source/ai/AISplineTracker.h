// The spline tracker of the weapons that drive along the track by themselves (the bottle rocket,
// the safety car): which AI spline the owner is on, where along it, and the velocity that takes
// it to a point ahead; it joins a spline, rides shortcuts and returns to the racing line, follows
// a jump path and keeps a sideways offset toward a follow target. A plain member of its owner;
// it owns nothing it points at. Update thread only.
#pragma once
#include "ai/AIValues.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class AISpline;
class PathSpline;
class TrackVolume;
struct SplineQuery;
struct SplineSample;

// An AI spline as the track space offers it: the spline and the (kind, index) of its volume list
// (kind 0 index 0 the racing line).
struct AITrackerSplineEntry {
    AISpline* spline = nullptr;
    int32_t kind = 0;
    int32_t index = -1;
};

struct AITrackerRayHit {
    qevo::QeVector4 point;
    qevo::QeVector4 normal;
};

// What the tracker needs of the track space and of physics; the game's is
// AITrackSpaceTrackerWorld, tests give their own.
class AISplineTrackerWorld {
public:
    // The volume holding the point, searched from `hint` first (null: no hint); null when none.
    virtual TrackVolume* findVolumeAt(const qevo::QeVector4& point, TrackVolume* hint) const = 0;
    // The AI spline of the volume's list; false when it has none.
    virtual bool splineOfVolume(const TrackVolume* volume, AITrackerSplineEntry* out) const = 0;
    // The racing line; false without one.
    virtual bool mainSpline(AITrackerSplineEntry* out) const = 0;
    // The shortcut whose entry the volume links to; false when it links to none.
    virtual bool shortcutAt(const TrackVolume* volume, AITrackerSplineEntry* out) const = 0;
    // Static ground only, or (filter) static and world geometry with `ignore` left out; the
    // nearest hit.
    virtual bool rayCastStatic(const qevo::QeVector4& from, const qevo::QeVector4& to, AITrackerRayHit* hit) const = 0;
    virtual bool rayCast(const qevo::QeVector4& from, const qevo::QeVector4& to, uint32_t filter, const void* ignore,
                         AITrackerRayHit* hit) const = 0;

protected:
    ~AISplineTrackerWorld() = default;
};

class AISplineTracker {
public:
    static constexpr float kNoSplineSpeed = 70.0f;  // m/s along the forward axis without a spline
    static constexpr float kNoOffset = 1.0e38f;     // a follow memory that holds no offset yet
    static constexpr float kAcceptRadius = 0.25f;   // m; projections accept within this
    static constexpr uint32_t kJoinRays = 5;        // tries to see the join point
    static constexpr float kGroundRayReach = 5.0f;  // m above and below the point ahead
    static constexpr uint32_t kProbeFilter = 9;     // static grid and world geometry
    static constexpr uint32_t kGroundFilter = 3;

    // The tuning, bound by loadValues and copied by refreshValues (0 when missing).
    enum Value : uint32_t {
        kJoinLookahead, kVelocityLookahead, kFeelerDepth, kTargetAboveGroundDist, kOnSplineThreshold,
        kSamplePointOffset, kJumpSplineOvershoot, kValueCount
    };
    static const char* const kValueKeys[kValueCount];

    // Every field cleared, the transforms identity, the follow memory empty; then loadValues.
    // `world` is not owned and outlives the tracker.
    explicit AISplineTracker(const AISplineTrackerWorld* world);

    // The world a pooled owner rides in this race (not owned; null: the tracker stays invalid).
    void setWorld(const AISplineTrackerWorld* trackerWorld) { world = trackerWorld; }
    void loadValues();    // binds the references once, then refreshValues
    void refreshValues(); // copies the values into the cache

    // Puts the tracker on the spline under the transform: the point joinLookahead ahead, pulled
    // back while a static ray from the eye point is blocked. Without a volume or spline the
    // tracker is invalid and its velocity is kNoSplineSpeed along the forward axis.
    void joinSpline(const qevo::QeMatrix4& transform);
    // The sample point joinLookahead ahead of the transform; false when it could not be sampled.
    bool sampleAhead(const qevo::QeMatrix4& transform);
    // Onto the racing line unless already on it.
    void resetToMainSpline();
    // Unit direction from the tracker's position to the ground above or below a point one unit
    // along the spline; the spline's tangent when no ground is within reach.
    qevo::QeVector4 groundDirection() const;
    // Follows `path` until the projection passes the path's end by the jump overshoot; the
    // update's jump velocity is the path's length over `time` (the trigger's value).
    void startPathFollow(const PathSpline* path, float time);
    // The sideways part of the transform's position from its projection on the spline, the point
    // first kept 3 m inside the volume's side planes (null: no volume, world up).
    qevo::QeVector4 splineLateralOffset(const qevo::QeMatrix4& transform, const TrackVolume* volume) const;
    // The follow target of the sideways offset; `blend` is clamped to 0..1.
    void setFollowTarget(const qevo::QeMatrix4& target, float edgeDistance, float blend);
    void clearFollowTarget() { following = false; }
    // The spline's frame at `distance` (identity rotation without a volume there).
    qevo::QeMatrix4 frameAtDistance(float distance) const;
    float distanceAlongSpline(const qevo::QeMatrix4& transform) const;

    // Once a frame after joinSpline: the desired velocity (a unit direction × speed), the target
    // point, the side normal and the squared sideways distance.
    void update(const qevo::QeMatrix4& transform, float speed);
    // The update's ground probe: stores and returns the point the velocity aims at.
    qevo::QeVector4 probeGroundTarget();

    float getValue(Value which) const { return cached[which]; }
    // The distance ahead the next join aims at (the owner's launch surface decides it).
    void setJoinLookahead(float distance) { cached[kJoinLookahead] = distance; }

    // Outputs.
    qevo::QeVector4 desiredVelocity;
    qevo::QeVector4 targetPoint;
    qevo::QeVector4 sideNormal;     // at the owner's projection, toward the owner
    float sidewaysDistanceSqr = 0.0f;
    qevo::QeVector4 jumpVelocity;

    // State.
    bool valid = false;    // the last join found a spline
    bool joined = false;   // the owner reached the join point (on the spline)
    bool suspended = false; // the update does nothing
    bool shortcutsAllowed = false;
    bool deepProbe = false;
    bool freeSteering = false;
    bool switchedToMain = false;
    bool following = false;
    const void* owner = nullptr; // left out of every ray cast
    AISpline* spline = nullptr;
    int32_t splineKind = 0;
    int32_t splineIndex = -1;
    TrackVolume* volume = nullptr; // the current volume, the search hint
    qevo::QeVector4 samplePoint;   // the join point, then the sample ahead
    float sampleDistance = 0.0f;
    qevo::QeVector4 sampleNormal;
    qevo::QeVector4 sampleUp;
    qevo::QeVector4 offsetAxis;
    qevo::QeVector4 currentOffset;
    qevo::QeVector4 followMemory; // the previous offset; kNoOffset in x: none yet
    qevo::QeMatrix4 followTarget;
    float followEdgeDistance = 0.0f;
    float followBlend = 0.0f;
    qevo::QeMatrix4 trackerTransform;
    float speed = 0.0f;
    qevo::QeVector4 groundPoint;
    qevo::QeVector4 probeTarget;
    const PathSpline* path = nullptr;
    float pathTime = 0.0f;
    float pathEndDistance = 0.0f;

private:
    bool project(const qevo::QeVector4& position, const TrackVolume* cell, SplineSample* out) const;
    bool projectOn(const AISpline& on, const qevo::QeVector4& position, const TrackVolume* cell, SplineSample* out) const;
    float distanceAheadWithWrap(const qevo::QeVector4& position);
    void setSample(const SplineSample& sample);
    void useEntry(const AITrackerSplineEntry& entry);
    void pullJoinPointInSight(const qevo::QeMatrix4& transform);
    void sideCorrection(const SplineSample& sample);
    qevo::QeVector4 offsetToward(const qevo::QeVector4& target, const qevo::QeVector4& onSpline);
    void updateJump();
    void updateJoining();
    void keepFollowTargetInside(const TrackVolume* around);
    float changeSplineAhead(float lookAhead);

    const AISplineTrackerWorld* world;
    AIValueRef refs[kValueCount];
    float cached[kValueCount] = {};
    bool valuesBound = false;
};

} // namespace game
