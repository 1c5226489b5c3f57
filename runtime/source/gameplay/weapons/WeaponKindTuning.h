// The tuning of the homing and energy projectiles, the shockwave and the aim markers, read from
// the game values when the weapons system loads them; absent values are 0.
#pragma once
#include "gameplay/weapons/projectiles/ProjectileEffects.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "gameplay/weapons/projectiles/ProjectileSteering.h"

#include <cstdint>

namespace game {

struct GameValue;

// The four values a shockwave reads: the "weapon.shockwave.*" defaults.
struct ShockwaveValues {
    float maxLow = 0.0f;   // size: the sphere's radius is 4 x maxlow
    float duration = 0.0f; // s of life
    float lowForce = 0.0f; // push strength, m/s
    const GameValue* radiusGraph = nullptr; // radius curve over the life; null: 0
};

struct ShockwaveTuning {
    ShockwaveValues values;
    float drawnMaxLow = 0.0f; // the drawn wave's scale: always the default key's
    uint32_t startColour = 0, endColour = 0; // 0xRRGGBB
    float yOffset = 0.0f;  // m above the kart the wave rides with
};

// "team_modifiers.BlueBubbleAimAssist.*".
struct AimAssistTuning {
    uint32_t nodeCount = 0;
    float nodeSpacing = 0.0f;
    float groundDistance = 0.0f;
    float nodeScale = 0.0f;
    float contactSize = 0.0f;
    float firstNodeOffset = 0.0f;
};

struct WeaponKindTuning {
    // The particle effects of the three bubbles ("weapon.VFX.bluebubble.*", ".redbubble.*",
    // ".purplebubble.*").
    ProjectileEffectTuning blueBubble, redBubble, purpleBubble;
    ProjectileSteeringTuning steering;
    ProjectileCorneringTuning cornering;
    float speedStarting = 0.0f;       // m/s of a homing or tracking launch
    float targettingSpeedMult = 0.0f; // factor on the target kart's speed
    float homingStickyPower = 0.0f;
    float trackingLifetime = 0.0f;    // s of a tracking energy projectile
    ShockwaveTuning shockwave;
    AimAssistTuning aimAssist;
};

// The radius curve at t in [0, 1]; 0 without a curve.
float sampleShockwaveRadius(const GameValue* curve, float t);
void loadWeaponKindTuning(WeaponKindTuning* tuning);
// The shockwave values of a named record of the "weapon.shockwave.overrides" collection
// ("maxlow", "duration", "lowforce", "radiusGraph"; a missing field reads 0, a missing graph
// none). False, *out unchanged, when there is no such record.
constexpr const char* kShockwaveOverridePrefix = "weapon.shockwave.overrides";
constexpr const char* kShockwaveOverrideType = "ShockwaveValues";
bool loadShockwaveOverride(const char* record, ShockwaveValues* out);
// The aim-assist values alone (the aimer reloads them at every attach).
void loadAimAssistTuning(AimAssistTuning* tuning);

} // namespace game
