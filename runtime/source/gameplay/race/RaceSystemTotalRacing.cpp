// The Total Racing rules.
#include "gameplay/race/RaceSystemTotalRacing.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

namespace game {

// Turns awarded badges into Total Racing points. A badge message is looked up in the cached badge
// values, dropped if it was earned against a team mate, and then scaled by the multiplier for the
// player's race position. The score is added for every player who qualifies, but the messages and
// the sound cue follow only for a local human who gained at least one point. The value pointers
// are refreshed in onGameValuesChanged, and messages arrive only between activate and deactivate.
const qevo::QeObjectTypeInfo RaceSystemTotalRacing::typeInfo("RaceSystemTotalRacing", "RaceSystemTotalRacing", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemTotalRacing::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* RaceSystemTotalRacing::getType() const
{
    return &typeInfo;
}

RaceSystemTotalRacing::~RaceSystemTotalRacing()
{
    cancelSubscription();
}

RaceSystemTotalRacing::RaceSystemTotalRacing()
{
    // Bound once for the object's lifetime; activate and cancelSubscription only add the record to
    // the bus and take it off.
    awardBadge.bind<RaceSystemTotalRacing, &RaceSystemTotalRacing::onAwardBadgeMessage>(this);
}

qevo::QEerrno RaceSystemTotalRacing::shutdown()
{
    cancelSubscription();
    return qevo::QE_OK;
}

void RaceSystemTotalRacing::onGameValuesChanged()
{
    multipliers = getGameValue("total_racing.total_racing.points_multiplier");
    lastPlaceDistance = getGameValue("kart_global.race.12th_pos_min_distance_to_score");
    GameValueCollection badges("unlocks.unlockables.Badge", "Badge");
    const int count = badges.getCount();
    // Badges beyond the collection's count are set to null, so no pointer from an earlier set of
    // values stays behind.
    for (uint32_t i = 0; i < kBadges; ++i)
        badgePoints[i] = int(i) < count ? badges.getRecord(int(i)).findValue("exhibition_points") : nullptr;
}

void RaceSystemTotalRacing::activate()
{
    // Keeps a repeated activate from subscribing the same record twice.
    cancelSubscription();
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe("AWARDBADGE", &awardBadge);
}

void RaceSystemTotalRacing::deactivate()
{
    cancelSubscription();
}

void RaceSystemTotalRacing::cancelSubscription()
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus != nullptr && awardBadge.id != 0)
        bus->unsubscribe(awardBadge.id, &awardBadge);
    awardBadge.id = 0;
}

int32_t RaceSystemTotalRacing::getBadgePoints(uint32_t badge) const
{
    // An unknown badge is worth 0, which awardPoints drops at once.
    return badge < kBadges ? raceModeInt(badgePoints[badge]) : 0;
}

void RaceSystemTotalRacing::onAwardBadgeMessage(const GameMessageHeader* record)
{
    if (const AwardBadgeMessage* award = messageAs<AwardBadgeMessage>(record))
        onBadgeAwarded(award->player, uint32_t(award->target), uint32_t(award->badge));
}

void RaceSystemTotalRacing::onBadgeAwarded(Player* player, uint32_t otherPlayer, uint32_t badge)
{
    if (player == nullptr)
        return;
    // The special badge skips the team check. So does a target outside the kart slots; a negative
    // one becomes a huge number in the unsigned conversion and fails this test too.
    if (badge != kSpecialBadge && otherPlayer < kKarts) {
        const Player* other = getPlayerAt(otherPlayer);
        const PlayerRaceData* mine = player->raceData;
        const PlayerRaceData* theirs = other != nullptr ? other->raceData : nullptr;
        // The test for 0 or more matters: without teams both indices are -1 and would otherwise
        // count as the same team.
        if (mine != nullptr && theirs != nullptr && mine->teamIndex >= 0 && mine->teamIndex == theirs->teamIndex)
            return;
    }
    awardPoints(*player, getBadgePoints(badge));
}

// The last kart scores only while the eleventh is no further ahead than the configured distance.
bool RaceSystemTotalRacing::lastKartMayScore(const Player& player) const
{
    const float limit = raceModeFloat(lastPlaceDistance);
    // Written as a negation so that a NaN limit is refused along with zero and negative ones.
    if (!(limit > 0.0f))
        return false;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        const Player* ahead = getPlayerAt(slot);
        if (ahead == nullptr || ahead->raceData == nullptr || ahead->raceData->racePosition != kLastPosition - 1)
            continue;
        // A NaN gap never lets the last kart score.
        return ahead->raceData->raceDistance - player.raceData->raceDistance <= limit;
    }
    // Nobody holds the place ahead, so there is no gap to measure and the last kart may score.
    return true;
}

void RaceSystemTotalRacing::awardPoints(Player& player, int32_t exhibitionPoints)
{
    PlayerRaceData* data = player.raceData;
    // A finished player's score is closed; badges that come in afterwards add nothing.
    if (exhibitionPoints == 0 || data == nullptr || data->finished != 0)
        return;
    if (data->racePosition == kLastPosition && !lastKartMayScore(player))
        return;
    const float factor = raceModeListItem(multipliers, data->racePosition);
    // The conversion cuts off the fraction: 25 points at a factor of 1.5 make 37.5 and score 37.
    const int32_t points = int32_t(float(exhibitionPoints) * factor);
    addScore(player, points);
    if (!isLocalHuman(player) || points < 1)
        return;
    ScoreIncreaseMessage increase{};
    increase.player = &player;
    increase.points = points;
    sendGameMessage(&increase.header, "SCOREINCREASE", sizeof(increase));
    playCue(player, kScoreCue, kScoreCueValue);
    // Carries the factor and the unscaled badge points as well as the result, so the receiver can
    // show how the points came about.
    TotalRacingPointsMessage shown{};
    shown.player = &player;
    shown.racePosition = data->racePosition;
    shown.factor = factor;
    shown.badgePoints = exhibitionPoints;
    shown.points = points;
    sendGameMessage(&shown.header, "OSDTOTALRACINGPOINTS", sizeof(shown));
}

} // namespace game
