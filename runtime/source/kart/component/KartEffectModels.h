// The kart's effect models and material instance parameters: the bubble shells, the slipstream
// model and the racing-line battery are one-off objects spawned through the game's model spawner;
// the battery's visuals bind five shader parameters on each of its first five meshes and hang it
// at "battery_point" once. A kart mesh copies its instance textures from the wheel material
// ("tyre" and "wheels" meshes) or the body material, and its vectors from the body material.
// Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/component/ParticleEffectTable.h"

#include <cstdint>

namespace qevo {
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class Kart;

// A one-off object description: "WorldObject" at the identity, "Model" with `modelUri` (0: no
// model component), "Anim" with `animationUri` and `loopCount` (0: none), and "RibbonComponent"
// with "effectName" `ribbonName` (null: none).
struct KartModelDescription {
    const char* templateName; // at most 32 characters
    uint64_t modelUri;
    uint64_t animationUri;
    uint32_t loopCount;
    const char* ribbonName = nullptr;
};

// Where effect models come from: the game's form spawns through the world-object control
// module; tests record instead.
class KartModelSpawner {
public:
    virtual ~KartModelSpawner();
    // 0 with *object set and *model the object's model component (null when it has none).
    virtual qevo::QEerrno spawnModelObject(const KartModelDescription& desc, qevo::QeWorldObjectRecord** object,
                                           qevo::QeModelComponent** model) = 0;
    virtual void despawnModelObject(qevo::QeWorldObjectRecord* object) = 0;
};

enum KartMaterialSource : uint8_t { eKartBodyMaterial, eKartWheelMaterial };

struct KartMaterialCopy {
    const char* instance; // the mesh's instance parameter
    const char* source;   // the source material's parameter
    KartMaterialSource material;
    uint8_t texture; // 1 texture, 0 vector
};

static constexpr uint32_t kKartMaterialCopiesMax = 9;
// The copies a mesh of that name takes, in order: its textures, then the five body vectors.
uint32_t kartMaterialCopiesFor(const char* meshName, KartMaterialCopy out[kKartMaterialCopiesMax]);

// The racing-line battery's visuals: the charge-effect handles and the battery model.
struct RaceLineBatteryVisuals {
    static constexpr uint32_t kHandles = 6; // short, medium, long at each rear wheel
    static constexpr uint32_t kMaxMeshes = 5;
    static constexpr uint32_t kParameters = 5;
    static constexpr const char* kAttachPoint = "battery_point";

    // Sets up the handles, resets the battery behaviour, spawns the battery once (binding its
    // parameters) and hangs it at "battery_point" once.
    void attach(Kart& kart);
    // Despawns the battery (through the spawner that made it).
    void release();

    ParticleEffectHandle charge[kHandles];
    qevo::QeWorldObjectRecord* battery = nullptr;
    qevo::QeModelComponent* model = nullptr;
    qevo::QeModelNodeRef bindings[kMaxMeshes][kParameters];
    KartModelSpawner* spawner = nullptr;      // of the battery; not owned
    uint8_t attached = 0;
};

} // namespace game
