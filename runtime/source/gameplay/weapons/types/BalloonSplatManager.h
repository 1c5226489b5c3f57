// The balloon tracker: the launched balloons, which other weapons pop when they burst near
// them, and the balloons' screen splats (how long each player slot's screen stays splattered
// after a balloon popped on its kart). One per race, owned by the weapons system; update thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class WeaponPowerupComponent;

class BalloonSplatManager {
public:
    static constexpr uint32_t kPlayers = 12;
    static constexpr uint32_t kMaxBalloons = 64;

    // Lists a launched balloon; balloons no longer active leave the list first. False when full.
    bool track(WeaponPowerupComponent& balloon);
    // Takes a balloon off the list (its object is leaving the world).
    void forget(const WeaponPowerupComponent& balloon);
    // Ends, as kill does, every listed active balloon within popRadius of the point (a balloon
    // exactly at the radius too), the last listed first; how many.
    uint32_t popBalloonsNear(const qevo::QeVector4& point);
    uint32_t getTrackedCount() const { return balloonCount; }
    float popRadius = 0.0f; // m, "weapon.balloon.bubbleHitEffectRadius"

    // Splatters the slot's screen for `seconds` (a running splat restarts); slots beyond 11 are
    // ignored.
    void splat(uint32_t player, float seconds);
    void update(float timeStep); // runs the splat timers down
    // No screen shows a splat and no splat timer runs; the next hit starts a fresh splat.
    void resetAll();

    bool isSplatted(uint32_t player) const { return player < kPlayers && splatTimers[player] > 0.0f; }
    float getSplatTime(uint32_t player) const { return player < kPlayers ? splatTimers[player] : 0.0f; }

private:
    void dropFinished();

    float splatTimers[kPlayers] = {}; // s left; 0: none
    WeaponPowerupComponent* balloons[kMaxBalloons] = {}; // not owned; launch order
    uint32_t balloonCount = 0;
};

} // namespace game
