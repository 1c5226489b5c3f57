// The Gates rules: driving through a points gate scores; gates of one colour passed within the
// chain time raise the kart's multiplier level up to 5, a gate with a star pays extra and adds
// levels. The system keeps each kart's chain; each gate is a `PointsGate` component. A pass is
// judged by the host (or an offline game) and applied at once. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/race/RaceModeSystem.h"
#include "track_data/TrackRaceTargets.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeStaticPhysicsComponent;
} // namespace qevo

namespace game {

class Kart;
class RaceSystemPointsGate;
class SpawnerSystem;
class TrackSpace;
struct GameValue;

// A pooled object that a gate spawner places with its colour as the spawn argument; while
// spawned it polls the spawner's trigger box for karts.
// Spawned, the gate is listed in the track volume it stands in for the computer drivers.
class PointsGate : public qevo::QeGameComponent, public ISpawnable, public TrackPointsGate {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PointsGate", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // ISpawnable
    qevo::QEerrno onDeactivate() override; // leaves the system's gates

    enum State : int32_t { kActive = 2, kTaken = 3 };
    static constexpr uint32_t kColours = 3;
    static constexpr float kRememberSeconds = 0.5f; // a kart in the box is reported once in this time

    // The points this gate would pay `kart` now (the HUD's preview): the award's own sum.
    int32_t previewPoints(const Kart& kart) const;
    int32_t getPointValue(const Kart& kart) const override { return previewPoints(kart); }
    // A taken gate counts towards "gates.gate_activation_time" and is active again once it has
    // passed (never when that time is 0 or less); then, in either state, the box is polled.
    void update(float dt) override;
    // The karts found in the box: one not remembered is remembered and, when driven here, facing
    // forwards, passes through the gate.
    void reportKarts(Kart* const* karts, uint32_t count);

    // ISpawnable: spawned, the gate takes its colour from the spawn argument, becomes active and
    // joins the system; parked, it leaves it.
    bool hasSpawnableObject() const override { return true; }
    void onSpawn() override;
    void onPark() override;
    void onFinish() override {}

    RaceSystemPointsGate* system = nullptr; // the registering system; not owned
    qevo::QeStaticPhysicsComponent* volume = nullptr; // the spawner's trigger box; not owned
    uint32_t colourIndex = 0; // 0-2
    uint8_t hasStar = 0;
    int32_t state = kActive;
    float reactivationTimer = 0.0f;
    float distance = 0.0f; // along the main track
    const Kart* rememberedKart = nullptr;
    float rememberTimer = 0.0f;
};

qevo::QEerrno registerPointsGateComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                          RaceSystemPointsGate* system);

class RaceSystemPointsGate : public RaceModeSystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PointsGates", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    RaceSystemPointsGate();
    ~RaceSystemPointsGate() override;
    // The pools (14, recorded, when one is missing).
    qevo::QEerrno initialise() override;
    // The gate component's factory, over "MODE_SPECIFIC"; nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; } // not owned
    qevo::QEerrno shutdown() override;

    static constexpr uint32_t kMaxLevel = 5;
    static constexpr uint32_t kRecentGates = 3;
    // HUD cues of a local human's pass.
    static constexpr uint32_t kCuePass = 214;
    static constexpr uint32_t kCueLevelBase = 213; // + the level
    static constexpr uint32_t kCueNewChain = 219;
    static constexpr uint32_t kCueStar = 220;

    struct KartRecord {
        uint32_t multiplier = 1;
        float multiplierExpiry = 0.0f;
        uint8_t chainActive = 0;
        float gateCooldown = 0.0f;
        const PointsGate* lastGates[kRecentGates] = {}; // most recent first
    };
    // The level a pass through `gate` reaches, whether it starts a new chain, and the chain's
    // seconds left.
    struct NextLevel {
        uint32_t level;
        bool newChain;
        float timeLeft;
    };

    // The "gates." values (the shared tuning handles among them) and the last kart's distance.
    void onGameValuesChanged() override;
    // Once every gate is active the gates are sorted by track distance; the host or an offline
    // game gives stars to gates in the window ahead of the leader; cooldowns run down; a chain
    // whose time is over lapses (host or offline).
    qevo::QEerrno update(float dt) override;
    // The kart records reset, the race-flow listeners and the gates' object spawners (kinds 11
    // to 13, one object per gate spawner of the track); deactivating undoes it.
    void activate() override;
    void deactivate() override;
    void resetKarts();

    // The spawned gates, in spawn order until sorted by distance.
    static constexpr uint32_t kMaxGates = 64;
    void addGate(PointsGate* gate);
    void removeGate(PointsGate* gate);
    uint32_t getGateCount() const { return gateCount; }
    PointsGate* getGate(uint32_t i) const { return i < gateCount ? gates[i] : nullptr; }
    bool areGatesSorted() const { return gatesSorted != 0; }
    // A star for the gate (network message 65 applied): carried until a kart takes it.
    void giveStar(PointsGate& gate);
    // The star groups ahead of the leader at track distance `leaderDistance` (-1 none) on a track
    // `trackLength` long.
    void placeStars(float leaderDistance, float trackLength);
    int32_t getGatesUntilStars() const { return gatesUntilStars; }
    void seedRandom(uint32_t seed);
    void setTrackSpace(const TrackSpace* space) { trackSpaceOverride = space; } // tests; not owned
    void setSpawnerSystem(SpawnerSystem* spawners) { spawnerOverride = spawners; } // tests; not owned

    // The kart-touch action (host or offline): the checks, the level and points, the award and
    // the pass applied.
    void onKartThroughGate(PointsGate& gate, Kart& kart);
    bool hasPassedRecently(uint32_t kartIndex, const PointsGate& gate) const;
    NextLevel nextMultiplier(uint32_t kartIndex, const PointsGate& gate) const;
    void continueChain(uint32_t kartIndex, const PointsGate& gate, uint32_t level);
    // A new chain at `gate`, or a lapsed chain without one; "GATEMULTIPLIERLOST" either way.
    void restartChain(uint32_t kartIndex, const PointsGate* gate);
    // The points of a pass at `level` through a gate with or without a star, and the level it
    // leaves (a star adds levels, at most 5).
    int32_t passPoints(uint32_t level, bool star, uint32_t* levelAfter) const;
    float getChainTime() const;
    void setKartClass(int32_t kartClass) { kartClassOverride = kartClass; } // tests; -1 the race's
    const KartRecord* getRecord(uint32_t kartIndex) const { return kartIndex < kKarts ? &karts[kartIndex] : nullptr; }

private:
    static constexpr uint32_t kSubscriptions = 4;
    bool lastKartMayScore(const Player& player) const;
    bool sortGates();
    const TrackSpace* findTrackSpace() const;
    SpawnerSystem* getSpawnerSystem() const;
    void onRestartMessage(const GameMessageHeader*);
    void onEndMessage(const GameMessageHeader*) { resetKarts(); }
    void onIgnoredMessage(const GameMessageHeader*) {}
    void cancelSubscriptions();
    uint32_t collectWindow(float start, float end, uint32_t from, PointsGate** out, uint32_t capacity, uint32_t* stars) const;
    void applyPass(PointsGate& gate, uint32_t kartIndex, uint32_t level, int32_t base, int32_t total, bool star,
                   bool newChain, float timeLeft);

    qevo::QeIAllocPool* taken[2] = {};
    MessageSubscription subscriptions[kSubscriptions];
    PointsGate* gates[kMaxGates] = {};
    uint32_t gateCount = 0;
    uint8_t gatesSorted = 0;
    uint32_t nextGate = 0;
    int32_t gatesUntilStars = 0;
    uint32_t createdSpawners = 0; // bit (kind - 11) per object spawner made here
    qevo::QeRandom random;
    const TrackSpace* trackSpaceOverride = nullptr;
    SpawnerSystem* spawnerOverride = nullptr;
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    KartRecord karts[kKarts];
    int32_t kartClassOverride = -1;
    GameValue* pointAllocation = nullptr;
    GameValue* chainTimes[3] = {};
    GameValue* minimumTimeBetweenGates = nullptr;
    GameValue* pointsForStar = nullptr;
    GameValue* starsUseMultiplier = nullptr;
    GameValue* starLevelIncrease = nullptr;
    GameValue* activationTime = nullptr;
    GameValue* lastPlaceDistance = nullptr;
    GameValue* leadKartOffset = nullptr;
    GameValue* starsPerGroup[2] = {};  // least, most
    GameValue* spawnFrequency[2] = {}; // least, most
    friend class PointsGate;
};

} // namespace game
