// The team choice's texts, copied into this object, which the published blocks point into, so a
// binding never reads a freed text.
#include "ui/TeamSelectBlocks.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "gameplay/players/PlayerGroups.h"

#include <cstdio>

namespace ui {

namespace {

// Publishes the choice of team mode, the list of local players, and a set of team panels with a
// heading and player places each. The take method first settles the local players' names and then
// deals them out to the panels by team number, copying every text into the object. The published
// blocks reach those texts through pointers fixed at construction, so a new deal needs no new
// publishing. Publishing and withdrawing must build identical names, since the blocks of the
// panels are removed by name.
constexpr const char* kModeBlock = "team_mode_collection";
constexpr const char* kPlayersBlock = "team_players";

// The localisation keys of the modes offered, as the player groups name them.
const char* const kModeKeys[TeamSelectBlocks::kTeamModes] = {
    game::PlayerGroups::modeText(0), game::PlayerGroups::modeText(1), game::PlayerGroups::modeText(2)};

} // namespace

// The two selections step lists held in this same object, one of fixed mode keys and one of names
// that take fills. Neither wraps round at its ends.
TeamSelectBlocks::TeamSelectBlocks()
    : modeTexts(kModeKeys, kTeamModes), modes(modeTexts), localPlayers(localNames)
{
    modes.wrap = false;
    localPlayers.wrap = false;
    for (uint32_t team = 0; team < kPanels; ++team) {
        teamShown[team] = teamNames[team];
        for (uint32_t place = 0; place < kPlaces; ++place)
            placeShown[team][place] = places[team][place];
    }
}

TeamSelectBlocks::~TeamSelectBlocks()
{
    withdraw();
}

qevo::QEerrno TeamSelectBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = registry.addBuffer(kModeBlock, &modes);
    if (err == qevo::QE_OK)
        err = registry.addBuffer(kPlayersBlock, &localPlayers);
    char name[32];
    // Both loops test `err`, so the first refusal ends the whole walk with its code intact. A
    // refused team name also skips that team's places.
    for (uint32_t team = 0; team < kPanels && err == qevo::QE_OK; ++team) {
        std::snprintf(name, sizeof name, "team_name_%u", unsigned(team));
        err = registry.add(name, &teamShown[team], sizeof teamShown[team]);
        for (uint32_t place = 0; place < kPlaces && err == qevo::QE_OK; ++place) {
            std::snprintf(name, sizeof name, "team_player_%u_%u", unsigned(team), unsigned(place));
            err = registry.add(name, &placeShown[team][place], sizeof placeShown[team][place]);
        }
    }
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The team choice's game values not all published (%d)\n", int(err));
    return err;
}

void TeamSelectBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // The two selections are withdrawn by their address, the panels' texts below by name.
    registry.removeSelection(&modes);
    registry.removeSelection(&localPlayers);
    char name[32];
    for (uint32_t team = 0; team < kPanels; ++team) {
        std::snprintf(name, sizeof name, "team_name_%u", unsigned(team));
        registry.remove(name);
        for (uint32_t place = 0; place < kPlaces; ++place) {
            std::snprintf(name, sizeof name, "team_player_%u_%u", unsigned(team), unsigned(place));
            registry.remove(name);
        }
    }
}

// `names` may be null, and so may its entries, but `teamOf` is read without a check: when `teams`
// is above 0 it must have an entry for each local player kept.
void TeamSelectBlocks::take(uint32_t teams, const int32_t* teamOf, const char* const* names, uint32_t players)
{
    localNames.rows = players < kLocalPlayers ? players : kLocalPlayers;
    for (uint32_t local = 0; local < localNames.rows; ++local) {
        // A null or empty name becomes the player's number counted from 1, so the first local
        // player without one reads "Player 1".
        const char* given = names != nullptr ? names[local] : nullptr;
        if (given != nullptr && given[0] != '\0')
            qevo::qeStringCopy(localNames.texts[local], given, kNameBytes);
        else
            std::snprintf(localNames.texts[local], kNameBytes, "Player %u", unsigned(local + 1));
    }
    // Every panel is rewritten on each call. With 2 teams, the first two panels are headed "Team
    // 1" and "Team 2" and any further ones are blanked.
    for (uint32_t team = 0; team < kPanels; ++team) {
        if (team < teams)
            std::snprintf(teamNames[team], kNameBytes, "Team %u", unsigned(team + 1));
        else
            teamNames[team][0] = '\0';
        uint32_t place = 0;
        // Players keep their local order within a team: with `teamOf` {0, 1, 0}, team 0 lists
        // players 0 and 2, and team 1 lists player 1. A player whose number matches no shown team
        // appears in no panel, and those beyond kPlaces in one team are left out.
        for (uint32_t local = 0; team < teams && local < localNames.rows && place < kPlaces; ++local)
            if (teamOf[local] == int32_t(team))
                qevo::qeStringCopy(places[team][place++], localNames.texts[local], kNameBytes);
        // Carries on from the last place filled, so players who left the team since the previous
        // call are cleared. For a panel past `teams` it starts at 0 and empties them all.
        for (; place < kPlaces; ++place)
            places[team][place][0] = '\0';
    }
}

const char* TeamSelectBlocks::getPlace(uint32_t team, uint32_t place) const
{
    return team < kPanels && place < kPlaces ? places[team][place] : "";
}

} // namespace ui
