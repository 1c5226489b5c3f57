// The mode effect spawner's pools.
#include "gameplay/race/RaceSystemVFXSpawner.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "kart/module/KartGameServices.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include <cstring>

namespace game {

// Keeps one fixed-size pool of particle effects per mode effect. Game values fill the settings,
// activate turns them into pools for the enabled effects, and spawnEffect then serves a free
// record, a newly built one or the oldest active one. A record stays at one place in its pool's
// array, and the free and active lists only hold pointers to it, so callers can keep the pointer
// as their handle. A record can pass to another owner while the first still holds it, so release
// and move compare owners. Enable flags have to be set before activate, and deactivate clears them
// again.
const qevo::QeObjectTypeInfo RaceSystemVFXSpawner::typeInfo("RaceSystemVFXSpawner", "RaceSystemVFXSpawner", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_raceSystemVFXSpawnerPools[] = {{"UPDATE", "MODE_SPECIFIC"}, {"UPDATE", "SYSTEM_MODULES"}};
// The 2 is the length of the array above and of the taken array handed to takePools, so the three
// change together.
const GameSubsystemPools RaceSystemVFXSpawner::pools = {s_raceSystemVFXSpawnerPools, 2};

namespace {

// Indexed by ModeEffect, so the order must follow that enum. The names are also the record keys
// looked up in onGameValuesChanged: renaming one here disconnects the effect from its tuning
// record.
const char* const kEffectNames[RaceSystemVFXSpawner::kModeEffects] = {
    "TrophySpawn",        "TrophyDestroy",  "TrophyBank",   "TrophyPickup",  "TrophyDrop",
    "GatesPointsChange",  "RedGateCollision", "YellowGateCollision", "BlueGateCollision", "StarGateCollision",
    "HatGlow",            "HatCollect",     "InsideHatGate", "TeamPickupBad", "PitGateEnter",
    "FuelSpawn",          "FuelDespawn",    "FuelPickup",
};

qevo::QeMatrix4 identity()
{
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    return m;
}

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemVFXSpawner::getType() const
{
    return &typeInfo;
}

const char* RaceSystemVFXSpawner::modeEffectName(uint32_t effect)
{
    return effect < kModeEffects ? kEffectNames[effect] : nullptr;
}

RaceSystemVFXSpawner::~RaceSystemVFXSpawner()
{
    // The owner, when set, must still be alive here: destroyPools asks it for the spawner even
    // when no effect is left.
    destroyPools();
}

qevo::QEerrno RaceSystemVFXSpawner::initialise()
{
    return takePools(pools, taken);
}

qevo::QEerrno RaceSystemVFXSpawner::shutdown()
{
    destroyPools();
    return qevo::QE_OK;
}

// A pool copies its size at activation but reads the name at each build. A change during a race
// therefore leaves the pool size alone, while effects built later use the new name.
void RaceSystemVFXSpawner::setEffectSetting(uint32_t effect, const char* name, uint32_t poolSize)
{
    if (effect >= kModeEffects)
        return;
    qevo::qeStringCopy(settings[effect].name, name != nullptr ? name : "", sizeof(settings[effect].name));
    settings[effect].poolSize = poolSize;
}

void RaceSystemVFXSpawner::onGameValuesChanged()
{
    GameValueCollection records("vfx_spawner", "VFX");
    for (uint32_t effect = 0; effect < kModeEffects; ++effect) {
        bool found = false;
        // An effect without a record is reset to an empty name and size 0, so a setting made by
        // hand does not survive a change of the values.
        const GameValueCollection record = records.findRecord(kEffectNames[effect], &found);
        const GameValue* name = found ? record.findValue("vfx_name") : nullptr;
        const GameValue* size = found ? record.findValue("pool_size") : nullptr;
        // Zero or negative sizes end as 0. Converted directly, -5 would become a huge unsigned
        // number and then be cut to a full pool of 32.
        const int32_t poolSize = size != nullptr ? size->asInt() : 0;
        setEffectSetting(effect, name != nullptr && name->asText() != nullptr ? name->asText() : "",
                         poolSize > 0 ? uint32_t(poolSize) : 0);
    }
    const GameValue* all = getGameValue("vfx_spawner.allocateAllVFXOnRaceEnter");
    allocateAll = all != nullptr && all->asBool() ? 1 : 0;
}

// Looked up again at each use. Objects are despawned through whichever spawner is current, so do
// not switch spawners while effects exist.
ParticleEffectSpawner* RaceSystemVFXSpawner::getObjectSpawner() const
{
    if (objectSpawner != nullptr || owner == nullptr)
        return objectSpawner;
    KartGameServices* services = owner->getKartServices();
    return services != nullptr ? services->getParticleEffectSpawner() : nullptr;
}

void RaceSystemVFXSpawner::activate()
{
    for (uint32_t effect = 0; effect < kModeEffects; ++effect) {
        if (enabledEffects[effect] == 0)
            continue;
        EffectPool& pool = effectPools[effect];
        // This clears the lists without despawning anything, so the objects of an earlier
        // activation must already be gone, which deactivate sees to.
        pool = EffectPool();
        pool.size = settings[effect].poolSize;
        // The record and list arrays hold kMaxPoolSize entries: a size of 40 would index past them
        // and is cut to 32.
        if (pool.size > kMaxPoolSize) {
            qevo::qeTrace("VFXSpawner: pool of %s cut from %u to %u effects\n", kEffectNames[effect], pool.size, kMaxPoolSize);
            pool.size = kMaxPoolSize;
        }
        // Set before any effect is built: a made pool may be empty, and spawnEffect then builds
        // its effects on demand.
        pool.made = 1;
        if (allocateAll == 0)
            continue;
        for (uint32_t i = 0; i < pool.size; ++i) {
            ModeEffectRecord* record = createEffectObject(effect, identity(), false);
            // A failed build ends only the early filling. With 3 of 8 built, the fourth
            // simultaneous spawn tries to build again.
            if (record == nullptr)
                break;
            pool.freeList[pool.freeCount++] = record;
        }
    }
}

void RaceSystemVFXSpawner::deactivate()
{
    destroyPools();
    for (uint8_t& enabled : enabledEffects)
        enabled = 0;
}

void RaceSystemVFXSpawner::destroyPools()
{
    ParticleEffectSpawner* spawner = getObjectSpawner();
    for (EffectPool& pool : effectPools) {
        // The array holds free and active records alike, so walking the built ones reaches both
        // without using the lists.
        for (uint32_t i = 0; i < pool.built; ++i)
            if (spawner != nullptr && pool.records[i].object.object != nullptr)
                spawner->despawnEffectObject(pool.records[i].object);
        // Clearing the owners also makes record pointers from before fail the owner check in
        // releaseEffect and moveEffect, provided the caller's owner is not null.
        pool = EffectPool();
    }
}

ModeEffectRecord* RaceSystemVFXSpawner::createEffectObject(uint32_t effect, const qevo::QeMatrix4& transform, bool start)
{
    EffectPool& pool = effectPools[effect];
    ParticleEffectSpawner* spawner = getObjectSpawner();
    if (spawner == nullptr || pool.built >= pool.size)
        return nullptr;
    qevo::QeRnParticleEffectDesc desc = {};
    desc.packId = qevo::hashStringMd5(kParticlePack);
    qevo::qeStringCopy(desc.effectName, settings[effect].name, sizeof(desc.effectName));
    ParticleEffectObject object;
    if (spawner->spawnEffectObject(desc, &object) != qevo::QE_OK)
        return nullptr;
    // The slot is claimed only after the spawn succeeded, so a failure uses up no place in the
    // pool.
    ModeEffectRecord& record = pool.records[pool.built++];
    record = ModeEffectRecord();
    record.object = object;
    if (object.effect != nullptr) {
        // The render side builds a new object's effect only when told.
        if (object.effect->isDirty())
            object.effect->postClear3();
        object.effect->setTransform(transform);
        if (start)
            object.effect->show();
    }
    return &record;
}

// Null means that nothing is free but the pool still has room, or that its size is 0; spawnEffect
// then tries to build.
ModeEffectRecord* RaceSystemVFXSpawner::takeEffect(EffectPool& pool)
{
    ModeEffectRecord* record = nullptr;
    if (pool.freeCount > 0) {
        record = pool.freeList[--pool.freeCount];
    } else if (pool.activeCount >= pool.size && pool.activeCount > 0) {
        // In a full pool of 3 with A, B, C active, A is taken, B and C move down, and A is
        // appended below as the newest: B, C, A. The test for an active count above 0 keeps a pool
        // of size 0 out of here.
        record = pool.active[0];
        std::memmove(&pool.active[0], &pool.active[1], sizeof(pool.active[0]) * (pool.activeCount - 1));
        --pool.activeCount;
    }
    if (record != nullptr)
        pool.active[pool.activeCount++] = record;
    return record;
}

void RaceSystemVFXSpawner::startEffect(ModeEffectRecord& record, const void* owner, bool start, const qevo::QeMatrix4& transform)
{
    // Overwriting the owner is what cuts off the previous holder of a recycled effect.
    record.owner = owner;
    // Without start only the owner changes; the transform is not applied and the effect keeps its
    // present state.
    if (!start || record.object.effect == nullptr)
        return;
    record.object.effect->show();
    record.object.effect->setTransform(transform);
}

ModeEffectRecord* RaceSystemVFXSpawner::spawnEffect(uint32_t effect, const void* owner, bool start, const qevo::QeMatrix4& transform)
{
    if (effect >= kModeEffects || effectPools[effect].made == 0)
        return nullptr;
    EffectPool& pool = effectPools[effect];
    if (ModeEffectRecord* record = takeEffect(pool)) {
        startEffect(*record, owner, start, transform);
        return record;
    }
    ModeEffectRecord* built = createEffectObject(effect, transform, start);
    if (built == nullptr)
        return nullptr;
    built->owner = owner;
    // The new record passes through the free list so that takeEffect enters it as the newest
    // active one. The list was empty, so the same record comes straight back.
    pool.freeList[pool.freeCount++] = built;
    ModeEffectRecord* record = takeEffect(pool);
    if (record != nullptr)
        startEffect(*record, owner, start, transform);
    return record;
}

bool RaceSystemVFXSpawner::releaseEffect(uint32_t effect, ModeEffectRecord* record, const void* owner)
{
    if (effect >= kModeEffects || record == nullptr || record->owner != owner)
        return false;
    EffectPool& pool = effectPools[effect];
    // Searching the active list makes a second release return false, so a record cannot enter the
    // free list twice.
    for (uint32_t i = 0; i < pool.activeCount; ++i) {
        if (pool.active[i] != record)
            continue;
        if (record->object.effect != nullptr)
            record->object.effect->hide();
        // Closes the gap in order of age, which recycling relies on: releasing B from A, B, C, D
        // moves two pointers and leaves A, C, D.
        std::memmove(&pool.active[i], &pool.active[i + 1], sizeof(pool.active[0]) * (pool.activeCount - i - 1));
        --pool.activeCount;
        pool.freeList[pool.freeCount++] = record;
        return true;
    }
    return false;
}

void RaceSystemVFXSpawner::moveEffect(ModeEffectRecord* record, const void* owner, const qevo::QeMatrix4& transform)
{
    if (record != nullptr && record->owner == owner && record->object.effect != nullptr)
        record->object.effect->setTransform(transform);
}

uint32_t RaceSystemVFXSpawner::spawnEffect(uint32_t kind, const float position[3])
{
    if (kind >= kEffectKinds)
        return 0;
    ++spawnCounts[kind];
    lastKind = kind;
    // Kinds 18 to 31 have no pool; they are counted and get a handle, but show nothing.
    if (kind < kModeEffects && effectPools[kind].made != 0 && position != nullptr) {
        qevo::QeMatrix4 at = identity();
        at.row[3] = qevo::QeVector4{position[0], position[1], position[2], 1.0f};
        // Owned by the system itself, and the record is not kept. The effect stays active until
        // the pool recycles or destroys it.
        spawnEffect(kind, this, true, at);
    }
    // One counter runs over the kinds together, and it advances even when no effect could be
    // shown. The handle does not lead back to a record.
    return ++lastHandle;
}

} // namespace game
