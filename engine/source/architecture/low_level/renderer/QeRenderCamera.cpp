// Camera interface posts.
#include "architecture/low_level/renderer/QeRenderCamera.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"

namespace qevo {

const QeObjectTypeInfo QeRenderCamera::typeInfo("RICamera", "QeRenderCamera", &QeIRnInterface::typeInfo);

QeRenderCamera::QeRenderCamera() : QeIRnInterface(&typeInfo, 0) {}

const QeObjectTypeInfo* QeRenderCamera::getTypeInfo() const { return &typeInfo; }

void QeRenderCamera::postVector2(const void* name16)
{
    // Copies 16 bytes whatever the name's length, so name16 must point at 16 readable bytes even
    // when the name is shorter.
    postCopy(QE_RN_CAMERA_BIND_NAME, name16, 16);
}

void QeRenderCamera::postMatrix3(const QeMatrix4& cameraToWorld)
{
    postCopy(QE_RN_CAMERA_MATRIX, &cameraToWorld, sizeof(QeMatrix4));
}

void QeRenderCamera::postVec3(float fovDegrees, float nearClip, float farClip)
{
    // Three floats in the order field of view, near, far; postCopy copies them into the record
    // before it returns, so a local array is enough.
    const float values[3] = {fovDegrees, nearClip, farClip};
    postCopy(QE_RN_CAMERA_PERSPECTIVE, values, sizeof(values));
}

} // namespace qevo
