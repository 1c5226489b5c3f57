// Frustum planes are built straight from the camera's axes rather than by inverting a projection,
// so a degenerate projection never turns into NaN planes that would hide every kart.
#include "kart/module/KartVisibility.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/maths/QeTransform.h"
#include "kart/module/KartGameServices.h"

#include <cmath>

namespace game {

using qevo::QeVector4;

// Turns a camera into six inward-facing planes, measures a position against a set of such views
// and reduces the result to flags. The frustums feed kartMeasureViews, whose distances go with the
// override bits into kartDecideViewFlags; nothing is kept between calls. A plane holds its normal
// in x, y, z and minus the normal's dot product with a point on it in w.
static QeVector4 plane(const QeVector4& normal, const QeVector4& point)
{
    return QeVector4{normal.x, normal.y, normal.z, -qevo::qeVec3Dot(normal, point)};
}

void kartBuildViewFrustum(const KartViewCamera& camera, KartViewFrustum* out)
{
    const QeVector4 right = qevo::qeQuaternionRotate(camera.orientation, QeVector4{1, 0, 0, 0});
    const QeVector4 up = qevo::qeQuaternionRotate(camera.orientation, QeVector4{0, 1, 0, 0});
    const QeVector4 forward = qevo::qeQuaternionRotate(camera.orientation, QeVector4{0, 0, -1, 0});
    const float tanV = std::tan(camera.verticalFov * 0.5f);
    const float tanH = tanV * camera.aspect;
    const QeVector4& eye = camera.position;
    const QeVector4 back = qevo::qeVec4Scale(forward, -1.0f);
    out->planes[0] = plane(forward, qevo::qeVec4Add(eye, qevo::qeVec4Scale(forward, camera.nearClip)));
    out->planes[1] = plane(back, qevo::qeVec4Add(eye, qevo::qeVec4Scale(forward, camera.farClip)));
    // The side planes pass through the eye, so they need no clip distance. With a vertical field
    // of 90 degrees and aspect 2, tanV is 1 and tanH is 2: 10 ahead, the left plane admits points
    // down to 20 left of the axis. These normals are longer than 1, which is harmless only while
    // the tested sphere has radius 0.
    out->planes[2] = plane(qevo::qeVec4Add(right, qevo::qeVec4Scale(forward, tanH)), eye);
    out->planes[3] = plane(qevo::qeVec4Add(qevo::qeVec4Scale(right, -1.0f), qevo::qeVec4Scale(forward, tanH)), eye);
    out->planes[4] = plane(qevo::qeVec4Add(up, qevo::qeVec4Scale(forward, tanV)), eye);
    out->planes[5] = plane(qevo::qeVec4Add(qevo::qeVec4Scale(up, -1.0f), qevo::qeVec4Scale(forward, tanV)), eye);
    out->position = eye;
}

// Distances run to the camera's position, not to a plane. With a count of 0 the result keeps its
// defaults: not visible, both distances 1e38.
KartViewDistances kartMeasureViews(const QeVector4& position, const KartViewFrustum* frustums, uint32_t count)
{
    KartViewDistances result;
    qevo::QeSphere point;
    point.set(position, 0.0f);
    for (uint32_t i = 0; i < count; ++i) {
        const float distance = qevo::qeVec3Length(qevo::qeVec4Subtract(position, frustums[i].position));
        if (qevo::qeVecInsidePlanes6(frustums[i].planes, point)) {
            result.visible = true;
            if (distance < result.nearestVisible)
                result.nearestVisible = distance;
        } else if (distance < result.nearestHidden) {
            result.nearestHidden = distance;
        }
    }
    return result;
}

KartViewFlags kartDecideViewFlags(const KartViewDistances& distances, uint32_t overrideBits)
{
    KartViewFlags flags;
    if ((overrideBits & KART_VIEW_FORCE_VISIBLE) != 0)
        flags.visible = (overrideBits & KART_VIEW_VISIBLE_VALUE) != 0;
    else
        flags.visible = distances.visible;
    if ((overrideBits & KART_VIEW_FORCE_DETAIL) != 0) {
        flags.kartFar = flags.driverFar = (overrideBits & KART_VIEW_FAR_VALUE) != 0;
    } else {
        // A kart no view contains still has 1e38 here, so it counts as far. At 150 the driver is
        // far and the kart is not; exactly 200 is still near.
        flags.kartFar = distances.nearestVisible > kKartNetworkFarDistance;
        flags.driverFar = distances.nearestVisible > kKartDriverFarDistance;
    }
    return flags;
}

} // namespace game
