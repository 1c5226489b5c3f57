// The kart module's console commands and the debug kart's text block.
#include "kart/module/KartModule.h"

#include "base/core/QeTrace.h"
#include "databases/RaceKartClass.h"
#include "game_event_structure/Player.h"
#include "gameplay/powerups/PowerupType.h"
#include "kart/component/Kart.h"
#include "kart/module/KartVisibility.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace game;

namespace {

// A trace hook is a plain function without a context pointer, so the captured lines have to live
// in a global. Each DebugRace empties it.
std::vector<std::string> g_console;

void captureConsole(const char* channel, const char* message)
{
    // The channel may be null, so it is tested before strcmp. Messages from other channels are
    // dropped, which lets a test compare the whole vector.
    if (channel != nullptr && std::strcmp(channel, "CONSOLE") == 0)
        g_console.push_back(message);
}

// Three listed karts with named players; the console up before the module registers.
struct DebugRace {
    DebugRace()
    {
        // The console belongs to the process and may still be up from an earlier test, so it is
        // initialised just when needed.
        if (!qevo::QeDebugConsole::isInitialised()) {
            EXPECT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
        }
        race = std::make_unique<karttest::KartRace>();
        const char* names[] = {"Mabel", "Otto", "Zed"};
        for (uint32_t i = 0; i < 3; ++i) {
            players.push_back(std::make_unique<Player>(Player::eTypeAI));
            players.back()->setDisplayName(names[i]);
            Kart* kart = race->join();
            kart->setPlayer(players.back().get());
            // The tests use karts[i], players[i] and the module's index i as the same kart; this
            // check keeps that true.
            EXPECT_EQ(race->module.indexOfKart(kart), i);
            karts.push_back(kart);
        }
        // The hook goes in after the race is built, and the clear drops lines left by an earlier
        // test.
        previous = qevo::qeSetTraceHook(&captureConsole);
        g_console.clear();
    }
    // Unlinks what the karts point at before the members are destroyed. In the power-up test the
    // held object is a local declared after the race, so it is already gone here; its pointer is
    // overwritten, not followed.
    ~DebugRace()
    {
        qevo::qeSetTraceHook(previous);
        for (Kart* kart : karts) {
            kart->powerupHolder.held = nullptr;
            kart->setPlayer(nullptr);
        }
    }
    qevo::QEerrno run(const char* line) { return qevo::QeDebugConsole::execute(line); }
    KartModule& module() { return race->module; }

    // Declared before the race so that the players are destroyed after it: members go in reverse
    // order.
    std::vector<std::unique_ptr<Player>> players;
    std::unique_ptr<karttest::KartRace> race;
    std::vector<Kart*> karts;
    qevo::QeTraceHook previous = nullptr;
};

} // namespace

// The cases run in order on one class value: 100 gives 1, 150 gives 2, and both 75 and 50 give 0.
// A missing argument returns an error and leaves the class from the line before.
TEST(KartConsole, ClassCommandMapsTheDisplayedClasses)
{
    const int before = raceKartClass();
    DebugRace race;
    struct Case {
        const char* line;
        qevo::QEerrno result;
        int kartClass;
    } const cases[] = {
        {"kartcc 100", qevo::QE_OK, 1}, {"kartcc 150", qevo::QE_OK, 2}, {"kartcc 75", qevo::QE_OK, 0},
        {"kartcc 150", qevo::QE_OK, 2}, {"kartcc 50", qevo::QE_OK, 0},  {"kartcc", qevo::QE_EINVAL, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(race.run(c.line), c.result) << c.line;
        EXPECT_EQ(raceKartClass(), c.kartClass) << c.line;
    }
    // Six lines run and the last is refused, which leaves five reloads.
    EXPECT_EQ(race.race->services.aiClassReloads, 5u) << "each accepted change";
    setRaceKartClass(before); // the class is the process's: later tests read it
}

// The selection carries over from case to case, so an unmatched name must leave the previous kart:
// "nobody" still shows Otto's 1. Matching ignores case but needs the whole name, as "Ott" does not
// select 1. A failed match still returns QE_OK.
TEST(KartConsole, DebugKartByNameOrIndex)
{
    DebugRace race;
    struct Case {
        const char* line;
        uint32_t kart;
    } const cases[] = {
        {"kartdebugname otto", 1}, {"kartdebugname nobody", 1}, {"kartdebugname ZED", 2},
        {"kartdebugindex 0", 0},   {"kartdebugname", 0},        {"kartdebugname mabel otto", 0},
        {"kartdebugname Ott", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(race.run(c.line), qevo::QE_OK) << c.line;
        EXPECT_EQ(race.module().debug.kart, c.kart) << c.line;
    }
}

TEST(KartConsole, DisplayNamesListEveryKart)
{
    DebugRace race;
    // A kart without any name to show must still get its numbered line, so that the numbers go on
    // matching the kart indices.
    race.players[1]->setDisplayName("");
    race.players[1]->driverChoice = 99; // no roster voice either
    EXPECT_EQ(race.run("kartdisplaynames"), qevo::QE_OK);
    EXPECT_EQ(g_console, (std::vector<std::string>{" 0) Mabel\n\n", " 1) \n\n", " 2) Zed\n\n"}));
}

TEST(KartConsole, PowerupCommandFillsOnlyEmptyHolders)
{
    DebugRace race;
    PowerupType held(kPowerupKers, 1);
    // Kart 1 is the one full holder; the same command must fill karts 0 and 2 around it.
    race.karts[1]->powerupHolder.held = &held;
    const uint32_t stateBefore = race.karts[0]->powerupHolder.state;
    // With one argument the command fails before it gives anything, as the still empty holder
    // shows.
    EXPECT_EQ(race.run("kartpowerup 0"), qevo::QE_EDOOFUS) << "two arguments";
    EXPECT_EQ(race.karts[0]->powerupHolder.held, nullptr);
    EXPECT_EQ(race.run("kartpowerup 0 2"), qevo::QE_OK);
    EXPECT_EQ(race.karts[1]->powerupHolder.held, &held) << "a held power-up stays";
    for (uint32_t i : {0u, 2u}) {
        ASSERT_NE(race.karts[i]->powerupHolder.held, nullptr) << i;
        EXPECT_EQ(race.karts[i]->powerupHolder.held->kind, uint32_t(kPowerupEnergyProjectile)) << i;
    }
    EXPECT_EQ(race.karts[0]->powerupHolder.state, stateBefore) << "the holder state is not changed";
    // The same line that worked before now fails, because the first run filled the last empty
    // holders.
    EXPECT_EQ(race.run("kartpowerup 0 2"), qevo::QE_EDOOFUS) << "nobody left to give one";
}

TEST(KartConsole, AnimationOverrideBitsHideEveryKartUntilUnset)
{
    DebugRace race;
    KartViewDistances seen;
    seen.visible = true;
    seen.nearestVisible = 1.0f;
    // Both lambdas capture by reference, so they decide afresh from the current seen values and
    // the module's current override at each call.
    auto visible = [&] { return kartDecideViewFlags(seen, race.module().viewOverride).visible != 0; };
    auto far = [&] { return kartDecideViewFlags(seen, race.module().viewOverride).kartFar != 0; };
    EXPECT_TRUE(visible());
    EXPECT_EQ(race.run("morphvis 0"), qevo::QE_OK);
    EXPECT_FALSE(visible());
    // The views now say hidden, so a visible result can come from the override alone.
    seen.visible = false;
    EXPECT_EQ(race.run("morphvis 1"), qevo::QE_OK);
    EXPECT_TRUE(visible()) << "forced visible";
    // Hides the karts again, so that unvislod has both a visibility and a distance override to
    // remove.
    EXPECT_EQ(race.run("morphvis 0"), qevo::QE_OK);
    EXPECT_EQ(race.run("morphlod 1"), qevo::QE_OK);
    EXPECT_TRUE(far());
    EXPECT_EQ(race.run("unvislod"), qevo::QE_OK);
    seen.visible = true;
    EXPECT_TRUE(visible()) << "back to the views";
    EXPECT_FALSE(far());
    EXPECT_EQ(race.run("morphvis"), qevo::QE_OK) << "no argument: nothing";
    EXPECT_TRUE(visible());
}

TEST(KartConsole, ToggleCommandsFlipTheirFlags)
{
    DebugRace race;
    // This flag is static and outlives the race of this test, so its value is noted here and the
    // command is run once more at the end to flip it back.
    const bool wheels = KartModule::prototypeWheels;
    for (const char* line : {"kartdebug", "kartmaterialdebug", "kartaudiodebug", "kartpowerupdebug", "kartprotowheels"})
        EXPECT_EQ(race.run(line), qevo::QE_OK) << line;
    const KartModule::DebugState& d = race.module().debug;
    // The flags start off in a new module, so a sum of 4 means that all four were switched on.
    EXPECT_EQ(d.text + d.surfaceMaterial + d.audio + d.powerupTable, 4);
    EXPECT_NE(KartModule::prototypeWheels, wheels);
    race.run("kartprotowheels");
}

TEST(KartConsole, DebugTextBlockOfTheDebugKart)
{
    DebugRace race;
    Kart& kart = *race.karts[1];
    kart.locomotion.localVelocity.z = 12.5f;
    kart.locomotion.grip = 0.8f;
    kart.locomotion.revs = 6500.0f;
    kart.locomotion.gear = 3;
    kart.boostKind = 0x2;
    kart.boostElapsed = 0.25f;
    kart.locomotion.yawRate = 1.5f;
    kart.locomotion.steer = -0.5f;
    kart.locomotion.throttle = 1.0f;
    kart.locomotion.brake = 0.25f;
    kart.damage.state = 1;
    // Worked values: 12.5 m/s is about 27.96 m.p.h., printed as 28.0, and the throttle shown is
    // 1.0 less the brake's 0.25, so 0.75. Boost kind 0x2 prints as MEDI and damage state 1 as
    // Yellow.
    const std::string golden = "Speed: 12.50 (0.00)[0.00]<0.00> m/s or 28.0 ( 0.0)[0.00]<0.00> m.p.h.\n"
                               "Grip: 0.80\n"
                               "Revs (estimate):6500 in Gear 3 (3)\n"
                               "Boost: MEDI (0.25s)\n"
                               "SurfaceGrip 0.80\n"
                               "Turn Speed 1.50\n"
                               "steeringInput -0.50, throttle 0.75\n"
                               "Damage state: Yellow\n"
                               "MaxSpeedMult 1.00 AccelMult 1.00 TurnSpeedMult 1.00\n"
                               "RawInput: accl:0.00 brak:0.00 left:0.00 right:0.00\n";
    race.run("kartdebugindex 1");
    race.run("kartdebug");
    race.module().onGameValuesChanged();
    race.module().update(0.0f);
    const auto& drawn = race.race->services.colouredText;
    // The block is drawn five times: four copies in 0xFF000000 at the corners, 0.0005 either side
    // of (0.001, 0.25), then the 0xFFFFFFFF copy in the centre. The order matters, since the last
    // one is to lie over the others.
    ASSERT_EQ(drawn.size(), 5u);
    const float xs[] = {0.0005f, 0.0005f, 0.0015f, 0.0015f, 0.001f};
    const float ys[] = {0.2495f, 0.2505f, 0.2495f, 0.2505f, 0.25f};
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_FLOAT_EQ(drawn[i].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(drawn[i].y, ys[i]) << i;
        EXPECT_EQ(drawn[i].colour, i < 4 ? 0xFF000000u : 0xFFFFFFFFu) << i;
    }
    // The frame moved the kart; the block shows what it holds now, formatted the same way.
    char text[1024];
    kart.formatDebugText(text, sizeof text);
    EXPECT_EQ(drawn[4].text, text);
    // The update changed the kart's driving values, so they are set again before the text is
    // compared with the golden block.
    kart.locomotion.localVelocity.z = 12.5f;
    kart.locomotion.grip = 0.8f;
    kart.locomotion.revs = 6500.0f;
    kart.locomotion.gear = 3;
    kart.locomotion.yawRate = 1.5f;
    kart.locomotion.steer = -0.5f;
    kart.locomotion.throttle = 1.0f;
    kart.locomotion.brake = 0.25f;
    kart.boostKind = 0x2;
    kart.boostElapsed = 0.25f;
    // The golden text shows its three multipliers as 1.00, so the frame factors are all put at 1
    // rather than left as the update made them.
    for (uint32_t f = 0; f < KartLocomotion::kFrameFactorCount; ++f)
        kart.locomotion.frameFactors[f] = 1.0f;
    kart.formatDebugText(text, sizeof text);
    EXPECT_EQ(text, golden);
}
