// The event card: the current event's rules as the texts of "event_card_data" (mode and its
// explanation, laps or points, title, kart class, damage, power-up table, up to three race
// modifiers with descriptions and icons) and how many modifiers it shows.
#pragma once
#include <cstdint>

namespace game {

class RaceEventSettings;

struct EventCard {
    static constexpr uint32_t kTextBytes = 128;
    static constexpr uint32_t kShownModifiers = 3;
    enum Field : uint32_t {
        kRaceMode, kRaceModeDesc, kLapCount, kOptionsTitle, kCcClass, kDamageOptions, kPowerupsType,
        kMod1Title, kMod2Title, kMod3Title, kMod1Desc, kMod2Desc, kMod3Desc, kMod1Icon, kMod2Icon, kMod3Icon,
        kFieldCount,
    };
    char texts[kFieldCount][kTextBytes] = {};
    uint32_t modifierCount = 0;
};

// Where the card's texts come from besides the event.
struct EventCardSources {
    // A key's text; null when it has none (the card shows "<key>").
    const char* (*text)(void* context, const char* key) = nullptr;
    void* context = nullptr;
    int32_t kartClass = 0;          // the game's current kart class
    float pointsFactor = 1.0f;      // the race rules' points factor for the team mode
    bool onlinePublic = false;
    uint32_t eventCount = 1;        // of the current structure
    uint32_t currentEvent = 0;
    // "lng_champselect_eventnumber" with its "[cur]" and "[total]" tokens replaced; null: the
    // card uses "lng_raceoptions" even in a championship.
    void (*eventNumberTitle)(void* context, uint32_t current, uint32_t total, char* out, uint32_t size) = nullptr;
};

// Fills the card from the event; a Time Trial leaves the damage and power-up lines as they were.
// "no_modifiers", "one_modifiers", "two_modifiers" or "three_modifiers".
const char* fillEventCard(const RaceEventSettings& event, const EventCardSources& sources, EventCard& card);

} // namespace game
