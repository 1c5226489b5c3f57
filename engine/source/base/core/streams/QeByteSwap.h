// Byte-order reversal of 16- and 32-bit values.
#pragma once
#include <cstdint>

namespace qevo {

inline uint16_t qeSwap16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}

inline uint32_t qeSwap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

} // namespace qevo
