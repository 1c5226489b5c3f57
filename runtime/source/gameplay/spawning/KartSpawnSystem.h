// Kart and driver spawning: every racer's kart, driver body, head and helmet, the time-trial
// ghost and the front-end previews are world objects built from templates with property
// overrides. Pieces of one racer are linked by object references; every spawned set is kept in
// `spawned` until despawnAll. Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/spawning/KartSpawnWorld.h"

namespace qevo {
class QeConfig;
class QeIValueTree;
} // namespace qevo

namespace game {

class DatabaseStore;
class DriverInfoDatabaseEntry;
class KartInfoDatabaseEntry;
class KartModule;
class KartSpawnSystem;
class PlayerSystem;
struct GameValue;

// A grid position placed in the track; joins the spawn system when it activates and leaves it
// when it deactivates, which the world does before destroying an object.
class KartSpawnComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSpawn", parent GameComp
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Keeps the template's name and reads "GridIndex" (12, no grid place, when absent).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Copies the object's matrix and adds itself to the system's spawn points.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override; // leaves the spawn points

    uint32_t gridIndex = 12;         // 0 to 11; 12 none
    char templateName[32] = "";      // the object's template
    qevo::QeMatrix4 transform = {};  // the world matrix at activation
    KartSpawnSystem* system = nullptr; // not owned
};

// The objects of one spawned set; any may be 0. Racer {kart, body, head, helmet, -}, ghost
// {ghost, body, -, helmet, -}, front-end preview {kart, body, head, -, tyres}.
struct SpawnedSet {
    SpawnedObject objects[5];
    qevo::QeIValueTree* overrides[5]; // each object's override set, kept until its despawn
    uint32_t serial;                  // given when the system keeps the set; 0 before
};
enum SpawnedSetPart : uint32_t { SPAWN_KART = 0, SPAWN_BODY = 1, SPAWN_HEAD = 2, SPAWN_HELMET = 3, SPAWN_TYRES = 4 };

class KartSpawnSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSpawnSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "SPAWNERS", "SYSTEM_MODULES"
    static constexpr uint32_t kSlots = 12;
    static constexpr uint32_t kMaxSpawned = 64;

    // The race's choices spawnGrid reads of the race manager and the settings.
    struct GridOptions {
        bool mirrored;
        uint32_t raceMode;        // 8: time trial, which adds the ghost
        bool skipFrontEnd;        // "UI.skipFE"
        const char* driverSelect; // "UI.skipFEDriverSelect"; null for none
        // Offline: each player's kart index is the one its kart takes in this list (karts
        // spawn in grid order); online the coordinator has assigned them. Null leaves them.
        KartModule* kartModule = nullptr;
    };

    KartSpawnSystem();
    ~KartSpawnSystem() override; // despawns everything left
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override; // 14 without either pool
    // The "KartSpawn" component factory, with the game-object builder.
    qevo::QEerrno registerComponentTypes() override;
    void onGameValuesChanged() override;
    // Despawns everything while the world-object control module still runs.
    qevo::QEerrno shutdown() override;
    // Tests and tools: the pools and services without a game module.
    qevo::QEerrno initialiseWith(qevo::QeIAllocPool& objects, qevo::QeIAllocPool& system);
    void attach(KartSpawnWorld* world, DatabaseStore* store, PlayerSystem* playerSystem);

    // Inserted before the first point of a higher grid index; 87 (appended) for an index of 12
    // or more; 12 (dropped) when twelve points are registered.
    qevo::QEerrno addSpawnPoint(KartSpawnComponent* point);
    void removeSpawnPoint(KartSpawnComponent* point);
    uint32_t getSpawnPointCount() const { return spawnPointCount; }

    void spawnGrid(); // options from the game's settings and event
    void spawnGrid(const GridOptions& options);
    void despawnAll();
    // The objects of a front-end preview set; the set is created on first use.
    SpawnedSet* showFrontEndHead(uint32_t driver, const qevo::QeMatrix4& transform, SpawnedSet* set);
    SpawnedSet* showFrontEndDriver(uint32_t driver, const qevo::QeMatrix4& transform, SpawnedSet* set, bool withTyres);
    SpawnedSet* showFrontEndKart(uint32_t driver, const qevo::QeMatrix4& transform, SpawnedSet* set);
    // Despawns every object of a preview set and empties it.
    void despawnModelSet(SpawnedSet& set);
    // Whether `set` is still one the system keeps, under the serial it had when it was given out:
    // a race's end lets every set go, and its record may be given to another set since.
    bool holdsSet(const SpawnedSet* set, uint32_t serial) const;

    // The body model's asset id by gender and `mirrored` (the empty text's id when unset).
    uint64_t driverBodyAssetId(bool female) const;
    static const char* instanceName(uint32_t slot, uint32_t kind); // kind: 0 kart, 1 body, 2 head, 3 helmet

    uint32_t getSpawnedCount() const { return spawned != nullptr ? spawned->size() : 0; }
    const SpawnedSet& getSpawned(uint32_t i) const { return *spawned->begin()[i]; } // i below the count
    bool isMirrored() const { return mirrored; }
    qevo::QEerrno getLastError() const { return lastError; }

private:
    const DriverInfoDatabaseEntry* driverEntry(uint32_t driver) const;
    SpawnedObject spawnPiece(const char* templateName, qevo::QeIValueTree* overrides, const char* name,
                             qevo::QeIValueTree** keep);
    SpawnedObject spawnHelmet(const qevo::QeMatrix4& transform, uint32_t slot, qevo::QeIValueTree** keep);
    SpawnedObject spawnHead(const qevo::QeMatrix4& transform, uint32_t slot, uint32_t driver, bool named,
                            qevo::QeIValueTree** keep);
    SpawnedObject spawnMorpheme(const qevo::QeMatrix4& transform, uint64_t model, uint64_t network,
                                SpawnedObject child, const char* name, qevo::QeIValueTree** keep);
    // The driver's first kart (null without one).
    const KartInfoDatabaseEntry* kartEntry(const DriverInfoDatabaseEntry& driver) const;
    SpawnedObject spawnGhost(SpawnedObject body, SpawnedObject helmet, uint64_t kartModel, const qevo::QeMatrix4& transform,
                             qevo::QeIValueTree** keep);
    SpawnedObject spawnKart(const char* templateName, const SpawnedSet& pieces, const qevo::QeMatrix4& transform,
                            uint32_t slot, uint32_t driver, bool female, qevo::QeIValueTree** keep);
    bool spawnRacer(const char* templateName, const qevo::QeMatrix4& transform, uint32_t slot, uint32_t driver,
                    bool female, SpawnedSet* out);
    bool spawnGhostRacer(const qevo::QeMatrix4& transform, uint32_t driver, bool female, SpawnedSet* out);
    SpawnedSet* keepSet(const SpawnedSet& set);
    SpawnedSet* previewSet(SpawnedSet* set);
    void despawnPart(SpawnedSet& set, uint32_t part);

    qevo::QeIAllocPool* objectPool = nullptr; // "SPAWNERS"
    qevo::QeIAllocPool* systemPool = nullptr; // "SYSTEM_MODULES"
    KartSpawnWorld* world = nullptr;          // not owned
    uint32_t lastSerial = 0;                  // of the newest set kept
    ModuleKartSpawnWorld* moduleWorld = nullptr; // the game's, from systemPool
    DatabaseStore* store = nullptr;           // null: the databases system's
    PlayerSystem* players = nullptr;
    KartSpawnComponent* spawnPoints[kSlots] = {};
    uint32_t spawnPointCount = 0;
    qevo::QeArray<SpawnedSet*>* spawned = nullptr; // owned records and array, from objectPool
    bool mirrored = false;
    qevo::QEerrno lastError = qevo::QE_OK;
    GameValue* commonAssets[6] = {};          // male, female, male mirrored, female mirrored, helmet, mirrored helmet
};

} // namespace game
