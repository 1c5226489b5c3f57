/*
 * Carries the shared life of a launched weapon: activation files it with its pool, setUseRequest
 * and the slot calls settle whose it is, start makes it active, and kill or returnToPool ends it.
 * Request and owner have to be in place before start, because the launch hook may read both, as
 * the energy projectile's does. The flags active and killQueued decide whether the weapon still
 * counts, and slotHeld whether its end is announced. Ground riding runs beside this: a carrier
 * reports moves through the listener interface and takeParentMove collects them.
 */
#include "gameplay/weapons/WeaponPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/weapons/DistanceEffectComponent.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponCleanup.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/physics/MoverTransformBroadcaster.h"

namespace game {

using namespace qevo;

void placeWeaponObject(QeGameComponent* object, const QeMatrix4& transform)
{
    if (object != nullptr && object->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        static_cast<QeWorldObjectComponent*>(object)->setWorldMatrix(&transform.row[0].x, nullptr);
}

QeMatrix4 weaponParkingTransform()
{
    QeMatrix4 parked;
    qeMatrixIdentity(&parked);
    parked.row[3] = QeVector4{9999.0f, 9999.0f, 9999.0f, 1.0f};
    return parked;
}

const QeObjectTypeInfo WeaponPowerupComponent::typeInfo("WeaponPUComp", "WeaponPowerupComponent",
                                                        &QeGameComponent::typeInfo);

const QeObjectTypeInfo* WeaponPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

WeaponPowerupComponent::~WeaponPowerupComponent()
{
    leaveGroundParent();
    releaseUseRequest();
}

void* WeaponPowerupComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The listener is a second base class, so its address differs from that of the component; the
    // cast applies the offset that a plain void* of this would lose.
    if (type == &IParentTransformListener::typeInfo)
        return static_cast<IParentTransformListener*>(this);
    return QeGameComponent::queryInterface(type);
}

void WeaponPowerupComponent::updateGroundAttachment(const ProjectileWorld* world)
{
    MoverTransformBroadcaster* candidate = nullptr;
    if (world != nullptr) {
        const QeVector4 up = attachmentUp();
        // A weapon at (10, 5, 3) with up (0, 1, 0) and a reach of 2 searches from (10, 5, 3) down
        // to (10, 3, 3).
        const QeVector4 start = position.toPoint();
        const QeVector4 end = {start.x - kGroundAttachReach * up.x, start.y - kGroundAttachReach * up.y,
                               start.z - kGroundAttachReach * up.z, 1.0f};
        candidate = world->findCarrier(start, end);
    }
    // An unchanged carrier returns here, which keeps the weapon from being added twice as a
    // listener.
    if (candidate == groundParent)
        return;
    leaveGroundParent();
    if (candidate != nullptr)
        candidate->addListener(this);
    groundParent = candidate;
}

void WeaponPowerupComponent::onParentTransformChanged(const QeMatrix4& previous, const QeMatrix4& current)
{
    parentMoved = 1;
    qeMatrixIdentity(&parentDelta);
    // A carrier going from y 2.0 to 2.5 gives a delta of 0.5 in y. Its rotation is left out, and a
    // later call replaces the delta instead of adding to it.
    parentDelta.row[3] = QeVector4{current.row[3].x - previous.row[3].x, current.row[3].y - previous.row[3].y,
                                   current.row[3].z - previous.row[3].z, 1.0f};
}

void WeaponPowerupComponent::leaveGroundParent()
{
    if (groundParent != nullptr)
        groundParent->removeListener(this);
    groundParent = nullptr;
}

void WeaponPowerupComponent::clearParentDelta()
{
    qeMatrixIdentity(&parentDelta);
}

QeVector4 WeaponPowerupComponent::takeParentMove()
{
    // Reading the move clears the flag, so a second call before the carrier moves again gets zero.
    // The w of 0 lets the result be added to a point without changing the point's w of 1.
    if (parentMoved == 0)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    parentMoved = 0;
    return QeVector4{parentDelta.row[3].x, parentDelta.row[3].y, parentDelta.row[3].z, 0.0f};
}

// What it rode is left when it ends, so a carrier never tells a parked weapon of its moves.
void WeaponPowerupComponent::endRiding()
{
    leaveGroundParent();
    attachToGround = 0;
    parentMoved = 0;
    clearParentDelta();
}

void WeaponPowerupComponent::releaseUseRequest()
{
    // Clearing the pointer afterwards pairs one release with one retain, however often the end
    // paths call this.
    if (heldRequest != nullptr)
        heldRequest->release();
    heldRequest = nullptr;
}

QEerrno WeaponPowerupComponent::onActivate()
{
    age = 0.0f;
    distanceEffect = parent != nullptr
                         ? static_cast<DistanceEffectComponent*>(parent->findComponent(&DistanceEffectComponent::typeInfo))
                         : nullptr;
    return system != nullptr ? system->addToPool(*this) : QE_OK;
}

QEerrno WeaponPowerupComponent::onDeactivate()
{
    if (distanceEffect != nullptr)
        distanceEffect->endTrail();
    distanceEffect = nullptr; // the object's components may go after this
    if (system != nullptr)
        system->removeFromPool(*this);
    return QE_OK;
}

void WeaponPowerupComponent::advance(float timeStep)
{
    age += timeStep;
    if (distanceEffect != nullptr)
        distanceEffect->update();
}

void WeaponPowerupComponent::setUseRequest(PowerupUseRequest& request)
{
    // Setting the request already held must not release it first: that could drop the last
    // reference before the new one is taken. A request without an allocator is not retained, and
    // heldRequest then stays null.
    if (&request != heldRequest) {
        releaseUseRequest();
        if (request.allocator != nullptr) {
            heldRequest = &request;
            request.retain();
        }
    }
    useRequest = request;
    useRequest.allocator = nullptr; // the copy is the weapon's own record, never counted
    useRequest.refCount = 0;
    ownerPlayer = request.userIndex;
    ownerPeer = request.peer;
}

void WeaponPowerupComponent::resetState()
{
    active = 0;
    killQueued = 0;
    onReset();
}

void WeaponPowerupComponent::start()
{
    // The weapon is already active and has its clean-up entry when onLaunch runs. The energy
    // projectile depends on that order, since its launch changes the entry's life through setLife.
    active = 1;
    age = 0.0f;
    killQueued = 0;
    WeaponCleanup* cleanup = system != nullptr ? system->getCleanup() : nullptr;
    if (cleanup != nullptr)
        cleanup->add(*this);
    onLaunch();
}

void WeaponPowerupComponent::releaseSlot()
{
    // The message needs the serial, so it goes out before the reset zeroes it. With slotHeld then
    // 0, a later kill or returnToPool sends nothing more.
    if (slotHeld != 0 && system != nullptr)
        system->sendWeaponReleased(ownerPeer, serial);
    resetSlotHandle();
}

void WeaponPowerupComponent::kill()
{
    // Tests active and not isLive, because a weapon with a queued kill no longer counts as live
    // but still has to be ended here.
    if (active == 0)
        return;
    releaseSlot();
    // Cleared before onKill, so a kill called from within the hook returns at once. The held
    // request is kept, which leaves it readable in the hook and until returnToPool.
    active = 0;
    killQueued = 0;
    onKill();
    endRiding();
    if (system != nullptr) {
        system->dropCameraFocus(*this);
        if (WeaponCleanup* cleanup = system->getCleanup())
            cleanup->remove(*this);
    }
}

void WeaponPowerupComponent::returnToPool()
{
    age = 0.0f;
    // After an ordinary kill the slot is already gone and this sends nothing. The request is let
    // go after the reset hook, which may still read it.
    releaseSlot();
    resetState();
    endRiding();
    releaseUseRequest();
    if (system != nullptr)
        system->dropCameraFocus(*this);
}

void WeaponPowerupComponent::assignSlotHandle()
{
    if (system == nullptr || !system->hasNetworkSession()) {
        resetSlotHandle();
        return;
    }
    // The use names the machine it came from; 0 is this one.
    if (ownerPeer == 0)
        ownerPeer = system->getLocalPeer();
    // In a session an ownerPeer of 0 has become the local peer by now, while a nonzero one stays,
    // so the pair of peer and serial names the weapon.
    serial = system->takeSerial();
    slotHeld = 1;
}

void WeaponPowerupComponent::setSlotHandle(uint32_t peer, uint32_t serialNumber)
{
    ownerPeer = peer;
    serial = serialNumber;
    // Held for another peer's weapon too, so kill calls sendWeaponReleased for it unless
    // resetSlotHandle ran before.
    slotHeld = 1;
}

const WeaponPowerupComponent* WeaponPowerupComponent::firstOfMeeting(const WeaponPowerupComponent& other) const
{
    if (other.kind == kWeaponSafetyCar)
        return nullptr;
    // Ages 3.0 against 1.0 put this weapon first; equal ages of 2.0 put the other first, and so
    // does a bottle rocket as the other, whatever the ages.
    const bool thisFirst = age > other.age && other.kind != kWeaponBottleRocket;
    const WeaponPowerupComponent& first = thisFirst ? *this : other;
    const WeaponPowerupComponent& second = thisFirst ? other : *this;
    return second.useRequest.user != nullptr ? &first : nullptr;
}

void WeaponPowerupComponent::onCollisionWeapon(WeaponPowerupComponent& other)
{
    const WeaponPowerupComponent* first = firstOfMeeting(other);
    if (first == nullptr || system == nullptr)
        return;
    // The user is known to be set, as firstOfMeeting returns null otherwise. The distance runs
    // from that user's kart to this weapon's position, whichever of the two is named first.
    const WeaponPowerupComponent& second = first == this ? other : *this;
    QeMatrix4 body;
    second.useRequest.user->getBodyTransform(&body);
    const QeVector4 apart = qeVec4Subtract(body.row[3], position);
    system->sendAttackDefended(first->useRequest.user, first->useRequest.kind, second.useRequest.user,
                               second.useRequest.kind, qeVec3Length(apart));
}

void WeaponPowerupComponent::reportHit(Kart& victim, const QeVector4& impact)
{
    if (system != nullptr)
        system->sendPowerupEffect(*this, victim, impact);
    else
        onHit(victim, heldRequest, impact, 0);
}

WeaponHitReport WeaponPowerupComponent::hitReport(Kart& victim, PowerupUseRequest* request) const
{
    // Counts on the shared request although the method is const: a request with 1 hit goes to 2
    // and the report says 2. Without a request the weapon's own copy supplies the facts and the
    // report says 1.
    if (request != nullptr)
        ++request->hitCount;
    const PowerupUseRequest& use = request != nullptr ? *request : useRequest;
    WeaponHitReport report;
    report.kind = use.kind;
    report.attacker = use.user;
    report.victim = &victim;
    report.hitCount = request != nullptr ? request->hitCount : 1;
    report.awardTime = use.awardTime;
    return report;
}

void WeaponPowerupComponent::sendWeaponHit(const WeaponHitReport& report)
{
    if (report.victim == nullptr || report.victim->owner == nullptr)
        return;
    // The braces zero the whole record, so fields not set below go out as 0.
    WeaponHitMessage hit{};
    hit.kind = report.kind;
    hit.attacker = report.attacker;
    hit.victim = report.victim;
    hit.detail = report.firedBackwards;
    hit.values[0] = report.hitCount;
    hit.values[1] = report.bounceCount;
    hit.amounts[0] = report.travelDistance;
    hit.amounts[1] = report.awardTime;
    // The last word stays 0: the kart module reads it as the victim's defence.
    report.victim->owner->sendMessage(&hit, "WEAPONHIT", sizeof hit);
}

bool WeaponPowerupComponent::isOwnedLocally() const
{
    return system == nullptr || system->isLocalPeer(ownerPeer);
}

} // namespace game
