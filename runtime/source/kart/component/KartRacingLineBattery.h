// The racing-line battery: driving on the racing line charges it in up to three levels, and a
// racing-line trigger releases the charge as a short, medium or long boost. States: 0 none,
// 1 charging, 2 banked, 3 released, 4 boosting; every state change sends its message at once.
// Constructed inactive at level 0. Update thread only.
#pragma once
#include "kart/component/KartBehaviour.h"

namespace game {

class KartRacingLineBattery : public KartBehaviour {
public:
    enum State : uint32_t { kNone = 0, kCharging = 1, kBanked = 2, kReleased = 3, kBoosting = 4 };
    static constexpr uint32_t kMaxLevel = 3;
    static constexpr uint32_t kBatteryBoostBit = 0x4000000; // marks the boost events of a released charge

    void attach(Kart& owner) override { attachAndReset(owner); }
    // Early in the kart's frame: line detection, timers, the state step, the turn factor.
    void update(float dt) override;
    void reset() override; // level 0, state 0, timers cleared, inactive
    // A racing-line trigger the kart passes; durations < 0 keep the boost's own length.
    void onTrigger(const void* trigger, float shortDuration, float mediumDuration, float longDuration, bool flagged);
    void deactivate(); // inactive, level 0, state 0, "RACINGLINEDEACTIVATED"
    void activate();   // active from level 0; state 3 on the line, else 0
    // The released charge's sound, asked for by the kart's sound block when its boost starts.
    void playReleaseSound();

    uint8_t inactive = 1;
    float activeTime = 0.0f;
    uint32_t state = kNone;
    float stateTime = 0.0f;
    uint32_t level = 0;
    float chargeTime = 0.0f; // s at the current level
    float pulseTime = 0.0f;  // s since the charging condition last changed
    uint8_t charging = 0;
    const void* lastTrigger = nullptr; // identity only; never followed
    float speed = 0.0f;
    uint8_t onLine = 0;
    uint8_t everOnLine = 0;
    uint8_t accelerating = 0;
    uint8_t acceleratorChanged = 0;
    uint8_t braking = 0;
    uint8_t triggeredThisFrame = 0;
    float brakeTime = 0.0f;
    float offLineTime = 0.0f;
    float tooSlowTime = 0.0f;
    float triggerGuard = 0.0f;
    float glowTime = 0.0f;
    uint8_t justActivated = 0;
    float nextBoostDuration = -1.0f; // the trigger's length for the released boost; < 0 default

    // Battery model inputs, set while the model is shown (charging, for a local human kart that
    // no power-up carries): pulse and glow scales, line fade, the three chambers' fill levels and
    // the colour (r, g, b, a).
    uint8_t modelShown = 0;
    float modelPulse = 0.0f;
    float modelGlow = 0.0f;
    float modelFade = 0.0f;
    float chamberFill[3] = {};
    float modelColour[4] = {};
    // The kart's dynamo: animation speed, phase (wraps to 0 above 8000) and colour (r, g, b, a);
    // the charge effects run for chargeEffectLevel while chargeEffectsOn.
    float dynamoSpeed = 0.0f;
    float dynamoPhase = 0.0f;
    float dynamoColour[4] = {};
    uint8_t chargeEffectsOn = 0;
    uint32_t chargeEffectLevel = 0;

private:
    void enter(uint32_t newState);
    float levelMaxTime() const;
    // Battery sounds are a local human's, and not while a power-up carries the kart.
    bool soundsOn() const;
    void playSound(uint32_t entry);
    void playLostCharge();
    void levelUp();
    void stopChargeEffects(bool withSound); // the stop sound only on a reset
    // The steps of update, in its order; the model and dynamo follow updateSoundParameters.
    bool findLineSurface(uint32_t* surfaceBoost) const;
    void updateOnLine(bool line, float minSpeed);
    void readDriving();
    bool updateTimers(float dt, float minSpeed);
    void updateState();
    void updateSoundParameters();
    void updateModel(bool shown);
    void updateDynamo(float dt);
};

} // namespace game
