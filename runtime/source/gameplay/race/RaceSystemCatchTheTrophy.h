// The Catch The Trophy mode: trophies appear at the track's trophy spawn points a little ahead of
// the leader, a kart that drives into one scores its points, a kart hit by a weapon or in a crash
// drops part of its points as trophies scattered behind it, and karts carrying many points get
// slower. Spawning and dropping run offline and on the host; the trophy messages (5/42 to 46)
// are applied at once there. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/network/NetTrophyMessages.h"
#include "gameplay/race/RaceModeSystem.h"
#include "gameplay/race/TrophyComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class ProjectileWorld;
class SpawnerComponent;
class SpawnerSystem;
class TrackSpace;

class RaceSystemCatchTheTrophy : public RaceModeSystem, public TrophyHost, public network::NetTrophyWorld {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemCatchTheTrophy", parent RaceGameSubsystem
    static const GameSubsystemPools pools;        // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    RaceSystemCatchTheTrophy();
    ~RaceSystemCatchTheTrophy() override;
    qevo::QEerrno initialise() override;
    // The trophy component's factory, over "MODE_SPECIFIC"; nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; } // not owned
    qevo::QEerrno shutdown() override;
    void onGameValuesChanged() override;
    // The karts' weight; the host or an offline game spawns trophies in the window ahead of the
    // leader.
    qevo::QEerrno update(float dt) override;
    // The listeners and the trophies' object spawner ("catch_the_trophy.max_spawned_trophies"
    // objects); deactivating undoes both.
    void activate() override;
    void deactivate() override;

    static constexpr uint32_t kPlayers = 12;
    static constexpr uint32_t kMaxSpawnPoints = 64;
    static constexpr uint32_t kNoKart = 12;
    // The host's state: the trophy's remaining time (seconds, 0 or more) and the twelve
    // per-player values; `count` values are taken (at most 12), the rest become 0.
    void receiveState(float remaining, const uint32_t* values, uint32_t count);
    float getRemainingTime() const { return remainingTime; }
    uint32_t getPlayerValue(uint32_t player) const { return player < kPlayers ? playerValues[player] : 0; }

    // One trophy spawn point of the track, in track-distance order.
    struct SpawnPoint {
        SpawnerComponent* spawner;
        TrophyComponent* trophy; // spawned there and not yet gone; null none
        float distance;
    };
    // The track's trophy spawn points (spawner components of type 10), sorted by track distance.
    void collectSpawnPoints();
    void clearSpawnPoints();
    uint32_t getSpawnPointCount() const { return spawnPointCount; }
    const SpawnPoint* getSpawnPoint(uint32_t i) const { return i < spawnPointCount ? &spawnPoints[i] : nullptr; }
    // The spawn points in the window from the leader's track distance (-1 none) get trophies.
    void spawnAhead(float leaderDistance, float trackLength);
    // Host or offline: kart `kartIndex` is hit (by `attackerIndex`, 12 none) and drops part of its
    // points as trophies behind it; the points it loses.
    int32_t dropTrophies(uint32_t kartIndex, uint32_t attackerIndex);
    void onWeaponHit(uint32_t kind, uint32_t victimIndex, uint32_t attackerIndex);
    float getWeightFactor(uint32_t kartIndex) const { return kartIndex < kKarts ? weight[kartIndex] : 1.0f; }
    uint32_t getTrophiesInWorld() const;
    int32_t getNextSpawnIndex() const { return nextSpawnIndex; }

    void seedRandom(uint32_t seed);
    void setSpawnerSystem(SpawnerSystem* spawners) { spawnerOverride = spawners; } // tests; not owned
    void setTrackSpace(const TrackSpace* space) { trackSpaceOverride = space; } // tests; not owned
    void setWorld(const ProjectileWorld* world) { worldOverride = world; } // tests; not owned
    network::NetTrophyMessages& getMessages() { return messages; }

    // TrophyHost.
    bool kartPosition(uint32_t kartIndex, float out[3]) const override;
    uint32_t kartsNear(const float at[3], float radius, uint32_t* out, uint32_t capacity) const override;
    void requestTouch(uint32_t kartIndex, TrophyComponent& trophy) override;
    void onCollected(uint32_t kartIndex, TrophyComponent& trophy) override;
    void onRemoved(TrophyComponent& trophy) override;
    RaceSystemVFXSpawner* getEffects() const override;
    // NetTrophyWorld.
    TrophyState* findTrophy(uint32_t objectId) override;
    bool getKartFacts(uint32_t kartIndex, TrophyKartFacts* out) override;
    bool systemCheck() const override { return active != 0; }
    void startPickup(uint32_t kartIndex, TrophyState& trophy) override;

private:
    static constexpr uint32_t kSubscriptions = 8;
    void onStartMessage(const GameMessageHeader*);
    void onRestartMessage(const GameMessageHeader*);
    void onIgnoredMessage(const GameMessageHeader*) {}
    void onPostSpawnerInitialise(const GameMessageHeader*) { collectSpawnPoints(); }
    void onPreSpawnerUninitialise(const GameMessageHeader*) { clearSpawnPoints(); }
    void onWeaponHitMessage(const GameMessageHeader* record);
    void onCollisionHitMessage(const GameMessageHeader* record);
    void cancelSubscriptions();
    void updateWeights();
    void forgetTrophy(const TrophyComponent& trophy);
    TrophyComponent* trophyOfObject(const SpawnableObjectComponent* object) const;
    TrophyComponent* findTrophyComponent(uint32_t objectId) const;
    void placeDroppedTrophies(uint32_t kartIndex, const int32_t* values, uint32_t count);
    SpawnerSystem* getSpawnerSystem() const;
    const TrackSpace* findTrackSpace() const;
    const ProjectileWorld* findWorld() const;

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    SpawnerSystem* spawnerOverride = nullptr;
    const TrackSpace* trackSpaceOverride = nullptr;
    const ProjectileWorld* worldOverride = nullptr;
    MessageSubscription subscriptions[kSubscriptions];
    network::NetTrophyMessages messages;
    qevo::QeRandom random;
    SpawnPoint spawnPoints[kMaxSpawnPoints] = {};
    uint32_t spawnPointCount = 0;
    int32_t nextSpawnIndex = 0;
    float startTimer = 0.0f;
    uint8_t startTimerActive = 1;
    uint8_t scoreChanged = 0;
    uint8_t createdSpawner = 0;
    float weight[kKarts] = {};
    float remainingTime = 0.0f;
    uint32_t playerValues[kPlayers] = {};
    GameValue* startPoints = nullptr;
    GameValue* dropPercentage = nullptr;
    GameValue* droppedValue = nullptr;
    GameValue* dropDistance[2] = {}; // least, most
    GameValue* dropAngle = nullptr;
    GameValue* deltaOffset = nullptr;
    GameValue* startTime = nullptr;
    GameValue* maxSpawned = nullptr;
    GameValue* maxDropped = nullptr;
    GameValue* weightCurve = nullptr;
    GameValue* weightModifier = nullptr;
};

} // namespace game
