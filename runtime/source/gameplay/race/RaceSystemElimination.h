// The Elimination rules: once the leader reaches the starting lap the host announces the
// eliminations (network message 40); after the warning each timed round ends by eliminating the
// last-placed kart (message 41) until one driver is left or every human is out, when the rest
// are placed by race position. Eliminated human karts drive on slowed, with a Bounce power-up
// now and then. The host or an offline game decides and applies its messages at once; a client
// only applies the host's. Update thread only.
#pragma once
#include "gameplay/race/RaceModeSystem.h"

#include <cstdint>

namespace network {
struct NetGameMessage;
}

namespace game {

struct GameValue;

class RaceSystemElimination : public RaceModeSystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemElimi", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    enum State : uint32_t { kIdle = 0, kWaitingForStartLap = 1, kWarning = 2, kEliminating = 3 };
    // Sound cues of the sound banks.
    static constexpr uint32_t kCueEliminationsBegin = 0xDACE6815u;
    static constexpr uint32_t kCueCountdown = 0xB4150742u;
    static constexpr uint32_t kCueCountdownFinal = 0x36B3A2D0u;
    static constexpr uint32_t kCueEliminated = 0xBE5E550Cu;
    // On-screen message kinds of the HUD.
    static constexpr uint32_t kMessageEliminationsBegin = 5;
    static constexpr uint32_t kMessageYouAreEliminated = 6;
    static constexpr uint32_t kMessageOtherEliminated = 7;
    static constexpr uint32_t kCountdownCueLimit = 30; // whole seconds left from which cues sound
    static constexpr uint32_t kFinalCountdown = 5;
    // The post-processing entry an eliminated driver's view shows.
    static constexpr const char* kEliminatedScreenEffect = "DRS";

    RaceSystemElimination();
    ~RaceSystemElimination() override;
    // Registers messages 40 and 41 with the network system's dispatcher, when there is one.
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override;
    void onGameValuesChanged() override;
    // The state's frame, then the players still in for the HUD. 0.
    qevo::QEerrno update(float dt) override;
    void activate() override;
    void deactivate() override;

    // The HUD's figures: the current round's length (0 past the list), the power-up delay of an
    // eliminated kart and its time left (0 for an index above 11).
    float getRoundLength() const { return roundLength(eliminatedCount); }
    float getPowerupRespawnTime() const;
    float getRespawnTimer(uint32_t kartIndex) const { return kartIndex < kKarts ? respawnTimers[kartIndex] : 0.0f; }

    State getState() const { return State(state); }
    uint32_t getEliminatedCount() const { return eliminatedCount; }
    float getRoundStart() const { return roundStart; }
    // The kart index of the last-placed kart still in (later index on equal positions); 12 none.
    uint32_t findLastPlaceKart() const;

    // Message 40 and 41 on this machine (every machine applies them).
    void applyEliminationsBegin(float roundStartTime);
    void applyEliminateKart(uint32_t kartIndex, uint32_t racePosition);
    // Network handlers: a remote message counts only on a client and only from the host.
    void onNetEliminationsBegin(const network::NetGameMessage& message, int32_t fromPeer);
    void onNetEliminateKart(const network::NetGameMessage& message, int32_t fromPeer);
    // The race flow's messages, also called by the subscriptions.
    void onRaceStart();
    void onRaceFinished();
    void reset();
    // "POWERUPUSED": an eliminated kart waits for its next power-up.
    void onPowerupUsedBy(const Kart& kart);

private:
    struct Values {
        GameValue* roundTimes;
        GameValue* warningTime;
        GameValue* startingLap;
        GameValue* timeAfterStartingLap;
        GameValue* powerupRespawnTime;
        GameValue* resultsDelay;
        GameValue* drsEnabled;
        GameValue* drsSpeedModifier;
        GameValue* drsTurnSpeedMultiplier;
        GameValue* drsAccelerationMultiplier;
    };
    static constexpr uint32_t kSubscriptions = 5;

    float roundLength(uint32_t round) const;
    void updateWaiting(float dt);
    void updateWarning(float dt);
    void updateEliminating(float dt);
    void handleEliminatedKarts(float dt, uint32_t* humans, uint32_t* eliminatedHumans);
    void applyEliminatedHandling(Kart& kart) const;
    // The slowed kart's look: the driver's, the DRS ribbons and, for a local human, the screen effect.
    void showEliminatedLook(Player& player, Kart& kart) const;
    bool isDamageRunning() const;
    void switchOffDamage(Kart& kart) const;
    void restoreDamage(Kart& kart) const;
    void announceCountdown(float timeLeft);
    void placeRemainingDrivers();
    void postEliminationsBegin(float roundStartTime);
    void postEliminateKart(uint32_t kartIndex, uint32_t racePosition);
    void sendEliminationStarted();
    bool acceptsFrom(int32_t fromPeer) const;
    void setCountdown(float seconds) const;
    void onStartMessage(const GameMessageHeader*) { onRaceStart(); }
    void onRestartMessage(const GameMessageHeader*) { reset(); }
    void onQuitMessage(const GameMessageHeader*);
    void onFinishedMessage(const GameMessageHeader*) { onRaceFinished(); }
    void onPowerupUsedMessage(const GameMessageHeader* record);
    void cancelSubscriptions();

    Values values = {};
    uint32_t state = kIdle;
    float roundStart = 0.0f;      // race time at which the current round's clock started
    uint32_t eliminatedCount = 0; // also the current round's index
    float resultsTimer = 0.0f;
    Player* lastPlace = nullptr;  // not owned
    float startTimer = 0.0f;
    uint8_t startPending = 0;
    uint8_t resultsPlaced = 0;
    uint8_t netRegistered = 0;
    int32_t lastAnnounced = -1;   // whole seconds last announced; -1 none yet
    float respawnTimers[kKarts] = {};
    MessageSubscription subscriptions[kSubscriptions];
};

} // namespace game
