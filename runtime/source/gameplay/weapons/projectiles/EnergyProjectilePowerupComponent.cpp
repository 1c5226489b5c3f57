/*
 * Flies an energy bubble that launches shockwaves on contact or on request. The launch sets its
 * pose and speed from the user's kart; after that the owning machine steers, moves and tests it
 * and sends its state, while other machines follow the states received. Head-on walls, karts and
 * the "USEWHILESTUCK" message all lead to burst, which kills the bubble once its bursts are spent.
 * Most steps share the flight record, and since a step may end the bubble, callers test isActive
 * again before going on.
 */
#include "gameplay/weapons/projectiles/EnergyProjectilePowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "game_event_structure/Player.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponCleanup.h"
#include "gameplay/weapons/WeaponKindTuning.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileAim.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/RicochetTuning.h"
#include "gameplay/weapons/types/ShockwavePowerupComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"


namespace game {

using namespace qevo;

namespace {

const char* const kUseWhileStuck = "USEWHILESTUCK";
const QeVector4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};
const QeVector4 kSkyLift = {0.0f, 100.0f, 0.0f, 0.0f};
// Returned by the accessors below when there is no system, so they can hand out a reference in
// either case.
const RicochetTuning s_noTuning;
const WeaponKindTuning s_noKindTuning;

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

void playKartCue(Kart* kart, uint32_t cue)
{
    // Karts without a local human player get no cue, so callers may pass a null kart or one driven
    // elsewhere.
    if (isLocalPlayerKart(kart) && kart->owner != nullptr)
        kart->owner->playHudCue(*kart->getPlayer(), cue, EnergyProjectilePowerupComponent::kCueArgument);
}

} // namespace

const QeObjectTypeInfo EnergyProjectilePowerupComponent::typeInfo(
    "EnergyPUComp", "EnergyProjectilePowerupComponent", &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* EnergyProjectilePowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

EnergyProjectilePowerupComponent::EnergyProjectilePowerupComponent()
{
    kind = kWeaponEnergyProjectile;
}

EnergyProjectilePowerupComponent::~EnergyProjectilePowerupComponent()
{
    // The subscription is bound to this object, so it has to go before the object does.
    leaveStuckMessages();
}

// The bus leaves the id as it was, so it is cleared here for the next launch to subscribe again.
void EnergyProjectilePowerupComponent::leaveStuckMessages()
{
    if (stuckSubscription.id == 0)
        return;
    stuckSubscription.cancel();
    stuckSubscription.id = 0;
}

const RicochetTuning& EnergyProjectilePowerupComponent::tuning() const
{
    return system != nullptr ? system->getRicochetTuning() : s_noTuning;
}

const WeaponKindTuning& EnergyProjectilePowerupComponent::kindTuning() const
{
    return system != nullptr ? system->getKindTuning() : s_noKindTuning;
}

const ProjectileWorld* EnergyProjectilePowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

void EnergyProjectilePowerupComponent::playUserCue(uint32_t cue) const
{
    playKartCue(getUseRequest().user, cue);
}

// Reads trackingMode for the offset and speed for the velocity, so onLaunch settles both before
// calling it.
void EnergyProjectilePowerupComponent::placeAtLaunch(const Kart& user)
{
    const RicochetTuning& values = tuning();
    QeMatrix4 body;
    user.getBodyTransform(&body);
    const QeVector4 up = normalisedVector(asDirection(body.row[1]));
    const QeVector4 forward = normalisedVector(asDirection(body.row[2]));
    const float along = trackingMode != 0 ? values.offsetZRear : values.offsetZFront;
    flight.position = pointAlong(pointAlong(body.row[3], up, values.offsetY), forward, along);
    flight.orientation =
        normalisedQuaternion(qeQuaternionFromAxes(normalisedVector(asDirection(body.row[0])), up, forward));
    QeVector4 aimed;
    // The aim direction is used when the kart has one; otherwise the bubble leaves along the
    // kart's forward axis.
    flight.velocity = qeVec4Scale(kartAimDirection(user, &aimed) ? aimed : forward, speed);
}

void EnergyProjectilePowerupComponent::onLaunch()
{
    const PowerupUseRequest& request = getUseRequest();
    Kart* user = request.user;
    const uint32_t bits = user != nullptr ? user->teamModifierBits : 0;
    const RicochetTuning& values = tuning();
    spline.reset();
    spline.referenceSpeed = values.maxSpeedLimit;
    thrust.speed = values.maxSpeedLimit;
    // Thrust borrows the probes of this bubble's own flight record, so both live equally long.
    thrust.probeSet = &flight.probes;
    // Tracking needs the user's modifier bit and a launch variant that is neither the alternative
    // nor the forwards one.
    trackingMode = (bits & kTrackingBit) != 0 && request.launchVariant != kFireAlternative &&
                           request.launchVariant != kFireForwards
                       ? 1
                       : 0;
    // Set before markUserFiring, which copies burstsLeft to the kart.
    burstsMade = 0;
    burstsLeft = (bits & kMultiBurstBit) != 0 ? kMultiBursts : 1;
    nearCount = 0;
    if (isOwnedLocally()) {
        GameMessageBus* bus = GameMessageBus::get();
        // A nonzero id means the bubble still listens; subscribing again would reuse a record
        // already in use.
        if (bus != nullptr && stuckSubscription.id == 0) {
            stuckSubscription.bind<EnergyProjectilePowerupComponent, &EnergyProjectilePowerupComponent::onUseWhileStuck>(
                this);
            bus->subscribe(kUseWhileStuck, &stuckSubscription);
        }
        if (user != nullptr)
            markUserFiring(*user);
        playUserCue(kCueLaunch);
    }
    // A tracking bubble lives out its own lifetime instead of its kind's active life.
    if (trackingMode != 0 && system != nullptr && system->getCleanup() != nullptr)
        system->getCleanup()->setLife(*this, kindTuning().trackingLifetime);
    flightTime = 0.0f;
    fade = 0.0f;
    ownerGraceTime = values.startCooldown;
    speed = 0.0f;
    const float kartSpeed = user != nullptr ? user->getSpeed() : 0.0f;
    if (trackingMode != 0)
        speed = kindTuning().speedStarting;
    else if (user != nullptr)
        speed = kLaunchSpeedFactor * user->getTopSpeedFactor();
    // A kart rolling backwards does not slow the shot: with a base of 30, a kart speed of 12 gives
    // 42 and one of -5 leaves 30.
    if (values.speedAddKartSpeed && kartSpeed > 0.0f)
        speed += kartSpeed;
    flight.verticalSpeed = 0.0f;
    flight.inContact = 0;
    if (user != nullptr)
        placeAtLaunch(*user);
    // Not a point the bubble has flown through: the previous position starts 100 units straight
    // above, so a launch at y 2 has it at y 102.
    skyPoint = pointAlong(flight.position, kSkyLift, 1.0f);
    flight.previousPosition = skyPoint;
    // The base class keeps its own position, from which meetings are measured, so it is brought
    // into step after the flight position changes.
    setPosition(flight.position);
    launchPoint = flight.position;
    const ProjectileWorld* queries = world();
    // Comes after placeAtLaunch because the spline is attached by the bubble's launch pose.
    // Without a system or world the track is null.
    spline.attachToTrack(queries != nullptr ? queries->getTrack() : nullptr, flight.position, flight.orientation);
    netFollower.reset();
    if (isOwnedLocally())
        sendRate.activate();
    // The effect set is bound before the start below, which plays from it.
    if (system != nullptr)
        effects.bind(system->getEffects(), kindTuning().purpleBubble);
    effects.start(flight.position, flight.orientation);
}

void EnergyProjectilePowerupComponent::onUseWhileStuck(const GameMessageHeader* record)
{
    const Kart* user = getUseRequest().user;
    // The size is checked before the record is read as a KartMessage. A full record naming another
    // kart is dropped; a null or shorter one carries no kart and is taken as meant for this
    // bubble.
    if (record != nullptr && record->size >= sizeof(KartMessage) &&
        reinterpret_cast<const KartMessage*>(record)->kart != user)
        return;
    if (!isLive() || !isOwnedLocally())
        return;
    playUserCue(kCueBurstAsked);
    // Stays set through the kill and is cleared by onReset.
    firedFromStuck = 1;
    burst(true);
}

void EnergyProjectilePowerupComponent::update(float dt)
{
    // A bubble owned elsewhere is moved by received states alone. It still scans: kart contacts
    // are refused in onCollisionKart, but meetings with weapons owned on this machine are resolved
    // here.
    if (!isOwnedLocally()) {
        if (system != nullptr && netFollower.follow(flight, system->getRaceTime()))
            setPosition(flight.position);
        scanOverlaps();
    } else {
        localUpdate(dt);
        // The local step may have killed the bubble, which has then given up its serial and has no
        // state left to send.
        if (isActive())
            sendNetworkState(dt);
    }
    // The kill has already stopped the effects, so an ended bubble must not move them.
    if (isActive())
        effects.follow(flight.position, flight.orientation);
}

void EnergyProjectilePowerupComponent::localUpdate(float dt)
{
    const ProjectileWorld* queries = world();
    // False means the flight state is no longer finite. The bubble ends here, before bad numbers
    // reach the steering or the network.
    if (queries != nullptr && !updateProjectileFlight(flight, tuning().flight, *queries, dt)) {
        qeTraceChannel("GAME", "Energy: flight state not finite, projectile ended\n");
        kill();
        return;
    }
    motionStep(dt);
    if (!isActive())
        return;
    // Measured from the launch height and not from the ground below: were the depth 50, a bubble
    // launched at y 10 would end below y -40.
    if (flight.position.y < launchPoint.y - kFallenDepth) {
        if (system != nullptr)
            ++system->editProjectileFigures().endedFallen;
        kill();
        return;
    }
    // Runs after the move so that contacts are tested where the bubble now is. A contact can kill
    // it, hence the test that follows.
    scanOverlaps();
    if (!isActive())
        return;
    warnNearKarts();
    // Counted down after the scan, so this frame's contacts used the old value. The clamp to
    // exactly 0 matters, because scanOverlaps compares the grace time with 0.0f.
    ownerGraceTime = qeMaxFloat(ownerGraceTime - dt, 0.0f);
}

void EnergyProjectilePowerupComponent::motionStep(float dt)
{
    const RicochetTuning& values = tuning();
    const WeaponKindTuning& kinds = kindTuning();
    const ProjectileWorld* queries = world();
    QeVector4 side, up, forward;
    projectileAxes(flight.orientation, &side, &up, &forward);
    QeVector4 velocity;
    thrust.probeSet = &flight.probes;
    // A tracking bubble gathers speed from its pushes up to a cap, while the other kind keeps its
    // launch speed and takes only its direction from the steering.
    if (trackingMode != 0) {
        thrust.speed = values.maxSpeedLimit;
        thrust.steer(kinds.steering, dt, flight.position, flight.orientation, flight.velocity, true);
        spline.speed = values.maxSpeedLimit;
        spline.update(kinds.steering, kinds.cornering, queries != nullptr ? queries->getTrack() : nullptr, queries,
                      thrust, dt, flight.position, flight.orientation, flight.velocity, flight.inContact != 0);
        flightTime += dt;
        // Eases from 0 to 1 over kFadeTime with flat ends: a quarter of the way gives 0.15625,
        // halfway gives 0.5, and later times stay at 1.
        const float c = qeMinFloat(flightTime / kFadeTime, 1.0f);
        fade = 3.0f * c * c - 2.0f * c * c * c;
        // A bubble moving against its own forward axis is pushed backwards, so the push adds to
        // its motion instead of braking it.
        const float s = qeVec3Dot(flight.velocity, forward) < 0.0f ? -1.0f : 1.0f;
        velocity = qeVec4Add(flight.velocity, qeVec4Scale(qeVec4Add(qeVec4Scale(forward, kAxisPush * s),
                                                                    qeVec4Scale(normalisedVector(spline.output), kTrackPush)),
                                                          dt));
        const float b = spline.cornerModifier;
        // Blends the cap by the corner modifier: 1 gives the full limit and 0 the corner speed.
        // With a corner speed of 20, a limit of 40 and a modifier of 0.25, the cap is 15 + 10 =
        // 25.
        const float cap = (1.0f - b) * kCornerSpeed + values.maxSpeedLimit * b;
        if (qeVec3Length(velocity) > cap)
            velocity = qeVec4Scale(normalisedVector(velocity), cap);
    } else {
        thrust.speed = speed;
        thrust.steer(kinds.steering, dt, flight.position, flight.orientation, flight.velocity, true);
        velocity = qeVec4Scale(normalisedVector(thrust.output.velocity), speed);
    }
    // Added after the speed is capped or set, so neither cuts the force that holds the bubble at
    // its height above the surface.
    if (flight.inContact != 0)
        velocity = qeVec4Add(velocity, projectileHoverForce(flight.probes, up, values.flight.contactRearDepth,
                                                            values.stickyTargetHeight, kinds.homingStickyPower));
    // A refused velocity ends the bubble before the wall test and the position update could use
    // it.
    if (!moveProjectileFlight(flight, velocity, dt)) {
        qeTraceChannel("GAME", "Energy: velocity not finite, projectile ended\n");
        kill();
        return;
    }
    // Tests the stretch just flown, from the previous position to the new one. The base position
    // is set afterwards, so it includes a correction made by a wall.
    findWallContact(flight.previousPosition);
    setPosition(flight.position);
}

void EnergyProjectilePowerupComponent::findWallContact(const QeVector4& from)
{
    const ProjectileWorld* queries = world();
    ProjectileContact wall;
    // Results other than a wall are ignored here; without a world there is nothing to test.
    if (queries != nullptr && isActive() &&
        findProjectileStepContact(flight, *queries, from, tuning().radiusTerrain, &wall) == kStepWall)
        onBodyContact(wall);
}

void EnergyProjectilePowerupComponent::onBodyContact(const ProjectileContact& contact)
{
    // Driveable surfaces are left to the hover force and do not make the bubble bounce or burst.
    if (!isActive() || !isOwnedLocally() || contact.driveable != 0)
        return;
    const QeVector4 n = normalisedVector(asDirection(contact.normal));
    const ProjectileWallTouch touch = deflectProjectileOffWall(flight, n, contact.depth, kBurstAngle);
    // A bubble already moving away from the wall has dealt with it, so it is neither counted as a
    // bounce nor burst.
    if (touch == kWallTouchLeaving)
        return;
    if (system != nullptr)
        ++system->editProjectileFigures().bounces;
    if (touch == kWallTouchHeadOn) {
        // Pushed out first because burst places the shockwave at the flight position, which would
        // otherwise lie inside the wall.
        pushProjectileOutOfWall(flight, n, contact.depth);
        setPosition(flight.position);
        burst(false);
        return;
    }
    // A glancing touch slides it off along the wall.
    setPosition(flight.position);
    // The wall has changed the course since the last state was sent, so the next one is marked
    // urgent.
    sendRate.setUrgent();
}

ShockwavePowerupComponent* EnergyProjectilePowerupComponent::burst(bool sendVelocity)
{
    // A bubble that is over, or queued to die in this step, makes no wave.
    if (!isLive())
        return nullptr;
    ShockwavePowerupComponent* wave = nullptr;
    if (system != nullptr) {
        // Without a held request the launch works on a local copy, because the weapon's own record
        // is const here. With one, the wave shares the counted request.
        PowerupUseRequest copy = getUseRequest();
        PowerupUseRequest& request = getHeldRequest() != nullptr ? *getHeldRequest() : copy;
        // Lets scanOverlaps recognise the wave as this bubble's own and fly on through it.
        request.sourceObject = this;
        ++system->editProjectileFigures().energyBursts;
        wave = static_cast<ShockwavePowerupComponent*>(system->launchWeapon(kWeaponBounce, request));
    }
    if (wave != nullptr) {
        QeMatrix4 here;
        here.row[0] = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        projectileAxes(flight.orientation, &here.row[0], &here.row[1], &here.row[2]);
        here.row[3] = flight.position;
        wave->standAt(here);
        // The velocity is announced only if the wave accepted it, so other machines are not told
        // of one it does not use.
        if (sendVelocity && wave->setVelocity(flight.velocity) && system != nullptr)
            system->sendWeaponVector(*wave, flight.velocity);
    }
    const Kart* user = getUseRequest().user;
    const bool multiBurst = user != nullptr && (user->teamModifierBits & kMultiBurstBit) != 0;
    // With kMultiBursts at 3, the first burst leaves 2, the second leaves 1, and the third falls
    // through to the kill. A burst counts even when no wave could be launched.
    if (multiBurst && burstsMade < kMultiBursts - 1) {
        ++burstsMade;
        burstsLeft = kMultiBursts - burstsMade;
        if (markedUser != nullptr)
            markedUser->driverFiring.burstsLeft = burstsLeft;
        return wave;
    }
    ++burstsMade;
    burstsLeft = 0;
    if (markedUser != nullptr)
        markedUser->driverFiring.state = kPoseLastBurst;
    kill();
    return wave;
}

bool EnergyProjectilePowerupComponent::isNear(const Kart& kart) const
{
    for (uint32_t i = 0; i < nearCount; ++i)
        if (nearKarts[i] == &kart)
            return true;
    return false;
}

// The square of the burst's reach is compared with the plain distance, as the game always did:
// karts somewhat beyond twice the radius are warned too.
void EnergyProjectilePowerupComponent::warnNearKarts()
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return;
    const PowerupUseRequest& request = getUseRequest();
    const float r = kindTuning().shockwave.values.maxLow;
    // An r of 1.5 gives a reach of 9, so a kart closer than 9 units is warned, although twice the
    // radius is 3.
    const float reach = (2.0f * r) * (2.0f * r);
    // Looks at the targets named in the use request, not at every kart near the bubble; empty
    // entries are skipped.
    for (uint32_t i = 0; i < request.targetCount && i < PowerupUseRequest::kMaxTargets; ++i) {
        Kart* kart = request.targets[i];
        if (kart == nullptr)
            continue;
        QeMatrix4 body;
        QeVector4 velocity;
        queries->getKartMotion(*kart, &body, &velocity);
        const float d = qeVec3Length(asDirection(qeVec4Subtract(body.row[3], flight.position)));
        if (reach > d) {
            // Raised for karts already warned as well as new ones. This class lowers it again in
            // clearUserMarks.
            if (markedUser != nullptr)
                markedUser->energyNear = 1;
            if (isNear(*kart))
                continue;
            if (nearCount >= kMaxNearKarts) {
                qeTraceChannel("GAME", "Energy: near-kart list full, warning dropped\n");
                continue;
            }
            // A kart hears its cue when it comes within reach, not on each frame spent there. The
            // user hears one when the list goes from empty to one kart.
            playKartCue(kart, kCueKartWarned);
            if (nearCount == 0)
                playUserCue(kCueFirstWarned);
            nearKarts[nearCount++] = kart;
            continue;
        }
        for (uint32_t j = 0; j < nearCount; ++j) {
            if (nearKarts[j] != kart)
                continue;
            // Closes the gap so that the first nearCount entries stay in use: removing A from A,
            // B, C leaves B, C, null. A kart that comes back is then new and is warned again.
            for (uint32_t k = j + 1; k < nearCount; ++k)
                nearKarts[k - 1] = nearKarts[k];
            nearKarts[--nearCount] = nullptr;
            if (nearCount == 0)
                playUserCue(kCueLastWarnedGone);
            break;
        }
    }
}

void EnergyProjectilePowerupComponent::scanOverlaps()
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count = queries->queryOverlaps(flight.position, tuning().radiusKart, found, kMaxOverlaps);
    // The liveness test stops the loop once a contact has ended the bubble, so one bubble does not
    // act on what is left of the list.
    for (uint32_t i = 0; i < count && isLive(); ++i) {
        if (found[i].kart != nullptr) {
            Kart& kart = *found[i].kart;
            // Ghosted karts are passed through, and so is the bubble's own user until the grace
            // time has run out.
            if (kart.stateMachine.isGhosted() || (&kart == getUseRequest().user && ownerGraceTime != 0.0f))
                continue;
            onCollisionKart(kart);
            continue;
        }
        WeaponPowerupComponent* other = found[i].weapon;
        // Weapons owned by another machine are skipped, as are dying ones and those hiding from
        // scans.
        if (other == nullptr || other == this || !other->isLive() || !other->isOwnedLocally() ||
            !other->isVisibleToOverlaps())
            continue;
        switch (other->kind) {
        case kWeaponBalloon:
            break; // the balloon decides its own meetings
        case kWeaponBounce:
            // Its own bursts leave it flying; another wave ends it.
            if (other->getUseRequest().sourceObject != this)
                kill();
            break;
        // These three end the bubble and are left untouched by it.
        case kWeaponSafetyCar:
        case kWeaponRainCloud:
        case kWeaponBottleRocket:
            kill();
            break;
        // Ricochet, homing, energy and bubble trap weapons end up here. The meeting is reported
        // while both are still live, then both are killed.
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

void EnergyProjectilePowerupComponent::onCollisionKart(Kart& kart)
{
    if (!isLive() || !isOwnedLocally())
        return;
    if (system != nullptr)
        ++system->editProjectileFigures().kartContacts;
    // The hit goes out before the burst, whose kill would give up the bubble's serial. A kart that
    // cannot be hit still sets off the burst.
    if (kart.canBeHit != 0)
        reportHit(kart, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    burst(true);
}

void EnergyProjectilePowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                             uint32_t value)
{
    (void)direction, (void)value;
    // Confirmed hits may arrive without a request; the bubble's own copy of the use then supplies
    // the launch variant.
    const PowerupUseRequest& use = request != nullptr ? *request : getUseRequest();
    WeaponHitReport report = hitReport(victim, request);
    // The alternative launch counts as backwards here, the same as the explicit backwards one.
    report.firedBackwards = use.launchVariant == kFireAlternative || use.launchVariant == kFireBackwards ? 1 : 0;
    sendWeaponHit(report);
    QeMatrix4 kart;
    victim.getBodyTransform(&kart);
    effects.playOnKart(kEffectTransition, kart);
}

void EnergyProjectilePowerupComponent::applyNetState(const network::NetMotionState& state)
{
    netFollower.addState(state);
}

void EnergyProjectilePowerupComponent::sendNetworkState(float dt)
{
    sendProjectileStateWhenDue(system, serial, flight, sendRate, dt);
}

void EnergyProjectilePowerupComponent::forgetNearKarts()
{
    // The pointers are cleared along with the count, so a pooled bubble keeps no karts from an
    // earlier race.
    for (Kart*& kart : nearKarts)
        kart = nullptr;
    nearCount = 0;
}

void EnergyProjectilePowerupComponent::markUserFiring(Kart& user)
{
    // Takes the marks off a kart still marked from before, since markedUser can remember just one.
    clearUserMarks();
    user.driverFiring.state = kPoseFiring;
    user.driverFiring.poseOn = 1;
    user.driverFiring.burstsLeft = burstsLeft;
    user.energyFiring = 1;
    markedUser = &user;
}

// Only the kart this bubble marked is touched: a parked bubble's old request may name a kart
// that is gone.
void EnergyProjectilePowerupComponent::clearUserMarks()
{
    if (markedUser == nullptr)
        return;
    // Puts the pose and both energy flags back to rest. Clearing markedUser at the end makes a
    // repeated call, from onKill and then onReset, do nothing.
    markedUser->driverFiring.state = kPoseFiring;
    markedUser->driverFiring.poseOn = 0;
    markedUser->driverFiring.burstsLeft = 0;
    markedUser->energyFiring = 0;
    markedUser->energyNear = 0;
    markedUser = nullptr;
}

void EnergyProjectilePowerupComponent::onKill()
{
    clearUserMarks();
    effects.stop();
    leaveStuckMessages();
    // Counted here and not in onReset, so a bubble that is killed and then returned to the pool
    // counts once.
    if (system != nullptr)
        ++system->editProjectileFigures().ended;
    sendRate.deactivate();
    netFollower.reset();
    forgetNearKarts();
    spline.reset();
}

void EnergyProjectilePowerupComponent::onReset()
{
    // Repeats the clean-up of onKill because returnToPool can reset a bubble that was not killed
    // first; the marks and the subscription would otherwise outlast the flight.
    clearUserMarks();
    effects.stop();
    leaveStuckMessages();
    sendRate.deactivate();
    netFollower.reset();
    forgetNearKarts();
    spline.reset();
    flight.verticalSpeed = 0.0f;
    firedFromStuck = 0;
}

} // namespace game
