// The game's spawner of the kart's effect objects over the world-object control module: particle
// effect objects ("RuntimeParticleEffect": "WorldObject" at the identity and a "ParticleEffect"
// that does not start by itself), effect models and ribbon objects. Each spawned object keeps its
// override set until it is despawned here. Update thread only.
#pragma once
#include "kart/component/KartEffectModels.h"
#include "kart/component/ParticleEffectTable.h"

namespace qevo {
class QeIAllocPool;
class QeIValueTree;
class QeWorldObjectControlModule;
} // namespace qevo

namespace game {

class GameEffectSpawner : public ParticleEffectSpawner, public KartModelSpawner {
public:
    GameEffectSpawner() = default;
    ~GameEffectSpawner() override; // frees the override sets still kept (their objects go with the world)

    // The module and the pool of the override sets; either null: nothing is spawned (14).
    void bind(qevo::QeWorldObjectControlModule* control, qevo::QeIAllocPool* pool);

    qevo::QEerrno spawnEffectObject(const qevo::QeRnParticleEffectDesc& desc, ParticleEffectObject* out) override;
    void despawnEffectObject(const ParticleEffectObject& object) override;
    qevo::QEerrno spawnModelObject(const KartModelDescription& desc, qevo::QeWorldObjectRecord** object,
                                   qevo::QeModelComponent** model) override;
    void despawnModelObject(qevo::QeWorldObjectRecord* object) override;

    uint32_t getSpawnedCount() const { return spawnedCount; }

private:
    struct Kept {
        qevo::QeWorldObjectRecord* object;
        qevo::QeIValueTree* overrides;
        Kept* next;
    };
    qevo::QEerrno spawn(const char* templateName, qevo::QeIValueTree* overrides, qevo::QeWorldObjectRecord** out);
    void despawn(qevo::QeWorldObjectRecord* object);

    qevo::QeWorldObjectControlModule* control = nullptr;
    qevo::QeIAllocPool* pool = nullptr;
    Kept* kept = nullptr; // from pool
    uint32_t spawnedCount = 0;
};

} // namespace game
