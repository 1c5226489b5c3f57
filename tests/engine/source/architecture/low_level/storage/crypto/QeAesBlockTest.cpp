/*
 * Checks AES key expansion and block encryption with published vectors and by comparing batches
 * with single blocks. The parameterised tests run once with the table code and once with the
 * processor's instructions. Key expansion fills one schedule for each direction and returns the
 * round count, and both are needed by every later block call.
 */
#include "architecture/low_level/storage/crypto/QeAesBlock.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

// Takes two digits per byte, so an odd last digit is dropped: "2b7" would give the single byte
// 0x2b.
static std::vector<uint8_t> hex(const char* text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

struct Fips197Case {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 Appendix B and Appendix C.1-C.3.
static const Fips197Case k_fips197[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

class QeAesBlockPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The call returns the choice really in force. If that is not the one asked for, the test
        // is skipped rather than run on the other path.
        if (qeAesUseHardware(GetParam()) != GetParam())
            GTEST_SKIP() << "no AES instructions on this processor";
    }
    // The choice outlives a single test, so it is put back to the instructions for those that
    // follow, also after a skip.
    void TearDown() override { qeAesUseHardware(true); }
};

TEST_P(QeAesBlockPaths, Fips197Vectors)
{
    for (const Fips197Case& c : k_fips197) {
        std::vector<uint8_t> key = hex(c.key), plain = hex(c.plain), cipher = hex(c.cipher);
        uint32_t enc[QE_AES_SCHEDULE_WORDS], dec[QE_AES_SCHEDULE_WORDS];
        uint32_t rounds = qeAesExpandKey(key.data(), uint32_t(key.size()), enc, dec);
        // Key bytes / 4 + 6: 16 bytes give 10 rounds, 24 give 12 and 32 give 14.
        EXPECT_EQ(rounds, key.size() / 4 + 6) << c.key;
        uint8_t out[16];
        qeAesEncryptBlocks(enc, rounds, plain.data(), out, 1);
        EXPECT_EQ(0, memcmp(out, cipher.data(), 16)) << c.key;
        qeAesDecryptBlocks(dec, rounds, cipher.data(), out, 1);
        EXPECT_EQ(0, memcmp(out, plain.data(), 16)) << c.key;
    }
}

TEST_P(QeAesBlockPaths, ManyBlocksInPlaceMatchOneAtATime)
{
    std::vector<uint8_t> key = hex(k_fips197[3].key);
    uint32_t enc[QE_AES_SCHEDULE_WORDS], dec[QE_AES_SCHEDULE_WORDS];
    uint32_t rounds = qeAesExpandKey(key.data(), 32, enc, dec);
    const uint32_t count = 16 + 16 + 8 + 3; // 256-bit passes, a 128-bit pass and the tail
    std::vector<uint8_t> data(16 * count);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> whole = data;
    // Source and destination are the same buffer, so no pass may overwrite blocks it has still to
    // read. The plain bytes stay in data for the comparison.
    qeAesEncryptBlocks(enc, rounds, whole.data(), whole.data(), count);
    for (uint32_t b = 0; b < count; ++b) {
        uint8_t one[16];
        // Block b alone must equal block b of the batch, whichever pass handled it there.
        qeAesEncryptBlocks(enc, rounds, data.data() + 16 * b, one, 1);
        EXPECT_EQ(0, memcmp(one, whole.data() + 16 * b, 16)) << b;
    }
    qeAesDecryptBlocks(dec, rounds, whole.data(), whole.data(), count);
    EXPECT_EQ(whole, data);
}

INSTANTIATE_TEST_SUITE_P(Rounds, QeAesBlockPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Instructions" : "Tables"; });

TEST(QeAesBlock, RefusesOtherKeyLengths)
{
    uint8_t key[32] = {};
    uint32_t enc[QE_AES_SCHEDULE_WORDS], dec[QE_AES_SCHEDULE_WORDS];
    // 20 bytes is none of 16, 24 or 32; zero rounds is the sign of refusal.
    EXPECT_EQ(qeAesExpandKey(key, 20, enc, dec), 0u);
}
