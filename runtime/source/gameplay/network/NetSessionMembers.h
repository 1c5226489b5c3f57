// Members of the online game the session's flow relies on: the host's distribution of free
// player slots over the machines, the 16-bit message sequence, the filter of received kart
// states around a race restart, and the local-or-host test.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {
class PlayerSystem;
}

namespace network {

struct NetComputerSlotsMessage;

constexpr uint32_t kNetSlotCount = 12;
constexpr uint32_t kNetMaxMachines = 12;

// One machine's share of the free slots.
struct NetSlotFlags {
    uint8_t slot[kNetSlotCount];
    int32_t peer; // the machine's peer id; -1 for the host's own record
};

// Spreads the empty slots of `players` over `machineCount` machines (the host first): the empty
// slots from index 12 - count up to 11 go to machine 0, 1, ... in turn. Fills out[0 ..
// machineCount - 1]; answers the number of empty slots (0: the records are left alone).
uint32_t netDistributeFreeSlots(game::PlayerSystem& players, uint32_t machineCount, NetSlotFlags* out);
// The host's share applied locally, then (15, 98) to each further machine k (its peer id).
// Nothing is sent without a network system.
void netShareFreeSlots(game::PlayerSystem& players, uint32_t machineCount, const int32_t* peers);
// A client's (15, 98): every remote computer player (kind 3) whose flag is set becomes a computer
// player of this machine (kind 1).
void netApplyFreeSlots(game::PlayerSystem& players, const NetComputerSlotsMessage& message);

// The 16-bit sequence of the race coordinator: answers its value and advances modulo 65535.
class NetSequenceCounter {
public:
    uint16_t next();
    uint16_t value = 0;
};

// Whether a received kart state for `kartIndex` stamped `stamp` is applied: not while a restart
// is pending (restartTime above -1) and the stamp is below restartTime + 0.1 s; never for an
// index of 12 or more.
bool netAcceptKartState(float restartTime, float stamp, uint32_t kartIndex);

// False only on a client of a session.
bool netIsLocalOrHost();

} // namespace network
