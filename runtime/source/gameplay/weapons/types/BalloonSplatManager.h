// The balloons' screen splats: how long each player slot's screen stays splattered after a
// balloon popped on its kart. One per race, owned by the weapons system; update thread.
#pragma once
#include <cstdint>

namespace game {

class BalloonSplatManager {
public:
    static constexpr uint32_t kPlayers = 12;

    // Splatters the slot's screen for `seconds` (a running splat restarts); slots beyond 11 are
    // ignored.
    void splat(uint32_t player, float seconds);
    void update(float timeStep); // runs the splat timers down
    // No screen shows a splat and no splat timer runs; the next hit starts a fresh splat.
    void resetAll();

    bool isSplatted(uint32_t player) const { return player < kPlayers && splatTimers[player] > 0.0f; }
    float getSplatTime(uint32_t player) const { return player < kPlayers ? splatTimers[player] : 0.0f; }

private:
    float splatTimers[kPlayers] = {}; // s left; 0: none
};

} // namespace game
