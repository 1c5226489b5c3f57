// A player's race data as the kart reads it; the player system owns it for the race.
#pragma once
#include <cstdint>

namespace game {

struct PlayerRaceData {
    uint32_t positionIndex = 0;
    uint8_t finished = 0;
    uint8_t locked = 0;   // the kart takes no force feedback while set
    uint8_t immune = 0;   // invincibility: the kart looks chrome
    uint8_t chrome = 0;
    uint8_t idleKick = 0; // the player idled past the kick time
};

} // namespace game
