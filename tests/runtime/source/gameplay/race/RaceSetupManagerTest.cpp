// The race setups, the race-rule console commands, the damage commands and the starting grid.
#include "gameplay/race/RaceSetupManager.h"

#include "base/core/QeTrace.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace game;
using qevo::QeDebugConsole;

namespace {

// Shared through a global because the trace hook is a plain function with no context argument.
std::vector<std::string> g_lines;

// Keeps what arrives on the console channel and ignores other traces. One trailing newline is
// removed, so the tests can compare bare text.
void captureConsole(const char* channel, const char* message)
{
    if (channel != nullptr && std::strcmp(channel, "CONSOLE") == 0) {
        std::string line = message;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        g_lines.push_back(line);
    }
}

// Catches the console's output for the length of a test. The hook is global, so the destructor
// puts the earlier one back.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        // The console outlives a single test, so it is initialised only if an earlier test has not
        // done so.
        if (!QeDebugConsole::isInitialised()) {
            EXPECT_EQ(QeDebugConsole::initialise(), qevo::QE_OK);
        }
        previous = qevo::qeSetTraceHook(&captureConsole);
        g_lines.clear();
    }
    ~ConsoleCapture() { qevo::qeSetTraceHook(previous); }
    // Runs the line; its result, and the lines it printed in `printed`.
    qevo::QEerrno run(const char* line, std::vector<std::string>* printed = nullptr)
    {
        // Cleared before the line runs, so the result holds this command's output and nothing
        // older.
        g_lines.clear();
        const qevo::QEerrno result = QeDebugConsole::execute(line);
        if (printed != nullptr)
            *printed = g_lines;
        return result;
    }

private:
    qevo::QeTraceHook previous = nullptr;
};

} // namespace

TEST(RaceSetups, DefaultsAndTheCopyKeepWhatIsNotCopied)
{
    PendingRaceSetup pending;
    EXPECT_STREQ(pending.powerupWeighting, "Standard");
    EXPECT_STREQ(pending.worldName, "frontend_world");
    EXPECT_EQ(pending.optionByte, 1);
    EXPECT_EQ(pending.raceOptions[0], 2);
    // The two setups do not start alike: the pending one names the front-end world, the active one
    // has an empty name and its powerup kinds switched on.
    ActiveRaceSetup active;
    EXPECT_STREQ(active.worldName, "");
    EXPECT_EQ(active.powerups[17], 1);

    pending.mode = eModeGates;
    pending.damageOption = 2;
    pending.raceOptions[1] = 7;
    pending.modifiers[eModifierRushHour] = 1;
    std::strcpy(pending.worldName, "oval");
    // The pending setup's byte is 1 as well, so the 0 expected after the copy can come neither
    // from the source nor from the old value.
    active.optionByte = 1;
    active.untouched = 5;
    // The copy has to leave this 0 alone, although the field's default is 1.
    active.powerups[3] = 0;
    active.copyFrom(pending);
    EXPECT_EQ(active.mode, eModeGates);
    EXPECT_EQ(active.damageOption, 2);
    EXPECT_EQ(active.raceOptions[1], 7);
    EXPECT_EQ(active.modifiers[eModifierRushHour], 1);
    EXPECT_STREQ(active.worldName, "oval");
    EXPECT_EQ(active.optionByte, 0) << "every copy clears it";
    EXPECT_EQ(active.untouched, 5);
    EXPECT_EQ(active.powerups[3], 0) << "the kinds are filled apart from the copy";

    // Goes back to the defaults in place, undoing the mode, the modifier and the world name set
    // above.
    pending.setDefaults();
    EXPECT_EQ(pending.mode, eModeRace);
    EXPECT_EQ(pending.modifiers[eModifierRushHour], 0);
    EXPECT_STREQ(pending.worldName, "frontend_world");
}

TEST(RaceSetupManager, ConsoleCommandsChangeThePendingSetupOnly)
{
    ConsoleCapture console;
    // Built after the capture, which makes sure the console exists. The commands below work
    // without a registering call in this test.
    RaceSetupManager manager;
    std::vector<std::string> printed;

    // With one argument the command enables the modifier, and a second argument of 0, used further
    // down, disables it.
    EXPECT_EQ(console.run("setracemodifierenabled 3", &printed), qevo::QE_OK);
    EXPECT_EQ(manager.pending.modifiers[eModifierMonsoon], 1);
    EXPECT_EQ(manager.active.modifiers[eModifierMonsoon], 0) << "the next race takes it";
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "Race Modifier Monsoon enabled");
    // This event copies the pending setup into the active one and then works out the enabled
    // powerups from it, so a modifier can take a powerup away.
    manager.onInitialiseEvent();
    EXPECT_EQ(manager.active.modifiers[eModifierMonsoon], 1);
    EXPECT_EQ(manager.enabledPowerups[RaceSetupManager::kWetWeatherKind], 0) << "Monsoon takes WetWeather away";
    EXPECT_EQ(manager.active.powerups[RaceSetupManager::kWetWeatherKind], 0);
    EXPECT_EQ(manager.enabledPowerups[5], 1);

    EXPECT_EQ(console.run("setracemodifierenabled 3 0", &printed), qevo::QE_OK);
    EXPECT_EQ(manager.pending.modifiers[eModifierMonsoon], 0);
    EXPECT_EQ(printed.at(0), "Race Modifier Monsoon disabled");

    struct Failure {
        const char* line;
        size_t lines;
        const char* first;
        const char* last;
    };
    // The modifier command answers a bad id with a heading and one line for each of the ids 0 to
    // 6, eight lines in all. A missing argument is treated like a bad one.
    const Failure failures[] = {
        {"setracemodifierenabled 7", 8, "Failed - These are the ID's available:", "ID: 6 - Name: \"Rush Hour\""},
        {"setracemodifierenabled", 8, "Failed - These are the ID's available:", "ID: 6 - Name: \"Rush Hour\""},
        {"setracemodifierenabled -1", 8, "Failed - These are the ID's available:", "ID: 6 - Name: \"Rush Hour\""},
        {"setdamagestate 4", 1, "Failed - Please choose an option between 0 and 4", nullptr},
        {"setdamagestate -1", 1, "Failed - Please choose an option between 0 and 4", nullptr},
        {"setdamagestate", 1, "Failed - Please choose an option between 0 and 4", nullptr},
        // No weighting records are loaded: id 0 is the record count, so the (empty) list is shown.
        {"setpowerupweighting 0", 1, "Failed - These are the ID's available:", nullptr},
        {"setpowerupweighting", 1, "Failed - These are the ID's available:", nullptr},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(console.run(f.line, &printed), qevo::QE_EDOOFUS) << f.line;
        ASSERT_EQ(printed.size(), f.lines) << f.line;
        EXPECT_EQ(printed.front(), f.first) << f.line;
        if (f.last != nullptr) {
            EXPECT_EQ(printed.back(), f.last) << f.line;
        }
    }
    // None of the refused commands may have changed the pending setup.
    EXPECT_EQ(manager.pending.damageOption, 0);
    EXPECT_STREQ(manager.pending.powerupWeighting, "Standard");

    EXPECT_EQ(console.run("setdamagestate 3", &printed), qevo::QE_OK);
    EXPECT_EQ(printed.at(0), "Damage Option 3 set");
    EXPECT_EQ(manager.pending.damageOption, 3);
    // Monsoon was disabled further up and Mirror Mode is enabled here, so the next event must
    // bring WetWeather back.
    EXPECT_EQ(console.run("setracemodifierenabled 0", &printed), qevo::QE_OK);
    manager.onInitialiseEvent();
    EXPECT_EQ(manager.active.damageOption, 3);
    EXPECT_EQ(manager.enabledPowerups[RaceSetupManager::kWetWeatherKind], 1);

    // Clears the pending side alone. The active setup keeps damage option 3 until the next copy.
    manager.resetPendingSetup(); // the race state's end
    EXPECT_EQ(manager.pending.damageOption, 0);
    EXPECT_EQ(manager.pending.modifiers[eModifierMirrorMode], 0);
    EXPECT_EQ(manager.active.damageOption, 3) << "the running race keeps its setup";
}

TEST(RaceSetupManager, TeamModesScaleTheScoreTarget)
{
    RaceSetupManager manager;
    manager.loadValues(); // no values: every modifier 0
    EXPECT_EQ(manager.teamScoreModifiers[0], 0.0f);
    const float modifiers[4] = {1.5f, 0.75f, 2.0f, 0.34f};
    // Filled in by hand after loadValues(), which would otherwise set them back to 0.
    std::copy(modifiers, modifiers + 4, manager.teamScoreModifiers);
    struct Case {
        int32_t teamMode;
        int32_t target;
        int32_t expect;
    };
    // Team mode n uses modifier n - 1, and the product is cut to a whole number: 10 * 0.75 = 7.5
    // gives 7 and 10 * 0.34 = 3.4 gives 3. Modes outside 1 to 4 leave the target alone.
    const Case cases[] = {{0, 10, 10}, {1, 10, 15}, {2, 10, 7}, {3, 10, 20}, {4, 10, 3}, {5, 10, 10}, {-1, 10, 10}};
    for (const Case& c : cases) {
        manager.pending.teamMode = c.teamMode;
        // Set again for each case, because the modifier is applied to the pending limit in place.
        manager.pending.scoreLimit = c.target;
        manager.applyTeamScoreModifier();
        EXPECT_EQ(manager.pending.scoreLimit, c.expect) << c.teamMode;
    }
}

TEST(RaceSystemDamage, ConsoleCommandsRepairAndDamageOneKart)
{
    ConsoleCapture console;
    qetest::QeTestPool pool;
    KartModule karts;
    ASSERT_EQ(karts.initialiseWithPools(pool, pool), qevo::QE_OK);
    Kart kart;
    uint32_t index = 0;
    ASSERT_EQ(karts.addKart(&kart, &index), qevo::QE_OK);
    ASSERT_EQ(index, 0u);
    RaceSystemDamage damage;
    damage.setKartModule(&karts);
    // The damage system's commands are registered by this explicit call, after the kart module
    // they look karts up in has been set.
    damage.registerCommands();
    // getHealth() reads this back as 60, the value that must survive each line of the table.
    kart.damage.damageValue = 60.0f;

    struct Case {
        const char* line;
        qevo::QEerrno result;
        const char* printed;
    };
    // The one kart has index 0, so 3, -1 and 12 are refused. An amount of 0 is within range and
    // accepted, but changes nothing, while 101 and -5 fall outside. The argument count must match
    // exactly, with extra arguments refused too.
    const Case cases[] = {
        {"dmgdodamage 0 0", qevo::QE_OK, "Kart repaired : [kart:0][damage:false][health:60]"},
        {"dmgdodamage 0 101", qevo::QE_EDOOFUS, "Damage value out of bounds, must be 0-100!"},
        {"dmgdodamage 0 -5", qevo::QE_EDOOFUS, "Damage value out of bounds, must be 0-100!"},
        {"dmgdodamage 3 10", qevo::QE_EDOOFUS, "Invalid kart index!"},
        {"dmgdodamage -1 10", qevo::QE_EDOOFUS, "Invalid kart index!"},
        {"dmgdodamage 0", qevo::QE_EDOOFUS, "Wrong number of arguments!"},
        {"dmgdodamage 0 1 2", qevo::QE_EDOOFUS, "Wrong number of arguments!"},
        {"dmgrepair", qevo::QE_EDOOFUS, "Wrong number of arguments!"},
        {"dmgrepair 12", qevo::QE_EDOOFUS, "Invalid kart index!"},
    };
    std::vector<std::string> printed;
    for (const Case& c : cases) {
        EXPECT_EQ(console.run(c.line, &printed), c.result) << c.line;
        ASSERT_FALSE(printed.empty()) << c.line;
        EXPECT_EQ(printed[0], c.printed) << c.line;
        EXPECT_EQ(kart.damage.getHealth(), 60.0f) << c.line;
    }
    EXPECT_EQ(console.run("dmgrepair 0", &printed), qevo::QE_OK);
    // rfind from position 0 checks that the line starts with this text and leaves the health after
    // it open.
    EXPECT_EQ(printed.at(0).rfind("Kart repaired : [kart:0][health:", 0), 0u);

    // The switch is static and shared by the whole program. The two toggles below leave it off
    // again for the tests that follow.
    EXPECT_FALSE(RaceSystemDamage::collisionDamageOn);
    EXPECT_EQ(console.run("dmgtogglecollisions", &printed), qevo::QE_OK);
    EXPECT_EQ(printed.at(0), "Damage Collisions are now ENABLED.");
    EXPECT_TRUE(damage.areCollisionHandlersInstalled());
    EXPECT_EQ(console.run("dmgtogglecollisions", &printed), qevo::QE_OK);
    EXPECT_EQ(printed.at(0), "Damage Collisions are now DISABLED.");
    EXPECT_FALSE(damage.areCollisionHandlersInstalled());
    EXPECT_FALSE(RaceSystemDamage::collisionDamageOn);
}

// ---------------------------------------------------------------- starting grid

namespace {

using Kind = Player::Kind;
constexpr Kind H = Player::eTypeProfile;
constexpr Kind A = Player::eTypeAI;
constexpr Kind R = Player::eTypeRemote;

// A race setup manager with its own players and no karts. Players and load-out are declared before
// the manager, so they outlive the links it holds to them.
struct Grid {
    // Players are added in list order, and the tests rely on the first kind landing in slot 0, the
    // next in slot 1 and so on.
    explicit Grid(std::initializer_list<Kind> kinds, uint32_t seed = 1)
    {
        for (Kind kind : kinds)
            players.addPlayer(kind, nullptr);
        // The last link is the race manager. With null there is no network role, so the grid is
        // assigned here.
        manager.setGridLinks({&players, &loadOut, nullptr});
        manager.seedRandom(seed);
    }
    // Lists grid positions in slot order and skips empty slots. An index equals its slot only
    // while the slots fill from 0 without gaps, as they do in these tests.
    std::vector<uint32_t> positions()
    {
        std::vector<uint32_t> out;
        for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
            if (players.isOccupied(slot))
                out.push_back(players.getPlayer(slot)->gridPosition);
        return out;
    }
    // Records a finishing order, winner first. recordResults() also assigns the grid by the given
    // rule, so positions can be read straight afterwards.
    void results(std::initializer_list<uint32_t> finishingSlots, int32_t rule)
    {
        std::vector<const Player*> order;
        for (uint32_t slot : finishingSlots)
            order.push_back(players.getPlayer(slot));
        manager.recordResults(order.data(), uint32_t(order.size()), rule);
    }
    PlayerSystem players;
    GameLoadOutBlackboard loadOut;
    RaceSetupManager manager;
};

// True if the positions are exactly 0 to n - 1, each once. It takes a copy, so sorting does not
// disturb the caller's slot order. A duplicate or a gap shows as a mismatch at some index.
bool isPermutation(std::vector<uint32_t> positions)
{
    std::sort(positions.begin(), positions.end());
    for (uint32_t i = 0; i < positions.size(); ++i)
        if (positions[i] != i)
            return false;
    return true;
}

// A braced list stored in a variable keeps its array as long as the variable, here for the whole
// program, so the tests can pass it around freely.
const std::initializer_list<Kind> kOneHumanElevenAI = {H, A, A, A, A, A, A, A, A, A, A, A};
// Where the random rule's draws put the player of slot 0 among twelve, by seed.
constexpr uint32_t kRandomSeed1Slot0 = 6;
// These numbers depend on the generator and on the order of its draws, so a change to either means
// finding them again.
constexpr uint32_t kRandomSeed5Slot0 = 3;

} // namespace

TEST(RaceGrid, TimeTrialKeepsTheSlotOrderWhateverTheRule)
{
    // Runs through the rules 0 to 3. The mode is checked before the rule, so mixed kinds stay in
    // slot order and the grid is still marked ready.
    for (int32_t rule = 0; rule < 4; ++rule) {
        Grid grid({A, H, A, R});
        grid.manager.active.mode = eModeTimeTrial;
        grid.manager.assignGridPositions(rule);
        EXPECT_EQ(grid.positions(), (std::vector<uint32_t>{0, 1, 2, 3})) << rule;
        EXPECT_EQ(grid.loadOut.gridReady, 1);
        EXPECT_TRUE(grid.manager.isGridAssigned());
    }
}

TEST(RaceGrid, HumansFirstPutsTheHumanOnPoleAndShufflesTheComputers)
{
    Grid grid(kOneHumanElevenAI);
    grid.manager.assignGridPositions(eGridHumansFirst);
    // Before the shuffle the computers are walked from the last slot down, so slot 11 has place 1
    // and slot 1 has place 11, that is 12 - slot. Place 0 belongs to the human and takes no part
    // in the shuffle.
    const std::vector<uint32_t> first = grid.positions();
    EXPECT_EQ(first[0], 0u);
    EXPECT_TRUE(isPermutation(first));
    // The shuffle is a cyclic permutation: no computer driver keeps its walk position.
    for (uint32_t slot = 1; slot < 12; ++slot)
        EXPECT_NE(first[slot], 12 - slot) << slot;

    Grid other(kOneHumanElevenAI, 2);
    other.manager.assignGridPositions(eGridHumansFirst);
    EXPECT_NE(other.positions(), first) << "another seed, another order";
    Grid again(kOneHumanElevenAI, 1);
    again.manager.assignGridPositions(eGridHumansFirst);
    EXPECT_EQ(again.positions(), first) << "the same seed, the same order";
    // The generator's seeding drops bit 0; an even seed and the odd one above it still differ.
    for (uint32_t seed : {2u, 6u, 0x7ffffffeu}) {
        // The pairs are 2 and 3, 6 and 7, and the two largest positive 32-bit values. Each pair
        // differs in bit 0 alone.
        Grid even(kOneHumanElevenAI, seed), odd(kOneHumanElevenAI, seed + 1);
        even.manager.assignGridPositions(eGridHumansFirst);
        odd.manager.assignGridPositions(eGridHumansFirst);
        EXPECT_NE(even.positions(), odd.positions()) << seed;
    }
}

TEST(RaceGrid, RulesOverPreviousResults)
{
    struct Case {
        int32_t rule;
        std::vector<uint32_t> expect; // by slot
    };
    // Slots 0 (human), 1, 2 (computers) finished in the order 2, 0, 1.
    const Case cases[] = {
        {eGridPreviousResults, {1, 2, 0}},
        {eGridReverseResults, {1, 0, 2}},
    };
    // Slot 2 won, slot 0 came second and slot 1 last. By results that gives the places 1, 2, 0 for
    // slots 0 to 2. Reversed, each place becomes 2 minus itself: 1, 0, 2. The human gets no
    // preference under either rule.
    for (const Case& c : cases) {
        Grid grid({H, A, A});
        grid.results({2, 0, 1}, c.rule);
        EXPECT_TRUE(grid.manager.areResultsKnown());
        EXPECT_EQ(grid.positions(), c.expect) << c.rule;
    }
    // A full field: the winner of the last race starts last under rule 0.
    Grid full(kOneHumanElevenAI);
    // With twelve players reversing turns place p into 11 - p, so the winner in slot 5 gets 11 and
    // slot 11, which came last, gets 0.
    full.results({5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, eGridReverseResults);
    EXPECT_EQ(full.players.getPlayer(5)->gridPosition, 11u);
    EXPECT_EQ(full.players.getPlayer(11)->gridPosition, 0u);
}

TEST(RaceGrid, ANewcomerOrAnUnknownPlaceFallsBackToHumansFirst)
{
    Grid grid({A, H, A});
    // One missing place is enough to drop the results for the whole field, since the rest could
    // not fill the grid without a gap.
    grid.results({0, 1}, eGridPreviousResults); // slot 2 has no place
    EXPECT_EQ(grid.players.getPlayer(1)->gridPosition, 0u) << "the human leads";
    EXPECT_TRUE(isPermutation(grid.positions()));

    Grid outside({A, H});
    outside.players.getPlayer(0)->previousFinishIndex = 0;
    outside.players.getPlayer(1)->previousFinishIndex = 7; // from a bigger field
    // With an empty order the places set by hand above remain, and the call merely triggers the
    // assignment. Place 7 does not fit a field of two, so the human in slot 1 goes first.
    outside.manager.recordResults(nullptr, 0, eGridReverseResults);
    EXPECT_EQ(outside.positions(), (std::vector<uint32_t>{1, 0}));

    Grid none({A, H});
    none.manager.assignGridPositions(eGridPreviousResults); // no results known
    EXPECT_EQ(none.positions(), (std::vector<uint32_t>{1, 0}));

    Grid forgotten({A, H});
    // Rule 99 moves no one, but the results are still recorded, which gives forgetResults()
    // something to clear.
    forgotten.results({0, 1}, 99);
    EXPECT_EQ(forgotten.loadOut.gridReady, 1) << "an unknown rule only marks the grid ready";
    // Clears the known mark and sets each player's earlier place to -1, meaning none.
    forgotten.manager.forgetResults();
    EXPECT_FALSE(forgotten.manager.areResultsKnown());
    EXPECT_EQ(forgotten.players.getPlayer(0)->previousFinishIndex, -1);
}

TEST(RaceGrid, RandomGivesEveryPlayerOnePosition)
{
    Grid grid({H, A, R, A, H});
    grid.manager.assignGridPositions(eGridRandom);
    EXPECT_TRUE(isPermutation(grid.positions()));
}

TEST(RaceGrid, AQuickRaceByTheRuleItsLineNames)
{
    // A quick race has no previous results: only the random rule takes the player off pole.
    struct Case {
        const char* name;
        int32_t rule;
        uint32_t seed;
        uint32_t slot0; // slot 0's grid position
    };
    // The human sits in slot 0. Without earlier results the first two rules fall back to humans
    // first, so they too give slot 0 the pole.
    const Case cases[] = {
        {"reverse", eGridReverseResults, 1, 0},  {"results", eGridPreviousResults, 1, 0},
        {"humans-first", eGridHumansFirst, 1, 0}, {"humans-first", eGridHumansFirst, 5, 0},
        {"random", eGridRandom, 1, kRandomSeed1Slot0}, {"random", eGridRandom, 5, kRandomSeed5Slot0},
    };
    for (const Case& c : cases) {
        int32_t rule = -1;
        ASSERT_TRUE(gridRuleFromName(c.name, &rule)) << c.name;
        EXPECT_EQ(rule, c.rule) << c.name;
        EXPECT_STREQ(gridRuleName(rule), c.name);
        Grid grid(kOneHumanElevenAI, c.seed);
        // Filled by slot with the assigned positions, and has room for the full number of slots
        // whatever the field.
        uint32_t out[RaceSetupManager::kSlots];
        grid.manager.assignPendingGrid(rule, out);
        EXPECT_EQ(out[0], c.slot0) << c.name << " seed " << c.seed;
        EXPECT_TRUE(isPermutation(grid.positions())) << c.name;
    }
    // A failed lookup must not write its output. Names match exactly, so a capital letter, an
    // underscore or a trailing space is enough to fail.
    int32_t untouched = 7;
    for (const char* bad : {"", "Random", "humans_first", "2", "random ", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(gridRuleFromName(bad, &untouched)) << (bad != nullptr ? bad : "(null)");
    EXPECT_EQ(untouched, 7);
    // The named rules are 0 to 3, and a number on either side gives null.
    EXPECT_EQ(gridRuleName(4), nullptr);
    EXPECT_EQ(gridRuleName(-1), nullptr);
}

TEST(RaceGrid, ASecondAssignmentWaitsForTheClear)
{
    Grid grid(kOneHumanElevenAI);
    grid.manager.assignGridPositions(eGridHumansFirst);
    const std::vector<uint32_t> first = grid.positions();
    // The grid is already marked assigned, so this call returns without touching it. Without that
    // guard a repeated call would reorder a grid already in use.
    grid.manager.assignGridPositions(eGridRandom);
    EXPECT_EQ(grid.positions(), first);
    grid.manager.clearGridAssigned();
    grid.manager.assignGridPositions(eGridRandom);
    EXPECT_TRUE(isPermutation(grid.positions()));
    EXPECT_NE(grid.positions(), first);
}

TEST(RaceGrid, AClientAssignsNothing)
{
    RaceManagerSystem race;
    // Role 1 makes this machine a client.
    race.setNetworkRoleOverride(1);
    Grid grid({H, A, A});
    // Replaces the links from the constructor, which had no race manager. The race object is
    // declared before the grid and so outlives it.
    grid.manager.setGridLinks({&grid.players, &grid.loadOut, &race});
    // 7 cannot come from a field of three, so any assignment would show.
    for (uint32_t slot = 0; slot < 3; ++slot)
        grid.players.getPlayer(slot)->gridPosition = 7;
    grid.manager.assignGridPositions(eGridHumansFirst);
    EXPECT_EQ(grid.positions(), (std::vector<uint32_t>{7, 7, 7}));
    EXPECT_EQ(grid.loadOut.gridReady, 0);
    EXPECT_FALSE(grid.manager.isGridAssigned());
}

TEST(RaceGrid, ThePoleModifierMovesItsHumanToTheFront)
{
    Grid grid({A, A, H, A});
    const uint32_t start[4] = {0, 1, 2, 3};
    for (uint32_t slot = 0; slot < 4; ++slot)
        grid.players.getPlayer(slot)->gridPosition = start[slot];
    grid.manager.applyPoleModifier();
    EXPECT_EQ(grid.positions(), (std::vector<uint32_t>{0, 1, 2, 3})) << "no modifier, no change";

    // Byte stat 20 in the handling modifiers is what applyPoleModifier() looks for. The human in
    // slot 2 carries it.
    grid.players.getPlayer(2)->getHandlingModifiers().setByteStat(20, 1);
    grid.manager.applyPoleModifier();
    // Those ahead of the human move back one place, 0 to 1 and 1 to 2. Slot 3 was behind and
    // stays, so each position is still used once.
    EXPECT_EQ(grid.positions(), (std::vector<uint32_t>{1, 2, 0, 3}));
    grid.manager.applyPoleModifier();
    EXPECT_EQ(grid.positions(), (std::vector<uint32_t>{1, 2, 0, 3})) << "already on pole";

    // Slot 1 is not human, so the same stat is ignored and the human keeps the pole.
    grid.players.getPlayer(1)->getHandlingModifiers().setByteStat(20, 1); // a computer driver
    grid.manager.applyPoleModifier();
    EXPECT_EQ(grid.positions(), (std::vector<uint32_t>{1, 2, 0, 3}));
}

TEST(RaceGrid, APendingGridUsesThePendingModeAndMarksEmptySlots)
{
    Grid grid({H, A, A});
    // The active mode stays a race, so slot order in the result shows that the pending mode was
    // used.
    grid.manager.pending.mode = eModeTimeTrial;
    uint32_t out[RaceSetupManager::kSlots];
    grid.manager.assignPendingGrid(eGridHumansFirst, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 1u) << "time trial: slot order";
    EXPECT_EQ(out[2], 2u);
    // An empty slot is marked with kSlots, one past the highest position, so it cannot be mistaken
    // for a place on the grid.
    EXPECT_EQ(out[3], RaceSetupManager::kSlots);
    EXPECT_EQ(grid.manager.active.mode, eModeRace) << "the running race's mode stays";
    grid.manager.pending.mode = eModeRace;
    grid.manager.assignPendingGrid(eGridHumansFirst, out);
    EXPECT_EQ(out[0], 0u);
    // The walk puts the computers in reverse; a cyclic shuffle of two always swaps them back.
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[2], 2u);
}
