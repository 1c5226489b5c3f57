// Helpers for the transform-chain tests: running one stage over a whole input, feeding it
// through a copy stage in pieces, reference encoders straight from zlib, and seeded data.
#pragma once
#include "QeChainSampleText.h"
#include "architecture/low_level/storage/chain/QeChainTransform.h"

#include <cstdint>
#include <vector>

namespace qetest {

using Bytes = std::vector<uint8_t>;

// Runs `stage` over `in` as a first stage; the output is read `piece` bytes per read call.
// *result gets the first error (reading stops there).
Bytes chainRunStage(qevo::QeChainTransform& stage, const Bytes& in, uint32_t piece = 1u << 20,
                    qevo::QEerrno* result = nullptr);
// Feeds `stage` through a copy stage whose own buffer holds `piece` bytes, so the stage sees its
// input in pieces of that size; reads `outPiece` bytes per call. Detaches afterwards.
Bytes chainRunPiecewise(qevo::QeChainTransform& stage, const Bytes& in, uint32_t piece, uint32_t outPiece,
                        qevo::QEerrno* result = nullptr);
// Raw deflate by zlib itself (window bits 9..15).
Bytes zlibRawDeflate(const Bytes& in, int level, int windowBits);
Bytes chainRandomBytes(uint32_t size, uint32_t seed);

} // namespace qetest
