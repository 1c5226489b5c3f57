// The cork: riding its rocket, the glide step, its overlap test and hits.
#include "gameplay/weapons/types/CorkPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "game_values/GameValue.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/types/BottleRocketPowerupComponent.h"
#include "kart/component/Kart.h"
#include "kart/component/KartEffectModels.h"
#include "kart/module/KartGameServices.h"

namespace game {

using namespace qevo;

namespace {

// The w of 0 marks a direction, so this serves as velocity or hit direction and never as a
// position, which needs a w of 1.
const QeVector4 kZero = {0.0f, 0.0f, 0.0f, 0.0f};
const QeVector4 kParking = {9999.0f, 9999.0f, 9999.0f, 1.0f};

// A vector of length 1e-6 or less returns the fallback instead of being divided by almost zero;
// the glide relies on this when the cork has not moved or two axes line up. The result's w is
// forced to 0, but the fallback comes back untouched, so callers pass one that is already a unit
// direction.
QeVector4 unitOr(const QeVector4& v, const QeVector4& fallback)
{
    const float length = qeVec3Length(v);
    return length > 1.0e-6f ? qeVec4Scale(QeVector4{v.x, v.y, v.z, 0.0f}, 1.0f / length) : fallback;
}

} // namespace

const QeObjectTypeInfo CorkPowerupComponent::typeInfo("Cork", "CorkPowerupComponent", &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* CorkPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

CorkPowerupComponent::CorkPowerupComponent()
{
    // The cork shares the rocket's kind, so code that tells weapons apart by kind, such as the oil
    // splat's overlap test, treats a cork like a rocket.
    kind = kWeaponBottleRocket;
}

const ProjectileWorld* CorkPowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

void CorkPowerupComponent::onLaunch()
{
    spawnModel();
    state = kAttached;
    netFollower.reset();
    glideSpeed = getGameValue("weapon.cork.glideSpeed")->asFloat();
    hoverHeight = getGameValue("weapon.cork.hoverHeight")->asFloat();
    velocity = kZero;
    grounded = 0;
}

// The axes go back to the world's so that no old orientation shows. placeModel uses them only
// while no rocket is set or the state is not kAttached, so a caller must clear one of these first
// or the model lands on the rocket.
void CorkPowerupComponent::park()
{
    setPosition(kParking);
    side = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    up = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    forward = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
    placeModel();
}

// Once per cork: a spawned object lives until the cork's own object deactivates.
void CorkPowerupComponent::spawnModel()
{
    const Kart* user = getUseRequest().user;
    KartModelSpawner* spawner = user != nullptr && user->owner != nullptr ? user->owner->getModelSpawner() : nullptr;
    // A model from an earlier launch is kept, so a pooled cork spawns once and later launches skip
    // the rest.
    if (modelObject != nullptr || spawner == nullptr)
        return;
    const KartModelDescription desc = {kModelTemplate, hashStringMd5(kModel), 0, 0};
    QeModelComponent* model = nullptr;
    // A failed spawn leaves the pointer null, so placeModel and releaseModel do nothing and the
    // next launch tries again.
    if (spawner->spawnModelObject(desc, &modelObject, &model) != QE_OK || modelObject == nullptr) {
        modelObject = nullptr;
        return;
    }
    // The spawner is remembered because the model must go back to the one that made it, whoever
    // the user is by then.
    modelSpawner = spawner;
    placeWeaponObject(modelObject->root, weaponParkingTransform()); // spawned at the origin
}

// Both onDeactivate and the destructor call this. Clearing the pointers makes the second call do
// nothing, so the model is not despawned twice.
void CorkPowerupComponent::releaseModel()
{
    if (modelObject != nullptr && modelSpawner != nullptr)
        modelSpawner->despawnModelObject(modelObject);
    modelObject = nullptr;
    modelSpawner = nullptr;
}

QEerrno CorkPowerupComponent::onDeactivate()
{
    releaseModel();
    return WeaponPowerupComponent::onDeactivate();
}

void CorkPowerupComponent::placeModel()
{
    if (modelObject == nullptr)
        return;
    QeMatrix4 at;
    // Negating side and forward while keeping up is a half turn about up: side (1,0,0) and forward
    // (0,0,1) become (-1,0,0) and (0,0,-1). Flipping only one of them would mirror the model.
    if (rocket != nullptr && state == kAttached) {
        at = rocket->getTransform();
        at.row[0] = qeVec4Scale(at.row[0], -1.0f);
        at.row[2] = qeVec4Scale(at.row[2], -1.0f);
    } else {
        at.row[0] = side;
        at.row[1] = up;
        at.row[2] = forward;
        at.row[3] = getPosition().toPoint();
    }
    placeWeaponObject(modelObject->root, at);
}

// Attached, the cork sits on the rocket's tail facing backwards.
void CorkPowerupComponent::followRocket()
{
    const QeMatrix4 carrier = rocket->getTransform();
    setPosition(carrier.row[3].toPoint());
    side = qeVec4Scale(carrier.row[0], -1.0f);
    up = carrier.row[1];
    forward = qeVec4Scale(carrier.row[2], -1.0f);
}

// An attached cork copies the rocket's transform on every machine and needs no network state. Once
// released, the owner simulates it and the others follow received states. The overlap test comes
// after the move so that it uses this frame's position. If it kills the cork, onKill has reset
// state and rocket, so the send is switched off and the model is placed at parking.
void CorkPowerupComponent::update(float dt)
{
    if (rocket == nullptr) {
        park();
        return;
    }
    if (state == kAttached) {
        followRocket();
        groundNormal = up;
    } else if (state == kReleased && isOwnedLocally()) {
        glide(dt);
    } else if (state == kReleased) {
        followNetworkState();
    }
    if (isOwnedLocally() && isLive())
        checkOverlaps();
    sendNetworkState(dt);
    placeModel();
}

void CorkPowerupComponent::followNetworkState()
{
    // With no system or no state to follow, the cork keeps its last transform. The rows arrive as
    // side, up, forward, the order in which sendNetworkState packs them.
    QeVector4 at, rows[3], moving;
    if (system == nullptr || !netFollower.follow(&at, rows, &moving, system->getRaceTime()))
        return;
    previousPosition = getPosition();
    setPosition(at);
    side = rows[0];
    up = rows[1];
    forward = rows[2];
    velocity = moving;
}

// Only a released cork's flight goes out, from its owning machine.
void CorkPowerupComponent::sendNetworkState(float dt)
{
    // Switching the rate off here means that each new release starts it afresh through the
    // activation below.
    if (state != kReleased || !isOwnedLocally() || !isLive()) {
        sendRate.deactivate();
        return;
    }
    if (!sendRate.isActive())
        sendRate.activate();
    sendRate.advance(dt);
    if (system == nullptr || !sendRate.isDue())
        return;
    const QeVector4 rows[3] = {side, up, forward};
    system->sendWeaponState(serial, axesNetState(getPosition(), rows, velocity, system->getRaceTime()));
    sendRate.setNormal();
}

// The order matters: the travel direction needs previousPosition from the last step, so it is read
// before being overwritten. On the first step after launch grounded is 0, so forward is used
// instead.
void CorkPowerupComponent::glide(float dt)
{
    const ProjectileWorld* projectiles = world();
    const QeVector4 p = getPosition();
    const QeVector4 d = grounded != 0 ? unitOr(qeVec4Subtract(p, previousPosition), forward) : forward;
    // Both probes start level with the cork, one metre ahead and one behind, and reach 1.5 hover
    // heights down its own up axis. With a hoverHeight of 0.4 they find ground up to 0.6 m below.
    const QeVector4 probeDown = qeVec4Scale(up, -kProbeReach * hoverHeight);
    ProjectileRayHit front;
    ProjectileRayHit rear;
    const QeVector4 ahead = qeVec4AddPoint(p, d);
    const QeVector4 behind = qeVec4Subtract(p, d).toPoint();
    frontContact = projectiles != nullptr && projectiles->castRayStatic(ahead, qeVec4AddPoint(ahead, probeDown), &front) ? 1 : 0;
    rearContact = projectiles != nullptr && projectiles->castRayStatic(behind, qeVec4AddPoint(behind, probeDown), &rear) ? 1 : 0;
    // This ray runs from 5 m above to 5 m below a point 5 m ahead, so it finds rising as well as
    // falling ground. On a miss the target lies straight ahead.
    const QeVector4 lookFrom = qeVec4AddPoint(p, qeVec4Add(qeVec4Scale(d, kLookAhead), qeVec4Scale(up, kLookAhead)));
    const QeVector4 lookTo = qeVec4AddPoint(p, qeVec4Add(qeVec4Scale(d, kLookAhead), qeVec4Scale(up, -kLookAhead)));
    ProjectileRayHit look;
    if (projectiles != nullptr && projectiles->castRayStatic(lookFrom, lookTo, &look))
        targetPoint = qeVec4AddPoint(look.point.toPoint(), qeVec4Scale(up, hoverHeight));
    else
        targetPoint = qeVec4AddPoint(p, qeVec4Scale(forward, kLookAhead));
    const QeVector4 toTarget = unitOr(qeVec4Subtract(targetPoint, p), forward);
    velocity = qeVec4Scale(toTarget, glideSpeed);
    previousPosition = p;
    grounded = frontContact != 0 && rearContact != 0 ? 1 : 0;
    heading = d;
    // The cork moves only when both probes touch; otherwise its position stays, though velocity
    // still holds the glide speed. The two normals are averaged by normalising their sum.
    if (grounded != 0) {
        groundNormal = unitOr(qeVec4Add(front.normal, rear.normal), up);
        groundPoint = qeVec4Scale(qeVec4Add(front.point.toPoint(), rear.point.toPoint()), 0.5f);
        setPosition(qeVec4AddPoint(p, qeVec4Scale(toTarget, glideSpeed * dt)).toPoint());
    } else {
        groundNormal = up;
    }
    // Forward stays exact and up gives way: side is taken from the ground normal and forward, then
    // up is rebuilt from forward and side so that the three axes are perpendicular again.
    up = groundNormal;
    forward = heading;
    side = unitOr(qeVec3Cross(up, forward), side);
    up = unitOr(qeVec3Cross(forward, side), up);
}

void CorkPowerupComponent::checkOverlaps()
{
    const ProjectileWorld* projectiles = world();
    if (projectiles == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count = projectiles->queryOverlaps(getPosition(), kSolidRadius, found, kMaxOverlaps);
    const Kart* user = getUseRequest().user;
    for (uint32_t i = 0; i < count; ++i) {
        Kart* kart = found[i].kart;
        // Finished karts, the user during the grace time and the rocket's rider are passed over.
        // The first kart left ends the cork, so the loop stops there.
        if (kart == nullptr || kart->trackProgress.finished != 0)
            continue;
        if (kart == user && ownerGraceTime > 0.0f)
            continue;
        // Its rocket's rider rides with it.
        if (rocket != nullptr && kart == rocket->getRider())
            continue;
        onCollisionKart(*kart);
        return;
    }
}

void CorkPowerupComponent::onCollisionKart(Kart& kart)
{
    // The state is saved first because kill() leads to onReset, which sets it to kPooled. A cork
    // touched while still attached ends without reporting a hit.
    const int32_t wasState = state;
    kill();
    // The hittable test reads the other way round from the other weapons' (kept as designed).
    if (wasState == kReleased && kart.locallyDriven && kart.canBeHit == 0)
        reportHit(kart, kZero);
}

bool CorkPowerupComponent::mayBeEvicted() const
{
    // The pool may take the cork when it has no rocket, when that rocket now carries another cork,
    // or when the rocket is no longer live.
    return rocket == nullptr || rocket->getCork() != this || !rocket->isLive();
}

void CorkPowerupComponent::onPhysicsContact()
{
    if (isOwnedLocally() && state == kReleased)
        kill();
}

void CorkPowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4&, uint32_t)
{
    sendWeaponHit(hitReport(victim, request));
    kill();
}

void CorkPowerupComponent::onKill()
{
    onReset();
}

void CorkPowerupComponent::onReset()
{
    sendRate.deactivate();
    netFollower.reset();
    // The rocket and state are cleared before park(), because placeModel would otherwise put the
    // model on the rocket instead of at the parking position.
    rocket = nullptr;
    state = kPooled;
    velocity = kZero;
    previousPosition = kParking;
    grounded = frontContact = rearContact = 0;
    park();
}

} // namespace game
