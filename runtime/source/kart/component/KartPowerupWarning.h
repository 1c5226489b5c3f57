// The incoming power-up warning of a local human driver: each frame the enemy weapons of the
// watched weapon pools that come from behind within the detection ring and along the track are
// scored (lower is more urgent) and listed, at most eight. Computer drivers watch no pool, so
// their list stays empty. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "kart/component/KartBehaviour.h"

#include <cstdint>

namespace game {

class KartPowerupWarning : public KartBehaviour {
public:
    static constexpr uint32_t kMaxThreats = 8;
    static constexpr uint32_t kMaxWatched = 9;
    static constexpr uint32_t kHomingPool = 1; // the homing projectiles' weapon pool
    static constexpr uint32_t kWeaponsPerQuery = 32;

    struct Threat {
        uint32_t kind;        // the power-up kind that launched the weapon
        const void* weapon;   // identity only
        float distance;       // 0 at the inner radius, 1 at the outer
        float angle;          // 0 straight behind, +-1 at the half angle or wider; negative on the right
        float spare;
        float score;          // angle and distance weighted by their biases
    };

    // Stores the owner; a local human player's kart watches the homing pool.
    void attach(Kart& owner) override;
    // Rebuilds the list from the watched pools; nothing without a watched pool.
    void update(float dt) override;
    void detach() override; // no pool watched, no owner

    // Adds a pool to watch: 0, 12 when kMaxWatched are watched.
    qevo::QEerrno watch(uint32_t pool);
    // Scores one weapon at `position` and lists it when it is in range and on the track within
    // the outer radius. 0 when listed or rejected, 12 when the list is full.
    qevo::QEerrno consider(const qevo::QeVector4& position, uint32_t kind, const void* weapon);

    uint32_t getThreatCount() const { return threatCount; }
    // The i-th threat by score, lowest first; i below getThreatCount().
    const Threat& getOrdered(uint32_t i) const { return threats[order[i]]; }
    uint32_t getWatchedCount() const { return watchedCount; }

private:
    bool isEnemyLauncher(const Kart* launcher) const;
    bool isOnTrackAhead(const qevo::QeVector4& position, float maxRadius) const;
    void sortByScore();
    void drawDebugList() const;

    Threat threats[kMaxThreats] = {};
    uint8_t order[kMaxThreats] = {};
    uint32_t threatCount = 0;
    uint32_t watched[kMaxWatched] = {};
    uint32_t watchedCount = 0;
};

} // namespace game
