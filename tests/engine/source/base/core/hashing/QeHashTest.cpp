#include "base/core/hashing/QeHash.h"

#include <gtest/gtest.h>
#include <vector>
#include <zlib.h>

using namespace qevo;

// Reference values computed independently (Python: a byte-wise lookup3 hashlittle checked
// against Bob Jenkins' published driver values, zlib.crc32, and a djb2 over signed bytes).

TEST(QeHashDjb2, SignedBytesKnownAnswers)
{
    struct Case { const char* bytes; size_t count; uint32_t expect; };
    static const Case cases[] = {
        {"", 0, 5381u},
        {"ab", 2, 5863208u},
        {"\xFF", 1, 177572u}, // 5381 * 33 - 1
        {"Update Task", 11, 0xCCCE9D5Bu},
        {"caf\xC3\xA9", 5, 0x0F35547Bu},
        {"ab\0cd", 2, 5863208u}, // exactly count bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeHashDjb2(c.bytes, c.count), c.expect) << c.bytes;
    EXPECT_EQ(QeNameHash("ab").value, 5863208u);
    EXPECT_EQ(QeNameHash("").value, 5381u);
    EXPECT_EQ(QeNameHash(nullptr).value, 5381u);
    EXPECT_EQ(QeNameHash("caf\xC3\xA9"), QeNameHash("caf\xC3\xA9"));
    EXPECT_NE(QeNameHash("a"), QeNameHash("b"));
}

TEST(QeHashWords, Lookup3KnownAnswers)
{
    EXPECT_EQ(qeHashWords(nullptr, 0), 0xDEADBEEFu);
    struct Case { std::vector<uint32_t> words; uint32_t expect; };
    const Case cases[] = {
        {{1}, 0x72A82A9Bu},
        {{1, 2}, 0x8B4C7979u},
        {{1, 2, 3}, 0xA46158F5u},
        {{1, 2, 3, 4}, 0x66491246u},
        {{0xDEADBEEFu, 0x12345678u, 0, 0xFFFFFFFFu, 7, 8, 9}, 0x2148E43Eu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeHashWords(c.words.data(), uint32_t(c.words.size())), c.expect) << c.words.size();
    alignas(16) uint8_t key[17] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(hashWords4(key + 1), 0x66491246u); // unaligned key
}

// Each CRC test runs on both paths: the carry-less multiply folding (where the processor has it)
// and the table and zlib loops. The guard puts the default back.
class CrcPaths {
public:
    static std::vector<bool> available()
    {
        std::vector<bool> paths{false};
        if (qeCrc32UseFolding(true))
            paths.push_back(true);
        return paths;
    }
    explicit CrcPaths(bool folding) { qeCrc32UseFolding(folding); }
    ~CrcPaths() { qeCrc32UseFolding(true); }
};

TEST(QeCrc32, KnownAnswersAndUpdate)
{
    for (bool folding : CrcPaths::available()) {
        CrcPaths path(folding);
        SCOPED_TRACE(folding ? "folding" : "tables");
        EXPECT_EQ(qeCrc32("123456789", 9), 0xCBF43926u);
        EXPECT_EQ(qeCrc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
        EXPECT_EQ(qeCrc32("", 0), 0u);
        // Every split point and every length around the eight-byte step agree with the whole.
        std::vector<uint8_t> data(100);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 37 + 11);
        for (size_t len = 0; len <= data.size(); ++len) {
            uint32_t whole = qeCrc32(data.data(), len);
            uint32_t bytewise = 0;
            for (size_t i = 0; i < len; ++i)
                bytewise = qeCrc32Update(bytewise, &data[i], 1);
            ASSERT_EQ(bytewise, whole) << len;
            ASSERT_EQ(qeCrc32Update(qeCrc32(data.data(), len / 3), data.data() + len / 3, len - len / 3), whole);
        }
        EXPECT_EQ(qeCrc32Update(0, "123456789", 9), 0xCBF43926u);
    }
}

// Fixed-seed bytes, with room for the unaligned starts below.
static std::vector<uint8_t> crcTestBytes(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return data;
}

// One bit at a time: slow, but shares nothing with either fast path.
static uint32_t bitwiseCrc32(uint32_t previous, const uint8_t* p, size_t length)
{
    uint32_t crc = ~previous;
    for (size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Lengths on both sides of the eight-byte step and of the switch to zlib, up to a few MiB.
static const size_t kCrcLengths[] = {0,    1,    2,    3,    7,    8,    9,    15,   16,   17,   31,
                                     32,   33,   63,   64,   65,   127,  128,  129,  255,  256,  257,
                                     383,  384,  385,  511,  512,  513,  767,  1023, 1024, 1025, 4095,
                                     4096, 4097, 65536, 65537, 1u << 20, (1u << 20) + 3, (3u << 20) + 5};

TEST(QeCrc32, MatchesZlibAtManyLengthsAndStarts)
{
    for (bool folding : CrcPaths::available()) {
        CrcPaths path(folding);
        SCOPED_TRACE(folding ? "folding" : "tables");
        const std::vector<uint8_t> data = crcTestBytes((3u << 20) + 5 + 8);
        for (size_t start : {0, 1, 2, 3, 5, 7}) {
            const uint8_t* p = data.data() + start;
            for (size_t len : kCrcLengths) {
                const uint32_t zlibCrc = uint32_t(crc32_z(0, p, len));
                ASSERT_EQ(qeCrc32(p, len), zlibCrc) << "start " << start << " length " << len;
                ASSERT_EQ(qeCrc32Update(0x5A5A1234u, p, len), uint32_t(crc32_z(0x5A5A1234u, p, len)))
                    << "start " << start << " length " << len;
                if (len <= 4097) {
                    ASSERT_EQ(zlibCrc, bitwiseCrc32(0, p, len)) << "start " << start << " length " << len;
                }
            }
        }
    }
}

TEST(QeCrc32, ContinuesAcrossSplitBuffers)
{
    for (bool folding : CrcPaths::available()) {
        CrcPaths path(folding);
        SCOPED_TRACE(folding ? "folding" : "tables");
        const std::vector<uint8_t> data = crcTestBytes((1u << 20) + 11);
        for (size_t len : {size_t(600), size_t(1024), size_t(4097), data.size()}) {
            const uint32_t whole = uint32_t(crc32_z(0, data.data(), len));
            // Splits that put each piece on either side of the short-buffer limit.
            for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(100), size_t(511), size_t(512), size_t(513),
                               len / 2, len - 513, len - 512, len - 1, len}) {
                if (cut > len)
                    continue;
                const uint32_t first = qeCrc32(data.data(), cut);
                ASSERT_EQ(qeCrc32Update(first, data.data() + cut, len - cut), whole) << len << " cut at " << cut;
            }
            // Three pieces, small-large-small, chained from the initial value 0.
            const size_t a = 5, b = len - 9;
            uint32_t crc = qeCrc32Update(0, data.data(), a);
            crc = qeCrc32Update(crc, data.data() + a, b - a);
            crc = qeCrc32Update(crc, data.data() + b, len - b);
            ASSERT_EQ(crc, whole) << len;
        }
        EXPECT_EQ(qeCrc32Update(0x12345678u, nullptr, 0), 0x12345678u); // nothing to add: the CRC stays
    }
}

#if defined(__x86_64__)
// The choice is made while static objects are built, when the run-time library may not have read
// the processor's features yet: it must still find the instruction.
TEST(QeCrc32, TheCarryLessMultiplyIsUsedWhereTheProcessorHasIt)
{
    __builtin_cpu_init();
    EXPECT_EQ(qeCrc32UseFolding(true), __builtin_cpu_supports("pclmul") != 0);
}
#endif

// Random starts, lengths, seeds and byte patterns (runs of zeros and of ones are where a wrong
// folding constant or a lost lane hides best) against zlib, on both paths.
TEST(QeCrc32, RandomBuffersMatchZlib)
{
    std::vector<uint8_t> data = crcTestBytes(70000);
    for (size_t i = 20000; i < 30000; ++i)
        data[i] = 0;
    for (size_t i = 40000; i < 50000; ++i)
        data[i] = 0xFF;
    for (bool folding : CrcPaths::available()) {
        CrcPaths path(folding);
        uint32_t x = 0x2545F491u;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (int trial = 0; trial < 4000; ++trial) {
            // Three in four short (every length mod 16 around the fold's threshold), the rest long.
            const size_t len = (trial % 4 != 0) ? next() % 300 : next() % 20000;
            const size_t start = next() % (data.size() - len);
            const uint32_t seed = (trial % 3 == 0) ? 0 : next();
            ASSERT_EQ(qeCrc32Update(seed, data.data() + start, len), uint32_t(crc32_z(seed, data.data() + start, len)))
                << (folding ? "folding" : "tables") << " start " << start << " length " << len << " seed " << seed;
        }
    }
}
