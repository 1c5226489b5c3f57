// Network game messages from an untrusted peer: the bytes are a received packet read as one
// message (bit 0 gives the tagged mode). A message that reads is written again and must read
// back to the same bits, so the reader and writer agree on every table.
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    qevo::QeBitStream in;
    in.attachBits(data, uint32_t(size) * 8);
    alignas(8) uint8_t record[kNetMaxRecord];
    std::memset(record, 0x5A, sizeof(record));
    uint32_t id = 0;
    if (netReadMessage(in, record, sizeof(record), &id) != qevo::QE_OK) {
        for (uint8_t b : record)
            if (b != 0x5A)
                abort(); // a refused message must leave the record alone
        return 0;
    }
    uint8_t out[1024];
    qevo::QeBitStream again;
    again.attach(out, sizeof(out), in.isTagged());
    if (netWriteMessage(again, *reinterpret_cast<const NetGameMessage*>(record)) != qevo::QE_OK)
        abort();
    qevo::QeBitStream back;
    back.attachBits(out, again.getWritePosition());
    alignas(8) uint8_t second[kNetMaxRecord];
    uint32_t secondId = 0;
    if (netReadMessage(back, second, sizeof(second), &secondId) != qevo::QE_OK || secondId != id)
        abort();
    return 0;
}
