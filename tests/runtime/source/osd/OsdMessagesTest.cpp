// The on-screen messages as a player sees them: the text each type starts with (labels, the
// female labels, the names and corners put in their brackets, a tutorial's styles), the cues of a
// message's start, arrival and end, the wrong-way loop over a pause, and the finish message that
// turns into the finishing position on the post-race clock.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameMessage.h"
#include "osd/controls/OsdControlsMessages.h"
#include "osd/elements/OsdElementsStandings.h"
#include "osd/elements/OsdMessageText.h"
#include "runtime/source/osd/OsdModuleFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Named, since the unity build joins this file's anonymous namespace with its neighbours'.
namespace hud_messages_test {

using namespace game;
using namespace qevo;

constexpr int32_t kRace = 0, kTimeTrial = 8;
constexpr int32_t kFlowRunning = 2;
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kNobody = uint32_t(-1);

struct Cue {
    uint32_t cue, route;
    bool operator==(const Cue&) const = default;
};

// One local player in slot 0 and two computer drivers; slot 1 drives a female driver. Corner 5
// is "lng_corner_hairpin".
class MessageRace final : public OsdRaceView {
public:
    MessageRace()
    {
        for (uint32_t slot = 0; slot < 3; ++slot) {
            drivers.push_back(std::make_unique<Player>(slot == 0 ? Player::eTypeProfile : Player::eTypeAI));
            drivers[slot]->slotIndex = slot;
            drivers[slot]->raceData = &raceData[slot];
        }
        drivers[0]->setLocalIndex(0);
        drivers[1]->genderChosen = true;
        drivers[1]->chosenGender = 1;
    }
    int32_t raceFlowState() const override { return flow; }
    uint32_t localPlayerCount() const override { return 1; }
    Player* localPlayer(uint32_t q) const override { return q == 0 ? drivers[0].get() : nullptr; }
    int32_t raceMode() const override { return mode; }
    int32_t startLightStep() const override { return -1; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return 1; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t q) const override { return q == 0 ? position : -1; }
    bool parTimesMs(uint32_t*) const override { return false; }
    Player* participant(uint32_t slot) const override { return slot < drivers.size() ? drivers[slot].get() : nullptr; }
    bool isFemale(const Player& player) const override { return player.genderChosen && player.chosenGender == 1; }
    bool playerName(const Player& player, char* out, uint32_t capacity) const override
    {
        std::snprintf(out, capacity, "Driver%u", unsigned(player.slotIndex));
        return true;
    }
    bool corner(int32_t id, const char** name, const Player** owner) const override
    {
        if (id != 5)
            return false;
        *name = "lng_corner_hairpin";
        *owner = nullptr;
        return true;
    }
    const char* localise(const char* key) const override
    {
        for (const auto& entry : texts) {
            if (entry.first == key)
                return entry.second;
        }
        return nullptr;
    }
    void playPlayerCue(uint32_t cue, int32_t, uint32_t route) const override { cues.push_back({cue, route}); }

    std::vector<std::unique_ptr<Player>> drivers;
    PlayerRaceData raceData[3];
    int32_t flow = kFlowRunning;
    int32_t mode = kRace;
    int32_t position = 2;
    mutable std::vector<Cue> cues;
    std::vector<std::pair<std::string, const char*>> texts = {
        {"lng_hud_msg_finish", "FINISH"},
        {"lng_hud_msg_eliminated_you_male", "He is out"},
        {"lng_hud_msg_eliminated_you_female", "She is out"},
        {"lng_hud_msg_eliminated_other_male", "[who] is out, he"},
        {"lng_hud_msg_eliminated_other_female", "[who] is out, she"},
        {"lng_hud_msg_corner_owned", "You own [corner]!"},
        {"lng_hud_msg_corner_lost_male", "[who] took [corner] from him"},
        {"lng_hud_msg_corner_lost_female", "[who] took [corner] from her"},
        {"lng_corner_hairpin", "the Hairpin"},
        {"lng_tut_accelerate", "Hold [accelerate] to go"},
    };
};

// ---- Texts

TEST(hud_messages_Text, EachTypeStartsWithItsLabelAndWhatTheMessageNames)
{
    const MessageRace race;
    const struct {
        int32_t type;
        const char* text;
        uint32_t value;
        const char* expect; // null: the message does not start
    } cases[] = {
        {2, "", kNobody, "FINISH"},
        {3, "", kNobody, "lng_hud_msg_wrongway"}, // no localised text: its key
        {6, "", 1, "She is out"},                 // slot 1 is female
        {6, "", 2, "He is out"},
        {6, "", 12, "He is out"},                 // past the slots: nobody
        {6, "", kNobody, "He is out"},
        {7, "Bolt", 1, "Bolt is out, she"},       // the sender's text in the brackets
        {10, "lng_corner_hairpin", kNobody, "You own the Hairpin!"}, // the text localised
        {10, "lng_corner_unknown", kNobody, "You own lng_corner_unknown!"},
        {13, "lng_corner_hairpin", 1, "Driver1 took the Hairpin from her"},
        {13, "lng_corner_hairpin", 2, "Driver2 took the Hairpin from him"},
        {13, "lng_corner_hairpin", 40, " took the Hairpin from him"}, // no player 40: no name
        {11, "", 5, "the Hairpin"},               // the corner's own name
        {11, "", 6, nullptr},                     // no corner 6
        {11, "", kNobody, nullptr},
        {20, "", kNobody, "{s:osd_tutorial_message}Hold  {s:osd_icons}{s:osd_tutorial_message} to go"},
    };
    for (const auto& c : cases) {
        char out[OsdMessageDisplayRecord::kDisplayBytes];
        std::memset(out, 'x', sizeof(out));
        const bool started = osdComposeMessageText(&race, *osdMessageRow(c.type), c.text, c.value, out, sizeof(out));
        EXPECT_EQ(started, c.expect != nullptr) << c.type << " " << c.value;
        if (c.expect != nullptr) {
            EXPECT_STREQ(out, c.expect) << c.type << " " << c.value;
        }
    }
}

TEST(hud_messages_Text, ATextIsCutToItsBufferAndAlwaysTerminated)
{
    MessageRace race;
    std::string longLabel(2000, 'w');
    longLabel += " [who]";
    race.texts.push_back({"lng_hud_msg_nemesis", longLabel.c_str()});
    for (uint32_t capacity : {1u, 8u, 64u, 1024u}) {
        std::vector<char> out(capacity + 1, 'x');
        ASSERT_TRUE(osdComposeMessageText(&race, *osdMessageRow(9), "Bolt", kNobody, out.data(), capacity));
        EXPECT_EQ(std::strlen(out.data()), capacity - 1) << capacity;
        EXPECT_EQ(out[capacity], 'x') << "nothing written past " << capacity;
    }
}

// ---- Display over the module

class hud_messages : public osdtest::OsdModuleFixture {
protected:
    void SetUp() override
    {
        osdtest::OsdModuleFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeModule(&race));
        for (auto* control : {&mainAnimation, &subAnimation}) {
            QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_on_screen_message[0]", nullptr);
            ASSERT_EQ(control->setBoundData(binding, 0), QE_OK);
        }
        mainAnimation.setContext(qeUIHashName("mainAnim"));
        subAnimation.setContext(qeUIHashName("subAnim"));
        race.cues.clear();
    }
    void TearDown() override
    {
        mainAnimation.release();
        subAnimation.release();
        qeUIBoundDataRegistry().collectUnused();
        osdtest::OsdModuleFixture::TearDown();
    }
    void say(int32_t type, bool show = true, uint32_t value = kNobody)
    {
        GameMessage message;
        message.set(0, uint32_t(type), show, nullptr, value);
        bus.send(&message.header, "OSDONSCREENMESSAGE", sizeof(message));
    }
    // A frame: the module, then the layout's animation controls.
    void frame(float dt = kStep)
    {
        module->update(dt);
        mainAnimation.update(dt);
        subAnimation.update(dt);
    }
    void run(float seconds)
    {
        for (; seconds > 1e-6f; seconds -= kStep)
            frame(std::min(seconds, kStep));
    }
    // Frames until the display is idle again, at most ten seconds of them.
    void runToIdle()
    {
        for (int i = 0; i < 600 && display().state != kMessageIdle; ++i)
            frame();
    }
    OsdMessageDisplayRecord& display()
    {
        return static_cast<OsdElementOnScreenMessage*>(module->getElement(OsdModule::kOnScreenMessage, 0))->record.display;
    }
    std::vector<Cue> takeCues() { return std::exchange(race.cues, {}); }

    MessageRace race;
    OsdControlMessageSystemAnim mainAnimation{&owner};
    OsdControlMessageSystemAnim subAnimation{&owner};
};

TEST_F(hud_messages, EachMessagePlaysItsStartArrivalAndEndCues)
{
    const struct {
        int32_t type;
        int32_t mode;
        std::vector<Cue> start, arrival, end;
    } cases[] = {
        {0, kRace, {{160, 3}}, {}, {{161, 3}}},          // the lights give the go its sound
        {0, kTimeTrial, {{160, 3}}, {{208, 4}}, {{161, 3}}},
        {1, kRace, {{160, 3}}, {{207, 4}}, {{161, 3}}},
        {3, kRace, {{145, 3}}, {{146, 3}}, {{147, 3}, {148, 3}}}, // the loop, its stop and end
        {4, kRace, {{160, 3}}, {{149, 3}}, {{161, 3}}},
        {5, kRace, {{160, 3}}, {}, {{161, 3}}},
        {9, kRace, {{160, 3}}, {{154, 3}}, {{161, 3}}},
        {19, kRace, {{160, 3}}, {{155, 3}}, {{161, 3}}},
        {22, kRace, {{160, 3}}, {{152, 3}}, {{161, 3}}},
        {23, kRace, {{160, 3}}, {{153, 3}}, {{161, 3}}},
        {24, kRace, {{141, 3}}, {{142, 3}}, {{143, 3}, {144, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        race.mode = c.mode;
        module->deactivate();
        module->activate();
        takeCues();
        say(c.type);
        EXPECT_EQ(takeCues(), c.start);
        frame(); // the show animation runs
        frame(); // it has ended: holding
        ASSERT_EQ(display().state, uint32_t(kMessageHolding));
        frame(); // the display sees the arrival
        EXPECT_EQ(takeCues(), c.arrival);
        if (osdMessageRow(c.type)->persistent != 0)
            say(c.type, false);
        runToIdle();
        EXPECT_EQ(display().current, -1);
        EXPECT_EQ(takeCues(), c.end);
    }
}

TEST_F(hud_messages, APauseStopsTheWrongWayLoopAndTheResumeStartsItAgain)
{
    OsdModule::onRacePause(module.get());
    OsdModule::onRaceUnpause(module.get());
    EXPECT_TRUE(takeCues().empty()) << "no loop runs without a message";
    say(3);
    run(0.1f);
    takeCues();
    OsdModule::onRacePause(module.get());
    EXPECT_EQ(takeCues(), (std::vector<Cue>{{147, 3}}));
    OsdModule::onRaceUnpause(module.get());
    EXPECT_EQ(takeCues(), (std::vector<Cue>{{146, 3}}));
    module->onRaceBegin(nullptr); // the race restarts: the loop stops with the message
    EXPECT_EQ(takeCues(), (std::vector<Cue>{{147, 3}}));
    EXPECT_EQ(display().current, -1);
}

// A corner's name for a corner the race does not have never shows; the queue goes on to the next.
TEST_F(hud_messages, ACornerNameWithoutItsCornerGivesWayToTheNextMessage)
{
    say(11, true, 6);
    EXPECT_EQ(display().current, -1);
    EXPECT_EQ(display().state, uint32_t(kMessageIdle));
    say(4);
    say(11, true, 6);
    say(12);
    ASSERT_EQ(display().queue[0].type, 11);
    ASSERT_EQ(display().queue[1].type, 12);
    run(3.2f); // the final lap's 2.9 s and its hide
    EXPECT_EQ(display().current, 12);
    EXPECT_STREQ(display().text, "lng_hud_msg_corner_approach");
    EXPECT_EQ(display().queue[0].type, -1);
}

// The finish stays past its 3 s until the race's results are due, turns into the finishing
// position and leaves once they are over.
TEST_F(hud_messages, TheFinishTurnsIntoThePositionOnThePostRaceClockAndLeavesAfterTheResults)
{
    tuning().resultsPositionDelay = 1.0f;
    tuning().resultsOff = 3.0f;
    say(2);
    run(5.0f);
    ASSERT_EQ(display().current, 2) << "held while the race runs";
    EXPECT_STREQ(display().text, "FINISH");
    EXPECT_EQ(display().subState, uint32_t(kFinishWaiting));
    race.raceData[0].finished = 1;
    module->onRaceFinished(nullptr);
    run(0.9f);
    EXPECT_EQ(display().subState, uint32_t(kFinishWaiting)) << "not before the position's delay";
    EXPECT_STREQ(display().text, "FINISH");
    run(0.2f);
    EXPECT_EQ(display().subState, uint32_t(kFinishHolding)) << "in, the position written, out";
    char position[OsdMessageDisplayRecord::kDisplayBytes];
    osdWritePositionText(2, position, sizeof(position));
    EXPECT_STREQ(display().text, position);
    EXPECT_EQ(display().text[0], '3') << "the third place";
    run(1.8f);
    EXPECT_EQ(display().current, 2) << "until the results are off";
    run(0.2f);
    EXPECT_EQ(display().current, -1);
}

// Without a known position the finish keeps its text and waits.
TEST_F(hud_messages, TheFinishWaitsForAKnownPosition)
{
    tuning().resultsOff = 3.0f;
    race.position = -1;
    say(2);
    run(0.1f);
    module->onRaceFinished(nullptr);
    run(5.0f);
    EXPECT_EQ(display().current, 2);
    EXPECT_EQ(display().subState, uint32_t(kFinishPositionDue));
    EXPECT_STREQ(display().text, "FINISH");
}

} // namespace hud_messages_test
