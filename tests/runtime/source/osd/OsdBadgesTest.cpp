// The HUD's award badges over scripted "OSDAWARDBADGE" messages: the three slots and the queue,
// the newest on top, the hold and the related player's name, with the controls that animate and
// name them.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBadges.h"
#include "osd/elements/OsdElementsBadges.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/osd/OsdModuleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Named, since the unity build joins this file's anonymous namespace with its neighbours'.
namespace hud_badges_test {

using namespace game;
using namespace qevo;

// Drives the HUD module with bus messages and fixed frames of 1/60 s, then reads back its records
// and the texts of its controls. BadgeRace answers the module's questions about the race from
// public fields that a test may change, and the hud_badges fixture builds the module on it and
// hangs a small tree of controls on the award record. A message fills slots and queue as soon as
// it is sent, while layouts, sounds and timed states need frames, so the tests check the former at
// once and step frames for the latter. start() has to run before anything touches the module.
constexpr int32_t kRace = 0, kTimeTrial = 8;
constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kBadges = 6; // badge records 0-5

// A scripted race with three drivers: driver 0 is the one local player and the only one with badge
// results, the other two are computer drivers that an award can name as the related player. The
// players point into raceData, which lives in the same object.
class BadgeRace final : public OsdRaceView {
public:
    BadgeRace()
    {
        for (uint32_t d = 0; d < 3; ++d) {
            drivers.push_back(std::make_unique<Player>(d == 0 ? Player::eTypeProfile : Player::eTypeAI));
            drivers[d]->slotIndex = d;
            drivers[d]->raceData = &raceData[d];
        }
        drivers[0]->setLocalIndex(0);
    }
    int32_t raceFlowState() const override { return 2; }
    uint32_t localPlayerCount() const override { return 1; }
    Player* localPlayer(uint32_t q) const override { return q == 0 ? drivers[0].get() : nullptr; }
    int32_t raceMode() const override { return mode; }
    int32_t startLightStep() const override { return -1; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return 1; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t) const override { return 0; }
    bool parTimesMs(uint32_t*) const override { return false; }
    Player* participant(uint32_t slot) const override { return slot < drivers.size() ? drivers[slot].get() : nullptr; }
    bool playerName(const Player& player, char* out, uint32_t capacity) const override
    {
        std::snprintf(out, capacity, "Driver%u", unsigned(player.slotIndex));
        return true;
    }
    // The badge number indexes both tables. Numbers outside 0 to 5 return false and leave the
    // outputs untouched, which is how a test sends a badge that does not exist.
    bool badgeRecord(int32_t badge, const char** image, const char** name) const override
    {
        static const char* const images[kBadges] = {"gold", "silver", "bronze", "star", "moon", "sun"};
        static const char* const names[kBadges] = {"badge_gold", "badge_silver", "badge_bronze",
                                                   "badge_star", "badge_moon", "badge_sun"};
        if (badge < 0 || badge >= kBadges)
            return false;
        *image = images[badge];
        *name = names[badge];
        return true;
    }
    void playPlayerCue(uint32_t cue, int32_t, uint32_t) const override { cues.push_back(cue); }
    // The player is matched by address, and the result is copied at the time of the call, so a
    // test sets it before it posts the finish.
    bool badgeResult(const Player& player, OsdBadgeResult* out) const override
    {
        if (&player != drivers[0].get())
            return false;
        *out = result;
        return true;
    }
    // Title 4 is the only one that exists. The name is written either way, so the return value
    // alone tells a known title from an unknown one.
    bool badgeTitle(int32_t title, const char** name) const override
    {
        *name = "title_speedster";
        return title == 4;
    }
    // Null stands for a key without a localised text; only badge 3's name has one, so the tests
    // can see both the translated text and the plain name.
    const char* localise(const char* key) const override
    {
        return std::string(key) == "badge_star" ? "Star Driver" : nullptr;
    }

    std::vector<std::unique_ptr<Player>> drivers;
    PlayerRaceData raceData[3];
    int32_t mode = kRace;
    mutable std::vector<uint32_t> cues;
    OsdBadgeResult result;
};

class hud_badges : public osdtest::OsdModuleFixture {
protected:
    // Every control is unlinked from its parent before any is destroyed, because parents and
    // children share one vector and must not meet a dead neighbour while it is cleared. The base
    // fixture is torn down last.
    void TearDown() override
    {
        for (auto& control : controls)
            control->setParent(nullptr);
        controls.clear();
        OsdModuleFixture::TearDown();
    }
    // The mode is set before the module is made, and the module is made before badges() is called,
    // since badges() looks the record up in it.
    void start(int32_t mode = kRace)
    {
        race.mode = mode;
        ASSERT_NO_FATAL_FAILURE(makeModule(&race));
        group.record = &badges();
        for (uint32_t p = 0; p < AwardBadgesRecord::kSlots; ++p)
            badges().positions[p].m[3][1] = -float(p); // position p at (0, -p)
        // Slot 0 gets the context "award_01", slot 1 "award_02" and so on; each slot's object then
        // parents two animations and a text.
        for (uint32_t s = 0; s < AwardBadgesRecord::kSlots; ++s) {
            char context[16];
            std::snprintf(context, sizeof(context), "award_%02u", s + 1);
            objects[s] = add<OsdControlAwardBadgesObject>(&group, context);
            mains[s] = add<OsdControlAwardBadgesAnim>(objects[s], "mainAnim");
            subs[s] = add<OsdControlAwardBadgesAnim>(objects[s], "subAnim");
            texts[s] = add<OsdControlAwardBadgesText>(objects[s], "text");
        }
    }
    // Makes a control, links it below the parent and names it by the hash of its context. The
    // fixture's vector owns it; the returned pointer is valid until TearDown.
    template <class Control>
    Control* add(OsdControl* parent, const char* context)
    {
        auto control = std::make_unique<Control>(&owner);
        control->setParent(parent);
        control->setContext(qeUIHashName(context));
        Control* raw = control.get();
        controls.push_back(std::move(control));
        return raw;
    }
    AwardBadgesRecord& badges()
    {
        return static_cast<OsdElementAwardBadges*>(module->getElement(OsdModule::kAwardBadges, 0))->record;
    }
    // The defaults make an award for local player 0 with no related player.
    void send(int32_t badge, int32_t target = AwardBadgeSlot::kNoPlayer, int32_t localIndex = 0)
    {
        OsdAwardBadgeMessage message{};
        message.localIndex = localIndex;
        message.badge = badge;
        message.count = 1;
        message.target = target;
        bus.send(&message.header, "OSDAWARDBADGE", sizeof(message));
    }
    // One frame as the scene runs it: the element, then its controls.
    void frame(float dt = kStep)
    {
        // The element goes first, so that the controls work on the state it has just set for this
        // frame.
        module->update(dt);
        for (uint32_t s = 0; s < AwardBadgesRecord::kSlots; ++s) {
            objects[s]->update(dt);
            mains[s]->update(dt);
            subs[s]->update(dt);
        }
    }
    std::string textOf(uint32_t slot) const
    {
        char text[64] = "?";
        return texts[slot]->getText(text, sizeof(text)) ? std::string(text) : std::string("<none>");
    }
    // Seconds until `slot` leaves `state`, at most ten.
    float secondsIn(uint32_t slot, int32_t state)
    {
        float seconds = 0.0f;
        // The limit makes a slot that never leaves the state return about 10 and fail the caller's
        // comparison instead of hanging the test. A slot that is not in the state returns 0.
        while (badges().slots[slot].mainState == state && seconds < 10.0f) {
            frame();
            seconds += kStep;
        }
        return seconds;
    }

    BadgeRace race;
    OsdControlAwardBadges group{&owner};
    std::vector<std::unique_ptr<OsdControl>> controls;
    OsdControlAwardBadgesObject* objects[AwardBadgesRecord::kSlots] = {};
    OsdControlAwardBadgesAnim* mains[AwardBadgesRecord::kSlots] = {};
    OsdControlAwardBadgesAnim* subs[AwardBadgesRecord::kSlots] = {};
    OsdControlAwardBadgesText* texts[AwardBadgesRecord::kSlots] = {};
};

TEST_F(hud_badges, FourAwardsFillThreeSlotsAndTheFourthWaitsForTheFirstToLeave)
{
    start();
    for (int32_t badge : {0, 1, 2, 3})
        send(badge);
    AwardBadgesRecord& record = badges();
    EXPECT_EQ(record.slots[0].badge, 0);
    EXPECT_EQ(record.slots[1].badge, 1);
    EXPECT_EQ(record.slots[2].badge, 2);
    EXPECT_EQ(record.queue[0].badge, 3) << "the fourth waits";
    EXPECT_EQ(record.slots[2].position, 0) << "the newest on top";
    EXPECT_EQ(record.slots[1].position, 1);
    EXPECT_EQ(record.slots[0].position, 2);
    frame();
    // The layout is copied from the slot's position and not from its own number: slot 0 sits at
    // position 2, whose height start() set to -2.
    EXPECT_FLOAT_EQ(record.slots[0].layout.m[3][1], -2.0f) << "the oldest at position 2";
    EXPECT_FLOAT_EQ(record.slots[2].layout.m[3][1], 0.0f);
    for (int f = 0; f < 4; ++f)
        frame();
    EXPECT_EQ(race.cues.size(), 3u) << "each badge sounds once it is in";
    EXPECT_EQ(race.cues[0], OsdElementAwardBadges::kAwardCue);
    // The five frames already run may include a little of the hold, hence the tolerance of four
    // frames.
    const float held = secondsIn(0, kBadgeHolding);
    EXPECT_NEAR(held, OsdElementAwardBadges::kHoldSeconds, 4 * kStep) << "a badge alone holds three seconds";
    for (int f = 0; f < 4 && record.slots[0].badge != 3; ++f)
        frame();
    EXPECT_EQ(record.slots[0].badge, 3) << "the waiting award takes the freed slot";
    EXPECT_EQ(record.slots[0].position, 0);
    EXPECT_EQ(record.queue[0].badge, -1);
}

// Badge 3 is the one with a localised name, and driver 2 is called "Driver2", so the two texts
// cannot be confused.
TEST_F(hud_badges, ARelatedPlayersNameFollowsTheBadgesName)
{
    start();
    send(3, 2);
    ASSERT_EQ(badges().slots[0].relatedPlayer, 2);
    for (int f = 0; f < 5; ++f)
        frame();
    EXPECT_EQ(textOf(0), "Star Driver") << "first the badge's localised name";
    float seconds = 0.0f;
    // shortText is 0 while the badge's own name shows; the loop measures how long that lasts, up
    // to five seconds.
    while (badges().slots[0].shortText == 0 && seconds < 5.0f) {
        frame();
        seconds += kStep;
    }
    EXPECT_NEAR(seconds, OsdElementAwardBadges::kShortSeconds, 5 * kStep);
    EXPECT_EQ(textOf(0), "Driver2") << "then the other player's";
    const float named = secondsIn(0, kBadgeHolding);
    EXPECT_NEAR(named, OsdElementAwardBadges::kShortSeconds, 6 * kStep) << "for 1.5 s more";
}

TEST_F(hud_badges, AwardsForOthersUnknownBadgesAndAFullQueueAreDropped)
{
    start();
    send(0, AwardBadgeSlot::kNoPlayer, 1);
    EXPECT_EQ(badges().slots[0].mainState, kBadgeIdle) << "another local player's";
    send(kBadges);
    EXPECT_EQ(badges().slots[0].mainState, kBadgeIdle) << "no such badge";
    // 256 is 0 in its low byte, so this award passes for local player 0 where 1 above did not.
    send(0, AwardBadgeSlot::kNoPlayer, 256);
    EXPECT_EQ(badges().slots[0].badge, 0) << "the local player is compared as a byte";
    // No frame runs in between, so no slot comes free: two awards fill the remaining slots, the
    // next kQueue fill the queue and the last three find no room.
    for (int i = 0; i < 2 + int(AwardBadgesRecord::kQueue) + 3; ++i)
        send(i % kBadges);
    EXPECT_GE(badges().queue[AwardBadgesRecord::kQueue - 1].badge, 0) << "twenty wait";
    // The mode changes while the module is inactive. Slot 0 held badge 0 before, so finding it
    // idle at the end also shows that the restart cleared it.
    module->deactivate();
    race.mode = kTimeTrial;
    race.raceData[0].finished = 1;
    module->activate();
    send(1);
    EXPECT_EQ(badges().slots[0].mainState, kBadgeIdle) << "a finished Time Trial takes none";
}

// ---- Badge results

TEST_F(hud_badges, ResultsPlaceOneOrTwoBadgesAndRevealThemOnThePostRaceClock)
{
    start();
    OsdTuning& t = const_cast<OsdTuning&>(module->getTuning());
    t.resultsTitleDelay = 0.5f;
    t.resultsBadgeDelay = 1.0f;
    t.resultsBadgeOffset = 0.5f;
    t.resultsOff = 4.0f;
    auto& results = static_cast<OsdElementBadgeResult*>(module->getElement(OsdModule::kBadgeResult, 0))->record;
    // A single badge takes position 2 and a pair takes 0 and 1, while three keep -1. The case with
    // three comes last because the timing below runs on from it.
    const struct {
        int32_t badges[3];
        int32_t positions[3];
    } cases[] = {
        {{2, -1, -1}, {2, -1, -1}},
        {{2, 5, -1}, {0, 1, -1}},
        {{2, 5, 1}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        race.result.title = 4;
        std::copy(c.badges, c.badges + 3, race.result.badges);
        bus.post("RACE_FLOW_FINISHED");
        ASSERT_EQ(results.mainState, kBadgeEntering) << c.badges[1];
        EXPECT_STREQ(results.titleName, "title_speedster");
        for (uint32_t e = 0; e < 3; ++e)
            EXPECT_EQ(results.entries[e].position, c.positions[e]) << c.badges[1] << " entry " << e;
    }
    // Three badges come in one after another: 1.0 s, 1.5 s and 2.0 s after the finish.
    std::vector<int> revealed;
    // 150 frames are 2.5 s, enough for the last badge at 2.0 s and short of resultsOff at 4.0 s,
    // so nothing leaves while the reveals are counted.
    for (int f = 0; f < 150; ++f) {
        int32_t before[3];
        for (uint32_t e = 0; e < 3; ++e)
            before[e] = results.entries[e].state;
        module->update(kStep);
        for (uint32_t e = 0; e < 3; ++e) {
            // Comparing with the state before the update records only the frame of the change; f +
            // 1 is the number of frames run, so a reveal at 1.0 s is stored as about 60.
            if (before[e] != kBadgeStartIn && results.entries[e].state == kBadgeStartIn)
                revealed.push_back(f + 1);
        }
    }
    ASSERT_EQ(revealed.size(), 3u);
    EXPECT_NEAR(revealed[0] * kStep, 1.0f, 2 * kStep);
    EXPECT_NEAR(revealed[1] * kStep, 1.5f, 2 * kStep);
    EXPECT_NEAR(revealed[2] * kStep, 2.0f, 2 * kStep);
    EXPECT_EQ(results.mainState, kBadgeStartIn) << "the title came first";

    // The other two badges are valid, so one unknown badge is enough to hold back the whole
    // result. Each post starts the element afresh, which is why it falls back to idle from the
    // earlier showing.
    race.result.badges[1] = kBadges; // no such badge: nothing shows
    bus.post("RACE_FLOW_FINISHED");
    EXPECT_EQ(results.mainState, kBadgeIdle);
    race.result.badges[1] = 5;
    race.result.title = 3; // no such title
    bus.post("RACE_FLOW_FINISHED");
    EXPECT_EQ(results.mainState, kBadgeIdle);
    module->deactivate();
    race.mode = kTimeTrial;
    race.result.title = 4;
    module->activate();
    bus.post("RACE_FLOW_FINISHED");
    EXPECT_EQ(results.mainState, kBadgeIdle) << "Time Trial has no badge results";
}

TEST_F(hud_badges, TheResultControlsShowAndSendOutTheirEntries)
{
    start();
    // An early end lets the whole course from entering to idle fit in the 60 frames below.
    const_cast<OsdTuning&>(module->getTuning()).resultsOff = 0.5f;
    auto& results = static_cast<OsdElementBadgeResult*>(module->getElement(OsdModule::kBadgeResult, 0))->record;
    race.result.title = 4;
    race.result.badges[0] = 3;
    race.result.counts[0] = 2;
    bus.post("RACE_FLOW_FINISHED");
    // This local group hides the fixture's own, which belongs to the award badges; the controls
    // below need the results record.
    OsdControlBadgeResults group(&owner);
    group.record = &results;
    OsdControlBadgeResultsObject* object = add<OsdControlBadgeResultsObject>(&group, "badge_01");
    OsdControlBadgeResultsAnim* anim = add<OsdControlBadgeResultsAnim>(object, "mainAnim");
    OsdControlBadgeResultsText* name = add<OsdControlBadgeResultsText>(object, "text");
    OsdControlBadgeResultsText* count = add<OsdControlBadgeResultsText>(object, "count");
    OsdControlBadgeResultsMainText* title = add<OsdControlBadgeResultsMainText>(&group, "");
    std::vector<int32_t> states = {results.entries[0].state};
    for (int f = 0; f < 60; ++f) {
        module->update(kStep);
        object->update(kStep);
        anim->update(kStep);
        // Only changes are kept, sampled once a frame after the controls have run. The
        // kBadgeStartIn that the test above sees after the element's update alone is therefore not
        // in the expected list.
        if (states.empty() || states.back() != results.entries[0].state)
            states.push_back(results.entries[0].state);
    }
    const std::vector<int32_t> expected = {kBadgeEntering, kBadgeIn, kBadgeShown, kBadgeStartOut, kBadgeIdle};
    EXPECT_EQ(states, expected) << "in, shown, then out once the results go off";
    char text[32];
    ASSERT_TRUE(name->getText(text, sizeof(text)));
    EXPECT_STREQ(text, "Star Driver");
    ASSERT_TRUE(count->getText(text, sizeof(text)));
    EXPECT_STREQ(text, "2");
    ASSERT_TRUE(title->getText(text, sizeof(text)));
    EXPECT_STREQ(text, "title_speedster") << "a title without a localised text shows its name";
    // These two hang on the local group, which is gone before TearDown unlinks the rest, so they
    // are unlinked here. The other controls are children of the object, which the fixture keeps.
    for (OsdControl* control : std::initializer_list<OsdControl*>{object, title})
        control->setParent(nullptr);
}

} // namespace hud_badges_test
