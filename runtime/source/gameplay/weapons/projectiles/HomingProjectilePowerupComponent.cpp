/*
 * Flies a homing projectile that follows the track until it sees a kart it may hunt, then chases
 * that kart until it strikes, is blocked or falls off the track. A launch sets the flight,
 * steering and target state that each later update builds on. On the owning machine an update
 * refreshes the flight state, steers, moves, tests for walls and then scans for karts and other
 * weapons, and sends its state if it is still active. Other machines replay the received states,
 * and a kart contact there has no effect. The target state decides whether the spline steering or
 * the target steering turns the projectile, and a kill at any stage stops the rest of the step.
 */
#include "gameplay/weapons/projectiles/HomingProjectilePowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponKindTuning.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileAim.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/RicochetTuning.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"


namespace game {

using namespace qevo;

namespace {

// Start value of the nearest-target search: larger than any squared distance that passes the range
// test, so the first kart that qualifies is taken.
constexpr float kFarAway = 1e38f;
constexpr uint32_t kLockCueArgument = 2;
const QeVector4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};
const QeVector4 kSkyLift = {0.0f, 100.0f, 0.0f, 0.0f};
// Default values handed out while there is no weapon system, so the tuning accessors can return a
// reference in every case and callers need no null test.
const RicochetTuning s_noTuning;
const WeaponKindTuning s_noKindTuning;

// The position in this list is the sound slot, so the order has to match the slot constants used
// with play(). The last slot carries cue 0.
const uint32_t s_homingCues[kProjectileSoundSlots] = {kCueHomingFire, kCueHomingLaunch, kCueHomingHit, kCueHomingEnd, 0};

QeVector4 pointAlong(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

QeVector4 asDirection(const QeVector4& v)
{
    return QeVector4{v.x, v.y, v.z, 0.0f};
}

bool isLocalPlayerKart(const Kart* kart)
{
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    return player != nullptr && player->getLocalIndex() >= 0 && kart->isLocalHuman();
}

// Gives -1 for a null kart, a kart without a player or a player without race data. Callers must
// test for a negative value before comparing, or two karts without a team would count as team
// mates.
int32_t teamOf(const Kart* kart)
{
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    return player != nullptr && player->raceData != nullptr ? player->raceData->teamIndex : -1;
}

bool isProtected(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->raceData != nullptr && player->raceData->immune != 0;
}

} // namespace

const QeObjectTypeInfo HomingProjectilePowerupComponent::typeInfo(
    "HomingPUComp", "HomingProjectilePowerupComponent", &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* HomingProjectilePowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

HomingProjectilePowerupComponent::HomingProjectilePowerupComponent()
{
    kind = kWeaponHomingProjectile;
    sounds.fill(nullptr, s_homingCues);
}

const RicochetTuning& HomingProjectilePowerupComponent::tuning() const
{
    return system != nullptr ? system->getRicochetTuning() : s_noTuning;
}

const WeaponKindTuning& HomingProjectilePowerupComponent::kindTuning() const
{
    return system != nullptr ? system->getKindTuning() : s_noKindTuning;
}

const ProjectileWorld* HomingProjectilePowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

// Unused entries are null and can't match, since the kart comes in by reference. The whole array
// is searched whatever pierceCount says, so the entries must be cleared along with the count.
bool HomingProjectilePowerupComponent::isPierced(const Kart& kart) const
{
    for (const Kart* pierced : piercedKarts)
        if (pierced == &kart)
            return true;
    return false;
}

// The rule for choosing a target, which is stricter than mayHitKart on some points: a resetting or
// finished kart is not hunted, though it can still be struck if it is in the way.
bool HomingProjectilePowerupComponent::isHuntable(const Kart& kart) const
{
    if (isPierced(kart) || isProtected(kart))
        return false;
    return !kart.stateMachine.isResetting() && !kart.stateMachine.hasFlag(KartStateMachine::kFinished);
}

// Picks the nearest kart that is in range, inside the cone ahead, on the same route, not on the
// user's team and not hidden by static geometry. Null when none qualifies; the caller then keeps
// searching on the next step.
Kart* HomingProjectilePowerupComponent::findVisibleTarget() const
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return nullptr;
    const PowerupUseRequest& request = getUseRequest();
    const int32_t userTeam = teamOf(request.user);
    const ProjectileTrack* track = queries->getTrack();
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    const float stickyHeight = kindTuning().steering.stickyTargetHeight;
    Kart* best = nullptr;
    float bestSquared = kFarAway;
    for (uint32_t i = 0; i < request.targetCount && i < PowerupUseRequest::kMaxTargets; ++i) {
        Kart* kart = request.targets[i];
        if (kart == nullptr || kart == request.user || !isHuntable(*kart) || kart->canBeHit == 0)
            continue;
        const int32_t team = teamOf(kart);
        // A user without a team has -1 and skips this test, so every other kart stays a candidate.
        if (userTeam >= 0 && team == userTeam)
            continue;
        QeMatrix4 body;
        QeVector4 velocity;
        queries->getKartMotion(*kart, &body, &velocity);
        const QeVector4 k = body.row[3].toPoint();
        // The route is compared only when there is a track and the spline has a route. Otherwise
        // karts on all routes remain candidates.
        if (track != nullptr && spline.place.route != nullptr) {
            ProjectileTrackPlace kartPlace;
            track->locate(k, &kartPlace);
            if (kartPlace.route != spline.place.route)
                continue;
        }
        const QeVector4 toKart = asDirection(qeVec4Subtract(k, flight.position));
        const float d2 = qeVec3Dot(toKart, toKart);
        const float ahead = qeVec3Dot(normalisedVector(toKart), forward);
        // The comparisons are written negated so that a NaN distance or direction fails them and
        // the kart is skipped. Keeping only smaller distances also saves the ray cast for karts
        // that could not win.
        if (!(d2 < kTargetRange * kTargetRange) || !(ahead > kAheadDot) || !(d2 < bestSquared))
            continue;
        ProjectileRayHit hit;
        // The ray ends above the kart's origin, along the kart's own up axis, so that the ground
        // it stands on is less likely to count as cover.
        const QeVector4 aimedAt = pointAlong(k, normalisedVector(asDirection(body.row[1])), stickyHeight);
        if (queries->castRayStatic(flight.position, aimedAt, &hit))
            continue;
        best = kart;
        bestSquared = d2;
    }
    return best;
}

// Finds the next huntable kart along the track by distance, without regard to sight or team. If
// none is further on, it wraps to the kart with the smallest distance. With karts at 50 and 400, a
// projectile at 300 gets the one at 400, and a projectile at 900 gets the one at 50. Null without
// a track or a huntable kart.
Kart* HomingProjectilePowerupComponent::findTargetAhead() const
{
    const ProjectileWorld* queries = world();
    const ProjectileTrack* track = queries != nullptr ? queries->getTrack() : nullptr;
    if (track == nullptr)
        return nullptr;
    const float length = track->getLength();
    ProjectileTrackPlace own;
    track->locate(flight.position, &own);
    const PowerupUseRequest& request = getUseRequest();
    Kart* first = nullptr;
    Kart* ahead = nullptr;
    float firstDistance = length, aheadDistance = length;
    for (uint32_t i = 0; i < request.targetCount && i < PowerupUseRequest::kMaxTargets; ++i) {
        Kart* kart = request.targets[i];
        if (kart == nullptr || !isHuntable(*kart))
            continue;
        QeMatrix4 body;
        QeVector4 velocity;
        queries->getKartMotion(*kart, &body, &velocity);
        ProjectileTrackPlace place;
        track->locate(body.row[3].toPoint(), &place);
        const float t = place.distance;
        if (first == nullptr || t < firstDistance) {
            first = kart;
            firstDistance = t;
        }
        if (t > own.distance && t < aheadDistance) {
            ahead = kart;
            aheadDistance = t;
        }
    }
    return ahead != nullptr ? ahead : first;
}

// Needs speed and firedBackwards to be set already, as both shape the position, orientation and
// velocity written here.
void HomingProjectilePowerupComponent::placeAtLaunch(const Kart& user)
{
    const RicochetTuning& values = tuning();
    QeMatrix4 body;
    user.getBodyTransform(&body);
    const QeVector4 side = normalisedVector(asDirection(body.row[0]));
    const QeVector4 up = normalisedVector(asDirection(body.row[1]));
    const QeVector4 kartForward = normalisedVector(asDirection(body.row[2]));
    // Both offsets are measured along the kart's own forward axis, not the firing direction, so a
    // rear launch point needs a negative offsetZRear.
    const float along = firedBackwards != 0 ? values.offsetZRear : values.offsetZFront;
    const float turn = firedBackwards != 0 ? -1.0f : 1.0f;
    flight.position = pointAlong(pointAlong(body.row[3], up, values.offsetY), kartForward, along);
    const QeVector4 forward = qeVec4Scale(kartForward, turn);
    // For a backward shot side and forward are both negated, which is a half turn about up.
    // Negating forward alone would mirror the axes, and they would no longer describe a rotation.
    flight.orientation = normalisedQuaternion(qeQuaternionFromAxes(qeVec4Scale(side, turn), up, forward));
    flight.velocity = qeVec4Scale(forward, speed);
    aimProjectileLaunch(user, speed, flight);
}

// Resets what the last use left behind and then builds up in order: direction and speed first,
// then the placement that reads them, then the track attachment and effects that read the
// placement.
void HomingProjectilePowerupComponent::onLaunch()
{
    const PowerupUseRequest& request = getUseRequest();
    const Kart* user = request.user;
    const uint32_t bits = user != nullptr ? user->teamModifierBits : 0;
    const WeaponKindTuning& kinds = kindTuning();
    spline.reset();
    spline.referenceSpeed = tuning().maxSpeedLimit;
    targeting.targetKart = nullptr;
    targetState = kSearching;
    targetKart = nullptr;
    const bool backwards = request.launchVariant == kFireBackwards || request.launchVariant == kFireAlternative;
    // A backward request counts only with the back-tracking modifier; without it the shot goes
    // forward.
    firedBackwards = backwards && (bits & kRedBubbleBackTrackingBit) != 0 ? 1 : 0;
    ownerGraceTime = tuning().startCooldown;
    speed = kinds.speedStarting;
    // Only forward motion of the kart is added. A starting speed of 40 with the kart at 25 gives
    // 65, while a reversing kart leaves it at 40.
    if (user != nullptr && tuning().speedAddKartSpeed && user->getSpeed() > 0.0f)
        speed += user->getSpeed();
    flight.verticalSpeed = 0.0f;
    flight.inContact = 0; // the landing probe finds the ground under the launch point
    if (user != nullptr)
        placeAtLaunch(*user);
    // Depends on the modifier alone, so it is also set when such a kart fires forward.
    spline.followBackwards = (bits & kRedBubbleBackTrackingBit) != 0 ? 1 : 0;
    // Starts 100 units above the launch point instead of on it. launchPoint below keeps the
    // unlifted position, because the fall test measures from it.
    flight.previousPosition = pointAlong(flight.position, kSkyLift, 1.0f);
    setPosition(flight.position);
    launchPoint = flight.position;
    const ProjectileWorld* queries = world();
    spline.attachToTrack(queries != nullptr ? queries->getTrack() : nullptr, flight.position, flight.orientation);
    netFollower.reset();
    if (isOwnedLocally())
        sendRate.activate();
    // Until this has run down, the projectile flies at its top speed even with a target locked.
    retargetDelay = kRetargetDelay;
    pierceCount = 0;
    piercedKarts[0] = piercedKarts[1] = nullptr;
    // The cue table is the race's: its handles are taken afresh at each launch.
    if (system != nullptr) {
        sounds.fill(system->getCueTable(), s_homingCues);
        sounds.countInto(system->editProjectileFigures().sounds);
    }
    sounds.playLaunch(isLocalPlayerKart(user), flight.position);
    if (system != nullptr)
        effects.bind(system->getEffects(), kinds.redBubble);
    effects.start(flight.position, flight.orientation);
}

// Either branch can end the projectile, so activity is tested again before sending and before
// moving effects and sounds; otherwise an ended projectile would go on being sent and shown.
void HomingProjectilePowerupComponent::update(float dt)
{
    if (!isOwnedLocally()) {
        // Another machine's projectile follows its owner's states and only scans for contacts.
        if (system != nullptr && netFollower.follow(flight, system->getRaceTime()))
            setPosition(flight.position);
        scanOverlaps();
    } else {
        localUpdate(dt);
        if (isActive())
            sendNetworkState(dt);
    }
    if (isActive()) {
        effects.follow(flight.position, flight.orientation);
        sounds.updatePosition(flight.position);
    }
}

// One step on the owning machine. The flight update comes first because the steering and the hover
// force read the probes and contact flag held in the flight state. A state that is not finite ends
// the projectile before it can spread into the steering.
void HomingProjectilePowerupComponent::localUpdate(float dt)
{
    const ProjectileWorld* queries = world();
    if (queries != nullptr && !updateProjectileFlight(flight, tuning().flight, *queries, dt)) {
        qeTraceChannel("GAME", "Homing: flight state not finite, projectile ended\n");
        kill();
        return;
    }
    motionStep(dt);
    if (!isActive())
        return;
    // Measured from the launch height, not from the ground below, so a track that descends further
    // than kFallenDepth from the launch point also ends the flight.
    if (flight.position.y < launchPoint.y - kFallenDepth) {
        if (system != nullptr)
            ++system->editProjectileFigures().endedFallen;
        kill();
        return;
    }
    scanOverlaps();
    // Both timers are clamped at exactly zero, which the tests against 0.0f in mayHitKart and
    // updateTargeting rely on. They run down after the scan, so this step's contacts still see the
    // old grace time.
    ownerGraceTime = qeMaxFloat(ownerGraceTime - dt, 0.0f);
    retargetDelay = qeMaxFloat(retargetDelay - dt, 0.0f);
}

// Runs the three steerings and then updates the target state. Thrust goes first because the spline
// steering takes it as an input. A kart found here feeds the spline and target steering from the
// next step on.
void HomingProjectilePowerupComponent::updateTargeting(float dt)
{
    const RicochetTuning& values = tuning();
    const WeaponKindTuning& kinds = kindTuning();
    const ProjectileWorld* queries = world();
    if (targetKart != nullptr && retargetDelay == 0.0f) {
        const float v = targetKart->getSpeed() * kinds.targettingSpeedMult;
        // The chase speed follows the target's speed, held between the limits. With limits 30 and
        // 60 and a multiplier of 1.2, a target at 40 gives 48, one at 10 gives 30 and one at 70
        // gives 60.
        speed = values.minSpeedLimit > v ? values.minSpeedLimit : qeMinFloat(values.maxSpeedLimit, v);
    } else {
        speed = values.maxSpeedLimit;
    }
    thrust.speed = speed;
    // Points into this projectile's own flight state, so the thrust steering reads the current
    // probes without a copy.
    thrust.probeSet = &flight.probes;
    thrust.steer(kinds.steering, dt, flight.position, flight.orientation, flight.velocity, true);
    spline.speed = speed;
    if (targetKart != nullptr && queries != nullptr) {
        QeMatrix4 body;
        QeVector4 velocity;
        queries->getKartMotion(*targetKart, &body, &velocity);
        spline.followKart(body.row[3].toPoint());
    } else {
        spline.followNoKart();
    }
    spline.update(kinds.steering, kinds.cornering, queries != nullptr ? queries->getTrack() : nullptr, queries, thrust,
                  dt, flight.position, flight.orientation, flight.velocity, flight.inContact != 0);
    targeting.speed = speed;
    targeting.targetKart = targetKart;
    if (queries != nullptr)
        targeting.steer(kinds.steering, *queries, dt, flight.position, flight.orientation, flight.velocity);
    // While searching, a new search runs each step and its result replaces the old target, so a
    // lost kart is dropped here if it no longer qualifies.
    if (targetState == kSearching) {
        targetKart = findVisibleTarget();
        if (targetKart != nullptr) {
            targetState = kLocked;
            if (system != nullptr)
                ++system->editProjectileFigures().targetLocks;
            Player* player = targetKart->getPlayer();
            // The player pointer is dereferenced only after isLocalPlayerKart has confirmed that
            // it is not null. The cue warns just the local human who has been locked on to.
            if (isLocalPlayerKart(targetKart) && targetKart->owner != nullptr)
                targetKart->owner->playHudCue(*player, kLockCue, kLockCueArgument);
        }
        return;
    }
    targetPoint = targeting.output.aim;
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    // A negative dot product means the aim point is behind, so the projectile has passed its
    // target. The lock is released and motionStep steers by the spline within this same step
    // instead of turning back.
    if (qeVec3Dot(normalisedVector(asDirection(qeVec4Subtract(targetPoint, flight.position))), forward) < 0.0f)
        targetState = kSearching;
}

void HomingProjectilePowerupComponent::motionStep(float dt)
{
    const RicochetTuning& values = tuning();
    updateTargeting(dt);
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    // A locked projectile follows the target steering, any other the track spline. Both are
    // normalised, so only their direction counts here.
    const QeVector4 desired =
        normalisedVector(targetState == kLocked ? targeting.output.velocity : spline.output);
    // The sideways share of the wanted direction sets the turn strength: 0 when it is straight
    // ahead, 1 when it is square to the side. Straight behind would also give 0, hence the
    // full-strength case below.
    float s = qeVec3Dot(desired, side);
    if (qeVec3Dot(desired, forward) < 0.0f)
        s = s < 0.0f ? -1.0f : 1.0f; // behind: turn at full strength, never not at all
    const float b = spline.cornerModifier;
    // The corner modifier blends the speed cap: 1 allows the full speed, 0 only kCornerSpeed, and
    // 0.5 the mean of the two.
    const float cap = (1.0f - b) * kCornerSpeed + speed * b;
    QeVector4 velocity = qeVec4Add(flight.velocity, qeVec4Scale(qeVec4Add(qeVec4Scale(side, kSidePush * s),
                                                                          qeVec4Scale(normalisedVector(thrust.output.velocity),
                                                                                      kThrustPush)),
                                                                dt));
    if (qeVec3Dot(velocity, velocity) > cap * cap)
        velocity = qeVec4Scale(normalisedVector(velocity), cap);
    // Added after the cap, so a projectile already at its top speed still gets its full hover
    // correction. In the air there is no ground to hold to and the term is left out.
    if (flight.inContact != 0)
        velocity = qeVec4Add(velocity, projectileHoverForce(flight.probes, up, values.flight.contactRearDepth,
                                                            values.stickyTargetHeight, kindTuning().homingStickyPower));
    if (!moveProjectileFlight(flight, velocity, dt)) {
        qeTraceChannel("GAME", "Homing: velocity not finite, projectile ended\n");
        kill();
        return;
    }
    // The wall test comes after the move because it checks the step just made. It may deflect or
    // end the projectile, so the position is published after it.
    findWallContact(flight.previousPosition);
    setPosition(flight.position);
}

void HomingProjectilePowerupComponent::findWallContact(const QeVector4& from)
{
    const ProjectileWorld* queries = world();
    ProjectileContact wall;
    // Only a wall result is passed on; the other results of the step test need no reaction here.
    if (queries != nullptr && isActive() &&
        findProjectileStepContact(flight, *queries, from, tuning().radiusTerrain, &wall) == kStepWall)
        onBodyContact(wall);
}

// Ignores driveable surfaces, since the ground is handled by the flight and hover code, and leaves
// the decision to the owning machine. A touch the projectile is already leaving is not counted as
// a bounce.
void HomingProjectilePowerupComponent::onBodyContact(const ProjectileContact& contact)
{
    if (!isActive() || !isOwnedLocally() || contact.driveable != 0)
        return;
    const QeVector4 n = normalisedVector(asDirection(contact.normal));
    const ProjectileWallTouch touch = deflectProjectileOffWall(flight, n, contact.depth, kBurstAngle);
    if (touch == kWallTouchLeaving)
        return;
    if (system != nullptr)
        ++system->editProjectileFigures().bounces;
    if (touch == kWallTouchHeadOn) {
        kill();
        return;
    }
    // A glancing touch slides it off along the wall.
    setPosition(flight.position);
    // The slide changes the course abruptly, so the new state should reach the other machines
    // ahead of the usual interval.
    sendRate.setUrgent();
}

// Refuses ghosted, protected and already pierced karts, and the user's own kart until the grace
// time reaches zero, as the projectile starts right beside it.
bool HomingProjectilePowerupComponent::mayHitKart(const Kart& kart) const
{
    if (kart.stateMachine.isGhosted() || isProtected(kart) || isPierced(kart))
        return false;
    return !(&kart == getUseRequest().user && ownerGraceTime != 0.0f);
}

void HomingProjectilePowerupComponent::scanOverlaps()
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count = queries->queryOverlaps(flight.position, tuning().radiusKart, found, kMaxOverlaps);
    // Activity is part of the loop condition so that a projectile ended by one contact can't go on
    // to strike the next one in the list.
    for (uint32_t i = 0; i < count && isActive(); ++i) {
        if (found[i].kart != nullptr) {
            if (!mayHitKart(*found[i].kart))
                continue;
            onCollisionKart(*found[i].kart);
            continue;
        }
        WeaponPowerupComponent* other = found[i].weapon;
        // The other weapon must be owned by this machine, so a meeting is settled where that
        // weapon lives, even when this projectile is only a follower here.
        if (other == nullptr || other == this || !other->isActive() || !other->isOwnedLocally() ||
            !other->isVisibleToOverlaps())
            continue;
        switch (other->kind) {
        case kWeaponBalloon:
        case kWeaponBounce:
            break; // the balloon decides its own meetings; a shockwave lets it through
        case kWeaponSafetyCar:
        case kWeaponRainCloud:
        case kWeaponBottleRocket:
            // These three end the projectile and stay in play themselves, whereas in the default
            // case both weapons end.
            kill();
            break;
        default:
            if (system != nullptr)
                ++system->editProjectileFigures().weaponMeetings;
            onCollisionWeapon(*other);
            other->kill();
            kill();
            break;
        }
    }
}

// Checks mayHitKart again, so a call from outside the scan obeys the same rules. A kart that can't
// be hit right now still stops the projectile, but no hit is reported.
void HomingProjectilePowerupComponent::onCollisionKart(Kart& kart)
{
    if (!mayHitKart(kart) || !isOwnedLocally())
        return;
    if (system != nullptr)
        ++system->editProjectileFigures().kartContacts;
    if (kart.canBeHit != 0)
        reportHit(kart, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    const Kart* user = getUseRequest().user;
    const bool piercing = user != nullptr && (user->teamModifierBits & kPiercingRedBubbleBit) != 0;
    // A piercing projectile flies through up to kMaxPierced karts and ends on the next. Each one
    // is recorded, so the overlap that continues over the following steps does not strike it
    // again, and the target is dropped so that the search moves on to another kart.
    if (piercing && kart.canBeHit != 0 && pierceCount < kMaxPierced) {
        piercedKarts[pierceCount++] = &kart;
        targetKart = nullptr;
        targetState = kSearching;
        return;
    }
    kill();
}

// Sends the hit with the firing direction added to the report. The sound plays at the projectile,
// while the effect is placed on the victim's body.
void HomingProjectilePowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                             uint32_t value)
{
    (void)direction, (void)value;
    WeaponHitReport report = hitReport(victim, request);
    report.firedBackwards = firedBackwards;
    sendWeaponHit(report);
    sounds.play(kProjectileSoundHit, flight.position);
    QeMatrix4 kart;
    victim.getBodyTransform(&kart);
    effects.playOnKart(kEffectTransition, kart);
}

// Only stores the state; the follower applies it in update, against the race time.
void HomingProjectilePowerupComponent::applyNetState(const network::NetMotionState& state)
{
    netFollower.addState(state);
}

void HomingProjectilePowerupComponent::sendNetworkState(float dt)
{
    sendProjectileStateWhenDue(system, serial, flight, sendRate, dt);
}

// The sound and burst use the last flight position. The flight effects are stopped before the
// burst is played, so that the stop can't cut it off.
void HomingProjectilePowerupComponent::onKill()
{
    if (system != nullptr)
        ++system->editProjectileFigures().ended;
    sounds.play(kProjectileSoundEnd, flight.position);
    effects.stop();
    effects.playAt(kEffectBurst, flight.position, flight.orientation);
    pierceCount = 0;
    piercedKarts[0] = piercedKarts[1] = nullptr;
    sendRate.deactivate();
    netFollower.reset();
}

// Clears up without the sound, the burst or the ended count of a kill, and also drops the target,
// so no kart pointer is carried past the reset.
void HomingProjectilePowerupComponent::onReset()
{
    effects.stop();
    pierceCount = 0;
    piercedKarts[0] = piercedKarts[1] = nullptr;
    sendRate.deactivate();
    netFollower.reset();
    flight.verticalSpeed = 0.0f;
    targetKart = nullptr;
    targetState = kSearching;
}

} // namespace game
