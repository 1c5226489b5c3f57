// Fuzz target: the RibbonEffect create block (a 32-bit name length, then the template name and
// its zero, in a fixed 64-byte block) over arbitrary bytes. A name found must end inside the
// block where its length says.
#include "kart/ribbons/RibbonEffect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The render side hands the factory the block alone; bytes beyond the input stay zero.
    alignas(16) uint8_t block[game::kRibbonCreateBytes] = {};
    if (size > 0) // an empty input may come as a null pointer
        std::memcpy(block, data, size < sizeof(block) ? size : sizeof(block));
    const char* name = game::ribbonCreateName(block);
    if (name == nullptr)
        return 0;
    uint32_t length;
    std::memcpy(&length, block, 4);
    if (name != reinterpret_cast<const char*>(block + 4) || length > game::kRibbonMaxNameLength ||
        std::strlen(name) != length)
        std::abort();
    return 0;
}
