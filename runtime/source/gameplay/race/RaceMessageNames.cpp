// The race message table.
#include "gameplay/race/RaceMessageNames.h"

namespace game {

// Supplies the text behind each RaceMessage value, so entries must keep the enum's order:
// eRaceFlowStart is 6 and picks "RACE_FLOW_START". A surplus string fails to compile, but a
// missing one silently leaves a null last entry.
const char* const raceMessageNames[eRaceMessageCount] = {
    "KARTDROPPEDTROPHIES",
    "RACE_FLOW_INITIALISE",
    "RACE_FLOW_ENTER",
    "RACE_FLOW_BEGIN",
    "RACE_FLOW_GRID_BEGIN",
    "RACE_FLOW_GRID_END",
    "RACE_FLOW_START",
    "RACE_FLOW_FINISHED",
    "RACE_FLOW_PODIUM_BEGIN",
    "RACE_FLOW_PODIUM_END",
    "RACE_FLOW_RESTART",
    "RACE_FORCE_PAUSE",
    "RACE_FLOW_QUIT",
    "RACE_FLOW_UNINITIALISE",
    "RACE_SYSTEM_POST_SPAWNER_INITIALISE",
    "RACE_SYSTEM_PRE_SPAWNER_UNINITIALISE",
    "RACE_EVENT_LAP_COUNT_CHANGED",
    "RACE_EVENT_PLAYER_DQ",
    "RACE_EVENT_PLAYER_FINISHED",
};

} // namespace game
