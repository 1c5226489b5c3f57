// The values of the traps and area weapons: the bubble trap ("weapon.oilsplat.*" and the triple's
// spacing), the balloons ("weapon.balloon.*"), the rain cloud ("weapon.rain_cloud.*") and the
// smoke screen ("weapon.smokescreen.*"). Read when the game values change; absent values are 0.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/types/TrapSupport.h"

namespace game {

struct OilSplatTuning {
    float ownerCooldown = 0.0f;     // s the user's own kart is spared
    float phantomRadius = 0.0f;     // m, the trap's reach
    float phantomHalfLength = 0.0f; // m
    float surfaceDistance = 0.0f;   // m, settle probe length and resting height
    float forwardsSpeed = 0.0f;     // upward launch speed factor of a thrown trap
    float launchAngle = 0.0f;       // degrees
    float launchRange = 0.0f;       // m
    float gravityScale = 0.0f;
    float scaleDuration = 0.0f;     // s of grow-in
    TrapCurve scaleGraph;           // grow-in of a dropped trap
    TrapCurve forwardsScaleGraph;   // ... of a thrown one
    float attachTime = 0.0f;        // s a dropped trap rides behind its kart
    float trapSeparation = 0.0f;    // m between the traps of a triple
    qevo::QeVector4 overrideOffset = {0.0f, 0.0f, 0.0f, 0.0f}; // kart frame, the triple's middle trap
};

struct BalloonTuning {
    int32_t countPerGroup = 0;
    float groupExpandDuration = 0.0f; // s of the spread
    float groupRadius = 0.0f;         // m, disc of the spread targets
    float groupAttachedTimer = 0.0f;  // s the group hangs behind the user
    float groupAttachedOffset = 0.0f; // m behind the user
    float physRadius = 0.0f;          // m, a balloon's reach
    // The screen splat.
    float particleLifetime = 0.0f;
    float particleLifetimeVariance = 0.0f;
    float clumpRadius = 0.0f;
    float clumpRadiusVariance = 0.0f;
    float edgePenetration = 0.0f;
};

struct RainCloudTuning {
    float heightAboveKart = 0.0f;
    float upHeight = 0.0f;
    float formingTime = 0.0f;
    TrapCurve raisingGraph;
    float raisingTime = 0.0f;
    float raisingLower = 0.0f;
    float victimSpawnDelay = 0.0f;
    TrapCurve fallingGraph;
    float fallingTime = 0.0f;
    float fallingLower = 0.0f;
    float rainingTime = 0.0f;
    float speedMult = 0.0f;
    float dissipateDelay = 0.0f;
    TrapCurve dissipateGraph;
    float dissipateTime = 0.0f;
    float dissipateLower = 0.0f;
    float movementSmoothing = 0.0f; // per frame, 0 none
};

struct SmokeScreenTuning {
    float life = 0.0f;
    float ownerCooldown = 0.0f;
    float initialRadius = 0.0f;
    float finalRadius = 0.0f;
    float collisionRadiusPercent = 0.0f;
    float initialHeight = 0.0f;
    float dropDistance = 0.0f;
    TrapCurve expansionRate; // over age / life
};

struct TrapTuning {
    OilSplatTuning oilSplat;
    BalloonTuning balloon;
    RainCloudTuning rainCloud;
    SmokeScreenTuning smokeScreen;
};

void loadTrapTuning(TrapTuning* tuning);

} // namespace game
