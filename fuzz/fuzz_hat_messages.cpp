// Hat messages from an untrusted peer: the bytes are a received packet read as one hat message.
// A message the decoder refuses leaves the record alone; one it accepts names karts 0 to 12 only,
// writes back to bits that read the same, and is handed to the host's handlers, which must refuse
// an unknown hat or a missing kart without harm.
#include "QeFuzzNetDecode.h"
#include "QeFuzzNetRewrite.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetHatMessages.h"
#include "gameplay/race/HatComponent.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    alignas(8) uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    if (!qefuzz::decodeNetRecord(netDecodeHatMessage, data, size, record, sizeof(record), &id))
        return 0;
    const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(record);
    if (!netHatMessageValid(message))
        abort();

    qefuzz::expectRewritesAlike(netDecodeHatMessage, message, id);

    // The host's handlers with one hat (id 7) on the ground and no karts.
    static game::RaceSystemPickup pickups;
    pickups.setNetworkRole(kNetworkRoleHost);
    game::HatComponent hat;
    hat.system = &pickups;
    hat.objectId = 7;
    qevo::QeMatrix4 at{};
    qevo::qeMatrixIdentity(&at);
    hat.spawnAt(at, 0.0f);
    NetHatMessages messages;
    messages.pickups = &pickups;
    messages.roleOverride = kNetworkRoleHost;
    bool applied = false;
    switch (id) {
    case uint32_t(WorldObjectMessage::HatKartCollision):
        applied = messages.onTake(reinterpret_cast<const NetHatKartCollisionMessage&>(message), 3);
        break;
    case uint32_t(WorldObjectMessage::HatEvent):
        applied = messages.onEvent(reinterpret_cast<const NetHatEventMessage&>(message), 3);
        break;
    case uint32_t(WorldObjectMessage::HatDrop):
        applied = messages.onThrowOff(reinterpret_cast<const NetHatDropMessage&>(message), 3);
        break;
    default:
        applied = messages.onRespawn(reinterpret_cast<const NetHatRespawnMessage&>(message), 3);
        break;
    }
    if (applied) // no kart exists and a hat on the ground has no wearer to lose
        abort();
    hat.onDeactivate();
    return 0;
}
