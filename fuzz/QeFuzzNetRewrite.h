// The network groups' round-trip contract: a message a group's decoder accepted is written again
// by its id's table and the bits read back, through the same decoder, as the same id; otherwise
// abort.
#pragma once
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"

#include <cstdint>
#include <cstdlib>

namespace qefuzz {

template <class Decode>
void expectRewritesAlike(Decode decode, const network::NetGameMessage& message, uint32_t id)
{
    uint8_t out[1024];
    qevo::QeBitStream again;
    again.attach(out, sizeof(out), false);
    if (network::netWriteMessage(again, message) != qevo::QE_OK)
        abort();
    alignas(8) uint8_t second[network::kNetMaxRecord];
    uint32_t secondId = 0;
    if (decode(out, again.getWritePosition(), second, sizeof(second), &secondId) != qevo::QE_OK || secondId != id)
        abort();
}

} // namespace qefuzz
