// MD5 (RFC 1321) and the 64-bit asset id: the first 8 digest bytes of an asset URI, big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qevo {

struct QeMd5Context {
    uint32_t count[2];  // message length in bits: low word, high word
    uint32_t state[4];  // A, B, C, D
    uint8_t buffer[64]; // partial block
    uint8_t digest[16]; // valid after qeMd5Final
};

void qeMd5Init(QeMd5Context* context);
// Adds bytes; full 64-byte blocks go through qeMd5Transform.
void qeMd5Update(QeMd5Context* context, const void* bytes, size_t length);
// Pads, appends the bit count and fills context->digest.
void qeMd5Final(QeMd5Context* context);
// The block function: mixes one 64-byte block into state.
void qeMd5Transform(uint32_t state[4], const uint8_t block[64]);

// Asset id of a text: MD5 of the text (terminator excluded), digest bytes 0..7 as a big-endian
// 64-bit number. Null gives 0.
uint64_t qeMd5Hash64(const char* text);
// The same id, under the name the game's callers use.
uint64_t hashStringMd5(const char* text);

} // namespace qevo
