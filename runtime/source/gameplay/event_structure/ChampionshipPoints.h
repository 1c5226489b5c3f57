// The championship points of the running event structure: a race's places are kept in the
// current championship's record (one column per player slot) and scored by the points table
// of finishing places ("championships.PointsForWin"). A structure without a championship, time
// trials and a championship past its last event give none. Update thread only.
#pragma once
#include "gameplay/race/RaceEventPoints.h"

#include <cstdint>

namespace game {

class CustomChampionship;
class GameEventStructureFacade;

class ChampionshipPoints final : public RaceEventPoints {
public:
    static constexpr uint32_t kPlaces = 12;

    explicit ChampionshipPoints(const GameEventStructureFacade& facade) : facade(&facade) {}

    // Points by finishing place, the winner's first; places past `count` score 0.
    void setPointsTable(const int32_t* points, uint32_t count);
    // The table from the game values; kept as it was when they hold none.
    void readPointsTable();
    int32_t pointsForPlace(int32_t place) const; // 0-based

    bool awardsPoints() const override;
    int32_t participantKey(const Player& player) const override;
    void recordResult(int32_t participant, int32_t rank) override;
    int32_t pointsFor(int32_t participant) const override;
    int32_t totalFor(int32_t participant) const override;

private:
    CustomChampionship* championship() const; // the running one with an event to play, or null

    const GameEventStructureFacade* facade;
    int32_t table[kPlaces] = {};
};

} // namespace game
