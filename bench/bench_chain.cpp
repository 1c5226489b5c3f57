// Decoding 128 KiB blocks through the transform chain against calling the libraries directly on
// the same data: inflate (zlib), LZMA decode (the LZMA SDK) and AES-256 decrypt (OpenSSL EVP,
// ECB, as the chain deciphers each 16-byte block on its own). bytes_per_second counts decoded
// bytes, so the columns compare side by side.
//   Inline (/0): the chain with no worker set (jobs run on the submitting thread) vs the library
//   on one thread. Workers (/1, /4): the chain on a worker set of N threads with all 16 lanes
//   kept in flight vs the library on N threads, each decoding the batch. Deep (LZMA, /4): the
//   same with 16 lanes a worker in flight, as many blocks as the library's N threads hold
//   outputs, so that a submitter kept off its processor for a few blocks' time still leaves the
//   workers blocks to decode.
#include "architecture/low_level/storage/chain/QeChain.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "tasks/jobs/QeWorkerSet.h"

#include "QeBenchWorkers.h"

#include <benchmark/benchmark.h>
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "tests/engine/source/architecture/low_level/storage/chain/QeChainSampleText.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

const uint32_t kBlock = 128 * 1024;
const uint32_t kBatch = 16; // blocks per iteration: one per lane
const uint32_t kDictionary = 1u << 17;
const char* const kKeyText = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

using Bytes = std::vector<uint8_t>;

void* sdkAlloc(void*, size_t size)
{
    return malloc(size);
}
void sdkFree(void*, void* address)
{
    free(address);
}
ISzAlloc g_sdkAlloc = {sdkAlloc, sdkFree};

struct Data {
    std::vector<Bytes> plain, deflated, lzma, aes;
    uint8_t key[32];
    uint8_t lzmaProps[LZMA_PROPS_SIZE];
    QeAesKey aesKey;

    Data()
    {
        for (int i = 0; i < 32; ++i)
            key[i] = uint8_t(strtoul(std::string(kKeyText + 2 * i, 2).c_str(), nullptr, 16));
        aesKey.setHexKey(256, kKeyText);
        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = 5;
        props.dictSize = kDictionary;
        props.numThreads = 1;
        for (uint32_t i = 0; i < kBatch; ++i) {
            plain.push_back(qetest::chainSampleText(kBlock, i));
            const Bytes& p = plain.back();

            z_stream z{};
            deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            Bytes d(deflateBound(&z, kBlock));
            z.next_in = const_cast<Bytef*>(p.data());
            z.avail_in = kBlock;
            z.next_out = d.data();
            z.avail_out = uInt(d.size());
            deflate(&z, Z_FINISH);
            d.resize(z.total_out);
            deflateEnd(&z);
            deflated.push_back(d);

            Bytes l(kBlock + kBlock / 2);
            SizeT lLen = l.size(), propsLen = LZMA_PROPS_SIZE;
            LzmaEncode(l.data(), &lLen, p.data(), kBlock, &props, lzmaProps, &propsLen, 1, nullptr, &g_sdkAlloc,
                       &g_sdkAlloc);
            l.resize(lLen);
            lzma.push_back(l);

            Bytes a(kBlock);
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            int n = 0;
            EVP_EncryptUpdate(ctx, a.data(), &n, p.data(), int(kBlock));
            EVP_CIPHER_CTX_free(ctx);
            aes.push_back(a);
        }
    }
};

Data& data()
{
    static Data d;
    return d;
}

enum Kind { Inflate, Lzma, Aes };

const std::vector<Bytes>& encoded(Kind kind)
{
    return kind == Inflate ? data().deflated : kind == Lzma ? data().lzma : data().aes;
}

// ---- the libraries directly ----

struct RawDecoder {
    explicit RawDecoder(Kind k) : kind(k)
    {
        if (kind == Inflate)
            inflateInit2(&z, -15);
        if (kind == Aes) {
            ctx = EVP_CIPHER_CTX_new();
            EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, data().key, nullptr);
            EVP_CIPHER_CTX_set_padding(ctx, 0);
        }
    }
    ~RawDecoder()
    {
        if (kind == Inflate)
            inflateEnd(&z);
        if (ctx != nullptr)
            EVP_CIPHER_CTX_free(ctx);
    }
    bool decode(const Bytes& in, uint8_t* out)
    {
        switch (kind) {
        case Inflate:
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(in.data());
            z.avail_in = uInt(in.size());
            z.next_out = out;
            z.avail_out = kBlock;
            return inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 0;
        case Lzma: {
            SizeT outLen = kBlock, inLen = in.size();
            ELzmaStatus status;
            return LzmaDecode(out, &outLen, in.data(), &inLen, data().lzmaProps, LZMA_PROPS_SIZE, LZMA_FINISH_ANY,
                              &status, &g_sdkAlloc) == SZ_OK &&
                   outLen == kBlock;
        }
        case Aes: {
            int n = 0;
            return EVP_DecryptUpdate(ctx, out, &n, in.data(), int(in.size())) == 1 && n == int(kBlock);
        }
        }
        return false;
    }
    Kind kind;
    z_stream z{};
    EVP_CIPHER_CTX* ctx = nullptr;
};

void rawLibrary(benchmark::State& state, Kind kind)
{
    const std::vector<Bytes>& in = encoded(kind);
    RawDecoder decoder(kind);
    // Every block into its own buffer, as through the chain: a single buffer written again and
    // again would stay in this core's cache while the chain's sixteen do not.
    std::vector<Bytes> out(kBatch, Bytes(kBlock));
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBatch; ++i) {
            if (!decoder.decode(in[i], out[i].data())) {
                state.SkipWithError("decode failed");
                return;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (uint32_t i = 0; i < kBatch; ++i) {
        if (out[i] != data().plain[i]) {
            state.SkipWithError("wrong bytes");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kBlock);
}

// ---- through the chain ----

// `batchesInFlight`: lanes in flight per worker, in batches of kBatch; 0 keeps one batch for any
// worker count.
void throughChain(benchmark::State& state, Kind kind, uint32_t batchesInFlight = 0)
{
    const uint32_t workerCount = uint32_t(state.range(0));
    const uint32_t laneCount = kBatch * (batchesInFlight == 0 || workerCount == 0 ? 1 : batchesInFlight * workerCount);
    QeIAllocPool& pool = qeGetSystemPool();
    QeChainParams params = qeChainDefaultParams();
    params.aesKey = &data().aesKey;
    params.lzmaDictionarySize = kDictionary;
    const char* description = kind == Inflate ? "\x09" : kind == Lzma ? "\x07" : "\x05";
    QeChain chain(description, nullptr, laneCount, &pool, nullptr, params);
    if (chain.getError() != QE_OK) {
        state.SkipWithError("chain not built");
        return;
    }
    std::unique_ptr<qebench::BenchWorkers> workers;
    if (workerCount > 0) {
        workers = std::make_unique<qebench::BenchWorkers>(pool, workerCount);
        chain.setWorkerSet(&workers->set);
    }
    const std::vector<Bytes>& in = encoded(kind);
    std::vector<Bytes> out(laneCount, Bytes(kBlock));
    std::vector<uint32_t> produced(laneCount, kBlock); // a lane never submitted holds nothing to check
    std::vector<uint8_t> used(laneCount, 0);
    std::vector<QeChainLaneRef> lanes(laneCount);
    uint32_t next = 0; // the oldest lane in flight
    bool ok = true;
    for (auto _ : state) {
        if (workerCount == 0) {
            // One block after the other on this thread, as the library runs.
            for (uint32_t i = 0; i < kBatch; ++i) {
                used[i] = 1;
                QeChainLaneRef lane = chain.submit(in[i].data(), uint32_t(in[i].size()), out[i].data(), kBlock, &produced[i]);
                ok = ok && lane && lane->getResult() == QE_OK;
            }
        } else {
            // Every lane stays in flight: the oldest block is waited for and submitted again.
            for (uint32_t k = 0; k < kBatch; ++k) {
                const uint32_t i = next;
                next = next + 1 == laneCount ? 0 : next + 1;
                if (lanes[i]) {
                    ok = ok && lanes[i]->wait() == QE_OK && lanes[i]->getResult() == QE_OK;
                    lanes[i].reset();
                }
                const Bytes& block = in[i % kBatch];
                used[i] = 1;
                lanes[i] = chain.submit(block.data(), uint32_t(block.size()), out[i].data(), kBlock, &produced[i]);
                ok = ok && lanes[i];
            }
        }
    }
    for (uint32_t i = 0; i < laneCount; ++i) {
        if (lanes[i]) {
            ok = ok && lanes[i]->wait() == QE_OK && lanes[i]->getResult() == QE_OK;
            lanes[i].reset();
        }
    }
    for (uint32_t i = 0; i < laneCount; ++i)
        ok = ok && produced[i] == kBlock && (used[i] == 0 || out[i] == data().plain[i % kBatch]);
    if (!ok)
        state.SkipWithError("chain failed or wrong bytes");
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kBlock);
    workers.reset();
}

void BM_InflateZlib(benchmark::State& state) { rawLibrary(state, Inflate); }
void BM_InflateChain(benchmark::State& state) { throughChain(state, Inflate); }
void BM_LzmaDecodeSdk(benchmark::State& state) { rawLibrary(state, Lzma); }
void BM_LzmaDecodeChain(benchmark::State& state) { throughChain(state, Lzma); }
void BM_LzmaDecodeChainDeep(benchmark::State& state) { throughChain(state, Lzma, 1); }
void BM_AesDecryptOpenSsl(benchmark::State& state) { rawLibrary(state, Aes); }
void BM_AesDecryptChain(benchmark::State& state) { throughChain(state, Aes); }

} // namespace

// Library on 1 and 4 threads; chain inline (0), on 1 and on 4 workers.
BENCHMARK(BM_InflateZlib)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_InflateChain)->Arg(0)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_LzmaDecodeSdk)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LzmaDecodeChain)->Arg(0)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_LzmaDecodeChainDeep)->Arg(4)->UseRealTime();
BENCHMARK(BM_AesDecryptOpenSsl)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_AesDecryptChain)->Arg(0)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK_MAIN();
