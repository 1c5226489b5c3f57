// Karts meeting a mover whose trigger shape sits in a physics world: one collision per stay, a new
// one after leaving and coming back or for a newcomer, the hit the kart receives, the ghost that
// ignores karts for the ghost time and blinks in its last flash time, and contacts the physics
// step queues from another thread.
#include "gameplay/base/GameMessageBus.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/cameras/CameraTriggerTestWorld.h"
#include "runtime/source/gameplay/trackside/MoverTestRig.h"

#include <cstring>
#include <thread>

namespace {

using movertest::hashOf;

struct HitBus : game::GameMessageBus {
    qevo::QEerrno subscribe(const char*, game::MessageSubscription*) override { return qevo::QE_OK; }
    void unsubscribe(uint32_t, game::MessageSubscription*) override {}
    void send(game::GameMessageHeader* record, const char* name, uint32_t size) override
    {
        if (std::strcmp(name, "COLLISIONHIT") == 0 && size == sizeof(game::CollisionHitMessage))
            hits.push_back(*reinterpret_cast<const game::CollisionHitMessage*>(record));
    }
    std::vector<game::CollisionHitMessage> hits;
};

// A mover "ram" on a trigger box at the origin, and two karts driven here, far away until moved.
struct CollisionScene {
    CollisionScene() : zone(pool, factories, 1), mover(&rig.manager, pool)
    {
        EXPECT_EQ(zoneFactory.registerWith(factories, pool, physics.world.get(), nullptr, nullptr), qevo::QE_OK);
        karts.setMemoryContexts(&heap.table);
        EXPECT_EQ(karts.initialise(), qevo::QE_OK);
        for (camtrigtest::KartObject* k : {&a, &b}) {
            uint32_t index = 0;
            EXPECT_EQ(karts.addKart(&k->kart, &index), qevo::QE_OK);
            k->kart.locallyDriven = true;
        }
        rig.manager.kartModuleOverride = &karts;
        rig.manager.setTuning(false, 1.0f, 0.4f);
        zone.build(true, {&settings, &mover}); // the settings keep their defaults (87)
        settings.setName("ram");
    }
    ~CollisionScene()
    {
        zone.root.onDeactivate();
        zone.active = false;
        karts.removeKart(&a.kart);
        karts.removeKart(&b.kart);
        karts.shutdown();
    }
    void activate() { EXPECT_EQ(zone.activate(), qevo::QE_OK); }
    void frame() { rig.at(1.0f, camtrigtest::kFrame); }
    uint32_t collisions()
    {
        uint32_t n = 0;
        for (const movertest::Output& o : rig.take())
            n += o.id == hashOf("OnCollision") ? 1 : 0;
        return n;
    }

    qetest::QeTestPool pool;
    qetest::BodyWorld physics;
    qevo::QeComponentFactoryList factories;
    qevo::QePhysicsComponentFactory<qevo::QeStaticPhysicsComponent> zoneFactory{"StaticPhysics"};
    dbtest::DatabasesHeap heap{"<HEAP name=\"KARTS\" size=\"64K\"/><HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>"};
    game::KartModule karts;
    camtrigtest::KartObject a{physics, 1};
    camtrigtest::KartObject b{physics, 2};
    HitBus bus;
    movertest::MoverRig rig;
    camtrigtest::ZoneObject zone;
    game::MoverBaseComponent settings;
    movertest::TimedMover mover;
};

TEST(MoverCollisions, OneCollisionPerStayAndANewOneForEachArrival)
{
    CollisionScene s;
    s.activate();
    struct Step {
        const char* what;
        bool aInside;
        bool bInside;
        uint32_t frames;
        uint32_t collisions; // over the frames
    };
    // A contact found in one frame becomes a collision in the next.
    const Step steps[] = {
        {"a drives in", true, false, 2, 1},
        {"a stays", true, false, 30, 0},
        {"a leaves", false, false, 3, 0},
        {"a comes back", true, false, 2, 1},
        {"a leaves as b arrives", false, true, 2, 1},
        {"b stays", false, true, 10, 0},
        {"both", true, true, 2, 1},
    };
    for (const Step& step : steps) {
        step.aInside ? s.a.moveTo(3.0f, 0.0f, 0.0f) : s.a.moveAway();
        step.bInside ? s.b.moveTo(-3.0f, 0.0f, 0.0f) : s.b.moveAway();
        uint32_t n = 0;
        for (uint32_t f = 0; f < step.frames; ++f) {
            s.frame();
            n += s.collisions();
        }
        EXPECT_EQ(n, step.collisions) << step.what;
    }
    ASSERT_EQ(s.bus.hits.size(), 4u);
    EXPECT_EQ(s.bus.hits[0].kart, &s.a.kart);
    EXPECT_EQ(s.bus.hits[0].flag, 1);
    EXPECT_EQ(s.bus.hits[0].value, 1u);
    EXPECT_EQ(s.bus.hits[2].kart, &s.b.kart);
    EXPECT_EQ(s.a.kart.onTrackObject, 1);
}

TEST(MoverCollisions, ASlowingMoverSlowsEveryFrameOfContactWithoutAHit)
{
    CollisionScene s;
    s.settings.slowOnCollision = true;
    s.activate();
    s.a.moveTo(3.0f, 0.0f, 0.0f);
    s.frame();
    s.frame();
    EXPECT_EQ(s.collisions(), 1u);
    EXPECT_TRUE(s.bus.hits.empty());
    s.a.kart.hazardTime = 0.0f;
    s.frame();
    EXPECT_EQ(s.a.kart.hazardTime, game::Kart::kMoverSlowTime);
}

TEST(MoverCollisions, AGhostIgnoresKartsUntilItsTimeEndsAndBlinksAtTheEnd)
{
    CollisionScene s;
    s.settings.ghostOnCollision = true;
    s.activate();
    s.a.moveTo(3.0f, 0.0f, 0.0f);
    s.frame();
    s.frame();
    ASSERT_EQ(s.collisions(), 1u);
    EXPECT_TRUE(s.mover.hidden);
    EXPECT_FALSE(s.mover.onKartCollision(s.b.kart)) << "the host ignores a ghosting mover";

    // The kart stays inside; a second collision comes only after the 1 s ghost time.
    std::vector<std::pair<float, bool>> shown; // ghost time left, ghost rendering on
    uint32_t frames = 0;
    while (s.mover.hidden && frames < 600) {
        s.frame();
        ++frames;
        shown.emplace_back(s.mover.ghostTimer, s.mover.ghostRenderingApplied);
        EXPECT_EQ(s.collisions(), 0u) << "frame " << frames;
    }
    EXPECT_NEAR(float(frames) * camtrigtest::kFrame, 1.0f, 2.0f * camtrigtest::kFrame);
    EXPECT_FALSE(s.mover.ghostRenderingApplied);
    s.frame();
    s.frame();
    EXPECT_EQ(s.collisions(), 1u) << "the kart still inside collides again";

    // On until the flash time, then 0.2 s off and on again: (tenths mod 4) < 2.
    for (const auto& [left, on] : shown) {
        const bool steady = left > 0.4f;
        const bool lastTenths = left > 0.005f && left < 0.195f;
        const bool dark = left > 0.205f && left < 0.395f;
        if (steady || lastTenths) {
            EXPECT_TRUE(on) << left;
        } else if (dark) {
            EXPECT_FALSE(on) << left;
        }
    }
}

TEST(MoverCollisions, ContactsQueuedByThePhysicsStepJoinTheNextFrame)
{
    CollisionScene s;
    s.activate();
    // The physics step may report from a worker thread; the karts are touched on the update thread.
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            s.mover.queueContact(i % 2 == 0 ? &s.a.kart : &s.b.kart);
    });
    worker.join();
    EXPECT_EQ(s.a.kart.onTrackObject, 0);
    s.frame();
    EXPECT_EQ(s.collisions(), 2u);
    EXPECT_EQ(s.a.kart.onTrackObject, 1);
    EXPECT_EQ(s.b.kart.onTrackObject, 1);
    s.frame();
    EXPECT_EQ(s.collisions(), 0u);
}

} // namespace
