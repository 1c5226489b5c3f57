/*
 * Fills the texts of an event's card from its settings and from what the caller supplies: a text
 * lookup, an event title callback, the kart class and the points factor. Each line is built from a
 * key that goes through the lookup, and a key without a text shows in angle brackets, so a gap is
 * visible on screen. The modifiers are packed into the card's few slots, and their number selects
 * the signal name handed back to the caller.
 */
#include "gameplay/event_structure/EventCard.h"

#include "base/core/text/QeStringUtil.h"
#include "databases/RaceEventSettings.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"

#include <cstdio>

namespace game {

namespace {

// Indexed by race mode, with the last text for kRaceModeUnknown. A new mode needs its entry at the
// matching position, because the only check on the index is against that constant.
const char* const kModeExplanations[] = {
    "lng_tut_race",   "lng_tut_elimination", "lng_tut_refuel",  "lng_tut_trophy",    "lng_tut_polepos",
    "lng_tut_gates",  "lng_tut_total",       "lng_tut_corners", "lng_tut_timetrial", "Error Mode",
};
// Indexed by the number of modifiers shown, so raising EventCard::kShownModifiers above three
// needs more names here.
const char* const kModifierSignals[] = {"no_modifiers", "one_modifiers", "two_modifiers", "three_modifiers"};
constexpr int32_t kModeRefuel = 2, kModeOwnTheCorners = 7;

// A key's text, "<key>" without one, "" for an empty key.
void localise(const EventCardSources& sources, const char* key, char* out, uint32_t size)
{
    if (key == nullptr || key[0] == '\0') {
        out[0] = '\0';
        return;
    }
    // The lookup is optional: without a callback each key is shown in its bracketed form.
    const char* text = sources.text != nullptr ? sources.text(sources.context, key) : nullptr;
    if (text != nullptr)
        qevo::qeStringFormat(out, size, "%s", text);
    else
        qevo::qeStringFormat(out, size, "<%s>", key);
}

// "<label>: <value>" with both localised.
void labelled(const EventCardSources& sources, const char* label, const char* valueKey, char* out, uint32_t size)
{
    // Each half is cut to the size of a card text before joining, and the joined line is cut again
    // to `size`. An empty value key still leaves the label and its colon.
    char left[EventCard::kTextBytes], right[EventCard::kTextBytes];
    localise(sources, label, left, sizeof(left));
    localise(sources, valueKey, right, sizeof(right));
    qevo::qeStringFormat(out, size, "%s: %s", left, right);
}

// The "name" of the power-up table whose record is named `key`; "" when there is none.
const char* powerupTableName(const char* key)
{
    GameValueCollection tables("powerup_weighting.weighting.powerup_pickup", "PowerupWeightingTable");
    bool found = false;
    const GameValueCollection table = tables.findRecord(key, &found);
    const GameValue* name = found ? table.findValue("name") : nullptr;
    return name != nullptr ? name->asText() : "";
}

} // namespace

const char* fillEventCard(const RaceEventSettings& event, const EventCardSources& sources, EventCard& card)
{
    const uint32_t size = EventCard::kTextBytes;
    const int32_t mode = event.getRaceMode();
    localise(sources, raceModeKey(mode), card.texts[EventCard::kRaceMode], size);
    // The range check protects the table; for a mode outside it the description is not written.
    if (mode >= 0 && mode <= kRaceModeUnknown)
        localise(sources, kModeExplanations[mode], card.texts[EventCard::kRaceModeDesc], size);

    char label[EventCard::kTextBytes];
    char* laps = card.texts[EventCard::kLapCount];
    if (mode == kRaceModeRace || mode == kModeRefuel || mode == kModeOwnTheCorners) {
        localise(sources, "lng_raceoption_laps", label, sizeof(label));
        qevo::qeStringFormat(laps, size, "%s: %u", label, uint32_t(event.getLapCount()));
    } else if (isPointsRaceMode(mode)) {
        localise(sources, "lng_raceoption_points_short", label, sizeof(label));
        // The factor is applied in float and the fraction dropped: 25 points at 0.5 show as 12.
        qevo::qeStringFormat(laps, size, "%s: %u", label, uint32_t(float(event.getPointsToWin()) * sources.pointsFactor));
    } else {
        laps[0] = '\0';
    }

    char* title = card.texts[EventCard::kOptionsTitle];
    // The numbered title needs an event outside online public play, more than one event and a
    // callback; otherwise the general options title is used. The current event counts from 0, so
    // the first of four is passed as 1 and 4.
    if (!sources.onlinePublic && sources.eventCount > 1 && sources.eventNumberTitle != nullptr)
        sources.eventNumberTitle(sources.context, sources.currentEvent + 1, sources.eventCount, title, size);
    else
        localise(sources, "lng_raceoptions", title, size);

    labelled(sources, "lng_lobbyscreen_cc_title", kartClassLabel(sources.kartClass), card.texts[EventCard::kCcClass], size);
    // Time trials get neither a damage nor a power-up line, and these two texts are not written
    // for them.
    if (mode != kRaceModeTimeTrial) {
        labelled(sources, "lng_raceoption_damage", damageKey(event.getDamageOption()),
                 card.texts[EventCard::kDamageOptions], size);
        const PowerupOptionsName table = event.getPowerupOptions();
        labelled(sources, "lng_powerups", powerupTableName(table.text), card.texts[EventCard::kPowerupsType], size);
    }

    card.modifierCount = 0;
    for (int32_t modifier = 0; modifier < int32_t(EventDefinitionOptions::kModifiers); ++modifier) {
        // Modifiers are taken in index order, so when more are set than the card has slots, the
        // lowest ones are shown. With modifiers 1 and 4 set, they fill places 0 and 1 and the
        // result is "two_modifiers".
        if (!event.hasModifier(uint32_t(modifier)) || card.modifierCount >= EventCard::kShownModifiers)
            continue;
        const uint32_t place = card.modifierCount++;
        char description[64];
        qevo::qeStringFormat(description, sizeof(description), "%s_desc", raceModifierKey(modifier));
        // Adding `place` to the first slot's constant requires the titles, the descriptions and
        // the icons each to be numbered consecutively in EventCard.
        localise(sources, raceModifierKey(modifier), card.texts[EventCard::kMod1Title + place], size);
        localise(sources, description, card.texts[EventCard::kMod1Desc + place], size);
        qevo::qeStringCopy(card.texts[EventCard::kMod1Icon + place], raceModifierIcon(modifier), size);
    }
    // Blanks the unused slots, so a card filled earlier for an event with more modifiers does not
    // keep showing them.
    for (uint32_t place = card.modifierCount; place < EventCard::kShownModifiers; ++place) {
        card.texts[EventCard::kMod1Title + place][0] = '\0';
        card.texts[EventCard::kMod1Desc + place][0] = '\0';
        card.texts[EventCard::kMod1Icon + place][0] = '\0';
    }
    return kModifierSignals[card.modifierCount];
}

} // namespace game
