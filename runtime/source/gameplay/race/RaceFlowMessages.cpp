// Decoders of the race flow's messages over the shared message reader.
#include "gameplay/race/RaceFlowMessages.h"

#include "gameplay/network/NetGameMessages.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace game {

using network::NetGameMessage;

// Turns one received bit stream into a typed record, all or nothing. The public decoders differ
// only in the message id, the record type and whether a time is checked. decodeAs does the work
// for them: it decodes into a local buffer, checks the time, then copies out. `size` must not
// exceed kNetMaxRecord, and a decode failure is returned with the reader's own error code.
static qevo::QEerrno decodeAs(uint32_t expectedId, const uint8_t* data, uint32_t bits, void* out, uint32_t size,
                              uint32_t timeOffset)
{
    alignas(8) uint8_t record[network::kNetMaxRecord];
    const qevo::QEerrno err = network::netDecodeMessage(data, bits, expectedId, record, size);
    if (err != qevo::QE_OK)
        return err;
    // Offset 0 stands for "no time in this record"; the header sits there, so no time field can.
    if (timeOffset != 0) {
        float time = 0.0f;
        std::memcpy(&time, record + timeOffset, sizeof(time));
        if (!raceFlowTimeIsValid(time))
            return qevo::QE_EIO;
    }
    // `out` is written only here, after both checks have passed.
    std::memcpy(out, record, size);
    return qevo::QE_OK;
}

// A NaN enter time fails both comparisons in RaceFlowSystem::update and +infinity is never passed,
// so either would leave the event scheduled but never entered. Negative times are accepted.
bool raceFlowTimeIsValid(float time)
{
    return std::isfinite(time);
}

qevo::QEerrno decodeNetBeginEvent(const uint8_t* data, uint32_t bits, network::NetBeginEventMessage* out)
{
    return decodeAs(uint32_t(network::RaceFlowMessage::BeginEvent), data, bits, out, sizeof(*out),
                    offsetof(network::NetBeginEventMessage, time));
}

qevo::QEerrno decodeNetStartRace(const uint8_t* data, uint32_t bits, network::NetStartRaceMessage* out)
{
    return decodeAs(uint32_t(network::RaceFlowMessage::StartRace), data, bits, out, sizeof(*out), 0);
}

qevo::QEerrno decodeNetForceFinish(const uint8_t* data, uint32_t bits, network::NetForceFinishMessage* out)
{
    return decodeAs(uint32_t(network::RaceFlowMessage::ForceFinish), data, bits, out, sizeof(*out), 0);
}

qevo::QEerrno decodeNetQuitRace(const uint8_t* data, uint32_t bits, network::NetQuitRaceMessage* out)
{
    return decodeAs(uint32_t(network::RaceFlowMessage::QuitRace), data, bits, out, sizeof(*out), 0);
}

qevo::QEerrno decodeNetRestartRace(const uint8_t* data, uint32_t bits, network::NetRestartRaceMessage* out)
{
    return decodeAs(uint32_t(network::RaceFlowMessage::RestartRace), data, bits, out, sizeof(*out),
                    offsetof(network::NetRestartRaceMessage, time));
}

qevo::QEerrno decodeNetRestartRequest(const uint8_t* data, uint32_t bits, network::NetRestartRequestMessage* out)
{
    return decodeAs(uint32_t(network::RaceFlowMessage::RestartRequest), data, bits, out, sizeof(*out), 0);
}

} // namespace game
