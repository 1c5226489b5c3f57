// The object spawner table: a slot's spawner places its listed objects at its spawn points and
// takes them off again; bad slots, types, repeats and a full list are refused. Train spawners:
// the carriage count, the timing properties, the release schedule and the carriages' names.
#include "gameplay/pickups/PickupSystems.h"

#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/TrainSpawner.h"
#include "gameplay/trackside/MoverKinds.h"
#include "runtime/source/UpdateHeapContext.h"
#include "runtime/source/gameplay/trackside/MoverTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace game;

// The number placed is the smallest of three: the count asked for, the objects listed and the
// spawn points. With 8 asked, 3 pickups and 2 points, two are placed and the third stays idle;
// with 1 asked later, one is placed.
TEST(SpawnerSystem, ASlotPlacesItsObjectsAtItsSpawnPointsAndTakesThemOff)
{
    SpawnerSystem spawner;
    const float positions[2][3] = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    const PickupSpawnList points = {positions, 2};
    FuelPickup pickups[3];
    ASSERT_EQ(spawner.setSpawnPoints(SpawnerSystem::kSlotRefuel, &points), qevo::QE_OK);
    for (FuelPickup& pickup : pickups)
        ASSERT_EQ(spawner.addObject(SpawnerSystem::kSlotRefuel, &pickup), qevo::QE_OK);

    ASSERT_EQ(spawner.createAt(SpawnerSystem::kSlotRefuel, SpawnerSystem::kObjectFuelPickup, 8), qevo::QE_OK);
    EXPECT_EQ(spawner.getPlacedCount(SpawnerSystem::kSlotRefuel), 2u) << "one object a spawn point";
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pickups[i].state, PickupComponentBase::kStateAvailable);
        float at[3];
        ASSERT_TRUE(pickups[i].getEffectPosition(at));
        EXPECT_EQ(at[0], positions[i][0]);
    }
    EXPECT_EQ(pickups[2].state, PickupComponentBase::kStateIdle);
    // A slot that is already created refuses a second createAt until destroyAt clears it.
    EXPECT_EQ(spawner.createAt(SpawnerSystem::kSlotRefuel, SpawnerSystem::kObjectFuelPickup, 8), qevo::QE_EEXIST);

    spawner.destroyAt(SpawnerSystem::kSlotRefuel);
    EXPECT_FALSE(spawner.isCreated(SpawnerSystem::kSlotRefuel));
    EXPECT_EQ(pickups[0].state, PickupComponentBase::kStateIdle);
    EXPECT_EQ(pickups[0].spawnIndex, -1);
    spawner.destroyAt(SpawnerSystem::kSlotRefuel); // nothing left to do
    // The slot kept its spawn points and its list of objects through destroyAt, so neither is set
    // again here.
    ASSERT_EQ(spawner.createAt(SpawnerSystem::kSlotRefuel, SpawnerSystem::kObjectFuelPickup, 1), qevo::QE_OK);
    EXPECT_EQ(spawner.getPlacedCount(SpawnerSystem::kSlotRefuel), 1u) << "at most the count asked for";
}

TEST(SpawnerSystem, RefusesBadSlotsTypesAndAFullList)
{
    SpawnerSystem spawner;
    struct Case {
        uint32_t slot, type;
        qevo::QEerrno expect;
    } const cases[] = {
        {SpawnerSystem::kSlots, 0, qevo::QE_EINVAL},
        {0, SpawnerSystem::kObjectTypeCount, qevo::QE_EINVAL},
        {SpawnerSystem::kSlots - 1, SpawnerSystem::kObjectTypeCount - 1, qevo::QE_OK},
    };
    // The rows sit on either side of the limits: kSlots and kObjectTypeCount are refused, one less
    // than each is accepted. The accepted row uses the last slot, which leaves slot 0 free for the
    // checks below.
    for (const Case& c : cases)
        EXPECT_EQ(spawner.createAt(c.slot, c.type, 1), c.expect) << c.slot << " " << c.type;
    EXPECT_EQ(spawner.setSpawnPoints(SpawnerSystem::kSlots, nullptr), qevo::QE_EINVAL);
    FuelPickup pickup;
    EXPECT_EQ(spawner.addObject(SpawnerSystem::kSlots, &pickup), qevo::QE_EINVAL);
    EXPECT_EQ(spawner.addObject(0, nullptr), qevo::QE_EINVAL);
    // The same pickup is added each time: the list does not refuse duplicates, it counts entries
    // up to kObjectsPerSlot.
    for (uint32_t i = 0; i < SpawnerSystem::kObjectsPerSlot; ++i)
        ASSERT_EQ(spawner.addObject(0, &pickup), qevo::QE_OK);
    EXPECT_EQ(spawner.addObject(0, &pickup), qevo::QE_ENOMEM);
    EXPECT_EQ(spawner.createAt(0, 0, 4), qevo::QE_OK) << "no spawn points: nothing placed";
    EXPECT_EQ(spawner.getPlacedCount(0), 0u);
}

// ---------------------------------------------------------------- train spawners

namespace trains {

// A spawner whose spline runs straight along x for `length` units.
void straight(TrainSpawnComponent& spawner, float length)
{
    // The knots start at zero, so the first one is at the origin and the x of the second is the
    // whole length.
    MoverKnot knots[2] = {};
    knots[1].position.x = length;
    ASSERT_EQ(spawner.setPoints(knots, 2, false), qevo::QE_OK);
}

// Carriages as spline movers of the rig's manager, named as the system names them.
struct CarriageMaker final : TrainCarriageMaker {
    explicit CarriageMaker(movertest::MoverRig& r) : rig(r) {}
    // Makes one carriage and keeps it in the vectors, which own it; the manager and the system are
    // given plain pointers. These stay good as the vectors grow, because each component has its
    // own allocation. The record is left unset, since no world object is made.
    bool makeCarriage(const TrainSpawnComponent& spawner, uint32_t kind, const char* name, qevo::QeWorldObjectRecord**,
                      SplineMoverComponent** mover) override
    {
        kinds.push_back(kind);
        names.push_back(name);
        settings.push_back(std::make_unique<MoverBaseComponent>());
        settings.back()->setName(name);
        settings.back()->setLoopBehaviour("reset");
        movers.push_back(std::make_unique<SplineMoverComponent>(&rig.manager, rig.pool));
        movers.back()->bindSiblings(settings.back().get(), nullptr);
        // Each mover is given the address of the spawner's points and its animation time as it is
        // now, so the spline and the timing have to be set before the carriages are made.
        movers.back()->setSpline(&spawner.points, spawner.animationTime, spawner.loop);
        // EXPECT and not ASSERT, as a fatal assertion needs a function that returns void.
        EXPECT_EQ(rig.manager.addMover(movers.back().get()), qevo::QE_OK);
        *mover = movers.back().get();
        return true;
    }
    // The mover leaves the manager but stays in movers, so a test can still look at it.
    void removeCarriage(qevo::QeWorldObjectRecord*, SplineMoverComponent* mover) override
    {
        rig.manager.removeMover(mover);
        ++removed;
    }
    movertest::MoverRig& rig;
    // settings comes before movers, so the movers are destroyed first, while the settings bound to
    // them still exist.
    std::vector<std::unique_ptr<MoverBaseComponent>> settings;
    std::vector<std::unique_ptr<SplineMoverComponent>> movers;
    std::vector<uint32_t> kinds;
    std::vector<std::string> names;
    uint32_t removed = 0;
};

TEST(TrainSpawner, TheSplineLengthOverTheSpacingGivesTheCarriageCount)
{
    struct Case {
        float length;
        uint32_t carriages;
    };
    // The count is the length over a spacing of 59, rounded up and held to 64: 118 / 59 = 2, 119 /
    // 59 is just over 2 and gives 3, 0.5 gives 1, and 59 * 200 would give 200 but stops at 64. A
    // length of 0 gives no carriage.
    const Case cases[] = {{118.0f, 2}, {119.0f, 3}, {59.0f, 1}, {0.5f, 1}, {0.0f, 0}, {59.0f * 200.0f, 64}};
    qetest::QeTestPool pool;
    for (const Case& c : cases) {
        TrainSpawnComponent spawner(pool);
        straight(spawner, c.length);
        EXPECT_FLOAT_EQ(spawner.splineLength, c.length);
        EXPECT_EQ(spawner.getCarriageCount(), c.carriages) << "length " << c.length;
    }
    TrainSpawnComponent single(pool);
    MoverKnot one = {};
    // The point is away from the origin, so a length measured from zero would show up as 50.
    one.position.x = 50.0f;
    ASSERT_EQ(single.setPoints(&one, 1, false), qevo::QE_OK);
    EXPECT_EQ(single.splineLength, 0.0f) << "a spline of one point has no length";
    EXPECT_EQ(single.getCarriageCount(), 0u);
}

TEST(TrainSpawner, AnAnimationTimeOfZeroLeavesTheSpeedToDecide)
{
    struct Case {
        const char* what;
        bool hasAnimationTime;
        float seconds;
        bool hasSpeed;
        float speed;
        qevo::QEerrno expect;
        float animationTime, resultSpeed;
    };
    // Over a spline of 118 units, an animation time above 0 wins and sets the speed: 118 / 20 =
    // 5.9, whatever speed is given. Otherwise the speed sets the time: 118 / 11.8 = 10. With
    // neither, the result is QE_ENOATTR. A speed given as 0 counts as present, and the time is
    // then 0 and not the result of a division by zero.
    const Case cases[] = {
        {"an animation time", true, 20.0f, true, 3.0f, qevo::QE_OK, 20.0f, 5.9f},
        {"an animation time without a speed", true, 20.0f, false, 0.0f, qevo::QE_OK, 20.0f, 5.9f},
        {"animation time 0 and a speed", true, 0.0f, true, 11.8f, qevo::QE_OK, 10.0f, 11.8f},
        {"no animation time and a speed", false, 0.0f, true, 11.8f, qevo::QE_OK, 10.0f, 11.8f},
        {"animation time 0 and no speed", true, 0.0f, false, 0.0f, qevo::QE_ENOATTR, 0.0f, 0.0f},
        {"neither", false, 0.0f, false, 0.0f, qevo::QE_ENOATTR, 0.0f, 0.0f},
        {"speed 0", false, 0.0f, true, 0.0f, qevo::QE_OK, 0.0f, 0.0f},
    };
    qetest::QeTestPool pool;
    for (const Case& c : cases) {
        TrainSpawnComponent spawner(pool);
        straight(spawner, 118.0f);
        EXPECT_EQ(spawner.applyTiming(c.hasAnimationTime, c.seconds, c.hasSpeed, c.speed), c.expect) << c.what;
        EXPECT_FLOAT_EQ(spawner.animationTime, c.animationTime) << c.what;
        EXPECT_FLOAT_EQ(spawner.speed, c.resultSpeed) << c.what;
    }
}

TEST(TrainSpawner, CarriagesLeaveFromTheStartTimeOneEverySpacingOverSpeed)
{
    movertest::MoverRig rig;
    CarriageMaker maker(rig);
    TrainSpawnComponent spawner(rig.pool);
    std::snprintf(spawner.name, sizeof(spawner.name), "%s", "goods");
    straight(spawner, 118.0f);
    ASSERT_EQ(spawner.applyTiming(false, 0.0f, true, 29.5f), qevo::QE_OK); // one carriage every 2 s
    spawner.startTime = 5.0f;
    spawner.enableCollision = true;
    // system is given pointers to the maker, the manager and the spawner; declared last, it is
    // destroyed before them.
    TrainSpawnSystem system;
    system.setCarriageMaker(&maker);
    system.setMoverManager(&rig.manager);
    ASSERT_EQ(system.addSpawner(&spawner), qevo::QE_OK);
    system.createCarriages();
    ASSERT_EQ(maker.names.size(), 2u);
    EXPECT_EQ(maker.names[0], "goods_car_00") << "each carriage has a name of its own";
    EXPECT_EQ(maker.names[1], "goods_car_01");
    EXPECT_EQ(maker.kinds[0], uint32_t(kCarriageCollision));
    EXPECT_STREQ(trainCarriageKindName(maker.kinds[0]), "MoverSplineCol");
    EXPECT_NE(maker.movers[0]->getNameHash(), maker.movers[1]->getNameHash());

    struct Frame {
        float t;
        uint32_t released; // total so far
        int32_t carriage;  // whose mover was just told to start, -1 none
        float startAt;
    };
    // Releases fall due at 5, 7, 9 and 11, and each carriage is told to start 59 / 29.5 = 2 s
    // after its due time. The two carriages take turns. The release handled at 30 was due at 11,
    // so it starts from 13 and not from 32: the schedule moves on from the due time, not from the
    // frame's.
    const Frame frames[] = {
        {0.0f, 0, -1, 0.0f}, // the race clock starts: the first release is due at 5
        {4.9f, 0, -1, 0.0f}, {5.0f, 1, 0, 7.0f}, {6.0f, 1, -1, 0.0f}, {7.0f, 2, 1, 9.0f},
        {9.0f, 3, 0, 11.0f}, // back to the first carriage
        {30.0f, 4, 1, 13.0f}, // one release a frame, however late
    };
    for (const Frame& f : frames) {
        // Kept from before the update, to show that a carriage not released in this frame keeps
        // its start time.
        const float before[2] = {maker.movers[0]->startTime, maker.movers[1]->startTime};
        // The manager and the system each have their own race clock override, so both are set to
        // the same time.
        rig.manager.raceTimeOverride = f.t;
        system.raceTimeOverride = f.t;
        system.update(1.0f / 60.0f);
        EXPECT_EQ(system.releasedCount, f.released) << "t " << f.t;
        for (int32_t i = 0; i < 2; ++i) {
            if (i == f.carriage && f.startAt > f.t) {
                EXPECT_FLOAT_EQ(maker.movers[i]->startTime, f.startAt) << "t " << f.t << ", carriage " << i;
            } else if (i == f.carriage) { // a start already passed runs at once, from that time
                EXPECT_TRUE(maker.settings[i]->running) << "t " << f.t;
                EXPECT_FLOAT_EQ(maker.movers[i]->lastTime, f.startAt) << "t " << f.t;
            } else {
                EXPECT_EQ(maker.movers[i]->startTime, before[i]) << "t " << f.t << ", carriage " << i;
            }
        }
    }
    system.removeCarriages();
    EXPECT_EQ(maker.removed, 2u);
    EXPECT_EQ(spawner.carriageCount, 0u);
    EXPECT_FALSE(system.isActive());
}

// The game module updates only the systems that mark themselves active: an initialised train
// system does, so its carriages leave in a race; making and removing the carriages leaves the
// mark alone.
TEST(TrainSpawner, AnInitialisedSystemIsUpdatedByTheModuleWhateverItsCarriages)
{
    qetest::UpdateHeapContext heap{"<HEAP name=\"SPAWNERS\" size=\"64K\"/><HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>"};
    TrainSpawnSystem system;
    system.setMemoryContexts(&heap.table);
    // active is the mark in the base class, while isActive() tells whether carriages have been
    // created. The mark stays at 1 after initialise(), and isActive() follows createCarriages()
    // and removeCarriages(), even with no spawner added.
    const GameSubsystem& base = system;
    EXPECT_EQ(base.active, 0u);
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    EXPECT_EQ(base.active, 1u);
    EXPECT_FALSE(system.isActive()) << "no carriages before the race initialises";
    system.createCarriages();
    EXPECT_TRUE(system.isActive());
    system.removeCarriages();
    EXPECT_FALSE(system.isActive());
    EXPECT_EQ(base.active, 1u);
    EXPECT_EQ(system.shutdown(), qevo::QE_OK);
}

TEST(TrainSpawner, ASpeedOfZeroReleasesNoCarriage)
{
    movertest::MoverRig rig;
    CarriageMaker maker(rig);
    TrainSpawnComponent spawner(rig.pool);
    straight(spawner, 119.0f);
    // A given speed of 0 is accepted, and the three carriages are still made. The release interval
    // is spacing over speed, so zero has to be handled apart: dividing by it would make
    // nextReleaseTime infinite.
    ASSERT_EQ(spawner.applyTiming(false, 0.0f, true, 0.0f), qevo::QE_OK);
    TrainSpawnSystem system;
    system.setCarriageMaker(&maker);
    system.setMoverManager(&rig.manager);
    ASSERT_EQ(system.addSpawner(&spawner), qevo::QE_OK);
    system.createCarriages();
    EXPECT_EQ(maker.names.size(), 3u);
    for (float t : {0.0f, 1.0f, 100.0f}) {
        system.raceTimeOverride = t;
        system.update(1.0f / 60.0f);
    }
    EXPECT_EQ(system.releasedCount, 0u);
    EXPECT_TRUE(std::isfinite(spawner.nextReleaseTime));
    EXPECT_TRUE(spawner.zeroSpeedTraced);
}

} // namespace trains
