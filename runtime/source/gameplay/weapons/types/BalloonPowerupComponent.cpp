/*
 * Runs one balloon from launch to kill. sendLaunchState draws a random target and hands it to
 * applyRemoteLaunch, which either hangs the balloon behind its user or starts it spreading; when
 * the hanging time is up, hangBehindUser sends a second state that releases it. The flags attached
 * and launched pick the motion in update, and with both 0 the balloon neither moves nor touches
 * anything. After the motion, checkOverlaps turns the first kart or weapon that matters into a
 * hit, a kill or both. The splat manager is told of launch, hit and kill, because it keeps a plain
 * pointer to the balloon.
 */
#include "gameplay/weapons/types/BalloonPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/types/BalloonSplatManager.h"
#include "gameplay/weapons/types/TrapSupport.h"
#include "gameplay/weapons/types/TrapTuning.h"
#include "kart/component/Kart.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kFullTurn = 6.2831855f;
constexpr uint32_t kSeedMix[3] = {0x9E3779B9u, 0x85EBCA6Bu, 0xC2B2AE35u};
const QeVector4 kXAxis = {1.0f, 0.0f, 0.0f, 0.0f};
const QeVector4 kZAxis = {0.0f, 0.0f, 1.0f, 0.0f};
// Lets tuning() return a reference without a weapons system, so its callers need no null check.
const BalloonTuning s_noTuning;

} // namespace

const QeObjectTypeInfo BalloonPowerupComponent::typeInfo("Balloon", "BalloonPowerupComponent",
                                                         &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* BalloonPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

BalloonPowerupComponent::BalloonPowerupComponent()
{
    kind = kWeaponBalloon;
}

const BalloonTuning& BalloonPowerupComponent::tuning() const
{
    return system != nullptr ? system->getTrapTuning().balloon : s_noTuning;
}

const ProjectileWorld* BalloonPowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

// Each balloon draws from its own generator, seeded from the race seed, its network serial and
// its place in the pool, never from the clock.
void BalloonPowerupComponent::seedForLaunch()
{
    const uint32_t raceSeed = system != nullptr ? system->getRaceSeed() : 1u;
    // The products may wrap, which is harmless in unsigned arithmetic. launchSounds is read here
    // before applyRemoteLaunch raises it, so the release of a group's first balloon draws from
    // another seed than its attached launch did.
    random.seed(raceSeed * kSeedMix[0] ^ serial * kSeedMix[1] ^ (handle + launchSounds) * kSeedMix[2]);
}

void BalloonPowerupComponent::onLaunch()
{
    // Both flags stay 0 until a launch state is applied, so an update that comes in between does
    // nothing.
    launched = 0;
    attached = 0;
    attachedTime = 0.0f;
    expandTime = 0.0f;
    if (system != nullptr && system->getSplatManager() != nullptr)
        system->getSplatManager()->track(*this);
}

void BalloonPowerupComponent::sendLaunchState(const QeVector4& origin, const QeVector4& direction, bool first,
                                              bool attachedNow)
{
    seedForLaunch();
    const QeVector4 d = normalisedVector(direction);
    // The angle is drawn before the distance, and an attached launch draws the angle alone.
    // Changing this order changes where the balloons of a given race seed land.
    const float angle = random.rangeFloat(0.0f, kFullTurn);
    const QeVector4 base = qeVec3Dot(d, kXAxis) == 1.0f ? qeVec3Cross(d, kZAxis) : qeVec3Cross(d, kXAxis);
    const QeVector4 across = normalisedVector(qeVec3RotateAbout(base, d, angle));
    QeVector4 target = origin.toPoint();
    // The distance is drawn along the radius and not over the area, so with an even draw half the
    // balloons of a 2 m group land within 1 m, a quarter of the disc.
    if (!attachedNow)
        target = trapPointAlong(origin, across, random.rangeFloat(0.0f, tuning().groupRadius));
    applyRemoteLaunch(origin, d, first, target, attachedNow);
}

void BalloonPowerupComponent::applyRemoteLaunch(const QeVector4& origin, const QeVector4& direction, bool first,
                                                const QeVector4& target, bool attachedNow)
{
    const BalloonTuning& values = tuning();
    setPosition(origin.toPoint());
    launchDirection = normalisedVector(direction);
    expandTime = 0.0f;
    // Only spread counts this down, so the user's immunity stays whole while the balloon hangs and
    // is set anew at the release. An attach time of 1 s leaves the user immune for 1.5 s after it.
    ownerGraceTime = values.groupAttachedTimer + kImmunityBeyondAttach;
    startOrientation = trapOrientationOf(rows);
    const QeVector4 s = normalisedVector(qeVec4Subtract(target, origin));
    // Side is square to both the up axis and the way to the target, which makes the forward row
    // below point outwards: up y and a target along z give side x and forward z.
    const QeVector4 side = normalisedVector(qeVec3Cross(launchDirection, s));
    endOrientation = startOrientation;
    // A target with no sideways part, as in an attached launch, gives no side axis; the end
    // orientation then stays the start one and the blend in spread turns nothing.
    if (qeVec3Length(side) > 0.0f) {
        const QeVector4 endRows[3] = {side, launchDirection, normalisedVector(qeVec3Cross(side, launchDirection))};
        endOrientation = trapOrientationOf(endRows);
    }
    if (first) {
        ++launchSounds;
        if (system != nullptr)
            ++system->editTrapFigures().balloonLaunchSounds;
    }
    // Returns before launched is set, so update takes the hanging branch; the target and velocity
    // follow with the release.
    if (attachedNow) {
        attached = 1;
        attachedTime = 0.0f;
        return;
    }
    spreadTarget = target.toPoint();
    // A zero spread time completes the spread at once.
    const float duration = values.groupExpandDuration;
    // A constant velocity that covers the way in the spread time: 3 m in 0.5 s gives 6 m/s.
    expandVelocity = duration > 0.0f ? qeVec4Scale(qeVec4Subtract(spreadTarget, origin), 1.0f / duration)
                                     : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (!(duration > 0.0f)) {
        setPosition(spreadTarget);
        trapOrientationRows(endOrientation, rows);
    }
    launched = 1;
}

void BalloonPowerupComponent::endSpread()
{
    const float duration = tuning().groupExpandDuration;
    // Moving the clock past the duration makes spread return early from now on. launched stays 1,
    // so the resting balloon still scans for karts and weapons.
    if (expandTime <= duration)
        expandTime = duration + 1.0f;
}

void BalloonPowerupComponent::update(float dt)
{
    if (launched == 0 && attached == 0)
        return;
    // Only the owner moves the balloon, but other machines scan a released one too, because
    // onCollisionKart leaves a hit to the machine that drives the kart.
    if (isOwnedLocally()) {
        if (launched != 0)
            spread(dt);
        else
            hangBehindUser(dt);
    }
    if (launched != 0 || attachedTime > kAttachedScanDelay)
        checkOverlaps();
}

void BalloonPowerupComponent::hangBehindUser(float dt)
{
    const Kart* user = getUseRequest().user;
    if (user == nullptr)
        return;
    const BalloonTuning& values = tuning();
    attachedTime += dt;
    QeMatrix4 kart;
    trapKartFrame(*user, &kart);
    setPosition(trapPointAlong(kart.row[3], normalisedVector(kart.row[2]), -values.groupAttachedOffset));
    for (uint32_t i = 0; i < 3; ++i)
        rows[i] = normalisedVector(kart.row[i]);
    if (attachedTime >= values.groupAttachedTimer) {
        attached = 0;
        // The kart's up axis is the launch direction, so the disc lies parallel to the kart's
        // floor. `first` is false to keep the launch sound from counting twice.
        sendLaunchState(getPosition(), rows[1], false, false);
    }
}

// The spread moves the balloon until its time is up or it touches the track's geometry.
void BalloonPowerupComponent::spread(float dt)
{
    // Stands before the early return so that the user's immunity also runs out on a balloon that
    // already rests.
    ownerGraceTime = qeMaxFloat(ownerGraceTime - dt, 0.0f);
    const float duration = tuning().groupExpandDuration;
    expandTime += dt;
    // Past the duration the balloon rests where its last step left it. The test also keeps a zero
    // duration from reaching the division below.
    if (expandTime > duration)
        return;
    const QeVector4 from = getPosition();
    const QeVector4 to = trapPointAlong(from, expandVelocity, dt);
    ProjectileRayHit hit;
    const ProjectileWorld* queries = world();
    // The blocked step is not taken, so the balloon stays on the near side of what it touched.
    if (queries != nullptr && queries->castRayStatic(from, to, &hit)) {
        endSpread();
        return;
    }
    setPosition(to);
    trapOrientationRows(trapBlendOrientation(startOrientation, endOrientation, expandTime / duration), rows);
}

void BalloonPowerupComponent::checkOverlaps()
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count = queries->queryOverlaps(getPosition(), tuning().physRadius, found, kMaxOverlaps);
    const Kart* user = getUseRequest().user;
    for (uint32_t i = 0; i < count && isActive(); ++i) {
        if (Kart* kart = found[i].kart) {
            // Skipped karts do not end the scan: a later entry may still be a kart that can be hit
            // or a weapon.
            if (kart->rocketRide != 0 || kart->stateMachine.isGhosted() || (kart == user && ownerGraceTime > 0.0f))
                continue;
            onCollisionKart(*kart);
            return;
        }
        WeaponPowerupComponent* other = found[i].weapon;
        if (other != nullptr && other != this && other->isActive() && other->isOwnedLocally() && meetWeapon(*other))
            return;
    }
}

// Projectiles and traps burst the balloons around them and end; heavier weapons end the balloon.
// True when this balloon is gone.
bool BalloonPowerupComponent::meetWeapon(WeaponPowerupComponent& other)
{
    switch (other.kind) {
    case kWeaponRicochetProjectile:
    case kWeaponHomingProjectile:
    case kWeaponEnergyProjectile:
    case kWeaponBubbleTrap:
        // The balloons are popped around the other weapon's position, not this one's, so this
        // balloon may lie outside popRadius and live on; hence the return value asks isActive
        // instead of being fixed.
        onCollisionWeapon(other);
        if (system != nullptr && system->getSplatManager() != nullptr)
            system->getSplatManager()->popBalloonsNear(other.getPosition());
        other.kill();
        return !isActive();
    case kWeaponSafetyCar:
    case kWeaponBounce:
    case kWeaponBottleRocket:
        // Here the other weapon carries on and only this balloon ends.
        onCollisionWeapon(other);
        kill();
        return true;
    default:
        return false; // balloons, rain clouds and anything beyond the pools
    }
}

// The machine that drives the kart decides; a DRS boost pops the balloon without a hit.
void BalloonPowerupComponent::onCollisionKart(Kart& kart)
{
    if (!kart.locallyDriven)
        return;
    if (kart.activeDrs == nullptr)
        reportHit(kart, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    kill();
}

void BalloonPowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                    uint32_t value)
{
    (void)direction, (void)value;
    WeaponHitReport report = hitReport(victim, request);
    sendWeaponHit(report);
    if (system != nullptr && system->getSplatManager() != nullptr)
        system->getSplatManager()->onKartHit(victim);
}

void BalloonPowerupComponent::onKill()
{
    if (system != nullptr) {
        ++system->editTrapFigures().balloonsPopped;
        // The list must lose its pointer before this object is used again. This call comes in the
        // middle of popBalloonsNear when a burst ends the balloon.
        if (system->getSplatManager() != nullptr)
            system->getSplatManager()->forget(*this);
    }
    attached = 0;
    launched = 0;
}

void BalloonPowerupComponent::onReset()
{
    attached = 0;
    launched = 0;
    attachedTime = 0.0f;
    expandTime = 0.0f;
}

} // namespace game
