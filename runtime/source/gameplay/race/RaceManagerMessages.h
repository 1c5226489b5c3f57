// The race manager's network message, RaceMessage::PlayerFinished: a player's finish. Applied at
// once by the host or an offline game and sent to every other machine; the record names the kart by its
// index (0-11, 12 none), never by address. The decoder reads one received message and refuses
// anything else: another id, a short or malformed stream, a kart index above 12, a time or a
// distance that is not finite. A refused record is left as it was.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace network {
struct NetPlayerFinishedMessage;
}

namespace game {

// 0; 79 for a message of another id; 5 for a malformed stream or a refused value.
qevo::QEerrno decodeNetPlayerFinished(const uint8_t* data, uint32_t bits, network::NetPlayerFinishedMessage* out);
// The checks of the decoder on a record already read (the dispatcher's handler gets those).
bool playerFinishedIsValid(const network::NetPlayerFinishedMessage& record);

} // namespace game
