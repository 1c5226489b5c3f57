// The weapons race system: pools, launches, the race-flow handlers and debug firing. Its console
// commands are in RaceSystemWeaponsCommands.cpp.
#include "gameplay/weapons/RaceSystemWeapons.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "engine/systems/services/QeUIModule.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/GameModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/WetWeatherPuddleComponent.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/trackside/WeaponSpawnerComponent.h"
#include "gameplay/weapons/DistanceEffectComponent.h"
#include "gameplay/weapons/WeaponCleanup.h"
#include "gameplay/weapons/WeaponComponentFactories.h"
#include "gameplay/weapons/WeaponContactHooks.h"
#include "gameplay/weapons/WeaponKartAimers.h"
#include "gameplay/weapons/WeaponPool.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/safetycar/SafetyCarPowerupComponent.h"
#include "gameplay/weapons/types/BalloonPowerupComponent.h"
#include "gameplay/weapons/types/BalloonSplatManager.h"
#include "gameplay/weapons/types/BottleRocketPowerupComponent.h"
#include "gameplay/weapons/types/CorkPowerupComponent.h"
#include "gameplay/weapons/types/RainCloudPowerupComponent.h"
#include "osd/HudSystems.h"
#include "gameplay/weapons/types/ShockwavePowerupComponent.h"
#include "gameplay/weapons/types/SmokeScreenPowerupComponent.h"
#include "kart/component/Kart.h"
#include "kart/component/ParticleEffectTable.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "tasks/console/QeDebugConsole.h"
#include "utils/DefaultParticlePackage.h"

#include <cstring>

namespace game {

using namespace qevo;

// Runs the weapons of a race: it keeps one pool per weapon type, turns use requests into running
// weapons, updates them and ends them on race and network events. Initialising builds the
// containers and then publishes factories and queries, and the post-spawner message makes the
// world objects behind the pools. A launch takes a pooled weapon, evicting one if need be, binds
// the request, resets it and starts it. Update drives debug firing, the pools, smoke screens,
// balloons and cleanup, in that order. A non-null cleanup pointer doubles as the sign that the
// containers exist.
const QeObjectTypeInfo RaceSystemWeapons::typeInfo("WeaponSystem", "RaceSystemWeapons", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_pools[] = {{"UPDATE", "POWERUP"}, {"UPDATE", "SYSTEM_MODULES"}};
// The count is written by hand, and the order of s_pools is what the TakenPool indexes refer to. A
// row moved or added there has to be matched here and in that enum, or containers and components
// would draw on the wrong memory.
const GameSubsystemPools RaceSystemWeapons::pools = {s_pools, 2};

namespace {

enum TakenPool : uint32_t { kPowerupPool = 0, kSystemPool = 1 };

constexpr const char* kResultsClosed = "ResultsClosed";
constexpr const char* kNetPeerDisconnected = "NetPeerDisconnected";
// Kart indexes run from 0 to one below this value. The value itself means no kart, which is why
// fireDebugWeapons starts its index from it.
constexpr uint32_t kMaxKarts = KartModule::kNoKart;
constexpr uint32_t kEffectSlots = 32;
constexpr uint32_t kWeaponSerialLimit = 65535; // serials run 0 to 65534; 65535 is never issued

// The debug firing rows: the power-up kind a row's use names and the pool it launches.
struct DebugTrigger {
    uint32_t powerupKind;
    uint32_t pool;
};
// The row number is the shared key: it is what triggerHappyType holds and the digit in the
// DebugTrigger action names. Row 3, for example, belongs to DebugTrigger3 and launches
// kWeaponBubbleTrap with kind 4. debugLaunch searches the other way, from pool to kind, without
// stopping at a match, so if a pool had two rows the later one would win.
const DebugTrigger s_debugTriggers[RaceSystemWeapons::kDebugTriggers] = {
    {0, kWeaponRicochetProjectile}, {1, kWeaponHomingProjectile}, {2, kWeaponEnergyProjectile},
    {4, kWeaponBubbleTrap},         {3, kWeaponSafetyCar},        {12, kWeaponBounce},
    {16, kWeaponRainCloud},
};

// The "WeaponDamage" fields, and which field each power-up kind's hits read.
enum DamageField : uint32_t {
    // These values index both s_damageFields and values.damage, so a new enumerator and its field
    // name have to go in at the same position.
    kDamageRicochet,
    kDamageHoming,
    kDamageEnergy,
    kDamageBubbleTrap,
    kDamageWetWeather,
    kDamageTeamPickup,
    kDamageSafetyCar,
    kDamageBounce,
    kDamageBottleRocket,
    kDamageDrs,
    kDamageFieldCount,
    // One past the last real field, so it has to be tested for before values.damage is indexed
    // with it.
    kNoDamage = kDamageFieldCount,
};
const char* const s_damageFields[kDamageFieldCount] = {
    "RicochetProjectile", "HomingProjectile", "EnergyProjectile", "BubbleTrap", "WetWeather",
    "teamPickup",         "SafetyCar",        "Bounce",           "BottleRocket", "DRS",
};
// Indexed by power-up kind. Kinds can share a field: 0 and 7 both read "RicochetProjectile", while
// 5 does no damage. If kPowerupKindCount grows without an entry here, the language fills the gap
// with zero, and that is kDamageRicochet, not kNoDamage.
const DamageField s_damageOfKind[kPowerupKindCount] = {
    kDamageRicochet,   kDamageHoming, kDamageEnergy, kDamageSafetyCar, kDamageBubbleTrap, kNoDamage,
    kDamageWetWeather, kDamageRicochet, kDamageHoming, kNoDamage,     kDamageBubbleTrap, kNoDamage,
    kDamageBounce,     kDamageDrs,    kNoDamage,     kNoDamage,       kNoDamage,         kDamageBottleRocket,
};

// The game's maker: world objects from their templates through the world-object control.
class WorldObjectControlMaker : public WeaponObjectMaker {
public:
    // Holds the control by reference, so the control has to outlive the maker.
    explicit WorldObjectControlMaker(QeWorldObjectControlModule& control) : control(control) {}
    QEerrno makeObject(const char* templateName, QeWorldObjectRecord** out) override
    {
        return control.spawnObject(templateName, out, nullptr);
    }
    void destroyObject(QeWorldObjectRecord* object) override { control.despawn(object); }

private:
    QeWorldObjectControlModule& control;
};

float readFloat(const GameValue* value)
{
    // Missing tuning counts as zero, so cached value pointers can be passed in without a check at
    // each call.
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A one-shot trigger: true once, and set back to false.
bool consumeTrigger(GameValue* value)
{
    if (value == nullptr || !value->asBool())
        return false;
    // The reset is written straight into the payload; without it the trigger would fire again on
    // the next frame. The cast relies on the type check, so a payload of another type is left as
    // it is.
    GameValuePayload* payload = value->getPayload();
    if (payload != nullptr && payload->getType() == GAME_VALUE_BOOL)
        static_cast<GameValueBool*>(payload)->value = 0;
    return true;
}

} // namespace

WeaponObjectMaker::~WeaponObjectMaker() = default;

RaceSystemWeapons::RaceSystemWeapons() = default;

WeaponMessageSink::~WeaponMessageSink() = default;

uint32_t RaceSystemWeapons::takeSerial()
{
    const uint32_t serial = nextSerial;
    // The modulo takes 65534 back to 0: 65534 + 1 is 65535, and 65535 % 65535 is 0. Serials
    // therefore come round again, and each system counts its own, so the network lookups compare
    // the owner's peer as well.
    nextSerial = (nextSerial + 1) % kWeaponSerialLimit;
    return serial;
}

void RaceSystemWeapons::sendWeaponReleased(uint32_t peer, uint32_t serial)
{
    if (messages != nullptr)
        messages->sendWeaponReleased(peer, serial);
}

void RaceSystemWeapons::sendWeaponState(uint32_t serial, const network::NetMotionState& state)
{
    if (messages != nullptr)
        messages->sendWeaponState(serial, state);
}

void RaceSystemWeapons::sendSafetyCarState(const WeaponPowerupComponent& car, int32_t state)
{
    // The message names the car by owner peer and serial, so a car that holds no slot has nothing
    // to be found by and is not sent.
    if (messages != nullptr && car.holdsSlot())
        messages->sendSafetyCarState(car.ownerPeer, car.serial, state);
}

bool RaceSystemWeapons::applySafetyCarState(uint32_t ownerPeer, uint32_t serial, int32_t state)
{
    // Weapons can stay in the in-use list after their life has ended, hence the isLive test. The
    // exact type comparison is what makes the downcast valid. False means that no such live car
    // was found, or is the car's own answer to the state.
    const WeaponPool* pool = weaponPools[kWeaponSafetyCar];
    for (uint32_t i = 0; pool != nullptr && i < pool->countInUse(); ++i) {
        WeaponPowerupComponent* weapon = pool->getInUse(i);
        if (weapon->ownerPeer == ownerPeer && weapon->serial == serial && weapon->isLive() &&
            weapon->getTypeInfo() == &SafetyCarPowerupComponent::typeInfo)
            return static_cast<SafetyCarPowerupComponent*>(weapon)->applyStateMessage(state);
    }
    return false;
}

void RaceSystemWeapons::setKartAimerShown(Kart& kart, bool shown)
{
    if (kartAimers != nullptr)
        kartAimers->setShown(kart, shown);
}

void RaceSystemWeapons::updateKartAimer(Kart& kart)
{
    if (kartAimers != nullptr)
        kartAimers->update(kart);
}

void RaceSystemWeapons::sendWeaponVector(const WeaponPowerupComponent& wave, const QeVector4& vector)
{
    if (messages != nullptr && wave.holdsSlot())
        messages->sendWeaponVector(wave.ownerPeer, wave.serial, vector);
}

bool RaceSystemWeapons::applyWeaponVector(uint32_t ownerPeer, uint32_t serial, const QeVector4& vector)
{
    // The same search as for the safety car state, but in the bounce pool and for the exact
    // shockwave type. A vector for a wave that has already ended here is dropped with false.
    const WeaponPool* pool = weaponPools[kWeaponBounce];
    for (uint32_t i = 0; pool != nullptr && i < pool->countInUse(); ++i) {
        WeaponPowerupComponent* weapon = pool->getInUse(i);
        if (weapon->ownerPeer == ownerPeer && weapon->serial == serial && weapon->isLive() &&
            weapon->getTypeInfo() == &ShockwavePowerupComponent::typeInfo)
            return static_cast<ShockwavePowerupComponent*>(weapon)->setVelocity(vector);
    }
    return false;
}

uint32_t RaceSystemWeapons::countLiveSafetyCars() const
{
    const WeaponPool* pool = weaponPools[kWeaponSafetyCar];
    uint32_t live = 0;
    // The in-use count alone could be too high, because it includes ended weapons that
    // collectFinished has not yet moved to the free ones.
    for (uint32_t i = 0; pool != nullptr && i < pool->countInUse(); ++i)
        if (pool->getInUse(i)->isLive())
            ++live;
    return live;
}

bool RaceSystemWeapons::renewSafetyCar()
{
    const WeaponPool* pool = weaponPools[kWeaponSafetyCar];
    for (uint32_t i = 0; pool != nullptr && i < pool->countInUse(); ++i) {
        WeaponPowerupComponent* weapon = pool->getInUse(i);
        if (weapon->isLive() && weapon->getTypeInfo() == &SafetyCarPowerupComponent::typeInfo) {
            // Stops at the first live car, so one call renews at most one car and adds one to the
            // figure. A false result means there was no live car and nothing was changed.
            static_cast<SafetyCarPowerupComponent*>(weapon)->renew();
            ++safetyCarFigures.renewals;
            return true;
        }
    }
    return false;
}

void RaceSystemWeapons::restartCleanup(const WeaponPowerupComponent& weapon)
{
    if (cleanup != nullptr)
        cleanup->setLife(weapon, -1.0f);
}

void RaceSystemWeapons::startPowerupCooldown(uint32_t powerupKind)
{
    // Without an owner, a power-up race system or its inner system the cooldown is skipped
    // silently; the caller gets no sign of it.
    RaceSystemPowerup* powerups = owner != nullptr ? owner->findSystem<RaceSystemPowerup>() : nullptr;
    if (powerups != nullptr && powerups->getPowerupSystem() != nullptr)
        powerups->getPowerupSystem()->startCooldown(powerupKind);
}

bool RaceSystemWeapons::applyWeaponState(uint32_t ownerPeer, uint32_t serial, const network::NetMotionState& state)
{
    // The caller gives no weapon type, so the pools are searched in turn until peer and serial
    // match. Unlike the lookups for a single type, this one does not ask whether the weapon is
    // still live.
    for (const WeaponPool* pool : weaponPools) {
        for (uint32_t i = 0; pool != nullptr && i < pool->countInUse(); ++i) {
            WeaponPowerupComponent* weapon = pool->getInUse(i);
            if (weapon->ownerPeer == ownerPeer && weapon->serial == serial) {
                weapon->applyNetState(state);
                return true;
            }
        }
    }
    return false;
}

float RaceSystemWeapons::getRaceTime() const
{
    const GameModule* game = GameModule::getInstance();
    // Without a game module the time is the sum of the steps update has seen. That sum does not
    // grow while the containers are missing, since update returns before adding to it.
    return game != nullptr ? game->getRaceTime() : updatedTime;
}

void RaceSystemWeapons::sendPowerupEffect(WeaponPowerupComponent& weapon, Kart& victim, const QeVector4& impact)
{
    if (messages != nullptr) {
        messages->sendPowerupEffect(weapon, victim, impact);
        return;
    }
    // Reached only without a message sink: the hit then takes effect at once. With a sink this
    // method just sends, and the early return keeps one call from both sending and applying the
    // same hit.
    weapon.onHit(victim, weapon.getHeldRequest(), impact, 0);
}

void RaceSystemWeapons::sendAttackDefended(Kart* attacker, uint32_t attackingKind, Kart* defender,
                                           uint32_t defendingKind, float distance)
{
    if (messages != nullptr) {
        messages->sendAttackDefended(attacker, attackingKind, defender, defendingKind, distance);
        return;
    }
    // The local message travels through the defender's services, so a null defender, or one
    // without an owner, drops it. The attacker is copied unchecked and may arrive as null.
    KartGameServices* services = defender != nullptr ? defender->owner : nullptr;
    if (services == nullptr)
        return;
    network::AttackDefendedMessage defended{};
    defended.attacker = attacker;
    defended.defender = defender;
    defended.distance = distance;
    defended.attackingKind = attackingKind;
    defended.defendingKind = defendingKind;
    services->sendMessage(&defended, "ATTACKDEFENDED", sizeof defended);
}

const ProjectileWorld* RaceSystemWeapons::getProjectileWorld() const
{
    // The flag is set only while update runs the ricochet pool, so queries made by those weapons
    // go through the recorder and those of the other pools do not. Outside that time an override
    // wins over the race's own world.
    if (recordingRicochets != 0)
        return &ricochetRays;
    return projectileWorldOverride != nullptr ? projectileWorldOverride : &raceWorld;
}

SoundCueTable* RaceSystemWeapons::getCueTable() const
{
    if (cueTableOverride != nullptr)
        return cueTableOverride;
    const HudAudioSystem* audio = owner != nullptr ? owner->findSystem<HudAudioSystem>() : nullptr;
    return audio != nullptr ? audio->getCueTable() : nullptr;
}

const QeObjectTypeInfo* RaceSystemWeapons::getType() const
{
    return &typeInfo;
}

RaceSystemWeapons::~RaceSystemWeapons()
{
    // Covers a system destroyed without an explicit shutdown. After an earlier one the
    // subscription ids and callback flags are zero and the container pointers null, so those steps
    // have nothing left to undo.
    shutdown();
}

QEerrno RaceSystemWeapons::initialise()
{
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    // Existing containers are kept, so calling this again does not replace pools in which weapons
    // are already listed.
    if (objects == nullptr) {
        const QEerrno made = makeContainers();
        if (made != QE_OK) {
            // A partial set is torn down at once. This leaves cleanup null, and launching, adding
            // to a pool and updating all test that pointer before they touch a pool.
            releaseContainers();
            return made;
        }
    }
    // Registration comes after the last step that can fail, so a failed start leaves no factory,
    // command or weapon query pointing at this object.
    registerFactories();
    registerCommands();
    setWeaponPoolQueries(this);
    return QE_OK;
}

uint32_t RaceSystemWeapons::listWeaponsInUse(uint32_t pool, KartWeaponInUse* out, uint32_t max) const
{
    const uint32_t count = pool < kWeaponTypeCount ? countInUse(pool) : 0;
    uint32_t written = 0;
    // The limit applies to entries written, not to weapons looked at. With max 2 and three weapons
    // in use of which the first has ended, the second and third are returned.
    for (uint32_t i = 0; i < count && written < max; ++i) {
        const WeaponPowerupComponent* weapon = getInUse(pool, i);
        if (weapon == nullptr || !weapon->isLive())
            continue;
        const PowerupUseRequest& request = weapon->getUseRequest();
        out[written++] = KartWeaponInUse{weapon, request.kind, request.user, weapon->getPosition()};
    }
    return written;
}

QEerrno RaceSystemWeapons::makeContainers()
{
    // Each allocation is tried even after one has failed, and the outcomes are gathered in made.
    // On failure the caller passes whatever exists to releaseContainers, so there is no separate
    // undo path here.
    QeIAllocPool* system = taken[kSystemPool];
    objects = qeNewFromPool<QeArray<QeWorldObjectRecord*>>(system, *system);
    cleanup = qeNewFromPool<WeaponCleanup>(system, *system);
    splats = qeNewFromPool<BalloonSplatManager>(system);
    effects = qeNewFromPool<ParticleEffectTable>(system, system);
    aimMarkers = qeNewFromPool<RaceAimMarkerWorld>(system);
    // The aimers are built on the marker world, so it has to come first. When it is missing
    // kartAimers stays null as well, which is why the check below needs to name only kartAimers.
    if (aimMarkers != nullptr)
        kartAimers = qeNewFromPool<WeaponKartAimers>(system, *aimMarkers, kindTuning.aimAssist);
    bool made = objects != nullptr && cleanup != nullptr && splats != nullptr && effects != nullptr &&
                kartAimers != nullptr;
    for (WeaponPool*& pool : weaponPools) {
        pool = qeNewFromPool<WeaponPool>(system, *system);
        made = made && pool != nullptr;
    }
    for (SmokeScreenPowerupComponent*& smoke : smokeScreens) {
        smoke = qeNewFromPool<SmokeScreenPowerupComponent>(system);
        made = made && smoke != nullptr;
        // Smoke screens are made here and not by a registered factory, so their link back to the
        // system is set by hand.
        if (smoke != nullptr)
            smoke->system = this;
    }
    QeModule* control = owner != nullptr ? owner->getWorldObjectControl() : nullptr;
    // A maker set beforehand is kept. With neither that nor a world-object control the start still
    // succeeds, but createPoolObjects then answers QE_EFAULT and makes nothing.
    if (objectMaker == nullptr && control != nullptr &&
        control->getTypeInfo()->isA(&QeWorldObjectControlModule::typeInfo)) {
        ownMaker = qeNewFromPool<WorldObjectControlMaker>(system, *static_cast<QeWorldObjectControlModule*>(control));
        made = made && ownMaker != nullptr;
        objectMaker = ownMaker;
    }
    return made ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void RaceSystemWeapons::releaseContainers()
{
    QeIAllocPool* system = taken[kSystemPool];
    // All pools are reset before the first one is deleted, so a weapon that is ended here still
    // finds the other pools, the cleanup and the balloon tracker in place.
    for (WeaponPool*& pool : weaponPools) {
        if (pool != nullptr)
            pool->resetAll();
    }
    for (WeaponPool*& pool : weaponPools)
        qeDeleteFromPoolAndNull(system, pool);
    resetSmokeScreens();
    for (SmokeScreenPowerupComponent*& smoke : smokeScreens)
        qeDeleteFromPoolAndNull(system, smoke);
    qeDeleteFromPoolAndNull(system, cleanup);
    qeDeleteFromPoolAndNull(system, kartAimers); // despawns its markers through aimMarkers
    qeDeleteFromPoolAndNull(system, aimMarkers);
    qeDeleteFromPoolAndNull(system, splats);
    qeDeleteFromPoolAndNull(system, effects);
    qeDeleteFromPoolAndNull(system, objects);
    // Compared before ownMaker is deleted and nulled, or objectMaker would be left pointing at
    // freed memory. A maker supplied from outside is not owned here and stays set.
    if (objectMaker == ownMaker)
        objectMaker = nullptr;
    qeDeleteFromPoolAndNull(system, ownMaker);
}

void RaceSystemWeapons::registerFactories()
{
    QeComponentFactoryList* list = componentFactories;
    // A list set on this object wins over the owner's. With neither, nothing is registered and
    // initialise still reports success.
    if (list == nullptr && owner != nullptr)
        list = owner->getComponentFactories();
    if (list == nullptr)
        return;
    uint32_t count = 0;
    WeaponComponentFactory* const* factories = weaponComponentFactories(&count);
    for (uint32_t i = 0; i < count; ++i) {
        // Set before the factory joins the list, so that a component made from then on can find
        // its system.
        factories[i]->system = this;
        list->add(*factories[i], *taken[kPowerupPool]);
    }
    list->add(distanceEffectComponentFactory(), *taken[kPowerupPool]);
    registerPuddleFactory(*list, *taken[kPowerupPool], this);
    registerWeaponSpawnerType(*list, *taken[kPowerupPool], this);
}

void RaceSystemWeapons::unregisterFactories()
{
    uint32_t count = 0;
    WeaponComponentFactory* const* factories = weaponComponentFactories(&count);
    // The factories are shared objects, so only links that still name this system are cleared.
    // Links that another system has set since then are left to it.
    for (uint32_t i = 0; i < count; ++i)
        if (factories[i]->system == this)
            factories[i]->system = nullptr;
    forgetWeaponSpawnerSystem(this);
}

QEerrno RaceSystemWeapons::shutdown()
{
    // Queries, messages and callbacks are cut off before the containers go, so none of them can
    // reach a pool that is being deleted. New registrations should be undone above
    // releaseContainers for the same reason.
    if (getWeaponPoolQueries() == this)
        setWeaponPoolQueries(nullptr);
    cancelSubscriptions();
    addFlowCallbacks(false);
    addPostStepCallback(false);
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    unregisterFactories();
    clearWeaponContactOutcomes();
    releaseContainers();
    return QE_OK;
}

void RaceSystemWeapons::onGameValuesChanged()
{
    // Caches pointers to the values and not their contents, so the per-frame code reads current
    // numbers without formatting and looking up keys again. A value that is not there leaves a
    // null pointer, which readers have to allow for.
    char key[128];
    // Indexed by life state, so the words have to keep the order of that enum. For state 0 a
    // lifetime key is "weapon_cleanup.Lifetimes.Active." followed by the type's key word.
    const char* const states[kWeaponLifeStateCount] = {"Active", "Passive"};
    for (uint32_t state = 0; state < kWeaponLifeStateCount; ++state)
        for (uint32_t type = 0; type < kWeaponTypeCount; ++type) {
            const char* word = weaponTuningKeyWord(type);
            qeStringFormat(key, sizeof(key), "weapon_cleanup.Lifetimes.%s.%s", states[state], word);
            values.life[state][type] = getGameValue(key);
            qeStringFormat(key, sizeof(key), "weapon_cleanup.Importances.%s.%s", states[state], word);
            values.importance[state][type] = getGameValue(key);
        }
    values.debugText = getGameValue("weapon_cleanup.debugTextOn");
    for (uint32_t type = 0; type < kWeaponTypeCount; ++type) {
        qeStringFormat(key, sizeof(key), "powerup_limits.defaultallocation.%s", weaponTuningKeyWord(type));
        values.allocation[type] = getGameValue(key);
    }
    values.triggerHappyActivate = getGameValue("weapon_debug.triggerHappyActivate");
    values.triggerHappyDeactivate = getGameValue("weapon_debug.triggerHappyDeactivate");
    values.triggerHappyType = getGameValue("weapon_debug.triggerHappyType");
    values.triggerHappyTimer = getGameValue("weapon_debug.triggerHappyTimer");
    loadRicochetTuning(&ricochetTuning);
    loadWeaponKindTuning(&kindTuning);
    loadTrapTuning(&trapTuning);
    loadSafetyCarTuning(&safetyCarTuning);
    values.balloonPopRadius = getGameValue("weapon.balloon.bubbleHitEffectRadius");
    GameValueCollection damage("damage", "WeaponDamage");
    bool found = false;
    GameValueCollection record = damage.findRecord("default", &found);
    // If the "default" record is not found, every entry is set to null, and getWeaponDamage then
    // answers 0 whatever the kind.
    for (uint32_t i = 0; i < kDamageFieldCount; ++i)
        values.damage[i] = found ? record.findValue(s_damageFields[i]) : nullptr;
}

void RaceSystemWeapons::refreshCleanupTuning()
{
    // Expects cleanup to exist; update has tested it before calling. Values are copied afresh on
    // each call, and one that is missing becomes 0 instead of keeping its last number.
    WeaponCleanupTuning& tuning = cleanup->tuning;
    for (uint32_t state = 0; state < kWeaponLifeStateCount; ++state)
        for (uint32_t type = 0; type < kWeaponTypeCount; ++type) {
            tuning.life[state][type] = readFloat(values.life[state][type]);
            tuning.importance[state][type] = readFloat(values.importance[state][type]);
        }
    tuning.debugText = values.debugText != nullptr && values.debugText->asBool();
}

QEerrno RaceSystemWeapons::update(float timeStep)
{
    rocketFigures.watch(timeStep);
    // One test covers all the containers. A failed build releases the whole set, so once cleanup
    // is there the pools and the balloon tracker can be used below without checks of their own.
    if (cleanup == nullptr)
        return QE_OK;
    updatedTime += timeStep;
    // Fires before the pools are updated, so a weapon launched by a debug trigger gets its first
    // update in the same frame.
    fireDebugWeapons(timeStep);
    for (uint32_t kind = 0; kind < kWeaponTypeCount; ++kind) {
        const bool recording = kind == kWeaponRicochetProjectile && ricochetRays.isOpen();
        if (recording) {
            // Names the wrapped world directly. getProjectileWorld answers with the recorder
            // itself while the flag is set, and a recorder wrapped around itself would never reach
            // a real world.
            ricochetRays.setInner(projectileWorldOverride != nullptr ? projectileWorldOverride : &raceWorld);
            uint32_t flying = 0;
            // Counted before the pool's update, so the recorded number is that of the weapons
            // active as the frame begins. In-use weapons that are no longer active add nothing.
            for (uint32_t i = 0; i < countInUse(kind); ++i)
                flying += getInUse(kind, i)->isActive() ? 1 : 0;
            ricochetRays.beginFrame(flying);
        }
        recordingRicochets = recording ? 1 : 0;
        weaponPools[kind]->updateAll(timeStep);
        // Cleared straight after each pool, so the pools later in the loop query the plain world
        // again and their rays stay out of the recording.
        recordingRicochets = 0;
    }
    // Smoke screens live in an array of their own and not in weaponPools, so the loop above does
    // not reach them.
    updateSmokeScreens(timeStep);
    // Radius and tuning are handed over before the tracker's update, so a changed value counts in
    // the same frame. A missing value gives a radius of 0.
    splats->popRadius = readFloat(values.balloonPopRadius);
    splats->tuning = &trapTuning.balloon;
    splats->update(timeStep);
    // The presence of this one value decides whether the cleanup tuning is copied. Without it the
    // cleanup keeps the tuning it has, where a refresh would overwrite it with zeros for missing
    // values.
    if (values.debugText != nullptr)
        refreshCleanupTuning();
    QeVector4 karts[kMaxKarts];
    const uint32_t kartCount = gatherKartPositions(karts, kMaxKarts);
    // Runs after the pools have been updated, so lifetimes are judged on this frame's weapons and
    // not on the last one's.
    cleanup->update(timeStep, karts, kartCount);
    return QE_OK;
}

KartModule* RaceSystemWeapons::getKartModule() const
{
    // A module set directly wins over the owner's. The same return also serves a system with no
    // owner, where it passes back null, so callers have to check the result.
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

uint32_t RaceSystemWeapons::gatherKartPositions(QeVector4* out, uint32_t capacity) const
{
    KartModule* module = getKartModule();
    uint32_t count = 0;
    // Empty kart places are skipped and the output is packed. With karts at 0 and 3 only, their
    // positions land in out[0] and out[1] and the result is 2, so an index into out is not a kart
    // index.
    for (uint32_t i = 0; module != nullptr && i < kMaxKarts && count < capacity; ++i) {
        const Kart* kart = module->getKart(i);
        if (kart == nullptr)
            continue;
        QeMatrix4 transform;
        kart->getVisualTransform(&transform);
        // Row 3 holds the translation of the transform, which is the kart's position in the world.
        out[count++] = transform.row[3];
    }
    return count;
}

qevo::QePhysicsWorld* RaceSystemWeapons::getPhysicsWorld() const
{
    KartModule* karts = getKartModule();
    KartGameServices* services = karts != nullptr ? karts->getServices() : nullptr;
    return services != nullptr ? services->getPhysicsWorld() : nullptr;
}

void RaceSystemWeapons::activate()
{
    KartModule* karts = getKartModule();
    KartGameServices* services = karts != nullptr ? karts->getServices() : nullptr;
    raceWorld.bind(services != nullptr ? services->getPhysicsWorld() : nullptr, karts, this);
    ricochetRays.openFromEnvironment();
    subscribe();
    addFlowCallbacks(true);
    addPostStepCallback(true);
    const network::NetworkSystemModule* net = network::NetworkSystemModule::getInstance();
    kartState.networkRole = net != nullptr ? net->getNetworkRole() : int32_t(network::kNetworkRoleOffline);
    SpawnerSystem* spawners = owner != nullptr ? owner->findSystem<SpawnerSystem>() : nullptr;
    // Records whether this system made the puddle spawner. deactivate destroys it only when the
    // flag is set, so a spawner that belongs to someone else, or was never created, is left alone.
    createdPuddleSpawner =
        spawners != nullptr && spawners->createObjectSpawner(kSpawnPuddle, kPuddleObjects, 1) == QE_OK ? 1 : 0;
}

void RaceSystemWeapons::deactivate()
{
    // Killing the weapons lets go of the use requests they hold before the race's pools go.
    resetAllPools();
    if (cleanup != nullptr)
        cleanup->clear();
    cancelSubscriptions();
    addFlowCallbacks(false);
    addPostStepCallback(false);
    resetKartState();
    if (splats != nullptr)
        splats->resetAll();
    ricochetRays.close();
    SpawnerSystem* spawners = owner != nullptr ? owner->findSystem<SpawnerSystem>() : nullptr;
    if (spawners != nullptr && createdPuddleSpawner != 0)
        spawners->destroyObjectSpawner(kSpawnPuddle);
    createdPuddleSpawner = 0;
}

void RaceSystemWeapons::subscribe()
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    for (uint32_t i = 0; i < kSubscriptionCount; ++i) {
        MessageSubscription& s = subscriptions[i];
        // A non-zero id marks a subscription that already stands. Skipping it keeps a second call
        // from binding the same handler again while the bus still holds it.
        if (s.id != 0)
            continue;
        switch (Subscription(i)) {
        case kSubNetPeerDisconnected:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onNetPeerDisconnected>(this);
            bus->subscribe(kNetPeerDisconnected, &s);
            break;
        case kSubRaceFlowEnter:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onIgnoredRaceFlow>(this);
            bus->subscribe(raceMessageNames[eRaceFlowEnter], &s);
            break;
        case kSubRaceFlowBegin:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onIgnoredRaceFlow>(this);
            bus->subscribe(raceMessageNames[eRaceFlowBegin], &s);
            break;
        case kSubRaceFlowRestart:
            // Before the default-priority listeners, so they see the weapons gone.
            s.priority = 0;
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onRaceFlowRestart>(this);
            bus->subscribe(raceMessageNames[eRaceFlowRestart], &s);
            break;
        case kSubRaceFlowQuit:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onIgnoredRaceFlow>(this);
            bus->subscribe(raceMessageNames[eRaceFlowQuit], &s);
            break;
        case kSubRaceFlowFinished:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onRaceFlowFinished>(this);
            bus->subscribe(raceMessageNames[eRaceFlowFinished], &s);
            break;
        case kSubRaceFlowPodiumBegin:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onRaceFlowPodiumBegin>(this);
            bus->subscribe(raceMessageNames[eRaceFlowPodiumBegin], &s);
            break;
        case kSubPostSpawnerInitialise:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onPostSpawnerInitialise>(this);
            bus->subscribe(raceMessageNames[eRaceSystemPostSpawnerInitialise], &s);
            break;
        case kSubPreSpawnerUninitialise:
            s.bind<RaceSystemWeapons, &RaceSystemWeapons::onPreSpawnerUninitialise>(this);
            bus->subscribe(raceMessageNames[eRaceSystemPreSpawnerUninitialise], &s);
            break;
        // Not a message of its own; it is listed so that the switch names each enumerator.
        case kSubscriptionCount:
            break;
        }
    }
}

void RaceSystemWeapons::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& s : subscriptions) {
        if (bus != nullptr && s.id != 0)
            bus->unsubscribe(s.id, &s);
        // Cleared even when the bus has already gone, so a later subscribe does not mistake the
        // slot for one that still stands.
        s.id = 0;
    }
}

void RaceSystemWeapons::addFlowCallbacks(bool add)
{
    QeModule* module = owner != nullptr ? owner->getUIModule() : nullptr;
    QeUISystem* ui = module != nullptr && module->getTypeInfo()->isA(&QeUIModule::typeInfo)
                         ? static_cast<QeUIModule*>(module)->getUISystem()
                         : nullptr;
    // Does nothing when the wanted state is already reached, so shutdown can repeat what
    // deactivate has done. When adding fails the flag stays 0 and a later call tries again.
    // Without a UI system the flag keeps its value.
    if (ui == nullptr || (flowCallbackAdded != 0) == add)
        return;
    if (add)
        flowCallbackAdded = ui->addFlowCallback(kResultsClosed, &onResultsClosed, this) == QE_OK ? 1 : 0;
    else {
        ui->removeFlowCallback(kResultsClosed, &onResultsClosed, this);
        flowCallbackAdded = 0;
    }
}

void RaceSystemWeapons::addPostStepCallback(bool add)
{
    QeModule* module = owner != nullptr ? owner->getPhysicsSystem() : nullptr;
    // The type check guards the downcast below, and the flag follows the same rule as in
    // addFlowCallbacks: a second add or a second removal is ignored.
    if (module == nullptr || !module->getTypeInfo()->isA(&QePhysicsSystemModule::typeInfo) ||
        (postStepAdded != 0) == add)
        return;
    QePhysicsSystemModule* physics = static_cast<QePhysicsSystemModule*>(module);
    if (add)
        postStepAdded = physics->addPostStepCallback(&onPhysicsPostStep, this) == QE_OK ? 1 : 0;
    else {
        physics->removePostStepCallback(&onPhysicsPostStep, this);
        postStepAdded = 0;
    }
}

void RaceSystemWeapons::onPhysicsPostStep(void* self, float)
{
    // Outcomes of contacts are applied once the step is over, so weapons and karts are not changed
    // while physics is still working through its contacts.
    static_cast<RaceSystemWeapons*>(self)->applyContactOutcomes();
}

uint32_t RaceSystemWeapons::applyContactOutcomes()
{
    return applyWeaponContactOutcomes();
}

void RaceSystemWeapons::onResultsClosed(void* self)
{
    // The pointer is cast unchecked, so the callback has to be removed before this object is
    // destroyed; shutdown sees to that. There is no test of active here, unlike in the message
    // handlers.
    const RaceSystemWeapons* weapons = static_cast<const RaceSystemWeapons*>(self);
    EnvironmentSubSystem* environment =
        weapons->owner != nullptr ? weapons->owner->findSystem<EnvironmentSubSystem>() : nullptr;
    if (environment != nullptr)
        environment->endWetWeather();
}

void RaceSystemWeapons::setNetworkSession(int32_t role, uint32_t peer)
{
    networkRole = role;
    localPeer = peer;
}

// Taking a weapon: a free one, else one whose life ended, else room made by evicting the least
// important passive and then active weapon of the type.
WeaponPowerupComponent* RaceSystemWeapons::takeWeapon(uint32_t pool, const QeObjectTypeInfo* type)
{
    WeaponPool& weapons = *weaponPools[pool];
    // Corks share this pool with the rockets. Narrowing an untyped request keeps a rocket launch
    // from being handed a cork.
    if (type == nullptr && pool == kWeaponBottleRocket)
        type = &BottleRocketPowerupComponent::typeInfo;
    if (WeaponPowerupComponent* weapon = weapons.takeFree(type))
        return weapon;
    // A weapon whose life has ended stays listed as in use until it is collected, so the first
    // takeFree can miss it. Collecting comes before evicting, so no running weapon is ended while
    // a finished one would do.
    weapons.collectFinished();
    if (WeaponPowerupComponent* weapon = weapons.takeFree(type))
        return weapon;
    // Eviction goes by pool and life state and is not told the wanted type. In the rocket pool it
    // may end a cork; the typed takeFree then still finds nothing, and the active weapons are
    // tried next. If that fails too, the caller gets null.
    for (uint32_t state : {uint32_t(kWeaponLifePassive), uint32_t(kWeaponLifeActive)}) {
        if (!cleanup->evictLeastImportant(pool, state))
            continue;
        weapons.collectFinished();
        if (WeaponPowerupComponent* weapon = weapons.takeFree(type))
            return weapon;
    }
    return nullptr;
}

CorkPowerupComponent* RaceSystemWeapons::takeCork(BottleRocketPowerupComponent& rocket)
{
    if (cleanup == nullptr || weaponPools[kWeaponBottleRocket] == nullptr)
        return nullptr;
    WeaponPool& weapons = *weaponPools[kWeaponBottleRocket];
    // Collects finished weapons but evicts nothing, unlike takeWeapon. When no cork is free the
    // rocket gets null, so a cork does not cost another weapon its life.
    weapons.collectFinished();
    WeaponPowerupComponent* weapon = weapons.takeFree(&CorkPowerupComponent::typeInfo);
    if (weapon == nullptr)
        return nullptr;
    CorkPowerupComponent* cork = static_cast<CorkPowerupComponent*>(weapon);
    PowerupUseRequest unheld = rocket.getUseRequest();
    startWeapon(*cork, rocket.getHeldRequest() != nullptr ? *rocket.getHeldRequest() : unheld, nullptr);
    cork->setRocket(&rocket); // after the start, whose reset forgets any rocket
    ++rocketFigures.corks;
    return cork;
}

void RaceSystemWeapons::startWeapon(WeaponPowerupComponent& weapon, PowerupUseRequest& request, const uint32_t* remoteSerial)
{
    // The request goes in first, then the identity, then the reset that clears the last use, then
    // the start. Anything a caller wants to add of its own, such as a cork's rocket or a remote
    // weapon's position, has to be set after this method returns.
    weapon.setUseRequest(request);
    // A weapon launched on another machine keeps the serial it came with, paired with the sender's
    // peer, so that later messages about it find the local copy. One launched here is given a
    // handle of its own.
    if (remoteSerial != nullptr)
        weapon.setSlotHandle(request.peer, *remoteSerial);
    else
        weapon.assignSlotHandle();
    weapon.resetState();
    weapon.start();
}

WeaponPowerupComponent* RaceSystemWeapons::launchWeapon(uint32_t pool, PowerupUseRequest& request)
{
    if (pool >= kWeaponTypeCount || cleanup == nullptr)
        return nullptr;
    WeaponPowerupComponent* weapon = takeWeapon(pool);
    if (weapon == nullptr)
        return nullptr;
    startWeapon(*weapon, request, nullptr);
    // A full tracker does not undo the launch. The balloon runs like the others and is only
    // missing from the tracker's list.
    if (pool == kWeaponBalloon && splats != nullptr && !splats->track(*weapon))
        qeTraceChannel("GAME", "Weapons: balloon tracker full, balloon not listed\n");
    announceLaunch(*weapon);
    followWithDebugCamera(*weapon);
    return weapon;
}

WeaponPowerupComponent* RaceSystemWeapons::spawnRemoteWeapon(uint32_t pool, PowerupUseRequest& request,
                                                             const QeMatrix4& transform, uint32_t handle)
{
    if (pool >= kWeaponTypeCount || cleanup == nullptr)
        return nullptr;
    WeaponPowerupComponent* weapon = takeWeapon(pool);
    if (weapon == nullptr)
        return nullptr;
    // The same number serves twice: here as the handle that findWeapon compares, and below as the
    // serial that the state lookups pair with the peer.
    weapon->handle = handle;
    startWeapon(*weapon, request, &handle);
    // Set after the start, so the sender's position has the last word over one chosen while
    // starting. Only the translation row is used; the rotation in the transform is not taken over.
    weapon->setPosition(transform.row[3]);
    return weapon;
}

// Only launches of players this machine drives are announced; the messages themselves belong
// to the online game.
void RaceSystemWeapons::announceLaunch(const WeaponPowerupComponent& weapon)
{
    (void)weapon;
}

void RaceSystemWeapons::followWithDebugCamera(const WeaponPowerupComponent& weapon)
{
    const Kart* user = weapon.getUseRequest().user;
    const Player* player = user != nullptr ? user->getPlayer() : nullptr;
    // The camera follows only if tracking is on for this weapon type and the user has a local
    // index of 0 or more. The newest launch that qualifies replaces the earlier target.
    if (isDebugCameraTracking(weapon.kind) && player != nullptr && player->getLocalIndex() >= 0)
        debugCameraTarget = &weapon;
}

void RaceSystemWeapons::dropCameraFocus(const WeaponPowerupComponent& weapon)
{
    // The target is a bare pointer and has to be let go before its weapon is destroyed. The
    // comparison keeps the removal of some other weapon from ending the tracking.
    if (debugCameraTarget == &weapon)
        debugCameraTarget = nullptr;
}

void RaceSystemWeapons::setDebugCameraTracking(uint32_t pool, bool on)
{
    if (pool < kWeaponTypeCount)
        debugCameraTracking[pool] = on ? 1 : 0;
}

WeaponPowerupComponent* RaceSystemWeapons::findWeapon(uint32_t ownerPlayer, uint32_t handle) const
{
    for (const WeaponPool* pool : weaponPools) {
        for (uint32_t i = 0; pool != nullptr && i < pool->countInUse(); ++i) {
            WeaponPowerupComponent* weapon = pool->getInUse(i);
            // Matches the owning player and the handle, not the peer and serial used for network
            // messages. It does not ask whether the weapon is live, so one that has ended but is
            // not yet collected can be returned.
            if (weapon->ownerPlayer == ownerPlayer && weapon->handle == handle)
                return weapon;
        }
    }
    return nullptr;
}

uint32_t RaceSystemWeapons::countInUse(uint32_t pool) const
{
    // A pool number out of range and a missing pool both count as empty. Loops bounded by this
    // method can therefore index weaponPools directly, as killWeaponsOfLauncher does, without
    // checks of their own.
    return pool < kWeaponTypeCount && weaponPools[pool] != nullptr ? weaponPools[pool]->countInUse() : 0;
}

uint32_t RaceSystemWeapons::countFree(uint32_t pool) const
{
    return pool < kWeaponTypeCount && weaponPools[pool] != nullptr ? weaponPools[pool]->countFree() : 0;
}

WeaponPowerupComponent* RaceSystemWeapons::getInUse(uint32_t pool, uint32_t index) const
{
    // Only the pool number is checked here; the index goes to the pool as it is and should stay
    // below countInUse.
    return pool < kWeaponTypeCount && weaponPools[pool] != nullptr ? weaponPools[pool]->getInUse(index) : nullptr;
}

void RaceSystemWeapons::resetAllPools()
{
    for (WeaponPool* pool : weaponPools)
        if (pool != nullptr)
            pool->resetAll();
    resetSmokeScreens();
}

void RaceSystemWeapons::seedRandom(uint32_t seed)
{
    raceSeed = seed;
    if (splats != nullptr)
        splats->raceSeed = seed;
}

WeaponPowerupComponent* RaceSystemWeapons::launchBalloonGroup(PowerupUseRequest& request)
{
    WeaponPowerupComponent* first = nullptr;
    // A count of zero or less launches nothing, and the method then returns null just as it does
    // when the first launch fails.
    const int32_t count = trapTuning.balloon.countPerGroup;
    for (int32_t i = 0; i < count; ++i) {
        WeaponPowerupComponent* weapon = launchWeapon(kWeaponBalloon, request);
        if (weapon == nullptr)
            break; // the pool ran dry: the group ends early
        if (first == nullptr)
            first = weapon;
        // The launch state is built from the user's kart, so without one the balloon stays
        // launched but no state is sent. It still counts as the group's first weapon, because
        // first is set above this test.
        if (!weapon->getTypeInfo()->isA(&BalloonPowerupComponent::typeInfo) || request.user == nullptr)
            continue;
        QeMatrix4 frame;
        trapKartFrame(*request.user, &frame);
        static_cast<BalloonPowerupComponent*>(weapon)->sendLaunchState(frame.row[3], frame.row[1], i == 0, true);
    }
    return first;
}

SmokeScreenPowerupComponent* RaceSystemWeapons::launchSmokeScreen(PowerupUseRequest& request)
{
    for (SmokeScreenPowerupComponent* smoke : smokeScreens) {
        // Only idle screens are taken and nothing is evicted, so with all of them active the
        // request gets null.
        if (smoke == nullptr || smoke->isActive())
            continue;
        // An idle screen may not have been returned since its last use, so that is done before it
        // is started again.
        smoke->returnToPool();
        startWeapon(*smoke, request, nullptr);
        ++trapFigures.smokeLaunches;
        return smoke;
    }
    return nullptr;
}

void RaceSystemWeapons::updateSmokeScreens(float timeStep)
{
    for (SmokeScreenPowerupComponent* smoke : smokeScreens)
        if (smoke != nullptr && smoke->isActive())
            smoke->update(timeStep);
}

void RaceSystemWeapons::resetSmokeScreens()
{
    for (SmokeScreenPowerupComponent* smoke : smokeScreens) {
        if (smoke == nullptr)
            continue;
        // Ends the screen before it is returned, so it does not go back while still running.
        smoke->kill();
        smoke->returnToPool();
    }
}

bool RaceSystemWeapons::applyWeaponTarget(uint32_t ownerPeer, uint32_t serial, Kart* victim)
{
    WeaponPool* pool = weaponPools[kWeaponRainCloud];
    for (uint32_t i = 0; pool != nullptr && i < pool->countInUse(); ++i) {
        WeaponPowerupComponent* weapon = pool->getInUse(i);
        if (weapon->ownerPeer != ownerPeer || weapon->serial != serial || !weapon->isActive())
            continue;
        // Peer and serial have already singled out one weapon, so finding the wrong type ends the
        // search with false; looking further would not turn up a better match.
        if (!weapon->getTypeInfo()->isA(&RainCloudPowerupComponent::typeInfo))
            return false;
        static_cast<RainCloudPowerupComponent*>(weapon)->setTargetKart(victim);
        return true;
    }
    return false;
}

WeaponPowerupComponent* RaceSystemWeapons::debugLaunch(const char* typeName, uint32_t kartIndex)
{
    KartModule* module = getKartModule();
    Kart* kart = module != nullptr && kartIndex < kMaxKarts ? module->getKart(kartIndex) : nullptr;
    if (kart == nullptr || typeName == nullptr)
        return nullptr;
    PowerupUseRequest request;
    request.setUserWithTargets(*kart, 0);
    request.userIndex = kartIndex;
    request.peer = localPeer;
    // Smoke screens have no weapon pool, so this name has to be caught before the pool templates
    // are searched. Upper and lower case make no difference.
    if (qeStringCompareNoCase(typeName, "SmokeScreen") == 0)
        return launchSmokeScreen(request);
    for (uint32_t pool = 0; pool < kWeaponTypeCount; ++pool) {
        if (qeStringCompareNoCase(typeName, weaponTemplateName(pool)) != 0)
            continue;
        // Borrows the power-up kind from the debug table. A pool without a row there launches with
        // the kind a fresh request starts with.
        for (uint32_t row = 0; row < kDebugTriggers; ++row)
            if (s_debugTriggers[row].pool == pool)
                request.kind = s_debugTriggers[row].powerupKind;
        return pool == kWeaponBalloon ? launchBalloonGroup(request) : launchWeapon(pool, request);
    }
    return nullptr;
}

uint32_t RaceSystemWeapons::killWeaponsOfLauncher(uint32_t pool, const uint8_t launcherId[16])
{
    uint32_t killed = 0;
    // Relies on kill leaving the weapon in the in-use list until it is collected. If kill removed
    // it, the next weapon would slide into its index and be passed over.
    for (uint32_t i = 0; i < countInUse(pool); ++i) {
        WeaponPowerupComponent* weapon = weaponPools[pool]->getInUse(i);
        // The launcher id parameter is written as an array but is really a pointer, so its own
        // sizeof would give the size of a pointer. Taking the size from the request's field
        // compares the whole id.
        if (weapon->isActive() &&
            std::memcmp(weapon->getUseRequest().launcherId, launcherId, sizeof(PowerupUseRequest::launcherId)) == 0) {
            weapon->kill();
            ++killed;
        }
    }
    return killed;
}

QEerrno RaceSystemWeapons::addToPool(WeaponPowerupComponent& weapon)
{
    // The two errors tell the cases apart: QE_EFAULT when the containers do not exist, QE_EINVAL
    // when the weapon's kind, which is also its pool index, is out of range.
    if (cleanup == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (weapon.kind >= kWeaponTypeCount)
        return qeSetErrno(QE_EINVAL);
    return weaponPools[weapon.kind]->addFree(weapon);
}

void RaceSystemWeapons::removeFromPool(WeaponPowerupComponent& weapon)
{
    // The waiting contact outcomes, the debug camera, the balloon tracker, the cleanup and the
    // pool can each refer to the weapon, so all of them let go of it here. Whatever else comes to
    // store weapon pointers in this system needs a line here too.
    forgetWeaponContactOutcomes(weapon);
    dropCameraFocus(weapon);
    if (splats != nullptr)
        splats->forget(weapon);
    if (cleanup != nullptr && weapon.kind < kWeaponTypeCount) {
        cleanup->remove(weapon);
        weaponPools[weapon.kind]->remove(weapon);
    }
}

float RaceSystemWeapons::getWeaponDamage(uint32_t powerupKind) const
{
    // The range is tested before the table is read, and kNoDamage before the values are. Kind 13
    // goes on to the "DRS" value, while kind 16, which the rain cloud's debug row uses, ends here
    // with 0.
    if (powerupKind >= kPowerupKindCount || s_damageOfKind[powerupKind] == kNoDamage)
        return 0.0f;
    return readFloat(values.damage[s_damageOfKind[powerupKind]]);
}

QEerrno RaceSystemWeapons::createPoolObjects(uint32_t pool, uint32_t count)
{
    if (pool >= kWeaponTypeCount)
        return qeSetErrno(QE_EINVAL);
    if (objectMaker == nullptr || objects == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Declared outside the branch because templateName may point into it until the last object has
    // been made.
    char mirrored[64];
    const char* templateName = weaponTemplateName(pool);
    if (pool == kWeaponSafetyCar && mirroredWorld != 0) {
        qeStringFormat(mirrored, sizeof(mirrored), "%sMirrored", templateName);
        templateName = mirrored;
    }
    // Room for the whole batch is reserved first, so a lack of memory shows up before objects
    // exist that the list could not record.
    QEerrno err = objects->reserveMore(count);
    // The first error ends the batch, but the objects made before it stay in the list, where
    // destroyPoolObjects will find them.
    for (uint32_t i = 0; err == QE_OK && i < count; ++i) {
        QeWorldObjectRecord* object = nullptr;
        err = objectMaker->makeObject(templateName, &object);
        if (err == QE_OK)
            err = objects->pushBack(object);
    }
    return err;
}

void RaceSystemWeapons::buildEffects()
{
    if (effects == nullptr)
        return;
    const KartModule* module = getKartModule();
    KartGameServices* services = module != nullptr ? module->getServices() : nullptr;
    const uint64_t package = defaultParticlePackageId();
    effects->construct(kEffectSlots, &package, 1, services != nullptr ? services->getParticleEffectSpawner() : nullptr);
}

void RaceSystemWeapons::destroyPoolObjects()
{
    if (effects != nullptr)
        effects->clearAll();
    if (objects == nullptr)
        return;
    // Outcomes still waiting may name weapons on these objects, so they are dropped before the
    // first object goes.
    clearWeaponContactOutcomes();
    // Goes backwards, last made first. With three objects i takes the values 2, 1 and 0; with
    // none, the test fails at once and the wrapped counter is never used.
    for (uint32_t i = objects->size(); i-- > 0;)
        if (objectMaker != nullptr)
            objectMaker->destroyObject((*objects)[i]);
    objects->clear();
}

void RaceSystemWeapons::onNetPeerDisconnected(const GameMessageHeader* record)
{
    // The size is checked before the cast, because a shorter record would be read past its end.
    if (active == 0 || record->size < sizeof(NetPeerDisconnectedMessage))
        return;
    const uint32_t peer = reinterpret_cast<const NetPeerDisconnectedMessage*>(record)->peer;
    for (uint32_t pool = 0; pool < kWeaponTypeCount; ++pool)
        for (uint32_t i = 0; i < countInUse(pool); ++i) {
            WeaponPowerupComponent* weapon = weaponPools[pool]->getInUse(i);
            if (weapon->isActive() && weapon->ownerPeer == peer) {
                weapon->detach();
                weapon->kill();
            }
        }
}

void RaceSystemWeapons::onRaceFlowRestart(const GameMessageHeader*)
{
    if (active == 0 || cleanup == nullptr)
        return;
    // The pools are emptied but the world objects stay, so the restarted race reuses the same
    // weapons without spawning them again.
    resetAllPools();
    cleanup->clear();
    resetKartState();
    splats->resetAll();
}

void RaceSystemWeapons::onRaceFlowFinished(const GameMessageHeader*)
{
    if (active == 0)
        return;
    // Weapons still in use are left alone when the race finishes; the pools are reset only when
    // the podium begins.
    resetKartState();
    if (splats != nullptr)
        splats->resetAll();
}

void RaceSystemWeapons::onRaceFlowPodiumBegin(const GameMessageHeader*)
{
    if (active == 0 || cleanup == nullptr)
        return;
    resetAllPools();
    cleanup->clear();
}

void RaceSystemWeapons::onPostSpawnerInitialise(const GameMessageHeader*)
{
    if (active == 0 || cleanup == nullptr)
        return;
    // Has to come before the objects are made, since createPoolObjects chooses the safety car's
    // template by this flag.
    readMirroredWorld();
    buildEffects();
    bindAimMarkers();
    for (uint32_t pool = 0; pool < kWeaponTypeCount; ++pool) {
        // A missing or negative allocation makes no objects. The test for a positive count also
        // keeps a negative number from turning into a huge one in the unsigned cast.
        const int32_t count = values.allocation[pool] != nullptr ? values.allocation[pool]->asInt() : 0;
        // A shortfall is traced and the loop goes on with the next type, so the race runs with the
        // weapons there are. The first number is how many are free in the pool.
        if (count > 0 && createPoolObjects(pool, uint32_t(count)) != QE_OK)
            qeTraceChannel("GAME", "Weapons: only %u of %d \"%s\" objects made\n", countFree(pool), count,
                           weaponTemplateName(pool));
    }
}

void RaceSystemWeapons::readMirroredWorld()
{
    const RaceManagerSystem* manager = owner != nullptr ? owner->findSystem<RaceManagerSystem>() : nullptr;
    // Without a race manager the flag keeps the value it had.
    if (manager != nullptr)
        mirroredWorld = manager->getActiveSettings().mirrored != 0 ? 1 : 0;
}

void RaceSystemWeapons::onPreSpawnerUninitialise(const GameMessageHeader*)
{
    if (active == 0)
        return;
    if (kartAimers != nullptr)
        kartAimers->destroyAll();
    destroyPoolObjects();
}

void RaceSystemWeapons::bindAimMarkers()
{
    KartGameServices* services = owner != nullptr ? owner->getKartServices() : nullptr;
    if (aimMarkers != nullptr)
        aimMarkers->bind(services != nullptr ? services->getModelSpawner() : nullptr, getProjectileWorld());
}

// Bound to the enter, begin and quit messages, which need no reaction here. The subscription code
// can then treat those slots like the others.
void RaceSystemWeapons::onIgnoredRaceFlow(const GameMessageHeader*) {}

Kart* RaceSystemWeapons::findPlayerZeroKart(uint32_t* kartIndex) const
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < kMaxKarts; ++i) {
        Kart* kart = module->getKart(i);
        const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
        // Written only on success, so the caller's starting value survives a failed search. It is
        // the kart's place in the module, not a player number.
        if (player != nullptr && player->getLocalIndex() == 0) {
            *kartIndex = i;
            return kart;
        }
    }
    return nullptr;
}

void RaceSystemWeapons::launchDebugRow(Kart& kart, uint32_t kartIndex, uint32_t row)
{
    PowerupUseRequest request;
    request.setUser(&kart, kartIndex);
    request.kind = s_debugTriggers[row].powerupKind;
    request.peer = localPeer;
    launchWeapon(s_debugTriggers[row].pool, request);
}

// Debug firing needs player 0's kart; the trigger values wait for it.
void RaceSystemWeapons::fireDebugWeapons(float timeStep)
{
    uint32_t kartIndex = kMaxKarts;
    Kart* kart = findPlayerZeroKart(&kartIndex);
    if (kart == nullptr)
        return;
    // Activation is read before deactivation, so with both set in one frame both are used up and
    // timed firing ends off.
    if (consumeTrigger(values.triggerHappyActivate))
        triggerHappy = 1;
    if (consumeTrigger(values.triggerHappyDeactivate))
        triggerHappy = 0;
    if (triggerHappy != 0) {
        triggerHappyTime += timeStep;
        // The time has to exceed the interval, not just reach it. With a timer of 0.5 and steps of
        // 0.25 the sums are 0.25, 0.5 and 0.75, so the third frame fires. The time then restarts
        // from 0 and the extra 0.25 is dropped.
        if (!(triggerHappyTime > readFloat(values.triggerHappyTimer)))
            return;
        triggerHappyTime = 0.0f;
        const int32_t row = values.triggerHappyType != nullptr ? values.triggerHappyType->asInt() : 0;
        // A row outside the table launches nothing, yet the interval has already restarted, so the
        // next try comes a full interval later.
        if (row >= 0 && uint32_t(row) < kDebugTriggers)
            launchDebugRow(*kart, kartIndex, uint32_t(row));
        // While timed firing is on, the debug buttons below are not read.
        return;
    }
    const QeGameComponent* component = kart->input.inputComponent;
    if (component == nullptr || !component->getTypeInfo()->isA(&QeInputComponent::typeInfo))
        return;
    // Static, so the wrappers are built once, on first use. The names have to follow the row order
    // of s_debugTriggers.
    static const QeInputActionIdWrapper actions[kDebugTriggers] = {
        QeInputActionIdWrapper("DebugTrigger0"), QeInputActionIdWrapper("DebugTrigger1"),
        QeInputActionIdWrapper("DebugTrigger2"), QeInputActionIdWrapper("DebugTrigger3"),
        QeInputActionIdWrapper("DebugTrigger4"), QeInputActionIdWrapper("DebugTrigger5"),
        QeInputActionIdWrapper("DebugTrigger6"),
    };
    const QeInputComponent* input = static_cast<const QeInputComponent*>(component);
    // The rows are tested independently, so two actions pressed in the same frame launch two
    // weapons.
    for (uint32_t row = 0; row < kDebugTriggers; ++row)
        if (input->isActionPressed(actions[row]))
            launchDebugRow(*kart, kartIndex, row);
}

} // namespace game
