// The race flow's six message decoders over bits from an untrusted peer: the first byte picks
// the decoder, the rest is the received message. A refused message must leave the record
// alone; an accepted one carries its decoder's id and a finite time.
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/race/RaceFlowMessages.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    static const uint32_t ids[6] = {81, 82, 83, 84, 86, 87};
    const uint32_t id = ids[data[0] % 6];
    const uint8_t* bits = data + 1;
    const uint32_t bitCount = uint32_t(size - 1) * 8;
    alignas(8) uint8_t record[kNetMaxRecord];
    std::memset(record, 0x5A, sizeof(record));
    qevo::QEerrno err = qevo::QE_OK;
    float time = 0.0f;
    switch (id) {
    case 81: err = game::decodeNetBeginEvent(bits, bitCount, reinterpret_cast<NetMessage81*>(record)); break;
    case 82: err = game::decodeNetStartRace(bits, bitCount, reinterpret_cast<NetMessage82*>(record)); break;
    case 83: err = game::decodeNetForceFinish(bits, bitCount, reinterpret_cast<NetMessage83*>(record)); break;
    case 84: err = game::decodeNetQuitRace(bits, bitCount, reinterpret_cast<NetMessage84*>(record)); break;
    case 86: err = game::decodeNetRestartRace(bits, bitCount, reinterpret_cast<NetMessage86*>(record)); break;
    default: err = game::decodeNetRestartRequest(bits, bitCount, reinterpret_cast<NetMessage87*>(record)); break;
    }
    if (err != qevo::QE_OK) {
        for (uint8_t b : record)
            if (b != 0x5A)
                abort();
        return 0;
    }
    if (reinterpret_cast<const NetGameMessage*>(record)->id != id)
        abort();
    if (id == 81)
        time = reinterpret_cast<const NetMessage81*>(record)->time;
    if (id == 86)
        time = reinterpret_cast<const NetMessage86*>(record)->time;
    if (!std::isfinite(time))
        abort();
    return 0;
}
