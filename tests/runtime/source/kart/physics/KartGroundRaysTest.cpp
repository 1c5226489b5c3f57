// The karts' wheel floor rays cast ahead on worker threads: the records they leave are the static
// cast's bit for bit, a ray is taken only for the very segment it was planned for and while the
// ground registry is unchanged, a ray the pass reaches first is left to the pass, and a kart's ground
// pass that takes them keeps the records a pass casting each ray itself gives.
#include "kart/physics/KartGroundRays.h"

#include "base/core/threads/QeThread.h"
#include "engine/source/physics/world/world/QePhysicsTestWorkers.h"
#include "kart/module/KartModule.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using game::Kart;
using game::KartGroundRays;
using karttest::TrackGroundScene;
using qevo::QePhysicsRayHit;
using qevo::QeVector4;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

bool sameBits(const QeVector4& a, const QeVector4& b)
{
    return std::memcmp(&a, &b, sizeof(QeVector4)) == 0;
}

void expectSameHit(const QePhysicsRayHit& a, const QePhysicsRayHit& b)
{
    EXPECT_TRUE(sameBits(a.point, b.point));
    EXPECT_TRUE(sameBits(a.normal, b.normal));
    EXPECT_EQ(std::memcmp(&a.fraction, &b.fraction, sizeof(float)), 0);
    EXPECT_EQ(a.material, b.material);
    EXPECT_EQ(a.geometry, b.geometry);
}

QeVector4 above(const QeVector4& p, float dy)
{
    return QeVector4{p.x, p.y + dy, p.z, 1.0f};
}

} // namespace

class KartGroundRaysScene : public TrackGroundScene {
protected:
    void SetUp() override
    {
        TrackGroundScene::SetUp();
        if (qevo::qeGetUsableProcessorCount() < 2)
            GTEST_SKIP() << "rays are cast ahead only with two processors or more";
    }
};

TEST_F(KartGroundRaysScene, RaysCastOnWorkersAreTheStaticCastsBitForBit)
{
    build("oval.xml");
    qetest::RunningWorkers workers(race->pool, 2);
    KartGroundRays rays;
    rays.setWorkers(&workers.set);
    ASSERT_TRUE(rays.isOn());
    struct Case {
        uint32_t kart, wheel;
        QeVector4 start, end;
    };
    std::vector<Case> cases;
    for (uint32_t i = 0; i < 6; ++i) {
        const QeVector4 road = roadAt(i);
        cases.push_back({i * 2, i % 4, above(road, 0.5f), above(road, -0.5f)});
    }
    cases.push_back({11, 3, QeVector4{5000, 50, 5000, 1}, QeVector4{5000, 49, 5000, 1}}); // over no ground
    cases.push_back({1, 0, above(roadAt(0), 3.0f), above(roadAt(0), 2.0f)});              // ends above the road
    for (int round = 0; round < 3; ++round) {
        rays.clear();
        for (const Case& c : cases)
            rays.plan(c.kart, c.wheel, c.start, c.end);
        rays.cast();
        rays.wait();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kart " << c.kart << " wheel " << c.wheel << " round " << round);
            const KartGroundRays::Ray* ray = rays.find(c.kart, c.wheel, c.start, c.end);
            ASSERT_NE(ray, nullptr);
            QePhysicsRayHit inline_;
            const bool hit = qevo::QePhysicsWorld::rayCastStatic(c.start, c.end, &inline_);
            EXPECT_EQ(ray->hasHit != 0, hit);
            expectSameHit(ray->hit, inline_);
        }
    }
    EXPECT_EQ(rays.foundCount(), 3 * cases.size());
}

TEST_F(KartGroundRaysScene, ARayIsTakenOnlyForItsOwnSegmentAndAnUnchangedGround)
{
    build("oval.xml");
    qetest::RunningWorkers workers(race->pool, 1);
    KartGroundRays rays;
    rays.setWorkers(&workers.set);
    const QeVector4 start = above(roadAt(2), 0.5f), end = above(roadAt(2), -0.5f);
    QeVector4 nudgedStart = start, nudgedEnd = end;
    nudgedStart.y = std::nextafter(start.y, 100.0f);
    nudgedEnd.x = std::nextafter(end.x, -1e6f);
    struct Case {
        const char* what;
        uint32_t kart, wheel;
        QeVector4 start, end;
        bool found;
    };
    const Case cases[] = {
        {"the planned segment", 4, 1, start, end, true},
        {"its start one step higher", 4, 1, nudgedStart, end, false},
        {"its end one step aside", 4, 1, start, nudgedEnd, false},
        {"another wheel of the kart", 4, 2, start, end, false},
        {"another kart's wheel", 5, 1, start, end, false},
        {"a kart slot past twelve", 12, 1, start, end, false},
        {"a wheel past four", 4, 4, start, end, false},
    };
    // A wheel asking before any worker reached its ray casts it itself, and the ray is not cast.
    rays.plan(4, 1, start, end);
    EXPECT_EQ(rays.find(4, 1, start, end), nullptr);
    rays.cast();
    rays.wait();
    EXPECT_EQ(rays.find(4, 1, start, end), nullptr) << "taken back before the cast";
    EXPECT_EQ(rays.foundCount(), 0u);

    rays.clear();
    rays.plan(4, 1, start, end);
    rays.plan(12, 1, start, end); // ignored
    rays.plan(4, 4, start, end);  // ignored
    rays.cast();
    rays.wait();
    for (const Case& c : cases)
        EXPECT_EQ(rays.find(c.kart, c.wheel, c.start, c.end) != nullptr, c.found) << c.what;

    rays.clear();
    EXPECT_EQ(rays.find(4, 1, start, end), nullptr) << "cleared";

    rays.plan(4, 1, start, end);
    rays.cast();
    rays.wait();
    ASSERT_NE(rays.find(4, 1, start, end), nullptr);
    qevo::QeGroundRegistry& registry = qevo::QeGroundRegistry::instance();
    const uint32_t before = registry.revision();
    ASSERT_EQ(registry.setBounds(QeVector4{-4000, 0, -4000, 1}, QeVector4{4000, 0, 4000, 1}), qevo::QE_OK);
    EXPECT_NE(registry.revision(), before);
    EXPECT_EQ(rays.find(4, 1, start, end), nullptr) << "the ground registry changed after the plan";

    KartGroundRays off;
    off.setWorkers(nullptr);
    EXPECT_FALSE(off.isOn());
    off.plan(0, 0, start, end);
    off.cast();
    off.wait();
    EXPECT_EQ(off.find(0, 0, start, end), nullptr) << "no workers: nothing is cast ahead";
}

// A human's kart tests all four wheels each pass and a computer's one pair: the rays planned for
// the pass's frame are taken, and the records match those of a pass casting every ray itself.
TEST_F(KartGroundRaysScene, AGroundPassTakesItsFramesRaysAndKeepsTheRecordsOfACastingPass)
{
    build("oval.xml");
    qetest::RunningWorkers workers(race->pool, 2);
    game::KartModule& module = race->module;
    module.setWorkers(&workers.set);
    KartGroundRays& rays = module.getGroundRays();
    struct Case {
        const char* what;
        bool human;
        uint32_t plannedFrame, passFrame;
        uint32_t found;
    };
    const Case cases[] = {
        {"a human's kart", true, 0, 0, 4},
        {"a computer's kart, even frame", false, 6, 6, 2},
        {"a computer's kart, odd frame", false, 7, 7, 2},
        {"a computer's kart planned for the other pair", false, 7, 8, 0},
    };
    uint32_t spot = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QeVector4 road = roadAt(spot++);
        Kart* kart = kartAt(QeVector4{road.x, road.y + 0.3f, road.z, 1}, c.human ? &human : nullptr);
        const uint32_t slot = module.indexOfKart(kart);
        ASSERT_LT(slot, game::KartModule::kMaxKarts);
        race->services.frame = c.passFrame;

        rays.clear();
        rays.resetCounts();
        kart->physics.planFloorRays(rays, slot, c.plannedFrame);
        rays.cast();
        rays.wait();
        kart->physics.updateGround(kFrame);
        EXPECT_EQ(rays.foundCount(), c.found);
        game::WheelContact ahead[4];
        for (uint32_t w = 0; w < 4; ++w)
            ahead[w] = kart->physics.stableWheelContacts[w];

        // The kart has not moved: the next pass casts the same segments itself.
        rays.clear();
        rays.resetCounts();
        kart->physics.updateGround(kFrame);
        EXPECT_EQ(rays.foundCount(), 0u);
        for (uint32_t w = 0; w < 4; ++w) {
            SCOPED_TRACE(testing::Message() << "wheel " << w);
            const game::WheelContact& own = kart->physics.stableWheelContacts[w];
            EXPECT_EQ(own.hasContact, ahead[w].hasContact);
            if (kart->physics.testsWheel(w, c.passFrame))
                expectSameHit(own.hitResult, ahead[w].hitResult);
        }
    }
}
