// The HUD's per-player projection.
#include "osd/HudPlayerView.h"

#include "osd/OsdRaceView.h"
#include "osd/elements/OsdElementsBoard.h"

#include <cmath>
#include <cstring>

namespace game {

namespace {

// Turns a local player's camera into matrices and uses them to project world points, test whether
// they are in view and place HUD elements over them. update must run first: it derives everything
// from one camera reading and marks the view valid last, and the projecting methods return false
// until then. Points go from world through view and projection to -1..1 coordinates, and
// toElementTransform carries those on through the player's viewport to the layout plane.
constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
constexpr float kAspectWidth = 16.0f, kAspectHeight = 9.0f;

// With row vectors the transform a is applied first and b second. out must not be a or b, since it
// is written while both are still read.
void multiply(const float a[4][4], const float b[4][4], float out[4][4])
{
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
}

// The inverse of a rigid transform: the rotation transposed, the translation taken back.
void invertRigid(const float m[4][4], float out[4][4])
{
    // Holds for a camera matrix without scale. An unrotated camera at (0, 0, 10) gives a view
    // translation of (0, 0, -10), which puts the world origin at z -10, in front of the camera.
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            out[r][c] = m[c][r];
        out[r][3] = 0.0f;
    }
    for (uint32_t c = 0; c < 3; ++c)
        out[3][c] = -(m[3][0] * m[c][0] + m[3][1] * m[c][1] + m[3][2] * m[c][2]);
    out[3][3] = 1.0f;
}

void transformPoint(const float m[4][4], const float p[3], float out[4])
{
    for (uint32_t c = 0; c < 4; ++c)
        out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

float length3(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

float osdSafeRatio(float num, float den)
{
    return den != 0.0f ? num / den : 0.0f;
}

HudPlayerView::HudPlayerView()
{
    clear();
}

void HudPlayerView::clear()
{
    // The viewport's size, origin and lens offset keep their last values; callers must ask isValid
    // before relying on them.
    valid = 0;
    std::memcpy(camera, kIdentity, sizeof(camera));
    std::memcpy(view, kIdentity, sizeof(view));
    std::memcpy(projection, kIdentity, sizeof(projection));
    std::memcpy(viewProjection, kIdentity, sizeof(viewProjection));
}

void HudPlayerView::update(const OsdRaceView& race, int32_t player)
{
    localPlayer = player;
    OsdViewData data;
    // Rejects input that would divide by zero below: an empty viewport, no field of view or equal
    // clip distances. The negated test also catches a fovY that is not a number.
    if (player < 0 || !race.playerView(player, &data) || data.viewport[2] <= 0.0f || data.viewport[3] <= 0.0f ||
        !(data.fovY > 0.0f) || data.farClip == data.nearClip) {
        clear();
        return;
    }
    std::memcpy(camera, data.camera, sizeof(camera));
    invertRigid(camera, view);
    const float yScale = 1.0f / std::tan(data.fovY * 0.5f);
    // Viewport sizes are fractions of a 16:9 screen. A full view gives 16/9, and one of full width
    // and half height gives 32/9.
    const float aspect = (data.viewport[2] * kAspectWidth) / (data.viewport[3] * kAspectHeight);
    const float nearClip = data.nearClip, farClip = data.farClip;
    std::memset(projection, 0, sizeof(projection));
    projection[0][0] = yScale / aspect;
    projection[1][1] = yScale;
    // Maps depth to 0 at the near plane and 1 at the far plane. At z = -farClip the clip z and w
    // both equal farClip, so z / w is 1.
    projection[2][2] = farClip / (nearClip - farClip);
    projection[2][3] = -1.0f;
    projection[3][2] = nearClip * farClip / (nearClip - farClip);
    multiply(view, projection, viewProjection);
    size[0] = data.viewport[2] * kScreenWidth;
    size[1] = data.viewport[3] * kScreenHeight;
    half[0] = size[0] * 0.5f;
    half[1] = size[1] * 0.5f;
    origin[0] = data.viewport[0] * kScreenWidth;
    origin[1] = data.viewport[1] * kScreenHeight;
    lens = data.lensOffset;
    valid = 1;
}

bool HudPlayerView::project(const float world[3], HudScreenPoint* out, float* depth) const
{
    if (valid == 0)
        return false;
    float clip[4];
    transformPoint(viewProjection, world, clip);
    // Just the camera's own plane is refused. A point behind the camera has a negative w and still
    // projects, flipped, so callers that care test isInView too.
    if (clip[3] == 0.0f)
        return false;
    out->x = clip[0] / clip[3];
    out->y = clip[1] / clip[3];
    if (depth != nullptr)
        *depth = clip[2] / clip[3];
    return true;
}

bool HudPlayerView::isInView(const float world[3], float minForward, float maxDistance, float* depth) const
{
    if (valid == 0)
        return false;
    float local[4];
    transformPoint(view, world, local);
    const float offset[3] = {world[0] - camera[3][0], world[1] - camera[3][1], world[2] - camera[3][2]};
    const float distance = length3(offset);
    // The distance is written even when the point turns out not to be in view.
    if (depth != nullptr)
        *depth = distance;
    // The camera looks along its negative z axis, hence the sign. The distance limit is measured
    // in all directions, not along the view.
    return -local[2] > minForward && distance <= maxDistance;
}

bool HudPlayerView::screenAngleBetween(const float a[3], const float b[3], HudScreenPoint* out, float* angle) const
{
    HudScreenPoint other;
    // out already holds the point of A when projecting B fails.
    if (!project(a, out) || !project(b, &other))
        return false;
    const float dx = other.x - out->x, dy = other.y - out->y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (angle != nullptr) {
        if (length <= 0.0f) {
            *angle = 0.0f;
        } else {
            // Rounding can push the ratio just past 1, where acos gives no number, so it is
            // clamped. B straight above A gives 0, B to the right -90 degrees and B to the left
            // +90, in radians.
            const float turn = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dy / length)));
            *angle = dx >= 0.0f ? -turn : turn;
        }
    }
    return true;
}

void HudPlayerView::toElementTransform(const OsdTransform& element, const HudScreenPoint& point, float angle,
                                       float scale, bool mirror, bool mirrored, OsdTransform* out) const
{
    // Screen y points up, pixel rows down.
    const float pixel[2] = {point.x * half[0] + half[0] + origin[0], -point.y * half[1] + half[1] + origin[1]};
    // The centre of a full-screen view is pixel (640, 360) and lands at (0, 0) on the plane; its
    // right edge, pixel 1280, lands at x 7.364.
    const float plane[2] = {(pixel[0] / kScreenWidth * 2.0f - 1.0f) * kPlaneHalfWidth,
                            (1.0f - pixel[1] / kScreenHeight * 2.0f) * kPlaneHalfHeight};
    float offset[2];
    for (uint32_t a = 0; a < 2; ++a) {
        // The plane offset is in world units, while the element's child space is scaled by its
        // axes. An axis of length 2 halves the offset, and one of length 0 gives 0.
        const float axis = length3(element.m[a]);
        offset[a] = osdSafeRatio(plane[a] - element.m[3][a], axis);
    }
    if (mirror && mirrored) {
        offset[0] = -offset[0];
        angle = -angle;
    }
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    *out = OsdTransform{};
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    out->m[2][2] = scale;
    out->m[3][0] = offset[0];
    out->m[3][1] = offset[1];
}

} // namespace game
