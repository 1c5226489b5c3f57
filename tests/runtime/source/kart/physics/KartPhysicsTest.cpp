// The kart's body: masses, geometry axes from the geometry values, roller bits, collision groups,
// listener slots and the contact fan-out.
#include "kart/physics/KartPhysics.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "kart/component/Kart.h"
#include "kart/physics/MoverTransformBroadcaster.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsReports.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using game::Kart;
using game::KartContactInfo;
using game::KartPhysics;
using karttest::KartRace;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// Gives each test a kart whose body was built from chosen geometry values. makeKart loads the
// values first and joins the kart to the race second, since the shapes come from the values in
// force when the kart is made. Tests then read the geometries back through matrixOf and judge them
// with expectAxis.
class KartBody : public karttest::KartTuningSet {
protected:
    // A kart in a fresh world with the geometry values replaced ("rotation_x" ... as the last
    // part of "kart_global.physics.geometry.*").
    Kart* makeKart(const std::map<std::string, std::string>& geometry = {})
    {
        std::map<std::string, std::string> replace;
        for (const auto& [key, text] : geometry)
            replace["kart_global.physics.geometry." + key] = text;
        load({}, replace);
        // The new race is built before the pointer lets go of an old one, so a test that wants
        // another kart calls TearDown first.
        race = std::make_unique<KartRace>(world.world.get());
        return race->join();
    }
    // Rows 0 to 2 are the geometry's own X, Y and Z axes in the world, row 3 its position. The
    // tests compare them directly with kart directions, which works because a freshly joined kart
    // stands unturned at the origin.
    static QeMatrix4 matrixOf(const qevo::QePhysicsGeom* g)
    {
        QeMatrix4 m;
        g->getWorldMatrix(&m);
        return m;
    }
    static void expectAxis(const QeVector4& axis, float x, float y, float z, const char* what)
    {
        EXPECT_NEAR(axis.x, x, 1e-4f) << what;
        EXPECT_NEAR(axis.y, y, 1e-4f) << what;
        EXPECT_NEAR(axis.z, z, 1e-4f) << what;
    }
    void TearDown() override
    {
        // The race was built on the world and the loaded values, so it goes before the base class
        // tears down. Resetting an empty pointer does nothing, so a test that made no kart gets
        // through here too.
        race.reset();
        KartTuningSet::TearDown();
    }

    qetest::BodyWorld world;
    std::unique_ptr<KartRace> race;
};

} // namespace

// The total must not follow from the shapes: with zero radii and a zero half length, a mass worked
// out from volume would vanish, yet both cases expect 800.
TEST_F(KartBody, FourFixedMassesMakeEightHundredEvenWithEveryGeometryValueZero)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
    };
    const Case cases[] = {
        {"project values", {}},
        {"all zero",
         {{"radius", "0"}, {"radius_back", "0"}, {"half_length", "0"}, {"offset_x", "0"}, {"offset_y", "0"},
          {"offset_z", "0"}, {"rotation_x", "0"}, {"rotation_y", "0"}, {"rotation_z", "0"}}},
    };
    for (const Case& c : cases) {
        SetUp();
        Kart* kart = makeKart(c.values);
        KartPhysics& p = kart->physics;
        ASSERT_NE(p.body, nullptr) << c.name;
        for (qevo::QePhysicsGeom* g : {p.frontRoller, p.rearRoller, p.middleBox, p.chassisBox})
            ASSERT_NE(g, nullptr) << c.name;
        EXPECT_FLOAT_EQ(p.body->getMass(), 800.0f) << c.name;
        EXPECT_EQ(p.chassisBox->geometry->collisionGroup, KartPhysics::kChassisGroup) << c.name;
        // The middle box is grouped with the rollers as a wheel; of the four geometries only the
        // chassis box has a group of its own.
        EXPECT_EQ(p.middleBox->geometry->collisionGroup, KartPhysics::kWheelGroup) << c.name;
        TearDown();
    }
    // GoogleTest runs TearDown once more after the body, so the fixture is set up again to give
    // that call something to undo.
    SetUp();
}

TEST_F(KartBody, TheGeometryRotationTurnsAboutTheKartAxesZThenYThenX)
{
    struct Case {
        const char *x, *y, *z;
        int row; // of the middle box
        QeVector4 expect;
    };
    // Worked through for 10, 20, 30: own X is (1, 0, 0); 30 about Z gives (0.8660, 0.5, 0); 20
    // about Y gives (0.8138, 0.5, -0.2962); 10 about X gives (0.8138, 0.5438, -0.2049). This case
    // fixes the order of the turns, the single-angle cases their sign about X and Z.
    const Case cases[] = {
        {"90", "0", "0", 1, {0, 0, 1, 0}},  // own Y onto +Z
        {"90", "0", "0", 2, {0, -1, 0, 0}}, // own Z onto -Y
        {"0", "0", "90", 0, {0, 1, 0, 0}},  // own X onto +Y
        {"10", "20", "30", 0, {0.8138f, 0.5438f, -0.2049f, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        Kart* kart = makeKart({{"rotation_x", c.x}, {"rotation_y", c.y}, {"rotation_z", c.z}});
        const std::string label = std::string(c.x) + "," + c.y + "," + c.z;
        expectAxis(matrixOf(kart->physics.middleBox).row[c.row], c.expect.x, c.expect.y, c.expect.z, label.c_str());
        // Picks out the 10, 20, 30 case by its first digit. The roller's axis starts along the
        // kart's Z, which the first turn leaves alone; 20 about Y gives (0.3420, 0, 0.9397) and 10
        // about X gives (0.3420, -0.1632, 0.9254).
        if (c.row == 0 && c.x[0] == '1')
            expectAxis(matrixOf(kart->physics.frontRoller).row[1], 0.3420f, -0.1632f, 0.9254f, "front roller axis");
        TearDown();
    }
    SetUp();
}

// The hull's lowest point from the shapes: the box reaches R (or, stood on end, half_length)
// below its centre, a roller lying along the kart its own radius, one stood upright 0.75 R.
TEST_F(KartBody, AKartIsSetDownWithItsHullOnTheRoadOrAtTheGroundHoldsFloor)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        float depth; // m of hull below the origin
    };
    // The hull's centre is 0.42 above the origin in the project values, so a radius of 0.6 reaches
    // 0.18 below it. With the centre raised to 1.0 the hull ends above the origin, and the depth
    // stops at 0 instead of going negative.
    const Case cases[] = {
        {"project hull: the rear roller lowest", {}, 0.6f - 0.42f},
        {"hull above the floor", {{"offset_y", "1.0"}}, 0.0f},
        {"wider front roller", {{"radius", "0.7"}, {"radius_back", "0.5"}}, 0.7f - 0.42f},
        {"stood on end: the box's length is upright", {{"rotation_x", "90"}}, 0.7f - 0.42f},
    };
    for (const Case& c : cases) {
        SetUp();
        // The returned kart is not needed: hullDepth and setDownHeight are static and work from
        // the loaded values.
        makeKart(c.values);
        const float floor = game::kartGlobalValues().get(game::KG_PHYSICS_MINIMUM_SURFACE_HEIGHT);
        // With a floor of zero, the raised hull could not show that setDownHeight falls back on
        // the floor.
        ASSERT_GT(floor, 0.0f);
        EXPECT_NEAR(KartPhysics::hullDepth(), c.depth, 1e-5f) << c.name;
        EXPECT_NEAR(KartPhysics::setDownHeight(), std::fmax(c.depth, floor), 1e-5f) << c.name;
        TearDown();
    }
    SetUp();
}

TEST_F(KartBody, RollersLieAlongTheKartAndTheChassisPitchesUp)
{
    Kart* kart = makeKart({{"rotation_x", "0"}, {"rotation_y", "0"}, {"rotation_z", "0"}});
    const QeMatrix4 front = matrixOf(kart->physics.frontRoller);
    // The cylinder's axis is its own Y, so lying along the kart means that row 1 points to +Z.
    expectAxis(front.row[1], 0, 0, 1, "cylinder axis along forward");
    const QeMatrix4 chassis = matrixOf(kart->physics.chassisBox);
    // The sine of 2.5 degrees is about 0.0436, just over the limit used here.
    EXPECT_GT(chassis.row[2].y, 0.04f) << "forward rises 2.5 degrees";
    EXPECT_NEAR(chassis.row[3].y, 0.74f, 1e-5f);
    EXPECT_NEAR(chassis.row[3].z, -0.3f, 1e-5f);
}

TEST_F(KartBody, RollersCarryTheirBitUntilAWheelGroupChangeAndTheResetRestoresEveryGroup)
{
    Kart* kart = makeKart(); // its set-up already put it in the race's groups
    // A second body for the same kart, made by hand, shows the bits as create leaves them. link
    // comes first because it hands over the world in which the body is created.
    KartPhysics p;
    p.link(kart, &kart->handling, world.world.get());
    ASSERT_NE(p.create(), nullptr);
    for (qevo::QePhysicsGeom* roller : {p.frontRoller, p.rearRoller})
        EXPECT_NE(roller->geometry->collisionBits & KartPhysics::kRollerBit, 0u);
    EXPECT_EQ(p.middleBox->geometry->collisionBits & KartPhysics::kRollerBit, 0u);

    p.setAllCollisionGroups(9); // whatever the chassis was in before
    p.setWheelCollisionGroup(2);
    for (qevo::QePhysicsGeom* g : {p.frontRoller, p.rearRoller, p.middleBox})
        EXPECT_EQ(g->geometry->collisionGroup, 2u);
    for (qevo::QePhysicsGeom* roller : {p.frontRoller, p.rearRoller})
        EXPECT_EQ(roller->geometry->collisionBits & KartPhysics::kRollerBit, 0u);
    p.restoreCollisionGroups();
    // The chassis was last given group 9, so this shows that the restore reaches it as well as the
    // three wheel geometries.
    EXPECT_EQ(p.chassisBox->geometry->collisionGroup, KartPhysics::kChassisGroup);
    for (qevo::QePhysicsGeom* g : {p.frontRoller, p.rearRoller, p.middleBox})
        EXPECT_EQ(g->geometry->collisionGroup, KartPhysics::kWheelGroup);
    p.destroy();
    EXPECT_EQ(p.body, nullptr);

    // The same restore, this time reached through the kart instead of its physics.
    kart->physics.setWheelCollisionGroup(2);
    kart->resetWheelCollision();
    EXPECT_EQ(kart->physics.chassisBox->geometry->collisionGroup, KartPhysics::kChassisGroup);
    EXPECT_EQ(kart->physics.rearRoller->geometry->collisionGroup, KartPhysics::kWheelGroup);
}

TEST(KartListeners, SlotsFillInOrderAndRemovalTakesTheFirstExactPair)
{
    auto f = [](Kart&, void*, const KartContactInfo&) {};
    auto g = [](Kart&, void*, const KartContactInfo&) {};
    int a = 0, b = 0;
    KartPhysics p;
    // kListenerSlots is one past the last slot, so it serves as the failure result of both calls:
    // no such pair on removal, no free slot on adding.
    EXPECT_EQ(p.removeContactListener(f, &a), KartPhysics::kListenerSlots) << "never added";
    EXPECT_EQ(p.countContactListeners(), 0u);
    EXPECT_EQ(p.addContactListener(f, &a), 0u);
    EXPECT_EQ(p.addContactListener(f, &a), 1u) << "the same pair takes a second slot";
    EXPECT_EQ(p.removeContactListener(f, &b), KartPhysics::kListenerSlots) << "other data";
    EXPECT_EQ(p.removeContactListener(g, &a), KartPhysics::kListenerSlots) << "other function";
    EXPECT_EQ(p.removeContactListener(f, &a), 0u);
    // Slot 1 keeps its entry after slot 0 is freed: the table is not closed up. The cast turns the
    // lambda into the pointer type stored there.
    EXPECT_EQ(p.contactListeners[1].function, static_cast<game::KartContactListener>(f));
    EXPECT_EQ(p.addContactListener(g, &b), 0u) << "the freed slot is reused";
    // Slots 0 and 1 are taken at this point, so these adds fill 2 to 10 in turn.
    for (uint32_t i = 2; i < KartPhysics::kListenerSlots; ++i)
        EXPECT_EQ(p.addContactListener(g, &a), i);
    EXPECT_EQ(p.addContactListener(g, &b), KartPhysics::kListenerSlots) << "all eleven taken";
    EXPECT_EQ(p.countContactListeners(), KartPhysics::kListenerSlots);
}

TEST_F(KartBody, ListenersSeeTheNormalTheSameWayWhicheverGeometryCameFirst)
{
    Kart* kart = makeKart();
    // Static so that the listener, which has no captures, can reach it; cleared because it would
    // keep its entries if the test ran again in the same process.
    static std::vector<KartContactInfo> seen;
    seen.clear();
    kart->physics.addContactListener([](Kart&, void*, const KartContactInfo& c) { seen.push_back(c); }, nullptr);
    qevo::QePhysicsGeom* other = world.box(1, 1, 1);
    qevo::QePhysicsContactReport report{};
    report.point = QeVector4{1, 2, 3, 1};
    report.normal = QeVector4{0, 1, 0, 0};
    report.impulse = 5.0f;
    report.geomA = kart->physics.chassisBox;
    report.geomB = other;
    // Called directly in place of a simulated collision. The normal runs from B to A, so with the
    // kart as A it already points at the kart and is passed on unchanged.
    KartPhysics::onGeometryContact(&report, 0.25f, 0, &kart->physics);
    report.geomA = other;
    report.geomB = kart->physics.frontRoller;
    report.normal = QeVector4{0, -1, 0, 0}; // from B (the kart) towards A
    // With the kart as B the normal points away from it, so (0, -1, 0) has to be turned round to
    // (0, 1, 0) before the listener sees it.
    KartPhysics::onGeometryContact(&report, 0.25f, 0, &kart->physics);
    ASSERT_EQ(seen.size(), 2u);
    for (const KartContactInfo& c : seen) {
        EXPECT_EQ(c.other, other);
        EXPECT_FLOAT_EQ(c.normal.y, 1.0f) << "towards the kart both times";
        EXPECT_FLOAT_EQ(c.impulse, 5.0f);
        EXPECT_FLOAT_EQ(c.value, 0.25f);
    }
    EXPECT_EQ(KartPhysics::kartOfGeometry(kart->physics.middleBox), kart);
    EXPECT_EQ(KartPhysics::kartOfGeometry(other), nullptr);
    world->destroyObject(other);
}

TEST_F(KartBody, APlacementRequestPutsAListedKartThereAndIgnoresAnEmptySlot)
{
    Kart* kart = makeKart();
    ASSERT_EQ(race->module.indexOfKart(kart), 0u);
    // Set to 0 so that the 1 expected at the end has to come from the placement.
    kart->physics.groundState = 0;
    QeMatrix4 there;
    qevo::qeMatrixIdentity(&there);
    there.row[3] = QeVector4{5, 1, -7, 1};
    race->module.requestKartPlacement(3, there);
    QeMatrix4 body;
    kart->physics.getBodyMatrix(&body);
    EXPECT_EQ(body.row[3].x, 0.0f) << "slot 3 is empty";
    race->module.requestKartPlacement(0, there);
    kart->physics.getBodyMatrix(&body);
    EXPECT_NEAR(body.row[3].x, 5.0f, 1e-5f);
    EXPECT_NEAR(body.row[3].z, -7.0f, 1e-5f);
    EXPECT_EQ(kart->physics.groundState, 1u) << "placed kart starts in the air";
    EXPECT_EQ(race->services.countSent("KARTRESETTRIGGERED"), 0);
}

TEST(KartBroadcaster, ListenersStayPackedAndAreToldTheOldAndNewMatrix)
{
    struct Listener : game::IParentTransformListener {
        void onParentTransformChanged(const QeMatrix4& previous, const QeMatrix4& current) override
        {
            from = previous.row[3].x;
            to = current.row[3].x;
            ++calls;
        }
        float from = -1, to = -1;
        int calls = 0;
    } a, b, c;
    game::MoverTransformBroadcaster broadcaster;
    broadcaster.addListener(&a);
    broadcaster.addListener(&b);
    broadcaster.addListener(&c);
    broadcaster.removeListener(&b);
    EXPECT_EQ(broadcaster.countListeners(), 2u);
    // c moved from index 2 to 1 to close the gap that b left; the contact listener slots of
    // KartPhysics do not move like this.
    EXPECT_EQ(broadcaster.getListener(1), &c);
    QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3].x = 4.0f;
    // notify hands out the stored matrix as the previous one and its argument as the current one.
    // Before the first call the stored x is 0.
    broadcaster.notify(m);
    EXPECT_EQ(c.from, 0.0f);
    EXPECT_EQ(c.to, 4.0f);
    EXPECT_EQ(b.calls, 0);
    m.row[3].x = 6.0f;
    broadcaster.store(m);
    EXPECT_EQ(a.calls, 1) << "store tells nobody";
    // Two listeners are already in the table. The same pointer may take slot after slot until
    // kSlots is reached, and later adds change nothing.
    for (int i = 0; i < 20; ++i)
        broadcaster.addListener(&b);
    EXPECT_EQ(broadcaster.countListeners(), game::MoverTransformBroadcaster::kSlots) << "a full table ignores adds";
}
