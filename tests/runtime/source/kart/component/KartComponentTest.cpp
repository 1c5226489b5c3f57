// The Kart component: handling and team modifiers from its template and kart-info entry, the
// spawn transform and the resets, the body listener's NaN recovery, contact slots and the parent
// transform listener.
#include "kart/component/Kart.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceKartClass.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_values/GameValueCollection.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/values/KartValueBinding.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace game;
using karttest::KartRace;
using karttest::KartTemplate;

namespace {

// Matrices here are row-major with the translation in row 3 and w at 1, so placed(10, 2, -30) is
// an unrotated frame standing at x 10, y 2, z -30. Read as a flat array, the same position sits at
// elements 12, 13 and 14.
qevo::QeMatrix4 placed(float x, float y, float z)
{
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3] = qevo::QeVector4{x, y, z, 1.0f};
    return m;
}

// Compares bytes, not values: 0 and -0 count as different, and a NaN equals another with the same
// bits. It therefore suits transforms that are stored by copy, not ones that are recomputed with
// rounding.
bool sameMatrix(const qevo::QeMatrix4& a, const qevo::QeMatrix4& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Reads the expected speed from the loaded content, so the tests hold no tuning numbers of their
// own. The collection is fixed, so the result matches a kart only while the race class chosen in
// SetUp makes the kart read the same one. Call it after build(); a missing record is reported by
// name but does not stop the test.
float recordTopSpeed(const char* record)
{
    GameValueCollection c("kart.150cc", "handling");
    bool found = false;
    GameValueCollection r = c.findRecord(record, &found);
    EXPECT_TRUE(found) << record;
    return kartValueFloat(r.getValue("maximumSpeedForwards"));
}

// The project's tuning set and the content store built from it: driver 0 drives
// "kart_standard" (handling "Standard", no team), driver 2 "kart_bubblers" (team bit 0x40).
struct KartContentFixture : karttest::KartTuningSet {
    void SetUp() override
    {
        KartTuningSet::SetUp();
        setRaceKartClass(2);
    }
    // The store goes down before the tuning set it was built from, the reverse of the order in
    // which build() brings them up.
    void TearDown() override
    {
        databases.shutdown();
        KartTuningSet::TearDown();
    }
    // The replacements, keyed by value path, must be in the content before the store is
    // initialised from it. The ASSERT leaves this helper alone, not the calling test, so after a
    // failed initialise the test body still runs on, without the change notification.
    void build(const std::map<std::string, std::string>& replace = {})
    {
        load({}, replace);
        databases.setMemoryContexts(&heap.table);
        ASSERT_EQ(databases.initialise(), qevo::QE_OK);
        databases.onGameValuesChanged();
    }
    // Declared before the store, so it is destroyed after it: the store is given a pointer to this
    // heap's table.
    dbtest::DatabasesHeap heap;
    DatabasesSystem databases;
};

} // namespace

TEST_F(KartContentFixture, AiOverrideBindsTheAiRecord)
{
    build();
    struct Case {
        const char* aiOverride;
        const char* record;
    };
    // A null override leaves the property unset, which must behave like an explicit "false".
    const Case cases[] = {{nullptr, "Standard"}, {"false", "Standard"}, {"true", "AI"}};
    for (const Case& c : cases) {
        // Each case gets its own race and kart, because the template is applied once, when the
        // kart joins.
        KartRace race;
        KartTemplate values(race.pool);
        if (c.aiOverride != nullptr)
            values.set("aiOverride", qevo::qeValueTypeBool(), c.aiOverride);
        Kart* kart = race.join(&values);
        EXPECT_EQ(kart->getTopSpeedFactor(), recordTopSpeed(c.record)) << c.record;
    }
    // Keeps the loop meaningful: if both records held the same speed, a kart bound to the wrong
    // one would still pass.
    EXPECT_NE(recordTopSpeed("AI"), recordTopSpeed("Standard"));
}

TEST_F(KartContentFixture, TheDriversKartGivesTheKartInfoEntry)
{
    build();
    struct Case {
        const char* driver;
        int kartInfoIndex;
    };
    // The result is not the driver number passed through. Drivers 0 and 2 give entries 0 and 2,
    // but 1, 7 and -1 all come out as entry 0, so an unusual index, even a negative one, still
    // leaves the kart with an entry.
    const Case cases[] = {{"0", 0}, {"1", 0}, {"2", 2}, {"7", 0}, {"-1", 0}};
    for (const Case& c : cases) {
        KartRace race;
        KartTemplate values(race.pool);
        values.set("driverIndex", qevo::qeValueTypeInt32(), c.driver);
        EXPECT_EQ(race.join(&values)->kartInfoIndex, c.kartInfoIndex) << c.driver;
    }
}

TEST_F(KartContentFixture, TheTeamKeyMapsToBitsOnlyWithPowerupsAndOutsideTimeTrial)
{
    struct Case {
        const char* key; // of kart_bubblers
        uint32_t raceMode;
        bool powerups;
        uint32_t expect;
    };
    // The expected 0x201 is the player's copyCatBits, 0x200, joined with bit 0x1, while the
    // bubblers key gives 0x40 without the copied bits. Mode 8 or powerups switched off turns
    // either key into 0, and an unknown key gives no bits at all.
    const Case cases[] = {
        {"lng_teammod_bubblers", 0, true, 0x40},     {"lng_teammod_bubblers", 8, true, 0},
        {"lng_teammod_bubblers", 0, false, 0},       {"lng_teammod_freewheelers", 0, true, 0x201},
        {"lng_teammod_freewheelers", 8, true, 0},    {"lng_teammod_freewheelers", 0, false, 0},
        {"lng_teammod_unknown", 0, true, 0},         {"", 0, true, 0},
    };
    for (const Case& c : cases) {
        databases.shutdown();
        TearDown();
        // The replaced key is read while the content loads, so every case needs the fixture taken
        // down and set up again before build(). The last SetUp is matched by the TearDown that
        // gtest runs after the test.
        SetUp();
        build({{"kart_info.KartInfo_2.TeamModifier", c.key}});
        KartRace race;
        Player player;
        player.assignedKartIndex = 0;
        player.copyCatBits = 0x200;
        // The player has to be in the services before the kart joins, since the modifier bits are
        // checked straight after the join with no later update.
        race.services.players[0] = &player;
        race.services.raceMode = c.raceMode;
        race.services.powerupsInPlay = c.powerups;
        KartTemplate values(race.pool);
        // Driver 2 leads to kart-info entry 2, the entry whose TeamModifier this case replaced.
        values.set("driverIndex", qevo::qeValueTypeInt32(), "2");
        Kart* kart = race.join(&values);
        EXPECT_EQ(kart->kartInfoIndex, 2) << c.key;
        EXPECT_EQ(kart->teamModifierBits, c.expect) << c.key << " mode " << c.raceMode;
    }
}

TEST(KartTransforms, OnlyTheFirstPlacementIsTheSpawnPoint)
{
    // Declared before the race so that it outlives the karts whose bodies come from it.
    qetest::BodyWorld world;
    KartRace race(world.world.get());
    Kart* kart = race.join();
    ASSERT_NE(kart->physics.body, nullptr);
    const qevo::QeMatrix4 spawn = placed(10, 2, -30);
    const qevo::QeMatrix4 later = placed(-5, 0, 40);
    // The listener takes a pointer to the first of the matrix's sixteen floats. This first call
    // fixes the start transform; the second one moves the body to z 40 but must leave the start at
    // z -30.
    kart->onTransformChanged(&spawn.row[0].x);
    kart->onTransformChanged(&later.row[0].x);
    EXPECT_TRUE(sameMatrix(kart->startTransform, spawn));
    qevo::QeMatrix4 body;
    kart->physics.getBodyMatrix(&body);
    EXPECT_EQ(body.row[3].z, 40.0f) << "every placement moves the body";

    kart->resetToStart();
    EXPECT_TRUE(sameMatrix(kart->kartTransform, spawn));
    kart->physics.getBodyMatrix(&body);
    EXPECT_EQ(body.row[3].x, 10.0f);
    EXPECT_EQ(body.row[3].z, -30.0f);
    EXPECT_EQ(kart->justRestarted, 1);
    // Past the damage object's reset at initialise: the visibility first, then the damage reset.
    ASSERT_EQ(race.services.sent.size(), 3u);
    EXPECT_EQ(race.services.sent[0], "DAMAGESTATECHANGED");
    EXPECT_EQ(race.services.sent[1], "FORCEKARTVIS") << "a reset to the start is silent otherwise";
    EXPECT_EQ(race.services.sent[2], "DAMAGESTATECHANGED");
    uint32_t index = 99;
    uint8_t visible = 99;
    // In this message the kart index fills four bytes at offset 8 and the visibility one byte at
    // offset 12. Copying avoids any alignment demand on the payload, and the starting 99 differs
    // from both expected values.
    std::memcpy(&index, race.services.payloads[1].data() + 8, 4);
    std::memcpy(&visible, race.services.payloads[1].data() + 12, 1);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(visible, 1u);
}

TEST(KartTransforms, ResetCountWrapsAfterThree)
{
    KartRace race;
    Kart* kart = race.join();
    const qevo::QeMatrix4 origin = placed(0, 0, 0);
    // The counter runs through four values: the third reset gives 3, the fourth returns to 0 and
    // the fifth gives 1 again. A reader can therefore detect that it changed, but cannot take it
    // as a total.
    const uint8_t expected[] = {1, 2, 3, 0, 1};
    for (uint8_t e : expected) {
        kart->resetForRace(origin, false);
        EXPECT_EQ(kart->resetCount, e);
    }
    EXPECT_EQ(race.services.countSent("KARTRESETTRIGGERED"), 5);
    EXPECT_EQ(race.services.sent.back(), "KARTRESETTRIGGERED");
    // The second argument suppresses the trigger message, so the count stays at the five sent by
    // the loop.
    kart->resetForRace(origin, true);
    EXPECT_EQ(race.services.countSent("KARTRESETTRIGGERED"), 5) << "silent";
}

TEST(KartTransforms, ANaNBodyIsRebuiltAndRespawned)
{
    qetest::BodyWorld world;
    KartRace race(world.world.get());
    Kart* kart = race.join();
    ASSERT_EQ(kart->onActivate(), qevo::QE_OK);
    const qevo::QeMatrix4 spawn = placed(3, 1, 7);
    kart->onTransformChanged(&spawn.row[0].x);
    // Taken once the kart already has its body, so an equal count later means one body was given
    // back for the one created.
    const uint32_t bodiesBefore = world->getBodyPool()->getCount();

    qevo::QeMatrix4 broken = placed(0, 0, 0);
    // A single NaN in the rotation part, with a finite position, so a test of the translation row
    // alone would miss it.
    broken.row[1].y = std::numeric_limits<float>::quiet_NaN();
    kart->physics.body->setWorldMatrix(broken, false);
    // Called by hand in place of the physics world. It has to notice the NaN, replace the body,
    // put the new one at the first placement (3, 1, 7) and make the kart its listener again;
    // without the last step the kart would hear nothing from the new body.
    kart->onBodyMoved();
    ASSERT_NE(kart->physics.body, nullptr);
    qevo::QeMatrix4 body;
    kart->physics.getBodyMatrix(&body);
    for (int r = 0; r < 4; ++r) {
        EXPECT_FALSE(std::isnan(body.row[r].x) || std::isnan(body.row[r].y) || std::isnan(body.row[r].z)) << r;
    }
    EXPECT_EQ(body.row[3].x, 3.0f);
    EXPECT_EQ(body.row[3].z, 7.0f);
    EXPECT_TRUE(sameMatrix(kart->kartTransform, spawn));
    EXPECT_EQ(kart->physics.body->listener, static_cast<qevo::QePhysicsBodyListener*>(kart));
    EXPECT_EQ(world->getBodyPool()->getCount(), bodiesBefore) << "the broken body went back to the world";

    const qevo::QeMatrix4 moved = placed(4, 1, 9);
    // Shows that the replaced body works in the normal direction too: its matrix is read back in
    // onStepped and becomes the kart's transform, with no second respawn.
    kart->physics.setBodyMatrix(moved);
    kart->onStepped(kart->physics.body);
    EXPECT_TRUE(sameMatrix(kart->kartTransform, moved)) << "a sane body moves the kart";
}

TEST(KartContacts, AFullSetOfSlotsLeavesTheReactionOutWithoutFailing)
{
    static int tag;
    auto listener = [](Kart&, void*, const KartContactInfo&) {};
    struct Case {
        uint32_t taken;
        uint32_t expectCount;
        bool reactionInstalled;
    };
    // Initialise wants two of the eleven slots. With 9 taken both fit and the count is 11; with 10
    // taken just one fits, and the contact reaction is what gets left out; with 11 taken neither
    // fits. Initialise still succeeds in each case.
    const Case cases[] = {{0, 2, true}, {9, 11, true}, {10, 11, false}, {11, 11, false}};
    for (const Case& c : cases) {
        KartRace race;
        // Built by hand rather than through join(), because the slots must be filled before the
        // kart is initialised.
        race.karts.push_back(std::make_unique<Kart>(&race.services));
        Kart* kart = race.karts.back().get();
        // The same function and tag are added each time, and each add returns the next index, so
        // duplicates are not merged.
        for (uint32_t i = 0; i < c.taken; ++i)
            EXPECT_EQ(kart->physics.addContactListener(listener, &tag), i);
        KartTemplate values(race.pool);
        EXPECT_EQ(values.initialise(*kart), qevo::QE_OK) << c.taken;
        EXPECT_EQ(kart->physics.countContactListeners(), c.expectCount) << c.taken;
        bool found = false;
        for (const KartPhysics::Slot& slot : kart->physics.contactListeners)
            found = found || slot.function == &Kart::onContactReaction;
        EXPECT_EQ(found, c.reactionInstalled) << c.taken;
    }
}

TEST(KartContacts, RemovingAListenerClearsTheFirstMatchingSlot)
{
    KartPhysics physics;
    int a = 0, b = 0;
    auto f = [](Kart&, void*, const KartContactInfo&) {};
    // A failed removal returns the slot count, one past the last valid index, so callers must
    // compare against it before using the result.
    EXPECT_EQ(physics.removeContactListener(f, &a), KartPhysics::kListenerSlots) << "never added";
    EXPECT_EQ(physics.addContactListener(f, &a), 0u);
    EXPECT_EQ(physics.addContactListener(f, &b), 1u);
    // The pair (f, &a) now sits in slots 0 and 2. Removal takes slot 0 and leaves the later
    // duplicate in place, which is why two listeners remain and the next add returns 0.
    EXPECT_EQ(physics.addContactListener(f, &a), 2u);
    EXPECT_EQ(physics.removeContactListener(f, &a), 0u);
    EXPECT_EQ(physics.countContactListeners(), 2u);
    EXPECT_EQ(physics.addContactListener(f, &a), 0u) << "the freed slot is the first free";
}

TEST(KartTransforms, AMovingParentCarriesOnlyAKartDrivenHere)
{
    KartRace race;
    Kart* kart = race.join();
    const qevo::QeMatrix4 before = placed(0, 0, 0);
    qevo::QeMatrix4 after = placed(1, 2, 3);
    // Tilts the parent's z axis slightly towards x. The row is not normalised, which keeps the
    // expected rotation a plain 0.1 a call.
    after.row[2] = qevo::QeVector4{0.1f, 0, 1, 0};
    kart->onParentTransformChanged(before, after);
    EXPECT_EQ(kart->locomotion.carriedMotion, 0) << "a remote kart follows replicated state";
    EXPECT_EQ(kart->locomotion.carriedTranslation.x, 0.0f);

    kart->locallyDriven = true;
    kart->onParentTransformChanged(before, after);
    // The second call proves that motion adds up instead of being overwritten: x is 1 + 1 = 2 and
    // z is 3 + 3 = 6.
    kart->onParentTransformChanged(before, after);
    EXPECT_EQ(kart->locomotion.carriedMotion, 1);
    EXPECT_EQ(kart->locomotion.carriedTranslation.x, 2.0f);
    EXPECT_EQ(kart->locomotion.carriedTranslation.z, 6.0f);
    // z x (0.1, 0, 0) = (0, 0.1, 0), twice
    EXPECT_FLOAT_EQ(kart->locomotion.carriedRotation.y, 0.2f);
}

TEST(KartInterfaces, QueryGivesTheListenerSubObjects)
{
    Kart kart;
    EXPECT_EQ(kart.getTypeInfo(), &Kart::typeInfo);
    EXPECT_STREQ(Kart::typeInfo.getShortName(), "Kart");
    // With several bases, each interface can live at its own address inside the kart. Comparing as
    // void pointers checks that the query returns the adjusted address, which a caller needs
    // before casting it back to the interface.
    EXPECT_EQ(kart.queryInterface(&qevo::QeITransformListener::typeInfo),
              static_cast<void*>(static_cast<qevo::QeITransformListener*>(&kart)));
    EXPECT_EQ(kart.queryInterface(&IParentTransformListener::typeInfo),
              static_cast<void*>(static_cast<IParentTransformListener*>(&kart)));
    // The query answers for interfaces, not for the kart's own type, so asking for that gives
    // null, as does a null type.
    EXPECT_EQ(kart.queryInterface(&Kart::typeInfo), nullptr);
    EXPECT_EQ(kart.queryInterface(nullptr), nullptr);
}

TEST(KartLife, ReleaseLeavesTheListAndGivesTheBodyBack)
{
    qetest::BodyWorld world;
    // The baseline is taken before any kart exists, so release is measured against a pool without
    // the kart's body.
    const uint32_t empty = world->getBodyPool()->getCount();
    KartRace race(world.world.get());
    Player player;
    // Index 0 matches the first kart to join, which is how the player comes to point at it;
    // release must undo that link as well as the module's.
    player.assignedKartIndex = 0;
    race.services.players[0] = &player;
    Kart* kart = race.join();
    EXPECT_EQ(player.getKart(), kart);
    EXPECT_EQ(world->getBodyPool()->getCount(), empty + 1);
    qevo::QeComponentFactoryList factories;
    kart->release(factories); // no factory for the type: the kart itself stays
    EXPECT_EQ(race.module.getKart(0), nullptr);
    EXPECT_EQ(player.getKart(), nullptr);
    EXPECT_EQ(kart->physics.body, nullptr);
    EXPECT_EQ(world->getBodyPool()->getCount(), empty);
    EXPECT_EQ(race.services.unregistered, 1);
    kart->onDeactivate(); // a second leave changes nothing
    EXPECT_EQ(race.services.unregistered, 1);
}

TEST(KartLife, RestartInTimeTrialKeepsThePlaceAndOtherwiseGoesBackToTheStart)
{
    struct Case {
        uint32_t raceMode;
        float expectZ;
    };
    // In mode 8 the kart stays at z 12, where it was moved after spawning; in mode 0 it returns to
    // its first placement at z -30. The bubble and shield flags must be cleared in both.
    const Case cases[] = {{0, -30.0f}, {8, 12.0f}};
    for (const Case& c : cases) {
        KartRace race;
        race.services.raceMode = c.raceMode;
        Kart* kart = race.join();
        const qevo::QeMatrix4 spawn = placed(0, 0, -30);
        kart->onTransformChanged(&spawn.row[0].x);
        kart->setWorldTransform(placed(0, 0, 12));
        kart->inBubble = 1;
        kart->shielded = 1;
        race.module.resetAllKarts();
        EXPECT_EQ(kart->kartTransform.row[3].z, c.expectZ) << c.raceMode;
        EXPECT_EQ(kart->inBubble, 0);
        EXPECT_EQ(kart->shielded, 0);
    }
}

TEST(KartModel, TheWheelMaterialGoesToTheWheelPartsOnly)
{
    qevo::QeModelComponent model;
    // Two name forms count as wheels here, "tyre_" and "wheels_". The "body" part stands between
    // them so that an assignment by position would show.
    for (const char* part : {"tyre_bl", "body", "tyre_fr", "wheels_b"})
        ASSERT_GE(model.addPart(part), 0);
    Kart::setWheelMaterial(&model, 0x1234, true);
    Kart::setWheelMaterial(nullptr, 0x99, false); // no model: nothing
    const uint64_t expected[] = {0x1234, 0, 0x1234, 0x1234};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(model.parts[i].material, expected[i]) << model.parts[i].name.text();
        // The flag is written together with the material, so the skipped part keeps 0 for both.
        EXPECT_EQ(model.parts[i].flag, expected[i] != 0 ? 1 : 0);
    }
}

TEST(KartModel, AMaterialParameterIsSetOnlyWhereTheModelHasIt)
{
    qevo::QeModelComponent model;
    const int32_t colour = model.addParameter("g_globalColour");
    const qevo::QeVector4 values[6] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t stored;
    };
    // All cases share one model, so their order matters: the absent name must come first, while
    // the colour count is still 0. Two values are then stored as two, and six are cut to the four
    // that fit.
    const Case cases[] = {{"g_globalAlpha", 2, 0}, {"g_globalColour", 2, 2}, {"g_globalColour", 6, 4}};
    for (const Case& c : cases) {
        setMaterialParameter(&model, c.name, values, c.count);
        EXPECT_EQ(model.parameters[colour].count, c.stored) << c.name << " " << c.count;
    }
    // The last value kept is the fourth of the input, {1, 1, 1, 1}; the fifth and sixth are
    // dropped.
    EXPECT_EQ(model.parameters[colour].values[3].x, 1.0f);
    setMaterialParameter(nullptr, "g_globalColour", values, 1); // no model: nothing
}

TEST(KartModel, InitialiseFindsItsSiblingsAndDressesTheWheels)
{
    qetest::QeTestPool objects;
    qevo::QeWorldObjectComponent root(nullptr);
    ASSERT_EQ(root.allocateChildren(objects, 3), qevo::QE_OK);
    qevo::QeModelComponent model;
    model.addPart("tyre_br");
    KartSkinComponent skin(objects, nullptr);
    {
        // The inner scope destroys the race and its kart while the root, the model and the skin
        // still exist, and before the child array is freed.
        KartRace race;
        race.karts.push_back(std::make_unique<Kart>(&race.services));
        Kart* kart = race.karts.back().get();
        qevo::QeGameComponent* children[] = {kart, &model, &skin};
        for (uint32_t i = 0; i < 3; ++i) {
            // Both directions are linked before initialise runs, because the kart finds its model
            // and skin through its parent's children.
            root.children[i] = children[i];
            children[i]->parent = &root;
        }
        KartTemplate values(race.pool);
        values.set("WheelMaterialURI", qevo::qeValueTypeAssetGuid(), "0xab");
        ASSERT_EQ(values.initialise(*kart), qevo::QE_OK);
        EXPECT_EQ(kart->modelComponent, &model);
        EXPECT_EQ(kart->skinComponent, &skin);
        EXPECT_EQ(kart->worldObject, &root);
        EXPECT_EQ(model.parts[0].material, 0xabu);

        const qevo::QeMatrix4 there = placed(1, 2, 3);
        kart->setWorldTransform(there);
        // Elements 12 and 14 of the flat matrix are x and z of the translation row, here 1 and 3.
        EXPECT_EQ(root.worldMatrix[12], 1.0f) << "the world object follows the kart";
        EXPECT_EQ(root.worldMatrix[14], 3.0f);
    }
    root.freeChildren(objects);
}
