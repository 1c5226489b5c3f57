/*
 * Runs a puddle from spawn to removal and slows the karts standing in it. A spawn loads the tuning
 * and leaves the puddle collapsed; laying it activates it for an owner, and from then on the frame
 * update takes it through delay, fade-in, full size and fade-out on a single clock. The clock sets
 * the scale, and the scale sets both the look and the radius in which karts are slowed. Activation
 * relies on the tuning the spawn loaded, so it has to come after the spawn.
 */
#include "gameplay/pickups/WetWeatherPuddleComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDivide.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"

#include <cstring>

namespace game {

using namespace qevo;

namespace {

// A value that is not found reads as 0, so a missing time gives a phase of no length.
float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A trigger lists a kart once per geometry; more than this many karts never fit in one puddle.
constexpr uint32_t kMaxKartsInside = 16;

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

// The cast matters: ISpawnable is the second base, so its address differs from that of the
// component, and a bare `this` returned as void* would be read as the wrong type.
void* WetWeatherPuddleComponent::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : nullptr;
}

QEerrno WetWeatherPuddleComponent::onActivate()
{
    if (parent != nullptr) {
        spawnable = static_cast<SpawnableObjectComponent*>(parent->findComponent(&SpawnableObjectComponent::typeInfo));
        auto* zone = static_cast<QeStaticPhysicsComponent*>(parent->findComponent(&QeStaticPhysicsComponent::typeInfo));
        // Only a body marked as a trigger zone is kept. With a solid body or none the puddle still
        // shows and fades, but slowKartsInside returns at once.
        trigger = zone != nullptr && zone->fields.isTriggerZone != 0 ? zone : nullptr;
    }
    return QE_OK;
}

QEerrno WetWeatherPuddleComponent::onDeactivate()
{
    // Must run before the pointers are cleared: collapse hides the look through `spawnable`, and
    // placeLook does nothing once that is null.
    collapse();
    spawnable = nullptr;
    trigger = nullptr;
    return QE_OK;
}

void WetWeatherPuddleComponent::onSpawn()
{
    // Read again at each spawn, so changed game values take effect with the next spawn and not in
    // the middle of a puddle's life.
    loadPuddleTuning(&tuning);
    // Copied before collapse, which places the look from baseTransform.
    if (spawnable != nullptr)
        std::memcpy(baseTransform, spawnable->spawnTransform, sizeof(baseTransform));
    collapse();
    endTime = tuning.spawnDelay + 2.0f * tuning.transitionTime + tuning.lifeTime;
}

void WetWeatherPuddleComponent::activate(Kart* owner)
{
    ownerKart = owner;
    time = 0.0f;
    scale = 0.0f;
    // The transition counts twice, once for each fade. With a delay of 1 s, transitions of 2 s and
    // a life of 10 s the puddle ends at 1 + 2 * 2 + 10 = 15 s.
    endTime = tuning.spawnDelay + 2.0f * tuning.transitionTime + tuning.lifeTime;
    active = 1;
    triggerOn = 1;
}

void WetWeatherPuddleComponent::collapse()
{
    time = 0.0f;
    scale = 0.0f;
    active = 0;
    triggerOn = 0;
    ownerKart = nullptr;
    placeLook();
}

void WetWeatherPuddleComponent::getLookMatrix(float out[16]) const
{
    std::memcpy(out, baseTransform, 16 * sizeof(float));
    // Only the three axis rows are scaled. Elements 12 to 15 hold the position and stay as they
    // are, so the puddle grows in place instead of sliding towards the world's origin.
    for (int i = 0; i < 12; ++i)
        out[i] *= scale;
}

// A collapsed puddle's look leaves the views rather than drawing a matrix of no size.
void WetWeatherPuddleComponent::placeLook() const
{
    if (spawnable == nullptr)
        return;
    float look[16];
    getLookMatrix(look);
    spawnable->placeSecondaryObject(look);
    QeModelComponent* model = spawnable->getSecondaryModel();
    const bool seen = scale > 0.0f;
    // setVisible is called only when the visibility changes, not on each frame of a fade.
    if (model != nullptr && (model->visible != 0) != seen)
        model->setVisible(seen);
}

// The fades follow the time itself (a fade of no length is done at once), so the puddle is at
// full size exactly one transition after its delay. Once it has faded out its object goes back to
// its spawner, so the puddle point can take the next wet weather's puddle.
void WetWeatherPuddleComponent::update(float dt)
{
    if (active == 0)
        return;
    time += dt;
    // During the delay the scale is still 0 from activate, so there is nothing to show and no kart
    // to slow.
    if (time < tuning.spawnDelay)
        return;
    if (time > endTime) {
        // Clears `active`, so this branch runs once for each laying. The object is finished only
        // while its state is still kSpawned.
        collapse();
        if (spawnable != nullptr && spawnable->state == SpawnableObjectComponent::kSpawned)
            spawnable->finish();
        return;
    }
    // With a delay of 1 s, transitions of 2 s and a life of 10 s the puddle grows from 1 to 3 s,
    // stays at full size until 13 s and shrinks until 15 s.
    const float fadeOutStart = tuning.spawnDelay + tuning.transitionTime + tuning.lifeTime;
    float amount = 1.0f;
    if (time < tuning.spawnDelay + tuning.transitionTime)
        amount = progressByTuning(time - tuning.spawnDelay, tuning.transitionTime);
    else if (time > fadeOutStart)
        amount = 1.0f - progressByTuning(time - fadeOutStart, tuning.transitionTime);
    // The amount is held to 0..1, so the scale stays between 0 and kFullScale.
    scale = kFullScale * (amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount);
    placeLook();
    slowKartsInside();
}

// The trigger holds the whole grown puddle; of the karts in it, those over the puddle as it now is.
bool WetWeatherPuddleComponent::isUnder(const Kart& kart) const
{
    // At the full scale of 3 the radius is 3 * 1.5 = 4.5 m. The distance is taken on the ground
    // plane only; a kart's height is left to the trigger.
    const float radius = scale * kRadiusPerScale;
    const float dx = kart.kartTransform.row[3].x - baseTransform[12];
    const float dz = kart.kartTransform.row[3].z - baseTransform[14];
    return dx * dx + dz * dz <= radius * radius;
}

void WetWeatherPuddleComponent::slowKartsInside()
{
    if (trigger == nullptr || triggerOn == 0)
        return;
    // The list of objects lives in this stack buffer, so the query needs no heap memory each
    // frame. When the query fails, no kart is slowed in this frame.
    alignas(16) uint8_t bytes[kTriggerScratchBytes];
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    QeArray<QeGameComponent*> inside(scratch);
    if (trigger->collectInside(inside, kTriggerQueryFlags) != QE_OK)
        return;
    Kart* slowed[kMaxKartsInside] = {};
    uint32_t slowedCount = 0;
    for (QeGameComponent* object : inside) {
        Kart* kart = kartOfObject(object);
        // An object that is no kart counts as seen, which also keeps isUnder below from
        // dereferencing null.
        bool seen = kart == nullptr;
        for (uint32_t i = 0; i < slowedCount && !seen; ++i)
            seen = slowed[i] == kart;
        if (seen || slowedCount == kMaxKartsInside || !isUnder(*kart))
            continue;
        // Noted before slowKart decides, so each kart is handled once. A kart listed for two
        // geometries would otherwise have its factors multiplied twice in one frame.
        slowed[slowedCount++] = kart;
        if (slowKart(*kart) && system != nullptr)
            ++system->puddleFigures.slowedFrames;
    }
}

bool WetWeatherPuddleComponent::slowKart(Kart& kart) const
{
    // Without an owner there is no team to spare, and every locally driven kart is slowed.
    if (&kart == ownerKart || !kart.locallyDriven || (ownerKart != nullptr && powerupKartsShareTeam(kart, *ownerKart)))
        return false;
    // Multiplied in rather than assigned, so a factor already applied to this frame is kept.
    kart.locomotion.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= tuning.accelMult;
    kartApplyMaxSpeed(kart.locomotion, tuning.speedMult);
    return true;
}

static WetWeatherPuddleComponent* puddleOf(const SpawnableObjectComponent* object)
{
    QeGameComponentHierarchy* parent = object != nullptr ? object->parent : nullptr;
    return parent != nullptr ? static_cast<WetWeatherPuddleComponent*>(parent->findComponent(&WetWeatherPuddleComponent::typeInfo))
                             : nullptr;
}

uint32_t layWetWeatherPuddles(SpawnerSystem& spawners, Kart& owner)
{
    if (spawners.isNetworkClient())
        return 0;
    uint32_t laid = 0;
    for (uint32_t i = 0; i < spawners.getComponentCount(kSpawnPuddle); ++i) {
        SpawnerComponent* component = spawners.getComponentAt(kSpawnPuddle, i);
        if (component == nullptr || !component->getTypeInfo()->isA(&PlaceableSpawnerComponent::typeInfo))
            continue;
        auto* point = static_cast<PlaceableSpawnerComponent*>(component);
        // Skips points that spawn by themselves and points whose object is still out, so a second
        // wet weather does not restart a puddle already lying there.
        if (point->spawningActive != 0 || point->isOut())
            continue;
        point->spawnNow();
        // The spawn may yield nothing, so isOut is asked again before the remembered object is
        // used.
        WetWeatherPuddleComponent* puddle = point->isOut() ? puddleOf(point->remembered) : nullptr;
        if (puddle == nullptr)
            continue;
        puddle->activate(&owner);
        // The spawn message leaves a puddle inactive and ownerless on the other machines.
        if (SpawnMessageSink* sink = spawners.getMessageSink())
            sink->sendKartReaction(kSpawnPuddle, point->remembered->sequence, owner.playerSlot);
        if (puddle->system != nullptr)
            ++puddle->system->puddleFigures.laid;
        ++laid;
    }
    return laid;
}

static RaceComponentFactory<WetWeatherPuddleComponent, RaceSystemWeapons> s_puddleFactory("WetWeatherPuddle");

QEerrno registerPuddleFactory(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemWeapons* system)
{
    return registerRaceComponent(list, pool, s_puddleFactory, system);
}

} // namespace game
