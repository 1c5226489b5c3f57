// What the race's standings ask of the running event structure at the end of a race: whether it
// gives championship points, which of its participants a player is, and the points of a
// participant once its place in this race is recorded. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class Player;

class RaceEventPoints {
public:
    static constexpr int32_t kNoParticipant = -1;

    virtual ~RaceEventPoints() = default;
    virtual bool awardsPoints() const = 0;
    virtual int32_t participantKey(const Player& player) const = 0; // kNoParticipant when none
    // `rank` 0 is the race's winner.
    virtual void recordResult(int32_t participant, int32_t rank) = 0;
    virtual int32_t pointsFor(int32_t participant) const = 0; // this race's points
    virtual int32_t totalFor(int32_t participant) const = 0;  // the events so far, this race's included
};

} // namespace game
