// The player-finished message decoder over bits from an untrusted peer. A refused message
// must leave the record alone; an accepted one names a kart 0-12 and carries finite times.
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/race/RaceManagerMessages.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    alignas(8) uint8_t record[sizeof(NetPlayerFinishedMessage)];
    std::memset(record, 0x5A, sizeof(record));
    NetPlayerFinishedMessage* out = reinterpret_cast<NetPlayerFinishedMessage*>(record);
    const qevo::QEerrno err = game::decodeNetPlayerFinished(data, uint32_t(size) * 8, out);
    if (err != qevo::QE_OK) {
        for (uint8_t b : record)
            if (b != 0x5A)
                abort();
        return 0;
    }
    if (out->header.id != uint32_t(RaceMessage::PlayerFinished) || out->kartIndex > 12)
        abort();
    const NetRaceResult& result = out->result;
    for (float v : {result.bestLapTime, result.finishTime, result.raceDistance})
        if (!std::isfinite(v))
            abort();
    return 0;
}
