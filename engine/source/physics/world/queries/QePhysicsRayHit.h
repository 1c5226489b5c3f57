// The hit record of the ray casts: the caller owns it and every cast fills it whole.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeom;
struct QePhysicsMaterial;

struct alignas(16) QePhysicsRayHit {
    QeVector4 point = {0.0f, 0.0f, 0.0f, 1.0f};  // start + (end - start) x fraction; the end when nothing was hit
    QeVector4 normal = {0.0f, 0.0f, 0.0f, 0.0f}; // the surface's, w = 0
    float fraction = 0.0f;                       // 0 at the start, 1 at the end
    uint32_t reserved[2] = {0, 0};
    QePhysicsMaterial* material = nullptr;       // of the surface hit (a ground's triangle's); null: nothing
    QePhysicsGeom* geometry = nullptr;           // the geometry hit; null: nothing
    uint32_t reservedLast = 0;
};

} // namespace qevo
