// The kart module: stable kart slots, the collision-group table, the visibility pre-pass, its
// pools, factories and the first game-value load.
#include "kart/module/KartModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "animation/SplineAnimationComponent.h"
#include "kart/animation/KartEvents.h"
#include "kart/component/KartEffects.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/module/KartVisibility.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace game;
using karttest::KartRace;

// Slots are filled in joining order and stay fixed while a kart is listed. The karts share one
// race whose state carries through the phases below, so the order of joins, leaves and checks
// matters.
TEST(KartSlots, TwelveStableSlotsAndAThirteenthKartWithoutOne)
{
    KartRace race;
    Player players[12];
    for (uint32_t slot = 0; slot < 12; ++slot) {
        // The player for kart i is players[11 - i], so a lookup that used the player's slot number
        // in place of assignedKartIndex would link the wrong pair. Kart 3, for example, belongs to
        // players[8].
        players[slot].assignedKartIndex = 11 - slot; // slot order differs from kart order
        race.services.players[slot] = &players[slot];
    }
    // One kart more than there are slots. The last one is still counted and registered, but gets
    // no index and no player.
    for (int i = 0; i < 13; ++i)
        race.join();
    for (uint32_t i = 0; i < 12; ++i) {
        Kart* kart = race.karts[i].get();
        EXPECT_EQ(race.module.indexOfKart(kart), i);
        EXPECT_EQ(race.module.getKart(i), kart);
        EXPECT_EQ(kart->getPlayer(), &players[11 - i]);
        EXPECT_EQ(players[11 - i].getKart(), kart);
    }
    Kart* thirteenth = race.karts[12].get();
    EXPECT_EQ(race.module.indexOfKart(thirteenth), KartModule::kNoKart);
    EXPECT_EQ(race.module.indexOfKart(nullptr), KartModule::kNoKart);
    EXPECT_EQ(race.module.getKart(12), nullptr);
    EXPECT_EQ(thirteenth->getPlayer(), nullptr);
    EXPECT_EQ(race.module.countKarts(), 13u);
    EXPECT_EQ(race.services.registered.size(), 13u);

    // update does nothing before the first value load, so this call has to come first for lifeTime
    // to move.
    race.module.onGameValuesChanged();
    race.module.update(0.5f);
    EXPECT_EQ(thirteenth->lifeTime, 0.5f) << "a kart beyond twelve is still updated";

    Kart* third = race.karts[3].get();
    Kart* seventh = race.karts[7].get();
    // Leaving empties slot 3 and moves no other kart, which is why the kart at 7 still answers 7
    // afterwards.
    race.leave(third);
    EXPECT_EQ(race.module.getKart(3), nullptr);
    EXPECT_EQ(race.module.indexOfKart(seventh), 7u);
    EXPECT_EQ(players[8].getKart(), nullptr) << "the leaving kart's player link goes";
    EXPECT_EQ(race.services.unregistered, 1);

    // The kart without a slot is not moved up when slot 3 falls free. The gap is left for the next
    // kart to join, which also takes over the player assigned to index 3, players[8].
    Kart* joining = race.join();
    EXPECT_EQ(race.module.indexOfKart(joining), 3u) << "the lowest free slot";
    EXPECT_EQ(joining->getPlayer(), &players[8]);

    // The loop ends only because leave also takes the kart out of race.karts.
    while (!race.karts.empty())
        race.leave(race.karts.front().get());
    EXPECT_EQ(race.module.countKarts(), 0u);
    EXPECT_EQ(race.module.getSlotStorage(), 0u) << "the last kart out frees the list";
    // Joining an emptied module allocates the slot list afresh, at its full size of 12 even for a
    // single kart.
    Kart* again = race.join();
    EXPECT_EQ(race.module.indexOfKart(again), 0u);
    EXPECT_EQ(race.module.getSlotStorage(), 12u);
}

TEST(KartSlots, AKartOfAnotherModuleOrNoneHasNoIndex)
{
    KartRace race;
    Kart stranger;
    EXPECT_EQ(race.module.indexOfKart(&stranger), KartModule::kNoKart);
    // Removing an unlisted kart must leave the list usable: the kart that joins next still gets
    // slot 0.
    race.module.removeKart(&stranger); // not listed: nothing moves
    Kart* kart = race.join();
    EXPECT_EQ(race.module.indexOfKart(kart), 0u);
    EXPECT_EQ(race.module.indexOfKart(&stranger), KartModule::kNoKart) << "never 0, which names the first kart";

    KartModule uninitialised;
    // Starting at 0 makes the write visible. A failed addKart has to overwrite the index with
    // kNoKart, or the caller would go on with the first kart's slot.
    uint32_t index = 0;
    EXPECT_EQ(uninitialised.addKart(kart, &index), qevo::QE_EINVAL);
    EXPECT_EQ(index, KartModule::kNoKart);
    EXPECT_EQ(uninitialised.getKart(0), nullptr);
}

// Rows of the group matrix after the set-up, worked by hand from the five steps over a matrix
// where every pair meets.
static const uint64_t s_goldenRows[64] = {
    0x0000000000004baeull, 0x00000000002c1011ull, 0x00000000000c1011ull, 0x0000000000040001ull,
    0x0000000000080056ull, 0x0000000000240001ull, 0x0000000000000050ull, 0x00000000002c1001ull,
    0x0000000000240001ull, 0x0000000000040001ull, 0x0000000000080000ull, 0x0000000000040001ull,
    0x0000000000000086ull, 0x0000000000002000ull, 0x0000000000004001ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78bafull, 0x0000000000000496ull,
    0x0000000000100000ull, 0x00000000000001a2ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
    0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull, 0xffffffffffc78085ull,
};

TEST(KartCollisionGroups, InitialiseLeavesTheGoldenPairTable)
{
    // Declared before the race, which is built on this world, so that the world is destroyed after
    // it.
    qetest::BodyWorld world;
    KartRace race(world.world.get());
    // Bit b of row a says whether groups a and b meet. Row 1 is 0x2c1011, with bits 0, 4, 12, 18,
    // 19 and 21 set, so group 1 meets those six groups and no other. The indices are cast to int
    // in the message because a uint8_t would print as a character.
    for (uint8_t a = 0; a < 64; ++a) {
        for (uint8_t b = 0; b < 64; ++b)
            ASSERT_EQ(world->testGroupPair(a, b), ((s_goldenRows[a] >> b) & 1) != 0) << int(a) << "," << int(b);
    }
    struct Cell {
        uint8_t a, b;
        bool meet;
    };
    // A few cells read by hand, independent of the shift in the loop above. Row 19 is 0x496,
    // binary 0100 1001 0110, so bit 10 is set and the pair meets. Row 0 ends in 0xe, so bit 0 is
    // clear and group 0 does not meet itself.
    const Cell cells[] = {{1, 0, true}, {0, 0, false}, {6, 6, true}, {2, 1, false}, {19, 10, true}, {20, 20, true}};
    for (const Cell& c : cells)
        EXPECT_EQ(world->testGroupPair(c.a, c.b), c.meet) << int(c.a) << "," << int(c.b);
}

namespace {

// A camera at the origin looking down -Z with a 90-degree view.
KartViewCamera cameraAtOrigin()
{
    KartViewCamera camera;
    camera.position = qevo::QeVector4{0, 0, 0, 1};
    camera.orientation = qevo::QeQuaternion{0, 0, 0, 1};
    // Pi / 2 radians. With an aspect of 1 the view is 90 degrees wide as well as high.
    camera.verticalFov = 1.5707964f;
    camera.aspect = 1.0f;
    camera.nearClip = 0.1f;
    camera.farClip = 1000.0f;
    return camera;
}

} // namespace

TEST(KartPrepass, DistancesAndFlagsFollowTheViewportsAndTheOverride)
{
    struct Case {
        const char* what;
        bool withView;
        float x, z; // kart position
        // As the rows show, the bits work in pairs. 0x2 turns on forced visibility and 0x4 gives
        // its value; 0x8 turns on forced distance and 0x10 gives its value, set for far. So 0x6
        // forces visible, 0x2 alone forces hidden, 0x18 forces far, and 14 (0x2 + 0x4 + 0x8)
        // forces visible and near.
        uint32_t override;
        // A kart's distance goes into one of the two depending on whether that view sees it. The
        // other keeps the no-view value.
        float nearestVisible, nearestHidden;
        KartViewFlags flags;
    };
    const float none = kKartNoViewDistance;
    // Both limits are inclusive: the kart turns far only beyond 200 and the driver only beyond
    // 120, so between them the kart is near and its driver far. A hidden kart gets both far flags
    // however close it is, as the one 50 behind the camera shows.
    const Case cases[] = {
        {"no viewports", false, 0, -10, 0, none, none, {0, 1, 1}},
        {"no viewports, forced visible", false, 0, -10, 0x6, none, none, {1, 1, 1}},
        {"no viewports, forced hidden", false, 0, -10, 0x2, none, none, {0, 1, 1}},
        {"exactly 200 in view", true, 0, -200.0f, 0, 200.0f, none, {1, 0, 1}},
        {"just beyond 200", true, 0, -200.001f, 0, 200.001f, none, {1, 1, 1}},
        {"exactly 120 in view", true, 0, -120.0f, 0, 120.0f, none, {1, 0, 0}},
        {"just beyond 120", true, 0, -120.001f, 0, 120.001f, none, {1, 0, 1}},
        {"behind the camera", true, 0, 50.0f, 0, none, 50.0f, {0, 1, 1}},
        {"default override: far and hidden count as near and visible", true, 0, 500.0f, 14, none, 500.0f, {1, 0, 0}},
        {"forced far", true, 0, -10.0f, 0x18, 10.0f, none, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // A new race for each row, so no distance or flag is left over from the row before.
        KartRace race;
        if (c.withView)
            race.services.views.push_back(cameraAtOrigin());
        // Set for every row, since the default of 14 would force visible and near and hide the
        // results of the rows that use 0.
        race.module.viewOverride = c.override;
        Kart* kart = race.join();
        KartSkinComponent skin(race.pool, nullptr);
        kart->skinComponent = &skin;
        // Row 3 of the transform holds the translation, here the kart's position.
        kart->kartTransform.row[3] = qevo::QeVector4{c.x, 0, c.z, 1};
        race.module.prepareKarts();
        // The override changes the flags and not the measured distances: the kart at 500 behind
        // the camera is flagged visible, yet its distance stays in the hidden field.
        EXPECT_FLOAT_EQ(kart->nearestViewDistance, c.nearestVisible) << c.what;
        EXPECT_FLOAT_EQ(kart->nearestHiddenViewDistance, c.nearestHidden) << c.what;
        EXPECT_EQ(kart->appliedView.visible, c.flags.visible) << c.what;
        EXPECT_EQ(kart->appliedView.kartFar, c.flags.kartFar) << c.what;
        EXPECT_EQ(kart->appliedView.driverFar, c.flags.driverFar) << c.what;
        // The same prepareKarts call hands the flags on to the skin, where each network takes its
        // own far flag as low detail.
        EXPECT_EQ(skin.kartNetwork.visible, c.flags.visible) << c.what;
        EXPECT_EQ(skin.kartNetwork.lowDetail, c.flags.kartFar) << c.what;
        EXPECT_EQ(skin.driverNetwork.lowDetail, c.flags.driverFar) << c.what;
        // The skin is destroyed before the race at the end of each pass, so the kart must not keep
        // a pointer to it.
        kart->skinComponent = nullptr;
    }
}

TEST(KartPrepass, TheNearestOfSeveralViewportsCounts)
{
    KartRace race;
    KartViewCamera near = cameraAtOrigin();
    KartViewCamera far = cameraAtOrigin();
    far.position = qevo::QeVector4{0, 0, 300, 1};
    KartViewCamera away = cameraAtOrigin();
    away.position = qevo::QeVector4{0, 0, -130, 1};
    // A half turn about Y, given as x, y, z, w.
    away.orientation = qevo::QeQuaternion{0, 1, 0, 0}; // turned round: looks down +Z
    // The distant view comes first, so taking the first view that sees the kart would give 450 and
    // not 150.
    race.services.views = {far, near, away};
    race.module.viewOverride = 0;
    Kart* kart = race.join();
    kart->kartTransform.row[3] = qevo::QeVector4{0, 0, -150, 1};
    race.module.prepareKarts();
    EXPECT_FLOAT_EQ(kart->nearestViewDistance, 150.0f);
    // The camera at -130 is only 20 from the kart but faces away. Its distance must not reach the
    // flags: they follow the visible 150, which is within 200 for the kart and beyond 120 for the
    // driver.
    EXPECT_FLOAT_EQ(kart->nearestHiddenViewDistance, 20.0f);
    EXPECT_EQ(kart->visibleInAnyView, 1);
    EXPECT_EQ(kart->appliedView.kartFar, 0);
    EXPECT_EQ(kart->appliedView.driverFar, 1);
}

TEST(KartModuleLife, TypeRecordAndDefaults)
{
    KartModule module;
    EXPECT_EQ(module.getType(), &KartModule::typeInfo);
    EXPECT_STREQ(KartModule::typeInfo.getShortName(), "KartModule");
    EXPECT_EQ(KartModule::typeInfo.getParent(), &GameSubsystem::typeInfo);
    EXPECT_EQ(module.viewOverride, 14u);
    EXPECT_EQ(module.active, 0);
}

TEST(KartModuleLife, AMissingPoolIs14AndSetsNothingUp)
{
    // Each table has just one of the two pools that initialise needs, so each lookup is made to
    // fail in turn.
    const char* const heaps[] = {"<HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>", "<HEAP name=\"KARTS\" size=\"64K\"/>"};
    for (const char* pools : heaps) {
        dbtest::DatabasesHeap heap(pools);
        KartModule module;
        module.setMemoryContexts(&heap.table);
        EXPECT_EQ(module.initialise(), qevo::QE_EFAULT) << pools;
        // Holds for the second table too, where the KARTS pool does exist: a failed initialise
        // leaves no half-made set-up behind.
        EXPECT_EQ(module.getKartPool(), nullptr);
        uint32_t index = 0;
        Kart kart;
        EXPECT_EQ(module.addKart(&kart, &index), qevo::QE_EINVAL) << "no list";
    }
    dbtest::DatabasesHeap both("<HEAP name=\"KARTS\" size=\"64K\"/><HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>");
    KartModule module;
    module.setMemoryContexts(&both.table);
    EXPECT_EQ(module.initialise(), qevo::QE_OK);
    EXPECT_EQ(module.getKartPool(), both.pool("KARTS"));
    EXPECT_EQ(module.shutdown(), qevo::QE_OK);
}

TEST(KartModuleLife, TheModuleRunsOnlyAfterTheFirstGameValueLoad)
{
    KartRace race;
    Kart* kart = race.join();
    // Had this early update counted, lifeTime would end at 2 and not 1.
    race.module.update(1.0f);
    EXPECT_EQ(race.module.active, 0);
    EXPECT_EQ(kart->lifeTime, 0.0f);
    race.module.onGameValuesChanged();
    EXPECT_EQ(race.module.active, 1);
    EXPECT_TRUE(race.module.areValuesLoaded());
    race.module.update(1.0f);
    EXPECT_EQ(kart->lifeTime, 1.0f);
}

TEST(KartModuleLife, FactoriesRegisterInOrderAndTheFirstFailureStopsThem)
{
    // Other tests pick factories by their place in this list: 0 for the kart and 6 for the
    // spline-jump trigger. Changing the order of registration breaks them as well.
    const char* const order[] = {"Kart", "KartAnimTTest", "KartSkinTest", "KartEvents", "KartDriverEvent",
                                 "KartDriver", "SplineJmpTrigr", "RibbonComponent"};
    struct Case {
        // Index of the registration that fails, or -1 for none. The failing factory is recorded
        // too, so tried is failAt + 1: a failure at 2 leaves three. With 7 the count is 8, as on
        // success, and only the returned code tells them apart.
        int failAt;
        qevo::QEerrno expect;
        size_t tried;
    };
    const Case cases[] = {{-1, qevo::QE_OK, 8}, {0, qevo::QE_ENOMEM, 1}, {2, qevo::QE_ENOMEM, 3}, {7, qevo::QE_ENOMEM, 8}};
    for (const Case& c : cases) {
        KartRace race;
        race.services.failAt = c.failAt;
        EXPECT_EQ(race.module.registerComponentTypes(), c.expect) << c.failAt;
        // An assertion, because the loop below indexes the list up to c.tried.
        ASSERT_EQ(race.services.factories.size(), c.tried) << c.failAt;
        for (size_t i = 0; i < c.tried; ++i)
            EXPECT_STREQ(race.services.factories[i]->typeName.text(), order[i]) << i;
    }
}

TEST(KartModuleLife, TheKartFactoryMakesKartsWithTheGamesServices)
{
    KartRace race;
    ASSERT_EQ(race.module.registerComponentTypes(), qevo::QE_OK);
    qevo::QeComponentFactory* factory = race.services.factories[0];
    // The factory creates from this pool, so it has to be set before create is called.
    factory->pool = &race.pool;
    qevo::QeGameComponent* component = factory->create();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getTypeInfo(), &Kart::typeInfo);
    EXPECT_EQ(static_cast<Kart*>(component)->owner, &race.services);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(component) % 16, 0u);
    // Given back through the factory that made it, while the race still owns the pool.
    EXPECT_EQ(factory->destroy(component), qevo::QE_OK);
}

namespace {

// Records the last call and counts them all, but never touches the kart. Any follower found on a
// carried kart would therefore have been set by the module itself.
struct CarrierDouble final : KartCarrier {
    void onReleasePointReached(Kart&) override {}
    void followSpline(Kart& kart, const PathSpline* path, float time) override
    {
        ++calls;
        carried = &kart;
        handed = path;
        seconds = time;
    }
    int calls = 0;
    Kart* carried = nullptr;
    const PathSpline* handed = nullptr;
    float seconds = 0.0f;
};

} // namespace

// The factory the module registers lists each spline-jump trigger it makes and drops it as it
// destroys it. Each frame a trigger's path goes to the karts inside its zone, in its ride time; a
// kart already on that path keeps its ride, a carried kart's carrier takes the jump instead, an
// object that is no kart (a safety car's body) goes to the services, and a kart outside or a
// trigger without its zone gets nothing.
TEST(KartSplineJumps, EachTriggersPathGoesToTheKartsInsideItsZone)
{
    KartRace race;
    ASSERT_EQ(race.module.registerComponentTypes(), qevo::QE_OK);
    qevo::QeComponentFactory* factory = race.services.factories[6];
    ASSERT_STREQ(factory->typeName.text(), "SplineJmpTrigr");
    factory->pool = &race.pool;
    auto* trigger = static_cast<KartSplinejumpTriggerComponent*>(factory->create());
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(race.module.getSplineJumpTriggerCount(), 1u);

    SplineAnimationComponent path(race.pool);
    SplineAnimationComponent zone(race.pool);
    trigger->spline = &path;
    trigger->rideTime = 2.0f;
    Kart* driven = race.join();
    Kart* carried = race.join();
    Kart* outside = race.join();
    CarrierDouble rocket;
    carried->bottleRocket = &rocket;
    // The services report the objects below only for this zone. The third kart is left off the
    // list, which is what puts it outside.
    race.services.insideZone = &zone;
    SplineAnimationComponent notAKart(race.pool);
    race.services.objectsInZone = {driven, carried, &notAKart};

    // The trigger has no zone yet. The counts checked after the second call would be 2 if this one
    // had handed anything over.
    race.module.testSplineJumpTriggers();
    EXPECT_EQ(driven->splineFollower, nullptr) << "no zone, no jump";
    trigger->triggerZone = &zone;
    race.module.testSplineJumpTriggers();
    EXPECT_EQ(driven->splineFollower, &path.getSpline());
    EXPECT_EQ(driven->rideTime, 2.0f);
    EXPECT_EQ(driven->splineJump, 1);
    EXPECT_EQ(carried->splineFollower, nullptr) << "the carrier jumps, not the kart";
    EXPECT_EQ(rocket.calls, 1);
    EXPECT_EQ(rocket.carried, carried);
    EXPECT_EQ(rocket.handed, &path.getSpline());
    EXPECT_EQ(rocket.seconds, 2.0f);
    EXPECT_EQ(outside->splineFollower, nullptr);
    // Counts only the ride started on a kart: neither the carrier's jump nor the object handed to
    // the services adds to it.
    EXPECT_EQ(race.module.splineJumpsHanded, 1u);
    ASSERT_EQ(race.services.objectsHanded.size(), 1u) << "no zone, nothing handed; then the object";
    EXPECT_EQ(race.services.objectsHanded[0], &notAKart);
    EXPECT_EQ(race.services.objectPath, &path.getSpline());
    EXPECT_EQ(race.services.objectRideTime, 2.0f);

    // A value from the middle of the ride, which starting the ride again would lose.
    driven->rideT = 0.4f;
    race.module.testSplineJumpTriggers();
    EXPECT_EQ(driven->rideT, 0.4f) << "a kart on the path keeps its ride";
    EXPECT_EQ(race.module.splineJumpsHanded, 1u);
    EXPECT_EQ(rocket.calls, 2) << "the carrier sees every frame and decides";

    // The carrier is a local declared after the race and so is destroyed first. The kart has to
    // let go of it before then.
    carried->bottleRocket = nullptr;
    EXPECT_EQ(factory->destroy(trigger), qevo::QE_OK);
    EXPECT_EQ(race.module.getSplineJumpTriggerCount(), 0u);
}

TEST(KartModuleLife, TypeRecordsOfTheComponentTypes)
{
    struct Row {
        const qevo::QeObjectTypeInfo* type;
        const char* name;
        const qevo::QeObjectTypeInfo* parent;
    };
    // Short names can differ from class names, so they are spelled out here. The driver and the
    // skin derive from KartMorphemeComponent, and the other six directly from QeGameComponent.
    const Row rows[] = {
        {&Kart::typeInfo, "Kart", &qevo::QeGameComponent::typeInfo},
        {&KartAnimTTest::typeInfo, "KartAnimTTest", &qevo::QeGameComponent::typeInfo},
        {&KartDriverComponent::typeInfo, "KartDriver", &KartMorphemeComponent::typeInfo},
        {&KartDriverEvents::typeInfo, "KartDriverEvent", &qevo::QeGameComponent::typeInfo},
        {&KartEvents::typeInfo, "KartEvents", &qevo::QeGameComponent::typeInfo},
        {&KartMorphemeComponent::typeInfo, "KartMorpComp", &qevo::QeGameComponent::typeInfo},
        {&KartSkinComponent::typeInfo, "KartSkinTest", &KartMorphemeComponent::typeInfo},
        {&KartSplinejumpTriggerComponent::typeInfo, "SplineJmpTrigr", &qevo::QeGameComponent::typeInfo},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(r.type->getShortName(), r.name);
        EXPECT_EQ(r.type->getParent(), r.parent) << r.name;
    }
}
