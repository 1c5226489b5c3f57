// BC1 and BC3 (S3TC) block encoding of our own, and the decoders the tests check it with. A block
// is 4x4 texels of RGBA bytes, row by row; BC1 writes 8 bytes (always four-colour mode, so alpha
// is dropped) and BC3 16 (the alpha block, then a four-colour block). Same input, same bytes.
#pragma once
#include <cstdint>

namespace qetool {

void encodeBc1Block(const uint8_t rgba[64], uint8_t out[8]);
void encodeBc3Block(const uint8_t rgba[64], uint8_t out[16]);
// What a device samples from a block: RGBA bytes, 4x4 row by row.
void decodeBc1Block(const uint8_t block[8], uint8_t rgba[64]);
void decodeBc3Block(const uint8_t block[16], uint8_t rgba[64]);

} // namespace qetool
