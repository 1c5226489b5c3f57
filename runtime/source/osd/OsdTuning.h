// The osd.* game values (and Pole Position's rules) the HUD's elements and controls read, looked up once per tuning load.
// Animation ranges are frames at 60 per second; an absent value reads 0.
#pragma once
#include <cstdint>

namespace game {

struct GameValue;

// A response curve over 0..1: the curve-shaped game value it was read from (see
// gameValueCurveAt) or, without one, up to four points in rising x, linear between them and held
// flat beyond the ends; no points reads 0.
struct OsdResponseCurve {
    static constexpr uint32_t kPoints = 4;
    const GameValue* value = nullptr; // not owned; the game-value store keeps it
    uint32_t count = 0;
    float x[kPoints] = {}, y[kPoints] = {};
    float evaluate(float at) const;
};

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
    // Power-up display and warnings; alphas 0-255.
    float powerupPulse = 0.0f; // s a roulette step lasts
    float powerupDisabledAlpha = 0.0f, powerupDisabledTextAlpha = 0.0f;
    float warningDisplayBounds = 0.0f, warningPositionY = 0.0f;
    float warningFadeTime = 0.0f; // the fade added each update
    float warningMinFlash = 0.0f, warningMaxFlash = 0.0f;
    OsdResponseCurve warningDistanceTime;
    int32_t warningTargetCount = 0; // threats shown at once
    // Fuel.
    float fuelCritical = 0.0f, fuelSpeedMax = 0.0f, fuelSpeedMin = 0.0f;
    float fuelWhiteFlash = 0.0f; // s
    float fuelBlend = 0.0f;      // per second
    // In-game id tags.
    float idConeRadiusMax = 0.0f, idConeRadiusMin = 0.0f;
    float idFarDepthMax = 0.0f, idFarDepthMin = 0.0f, idNearDepthMax = 0.0f, idNearDepthMin = 0.0f;
    float idScaleNear = 0.0f, idScaleFar = 0.0f;
    float idHeightAboveKart = 0.0f, idKartOffset[3] = {};
    float confettiFadeSpeed = 0.0f; // per second
    // On-screen messages: the wrong-way flash's speed (radians a second) and whether the Own The
    // Corners messages show their corner flags.
    float wrongWayAnimSpeed = 0.0f;
    uint8_t sectorSnatchStateFlags = 0, sectorSnatchCurrentFlags = 0;
    // Badge results and the finish message's position, s on the post-race clock.
    float resultsTitleDelay = 0.0f, resultsOff = 0.0f, resultsBadgeDelay = 0.0f, resultsBadgeOffset = 0.0f;
    float resultsPositionDelay = 0.0f;
    // Pit warning.
    uint8_t pitDebugActive = 0;
    float pitLockHorizontal = 0.0f;
    float pitFovMin = 0.0f, pitFovMax = 0.0f; // degrees
    float pitLimitTop = 0.0f, pitLimitBottom = 0.0f;
    float pitLimitFarDepth = 0.0f, pitLimitNearDepthMin = 0.0f, pitLimitNearDepthMax = 0.0f;
    float pitScaleNear = 0.0f, pitScaleFar = 0.0f;
    float pitHeightOffsetMin = 0.0f, pitHeightOffsetMax = 0.0f, pitHeightOffsetTarget = 0.0f;
    // Scoring widget: four attach points in the kart's frame, the orbit's spin curve and top
    // speed (turns a second), the gate colours' frames and the flying texts' flight speeds
    // (per second) and fade.
    float scoringAttach[4][3] = {};
    OsdResponseCurve orbitCurve;
    float orbitMaxSpeed = 0.0f;
    float gateColourFrames[3] = {};
    float flyingSpeedFast = 0.0f, flyingSpeedMed = 0.0f, flyingSpeedSlow = 0.0f;
    float flyingFadeOutMin = 0.0f, flyingFadeOutMax = 0.0f;
    // Pole Position's rules: the score factor of each position, the points a second of each lap
    // and the seconds between two ticks at each position.
    static constexpr uint32_t kPolePositions = 12, kPoleLaps = 10;
    float poleMultiplier[kPolePositions] = {};
    uint32_t poleMultiplierCount = 0;
    float poleRate[kPoleLaps] = {};
    uint32_t poleRateCount = 0;
    float poleInterval[kPolePositions] = {};
    uint32_t poleIntervalCount = 0;
};

// Reads every value from the game-value store.
void readOsdTuning(OsdTuning& tuning);

} // namespace game
