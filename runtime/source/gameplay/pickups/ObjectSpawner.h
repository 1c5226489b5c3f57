// Pools of ready-made spawnable world objects: the 23 spawnable types, the interface a spawnable
// object's behaviour implements, the component every spawnable object carries, and the object
// spawner of one type that creates its objects in batches, parks them far away and hands them
// out. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeModelComponent;
class QeWorldObjectControlModule;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class KartModelSpawner;
class ObjectSpawner;
class SpawnerSystem;

enum SpawnableType : uint32_t {
    kSpawnGreenTyre = 0,
    kSpawnRedTyre = 1,
    kSpawnOilSlick = 2,
    kSpawnSmokeScreen = 3,
    kSpawnFuelPickup = 4,
    kSpawnPowerupPickup = 5,
    kSpawnSuperPickup = 6,
    kSpawnRepairPickup = 7,
    kSpawnTeamPickup = 8,
    kSpawnSecretPickup = 9,
    kSpawnTrophy = 10,
    kSpawnPointsGate = 11,
    kSpawnPointsGateSmall = 12,
    kSpawnPointsGateLarge = 13,
    kSpawnPlayModPickup = 14,
    kSpawnPuddle = 15,
    kSpawnHat = 16,
    kSpawnRepairPowerup = 17,
    kSpawnTimeTrialPickup = 18,
    kSpawnCornerTrigger = 19,
    kSpawnCornerFlag = 20,
    kSpawnCornerFlagEnd = 21,
    kSpawnFloatingPickup = 22,
    kSpawnableTypeCount = 23,
    kSpawnNone = 23,
};

// The template name of a spawnable type; "" for 23 or more.
const char* spawnableTypeName(uint32_t type);
// The type whose name equals `name` exactly; 23 when none does (or for null).
uint32_t spawnableTypeFromName(const char* name);

// Parked objects wait at identity rotation and this position.
constexpr float kSpawnParkingPosition = 9999.0f;
void spawnParkingTransform(float out[16]);

// What a spawnable object's behaviour does as the spawner moves it through its life.
class ISpawnable {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ISpawnable", no parent
    virtual ~ISpawnable();
    virtual bool hasSpawnableObject() const = 0;
    virtual void onSpawn() = 0;  // placed at its spawn transform
    virtual void onPark() = 0;   // parked
    virtual void onFinish() = 0; // its life is over
    virtual void update(float dt) = 0; // one frame while spawned
};

class SpawnableObjectComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SpawnablObjComp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    enum State : uint32_t { kNew = 0, kParked = 1, kSpawned = 2, kFinished = 3 };

    // The base's error; then the type from the template's name and the "SecondaryModel" asset id.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Joins its type's spawner's parked list (when there is a spawner) and takes the first
    // sibling that answers ISpawnable.
    qevo::QEerrno onActivate() override;
    // Leaves the parked list, or else the active list; forgets the ISpawnable.
    qevo::QEerrno onDeactivate() override;

    // State 1 with `parked`, else 2; the object goes to the parking transform and its secondary
    // object leaves the world; onPark.
    void park(bool parked);
    // With a secondary model (the template's, or the words given) its object stands at
    // `transform` too; then onSpawn.
    void spawn(const float transform[16], uint32_t argument, uint32_t sequence, uint32_t modelLow, uint32_t modelHigh);
    // onFinish and the secondary object out of the world; the spawner parks the object at its
    // next update.
    void finish();
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;

    // The object of the secondary model (a pickup's star) while spawned, and its model
    // component; null when there is none.
    qevo::QeWorldObjectRecord* getSecondaryObject() const { return secondaryObject; }
    qevo::QeModelComponent* getSecondaryModel() const;
    void placeSecondaryObject(const float matrix[16]) const;
    // The ISpawnable's frame unless finished; the state.
    uint32_t update(float dt);

    // The object's matrix: its world object's, else the component's own (objects made without a
    // world, as tests do).
    const float* getWorldMatrix() const;
    void setWorldMatrix(const float matrix[16]);

    SpawnerSystem* system = nullptr; // the registering system; not owned
    uint32_t type = kSpawnNone;
    uint32_t state = kNew;
    ISpawnable* spawnable = nullptr; // a sibling's part; not owned
    float spawnTransform[16] = {};
    uint32_t argument = 0;
    uint32_t sequence = 0;
    // The spawner component that asked for this spawn, cleared at each spawn; null for a spawn
    // another machine announced or a rule made. Not owned.
    const void* spawnedBy = nullptr;
    uint8_t hasSecondaryModel = 0;
    uint64_t secondaryModel = 0;
    float ownMatrix[16] = {}; // without a world object

private:
    qevo::QeWorldObjectRecord* secondaryObject = nullptr; // made by the system's object maker
    void removeSecondaryObject();
};

// How a spawner makes and removes its objects. The game's form spawns templates through the
// world-object control module; tests make components directly.
class SpawnableObjectMaker {
public:
    virtual ~SpawnableObjectMaker();
    // A new active object of the template at the parking transform; its spawnable component
    // has joined the spawner's parked list when it activated. Null when it cannot be made.
    virtual qevo::QeWorldObjectRecord* makeObject(const char* templateName) = 0;
    virtual void removeObject(qevo::QeWorldObjectRecord* object) = 0;
    // A one-off object showing the model `modelUri` at `transform` (a spawnable's secondary
    // model), and its removal. Null when it cannot be made; the base makes none.
    virtual qevo::QeWorldObjectRecord* makeModelObject(uint64_t modelUri, const float transform[16]);
    virtual void removeModelObject(qevo::QeWorldObjectRecord* object);
};

class WorldSpawnableObjectMaker final : public SpawnableObjectMaker {
public:
    explicit WorldSpawnableObjectMaker(qevo::QeWorldObjectControlModule* module) : control(module) {}
    qevo::QeWorldObjectRecord* makeObject(const char* templateName) override;
    void removeObject(qevo::QeWorldObjectRecord* object) override;
    // "RenderModel" objects through the game's model spawner; none without one.
    static constexpr const char* kModelObjectTemplate = "RenderModel";
    qevo::QeWorldObjectRecord* makeModelObject(uint64_t modelUri, const float transform[16]) override;
    void removeModelObject(qevo::QeWorldObjectRecord* object) override;
    void setModelSpawner(KartModelSpawner* spawner) { models = spawner; } // not owned
    bool hasModelSpawner() const { return models != nullptr; }

    // The objects it made and the wall time their making took, over its life.
    uint32_t getMadeCount() const { return made; }
    double getMakeMilliseconds() const { return double(makeNs) / 1e6; }

private:
    uint32_t made = 0;
    int64_t makeNs = 0;
    qevo::QeWorldObjectControlModule* control; // not owned
    KartModelSpawner* models = nullptr;
};

// Where a spawn that every machine must see is announced: message 51, or 52 with a secondary
// model. Offline there is none.
class SpawnMessageSink {
public:
    virtual ~SpawnMessageSink();
    virtual void sendSpawn(uint32_t type, const float transform[16], uint32_t argument, uint32_t sequence,
                           uint32_t modelLow, uint32_t modelHigh) = 0;
    // The host's spawned object of `type` and `sequence` reacts to kart `kartIndex` on every
    // machine (message 55), as a puddle starts for its owner; the base sends nothing.
    virtual void sendKartReaction(uint32_t type, uint32_t sequence, uint32_t kartIndex);
};

class ObjectSpawnerBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ObjSpawnaBase", no parent
    virtual const qevo::QeObjectTypeInfo* getType() const;
    virtual ~ObjectSpawnerBase();
    virtual qevo::QEerrno refillDefault() = 0;
    virtual void resetAll() = 0;
    virtual void update(float dt) = 0;
    virtual void destroyAll() = 0;
};

class ObjectSpawner final : public ObjectSpawnerBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MultiObjSpawna", parent "ObjSpawnaBase"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kMaxObjects = 64;  // created, parked and active lists each
    static constexpr uint32_t kSequenceCount = 65535; // numbers run 0 to 65534

    ObjectSpawner(uint32_t type, uint32_t initialCount, uint32_t refillCount, SpawnableObjectMaker* maker);
    ~ObjectSpawner() override;
    ObjectSpawner(const ObjectSpawner&) = delete;
    ObjectSpawner& operator=(const ObjectSpawner&) = delete;

    qevo::QEerrno refillDefault() override { return refillPool(initialCount); }
    // Parks every active object and restarts the numbers, when any object is out.
    void resetAll() override;
    // Parks the finished objects for reuse.
    void update(float dt) override;
    // Removes every created object from the world.
    void destroyAll() override;

    // Creates `count` objects; 12 when the created list cannot take them all (those that fit
    // are made), 5 when the maker made none of them.
    qevo::QEerrno refillPool(uint32_t count);
    // The last parked object spawned (a refill first when none is parked); null when there is
    // still none.
    SpawnableObjectComponent* spawn(const float transform[16], uint32_t argument, uint32_t sequence, uint32_t modelLow,
                                    uint32_t modelHigh);
    SpawnableObjectComponent* spawnLocal(const float transform[16]);
    // With the next number, announced through the sink when there is one.
    SpawnableObjectComponent* spawnAndSync(const float transform[16], uint32_t argument, uint32_t modelLow,
                                           uint32_t modelHigh);
    uint32_t takeSequence();

    // The lists, as the spawnable components join and leave them. 12 when full.
    qevo::QEerrno addParked(SpawnableObjectComponent* object);
    bool removeParked(SpawnableObjectComponent* object);
    bool removeActive(SpawnableObjectComponent* object);
    // The active object of a sequence number; null when none.
    SpawnableObjectComponent* findActive(uint32_t sequence) const;

    void setMessageSink(SpawnMessageSink* sink) { messages = sink; } // not owned; may be null
    uint32_t getSpawnType() const { return type; }
    uint32_t getCreatedCount() const { return createdCount; }
    uint32_t getParkedCount() const { return parkedCount; }
    uint32_t getActiveCount() const { return activeCount; }
    SpawnableObjectComponent* getActive(uint32_t i) const { return i < activeCount ? active[i] : nullptr; }
    uint32_t getNextSequence() const { return nextSequence; }
    void setNextSequence(uint32_t next) { nextSequence = next % kSequenceCount; }

    const uint32_t initialCount;
    const uint32_t refillCount;

private:
    void parkActive(uint32_t index);

    uint32_t type;
    SpawnableObjectMaker* maker; // not owned
    SpawnMessageSink* messages = nullptr;
    qevo::QeWorldObjectRecord* created[kMaxObjects] = {};
    SpawnableObjectComponent* parked[kMaxObjects] = {};
    SpawnableObjectComponent* active[kMaxObjects] = {};
    uint32_t createdCount = 0, parkedCount = 0, activeCount = 0;
    uint32_t nextSequence = 0;
};

} // namespace game
