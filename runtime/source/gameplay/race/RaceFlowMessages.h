// The race flow's network messages (category 1): 81 begin event (enter time), 82 start race,
// 83 force finish, 84 quit, 86 restart (restart time), 87 restart request. Their records and
// field tables are the network game messages'; these decoders read one received message of a
// known id and refuse anything else: another id, a short or malformed stream, a time that is
// not finite. A refused record is left as it was.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace network {
struct NetMessage81;
struct NetMessage82;
struct NetMessage83;
struct NetMessage84;
struct NetMessage86;
struct NetMessage87;
} // namespace network

namespace game {

// 0; 79 for a message of another id; 5 for a malformed stream or a non-finite time.
qevo::QEerrno decodeNetBeginEvent(const uint8_t* data, uint32_t bits, network::NetMessage81* out);
qevo::QEerrno decodeNetStartRace(const uint8_t* data, uint32_t bits, network::NetMessage82* out);
qevo::QEerrno decodeNetForceFinish(const uint8_t* data, uint32_t bits, network::NetMessage83* out);
qevo::QEerrno decodeNetQuitRace(const uint8_t* data, uint32_t bits, network::NetMessage84* out);
qevo::QEerrno decodeNetRestartRace(const uint8_t* data, uint32_t bits, network::NetMessage86* out);
qevo::QEerrno decodeNetRestartRequest(const uint8_t* data, uint32_t bits, network::NetMessage87* out);

// The time a received 81 or 86 carries is usable: finite.
bool raceFlowTimeIsValid(float time);

} // namespace game
