// AES rounds: 32-bit tables built at compile time from the field arithmetic, and the same
// rounds through the processor's AES instructions. Column words are little-endian: byte r of a
// column (row r) is bits 8r..8r+7, so a schedule word in memory is four round-key bytes in order.
#include "architecture/low_level/storage/crypto/QeAesBlock.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <immintrin.h>
#include <wmmintrin.h>

namespace qevo {

namespace {

// Callers pass a schedule from qeAesExpandKey, and cipherBlocks picks an engine: 256-bit
// instructions for groups of sixteen blocks, 128-bit instructions for the rest, or table lookups
// when the instructions are off. The engines share one round sequence: xor with the first round
// key, rounds - 1 full rounds, then a last round without column mixing. The decryption schedule is
// already reversed and transformed, so both directions walk their key words forward. The tables
// are constant; the one piece of shared state that changes is the atomic g_useHardware.
constexpr uint8_t xtime(uint8_t x)
{
    // When bit 7 is shifted out, 0x1B folds it back into eight bits: xtime(0x40) is 0x80, and
    // xtime(0x80) is 0x1B.
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add product in GF(2^8): each set bit of b xors in the matching doubling of a.
// gfMul(0x57, 3) is 0x57 ^ 0xAE = 0xF9.
constexpr uint8_t gfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// sbox and inv undo each other. A te entry is one state byte's whole share of an output column,
// substitution and column mixing included; td is the same for decryption. The first index is the
// row the byte comes from.
struct Tables {
    uint8_t sbox[256];
    uint8_t inv[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
};

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined, so buildTables
// handles k == 0 apart.
constexpr uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

constexpr Tables buildTables()
{
    Tables t{};
    // Powers of the generator 3 walk the multiplicative group; the inverse of 3^i is 3^(255-i).
    uint8_t powers[256]{};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        powers[i] = x;
        // x ^ xtime(x) is x times 3, giving 1, 3, 5, 15, 17 and so on through all 255 non-zero
        // values, so logs has an entry for each of them.
        x = uint8_t(x ^ xtime(x));
    }
    uint8_t logs[256]{};
    for (int i = 0; i < 255; ++i)
        logs[powers[i]] = uint8_t(i);
    for (int v = 0; v < 256; ++v) {
        // Zero has no inverse and stands for itself. The % 255 matters for v = 1: its log is 0,
        // and index 255 was never filled, so it must wrap to 0.
        uint8_t inverse = v == 0 ? 0 : powers[(255 - logs[v]) % 255];
        uint8_t s = inverse;
        uint8_t r = inverse;
        // The affine step xors the inverse with its rotations by 1 to 4 bits. For v = 1 that gives
        // 0x1F, and the 0x63 below makes sbox[1] 0x7C.
        for (int k = 0; k < 4; ++k) {
            r = uint8_t((r << 1) | (r >> 7));
            s ^= r;
        }
        s ^= 0x63;
        t.sbox[v] = s;
        t.inv[s] = uint8_t(v);
    }
    // A second loop is needed because the first fills inv out of order; inv[v] is reliable only
    // once every v has been through it.
    for (int v = 0; v < 256; ++v) {
        uint8_t s = t.sbox[v];
        // Rows 0 to 3 get 2s, s, s and 3s. For v = 0, s is 0x63 and e is 0xA56363C6.
        uint32_t e = uint32_t(gfMul(s, 2)) | uint32_t(s) << 8 | uint32_t(s) << 16 | uint32_t(gfMul(s, 3)) << 24;
        uint8_t i = t.inv[v];
        // The inverse substitution comes first, then the InvMixColumns factors 14, 9, 13 and 11
        // for rows 0 to 3.
        uint32_t d = uint32_t(gfMul(i, 14)) | uint32_t(gfMul(i, 9)) << 8 | uint32_t(gfMul(i, 13)) << 16 |
                     uint32_t(gfMul(i, 11)) << 24;
        // A byte from the next row contributes the same values moved down one row, so tables 1 to
        // 3 are byte rotations of table 0.
        for (int k = 0; k < 4; ++k) {
            t.te[k][v] = k == 0 ? e : rotl(e, 8 * k);
            t.td[k][v] = k == 0 ? d : rotl(d, 8 * k);
        }
    }
    return t;
}

constexpr Tables k_tables = buildTables();

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    // memcpy makes any address legal. The value takes the processor's byte order, which on x86
    // puts the first byte in row 0.
    memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}

inline uint32_t subWord(uint32_t w)
{
    const uint8_t* s = k_tables.sbox;
    return uint32_t(s[w & 0xFF]) | uint32_t(s[(w >> 8) & 0xFF]) << 8 | uint32_t(s[(w >> 16) & 0xFF]) << 16 |
           uint32_t(s[w >> 24]) << 24;
}

// The td tables undo the S-box before mixing, so each byte goes through sbox first; the two cancel
// and only InvMixColumns is left.
inline uint32_t invMixColumn(uint32_t w)
{
    const Tables& t = k_tables;
    return t.td[0][t.sbox[w & 0xFF]] ^ t.td[1][t.sbox[(w >> 8) & 0xFF]] ^ t.td[2][t.sbox[(w >> 16) & 0xFF]] ^
           t.td[3][t.sbox[w >> 24]];
}

void encryptTable(const uint32_t* rk, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks)
{
    const Tables& t = k_tables;
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
        uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
        const uint32_t* k = rk + 4;
        for (uint32_t r = 1; r < rounds; ++r, k += 4) {
            // ShiftRows is done by the choice of column: output column c takes row r from column
            // (c + r) % 4, so t1 reads s1, s2, s3, s0.
            uint32_t t0 = t.te[0][s0 & 0xFF] ^ t.te[1][(s1 >> 8) & 0xFF] ^ t.te[2][(s2 >> 16) & 0xFF] ^ t.te[3][s3 >> 24] ^ k[0];
            uint32_t t1 = t.te[0][s1 & 0xFF] ^ t.te[1][(s2 >> 8) & 0xFF] ^ t.te[2][(s3 >> 16) & 0xFF] ^ t.te[3][s0 >> 24] ^ k[1];
            uint32_t t2 = t.te[0][s2 & 0xFF] ^ t.te[1][(s3 >> 8) & 0xFF] ^ t.te[2][(s0 >> 16) & 0xFF] ^ t.te[3][s1 >> 24] ^ k[2];
            uint32_t t3 = t.te[0][s3 & 0xFF] ^ t.te[1][(s0 >> 8) & 0xFF] ^ t.te[2][(s1 >> 16) & 0xFF] ^ t.te[3][s2 >> 24] ^ k[3];
            // Each new column needs all four old ones, so they are replaced only together.
            s0 = t0, s1 = t1, s2 = t2, s3 = t3;
        }
        // The last round has no column mixing, hence the plain S-box. k now points at the final
        // round key, rk + 4 * rounds.
        const uint8_t* s = t.sbox;
        store32(out, (uint32_t(s[s0 & 0xFF]) | uint32_t(s[(s1 >> 8) & 0xFF]) << 8 | uint32_t(s[(s2 >> 16) & 0xFF]) << 16 | uint32_t(s[s3 >> 24]) << 24) ^ k[0]);
        store32(out + 4, (uint32_t(s[s1 & 0xFF]) | uint32_t(s[(s2 >> 8) & 0xFF]) << 8 | uint32_t(s[(s3 >> 16) & 0xFF]) << 16 | uint32_t(s[s0 >> 24]) << 24) ^ k[1]);
        store32(out + 8, (uint32_t(s[s2 & 0xFF]) | uint32_t(s[(s3 >> 8) & 0xFF]) << 8 | uint32_t(s[(s0 >> 16) & 0xFF]) << 16 | uint32_t(s[s1 >> 24]) << 24) ^ k[2]);
        store32(out + 12, (uint32_t(s[s3 & 0xFF]) | uint32_t(s[(s0 >> 8) & 0xFF]) << 8 | uint32_t(s[(s1 >> 16) & 0xFF]) << 16 | uint32_t(s[s2 >> 24]) << 24) ^ k[3]);
    }
}

void decryptTable(const uint32_t* rk, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks)
{
    const Tables& t = k_tables;
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
        uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
        const uint32_t* k = rk + 4;
        for (uint32_t r = 1; r < rounds; ++r, k += 4) {
            // The rows shift the other way here: column c takes row r from column (c - r) % 4, so
            // t0 reads s0, s3, s2, s1. The key is xored in after InvMixColumns, which is right
            // only with the transformed inner keys of the decryption schedule.
            uint32_t t0 = t.td[0][s0 & 0xFF] ^ t.td[1][(s3 >> 8) & 0xFF] ^ t.td[2][(s2 >> 16) & 0xFF] ^ t.td[3][s1 >> 24] ^ k[0];
            uint32_t t1 = t.td[0][s1 & 0xFF] ^ t.td[1][(s0 >> 8) & 0xFF] ^ t.td[2][(s3 >> 16) & 0xFF] ^ t.td[3][s2 >> 24] ^ k[1];
            uint32_t t2 = t.td[0][s2 & 0xFF] ^ t.td[1][(s1 >> 8) & 0xFF] ^ t.td[2][(s0 >> 16) & 0xFF] ^ t.td[3][s3 >> 24] ^ k[2];
            uint32_t t3 = t.td[0][s3 & 0xFF] ^ t.td[1][(s2 >> 8) & 0xFF] ^ t.td[2][(s1 >> 16) & 0xFF] ^ t.td[3][s0 >> 24] ^ k[3];
            s0 = t0, s1 = t1, s2 = t2, s3 = t3;
        }
        const uint8_t* v = t.inv;
        store32(out, (uint32_t(v[s0 & 0xFF]) | uint32_t(v[(s3 >> 8) & 0xFF]) << 8 | uint32_t(v[(s2 >> 16) & 0xFF]) << 16 | uint32_t(v[s1 >> 24]) << 24) ^ k[0]);
        store32(out + 4, (uint32_t(v[s1 & 0xFF]) | uint32_t(v[(s0 >> 8) & 0xFF]) << 8 | uint32_t(v[(s3 >> 16) & 0xFF]) << 16 | uint32_t(v[s2 >> 24]) << 24) ^ k[1]);
        store32(out + 8, (uint32_t(v[s2 & 0xFF]) | uint32_t(v[(s1 >> 8) & 0xFF]) << 8 | uint32_t(v[(s0 >> 16) & 0xFF]) << 16 | uint32_t(v[s3 >> 24]) << 24) ^ k[2]);
        store32(out + 12, (uint32_t(v[s3 & 0xFF]) | uint32_t(v[(s2 >> 8) & 0xFF]) << 8 | uint32_t(v[(s1 >> 16) & 0xFF]) << 16 | uint32_t(v[s0 >> 24]) << 24) ^ k[3]);
    }
}

// Eight blocks at a time keep the AES unit's pipeline full; each block is still independent.
#define QE_AES_TARGET __attribute__((target("aes,sse2")))

// One round of either direction; the direction is fixed at compile time.
template <bool Decrypt>
QE_AES_TARGET inline __m128i aesRound(__m128i b, __m128i k)
{
    // One instruction does the work of a full table round, key xor included. Decryption expects
    // the same transformed inner round keys as decryptTable.
    return Decrypt ? _mm_aesdec_si128(b, k) : _mm_aesenc_si128(b, k);
}

template <bool Decrypt>
QE_AES_TARGET inline __m128i aesLast(__m128i b, __m128i k)
{
    return Decrypt ? _mm_aesdeclast_si128(b, k) : _mm_aesenclast_si128(b, k);
}

// One body for both directions: only the round instructions differ.
template <bool Decrypt>
QE_AES_TARGET void cipherHardware(const uint32_t* rk, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks)
{
    // 15 round keys are enough for rounds = 14; a larger count would overrun the array.
    __m128i key[15];
    for (uint32_t r = 0; r <= rounds; ++r)
        key[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * r));
    // All eight blocks are loaded before the first is stored, so in may equal out.
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), key[0]);
        for (uint32_t r = 1; r < rounds; ++r)
            for (int i = 0; i < 8; ++i)
                b[i] = aesRound<Decrypt>(b[i], key[r]);
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), aesLast<Decrypt>(b[i], key[rounds]));
    }
    // Takes the blocks that do not fill a group: 19 blocks make two passes above and three here.
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), key[0]);
        for (uint32_t r = 1; r < rounds; ++r)
            b = aesRound<Decrypt>(b, key[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), aesLast<Decrypt>(b, key[rounds]));
    }
}

// Processors with the 256-bit AES instructions take two blocks per instruction: sixteen blocks
// per pass; what is left goes through the 128-bit loop. Returns the blocks done.
#define QE_VAES_TARGET __attribute__((target("vaes,avx2,aes")))

template <bool Decrypt>
QE_VAES_TARGET inline __m256i aesRound(__m256i b, __m256i k)
{
    return Decrypt ? _mm256_aesdec_epi128(b, k) : _mm256_aesenc_epi128(b, k);
}

template <bool Decrypt>
QE_VAES_TARGET inline __m256i aesLast(__m256i b, __m256i k)
{
    return Decrypt ? _mm256_aesdeclast_epi128(b, k) : _mm256_aesenclast_epi128(b, k);
}

// Works on whole groups of sixteen: for 40 blocks it does 32 and returns 32. The pointers are
// copies, so the caller must advance its own.
template <bool Decrypt>
QE_VAES_TARGET uint32_t cipherWide(const uint32_t* rk, uint32_t rounds, const uint8_t* in, uint8_t* out,
                                  uint32_t blocks)
{
    __m256i key[15];
    // Each 256-bit register holds two separate blocks, so both halves need the same round key.
    for (uint32_t r = 0; r <= rounds; ++r)
        key[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * r)));
    uint32_t done = 0;
    for (; blocks - done >= 16; done += 16, in += 256, out += 256) {
        __m256i b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i)), key[0]);
        for (uint32_t r = 1; r < rounds; ++r)
            for (int i = 0; i < 8; ++i)
                b[i] = aesRound<Decrypt>(b[i], key[r]);
        for (int i = 0; i < 8; ++i)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), aesLast<Decrypt>(b[i], key[rounds]));
    }
    return done;
}

bool widePresent()
{
    // Not every compiler knows "vaes" as a feature name: leaf 7, ECX bit 9.
    static const bool present = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // cipherWide is compiled for AVX2 as well, so both features must be there.
        // __get_cpuid_count returns 0 when leaf 7 does not exist, and c is then not consulted.
        return __builtin_cpu_supports("avx2") && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (c & (1u << 9)) != 0;
    }();
    return present;
}

bool hardwarePresent()
{
    static const bool present = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return present;
}

// Relaxed access is enough because the flag guards no other data and either value gives the same
// bytes.
std::atomic<bool> g_useHardware{hardwarePresent()};

} // namespace

// Both outputs need room for 4 * (rounds + 1) words, at most 60. A rejected length leaves them
// untouched.
uint32_t qeAesExpandKey(const uint8_t* key, uint32_t keyBytes, uint32_t* enc, uint32_t* dec)
{
    if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)
        return 0;
    const uint32_t nk = keyBytes / 4;
    // A 16-byte key gives nk = 4, 10 rounds and 44 words; a 32-byte key gives 8, 14 and 60.
    const uint32_t rounds = nk + 6;
    const uint32_t total = 4 * (rounds + 1);
    for (uint32_t i = 0; i < nk; ++i)
        enc[i] = load32(key + 4 * i);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < total; ++i) {
        uint32_t temp = enc[i - 1];
        if (i % nk == 0) {
            // With row 0 in the low byte, this right rotation by 8 bits moves each byte up one
            // row, and rcon lands in row 0.
            temp = subWord((temp >> 8) | (temp << 24)) ^ rcon;
            // Doubling in the field gives 1, 2, 4 up to 0x80, then 0x1B and 0x36; a 16-byte key
            // uses all ten.
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys get this extra substitution, halfway through each group of eight
            // words: i = 12, 20 and so on.
            temp = subWord(temp);
        }
        enc[i] = enc[i - nk] ^ temp;
    }
    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner ones.
    for (uint32_t r = 0; r <= rounds; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t w = enc[4 * (rounds - r) + c];
            // The first and last round keys are xored in outside any column mixing, so they stay
            // as they are.
            dec[4 * r + c] = (r == 0 || r == rounds) ? w : invMixColumn(w);
        }
    }
    return rounds;
}

namespace {

template <bool Decrypt>
void cipherBlocks(const uint32_t* schedule, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks)
{
    // The flag is read once, so a switch during the call cannot change the engine halfway.
    if (g_useHardware.load(std::memory_order_relaxed)) {
        if (blocks >= 16 && widePresent()) {
            uint32_t done = cipherWide<Decrypt>(schedule, rounds, in, out, blocks);
            in += 16 * done;
            out += 16 * done;
            blocks -= done;
        }
        // Also takes what cipherWide left, which may be no blocks at all.
        cipherHardware<Decrypt>(schedule, rounds, in, out, blocks);
    } else if (Decrypt) {
        decryptTable(schedule, rounds, in, out, blocks);
    } else {
        encryptTable(schedule, rounds, in, out, blocks);
    }
}

} // namespace

void qeAesEncryptBlocks(const uint32_t* encSchedule, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks)
{
    cipherBlocks<false>(encSchedule, rounds, in, out, blocks);
}

// Needs the dec output of qeAesExpandKey; the encryption schedule would give wrong bytes without
// any error.
void qeAesDecryptBlocks(const uint32_t* decSchedule, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks)
{
    cipherBlocks<true>(decSchedule, rounds, in, out, blocks);
}

bool qeAesUseHardware(bool enable)
{
    // Asking for the instructions on a processor without them keeps the table rounds and returns
    // false.
    bool use = enable && hardwarePresent();
    g_useHardware.store(use, std::memory_order_relaxed);
    return use;
}

} // namespace qevo
