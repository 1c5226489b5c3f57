// The tuning handles of the Gates and Catch The Trophy rules, fetched once per values-changed
// notification into process-wide tables, and the points-to-win keys of the scoring race modes.
// A missing value gives a handle without payload, which reads as 0. Update thread only.
#pragma once
#include <cstdint>

namespace game {

struct GameValue;

struct GatesValueHandles {
    GameValue* inactiveOffset;
    GameValue* pointAllocation;
    GameValue* colours[3];
    GameValue* activationTime;
    GameValue* initialStageIncreaseTime;
    GameValue* stageIncreaseTime;
    GameValue* minimumTimeBetweenGates;
    GameValue* pointsForStar;
    GameValue* starsUseMultiplier;
    GameValue* twelfthPlaceScoringDistance;
};

struct CatchTheTrophyValueHandles {
    static constexpr uint32_t kCount = 15;
    GameValue* values[kCount]; // in the order of kCatchTheTrophyKeys
    GameValue* twelfthPlaceScoringDistance;
};

// The keys under "catch_the_trophy.race_mode_values." in table order.
extern const char* const kCatchTheTrophyKeys[CatchTheTrophyValueHandles::kCount];

GatesValueHandles& gatesValues();
CatchTheTrophyValueHandles& catchTheTrophyValues();
void bindGatesValues();
void bindCatchTheTrophyValues();

// The points-to-win key of race modes 3 to 6; null for the others.
const char* pointsToWinKey(int32_t raceMode);

} // namespace game
