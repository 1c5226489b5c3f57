/*
 * Drives a bubble that runs along its nose at a stored speed, bounces off walls and ends on a
 * kart, on most weapons or on a motion that is not finite. On the owning machine each update
 * refreshes the flight from its probes, moves, looks for a wall, scans for overlaps and then sends
 * the state; elsewhere the flight follows received states and just the scan runs. Position,
 * orientation and contact live in flight, and setPosition must repeat each new position for the
 * base component. A kill can happen in the middle of an update, so isActive is checked again
 * between steps.
 */
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/types/BalloonSplatManager.h"
#include "gameplay/weapons/projectiles/ProjectileAim.h"
#include "gameplay/weapons/projectiles/ProjectileDebugDraw.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/projectiles/RicochetTuning.h"
#include "kart/component/Kart.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegreesToRadians = kPi / 180.0f;
constexpr float kHeadOnBaseDeflection = 15.0f;    // degrees, plus 15 x |dot|
constexpr float kDebugAxisLength = 2.0f;          // m
constexpr float kFallenDepth = 30.0f;             // m below the launch point: off the track
const QeVector4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};
const QeVector4 kSkyLift = {0.0f, 100.0f, 0.0f, 0.0f};
// Default values for a component without a system, so that tuning() can return a reference in
// either case.
const RicochetTuning s_noTuning;

// The slots of a spread shot, as the use numbers them in its fire direction.
enum RicochetSpreadSlot : uint32_t {
    // These are compared with the use request's launchVariant. A value outside the list is placed
    // like the middle one of three.
    kSpreadTwoRight = 4,
    kSpreadTwoLeft = 5,
    kSpreadThreeRight = 6,
    kSpreadThreeMiddle = 7,
    kSpreadThreeLeft = 8,
};

// countInto is handed the system's sound figures, so that array and the cue list have to agree in
// size.
static_assert(RaceSystemWeapons::ProjectileFigures::kSoundSlots == kProjectileSoundSlots);
const uint32_t s_ricochetCues[kProjectileSoundSlots] = {kCueRicochetFire, kCueRicochetLaunch, kCueRicochetHit,
                                                        kCueRicochetEnd, kCueRicochetBounce};

QeVector4 pointAlong(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

float distanceBetween(const QeVector4& a, const QeVector4& b)
{
    return qeVec3Length(qeVec4Subtract(a, b));
}

// A null kart or a kart without a player gives false. Both the player's local index and the kart's
// own state must say that a local human drives it.
bool isLocalPlayerKart(const Kart* kart)
{
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    return player != nullptr && player->getLocalIndex() >= 0 && kart->isLocalHuman();
}

} // namespace

const QeObjectTypeInfo RicochetProjectilePowerupComponent::typeInfo(
    "RicochetPUComp", "RicochetProjectilePowerupComponent", &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* RicochetProjectilePowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

RicochetProjectilePowerupComponent::RicochetProjectilePowerupComponent()
{
    kind = kWeaponRicochetProjectile;
    // The seed is fixed, so each new component starts the same sequence of head-on deflections. It
    // is not seeded again at launch.
    random.seed(kRandomSeed);
    // There is no cue table yet at this point; onLaunch fills the sounds again with the race's
    // table.
    sounds.fill(nullptr, s_ricochetCues);
}

const RicochetTuning& RicochetProjectilePowerupComponent::tuning() const
{
    return system != nullptr ? system->getRicochetTuning() : s_noTuning;
}

const ProjectileWorld* RicochetProjectilePowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

// Expects three perpendicular unit axes with up x forward = side. The quaternion is normalised so
// that rounding does not build up over repeated bounces.
void RicochetProjectilePowerupComponent::setOrientationFromFrame(const QeVector4& side, const QeVector4& up,
                                                                 const QeVector4& forward)
{
    flight.orientation = normalisedQuaternion(qeQuaternionFromAxes(side, up, forward));
}

void RicochetProjectilePowerupComponent::setTransform(const QeMatrix4& matrix)
{
    flight.position = matrix.row[3].toPoint();
    setOrientationFromFrame(normalisedVector(matrix.row[0]), normalisedVector(matrix.row[1]),
                            normalisedVector(matrix.row[2]));
    setPosition(flight.position);
    // An inactive projectile gets its place but no velocity from here. That is why
    // placeSingleBubble sets the velocity itself after this call.
    if (isActive())
        flight.velocity = qeVec4Scale(normalisedVector(matrix.row[2]), speed);
}

// Reads firedBackwards, so onLaunch must set that first. The kart's speed is added only for a
// forward shot from a kart moving forwards: at 20 m/s the launch gains 20, while reversing takes
// nothing off.
float RicochetProjectilePowerupComponent::launchSpeed(const Kart& user) const
{
    float launch = kLaunchSpeedFactor * user.getTopSpeedFactor();
    const float kartSpeed = user.getSpeed();
    if (tuning().speedAddKartSpeed && kartSpeed > 0.0f && firedBackwards == 0)
        launch += kartSpeed;
    return launch;
}

void RicochetProjectilePowerupComponent::placeSingleBubble(const Kart& user)
{
    const RicochetTuning& values = tuning();
    QeMatrix4 body;
    user.getBodyTransform(&body);
    const QeVector4 side = normalisedVector(body.row[0]);
    const QeVector4 up = normalisedVector(body.row[1]);
    const QeVector4 kartForward = normalisedVector(body.row[2]);
    const float along = firedBackwards != 0 ? values.offsetZRear : values.offsetZFront;
    QeMatrix4 placed;
    // The offset runs along the kart's own forward axis, not the turned one, so a launch point
    // behind the kart needs a negative offsetZRear.
    placed.row[3] = pointAlong(pointAlong(body.row[3], up, values.offsetY), kartForward, along);
    const float turn = firedBackwards != 0 ? -1.0f : 1.0f;
    // Side and forward change sign together, which is a half turn about up. Reversing forward
    // alone would mirror the frame, and a mirrored frame cannot be expressed as a rotation.
    placed.row[0] = qeVec4Scale(side, turn);
    placed.row[1] = up;
    placed.row[2] = qeVec4Scale(kartForward, turn);
    setTransform(placed);
    flight.velocity = qeVec4Scale(placed.row[2], speed);
    flight.inContact = 0; // the landing probe finds the ground under the launch point
    // Comes last because it works on the position, orientation and velocity set above.
    aimProjectileLaunch(user, speed, flight);
}

void RicochetProjectilePowerupComponent::placeSpreadBubble(const Kart& user)
{
    const RicochetTuning& values = tuning();
    float angle = 0.0f;
    // Middle offset and angle 0 are the starting values, so the middle slot and unknown variants
    // fly straight ahead.
    QeVector4 offset = values.middleOffset;
    switch (getUseRequest().launchVariant) {
    case kSpreadTwoRight: angle = values.twoSpreadAngle; offset = values.rightOffset; break;
    case kSpreadTwoLeft: angle = -values.twoSpreadAngle; offset = values.leftOffset; break;
    case kSpreadThreeRight: angle = values.threeSpreadAngle; offset = values.rightOffset; break;
    case kSpreadThreeLeft: angle = -values.threeSpreadAngle; offset = values.leftOffset; break;
    case kSpreadThreeMiddle:
    default: break;
    }
    QeMatrix4 kart;
    user.getBodyTransform(&kart);
    const QeVector4 position = pointAlong(
        pointAlong(pointAlong(kart.row[3], kart.row[0], offset.x), kart.row[1], offset.y), kart.row[2], offset.z);
    const float radians = angle * kDegreesToRadians;
    // Normalising cancels the size of offset.z and leaves its sign. With a positive offset, 30
    // degrees gives (-0.5, 0, 0.87), so positive angles turn away from the kart's row 0 axis.
    const QeVector4 local = normalisedVector(QeVector4{-std::sin(radians) * offset.z, 0.0f, std::cos(radians) * offset.z, 0.0f});
    const QeVector4 forward = qeVec4Add(qeVec4Add(qeVec4Scale(kart.row[0], local.x), qeVec4Scale(kart.row[1], local.y)),
                                        qeVec4Scale(kart.row[2], local.z));
    QeMatrix4 placed;
    // Rebuilt from up and the turned forward, so that side matches the new heading and not the
    // kart's.
    placed.row[0] = qeVec3Cross(kart.row[1], forward);
    placed.row[1] = kart.row[1];
    placed.row[2] = forward;
    placed.row[3] = position;
    setTransform(placed);
}

void RicochetProjectilePowerupComponent::onLaunch()
{
    const PowerupUseRequest& request = getUseRequest();
    // Comes before the speed and the placement, since both depend on it. The alternative fire
    // counts as backwards too.
    firedBackwards = request.launchVariant == kFireBackwards || request.launchVariant == kFireAlternative ? 1 : 0;
    ownerGraceTime = tuning().startCooldown;
    flight.verticalSpeed = 0.0f;
    flight.inContact = 0;
    const Kart* user = request.user;
    // Must be known before placing, because the placement turns it into a velocity. Without a user
    // the speed is 0 and the bubble keeps its present position.
    speed = user != nullptr ? launchSpeed(*user) : 0.0f;
    if (user != nullptr) {
        if (request.isSpread()) {
            // Stays 0 until localUpdate has counted immuneTime down, which is set further below
            // for spread shots.
            taggedQueryable = 0;
            placeSpreadBubble(*user);
        } else {
            placeSingleBubble(*user);
        }
    }
    // Taken after the placement, since the first leg of travelDistance and the fallen test in
    // onKill both measure from here.
    launchPoint = flight.position;
    lastBouncePoint = flight.position;
    flight.previousPosition = pointAlong(flight.position, kSkyLift, 1.0f);
    bounceCount = 0;
    trueBounces = 0;
    travelDistance = 0.0f;
    immuneTime = request.isSpread() ? tuning().bubbleImmuneTime : 0.0f;
    netFollower.reset();
    if (isOwnedLocally())
        sendRate.activate();
    // The cue table is the race's: its handles are taken afresh at each launch.
    if (system != nullptr) {
        sounds.fill(system->getCueTable(), s_ricochetCues);
        sounds.countInto(system->editProjectileFigures().sounds);
    }
    sounds.playLaunch(isLocalPlayerKart(user), flight.position);
    // The effects are bound to this system's set before they start, so start uses the current
    // binding.
    if (system != nullptr)
        effects.bind(system->getEffects(), system->getKindTuning().blueBubble);
    effects.start(flight.position, flight.orientation);
}

void RicochetProjectilePowerupComponent::update(float dt)
{
    // Another machine's projectile follows its owner's states; only the overlap scan runs here.
    if (!isOwnedLocally()) {
        followNetworkState();
        scanOverlaps();
    } else {
        localUpdate(dt);
        // localUpdate may have killed the projectile, and an ended one must not send another
        // state.
        if (isActive())
            sendNetworkState(dt);
    }
    // Checked again because the scan in either branch can end the projectile. Otherwise the trail
    // and sounds would be moved after onKill had stopped them.
    if (isActive()) {
        effects.follow(flight.position, flight.orientation);
        sounds.updatePosition(flight.position);
        drawDebug();
    }
}

bool RicochetProjectilePowerupComponent::drawDebug() const
{
    drawProjectileProbes(flight);
    qevo::QeDebugDrawContext* context = beginProjectileDebug(kProjectileDebugGroup);
    // No context means the group is not being drawn. The caller learns this from false, and the
    // flight itself is not affected.
    if (context == nullptr)
        return false;
    // Saved here and put back at the end, so that the changes made below do not reach later
    // drawing.
    const qevo::QeDebugDrawState saved = context->state;
    context->pushGroup(qevo::QeFixedString32(kProjectileDebugGroup));
    const RicochetTuning& values = tuning();
    drawDebugSphere(*context, flight.position, values.radiusTerrain, kDebugBlue);
    drawDebugSphere(*context, flight.position, values.radiusKart, kDebugCyan);
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    drawDebugLine(*context, flight.position, pointAlong(flight.position, side, kDebugAxisLength), kDebugBlue);
    drawDebugLine(*context, flight.position, pointAlong(flight.position, up, kDebugAxisLength), kDebugGreen);
    drawDebugLine(*context, flight.position, pointAlong(flight.position, forward, kDebugAxisLength), kDebugRed);
    if (bounceCount > 0) {
        drawDebugLine(*context, lastBouncePoint, pointAlong(lastBouncePoint, wallNormal, kDebugAxisLength), kDebugMagenta);
        // Drawn from 2 m before the bounce point up to it, so the red line shows the way in and
        // the green one the way out.
        drawDebugLine(*context, pointAlong(lastBouncePoint, incomingDirection, -kDebugAxisLength), lastBouncePoint,
                      kDebugRed);
        drawDebugLine(*context, lastBouncePoint, pointAlong(lastBouncePoint, bounceDirection, kDebugAxisLength),
                      kDebugGreen);
    }
    context->popGroup();
    context->state = saved;
    return true;
}

// The state is only handed to the follower here. The flight changes on the next update, when
// followNetworkState reads it at the race time.
void RicochetProjectilePowerupComponent::applyNetState(const network::NetMotionState& state)
{
    netFollower.addState(state);
}

void RicochetProjectilePowerupComponent::sendNetworkState(float dt)
{
    sendProjectileStateWhenDue(system, serial, flight, sendRate, dt);
}

void RicochetProjectilePowerupComponent::followNetworkState()
{
    if (system == nullptr || !netFollower.follow(flight, system->getRaceTime()))
        return;
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    // Speed is recovered from the part of the velocity along the nose, so hover or sideways motion
    // does not count. A backward motion gives 0, not a negative speed.
    const float along = qeVec3Dot(flight.velocity, normalisedVector(forward));
    speed = along > 0.0f ? along : 0.0f;
    setPosition(flight.position);
}

void RicochetProjectilePowerupComponent::localUpdate(float dt)
{
    const ProjectileWorld* queries = world();
    // The flight update runs first, so that motionStep drives along a nose already matched to the
    // ground. Without a world this step is skipped and the projectile still moves.
    if (queries != nullptr && !updateProjectileFlight(flight, tuning().flight, *queries, dt)) {
        qeTraceChannel("GAME", "Ricochet: flight state not finite, projectile ended\n");
        kill();
        return;
    }
    motionStep(dt);
    // motionStep can kill the projectile, and a dead one must not go on to hit a kart in the scan.
    if (!isActive())
        return;
    scanOverlaps();
    // Clamped to exactly 0 because mayHitKart and the immunity test below compare with 0. Counting
    // down after the scan means that the frame in which the time runs out is still protected.
    ownerGraceTime = ownerGraceTime - dt > 0.0f ? ownerGraceTime - dt : 0.0f;
    immuneTime = immuneTime - dt > 0.0f ? immuneTime - dt : 0.0f;
    if (immuneTime == 0.0f && taggedQueryable == 0)
        taggedQueryable = 1;
}

// Velocity is rebuilt from nose and speed on each step, so a lasting change of course must go into
// the orientation or speed, not into flight.velocity alone.
void RicochetProjectilePowerupComponent::motionStep(float dt)
{
    const RicochetTuning& values = tuning();
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    // The projectile drives along its nose; the flight keeps the nose on the ground's slope.
    flight.velocity = qeVec4Scale(normalisedVector(forward), speed);
    // The hover force is added to the velocity as it is, without a factor of dt. It applies only
    // on the ground, so it cannot hold up a bubble in the air.
    if (flight.inContact != 0)
        flight.velocity = qeVec4Add(flight.velocity, projectileHoverForce(flight.probes, up, values.flight.contactRearDepth,
                                                                          values.stickyTargetHeight, values.stickyPower));
    if (!moveProjectileFlight(flight, flight.velocity, dt)) {
        qeTraceChannel("GAME", "Ricochet: velocity not finite, projectile ended\n");
        kill();
        return;
    }
    findWallContact(flight.previousPosition);
    // Needed when no wall was met. After a bounce onBodyContact has already moved the flight out
    // of the wall, and this passes on the same position.
    setPosition(flight.position);
}

// The body's contact with the static track: a ray from where the step started to the sphere's
// leading point where it ended. A surface steeper than ground or not driveable is a wall.
void RicochetProjectilePowerupComponent::findWallContact(const QeVector4& from)
{
    const ProjectileWorld* queries = world();
    const QeVector4 moved = qeVec4Subtract(flight.position, from);
    const QeVector4 direction = normalisedVector(moved);
    // A step without movement has no direction to cast along, so a resting projectile finds no
    // wall.
    if (queries == nullptr || qeVec3Length(direction) == 0.0f)
        return;
    const float radius = tuning().radiusTerrain;
    // Starting at the step's beginning and reaching one radius past its end covers the whole way,
    // so a wall thinner than one step is not jumped over.
    const QeVector4 reach = pointAlong(flight.position, direction, radius);
    ProjectileRayHit hit;
    if (!queries->castRayStatic(from, reach, &hit))
        return;
    // Ground is left to the flight's probes. A surface must be both driveable and flat enough to
    // pass, so a steep driveable one still bounces the bubble.
    if (hit.driveable != 0 && !isProjectileWall(hit.normal, kWorldUp))
        return;
    ProjectileContact contact;
    contact.point = hit.point;
    // Turned against the travel direction if needed. A normal pointing along it would make
    // onBodyContact take the hit for a departure and ignore it.
    contact.normal = qeVec3Dot(hit.normal, direction) > 0.0f ? qeVec4Scale(hit.normal, -1.0f) : hit.normal;
    // Distance of the centre in front of the surface, negative once it has gone through. With
    // radius 0.5, a clearance of 0.2 gives depth 0.3 and a clearance of -0.1 gives 0.6.
    const float clearance = qeVec3Dot(qeVec4Subtract(flight.position, hit.point), contact.normal);
    contact.depth = radius - clearance > 0.0f ? radius - clearance : 0.0f;
    // Set to 0 even for a steep surface marked driveable, so that onBodyContact takes the bounce
    // branch.
    contact.driveable = 0;
    onBodyContact(contact);
}

void RicochetProjectilePowerupComponent::onBodyContact(const ProjectileContact& contact)
{
    if (!isActive() || !isOwnedLocally())
        return;
    const QeVector4 n = contact.normal;
    const QeVector4 heading = normalisedVector(flight.velocity);
    // Already moving away from the surface. Without this, a second contact with the same wall
    // would reflect the projectile back into it.
    if (qeVec3Dot(heading, n) > 0.0f)
        return;
    if (contact.driveable != 0) {
        flight.inContact = 1;
        const QeVector4 up = normalisedVector(n);
        // Lays the heading into the surface by removing its part along the normal, so the
        // projectile runs on along the ground instead of bouncing.
        QeVector4 forward = qeVec4Subtract(heading, qeVec4Scale(up, qeVec3Dot(heading, up)));
        // A heading straight into the ground leaves nothing to normalise, so a fixed axis stands
        // in.
        forward = qeVec3Length(forward) > 0.0f ? normalisedVector(forward) : QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
        setOrientationFromFrame(normalisedVector(qeVec3Cross(up, forward)), up, forward);
        flight.verticalSpeed = 0.0f;
        return;
    }
    // Adds one straight leg, the first from the launch point and later ones from the last bounce.
    // It has to come before bounceCount and lastBouncePoint change, or the leg would start at the
    // wrong end.
    travelDistance += distanceBetween(bounceCount == 0 ? launchPoint : lastBouncePoint, contact.point);
    ++bounceCount;
    if (system != nullptr)
        ++system->editProjectileFigures().bounces;
    wallNormal = normalisedVector(n);
    incomingDirection = heading;
    // Mirrors the heading at the wall. A heading of (0.6, 0, -0.8) against normal (0, 0, 1) has
    // dot -0.8 and leaves as (0.6, 0, 0.8).
    bounceDirection = qeVec4Subtract(incomingDirection,
                                     qeVec4Scale(wallNormal, 2.0f * qeVec3Dot(wallNormal, incomingDirection)));
    lastBouncePoint = contact.point.toPoint();
    // Deflection goes first and levelling second, so any tilt that the random turn brings in is
    // flattened again when the projectile is on the ground.
    deflectHeadOn();
    keepBounceLevel();

    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    // The frame is rebuilt around the bounce direction. Up is derived again from the new side,
    // because the old up need not be perpendicular to the new heading.
    const QeVector4 newSide = normalisedVector(qeVec3Cross(up, bounceDirection));
    const QeVector4 newUp = normalisedVector(qeVec3Cross(bounceDirection, newSide));
    setOrientationFromFrame(newSide, newUp, bounceDirection);
    // Moves the body out by the depth found for this contact, so that the next step does not start
    // inside the wall.
    pushProjectileOutOfWall(flight, n, contact.depth);
    setPosition(flight.position);

    // The dot is near 1 when the bounce leaves along the normal and near 0 when it slides along
    // the wall. Only directions within kGrazingAngle of the normal count as true bounces; a
    // glancing touch keeps its speed and plays no sound.
    if (qeVec3Dot(bounceDirection, wallNormal) > std::cos(kGrazingAngle * kDegreesToRadians))
        applyTrueBounceSpeed();
    // Set after the speed change, so that a state sent this frame carries the reduced speed.
    flight.velocity = qeVec4Scale(bounceDirection, speed);
    sendRate.setUrgent();
}

// A near head-on hit turns the bounce a little at random so that it does not run back along
// its own path. The axis of that turn is zero on an exact head-on hit, so up is used then.
void RicochetProjectilePowerupComponent::deflectHeadOn()
{
    const float alignment = qeVec3Dot(bounceDirection, incomingDirection);
    // Written as a negated test so that a value that is not a number also leaves here and turns
    // nothing.
    if (!(alignment < kHeadOnDot))
        return;
    const float r = random.rangeFloat(-1.0f, 1.0f);
    // The range widens as the hit gets more direct. At an alignment of -1 it is 15 + 15 = 30
    // degrees to either side.
    const float angle = r * (std::fabs(kHeadOnBaseDeflection * alignment) + kHeadOnBaseDeflection) * kDegreesToRadians;
    QeVector4 axis = qeVec3Cross(bounceDirection, incomingDirection);
    const float length = qeVec3Length(axis);
    axis = length > kProjectileSmallestTurnAxis ? qeVec4Scale(axis, 1.0f / length) : kWorldUp;
    bounceDirection = normalisedVector(qeVec3RotateAbout(bounceDirection, axis, angle));
}

// With both side probes on the ground the bounce stays in the projectile's horizontal plane.
void RicochetProjectilePowerupComponent::keepBounceLevel()
{
    // One side probe alone is not enough, so a bubble half over an edge keeps the reflected
    // direction with its slope.
    if (flight.probes.probes[kProbeSideA].hit == 0 || flight.probes.probes[kProbeSideB].hit == 0)
        return;
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    const QeVector4 level = qeVec4Subtract(bounceDirection, qeVec4Scale(up, qeVec3Dot(bounceDirection, up)));
    // A bounce straight along up has no level part. It is kept as it is, because there would be
    // nothing to normalise.
    if (qeVec3Length(level) > 0.0f)
        bounceDirection = normalisedVector(level);
}

void RicochetProjectilePowerupComponent::applyTrueBounceSpeed()
{
    const RicochetTuning& values = tuning();
    // With a factor of 0.8 and limits of 30 and 60, a speed of 50 becomes 40, while 35 would fall
    // to 28 and is raised to 30. The minimum keeps repeated bounces from bringing the bubble to a
    // stop.
    speed *= values.speedReduction;
    speed = speed < values.minSpeedLimit ? values.minSpeedLimit : qeMinFloat(speed, values.maxSpeedLimit);
    ++trueBounces;
    if (system != nullptr)
        ++system->editProjectileFigures().trueBounces;
    sounds.play(kProjectileSoundBounce, flight.position);
    effects.playAt(kEffectRicochet, flight.position, flight.orientation);
}

// Ghosted karts and karts of immune players are passed through. The shooter is spared only during
// the grace time after launch, so a later rebound can hit them.
bool RicochetProjectilePowerupComponent::mayHitKart(const Kart& kart) const
{
    if (kart.stateMachine.isGhosted())
        return false;
    const Player* player = kart.getPlayer();
    if (player != nullptr && player->raceData != nullptr && player->raceData->immune != 0)
        return false;
    return !(&kart == getUseRequest().user && ownerGraceTime != 0.0f);
}

void RicochetProjectilePowerupComponent::scanOverlaps()
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    // At most kMaxOverlaps objects are considered in one frame. The search takes the kart radius,
    // separate from the terrain radius used against walls.
    const uint32_t count = queries->queryOverlaps(flight.position, tuning().radiusKart, found, kMaxOverlaps);
    for (uint32_t i = 0; i < count; ++i) {
        if (found[i].kart != nullptr) {
            if (!mayHitKart(*found[i].kart))
                continue;
            onCollisionKart(*found[i].kart);
            // The first kart that may be hit ends the scan, so one frame brings at most one kart
            // contact. Karts that may not be hit do not block the ones after them.
            return;
        }
        WeaponPowerupComponent* other = found[i].weapon;
        // The query can return this projectile itself. Weapons owned by another machine are
        // skipped as well, so a clash is handled where the other weapon is owned.
        if (other == nullptr || other == this || !other->isActive() || !other->isOwnedLocally() ||
            !other->isVisibleToOverlaps())
            continue;
        switch (other->kind) {
        case kWeaponRicochetProjectile:
            break; // ricochets pass through each other
        case kWeaponSafetyCar:
        case kWeaponRainCloud:
        case kWeaponBottleRocket:
            // These kinds stop the bubble and are themselves left unharmed.
            kill();
            break;
        default:
            onCollisionWeapon(*other);
            if (system != nullptr && system->getSplatManager() != nullptr)
                system->getSplatManager()->popBalloonsNear(flight.position);
            // A weapon of this kind outlasts the clash; others reaching this branch end together
            // with the bubble.
            if (other->kind != kWeaponBounce)
                other->kill();
            kill();
            break;
        }
    }
}

void RicochetProjectilePowerupComponent::onCollisionKart(Kart& kart)
{
    // Repeated here although scanOverlaps has asked already, so that a direct call keeps the same
    // rules.
    if (!mayHitKart(kart))
        return;
    QeMatrix4 body;
    kart.getBodyTransform(&body);
    // The final leg and the kart contact are counted before the hit is reported, since onHit sends
    // both. A 12 m run to a wall and 8 m on to a kart give 20 m and a count of 2.
    travelDistance += distanceBetween(bounceCount == 0 ? launchPoint : lastBouncePoint, body.row[3]);
    ++bounceCount;
    if (system != nullptr)
        ++system->editProjectileFigures().kartContacts;
    // A remote copy stops after its own bookkeeping. Reporting and ending are the owner's part, so
    // one contact is not reported by several machines.
    if (!isOwnedLocally())
        return;
    // A kart that cannot be hit right now is spared the report, but the projectile is used up all
    // the same.
    if (kart.canBeHit != 0)
        reportHit(kart, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    kill();
}

void RicochetProjectilePowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                               uint32_t value)
{
    (void)direction, (void)value;
    const PowerupUseRequest& own = getUseRequest();
    WeaponHitReport report = hitReport(victim, request);
    // Backwards is read from this projectile's own request, the alternative fire from the request
    // passed in, which may be null.
    report.firedBackwards =
        own.launchVariant == kFireBackwards || (request != nullptr && request->launchVariant == kFireAlternative) ? 1 : 0;
    report.bounceCount = bounceCount;
    report.travelDistance = travelDistance;
    sendWeaponHit(report);
    sounds.play(kProjectileSoundHit, flight.position);
    QeMatrix4 kart;
    victim.getBodyTransform(&kart);
    // Played at the victim's body transform, not at the projectile's position, which can lie up to
    // the hit radius away.
    effects.playOnKart(kEffectTransition, kart);
}

void RicochetProjectilePowerupComponent::onKill()
{
    if (system != nullptr) {
        RaceSystemWeapons::ProjectileFigures& figures = system->editProjectileFigures();
        ++figures.ended;
        // Fallen ends are counted in addition to the total, not instead of it. A bubble launched
        // at height 12 counts as fallen below -18.
        if (flight.position.y < launchPoint.y - kFallenDepth)
            ++figures.endedFallen;
    }
    sounds.play(kProjectileSoundEnd, flight.position);
    // The running effects stop before the burst is played, so the burst is not cut off with them.
    effects.stop();
    effects.playAt(kEffectBurst, flight.position, flight.orientation);
    sendRate.deactivate();
    netFollower.reset();
}

void RicochetProjectilePowerupComponent::onReset()
{
    flight.verticalSpeed = 0.0f;
    // A spread bubble can end before its immune time is over. Restoring the tag here keeps the
    // next launch of this component from starting out hidden, since a single shot does not set it.
    taggedQueryable = 1;
    immuneTime = 0.0f;
    effects.stop();
    sendRate.deactivate();
    netFollower.reset();
}

} // namespace game
