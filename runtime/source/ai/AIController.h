// A computer driver's driving controller: the last stage of its frame. In the racing modes it
// follows its route spline: the kart projected onto it, a point a speed-dependent distance ahead
// offset sideways by a PID on the kart's distance from the line, steered at; the line's turning
// over a prediction distance picks the target speed, and a speed controller throttles and brakes
// toward it. One per driver, update thread only.
#pragma once
#include "ai/splines/AISpline.h"

#include <cstdint>

namespace game {

class AIWorldAbilities;
struct AIKartControls;
struct AISteeringTuningRecord;

// Route modes the decisions set and the controller runs.
enum AIRouteMode : int32_t {
    kRouteIdle = 0, kRouteStart = 1, kRouteRacingLine = 2, kRouteShortcut = 3, kRoutePitLane = 4,
    kRouteReverseOut = 5, kRouteRespawn = 6, kRouteDirectTarget = 7, kRouteJump = 8, kRouteFollowKart = 9
};

struct AIPid {
    float gainP = 0.0f, gainI = 0.0f, gainD = 0.0f;
    float limitP = 0.0f, limitI = 0.0f, limitD = 0.0f, limitOutput = 0.0f;
    float lastError = 0.0f, errorBefore = 0.0f, derivative = 0.0f, integral = 0.0f, output = 0.0f;

    // e2 = e1; e1 = e; output = clamp(Kp P + Ki I + Kd D) with each term clamped; D 0 at dt 0.
    void update(float dt, float error);
    void clearRunningState();
};

// The kart as the path follower read it this frame.
struct AIKartView {
    qevo::QeVector4 position;
    qevo::QeVector4 right, up, forward;
    qevo::QeMatrix4 worldToKart;
    float speed;       // m/s, negative reversing
    float driftAngle;  // rad, forward to velocity in the kart frame
    bool wet;
    bool slipstream;
    const TrackVolume* volume; // null: none
};

class AIController {
public:
    static constexpr float kOffPathLimit = 8.0f; // m
    static constexpr float kSlowTargetSpeed = 3.5f; // m/s; below it the throttle rises at a fifth

    // What the controller reads of its driver for the frame.
    struct Inputs {
        const AIKartView* kart;
        const AISteeringTuningRecord* tuning;
        const AIWorldAbilities* abilities; // null: every ability 0
        float skill;                 // percent
        float forceDistance;         // ai_dev.avoidance.self.force_distance
        int32_t routeMode;           // AIRouteMode
        AISpline* routeSpline;
        float speedCap;              // m/s, the decisions'
    };

    void update(const Inputs& in, float dt, AIKartControls* controls);
    void resetTargets();

    // The steps, for the tests.
    void followLine(const Inputs& in, float steeringDistance, float predictionDistance, float dt, AIKartControls* controls);
    bool trackOnSpline(const AIKartView& kart);
    void updateOffPath(const Inputs& in);
    void measureTurnAhead(float predictionDistance);
    float cornerSpeed(const Inputs& in, float turn) const;
    void steerToTarget(const Inputs& in, const qevo::QeVector4& target, AIKartControls* controls);
    // The speed controller: throttle and brake toward `target` at `speed`.
    void controlSpeed(const AISteeringTuningRecord& tuning, float target, float speed, float dt, AIKartControls* controls);
    void counterSteer(const Inputs& in, AIKartControls* controls) const;
    float predictionDistance(const Inputs& in) const;
    float steeringDistance(const Inputs& in) const;
    float wrap(float distance) const;

    int32_t mode = kRouteIdle;
    AISpline* spline = nullptr;
    SplineSample kartSample;
    SplineSample targetSample;
    qevo::QeVector4 steeringTarget;
    float targetSpeed = 0.0f;
    float steeringPoint = 0.0f, predictionPoint = 0.0f;
    float turnAhead = 0.0f;
    float offPath = 0.0f;
    float targetAngle = 0.0f;
    float lastAngle = 0.0f;
    AIPid pid;
    AIPid slipstreamPid;
    float throttle = 0.0f, brake = 0.0f; // the speed controller's, carried to the next frame

private:
    float ability(const Inputs& in, uint32_t which) const;
};

} // namespace game
