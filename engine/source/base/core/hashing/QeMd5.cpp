// MD5 as RFC 1321 describes it; little-endian words, bit count kept in two 32-bit words.
#include "base/core/hashing/QeMd5.h"

#include <cstring>

namespace qevo {

// Computes 128-bit MD5 digests piece by piece. A context is initialised, fed through qeMd5Update
// as often as needed, then closed once by qeMd5Final, which leaves the digest in the context.
// Update gathers partial blocks in the context's buffer and hands each full 64 bytes to
// qeMd5Transform, which changes only the four state words. The bit count also gives the fill level
// of the buffer, so nothing else records how much is pending. qeMd5Hash64 runs the whole sequence
// over one text.
void qeMd5Init(QeMd5Context* context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    memset(context->buffer, 0, sizeof(context->buffer));
    memset(context->digest, 0, sizeof(context->digest));
}

static inline uint32_t rotl(uint32_t x, int n)
{
    // n must stay within 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
    return (x << n) | (x >> (32 - n));
}

// Expands to two statements, so it cannot be the body of an unbraced if or loop. Only the first
// register named is changed.
#define QE_MD5_STEP(f, a, b, c, d, x, s, ac) \
    a += f(b, c, d) + (x) + (ac);            \
    a = rotl(a, s) + (b)

// Takes the bits of y where x is set and those of z elsewhere; G does the same with z as the
// selector.
static inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
static inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
static inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
static inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

void qeMd5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Built byte by byte, so neither the alignment of the block nor the host's byte order
        // matters: bytes 01 02 03 04 give 0x04030201.
        x[i] = uint32_t(block[i * 4]) | (uint32_t(block[i * 4 + 1]) << 8) |
               (uint32_t(block[i * 4 + 2]) << 16) | (uint32_t(block[i * 4 + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // The registers shift roles at each step, so a, d, c and b are updated in turn, each from the
    // results just before it.
    QE_MD5_STEP(F, a, b, c, d, x[0], 7, 0xD76AA478u);
    QE_MD5_STEP(F, d, a, b, c, x[1], 12, 0xE8C7B756u);
    QE_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070DBu);
    QE_MD5_STEP(F, b, c, d, a, x[3], 22, 0xC1BDCEEEu);
    QE_MD5_STEP(F, a, b, c, d, x[4], 7, 0xF57C0FAFu);
    QE_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787C62Au);
    QE_MD5_STEP(F, c, d, a, b, x[6], 17, 0xA8304613u);
    QE_MD5_STEP(F, b, c, d, a, x[7], 22, 0xFD469501u);
    QE_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098D8u);
    QE_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8B44F7AFu);
    QE_MD5_STEP(F, c, d, a, b, x[10], 17, 0xFFFF5BB1u);
    QE_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895CD7BEu);
    QE_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6B901122u);
    QE_MD5_STEP(F, d, a, b, c, x[13], 12, 0xFD987193u);
    QE_MD5_STEP(F, c, d, a, b, x[14], 17, 0xA679438Eu);
    QE_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49B40821u);

    // Word indices now advance by 5 modulo 16, starting at 1: 1, 6, 11, 0.
    QE_MD5_STEP(G, a, b, c, d, x[1], 5, 0xF61E2562u);
    QE_MD5_STEP(G, d, a, b, c, x[6], 9, 0xC040B340u);
    QE_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265E5A51u);
    QE_MD5_STEP(G, b, c, d, a, x[0], 20, 0xE9B6C7AAu);
    QE_MD5_STEP(G, a, b, c, d, x[5], 5, 0xD62F105Du);
    QE_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453u);
    QE_MD5_STEP(G, c, d, a, b, x[15], 14, 0xD8A1E681u);
    QE_MD5_STEP(G, b, c, d, a, x[4], 20, 0xE7D3FBC8u);
    QE_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21E1CDE6u);
    QE_MD5_STEP(G, d, a, b, c, x[14], 9, 0xC33707D6u);
    QE_MD5_STEP(G, c, d, a, b, x[3], 14, 0xF4D50D87u);
    QE_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455A14EDu);
    QE_MD5_STEP(G, a, b, c, d, x[13], 5, 0xA9E3E905u);
    QE_MD5_STEP(G, d, a, b, c, x[2], 9, 0xFCEFA3F8u);
    QE_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676F02D9u);
    QE_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8D2A4C8Au);

    // Here they advance by 3 from 5: 5, 8, 11, 14.
    QE_MD5_STEP(H, a, b, c, d, x[5], 4, 0xFFFA3942u);
    QE_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771F681u);
    QE_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6D9D6122u);
    QE_MD5_STEP(H, b, c, d, a, x[14], 23, 0xFDE5380Cu);
    QE_MD5_STEP(H, a, b, c, d, x[1], 4, 0xA4BEEA44u);
    QE_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4BDECFA9u);
    QE_MD5_STEP(H, c, d, a, b, x[7], 16, 0xF6BB4B60u);
    QE_MD5_STEP(H, b, c, d, a, x[10], 23, 0xBEBFBC70u);
    QE_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289B7EC6u);
    QE_MD5_STEP(H, d, a, b, c, x[0], 11, 0xEAA127FAu);
    QE_MD5_STEP(H, c, d, a, b, x[3], 16, 0xD4EF3085u);
    QE_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881D05u);
    QE_MD5_STEP(H, a, b, c, d, x[9], 4, 0xD9D4D039u);
    QE_MD5_STEP(H, d, a, b, c, x[12], 11, 0xE6DB99E5u);
    QE_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1FA27CF8u);
    QE_MD5_STEP(H, b, c, d, a, x[2], 23, 0xC4AC5665u);

    // And here by 7 from 0: 0, 7, 14, 5.
    QE_MD5_STEP(I, a, b, c, d, x[0], 6, 0xF4292244u);
    QE_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432AFF97u);
    QE_MD5_STEP(I, c, d, a, b, x[14], 15, 0xAB9423A7u);
    QE_MD5_STEP(I, b, c, d, a, x[5], 21, 0xFC93A039u);
    QE_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655B59C3u);
    QE_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8F0CCC92u);
    QE_MD5_STEP(I, c, d, a, b, x[10], 15, 0xFFEFF47Du);
    QE_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845DD1u);
    QE_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6FA87E4Fu);
    QE_MD5_STEP(I, d, a, b, c, x[15], 10, 0xFE2CE6E0u);
    QE_MD5_STEP(I, c, d, a, b, x[6], 15, 0xA3014314u);
    QE_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4E0811A1u);
    QE_MD5_STEP(I, a, b, c, d, x[4], 6, 0xF7537E82u);
    QE_MD5_STEP(I, d, a, b, c, x[11], 10, 0xBD3AF235u);
    QE_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2AD7D2BBu);
    QE_MD5_STEP(I, b, c, d, a, x[9], 21, 0xEB86D391u);

    // Adding to the old state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef QE_MD5_STEP

void qeMd5Update(QeMd5Context* context, const void* bytes, size_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // Bytes already waiting in the buffer, taken before the count grows: after 70 bytes the count
    // is 560 bits, and 70 modulo 64 leaves 6.
    uint32_t used = (context->count[0] >> 3) & 0x3F;
    // Joined into 64 bits so that a carry out of the low word reaches the high one.
    uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + (uint64_t(length) << 3);
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);
    if (used != 0) {
        size_t take = 64 - used;
        // Strictly less: input that exactly fills the buffer is transformed now, so a full block
        // is never left pending.
        if (length < take) {
            memcpy(context->buffer + used, in, length);
            return;
        }
        memcpy(context->buffer + used, in, take);
        qeMd5Transform(context->state, context->buffer);
        in += take;
        length -= take;
    }
    while (length >= 64) {
        qeMd5Transform(context->state, in);
        in += 64;
        length -= 64;
    }
    // Zero to 63 bytes remain, and they go to the start because any earlier partial block has been
    // consumed by now.
    memcpy(context->buffer, in, length);
}

void qeMd5Final(QeMd5Context* context)
{
    uint8_t lengthBytes[8];
    // The length is saved before padding, because the updates below add the padding to the count
    // as well.
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = uint8_t(context->count[0] >> (8 * i));
        lengthBytes[i + 4] = uint8_t(context->count[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    uint32_t used = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 modulo 64, leaving room for the eight length bytes. With 3 bytes used it adds 53;
    // with 56 used there is no room for the marker byte, so it adds 64, the most the table holds.
    uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    qeMd5Update(context, padding, padLength);
    // These eight bytes complete the block, so the last transform runs inside this call.
    qeMd5Update(context, lengthBytes, 8);
    for (int i = 0; i < 16; ++i)
        context->digest[i] = uint8_t(context->state[i / 4] >> (8 * (i % 4)));
}

uint64_t qeMd5Hash64(const char* text)
{
    if (text == nullptr)
        return 0;
    QeMd5Context context;
    qeMd5Init(&context);
    qeMd5Update(&context, text, strlen(text));
    qeMd5Final(&context);
    uint64_t id = 0;
    // The first digest byte ends up most significant, and the last eight bytes are dropped. An
    // empty text still gets a real digest, 0xD41D8CD98F00B204, unlike null.
    for (int i = 0; i < 8; ++i)
        id = (id << 8) | context.digest[i];
    return id;
}

// Gives the same value as qeMd5Hash64, including 0 for null.
uint64_t hashStringMd5(const char* text)
{
    return qeMd5Hash64(text);
}

} // namespace qevo
