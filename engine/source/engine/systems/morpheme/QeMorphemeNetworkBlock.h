// The envelope of a network asset's data block (all integers 32-bit little-endian): L, L bytes of
// source information, N, S, N 64-bit asset ids (low word first), N zero-terminated animation
// names, the zero-terminated network name, then at the next multiple of 128 from the block's
// start the S-byte bundle. Reading checks every count, length and terminator against the block,
// so a view that was accepted can be walked without further checks.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeMorphemeNetworkBlock {
    uint32_t nameCount;       // N
    const uint8_t* assetIds;  // N x 8 bytes, unaligned
    const char* names;        // N zero-terminated names, one after the other
    const char* networkName;  // zero-terminated
    const uint8_t* bundle;    // S bytes
    uint32_t bundleSize;      // S
};

// At most this many animation names (the animation map's limit).
static constexpr uint32_t QE_MORPHEME_MAX_ANIMATIONS = 0xFFFF;

// 0 and the view, or 22 (with a trace line naming what is wrong) and *out untouched.
QEerrno qeMorphemeReadNetworkBlock(const void* data, uint32_t size, QeMorphemeNetworkBlock* out);
// Asset id j of an accepted view (j < nameCount).
uint64_t qeMorphemeBlockAssetId(const QeMorphemeNetworkBlock& block, uint32_t j);
// The name after `name` in an accepted view's name list.
const char* qeMorphemeBlockNextName(const char* name);

} // namespace qevo
