// Boost reports and kart actions (ids 12 and 13) from an untrusted peer: the bytes are a received
// packet decoded by the group's decoder. A refused packet leaves the record alone; an accepted
// one passes the checks, is written again and must decode back to the same message.
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetRaceKartMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    alignas(8) uint8_t record[kNetMaxRecord];
    std::memset(record, 0x5A, sizeof(record));
    uint32_t id = 0;
    if (raceKartDecodeNetMessage(data, uint32_t(size) * 8, record, sizeof(record), &id) != qevo::QE_OK) {
        for (uint8_t b : record)
            if (b != 0x5A)
                abort();
        return 0;
    }
    const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(record);
    if ((id != kNetBoostReport && id != kNetKartAction) || message.id != id || !raceKartMessageValid(message))
        abort();
    uint8_t out[1024];
    qevo::QeBitStream again;
    again.attach(out, sizeof(out), false);
    if (netWriteMessage(again, message) != qevo::QE_OK)
        abort();
    alignas(8) uint8_t second[kNetMaxRecord];
    uint32_t secondId = 0;
    if (raceKartDecodeNetMessage(out, again.getWritePosition(), second, sizeof(second), &secondId) != qevo::QE_OK ||
        secondId != id || std::memcmp(record, second, netMessageLayout(id)->size) != 0)
        abort();
    return 0;
}
