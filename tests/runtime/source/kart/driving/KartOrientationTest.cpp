// The orientation step on the project's tracks: a kart driven through banked and climbing curves
// keeps its up axis on the road's normal, in pitch as well as in roll.
#include "kart/driving/KartLocomotion.h"

#include "kart/component/Kart.h"
#include "kart/values/KartGlobalValues.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace game;
using qevo::QeVector4;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDegrees = 180.0f / 3.14159265f;

QeVector4 direction(const QeVector4& from, const QeVector4& to)
{
    QeVector4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = qevo::qeVec3Length(d);
    return length > 0.0f ? QeVector4{d.x / length, d.y / length, d.z / length, 0.0f} : d;
}

struct DriveResult {
    float worstPitchDegrees = 0.0f; // |angle| between the body's forward axis and the road's plane
    float worstRollDegrees = 0.0f;  // the same for the body's right axis
    uint32_t groundedFrames = 0;
    uint32_t volumesPassed = 0;
};

struct Curve {
    const char* track;
    uint32_t startVolume;
};

// Full throttle, steering for the middle of the road two volumes ahead, the same frame as the
// game's: ground pass, motion block, physics step.
class CurveDrive : public karttest::TrackGroundScene, public ::testing::WithParamInterface<Curve> {
protected:
    uint32_t nearestVolume(const TrackVolumeList& main, const QeVector4& at) const
    {
        uint32_t best = 0;
        float bestDistance = 1e30f;
        for (uint32_t i = 0; i < main.getVolumeCount(); ++i) {
            const QeVector4 middle = karttest::middleOf(*main.getVolume(i));
            const float d = qevo::qeVec3Length(QeVector4{middle.x - at.x, middle.y - at.y, middle.z - at.z, 0.0f});
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }

    // Worst angles over the grounded frames after the first second, which the kart spends
    // settling from its placement.
    void measure(const Kart& kart, int frame, DriveResult* result)
    {
        if (kart.physics.groundState != 0 || frame < 60)
            return;
        qevo::QeMatrix4 body;
        kart.physics.getBodyMatrix(&body);
        const QeVector4 at = body.row[3];
        qevo::QePhysicsRayHit hit;
        if (!qevo::QePhysicsWorld::rayCastStatic(QeVector4{at.x, at.y + 2.0f, at.z, 1.0f},
                                                 QeVector4{at.x, at.y - 4.0f, at.z, 1.0f}, &hit))
            return;
        const float pitch = std::asin(std::min(1.0f, std::fabs(qevo::qeVec3Dot(body.row[2], hit.normal)))) * kDegrees;
        const float roll = std::asin(std::min(1.0f, std::fabs(qevo::qeVec3Dot(body.row[0], hit.normal)))) * kDegrees;
        result->worstPitchDegrees = std::max(result->worstPitchDegrees, pitch);
        result->worstRollDegrees = std::max(result->worstRollDegrees, roll);
        ++result->groundedFrames;
    }

    DriveResult drive(uint32_t startVolume, int frames)
    {
        const TrackVolumeList* main = track->space.findSpline(kTrackMain, 0);
        const uint32_t count = main->getVolumeCount();
        qevo::QeMatrix4 start = main->getVolume(startVolume)->getStartTransform();
        const QeVector4 road = roadAt(startVolume);
        start.row[3] = QeVector4{road.x, road.y + 0.35f, road.z, 1.0f};
        Kart* kart = kartAt(start.row[3], &human);
        kart->resetForRace(start, true);
        kart->locallyDriven = true;
        kart->locomotion.startRevFlag = 1;
        kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
        DriveResult result;
        uint32_t lastVolume = startVolume;
        for (int frame = 0; frame < frames; ++frame) {
            qevo::QeMatrix4 body;
            kart->physics.getBodyMatrix(&body);
            const uint32_t here = nearestVolume(*main, body.row[3]);
            result.volumesPassed += (here + count - lastVolume) % count;
            lastVolume = here;
            const QeVector4 target = karttest::middleOf(*main->getVolume((here + 2) % count));
            const float steer = qevo::qeVec3Dot(direction(body.row[3], target), body.row[0]) * 3.0f;
            kart->physics.updateGround(kFrame);
            KartLocomotion& m = kart->locomotion;
            m.throttle = 1.0f;
            m.brake = 0.0f;
            m.steer = std::clamp(steer, -1.0f, 1.0f);
            m.update(kFrame);
            world->stepFrame(kFrame);
            karttest::placeKartAtBody(*kart);
            measure(*kart, frame, &result);
        }
        kart->physics.destroy();
        race->leave(kart);
        owned.clear();
        skins.clear();
        return result;
    }
};

} // namespace

// The oval's curves bank by 8 degrees within one 25-unit segment: at 32 units a second the road
// rolls about 10 degrees a second under the kart, and the orientation step, turning the body's up
// toward the ground normal at 8 per second of error, trails it by about 1.3 degrees. Measured
// against the facet under the kart, which jumps at the facets' edges, the bounds leave room for
// that. A body that rights only its roll takes up the pitch the twisting road gives it and keeps
// it: the oval's kart ends its first curve nose up by about 27 degrees.
TEST_P(CurveDrive, TheKartsUpFollowsTheRoad)
{
    const float kMaxPitchDegrees = 3.0f;
    const float kMaxRollDegrees = 5.0f;
    const Curve& c = GetParam();
    build(c.track);
    const DriveResult r = drive(c.startVolume, 20 * 60);
    std::printf("%s: worst pitch %.3f deg, worst roll %.3f deg over %u grounded frames, %u volumes\n", c.track,
                double(r.worstPitchDegrees), double(r.worstRollDegrees), r.groundedFrames, r.volumesPassed);
    EXPECT_GT(r.volumesPassed, 40u) << "the kart drove round the curve";
    EXPECT_GT(r.groundedFrames, 1000u);
    EXPECT_LT(r.worstPitchDegrees, kMaxPitchDegrees);
    EXPECT_LT(r.worstRollDegrees, kMaxRollDegrees);
}

INSTANTIATE_TEST_SUITE_P(Curves, CurveDrive,
                         ::testing::Values(Curve{"oval.xml", 0},   // into the first banked half circle and round it
                                           Curve{"figure8.xml", 0} // the climbing curve up to the bridge
                                           ));
