// A computer driver's driving controller: the last stage of its frame. In the racing modes it
// follows its route spline: the kart projected onto it, a point a speed-dependent distance ahead
// offset sideways by a PID on the kart's distance from the line, steered at; the line's turning
// over a prediction distance picks the target speed, and a speed controller throttles and brakes
// toward it. One per driver, update thread only.
#pragma once
#include "ai/splines/AISpline.h"

#include <cstdint>

namespace qevo {
class QeRandom;
}

namespace game {

class AISteeringSolver;
struct AIHintSet;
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

// The spline-jump steering: an incremental PID whose output moves by at most its gain a step.
struct AIIncrementalPid {
    float integralTime = 0.0f, derivativeTime = 0.0f, gain = 0.0f;
    float output = 0.0f;
    float e0 = 0.0f, e1 = 0.0f, e2 = 0.0f;
    float timeStep = 0.0f;
    static constexpr float kLeastStep = 1.0f / 60.0f;

    // The output after error `error` at step dt (no less than 1/60 s), within [-1, 1].
    float update(float dt, float error);
    void clear();
};

// The kart as the path follower read it this frame.
struct AIKartView {
    qevo::QeVector4 position;
    qevo::QeVector4 right, up, forward;
    qevo::QeMatrix4 worldToKart;
    float speed;       // m/s, negative reversing
    float driftAngle;  // rad, forward to velocity in the kart frame
    qevo::QeVector4 velocity; // m/s, world
    bool wet;
    bool slipstream; // the kart runs in another's slipstream: the boost PID, no off-path slack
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
        float selfRadius;            // ai_dev.avoidance.self.radius
        int32_t routeMode;           // AIRouteMode
        AISpline* routeSpline;
        float speedCap;              // m/s, the decisions'
        AISteeringSolver* solver;    // null: no avoidance
        bool stepHit;                // the mover or obstacle step asked to steer away
        // True when the segment hits the static collision; null: nothing is ever hit.
        bool (*castStatic)(const qevo::QeVector4& from, const qevo::QeVector4& to);
        int32_t powerupAction = 0;   // AIPowerupAction, the decisions'
        qevo::QeVector4 directTarget = {0.0f, 0.0f, 0.0f, 0.0f}; // mode 7's and the start's; zero: none
        bool startChoiceB = false;   // the start lets the solver steer (start choice B = 1)
        // The kart waits for its driver's start outcome (the green light has gone), and start
        // choice A (0, 1 or 2) that decides it.
        bool startReady = false;
        int32_t startChoiceA = 0;
        bool blinded = false;        // a balloon's recovery runs: the repel offset counts nothing
        bool onSplineJump = false;   // the kart rides a spline jump
        // Mode 9: whether a kart is followed, its race distance less the kart's, its speed.
        bool following = false;
        float followGap = 0.0f;
        float followedSpeed = 0.0f;
        // The landing: this frame's landed pulse, the landing window left (s), the air time (s),
        // whether the racing-line state runs, the volume's hints (null: none) and the draws.
        bool landed = false;
        float landingWindow = 0.0f;
        float airTime = 0.0f;
        bool racingLineActive = false;
        const AIHintSet* hints = nullptr;
        qevo::QeRandom* landingDraws = nullptr; // null: no landing boost is drawn
        float bandFactor = 0.0f;     // the pack manager's band factor of the driver
    };

    static constexpr float kReverseOutLimit = 2.0f;    // s of reversing per stay in mode 5
    static constexpr float kReverseClearAngle = 1.0472f; // rad: a target within 60° ahead
    static constexpr float kDriveOnSpeed = 10.0f;      // m/s after reversing
    static constexpr float kRespawnAhead = 80.0f;      // m along the line
    static constexpr float kRespawnHeight = 2.0f;      // m above the line

    void update(const Inputs& in, float dt, AIKartControls* controls);
    void resetTargets();
    // Mode 6 asks for the kart to be put here (rows right, up, forward, position); the driver
    // places the kart and clears it.
    bool respawnPending = false;
    qevo::QeMatrix4 respawnTransform;
    // The start outcome the start asks the driver to send for its kart (the kart action's codes),
    // kNoStartAction none; the driver sends it and clears it.
    enum StartAction : int32_t {
        kNoStartAction = -1, kStartActionNormal = 0, kStartActionBoost = 1, kStartActionWheelSpin = 2
    };
    int32_t startAction = kNoStartAction;
    // Start choice A's outcome: 0 a wheel spin, 1 a normal start, 2 the start boost (a normal
    // start where the volume's "startLightBoost" hint is on).
    static int32_t startActionOf(int32_t startChoiceA, const AIHintSet* hints);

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
    // The class's scales of the kart's handling for this frame: turn speed (the boost scale in
    // a slipstream), acceleration and top speed; and, for a driver the pack manager holds in a
    // band (band factor above 0) on a straight with its wheel near the centre (`steer`), a
    // catch-up request. The driver hands them to its kart.
    void applyKartModifiers(const Inputs& in, float steer);
    static constexpr float kCatchUpSteer = 0.1f, kCatchUpTurn = 0.5f; // |steer|, |turn ahead| (rad) below
    static constexpr float kCatchUpValue = 0.5f;
    struct HandlingScale {
        bool set = false; // only the frames that drive the line or a direct target scale it
        float turn = 1.0f, acceleration = 1.0f, maxSpeed = 1.0f;
        float catchUp = 0.0f; // the catch-up request's value; 0 none
    };
    HandlingScale handlingScale;
    // The solver's offsets move the steering target off the line target (see the .cpp).
    void applyAvoidance(const Inputs& in);
    void keepInside(const TrackVolume& volume, float margin);
    // Inside both side planes of the kart's volume, or at most `beyondEdge` past one (the track
    // progress keeps the last volume while the kart is off the road).
    static bool isOnRoad(const AIKartView& kart, float beyondEdge);
    void driveRoute(const Inputs& in, float dt, AIKartControls* controls);
    void reverseOut(const Inputs& in, float dt, AIKartControls* controls);
    void respawnAhead(AIKartControls* controls);
    void splineJump(const Inputs& in, float dt, AIKartControls* controls);
    void jumpSteer(const Inputs& in, float dt, AIKartControls* controls);
    // Mode 1: full throttle straight on; the solver's way round a kart when the start allows it.
    void start(const Inputs& in, float dt, AIKartControls* controls);
    // The start's way round what repels it: the point the avoidance distance along the way to
    // the direct target, moved by the repel offset (the direct target itself when it is zero).
    static qevo::QeVector4 startAvoidanceTarget(const Inputs& in, const qevo::QeVector4& repel);
    // Mode 7: steer at the direct target (or `target`) at the speed its angle allows.
    void driveToTarget(const Inputs& in, float dt, AIKartControls* controls);
    void driveToTarget(const Inputs& in, const qevo::QeVector4& target, float dt, AIKartControls* controls);
    // Mode 9: the line while more than 2 m behind the followed kart, slowing within 15 m.
    void followKart(const Inputs& in, float dt, AIKartControls* controls);
    // The action's flags: 1 use and fire forward, 2 use and fire backward, 3 drop.
    static void setPowerupFlags(int32_t action, AIKartControls* controls);
    // After a landing the throttle is held wide open (a landing boost, drawn over the handling
    // ability) or closed for the landing window; it is closed in the air.
    void landingThrottle(const Inputs& in, AIKartControls* controls);
    static constexpr float kLandingTurn = 0.25f;   // rad of turn ahead a landing boost allows
    static constexpr float kAirborneThrottle = 0.1f; // s in the air before the throttle closes
    bool landingBoost = false;
    static constexpr float kFollowNear = 2.0f, kFollowSlow = 5.0f, kFollowClose = 15.0f; // m
    static constexpr float kFollowCreep = 5.0f; // m/s within kFollowSlow
    float predictionDistance(const Inputs& in) const;
    float steeringDistance(const Inputs& in) const;
    float wrap(float distance) const;

    int32_t mode = kRouteIdle;
    AISpline* spline = nullptr;
    SplineSample kartSample;
    SplineSample targetSample;
    qevo::QeVector4 steeringTarget;
    qevo::QeVector4 lineTarget;      // the line at the avoidance distance ahead
    qevo::QeVector4 avoidanceOffset; // the last offset the solver applied
    float avoidancePoint = 0.0f;
    float modeTimer = 0.0f;          // s in mode 5
    uint32_t reverseOuts = 0, respawns = 0; // stays in modes 5 and 6
    float targetSpeed = 0.0f;
    float steeringPoint = 0.0f, predictionPoint = 0.0f;
    float turnAhead = 0.0f;
    float offPath = 0.0f;
    float targetAngle = 0.0f;
    float lastAngle = 0.0f;
    AIPid pid;
    AIPid slipstreamPid;
    AIIncrementalPid jumpPid;
    float throttle = 0.0f, brake = 0.0f; // the speed controller's, carried to the next frame

private:
    float ability(const Inputs& in, uint32_t which) const;
};

} // namespace game
