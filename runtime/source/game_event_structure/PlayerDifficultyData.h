// A player's difficulty record: the global ability, the assessment history and one ability offset
// per difficulty mode. The difficulty scaling reads it at race start and moves it after each race.
#pragma once
#include <cstdint>

namespace game {

struct PlayerDifficultyData {
    static constexpr uint32_t kModes = 8;
    static constexpr float kResetGlobal = 60.0f;
    static constexpr float kResetMode = 10.0f;
    static constexpr int32_t kMaxSharedAbility = 127;

    float global = kResetGlobal; // the player's global ability
    float history = 0.0f;        // -15 to 15
    float mode[kModes] = {kResetMode, kResetMode, kResetMode, kResetMode,
                          kResetMode, kResetMode, kResetMode, kResetMode}; // offset per mode, 0 to 20

    // The ability an online race's assessment counts for this player, 0 to 127: written at race
    // start on the player's own machine; a remote player's is the byte its machine wrote.
    int8_t sharedAbility = 0;
    bool hasSharedAbility = false;

    // The record back at its start values; the shared ability stays as it was last written.
    void reset()
    {
        global = kResetGlobal;
        history = 0.0f;
        for (float& m : mode)
            m = kResetMode;
    }
    // The ability for difficulty mode `m` (0-7): its offset plus the global ability; the global
    // alone past the modes.
    float ability(uint32_t m) const { return (m < kModes ? mode[m] : 0.0f) + global; }
};

} // namespace game
