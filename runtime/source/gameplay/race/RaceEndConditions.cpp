// The eight end conditions. "Finished" is the finished flag of a player's race data; only the
// slots below the player count (at most 12) are looked at.
#include "gameplay/race/RaceEndConditions.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"

namespace game {

using qevo::QeObjectTypeInfo;

// Decides when a player is done and when the race is over. Player conditions return 0 to carry on
// or a non-zero result code, and race conditions return true to end the race; they work from
// player, settings and manager state at the time of the test. The out-of-time condition also keeps
// state of its own: a player-finished message starts its countdown, so it must be activated before
// the first finish and reset before it is used for another race.
const QeObjectTypeInfo IPlayerEndCondition::typeInfo("IPlayerEndCondition", "IPlayerEndCondition");
const QeObjectTypeInfo PlayerEndConditionDeactivated::typeInfo("deactivated", "PlayerEndConditionDeactivated",
                                                               &IPlayerEndCondition::typeInfo);
const QeObjectTypeInfo PlayerEndConditionLapsComplete::typeInfo("lapscomplete", "PlayerEndConditionLapsComplete",
                                                                &IPlayerEndCondition::typeInfo);
const QeObjectTypeInfo PlayerEndConditionScoreLimit::typeInfo("scorelimit", "PlayerEndConditionScoreLimit",
                                                              &IPlayerEndCondition::typeInfo);
const QeObjectTypeInfo IRaceEndCondition::typeInfo("IRaceEndCondition", "IRaceEndCondition");
const QeObjectTypeInfo RaceEndConditionForceFinish::typeInfo("forcefinish", "RaceEndConditionForceFinish",
                                                             &IRaceEndCondition::typeInfo);
const QeObjectTypeInfo RaceEndConditionAllPlayersFinished::typeInfo("playersfinished",
                                                                    "RaceEndConditionAllPlayersFinished",
                                                                    &IRaceEndCondition::typeInfo);
// The first string equals that of the all-players condition, so the second is what tells the two
// apart.
const QeObjectTypeInfo RaceEndConditionOnePlayerFinished::typeInfo("playersfinished",
                                                                   "RaceEndConditionOnePlayerFinished",
                                                                   &IRaceEndCondition::typeInfo);
const QeObjectTypeInfo RaceEndConditionOutOfTime::typeInfo("outoftime", "RaceEndConditionOutOfTime",
                                                           &IRaceEndCondition::typeInfo);
const QeObjectTypeInfo RaceEndConditionLastManStanding::typeInfo("lastmanstanding", "RaceEndConditionLastManStanding",
                                                                 &IRaceEndCondition::typeInfo);

static bool isHumanKind(Player::Kind kind)
{
    return kind == Player::eTypeProfile || kind == Player::eTypeRemote;
}

static bool hasFinished(const Player* player)
{
    // A player without race data counts as not finished.
    return player != nullptr && player->raceData != nullptr && player->raceData->finished != 0;
}

static uint32_t countFinished(const RaceManagerSystem& manager, bool humansOnly)
{
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < manager.getPlayerCount(); ++slot) {
        const Player* player = manager.getPlayer(slot);
        // With `humansOnly` the two AI kinds are left out, whether local or remote.
        if (hasFinished(player) && (!humansOnly || isHumanKind(player->getKind())))
            ++count;
    }
    return count;
}

int32_t PlayerEndConditionDeactivated::test(const Player& player, const RaceSettings&)
{
    const Kart* kart = player.getKart();
    // A player without a kart is treated like one whose kart is deactivated.
    return kart == nullptr || kart->deactivated != 0 ? 2 : 0;
}

int32_t PlayerEndConditionLapsComplete::test(const Player& player, const RaceSettings& settings)
{
    // Zero laps means no lap limit, so this condition then stays at 0.
    if (settings.laps == 0 || player.raceData == nullptr)
        return 0;
    // The lap must pass the limit, not just reach it: with 3 laps set, lap 3 gives 0 and lap 4
    // gives 3.
    return player.raceData->lap > settings.laps ? 3 : 0;
}

int32_t PlayerEndConditionScoreLimit::test(const Player& player, const RaceSettings& settings)
{
    const PlayerRaceData* data = player.raceData;
    if (data == nullptr)
        return 0;
    int32_t score = data->getScore();
    // In team mode the team's total replaces the player's own score, so members of one team meet
    // the limit together. A player without a team scores 0. The index is checked for being
    // negative before the unsigned cast.
    if (teams != nullptr && teams->teamMode != 0) {
        const RaceSystemTeam::Team* team = data->teamIndex >= 0 ? teams->getTeam(uint32_t(data->teamIndex)) : nullptr;
        score = team != nullptr ? team->score : 0;
    }
    // Reaching the limit is enough: with a limit of 10, a score of 10 gives 3.
    return score >= settings.scoreLimit ? 3 : 0;
}

bool RaceEndConditionForceFinish::test(RaceManagerSystem&)
{
    GameValue* value = getGameValue("race_debug.forceFinish");
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr)
        return false;
    // Read before the clearing below, which would otherwise make the result false. Payloads other
    // than bool and flag are read but left as they are.
    const bool on = value->asBool();
    // Cleared so one setting ends one race.
    if (payload->getType() == GAME_VALUE_BOOL)
        static_cast<GameValueBool*>(payload)->value = 0;
    else if (payload->getType() == GAME_VALUE_FLAG)
        static_cast<GameValueFlag*>(payload)->value = 0;
    return on;
}

bool RaceEndConditionAllPlayersFinished::test(RaceManagerSystem& manager)
{
    const PlayerSystem* players = manager.getPlayerSystem();
    if (players == nullptr)
        return false;
    const uint32_t humans =
        players->countPlayersOfKind(Player::eTypeProfile) + players->countPlayersOfKind(Player::eTypeRemote);
    // Humans alone can settle it: with 2 humans and 6 AI players, the race ends once both humans
    // have finished, wherever the AI karts are.
    if (countFinished(manager, true) == humans)
        return true;
    // Offline the last racer need not finish.
    uint32_t needed = manager.getPlayerCount();
    // With 8 players, 7 finishes are needed offline and 8 in the other network roles. The test for
    // zero keeps the unsigned count from wrapping.
    if (manager.getNetworkRole() == network::kNetworkRoleOffline && needed > 0)
        --needed;
    return countFinished(manager, false) == needed;
}

bool RaceEndConditionOnePlayerFinished::test(RaceManagerSystem& manager)
{
    return countFinished(manager, false) != 0;
}

bool RaceEndConditionLastManStanding::test(RaceManagerSystem& manager)
{
    // One is added to the finished count rather than taken from the player count, which would wrap
    // with no players.
    return countFinished(manager, false) + 1 == manager.getPlayerCount();
}

RaceEndConditionOutOfTime::RaceEndConditionOutOfTime(RaceManagerSystem& manager) : owner(manager)
{
    // The listener keeps a pointer to this object, so the object must stay at its address while
    // bound. Messages arrive only after activate() subscribes it.
    finishedListener.bind<RaceEndConditionOutOfTime, &RaceEndConditionOutOfTime::onPlayerFinished>(this);
}

RaceEndConditionOutOfTime::~RaceEndConditionOutOfTime()
{
    // Cancelled so that the bus cannot call into a destroyed object.
    finishedListener.cancel();
}

void RaceEndConditionOutOfTime::activate()
{
    // Without a bus nothing is subscribed, so no finish message can start the countdown.
    if (GameMessageBus* bus = GameMessageBus::get(); bus != nullptr)
        bus->subscribe(raceMessageNames[eRaceEventPlayerFinished], &finishedListener);
}

void RaceEndConditionOutOfTime::deactivate()
{
    // Stops further messages but keeps a running countdown; reset() is what drops it.
    finishedListener.cancel();
}

void RaceEndConditionOutOfTime::onPlayerFinished(const GameMessageHeader*)
{
    // The first finish alone sets the deadline. With a limit of 30 and a first finish at race time
    // 95, the deadline is 125, and a second finish at 100 does not move it. The limit is read
    // here, so it must be set beforehand.
    if (triggered)
        return;
    deadline = owner.raceTime + timeLimit;
    triggered = true;
}

bool RaceEndConditionOutOfTime::test(RaceManagerSystem& manager)
{
    // Until someone finishes there is no deadline, and the zero in `deadline` must not be compared
    // with the race time.
    if (!triggered)
        return false;
    bool noHumanLeft = false;
    // The host alone may end the countdown early, once no human is still racing; in other roles
    // the deadline decides.
    if (manager.getNetworkRole() == network::kNetworkRoleHost) {
        uint32_t racing = 0;
        for (uint32_t slot = 0; slot < manager.getPlayerCount(); ++slot) {
            const Player* player = manager.getPlayer(slot);
            if (player == nullptr || player->raceData == nullptr)
                continue;
            const Player::Kind kind = player->getKind();
            if (kind == Player::eTypeAI || kind == Player::eTypeRemoteAI)
                continue;
            // A player marked by idleKick no longer holds up the race, just like one who has
            // finished.
            if (player->raceData->finished == 0 && player->raceData->idleKick == 0)
                ++racing;
        }
        noHumanLeft = racing == 0;
    }
    // `triggered` stays set, so a further test after this one passes and sends the message again
    // until reset() is called.
    if (manager.raceTime >= deadline || noHumanLeft) {
        manager.sendRaceMessage(raceMessageNames[eRaceEventPlayerDq]);
        return true;
    }
    return false;
}

void RaceEndConditionOutOfTime::reset()
{
    // The time limit survives a reset, so the next race can use it unchanged.
    triggered = false;
    deadline = 0.0f;
}

void RaceEndConditionOutOfTime::clear()
{
    reset();
    // With the limit at 0 the deadline would equal the time of the first finish, so a limit must
    // be set again after clear().
    timeLimit = 0.0f;
}

} // namespace game
