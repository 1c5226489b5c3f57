// Decoder of message 71 over the shared message reader.
#include "gameplay/race/RaceManagerMessages.h"

#include "gameplay/network/NetGameMessages.h"

#include <cmath>

namespace game {

bool playerFinishedIsValid(const network::NetMessage71& record)
{
    if (record.header.id != 71 || record.field16 > 12)
        return false;
    for (float value : record.values.values)
        if (!std::isfinite(value))
            return false;
    return true;
}

qevo::QEerrno decodeNetPlayerFinished(const uint8_t* data, uint32_t bits, network::NetMessage71* out)
{
    if (out == nullptr)
        return qevo::QE_EIO;
    network::NetMessage71 record;
    const qevo::QEerrno err = network::netDecodeMessage(data, bits, 71, &record, sizeof(record));
    if (err != qevo::QE_OK)
        return err;
    if (!playerFinishedIsValid(record))
        return qevo::QE_EIO;
    *out = record;
    return qevo::QE_OK;
}

} // namespace game
