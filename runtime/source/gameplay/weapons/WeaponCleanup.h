// Weapon clean-up: one entry per live weapon, in a list per weapon type, ageing each weapon
// through an active life and then a passive life, after which it is killed. One type is visited
// a frame, in turn, with the time of the frames since its last visit, so each list is walked
// every ninth frame. Each visit also rates every entry's importance (remaining share of its
// life, times its type's weight, over the distance to the nearest kart), which picks the weapon
// to evict when a pool runs dry. Owned by the weapons system; update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/WeaponTypes.h"

#include <cstdint>

namespace game {

class WeaponPowerupComponent;

enum WeaponLifeState : uint32_t { kWeaponLifeActive = 0, kWeaponLifePassive = 1, kWeaponLifeStateCount = 2 };

struct WeaponCleanupTuning {
    float life[kWeaponLifeStateCount][kWeaponTypeCount] = {};       // s
    float importance[kWeaponLifeStateCount][kWeaponTypeCount] = {}; // weight
    bool debugText = false;
};

class WeaponCleanup {
public:
    // What a fresh entry rates until its first visit: finite, so it can be evicted at once.
    static constexpr float kFreshImportance = 4.9999998e37f;
    // Entries at or above it are never evicted.
    static constexpr float kEvictableBelow = 1e38f;
    // A weapon exactly at a kart rates as if it were this far (m), so its importance stays
    // finite and ordered with the others.
    static constexpr float kNearestKartFloor = 0.01f;

    struct Entry {
        WeaponPowerupComponent* weapon;
        float life;       // s left in the current state
        float importance;
        uint32_t state;   // WeaponLifeState
    };

    explicit WeaponCleanup(qevo::QeIAllocPool& pool);

    // A live weapon of type `weapon.kind`: active, its type's active life, fresh importance.
    // 12 when the list cannot grow (the weapon then ages never and is never evicted).
    qevo::QEerrno add(WeaponPowerupComponent& weapon);
    // Drops the weapon's entry, keeping the others' order; nothing when it has none.
    void remove(const WeaponPowerupComponent& weapon);
    // life < 0: back to active with the type's active life; else passive with `life` s.
    void setLife(const WeaponPowerupComponent& weapon, float life);

    // One frame: visits the next type with the time gathered for it and kills the weapons whose
    // passive life ran out (only those owned by this machine), nearest kart from `kartPositions`.
    void update(float timeStep, const qevo::QeVector4* kartPositions, uint32_t kartCount);
    // Kills the least important weapon of the type in that state (first on ties, only entries
    // below kEvictableBelow whose weapon may be evicted); true when one was killed.
    bool evictLeastImportant(uint32_t type, uint32_t state);
    // Kills every weapon that has an entry.
    void killAll();
    // Forgets every entry without killing and zeroes the gathered times; the visiting order
    // goes on where it was.
    void clear();

    WeaponCleanupTuning tuning;

    uint32_t getEntryCount(uint32_t type) const { return type < kWeaponTypeCount ? lists[type].size() : 0; }
    const Entry* findEntry(const WeaponPowerupComponent& weapon) const;
    uint32_t getNextType() const { return nextType; }

private:
    Entry* findEntryOf(const WeaponPowerupComponent& weapon);
    void visitType(uint32_t type, const qevo::QeVector4* kartPositions, uint32_t kartCount);
    void rate(Entry& entry, uint32_t type, const qevo::QeVector4* kartPositions, uint32_t kartCount) const;
    void killListed();
    void drawDebugText() const;

    qevo::QeArray<WeaponPowerupComponent*> killList; // this pass's dead, killed from the end
    qevo::QeArray<Entry> lists[kWeaponTypeCount];
    float gathered[kWeaponTypeCount] = {}; // s since the type's last visit
    uint32_t nextType = 0;
};

} // namespace game
