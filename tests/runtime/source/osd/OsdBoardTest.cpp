// The HUD's race-wide boards over a scripted race of local and computer drivers: the live-position
// column (ranking, slots, moves, score changes, team rows) and the progress bar (markers, lap
// share, statuses, depth, the ghost), with the controls that read them.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/QeConfig.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameMessage.h"
#include "gameplay/race/RaceEventMessages.h"
#include "kart/module/KartMessages.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/controls/OsdControlsMessages.h"
#include "osd/controls/OsdControlsPills.h"
#include "osd/controls/OsdControlsRace.h"
#include "osd/controls/OsdControlsScoring.h"
#include "osd/controls/OsdControlsTeam.h"
#include "osd/elements/OsdElementsBoard.h"
#include "osd/elements/OsdElementsScoring.h"
#include "osd/elements/OsdElementsStandings.h"
#include "osd/elements/OsdElementsTeam.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/osd/OsdModuleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Named, since the unity build joins this file's anonymous namespace with its neighbours'.
namespace hud_board_test {

using namespace game;
using namespace qevo;

// Mode numbers as raceMode() reports them. Modes 1, 2, 3 and 7 have no constant here and appear as
// bare numbers in the test tables below.
constexpr int32_t kRace = 0, kGates = 5, kTotalRacing = 6, kTimeTrial = 8;
// One frame at 60 frames a second. Tests that need an exact elapsed time pass their own step to
// update() instead.
constexpr float kStep = 1.0f / 60.0f;

// Local players first (quadrants 0..), then computer drivers; every driver in the race manager's
// slot of its index.
class BoardRace final : public OsdRaceView {
public:
    int32_t raceFlowState() const override { return flow; }
    uint32_t localPlayerCount() const override { return locals; }
    // Relies on the local players lying first in `drivers`, so a quadrant is also an index there.
    // Tests that write `locals` directly must keep it no larger than drivers.size(), because only
    // `locals` is compared.
    Player* localPlayer(uint32_t q) const override { return q < locals ? drivers[q].get() : nullptr; }
    int32_t raceMode() const override { return mode; }
    int32_t startLightStep() const override { return -1; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return lap; }
    int32_t lapCount() const override { return laps; }
    // Reads the fixed array and not `drivers`, so a slot below 12 answers even when no driver was
    // added for it. Anything outside 0 to 11 gives -1.
    int32_t racePosition(int32_t q) const override { return q >= 0 && q < 12 ? raceData[q].racePosition : -1; }
    bool parTimesMs(uint32_t out[3]) const override
    {
        std::copy(parMs, parMs + 3, out);
        return true;
    }
    uint32_t timeTrialLeaderboard(OsdLeaderboardEntry* out, uint32_t capacity) const override
    {
        // The count is cut to the caller's capacity before the copy, so a short buffer receives
        // the first entries only. The entries go out in the order the test listed them, unsorted.
        const uint32_t count = std::min(uint32_t(board.size()), capacity);
        std::copy(board.begin(), board.begin() + count, out);
        return count;
    }
    Player* participant(uint32_t slot) const override { return slot < drivers.size() ? drivers[slot].get() : nullptr; }
    uint32_t teamCount() const override { return teams; }
    // Membership is looked up in each driver's race data on every call, so a test may assign
    // teamIndex after start() and the next query sees it. Members beyond the capacity are left
    // out, and the others keep their slot order.
    uint32_t teamMembers(uint32_t team, Player** out, uint32_t capacity) const override
    {
        uint32_t count = 0;
        for (const auto& driver : drivers) {
            if (driver->raceData->teamIndex == int32_t(team) && count < capacity)
                out[count++] = driver.get();
        }
        return count;
    }
    int32_t scoreLimit() const override { return limit; }
    float raceTime() const override { return clock; }
    float eliminationCountdown() const override { return countdown; }
    int32_t kartsRemaining() const override { return remaining; }
    float trackLength() const override { return 1000.0f; }
    // The output is written even when the result is false, so a caller has to go by the result. A
    // negative distance stands for no ghost, while 0 is a ghost on the line.
    bool ghostDistance(float* out) const override
    {
        *out = ghost;
        return ghost >= 0.0f;
    }
    // Compares addresses, so the default null king matches no driver.
    bool isKingOfScreen(const Player& player) const override { return &player == king; }
    // Knows a single corner at a time. For any other id both outputs stay untouched. A true result
    // can still carry a null owner, which is a corner that nobody holds.
    bool corner(int32_t id, const char** name, const Player** owner) const override
    {
        if (id != cornerId)
            return false;
        *name = "corner";
        *owner = cornerOwner;
        return true;
    }
    // Only the pictured driver has a picture. Its number 7 is what the team icon test later finds
    // in the name "GamerPics.7".
    int32_t gamerPicture(const Player& player) const override { return &player == pictured ? 7 : -1; }
    bool playerName(const Player& player, char* out, uint32_t capacity) const override
    {
        std::snprintf(out, capacity, "Driver%u", unsigned(player.slotIndex));
        return true;
    }
    bool powerupsEnabled() const override { return powerups; }
    // The name alone decides the result: both outputs are written even when it is null and the
    // answer is false. The key may also name a text that `texts` does not hold, which the fallback
    // test uses.
    bool raceModifierOf(const Player&, const char** name, const char** labelKey) const override
    {
        *name = modifierName;
        *labelKey = modifierKey;
        return modifierName != nullptr;
    }
    // Returns a pointer into `texts`, so it is good only until a test replaces or clears that
    // list. An unknown key gives null, which is how the tests reach the fallbacks to the key or
    // the name.
    const char* localise(const char* key) const override
    {
        for (const auto& entry : texts) {
            if (entry.first == key)
                return entry.second.c_str();
        }
        return nullptr;
    }

    // Appends drivers but numbers them from 0 each time, so a test that starts a second race must
    // empty `drivers` first or slots and indices no longer agree. `total` may be at most 12, the
    // size of raceData. Race positions begin in slot order: driver 0 leads.
    void addDrivers(uint32_t localCount, uint32_t total)
    {
        locals = localCount;
        for (uint32_t i = 0; i < total; ++i) {
            // Each Player lives in its own allocation, so raw pointers such as `king` and
            // `pictured` stay good while the vector grows.
            auto player = std::make_unique<Player>(i < localCount ? Player::eTypeProfile : Player::eTypeAI);
            if (i < localCount)
                player->setLocalIndex(int32_t(i));
            player->slotIndex = i;
            // The driver points into this object's array, so the race view has to outlive its use.
            // Tests change lap, team or score through raceData and the driver sees it at once.
            player->raceData = &raceData[i];
            raceData[i].racePosition = int32_t(i);
            drivers.push_back(std::move(player));
        }
    }
    void setScore(uint32_t driver, int32_t score) { raceData[driver].applyReceivedScores(score, nullptr, 0); }

    std::vector<std::unique_ptr<Player>> drivers;
    // Stays in place when `drivers` is cleared. A second start() resets only racePosition, so
    // scores, laps, teams and the finished flag carry over to the next table case unless that case
    // writes them again.
    PlayerRaceData raceData[12];
    uint32_t locals = 0;
    // The tests use 2 for a running race and 3 for one that has ended. The default of 2 lets a
    // module made by start() run its race boards at once.
    int32_t flow = 2;
    int32_t mode = kTotalRacing;
    int32_t laps = 3;
    uint32_t teams = 0;
    int32_t limit = 0;
    float ghost = -1.0f;
    const Player* king = nullptr;
    int32_t cornerId = -1;
    const Player* cornerOwner = nullptr;
    const Player* pictured = nullptr;
    int32_t lap = 1;
    float clock = 0.0f;
    // Negative while no elimination is due. The right pill then shows "--.--" in place of a time.
    float countdown = -1.0f;
    int32_t remaining = 0;
    bool powerups = true;
    const char* modifierName = nullptr;
    const char* modifierKey = nullptr;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<OsdLeaderboardEntry> board;
    uint32_t parMs[3] = {90000, 80000, 70000}; // bronze, silver, gold
};

// Gives each test a fresh scripted race and the module that reads it. A test sets up `race`, calls
// start(), changes the race data and calls module->update() to let the elements read it again.
// Where the mode or the number of local players changes in the middle of a test, most tests wrap
// the change in deactivate() and activate(), so that the elements start anew under it.
class hud_board : public osdtest::OsdModuleFixture {
protected:
    // The drivers go in before the module is made, so the module finds a filled race from its
    // first query. Calling it again in one test needs module.reset() and an emptied driver list
    // beforehand.
    void start(uint32_t locals, uint32_t total)
    {
        race.addDrivers(locals, total);
        ASSERT_NO_FATAL_FAILURE(makeModule(&race));
    }
    // The cast is unchecked and rests on the element id matching the type. The reference belongs
    // to the current module and ends with module.reset().
    OsdElementLivePosition& column(uint32_t quadrant = 0)
    {
        return *static_cast<OsdElementLivePosition*>(module->getElement(OsdModule::kLivePosition, quadrant));
    }
    ProgressBarRecord& bar() { return module->getProgressBar()->record; }
    // The layout's slot nodes: slot s stands at (0, -s, 0).
    void placeSlots(LivePositionRecord& record)
    {
        // Row 3 of a transform holds the translation. With slots one unit apart downwards, a row's
        // expected y is simply its slot number negated, for example -2 in slot 2. All the known
        // flags are set as well, since the column places no row until every slot is known.
        for (uint32_t s = 0; s < LivePositionRecord::kSlots; ++s) {
            record.slots[s] = OsdTransform{};
            record.slots[s].m[3][1] = -float(s);
            record.slotKnown[s] = 1;
        }
    }

    BoardRace race;
};

// ---- Live positions

TEST(hud_board_Slots, TheThreeSlotsUnderTheLeaderFollowThePlayer)
{
    // Each case gives the number of rows, the player's position and the position each slot should
    // show, with -1 for an empty slot. Slot 0 is the leader. The other three take consecutive
    // positions from one ahead of the player, held between 1 and rows - 3, with 1 winning if they
    // cross. Six rows and position 3 start at 2, giving 2, 3, 4; five rows and position 4 would
    // start at 3 but are held at 2.
    const struct {
        uint32_t rows, own;
        int32_t slots[4];
    } cases[] = {
        {3, 2, {0, 1, 2, -1}}, // the player last of three: slot 3 shows nothing
        {5, 4, {0, 2, 3, 4}},  // last of five: the last three positions
        {5, 0, {0, 1, 2, 3}},  // the leader
        {5, 1, {0, 1, 2, 3}},
        {6, 3, {0, 2, 3, 4}}, // mid-field: one ahead, the player, one behind
        {1, 0, {0, -1, -1, -1}},
        {0, 0, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        int32_t slots[4];
        livePositionVisibleSlots(c.rows, c.own, slots);
        for (uint32_t s = 0; s < 4; ++s)
            EXPECT_EQ(slots[s], c.slots[s]) << c.rows << " rows, player at " << c.own << ", slot " << s;
    }
    // Five rows with the player last: position 1 lies between the leader and slot 1's position 2.
    const int32_t lastOfFive[4] = {0, 2, 3, 4};
    // This is the reverse lookup, from a position to its slot. A shown position gets its index in
    // the list, so 3 gives slot 2. One hidden just behind the leader gets 4, the first slot
    // outside the visible four.
    EXPECT_EQ(livePositionSlotOf(1, lastOfFive), 4);
    EXPECT_EQ(livePositionSlotOf(3, lastOfFive), 2);
    const int32_t midOfEight[4] = {0, 3, 4, 5};
    EXPECT_EQ(livePositionSlotOf(2, midOfEight), 4);
    // Position 7 lies below the visible window, so it does not share slot 4 with the positions
    // hidden behind the leader. It keeps its own number as its slot.
    EXPECT_EQ(livePositionSlotOf(7, midOfEight), 7);
}

TEST_F(hud_board, TheColumnRanksByScoreAndWaitsForEverySlotNode)
{
    start(1, 5);
    const int32_t scores[] = {2, 7, 7, 0, 9}; // the player (row 0) ties with nobody
    for (uint32_t d = 0; d < 5; ++d)
        race.setScore(d, scores[d]);
    LivePositionRecord& record = column().record;
    module->update(kStep);
    EXPECT_EQ(record.phase, 1u) << "Total Racing starts the column";
    EXPECT_EQ(record.rows[0].active, 0) << "no slot placed yet: the rows stay as they are";
    // The bound is one short on purpose: seven of the eight flags are set and the last slot stays
    // unknown, so the next update must still leave the rows alone.
    for (uint32_t s = 0; s + 1 < LivePositionRecord::kSlots; ++s)
        record.slotKnown[s] = 1;
    module->update(kStep);
    EXPECT_EQ(record.rows[0].active, 0) << "seven of eight slots are not enough";
    placeSlots(record);
    module->update(kStep);
    const uint8_t positions[] = {3, 1, 2, 4, 0}; // 9, then the two 7s by participant index, 2, 0
    for (uint32_t r = 0; r < 5; ++r)
        EXPECT_EQ(record.rows[r].position, positions[r]) << r;
    EXPECT_EQ(record.ownRow, 0);
    EXPECT_EQ(record.rows[5].active, 0);
    // The player fourth of five: slots show 0, then 2, 3, 4; position 1 moves off between.
    EXPECT_EQ(record.rows[4].slot, 0);
    // Row 1 holds position 1, which the slots 0, 2, 3, 4 skip. It goes to slot 4, outside the
    // visible ones, and its opacity is therefore checked to be 0 below.
    EXPECT_EQ(record.rows[1].slot, 4);
    // The player stands at position 3, the third entry of 0, 2, 3, 4, so the row sits in slot 2
    // and its y is -2.
    EXPECT_EQ(record.rows[0].slot, 2);
    EXPECT_FLOAT_EQ(record.rows[0].screenPosition[1], -2.0f) << "no transition time: at the slot at once";
    EXPECT_FLOAT_EQ(record.rows[1].opacity, 0.0f);
    EXPECT_FLOAT_EQ(record.rows[4].scale, 1.2f) << "the leader's slot is larger";
}

TEST_F(hud_board, ARowGlidesToItsNewSlotInTheTransitionTime)
{
    start(1, 3);
    tuning().liveTransitionTime = 1.0f;
    LivePositionRecord& record = column().record;
    placeSlots(record);
    // Driver 1 leads with 5 points. The player ties with driver 2 at 0 and ranks ahead of it
    // through the lower index, so the player starts in slot 1.
    race.setScore(1, 5);
    module->update(kStep); // phase 1 and the first placing
    // Sixty frames are one second, the whole transition time, so any move begun by the first
    // placing is over before the glide under test starts.
    for (int i = 0; i < 60; ++i)
        module->update(kStep);
    ASSERT_EQ(record.rows[0].slot, 1);
    EXPECT_NEAR(record.rows[0].screenPosition[1], -1.0f, 1e-4f);
    race.setScore(0, 9); // the player takes the lead
    // Half of the one-second move from slot 1 to slot 0. Both y (from -1 to 0) and scale (from 1.0
    // to the leader's 1.2) are blended linearly, which gives -0.5 and 1.1.
    module->update(0.5f);
    EXPECT_EQ(record.rows[0].slot, 0);
    EXPECT_NEAR(record.rows[0].screenPosition[1], -0.5f, 1e-4f) << "halfway after half the time";
    EXPECT_NEAR(record.rows[0].scale, 1.1f, 1e-4f);
    // Only half a second of the move is left, so this step is longer than needed. The row must
    // stop on the slot and not run past it.
    module->update(0.75f);
    EXPECT_FLOAT_EQ(record.rows[0].screenPosition[1], 0.0f) << "there exactly when the time runs out";
    EXPECT_FLOAT_EQ(record.rows[0].moveLeft, 0.0f);
}

TEST_F(hud_board, ScoreChangesShowTheirSignAndFadeAfterTheirTime)
{
    start(1, 2);
    tuning().liveAlphaTransitionTime = 0.5f;
    LivePositionRecord& record = column().record;
    placeSlots(record);
    module->update(kStep);
    OsdControlLivePosition group(&owner);
    OsdControlLivePositionObject object(&owner);
    OsdControlLivePositionText gain(&owner), second(&owner), score(&owner);
    // The record is handed to the group directly, with no data binding. The row object finds it
    // through its parent, so the parent has to be set before object.update() looks up the row.
    group.record = &record; // as the bound group control keeps it
    object.setParent(&group);
    // The number in the context counts from 1: "pos01" is rows[0], and "pos09" further down is
    // rows[8], which two drivers leave inactive.
    object.setContext(qeUIHashName("pos01"));
    object.update(kStep);
    ASSERT_EQ(object.row, &record.rows[0]);
    // The digit picks one of the row's change records, so two changes that overlap in time can be
    // shown side by side.
    gain.setContext(qeUIHashName("increase0Text"));
    second.setContext(qeUIHashName("increase1Text"));
    score.setContext(qeUIHashName("scoreText"));
    for (OsdControlLivePositionText* text : {&gain, &second, &score})
        text->setParent(&object);
    auto textOf = [](const OsdControl& control) {
        char text[OsdControl::kMaxText + 1] = "?";
        return control.getText(text, sizeof(text)) ? std::string(text) : std::string("<none>");
    };
    EXPECT_EQ(textOf(gain), "") << "no change shows nothing";
    race.setScore(0, 3);
    module->update(kStep);
    EXPECT_EQ(textOf(gain), "+3");
    EXPECT_EQ(textOf(score), "3");
    // The score drops from 3 to 1. The +3 is still within its half second and holds record 0, so
    // the -2 has to go to record 1.
    race.setScore(0, 1);
    module->update(kStep);
    EXPECT_EQ(textOf(gain), "+3") << "a change keeps its record while it shows";
    EXPECT_EQ(textOf(second), "-2");
    // Longer than the 0.5 s fade time, so both records run out in this single step although they
    // began in different frames.
    module->update(0.6f);
    EXPECT_EQ(textOf(gain), "") << "past the fade time the record is free";
    EXPECT_EQ(textOf(second), "");
    object.setContext(qeUIHashName("pos09"));
    object.update(kStep);
    EXPECT_EQ(textOf(gain), "<none>") << "an inactive row has no change text";
    // Unlinks the controls from each other before they leave scope, the texts first and then the
    // object that was their parent.
    for (OsdControl* control : {static_cast<OsdControl*>(&gain), static_cast<OsdControl*>(&second),
                                static_cast<OsdControl*>(&score), static_cast<OsdControl*>(&object)})
        control->setParent(nullptr);
}

TEST_F(hud_board, TeamRowsSumTheirMembersAndTheColumnStaysIdleOutsideScoreModes)
{
    start(1, 6);
    race.teams = 3;
    // Drivers are dealt out in turn: team 0 gets drivers 0 and 3, team 1 gets 1 and 4, team 2 gets
    // 2 and 5. With each score equal to its driver's index the sums are 3, 5 and 7, so team 2
    // ranks first.
    for (uint32_t d = 0; d < 6; ++d) {
        race.raceData[d].teamIndex = int32_t(d % 3);
        race.setScore(d, int32_t(d));
    }
    LivePositionRecord& record = column().record;
    placeSlots(record);
    module->update(kStep);
    ASSERT_EQ(record.rows[2].active, 1);
    EXPECT_EQ(record.rows[3].active, 0) << "three teams, three rows";
    EXPECT_EQ(record.rows[0].score, 0 + 3);
    EXPECT_EQ(record.rows[2].score, 2 + 5);
    EXPECT_EQ(record.rows[2].position, 0);
    // In a team race a row stands for a team, so this is a team index. Driver 0 is in team 0.
    EXPECT_EQ(record.ownRow, 0) << "the player's team";

    // In these modes the column must not start, so its phase is still 0 after a frame. The mode
    // changes while the module is inactive, and the teams and scores from above stay set.
    for (const int32_t mode : {kRace, 1, 2, kTimeTrial}) {
        module->deactivate();
        race.mode = mode;
        module->activate();
        module->update(kStep);
        EXPECT_EQ(column().record.phase, 0u) << "mode " << mode;
    }
}

TEST_F(hud_board, TheLeadersRowPulsesPastNinetyFivePercentOfTheLimit)
{
    start(1, 2);
    race.limit = 20;
    LivePositionRecord& record = column().record;
    placeSlots(record);
    // The test against the limit is strict. 0.95 x 20 is 19, so a score of exactly 19 leaves the
    // text at its normal size.
    race.setScore(1, 19); // 19 is not above 19 (0.95 x 20)
    module->update(kStep);
    EXPECT_FLOAT_EQ(record.rows[1].textScale, 1.0f);
    race.setScore(1, 20);
    // The pulse starts from 0 in this frame, as the one before did not pulse. A step of 0.2 s
    // moves the phase to 0.5, which is 2.5 a second. The scale is then 1 + |cos 0.5| / 8, about
    // 1.11.
    module->update(0.2f);
    EXPECT_FLOAT_EQ(record.rows[1].pulsePhase, 0.5f);
    EXPECT_FLOAT_EQ(record.rows[1].textScale, 1.0f + std::fabs(std::cos(0.5f)) / 8.0f);
    EXPECT_FLOAT_EQ(record.rows[0].textScale, 1.0f);
}

// ---- Progress bar

TEST_F(hud_board, TheMarkerFollowsTheLapAndStaysAtTheEndAfterTheLastLapOfARace)
{
    // Progress is the share of the current lap: distance less lap x 1000 m, divided by 1000 m. Lap
    // 2 at 2500 m gives 500 / 1000 = 0.5. A negative result reads as 0, as in lap 2 at 1900 m, and
    // lap 0 counts as 0 whatever the distance. With three laps, lap 4 is past the end and pins a
    // race to 1, while Gates still gives 100 / 1000 = 0.1.
    const struct {
        int32_t mode;
        int32_t lap;
        float distance;
        float progress;
    } cases[] = {
        // The game's race distance is the lap counter's track lengths (1000 m) plus the distance
        // into the lap: the first lap runs from 1000 m.
        {kRace, 0, 980.0f, 0.0f},   // still on the grid, behind the line
        {kRace, 1, 1250.0f, 0.25f}, // a quarter into the first lap
        {kRace, 2, 2500.0f, 0.5f},  // half of the second
        {kRace, 4, 4100.0f, 1.0f},  // past the lap count: the end of the bar
        {kGates, 4, 4100.0f, 0.1f}, // Gates keeps the share of the lap
        {kRace, 2, 1900.0f, 0.0f},  // behind the lap's line reads as its start
    };
    for (const auto& c : cases) {
        // The old module goes before the players it may still refer to. After that start() can add
        // driver 0 again and build a module that begins in this case's mode.
        module.reset();
        race.drivers.clear();
        race.mode = c.mode;
        start(1, 1);
        race.raceData[0].lap = c.lap;
        race.raceData[0].raceDistance = c.distance;
        module->update(kStep);
        EXPECT_NEAR(bar().rows[0].progress, c.progress, 1e-5f) << c.mode << " lap " << c.lap << " at " << c.distance;
    }
}

TEST_F(hud_board, TwoLocalPlayersAreSmallHeadsOnTheSplitBar)
{
    start(2, 4);
    module->update(kStep);
    // With two local players neither gets the big head. Both are small heads, and the computer
    // drivers are dots. The single-player half at the end of the test checks the opposite.
    EXPECT_EQ(bar().rows[0].kind, kProgressSmallHead);
    EXPECT_EQ(bar().rows[1].kind, kProgressSmallHead);
    EXPECT_EQ(bar().rows[2].kind, kProgressAiDot);
    EXPECT_STREQ(bar().rows[2].headName, "AiDot.White");
    EXPECT_STREQ(bar().rows[1].arrowName, "TeamArrow.DarkYellow") << "the second local player's colour";
    EXPECT_EQ(bar().rows[4].active, 0);
    // The layout has a group for each form of the bar and both read the same state, so exactly one
    // of them is expected to show while the race runs.
    OsdControlProgressBar single(&owner), split(&owner);
    single.setContext(qeUIHashName("single"));
    split.setContext(qeUIHashName("split"));
    single.update(kStep);
    split.update(kStep);
    EXPECT_FALSE(shown(single));
    EXPECT_TRUE(shown(split));
    race.flow = 3;
    split.update(kStep);
    EXPECT_FALSE(shown(split)) << "only while the race runs";
    single.release();
    split.release();

    module->deactivate();
    // Only the view's count falls. Driver 1 is still in the race as a profile player, and the bar
    // must take its form from the count alone. The change is made while the module is inactive, so
    // activate() starts the bar with one local player.
    race.locals = 1;
    race.flow = 2;
    module->activate();
    module->update(kStep);
    EXPECT_EQ(bar().rows[0].kind, kProgressBigHead) << "one local player: the big head";
    EXPECT_STREQ(bar().rows[0].arrowName, "TeamArrow.Red");
}

TEST_F(hud_board, AComputerKingOfTheScreenShowsItsIconEveryOtherSecond)
{
    start(1, 3);
    race.king = race.drivers[2].get();
    // A reference into the live record, so each check below sees what the latest update wrote.
    const ProgressBarRow& row = bar().rows[2];
    module->update(0.5f);
    EXPECT_EQ(row.kind, kProgressAiDot) << "the plain status shows first";
    // The two half-second steps add up to the full second after which the list turns. From here
    // each whole second swaps the plain status and the crown: the icon at 1 s, the dot at 2 s, the
    // icon again at 3 s.
    module->update(0.5f); // one second: the statuses turn
    EXPECT_EQ(row.kind, kProgressSmallHead);
    EXPECT_STREQ(row.headName, "ProgressBarIcons.ProgressKos");
    module->update(1.0f);
    EXPECT_EQ(row.kind, kProgressAiDot);
    module->update(1.0f);
    EXPECT_EQ(row.kind, kProgressSmallHead);
    race.king = nullptr;
    // The crown is lost while its icon is showing. The status must leave the list at the next
    // update without waiting for the second to run out, and the second place in the list becomes
    // free.
    module->update(kStep);
    EXPECT_EQ(row.kind, kProgressAiDot) << "the status goes with the crown";
    EXPECT_EQ(row.statuses.ids[1], kStatusFree);
}

TEST(hud_board_Statuses, TheListKeepsThreeIdsPackedToTheFront)
{
    ProgressBarStatusList list;
    list.add(kStatusPlain);
    list.add(kStatusKingOfScreen);
    // A second plain status must not take a place. Were it added twice, the key holder would find
    // no room among the three.
    list.add(kStatusPlain);
    list.add(kStatusKeyHolder);
    EXPECT_EQ(list.ids[0], kStatusPlain);
    EXPECT_EQ(list.ids[1], kStatusKingOfScreen);
    EXPECT_EQ(list.ids[2], kStatusKeyHolder);
    // Rotation moves the shown id to the back: plain, king, key holder becomes king, key holder,
    // plain. Removing the king then closes the gap, leaving key holder, plain and a free place.
    list.rotate();
    EXPECT_EQ(list.ids[0], kStatusKingOfScreen);
    EXPECT_EQ(list.ids[2], kStatusPlain);
    // A value other than 0, so that the reset done by remove() can be seen.
    list.timer = 0.7f;
    list.remove(kStatusKingOfScreen);
    EXPECT_EQ(list.ids[0], kStatusKeyHolder);
    EXPECT_EQ(list.ids[1], kStatusPlain);
    EXPECT_EQ(list.ids[2], kStatusFree);
    EXPECT_FLOAT_EQ(list.timer, 0.0f) << "removing the shown status restarts its second";
}

TEST_F(hud_board, MarkersLieDeeperByPlaceAndALocalPlayerDeeperStill)
{
    start(1, 3);
    // The bar's start stays at its default, so a marker's x is progress x 10. All three drivers
    // are at 1500 m in lap 1, halfway along, and differ only in depth.
    bar().barEnd.m[3][0] = 10.0f;
    for (uint32_t d = 0; d < 3; ++d) {
        race.raceData[d].lap = 1;
        race.raceData[d].raceDistance = 1500.0f; // the first lap runs from one track length
    }
    module->update(kStep);
    OsdTransform local, second, third;
    progressBarPosition(bar(), bar().rows[0], &local);
    progressBarPosition(bar(), bar().rows[1], &second);
    progressBarPosition(bar(), bar().rows[2], &third);
    EXPECT_FLOAT_EQ(second.m[3][0], 5.0f) << "halfway along the bar";
    EXPECT_NEAR(second.m[3][2] - third.m[3][2], 0.01f, 1e-6f);
    // Depth starts at 0.12 for first place and drops 0.01 with each place: 0.11 for second, 0.10
    // for third. A local player gets 0.15 on top, enough to keep its marker apart from the
    // computer drivers at the same spot.
    EXPECT_NEAR(local.m[3][2], 0.12f + 0.15f, 1e-6f);
    EXPECT_NEAR(second.m[3][2], 0.11f, 1e-6f);
}

TEST_F(hud_board, TheGhostRowNeedsATimeTrialGhost)
{
    race.mode = kTimeTrial;
    start(1, 1);
    module->update(kStep);
    EXPECT_EQ(bar().rows[ProgressBarRecord::kGhostRow].active, 0) << "no ghost";
    OsdControlProgressBarSmallHead other(&owner);
    other.setContext(qeUIHashName("other"));
    OsdControlProgressBar group(&owner);
    group.record = &bar();
    other.setParent(&group);
    other.update(kStep);
    EXPECT_FALSE(shown(other));
    // The ghost's share comes straight from its distance over the track length, 250 / 1000 = 0.25,
    // with no lap counter involved.
    race.ghost = 250.0f;
    module->update(kStep);
    const ProgressBarRow& ghost = bar().rows[ProgressBarRecord::kGhostRow];
    EXPECT_EQ(ghost.active, 1);
    EXPECT_EQ(ghost.kind, kProgressSmallHead);
    EXPECT_FLOAT_EQ(ghost.progress, 0.25f);
    other.update(kStep);
    EXPECT_TRUE(shown(other));
    // `group` was declared after `other` and is destroyed first, so the child lets go of its
    // parent here.
    other.setParent(nullptr);
    // The ghost distance stays at 250, so the race mode is the only thing that can keep the row
    // inactive.
    race.mode = kRace;
    module->deactivate();
    module->activate();
    module->update(kStep);
    EXPECT_EQ(bar().rows[ProgressBarRecord::kGhostRow].active, 0) << "only in Time Trial";
}

// ---- Right pill

TEST_F(hud_board, TheRightPillShowsTheCounterOfItsRaceMode)
{
    // Each case reads one text of the pill by its context. The clock of 65.5 s formats as
    // 01:05.50, a countdown below zero as dashes, and a corner lap count of 150 is cut to the two
    // digits 99.
    const struct {
        int32_t mode;
        uint32_t teams;
        int32_t lap;
        float countdown;
        const char* context;
        const char* expect;
    } cases[] = {
        {kRace, 0, 2, -1.0f, "lap_time", "01:05.50"},
        {1, 0, 2, -1.0f, "elimination_countdown", "--.--"}, // no elimination runs
        {1, 0, 2, 12.5f, "elimination_countdown", "12.50"},
        {1, 0, 2, -1.0f, "elimination_count", "/7"},
        {kTotalRacing, 0, 1, -1.0f, "score_count", "4"},
        {kTotalRacing, 2, 1, -1.0f, "score_count", "9"}, // the team's: 4 + 5
        {kTotalRacing, 0, 1, -1.0f, "score_limit", "/20"},
        {7, 0, 150, -1.0f, "corner_lap_count", "99"},
        {7, 0, 150, -1.0f, "corner_time", ""},
        {kGates, 0, 1, -1.0f, "lap_text", "Lap"},
    };
    race.texts = {{"lng_hud_lap", "Lap"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + " " + c.context);
        module.reset();
        race.drivers.clear();
        race.mode = c.mode;
        race.teams = c.teams;
        race.lap = c.lap;
        race.countdown = c.countdown;
        race.remaining = 7;
        race.limit = 20;
        race.clock = 65.5f;
        start(1, 3);
        race.setScore(0, 4);
        race.setScore(1, 5);
        race.setScore(2, 6);
        // Drivers 0 and 1 form team 0 and driver 2 is alone in team 1. The indices are set in the
        // cases without teams too, where the count must still be the player's own 4; with two
        // teams it becomes 4 + 5 = 9.
        for (uint32_t d = 0; d < 3; ++d)
            race.raceData[d].teamIndex = d == 2 ? 1 : 0;
        module->update(kStep);
        OsdControlRightPillText text(&owner);
        QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_right_pill[0]", nullptr);
        ASSERT_NE(binding, nullptr);
        ASSERT_EQ(text.setBoundData(binding, 0), QE_OK);
        text.setContext(qeUIHashName(c.context));
        char shown[OsdControl::kMaxText + 1] = "?";
        ASSERT_TRUE(text.getText(shown, sizeof(shown)));
        EXPECT_STREQ(shown, c.expect);
        // The control gives up its binding first, so that collectUnused() finds it without a user.
        // The next case builds a new module and looks the same name up again.
        text.release();
        qeUIBoundDataRegistry().collectUnused();
    }
}

TEST_F(hud_board, EachRaceModeShowsItsOwnRightPillGroup)
{
    start(1, 1);
    const char* const groups[] = {"race", "elimination", "score", "corners", "time_trial"};
    const struct {
        int32_t mode;
        const char* group;
    } cases[] = {{kRace, "race"}, {1, "elimination"}, {2, "race"}, {3, "score"}, {kGates, "score"},
                 {kTotalRacing, "score"}, {7, "corners"}, {kTimeTrial, "time_trial"}};
    module->update(kStep); // the pill comes in with the running race, in every mode
    for (const auto& c : cases) {
        // The mode changes under a running module with no further module update, so the group
        // control has to read the mode in its own update. Modes 0 and 2 share the "race" group,
        // and 3, 5 and 6 share "score".
        race.mode = c.mode;
        for (const char* group : groups) {
            OsdControlRightPillGroup control(&owner);
            QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_right_pill[0]", nullptr);
            ASSERT_EQ(control.setBoundData(binding, 0), QE_OK);
            control.setContext(qeUIHashName(group));
            control.update(kStep);
            EXPECT_EQ(shown(control), std::strcmp(group, c.group) == 0) << c.mode << " " << group;
            control.release();
            qeUIBoundDataRegistry().collectUnused();
        }
    }
}

// The lap counter is shown only while its pill is on the screen: not before the race runs, and
// not once the race has finished and the pill has gone.
TEST_F(hud_board, TheLapCounterLeavesWithItsPill)
{
    start(1, 1);
    race.mode = kRace;
    OsdControlRightPillGroup control(&owner);
    QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_right_pill[0]", nullptr);
    ASSERT_EQ(control.setBoundData(binding, 0), QE_OK);
    control.setContext(qeUIHashName("race"));
    // One entry for each frame. The counter stays visible for the first frame after the race ends,
    // while the pill is leaving, and is gone from the second one on.
    const struct {
        int32_t flow;
        bool shown;
    } steps[] = {{2, false}, {2, true}, {2, true}, {3, true}, {3, false}, {3, false}};
    for (uint32_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        race.flow = steps[i].flow;
        // The first step skips the module, so the control is checked before the pill has come in
        // even though the race state already says running.
        if (i != 0)
            module->update(kStep);
        control.update(kStep);
        EXPECT_EQ(shown(control), steps[i].shown) << "step " << i;
    }
    control.release();
    qeUIBoundDataRegistry().collectUnused();
}

// ---- Pills

TEST(hud_board_Noise, ValueNoiseBlendsTwoLatticeValuesWithinOneOfZero)
{
    for (const uint32_t seed : {0x00EC51EDu, 0x02FB0AABu, 0x0E1F0C1Fu}) {
        // Starts below zero so that the lattice is also checked for negative positions, where
        // rounding towards zero would pick the wrong neighbours.
        for (int32_t n = -3; n < 40; ++n) {
            const float here = hudValueNoise(float(n), seed), next = hudValueNoise(float(n + 1), seed);
            EXPECT_GE(here, -1.0f);
            EXPECT_LE(here, 1.0f);
            // A quarter of the way between two whole positions the value is a linear blend, three
            // quarters of the nearer and one quarter of the farther.
            EXPECT_NEAR(hudValueNoise(float(n) + 0.25f, seed), 0.75f * here + 0.25f * next, 1e-5f) << n;
        }
        // Exact equality is meant: the same position and seed must give the same value with no
        // state kept between calls. The shake checks below depend on this when they recompute the
        // noise.
        EXPECT_EQ(hudValueNoise(7.5f, seed), hudValueNoise(7.5f, seed));
    }
    EXPECT_NE(hudValueNoise(3.0f, 0x00EC51EDu), hudValueNoise(3.0f, 0x02FB0AABu)) << "the seed moves the lattice";
}

TEST_F(hud_board, TheShakeFollowsTheInterferenceAndKeepsItsLastValuesWhenItEnds)
{
    race.mode = kRace;
    start(1, 1);
    auto& pill = *static_cast<OsdElementLeftPill*>(module->getElement(OsdModule::kLeftPill, 0));
    const HudShake& shake = pill.record.motion.shake;
    for (int i = 0; i < 30; ++i)
        module->update(kStep);
    EXPECT_EQ(pill.record.motion.phase, uint32_t(kPillRunning));
    EXPECT_EQ(shake.x, 0.0f) << "interference never on";
    EXPECT_EQ(shake.angle, 0.0f);
    OsdControlLeftPillBg background(&owner);
    QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_left_pill[0]", nullptr);
    ASSERT_EQ(background.setBoundData(binding, 0), QE_OK);
    background.setContext(qeUIHashName("pill"));
    background.update(kStep);
    ASSERT_TRUE(shown(background));
    const uint32_t key = background.getOverrideKey();
    ASSERT_EQ(key, qeUIHashName("Pills.Position"));
    // Points at the entry the key already has. It is kept and read again at the end of the test,
    // so it shows the values of the later refresh as well.
    const QeUIOverride* placed = ui.getOverrides()->find(key);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->transform.row[0].x, 1.0f) << "no shake: the identity";
    EXPECT_EQ(placed->transform.row[3].x, 0.0f);

    // Forces the interference on for the local player in quadrant 0. A second of frames is enough
    // for the level to climb to its full 1.
    module->staticDebug[0] = 1;
    for (int i = 0; i < 60; ++i)
        module->update(kStep);
    ASSERT_FLOAT_EQ(module->getStaticLevel(0), 1.0f);
    const float fullX = std::fabs(shake.x);
    EXPECT_GT(fullX, 0.0f);
    EXPECT_LE(fullX, 8.0f) << "at most the x scale";
    // At level 1 the shake is the noise at the shake's own time, scaled by -8 for x. Recomputing
    // it from shake.time avoids counting how many frames have added to that time.
    EXPECT_NEAR(shake.x, hudValueNoise(shake.time, 0x00EC51EDu) * -8.0f, 1e-5f);
    module->staticDebug[0] = 0;
    module->update(0.25f); // the level falls by 2.2 per second
    const float level = module->getStaticLevel(0);
    ASSERT_GT(level, 0.0f);
    module->update(kStep); // the pills run before the level moves on: this frame's shake takes `level`
    EXPECT_NEAR(shake.y, hudValueNoise(shake.time, 0x02FB0AABu) * -6.0f * level, 1e-5f) << "shrinks with the level";
    // Far more than the level of about 0.45 left by the quarter second (1 - 0.25 x 2.2) needs to
    // reach 0. The shake is still worked out in this update from the level before the drop; the
    // next update is the first to see 0.
    module->update(1.0f);
    ASSERT_EQ(module->getStaticLevel(0), 0.0f);
    const float keptX = shake.x, keptAngle = shake.angle;
    module->update(kStep);
    EXPECT_EQ(shake.x, keptX) << "level 0: the last values stay";
    EXPECT_EQ(shake.angle, keptAngle);
    background.update(kStep);
    // Called for its effect and not for the key: it writes the kept shake into the override that
    // `placed` points to.
    background.getOverrideKey();
    // The offset lands in the translation row and the angle in the rotation part, both from the
    // values held since the last shaken frame.
    EXPECT_FLOAT_EQ(placed->transform.row[3].x, keptX);
    EXPECT_FLOAT_EQ(placed->transform.row[0].y, std::sin(keptAngle));
    background.release();
    qeUIBoundDataRegistry().collectUnused();
}

TEST_F(hud_board, ThePillsSlideInWithTheRaceAndTheLeftPillStaysIdleInGates)
{
    race.mode = kGates;
    race.flow = 2;
    start(1, 1);
    auto& left = *static_cast<OsdElementLeftPill*>(module->getElement(OsdModule::kLeftPill, 0));
    auto& right = *static_cast<OsdElementRightPill*>(module->getElement(OsdModule::kRightPill, 0));
    for (int i = 0; i < 5; ++i)
        module->update(kStep);
    EXPECT_EQ(left.record.motion.phase, uint32_t(kPillIdle)) << "Gates shows the score group instead";
    EXPECT_EQ(right.record.motion.phase, uint32_t(kPillRunning));

    module->deactivate();
    race.mode = kRace;
    module->activate();
    module->update(kStep);
    // Starting lasts for a single update. The next one turns the pill to running and picks the
    // slide-in.
    EXPECT_EQ(left.record.motion.phase, uint32_t(kPillStarting));
    module->update(kStep);
    EXPECT_EQ(left.record.motion.phase, uint32_t(kPillRunning));
    EXPECT_EQ(left.record.motion.animation.entry, kPillSlideIn);
    EXPECT_EQ(left.record.motion.animation.count, -1) << "the next apply restarts the slide";
    OsdControlLeftPill group(&owner);
    QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_left_pill[0]", nullptr);
    ASSERT_EQ(group.setBoundData(binding, 0), QE_OK);
    group.setContext(qeUIHashName("pill"));
    group.update(kStep);
    EXPECT_TRUE(shown(group));
    // The module only asks for a restart by setting the count to -1. The group's own update
    // applies the animation and leaves 1 here.
    EXPECT_EQ(left.record.motion.animation.count, 1);
    // Both the player's finished flag and the race state change, and both pills are then expected
    // to end in the same update.
    race.raceData[0].finished = 1;
    race.flow = 3;
    module->update(kStep);
    EXPECT_EQ(left.record.motion.phase, uint32_t(kPillEnding));
    EXPECT_EQ(left.record.motion.animation.entry, kPillSlideOut);
    EXPECT_EQ(right.record.motion.phase, uint32_t(kPillEnding));
    module->update(kStep);
    EXPECT_EQ(left.record.motion.phase, uint32_t(kPillIdle));
    group.update(kStep);
    EXPECT_FALSE(shown(group));
    group.release();
    qeUIBoundDataRegistry().collectUnused();
}

// The pills' watch of the Elimination messages, over the module's pills.
TEST_F(hud_board, ThePillsWatchTheirOwnKartNearTheLastPlaceStillRacing)
{
    // Positions count from 0, so with twelve karts still racing the last place is 11. `remaining`
    // stays at 12 for the whole test, even after the messages that report a kart out.
    race.mode = 1;
    race.remaining = 12;
    start(1, 12);
    // Only compared, never followed: the watch tells karts apart by address.
    alignas(16) static unsigned char kartsStorage[2][16];
    Kart* own = reinterpret_cast<Kart*>(kartsStorage[0]);
    Kart* other = reinterpret_cast<Kart*>(kartsStorage[1]);
    race.drivers[0]->setKart(own);
    auto& left = *static_cast<OsdElementLeftPill*>(module->getElement(OsdModule::kLeftPill, 0));
    auto& right = *static_cast<OsdElementRightPill*>(module->getElement(OsdModule::kRightPill, 0));
    // Sent through the bus so that the test also covers the module's subscription and not just the
    // pulse itself. The last field is the position the kart has moved to.
    auto moved = [&](Kart* kart, uint32_t to) {
        TrackPositionMessage message{{0, 0}, kart, 0, to};
        bus.send(&message.header, "TRACKPOSITIONCHANGED", sizeof(message));
    };
    auto out = [&](uint32_t position) {
        KartEliminatedMessage message{};
        message.racePosition = position;
        bus.send(&message.header, "KARTELIMINATED", sizeof(message));
    };
    moved(own, 11);
    EXPECT_EQ(left.record.motion.pulse.inDanger, 1) << "the last of twelve still racing";
    EXPECT_EQ(right.record.motion.pulse.inDanger, 1);
    moved(other, 3);
    EXPECT_EQ(left.record.motion.pulse.inDanger, 1) << "another kart's move changes nothing";
    moved(own, 9);
    EXPECT_EQ(left.record.motion.pulse.inDanger, 0);
    // The player is at position 4 when the kart at 5 goes out, which leaves the player last of
    // those still racing.
    race.raceData[0].racePosition = 4;
    out(5);
    EXPECT_EQ(left.record.motion.pulse.inDanger, 1) << "just ahead of the kart that went out";
    race.raceData[0].racePosition = 0;
    out(1);
    EXPECT_EQ(left.record.motion.pulse.inDanger, 0) << "the leader never is";
    // The position that went out is the player's own, so the pulse records an elimination and not
    // a danger.
    race.raceData[0].racePosition = 6;
    out(6);
    EXPECT_EQ(left.record.motion.pulse.eliminated, 1);
    module->deactivate();
    // A blank pulse, so that any message still reaching the pill after deactivate() would show as
    // danger.
    left.record.motion.pulse = EliminationPulse{};
    moved(own, 11);
    out(12);
    EXPECT_EQ(left.record.motion.pulse.inDanger, 0) << "after the race no message reaches the pill";
    // Takes the made-up kart address out of the player before the fixture is torn down.
    race.drivers[0]->setKart(nullptr);
}

TEST(hud_board_Pulse, ThePulseQuickensAsTheEliminationNearsAndFillsOnceOut)
{
    EliminationPulse pulse;
    // The first argument is the position that went out, the second the player's own.
    pulse.onEliminated(4, 3); // the kart behind went out: the player is last now
    EXPECT_EQ(pulse.inDanger, 1);
    pulse.onEliminated(4, 0);
    EXPECT_EQ(pulse.inDanger, 0) << "the leader is never in danger";
    pulse.onTrackPosition(7, 7);
    EXPECT_EQ(pulse.inDanger, 1) << "into the last place still racing";
    // The arguments after the frame time are the time left, the length of the round, and the slow
    // and fast speeds. With all ten seconds left the rate is half the slow speed, 0.5, so 0.1 s
    // moves the phase to 0.05 and the value to 0.1. With no time left the rate is half the fast
    // speed, 1.5.
    pulse.update(0.1f, 10.0f, 10.0f, 1.0f, 3.0f); // the round just began: the slow rate
    EXPECT_FLOAT_EQ(pulse.rate, 0.5f);
    EXPECT_NEAR(pulse.value, 0.1f, 1e-5f); // |2 (0.05 - 0)|
    pulse.update(0.1f, 0.0f, 10.0f, 1.0f, 3.0f); // at the elimination: the fast rate
    EXPECT_FLOAT_EQ(pulse.rate, 1.5f);
    pulse.onTrackPosition(5, 7);
    EXPECT_EQ(pulse.inDanger, 0);
    const float before = pulse.value;
    pulse.update(0.05f, 3.0f, 10.0f, 1.0f, 3.0f);
    EXPECT_NEAR(pulse.value, std::max(before - 0.05f, 0.0f), 1e-5f) << "out of danger it falls at the slow speed";
    pulse.onEliminated(6, 6);
    EXPECT_EQ(pulse.eliminated, 1);
    // Ten steps of 0.1 s cover the whole range from 0 to 1 even at the slow speed of 1 a second.
    // The value must stop at 1 and no longer pulse.
    for (int i = 0; i < 10; ++i)
        pulse.update(0.1f, -1.0f, 10.0f, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(pulse.value, 1.0f);
    pulse.clear();
    EXPECT_EQ(pulse.eliminated, 0);
    EXPECT_EQ(pulse.value, 0.0f);
}

// ---- On-screen messages

class hud_board_Messages : public hud_board {
protected:
    // The mode is set before start(), so the module begins as a plain race. The animation control
    // is bound to the same record the module writes, as the display's states are run by the two
    // together in frame().
    void SetUp() override
    {
        hud_board::SetUp();
        race.mode = kRace;
        start(1, 1);
        QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_on_screen_message[0]", nullptr);
        ASSERT_EQ(animation.setBoundData(binding, 0), QE_OK);
        animation.setContext(qeUIHashName("mainAnim"));
    }
    // The control is released before the base fixture takes its own objects down, so its binding
    // is not in use by then.
    void TearDown() override
    {
        animation.release();
        qeUIBoundDataRegistry().collectUnused();
        hud_board::TearDown();
    }
    // With `show` false the same message withdraws its type, which matters only for types that
    // persist until hidden.
    void say(uint32_t type, bool show = true)
    {
        GameMessage message;
        message.set(0, type, show, nullptr, uint32_t(-1));
        bus.send(&message.header, "OSDONSCREENMESSAGE", sizeof(message));
    }
    // A frame: the module, then the layout's animation control.
    void frame(float dt = kStep)
    {
        module->update(dt);
        animation.update(dt);
    }
    void run(float seconds)
    {
        // The last frame is cut to what is left. The small threshold keeps a rounding remainder
        // from adding one more frame, which would matter where a test counts frames.
        for (; seconds > 1e-6f; seconds -= kStep)
            frame(std::min(seconds, kStep));
    }
    OsdMessageDisplayRecord& display()
    {
        return static_cast<OsdElementOnScreenMessage*>(module->getElement(OsdModule::kOnScreenMessage, 0))->record.display;
    }
    OsdControlMessageSystemAnim animation{&owner};
};

TEST_F(hud_board_Messages, WrongWayWaitsBehindTheFinalLap)
{
    say(4); // final lap, priority 2
    EXPECT_EQ(display().current, 4);
    EXPECT_EQ(display().state, uint32_t(kMessageStarting));
    // A lower number is the higher priority, so 6 cannot push out a message of priority 2 and
    // waits in the queue.
    say(3); // wrong way, priority 6: no pre-emption
    EXPECT_EQ(display().current, 4);
    EXPECT_EQ(display().queue[0].type, 3);
    frame();
    frame();
    EXPECT_EQ(display().state, uint32_t(kMessageHolding));
    run(2.85f);
    EXPECT_EQ(display().state, uint32_t(kMessageHolding)) << "held for its 2.9 s";
    EXPECT_EQ(display().current, 4);
    // 2.85 s and 0.1 s pass the 2.9 s hold and leave the few frames the hide and the next
    // message's start need.
    run(0.1f); // the hold ends, the hide plays, the next one comes up
    EXPECT_EQ(display().current, 3);
    EXPECT_STREQ(display().text, "lng_hud_msg_wrongway") << "no localised text: its key";
    run(10.0f);
    EXPECT_EQ(display().current, 3) << "a persistent message stays until hidden";
    say(3, false);
    run(0.1f);
    EXPECT_EQ(display().current, -1);
}

TEST_F(hud_board_Messages, TheFinishPreEmptsAndRequeuesWrongWay)
{
    say(3);
    run(0.1f);
    ASSERT_EQ(display().state, uint32_t(kMessageHolding));
    say(2); // finish, priority 1
    // The current message is not cut off at once. It is asked to hide, and the finish waits at the
    // head of the queue, ahead of the wrong way by priority, until that is done.
    EXPECT_EQ(display().state, uint32_t(kMessageHideRequested));
    EXPECT_EQ(display().queue[0].type, 2);
    EXPECT_EQ(display().queue[1].type, 3) << "the persistent one waits to come back";
    run(3 * kStep);
    EXPECT_EQ(display().current, 2);
    run(3.0f + 3 * kStep);
    EXPECT_EQ(display().current, 2) << "the finish waits for the race's results";
    EXPECT_EQ(display().queue[0].type, 3) << "and the wrong way behind it";
}

TEST_F(hud_board_Messages, WithdrawingAQueuedStickyMessageLeavesTheCurrent)
{
    say(4);
    say(3);
    run(0.1f);
    say(3, false);
    EXPECT_EQ(display().queue[0].type, -1);
    EXPECT_EQ(display().current, 4);
    EXPECT_EQ(display().state, uint32_t(kMessageHolding));
    say(4, false); // not persistent: a hide request changes nothing
    EXPECT_EQ(display().state, uint32_t(kMessageHolding));
}

// The finish flag, the wrong-way sign and its flash follow the current type; the corner flag
// shows the corner's owner as this player sees it, each kind behind its own switch.
TEST_F(hud_board_Messages, TheMessagePicturesFollowTheCurrentMessageAndTheCornersOwner)
{
    const char* const contexts[] = {"finish", "wrong_way", "wrong_way_flash", "otc_flags"};
    std::vector<std::unique_ptr<OsdControlMessageSystemObject>> objects;
    for (const char* context : contexts) {
        objects.push_back(std::make_unique<OsdControlMessageSystemObject>(&owner));
        QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_on_screen_message[0]", nullptr);
        ASSERT_EQ(objects.back()->setBoundData(binding, 0), QE_OK);
        objects.back()->setContext(qeUIHashName(context));
    }
    // Updates each control and joins the results into one string in the order of `contexts`.
    // "0110" therefore means the wrong-way sign and its flash, without the finish flag or the
    // corner flag.
    auto pictures = [&]() {
        std::string out;
        for (auto& object : objects) {
            object->update(kStep);
            out += shown(*object) ? '1' : '0';
        }
        return out;
    };
    tuning().wrongWayAnimSpeed = 6.0f;
    tuning().sectorSnatchStateFlags = 1;
    tuning().sectorSnatchCurrentFlags = 1;
    EXPECT_EQ(pictures(), "0000") << "no message";
    say(3);
    run(0.5f);
    EXPECT_EQ(pictures(), "0110");
    const auto& element = *static_cast<OsdElementOnScreenMessage*>(module->getElement(OsdModule::kOnScreenMessage, 0));
    EXPECT_NEAR(element.record.wrongWayFlash, 3.0f, 6.0f * kStep + 1e-4f) << "6 radians a second";
    say(3, false);
    run(0.1f);
    EXPECT_EQ(element.record.wrongWayFlash, 0.0f) << "back to 0 once the sign has gone";

    race.cornerId = 5;
    // A player who is not in the race at all: for the flag's colour it is enough that the owner is
    // someone other than the local player.
    const Player other(Player::eTypeAI);
    // Types 10 and 13 give green and red whoever owns the corner. Type 11 asks the race: nobody
    // gives grey, this player green, another player red, and a corner the race no longer knows
    // falls back to grey.
    const struct {
        uint32_t type, value;
        const Player* owner;
        const char* image;
        int32_t cornerLater; // the race's corner once the message shows
    } cases[] = {
        {10, 5, nullptr, "OtcFlags.GreenFlag", 5},
        {13, 5, nullptr, "OtcFlags.RedFlag", 5},
        {11, 5, nullptr, "OtcFlags.GreyFlag", 5},
        {11, 5, race.localPlayer(0), "OtcFlags.GreenFlag", 5},
        {11, 5, &other, "OtcFlags.RedFlag", 5},
        {11, 5, &other, "OtcFlags.GreyFlag", 9}, // the corner has gone
    };
    for (const auto& c : cases) {
        race.cornerId = 5;
        race.cornerOwner = c.owner;
        GameMessage message;
        message.set(0, c.type, true, nullptr, c.value);
        bus.send(&message.header, "OSDONSCREENMESSAGE", sizeof(message));
        frame();
        ASSERT_EQ(display().current, int32_t(c.type));
        // Changed only after the message has come up, so the last case shows that the owner is
        // looked up when the flag is drawn and not when the message arrives.
        race.cornerId = c.cornerLater;
        const std::string flags = pictures();
        uint32_t image = 0;
        EXPECT_TRUE(objects[3]->getBoundObject(&image)) << c.type;
        EXPECT_EQ(flags, "0001") << c.type;
        EXPECT_EQ(image, qeUIHashName(c.image)) << c.type << " " << c.image;
        run(2.5f); // each has ended
        ASSERT_EQ(display().current, -1) << c.type;
    }
    tuning().sectorSnatchCurrentFlags = 0;
    race.cornerId = 5;
    race.cornerOwner = nullptr;
    GameMessage named;
    named.set(0, 11, true, nullptr, 5);
    bus.send(&named.header, "OSDONSCREENMESSAGE", sizeof(named));
    frame();
    EXPECT_EQ(pictures(), "0000") << "the corner's name shows no flag with its switch off";
    run(2.5f);
    say(2);
    frame();
    EXPECT_EQ(pictures(), "1000") << "the finish flag";
    for (auto& object : objects)
        object->release();
}

TEST_F(hud_board_Messages, RacingOnlyMessagesAreDiscardedAtTheFinish)
{
    say(4);
    say(3);
    say(17); // ghost downloaded: not racing only
    run(0.1f);
    // Set while the final lap is showing and the other two are queued, so one frame must both
    // empty the queue of racing-only types and send the current one away. Only the ghost message
    // is left to follow.
    race.raceData[0].finished = 1;
    say(9); // nemesis, racing only: ignored once finished
    frame();
    for (const OsdQueuedMessage& entry : display().queue)
        EXPECT_TRUE(entry.type == -1 || entry.type == 17) << entry.type;
    EXPECT_EQ(display().state, uint32_t(kMessageHideAnimation)) << "the final lap goes";
    run(3 * kStep);
    EXPECT_EQ(display().current, 17);
}

// The group shows while a message is current, except over a time trial's end.
TEST_F(hud_board_Messages, TheGroupShowsTheCurrentMessageButNotOverATimeTrialsEnd)
{
    OsdControlMessageSystem group(&owner);
    QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_on_screen_message[0]", nullptr);
    ASSERT_EQ(group.setBoundData(binding, 0), QE_OK);
    group.update(kStep);
    EXPECT_FALSE(shown(group)) << "no message";
    say(17); // a ghost downloaded: not racing-only, so it is taken at any state
    const struct {
        int32_t mode, flow;
        bool shown;
    } cases[] = {{kRace, 2, true}, {kRace, 3, true}, {kTimeTrial, 2, true}, {kTimeTrial, 3, false}};
    // No module update runs between the cases, so the message stays current and the group's own
    // update alone has to take in the new mode and race state.
    for (const auto& c : cases) {
        race.mode = c.mode;
        race.flow = c.flow;
        group.update(kStep);
        EXPECT_EQ(shown(group), c.shown) << "mode " << c.mode << ", race state " << c.flow;
    }
    group.release();
    qeUIBoundDataRegistry().collectUnused();
}

TEST(hud_board_MessageQueue, ATypeIsQueuedOnceAndTheEleventhIsDropped)
{
    OsdMessageDisplayRecord record;
    OsdMessageDisplay queue(record);
    queue.queueMessage(3, "a", 1);
    queue.queueMessage(3, "b", 2);
    EXPECT_EQ(record.queue[1].type, -1) << "a type never twice";
    EXPECT_STREQ(record.queue[0].text, "a");
    // Types 4 to 13 are ten more on top of type 3. The ten places are full after type 12, so 13
    // finds no room.
    for (int32_t type = 4; type < 14; ++type)
        queue.queueMessage(type, nullptr, 0);
    uint32_t queued = 0;
    bool thirteen = false;
    for (const OsdQueuedMessage& entry : record.queue) {
        queued += entry.type >= 0 ? 1u : 0u;
        thirteen = thirteen || entry.type == 13;
    }
    EXPECT_EQ(queued, 10u);
    EXPECT_FALSE(thirteen) << "the eleventh is dropped";
    // The queue is kept in order of priority, not of arrival. Every entry is used as a table row
    // without a null check, so this loop needs the full queue counted above.
    for (uint32_t i = 1; i < OsdMessageDisplayRecord::kQueue; ++i)
        EXPECT_LE(osdMessageRow(record.queue[i - 1].type)->priority, osdMessageRow(record.queue[i].type)->priority);
    EXPECT_EQ(osdMessageRow(29), nullptr);
    EXPECT_EQ(osdMessageRow(-1), nullptr);
}

// ---- Time-trial table

TEST_F(hud_board, TheTimeTrialTableSetsTheNearestLeaderboardTimesAroundTheBestLap)
{
    // Leaderboard: 71.0 s, 75.0 s, 79.0 s, 83.0 s, and the player's own entry at 60.0 s.
    const struct {
        // The own row is placed by time among the nearest others. At 77.0 s the neighbours are B
        // at 75.0 and C at 79.0. At 90.0 s with par times, bronze (90.0) is equalled, so silver
        // (80.0) is next and falls between C at 79.0 and D at 83.0.
        uint32_t bestMs; // -1 none
        bool showPar;
        const char* tags[4]; // "" an inactive row
    } cases[] = {
        {77000, false, {"B", "me", "C", ""}},   // one time either side
        {90000, false, {"C", "D", "me", ""}},   // slower than all: the two nearest below
        {70000, false, {"me", "A", "B", ""}},   // faster than all: the two nearest above
        {75000, false, {"A", "me", "B", ""}},   // an equal time counts as above
        {uint32_t(-1), false, {"C", "D", "me", ""}}, // no best lap: every time lies below
        // Par 90.0 / 80.0 / 70.0 s: the next medal is the first the best lap is slower than.
        {77000, true, {"lng_finish_gold", "B", "me", "C"}},
        {90000, true, {"C", "lng_finish_silver", "D", "me"}},
        {95000, true, {"C", "D", "lng_finish_bronze", "me"}},
    };
    race.mode = kTimeTrial;
    // Listed out of order, so the table has to find the nearest times itself. The player's own
    // entry would be the fastest of all and would show up in the rows if it were not skipped.
    race.board = {{"A", 71000, false}, {"D", 83000, false}, {"me-online", 60000, true}, {"B", 75000, false},
                  {"C", 79000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bestMs);
        module.reset();
        race.drivers.clear();
        start(1, 1);
        tuning().timeTrialShowParTimes = c.showPar ? 1 : 0;
        auto& table = *static_cast<OsdElementTimeTrial*>(module->getElement(OsdModule::kTimeTrialBar, 0));
        const char* const medals[3] = {"lng_finish_bronze", "lng_finish_silver", "lng_finish_gold"};
        table.setTexts("me", medals);
        // With no best lap no message is sent at all, so the table is built from the state it
        // starts in.
        if (c.bestMs != uint32_t(-1)) {
            TimeTrialLapMessage lap{};
            lap.slot = 0;
            lap.lapTimeMs = c.bestMs;
            bus.send(&lap.header, "TIMETRIALLAP", sizeof(lap));
        }
        // This message builds the rows at once, so no module update is needed before reading them.
        bus.post("OSDTIMETRIALTABLE");
        for (uint32_t r = 0; r < TimeTrialRecord::kRows; ++r) {
            const TimeTrialRow& row = table.record.rows[r];
            EXPECT_EQ(row.active != 0, c.tags[r][0] != '\0') << r;
            EXPECT_STREQ(row.tag, c.tags[r]) << r;
        }
    }
    // A leaderboard row shows its time; the player's own entry never takes part.
    const TimeTrialRow& first = static_cast<OsdElementTimeTrial*>(module->getElement(OsdModule::kTimeTrialBar, 0))
                                    ->record.rows[0];
    // The last case of the loop left C in the first row, and 79000 ms reads as 01:19.00.
    EXPECT_STREQ(first.timeText, "01:19.00");
    {
        // Par times slower than every row: the gold medal to aim for would lie past the last row.
        const uint32_t slowPar[3] = {120000, 110000, 100000};
        std::copy(slowPar, slowPar + 3, race.parMs);
        module.reset();
        race.drivers.clear();
        start(1, 1);
        tuning().timeTrialShowParTimes = 1;
        auto& table = *static_cast<OsdElementTimeTrial*>(module->getElement(OsdModule::kTimeTrialBar, 0));
        const char* const medals[3] = {"lng_finish_bronze", "lng_finish_silver", "lng_finish_gold"};
        table.setTexts("me", medals);
        TimeTrialLapMessage lap{};
        lap.slot = 0;
        // 77.0 s already beats the gold time of 100.0 s, and that time also lies behind the
        // slowest leaderboard entry of 83.0 s. The rows are then the same as without par times.
        lap.lapTimeMs = 77000;
        bus.send(&lap.header, "TIMETRIALLAP", sizeof(lap));
        bus.post("OSDTIMETRIALTABLE");
        const char* const tags[4] = {"B", "me", "C", ""};
        for (uint32_t r = 0; r < TimeTrialRecord::kRows; ++r)
            EXPECT_STREQ(table.record.rows[r].tag, tags[r]) << "a medal slower than every row adds none: row " << r;
    }
}

// ---- Team icon and team modifier

TEST_F(hud_board, TheTeamIconTakesTheTablePositionOfItsTeamCount)
{
    start(1, 4);
    race.raceData[0].teamIndex = 2;
    auto& icon = *static_cast<OsdElementTeamIcon*>(module->getElement(OsdModule::kTeamIcon, 0));
    module->update(kStep);
    EXPECT_EQ(icon.record.shown, 0u) << "outside a team race";
    OsdControlTeamIcon control(&owner);
    control.record = nullptr;
    // The icon makes room for the position column only with a single local player in a score mode.
    // Two and three teams each have a layout of their own and four take the general one. Two local
    // players, or a plain race, fall back to the standard place.
    const struct {
        int32_t mode;
        uint32_t teams, locals;
        int32_t layout;
    } cases[] = {
        {kTotalRacing, 3, 1, TeamIconRecord::kLayoutTableThree},
        {kTotalRacing, 2, 1, TeamIconRecord::kLayoutTableTwo},
        {kGates, 4, 1, TeamIconRecord::kLayoutTable},
        {kTotalRacing, 3, 2, TeamIconRecord::kLayoutStandard},
        {kRace, 3, 1, TeamIconRecord::kLayoutStandard},
    };
    for (const auto& c : cases) {
        module->deactivate();
        race.mode = c.mode;
        race.teams = c.teams;
        race.locals = c.locals;
        module->activate();
        module->update(kStep);
        EXPECT_EQ(icon.record.shown, 1u) << c.mode << " " << c.teams << " " << c.locals;
        EXPECT_EQ(icon.record.layout, c.layout) << c.mode << " " << c.teams << " " << c.locals;
        EXPECT_EQ(icon.record.teamIndex, 2);
    }
    OsdControlTeamIconNode head(&owner);
    head.setContext(qeUIHashName("driver_head"));
    OsdControlTeamIcon group(&owner);
    group.record = &icon.record;
    head.setParent(&group);
    uint32_t key = 0;
    ASSERT_TRUE(head.getBoundObject(&key));
    EXPECT_EQ(key, qeUIHashName("")) << "no portrait and no gamer picture: the empty name";
    // Still without a portrait, so the name now comes from the gamer picture, once the next update
    // has copied it into the record.
    race.pictured = race.drivers[0].get();
    module->update(kStep);
    ASSERT_TRUE(head.getBoundObject(&key));
    EXPECT_EQ(key, qeUIHashName("GamerPics.7"));
    head.setParent(nullptr);
    // Changed without restarting the module: the next update must hide the icon and drop the
    // picture, although the race still names the player as pictured.
    race.teams = 0;
    module->update(kStep);
    EXPECT_EQ(icon.record.shown, 0u);
    EXPECT_EQ(icon.record.gamerPicture, -1);
}

// The orbit's override is a turn alone: the walk multiplies it onto the element's own world, so
// an element away from the layout's origin turns where it stands instead of being moved by its
// world a second time.
TEST_F(hud_board, TheOrbitTurnsItsElementAboutItsOwnOriginOnly)
{
    race.mode = kTotalRacing;
    start(1, 4);
    module->update(kStep);
    auto& widget = *static_cast<OsdElementScoringWidget*>(module->getElement(OsdModule::kScoringWidget, 0));
    ui::OsdControlScoringWidgetOrbit orbit(&owner);
    QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_scoring_widget[0]", nullptr);
    ASSERT_EQ(orbit.setBoundData(binding, 0), QE_OK);
    // Row 0 holds cosine and sine, row 1 minus sine and cosine, and the last row stays 0, 0, 0, 1
    // because no translation may be added. 348 degrees is the same turn as -12, so its sine is
    // negative.
    const struct {
        float degrees, cosine, sine;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {90.0f, 0.0f, 1.0f}, {-30.0f, 0.8660254f, -0.5f}, {348.0f, 0.9781476f, -0.2079117f}};
    for (const auto& c : cases) {
        // Written straight into the record, with no module update afterwards that could replace
        // it. getOverrideKey() then turns the angle into the override being read.
        widget.record.orbitAngle = c.degrees;
        const uint32_t key = orbit.getOverrideKey();
        ASSERT_EQ(key, qeUIHashName("Widget.Orbit")) << c.degrees;
        const QeUIOverride* turned = ui.getOverrides()->find(key);
        ASSERT_NE(turned, nullptr);
        const float expected[4][4] = {{c.cosine, c.sine, 0, 0}, {-c.sine, c.cosine, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const QeVector4* rows = turned->transform.row;
        for (uint32_t r = 0; r < 4; ++r) {
            const float got[4] = {rows[r].x, rows[r].y, rows[r].z, rows[r].w};
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], expected[r][k], 1e-5f) << c.degrees << " degrees, row " << r << " column " << k;
        }
    }
    orbit.release();
    qeUIBoundDataRegistry().collectUnused();
}

class hud_board_Banner : public hud_board {
protected:
    OsdElementTeamModifier& banner()
    {
        return *static_cast<OsdElementTeamModifier*>(module->getElement(OsdModule::kTeamModifier, 0));
    }
    // Half a frame past a phase's end, so summed frame times surely reach it.
    static constexpr float kSlack = 0.5f * kStep;
    // Runs `seconds` in frames of 1/60 s (the last one shorter).
    void run(float seconds)
    {
        // Steps only the module, as the banner's phases advance there and need no control. The
        // threshold keeps a rounding remainder from adding a frame.
        for (; seconds > 1e-6f; seconds -= kStep)
            module->update(std::min(seconds, kStep));
    }
};

TEST_F(hud_board_Banner, TheNameThenTheModifierFadeInAndTheStartEndsTheBanner)
{
    start(1, 2);
    race.modifierName = "turbo";
    race.modifierKey = "lng_mod_turbo";
    race.texts = {{"lng_mod_turbo", "Boost [fire] now"}};
    TeamModifierRecord& record = banner().record;
    bus.post("RACE_FLOW_BEGIN");
    EXPECT_EQ(record.phase, uint32_t(kBannerNameIn));
    // Half of the 0.5 s fade, so the opacity is 0.5.
    run(0.25f);
    EXPECT_NEAR(record.opacity, 0.5f, 1e-4f);
    run(0.25f + kSlack);
    EXPECT_EQ(record.phase, uint32_t(kBannerName));
    EXPECT_STREQ(record.name, "Driver0");
    bus.post("RACE_FLOW_START"); // early: phase 5 then ends after its 1.5 s
    run(1.5f + kSlack);
    EXPECT_EQ(record.phase, uint32_t(kBannerNameOut));
    run(0.5f + kSlack);
    EXPECT_EQ(record.phase, uint32_t(kBannerModifierIn));
    // The part in square brackets gives way to a run in the icon style, after which the text style
    // is set again. The whole text also begins with the text style.
    EXPECT_STREQ(record.modifier, "{s:osd_gamertag_text}Boost  {s:osd_icons_small}{s:osd_gamertag_text} now");
    OsdControlTeamModifierText text(&owner);
    OsdControlTeamModifier group(&owner);
    group.record = &record;
    text.setParent(&group);
    char shown[TeamModifierRecord::kModifierBytes] = "";
    ASSERT_TRUE(text.getText(shown, sizeof(shown)));
    EXPECT_STREQ(shown, record.modifier) << "phases 4-6 show the modifier";
    QeUIString displayed;
    ASSERT_TRUE(text.getDisplayText(displayed));
    EXPECT_EQ(displayed.compare(record.modifier), 0) << "the styled text is longer than 64 characters, yet whole";
    run(0.5f + kSlack);
    EXPECT_EQ(record.phase, uint32_t(kBannerModifier));
    run(1.5f + kSlack);
    EXPECT_EQ(record.phase, uint32_t(kBannerModifierOut)) << "the start came in phase 2";
    run(0.5f + kSlack);
    EXPECT_EQ(record.phase, uint32_t(kBannerIdle));
    EXPECT_FLOAT_EQ(record.opacity, 0.0f);
    ASSERT_TRUE(text.getText(shown, sizeof(shown)));
    EXPECT_STREQ(shown, "Driver0");
    // `group` is declared after `text` and so destroyed first; the text must not keep it as its
    // parent.
    text.setParent(nullptr);
}

TEST_F(hud_board_Banner, WithoutTheStartTheModifierStaysAndTimeTrialShowsNone)
{
    start(1, 1);
    TeamModifierRecord& record = banner().record;
    bus.post("RACE_FLOW_BEGIN");
    run(3.0f);
    EXPECT_EQ(record.phase, uint32_t(kBannerModifierIn)) << "0.5 + 1.5 + 0.5 s, then 0.5 s in";
    // Twice as long as needed and more: the modifier fades in and its 1.5 s pass, but without the
    // start message the phase does not move on.
    run(5.0f);
    EXPECT_EQ(record.phase, uint32_t(kBannerModifier));
    // Here the shortest time has already passed, so the start ends the phase in the message
    // itself, without another update.
    bus.post("RACE_FLOW_START");
    EXPECT_EQ(record.phase, uint32_t(kBannerModifierOut));
    bus.post("RACE_FLOW_RESTART");
    EXPECT_EQ(record.phase, uint32_t(kBannerIdle));

    module->deactivate();
    race.mode = kTimeTrial;
    module->activate();
    bus.post("RACE_FLOW_BEGIN");
    run(1.0f);
    EXPECT_EQ(record.phase, uint32_t(kBannerIdle));
    EXPECT_FLOAT_EQ(record.opacity, 0.0f);
}

TEST_F(hud_board_Banner, TheModifierTextFallsBackToItsKeyOrName)
{
    start(1, 1);
    // With bonuses off the text is the localised notice, or its key in angle brackets if there is
    // none. With bonuses on, a missing text falls back to the modifier's name in brackets, and no
    // modifier at all gives an empty text. Only a localised modifier gets the style prefix.
    const struct {
        bool powerups;
        const char* name;
        const char* key;
        bool localised;
        const char* expect;
    } cases[] = {
        {false, nullptr, nullptr, false, "<lng_bonuses_off>"},
        {false, nullptr, nullptr, true, "Bonuses off"},
        {true, nullptr, nullptr, true, ""},
        {true, "turbo", "lng_mod_missing", true, "<turbo>"},
        {true, "turbo", "lng_mod_plain", true, "{s:osd_gamertag_text}Plain"},
    };
    for (const auto& c : cases) {
        race.powerups = c.powerups;
        race.modifierName = c.name;
        race.modifierKey = c.key;
        // Cleared each time because the list outlives the case; the first case depends on finding
        // no text for its key.
        race.texts.clear();
        if (c.localised)
            race.texts = {{"lng_bonuses_off", "Bonuses off"}, {"lng_mod_plain", "Plain"}};
        module->update(kStep);
        EXPECT_STREQ(banner().record.modifier, c.expect) << c.powerups << " " << (c.name ? c.name : "-");
    }
}

} // namespace hud_board_test
