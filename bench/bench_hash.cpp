// CRC-32 against zlib's crc32 and MD5 against OpenSSL's MD5 on the same buffers; the
// bytes_per_second column gives MB/s side by side.
#define OPENSSL_SUPPRESS_DEPRECATED // the one-shot MD5 calls are what we compare against
#include "base/core/hashing/QeHash.h"
#include "base/core/hashing/QeMd5.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <openssl/md5.h>
#include <vector>
#include <zlib.h>

using namespace qevo;

static std::vector<uint8_t> makeBuffer(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t x = 0x12345678u;
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return data;
}

static void BM_QeCrc32(benchmark::State& state)
{
    std::vector<uint8_t> data = makeBuffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qeCrc32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

static void BM_ZlibCrc32(benchmark::State& state)
{
    std::vector<uint8_t> data = makeBuffer(size_t(state.range(0)));
    if (crc32(0, data.data(), uInt(data.size())) != qeCrc32(data.data(), data.size()))
        state.SkipWithError("results differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

static void BM_QeMd5(benchmark::State& state)
{
    std::vector<uint8_t> data = makeBuffer(size_t(state.range(0)));
    for (auto _ : state) {
        QeMd5Context ctx;
        qeMd5Init(&ctx);
        qeMd5Update(&ctx, data.data(), data.size());
        qeMd5Final(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

static void BM_OpenSslMd5(benchmark::State& state)
{
    std::vector<uint8_t> data = makeBuffer(size_t(state.range(0)));
    QeMd5Context check;
    qeMd5Init(&check);
    qeMd5Update(&check, data.data(), data.size());
    qeMd5Final(&check);
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(data.data(), data.size(), digest);
    if (memcmp(digest, check.digest, 16) != 0)
        state.SkipWithError("results differ");
    for (auto _ : state) {
        MD5_CTX ctx;
        MD5_Init(&ctx);
        MD5_Update(&ctx, data.data(), data.size());
        MD5_Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same with the processor's carry-less multiply turned off: the table loop and zlib.
static void BM_QeCrc32Tables(benchmark::State& state)
{
    qeCrc32UseFolding(false);
    BM_QeCrc32(state);
    qeCrc32UseFolding(true);
}

// 32-128 bytes bracket the length where the folding starts; 64 bytes: an asset URI; 10,560: a
// profile's payload; 4 KiB: a file block; 1 MiB: a bundle. 256 to 1024 bytes bracket the length
// where the table loop hands over to zlib.
BENCHMARK(BM_QeCrc32)->Arg(32)->Arg(48)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Arg(4096)->Arg(10560)->Arg(1 << 20);
BENCHMARK(BM_QeCrc32Tables)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Arg(4096)->Arg(10560)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Arg(4096)->Arg(10560)->Arg(1 << 20);
BENCHMARK(BM_QeMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
