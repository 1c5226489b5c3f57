// Slot shares, sequence and the kart-state filter.
#include "gameplay/network/NetSessionMembers.h"

#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"

#include <cstring>

namespace network {

// Shares the free player slots between machines, numbers messages and filters kart states around a
// restart. The host computes one flag record per machine, applies record 0 to its own player list
// and sends the others; a client applies the flags it receives through the same applyFlags.
uint32_t netDistributeFreeSlots(game::PlayerSystem& players, uint32_t machineCount, NetSlotFlags* out)
{
    if (machineCount == 0 || machineCount > kNetMaxMachines)
        return 0;
    uint32_t empty = 0;
    for (uint32_t slot = 0; slot < kNetSlotCount; ++slot)
        if (!players.isOccupied(slot))
            ++empty;
    if (empty == 0)
        return 0;
    for (uint32_t m = 0; m < machineCount; ++m) {
        std::memset(out[m].slot, 0, sizeof(out[m].slot));
        out[m].peer = -1;
    }
    uint32_t machine = 0;
    // Slots are dealt from the top in turn. With 5 empty slots and 3 machines, slots 7 to 11 are
    // dealt: machine 0 gets 7 and 10, machine 1 gets 8 and 11, machine 2 gets 9.
    for (uint32_t slot = kNetSlotCount - empty; slot < kNetSlotCount; ++slot) {
        out[machine].slot[slot] = 1;
        machine = (machine + 1) % machineCount;
    }
    return empty;
}

// The list keeps its players: resetPlayers would empty the slots whose kinds the flags change.
static void applyFlags(game::PlayerSystem& players, const uint8_t* flags)
{
    for (uint32_t slot = 0; slot < kNetSlotCount; ++slot) {
        game::Player* player = players.getPlayer(slot);
        if (flags[slot] != 0 && players.isOccupied(slot) && player->getKind() == game::Player::eTypeRemoteAI)
            player->setKind(game::Player::eTypeAI);
    }
}

void netShareFreeSlots(game::PlayerSystem& players, uint32_t machineCount, const int32_t* peers)
{
    NetSlotFlags shares[kNetMaxMachines];
    // On 0 the records may be unfilled, so they must not be read.
    if (netDistributeFreeSlots(players, machineCount, shares) == 0)
        return;
    applyFlags(players, shares[0].slot);
    for (uint32_t k = 1; k < machineCount; ++k) {
        NetComputerSlotsMessage message;
        netInitMessage(&message, *netMessageLayout(uint32_t(LobbyMessage::ComputerSlots)));
        std::memcpy(message.slotFlags, shares[k].slot, kNetSlotCount);
        NetMessageRecipients to;
        to.mode = 2;
        to.count = 1;
        // Without a peer list the machine's number serves as its peer id.
        to.peers[0] = peers != nullptr ? peers[k] : int32_t(k);
        sendNetworkGameMessage(to, message.header);
    }
}

void netApplyFreeSlots(game::PlayerSystem& players, const NetComputerSlotsMessage& message)
{
    applyFlags(players, message.slotFlags);
}

uint16_t NetSequenceCounter::next()
{
    const uint16_t current = value;
    // Counting from 0, the value after 65534 is 0, so 65535 is skipped.
    value = uint16_t((uint32_t(value) + 1) % 65535u);
    return current;
}

bool netAcceptKartState(float restartTime, float stamp, uint32_t kartIndex)
{
    if (kartIndex >= kNetSlotCount)
        return false;
    // With a restart at 30.0 s, stamps below 30.1 are dropped as states from before it; a
    // restartTime of -1 turns the filter off.
    return !(restartTime > -1.0f && stamp < restartTime + 0.1f);
}

bool netIsLocalOrHost()
{
    const NetworkSystemModule* network = NetworkSystemModule::getInstance();
    // Without a network system the game is local, which counts as true.
    return network == nullptr || network->getNetworkRole() != kNetworkRoleClient;
}

} // namespace network
