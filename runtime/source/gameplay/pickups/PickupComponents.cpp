// Pickup base, floating power-up pickup and fuel pickup.
#include "gameplay/pickups/PickupComponents.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/pickups/FuelPickupRules.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo PickupComponentBase::typeInfo("PickupBase", "PickupComponentBase", &QeGameComponent::typeInfo);
const QeObjectTypeInfo FloatingPowerupPickup::typeInfo("FloatPowerupPickup", "FloatingPowerupPickup", &PickupComponentBase::typeInfo);
const QeObjectTypeInfo FuelPickup::typeInfo("FuelPickup", "FuelPickup", &PickupComponentBase::typeInfo);

const QeObjectTypeInfo* PickupComponentBase::getTypeInfo() const
{
    return &typeInfo;
}

void PickupComponentBase::reset()
{
    state = kStateAvailable;
    respawnTimer = 0.0f;
}

bool PickupComponentBase::getEffectPosition(float out[3]) const
{
    if (spawnList != nullptr && spawnIndex >= 0 && uint32_t(spawnIndex) < spawnList->count) {
        for (int i = 0; i < 3; ++i)
            out[i] = spawnList->positions[spawnIndex][i];
        return true;
    }
    const QeWorldObjectComponent* transform = findComponentTransform(*this);
    if (transform == nullptr)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = transform->worldMatrix[12 + i];
    return true;
}

const QeObjectTypeInfo* FloatingPowerupPickup::getTypeInfo() const
{
    return &typeInfo;
}

void FloatingPowerupPickup::reset()
{
    state = kStateCollected;
    respawnTimer = respawnTime;
}

const QeObjectTypeInfo* FuelPickup::getTypeInfo() const
{
    return &typeInfo;
}

float FuelPickup::collect(uint32_t kartIndex, const FuelPickupValues& values, RaceSystemFuel* fuel, RaceSystemVFXSpawner* effects)
{
    FuelPickupState rules{state, collected, collector, amount, respawnTimer};
    const float fraction = fuelPickupCollect(rules, kartIndex, values);
    state = rules.state;
    collected = rules.collected;
    collector = rules.collector;
    amount = rules.amount;
    respawnTimer = rules.respawnTimer;
    if (fuel != nullptr)
        RaceSystemFuel::refuelKart(fuel->kartAt(kartIndex), fraction);
    float position[3];
    if (effects != nullptr && getEffectPosition(position))
        effectHandle = effects->spawnEffect(16, position);
    playSound(takenSound);
    return fraction;
}

void FuelPickup::playSound(QeSoundEventDescriptionHandle& event)
{
    if (!event.isValid())
        return;
    if (sound.isEmpty() && qeSoundCreateGameObject(&sound) != QE_OK)
        return;
    float position[4] = {};
    if (getEffectPosition(position))
        sound.get()->setPosition(position);
    sound.get()->playEvent(event);
}

FuelPickup::~FuelPickup()
{
    qeSoundReleaseGameObject(&sound);
}

bool FuelPickup::release(uint32_t kartIndex)
{
    FuelPickupState rules{state, collected, collector, amount, respawnTimer};
    const bool released = fuelPickupRelease(rules, kartIndex);
    collected = rules.collected;
    return released;
}

void FuelPickup::reset()
{
    marker = false;
    PickupComponentBase::reset();
    playSound(reappearSound);
}

static RaceComponentFactory<FloatingPowerupPickup, RaceSystemPickup> s_floatingFactory("FloatPowerupPickup");
static RaceComponentFactory<FuelPickup, RaceSystemPickup> s_fuelFactory("FuelPickup");

QEerrno registerPickupComponents(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemPickup* system)
{
    QEerrno err = registerRaceComponent(list, pool, s_floatingFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_fuelFactory, system);
    return err;
}

} // namespace game
