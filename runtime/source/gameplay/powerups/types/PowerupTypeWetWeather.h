// Wet weather: it rains on everybody but the user's team for a while. The environment turns wet,
// every other kart is slowed each frame unless it is under cover, and the user's kart gets its
// own speed factor. One runs at a time: a new one ends the running one and shelters its user.
// A race restart, quit or tear-down ends it, and so does the results screen closing, so the track
// dries and "WETWEATHEREND" is sent.
// Update thread only.
#pragma once
#include "gameplay/powerups/PowerupType.h"

#include <cstdint>

namespace game {

class KartGameServices;

class PlayerRaceData;

class PowerupTypeWetWeather : public PowerupType {
public:
    static constexpr uint32_t kMaxKarts = 12;

    PowerupTypeWetWeather() : PowerupType(kPowerupWetWeather, 1) {}
    ~PowerupTypeWetWeather() override; // a running one ends first

    bool onUse(PowerupUseRequest& request) override;
    // Counts the lifetime down and slows the affected karts; 1 once it has run out or was replaced.
    int isDone(float dt) override;
    void onRaceQuit() override { endWhileRunning(); }
    void onRaceRestart() override { endWhileRunning(); }
    void onRaceUninitialise() override { endWhileRunning(); }

    // Dries the track: the caught players' wet flags cleared, the sheltered karts let go,
    // "WETWEATHEREND" for the user, the environment dry. Nothing when not raining.
    void endEffect();

    // The results screen closed while it rained: the track dries as at a restart.
    static void onResultsClosed(void* self);
    bool isListeningForResults() const { return resultsListener != nullptr; }

    Kart* getUser() const { return user; }
    float getLifetime() const { return lifetime; }
    uint32_t getAffectedCount() const { return affectedCount; }
    uint32_t getShelteredCount() const { return shelteredCount; }
    bool isReplaced() const { return replaced != 0; }

private:
    void readValues();
    void shelter(Kart& kart);
    void releaseFromSystem();
    void endWhileRunning();
    void listenForResults(bool listen);

    float lifetime = 0.0f;
    float slowdown = 1.0f;
    float attackerSpeedMult = 1.0f;
    uint8_t replaced = 0;
    uint8_t raining = 0;
    PlayerRaceData* wetRaceData[kMaxKarts] = {};
    Kart* affected[kMaxKarts] = {};
    uint32_t affectedCount = 0;
    Kart* sheltered[kMaxKarts + 1] = {};
    uint32_t shelteredCount = 0;
    Kart* user = nullptr;
    KartGameServices* resultsListener = nullptr; // whose user interface calls onResultsClosed; not owned
};

} // namespace game
