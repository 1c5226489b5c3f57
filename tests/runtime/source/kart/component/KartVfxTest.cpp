// The kart's effect set on the project's "kart_vfx" values: handle set-up, boosts, the effect
// mask with visibility and detail, damage sparks, timed effects, the pickup swirl, screen effects
// and the viewport camera feed. Render commands are recorded.
#include "kart/component/KartVfx.h"

#include "KartEffectsTestSupport.h"
#include "databases/RaceKartClass.h"
#include "game_event_structure/Player.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace game;
using kartfx::EffectRig;
using kartfx::RecordingAttachmentHelper;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Builds the expected mask from bit numbers. The one is widened to 64 bits before the shift, since
// shifting a 32-bit one by 32 or more is undefined. {0, 1, 8} gives 1 + 2 + 256 = 259; a repeated
// number changes nothing, and numbers must stay below 64.
uint64_t bits(std::initializer_list<uint32_t> list)
{
    uint64_t mask = 0;
    for (uint32_t b : list)
        mask |= uint64_t(1) << b;
    return mask;
}

class KartVfxTest : public karttest::KartTuningSet {
protected:
    // The values are loaded through the virtual loadValues() before the race and its kart exist,
    // so a derived fixture can swap the numbers without repeating the rest of the set-up.
    void SetUp() override
    {
        KartTuningSet::SetUp();
        loadValues();
        race = std::make_unique<karttest::KartRace>();
        kart = race->join();
        player.setLocalIndex(0);
        kart->setPlayer(&player);
    }
    void TearDown() override
    {
        // The race goes first, while the rig, helper and player it was used with are still alive:
        // fixture members are destroyed only after TearDown has run. The kart pointer is stale
        // from here on.
        race.reset();
        KartTuningSet::TearDown();
    }
    virtual void loadValues() { load(); }
    KartVfx& vfx() { return kart->vfx; }
    // Brings the effect set to its working state: initialise takes the table and helper, the first
    // update sets up the handles, and the records are cleared so that a test counts only what it
    // causes itself. A failed ASSERT in here leaves only this helper; the calling test carries on.
    void start()
    {
        ASSERT_EQ(vfx().initialise(*kart, &rig.table, &helper), qevo::QE_OK);
        vfx().update(kDt, 0);
        rig.manager.records.clear();
    }
    // Counts one command code among the records since the last clear. The tests below expect 5
    // when an effect starts, 8 when it is stopped or released, 10 when it is placed, 12 for a
    // parameter and 13 for a viewport mask.
    uint32_t count(uint32_t command) const
    {
        const std::vector<uint32_t> c = rig.manager.commands();
        return uint32_t(std::count(c.begin(), c.end(), command));
    }
    // An effect counts as playing as long as its handle is still valid in the rig's table, so this
    // also holds for an effect that no longer follows the kart.
    bool plays(ParticleEffectHandle& h) { return rig.table.isValid(h.handle); }
    // Sends a boost message with the kart's state already matching it. Only the low byte becomes
    // the boost kind, so 0x40000020 is stored as 0x20 while the message keeps the whole code. The
    // two seconds left matter for an end message, which is judged by the time remaining.
    void boost(uint32_t code, bool started = true)
    {
        kart->boostKind = code & 0xff;
        kart->boostRemaining = 2.0f;
        kartSendBoostApplied(*kart, code, started);
    }

    karttest::TestBus bus;
    EffectRig rig;
    // The order of the names gives the attach point numbers the tests expect: at_exhaust is 0,
    // at_body 1 and at_rear_wheels 2. Inserting a name at the front would shift them all.
    RecordingAttachmentHelper helper{{"at_exhaust", "at_body", "at_rear_wheels", "at_rear_wing", "at_nose"}};
    std::unique_ptr<karttest::KartRace> race;
    Player player{Player::eTypeProfile};
    Kart* kart = nullptr;
};

} // namespace

TEST_F(KartVfxTest, HandlesAreSetUpFromTheKartValuesOnTheFirstUpdate)
{
    // The suffix has to be in place before the first update, because that is when the handle names
    // are put together: "k_rl_flame_short" plus "_gold".
    std::strcpy(kart->trioData.effectSuffix, "_gold");
    ASSERT_EQ(vfx().initialise(*kart, &rig.table, &helper), qevo::QE_OK);
    // Initialise on its own leaves the handles untouched; the set-up waits for the first update.
    EXPECT_FALSE(vfx().isSetUp());
    vfx().update(kDt, 0);
    ASSERT_TRUE(vfx().isSetUp());
    EXPECT_STREQ(vfx().flame(0).name, "k_rl_flame_short_gold") << "the kart's boost visual joins the name";
    // The two parts of a boost set come from different packages: the flame from the kart's own,
    // here 1 for kart index 0, and the loop from package 0.
    EXPECT_EQ(vfx().flame(0).package, 1u) << "kart index 0's own package";
    EXPECT_EQ(vfx().flame(0).attachPoint, 0);
    EXPECT_EQ(vfx().loopFlame(0).package, 0u);
    EXPECT_FALSE(vfx().flame(1).isSetUp()) << "set 1 has no flames";
    // Set 6 is the reverse of a full boost set in one respect: it has a flame but no loop, so code
    // walking the sets must cope with either handle being absent.
    EXPECT_TRUE(vfx().flame(6).isSetUp()) << "DRS";
    EXPECT_FALSE(vfx().loopFlame(6).isSetUp());
    EXPECT_EQ(vfx().single(KartVfx::eBurnout).attachPoint, 2) << "at_rear_wheels";
    EXPECT_EQ(vfx().single(KartVfx::eKartCollision).attachPoint, -1) << "not attached";
    EXPECT_TRUE(vfx().single(KartVfx::eStaticScreen).isSetUp()) << "a local player";
    EXPECT_TRUE(rig.manager.records.empty()) << "nothing plays before its bit or trigger";
}

TEST_F(KartVfxTest, WithoutAnAttachmentHelperTheSetStaysIdle)
{
    EXPECT_EQ(vfx().initialise(*kart, &rig.table, nullptr), qevo::QE_EDOOFUS);
    // A bit is switched on so that the update has something to start. Without it, zero spawned
    // effects would prove nothing about the refused initialise.
    vfx().setEffectBit(KartVfx::eLightDamageSparks, true);
    vfx().update(kDt, 0);
    EXPECT_FALSE(vfx().isSetUp());
    EXPECT_EQ(rig.spawner.spawned, 0u);
}

TEST_F(KartVfxTest, BoostKindsSelectTheirRacingLineBits)
{
    struct Case {
        const char* what;
        uint32_t code;
        bool started;
        uint64_t expect;
    };
    // The three kinds follow one pattern. With n = 0 for short, 1 for medium and 2 for long, the
    // bits are 2n, 2n + 1, 8 + 2n, 9 + 2n and 16 + 2n; long gives 4, 5, 12, 13 and 20.
    const Case cases[] = {
        {"short", 0x1, true, bits({0, 1, 8, 9, 16})},
        {"medium", 0x2, true, bits({2, 3, 10, 11, 18})},
        {"long", 0x4, true, bits({4, 5, 12, 13, 20})},
        {"start line with its source bit: medium", 0x40000020, true, bits({2, 3, 10, 11, 18})},
        {"start line alone: nothing", 0x20, true, 0},
        {"tiny: nothing", 0x10, true, 0},
        {"an end with time left still shows", 0x4, false, bits({4, 5, 12, 13, 20})},
    };
    start();
    for (const Case& c : cases) {
        // One kart runs through all the cases, so each message must also clear the bits of the one
        // before: the lone start line code comes straight after a medium boost and still expects
        // 0. No update runs in between, which shows that the message itself sets the desired mask.
        boost(c.code, c.started);
        EXPECT_EQ(vfx().desiredMask, c.expect) << c.what;
    }
    // The case before left the long boost's bits set, so a mask of 0 here means that the end
    // message removed them.
    kart->boostRemaining = 0.0f;
    kartSendBoostApplied(*kart, 0x4, false);
    EXPECT_EQ(vfx().desiredMask, 0u) << "an end without time left";
}

TEST_F(KartVfxTest, ASecondBoostOfTheSameKindStopsAndRestartsItsEffects)
{
    start();
    boost(0x1);
    vfx().update(kDt, 0);
    EXPECT_TRUE(plays(vfx().flame(0)));
    EXPECT_TRUE(plays(vfx().loopFlame(0)));
    // A short boost asks for five bits, but set 1 has no flame to play, so only the flame and the
    // loop of set 0 start.
    EXPECT_EQ(count(5), 2u) << "the set-up flame and loop of set 0";
    rig.manager.records.clear();
    // A repeat of the same kind leaves the desired mask as it was, so there is no changed bit to
    // trigger a restart. The message therefore stops the running effects itself, before any
    // update, and the next update starts them afresh.
    boost(0x1);
    EXPECT_EQ(count(8), 2u) << "stopped at once";
    EXPECT_FALSE(plays(vfx().flame(0)));
    vfx().update(kDt, 0);
    EXPECT_EQ(count(5), 2u) << "and started again";
    EXPECT_TRUE(plays(vfx().flame(0)));
    // The boost ends: the next update clears its bits.
    kart->boostKind = 0;
    // With both the kind and the time cleared and no end message sent, the update has to notice by
    // itself that the boost is over.
    kart->boostRemaining = 0.0f;
    vfx().update(kDt, 0);
    EXPECT_EQ(vfx().desiredMask, 0u);
    EXPECT_FALSE(plays(vfx().loopFlame(0)));
}

TEST_F(KartVfxTest, LightAndHeavySparksNeverRunTogether)
{
    start();
    vfx().setEffectBit(KartVfx::eLightDamageSparks, true);
    vfx().update(kDt, 0);
    EXPECT_TRUE(plays(vfx().single(KartVfx::eLightSparks)));
    // The light bit is not switched off here, so the exclusion has to come from the effect set and
    // not from its caller.
    vfx().setEffectBit(KartVfx::eHeavyDamageSparks, true);
    vfx().update(kDt, 0);
    EXPECT_TRUE(plays(vfx().single(KartVfx::eHeavySparks)));
    EXPECT_FALSE(plays(vfx().single(KartVfx::eLightSparks))) << "switching heavy on stops light";
}

TEST_F(KartVfxTest, WithoutFullDetailOnlyDamageSparksFollowTheMask)
{
    start();
    boost(0x2);
    vfx().update(kDt, 0);
    ASSERT_TRUE(plays(vfx().flame(2)));
    // The first flag is visibility and the second full detail. The kart stays visible here, which
    // keeps the damage sparks running while the flames are cut.
    vfx().setVisibility(true, false);
    vfx().setEffectBit(KartVfx::eLightDamageSparks, true);
    vfx().setEffectBit(KartVfx::eConfettiSwarm, true);
    vfx().update(kDt, 0);
    EXPECT_FALSE(plays(vfx().flame(2))) << "flames stop";
    EXPECT_FALSE(plays(vfx().loopFlame(2)));
    EXPECT_FALSE(plays(vfx().single(KartVfx::eConfettiSwarmEffect))) << "nothing else starts";
    EXPECT_TRUE(plays(vfx().single(KartVfx::eLightSparks))) << "sparks follow their bit";
    // Because the full mask is recorded as applied, the suppressed flames and confetti look up to
    // date to the next update. That is why returning to full detail alone does not bring them
    // back.
    EXPECT_EQ(vfx().getAppliedMask(), vfx().desiredMask) << "the unreduced mask is recorded";
    // Back to full detail: nothing restarts until a bit changes or the visibility does.
    vfx().setVisibility(true, true);
    vfx().update(kDt, 0);
    EXPECT_FALSE(plays(vfx().flame(2)));
    // Hiding and showing the kart replays the whole mask inside setVisibility: the checks that
    // follow pass with no update in between.
    vfx().setVisibility(false, true);
    vfx().setVisibility(true, true);
    EXPECT_TRUE(plays(vfx().flame(2)));
    EXPECT_TRUE(plays(vfx().single(KartVfx::eConfettiSwarmEffect)));
}

TEST_F(KartVfxTest, AHiddenKartKeepsItsMaskAndRestartsEverythingWhenShown)
{
    start();
    vfx().setVisibility(false, true);
    vfx().setEffectBit(KartVfx::eStartLineBurnout, true);
    vfx().setEffectBit(KartVfx::eEcm, true);
    // The update still records both bits as applied although it starts nothing. Showing the kart
    // later must therefore start effects from the mask itself and not from a difference between
    // masks.
    vfx().update(kDt, 0);
    EXPECT_EQ(rig.spawner.spawned, 0u) << "nothing plays while hidden";
    EXPECT_EQ(vfx().getAppliedMask(), bits({KartVfx::eStartLineBurnout, KartVfx::eEcm}));
    vfx().setVisibility(true, true);
    EXPECT_TRUE(plays(vfx().single(KartVfx::eBurnout)));
    EXPECT_TRUE(plays(vfx().single(KartVfx::eEcmEffect)));
    // One bit can drive more than one effect: ECM starts its own effect on the kart and, for a
    // local player, the screen static as well.
    EXPECT_TRUE(plays(vfx().single(KartVfx::eStaticScreen))) << "ECM's screen static of a local player";
    vfx().setVisibility(false, true);
    EXPECT_FALSE(plays(vfx().single(KartVfx::eBurnout)));
    EXPECT_EQ(vfx().getAppliedMask(), bits({KartVfx::eStartLineBurnout, KartVfx::eEcm})) << "kept";
}

TEST_F(KartVfxTest, AnEleventhTimedEffectReplacesEntryZero)
{
    start();
    qevo::QeMatrix4 offset;
    qevo::qeMatrixIdentity(&offset);
    offset.row[3] = qevo::QeVector4{0.0f, 1.0f, 0.0f, 1.0f};
    // Ten entries are filled with lives of 1 to 10 seconds. The eleventh, with 11 seconds, finds
    // none free and takes entry 0, whose effect had the shortest life. Each handle is acquired
    // before it is attached.
    for (uint32_t i = 0; i < 11; ++i) {
        ParticleEffectHandle h = vfx().makeHandle("hit", nullptr, 0);
        ASSERT_EQ(h.acquire(false), 1);
        vfx().attachTimedEffect(h, "at_body", 1.0f + float(i), offset);
    }
    for (uint32_t i = 0; i < KartVfx::kTimedEffects; ++i)
        EXPECT_EQ(vfx().timedEffect(i).active, 1) << i;
    EXPECT_FLOAT_EQ(vfx().timedEffect(0).remaining, 11.0f) << "the eleventh replaced entry 0";
    EXPECT_FLOAT_EQ(vfx().timedEffect(0).offset.y, 1.0f);
    rig.manager.records.clear();
    // A single step of 2 s uses up exactly the life of entry 1, which still gets its last
    // placement in this frame; hence ten placements and not nine. Entry 2 had 3 s and keeps 1 s.
    vfx().update(2.0f, 0);
    EXPECT_EQ(count(10), 10u) << "each follows the body";
    EXPECT_EQ(vfx().timedEffect(1).active, 0) << "entry 1 had 2 s";
    EXPECT_EQ(vfx().timedEffect(2).active, 1);
}

// A half-second effect follows the kart on each frame that starts before its half second is
// over; once its time is used up it is left to play out where it is.
TEST_F(KartVfxTest, ATimedEffectFollowsTheKartOnlyWhileItsTimeLasts)
{
    start();
    qevo::QeMatrix4 offset;
    qevo::qeMatrixIdentity(&offset);
    ParticleEffectHandle h = vfx().makeHandle("hit", nullptr, 0);
    ASSERT_EQ(h.acquire(false), 1);
    vfx().attachTimedEffect(h, "at_body", 0.5f, offset);
    // The time left at the start of each frame decides: 0.5, 0.3 and 0.1 s still follow, and the
    // third frame then takes it below zero. The last two frames place nothing.
    const uint32_t followed[] = {1, 1, 1, 0, 0}; // frames starting at 0, 0.2, 0.4, 0.6, 0.8 s
    for (uint32_t f = 0; f < 5; ++f) {
        rig.manager.records.clear();
        vfx().update(0.2f, 0);
        EXPECT_EQ(count(10), followed[f]) << "frame " << f;
    }
    EXPECT_EQ(vfx().timedEffect(0).active, 0);
    EXPECT_TRUE(plays(h)) << "not stopped: it plays out by itself";
}

TEST_F(KartVfxTest, ThePickupSwirlReleasesOnceWhenItsTimerRunsOut)
{
    start();
    // The swirl starts inside this call, without waiting for an update, and the timer is loaded
    // from the kart's values.
    vfx().restartPickupSwirl();
    EXPECT_FLOAT_EQ(vfx().pickupSwirlTimer, 0.75f) << "kart_vfx.PickupSwirl.timer";
    ASSERT_TRUE(plays(vfx().single(KartVfx::ePickupSwirl)));
    // Setting the timer to 0 skips the 45 frames that 0.75 s would take at this step.
    vfx().pickupSwirlTimer = 0.0f;
    rig.manager.records.clear();
    vfx().update(kDt, 0);
    EXPECT_EQ(count(8), 1u);
    EXPECT_FLOAT_EQ(vfx().pickupSwirlTimer, -1.0f);
    rig.manager.records.clear();
    // The value -1 marks the timer as idle. The second update must neither count it down further
    // nor release the swirl again.
    vfx().update(kDt, 0);
    EXPECT_EQ(count(8), 0u) << "idle at -1";
    EXPECT_FLOAT_EQ(vfx().pickupSwirlTimer, -1.0f);
}

TEST_F(KartVfxTest, RequestedBurstsPlayOnTheNextUpdate)
{
    start();
    // Both calls only leave a request behind. The update plays it and then clears it, which keeps
    // a burst from playing again on every later frame.
    vfx().restartDebris(KartVfx::eDebrisNose);
    vfx().startBubbleBurst(2);
    vfx().update(kDt, 0);
    EXPECT_TRUE(plays(vfx().single(KartVfx::eNoseDebris)));
    EXPECT_TRUE(plays(vfx().single(KartVfx::eBubbleBurstPurple)));
    EXPECT_EQ(vfx().debrisRestarts, 0u);
    EXPECT_EQ(vfx().pendingBurst, KartVfx::kNoBurst);
}

TEST_F(KartVfxTest, ScreenEffectsDrawInThePlayersViewport)
{
    // The player moves to viewport 1 before start(), so the effects are set up for that viewport.
    // The mask is one bit per viewport, 1 << 1 = 2, and the second view is what selects the
    // confetti spread for a split screen.
    player.setLocalIndex(1);
    race->services.views.resize(2);
    start();
    vfx().startBoostScreenEffect();
    vfx().startConfettiScreenEffect();
    std::vector<uint32_t> masks;
    std::vector<float> assigned;
    std::vector<qevo::QeRnProxyObject*> placedAtIdentity;
    for (const auto& r : rig.manager.records) {
        if (r.command == 10 && r.payload.size() == 64) {
            bool identity = true;
            // In 16 floats stored row by row the diagonal sits at 0, 5, 10 and 15, the multiples
            // of 5, so those must be 1 and the others 0.
            for (uint32_t i = 0; i < 16; ++i)
                identity = identity && r.floatAt(i) == (i % 5 == 0 ? 1.0f : 0.0f);
            if (identity)
                placedAtIdentity.push_back(r.proxy);
        }
        if (r.command == 13) {
            uint32_t mask;
            std::memcpy(&mask, r.payload.data(), sizeof(mask));
            masks.push_back(mask);
        }
        if (r.command == 12)
            assigned.push_back(r.floatAt(0));
    }
    EXPECT_EQ(masks, (std::vector<uint32_t>{2, 2})) << "viewport 1";
    EXPECT_EQ(assigned, (std::vector<float>{0.0f, 3.5f})) << "boost alpha 0; confetti spread with two views";
    // Both are laid out in the screen camera's space, wherever their slots' objects last stood.
    for (KartVfx::Single which : {KartVfx::eBoostScreen, KartVfx::eConfettiScreen}) {
        // The live effect is looked up through its handle and its proxy searched for among those
        // placed at the identity, so a placement of some other effect cannot satisfy the check.
        qevo::QeRenderParticleEffect* effect = vfx().single(which).resolve();
        ASSERT_NE(effect, nullptr);
        EXPECT_NE(std::find(placedAtIdentity.begin(), placedAtIdentity.end(), effect->getProxy()), placedAtIdentity.end())
            << "screen effect " << uint32_t(which) << " not placed at the identity";
    }
    vfx().releaseConfettiScreenEffect();
    vfx().releaseBoostScreenEffect();
    EXPECT_FALSE(plays(vfx().single(KartVfx::eConfettiScreen)));
    EXPECT_FALSE(plays(vfx().single(KartVfx::eBoostScreen)));
}

TEST_F(KartVfxTest, TheEffectSetFeedsThePlayersViewportCamera)
{
    game::KartViewCamera camera = {};
    // The camera was zeroed, and an all-zero quaternion is no rotation; w = 1 makes it look along
    // its own axes unturned.
    camera.orientation = qevo::QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    race->services.views.push_back(camera);
    start();
    // Drops anything fed during start(), so that the indices below count only the updates of this
    // test.
    race->services.cameraFeeds.clear();
    // Moving towards -z (where the camera looks) is moving forwards.
    race->services.views[0].position = qevo::QeVector4{0.0f, 0.0f, -0.5f, 1.0f};
    // The speed is the movement since the last update, measured along the view direction and
    // divided by the step: 0.5 units in 0.5 s give 1. Going back to the origin gives -1.
    vfx().update(0.5f, 0);
    ASSERT_EQ(race->services.cameraFeeds.size(), 1u);
    EXPECT_EQ(race->services.cameraFeeds[0].viewport, 0u);
    EXPECT_FLOAT_EQ(race->services.cameraFeeds[0].speed, 1.0f);
    race->services.views[0].position = qevo::QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    vfx().update(0.5f, 0);
    EXPECT_FLOAT_EQ(race->services.cameraFeeds[1].speed, -1.0f) << "backwards along its own z";
    player.setLocalIndex(-1);
    vfx().update(0.5f, 0);
    EXPECT_EQ(race->services.cameraFeeds.size(), 2u) << "no viewport, no feed";
}

// Class 0's thresholds (0, 30 and, here, 40) split the speed into bands; each band's curve (made
// straight here) gives the boost screen effect's alpha over its span. The top speed closes band 2.
class KartScreenSpeedTest : public KartVfxTest {
protected:
    void loadValues() override
    {
        game::setRaceKartClass(0); // the records below are the first class's
        const std::string records = "track_space.Speed reaction.1000cc.SpeedPPDefinition_";
        // Each graph is read between its second and third value, with the outer two only keeping
        // the curve straight. Band 0 therefore runs from 0 to 0.5, band 1 from 0.5 to 1 and band 2
        // from 0.8 to 1.
        load({}, {{records + "2.Speed", "40"},
                  {records + "0.SS_VFX.alphaGraph", "-0.5,0,0.5,1"},
                  {records + "1.SS_VFX.alphaGraph", "0,0.5,1,1.5"},
                  {records + "2.SS_VFX.alphaGraph", "0.6,0.8,1,1.2"}});
    }
};

TEST_F(KartScreenSpeedTest, TheBoostScreenEffectsAlphaFollowsTheSpeedBands)
{
    start();
    kart->locallyDriven = true;
    vfx().update(kDt, 0);
    EXPECT_EQ(count(12), 0u) << "the effect is off until the race start turns it on";
    vfx().startBoostScreenEffect();
    struct Case {
        const char* what;
        float speed;
        bool drs;
        uint32_t band;
        float alpha;
        uint32_t operation; // 1 scale, 2 assign
    };
    // Alpha follows the share of the band covered. At 15 of 30 it is half of 0.5, so 0.25; at 35,
    // half way from 30 to 40, it is 0.75. DRS multiplies by 1.2, so 20 counts as 24 and gives 0.8
    // x 0.5 = 0.4. Band 3 assigns 0 where the others scale.
    const Case cases[] = {
        {"standing: band 3 hides the effect", 0.0f, false, 3, 0.0f, 2},
        {"half way to Speed Max", 15.0f, false, 0, 0.25f, 1},
        {"at Speed Max the first band ends", 30.0f, false, 0, 0.5f, 1},
        {"half way to Speed Boosted", 35.0f, false, 1, 0.75f, 1},
        {"DRS lifts 20 to 24", 20.0f, true, 0, 0.4f, 1},
        {"past the top speed", 200.0f, false, 2, 1.0f, 1},
        {"reversing", -10.0f, false, 3, 0.0f, 2},
    };
    for (const Case& c : cases) {
        // Set in every case, also to false, so that the DRS case does not carry over into the next
        // one.
        vfx().setDrsActive(c.drs);
        kart->locomotion.localVelocity.z = c.speed;
        rig.manager.records.clear();
        vfx().update(kDt, 0);
        EXPECT_EQ(vfx().screenSpeedBand, c.band) << c.what;
        const qetest::QeRecordingProxyManager::Record* posted = nullptr;
        // The last matching record wins. The pointer leads into the recorder's own list and is
        // good only until that list is cleared or grows.
        for (const auto& r : rig.manager.records)
            if (r.command == 12)
                posted = &r;
        ASSERT_NE(posted, nullptr) << c.what;
        EXPECT_NEAR(posted->floatAt(0), c.alpha, 1e-5f) << c.what;
        uint32_t words[4];
        // The payload is four 32-bit words: the value as a float, then the emitter, the parameter
        // and the operation. Copying the bytes reads the last three as integers.
        std::memcpy(words, posted->payload.data(), sizeof(words));
        EXPECT_EQ(words[1], 0u) << c.what << ": emitter 0";
        EXPECT_EQ(words[2], 0u) << c.what << ": parameter 0";
        EXPECT_EQ(words[3], c.operation) << c.what;
    }
    // With the switch at 0 the update posts no parameter at all, not even an alpha of 0.
    kart->vfx.screenSpeedEffect = 0;
    rig.manager.records.clear();
    vfx().update(kDt, 0);
    EXPECT_EQ(count(12), 0u) << "switched off at the finish";
}

namespace {

// The rig with a physics world, so the kart has a body whose matrix its effects follow.
class KartVfxBodyTest : public KartVfxTest {
protected:
    // Repeats the parent's set-up instead of calling it, because the race has to be given the
    // physics world when it is constructed. Changes to the parent's SetUp must be carried over
    // here.
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        race = std::make_unique<karttest::KartRace>(world.world.get());
        kart = race->join();
        player.setLocalIndex(0);
        kart->setPlayer(&player);
    }
    void TearDown() override
    {
        // The body is destroyed while both its kart and the world still exist; the parent's
        // TearDown then drops the race.
        kart->physics.destroy();
        KartVfxTest::TearDown();
    }
    // The kart's body turned so that its axes are the rows given, at (5, 2, -3).
    void turn(const qevo::QeVector4& x, const qevo::QeVector4& y, const qevo::QeVector4& z)
    {
        qevo::QeMatrix4 m;
        m.row[0] = x;
        m.row[1] = y;
        m.row[2] = z;
        m.row[3] = qevo::QeVector4{5.0f, 2.0f, -3.0f, 1.0f};
        kart->physics.setBodyMatrix(m);
    }
    // As a member of the derived class the world is destroyed before the parent's members, so the
    // race must already be gone by then. TearDown sees to that.
    qetest::BodyWorld world;
};

} // namespace

// An offset one unit along the kart's second axis stays on that axis whichever way the kart
// faces: the effect's place is the body's position plus the offset turned with the body.
TEST_F(KartVfxBodyTest, ATimedEffectsOffsetTurnsWithTheKart)
{
    // Without a body there would be no matrix to turn, and the poses below would test nothing.
    ASSERT_NE(kart->physics.body, nullptr);
    start();
    qevo::QeMatrix4 offset;
    qevo::qeMatrixIdentity(&offset);
    offset.row[3] = qevo::QeVector4{0.0f, 1.0f, 0.0f, 1.0f};
    ParticleEffectHandle h = vfx().makeHandle("hit", nullptr, 0);
    ASSERT_EQ(h.acquire(false), 1);
    vfx().attachTimedEffect(h, "at_body", 10.0f, offset);
    using qevo::QeVector4;
    const struct {
        QeVector4 x, y, z;
    } poses[] = {
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},  // upright
        {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}, // rolled a quarter turn
        {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}}, // pitched a quarter turn
    };
    // In the rolled pose the second axis is (-1, 0, 0), so the effect belongs at (4, 2, -3). An
    // offset added without turning would land at (5, 3, -3).
    for (const auto& pose : poses) {
        turn(pose.x, pose.y, pose.z);
        qevo::QeMatrix4 body;
        // The expected place is taken from the matrix the kart reports, not from the pose handed
        // in, so the check compares the effect with what it really follows.
        kart->getBodyTransform(&body);
        rig.manager.records.clear();
        vfx().update(kDt, 0);
        const qevo::QeMatrix4* placed = nullptr;
        for (const auto& r : rig.manager.records) {
            if (r.command == 10 && r.payload.size() == sizeof(qevo::QeMatrix4))
                placed = reinterpret_cast<const qevo::QeMatrix4*>(r.payload.data());
        }
        ASSERT_NE(placed, nullptr);
        const float along[3] = {placed->row[3].x - body.row[3].x, placed->row[3].y - body.row[3].y,
                                placed->row[3].z - body.row[3].z};
        EXPECT_NEAR(along[0], body.row[1].x, 1e-4f) << pose.y.x;
        EXPECT_NEAR(along[1], body.row[1].y, 1e-4f) << pose.y.x;
        EXPECT_NEAR(along[2], body.row[1].z, 1e-4f) << pose.y.x;
        // The distance must stay one unit as well, which rules out a scale slipping into the
        // turned offset.
        EXPECT_NEAR(std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]), 1.0f, 1e-4f);
    }
}
