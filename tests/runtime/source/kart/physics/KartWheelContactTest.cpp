// Wheel and ground contact: the ground pass on the project's oval and figure-eight grounds (built
// by the track and ground builders, cast through the static ground grid), on fixed test boxes,
// and on hand-set stable records where only the arithmetic matters.
#include "kart/physics/KartPhysics.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "builder/GroundBuilder.h"
#include "builder/TrackGround.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartSystems.h"
#include "kart/physics/MoverTransformBroadcaster.h"
#include "kart/values/KartGlobalValues.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "support/QeTestSupport.h"
#include "support/QeTestXmlDocument.h"
#include "track_data/TrackSurfaceProperties.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using game::Kart;
using game::KartPhysics;
using game::WheelContact;
using karttest::KartRace;
using karttest::TrackGroundScene;
using karttest::middleOf;
using karttest::placed;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// One frame at 60 per second. An untested wheel's contact grows older by the dt passed to the
// ground pass, so tests about age or smoothing pass other steps.
constexpr float kFrame = 1.0f / 60.0f;

// Something karts stand on: answers the broadcaster's interface record.
class Platform : public qevo::QeGameComponent {
public:
    // The type record is compared by address, and a query for another type gets null. Through this
    // answer a kart's ground pass finds the broadcaster of the thing it stands on.
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override
    {
        return type == &game::MoverTransformBroadcaster::typeInfo ? &broadcaster : nullptr;
    }
    game::MoverTransformBroadcaster broadcaster;
};

} // namespace

TEST_F(TrackGroundScene, FourContactsOnTheOvalGiveThePlaneOfTheThreeNearest)
{
    build("oval.xml");
    struct Case {
        float raise;       // of wheel 2
        uint32_t leftOut;  // the wheel not in the plane
    };
    // On the flat road the four distances tie and wheel 0 is the one left out. Raising wheel 2 by
    // 0.05 takes it out of the three nearest, so it is left out instead.
    const Case cases[] = {{0.0f, 0}, {0.05f, 2}};
    for (const Case& c : cases) {
        const QeVector4 road = roadAt(1);
        // 0.3 above the road is within the 0.35 at which contacts still count as ground. The human
        // player matters: a computer kart would have only two contacts after a single pass.
        Kart* kart = kartAt(QeVector4{road.x, road.y + 0.3f, road.z, 1}, &human, c.raise);
        kart->physics.updateGround(kFrame);
        KartPhysics& p = kart->physics;
        EXPECT_EQ(p.groundState, 0u);
        QeVector4 mean = {};
        for (uint32_t w = 0; w < 4; ++w) {
            const WheelContact& s = p.stableWheelContacts[w];
            ASSERT_EQ(s.hasContact, 1) << w;
            EXPECT_EQ(s.fresh, 1) << w;
            EXPECT_TRUE(s.surface != nullptr && s.surface->driveable) << w;
            // The mean shows which wheel was left out. The four offsets of 0.6 and 0.8 cancel, so
            // without wheel 0 at (-0.6, 0.8) the mean moves by about (0.2, -0.27), and without
            // wheel 2 it moves just as far the other way.
            if (w != c.leftOut)
                mean = QeVector4{mean.x + s.contactPoint.x / 3, mean.y + s.contactPoint.y / 3, mean.z + s.contactPoint.z / 3, 1};
        }
        EXPECT_NEAR(p.groundPoint.x, mean.x, 1e-4f) << c.leftOut;
        EXPECT_NEAR(p.groundPoint.z, mean.z, 1e-4f) << c.leftOut;
        EXPECT_NEAR(p.groundNormal.y, 1.0f, 1e-3f);
        EXPECT_NEAR(p.lastFourWheelNormal.y, 1.0f, 1e-3f) << "all four fresh";
        EXPECT_NEAR(p.heightAboveGround, 0.3f, 1e-3f);
    }
}

TEST_F(TrackGroundScene, ComputerKartsTestOnePairOfWheelsAFrame)
{
    build("oval.xml");
    const QeVector4 road = roadAt(3);
    Kart* kart = kartAt(QeVector4{road.x, road.y + 0.3f, road.z, 1}, nullptr);
    struct Frame {
        uint32_t counter;
        uint8_t contact[4];
    };
    // The frame counter picks the pair: frame 0 casts for wheels 0 and 1, frame 1 for wheels 2 and
    // 3. In the second frame the first pair still has the contact found in the frame before.
    const Frame frames[] = {{0, {1, 1, 0, 0}}, {1, {1, 1, 1, 1}}};
    for (const Frame& f : frames) {
        race->services.frame = f.counter;
        kart->physics.updateGround(kFrame);
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(kart->physics.stableWheelContacts[w].hasContact, f.contact[w]) << f.counter << " wheel " << w;
    }
    EXPECT_FLOAT_EQ(kart->physics.stableWheelContacts[0].age, kFrame) << "the untested pair only ages";
    EXPECT_FLOAT_EQ(kart->physics.stableWheelContacts[2].age, 0.0f);
}

TEST_F(TrackGroundScene, NonDriveableAndSteepHitsAreFilteredOutOfTheStableRecord)
{
    build("oval.xml");
    const QeVector4 road = roadAt(1);
    Kart* kart = kartAt(QeVector4{road.x, road.y + 0.3f, road.z, 1}, &human);
    KartPhysics& p = kart->physics;
    p.updateGround(kFrame);
    // Kept to show further down that a steep hit leaves the old stable record in place.
    const float height = p.stableWheelContacts[0].localOffset.y;
    ASSERT_EQ(p.stableWheelContacts[0].hasContact, 1);

    // A steep face under wheel 0 (80 degrees): the stable record keeps the height it stood at.
    qevo::QePhysicsGeom* steep = fixedBox(QeVector4{road.x - 0.6f, road.y + 0.15f, road.z + 0.8f, 1}, "ROAD", 1.3962634f);
    // The face's angle of 1.3962634 is 80 degrees in radians, with a cosine of about 0.17, so the
    // raw normal's y falls below 0.3. The raw record takes the hit, while the stable one keeps its
    // old offset and level normal and only loses fresh.
    p.updateGround(kFrame);
    EXPECT_EQ(p.wheelContacts[0].hitResult.geometry, steep);
    EXPECT_LT(p.wheelContacts[0].contactNormal.y, 0.3f);
    EXPECT_EQ(p.stableWheelContacts[0].hasContact, 1);
    EXPECT_EQ(p.stableWheelContacts[0].fresh, 0);
    EXPECT_FLOAT_EQ(p.stableWheelContacts[0].localOffset.y, height);
    EXPECT_NEAR(p.stableWheelContacts[0].contactNormal.y, 1.0f, 1e-4f);

    // A wall top under wheel 2: the raw record shows the hit, the stable one has no contact.
    fixedBox(QeVector4{road.x + 0.6f, road.y + 0.15f, road.z - 0.8f, 1}, "WALL");
    // A surface that is not driveable is handled differently from a steep one: the stable record
    // is rebuilt without contact, so surface is null and fresh is 1, where the steep hit left
    // older data with fresh at 0.
    p.updateGround(kFrame);
    const WheelContact& raw = p.wheelContacts[2];
    ASSERT_EQ(raw.hasContact, 1);
    ASSERT_NE(raw.surface, nullptr);
    EXPECT_FALSE(raw.surface->driveable);
    EXPECT_EQ(p.stableWheelContacts[2].hasContact, 0);
    EXPECT_EQ(p.stableWheelContacts[2].surface, nullptr);
    EXPECT_EQ(p.stableWheelContacts[2].fresh, 1);
}

TEST_F(TrackGroundScene, InABubbleAMissingWheelKeepsItsContactUntilItIsOneSecondOld)
{
    build("oval.xml");
    const QeVector4 road = roadAt(1);
    Kart* kart = kartAt(QeVector4{road.x, road.y + 0.3f, road.z, 1}, &human);
    kart->physics.updateGround(kFrame);
    kart->inBubble = 1;
    // Six units up, the wheels no longer reach the road, so from here on a contact can only be one
    // carried over from the pass before the move.
    kart->resetForRace(placed(QeVector4{road.x, road.y + 6.0f, road.z, 1}), true);
    const struct {
        float dt;
        uint8_t contact;
    } steps[] = {{0.3f, 1}, {0.3f, 1}, {0.3f, 1}, {0.3f, 0}};
    // The ages run 0.3, 0.6, 0.9 and 1.2: the first three are under one second, the fourth is over
    // it and drops the contact. fresh is 0 in that step too, since a contact lost by age is not a
    // new measurement.
    for (const auto& s : steps) {
        kart->physics.updateGround(s.dt);
        EXPECT_EQ(kart->physics.stableWheelContacts[0].hasContact, s.contact) << kart->physics.stableWheelContacts[0].age;
        EXPECT_EQ(kart->physics.stableWheelContacts[0].fresh, 0) << "carried over, never rebuilt";
    }
    kart->inBubble = 0;
}

TEST_F(TrackGroundScene, AKartOnAMovingPlatformArrivesOnceAndLeavesOnce)
{
    build("oval.xml");
    const QeVector4 road = roadAt(40);
    Platform platform;
    // Handing the platform to the box as its component is what makes standing on it differ from
    // standing on plain road.
    fixedBox(QeVector4{road.x, road.y + 0.5f, road.z, 1}, "ROAD", 0.0f, &platform);
    Kart* kart = kartAt(QeVector4{road.x, road.y + 0.8f, road.z, 1}, &human);
    // Several passes are needed because the broadcaster accepts the same listener more than once:
    // a kart that signed on in each frame would give a count of 2 in the second.
    for (int frame = 0; frame < 5; ++frame) {
        kart->physics.updateGround(kFrame);
        ASSERT_EQ(kart->physics.groundState, 0u);
        EXPECT_EQ(kart->physics.standingOn, &platform.broadcaster);
        EXPECT_EQ(platform.broadcaster.countListeners(), 1u) << "one arrival, frame " << frame;
    }
    // Compares with the address of the listener part of Kart, which need not be the address of the
    // kart itself.
    EXPECT_EQ(platform.broadcaster.getListener(0), static_cast<game::IParentTransformListener*>(kart));
    const QeVector4 away = roadAt(50);
    kart->resetForRace(placed(QeVector4{away.x, away.y + 0.3f, away.z, 1}), true);
    // The first pass must already show the kart signed off, and the later ones must leave it so.
    for (int frame = 0; frame < 3; ++frame) {
        kart->physics.updateGround(kFrame);
        EXPECT_EQ(kart->physics.standingOn, nullptr);
        EXPECT_EQ(platform.broadcaster.countListeners(), 0u);
    }
}

TEST_F(TrackGroundScene, TwoOverlappingKartsListEachOther)
{
    build("oval.xml");
    const QeVector4 road = roadAt(60);
    Kart* a = kartAt(QeVector4{road.x, road.y + 0.3f, road.z, 1}, &human);
    // Half a unit apart the hulls overlap. The third kart, 30 units away, shows that the list
    // holds touching karts and not simply the others in the race.
    Kart* b = kartAt(QeVector4{road.x, road.y + 0.3f, road.z + 0.5f, 1}, nullptr);
    Kart* far = kartAt(QeVector4{road.x + 30.0f, road.y + 0.3f, road.z, 1}, nullptr);
    for (Kart* k : {a, b, far})
        k->physics.updateGround(kFrame);
    ASSERT_GT(a->physics.touchingKarts.size(), 0u);
    // The number of entries is left open; what counts is that none of them is the kart itself or
    // the far one.
    for (uint32_t i = 0; i < a->physics.touchingKarts.size(); ++i)
        EXPECT_EQ(a->physics.touchingKarts[i], b);
    ASSERT_GT(b->physics.touchingKarts.size(), 0u);
    EXPECT_EQ(b->physics.touchingKarts[0], a);
    EXPECT_EQ(a->touchingKart, 1);
    EXPECT_EQ(far->physics.touchingKarts.size(), 0u);
    EXPECT_EQ(far->touchingKart, 0);

    // The pass allocates nothing: the scratch list lives in a pool on its stack.
    qevo::QeAllocPoolStats before{}, after{};
    // The system pool is watched by its allocation count, which would also reveal memory taken and
    // given back within the pass; the race's pool is watched by its live count.
    qevo::qeGetSystemPool().getStats(&before);
    const int32_t live = race->pool.getLiveCount();
    a->physics.updateGround(kFrame);
    qevo::qeGetSystemPool().getStats(&after);
    EXPECT_EQ(after.allocCount, before.allocCount);
    EXPECT_EQ(race->pool.getLiveCount(), live);
    // A pass that found nobody would prove little about allocation, so the list has to be filled
    // again.
    EXPECT_GT(a->physics.touchingKarts.size(), 0u);

    // A scratch pool already full: the appends fail with 12 and their geometries are dropped.
    alignas(16) uint8_t bytes[8];
    qevo::QeMemoryAllocOnly small(bytes, sizeof(bytes), qevo::QeAllocDesc("tiny"));
    {
        // Eight bytes hold one pointer on a 64-bit build, so the null pushed first uses up the
        // pool. The later appends must report the error and leave that single entry alone.
        qevo::QeArray<qevo::QePhysicsGeom*> scratch(small);
        ASSERT_EQ(scratch.pushBack(nullptr), qevo::QE_OK);
        EXPECT_EQ(a->physics.collectTouchingGeometries(scratch), qevo::QE_ENOMEM);
        EXPECT_EQ(scratch.size(), 1u);
    }
    // Never linked or created, so there is no chassis box to collect from; that is reported as an
    // error of its own and not as an empty list.
    KartPhysics bare;
    qevo::QeArray<qevo::QePhysicsGeom*> any(pool);
    EXPECT_EQ(bare.collectTouchingGeometries(any), qevo::QE_EINVAL) << "no chassis";
}

TEST_F(TrackGroundScene, OnTheFigureEightBridgeTheKartStandsOnTheDeck)
{
    build("figure8.xml");
    // The crossing is at the origin: the deck 8 units over the lower road.
    qevo::QePhysicsRayHit top, bottom;
    // The first ray starts above the deck and stops on it. The second starts at 4, between the two
    // roads, and so finds the lower one.
    ASSERT_TRUE(qevo::QePhysicsWorld::rayCastStatic(QeVector4{0, 20, 0, 1}, QeVector4{0, -5, 0, 1}, &top));
    ASSERT_TRUE(qevo::QePhysicsWorld::rayCastStatic(QeVector4{0, 4, 0, 1}, QeVector4{0, -5, 0, 1}, &bottom));
    const QeVector4 deck = top.point, below = bottom.point;
    // With more than 6 between the roads, the margin of 2 used below is enough to tell deck from
    // road.
    ASSERT_GT(deck.y, below.y + 6.0f);
    Kart* kart = kartAt(QeVector4{deck.x, deck.y + 2.0f, deck.z, 1}, &human);
    QeMatrix4 t = placed(QeVector4{deck.x, deck.y + 2.0f, deck.z, 1});
    kart->snapTransformToGround(t);
    EXPECT_GT(t.row[3].y, below.y + 2.0f) << "on the deck, not the road below";
    EXPECT_NEAR(t.row[3].y, deck.y + 0.05f, 0.5f);
    // The snap only changes t, so the kart has to be reset to it before the ground pass casts from
    // the new place.
    kart->resetForRace(t, true);
    kart->physics.updateGround(kFrame);
    EXPECT_EQ(kart->physics.groundState, 0u);
    EXPECT_GT(kart->physics.groundPoint.y, below.y + 2.0f);
}

// A kart put down on the road (set-down, teleport, respawn) stands on its hull: put down
// lower, the solver throws the sunken hull out of the road at over 1 m/s.
TEST_F(TrackGroundScene, AKartPutDownOnTheRoadStandsOnItWithoutBeingThrownUp)
{
    build("oval.xml");
    for (const uint32_t volume : {0u, 5u, 12u}) {
        const QeVector4 road = roadAt(volume);
        Kart* kart = kartAt(QeVector4{road.x, road.y + 2.0f, road.z, 1}, &human);
        QeMatrix4 t = placed(QeVector4{road.x, road.y + 2.0f, road.z, 1});
        // t starts 2 above the road and is lowered until its origin is setDownHeight above it,
        // which puts the hull's lowest point on the surface or higher.
        kart->snapTransformToGround(t);
        EXPECT_NEAR(t.row[3].y - road.y, KartPhysics::setDownHeight(), 0.05f) << volume;
        kart->resetForRace(t, true);
        // One step lets the solver act on any overlap between hull and road, and that would show
        // at once as speed.
        world->stepFrame(kFrame);
        QeVector4 velocity;
        kart->physics.getLinearVelocity(&velocity);
        // Measured along the kart's own up row; the check after it limits the speed in every
        // direction.
        EXPECT_LT(qevo::qeVec3Dot(velocity, t.row[1]), 0.3f) << "volume " << volume << ": thrown up";
        EXPECT_LT(qevo::qeVec3Length(velocity), 0.5f) << "volume " << volume;
    }
}

// Where a branch leaves the main track its road lies over the main track's, and its first edge
// crosses flat road. A kart coasting over that edge at speed drives on: it is not kicked up nor
// slowed as by a step (the hull met the edge with a normal tilted 45 degrees towards it, took an
// impulse of thousands and hopped).
TEST_F(TrackGroundScene, AKartDrivesOntoABranchsRoadOverItsFirstEdgeWithoutAKick)
{
    qetool::TestTrackOptions options;
    options.pitLane = true;
    options.startShortcut = true;
    build(buildTestTrack(options));
    uint32_t branches = 0;
    for (uint32_t l = 0; l < track->space.getListCount(); ++l) {
        const game::TrackVolumeList* list = track->space.getList(l);
        // The main track is what the branches lie over, and a list without volumes has no start
        // transform to begin from.
        if (list->kind == game::kTrackMain || list->getVolumeCount() == 0)
            continue;
        ++branches;
        SCOPED_TRACE(list->getKindName());
        const QeMatrix4& first = list->getVolume(0)->getStartTransform();
        QeVector4 forward = first.row[2];
        // Flattened and brought back to length 1, so that the run-up is measured level and kSpeed
        // is the true speed along this direction.
        forward.y = 0.0f;
        forward = qevo::qeVec4Scale(forward, 1.0f / qevo::qeVec3Length(forward));
        // At 27 m/s a frame covers 0.45 m, so the kart's origin passes the edge after about nine
        // of the 30 frames and the rest cover the road beyond.
        constexpr float kRunUp = 4.0f, kSpeed = 27.0f; // m before the edge; m/s
        const QeVector4 from = qevo::qeVec4Subtract(first.row[3], qevo::qeVec4Scale(forward, kRunUp));
        qevo::QePhysicsRayHit hit;
        // The run-up lies before the branch's first volume, so the road's height there is found by
        // a ray and not taken from the branch's transform.
        ASSERT_TRUE(qevo::QePhysicsWorld::rayCastStatic(QeVector4{from.x, from.y + 3, from.z, 1},
                                                        QeVector4{from.x, from.y - 3, from.z, 1}, &hit));
        QeMatrix4 start = first;
        start.row[3] = QeVector4{hit.point.x, hit.point.y + 0.35f, hit.point.z, 1.0f};
        Kart* kart = kartAt(start.row[3], &human);
        kart->resetForRace(start, true);
        kart->locallyDriven = true;
        game::kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
        // Half a second of standing lets the kart come to rest, so that settling from its start
        // height is not taken for a kick. Each frame keeps one order: the ground pass finds
        // contacts, locomotion follows, the step moves the body, and the kart is put where the
        // body went, ready for the next casts.
        for (int settle = 0; settle < 30; ++settle) {
            kart->physics.updateGround(kFrame);
            kart->locomotion.update(kFrame);
            world->stepFrame(kFrame);
            karttest::placeKartAtBody(*kart);
        }
        // The speed goes to the body and to both locomotion velocities so that they agree;
        // otherwise locomotion would go on from the values of the standing kart. In the local
        // velocity forward is z.
        kart->physics.setLinearVelocity(qevo::qeVec4Scale(forward, kSpeed));
        kart->physics.setAngularVelocity(QeVector4{});
        kart->locomotion.worldVelocity = qevo::qeVec4Scale(forward, kSpeed);
        kart->locomotion.localVelocity = QeVector4{0.0f, 0.0f, kSpeed, 0.0f};
        // Starting at 0, highest ignores downward motion, and biggestLoss ignores frames in which
        // the kart gains speed.
        float highest = 0.0f, lastSpeed = kSpeed, biggestLoss = 0.0f;
        for (int frame = 0; frame < 30; ++frame) {
            kart->physics.updateGround(kFrame);
            kart->locomotion.update(kFrame);
            world->stepFrame(kFrame);
            karttest::placeKartAtBody(*kart);
            QeVector4 v;
            kart->physics.body->getLinearVelocity(&v);
            highest = std::fmax(highest, v.y);
            const float speed = qevo::qeVec3Dot(v, forward);
            // Taken frame by frame because coasting alone adds up: about 0.1 a frame is some 3 m/s
            // over 30 frames, which would hide the sudden drop caused by a step.
            biggestLoss = std::fmax(biggestLoss, lastSpeed - speed);
            lastSpeed = speed;
        }
        EXPECT_LT(highest, 0.5f) << "m/s upwards";
        EXPECT_LT(biggestLoss, 0.5f) << "m/s along the road in one frame (coasting loses about 0.1)";
        // The kart is removed before the next branch is tried: first its body, then its place in
        // the race, and the fixture's lists last, since the two calls before still use the kart.
        kart->physics.destroy();
        race->leave(kart);
        owned.clear();
        skins.clear();
    }
    // Without this count, a track that had no branches would pass with nothing checked.
    EXPECT_EQ(branches, 2u);
}

// Hand-set stable records on a kart without wheels or body: only the pass's arithmetic runs.
class KartGroundRecords : public karttest::KartTuningSet {
protected:
    // The values are loaded before the kart joins. The race gets no world, which is why this kart
    // has no body.
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        kart = race.join();
    }
    // The first n wheels get a contact at height y; the others keep a filled record with
    // hasContact at 0. In the order used here wheels 0 and 1 are in front and 2 and 3 at the rear,
    // with 2 on the right. The surface is stored as a pointer, so it must outlive the ground pass.
    void contacts(uint32_t n, float y, const QeVector4& normal, const game::TrackSurfaceProperties* surface = nullptr)
    {
        const float corners[4][2] = {{-0.6f, 0.8f}, {0.6f, 0.8f}, {0.6f, -0.8f}, {-0.6f, -0.8f}};
        for (uint32_t w = 0; w < 4; ++w) {
            WheelContact& s = kart->physics.stableWheelContacts[w];
            s.hasContact = w < n ? 1 : 0;
            s.fresh = 1;
            s.contactPoint = QeVector4{corners[w][0], y, corners[w][1], 1.0f};
            s.contactNormal = normal;
            s.surface = surface;
        }
    }
    KartRace race;
    Kart* kart = nullptr;
};

TEST_F(KartGroundRecords, ContactsFartherThanPointThreeFiveBelowLeaveTheKartInTheAir)
{
    struct Case {
        float y;
        uint32_t inAir;
        float height;
    };
    // The kart is at the origin, so the height is y with its sign turned. The limit itself still
    // counts: -0.35 is ground, while -0.36 is air and reports kNoGround instead of 0.36.
    const Case cases[] = {{-0.35f, 0, 0.35f}, {-0.36f, 1, KartPhysics::kNoGround}, {0.0f, 0, 0.0f}};
    for (const Case& c : cases) {
        contacts(2, c.y, QeVector4{0, 1, 0, 0});
        kart->physics.updateGround(kFrame);
        EXPECT_EQ(kart->physics.groundState, c.inAir) << c.y;
        EXPECT_FLOAT_EQ(kart->physics.heightAboveGround, c.height) << c.y;
    }
}

TEST_F(KartGroundRecords, AWallHoldsTheKartOnlyWhenFastOrSuperSticky)
{
    game::TrackSurfaceProperties sticky;
    sticky.setDefaults();
    // Set after setDefaults so that the defaults cannot overwrite it.
    sticky.superSticky = true;
    struct Case {
        float speed;
        bool sticky;
        uint32_t inAir;
    };
    const float fast = game::kartGlobalValues().get(game::KG_PHYSICS_EXTREME_ELEMENTS_MIN_SPEED);
    // With a limit of 0 the first two cases would expect opposite results from the same speed.
    ASSERT_GT(fast, 0.0f);
    // The normal (1, 0, 0) used below makes the ground a vertical wall. Exactly the minimum speed
    // holds the kart, half of it does not, and a super sticky surface holds it even at a
    // standstill.
    const Case cases[] = {{0.0f, false, 1}, {fast, false, 0}, {fast * 0.5f, false, 1}, {0.0f, true, 0}};
    for (const Case& c : cases) {
        contacts(2, 0.0f, QeVector4{1, 0, 0, 0}, c.sticky ? &sticky : nullptr);
        kart->locallyDriven = true;
        kart->locomotion.localVelocity.z = c.speed;
        kart->physics.updateGround(kFrame);
        EXPECT_EQ(kart->physics.groundState, c.inAir) << c.speed << " sticky " << c.sticky;
    }
}

TEST_F(KartGroundRecords, WithoutContactTheNormalGoesItsShareOfTheWayToLevel)
{
    struct Case {
        float dt;
        float share;
    };
    // The two shares belong together: one frame leaves 0.7 of the angle and two leave 0.7 * 0.7 =
    // 0.49, a share of 0.51, so levelling does not depend on the frame rate. From 0.6 that leaves
    // 0.42 and 0.294.
    const Case cases[] = {{1.0f / 60.0f, 0.30f}, {1.0f / 30.0f, 0.51f}};
    for (const Case& c : cases) {
        contacts(0, 0.0f, QeVector4{0, 1, 0, 0});
        const float angle = 0.6f; // roll, about the forward axis
        // This is the up direction rolled by angle; atan2(-n.x, n.y) below reads the same angle
        // back.
        kart->physics.groundNormal = QeVector4{-std::sin(angle), std::cos(angle), 0, 0};
        kart->physics.updateGround(c.dt);
        const QeVector4& n = kart->physics.groundNormal;
        EXPECT_NEAR(std::atan2(-n.x, n.y), angle * (1.0f - c.share), 1e-4f) << c.dt;
        EXPECT_NEAR(n.z, 0.0f, 1e-5f) << "pitch kept";
    }
}

TEST_F(KartGroundRecords, OnlyTheRearWheelsLayMarksAndStripsEndWhenBrakingStopsOrTheKartLeavesTheGround)
{
    game::KartSkidMarksSubSystem skids;
    race.services.skidMarks = &skids;
    struct Step {
        uint8_t braking;
        uint32_t lastInAir;
        bool laying;
    };
    // The third step ends the strips by releasing the brake and the fourth starts them again. The
    // fifth ends them with the brake still on, because the kart counts as having been in the air.
    const Step steps[] = {{1, 0, true}, {1, 0, true}, {0, 0, false}, {1, 0, true}, {1, 1, false}};
    for (const Step& s : steps) {
        contacts(4, 0.0f, QeVector4{0, 1, 0, 0});
        kart->locomotion.braking = s.braking;
        // Written before the pass, which takes it as the previous frame's result and then sets its
        // own.
        kart->physics.groundState = s.lastInAir;
        kart->physics.updateGround(kFrame);
        const WheelContact* w = kart->physics.stableWheelContacts;
        EXPECT_EQ(w[0].skidStrip, -1);
        EXPECT_EQ(w[1].skidStrip, -1);
        EXPECT_EQ(w[2].skidStrip != -1, s.laying);
        EXPECT_EQ(w[3].skidStrip != -1, s.laying);
    }
    // Marks sit 0.7 outside the rear contacts, along the body's right row.
    contacts(4, 0.0f, QeVector4{0, 1, 0, 0});
    kart->locomotion.braking = 1;
    kart->physics.groundState = 0;
    kart->physics.updateGround(kFrame);
    const game::KartSkidMarksSubSystem::Trail& right = skids.getTrail(uint32_t(kart->physics.stableWheelContacts[2].skidStrip));
    const game::KartSkidMarksSubSystem::Trail& left = skids.getTrail(uint32_t(kart->physics.stableWheelContacts[3].skidStrip));
    // The newest point is read at count - 1, so the trail must not be empty.
    ASSERT_GT(right.count, 0u);
    // The rear contacts are at 0.6 and -0.6, so the outer edges lie at 1.3 and -1.3; a shift with
    // the same sign for both wheels would fail on one side.
    EXPECT_NEAR(right.points[right.count - 1].edge0.x, 0.6f + 0.7f, 1e-5f);
    EXPECT_NEAR(left.points[left.count - 1].edge0.x, -0.6f - 0.7f, 1e-5f);
}
