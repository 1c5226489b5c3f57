// Weapon spawners: a shockwave from a track object on its graph's signal.
#include "gameplay/trackside/WeaponSpawnerComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/GameModule.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "gameplay/powerups/PowerupUseRequest.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/trackside/MoverAttributes.h"
#include "gameplay/weapons/WeaponLauncher.h"

#include <cstring>
#include <new>

namespace game {

using namespace qevo;
using namespace attributes;

// The type record names the component "WeaponSpawner" and links it to the QeGameComponent record
// as its parent type.
const QeObjectTypeInfo WeaponSpawnerComponent::typeInfo("WeaponSpawner", "WeaponSpawnerComponent",
                                                        &QeGameComponent::typeInfo);

namespace {

// Hashed once at start-up; initialise() registers the handler under this value and onSignal()
// compares incoming ids with it.
const uint32_t s_spawnWeapon = QeNameHash("SpawnWeapon").value;

// In the weapon pools' order.
const char* const kWeaponTypeNames[WeaponSpawnerComponent::kNoWeapon] = {
    "RicochetProjectile", "HomingProjectile", "EnergyProjectile", "OilSlick",     "Balloon",
    "SafetyCar",          "Shockwave",        "RainCloud",        "BottleRocket",
};

// The values match what racePhaseOverride takes. racePhase() itself derives only the first two
// from the game; 3 can come in through the override.
enum RacePhase : int32_t {
    kRacePhaseBeforeStart = 0,
    kRacePhaseRacing = 1,
    kRacePhaseFinished = 3,
};

// One static factory makes the spawners. It hands each new component the launcher that
// registerWeaponSpawnerType() last stored, so the launcher has to be set before the component is
// created.
class WeaponSpawnerFactory : public QeComponentFactory {
public:
    WeaponSpawnerFactory() : QeComponentFactory("WeaponSpawner") { madeType = &WeaponSpawnerComponent::typeInfo; }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(WeaponSpawnerComponent), alignof(WeaponSpawnerComponent));
        // A failed allocation gives null, and no constructor runs.
        return block != nullptr ? new (block) WeaponSpawnerComponent(weapons) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        WeaponSpawnerComponent* spawner = static_cast<WeaponSpawnerComponent*>(component);
        // The component was built by placement new in a factory block, so its destructor is called
        // by hand before the block goes back.
        spawner->~WeaponSpawnerComponent();
        return freeBlock(spawner);
    }
    WeaponLauncher* weapons = nullptr;
};

WeaponSpawnerFactory s_factory;

} // namespace

const QeObjectTypeInfo* WeaponSpawnerComponent::getTypeInfo() const
{
    return &typeInfo;
}

uint32_t WeaponSpawnerComponent::weaponTypeOf(const char* name)
{
    // The null test sits in the loop condition, so a null name falls straight through to
    // kNoWeapon. The match is exact and case-sensitive: "Shockwave" is found at index 6, which
    // must stay equal to kShockwave, while "shockwave" gives 9. Reordering the name table changes
    // the types.
    for (uint32_t i = 0; name != nullptr && i < kNoWeapon; ++i)
        if (std::strcmp(name, kWeaponTypeNames[i]) == 0)
            return i;
    return kNoWeapon;
}

// Settles the weapon type, the tuning and the object id before the signal handler is added, so a
// "SpawnWeapon" signal finds them ready.
QEerrno WeaponSpawnerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // Without an id in the context the 16 bytes keep their initial zeros.
    if (context.objectId != nullptr)
        std::memcpy(objectId, context.objectId, sizeof(objectId));
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    char typeName[kTextBytes];
    char templateName[kTextBytes];
    char instancePath[kTextBytes];
    char instanceName[kTextBytes];
    readText(scopes, "WeaponType", typeName, sizeof(typeName));
    readText(scopes, "Template", templateName, sizeof(templateName));
    readText(scopes, "InstancePath", instancePath, sizeof(instancePath));
    readText(scopes, "InstanceName", instanceName, sizeof(instanceName));
    weaponType = weaponTypeOf(typeName);
    tuningFound = false;
    // Template, path and name together address one tuning record. With one of them empty no lookup
    // is made and hasTuning() stays false, which is not an error.
    if (templateName[0] != '\0' && instancePath[0] != '\0' && instanceName[0] != '\0') {
        GameValueCollection collection(instancePath, templateName);
        tuning = collection.findRecord(instanceName, &tuningFound);
    }
    // The event component is a sibling on the same parent object; without it nothing could deliver
    // the signal, so the initialise fails.
    events = parent != nullptr ? static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo))
                               : nullptr;
    if (events == nullptr)
        return qeSetErrno(QE_ENOENT);
    // The handler is a static function, so `this` travels along as the context pointer that
    // onSignal() casts back.
    return events->addEventHandler(s_spawnWeapon, QeObjectEventHandler{&WeaponSpawnerComponent::onSignal, this});
}

void WeaponSpawnerComponent::onSignal(void* self, uint32_t eventId, QeWorldObjectNode&)
{
    if (eventId == s_spawnWeapon)
        static_cast<WeaponSpawnerComponent*>(self)->spawnWeapon();
}

// A non-negative override wins. Otherwise the phase comes from the race manager and the race
// clock: an active race at time 0.0 is still before the start (0), at 0.5 it is racing (1). A
// missing game, a missing manager or an inactive race also reads as before the start, which keeps
// spawnWeapon() quiet.
int32_t WeaponSpawnerComponent::racePhase() const
{
    if (racePhaseOverride >= 0)
        return racePhaseOverride;
    const GameModule* game = GameModule::getInstance();
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    if (race == nullptr || !race->isRaceActive())
        return kRacePhaseBeforeStart;
    return game->getRaceTime() > 0.0f ? kRacePhaseRacing : kRacePhaseBeforeStart;
}

// Walks from the game to its powerup system, and a missing link gives null, which spawnWeapon()
// takes as nothing to spawn with.
PowerupUseRequestPool* WeaponSpawnerComponent::requestPool() const
{
    if (requestsOverride != nullptr)
        return requestsOverride;
    GameModule* game = GameModule::getInstance();
    RaceSystemPowerup* powerups = game != nullptr ? game->findSystem<RaceSystemPowerup>() : nullptr;
    PowerupSystem* system = powerups != nullptr ? powerups->getPowerupSystem() : nullptr;
    return system != nullptr ? &system->getRequestPool() : nullptr;
}

// Turns the signal into one powerup use request: checks the phase and type, takes a request, fills
// in the object as its source, launches and gives the request back.
void WeaponSpawnerComponent::spawnWeapon()
{
    const int32_t phase = racePhase();
    if (phase == kRacePhaseBeforeStart || phase == kRacePhaseFinished || weaponType == kNoWeapon)
        return;
    PowerupUseRequestPool* pool = requestPool();
    PowerupUseRequest* request = pool != nullptr ? pool->take() : nullptr;
    // A missing pool and a pool with no request to give end the same way, before `spawned` is
    // counted.
    if (request == nullptr)
        return;
    // Holds the request while it is filled and launched; the release() at the end balances it, so
    // a new early return in between would have to release too.
    request->retain();
    // Counted before the launch, so a use whose launch returns null still counts.
    ++spawned;
    // The use belongs to the object, not to a kart.
    request->sourceObject = WorldObject::ownerOf(*this);
    std::memcpy(request->launcherId, objectId, sizeof(objectId));
    if (weaponType == kShockwave) {
        // No kart is named as the user and no targets are listed, so the launcher sees a use that
        // belongs to no player.
        request->user = nullptr;
        request->userIndex = PowerupUseRequest::kNoPlayer;
        request->targetCount = 0;
        // Without a launcher the launch is skipped silently; the trace is for a launcher that
        // returned null.
        if (weapons != nullptr && weapons->launchWeapon(kShockwave, *request) == nullptr)
            qeTrace("WeaponSpawner: no shockwave free\n");
    }
    request->release();
}

QEerrno registerWeaponSpawnerType(QeComponentFactoryList& list, QeIAllocPool& pool, WeaponLauncher* weapons)
{
    // The launcher is stored before the factory joins the list, so a spawner made through the list
    // already gets it. The factory is shared: a second registration replaces the launcher for
    // later spawners.
    s_factory.weapons = weapons;
    return list.add(s_factory, pool);
}

void forgetWeaponSpawnerSystem(const WeaponLauncher* weapons)
{
    // Only the matching launcher is cleared. If A registered and then B, forgetting A leaves B in
    // place.
    if (s_factory.weapons == weapons)
        s_factory.weapons = nullptr;
}

} // namespace game
