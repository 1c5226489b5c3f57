// The interface through which a camera's owner (the game's camera system) drives a camera once
// per frame and reads its output view. A camera component answers it from queryInterface with
// the record below.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;
struct QeCameraView;

class QeICamera {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "ICamera", no parent
    virtual ~QeICamera();
    // Rebuilds the output view from the base view and lets the behaviours shape it; 0.
    virtual QEerrno update(double elapsedSeconds) = 0;
    // The output view; valid while the camera lives.
    virtual QeCameraView* cameraView() = 0;
    // Copies the owning object's 128-bit id into out and returns out.
    virtual uint32_t* objectId(uint32_t out[4]) = 0;
};

} // namespace qevo
