// The kart's kick-up: each rear wheel's surface picks a record of the kick-up system, whose effect
// plays at the wheel and whose remaps follow the kart's speed and skid every frame.
#include "animation/AttachmentHelper.h"
#include "kart/component/Kart.h"
#include "kart/component/KartVfx.h"
#include "base/core/memory/QePoolNew.h"
#include "kart/component/ParticleEffectHolder.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "kart/module/KickUpSubSystem.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>
#include <cstring>

using namespace qevo;

namespace game {

namespace {

const char* const kWheelPoints[KartVfx::kWheels] = {"front_wheel_left", "front_wheel_right", "rear_wheel_right",
                                                    "rear_wheel_left"};
constexpr uint32_t kFirstRearWheel = 2;

QeRnParticleEffectDesc kickUpDesc(uint64_t package, const KickUpFX& record)
{
    QeRnParticleEffectDesc desc = {};
    desc.packId = package;
    // Cut to the field's 31 characters, at the first spawn (by the holder) as at every later switch.
    strncpy(desc.effectName, record.getEffectName(), sizeof(desc.effectName) - 1);
    return desc;
}

QeRenderParticleEffect* renderOf(const KartVfx::KickUpWheel& wheel)
{
    return wheel.effect != nullptr ? wheel.effect->effect.effect : nullptr;
}

// As the effect component does: the pending set-up is rebuilt before the effect shows.
void startEffect(QeRenderParticleEffect* effect)
{
    if (effect == nullptr)
        return;
    if (effect->isDirty())
        effect->postClear3();
    effect->show();
}

void stopEffect(QeRenderParticleEffect* effect)
{
    if (effect != nullptr)
        effect->hide();
}

} // namespace

uint32_t KartVfx::rearWheelSurface(uint32_t wheel, int32_t volumeKind)
{
    const WheelContact& contact = kart->physics.stableWheelContacts[wheel];
    if (contact.hasContact == 0 || contact.surface == nullptr)
        return 0;
    KartGameServices* services = kart->owner;
    const bool covered = services != nullptr && services->isKartCovered(*kart);
    const bool rainedOn = services != nullptr && (services->isKartUnderRainCloud(*kart) || services->isWetWeatherOn());
    if ((flags & eWet) != 0 && !covered && rainedOn)
        return KickUpFX::kRainId;
    if (volumeKind >= 0 && !covered)
        flags &= ~eWet;
    return uint32_t(contact.surface->name);
}

void KartVfx::updateKickUp(int32_t volumeKind)
{
    if (kart->owner == nullptr || kart->owner->getKickUp() == nullptr)
        return;
    for (uint32_t wheel = kFirstRearWheel; wheel < kWheels; ++wheel)
        updateKickUpWheel(rearWheelSurface(wheel, volumeKind), kickUp[wheel], wheel, volumeKind);
}

const KickUpFX* KartVfx::chooseKickUpRecord(const KickUpSubSystem& system, uint32_t surfaceId, uint32_t wheelIndex) const
{
    if (wheelIndex < kFirstRearWheel || system.isDebugDisabled())
        return nullptr;
    if (surfaceId == KickUpFX::kRainId) {
        // The light spray for rain from a cloud; the heavy one while the track's wet weather runs.
        const bool light = kart->owner == nullptr || !kart->owner->isWetWeatherOn();
        return light ? system.getRainRecord() : system.getBigRainRecord();
    }
    if (system.isOverrideActive())
        return system.getOverrideRecord();
    return system.findRecord(surfaceId);
}

void KartVfx::updateKickUpWheel(uint32_t surfaceId, KickUpWheel& wheel, uint32_t wheelIndex, int32_t)
{
    KickUpSubSystem* system = kart->owner != nullptr ? kart->owner->getKickUp() : nullptr;
    if (system == nullptr)
        return;
    if (surfaceId != wheel.lastSurface || system->hasChanged() || wheel.generation != system->getGeneration()) {
        // Stops the effect and forgets the record first.
        setKickUpRecord(wheel, wheelIndex, chooseKickUpRecord(*system, surfaceId, wheelIndex));
        wheel.lastSurface = surfaceId;
        wheel.generation = system->getGeneration();
    }
    QeRenderParticleEffect* effect = renderOf(wheel);
    if (wheel.record == nullptr || effect == nullptr)
        return;
    const float speedNow = std::fabs(speed);
    const float skid = kart->locomotion.braking != 0 ? std::fabs(speedChange) : 0.0f;
    const bool disabled = wheel.record->isDisabled();
    for (uint32_t i = 0; i < wheel.record->remapCount; ++i) {
        const KickUpParamRemap& remap = wheel.record->remaps[i];
        float value = 0.0f;
        uint32_t operation = 0;
        remap.evaluate(speedNow, skid, disabled, &value, &operation);
        effect->postVector(value, remap.emitter, remap.parameter, operation);
    }
}

void KartVfx::setKickUpRecord(KickUpWheel& wheel, uint32_t wheelIndex, const KickUpFX* record)
{
    stopEffect(renderOf(wheel));
    wheel.record = nullptr;
    if (record == nullptr)
        return; // the object stays for the next record
    if (QeRenderParticleEffect* effect = renderOf(wheel)) {
        const uint64_t package = table != nullptr ? table->getPackage(0) : 0;
        const QeRnParticleEffectDesc desc = kickUpDesc(package, *record);
        effect->postSetup40(&desc);
        startEffect(effect);
        wheel.record = record;
        return;
    }
    ParticleEffectHolder* holder = helper != nullptr ? holdEffects() : nullptr;
    AttachedEffectRequest request;
    request.effectName = record->getEffectName();
    request.attachPoint = kWheelPoints[wheelIndex];
    // Without an object the wheel stays without a record and tries again on its next surface.
    wheel.effect = holder != nullptr ? holder->spawnAttached(request) : nullptr;
    if (renderOf(wheel) == nullptr)
        return;
    startEffect(renderOf(wheel));
    wheel.record = record;
}

ParticleEffectHolder* KartVfx::holdEffects()
{
    if (effectHolder != nullptr)
        return effectHolder;
    KartGameServices* services = kart != nullptr ? kart->owner : nullptr;
    KartModule* module = services != nullptr ? services->getKartModule() : nullptr;
    ParticleEffectSpawner* spawner = services != nullptr ? services->getParticleEffectSpawner() : nullptr;
    QeIAllocPool* pool = module != nullptr ? module->getKartPool() : nullptr;
    if (pool == nullptr || spawner == nullptr)
        return nullptr;
    effectHolder = qeNewFromPool<ParticleEffectHolder>(pool, *pool, helper, *spawner);
    holderPool = effectHolder != nullptr ? pool : nullptr;
    return effectHolder;
}

void KartVfx::releaseKickUp()
{
    for (KickUpWheel& wheel : kickUp) {
        stopEffect(renderOf(wheel));
        wheel = KickUpWheel{};
    }
    if (effectHolder != nullptr)
        qeDeleteFromPool(holderPool, effectHolder); // its tear-down detaches and despawns each effect
    effectHolder = nullptr;
    holderPool = nullptr;
}

} // namespace game
