/*
 * Turns one call from game code into one command for the render side: update packs the point and
 * its index into a zeroed payload of fixed size, and the base interface posts a copy.
 */
#include "renderer/scene/shadows/QeRenderShadow.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderShadow::typeInfo("RIShadow", "QeRenderShadow", &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderShadow::getTypeInfo() const { return &typeInfo; }

QeRenderShadow::QeRenderShadow() : QeIRnInterface(&typeInfo, 0) {}

void QeRenderShadow::update(const QeVector4& point, uint32_t index)
{
    uint8_t payload[QE_RN_SHADOW_POINT_PAYLOAD_BYTES] = {};
    memcpy(payload, &point, 16);
    memcpy(payload + 16, &index, 4);
    postCopy(QE_RN_SHADOW_COMMAND_POINT_OF_INTEREST, payload, sizeof(payload));
}

} // namespace qevo
