// The race flow's network messages (category 1): 81 begin event (enter time), 82 start race,
// 83 force finish, 84 quit, 86 restart (restart time), 87 restart request. Their records and
// field tables are the network game messages'; these decoders read one received message of a
// known id and refuse anything else: another id, a short or malformed stream, a time that is
// not finite. A refused record is left as it was.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace network {
struct NetBeginEventMessage;
struct NetStartRaceMessage;
struct NetForceFinishMessage;
struct NetQuitRaceMessage;
struct NetRestartRaceMessage;
struct NetRestartRequestMessage;
} // namespace network

namespace game {

// 0; 79 for a message of another id; 5 for a malformed stream or a non-finite time.
qevo::QEerrno decodeNetBeginEvent(const uint8_t* data, uint32_t bits, network::NetBeginEventMessage* out);
qevo::QEerrno decodeNetStartRace(const uint8_t* data, uint32_t bits, network::NetStartRaceMessage* out);
qevo::QEerrno decodeNetForceFinish(const uint8_t* data, uint32_t bits, network::NetForceFinishMessage* out);
qevo::QEerrno decodeNetQuitRace(const uint8_t* data, uint32_t bits, network::NetQuitRaceMessage* out);
qevo::QEerrno decodeNetRestartRace(const uint8_t* data, uint32_t bits, network::NetRestartRaceMessage* out);
qevo::QEerrno decodeNetRestartRequest(const uint8_t* data, uint32_t bits, network::NetRestartRequestMessage* out);

// The time a received 81 or 86 carries is usable: finite.
bool raceFlowTimeIsValid(float time);

} // namespace game
