// The shadow render interface: game code (the kart update) posts the points of interest the
// key light's cascades centre on. Its render-side object stores each point in the shadow
// plugin; indices of 4 and more are ignored.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

#include <cstdint>

namespace qevo {

enum QeRnShadowCommand : uint32_t {
    QE_RN_SHADOW_COMMAND_POINT_OF_INTEREST = 2, // float4 point, 32-bit index, 12 bytes not read
};
constexpr uint32_t QE_RN_SHADOW_POINT_PAYLOAD_BYTES = 32;

class QeRenderShadow : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RIShadow", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeRenderShadow(); // posts the create record without a payload
    // Point of interest `index` (0-3) takes `point` from the next frame on.
    void update(const QeVector4& point, uint32_t index);
};

} // namespace qevo
