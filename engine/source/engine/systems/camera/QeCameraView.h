// The camera description a camera component keeps and hands to a viewport: position,
// orientation and twenty projection words, copied whole. Readers recover the field of view as
// 2 atan(width / 2 / (a - b)) and the aspect ratio as width / height.
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

struct alignas(16) QeCameraView {
    QeVector4 position{0.0f, 0.0f, 0.0f, 0.0f};    // world space; w 0
    QeQuaternion orientation{0.0f, 0.0f, 0.0f, 1.0f};
    float projection0 = 0.0f;    // carried unchanged
    float projection1 = 1.0f;    // carried unchanged
    float nearClip = 0.2f;
    float farClip = 1000.0f;
    float width = 1.0f;          // extent at the projection distance
    float height = 0.5625f;      // width x height-to-width ratio
    float projection6 = 0.0f;    // carried unchanged
    float projection7 = 0.0f;    // carried unchanged
    float distanceA = 1.0f;      // projection distance is a - b
    float projection9 = 0.0f;    // carried unchanged
    float projection10 = 0.0f;   // carried unchanged
    float distanceB = 0.0f;
};

} // namespace qevo
