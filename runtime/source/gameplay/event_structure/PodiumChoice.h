// Whether a podium follows a race, and which: a championship's races end on the podium of their
// team mode when a human is on it; a single race, an online public race and a race no human
// reached the podium of end without one, unless the debug value forces it.
#pragma once
#include <cstdint>

namespace game {

class EventStructureMode;
class PlayerSystem;
class RaceManagerSystem;

struct PodiumFacts {
    bool force = false;        // "race_debug.force_show_podium"
    bool onlinePublic = false; // the game mode is "online_public"
    uint32_t eventCount = 0;   // of the current event structure
    uint32_t teamMode = 0;     // the race's: 0 none, 1 to 4 teams of two, three, four, six
    bool humanInFirstThree = false;      // a local or remote human finished first to third
    bool humanInFirstThreeTeams = false; // a human belongs to one of the first three teams
};

// The facts of the race just run: its results in finishing order give the podium's places and,
// by each team's best finisher, the order of the teams; `mode` is the current event structure
// (null: none, no events).
PodiumFacts podiumFactsOf(const RaceManagerSystem& race, const PlayerSystem& players, EventStructureMode* mode,
                          bool force);

// "no_podium", "podium_p1", "podium_p2", "podium_p3", "podium_p4" or "podium_p6".
const char* choosePodium(const PodiumFacts& facts);

} // namespace game
