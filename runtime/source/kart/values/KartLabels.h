// The kart's two small lookup tables: the label of a kart class and the team-modifier bit of a
// team's localisation key.
#pragma once
#include <cstdint>

namespace game {

// "lng_raceoption_1000cc", "lng_raceoption_2000cc", "lng_raceoption_3000cc" for classes 0 to 2;
// any other class gives the first.
const char* kartClassLabel(int kartClass);

// The bit of a 14-bit team-modifier mask for a key "lng_teammod_<team>": exact and
// case-sensitive, 0 for any other text (null too). 1 is the open team, combined with the
// player's own bits; 256 the second special team; 4096 the team with the boost ghost.
uint32_t teamModifierBitOfKey(const char* key);

static constexpr uint32_t kTeamModifierCount = 14;
const char* teamModifierKey(uint32_t row); // the key of a table row; "" past the end

} // namespace game
