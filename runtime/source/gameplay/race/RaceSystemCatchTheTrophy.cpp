// The Catch The Trophy system.
#include "gameplay/race/RaceSystemCatchTheTrophy.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "gameplay/race/CatchTheTrophyRules.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceSystemVFXSpawner.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/values/KartValueBinding.h"
#include "kart/module/KartMessages.h"
#include "track_data/TrackSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game {

// Runs a race mode in which karts score by collecting trophies, lose part of the score when hit,
// and may be slowed as their score nears the limit. Each update refreshes the speed weights and
// then, except on a network client, spawns trophies at the sorted spawn points ahead of the
// leader. Hits arrive as bus messages and lead through dropTrophies to placeDroppedTrophies, which
// scatters new trophies behind the kart. Spawn points and drops share one object pool, made in
// activate and destroyed in deactivate. A spawn point keeps a pointer to its trophy until
// forgetTrophy clears it, and stays closed until then.
const qevo::QeObjectTypeInfo RaceSystemCatchTheTrophy::typeInfo("RaceSystemCatchTheTrophy", "RaceSystemCatchTheTrophy",
                                                                 &RaceGameSubsystem::typeInfo);
// The order matters: registerComponentTypes uses the first entry, through taken[0], for the trophy
// components.
static const GameSubsystemPool s_catchTheTrophyPools[] = {{"UPDATE", "MODE_SPECIFIC"}, {"UPDATE", "SYSTEM_MODULES"}};
// The count must match the number of entries in the array above.
const GameSubsystemPools RaceSystemCatchTheTrophy::pools = {s_catchTheTrophyPools, 2};

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kCastHeight = 5.0f;       // the drop ray starts this far above the kart, along its up axis
// About 35.5 degrees; steeper ground is refused for a dropped trophy.
constexpr float kMostGroundTilt = 0.62f;  // radians between the ground's normal and the kart's up axis
constexpr uint32_t kObjectsMost = ObjectSpawner::kMaxObjects;

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemCatchTheTrophy::getType() const
{
    return &typeInfo;
}

RaceSystemCatchTheTrophy::RaceSystemCatchTheTrophy()
{
    // Seeded from the clock, so drop distances differ from run to run until seedRandom sets a
    // fixed seed.
    random.seed(uint32_t(qevo::qeTimeMilliseconds()));
    std::fill(weight, weight + kKarts, 1.0f);
    // The index of each binding must match the index of its message name in activate, since the
    // two lists are joined only by position.
    subscriptions[0].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onStartMessage>(this);
    subscriptions[1].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onRestartMessage>(this);
    subscriptions[2].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onIgnoredMessage>(this);
    subscriptions[3].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onIgnoredMessage>(this);
    subscriptions[4].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onPostSpawnerInitialise>(this);
    subscriptions[5].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onPreSpawnerUninitialise>(this);
    subscriptions[6].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onWeaponHitMessage>(this);
    subscriptions[7].bind<RaceSystemCatchTheTrophy, &RaceSystemCatchTheTrophy::onCollisionHitMessage>(this);
    // The message handler calls back into this object for trophies and for kart facts, so it must
    // not outlive it.
    messages.trophies = this;
    messages.world = this;
}

RaceSystemCatchTheTrophy::~RaceSystemCatchTheTrophy()
{
    cancelSubscriptions();
}

qevo::QEerrno RaceSystemCatchTheTrophy::initialise()
{
    return takePools(pools, taken);
}

// Needs initialise to have filled taken[0]. With no factory list or no pool it registers nothing
// and still returns QE_OK. An explicitly set factory list goes before the owner's.
qevo::QEerrno RaceSystemCatchTheTrophy::registerComponentTypes()
{
    qevo::QeComponentFactoryList* list =
        componentFactories != nullptr ? componentFactories : owner != nullptr ? owner->getComponentFactories() : nullptr;
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerTrophyComponent(*list, *taken[0], this);
}

// Does not destroy the object spawner; deactivate does that, because only it checks
// createdSpawner.
qevo::QEerrno RaceSystemCatchTheTrophy::shutdown()
{
    cancelSubscriptions();
    clearSpawnPoints();
    return qevo::QE_OK;
}

void RaceSystemCatchTheTrophy::seedRandom(uint32_t seed)
{
    seedRaceGenerator(random, seed);
}

void RaceSystemCatchTheTrophy::onGameValuesChanged()
{
    // The lookups keep pointers rather than numbers, and the code reads through them at the time
    // of use. The same maxSpawned value therefore sizes the pool in activate and later limits the
    // live trophies in spawnAhead and placeDroppedTrophies.
    bindCatchTheTrophyValues();
    startPoints = getGameValue("catch_the_trophy.race_mode_values.trophy_start_points");
    dropPercentage = getGameValue("catch_the_trophy.race_mode_values.drop_percentage");
    droppedValue = getGameValue("catch_the_trophy.race_mode_values.dropped_trophy_value");
    dropDistance[0] = getGameValue("catch_the_trophy.race_mode_values.min_drop_distance");
    dropDistance[1] = getGameValue("catch_the_trophy.race_mode_values.max_drop_distance");
    dropAngle = getGameValue("catch_the_trophy.race_mode_values.max_drop_angle");
    deltaOffset = getGameValue("catch_the_trophy.race_mode_values.kart_delta_offset");
    startTime = getGameValue("catch_the_trophy.start_timer");
    maxSpawned = getGameValue("catch_the_trophy.max_spawned_trophies");
    maxDropped = getGameValue("catch_the_trophy.race_mode_values.max_trophies_dropped");
    weightCurve = getGameValue("catch_the_trophy.race_mode_values.speed_to_weight_ratio");
    weightModifier = getGameValue("catch_the_trophy.race_mode_values.max_speed_to_weight_modifier");
}

SpawnerSystem* RaceSystemCatchTheTrophy::getSpawnerSystem() const
{
    if (spawnerOverride != nullptr)
        return spawnerOverride;
    return owner != nullptr ? owner->findSystem<SpawnerSystem>() : nullptr;
}

// An override goes before track space 0. A space that is not built yet counts as none, so callers
// need only a null test before measuring distances.
const TrackSpace* RaceSystemCatchTheTrophy::findTrackSpace() const
{
    const TrackSpace* space = trackSpaceOverride;
    if (space == nullptr)
        if (const TrackSpaceSystem* spaces = TrackSpaceSystem::getInstance())
            space = spaces->getTrackSpace(0);
    return space != nullptr && space->isBuilt() ? space : nullptr;
}

// May return null, in which case dropped trophies cannot be placed, as there is nothing to cast
// rays against.
const ProjectileWorld* RaceSystemCatchTheTrophy::findWorld() const
{
    if (worldOverride != nullptr)
        return worldOverride;
    const RaceSystemWeapons* weapons = owner != nullptr ? owner->findSystem<RaceSystemWeapons>() : nullptr;
    return weapons != nullptr ? weapons->getProjectileWorld() : nullptr;
}

RaceSystemVFXSpawner* RaceSystemCatchTheTrophy::getEffects() const
{
    return messages.effects;
}

void RaceSystemCatchTheTrophy::activate()
{
    // Dropping old subscriptions first keeps a repeated activation from registering the same
    // listeners twice.
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        const char* const names[kSubscriptions] = {"RACE_FLOW_START",
                                                   "RACE_FLOW_RESTART",
                                                   "RACE_FLOW_FINISHED",
                                                   "RACE_FLOW_QUIT",
                                                   raceMessageNames[eRaceSystemPostSpawnerInitialise],
                                                   raceMessageNames[eRaceSystemPreSpawnerUninitialise],
                                                   "ACTUALWEAPONHIT",
                                                   "ACTUALCOLLISIONHIT"};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
    // A weight of 1 means no slowdown. The factor is carried from frame to frame, so one left over
    // from an earlier race would otherwise feed into this one.
    std::fill(weight, weight + kKarts, 1.0f);
    if (owner != nullptr) {
        messages.effects = owner->findSystem<RaceSystemVFXSpawner>();
        messages.flow = owner->findSystem<RaceFlowSystem>();
    }
    if (SpawnerSystem* spawners = getSpawnerSystem()) {
        // Keeps the configured count within what an ObjectSpawner can hold. A value of -1 becomes
        // 0, and then no pool is requested at all.
        const int32_t most = std::clamp(raceModeInt(maxSpawned), 0, int32_t(kObjectsMost));
        // The flag is set only on success, so deactivate destroys the pool only if this system
        // created it.
        if (most > 0 && spawners->createObjectSpawner(kSpawnTrophy, uint32_t(most), 1) == qevo::QE_OK)
            createdSpawner = 1;
    }
}

void RaceSystemCatchTheTrophy::deactivate()
{
    if (SpawnerSystem* spawners = getSpawnerSystem(); spawners != nullptr && createdSpawner != 0)
        spawners->destroyObjectSpawner(kSpawnTrophy);
    createdSpawner = 0;
    cancelSubscriptions();
    clearSpawnPoints();
}

// An id of 0 marks a subscription that is not registered, so repeated calls are harmless. The ids
// are cleared even when the bus is already gone, since the destructor may run after it.
void RaceSystemCatchTheTrophy::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

// The record must stay unread here, because onRestartMessage calls this with null.
void RaceSystemCatchTheTrophy::onStartMessage(const GameMessageHeader*)
{
    nextSpawnIndex = 0;
    startTimer = raceModeFloat(startTime);
    startTimerActive = 1;
}

void RaceSystemCatchTheTrophy::onRestartMessage(const GameMessageHeader*)
{
    // The links go before the pool is reset. A pointer left behind would make spawnAhead treat the
    // point as occupied, and no trophy would appear there after the restart.
    for (uint32_t i = 0; i < spawnPointCount; ++i)
        spawnPoints[i].trophy = nullptr;
    if (SpawnerSystem* spawners = getSpawnerSystem())
        if (ObjectSpawner* pool = spawners->getObjectSpawner(kSpawnTrophy))
            pool->resetAll();
    scoreChanged = 0;
    std::fill(weight, weight + kKarts, 1.0f);
    onStartMessage(nullptr);
}

// Takes over the time and player values handed in. Negative time becomes 0, and players beyond
// count, or all of them when values is null, get 0, so no old value survives a short record.
void RaceSystemCatchTheTrophy::receiveState(float remaining, const uint32_t* values, uint32_t count)
{
    remainingTime = remaining > 0.0f ? remaining : 0.0f;
    for (uint32_t i = 0; i < kPlayers; ++i)
        playerValues[i] = i < count && values != nullptr ? values[i] : 0;
}

// Rebuilds the list from the trophy spawner components, at most kMaxSpawnPoints of them, and
// orders it by track distance for the window search in spawnAhead. Null components are skipped
// without leaving a gap.
void RaceSystemCatchTheTrophy::collectSpawnPoints()
{
    clearSpawnPoints();
    SpawnerSystem* spawners = getSpawnerSystem();
    const TrackSpace* space = findTrackSpace();
    if (spawners == nullptr)
        return;
    const uint32_t count = std::min(spawners->getComponentCount(kSpawnTrophy), kMaxSpawnPoints);
    for (uint32_t i = 0; i < count; ++i) {
        SpawnerComponent* spawner = spawners->getComponentAt(kSpawnTrophy, i);
        if (spawner == nullptr)
            continue;
        float matrix[16];
        spawner->getWorldMatrix(matrix);
        qevo::QeMatrix4 at;
        // Copies all 16 floats at once, which relies on the four matrix rows lying directly behind
        // one another.
        std::memcpy(&at.row[0].x, matrix, sizeof(matrix));
        // Without a track space each distance is 0, and the sort below then keeps the component
        // order.
        spawnPoints[spawnPointCount++] = {spawner, nullptr, space != nullptr ? space->getTrackDistanceAt(at, nullptr) : 0.0f};
    }
    // A stable sort keeps points at equal distance in component order, so the same track gives the
    // same list each time.
    std::stable_sort(spawnPoints, spawnPoints + spawnPointCount,
                     [](const SpawnPoint& a, const SpawnPoint& b) { return a.distance < b.distance; });
    qevo::qeTraceChannel("RACE", "Catch The Trophy: %u trophy spawn points\n", spawnPointCount);
}

// Old entries stay in the array, so every reader must stop at spawnPointCount.
void RaceSystemCatchTheTrophy::clearSpawnPoints()
{
    spawnPointCount = 0;
}

// Counts spawned and dropped trophies together, since both come from the same pool; a heavy drop
// therefore leaves less room for new spawns.
uint32_t RaceSystemCatchTheTrophy::getTrophiesInWorld() const
{
    const SpawnerSystem* spawners = getSpawnerSystem();
    const ObjectSpawner* pool = spawners != nullptr ? spawners->getObjectSpawner(kSpawnTrophy) : nullptr;
    return pool != nullptr ? pool->getActiveCount() : 0;
}

// The spawnable component and the trophy component hang on the same parent, so the way from one to
// the other goes through it. The cast holds because the search is made by the trophy's own type.
// Null in gives null out.
TrophyComponent* RaceSystemCatchTheTrophy::trophyOfObject(const SpawnableObjectComponent* object) const
{
    qevo::QeGameComponent* found =
        object != nullptr && object->parent != nullptr ? object->parent->findComponent(&TrophyComponent::typeInfo) : nullptr;
    return static_cast<TrophyComponent*>(found);
}

// Looks only among active objects, so an id whose trophy has gone back to the pool gives null.
TrophyComponent* RaceSystemCatchTheTrophy::findTrophyComponent(uint32_t objectId) const
{
    const SpawnerSystem* spawners = getSpawnerSystem();
    const ObjectSpawner* pool = spawners != nullptr ? spawners->getObjectSpawner(kSpawnTrophy) : nullptr;
    return pool != nullptr ? trophyOfObject(pool->findActive(objectId)) : nullptr;
}

// Spawns trophies at the free points in the stretch ahead of the leader. It needs the points
// sorted by collectSpawnPoints, and a negative leader distance means that no leader was found.
void RaceSystemCatchTheTrophy::spawnAhead(float leaderDistance, float trackLength)
{
    SpawnerSystem* spawners = getSpawnerSystem();
    ObjectSpawner* pool = spawners != nullptr ? spawners->getObjectSpawner(kSpawnTrophy) : nullptr;
    if (pool == nullptr || spawnPointCount == 0 || leaderDistance < 0.0f)
        return;
    float distances[kMaxSpawnPoints];
    for (uint32_t i = 0; i < spawnPointCount; ++i)
        distances[i] = spawnPoints[i].distance;
    const float offset = raceModeFloat(deltaOffset);
    uint32_t window[kMaxSpawnPoints];
    const uint32_t count = trophySpawnWindow(distances, spawnPointCount, nextSpawnIndex, leaderDistance, offset,
                                             trackLength, window, kMaxSpawnPoints);
    // The stretch ahead crosses the line, so the search starts over at the first point. With a
    // track of 1000, an offset of 80 and the leader at 950, 1030 is past the end. This comes after
    // the window was computed from the old index, and a spawn below still overwrites the 0.
    if (leaderDistance + offset > trackLength)
        nextSpawnIndex = 0;
    const int32_t most = raceModeInt(maxSpawned);
    for (uint32_t k = 0; k < count; ++k) {
        SpawnPoint& point = spawnPoints[window[k]];
        // A point holds one trophy at a time; it opens again when forgetTrophy clears the pointer.
        if (point.trophy != nullptr)
            continue;
        // Tests whether one more would fit. With a limit of 3 and 2 in the world, 3 < 3 is false
        // and the spawn goes ahead; with 3 in the world, 3 < 4 ends the whole pass, as no later
        // point could fit either.
        if (most < int32_t(getTrophiesInWorld()) + 1)
            return;
        float matrix[16];
        point.spawner->getWorldMatrix(matrix);
        TrophyComponent* trophy = trophyOfObject(pool->spawnAndSync(matrix, 0, 0, 0));
        if (trophy == nullptr)
            return;
        trophy->points = raceModeInt(startPoints);
        point.trophy = trophy;
        // Remembers the last point actually filled, so skipped points do not move the index.
        nextSpawnIndex = int32_t(window[k]);
    }
}

// Must run when a spawn point's trophy goes away. Dropped trophies are never linked to a point, so
// for them this would find nothing.
void RaceSystemCatchTheTrophy::forgetTrophy(const TrophyComponent& trophy)
{
    for (uint32_t i = 0; i < spawnPointCount; ++i)
        if (spawnPoints[i].trophy == &trophy)
            spawnPoints[i].trophy = nullptr;
}

void RaceSystemCatchTheTrophy::updateWeights()
{
    RaceManagerSystem* race = getRace();
    const int32_t limit = race != nullptr ? race->getSetupManager().active.scoreLimit : 0;
    // Without a score limit there is no ratio to work with, and the weights stay as they are.
    if (limit <= 0)
        return;
    for (uint32_t i = 0; i < kKarts; ++i) {
        Player* player = getPlayerOfKartIndex(i);
        Kart* kart = getKartAt(i);
        if (player == nullptr || player->raceData == nullptr || kart == nullptr)
            continue;
        // Both sides are turned into floats before dividing; as integers, 15 of 30 would give 0
        // instead of 0.5.
        const float f = kartValueGraph(weightCurve, float(player->raceData->getScore()) / float(limit));
        // The previous weight goes back in, so the result depends on earlier frames as well as on
        // the present score.
        weight[i] = trophyWeightFactor(weight[i], f, raceModeFloat(weightModifier));
        // Applied again on each update, and only when it slows the kart; a weight of 1 or more
        // leaves the top speed alone.
        if (weight[i] < 1.0f)
            kartApplyMaxSpeed(kart->locomotion, weight[i]);
    }
}

qevo::QEerrno RaceSystemCatchTheTrophy::update(float)
{
    // Comes before the client test so that network clients slow their karts too; spawning below is
    // left to the other side.
    updateWeights();
    if (isNetworkClient())
        return qevo::QE_OK;
    const TrackSpace* space = findTrackSpace();
    // Stays -1 when there is no built track space or no kart in position 0, and spawnAhead then
    // does nothing.
    float leader = -1.0f;
    for (uint32_t i = 0; space != nullptr && i < kKarts; ++i) {
        const Player* player = getPlayerOfKartIndex(i);
        const Kart* kart = getKartAt(i);
        if (player != nullptr && kart != nullptr && player->raceData != nullptr && player->raceData->racePosition == 0)
            leader = space->getTrackDistanceAt(kart->kartTransform, nullptr);
    }
    spawnAhead(leader, space != nullptr ? space->getMainLength() : 0.0f);
    // Cleared last, so a change flagged by a hit or a pickup between updates can be seen until the
    // end of the next one.
    scoreChanged = 0;
    return qevo::QE_OK;
}

void RaceSystemCatchTheTrophy::onWeaponHitMessage(const GameMessageHeader* record)
{
    // A hit needs a victim but not an attacker; kNoKart stands in for a missing one.
    if (const ActualWeaponHitMessage* hit = messageAs<ActualWeaponHitMessage>(record))
        if (hit->victim != nullptr)
            onWeaponHit(hit->kind, kartIndexOf(*hit->victim), hit->attacker != nullptr ? kartIndexOf(*hit->attacker) : kNoKart);
}

void RaceSystemCatchTheTrophy::onCollisionHitMessage(const GameMessageHeader* record)
{
    // A collision has no weapon kind to filter on and no attacker to name, so it goes straight to
    // dropTrophies.
    if (const CollisionHitMessage* hit = messageAs<CollisionHitMessage>(record))
        if (hit->kart != nullptr)
            dropTrophies(kartIndexOf(*hit->kart), kNoKart);
}

void RaceSystemCatchTheTrophy::onWeaponHit(uint32_t kind, uint32_t victimIndex, uint32_t attackerIndex)
{
    if (trophyHitDropsTrophies(kind))
        dropTrophies(victimIndex, attackerIndex);
}

// Returns the points taken from the player, or 0 when nothing was dropped. Network clients change
// nothing here. The score is lowered and both messages are sent before any trophy is placed, so
// the loss stands even if fewer trophies find room on the ground.
int32_t RaceSystemCatchTheTrophy::dropTrophies(uint32_t kartIndex, uint32_t attackerIndex)
{
    Player* player = getPlayerOfKartIndex(kartIndex);
    if (isNetworkClient() || player == nullptr || player->raceData == nullptr)
        return 0;
    const int32_t score = player->raceData->getScore();
    if (score <= 0)
        return 0;
    scoreChanged = 1;
    const TrophyDrop drop = planTrophyDrop(score, raceModeFloat(dropPercentage), raceModeInt(droppedValue),
                                           raceModeInt(maxDropped), raceModeInt(startPoints));
    if (drop.lost == 0)
        return 0;
    addScore(*player, -drop.lost);
    KartDroppedTrophiesMessage dropped{};
    dropped.kart = getKartAt(kartIndex);
    dropped.value = drop.total;
    sendGameMessage(&dropped.header, "KARTDROPPEDTROPHIES", sizeof(dropped));
    ScoreIncreaseMessage increase{};
    increase.player = player;
    // The loss travels as a negative increase, so receivers must accept values below zero.
    increase.points = -drop.lost;
    increase.other = getPlayerOfKartIndex(attackerIndex);
    sendGameMessage(&increase.header, "SCOREINCREASE", sizeof(increase));
    placeDroppedTrophies(kartIndex, drop.values, drop.count);
    return drop.lost;
}

// Tries up to twice as many directions as there are trophies, fanning out behind the kart, and
// casts a ray for each to find driveable ground. Trophies that find no place are left out.
void RaceSystemCatchTheTrophy::placeDroppedTrophies(uint32_t kartIndex, const int32_t* values, uint32_t count)
{
    const Kart* kart = getKartAt(kartIndex);
    const ProjectileWorld* world = findWorld();
    SpawnerSystem* spawners = getSpawnerSystem();
    ObjectSpawner* pool = spawners != nullptr ? spawners->getObjectSpawner(kSpawnTrophy) : nullptr;
    if (kart == nullptr || world == nullptr || pool == nullptr || count == 0)
        return;
    const qevo::QeMatrix4& body = kart->kartTransform;
    const qevo::QeVector4 right = body.row[0], up = body.row[1], forward = body.row[2], at = body.row[3];
    const float spread = raceModeFloat(dropAngle) * kDegreesToRadians;
    const float least = raceModeFloat(dropDistance[0]), most = raceModeFloat(dropDistance[1]);
    const int32_t capacity = raceModeInt(maxSpawned);
    // The fan starts at half the spread to one side. With 90 degrees and 3 trophies the step is 90
    // / 4 = 22.5, so the attempts go -45, -22.5, 0 and, after failures, 22.5, 45 and 67.5. The
    // step sits in the loop header so that a rejected attempt also moves on instead of trying the
    // same direction again.
    float yaw = -0.5f * spread;
    uint32_t placed = 0;
    for (uint32_t attempt = 0; attempt < 2 * count && placed < count; ++attempt, yaw += spread / float(count + 1)) {
        if (int32_t(getTrophiesInWorld()) >= capacity)
            break;
        // Equal or reversed limits give the least distance without drawing from the generator.
        const float r = most > least ? random.rangeFloat(least, most) : least;
        // The direction tips down less as the distance grows: r = 5 gives 45 - 90 = -45 degrees, r
        // = 10 about -26.6.
        const float pitch = std::atan2(0.2f * r, 1.0f) - kHalfPi;
        // Behind the kart: its forward axis turned by the yaw about up and tipped down by the pitch.
        const float c = std::cos(yaw), s = std::sin(yaw);
        const qevo::QeVector4 flat = qeVec4Add(qeVec4Scale(forward, -c), qeVec4Scale(right, s));
        const qevo::QeVector4 direction = qeVec4Add(qeVec4Scale(flat, std::cos(pitch)), qeVec4Scale(up, std::sin(pitch)));
        qevo::QeVector4 target = qeVec4Add(at, qeVec4Scale(direction, r));
        qevo::QeVector4 from = qeVec4Add(at, qeVec4Scale(up, kCastHeight));
        // Points need w = 1; the scaled and added direction vectors do not guarantee it.
        target.w = from.w = 1.0f;
        ProjectileRayHit hit;
        // The ray runs to twice the distance from start to target, so it can still meet ground
        // below the target. With r = 5 the target lies about 3.54 behind and 3.54 below the kart,
        // 8.54 under the start, and the ray ends about 17.1 under it.
        const qevo::QeVector4 end = qeVec4Add(from, qeVec4Scale(qeVec4Subtract(target, from), 2.0f));
        if (!world->castRayStatic(from, end, &hit) || hit.driveable == 0)
            continue;
        // Rounding can push the dot product just above 1, where acos gives NaN; without the clamp,
        // perfectly level ground could then be refused.
        const float cosTilt = std::clamp(qeVec3Dot(hit.normal, up), -1.0f, 1.0f);
        // Written as a negated comparison so that a NaN angle is refused as well.
        if (!(std::acos(cosTilt) < kMostGroundTilt))
            continue;
        // No rotation, with the hit point in the last row: the trophy stands along the world axes
        // whatever way the kart faces.
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, hit.point.x, hit.point.y, hit.point.z, 1};
        TrophyComponent* trophy = trophyOfObject(pool->spawnAndSync(matrix, 0, 0, 0));
        // An empty pool will not recover within this loop, so the remaining attempts are given up.
        if (trophy == nullptr)
            break;
        const float start[3] = {at.x, at.y, at.z};
        const float ground[3] = {hit.point.x, hit.point.y, hit.point.z};
        trophy->dropFrom(kartIndex, start, ground, getEffects());
        // A value is used up only once its trophy exists, so a failed attempt does not lose one
        // from the list.
        trophy->points = values[placed++];
    }
}

// Leaves out untouched when there is no such kart, so the result must be checked first.
bool RaceSystemCatchTheTrophy::kartPosition(uint32_t kartIndex, float out[3]) const
{
    const Kart* kart = getKartAt(kartIndex);
    if (kart == nullptr)
        return false;
    out[0] = kart->kartTransform.row[3].x;
    out[1] = kart->kartTransform.row[3].y;
    out[2] = kart->kartTransform.row[3].z;
    return true;
}

// Reports only locally driven karts, so each machine asks for touches on behalf of its own. Karts
// come in index order, and the search stops when out is full.
uint32_t RaceSystemCatchTheTrophy::kartsNear(const float at[3], float radius, uint32_t* out, uint32_t capacity) const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < kKarts && count < capacity; ++i) {
        const Kart* kart = getKartAt(i);
        if (kart == nullptr || !kart->locallyDriven)
            continue;
        const qevo::QeVector4& p = kart->kartTransform.row[3];
        const float dx = p.x - at[0], dy = p.y - at[1], dz = p.z - at[2];
        // Compares squares to avoid a root, and the edge counts as near. An offset of (1, 1, 1)
        // gives 3, which lies within a radius of 2, as 2 * 2 is 4.
        if (dx * dx + dy * dy + dz * dz <= radius * radius)
            out[count++] = i;
    }
    return count;
}

// Only sends the request; no points are given here. The trophy is named by its object id, which
// findTrophy can turn back into the trophy.
void RaceSystemCatchTheTrophy::requestTouch(uint32_t kartIndex, TrophyComponent& trophy)
{
    messages.sendTouchRequest(kartIndex, trophy.getObjectId());
}

void RaceSystemCatchTheTrophy::onCollected(uint32_t kartIndex, TrophyComponent& trophy)
{
    Player* player = getPlayerOfKartIndex(kartIndex);
    // A player who has finished gains no points, but the trophy is still used up and its spawn
    // point still opens.
    if (player != nullptr && player->raceData != nullptr && player->raceData->finished == 0)
        addScore(*player, trophy.points);
    scoreChanged = 1;
    if (trophy.dropped != TrophyComponent::kDroppedLife)
        forgetTrophy(trophy);
}

// Opens the spawn point of a trophy that goes away, without touching any score.
void RaceSystemCatchTheTrophy::onRemoved(TrophyComponent& trophy)
{
    if (trophy.dropped != TrophyComponent::kDroppedLife)
        forgetTrophy(trophy);
}

// The pointer leads into the component itself, so it should not be kept beyond the trophy's active
// life.
TrophyState* RaceSystemCatchTheTrophy::findTrophy(uint32_t objectId)
{
    TrophyComponent* trophy = findTrophyComponent(objectId);
    return trophy != nullptr ? &trophy->core : nullptr;
}

// Returns false and leaves out unwritten when the kart, its player or the race data is missing.
bool RaceSystemCatchTheTrophy::getKartFacts(uint32_t kartIndex, TrophyKartFacts* out)
{
    const Kart* kart = getKartAt(kartIndex);
    const Player* player = getPlayerOfKartIndex(kartIndex);
    if (kart == nullptr || player == nullptr || player->raceData == nullptr || out == nullptr)
        return false;
    *out = TrophyKartFacts{};
    out->blocked = kart->bottleRocket != nullptr || kart->teleporting != 0 || kart->inBubble != 0;
    // A negative position becomes 0; cast directly, -1 would turn into 4294967295.
    out->positionIndex = uint32_t(std::max(player->raceData->racePosition, 0));
    out->gapToKartAhead = 0.0f;
    for (uint32_t i = 0; i < kKarts; ++i) {
        const Player* ahead = getPlayerOfKartIndex(i);
        if (ahead != nullptr && ahead->raceData != nullptr && ahead->raceData->racePosition == 10)
            out->gapToKartAhead = ahead->raceData->raceDistance - player->raceData->raceDistance;
    }
    return true;
}

void RaceSystemCatchTheTrophy::startPickup(uint32_t, TrophyState& trophy)
{
    // The touch has been taken: the trophy flies from where it is to the kart.
    TrophyComponent* component = nullptr;
    const SpawnerSystem* spawners = getSpawnerSystem();
    const ObjectSpawner* pool = spawners != nullptr ? spawners->getObjectSpawner(kSpawnTrophy) : nullptr;
    // The state has no link back to its component, so the owner is found by comparing addresses
    // over the active trophies. A state that belongs to none of them starts no flight.
    for (uint32_t i = 0; pool != nullptr && i < pool->getActiveCount() && component == nullptr; ++i)
        if (TrophyComponent* t = trophyOfObject(pool->getActive(i)); t != nullptr && &t->core == &trophy)
            component = t;
    if (component != nullptr)
        component->beginFlightToCollector();
}

} // namespace game
