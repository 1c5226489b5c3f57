// The tyre and suspension solver's state: one contact record per wheel and what the solver
// precomputes for a step (response matrices, grips, brake losses, the clutch). The solver
// advances wheels, drivetrain and chassis together in about a thousand sub-steps a second.
//
// Heights along a wheel's suspension axis are metres above the tyre's lowest point at the
// wheel's rest position: the compression d is where that point is now (the hub moves with it),
// the ground distance G where the ground is, so the tyre is pressed G - d deep.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

static constexpr float QE_CAR_NO_GROUND = -1000.0f;
static constexpr float QE_CAR_HUB_MASS = 30.0f; // kg: what the tyre and spring push between them
static constexpr uint32_t QE_CAR_CONTACTS = 4;
static constexpr uint32_t QE_CAR_JITTER_ENTRIES = 21;

// The response matrices' directions.
enum QeCarResponseDirection : uint32_t {
    QE_CAR_RESPONSE_NORMAL = 0, // the suspension axis
    QE_CAR_RESPONSE_LONGITUDINAL = 1,
    QE_CAR_RESPONSE_LATERAL = 2,
    QE_CAR_RESPONSE_DIRECTIONS = 3,
};

struct QeCarContact {
    QeVector4 point;   // world: the tyre's lowest point at its current compression
    QeVector4 axis;    // world: the suspension axis (the car's up)
    QeVector4 forward; // world: the wheel's rolling direction, turned by its steering
    QeVector4 side;    // world: the wheel's right
    QeVector4 steeringAxis; // car frame: from the castor and the roll centre
    float ground;          // G at the current pose; QE_CAR_NO_GROUND without ground
    float predictedGround; // G at the pose one step on
    float approachRate;    // m/s the ground moves along the axis (world)
    float axisVelocity;    // m/s the point moved along the axis as the step began
    float axisAcceleration; // m/s^2 the stages before the solver gave it along the axis
    float fade;            // 0..1: falls while touching, rises in the air
    float slipLimit;       // the tangent of the axle's peak slip angle
    float inertia;         // kg m^2 of the wheel
    float grip;            // this step's grip
    float brakeLoss;       // rad/s of spin the brakes take each sub-step
    float loadNormaliser;  // 1 / the sub-step impulse of the wheel's static load
    float patchLongitudinal; // m: the contact patch's stretch, within +-0.02
    float patchLateral;
    // m the patch moved by this run's sub-step slips, and s it touched; the run's end moves the
    // patch on by what the chassis' integration moved the wheel beyond that.
    float patchTravelLongitudinal;
    float patchTravelLateral;
    float patchTime;
    float normalImpulse;   // N s this step: suspension and bump stop, on the chassis
    float longitudinalImpulse;
    float lateralImpulse;
    float loadImpulse;     // N s this step: the tyre's load on the ground
    float slipSumLongitudinal; // normalised slips after the friction limit, summed over sub-steps
    float slipSumLateral;
    uint8_t touched;       // the tyre touched in this run
    uint8_t antiLock;      // the aids' flags of this step and the previous one
    uint8_t antiLockBraking;
    uint8_t traction;
    uint8_t previousAntiLock;
    uint8_t previousTraction;
};

struct QeCarContactSet {
    QeCarContact contacts[QE_CAR_CONTACTS];
    // Entry [d][i][j]: the velocity change along direction d of wheel j per unit impulse along
    // direction d at wheel i.
    float response[QE_CAR_RESPONSE_DIRECTIONS][QE_CAR_CONTACTS][QE_CAR_CONTACTS];
    float tangentInertia[3]; // the chassis inertias the tangent directions see
    float engineTorque;      // N m for the step
    float effectiveRatio;    // wheel speed over engine speed the clutch couples
    float engagementTimer;   // s until a new gear's ratio takes effect
    float clutchCapacity;    // N m at the wheels
    float differentialFactor;
    float elapsed;           // s the solver has run
    uint32_t jitterIndex;    // persists between runs
    uint32_t lastSubSteps;

    // Clears every record's transient state and sets the steering axes to the car's up.
    void reset();
};

// n = max(1, floor(dt x 999.99994)): about one sub-step a millisecond.
uint32_t qeCarSubStepCount(float dt);
// The sub-steps' length factors (mean 1), advanced once per sub-step.
float qeCarSubStepJitter(uint32_t index);
// A normalised slip pair beyond the friction circle is pulled back onto it, less the skid's
// grip drop: with r = |(l, t)| > 1 both scale by (1 - clamp(r - 1, 0, 1) x drop) / r.
void qeCarFrictionLimit(float* longitudinal, float* lateral, float skiddingGripDrop);
// A spin moves towards 0 by `loss`, never past it.
float qeCarBrakeSpin(float spin, float loss);
// The bump noise of rough surfaces: a smooth value noise in -1..1, bilinear between the points of
// a 256 x 256 lattice (wrapping), each point's value from an 8-bit hash of its two coordinates.
float qeCarBumpNoise(float x, float y);
uint8_t qeCarBumpLatticeHash(uint32_t x, uint32_t y);

} // namespace qevo
