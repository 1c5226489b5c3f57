// The Total Racing rules: a badge earned in the race ("AWARDBADGE", sent by the badge monitors)
// is worth its exhibition points times the multiplier of the player's race position. A badge
// earned against a team-mate pays nothing, and the last kart scores only while it keeps within
// the configured distance of the kart ahead. Update thread only.
#pragma once
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceModeSystem.h"

#include <cstdint>

namespace game {

struct GameValue;

// "OSDTOTALRACINGPOINTS" to the HUD: who scored, at which position, the position's factor, the
// badge's points and the points given.
struct TotalRacingPointsMessage {
    GameMessageHeader header;
    Player* player;
    int32_t racePosition;
    float factor;
    int32_t badgePoints;
    int32_t points;
};

class RaceSystemTotalRacing : public RaceModeSystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemTotal", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kBadges = 64;
    static constexpr uint32_t kScoreCue = 252;
    static constexpr uint32_t kScoreCueValue = 10;
    // The unlock system's special badge pays even against a team-mate.
    static constexpr uint32_t kSpecialBadge = 63;
    static constexpr int32_t kLastPosition = 11;

    RaceSystemTotalRacing();
    ~RaceSystemTotalRacing() override;
    qevo::QEerrno shutdown() override;
    void onGameValuesChanged() override;
    void activate() override;
    void deactivate() override;

    // A badge earned: the team rule, then awardPoints with the badge's exhibition points.
    void onBadgeAwarded(Player* player, uint32_t otherPlayer, uint32_t badge);
    // p exhibition points for `player` at its race position; see the class.
    void awardPoints(Player& player, int32_t exhibitionPoints);
    int32_t getBadgePoints(uint32_t badge) const;

private:
    void onAwardBadgeMessage(const GameMessageHeader* record);
    void cancelSubscription();
    bool lastKartMayScore(const Player& player) const;

    MessageSubscription awardBadge;
    GameValue* multipliers = nullptr;
    GameValue* lastPlaceDistance = nullptr;
    GameValue* badgePoints[kBadges] = {};
};

} // namespace game
