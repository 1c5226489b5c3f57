// What the message-group fuzz targets share: a received packet goes through a group's decoder. A
// refused packet must leave the record alone; an accepted one must carry an id of the group, pass
// the group's checks, be written again and decode back to the same message.
#pragma once
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qefuzz {

using NetGroupDecode = qevo::QEerrno (*)(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                         uint32_t* outId);

inline int fuzzNetGroup(const uint8_t* data, size_t size, NetGroupDecode decode, uint32_t firstId, uint32_t lastId,
                        bool (*valid)(const network::NetGameMessage&))
{
    using namespace network;
    if (size > 4096)
        return 0;
    alignas(8) uint8_t record[kNetMaxRecord];
    std::memset(record, 0x5A, sizeof(record));
    uint32_t id = 0;
    if (decode(data, uint32_t(size) * 8, record, sizeof(record), &id) != qevo::QE_OK) {
        for (uint8_t b : record)
            if (b != 0x5A)
                abort();
        return 0;
    }
    const NetGameMessage& message = *reinterpret_cast<const NetGameMessage*>(record);
    if (id < firstId || id > lastId || message.id != id || !valid(message))
        abort();
    uint8_t out[1024];
    qevo::QeBitStream again;
    again.attach(out, sizeof(out), false);
    if (netWriteMessage(again, message) != qevo::QE_OK)
        abort();
    // Filled as the first was: a list's unused tail is left as the decoder found it.
    alignas(8) uint8_t second[kNetMaxRecord];
    std::memset(second, 0x5A, sizeof(second));
    uint32_t secondId = 0;
    if (decode(out, again.getWritePosition(), second, sizeof(second), &secondId) != qevo::QE_OK || secondId != id ||
        std::memcmp(record, second, netMessageLayout(id)->size) != 0)
        abort();
    return 0;
}

} // namespace qefuzz
