// Camera interface posts.
#include "renderer/scene/interfaces/QeRenderCamera.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

// Registers the camera interface's type beneath the interface base and posts a create record
// without payload when one is constructed.
const QeObjectTypeInfo QeRenderCamera::typeInfo("RICamera", "QeRenderCamera", &QeIRnInterface::typeInfo);

QeRenderCamera::QeRenderCamera() : QeIRnInterface(&typeInfo, 0) {}

const QeObjectTypeInfo* QeRenderCamera::getTypeInfo() const { return &typeInfo; }

} // namespace qevo
