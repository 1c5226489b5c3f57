// The hat's states: the flight onto a kart, worn, the throw-off arc and the wait on the ground.
#include "gameplay/race/HatComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_values/GameValue.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <algorithm>
#include <cstring>

namespace game {

using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// Runs a hat as a state machine: update moves it and asks the pickup system for changes, while
// take, throwOff, drop and despawn carry them out. The usual round is ground, flying, worn, thrown
// off and ground again, with kNotInPlay outside it. Hat and kart point at each other through
// wearer and carriedHat, so both ends must be set and cleared together. The track's hat list is
// joined on reaching the ground and left when the hat is taken or goes out of play.
float clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

float distanceSquared(const QeVector4& a, const QeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

HatValues HatValues::read()
{
    HatValues v;
    v.transitionTime = getGameFloat("hats.transitionTime");
    v.attachedScale = getGameFloat("hats.attached_scale");
    v.groundScale = getGameFloat("hats.ground_scale");
    v.offset[0] = getGameFloat("hats.offsetX");
    v.offset[1] = getGameFloat("hats.offsetY");
    v.offset[2] = getGameFloat("hats.offsetZ");
    v.bottleOffset[0] = getGameFloat("hats.bottleOffsetX");
    v.bottleOffset[1] = getGameFloat("hats.bottleOffsetY");
    v.bottleOffset[2] = getGameFloat("hats.bottleOffsetZ");
    v.dropTime = getGameFloat("hats.drop.time");
    v.dropHeight = getGameFloat("hats.drop.height");
    v.dropMinDistance = getGameFloat("hats.drop.min_distance");
    v.dropMaxDistance = getGameFloat("hats.drop.max_distance");
    v.dropAngleFromForwards = getGameFloat("hats.drop.angle_from_forwards");
    v.groundOffset = getGameFloat("hats.ground_offset");
    v.minDroppedTime = getGameFloat("hats.min_dropped_time");
    v.particleEffectOffsetY = getGameFloat("hats.particle_effect_offset_y");
    v.ejectVelocity = getGameFloat("hats.ejectVelocity");
    v.fallenRespawnTime = getGameFloat("hats.fallen_respawn_time");
    v.minRepickupTime = getGameFloat("hats.min_repickup_time");
    v.defaultRespawnTime = getGameFloat("hats.default_respawn_time");
    v.defaultAttachedTime = getGameFloat("hats.default_attached_time");
    v.takeRadius = getGameFloat("hats.radius");
    return v;
}

const qevo::QeObjectTypeInfo HatComponent::typeInfo("Hat", "Hat", &QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* HatComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* HatComponent::queryInterface(const qevo::QeObjectTypeInfo* type)
{
    // The cast matters because ISpawnable is one of several bases and may lie at another address
    // than the component; the caller must treat the void pointer as an ISpawnable.
    return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : nullptr;
}

qevo::QEerrno HatComponent::onActivate()
{
    if (parent != nullptr)
        spawnable = static_cast<SpawnableObjectComponent*>(parent->findComponent(&SpawnableObjectComponent::typeInfo));
    return qevo::QE_OK;
}

qevo::QEerrno HatComponent::onDeactivate()
{
    // Must come before wearer is cleared, since it goes through wearer to undo the kart's link to
    // this hat.
    leaveWearer();
    wearer = nullptr;
    state = kNotInPlay;
    spawnable = nullptr;
    leaveTrackSpace(findRaceTrackSpace());
    if (system != nullptr)
        system->removeHat(*this);
    return qevo::QE_OK;
}

void HatComponent::onSpawn()
{
    if (spawnable == nullptr)
        return;
    QeMatrix4 at;
    std::memcpy(&at, spawnable->spawnTransform, sizeof(at));
    // Set before spawnAt, which hands the hat to the system through addHat, so the id is already
    // in place there.
    objectId = spawnable->sequence;
    spawnAt(at, 0.0f);
}

void HatComponent::onPark()
{
    // After despawn the hat is already out of play when its spawner parks it, and this test keeps
    // it from leaving twice.
    if (state != kNotInPlay)
        leavePlay();
}

void HatComponent::spawnAt(const QeMatrix4& at, float groundTime)
{
    transform = at;
    startTransform = at;
    targetTransform = at;
    wearer = nullptr;
    timer = groundTime;
    // A ground time of 0 means no limit. The flag is needed because the timer reads 0 both for a
    // hat without a limit and for one whose time has run out.
    groundTimed = groundTime > 0.0f ? 1 : 0;
    transitionTimer = 0.0f;
    scale = system != nullptr ? system->getHatValues().groundScale : 1.0f;
    state = kOnGround;
    if (system != nullptr)
        system->addHat(*this);
    placeObject();
    listOnGround();
}

void HatComponent::listOnGround()
{
    // Joins with the position in transform, so the hat must already be where it is going to lie.
    TrackSpace* space = findRaceTrackSpace();
    joinTrackSpace(space, transform.row[3], space);
}

void HatComponent::despawn()
{
    // Play is left first, so the state is already kNotInPlay when the spawner is told and a park
    // that follows finds nothing to undo.
    leavePlay();
    returnToSpawner();
}

void HatComponent::leavePlay()
{
    leaveWearer();
    wearer = nullptr;
    state = kNotInPlay;
    leaveTrackSpace(findRaceTrackSpace());
    if (system != nullptr)
        system->forgetHat(*this);
}

// The spawner parks a finished object at its next update and may place it again.
void HatComponent::returnToSpawner()
{
    if (spawnable != nullptr && spawnable->state == SpawnableObjectComponent::kSpawned)
        spawnable->finish();
}

void HatComponent::update(float dt)
{
    if (system == nullptr || state == kNotInPlay)
        return;
    const HatValues& values = system->getHatValues();
    // The timer runs in every state in play, so the flight onto the kart uses up worn time: 10 s
    // of wear with a 0.5 s flight leaves about 9.5 s on the kart.
    timer = std::max(0.0f, timer - dt);
    switch (state) {
    case kFlying:
        updateFlying(dt, values);
        break;
    case kWorn:
        // A false result means the system has just been asked to remove or respawn the hat, so the
        // frame ends without placing the object again.
        if (!updateWorn(values))
            return;
        break;
    case kThrownOff:
        updateThrownOff(dt, values);
        break;
    default:
        if (!updateOnGround(values))
            return;
        break;
    }
    placeObject();
}

QeMatrix4 HatComponent::seatOn(const Kart& kart) const
{
    const HatValues* values = system != nullptr ? &system->getHatValues() : nullptr;
    // The offset is in the kart's own space and turns with it; without a system the seat is the
    // kart's transform itself.
    const float* offset = values == nullptr ? nullptr : (kart.bottleRocket != nullptr ? values->bottleOffset : values->offset);
    QeMatrix4 seat = kart.kartTransform;
    if (offset != nullptr)
        seat.row[3] = qevo::qeMatrixTransformPoint(kart.kartTransform, QeVector4{offset[0], offset[1], offset[2], 1.0f});
    return seat;
}

void HatComponent::updateFlying(float dt, const HatValues& values)
{
    transitionTimer += dt;
    // A transition time of 0 or less would divide by zero or run backwards, so the flight then
    // counts as complete.
    const float t = values.transitionTime > 0.0f ? clamp01(transitionTimer / values.transitionTime) : 1.0f;
    scale = values.attachedScale * t + values.groundScale * (1.0f - t);
    // The start stays fixed while the seat is worked out afresh each frame, so the hat homes in on
    // a kart that keeps moving.
    if (wearer != nullptr)
        qevo::qeMatrixLerp(&transform, startTransform, seatOn(*wearer), t);
    if (transitionTimer > values.transitionTime) {
        state = kWorn;
        transitionTimer = 0.0f;
        if (wearer != nullptr)
            startTransform = wearer->kartTransform;
    }
}

// False when the step stops: the worn time is over and the hat leaves the kart.
bool HatComponent::updateWorn(const HatValues&)
{
    if (wearer != nullptr)
        transform = seatOn(*wearer);
    // A network client keeps the hat seated after the time is up and makes no request itself.
    if (timer > 0.0f || system->isNetworkClient())
        return true;
    if (wearer != nullptr && wearer->carriedHat.carrying != 0)
        system->requestHatRemoval(*this, *wearer);
    return false;
}

void HatComponent::updateThrownOff(float dt, const HatValues& values)
{
    transitionTimer += dt;
    const float t = values.dropTime > 0.0f ? clamp01(transitionTimer / values.dropTime) : 1.0f;
    qevo::qeMatrixLerp(&transform, startTransform, targetTransform, t);
    // The lerp rewrites the whole transform first, so the height does not add up over frames. With
    // dropHeight 2, t = 0.25 lifts the hat by 1.5, t = 0.5 by 2, and both ends by 0.
    transform.row[3].y += values.dropHeight * 4.0f * t * (1.0f - t); // a parabola through both ends
    scale = values.groundScale * t + values.attachedScale * (1.0f - t);
    if (t >= 1.0f) {
        // Worn time left over carries on to the ground, but never less than the minimum: 3 s left
        // with a minimum of 5 gives 5, and 8 s left stays 8.
        timer = std::max(timer, values.minDroppedTime);
        groundTimed = 1;
        transitionTimer = 0.0f;
        state = kOnGround;
        // Listed only now, when t is 1 and the transform is the landing spot.
        listOnGround();
    }
}

// False when the step stops: the time on the ground is over.
bool HatComponent::updateOnGround(const HatValues& values)
{
    if (groundTimed != 0 && timer <= 0.0f && !system->isNetworkClient()) {
        system->requestHatRespawn(*this);
        return false;
    }
    KartModule* module = system->getKartModule();
    // Squared to match distanceSquared, which saves a root per kart: a radius of 3 compares
    // against 9.
    const float reach = values.takeRadius * values.takeRadius;
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i) {
        Kart* kart = module->getKart(i);
        if (kart == nullptr || !PickupComponentBase::isKartEligible(*kart) || kart->carriedHat.carrying != 0)
            continue;
        if (distanceSquared(kart->kartTransform.row[3], transform.row[3]) <= reach) {
            system->requestHatTake(*this, *kart);
            // One request a frame: of several karts in reach, the lowest slot gets it, not the
            // nearest.
            break;
        }
    }
    return true;
}

bool HatComponent::take(Kart& kart, float attachedTime)
{
    // Checked here as well as in updateOnGround, since the hat may have been taken or the kart
    // given another hat between the request and the decision.
    if (state != kOnGround || kart.carriedHat.carrying != 0)
        return false;
    state = kFlying;
    leaveTrackSpace(findRaceTrackSpace());
    wearer = &kart;
    transitionTimer = 0.0f;
    timer = attachedTime;
    startTransform = transform;
    kart.carriedHat.carrying = 1;
    kart.carriedHat.hat = this;
    // Sent after both links are set, so receivers find the kart already carrying this hat.
    sendReceived(kart, nullptr, 1, 0);
    return true;
}

bool HatComponent::throwOff(Kart* attacker, const QeMatrix4& target)
{
    if (wearer == nullptr || (state != kFlying && state != kWorn))
        return false;
    // The reference keeps the kart at hand for the message; wearer is cleared further down.
    Kart& kart = *wearer;
    state = kThrownOff;
    transitionTimer = 0.0f;
    startTransform = kart.kartTransform;
    targetTransform = target;
    // Sent before leaveWearer, so the kart still carries the hat while the message goes out. The
    // timer is left alone, for the landing to use what remains.
    sendReceived(kart, attacker, 0, 1);
    leaveWearer();
    wearer = nullptr;
    return true;
}

bool HatComponent::drop()
{
    if (wearer == nullptr || (state != kFlying && state != kWorn))
        return false;
    // Must precede despawn, which clears the wearer the message names.
    sendReceived(*wearer, nullptr, 0, 0);
    despawn();
    return true;
}

void HatComponent::leaveWearer()
{
    // The kart's link is cleared only while it names this hat, so a hat the kart has since taken
    // is not lost.
    if (wearer != nullptr && wearer->carriedHat.hat == this) {
        wearer->carriedHat.carrying = 0;
        wearer->carriedHat.hat = nullptr;
    }
}

void HatComponent::sendReceived(Kart& kart, Kart* other, uint8_t taken, uint8_t thrown)
{
    // Counted apart from the message, so the tally is kept even when there is no message bus.
    if (system != nullptr)
        system->countHatReceived(taken, thrown);
    HatReceivedMessage message = {{0, 0}, &kart, other, taken, thrown};
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, "HATRECEIVED", sizeof(message));
}

void HatComponent::placeObject()
{
    qevo::QeWorldObjectComponent* object = findComponentTransform(*this);
    if (object == nullptr)
        return;
    QeMatrix4 scaled = transform;
    // Only the axes are scaled, because scaling row 3 would move the hat. The work is done on a
    // copy, so the scale does not build up in transform from frame to frame.
    for (uint32_t r = 0; r < 3; ++r)
        scaled.row[r] = qevo::qeVec4Scale4(transform.row[r], scale);
    object->setWorldMatrix(&scaled.row[0].x, nullptr);
}

static RaceComponentFactory<HatComponent, RaceSystemPickup> s_factory("Hat");

qevo::QEerrno registerHatComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                   RaceSystemPickup* system)
{
    return registerRaceComponent(list, pool, s_factory, system);
}

} // namespace game
