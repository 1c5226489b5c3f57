// The headless screens' team select: a team race chosen on the race set-up opens it, where each
// local player's Left and Right move that player between the teams; its press opens the driver
// select, and the race is run with those teams.
#include "base/core/QeTrace.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "ui/HeadlessScreens.h"
#include "ui/UIManager.h"
#include "ui/controls/MenuDevices.h"

#include <cstring>

namespace ui {

bool HeadlessScreens::isTeamRaceChosen() const
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr || timeTrialChosen || teamBlocks.getTeamMode() == 0)
        return false;
    const game::EventTextOption& modes = events->getRaceModes();
    const char* mode = modes.list.textAt(modes.selection.getIndex());
    return mode == nullptr || std::strcmp(mode, game::raceModeName(game::kRaceModeTimeTrial)) != 0;
}

void HeadlessScreens::openTeamSelect()
{
    game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    if (players == nullptr)
        return;
    // The joined players have no players of their own until the event makes them: the choices are
    // kept by quadrant, each starting where the teams' slot order puts it (the first team holds
    // up to four players of every mode offered).
    teamSelectPlayers = join.joinedCount(*players);
    for (uint32_t local = 0; local < TeamSelectBlocks::kLocalPlayers; ++local)
        chosenTeams[local] = local < teamSelectPlayers ? 0 : -1;
    openFrontEndScreen(kTeamSelectScreen);
    qevo::qeTraceChannel("UI", "Team select: %u teams, %u players\n",
                         unsigned(game::PlayerGroups::teamCountOfMode(teamBlocks.getTeamMode())), unsigned(teamSelectPlayers));
    refreshTeamSelect(true);
}

void HeadlessScreens::refreshTeamSelect(bool trace)
{
    game::PlayerSystem* players = game->getPlayerSystem();
    char lead[TeamSelectBlocks::kNameBytes] = "";
    if (const game::Player* player = players->getLeadPlayer())
        players->getDisplayName(*player, lead, sizeof lead);
    const char* names[TeamSelectBlocks::kLocalPlayers] = {lead, nullptr, nullptr, nullptr};
    teamBlocks.take(game::PlayerGroups::teamCountOfMode(teamBlocks.getTeamMode()), chosenTeams, names, teamSelectPlayers);
    for (uint32_t team = 0; trace && team < TeamSelectBlocks::kPanels && teamBlocks.getTeamName(team)[0] != '\0'; ++team)
        qevo::qeTraceChannel("UI", "Team select: %s: %s | %s | %s | %s\n", teamBlocks.getTeamName(team), teamBlocks.getPlace(team, 0),
                             teamBlocks.getPlace(team, 1), teamBlocks.getPlace(team, 2), teamBlocks.getPlace(team, 3));
}

void HeadlessScreens::followTeamSelect(bool leftPressed, bool rightPressed)
{
    game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    if (players == nullptr)
        return;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    const MenuDevices* devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    const int32_t teams = int32_t(game::PlayerGroups::teamCountOfMode(teamBlocks.getTeamMode()));
    bool moved = false;
    for (uint32_t local = 0; local < teamSelectPlayers && local < TeamSelectBlocks::kLocalPlayers; ++local) {
        // Each player's own device moves it; a lead without one hears the menus' presses.
        const void* device = join.deviceOfQuadrant(*players, local);
        const int32_t place = devices != nullptr && device != nullptr ? devices->find(device) : -1;
        const bool left = place >= 0 ? devices->pressed(uint32_t(place), MenuPress::left) : local == 0 && leftPressed;
        const bool right = place >= 0 ? devices->pressed(uint32_t(place), MenuPress::right) : local == 0 && rightPressed;
        const int32_t team = chosenTeams[local];
        const int32_t next = team + (right ? 1 : 0) - (left ? 1 : 0);
        if (team < 0 || next == team || next < 0 || next >= teams)
            continue;
        chosenTeams[local] = next;
        moved = true;
        qevo::qeTraceChannel("UI", "Team select: player %u to team %d\n", unsigned(local + 1), int(next + 1));
    }
    refreshTeamSelect(moved);
}

void HeadlessScreens::takeTeamModeIntoEvent(game::GameEventStructureFacade& events)
{
    const bool teamRace = teamSelectPassed && isTeamRaceChosen();
    events.currentTeamMode = teamRace ? int32_t(teamBlocks.getTeamMode()) : 0;
    teamFilingPending = teamRace;
}

void HeadlessScreens::fileLocalPlayersIntoChosenTeams()
{
    game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    if (!teamFilingPending || players == nullptr)
        return;
    teamFilingPending = false;
    // The event has made its local players: the teams of the mode, each player in the team chosen.
    game::PlayerGroups& groups = players->getGroups();
    groups.setTeamMode(teamBlocks.getTeamMode());
    groups.update();
    for (uint32_t local = 0; local < TeamSelectBlocks::kLocalPlayers; ++local) {
        const game::Player* player = players->findPlayerByLocalIndex(int32_t(local));
        if (player == nullptr || chosenTeams[local] < 0)
            continue;
        groups.moveToTeam(*player, uint32_t(chosenTeams[local]));
        qevo::qeTraceChannel("UI", "Team race: player %u (slot %u) in team %d\n", unsigned(local + 1), unsigned(player->slotIndex),
                             int(chosenTeams[local] + 1));
    }
}

void HeadlessScreens::traceTeamResults()
{
    game::RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    if (race == nullptr)
        return;
    const game::RaceStandings& standings = race->getStandings();
    for (uint32_t rank = 0; rank < standings.getTeamOrderCount(); ++rank) {
        const game::RaceStandings::TeamRecord& team = standings.getTeamOrder(rank);
        qevo::qeTraceChannel("UI", "Team results row %u: team %d, %u karts, %d points, bonus %d, score %d\n", unsigned(rank + 1),
                             int(team.team + 1), unsigned(team.memberCount), int(team.points), int(team.bonus), int(team.score));
    }
}

} // namespace ui
