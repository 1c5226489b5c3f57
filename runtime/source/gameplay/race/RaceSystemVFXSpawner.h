// The mode effect spawner: one pool of particle-effect world objects per mode effect (a trophy
// spawning, a gate hit, fuel placed ...), made at activation for the effects the race systems
// switched on. The race systems take effects from a pool and give them back; a full pool hands
// out its oldest active effect again. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/race/RaceGameSubsystem.h"
#include "kart/component/ParticleEffectTable.h"

#include <cstdint>

namespace game {

// One pooled effect: its world object and the object that holds it (compared by identity).
struct ModeEffectRecord {
    ParticleEffectObject object;
    const void* owner = nullptr;
};

class RaceSystemVFXSpawner : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemVFXSp", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;

    enum ModeEffect : uint32_t {
        kTrophySpawn = 0, kTrophyDestroy, kTrophyBank, kTrophyPickup, kTrophyDrop, kGatesPointsChange,
        kRedGateCollision, kYellowGateCollision, kBlueGateCollision, kStarGateCollision, kHatGlow, kHatCollect,
        kInsideHatGate, kTeamPickupBad, kPitGateEnter, kFuelSpawn, kFuelDespawn, kFuelPickup,
    };
    static constexpr uint32_t kModeEffects = 18;
    static constexpr uint32_t kMaxPoolSize = 32; // a larger "pool_size" is cut to this
    static constexpr uint32_t kEffectKinds = 32;
    static constexpr const char* kParticlePack = "iaid://ixo_package/particles/default.ppk";
    // The effect's record name in the "vfx_spawner" collection ("TrophySpawn" ...); null past 17.
    static const char* modeEffectName(uint32_t effect);

    ~RaceSystemVFXSpawner() override; // destroys every effect object
    qevo::QEerrno initialise() override;
    // The 18 records' effect names and pool sizes, and whether activation builds every effect.
    void onGameValuesChanged() override;
    // Makes the pools of the enabled effects (building their effects when asked to).
    void activate() override;
    // Destroys the effects and the pools and clears the enable flags.
    void deactivate() override;
    qevo::QEerrno shutdown() override;

    // An effect of pool `effect` for `owner`: a free one, else a new one while the pool is not
    // full, else the oldest active one; started at `transform` when `start` is set. Null when the
    // pool was not made or the effect object could not be built.
    ModeEffectRecord* spawnEffect(uint32_t effect, const void* owner, bool start, const qevo::QeMatrix4& transform);
    // The owner's active effect stopped and freed; false (nothing changed) for another owner or
    // an effect that is not active in that pool.
    bool releaseEffect(uint32_t effect, ModeEffectRecord* record, const void* owner);
    // The owner's effect moved to `transform`; nothing for another owner.
    void moveEffect(ModeEffectRecord* record, const void* owner, const qevo::QeMatrix4& transform);

    // A fire-and-forget effect of `kind` at `position` (x, y, z), counted; its handle (1, 2, ...),
    // 0 for a kind out of range. Pooled kinds show their effect when the pool was made.
    uint32_t spawnEffect(uint32_t kind, const float position[3]);
    uint32_t getSpawnCount(uint32_t kind) const { return kind < kEffectKinds ? spawnCounts[kind] : 0; }
    uint32_t getLastKind() const { return lastKind; }
    // The three fuel effect groups, switched together by the Refuel rules.
    void setFuelEffectGroups(bool on) { fuelEffectGroups = on ? 1 : 0; }
    bool areFuelEffectGroupsOn() const { return fuelEffectGroups != 0; }
    // A mode effect's enable flag, set by the race system that uses the effect before this
    // system is activated.
    void setEffectEnabled(uint32_t effect, bool on)
    {
        if (effect < kModeEffects)
            enabledEffects[effect] = on ? 1 : 0;
    }
    bool isEffectEnabled(uint32_t effect) const { return effect < kModeEffects && enabledEffects[effect] != 0; }

    // What the pools read; the values' unless set (tests).
    struct EffectSetting {
        char name[32] = "";
        uint32_t poolSize = 0;
    };
    void setEffectSetting(uint32_t effect, const char* name, uint32_t poolSize);
    void setAllocateAllOnRaceEnter(bool on) { allocateAll = on ? 1 : 0; }
    // Where the effect objects come from; the kart services' spawner unless set. Not owned.
    void setObjectSpawner(ParticleEffectSpawner* spawner) { objectSpawner = spawner; }

    bool isPoolMade(uint32_t effect) const { return effect < kModeEffects && effectPools[effect].made != 0; }
    uint32_t getBuiltCount(uint32_t effect) const { return effect < kModeEffects ? effectPools[effect].built : 0; }
    uint32_t getActiveCount(uint32_t effect) const { return effect < kModeEffects ? effectPools[effect].activeCount : 0; }
    uint32_t getFreeCount(uint32_t effect) const { return effect < kModeEffects ? effectPools[effect].freeCount : 0; }
    // The oldest active effect of the pool; null when none is active.
    ModeEffectRecord* getOldestActive(uint32_t effect)
    {
        return effect < kModeEffects && effectPools[effect].activeCount > 0 ? effectPools[effect].active[0] : nullptr;
    }

private:
    struct EffectPool {
        ModeEffectRecord records[kMaxPoolSize];
        ModeEffectRecord* freeList[kMaxPoolSize] = {};
        ModeEffectRecord* active[kMaxPoolSize] = {}; // oldest first
        uint32_t freeCount = 0;
        uint32_t activeCount = 0;
        uint32_t built = 0;
        uint32_t size = 0;
        uint8_t made = 0;
    };
    ModeEffectRecord* takeEffect(EffectPool& pool);
    ModeEffectRecord* createEffectObject(uint32_t effect, const qevo::QeMatrix4& transform, bool start);
    void startEffect(ModeEffectRecord& record, const void* owner, bool start, const qevo::QeMatrix4& transform);
    void destroyPools();
    ParticleEffectSpawner* getObjectSpawner() const;

    qevo::QeIAllocPool* taken[2] = {};
    EffectSetting settings[kModeEffects];
    EffectPool effectPools[kModeEffects];
    ParticleEffectSpawner* objectSpawner = nullptr;
    uint8_t allocateAll = 0;
    uint32_t spawnCounts[kEffectKinds] = {};
    uint32_t lastKind = kEffectKinds;
    uint32_t lastHandle = 0;
    uint8_t fuelEffectGroups = 0;
    uint8_t enabledEffects[kModeEffects] = {};
};

} // namespace game
