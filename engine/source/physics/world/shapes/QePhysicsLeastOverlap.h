// What the support rows of the shapes share: the least-overlap step, which turns another shape's
// least projections in values into overlaps with this shape's reach along each direction, and
// the world support, least projections and least overlap of a shape given by its local core
// support point. Included by the shape routines' sources only.
#pragma once
#include <cfloat>
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/collision/QePhysicsPrimitives.h"

namespace qevo {

class QePhysicsGeometry;

// values[i] := reach(dirs[i]) - values[i]; returns the first index of the least (-1 for none),
// which goes to *least (FLT_MAX for none).
template <class Reach>
inline int32_t qePhysicsLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least, Reach reach)
{
    float best = FLT_MAX;
    int32_t index = -1;
    for (uint32_t i = 0; i < count; ++i) {
        float v = reach(dirs[i]) - values[i];
        values[i] = v;
        if (v < best) {
            best = v;
            index = int32_t(i);
        }
    }
    *least = best;
    return index;
}

// The shape's local core support point along a local direction.
typedef QeVector4 (*QePhysicsCorePoint)(const QePhysicsGeometry& g, const QeVector4& d);

inline QeVector4 qePhysicsCoreSupportWorld(QePhysicsCorePoint core, const QePhysicsGeometry& g, const QeVector4& d,
                                           const QeMatrix4& m)
{
    return qeMatrixTransformPoint(m, core(g, qePhysicsToLocal(m, d)));
}

// values[i] := the least dirs[i].p over the core (all four lanes: a fourth acts as an offset).
inline void qePhysicsCoreMinProjections(QePhysicsCorePoint core, const QePhysicsGeometry& g, float* values,
                                        const QeVector4* dirs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        values[i] = qeVec4Dot4(dirs[i], core(g, qeVec4Scale4(dirs[i], -1.0f)));
}

inline int32_t qePhysicsCoreLeastOverlap(QePhysicsCorePoint core, const QePhysicsGeometry& g, float* values,
                                         const QeVector4* dirs, uint32_t count, float* least, const QeMatrix4& m)
{
    return qePhysicsLeastOverlap(values, dirs, count, least, [&](const QeVector4& n) {
        return qeVec4Dot4(n, qePhysicsCoreSupportWorld(core, g, n, m));
    });
}

} // namespace qevo
