// The volumes of one track spline (main track, pit lane or shortcut) in order along it, with
// the values that map distance along a branch to distance along the main track.
#pragma once
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class AISpline;
class TrackSpace;
class TrackSplineRef;
class TrackSpaceProperty;
class TrackVolume;

// Spline kinds shared by lists, splines and queries; -1 marks an unrecognised list.
enum TrackSplineKind : int32_t { kTrackKindUnknown = -1, kTrackMain = 0, kTrackPit = 1, kTrackShortcut = 2 };

enum TrackSplineFlag : uint32_t {
    kSplineMain = 1u << 0,
    kSplineBoost = 1u << 1,
    kSplineBoost2 = 1u << 2,
    kSplineVip = 1u << 3,
    kSplineContainsVip = 1u << 4,
    kSplineAiRecovery = 1u << 5,
    kSplineExcludeFromRequirements = 1u << 6,
};

class TrackVolumeList {
public:
    TrackVolumeList(qevo::QeIAllocPool& pool, TrackSpace* owner, int32_t kind, int32_t index);
    ~TrackVolumeList(); // destroys its volumes
    TrackVolumeList(const TrackVolumeList&) = delete;
    TrackVolumeList& operator=(const TrackVolumeList&) = delete;

    // "main", "pit", "shortcut" for kinds 0 to 2; "unknown" otherwise.
    const char* getKindName() const;
    // Appends an owned volume. Main-track ids become list positions: the distance mapping
    // indexes the list by id, so an id given by a document is not trusted. 12 when full; 34
    // past the 16-bit ids of the main track.
    qevo::QEerrno appendVolume(TrackVolume* volume);
    // Links neighbours, builds planes, lengths and start distances (build step 2).
    void linkVolumes();
    uint32_t getVolumeCount() const { return volumes.size(); }
    TrackVolume* getVolume(uint32_t i) const { return volumes[i]; }
    bool hasFlag(TrackSplineFlag flag) const { return (splineFlags & flag) != 0; }
    bool hasPropertyFlag(uint32_t volumeFlag) const { return ((propertyFlags >> volumeFlag) & 1u) != 0; }

    TrackSpace* owner;
    int32_t kind;
    int32_t index;
    int32_t declaredCount;
    int32_t startVolumeId;
    int32_t endVolumeId;
    float startDistance;  // main-track distance where a branch leaves (main: 0)
    float endDistance;    // where it rejoins (main: the main length)
    float distanceRatio;  // main-track distance per unit of branch distance
    bool crossesStartLine;
    float crossingDistance;
    float ratioBeforeCrossing;
    float ratioAfterCrossing;
    TrackVolume* firstOffMain;
    TrackVolume* lastOffMain;
    uint32_t splineFlags;   // TrackSplineFlag bits
    uint32_t propertyFlags; // bit per TrackVolumeFlag of the first five
    qevo::QeArray<TrackVolume*> volumes; // owned, in order along the spline
    qevo::QeArray<TrackSpaceProperty*> properties; // owned
    const TrackSplineRef* trackSpline;   // not owned (the spline set's)
    AISpline* powerupSpline;             // not owned
    const TrackSplineRef* aiSplineRef;   // not owned

private:
    qevo::QeIAllocPool* pool;
};

} // namespace game
