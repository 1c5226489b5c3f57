// Team requests and lists read with the network's checked decoder, then handed to the groups.
#include "gameplay/players/TeamMessages.h"

#include "gameplay/network/NetGameMessages.h"
#include "gameplay/players/PlayerGroups.h"

namespace game {

namespace {

using network::LobbyMessage;

// Both ids bound the range given to the decoder. Code below reads an id that is not the first as
// the request, so a third message id inside this range would be misread.
constexpr uint32_t kFirstTeamMessage = uint32_t(LobbyMessage::TeamSelectUpdate);
constexpr uint32_t kLastTeamMessage = uint32_t(LobbyMessage::TeamSelectRequest);

// Given to the decoder as its content check; the bounds tested here are what let
// receiveTeamMessage copy a list into a fixed array.
bool teamMessageValid(const network::NetGameMessage& message)
{
    if (message.id == kFirstTeamMessage) {
        const auto& list = reinterpret_cast<const network::NetTeamSelectUpdateMessage&>(message);
        // A full list is still valid: with twelve members at most, 12 passes and 13 fails, while
        // team index 5 passes and 6 fails.
        return list.kind < PlayerGroups::kMaxTeams && list.valuesCount <= PlayerGroups::kMaxMembers;
    }
    return reinterpret_cast<const network::NetTeamSelectRequestMessage&>(message).kind < PlayerGroups::kMaxTeams;
}

} // namespace

qevo::QEerrno receiveTeamMessage(PlayerGroups& groups, const uint8_t* data, uint32_t bits, int32_t senderPeer,
                                 int32_t hostPeer)
{
    // Aligned to 8 because these raw bytes are read below as message structs.
    alignas(8) uint8_t record[network::kNetMaxRecord];
    uint32_t id = 0;
    const qevo::QEerrno err = network::netDecodeCheckedMessage(data, bits, kFirstTeamMessage, kLastTeamMessage,
                                                               &teamMessageValid, record, sizeof(record), &id);
    if (err != qevo::QE_OK)
        return err;
    if (id == kFirstTeamMessage) {
        const auto& list = *reinterpret_cast<const network::NetTeamSelectUpdateMessage*>(record);
        uint16_t ids[PlayerGroups::kMaxMembers];
        // No bound test is needed here, since teamMessageValid has limited valuesCount to the size
        // of ids.
        for (uint32_t i = 0; i < list.valuesCount; ++i)
            ids[i] = list.values[i].value;
        groups.onTeamList(list.kind, ids, list.valuesCount, senderPeer, hostPeer);
    } else {
        const auto& request = *reinterpret_cast<const network::NetTeamSelectRequestMessage*>(record);
        groups.onTeamRequest(request.kind, request.value, senderPeer);
    }
    return qevo::QE_OK;
}

} // namespace game
