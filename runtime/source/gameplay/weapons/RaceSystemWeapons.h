// The race system that owns every weapon of a race. Weapons are world objects made in advance
// when the race's objects are spawned and filed in nine pools, one per weapon type; a launch
// takes a free weapon of the type (else one whose life ended, else the least important passive
// one, else the least important active one), hands it the use request and starts it. The
// clean-up ages every live weapon. Contacts between weapons are decided inside the physics step
// and applied here once the step is done. Update thread; console commands from the debug
// console on that thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/powerups/PowerupUseRequest.h"
#include "gameplay/race/RaceGameSubsystem.h"
#include "gameplay/weapons/HomingPoolQueries.h"
#include "gameplay/weapons/WeaponLauncher.h"
#include "gameplay/weapons/WeaponKindTuning.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileRayRecorder.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/projectiles/RicochetTuning.h"
#include "gameplay/weapons/safetycar/SafetyCarSupport.h"
#include "gameplay/weapons/types/TrapTuning.h"

namespace qevo {
class QeComponentFactoryList;
class QeWorldObjectRecord;
} // namespace qevo

namespace network {
struct NetMotionState;
}

namespace game {

class BalloonSplatManager;
class BottleRocketPowerupComponent;
class CorkPowerupComponent;
class Kart;
class ParticleEffectTable;
class SmokeScreenPowerupComponent;
class SoundCueTable;
struct GameValue;
class KartModule;
class RaceAimMarkerWorld;
class WeaponCleanup;
class WeaponKartAimers;
class WeaponPool;
class WeaponPowerupComponent;

// Where pool objects come from: the game's form spawns them from their templates through the
// world-object control module; tests make their own. Activating a made object files its
// weapon through RaceSystemWeapons::addToPool.
class WeaponObjectMaker {
public:
    virtual ~WeaponObjectMaker();
    // 0 with *out set, or the creation's error code.
    virtual qevo::QEerrno makeObject(const char* templateName, qevo::QeWorldObjectRecord** out) = 0;
    virtual void destroyObject(qevo::QeWorldObjectRecord* object) = 0;
};

// The weapons' network messages. Without a sink (offline) nothing is sent: 23 is dropped, a hit
// (27) comes straight back to the weapon's onHit and a defence (28) is raised here as
// "ATTACKDEFENDED".
class WeaponMessageSink {
public:
    virtual ~WeaponMessageSink();
    virtual void sendWeaponReleased(uint32_t peer, uint32_t serial) = 0;
    virtual void sendPowerupEffect(WeaponPowerupComponent& weapon, Kart& victim, const qevo::QeVector4& impact) = 0;
    virtual void sendAttackDefended(Kart* attacker, uint32_t attackingKind, Kart* defender, uint32_t defendingKind,
                                    float distance) = 0;
    // A weapon's state for the other machines (25, or 26 without velocity); positions clamped.
    virtual void sendWeaponState(uint32_t serial, const network::NetMotionState& state)
    {
        (void)serial, (void)state;
    }
    // The safety car's state (message 38) for the other machines.
    virtual void sendSafetyCarState(uint32_t owner, uint32_t serial, int32_t state)
    {
        (void)owner, (void)serial, (void)state;
    }
    // A shockwave's launch vector (39, the velocity it slides with) for the other machines.
    virtual void sendWeaponVector(uint32_t owner, uint32_t serial, const qevo::QeVector4& vector)
    {
        (void)owner, (void)serial, (void)vector;
    }
};

// What the weapons keep per kart across a race: the machine's network role, recorded when the
// system activates.
struct WeaponKartState {
    int32_t networkRole = network::kNetworkRoleOffline; // network::NetworkRole
    uint32_t resets = 0;
    void reset() { ++resets; }
};

// "NetPeerDisconnected": the departed peer.
struct NetPeerDisconnectedMessage {
    GameMessageHeader header;
    uint32_t peer;
};

// While initialised, the weapons system answers the kart side's pool queries (the incoming
// power-up warning, the damage of a hit).
class RaceSystemWeapons : public RaceGameSubsystem, public WeaponLauncher, private WeaponPoolQueries {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "WeaponSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools;        // "POWERUP", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kDebugTriggers = 7;

    RaceSystemWeapons();
    ~RaceSystemWeapons() override;

    // The pools (14, recorded, when one is missing: nothing else is made), the created-object
    // list, the nine weapon pools, the clean-up and the splat manager (12 without memory), then
    // the weapon component factories on the game's component-type list and the console commands.
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override;
    // Debug firing, the pools' weapons, the splat timers, the clean-up; 0.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;
    void activate() override;
    void deactivate() override;

    // Starts a weapon of `pool` for the use; null when the pool stays empty after both evictions.
    WeaponPowerupComponent* launchWeapon(uint32_t pool, PowerupUseRequest& request) override;
    // The same for a weapon another machine announced, at its transform and with its handle; no
    // announcement is sent.
    WeaponPowerupComponent* spawnRemoteWeapon(uint32_t pool, PowerupUseRequest& request,
                                              const qevo::QeMatrix4& transform, uint32_t handle);
    // The in-use weapon of any pool (0 to 8 in turn) with that owner and handle; null when none.
    WeaponPowerupComponent* findWeapon(uint32_t ownerPlayer, uint32_t handle) const;
    uint32_t countInUse(uint32_t pool) const;
    WeaponPowerupComponent* getInUse(uint32_t pool, uint32_t index) const;
    uint32_t countFree(uint32_t pool) const;
    // Kills every weapon in use of every pool and returns it to its free list.
    void resetAllPools();
    // Kills the live weapons of `pool` launched by the track object with that id; how many.
    uint32_t killWeaponsOfLauncher(uint32_t pool, const uint8_t launcherId[16]);

    // A weapon's object activated: the weapon joins its pool's free list (kind beyond the last
    // pool or before initialise: 22 or 14). Deactivated: it leaves its pool.
    qevo::QEerrno addToPool(WeaponPowerupComponent& weapon);
    void removeFromPool(WeaponPowerupComponent& weapon);

    // The "WeaponDamage" value of a power-up kind; 0 for kinds without one.
    float getWeaponDamage(uint32_t powerupKind) const override;
    // Makes `count` objects of the pool's template ("%sMirrored" for the safety car in a mirrored
    // world); stops at the first failure and gives its code. 14 without a maker.
    qevo::QEerrno createPoolObjects(uint32_t pool, uint32_t count);
    // Destroys every object the pools were made from.
    void destroyPoolObjects();
    // The weapons' shared particle effects ("PowerUpEffects"): 32 slots of the default particle
    // package, made when the race's objects are spawned and released with them.
    void buildEffects();
    ParticleEffectTable* getEffects() const { return effects; }
    uint32_t getObjectCount() const { return objects != nullptr ? objects->size() : 0; }

    // Applies the weapon contacts the physics hooks decided during the last step; how many.
    uint32_t applyContactOutcomes();

    // Weapons launched from another peer belong to that peer. Offline every weapon is local.
    bool isLocalPeer(uint32_t peer) const { return networkRole == network::kNetworkRoleOffline || peer == localPeer; }
    void setNetworkSession(int32_t role, uint32_t peer); // a network::NetworkRole and this machine's peer
    bool hasNetworkSession() const { return networkRole != network::kNetworkRoleOffline; }
    uint32_t getLocalPeer() const { return localPeer; }
    // The race's weapon serial: the current value, then it advances modulo 65535.
    uint32_t takeSerial();
    void setMessageSink(WeaponMessageSink* sink) { messages = sink; }
    void sendWeaponReleased(uint32_t peer, uint32_t serial);
    void sendPowerupEffect(WeaponPowerupComponent& weapon, Kart& victim, const qevo::QeVector4& impact);
    void sendAttackDefended(Kart* attacker, uint32_t attackingKind, Kart* defender, uint32_t defendingKind,
                            float distance);
    void sendWeaponState(uint32_t serial, const network::NetMotionState& state);
    // A received state for the live weapon of that network slot; false when there is none.
    bool applyWeaponState(uint32_t ownerPeer, uint32_t serial, const network::NetMotionState& state);
    // The clock the weapons stamp their states with: the game's race time, or without a game
    // module the time this system has been updated for.
    float getRaceTime() const;
    // Ray casts and overlaps for the projectiles: a test's (not owned) when given, else the
    // race's over the physics world; null before the race's objects exist. While the ricochets'
    // pool updates with QE_RICOCHET_RAYS set, the recorder in front of it.
    const ProjectileWorld* getProjectileWorld() const;
    // The race's physics world, for weapons with a body of their own; null without one.
    qevo::QePhysicsWorld* getPhysicsWorld() const;
    void setProjectileWorld(const ProjectileWorld* world) { projectileWorldOverride = world; }
    // The cue table the projectiles take their sounds from: a test's (not owned) when given, else
    // the game's, which the HUD's audio system keeps; null when there is none.
    SoundCueTable* getCueTable() const;
    void setCueTable(SoundCueTable* table) { cueTableOverride = table; }
    // What the projectiles did this race, for the headless race's statistics.
    struct ProjectileFigures {
        uint32_t bounces = 0;      // wall contacts
        uint32_t trueBounces = 0;  // ... of them steep enough to cost speed
        uint32_t kartContacts = 0; // karts touched
        uint32_t ended = 0;        // projectiles ended
        uint32_t endedFallen = 0;  // ... far below their launch point (off the track)
        uint32_t targetLocks = 0;  // homing projectiles locking on to a kart
        uint32_t weaponMeetings = 0; // homing and energy projectiles ended by another weapon
        uint32_t energyBursts = 0; // energy projectiles bursting into a shockwave
        uint32_t shockwaves = 0;   // shockwaves launched
        uint32_t shockwavePushes = 0; // karts pushed by a shockwave
        static constexpr uint32_t kSoundSlots = 5;
        uint32_t sounds[kSoundSlots] = {}; // projectile sounds played: fire, launch, hit, end, bounce
    };
    ProjectileFigures& editProjectileFigures() { return projectileFigures; }
    const ProjectileFigures& getProjectileFigures() const { return projectileFigures; }
    const RicochetTuning& getRicochetTuning() const { return ricochetTuning; }
    RicochetTuning& editRicochetTuning() { return ricochetTuning; }
    const WeaponKindTuning& getKindTuning() const { return kindTuning; }
    WeaponKindTuning& editKindTuning() { return kindTuning; }
    const TrapTuning& getTrapTuning() const { return trapTuning; }
    TrapTuning& editTrapTuning() { return trapTuning; }
    // What the traps and area weapons did this race, for the headless race's statistics.
    struct TrapFigures {
        uint32_t trapsSettled = 0;        // bubble traps come to rest on the road
        uint32_t trapsOffRoad = 0;        // ... burst as they came to rest off it
        uint32_t balloonLaunchSounds = 0; // one per balloon group
        uint32_t balloonsPopped = 0;
        uint32_t cloudsFalling = 0;       // rain clouds that reappeared over a victim (or none)
        uint32_t cloudsRaining = 0;       // ... and rained on one
        uint32_t smokeLaunches = 0;
        uint32_t smokeHits = 0;
    };
    TrapFigures& editTrapFigures() { return trapFigures; }
    const TrapFigures& getTrapFigures() const { return trapFigures; }
    // What the bottle rockets did this race, for the headless race's statistics.
    struct RocketFigures {
        uint32_t rides = 0;     // riders mounted
        uint32_t rams = 0;      // karts hit by a rocket
        uint32_t dismounts = 0; // riders set back on the road
        uint32_t corks = 0;     // corks put on a rocket
        uint32_t jumps = 0;     // spline-jump paths a rocket took
        uint32_t respawnsAfterDismount = 0; // riders respawned within kDismountWatch of a dismount
        uint32_t respawnsWhileRiding = 0;
        static constexpr float kDismountWatch = 2.0f; // s
        static constexpr uint32_t kWatched = 12;
        Kart* watched[kWatched] = {}; // not owned; dismounted karts still watched
        float watchLeft[kWatched] = {};
        void noteDismount(Kart& kart); // starts watching the kart
        void watch(float dt);          // counts the watched karts that respawn
    };
    RocketFigures& editRocketFigures() { return rocketFigures; }
    const RocketFigures& getRocketFigures() const { return rocketFigures; }
    // The wet weathers' puddles this process: laid at the track's puddle points, and the
    // kart-frames they slowed.
    struct PuddleFigures {
        uint32_t laid = 0;
        uint32_t slowedFrames = 0;
    } puddleFigures;
    // The puddle objects of a race: the object spawner of kind "Puddle", made when the system
    // activates (kPuddleObjects at first, one more at each refill) and gone when it deactivates.
    static constexpr uint32_t kPuddleObjects = 8;
    // A cork of pool 8 for `rocket`, started with the rocket's use and put on it; null when no
    // cork is free. A rocket launch never takes a cork, nor this a rocket.
    CorkPowerupComponent* takeCork(BottleRocketPowerupComponent& rocket);
    // The safety car: its values, what the cars did, the owner's state message out and in (a
    // live safety car of that slot queues the state; false when none took it), the kart's
    // renewal of the car out (its clean-up time starts again) and the cooldown its end starts.
    const SafetyCarTuning& getSafetyCarTuning() const { return safetyCarTuning; }
    SafetyCarTuning& editSafetyCarTuning() { return safetyCarTuning; }
    SafetyCarFigures& editSafetyCarFigures() { return safetyCarFigures; }
    const SafetyCarFigures& getSafetyCarFigures() const { return safetyCarFigures; }
    void sendSafetyCarState(const WeaponPowerupComponent& car, int32_t state);
    bool applySafetyCarState(uint32_t ownerPeer, uint32_t serial, int32_t state);
    // A shockwave's launch vector out (only a wave that holds a network slot), and in: the live
    // shockwave of that slot slides along it; false when none took it (no such wave, or a
    // vector that is not finite).
    void sendWeaponVector(const WeaponPowerupComponent& wave, const qevo::QeVector4& vector);
    bool applyWeaponVector(uint32_t ownerPeer, uint32_t serial, const qevo::QeVector4& vector);
    uint32_t countLiveSafetyCars() const;
    bool renewSafetyCar();
    void restartCleanup(const WeaponPowerupComponent& weapon);
    void startPowerupCooldown(uint32_t powerupKind);

    // The race seed the balloons and splats draw from.
    void seedRandom(uint32_t seed);
    uint32_t getRaceSeed() const { return raceSeed; }

    // A use of the balloon power-up: "weapon.balloon.countPerGroup" balloons launched together,
    // hanging behind the user, the first with the group's launch sound; the first balloon, or
    // null when the pool gave none.
    WeaponPowerupComponent* launchBalloonGroup(PowerupUseRequest& request);
    // Drops one of the system's own smoke screens behind the use's user; null when all are out.
    SmokeScreenPowerupComponent* launchSmokeScreen(PowerupUseRequest& request);
    static constexpr uint32_t kSmokeScreens = 4;
    SmokeScreenPowerupComponent* getSmokeScreen(uint32_t index) const
    {
        return index < kSmokeScreens ? smokeScreens[index] : nullptr;
    }
    // The weapon-target message: the rain cloud of that network slot rains on `victim`; weapons
    // of any other kind ignore it. False when no rain cloud took it.
    bool applyWeaponTarget(uint32_t ownerPeer, uint32_t serial, Kart* victim);
    // "weapons_debug_launch <type> <kart>": a use of the kart at that list index launches the
    // named weapon type (a pool's template name, or "SmokeScreen"); null when nothing launched.
    WeaponPowerupComponent* debugLaunch(const char* typeName, uint32_t kartIndex);

    void setDebugCameraTracking(uint32_t pool, bool on);
    bool isDebugCameraTracking(uint32_t pool) const
    {
        return pool < kWeaponTypeCount && debugCameraTracking[pool] != 0;
    }
    // The weapon the debug cameras follow; null when none.
    const WeaponPowerupComponent* getDebugCameraTarget() const { return debugCameraTarget; }
    void dropCameraFocus(const WeaponPowerupComponent& weapon);

    // Given before initialise they win over the game's (not owned).
    void setObjectMaker(WeaponObjectMaker* maker) { objectMaker = maker; }
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; }
    void setKartModule(KartModule* module) { kartModule = module; }
    // The race manager's active setup decides when the race's objects are spawned.
    void setMirroredWorld(bool on) { mirroredWorld = on ? 1 : 0; }

    WeaponCleanup* getCleanup() const { return cleanup; }
    // The karts' aimers (markers from the game's model spawner, ground from the projectile
    // world); null before initialise.
    WeaponKartAimers* getKartAimers() const { return kartAimers; }
    void setKartAimerShown(Kart& kart, bool shown);
    void updateKartAimer(Kart& kart);
    BalloonSplatManager* getSplatManager() const { return splats; }
    const WeaponKartState& getKartState() const { return kartState; }
    bool isTriggerHappy() const { return triggerHappy != 0; }

private:
    uint32_t listWeaponsInUse(uint32_t pool, KartWeaponInUse* out, uint32_t max) const override;

    enum Subscription : uint32_t {
        kSubNetPeerDisconnected,
        kSubRaceFlowEnter,
        kSubRaceFlowBegin,
        kSubRaceFlowRestart,
        kSubRaceFlowQuit,
        kSubRaceFlowFinished,
        kSubRaceFlowPodiumBegin,
        kSubPostSpawnerInitialise,
        kSubPreSpawnerUninitialise,
        kSubscriptionCount,
    };

    qevo::QEerrno makeContainers();
    void releaseContainers();
    void registerFactories();
    void unregisterFactories();
    void registerCommands();
    void subscribe();
    void cancelSubscriptions();
    void addFlowCallbacks(bool add);
    void addPostStepCallback(bool add);

    // A free weapon of the pool; pool 8 holds rockets and corks, and a launch takes only rockets.
    WeaponPowerupComponent* takeWeapon(uint32_t pool, const qevo::QeObjectTypeInfo* type = nullptr);
    // Binds the request, takes the slot (a fresh serial, or the owner's for a remote spawn)
    // and starts the weapon.
    void startWeapon(WeaponPowerupComponent& weapon, PowerupUseRequest& request, const uint32_t* remoteSerial);
    void announceLaunch(const WeaponPowerupComponent& weapon);
    void followWithDebugCamera(const WeaponPowerupComponent& weapon);
    void fireDebugWeapons(float timeStep);
    Kart* findPlayerZeroKart(uint32_t* kartIndex) const;
    void launchDebugRow(Kart& kart, uint32_t kartIndex, uint32_t row);
    void refreshCleanupTuning();
    void readMirroredWorld(); // the active race setup's flag, when the game has a race manager
    void bindAimMarkers();    // the game's model spawner and the projectiles' ground
    void updateSmokeScreens(float timeStep);
    void resetSmokeScreens();
    uint32_t gatherKartPositions(qevo::QeVector4* out, uint32_t capacity) const;
    KartModule* getKartModule() const;
    void resetKartState() { kartState.reset(); }

    void onNetPeerDisconnected(const GameMessageHeader* record);
    void onRaceFlowRestart(const GameMessageHeader* record);
    void onRaceFlowFinished(const GameMessageHeader* record);
    void onRaceFlowPodiumBegin(const GameMessageHeader* record);
    void onPostSpawnerInitialise(const GameMessageHeader* record);
    void onPreSpawnerUninitialise(const GameMessageHeader* record);
    void onIgnoredRaceFlow(const GameMessageHeader* record);
    static void onResultsClosed(void* self);
    static void onPhysicsPostStep(void* self, float frameTime);

    qevo::QeIAllocPool* taken[2] = {};                        // "POWERUP", "SYSTEM_MODULES"
    qevo::QeArray<qevo::QeWorldObjectRecord*>* objects = nullptr; // made for the pools; from "SYSTEM_MODULES"
    WeaponPool* weaponPools[kWeaponTypeCount] = {};           // from "SYSTEM_MODULES"
    WeaponCleanup* cleanup = nullptr;                         // from "SYSTEM_MODULES"
    BalloonSplatManager* splats = nullptr;                    // from "SYSTEM_MODULES"
    RaceAimMarkerWorld* aimMarkers = nullptr;                 // from "SYSTEM_MODULES"
    WeaponKartAimers* kartAimers = nullptr;                   // from "SYSTEM_MODULES"
    ParticleEffectTable* effects = nullptr;                   // "PowerUpEffects", from "SYSTEM_MODULES"
    WeaponKartState kartState;
    MessageSubscription subscriptions[kSubscriptionCount];

    struct TuningValues {
        GameValue* life[2][kWeaponTypeCount] = {};
        GameValue* importance[2][kWeaponTypeCount] = {};
        GameValue* debugText = nullptr;
        GameValue* allocation[kWeaponTypeCount] = {};
        GameValue* damage[10] = {};
        GameValue* triggerHappyActivate = nullptr;
        GameValue* triggerHappyDeactivate = nullptr;
        GameValue* triggerHappyType = nullptr;
        GameValue* triggerHappyTimer = nullptr;
        GameValue* balloonPopRadius = nullptr;
    } values;

    uint8_t debugCameraTracking[kWeaponTypeCount] = {};
    const WeaponPowerupComponent* debugCameraTarget = nullptr;
    uint8_t triggerHappy = 0;
    float triggerHappyTime = 0.0f; // s gathered towards the next shot
    int32_t networkRole = network::kNetworkRoleOffline;
    uint32_t localPeer = 0;
    float updatedTime = 0.0f; // s of updates, the clock without a game module
    uint8_t mirroredWorld = 0;
    uint8_t flowCallbackAdded = 0;
    uint8_t postStepAdded = 0;
    uint8_t createdPuddleSpawner = 0;

    WeaponObjectMaker* objectMaker = nullptr;                   // not owned
    WeaponObjectMaker* ownMaker = nullptr;                      // the game's, from "SYSTEM_MODULES"
    qevo::QeComponentFactoryList* componentFactories = nullptr; // not owned
    KartModule* kartModule = nullptr;                           // not owned
    WeaponMessageSink* messages = nullptr;                      // not owned; null offline
    const ProjectileWorld* projectileWorldOverride = nullptr;   // not owned
    SoundCueTable* cueTableOverride = nullptr;                  // not owned
    RaceProjectileWorld raceWorld;                              // bound to the kart module's physics world
    ProjectileRayRecorder ricochetRays;                         // open from activation with QE_RICOCHET_RAYS
    uint8_t recordingRicochets = 0;                             // the ricochets' pool is updating
    RicochetTuning ricochetTuning;
    WeaponKindTuning kindTuning;
    ProjectileFigures projectileFigures;
    TrapTuning trapTuning;
    TrapFigures trapFigures;
    RocketFigures rocketFigures;
    SafetyCarTuning safetyCarTuning;
    SafetyCarFigures safetyCarFigures;
    SmokeScreenPowerupComponent* smokeScreens[kSmokeScreens] = {}; // from "SYSTEM_MODULES"
    uint32_t raceSeed = 1;
    uint32_t nextSerial = 0;
};

} // namespace game
