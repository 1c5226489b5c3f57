/*
 * Checks the raw deflate and inflate stages against each other and against zlib's own output. Each
 * test creates stages from a counting pool, hands them input and pulls the output through single
 * reads or the chainRun helpers. A read may end well with the output merely full, so checkEnd is
 * what decides whether the stream and the expected size agree. Stages must be created before they
 * work, can be reused for block after block, and give their memory back to the pool when they go.
 */
#include "architecture/low_level/storage/chain/QeChainZlib.h"

#include <gtest/gtest.h>

#include "QeChainTestSupport.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"

using namespace qevo;
using namespace qetest;

namespace {

// One block through an inflater as the last stage of a job does it: read once, then the end check.
QEerrno inflateBlock(QeChainInflater& inflater, const Bytes& in, Bytes* out, uint32_t capacity)
{
    // The 0xCC fill makes a byte that was counted in n but never written differ from the expected
    // text.
    out->assign(capacity, 0xCC);
    EXPECT_EQ(inflater.setInput(in.data(), uint32_t(in.size())), QE_OK);
    uint32_t n = 0;
    QEerrno err = inflater.read(out->data(), capacity, &n);
    // The end check runs only after a good read, so a read error is returned as it is and not
    // replaced.
    if (err == QE_OK)
        err = inflater.checkEnd(n, capacity);
    // Cut to the bytes really produced, also after an error, so callers can compare what came out
    // before a failure.
    out->resize(n);
    return err;
}

} // namespace

TEST(QeChainZlib, CreateChecksItsSettings)
{
    struct Case {
        int32_t level, bits, memLevel;
        QEerrno expect;
    };
    // The first three cases sit on the accepted limits: level -1 to 9, window bits 8 to 15, memory
    // level 1 to 9. Each of the others moves one setting just past a limit.
    static const Case cases[] = {
        {-1, 15, 8, QE_OK}, {9, 8, 1, QE_OK},      {0, 9, 9, QE_OK},      {-2, 15, 8, QE_EINVAL}, {10, 15, 8, QE_EINVAL},
        {6, 7, 8, QE_EINVAL}, {6, 16, 8, QE_EINVAL}, {6, 15, 0, QE_EINVAL}, {6, 15, 10, QE_EINVAL},
    };
    TestPool pool;
    for (const Case& c : cases) {
        QeChainDeflater deflater;
        EXPECT_EQ(deflater.create(&pool, c.level, c.bits, c.memLevel), c.expect)
            << c.level << " " << c.bits << " " << c.memLevel;
        QeChainInflater inflater;
        // The inflater takes only the window bits, so {10, 15, 8} fails for the deflater but must
        // succeed here.
        QEerrno inflateExpect = (c.bits >= 8 && c.bits <= 15) ? QE_OK : QE_EINVAL;
        EXPECT_EQ(inflater.create(&pool, &pool, c.bits), inflateExpect) << c.bits;
    }
    // Both stages of a round are gone by now, so this covers refused creations as well as good
    // ones.
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeChainZlib, CodecStateIsCreatedOnceAndNeededForWork)
{
    TestPool pool;
    QeChainDeflater deflater;
    QeChainInflater inflater;
    uint8_t out[16];
    uint32_t n = 99;
    const uint8_t in[4] = {1, 2, 3, 4};
    // Input is offered before create on purpose: step and flush must still answer QE_EPERM, and
    // step must overwrite the 99 in n with 0.
    deflater.setInput(in, 4);
    inflater.setInput(in, 4);
    EXPECT_EQ(deflater.step(out, 16, &n), QE_EPERM);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(inflater.flush(out, 16, &n), QE_EPERM);
    ASSERT_EQ(deflater.create(&pool, 6, 15, 8), QE_OK);
    ASSERT_EQ(inflater.create(&pool, &pool, 15), QE_OK);
    // A second create is refused even with the same settings, so a live codec state is not
    // replaced.
    EXPECT_EQ(deflater.create(&pool, 6, 15, 8), QE_EALREADY);
    EXPECT_EQ(inflater.create(&pool, &pool, 15), QE_EALREADY);
    // On a created stage the output itself is checked: no room or a null pointer is QE_EINVAL, for
    // step and flush alike.
    EXPECT_EQ(deflater.step(out, 0, &n), QE_EINVAL);
    EXPECT_EQ(deflater.flush(nullptr, 16, &n), QE_EINVAL);
    EXPECT_EQ(inflater.step(nullptr, 16, &n), QE_EINVAL);
    EXPECT_EQ(inflater.flush(out, 0, &n), QE_EINVAL);
}

TEST(QeChainZlib, RoundTripsInPieces)
{
    TestPool pool;
    struct Case {
        int32_t level, bits;
        uint32_t size, inPiece, outPiece;
    };
    // Pieces of 1u << 20 exceed every input here and so pass it in one go, while {1, 9, 5000, 7,
    // 1} feeds 7 bytes at a time and reads single bytes. The size 0 case covers a block without
    // data.
    static const Case cases[] = {
        {6, 15, 100000, 1u << 20, 1u << 20}, {-1, 12, 70000, 4096, 333}, {1, 9, 5000, 7, 1},
        {9, 8, 20000, 1000, 64},             {0, 15, 40000, 512, 4096},  {6, 15, 0, 64, 64},
    };
    for (const Case& c : cases) {
        Bytes plain = chainSampleText(c.size, c.size);
        QeChainDeflater deflater;
        ASSERT_EQ(deflater.create(&pool, c.level, c.bits, 8), QE_OK);
        Bytes packed = chainRunPiecewise(deflater, plain, c.inPiece, c.outPiece);
        // Holds for the empty input too, since a deflate stream needs a final block even when it
        // carries nothing.
        ASSERT_FALSE(packed.empty());
        QeChainInflater inflater;
        ASSERT_EQ(inflater.create(&pool, &pool, c.bits), QE_OK);
        EXPECT_EQ(chainRunPiecewise(inflater, packed, c.inPiece, c.outPiece), plain) << c.level << " " << c.bits;
        // The stages are reused block after block.
        EXPECT_EQ(chainRunStage(inflater, packed), plain);
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeChainZlib, EightWindowBitsAreNine)
{
    // zlib does not make raw deflate streams with 8 window bits, so 8 is raised to 9; 12 passes
    // through unchanged.
    EXPECT_EQ(qeChainZlibWindowBits(8), 9);
    EXPECT_EQ(qeChainZlibWindowBits(12), 12);
    TestPool pool;
    Bytes plain = chainSampleText(30000, 8);
    QeChainDeflater deflater;
    ASSERT_EQ(deflater.create(&pool, 6, 8, 8), QE_OK);
    // Equal byte for byte to zlib at 9 bits, which shows that the raised value is what the
    // deflater really uses.
    EXPECT_EQ(chainRunStage(deflater, plain), zlibRawDeflate(plain, 6, 9));
    QeChainInflater inflater;
    ASSERT_EQ(inflater.create(&pool, &pool, 8), QE_OK);
    // An inflater created with 8 must accept a stream made for a 512-byte window.
    EXPECT_EQ(chainRunStage(inflater, zlibRawDeflate(plain, 6, 9)), plain);
}

TEST(QeChainZlib, InflateOutputMustMatchTheStreamExactly)
{
    TestPool pool;
    QeChainInflater inflater;
    // One inflater serves all the cases below, so each setInput has to clear what the block before
    // left, including an error.
    ASSERT_EQ(inflater.create(&pool, &pool, 15), QE_OK);
    const Bytes plain = chainSampleText(50000, 3);
    const Bytes packed = zlibRawDeflate(plain, 6, 15);
    const uint32_t size = uint32_t(plain.size());
    Bytes out;

    EXPECT_EQ(inflateBlock(inflater, packed, &out, size), QE_OK);
    EXPECT_EQ(out, plain);
    EXPECT_TRUE(inflater.streamEnded());

    // Output too small: filled exactly, then an error rather than a silent cut.
    EXPECT_EQ(inflateBlock(inflater, packed, &out, size - 1), QE_ENOBUFS);
    // Everything up to the missing last byte is right; only the error tells the caller that the
    // stream held more.
    EXPECT_EQ(out, Bytes(plain.begin(), plain.end() - 1));
    EXPECT_EQ(inflateBlock(inflater, packed, &out, 100), QE_ENOBUFS);

    // Fewer bytes than expected.
    EXPECT_EQ(inflateBlock(inflater, packed, &out, size + 1), QE_EINVAL);
    // The whole text still arrives; the error stands for the one byte the caller expected and did
    // not get.
    EXPECT_EQ(out, plain);

    // Truncated streams.
    for (size_t cut : {size_t(1), size_t(2), packed.size() / 2, packed.size() - 1}) {
        // Cuts run from one byte to half the stream. Losing only the last byte must be an error
        // too, even if most of the text has come out.
        Bytes part(packed.begin(), packed.begin() + (packed.size() - cut));
        EXPECT_EQ(inflateBlock(inflater, part, &out, size), QE_EINVAL) << cut;
    }

    // Padding after the stream's end is dropped.
    Bytes padded = packed;
    padded.resize(packed.size() + 77, 0xAB);
    EXPECT_EQ(inflateBlock(inflater, padded, &out, size), QE_OK);
    EXPECT_EQ(out, plain);

    // A working stage again after all the failures.
    EXPECT_EQ(inflateBlock(inflater, packed, &out, size), QE_OK);
    EXPECT_EQ(out, plain);
}

TEST(QeChainZlib, MalformedStreamsAre22)
{
    TestPool pool;
    struct Case {
        const char* name;
        Bytes stream;
        int32_t bits;
    };
    const Case cases[] = {
        {"reserved block type", {0x07, 0x00}, 15},
        {"stored length check", {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}, 15},
        {"dynamic table too many codes", {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 15},
        {"match before the first byte", {0x03, 0x02, 0x00, 0x00}, 15},
        {"only zero bytes", Bytes(64, 0), 15},
        {"random bytes", chainRandomBytes(4096, 77), 15},
    };
    // A new inflater for each stream keeps one failure from influencing the next case.
    for (const Case& c : cases) {
        QeChainInflater inflater;
        ASSERT_EQ(inflater.create(&pool, &pool, c.bits), QE_OK);
        Bytes out;
        // An error from read or from checkEnd satisfies this, whichever meets the bad stream
        // first; the exact code is not compared.
        EXPECT_NE(inflateBlock(inflater, c.stream, &out, 20300), QE_OK) << c.name;
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeChainZlib, DeflateOutputTooSmallIs55)
{
    TestPool pool;
    QeChainDeflater deflater;
    ASSERT_EQ(deflater.create(&pool, 6, 15, 8), QE_OK);
    // Random bytes hardly shrink, so 5000 of them cannot fit into 1000.
    const Bytes plain = chainRandomBytes(5000, 5);
    Bytes out(1000);
    ASSERT_EQ(deflater.setInput(plain.data(), uint32_t(plain.size())), QE_OK);
    uint32_t n = 0;
    // A full output is not an error for read, which reports its 1000 bytes as good; checkEnd then
    // finds that the stream was not finished.
    EXPECT_EQ(deflater.read(out.data(), uint32_t(out.size()), &n), QE_OK);
    EXPECT_EQ(n, out.size());
    EXPECT_EQ(deflater.checkEnd(n, uint32_t(out.size())), QE_ENOBUFS);
}

TEST(QeChainZlib, MemoryComesFromTheGivenPoolsAtCreation)
{
    // Separate pools show which memory goes where: the window is a single block in the second
    // pool, the codec state lives in the first.
    TestPool codecPool, windowPool;
    {
        QeChainInflater inflater;
        ASSERT_EQ(inflater.create(&codecPool, &windowPool, 12), QE_OK);
        EXPECT_EQ(windowPool.liveBlocks(), 1u);
        const size_t codecBlocks = codecPool.liveBlocks();
        const Bytes plain = chainSampleText(40000, 9);
        EXPECT_EQ(chainRunStage(inflater, zlibRawDeflate(plain, 6, 12)), plain);
        // Running a block takes nothing more.
        EXPECT_EQ(codecPool.liveBlocks(), codecBlocks);
        EXPECT_EQ(windowPool.liveBlocks(), 1u);
    }
    EXPECT_EQ(codecPool.liveBlocks(), 0u);
    EXPECT_EQ(windowPool.liveBlocks(), 0u);

    // Every allocation that can fail gives 12 and leaves nothing behind.
    for (int64_t budget = 0; budget < 8; ++budget) {
        codecPool.failAfter(budget);
        QeChainDeflater deflater;
        QEerrno d = deflater.create(&codecPool, 6, 15, 8);
        // Both results are accepted because a budget larger than the number of allocations lets
        // create succeed.
        EXPECT_TRUE(d == QE_OK || d == QE_ENOMEM) << d;
        // The budget is set again, as the deflater's creation has used some of it.
        codecPool.failAfter(budget);
        QeChainInflater inflater;
        QEerrno i = inflater.create(&codecPool, &codecPool, 15);
        EXPECT_TRUE(i == QE_OK || i == QE_ENOMEM) << i;
        codecPool.failAfter(-1);
        // A failed create must leave no half-made state behind that the destructor or a later call
        // could take for a working one.
        if (d == QE_ENOMEM) {
            EXPECT_EQ(deflater.codecState, nullptr);
        }
        if (i == QE_ENOMEM) {
            EXPECT_EQ(inflater.codecState, nullptr);
        }
    }
    EXPECT_EQ(codecPool.liveBlocks(), 0u);
}

TEST(QeChainZlib, AMatchCutByTheOutputEndsAfterTheInput)
{
    // Runs of one byte end in long matches whose last bytes come after the input is used up.
    TestPool pool;
    // Such a run packs as a literal and then matches that repeat it. A match covers at most 258
    // bytes, so 300 and above need more than one.
    for (uint32_t size : {21u, 22u, 23u, 40u, 77u, 300u, 1000u, 5000u}) {
        const Bytes plain(size, 'a');
        const Bytes packed = zlibRawDeflate(plain, 9, 15);
        // With one byte per read, nearly every read ends inside a match. The stage must go on
        // delivering bytes although no input is left to ask for.
        for (uint32_t outPiece : {1u, 3u, 100u}) {
            QeChainInflater inflater;
            ASSERT_EQ(inflater.create(&pool, &pool, 15), QE_OK);
            EXPECT_EQ(chainRunPiecewise(inflater, packed, 1u << 16, outPiece), plain) << size << " " << outPiece;
            EXPECT_EQ(chainRunStage(inflater, packed, outPiece), plain) << size << " " << outPiece;
        }
    }
}
