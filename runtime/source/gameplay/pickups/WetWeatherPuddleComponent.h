// A puddle the wet weather leaves on the track: the race's object spawner of kind "Puddle" keeps
// the puddle objects, and a wet weather lays one at each of the track's puddle points that has
// none out (`layWetWeatherPuddles`). A laid puddle fades in after a delay, lies for a while, fades
// out, and slows every kart that drives through it but its owner's team; when it has faded out it
// goes back to its spawner. Its look is the spawnable's secondary model, scaled with the puddle, so
// the trigger that finds the karts keeps its size. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeStaticPhysicsComponent;
} // namespace qevo

namespace game {

class Kart;
class RaceSystemWeapons;
class SpawnerSystem;

struct PuddleTuning {
    float lifeTime = 0.0f;       // s at full size
    float transitionTime = 0.0f; // s of each fade
    float spawnDelay = 0.0f;     // s before it starts to show
    float accelMult = 1.0f;      // acceleration factor in the puddle
    float speedMult = 1.0f;      // top-speed factor in the puddle
};
void loadPuddleTuning(PuddleTuning* tuning);

class WetWeatherPuddleComponent : public qevo::QeGameComponent, public ISpawnable {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "WetWeatherPuddleComponent", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    static constexpr float kFullScale = 3.0f;
    static constexpr float kRadiusPerScale = 1.5f; // m of puddle per unit of scale (the model's pool)

    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // ISpawnable
    // Finds its object's spawnable and trigger.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    bool hasSpawnableObject() const override { return spawnable != nullptr; }
    // Lies invisible at its spawn transform, inactive and without an owner, until laid.
    void onSpawn() override;
    void onPark() override { collapse(); }
    void onFinish() override { collapse(); }
    void update(float dt) override;

    // Starts it for `owner` (the wet weather's user); the fades run from now.
    void activate(Kart* owner);
    // Slows `kart` for this frame when it is not the owner's or a team-mate's and is driven here;
    // whether it did.
    bool slowKart(Kart& kart) const;
    float getScale() const { return scale; }
    bool isActive() const { return active != 0; }
    const Kart* getOwner() const { return ownerKart; }
    // The puddle's look: the base transform scaled by the puddle's scale.
    void getLookMatrix(float out[16]) const;

    RaceSystemWeapons* system = nullptr; // the registering system (counts the slowed karts); may be null
    SpawnableObjectComponent* spawnable = nullptr; // its object's, while active; not owned
    qevo::QeStaticPhysicsComponent* trigger = nullptr; // its object's trigger zone; may be null
    PuddleTuning tuning;
    float baseTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float time = 0.0f;

private:
    void collapse();
    void placeLook() const;
    void slowKartsInside();
    bool isUnder(const Kart& kart) const;

    float endTime = 0.0f;
    float scale = 0.0f;
    Kart* ownerKart = nullptr;
    uint8_t active = 0;
    uint8_t triggerOn = 0;
};

// A wet weather of `owner` lays a puddle at each of the track's puddle points (placeable spawners
// of kind "Puddle" whose own spawning is off) that has none out, each announced to the other
// machines and started for `owner`, there too (the spawn, then the owner's kart reaction). Nothing
// on a network client, whose puddles are the host's.
// How many were laid.
uint32_t layWetWeatherPuddles(SpawnerSystem& spawners, Kart& owner);

// Links the "WetWeatherPuddle" factory, owned by `system`, into `list` over `pool`.
qevo::QEerrno registerPuddleFactory(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                    RaceSystemWeapons* system);

} // namespace game
