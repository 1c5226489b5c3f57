// What the teleport kind reads of the track: the main track's length, where it is unsafe to
// reappear, and the frame at a track distance. Track distances here are race distances (laps
// times the length plus the distance in the lap); the track wraps them. The game's form answers
// from the track space's main track; tests give their own. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class TrackSpace;

class TeleportTrack {
public:
    static constexpr uint32_t kMaxSafeSteps = 1000; // volumes stepped past looking for safe ground

    virtual ~TeleportTrack();
    // The main track's length; 0 without a track (nothing else is then asked).
    virtual float getLength() const = 0;
    // The stretch [from, from + length) meets a volume that is unsafe to reappear in.
    virtual bool isPathUnsafe(float from, float length) const = 0;
    // The start of the first volume at or after `distance` that is safe to reappear in (at most
    // kMaxSafeSteps volumes on); `distance` itself when its volume is safe or none is found.
    virtual float firstSafeDistance(float distance) const = 0;
    // The track's frame at the distance (rows side, up, forward, position); false without one.
    virtual bool frameAt(float distance, qevo::QeMatrix4* out) const = 0;
};

// The track space's main track.
class TrackSpaceTeleportTrack final : public TeleportTrack {
public:
    explicit TrackSpaceTeleportTrack(const TrackSpace* space) : space(space) {}
    float getLength() const override;
    bool isPathUnsafe(float from, float length) const override;
    float firstSafeDistance(float distance) const override;
    bool frameAt(float distance, qevo::QeMatrix4* out) const override;

private:
    const TrackSpace* space; // not owned; null: no track
};

} // namespace game
