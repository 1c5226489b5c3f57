/*
 * Checks the LZMA encoder and decoder stages with round trips, damaged streams and refused
 * allocations, and finally with the LZMA SDK's own decoder. A stage needs create, with a pool and
 * a dictionary size, before it can work; after that setInput starts a block and step or read
 * produces output. lzmaEncode packs a whole buffer for the other tests, and decodeBlock unpacks
 * one block and checks its end. The TestPool is declared before the stages that allocate from it,
 * and its count of live blocks shows whether they gave everything back.
 */
#include "architecture/low_level/storage/chain/QeChainLzma.h"

#include <gtest/gtest.h>

#include <lzma/LzmaDec.h>

#include "QeChainTestSupport.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"

using namespace qevo;
using namespace qetest;

namespace {

// The room for output is one and a half times the input plus 256 bytes, so that data which doesn't
// compress still fits: a single byte gets 1 + 0 + 256 = 257.
Bytes lzmaEncode(TestPool& pool, const Bytes& plain, uint32_t dictionary)
{
    QeChainLzmaEncoder encoder;
    EXPECT_EQ(encoder.create(&pool, dictionary), QE_OK);
    return chainRunStage(encoder, plain, uint32_t(plain.size() + plain.size() / 2 + 256));
}

// One block through a decoder as the last stage of a job does it.
QEerrno decodeBlock(QeChainLzmaDecoder& decoder, const Bytes& in, Bytes* out, uint32_t capacity)
{
    // The filler makes bytes the decoder counts but never writes show up in a comparison with the
    // plain text.
    out->assign(capacity, 0xCC);
    EXPECT_EQ(decoder.setInput(in.data(), uint32_t(in.size())), QE_OK);
    uint32_t n = 0;
    QEerrno err = decoder.read(out->data(), capacity, &n);
    // checkEnd runs only after a clean read, so an error from read is returned unchanged. In both
    // cases *out is cut to the bytes produced, which lets a caller inspect the output of a failed
    // block.
    if (err == QE_OK)
        err = decoder.checkEnd(n, capacity);
    out->resize(n);
    return err;
}

} // namespace

// The accepted sizes are powers of two from 4096 up. 4097 and 0x30000 (three times 65536) are
// large enough but not powers of two.
TEST(QeChainLzma, CreateChecksTheDictionarySize)
{
    struct Case {
        uint32_t size;
        QEerrno expect;
    };
    static const Case cases[] = {{0, QE_EINVAL}, {3, QE_EINVAL}, {4097, QE_EINVAL}, {0x30000, QE_EINVAL},
                                 {4096, QE_OK},  {1u << 16, QE_OK}, {1u << 20, QE_OK}};
    TestPool pool;
    for (const Case& c : cases) {
        QeChainLzmaEncoder encoder;
        QeChainLzmaDecoder decoder;
        EXPECT_EQ(encoder.create(&pool, c.size), c.expect) << c.size;
        EXPECT_EQ(decoder.create(&pool, c.size), c.expect) << c.size;
        if (c.expect == QE_OK) {
            // A second create must be refused even with the same size, as the stage already holds
            // its state.
            EXPECT_EQ(encoder.create(&pool, c.size), QE_EALREADY);
            EXPECT_EQ(decoder.create(&pool, c.size), QE_EALREADY);
        }
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeChainLzma, PropertiesOfLevelFive)
{
    uint8_t props[5];
    qeChainLzmaProperties(1u << 16, props);
    // The first byte packs the literal and position settings as (pb * 5 + lp) * 9 + lc; with lc 3,
    // lp 0 and pb 2 that is 93, or 0x5D. The other four hold the dictionary size, low byte first:
    // 65536 is 00 00 01 00.
    const uint8_t expect[5] = {0x5D, 0x00, 0x00, 0x01, 0x00};
    EXPECT_EQ(0, memcmp(props, expect, 5));
}

// Without create the calls give QE_EPERM even though input is set. Once the state exists, an
// output of no size or a null one gives QE_EINVAL instead, so the two mistakes can be told apart.
TEST(QeChainLzma, CodecStateIsNeededForWork)
{
    TestPool pool; // outlives the stages
    QeChainLzmaEncoder encoder;
    QeChainLzmaDecoder decoder;
    const uint8_t in[4] = {0, 1, 2, 3};
    uint8_t out[64];
    uint32_t n = 5;
    encoder.setInput(in, 4);
    decoder.setInput(in, 4);
    EXPECT_EQ(encoder.step(out, 64, &n), QE_EPERM);
    EXPECT_EQ(decoder.step(out, 64, &n), QE_EPERM);
    EXPECT_EQ(decoder.flush(out, 64, &n), QE_EPERM);
    ASSERT_EQ(decoder.create(&pool, 4096), QE_OK);
    EXPECT_EQ(decoder.step(out, 0, &n), QE_EINVAL);
    EXPECT_EQ(decoder.step(nullptr, 64, &n), QE_EINVAL);
}

TEST(QeChainLzma, RoundTripsInPieces)
{
    TestPool pool;
    struct Case {
        uint32_t size, dictionary, inPiece, outPiece;
        bool text;
    };
    // The pieces range from one byte at a time to more than the whole stream at once, with input
    // and output sizes that don't line up, so the stages have to stop and resume at odd places.
    static const Case cases[] = {
        {1, 4096, 1, 1, true},           {1000, 4096, 13, 7, true},          {70000, 1u << 16, 4096, 1000, true},
        {50000, 1u << 16, 1u << 20, 1u << 20, false}, {131072, 1u << 20, 777, 65536, true},
    };
    for (const Case& c : cases) {
        const Bytes plain = c.text ? chainSampleText(c.size, c.size) : chainRandomBytes(c.size, c.size);
        const Bytes packed = lzmaEncode(pool, plain, c.dictionary);
        ASSERT_FALSE(packed.empty());
        // Random data doesn't shrink and short texts gain too little, so only the longer texts
        // must pack to under half.
        if (c.text && c.size > 1000) {
            EXPECT_LT(packed.size(), plain.size() / 2);
        }
        QeChainLzmaDecoder decoder;
        ASSERT_EQ(decoder.create(&pool, c.dictionary), QE_OK);
        EXPECT_EQ(chainRunPiecewise(decoder, packed, c.inPiece, c.outPiece), plain) << c.size;
        // The same decoder takes the stream a second time, which shows that a finished stream
        // leaves nothing behind that spoils the next one.
        EXPECT_EQ(chainRunStage(decoder, packed), plain) << c.size;
        EXPECT_TRUE(decoder.streamEnded());
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeChainLzma, EncoderOutputTooSmallIs22)
{
    TestPool pool;
    QeChainLzmaEncoder encoder;
    ASSERT_EQ(encoder.create(&pool, 4096), QE_OK);
    // Random bytes can't be packed from 3000 into 1000, so the encoder is sure to run out of room.
    const Bytes plain = chainRandomBytes(3000, 2);
    Bytes out(1000);
    ASSERT_EQ(encoder.setInput(plain.data(), uint32_t(plain.size())), QE_OK);
    uint32_t n = 0;
    EXPECT_EQ(encoder.read(out.data(), uint32_t(out.size()), &n), QE_EINVAL);
    EXPECT_EQ(pool.liveBlocks(), 1u); // only the state; the encoder's working memory went back
}

// One decoder handles all these blocks in turn, so a failed block must not affect the next. With
// one byte too little room the output fills up and QE_ENOBUFS reports that more was to come; with
// one byte too much the stream ends early and gives QE_EINVAL.
TEST(QeChainLzma, DecodedOutputMustMatchTheStreamExactly)
{
    TestPool pool;
    const Bytes plain = chainSampleText(40000, 6);
    const Bytes packed = lzmaEncode(pool, plain, 1u << 16);
    const uint32_t size = uint32_t(plain.size());
    QeChainLzmaDecoder decoder;
    ASSERT_EQ(decoder.create(&pool, 1u << 16), QE_OK);
    Bytes out;

    EXPECT_EQ(decodeBlock(decoder, packed, &out, size), QE_OK);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(decodeBlock(decoder, packed, &out, size - 1), QE_ENOBUFS);
    EXPECT_EQ(out, Bytes(plain.begin(), plain.end() - 1));
    EXPECT_EQ(decodeBlock(decoder, packed, &out, size + 1), QE_EINVAL);
    // Losing just the last byte is already an error, not only losing half the stream.
    for (size_t cut : {size_t(1), size_t(5), packed.size() / 2})
        EXPECT_EQ(decodeBlock(decoder, Bytes(packed.begin(), packed.end() - cut), &out, size), QE_EINVAL) << cut;
    // Bytes after the end of the stream are ignored, so a padded block decodes like the bare one.
    Bytes padded = packed;
    padded.resize(packed.size() + 100, 0x5A);
    EXPECT_EQ(decodeBlock(decoder, padded, &out, size), QE_OK);
    EXPECT_EQ(out, plain);
}

TEST(QeChainLzma, MalformedStreamsFailCleanly)
{
    TestPool pool;
    const Bytes good = lzmaEncode(pool, chainSampleText(5000, 1), 4096);
    Bytes flipped = good;
    flipped[0] = 1; // the range coder's first byte is always 0
    Bytes damaged = good;
    // Starts at byte 10 so that the beginning stays valid and the decoder gets into the stream
    // before it meets damage.
    for (size_t i = 10; i < damaged.size(); i += 37)
        damaged[i] ^= 0x55;
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Case cases[] = {
        {"first byte not zero", flipped}, {"damaged", damaged}, {"zeros", Bytes(200, 0)},
        {"random", chainRandomBytes(3000, 3)}, {"one byte", {0}},
    };
    for (const Case& c : cases) {
        QeChainLzmaDecoder decoder;
        ASSERT_EQ(decoder.create(&pool, 4096), QE_OK);
        Bytes out;
        // The capacity is the good stream's true size, so a wrong size can't be the cause. Which
        // error comes back is left open; only success is ruled out.
        EXPECT_NE(decodeBlock(decoder, c.stream, &out, 5000), QE_OK) << c.name;
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

// The encoder allocates twice over: its state in create and its working memory while it encodes.
// It is therefore created without a limit, and the budget is set again just before step.
TEST(QeChainLzma, AllocationFailuresAre12)
{
    TestPool pool;
    const Bytes plain = chainSampleText(2000, 2);
    for (int64_t budget = 0; budget < 6; ++budget) {
        pool.failAfter(budget);
        QeChainLzmaDecoder decoder;
        QEerrno err = decoder.create(&pool, 4096);
        EXPECT_TRUE(err == QE_OK || err == QE_ENOMEM) << err;
        pool.failAfter(-1);
        QeChainLzmaEncoder encoder;
        ASSERT_EQ(encoder.create(&pool, 4096), QE_OK);
        pool.failAfter(budget);
        // Twice the size of the text, so that lack of room can't be mistaken for a refused
        // allocation.
        Bytes out(4000);
        encoder.setInput(plain.data(), uint32_t(plain.size()));
        uint32_t n = 0;
        err = encoder.step(out.data(), 4000, &n);
        EXPECT_TRUE(err == QE_OK || err == QE_ENOMEM) << err;
        pool.failAfter(-1);
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

namespace {
void* sdkAlloc(void*, size_t size)
{
    return malloc(size);
}
// Like free itself, this accepts a null address.
void sdkFree(void*, void* address)
{
    free(address);
}
} // namespace

TEST(QeChainLzma, StreamsAreTheSdksOwnFormatWithAnEndMarker)
{
    TestPool pool;
    const Bytes plain = chainSampleText(30000, 12);
    const Bytes packed = lzmaEncode(pool, plain, 1u << 16);
    uint8_t props[LZMA_PROPS_SIZE];
    qeChainLzmaProperties(1u << 16, props);
    ISzAlloc alloc = {sdkAlloc, sdkFree};
    // Ten spare bytes keep the output from being full at the end, so the SDK has to find the end
    // from the marker and not from the buffer size.
    Bytes out(plain.size() + 10);
    // Both lengths go in as capacities and come back as the bytes written and read. An inLen equal
    // to the whole packed size proves that nothing follows the end marker.
    SizeT outLen = out.size(), inLen = packed.size();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    ASSERT_EQ(LzmaDecode(out.data(), &outLen, packed.data(), &inLen, props, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status,
                         &alloc),
              SZ_OK);
    EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK);
    EXPECT_EQ(inLen, packed.size());
    out.resize(outLen);
    EXPECT_EQ(out, plain);
}
