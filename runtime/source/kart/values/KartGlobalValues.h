// The kart values shared by every kart, bound once per game-value database by the first handling
// bind: a few values of the "kart.150cc" record named like that first kart's handling, the named
// modifier records, the boost timings, the kart-to-kart response record and the single keys
// below. They stay bound while that database lives; being handles, they still follow edits.
#pragma once
#include <cstdint>

namespace game {

struct GameValue;

// Factors a modifier applies to the frame's maximum speed, acceleration and turning.
struct KartModifierValues {
    GameValue* maxSpeed;     // "MaxSpeed"
    GameValue* acceleration; // "Acceleration"
    GameValue* turning;      // "Turning"
};

// Seconds.
struct KartBoostTimings {
    GameValue* duration;
    GameValue* blendInDuration;
    GameValue* blendOutDuration;
    GameValue* fullThrottleDuration;
};

struct KartToKartResponse {
    GameValue* responseSpeed;
    GameValue* responseSpeedMax;
    GameValue* attackerResponseWeighting;
    GameValue* responseYaw;
    GameValue* responseYawMax;
    GameValue* attackerResponseYawWeighting;
};

// The modifier records of "kart_modifiers" (type "modifier"), in binding order.
enum KartModifierKind : uint32_t {
    KART_MODIFIER_BOOST_MEDIUM,
    KART_MODIFIER_BOOST_SHORT,
    KART_MODIFIER_BOOST_LONG,
    KART_MODIFIER_BOOST_TINY,
    KART_MODIFIER_BOOST_STARTLINE,
    KART_MODIFIER_SLIPSTREAM,
    KART_MODIFIER_DAMAGE_MINOR,
    KART_MODIFIER_DAMAGE_MAJOR,
    KART_MODIFIER_ROUGH_GROUND,
    KART_MODIFIER_OFFROAD_TEAMMODIFIER,
    KART_MODIFIER_POWERUP_HITREACTION,
    KART_MODIFIER_POWERUP_HITREACTION_BUBBLED,
    KART_MODIFIER_IN_BUBBLE,
    KART_MODIFIER_WHEEL_SPIN_START, // bound after the single keys
    KART_MODIFIER_HAZARD_SLOWER,
    KART_MODIFIER_COUNT
};

// The boost timing records: "short", "medium", "long", "tiny" of "kart_boost" and "boost" of
// "kart_boost.startline".
enum KartBoostKind : uint32_t {
    KART_BOOST_SHORT,
    KART_BOOST_MEDIUM,
    KART_BOOST_LONG,
    KART_BOOST_TINY,
    KART_BOOST_STARTLINE,
    KART_BOOST_COUNT
};

// Values of the "kart.150cc" record, whatever the race's class.
enum KartClassValue : uint32_t {
    KART_150_MAXIMUM_SPEED_FORWARDS, // the reference top speed of the boost rules
    KART_150_GROUND_UP_FORCE_SPRING_DAMPING,
    KART_150_GROUND_UP_FORCE_SPRING_STIFFNESS,
    KART_150_IN_AIR_TURN_RATE,
    KART_150_IN_AIR_SIDEWAYS_FORCE,
    KART_150_KART_IDLE_RPMS,
    KART_150_GEAR_CHANGE_UP_SPEED,   // float list
    KART_150_GEAR_CHANGE_DOWN_SPEED, // float list
    KART_150_GEAR_CHANGE_UP_RPM,     // unsigned list
    KART_150_GEAR_CHANGE_DOWN_RPM,   // unsigned list
    KART_150_COUNT
};

// The single keys, by their full dotted names (kartGlobalKeyName), in binding order.
enum KartGlobalKey : uint32_t {
    KG_K2K_RESPONSE_SPEED_DROPOFF,
    KG_K2K_RELATIVE_SPEED_COLLISION_MODIFIER, // graph
    KG_K2K_CURRENT_SPEED_COLLISION_MODIFIER,  // graph
    KG_K2K_MAXIMUM_SPEED_FOR_RELATIVE_GRAPH,
    KG_K2K_MAX_SPEED_FOR_CURRENT_SPEED_COLLISION_MODIFIER,
    KG_K2K_IMPACT_COOLDOWN_TIMER,
    KG_K2K_MIN_IMPACT_IMPULSE,
    KG_K2P_HIT_REACTION_MODIFIER_ACTIVE_TIME,
    KG_K2P_DISABLE_POWERUP_USE_TIMER,
    KG_K2P_HIT_REACTION_MODIFIER_ACTIVE_TIME_BUBBLED,
    KG_K2P_DISABLE_POWERUP_USE_TIMER_BUBBLED,
    KG_K2W_XZ_IMPACT_MULTIPLIER,
    KG_K2W_IMPACT_COOLDOWN_TIMER,
    KG_K2W_MINIMUM_IMPULSE,
    KG_K2W_XZ_IMPACT_TO_SPEED,
    KG_MINIMUM_IMPULSE_FOR_RUMBLE,
    KG_MINIMUM_IMPULSE_FOR_VFX,
    KG_IMPULSE_VFX_COOLDOWN_TIME,
    KG_SLOWDOWN_ATTACKER,
    KG_SLOWDOWN_ATTACKER_GRAPH, // graph
    KG_SLOWDOWN_DEFENDER,
    KG_SLOWDOWN_DEFENDER_GRAPH, // graph
    KG_SLOWDOWN_DEFENDER_MIN_SPEED,
    KG_SLOWDOWN_ATTACKER_MIN_SPEED,
    KG_INAIR_TEST_AHEAD_FOR_GROUND_TIME,
    KG_INAIR_NUM_TEST_STEPS,
    KG_INAIR_FALLING_ANGLE_ORIENTATION_TIME,
    KG_INAIR_LANDING_TIME_OFFSET,
    KG_INAIR_UP_SPEED_TO_CONSIDER_FALLING,
    KG_SPLINEJUMP_MAX_LATERAL_DISTANCE,
    KG_SPLINEJUMP_LATERAL_SPEED,
    KG_SPLINEJUMP_LATERAL_SPEED_DISTANCE_FADEOFF, // graph
    KG_PHYSICS_EXTREME_ELEMENTS_MIN_SPEED,
    KG_PHYSICS_MINIMUM_SURFACE_HEIGHT,
    KG_PHYSICS_WHEEL_FLOOR_TEST_START_OFFSET,
    KG_PHYSICS_WHEEL_FLOOR_TEST_LENGTH,
    KG_GEOMETRY_OFFSET_X,
    KG_GEOMETRY_OFFSET_Y,
    KG_GEOMETRY_OFFSET_Z,
    KG_GEOMETRY_ROTATION_X,
    KG_GEOMETRY_ROTATION_Y,
    KG_GEOMETRY_ROTATION_Z,
    KG_GEOMETRY_RADIUS,
    KG_GEOMETRY_RADIUS_BACK,
    KG_GEOMETRY_HALF_LENGTH,
    KG_ICE_ACCELERATION_MULT_NO_GRIP,
    KG_ICE_VELOCITY_SLIDE_AMOUNT_NO_GRIP,
    KG_SUSPENSION_SPRING_DAMPING,
    KG_SUSPENSION_SPRING_STIFFNESS,
    KG_BOOST_ANIMATION_START_COOLDOWN,
    KG_JUMP_TIME_IN_AIR_SHORT_BOOST,
    KG_JUMP_TIME_IN_AIR_MEDIUM_BOOST,
    KG_JUMP_TIME_IN_AIR_LONG_BOOST,
    KG_JUMP_PRESS_THROTTLE_ON_LANDING_WINDOW,
    KG_JUMP_MINIMUM_TIME_IN_AIR,
    KG_STARTLINE_MAX_BOOST_REVS,
    KG_STARTLINE_REV_SPEED_ACCELERATION,
    KG_STARTLINE_REV_SPEED_DECELERATION,
    KG_STARTLINE_BOOST_WINDOW_AFTER_GO,
    KG_STARTLINE_BOOST_WINDOW_BEFORE_GO,
    KG_MAX_SPEED_FOR_GRAPHS,
    KG_CAMERA_IN_AIR_PITCH_ANGLE_LIMIT_LOWER,
    KG_CAMERA_IN_AIR_PITCH_ANGLE_LIMIT_UPPER,
    KG_CAMERA_IN_AIR_TO_GROUND_ORIENTATION_BLEND_TIME,
    KG_AUDIO_KERS_RPM_SPIKE,
    KG_AUDIO_KERS_SPIKE_LENGTH,
    KG_AUDIO_KERS_SPIKE_MID_POINT,
    KG_WRONG_WAY_GHOST_TIME,
    KG_BOOST_GHOST_SHORT_TIME,
    KG_BOOST_GHOST_MEDIUM_TIME,
    KG_BOOST_GHOST_LONG_TIME,
    KG_SLIPSTREAM_MASTER_LEVEL1_TIME,
    KG_SLIPSTREAM_MASTER_LEVEL2_TIME,
    KG_SLIPSTREAM_MASTER_LEVEL3_TIME,
    KG_PICKUP_BONANZA_HOLD_TIME,
    KG_BLUE_BUBBLE_AIM_ASSIST_HOLD_TIME,
    KG_INFINITE_KERS_TIME,
    KG_JOYPAD_RACINGLINE_ACCELERATOR_AMOUNT,
    KG_HAZARD_MINIMUM_SLOW_TIME,
    KG_WHEEL_SPIN_START_MINIMUM_SLOW_TIME,
    KG_ANIM_HARD_HIT_THRESHOLD,
    KG_ANIM_MEDIUM_HIT_THRESHOLD,
    KG_RAIN_ACCEL_MULT,
    KG_RAIN_VELOCITY_SLIDE_AMOUNT,
    KG_IDLE_TIME,
    KG_SLIPSTREAM_NORMAL_COLOUR, // colour
    KG_SLIPSTREAM_LEVEL_ONE_COLOUR,
    KG_SLIPSTREAM_LEVEL_TWO_COLOUR,
    KG_SLIPSTREAM_LEVEL_THREE_COLOUR,
    KG_NORMAL_GRIP_SURFACE_GRIP,
    KG_NORMAL_GRIP_ACCEL_MULT,
    KG_NORMAL_GRIP_VELOCITY_SLIDE_AMOUNT,
    KG_BOOST_GRIP_SURFACE_GRIP,
    KG_BOOST_GRIP_ACCEL_MULT,
    KG_BOOST_GRIP_VELOCITY_SLIDE_AMOUNT,
    KG_DAMAGE_PER_STATE,
    KG_NETWORK_KICKING_IDLE_TIME,
    KG_TEAM_MODIFIERS_DEBUG_SET, // flag, a one-shot trigger
    KG_TEAM_MODIFIERS_DEBUG_MODIFIER,
    KG_COUNT
};

class KartGlobalValues {
public:
    // Binds everything the first time (the "kart.150cc" values from the record handlingName);
    // later calls do nothing until a new database replaces the one bound.
    void bindOnce(const char* handlingName);
    bool isBound() const { return bound; }
    // Forgets every handle, so the next bind takes the values again. For a database that goes
    // away (shutdown, tests): handles die with their database.
    void unbind();

    // Each read is 0 when absent, and for handles of a database that has shut down since the bind.
    float get(KartGlobalKey key) const;             // a number, 0 when absent
    float graph(KartGlobalKey key, float x) const;  // a curve at x in [0, 1], 0 when absent
    float getClassValue(KartClassValue value) const;
    const GameValue* getHandle(KartGlobalKey key) const { return keys[key]; }
    const GameValue* getClassHandle(KartClassValue value) const { return classValues[value]; }
    const KartModifierValues& getModifier(KartModifierKind kind) const { return modifiers[kind]; }
    const KartBoostTimings& getBoostTimings(KartBoostKind kind) const { return boostTimings[kind]; }
    const KartToKartResponse& getKartToKartResponse() const { return response; }

private:
    GameValue* classValues[KART_150_COUNT] = {};
    KartModifierValues modifiers[KART_MODIFIER_COUNT] = {};
    KartToKartResponse response = {};
    KartBoostTimings boostTimings[KART_BOOST_COUNT] = {};
    GameValue* keys[KG_COUNT] = {};
    bool isCurrent() const;
    bool bound = false;
    uint32_t boundGeneration = 0; // the database the handles came from
};

KartGlobalValues& kartGlobalValues(); // the process's one set
const char* kartGlobalKeyName(KartGlobalKey key);

} // namespace game
