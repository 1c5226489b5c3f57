// Type records, pools and flags of the race-rule and track systems.
#include "gameplay/race/RaceSystems.h"
#include "gameplay/trackside/ShortcutGateComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/BoostTrigger.h"
#include "gameplay/ghosts/GhostComponent.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/RepairObjects.h"
#include "gameplay/race/FinishLineComponent.h"
#include "gameplay/race/HatComponent.h"
#include "gameplay/race/HatSpawnTrigger.h"
#include "gameplay/race/OwnTheCornersComponents.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/trackside/DamagePitWarning.h"

#include <cstdio>

namespace game {

// The list a system registers its component types with: its own when set, else the builder's.
static qevo::QeComponentFactoryList* factoryListOf(const GameSubsystem& system, qevo::QeComponentFactoryList* own)
{
    // With neither an own list nor an owner the result is null, and the registerComponentTypes
    // methods then report success without registering anything.
    if (own != nullptr)
        return own;
    return system.owner != nullptr ? system.owner->getComponentFactories() : nullptr;
}

const qevo::QeObjectTypeInfo RaceSystemRacingline::typeInfo("RaceSystemRacingline", "RaceSystemRacingline", &RaceGameSubsystem::typeInfo);
// The order matters: the code below uses taken[0] as the system's own pool, here "BOOST", for both
// its list and its factories. The other systems in this file keep the same order.
static const GameSubsystemPool s_raceSystemRacinglinePools[] = {{"UPDATE", "BOOST"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemRacingline::pools = {s_raceSystemRacinglinePools, 2};

const qevo::QeObjectTypeInfo* RaceSystemRacingline::getType() const
{
    return &typeInfo;
}

qevo::QEerrno RaceSystemRacingline::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    // Done whatever takePools returned; the error still reaches the caller, and
    // registerComponentTypes checks the pool again before using it.
    boostTriggers.setPool(taken[0]);
    return err;
}

// One factory object serves the whole program; the pool and the system it works for are passed in
// at registration.
static RaceComponentFactory<BoostTrigger, RaceSystemRacingline> s_boostTriggerFactory("BoostTrigger");

qevo::QEerrno RaceSystemRacingline::registerComponentTypes()
{
    qevo::QeComponentFactoryList* list = factoryListOf(*this, componentFactories);
    // Needs initialise to have run, since taken[0] is null before it.
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerRaceComponent(*list, *taken[0], s_boostTriggerFactory, this);
}

qevo::QEerrno RaceSystemRacingline::update(float timeStep)
{
    // The size is read again on each pass, so a list that shrinks during an update cannot carry
    // the index past its end. The cast holds because addBoostTrigger is the only way into the
    // list.
    for (uint32_t i = 0; i < boostTriggers.size(); ++i)
        static_cast<BoostTrigger*>(boostTriggers.at(i))->update(timeStep);
    return qevo::QE_OK;
}

RaceSystemRacingline::~RaceSystemRacingline()
{
    // The subscriptions are bound to this object, so they must be gone before it is, even when it
    // is destroyed while still active.
    cancelSubscriptions();
}

void RaceSystemRacingline::activate()
{
    const char* const names[kSubscriptions] = {raceMessageNames[eRaceFlowStart], raceMessageNames[eRaceFlowRestart],
                                               raceMessageNames[eRaceFlowQuit], raceMessageNames[eRaceFlowFinished]};
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kSubscriptions; ++i) {
        // Cancelling first means that a second activate without a deactivate between them replaces
        // the subscriptions instead of doubling them.
        subscriptions[i].cancel();
        subscriptions[i].bind<RaceSystemRacingline, &RaceSystemRacingline::onRaceFlow>(this);
        // Without a bus the handlers stay bound but receive nothing; a bus created later is picked
        // up only by the next activate.
        if (bus != nullptr)
            bus->subscribe(names[i], &subscriptions[i]);
    }
}

void RaceSystemRacingline::deactivate()
{
    cancelSubscriptions();
}

// Also reached with nothing subscribed, for example from the destructor after deactivate.
void RaceSystemRacingline::cancelSubscriptions()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
}

const qevo::QeObjectTypeInfo RaceSystemDamage::typeInfo("RaceSystemDamage", "RaceSystemDamage", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_raceSystemDamagePools[] = {{"UPDATE", "DAMAGE"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemDamage::pools = {s_raceSystemDamagePools, 2};

const qevo::QeObjectTypeInfo* RaceSystemDamage::getType() const
{
    return &typeInfo;
}

qevo::QEerrno RaceSystemDamage::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    // The three lists share the "DAMAGE" pool, so its size has to cover points, triggers and pit
    // lanes together, besides the components registered over it.
    points.setPool(taken[0]);
    triggers.setPool(taken[0]);
    pitLanes.setPool(taken[0]);
    // The console commands are left out when a pool is missing, so they cannot reach a system that
    // failed to start.
    if (err == qevo::QE_OK)
        registerCommands();
    return err;
}

qevo::QEerrno RaceSystemDamage::registerComponentTypes()
{
    qevo::QeComponentFactoryList* list = factoryListOf(*this, componentFactories);
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    const qevo::QEerrno err = registerDamagePitWarningFactories(*list, *taken[0], this);
    // The first failure wins: when the pit-warning factories fail, the repair object factories are
    // not registered. RaceSystemPickup goes on after an error instead.
    return err != qevo::QE_OK ? err : registerRepairObjectFactories(*list, *taken[0], this);
}

const qevo::QeObjectTypeInfo RaceSystemPickup::typeInfo("RaceSystemPickup", "RaceSystemPickup", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_raceSystemPickupPools[] = {{"UPDATE", "PICKUPS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemPickup::pools = {s_raceSystemPickupPools, 2};

const qevo::QeObjectTypeInfo* RaceSystemPickup::getType() const
{
    return &typeInfo;
}

qevo::QEerrno RaceSystemPickup::registerComponentTypes()
{
    qevo::QeComponentFactoryList* list = factoryListOf(*this, componentFactories);
    // The shortcut gate registration below also takes the gate list, which is null before
    // initialise, so the order of calls matters here too.
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    // Every type is registered; the error is the last one that failed.
    qevo::QEerrno result = qevo::QE_OK;
    // A braced list is evaluated from left to right, so the five registrations run in the order
    // written and none is skipped after a failure.
    const qevo::QEerrno errors[] = {
        registerPickupComponents(*list, *taken[0], this),
        registerHatComponent(*list, *taken[0], this),
        registerHatSpawnTrigger(*list, *taken[0], this),
        registerFinishLineComponent(*list, *taken[0], this),
        registerShortcutGateType(*list, *taken[0], gates),
    };
    // If the second and fourth registrations fail, the fourth's code is returned and the second's
    // is lost.
    for (const qevo::QEerrno err : errors)
        if (err != qevo::QE_OK)
            result = err;
    return result;
}

const qevo::QeObjectTypeInfo RaceSystemPowerup::typeInfo("RaceSystemPowerup", "RaceSystemPowerup", &RaceGameSubsystem::typeInfo);
// Power-ups have a pool of their own, apart from "PICKUPS", so a track full of pickups does not
// use up their memory.
static const GameSubsystemPool s_raceSystemPowerupPools[] = {{"UPDATE", "POWERUP"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemPowerup::pools = {s_raceSystemPowerupPools, 2};

const qevo::QeObjectTypeInfo* RaceSystemPowerup::getType() const
{
    return &typeInfo;
}


} // namespace game
