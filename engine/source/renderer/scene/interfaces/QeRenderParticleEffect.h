// The particle-effect render interface: its render-side object plays one named effect of a
// particle pack. The dirty flag is set at construction and by postSetup40 and cleared by
// postClear3: while it is set, the render side has not rebuilt the effect from its set-up yet.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

#include <cstdint>

namespace qevo {

struct QeRnParticleEffectDesc {
    uint64_t packId;      // particle-pack asset id
    char effectName[32];  // NUL-padded
};

class QeRenderParticleEffect : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RIParticleEff", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Posts the 40-byte set-up as the create record.
    explicit QeRenderParticleEffect(const QeRnParticleEffectDesc& desc);
};

} // namespace qevo
