// The kart's value groups that the kart module refreshes whenever the game values change:
// racing line (with its four battery-charge records), track progress, fuel, pickups and the
// power-up warning. One process-wide set of handles, written by refresh and read on the update
// thread; a read takes the value's current payload, so a live edit shows at the next read.
// Values that exist per kart class are three keys in class order (50, 100, 150).
#pragma once
#include <cstdint>

namespace game {

struct GameValue;

enum KartTuningKey : uint32_t {
    // Racing line.
    KT_RACINGLINE_ENABLE_VFX_TESTING, // flag
    KT_RACINGLINE_DYNAMO_ANIM_SPEED,
    KT_RACINGLINE_DYNAMO_COLOUR,      // colour
    KT_RACINGLINE_ALWAYS_ON,          // flag
    KT_RACINGLINE_MAX_RELEASE_ACCELERATOR_TIMER,
    KT_RACINGLINE_MAX_PRESS_BRAKE_TIMER,
    KT_RACINGLINE_MAX_LEAVE_TRACK_TIMER,
    KT_RACINGLINE_MAX_TOO_SLOW_TIMER,
    KT_RACINGLINE_MIN_SPEED_PERCENTAGE,
    KT_RACINGLINE_MAX_BOOSTING_STATE_TIMER,
    KT_RACINGLINE_MAX_TRIGGER_TIMER,
    KT_RACINGLINE_FADE_OUT_PERCENT,
    KT_RACINGLINE_BATTERY_GLOW_TIME,
    KT_RACINGLINE_BATTERY_GLOW_POWER,
    KT_RACINGLINE_BATTERY_MAX_SCALE,
    KT_RACINGLINE_BATTERY_SCALE_LEN,
    KT_RACINGLINE_MIN_DYNAMO_ANIM_SPEED,
    KT_RACINGLINE_MAX_DYNAMO_ANIM_SPEED,
    // Track progress.
    KT_PROGRESS_IGNORE_LAP_PERCENT_TEST, // flag
    KT_PROGRESS_USE_DEBUG_RESET,         // flag
    KT_PROGRESS_RESET_WIDTH_OFFSET,
    KT_PROGRESS_RESET_HEIGHT_OFFSET,
    KT_PROGRESS_RESET_FADE_OUT_TIME,
    KT_PROGRESS_RESET_GHOSTED_TIME,
    KT_PROGRESS_RESET_FADE_IN_TIME,
    KT_PROGRESS_RESET_INVINCIBILITY_TIME,
    // Fuel.
    KT_FUEL_START_FUEL,
    KT_FUEL_TANK_CAPACITY,
    KT_FUEL_SPEED_MODIFIERS, // graph over fuel level
    KT_FUEL_SPEED_MODIFIER_MULTIPLIER,
    KT_FUEL_SPEED_ON_EMPTY, // per class: three keys
    KT_FUEL_SPEED_ON_EMPTY_100,
    KT_FUEL_SPEED_ON_EMPTY_150,
    KT_FUEL_BURN_RATE, // graph over speed fraction
    KT_FUEL_BURN_RATE_MULTIPLIER, // per class
    KT_FUEL_BURN_RATE_MULTIPLIER_100,
    KT_FUEL_BURN_RATE_MULTIPLIER_150,
    KT_FUEL_BURN_RATE_FUEL_AMOUNT, // graph over fuel level
    KT_FUEL_KART_DAMAGE_DROP_AMOUNT,
    KT_FUEL_PICKUP_VFX_LENGTH,
    KT_FUEL_TURN_SPEED_MODIFIER,       // graph over fuel level
    KT_FUEL_TURN_SPEED_MULTIPLIER,
    KT_FUEL_WHEEL_TURN_SPEED_MODIFIER, // graph over fuel level
    KT_FUEL_WHEEL_TURN_SPEED_MULTIPLIER,
    KT_FUEL_TURN_SPEED_ON_EMPTY, // per class
    KT_FUEL_TURN_SPEED_ON_EMPTY_100,
    KT_FUEL_TURN_SPEED_ON_EMPTY_150,
    KT_FUEL_WHEEL_TURN_SPEED_ON_EMPTY, // per class
    KT_FUEL_WHEEL_TURN_SPEED_ON_EMPTY_100,
    KT_FUEL_WHEEL_TURN_SPEED_ON_EMPTY_150,
    // Pickups.
    KT_PICKUP_TEAM_DROP_DISTANCE_BACKWARDS,
    KT_PICKUP_TEAM_DROP_DISTANCE_FORWARDS,
    KT_PICKUP_TEAM_HEIGHT_OFFSET,
    KT_PICKUP_MINIMUM_CYCLE_TIME,
    KT_PICKUP_MAXIMUM_CYCLE_TIME,
    KT_PICKUP_USE_COOLDOWN_TIME,
    // Power-up warning.
    KT_WARNING_HALF_ANGLE,
    KT_WARNING_MINIMUM_DETECT_RADIUS,
    KT_WARNING_MAXIMUM_DETECT_RADIUS,
    KT_WARNING_FORWARD_ADJUST,
    KT_WARNING_DEBUG_ON, // flag
    KT_WARNING_ANGLE_BIAS,
    KT_WARNING_DISTANCE_BIAS,
    KT_COUNT
};

// Group boundaries in refresh order.
static constexpr KartTuningKey kKartRacingLineFirst = KT_RACINGLINE_ENABLE_VFX_TESTING;
static constexpr KartTuningKey kKartProgressFirst = KT_PROGRESS_IGNORE_LAP_PERCENT_TEST;
static constexpr KartTuningKey kKartFuelFirst = KT_FUEL_START_FUEL;
static constexpr KartTuningKey kKartPickupFirst = KT_PICKUP_TEAM_DROP_DISTANCE_BACKWARDS;
static constexpr KartTuningKey kKartWarningFirst = KT_WARNING_HALF_ANGLE;

// One record of "racingline.state" (type "racingline_boost_state"), by battery charge level.
struct KartRacingLineState {
    GameValue* colour;             // colour list
    GameValue* graph;              // curve
    GameValue* maxTime;            // seconds
    GameValue* turnSpeedMult;
    GameValue* aiCheatUpshiftTime;
    GameValue* chamberPercent;     // integer per cent
};

class KartTuningValues {
public:
    static constexpr uint32_t kChargeLevels = 4; // "noBoost", "shortBoost", "mediumBoost", "longBoost"

    void refreshRacingLine();
    void refreshTrackProgress();
    void refreshFuel();
    void refreshPickups();
    void refreshPowerupWarning();
    void clear(); // every handle empty, as before the first refresh

    float get(KartTuningKey key) const;             // a number, 0 when absent
    bool getFlag(KartTuningKey key) const;          // false when absent
    float graph(KartTuningKey key, float x) const;  // a curve at x in [0, 1], 0 when absent
    // A per-class value: key is the class-50 key of the three; 0 for a class outside 0 to 2.
    float getForClass(KartTuningKey key, int kartClass) const;
    const GameValue* getHandle(KartTuningKey key) const { return key < KT_COUNT ? keys[key] : nullptr; }
    // The record of a charge level; all handles empty outside 0 to 3.
    const KartRacingLineState& getRacingLineState(uint32_t level) const;

private:
    void refreshKeys(KartTuningKey first, KartTuningKey end);

    GameValue* keys[KT_COUNT] = {};
    KartRacingLineState states[kChargeLevels] = {};
};

KartTuningValues& kartTuningValues(); // the process's one set
const char* kartTuningKeyName(KartTuningKey key);

} // namespace game
