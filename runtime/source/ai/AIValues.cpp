// The AI's tuning blocks: their keys, in the tuning's order, and the readers' fallbacks.
#include "ai/AIValues.h"

#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"

#include <cstdio>

namespace game {

// Binds named game values to fixed arrays of references and reads them back through typed
// accessors. Each block has a keyName function that turns a reference's index into its key, and
// its load passes that function to loadBlock, which binds index by index. The key tables must
// therefore keep the order of the header's enums, since the getters index the same arrays by enum.
// Reads fetch the payload from the handle each time and give 0 for a missing or unfitting one;
// some getters first test isBound and return another default.
void AIValueRef::bind(const char* key)
{
    value = getGameValue(key);
}

float AIValueRef::scalar() const
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr)
        return 0.0f;
    // Read from the payload in hand: asInt and asFloat would load it and ask its type again.
    switch (payload->getType()) {
    case GAME_VALUE_FLOAT:
        return static_cast<const GameValueFloat*>(payload)->value;
    case GAME_VALUE_INT:
        return float(static_cast<const GameValueInt*>(payload)->value);
    default:
        return 0.0f;
    }
}

// A checked downcast: the pointer comes back only when the payload's type is exactly `type`, so
// callers need a single null test before using it as a list or graph.
static GameValueRef* listOf(const GameValue* value, int type)
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    return payload != nullptr && payload->getType() == type ? static_cast<GameValueRef*>(payload) : nullptr;
}

float AIValueRef::curve(float t) const
{
    GameValueRef* graph = listOf(value, GAME_VALUE_GRAPH);
    return graph != nullptr ? graph->evaluate(t) : 0.0f;
}

uint32_t AIValueRef::arrayAt(uint32_t i) const
{
    GameValueRef* list = listOf(value, GAME_VALUE_INT_LIST);
    return list != nullptr ? list->getArrayAt(i) : 0u;
}

uint32_t AIValueRef::arraySize() const
{
    GameValueRef* list = listOf(value, GAME_VALUE_INT_LIST);
    return list != nullptr ? list->getArray().size() : 0u;
}

// Tries a float list, then a graph, then a lone scalar standing in for a list of one: a scalar of
// 0.5 gives 0.5 at item 0 and 0 at item 1. A list or graph that is found ends the search, whatever
// `i` is.
float AIValueRef::listAt(uint32_t i) const
{
    GameValueRef* list = listOf(value, GAME_VALUE_FLOAT_LIST);
    if (list == nullptr)
        list = listOf(value, GAME_VALUE_GRAPH);
    if (list != nullptr)
        return list->getVectorAt(i);
    return i == 0 ? scalar() : 0.0f;
}

namespace {

// Binds every reference of a block by its key; nothing while the database is not ready.
void loadBlock(AIValueRef* refs, uint32_t count, AIValueKeyName keyName)
{
    // Leaves the references as they were, so unbound ones stay null and keep their fallbacks until
    // load is called again with the database ready.
    if (!isGameValueDatabaseReady())
        return;
    char key[96];
    // A false from keyName ends the loop rather than skipping one entry, so a key too long for the
    // buffer would leave the rest of the block unbound.
    for (uint32_t i = 0; i < count && keyName(i, key, sizeof(key)); ++i)
        refs[i].bind(key);
}

// snprintf returns the length the full text needs without its terminator, so a result equal to
// `bytes` already means truncation: with 96 bytes, 95 characters pass and 96 fail. A format may
// take at most the two strings handed over.
bool formatKey(char* out, uint32_t bytes, const char* format, const char* a, const char* b = "")
{
    const int written = std::snprintf(out, bytes, format, a, b);
    return written > 0 && uint32_t(written) < bytes;
}

// Must follow the Ability enum entry for entry, because `at` picks the curve by enum value while
// binding goes by position in this table.
const char* const kAbilityNames[AIWorldAbilities::kAbilityCount] = {
    "handling", "racing_lines", "starting", "shortcuts", "pickup_collection", "pickup_lobt", "pickup_targeting",
    "pickup_defensive", "pitting", "racemode_trophy", "racemode_gates", "racemode_corners", "racemode_paint",
    "racemode_refuel", "racemode_total", "racemode_elimination"};

// Fields a group does not fill are null, and the first null marks its end. A group with all eight
// has no such mark, so a scan must also stop at 8.
struct AvoidanceGroupKeys {
    const char* group;
    const char* fields[8];
};
// The running sum of the field counts must match the Group enum: boost_jump's 7 fields put gates
// at 7, gates' 8 put hats at 15, and so on to offset_angles at 82, whose 3 fields bring the total
// to 85. A field added to one group moves the start of every later one.
const AvoidanceGroupKeys kAvoidanceGroups[] = {
    {"boost_jump", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "min_radius", "max_radius"}},
    {"gates", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "min_radius", "max_radius",
               "multiplier_distance_sqr"}},
    {"hats", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "min_radius", "max_radius"}},
    {"hazards", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "radius_extension", "offset",
                 "radius_multiplier"}},
    {"karts", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "radius", "radius_extension"}},
    {"obstacles", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "radius_extension"}},
    {"pickups", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "min_radius", "max_radius"}},
    {"self", {"radius", "force_distance", "time_horizon"}},
    {"track_extents", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "radius",
                       "radius_extension", "epsilon"}},
    {"traps", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "radius", "radius_extension"}},
    {"trophies", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "min_radius", "max_radius"}},
    {"unwanted_pickups", {"range_sqr", "max_response", "sensitivity", "flexibility", "priority", "radius",
                          "radius_extension"}},
    {"offset_angles", {"repel", "sensitive", "attract"}},
};

// The first nine entries are three runs of three, in class order, because the per-class getters
// add 0 to 2 to the run's first index. The entry without a suffix serves class 0.
const char* const kDifficultyKeys[AIDifficultyValues::kCount] = {
    "ai.dds.scoring", "ai.dds.scoring_100", "ai.dds.scoring_150", "ai.dds.allocation_offset",
    "ai.dds.allocation_offset_100", "ai.dds.allocation_offset_150", "ai.dds.allocation_spread",
    "ai.dds.allocation_spread_100", "ai.dds.allocation_spread_150", "ai.dds.powerup_hit", "ai.dds.ability_modifier",
    "ai.dds.career_trophy_ratio", "ai.dds.career_inc_requirement", "ai.dds.career_percent_inc",
    "ai.dds.career_modifier_clamp", "ai.dds.restart_modifier", "ai.dds.player_global_cap",
    "ai.dds.no_powerups_modifier"};

const char* const kTuningClasses[AISteeringTuning::kClasses] = {"50cc", "100cc", "150cc"};
// One list serves all three classes and must keep the order of AISteeringTuningRecord::Field, by
// which `get` reads the bound references.
const char* const kTuningNames[AISteeringTuningRecord::kCount] = {
    "scale_throttle", "scale_steering", "max_steering_input", "threshold_braking", "threshold_full_brakes",
    "offpath_distance", "offpath_distance_max", "prediction_distance", "prediction_distance_max",
    "prediction_distance_modifier", "prediction_distance_offpath_modifier", "steering_distance_min",
    "steering_distance_max", "steering_distance_modifier", "steering_distance_wet_modifier",
    "steering_distance_offpath_modifier", "steering_distance_offpath_max", "min_corner_angle",
    "min_corner_angle_speed", "max_corner_angle", "max_corner_angle_speed", "min_wet_corner_angle",
    "min_wet_corner_angle_speed", "max_wet_corner_angle", "max_wet_corner_angle_speed", "race_speed_target",
    "race_speed_blend", "pid_gain_proportional", "pid_gain_integral", "pid_gain_derivative",
    "pid_limit_proportional", "pid_limit_integral", "pid_limit_derivative", "pid_limit_output",
    "pid_boost_gain_proportional", "pid_boost_gain_integral", "pid_boost_gain_derivative",
    "pid_boost_limit_proportional", "pid_boost_limit_integral", "pid_boost_limit_derivative",
    "pid_boost_limit_output", "max_speed_modifier", "turn_speed_modifier", "acceleration_modifier",
    "boost_turn_speed_modifier", "spline_jump_integral_time", "spline_jump_derivative_time", "spline_jump_gain",
    "counter_min_speed", "counter_max_speed", "counter_min_drift_angle", "counter_max_drift_angle",
    "counter_path_accuracy", "counter_max_steering_angle"};

// The power-up kinds with references of their own, in kind order (the triples left out).
const char* const kPowerupNames[AIPowerupUsageValues::kOwnKinds] = {
    "ricochet_projectile", "homing_projectile", "energy_projectile", "safety_car", "oil_slick", "kers",
    "wet_weather", "balloon", "shockwave", "DRS", "ECM", "PositionAdvance", "RainCloud", "bottlerocket"};
// In the order of the Level enum, which `level` adds to a kind's first reference.
const char* const kLevelNames[AIPowerupUsageValues::kLevels] = {"starting", "threshold", "min", "max"};

// In the order of the Value enum, with the band modifiers last, as the fallback in `get` relies on
// that.
const char* const kPackKeys[AIPackManagerValues::kCount] = {
    "ai.pack_manager.forward_band", "ai.pack_manager.rear_band", "ai.pack_manager.forward_band_modifier",
    "ai.pack_manager.rear_band_modifier", "ai.pack_manager.powerup_hit_limit", "ai.pack_manager.powerup_hit_timer",
    "ai.pack_manager.pit_timer", "ai.pack_manager.band_modifier_0", "ai.pack_manager.band_modifier_25",
    "ai.pack_manager.band_modifier_75"};

} // namespace

bool AIWorldAbilities::keyName(uint32_t index, char* out, uint32_t bytes)
{
    if (index < kAbilityCount)
        return formatKey(out, bytes, "ai.abilities.%s%s", kAbilityNames[index]);
    // The two scalars take the indices right after the 16 curves, 16 and 17, where needfuelOffset
    // and needfuelSpread read them.
    if (index == kAbilityCount)
        return formatKey(out, bytes, "%s%s", "ai.dds.needfuel_offset");
    if (index == kAbilityCount + 1)
        return formatKey(out, bytes, "%s%s", "ai.dds.needfuel_spread");
    return false;
}

void AIWorldAbilities::load()
{
    loadBlock(refs, kCount, &keyName);
}

// Walks the groups, keeping in `first` the index of the current group's first field. For index 9,
// boost_jump covers 0 to 6 and is passed, `first` becomes 7, and gates covers 7 to 14, so field 2
// gives "ai_dev.avoidance.gates.sensitivity".
bool AIAvoidanceValues::keyName(uint32_t index, char* out, uint32_t bytes)
{
    uint32_t first = 0;
    for (const AvoidanceGroupKeys& group : kAvoidanceGroups) {
        uint32_t fields = 0;
        while (fields < 8 && group.fields[fields] != nullptr)
            ++fields;
        if (index < first + fields)
            return formatKey(out, bytes, "ai_dev.avoidance.%s.%s", group.group, group.fields[index - first]);
        first += fields;
    }
    return false;
}

void AIAvoidanceValues::load()
{
    loadBlock(refs, kCount, &keyName);
}

bool AIDifficultyValues::keyName(uint32_t index, char* out, uint32_t bytes)
{
    return index < kCount && formatKey(out, bytes, "%s%s", kDifficultyKeys[index]);
}

void AIDifficultyValues::load()
{
    loadBlock(refs, kCount, &keyName);
}

// The fallback depends on the handle, not on the data: a cap that is bound but has no payload
// reads 0, not 100.
float AIDifficultyValues::playerGlobalCap() const
{
    return refs[kPlayerGlobalCap].isBound() ? refs[kPlayerGlobalCap].scalar() : 100.0f;
}

float AIDifficultyValues::noPowerupsModifier() const
{
    return refs[kNoPowerupsModifier].isBound() ? refs[kNoPowerupsModifier].scalar() : 1.0f;
}

bool AISteeringTuning::keyName(uint32_t index, char* out, uint32_t bytes)
{
    if (index >= kCount)
        return false;
    // The index runs through all 54 fields of one class before the next class: 60 gives class 1
    // and field 6, so "ai_dev.tuning.100cc.offpath_distance_max".
    const uint32_t kartClass = index / AISteeringTuningRecord::kCount;
    const uint32_t field = index % AISteeringTuningRecord::kCount;
    return formatKey(out, bytes, "ai_dev.tuning.%s.%s", kTuningClasses[kartClass], kTuningNames[field]);
}

void AISteeringTuning::load()
{
    // The records are consecutive in the tuning's order, so one pass over the keys binds all three.
    static_assert(sizeof(records) == sizeof(AIValueRef) * kCount, "records hold only their references");
    loadBlock(records[0].refs, kCount, &keyName);
}

// Maps 18 kinds onto 14 sets of references. Kinds 7 to 10 borrow sets 0, 1, 5 and 4, and from 11
// on the set is the kind less 4, so 12 reads set 8. There is no range check here; `kind` must be
// below kKinds, which `level` tests before calling.
uint32_t AIPowerupUsageValues::ownKind(uint32_t kind)
{
    static const uint8_t kOwn[kKinds] = {0, 1, 2, 3, 4, 5, 6, 0, 1, 5, 4, 7, 8, 9, 10, 11, 12, 13};
    return kOwn[kind];
}

bool AIPowerupUsageValues::keyName(uint32_t index, char* out, uint32_t bytes)
{
    if (index == 0)
        return formatKey(out, bytes, "%s%s", "ai.peal.interval");
    if (index == 1)
        return formatKey(out, bytes, "%s%s", "ai.peal.dump");
    if (index >= kCount)
        return false;
    // The 2 skips interval and dump, and each kind then takes four indices: 25 becomes 23, which
    // is kind 5 and level 3, so "ai.peal.kers.max".
    const uint32_t own = (index - 2) / kLevels;
    return formatKey(out, bytes, "ai.peal.%s.%s", kPowerupNames[own], kLevelNames[(index - 2) % kLevels]);
}

void AIPowerupUsageValues::load()
{
    loadBlock(refs, kCount, &keyName);
}

float AIPowerupUsageValues::interval() const
{
    return refs[0].isBound() ? refs[0].scalar() : 5.0f;
}

float AIPowerupUsageValues::dump() const
{
    return refs[1].isBound() ? refs[1].scalar() : 0.5f;
}

float AIPowerupUsageValues::level(uint32_t kind, Level which) const
{
    static const float kFallback[kLevels] = {0.0f, 50.0f, 0.0f, 10.0f};
    if (kind >= kKinds || which >= kLevels)
        return 0.0f;
    // Must mirror the layout in keyName. Kind 9 at kThreshold uses set 5, so it reads refs[2 + 5 *
    // 4 + 1], which is refs[23], and gives 50 when that was never bound.
    const AIValueRef& ref = refs[2 + ownKind(kind) * kLevels + which];
    return ref.isBound() ? ref.scalar() : kFallback[which];
}

bool AIPackManagerValues::keyName(uint32_t index, char* out, uint32_t bytes)
{
    return index < kCount && formatKey(out, bytes, "%s%s", kPackKeys[index]);
}

void AIPackManagerValues::load()
{
    loadBlock(refs, kCount, &keyName);
}

float AIPackManagerValues::get(Value which) const
{
    if (which >= kCount)
        return 0.0f;
    // The comparison works because the three band modifiers end the enum; a value added after them
    // would also fall back to 1.
    if (!refs[which].isBound())
        return which >= kBandModifier0 ? 1.0f : 0.0f;
    return refs[which].scalar();
}

} // namespace game
