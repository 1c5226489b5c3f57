// The option tables and their look-ups.
#include "game_values/RaceOptionNames.h"

#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace game {

namespace {

// The FromName functions match name against a text and return the row's position; the label
// functions go from a position to labelKey. A row's place in its table is therefore its public
// index, and moving a row changes what a stored index means.
struct OptionName {
    const char* name;
    const char* labelKey;
};

const OptionName s_damageOptions[kDamageOptionCount] = {
    {"Normal", "lng_raceoption_damage_normal"},
    {"No damage", "lng_raceoption_damage_off"},
    {"Double damage", "lng_raceoption_damage_double"},
    {"Fragile", "lng_raceoption_damage_fragile"},
};

const OptionName s_gridOrders[kGridOrderCount] = {
    {"Forwards", "lng_raceoption_grid_winnerfirst"},
    {"Backwards", "lng_raceoption_grid_winnerlast"},
    {"Random", "lng_raceoption_grid_random"},
    {"None", "lng_raceoption_grid_none"},
};

struct ModifierName {
    const char* labelKey;
    const char* descKey;
    const char* valueName;
};

// Used for its length alone: raceModifierFieldName skips this many characters, so each valueName
// in the table below has to begin with exactly this text.
const char kModifierGroup[] = "RaceModifiers.";

const ModifierName s_modifiers[kRaceModifierCount] = {
    {"lng_racemod_mirror", "lng_racemod_mirror_desc", "RaceModifiers.mirror_mode"},
    {"lng_racemod_boost", "lng_racemod_boost_desc", "RaceModifiers.project_orion"},
    {"lng_racemod_reversecontrols", "lng_racemod_reversecontrols_desc", "RaceModifiers.punch_drunk"},
    {"lng_racemod_rain", "lng_racemod_rain_desc", "RaceModifiers.monsoon"},
    {"lng_racemod_nohud", "lng_racemod_nohud_desc", "RaceModifiers.trust_your_feelings"},
    {"lng_racemod_maxai", "lng_racemod_maxai_desc", "RaceModifiers.the_professor"},
    {"lng_racemod_horns", "lng_racemod_horns_desc", "RaceModifiers.rush_hour"},
};

} // namespace

const char* damageOptionLabelKey(uint32_t index)
{
    return index < kDamageOptionCount ? s_damageOptions[index].labelKey : nullptr;
}

uint32_t damageOptionFromName(const char* text)
{
    // Null text fails the loop condition before the first comparison and ends like an unknown
    // name, with 4, which isValidDamageOption rejects.
    for (uint32_t i = 0; text != nullptr && i < kDamageOptionCount; ++i)
        if (qevo::qeStringCompareNoCase(s_damageOptions[i].name, text) == 0)
            return i;
    return kDamageOptionCount;
}

bool isValidDamageOption(uint32_t index)
{
    return index < kDamageOptionCount;
}

const char* gridOrderLabelKey(uint32_t index)
{
    return index < kGridOrderCount ? s_gridOrders[index].labelKey : nullptr;
}

uint32_t gridOrderFromName(const char* text)
{
    // Case counts here, unlike in damageOptionFromName: "Random" gives 2, while "random" matches
    // no row and gives 4, for which gridOrderLabelKey returns null.
    for (uint32_t i = 0; text != nullptr && i < kGridOrderCount; ++i)
        if (strcmp(s_gridOrders[i].name, text) == 0)
            return i;
    return kGridOrderCount;
}

const char* raceModifierLabelKey(uint32_t index)
{
    return index < kRaceModifierCount ? s_modifiers[index].labelKey : nullptr;
}

const char* raceModifierDescKey(uint32_t index)
{
    return index < kRaceModifierCount ? s_modifiers[index].descKey : nullptr;
}

const char* raceModifierValueName(uint32_t index)
{
    return index < kRaceModifierCount ? s_modifiers[index].valueName : nullptr;
}

const char* raceModifierFieldName(uint32_t index)
{
    // sizeof counts the terminating zero, hence the 1 taken off: 15 - 1 skips 14 characters, so
    // index 3 turns "RaceModifiers.monsoon" into "monsoon". The result points into the table's own
    // literal and must not be freed.
    return index < kRaceModifierCount ? s_modifiers[index].valueName + sizeof(kModifierGroup) - 1 : nullptr;
}

} // namespace game
