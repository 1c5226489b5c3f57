// Content-pack descriptions from untrusted bytes: an accepted one always names a non-empty asset
// group of at most 63 characters; a refused one leaves the name empty.
#include "QeFuzzHeap.h"
#include "utils/PackInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    qefuzz::FuzzHeap<1u << 20> heap;
    char group[game::kPackAssetGroupBytes];
    memset(group, 'x', sizeof(group));
    const bool accepted = game::parsePackInfo(data, uint32_t(size), heap, group);
    const size_t length = strnlen(group, sizeof(group));
    if (length == sizeof(group) || (accepted && length == 0) || (!accepted && length != 0))
        abort();
    return 0;
}
