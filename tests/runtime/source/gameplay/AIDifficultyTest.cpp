// Difficulty scaling and the AI console commands: the drivers' abilities spread around each local
// player's difficulty and their focus players, the assessment that moves a player's record after a
// race (restarts, the history limit, hits), and a console transcript of the debug commands with
// the rejections of bad indices, positions, modes and ranges.
#include "ai/AIDebugOptions.h"
#include "ai/AIDifficultyManager.h"
#include "ai/AIDriver.h"
#include "ai/AISystems.h"
#include "ai/AIValues.h"
#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "runtime/source/gameplay/AIProjectTuning.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace game;

namespace aidifficultytest {
// The slot kinds of the tables: local profile, computer and remote players, and an empty slot.
enum SlotKind : int32_t { P = Player::eTypeProfile, C = Player::eTypeAI, R = Player::eTypeRemote, E = -1 };
} // namespace aidifficultytest

namespace {

// Twelve slots of the given kinds; every profile player has its own record.
struct DifficultyRig : aitest::ProjectAITuning {
    // The parameter is a reference to an array of exactly twelve, so a table of another length
    // does not compile. The manager is given the addresses of the rig's own members. A test may
    // therefore change options after construction and the next call sees it, as the override test
    // does.
    explicit DifficultyRig(const int32_t (&kinds)[12])
    {
        values.load();
        manager.setValues(&values);
        manager.setOptions(&options);
        for (uint32_t i = 0; i < 12; ++i) {
            drivers[i] = std::make_unique<AIDriver>(i);
            // The allocation takes plain driver pointers, so raw mirrors the owning array. Both
            // must name the same driver in each slot.
            raw[i] = drivers[i].get();
            players[i].kind = kinds[i];
            // Only a profile slot is linked to its record. The others keep a null data pointer,
            // and that is what a computer or remote player looks like to the manager.
            players[i].data = kinds[i] == aidifficultytest::P ? &records[i] : nullptr;
        }
    }
    // Reads the first of a driver's two abilities. The allocation sets both alike, which the first
    // test checks separately.
    float ability(uint32_t i) const { return drivers[i]->abilities[0]; }

    AIDifficultyValues values;
    AIDebugOptions options;
    AIDifficultyManager manager;
    std::unique_ptr<AIDriver> drivers[12];
    AIDriver* raw[12] = {};
    PlayerDifficultyData records[12];
    AIDifficultyPlayer players[12];
    // Left at its defaults unless a test sets a field, so a test that names no race mode or class
    // runs with mode 0 and class 0.
    AIDifficultyRace race;
};

} // namespace

// The expected figures follow from the size n of a player's share. Steps run from -(n - 1) / 2 to
// n / 2 in whole-number division, so 11 drivers get -5 to 5, five get -2 to 2 and four get -1 to
// 2. The computer slots are dealt out in ascending order, whether they lie before or after the
// player they focus on.
TEST(AIDifficulty, EachShareIsSpreadAroundItsPlayersAbilityAndFocusesIt)
{
    using namespace aidifficultytest;
    struct Case {
        const char* name;
        int32_t kinds[12];
        int32_t raceMode;
        uint32_t kartClass;
        float spreadSteps[12]; // the driver's ability = middle + steps x spread; NAN: 100 (step 1)
        // The slot index of the local player the driver is focused on, or -1 where none is
        // assigned, which includes the players' own seats.
        int32_t focus[12];
    };
    // Zero is a real step, the driver exactly at the middle, so the mark for a slot without a
    // share has to be something no step can be.
    const float X = NAN;
    // In the second row nine computer drivers are split between the players in slots 3 and 7. Nine
    // over two is four with one left over, and the first player takes it: slots 0, 1, 2, 4 and 5
    // go to slot 3, then 6, 8, 9 and 10 go to slot 7, each group with its own run of steps.
    const Case cases[] = {
        {"one player, eleven drivers: B - 5C .. B + 5C", {P, C, C, C, C, C, C, C, C, C, C, C}, 0, 2,
         {X, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5}, {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"two players share nine: the first takes five", {C, C, C, P, C, C, C, P, C, C, C, E}, 0, 1,
         {-2, -1, 0, X, 1, 2, -1, X, 0, 1, 2, X}, {3, 3, 3, -1, 3, 3, 7, -1, 7, 7, 7, -1}},
        {"a share of four: B - C .. B + 2C", {P, R, C, C, C, C, E, E, E, E, E, E}, 0, 0,
         {X, X, -1, 0, 1, 2, X, X, X, X, X, X}, {-1, -1, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1}},
        {"no local player: nothing allocated", {C, C, C, C, C, C, C, C, C, C, C, C}, 0, 2,
         {X, X, X, X, X, X, X, X, X, X, X, X}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"a time trial allocates nothing", {P, C, C, C, C, C, C, C, C, C, C, C}, 8, 2,
         {X, X, X, X, X, X, X, X, X, X, X, X}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that abilities or focus set by an earlier allocation cannot
        // pass for this case's result.
        DifficultyRig rig(c.kinds);
        rig.race.raceMode = c.raceMode;
        rig.race.kartClass = c.kartClass;
        rig.manager.allocateAbilities(rig.race, rig.players, rig.raw);
        // The player's race-mode ability is 60 + 10; the middle adds the class's offset.
        const float middle = rig.values.allocationOffset(c.kartClass) + 70.0f;
        // The offset and the spread are read from the loaded tuning rather than written as
        // numbers, so retuning a class does not break the test. Only the step pattern and the
        // clamp are fixed here.
        const float spread = rig.values.allocationSpread(c.kartClass);
        for (uint32_t i = 0; i < 12; ++i) {
            // A NaN never compares equal to anything, so isnan is the only usable check. The clamp
            // matters at the ends of a large share, where the middle plus five spreads may pass
            // 100.
            const float expected = std::isnan(c.spreadSteps[i]) ? 100.0f
                                                                : std::clamp(middle + c.spreadSteps[i] * spread, 0.0f, 100.0f);
            EXPECT_FLOAT_EQ(rig.ability(i), expected) << c.name << " slot " << i;
            EXPECT_EQ(rig.drivers[i]->abilities[1], rig.ability(i)) << c.name << " slot " << i;
            EXPECT_EQ(rig.drivers[i]->focusPlayer, c.focus[i]) << c.name << " slot " << i;
        }
    }
}

// Checks what takes precedence when several settings apply. A fixed race puts its drivers at 100,
// the debug override beats the player's record, and the debug player ability replaces only the
// middle, so the spread still applies around it.
TEST(AIDifficulty, OverridesAndTheFixedDifficultyWinOverTheSpread)
{
    using namespace aidifficultytest;
    const int32_t kinds[12] = {P, C, C, C, C, C, C, C, C, C, C, C};
    {
        DifficultyRig rig(kinds);
        rig.records[0].global = 95.0f; // 105 for the mode; the spread passes 100 and is clamped
        rig.manager.allocateAbilities(rig.race, rig.players, rig.raw);
        EXPECT_EQ(rig.ability(11), 100.0f);
        rig.race.fixedDifficulty = true;
        // With the record at 0 the middle falls to the class offset plus 10, and slot 1 has the
        // lowest step of all, -5. Its 100 below can then come only from the fixed difficulty.
        rig.records[0].global = 0.0f;
        rig.manager.allocateAbilities(rig.race, rig.players, rig.raw);
        EXPECT_EQ(rig.ability(1), 100.0f) << "a fixed-difficulty race: every driver at 100";
        EXPECT_EQ(rig.drivers[1]->focusPlayer, 0) << "still focused";
    }
    {
        DifficultyRig rig(kinds);
        rig.options.overrideDDS = 40.0f;
        // The value and its flag are separate, and the flag decides. Clearing it further down ends
        // the override although overrideDDS still holds 40.
        rig.options.overrideDDSSet = true;
        rig.manager.allocateAbilities(rig.race, rig.players, rig.raw);
        for (uint32_t i = 0; i < 12; ++i)
            EXPECT_EQ(rig.ability(i), 40.0f) << "the override, also for the player's own seat, slot " << i;
        rig.options.overrideDDSSet = false;
        rig.options.playerAbilitySet = true;
        rig.options.playerAbility = 20.0f;
        rig.manager.allocateAbilities(rig.race, rig.players, rig.raw);
        // In a share of eleven that starts at slot 1, slot 6 has step 0. Its ability is the middle
        // itself, here the offset plus 20 in place of the record's 60 + 10.
        EXPECT_FLOAT_EQ(rig.ability(6), rig.values.allocationOffset(0) + 20.0f) << "the debug player ability is the middle";
    }
}

// A record counts as an event only when its best position lies from 1 to 11, and the first three
// places are also counted apart.
TEST(AIDifficulty, ACareerRecordsPodiumsAndFinishedChampionships)
{
    CareerProfileComponent career;
    // Traced through the rule, 1, 2, 3, 5, 1 and 11 are the six events, with two firsts, one
    // second and one third. The 12, the 0 and the -4 count for nothing.
    const int32_t standings[] = {1, 2, 3, 5, 12, 1, 0, -4, 11};
    // Any record past the nine written here keeps its initial state, and the totals hold only if
    // such a record adds nothing.
    for (uint32_t i = 0; i < sizeof(standings) / sizeof(standings[0]); ++i)
        career.getRecord(i)->bestPosition = standings[i];
    const AICareerResults results = AIDifficultyManager::readCareerResults(&career);
    EXPECT_EQ(results.firsts, 2u);
    EXPECT_EQ(results.seconds, 1u);
    EXPECT_EQ(results.thirds, 1u);
    EXPECT_EQ(results.events, 6u) << "12 is a record's none; 0 and below come from a damaged save";
    // A profile without a career component is valid input and yields all zeros. The counts are
    // unsigned, so one sum is enough to check all four.
    const AICareerResults none = AIDifficultyManager::readCareerResults(nullptr);
    EXPECT_EQ(none.firsts + none.seconds + none.thirds + none.events, 0u);
}

TEST(AIDifficulty, TheCareerBonusGrowsWithFinishesShortOfThePodiumUpToItsClamp)
{
    using namespace aidifficultytest;
    const int32_t kinds[12] = {P, C, C, C, C, C, C, C, C, C, C, C};
    struct Case {
        const char* name;
        bool career;
        AICareerResults results;
        // Here n is the number of finished events and w the trophies' weight, where a win counts 3
        // and a third place 1. A third place in three events gives 3 x 3 / 1 = 9, then (9 - 0.5) x
        // 2 / 3 = 5.67 percent, about 3.97 on an ability of 70.
        float bonusAt70; // ratio 3n / w, less the trophy ratio, x percent-inc / requirement, clamped
    };
    // Two rows have no trophies, so w is 0 and the ratio would divide by it; the bonus must come
    // out as 0. In the last row the ratio is 90, which would give nearly 60 percent, and the clamp
    // holds it at 15, or 10.5 points.
    const Case cases[] = {
        {"outside a career", false, {3, 0, 0, 3}, 0.0f},
        {"no podium yet", true, {0, 0, 0, 4}, 0.0f},
        {"no championship finished", true, {0, 0, 0, 0}, 0.0f},
        {"three wins of three: ratio 1", true, {3, 0, 0, 3}, (1.0f - 0.5f) * 2.0f / 3.0f * 0.01f * 70.0f},
        {"a third of three: ratio 9", true, {0, 0, 1, 3}, (9.0f - 0.5f) * 2.0f / 3.0f * 0.01f * 70.0f},
        {"a third of thirty: clamped at 15 %", true, {0, 0, 1, 30}, 15.0f * 0.01f * 70.0f},
    };
    for (const Case& c : cases) {
        DifficultyRig rig(kinds);
        // The career flag alone gates the bonus: the first row has three wins and still expects
        // nothing.
        rig.race.career = c.career;
        rig.race.kartClass = 2;
        EXPECT_NEAR(rig.manager.careerBonus(rig.race, c.results, 70.0f), c.bonusAt70, 1e-4f) << c.name;
        // The bonus raises the middle of the player's share.
        rig.players[0].career = c.results;
        rig.manager.allocateAbilities(rig.race, rig.players, rig.raw);
        // Slot 6 sits at step 0, so it shows the raised middle without any spread. The minimum
        // repeats the allocation's ceiling of 100, which the offset and bonus together could pass.
        EXPECT_NEAR(rig.ability(6), std::min(rig.values.allocationOffset(2) + 70.0f + c.bonusAt70, 100.0f), 1e-4f)
            << c.name;
    }
}

// Follows one assessment from score to record. The score is added to the history, the history is
// held within -15 to 15, and the clamped value is then read through the ability curve to move the
// global and mode figures.
TEST(AIDifficulty, TheAssessmentMovesTheRecordByPlaceHitsRestartsAndHistory)
{
    using namespace aidifficultytest;
    const int32_t kinds[12] = {P, C, C, C, C, C, C, C, C, C, C, C};
    // One player: the field adds nothing, so the score is the place's points plus hits x -1.
    struct Case {
        const char* name;
        uint32_t restarts;
        float history;
        // Counted from zero: 0 is the winner and 11 the last of twelve. The console command counts
        // places from 1 instead.
        int32_t position;
        uint32_t hits;
        float expectedHistory;
    };
    // A win is worth 25 points, so from a history of 0 it lands on the limit of 15 rather than on
    // 25. The divisor is the restart count times 2: 12 points become 6 after one restart and 2
    // after three. In the last row -14 - 10 would be -24 and stops at -15.
    const Case cases[] = {
        {"a win", 0, 0.0f, 0, 0, 15.0f},
        {"fourth: 12 points", 0, 0.0f, 3, 0, 12.0f},
        {"fourth after 3 hits", 0, 0.0f, 3, 3, 9.0f},
        {"one restart with modifier 2 halves a positive score", 1, 0.0f, 3, 0, 6.0f},
        {"a third restart divides by 3 x 2", 3, 0.0f, 3, 0, 2.0f},
        {"a negative score is not divided", 1, 0.0f, 11, 4, -4.0f},
        {"history at 15 rises no further", 0, 15.0f, 0, 0, 15.0f},
        {"history falls to -15 at most", 0, -14.0f, 11, 10, -15.0f},
    };
    for (const Case& c : cases) {
        DifficultyRig rig(kinds);
        for (uint32_t r = 0; r < c.restarts; ++r)
            rig.manager.onRestart();
        // The assessment adds to what the record already holds, so the starting history has to be
        // in place before the call.
        rig.records[0].history = c.history;
        // After the slot come the position, the difficulty mode and the hits, in that order. The
        // aiddsfinish command takes hits before mode, so the two are easily swapped.
        ASSERT_TRUE(rig.manager.assessPlayer(rig.race, rig.players, 0, c.position, 0, c.hits)) << c.name;
        EXPECT_FLOAT_EQ(rig.records[0].history, c.expectedHistory) << c.name;
        // The curve is read at (history + 50) %: 0.65 at the top of the history.
        const float delta = rig.values.abilityModifier((c.expectedHistory + 50.0f) * 0.01f) * 100.0f - 50.0f;
        EXPECT_FLOAT_EQ(rig.records[0].global, 60.0f + delta) << c.name;
        // The mode figure has its own range of 0 to 20, narrower than the global one, so it can
        // stop moving while the global figure still follows the curve.
        EXPECT_FLOAT_EQ(rig.records[0].mode[0], std::clamp(10.0f + delta, 0.0f, 20.0f)) << c.name;
        EXPECT_EQ(rig.records[0].mode[1], 10.0f) << c.name << ": other modes stay";
    }
    DifficultyRig rig(kinds);
    EXPECT_FLOAT_EQ(rig.values.abilityModifier(0.65f) * 100.0f - 50.0f, 6.0f) << "the project's curve at the top";
    EXPECT_FALSE(rig.manager.assessPlayer(rig.race, rig.players, 1, 0, 0, 0)) << "a computer player has no record";
    EXPECT_FALSE(rig.manager.assessPlayer(rig.race, rig.players, 0, 0, 8, 0)) << "past the eight modes";
}

// Checks the entry point for a whole race: which races are assessed at all, in what order the
// local players are taken, and what becomes of the restart count in each case.
TEST(AIDifficulty, ARaceIsAssessedOnceAndNotInATimeTrialOrAFixedRace)
{
    using namespace aidifficultytest;
    const int32_t kinds[12] = {C, P, C, P, C, C, C, C, C, C, C, C};
    struct Case {
        const char* name;
        int32_t raceMode;
        bool fixed;
        bool moved;
        // An assessed race and a time trial both clear the count, while a fixed-difficulty race
        // leaves it untouched.
        uint32_t restartsAfter;
    };
    const Case cases[] = {
        {"a race", 0, false, true, 0},
        {"a time trial: no assessment, the count clears", 8, false, false, 0},
        {"a fixed race: nothing, the count stays", 0, true, false, 2},
    };
    for (const Case& c : cases) {
        DifficultyRig rig(kinds);
        rig.race.raceMode = c.raceMode;
        rig.race.fixedDifficulty = c.fixed;
        // Two restarts make the divisor 2 x 2 = 4 for a positive score.
        rig.manager.onRestart();
        rig.manager.onRestart();
        rig.players[1].position = 0;
        rig.players[3].position = 11;
        rig.players[3].hits = 30; // counted as 10
        rig.manager.assessRace(rig.race, rig.players);
        EXPECT_EQ(rig.manager.getRestartCount(), c.restartsAfter) << c.name;
        // When no assessment is due the history must still be exactly its initial 0, and the score
        // checks below do not apply.
        if (!c.moved) {
            EXPECT_EQ(rig.records[1].history, 0.0f) << c.name;
            continue;
        }
        // Player 1: (25 + 70/70) / (2 x 2); player 3: 0 + 1 - 10 (sees player 1's record already moved).
        EXPECT_FLOAT_EQ(rig.records[1].history, 26.0f / 4.0f) << c.name;
        // Players are assessed in slot order, so slot 3 already sees slot 1's raised ability. An
        // unmoved record would add exactly 70 / 70 and give -9, which the lower bound excludes.
        // The score is negative, so the restarts do not divide it.
        EXPECT_LT(rig.records[3].history, -8.0f) << c.name;
        EXPECT_GT(rig.records[3].history, -9.0f) << c.name;
    }
}

// The shared figure is the record's global plus its mode figure, rounded and held within 0 to 127.
// It is first checked on the records alone, then as the input of an online assessment.
TEST(AIDifficulty, EachLocalPlayerSharesItsAbilityForTheModeAsAByte)
{
    using namespace aidifficultytest;
    const int32_t kinds[12] = {P, C, R, P, E, E, E, E, E, E, E, E};
    struct Case {
        const char* name;
        float global, mode;
        int32_t raceMode;
        bool shared;
        int8_t value;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"global plus the mode's offset", 60.0f, 10.0f, 0, true, 70},
        {"rounded", 60.4f, 10.2f, 0, true, 71},
        {"the mode of the race mode (Refuel reads mode 4)", 50.0f, 3.0f, 2, true, 53},
        {"past a byte: 127", 130.0f, 20.0f, 0, true, 127},
        {"below nothing: 0", -30.0f, 0.0f, 0, true, 0},
        {"not a number: 0", nan, 10.0f, 0, true, 0},
        {"a time trial shares nothing", 60.0f, 10.0f, 8, false, 0},
    };
    for (const Case& c : cases) {
        DifficultyRig rig(kinds);
        rig.race.raceMode = c.raceMode;
        rig.records[0].global = c.global;
        // A race mode is not itself an index into the record: race mode 2 reads entry 4. The
        // figure is written where the code under test should look, so reading entry 2 would miss
        // the 3 and not give 53.
        rig.records[0].mode[AIDifficultyManager::modeOf(c.raceMode) == 4 ? 4 : 0] = c.mode;
        AIDifficultyManager::shareAbilities(rig.race, rig.players);
        EXPECT_EQ(rig.records[0].hasSharedAbility, c.shared) << c.name;
        EXPECT_EQ(rig.records[0].sharedAbility, c.value) << c.name;
        EXPECT_EQ(rig.records[3].hasSharedAbility, c.shared) << c.name << ": every local player";
        EXPECT_FALSE(rig.records[2].hasSharedAbility) << c.name << ": a remote player's comes from its machine";
    }
    // Online, the assessment counts what the other players shared: player 3's 70 for player 0.
    DifficultyRig rig(kinds);
    AIDifficultyManager::shareAbilities(rig.race, rig.players);
    rig.race.online = true;
    // Copies each record's shared byte into the slot's player entry, which is where the online
    // assessment finds what the others shared.
    for (uint32_t i = 0; i < 12; ++i) {
        rig.players[i].hasSharedAbility = rig.records[i].hasSharedAbility;
        rig.players[i].sharedAbility = rig.records[i].sharedAbility;
    }
    rig.records[3].global = 0.0f; // what it holds now is not what it shared
    ASSERT_TRUE(rig.manager.assessPlayer(rig.race, rig.players, 0, 3, 0, 0));
    // Using slot 3's current record would give 10 / 70 for the field, since its global is now 0.
    // Only the shared 70 gives the full point and a history of 13.
    EXPECT_FLOAT_EQ(rig.records[0].history, 12.0f + 70.0f / 70.0f) << "fourth's 12 points and the field at 70/70";
    // A reset record keeps the byte it shared.
    rig.records[3].reset();
    EXPECT_TRUE(rig.records[3].hasSharedAbility);
    EXPECT_EQ(rig.records[3].sharedAbility, 70);
}

TEST(AIDifficulty, TheDebugTableListsComputerAndLocalPlayersByPlace)
{
    using namespace aidifficultytest;
    const int32_t kinds[12] = {P, C, R, C, E, E, E, E, E, E, E, E};
    DifficultyRig rig(kinds);
    // Places count from 0, so slot 1 leads. The table keeps its lines in slot order and shows the
    // place through the height: 0.7 for the leader and 0.05 less for each place, which puts place
    // 2 at 0.6.
    const int32_t places[4] = {2, 0, 1, 3};
    for (uint32_t i = 0; i < 4; ++i) {
        rig.players[i].hasKart = true;
        rig.players[i].racePosition = places[i];
    }
    // A computer player's line takes its ability from this field, while a local player's A figure
    // is the sum from its record, here 60 + 12 = 72.
    rig.players[1].driverAbility = 72.5f;
    rig.records[0].history = -3.0f;
    rig.race.raceMode = 1; // Elimination: difficulty mode 2
    rig.records[0].mode[2] = 12.0f;
    AIDifficultyManager::DebugLine lines[AIDifficultyManager::kDebugLines];
    ASSERT_EQ(rig.manager.formatDebugTable(rig.race, rig.players, lines), 7u) << "four headings, no remote player";
    EXPECT_STREQ(lines[0].text, "--- DDS --- ");
    EXPECT_STREQ(lines[2].text, "RM=Race Mode; AHV=Assesment History Value");
    EXPECT_FLOAT_EQ(lines[3].y, 0.75f);
    EXPECT_STREQ(lines[4].text, "Pl Kart [0] - A(72.00) G(60.00) RM(12.00) AHV(-3.00)");
    EXPECT_FLOAT_EQ(lines[4].y, 0.6f) << "third place";
    EXPECT_STREQ(lines[5].text, "AI Kart [1] - A(72.50) ");
    EXPECT_FLOAT_EQ(lines[5].y, 0.7f) << "the leader at the top";
    EXPECT_STREQ(lines[6].text, "AI Kart [3] - A(0.00) ");
}

namespace {

// The trace hook is a plain function without a context pointer, so what it captures has to live at
// file scope.
std::vector<std::string> g_aiConsoleLines;

void captureAIConsole(const char* channel, const char* message)
{
    // Other channels also pass through the hook. Without the filter their messages could be taken
    // for a command's last line.
    if (std::strcmp(channel, "CONSOLE") == 0)
        g_aiConsoleLines.push_back(message);
}

// The manager with the console: slot 0 a local player, the others computer players.
struct ConsoleRig : aitest::ProjectAITuning {
    ConsoleRig()
    {
        world.reloadValues();
        manager.setWorldSystem(&world);
        // The console is shared by the whole process and may already be up. The rig remembers
        // whether it started it, so that it shuts down only its own.
        ownConsole = !qevo::QeDebugConsole::isInitialised();
        if (ownConsole)
            qevo::QeDebugConsole::initialise();
        heaps.setUp({"AI_SYSTEM"});
        manager.setMemoryContexts(&heaps.table);
        ok = manager.initialise() == qevo::QE_OK;
        manager.setSlotLookup(&ConsoleRig::slot, this);
        manager.setRaceFlow(&flow);
        previous = qevo::qeSetTraceHook(&captureAIConsole);
    }
    ~ConsoleRig()
    {
        // The hook goes back first, so nothing traced during the shutdown is captured. The manager
        // is shut down while the console still exists.
        qevo::qeSetTraceHook(previous);
        manager.shutdown();
        if (ownConsole)
            qevo::QeDebugConsole::shutdown();
    }
    static AIKartSlot slot(void* self, uint32_t i)
    {
        ConsoleRig& rig = *static_cast<ConsoleRig*>(self);
        rig.players[i].setKind(i == 0 ? Player::eTypeProfile : Player::eTypeAI);
        // The karts are small aligned blocks whose addresses serve as identities. Nothing may read
        // a Kart through them.
        return AIKartSlot{reinterpret_cast<Kart*>(rig.karts[i]), int32_t(rig.players[i].getKind()), &rig.players[i]};
    }
    // The command's code and its last console line.
    qevo::QEerrno run(const char* line, std::string* last = nullptr)
    {
        // Cleared before each command, so the last line can only come from this one; a command
        // that prints nothing yields an empty string.
        g_aiConsoleLines.clear();
        const qevo::QEerrno code = qevo::QeDebugConsole::execute(line);
        if (last != nullptr)
            *last = g_aiConsoleLines.empty() ? "" : g_aiConsoleLines.back();
        return code;
    }

    // Declared ahead of the manager and the world, and so destroyed after them, because both may
    // still refer to the heap table.
    gametest::GameSystemTestHeaps heaps;
    alignas(16) char karts[12][16] = {};
    Player players[12];
    AIWorldSystem world; // the difficulty values
    RaceFlowSystem flow; // "aiddsfinish" finishes its race
    AIManagerSystem manager;
    qevo::QeTraceHook previous = nullptr;
    bool ownConsole = false;
    bool ok = false;
};

} // namespace

// One rig serves the whole transcript, so the order of commands matters. The tuning option set
// early on, for instance, still decides which drivers aistart switches on near the end.
TEST(AIDebugCommands, ATranscriptOfTheCommandsAndTheirRejections)
{
    ConsoleRig rig;
    ASSERT_TRUE(rig.ok);
    std::string last;
    // Driver control.
    EXPECT_EQ(rig.run("aicontrol 12", &last), qevo::QE_EDOOFUS);
    EXPECT_EQ(last, "Failed\n");
    EXPECT_EQ(rig.run("aicontrol 0", &last), qevo::QE_OK);
    EXPECT_EQ(last, "Succeeded\n");
    EXPECT_TRUE(rig.manager.isDriverActive(0));
    EXPECT_EQ(rig.run("aicontrol 0"), qevo::QE_OK);
    EXPECT_FALSE(rig.manager.isDriverActive(0)) << "given twice: off again";
    EXPECT_EQ(rig.run("aicontrol"), qevo::QE_EDOOFUS) << "no index";
    // Abilities.
    EXPECT_EQ(rig.run("aiddssetability 101"), qevo::QE_EDOOFUS);
    EXPECT_FALSE(rig.manager.getDebugOptions().overrideDDSSet) << "nothing changed";
    EXPECT_EQ(rig.run("aiddssetability 100"), qevo::QE_OK);
    // No allocation is asked for here: the command itself already set every driver, slot 0
    // included.
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(rig.manager.getDriver(i)->abilities[0], 100.0f) << i;
    rig.players[0].difficulty.global = 0.0f;
    rig.manager.allocateAbilities();
    EXPECT_EQ(rig.manager.getDriver(5)->abilities[0], 100.0f) << "later allocations use the override";
    EXPECT_EQ(rig.run("aidebugreset"), qevo::QE_OK);
    EXPECT_EQ(rig.run("aiddsrestoreability"), qevo::QE_OK);
    EXPECT_EQ(rig.manager.getDebugOptions().overrideDDS, 0.5f);
    EXPECT_FALSE(rig.manager.getDebugOptions().overrideDDSSet);
    EXPECT_NE(rig.manager.getDriver(5)->abilities[0], 0.5f) << "the 0.5 is unused";
    // Options.
    EXPECT_EQ(rig.run("aisetdebugoption wet 0"), qevo::QE_OK);
    EXPECT_TRUE(rig.manager.getDebugOptions().testWet) << "wet turns the wet test on whatever the value";
    EXPECT_EQ(rig.run("aisetdebugoption tuning 1"), qevo::QE_OK);
    EXPECT_TRUE(rig.manager.isTuneMode());
    EXPECT_EQ(rig.run("aisetdebugoption rain 1"), qevo::QE_EDOOFUS);
    EXPECT_EQ(rig.run("aisetdriverdebug 3 pitlane 1"), qevo::QE_OK);
    EXPECT_TRUE(rig.manager.getDebugOptions().drivers[3].pitlane);
    EXPECT_EQ(rig.run("aisetdriverdebug 12 pitlane 1", &last), qevo::QE_EDOOFUS) << "index past the drivers";
    EXPECT_EQ(last, "Failed\n");
    EXPECT_EQ(rig.run("aisetdriverdebug -1 pitlane 1"), qevo::QE_EDOOFUS);
    EXPECT_EQ(rig.run("aisetdriversdebug mainSpline 1"), qevo::QE_OK);
    EXPECT_TRUE(rig.manager.getDebugOptions().drivers[11].mainSpline);
    EXPECT_EQ(rig.run("aidebugspeed 12.5"), qevo::QE_OK);
    EXPECT_EQ(rig.manager.getDebugOptions().drivers[7].speedLimit, 12.5f);
    EXPECT_EQ(rig.run("aipealdebug"), qevo::QE_EDOOFUS) << "always fails";
    // Difficulty records.
    rig.players[0].difficulty.reset();
    rig.flow.setFlowState(RaceFlowSystem::eRaceRunning);
    // The command counts places from 1, then takes hits and mode. Each of these rejections must
    // leave both the record and the running race as they were.
    EXPECT_EQ(rig.run("aiddsfinish 0 0 0 0"), qevo::QE_EDOOFUS) << "position 0 would read before the first place";
    EXPECT_EQ(rig.run("aiddsfinish 0 1 0 8"), qevo::QE_EDOOFUS) << "mode past the record's eight";
    EXPECT_EQ(rig.run("aiddsfinish 12 1 0 0"), qevo::QE_EDOOFUS);
    EXPECT_EQ(rig.run("aiddsfinish 1 1 0 0"), qevo::QE_EDOOFUS) << "a computer player";
    EXPECT_EQ(rig.players[0].difficulty.history, 0.0f) << "nothing changed";
    EXPECT_EQ(rig.flow.getState(), RaceFlowSystem::eRaceRunning) << "nor the race";
    EXPECT_EQ(rig.run("aiddsfinish 0 1 0 0"), qevo::QE_OK);
    EXPECT_GT(rig.players[0].difficulty.history, 0.0f) << "first place scores";
    EXPECT_EQ(rig.flow.getState(), RaceFlowSystem::eRaceFinished) << "the race is force-finished";
    // Outside a running race the figures are still assessed, and the flow is left as it is.
    rig.flow.setFlowState(RaceFlowSystem::eRaceInactive);
    const float before = rig.players[0].difficulty.history;
    EXPECT_EQ(rig.run("aiddsfinish 0 12 5 0"), qevo::QE_OK);
    EXPECT_LT(rig.players[0].difficulty.history, before) << "last place after five hits";
    EXPECT_EQ(rig.flow.getState(), RaceFlowSystem::eRaceInactive);
    EXPECT_EQ(rig.run("aiddsreset 0"), qevo::QE_OK);
    EXPECT_EQ(rig.players[0].difficulty.global, 60.0f);
    EXPECT_EQ(rig.players[0].difficulty.history, 0.0f);
    EXPECT_EQ(rig.run("aisetplayerability 0 131 10"), qevo::QE_EDOOFUS) << "global past 130";
    EXPECT_EQ(rig.run("aisetplayerability 0 50 21"), qevo::QE_EDOOFUS) << "mode past 20";
    EXPECT_EQ(rig.run("aisetplayerability 0 -1 10"), qevo::QE_EDOOFUS);
    EXPECT_EQ(rig.players[0].difficulty.global, 60.0f) << "nothing changed";
    EXPECT_EQ(rig.run("aisetplayerability 1 50 5"), qevo::QE_EDOOFUS) << "a computer player";
    // Both figures are exactly at their upper limits, which are still accepted, and the mode
    // figure goes into the record's last entry too.
    EXPECT_EQ(rig.run("aisetplayerability 0 130 20"), qevo::QE_OK);
    EXPECT_EQ(rig.players[0].difficulty.global, 130.0f);
    EXPECT_EQ(rig.players[0].difficulty.mode[7], 20.0f);
    EXPECT_EQ(rig.run("aiddsdebug"), qevo::QE_OK);
    EXPECT_TRUE(rig.manager.getDifficulty().displayDebug);
    EXPECT_EQ(rig.run("aistart"), qevo::QE_OK);
    EXPECT_TRUE(rig.manager.isDriverActive(0)) << "tuning on: driver 0 alone";
    EXPECT_FALSE(rig.manager.isDriverActive(4));
    EXPECT_EQ(rig.run("aisetdebugoption tuning 0"), qevo::QE_OK);
    EXPECT_EQ(rig.run("aistart"), qevo::QE_OK);
    EXPECT_TRUE(rig.manager.isDriverActive(4));
    EXPECT_EQ(rig.run("aistop", &last), qevo::QE_OK);
    EXPECT_FALSE(rig.manager.isDriverActive(4));
    EXPECT_EQ(rig.run("aistop now"), qevo::QE_EDOOFUS) << "an argument too many";
    EXPECT_EQ(rig.run("aireset 2"), qevo::QE_EDOOFUS) << "no driver follows a line";
}

namespace {
// Has the layout of the enter message: a header, then the pointer to the race manager.
struct FixedRaceEnterRecord {
    GameMessageHeader header;
    const RaceManagerSystem* raceManager;
};
} // namespace

// The race set-up's fixed difficulty reaches the manager at enter: every computer driver races at
// full ability whatever the player's record says, and the finish assesses nothing.
TEST(AIDifficulty, AFixedDifficultyRaceKeepsEveryDriverAtFullAbilityAndAssessesNothing)
{
    struct Case {
        bool fixed;
        bool allAtFull;
        bool assessed;
    } const cases[] = {{true, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        ConsoleRig rig;
        ASSERT_TRUE(rig.ok);
        rig.players[0].difficulty.reset();
        // A global of 20 keeps the ordinary spread well short of 100, so that eleven drivers at
        // full ability can only come from the fixed setting.
        rig.players[0].difficulty.global = 20.0f;
        RaceManagerSystem race;
        race.fixedDifficulty = c.fixed;
        FixedRaceEnterRecord record{{0, sizeof(FixedRaceEnterRecord)}, &race};
        // The manager takes the setting over from the race at enter, so this must come before the
        // allocation. The finish message later carries no record and relies on what was kept.
        rig.manager.onRaceFlowEnter(&record.header);
        rig.manager.allocateAbilities();
        uint32_t atFull = 0;
        for (uint32_t i = 1; i < 12; ++i)
            atFull += rig.manager.getDriver(i)->abilities[0] == 100.0f && rig.manager.getDriver(i)->abilities[1] == 100.0f;
        // Compares two truths rather than two counts: the ordinary race only needs some driver
        // below 100, not a certain number of them.
        EXPECT_EQ(atFull == 11, c.allAtFull) << "fixed " << c.fixed << ": " << atFull << " drivers at 100";
        rig.manager.onRaceFlowFinished(nullptr); // slot 0 first
        EXPECT_EQ(rig.players[0].difficulty.history != 0.0f, c.assessed) << "fixed " << c.fixed;
        EXPECT_EQ(rig.players[0].difficulty.global != 20.0f, c.assessed) << "fixed " << c.fixed;
    }
}
