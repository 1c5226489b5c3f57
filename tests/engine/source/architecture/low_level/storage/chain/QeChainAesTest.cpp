/*
 * Checks the AES encryptor and decryptor stages against published vectors, against QeAesKey's own
 * block decryption and against each other. A test sets up a QeAesKey, gives its address to the
 * stages through setKey, and then moves data either with the chain helpers or with setInput
 * followed by step or read. The keys are declared before the stages that point to them, so they
 * outlive them. Input has to come in whole 128-byte chunks, while the output may stop in the
 * middle of one.
 */
#include "architecture/low_level/storage/chain/QeChainAes.h"

#include <gtest/gtest.h>
#include <cstring>

#include "QeChainTestSupport.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"

using namespace qevo;
using namespace qetest;

namespace {

const char* const kKey256 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Takes two digits per byte and drops an odd digit at the end: "0a1" gives the single byte 0x0a.
Bytes fromHex(const char* text)
{
    Bytes out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        unsigned v = 0;
        sscanf(text + i, "%2x", &v);
        out.push_back(uint8_t(v));
    }
    return out;
}

} // namespace

TEST(QeChainAes, Fips197VectorsThroughTheStages)
{
    struct Case {
        uint32_t bits;
        const char* key;
        const char* cipher;
    };
    // FIPS-197 Appendix C, plain text 00112233445566778899aabbccddeeff.
    static const Case cases[] = {
        {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, kKey256, "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plainBlock = fromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        QeAesKey key;
        ASSERT_EQ(key.setHexKey(c.bits, c.key), QE_OK);
        Bytes plain, cipher;
        // The expected output is this one 16-byte block eight times over, so the stages must treat
        // each block on its own. If blocks were chained, the second would already differ.
        const Bytes cipherBlock = fromHex(c.cipher);
        for (int i = 0; i < 8; ++i) { // one 128-byte chunk of the same block
            plain.insert(plain.end(), plainBlock.begin(), plainBlock.end());
            cipher.insert(cipher.end(), cipherBlock.begin(), cipherBlock.end());
        }
        QeChainAesEncryptor encryptor;
        QeChainAesDecryptor decryptor;
        ASSERT_EQ(encryptor.setKey(&key), QE_OK);
        ASSERT_EQ(decryptor.setKey(&key), QE_OK);
        EXPECT_EQ(chainRunStage(encryptor, plain), cipher) << c.bits;
        EXPECT_EQ(chainRunStage(decryptor, cipher), plain) << c.bits;
    }
}

// Decryption itself checks no padding, so random bytes will do as input and the length alone
// decides the result. The good lengths run on the same decryptor after three refusals, which shows
// that an error doesn't stick.
TEST(QeChainAes, LengthsMustBeWholeChunks)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, kKey256), QE_OK);
    QeChainAesDecryptor decryptor;
    ASSERT_EQ(decryptor.setKey(&key), QE_OK);
    struct Case {
        uint32_t length;
        QEerrno expect;
    };
    static const Case cases[] = {{100, QE_EINVAL}, {127, QE_EINVAL}, {129, QE_EINVAL}, {128, QE_OK}, {256, QE_OK}, {4096, QE_OK}};
    for (const Case& c : cases) {
        Bytes in = chainRandomBytes(c.length, c.length);
        QEerrno err = QE_OK;
        Bytes out = chainRunStage(decryptor, in, 1u << 20, &err);
        EXPECT_EQ(err, c.expect) << c.length;
        if (c.expect == QE_OK) {
            // The expected bytes come straight from the key, without the stage, so a matching pair
            // of stage errors can't hide here.
            Bytes direct(c.length);
            key.decryptBlocks(in.data(), direct.data(), c.length);
            EXPECT_EQ(out, direct);
        }
    }
}

// A null key and a key object that was never set are both refused, and the decryptor is then still
// without a key, so step must refuse to work as well.
TEST(QeChainAes, NoKeyNoWork)
{
    QeAesKey unset;
    QeChainAesDecryptor decryptor;
    EXPECT_EQ(decryptor.setKey(nullptr), QE_EINVAL);
    EXPECT_EQ(decryptor.setKey(&unset), QE_EINVAL);
    Bytes in(128, 1);
    uint8_t out[128];
    // Starts at a value other than 0 so that the last check proves step clears the count when it
    // fails.
    uint32_t n = 7;
    decryptor.setInput(in.data(), 128);
    EXPECT_EQ(decryptor.step(out, 128, &n), QE_EINVAL);
    EXPECT_EQ(n, 0u);
}

TEST(QeChainAes, OutputShorterThanTheInputTakesTheFrontOfTheLastChunk)
{
    // The last block of a file: stored padded to 128 bytes, decoded to fewer.
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, kKey256), QE_OK);
    QeChainAesEncryptor encryptor;
    QeChainAesDecryptor decryptor;
    ASSERT_EQ(encryptor.setKey(&key), QE_OK);
    ASSERT_EQ(decryptor.setKey(&key), QE_OK);
    Bytes plain = chainSampleText(1000, 4);
    Bytes padded = plain;
    // 1000 bytes fill 7 chunks (896 bytes) and 104 bytes of an eighth, so the padding goes up to 8
    // * 128 = 1024.
    padded.resize(1024, 0);
    Bytes cipher = chainRunStage(encryptor, padded);
    ASSERT_EQ(cipher.size(), 1024u);
    // The capacities end inside the last chunk, inside the first, exactly on a chunk's edge and
    // one byte past it. Each round's setInput must start afresh although the round before may have
    // left input undecoded.
    for (uint32_t capacity : {1000u, 1u, 127u, 128u, 129u}) {
        Bytes out(capacity);
        ASSERT_EQ(decryptor.setInput(cipher.data(), 1024), QE_OK);
        uint32_t n = 0;
        EXPECT_EQ(decryptor.read(out.data(), capacity, &n), QE_OK);
        EXPECT_EQ(n, capacity);
        EXPECT_EQ(out, Bytes(padded.begin(), padded.begin() + capacity)) << capacity;
    }
}

TEST(QeChainAes, RoundTripThroughPieces)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(128, "2b7e151628aed2a6abf7158809cf4f3c"), QE_OK);
    QeChainAesEncryptor encryptor;
    QeChainAesDecryptor decryptor;
    ASSERT_EQ(encryptor.setKey(&key), QE_OK);
    ASSERT_EQ(decryptor.setKey(&key), QE_OK);
    Bytes plain = chainRandomBytes(128 * 40, 11);
    // The pieces are multiples of 128, as the stages need whole chunks. The 5120 bytes don't
    // divide evenly by 384: 13 pieces cover 4992 and a last one of 128 remains.
    for (uint32_t piece : {128u, 384u, 4096u}) {
        Bytes cipher = chainRunPiecewise(encryptor, plain, piece, piece * 2);
        EXPECT_NE(cipher, plain);
        EXPECT_EQ(chainRunPiecewise(decryptor, cipher, piece, 256), plain) << piece;
    }
}
