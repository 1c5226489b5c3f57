// Screen points to world rays.
#include "architecture/high_level/ui/elements/QeUICamera.h"

#include <cmath>

namespace qevo {

bool QeUICamera::setViewProjection(const QeMatrix4& viewProjection)
{
    return qeMatrixInverse(&inverseViewProjection, viewProjection);
}

QeVector4 QeUICamera::unproject(float x, float y, float depth) const
{
    const QeVector4 clip{2.0f * x - 1.0f, 1.0f - 2.0f * y, depth, 1.0f};
    const QeVector4* r = inverseViewProjection.row;
    QeVector4 p{clip.x * r[0].x + clip.y * r[1].x + clip.z * r[2].x + r[3].x,
                clip.x * r[0].y + clip.y * r[1].y + clip.z * r[2].y + r[3].y,
                clip.x * r[0].z + clip.y * r[1].z + clip.z * r[2].z + r[3].z,
                clip.x * r[0].w + clip.y * r[1].w + clip.z * r[2].w + r[3].w};
    if (p.w != 0.0f)
        p = QeVector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    return p;
}

void QeUICamera::rayThrough(float x, float y, QeVector4* origin, QeVector4* direction) const
{
    *origin = unproject(x, y, 0.0f);
    const QeVector4 far = unproject(x, y, 1.0f);
    const QeVector4 along = qeVec4Subtract(far, *origin);
    const float length = qeVec3Length(along);
    *direction = length > 0.0f ? qeVec4Scale(along, 1.0f / length) : QeVector4{0, 0, 0, 0};
}

} // namespace qevo
