// What the kart spawn system asks of the world: spawn a template with property overrides, despawn,
// and the object id another object's override refers to. The game's form goes through the
// world-object control module; tests record instead.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIValueTree;
class QeWorldObjectControlModule;
} // namespace qevo

namespace game {

typedef uint64_t SpawnedObject; // 0: none

class KartSpawnWorld {
public:
    virtual ~KartSpawnWorld() = default;
    // Spawns `templateName` under `name` (null: a generated unique name). `overrides` stays with
    // the caller until the object is despawned. 0 with *out non-zero.
    virtual qevo::QEerrno spawn(const char* templateName, qevo::QeIValueTree* overrides, const char* name,
                                SpawnedObject* out) = 0;
    virtual qevo::QEerrno despawn(SpawnedObject object) = 0;
    // The object's 16-byte id; false when it cannot be resolved (the reference is left out).
    virtual bool objectId(SpawnedObject object, uint8_t id[16]) = 0;
    // Sets the first control parameter of the object's animation network.
    virtual void setFirstControlParameter(SpawnedObject object, float value) = 0;
};

// The game's world: objects of the world-object control module.
class ModuleKartSpawnWorld final : public KartSpawnWorld {
public:
    explicit ModuleKartSpawnWorld(qevo::QeWorldObjectControlModule* module) : control(module) {}
    qevo::QEerrno spawn(const char* templateName, qevo::QeIValueTree* overrides, const char* name,
                        SpawnedObject* out) override;
    qevo::QEerrno despawn(SpawnedObject object) override;
    bool objectId(SpawnedObject object, uint8_t id[16]) override;
    void setFirstControlParameter(SpawnedObject object, float value) override;

private:
    qevo::QeWorldObjectControlModule* control; // not owned
};

} // namespace game
