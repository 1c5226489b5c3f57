// A computer driver's decisions: once a frame, between the path follower and the driving
// controller, they pick the route mode, the spline to follow and the speed cap. Progress is
// measured on the kart's race distance; while it does not grow by more than 0.5 m the recovery
// timers run: 2 s (or 60 m off the line) chooses the route again, 3 s reverses out for up to 3 s,
// 10 s respawns ahead. Modes change only here. One per driver, update thread only.
#pragma once
#include "ai/AIAvoidance.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeRandom;
}

namespace game {

class AIPowerupUsage;
class AISpline;
class AISplineSet;
class TrackVolume;
class TrackVolumeList;
struct AIHintSet;

// The switches of a shortcut's route that the shortcut decision reads. The track data carries
// the two boost switches (its "boost" and "boost2" route properties); closed, coin-flip, hat and
// race-rule routes are not described by our track data, so they stay off.
struct AIRouteSwitches {
    bool closed = false, coinFlip = false, hat = false, raceRule = false, oneBoost = false, twoBoost = false;
    static AIRouteSwitches of(const TrackVolumeList* group);
};

// A shortcut successor of the kart's volume and how much its track wants it taken.
struct AIShortcutBranch {
    const TrackVolume* volume = nullptr;
    float weight = 0.0f;
    AIRouteSwitches route;
};

// A choice among up to five fuzzy bands: evaluated at a value, one band is drawn in proportion
// to its membership.
struct AIFuzzyChoice {
    static constexpr uint32_t kBands = 5;
    float total = 0.0f;
    float centre[kBands] = {};
    float width[kBands] = {};
    float membership[kBands] = {};
    int32_t chosen = 0;

    void evaluate(float x);
    void pick(qevo::QeRandom* random);
};

// The power-up action of a frame; the controller turns it into the control flags.
enum AIPowerupAction : int32_t { kActionNone = 0, kActionFireForward = 1, kActionFireBackward = 2, kActionDrop = 3 };

// What the power-up choice reads of the driver, its kart and the field for the frame.
struct AIPowerupInputs {
    uint32_t selfIndex;
    bool holderReady;           // the holder's state is ready
    uint32_t heldKind;          // PowerupKind; meaningful while ready
    bool alwaysUse;             // "AI.alwaysUse"
    const AIPowerupUsage* usage; // null: every kart ready, none must use
    const AIFieldKart* field;   // the twelve slots; null: no targets
    float raceDistance;         // m, the driver's kart
    qevo::QeVector4 position, forward;
    float targeting;            // ability curves: "pickup_targeting"
    float elimination;          // "racemode_elimination"
    float defensive;            // "pickup_defensive"
    float bounceAngle;          // rad, the widest cone a Bounce is released in
    bool racingLineActive;
    float bandFactor;
    float speed, targetSpeed, turnAhead, steer; // m/s, m/s, rad, -1 to 1
    bool wet;
    bool repelOffset;           // the solver's repel offset is not zero this frame
    const AIHazardEntry* hazards;
    uint32_t hazardCount;
    const AIHintSet* hints;     // null: none set
    qevo::QeRandom* random;     // the decisions' draws
    qevo::QeRandom* second;     // the driver's second generator (the random direction)
};

class AIDecisions {
public:
    static constexpr float kProgressStep = 0.5f;  // m of race distance that counts as progress
    // m below the progress mark that no reverse-out drives: the kart was placed back, or its
    // tracker jumped ahead for a frame, and the mark follows it down.
    static constexpr float kMarkDropLimit = 50.0f;
    static constexpr double kRechooseTime = 2.0;  // s without progress
    static constexpr double kStallTime = 3.0;     // s without progress before reversing
    static constexpr double kReverseTime = 3.0;   // s a reverse-out lasts at most
    static constexpr double kStuckTime = 10.0;    // s without progress before respawning
    static constexpr float kReverseSpeedCap = 10.0f;
    static constexpr float kFarFromLineSq = 3600.0f; // m²: 60 m from the line
    static constexpr float kAirborneTime = 0.25f;    // s in the air before the jump mode

    // What the decisions read of the driver and its kart for the frame.
    struct Inputs {
        float raceDistance;        // m, the kart's laps × length + distance in the lap
        float airTime;             // s
        const TrackVolume* volume; // the kart's; null: none
        const AISplineSet* splines;
        float baseSpeed;           // m/s
        float routeSpeed;          // m/s, the cap for the frame a route changes
        float lineDistanceSq;      // m², the kart from its point on the followed line
        bool timeTrial;
        float shortcutAbility;     // the shortcuts curve at the driver's skill
        float pittingAbility;
        int32_t pitValue;          // the kart's pit need: 0 needs a stop
        qevo::QeRandom* random;    // the decisions' draws
        const AIPowerupInputs* powerups; // null: no power-up is ever used
        // Start (mode 1): the kart's forward axis and position, whether the kart's progress
        // record reports progress, the prediction distance.
        qevo::QeVector4 position, forward;
        // The kart's course: its velocity made unit, zero while it barely moves. A kart knocked
        // sideways at the start slides off the road with its nose still on the start direction.
        qevo::QeVector4 course = {0.0f, 0.0f, 0.0f, 0.0f};
        bool startProgress;
        float predictionDistance;
        float startingAbility;     // the "starting" curve at the driver's skill
        float controllerTargetSpeed;
        float followGap;           // m, the followed kart's race distance less the kart's
        // The shortcut decision: the AI world's shortcut timers (s; below 0 closed; null: all
        // closed), the hints of the kart's volume (null: none), the driver's route test switches,
        // the race's rules and the charges of a ready boost the kart holds.
        const float* shortcutTimers = nullptr;
        uint32_t shortcutTimerCount = 0;
        const AIHintSet* hints = nullptr;
        bool noRoutes = false;       // "AI.testMainSpline": the racing line only
        bool alwaysShortcut = false; // "AI.testshortcuts"
        bool alwaysPit = false;      // "AI.testpitlanes"
        bool ownTheCorners = false;
        bool shortcutRule = false;     // the race lets race-rule shortcuts open
        bool shortcutBlocked = false;  // some kart carries the shortcut-block flag
        bool zoneShortcutTaken = false; // the race's current zone is the kart's and a shortcut was taken in it
        uint32_t boostCharges = 0;     // a ready Kers, TripleKers or DRS: its charges; else 0
    };

    // Mode 2 on the racing line to be chosen, the timers cleared, the mark at `raceDistance`.
    void reset(float raceDistance);
    void update(const Inputs& in, float dt);

    // The steps, for the tests.
    void measureProgress(float raceDistance, float dt);
    void checkProgress(const Inputs& in, float dt);
    bool isRecovering() const;
    void chooseRoute(const Inputs& in);
    void raceOn(const Inputs& in);
    void onShortcut(const Inputs& in);
    void onPitLane(const Inputs& in);
    void considerShortcuts(const Inputs& in);
    void considerPitLanes(const Inputs& in);
    // Whether to take the shortcut of `route` numbered `shortcutId` whose branch has `weight`.
    bool wantsShortcut(const Inputs& in, const AIRouteSwitches& route, int32_t shortcutId, float weight) const;
    // The shortcut's timer is running: an event graph opened it.
    static bool shortcutOpen(const Inputs& in, int32_t shortcutId);
    // The ability's own draw: a branch is considered only by drivers whose shortcuts ability
    // lies from its weight to half a unit above it.
    bool abilityTakesShortcut(const Inputs& in, const AIRouteSwitches& route, float weight) const;
    static constexpr float kCoinFlipChance = 0.5f;
    static constexpr float kRaceRuleRefusal = 0.7f; // a race-rule route: a third draw above it refuses
    bool wantsPit(const Inputs& in) const;
    // The kart moved onto a route of `routeKind` (0 main, 1 pit lane, 2 shortcut): the on-route
    // flag follows the kart's, the hat-shortcut flag goes (no route the decisions follow is a hat
    // shortcut), and
    // the route is done when the mode is the route's (racing line 0, pit lane 1, shortcut 2; a
    // jump ends on any).
    void onRouteSwitched(int32_t routeKind, bool kartOnRoute);

    // The power-up action of the frame (see the .cpp for the per-kind rules).
    void choosePowerupAction(const AIPowerupInputs& in);
    static int32_t useAlways(uint32_t kind);
    int32_t attackWithPowerup(const AIPowerupInputs& in, bool mustUse);
    int32_t defendWithPowerup(const AIPowerupInputs& in) const;
    bool canUseBoost(const AIPowerupInputs& in) const;
    bool boostWindowOpen(const AIPowerupInputs& in) const;
    void holdBoostWhileAvoiding(const AIPowerupInputs& in);
    static constexpr float kAimAngleRange = 0.523599f; // rad the aim cone narrows by with skill
    static constexpr float kAimAngleLeast = 0.261799f;
    static constexpr float kAimRange = 50.0f;          // m
    static constexpr float kBounceLeast = 2.094395f;   // rad: a Bounce's cone at ability 0
    static constexpr float kBounceRange = 8.0f;        // m
    static constexpr float kIncomingRange = 50.0f;     // m: a weapon counts within it
    static constexpr float kIncomingCone = 0.261799f;  // rad (15°)
    static constexpr float kTargetNear = 5.0f, kTargetFar = 100.0f; // m of race distance ahead

    // Start (mode 1): the start marker, drawn at reset from the kart's place and heading.
    void start(const qevo::QeVector4& position, const qevo::QeVector4& forward, qevo::QeRandom* random);
    void leaveStart(const Inputs& in);
    bool pastStartSegment(const qevo::QeVector4& position) const;
    // The point the prediction distance ahead along the kart's forward axis, or along its
    // course, lies outside the current volume or one of the next two.
    bool aheadLeavesTrack(const Inputs& in) const;
    static bool leavesTrack(const TrackVolume* volume, const qevo::QeVector4& point);
    static constexpr float kStartLength = 100.0f;       // m to the direct target
    static constexpr float kStartDrawRange = 15.0f;     // m the start segment's end is pulled in by at most
    static constexpr float kStartCosine = 0.90630776f;  // cos 25°
    // Mode 9: keep close behind the followed kart while it is 10 m behind to 250 m ahead.
    void checkFollow(const Inputs& in, float gap);
    static constexpr float kFollowBehind = -10.0f, kFollowAhead = 250.0f;
    // The route spline is the one followed and less than 5 m of it remains past `distance`.
    bool nearRouteEnd(float distance) const;

    int32_t mode = 2;       // AIRouteMode
    AISpline* routeSpline = nullptr;
    float speedCap = 0.0f;  // m/s
    float progressMark = 0.0f;
    double reverseTime = 0.0, stallTime = 0.0, stuckTime = 0.0;
    int32_t powerupAction = 0;
    int32_t followedKart = -1; // the slot of mode 9 and of the attacks' target; -1 none
    qevo::QeVector4 directTarget = {0.0f, 0.0f, 0.0f, 0.0f}; // mode 7's
    qevo::QeVector4 startPoint = {0.0f, 0.0f, 0.0f, 0.0f};   // the start marker: P, Q, direction
    qevo::QeVector4 startEnd = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 startDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    // The start's choices: A the start kind 0-2, B whether the solver steers during the start.
    AIFuzzyChoice startChoiceA = {0.0f, {0.0f, 0.5f, 1.0f}, {0.65f, 0.45f, 0.65f}, {}, 0};
    AIFuzzyChoice startChoiceB = {0.0f, {0.0f, 1.0f}, {0.65f, 0.65f}, {}, 0};
    void chooseStart(float startingAbility, qevo::QeRandom* random);
    bool rechoose = true;
    bool onRoute = false;     // the kart is off the main route
    bool routeDone = true;    // the last route switch reached the route the mode follows
    bool hatShortcut = false; // a hat shortcut was taken: no pit stop until the route changes
    float followedDistance = 0.0f; // m along the route spline, the controller's kart sample
    const TrackVolume* lastVolume = nullptr;
    // The successors of the kart's volume that start a shortcut or a pit lane, refreshed when
    // the kart changes volume and spent once considered.
    static constexpr uint32_t kMaxShortcutBranches = 4;
    static constexpr float kDefaultBranchWeight = 0.5f; // a branch without a shortcutUsage hint
    static constexpr float kCoinFlipWeight = 1.0f;
    AIShortcutBranch shortcutBranches[kMaxShortcutBranches];
    uint32_t shortcutBranchCount = 0;
    const TrackVolume* pitBranch = nullptr;
    bool hatShortcutAhead = false; // a successor of the kart's volume starts a hat shortcut

    // The successors of `volume` that start a shortcut (weighted by their shortcutUsage hint,
    // ranked boost routes first) or a pit lane.
    void rebuildBranches(const TrackVolume* volume);

private:
    void backToRacingLine(const Inputs& in);
};

} // namespace game
