// Race-rule messages from an untrusted peer: the bytes are a received packet read as message 40,
// 41, 47, 48 or 49, as a gate message 62 to 65 or as a trophy message 42 to 46 (checked and
// written back the same way; a trophy record is handed to the trophy handlers of a race without
// trophies, which must change nothing). A
// refused record stays untouched; an accepted one names karts 0 to 11 (a previous owner 0 to 12)
// with finite times, writes back to bits that read the same, and is handed to the Elimination,
// Own The Corners and nemesis handlers of a race without players or corners, as the host and as a
// client, which must change nothing.
#include "QeFuzzNetDecode.h"
#include "QeFuzzNetRewrite.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetRaceRuleMessages.h"
#include "gameplay/network/NetTrophyMessages.h"
#include "gameplay/pickups/NemesisSystem.h"
#include "gameplay/race/RaceSystemElimination.h"
#include "gameplay/race/RaceSystemOwnTheCorners.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    alignas(8) uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    if (qefuzz::decodeNetRecord(netDecodeGateMessage, data, size, record, sizeof(record), &id)) {
        const NetGameMessage& gate = *reinterpret_cast<const NetGameMessage*>(record);
        if (!netGateMessageValid(gate) || gate.id != id)
            abort();
        qefuzz::expectRewritesAlike(netDecodeGateMessage, gate, id);
    }
    if (qefuzz::decodeNetRecord(netDecodeTrophyMessage, data, size, record, sizeof(record), &id)) {
        const NetGameMessage& trophy = *reinterpret_cast<const NetGameMessage*>(record);
        if (!netTrophyMessageValid(trophy) || trophy.id != id)
            abort();
        qefuzz::expectRewritesAlike(netDecodeTrophyMessage, trophy, id);
        NetTrophyMessages handlers; // no world: every trophy is unknown
        if (id == uint32_t(TrophyMessage::Rearm))
            handlers.onRearm(reinterpret_cast<const NetTrophyRearmMessage&>(trophy), 3);
        if (id == uint32_t(TrophyMessage::TouchRequest))
            handlers.onTouchRequest(reinterpret_cast<const NetTrophyTouchRequestMessage&>(trophy), 3);
    }
    if (!qefuzz::decodeNetRecord(netDecodeRaceRuleMessage, data, size, record, sizeof(record), &id))
        return 0;
    const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(record);
    if (!netRaceRuleMessageValid(message) || message.id != id)
        abort();

    qefuzz::expectRewritesAlike(netDecodeRaceRuleMessage, message, id);

    for (int32_t role : {kNetworkRoleHost, kNetworkRoleClient}) {
        game::RaceSystemElimination elimination;
        elimination.setNetworkRole(role);
        elimination.onNetEliminationsBegin(message, 3);
        elimination.onNetEliminateKart(message, 3);
        if (elimination.getEliminatedCount() != 0 || elimination.getState() != game::RaceSystemElimination::kIdle)
            abort(); // no host peer exists, so no remote decision may be taken
        game::RaceSystemOwnTheCorners corners;
        corners.setNetworkRole(role);
        corners.onNetClaim(message, 3);
        corners.onNetOwnerChanged(message, 3);
        if (corners.getOwnerOfAllCorners() != game::RaceModeSystem::kNoPlayer)
            abort();
        game::NemesisSystem nemesis;
        nemesis.setNetworkRole(role);
        nemesis.onNetSetNemesis(message, 3);
        if (nemesis.triggersSent != 0 || nemesis.marksSent != 0)
            abort();
    }
    return 0;
}
