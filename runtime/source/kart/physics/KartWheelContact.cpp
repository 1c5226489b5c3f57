// Wheel and ground contact: one ray per wheel keeps a raw and a stable record; the stable ones
// give the ground normal, point and height, the in-air flag, skid marks, the stood-on object and
// the karts touching the chassis. The stable record only ever takes over old data when the kart
// is held (bubble, teleport) or the new hit is too steep, so a wheel's contact never outlives
// its 1 s age. The pass allocates nothing: touching karts go through a pool on its own stack.
#include "kart/physics/KartPhysics.h"

#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "kart/module/KartSystems.h"
#include "kart/physics/KartGroundRays.h"
#include "kart/physics/MoverTransformBroadcaster.h"
#include "kart/values/KartGlobalValues.h"
#include "physics/world/queries/QePhysicsQueryContext.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kRayQueryFlags = 3;
constexpr uint32_t kBubbleStateNode = 14;
constexpr float kStableContactLifetime = 1.0f;  // s
constexpr float kMaxSidewaysSquared = 4.0f;     // the old contact may lie 2 units aside
constexpr float kSteepCosine = 0.3f;            // about 72.5 degrees from the kart's up
constexpr float kWallNormalY = 0.1f;
constexpr float kAirDepth = -0.35f;             // below this the ground is out of reach
constexpr float kSkidSideOffset = 0.7f;
// The share of the tilt that is left after each 1/60 s in the air.
constexpr float kLevelKeptPerSixtieth = 0.7f;
constexpr float kSlerpCosine = 0.999f;
constexpr uint32_t kScratchBytes = 1024;

// The result has w 0, a direction, so adding it to a point leaves the point's w alone.
QeVector4 scaled(const QeVector4& v, float s)
{
    return QeVector4{v.x * s, v.y * s, v.z * s, 0.0f};
}

// The w of the first operand is kept, so the order matters: a point goes first and a direction
// second.
QeVector4 added(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}

// A zero vector comes back as zero instead of being divided by its length, so callers may get a
// normal of length 0.
QeVector4 normalised(const QeVector4& v)
{
    const float length = std::sqrt(qeVec3Dot(v, v));
    return length > 0.0f ? scaled(v, 1.0f / length) : QeVector4{};
}

// World direction of a kart-frame vector, and back (the rows are orthonormal).
QeVector4 toWorld(const QeMatrix4& m, const QeVector4& local)
{
    return added(added(scaled(m.row[0], local.x), scaled(m.row[1], local.y)), scaled(m.row[2], local.z));
}

QeVector4 toLocal(const QeMatrix4& m, const QeVector4& world)
{
    // Projects on each row, which undoes toWorld only while the rows are of unit length and at
    // right angles.
    return QeVector4{qeVec3Dot(world, m.row[0]), qeVec3Dot(world, m.row[1]), qeVec3Dot(world, m.row[2]), 0.0f};
}

QeVector4 positionOf(const QeMatrix4& m)
{
    return QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 1.0f};
}

const TrackSurfaceProperties* surfaceOf(const QePhysicsRayHit& hit)
{
    // The surface of the material that was hit goes before that of the whole geometry.
    if (hit.material != nullptr)
        return componentDataOf(hit.material);
    return componentDataOf(hit.geometry);
}

// hasContact has to be asked as well: ageContacts drops a contact by that flag alone and leaves
// the old surface pointer in place.
bool isSuperSticky(const WheelContact& record)
{
    return record.hasContact != 0 && record.surface != nullptr && record.surface->superSticky;
}

// The loss counts as fresh because it is the outcome of a new test. Point, normal and distances
// keep their old values, so readers must ask hasContact first.
void loseContact(WheelContact& record)
{
    record.hasContact = 0;
    record.surface = nullptr;
    record.fresh = 1;
}

// Rows side, up, forward as a unit quaternion (x, y, z, w).
QeQuaternion quaternionOf(const QeVector4& side, const QeVector4& up, const QeVector4& forward)
{
    return qeQuaternionFromAxes(side, up, forward);
}

// The up row of the rotation q stands for (the same convention as quaternionOf).
QeVector4 upOf(const QeQuaternion& q)
{
    // The unit quaternion (0, 0, 0, 1) gives (0, 1, 0), the up of an unturned frame.
    return QeVector4{2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
                     2.0f * (q.y * q.z + q.w * q.x), 0.0f};
}

// The frame with forward f whose up is the part of `towards` perpendicular to f; false when
// `towards` lies along f.
bool frameAbout(const QeVector4& f, const QeVector4& towards, QeQuaternion* out)
{
    // Up cross forward gives the side, and forward cross side gives back an up at right angles to
    // forward. The limit 1e-12 applies to the squared length, so it stands for a length of 1e-6.
    const QeVector4 sideRaw = qeVec3Cross(towards, f);
    if (qeVec3Dot(sideRaw, sideRaw) < 1e-12f)
        return false;
    const QeVector4 side = normalised(sideRaw);
    const QeVector4 up = normalised(qeVec3Cross(f, side));
    *out = quaternionOf(side, up, f);
    return true;
}

// The contacts age; a stable contact too old or too far to the side of the wheel is dropped.
void ageContacts(WheelContact& raw, WheelContact& stable, const QeMatrix4& t, const QeVector4& start, float dt)
{
    raw.age += dt;
    stable.age += dt;
    // This check and the sideways one run before the new ray is judged, so a contact dropped here
    // can no longer be held by a steep hit or by a bubble.
    if (stable.age > kStableContactLifetime)
        stable.hasContact = 0;
    if (raw.hasContact != 0) {
        raw.localOffset = toLocal(t, qeVec4Subtract(raw.contactPoint, start));
        // Height is left out and the squares are compared: 1.5 aside and 1.5 ahead give 4.5 and
        // drop the contact, 1.9 and 0.5 give 3.86 and keep it. The raw record supplies the
        // distance, the stable one loses the contact.
        if (raw.localOffset.x * raw.localOffset.x + raw.localOffset.z * raw.localOffset.z > kMaxSidewaysSquared)
            stable.hasContact = 0;
    }
}

// The contact stays where it was under the moved wheel: not fresh, as old as the stable one.
void holdContact(WheelContact& next, const WheelContact& stable, const QeMatrix4& t, const QeVector4& start)
{
    // Taking over the age keeps the lifetime running through a hold; an age of 0 would let a held
    // contact last for ever. Example: an upright kart with the start at (10, 2, 5) and an offset
    // of (0, -0.8, 0) gets the point (10, 1.2, 5).
    next.age = stable.age;
    next.contactPoint = added(start, toWorld(t, next.localOffset));
    next.contactPoint.w = 1.0f;
    next.fresh = 0;
}

// Keeps the record's skid strip: the skid marks own it.
void replaceKeepingStrip(WheelContact& record, const WheelContact& next)
{
    // next begins as a copy of the stable record and carries that record's strip, which must not
    // end up in the raw one.
    const int32_t strip = record.skidStrip;
    record = next;
    record.skidStrip = strip;
}

} // namespace

void KartPhysics::setGeometriesQueryable(bool on)
{
    // Callers switch the shapes off around a ray and must switch them on again on every path, or
    // the kart would stay without collision.
    for (QePhysicsGeom* geometry : {frontRoller, rearRoller, middleBox, chassisBox}) {
        if (geometry != nullptr)
            geometry->setCollisionEnabled(on);
    }
}

bool KartPhysics::wheelFloorSegment(uint32_t wheel, WheelFloorSegment* segment) const
{
    if (wheel >= kWheelCount || owner == nullptr)
        return false;
    const Kart& kart = *owner;
    const WheelContact& raw = wheelContacts[wheel];
    const WheelContact& stable = stableWheelContacts[wheel];
    const QeMatrix4& t = kart.kartTransform;

    QeVector4 p = {};
    // Without a skin component p stays zero, and the test below then reports that there is no
    // wheel position.
    if (kart.skinComponent != nullptr)
        kart.skinComponent->getWheelPosition(wheel, &p);
    if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f)
        return false;
    segment->animationBubble = kart.skinComponent != nullptr && kart.skinComponent->isNodeActive(kBubbleStateNode);
    // A held kart keeps its wheels where they were when the hold began.
    if (segment->animationBubble || kart.teleporting != 0)
        p = stable.wheelPosition;
    segment->wheelPosition = p;

    const KartGlobalValues& values = kartGlobalValues();
    const QeVector4 up = t.row[1];
    // The wheel position is turned into world space by the kart's transform, then the start is
    // moved along the kart's up axis, not the world's, so the ray also works on walls and loops.
    segment->start = added(added(positionOf(t), toWorld(t, p)), scaled(up, values.get(KG_PHYSICS_WHEEL_FLOOR_TEST_START_OFFSET)));
    float length = values.get(KG_PHYSICS_WHEEL_FLOOR_TEST_LENGTH);
    // The two doublings are independent: a length of 1.5 becomes 3 with one sticky record and 6
    // with both. The longer reach helps the wheel hold on to such a surface.
    if (isSuperSticky(raw))
        length *= 2.0f;
    if (isSuperSticky(stable))
        length *= 2.0f;
    segment->end = added(segment->start, scaled(up, -length));
    return true;
}

bool KartPhysics::testsWheel(uint32_t wheel, uint32_t frame) const
{
    // The frame number is ignored for a human's kart. For the others frame 6 gives wheels 0 and 1,
    // frame 7 gives 2 and 3.
    if (owner != nullptr && owner->isHuman())
        return wheel < kWheelCount;
    const uint32_t first = (frame & 1u) == 0 ? 0 : 2;
    return wheel == first || wheel == first + 1;
}

void KartPhysics::planFloorRays(KartGroundRays& rays, uint32_t slot, uint32_t frame) const
{
    for (uint32_t k = 0; k < kWheelCount; ++k) {
        WheelFloorSegment segment;
        // Uses the same function as testWheelFloor, so the segment matches bit for bit as long as
        // the kart and its wheels have not changed in between; otherwise the planned ray goes
        // unused.
        if (testsWheel(k, frame) && wheelFloorSegment(k, &segment))
            rays.plan(slot, k, segment.start, segment.end);
    }
}

void KartPhysics::testWheelFloor(uint32_t wheel, float dt)
{
    WheelFloorSegment segment;
    if (!wheelFloorSegment(wheel, &segment))
        return;
    Kart& kart = *owner;
    WheelContact& raw = wheelContacts[wheel];
    WheelContact& stable = stableWheelContacts[wheel];
    const QeMatrix4& t = kart.kartTransform;
    const QeVector4 up = t.row[1];
    const QeVector4& p = segment.wheelPosition;
    const QeVector4& start = segment.start;
    const QeVector4& end = segment.end;
    const bool animationBubble = segment.animationBubble;

    // Has to come before next is copied from stable, so that the copy already carries the new age
    // and any dropped contact.
    ageContacts(raw, stable, t, start, dt);
    QePhysicsRayHit hit;
    const bool hasHit = castFloorRay(wheel, start, end, &hit);

    // Starting from the stable record leaves its offset, normal, surface and contact flag in place
    // for a hold when the ray misses.
    WheelContact next = stable;
    next.age = 0.0f;
    next.wheelPosition = p;
    next.hitResult = hit;
    if (hasHit) {
        next.contactPoint = hit.point;
        next.contactNormal = hit.normal;
        const QeVector4 offset = qeVec4Subtract(hit.point, start);
        next.distanceSquared = qeVec3Dot(offset, offset);
        next.localOffset = toLocal(t, offset);
        next.hasContact = 1;
        next.fresh = 1;
        next.surface = surfaceOf(hit);
        // The raw record takes the hit before the filters below, so it also shows walls and
        // undriveable surfaces that the stable record refuses.
        replaceKeepingStrip(raw, next);
        if (next.surface != nullptr && !next.surface->driveable) {
            loseContact(next);
        } else if (qeVec3Dot(next.contactNormal, up) < kSteepCosine) {
            // For an upright kart a normal of (0.96, 0.28, 0) gives 0.28, under 0.3, and counts as
            // steep. The point then keeps the new sideways place but the old height. Since the
            // hold keeps the age, a wheel pressed on a wall loses its contact after a second.
            if (stable.hasContact != 0) {
                // Too steep to stand on: keep the height and normal the wheel stood on.
                next.localOffset.y = stable.localOffset.y;
                next.contactNormal = stable.contactNormal;
                next.distanceSquared = stable.distanceSquared;
                holdContact(next, stable, t, start);
            } else {
                loseContact(next);
            }
        }
        // A plain copy is enough here: next still has the strip it took from this same record.
        stable = next;
        return;
    }
    // A held kart keeps its contacts when the ray finds nothing.
    if (kart.inBubble != 0 || kart.teleporting != 0 || animationBubble)
        holdContact(next, stable, t, start);
    else
        loseContact(next);
    // On a miss the raw record gets the same held or lost contact as the stable one. A hold does
    // not revive anything: a contact that ageContacts dropped stays dropped.
    replaceKeepingStrip(raw, next);
    stable = next;
}

// The kart's own geometries are kept out of the ray's way.
bool KartPhysics::castFloorRay(uint32_t wheel, const QeVector4& start, const QeVector4& end, QePhysicsRayHit* hit)
{
    // A kart without an owner or a module has no rays cast ahead and takes the full cast below.
    KartModule* module = owner != nullptr && owner->owner != nullptr ? owner->owner->getKartModule() : nullptr;
    const KartGroundRays::Ray* ground =
        module != nullptr ? module->getGroundRays().find(module->indexOfKart(owner), wheel, start, end) : nullptr;
    if (world == nullptr) {
        // Without a world there are no kart geometries to switch off, so the static ground alone
        // answers, either from the ray cast ahead or by a cast now.
        if (ground == nullptr)
            return QePhysicsWorld::rayCastStatic(start, end, hit);
        *hit = ground->hit;
        return ground->hasHit != 0;
    }
    // Both returns for a missing world lie above this line, so the switch back on below is always
    // reached.
    setGeometriesQueryable(false);
    // With a ground result at hand, a miss included, the world is given it and does not repeat
    // that half; otherwise it casts against everything.
    const bool hasHit = ground != nullptr
                            ? world->rayCastBesideGround(start, end, ground->hit, ground->hasHit != 0, hit, kRayQueryFlags)
                            : world->rayCast(start, end, hit, kRayQueryFlags);
    setGeometriesQueryable(true);
    return hasHit;
}

void KartPhysics::updateSkidMarks(const QeMatrix4& b)
{
    Kart& kart = *owner;
    KartSkidMarksSubSystem* skids = kart.owner != nullptr ? kart.owner->getSkidMarks() : nullptr;
    // groundState is still the one of the previous pass, since updateGround writes it at its end;
    // marks therefore begin one pass after landing.
    const bool layMarks = kart.locomotion.braking != 0 && groundState == 0 && kart.locomotion.impulsePending == 0;
    for (uint32_t k = 0; k < kWheelCount; ++k) {
        WheelContact& record = stableWheelContacts[k];
        const bool rear = k == 2 || k == 3;
        bool laid = false;
        // A held contact is not fresh and lays no point, so a kart in a bubble draws no marks.
        if (rear && layMarks && record.hasContact != 0 && record.fresh != 0 && skids != nullptr) {
            // The allocation may give -1 again; then no point is laid, and the next pass that
            // meets the conditions tries once more.
            if (record.skidStrip == -1)
                record.skidStrip = skids->allocateTrail(&kart, kart.vfx.skidMarkStyle);
            if (record.skidStrip != -1) {
                // Wheel 2 is shifted 0.7 along the body's side axis and wheel 3 by -0.7; the same
                // sign tells addPoint which side the mark is on.
                const float sign = k == 2 ? 1.0f : -1.0f;
                QeVector4 at = added(record.contactPoint, scaled(b.row[0], sign * kSkidSideOffset));
                at.w = 1.0f;
                skids->addPoint(record.skidStrip, at, record.contactNormal, b.row[0], sign);
                laid = true;
            }
        }
        // A single pass without a point ends the strip, so the next mark opens a new trail and is
        // not joined to the old one across the gap.
        if (!laid)
            record.skidStrip = -1;
    }
}

void KartPhysics::updateGroundNormal(const QeMatrix4& b, uint32_t count, uint32_t freshCount, float dt)
{
    // In the air the normal turns toward level about the kart's forward axis. Both frames share
    // that axis, so the blend is a pure roll. A kart pointing straight up or down has no such
    // frame and keeps its normal.
    if (count == 0) {
        const QeVector4 f = normalised(b.row[2]);
        QeQuaternion level, previous;
        if (!frameAbout(f, QeVector4{0.0f, 1.0f, 0.0f, 0.0f}, &level) || !frameAbout(f, groundNormal, &previous))
            return;
        // The power makes the turn independent of the frame rate: a dt of 1/60 s gives 1 - 0.7 =
        // 0.3, and 1/30 s gives 1 - 0.49 = 0.51, the same as two short steps.
        float t = 1.0f - std::pow(kLevelKeptPerSixtieth, 60.0f * dt);
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        float cosine = previous.x * level.x + previous.y * level.y + previous.z * level.z + previous.w * level.w;
        // A quaternion and its negative stand for one rotation; flipping the sign makes the blend
        // take the shorter way round.
        if (cosine < 0.0f) {
            level = QeQuaternion{-level.x, -level.y, -level.z, -level.w};
            cosine = -cosine;
        }
        // The linear weights stay for nearly equal rotations, where sin(theta) comes close to 0
        // and the division would blow up.
        float wa = 1.0f - t, wb = t;
        if (cosine < kSlerpCosine) {
            const float theta = std::acos(cosine);
            const float s = std::sin(theta);
            wa = std::sin((1.0f - t) * theta) / s;
            wb = std::sin(t * theta) / s;
        }
        QeQuaternion q{previous.x * wa + level.x * wb, previous.y * wa + level.y * wb, previous.z * wa + level.z * wb,
                       previous.w * wa + level.w * wb};
        // The linear weights give a length slightly under 1, and upOf needs a unit quaternion.
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (n > 0.0f)
            q = QeQuaternion{q.x / n, q.y / n, q.z / n, q.w / n};
        groundNormal = upOf(q);
        return;
    }
    // One to three contacts give plain means: points (0, 0, 0) and (2, 1, 0) give (1, 0.5, 0). The
    // sums have w 0, so the point's w is set afterwards.
    if (count < kWheelCount) {
        groundNormal = normalised(scaled(groundNormalSum, 1.0f / float(count)));
        groundPoint = scaled(groundPointSum, 1.0f / float(count));
        groundPoint.w = 1.0f;
        return;
    }
    // Four contacts: the plane of the three nearest; a tie keeps the lower wheel out of the running.
    uint32_t farthest = 0;
    // Squared distances from the ray starts of 0.5, 0.9, 0.6 and 0.7 make wheel 1 the farthest,
    // and the plane goes through wheels 0, 2 and 3. A wheel hanging over a dip thus does not tilt
    // the ground.
    for (uint32_t k = 1; k < kWheelCount; ++k) {
        if (stableWheelContacts[k].distanceSquared > stableWheelContacts[farthest].distanceSquared)
            farthest = k;
    }
    QeVector4 points[3];
    uint32_t n = 0;
    for (uint32_t k = 0; k < kWheelCount; ++k) {
        if (k != farthest)
            points[n++] = stableWheelContacts[k].contactPoint;
    }
    QeVector4 normal = normalised(qeVec3Cross(qeVec4Subtract(points[1], points[0]), qeVec4Subtract(points[2], points[0])));
    // The cross product's direction depends on which wheel was left out, so it is turned to the
    // side the contact normals point to.
    if (qeVec3Dot(normal, normalised(groundNormalSum)) < 0.0f)
        normal = scaled(normal, -1.0f);
    groundNormal = normal;
    // From here on the sum holds the unit plane normal, while groundPointSum still holds the sum
    // of all four points.
    groundNormalSum = normal;
    groundPoint = scaled(added(added(points[0], points[1]), points[2]), 1.0f / 3.0f);
    groundPoint.w = 1.0f;
    // Held contacts are not fresh and leave this alone, so updateGround can fall back on the last
    // ground that four wheels measured themselves.
    if (freshCount == kWheelCount)
        lastFourWheelNormal = groundNormal;
}

void KartPhysics::updateStoodOnObject(const QeMatrix4& b, bool onGround)
{
    MoverTransformBroadcaster* candidate = nullptr;
    if (onGround && world != nullptr) {
        const QeVector4 from = positionOf(b);
        QeVector4 to = added(from, scaled(b.row[1], -1.0f));
        to.w = 1.0f;
        QePhysicsRayHit hit;
        // The ray starts at the body's origin, so the kart's own shapes would be hit first if they
        // stayed on.
        setGeometriesQueryable(false);
        const bool hasHit = world->rayCastDynamic(from, to, &hit, kRayQueryFlags);
        setGeometriesQueryable(true);
        if (hasHit && hit.geometry != nullptr)
            candidate = MoverTransformBroadcaster::findOnObject(static_cast<QeGameComponent*>(hit.geometry->owner));
    }
    // Staying on the same object does nothing, so the listener is not added again in each pass. In
    // the air the candidate is null, and the old object is left.
    if (candidate == standingOn)
        return;
    leaveStoodOnObject();
    if (candidate != nullptr && owner != nullptr)
        candidate->addListener(owner);
    // Must follow leaveStoodOnObject, which clears the pointer.
    standingOn = candidate;
}

QEerrno KartPhysics::collectTouchingGeometries(QeArray<QePhysicsGeom*>& out) const
{
    if (chassisBox == nullptr || world == nullptr)
        return QE_EINVAL;
    world->queryOverlaps(chassisBox, 0, QE_PHYSICS_QUERY_EXACT | QE_PHYSICS_QUERY_SKIP_QUAD | QE_PHYSICS_QUERY_ACTIVE_ONLY);
    QEerrno result = QE_OK;
    const uint32_t n = world->getOverlapCount(0);
    for (uint32_t i = 0; i < n; ++i) {
        // The loop goes on after a failed append, so the error returned does not mean that out is
        // empty.
        const QEerrno err = out.pushBack(world->getOverlap(0, i));
        if (err != QE_OK)
            result = err;
    }
    return result;
}

void KartPhysics::updateTouchingKarts()
{
    touchingKarts.clear();
    alignas(16) uint8_t bytes[kScratchBytes];
    QeMemoryAllocOnly scratchPool(bytes, sizeof(bytes), QeAllocDesc("KartTouching"));
    {
        QeArray<QePhysicsGeom*> scratch(scratchPool);
        // The result is not needed: whatever fitted into the scratch memory is still looked at.
        collectTouchingGeometries(scratch);
        for (uint32_t i = 0; i < scratch.size(); ++i) {
            Kart* other = kartOfGeometry(scratch[i]);
            // The query can return the kart's own shapes and geometries of no kart; neither counts
            // as touching.
            if (other == nullptr || other == owner)
                continue;
            // Raised before the append, so a full list does not hide the touch. This pass never
            // lowers the flag.
            owner->touchingKart = 1;
            touchingKarts.pushBack(other); // full: the rest go unlisted
        }
    }
}

void KartPhysics::updateGround(float dt)
{
    if (owner == nullptr)
        return;
    Kart& kart = *owner;
    QeMatrix4 b;
    getBodyMatrix(&b);
    const QeVector4 position = positionOf(b);
    frameDisplacement = qeVec4Subtract(position, previousPosition);
    previousPosition = position;
    // The sums are rebuilt from the stable records in each pass and must start from zero.
    groundPointSum = QeVector4{};
    groundNormalSum = QeVector4{};

    // Computer karts test one pair of wheels a frame; the other pair only ages.
    const uint32_t frame = !kart.isHuman() && kart.owner != nullptr ? kart.owner->getFrameCounter() : 0;
    for (uint32_t k = 0; k < kWheelCount; ++k) {
        if (testsWheel(k, frame)) {
            testWheelFloor(k, dt);
        } else {
            // An untested wheel keeps its contact and fresh flags from its last test; the lifetime
            // limit is applied when it is tested again.
            wheelContacts[k].age += dt;
            stableWheelContacts[k].age += dt;
        }
    }

    // Runs after the wheel tests, whose fresh contacts it needs, and before groundState changes.
    updateSkidMarks(b);

    uint32_t count = 0, freshCount = 0;
    bool sticky = false;
    for (const WheelContact& record : stableWheelContacts) {
        if (record.hasContact == 0)
            continue;
        ++count;
        freshCount += record.fresh != 0 ? 1 : 0;
        sticky = sticky || (record.surface != nullptr && record.surface->superSticky);
        groundPointSum = added(groundPointSum, record.contactPoint);
        groundNormalSum = added(groundNormalSum, record.contactNormal);
    }
    groundPointSum.w = 0.0f;
    groundNormalSum.w = 0.0f;
    updateGroundNormal(b, count, freshCount, dt);
    const bool animationBubble = kart.skinComponent != nullptr && kart.skinComponent->isNodeActive(kBubbleStateNode);
    // The replacement comes after the blend and before the wall test, so the test below sees the
    // replaced normal.
    if (kart.inBubble != 0 || animationBubble)
        groundNormal = lastFourWheelNormal;

    heightAboveGround = kNoGround;
    bool onGround = false;
    const float extremeSpeed = kartGlobalValues().get(KG_PHYSICS_EXTREME_ELEMENTS_MIN_SPEED);
    // A nearly vertical or overhanging surface carries the kart only at extreme speed or when a
    // stable contact is super sticky.
    if (count > 0 && (groundNormal.y > kWallNormalY || kart.getSpeed() >= extremeSpeed || sticky)) {
        // Measured along the body's up axis: with an upright kart at height 1 and ground at 0.8, d
        // is -0.2, so it is on the ground at height 0.2. With ground at 0.5, d is -0.5, below
        // -0.35, and the kart is in the air. Ground above the origin gives a negative height and
        // still counts as ground.
        const float d = qeVec3Dot(qeVec4Subtract(groundPoint, position), b.row[1]);
        if (d >= kAirDepth) {
            onGround = true;
            heightAboveGround = -d;
            groundOffset = scaled(b.row[1], d);
        }
    }

    updateStoodOnObject(b, onGround);
    updateTouchingKarts();

    // The old state has to be saved before the next line replaces it; comparing the two tells a
    // landing from a take-off.
    wasInAir = groundState;
    groundState = onGround ? 0 : 1;
    physicsAge += dt;
}

} // namespace game
