// The fifteen-axis test in b's frame relative to a's. Every absolute rotation term gets one float
// epsilon, so a near-parallel edge pair, whose cross product is nearly zero, never reports a
// separation that the face axes would not: the test stays robust without normalising axes.
#include "utils/OrientedBox.h"

#include <cmath>

using namespace qevo;

namespace game {

static constexpr float kEpsilon = 1.1920929e-7f;

bool orientedBoxesOverlap(const OrientedBox& a, const OrientedBox& b)
{
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = qeVec3Dot(a.axes[i], b.axes[j]);
            absR[i][j] = std::fabs(r[i][j]) + kEpsilon;
        }
    const QeVector4 d = qeVec4Subtract(b.centre, a.centre);
    const float t[3] = {qeVec3Dot(d, a.axes[0]), qeVec3Dot(d, a.axes[1]), qeVec3Dot(d, a.axes[2])};
    const float* ea = a.halfExtents;
    const float* eb = b.halfExtents;

    for (int i = 0; i < 3; ++i) {
        const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + eb[j])
            return false;
    }
    // a's axis i crossed with b's axis j.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb)
                return false;
        }
    }
    return true;
}

} // namespace game
