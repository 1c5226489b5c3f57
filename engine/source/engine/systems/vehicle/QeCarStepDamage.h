// Two small records every car stage reads: the car's own random generator, and the damage
// model's effect values as the car takes them over at the start of each step (an undamaged car
// by default).
#pragma once
#include <cstdint>

namespace qevo {

// The car's own generator: linear congruential, state * 1103515245 + 1079528463.
struct QeCarRandom {
    uint32_t state;

    uint32_t next(); // the new state's high 16 bits
    bool chance(float probability) { return float(next() & 0xFFu) < probability * 256.0f; }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() & 0x7FFFu) / 32767.0f; }
};

// What the damage model hands the car each step; the defaults are an undamaged car.
struct QeCarStepDamage {
    float powerFactor = 1.0f; // multiplies the engine's drive
    float gearbox = 0.0f;     // 0..1: above 0.5 shifts may miss, above 0.8 gears are skipped
    float misfire = 0.0f;     // 0..1: the chance rate of misfires
    float aeroFactor = 1.0f;  // multiplies the downforce
    float steeringWobble = 0.0f;           // 0..1
    float lockLimit[2] = {1.0f, 1.0f};     // front left, front right: 1 no limit
    float toe[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // rad per wheel
    float gripScale = 1.0f;
    float tyreDamage[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // 0..1 per wheel
    float wheelDrag[4] = {0.0f, 0.0f, 0.0f, 0.0f};   // per wheel, added to the surface's
    uint8_t hold = 0;         // the car is not driveable: controls are held
    uint8_t burstTyres = 0;   // bit per wheel
    uint8_t lostWheels = 0;   // bit per wheel
};

} // namespace qevo
