// The tuning values the pickups animate with, read once each time the game values change.
#pragma once

namespace game {

// The "pickups.pickup_button.*" timings and levels the button pickups animate with.
struct PickupButtonValues {
    float buttonPressedTime = 0.0f, buttonReleaseTime = 0.0f, buttonDepression = 0.0f;
    float cylinderActivationTime = 0.0f, cylinderActiveToNormalTime = 0.0f, cylinderPressedTime = 0.0f;
    float cylinderMaxEmission = 0.0f, cylinderNormalEmission = 0.0f;
    float objectActivationTime = 0.0f, objectPressedTime = 0.0f;
    float starHeightOffset = 0.0f;
    static PickupButtonValues read(); // missing values read 0
};

// The floating pickup's "pickups.floating_pickup.*" values.
struct FloatingPickupValues {
    float spawnTime = 0.0f, collectTime = 0.0f, bounceSpeed = 0.0f, bounceAmount = 0.0f, respawnTime = 0.0f;
    static FloatingPickupValues read();
};

// The team pickup's "pickups.team_pickup.*" values and the growth curve it shares with the oil
// splat ("weapon.oilsplat.onSpawn.scaleGraph", sampled at the growth fraction).
struct TeamPickupValues {
    float spawnTime = 0.0f, collectTime = 0.0f, friendlyHeightOffset = 0.0f, enemyHeightOffset = 0.0f;
    float starHeightOffsetEnemy = 0.0f, starHeightOffsetFriendly = 0.0f, bounceSpeed = 0.0f, bounceAmount = 0.0f;
    float scaleMultiplier = 0.0f, lifeTime = 0.0f;
    static TeamPickupValues read();
    static float growthScale(float fraction); // 1 without the curve
};

} // namespace game
