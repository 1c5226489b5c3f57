// Damage states, boost reports and kart actions (ids 11 to 13) from an untrusted peer, through
// the group's decoder.
#include "gameplay/network/NetRaceKartMessages.h"
#include "QeFuzzNetGroup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qefuzz::fuzzNetGroup(data, size, &network::raceKartDecodeNetMessage, network::kNetKartDamageState,
                                network::kNetKartAction, &network::raceKartMessageValid);
}
