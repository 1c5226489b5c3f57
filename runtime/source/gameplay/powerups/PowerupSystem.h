// The power-up system owns every power-up object of a race. Each kind has a factory with a live
// limit (how many objects of the kind may exist at once, held and in effect together); the system
// gives karts power-ups (drawn by the weighting, forced to a kind, or forced by the debug
// switches), keeps the objects given out, polls the used ones every frame and destroys those whose
// effect has ended, runs the per-kind cooldowns and lets go of everything when the race ends or
// restarts. Objects, singles of triples and use requests come from the power-up pool; factories
// and the in-use list from the system pool. Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/PowerupUseRequest.h"
#include "gameplay/powerups/PowerupWeightingManager.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class Kart;
class KartGameServices;
struct GameValue;

// What the system needs of the race above the kart library: the weapons race system's launch and
// the race manager's clock and laps. Every default answers "nothing there".
class PowerupSystemHost {
public:
    virtual ~PowerupSystemHost();
    // Starts a weapon of pool `weaponKind` (0-8) for the use; the weapon retains the request.
    // The weapon's identity, or null when none could be launched.
    virtual const void* launchAtKart(uint32_t weaponKind, PowerupUseRequest& request);
    // The weapon launched earlier is still live.
    virtual bool isWeaponActive(const void* weapon);
    virtual bool hasRaceManager();
    virtual float getRaceTime();  // seconds since the race started running
    virtual uint32_t getLapCount(); // the race's number of laps
    // Every weapon launched, by pool, for the race's figures.
    virtual void countLaunch(uint32_t weaponKind);
};

// Where the system's network messages go: the online game's power-up message group. Without a
// sink (offline) the messages that are also applied on the sending machine are applied at once
// by the system's own handlers and the others go nowhere.
class PowerupMessageSink {
public:
    virtual ~PowerupMessageSink();
    // Message 20 (no local delivery): a kart driven here used a power-up.
    virtual void sendPowerupUsed(const PowerupUseRequest& request) = 0;
    // Message 27 (local delivery): a hit without a weapon; the sink's dispatcher runs
    // `PowerupSystem::handlePowerupEffect` here too.
    virtual void sendPowerupEffect(Kart& victim, const PowerupUseRequest& request, const qevo::QeVector4& impact) = 0;
    // Messages 34 to 37 (local delivery): a teleport phase of `kart`; by default applied here.
    virtual void sendTeleportPhase(Kart& kart, uint32_t message);
};

class PowerupFactory {
public:
    PowerupFactory(PowerupSystem& system, uint32_t kind) : system(system), kind(kind) {}
    virtual ~PowerupFactory();
    // Null at the live limit or when the pool is full; otherwise a new object counted live.
    PowerupType* tryCreate();
    // Frees an object of this factory and counts it gone (nothing for null or at count 0).
    void destroy(PowerupType* object);
    virtual PowerupType* create();
    virtual void free(PowerupType* object);

    uint32_t getKind() const { return kind; }
    uint32_t getLiveCount() const { return liveCount; }
    uint32_t getLiveLimit() const { return liveLimit; }
    bool hasRoom() const { return liveCount < liveLimit; }
    // A limit below the live count is ignored while more objects are alive.
    void setLiveLimit(uint32_t limit)
    {
        if (limit >= liveCount)
            liveLimit = limit;
    }

private:
    PowerupSystem& system;
    const uint32_t kind;
    uint32_t liveLimit = 0; // 0 until the weighting is loaded: nothing before that
    uint32_t liveCount = 0;
};

class PowerupSystem {
public:
    static constexpr int32_t kRoleOffline = 2; // network::NetworkRole without a session
    static constexpr uint32_t kRequestCapacity = 128;
    static constexpr uint32_t kMaxInUse = 256;
    static constexpr uint32_t kPlayerSlots = 12;
    // The camera effect an award asks for: kind 8 with values 0 and 3.
    static constexpr float kAwardCameraValue = 3.0f;

    // Factories in the order of kinds 0, 1, 2, 7, 8, 3, 4, 5, 6, 12, 9, 10, 11, 13 ... 17.
    PowerupSystem(qevo::QeIAllocPool& objectPool, qevo::QeIAllocPool& systemPool);
    ~PowerupSystem(); // releases everything still listed, then the factories
    PowerupSystem(const PowerupSystem&) = delete;
    PowerupSystem& operator=(const PowerupSystem&) = delete;

    // Binds the force_pickup references and the 18 "powerup_limits.cooldowns.<kind>" values.
    void loadValues();

    PowerupFactory* findFactory(uint32_t kind) const;
    // Null when a weapon carries the kart; otherwise the weighting's choice, listed when made.
    PowerupType* createForKart(Kart& kart, uint32_t lap, uint32_t position, uint32_t excludedKind);
    // Null for kPowerupNone or at the kind's limit; listed when made.
    PowerupType* createOfKind(uint32_t kind);
    // A pickup's award: nothing when the holder is full, the kart has no player, the player's
    // weapon is held or the kart is out of the race; otherwise the weighting draws with the
    // kart's lap and position (excluding `excludedKind`, kPowerupNone for none). True when given.
    bool awardPowerup(Kart& kart, uint32_t excludedKind);
    // Gives a power-up of `kind` (ready at once with `instant`); false for kPowerupNone, a full
    // holder or a kind at its limit.
    bool forcePowerupOfType(Kart& kart, uint32_t kind, bool instant);
    // The kind named by "force_pickup.type", ready at once, while its factory has room.
    void giveForcedPowerup(Kart& kart);
    // The button-forced power-up ("force_pickup.enable_button_force") for a local player.
    void applyAutoForce(Kart& kart);
    // "force_pickup.human_auto_force": every local player's empty holder gets the forced kind.
    void applyAutoForceToHumans();
    // What the wet weathers did this race, for the headless race's statistics.
    struct WetWeatherFigures {
        uint32_t starts = 0;       // "WETWEATHERSTART" sent
        uint32_t ends = 0;         // "WETWEATHEREND" sent
        uint32_t slowedFrames = 0; // kart-frames slowed by the rain
    } wetWeatherFigures;
    // What the teleports did this race: each one's user, race time and the track distance it
    // gained from dematerialising to rematerialising (or that it was cut short).
    struct TeleportFigures {
        static constexpr uint32_t kTraceEntries = 64;
        struct Entry {
            float time;       // race time of the dematerialise
            float gained;     // track distance at the rematerialise; 0 when cut short
            float after;      // race distance gained once the kart drives on (after full throttle)
            uint32_t kart;    // player slot
            uint8_t cutShort; // ended by the race flow (restart, quit, finish) before rematerialising
            uint8_t drivenOn; // `after` is measured
        };
        Entry trace[kTraceEntries] = {};
        uint32_t traceCount = 0;
        uint32_t rematerialised = 0;
        uint32_t furtherAlong = 0; // race distance above the start's once driving on
        uint32_t cutShort = 0;
    } teleportFigures;
    // The wet weather running (only one at a time); null when none.
    PowerupType* getActiveWetWeather() const { return activeWetWeather; }
    void setActiveWetWeather(PowerupType* wetWeather) { activeWetWeather = wetWeather; }
    // The kind cools down for its "powerup_limits.cooldowns.<kind>" seconds.
    void startCooldown(uint32_t kind);
    // A dropped power-up: its onRelease and its factory's destroy; always unlisted.
    void releasePowerup(PowerupType* object);
    // Destroys the power-up `kart` holds and empties the holder (Static's jamming).
    void destroyHeldPowerup(Kart& kart);
    // Every listed object: its end of race-flow effect first (so lasting kinds clear what they
    // changed), onRelease and its factory's destroy.
    void releaseAll();
    // Polls the used objects and destroys finished ones, runs the cooldowns, auto-forces humans.
    void update(float dt);

    // Message 27 without a weapon on this machine: "WEAPONHIT" for the victim with the kind,
    // user and award time of the use and the hit count of the request the message rebuilds (1);
    // without a request kind 18 and no attacker.
    void handlePowerupEffect(Kart* victim, const PowerupUseRequest* request);
    void sendPowerupUsed(const PowerupUseRequest& request);
    void sendPowerupEffect(Kart& victim, PowerupUseRequest& request, const qevo::QeVector4& impact);
    // A teleport phase (34-37) through the sink, applied at once without one.
    void sendTeleportPhase(Kart& kart, uint32_t message);

    // Objects and singles of triples: made from the power-up pool with this system set.
    PowerupType* makeObject(uint32_t kind);
    void freeObject(PowerupType* object);

    qevo::QeIAllocPool& getObjectPool() { return objectPool; }
    qevo::QeIAllocPool& getSystemPool() { return systemPool; }
    PowerupWeightingManager& getWeighting() { return weighting; }
    PowerupUseRequestPool& getRequestPool() { return requests; }
    const PowerupUseRequestPool& getRequestPool() const { return requests; }
    PowerupSystemHost& getHost() { return host != nullptr ? *host : defaultHost; }
    void setHost(PowerupSystemHost* h) { host = h; }
    void setMessageSink(PowerupMessageSink* sink) { messages = sink; }
    // Who answers for player slots and game time; null: no players, clock 0.
    void setServices(KartGameServices* s) { services = s; }
    KartGameServices* getServices() const { return services; }

    uint32_t getInUseCount() const { return inUse.size(); }
    bool isListed(const PowerupType* object) const;
    float getCooldownTimer(uint32_t kind) const { return kind < kPowerupKindCount ? cooldowns[kind] : 0.0f; }
    uint32_t getLiveObjects() const { return liveObjects; }
    // Effects the kinds applied on karts, by kind: DRS rams, karts Static jammed, Kers boosts.
    void countEffect(uint32_t kind)
    {
        if (kind < kPowerupKindCount)
            ++effects[kind];
    }
    uint32_t getEffectCount(uint32_t kind) const { return kind < kPowerupKindCount ? effects[kind] : 0; }
    // Power-ups given to holders this race, by kind.
    uint32_t getGivenCount(uint32_t kind) const { return kind < kPowerupKindCount ? given[kind] : 0; }
    void clearEffectCounts()
    {
        for (uint32_t& n : effects)
            n = 0;
        for (uint32_t& n : given)
            n = 0;
    }

private:
    void listObject(PowerupType* object);
    void unlist(PowerupType* object);
    void destroyListed(PowerupType* object);
    void giveToHolder(Kart& kart, PowerupType* object, bool instant);
    bool holderRefuses(const Kart& kart) const;
    float gameTime() const;

    qevo::QeIAllocPool& objectPool; // "POWERUP": objects and requests
    qevo::QeIAllocPool& systemPool; // "SYSTEM_MODULES": factories and the list
    PowerupFactory* factories[kPowerupKindCount] = {}; // owned, by kind
    PowerupWeightingManager weighting;
    qevo::QeArray<PowerupType*> inUse; // given out and not yet destroyed, in order of giving
    PowerupUseRequestPool requests;
    float cooldowns[kPowerupKindCount] = {};
    PowerupType* activeWetWeather = nullptr; // not owned
    GameValue* enableButtonForce = nullptr;
    GameValue* humanAutoForce = nullptr;
    GameValue* forceType = nullptr;
    GameValue* cooldownValues[kPowerupKindCount] = {};
    PowerupSystemHost* host = nullptr;       // not owned
    PowerupSystemHost defaultHost;
    PowerupMessageSink* messages = nullptr;  // not owned
    KartGameServices* services = nullptr;    // not owned
    uint32_t liveObjects = 0;                // made by makeObject and not yet freed
    uint32_t effects[kPowerupKindCount] = {};
    uint32_t given[kPowerupKindCount] = {};
};

} // namespace game
