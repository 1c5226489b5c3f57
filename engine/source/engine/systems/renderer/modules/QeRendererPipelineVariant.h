// The renderer set-up asset ('REND'): up to four pipeline variants, one per shader model, each
// read into the 296-byte shadow configuration record the shadow set-up takes. The asset is
// outside input: every offset and count is checked against its size before use.
//
// Asset layout (little-endian): byte 20 the variant count (at most 4), the u32 at 4 + 4 * i the
// offset of variant i. A variant: its zero-terminated name in 16 bytes, then three u32 offsets of
// block A (two flag bytes), block B (two flag bytes, a value byte) and block C (u16 offset of the
// first array, a flag byte, the two array counts). The first array's entries are 8 bytes, the
// second's 28 bytes, right after the first.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGfxDX11;

constexpr uint32_t QE_RN_SHADOW_CONFIG_BYTES = 296;
constexpr uint32_t QE_RN_PIPELINE_MAX_VARIANTS = 4;
constexpr uint32_t QE_RN_PIPELINE_MAX_ENTRIES = 8;      // per array
constexpr uint32_t QE_RN_PIPELINE_SPOT_ENTRY = 8;       // bytes
constexpr uint32_t QE_RN_PIPELINE_CASCADE_ENTRY = 28;   // bytes
constexpr uint32_t QE_RN_PIPELINE_VARIANT_HEADER = 28;  // name, then three offsets
constexpr uint32_t QE_RN_PIPELINE_HEADER = 21;          // offsets, then the count

// "win_sm_5_0" for a device at feature level 11_0, "win_sm_4_0" for the other levels,
// "win_sm_3_0" without a device.
const char* qeRendererPipelineVariantName(const QeGfxDX11* device);

// Fills `record` from the variant named `name`: 0; 87 when no variant has that name (or there is
// none); 79 when the asset is malformed (a variant count above 4, an offset or block past the
// end, a name without its terminator, an array count above 8). `record` is written only on 0.
QEerrno qeRendererReadPipelineVariant(const uint8_t* data, uint32_t size, const char* name,
                                      uint8_t record[QE_RN_SHADOW_CONFIG_BYTES]);

} // namespace qevo
