/*
 * Starts a particle effect by packing its pack id and name into the 40-byte create payload, 8
 * bytes and then 32.
 */
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderParticleEffect::typeInfo("RIParticleEff", "QeRenderParticleEffect",
                                                        &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderParticleEffect::getTypeInfo() const { return &typeInfo; }

QeRenderParticleEffect::QeRenderParticleEffect(const QeRnParticleEffectDesc& desc) : QeIRnInterface(&typeInfo, 40)
{
    // Set before the payload is tested, so an effect without a proxy counts as dirty too.
    dirty = true;
    if (uint8_t* payload = static_cast<uint8_t*>(getCreatePayload())) {
        memcpy(payload, &desc.packId, 8);
        memcpy(payload + 8, desc.effectName, 32);
    }
}

} // namespace qevo
