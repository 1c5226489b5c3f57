/*
 * Checks the digest, and the 64-bit id taken from its first eight bytes, against known answers.
 * One test hashes whole strings through the context calls and both one-call functions, the other
 * feeds one buffer in pieces. A context goes through init, updates and a final call before its
 * digest is read.
 */
#include "base/core/hashing/QeMd5.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qevo;

// Writes the high half of each byte first, so 0xd4 becomes "d4". The std::string result makes
// EXPECT_EQ against a literal compare characters, not pointers.
static std::string hex(const uint8_t* digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[digest[i] >> 4];
        s += digits[digest[i] & 15];
    }
    return s;
}

// RFC 1321 appendix A.5 test suite.
TEST(QeMd5, Rfc1321Vectors)
{
    struct Case { const char* text; const char* digest; uint64_t id; };
    static const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", 0xD41D8CD98F00B204ull},
        {"a", "0cc175b9c0f1b6a831c399e269772661", 0x0CC175B9C0F1B6A8ull},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", 0x900150983CD24FB0ull},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", 0xF96B697D7CB7938Dull},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", 0xC3FCD3D76192E400ull},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f", 0xD174AB98D277D9F5ull},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a", 0x57EDF4A22BE3C955ull},
    };
    for (const Case& c : cases) {
        QeMd5Context ctx;
        qeMd5Init(&ctx);
        qeMd5Update(&ctx, c.text, strlen(c.text));
        qeMd5Final(&ctx);
        EXPECT_EQ(hex(ctx.digest), c.digest) << c.text;
        EXPECT_EQ(qeMd5Hash64(c.text), c.id) << c.text;
        EXPECT_EQ(hashStringMd5(c.text), c.id) << c.text;
    }
    // A null pointer gives 0, while the empty string has an id of its own.
    EXPECT_EQ(qeMd5Hash64(nullptr), 0u);
    EXPECT_EQ(qeMd5Hash64("iaid://ixo_package/materials/env_aoblob_sc.material"), 0x8F1D4A2630C8B398ull);
}

TEST(QeMd5, PiecewiseUpdatesMatchOneShot)
{
    std::vector<uint8_t> data(10240);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    // MD5 works in 64-byte blocks and ends with an 8-byte length, so several sizes sit around 56
    // and 64.
    static const size_t pieces[] = {1, 3, 55, 56, 63, 64, 65, 127, 1000};
    for (size_t piece : pieces) {
        QeMd5Context ctx;
        qeMd5Init(&ctx);
        for (size_t at = 0; at < data.size(); at += piece)
            qeMd5Update(&ctx, data.data() + at, std::min(piece, data.size() - at));
        qeMd5Final(&ctx);
        EXPECT_EQ(hex(ctx.digest), "c3cd26e07e555c0116db237fbc06d99c") << piece;
        // 10240 bytes are 160 whole blocks, so the padding takes a further 64 bytes: 10304 * 8 =
        // 82432 bits.
        EXPECT_EQ(ctx.count[0], (10240u + 64) * 8) << "the bit count includes the padding";
    }
}
