// Screen points to world rays.
#include "architecture/high_level/ui/elements/QeUICamera.h"

#include <cmath>

namespace qevo {

// Converts between world points and normalised screen points with a view-projection matrix and its
// inverse. setViewProjection replaces the matrix only once it could be inverted; project then
// reads the matrix and unproject the inverse, while rayThrough joins two unprojected points at
// depths 0 and 1. Points are row vectors, so the translation sits in row 3 and each sum runs down
// a column.
bool QeUICamera::setViewProjection(const QeMatrix4& matrix)
{
    if (!qeMatrixInverse(&inverseViewProjection, matrix))
        return false;
    viewProjection = matrix;
    return true;
}

bool QeUICamera::project(const QeVector4& point, QeVector4* out) const
{
    const QeVector4 p{point.x, point.y, point.z, 1.0f};
    const QeVector4* r = viewProjection.row;
    const float w = p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w;
    if (w == 0.0f)
        return false;
    *out = QeVector4{(p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x) / w,
                     (p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y) / w,
                     (p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z) / w, 1.0f};
    return true;
}

QeVector4 QeUICamera::unproject(float x, float y, float depth) const
{
    // Maps 0-1 with y down to -1..1 with y up: (0.25, 0.25) becomes (-0.5, 0.5), while depth
    // passes through unchanged.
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
