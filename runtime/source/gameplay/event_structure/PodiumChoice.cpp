/*
 * Works out which podium, if any, follows a race, in two steps. podiumFactsOf reduces the results,
 * the team slots and the current mode to plain facts, and choosePodium turns those into a name
 * without reading any game system. A change to how places or teams are counted therefore belongs
 * in the first, and a change to the rules in the second.
 */
#include "gameplay/event_structure/PodiumChoice.h"

#include "databases/CustomChampionship.h"
#include "game_event_structure/Player.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"

#include <algorithm>

namespace game {

namespace {

constexpr uint32_t kPodiumPlaces = 3;

bool isHuman(const Player* player)
{
    return player != nullptr && (player->getKind() == Player::eTypeProfile || player->getKind() == Player::eTypeRemote);
}

} // namespace

PodiumFacts podiumFactsOf(const RaceManagerSystem& race, const PlayerSystem& players, EventStructureMode* mode,
                          bool force)
{
    PodiumFacts facts;
    facts.force = force;
    facts.onlinePublic = mode != nullptr && mode->getName().equals("online_public");
    const CustomChampionship* championship = mode != nullptr ? mode->getCurrentChampionship() : nullptr;
    facts.eventCount = championship != nullptr ? championship->getEventCount() : 0;
    facts.teamMode = uint32_t(race.teamMode);
    int32_t leadingTeams[kPodiumPlaces] = {-1, -1, -1};
    uint32_t teamsSeen = 0;
    const auto isLeading = [&](int32_t team) {
        // Searches only the filled part, so the -1 placeholders never match.
        return std::find(leadingTeams, leadingTeams + teamsSeen, team) != leadingTeams + teamsSeen;
    };
    for (uint32_t place = 0; place < RaceManagerSystem::kPlayerCount; ++place) {
        const Player* player = race.results[place];
        if (player == nullptr)
            continue;
        if (place < kPodiumPlaces && isHuman(player))
            facts.humanInFirstThree = true;
        const int32_t team = players.findTeamOfSlot(player->slotIndex);
        // Results run in finishing order, so a team enters at its best finisher: teams 2, 2, 0, 1
        // give 2, 0, 1.
        if (team >= 0 && !isLeading(team) && teamsSeen < kPodiumPlaces)
            leadingTeams[teamsSeen++] = team;
    }
    // A second pass over the slots, because a human can belong to a leading team without finishing
    // in the first three.
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
        const int32_t team = players.findTeamOfSlot(slot);
        const Player* player = players.isOccupied(slot) ? const_cast<PlayerSystem&>(players).getPlayer(slot) : nullptr;
        if (team >= 0 && isHuman(player) && isLeading(team))
            facts.humanInFirstThreeTeams = true;
    }
    return facts;
}

const char* choosePodium(const PodiumFacts& facts)
{
    static const char* const kNoPodium = "no_podium";
    // A championship with a single event counts as a single race; force skips this test.
    if (!facts.force && (facts.onlinePublic || facts.eventCount < 2))
        return kNoPodium;
    switch (facts.teamMode) {
    case 0:
        return facts.humanInFirstThree || facts.force ? "podium_p1" : kNoPodium;
    // Team modes 1 and 2 do not look at the human facts.
    case 1:
        return "podium_p2";
    case 2:
        return "podium_p3";
    case 3:
        return facts.humanInFirstThreeTeams || facts.force ? "podium_p4" : kNoPodium;
    case 4:
        return facts.humanInFirstThreeTeams || facts.force ? "podium_p6" : kNoPodium;
    default:
        return kNoPodium;
    }
}

} // namespace game
