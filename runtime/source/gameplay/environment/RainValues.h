// The rain's tuning values ("rain_fx.*") and the small sums the rain drawing makes of them: how
// many drops a cell draws, which rain slot a view uses, and the lean of the rain with the kart's
// speed. The values are read on the update side when the game values load and reach the render
// side with the frame hand-over.
#pragma once
#include <cstdint>

namespace game {

struct RainValues {
    int32_t dropCount = 0;          // "rain_fx.drop_count"
    float cellX = 0.0f, cellY = 0.0f, cellZ = 0.0f; // "rain_fx.grid_x": (first, second, first): square cells
    float dropWidth = 0.0f, dropHeight = 0.0f;     // "rain_fx.drop_size"
    float rainSpeed = 0.0f;         // "rain_fx.rain_speed"
    float angleSpeed = 0.0f;        // "rain_fx.angle_speed": the speed that leans the rain by angle_limit
    float angleLimit = 0.0f;        // degrees
    float revLimit = 0.0f;          // degrees, leaning back
    float initAngle = 0.0f;         // degrees
    float cameraSwing = 0.0f;       // degrees
    float rainFalloff = 0.0f;
    float rainAngleSwitch = 0.0f;   // degrees of lean past which the swing is gone
    float rainCutoff = 0.0f;
};

// Reads every value; a missing one reads 0.
void readRainValues(RainValues* out);

// The drops a cell mesh of `dropCount` drops draws at `rainAmount`: none at or below 2^-23 unless
// forced, all when forced, else dropCount x rainAmount truncated.
uint32_t rainDropsToDraw(uint32_t dropCount, float rainAmount, bool forcedRain);

// The rain slot (0-3) of a view from its player bits and the renderer's masks of "PLAYER_1" to
// "PLAYER_4"; -1 for a view of no single local player, which draws no rain.
int32_t rainViewportOfView(uint32_t viewPlayerBits, const uint32_t playerMasks[4]);

// The lean of the rain in degrees for a kart's lean input (its negated speed), clamped to
// [-angleLimit, revLimit].
float rainLeanAngle(const RainValues& values, float leanInput);
// The share of the camera swing left at lean `angle`: 1 - clamp(-angle / rainAngleSwitch, 0, 1).
float rainSwingShare(const RainValues& values, float angle);

} // namespace game
