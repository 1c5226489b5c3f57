// Effect models, the racing-line battery's visuals and the kart's material instance parameters.
#include "kart/component/KartEffectModels.h"

#include "animation/AttachmentHelper.h"
#include "base/core/hashing/QeMd5.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/models/QeRnModel.h"

#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Spawns a kart's effect models through the game's model spawner and fills its meshes' material
// parameters from shared body and wheel materials. The spawn methods of KartModule build a
// description, hash the model paths and return the spawner's error, or QE_EFAULT when there is no
// spawner. The battery visuals build on them: attach spawns, binds and hangs the battery, and
// release gives it back to the same spawner. Material copies are chosen by mesh name and applied
// where the mesh has the matching instance parameter.
constexpr uint32_t kNodeNameBytes = 32;
constexpr uint32_t kBubbleLoopCount = 1;

const KartMaterialCopy s_wheelTextures[] = {
    {"s_diffuseInstance", "s_diffuse", eKartWheelMaterial, 1},
    {"s_specularInstance", "s_specular", eKartWheelMaterial, 1},
    {"s_diffuseWetInstance", "s_diffuseWet", eKartWheelMaterial, 1},
    {"s_specularWetInstance", "s_specularWet", eKartWheelMaterial, 1},
};
const KartMaterialCopy s_bodyTextures[] = {
    {"s_diffuseInstance", "s_diffuse", eKartBodyMaterial, 1},
    {"s_specularInstance", "s_specular", eKartBodyMaterial, 1},
};
const KartMaterialCopy s_bodyVectors[] = {
    {"m_specAOInstance", "m_specAO", eKartBodyMaterial, 0},
    {"m_envRimInstance", "m_envRim", eKartBodyMaterial, 0},
    {"m_rimDownColourInstance", "m_rimDownColour", eKartBodyMaterial, 0},
    {"m_rimUpColourInstance", "m_rimUpColour", eKartBodyMaterial, 0},
    {"m_envScalesInstance", "m_envScales", eKartBodyMaterial, 0},
};

const char* const s_batteryParameters[RaceLineBatteryVisuals::kParameters] = {
    "g_batteryParameters", "g_chargedSectionColour", "g_chargingSectionColour", "g_lockAxis", "g_alphaOverride",
};
const char* const s_chargeEffects[3] = {"K_RL_Short", "K_RL_Med", "K_RL_Long"};
const char* const s_rearWheels[2] = {"rear_wheel_left", "rear_wheel_right"};

struct BubbleModel {
    const char* model;
    const char* animation;
};
const BubbleModel s_bubbles[KartModule::kBubbleKinds] = {
    {"iaid://ixo_package/models/powerups/max/powerup_bubble_homing_lrg.mdl",
     "iaid://ixo_package/models/powerups/max/powerup_bubble_homing_lrg_a.idf"},
    {"iaid://ixo_package/models/powerups/max/powerup_bubble_ricochet_lrg.mdl",
     "iaid://ixo_package/models/powerups/max/powerup_bubble_ricochet_lrg_a.idf"},
    {"iaid://ixo_package/models/powerups/max/powerup_bubble_trap_lrg.mdl",
     "iaid://ixo_package/models/powerups/max/powerup_bubble_trap_lrg_a.idf"},
};

// Returns the next free index, so calls can be chained. Nothing here checks the size of the
// output: four wheel textures plus five vectors fill exactly the nine slots of
// kKartMaterialCopiesMax, and a longer table needs that constant raised.
uint32_t appendCopies(const KartMaterialCopy* from, uint32_t count, KartMaterialCopy* out, uint32_t at)
{
    for (uint32_t i = 0; i < count; ++i)
        out[at + i] = from[i];
    return at + count;
}

// The model's mesh count and names; 0 without a loaded render model.
const QeRnModelResource* renderModelOf(QeModelComponent* model)
{
    QeRenderNewModel* render = model != nullptr ? model->getNewModel() : nullptr;
    return render != nullptr ? render->getModel() : nullptr;
}

} // namespace

KartModelSpawner::~KartModelSpawner() = default;

uint32_t kartMaterialCopiesFor(const char* meshName, KartMaterialCopy out[kKartMaterialCopiesMax])
{
    // The match is a case-sensitive substring test, so a name such as "tyre_front" takes the wheel
    // textures. A null or empty name counts as body and yields seven copies, two textures and five
    // vectors.
    const bool wheel = meshName != nullptr && (strstr(meshName, "tyre") != nullptr || strstr(meshName, "wheels") != nullptr);
    uint32_t count = wheel ? appendCopies(s_wheelTextures, 4, out, 0) : appendCopies(s_bodyTextures, 2, out, 0);
    return appendCopies(s_bodyVectors, 5, out, count);
}

void Kart::setMaterialInstanceParameters(QeModelComponent* model, uint64_t bodyMaterial, uint64_t wheelMaterial)
{
    const QeRnModelResource* resource = renderModelOf(model);
    if (resource == nullptr)
        return;
    for (uint32_t mesh = 0; mesh < resource->nodeCount; ++mesh) {
        // Names lie in fixed 32-byte slots, and one that fills its slot has no terminator. The
        // extra zeroed byte ends the string for strstr. Without a name table the name stays empty
        // and the mesh is treated as body.
        char name[kNodeNameBytes + 1] = {};
        if (resource->nodeNames != nullptr)
            memcpy(name, resource->nodeNames + mesh * kNodeNameBytes, kNodeNameBytes);
        KartMaterialCopy copies[kKartMaterialCopiesMax];
        const uint32_t count = kartMaterialCopiesFor(name, copies);
        for (uint32_t i = 0; i < count; ++i) {
            QeModelNodeRef ref;
            model->findNode(ref, mesh, copies[i].instance);
            if (!ref.isValid())
                continue; // the mesh's material has no such instance parameter
            const uint64_t material = copies[i].material == eKartWheelMaterial ? wheelMaterial : bodyMaterial;
            if (copies[i].texture != 0)
                model->getNodeData(ref, material, copies[i].source);
            else
                model->setNodeData(ref, material, copies[i].source);
        }
    }
}

QEerrno KartModule::spawnAnimatedModel(QeWorldObjectRecord** object, const char* modelUri, const char* animationUri)
{
    *object = nullptr;
    KartModelSpawner* spawner = services != nullptr ? services->getModelSpawner() : nullptr;
    if (spawner == nullptr)
        return qeSetErrno(QE_EFAULT);
    const KartModelDescription desc = {"AnimatedRModel", hashStringMd5(modelUri), hashStringMd5(animationUri),
                                       kBubbleLoopCount};
    QeModelComponent* model = nullptr;
    return spawner->spawnModelObject(desc, object, &model);
}

QEerrno KartModule::spawnBubbleModel(uint32_t kind, QeWorldObjectRecord** object)
{
    // The kind indexes s_bubbles directly, so it is checked first. The object is nulled on this
    // path too, which leaves the caller no stale pointer after an error.
    if (kind >= kBubbleKinds) {
        *object = nullptr;
        return qeSetErrno(QE_EINVAL);
    }
    return spawnAnimatedModel(object, s_bubbles[kind].model, s_bubbles[kind].animation);
}

QEerrno KartModule::spawnSlipstreamModel(QeWorldObjectRecord** object, QeModelComponent** model)
{
    *object = nullptr;
    *model = nullptr;
    KartModelSpawner* spawner = services != nullptr ? services->getModelSpawner() : nullptr;
    if (spawner == nullptr)
        return qeSetErrno(QE_EFAULT);
    const KartModelDescription desc = {"RenderModel", hashStringMd5("iaid://ixo_package/models/vfx/vfx_slipstream.mdl"),
                                       0, 0};
    return spawner->spawnModelObject(desc, object, model);
}

QEerrno KartModule::spawnRaceLineBattery(QeWorldObjectRecord** object, QeModelComponent** model)
{
    *object = nullptr;
    *model = nullptr;
    KartModelSpawner* spawner = services != nullptr ? services->getModelSpawner() : nullptr;
    if (spawner == nullptr)
        return qeSetErrno(QE_EFAULT);
    const KartModelDescription desc = {"RaceLineBattery", 0, 0, 0};
    return spawner->spawnModelObject(desc, object, model);
}

void RaceLineBatteryVisuals::attach(Kart& kart)
{
    for (uint32_t kind = 0; kind < 3; ++kind) {
        // Handles lie in pairs by effect length, left wheel first: the medium effect on the right
        // wheel is 1 * 2 + 1 = 3.
        for (uint32_t wheel = 0; wheel < 2; ++wheel)
            charge[kind * 2 + wheel] = kart.vfx.makeHandle(s_chargeEffects[kind], s_rearWheels[wheel], 0);
    }
    kart.racingLineBattery.reset();
    KartModule* module = kart.owner != nullptr ? kart.owner->getKartModule() : nullptr;
    AttachmentHelper* helper = kart.vfx.getAttachmentHelper();
    // An existing battery is kept, so attaching again after a reset spawns no second one. Without
    // an owner or module the handles and the battery behaviour are still set up, and a later
    // attach can spawn.
    if (battery == nullptr && module != nullptr) {
        // Old bindings may refer to a model that release has despawned. They are cleared before
        // the spawn because the loop below skips references that are already valid.
        for (auto& mesh : bindings)
            for (QeModelNodeRef& ref : mesh)
                ref = QeModelNodeRef();
        if (module->spawnRaceLineBattery(&battery, &model) != QE_OK)
            return;
        // Kept so that release despawns through the spawner the battery came from, even if the
        // kart's owner has changed by then. The owner is non-null here since the module was
        // reached through it.
        spawner = kart.owner->getModelSpawner();
        const QeRnModelResource* resource = renderModelOf(model);
        // The bindings array has room for five meshes, so a model with eight binds its first five.
        // No loaded render model gives 0 and the loop is skipped, but the battery is still hung.
        const uint32_t meshes = resource == nullptr ? 0 : (resource->nodeCount < kMaxMeshes ? resource->nodeCount : kMaxMeshes);
        for (uint32_t mesh = 0; mesh < meshes; ++mesh) {
            for (uint32_t p = 0; p < kParameters; ++p) {
                if (!bindings[mesh][p].isValid())
                    model->findNode(bindings[mesh][p], mesh, s_batteryParameters[p]);
            }
        }
        // Hung here once; the flag keeps the next attach from hanging it again.
        if (helper != nullptr && helper->attachToPoint(kAttachPoint, battery) == QE_OK)
            attached = 1;
    }
    // Covers a battery that exists but is not hung yet, because the helper was missing or the
    // attach point refused it. The flag is set on success alone, so a later attach tries again.
    if (attached == 0 && helper != nullptr && battery != nullptr && helper->attachToPoint(kAttachPoint, battery) == QE_OK)
        attached = 1;
}

void RaceLineBatteryVisuals::release()
{
    // Despawning comes before the pointers are cleared. Clearing battery and attached together
    // lets the next attach spawn and hang a fresh one; the bindings are left as they are, since
    // that attach resets them.
    if (battery != nullptr && spawner != nullptr)
        spawner->despawnModelObject(battery);
    battery = nullptr;
    model = nullptr;
    spawner = nullptr;
    attached = 0;
}

} // namespace game
