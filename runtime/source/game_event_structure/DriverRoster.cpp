// The project's 28 drivers' voice names.
#include "game_event_structure/DriverRoster.h"

namespace game {

namespace {

// Maps a roster index to a voice name by its position in a fixed table, so reordering entries
// gives drivers other voices; an index outside 0 to 27 yields null.
const char* const s_voiceNames[kRosterDrivers] = {
    "Axle",  "Bree",  "Cog",    "Dina",  "Ember", "Fitz",  "Gale",  "Hops",  "Ivo",   "Juno",
    "Kip",   "Lark",  "Moss",   "Nell",  "Otto",  "Pip",   "Quill", "Rex",   "Sable", "Tock",
    "Umber", "Vesta", "Wren",   "Xena",  "Yuri",  "Zed",   "Bolt",  "Clank",
};

} // namespace

const char* driverVoiceName(int32_t rosterIndex)
{
    return rosterIndex >= 0 && rosterIndex < int32_t(kRosterDrivers) ? s_voiceNames[rosterIndex] : nullptr;
}

} // namespace game
