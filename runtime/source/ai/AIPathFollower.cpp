// The path follower: reading the kart and the avoidance steps that feed the steering solver.
#include "ai/AIPathFollower.h"

#include "ai/AIAvoidance.h"
#include "ai/AISteeringSolver.h"
#include "ai/AIValues.h"
#include "ai/splines/AIVectorMath.h"
#include "base/core/maths/QeRandom.h"
#include "kart/component/Kart.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackPickup.h"
#include "track_data/TrackRaceTargets.h"
#include "track_data/TrackSpace.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "track_data/TrackVolume.h"

#include <cfloat>
#include <cmath>

namespace game {

using qevo::QeVector4;
// Reads a kart's state into view, then turns what lies around the kart into repel and attract
// requests for the steering solver. readKartState comes first, since the searches and the
// avoidance steps measure from view. refreshTargets fills the target slots that the attract steps
// pull towards, and avoidKarts reads them too. step opens a solver frame, adds the repelling
// requests, adds the attracting ones only if no mover or obstacle request was stored and it is no
// time trial, and lets the solver combine them. The weapon, trap and kart passes also write to one
// hazard list of fixed size.
typedef AIAvoidanceValues Avoid;

namespace {

// These are positions inside a group of the avoidance values, so their order must stay that of the
// group's fields.
enum SelfField : uint32_t { kSelfRadius, kSelfForceDistance, kSelfTimeHorizon };
enum OffsetAngleField : uint32_t { kRepelAngle, kSensitiveAngle, kAttractAngle };
// Each group counts its own fields from kFirstOwnField. The same number therefore means a radius
// for karts and a radius extension for obstacles, and is only valid with its own group.
constexpr uint32_t kKartRadius = Avoid::kFirstOwnField;
constexpr uint32_t kKartRadiusExtension = Avoid::kFirstOwnField + 1;
constexpr uint32_t kObstacleRadiusExtension = Avoid::kFirstOwnField;
constexpr uint32_t kEdgeRadius = Avoid::kFirstOwnField;
constexpr uint32_t kEdgeEpsilon = Avoid::kFirstOwnField + 2;
constexpr float kObstacleHalfScale = 5.0f; // a track object's size × 10, halved
constexpr uint32_t kBounceKind = 12; // the power-up kind a kart hazard carries
constexpr uint32_t kTrapRadius = Avoid::kFirstOwnField;
constexpr float kObjectSizeScale = 10.0f;    // a track object's size vector to metres
constexpr float kAlignShare = 0.5f;          // the line-up pull's share of the radius
constexpr float kLeastBoostFactor = 0.1f;    // the boost-jump pull at ability 0

// A request of one of the steering groups, with its range of fields.
SteeringRequest groupRequest(const Avoid& values, Avoid::Group group, const QeVector4& target, float radius, bool flag)
{
    SteeringRequest request;
    // The values are held as floats, so the priority is cut to a whole number here.
    request.set(target, radius, int32_t(values.get(group, Avoid::kPriority)), values.get(group, Avoid::kMaxResponse),
                values.get(group, Avoid::kSensitivity), values.get(group, Avoid::kFlexibility), flag);
    return request;
}

float squaredDistance(const QeVector4& a, const QeVector4& b)
{
    // Left squared to spare the root: ranges compared with it must be squared as well.
    const QeVector4 d = qevo::qeVec4Subtract(a, b);
    return qevo::qeVec3Dot(d, d);
}

} // namespace

void AIPathFollower::reset()
{
    view = AIKartView{};
    airTime = landingTimer = 0.0f;
    landed = false;
    countdown = 0.0f;
    obstacleHit = false;
    clearTargets();
    hazardCount = 0;
    hints.clear();
    // Forces the next refreshHints to gather again, even if the kart is still in the volume it was
    // in before the reset.
    hintVolume = nullptr;
    refuelThreshold = 0.0f;
    needsFuel = false;
}

// Finds a landing by comparing this frame's air time with the last one's, which is why airTime is
// stored at the very end. Storing it earlier would make the first test fail for each landing. The
// landed flag is only raised here, not lowered.
void AIPathFollower::detectLanding(float kartAirTime, float dt)
{
    if (kartAirTime == 0.0f && airTime >= kLandingAirTime) {
        landed = true;
        landingTimer = kLandingWindow;
    } else if (kartAirTime == 0.0f) {
        // The last step can take the timer a little below 0; the next frame on the ground then
        // sets it to 0.
        landingTimer = landingTimer > 0.0f ? landingTimer - dt : 0.0f;
    } else {
        // Leaving the ground again ends the landing window early.
        landingTimer = 0.0f;
    }
    airTime = kartAirTime;
}

void AIPathFollower::readKartState(const Kart& kart, float dt)
{
    const qevo::QeMatrix4& m = kart.kartTransform;
    view.position = QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 0.0f};
    // The axes are brought to unit length because the transpose used below is an inverse only for
    // a pure rotation.
    view.right = qeUnitOrZero(m.row[0]);
    view.up = qeUnitOrZero(m.row[1]);
    view.forward = qeUnitOrZero(m.row[2]);
    // The kart's frame is a rotation and a move: its inverse is the transposed rotation after the
    // move back.
    const QeVector4* axes[3] = {&view.right, &view.up, &view.forward};
    qevo::QeMatrix4& inverse = view.worldToKart;
    // Each pass fills one column with an axis and the move back along it. For an unrotated kart at
    // (5, 0, 20), the point (5, 0, 30) comes out as (0, 0, 10), which is 10 m straight ahead.
    for (int axis = 0; axis < 3; ++axis) {
        (&inverse.row[0].x)[axis] = axes[axis]->x;
        (&inverse.row[1].x)[axis] = axes[axis]->y;
        (&inverse.row[2].x)[axis] = axes[axis]->z;
        (&inverse.row[3].x)[axis] = -qevo::qeVec3Dot(*axes[axis], view.position);
    }
    inverse.row[0].w = inverse.row[1].w = inverse.row[2].w = 0.0f;
    inverse.row[3].w = 1.0f;
    view.speed = kart.getSpeed();
    view.volume = kart.trackProgress.getCurrentVolume();
    // Kart flag C: the rain (a race modifier or a rain cloud) or the wet-weather power-up.
    view.wet = kart.locomotion.rainedOn != 0 || kart.wetWeatherAffected != 0;
    view.slipstream = kart.inSlipstream != 0;
    // Must run once per frame, since it keeps the air time for the next comparison.
    detectLanding(kart.airTime, dt);
    QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    kart.physics.getLinearVelocity(&velocity);
    velocity.w = 0.0f;
    view.velocity = velocity;
    const QeVector4 local = qeUnitOrZero(qevo::qeMatrixTransformVector(view.worldToKart, velocity));
    // A kart at rest or moving straight up or down in its own frame has no heading in the ground
    // plane, so the drift is set to 0 and no angle is taken of a zero vector.
    view.driftAngle = std::fabs(local.x) < 1e-38f && std::fabs(local.z) < 1e-38f
                          ? 0.0f
                          : qeSignedAngleXZ(QeVector4{0.0f, 0.0f, 1.0f, 0.0f}, local);
    countdown = countdown > 0.0f ? countdown - dt : 0.0f;
}

void AIPathFollower::step(float dt)
{
    obstacleHit = false;
    // Written as a negated test so that a NaN frame time is refused along with 0 and negative
    // ones. The solver is then left untouched.
    if (!(dt > 0.0f) || solver == nullptr || avoidance == nullptr)
        return;
    SteeringFrame frame;
    frame.position = view.position;
    frame.ahead = qevo::qeVec4Add(view.position, view.forward);
    frame.up = view.up;
    frame.selfRadius = avoidance->get(Avoid::kSelf, kSelfRadius);
    frame.repelAngleDegrees = avoidance->get(Avoid::kOffsetAngles, kRepelAngle);
    frame.attractAngleDegrees = avoidance->get(Avoid::kOffsetAngles, kAttractAngle);
    solver->beginFrame(frame);
    // Without a volume there are no sides or objects to measure against. The solver's frame has
    // been opened, but no request is added and resolve is not called.
    if (view.volume == nullptr)
        return;
    const bool moverHit = avoidMovers(dt);
    // avoidObstacles stands on the left so that it runs even after a mover was hit. With the
    // operands swapped, the short circuit would drop the obstacle requests.
    obstacleHit = avoidObstacles() || moverHit;
    avoidKarts();
    avoidTrackEdges();
    avoidTraps();
    avoidUnwantedPickups();
    // With something to dodge, pulls towards pads and pickups are left out so that they cannot
    // work against the repelling requests.
    if (!obstacleHit && !timeTrial) {
        attractBoostJumps();
        attractPickup();
        attractTrophy();
        attractGate();
        attractHat();
    }
    solver->resolve(AISteeringSolver::kCombineSum);
}

float AIPathFollower::computeRefuelNeed(float refuelAbility, float offset, float spread, qevo::QeRandom* random)
{
    // An ability of 0.75, an offset of 0.5 and a spread of 0.4 give f = 0.25 × 0.4 = 0.1, so the
    // draw lies between 0.4 and 0.6. At full ability f is 0: the offset itself is returned and the
    // generator is not touched, which leaves its sequence unchanged.
    const float b = qeClampFloat(refuelAbility, 0.0f, 1.0f);
    const float c = qeClampFloat(offset, 0.0f, 1.0f);
    const float d = qeClampFloat(spread, 0.0f, 1.0f);
    const float f = (1.0f - b) * d;
    const float draw = f > 0.0f ? random->rangeFloat(c - f, c + f) : c;
    return qeClampFloat(draw, 0.0f, 1.0f);
}

void AIPathFollower::updateNeedsFuel(bool refuelRace, float fuelLevel)
{
    // Equality counts as a need: at a threshold of 0.3 a level of 0.3 is already low enough.
    needsFuel = refuelRace && refuelThreshold >= fuelLevel;
}

bool AIPathFollower::addHazard(int32_t kind, float distanceSq, const QeVector4& position)
{
    // When the list is full the new hazard is dropped, however near it is, so the order of the
    // passes decides which ones are kept.
    if (hazardCount == kHazardCapacity)
        return false;
    hazards[hazardCount++] = AIHazardEntry{kind, distanceSq, position};
    return true;
}

void AIPathFollower::refreshHints()
{
    // Hints are gathered once per change of volume. Moving to a null volume is a change too, and
    // gathering from it clears them.
    if (view.volume == hintVolume)
        return;
    hintVolume = view.volume;
    hints.gather(view.volume);
}

void AIPathFollower::collectWeaponHazards()
{
    for (uint32_t i = 0; i < weaponCount && weapons != nullptr; ++i) {
        const AIWeaponView& weapon = weapons[i];
        // This goes by the order of the pool numbers: everything after kWeaponEnergyProjectile is
        // skipped.
        if (weapon.pool > kWeaponEnergyProjectile)
            continue;
        const float distanceSq = squaredDistance(weapon.position, view.position);
        if (distanceSq <= kWeaponHazardRangeSq)
            addHazard(kHazardWeapon, distanceSq, weapon.position);
    }
}

// Balloons first, then oil slicks. A trap near one edge only is treated as reaching that edge,
// so the kart passes on the open side.
bool AIPathFollower::avoidTraps()
{
    if (weapons == nullptr || view.volume == nullptr)
        return false;
    const Avoid& values = *avoidance;
    const float self = values.get(Avoid::kSelf, kSelfRadius);
    const float range = values.get(Avoid::kTraps, Avoid::kRangeSqr);
    const float trapRadius = values.get(Avoid::kTraps, kTrapRadius);
    // The room a kart needs between the trap's centre and the edge: its own width plus the trap's
    // radius.
    const float reach = 2.0f * self + trapRadius;
    bool accepted = false;
    const uint32_t pools[2] = {kWeaponBalloon, kWeaponBubbleTrap};
    for (uint32_t pool : pools) {
        for (uint32_t i = 0; i < weaponCount; ++i) {
            const AIWeaponView& weapon = weapons[i];
            if (weapon.pool != pool)
                continue;
            const QeVector4 p = weapon.position;
            const float distanceSq = squaredDistance(p, view.position);
            if (distanceSq > range || aiFindVolumeAhead(view.volume, p, kTrapVolumes, false) == nullptr)
                continue;
            // Depths are taken against the sides of the kart's own volume, even if the trap lies
            // in a later one.
            const float m0 = aiSideDepth(*view.volume, 0, p);
            const float m1 = aiSideDepth(*view.volume, 1, p);
            QeVector4 target = p;
            float radius = trapRadius;
            // Exactly one side must be too narrow. If both are, or neither is, the trap keeps its
            // plain disc, as there is no single open side to favour.
            if (m0 > 0.0f && m1 > 0.0f && ((m0 < reach) != (m1 < reach))) {
                const int side = m0 < reach ? 0 : 1;
                const float depth = side == 0 ? m0 : m1;
                const QeVector4& plane = view.volume->getSidePlane(side);
                // The disc is moved out to the edge and grown by the same depth. With a trap
                // radius of 1 and a depth of 2 it is centred on the edge with radius 3, so it
                // still ends at the trap's far side and closes the gap behind it.
                target = qevo::qeVec4Add(p, qevo::qeVec4Scale(QeVector4{plane.x, plane.y, plane.z, 0.0f}, depth));
                radius = trapRadius + depth;
            }
            target.w = 0.0f;
            if (solver->addRepel(groupRequest(values, Avoid::kTraps, target, radius, true)) == AISteeringSolver::kStored)
                accepted = true;
            // Listed as a hazard even if the solver did not store the request.
            addHazard(kHazardTrap, distanceSq, p);
        }
    }
    return accepted;
}

bool AIPathFollower::attractBoostJumps()
{
    const Avoid& values = *avoidance;
    const float range = values.get(Avoid::kBoostJump, Avoid::kRangeSqr);
    // A collection ability of 0.5 gives 0.1 + 0.9 × 0.5 = 0.55, so even the least able driver
    // keeps a tenth of the pull.
    const float factor = kLeastBoostFactor + (1.0f - kLeastBoostFactor) * pickupCollection;
    bool accepted = false;
    const TrackVolume* volume = view.volume;
    for (uint32_t v = 0; v < kBoostJumpVolumes && volume != nullptr; ++v) {
        for (const TrackObject* object : volume->trackObjects) {
            if (object == nullptr || (object->type != kTrackObjectJump && object->type != kTrackObjectBoostPad))
                continue;
            const QeVector4 p = {object->frame.row[3].x, object->frame.row[3].y, object->frame.row[3].z, 0.0f};
            // An object behind the kart is dropped, since a pull towards it would turn the kart
            // round.
            if (squaredDistance(p, view.position) > range ||
                qevo::qeVec3Dot(qevo::qeVec4Subtract(p, view.position), view.forward) < 0.0f || !aiInsideSides(*volume, p))
                continue;
            const QeVector4& size = object->dimensions;
            // The diagonal of the object's footprint: sizes of 0.3 and 0.4 give 5 m.
            const float s = kObjectSizeScale * std::sqrt(size.x * size.x + size.z * size.z);
            if (solver->addAttract(groupRequest(values, Avoid::kBoostJump, p, s * factor, false)) != AISteeringSolver::kStored)
                continue;
            accepted = true;
            // A second, weaker pull lies one diagonal further along the object's own direction, so
            // that the kart crosses it lined up and not at a slant. It is added only if the first
            // was stored.
            QeVector4 along = qevo::qeVec4Add(p, qevo::qeVec4Scale(qeUnitOrZero(object->frame.row[2]), s));
            along.w = 0.0f;
            solver->addAttract(groupRequest(values, Avoid::kBoostJump, along, s * factor * kAlignShare, false));
        }
        // Past a fork the pads of only one branch lie ahead: the walk stops before it.
        const TrackVolume* next = volume->next;
        // A fork shows as a rise in the number of outgoing branches: going from 1 to 2 stops the
        // walk, while 2 to 2 carries on.
        if (next == nullptr || next->outgoingBranches.size() > volume->outgoingBranches.size())
            break;
        volume = next;
    }
    return accepted;
}

namespace {

constexpr float kEmptySlot = 0.001f; // a slot whose every coordinate is smaller is empty
constexpr uint32_t kLeastRadiusField = Avoid::kFirstOwnField;
constexpr uint32_t kLargestRadiusField = Avoid::kFirstOwnField + 1;

// Near-zero coordinates stand for an empty slot, so a target that close to the world's origin on
// all three axes counts as none.
bool isEmptySlot(const QeVector4& slot)
{
    return std::fabs(slot.x) < kEmptySlot && std::fabs(slot.y) < kEmptySlot && std::fabs(slot.z) < kEmptySlot;
}

} // namespace

bool AIPathFollower::isSlotSet(uint32_t slot) const
{
    // A slot number out of range reads as not set, and the bound is tested before the array is
    // touched.
    return slot < kTargetSlots && !isEmptySlot(targets[slot]);
}

void AIPathFollower::clearTargets()
{
    for (QeVector4& slot : targets)
        slot = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // The kind belongs to the pickup slot and has to go with it, as attractPickup chooses its rule
    // by it.
    pickupKind = kNoPickupKind;
}

// One pull at slot `slot` for `group`; `radius` below 0 takes the radius between the group's
// least and largest by `ability`. True when the solver kept it.
bool AIPathFollower::attractSlot(uint32_t slot, uint32_t group, float ability, float radius)
{
    const Avoid& values = *avoidance;
    const Avoid::Group g = Avoid::Group(group);
    const QeVector4 target = {targets[slot].x, targets[slot].y, targets[slot].z, 0.0f};
    // The distance test is negated, so a NaN distance gives no pull.
    if (isEmptySlot(target) || !(squaredDistance(target, view.position) < values.get(g, Avoid::kRangeSqr)))
        return false;
    const float least = values.get(g, kLeastRadiusField);
    const float largest = values.get(g, kLargestRadiusField);
    // With a least radius of 2, a largest of 6 and an ability of 0.25, the radius is 2 + 4 × 0.25
    // = 3.
    if (radius < 0.0f)
        radius = least + (largest - least) * ability;
    return solver->addAttract(groupRequest(values, g, target, radius, false)) == AISteeringSolver::kStored;
}

bool AIPathFollower::attractPickup()
{
    const float largest = avoidance->get(Avoid::kPickups, kLargestRadiusField);
    constexpr float kByAbility = -1.0f;
    // The slot says where the pickup is, the kind says whether this driver may go for it now. The
    // search may have run before a power-up was taken, so holding one is tested again here.
    switch (pickupKind) {
    case kFuelPickup:
        // Fuel only draws a Refuel driver that wants it, and then as wide as it goes.
        if (raceMode != kRefuelRaceMode || !needsFuel)
            return false;
        return attractSlot(kPickupSlot, Avoid::kPickups, pickupCollection, largest);
    case kPowerupPickup:
    case kPowerupPickupB:
        // A driver already holding a power-up leaves the next one.
        if (!hasPowerupHolder || holdsPowerup)
            return false;
        return attractSlot(kPickupSlot, Avoid::kPickups, pickupCollection, kByAbility);
    case kHoldPickup:
        if (powerupState == kHoldStateBlocked)
            return false;
        return attractSlot(kPickupSlot, Avoid::kPickups, pickupCollection, largest);
    default:
        // With no pickup found the slot is empty too, and attractSlot returns false.
        return attractSlot(kPickupSlot, Avoid::kPickups, pickupCollection, kByAbility);
    }
}

bool AIPathFollower::attractTrophy()
{
    return attractSlot(kTrophySlot, Avoid::kTrophies, trophyAbility, -1.0f);
}

void AIPathFollower::refreshTargets()
{
    // The old targets must go first: a hat left from an earlier search would stop the gate, trophy
    // and pickup searches. Each search runs only while the slots before it are empty, so at most
    // one slot is set afterwards.
    clearTargets();
    findHatTarget();
    if (isEmptySlot(targets[kHatSlot]))
        findGateTarget();
    if (isEmptySlot(targets[kHatSlot]) && isEmptySlot(targets[kGateSlot]))
        findTrophyTarget();
    if (isEmptySlot(targets[kHatSlot]) && isEmptySlot(targets[kGateSlot]) && isEmptySlot(targets[kTrophySlot]))
        findPickupTarget();
}

void AIPathFollower::findTrophyTarget()
{
    float nearest = FLT_MAX;
    const TrackVolume* volume = view.volume;
    for (uint32_t v = 0; v < kTargetVolumes && volume != nullptr; ++v, volume = volume->next) {
        for (uint32_t i = 0; i < volume->getTrophyCount(); ++i) {
            const TrackTrophy* trophy = volume->getTrophy(i);
            if (trophy == nullptr || trophy->getTrophyState() != TrackTrophy::kOnTrackState)
                continue;
            const QeVector4& p = trophy->getListedPosition();
            // Both tests keep the driver from a target it would have to turn back or leave the
            // road for.
            if (qevo::qeVec3Dot(qevo::qeVec4Subtract(p, view.position), view.forward) < 0.0f || !aiInsideSides(*volume, p))
                continue;
            const float distanceSq = squaredDistance(p, view.position);
            // The strict comparison keeps the first one found when two are equally far.
            if (distanceSq < nearest) {
                nearest = distanceSq;
                targets[kTrophySlot] = p;
            }
        }
    }
}

void AIPathFollower::findGateTarget()
{
    // The kart is needed because a gate's points are asked for per kart.
    if (kart == nullptr)
        return;
    float lowest = FLT_MAX;
    const TrackVolume* volume = view.volume;
    for (uint32_t v = 0; v < kTargetVolumes && volume != nullptr; ++v, volume = volume->next) {
        for (uint32_t i = 0; i < volume->getPointsGateCount(); ++i) {
            const TrackPointsGate* gate = volume->getPointsGate(i);
            if (gate == nullptr)
                continue;
            const QeVector4& p = gate->getListedPosition();
            if (qevo::qeVec3Dot(qevo::qeVec4Subtract(p, view.position), view.forward) < 0.0f || !aiInsideSides(*volume, p))
                continue;
            // A gate paying more is worth a longer way to it, the more so the abler the driver.
            const float score = std::sqrt(squaredDistance(p, view.position)) - gateAbility * float(gate->getPointValue(*kart));
            // With an ability of 0.5, a gate 80 m off paying 40 scores 60 and beats one 70 m off
            // paying 10, which scores 65. With an ability of 0 the points drop out and the nearer
            // gate wins. Scores may be negative.
            if (score < lowest) {
                lowest = score;
                targets[kGateSlot] = p;
            }
        }
    }
}

void AIPathFollower::findHatTarget()
{
    if (space == nullptr || view.volume == nullptr)
        return;
    float nearest = FLT_MAX;
    for (uint32_t i = 0; i < space->getHatCount(); ++i) {
        const TrackHat* hat = space->getHat(i);
        if (hat == nullptr)
            continue;
        const QeVector4& p = hat->getListedPosition();
        // Hats are listed for the whole track space and not by volume, so each has to be found in
        // one of the volumes ahead before its distance means anything. A near hat on another
        // stretch of road is dropped this way.
        if (aiFindVolumeAhead(view.volume, p, kHatVolumesAhead, false) == nullptr)
            continue;
        const float distanceSq = squaredDistance(p, view.position);
        if (distanceSq < nearest) {
            nearest = distanceSq;
            targets[kHatSlot] = p;
        }
    }
}

void AIPathFollower::findPickupTarget()
{
    if (view.volume == nullptr || hints.isOn(AIHintSet::kDontCollect))
        return;
    float nearest = FLT_MAX;
    uint32_t counted = 0;
    const TrackVolume* volume = view.volume;
    for (uint32_t v = 0; v < kTargetVolumes && volume != nullptr; ++v, volume = volume->next) {
        for (uint32_t i = 0; i < volume->getPickupCount(); ++i) {
            const TrackPickup* pickup = volume->getPickup(i);
            if (pickup == nullptr || !pickup->isPickupAvailable())
                continue;
            const QeVector4& p = pickup->getListedPosition();
            if (qevo::qeVec3Dot(qevo::qeVec4Subtract(p, view.position), view.forward) < 0.0f || !aiInsideSides(*volume, p))
                continue;
            // With alwaysUse on, only the first available pickup ahead is considered. It is
            // counted before the fuel and team tests, so if it fails one of them the search ends
            // without a target.
            if (alwaysUse && counted > 0)
                return;
            ++counted;
            const uint32_t type = pickup->getPickupType();
            // A driver short of fuel passes over everything else, even if it is nearer.
            if (needsFuel && type != TrackPickup::kFuel)
                continue;
            // A team pickup is taken only in a team race and only if it carries the driver's own
            // team.
            if (type == TrackPickup::kTeam && !(teamRace && pickup->getPickupTeam() == team))
                continue;
            const float distanceSq = squaredDistance(p, view.position);
            if (distanceSq > nearest)
                continue;
            nearest = distanceSq; // ties go to the later
            targets[kPickupSlot] = p;
            pickupKind = type;
        }
    }
}

bool AIPathFollower::avoidUnwantedPickups()
{
    // Fuel pushes the driver away only while it has enough. Once needsFuel is set, the same pickup
    // becomes a target of findPickupTarget.
    const bool refuel = raceMode == kRefuelRaceMode && !needsFuel;
    if ((!refuel && !teamRace) || view.volume == nullptr)
        return false;
    enum UnwantedField : uint32_t { kRadius = Avoid::kFirstOwnField };
    const Avoid& values = *avoidance;
    const float range = values.get(Avoid::kUnwantedPickups, Avoid::kRangeSqr);
    const float radius = values.get(Avoid::kUnwantedPickups, kRadius);
    bool accepted = false;
    const TrackVolume* volume = view.volume;
    for (uint32_t v = 0; v < kUnwantedPickupVolumes && volume != nullptr; ++v) {
        for (uint32_t i = 0; i < volume->getPickupCount(); ++i) {
            const TrackPickup* pickup = volume->getPickup(i);
            if (pickup == nullptr || !pickup->isPickupAvailable())
                continue;
            const uint32_t type = pickup->getPickupType();
            // Its own team's pickups are what the pickup search goes for: only the others repel.
            const bool unwanted = (refuel && type == TrackPickup::kFuel) ||
                                  (teamRace && type == TrackPickup::kTeam && pickup->getPickupTeam() != team);
            const QeVector4& p = pickup->getListedPosition();
            if (!unwanted || squaredDistance(p, view.position) > range)
                continue;
            if (solver->addRepel(groupRequest(values, Avoid::kUnwantedPickups, p, radius, false)) == AISteeringSolver::kStored)
                accepted = true;
        }
        const TrackVolume* next = volume->next;
        // The walk ends before a fork, as in attractBoostJumps, because pickups on a branch the
        // kart may not take should not steer it.
        if (next == nullptr || next->outgoingBranches.size() > volume->outgoingBranches.size())
            break;
        volume = next;
    }
    return accepted;
}

bool AIPathFollower::attractGate()
{
    return attractSlot(kGateSlot, Avoid::kGates, gateAbility, -1.0f);
}

bool AIPathFollower::attractHat()
{
    // Hats have no ability of their own and share the one for pickups.
    return attractSlot(kHatSlot, Avoid::kHats, pickupCollection, -1.0f);
}

// A kart's way is blocked by an obstacle of the next volumes: the box beside the kart's line
// becomes a disc, and a hit within the horizon on the track repels from the obstacle.
bool AIPathFollower::avoidObstacles()
{
    const Avoid& values = *avoidance;
    const float self = values.get(Avoid::kSelf, kSelfRadius);
    const float range = values.get(Avoid::kObstacles, Avoid::kRangeSqr);
    const float most = values.get(Avoid::kObstacles, Avoid::kMaxResponse);
    const float extension = values.get(Avoid::kObstacles, kObstacleRadiusExtension);
    const float horizon = values.get(Avoid::kSelf, kSelfTimeHorizon);
    const QeVector4 still = {0.0f, 0.0f, 0.0f, 0.0f};
    bool accepted = false;
    const TrackVolume* volume = view.volume;
    for (uint32_t v = 0; v < kObstacleVolumes && volume != nullptr; ++v, volume = volume->next) {
        for (const TrackObject* object : volume->trackObjects) {
            if (object == nullptr || object->type != kTrackObjectObstacle)
                continue;
            const QeVector4 centre = {object->frame.row[3].x, object->frame.row[3].y, object->frame.row[3].z, 0.0f};
            if (squaredDistance(centre, view.position) > range)
                continue;
            const QeVector4 half = qevo::qeVec4Scale(object->dimensions, kObstacleHalfScale);
            const AIDiscPlace place = aiPlaceDisc(aiBoxInKartFrame(object->frame, half, view.worldToKart));
            // The disc's centre is set one kart radius outwards from the nearest point of the box,
            // on the side the placement chose.
            const float side = place.leftCase ? place.nearest.x - self : place.nearest.x + self;
            // The part of the box reaching across to the other side, plus the kart's radius, is
            // what the disc has to cover.
            const float covered = self + (place.leftCase ? place.rightPart : place.leftPart);
            QeVector4 disc = view.position;
            disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.right, side));
            disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.up, place.nearest.y));
            disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.forward, place.nearest.z));
            disc.w = 0.0f;
            const float reach = std::fmax(std::fmax(2.0f * self, covered), self);
            // The radius grows from the kart's own towards the full reach by the share in
            // place.ahead. With self 1, reach 5 and a share of 0.5 it is 3, and the group's
            // largest response caps it.
            const float radius = std::fmin(self + (reach - self) * place.ahead, most);
            float time = 0.0f;
            if (!aiPredictSphereHit(view.position, disc, view.velocity, still, radius + self + extension, horizon, &time))
                continue;
            const QeVector4 predicted = qevo::qeVec4Add(view.position, qevo::qeVec4Scale(view.velocity, time));
            // A meeting point beyond the sides of the kart's volume is ignored, as the kart would
            // have to leave the road to get there.
            if (!aiInsideSides(*view.volume, predicted))
                continue;
            // The disc served for the prediction and the radius; the push itself comes from the
            // obstacle's centre.
            if (solver->addRepel(groupRequest(values, Avoid::kObstacles, centre, radius, true)) == AISteeringSolver::kStored)
                accepted = true;
        }
    }
    return accepted;
}

bool AIPathFollower::avoidMovers(float dt)
{
    if (movers == nullptr || moverCount == 0 || view.volume == nullptr)
        return false;
    enum HazardField : uint32_t { kExtension = Avoid::kFirstOwnField, kOffset, kMultiplier };
    const Avoid& values = *avoidance;
    const float self = values.get(Avoid::kSelf, kSelfRadius);
    const float range = values.get(Avoid::kHazards, Avoid::kRangeSqr);
    const float most = values.get(Avoid::kHazards, Avoid::kMaxResponse);
    const float extension = values.get(Avoid::kHazards, kExtension);
    const float offset = values.get(Avoid::kHazards, kOffset);
    const float horizon = values.get(Avoid::kSelf, kSelfTimeHorizon);
    // The floor keeps the division below from turning a tiny frame time into a huge mover speed.
    const float step = dt > kLeastMoverStep ? dt : kLeastMoverStep;
    const float kartSpeed = std::sqrt(qevo::qeVec3Dot(view.velocity, view.velocity));
    const TrackVolume& start = *view.volume;
    // The road's edges across from the kart, in its frame; the nearer-left one is the left edge.
    float edge[2];
    for (int side = 0; side < 2; ++side) {
        const QeVector4& plane = start.getSidePlane(side);
        const float depth = aiSideDepth(start, side, view.position);
        // Going the side depth along the plane's normal gives the point on the edge, and its x in
        // the kart's frame tells how far to the left or right that edge is.
        QeVector4 onEdge = qevo::qeVec4Add(view.position, qevo::qeVec4Scale(QeVector4{plane.x, plane.y, plane.z, 0.0f}, depth));
        onEdge.w = 1.0f;
        edge[side] = qevo::qeMatrixTransformPoint(view.worldToKart, onEdge).x;
    }
    // Sorted by value, so nothing depends on which side plane is the left one.
    const float leftEdge = std::fmin(edge[0], edge[1]), rightEdge = std::fmax(edge[0], edge[1]);
    bool accepted = false;
    for (uint32_t i = 0; i < moverCount; ++i) {
        const AIMoverView& mover = movers[i];
        if (!mover.hasObject || squaredDistance(mover.position, view.position) > range ||
            aiFindVolumeAhead(&start, mover.position, kMoverVolumes, false) == nullptr)
            continue;
        // Velocity comes from the last two positions: 0.5 m in a step of 0.05 s is 10 m/s.
        QeVector4 velocity = qevo::qeVec4Scale(qevo::qeVec4Subtract(mover.position, mover.previous), 1.0f / step);
        velocity.w = 0.0f;
        // The box about its centre, in the body's frame.
        qevo::QeMatrix4 frame = mover.body;
        const QeVector4 centre = qevo::qeVec4Scale(qevo::qeVec4Add(mover.boxMin, mover.boxMax), 0.5f);
        const QeVector4 half = qevo::qeVec4Scale(qevo::qeVec4Subtract(mover.boxMax, mover.boxMin), 0.5f);
        // The box need not be centred on the body's origin, so the frame is moved to the box's
        // centre before the half sizes are applied.
        frame.row[3] = qevo::qeMatrixTransformPoint(mover.body, QeVector4{centre.x, centre.y, centre.z, 1.0f});
        AIKartBox box = aiBoxInKartFrame(frame, half, view.worldToKart);
        // Only a box wholly ahead of the kart is widened; beside or behind it there is no time of
        // arrival to work with.
        if (box.min.z > 0.0f && box.max.z > 0.0f) {
            const float reach = kartSpeed > 0.0f ? std::fmax(0.0f, box.min.z / kartSpeed) : 0.0f;
            // How far the mover goes sideways before the kart arrives. At 20 m/s a box 40 m ahead
            // is 2 s away, and a mover going right at 3 m/s drifts 6 m. The box then grows by 6 m
            // on the right and stays as it is on the left.
            const float drift = reach * qevo::qeVec3Dot(velocity, view.right);
            box.min.x -= std::fabs(std::fmin(0.0f, drift));
            box.max.x += std::fabs(std::fmax(0.0f, drift));
            // A side is closed when less than two kart widths remain to the edge. With self 1, a
            // left edge at -6 and a box from -3 to 1, the limit is -7, so the left is closed. A
            // right edge at 8 lies beyond 5, so the right stays open.
            const bool leftClosed = leftEdge > box.min.x - 4.0f * self;
            const bool rightClosed = rightEdge < box.max.x + 4.0f * self;
            // With one side closed the box is stretched over it, which leads the placement to the
            // open side. If both are closed or both open, the box is left alone.
            if (leftClosed != rightClosed) {
                if (leftClosed)
                    box.min.x -= kMoverStretch;
                else
                    box.max.x += kMoverStretch;
            }
        }
        // Placed after the widening, so the choice of side already allows for drift and closed
        // gaps.
        const AIDiscPlace place = aiPlaceDisc(box);
        const bool still = qeVecIsZero(velocity);
        // A moving mover gets a wider berth than a still one: its covered part is scaled by the
        // group's multiplier and its least reach is three kart radii, not two.
        const float multiplier = still ? 1.0f : values.get(Avoid::kHazards, kMultiplier);
        const float leastFactor = still ? 2.0f : 3.0f;
        float covered, side;
        if (place.leftCase) {
            covered = multiplier * place.rightPart + offset;
            // The disc is kept at least 0.1 m to the left, so it cannot lie on the kart's line,
            // where the push would have no clear side.
            side = std::fmin(place.nearest.x - offset, -0.1f);
        } else {
            covered = multiplier * place.leftPart + offset;
            side = std::fmax(place.nearest.x + offset, 0.1f);
        }
        QeVector4 disc = view.position;
        disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.right, side));
        disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.up, place.nearest.y));
        disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.forward, place.nearest.z));
        disc.w = 0.0f;
        const float reach = std::fmax(std::fmax(covered, leastFactor * self), self);
        const float radius = std::fmin(self + (reach - self) * place.ahead, most);
        float time = 0.0f;
        // The mover's own velocity goes into the prediction, so one that will have cleared the way
        // in time is not dodged.
        if (!aiPredictSphereHit(view.position, disc, view.velocity, velocity, radius + self + extension, horizon, &time))
            continue;
        const QeVector4 predicted = qevo::qeVec4Add(view.position, qevo::qeVec4Scale(view.velocity, time));
        if (!aiInsideSides(start, predicted))
            continue;
        // Unlike an obstacle, a mover repels from the placed disc, which carries the drift and the
        // closed side; its centre would lose both.
        if (solver->addRepel(groupRequest(values, Avoid::kHazards, disc, radius, true)) == AISteeringSolver::kStored)
            accepted = true;
    }
    return accepted;
}

// Every other kart within range whose sphere this kart's would meet within the horizon; while
// the driver heads for a target (a pickup) every kart within range repels it at once, wider, so
// a driver swerving for its target keeps clear of the karts about it.
bool AIPathFollower::avoidKarts()
{
    if (field == nullptr)
        return false;
    const Avoid& values = *avoidance;
    const float self = values.get(Avoid::kSelf, kSelfRadius);
    const float range = values.get(Avoid::kKarts, Avoid::kRangeSqr);
    const float kartRadius = values.get(Avoid::kKarts, kKartRadius);
    // The sum of both radii and a margin. It serves the prediction only; the request uses the kart
    // radius.
    const float reach = self + kartRadius + values.get(Avoid::kKarts, kKartRadiusExtension);
    const float horizon = values.get(Avoid::kSelf, kSelfTimeHorizon);
    const bool closeness = anyTargetSet();
    bool accepted = false;
    for (uint32_t i = 0; i < kFieldSize; ++i) {
        const AIFieldKart& other = field[i];
        // The field includes the driver's own slot, which would otherwise repel the kart from its
        // own position.
        if (i == selfIndex || !other.present)
            continue;
        const float distanceSq = squaredDistance(other.position, view.position);
        if (distanceSq > range)
            continue;
        // Noted before the prediction, so a Bounce holder within range counts as a hazard even if
        // the two paths do not meet.
        if (other.heldKind == kBounceKind)
            addHazard(kHazardBounceKart, distanceSq, other.position);
        float radius = kartRadius;
        if (closeness) {
            radius = kartRadius * kTargetKartRadiusScale;
        } else {
            float time = 0.0f;
            if (!aiPredictSphereHit(view.position, other.position, view.velocity, other.velocity, reach, horizon, &time))
                continue;
        }
        if (solver->addRepel(groupRequest(values, Avoid::kKarts, other.position, radius, true)) == AISteeringSolver::kStored)
            accepted = true;
    }
    return accepted;
}

bool AIPathFollower::anyTargetSet() const
{
    for (uint32_t slot = kPickupSlot; slot < kTargetSlots; ++slot)
        if (!qeVecIsZero(targets[slot]))
            return true;
    return false;
}

// The point of each side edge across from the kart (no nearer than epsilon beyond the kart).
bool AIPathFollower::avoidTrackEdges()
{
    const Avoid& values = *avoidance;
    // The hint is read with has and not isOn, so an override of 0 counts as given. The next test
    // then switches the edge pass off for that volume.
    const float radius = hints.has(AIHintSet::kTrackExtentRepellerOverride) ? hints.get(AIHintSet::kTrackExtentRepellerOverride)
                                                                             : values.get(Avoid::kTrackExtents, kEdgeRadius);
    if (view.volume == nullptr || radius == 0.0f)
        return false;
    const float epsilon = values.get(Avoid::kTrackExtents, kEdgeEpsilon);
    bool accepted = false;
    for (int side = 0; side < 2; ++side) {
        const QeVector4& plane = view.volume->getSidePlane(side);
        // For a kart 2 m outside the side the depth is -2 and epsilon takes its place. The target
        // then stays just beyond the kart on that side, so the push still points back to the road.
        const float depth = std::fmax(aiSideDepth(*view.volume, side, view.position), epsilon);
        QeVector4 target = qevo::qeVec4Add(view.position, qevo::qeVec4Scale(QeVector4{plane.x, plane.y, plane.z, 0.0f}, depth));
        target.w = 0.0f;
        if (solver->addRepel(groupRequest(values, Avoid::kTrackExtents, target, radius, false)) == AISteeringSolver::kStored)
            accepted = true;
    }
    return accepted;
}

} // namespace game
