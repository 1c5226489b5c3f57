/*
 * Drives whole transform chains: a description string with one code byte per stage is built into
 * lanes, and each submitted block runs through the stages of one lane. Errors arrive by three
 * routes that the tests keep apart: the chain's construction error, an empty lane reference when
 * no lane can be given, and the lane's result for a block that failed. A caller submits, waits,
 * reads the result and then drops its reference, which is what frees the lane. Some tests attach a
 * worker set and check that queued blocks, waiting and lane reuse work across threads; the rest
 * run without one. Input and output buffers belong to the caller and must outlive the block.
 */
#include "architecture/low_level/storage/chain/QeChain.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "QeChainTestSupport.h"
#include "QeWorkerTestSupport.h"
#include "architecture/low_level/storage/chain/QeChainTransform.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/jobs/QeWorkerSet.h"

using namespace qevo;
using namespace qetest;

namespace {

const char* const kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

// Buffer sizes indexed by transform code. `set` returns the object so that a table can be written
// inside a constructor argument; such a temporary lives until the chain's constructor has
// returned. Codes not set stay 0.
struct Sizes {
    uint32_t size[QE_CHAIN_CODE_LIMIT] = {};
    Sizes& set(uint8_t code, uint32_t bytes)
    {
        size[code] = bytes;
        return *this;
    }
};

// Stores only the pointer, so the key must outlive the use of the params. The tests declare the
// key before the chain, and it is therefore destroyed after it.
QeChainParams paramsWith(const QeAesKey* key)
{
    QeChainParams p = qeChainDefaultParams();
    p.aesKey = key;
    return p;
}

struct Result {
    QEerrno err;
    Bytes out;
};

// One block through the chain, waited for.
Result runBlock(QeChain& chain, const Bytes& in, uint32_t capacity)
{
    // The output gets its full size before the submit because the lane writes straight into it.
    // `produced` starts at an odd value, so a chain that fails to set it gives an output of the
    // wrong size.
    Result r{QE_OK, Bytes(capacity)};
    uint32_t produced = 12345;
    QeChainLaneRef lane = chain.submit(in.data(), uint32_t(in.size()), r.out.data(), capacity, &produced);
    EXPECT_TRUE(lane);
    // This code is one that no test expects, so a refused submit can't pass for a block that
    // failed.
    if (!lane)
        return {QE_EDOOFUS, {}};
    // `wait` reports on the waiting and `getResult` on the block: a block that fails still gives
    // QE_OK here. The reference goes at the end of the function, so even a chain with one lane can
    // take the next block.
    EXPECT_EQ(lane->wait(), QE_OK);
    r.err = lane->getResult();
    r.out.resize(produced);
    return r;
}


} // namespace

TEST(QeChain, CopyChainCopiesABlock)
{
    TestPool pool;
    // A null size table is enough for a single stage, as the last stage writes to the caller's
    // output and has no buffer of its own.
    QeChain chain("\x01", nullptr, 2, &pool, nullptr, qeChainDefaultParams());
    ASSERT_EQ(chain.getError(), QE_OK);
    EXPECT_EQ(chain.getStageCount(), 1u);
    const Bytes in = chainRandomBytes(5000, 1);
    Result r = runBlock(chain, in, 5000);
    EXPECT_EQ(r.err, QE_OK);
    EXPECT_EQ(r.out, in);
    // A smaller output takes the front.
    r = runBlock(chain, in, 100);
    EXPECT_EQ(r.err, QE_OK);
    EXPECT_EQ(r.out, Bytes(in.begin(), in.begin() + 100));
}

TEST(QeChain, EmptyBlocksGiveLaneResult22)
{
    TestPool pool;
    QeChain chain("\x01", nullptr, 1, &pool, nullptr, qeChainDefaultParams());
    uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8];
    uint32_t produced = 0;
    struct Case {
        const uint8_t* in;
        uint32_t length;
        uint8_t* out;
        uint32_t capacity;
        uint32_t* produced;
    };
    // Each row spoils one argument: null input, zero length, null output, zero capacity, null
    // count. Such a block still takes a lane, which is already finished with the error as its
    // result. The lane is dropped at the end of each pass, so the chain's one lane serves every
    // row.
    const Case cases[] = {
        {nullptr, 8, out, 8, &produced}, {in, 0, out, 8, &produced}, {in, 8, nullptr, 8, &produced},
        {in, 8, out, 0, &produced},      {in, 8, out, 8, nullptr},
    };
    for (const Case& c : cases) {
        QeChainLaneRef lane = chain.submit(c.in, c.length, c.out, c.capacity, c.produced);
        ASSERT_TRUE(lane);
        EXPECT_EQ(lane->tryWait(), QE_OK);
        EXPECT_EQ(lane->getResult(), QE_EINVAL);
    }
}

TEST(QeChain, ConstructionErrors)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, kKey256), QE_OK);
    QeChainParams badWindow = qeChainDefaultParams();
    badWindow.windowBits = 16;
    QeChainParams badDictionary = qeChainDefaultParams();
    badDictionary.lzmaDictionarySize = 3000;
    QeChainParams badLevel = qeChainDefaultParams();
    badLevel.deflateLevel = 11;
    struct Case {
        const char* name;
        const char* description;
        uint32_t lanes;
        QeChainParams params;
        QEerrno expect;
    };
    // Each bad parameter is paired with the code of the stage that uses it: window bits with
    // inflate (9), dictionary size with LZMA decoding (7), level with deflate (8). The last row
    // builds every code from 1 to 9 once and is not run. The table below has no size for 9, which
    // is last there and needs no buffer.
    const Case cases[] = {
        {"empty", "", 4, qeChainDefaultParams(), QE_EINVAL},
        {"code 10", "\x01\x0A", 4, qeChainDefaultParams(), QE_EINVAL},
        {"code 200", "\xC8", 4, qeChainDefaultParams(), QE_EINVAL},
        {"decrypt without key", "\x05", 4, qeChainDefaultParams(), QE_EINVAL},
        {"encrypt without key", "\x02\x04", 4, qeChainDefaultParams(), QE_EINVAL},
        {"window bits", "\x09", 4, badWindow, QE_EINVAL},
        {"dictionary", "\x07", 4, badDictionary, QE_EINVAL},
        {"level", "\x08", 4, badLevel, QE_EINVAL},
        {"no lanes", "\x01", 0, qeChainDefaultParams(), QE_EINVAL},
        {"every code", "\x01\x02\x03\x04\x05\x06\x07\x08\x09", 2, paramsWith(&key), QE_OK},
    };
    for (const Case& c : cases) {
        TestPool pool;
        {
            QeChain chain(c.description, Sizes().set(1, 64).set(2, 64).set(3, 64).set(4, 128).set(5, 128).set(6, 4096).set(7, 64).set(8, 64).size,
                          c.lanes, &pool, nullptr, c.params);
            EXPECT_EQ(chain.getError(), c.expect) << c.name;
            // A chain that failed to build gives no lane at all, unlike a bad block on a good
            // chain, which gets a lane with an error result.
            if (c.expect != QE_OK) {
                uint8_t b[4] = {};
                uint32_t n = 0;
                EXPECT_FALSE(chain.submit(b, 4, b, 4, &n)) << c.name;
            }
        }
        // Counted after the inner scope has destroyed the chain, so it covers both what the
        // constructor left on failure and what the destructor frees.
        EXPECT_EQ(pool.liveBlocks(), 0u) << c.name;
    }
}

TEST(QeChain, EveryAllocationFailureIs12AndLeavesNothing)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, kKey256), QE_OK);
    TestPool pool;
    bool built = false;
    // Each round lets the constructor get one allocation further before the pool fails, until it
    // succeeds. That visits each allocation in turn without the test knowing how many there are;
    // 200 only bounds the loop, and `built` shows that the end was reached.
    for (int64_t budget = 0; !built && budget < 200; ++budget) {
        pool.failAfter(budget);
        {
            QeChain chain("\x05\x09\x03", Sizes().set(5, 256).set(9, 512).size, 3, &pool, nullptr, paramsWith(&key));
            // Reset straight after construction, so that only the constructor runs under the
            // budget.
            pool.failAfter(-1);
            if (chain.getError() == QE_OK)
                built = true;
            else
                EXPECT_EQ(chain.getError(), QE_ENOMEM) << budget;
        }
        EXPECT_EQ(pool.liveBlocks(), 0u) << budget;
    }
    EXPECT_TRUE(built);
}

TEST(QeChain, AStageWithoutABufferFailsEveryJob)
{
    TestPool pool;
    // The first of the two copy stages has to hand its bytes on through a buffer, and its size
    // here is 0. Construction accepts this; the error comes with each block. The second submit
    // shows that the failed block gave its lane back.
    QeChain chain("\x01\x01", Sizes().set(1, 0).size, 2, &pool, nullptr, qeChainDefaultParams());
    ASSERT_EQ(chain.getError(), QE_OK);
    const Bytes in(100, 7);
    EXPECT_EQ(runBlock(chain, in, 100).err, QE_EINVAL);
    EXPECT_EQ(runBlock(chain, in, 100).err, QE_EINVAL);
}

TEST(QeChain, LaneLimit)
{
    TestPool pool;
    QeChain chain("\x01", nullptr, 16, &pool, nullptr, qeChainDefaultParams());
    const Bytes in(64, 1);
    // Seventeen slots of 64 bytes for 16 lanes, so the submit that is refused also has valid
    // arguments and only the lane count can be the reason.
    Bytes out(64 * 17);
    uint32_t produced[17] = {};
    std::vector<QeChainLaneRef> held;
    for (uint32_t i = 0; i < 16; ++i) {
        held.push_back(chain.submit(in.data(), 64, out.data() + 64 * i, 64, &produced[i]));
        ASSERT_TRUE(held.back()) << i;
    }
    // Refused although the earlier blocks need no more work: a lane counts as taken while a
    // reference to it exists, not while its block runs.
    EXPECT_FALSE(chain.submit(in.data(), 64, out.data() + 64 * 16, 64, &produced[16]));
    // A copy of a reference keeps the lane; dropping every reference frees it.
    QeChainLaneRef copy = held[5];
    held[5].reset();
    EXPECT_FALSE(chain.submit(in.data(), 64, out.data() + 64 * 16, 64, &produced[16]));
    copy.reset();
    QeChainLaneRef again = chain.submit(in.data(), 64, out.data() + 64 * 16, 64, &produced[16]);
    ASSERT_TRUE(again);
    // Read without a wait: with no worker set, the block has been run by the time `submit`
    // returns.
    EXPECT_EQ(again->getResult(), QE_OK);
    EXPECT_EQ(produced[16], 64u);
}

TEST(QeChain, AesDecryptChain)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, kKey256), QE_OK);
    TestPool pool;
    QeChain chain("\x05", nullptr, 4, &pool, nullptr, paramsWith(&key));
    ASSERT_EQ(chain.getError(), QE_OK);
    // 100 is not a multiple of the 16-byte AES block (6 * 16 = 96), so the block is refused rather
    // than cut short.
    EXPECT_EQ(runBlock(chain, Bytes(100, 1), 100).err, QE_EINVAL);
    const Bytes plain = chainRandomBytes(256, 4);
    Bytes cipher(256);
    // The expected cipher text comes from the key object directly, so the chain is checked against
    // the plain block calls and not against its own encrypt stage.
    key.encryptBlocks(plain.data(), cipher.data(), 256);
    Result r = runBlock(chain, cipher, 256);
    EXPECT_EQ(r.err, QE_OK);
    EXPECT_EQ(r.out, plain);
}

TEST(QeChain, InflateChainWantsTheExactSize)
{
    TestPool pool;
    QeChain chain("\x09", nullptr, 4, &pool, nullptr, qeChainDefaultParams());
    ASSERT_EQ(chain.getError(), QE_OK);
    const Bytes plain = chainSampleText(128 * 1024, 2);
    // Raw deflate with a 15-bit window, with no zlib header or checksum round it.
    const Bytes packed = zlibRawDeflate(plain, 6, 15);
    const uint32_t size = uint32_t(plain.size());
    Result r = runBlock(chain, packed, size);
    EXPECT_EQ(r.err, QE_OK);
    EXPECT_EQ(r.out, plain);
    // Inflate treats the capacity as the exact size of the result. A stream cut by 10 bytes is an
    // error, and so is a capacity one byte too large, because the stream ends before the output is
    // full.
    EXPECT_EQ(runBlock(chain, Bytes(packed.begin(), packed.end() - 10), size).err, QE_EINVAL);
    r = runBlock(chain, packed, size - 1000);
    // Too small an output has its own code, and the bytes that did fit are still counted. The copy
    // chain differs: there a short output is a success.
    EXPECT_EQ(r.err, QE_ENOBUFS);
    EXPECT_EQ(r.out.size(), size - 1000);
    EXPECT_EQ(runBlock(chain, packed, size + 1).err, QE_EINVAL);
}

TEST(QeChain, EncodeAndDecodeChainsRoundTrip)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(128, "2b7e151628aed2a6abf7158809cf4f3c"), QE_OK);
    TestPool pool;
    // Small and uneven sizes make the stages pass their data on in many steps that don't line up
    // with each other. Only stages that have another one after them use their entry.
    const Sizes sizes = Sizes().set(1, 700).set(2, 1000).set(3, 333).set(5, 4096).set(8, 512).set(9, 3000);
    struct Case {
        const char* name;
        const char* encode;
        const char* decode;
    };
    // The decode string lists the inverse stages in reverse order: LZSS then deflate (2, 8) is
    // undone by inflate then LZSS decoding (9, 3). Copy stages may stand anywhere, since they
    // leave the bytes alone.
    const Case cases[] = {
        {"lzss", "\x02", "\x03"},
        {"lzss then deflate", "\x02\x08", "\x09\x03"},
        {"deflate then copy", "\x08\x01", "\x01\x09"},
        {"lzma", "\x06", "\x07"},
        {"lzma, copy on decoding", "\x06", "\x01\x07"},
    };
    const Bytes plain = chainSampleText(60000, 5);
    for (const Case& c : cases) {
        QeChain encoder(c.encode, sizes.size, 1, &pool, nullptr, paramsWith(&key));
        QeChain decoder(c.decode, sizes.size, 1, &pool, nullptr, paramsWith(&key));
        ASSERT_EQ(encoder.getError(), QE_OK) << c.name;
        ASSERT_EQ(decoder.getError(), QE_OK) << c.name;
        // Encoders may finish below the capacity without an error, so a generous 100000 does here.
        // The decoder is then given the exact plain size, which inflate insists on.
        Result packed = runBlock(encoder, plain, 100000);
        ASSERT_EQ(packed.err, QE_OK) << c.name;
        ASSERT_LT(packed.out.size(), plain.size()) << c.name;
        Result back = runBlock(decoder, packed.out, uint32_t(plain.size()));
        EXPECT_EQ(back.err, QE_OK) << c.name;
        EXPECT_EQ(back.out, plain) << c.name;
    }
    // Deflate, encrypt the padded stream, then decrypt and inflate in one chain: the padding
    // after the deflate stream is dropped.
    QeChain deflater("\x08", nullptr, 1, &pool, nullptr, paramsWith(&key));
    QeChain encryptor("\x04", nullptr, 1, &pool, nullptr, paramsWith(&key));
    QeChain decoder("\x05\x09", sizes.size, 1, &pool, nullptr, paramsWith(&key));
    Result packed = runBlock(deflater, plain, 100000);
    ASSERT_EQ(packed.err, QE_OK);
    // Rounds up to a multiple of 128, which is also a whole number of AES blocks: 1001 bytes
    // become (1001 + 127) / 128 * 128 = 1024. The added bytes are zero.
    packed.out.resize((packed.out.size() + 127) / 128 * 128, 0);
    Result cipher = runBlock(encryptor, packed.out, uint32_t(packed.out.size()));
    ASSERT_EQ(cipher.err, QE_OK);
    Result back = runBlock(decoder, cipher.out, uint32_t(plain.size()));
    EXPECT_EQ(back.err, QE_OK);
    EXPECT_EQ(back.out, plain);
}

TEST(QeChain, AFailingStageLeavesOtherLanesAlone)
{
    TestPool pool;
    QeChain chain("\x09", nullptr, 2, &pool, nullptr, qeChainDefaultParams());
    const Bytes plain = chainSampleText(10000, 8);
    const Bytes packed = zlibRawDeflate(plain, 6, 15);
    const Bytes junk = chainRandomBytes(500, 8);
    Bytes outA(plain.size()), outB(plain.size());
    uint32_t nA = 0, nB = 0;
    // Both references are held together, so the two blocks are on different lanes, each with its
    // own stages and its own output buffer.
    QeChainLaneRef bad = chain.submit(junk.data(), uint32_t(junk.size()), outA.data(), uint32_t(outA.size()), &nA);
    QeChainLaneRef good = chain.submit(packed.data(), uint32_t(packed.size()), outB.data(), uint32_t(outB.size()), &nB);
    ASSERT_TRUE(bad && good);
    bad->wait();
    good->wait();
    EXPECT_EQ(bad->getResult(), QE_EINVAL);
    EXPECT_EQ(good->getResult(), QE_OK);
    EXPECT_EQ(outB, plain);
    // The failed lane's stages work again on the next block.
    bad.reset();
    good.reset();
    Result r = runBlock(chain, packed, uint32_t(plain.size()));
    EXPECT_EQ(r.err, QE_OK);
    EXPECT_EQ(r.out, plain);
}

TEST(QeChain, JobsRunOnTheWorkerSet)
{
    for (uint32_t workerCount : {1u, 4u}) {
        TestPool pool;
        qetest::TestWorkers workers(pool, workerCount);
        QeChain chain("\x09", nullptr, 16, &pool, nullptr, qeChainDefaultParams());
        chain.setWorkerSet(&workers.set);
        const uint32_t blocks = 40, size = 16384;
        std::vector<Bytes> plain, packed;
        for (uint32_t i = 0; i < blocks; ++i) {
            plain.push_back(chainSampleText(size, i));
            packed.push_back(zlibRawDeflate(plain.back(), 6, 15));
        }
        // These vectors get their full size up front because the workers write through pointers
        // into them; growing one while blocks run would move its elements.
        std::vector<Bytes> out(blocks, Bytes(size));
        std::vector<uint32_t> produced(blocks);
        std::vector<QeChainLaneRef> lanes(blocks);
        uint32_t next = 0, done = 0;
        // Keep every lane busy: submit until none is idle, then finish the oldest.
        while (done < blocks) {
            while (next < blocks) {
                lanes[next] = chain.submit(packed[next].data(), uint32_t(packed[next].size()), out[next].data(), size,
                                           &produced[next]);
                // An empty reference means that all 16 lanes are held. `next` stays put, so the
                // same block is offered again after the oldest lane is dropped. The first pass
                // thus submits blocks 0 to 15, and later ones about one block per lane freed.
                if (!lanes[next])
                    break;
                ++next;
            }
            // Guards the wait below: if a submit were refused with no block outstanding,
            // `lanes[done]` would be an empty reference.
            ASSERT_LT(done, next);
            EXPECT_EQ(lanes[done]->wait(), QE_OK);
            EXPECT_EQ(lanes[done]->getResult(), QE_OK) << done;
            EXPECT_EQ(produced[done], size);
            EXPECT_EQ(out[done], plain[done]) << done;
            // Needed for progress: without the reset the finished lane would stay taken and no
            // further block could be submitted.
            lanes[done].reset();
            ++done;
        }
    }
}

namespace {

// Holds its worker until the test lets it go.
struct HoldingJob : QeWorkerJob {
    void execute() override
    {
        // Tells the test that a worker has really taken the job, which a successful submit alone
        // does not show.
        entered.store(true);
        while (!released.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const char* getName() const override { return "HoldingJob"; }
    uint32_t getSize() const override { return sizeof(HoldingJob); }
    std::atomic<bool> entered{false}, released{false};
};

// Counts its runs, atomically because a worker does the counting while the test thread reads.
struct CountingJob : QeWorkerJob {
    void execute() override { runs.fetch_add(1); }
    const char* getName() const override { return "CountingJob"; }
    uint32_t getSize() const override { return sizeof(CountingJob); }
    std::atomic<uint32_t> runs{0};
};

} // namespace

// With every worker held by other work, a waiter decodes its chain's queued blocks itself, and
// only those: another user's job on the set stays queued. Codes a block records stay out of the
// waiter's scopes, as they would on a worker.
TEST(QeChain, AWaiterDecodesItsChainsQueuedBlocksAndNoOtherJobs)
{
    TestPool pool;
    qetest::TestWorkers workers(pool, 1);
    HoldingJob holder;
    ASSERT_EQ(workers.set.submit(&holder), QE_OK);
    // The only worker must be inside the holder before anything else is queued; otherwise it could
    // pick up the jobs below and the waiter would have nothing to do.
    ASSERT_TRUE(qetest::waitUntil([&] { return holder.entered.load(); }));
    CountingJob other;
    // Queued ahead of the chain's blocks, so a waiter that simply took the oldest job from the set
    // would run this one and be caught by the count.
    ASSERT_EQ(workers.set.submit(&other), QE_OK);

    QeChain chain("\x09", nullptr, 4, &pool, nullptr, qeChainDefaultParams());
    chain.setWorkerSet(&workers.set);
    const uint32_t size = 16384;
    std::vector<Bytes> plain, packed;
    for (uint32_t i = 0; i < 3; ++i) {
        plain.push_back(chainSampleText(size, i));
        packed.push_back(zlibRawDeflate(plain.back(), 6, 15));
    }
    packed[2].resize(packed[2].size() - 10); // ends early: 22
    std::vector<Bytes> out(3, Bytes(size));
    uint32_t produced[3] = {};
    QeChainLaneRef lanes[3];
    for (uint32_t i = 0; i < 3; ++i) {
        lanes[i] = chain.submit(packed[i].data(), uint32_t(packed[i].size()), out[i].data(), size, &produced[i]);
        ASSERT_TRUE(lanes[i]);
    }
    // Opened on the waiting thread before the waits. Block 2 fails while this thread decodes it,
    // yet its code must be found only in the lane's result, not here.
    QeErrnoScope scope;
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(lanes[i]->wait(), QE_OK) << i;
    EXPECT_EQ(lanes[0]->getResult(), QE_OK);
    EXPECT_EQ(out[0], plain[0]);
    EXPECT_EQ(lanes[1]->getResult(), QE_OK);
    EXPECT_EQ(out[1], plain[1]);
    EXPECT_EQ(lanes[2]->getResult(), QE_EINVAL);
    EXPECT_EQ(scope.code, QE_OK);
    EXPECT_FALSE(chain.runQueuedBlock()); // nothing of the chain is left queued
    EXPECT_EQ(other.runs.load(), 0u);
    // The counting job is still waiting for the held worker, so the waits above left it alone.
    EXPECT_TRUE(workers.set.hasPending());
    for (QeChainLaneRef& lane : lanes)
        lane.reset();
    holder.released.store(true);
    // Both jobs live on this stack frame and must be finished before it ends. With a single
    // worker, the second job being done means that the holder has returned too.
    ASSERT_TRUE(qetest::waitUntil([&] { return other.isDone(); }));
    EXPECT_EQ(other.runs.load(), 1u);
}

TEST(QeChain, AWaitEndsWithTheBlockWhateverTheLaneLastTook)
{
    // The waiter guesses from the lane's last block when this one ends: a block far shorter or
    // far longer than the one before must still be waited for, and no longer than it runs.
    TestPool pool;
    qetest::TestWorkers workers(pool, 1);
    QeChain chain("\x01", nullptr, 1, &pool, nullptr, qeChainDefaultParams());
    chain.setWorkerSet(&workers.set);
    // A single lane sees these in order, from 64 bytes up to 16 MiB, with jumps both ways and one
    // size repeated, so its last block is a poor guide as often as a good one.
    const uint32_t sizes[] = {64, 4u << 20, 64, 4u << 20, 4u << 20, 16u << 20, 1u << 20, 64};
    for (uint32_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        // The fill is never 0 (1 to 8), so output left untouched can't match. The reference is
        // declared after the buffers and is dropped first, which frees the lane for the next size.
        Bytes in(sizes[i], uint8_t(i + 1)), out(sizes[i]);
        uint32_t n = 0;
        QeChainLaneRef lane = chain.submit(in.data(), sizes[i], out.data(), sizes[i], &n);
        ASSERT_TRUE(lane);
        EXPECT_EQ(lane->wait(), QE_OK) << i;
        EXPECT_EQ(lane->getResult(), QE_OK) << i;
        EXPECT_EQ(n, sizes[i]) << i;
        EXPECT_TRUE(out == in) << i;
    }
}

TEST(QeChain, ALaneIsReusedOnlyAfterTheWorkerLetsGo)
{
    // One lane, many short blocks from two threads: each must see its own result.
    TestPool pool;
    qetest::TestWorkers workers(pool, 2);
    QeChain chain("\x01", nullptr, 1, &pool, nullptr, qeChainDefaultParams());
    chain.setWorkerSet(&workers.set);
    auto submitter = [&chain](uint8_t fill, int* failures) {
        Bytes in(256, fill), out(256);
        for (int i = 0; i < 300; ++i) {
            uint32_t n = 0;
            QeChainLaneRef lane;
            // With one lane and two threads, an empty reference just means that the other thread
            // holds the lane, so the loop yields and tries again.
            while (!(lane = chain.submit(in.data(), 256, out.data(), 256, &n)))
                std::this_thread::yield();
            lane->wait();
            // `n` goes back to 0 for every block, so a wait that ended before the block did, or a
            // result from the other thread's block, is counted as a failure. Each thread has its
            // own counter, read only after the join.
            if (lane->getResult() != QE_OK || n != 256 || out != in)
                ++*failures;
        }
    };
    int failA = 0, failB = 0;
    std::thread a(submitter, uint8_t(0xA1), &failA);
    std::thread b(submitter, uint8_t(0xB2), &failB);
    a.join();
    b.join();
    EXPECT_EQ(failA, 0);
    EXPECT_EQ(failB, 0);
}

TEST(QeChain, StagesAreLinkedInDescriptionOrder)
{
    TestPool pool;
    QeChain chain("\x03\x01", Sizes().set(3, 64).size, 2, &pool, nullptr, qeChainDefaultParams());
    ASSERT_EQ(chain.getError(), QE_OK);
    // The first index is the lane and the second the stage; either one out of range gives null.
    // Within a lane each stage points to the one before it, and the first has none. The last stage
    // has no buffer, because it writes to the caller's output.
    EXPECT_NE(chain.getStage(1, 0), nullptr);
    EXPECT_EQ(chain.getStage(1, 1)->previous, chain.getStage(1, 0));
    EXPECT_EQ(chain.getStage(0, 0)->previous, nullptr);
    EXPECT_EQ(chain.getStage(0, 0)->bufferCapacity, 64u);
    EXPECT_EQ(chain.getStage(0, 1)->buffer, nullptr);
    EXPECT_EQ(chain.getStage(2, 0), nullptr);
    EXPECT_EQ(chain.getStage(0, 2), nullptr);
    // The LZSS stage decodes 18 spaces from three bytes through the copy stage.
    const Bytes in = {0x00, 0xEE, 0xFF};
    Result r = runBlock(chain, in, 18);
    EXPECT_EQ(r.err, QE_OK);
    EXPECT_EQ(r.out, Bytes(18, ' '));
}

TEST(QeChain, RunsOnTheStorageSetOfTheProjectWorkerMap)
{
    std::ifstream file(qetest::sourcePath("data/system/worker_map.xml"));
    std::stringstream text;
    text << file.rdbuf();
    const std::string bytes = text.str();
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    qetest::QeTestPool readerPool;
    QeXmlReader reader(&stream, &readerPool, 2048);
    TestPool pool;
    QeWorkerMap map(&pool);
    ASSERT_EQ(reader.open(), QE_OK);
    ASSERT_EQ(map.load(reader), QE_OK);
    // The name must exist in the project's worker map file, so renaming that set there breaks this
    // test.
    QeWorkerSet* storage = map.findWorkerSet("storage");
    ASSERT_NE(storage, nullptr);
    ASSERT_GE(storage->workerCount(), 1u);

    QeChain chain("\x09", nullptr, 16, &pool, nullptr, qeChainDefaultParams());
    chain.setWorkerSet(storage);
    const Bytes plain = chainSampleText(64 * 1024, 3);
    const Bytes packed = zlibRawDeflate(plain, 9, 15);
    // All 16 lanes read the same packed bytes at once, but each has its own output and count. Both
    // are sized before the first submit and don't move while workers write to them.
    std::vector<Bytes> out(16, Bytes(plain.size()));
    uint32_t produced[16] = {};
    std::vector<QeChainLaneRef> lanes;
    for (uint32_t i = 0; i < 16; ++i) {
        lanes.push_back(chain.submit(packed.data(), uint32_t(packed.size()), out[i].data(), uint32_t(plain.size()),
                                     &produced[i]));
        ASSERT_TRUE(lanes.back());
    }
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(lanes[i]->wait(), QE_OK);
        EXPECT_EQ(lanes[i]->getResult(), QE_OK);
        EXPECT_EQ(out[i], plain);
    }
    lanes.clear(); // every lane back before the chain and the map go
}
