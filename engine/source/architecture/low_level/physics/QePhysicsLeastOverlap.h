// The least-overlap step every support row shares: turns another shape's least projections in
// values into overlaps with this shape's reach along each direction. Included by the shape
// routines' sources only.
#pragma once
#include <cfloat>
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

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

} // namespace qevo
