// The light render interface: its render-side object is a light of the light plugin. Created
// from a 24-byte description {0, kind, light model asset id (64-bit), model resource, 0}; the
// kind's set-up block (postBlock48/96/80b/80), the world matrix (postVectors) and the on/off
// flag (postFlag) are posted through the base operations.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

#include <cstdint>

namespace qevo {

enum QeRnLightKind : uint32_t {
    QE_RN_LIGHT_KEY_DIRECTIONAL = 0,
    QE_RN_LIGHT_POINT = 1,
    QE_RN_LIGHT_SPOT = 2,
    QE_RN_LIGHT_PROJECTOR = 3,
};

struct QeRnLightDesc {
    uint32_t user; // kept with the light and passed to its draws; components pass 0
    uint32_t kind; // QeRnLightKind
    uint64_t meshModelId; // 0: no light model
};

class QeRenderLight : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RILight", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Posts the create record; the model resource is looked up by the description's model id.
    explicit QeRenderLight(const QeRnLightDesc& desc);
};

} // namespace qevo
