// The computer drivers' tuning: six blocks of game-value references, each a fixed list of keys
// bound by one loader. A reference is the database's handle of its key, read at the moment of
// use, so changed game values reach the AI on the next read. A loader does nothing while the
// database is not ready; a reference it never bound reads the block's fallback, a bound key the
// data lacks reads 0. Update thread only.
#pragma once
#include <cstdint>

namespace game {

struct GameValue;

struct AIValueRef {
    GameValue* value = nullptr; // the database's handle; null: never bound

    void bind(const char* key);
    bool isBound() const { return value != nullptr; }
    float scalar() const;            // a float or int; 0 when empty or of another kind
    float curve(float t) const;      // a graph at t (clamped to 0..1); 0 when empty
    uint32_t arrayAt(uint32_t i) const; // an int list's item; 0 past its end or when empty
    uint32_t arraySize() const;
    float listAt(uint32_t i) const;     // a float list's or graph's item, a scalar as item 0; else 0
};

// The key of each reference of a block; `out` gets at most `bytes` - 1 characters. False past
// the block's last reference. The tests check every key against the project's tuning set.
typedef bool (*AIValueKeyName)(uint32_t index, char* out, uint32_t bytes);

// "ai.abilities.*" curves over a driver's ability percent, then the two needfuel scalars.
class AIWorldAbilities {
public:
    enum Ability : uint32_t {
        kHandling, kRacingLines, kStarting, kShortcuts, kPickupCollection, kPickupLobt, kPickupTargeting,
        kPickupDefensive, kPitting, kRacemodeTrophy, kRacemodeGates, kRacemodeCorners, kRacemodePaint,
        kRacemodeRefuel, kRacemodeTotal, kRacemodeElimination, kAbilityCount
    };
    static constexpr uint32_t kCount = kAbilityCount + 2;

    void load();
    // The curve at ability percent × 0.01.
    float at(Ability ability, float abilityPercent) const { return refs[ability].curve(abilityPercent * 0.01f); }
    float needfuelOffset() const { return refs[kAbilityCount].scalar(); }
    float needfuelSpread() const { return refs[kAbilityCount + 1].scalar(); }
    static bool keyName(uint32_t index, char* out, uint32_t bytes);

    AIValueRef refs[kCount];
};

// "ai_dev.avoidance.<group>.<field>": 85 scalars, groups and fields in the tuning's order.
class AIAvoidanceValues {
public:
    // Each group's first reference; a steering group's first five fields are range_sqr,
    // max_response, sensitivity, flexibility and priority.
    enum Group : uint32_t {
        kBoostJump = 0, kGates = 7, kHats = 15, kHazards = 22, kKarts = 30, kObstacles = 37, kPickups = 43,
        kSelf = 50, kTrackExtents = 53, kTraps = 61, kTrophies = 68, kUnwantedPickups = 75, kOffsetAngles = 82
    };
    enum Field : uint32_t { kRangeSqr, kMaxResponse, kSensitivity, kFlexibility, kPriority, kFirstOwnField };
    static constexpr uint32_t kCount = 85;

    void load();
    // Field `field` of `group` (a group's own fields follow kFirstOwnField in the tuning's order).
    float get(Group group, uint32_t field) const { return refs[group + field].scalar(); }
    static bool keyName(uint32_t index, char* out, uint32_t bytes);

    AIValueRef refs[kCount];
};

// The difficulty scaling's values; the per-class entries by kart class 0 50cc, 1 100cc, 2 150cc.
class AIDifficultyValues {
public:
    enum Value : uint32_t {
        kScoring, kScoring100, kScoring150, kAllocationOffset, kAllocationOffset100, kAllocationOffset150,
        kAllocationSpread, kAllocationSpread100, kAllocationSpread150, kPowerupHit, kAbilityModifier,
        kCareerTrophyRatio, kCareerIncRequirement, kCareerPercentInc, kCareerModifierClamp, kRestartModifier,
        kPlayerGlobalCap, kNoPowerupsModifier, kCount
    };

    void load();
    const AIValueRef& scoring(uint32_t kartClass) const { return refs[kScoring + classIndex(kartClass)]; }
    float allocationOffset(uint32_t kartClass) const { return refs[kAllocationOffset + classIndex(kartClass)].scalar(); }
    float allocationSpread(uint32_t kartClass) const { return refs[kAllocationSpread + classIndex(kartClass)].scalar(); }
    float powerupHit() const { return refs[kPowerupHit].scalar(); }
    float abilityModifier(float t) const { return refs[kAbilityModifier].curve(t); }
    float careerTrophyRatio() const { return refs[kCareerTrophyRatio].scalar(); }
    float careerIncRequirement() const { return refs[kCareerIncRequirement].scalar(); }
    float careerPercentInc() const { return refs[kCareerPercentInc].scalar(); }
    float careerModifierClamp() const { return refs[kCareerModifierClamp].scalar(); }
    float restartModifier() const { return refs[kRestartModifier].scalar(); }
    float playerGlobalCap() const; // 100 when never bound
    float noPowerupsModifier() const; // 1 when never bound
    static bool keyName(uint32_t index, char* out, uint32_t bytes);

    AIValueRef refs[kCount];

private:
    static uint32_t classIndex(uint32_t kartClass) { return kartClass < 3 ? kartClass : 2; }
};

// One kart class's "ai_dev.tuning.<class>.*" record: 54 scalars in the tuning's order.
struct AISteeringTuningRecord {
    enum Field : uint32_t {
        kScaleThrottle, kScaleSteering, kMaxSteeringInput, kThresholdBraking, kThresholdFullBrakes,
        kOffpathDistance, kOffpathDistanceMax, kPredictionDistance, kPredictionDistanceMax,
        kPredictionDistanceModifier, kPredictionDistanceOffpathModifier, kSteeringDistanceMin,
        kSteeringDistanceMax, kSteeringDistanceModifier, kSteeringDistanceWetModifier,
        kSteeringDistanceOffpathModifier, kSteeringDistanceOffpathMax, kMinCornerAngle, kMinCornerAngleSpeed,
        kMaxCornerAngle, kMaxCornerAngleSpeed, kMinWetCornerAngle, kMinWetCornerAngleSpeed, kMaxWetCornerAngle,
        kMaxWetCornerAngleSpeed, kRaceSpeedTarget, kRaceSpeedBlend, kPidGainProportional, kPidGainIntegral,
        kPidGainDerivative, kPidLimitProportional, kPidLimitIntegral, kPidLimitDerivative, kPidLimitOutput,
        kPidBoostGainProportional, kPidBoostGainIntegral, kPidBoostGainDerivative, kPidBoostLimitProportional,
        kPidBoostLimitIntegral, kPidBoostLimitDerivative, kPidBoostLimitOutput, kMaxSpeedModifier,
        kTurnSpeedModifier, kAccelerationModifier, kBoostTurnSpeedModifier, kSplineJumpIntegralTime,
        kSplineJumpDerivativeTime, kSplineJumpGain, kCounterMinSpeed, kCounterMaxSpeed, kCounterMinDriftAngle,
        kCounterMaxDriftAngle, kCounterPathAccuracy, kCounterMaxSteeringAngle, kCount
    };
    float get(Field field) const { return refs[field].scalar(); }

    AIValueRef refs[kCount];
};

// The three classes' records, 50cc, 100cc, 150cc.
class AISteeringTuning {
public:
    static constexpr uint32_t kClasses = 3;
    static constexpr uint32_t kCount = kClasses * AISteeringTuningRecord::kCount;

    void load();
    const AISteeringTuningRecord& forClass(uint32_t kartClass) const { return records[kartClass < kClasses ? kartClass : 2]; }
    static bool keyName(uint32_t index, char* out, uint32_t bytes);

    AISteeringTuningRecord records[kClasses];
};

// The power-up usage levels' values: "ai.peal.interval", "ai.peal.dump", then per power-up kind
// {starting, threshold, min, max}. Kinds 7-10 (the triples) share the references of 0, 1, 5, 4.
class AIPowerupUsageValues {
public:
    static constexpr uint32_t kKinds = 18;
    enum Level : uint32_t { kStarting, kThreshold, kMin, kMax, kLevels };
    static constexpr uint32_t kOwnKinds = 14; // kinds with references of their own
    static constexpr uint32_t kCount = 2 + kOwnKinds * kLevels;

    void load();
    float interval() const; // 5 when never bound
    float dump() const;     // 0.5 when never bound
    // Fallbacks when never bound: starting 0, threshold 50, min 0, max 10; 0 past the kinds.
    float level(uint32_t kind, Level which) const;
    static bool keyName(uint32_t index, char* out, uint32_t bytes);

    AIValueRef refs[kCount];

private:
    static uint32_t ownKind(uint32_t kind); // the kind whose references `kind` reads
};

// The pack manager's values, in the tuning's order.
class AIPackManagerValues {
public:
    enum Value : uint32_t {
        kForwardBand, kRearBand, kForwardBandModifier, kRearBandModifier, kPowerupHitLimit, kPowerupHitTimer,
        kPitTimer, kBandModifier0, kBandModifier25, kBandModifier75, kCount
    };

    void load();
    // 0 when never bound, except the three band modifiers: 1.
    float get(Value which) const;
    static bool keyName(uint32_t index, char* out, uint32_t bytes);

    AIValueRef refs[kCount];
};

} // namespace game
