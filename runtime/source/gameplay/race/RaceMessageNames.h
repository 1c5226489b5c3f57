// The race messages every race system subscribes to, addressed by index into one table of 19
// names. A message's bus id is the djb2 hash of its name; payload sizes count the 8-byte header.
#pragma once
#include <cstdint>

namespace game {

enum RaceMessage : uint32_t {
    eKartDroppedTrophies = 0,        // kart pointer, trophies dropped (int32)
    eRaceFlowInitialise = 1,
    eRaceFlowEnter = 2,              // the RaceManagerSystem pointer
    eRaceFlowBegin = 3,
    eRaceFlowGridBegin = 4,
    eRaceFlowGridEnd = 5,
    eRaceFlowStart = 6,
    eRaceFlowFinished = 7,
    eRaceFlowPodiumBegin = 8,
    eRaceFlowPodiumEnd = 9,
    eRaceFlowRestart = 10,
    eRaceForcePause = 11,
    eRaceFlowQuit = 12,
    eRaceFlowUninitialise = 13,
    eRaceSystemPostSpawnerInitialise = 14,
    eRaceSystemPreSpawnerUninitialise = 15,
    eRaceEventLapCountChanged = 16,  // kart pointer, new lap (int32)
    eRaceEventPlayerDq = 17,
    eRaceEventPlayerFinished = 18,   // finish record pointer, player index (int32), did-not-finish byte
    eRaceMessageCount = 19,
};

extern const char* const raceMessageNames[eRaceMessageCount];

} // namespace game
