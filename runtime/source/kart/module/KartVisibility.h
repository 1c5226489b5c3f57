// The kart visibility pre-pass's geometry and decisions: a view frustum built from a viewport's
// camera, the nearest distances of a kart over the viewports that contain it and over those that
// do not, and the animation flags that follow from them and the module's override word.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

struct KartViewCamera;

constexpr float kKartNoViewDistance = 1e38f;
constexpr float kKartNetworkFarDistance = 200.0f;  // beyond it the kart network runs at low detail
constexpr float kKartDriverFarDistance = 120.0f;   // the same for the driver network

// Bits of the module's override word (default 14: every kart visible and near).
enum KartViewOverride : uint32_t {
    KART_VIEW_FORCE_VISIBLE = 0x2,
    KART_VIEW_VISIBLE_VALUE = 0x4,
    KART_VIEW_FORCE_DETAIL = 0x8,
    KART_VIEW_FAR_VALUE = 0x10,
};

// Six planes, normals pointing into the volume: near, far, left, right, bottom, top.
struct KartViewFrustum {
    qevo::QeVector4 planes[6];
    qevo::QeVector4 position; // the camera's
};

void kartBuildViewFrustum(const KartViewCamera& camera, KartViewFrustum* out);

struct KartViewDistances {
    float nearestVisible = kKartNoViewDistance; // over the frustums that contain the point
    float nearestHidden = kKartNoViewDistance;  // over those that do not
    bool visible = false;                       // some frustum contains it
};

KartViewDistances kartMeasureViews(const qevo::QeVector4& position, const KartViewFrustum* frustums, uint32_t count);

struct KartViewFlags {
    uint8_t visible;
    uint8_t kartFar;
    uint8_t driverFar;
};

KartViewFlags kartDecideViewFlags(const KartViewDistances& distances, uint32_t overrideBits);

} // namespace game
