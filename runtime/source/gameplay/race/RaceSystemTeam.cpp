// Team races.
#include "gameplay/race/RaceSystemTeam.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstdio>

namespace game {

using qevo::QeDebugConsole;

// Puts the players of an event into teams and keeps those teams from race to race. Activation
// copies the team mode from the race's active settings and then fills the teams, but only while
// the assigned flag is clear. Deactivation and a restart zero the scores and leave the members in
// place, so the next race finds the same teams. resetTeams clears the flag along with the members,
// which lets the following activation form new ones. The console command writes to the pending
// settings instead, so it doesn't touch the mode in use here.
const qevo::QeObjectTypeInfo RaceSystemTeam::typeInfo("RaceSystemTeam", "RaceSystemTeam", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemTeam::pools = {nullptr, 0};

namespace {

// The argument list is read only when it holds something; an empty list passes 0 along with its
// count, and setTeamCount turns it down by the count.
qevo::QEerrno onSetTeams(const qevo::QeConsoleArgList& args, void* context)
{
    return static_cast<RaceSystemTeam*>(context)->setTeamCount(args.count, args.count >= 1 ? args.args[0].i : 0);
}

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemTeam::getType() const
{
    return &typeInfo;
}

RaceSystemTeam::RaceSystemTeam()
{
    for (uint32_t t = 0; t < kTeamCount; ++t)
        teams[t].id = t;
    // The order matches the name list in activate: index 1 is the restart, the one message that
    // has an effect here.
    subscriptions[0].bind<RaceSystemTeam, &RaceSystemTeam::onRaceFlow>(this);
    subscriptions[1].bind<RaceSystemTeam, &RaceSystemTeam::onRestartMessage>(this);
    subscriptions[2].bind<RaceSystemTeam, &RaceSystemTeam::onRaceFlow>(this);
    subscriptions[3].bind<RaceSystemTeam, &RaceSystemTeam::onRaceFlow>(this);
}

RaceSystemTeam::~RaceSystemTeam()
{
    cancelSubscriptions();
    // The command was registered with this object as its context, so it has to go before the
    // object does. The console may already be shut down by then, hence the second test.
    if (commandRegistered != 0 && QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

qevo::QEerrno RaceSystemTeam::initialise()
{
    for (uint32_t t = 0; t < kTeamCount; ++t)
        teams[t].id = t;
    registerCommand();
    return qevo::QE_OK;
}

void RaceSystemTeam::registerCommand()
{
    // The flag keeps a repeated initialise from registering twice. It stays 0 when the console
    // isn't up or refuses the command, so a later initialise tries again.
    if (commandRegistered != 0 || !QeDebugConsole::isInitialised())
        return;
    commandRegistered = QeDebugConsole::registerCommand("setteams", "Set Number of Teams", "%d<No Teams>", &onSetTeams, this) ==
                                qevo::QE_OK
                            ? 1
                            : 0;
}

void RaceSystemTeam::onGameValuesChanged()
{
    for (uint32_t t = 0; t < kTeamCount; ++t) {
        char name[48];
        std::snprintf(name, sizeof(name), "teams.colours.team_id_%u", t);
        colours[t] = getGameValue(name);
    }
}

RaceManagerSystem* RaceSystemTeam::getRace() const
{
    // With neither an override nor an owner this returns the null override, so callers must test
    // the result.
    if (raceOverride != nullptr || owner == nullptr)
        return raceOverride;
    return owner->getRaceManager();
}

uint32_t RaceSystemTeam::mapTeamModeRace(int32_t mode)
{
    // Read together with the sizes in playersPerTeam: each pair multiplies to twelve (2 x 6, 3 x
    // 4, 4 x 3, 6 x 2), the number of player slots. Change both tables together.
    static const uint32_t counts[] = {2, 3, 4, 6};
    return mode >= 1 && mode <= 4 ? counts[mode - 1] : 0;
}

uint32_t RaceSystemTeam::playersPerTeam(int32_t mode)
{
    static const uint32_t sizes[] = {6, 4, 3, 2};
    return mode >= 1 && mode <= 4 ? sizes[mode - 1] : 1;
}

int32_t RaceSystemTeam::leadingTeam() const
{
    const uint32_t count = mapTeamModeRace(teamMode);
    if (count == 0)
        return -1;
    uint32_t best = 0;
    // The strict comparison keeps the earlier team on a tie: scores 5, 9, 9 give team 1, and all
    // zeros give team 0.
    for (uint32_t t = 1; t < count; ++t)
        if (teams[t].score > teams[best].score)
            best = t;
    return static_cast<int32_t>(best);
}

void RaceSystemTeam::activate()
{
    // Drops what an earlier activation left, so a second call without a deactivate doesn't
    // subscribe the same records twice.
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        const char* const names[kSubscriptions] = {"RACE_FLOW_START", "RACE_FLOW_RESTART", "RACE_FLOW_QUIT",
                                                   "RACE_FLOW_FINISHED"};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
    // Must come before assignPlayers, which does nothing while the mode is 0.
    if (RaceManagerSystem* race = getRace())
        teamMode = race->getSetupManager().active.teamMode;
    if (assigned == 0) {
        assignPlayers();
        assigned = 1;
    }
}

void RaceSystemTeam::deactivate()
{
    // Only the score goes; the bonus total runs over the races of the event and is kept.
    for (Team& team : teams)
        team.score = 0;
    teamMode = 0;
    cancelSubscriptions();
}

void RaceSystemTeam::cancelSubscriptions()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
}

void RaceSystemTeam::onRaceRestart()
{
    for (Team& team : teams)
        team.score = 0;
}

void RaceSystemTeam::resetTeams()
{
    // Lets the next activate call assignPlayers again.
    assigned = 0;
    for (Team& team : teams) {
        for (uint32_t m = 0; m < team.memberCount; ++m) {
            // The members are dereferenced here, so the players must still exist when the teams
            // are reset.
            Player* member = team.members[m];
            if (member == nullptr)
                continue;
            // Back to -1 so that assignPlayers doesn't take the old team for one the event named.
            if (member->raceData != nullptr)
                member->raceData->teamIndex = -1;
            // A player who has since been given another team keeps that pointer.
            if (member->raceTeam == &team)
                member->raceTeam = nullptr;
        }
        team.memberCount = 0;
        team.score = 0;
        team.bonusTotal = 0;
    }
}

void RaceSystemTeam::clearTeamBonus()
{
    for (Team& team : teams)
        team.bonusTotal = 0;
}

void RaceSystemTeam::clear()
{
    resetTeams();
    teamMode = 0;
    ++clearCount;
}

// Doesn't look for the player among the members, so a player must be added only once between two
// resets; the assigned flag sees to that for activate.
qevo::QEerrno RaceSystemTeam::addMember(uint32_t team, Player& player)
{
    Team* record = getTeam(team);
    if (record == nullptr)
        return qevo::QE_EINVAL;
    // A refused member still scores for the team through its team index.
    if (player.raceData != nullptr)
        player.raceData->teamIndex = int32_t(team);
    if (record->memberCount >= RaceTeam::kMaxMembers)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    record->members[record->memberCount++] = &player;
    player.raceTeam = record;
    return qevo::QE_OK;
}

// Stands in for the event's team lists: the players go round the teams in slot order, so no
// team holds more than its share of twelve.
void RaceSystemTeam::dealPlayersInSlotOrder()
{
    RaceManagerSystem* race = getRace();
    const uint32_t count = mapTeamModeRace(teamMode);
    if (race == nullptr || count == 0)
        return;
    // Counts only the players dealt, so an empty slot doesn't leave a gap in a team. With 4 teams,
    // five players get 0, 1, 2, 3, 0.
    uint32_t dealt = 0;
    for (uint32_t slot = 0; slot < race->getPlayerCount() && slot < kPlayerSlots; ++slot) {
        Player* player = race->getPlayer(slot);
        if (player != nullptr && player->raceData != nullptr)
            player->raceData->teamIndex = int32_t(dealt++ % count);
    }
}

void RaceSystemTeam::assignPlayers()
{
    RaceManagerSystem* race = getRace();
    if (race == nullptr || mapTeamModeRace(teamMode) == 0)
        return;
    // One player with a team index is enough to count as named teams. Nobody is dealt then, and
    // players still at -1 stay without a team.
    bool named = false;
    for (uint32_t slot = 0; slot < race->getPlayerCount() && slot < kPlayerSlots; ++slot) {
        const Player* player = race->getPlayer(slot);
        named = named || (player != nullptr && player->raceData != nullptr && player->raceData->teamIndex >= 0);
    }
    if (!named)
        dealPlayersInSlotOrder();
    for (uint32_t slot = 0; slot < race->getPlayerCount() && slot < kPlayerSlots; ++slot) {
        Player* player = race->getPlayer(slot);
        if (player == nullptr || player->raceData == nullptr || player->raceData->teamIndex < 0)
            continue;
        if (addMember(uint32_t(player->raceData->teamIndex), *player) != qevo::QE_OK)
            qevo::qeTrace("TeamSystem: team %d is full\n", player->raceData->teamIndex);
    }
}

qevo::QEerrno RaceSystemTeam::setTeamCount(uint32_t argumentCount, int32_t teamCount)
{
    if (argumentCount != 1) {
        if (QeDebugConsole::isInitialised())
            QeDebugConsole::printf("Incorrect Parameters.");
        return qevo::QE_EFAULT;
    }
    // The position in this table is the team mode, the inverse of mapTeamModeRace: 4 teams are
    // found at index 3, so the mode is 3, and 0 teams give mode 0.
    static const int32_t counts[] = {0, 2, 3, 4, 6};
    int32_t mode = -1;
    for (int32_t m = 0; m < 5; ++m)
        if (counts[m] == teamCount)
            mode = m;
    const bool valid = mode >= 0;
    if (QeDebugConsole::isInitialised()) {
        if (valid)
            QeDebugConsole::printf("Set number of teams to: %i", teamCount);
        else
            QeDebugConsole::printf("Failed to set team number: %i - teams should be 0, 2, 3, 4 or 6 - Defaulting to 0 teams.",
                                   teamCount);
    }
    if (!valid)
        mode = 0;
    // Goes to the pending settings, while activate reads the active ones, so the teams of the
    // current race aren't disturbed.
    if (RaceManagerSystem* race = getRace())
        race->getSetupManager().pending.teamMode = mode;
    return valid ? qevo::QE_OK : qevo::QE_EFAULT;
}

} // namespace game
