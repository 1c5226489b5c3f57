// The chase logic: follows the kart of a local player from behind and above. Each frame it reads
// the followed kart, switches its rigs on and off by situation (speed, boost, airborne, DRS,
// bottle rocket, look behind, gear change, camera parameter triggers), runs its fifteen rigs in a
// fixed order into its pose and field of view (later rigs blend over earlier ones), adds its own
// shake and pulls the camera towards the kart when scenery blocks the line of sight. Tuning:
// "camera.chase3". Update thread; allocates nothing while updating and casts at most two rays a
// frame.
#pragma once
#include "gameplay/cameras/CameraLogicBase.h"
#include "gameplay/cameras/ChaseRig.h"

#include <cstdint>

namespace game {

struct ChaseTarget;
struct GameValue;

// How fast the boom follows obstructions, forwards (0) and looking behind (1): per second; the
// pull-in is scaled by the speed graph at the kart's relative speed (1 without a graph).
struct ChaseDamping {
    const GameValue* lengthIncrease[2] = {nullptr, nullptr}; // not owned
    const GameValue* lengthDecrease[2] = {nullptr, nullptr};
    ValueGraph speedEffect[2];
};

// The debug overrides: a forced speed blend, and a delta movement scrubbed by hand.
struct ChaseDebugValues {
    const GameValue* speedScrubActive = nullptr; // not owned
    const GameValue* speedScrub = nullptr;
    const GameValue* deltaCameraActive = nullptr;
    const GameValue* deltaCameraName = nullptr;
    const GameValue* deltaCameraScrub = nullptr; // a fraction of the movement's duration
};

class CameraLogicChase3 : public CameraLogicBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraLogicChas" (the first 15 of 17), parent "CamLogicBase"
    static constexpr uint32_t kProbes = 5;
    static constexpr uint32_t kTriggerPairs = 2;
    static constexpr uint32_t kBoostRigs = 4;
    static constexpr int32_t kDefaultCollisionMask = 8;
    // A camera parameter trigger must be applied again within this time or its rigs fade out.
    static constexpr float kTriggerHoldTime = 0.033333335f;
    enum ParamSet : uint32_t {
        eDefaultSlow = 0,
        eDefaultFast,
        eLookBehind,
        eBoostTiny,
        eBoostShort,
        eBoostMedium, // also a trigger's boost set when the trigger gives none
        eBoostLong,
        eInAir,
        eDrsNormal,
        eBottleRocketNormal,
        eBottleRocketOverride,
        eParamSetCount
    };

    CameraLogicChase3();
    const qevo::QeObjectTypeInfo* getType() const override;
    // Reads the parameter sets, delta movement and dampings from the game values and resets the
    // logic; the next update places the camera without smoothing.
    void loadValues();
    // Starts every rig on the sets as they are and resets the blends, the shake and the
    // obstruction state; the next update snaps.
    void reset();
    // Always true: the chase logic never leaves its slot.
    bool update(float dt) override;
    // The next update places the camera at once, without smoothing or rays.
    void onTargetReset() override { snap = true; }
    bool isSnapping() const override { return snap; }
    // A camera parameter trigger holding the followed kart: its set (and boost set; null: the
    // "boost" set) fade in on a free trigger pair and stay while it is applied every frame. Both
    // are borrowed from the trigger and must outlive their use.
    void applyParamTrigger(const ChaseParams* triggerParams, const ChaseParams* boostParams);
    // The trigger that lent these sets goes away: every trigger pair holding either is emptied at
    // once, so nothing reads them after they are freed.
    void forgetParamTrigger(const ChaseParams* triggerParams, const ChaseParams* boostParams);
    // Plays the shake record `name` (null or shorter than 2 characters: none) on the camera.
    void startShake(const char* name);

    // Drives the logic from a scripted kart state (borrowed; null: the camera's followed object),
    // for replays of recorded kart states and for the tests.
    void setScriptedTarget(const ChaseTarget* target) { scriptedTarget = target; }

    ChaseParams params[eParamSetCount];
    DeltaMovement gearChange;
    ChaseDamping damping;
    ChaseDebugValues debug;
    int32_t collisionMask = kDefaultCollisionMask; // the ray casts' filter

    float getSpeedWeight() const { return speedWeight; }
    float getDistanceFraction() const { return distanceFraction; }
    float getProbeFraction(uint32_t probe) const { return probe < kProbes ? probeFraction[probe] : 1.0f; }
    uint32_t getRayCastCount() const { return rayCasts; } // cast since construction
    // For the camera trace: the clear part (1: all) of the line from one unit above the kart to
    // the camera, cast now with the camera's filter; 1 without a world. Not counted in the budget.
    float lineOfSight(const qevo::QeMatrix4& kartPose) const;
    float getHoldTime() const { return holdTime; }
    // Rig access for tests and the debug views.
    ChaseRig& getSlowRig() { return slow; }
    ChaseRig& getFastRig() { return fast; }
    ChaseRig& getLookBehindRig() { return lookBehind; }
    BlendedChaseRig& getInAirRig() { return inAir; }
    BoostChaseRig& getBoostRig(uint32_t kind) { return boostRigs[kind < kBoostRigs ? kind : 0]; }
    BlendedChaseRig& getTriggerRig(uint32_t pair) { return pairs[pair < kTriggerPairs ? pair : 0].trigger; }
    BoostChaseRig& getTriggerBoostRig(uint32_t pair) { return pairs[pair < kTriggerPairs ? pair : 0].boost; }
    BlendedChaseRig& getDrsRig() { return drs; }
    BlendedChaseRig& getBottleRocketRig() { return bottleRocket; }
    BlendedChaseRig& getBottleRocketOverrideRig() { return bottleRocketOverride; }
    CameraShake& getShake() { return shake; }

private:
    struct TriggerPair {
        BlendedChaseRig trigger;
        BoostChaseRig boost;
    };
    // What this frame's situation switches leave for the rigs.
    struct Situation {
        bool boosting = false;
        bool boostStarted = false;
        bool ridingRocket = false;
        bool drsActive = false;
    };

    void readTarget(ChaseTarget* out) const;
    void switchBoostRigs(const ChaseTarget& target);
    void applyGearChange(uint32_t gear);
    void switchInAir(const ChaseTarget& target);
    void applyDebugValues();
    void runRigs(float dt, const ChaseTarget& target, const Situation& situation, bool lookingBehind);
    bool runTriggerPair(TriggerPair& pair, float dt, const ChaseTarget& target, const Situation& situation);
    void avoidObstruction(const qevo::QeMatrix4& kartPose, float dt, float speed, bool enabled, bool lookingBehind);
    void castProbe(uint32_t probe, const qevo::QeVector4& origin, const qevo::QeVector4& end);
    void resetProbes();
    bool pairInUse(uint32_t pair);

    BlendedChaseRig inAir;
    BoostChaseRig boostRigs[kBoostRigs]; // tiny, short, medium, long
    ChaseRig slow, fast, lookBehind;
    DeltaMovement debugDelta;
    bool debugDeltaLoaded = false;
    bool recheckLimitingProbe = false;
    uint32_t limitingProbe = 0;    // the probe that last limited the boom
    TriggerPair pairs[kTriggerPairs];
    float holdTime = 0.0f;         // seconds before the trigger rigs fade out
    float probeFraction[kProbes] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}; // last cast of each (1 clear)
    uint32_t nextProbe = 0;        // cast this frame, in rotation
    float distanceFraction = 1.0f; // smoothed part of the boom kept
    BlendedChaseRig drs, bottleRocket, bottleRocketOverride;
    float speedWeight = 0.0f;      // smoothed weight of the fast rig
    bool snap = true;
    CameraShake shake;             // hits on the kart
    uint32_t previousGear = 0;     // 0: none seen yet
    uint32_t rayCasts = 0;
    const ChaseTarget* scriptedTarget = nullptr; // borrowed
};

} // namespace game
