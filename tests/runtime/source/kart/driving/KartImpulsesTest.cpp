// Pushes on karts: impulses through and off the centre of mass, the kart-to-kart judgement and
// response as a table of scripted pairs, and walls on the oval pushing karts by speed.
#include "kart/driving/KartLocomotion.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace game;
using karttest::KartRace;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// Applies impulses, kart contacts and wall contacts straight to a kart's motion block and compares
// velocities, the impact record and sent messages with values worked out by hand or read from the
// tuning graphs. In KartPush a test calls make() first, then place() for a pose and speed, then a
// contact method, and reads the result from the karts or from the messages kept in race->services.
// WallPush builds the oval and hands made-up contacts to onWorldContact, so its tests take no
// physics step themselves. Cases of one table share karts, race mode and message list, so they run
// in order and must set up or restore whatever they depend on.
constexpr float kPi = 3.14159265358979f;

// Row 3 carries the position and rows 0 to 2 stay the identity axes, so a kart placed with this
// has right = +x, up = +y and forward = +z.
QeMatrix4 at(float x, float y, float z)
{
    QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3] = QeVector4{x, y, z, 1.0f};
    return m;
}

float graphAt(KartGlobalKey key, float x)
{
    return kartGlobalValues().graph(key, x);
}

float value(KartGlobalKey key)
{
    return kartGlobalValues().get(key);
}

// Two karts with bodies, both driven here by local people, level on the ground.
class KartPush : public karttest::KartTuningSet {
public: // the case table's lambdas drive the fixture
    // Must run before place() or any use of karts[i]: the pointers are null until join() fills
    // them here. Ground state 0 means standing on the ground, which the contact code is tested
    // under.
    void make()
    {
        load();
        race = std::make_unique<KartRace>(world.world.get());
        for (uint32_t i = 0; i < 2; ++i) {
            players[i].assignedKartIndex = i;
            race->services.players[i] = &players[i];
            race->services.drivenHere[i] = true;
            karts[i] = race->join();
            karts[i]->setPlayer(&players[i]);
            skins[i] = std::make_unique<KartSkinComponent>(race->pool, nullptr);
            karts[i]->skinComponent = skins[i].get();
        }
        kartGlobalValues().unbind();
        for (Kart* k : karts) {
            k->handling.bind(nullptr, 2, "Standard");
            k->locallyDriven = true;
            k->physics.groundState = 0;
            ASSERT_NE(k->physics.body, nullptr);
        }
    }
    void TearDown() override
    {
        // karts[i] is still null if make() did not get that far. The skin and player pointers are
        // cleared first because they point at members of this fixture, not at anything the kart
        // owns.
        for (Kart* k : karts) {
            if (k != nullptr) {
                k->skinComponent = nullptr;
                k->setPlayer(nullptr);
                k->physics.destroy();
            }
        }
        // The race goes after the bodies have been destroyed. The physics world is the first
        // member declared, so it is destroyed last and outlives both.
        race.reset();
        KartTuningSet::TearDown();
    }
    // Places kart i at `where`, facing +z, moving forward at `speed` (body and motion block).
    void place(uint32_t i, const QeMatrix4& where, float speed)
    {
        Kart& k = *karts[i];
        k.physics.setBodyMatrix(where);
        KartLocomotion& m = k.locomotion;
        // reset() comes before the assignments below so that it cannot undo them. The speed is
        // then written in three forms that must agree: along local z, along the forward row in
        // world space, and on the body. Speed 10 facing +z gives (0, 0, 10) in each of them.
        m.reset();
        m.rows[0] = where.row[0];
        m.rows[1] = where.row[1];
        m.rows[2] = where.row[2];
        m.localVelocity = QeVector4{0.0f, 0.0f, speed, 0.0f};
        m.worldVelocity = qevo::qeVec4Scale(where.row[2], speed);
        k.physics.setLinearVelocity(m.worldVelocity);
        // Clears what an earlier case may have left, so a case that wants a spline follower has to
        // set it after calling place().
        k.splineFollower = nullptr;
        skins[i]->gestures = KartGestures();
    }
    int countSent(const char* name) const { return race->services.countSent(name); }
    // The two kart pointers of the last message of that name.
    std::pair<Kart*, Kart*> pairOf(const char* name) const
    {
        // Walks backwards so that the newest message wins; i-- > 0 visits size - 1 down to 0 and
        // does nothing on an empty list. Names and payloads are parallel lists sharing one index,
        // and the bytes are copied out because a raw payload need not be aligned for the struct.
        // Two nulls mean no such message was sent.
        const auto& s = race->services;
        for (size_t i = s.sent.size(); i-- > 0;) {
            if (s.sent[i] == name) {
                KartPairMessage m;
                std::memcpy(&m, s.payloads[i].data(), sizeof(m));
                return {m.kart, m.other};
            }
        }
        return {nullptr, nullptr};
    }

    qetest::BodyWorld world;
    std::unique_ptr<KartRace> race;
    Player players[2] = {Player{Player::eTypeProfile}, Player{Player::eTypeProfile}};
    Kart* karts[2] = {};
    std::unique_ptr<KartSkinComponent> skins[2];
};

} // namespace

TEST_F(KartPush, ImpulsesChangeVelocityYawAndTheImpactRecord)
{
    make();
    place(0, at(0, 0, 0), 0.0f);
    Kart& k = *karts[0];
    KartLocomotion& m = k.locomotion;
    qevo::QePhysicsBody& body = *k.physics.body;
    // Brings the world-space inertia in line with the matrix just placed, before the impulses and
    // the inverse inertia read below rely on it.
    body.updateWorldInertia();
    const float mass = body.getMass();

    // An impulse of 2 * mass changes the speed by exactly 2 whatever the kart weighs, which keeps
    // the expected numbers free of the tuned mass.
    m.addImpulseAtCentre(QeVector4{0.0f, 0.0f, 2.0f * mass, 0.0f});
    EXPECT_NEAR(m.worldVelocity.z, 2.0f, 1e-5f);
    EXPECT_EQ(m.yawKick[0], 0.0f) << "no turning part through the centre";
    EXPECT_EQ(m.yawKick[1], 0.0f);

    // Sideways at the nose: r x J is about +up, and the forward row turned by the spin gains
    // exactly that angle of heading, which yaw kick 1 loses.
    QeVector4 centre;
    body.getCentreOfMass(&centre);
    QeMatrix4 inverse;
    body.getInverseInertia(&inverse);
    // The push point lies 1 ahead of the centre of mass, so r = (0, 0, 1) and J = (0.5 * mass, 0,
    // 0). Their cross product is (0, 0.5 * mass, 0), a pure turn about up, and the yy entry of the
    // inverse inertia converts it into the spin expected below.
    const QeVector4 nose{centre.x, centre.y, centre.z + 1.0f, 1.0f};
    m.addImpulse(QeVector4{0.5f * mass, 0.0f, 0.0f, 0.0f}, nose);
    const float spin = 0.5f * mass * inverse.row[1].y;
    ASSERT_GT(spin, 0.0f);
    // A heading change is an angle that wraps at half a turn, so comparing it with -spin makes
    // sense only while spin stays below pi.
    ASSERT_LT(spin, kPi);
    EXPECT_NEAR(m.yawKick[0], -spin, 2e-3f) << "the inertia's small cross terms tilt the axis";
    EXPECT_NEAR(m.worldVelocity.x, 0.5f, 1e-5f);

    // The record sums both pushes' points and speeds and keeps the strongest.
    EXPECT_EQ(m.impactCount, 2u);
    // The pushes change the speed by 2.0 and 0.5: the strongest is 2.0 and the sum 2.5.
    EXPECT_NEAR(m.strongestImpact, 2.0f, 1e-5f);
    EXPECT_NEAR(m.impactSpeedSum, 2.5f, 1e-5f);
    // Each recorded point sits one unit back from the push point against the push direction. The
    // first push, along +z, records centre - (0, 0, 1); the second, along +x, records nose - (1,
    // 0, 0). Their sum is the expected value.
    const QeVector4 expected{centre.x + nose.x - 1.0f, centre.y + nose.y, centre.z - 1.0f + nose.z, 0.0f};
    EXPECT_NEAR(m.impactPointSum.x, expected.x, 1e-4f);
    EXPECT_NEAR(m.impactPointSum.y, expected.y, 1e-4f);
    EXPECT_NEAR(m.impactPointSum.z, expected.z, 1e-4f);
}

TEST_F(KartPush, KartToKartContacts)
{
    make();
    const KartToKartResponse& r = kartGlobalValues().getKartToKartResponse();
    const float responseSpeed = kartValueFloat(r.responseSpeed), responseMax = kartValueFloat(r.responseSpeedMax);
    const float attackerShare = kartValueFloat(r.attackerResponseWeighting);
    Kart& a = *karts[0];
    Kart& b = *karts[1];
    // The spline cases need a pointer that is not null and nothing more. It really points at an
    // int, so nothing may be read through it.
    static const int dummySpline = 0;
    const PathSpline* spline = reinterpret_cast<const PathSpline*>(&dummySpline);
    struct Case {
        const char* name;
        std::function<void(KartPush&)> run;
    };
    const Case cases[] = {
        {"the kart heading more directly at the other attacks",
         [&](KartPush& t) {
             // A faces +z and B lies at (0.5, 0, 2) from it, so the cosine between A's forward
             // axis and the line to B is 2 / sqrt(4.25), about 0.97, while B's toward A is -0.97.
             // Moving B to z = -2 swaps the two values and so the roles, although A makes the call
             // both times.
             t.place(0, at(0, 0, 0), 10.0f);
             t.place(1, at(0.5f, 0, 2.0f), 10.0f);
             a.locomotion.resolveKartContact(b);
             EXPECT_EQ(t.pairOf("KARTTOKARTCOLLISION"), std::make_pair(&a, &b)) << "(attacker, defender)";
             t.place(0, at(0, 0, 0), 10.0f);
             t.place(1, at(0.5f, 0, -2.0f), 10.0f);
             a.locomotion.resolveKartContact(b);
             EXPECT_EQ(t.pairOf("KARTTOKARTCOLLISION"), std::make_pair(&b, &a)) << "now B comes from behind";
         }},
        {"side by side at equal speed only the relative curve's value at 0 pushes",
         [&](KartPush& t) {
             t.place(0, at(0, 0, 0), 10.0f);
             t.place(1, at(1.5f, 0, 0), 10.0f);
             // The kart whose method is called takes the defender's part here, and the argument is
             // the attacker. Equal speeds put the relative curve at 0, while the other curve is
             // read at 10 over its maximum speed. B's result is what the attacker's weighting
             // leaves: a weighting of 0.4, for example, would leave B 0.6.
             const float result = b.locomotion.applyKartToKartResponse(a);
             const float mod = graphAt(KG_K2K_RELATIVE_SPEED_COLLISION_MODIFIER, 0.0f) *
                               graphAt(KG_K2K_CURRENT_SPEED_COLLISION_MODIFIER,
                                       10.0f / value(KG_K2K_MAX_SPEED_FOR_CURRENT_SPEED_COLLISION_MODIFIER));
             EXPECT_NEAR(result, responseSpeed * mod * (1.0f - attackerShare), 1e-5f);
             EXPECT_GE(b.locomotion.responseVelocity.x, 0.0f) << "pushed away to the right";
         }},
        {"a defender below the minimum speed is raised to it",
         [&](KartPush& t) {
             t.place(0, at(0, 0, -2.0f), 12.0f);
             t.place(1, at(0, 0, 0), 0.5f);
             b.locomotion.applyKartToKartResponse(a);
             // The dot product with the forward row gives the speed along the heading, so a
             // sideways part of the push does not enter the comparison.
             EXPECT_NEAR(qevo::qeVec3Dot(b.locomotion.worldVelocity, b.locomotion.rows[2]),
                         value(KG_SLOWDOWN_DEFENDER_MIN_SPEED), 1e-5f);
         }},
        {"a defender on a spline: neither kart is slowed",
         [&](KartPush& t) {
             t.place(0, at(0, 0, -2.0f), 20.0f);
             t.place(1, at(0, 0, 0), 15.0f);
             // Set after place(), which clears the follower. The same holds for the attacker's
             // follower in the next case.
             b.splineFollower = spline;
             b.locomotion.applyKartToKartResponse(a);
             EXPECT_NEAR(b.locomotion.worldVelocity.z, 15.0f, 1e-5f);
             EXPECT_NEAR(a.locomotion.worldVelocity.z, 20.0f, 1e-5f);
         }},
        {"only the attacker on a spline: both are slowed as usual",
         [&](KartPush& t) {
             t.place(0, at(0, 0, -2.0f), 20.0f);
             t.place(1, at(0, 0, 0), 15.0f);
             a.splineFollower = spline;
             b.locomotion.applyKartToKartResponse(a);
             EXPECT_LT(b.locomotion.worldVelocity.z, 15.0f);
             EXPECT_LT(a.locomotion.worldVelocity.z, 20.0f);
             EXPECT_GE(a.locomotion.worldVelocity.z, value(KG_SLOWDOWN_ATTACKER_MIN_SPEED));
         }},
        {"the response never exceeds its maximum right after a contact",
         [&](KartPush& t) {
             t.place(0, at(0, 0, -2.0f), 30.0f);
             t.place(1, at(0.3f, 0, 0), 0.0f);
             // Starts from three times the maximum, so staying within the limit requires clamping
             // the stored velocity and not just the newly added part. The returned strength is not
             // clamped, which the first expectation shows, and the tiny relative margin allows for
             // rounding in the length.
             b.locomotion.responseVelocity = QeVector4{responseMax * 3.0f, 0.0f, 0.0f, 0.0f};
             const float before = b.locomotion.applyKartToKartResponse(a);
             EXPECT_GT(before, responseMax);
             EXPECT_LE(qevo::qeVec3Length(b.locomotion.responseVelocity), responseMax * (1.0f + 1e-6f));
             EXPECT_LE(qevo::qeVec3Length(a.locomotion.responseVelocity), responseMax * (1.0f + 1e-6f));
         }},
        {"WHEELKARTCOLLISION only within one radian of the kart's plane",
         [&](KartPush& t) {
             // Messages from earlier cases are still in the list, so this case compares with the
             // count at its start instead of with 0.
             const int before = t.countSent("WHEELKARTCOLLISION");
             t.place(0, at(0, 0, 0), 5.0f);
             // The line from A to B climbs 0.2 over 1.5, about 0.13 radians, well inside the
             // limit. The second placement climbs 3.0 over 0.5, about 1.41 radians, which is
             // beyond it.
             t.place(1, at(0, 0.2f, 1.5f), 5.0f);
             a.locomotion.resolveKartContact(b);
             EXPECT_EQ(t.countSent("WHEELKARTCOLLISION"), before + 1);
             EXPECT_EQ(t.pairOf("WHEELKARTCOLLISION"), std::make_pair(&a, &b));
             t.place(1, at(0, 3.0f, 0.5f), 5.0f);
             a.locomotion.resolveKartContact(b);
             EXPECT_EQ(t.countSent("WHEELKARTCOLLISION"), before + 1) << "from above: no wheel contact";
         }},
        {"COLLISIONHIT only in Catch The Trophy, hard enough and after the cooldown",
         [&](KartPush& t) {
             t.place(0, at(0, 0, -2.0f), 30.0f);
             t.place(1, at(0.3f, 0, 0), 0.0f);
             b.locomotion.applyKartToKartResponse(a);
             // An absolute 0 holds here because the cases before this one also ran in mode 0. A
             // case in mode 3 placed earlier in the table would break it.
             EXPECT_EQ(t.countSent("COLLISIONHIT"), 0) << "mode 0";
             EXPECT_EQ(b.locomotion.impactCooldown[0], 0.0f);
             t.race->services.raceMode = 3;
             t.place(0, at(0, 0, -2.0f), 30.0f);
             t.place(1, at(0.3f, 0, 0), 0.0f);
             const float result = b.locomotion.applyKartToKartResponse(a);
             ASSERT_GE(result, value(KG_K2K_MIN_IMPACT_IMPULSE));
             EXPECT_EQ(t.countSent("COLLISIONHIT"), 2) << "defender and attacker";
             // Drops the push stored by the first hit so that it does not carry into the second
             // one. The cooldowns are left running, and they keep the count at 2.
             b.locomotion.responseVelocity = QeVector4{};
             a.locomotion.responseVelocity = QeVector4{};
             b.locomotion.applyKartToKartResponse(a);
             EXPECT_EQ(t.countSent("COLLISIONHIT"), 2) << "both cool down";
             // With both cooldowns back at 0, and both karts at rest in line with each other, the
             // weakness of the contact is what holds the message back.
             b.locomotion.impactCooldown[0] = 0.0f;
             a.locomotion.impactCooldown[0] = 0.0f;
             t.place(0, at(0, 0, -2.0f), 0.0f);
             t.place(1, at(0, 0, 0), 0.0f);
             b.locomotion.applyKartToKartResponse(a);
             EXPECT_EQ(t.countSent("COLLISIONHIT"), 2) << "too soft";
             // The services are shared by the whole table, so the mode goes back to 0 for the
             // cases that follow.
             t.race->services.raceMode = 0;
         }},
        {"both drivers get reaction 6 on opposite sides",
         [&](KartPush& t) {
             t.place(0, at(0, 0, 0), 10.0f);
             t.place(1, at(1.5f, 0, 0), 10.0f);
             b.locomotion.applyKartToKartResponse(a);
             EXPECT_EQ(t.skins[1]->gestures.kind, 6u);
             EXPECT_EQ(t.skins[0]->gestures.kind, 6u);
             // Side 0 is the left and 1 the right, seen from each driver: B stands at x = 1.5, to
             // the right of A.
             EXPECT_EQ(t.skins[1]->gestures.side, 0u) << "A is on B's left";
             EXPECT_EQ(t.skins[0]->gestures.side, 1u);
             EXPECT_FLOAT_EQ(t.skins[1]->gestures.timeout, 5.0f);
         }},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure reported from inside the lambda, where the line alone
        // would not tell which pair was running.
        SCOPED_TRACE(c.name);
        c.run(*this);
    }
}

namespace {

// Walls on the oval: a "WALL" box standing on the road beside a kart driven here.
class WallPush : public karttest::TrackGroundScene {
protected:
    void SetUp() override
    {
        TrackGroundScene::SetUp();
        build("oval.xml");
        road = roadAt(0);
        kart = kartAt(QeVector4{road.x, road.y + 0.35f, road.z, 1.0f}, &human);
        kart->locallyDriven = true;
        kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
        kart->physics.groundState = 0;
        // The boxes only supply the geometry a contact names. They need not touch the kart,
        // because contact() makes up its own point, normal and impulse.
        wall = fixedBox(QeVector4{road.x + 3.0f, road.y + 1.0f, road.z, 1.0f}, "WALL");
        ground = fixedBox(QeVector4{road.x - 3.0f, road.y, road.z, 1.0f}, "ROAD");
    }
    // A contact from the side with this impulse along the normal (-1, 0.5, 0)/|..|.
    KartContactInfo contact(qevo::QePhysicsGeom* other, float impulse) const
    {
        // The normal (-1, 0.5, 0) has length sqrt(1.25), about 1.118, giving the unit vector
        // (-0.894, 0.447, 0). It points away from the wall at +x, so a contact pushes the kart to
        // -x and slightly up.
        const float n = std::sqrt(1.25f);
        return KartContactInfo{other, QeVector4{road.x + 1.0f, road.y + 0.5f, road.z, 1.0f},
                               QeVector4{-1.0f / n, 0.5f / n, 0.0f, 0.0f}, nullptr, impulse, 0.0f};
    }
    // The velocity change one contact gives at this forward speed.
    QeVector4 pushAt(float speed, qevo::QePhysicsGeom* other, float impulse = 50.0f)
    {
        KartLocomotion& m = kart->locomotion;
        // World velocity starts at 0 so that what is returned is the change itself. The forward
        // speed goes into the local velocity alone, which is where the graph lookup takes it from.
        m.worldVelocity = QeVector4{};
        m.localVelocity = QeVector4{0.0f, 0.0f, speed, 0.0f};
        KartLocomotion::onWorldContact(*kart, &m, contact(other, impulse));
        return m.worldVelocity;
    }
    QeVector4 road;
    Kart* kart = nullptr;
    qevo::QePhysicsGeom* wall = nullptr;
    qevo::QePhysicsGeom* ground = nullptr;
};

} // namespace

TEST_F(WallPush, WallsPushByTheSpeedGraph)
{
    QeMatrix4 r;
    kart->getBodyTransform(&r);
    ASSERT_NEAR(r.row[1].y, 1.0f, 1e-4f) << "level, so the frame's vertical is the world's";
    const float mass = kart->physics.body->getMass();
    const float top = value(KG_MAX_SPEED_FOR_GRAPHS);
    const float mult = value(KG_K2W_XZ_IMPACT_MULTIPLIER);
    const float n = std::sqrt(1.25f);
    struct Case {
        float speed;
        // The fraction is the size of the speed over the top speed, capped at 1: twice the top
        // speed still reads the graph at 1, and reversing at half the top speed reads it at 0.5.
        float fraction;
    } cases[] = {{0.0f, 0.0f}, {top, 1.0f}, {top * 2.0f, 1.0f}, {-top * 0.5f, 0.5f}};
    for (const Case& c : cases) {
        const QeVector4 dv = pushAt(c.speed, wall);
        const float s = graphAt(KG_K2W_XZ_IMPACT_TO_SPEED, c.fraction) * mult;
        // An impulse of 50 splits into -44.7 sideways and 22.4 upward. Only the sideways part is
        // multiplied by the graph value and the multiplier; both are divided by the mass.
        EXPECT_NEAR(dv.x, -50.0f / n * s / mass, 1e-5f) << c.speed;
        EXPECT_NEAR(dv.y, 25.0f / n / mass, 1e-5f) << "the vertical part is never scaled";
        EXPECT_NEAR(kart->getXzImpactToSpeed(c.fraction), graphAt(KG_K2W_XZ_IMPACT_TO_SPEED, c.fraction), 0.0f);
    }
    // Guards the table above: with equal graph ends, the standing and top-speed cases could not
    // tell a speed lookup from a constant.
    EXPECT_NE(graphAt(KG_K2W_XZ_IMPACT_TO_SPEED, 0.0f), graphAt(KG_K2W_XZ_IMPACT_TO_SPEED, 1.0f));
}

TEST_F(WallPush, TwoContactsInOneFramePushTwiceAndHitOnce)
{
    KartLocomotion& m = kart->locomotion;
    for (uint32_t mode : {0u, 3u}) {
        race->services.raceMode = mode;
        race->services.sent.clear();
        m.impactCooldown[0] = 0.0f;
        m.worldVelocity = QeVector4{};
        m.impactCount = 0;
        // No time passes between the two calls, so the cooldown started by the first still runs at
        // the second. It holds back the message but not the push or the impact count. In mode 0
        // the cooldown does not start at all.
        KartLocomotion::onWorldContact(*kart, &m, contact(wall, 50.0f));
        KartLocomotion::onWorldContact(*kart, &m, contact(wall, 50.0f));
        EXPECT_EQ(m.impactCount, 2u) << mode;
        EXPECT_EQ(race->services.countSent("COLLISIONHIT"), mode == 3 ? 1 : 0) << mode;
        EXPECT_EQ(m.impactCooldown[0], mode == 3 ? value(KG_K2W_IMPACT_COOLDOWN_TIMER) : 0.0f) << mode;
    }
    // A soft contact restarts the cooldown without a message.
    race->services.sent.clear();
    // The race mode is still 3 from the last pass of the loop, which this part needs for the
    // cooldown to start.
    m.impactCooldown[0] = 0.0f;
    KartLocomotion::onWorldContact(*kart, &m, contact(wall, value(KG_K2W_MINIMUM_IMPULSE) * 0.5f));
    EXPECT_EQ(race->services.countSent("COLLISIONHIT"), 0);
    EXPECT_GT(m.impactCooldown[0], 0.0f);
}

TEST_F(WallPush, ContactsThatDoNothing)
{
    Kart* other = kartAt(QeVector4{road.x + 1.5f, road.y + 0.35f, road.z, 1.0f}, nullptr);
    struct Case {
        const char* name;
        std::function<void()> before;
        qevo::QePhysicsGeom* geometry;
        std::function<void()> after;
    } cases[] = {
        {"in the air", [&] { kart->physics.groundState = 1; }, wall, [&] { kart->physics.groundState = 0; }},
        {"with another kart", [] {}, other->physics.chassisBox, [] {}},
        {"with driveable ground", [] {}, ground, [] {}},
        {"on a remote kart", [&] { kart->locallyDriven = false; }, wall, [&] { kart->locallyDriven = true; }},
        {"with nothing", [] {}, nullptr, [] {}},
    };
    // Mode 3 is the one in which a wall contact can send COLLISIONHIT, so its absence below is due
    // to the case and not to the mode.
    race->services.raceMode = 3;
    for (const auto& c : cases) {
        KartLocomotion& m = kart->locomotion;
        m.worldVelocity = QeVector4{};
        m.impactCount = 0;
        // before() and after() bracket the contact so that each case starts from a grounded kart
        // driven here, whichever case ran ahead of it.
        c.before();
        KartLocomotion::onWorldContact(*kart, &m, contact(c.geometry, 50.0f));
        c.after();
        EXPECT_EQ(qevo::qeVec3Length(m.worldVelocity), 0.0f) << c.name;
        EXPECT_EQ(m.impactCount, 0u) << c.name;
        EXPECT_EQ(race->services.countSent("COLLISIONHIT"), 0) << c.name;
    }
    race->services.raceMode = 0;
}
