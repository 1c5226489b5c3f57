// Team requests and team lists from an untrusted peer: the bytes are a received packet. Whatever
// they hold, the groups of a host and of a client keep at most a team's slots, every member a
// slot of a player, and a request moves only a player of the machine that sent it.
#include "game_event_structure/Player.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/TeamMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

using namespace game;

namespace {

constexpr int32_t kSender = 3;
constexpr int32_t kHost = 1;

void checkGroups(PlayerSystem& players, const int32_t (&teamBefore)[PlayerSystem::kSlotCount])
{
    PlayerGroups& groups = players.getGroups();
    for (uint32_t team = 0; team < PlayerGroups::kMaxTeams; ++team) {
        if (groups.getGroupSize(team) > PlayerGroups::kMaxMembers)
            abort();
        for (uint32_t k = 0; k < groups.getGroupSize(team); ++k)
            if (groups.getGroupPlayer(team, k) == nullptr)
                abort();
    }
    // Players of other machines keep their team on the host.
    if (groups.getRole() == network::kNetworkRoleHost)
        for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
            if (players.getPlayer(slot)->peer != kSender && players.findTeamOfSlot(slot) != teamBefore[slot])
                abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256)
        return 0;
    for (int32_t role : {network::kNetworkRoleHost, network::kNetworkRoleClient}) {
        PlayerSystem players;
        PlayerGroups& groups = players.getGroups();
        PlayerGroups::resetLastAppliedMode();
        groups.setRoleOverride(network::kNetworkRoleHost);
        for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
            Player* player = players.addPlayer(slot % 3 == 0 ? Player::eTypeRemote : Player::eTypeAI, nullptr);
            player->playerId = uint16_t(slot * 7);
            player->peer = int32_t(slot % 4);
        }
        groups.setTeamMode(size > 0 ? data[0] % PlayerGroups::kModeCount : 3);
        groups.update();
        int32_t teamBefore[PlayerSystem::kSlotCount];
        for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
            teamBefore[slot] = players.findTeamOfSlot(slot);
        groups.setRoleOverride(role);
        receiveTeamMessage(groups, size > 1 ? data + 1 : nullptr, size > 1 ? uint32_t(size - 1) * 8 : 0, kSender, kHost);
        checkGroups(players, teamBefore);
    }
    return 0;
}
