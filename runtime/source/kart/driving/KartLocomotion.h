// The kart's motion block: the pedal and steering inputs, the movement frame, the velocities the
// motion model hands to the body each frame, grip and the surface flags, drive direction, engine
// revs and gears. The kart does not drive by tyre physics: the body only collides, and update()
// decides its speed, turn and ground hold. Per-frame factors are 1 between frames; modifiers
// multiply them before the motion step. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace game {

class Kart;
class KartHandling;
struct KartContactInfo;

struct KartLocomotion {
    static constexpr uint32_t kFrameFactorCount = 7;
    enum FrameFactor : uint32_t {
        FACTOR_GENERAL,
        FACTOR_MAX_SPEED,
        FACTOR_ACCELERATION,
        FACTOR_BRAKE,
        FACTOR_TURN,
        FACTOR_WHEEL_TURN,
        FACTOR_ENGINE_BRAKING,
    };
    enum Direction : uint32_t { DIRECTION_NEUTRAL = 0, DIRECTION_FORWARD = 1, DIRECTION_REVERSE = 2 };
    static constexpr uint32_t kNoReaction = 0xffffffffu;
    static constexpr uint32_t kMediumHitRequest = 19; // "medhit_reaction"
    static constexpr uint32_t kHardHitRequest = 21;   // "hardhit_reaction"

    // Links the block to the kart and its handling record, installs its world-contact listener
    // in the first free contact slot of the kart's physics block (none when all are taken) and
    // subscribes to "STARTLIGHTSCHANGED" when a bus exists.
    void attach(Kart& owner, const KartHandling& handlingRecord);
    void detach(); // cancels the subscription
    // Vectors and counters 0, frame factors 1, first-frame flag 1, contact indices -1.
    void reset();
    // Forgets every push it holds (kart-to-kart response, pending and worn impulses, yaw kicks):
    // for a kart carried by something else, whose own motion step would never spend them.
    void dropPushes();
    // The frame driver: pedals, surface flags, grip, movement frame, ground hold, direction, the
    // motion step, revs and gears, over-rev, sounds, impacts; factors back to 1. dt 0 does nothing.
    void update(float dt);
    // The motion step proper; the helpers below run before it in update's order.
    void updateMotion(float dt);
    float updateYawRate(float steerInput, float dt); // rad/s to apply this frame
    void updateOrientation(float dt);
    void updateGroundHold(float dt);
    void updateSlopeAngles();
    void updateSurfaceGrip();
    void updateRainGrip();
    void updateDirection(float dt);
    void setDirection(uint32_t direction); // also drops a kart into neutral for the power-ups
    void updateRevsAndGears(float dt);
    // Driver reaction to an impact at a world point with the given speed change: the request
    // sent (medium or hard hit), kNoReaction when none.
    uint32_t collisionReaction(const qevo::QeVector4& point, float strength);

    // "STARTLIGHTSCHANGED": at state 1 the grid-rev timer gets a delay in [0, 0.75) s, drawn
    // from a generator seeded by the performance counter (fixed in tests through its source).
    void onStartLights(uint32_t lightState);
    // The bus handler: the state is the payload's first word; a shorter record is ignored.
    void onStartLightsMessage(const GameMessageHeader* record);
    // Clearing it (the entry, a restart, the podium) also drops a computer driver's start still owed.
    void setStartRevFlag(bool on)
    {
        startRevFlag = on ? 1 : 0;
        if (!on)
            driverStartPending = 0;
    }
    // A kart a computer drives leaves its start to the driver (see judgeStartBoost): true from the
    // green light until the driver's outcome is taken.
    bool waitsForDriverStart() const { return driverStartPending != 0; }
    // The driver's outcome (0 a normal start, 1 the start boost, 2 a wheel spin) goes out as the
    // kart action message, once; without a start owed nothing is sent.
    void takeDriverStart(uint32_t action); // KartBoosts.cpp
    // A driver without a start choice of its own (the line driver) has the start it owes judged
    // from its throttle, as a player's is.
    void takeThrottleStart(); // KartBoosts.cpp
    uint32_t getGear() const { return gear; }
    // A track-side mover pushes the kart away from its position; only for a kart simulated here.
    void pushFromObject(const qevo::QeVector4& moverPosition, float strength);
    static void onWorldContact(Kart& kart, void* data, const KartContactInfo& contact);

    Kart* kart = nullptr;
    const KartHandling* handling = nullptr;

    // Inputs written by the kart input each frame.
    float steer = 0.0f;          // -1..1, positive right
    float throttle = 0.0f;       // 0 to 1
    float brake = 0.0f;          // 0 to 1
    float pedalSum = 0.0f;       // throttle + brake
    float effectiveSteer = 0.0f; // the steering the motion model applied last

    // Movement frame rows (right, up, forward), rebuilt each frame.
    qevo::QeVector4 rows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    qevo::QeVector4 worldVelocity = {};
    qevo::QeVector4 localVelocity = {}; // x lateral, y vertical, z forward
    float yawRate = 0.0f;               // rad/s, steering
    float appliedYawRate = 0.0f;        // rad/s, steering and kicks, this frame
    float targetSpeed = 0.0f;           // signed like the speed limit
    qevo::QeVector4 displacement = {};  // this frame's move in the movement frame
    float slideTurn = 0.0f;             // rad the velocity turned with the heading this frame
    float yawKick[2] = {};              // rad/s, decaying toward 0 at 100 per second
    qevo::QeVector4 yawVector = {};
    qevo::QeVector4 baseAngularVelocity = {};
    float springSpeed = 0.0f;     // vertical spring speed
    float correctionSpeed = 0.0f; // vertical correction speed
    float pitch = 0.0f;
    float roll = 0.0f;
    float frameFactors[kFrameFactorCount] = {1, 1, 1, 1, 1, 1, 1};
    uint8_t stickToSurface = 0;
    uint8_t slippery = 0;
    uint8_t rainedOn = 0; // the rain modifier, the rain cloud and the AI set it
    float grip = 1.0f;    // 0 to 1

    uint32_t driveDirection = DIRECTION_NEUTRAL;
    float directionTimer = 0.0f; // fall-back to neutral
    // The race-started flag: set at the race start, cleared at the entry, a restart and the
    // podium; while it is clear the kart cannot leave neutral.
    uint8_t startRevFlag = 0;
    uint8_t startLineJudged = 0;
    uint8_t driverStartPending = 0;

    // Kart-to-kart response and pushes.
    qevo::QeVector4 responseVelocity = {};
    float responseDropOff = 1.0f;
    float responseDropOffTimer = 0.0f;
    qevo::QeVector4 pendingLinearImpulse = {};
    qevo::QeVector4 pendingAngularImpulse = {};
    qevo::QeVector4 linearImpulseVelocity = {};
    qevo::QeVector4 angularImpulseVelocity = {};
    uint8_t impulsePending = 0; // a push waits for the next motion step
    uint8_t braking = 0;        // brake lights and sound

    // Throttle bookkeeping.
    float throttleHold = 0.0f; // -1..1
    uint8_t throttleDown = 0;
    float holdTime = 0.0f;
    float previousHoldTime = 0.0f;
    float releaseTime = 0.0f;
    float sincePreviousRelease = 0.0f;

    // Engine.
    float revs = 0.0f;       // rpm
    float revSpeed = 0.0f;   // rpm per second, neutral only
    uint32_t gear = 0;       // 1 to n+1; 0 before the first engagement
    float sinceGearChange = 0.0f;
    float gridRevTimer = 0.0f;
    uint8_t revReady = 0;
    float startBoostWindow = -1.0f; // -1 closed
    float overRevTimer = 0.0f;      // 0 to 30 s
    float overRevFall = 0.0f;       // per frame

    // Impacts of this frame.
    qevo::QeVector4 impactPointSum = {};
    uint32_t impactCount = 0;
    float strongestImpact = 0.0f;
    float impactSpeedSum = 0.0f;
    float impactEffectClock = 0.0f;
    float impactCooldown[2] = {};

    // Moving-parent motion since the last step, consumed by the motion model.
    qevo::QeVector4 carriedTranslation = {};
    qevo::QeVector4 carriedRotation = {};
    uint8_t carriedMotion = 0;
    uint8_t frozen = 0;
    uint8_t firstFrame = 1;
    // At the green light, once, for a kart simulated here in neutral with its start-rev flag:
    // reports outcome 1 (early press inside the window), 2 (outside it) or 0 (no press). A kart
    // a computer drives is not judged by its throttle: it waits for its driver's outcome.
    void judgeStartBoost(); // KartBoosts.cpp
    void judgeThrottleStart(); // the outcome from the throttle bookkeeping alone
    int32_t contactIndex[2] = {-1, -1};
    MessageSubscription startLights; // "STARTLIGHTSCHANGED"

    // Pushes, kart-to-kart contacts and the in-air step (KartImpulses.cpp, KartWorldCollision.cpp,
    // KartInAir.cpp). Only a kart simulated here is pushed or steered in the air.
    // A momentum `impulse` (world, w ignored) acting at the world `point`: velocity change, yaw
    // kick 1 from its turning part, and the frame's impact record. Nothing without a body.
    void addImpulse(const qevo::QeVector4& impulse, const qevo::QeVector4& point);
    void addImpulseAtCentre(const qevo::QeVector4& impulse); // no turning part
    // One contact with a touching kart: judges attacker and defender and pushes both.
    void resolveKartContact(Kart& other);
    // Runs on the defender with the attacker; the defender's response length before its clamp.
    float applyKartToKartResponse(Kart& attacker);
    // Orientation, landing prediction and steering while off the ground; landing report.
    void updateInAir(float dt);
    qevo::QeVector4 correctionAngularVelocity = {}; // rad/s on top of the base, in the air
    qevo::QeVector4 inAirUp = {};                   // up axis: the flight's last frame seeing no landing, or its take-off
    qevo::QeVector4 inAirVelocity = {};             // velocity of that frame
    float airTime = 0.0f;                           // s
    float fallTime = 0.0f;                          // s
    float predictedLandingTime = 0.0f;              // s; -1 once a flight predicts none
    uint8_t landed = 1;                             // this stay on the ground was reported; none before a flight
    uint32_t airRequest = kNoReaction;              // the last jump request sent (debug display)

private:
    // One motion step's working values, handed from stage to stage (movement frame, units/s).
    struct MotionStep {
        float dt = 0.0f;
        bool onGround = false;
        float speed = 0.0f;              // forward speed at the start of the step
        float speedFraction = 0.0f;      // |speed| against the graphs' top speed, 0 to 1
        float engineDeceleration = 0.0f; // the engine's braking at this speed, per second
        float pedal = 0.0f;              // throttle - brake
        bool forward = false, reverse = false;
        bool driving = false;            // the pedal pushes in the direction of drive
        float speedLimit = 0.0f;         // signed like the direction of drive
        float pedalRate = 0.0f;          // the handling's acceleration per unit of pedal
        float acceleration = 0.0f;       // forward, this step
        float lateralAcceleration = 0.0f;
        float verticalSpeed = 0.0f;      // the ground hold's spring and correction
        bool capped = false;             // the speed ends at the limit
        bool stopped = false;            // the kart halts this step
    };
    // The stages of update, in its order.
    void updatePedals(float dt);
    void updateSurfaceFlags();
    void resolveKartContacts();
    void updateMovementFrame();
    void takeOverBodyVelocity();
    void updateThrottleTimes(float dt);
    void updateGridRev(float dt);
    void updateStartBoostWindow(float dt);
    void updateEngineSound();
    void updateSoundParameters();
    void updateOverRev(float dt, float maxRevs);
    void reactToImpacts();
    void endFrame(float dt);
    // The stages of updateMotion, in its order.
    MotionStep beginMotionStep(float dt);
    float pedalAcceleration(const MotionStep& step) const;
    void reduceFactorsWhileTurning(const MotionStep& step);
    void applyAccelerationFactors(MotionStep& step);
    void applyEngineBrakingAndSlope(MotionStep& step) const;
    void capAtSpeedLimit(MotionStep& step) const;
    void stopWhenSlow(MotionStep& step);
    float lateralDeceleration(float dt);
    void integrateMotion(const MotionStep& step);
    void driveBody(const MotionStep& step);
    void decayImpulses(const MotionStep& step);
    void decayResponse(float dt);
    void turnVelocityWithHeading(float dt);
    void updateBraking(const MotionStep& step);
};

} // namespace game
