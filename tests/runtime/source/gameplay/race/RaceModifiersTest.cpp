// The race modifiers during a race: Monsoon's wet weather and rain, Mirror Mode's flag, Punch
// Drunk on the leader and Rush Hour's horns.
#include "ai/AIDriver.h"
#include "ai/AISystems.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"
#include "support/QeTestPool.h"
#include "track_data/TrackVolume.h"

#include <gtest/gtest.h>

namespace {

using game::Player;
using game::RaceSystemRaceModifier;

// Three karts in slots 0-2, each with a player of the given kind.
struct ModifierRig {
    // Members are destroyed in reverse order, so the system goes first and the karts, players,
    // environment and flag array it was pointed at are still there while it does.
    racetest::RaceTestBus bus;
    qetest::QeTestPool pool;
    game::KartModule karts;
    game::PlayerSystem players;
    game::Kart kart[3];
    game::EnvironmentSubSystem environment;
    uint8_t flags[RaceSystemRaceModifier::kModifierCount] = {};
    RaceSystemRaceModifier system;

    // Builds a running system with one modifier switched on. The race itself has not started: a
    // test that needs rain or horns must still call onRaceStart().
    explicit ModifierRig(uint32_t modifier, Player::Kind kind = Player::eTypeProfile)
    {
        // Listening starts before activate(), so a message posted during activation would be
        // counted as well.
        for (const char* name : {"WETWEATHERSTART", "WETWEATHEREND", "HONKHORN"})
            bus.listen(name);
        EXPECT_EQ(karts.initialiseWithPools(pool, pool), qevo::QE_OK);
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t index = 0;
            EXPECT_EQ(karts.addKart(&kart[i], &index), qevo::QE_OK);
            Player* player = players.addPlayer(kind, nullptr);
            EXPECT_NE(player, nullptr);
            // The link is made both ways, player to kart index and kart to player, since the
            // modifiers reach a player's state through the kart. Position equals the slot, so kart
            // 0 begins as the leader.
            player->assignedKartIndex = i;
            kart[i].setPlayer(player);
            kart[i].positionTracker.position = i;
        }
        // One flag is raised and the others stay 0, so what a test sees comes from a single
        // modifier.
        flags[modifier] = 1;
        RaceSystemRaceModifier::Values values;
        // At the default frame of 0.1 s the cooldown of 1.0 lasts about ten frames. The first horn
        // is due after 1 s and later ones after a draw between 2 and 3 s.
        values.punchDrunkCooldown = 1.0f;
        values.rushHourInitialTimer = 1.0f;
        values.rushHourMinTime = 2.0f;
        values.rushHourMaxTime = 3.0f;
        system.setValues(values);
        system.setModifierFlags(flags);
        system.setKartModule(&karts);
        system.setEnvironment(&environment);
        // A fixed seed makes the Rush Hour draws the same in each run.
        system.seedRandom(7);
        // Comes after the setters because activation already acts on the flags and the
        // environment: the Mirror Mode test reads its flag straight after construction, without a
        // frame.
        system.activate();
    }
    // Runs before the members are destroyed, so whatever deactivation resets on the karts and the
    // environment still exists.
    ~ModifierRig() { system.deactivate(); }
    void frames(uint32_t count, float dt = 0.1f)
    {
        for (uint32_t i = 0; i < count; ++i)
            system.update(dt);
    }
};

TEST(RaceModifiers, ModifierNamesGiveTheirIndex)
{
    // Letter case is ignored but the whole name must match. A prefix, an empty name and null give
    // 7, one past the last index, 6 for Rush Hour.
    const struct {
        const char* name;
        uint32_t index;
    } cases[] = {{"Mirror Mode", 0}, {"mirror mode", 0}, {"PUNCH DRUNK", 2}, {"Rush Hour", 6}, {"Monsoon", 3},
                 {"Rush", 7}, {"", 7}, {nullptr, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(RaceSystemRaceModifier::raceModifierIndex(c.name), c.index) << (c.name != nullptr ? c.name : "null");
}

TEST(RaceModifiers, MonsoonRainsFromEachStartOutsideCoveredVolumes)
{
    ModifierRig rig(game::eModifierMonsoon);
    game::DesignTrackVolume bridge(rig.pool, nullptr);
    bridge.setFlag(game::kVolumeUnderCover, true);
    // The volume is written straight into the kart's progress record, so no track is needed to put
    // kart 1 under cover.
    rig.kart[1].trackProgress.volumeA[0] = &bridge;

    // The modifier is active here but the race is not, and these two frames must leave the karts
    // dry and the counters at 0.
    rig.frames(2);
    EXPECT_EQ(rig.kart[0].locomotion.rainedOn, 0) << "no rain before the start";
    rig.system.onRaceStart();
    EXPECT_TRUE(rig.environment.isWetWeatherOn());
    EXPECT_EQ(rig.bus.count("WETWEATHERSTART"), 1u);
    rig.frames(1);
    EXPECT_EQ(rig.kart[0].locomotion.rainedOn, 1);
    EXPECT_EQ(rig.kart[1].locomotion.rainedOn, 0) << "under the bridge";
    EXPECT_EQ(rig.kart[2].locomotion.rainedOn, 1);
    // A finished player's kart is kept dry too.
    rig.players.bindRaceData();
    // bindRaceData() has to come first, because this line goes through the player's raceData
    // pointer.
    rig.kart[2].getPlayer()->raceData->finished = 1;
    rig.frames(1);
    EXPECT_EQ(rig.kart[2].locomotion.rainedOn, 0);
    // The counters add up karts over frames. Karts 0 and 2 were wet in the first frame and kart 0
    // alone in the second, which makes 3. Kart 1 was covered in both, which makes 2. The finished
    // kart counts in neither.
    EXPECT_EQ(rig.system.getMonsoonRainedFrames(), 3u);
    EXPECT_EQ(rig.system.getMonsoonCoveredFrames(), 2u);
    rig.kart[2].getPlayer()->raceData->finished = 0;

    // Ending the race posts the end message and drops the active state, and that is what lets the
    // next start post its message again.
    rig.system.onRaceEnded(); // a restart
    EXPECT_FALSE(rig.system.isMonsoonActive());
    EXPECT_EQ(rig.bus.count("WETWEATHEREND"), 1u);
    rig.system.onRaceStart();
    EXPECT_TRUE(rig.system.isMonsoonActive());
    EXPECT_EQ(rig.bus.count("WETWEATHERSTART"), 2u);
    // A start without an end before it finds Monsoon active and posts nothing, so the count stays
    // at 2.
    rig.system.onRaceStart();
    EXPECT_EQ(rig.bus.count("WETWEATHERSTART"), 2u) << "once while active";
}

TEST(RaceModifiers, MirrorModeSetsAndClearsTheEnvironmentsFlag)
{
    {
        // The inner scope ends this rig before the next one is built. Its destructor deactivates a
        // second time, after the explicit call below.
        ModifierRig rig(game::eModifierMirrorMode);
        EXPECT_TRUE(rig.environment.isMirrorMode());
        rig.system.deactivate();
        EXPECT_FALSE(rig.environment.isMirrorMode());
    }
    ModifierRig other(game::eModifierRushHour);
    EXPECT_FALSE(other.environment.isMirrorMode());
}

TEST(RaceModifiers, PunchDrunkLandsOnTheLeaderAfterTheCooldown)
{
    ModifierRig rig(game::eModifierPunchDrunk);
    // One frame is enough to pick a target: the kart at position 0.
    rig.frames(1);
    EXPECT_EQ(rig.system.getPunchDrunkTarget(), &rig.kart[0]);
    EXPECT_EQ(rig.kart[0].input.punchDrunk, 1);

    // Kart 2 takes the lead during the cooldown: kart 0 keeps the effect until it ends.
    rig.kart[0].positionTracker.position = 2;
    rig.kart[2].positionTracker.position = 0;
    // Together with the first frame this is 0.9 s, still inside the cooldown of 1.0 s, so the
    // change of leader has no effect yet.
    rig.frames(8);
    EXPECT_EQ(rig.system.getPunchDrunkTarget(), &rig.kart[0]);
    EXPECT_EQ(rig.kart[2].input.punchDrunk, 0);
    // Now 1.2 s have passed. The target is chosen again and moves to kart 2, and the old target's
    // flag is cleared in the same change. The spare frames absorb rounding in the sum of 0.1
    // steps.
    rig.frames(3);
    EXPECT_EQ(rig.system.getPunchDrunkTarget(), &rig.kart[2]);
    EXPECT_EQ(rig.kart[2].input.punchDrunk, 1);
    EXPECT_EQ(rig.kart[0].input.punchDrunk, 0);

    // A leader that stays the target keeps it; the reset clears every flag.
    rig.frames(30);
    // The 3 s cover several cooldowns with the same leader. The count stays at 2, for kart 0 and
    // then kart 2, so choosing the same kart again is not a new target.
    EXPECT_EQ(rig.system.getPunchDrunkTargetCount(), 2u);
    rig.system.onRaceFinished();
    EXPECT_EQ(rig.system.getPunchDrunkTarget(), nullptr);
    EXPECT_EQ(rig.kart[2].input.punchDrunk, 0);
}

// The computer drivers of slots 0-2, for Punch Drunk's speed multiplier.
struct PunchDrunkDrivers {
    // Declared before the manager so that the heaps outlive it.
    gametest::GameSystemTestHeaps heaps;
    game::AIManagerSystem manager;
    PunchDrunkDrivers()
    {
        // The heap must exist before its table is handed to the manager, and the table must be set
        // before initialise().
        heaps.setUp({"AI_SYSTEM"});
        manager.setMemoryContexts(&heaps.table);
        EXPECT_EQ(manager.initialise(), qevo::QE_OK);
    }
    // Shuts the manager down while the heaps still exist.
    ~PunchDrunkDrivers() { manager.shutdown(); }
    float multiplier(uint32_t slot) const { return manager.getDriver(slot)->speedMultiplier; }
};

// A multiplier of 1 or more is applied once while the kart is the target, never again each frame,
// and taken away when the target moves on; one below 1 likewise.
TEST(RaceModifiers, PunchDrunkGivesAComputerTargetTheMultiplierOnce)
{
    // One factor on each side of 1, so both a faster and a slower target are covered.
    for (float m : {1.5f, 0.5f}) {
        PunchDrunkDrivers drivers; // outlives the rig, whose end resets the target
        ModifierRig rig(game::eModifierPunchDrunk, Player::eTypeAI);
        // Starts from the rig's values and changes one field, which keeps the cooldown of 1 s.
        RaceSystemRaceModifier::Values values = rig.system.getValues();
        values.aiMaxSpeedMultiplier = m;
        rig.system.setValues(values);
        rig.system.setAIManager(&drivers.manager);
        // Nine frames show a repeated multiplication clearly: 1.5 applied each time would reach
        // about 38, and 0.5 about 0.002. They also stay within the first cooldown.
        rig.frames(9);
        EXPECT_FLOAT_EQ(drivers.multiplier(0), m) << m << ": the leader, after nine frames";
        // For a computer player the effect is flagged on the driver, while the kart's input flag
        // stays 0.
        EXPECT_EQ(drivers.manager.getDriver(0)->punchDrunk, 1) << m;
        EXPECT_EQ(rig.kart[0].input.punchDrunk, 0) << m << ": a computer driver's steering is its own";
        EXPECT_FLOAT_EQ(drivers.multiplier(1), 1.0f) << m;

        rig.kart[0].positionTracker.position = 1;
        rig.kart[1].positionTracker.position = 0;
        // Twelve frames in total, 1.2 s, so the cooldown has run out and the new leader is taken.
        rig.frames(3);
        EXPECT_EQ(rig.system.getPunchDrunkTarget(), &rig.kart[1]) << m;
        EXPECT_FLOAT_EQ(drivers.multiplier(1), m) << m;
        EXPECT_FLOAT_EQ(drivers.multiplier(0), 1.0f) << m << ": the old target is back to its own speed";
        EXPECT_EQ(drivers.manager.getDriver(0)->punchDrunk, 0) << m;
        // Finishing the race resets the target, which has to give the driver its speed of 1.0
        // back.
        rig.system.onRaceFinished();
        EXPECT_FLOAT_EQ(drivers.multiplier(1), 1.0f) << m;
    }
}

TEST(RaceModifiers, RushHourHonksAKartDrivenHereAtTheDrawnIntervals)
{
    ModifierRig rig(game::eModifierRushHour);
    // Activation alone does not start the countdown. The timer stands at kNever until
    // onRaceStart().
    EXPECT_EQ(rig.system.getRushHourTimer(), RaceSystemRaceModifier::kNever);
    rig.kart[1].locallyDriven = true;
    rig.system.onRaceStart();
    EXPECT_FLOAT_EQ(rig.system.getRushHourTimer(), 1.0f);
    // 0.9 s of the first 1.0 s, so no horn yet.
    rig.frames(9);
    EXPECT_EQ(rig.system.getHonkCount(), 0u);
    // 1.1 s in total, just past the initial timer.
    rig.frames(2);
    EXPECT_EQ(rig.system.getHonkCount(), 1u);
    EXPECT_EQ(rig.kart[1].hornPressed, 1);
    const float interval = rig.system.getRushHourTimer();
    // The horn may have sounded on the tenth or the eleventh frame. In the first case one frame of
    // 0.1 s has already been taken off the new interval, so the lower bound is 1.9 and not 2.0.
    EXPECT_GE(interval, 2.0f - 0.1f);
    EXPECT_LT(interval, 3.0f);
    // 3.1 s is longer than the longest interval, so a second horn must fall in it. A third would
    // need two intervals of at least 2 s each, which do not fit.
    rig.frames(31);
    EXPECT_EQ(rig.system.getHonkCount(), 2u) << "one more within the next 3 s";
    EXPECT_EQ(rig.kart[0].hornPressed, 0) << "only karts driven here honk";

    // Nobody driven here: no horn, and the next interval is drawn.
    rig.kart[1].locallyDriven = false;
    // 4 s are longer than any interval, so the timer is certain to run out with no kart to honk.
    // The positive timer below shows that it was set again.
    rig.frames(40);
    EXPECT_EQ(rig.system.getHonkCount(), 2u);
    EXPECT_GT(rig.system.getRushHourTimer(), 0.0f);
    rig.system.onRaceEnded();
    EXPECT_EQ(rig.system.getRushHourTimer(), RaceSystemRaceModifier::kNever);
}

} // namespace
