/*
 * Lays a chain of markers along the ground ahead of a kart. Attaching spawns them parked out of
 * sight, and update then walks node by node: it casts for ground, settles the node on it, orients
 * the marker and steps on along the slope. The chain ends at the marker count or at ground that
 * refuses markers, and the rest are hidden. Attaching also forgets the camera and the aim mode
 * pointer, so both have to be set after it.
 */
#include "gameplay/weapons/WeaponTargetAimer.h"

#include "gameplay/weapons/projectiles/ProjectileFlight.h"

namespace game {

using namespace qevo;

namespace {

const QeVector4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};
// A little off vertical, for a camera straight above a marker.
const QeVector4 kTiltedUp = {0.0990148f, 0.9901475f, 0.0990148f, 0.0f};

QeVector4 pointAlong(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

QeVector4 asDirection(const QeVector4& v)
{
    return QeVector4{v.x, v.y, v.z, 0.0f};
}

} // namespace

AimMarkerWorld::~AimMarkerWorld() = default;

WeaponTargetAimer::WeaponTargetAimer() = default;

WeaponTargetAimer::~WeaponTargetAimer()
{
    // Despawning goes through world, so the marker world must outlive an aimer that still holds
    // markers.
    destroyMarkers();
}

QeMatrix4 WeaponTargetAimer::hiddenTransform()
{
    QeMatrix4 hidden;
    hidden.row[0] = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    hidden.row[1] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    hidden.row[2] = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
    hidden.row[3] = QeVector4{kHiddenCoordinate, kHiddenCoordinate, kHiddenCoordinate, 1.0f};
    return hidden;
}

void WeaponTargetAimer::init(AimMarkerWorld* markerWorld)
{
    world = markerWorld;
    kart = nullptr;
    hasCamera = 0;
    // Drops the count without despawning, so this belongs before the first attach or after
    // destroyMarkers.
    markerCount = 0;
    shown = 0;
}

void WeaponTargetAimer::attach(const QeMatrix4* kartTransform)
{
    AimAssistTuning values;
    loadAimAssistTuning(&values);
    attachWithTuning(kartTransform, values);
}

void WeaponTargetAimer::attachWithTuning(const QeMatrix4* kartTransform, const AimAssistTuning& values)
{
    // Must come before the count is replaced, since it walks the old count to find the markers to
    // despawn.
    destroyMarkers();
    tuning = values;
    kart = kartTransform;
    // A nodeCount of 40 is cut to 32, the size of the marker array.
    markerCount = tuning.nodeCount < kMaxMarkers ? tuning.nodeCount : kMaxMarkers;
    for (uint32_t i = 0; i < markerCount; ++i) {
        markers[i] = world != nullptr ? world->spawnMarker() : nullptr;
        if (markers[i] != nullptr)
            world->placeMarker(markers[i], hiddenTransform());
    }
}

void WeaponTargetAimer::setCamera(const QeVector4* cameraPosition)
{
    hasCamera = cameraPosition != nullptr ? 1 : 0;
    if (cameraPosition != nullptr)
        camera = cameraPosition->toPoint();
}

void WeaponTargetAimer::show()
{
    shown = 1;
    // World needs no check here: a marker is non-null only if a world spawned it.
    for (uint32_t i = 0; i < markerCount; ++i)
        if (markers[i] != nullptr)
            world->setMarkerVisible(markers[i], true);
}

void WeaponTargetAimer::hide()
{
    shown = 0;
    hideFrom(0);
}

void WeaponTargetAimer::hideFrom(uint32_t first)
{
    const QeMatrix4 hidden = hiddenTransform();
    for (uint32_t i = first; i < markerCount; ++i) {
        // A marker whose spawn failed has nothing to hide.
        if (markers[i] == nullptr)
            continue;
        world->setMarkerVisible(markers[i], false);
        world->placeMarker(markers[i], hidden);
    }
}

void WeaponTargetAimer::destroyMarkers()
{
    for (uint32_t i = 0; i < markerCount; ++i) {
        if (markers[i] != nullptr && world != nullptr)
            world->despawnMarker(markers[i]);
        markers[i] = nullptr;
    }
    markerCount = 0;
    placedCount = 0;
    hasCamera = 0;
    kart = nullptr;
    aimMode = nullptr;
}

void WeaponTargetAimer::update()
{
    if (shown == 0 || kart == nullptr || world == nullptr)
        return;
    QeVector4 side = normalisedVector(asDirection(kart->row[0]));
    QeVector4 up = normalisedVector(asDirection(kart->row[1]));
    QeVector4 forward = normalisedVector(asDirection(kart->row[2]));
    // Kept from the kart for the whole chain, while up follows the ground. Crossing the two gives
    // a heading that climbs and dips without veering: side (1, 0, 0) and up (0, 1, 0) give (0, 0,
    // 1).
    const QeVector4 kartSide = side;
    QeVector4 p = pointAlong(kart->row[3], forward, tuning.firstNodeOffset);
    if (aimMode != nullptr && *aimMode == kAimModeHidden) {
        placedCount = 0;
        hideFrom(0);
        return;
    }
    // Without a camera the markers keep these kart axes, even where the ground normal changes up.
    QeVector4 axes[3] = {side, up, forward};
    uint32_t placed = 0;
    for (; placed < markerCount; ++placed) {
        const float half = tuning.contactSize * 0.5f;
        QeVector4 hitPoint, hitNormal;
        bool takesMarkers = true;
        // A contactSize of 1.0 casts from 0.5 above the node to 0.5 below it along the current up.
        // On a miss the node and up stay as they were, and the chain runs straight on.
        if (world->castGround(pointAlong(p, up, half), pointAlong(p, up, -half), &hitPoint, &hitNormal, &takesMarkers)) {
            up = normalisedVector(asDirection(hitNormal));
            p = pointAlong(hitPoint, up, tuning.groundDistance);
            // Leaves before the node is placed or counted. If the fifth node is refused, placed is
            // 4 and markers 4 onwards are hidden.
            if (!takesMarkers)
                break;
        }
        if (hasCamera != 0) {
            const QeVector4 m = normalisedVector(asDirection(qeVec4Subtract(camera, p)));
            QeVector4 s = qeVec3Cross(m, kWorldUp);
            // The camera straight above: the cross product vanishes, so tilt the up axis.
            if (qeVec3Length(s) < kParallelLimit)
                s = qeVec3Cross(m, normalisedVector(kTiltedUp));
            s = normalisedVector(s);
            axes[0] = s;
            axes[1] = normalisedVector(qeVec3Cross(m, s));
            axes[2] = m;
        }
        // A marker that failed to spawn still uses up its node, leaving a gap instead of shifting
        // the chain.
        if (markers[placed] != nullptr) {
            QeMatrix4 transform;
            for (uint32_t r = 0; r < 3; ++r)
                transform.row[r] = qeVec4Scale(axes[r], tuning.nodeScale);
            // Written after the axes are scaled, so nodeScale resizes the model without moving it.
            transform.row[3] = p;
            world->placeMarker(markers[placed], transform);
        }
        const QeVector4 ahead = normalisedVector(qeVec3Cross(kartSide, up));
        p = pointAlong(p, ahead, tuning.nodeSpacing);
    }
    placedCount = placed;
    hideFrom(placed);
}

} // namespace game
