#include "gameplay/pickups/WetWeatherPuddleComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDivide.h"
#include "gameplay/powerups/PowerupType.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"

namespace game {

using namespace qevo;

namespace {

float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

} // namespace

void loadPuddleTuning(PuddleTuning* t)
{
    t->lifeTime = readValue("powerups.wet_weather.puddleLifeTime");
    t->transitionTime = readValue("powerups.wet_weather.puddleTransitionTime");
    t->spawnDelay = readValue("powerups.wet_weather.puddleSpawnDelay");
    t->accelMult = readValue("powerups.wet_weather.accelMult");
    t->speedMult = readValue("powerups.wet_weather.puddleSpeedMult");
}

const QeObjectTypeInfo WetWeatherPuddleComponent::typeInfo("WetWeatherPuddleComponent", "WetWeatherPuddleComponent",
                                                           &QeGameComponent::typeInfo);

const QeObjectTypeInfo* WetWeatherPuddleComponent::getTypeInfo() const
{
    return &typeInfo;
}

void WetWeatherPuddleComponent::onSpawn()
{
    loadPuddleTuning(&tuning);
    collapse();
    endTime = tuning.spawnDelay + 2.0f * tuning.transitionTime + tuning.lifeTime;
}

void WetWeatherPuddleComponent::activate(Kart* owner)
{
    ownerKart = owner;
    time = 0.0f;
    scale = 0.0f;
    endTime = tuning.spawnDelay + 2.0f * tuning.transitionTime + tuning.lifeTime;
    active = 1;
}

void WetWeatherPuddleComponent::collapse()
{
    time = 0.0f;
    scale = 0.0f;
    active = 0;
    ownerKart = nullptr;
}

// The fades follow the time itself (a fade of no length is done at once), so the puddle is at
// full size exactly one transition after its delay.
void WetWeatherPuddleComponent::update(float dt)
{
    if (active == 0)
        return;
    time += dt;
    if (time < tuning.spawnDelay)
        return;
    if (time > endTime) {
        collapse();
        return;
    }
    const float fadeOutStart = tuning.spawnDelay + tuning.transitionTime + tuning.lifeTime;
    float amount = 1.0f;
    if (time < tuning.spawnDelay + tuning.transitionTime)
        amount = progressByTuning(time - tuning.spawnDelay, tuning.transitionTime);
    else if (time > fadeOutStart)
        amount = 1.0f - progressByTuning(time - fadeOutStart, tuning.transitionTime);
    scale = kFullScale * (amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount);
    slowKartsInside();
}

void WetWeatherPuddleComponent::slowKartsInside()
{
    KartGameServices* services = ownerKart != nullptr ? ownerKart->owner : nullptr;
    KartModule* karts = services != nullptr ? services->getKartModule() : nullptr;
    if (karts == nullptr)
        return;
    const float radius = scale * kRadiusPerScale;
    for (uint32_t i = 0; i < KartModule::kMaxKarts; ++i) {
        Kart* kart = karts->getKart(i);
        if (kart == nullptr)
            continue;
        const QeVector4 d = qeVec4Subtract(kart->kartTransform.row[3], position);
        if (d.x * d.x + d.z * d.z <= radius * radius)
            slowKart(*kart);
    }
}

void WetWeatherPuddleComponent::slowKart(Kart& kart) const
{
    if (&kart == ownerKart || !kart.locallyDriven || (ownerKart != nullptr && powerupKartsShareTeam(kart, *ownerKart)))
        return;
    kart.locomotion.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= tuning.accelMult;
    kartApplyMaxSpeed(kart.locomotion, tuning.speedMult);
}

} // namespace game
