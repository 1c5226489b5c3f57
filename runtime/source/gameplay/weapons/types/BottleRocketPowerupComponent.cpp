// The bottle rocket: launch, the ride along the AI splines, the rider coupling, the rams, the
// boost stream, the track reset, the landing prediction and the dismount.
#include "gameplay/weapons/types/BottleRocketPowerupComponent.h"

#include "ai/AISystems.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/types/CorkPowerupComponent.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTurnRate = 10.0f;           // 1/s: the rocket turns this fraction per second
constexpr float kNearlyAligned = 0.999f;     // cosine above which the turn is linear
constexpr float kCloseToSpline = 4.0f;       // squared m: no in-air pull this close
constexpr float kFullPull = 100.0f;          // squared m: the whole pull beyond this
constexpr float kHoverSlack = 0.5f;          // m beyond the hover height that still counts
constexpr float kNormalRay = 50.0f;          // m down for a ground normal without contacts
constexpr uint32_t kMaxOverlaps = 16;
const QeVector4 kZero = {0.0f, 0.0f, 0.0f, 0.0f};
const QeVector4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};

// The contact probes in the rocket's frame: front right, front left and tail.
const QeVector4 s_probes[BottleRocketPowerupComponent::kProbes] = {
    {0.5f, 0.2f, 0.5f, 0.0f},
    {-0.5f, 0.2f, 0.5f, 0.0f},
    {0.0f, 0.2f, -2.5f, 0.0f},
};

// The fallback keeps an axis usable when a cross product or velocity vanishes; callers mostly pass
// the axis they already have. The w of a scaled result is 0, so it can be added to a point without
// changing that point's w.
QeVector4 unitOr(const QeVector4& v, const QeVector4& fallback)
{
    const float length = qeVec3Length(v);
    return length > 1.0e-6f ? qeVec4Scale(QeVector4{v.x, v.y, v.z, 0.0f}, 1.0f / length) : fallback;
}

// The axis must have unit length, or the result is scaled by its squared length. Subtracting the
// result from v leaves the part of v square to the axis.
QeVector4 along(const QeVector4& v, const QeVector4& axis)
{
    return qeVec4Scale(axis, qeVec3Dot(v, axis));
}

// The rocket holds its rider off the road, which the kart takes for flight; a ride is no jump,
// so the kart's air time stands still until it is back on the ground. Otherwise the set-down
// lands as a jump of the whole ride, and its driver coasts through the landing window.
void holdJumpTimers(Kart& kart)
{
    kart.jumpLock = 1;
}

// A kart without a body (a test's, a remote's) keeps only its drive velocity.
void moveKartBody(Kart& kart, const QeMatrix4& transform, const QeVector4& velocity)
{
    holdJumpTimers(kart);
    // Set before the body test, because this is the only velocity a kart without a body receives.
    kart.setExternalVelocity(velocity);
    if (kart.physics.body == nullptr)
        return;
    kart.physics.setBodyMatrix(transform);
    kart.physics.setLinearVelocity(velocity);
    kart.physics.setAngularVelocity(kZero);
}

float readTuning(const char* key)
{
    return getGameValue(key)->asFloat();
}

} // namespace

void RaceSystemWeapons::RocketFigures::noteDismount(Kart& kart)
{
    uint32_t slot = 0;
    for (uint32_t i = 0; i < kWatched; ++i) {
        if (watched[i] == &kart || watched[i] == nullptr) {
            slot = i;
            break;
        }
        // With no slot taken by the loop's first test, the watch with the least time left gives
        // way: times of 2.0, 0.5 and 1.0 s give up the second slot.
        if (watchLeft[i] < watchLeft[slot])
            slot = i;
    }
    watched[slot] = &kart;
    watchLeft[slot] = kDismountWatch;
}

void RaceSystemWeapons::RocketFigures::watch(float dt)
{
    for (uint32_t i = 0; i < kWatched; ++i) {
        if (watched[i] == nullptr)
            continue;
        // A respawn counts once for its dismount, since the slot is emptied with it. One that
        // starts after the watch has run out is not counted.
        if (watched[i]->trackProgress.respawnState != KartTrackProgress::kIdle) {
            ++respawnsAfterDismount;
            watched[i] = nullptr;
            continue;
        }
        watchLeft[i] -= dt;
        if (watchLeft[i] <= 0.0f)
            watched[i] = nullptr;
    }
}

void loadBottleRocketTuning(BottleRocketTuning* out)
{
    out->surfaceDistance = readTuning("weapon.bottlerocket.surfaceDistance");
    out->topSpeed = readTuning("weapon.bottlerocket.topSpeed");
    out->acceleration = readTuning("weapon.bottlerocket.acceleration");
    out->boostSpeedMult = readTuning("weapon.bottlerocket.boostSpeedMult");
    out->duration = readTuning("weapon.bottlerocket.duration");
    out->inAirCorrectionStrength = readTuning("weapon.bottlerocket.inAirCorrectionStrength");
    out->boostStreamRadius = readTuning("weapon.bottlerocket.boostStreamRadius");
    out->boostStreamMaxAngle = readTuning("weapon.bottlerocket.boostStreamMaxAngle");
    out->otherKartBoostFactor = readTuning("weapon.bottlerocket.otherKartBoostFactor");
    out->gravityMultiplier = readTuning("weapon.bottlerocket.gravityMultiplier");
    out->splineResetProjectMultiplier = readTuning("weapon.bottlerocket.splineResetProjectMultiplier");
}

const QeObjectTypeInfo BottleRocketPowerupComponent::typeInfo("BottleRocket", "BottleRocketPowerupComponent",
                                                              &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* BottleRocketPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

BottleRocketPowerupComponent::BottleRocketPowerupComponent()
{
    kind = kWeaponBottleRocket;
    tracker.owner = this;
}

const ProjectileWorld* BottleRocketPowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

// A test's world when the projectile world offers one; else the race's track space, AI
// splines and physics, looked up afresh for each ride.
const AISplineTrackerWorld* BottleRocketPowerupComponent::trackerWorld()
{
    if (const ProjectileWorld* projectiles = world())
        if (const AISplineTrackerWorld* given = projectiles->getTrackerWorld())
            return given;
    // Reads the rider, so onLaunch must set it before placeOnLaunch asks for this world.
    KartGameServices* services = rider != nullptr ? rider->owner : nullptr;
    const AIWorldSystem* ai =
        system != nullptr && system->owner != nullptr ? system->owner->findSystem<AIWorldSystem>() : nullptr;
    raceTrack = AITrackSpaceTrackerWorld(services != nullptr ? services->getTrackSpace() : nullptr,
                                         ai != nullptr ? ai->getSplineSet() : nullptr,
                                         services != nullptr ? services->getPhysicsWorld() : nullptr);
    // The pointer leads to a member that the next call overwrites, so the tracker's world must be
    // set again for each ride.
    return &raceTrack;
}

QeMatrix4 BottleRocketPowerupComponent::getTransform() const
{
    QeMatrix4 m;
    m.row[0] = side;
    m.row[1] = up;
    m.row[2] = forward;
    m.row[3] = getPosition().toPoint();
    return m;
}

void BottleRocketPowerupComponent::setTransform(const QeMatrix4& matrix)
{
    // The axes are taken over as they are and must already be unit length and square to each
    // other, as the steering and the probes build on them. Clearing w keeps them directions.
    side = QeVector4{matrix.row[0].x, matrix.row[0].y, matrix.row[0].z, 0.0f};
    up = QeVector4{matrix.row[1].x, matrix.row[1].y, matrix.row[1].z, 0.0f};
    forward = QeVector4{matrix.row[2].x, matrix.row[2].y, matrix.row[2].z, 0.0f};
    setPosition(matrix.row[3].toPoint());
}

void BottleRocketPowerupComponent::onLaunch()
{
    Kart* user = getUseRequest().user;
    // The values are read again for every launch unless tuningFixed is set, so a changed value
    // takes effect with the next ride.
    if (tuningFixed == 0)
        loadBottleRocketTuning(&tuning);
    hitKartCount = 0;
    waitsForLanding = 0;
    gateCooldown = 0.0f;
    holdTimer = 0.0f;
    boostTimer = 0.0f;
    airTime = 0.0f;
    correction = kZero;
    velocity = kZero;
    if (user == nullptr) {
        kill();
        return;
    }
    // Set before the placing, because trackerWorld and placeRider both read it.
    rider = user;
    placeOnLaunch(*user);
    takeCork();
    netFollower.reset();
    if (isOwnedLocally())
        sendRate.activate();
}

// True for a speed pad, a super boost or a super sticky surface within kLaunchRay below the
// rocket; plain ground and no ground both give false. A pad or boost also raises the launch speed
// and frees the steering, so the caller must have reset freeSteering before this call and must
// update the tracker after it.
bool BottleRocketPowerupComponent::probeLaunchSurface(const QeMatrix4& at, float* launchSpeed)
{
    const ProjectileWorld* projectiles = world();
    ProjectileRayHit hit;
    const QeVector4 start = at.row[3].toPoint();
    const QeVector4 end = qeVec4AddPoint(start, qeVec4Scale(up, -kLaunchRay));
    const bool found = projectiles != nullptr && projectiles->castRayStatic(start, end, &hit);
    if (found && (hit.speedPad != 0 || hit.superBoost != 0)) {
        tracker.freeSteering = true;
        *launchSpeed = tuning.topSpeed * tuning.boostSpeedMult;
        boostTimer = kBoostSeconds;
        return true;
    }
    return found && hit.superSticky != 0;
}

void BottleRocketPowerupComponent::placeOnLaunch(Kart& user)
{
    QeMatrix4 at;
    user.getBodyTransform(&at);
    // The lift follows the kart's own up axis, not the world's, so a launch on a banked or looping
    // road still leaves the road squarely.
    at.row[3] = qeVec4AddPoint(at.row[3].toPoint(), qeVec4Scale(unitOr(at.row[1], kWorldUp), 0.8f * tuning.surfaceDistance));
    setTransform(at);
    grounded = wasGrounded = 1;
    rideSpeed = user.getTopSpeedFactor();
    QeVector4 kartVelocity = kZero;
    if (user.physics.body != nullptr)
        user.physics.getLinearVelocity(&kartVelocity);
    // A slow or standing kart still starts at half its top speed factor: 4 m/s with a factor of 30
    // gives 15. The slipstream and a launch pad may replace this with the boost speed.
    float launchSpeed = qeMaxFloat(qeVec3Length(kartVelocity), 0.5f * rideSpeed);
    if (user.inSlipstream != 0) {
        launchSpeed = tuning.topSpeed * tuning.boostSpeedMult;
        boostTimer = kBoostSeconds;
    }
    timeLeft = tuning.duration;
    tracker.freeSteering = false;
    tracker.path = nullptr;
    // The order matters: the tracker needs its world and values before it can join a spline, and
    // the join before its first update yields a desired velocity.
    tracker.setWorld(trackerWorld());
    tracker.loadValues();
    tracker.joinSpline(at);
    const bool near = probeLaunchSurface(at, &launchSpeed);
    tracker.setJoinLookahead(near ? kJoinLookaheadNear : kJoinLookaheadFar);
    tracker.update(at, launchSpeed);
    mountRider(user);
    velocity = grounded != 0 ? tracker.desiredVelocity : qeVec4Scale(unitOr(kartVelocity, forward), launchSpeed);
    velocity.w = 0.0f;
    placeRider();
}

void BottleRocketPowerupComponent::mountRider(Kart& kart)
{
    // Ties the kart to this rocket. freeRider compares this pointer and leaves alone a kart that
    // has meanwhile gone to another rocket.
    kart.bottleRocket = this;
    kart.rocketRide = 0;
    // Balanced by the opposite call in freeRider, so each mount needs exactly one release.
    // resetRiderToTrack repeats this call because the kart's reset clears the count.
    kart.changeSuppressCount(false);
    // A jump the kart was in when it mounted ends with the mount.
    kart.airTime = kart.airTimeOffThrottle = kart.throttleAfterLanding = 0.0f;
    holdJumpTimers(kart);
    // Its own motion step stands still during the ride, so a push taken then would wait for the
    // set-down and throw the freed kart off the road.
    kart.locomotion.dropPushes();
    if (system != nullptr)
        ++system->editRocketFigures().rides;
}

void BottleRocketPowerupComponent::takeCork()
{
    cork = system != nullptr ? system->takeCork(*this) : nullptr;
}

// The cork ends with its rocket; one already gone may carry another rocket by now.
void BottleRocketPowerupComponent::dropCork()
{
    if (cork != nullptr && cork->getRocket() == this)
        cork->kill();
    cork = nullptr;
}

void BottleRocketPowerupComponent::freeRider()
{
    if (rider == nullptr)
        return;
    Kart& kart = *rider;
    // Cleared first, so a second call, such as onReset after onKill, finds no rider and does
    // nothing.
    rider = nullptr;
    if (kart.bottleRocket != this)
        return;
    // Set down on the road rather than dropped from the rocket's height: a kart landing from
    // the air loses its drive.
    QeMatrix4 at = getTransform();
    kart.snapTransformToGround(at);
    // Keeps only the part of the ride's velocity that runs along the ground under the kart: (0,
    // -3, 20) on level road becomes (0, 0, 20), so the fall of the rocket does not slam the kart
    // into the road.
    const QeVector4 level = qeVec4Subtract(velocity, along(velocity, at.row[1]));
    moveKartBody(kart, at, level);
    kart.locomotion.dropPushes();
    // The ride was the kart's flight: a landing that follows the set-down (a kart that mounted in
    // the air, a bounce) goes on at the ride's speed, not at that of a flight before the ride.
    kart.locomotion.inAirVelocity = level;
    kart.locomotion.inAirUp = QeVector4{at.row[1].x, at.row[1].y, at.row[1].z, 0.0f};
    kart.changeSuppressCount(true);
    kart.bottleRocket = nullptr;
    kart.rocketRide = 0;
    kart.resetWheelCollision();
}

TrackVolume* BottleRocketPowerupComponent::currentVolume() const
{
    return tracker.volume;
}

namespace {

bool clearOfSides(const TrackVolume& volume, const QeVector4& point, float margin)
{
    for (const int32_t sideIndex : {int32_t(kPlanePositiveSide), int32_t(kPlaneNegativeSide)}) {
        const QeVector4& plane = volume.getPlane(sideIndex);
        const float normalLength = qeVec3Length(plane);
        // The distance inside the plane in metres, whatever the length of its normal: normal (2,
        // 0, 0), w 12 and x 5 give (12 - 10) / 2 = 1 m. A plane without a normal limits nothing.
        if (normalLength > 0.0f && (plane.w - qeVec3Dot(plane, point)) / normalLength < margin)
            return false;
    }
    return true;
}

} // namespace

bool BottleRocketPowerupComponent::rideMayEnd() const
{
    return spotSuitsFreedKart() && clearOfRidingRockets(kNeighbourDepth);
}

// Answers for a neighbour whether its ride ends as well, under the same conditions update applies.
// Two rockets side by side would ask each other without end, so depth falls by one at each step,
// and at 0 the neighbours are no longer asked.
bool BottleRocketPowerupComponent::endsThisFrame(uint32_t depth) const
{
    return isLive() && isOwnedLocally() && timeLeft <= 0.0f && tracker.path == nullptr && spotSuitsFreedKart() &&
           (depth == 0 || clearOfRidingRockets(depth - 1));
}

// A rocket riding on beside the freed kart rams it and shoves it across the road, so a ride
// ends only clear of them; one whose ride ends too may stay, as both karts go free together.
bool BottleRocketPowerupComponent::clearOfRidingRockets(uint32_t depth) const
{
    const ProjectileWorld* projectiles = world();
    if (projectiles == nullptr)
        return true;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count = projectiles->queryOverlaps(getPosition(), kEndClearance, found, kMaxOverlaps);
    for (uint32_t i = 0; i < count; ++i) {
        const WeaponPowerupComponent* weapon = found[i].weapon;
        if (weapon == nullptr || weapon == this || !weapon->isLive() ||
            !weapon->getTypeInfo()->isA(&BottleRocketPowerupComponent::typeInfo))
            continue;
        const auto* other = static_cast<const BottleRocketPowerupComponent*>(weapon);
        // The query only gathers candidates; the distance between the centres decides. A rocket
        // without a rider can ram nobody and is passed over.
        if (other->rider != nullptr && !other->endsThisFrame(depth) &&
            qeVec3Length(qeVec4Subtract(other->getPosition(), getPosition())) <= kEndClearance)
            return false;
    }
    return true;
}

bool BottleRocketPowerupComponent::spotSuitsFreedKart() const
{
    const TrackVolume* volume = tracker.volume;
    // Off the known track or in a volume marked no-reset the answer is no, and the ride goes on.
    if (volume == nullptr || !volume->contains(getPosition()) || volume->isNoReset())
        return false;
    // Near a side the freed kart, slower than the rocket, would slide off the road.
    if (!clearOfSides(*volume, getPosition(), kEndMargin))
        return false;
    // Nor in a turn, where the freed kart, faster than its driver expects, runs off the road:
    // the road's heading a little way on must be the heading here.
    const TrackVolume* last = volume;
    // Walks on until a volume ends at least kEndStraightLength from where this one starts, so
    // short volumes take more steps than long ones; the step count and the end of the chain bound
    // the walk.
    for (uint32_t step = 0; step < kEndLookAheadVolumes && last->next != nullptr; ++step) {
        last = last->next;
        if (qeVec3Length(qeVec4Subtract(last->getEndTransform().row[3], volume->getStartTransform().row[3])) >= kEndStraightLength)
            break;
    }
    // Only the two ends of the stretch are compared: headings 10 degrees apart give a cosine of
    // about 0.985, which must reach kEndStraightCosine.
    return qeVec3Dot(unitOr(volume->getStartTransform().row[2], kWorldUp), unitOr(last->getEndTransform().row[2], kWorldUp)) >=
           kEndStraightCosine;
}

void BottleRocketPowerupComponent::update(float dt)
{
    if (rider == nullptr || !isLive())
        return;
    if (isOwnedLocally()) {
        if (holdTimer > 0.0f)
            holdTimer = qeMaxFloat(0.0f, holdTimer - dt);
        timeLeft -= dt;
        // waitsForLanding keeps this branch open after the first refill has made timeLeft positive
        // again. The time is then refilled every frame of the jump and starts to run down only
        // once the path is done.
        if (timeLeft <= 0.0f || waitsForLanding != 0) {
            // Out of time in a jump, the time stands until the landing, so the ride goes on for
            // a second past it rather than for what was left of the last second in the air.
            if (tracker.path != nullptr) {
                timeLeft = kJumpExtension;
                waitsForLanding = 1;
            } else {
                waitsForLanding = 0;
                // Where the spot does not suit, nothing is reset: timeLeft stays below 0 and the
                // question is asked again each frame, so the ride lasts until a fitting place
                // comes.
                if (timeLeft <= 0.0f && rideMayEnd()) {
                    kill();
                    return;
                }
            }
        }
        if (boostTimer > 0.0f) {
            boostTimer = qeMaxFloat(0.0f, boostTimer - dt);
            // With a top speed of 40 and a multiplier of 1.3 the rocket rides at 52 while the
            // boost lasts. A super boost surface seen by probeContacts restarts the timer.
            rideSpeed = tuning.topSpeed * tuning.boostSpeedMult;
        } else {
            rideSpeed = tuning.topSpeed;
            // A speed pad's free steering lasts as long as its launch boost.
            tracker.freeSteering = false;
        }
        // Must be saved before probeContacts writes grounded; steerGrounded tells a landing by the
        // difference.
        wasGrounded = grounded;
        probeContacts();
        // Ground contact wins over a jump path, so a rocket still touching the road at the start
        // of a jump is steered as on the ground.
        if (tracker.path != nullptr && grounded == 0)
            steerJump();
        else if (grounded != 0)
            steerGrounded(dt);
        else
            steerInAir(dt);
        // The fall check comes after the move because it reads the air time that moveBody adds up.
        moveBody(dt);
        recoverFromFall();
        if (gateCooldown > 0.0f) {
            gateCooldown = qeMaxFloat(0.0f, gateCooldown - dt);
            // The clamp gives exactly 0 in the one frame the cooldown ends, so the reset runs once
            // per gate contact; later frames fail the outer test.
            if (gateCooldown == 0.0f)
                resetRiderToTrack(false);
        }
    } else {
        followNetworkState();
    }
    if (rider == nullptr)
        return;
    // Compares with last frame's state, so a respawn that lasts many frames is counted at its
    // start only.
    if (rider->trackProgress.isRespawning() && riderRespawning == 0 && system != nullptr)
        ++system->editRocketFigures().respawnsWhileRiding;
    riderRespawning = rider->trackProgress.isRespawning() ? 1 : 0;
    placeRider();
    if (isOwnedLocally())
        ramTouchingKarts();
    applyBoostStream();
    sendNetworkState(dt);
}

// Another machine's rocket is where its owner last said, carried on along its velocity; it
// neither falls nor steers here.
void BottleRocketPowerupComponent::followNetworkState()
{
    QeVector4 at, rows[3], moving;
    if (system == nullptr || !netFollower.follow(&at, rows, &moving, system->getRaceTime()))
        return;
    setPosition(at);
    side = rows[0];
    up = rows[1];
    forward = rows[2];
    velocity = moving;
}

void BottleRocketPowerupComponent::sendNetworkState(float dt)
{
    // Ownership is tested every frame, so a rocket this machine no longer owns stops sending by
    // itself.
    if (!isOwnedLocally()) {
        sendRate.deactivate();
        return;
    }
    sendRate.advance(dt);
    if (system == nullptr || !sendRate.isDue())
        return;
    const QeVector4 rows[3] = {side, up, forward};
    system->sendWeaponState(serial, axesNetState(getPosition(), rows, velocity, system->getRaceTime()));
    sendRate.setNormal();
}

// Casts the three probes down along the rocket's own up axis and derives from their hits whether
// it is grounded and which way the ground faces. Two contacts are needed to be grounded; hover may
// still take that back if the rocket is too high. Sticky and boost surfaces are noted even when
// they are not driveable.
void BottleRocketPowerupComponent::probeContacts()
{
    const ProjectileWorld* projectiles = world();
    sticky = 0;
    QeVector4 points[kProbes];
    QeVector4 normals[kProbes];
    uint32_t contacts = 0;
    const QeVector4 position = getPosition();
    for (uint32_t i = 0; i < kProbes; ++i) {
        const QeVector4& p = s_probes[i];
        const QeVector4 start = qeVec4AddPoint(
            position, qeVec4Add(qeVec4Scale(side, p.x), qeVec4Add(qeVec4Scale(up, p.y), qeVec4Scale(forward, p.z))));
        const QeVector4 end = qeVec4AddPoint(start, qeVec4Scale(up, -kProbeDepth));
        ProjectileRayHit hit;
        probeHit[i] = 0;
        if (projectiles == nullptr || !projectiles->castRayStatic(start, end, &hit))
            continue;
        if (hit.superSticky != 0)
            sticky = 1;
        if (hit.superBoost != 0)
            boostTimer = kBoostSeconds;
        if (hit.driveable != 0) {
            points[contacts] = hit.point;
            normals[contacts] = hit.normal;
            ++contacts;
            probeHit[i] = 1;
        }
    }
    tracker.deepProbe = sticky != 0;
    grounded = 1;
    if (contacts == 3) {
        // The plane through the three contacts smooths over bumps that a single normal would
        // follow. On level ground the probe order gives a cross product of (0, -3, 0), so the sign
        // test below is what turns the normal upwards.
        QeVector4 n = unitOr(qeVec3Cross(qeVec4Subtract(points[1], points[0]), qeVec4Subtract(points[2], points[0])), up);
        if (qeVec3Dot(n, up) < 0.0f)
            n = qeVec4Scale(n, -1.0f);
        groundNormal = n;
    } else if (contacts == 2) {
        groundNormal = unitOr(qeVec4Add(normals[0], normals[1]), up);
    } else if (contacts == 1) {
        groundNormal = unitOr(normals[0], up);
        // One contact gives a normal but no hold: the rocket is half over an edge and is steered
        // as in the air.
        grounded = 0;
    } else {
        grounded = 0;
        ProjectileRayHit hit;
        const QeVector4 end = qeVec4AddPoint(position, qeVec4Scale(up, -kNormalRay));
        if (projectiles != nullptr && projectiles->castRayStatic(position, end, &hit))
            groundNormal = unitOr(hit.normal, kWorldUp);
        else if (const TrackVolume* volume = currentVolume())
            groundNormal = unitOr(volume->getStartTransform().row[1], kWorldUp);
        else
            groundNormal = kWorldUp;
    }
    if (grounded != 0)
        hover();
}

void BottleRocketPowerupComponent::hover()
{
    const ProjectileWorld* projectiles = world();
    const QeVector4 position = getPosition();
    ProjectileRayHit hit;
    const QeVector4 end = qeVec4AddPoint(position, qeVec4Scale(up, -2.0f * kProbeDepth));
    // Stands in for a missed centre ray, for example over a gap that the outer probes straddle. It
    // lies exactly at hover height below, so the height test passes and the rocket stays about
    // where it is.
    QeVector4 ground = qeVec4AddPoint(position, qeVec4Scale(up, -kHoverHeight));
    if (projectiles != nullptr && projectiles->castRayStatic(position, end, &hit))
        ground = hit.point.toPoint();
    // Within the slack the rocket is set to hover height at once, which also ends its air time.
    // Higher up it counts as airborne even though probes touched, so it falls instead of being
    // snatched down.
    if (qeVec3Length(qeVec4Subtract(position, ground)) < kHoverHeight + kHoverSlack) {
        setPosition(qeVec4AddPoint(ground, qeVec4Scale(groundNormal, kHoverHeight)).toPoint());
        airTime = 0.0f;
    } else {
        grounded = 0;
    }
    // Side is rebuilt from the new normal and the old forward, then forward from both, which
    // leaves the three axes square again. Done in the other order, the old tilt would remain in
    // one of them.
    side = unitOr(qeVec3Cross(groundNormal, forward), side);
    forward = unitOr(qeVec3Cross(side, groundNormal), forward);
    up = groundNormal;
}

void BottleRocketPowerupComponent::steerGrounded(float dt)
{
    if (tuning.topSpeed > rideSpeed)
        rideSpeed += tuning.acceleration * dt;
    if (rideSpeed > tuning.topSpeed && boostTimer == 0.0f)
        rideSpeed = tuning.topSpeed;
    if (wasGrounded == 0) {
        // The pull belongs to the flight that has just ended. Left standing, it would be
        // subtracted from an unrelated velocity by the next steerInAir.
        correction = kZero;
        if (!tracker.joined)
            tracker.joinSpline(getTransform());
    }
    // While the hold timer runs the tracker is asked for speed 0, but it is still updated, so its
    // place on the spline stays current.
    tracker.update(getTransform(), holdTimer > 0.0f ? 0.0f : rideSpeed);
    const QeVector4 desired = tracker.desiredVelocity;
    const QeVector4 flatNow = qeVec4Subtract(velocity, along(velocity, up));
    const QeVector4 flatWanted = qeVec4Subtract(desired, along(desired, up));
    // The part along the ground closes a fixed share of the gap each frame, whatever dt is: from
    // 20 towards 30 with a blend of 0.1 gives 21. The part along the up axis is taken over whole
    // from the tracker.
    const QeVector4 flat = qeVec4Add(flatNow, qeVec4Scale(qeVec4Subtract(flatWanted, flatNow), kGroundBlend));
    velocity = qeVec4Add(flat, along(desired, up));
    velocity.w = 0.0f;
    turnToward(velocity, dt);
}

void BottleRocketPowerupComponent::steerInAir(float dt)
{
    if (tuning.topSpeed > rideSpeed)
        rideSpeed += tuning.acceleration * dt;
    if (rideSpeed > tuning.topSpeed && boostTimer == 0.0f)
        rideSpeed = tuning.topSpeed;
    tracker.update(getTransform(), holdTimer > 0.0f ? 0.0f : rideSpeed);
    // Last frame's pull is taken out before the new one goes in, so the pull never adds up over a
    // flight and gravity's share of the velocity stays untouched.
    velocity = qeVec4Subtract(velocity, correction);
    const float offSqr = tracker.sidewaysDistanceSqr;
    if (offSqr < kCloseToSpline) {
        correction = kZero;
    } else {
        // The pull grows with the squared distance from the spline: 5 m away gives 0.25 of the
        // full strength, 10 m gives 1, and it stays at 1 beyond. The minus sign turns the side
        // normal into a pull back to the spline.
        const float k = offSqr > kFullPull ? 1.0f : 0.01f * offSqr;
        correction = qeVec4Scale(tracker.sideNormal, -k * tuning.inAirCorrectionStrength);
        correction.w = 0.0f;
    }
    velocity = qeVec4Add(velocity, correction);
    velocity.w = 0.0f;
    turnToward(velocity, dt);
}

void BottleRocketPowerupComponent::steerJump()
{
    tracker.update(getTransform(), holdTimer > 0.0f ? 0.0f : rideSpeed);
    // The path's velocity replaces the rocket's entirely, and moveBody adds no gravity while a
    // path is set, so the flight keeps to the path.
    velocity = tracker.jumpVelocity;
    velocity.w = 0.0f;
}

// Turns the forward axis toward the heading's part square to the up axis, by a fraction of
// the way that grows with dt (straight interpolation once the two are almost one).
void BottleRocketPowerupComponent::turnToward(const QeVector4& heading, float dt)
{
    const QeVector4 flat = qeVec4Subtract(heading, along(heading, up));
    // A heading that runs almost along the up axis has no usable direction on the ground, so the
    // rocket keeps facing as it does.
    if (qeVec3Length(flat) < 1.0e-3f)
        return;
    const QeVector4 target = unitOr(flat, forward);
    // A frame of 1/60 s turns a sixth of the way; from 0.1 s on the whole turn is made at once and
    // never overshoots.
    const float fraction = qeMinFloat(1.0f, kTurnRate * dt);
    const float cosine = qeVec3Dot(target, forward);
    QeVector4 turned;
    if (cosine > kNearlyAligned) {
        turned = qeVec4Add(forward, qeVec4Scale(qeVec4Subtract(target, forward), fraction));
    } else {
        // The clamp keeps rounding from handing acos a value outside its range, which would give
        // NaN.
        const float angle = std::acos(qeMaxFloat(-1.0f, qeMinFloat(1.0f, cosine)));
        const float sine = std::sin(angle);
        // Weights for a turn at even angular speed: for 90 degrees and a fraction of 0.25 they are
        // about 0.924 and 0.383, which is 22.5 degrees along the arc.
        const float a = std::sin((1.0f - fraction) * angle) / sine;
        const float b = std::sin(fraction * angle) / sine;
        // With target and forward exactly opposed the sine is near 0 and the weights mean nothing,
        // so the target is taken directly.
        turned = sine > 1.0e-5f ? qeVec4Add(qeVec4Scale(forward, a), qeVec4Scale(target, b)) : target;
    }
    forward = unitOr(turned, forward);
    side = unitOr(qeVec3Cross(up, forward), side);
}

// In the air with no landing in reach (off the edge of the track): back on the track.
void BottleRocketPowerupComponent::recoverFromFall()
{
    // Ground contact, a jump path or a very short flight rearms the check, which otherwise runs
    // once per flight since it casts many rays.
    if (grounded != 0 || tracker.path != nullptr || airTime < kLandingStep) {
        landingChecked = 0;
        return;
    }
    if (landingChecked != 0)
        return;
    landingChecked = 1;
    QeMatrix4 landing;
    if (!predictLanding(&landing))
        resetRiderToTrack(true);
}

void BottleRocketPowerupComponent::moveBody(float dt)
{
    const bool flying = grounded == 0 && tracker.valid && tracker.path == nullptr;
    // Gravity enters the velocity before the step is taken from it, as predictLanding does with
    // its own steps, so both follow a similar arc.
    if (flying)
        velocity = qeVec4Add(velocity, QeVector4{0.0f, -kWorldGravity * tuning.gravityMultiplier * dt, 0.0f, 0.0f});
    // The time also runs during a jump path, so a rocket that leaves its path in mid-air may be
    // checked for a landing at once.
    if (grounded == 0)
        airTime += dt;
    QeVector4 step = qeVec4Scale(velocity, dt);
    const QeVector4 position = getPosition();
    ProjectileRayHit hit;
    const ProjectileWorld* projectiles = world();
    // A wall along the step: slide along it instead of passing through.
    if (projectiles != nullptr && qeVec3Length(step) > 0.0f &&
        projectiles->castRayStatic(position, qeVec4AddPoint(position, step), &hit) && hit.driveable == 0) {
        const QeVector4 n = hit.normal;
        // Takes out the whole part along the wall's normal: a step of (1, 0, 2) against a wall
        // facing (-1, 0, 0) becomes (0, 0, 2). Velocity loses the same part, or the rocket would
        // press into the wall again next frame. Hits on driveable ground are left to hover.
        step = qeVec4Subtract(step, along(step, n));
        velocity = qeVec4Subtract(velocity, along(velocity, n));
        velocity.w = 0.0f;
    }
    setPosition(qeVec4AddPoint(position, step).toPoint());
}

void BottleRocketPowerupComponent::placeRider()
{
    if (rider == nullptr)
        return;
    const QeMatrix4 at = getTransform();
    placeWeaponObject(parent, at);
    // The cork is placed only while it still belongs to this rocket, as it may have been handed to
    // another.
    if (cork != nullptr && cork->getRocket() == this)
        cork->placeModel();
    QeMatrix4 seat = at;
    // The kart hangs kRiderDrop below the rocket along the rocket's up axis and gets its full
    // velocity, so body and rocket move together between updates.
    seat.row[3] = qeVec4AddPoint(seat.row[3], qeVec4Scale(up, -kRiderDrop));
    moveKartBody(*rider, seat, velocity);
}

void BottleRocketPowerupComponent::ramTouchingKarts()
{
    const ProjectileWorld* projectiles = world();
    if (projectiles == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count = projectiles->queryOverlaps(getPosition(), kRocketSpacing, found, kMaxOverlaps);
    // The rider is tested on every pass because a reported hit may end this ride in the middle of
    // the loop.
    for (uint32_t i = 0; i < count && rider != nullptr; ++i) {
        if (found[i].kart != nullptr && found[i].kart != rider) {
            // The query radius is the wider rocket spacing, so a kart found by it may still be out
            // of ramming reach.
            if (qeVec3Length(qeVec4Subtract(found[i].position, getPosition())) <= kRamReach + RaceProjectileWorld::kKartReach)
                onCollisionKart(*found[i].kart);
        } else if (found[i].weapon != nullptr && found[i].weapon != this &&
                 found[i].weapon->getTypeInfo()->isA(&BottleRocketPowerupComponent::typeInfo))
            keepApartFrom(*static_cast<BottleRocketPowerupComponent*>(found[i].weapon));
    }
}

// Two rockets are solid to each other: each moves half the overlap apart, across the track,
// and loses its speed toward the other.
void BottleRocketPowerupComponent::keepApartFrom(const BottleRocketPowerupComponent& other)
{
    QeVector4 apart = qeVec4Subtract(getPosition(), other.getPosition());
    // Flattening the gap keeps the push on the road; rockets at different heights are moved
    // sideways and never lifted.
    apart = qeVec4Subtract(apart, along(apart, up));
    float distance = qeVec3Length(apart);
    if (distance < 1.0e-3f) {
        // Exactly on top of each other: the later rocket steps aside.
        apart = this < &other ? side : qeVec4Scale(side, -1.0f);
        distance = 0.0f;
    } else {
        apart = qeVec4Scale(apart, 1.0f / distance);
    }
    // With a spacing of 2 m and rockets 1.2 m apart the overlap is 0.8 m, and this rocket moves
    // 0.4 m away. The other makes its own move when it is updated by its owner.
    const float overlap = kRocketSpacing - distance;
    if (overlap <= 0.0f)
        return;
    setPosition(qeVec4AddPoint(getPosition(), qeVec4Scale(apart, 0.5f * overlap)).toPoint());
    // Negative when this rocket moves towards the other. Only that part is taken away, so speed
    // along the track and speed apart are kept.
    const float closing = qeVec3Dot(velocity, apart);
    if (closing < 0.0f)
        velocity = qeVec4Subtract(velocity, qeVec4Scale(apart, closing));
}

void BottleRocketPowerupComponent::onKartContact(Kart& kart, Kart& other)
{
    // A second way to a ram beside the overlap scan; onCollisionKart remembers the karts it hit,
    // so finding one both ways does not count twice.
    if (&kart == rider && &other != rider)
        onCollisionKart(other);
}

void BottleRocketPowerupComponent::onReleasePointReached(Kart&) {}

void BottleRocketPowerupComponent::followSpline(Kart& kart, const PathSpline* path, float time)
{
    // The test for the same path keeps a trigger touched over several frames from starting the
    // jump again.
    if (&kart != rider || path == nullptr || tracker.path == path || !isLive() || !isOwnedLocally())
        return;
    tracker.startPathFollow(path, time);
    if (system != nullptr)
        ++system->editRocketFigures().jumps;
}

bool BottleRocketPowerupComponent::hasHit(const Kart& kart) const
{
    for (uint32_t i = 0; i < hitKartCount && i < kMaxHitKarts; ++i)
        if (hitKarts[i] == &kart)
            return true;
    return false;
}

void BottleRocketPowerupComponent::onCollisionKart(Kart& kart)
{
    if (!isOwnedLocally() || !isLive() || rider == nullptr || &kart == rider)
        return;
    // Finished karts, karts already rammed in this ride and the rider's team mates are spared.
    if (kart.trackProgress.finished != 0 || hasHit(kart) || powerupKartsShareTeam(*rider, kart))
        return;
    // Recorded before the hit is reported, so a contact that arrives while the hit is handled
    // already finds the kart listed. The list lasts until the next launch or reset.
    if (hitKartCount < kMaxHitKarts)
        hitKarts[hitKartCount++] = &kart;
    reportHit(kart, kZero);
}

void BottleRocketPowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4&, uint32_t value)
{
    (void)value;
    sendWeaponHit(hitReport(victim, request));
    if (system != nullptr)
        ++system->editRocketFigures().rams;
}

void BottleRocketPowerupComponent::applyBoostStream()
{
    const PowerupUseRequest& request = getUseRequest();
    const float radius = tuning.boostStreamRadius;
    // The tuning holds the full opening of the cone in degrees: 60 becomes 30 to either side,
    // about 0.524 rad.
    const float halfAngle = tuning.boostStreamMaxAngle * 0.5f * kPi / 180.0f;
    const QeVector4 behind = qeVec4Scale(forward, -1.0f);
    for (uint32_t i = 0; i < request.targetCount; ++i) {
        Kart* kart = request.targets[i];
        if (kart == nullptr || kart == rider)
            continue;
        QeMatrix4 body;
        kart->getBodyTransform(&body);
        const QeVector4 apart = qeVec4Subtract(body.row[3].toPoint(), getPosition());
        const float distance = qeVec3Length(apart);
        // Drops a kart exactly at the rocket's position, which has no direction and would divide
        // by 0 below.
        if (!(distance < radius) || distance <= 0.0f)
            continue;
        // A kart 10 m behind and 2 m aside has a cosine of about 0.981, or 11.3 degrees, and is
        // inside a 60 degree cone.
        const float cosine = qeVec3Dot(apart, behind) / distance;
        if (std::acos(qeMaxFloat(-1.0f, qeMinFloat(1.0f, cosine))) <= halfAngle)
            kartApplyMaxSpeed(kart->locomotion, tuning.otherKartBoostFactor);
    }
}

void BottleRocketPowerupComponent::moveWithKart(const QeMatrix4& transform)
{
    const ProjectileWorld* projectiles = world();
    const QeVector4 kartUp = unitOr(transform.row[1], kWorldUp);
    const QeVector4 from = qeVec4AddPoint(transform.row[3].toPoint(), qeVec4Scale(kartUp, 0.5f));
    ProjectileRayHit hit;
    // The ray starts half a metre above the kart so that it does not begin below the road. With no
    // ground in reach the rocket keeps its transform, and the spline is joined from there.
    if (projectiles != nullptr && projectiles->castRayStatic(from, qeVec4AddPoint(from, qeVec4Scale(kartUp, -10.0f)), &hit)) {
        QeMatrix4 at;
        at.row[1] = unitOr(hit.normal, kartUp);
        at.row[0] = unitOr(qeVec3Cross(at.row[1], transform.row[2]), transform.row[0]);
        at.row[2] = unitOr(qeVec3Cross(at.row[0], at.row[1]), transform.row[2]);
        at.row[3] = qeVec4AddPoint(hit.point.toPoint(), qeVec4Scale(at.row[1], tuning.surfaceDistance));
        setTransform(at);
    }
    rideSpeed = tuning.topSpeed;
    tracker.joinSpline(getTransform());
    tracker.update(getTransform(), holdTimer > 0.0f ? 0.0f : rideSpeed);
    placeRider();
}

void BottleRocketPowerupComponent::onShortcutGateContact(const QeVector4& normal, float depth)
{
    if (!isOwnedLocally() || rider == nullptr)
        return;
    // Both kinds of rider are pushed out of the gate; only one outside the special wheel group
    // also starts the cooldown that ends in a track reset.
    const bool ghost = rider->physics.wheelGroup == KartPhysics::kSpecialWheelGroup;
    if (!ghost) {
        // Further contacts during the cooldown neither lengthen it nor repeat the fade, so a
        // rocket pressed against the gate is still reset in time.
        if (gateCooldown == 0.0f) {
            gateCooldown = kGateCooldown;
            ++gateFades;
            if (rider->isLocalHuman())
                kartSendTime(*rider, "SCREENFADE", kGateCooldown);
        }
        // Pushes a tenth further than the overlap, so a depth of 0.2 m moves it 0.22 m and it no
        // longer touches. This expects a unit normal that points out of the gate.
        setPosition(qeVec4AddPoint(getPosition(), qeVec4Scale(normal, depth * 1.1f)).toPoint());
        return;
    }
    setPosition(qeVec4AddPoint(getPosition(), qeVec4Scale(normal, depth * 1.1f)).toPoint());
}

void BottleRocketPowerupComponent::resetRiderToTrack(bool force)
{
    float distance = 0.0f;
    const QeMatrix4 at = getTransform();
    // A forced reset, and one already on the first main spline, puts the rocket back at its own
    // distance on the spline it follows.
    if (force || (tracker.splineKind == kTrackMain && tracker.splineIndex == 0)) {
        distance = tracker.distanceAlongSpline(at);
    } else {
        // Must be read before resetToMainSpline, since both the frame and the distance refer to
        // the tracker's current spline.
        const QeMatrix4 start = tracker.frameAtDistance(0.0f);
        const float covered = tracker.distanceAlongSpline(at);
        tracker.resetToMainSpline();
        const float startOnMain = tracker.distanceAlongSpline(start);
        // The way covered on the branch is scaled and added to where the branch starts on the main
        // spline: 40 m covered, a multiplier of 0.5 and a start at 300 m give 320 m.
        distance = covered * tuning.splineResetProjectMultiplier + startOnMain;
    }
    const QeMatrix4 frame = tracker.frameAtDistance(distance);
    ++riderResets;
    if (rider != nullptr) {
        rider->resetForRace(frame, true);
        rider->changeSuppressCount(false); // the reset cleared the ride's count
    }
    setTransform(frame);
    // Uses the up axis that setTransform has just taken from the frame, so the lift is square to
    // the road at the new place and not at the old one.
    setPosition(qeVec4AddPoint(frame.row[3].toPoint(), qeVec4Scale(up, kHoverHeight)).toPoint());
    velocity = qeVec4Scale(forward, rideSpeed);
    correction = kZero;
    // Without this the old air time would let recoverFromFall judge the fresh start as a long
    // fall.
    airTime = 0.0f;
    tracker.joinSpline(getTransform());
}

bool BottleRocketPowerupComponent::predictLanding(QeMatrix4* out)
{
    const ProjectileWorld* projectiles = world();
    // Starts above the rocket so that the first ray does not begin inside or below the ground.
    QeVector4 point = qeVec4AddPoint(getPosition(), qeVec4Scale(up, 1.5f));
    QeVector4 v = velocity;
    const QeVector4 g = {0.0f, -kWorldGravity * tuning.gravityMultiplier, 0.0f, 0.0f};
    const QeVector4 u = unitOr(velocity, forward);
    for (uint32_t step = 0; step < kLandingSteps; ++step) {
        v = qeVec4Add(v, qeVec4Scale(g, kLandingStep));
        const QeVector4 nextPoint = qeVec4AddPoint(point, qeVec4Scale(v, kLandingStep));
        ProjectileRayHit hit;
        // Only driveable ground counts as a landing; the arc goes on through other surfaces. Each
        // ray starts where the last one ended, so no gap is left between the steps.
        if (projectiles != nullptr && projectiles->castRayStatic(point, nextPoint, &hit) && hit.driveable != 0) {
            out->row[1] = kWorldUp;
            out->row[0] = qeVec3Cross(kWorldUp, u);
            out->row[2] = qeVec3Cross(out->row[0], kWorldUp);
            out->row[3] = hit.point.toPoint();
            // Counts two for each step, so a landing in the third step gives 6, and a miss gives
            // twice kLandingSteps. On a miss `out` is left unwritten.
            landingSteps = uint8_t(2 * (step + 1));
            return true;
        }
        point = nextPoint;
    }
    landingSteps = uint8_t(2 * kLandingSteps);
    return false;
}

void BottleRocketPowerupComponent::onKill()
{
    sendRate.deactivate();
    netFollower.reset();
    // Kept because freeRider clears the member, while the statistics and the driver reset below
    // still need the kart.
    Kart* kart = rider;
    dropCork();
    // The rocket is gone with its ride; its fields stay until the pool takes it back.
    placeWeaponObject(parent, weaponParkingTransform());
    // A launch without a user ends here, as it has nobody to set down and no dismount to count.
    if (kart == nullptr)
        return;
    // The parking above moved only the parent object. The rocket's own position and axes still
    // hold the place of the ride, and freeRider sets the kart down from them.
    freeRider();
    if (system != nullptr) {
        ++system->editRocketFigures().dismounts;
        system->editRocketFigures().noteDismount(*kart);
    }
    const KartModule* karts = kart->owner != nullptr ? kart->owner->getKartModule() : nullptr;
    // The driver is reset only for a kart with a valid place in the module, and after the kart is
    // free, so it starts anew from the set-down state.
    if (karts != nullptr && karts->indexOfKart(kart) < KartModule::kMaxKarts)
        kart->owner->resetDriverForKart(karts->indexOfKart(kart));
}

void BottleRocketPowerupComponent::onReset()
{
    sendRate.deactivate();
    netFollower.reset();
    // Must come before the transform and velocity are overwritten: freeRider reads both, and a
    // rider still mounted would otherwise be set down at the parking place.
    freeRider();
    dropCork();
    setTransform(weaponParkingTransform());
    placeWeaponObject(parent, getTransform());
    velocity = correction = kZero;
    timeLeft = rideSpeed = holdTimer = boostTimer = gateCooldown = airTime = 0.0f;
    hitKartCount = 0;
    waitsForLanding = 0;
    grounded = wasGrounded = 0;
    tracker.path = nullptr;
    tracker.freeSteering = false;
}

} // namespace game
