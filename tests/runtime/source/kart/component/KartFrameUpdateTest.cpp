// The kart's frame: the order of its steps, the conditions of each, and the small pieces of
// logic that live in it (rough ground, steering wheel, shadow blobs, state machine, idle kick).
#include "kart/component/Kart.h"

#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/PlayerRaceData.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "track_data/TrackSurfaceProperties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace game;
using karttest::KartRace;

namespace {

// Runs a kart through single calls of Kart::update and checks what each frame left behind. A test
// loads the tuning values first, then builds a DrivenKart, sets the fields that matter, calls
// update and reads the kart's fields or the race services, which record messages, rumble effects,
// shadow blobs, race flags and statistics. State carries over from one update to the next, so
// tests with several frames depend on the order of their rows and clear the recordings in between
// where they count per frame.
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kSlot = 3;

TrackSurfaceProperties surface(uint32_t code, bool rough)
{
    TrackSurfaceProperties s;
    // The defaults go in first, since setDefaults after the two assignments could overwrite them.
    s.setDefaults();
    s.name = int32_t(code);
    s.roughGround = rough;
    return s;
}

// Wheel contacts hold plain pointers to these, so they live for the whole run rather than inside a
// test.
const TrackSurfaceProperties kRough = surface(0, true);
const TrackSurfaceProperties kSmooth = surface(0, false);
const TrackSurfaceProperties kRumble = surface(kKartSurfaceRumble, false);

// One kart on the ground, its player in slot 3 (a local person unless told), driven here.
struct DrivenKart {
    explicit DrivenKart(Player::Kind kind = Player::eTypeProfile) : player(kind)
    {
        player.assignedKartIndex = 0;
        player.raceData = &raceData;
        // The slot has its player, race data and driven-here flag before the kart joins, so
        // joining already finds them.
        race.services.players[kSlot] = &player;
        race.services.drivenHere[kSlot] = true;
        kart = race.join();
        kart->skinComponent = &skin;
        wheelsOn(&kSmooth, &kSmooth, &kSmooth, &kSmooth);
        kart->physics.groundState = 0; // as the last frame's ground pass left it
        // Drops whatever joining recorded, so the tests see only what their own updates cause.
        race.services.trace.clear();
        race.services.sent.clear();
        race.services.payloads.clear();
    }
    // Takes the player off the kart while the kart, the race and the player all still exist.
    ~DrivenKart() { kart->setPlayer(nullptr); }
    // Stable contacts under the wheel corners, `drop` below the kart (beyond 0.35: in the air);
    // the kart has no wheel positions, so the ground pass keeps them as they are.
    void wheelsOn(const TrackSurfaceProperties* a, const TrackSurfaceProperties* b, const TrackSurfaceProperties* c,
                  const TrackSurfaceProperties* d, float drop = 0.0f)
    {
        const TrackSurfaceProperties* surfaces[4] = {a, b, c, d};
        // The wheels go round the kart: front left, front right, rear right, rear left, with the
        // front at positive z.
        const float corners[4][2] = {{-0.6f, 0.8f}, {0.6f, 0.8f}, {0.6f, -0.8f}, {-0.6f, -0.8f}};
        for (uint32_t w = 0; w < 4; ++w) {
            WheelContact& record = kart->physics.stableWheelContacts[w];
            record.surface = surfaces[w];
            // A null surface means a wheel without contact. Its point and normal are still filled
            // in.
            record.hasContact = surfaces[w] != nullptr ? 1 : 0;
            record.contactPoint = qevo::QeVector4{corners[w][0], -drop, corners[w][1], 1.0f};
            record.contactNormal = qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        }
    }
    // The front wheels on the ground `height` below the kart's origin, every contact point there.
    void groundAt(float height)
    {
        for (uint32_t w = 0; w < 4; ++w) {
            WheelContact& record = kart->physics.stableWheelContacts[w];
            record.surface = &kSmooth;
            record.hasContact = w < 2 ? 1 : 0;
            // All four points coincide at x and z 0, so a blob's x and z in the tests are purely
            // the shift the shadow code adds.
            record.contactPoint = qevo::QeVector4{0.0f, -height, 0.0f, 1.0f};
            record.contactNormal = qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        }
    }

    Player player;
    PlayerRaceData raceData;
    KartRace race;
    // Takes its pool from `race`, so it must be declared after it; it is then also destroyed
    // before it.
    KartSkinComponent skin{race.pool, nullptr};
    Kart* kart = nullptr;
};

// The least a kart needs to count as riding a rocket; reaching the release point has no effect
// here.
struct Rocket : KartCarrier {
    void onReleasePointReached(Kart&) override {}
};

class KartFrame : public karttest::KartTuningSet {};

} // namespace

TEST_F(KartFrame, StepsRunInTheirOrderForALocallyDrivenKart)
{
    load({}, {{"network.kicking.idle_time", "10"}});
    DrivenKart k;
    k.wheelsOn(&kRough, &kRough, &kRough, &kRumble);
    k.kart->damage.repairing = 1;
    k.kart->bodyBlob = 0;
    // 30 s is above the kick time of 10 loaded here, so one frame runs all the idle steps at once.
    k.kart->input.idleTime = 30.0f; // past the idle report, the pad idle and the kick
    k.kart->update(kFrame);

    EXPECT_TRUE(k.kart->locallyDriven);
    const char* const order[] = {"drivenHere", "aiDriven", "send KARTONROUGHGROUND", "ffStart 12", "renderShadow",
                                 "blob",       "ffStart 13", "hudDamage", "kartIdle", "padIdle",
                                 "raceFlag",   "stat"};
    // A step missing from the trace gives -1, which is not greater than the starting -1, so this
    // catches absent steps as well as swapped ones.
    int last = -1;
    for (const char* step : order) {
        const int at = k.race.services.traceIndex(step);
        EXPECT_GT(at, last) << step;
        last = at;
    }
    EXPECT_EQ(k.kart->justRestarted, 0);
}

TEST_F(KartFrame, AKartDrivenElsewhereTakesNoLocalSteps)
{
    load();
    DrivenKart k;
    // The repair and the long idle time would trigger these steps on a kart driven here, so their
    // absence comes from this flag alone.
    k.race.services.drivenHere[kSlot] = false;
    k.kart->damage.repairing = 1;
    k.kart->input.idleTime = 1000.0f;
    k.kart->update(kFrame);
    EXPECT_FALSE(k.kart->locallyDriven);
    for (const char* step : {"ffStart 13", "ffStop 13", "kartIdle", "padIdle", "raceFlag"})
        EXPECT_EQ(k.race.services.traceIndex(step), -1) << step;
    EXPECT_NE(k.race.services.traceIndex("stat"), -1) << "statistics need only a local person";
}

TEST_F(KartFrame, ABottleRocketSkipsTheMotionStepAndHidesTheShadow)
{
    load();
    DrivenKart k;
    Rocket rocket;
    k.kart->bottleRocket = &rocket;
    // Blob 0 is a real blob; only kKartNoBlob means none.
    k.kart->bodyBlob = 0;
    const uint16_t wheels[4] = {1, kKartNoBlob, 3, 4};
    std::memcpy(k.kart->wheelBlobs, wheels, sizeof(wheels));
    // Starting from 2 shows that the factors are put back to 1 each frame even when the motion
    // step is left out.
    for (float& factor : k.kart->locomotion.frameFactors)
        factor = 2.0f;
    k.kart->update(kFrame);
    // The motion step is what clears `firstFrame`, as the frame without the rocket shows further
    // down; still 1 means it did not run.
    EXPECT_EQ(k.kart->locomotion.firstFrame, 1) << "no motion step";
    for (float factor : k.kart->locomotion.frameFactors)
        EXPECT_EQ(factor, 1.0f);
    // The body and three of the wheels: 0, 1, 3 and 4.
    ASSERT_EQ(k.race.services.blobs.size(), 4u) << "the 0xffff wheel is never updated";
    EXPECT_EQ(k.race.services.blobs.count(kKartNoBlob), 0u);
    for (const auto& blob : k.race.services.blobs)
        EXPECT_EQ(blob.second.active, 0) << blob.first;

    k.kart->bottleRocket = nullptr;
    k.kart->update(kFrame);
    EXPECT_EQ(k.kart->locomotion.firstFrame, 0);
    k.kart->bodyBlob = kKartNoBlob;
    // The map keeps blobs from earlier frames, so it must be emptied before the check that nothing
    // is added.
    k.race.services.blobs.clear();
    k.kart->update(kFrame);
    EXPECT_TRUE(k.race.services.blobs.empty()) << "no body blob, no blobs";
}

TEST_F(KartFrame, RoughGroundReportsOnlyARisingCount)
{
    load();
    struct Frame {
        uint32_t rough; // wheels on rough ground, the rest smooth
        bool pending;
        bool onRough;
        int sent;       // "KARTONROUGHGROUND" count sent this frame, -1 none
        uint32_t kept;  // roughWheelCount after the frame
    };
    // The rows are consecutive frames of one kart. A count is sent only when it exceeds the kept
    // one: 2, 3 and 4 are each sent, then the drop to 3 sends nothing and keeps 4. A frame with no
    // rough wheel brings the kept count back to 0, so the next 3 is sent again. Two rough wheels
    // are reported but do not put the kart on rough ground; three do, and so does a pending
    // request with no rough wheel at all.
    static const Frame frames[] = {
        {2, false, false, 2, 2}, {3, false, true, 3, 3}, {4, false, true, 4, 4}, {3, false, true, -1, 4},
        {0, false, false, -1, 0}, {0, true, true, -1, 0},  {3, false, true, 3, 3}, {2, false, false, -1, 3},
    };
    DrivenKart k;
    for (const Frame& f : frames) {
        const TrackSurfaceProperties* s[4];
        for (uint32_t w = 0; w < 4; ++w)
            s[w] = w < f.rough ? &kRough : &kSmooth;
        k.wheelsOn(s[0], s[1], s[2], s[3]);
        k.kart->roughGroundPending = f.pending ? 1 : 0;
        // Emptied each frame, so the counts below are for this frame alone.
        k.race.services.sent.clear();
        k.race.services.payloads.clear();
        k.kart->update(kFrame);
        EXPECT_EQ(k.kart->wasOnRoughGround, f.onRough ? 1 : 0) << f.rough;
        EXPECT_EQ(k.kart->roughWheelCount, f.kept) << f.rough;
        // A request lasts one frame, whether or not it was needed.
        EXPECT_EQ(k.kart->roughGroundPending, 0);
        if (f.sent < 0) {
            EXPECT_EQ(k.race.services.countSent("KARTONROUGHGROUND"), 0) << f.rough;
            continue;
        }
        ASSERT_EQ(k.race.services.countSent("KARTONROUGHGROUND"), 1) << f.rough;
        KartValueMessage m;
        // Reads the last payload of the frame, so this holds only while the rough-ground message
        // is the last one sent.
        std::memcpy(&m, k.race.services.payloads.back().data(), sizeof(m));
        EXPECT_EQ(m.kart, k.kart);
        EXPECT_EQ(m.value, uint32_t(f.sent));
    }
}

TEST_F(KartFrame, EnteringRoughGroundAsksTheGestureOutsideVolumesOfKind2)
{
    load();
    struct Case {
        int32_t volumeKind;
        bool asked;
    };
    // Being in no volume and being in kind 2 both suppress the gesture; kinds 0 and 5 let it
    // through.
    static const Case cases[] = {{KartTrackProgress::kNoVolume, false}, {2, false}, {0, true}, {5, true}};
    for (const Case& c : cases) {
        DrivenKart k;
        k.kart->trackProgress.volumeKindA = c.volumeKind;
        // All wheels are on smooth ground, so the request alone puts the kart on rough ground.
        k.kart->roughGroundPending = 1;
        k.kart->update(kFrame);
        EXPECT_EQ(k.skin.gestures.pending, c.asked ? 1 : 0) << c.volumeKind;
        if (c.asked) {
            EXPECT_EQ(k.skin.gestures.kind, 17u);
            EXPECT_EQ(k.skin.gestures.side, 0u);
        }
        // The gesture is cleared and the request repeated. The kart was already on rough ground in
        // the last frame, so nothing new is asked.
        k.skin.gestures = KartGestures{};
        k.kart->roughGroundPending = 1;
        k.kart->update(kFrame);
        EXPECT_EQ(k.skin.gestures.pending, 0) << "only on entering rough ground";
    }
}

TEST_F(KartFrame, ARumbleStripStartsTheRumbleUnlessTheRaceDataIsLocked)
{
    load();
    DrivenKart k;
    // Moving at 25 along negative z must give the strip a strength of 0.5.
    k.kart->locomotion.localVelocity.z = -25.0f;
    k.wheelsOn(&kRumble, nullptr, nullptr, nullptr);
    k.kart->update(kFrame);
    ASSERT_EQ(k.race.services.ffStarted.size(), 1u);
    EXPECT_EQ(k.race.services.ffStarted[0].effect, 12u);
    EXPECT_EQ(k.race.services.ffStarted[0].name, "rumble_strip");
    EXPECT_FLOAT_EQ(k.race.services.ffStarted[0].strength, 0.5f);
    EXPECT_EQ(k.race.services.ffStarted[0].duration, 1.0f);

    // The wheel is still on the strip. `ffStarted` is not cleared, so a size of 1 means this frame
    // added no start, while `ffStopped` is cleared to show that the lock does not stop a running
    // rumble either.
    k.raceData.locked = 1;
    k.race.services.ffStopped.clear();
    k.kart->update(kFrame);
    EXPECT_EQ(k.race.services.ffStarted.size(), 1u) << "locked: nothing started";
    EXPECT_EQ(std::count(k.race.services.ffStopped.begin(), k.race.services.ffStopped.end(), 12u), 0)
        << "and nothing stopped";

    // The race data is still locked: the lock holds back the start, but leaving the strip stops
    // the rumble all the same.
    k.wheelsOn(&kSmooth, nullptr, nullptr, nullptr);
    k.kart->update(kFrame);
    EXPECT_EQ(std::count(k.race.services.ffStopped.begin(), k.race.services.ffStopped.end(), 12u), 1);
    k.kart->physics.groundState = 1;
    // The strip is under the wheel again, but 1.0 below the kart, which is beyond 0.35 and so in
    // the air. The stop count goes from 1 to 2.
    k.wheelsOn(&kRumble, nullptr, nullptr, nullptr, 1.0f);
    k.kart->update(kFrame);
    EXPECT_EQ(std::count(k.race.services.ffStopped.begin(), k.race.services.ffStopped.end(), 12u), 2)
        << "in the air the rumble stops every frame";
}

TEST(KartSteering, TheWheelMovesItsShareOfTheWayPerFrame)
{
    struct Case {
        float dt;
        float share;
    };
    // The wheel covers 0.3 of the remaining way in a frame of 1/60 s. A frame twice as long must
    // equal two short ones: 1 - 0.7 * 0.7 = 0.51. No time means no movement. Positive steering
    // gives a negative angle.
    static const Case cases[] = {{1.0f / 60.0f, 0.3f}, {1.0f / 30.0f, 0.51f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        KartSteeringWheel wheel;
        wheel.update(1.0f, c.dt);
        EXPECT_NEAR(wheel.angle, -KartSteeringWheel::kMaxAngle * c.share, 1e-5f) << c.dt;
    }
    KartSteeringWheel wheel;
    // A steer of -7 counts as -1, and the angle comes out on the positive side.
    wheel.update(-7.0f, 1.0f);
    EXPECT_EQ(wheel.steer, -1.0f) << "input clamped";
    EXPECT_GT(wheel.angle, 0.0f);
}

TEST_F(KartFrame, TheSteeringWheelTurnsTheOtherWayInReverse)
{
    load();
    // The computer driver's controls reach the motion block through the input step.
    DrivenKart k;
    k.race.services.aiDriven = true;
    k.race.services.aiControls.steer = 1.0f;
    k.kart->update(kFrame);
    EXPECT_LT(k.kart->steeringWheel.angle, 0.0f);
    // A second kart, because the wheel approaches its target step by step and a reused one would
    // start from the first kart's angle.
    DrivenKart r;
    r.race.services.aiDriven = true;
    r.race.services.aiControls.steer = 1.0f;
    // Drive direction 2 is reverse. With the same steer and frame time the angle has the same size
    // and the opposite sign.
    r.kart->locomotion.driveDirection = 2;
    r.kart->update(kFrame);
    EXPECT_NEAR(r.kart->steeringWheel.angle, -k.kart->steeringWheel.angle, 1e-6f);
    EXPECT_EQ(r.kart->controlState[1], 0);
    // No throttle leaves controlState[1] at 0; half throttle sets it to 1 on the next frame.
    r.race.services.aiControls.throttle = 0.5f;
    r.kart->update(kFrame);
    EXPECT_EQ(r.kart->controlState[1], 1);
}

TEST_F(KartFrame, ShadowBlobsFollowHeightDamageAndKind)
{
    load(); // "kart_global.physics.wheelFloorTestLength" 1.2: blobs fade out up to 0.6
    struct Case {
        Player::Kind kind;
        bool damaged;
        bool ghost;
        float height;
        uint8_t active;
        float alpha;
        float halfSize[2];
        float atlas[4];
    };
    // The fade ends at half the test length, 1.2 / 2 = 0.6. Height 0.1 gives full alpha, 0.4 gives
    // 0.5 and 0.7 is past the end, so the blob is inactive. The ghost at 0.4 gets half of that
    // 0.5, which is 0.25. People's karts use the narrower blob and the atlas up to 0.48, computer
    // karts the wider one and the atlas from 0.48 on. Damage shortens the half length from 1.22 to
    // 1.03 and the atlas part with it.
    static const Case cases[] = {
        {Player::eTypeProfile, false, false, 0.1f, 1, 1.0f, {0.67f, 1.22f}, {0, 0, 0.48f, 0.855f}},
        {Player::eTypeRemote, true, false, 0.4f, 1, 0.5f, {0.67f, 1.03f}, {0, 0, 0.48f, 0.718f}},
        {Player::eTypeAI, false, true, 0.4f, 1, 0.25f, {0.77f, 1.22f}, {0.48f, 0, 1.0f, 0.855f}},
        {Player::eTypeRemoteAI, true, false, 0.7f, 0, 0.0f, {0.77f, 1.03f}, {0.48f, 0, 1.0f, 0.718f}},
    };
    for (const Case& c : cases) {
        DrivenKart k(c.kind);
        k.kart->bodyBlob = 7;
        const uint16_t wheels[4] = {8, 9, 10, 11};
        std::memcpy(k.kart->wheelBlobs, wheels, sizeof(wheels));
        k.groundAt(c.height);
        k.kart->damage.state = c.damaged ? KartDamage::kMinor : KartDamage::kNone;
        k.kart->stateMachine.state = c.ghost ? KartStateMachine::kGhosted | KartStateMachine::kTimed : 0;
        // Long enough that the timed ghost state cannot run out within the frame being checked.
        k.kart->stateMachine.timer = 100.0f;
        k.kart->update(kFrame);
        const auto& blobs = k.race.services.blobs;
        ASSERT_EQ(blobs.count(7), 1u);
        const KartBlob& body = blobs.at(7);
        EXPECT_EQ(body.active, c.active) << c.height;
        EXPECT_NEAR(body.alpha, c.alpha, 1e-5f) << c.height;
        EXPECT_EQ(body.halfSize[0], c.halfSize[0]);
        EXPECT_EQ(body.halfSize[1], c.halfSize[1]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(body.atlas[i], c.atlas[i]) << i;
        // The shift keeps the rear edge in place when damage shortens the blob: -0.24 - 1.22 and
        // -0.43 - 1.03 are both -1.46. Only the front edge draws in, from 0.98 to 0.60.
        EXPECT_NEAR(body.centre.z, c.damaged ? -0.43f : -0.24f, 1e-6f) << "moved back along forward";
        // The blob sits 0.08 above the ground point: at height 0.1 its centre is at -0.02.
        EXPECT_NEAR(body.centre.y, 0.08f - c.height, 1e-6f) << "lifted along the normal";
        const bool human = c.kind == Player::eTypeProfile || c.kind == Player::eTypeRemote;
        // The rear wheels have no contact here, yet their blobs are updated too: one body and four
        // wheels make 5.
        EXPECT_EQ(blobs.size(), human ? 5u : 1u) << "wheel blobs for human karts only";
        if (human) {
            EXPECT_EQ(blobs.at(8).halfSize[0], 0.18f);
            EXPECT_EQ(blobs.at(10).halfSize[1], 0.26f);
            EXPECT_NEAR(blobs.at(9).centre.x, -0.15f, 1e-6f) << "front right moves to minus side";
            EXPECT_NEAR(blobs.at(11).centre.x, 0.15f, 1e-6f);
            EXPECT_EQ(blobs.at(11).atlas[1], 0.86f);
            // Wheel blobs take the body's alpha, so the whole shadow fades together.
            EXPECT_EQ(blobs.at(8).alpha, body.alpha);
        }
    }
}

TEST_F(KartFrame, AComputerKartWithShadowStyle1SitsLower)
{
    load();
    DrivenKart k(Player::eTypeAI);
    // With the ground at height 0 the centre's y is the lift alone: 0.01 here, against 0.08 in the
    // shadow test above.
    k.player.shadowStyle = 1;
    k.kart->bodyBlob = 0;
    k.kart->update(kFrame);
    EXPECT_NEAR(k.race.services.blobs.at(0).centre.y, 0.01f, 1e-6f);
}

TEST_F(KartFrame, BubbleAndTeleportFadeTheShadow)
{
    load();
    DrivenKart k;
    k.kart->bodyBlob = 0;
    k.kart->teleporting = 1;
    // The wheels touch at height 0, so height takes nothing from the alpha and the 0.7 comes from
    // the teleport alone.
    k.kart->update(0.1f);
    EXPECT_NEAR(k.race.services.blobs.at(0).alpha, 0.7f, 1e-5f);
    EXPECT_EQ(k.kart->bubbleReleaseTime, 0.0f) << "teleports never release";
    k.kart->teleporting = 0;
    k.kart->inBubble = 1;
    // One 0.1 s frame takes this past the 0.5 s limit, so the release and the end of the bubble
    // fall in the same update.
    k.kart->bubbleTime = 0.45f;
    k.kart->update(0.1f); // bubbleTime 0.55: the release starts
    EXPECT_NEAR(k.race.services.blobs.at(0).alpha, 0.2f, 1e-5f);
    EXPECT_EQ(k.kart->inBubble, 0) << "past 0.5 s with no bubble request the bubble ends";
}

TEST_F(KartFrame, TheStateMachineGhostsAndResetsTheKart)
{
    load(); // "kart_global.wrongWayGhostTime" 2
    struct Case {
        const char* name;
        uint32_t raceMode;
        uint32_t raceState;
        float backwards; // s facing backwards before the frame
        uint8_t finished;
        uint32_t word;
    };
    // The kart faces backwards in all rows. Mode 8 and a race state other than 2 prevent the
    // ghosting even at 3 s. The limit of 2 must be exceeded: a stored 2.0 does nothing although
    // the frame itself lasts 1/60 s, and 2.01 ghosts. Finishing gives 5, whether or not the kart
    // also faced backwards for too long.
    static const Case cases[] = {
        {"time trial", 8, 2, 3.0f, 0, 0}, {"not running", 0, 1, 3.0f, 0, 0}, {"at the limit", 0, 2, 2.0f, 0, 0},
        {"past the limit", 0, 2, 2.01f, 0, 1}, {"finished", 0, 2, 0.0f, 1, 5}, {"finished backwards", 0, 2, 3.0f, 1, 5},
    };
    for (const Case& c : cases) {
        DrivenKart k;
        k.race.services.raceMode = c.raceMode;
        k.race.services.raceState = c.raceState;
        k.kart->trackProgress.facingBackwards = 1;
        k.kart->trackProgress.finished = c.finished;
        k.kart->facingBackwardsTime = c.backwards;
        k.kart->update(kFrame);
        EXPECT_EQ(k.kart->stateMachine.state, c.word) << c.name;
        // Bit 1 of the state goes with the collision group of ghosts, so both 1 and 5 must have
        // switched it.
        if (c.word & 1) {
            EXPECT_EQ(k.kart->physics.wheelGroup, KartStateMachine::kGhostCollisionGroup) << c.name;
        }
    }
    // One kart now goes through the changes in turn: ghosted, needed no longer, back to normal,
    // finished, podium.
    DrivenKart k;
    k.kart->facingBackwardsTime = 3.0f;
    k.kart->trackProgress.facingBackwards = 1;
    k.kart->update(kFrame);
    ASSERT_EQ(k.kart->stateMachine.state, 1u);
    k.kart->trackProgress.facingBackwards = 0;
    k.kart->update(kFrame); // the need is judged before the backwards time clears
    EXPECT_EQ(k.kart->facingBackwardsTime, 0.0f);
    EXPECT_EQ(k.kart->stateMachine.state, 1u);
    k.kart->update(kFrame);
    EXPECT_EQ(k.kart->stateMachine.state, 0u) << "no longer needed: the reset state goes";
    // Leaving the state must also restore the group, or the kart would keep colliding as a ghost.
    EXPECT_EQ(k.kart->physics.wheelGroup, KartPhysics::kWheelGroup);

    k.kart->trackProgress.finished = 1;
    k.kart->update(kFrame);
    ASSERT_EQ(k.kart->stateMachine.state, 5u);
    // `finished` is still 1, so the podium takes precedence over the state that finishing asks
    // for.
    k.kart->onPodium = 1;
    k.kart->update(kFrame);
    EXPECT_EQ(k.kart->stateMachine.state, 0u) << "the podium resets it";
}

TEST_F(KartFrame, TheIdleKickFlagsOnlyAboveTheKickTime)
{
    load({}, {{"network.kicking.idle_time", "20"}});
    struct Step {
        float idle;
        std::vector<uint8_t> flags; // race flags set so far
    };
    // The rows are consecutive frames and the lists add up. A flag is set only on a change: 20.0
    // is not above 20, 20.5 raises it, 25.0 adds nothing, and the return to 20.0 lowers it.
    static const Step steps[] = {{20.0f, {}}, {20.5f, {1}}, {25.0f, {1}}, {20.0f, {1, 0}}, {3.0f, {1, 0}}};
    DrivenKart k;
    for (const Step& s : steps) {
        k.kart->input.idleTime = s.idle;
        k.kart->input.anyInput = 1; // the input step then leaves the idle time as set
        k.kart->update(kFrame);
        EXPECT_EQ(k.race.services.raceFlags, s.flags) << s.idle;
        EXPECT_EQ(k.race.services.padIdle, s.idle > 5.0f);
    }
    // Posts also happen only on a change: the first row, at 20 s, sends true, and nothing follows
    // until 3 s sends false.
    EXPECT_EQ(k.race.services.idlePosts, std::vector<bool>({true, false})) << "past 6 s, then back";
}

TEST_F(KartFrame, StatisticsCountForALocalPerson)
{
    load();
    DrivenKart k;
    k.kart->roughWheelCount = 0;
    // 0.01 s runs out within the 0.5 s frame, which counts once in cell 11 and leaves -1, the
    // value a countdown that is not running has, like number 5 below.
    k.kart->opponentCountdown[4] = 0.01f;
    k.kart->inSlipstream = 1;
    k.kart->boostRemaining = 1.0f;
    k.kart->statsTime = 2.0f;
    k.wheelsOn(&kRough, &kRough, &kRough, nullptr);
    k.kart->update(0.5f);
    auto& cells = k.race.services.statistics;
    EXPECT_EQ(cells[15], 0.5f);
    EXPECT_EQ(cells[11], 1.0f);
    EXPECT_EQ(k.kart->opponentCountdown[4], -1.0f);
    EXPECT_EQ(k.kart->opponentCountdown[5], -1.0f);
    EXPECT_EQ(cells[8], 0.5f);
    // The 2.0 s already collected plus this frame's 0.5.
    EXPECT_EQ(cells[10], 2.5f);
    EXPECT_EQ(cells[7], 0.5f);
    EXPECT_EQ(cells.count(14), 0u);

    // This kart is driven here as well, so it is the kind of player that keeps the statistics
    // empty.
    DrivenKart ai(Player::eTypeAI);
    ai.kart->update(0.5f);
    EXPECT_TRUE(ai.race.services.statistics.empty());
}

TEST_F(KartFrame, VisibilityShowsAndHidesTheModelOnChange)
{
    load();
    DrivenKart k;
    qevo::QeModelComponent model;
    k.kart->modelComponent = &model;
    k.kart->nearestViewDistance = 50.0f;
    // An arbitrary starting value, so it shows which bits hiding takes away: 0x53 becomes 0x03,
    // and showing the kart again brings back the 0x50.
    k.skin.visibility = 0x53;
    k.kart->update(kFrame);
    EXPECT_EQ(k.kart->vfx.near, 1);
    EXPECT_EQ(k.skin.visibility, 0x53u) << "shown as before: nothing applied";
    // False adds a reason to hide the kart and true takes it off again, so the two calls must be
    // paired.
    k.kart->changeSuppressCount(false);
    k.kart->update(kFrame);
    EXPECT_EQ(model.visible, 0);
    EXPECT_EQ(k.skin.visibility, 0x03u);
    EXPECT_EQ(k.kart->vfx.shown, 0);
    k.kart->nearestViewDistance = 130.0f;
    k.kart->nearestHiddenViewDistance = 119.0f;
    k.kart->changeSuppressCount(true);
    k.kart->update(kFrame);
    EXPECT_EQ(model.visible, 1);
    EXPECT_EQ(k.skin.visibility, 0x53u);
    EXPECT_EQ(k.kart->appliedNear, 1) << "near through a view that does not see it";
}

TEST_F(KartFrame, TheDebugTriggerSetsTheTeamModifierBitsOnce)
{
    load({}, {{"team_modifiers.debug.set", "true"}, {"team_modifiers.debug.modifier", "BoostGhost"}});
    DrivenKart k;
    k.kart->update(kFrame);
    // The named modifier is a single bit, 4096 or 1 << 12.
    EXPECT_EQ(k.kart->teamModifierBits, 4096u);
    // Cleared by hand: if the trigger were still set, the next frame would put the bit back.
    k.kart->teamModifierBits = 0;
    k.kart->update(kFrame);
    EXPECT_EQ(k.kart->teamModifierBits, 0u) << "the trigger was consumed";
}

TEST_F(KartFrame, TheSafeTransformIsSavedEveryFiveSecondsOnTheGround)
{
    load();
    DrivenKart k;
    // A marker the kart itself never has: it stands at x 0, so 9 means not saved and 0 means
    // saved.
    k.kart->lastGroundedTransform.row[3].x = 9.0f;
    k.kart->update(4.0f);
    EXPECT_EQ(k.kart->lastGroundedTransform.row[3].x, 9.0f);
    k.wheelsOn(nullptr, nullptr, nullptr, nullptr);
    // 4 + 2 = 6 s have passed, more than the five needed, but without wheel contact the save has
    // to wait.
    k.kart->update(2.0f);
    EXPECT_EQ(k.kart->lastGroundedTransform.row[3].x, 9.0f) << "not in the air";
    k.wheelsOn(&kSmooth, &kSmooth, &kSmooth, &kSmooth);
    // The time is already up, so the first short frame back on the ground saves at once and the
    // countdown starts again at 5.
    k.kart->update(kFrame);
    EXPECT_EQ(k.kart->lastGroundedTransform.row[3].x, 0.0f);
    EXPECT_EQ(k.kart->safeTransformTime, 5.0f);
}
