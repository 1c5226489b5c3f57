// A player's difficulty record: the global ability, the assessment history and one ability offset
// per difficulty mode. The difficulty scaling reads it at race start and moves it after each race.
#pragma once
#include <cstdint>

namespace game {

struct PlayerDifficultyData {
    static constexpr uint32_t kModes = 8;
    static constexpr float kResetGlobal = 60.0f;
    static constexpr float kResetMode = 10.0f;

    float global = kResetGlobal; // the player's global ability
    float history = 0.0f;        // -15 to 15
    float mode[kModes] = {kResetMode, kResetMode, kResetMode, kResetMode,
                          kResetMode, kResetMode, kResetMode, kResetMode}; // offset per mode, 0 to 20

    void reset() { *this = PlayerDifficultyData(); }
    // The ability for difficulty mode `m` (0-7): its offset plus the global ability; the global
    // alone past the modes.
    float ability(uint32_t m) const { return (m < kModes ? mode[m] : 0.0f) + global; }
};

} // namespace game
