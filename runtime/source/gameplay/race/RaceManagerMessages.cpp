// Decoder of the player-finished message over the shared message reader.
#include "gameplay/race/RaceManagerMessages.h"

#include "gameplay/network/NetGameMessages.h"

#include <cmath>

namespace game {

// Checks a received finish record in two places: the decoder runs it before copying into the
// caller's record, so a refused one leaves that untouched, and the race manager runs it on records
// already read. Kart index 12 passes, as it stands for no kart; NaN or infinity in one of the
// three float fields fails, since it would spoil later time comparisons.
bool playerFinishedIsValid(const network::NetPlayerFinishedMessage& record)
{
    if (record.header.id != uint32_t(network::RaceMessage::PlayerFinished) || record.kartIndex > 12)
        return false;
    const float measures[] = {record.result.bestLapTime, record.result.finishTime, record.result.raceDistance};
    for (float value : measures)
        if (!std::isfinite(value))
            return false;
    return true;
}

qevo::QEerrno decodeNetPlayerFinished(const uint8_t* data, uint32_t bits, network::NetPlayerFinishedMessage* out)
{
    if (out == nullptr)
        return qevo::QE_EIO;
    network::NetPlayerFinishedMessage record;
    const qevo::QEerrno err = network::netDecodeMessage(data, bits, uint32_t(network::RaceMessage::PlayerFinished),
                                                        &record, sizeof(record));
    if (err != qevo::QE_OK)
        return err;
    if (!playerFinishedIsValid(record))
        return qevo::QE_EIO;
    *out = record;
    return qevo::QE_OK;
}

} // namespace game
