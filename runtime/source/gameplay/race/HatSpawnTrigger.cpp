// The hat spawn trigger's attributes and timing.
#include "gameplay/race/HatSpawnTrigger.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/trackside/MoverAttributes.h"

namespace game {

// Decides when a hat is due, from the laps and track positions of the first two karts.
// Initialising reads a delay per kart class for each of the two places and then resets the lap
// counters. From there update watches for a kart passing the trigger on a new lap, starts
// spawnTimer, and returns true once on the frame the timer runs out. The two counters record the
// laps already answered, so a kart staying past the trigger does not restart the countdown.
const qevo::QeObjectTypeInfo HatSpawnTriggerComponent::typeInfo("HatSpawnTrigger", "HatSpawnTriggerComponent",
                                                                &qevo::QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* HatSpawnTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

qevo::QEerrno HatSpawnTriggerComponent::initialise(qevo::QeGameObjectBuildContext& context,
                                                   qevo::QeGameObjectAssetResolver& resolver)
{
    const qevo::QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != qevo::QE_OK)
        return err;
    static const char* const leader[kClasses] = {"50ccTimer", "100ccTimer", "150ccTimer"};
    static const char* const second[kClasses] = {"50ccTimer2nd", "100ccTimer2nd", "150ccTimer2nd"};
    const qevo::QeGameObjectScopeChain& scopes = context.scopeChain;
    for (uint32_t c = 0; c < kClasses; ++c) {
        // Each attribute is optional; one that is not found leaves the field at the value it had.
        if (scopes.find(leader[c]) != nullptr)
            attributes::readFloat(scopes, leader[c], &leaderDelay[c]);
        if (scopes.find(second[c]) != nullptr)
            attributes::readFloat(scopes, second[c], &secondDelay[c]);
    }
    if (scopes.find("StartSpawned") != nullptr)
        attributes::readBool(scopes, "StartSpawned", &startSpawned);
    // Must follow the StartSpawned read, which decides where the lap counters begin.
    reset();
    return qevo::QE_OK;
}

qevo::QEerrno HatSpawnTriggerComponent::onActivate()
{
    return system != nullptr ? system->addHatTrigger(*this) : qevo::QE_OK;
}

qevo::QEerrno HatSpawnTriggerComponent::onDeactivate()
{
    if (system != nullptr)
        system->removeHatTrigger(*this);
    return QeGameComponent::onDeactivate();
}

void HatSpawnTriggerComponent::reset()
{
    spawnTimer = 0.0f;
    // Starting at 1 treats lap 1 as answered, so the first countdown waits for a kart on lap 2.
    leaderLaps = secondLaps = startSpawned ? 1u : 0u;
}

bool HatSpawnTriggerComponent::update(float dt, const HatTriggerKart* karts, uint32_t count, uint32_t kartClass)
{
    if (!spawnerEnabled)
        return false;
    // A class beyond the table uses the last class's delays rather than reading past the arrays.
    const uint32_t c = kartClass < kClasses ? kartClass : kClasses - 1;
    if (spawnTimer > 0.0f) {
        // Karts are not looked at while this runs. A delay of 0.5 with steps of 0.2 goes to 0.3,
        // 0.1 and then 0, and the third step reports the hat.
        spawnTimer = spawnTimer > dt ? spawnTimer - dt : 0.0f;
        if (spawnTimer > 0.0f)
            return false;
        // Brings second place level with the leader: if the leader's lap 2 caused this hat, the
        // second kart passing on lap 2 does not start another.
        secondLaps = leaderLaps;
        return true;
    }
    for (uint32_t i = 0; i < count && i < 12; ++i) {
        const HatTriggerKart& kart = karts[i];
        // Distances are within the lap, so a kart on a new lap counts only once it has reached the
        // trigger again.
        if (kart.lapDistance < distance)
            continue;
        if (kart.racePosition == 0 && leaderLaps < kart.laps) {
            spawnTimer = leaderDelay[c];
            ++leaderLaps;
        }
        // If the leader was handled earlier in the same pass, second place's delay replaces the
        // leader's, and the break then ends the pass.
        if (kart.racePosition == 1 && secondLaps < kart.laps) {
            spawnTimer = secondDelay[c];
            ++secondLaps;
            break;
        }
    }
    return false;
}

static RaceComponentFactory<HatSpawnTriggerComponent, RaceSystemPickup> s_triggerFactory("HatSpawnTrigger");

qevo::QEerrno registerHatSpawnTrigger(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                      RaceSystemPickup* system)
{
    return registerRaceComponent(list, pool, s_triggerFactory, system);
}

} // namespace game
