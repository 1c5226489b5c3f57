// The owner's effect records: spawned and attached, or bare on the render side.
#include "kart/component/ParticleEffectHolder.h"

#include "animation/AttachmentHelper.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include <cstring>

namespace game {

using namespace qevo;

// Keeps a list of effect records and undoes each one in the way it was made. Both creating methods
// describe the effect, make it, and hand it to keep; when keep refuses, they undo the effect
// themselves. Removal runs through destroy, which detaches the object, calls release and then
// frees the record. release tells the two kinds apart by the object reference: with one the
// spawner takes the effect back, without one the render effect returns to the pool.
void AttachedEffect::release(QeIAllocPool& allocator, ParticleEffectSpawner& spawner)
{
    if (effect.object != nullptr) {
        spawner.despawnEffectObject(effect);
    } else if (effect.effect != nullptr) {
        effect.effect->hide();
        qeDeleteFromPool(&allocator, effect.effect); // its destructor posts the destroy record
    }
    effect = ParticleEffectObject{};
    attached = false;
}

// In the initialiser list spawner binds to the parameter effects, while effects(pool) builds the
// member of that name.
ParticleEffectHolder::ParticleEffectHolder(QeIAllocPool& pool, AttachmentHelper* attachment, ParticleEffectSpawner& effects)
    : allocator(pool), helper(attachment), spawner(effects), effects(pool)
{
}

ParticleEffectHolder::~ParticleEffectHolder()
{
    tearDown();
}

QeRnParticleEffectDesc ParticleEffectHolder::describe(const char* effectName) const
{
    // The zero fill supplies the terminator when strncpy cuts a long name, and leaves an empty
    // name for null.
    QeRnParticleEffectDesc desc{};
    desc.packId = hashStringMd5(kDefaultPack);
    if (effectName != nullptr)
        strncpy(desc.effectName, effectName, sizeof(desc.effectName) - 1);
    return desc;
}

// A full list or a refused record leaves nothing behind: the caller undoes the effect.
AttachedEffect* ParticleEffectHolder::keep(const ParticleEffectObject& effect, bool attached)
{
    if (effects.size() >= kMaxEffects)
        return nullptr;
    AttachedEffect* record = qeNewFromPool<AttachedEffect>(&allocator);
    if (record == nullptr)
        return nullptr;
    record->effect = effect;
    record->attached = attached;
    // A failed push frees only the record; the effect still belongs to the caller.
    if (effects.pushBack(record) != QE_OK) {
        qeDeleteFromPool(&allocator, record);
        return nullptr;
    }
    return record;
}

AttachedEffect* ParticleEffectHolder::spawnAttached(const AttachedEffectRequest& request)
{
    ParticleEffectObject spawned;
    if (spawner.spawnEffectObject(describe(request.effectName), &spawned) != QE_OK)
        return nullptr;
    if (request.autoStart && spawned.effect != nullptr)
        spawned.effect->show();
    const bool hang = helper != nullptr && request.attachPoint != nullptr && request.attachPoint[0] != '\0';
    // A failed attach does not fail the spawn: the effect is kept unattached, and destroy then
    // skips the detach.
    const bool attached = hang && helper->attachToPoint(request.attachPoint, spawned.object) == QE_OK;
    AttachedEffect* record = keep(spawned, attached);
    if (record == nullptr) {
        if (attached)
            helper->detachObject(spawned.object);
        spawner.despawnEffectObject(spawned);
    }
    return record;
}

AttachedEffect* ParticleEffectHolder::createRenderEffect(const RenderEffectRequest& request)
{
    // Only the render interface is filled in, which later sends release down its second branch.
    ParticleEffectObject bare;
    bare.effect = qeNewFromPool<QeRenderParticleEffect>(&allocator, describe(request.effectName));
    if (bare.effect == nullptr)
        return nullptr;
    if (request.start)
        bare.effect->show();
    AttachedEffect* record = keep(bare, false);
    if (record == nullptr)
        qeDeleteFromPool(&allocator, bare.effect);
    return record;
}

// Leaves the list alone, so callers must drop the pointer from it themselves; this also lets
// tearDown loop over the list while destroying.
void ParticleEffectHolder::destroy(AttachedEffect* record)
{
    if (record->attached && helper != nullptr)
        helper->detachObject(record->effect.object);
    record->release(allocator, spawner);
    qeDeleteFromPool(&allocator, record);
}

void ParticleEffectHolder::remove(AttachedEffect* record)
{
    // A record already removed is no longer found, so a second call does nothing.
    if (record == nullptr || effects.find(record) < 0)
        return;
    effects.removeValue(record);
    destroy(record);
    if (effects.size() == 0)
        effects.setCapacity(0, kMaxEffects);
}

void ParticleEffectHolder::tearDown()
{
    for (AttachedEffect* record : effects)
        destroy(record);
    effects.clear();
    // A later call finds an empty list, so the destructor may follow an explicit tearDown.
    effects.setCapacity(0, kMaxEffects);
}

} // namespace game
