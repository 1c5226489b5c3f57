// Respawn placement: choosing a transform on the track from the kart's track progress, and
// putting the kart at its last grounded transform. A kart with no volume to start from, or
// whose walk along the volume links runs off the end of a chain, is put back at its last
// grounded transform rather than following a missing volume.
#include "kart/component/Kart.h"

#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "kart/track/KartTrackProgress.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartTuningValues.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kGroundSearch = 3.0f;
constexpr float kHeldSafeTime = 1e38f;
constexpr float kCountedRespawnHold = 10.0f;
constexpr uint32_t kRepeatedRespawns = 3;
constexpr float kLeastSideSlope = 0.1f;

QeVector4 unitOf(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : v;
}

// Steps back from `volume` past volumes that are no respawn volumes; null off the chain's end.
TrackVolume* respawnVolumeBehind(TrackVolume* volume)
{
    TrackVolume* v = volume != nullptr ? volume->prev : nullptr;
    // A closed track wraps: never walk more than its volumes.
    for (uint32_t guard = 0; v != nullptr && v->isNoReset() && guard < 0xffff; ++guard)
        v = v->prev;
    return v != nullptr && !v->isNoReset() ? v : nullptr;
}

TrackVolume* respawnVolumeAhead(TrackVolume* volume)
{
    TrackVolume* v = volume;
    for (uint32_t guard = 0; v != nullptr && v->isNoReset() && guard < 0xffff; ++guard)
        v = v->next;
    return v != nullptr && !v->isNoReset() ? v : nullptr;
}

// A respawn point must pass the volume's own inside test: placed outside it, the kart has no
// volume the next frame and respawns again at the same point, round and round. Sides that lean
// in (a volume narrower at the top) leave less room at the raised point than its floor widths,
// so a point the widths keep can still be outside a side plane: it is moved back inside by
// `inset` from that plane along `right`. So is the point of a kart that crossed a side plane:
// on a curved volume the plane is a chord, and a kart just over it on the outside of the bend
// is still within the widths of the blended frame, so its point would lie on the plane, a hair
// inside, and setting the kart down on the ground would put it outside again.
void pullInsideSidePlanes(const TrackVolume& volume, const QeVector4& right, float inset, const QeVector4& kartPosition,
                          QeVector4* point)
{
    for (int32_t side : {kPlanePositiveSide, kPlaneNegativeSide}) {
        if (side == volume.getIgnoredPlane())
            continue;
        const QeVector4& plane = volume.getPlane(side);
        const float length = qeVec3Length(plane);
        if (!(length > 0.0f))
            continue;
        const float outside = (qeVec3Dot(plane, *point) - plane.w) / length;
        const bool crossed = (qeVec3Dot(plane, kartPosition) - plane.w) / length > 0.0f;
        // How far out one unit along `right` goes; a plane nearly along `right` is not crossed by it.
        const float outPerUnit = qeVec3Dot(plane, right) / length;
        const bool tooFarOut = outside > 0.0f || (crossed && outside > -inset);
        if (!tooFarOut || std::fabs(outPerUnit) < kLeastSideSlope)
            continue;
        *point = qeVec4AddPoint(*point, qeVec4Scale(right, -(outside + inset) / outPerUnit));
        point->w = 1.0f;
    }
}

void volumeKeys(const TrackVolume* volume, int32_t keys[2])
{
    const TrackVolumeList* list = volume->list;
    keys[0] = list != nullptr ? list->kind * 256 + list->index : -1;
    keys[1] = volume->id;
}

uint32_t indexOf(const Kart& kart)
{
    KartModule* module = kart.owner != nullptr ? kart.owner->getKartModule() : nullptr;
    return module != nullptr ? module->indexOfKart(&kart) : KartModule::kNoKart;
}

// Puts the kart at once at `transform` (as its last grounded transform) and resets its driver.
void placeNow(Kart& kart, const QeMatrix4& transform)
{
    kart.lastGroundedTransform = transform;
    kart.safeTransformTime = kHeldSafeTime;
    kart.placeAtRespawnPoint();
    if (kart.owner != nullptr)
        kart.owner->resetDriverForKart(indexOf(kart));
}

// Last resort: the kart's own last grounded transform, as it is.
void placeAtLastGrounded(Kart& kart)
{
    kart.placeAtRespawnPoint();
    if (kart.owner != nullptr)
        kart.owner->resetDriverForKart(indexOf(kart));
}

} // namespace

void Kart::placeAtRespawnPoint()
{
    jumpAirTime = 0.0f;
    QeMatrix4& t = lastGroundedTransform;
    const QeVector4 position = t.row[3].toPoint();
    const QeVector4 start = qeVec4AddPoint(position, qeVec4Scale(t.row[1], -kGroundSearch));
    const QeVector4 end = qeVec4AddPoint(position, qeVec4Scale(t.row[1], kGroundSearch));
    QePhysicsRayHit hit;
    if (QePhysicsWorld::rayCastStatic(start, end, &hit) && hit.geometry != nullptr) {
        const QeVector4 n = unitOf(hit.normal);
        const QeVector4 side = unitOf(qeVec3Cross(n, t.row[2]));
        const QeVector4 forward = unitOf(qeVec3Cross(side, n));
        const float lift = KartPhysics::setDownHeight();
        t.row[0] = side;
        t.row[1] = n;
        t.row[2] = forward;
        t.row[3] = QeVector4{hit.point.x + n.x * lift, hit.point.y + n.y * lift, hit.point.z + n.z * lift, 1.0f};
    }
    const uint32_t index = indexOf(*this);
    if (owner != nullptr && index != KartModule::kNoKart)
        owner->sendKartPlacement(index, t);
    else
        resetForRace(t, true);
}

void KartTrackProgress::respawnOnTrack(TrackVolume* from)
{
    if (kart == nullptr)
        return;
    TrackVolume* start = from != nullptr ? from : (volume != nullptr ? volume : previousVolume);
    if (start == nullptr) {
        placeAtLastGrounded(*kart);
        return;
    }
    const KartTuningValues& values = kartTuningValues();
    if (values.getFlag(KT_PROGRESS_USE_DEBUG_RESET)) {
        TrackVolume* behind = respawnVolumeBehind(start);
        if (behind == nullptr) {
            placeAtLastGrounded(*kart);
            return;
        }
        behind->getMiddle(&respawnTransform);
        placeNow(*kart, respawnTransform);
        return;
    }
    TrackVolume* target = respawnVolumeAhead(start);
    if (target == nullptr) {
        placeAtLastGrounded(*kart);
        return;
    }
    if (countRespawns != 0) {
        int32_t keys[2];
        volumeKeys(target, keys);
        bool stepBack = false;
        if (respawnState == kInvincible && respawnCountdown >= kCountedRespawnHold) {
            stepBack = true;
        } else if (respawnState != kIdle) {
            if (keys[0] == lastRespawnKeys[0] && keys[1] == lastRespawnKeys[1])
                ++sameVolumeRespawns;
            stepBack = sameVolumeRespawns > kRepeatedRespawns;
        } else {
            sameVolumeRespawns = 0;
        }
        if (stepBack) {
            target = respawnVolumeBehind(start);
            if (target == nullptr) {
                placeAtLastGrounded(*kart);
                return;
            }
        }
    }
    const float height = values.get(KT_PROGRESS_RESET_HEIGHT_OFFSET);
    QeMatrix4 a = target->getStartTransform();
    QeMatrix4 b = target->getEndTransform();
    a.row[3] = qeVec4AddPoint(a.row[3], qeVec4Scale(a.row[1], height));
    b.row[3] = qeVec4AddPoint(b.row[3], qeVec4Scale(b.row[1], height));
    float u = target->getFraction(kart->kartTransform);
    u = std::isfinite(u) ? (u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u)) : 0.0f;
    qeMatrixLerp(&respawnTransform, a, b, u);
    // The kart keeps its lateral place, pulled back inside by the width offset when it is out.
    // One set back again before its last set-back is over lands on the volume's middle line: on a
    // bend whose racing line runs near a side plane, the width offset puts the kart where it
    // crosses that plane again a few metres on, and it would be set back there over and over.
    const bool setBackAgain = respawnState != kIdle;
    const QeVector4 right = unitOf(respawnTransform.row[0]);
    float lateral = qeVec3Dot(qeVec4Subtract(kart->kartTransform.row[3], respawnTransform.row[3]), right);
    const float widthOffset = values.get(KT_PROGRESS_RESET_WIDTH_OFFSET);
    const float low = target->getWidth(0) + (target->getEndWidth(0) - target->getWidth(0)) * u;
    const float high = target->getWidth(1) + (target->getEndWidth(1) - target->getWidth(1)) * u;
    if (!std::isfinite(lateral) || setBackAgain)
        lateral = 0.5f * (low + high);
    else if (lateral > high)
        lateral = high - widthOffset;
    else if (lateral < low)
        lateral = low + widthOffset;
    respawnTransform.row[3] = qeVec4AddPoint(respawnTransform.row[3], qeVec4Scale(right, lateral));
    respawnTransform.row[3].w = 1.0f;
    pullInsideSidePlanes(*target, right, widthOffset, kart->kartTransform.row[3].toPoint(), &respawnTransform.row[3]);
    respawnState = kWaiting;
    respawning = 1;
    respawnCountdown = values.get(KT_PROGRESS_RESET_GHOSTED_TIME);
    volumeKeys(target, lastRespawnKeys);
}

void KartTrackProgress::respawnAt(const QeMatrix4& transform, int32_t volumeIndex)
{
    if (kart == nullptr || respawnState != kIdle)
        return;
    const QeVector4 position = transform.row[3].toPoint();
    TrackVolume* hint = volume != nullptr ? volume : previousVolume;
    TrackVolume* found = nullptr;
    if (space != nullptr) {
        if (volumeIndex < 0) {
            found = space->findVolumeAt(position, hint, false);
        } else {
            const TrackVolumeList* list = hint != nullptr && hint->list != nullptr ? hint->list : raceSpline;
            if (list != nullptr && uint32_t(volumeIndex) < list->getVolumeCount())
                found = list->getVolume(uint32_t(volumeIndex));
        }
    }
    urgentSend = 1;
    if (found != nullptr || volumeIndex < 0) {
        respawnOnTrack(found);
        return;
    }
    placeNow(*kart, transform);
}

} // namespace game
