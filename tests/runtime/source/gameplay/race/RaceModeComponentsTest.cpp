// The race-mode track components: their factories and owners, initialise and activation hooks,
// the corner marker colour and the pickup rules they carry.
#include "gameplay/pickups/FuelPickupRules.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/RepairObjects.h"
#include "gameplay/race/HatComponent.h"
#include "gameplay/race/OwnTheCornersComponents.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/spawning/KartSpawnSystem.h"
#include "gameplay/trackside/DamagePitWarning.h"

#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "engine/source/architecture/high_level/sound/QeSoundRecorder.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// A placed object: a world object with the component and, when asked, a model beside it.
struct TestObject {
    explicit TestObject(QeGameComponent* c, bool withModel = false, bool placed = true) : component(c)
    {
        component->name.set("part");
        if (!placed)
            return;
        slots[0] = component;
        slots[1] = &model;
        world.children = slots;
        world.count = withModel ? 2 : 1;
        component->parent = &world;
        model.parent = &world;
        for (int i = 0; i < 16; ++i)
            world.worldMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        world.worldMatrix[12] = 10.0f;
        world.worldMatrix[13] = 2.0f;
        world.worldMatrix[14] = -7.0f;
    }
    ~TestObject() { world.children = nullptr; world.count = 0; }

    // Runs the component's initialise with the template `templateName` and integer properties.
    QEerrno initialise(const char* templateName, std::vector<std::pair<const char*, int32_t>> ints = {})
    {
        QeValueList* scopes = QeValueList::create(valuePool);
        QeIValueTree* scope = nullptr;
        EXPECT_EQ(scopes->createChild(0, 0, &scope), QE_OK);
        EXPECT_EQ(scopes->addChild("part", scope), QE_OK);
        for (const auto& value : ints)
            EXPECT_EQ(scope->setFromText(value.first, qeValueTypeInt32(), std::to_string(value.second).c_str()), QE_OK);
        QeGameObjectTemplate tpl{};
        std::strncpy(tpl.name, templateName, sizeof(tpl.name) - 1);
        tpl.defaults = scopes;
        QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        QeGameObjectAssetResolver resolver(nullptr);
        const QEerrno err = component->initialise(context, resolver);
        scopes->destroy();
        return err;
    }

    qetest::QeTestPool valuePool;
    QeGameComponent* component;
    QeWorldObjectComponent world{nullptr};
    QeModelComponent model;
    QeGameComponent* slots[2] = {};
};

} // namespace

TEST(RaceModeComponents, EachSystemRegistersItsTypesAndOwnsTheirComponents)
{
    qetest::QeTestPool pool;
    QeComponentFactoryList list;
    RaceSystemOwnTheCorners corners;
    RaceSystemDamage damage;
    RaceSystemPickup pickups;
    ASSERT_EQ(registerOwnTheCornersComponents(list, pool, &corners), QE_OK);
    ASSERT_EQ(registerDamagePitWarningFactories(list, pool, &damage), QE_OK);
    ASSERT_EQ(registerPickupComponents(list, pool, &pickups), QE_OK);
    ASSERT_EQ(registerRepairObjectFactories(list, pool, &damage), QE_OK);
    ASSERT_EQ(registerHatComponent(list, pool, &pickups), QE_OK);
    ASSERT_EQ(registerOwnTheCornersComponents(list, pool, &corners), QE_OK); // once per list

    struct Case {
        const char* factory;
        const QeObjectTypeInfo* type;
        const void* owner;
    };
    const Case cases[] = {
        {"CornerBase", &CornerComponentBase::typeInfo, &corners},
        {"CornerFlag", &CornerFlag::typeInfo, &corners},
        {"CornerTrigger", &CornerTrigger::typeInfo, &corners},
        {"OwnTheCornersSegmentComponent", &OwnTheCornersSegmentComponent::typeInfo, &corners},
        {"DmgPitWarnPnt", &DamagePitWarningPoint::typeInfo, &damage},
        {"DmgPitWarnTrig", &DamagePitWarningTrigger::typeInfo, &damage},
        {"FloatPowerupPickup", &FloatingPowerupPickup::typeInfo, &pickups},
        {"FuelPickup", &FuelPickup::typeInfo, &pickups},
        {"PitLaneComponent", &PitLaneComponent::typeInfo, &damage},
        {"RepairPowerup", &RepairPowerupComponent::typeInfo, nullptr}, // no owner recorded
        {"Hat", &HatComponent::typeInfo, &pickups},
    };
    for (const Case& c : cases) {
        QeComponentFactory* factory = list.find(c.factory);
        ASSERT_NE(factory, nullptr) << c.factory;
        QeGameComponent* component = factory->create();
        ASSERT_NE(component, nullptr) << c.factory;
        EXPECT_EQ(component->getTypeInfo(), c.type) << c.factory;
        EXPECT_EQ(list.findByType(c.type), factory) << c.factory;
        const void* owner = nullptr;
        if (component->getTypeInfo()->isA(&CornerComponentBase::typeInfo))
            owner = static_cast<CornerComponentBase*>(component)->system;
        else if (c.type == &OwnTheCornersSegmentComponent::typeInfo)
            owner = static_cast<OwnTheCornersSegmentComponent*>(component)->system;
        else if (c.type == &DamagePitWarningPoint::typeInfo)
            owner = static_cast<DamagePitWarningPoint*>(component)->system;
        else if (c.type == &DamagePitWarningTrigger::typeInfo)
            owner = static_cast<DamagePitWarningTrigger*>(component)->system;
        else if (c.type == &PitLaneComponent::typeInfo)
            owner = static_cast<PitLaneComponent*>(component)->system;
        else if (c.type == &RepairPowerupComponent::typeInfo)
            owner = static_cast<RepairPowerupComponent*>(component)->system;
        else if (c.type == &HatComponent::typeInfo)
            owner = static_cast<HatComponent*>(component)->system;
        else
            owner = static_cast<PickupComponentBase*>(component)->system;
        EXPECT_EQ(owner, c.owner) << c.factory;
        EXPECT_EQ(factory->destroy(component), QE_OK);
    }
    EXPECT_TRUE(CornerFlag::typeInfo.isA(&CornerComponentBase::typeInfo));
    EXPECT_TRUE(FuelPickup::typeInfo.isA(&PickupComponentBase::typeInfo));
}

TEST(RaceModeComponents, FactoriesAnswerNullWhenThePoolIsExhausted)
{
    qetest::QeTestPool pool;
    QeComponentFactoryList list;
    RaceSystemPickup pickups;
    ASSERT_EQ(registerPickupComponents(list, pool, &pickups), QE_OK);
    pool.failAfter(0);
    EXPECT_EQ(list.find("FuelPickup")->create(), nullptr);
}

TEST(RaceModeComponents, InitialiseReadsTheTemplate)
{
    struct Case {
        const char* what;
        QeGameComponent* component;
        bool placed;
        const char* templateName;
        std::vector<std::pair<const char*, int32_t>> ints;
        QEerrno expect;
    };
    KartSpawnComponent spawnA, spawnB;
    DamagePitWarningPoint pointA, pointB;
    DamagePitWarningTrigger triggerA, triggerB;
    OwnTheCornersSegmentComponent segmentA, segmentB, segmentC;
    const Case cases[] = {
        {"spawn without GridIndex", &spawnA, true, "grid_spawn", {}, QE_OK},
        {"spawn with GridIndex", &spawnB, true, "grid_spawn_3", {{"GridIndex", 3}}, QE_OK},
        {"point without warningId", &pointA, false, "pit", {}, QE_OK},
        {"point with warningId", &pointB, false, "pit", {{"warningId", 7}}, QE_OK},
        {"trigger without transform", &triggerA, false, "pit", {{"warningId", 2}}, QE_EDOOFUS},
        {"trigger without a trigger component", &triggerB, true, "pit", {{"warningId", 2}}, QE_EDOOFUS},
        {"segment with a long name", &segmentA, true, "corner_segment_number_twelve", {}, QE_OK},
        {"segment with a short name", &segmentB, true, "seg", {}, QE_OK},
        {"segment without transform", &segmentC, false, "seg", {}, QE_EFAULT},
    };
    for (const Case& c : cases) {
        TestObject object(c.component, false, c.placed);
        EXPECT_EQ(object.initialise(c.templateName, c.ints), c.expect) << c.what;
    }
    EXPECT_EQ(spawnA.gridIndex, 12u);
    EXPECT_STREQ(spawnA.templateName, "grid_spawn");
    EXPECT_EQ(spawnB.gridIndex, 3u);
    EXPECT_EQ(pointA.warningId, 0);
    EXPECT_EQ(pointB.warningId, 7);
    EXPECT_EQ(triggerB.warningId, 2);
    EXPECT_STREQ(segmentA.segmentName, "corner_segment_n");
    EXPECT_STREQ(segmentB.segmentName, "seg");
}

TEST(RaceModeComponents, PitWarningsJoinTheirListsWhileActive)
{
    qetest::QeTestPool pool;
    RaceSystemDamage damage;
    damage.getPoints().setPool(&pool);
    damage.getTriggers().setPool(&pool);
    DamagePitWarningPoint point;
    DamagePitWarningTrigger trigger;
    point.system = &damage;
    trigger.system = &damage;
    EXPECT_EQ(point.onActivate(), QE_OK);
    EXPECT_EQ(trigger.onActivate(), QE_OK);
    EXPECT_TRUE(damage.getPoints().contains(&point));
    EXPECT_TRUE(damage.getTriggers().contains(&trigger));
    EXPECT_FALSE(damage.getPoints().contains(&trigger));
    EXPECT_EQ(point.onDeactivate(), QE_OK);
    EXPECT_EQ(trigger.onDeactivate(), QE_OK);
    EXPECT_EQ(damage.getPoints().size(), 0u);
    EXPECT_EQ(damage.getTriggers().size(), 0u);
    EXPECT_EQ(pool.getLiveCount(), 0) << "empty lists hold no storage";
}

TEST(RaceModeComponents, CornerPiecesLeaveTheListOnDeactivation)
{
    qetest::QeTestPool pool;
    RaceSystemOwnTheCorners corners;
    corners.getPieces().setPool(&pool);
    CornerFlag flag;
    CornerTrigger trigger;
    flag.system = &corners;
    trigger.system = &corners;
    ASSERT_EQ(corners.addPiece(&flag), QE_OK);
    ASSERT_EQ(corners.addPiece(&trigger), QE_OK);
    EXPECT_EQ(corners.getPieces().size(), 2u);
    EXPECT_EQ(flag.onDeactivate(), QE_OK);
    EXPECT_EQ(corners.getPieces().at(0), &trigger);
    EXPECT_TRUE(corners.getPieces().hasStorage());
    EXPECT_EQ(trigger.onDeactivate(), QE_OK);
    EXPECT_FALSE(corners.getPieces().hasStorage()) << "the storage goes back when the list empties";
    EXPECT_EQ(corners.removePiece(&flag), QE_ENOENT);

    RaceComponentList unpooled;
    EXPECT_EQ(unpooled.add(&flag), QE_EFAULT);
}

TEST(RaceModeComponents, CornerMarkerIsRedWhenFlaggedElseGreen)
{
    CornerFlag flag;
    TestObject object(&flag, true);
    const int32_t colour = object.model.addParameter(kCornerMarkerColourParameter);
    ASSERT_GE(colour, 0);
    struct Case {
        bool flagged;
        float r, g;
    };
    for (const Case& c : {Case{true, 1.0f, 0.0f}, Case{false, 0.0f, 1.0f}, Case{true, 1.0f, 0.0f}}) {
        flag.setMarkerColour(c.flagged);
        const QeVector4& v = object.model.parameters[colour].values[0];
        EXPECT_EQ(v.x, c.r);
        EXPECT_EQ(v.y, c.g);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.w, 1.0f);
    }
    CornerFlag bare; // no model: nothing happens
    TestObject alone(&bare);
    bare.setMarkerColour(true);
}

TEST(RaceModeComponents, SegmentActivationKeepsTheMatrixAndHidesTheModel)
{
    OwnTheCornersSegmentComponent segment;
    TestObject object(&segment, true);
    segment.owner = 4;
    segment.ownedTime = 3.0f;
    EXPECT_EQ(segment.onActivate(), QE_OK);
    EXPECT_EQ(segment.matrix[12], 10.0f);
    EXPECT_EQ(segment.matrix[14], -7.0f);
    EXPECT_EQ(object.world.worldMatrix[13], 2.0f);
    EXPECT_EQ(segment.owner, -1);
    EXPECT_EQ(segment.ownedTime, 0.0f);
    EXPECT_EQ(object.model.visible, 0);
}

TEST(RaceModeComponents, FuelPickupGivesAFractionOfATankAndReleasesOnlyItsCollector)
{
    struct Case {
        float refuel, capacity, expect;
    };
    const Case cases[] = {{25.0f, 100.0f, 0.25f}, {25.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        RaceSystemFuel fuel;
        RaceSystemVFXSpawner effects;
        FuelPickup pickup;
        TestObject object(&pickup);
        pickup.state = PickupComponentBase::kStateAvailable;
        const FuelPickupValues values = {c.refuel, c.capacity, 2.0f, 1.0f, 8.0f};
        EXPECT_FLOAT_EQ(pickup.collect(5, values, &fuel, &effects), c.expect) << "no kart module: no tank to fill";
        EXPECT_EQ(pickup.state, 3);
        EXPECT_TRUE(pickup.collected);
        EXPECT_EQ(pickup.respawnTimer, 8.0f);
        EXPECT_EQ(effects.getSpawnCount(16), 1u);
        EXPECT_NE(pickup.effectHandle, 0u);

        EXPECT_FALSE(pickup.release(4));
        EXPECT_FALSE(pickup.collected);
        EXPECT_TRUE(pickup.release(5));
        pickup.marker = true;
        pickup.reset();
        EXPECT_FALSE(pickup.marker);
        EXPECT_EQ(pickup.state, PickupComponentBase::kStateAvailable);
        EXPECT_FALSE(pickup.release(5)) << "only in state 3";
    }
}

TEST(RaceModeComponents, FuelPickupSoundsPlayOnlyWithTheirEvents)
{
    qetest::QeSoundRecorder sounds;
    sounds.addEvent(222, 0, 222, "reappear");
    sounds.addEvent(223, 0, 223, "taken");
    qetest::QeTestPool general, descriptions, instances;
    QeSoundSettings settings;
    soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    ASSERT_EQ(qeSoundTakeStatus(), 0);
    {
        RaceSystemFuel fuel;
        FuelPickup pickup;
        TestObject object(&pickup);
        const FuelPickupValues values = {25.0f, 100.0f, 2.0f, 1.0f, 8.0f};
        pickup.state = PickupComponentBase::kStateAvailable;
        pickup.collect(1, values, &fuel, nullptr);
        pickup.reset();
        EXPECT_TRUE(sounds.posts.empty()) << "no sound-cue entries: silent";
        EXPECT_TRUE(pickup.sound.isEmpty()) << "no game object for silence";

        ASSERT_EQ(qeSoundFindEvent(pickup.takenSound, 223), QE_OK);
        ASSERT_EQ(qeSoundFindEvent(pickup.reappearSound, 222), QE_OK);
        pickup.collect(1, values, &fuel, nullptr);
        ASSERT_EQ(sounds.posts.size(), 1u);
        EXPECT_EQ(sounds.posts[0].eventIndex, 223u);
        EXPECT_EQ(sounds.posts[0].gameObject, pickup.sound.get());
        EXPECT_EQ(sounds.posts[0].position[0], 10.0f) << "at the pickup's place";
        pickup.reset();
        ASSERT_EQ(sounds.posts.size(), 2u);
        EXPECT_EQ(sounds.posts[1].eventIndex, 222u);
        EXPECT_EQ(sounds.posts[1].gameObject, sounds.posts[0].gameObject) << "one game object per pickup";
    }
    soundSystemUpdate();
    EXPECT_EQ(qeSoundGetManagers().gameObjects->getCount(QeSoundGameObjectManager::All), 0u) << "released with the pickup";
    soundSystemShutdown();
    EXPECT_EQ(instances.getLiveCount(), 0);
}

TEST(RaceModeComponents, PickupEffectPositionAndFloatingReset)
{
    static const float positions[2][3] = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    const PickupSpawnList spawns = {positions, 2};
    FloatingPowerupPickup pickup;
    TestObject object(&pickup);
    float at[3] = {};
    ASSERT_TRUE(pickup.getEffectPosition(at));
    EXPECT_EQ(at[0], 10.0f) << "its own transform without a spawn list";
    pickup.spawnList = &spawns;
    pickup.spawnIndex = 1;
    ASSERT_TRUE(pickup.getEffectPosition(at));
    EXPECT_EQ(at[2], 6.0f);
    pickup.spawnIndex = 2; // past the list
    ASSERT_TRUE(pickup.getEffectPosition(at));
    EXPECT_EQ(at[1], 2.0f);

    pickup.respawnTime = 12.0f;
    pickup.reset();
    EXPECT_EQ(pickup.state, 3);
    EXPECT_EQ(pickup.respawnTimer, 12.0f);

    FloatingPowerupPickup loose;
    TestObject unplaced(&loose, false, false);
    EXPECT_FALSE(loose.getEffectPosition(at));
}
