/*
 * Checks decryption with a key given as hex text, on plain block data and on data that starts with
 * its plain length. The input is made by encrypting a known pattern with QeAesKey under the same
 * key text, so what the cipher returns can be compared with the pattern. A key has to be set
 * before blocks are decrypted.
 */
#include "architecture/low_level/storage/crypto/QeAesCipher.h"

#include "architecture/low_level/storage/crypto/QeAesKey.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace qevo;

static const char k_key[] = "8d2b3f0a1c9e4b7a6d5f0e1c2b3a49587766554433221100ffeeddccbbaa9988";

// The size passed on is in bytes; callers give whole 16-byte blocks.
static std::vector<uint8_t> encrypt(const std::vector<uint8_t>& plain)
{
    QeAesKey key;
    EXPECT_EQ(key.setHexKey(256, k_key), QE_OK);
    std::vector<uint8_t> out(plain.size());
    key.encryptBlocks(plain.data(), out.data(), uint32_t(plain.size()));
    return out;
}

// The step of 31 is odd, so 256 bytes in a row are all different and no two blocks look alike; a
// swapped block cannot go unnoticed.
static std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 31 + 5);
    return v;
}

TEST(QeAesCipher, DecryptBlocksChecksLengthAndCapacity)
{
    QeAesCipher cipher;
    ASSERT_EQ(cipher.setKeyText(k_key), QE_OK);
    std::vector<uint8_t> plain = pattern(256), data = encrypt(plain), out(256);
    uint32_t written = 0;
    // One byte too little room is refused, and so is a length of 100, which is 6 blocks and 4
    // bytes.
    EXPECT_EQ(cipher.decryptBlocks(data.data(), 256, out.data(), 255, &written), QE_EINVAL);
    EXPECT_EQ(cipher.decryptBlocks(data.data(), 100, out.data(), 256, &written), QE_EINVAL);
    EXPECT_EQ(cipher.decryptBlocks(data.data(), 256, out.data(), 256, &written), QE_OK);
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(out, plain);
}

TEST(QeAesCipher, BlocksAreDecipheredIndependently)
{
    QeAesCipher cipher;
    ASSERT_EQ(cipher.setKeyText(k_key), QE_OK);
    std::vector<uint8_t> plain = pattern(256), data = encrypt(plain), out(256);
    // Exchanges block 1 (bytes 16 to 31) with block 10 (from byte 160). The plain blocks trade
    // places and nothing else changes only if no block depends on its neighbour.
    std::swap_ranges(data.begin() + 16, data.begin() + 32, data.begin() + 160);
    uint32_t written = 0;
    ASSERT_EQ(cipher.decryptBlocks(data.data(), 256, out.data(), 256, &written), QE_OK);
    std::swap_ranges(plain.begin() + 16, plain.begin() + 32, plain.begin() + 160);
    EXPECT_EQ(out, plain);
}

TEST(QeAesCipher, DecryptionContextOfTheWrongDirectionIs22)
{
    QeAesCipher cipher;
    ASSERT_EQ(cipher.setKeyText(k_key), QE_OK);
    // Direction 0 puts an encryption key where the decryption key belongs. The lengths below are
    // valid, so the refusal comes from the direction alone.
    ASSERT_EQ(QeAesContext::setKey(&cipher.decryption, 0, 256, k_key), QE_OK);
    std::vector<uint8_t> data(128), out(128);
    uint32_t written = 0;
    EXPECT_EQ(cipher.decryptBlocks(data.data(), 128, out.data(), 128, &written), QE_EINVAL);
    EXPECT_EQ(QeAesContext::setKey(nullptr, 1, 256, k_key), QE_EINVAL);
}

TEST(QeAesCipher, KeyTextRoundTrip)
{
    QeAesCipher cipher;
    ASSERT_EQ(cipher.setKeyText(k_key), QE_OK);
    // 64 digits and the terminator.
    char text[65];
    ASSERT_EQ(cipher.getKeyText(text), QE_OK);
    EXPECT_STREQ(text, k_key);
    EXPECT_EQ(cipher.getKeyText(nullptr), QE_EINVAL);
    EXPECT_EQ(cipher.getPrefixSize(), 4u);
    char bad[65];
    memcpy(bad, k_key, 65);
    bad[10] = 'z';
    EXPECT_EQ(cipher.setKeyText(bad), QE_EFTYPE);
}

TEST(QeAesCipher, PrefixedMemoryFormWritesThePlainLength)
{
    QeAesCipher cipher;
    ASSERT_EQ(cipher.setKeyText(k_key), QE_OK);
    std::vector<uint8_t> plain = pattern(256), data = encrypt(plain);
    // The plain length 200 as four bytes, lowest first, followed by all 256 encrypted bytes.
    std::vector<uint8_t> input = {200, 0, 0, 0};
    input.insert(input.end(), data.begin(), data.end());
    std::vector<uint8_t> out(256, 0xCC);
    uint32_t written = 0;
    // Room for 199 bytes cannot take the 200 announced, so the call fails and reports nothing
    // written.
    EXPECT_EQ(cipher.decryptMemoryToMemory(input.data(), uint32_t(input.size()), out.data(), 199, &written), QE_EOVERFLOW);
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(cipher.decryptMemoryToMemory(input.data(), uint32_t(input.size()), out.data(), 256, &written), QE_OK);
    EXPECT_EQ(written, 200u);
    EXPECT_EQ(0, memcmp(out.data(), plain.data(), 200));
    // 200 is 12 blocks and 8 bytes, so the last block must not be written whole: byte 200 keeps
    // its fill.
    EXPECT_EQ(out[200], 0xCC);
    // Exactly the 4 prefix bytes: a plain length and no data.
    EXPECT_EQ(cipher.decryptMemoryToMemory(input.data(), 4, out.data(), 256, &written), QE_OK);
    // The 200 left from the call before has to be replaced by 0.
    EXPECT_EQ(written, 0u);
}
