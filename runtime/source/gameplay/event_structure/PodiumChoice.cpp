#include "gameplay/event_structure/PodiumChoice.h"

namespace game {

const char* choosePodium(const PodiumFacts& facts)
{
    static const char* const kNoPodium = "no_podium";
    if (!facts.force && (facts.onlinePublic || facts.eventCount < 2))
        return kNoPodium;
    switch (facts.teamMode) {
    case 0:
        return facts.humanInFirstThree || facts.force ? "podium_p1" : kNoPodium;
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
