// The power-up system: factories, awards, the in-use list, cooldowns and release.
#include "gameplay/powerups/PowerupSystem.h"

#include "base/core/memory/QePoolNew.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/powerups/PowerupKinds.h"
#include "gameplay/powerups/types/PowerupTypeTeleport.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// The order the factories are made in.
const uint32_t s_factoryOrder[kPowerupKindCount] = {0, 1, 2, 7, 8, 3, 4, 5, 6, 12, 9, 10, 11, 13, 14, 15, 16, 17};

// The camera effect an award asks for.
const char* const kAwardCameraEffect = "powerup_award";

} // namespace

PowerupSystemHost::~PowerupSystemHost() = default;
// With no host set, null makes a SafetyCar or RainCloud report done at its first poll, so the
// object is still freed.
const void* PowerupSystemHost::launchAtKart(uint32_t, PowerupUseRequest&) { return nullptr; }
bool PowerupSystemHost::isWeaponActive(const void*) { return false; }
bool PowerupSystemHost::hasRaceManager() { return false; }
float PowerupSystemHost::getRaceTime() { return 0.0f; }
uint32_t PowerupSystemHost::getLapCount() { return 0; }
void PowerupSystemHost::countLaunch(uint32_t) {}

PowerupMessageSink::~PowerupMessageSink() = default;

PowerupFactory::~PowerupFactory() = default;

PowerupType* PowerupFactory::tryCreate()
{
    if (liveCount >= liveLimit)
        return nullptr;
    PowerupType* object = create();
    // Counted only once the object exists, so a full pool does not use up room under the limit.
    if (object != nullptr)
        ++liveCount;
    return object;
}

void PowerupFactory::destroy(PowerupType* object)
{
    // The count is unsigned; stopping at 0 keeps it from wrapping to a huge value that would block
    // tryCreate for good.
    if (liveCount == 0 || object == nullptr)
        return;
    free(object);
    --liveCount;
}

PowerupType* PowerupFactory::create()
{
    PowerupType* object = system.makeObject(kind);
    // The back pointer is how destroyListed and listObject find the factory whose count must fall.
    // Singles of triples are made by makeObject directly and do not pass through here.
    if (object != nullptr)
        object->factory = this;
    return object;
}

void PowerupFactory::free(PowerupType* object)
{
    system.freeObject(object);
}

// The weighting receives this system while inUse, requests and the cooldowns are still
// unconstructed, since members are built in the order they are declared. Its constructor must not
// call back into anything that uses them.
PowerupSystem::PowerupSystem(QeIAllocPool& objectPool, QeIAllocPool& systemPool)
    : objectPool(objectPool), systemPool(systemPool), weighting(*this), inUse(systemPool),
      requests(objectPool, kRequestCapacity)
{
    // The list starts without storage and may grow to kMaxInUse entries; past that pushBack fails
    // and listObject destroys the newcomer.
    inUse.setCapacity(0, kMaxInUse);
    for (uint32_t kind : s_factoryOrder)
        if (factories[kind] == nullptr)
            factories[kind] = qeNewFromPool<PowerupFactory>(&systemPool, *this, kind);
}

PowerupSystem::~PowerupSystem()
{
    // Objects go first because destroyListed works through each object's factory, which must still
    // exist.
    releaseAll();
    for (PowerupFactory*& factory : factories)
        qeDeleteFromPoolAndNull(&systemPool, factory);
}

// Keeps pointers to the values, not their contents, so each is read when it is needed. Until this
// has run the pointers are null, and the readers take that as a switch that is off.
void PowerupSystem::loadValues()
{
    enableButtonForce = getGameValue("force_pickup.enable_button_force");
    humanAutoForce = getGameValue("force_pickup.human_auto_force");
    forceType = getGameValue("force_pickup.type");
    char name[96];
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        std::snprintf(name, sizeof name, "powerup_limits.cooldowns.%s", powerupTypeName(kind));
        cooldownValues[kind] = getGameValue(name);
    }
}

PowerupType* PowerupSystem::makeObject(uint32_t kind)
{
    PowerupType* object = createPowerupObject(kind, *this);
    if (object == nullptr)
        return nullptr;
    // Set after construction, so constructors cannot rely on `system` or awardTime. For a triple
    // this method is entered again for each single, and a complete one adds 4 to liveObjects:
    // three singles and itself.
    object->system = this;
    object->awardTime = gameTime();
    ++liveObjects;
    return object;
}

void PowerupSystem::freeObject(PowerupType* object)
{
    if (object == nullptr)
        return;
    // Deleting a triple runs its destructor, which comes back here for each single left, so
    // liveObjects can fall by up to 4 in one call.
    qeDeleteFromPool(&objectPool, object);
    --liveObjects;
}

float PowerupSystem::gameTime() const
{
    return services != nullptr ? services->getGameTime() : 0.0f;
}

PowerupFactory* PowerupSystem::findFactory(uint32_t kind) const
{
    return kind < kPowerupKindCount ? factories[kind] : nullptr;
}

void PowerupSystem::listObject(PowerupType* object)
{
    if (inUse.pushBack(object) == QE_OK)
        return;
    // A list at its maximum cannot track the object, so it is not handed out.
    if (object->factory != nullptr)
        object->factory->destroy(object);
}

bool PowerupSystem::isListed(const PowerupType* object) const
{
    // Only the address is compared; the object itself is not read.
    return inUse.find(const_cast<PowerupType*>(object)) >= 0;
}

void PowerupSystem::unlist(PowerupType* object)
{
    inUse.removeValue(object);
    if (inUse.isEmpty())
        inUse.setCapacity(0, kMaxInUse);
}

PowerupType* PowerupSystem::createForKart(Kart& kart, uint32_t lap, uint32_t position, uint32_t excludedKind)
{
    if (kart.weaponHeld != 0)
        return nullptr;
    PowerupType* object = weighting.selectForKart(kart, lap, position, excludedKind);
    if (object != nullptr)
        listObject(object);
    // listObject reports no result, so a second look at the list tells whether the object was
    // kept. If the list was full it has already been destroyed, and the caller must get null.
    return object != nullptr && isListed(object) ? object : nullptr;
}

PowerupType* PowerupSystem::createOfKind(uint32_t kind)
{
    PowerupFactory* factory = findFactory(kind);
    PowerupType* object = factory != nullptr ? factory->tryCreate() : nullptr;
    if (object != nullptr)
        listObject(object);
    return object != nullptr && isListed(object) ? object : nullptr;
}

bool PowerupSystem::holderRefuses(const Kart& kart) const
{
    // An empty holder can still refuse while its display is locked.
    return !kart.powerupHolder.isEmpty() || kart.powerupHolder.isDisplayLocked();
}

void PowerupSystem::giveToHolder(Kart& kart, PowerupType* object, bool instant)
{
    if (object->getKind() < kPowerupKindCount)
        ++given[object->getKind()];
    // The holder gets a plain pointer. The object stays in inUse, and its destruction still goes
    // through this system.
    kart.powerupHolder.held = object;
    kart.powerupHolder.start(instant);
}

bool PowerupSystem::awardPowerup(Kart& kart, uint32_t excludedKind)
{
    if (holderRefuses(kart) || kart.getPlayer() == nullptr || kart.deactivated != 0)
        return false;
    const uint32_t lap = kart.trackProgress.lapCount;
    const uint32_t position = kart.positionTracker.position;
    PowerupType* object = createForKart(kart, lap, position, excludedKind);
    if (object == nullptr)
        return false;
    // Asked for only once an object exists, so a draw that yields nothing leaves the kart
    // untouched.
    kart.triggerCameraEffect(kAwardCameraEffect);
    giveToHolder(kart, object, false);
    return true;
}

// Unlike awardPowerup, this does not ask for a player, check whether the kart is deactivated or
// trigger the camera effect.
bool PowerupSystem::forcePowerupOfType(Kart& kart, uint32_t kind, bool instant)
{
    if (kind >= kPowerupKindCount || holderRefuses(kart))
        return false;
    PowerupType* object = createOfKind(kind);
    if (object == nullptr)
        return false;
    giveToHolder(kart, object, instant);
    return true;
}

void PowerupSystem::giveForcedPowerup(Kart& kart)
{
    const char* name = forceType != nullptr ? forceType->asText() : "";
    uint32_t kind = kPowerupNone;
    // The kind test in the loop condition ends the search at the first match. A named kind already
    // at its live limit does not match, so the kart simply gets nothing this time.
    for (uint32_t k = 0; k < kPowerupKindCount && kind == kPowerupNone; ++k)
        if (std::strcmp(powerupTypeName(k), name) == 0 && factories[k] != nullptr && factories[k]->hasRoom())
            kind = k;
    if (kind == kPowerupNone || holderRefuses(kart))
        return;
    forcePowerupOfType(kart, kind, true);
}

void PowerupSystem::applyAutoForce(Kart& kart)
{
    if (enableButtonForce != nullptr && enableButtonForce->asBool() && kart.isLocalHuman() &&
        kart.powerupHolder.isEmpty())
        giveForcedPowerup(kart);
}

void PowerupSystem::applyAutoForceToHumans()
{
    if (humanAutoForce == nullptr || !humanAutoForce->asBool() || services == nullptr)
        return;
    KartModule* module = services->getKartModule();
    for (uint32_t i = 0; module != nullptr && i < kPlayerSlots; ++i) {
        Kart* kart = module->getKart(i);
        if (kart != nullptr && kart->isLocalHuman() && kart->powerupHolder.isEmpty())
            giveForcedPowerup(*kart);
    }
}

void PowerupSystem::startCooldown(uint32_t kind)
{
    if (kind >= kPowerupKindCount)
        return;
    weighting.setCoolingDown(kind, true);
    // The flag in the weighting and the timer belong together: update clears the flag when the
    // timer runs down. Calling this again while the kind is cooling starts the full time over.
    cooldowns[kind] = cooldownValues[kind] != nullptr ? cooldownValues[kind]->asFloat() : 0.0f;
}

void PowerupSystem::destroyListed(PowerupType* object)
{
    if (object->factory != nullptr) {
        // onRelease needs the object alive, so it runs before the factory frees it. The unlist
        // that follows only searches for the address. An object without a factory is just taken
        // off the list.
        object->onRelease();
        object->factory->destroy(object);
    }
    unlist(object);
}

void PowerupSystem::releasePowerup(PowerupType* object)
{
    if (object != nullptr)
        destroyListed(object);
}

void PowerupSystem::destroyHeldPowerup(Kart& kart)
{
    // Read before takeHeld, which empties the holder. The isListed test then skips a pointer whose
    // object the system no longer tracks.
    PowerupType* object = kart.powerupHolder.held;
    kart.powerupHolder.takeHeld();
    if (object != nullptr && isListed(object))
        destroyListed(object);
}

void PowerupSystem::releaseAll()
{
    // Takes entry 0 each time instead of counting, which ends only because destroyListed unlists
    // the object in every case.
    while (!inUse.isEmpty()) {
        PowerupType* object = inUse[0];
        // Lasting kinds undo what they changed before they go (a restart would otherwise
        // destroy them ahead of their own restart handlers).
        object->onRaceRestart();
        destroyListed(object);
    }
    inUse.setCapacity(0, kMaxInUse);
}

void PowerupSystem::update(float dt)
{
    for (uint32_t i = 0; i < inUse.size();) {
        PowerupType* object = inUse[i];
        // Objects still held but unused are not polled. Only an answer of exactly 1 ends an
        // object. Singles are not in this list; their triple polls them from its own isDone.
        if (object->hasBeenUsed() && object->isDone(dt) == 1) {
            destroyListed(object);
            // The index stays put because removal brings another object into slot i; advancing
            // would skip it for this frame.
            continue;
        }
        ++i;
    }
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        if (!(cooldowns[kind] > 0.0f))
            continue;
        // With 1.0 left and a dt of 0.25 the kind is released on the fourth update. The timer is
        // then set to exactly 0, so an overshoot never shows as a negative time and the test above
        // skips the kind from then on.
        cooldowns[kind] -= dt;
        if (cooldowns[kind] <= 0.0f) {
            cooldowns[kind] = 0.0f;
            weighting.setCoolingDown(kind, false);
        }
    }
    // Runs last, so a forced kind whose object was destroyed above has room under its limit again
    // in the same frame.
    applyAutoForceToHumans();
}

void PowerupSystem::sendPowerupUsed(const PowerupUseRequest& request)
{
    if (messages != nullptr)
        messages->sendPowerupUsed(request);
}

void PowerupSystem::sendPowerupEffect(Kart& victim, PowerupUseRequest& request, const QeVector4& impact)
{
    if (messages != nullptr)
        messages->sendPowerupEffect(victim, request, impact);
    else
        handlePowerupEffect(&victim, &request);
}

void PowerupMessageSink::sendTeleportPhase(Kart& kart, uint32_t message)
{
    applyTeleportPhase(kart, message);
}

void PowerupSystem::sendTeleportPhase(Kart& kart, uint32_t message)
{
    if (messages != nullptr)
        messages->sendTeleportPhase(kart, message);
    else
        applyTeleportPhase(kart, message);
}

void PowerupSystem::handlePowerupEffect(Kart* victim, const PowerupUseRequest* request)
{
    if (victim == nullptr || victim->owner == nullptr)
        return;
    WeaponHitMessage hit{};
    // The zeroed message would otherwise name kind 0, which is a real kind (the ricochet), for a
    // hit without a request.
    hit.kind = kPowerupNone;
    hit.victim = victim;
    if (request != nullptr) {
        // The message carries the use, not its count: the receiving side counts from a fresh
        // request, so the hit is that request's first.
        hit.kind = request->kind;
        hit.attacker = request->user;
        hit.values[0] = 1;
        hit.amounts[1] = request->awardTime;
    }
    victim->owner->sendMessage(&hit, "WEAPONHIT", sizeof hit);
}

} // namespace game
