// The spawner components designers place in a track's world: each names a spawnable type and,
// while the race runs, asks the object spawner of its type for an object whenever the one it
// last spawned is not out. Made by the spawner system's factories; listed with it while active.
// Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeStaticPhysicsComponent;
} // namespace qevo

namespace game {

class SpawnerSystem;

// What every spawner component shares: its type, the object it spawned last, the list it joins.
class SpawnerComponent : public qevo::QeGameComponent {
public:
    // The base's error; then "type" (a text of at most 32 characters) by spawnableTypeFromName.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;   // joins its type's list; nothing for type 23
    qevo::QEerrno onDeactivate() override; // leaves it
    virtual void update(float dt) = 0;
    // Forgets the object it remembers.
    virtual void reset() { remembered = nullptr; }

    // The remembered object is out (spawned) for this component: once parked, its spawner may
    // hand it to another component, and then it is that one's.
    bool isOut() const
    {
        return remembered != nullptr && remembered->state == SpawnableObjectComponent::kSpawned &&
               remembered->spawnedBy == this;
    }
    // Remembers `object` (null: none) as spawned by this component.
    void remember(SpawnableObjectComponent* object);
    // The spawner of its type; null without one.
    ObjectSpawner* getSpawner() const;
    // Its object's world matrix; identity without a world object.
    void getWorldMatrix(float out[16]) const;

    SpawnerSystem* system = nullptr; // the registering system; not owned
    uint32_t type = kSpawnNone;
    SpawnableObjectComponent* remembered = nullptr; // not owned
};

class PlaceableSpawnerComponentBase : public SpawnerComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlaceSpawnaComp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void update(float) override {}
};

class PlaceableSpawnerComponent : public PlaceableSpawnerComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlaceSpawnaComp", parent PlaceableSpawnerComponentBase
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Also "spawningActive" and "secondaryModel".
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override; // also takes the spawn transform
    // Host or offline, with spawning active: spawns at its object's matrix and announces it.
    void update(float dt) override;
    // Spawns at its stored transform when its object is not out; the random placement's spawn.
    void spawnNow();

    float spawnTransform[16] = {};
    uint8_t spawningActive = 0;
    uint64_t secondaryModel = 0;
};

class GateSpawnerComponent : public PlaceableSpawnerComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GateSpawnaComp", parent PlaceableSpawnerComponentBase
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Host or offline: spawns with its colour as the argument; the spawned gate polls this
    // spawner's trigger box.
    void update(float dt) override;

    int32_t gateColour = 0;
};

class PowerupPlaceableSpawnerComponent : public SpawnerComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayModSpawnCmp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // 88 for a type outside 0 to 23.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    void update(float dt) override; // host or offline, with spawning active

    uint8_t spawningActive = 0;
};

// A corner spawner spawns on every machine, without a message, and hands the corner's settings to
// the spawned object's corner component.
class CornerPlaceableSpawnerComponent : public SpawnerComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CornerSpawnCmp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    static constexpr uint32_t kNameChars = 32;
    // Also "cornerID", "cornerName", "CornerExit" and the object's static physics; 88 for a type
    // outside 0 to 23.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    void update(float dt) override;

    int32_t cornerId = 0;
    char cornerName[kNameChars + 1] = {};
    uint8_t cornerExit = 0;
    qevo::QeStaticPhysicsComponent* volume = nullptr; // a sibling; not owned
};

// The six factories of the spawner system (the spawnable object component's with them).
qevo::QEerrno registerSpawnerComponents(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool, SpawnerSystem* system);
qevo::QEerrno registerSpawnableComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool, SpawnerSystem* system);

} // namespace game
