// The balloon tracker: the launched balloons, which other weapons pop when they burst near
// them, and the balloons' screen splats (how long each player slot's screen stays splattered
// after a balloon popped on its kart). One per race, owned by the weapons system; update thread.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class Kart;
class Player;
class WeaponPowerupComponent;
struct BalloonTuning;

// The screen rectangle splats are placed in, per viewport layout.
struct SplatExtents {
    float top, left, bottom, right;
};

enum SplatLayout : uint32_t {
    kSplatLayoutSingle = 0,
    kSplatLayoutSplit = 1,
    kSplatLayoutMulti = 2,
    kSplatLayoutCount = 3,
};

class BalloonSplatManager {
public:
    static constexpr uint32_t kPlayers = 12;
    static constexpr uint32_t kMaxBalloons = 64;

    // Lists a launched balloon; balloons no longer active leave the list first. Only balloons
    // are listed: false for any other weapon kind, and when full. Listing one twice keeps one entry.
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
    // A balloon popped on the kart: its player's slot is splattered for the splat time (a new
    // hit renews it; the player's splatted flag is set by the first only), a local person's
    // screen gets a splat drawn, and the kart plays the splat sound.
    void onKartHit(Kart& victim);
    // Places a splat on the victim's screen inside the layout's extents.
    void spawnScreenSplat(const Kart& victim);
    // Runs the splat timers down; a timer that runs out clears its player's splatted flag.
    void update(float timeStep);
    // No screen shows a splat and no splat timer runs; the next hit starts a fresh splat.
    void resetAll();

    bool isSplatted(uint32_t player) const { return player < kPlayers && splatTimers[player] > 0.0f; }
    float getSplatTime(uint32_t player) const { return player < kPlayers ? splatTimers[player] : 0.0f; }

    const BalloonTuning* tuning = nullptr; // not owned; null: splats last no time
    uint32_t layout = kSplatLayoutSingle;
    SplatExtents extents[kSplatLayoutCount] = {
        {1.0f, -1.0f, -1.0f, 1.0f}, {1.0f, -1.0f, 0.0f, 1.0f}, {1.0f, -1.0f, 0.0f, 0.0f}};
    uint32_t raceSeed = 1;
    // What the splats did, for tests and the race's statistics.
    struct Figures {
        uint32_t hits = 0;        // splats on karts
        uint32_t flagsSet = 0;    // players newly splattered
        uint32_t flagsCleared = 0;
        uint32_t drawn = 0;       // splats drawn on a screen
        uint32_t sounds = 0;      // splat sounds played on the victims
    } figures;
    qevo::QeVector4 lastSplat = {0.0f, 0.0f, 0.0f, 0.0f}; // screen x, y of the last splat drawn

private:
    void dropFinished();
    void clearSlot(uint32_t slot);

    float splatTimers[kPlayers] = {}; // s left; 0: none
    Player* splatted[kPlayers] = {};  // not owned; the player whose flag is set
    WeaponPowerupComponent* balloons[kMaxBalloons] = {}; // not owned; launch order
    uint32_t balloonCount = 0;
    qevo::QeRandom random;
};

} // namespace game
