// The network decoders' fuzz contract: whatever the bytes, a message the decoder refuses leaves
// the caller's record untouched.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qefuzz {

// Runs `decode(bits, bitCount, record, recordSize, id)` over the input. True when it decoded;
// on refusal every record byte must still be the fill (else abort), and false.
template <class Decode>
bool decodeNetRecord(Decode decode, const uint8_t* data, size_t size, uint8_t* record, uint32_t recordSize, uint32_t* id)
{
    constexpr uint8_t kFill = 0x5A;
    std::memset(record, kFill, recordSize);
    *id = 0;
    if (decode(data, uint32_t(size) * 8, record, recordSize, id) == qevo::QE_OK)
        return true;
    for (uint32_t i = 0; i < recordSize; ++i)
        if (record[i] != kFill)
            abort();
    return false;
}

} // namespace qefuzz
