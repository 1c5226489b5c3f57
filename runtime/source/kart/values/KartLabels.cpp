// The kart-class labels and the team-modifier key table.
#include "kart/values/KartLabels.h"

#include <cstring>

namespace game {

// Answers small lookups from constant tables: a label for a kart class, a mask bit for a team key,
// and the key for a table row. A class outside 0 to 2 falls back to the first label, while an
// unknown key gives 0 and a row past the end an empty text.
const char* kartClassLabel(int kartClass)
{
    static const char* const labels[] = {"lng_raceoption_1000cc", "lng_raceoption_2000cc", "lng_raceoption_3000cc"};
    return kartClass >= 0 && kartClass < 3 ? labels[kartClass] : labels[0];
}

namespace {
struct TeamRow {
    const char* key;
    uint32_t bit;
};
} // namespace

// The two special teams first, then the others in bit order.
static const TeamRow kTeams[kTeamModifierCount] = {
    {"lng_teammod_freewheelers", 1u << 0},  {"lng_teammod_rookies", 1u << 8},
    {"lng_teammod_turbotails", 1u << 1},    {"lng_teammod_magnetos", 1u << 2},
    {"lng_teammod_shieldbearers", 1u << 3}, {"lng_teammod_fuelhounds", 1u << 4},
    {"lng_teammod_pickpockets", 1u << 5},   {"lng_teammod_bubblers", 1u << 6},
    {"lng_teammod_sparkplugs", 1u << 7},    {"lng_teammod_oilrigs", 1u << 9},
    {"lng_teammod_rocketeers", 1u << 10},   {"lng_teammod_draftkings", 1u << 11},
    {"lng_teammod_phantoms", 1u << 12},     {"lng_teammod_hornblowers", 1u << 13},
};

uint32_t teamModifierBitOfKey(const char* key)
{
    // strcmp must not be given null.
    if (key == nullptr)
        return 0;
    for (const TeamRow& row : kTeams) {
        if (strcmp(row.key, key) == 0)
            return row.bit;
    }
    return 0;
}

// The row is not the bit number: row 1 has bit 8 (256), and row 2 has bit 1.
const char* teamModifierKey(uint32_t row)
{
    return row < kTeamModifierCount ? kTeams[row].key : "";
}

} // namespace game
