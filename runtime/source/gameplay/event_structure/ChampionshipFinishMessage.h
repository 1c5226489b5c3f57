// CHAMPIONSHIPFINISH: a local player's final place in a career championship, sent on the game
// message bus when the championship ends.
#pragma once
#include "gameplay/MessageSystem.h"

namespace game {

class Player;

constexpr const char* kChampionshipFinishName = "CHAMPIONSHIPFINISH";

struct ChampionshipFinishMessage {
    GameMessageHeader header = {};
    const Player* player = nullptr;
    int32_t championship = -1; // the championship's career index
    int32_t position = 0;      // 1-based
};

} // namespace game
