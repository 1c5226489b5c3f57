// The handle tables are plain globals: the binders overwrite them whole on every values change,
// and handles stay valid for the database's life.
#include "gameplay/race/RaceModeValues.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"

namespace game {

// Looks up the game values that tune two scoring modes and keeps the handles in two static tables.
// Each bind function fills its table by key name, and the matching accessor returns a reference to
// that same table, so a later bind shows through references already held. Before the first bind
// the handles are null, because static storage starts zeroed.
static const char* const kTwelfthPlaceKey = "kart_global.race.12th_pos_min_distance_to_score";

// Position matters: entry i names values[i], so "drop_height" at index 3 fills values[3].
// Reordering the list changes what each index means to code that reads the table.
const char* const kCatchTheTrophyKeys[CatchTheTrophyValueHandles::kCount] = {
    "transition_times.collected",       "transition_times.dropped", "transition_times.spawning",
    "drop_height",                      "transition_times.dying",   "dropped_trophy_life",
    "normal_trophy_life",               "transition_times.collection_dying",
    "offset.x",                         "offset.y",                 "offset.z",
    "offset.scale",                     "despawn_flash.flash_time", "despawn_flash.flash_frequency",
    "despawn_flash.flash_frequency_multiplier",
};

static GatesValueHandles s_gates;
static CatchTheTrophyValueHandles s_catchTheTrophy;

GatesValueHandles& gatesValues()
{
    return s_gates;
}

CatchTheTrophyValueHandles& catchTheTrophyValues()
{
    return s_catchTheTrophy;
}

void bindGatesValues()
{
    GatesValueHandles& g = s_gates;
    g.inactiveOffset = getGameValue("gates.inactiveOffset");
    g.pointAllocation = getGameValue("gates.pointAllocation");
    for (int i = 0; i < 3; ++i) {
        char key[64];
        qevo::qeStringFormat(key, sizeof(key), "gates.colours.colour_%i", i);
        g.colours[i] = getGameValue(key);
    }
    g.activationTime = getGameValue("gates.gate_activation_time");
    g.initialStageIncreaseTime = getGameValue("gates.initial_gate_stage_increase_time");
    g.stageIncreaseTime = getGameValue("gates.gate_stage_increase_time");
    g.minimumTimeBetweenGates = getGameValue("gates.minimum_time_between_gates");
    g.pointsForStar = getGameValue("gates.star.pointsForStar");
    g.starsUseMultiplier = getGameValue("gates.star.starsUseMultiplier");
    g.twelfthPlaceScoringDistance = getGameValue(kTwelfthPlaceKey);
}

void bindCatchTheTrophyValues()
{
    for (uint32_t i = 0; i < CatchTheTrophyValueHandles::kCount; ++i) {
        char key[128];
        // Index 8 gives "catch_the_trophy.race_mode_values.offset.x". The longest key comes to 74
        // characters, well within the buffer; a longer entry has to fit as well.
        qevo::qeStringFormat(key, sizeof(key), "catch_the_trophy.race_mode_values.%s", kCatchTheTrophyKeys[i]);
        s_catchTheTrophy.values[i] = getGameValue(key);
    }
    // Both tables fetch this same key, so a change to the value reaches both modes.
    s_catchTheTrophy.twelfthPlaceScoringDistance = getGameValue(kTwelfthPlaceKey);
}

const char* pointsToWinKey(int32_t raceMode)
{
    static const char* const keys[4] = {
        "catch_the_trophy.default_points_limit.default_points_to_win",
        "pole_position_rules.score_end_condition.score_win_limit",
        "gates.default_points_limit.default_points_to_win",
        "total_racing.default_points_limit.default_points_to_win",
    };
    // The range test guards the subtraction: mode 3 reads keys[0] and mode 6 reads keys[3].
    return raceMode >= 3 && raceMode <= 6 ? keys[raceMode - 3] : nullptr;
}

} // namespace game
