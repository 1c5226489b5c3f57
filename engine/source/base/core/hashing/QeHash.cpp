// djb2, lookup3 hashword and CRC-32: a table-driven loop (eight tables, eight bytes per step)
// for short buffers, zlib's braided CRC for long ones; both give the same value.
#include "base/core/hashing/QeHash.h"

#include <cstring>
#include <zlib.h>

namespace qevo {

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
    uint32_t a = 0xDEADBEEFu + (count << 2);
    uint32_t b = a;
    uint32_t c = a;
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

namespace {

struct Crc32Tables {
    uint32_t t[8][256];
};

constexpr Crc32Tables makeCrc32Tables()
{
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables.t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int s = 1; s < 8; ++s)
            tables.t[s][i] = (tables.t[s - 1][i] >> 8) ^ tables.t[0][tables.t[s - 1][i] & 0xFF];
    }
    return tables;
}

constexpr Crc32Tables s_crc = makeCrc32Tables();

} // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the eight-byte CRC step assumes little-endian loads");

// Runs the reflected CRC register over the bytes (no pre/post complement).
static uint32_t crcRun(uint32_t crc, const uint8_t* p, size_t length)
{
    while (length >= 8) {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= crc; // the loads are little-endian on every platform we build for
        crc = s_crc.t[7][lo & 0xFF] ^ s_crc.t[6][(lo >> 8) & 0xFF] ^ s_crc.t[5][(lo >> 16) & 0xFF] ^
              s_crc.t[4][lo >> 24] ^ s_crc.t[3][hi & 0xFF] ^ s_crc.t[2][(hi >> 8) & 0xFF] ^
              s_crc.t[1][(hi >> 16) & 0xFF] ^ s_crc.t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ s_crc.t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// Below this many bytes zlib's setup costs more than its faster loop saves (bench_hash puts
// the cross-over near 400-500 bytes). zlib also takes the final CRC as its seed, so both paths
// continue each other.
static const size_t kZlibCrcFrom = 512;

uint32_t qeCrc32(const void* bytes, size_t length)
{
    return qeCrc32Update(0, bytes, length);
}

uint32_t qeCrc32Update(uint32_t previous, const void* bytes, size_t length)
{
    if (length >= kZlibCrcFrom)
        return uint32_t(crc32_z(previous, static_cast<const Bytef*>(bytes), length));
    return ~crcRun(~previous, static_cast<const uint8_t*>(bytes), length);
}

} // namespace qevo
