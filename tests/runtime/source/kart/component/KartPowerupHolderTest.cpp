// The power-up holder: roulette, ready, use, several uses, the cooldown, refusal, the horn, the
// safety-car recall, the team-pickup drop, and what a computer driver's holder leaves alone; on
// the project's tuning set.
#include "kart/component/KartPowerupHolder.h"

#include "game_event_structure/PlayerRaceData.h"
#include "base/core/memory/QeMemorySystem.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartTuningValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;

namespace {

// Tuning figures the expectations rely on (data/tuning/kart.tun).
constexpr float kMinimumCycle = 0.8f;
// At this age a roulette ends by itself; before it, a press may end it once the minimum has
// passed.
constexpr float kMaximumCycle = 2.5f;
constexpr float kUseCooldown = 0.5f;
constexpr uint32_t kHolderSlot = 1;
// A kind with three uses. Each shot also uses a single power-up of its own, which doubles the
// number of use messages.
constexpr uint32_t kTripleKind = 7;

// Declines each use, to show what the holder does with a power-up that will not fire.
class RefusingPowerup : public PowerupType {
public:
    RefusingPowerup() : PowerupType(2, 1) {}
    bool use(Kart&, uint32_t) override { return false; }
};

// One race with one kart, its player and a power-up system, complete in itself. A test can build
// several side by side or a new one for each case without sharing any state.
struct HolderKart {
    HolderKart()
    {
        player.assignedKartIndex = 0;
        player.raceData = &raceData;
        race.services.players[kHolderSlot] = &player;
        race.services.drivenHere[kHolderSlot] = true;
        kart = race.join();
        kart->setPlayer(&player);
        kart->locallyDriven = true;
        qevo::qeMatrixIdentity(&kart->kartTransform);
        powerups.setServices(&race.services);
        // Up to two power-ups of a kind may be alive at a time. The team-pickup test forces a
        // second one of kind 8 while the holder still keeps the first as dropped.
        for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind)
            powerups.findFactory(kind)->setLiveLimit(2);
    }
    // Runs before the members are destroyed, so the kart lets go of its player while both still
    // exist.
    ~HolderKart() { kart->setPlayer(nullptr); }
    KartPowerupHolder& holder() { return kart->powerupHolder; }
    PlayerPowerupDisplay& display() { return race.services.hud.powerup; }
    std::vector<uint32_t>& cues() { return race.services.hudCues; }
    int sent(const char* name) const { return race.services.countSent(name); }
    void press() { kart->onUsePressed(true); }
    // One update covering the whole time, not a run of frames, so a test can land exactly on a
    // limit.
    void wait(float seconds) { holder().update(seconds); }

    Player player{Player::eTypeProfile};
    PlayerRaceData raceData;
    karttest::KartRace race;
    // Every kind may exist once per kart here; a roulette start unless `instant`.
    bool give(uint32_t kind, bool instant = false) { return powerups.forcePowerupOfType(*kart, kind, instant); }
    // Declared after the race, so it is destroyed before the kart and the services it works with.
    PowerupSystem powerups{qevo::qeGetSystemPool(), qevo::qeGetSystemPool()};
    Kart* kart = nullptr;
};

class KartPowerupHolderTest : public karttest::KartTuningSet {
protected:
    // The values are loaded first; the global values are then bound and the pickup figures
    // refreshed from them.
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        kartGlobalValues().bindOnce("");
        kartTuningValues().refreshPickups();
    }
};

} // namespace

TEST_F(KartPowerupHolderTest, UseDuringTheRouletteOnlyEndsItOnceTheMinimumCycleHasPassed)
{
    HolderKart k;
    ASSERT_TRUE(k.give(2));
    EXPECT_EQ(k.holder().state, KartPowerupHolder::kRoulette);
    EXPECT_EQ(k.display().shownState, 1u);
    EXPECT_EQ(k.display().shownKind, 2u);
    EXPECT_EQ(k.cues(), (std::vector<uint32_t>{36}));
    EXPECT_EQ(k.race.services.powerupsReceived, 1u);

    // 0.7 s of the 0.8 s minimum. The 0.2 s after the early press brings the time to 0.9 s, and
    // the second press is accepted.
    k.wait(kMinimumCycle - 0.1f);
    k.press();
    EXPECT_EQ(k.holder().state, KartPowerupHolder::kRoulette) << "too early: nothing";
    k.wait(0.2f);
    k.press();
    EXPECT_EQ(k.holder().state, KartPowerupHolder::kReady);
    EXPECT_EQ(k.holder().usesLeft(), 1u) << "ready, not used in that press";
    EXPECT_EQ(k.sent("POWERUPUSED"), 0);
    // Cue 36 marks the start of the roulette and 39 its normal end. The early press added no HUD
    // cue.
    EXPECT_EQ(k.cues(), (std::vector<uint32_t>{36, 39}));
    EXPECT_EQ(k.display().shownState, 2u);

    // A ready power-up is never awarded over, and the next press fires it.
    EXPECT_FALSE(k.give(5));
    k.press();
    EXPECT_TRUE(k.holder().isEmpty());
    EXPECT_EQ(k.sent("POWERUPUSED"), 1);
    EXPECT_EQ(k.race.services.powerupUses, (std::vector<uint32_t>{2}));
    // Three presses, the early one included: the race audio is cued even when the press changes
    // nothing.
    EXPECT_EQ(k.race.services.raceAudioCues, (std::vector<uint32_t>{2, 2, 2})) << "every press that may use";
}

TEST_F(KartPowerupHolderTest, TheRouletteEndsByItselfAtTheMaximumCycleTime)
{
    HolderKart k;
    ASSERT_TRUE(k.give(2));
    // 2.4 s, still under the maximum; the 0.1 s that follows reaches 2.5 s.
    k.wait(kMaximumCycle - 0.1f);
    EXPECT_EQ(k.holder().state, KartPowerupHolder::kRoulette);
    k.wait(0.1f);
    EXPECT_EQ(k.holder().state, KartPowerupHolder::kReady);
    EXPECT_EQ(k.holder().time, 0.0f);

    // Skipping the roulette (a forced power-up, or a race without it) is ready at once, silently.
    HolderKart forced;
    ASSERT_TRUE(forced.powerups.forcePowerupOfType(*forced.kart, 5, 1));
    EXPECT_EQ(forced.holder().state, KartPowerupHolder::kReady);
    EXPECT_TRUE(forced.cues().empty());
    HolderKart noRoulette;
    // Has to be set before the award, which is when the holder decides between roulette and ready.
    noRoulette.race.services.noRoulette = true;
    ASSERT_TRUE(noRoulette.give(2));
    EXPECT_EQ(noRoulette.holder().state, KartPowerupHolder::kReady);
}

TEST_F(KartPowerupHolderTest, WithoutAMaximumCycleTimeTheRouletteEndsOnItsFirstUpdate)
{
    // The fixture has already loaded the full set, so it is undone first: the values are unbound
    // and cleared while the database they came from still exists, then the set is loaded again
    // without the maximum.
    kartGlobalValues().unbind();
    kartTuningValues().clear();
    database.shutdown();
    load({"pickups.powerup.maximumCycleTime"});
    kartGlobalValues().bindOnce("");
    kartTuningValues().refreshPickups();
    HolderKart k;
    ASSERT_TRUE(k.give(2));
    // No time passes at all; with no maximum to reach, any update ends the roulette.
    k.wait(0.0f);
    EXPECT_EQ(k.holder().state, KartPowerupHolder::kReady);
}

TEST_F(KartPowerupHolderTest, ATripleShowsItsCountDownAndEmptiesAfterTheThirdUse)
{
    HolderKart k;
        ASSERT_TRUE(k.powerups.forcePowerupOfType(*k.kart, kTripleKind, 1));
    EXPECT_EQ(k.display().shownCount, 3u);
    // Taken after the award, so the difference at the end covers the three shots alone.
    const uint32_t changesBefore = k.race.services.powerupsChanged;
    const uint32_t shown[] = {2, 1, 0};
    for (uint32_t expected : shown) {
        k.press();
        EXPECT_EQ(k.display().shownCount, expected);
        // Just past the cooldown, since a press inside it would be ignored and the count would
        // stand still.
        k.wait(kUseCooldown + 0.01f);
    }
    EXPECT_TRUE(k.holder().isEmpty());
    EXPECT_EQ(k.holder().held, nullptr);
    EXPECT_EQ(k.display().shownState, 0u);
    // Each shot reports the triple's use and its single's.
    EXPECT_EQ(k.sent("POWERUPUSED"), 6);
    EXPECT_EQ(k.race.services.powerupsChanged - changesBefore, 3u);
}

TEST_F(KartPowerupHolderTest, ASecondUseWithinTheCooldownIsIgnored)
{
    HolderKart k;
        ASSERT_TRUE(k.powerups.forcePowerupOfType(*k.kart, kTripleKind, 1));
    k.press();
    // 0.4 s into the 0.5 s cooldown, so the press is dropped and two uses remain.
    k.wait(kUseCooldown - 0.1f);
    k.press();
    EXPECT_EQ(k.holder().usesLeft(), 2u) << "one shot";
    EXPECT_EQ(k.holder().usesLeft(), 2u);
    k.wait(0.1f);
    // Compared exactly: subtracting 0.4 and then 0.1 could leave a tiny remainder or go below 0,
    // so the value has to be held at 0.
    EXPECT_EQ(k.holder().cooldown, 0.0f) << "never below 0";
    k.press();
    EXPECT_EQ(k.holder().usesLeft(), 1u);
}

TEST_F(KartPowerupHolderTest, AUseThePowerupRefusesEmptiesTheHolder)
{
    HolderKart k;
    RefusingPowerup refusing;
    // Put into the holder directly, past the power-up system, then started ready so that the next
    // press tries to use it. The object is destroyed before `k`, so the holder must not keep the
    // pointer.
    k.holder().held = &refusing;
    k.holder().start(true);
    k.press();
    EXPECT_TRUE(k.holder().isEmpty());
    EXPECT_EQ(k.holder().held, nullptr);
    EXPECT_EQ(k.display().shownState, 0u);
    EXPECT_EQ(k.sent("POWERUPUSED"), 0);
}

TEST_F(KartPowerupHolderTest, KersBoostsTheKartThatUsesIt)
{
    HolderKart k;
    k.kart->boostRequestClock = 10.0f;
    ASSERT_TRUE(k.powerups.forcePowerupOfType(*k.kart, kPowerupKers, 1));
    k.press();
    EXPECT_EQ(k.kart->lastBoostRequest, PowerupType::kKersBoostCode);
    EXPECT_EQ(k.kart->powerupFired, 0) << "KERS leaves the gesture sound on";
}

TEST_F(KartPowerupHolderTest, AnEmptyHolderHonksOnlyWhereTheKartIsSimulated)
{
    struct Case {
        bool simulated;
        int honks;
    } const cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        HolderKart k;
        k.kart->locallyDriven = c.simulated;
        k.press();
        k.kart->onDropPressed(true);
        // The use press and the drop press each honk, hence two for a simulated kart;
        // `hornPressed` is a flag and stays at 1.
        EXPECT_EQ(k.sent("HONKHORN"), 2 * c.honks) << c.simulated;
        EXPECT_EQ(k.kart->hornPressed, c.honks) << c.simulated;
        k.kart->onUsePressed(false);
        EXPECT_EQ(k.sent("HONKHORN"), 2 * c.honks) << "a release does nothing";
    }
}

TEST_F(KartPowerupHolderTest, ASecondSafetyCarRecallsTheOneOutAndIsDiscarded)
{
    HolderKart k;
    k.race.services.safetyCarsOut = 1;
    ASSERT_TRUE(k.powerups.forcePowerupOfType(*k.kart, kPowerupSafetyCar, 1));
    EXPECT_TRUE(k.holder().isSafetyCarBlocked());
    // The kart may not use it, yet the press below still empties the holder: it recalls the car
    // that is out and throws this one away.
    EXPECT_FALSE(k.kart->canUsePowerup());
    k.press();
    EXPECT_TRUE(k.holder().isEmpty());
    EXPECT_EQ(k.race.services.safetyCarRecalls, 1u);
    EXPECT_EQ(k.race.services.heldItemRemovals, 1u);
    ASSERT_EQ(k.sent("POWERUPUSED"), 1);
    PowerupUsedMessage m;
    // Reads the payload of the last message sent, so the use has to be the final message of the
    // press.
    std::memcpy(&m, k.race.services.payloads.back().data(), sizeof(m));
    EXPECT_EQ(m.kind, uint32_t(kPowerupSafetyCar));
    EXPECT_EQ(m.kart, k.kart);
}

TEST_F(KartPowerupHolderTest, AComputerDriversHolderNeverTouchesTheDisplayOrPlaysCues)
{
    HolderKart k;
    k.player.setKind(Player::eTypeAI);
    // A figure no award would write, so any change to the display would show.
    k.display().shownKind = 99;
        ASSERT_TRUE(k.give(kTripleKind));
    k.wait(kMaximumCycle);
    k.press();
    k.wait(kUseCooldown);
    k.holder().reset();
    EXPECT_EQ(k.display().shownKind, 99u);
    EXPECT_EQ(k.display().shownState, 0u);
    EXPECT_TRUE(k.cues().empty());
    EXPECT_TRUE(k.race.services.raceAudioCues.empty());
    // The use itself is still announced to the race; only the display and the sounds are left
    // alone.
    EXPECT_EQ(k.sent("POWERUPUSED"), 2) << "the triple's and its single's";
    k.player.setKind(Player::eTypeProfile);
}

TEST_F(KartPowerupHolderTest, ALockedDisplayRefusesAPowerupAndAResetAbandonsTheRoulette)
{
    HolderKart k;
    k.display().locked = 1;
    EXPECT_FALSE(k.give(2));
    EXPECT_TRUE(k.holder().isEmpty());
    k.display().locked = 0;
    ASSERT_TRUE(k.give(2));
    k.holder().reset();
    EXPECT_TRUE(k.holder().isEmpty());
    // 37 in place of 39 tells an abandoned roulette from one that ran to its end.
    EXPECT_EQ(k.cues(), (std::vector<uint32_t>{36, 37}));
    EXPECT_EQ(k.display().shownState, 0u);
}

TEST_F(KartPowerupHolderTest, DropDropsATeamPickupAndEndsForcedKers)
{
    HolderKart k;
    k.race.services.team = 2;
    k.kart->forcedKersActive = 1;
    ASSERT_TRUE(k.powerups.forcePowerupOfType(*k.kart, 8, 1));
    k.kart->onDropPressed(true);
    EXPECT_TRUE(k.holder().isEmpty());
    EXPECT_EQ(k.sent("TEAMPICKUPDROPPED"), 1);
    EXPECT_EQ(k.kart->forcedKersActive, 0);
    ASSERT_EQ(k.race.services.teamPickupTransforms.size(), 1u);
    // Standing still, the pickup goes "drop_distance_backwards" (3) behind and 0.5 up.
    const qevo::QeVector4 at = k.race.services.teamPickupTransforms[0].row[3];
    const qevo::QeVector4 from = k.kart->kartTransform.row[3];
    EXPECT_NEAR(at.z - from.z, -3.0f, 1e-4f);
    EXPECT_NEAR(at.y - from.y, 0.5f, 1e-4f);
    EXPECT_NE(k.holder().dropped, nullptr);

    // The next drop hands the last one to the coordinator first.
    k.wait(kUseCooldown);
    // The first pickup is still kept as `dropped` at this point, and giving it over is what the
    // second drop has to do.
    ASSERT_TRUE(k.powerups.forcePowerupOfType(*k.kart, 8, 1));
    k.kart->onDropPressed(true);
    EXPECT_EQ(k.race.services.teamPickupsHandedOver, 1u);
}

TEST_F(KartPowerupHolderTest, OtherwiseDropEndsARouletteOrSoundsTheHorn)
{
    HolderKart k;
    k.race.services.raceState = 1; // not running: nothing may be used
    ASSERT_TRUE(k.give(2));
    k.kart->onDropPressed(true);
    // No time has passed, so a drop ends the roulette without the minimum cycle that a use press
    // has to wait for.
    EXPECT_EQ(k.holder().state, KartPowerupHolder::kReady);
    EXPECT_EQ(k.sent("HONKHORN"), 0);
    // With the holder emptied, the same button has nothing to end or drop and sounds the horn.
    k.holder().discard();
    k.kart->onDropPressed(true);
    EXPECT_EQ(k.sent("HONKHORN"), 1);
    EXPECT_EQ(k.sent("TEAMPICKUPDROPPED"), 0);
}

TEST_F(KartPowerupHolderTest, ForcingRefusesAFullHolderAndKindEighteen)
{
    HolderKart k;
    // Kinds run from 0 to one below the count, so the count itself is the first number without a
    // power-up.
    EXPECT_FALSE(k.give(kPowerupKindCount));
    ASSERT_TRUE(k.give(2));
    // The holder is full from the start of the roulette, and even an instant award must not
    // replace what is turning.
    EXPECT_FALSE(k.give(5, true));
    EXPECT_EQ(k.holder().heldKind(), 2u);
}
