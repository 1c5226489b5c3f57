// The car's power unit: the engine block with its power curve, the net torque rule the tyre
// solver calls once per car step, and the boost system. Engine speeds are angular speeds in
// rad/s; the power curve holds watts at multiples of the handling's curve step. The engine speed
// itself is integrated by the solver; everything here reads it and the car's inputs only.
#pragma once
#include "engine/systems/vehicle/QeCarHandling.h"
#include "engine/systems/vehicle/QeCarStepDamage.h"

#include <cstdint>

namespace qevo {

enum QeCarEngineLayout : int32_t {
    QE_CAR_ENGINE_UNKNOWN = 0,
    QE_CAR_ENGINE_TRANSVERSE = 1,
    QE_CAR_ENGINE_INLINE = 2,
    QE_CAR_ENGINE_REAR_TRANSVERSE = 3,
    QE_CAR_ENGINE_REAR_INLINE = 4,
};

// The power curve interpolated at `speed`: 0 outside entries 0..31 and where the lower entry is 0.
float qeCarPowerAt(const QeCarHandling& handling, float speed);

// What the torque rule reads of the rest of the car for one step.
struct QeCarEngineInputs {
    float forwardSpeed = 0.0f; // m/s along the chassis' forward axis
    int32_t gear = 0;
    float fuel = 0.0f;
    uint8_t switchedOff = 0;
    uint8_t boostActive = 0;
    QeCarStepDamage damage;
};

struct QeCarEngineOscillator {
    float position;
    float velocity;
};

struct QeCarEngine {
    // Set-up values, from the handling record.
    float inertia;          // kg m^2
    float idleSpeed;        // rad/s
    float starterStrength;
    int32_t layout;         // QeCarEngineLayout
    float friction;
    float maximumSpeed;     // rad/s, the rev limit
    float maximumPower;     // W, the largest curve entry
    float peakTorque;       // N m, the largest entry / its speed
    float rollingBackTorque;
    const QeCarHandling* handling; // the car's copy; outlives the engine

    // Step state.
    float throttle;              // 0..1 after pedal mapping
    uint8_t starterEngaged;
    float starterKick;
    float misfireTimeLeft;       // s
    float timeSinceLimiter;      // s since the rev limiter last cut in
    float brakingScale;          // engine-braking scale
    float releaseFactor;         // driven-wheel release
    float previousSpeed;         // rad/s, the engine speed of the step before
    QeCarEngineOscillator shake[2];
    float smoothedSpeed;         // rad/s, for presentation
    float speedState;            // rad/s, integrated by the solver
    float speed;                 // rad/s, the mean over the last step's sub-steps
    float crankAngle;            // rad, wrapped to +-1000 pi
    int32_t shiftEvents[4];      // 1: an upshift made faster than 2 m/s
    uint32_t shiftEventCount;

    // Copies the set-up values and computes the maximum power and the peak torque.
    void setup(const QeCarHandling& handlingRecord);
    // Clears the step state: speeds, throttle, shake, starter and misfire; scales 1.
    void reset();
    // The engine's net torque (N m) for the coming step of dt seconds; may clear the throttle
    // and the starter (no fuel, engine off).
    float torque(float dt, const QeCarEngineInputs& in, QeCarRandom& random);

private:
    void shakeStep(float dt, QeCarRandom& random);
    float frictionAt(float engineSpeed) const;
};

enum QeCarBoostState : int32_t {
    QE_CAR_BOOST_READY = 0,
    QE_CAR_BOOST_RECHARGING = 1,
    QE_CAR_BOOST_ACTIVE = 2,
    QE_CAR_BOOST_EMPTY = 3,
};

struct QeCarBoost {
    int32_t state;
    float charge;     // 0..1
    int32_t usesLeft;
    int32_t gearAtStart;

    // Fitted: 8 uses, recharging from 0; otherwise no uses and empty.
    void prepare(bool fitted);
    // One step: returns the event code pushed (7 started, 10 recharged) or -1.
    int32_t step(float dt, bool requested, int32_t gear);
};

} // namespace qevo
