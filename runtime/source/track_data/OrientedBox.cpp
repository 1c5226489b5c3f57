// The fifteen-axis test: three face axes of each box and the nine edge cross products. A
// near-parallel edge pair gives a tiny cross product; its projections are then near zero on
// both sides, so it never separates boxes that a face axis would not.
#include "track_data/OrientedBox.h"

#include <cmath>

using namespace qevo;

namespace game {

static float projectedRadius(const OrientedBox& box, const QeVector4& axis)
{
    float r = 0.0f;
    for (int i = 0; i < 3; ++i)
        r += box.halfExtents[i] * std::fabs(qeVec3Dot(box.axes[i], axis));
    return r;
}

static bool separates(const OrientedBox& a, const OrientedBox& b, const QeVector4& axis, const QeVector4& offset)
{
    const float lenSq = qeVec3Dot(axis, axis);
    if (lenSq < 1e-12f)
        return false;
    const float distance = std::fabs(qeVec3Dot(offset, axis));
    return distance > projectedRadius(a, axis) + projectedRadius(b, axis) + 1e-6f * std::sqrt(lenSq);
}

bool orientedBoxesOverlap(const OrientedBox& a, const OrientedBox& b)
{
    const QeVector4 offset = qeVec4Subtract(b.centre, a.centre);
    for (int i = 0; i < 3; ++i) {
        if (separates(a, b, a.axes[i], offset) || separates(a, b, b.axes[i], offset))
            return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separates(a, b, qeVec3Cross(a.axes[i], b.axes[j]), offset))
                return false;
    return true;
}

} // namespace game
