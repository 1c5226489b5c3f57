// Shared convex hull blocks, as far as the convex kind reads them.
#pragma once
#include <cstdint>

namespace qevo {

struct QeMatrix4;

float qePhysicsHullVolume(const void* hull);
// The hull's inertia for unit mass.
void qePhysicsHullInertia(const void* hull, QeMatrix4* out);
float qePhysicsHullMinExtent(const void* hull);

} // namespace qevo
