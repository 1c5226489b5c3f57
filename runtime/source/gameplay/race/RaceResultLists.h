// The race's four result lists as the front end reads them once a race has finished: the
// finishing order, the championship standings (the same entries by championship total), the team
// race results and the team championship standings. Built from the standings' final order in
// one pass; the lists point into the one block, so it is read as a whole and never kept across
// races. Update thread.
#pragma once
#include <cstdint>

namespace game {

class Player;
class RaceStandings;

struct RaceResultEntry {
    const Player* player = nullptr; // not owned
    int32_t playerId = 12;          // the player's slot; 12 none
    int32_t score = 0;
    float raceTime = 0.0f;       // s
    uint8_t flags[2] = {};       // either set: disqualified on the results screen
    uint32_t racePoints = 0;     // earned in this race
    uint32_t championshipTotal = 0; // after this race
    float eliminationValue = 0.0f;

    bool isDisqualified() const { return flags[0] != 0 || flags[1] != 0; }
};

struct RaceTeamRecord {
    static constexpr uint32_t kMemberSlots = 6;
    int32_t teamId = -1;
    uint32_t racePoints = 0;
    uint32_t championshipTotal = 0;
    const RaceResultEntry* members[kMemberSlots] = {}; // null: an empty slot
};

struct RaceResultLists {
    static constexpr uint32_t kMaxEntries = 12;
    static constexpr uint32_t kMaxTeams = 6;
    RaceResultEntry finishing[kMaxEntries];
    uint32_t finishingCount = 0;
    const RaceResultEntry* standings[kMaxEntries] = {};
    uint32_t standingsCount = 0;
    RaceTeamRecord teamResults[kMaxTeams];
    uint32_t teamResultCount = 0;
    const RaceTeamRecord* teamStandings[kMaxTeams] = {};
    uint32_t teamStandingCount = 0;
};

// Fills `out` from the final order and team order of `standings`; the championship orders are
// stable sorts by total, highest first.
void collectRaceResultLists(const RaceStandings& standings, RaceResultLists* out);

} // namespace game
