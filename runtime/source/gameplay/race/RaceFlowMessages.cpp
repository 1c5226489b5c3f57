// Decoders of the race flow's messages over the shared message reader.
#include "gameplay/race/RaceFlowMessages.h"

#include "gameplay/network/NetGameMessages.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace game {

using network::NetGameMessage;

static qevo::QEerrno decodeAs(uint32_t expectedId, const uint8_t* data, uint32_t bits, void* out, uint32_t size,
                              uint32_t timeOffset)
{
    alignas(8) uint8_t record[network::kNetMaxRecord];
    const qevo::QEerrno err = network::netDecodeMessage(data, bits, expectedId, record, size);
    if (err != qevo::QE_OK)
        return err;
    if (timeOffset != 0) {
        float time = 0.0f;
        std::memcpy(&time, record + timeOffset, sizeof(time));
        if (!raceFlowTimeIsValid(time))
            return qevo::QE_EIO;
    }
    std::memcpy(out, record, size);
    return qevo::QE_OK;
}

bool raceFlowTimeIsValid(float time)
{
    return std::isfinite(time);
}

qevo::QEerrno decodeNetBeginEvent(const uint8_t* data, uint32_t bits, network::NetMessage81* out)
{
    return decodeAs(81, data, bits, out, sizeof(*out), offsetof(network::NetMessage81, time));
}

qevo::QEerrno decodeNetStartRace(const uint8_t* data, uint32_t bits, network::NetMessage82* out)
{
    return decodeAs(82, data, bits, out, sizeof(*out), 0);
}

qevo::QEerrno decodeNetForceFinish(const uint8_t* data, uint32_t bits, network::NetMessage83* out)
{
    return decodeAs(83, data, bits, out, sizeof(*out), 0);
}

qevo::QEerrno decodeNetQuitRace(const uint8_t* data, uint32_t bits, network::NetMessage84* out)
{
    return decodeAs(84, data, bits, out, sizeof(*out), 0);
}

qevo::QEerrno decodeNetRestartRace(const uint8_t* data, uint32_t bits, network::NetMessage86* out)
{
    return decodeAs(86, data, bits, out, sizeof(*out), offsetof(network::NetMessage86, time));
}

qevo::QEerrno decodeNetRestartRequest(const uint8_t* data, uint32_t bits, network::NetMessage87* out)
{
    return decodeAs(87, data, bits, out, sizeof(*out), 0);
}

} // namespace game
