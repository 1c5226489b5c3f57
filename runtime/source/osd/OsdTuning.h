// The osd.* game values the HUD's elements and controls read, looked up once per tuning load.
// Animation ranges are frames at 60 per second; an absent value reads 0.
#pragma once
#include <cstdint>

namespace game {

struct OsdTuning {
    // Starting lights.
    uint8_t lightsUseDelay = 0;
    float lightsDelayTime = 0.0f;        // s the lights stay after the start
    float lightsInOffset = 0.0f;         // s between two lights sliding in
    float lightsInAnimStart = 0.0f, lightsInAnimEnd = 0.0f;
    float lightsOutAnimStart = 0.0f, lightsOutAnimEnd = 0.0f;
    // Safety car.
    float safetyMainInStart = 0.0f, safetyMainInEnd = 0.0f;
    float safetyMainOutStart = 0.0f, safetyMainOutEnd = 0.0f;
    int32_t safetyLightAnimStart = 0, safetyLightAnimEnd = 0, safetyLightOffset = 0;
    int32_t safetyLedAnimStart = 0, safetyLedAnimEnd = 0;
    float safetyAnimSpeed = 0.0f;
    // Time trial.
    uint8_t timeTrialShowParTimes = 0;
    float timeTrialDelayTime = 0.0f;
    float timeTrialFocusStart = 0.0f, timeTrialFocusEnd = 0.0f;
    float timeTrialUnfocusStart = 0.0f, timeTrialUnfocusEnd = 0.0f;
    // The pills' Elimination pulse, in cycles per second.
    float eliminationPulseMin = 0.0f;
    float eliminationPulseMax = 0.0f;
    // Live positions.
    float liveAlphaTransitionTime = 0.0f; // s a score change shows
    float liveTransitionTime = 0.0f;      // s a row takes to its new slot
    float liveScoreIncrease[2] = {};      // x, y a gain's text travels
    float liveScoreDecrease[2] = {};
};

// Reads every value from the game-value store.
void readOsdTuning(OsdTuning& tuning);

} // namespace game
