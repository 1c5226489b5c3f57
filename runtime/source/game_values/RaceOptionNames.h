// The fixed vocabularies of three race options, by small index: the damage option (0 to 3), the
// grid order (0 to 3) and the seven race modifiers (0 to 6). Event templates name the first two
// by text; the labels are localisation keys; each modifier's game value, and its icon's image, is
// named "RaceModifiers.<field>", where <field> is also its field name in an event template. The
// game and the tools that draw the icons read the same table.
#pragma once
#include <cstdint>

namespace game {

constexpr uint32_t kDamageOptionCount = 4;
constexpr uint32_t kGridOrderCount = 4;
constexpr uint32_t kRaceModifierCount = 7;

const char* damageOptionLabelKey(uint32_t index); // null above 3
// The first option whose name equals the text in any ASCII case; 4 when none (or null).
uint32_t damageOptionFromName(const char* text);
bool isValidDamageOption(uint32_t index);

const char* gridOrderLabelKey(uint32_t index); // null above 3
// The first order whose name equals the text exactly; 4 when none (or null).
uint32_t gridOrderFromName(const char* text);

// Null above 6.
const char* raceModifierLabelKey(uint32_t index);
const char* raceModifierDescKey(uint32_t index);
const char* raceModifierValueName(uint32_t index); // also the icon's image name
// The modifier's field in an event template: its game-value name after "RaceModifiers.".
const char* raceModifierFieldName(uint32_t index);

} // namespace game
