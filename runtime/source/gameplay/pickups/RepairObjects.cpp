// The pit lane and the repair power-up object.
#include "gameplay/pickups/RepairObjects.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"

namespace game {

const qevo::QeObjectTypeInfo PitLaneComponent::typeInfo("PitLaneComponent", "PitLaneComponent",
                                                        &QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* PitLaneComponent::getTypeInfo() const
{
    return &typeInfo;
}

qevo::QEerrno PitLaneComponent::onActivate()
{
    return system != nullptr ? system->addPitLane(this) : qevo::QE_OK;
}

qevo::QEerrno PitLaneComponent::onDeactivate()
{
    if (system != nullptr)
        system->removePitLane(this);
    enabled = 0;
    return qevo::QE_OK;
}

void PitLaneComponent::update(float dt)
{
    if (enabled != 0)
        enabledTime += dt;
}

const qevo::QeObjectTypeInfo RepairPowerup::typeInfo("RepairPowerup", "RepairPowerup", &QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* RepairPowerup::getTypeInfo() const
{
    return &typeInfo;
}

static RaceComponentFactory<RepairPowerup, RaceSystemDamage> s_repairFactory("RepairPowerup");
static RaceComponentFactory<PitLaneComponent, RaceSystemDamage> s_pitLaneFactory("PitLaneComponent");

qevo::QEerrno registerRepairObjectFactories(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            RaceSystemDamage* system)
{
    qevo::QEerrno err = registerRaceComponent(list, pool, s_repairFactory, static_cast<RaceSystemDamage*>(nullptr));
    if (err == qevo::QE_OK)
        err = registerRaceComponent(list, pool, s_pitLaneFactory, system);
    return err;
}

} // namespace game
