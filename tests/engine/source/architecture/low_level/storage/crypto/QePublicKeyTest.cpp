/*
 * Checks reading a public key from its binary form, in either byte order, and applying it to a
 * number. The built-in blob is the starting point: tests change copies of it to make swapped or
 * malformed input. The last test signs a block with the private key and recovers it with the
 * public one, which ties both halves of the pair together.
 */
#include "architecture/low_level/storage/crypto/QePublicKey.h"

#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "base/core/streams/QeMemoryStream.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>

using namespace qevo;

// Returns a copy, so a test can change bytes without touching the built-in data.
static std::vector<uint8_t> builtInBlob()
{
    uint32_t size = 0;
    const uint8_t* blob = qeArchiveBuiltInKeyBlob(&size);
    return std::vector<uint8_t>(blob, blob + size);
}

TEST(QePublicKey, BuiltInKeyLoads)
{
    std::vector<uint8_t> blob = builtInBlob();
    ASSERT_EQ(blob.size(), QE_PUBLIC_KEY_BLOB_BYTES);
    QePublicKey key;
    // A null path selects the built-in key.
    ASSERT_EQ(qeArchivePublicKeyLoad(key, nullptr), QE_OK);
    EXPECT_EQ(key.modulus.bitLength(), 2048u);
    EXPECT_EQ(key.exponent.bitLength(), 17u); // 65537
}

TEST(QePublicKey, ByteSwappedBlobReadsTheSameNumbers)
{
    std::vector<uint8_t> blob = builtInBlob();
    // Reverse the magic; swap the byte count and every 16-bit limb of both numbers.
    std::vector<uint8_t> swapped = blob;
    // The reversed magic is what tells the reader that the rest is in the other byte order.
    std::reverse(swapped.begin(), swapped.begin() + 4);
    // The second number starts 261 bytes after the first: 4 for the count, 256 for the limbs and a
    // single byte, which needs no swapping.
    for (size_t at : {size_t(4), size_t(4 + 261)}) {
        std::reverse(swapped.begin() + at, swapped.begin() + at + 4);
        for (size_t i = at + 4; i < at + 4 + 256; i += 2)
            std::swap(swapped[i], swapped[i + 1]);
    }
    QePublicKey natural, other;
    QeMemoryReadStream a(blob.data(), uint32_t(blob.size())), b(swapped.data(), uint32_t(swapped.size()));
    ASSERT_EQ(natural.read(a), QE_OK);
    ASSERT_EQ(other.read(b), QE_OK);
    EXPECT_TRUE(natural.modulus.equals(other.modulus));
    EXPECT_TRUE(natural.exponent.equals(other.exponent));
    // The magic is kept in its natural order even when it was read reversed.
    EXPECT_EQ(0, memcmp(other.magic, "PUBK", 4));
}

TEST(QePublicKey, MalformedBlobs)
{
    std::vector<uint8_t> blob = builtInBlob();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QEerrno expect;
    };
    std::vector<uint8_t> badMagic = blob;
    badMagic[0] = 'X';
    std::vector<uint8_t> hugeCount = blob;
    hugeCount[5] = 0x10; // 4096 + 256 bytes of limbs: more than the storage
    // The 300 bytes of the truncated case hold the first number whole and end inside the second.
    const Case cases[] = {
        {"bad magic", badMagic, QE_EFTYPE},
        {"count beyond storage", hugeCount, QE_EOVERFLOW},
        {"truncated", std::vector<uint8_t>(blob.begin(), blob.begin() + 300), QE_EOVERFLOW},
        {"empty", {}, QE_EOVERFLOW},
    };
    for (const Case& c : cases) {
        QePublicKey key;
        QeMemoryReadStream s(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(key.read(s), c.expect) << c.what;
    }
    QePublicKey key;
    EXPECT_EQ(qeArchivePublicKeyLoad(key, "/nonexistent/key.pubk"), QE_EIO);
}

TEST(QePublicKeyCipher, ApplyEdgeCases)
{
    QePublicKey key;
    ASSERT_EQ(qeArchivePublicKeyLoad(key, nullptr), QE_OK);
    QePublicKeyCipher cipher(key);
    // 128 limbs of 16 bits hold 2048 bits. The number works in this array, so the array must stay
    // alive as long as the number is used.
    uint16_t outLimbs[128];
    QeBigInt out(outLimbs, 2048);
    // The input has to be smaller than the modulus, so the modulus itself is the first value
    // refused.
    EXPECT_EQ(cipher.apply(key.modulus, out), QE_EINVAL);
    uint16_t oneLimbs[128];
    QeBigInt one(oneLimbs, 2048, 1);
    // 1 raised to any power is 1, whatever the key.
    ASSERT_EQ(cipher.apply(one, out), QE_OK);
    EXPECT_TRUE(out.equals(one));
    uint16_t minusLimbs[128];
    QeBigInt minus(minusLimbs, 2048, -3);
    EXPECT_EQ(cipher.apply(minus, out), QE_EINVAL);
}

TEST(QePublicKeyCipher, RestoresWhatThePrivateKeySigned)
{
    char path[1024];
    ASSERT_TRUE(QeArchiveSigner::defaultKeyPath(path, sizeof(path)));
    QeArchiveSigner signer;
    ASSERT_EQ(signer.loadPrivateKey(path), QE_OK);
    QePublicKey key;
    ASSERT_EQ(qeArchivePublicKeyLoad(key, nullptr), QE_OK);
    QePublicKeyCipher cipher(key);
    // The fixed seed gives the same block on every run.
    std::mt19937 rng(5);
    uint8_t block[256], signature[256];
    for (uint8_t& b : block)
        b = uint8_t(rng());
    // The bytes count from the lowest up, so these two are the highest. Clearing them keeps the
    // value below 2^2032 and so below the 2048-bit modulus.
    block[255] = block[254] = 0;
    ASSERT_EQ(signer.sign(block, signature), QE_OK);
    uint16_t inLimbs[128], outLimbs[128];
    QeBigInt in(inLimbs, 2048, true, signature, 256);
    QeBigInt out(outLimbs, 2048);
    ASSERT_EQ(cipher.apply(in, out), QE_OK);
    // Compares the limbs as raw bytes, lowest limb first, which matches the block on a
    // little-endian processor.
    EXPECT_EQ(0, memcmp(outLimbs, block, 256));
}
