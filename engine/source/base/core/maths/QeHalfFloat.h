// Float arrays to 16-bit floats: sign, 5-bit exponent (bias 15), 10-bit mantissa, rounded to
// nearest with ties to even. Exponent 31 is an ordinary exponent (no infinities or NaNs), so
// magnitudes below 131040 are encoded; larger ones and NaNs become 0x7FFF with the sign.
#pragma once
#include <cstdint>

namespace qevo {

// One value.
uint16_t qeFloatToHalf(float value);
// Converts `count` floats read every `srcStride` bytes into halves written every `dstStride`
// bytes; returns dst.
void* qeFloatToHalfArray(void* dst, uint32_t dstStride, const void* src, uint32_t srcStride, uint32_t count);

} // namespace qevo
