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

// Each input drives one decoder over a pattern-filled record, and the outcome is then judged from
// that record. After an error the pattern must be whole; after success the id is compared and, for
// the two messages whose time is read here, that time is tested. A broken rule ends in abort(),
// which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    static const RaceFlowMessage ids[6] = {RaceFlowMessage::BeginEvent, RaceFlowMessage::StartRace, RaceFlowMessage::ForceFinish,
        RaceFlowMessage::QuitRace, RaceFlowMessage::RestartRace, RaceFlowMessage::RestartRequest};
    // The remainder keeps the index in range: a first byte of 8 gives 8 % 6 = 2, ForceFinish.
    // Reordering the table changes which decoder a stored input reaches.
    const RaceFlowMessage id = ids[data[0] % 6];
    const uint8_t* bits = data + 1;
    // A one-byte input leaves 0 bits, so decoders also meet an empty message; 1024 bytes give 1023
    // * 8 = 8184.
    const uint32_t bitCount = uint32_t(size - 1) * 8;
    alignas(8) uint8_t record[kNetMaxRecord];
    std::memset(record, 0x5A, sizeof(record));
    qevo::QEerrno err = qevo::QE_OK;
    float time = 0.0f;
    switch (id) {
    case RaceFlowMessage::BeginEvent: err = game::decodeNetBeginEvent(bits, bitCount, reinterpret_cast<NetBeginEventMessage*>(record)); break;
    case RaceFlowMessage::StartRace: err = game::decodeNetStartRace(bits, bitCount, reinterpret_cast<NetStartRaceMessage*>(record)); break;
    case RaceFlowMessage::ForceFinish: err = game::decodeNetForceFinish(bits, bitCount, reinterpret_cast<NetForceFinishMessage*>(record)); break;
    case RaceFlowMessage::QuitRace: err = game::decodeNetQuitRace(bits, bitCount, reinterpret_cast<NetQuitRaceMessage*>(record)); break;
    case RaceFlowMessage::RestartRace: err = game::decodeNetRestartRace(bits, bitCount, reinterpret_cast<NetRestartRaceMessage*>(record)); break;
    case RaceFlowMessage::RestartRequest: err = game::decodeNetRestartRequest(bits, bitCount, reinterpret_cast<NetRestartRequestMessage*>(record)); break;
    }
    if (err != qevo::QE_OK) {
        // The loop covers the whole buffer, so a write beyond the chosen message's own struct
        // shows up too.
        for (uint8_t b : record)
            if (b != 0x5A)
                abort();
        return 0;
    }
    if (reinterpret_cast<const NetGameMessage*>(record)->id != uint32_t(id))
        abort();
    if (id == RaceFlowMessage::BeginEvent)
        time = reinterpret_cast<const NetBeginEventMessage*>(record)->time;
    if (id == RaceFlowMessage::RestartRace)
        time = reinterpret_cast<const NetRestartRaceMessage*>(record)->time;
    // For the other four messages time is still 0.0f, so they pass.
    if (!std::isfinite(time))
        abort();
    return 0;
}
