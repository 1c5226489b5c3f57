// The Pole Position rules: every driver earns points over time at the rate and multiplier of its
// race position, scaled by a factor of its lap; hitting the leader with a weapon pays by weapon
// kind, and using the Safety Car or Wet Weather while not leading pays too. Only the host or an
// offline game runs the timed awards; hit and use awards go through `PlayerRaceData::addScore`,
// which a client forwards to the host. Update thread only.
#pragma once
#include "gameplay/race/RaceModeSystem.h"

#include <cstdint>

namespace game {

struct GameValue;

class RaceSystemPolePosition : public RaceModeSystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemPoleP", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr int32_t kLastListedLap = 9; // later laps take "multiplier_multiplier_remaining_laps"

    RaceSystemPolePosition();
    ~RaceSystemPolePosition() override;
    void onGameValuesChanged() override;
    // The timed awards while the race runs, on the host or offline. 0.
    qevo::QEerrno update(float dt) override;
    void activate() override;
    void deactivate() override;

    // RACE_FLOW_START arms the start delay.
    void onRaceStart();
    // A weapon of `kind` fired by `attacker` hit `victim`.
    void onWeaponHit(uint32_t kind, Kart* attacker, Kart* victim);
    // `kart` used a power-up of `kind`.
    void onPowerupUsed(uint32_t kind, Kart* kart);
    // The lap factor of lap `lap` (from 1).
    int32_t lapFactor(int32_t lap) const;
    // Points for a hit on the leader by a weapon of `kind`; 0 for kinds that pay nothing.
    int32_t hitPoints(uint32_t kind) const;
    float getStartDelay() const { return startDelay; }

private:
    enum Value : uint32_t {
        kRateArray, kScoreIncrease, kScoreMultiplier, kLapMultipliers, kRemainingLapsMultiplier, kRaceStartDelay,
        kRicochetPoints, kHomingPoints, kEnergyPoints, kOilSlickPoints, kSmokescreenPoints, kShockwavePoints,
        kSafetyCarPoints, kWetWeatherPoints, kValueCount
    };
    static constexpr uint32_t kSubscriptions = 6;
    void awardTimedPoints(float dt);
    void onStartMessage(const GameMessageHeader*) { onRaceStart(); }
    void onIgnoredMessage(const GameMessageHeader*) {}
    void onWeaponHitMessage(const GameMessageHeader* record);
    void onPowerupUsedMessage(const GameMessageHeader* record);
    void cancelSubscriptions();
    bool flowRunning() const;

    GameValue* values[kValueCount] = {};
    float scoreTimers[kKarts] = {}; // s since each player slot last scored
    float startDelay = 0.0f;
    MessageSubscription subscriptions[kSubscriptions];
};

} // namespace game
