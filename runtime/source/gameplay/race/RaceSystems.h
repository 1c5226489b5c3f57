// The race-rule and track systems. Each has its type record, takes its pools in initialise (14,
// recorded, when one is missing) and sets the flags the game module relies on; what more one does
// is said at its class.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/pickups/PickupColours.h"
#include "gameplay/pickups/PickupValues.h"
#include "gameplay/powerups/PowerupKinds.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/ghosts/RaceSystemGhost.h"
#include "gameplay/race/HatValues.h"
#include "gameplay/race/RaceGameSubsystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceStartGridSequence.h"
#include "gameplay/race/RaceStartRollingSequence.h"
#include "kart/component/ParticleEffectTable.h"

namespace qevo {
class QeComponentFactoryList;
}

namespace network {
struct NetGameMessage;
class HoldingPenNetMessages;
class NetPickupMessages;
}

namespace game {

class ShortcutGateList;
class HoldingPenEventLog;
class HoldingPenGame;
class HoldingPenRaceState;
class HoldingPenRaceStateDisplay;

class BoostTrigger;
class DamagePitWarningTrigger;
class FinishLineComponent;
class HatSpawnTriggerComponent;
class HatComponent;
class PitLaneComponent;
class Kart;
class KartModule;
class PickupComponentBase;
class Player;
class RaceSystemPowerup;
class RaceSystemVFXSpawner;
class SpawnerSystem;

// Follows a running race for the players waiting in the lobby: its event log, race state and the
// race panel's display, and the network group that carries them (category 16).
class HoldingPenSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HoldingPenSyste", parent GameSubsystem
    static const GameSubsystemPools pools; // "HOLDING_PEN"
    const qevo::QeObjectTypeInfo* getType() const override;
    HoldingPenSystem();
    ~HoldingPenSystem() override;
    // 14 without the pool, and nothing made; else the race state, the event log and the display,
    // and the MULTIPLAYERSESSIONDESTROYED subscription.
    qevo::QEerrno initialise() override;
    // Binds the event log's three tuning values.
    void onGameValuesChanged() override;
    // The race state's frame (host only), the display's fill, and the network group following the
    // network system's dispatcher.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    HoldingPenEventLog* getEventLog() const { return eventLog; }
    HoldingPenRaceState* getRaceState() const { return raceState; }
    HoldingPenRaceStateDisplay* getDisplay() const { return display; }
    network::HoldingPenNetMessages& getNetMessages() { return *netMessages; }
    // What the holding pen reads of the game; the game module's systems unless replaced before
    // initialise (tests). Not owned when replaced.
    void setGame(HoldingPenGame* game) { gameOverride = game; }

    // The lobby's lookups: the team of a player id in a team mode of "lobbyBB", and the name of a
    // player id ("AI" or "Player" without a better one; empty for -1).
    bool getTeamOfPlayer(uint16_t playerId, int32_t* team) const;
    void getPlayerName(uint16_t playerId, char* out, uint32_t bytes) const;

private:
    void onSessionDestroyed(const GameMessageHeader* record);
    void followDispatcher();
    HoldingPenGame& game() const;

    qevo::QeIAllocPool* taken[1] = {};
    HoldingPenEventLog* eventLog = nullptr;           // from taken[0]
    HoldingPenRaceState* raceState = nullptr;         // from taken[0]
    HoldingPenRaceStateDisplay* display = nullptr;    // from taken[0]
    network::HoldingPenNetMessages* netMessages;      // owned
    HoldingPenGame* ownGame;                          // owned: the game module's systems
    HoldingPenGame* gameOverride = nullptr;
    MessageSubscription sessionDestroyed;
    uint8_t initialised = 0;
};

class RaceSystemRacingline : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemRacin", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "BOOST", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    // The "BoostTrigger" factory over "BOOST", its triggers owned by this system; nothing
    // without a list.
    qevo::QEerrno registerComponentTypes() override;
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; } // not owned
    // Every listed boost trigger's update, in list order. 0.
    qevo::QEerrno update(float timeStep) override;

    // The active boost triggers (not owned), over "BOOST"; the list's codes.
    qevo::QEerrno addBoostTrigger(BoostTrigger* trigger) { return boostTriggers.add(trigger); }
    qevo::QEerrno removeBoostTrigger(BoostTrigger* trigger) { return boostTriggers.remove(trigger); }
    const RaceComponentList& getBoostTriggers() const { return boostTriggers; }

    // The race flow's start, restart, quit and finish are subscribed while the system is active;
    // none of them changes the triggers.
    ~RaceSystemRacingline() override;
    void activate() override;
    void deactivate() override;
    static constexpr uint32_t kSubscriptions = 4;

private:
    void onRaceFlow(const GameMessageHeader*) {}
    void cancelSubscriptions();

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    RaceComponentList boostTriggers;
    MessageSubscription subscriptions[kSubscriptions];
};

// The damage rules: while active every kart's damage object is enabled, the repair objects are
// spawned, the pit-warning triggers warn local players who drive into them, and a restart or the
// end of the rules repairs every kart. Collisions do damage only after "dmgtogglecollisions".
class RaceSystemDamage : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemDamag", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "DAMAGE", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    // The pools (14, recorded, when one is missing; nothing else is set up then), the lists and
    // the console commands.
    qevo::QEerrno initialise() override;
    // The pit-warning trigger and point factories, over "DAMAGE"; nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    // The game-object builder's factory list; the game module's when none is set. Not owned.
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; }
    // The active pit-warning points and triggers, over "DAMAGE".
    RaceComponentList& getPoints() { return points; }
    RaceComponentList& getTriggers() { return triggers; }
    // The active pit lanes (PitLaneComponent), over "DAMAGE"; the list's codes. A lane joining
    // while the rules run is switched on at once.
    qevo::QEerrno addPitLane(PitLaneComponent* lane);
    void removePitLane(PitLaneComponent* lane);
    RaceComponentList& getPitLanes() { return pitLanes; }

    ~RaceSystemDamage() override; // drops its console commands and subscriptions
    // Subscribes the race flow, spawns the repair objects, enables every kart's damage object
    // and turns the pit-gate effect on; deactivate undoes each step, repairs every kart and
    // disables their damage objects.
    void activate() override;
    void deactivate() override;
    // Every pit-warning trigger's warning, then every pit lane's frame and, while the rules run, its
    // karts for the pits. 0.
    qevo::QEerrno update(float timeStep) override;
    // Reads the repair objects' values.
    void onGameValuesChanged() override;

    // While active: every listed kart repaired.
    void repairAll();
    // The damage object of every listed kart enabled or disabled.
    void setAllKartsDamageEnabled(bool on);
    // The world transform of the first active point with `warningId` into *out; false, and the
    // identity in *out, when no point has it.
    bool findWarningPoint(int32_t warningId, qevo::QeMatrix4* out) const;

    // "dmgtogglecollisions", "dmgrepair" and "dmgdodamage"; again after the console starts.
    void registerCommands();
    // The collision handler in, or out of, every listed kart's contact listeners (a kart with
    // all its slots taken goes without); the installed flag follows.
    void enableCollisionDamage();
    void disableCollisionDamage();
    bool areCollisionHandlersInstalled() const { return collisionHandlersInstalled; }
    static bool collisionDamageOn; // one switch for the program, off at start
    static constexpr float kCollisionDamageStrength = 4.0f;
    // The collision handler: with the switch on, a collision of strength 4.0 or more is one hit.
    static void onKartCollision(Kart& kart, float strength);
    // The kart module the commands reach karts through; the game module's when none is set. Not owned.
    void setKartModule(KartModule* module) { kartModule = module; }
    KartModule* getKartModule() const;
    // The object spawner and the mode effect spawner; the game module's when none is set. Not owned.
    void setObjectSpawner(SpawnerSystem* spawner) { objects = spawner; }
    void setEffects(RaceSystemVFXSpawner* spawner) { effects = spawner; }

    // Spawner slots (world-object types) of the repair objects and the mode effect of the pit gate.
    static constexpr uint32_t kSlotRepairPickup = 7;
    static constexpr uint32_t kSlotRepairPowerup = 17;
    static constexpr uint32_t kRepairPickupCount = 16; // made at the start and at each refill
    static constexpr uint32_t kRepairPowerupCount = 12;
    static constexpr uint32_t kModeEffectPitGateEnter = 14;

    // Every active lane's karts for the pits, each sent in.
    void checkPitLanes();
    // A kart a pit lane sends in: the pit message for it, which runs the repair on every machine
    // (here first); here alone while no dispatcher carries the message.
    void requestPitRepair(Kart& kart);
    // The pit repair: the pit-gate effect at the kart, a repair object from the repair spawner
    // started on it (any running repair finished first), the kart jammed. Counted.
    void runPitRepair(Kart& kart);
    // A received pit message: from here, or from another machine for a kart not driven here; a
    // kart index that names no kart changes nothing.
    void onNetPitLaneRepair(const network::NetGameMessage& message, int32_t fromPeer);
    uint32_t getPitRepairCount() const { return pitRepairs; }

    // What the pit lanes did this race (the race statistics): each pit repair with the rules' time
    // (s since activation), the kart's index and damage state then, and when the damage was mended
    // (negative: not yet).
    struct PitFigures {
        static constexpr uint32_t kTraceEntries = 32;
        static constexpr uint32_t kKarts = 12;
        struct Entry {
            float time;
            float mendedAt;
            uint32_t kart;
            uint32_t damageState;
        };
        Entry trace[kTraceEntries] = {};
        uint32_t traceCount = 0;
        uint32_t mended = 0;
        int8_t awaiting[kKarts] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // trace entry per kart
    };
    const PitFigures& getPitFigures() const { return pitFigures; }
    // The hits that damaged karts while the rules ran (the race statistics): "KARTDAMAGED" counted,
    // and the first hits traced with the rules' time of the frame they came in, the kart's index
    // and its damage state at the end of that frame.
    struct DamageFigures {
        static constexpr uint32_t kTraceEntries = 32;
        struct Entry {
            float time;
            uint32_t kart;
            uint32_t damageState;
        };
        Entry trace[kTraceEntries] = {};
        uint32_t traceCount = 0;
        uint32_t hits = 0;
        uint32_t seen[PitFigures::kKarts] = {}; // each kart's hits at the last look
    };
    const DamageFigures& getDamageFigures() const { return damageFigures; }

private:
    static constexpr uint32_t kSubscriptions = 4;
    static void handlePitLaneRepair(void* self, const network::NetGameMessage& message, int32_t fromPeer);
    void registerPitMessage(bool on);
    void onRaceFlow(const GameMessageHeader*) {}
    void onRaceRestart(const GameMessageHeader*) { repairAll(); }
    void cancelSubscriptions();
    void warnKartsInTrigger(const DamagePitWarningTrigger& trigger);
    SpawnerSystem* getObjectSpawner() const;
    RaceSystemVFXSpawner* getEffects() const;

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    RaceComponentList points;
    RaceComponentList triggers;
    RaceComponentList pitLanes;
    void setPitLanesEnabled(bool on);
    bool rulesRunning = false; // between activate and deactivate
    bool collisionHandlersInstalled = false;
    bool createdRepairSpawner = false; // the repair objects' spawner is this system's
    bool createdRepairPickupSpawner = false; // and the repair pickups' (placed by the track)
    KartModule* kartModule = nullptr;
    SpawnerSystem* objects = nullptr;
    RaceSystemVFXSpawner* effects = nullptr;
    MessageSubscription subscriptions[kSubscriptions];
    uint32_t pitRepairs = 0;
    uint8_t pitMessageRegistered = 0;
    float rulesTime = 0.0f;
    PitFigures pitFigures;
    DamageFigures damageFigures;
    void notePitRepair(const Kart& kart);
    void noteMendedKarts();
    void takeDamageBaseline();
    void noteDamagedKarts();

public:
    // What the repair objects read.
    float repairVfxActiveTime = 0.0f;
    float repairSpeedModifier = 0.0f;
    float repairSpawnTime = 0.0f;
    float repairKillTime = 0.0f;
};

// "PICKUP": a kart took a pickup of `kind`.
struct PickupMessage {
    GameMessageHeader header;
    uint32_t kind;
    uint8_t flag;
    Kart* kart;
    uint32_t extra;
    PickupComponentBase* pickup;
};

// Where a pickup take crosses the network: a client's request to the host (message 55 with the
// request flag) and the host's broadcast of a take. Offline there is none.
class PickupMessageSink {
public:
    virtual ~PickupMessageSink();
    virtual void sendPickupContact(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex, bool request) = 0;
    // A kart left a pickup it took (message 56): false when this sink does not carry it.
    virtual bool sendPickupKartLeft(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex);
};

// Hat decisions a client asks of the host (kart indexes 0 to 11, 12 none); the host and an
// offline game apply them at once instead.
class HatEventSink {
public:
    virtual ~HatEventSink();
    virtual void sendHatTake(uint32_t objectId, uint32_t kartIndex) = 0;
    virtual void sendHatThrowOff(uint32_t objectId, uint32_t kartIndex, uint32_t attackerIndex,
                                 const qevo::QeMatrix4& target) = 0;
    // Value 0: the hat leaves the kart.
    virtual void sendHatEvent(uint32_t objectId, uint32_t kartIndex, uint8_t value) = 0;
    // The hat's time on the ground is over.
    virtual void sendHatRespawn(uint32_t objectId) = 0;
};

// Where a thrown hat lands: the ground under `above` into *ground; false when there is none.
// *invalid is set on ground whose material refuses hats ("invalid_move").
class HatGroundProbe {
public:
    virtual ~HatGroundProbe();
    virtual bool findGround(const qevo::QeVector4& above, qevo::QeVector4* ground, bool* invalid) = 0;
};

// The pickups of a race: their factories, the object spawners of the pickup types (made at
// activation unless the race is a time trial, or the "-pickups none" test aid is given), the
// values the pickups animate with, what a take gives and the race's pickup figures.
class RaceSystemPickup : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemPicku", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "PICKUPS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    // The pickup factories, over "PICKUPS"; nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; } // not owned
    void onGameValuesChanged() override;
    qevo::QEerrno update(float timeStep) override;
    // Creates the pickup types' object spawners (not in a time trial) and joins the session's
    // spawn and pickup messages (51, 52, 55, 56) when the game has a network dispatcher: they
    // become the spawners' and the pickups' message sink. Deactivate undoes both.
    void activate() override;
    void deactivate() override;
    // The spawn and pickup messages joined to the session; null outside a race or without a
    // dispatcher.
    const network::NetPickupMessages* getNetMessages() const { return netMessages; }

    static constexpr uint32_t kKarts = 12;
    static constexpr uint32_t kPoolCount = 16; // objects of a pickup type, at the start and per refill
    static constexpr uint32_t kHatCount = 1;
    static constexpr uint32_t kTimeTrialMode = 8;
    // Pickups in play, or none at all ("Race.pickups" none: the race of a track without pickups).
    void setPickupsEnabled(bool enabled) { pickupsEnabled = enabled ? 1 : 0; }
    bool arePickupsEnabled() const { return pickupsEnabled != 0; }

    ~RaceSystemPickup() override; // cancels the subscriptions of an active system
    void resetAll() { playerMask = 0; } // a new start: no player past half a lap
    uint8_t newRace = 0;      // power-ups are in play from the next race
    uint32_t playerMask = 0;  // trigger bits of the local players past half of their final lap
    FinishLineComponent* finishLine = nullptr; // the active finish line marker; not owned
    // The track's shortcut gates, ticked every frame (null before initialise).
    ShortcutGateList* getGates() const { return gates; }

    // What the pickups ask of their system.
    const PickupButtonValues& getButtonValues() const { return buttonValues; }
    const FloatingPickupValues& getFloatingValues() const { return floatingValues; }
    // Values other than the tuning set's, until the values change again (tests, tools).
    void setButtonValues(const PickupButtonValues& values) { buttonValues = values; }
    void setFloatingValues(const FloatingPickupValues& values) { floatingValues = values; }
    const TeamPickupValues& getTeamValues() const { return teamValues; }
    void setTeamValues(const TeamPickupValues& values) { teamValues = values; }
    float getPowerupRespawnTime() const { return powerupRespawnTime; }
    float getTimeTrialRespawnTime() const { return timeTrialRespawnTime; }
    uint32_t getTimeTrialKind() const { return timeTrialKind; }
    int32_t getNetworkRole() const;
    void setNetworkRole(int32_t role) { roleOverride = role; } // -1: the race manager's
    // The race's power-up system gives the kart a drawn kind, or forces one.
    void givePowerup(Kart& kart);
    void forcePowerup(Kart& kart, uint32_t kind);
    // A repair from the race's repair spawner started on `kart`, which stays free to fire: only
    // for a damaged kart driven here with no repair running. False when none was started.
    bool startPickupRepair(Kart& kart);
    // The "PICKUP" message of a take, and the take counted for the figures.
    void announcePickup(PickupComponentBase& pickup, Kart& kart, uint32_t kind, uint32_t extra);
    // Message 55 for a pickup on a spawnable object; nothing without a sink or an object.
    void sendPickupContact(PickupComponentBase& pickup, Kart& kart, bool request);
    // Message 56 for a pickup on a spawnable object; false without a sink or an object (the
    // caller then releases the kart itself).
    bool sendPickupKartLeft(PickupComponentBase& pickup, Kart& kart);
    void setMessageSink(PickupMessageSink* sink) { messages = sink; } // not owned; may be null
    // The pooled pickup effect at a position: the one of the eight used longest ago (the lowest
    // index among equals), started there; its index.
    static constexpr uint32_t kPickupEffects = 8;
    static constexpr const char* kPickupEffectPack = "iaid://ixo_package/particles/default.ppk";
    uint32_t playPickupEffect(const float position[3]);
    uint64_t getPickupEffectLastUse(uint32_t effect) const { return effectLastUse[effect % kPickupEffects]; }
    // Where the eight effect objects come from: the game's kart services' unless set (tests); not
    // owned.
    void setEffectSpawner(ParticleEffectSpawner* spawner) { effectSpawnerOverride = spawner; }
    const ParticleEffectObject& getPickupEffect(uint32_t effect) const { return pickupEffects[effect % kPickupEffects]; }

    // Hats. The configuration (at RACE_SYSTEM_POST_SPAWNER_INITIALISE) enables them unless the race
    // is a time trial or the spawner made no hat, and reads the track's "track_template" record of
    // the "hats" collection (2, recorded, and the default times without one).
    void configureHats();
    bool areHatsEnabled() const { return hatsEnabled != 0; }
    qevo::QEerrno getHatConfigError() const { return hatConfigError; }
    float getHatRespawnTime() const { return hatRespawnTime; }
    float getHatAttachedTime() const { return hatAttachedTime; }
    const HatValues& getHatValues() const { return hatValues; }
    void setHatValues(const HatValues& values) { hatValues = values; } // until the values change again
    bool isNetworkClient() const;
    // A kart driven here loses its hat (a weapon hit credits its attacker): thrown to a landing
    // spot, or simply taken off when none is found. Nothing when it carries none.
    void knockOffHat(Kart& kart, Kart* attacker);
    bool findHatLandingSpot(HatComponent& hat, const Kart& kart, qevo::QeMatrix4* out);
    // The host's decisions, applied on every machine: the throw-off (1 when thrown), the hat
    // dropped (false without a hat).
    uint32_t onHatThrownOff(Kart& kart, Kart* attacker, HatComponent& hat, const qevo::QeMatrix4& target);
    bool dropHat(HatComponent* hat);
    // What a hat asks: a client sends it to the host, the host and an offline game apply it.
    void requestHatTake(HatComponent& hat, Kart& kart);
    void requestHatRemoval(HatComponent& hat, Kart& kart);
    void requestHatRespawn(HatComponent& hat);
    void setHatEventSink(HatEventSink* sink) { hatEvents = sink; }     // not owned; may be null
    void setHatGroundProbe(HatGroundProbe* probe) { groundProbe = probe; } // not owned; may be null
    // The hats in play, by network id; a full table refuses with 12.
    static constexpr uint32_t kMaxHats = 8;
    qevo::QEerrno addHat(HatComponent& hat);
    void removeHat(HatComponent& hat);
    HatComponent* findHat(uint32_t objectId) const;
    // The hat spawn triggers, as they activate and deactivate; 12 when full.
    static constexpr uint32_t kMaxHatTriggers = 16;
    qevo::QEerrno addHatTrigger(HatSpawnTriggerComponent& trigger);
    void removeHatTrigger(HatSpawnTriggerComponent& trigger);
    uint32_t getHatTriggerCount() const { return hatTriggerCount; }
    // Each trigger's frame over the karts; a trigger whose delay ran out has the host (or an
    // offline game) place a hat. The race's kart class is 100cc.
    void updateHatTriggers(float dt);
    // A free hat at a placeable hat spawner, drawn at random; false when none is placed.
    bool placeHat();
    void forgetHat(HatComponent& hat); // no longer the current hat
    HatComponent* currentHat = nullptr; // the hat last used through a shortcut; not owned
    KartModule* getKartModule() const;
    void setKartModule(KartModule* module) { kartModule = module; } // tests; the game's otherwise
    // The race manager and spawner system to use instead of the game module's (tests).
    void setRaceLinks(RaceManagerSystem* race, SpawnerSystem* spawners)
    {
        raceOverride = race;
        spawnerOverride = spawners;
    }

    // The race-flow, spawner and hit handlers.
    void onRaceStart(const GameMessageHeader* record);
    void onRaceRestart(const GameMessageHeader* record);
    void onRaceNothing(const GameMessageHeader* record);
    void onPostSpawnerInitialise(const GameMessageHeader* record);
    void onPreSpawnerUninitialise(const GameMessageHeader* record);
    void onActualWeaponHit(const GameMessageHeader* record);
    void onActualCollisionHit(const GameMessageHeader* record);
    // The nine colour slots, by the pickups' colour slot (0 fuel ... 8 floating).
    static constexpr uint32_t kColourSlots = 9;
    const PickupColourSlot& getColourSlot(uint32_t slot) const { return colourSlots[slot < kColourSlots ? slot : 0]; }
    void setColourRecord(uint32_t slot, const PickupColourRecord& record);
    const PickupColourRecord& getColourRecord(uint32_t slot) const { return colourRecords[slot < kColourSlots ? slot : 0]; }
    // Slot `slot`'s record of "pickups.pickup_button.colours" (type "PickupColours", named after
    // the slot's pickup type); false, and a record of zeros that never cycles, without one. A
    // missing key reads as 0 (a colour of zeros, a switched-off changer).
    bool readColourRecord(uint32_t slot);
    static const char* colourSlotTypeName(uint32_t slot); // null past the ninth

    // What the race's figures count, by kart index.
    struct Figures {
        uint32_t taken[kKarts] = {};
        uint32_t asked[kKarts] = {};    // takes that asked the power-up system for one
        uint32_t powerups[kKarts] = {}; // takes that gave one (the holder had room)
        uint32_t effects = 0;
        uint32_t hatsPlaced = 0;  // by the triggers and the race start
        uint32_t hatsTaken = 0;   // "HATRECEIVED" of each kind
        uint32_t hatsThrown = 0;
        uint32_t hatsDropped = 0;
        uint32_t teamDropped = 0; // team pickups dropped behind karts
        uint32_t teamRewards = 0; // ... taken by a team mate
        uint32_t teamTraps = 0;   // ... taken by a kart of another team that could be hit
        uint32_t refuels[kKarts] = {}; // fuel pickups taken
        uint32_t repairs[kKarts] = {}; // repairs started by pickups
    };
    void countTeamDrop() { ++figures.teamDropped; }
    void countRefuel(uint32_t slot)
    {
        if (slot < kKarts)
            ++figures.refuels[slot];
    }
    void countTeamReward() { ++figures.teamRewards; }
    void countTeamTrap() { ++figures.teamTraps; }
    const Figures& getFigures() const { return figures; }
    // A hat's "HATRECEIVED": taken, thrown off, or else dropped.
    void countHatReceived(uint8_t taken, uint8_t thrown);

private:
    SpawnerSystem* getSpawnerSystem() const;
    RaceSystemPowerup* getPowerupRules() const;
    void readValues();

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    ShortcutGateList* gates = nullptr; // from "SYSTEM_MODULES"
    PickupButtonValues buttonValues;
    FloatingPickupValues floatingValues;
    TeamPickupValues teamValues;
    float powerupRespawnTime = 0.0f;
    float timeTrialRespawnTime = 0.0f;
    uint32_t timeTrialKind = kPowerupNone;
    PickupMessageSink* messages = nullptr;
    network::NetPickupMessages* netMessages = nullptr; // from "SYSTEM_MODULES" while active
    void joinSessionMessages();
    void leaveSessionMessages();
    PickupColourRecord colourRecords[kColourSlots];
    PickupColourSlot colourSlots[kColourSlots];
    uint64_t effectLastUse[kPickupEffects] = {};
    ParticleEffectObject pickupEffects[kPickupEffects];
    ParticleEffectSpawner* effectSpawnerOverride = nullptr;
    ParticleEffectSpawner* getEffectSpawner() const;
    // The eight objects of "powerup_pickup_workaround.pickup.effect_name", not started; none
    // without the name or a spawner.
    void createPickupEffects();
    void destroyPickupEffects();
    HatSpawnTriggerComponent* hatTriggers[kMaxHatTriggers] = {};
    uint32_t hatTriggerCount = 0;
    HatValues hatValues;
    float hatRespawnTime = 0.0f, hatAttachedTime = 0.0f;
    qevo::QEerrno hatConfigError = qevo::QE_OK;
    uint8_t hatsEnabled = 0;
    HatComponent* hats[kMaxHats] = {};
    HatEventSink* hatEvents = nullptr;
    HatGroundProbe* groundProbe = nullptr;
    KartModule* kartModule = nullptr;
    RaceManagerSystem* raceOverride = nullptr;
    SpawnerSystem* spawnerOverride = nullptr;
    RaceManagerSystem* getRace() const;
    static constexpr uint32_t kSubscriptions = 8;
    MessageSubscription subscriptions[kSubscriptions];
    void subscribe();
    void cancelSubscriptions();
    int32_t roleOverride = -1;
    uint8_t pickupsEnabled = 1;
    uint8_t createdSpawners = 0;
    Figures figures;
};

// The kind the "-powerups rotate" aid hands next from rotation place `place` (a kind index,
// taken modulo the kind count): the first kind from there the kart has not used, can be given
// and is scarce (fewer may exist at once than karts take turns), else the first unused one that
// can be given, else the first that can be given; bit k of a mask is kind k. *advance is how far
// the rotation moves on. kPowerupNone (advance: the kind count) when nothing can be given.
uint32_t rotateAidKind(uint32_t place, uint32_t usedKinds, uint32_t givableKinds, uint32_t scarceKinds,
                       uint32_t* advance);

// The power-up rules of a race: the start power-ups that play modifiers grant, and no held
// power-up survives a restart or the end of the rules.
// The power-up rules of a race: owns the power-up system (made in initialise from the race's
// "POWERUP" and "SYSTEM_MODULES" pools), loads its weighting and values when a race activates it,
// steps it every frame, grants the start power-ups and lets go of every power-up at restart and
// deactivation. It is the system's host: weapon launches go to the weapons race system, the
// clock and laps come from the race manager. With the headless race's "-powerups" test aid it
// also hands karts power-ups while the race runs (pickups do that otherwise) and keeps the
// race's power-up figures for "-stats".
class RaceSystemPowerup : public RaceGameSubsystem, private PowerupSystemHost {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemPower", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "POWERUP", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override;
    void onGameValuesChanged() override;
    qevo::QEerrno update(float timeStep) override;
    ~RaceSystemPowerup() override; // cancels the subscriptions of an active system

    // The test aid: "-powerups off|on|only:<Kind>|rotate" ("Race.powerups").
    enum AidMode : uint32_t { kAidOff = 0, kAidOn = 1, kAidOnly = 2, kAidRotate = 3 };
    // s an empty holder waits before the test aid hands it the next power-up
    static constexpr float kAidAwardInterval = 3.0f;
    // s a safety car lasts under "rotate": twelve turns, each with its hand-over, in six laps
    static constexpr float kAidSafetyCarLifetime = 12.0f;
    static constexpr const char* kSafetyCarLifetimeValue = "weapon_cleanup.Lifetimes.Active.SafetyCar";
    static constexpr const char* kWeightingTable = "Standard"; // when the race's table is none of the records
    // The race's power-up table when the weighting tables have a record of its name, else
    // kWeightingTable.
    const char* weightingTableName() const;
    // What the race's figures count: uses and hits by power-up kind, launches by weapon pool.
    static constexpr uint32_t kFigureSlots = 12; // kart slots
    struct Figures {
        uint32_t uses[kPowerupKindCount] = {};
        uint32_t usesBySlot[kFigureSlots][kPowerupKindCount] = {}; // by the user's kart slot
        uint32_t hits[kPowerupKindCount] = {};
        uint32_t launches[kWeaponPoolNone] = {};
        uint32_t refused[kWeaponPoolNone] = {}; // launches the pool could not serve
        uint32_t poolHits[kWeaponPoolNone] = {}; // hits of kinds that launch into the pool
        uint32_t requestsLiveAtTeardown = 0;
        uint8_t tornDown = 0;
    };

    // Subscribes the race flow and the figures, lets go of what a previous race left, loads the
    // values and the weighting; deactivate lets go of every power-up and unsubscribes.
    void activate() override;
    void deactivate() override;
    // Every listed kart's held power-up goes, with its held-item display.
    void clearHeldItems();
    // Each listed kart with a player gets the start power-up of the first of its play-modifier
    // statistics 17 (Kers), 18 (WetWeather) and 19 (BottleRocket) that is set.
    void grantStartPowerups();
    // The weighting's generator from the race seed.
    void seedRandom(uint32_t seed);
    // Reads "Race.powerups"; "only" also switches the weighting's own forcing to that kind.
    void readTestAid();
    void setTestAid(AidMode mode, uint32_t kind);
    AidMode getTestAid() const { return aidMode; }

    // The kart module whose karts the rules reach; the game module's when none is set. Not owned.
    void setKartModule(KartModule* module) { kartModule = module; }
    KartModule* getKartModule() const;
    PowerupSystem* getPowerupSystem() const { return system; }
    const Figures& getFigures() const { return figures; }

private:
    static constexpr uint32_t kSubscriptions = 6;
    static constexpr uint32_t kAidKarts = 12;
    void onRaceStart(const GameMessageHeader*) { grantStartPowerups(); }
    void onRaceRestart(const GameMessageHeader*);
    void onRaceFlow(const GameMessageHeader*) {}
    void onPowerupUsed(const GameMessageHeader* record);
    void onWeaponHit(const GameMessageHeader* record);
    void cancelSubscriptions();
    void readEnabledKinds(uint8_t* enabled) const;
    void runTestAid(float dt);
    void giveTestAidPowerup(Kart& kart, uint32_t kartIndex);
    void checkRequestsAtTeardown();

    // PowerupSystemHost
    const void* launchAtKart(uint32_t weaponKind, PowerupUseRequest& request) override;
    bool isWeaponActive(const void* weapon) override;
    bool hasRaceManager() override;
    float getRaceTime() override;
    uint32_t getLapCount() override;
    void countLaunch(uint32_t weaponKind) override;

    qevo::QeIAllocPool* taken[2] = {};
    MessageSubscription subscriptions[kSubscriptions];
    KartModule* kartModule = nullptr;
    PowerupSystem* system = nullptr; // from "SYSTEM_MODULES"
    uint32_t seed = 1;
    AidMode aidMode = kAidOff;
    uint32_t aidKind = kPowerupNone;
    float tunedSafetyCarLifetime = -1.0f; // the tuning's lifetime while "rotate" replaces it
    void setSafetyCarTurns(bool on);
    float aidClock[kAidKarts] = {};
    uint32_t aidAwards[kAidKarts] = {};
    Figures figures;
};

// The Refuel rules: while active every kart's fuel tank is enabled, the fuel effect groups are
// on and a damaged kart loses fuel; the fuel pickups refill tanks through refuelKart.
class RaceSystemFuel : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemFuel", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
    ~RaceSystemFuel() override; // cancels the subscriptions of an active system

    // Subscribes the race flow and "KARTDAMAGED", places the fuel pickups' spawner and creates
    // the object spawner of "FuelPickup" (the track's fuel spawners then run), enables every
    // kart's tank and turns the fuel effects on; deactivate undoes each step.
    void activate() override;
    void deactivate() override;

    // The kart's tank takes `amount` (a fraction of a full tank); nothing for a null kart.
    static void refuelKart(Kart* kart, float amount);
    // The kart in slot `kartIndex` of the kart module; null without one.
    Kart* kartAt(uint32_t kartIndex) const;

    // The kart module whose karts the rules reach; the game module's when none is set. Not owned.
    void setKartModule(KartModule* module) { kartModule = module; }
    KartModule* getKartModule() const;
    void setEffects(RaceSystemVFXSpawner* spawner) { effects = spawner; } // not owned; may be null
    // The object spawner whose slot 4 places the fuel pickups; the game module's when none is set.
    void setObjectSpawner(SpawnerSystem* spawner) { objects = spawner; } // not owned; may be null

    static constexpr uint32_t kFuelPickupObjects = 4; // made at the start: one row across the road

private:
    static constexpr uint32_t kSubscriptions = 5;
    void onRaceFlow(const GameMessageHeader*) {}
    void onKartDamaged(const GameMessageHeader* record);
    void enableTanks(bool on);
    void cancelSubscriptions();
    RaceSystemVFXSpawner* getEffects() const;
    SpawnerSystem* getObjectSpawner() const;

    MessageSubscription subscriptions[kSubscriptions];
    KartModule* kartModule = nullptr;
    RaceSystemVFXSpawner* effects = nullptr;
    SpawnerSystem* objects = nullptr;
    bool createdPickupSpawner = false; // this system made the "FuelPickup" object spawner
};

class RaceSystemTimetrial : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemTimet", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
    ~RaceSystemTimetrial() override; // cancels the subscriptions of an active system
    void activate() override;
    void deactivate() override;

    static constexpr int kNoExtraKersStatistic = 6;
    void onRaceStart();
    void onLapCountChanged(Kart* kart, uint32_t newLap);
    // The kart module whose karts the rules reach; the game module's when none is set. Not owned.
    void setKartModule(KartModule* module) { kartModule = module; }
    KartModule* getKartModule() const;
    // While active: the object spawner of the time-trial pickups (16 objects, 16 more at each
    // refill). The game module's spawner system unless set. Not owned.
    static constexpr uint32_t kPickupObjects = 16;
    void setSpawnerSystem(SpawnerSystem* spawners) { spawnerOverride = spawners; }
    SpawnerSystem* getSpawnerSystem() const;

private:
    static constexpr uint32_t kSubscriptions = 5;
    void onStartMessage(const GameMessageHeader*) { onRaceStart(); }
    void onLapMessage(const GameMessageHeader* record);
    void onRaceFlow(const GameMessageHeader*) {}
    void giveKers(Kart& kart);
    void cancelSubscriptions();
    MessageSubscription subscriptions[kSubscriptions];
    KartModule* kartModule = nullptr;
    SpawnerSystem* spawnerOverride = nullptr;
    bool createdSpawner = false;
};

} // namespace game

// The scoring modes' systems, in their own files.
#include "gameplay/race/RaceSystemElimination.h"
#include "gameplay/race/RaceSystemOwnTheCorners.h"
#include "gameplay/race/RaceSystemPointsGate.h"
#include "gameplay/race/RaceSystemPolePosition.h"
#include "gameplay/race/RaceSystemRaceModifier.h"
#include "gameplay/race/RaceSystemTeam.h"
#include "gameplay/race/RaceSystemVFXSpawner.h"
#include "gameplay/race/RaceSystemSlipstream.h"
#include "gameplay/race/RaceSystemTotalRacing.h"
