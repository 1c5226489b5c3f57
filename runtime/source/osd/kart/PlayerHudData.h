// The blocks of a player's HUD data that the kart writes and reads: the power-up display, the
// stuck prompt and the fuel display. The HUD reads them; the kart reaches a player's block
// through its game services. Update thread only.
#pragma once
#include <cstdint>

namespace game {

struct PlayerPowerupDisplay {
    uint32_t shownState = 0; // the holder's state as shown: 0 empty, 1 roulette, 2 ready
    uint32_t shownKind = 0;
    uint32_t shownCount = 0; // uses left as shown
    uint8_t locked = 0;      // while set no power-up starts
};

struct PlayerHudData {
    static constexpr uint32_t kStuckModeUse = 2; // the prompt asks for "Use"

    PlayerPowerupDisplay powerup;
    uint8_t stuckPrompt = 0;
    uint32_t stuckMode = 0;
    float fuelLevel = 0.0f; // fraction of a tank shown
};

} // namespace game
