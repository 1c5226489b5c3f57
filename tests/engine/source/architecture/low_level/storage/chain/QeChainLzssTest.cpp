/*
 * Checks the LZSS encoder and decoder stages against hand-worked streams and against each other.
 * Input reaches a stage either whole or in small pieces through a copy stage, and both ways must
 * give the same bytes. Several tests reuse one stage object for many runs, so state left over from
 * an earlier run shows up as a mismatch. Random data comes from fixed seeds.
 */
#include "architecture/low_level/storage/chain/QeChainLzss.h"

#include "QeChainTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

using namespace qevo;

using qetest::Bytes;
using qetest::chainRunPiecewise;
using qetest::chainRunStage;

static Bytes encode(const Bytes& in)
{
    auto enc = std::make_unique<QeChainLzssEncoder>();
    return chainRunStage(*enc, in);
}

static Bytes decode(const Bytes& in)
{
    auto dec = std::make_unique<QeChainLzssDecoder>();
    return chainRunStage(*dec, in);
}

TEST(QeChainLzss, ThreeBytesFromTheInitialWindowGiveEighteenSpaces)
{
    // The zero flag byte marks matches. 0xEE with the high nibble of 0xFF gives position 0xFEE =
    // 4078, and the low nibble gives length 15 + 3 = 18, so the window must hold spaces before any
    // output is written.
    EXPECT_EQ(decode({0x00, 0xEE, 0xFF}), Bytes(18, ' '));
}

struct Vector {
    Bytes plain;
    Bytes stream;
};

TEST(QeChainLzss, KnownStreams)
{
    Bytes hundred(100, 'a');
    Bytes hundredStream = {0x01, 'a', 0xEE, 0xFF}; // literal, then matches from 4078 on
    const Vector vectors[] = {
        {{'a', 'b', 'c'}, {0x07, 'a', 'b', 'c'}},
        {{'a', 'a', 'a', 'a'}, {0x0F, 'a', 'a', 'a', 'a'}}, // shorter than the look-ahead: literals
        {{}, {}},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(encode(v.plain), v.stream);
        EXPECT_EQ(decode(v.stream), v.plain);
    }
    Bytes stream = encode(hundred);
    // One flag byte, one literal and six two-byte matches: 1 + 1 + 12 = 14, for 1 + 5 * 18 + 9 =
    // 100 bytes of text. Seven tokens fit under one flag byte, so the loop can step in pairs from
    // index 2.
    ASSERT_EQ(stream.size(), 14u);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), hundredStream);
    int matches18 = 0, matches9 = 0;
    for (size_t i = 2; i + 1 < stream.size(); i += 2) {
        uint32_t length = (stream[i + 1] & 0x0F) + 3u;
        matches18 += length == 18;
        matches9 += length == 9;
    }
    EXPECT_EQ(matches18, 5);
    EXPECT_EQ(matches9, 1);
    EXPECT_EQ(decode(stream), hundred);
}

TEST(QeChainLzss, MatchSplitAcrossStepsDecodesTheSame)
{
    // The second match has length nibble 0, so 3 bytes, and the total is 18 + 3 = 21. Output
    // pieces of 3 cut the long match; input pieces of 1 part the two bytes of a token.
    Bytes stream = {0x00, 0xEE, 0xFF, 0xEE, 0xF0};
    auto dec = std::make_unique<QeChainLzssDecoder>();
    Bytes whole = chainRunStage(*dec, stream);
    for (uint32_t piece = 1; piece <= 4; ++piece)
        EXPECT_EQ(chainRunPiecewise(*dec, stream, piece, 3), whole) << piece;
    EXPECT_EQ(whole, Bytes(21, ' '));
}

static Bytes randomBlock(std::mt19937& rng, size_t size)
{
    // Small alphabets with runs make long and overlapping matches likely.
    Bytes b(size);
    uint32_t alphabet = 1 + rng() % 20;
    for (size_t i = 0; i < size; ++i) {
        if (i > 20 && rng() % 4 == 0) {
            // The distance back is 1 to 4999, so some sources lie beyond the 4096 bytes a 12-bit
            // position can reach. `i > 20` keeps the modulus above zero.
            size_t from = i - 1 - rng() % (i < 5000 ? i - 1 : 4999);
            b[i] = b[from];
        } else {
            b[i] = uint8_t('a' + rng() % alphabet);
        }
    }
    return b;
}

TEST(QeChainLzss, EncoderGivenOneByteAtATimeWritesTheSameStream)
{
    std::mt19937 rng(1234);
    auto enc = std::make_unique<QeChainLzssEncoder>();
    // 17, 18 and 19 sit around the longest match of 18; 9000 goes more than twice round the
    // window.
    for (size_t size : {size_t(1), size_t(17), size_t(18), size_t(19), size_t(300), size_t(9000)}) {
        Bytes plain = randomBlock(rng, size);
        Bytes whole = chainRunStage(*enc, plain);
        EXPECT_EQ(chainRunPiecewise(*enc, plain, 1, 1 << 16), whole) << size;
        EXPECT_EQ(chainRunPiecewise(*enc, plain, 7, 1), whole) << size;
        EXPECT_EQ(decode(whole), plain) << size;
    }
}

TEST(QeChainLzss, RandomRoundTripsInPieces)
{
    std::mt19937 rng(42);
    auto enc = std::make_unique<QeChainLzssEncoder>();
    auto dec = std::make_unique<QeChainLzssDecoder>();
    for (int round = 0; round < 40; ++round) {
        Bytes plain = randomBlock(rng, rng() % 20000);
        if (round % 5 == 0)
            for (uint8_t& c : plain)
                c = uint8_t(rng()); // incompressible
        Bytes stream = chainRunPiecewise(*enc, plain, 1 + rng() % 5000, 1 + rng() % 700);
        EXPECT_EQ(stream, chainRunStage(*enc, plain)) << round;
        EXPECT_EQ(chainRunPiecewise(*dec, stream, 1 + rng() % 300, 1 + rng() % 900), plain) << round;
    }
}

TEST(QeChainLzss, AMatchCutByTheOutputEndsAfterTheInput)
{
    // The last token is a match: read one byte at a time, its tail comes after the input ends.
    auto dec = std::make_unique<QeChainLzssDecoder>();
    for (size_t size : {size_t(7), size_t(20), size_t(100)}) {
        const Bytes plain(size, 0);
        const Bytes stream = encode(plain);
        for (uint32_t outPiece : {1u, 2u, 5u}) {
            EXPECT_EQ(chainRunStage(*dec, stream, outPiece), plain) << size << " " << outPiece;
            EXPECT_EQ(chainRunPiecewise(*dec, stream, 1, outPiece), plain) << size << " " << outPiece;
        }
    }
}

TEST(QeChainLzss, ArbitraryBytesDecodeWithoutFault)
{
    std::mt19937 rng(7);
    auto dec = std::make_unique<QeChainLzssDecoder>();
    Bytes noise(5000);
    for (uint8_t& c : noise)
        c = uint8_t(rng());
    // Any 12-bit position lies inside the window, so every byte pair is a valid match. With random
    // flags, 13 input bytes give about 4 literals and 4 matches of 10.5 on average, or 46 bytes
    // out.
    Bytes out = chainRunStage(*dec, noise, 333);
    EXPECT_GT(out.size(), noise.size()); // matches expand; nothing faults
}

TEST(QeChainLzss, NoOutputRoomIs22)
{
    auto enc = std::make_unique<QeChainLzssEncoder>();
    auto dec = std::make_unique<QeChainLzssDecoder>();
    uint8_t in[4] = {1, 2, 3, 4}, out[4];
    // Starts non-zero so the check below proves that a refused step sets the count to 0.
    uint32_t n = 5;
    enc->setInput(in, 4);
    dec->setInput(in, 4);
    EXPECT_EQ(enc->step(out, 0, &n), QE_EINVAL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(enc->flush(nullptr, 4, &n), QE_EINVAL);
    EXPECT_EQ(dec->step(nullptr, 4, &n), QE_EINVAL);
}
