// CRC-32 of IEEE 802.3 three ways, all giving the same value: carry-less multiply folding where
// the processor has PCLMULQDQ (sixteen-byte blocks, four lanes), an eight-table loop for short
// buffers and the tails, and zlib's braided loop for long buffers on processors without it.
#include "base/core/hashing/QeHash.h"

#include <atomic>
#include <cstring>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#include <wmmintrin.h>
#endif

namespace qevo {

namespace {

struct Crc32Tables {
    uint32_t t[8][256];
};

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

constexpr Crc32Tables makeCrc32Tables()
{
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
        tables.t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int s = 1; s < 8; ++s)
            tables.t[s][i] = (tables.t[s - 1][i] >> 8) ^ tables.t[0][tables.t[s - 1][i] & 0xFF];
    }
    return tables;
}

constexpr Crc32Tables s_crc = makeCrc32Tables();

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the eight-byte CRC step assumes little-endian loads");

// Runs the reflected CRC register over the bytes (no pre/post complement).
uint32_t crcRun(uint32_t crc, const uint8_t* p, size_t length)
{
    while (length >= 8) {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= crc;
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

#if defined(__x86_64__)

#define QE_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

// Folding constants in the reflected domain: x^(d+32) mod P and x^(d-32) mod P, bit-reflected and
// shifted left by one, for a fold over d = 512 bits (four lanes) and d = 128 bits (one lane);
// x^64 mod P for the last 64 bits; then the Barrett pair, floor(x^64 / P) and P, reflected.
constexpr long long kFourLanesLow = 0x154442bd4, kFourLanesHigh = 0x1c6e41596;
constexpr long long kOneLaneLow = 0x1751997d0, kOneLaneHigh = 0x0ccaa009e;
constexpr long long kLast64 = 0x163cd6124;
constexpr long long kBarrettPolynomial = 0x1db710641, kBarrettQuotient = 0x1f7011641;

// Fewer bytes than this go to the table loop: below it the fold's set-up and final reduction cost
// more than the blocks save (bench_hash).
constexpr size_t kFoldFrom = 64;

QE_CLMUL_TARGET inline __m128i loadBlock(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Carries the 128-bit remainder `lane` forward over the distance `constants` stands for and adds
// the block found there.
QE_CLMUL_TARGET inline __m128i foldOnto(__m128i lane, __m128i constants, __m128i block)
{
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), block);
}

// Reduces a 128-bit remainder to the 32-bit register: 128 to 64 bits, 64 to 32 bits by one more
// fold, then a Barrett reduction.
QE_CLMUL_TARGET inline uint32_t reduceLane(__m128i lane)
{
    const __m128i lowWords = _mm_setr_epi32(-1, 0, -1, 0);
    const __m128i oneLane = _mm_set_epi64x(kOneLaneHigh, kOneLaneLow);
    __m128i x = _mm_xor_si128(_mm_srli_si128(lane, 8), _mm_clmulepi64_si128(lane, oneLane, 0x10));

    const __m128i last64 = _mm_set_epi64x(0, kLast64);
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, lowWords), last64, 0x00));

    const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kBarrettPolynomial);
    __m128i quotient = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, lowWords), barrett, 0x10), lowWords);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(quotient, barrett, 0x00));
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

// Runs the register over `length` bytes, a multiple of 16 and at least 64.
QE_CLMUL_TARGET uint32_t crcFold(uint32_t crc, const uint8_t* p, size_t length)
{
    __m128i lane0 = _mm_xor_si128(loadBlock(p), _mm_cvtsi32_si128(int(crc)));
    __m128i lane1 = loadBlock(p + 16);
    __m128i lane2 = loadBlock(p + 32);
    __m128i lane3 = loadBlock(p + 48);
    p += 64;
    length -= 64;

    // Four independent lanes keep the multiplier busy while each product's latency runs out.
    const __m128i fourLanes = _mm_set_epi64x(kFourLanesHigh, kFourLanesLow);
    for (; length >= 64; p += 64, length -= 64) {
        lane0 = foldOnto(lane0, fourLanes, loadBlock(p));
        lane1 = foldOnto(lane1, fourLanes, loadBlock(p + 16));
        lane2 = foldOnto(lane2, fourLanes, loadBlock(p + 32));
        lane3 = foldOnto(lane3, fourLanes, loadBlock(p + 48));
    }

    const __m128i oneLane = _mm_set_epi64x(kOneLaneHigh, kOneLaneLow);
    __m128i lane = foldOnto(lane0, oneLane, lane1);
    lane = foldOnto(lane, oneLane, lane2);
    lane = foldOnto(lane, oneLane, lane3);
    for (; length >= 16; p += 16, length -= 16)
        lane = foldOnto(lane, oneLane, loadBlock(p));
    return reduceLane(lane);
}

bool foldingPresent()
{
    // First asked while the program's static objects are made, possibly before the run-time
    // library has read the processor's features: read them here.
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return present;
}

#else

constexpr size_t kFoldFrom = 64;

uint32_t crcFold(uint32_t crc, const uint8_t* p, size_t length)
{
    return crcRun(crc, p, length);
}

bool foldingPresent()
{
    return false;
}

#endif

std::atomic<bool> g_useFolding{foldingPresent()};

// Below this many bytes zlib's setup costs more than its faster loop saves (bench_hash puts
// the cross-over near 400-500 bytes). zlib also takes the final CRC as its seed, so both paths
// continue each other.
constexpr size_t kZlibCrcFrom = 512;

} // namespace

uint32_t qeCrc32(const void* bytes, size_t length)
{
    return qeCrc32Update(0, bytes, length);
}

uint32_t qeCrc32Update(uint32_t previous, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = ~previous;
    if (length >= kFoldFrom && g_useFolding.load(std::memory_order_relaxed)) {
        const size_t blocks = length & ~size_t(15);
        crc = crcFold(crc, p, blocks);
        p += blocks;
        length -= blocks;
    } else if (length >= kZlibCrcFrom) {
        return uint32_t(crc32_z(previous, p, length));
    }
    return ~crcRun(crc, p, length);
}

bool qeCrc32UseFolding(bool enable)
{
    const bool use = enable && foldingPresent();
    g_useFolding.store(use, std::memory_order_relaxed);
    return use;
}

} // namespace qevo
