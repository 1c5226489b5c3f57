// The scene camera behind a kart.
#include "gameplay/view/RaceViewCamera.h"

#include "base/core/maths/QeVector.h"

#include <cmath>

namespace game {

namespace {

qevo::QeVector4 unit(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    return length > 0.0f ? qevo::QeVector4{x / length, y / length, z / length, 0.0f} : qevo::QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
}

} // namespace

void placeViewBehindKart(const qevo::QeMatrix4& kart, bool lookBehind, qevo::QeMatrix4* out)
{
    using P = RaceViewCameraPlacement;
    // The heading only: a kart that rolls or pitches does not tip the view over.
    const float sign = lookBehind ? -1.0f : 1.0f;
    const qevo::QeVector4 heading = unit(sign * kart.row[2].x, 0.0f, sign * kart.row[2].z);
    const qevo::QeVector4& at = kart.row[3];
    const float eye[3] = {at.x - heading.x * P::kBehind, at.y + P::kAbove, at.z - heading.z * P::kBehind};
    const float aim[3] = {at.x + heading.x * P::kAimAhead, at.y + P::kAimAbove, at.z + heading.z * P::kAimAhead};
    const qevo::QeVector4 back = unit(eye[0] - aim[0], eye[1] - aim[1], eye[2] - aim[2]);
    // right = world up x back; up = back x right.
    const qevo::QeVector4 right = unit(back.z, 0.0f, -back.x);
    const qevo::QeVector4 up = {back.y * right.z - back.z * right.y, back.z * right.x - back.x * right.z,
                                back.x * right.y - back.y * right.x, 0.0f};
    *out = qevo::QeMatrix4{};
    out->row[0] = right;
    out->row[1] = up;
    out->row[2] = back;
    out->row[3] = qevo::QeVector4{eye[0], eye[1], eye[2], 1.0f};
}

} // namespace game
