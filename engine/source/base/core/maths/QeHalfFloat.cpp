// Float to half conversion by integer arithmetic on the float's bits, so the result does not
// depend on the FPU's rounding mode.
#include "base/core/maths/QeHalfFloat.h"

#include <cstring>

namespace qevo {

namespace {
// Right shift with round to nearest, ties to even; shift is 1 to 31.
uint32_t shiftRoundEven(uint32_t value, uint32_t shift)
{
    const uint32_t result = value >> shift;
    const uint32_t rest = value & ((1u << shift) - 1);
    const uint32_t half = 1u << (shift - 1);
    return (rest > half || (rest == half && (result & 1))) ? result + 1 : result;
}
} // namespace

uint16_t qeFloatToHalf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    // 131040 (0x47FFF000) is the tie above the largest half, 131008; ties to even would round
    // it past exponent 31, and NaNs and infinities compare above it as integers too.
    if (magnitude >= 0x47FFF000)
        return sign | 0x7FFF;
    const int32_t exponent = static_cast<int32_t>(magnitude >> 23) - 127 + 15;
    if (exponent >= 1) {
        // The carry of a rounded-up mantissa moves into the exponent, which is what we want.
        const uint32_t shifted = (static_cast<uint32_t>(exponent) << 23) | (magnitude & 0x7FFFFF);
        return sign | static_cast<uint16_t>(shiftRoundEven(shifted, 13));
    }
    // Denormal halves count units of 2^-24; the float is (mantissa | 1 << 23) * 2^(exponent - 14 - 10).
    if (magnitude < 0x00800000) // zero or a float denormal: far below the smallest half
        return sign;
    const uint32_t shift = static_cast<uint32_t>(14 - exponent);
    if (shift > 24)
        return sign;
    return sign | static_cast<uint16_t>(shiftRoundEven((magnitude & 0x7FFFFF) | 0x800000, shift));
}

void* qeFloatToHalfArray(void* dst, uint32_t dstStride, const void* src, uint32_t srcStride, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    const uint8_t* in = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < count; ++i) {
        float value;
        memcpy(&value, in + static_cast<size_t>(i) * srcStride, sizeof(value));
        const uint16_t half = qeFloatToHalf(value);
        memcpy(out + static_cast<size_t>(i) * dstStride, &half, sizeof(half));
    }
    return dst;
}

} // namespace qevo
