// The kart module, a game system: owns the kart list and drives every kart each frame. The list
// has twelve stable slots for the race: a joining kart takes the lowest free slot and keeps it
// until it leaves, so a kart index (0-11) names the same kart for as long as it races, and 12
// means none. A kart beyond twelve is kept apart: it is still updated but has no index, no slot
// and no player. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"
#include "kart/module/KartLogFiles.h"
#include "kart/module/KartMessageKinds.h"
#include "kart/physics/KartGroundRays.h"
#include "kart/component/ParticleEffectTable.h"
#include "kart/ribbons/KartRibbonCommands.h"
#include "utils/EventLog.h"

#include <cstdint>

namespace qevo {
class QeModelComponent;
class QeWorkerSet;
class QeWorldObjectRecord;
struct QeMatrix4;
template <class T>
class QeArray;
}

namespace game {

class Kart;
class KartDriverComponent;
class KartGameServices;
class KartSkinComponent;
class KartSplinejumpTriggerComponent;
class PathSpline;
class Player;
struct WeaponHitMessage;

class KartModule : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartModule", parent GameSubsystem
    static const GameSubsystemPools pools;        // "KARTS", "SYSTEM_MODULES"
    static constexpr uint32_t kMaxKarts = 12;
    static constexpr uint32_t kNoKart = 12;
    static constexpr uint32_t kDefaultViewOverride = 14; // every kart visible and near

    KartModule();
    ~KartModule() override;
    const qevo::QeObjectTypeInfo* getType() const override;

    // The game's services (not owned); set before initialise. Without them the module runs with
    // no physics world, viewports, players or component registry.
    void setServices(KartGameServices* newServices) { services = newServices; }
    KartGameServices* getServices() const { return services; }
    // The worker set the karts' wheel floor rays are cast on ahead of their pass (not owned);
    // null, or one usable processor, casts each where the pass needs it.
    void setWorkers(qevo::QeWorkerSet* set) { groundRays.setWorkers(set); }
    KartGroundRays& getGroundRays() { return groundRays; }
    // Once the frame's physics step has moved the karts, before the game's systems run: the
    // listed karts' wheel rays of this frame go to the workers (nothing without them).
    void castGroundRaysAhead();

    // Takes its pools (14, recorded, when one is missing, and nothing else is set up), makes its
    // lists and sets the physics world's collision groups.
    qevo::QEerrno initialise() override;
    // The same over pools of the caller's (tests, tools).
    qevo::QEerrno initialiseWithPools(qevo::QeIAllocPool& kartPool, qevo::QeIAllocPool& systemPool);
    // The kart subsystem's component factories, in order; the first failure stops the rest and is
    // returned.
    qevo::QEerrno registerComponentTypes() override;
    // Refreshes the racing-line, track-progress, fuel, pickup and power-up warning groups, in
    // that order, and the log settings, then marks the module active. Call after the game values
    // were (re)loaded.
    void onGameValuesChanged() override;
    bool areValuesLoaded() const { return active != 0; }
    // Pre-pass, every kart's frame in slot order (then the karts beyond twelve), the animation
    // components around one step of the services' animation-network module; nothing before the
    // first game-value load.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // frees the lists; 0

    // The kart in slot `index`; null for an empty slot or an index from 12 on.
    Kart* getKart(uint32_t index) const;
    // The slot of a listed kart; 12 for any other (a kart beyond twelve, unknown, null).
    uint32_t indexOfKart(const Kart* kart) const;
    // Every kart the module updates, listed or not.
    uint32_t countKarts() const;
    // The list index the next added kart takes; kNoKart when the list is full.
    uint32_t nextFreeIndex() const;
    // A joining kart: *outIndex its slot, the lowest free one, or 12 when all twelve are taken and
    // the kart is kept apart. 22 before initialise, 12 when a list cannot grow; the kart is then
    // not updated.
    qevo::QEerrno addKart(Kart* kart, uint32_t* outIndex);
    // A leaving kart: its slot empties (no other kart moves), its registry entry and player link
    // go; the list's storage is freed when no kart is left.
    void removeKart(Kart* kart);
    // Race restart: every listed kart's restart reset.
    void resetAllKarts();
    // Sends the kart placement message for a listed kart (the debug cameras put a kart in front
    // of them); nothing for an empty slot.
    void requestKartPlacement(uint32_t index, const qevo::QeMatrix4& transform);
    // The message's effect on this machine: the kart's body and motion at the transform, with a
    // clean ground state; nothing for an empty slot.
    void applyKartPlacement(uint32_t index, const qevo::QeMatrix4& transform);

    // Visibility and animation detail per kart from the viewports; once per frame before the
    // karts update.
    void prepareKarts();
    // Race positions, lapping and overtakes of the listed karts after they all moved.
    void updatePositions();

    // Animation components join while they are active.
    qevo::QEerrno addAnimationComponent(KartSkinComponent* component);
    void removeAnimationComponent(KartSkinComponent* component);
    qevo::QEerrno addDriverComponent(KartDriverComponent* component);
    void removeDriverComponent(KartDriverComponent* component);
    // Spline-jump triggers join when the module's factory makes them and leave when it destroys
    // them.
    qevo::QEerrno addSplineJumpTrigger(KartSplinejumpTriggerComponent* trigger);
    void removeSplineJumpTrigger(KartSplinejumpTriggerComponent* trigger);
    uint32_t getSplineJumpTriggerCount() const;
    // Each trigger's path goes to the karts inside its zone, or to what carries them; a kart
    // already on that path keeps its ride.
    void testSplineJumpTriggers();
    uint32_t splineJumpsHanded = 0; // paths handed to karts and carriers since the module began

    qevo::QeIAllocPool* getKartPool() const { return kartPool; }
    // Slots held for the race (0 after the last kart left); for tests and the debug display.
    uint32_t getSlotStorage() const;

    // The CSV logs' paths; empty unless their settings ask for them.
    const KartLogFiles& getLogFiles() const { return logFiles; }

    uint32_t viewOverride = kDefaultViewOverride; // bits of KartViewOverride

    // Debug display and console commands (KartModuleDebug.cpp). The commands are registered
    // while the console is up; the debug kart's text is drawn after the karts update.
    struct DebugState {
        uint8_t text = 0;            // "kartdebug"
        uint8_t surfaceMaterial = 0; // "kartmaterialdebug"
        uint8_t audio = 0;           // "kartaudiodebug"
        uint8_t powerupTable = 0;    // "kartpowerupdebug"
        uint32_t kart = 0;           // list index of the debug kart
    };
    DebugState debug;
    static bool prototypeWheels; // "kartprotowheels"
    // 0, or the console's code for a command it refused (then none is registered).
    qevo::QEerrno registerCommands();
    void unregisterCommands();
    // The list index of the first kart whose player's display name equals `name` (case aside,
    // at most 64 characters); kNoKart when none does.
    uint32_t findKartByName(const char* name) const;
    // Stores the power-up system's type object of `kind` as the held power-up of every listed
    // kart whose holder is empty; how many were given one.
    uint32_t assignDebugPowerup(uint32_t kind);
    // The update flags of the first kart (or driver) animation component of the kart in list
    // index `index`; nothing when there is none.
    void setMorphemeFlags(uint32_t index, uint32_t flags, bool driver);
    // A player's display name: its own, else its driver's roster name, else "".
    static const char* displayNameOf(const Player* player);

    // Race reactions (KartModuleRace.cpp). prepareRace builds the particle-effect table and
    // subscribes the race-flow and kart messages; releaseRace undoes both. Update thread.
    static constexpr uint32_t kRaceSubscriptions = 16;
    void prepareRace();
    void releaseRace();
    bool isRacePrepared() const { return racePrepared; }
    // 48 slots over 13 packages while the race is prepared: 0 the default set, 1 to 12 each
    // kart index's own (kart index + 1).
    ParticleEffectTable& getParticleEffects() { return particleEffects; }
    KartRibbonCommands& getRibbonCommands() { return ribbonCommands; } // "kartribatt", "kartribdet"
    static constexpr uint32_t kEffectSlots = 48;
    static constexpr uint32_t kEffectPackages = 13;
    // Effect models through the services' model spawner (14 without one, else its code): an
    // animated model playing once, the bubble shell of kind 0 homing, 1 ricochet, 2 trap (22 for
    // another kind), the slipstream model and the racing-line battery.
    static constexpr uint32_t kBubbleKinds = 3;
    qevo::QEerrno spawnAnimatedModel(qevo::QeWorldObjectRecord** object, const char* modelUri, const char* animationUri);
    qevo::QEerrno spawnBubbleModel(uint32_t kind, qevo::QeWorldObjectRecord** object);
    qevo::QEerrno spawnSlipstreamModel(qevo::QeWorldObjectRecord** object, qevo::QeModelComponent** model);
    qevo::QEerrno spawnRaceLineBattery(qevo::QeWorldObjectRecord** object, qevo::QeModelComponent** model);
    // The reaction a finish rank plays: 0 win, 1 podium (ranks 1, 2), 2 top half (3 to 5),
    // 3 bottom half (any other).
    static uint32_t finishReactionOfRank(int32_t rank);
    // The kart's rank for the finish reaction in this race (see the handler).
    int32_t finishRankOf(const Kart& kart, int32_t position);
    // The kart side of a power-up use, a weapon hit and a hazard's knock (KartModuleHits.cpp):
    // animations, hit-reaction timers, the bubble, sounds, statistics, "ACTUALWEAPONHIT" and
    // "ACTUALCOLLISIONHIT", and the lines of the two CSV logs.
    void onPowerupUsed(const GameMessageHeader* record);
    void onWeaponHit(const GameMessageHeader* record);
    void onCollisionHit(const GameMessageHeader* record);
    void onHonkHorn(const GameMessageHeader* record);
    // The CSV logs, open while their settings ask for them (see KartLogFiles).
    EventLog& getHitLog() { return hitLog; }
    EventLog& getPowerupLog() { return powerupLog; }
    static constexpr uint32_t kLogLineBytes = 256; // a longer line is cut

private:
    qevo::QEerrno setUp();
    void buildParticleEffects();

    KartGameServices* services = nullptr;
    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeIAllocPool* kartPool = nullptr;   // "KARTS": karts and their records
    qevo::QeIAllocPool* systemPool = nullptr; // "SYSTEM_MODULES": the module's lists
    qevo::QeArray<Kart*>* karts = nullptr;    // twelve slots while any kart is listed
    qevo::QeArray<Kart*>* unlisted = nullptr; // karts beyond twelve
    qevo::QeArray<KartSkinComponent*>* animationComponents = nullptr;
    qevo::QeArray<KartDriverComponent*>* driverComponents = nullptr;
    qevo::QeArray<KartSplinejumpTriggerComponent*>* splineJumpTriggers = nullptr;
    void handSplineJump(Kart& kart, const PathSpline* path, float rideTime);
    KartLogFiles logFiles;
    EventLog hitLog;     // "phitlog"
    EventLog powerupLog; // "pusetlog"
    void openLogs();
    void writeHitLog(const Kart& victim, const Kart* attacker, uint32_t kind);
    void writePowerupLog(const Kart& kart, uint32_t kind);
    void reactToDefendedHit(const WeaponHitMessage& hit);
    bool applyWeaponHitReaction(Kart& victim, uint32_t kind);
    void applyHitDamageFlag(Kart& kart, bool damaging);

    void onRaceEnter(const GameMessageHeader* record);
    void onRaceNothing(const GameMessageHeader*) {}
    void onRaceStart(const GameMessageHeader* record);
    void onRaceRestart(const GameMessageHeader* record);
    void onPodiumBegin(const GameMessageHeader* record);
    void onPodiumEnd(const GameMessageHeader* record);
    void onWetWeatherStart(const GameMessageHeader* record);
    void onWetWeatherEnd(const GameMessageHeader* record);
    void onOvertake(const GameMessageHeader* record);
    void onKartFinish(const GameMessageHeader* record);
    MessageSubscription raceSubscriptions[kRaceSubscriptions];
    KartMessageKinds messageKinds; // the karts' message handler, while the race is prepared
    ParticleEffectTable particleEffects{nullptr}; // from the kart pool
    KartRibbonCommands ribbonCommands{*this};
    bool racePrepared = false;
    KartGroundRays groundRays;
};

} // namespace game
