// The event card's texts from an event: mode, laps or points, title, class, damage, power-up
// table and up to three modifiers.
#include "gameplay/event_structure/EventCard.h"

#include "databases/RaceEventSettings.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using namespace game;

namespace {

// Fills event cards from an event whose rules are plain fields, so a test can set mode, points or
// modifier bits directly. fillEventCard takes the event, the sources with the text lookup, event
// count and points factor, and a card, and returns the signal for the number of modifiers shown.
// The power-up table's name comes from the values held by the UnlockWorld, which each test creates
// first. Cards are filled repeatedly, so the tests also show which lines are emptied and which
// stay as they were.
struct TestEvent final : RaceEventSettings {
    int32_t getRaceMode() const override { return mode; }
    const char* getTrackName() const override { return "oval"; }
    const EventModeRecord* getEventMode() const override { return nullptr; }
    int32_t getGridOrder() const override { return 0; }
    int32_t getDamageOption() const override { return damage; }
    PowerupOptionsName getPowerupOptions() const override
    {
        PowerupOptionsName name = {};
        std::snprintf(name.text, sizeof(name.text), "%s", powerups);
        return name;
    }
    // The range is tested first, so larger numbers give false without a shift. The shift binds
    // tighter than the mask: with bits 1, 4 and 6 set (0x52), index 4 gives 5, whose lowest bit is
    // 1.
    bool hasModifier(uint32_t index) const override { return index < 7 && (modifiers >> index & 1u) != 0; }
    int32_t getLapCount() const override { return laps; }
    int32_t getPointsToWin() const override { return points; }
    int32_t getKartClass() const override { return 0; }

    int32_t mode = kRaceModeRace, damage = 2, laps = 3, points = 50000;
    const char* powerups = "Standard";
    uint32_t modifiers = 0;
};

// Texts for a few keys; the rest have none.
const char* englishText(void*, const char* key)
{
    // Static, so the pointers handed out stay valid after the return. A key that is not listed
    // gives null, and the card then shows the key itself in angle brackets.
    static const std::map<std::string, std::string> texts = {
        {"lng_racemode_race", "Race"},     {"lng_raceoption_laps", "Laps"}, {"lng_raceoption_points_short", "Points"},
        {"lng_raceoptions", "Options"},    {"lng_racemod_boost", "Boost"},  {"lng_racemod_nohud", "No HUD"},
        {"lng_racemod_horns", "Horns"},    {"lng_powerups", "Power-ups"},   {"lng_powerups_standard", "Standard"},
    };
    const auto found = texts.find(key);
    return found != texts.end() ? found->second.c_str() : nullptr;
}

// Gets the event's number counted from 1: currentEvent 1 of 3 arrives here as 2 and 3.
void eventNumber(void*, uint32_t current, uint32_t total, char* out, uint32_t size)
{
    std::snprintf(out, size, "Event %u of %u", current, total);
}

// The table's name field is a text key, so the power-ups line takes two steps: from the record
// Standard to its key, and from the key to the text.
const char* const kTables = "collection powerup_weighting.weighting.powerup_pickup PowerupWeightingTable\n"
                            "  record Standard\n    name string lng_powerups_standard\n  end\nend\n";

} // namespace

TEST(EventCard, ThreeModifiersInModifierOrderAndTheirSignal)
{
    unlocktest::UnlockWorld w(kTables);
    TestEvent event;
    event.modifiers = 1u << 1 | 1u << 4 | 1u << 6;
    EventCardSources sources;
    sources.text = &englishText;
    EventCard card;
    EXPECT_STREQ(fillEventCard(event, sources, card), "three_modifiers");
    EXPECT_STREQ(card.texts[EventCard::kMod1Title], "Boost");
    EXPECT_STREQ(card.texts[EventCard::kMod2Title], "No HUD");
    EXPECT_STREQ(card.texts[EventCard::kMod3Title], "Horns");
    EXPECT_STREQ(card.texts[EventCard::kMod1Desc], "<lng_racemod_boost_desc>") << "a key without text";
    // The icon's name does not follow the text key: modifier 6 has the horns title but the
    // rush_hour icon, so neither can be derived from the other.
    EXPECT_STREQ(card.texts[EventCard::kMod3Icon], "RaceModifiers.rush_hour");
    EXPECT_STREQ(card.texts[EventCard::kRaceMode], "Race");
    EXPECT_STREQ(card.texts[EventCard::kRaceModeDesc], "<lng_tut_race>");
    EXPECT_STREQ(card.texts[EventCard::kLapCount], "Laps: 3");
    EXPECT_STREQ(card.texts[EventCard::kOptionsTitle], "Options") << "a single event";
    EXPECT_STREQ(card.texts[EventCard::kCcClass], "<lng_lobbyscreen_cc_title>: <lng_raceoption_1000cc>");
    EXPECT_STREQ(card.texts[EventCard::kDamageOptions], "<lng_raceoption_damage>: <lng_raceoption_damage_double>");
    EXPECT_STREQ(card.texts[EventCard::kPowerupsType], "Power-ups: Standard");

    // All seven bits set: the three lowest numbers, 0, 1 and 2, get the places, so the third title
    // changes from modifier 6 to modifier 2.
    event.modifiers = 0x7F;
    EXPECT_STREQ(fillEventCard(event, sources, card), "three_modifiers") << "a fourth is left out";
    EXPECT_STREQ(card.texts[EventCard::kMod3Title], "<lng_racemod_reversecontrols>");
    // The card still holds three modifiers from the call before, so the empty texts below prove
    // that unused places are cleared.
    event.modifiers = 1u << 6;
    EXPECT_STREQ(fillEventCard(event, sources, card), "one_modifiers");
    EXPECT_STREQ(card.texts[EventCard::kMod2Title], "") << "places without a modifier are emptied";
    EXPECT_STREQ(card.texts[EventCard::kMod2Icon], "");
    event.modifiers = 0;
    EXPECT_STREQ(fillEventCard(event, sources, card), "no_modifiers");
}

TEST(EventCard, TheRulesLinesByRaceMode)
{
    unlocktest::UnlockWorld w(kTables);
    EventCardSources sources;
    sources.text = &englishText;
    sources.eventCount = 3;
    // Counted from 0, so the title reads 2 of 3.
    sources.currentEvent = 1;
    sources.eventNumberTitle = &eventNumber;
    EventCard card;
    TestEvent points;
    points.mode = kRaceModeTotalRacing;
    // The factor is applied to the event's own target: 50000 x 0.5 = 25000.
    sources.pointsFactor = 0.5f;
    fillEventCard(points, sources, card);
    EXPECT_STREQ(card.texts[EventCard::kLapCount], "Points: 25000") << "a custom event keeps its 50000, scaled by the team factor";
    EXPECT_STREQ(card.texts[EventCard::kOptionsTitle], "Event 2 of 3");
    // The event count is still 3, so the public online flag has to win over the numbered title.
    sources.onlinePublic = true;
    fillEventCard(points, sources, card);
    EXPECT_STREQ(card.texts[EventCard::kOptionsTitle], "Options") << "online public races are untitled by number";

    TestEvent trial;
    trial.mode = kRaceModeTimeTrial;
    // Marks two lines that a time trial does not write. They must keep these words, while the laps
    // line is emptied: whoever reuses a card for a time trial finds the old damage and power-up
    // texts still in it.
    std::strcpy(card.texts[EventCard::kDamageOptions], "kept");
    std::strcpy(card.texts[EventCard::kPowerupsType], "kept too");
    fillEventCard(trial, sources, card);
    EXPECT_STREQ(card.texts[EventCard::kLapCount], "") << "a time trial has no laps line";
    EXPECT_STREQ(card.texts[EventCard::kDamageOptions], "kept");
    EXPECT_STREQ(card.texts[EventCard::kPowerupsType], "kept too");

    // An elimination shows neither laps nor points, so its line is emptied as well.
    TestEvent elimination;
    elimination.mode = kRaceModeElimination;
    fillEventCard(elimination, sources, card);
    EXPECT_STREQ(card.texts[EventCard::kLapCount], "");
    TestEvent unknownTable;
    // The label stays and the name after it is empty; unlike a text key without a text, the
    // missing table is not shown in angle brackets.
    unknownTable.powerups = "Missing";
    fillEventCard(unknownTable, sources, card);
    EXPECT_STREQ(card.texts[EventCard::kPowerupsType], "Power-ups: ") << "no such table: an empty name";
    // A class past the last label falls back to the label of class 0, while 2 still has its own.
    EXPECT_STREQ(kartClassLabel(3), "lng_raceoption_1000cc");
    EXPECT_STREQ(kartClassLabel(2), "lng_raceoption_3000cc");
}
