// Decoder of message 71 over the shared message reader.
#include "gameplay/race/RaceManagerMessages.h"

#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"

#include <cmath>
#include <cstring>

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
    if (out == nullptr || (data == nullptr && bits != 0))
        return qevo::QE_EIO;
    qevo::QeBitStream stream;
    stream.attachBits(data, bits);
    alignas(8) uint8_t scratch[network::kNetMaxRecord];
    uint32_t id = 0;
    const qevo::QEerrno err = network::netReadMessage(stream, scratch, sizeof(scratch), &id);
    if (err != qevo::QE_OK)
        return err == qevo::QE_EFTYPE ? err : qevo::QE_EIO;
    if (id != 71)
        return qevo::QE_EFTYPE;
    network::NetMessage71 record;
    std::memcpy(&record, scratch, sizeof(record));
    if (!playerFinishedIsValid(record))
        return qevo::QE_EIO;
    *out = record;
    return qevo::QE_OK;
}

} // namespace game
