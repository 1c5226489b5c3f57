// The line-following driver: a pure pursuit of a point on the track's frames.
#include "ai/LineDriver.h"

#include "kart/component/Kart.h"
#include "kart/driving/KartInput.h"
#include "track_data/TrackVolume.h"

#include <cmath>

namespace game {

namespace {

// Turns a kart's pose, speed and track volume into steering, throttle and brake, with no memory
// between calls. The Kart overload flattens the kart's matrix and gets its distance into the
// volume, then calls the core overload. That one walks ahead along the volumes to a target point,
// shifts it to the kart's lane, steers by the angle to it and brakes when the track there turns
// away sharply.
float dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

void lineDriverControls(const TrackVolume* volume, float localDistance, const float transform[16], float speed,
                        const LineDriverTuning& tuning, KartControls* out)
{
    *out = KartControls();
    out->throttle = 1.0f;
    if (volume == nullptr)
        return;
    const float* right = transform;
    const float* forward = transform + 8;
    const float* position = transform + 12;
    // The walk starts at the volume's start, so the distance already covered in it is added. With
    // the default tuning, speed 20 and local distance 5 give 12 + 10 + 5 = 27; over volumes 10
    // long the target lies two volumes on, 7 into it.
    float remaining = tuning.lookAhead + tuning.lookAheadPerSpeed * std::fabs(speed) + localDistance;
    const TrackVolume* target = volume;
    // A bounded walk: a track of short volumes still ends the loop.
    for (int steps = 0; steps < 256 && target->next != nullptr && remaining > target->length; ++steps) {
        remaining -= target->length;
        target = target->next;
    }
    const qevo::QeMatrix4& frame = target->getStartTransform();
    // Caps the distance where the walk ended for lack of a next volume or at its step limit, with
    // more than this volume's length left.
    const float ahead = std::fmin(remaining, target->length);
    // Each kart keeps to its own lane (where it is across its volume now, held inside the
    // middle of the road): twelve karts all aiming at the centre line only run into each other.
    const qevo::QeMatrix4& here = volume->getStartTransform();
    const float fromHere[3] = {position[0] - here.row[3].x, position[1] - here.row[3].y, position[2] - here.row[3].z};
    const float hereRight[3] = {here.row[0].x, here.row[0].y, here.row[0].z};
    // Width 0 is the lower bound and width 1 the upper, so the left one has to be signed: with -4
    // and 4 and a share of 0.5, a kart 3 to the right aims 2 to the right.
    const float lane = std::fmax(tuning.laneShare * target->getWidth(0),
                                 std::fmin(tuning.laneShare * target->getWidth(1), dot3(fromHere, hereRight)));
    const float point[3] = {frame.row[3].x + frame.row[2].x * ahead + frame.row[0].x * lane,
                            frame.row[3].y + frame.row[2].y * ahead + frame.row[0].y * lane,
                            frame.row[3].z + frame.row[2].z * ahead + frame.row[0].z * lane};
    const float toPoint[3] = {point[0] - position[0], point[1] - position[1], point[2] - position[2]};
    // Positive to the right, and atan2 also covers a point behind the kart. At a full-lock angle
    // of 0.6, 0.3 rad gives half steer.
    const float angle = std::atan2(dot3(toPoint, right), dot3(toPoint, forward));
    float steer = tuning.fullLockAngle > 0.0f ? angle / tuning.fullLockAngle : 0.0f;
    out->steer = steer > 1.0f ? 1.0f : (steer < -1.0f ? -1.0f : steer);
    const float frameForward[3] = {frame.row[2].x, frame.row[2].y, frame.row[2].z};
    const float lengths = std::sqrt(dot3(frameForward, frameForward) * dot3(forward, forward));
    // Dividing by the lengths keeps scale out of the bend test; a zero-length axis counts as no
    // bend.
    const float cosine = lengths > 0.0f ? dot3(frameForward, forward) / lengths : 1.0f;
    if (cosine < tuning.bendCosine && speed > tuning.bendSpeed) {
        out->throttle = 0.0f;
        out->brake = 1.0f;
    }
}

void lineDriverControls(const Kart& kart, const LineDriverTuning& tuning, KartControls* out)
{
    const TrackVolume* volume = kart.trackProgress.getCurrentVolume();
    const qevo::QeMatrix4& m = kart.kartTransform;
    const float transform[16] = {m.row[0].x, m.row[0].y, m.row[0].z, m.row[0].w, m.row[1].x, m.row[1].y,
                                 m.row[1].z, m.row[1].w, m.row[2].x, m.row[2].y, m.row[2].z, m.row[2].w,
                                 m.row[3].x, m.row[3].y, m.row[3].z, m.row[3].w};
    const float local = volume != nullptr ? volume->getLocalDistance(m) : 0.0f;
    lineDriverControls(volume, local, transform, kart.getSpeed(), tuning, out);
}

} // namespace game
