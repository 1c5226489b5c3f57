// Spawning and despawning the kart's effect objects.
#include "gameplay/spawning/GameEffectSpawner.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueTree.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/renderer/modules/QeParticleEffectComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/spawning/SpawnOverrides.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

namespace game {

using namespace qevo;

namespace {

QeMatrix4 identity()
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    return m;
}

// Null when the object is null, its root is not a component hierarchy, or the hierarchy has no
// such component.
QeGameComponent* findComponent(QeWorldObjectRecord* object, const QeObjectTypeInfo* type)
{
    auto* root = object != nullptr ? qeSafeCast<QeGameComponentHierarchy>(object->root) : nullptr;
    return root != nullptr ? root->findComponent(type) : nullptr;
}

} // namespace

GameEffectSpawner::~GameEffectSpawner()
{
    while (kept != nullptr) {
        // Read before the entry goes back to the pool, as the entry cannot be used after that.
        Kept* next = kept->next;
        kept->overrides->destroy();
        pool->deallocate(kept);
        kept = next;
    }
}

void GameEffectSpawner::bind(QeWorldObjectControlModule* module, QeIAllocPool* from)
{
    control = module;
    // Entries are returned to `pool`, so it may not change while some are still kept; a later
    // bind() then replaces the module alone.
    if (kept == nullptr)
        pool = from;
}

// Takes over `overrides` whatever the outcome: kept with the object on success, destroyed here on
// failure. A null set means the caller's set could not be built and is reported as out of memory.
QEerrno GameEffectSpawner::spawn(const char* templateName, QeIValueTree* overrides, QeWorldObjectRecord** out)
{
    *out = nullptr;
    if (overrides == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The record is allocated before the object is spawned, so running out of memory cannot leave
    // an object in the world that despawn() would not find.
    Kept* entry = static_cast<Kept*>(pool->allocate(uint32_t(sizeof(Kept)), alignof(Kept)));
    QEerrno err = entry != nullptr ? control->spawnObject(templateName, out, overrides) : qeSetErrno(QE_ENOMEM);
    // A spawn that reports success but gives no object counts as a failure too and returns
    // QE_EFAULT.
    if (err != QE_OK || *out == nullptr) {
        overrides->destroy();
        if (entry != nullptr)
            pool->deallocate(entry);
        *out = nullptr;
        return err != QE_OK ? err : qeSetErrno(QE_EFAULT);
    }
    *entry = Kept{*out, overrides, kept};
    kept = entry;
    ++spawnedCount;
    return QE_OK;
}

void GameEffectSpawner::despawn(QeWorldObjectRecord* object)
{
    // Walking the links rather than the entries lets the first entry be unhooked in the same way
    // as a later one. An object that is not in the list, null included, is left alone.
    for (Kept** link = &kept; *link != nullptr; link = &(*link)->next) {
        Kept* entry = *link;
        if (entry->object != object)
            continue;
        *link = entry->next;
        // The object goes before its override set, because the world may refer to the set for as
        // long as the object exists.
        control->despawn(object);
        entry->overrides->destroy();
        pool->deallocate(entry);
        --spawnedCount;
        return;
    }
}

QEerrno GameEffectSpawner::spawnEffectObject(const QeRnParticleEffectDesc& desc, ParticleEffectObject* out)
{
    *out = ParticleEffectObject{};
    if (control == nullptr || pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    OverrideSet set(*pool);
    set.transform(identity());
    set.asset("ParticleEffect", "particlePackGuid", desc.packId);
    set.text("ParticleEffect", "effectName", desc.effectName);
    // Overrides the template so that the effect waits for its owner to start it.
    const bool autoStart = false;
    set.set("ParticleEffect", "autoStart", qeValueTypeBool(), &autoStart);
    QeWorldObjectRecord* object = nullptr;
    const QEerrno err = spawn(ParticleEffectTable::kObjectTemplate, set.take(), &object);
    if (err != QE_OK)
        return err;
    auto* component = static_cast<QeParticleEffectComponent*>(findComponent(object, &QeParticleEffectComponent::typeInfo));
    // An effect object without a render effect is of no use to the caller, so it is despawned
    // again and `out` stays empty.
    if (component == nullptr || component->getRenderEffect() == nullptr) {
        despawn(object);
        return qeSetErrno(QE_EFAULT);
    }
    *out = ParticleEffectObject{object, component, component->getRenderEffect()};
    return QE_OK;
}

void GameEffectSpawner::despawnEffectObject(const ParticleEffectObject& object)
{
    despawn(object.object);
}

QEerrno GameEffectSpawner::spawnModelObject(const KartModelDescription& desc, QeWorldObjectRecord** object,
                                            QeModelComponent** model)
{
    *object = nullptr;
    *model = nullptr;
    if (control == nullptr || pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    OverrideSet set(*pool);
    set.transform(identity());
    // Fields that are 0 or null are not overridden, which leaves the template's own value in
    // force.
    if (desc.modelUri != 0)
        set.asset("Model", "uri", desc.modelUri);
    if (desc.animationUri != 0) {
        set.asset("Anim", "guid", desc.animationUri);
        const int32_t loops = int32_t(desc.loopCount);
        set.set("Anim", "loopCount", qeValueTypeInt32(), &loops);
    }
    if (desc.ribbonName != nullptr)
        set.text("RibbonComponent", "effectName", desc.ribbonName);
    const QEerrno err = spawn(desc.templateName, set.take(), object);
    // The model may be null even though the result is QE_OK, when the template has no model
    // component, as a ribbon object may not. Callers have to check it apart from the error.
    if (err == QE_OK)
        *model = static_cast<QeModelComponent*>(findComponent(*object, &QeModelComponent::typeInfo));
    return err;
}

void GameEffectSpawner::despawnModelObject(QeWorldObjectRecord* object)
{
    despawn(object);
}

} // namespace game
