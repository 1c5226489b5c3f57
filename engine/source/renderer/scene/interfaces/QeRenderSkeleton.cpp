/*
 * Posts a skeleton's bone count at creation and its palette vectors afterwards, each as a
 * self-contained copy.
 */
#include "renderer/scene/interfaces/QeRenderSkeleton.h"

#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderSkeleton::typeInfo("RISkeleton", "QeRenderSkeleton", &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderSkeleton::getTypeInfo() const { return &typeInfo; }

QeRenderSkeleton::QeRenderSkeleton(uint32_t boneCount) : QeIRnInterface(&typeInfo, 4)
{
    if (void* payload = getCreatePayload())
        memcpy(payload, &boneCount, 4);
}

void QeRenderSkeleton::postVectors(const QeVector4* vectors, uint32_t count)
{
    if (count > 0x0FFFFFFFu)
        return;
    uint8_t* payload = static_cast<uint8_t*>(post(QE_RN_SKELETON_VECTORS, 16 + 16 * count));
    if (payload == nullptr)
        return;
    // The count sits alone in a 16-byte head; two bones of three rows give 6 vectors and 16 + 96 =
    // 112 bytes.
    memcpy(payload, &count, 4);
    if (count != 0)
        memcpy(payload + 16, vectors, 16u * count);
}

} // namespace qevo
