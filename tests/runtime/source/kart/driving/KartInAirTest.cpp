// The kart off the ground on the oval (the ground state scripted from the height over the
// road, the landing predicted against the oval's ground): a drop onto the road with its jump, landing and air-time
// report, the landing-angle table, steering a rising kart, turning within the frame before a
// close landing, ignored landings, missing tuning and the take-off variation's 12 s window.
#include "kart/driving/KartLocomotion.h"

#include "base/core/maths/QeRandom.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// Takes one kart off the oval's road and checks its animation requests, steering, landing
// prediction, landing speed and air-time report. Every test calls start() first, which builds the
// track and the kart. The drop test then runs whole frames through frame(), which scripts the
// ground state, updates the motion block and moves the body; the others set the state by hand, in
// the air through flying(), and call updateInAir directly. The flight is remembered between calls
// in fields such as inAirUp, inAirVelocity and landed, so the order of airborne and grounded calls
// decides what a landing does.
constexpr float kFrame = 1.0f / 60.0f;
// The values expected in the motion block's airRequest; kNoReaction there means that nothing was
// requested.
constexpr uint32_t kJump = 16, kJumpLand = 17, kJumpEnd = 18;

class InAir : public karttest::TrackGroundScene {
protected:
    // `replace` overrides tuning entries by name before the track is built, as the test with 0
    // test steps does. The skin is the last in the list because kartAt() has just added it.
    void start(const std::map<std::string, std::string>& replace = {})
    {
        build("oval.xml", replace);
        road = roadAt(0);
        kart = kartAt(above(5.0f), &human);
        skin = skins.back().get();
        kart->locallyDriven = true;
        kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
        kart->locomotion.startRevFlag = 1;
    }
    QeVector4 above(float height) const { return QeVector4{road.x, road.y + height, road.z, 1.0f}; }
    // One frame: the ground state from the height over the road, the motion block, then the body
    // moved by its velocity under three times gravity and stopped on the road, as the physics
    // step would leave it.
    void frame()
    {
        KartPhysics& p = kart->physics;
        QeMatrix4 m;
        kart->getBodyTransform(&m);
        // The old ground state has to be saved before the new one is worked out, since the pair of
        // them marks the take-off and landing frames. The margin of 1e-4 keeps a kart resting at
        // exactly kRest from flickering into the air through rounding.
        p.wasInAir = p.groundState;
        p.groundState = m.row[3].y <= road.y + kRest + 1e-4f ? 0 : 1;
        p.groundNormal = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        p.heightAboveGround = p.groundState == 0 ? kartGlobalValues().get(KG_PHYSICS_MINIMUM_SURFACE_HEIGHT) : 5.0f;
        kart->locomotion.update(kFrame);
        QeVector4 v;
        // Read after update(), so that a velocity the motion block gives the body is the one that
        // moves it. Gravity then adds 29.43 / 60, about 0.49 m/s per airborne frame, before the
        // position step uses the speed.
        p.body->getLinearVelocity(&v);
        if (p.groundState != 0)
            v.y -= 29.43f * kFrame;
        m.row[3] = qevo::qeVec4Add(m.row[3], qevo::qeVec4Scale(QeVector4{v.x, v.y, v.z, 0.0f}, kFrame));
        if (m.row[3].y < road.y + kRest) {
            m.row[3].y = road.y + kRest;
            v.y = 0.0f;
        }
        // The matrix was read before the update and only its position has changed, so the kart
        // keeps the rotation it began the frame with. Clearing the angular velocity goes with
        // that: turning is not played out by this helper.
        p.setBodyMatrix(m);
        p.body->setLinearVelocity(QeVector4{v.x, v.y, v.z, 0.0f});
        p.body->setAngularVelocity(QeVector4{});
    }
    // Height of the body's origin over the road at which frame() treats the kart as standing and
    // stops its fall.
    static constexpr float kRest = 0.3f;
    std::vector<float> airTimes() const
    {
        std::vector<float> out;
        const auto& s = race->services;
        for (size_t i = 0; i < s.sent.size(); ++i) {
            // Names and payloads share one index, so a test that empties one list must empty the
            // other too.
            if (s.sent[i] == "AIRTIME") {
                KartTimeMessage m;
                std::memcpy(&m, s.payloads[i].data(), sizeof(m));
                EXPECT_EQ(m.kart, kart);
                out.push_back(m.seconds);
            }
        }
        return out;
    }
    // Airborne at `where` (rows set from the matrix) with the body moving at v.
    void flying(const QeMatrix4& where, const QeVector4& v)
    {
        kart->physics.setBodyMatrix(where);
        kart->physics.setLinearVelocity(v);
        kart->physics.setAngularVelocity(QeVector4{});
        kart->physics.groundState = 1;
        // Describes a kart already in flight. A test that wants the take-off frame sets wasInAir
        // back to 0 after this call.
        kart->physics.wasInAir = 1;
        kart->locomotion.correctionAngularVelocity = QeVector4{};
    }
    QeVector4 angular() const
    {
        QeVector4 w;
        kart->physics.body->getAngularVelocity(&w);
        return w;
    }
    QeVector4 road;
    Kart* kart = nullptr;
    KartSkinComponent* skin = nullptr;
};

} // namespace

TEST_F(InAir, ADroppedKartJumpsLandsAndReportsItsAirTime)
{
    start();
    for (int flight = 0; flight < 2; ++flight) {
        // The second flight repeats the first on the same kart, to show that air time and requests
        // start afresh. The five frames on the road make the lift below a real change from ground
        // to air.
        kart->resetForRace(karttest::placed(above(kRest)), true);
        for (int f = 0; f < 5; ++f)
            frame();
        ASSERT_EQ(kart->physics.groundState, 0u) << "standing on the road first";
        race->services.sent.clear();
        race->services.payloads.clear();
        QeMatrix4 lifted;
        kart->getBodyTransform(&lifted);
        lifted.row[3].y = road.y + 5.0f;
        kart->physics.setBodyMatrix(lifted);
        std::vector<uint32_t> requests;
        int airFrames = 0, landingFrame = -1;
        // A fall from 5.0 to 0.3 under 29.43 m/s² takes about 34 frames, or 0.57 s, comfortably
        // over the lower bounds checked below. The limit of 240 frames ends the loop if the kart
        // does not land.
        for (int f = 0; f < 240; ++f) {
            // Cleared before each frame so that a request is collected once, in the frame that
            // made it.
            kart->locomotion.airRequest = KartLocomotion::kNoReaction;
            frame();
            if (kart->physics.groundState != 0)
                ++airFrames;
            else if (landingFrame < 0)
                landingFrame = f;
            if (kart->locomotion.airRequest != KartLocomotion::kNoReaction)
                requests.push_back(kart->locomotion.airRequest);
            // Thirty more frames after the landing give a repeated request or a second air-time
            // report the chance to show up.
            if (landingFrame >= 0 && f > landingFrame + 30)
                break;
        }
        ASSERT_GE(landingFrame, 10) << flight;
        ASSERT_GE(requests.size(), 2u) << flight;
        EXPECT_EQ(requests.front(), kJump) << flight;
        EXPECT_EQ(requests.back(), kJumpLand) << "a level landing lies 90 degrees off by the angle's rule";
        EXPECT_EQ(requests.size(), 2u);
        EXPECT_EQ(skin->getSlot(eParamJumpLand).getValue(), 0.0f);
        const std::vector<float> times = airTimes();
        ASSERT_EQ(times.size(), 1u) << flight;
        EXPECT_NEAR(times[0], float(airFrames) * kFrame, 1e-4f) << "restarts from 0 each flight";
        EXPECT_GT(times[0], 0.4f);
        EXPECT_EQ(kart->locomotion.airTime, 0.0f);
    }
}

TEST_F(InAir, LandingAngleChoosesTheRequest)
{
    start();
    struct Case {
        float degrees;
        uint32_t request;
        float variation; // -1: left as it was
    } cases[] = {{5.0f, kJumpEnd, -1.0f}, {20.0f, kJumpLand, 2.0f}, {30.0f, kJumpLand, 1.0f},
                 {60.0f, kJumpLand, 0.0f}, {90.0f, kJumpLand, 0.0f}};
    kart->physics.setBodyMatrix(karttest::placed(above(0.35f)));
    for (const Case& c : cases) {
        KartLocomotion& m = kart->locomotion;
        kart->physics.groundState = 0;
        kart->physics.groundNormal = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        // 7 is a marker no landing in the table sets, so finding it afterwards proves that the
        // parameter was left alone, as the 5 degree case expects.
        skin->setParameter(eParamJumpLand, 7.0f);
        // Makes the next grounded call count as the landing. That call sets the flag to 1, which
        // is why the second call further down requests nothing.
        m.landed = 0;
        const float a = c.degrees * 3.14159265f / 180.0f;
        // right x ground normal is the forward axis here, so the angle is measured from it.
        m.inAirUp = QeVector4{0.0f, std::sin(a), std::cos(a), 0.0f};
        // The length of (3, -4, 0) is 5, and the landing turns all of it into forward speed, the
        // falling part included.
        m.inAirVelocity = QeVector4{3.0f, -4.0f, 0.0f, 0.0f};
        m.airRequest = KartLocomotion::kNoReaction;
        m.updateInAir(kFrame);
        EXPECT_EQ(m.airRequest, c.request) << c.degrees;
        EXPECT_EQ(skin->getSlot(eParamJumpLand).getValue(), c.variation < 0.0f ? 7.0f : c.variation) << c.degrees;
        EXPECT_NEAR(m.worldVelocity.z, 5.0f, 1e-5f) << "the flight speed goes along the forward axis";
        EXPECT_EQ(m.landed, 1);
        m.airRequest = KartLocomotion::kNoReaction;
        m.updateInAir(kFrame);
        EXPECT_EQ(m.airRequest, KartLocomotion::kNoReaction) << "reported once";
    }
}

TEST_F(InAir, ARisingKartIsOnlyYawedByTheSteering)
{
    start();
    flying(karttest::placed(above(50.0f)), QeVector4{0.0f, 5.0f, 10.0f, 0.0f});
    kart->locomotion.steer = 1.0f;
    kart->locomotion.updateInAir(kFrame);
    const float turnRate = kartGlobalValues().getClassValue(KART_150_IN_AIR_TURN_RATE);
    const QeVector4 w = angular();
    // -1 means no landing is predicted, so no correction toward the ground may be mixed into the
    // turn.
    EXPECT_EQ(kart->locomotion.predictedLandingTime, -1.0f);
    // Full steer gives half the class turn rate with the opposite sign: a rate of 2, for example,
    // would give -1 about the up axis.
    EXPECT_NEAR(w.y, -turnRate * (1.0f - 0.5f), 1e-4f);
    EXPECT_EQ(w.x, 0.0f);
    EXPECT_EQ(w.z, 0.0f);
    EXPECT_EQ(qevo::qeVec3Length(kart->locomotion.correctionAngularVelocity), 0.0f);
}

TEST_F(InAir, ACloseLandingTurnsTheKartWithinTheFrame)
{
    start();
    const float tilt = 20.0f * 3.14159265f / 180.0f;
    QeMatrix4 m = karttest::placed(above(0.6f));
    // A roll of 20 degrees about the forward axis: right becomes (cos, sin, 0) and up (-sin, cos,
    // 0). Levelling it again needs a negative turn about z.
    m.row[0] = QeVector4{std::cos(tilt), std::sin(tilt), 0.0f, 0.0f};
    m.row[1] = QeVector4{-std::sin(tilt), std::cos(tilt), 0.0f, 0.0f};
    flying(m, QeVector4{0.0f, -5.0f, 0.0f, 0.0f});
    KartLocomotion& loco = kart->locomotion;
    loco.updateInAir(kFrame);
    ASSERT_GE(loco.predictedLandingTime, 0.0f);
    ASSERT_LT(loco.predictedLandingTime, kartGlobalValues().get(KG_INAIR_LANDING_TIME_OFFSET) + kFrame);
    const QeVector4 w = angular();
    // Turning 20 degrees, or 0.349 radians, within 1/60 s takes about 20.9 rad/s. The margin of
    // 0.03 radians is under 2 degrees.
    EXPECT_NEAR(qevo::qeVec3Length(w) * kFrame, tilt, 0.03f) << "the whole turn in one frame";
    EXPECT_LT(w.z, 0.0f) << "back toward level";
    EXPECT_EQ(qevo::qeVec3Length(loco.correctionAngularVelocity), 0.0f);
}

TEST_F(InAir, ALandingOnANonDriveableSurfaceIsIgnored)
{
    start();
    flying(karttest::placed(above(0.6f)), QeVector4{0.0f, -5.0f, 0.0f, 0.0f});
    qevo::QePhysicsRayHit hit;
    // A short ray down through the road finds the very material the landing prediction will meet,
    // so that its surface data can be changed.
    ASSERT_TRUE(qevo::QePhysicsWorld::rayCastStatic(above(1.0f), above(-1.0f), &hit));
    TrackSurfaceProperties* surface = const_cast<TrackSurfaceProperties*>(componentDataOf(hit.material));
    ASSERT_NE(surface, nullptr);
    surface->driveable = false;
    KartLocomotion& m = kart->locomotion;
    m.updateInAir(kFrame);
    // Restored straight after the call, because the surface belongs to the track and the second
    // update below must find it driveable.
    surface->driveable = true;
    EXPECT_EQ(m.predictedLandingTime, -1.0f);
    EXPECT_NEAR(m.inAirVelocity.y, -5.0f, 1e-5f) << "recorded as a frame without a landing";
    EXPECT_NEAR(m.inAirUp.y, 1.0f, 1e-5f);
    m.updateInAir(kFrame);
    EXPECT_GE(m.predictedLandingTime, 0.0f) << "and found again on a driveable road";
}

// A hop that sees its landing from its first frame (a bump, a kart set down on the road at speed)
// lands at its take-off speed: the speed an older flight left recorded (none, from the grid)
// would stop it dead. Later frames that see the landing keep what the flight recorded.
TEST_F(InAir, AHopThatSeesItsLandingFromTheTakeOffLandsAtItsOwnSpeed)
{
    start();
    struct Case {
        const char* name;
        uint8_t wasInAir;     // 0: the take-off frame
        float recordedSpeed;  // m/s the landing goes on at
    } cases[] = {{"take-off", 0, 25.0f}, {"later in the flight", 1, 12.0f}};
    const QeVector4 hop = {0.0f, 0.0f, 25.0f, 0.0f};
    for (const Case& c : cases) {
        KartLocomotion& m = kart->locomotion;
        m.inAirVelocity = QeVector4{0.0f, 0.0f, 12.0f, 0.0f}; // an earlier flight's
        flying(karttest::placed(above(0.45f)), hop);
        // flying() has just set this to 1, so the take-off case has to override it afterwards.
        kart->physics.wasInAir = c.wasInAir;
        m.updateInAir(kFrame);
        ASSERT_GE(m.predictedLandingTime, 0.0f) << c.name << ": the road is just below";
        // From here the kart stands on the road after a frame in the air, which makes the second
        // call the landing. It goes on at the speed recorded by then: the hop's own 25 if the
        // take-off frame recorded it, or the earlier flight's 12 if not.
        kart->physics.wasInAir = 1;
        kart->physics.groundState = 0;
        m.updateInAir(kFrame);
        EXPECT_EQ(m.landed, 1) << c.name;
        EXPECT_NEAR(qevo::qeVec3Length(m.worldVelocity), c.recordedSpeed, 1e-3f) << c.name;
    }
}

TEST_F(InAir, NoTestStepsOrNoTuningPredictNothing)
{
    start({{"kart_global.inair.numTestSteps", "0"}});
    flying(karttest::placed(above(0.6f)), QeVector4{0.0f, -5.0f, 0.0f, 0.0f});
    kart->locomotion.updateInAir(kFrame);
    EXPECT_EQ(kart->locomotion.predictedLandingTime, -1.0f);
    // Every value missing: no prediction, and nothing but finite numbers reach the body.
    kartGlobalValues().unbind();
    flying(karttest::placed(above(0.6f)), QeVector4{0.0f, -5.0f, 0.0f, 0.0f});
    kart->locomotion.steer = 0.5f;
    // Several frames, so that a value carried from one frame to the next, such as the correction
    // velocity, is fed back in before the check for finite numbers.
    for (int f = 0; f < 3; ++f)
        kart->locomotion.updateInAir(kFrame);
    EXPECT_EQ(kart->locomotion.predictedLandingTime, -1.0f);
    const QeVector4 w = angular();
    EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
    EXPECT_TRUE(std::isfinite(kart->locomotion.correctionAngularVelocity.x));
}

TEST_F(InAir, TakeOffVariationIsDrawnPerTwelveSecondWindow)
{
    start();
    // Repeats the draw expected of the motion block: the window number is the seed, so the same
    // window gives the same variation however often it is asked for.
    auto expected = [](uint32_t window) {
        qevo::QeRandom random;
        random.seed(window);
        return random.rangeInt(0, 10) < 3 ? 1.0f : 0.0f;
    };
    bool seenBoth[2] = {};
    for (uint32_t window = 0; window < 40; ++window) {
        // Start, middle and just before the end of a window. Window 3, for example, is tried at
        // 36, 42 and 47.9 s, and all of them must give the draw seeded with 3.
        for (float offset : {0.0f, 6.0f, 11.9f}) {
            race->services.gameTime = float(window) * 12.0f + offset;
            flying(karttest::placed(above(50.0f)), QeVector4{0.0f, 5.0f, 0.0f, 0.0f});
            kart->physics.wasInAir = 0;
            // 5 is neither of the two possible variations, so a take-off that sets nothing fails
            // the comparison.
            skin->setParameter(eParamJumpCycle, 5.0f);
            kart->locomotion.airRequest = KartLocomotion::kNoReaction;
            kart->locomotion.updateInAir(kFrame);
            EXPECT_EQ(kart->locomotion.airRequest, kJump);
            EXPECT_EQ(skin->getSlot(eParamJumpCycle).getValue(), expected(window)) << window << " + " << offset;
        }
        // Records which variations turned up. If all 40 windows drew the same one, the comparisons
        // above could not tell a draw from a constant.
        seenBoth[int(expected(window))] = true;
    }
    EXPECT_TRUE(seenBoth[0] && seenBoth[1]);
}
