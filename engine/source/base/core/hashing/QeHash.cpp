// djb2 and lookup3 hashword (the CRC-32 is in QeCrc32.cpp).
#include "base/core/hashing/QeHash.h"

#include <cstring>

namespace qevo {

// Computes djb2 hashes of counted bytes or terminated text, and lookup3 hashes of 32-bit words.
// The two djb2 loops apply the same step, so a text and its counted bytes hash alike.
uint32_t qeHashDjb2(const void* bytes, size_t count)
{
    const int8_t* p = static_cast<const int8_t*>(bytes);
    uint32_t hash = 5381;
    for (size_t i = 0; i < count; ++i)
        hash = hash * 33u + uint32_t(int32_t(p[i]));
    return hash;
}

QeNameHash::QeNameHash(const char* text) : value(5381)
{
    if (text != nullptr) {
        for (const int8_t* p = reinterpret_cast<const int8_t*>(text); *p != 0; ++p)
            value = value * 33u + uint32_t(int32_t(*p));
    }
}

static inline uint32_t rot(uint32_t x, int k)
{
    return (x << k) | (x >> (32 - k));
}

static inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

static inline void finalMix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}

uint32_t qeHashWords(const uint32_t* k, uint32_t count)
{
    // The word count seeds the state in bytes: four words start from 0xDEADBEEF + 16 = 0xDEADBEFF.
    uint32_t a = 0xDEADBEEFu + (count << 2);
    uint32_t b = a;
    uint32_t c = a;
    // Stops at three, not zero, so the last one to three words go through finalMix; four words
    // take one mix and leave one.
    while (count > 3) {
        a += k[0];
        b += k[1];
        c += k[2];
        mix(a, b, c);
        count -= 3;
        k += 3;
    }
    switch (count) {
    case 3: c += k[2]; [[fallthrough]];
    case 2: b += k[1]; [[fallthrough]];
    case 1: a += k[0];
        finalMix(a, b, c);
        break;
    // Reached only for an initial count of 0.
    default:
        break;
    }
    return c;
}

uint32_t hashWords4(const void* key16)
{
    uint32_t words[4];
    memcpy(words, key16, sizeof(words));
    return qeHashWords(words, 4);
}

} // namespace qevo
