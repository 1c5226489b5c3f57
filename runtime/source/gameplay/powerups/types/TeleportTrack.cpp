// The teleport's view of the track space's main track.
#include "gameplay/powerups/types/TeleportTrack.h"

#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

namespace game {

TeleportTrack::~TeleportTrack() = default;

namespace {

// Brings a race distance into one lap. fmod keeps the sign, so a negative rest gets a length
// added: on a 1000 m track 2300 gives 300 and -30 gives 970. The negated test also catches a NaN
// length.
float wrapInto(float distance, float length)
{
    if (!(length > 0.0f) || !std::isfinite(distance))
        return 0.0f;
    const float wrapped = std::fmod(distance, length);
    return wrapped < 0.0f ? wrapped + length : wrapped;
}

} // namespace

float TrackSpaceTeleportTrack::getLength() const
{
    return space != nullptr ? space->getMainLength() : 0.0f;
}

bool TrackSpaceTeleportTrack::isPathUnsafe(float from, float length) const
{
    const float trackLength = getLength();
    // Also the null check for space, as getLength gives 0 without one.
    if (!(trackLength > 0.0f))
        return false;
    TrackVolume* volume = space->findVolumeAtDistance(wrapInto(from, trackLength), nullptr);
    float walked = 0.0f;
    for (uint32_t step = 0; volume != nullptr && step < kMaxSafeSteps; ++step) {
        if (volume->isUnsafeToMaterialise())
            return true;
        walked += volume->length;
        // A volume without length would not advance the walk, so it ends there.
        if (walked >= length || !(volume->length > 0.0f))
            break;
        volume = volume->next;
    }
    return false;
}

float TrackSpaceTeleportTrack::firstSafeDistance(float distance) const
{
    const float trackLength = getLength();
    if (!(trackLength > 0.0f))
        return distance;
    // The whole laps are set aside and added back to the result, which stays a race distance.
    const float laps = distance - wrapInto(distance, trackLength);
    TrackVolume* volume = space->findVolumeAtDistance(wrapInto(distance, trackLength), nullptr);
    if (volume == nullptr || !volume->isUnsafeToMaterialise())
        return distance;
    const float start = volume->startDistance;
    for (uint32_t step = 0; volume != nullptr && step < kMaxSafeSteps; ++step) {
        // A start before the first volume's means the walk crossed the line. On a 1000 m track,
        // 2950 in an unsafe volume starting at 900, followed by a safe one starting at 0, gives
        // 2000 + 0 + 1000 = 3000.
        if (!volume->isUnsafeToMaterialise())
            return laps + volume->startDistance + (volume->startDistance < start ? trackLength : 0.0f);
        volume = volume->next;
    }
    return distance;
}

bool TrackSpaceTeleportTrack::frameAt(float distance, qevo::QeMatrix4* out) const
{
    const float trackLength = getLength();
    if (!(trackLength > 0.0f))
        return false;
    return space->getTransformAtDistance(out, wrapInto(distance, trackLength), nullptr);
}

} // namespace game
