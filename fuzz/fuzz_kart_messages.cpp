// The kart messages 16 to 19 from an untrusted peer, through the kart group's decoder.
#include "gameplay/network/KartNetMessages.h"
#include "QeFuzzNetGroup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qefuzz::fuzzNetGroup(data, size, &network::kartDecodeNetMessage, 16, 19, &network::kartNetMessageValid);
}
