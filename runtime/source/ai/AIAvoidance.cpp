// Sphere sweeps, the volume search ahead and the box-to-disc reduction of the avoidance steps.
#include "ai/AIAvoidance.h"

#include "ai/splines/AIVectorMath.h"
#include "base/core/maths/QeFrustum.h"
#include "track_data/TrackVolume.h"

#include <cmath>

namespace game {

using qevo::QeVector4;

namespace {

constexpr float kZero = 0.001f;
constexpr float kInsideRatio = 1.1920929e-7f; // 2^-23

} // namespace

bool qeVecIsZero(const QeVector4& v)
{
    return std::fabs(v.x) < kZero && std::fabs(v.y) < kZero && std::fabs(v.z) < kZero;
}

bool aiSweptSphereTimes(const QeVector4& position, const QeVector4& otherPosition, const QeVector4& velocity,
                        const QeVector4& otherVelocity, float radius, float* t0, float* t1)
{
    QeVector4 apart = qevo::qeVec4Subtract(otherPosition, position);
    apart.w = 0.0f;
    const float apartSq = qevo::qeVec3Dot(apart, apart);
    // Compared as squares to avoid a root. Spheres exactly radius apart are not overlapping and go
    // on to the quadratic, where one of the times is 0.
    if (apartSq < radius * radius) {
        *t0 = *t1 = 0.0f;
        return true;
    }
    const QeVector4 closing = qevo::qeVec4Subtract(otherVelocity, velocity);
    const float h = qevo::qeVec3Dot(apart, closing);
    const float o = qevo::qeVec3Dot(closing, closing);
    // Equal velocities keep the spheres as far apart as they are now: they never meet.
    if (o == 0.0f)
        return false;
    // Solves |apart + closing * t| = radius, that is o*t*t + 2*h*t + (apartSq - radius*radius) =
    // 0. With apart 10 ahead, closing -2 and radius 2: h is -20, o is 4, disc is 64, so t0 is 4
    // and t1 is 6. A negative disc means they pass without coming that close.
    const float disc = 4.0f * h * h - 4.0f * o * (apartSq - radius * radius);
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    *t0 = (-2.0f * h - root) / (2.0f * o);
    *t1 = (-2.0f * h + root) / (2.0f * o);
    return true;
}

bool aiPredictSphereHit(const QeVector4& position, const QeVector4& otherPosition, const QeVector4& velocity,
                        const QeVector4& otherVelocity, float radius, float horizon, float* time)
{
    float t0 = 0.0f, t1 = 0.0f;
    if (!aiSweptSphereTimes(position, otherPosition, velocity, otherVelocity, radius, &t0, &t1))
        return false;
    // Both contacts lie in the past: the spheres are moving apart.
    if (t0 < 0.0f && t1 < 0.0f)
        return false;
    // Also takes the overlap case, where both times are 0.
    if (t0 <= 0.0f && 0.0f <= t1) {
        *time = 0.0f;
        return true;
    }
    *time = t0;
    // Contact exactly at the horizon counts. *time is written even when the contact comes too late
    // and the result is false.
    return !(t0 > horizon);
}

float aiSideDepth(const TrackVolume& volume, int side, const QeVector4& point)
{
    return -qevo::qeVecPlaneDistanceRatio(volume.getSidePlane(side), point);
}

// A point exactly on a side plane has depth 0 and counts as inside.
bool aiInsideSides(const TrackVolume& volume, const QeVector4& point)
{
    return aiSideDepth(volume, 0, point) >= 0.0f && aiSideDepth(volume, 1, point) >= 0.0f;
}

const TrackVolume* aiFindVolumeAhead(const TrackVolume* volume, const QeVector4& point, uint32_t count, bool checkSides)
{
    // The <= makes it count + 1 volumes, so count 0 still tests the starting one. The limit also
    // ends the walk if the successors form a loop.
    for (uint32_t i = 0; i <= count && volume != nullptr; ++i, volume = volume->next) {
        bool inside = true;
        // Inside is the low side of each plane, with a tiny tolerance for points on a shared face.
        // The first plane that fails ends the test.
        for (int plane = 0; plane < 6 && inside; ++plane)
            inside = qevo::qeVecPlaneDistanceRatio(volume->getPlane(plane), point) < kInsideRatio;
        if (inside && checkSides)
            inside = aiInsideSides(*volume, point);
        if (inside)
            return volume;
    }
    return nullptr;
}

AIKartBox aiBoxInKartFrame(const qevo::QeMatrix4& frame, const QeVector4& half, const qevo::QeMatrix4& worldToKart)
{
    AIKartBox box;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose the signs: corner 5 is binary 101 and gives -x, +y, -z.
        const float sx = (corner & 1) != 0 ? -half.x : half.x;
        const float sy = (corner & 2) != 0 ? -half.y : half.y;
        const float sz = (corner & 4) != 0 ? -half.z : half.z;
        QeVector4 world = frame.row[3];
        world = qevo::qeVec4Add(world, qevo::qeVec4Scale(frame.row[0], sx));
        world = qevo::qeVec4Add(world, qevo::qeVec4Scale(frame.row[1], sy));
        world = qevo::qeVec4Add(world, qevo::qeVec4Scale(frame.row[2], sz));
        // The sums above also add up the rows' w, so it is set to 1 to make this a point.
        world.w = 1.0f;
        const QeVector4 local = qevo::qeMatrixTransformPoint(worldToKart, world);
        // The first corner seeds both bounds, so no artificial start value can end up in the box.
        // For a turned box the result encloses it and can be larger.
        if (corner == 0) {
            box.min = box.max = local;
        } else {
            box.min = QeVector4{std::fmin(box.min.x, local.x), std::fmin(box.min.y, local.y), std::fmin(box.min.z, local.z), 0.0f};
            box.max = QeVector4{std::fmax(box.max.x, local.x), std::fmax(box.max.y, local.y), std::fmax(box.max.z, local.z), 0.0f};
        }
    }
    box.min.w = box.max.w = 0.0f;
    return box;
}

AIDiscPlace aiPlaceDisc(const AIKartBox& box)
{
    AIDiscPlace place;
    // The kart is the origin of this frame, so clamping 0 to the box's range on each axis gives
    // the nearest point.
    place.nearest = QeVector4{qeClampFloat(0.0f, box.min.x, box.max.x), qeClampFloat(0.0f, box.min.y, box.max.y),
                              qeClampFloat(0.0f, box.min.z, box.max.z), 0.0f};
    // For a nearest point of (3, 0, -4) the unit z is -0.8, so ahead is 0.2. Any point with z
    // above 0 is capped at 1.
    place.ahead = qeClampFloat(qeUnitOrZero(place.nearest).z + 1.0f, 0.0f, 1.0f);
    place.leftPart = place.nearest.x - box.min.x;
    place.rightPart = box.max.x - place.nearest.x;
    // A box from x -3 to 1 has parts 3 and 1 and is a left case. Equal parts also go left; a box
    // wholly to the right does not.
    place.leftCase = box.max.x < 0.0f || (box.min.x < 0.0f && 0.0f < box.max.x && place.rightPart <= place.leftPart);
    return place;
}

} // namespace game
