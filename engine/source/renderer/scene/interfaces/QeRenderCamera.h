// The camera render interface: binds its render-side object to a scene camera by name, then
// places that camera and sets its perspective. While no scene camera of the name exists the
// matrix and projection posts are ignored on the render side.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

namespace qevo {

enum QeRnCameraCommand : uint32_t {
    QE_RN_CAMERA_BIND_NAME = 2,   // 16 bytes: the scene camera's name, NUL-terminated
    QE_RN_CAMERA_MATRIX = 3,      // 64 bytes: camera-to-world matrix by rows
    QE_RN_CAMERA_PERSPECTIVE = 5, // 12 bytes: field of view in degrees, near, far
    QE_RN_CAMERA_ORTHOGRAPHIC = 6, // 24 bytes: left, right, bottom, top, near, far; no operation posts it
};

class QeRenderCamera : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RICamera", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Takes a proxy and posts the create record (no payload).
    QeRenderCamera();
    // Posts through postVector2 (bind by name), postMatrix3 (placement) and postVec3
    // (perspective, clamped to the scene camera's limits on the render side).
};

} // namespace qevo
