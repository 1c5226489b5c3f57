// A power-up a kart holds: one object per held power-up, made by its kind's factory (see
// PowerupSystem.h). The holder fires it through `use`, which builds the use request, sends
// "POWERUPUSED" and starts the kind's effect (`onUse`); once used, the system polls `isDone`
// every frame and destroys the object when its effect has ended. Kinds that last beyond their
// use listen to the race flow, so a restart, quit, finish or tear-down ends them. Built with the
// kart library, since every kart's holder keeps one. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/powerups/PowerupUseRequest.h"

#include <cstdint>

namespace game {

class Kart;
class PowerupFactory;
class PowerupSystem;

enum PowerupKind : uint32_t {
    kPowerupRicochetProjectile = 0,
    kPowerupHomingProjectile = 1,
    kPowerupEnergyProjectile = 2,
    kPowerupSafetyCar = 3,
    kPowerupBubbleTrap = 4,
    kPowerupKers = 5,
    kPowerupWetWeather = 6,
    kPowerupTripleRicochetProjectile = 7,
    kPowerupTripleHomingProjectile = 8,
    kPowerupTripleKers = 9,
    kPowerupTripleBubbleTrap = 10,
    kPowerupBalloon = 11,
    kPowerupBounce = 12,
    kPowerupDrs = 13,
    kPowerupStatic = 14,
    kPowerupTeleport = 15,
    kPowerupRainCloud = 16,
    kPowerupBottleRocket = 17,
    kPowerupKindCount = 18,
    kPowerupNone = 18,
};

// The kind's name ("RicochetProjectile" ... "BottleRocket"); null from 18 on.
const char* powerupTypeName(uint32_t kind);
// The kind whose name equals `name` exactly; kPowerupNone for any other text or null.
uint32_t powerupKindByName(const char* name);

// "POWERUPUSED": the kind fired, then the kart that fired it.
struct PowerupUsedMessage {
    GameMessageHeader header;
    uint32_t kind;
    Kart* kart;
};

// Sends "POWERUPUSED" for `kart` at once through its game services; nothing without them.
void powerupSendUsed(Kart& kart, uint32_t kind);

class PowerupType {
public:
    // The boost a KERS use asks for: a medium boost of the power-up source.
    static constexpr uint32_t kKersBoostCode = 0x1000002;

    PowerupType(uint32_t kind, uint32_t useCount) : kind(kind), usesLeft(useCount), useCount(useCount) {}
    // Leaves the race flow, drops the current use request.
    virtual ~PowerupType();
    PowerupType(const PowerupType&) = delete;
    PowerupType& operator=(const PowerupType&) = delete;

    virtual uint32_t getKind() const { return kind; }
    // The kind the holder shows; the kind itself unless a triple says otherwise.
    virtual uint32_t getDisplayKind() const { return kind; }
    // The kind's effect for one use; what false means is the kind's own.
    virtual bool onUse(PowerupUseRequest& request)
    {
        (void)request;
        return true;
    }
    // 1 when the effect of the used power-up has ended; polled every frame after the first use.
    virtual int isDone(float dt)
    {
        (void)dt;
        return 1;
    }
    virtual uint32_t getUseCount() const { return useCount; }
    // Just before the system destroys the object.
    virtual void onRelease() {}
    virtual void onRaceQuit() {}
    virtual void onRaceRestart() {}
    virtual void onRaceFinished() {}
    virtual void onRaceUninitialise() {}

    // Fires one use for `kart` with the driver's aim selection (0 none, 1 alternative, 2 forwards,
    // 3 backwards): a request from the system's pool (a plain record without a system; no use
    // when the pool is full), "POWERUPUSED", uses left - 1 and onUse's result. A power-up whose
    // uses are spent answers true and does nothing else.
    virtual bool use(Kart& kart, uint32_t aimSelection);
    // The same use with a request built elsewhere (a triple's single, a network handler): no
    // target walk and no network report; "POWERUPUSED" names the request's kind and user.
    bool useWithRequest(PowerupUseRequest& request);

    void subscribeRaceFlow();
    void unsubscribeRaceFlow();
    bool isSubscribed() const { return subscribed != 0; }
    bool hasBeenUsed() const { return usesLeft < getUseCount(); }

    PowerupFactory* factory = nullptr; // null for a single held inside a triple
    PowerupSystem* system = nullptr;   // the system that made it; null for a stand-alone object
    uint32_t kind;
    uint32_t usesLeft;
    PowerupUseRequest* currentRequest = nullptr; // holds one reference while set
    uint8_t effectHandled = 0; // the kind applies its screen effect itself
    float awardTime = 0.0f;    // game clock (s) at creation

private:
    bool runUse(Kart& kart, PowerupUseRequest& request, bool fromElsewhere);
    void onRaceFlowMessage(uint32_t which);
    void onRestartMessage(const GameMessageHeader*) { onRaceFlowMessage(0); }
    void onQuitMessage(const GameMessageHeader*) { onRaceFlowMessage(1); }
    void onFinishedMessage(const GameMessageHeader*) { onRaceFlowMessage(2); }
    void onUninitialiseMessage(const GameMessageHeader*) { onRaceFlowMessage(3); }

    const uint32_t useCount;
    MessageSubscription raceFlow[4];
    uint8_t subscribed = 0;
};

// The power-up system's type table: one type object per kind with one use, never fired through
// (the debug console hands these out as held power-ups); null for kinds from 18 on.
PowerupType* powerupTypeOfKind(uint32_t kind);
// True when both karts' players are on one team (team 0 is none); the kinds that spare team-mates.
bool powerupKartsShareTeam(Kart& a, Kart& b);

} // namespace game
